/* C-side checks of the public header, called from c_api_test.cpp. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* CheckCurrentReader and the text GetError then gives. */
int32_t c_api_check_reader(char* text, uint32_t* length);
/* Connects a scripted token from C and asks for the PIN's state. */
int32_t c_api_connect_and_query_pin(int32_t* connectResult);

#ifdef __cplusplus
}
#endif
