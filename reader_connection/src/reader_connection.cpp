/*
 * Turns token operations into calls on the plug-in channel and their replies into a return value
 * plus a status kept in `result`. A public method packs its arguments and goes through codeCall,
 * textCall or invoke, which holds the busy flag while the host waits, then checks the reply's
 * type. In `result`, -1 stands for a call that failed on this side of the token, 1 for an empty
 * reply, and other codes come from the token; readerGetError relies on that split. readerConnect
 * comes first, because it stores the serial number and card version that later calls send or
 * compare.
 */
#include <reader_connection/reader_connection.h>

#include <array>
#include <cassert>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include <channel/secure_memory.h>

#include "completion_latch.h"

namespace reader_connection {

namespace {

using channel::EncodableList;
using channel::EncodableMap;
using channel::EncodableValue;

std::string utf8(const QString& text) {
    return secretUtf8(text);
}

// Ends the recursion below once no pairs are left, and also serves an argument list that is empty
// from the start.
void addArguments(EncodableMap&) {}

// Key, value, key, value...: each value is moved into its place. A braced
// map would copy them, and a copy of a secret would be freed unwiped.
template <class Value, class... Rest>
void addArguments(EncodableMap& map, const char* key, Value&& value, Rest&&... rest) {
    map.emplace_back(EncodableValue(std::string(key)), EncodableValue(std::forward<Value>(value)));
    addArguments(map, std::forward<Rest>(rest)...);
}

// Takes keys and values in turn, so four entries make two pairs and reserve two places. An odd
// number of entries does not compile, since no overload accepts a key alone.
template <class... Entries>
EncodableMap argumentsOf(Entries&&... entries) {
    EncodableMap map;
    // Reserved up front, so pairs already placed need not move to a larger block while later ones
    // are added.
    map.reserve(sizeof...(entries) / 2);
    addArguments(map, std::forward<Entries>(entries)...);
    return map;
}

// The length is passed along because a string_view need not end in a zero byte.
QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

[[noreturn]] void throwWrongType(std::string_view method) {
    throw ChannelUsageError("the reply to " + std::string(method) + " has an unexpected type");
}

// A success value as the type the method answers with.
template <class T>
T replyAs(EncodableValue value, std::string_view method) {
    if constexpr (std::is_same_v<T, EncodableValue>) {
        return value;
    } else if constexpr (std::is_same_v<T, QString>) {
        // Texts may be secrets (backup content): the UTF-8 goes wiped.
        auto text = replyAs<std::string>(std::move(value), method);
        QString converted = fromUtf8(text);
        channel::wipe(text);
        return converted;
    } else if constexpr (std::is_same_v<T, QStringList>) {
        QStringList texts;
        // Each item is checked by itself, so a single item that is not a string rejects the whole
        // list with an exception.
        for (auto& item : replyAs<EncodableList>(std::move(value), method)) {
            texts.append(replyAs<QString>(std::move(item), method));
        }
        return texts;
    } else {
        // get_if instead of get, so that a mismatch ends in an error naming the method and not in
        // a bare variant exception.
        auto* typed = std::get_if<T>(&value);
        if (!typed) throwWrongType(method);
        return std::move(*typed);
    }
}

EncodableMap messageArguments(const QString& mes, int mode, const QString& pasPhr,
                              const QString& groupName) {
    return argumentsOf("mes", utf8(mes), "mode", mode, "pas_phr", utf8(pasPhr), "group_name",
                       utf8(groupName));
}

// The chunk itself goes beside these, as the call's byte view (see
// chunkView), copied once, straight into the message.
EncodableMap fileArguments(const QString& dstFile, int mode, const QString& pasPhr,
                           const QString& groupName, int flag) {
    EncodableMap arguments;
    // Five entries are added here; the sixth place is for the file_header that readerEncryptFile
    // appends.
    arguments.reserve(6);
    arguments.emplace_back("dst_file", utf8(dstFile));
    arguments.emplace_back("mode", mode);
    arguments.emplace_back("pas_phr", utf8(pasPhr));
    arguments.emplace_back("group_name", utf8(groupName));
    arguments.emplace_back("flag", flag);
    return arguments;
}

// The view does not own the bytes: the chunk must stay alive and unchanged until the call returns.
// The array itself is a temporary of the calling expression, which lasts just as long.
std::array<channel::ByteView, 1> chunkView(std::span<const uint8_t> chunk) {
    return {channel::ByteView{"enc_buf", chunk}};
}

// A chunk handed over is wiped however its call ends.
struct WipedOnExit {
    Bytes& bytes;
    ~WipedOnExit() { channel::wipe(bytes); }
};

}  // namespace

// Reaches the user through readerGetError, which hands it out without asking the token because a
// refused call sets `result` to -1.
const QString ReaderConnection::kBusyText =
    QStringLiteral("Операция с устройством ТАЛУН уже выполняется. Дождитесь её завершения.");

// Marks the connection as occupied for the length of a scope. It is needed even on a single
// thread: a wait on the application thread runs an event loop, and a timer firing there can start
// another token call before the first has returned.
ReaderConnection::Busy::Busy(ReaderConnection& connection)
    : connection_(connection), acquired_(!connection.busy_) {
    // Stops a debug build at the overlapping call. With asserts compiled out, the branch below
    // refuses it and leaves the running call undisturbed.
    assert(acquired_ && "a second token call started while one waits");
    if (acquired_) {
        connection_.busy_ = true;
    } else {
        connection_.error_message = kBusyText;
        connection_.result = -1;
    }
}

ReaderConnection::Busy::~Busy() {
    // A refused guard must leave the flag alone, because the outer call that set it is still
    // running.
    if (acquired_) connection_.busy_ = false;
}

// The common path of a call: take the busy flag, wait for the host, check the type. nullopt means
// refused or answered with an error, with `result` and `error_message` already set. On success
// `result` is left for the caller to set. `name` serves the error text alone; when empty, the
// method's own name is shown.
template <class T>
std::optional<T> ReaderConnection::invoke(std::string_view method, EncodableValue arguments,
                                          std::string_view name, const Meanwhile& meanwhile,
                                          std::span<const channel::ByteView> byteViews) {
    const Busy busy(*this);
    if (!busy.acquired()) return std::nullopt;
    EncodableValue reply;
    try {
        reply = host_->call(method, std::move(arguments), meanwhile, byteViews);
    } catch (const ChannelCallError& failure) {
        error_message = QStringLiteral("Ошибка вызова нативной функции ") +
                        fromUtf8(name.empty() ? method : name) + QStringLiteral(": ") +
                        fromUtf8(failure.replyMessage()) + QStringLiteral(".");
        result = -1;
        return std::nullopt;
    }
    // Outside the try block, so a reply of the wrong type reaches the caller as an exception
    // instead of a status.
    return replyAs<T>(std::move(reply), method);
}

int ReaderConnection::codeCall(std::string_view method, EncodableValue arguments,
                               std::string_view name, const Meanwhile& meanwhile,
                               std::span<const channel::ByteView> byteViews) {
    // The token's code becomes both the return value and `result`. A failed call gives -1, the
    // value invoke has already stored, so the stored error text still matches.
    result = invoke<int32_t>(method, std::move(arguments), name, meanwhile, byteViews).value_or(-1);
    return result;
}

QString ReaderConnection::textCall(std::string_view method, EncodableValue arguments,
                                   std::string_view name) {
    return nonEmpty(invoke<QString>(method, std::move(arguments), name));
}

template <class T>
T ReaderConnection::nonEmpty(std::optional<T> reply) {
    // An empty reply sets 1, a failed call keeps the -1 from invoke, and a reply with content
    // leaves `result` as it was. The returned value is empty in the first two cases, so callers
    // tell them apart by `result`.
    if (reply && reply->isEmpty()) result = 1;
    return reply ? std::move(*reply) : T();
}

// Sends the stored version, not a fresh one, so it must have been read by readerConnect
// beforehand. With 18 stored, the plug-in receives "ver" = 18.
int ReaderConnection::versionCall(std::string_view method) {
    return codeCall(method, argumentsOf("ver", current_card_ver));
}

EncodableValue ReaderConnection::nfcArgument() const {
    return EncodableMap{{"isNFC", isNFC}};
}

// Stores a secret once the token has accepted it, together with the serial number it belongs to.
// Both caches share that one serial number, which readerConnect compares when asked for the cached
// reader.
void ReaderConnection::cacheVerified(SecretText& cache, const QString& given, bool useCached,
                                     int code) {
    // An empty value only asks whether the token still holds a verification.
    if (code != 0 || useCached || given.isEmpty()) return;
    cache = given;
    last_cached_card_sn = current_card_sn;
}

int ReaderConnection::readerInit() {
    if (!invoke<EncodableValue>("Init")) return -1;
    result = 0;
    return 0;
}

bool ReaderConnection::readerCheckOneTalun() {
    return codeCall("CheckOneTalun") == 0;
}

int ReaderConnection::readerConnect(ConnectOptions options) {
    // By the time the pause starts, codeCall has released its own guard, so a second one can be
    // taken here without being refused.
    if (codeCall("Connect", nfcArgument()) != 0) {
        // The pause counts as part of the call: nothing else may start meanwhile.
        const Busy busy(*this);
        if (busy.acquired()) pause(connect_failure_pause);
        return result;
    }
    if (options.skipGetSN) return result;

    const auto serial = invoke<QString>("GetSN");
    if (!serial) return -1;
    // A serial number of another length counts as a failed connection, and the previously stored
    // one is kept.
    if (serial->size() != kSerialLength) {
        result = -1;
        return -1;
    }
    current_card_sn = *serial;
    // The new serial number is already stored at this point, while the version has not been read
    // again; the caller learns of the change from the return value, as `result` still holds the 0
    // of Connect.
    if (options.cachedReader && current_card_sn != last_cached_card_sn) return kOtherToken;

    // Saves a round trip when a PIN is cached and a version was read before. Otherwise the version
    // is asked for on each connection.
    if (isPinCached() && card_ver_read_) return 0;
    const auto version = invoke<int32_t>("GetCardVer");
    if (!version) return -1;
    current_card_ver = *version;
    card_ver_read_ = true;
    return 0;
}

int ReaderConnection::readerCheck() {
    return codeCall("CheckReader", nfcArgument());
}

void ReaderConnection::readerDisconnect() {
    // Without NFC there is nothing to send. The reply is ignored, but a failed call still leaves
    // its trace in `result` and `error_message`.
    if (isNFC) invoke<EncodableValue>("FinishNFC");
}

QString ReaderConnection::readerGetError() {
    // After -1 the text is already here, so the token is not asked. After a token code such as 143
    // the text comes from GetError, and `result` then returns to 0. If GetError itself fails,
    // invoke has replaced the text with that failure.
    if (result == -1) return error_message;
    if (auto text = invoke<QString>("GetError")) {
        error_message = std::move(*text);
        result = 0;
    }
    return error_message;
}

// Answers from the stored version without a token call; 0 is reported as an empty result, status
// 1.
int ReaderConnection::GetCardVer() {
    result = current_card_ver == 0 ? 1 : 0;
    return current_card_ver;
}

// Asks the token but leaves the stored version unchanged. A return of 0 has two meanings: `result`
// is -1 when the call failed and 1 when the token answered 0.
int ReaderConnection::readerGetCardVer() {
    const auto version = invoke<int32_t>("GetCardVer");
    if (!version) return 0;
    result = *version == 0 ? 1 : 0;
    return *version;
}

// A failed call also returns false; it differs from a real false by `result` being -1.
bool ReaderConnection::readerGetDefPUKFlag() {
    return invoke<bool>("GetDefPUKFlag", {}, "readerGetDefPUKFlag").value_or(false);
}

int ReaderConnection::readerVerifyPin(const QString& pin, bool useCached) {
    // Both conditions are needed: version 4 over NFC gives true, while version 5 over NFC, or
    // version 4 without NFC, gives false.
    const bool isOldVer = current_card_ver <= 4 && isNFC;
    const int code = codeCall(
        "VerifyPIN",
        argumentsOf("pin", useCached ? cached_pas.toUtf8() : utf8(pin), "is_old_ver", isOldVer));
    cacheVerified(cached_pas, pin, useCached, code);
    return code;
}

int ReaderConnection::readerVerifyNotePas(const QString& password, bool useCached) {
    const int code = codeCall(
        "VerifyNotePas", argumentsOf("pin", useCached ? cached_note_pas.toUtf8() : utf8(password)),
        "readerVerifyNotePas");
    cacheVerified(cached_note_pas, password, useCached, code);
    return code;
}

int ReaderConnection::readerVerifyPUK(const QString& puk) {
    return codeCall("VerifyPUK", argumentsOf("pin", utf8(puk)));
}

int ReaderConnection::readerVerifyClear(const QString& erasePassword) {
    return codeCall("VerifyClear", argumentsOf("pin", utf8(erasePassword)));
}

int ReaderConnection::readerChangePin(const QString& pin, const QString& newPin) {
    const int code = codeCall("ChangePIN", argumentsOf("pin", utf8(pin), "new_pin", utf8(newPin)));
    // The cache follows the new PIN so that a later readerVerifyPin with useCached sends the right
    // one. A refused change leaves the cached PIN as it was.
    if (code == 0) cached_pas = newPin;
    return code;
}

int ReaderConnection::readerUnblockPin(const QString& puk, const QString& newPin) {
    const int code = codeCall("UnblockPIN", argumentsOf("puk", utf8(puk), "new_pin", utf8(newPin)));
    if (code == 0) cached_pas = newPin;
    return code;
}

int ReaderConnection::readerChangePuk(const QString& puk, const QString& newPuk) {
    return codeCall("ChangePUK", argumentsOf("puk", utf8(puk), "new_puk", utf8(newPuk)));
}

int ReaderConnection::readerChangeClearPas(const QString& erasePassword,
                                           const QString& newErasePassword) {
    return codeCall("ChangeClear",
                    argumentsOf("pas", utf8(erasePassword), "new_pas", utf8(newErasePassword)));
}

int ReaderConnection::readerChangeNotePas(const QString& password, const QString& newPassword) {
    return codeCall("ChangeNotePas",
                    argumentsOf("pas", utf8(password), "new_pas", utf8(newPassword)));
}

int ReaderConnection::readerUnblockNotePas(const QString& puk, const QString& newPassword) {
    return codeCall("UnblockNotePas", argumentsOf("puk", utf8(puk), "new_pin", utf8(newPassword)));
}

int ReaderConnection::readerChangeNotePolicy() {
    return versionCall("ChangeNotePolicy");
}

QString ReaderConnection::readerEncryptMes(const QString& mes, int mode, const QString& pasPhr,
                                           const QString& groupName) {
    return textCall("EncryptMes", messageArguments(mes, mode, pasPhr, groupName));
}

// Does not go through textCall because its catch is wider: malformed replies and wrong types also
// become -1 with a text, where invoke would let them through. It holds the guard itself and calls
// the host directly, since invoke would find the connection busy and refuse.
QString ReaderConnection::readerDecryptMes(const QString& mes, int mode, const QString& pasPhr,
                                           const QString& groupName) {
    const Busy busy(*this);
    if (!busy.acquired()) return {};
    try {
        // The template argument is spelled out because a plain QString does not let the compiler
        // deduce the optional parameter.
        return nonEmpty<QString>(replyAs<QString>(
            host_->call("DecryptMes", messageArguments(mes, mode, pasPhr, groupName)),
            "DecryptMes"));
    } catch (const std::exception& failure) {
        error_message = QStringLiteral("Ошибка вызова функции DecryptMes: ") +
                        QString::fromUtf8(failure.what()) + QStringLiteral(".");
        result = -1;
        return {};
    }
}

int ReaderConnection::readerEncryptFile(std::span<const uint8_t> chunk, const QString& dstFile,
                                        int mode, const QString& pasPhr, const QString& groupName,
                                        int flag, std::optional<Bytes> fileHeader,
                                        const Meanwhile& meanwhile) {
    auto arguments = fileArguments(dstFile, mode, pasPhr, groupName, flag);
    // The key is sent in either case, with an empty value when there is no header. A given header
    // is moved in, not copied.
    arguments.emplace_back("file_header",
                           fileHeader ? EncodableValue(std::move(*fileHeader)) : EncodableValue());
    return codeCall("EncryptFile", std::move(arguments), {}, meanwhile, chunkView(chunk));
}

int ReaderConnection::readerDecryptFile(std::span<const uint8_t> chunk, const QString& dstFile,
                                        int mode, const QString& pasPhr, const QString& groupName,
                                        int flag, const Meanwhile& meanwhile) {
    return codeCall("DecryptFile", fileArguments(dstFile, mode, pasPhr, groupName, flag), {},
                    meanwhile, chunkView(chunk));
}

int ReaderConnection::readerEncryptFile(Bytes chunk, const QString& dstFile, int mode,
                                        const QString& pasPhr, const QString& groupName, int flag,
                                        std::optional<Bytes> fileHeader,
                                        const Meanwhile& meanwhile) {
    const WipedOnExit wiped{chunk};
    // The explicit span selects the overload above. Passing `chunk` itself would match this
    // overload again and recurse without end.
    return readerEncryptFile(std::span<const uint8_t>(chunk), dstFile, mode, pasPhr, groupName,
                             flag, std::move(fileHeader), meanwhile);
}

int ReaderConnection::readerDecryptFile(Bytes chunk, const QString& dstFile, int mode,
                                        const QString& pasPhr, const QString& groupName, int flag,
                                        const Meanwhile& meanwhile) {
    const WipedOnExit wiped{chunk};
    return readerDecryptFile(std::span<const uint8_t>(chunk), dstFile, mode, pasPhr, groupName,
                             flag, meanwhile);
}

QStringList ReaderConnection::readerGetGroupList() {
    // An empty list sets `result` to 1, so a token without groups can be told from a failed call,
    // which returns an empty list with -1.
    return nonEmpty(invoke<QStringList>("GetGroupList", EncodableMap{}));
}

int ReaderConnection::readerCreateGroup(const QString& groupName, const QString& pasPhr) {
    return codeCall("CreateGroup",
                    argumentsOf("group_name", utf8(groupName), "pas_phr", utf8(pasPhr)));
}

int ReaderConnection::readerRenameGroup(const QString& groupName, const QString& newGroupName) {
    return codeCall("RenameGroup", argumentsOf("group_name", utf8(groupName), "new_group_name",
                                               utf8(newGroupName)));
}

int ReaderConnection::readerChangePasPhrGroup(const QString& groupName, const QString& pasPhr) {
    return codeCall("ChangePasPhrGroup",
                    argumentsOf("group_name", utf8(groupName), "pas_phr", utf8(pasPhr)));
}

int ReaderConnection::readerDeleteGroup(const QString& groupName) {
    return codeCall("DeleteGroup", argumentsOf("group_name", utf8(groupName)));
}

QString ReaderConnection::readerCreateRequestForGroup(const QString& pasPhr) {
    return textCall("CreateRequestForGroup", argumentsOf("pas_phr", utf8(pasPhr)));
}

QString ReaderConnection::readerCreateInviteForGroup(const QString& groupName,
                                                     const QString& groupData) {
    return textCall("CreateInviteForGroup",
                    argumentsOf("group_name", utf8(groupName), "group_data", utf8(groupData)));
}

int ReaderConnection::readerAcceptInviteForGroup(const QString& groupName, const QString& pasPhr,
                                                 const QString& groupData) {
    return codeCall("AcceptInviteForGroup",
                    argumentsOf("group_name", utf8(groupName), "pas_phr", utf8(pasPhr),
                                "group_data", utf8(groupData)));
}

std::vector<int32_t> ReaderConnection::readerGetNoteInf() {
    auto info = invoke<std::vector<int32_t>>(
        "GetNoteInf", argumentsOf("ver", current_card_ver, "is_second", false), "readerGetNoteInf");
    // Unlike textCall, this also resets `result` to 0 on content, so an earlier status does not
    // linger. A failed call keeps -1 and returns an empty vector.
    if (info) result = info->empty() ? 1 : 0;
    return info.value_or(std::vector<int32_t>());
}

Bytes ReaderConnection::readerReadNote(int off, int size) {
    auto bytes = invoke<Bytes>("ReadNote", argumentsOf("off", off, "size", size));
    if (bytes) result = bytes->empty() ? 1 : 0;
    return bytes.value_or(Bytes());
}

int ReaderConnection::readerWriteNote(int off, Bytes data) {
    EncodableMap arguments;
    arguments.emplace_back("off", off);
    // Moved into the arguments, so the host's wipe after encoding reaches these very bytes.
    arguments.emplace_back("data", std::move(data));
    arguments.emplace_back("is_second", false);
    return codeCall("WriteNote", std::move(arguments));
}

int ReaderConnection::readerCreateNote() {
    const int code = codeCall("CreateNote");
    // Set without asking the token. Later version calls then send 4, and readerVerifyPin over NFC
    // reports an old version, until readerConnect reads the number again.
    if (code == 0) current_card_ver = 4;
    return code;
}

int ReaderConnection::readerClearNote() {
    return versionCall("ClearNote");
}

QString ReaderConnection::readerGetDublData(const QString& srcPuk) {
    return textCall("GetDublData", argumentsOf("src_puk", utf8(srcPuk)), "readerGetDublData");
}

int ReaderConnection::readerSetDublData(const QString& dstPuk, const QString& data) {
    return codeCall("SetDublData", argumentsOf("dst_puk", utf8(dstPuk), "data", utf8(data)));
}

int ReaderConnection::readerCleanCard() {
    return versionCall("CleanCard");
}

int ReaderConnection::readerGenDSKey() {
    return versionCall("GenDSKey");
}

}  // namespace reader_connection
