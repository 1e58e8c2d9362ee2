// Token discovery: finding the reader whose token answers the SELECT of the
// application, and keeping it as the current or the second token.
#include "connection.h"

#include <cstring>

#include "commands.h"
#include "reader.h"

namespace cardbridge {
namespace {

// A kept token and the context it was connected under, which stays open for
// it even after the module's context has been replaced.
struct KeptToken {
    ReaderStruct* reader;
    SCARDCONTEXT context;
};
KeptToken g_current = {nullptr, 0};
KeptToken g_second = {nullptr, 0};

// The service's reader list; readers beyond it are not seen.
constexpr uint32_t kReaderListSize = 1024;

// Makes `reader` the kept token. The token it replaces is disconnected
// leaving the card as it is (it may be the very card just connected again),
// freed, and its context dropped.
void Keep(KeptToken& kept, ReaderStruct* reader) {
    const KeptToken old = kept;
    kept = {reader, InCallbackMode() ? 0 : ServiceContext()};
    HoldContext(kept.context);
    if (old.reader != nullptr) {
        if (old.reader->card != 0) SCardDisconnect(old.reader->card, SCARD_LEAVE_CARD);
        FreeReaderStruct(old.reader);
    }
    DropContext(old.context);
}

bool TokenAnswers(ReaderStruct* reader) {
    const Apdu select = CmdSelectApplication();
    return Transmit(select.bytes, select.length, nullptr, nullptr, reader) == CARDBRIDGE_OK;
}

// Calls `visit` for every name of the service's multi-string.
template <typename Visit>
void ForEachReader(const char* list, uint32_t length, Visit visit) {
    const char* end = list + length;
    while (list < end && *list != '\0') {
        const size_t size = strnlen(list, static_cast<size_t>(end - list));
        if (list + size == end) return;  // unterminated: not a name
        if (!visit(list)) return;
        list += size + 1;
    }
}

// The walk that ConnectToTalun (one-only) and ConnectToSecondTalun share:
// counts the readers other than `skip` whose token answers, remembering the
// last one's name, and leaves every probed token reset.
int CountAnsweringReaders(const char* list, uint32_t length, ReaderStruct* probe,
                          ReaderStruct* skip, char (&chosen)[kReaderListSize]) {
    int count = 0;
    ForEachReader(list, length, [&](const char* name) {
        if (IsCurrentReader(skip, name)) return true;
        if (OpenReader(name, probe, 0) == CARDBRIDGE_OK && TokenAnswers(probe)) {
            ++count;
            std::strcpy(chosen, name);
        }
        CloseReader(probe);
        return true;
    });
    return count;
}

// Opens a fresh service context and lists its readers. On failure the
// context is released again and the service's raw result returned.
int32_t ListReadersAnew(char (&list)[kReaderListSize], uint32_t& length) {
    int32_t rc = OpenReaderContext(nullptr, nullptr);
    if (rc != CARDBRIDGE_OK) return rc;
    length = sizeof list;
    rc = ListReaders(list, &length);
    if (rc != CARDBRIDGE_OK) CloseReaderContext();
    return rc;
}

// Ends a connection attempt that found no token to keep.
int32_t GiveUp(ReaderStruct* probe, int count) {
    CloseReaderContext();
    FreeReaderStruct(probe);
    return count > 1 ? CARDBRIDGE_ERR_MANY_TOKENS : CARDBRIDGE_ERR_NO_TOKEN;
}

}  // namespace

ReaderStruct* CurrentToken() {
    return g_current.reader;
}

ReaderStruct* SecondToken() {
    return g_second.reader;
}

int32_t AddressedToken(ReaderStruct*& token, bool second) {
    token = second ? g_second.reader : g_current.reader;
    return token != nullptr ? CARDBRIDGE_OK : CARDBRIDGE_ERR_UNEXPECTED;
}

}  // namespace cardbridge

using namespace cardbridge;

extern "C" {

int32_t ConnectToTalun(TransmitCallback callback, unsigned char oneOnly) {
    if (callback != nullptr) {
        OpenReaderContext(nullptr, callback);
        ReaderStruct* reader = AllocReaderStruct(nullptr);
        if (reader == nullptr) return CARDBRIDGE_ERR_READER_MEMORY;
        if (TokenAnswers(reader)) {
            Keep(g_current, reader);
            return CARDBRIDGE_OK;
        }
        FreeReaderStruct(reader);
        return CARDBRIDGE_ERR_NO_TOKEN;
    }

    char list[kReaderListSize];
    uint32_t length = 0;
    const int32_t rc = ListReadersAnew(list, length);
    if (rc != CARDBRIDGE_OK) return rc;
    ReaderStruct* probe = AllocReaderStruct(nullptr);
    if (probe == nullptr) {
        CloseReaderContext();
        return CARDBRIDGE_ERR_READER_MEMORY;
    }

    if (oneOnly == 0) {
        // The first reader whose token answers wins, still connected.
        bool found = false;
        ForEachReader(list, length, [&](const char* name) {
            found = OpenReader(name, probe, 0) == CARDBRIDGE_OK && TokenAnswers(probe);
            if (!found) CloseReader(probe);
            return !found;
        });
        if (!found) return GiveUp(probe, 0);
        Keep(g_current, probe);
        return CARDBRIDGE_OK;
    }
    char chosen[kReaderListSize];
    const int count = CountAnsweringReaders(list, length, probe, nullptr, chosen);
    if (count != 1 || OpenReader(chosen, probe, 0) != CARDBRIDGE_OK) return GiveUp(probe, count);
    Keep(g_current, probe);
    return CARDBRIDGE_OK;
}

int32_t ConnectToSecondTalun(void) {
    char list[kReaderListSize];
    uint32_t length = 0;
    const int32_t rc = ListReadersAnew(list, length);
    if (rc != CARDBRIDGE_OK) return rc;
    ReaderStruct* probe = AllocReaderStruct(nullptr);
    if (probe == nullptr) {
        CloseReaderContext();
        return CARDBRIDGE_ERR_READER_MEMORY;
    }
    char chosen[kReaderListSize];
    const int count = CountAnsweringReaders(list, length, probe, g_current.reader, chosen);
    if (count != 1 || OpenReader(chosen, probe, 0) != CARDBRIDGE_OK) return GiveUp(probe, count);
    Keep(g_second, probe);
    return CARDBRIDGE_OK;
}

int32_t CheckCurrentReader(void) {
    if (g_current.reader == nullptr) return ReportResult(CARDBRIDGE_ERR_UNEXPECTED);
    return IsCardPowered(g_current.reader);
}

}  // extern "C"
