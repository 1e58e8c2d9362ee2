// The library as a C program sees it: linked as libcardbridge.so, the
// header compiled as C, and the state of a process that has not connected.
#include <gtest/gtest.h>

#include <string>

#include "c_api.h"

namespace {

// One test, so that it runs first in its process whatever the filter.
TEST(cardbridge_c_api, FreshProcessThenScriptedToken) {
    char text[1000];
    uint32_t length = sizeof text;
    EXPECT_EQ(c_api_check_reader(text, &length), 101);
    EXPECT_EQ(std::string(text), "Неизвестная ошибка.");
    EXPECT_EQ(length, std::string(text).size() + 1);

    int32_t connected = -1;
    EXPECT_EQ(c_api_connect_and_query_pin(&connected), 143);
    EXPECT_EQ(connected, 0);
}

}  // namespace
