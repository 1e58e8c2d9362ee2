// Reader session layer: the service context, reader connections and the one
// exchange primitive, Transmit, through which every token command travels.
#include "reader.h"

#include <cstdlib>
#include <cstring>

namespace cardbridge {
namespace {

// Carries commands to a token over one of two routes: a host callback when one is set, otherwise a
// PC/SC connection. OpenReaderContext picks the route and fills the context slot, OpenReader
// connects a reader structure within that context, and Transmit then sends commands and collects
// answers through that structure. The callback and the context slot are shared by all readers,
// while the card handle, protocol, status word and last service result live in each structure. A
// context can have several holders and is released when the last one drops it.
TransmitCallback g_callback = nullptr;
// The module's slot: 0 means no context, and a nonzero value counts as one holder in g_holds.
SCARDCONTEXT g_context = 0;

// Reference counts of the open contexts. Holders are the module's slot and
// the current and second token, so at most three contexts are ever open.
struct ContextHold {
    SCARDCONTEXT context;
    int holders;
};
// An entry with zero holders is free, whatever handle it still contains.
ContextHold g_holds[3];

// The holder count is tested too because a freed entry keeps its old handle, which must not match
// a later context of the same value.
ContextHold* FindHold(SCARDCONTEXT context) {
    for (ContextHold& hold : g_holds) {
        if (hold.holders > 0 && hold.context == context) return &hold;
    }
    return nullptr;
}

// Drops the module's slot reference and forgets the context.
LONG ReleaseSlot() {
    // The slot is emptied before the drop, so it names no released context even if the release
    // fails. An empty slot passes 0 on, which DropContext answers with success.
    const SCARDCONTEXT context = g_context;
    g_context = 0;
    return DropContext(context);
}

// Maps the service's reader state to the numbering the exports report
// (0 unknown, 1 absent, 2 present, 3 swallowed, 4 powered, 5 negotiable,
// 6 specific); pcsc-lite reports the state as a set of flags, of which the
// most advanced one counts.
int32_t StateNumber(DWORD state) {
    // Tested from the most advanced flag down, since several are set at once: present, powered and
    // negotiable together give 5, not 2.
    if (state & SCARD_SPECIFIC) return 6;
    if (state & SCARD_NEGOTIABLE) return 5;
    if (state & SCARD_POWERED) return 4;
    if (state & SCARD_SWALLOWED) return 3;
    if (state & SCARD_PRESENT) return 2;
    if (state & SCARD_ABSENT) return 1;
    return 0;
}

// One exchange: sends `command` and leaves at least the status word in
// `received` (zero-filled first), stored in the structure as well.
int32_t SendOnce(ReaderStruct* reader, const unsigned char* command, uint32_t length,
                 unsigned char (&received)[kResponseBufferSize], uint32_t* receivedLength) {
    // The follow-up exchange reuses this buffer, so clearing it keeps bytes of the first answer
    // from mixing with the second.
    std::memset(received, 0, sizeof received);
    if (g_callback != nullptr) {
        uint32_t got = kResponseBufferSize;
        g_callback(command, length, received, &got);
        // A length beyond the capacity is as unusable as a missing status word.
        const bool usable = got >= 2 && got <= kResponseBufferSize;
        // The callback has no result code of its own, so 1 is recorded for an unusable length and
        // 0 otherwise.
        reader->lastResult = usable ? 0 : 1;
        if (!usable) return CARDBRIDGE_ERR_READER_SERVICE;
        *receivedLength = got;
    } else {
        if (reader->card == 0) return CARDBRIDGE_ERR_READER_NOT_CONNECTED;
        DWORD got = kResponseBufferSize;
        const LONG result =
            SCardTransmit(reader->card, reader->sendPci, command, length, nullptr, received, &got);
        reader->lastResult = static_cast<int32_t>(result);
        if (result != SCARD_S_SUCCESS) return MapServiceResult(result);
        if (got < 2) return CARDBRIDGE_ERR_READER_SERVICE;
        *receivedLength = static_cast<uint32_t>(got);
    }
    // The status word is the last two bytes, high byte first: an answer of 5 bytes ending in 90 00
    // gives 0x9000 and leaves 3 bytes of data. An exchange that fails earlier leaves the previous
    // status word in place.
    reader->sw =
        static_cast<uint16_t>(received[*receivedLength - 2] << 8 | received[*receivedLength - 1]);
    return CARDBRIDGE_OK;
}

// Sends the command and at most one follow-up, then copies the data without its status word to the
// caller. Both exchanges share `received`, which the caller owns and wipes.
int32_t TransmitVia(unsigned char (&received)[kResponseBufferSize], const unsigned char* command,
                    uint32_t commandLength, unsigned char* response, uint32_t* responseLength,
                    ReaderStruct* reader) {
    uint32_t receivedLength = 0;
    int32_t rc = SendOnce(reader, command, commandLength, received, &receivedLength);
    if (rc != CARDBRIDGE_OK) return rc;
    uint32_t dataLength = receivedLength - 2;

    if (reader->sw != 0x9000) {
        const unsigned char sw1 = reader->sw >> 8;
        const unsigned char sw2 = reader->sw & 0xFF;
        // Only two bare status words lead to a follow-up: 61 xx (xx bytes are waiting) and 6C xx
        // (wrong length, xx is the right one). Any other status but 9000, or one that comes with
        // data, is an error; GetSW still tells which.
        if (dataLength > 0 || (sw1 != 0x61 && sw1 != 0x6C)) return CARDBRIDGE_ERR_READER_STATUS;
        // Ask for no more than the caller can take.
        const unsigned char le = responseLength != nullptr && *responseLength < sw2
                                     ? static_cast<unsigned char>(*responseLength)
                                     : sw2;
        // GET RESPONSE, for 61 xx. With 61 20 and room for 16 bytes, the last byte is 0x10 instead
        // of 0x20.
        unsigned char followUp[5] = {0x00, 0xC0, 0x00, 0x00, le};
        // For 6C xx the command itself is repeated with the corrected length: 00 B0 00 00 00
        // answered by 6C 10 becomes 00 B0 00 00 10.
        if (sw1 == 0x6C) std::memcpy(followUp, command, 4);
        rc = SendOnce(reader, followUp, sizeof followUp, received, &receivedLength);
        if (rc != CARDBRIDGE_OK) return rc;
        dataLength = receivedLength - 2;
        // Data still announced by a second 61 xx is not fetched.
        if (reader->sw != 0x9000 && reader->sw >> 8 != 0x61) return CARDBRIDGE_ERR_READER_STATUS;
    }

    // A caller that wants only the status may pass null for either; the data is then dropped and
    // the call still succeeds.
    if (response == nullptr || responseLength == nullptr) return CARDBRIDGE_OK;
    // Too small a buffer gets nothing, not a truncated answer, and the caller's length stays as it
    // was. The card has already run the command by then.
    if (*responseLength < dataLength) return CARDBRIDGE_ERR_READER_ARGUMENT;
    *responseLength = dataLength;
    std::memcpy(response, received, dataLength);
    return CARDBRIDGE_OK;
}

}  // namespace

bool InCallbackMode() {
    return g_callback != nullptr;
}

SCARDCONTEXT ServiceContext() {
    return g_context;
}

// Every hold needs one matching DropContext. The first hold takes a free entry with a count of 1,
// later ones raise the count.
void HoldContext(SCARDCONTEXT context) {
    if (context == 0) return;
    if (ContextHold* hold = FindHold(context)) {
        ++hold->holders;
        return;
    }
    for (ContextHold& hold : g_holds) {
        if (hold.holders == 0) {
            hold = {context, 1};
            return;
        }
    }
}

LONG DropContext(SCARDCONTEXT context) {
    if (context == 0) return SCARD_S_SUCCESS;
    ContextHold* hold = FindHold(context);
    // With two holders the first drop only lowers the count to 1; the second brings it to 0, which
    // frees the entry and goes on to the release. A context without an entry is released at once.
    if (hold != nullptr && --hold->holders > 0) return SCARD_S_SUCCESS;
    return SCardReleaseContext(context);
}

// Service results without a case of their own share one general code; the exact value stays in the
// structure's lastResult where the caller stored it.
int32_t MapServiceResult(LONG result) {
    switch (result) {
        case SCARD_S_SUCCESS:
            return CARDBRIDGE_OK;
        case SCARD_E_TIMEOUT:
            return CARDBRIDGE_ERR_READER_TIMEOUT;
        case SCARD_E_UNKNOWN_READER:
        case SCARD_E_READER_UNAVAILABLE:
            return CARDBRIDGE_ERR_READER_UNKNOWN;
        case SCARD_E_INSUFFICIENT_BUFFER:
            return CARDBRIDGE_ERR_READER_BUFFER;
        case SCARD_E_NO_READERS_AVAILABLE:
            return CARDBRIDGE_ERR_READER_NONE;
        case SCARD_E_NO_SERVICE:
        case SCARD_E_SERVICE_STOPPED:
            return CARDBRIDGE_ERR_READER_NO_SERVICE;
        default:
            return CARDBRIDGE_ERR_READER_SERVICE;
    }
}

void WipeBytes(void* data, size_t size) {
    // Unlike a plain memset, explicit_bzero is not optimised away when the buffer is never read
    // again.
    explicit_bzero(data, size);
}

}  // namespace cardbridge

using namespace cardbridge;

extern "C" {

// A non-null callback switches every reader to callback mode and leaves the context slot alone;
// null switches back to the service. A service failure is returned as its raw code, not a mapped
// one.
int32_t OpenReaderContext(void* /*reserved*/, TransmitCallback callback) {
    g_callback = callback;
    if (callback != nullptr) return CARDBRIDGE_OK;
    SCARDCONTEXT context = 0;
    const LONG result = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (result != SCARD_S_SUCCESS) return static_cast<int32_t>(result);
    // The old context goes only after the new one exists, so a failed call keeps the slot. This
    // must precede the assignment below, or the new context would be the one released.
    ReleaseSlot();
    g_context = context;
    HoldContext(context);
    return CARDBRIDGE_OK;
}

int32_t CloseReaderContext(void) {
    if (InCallbackMode()) {
        // A context opened before the switch to callback mode may still fill the slot.
        ReleaseSlot();
        return CARDBRIDGE_OK;
    }
    if (g_context == 0) return CARDBRIDGE_ERR_READER_SERVICE;  // nothing to release
    return ReleaseSlot() == SCARD_S_SUCCESS ? CARDBRIDGE_OK : CARDBRIDGE_ERR_READER_SERVICE;
}

int32_t ListReaders(char* buffer, uint32_t* length) {
    if (InCallbackMode()) return CARDBRIDGE_OK;
    if (length == nullptr) return CARDBRIDGE_ERR_READER_ARGUMENT;
    if (g_context == 0) return CARDBRIDGE_ERR_READER_NOT_CONNECTED;
    // `length` is the buffer's capacity on entry and the service's size on return, written back on
    // failure too. A null buffer asks for the size alone.
    DWORD size = *length;
    const LONG result = SCardListReaders(g_context, nullptr, buffer, &size);
    *length = static_cast<uint32_t>(size);
    return static_cast<int32_t>(result);
}

ReaderStruct* AllocReaderStruct(const char* name) {
    // Zeroed memory is the unconnected state the other functions test for: card 0, no name. The
    // name is copied, so the caller's string need not outlive the call.
    auto* reader = static_cast<ReaderStruct*>(std::calloc(1, sizeof(ReaderStruct)));
    if (reader == nullptr || name == nullptr) return reader;
    reader->name = strdup(name);
    if (reader->name == nullptr) {
        std::free(reader);
        return nullptr;
    }
    return reader;
}

// Frees memory only: a card still connected has to be closed with CloseReader first.
void FreeReaderStruct(ReaderStruct* reader) {
    if (reader == nullptr) return;
    std::free(reader->name);
    std::free(reader);
}

unsigned char IsCurrentReader(ReaderStruct* reader, const char* name) {
    return reader != nullptr && reader->name != nullptr && name != nullptr &&
           std::strcmp(reader->name, name) == 0;
}

int32_t OpenReader(const char* name, ReaderStruct* reader, unsigned char exclusive) {
    if (InCallbackMode()) return CARDBRIDGE_OK;
    if (reader == nullptr) return CARDBRIDGE_ERR_READER_ARGUMENT;
    // A null or empty name means reconnecting to the name already stored.
    const bool named = name != nullptr && name[0] != '\0';
    if (!named && (reader->name == nullptr || reader->name[0] == '\0'))
        return CARDBRIDGE_ERR_READER_ARGUMENT;
    if (g_context == 0) return CARDBRIDGE_ERR_READER_NOT_CONNECTED;
    if (named) {
        // Copied before the old name is freed, so running out of memory keeps the old one, and
        // `name` may point at reader->name itself.
        char* copy = strdup(name);
        if (copy == nullptr) return CARDBRIDGE_ERR_READER_MEMORY;
        std::free(reader->name);
        reader->name = copy;
    }
    // A connection the structure still holds would leak and could block an
    // exclusive connect; the card is left as it is for whoever else uses it.
    if (reader->card != 0) {
        SCardDisconnect(reader->card, SCARD_LEAVE_CARD);
        reader->card = 0;
    }
    // Kept in the structure because ResetReader connects again with the same mode.
    reader->shareMode = exclusive ? SCARD_SHARE_EXCLUSIVE : SCARD_SHARE_SHARED;
    DWORD protocol = 0;
    const LONG result =
        SCardConnect(g_context, reader->name, reader->shareMode,
                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &reader->card, &protocol);
    reader->lastResult = static_cast<int32_t>(result);
    if (result != SCARD_S_SUCCESS) {
        // A nonzero handle means connected throughout this layer, so a failed connect must leave
        // 0.
        reader->card = 0;
        return MapServiceResult(result);
    }
    reader->protocol = static_cast<uint32_t>(protocol);
    // Only T=0 and T=1 were offered, so whatever is not T=0 is T=1.
    reader->sendPci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    return CARDBRIDGE_OK;
}

int32_t CloseReader(ReaderStruct* reader) {
    if (InCallbackMode()) return CARDBRIDGE_OK;
    if (reader == nullptr) return CARDBRIDGE_ERR_READER_ARGUMENT;
    if (reader->card == 0) return CARDBRIDGE_OK;
    // The card is reset here, unlike on a reconnect in OpenReader, so that state such as a
    // verified PIN does not outlast the session. The handle is forgotten even if the disconnect
    // fails.
    const LONG result = SCardDisconnect(reader->card, SCARD_RESET_CARD);
    reader->card = 0;
    reader->lastResult = static_cast<int32_t>(result);
    return MapServiceResult(result);
}

int32_t ResetReader(ReaderStruct* reader, int32_t mode) {
    if (InCallbackMode()) return CARDBRIDGE_OK;
    if (reader == nullptr) return CARDBRIDGE_ERR_READER_ARGUMENT;
    DWORD protocol = 0;
    LONG result;
    // Mode 2 cuts the power and connects afresh, getting a new handle. Mode 1 resets the card on
    // the existing connection, and any other mode renews the connection without a reset.
    if (mode == 2) {
        result = SCardDisconnect(reader->card, SCARD_UNPOWER_CARD);
        reader->card = 0;
        reader->lastResult = static_cast<int32_t>(result);
        if (result != SCARD_S_SUCCESS) return MapServiceResult(result);
        result = SCardConnect(g_context, reader->name, reader->shareMode,
                              SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &reader->card, &protocol);
        if (result != SCARD_S_SUCCESS) reader->card = 0;
    } else {
        result =
            SCardReconnect(reader->card, reader->shareMode, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                           mode == 1 ? SCARD_RESET_CARD : SCARD_LEAVE_CARD, &protocol);
    }
    reader->lastResult = static_cast<int32_t>(result);
    if (result != SCARD_S_SUCCESS) return MapServiceResult(result);
    reader->protocol = static_cast<uint32_t>(protocol);
    return CARDBRIDGE_OK;
}

int32_t IsCardPowered(ReaderStruct* reader) {
    if (InCallbackMode()) return CARDBRIDGE_OK;
    if (reader == nullptr) return CARDBRIDGE_ERR_READER_ARGUMENT;
    if (reader->card == 0) return CARDBRIDGE_ERR_READER_NOT_CONNECTED;
    DWORD nameLength = 0, state = 0, protocol = 0, atrLength = 0;
    const LONG result =
        SCardStatus(reader->card, nullptr, &nameLength, &state, &protocol, nullptr, &atrLength);
    reader->lastResult = static_cast<int32_t>(result);
    if (result != SCARD_S_SUCCESS) return static_cast<int32_t>(result);
    const int32_t number = StateNumber(state);
    // Only absent (1) and swallowed (3) are reported; every other state, such as present (2) or
    // specific (6), becomes 0.
    return number == 1 || number == 3 ? number : 0;
}

unsigned char IsReaderProtocolT0(ReaderStruct* reader) {
    return !InCallbackMode() && reader != nullptr && reader->protocol == SCARD_PROTOCOL_T0;
}

int32_t Transmit(const unsigned char* command, uint32_t commandLength, unsigned char* response,
                 uint32_t* responseLength, ReaderStruct* reader) {
    // Four bytes are the shortest command header, and the 6C follow-up copies that many from it.
    if (reader == nullptr || command == nullptr || commandLength < 4)
        return CARDBRIDGE_ERR_READER_ARGUMENT;
    // Kept here rather than in TransmitVia so that each of its early returns still passes the wipe
    // below.
    unsigned char received[kResponseBufferSize];
    const int32_t rc =
        TransmitVia(received, command, commandLength, response, responseLength, reader);
    // Answers can carry key material.
    WipeBytes(received, sizeof received);
    return rc;
}

uint16_t GetSW(ReaderStruct* reader) {
    return reader != nullptr ? reader->sw : 0;
}

int32_t ReaderGetLastError(ReaderStruct* reader) {
    return reader != nullptr ? reader->lastResult : 0;
}

int32_t BeginReaderTransaction(ReaderStruct* reader) {
    if (reader == nullptr) return CARDBRIDGE_ERR_READER_ARGUMENT;
    if (reader->card == 0) return CARDBRIDGE_ERR_READER_NOT_CONNECTED;
    // Blocks while another application holds a transaction on the card. Each successful begin
    // needs an EndReaderTransaction, or others stay locked out.
    const LONG result = SCardBeginTransaction(reader->card);
    reader->lastResult = static_cast<int32_t>(result);
    return result == SCARD_S_SUCCESS ? CARDBRIDGE_OK : CARDBRIDGE_ERR_READER_SERVICE;
}

int32_t EndReaderTransaction(ReaderStruct* reader) {
    if (reader == nullptr) return CARDBRIDGE_ERR_READER_ARGUMENT;
    if (reader->card == 0) return CARDBRIDGE_ERR_READER_NOT_CONNECTED;
    // The card is left as it is, so its selected file and verified PIN carry over to the next
    // command.
    const LONG result = SCardEndTransaction(reader->card, SCARD_LEAVE_CARD);
    reader->lastResult = static_cast<int32_t>(result);
    return MapServiceResult(result);
}

}  // extern "C"
