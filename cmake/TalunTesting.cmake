# Test helpers shared by every test folder.
find_package(GTest REQUIRED)
include(GoogleTest)

# The private PC/SC service the integration tests talk to: one pcscd with
# vpcd readers, started once per ctest run by the "pcsc" fixture.
set(TALUN_HARNESS_DIR ${CMAKE_BINARY_DIR}/harness CACHE PATH "State folder of the test harness")
# First of the two TCP ports of the virtual readers; two build trees testing
# at once need different ports.
set(TALUN_HARNESS_PORT 45963 CACHE STRING "Base TCP port of the harness's virtual readers")
# talun_add_gtest(NAME SOURCES ... LIBS ... [PCSC])
# PCSC tests run against the harness's pcscd and share one resource lock;
# their main() (test_harness) takes the client environment from the harness.
function(talun_add_gtest name)
  cmake_parse_arguments(T "PCSC" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_PCSC)
    target_link_libraries(${name} PRIVATE ${T_LIBS} test_harness GTest::gtest GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
      PROPERTIES FIXTURES_REQUIRED pcsc RESOURCE_LOCK pcsc
                 ENVIRONMENT "TALUN_HARNESS_DIR=${TALUN_HARNESS_DIR}" TIMEOUT 120)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
  endif()
endfunction()
