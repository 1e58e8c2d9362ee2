/* The public header compiled as C, with every export checked against the C
 * type the library promises: a differing signature fails the build. */
#include "c_api.h"

#include <string.h>

#include "cardbridge/cardbridge.h"

/* Compares the type of the function's address with the promised pointer type at compile time, so
   no export is called. Both builtins are extensions of GCC and Clang. The stringized name joins
   the text after it, so the error says which function differs. */
#define EXPECT_TYPE(function, type)                                           \
    _Static_assert(__builtin_types_compatible_p(__typeof__(&function), type), \
                   #function " has the promised C type")

typedef void (*Callback)(const unsigned char*, uint32_t, unsigned char*, uint32_t*);

/* Commas inside the parameter list do not split the macro's arguments, because they stand within
   parentheses. */
EXPECT_TYPE(OpenReaderContext, int32_t (*)(void*, Callback));
/* The void matters: before C23, empty parentheses leave the parameters unspecified and would make
   the check weaker. */
EXPECT_TYPE(CloseReaderContext, int32_t (*)(void));
EXPECT_TYPE(ListReaders, int32_t (*)(char*, uint32_t*));
/* Qualifiers behind a pointer count, so a parameter changed from const char* to char* would fail
   the build. */
EXPECT_TYPE(AllocReaderStruct, ReaderStruct* (*)(const char*));
EXPECT_TYPE(FreeReaderStruct, void (*)(ReaderStruct*));
EXPECT_TYPE(IsCurrentReader, unsigned char (*)(ReaderStruct*, const char*));
EXPECT_TYPE(OpenReader, int32_t (*)(const char*, ReaderStruct*, unsigned char));
EXPECT_TYPE(CloseReader, int32_t (*)(ReaderStruct*));
EXPECT_TYPE(ResetReader, int32_t (*)(ReaderStruct*, int32_t));
EXPECT_TYPE(IsCardPowered, int32_t (*)(ReaderStruct*));
EXPECT_TYPE(IsReaderProtocolT0, unsigned char (*)(ReaderStruct*));
EXPECT_TYPE(Transmit,
            int32_t (*)(const unsigned char*, uint32_t, unsigned char*, uint32_t*, ReaderStruct*));
EXPECT_TYPE(GetSW, uint16_t (*)(ReaderStruct*));
EXPECT_TYPE(ReaderGetLastError, int32_t (*)(ReaderStruct*));
EXPECT_TYPE(BeginReaderTransaction, int32_t (*)(ReaderStruct*));
EXPECT_TYPE(EndReaderTransaction, int32_t (*)(ReaderStruct*));
EXPECT_TYPE(GetError, int32_t (*)(char*, uint32_t*));
EXPECT_TYPE(GetLastErrorCode, int32_t (*)(void));
EXPECT_TYPE(ConnectToTalun, int32_t (*)(Callback, unsigned char));
EXPECT_TYPE(ConnectToSecondTalun, int32_t (*)(void));
EXPECT_TYPE(CheckCurrentReader, int32_t (*)(void));
EXPECT_TYPE(VerifyPIN, int32_t (*)(const char*, unsigned char));
EXPECT_TYPE(VerifyPUK, int32_t (*)(const char*));
EXPECT_TYPE(VerifyErasePas, int32_t (*)(const char*));
EXPECT_TYPE(VerifyNotePas, int32_t (*)(const char*, unsigned char));
EXPECT_TYPE(ChangePIN, int32_t (*)(const char*, const char*));
EXPECT_TYPE(ChangePUK, int32_t (*)(const char*, const char*));
EXPECT_TYPE(ChangeErasePas, int32_t (*)(const char*, const char*));
EXPECT_TYPE(ChangeNotePas, int32_t (*)(const char*, const char*));
EXPECT_TYPE(UnblockPIN, int32_t (*)(const char*, const char*));
EXPECT_TYPE(UnblockNotePas, int32_t (*)(const char*, const char*));
EXPECT_TYPE(GetPUKFlag, int32_t (*)(unsigned char*));

int32_t c_api_check_reader(char* text, uint32_t* length) {
    /* The code is kept before GetError is called, so that the text fetched next belongs to this
       check. The caller supplies the buffer and its length. */
    const int32_t rc = CheckCurrentReader();
    GetError(text, length);
    return rc;
}

/* A token that knows the application and has 3 PIN attempts left. */
static void ScriptedToken(const unsigned char* command, uint32_t length, unsigned char* response,
                          uint32_t* responseLength) {
    static const unsigned char kVerifyPinState[] = {0x00, 0x20, 0x00, 0x05, 0x00};
    /* The length is compared first, so memcmp never reads past a shorter command. */
    const int query = length == sizeof kVerifyPinState &&
                      memcmp(command, kVerifyPinState, sizeof kVerifyPinState) == 0;
    /* The query is answered with 63 C3, whose last four bits carry the attempts left: C3 & 0F = 3.
       Every other command gets 90 00, the status for success. */
    response[0] = query ? 0x63 : 0x90;
    response[1] = query ? 0xC3 : 0x00;
    *responseLength = 2;
}

int32_t c_api_connect_and_query_pin(int32_t* connectResult) {
    *connectResult = ConnectToTalun(ScriptedToken, 1);
    /* The connection comes first, since it hands over the callback that answers this query. Its
       result goes out through the pointer and does not stop the query, so the caller sees both
       codes. */
    return VerifyPIN(NULL, 0);
}
