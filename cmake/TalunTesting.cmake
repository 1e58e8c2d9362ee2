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
# Every test gets the label of its area, the first folder under tests/
# (tests/app/core/files -> app), so `ctest -L app` selects one area; PCSC
# tests also get "pcsc". PCSC tests run against the harness's pcscd and share
# one resource lock; their main() (test_harness) takes the client environment
# from the harness.
function(talun_add_gtest name)
  cmake_parse_arguments(T "PCSC" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})

  # The area is a label of the folder: ctest adds a folder's labels to each
  # of its tests, and gtest_discover_tests could pass a test only one.
  file(RELATIVE_PATH area ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" area "${area}")
  get_property(folder_labels DIRECTORY PROPERTY LABELS)
  if(area AND NOT area MATCHES "^\\.\\." AND NOT area IN_LIST folder_labels)
    set_property(DIRECTORY APPEND PROPERTY LABELS ${area})
  endif()

  if(T_PCSC)
    target_link_libraries(${name} PRIVATE ${T_LIBS} test_harness GTest::gtest GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
      PROPERTIES FIXTURES_REQUIRED pcsc RESOURCE_LOCK pcsc LABELS pcsc
                 ENVIRONMENT "TALUN_HARNESS_DIR=${TALUN_HARNESS_DIR}" TIMEOUT 120)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
  endif()
endfunction()
