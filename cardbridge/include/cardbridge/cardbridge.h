/* cardbridge: every conversation with the Talun token, as plain C functions.
 *
 * Conventions: strings are NUL-terminated; byte buffers come with separate
 * lengths; an output length is in/out (capacity in, length written out).
 * Every function returns an integer result code (below), CARDBRIDGE_OK on
 * success, or a raw (negative) smart-card service result where stated.
 * GetError gives the Russian text of the last failure. Nothing is thrown.
 *
 * The functions keep process-wide state and are not thread-safe: call them
 * from one thread at a time. */
#ifndef CARDBRIDGE_CARDBRIDGE_H
#define CARDBRIDGE_CARDBRIDGE_H

#include <channel/plugin_api.h>
#include <stdint.h>
#include <winscard.h>

#define CARDBRIDGE_API __attribute__((visibility("default")))

/* ---- Result codes ------------------------------------------------------------ */

#define CARDBRIDGE_OK 0

/* The reader layer's codes, passed through by the operations. */
#define CARDBRIDGE_ERR_READER_SERVICE 1       /* service call failed; answer under 2 bytes */
#define CARDBRIDGE_ERR_READER_NOT_CONNECTED 2 /* no service context, or not connected */
#define CARDBRIDGE_ERR_READER_ARGUMENT 3      /* bad argument, or response over the buffer */
#define CARDBRIDGE_ERR_READER_MEMORY 4        /* out of memory */
#define CARDBRIDGE_ERR_READER_STATUS 5        /* status word other than 90 00 (see GetSW) */
#define CARDBRIDGE_ERR_READER_TIMEOUT 6       /* the service timed out */
#define CARDBRIDGE_ERR_READER_UNKNOWN 7       /* unknown or unavailable reader */
#define CARDBRIDGE_ERR_READER_BUFFER 8        /* the service's buffer was too small */
#define CARDBRIDGE_ERR_READER_NONE 9          /* no readers available */
#define CARDBRIDGE_ERR_READER_NO_SERVICE 10   /* the smart-card service is not running */

/* The library's codes; GetError gives each one's text. */
#define CARDBRIDGE_ERR_UNEXPECTED 101       /* no current token, or an answer of odd shape */
#define CARDBRIDGE_ERR_BAD_ARGUMENT 102     /* argument missing, empty, too long or malformed */
#define CARDBRIDGE_ERR_ACCESS_DENIED 104    /* status word 69 82 */
#define CARDBRIDGE_ERR_BUFFER_TOO_SMALL 106 /* the caller's output buffer is too small */
#define CARDBRIDGE_ERR_BLOCKED 108          /* secret blocked */
#define CARDBRIDGE_ERR_FILE_OPEN 109        /* cannot open a file (not reported) */
#define CARDBRIDGE_ERR_FILE_CREATE 110      /* cannot create a file (not reported) */
#define CARDBRIDGE_ERR_FILE_WRITE 111       /* cannot write a file (not reported) */
#define CARDBRIDGE_ERR_FILE_DAMAGED 112     /* encrypted file data too short */
#define CARDBRIDGE_ERR_CANNOT_DECRYPT 113   /* status word 63 C0 */
#define CARDBRIDGE_ERR_KEY_DAMAGED 114      /* status word 6A 83 */
#define CARDBRIDGE_ERR_WRONG_LENGTH 115     /* status word 67 00 on a secret */
#define CARDBRIDGE_ERR_EXCHANGE_FAILED 116  /* the exchange with the token failed */
#define CARDBRIDGE_ERR_NO_GROUP 117         /* no such group */
#define CARDBRIDGE_ERR_GROUP_EXISTS 118     /* a group of that name exists */
#define CARDBRIDGE_ERR_GROUP_LIMIT 119      /* the token holds no more groups */
#define CARDBRIDGE_ERR_BAD_STATUS 120       /* any other status word */
#define CARDBRIDGE_ERR_INTEGRITY 121        /* checksum of decrypted file data wrong */
#define CARDBRIDGE_ERR_ADMIN_ONLY 122       /* only the group's administrator may */
#define CARDBRIDGE_ERR_NO_TOKEN 123         /* no token found */
#define CARDBRIDGE_ERR_MANY_TOKENS 124      /* more than one token found */
#define CARDBRIDGE_ERR_VERSION 125          /* not available on this token version */
#define CARDBRIDGE_ERR_GROUP_LIST 126       /* group list unreadable */
#define CARDBRIDGE_ERR_NO_SERVICE_CODE 127  /* service access code not set, or malformed */
/* A wrong secret: CARDBRIDGE_ERR_WRONG_SECRET + attempts left (0 to 15). */
#define CARDBRIDGE_ERR_WRONG_SECRET 140
#define CARDBRIDGE_ERR_WRONG_SECRET_LAST 155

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

/* ---- Message and file-data encryption ---- */

/* mode: 1 for oneself, 2 point-to-point, 3 group (groupName: 1 to 64 bytes;
 * ignored otherwise). passPhrase: 0 to 219 bytes, NULL counts as empty.
 * With a NULL output these only report the output size and talk to no token.
 * The token must have the PIN verified. */

/* The hex text of the token's 36-byte key block and the ciphertext, with a
 * NUL: 2 * (36 + n) + 1 bytes. The size query answers 2 * n + 75. */
CARDBRIDGE_API int32_t EncryptMes(const char* message, char* output, uint32_t* outputLength,
                                  int32_t mode, const char* passPhrase, const char* groupName);
/* The plaintext and a NUL. text: an even number of hex digits, at least 74;
 * the size query answers strlen(text) / 2 - 35. */
CARDBRIDGE_API int32_t DecryptMes(const char* text, char* output, uint32_t* outputLength,
                                  int32_t mode, const char* passPhrase, const char* groupName);

/* Chunk flags of the file-data calls. */
#define CARDBRIDGE_FILE_HOST 0x001  /* encrypt on the host under a session key */
#define CARDBRIDGE_FILE_FIRST 0x100 /* first chunk of a file */
#define CARDBRIDGE_FILE_LAST 0x200  /* last chunk of a file */

/* A file is a run of calls from the first chunk to the last, in one
 * direction, with nothing else in between; a later chunk with no such run
 * open gives 102. The output is the 48-byte key header (first chunk), the
 * wrapped session key (first chunk, mode 3 on the host: 32 bytes), the
 * ciphertext (as long as the input) and the 4-byte checksum (last chunk).
 * A too-small output gives 106 and leaves the run as it was; any other
 * failure ends it, and so does the last chunk. The session key lives only
 * from the first chunk to the end of the run. */
CARDBRIDGE_API int32_t EncryptFileData(const unsigned char* input, uint32_t inputLength,
                                       unsigned char* output, uint32_t* outputLength, int32_t mode,
                                       const char* passPhrase, const char* groupName,
                                       int32_t flags);
/* Takes host or token mode from the key header, and also reads files whose
 * header byte 5 is 0 (checksum in header bytes 0-3, no trailer). The size
 * query reads the header of a first chunk (else the run's) and answers the
 * exact plaintext size; too little data for header, wrapped key or checksum
 * gives 112. Data whose checksum fails give 121 and no plaintext. */
CARDBRIDGE_API int32_t DecryptFileData(const unsigned char* input, uint32_t inputLength,
                                       unsigned char* output, uint32_t* outputLength, int32_t mode,
                                       const char* passPhrase, const char* groupName,
                                       int32_t flags);

/* ---- Key groups ---- */

/* Names and pass phrases: 1 to 63 bytes, otherwise 102 before any command.
 * The token must have the PIN verified. */

/* The groups as role byte (01 administrator, 00 member), name and NUL each,
 * in the token's order; a NULL output asks only for the size (the list is
 * read either way). Clears the api error first. A list longer than the 64
 * entries (4,160 bytes) a token can hold, or an entry without a terminated
 * name, gives 126: the list is never cut short. */
CARDBRIDGE_API int32_t GetGroupList(unsigned char* output, uint32_t* outputLength);
CARDBRIDGE_API int32_t CreateGroup(const char* name, const char* passPhrase);
CARDBRIDGE_API int32_t RenameGroup(const char* name, const char* newName);
/* Only the group's administrator may (122). */
CARDBRIDGE_API int32_t ChangePasPhrGroup(const char* name, const char* passPhrase);
CARDBRIDGE_API int32_t DeleteGroup(const char* name);

/* Joining a group: the joining token's request, the administrator's
 * invitation for it, the joining token's acceptance. Blobs travel as hex
 * text; a NULL output asks only for the text's size, but the command runs
 * all the same. Each command's raw exchange result is GetLastErrorCode's. */
CARDBRIDGE_API int32_t CreateRequestForGroup(const char* passPhrase, char* output,
                                             uint32_t* outputLength);
/* A request over 255 bytes gives 102: the command cannot carry it. */
CARDBRIDGE_API int32_t CreateInviteForGroup(const char* name, const char* request, char* output,
                                            uint32_t* outputLength);
/* An invitation over 127 bytes gives 102: the command's length byte holds
 * the invitation's length + 128. */
CARDBRIDGE_API int32_t AcceptInviteForGroup(const char* invitation, const char* name,
                                            const char* passPhrase);

/* ---- Note storage ---- */

/* The notepad is the token's file F210, addressed with 16-bit offsets.
 * second != 0 addresses the token of ConnectToSecondTalun instead of the
 * current one. */

/* Creates the notepad (12,448 bytes on the small-notepad chip, else 65,280)
 * with the service access code, and sets the token's version to 4. */
CARDBRIDGE_API int32_t CreateNote(void);
/* Reads *count bytes from offset 0-65535 into data and sets *count to the
 * bytes read: fewer at the end of the file, where reading stops without an
 * error, and never past offset 65535. */
CARDBRIDGE_API int32_t ReadNote(unsigned char* data, uint32_t* count, int32_t offset);
/* Writes length bytes at offset; a range that does not end by 65536 is
 * refused with 102 before anything is sent. */
CARDBRIDGE_API int32_t WriteNote(const unsigned char* data, uint32_t length, int32_t offset,
                                 unsigned char second);
/* Empties the notepad: versions below 5 zero its first 30 bytes, later ones
 * let the token clear it. */
CARDBRIDGE_API int32_t ClearNote(int32_t version);
/* The notepad's file size and policy (1 PIN, 2 notepad password; always 1
 * below version 6). The second token's own version is read and used. A
 * token answer of the wrong shape gives 101 without changing the api error. */
CARDBRIDGE_API int32_t GetNoteInf(int32_t* size, int32_t* policy, int32_t version,
                                  unsigned char second);
/* Switches the policy; 125 (api error unchanged) on versions 5 and below. */
CARDBRIDGE_API int32_t ChangeNotePolicy(int32_t version);

/* ---- Duplication data and keys ---- */

/* The current token's duplication data as hex text of records (01, n, n
 * bytes of a part) with its NUL; *length is the capacity in and the text's
 * size out. A NULL text only counts. A text that does not fit gives 106
 * (api error unchanged) and the size it needs; the token's parts are read
 * to the end either way, so the next read starts from the first. */
CARDBRIDGE_API int32_t GetDublData(const char* puk, char* text, uint32_t* length);
/* Writes duplication data text onto the current token. Every record is
 * checked before the first is sent: a bad record, or a text that is not hex,
 * gives 102 and writes nothing. An empty text sends only the closing
 * command. */
CARDBRIDGE_API int32_t SetDublData(const char* puk, const char* text);
/* Cleans the second token and copies the current token's parts onto it. */
CARDBRIDGE_API int32_t MakeDublCard(const char* srcPuk, const char* dstPuk);
/* 160 random bytes from the token; *length 0 asks for the size. */
CARDBRIDGE_API int32_t GetKeys(unsigned char* keys, uint32_t* length);
/* Loads a 160-byte key set: a 32-byte wrapping key, then four 32-byte keys
 * that travel encrypted under it (GOST 28147-89, ECB). */
CARDBRIDGE_API int32_t ChangeKeys(const unsigned char* keys, uint32_t length, const char* password);

/* ---- Device maintenance and identity ---- */

/* The 7-byte serial number as 14 upper-case hex digits and a NUL into
 * serial (at least 15 bytes); 1 when the token answers fewer bytes. */
CARDBRIDGE_API int32_t GetSN(char* serial);
/* The token's version from F140; 0 when the file is absent. */
CARDBRIDGE_API int32_t GetCardVer(int32_t* version);
/* A new signature key made by the token; 125 below version 18. */
CARDBRIDGE_API int32_t GenDSKey(int32_t version);
/* Cleans the token; on versions 4 and below also clears the notepad. */
CARDBRIDGE_API int32_t CleanCard(int32_t version);
/* Refills (and on need creates) the buffer file of tokens of version 3 and
 * below; later versions need nothing. */
CARDBRIDGE_API int32_t RepareTracBuf(void);

/* ---- Registration ---- */

/* Registers the plug-in with the host: one method channel whose calls run
   the exports above on the current token. */
CARDBRIDGE_API void CardbridgeRegisterWithRegistrar(ChannelRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif /* CARDBRIDGE_CARDBRIDGE_H */
