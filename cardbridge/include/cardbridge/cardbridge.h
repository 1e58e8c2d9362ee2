/* cardbridge: every conversation with the Talun token, as plain C functions.
 *
 * Conventions: strings are NUL-terminated; byte buffers come with separate
 * lengths; an output length is in/out (capacity in, length written out).
 * Every function returns an integer result code, 0 on success: reader-layer
 * codes 1-10, library codes 101-126, 140-155 for a wrong secret (code - 140
 * attempts left), or a raw (negative) smart-card service result where stated.
 * GetError gives the Russian text of the last failure. Nothing is thrown.
 *
 * The functions keep process-wide state and are not thread-safe: call them
 * from one thread at a time. */
#ifndef CARDBRIDGE_CARDBRIDGE_H
#define CARDBRIDGE_CARDBRIDGE_H

#include <stdint.h>
#include <winscard.h>

#define CARDBRIDGE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* A transport that replaces the smart-card service: it sends one command
 * APDU and stores the response (data and status word). On entry the
 * response length holds the buffer's capacity. */
typedef void (*TransmitCallback)(const unsigned char* command, uint32_t commandLength,
                                 unsigned char* response, uint32_t* responseLength);

/* One reader and its connection to a token. Create with AllocReaderStruct,
 * release with FreeReaderStruct. */
typedef struct ReaderStruct {
    char* name;                      /* reader name, a private copy; NULL when unset */
    SCARDHANDLE card;                /* 0 when not connected */
    uint32_t protocol;               /* 1 = T=0, 2 = T=1 */
    const SCARD_IO_REQUEST* sendPci; /* control block of the connected protocol */
    uint16_t sw;                     /* status word of the last exchange, SW1 high */
    int32_t lastResult;              /* raw result of the last service call on it */
    uint32_t shareMode;              /* 1 exclusive, 2 shared */
} ReaderStruct;

/* ---- Reader session layer ---------------------------------------------- */

/* Installs the transmit callback (NULL removes it). Without a callback opens
 * a service context and returns the service's raw result; a context it
 * replaces is released once no connected token of the library needs it. */
CARDBRIDGE_API int32_t OpenReaderContext(void* reserved, TransmitCallback callback);
CARDBRIDGE_API int32_t CloseReaderContext(void);
/* The service's reader list (NUL-separated names ended by an empty name). */
CARDBRIDGE_API int32_t ListReaders(char* buffer, uint32_t* length);
CARDBRIDGE_API ReaderStruct* AllocReaderStruct(const char* name);
CARDBRIDGE_API void FreeReaderStruct(ReaderStruct* reader);
CARDBRIDGE_API unsigned char IsCurrentReader(ReaderStruct* reader, const char* name);
/* exclusive: 1 exclusive share mode, 0 shared. A NULL name reconnects to
 * the stored one; a connection the structure already has is closed first. */
CARDBRIDGE_API int32_t OpenReader(const char* name, ReaderStruct* reader, unsigned char exclusive);
CARDBRIDGE_API int32_t CloseReader(ReaderStruct* reader);
/* mode 2: power cycle and connect anew; 1: reset; other: reconnect as is. */
CARDBRIDGE_API int32_t ResetReader(ReaderStruct* reader, int32_t mode);
CARDBRIDGE_API int32_t IsCardPowered(ReaderStruct* reader);
CARDBRIDGE_API unsigned char IsReaderProtocolT0(ReaderStruct* reader);
/* Sends one command; completes a 61 xx / 6C xx answer with one follow-up.
 * Returns 5 when the token answered other than 90 00 (see GetSW). */
CARDBRIDGE_API int32_t Transmit(const unsigned char* command, uint32_t commandLength,
                                unsigned char* response, uint32_t* responseLength,
                                ReaderStruct* reader);
CARDBRIDGE_API uint16_t GetSW(ReaderStruct* reader);
CARDBRIDGE_API int32_t ReaderGetLastError(ReaderStruct* reader);
CARDBRIDGE_API int32_t BeginReaderTransaction(ReaderStruct* reader);
CARDBRIDGE_API int32_t EndReaderTransaction(ReaderStruct* reader);

/* ---- Result texts --------------------------------------------------------- */

/* The UTF-8 text of the last failure into buffer; 106 when it does not fit. */
CARDBRIDGE_API int32_t GetError(char* buffer, uint32_t* length);
/* Raw exchange result of the last group request, invitation or acceptance. */
CARDBRIDGE_API int32_t GetLastErrorCode(void);

/* ---- Token connection ------------------------------------------------------ */

/* Connects the token every operation works on. With a callback, the token
 * behind it; otherwise the first reader whose token answers, or with
 * oneOnly != 0 the only one (124 when there are more, 123 when none). */
CARDBRIDGE_API int32_t ConnectToTalun(TransmitCallback callback, unsigned char oneOnly);
/* Connects a second token on a reader other than the current token's. */
CARDBRIDGE_API int32_t ConnectToSecondTalun(void);
/* 0 while the current token is in its reader; 101 without a current token. */
CARDBRIDGE_API int32_t CheckCurrentReader(void);

/* ---- PIN and passwords ----------------------------------------------------- */

/* A NULL value asks the token for its state without using an attempt: 0 when
 * verified in this session, else 140 + attempts left. resetBuffer != 0 with
 * a value first refills the token's buffer file. */
CARDBRIDGE_API int32_t VerifyPIN(const char* pin, unsigned char resetBuffer);
CARDBRIDGE_API int32_t VerifyPUK(const char* puk);
CARDBRIDGE_API int32_t VerifyErasePas(const char* password);
CARDBRIDGE_API int32_t VerifyNotePas(const char* password, unsigned char resetBuffer);
CARDBRIDGE_API int32_t ChangePIN(const char* oldPin, const char* newPin);
/* Also marks the token's PUK as no longer the factory one. */
CARDBRIDGE_API int32_t ChangePUK(const char* oldPuk, const char* newPuk);
CARDBRIDGE_API int32_t ChangeErasePas(const char* oldPassword, const char* newPassword);
CARDBRIDGE_API int32_t ChangeNotePas(const char* oldPassword, const char* newPassword);
/* Resets the counter with the PUK; a non-NULL new value is then set too. */
CARDBRIDGE_API int32_t UnblockPIN(const char* puk, const char* newPin);
CARDBRIDGE_API int32_t UnblockNotePas(const char* puk, const char* newPassword);
/* Sets *flag to 1 while the factory PUK is set; the caller zeroes it first. */
CARDBRIDGE_API int32_t GetPUKFlag(unsigned char* flag);

#ifdef __cplusplus
}
#endif

#endif /* CARDBRIDGE_CARDBRIDGE_H */
