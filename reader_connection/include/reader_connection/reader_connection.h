// The application's only way to the token: each operation sends one call
// over the plug-in channel, waits for its single reply and turns it into a
// typed result. Beside the calls it keeps what the application knows about
// the connected token and a PIN / notepad-password cache tied to the serial
// number of the token they were verified on (in memory only, never logged).
//
// Status of the last call, in `result`: 0 success; a positive plug-in code;
// -1 the channel call itself failed (the text is in `error_message`); 1 a
// text or list operation got an empty reply (ask readerGetError why).
//
// Channel failures: an error reply sets `error_message` to
// "Ошибка вызова нативной функции <name>: <message>.", `result` to -1, and the
// operation returns -1, "", an empty list or false. Anything else (no plug-in
// registered, a reply of the wrong type) throws ChannelUsageError, except in
// readerDecryptMes, which reports every failure as its own text.
//
// Strings travel as UTF-8; byte buffers are taken by value so a caller can
// move a 10 MiB chunk straight into the call. Every argument is wiped once
// the call is encoded, and every text reply once it is converted, so secrets
// (PINs, passwords, pass phrases, backup content) leave no copy here.
//
// One operation at a time: while a call (or the pause after a failed
// "Connect") waits, the UI thread's local event loop still runs timers, and
// any call they start on the same connection is refused without reaching the
// plug-in (`result` -1, kBusyText in `error_message`). Debug builds also
// assert, since it is a programming error.
#pragma once

#include <reader_connection/plugin_host.h>
#include <reader_connection/secret_text.h>

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace reader_connection {

using Bytes = std::vector<uint8_t>;

struct ConnectOptions {
    // Report 141 when the token is not the one the cache belongs to.
    bool cachedReader = false;
    // Connect only: no serial number, no version.
    bool skipGetSN = false;
};

class ReaderConnection {
  public:
    // Serial numbers are always this long; readerConnect rejects others.
    static constexpr int kSerialLength = 14;
    // readerConnect's answer for a token other than the cached one's.
    static constexpr int kOtherToken = 141;
    // The text of a call refused because another one still waits.
    static const QString kBusyText;

    explicit ReaderConnection(PluginHost& host) : host_(&host) {}

    // Locked, non-dumpable, wiped when replaced.
    SecretText cached_pas;
    SecretText cached_note_pas;
    QString last_cached_card_sn;
    QString current_card_sn;
    int current_card_ver = 0;
    QString error_message;
    int result = -1;
    bool isNFC = false;
    // How long a failed "Connect" is held back before it is reported, so a
    // retry loop does not hammer the reader. Tests shorten it.
    std::chrono::milliseconds connect_failure_pause{1000};

    bool isPinCached() const { return isCachedFor(cached_pas); }
    bool isPinNoteCached() const { return isCachedFor(cached_note_pas); }

    // Connection and status.
    void Init() { isNFC = false; }
    int readerInit();
    bool readerCheckOneTalun();
    // "Connect", then "GetSN" and, unless the cache holds and the version
    // was read before, "GetCardVer". A failed "Connect" is reported after
    // connect_failure_pause. A serial number of another length gives -1 and
    // keeps current_card_sn. A channel failure of "GetSN" or "GetCardVer" is
    // reported like every other one: error_message names the method,
    // `result` and the return value are -1 (after a "GetCardVer" failure
    // current_card_sn already holds the new serial number).
    int readerConnect(ConnectOptions options = {});
    int readerCheck();
    void readerDisconnect();
    // The stored text after a channel failure (no call); otherwise the
    // plug-in's text for its last code, which is then stored. When
    // "GetError" itself fails, the text of that failure.
    QString readerGetError();
    int GetCardVer();
    int readerGetCardVer();
    bool readerGetDefPUKFlag();

    // Passwords. A successful verification of a non-empty value given by the
    // caller fills the cache; `useCached` sends the cached value instead.
    int readerVerifyPin(const QString& pin, bool useCached = false);
    int readerVerifyNotePas(const QString& password, bool useCached = false);
    int readerVerifyPUK(const QString& puk);
    int readerVerifyClear(const QString& erasePassword);
    int readerChangePin(const QString& pin, const QString& newPin);
    int readerUnblockPin(const QString& puk, const QString& newPin);
    int readerChangePuk(const QString& puk, const QString& newPuk);
    int readerChangeClearPas(const QString& erasePassword, const QString& newErasePassword);
    int readerChangeNotePas(const QString& password, const QString& newPassword);
    int readerUnblockNotePas(const QString& puk, const QString& newPassword);
    int readerChangeNotePolicy();

    // Messages and files. `mode`: 1 for oneself, 2 point-to-point, 3 group.
    QString readerEncryptMes(const QString& mes, int mode, const QString& pasPhr,
                             const QString& groupName);
    QString readerDecryptMes(const QString& mes, int mode, const QString& pasPhr,
                             const QString& groupName);
    // `meanwhile` runs while the plug-in handles the chunk (the next read).
    // The chunk is in the call before `meanwhile` runs, so it may refill the
    // caller's buffer; that buffer is the caller's to wipe.
    int readerEncryptFile(std::span<const uint8_t> chunk, const QString& dstFile, int mode,
                          const QString& pasPhr, const QString& groupName, int flag,
                          std::optional<Bytes> fileHeader = std::nullopt,
                          const Meanwhile& meanwhile = {});
    int readerDecryptFile(std::span<const uint8_t> chunk, const QString& dstFile, int mode,
                          const QString& pasPhr, const QString& groupName, int flag,
                          const Meanwhile& meanwhile = {});
    // The same for a chunk handed over, wiped once the call is over.
    int readerEncryptFile(Bytes chunk, const QString& dstFile, int mode, const QString& pasPhr,
                          const QString& groupName, int flag,
                          std::optional<Bytes> fileHeader = std::nullopt,
                          const Meanwhile& meanwhile = {});
    int readerDecryptFile(Bytes chunk, const QString& dstFile, int mode, const QString& pasPhr,
                          const QString& groupName, int flag, const Meanwhile& meanwhile = {});

    // Groups.
    QStringList readerGetGroupList();
    int readerCreateGroup(const QString& groupName, const QString& pasPhr);
    int readerRenameGroup(const QString& groupName, const QString& newGroupName);
    int readerChangePasPhrGroup(const QString& groupName, const QString& pasPhr);
    int readerDeleteGroup(const QString& groupName);
    QString readerCreateRequestForGroup(const QString& pasPhr);
    QString readerCreateInviteForGroup(const QString& groupName, const QString& groupData);
    int readerAcceptInviteForGroup(const QString& groupName, const QString& pasPhr,
                                   const QString& groupData);

    // Notepad storage. An empty reply of readerGetNoteInf or readerReadNote
    // sets `result` to 1, so readerGetError asks the plug-in for the reason.
    std::vector<int32_t> readerGetNoteInf();
    Bytes readerReadNote(int off, int size);
    int readerWriteNote(int off, Bytes data);
    // On success the token holds a version-4 notepad from now on.
    int readerCreateNote();
    int readerClearNote();

    // Duplication and device.
    QString readerGetDublData(const QString& srcPuk);
    int readerSetDublData(const QString& dstPuk, const QString& data);
    int readerCleanCard();
    int readerGenDSKey();

  private:
    // Marks the connection busy for a scope; `acquired` is false when it
    // was busy already (the refusal has been recorded then).
    class Busy {
      public:
        explicit Busy(ReaderConnection& connection);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
        bool acquired() const { return acquired_; }

      private:
        ReaderConnection& connection_;
        bool acquired_;
    };

    bool isCachedFor(const SecretText& secret) const {
        return !secret.isEmpty() && !last_cached_card_sn.isEmpty() && !current_card_sn.isEmpty() &&
               last_cached_card_sn == current_card_sn;
    }

    // The reply to one call as a T. An error reply is recorded (error_message
    // under `name`, or the method's name; result -1) and gives nullopt.
    template <class T>
    std::optional<T> invoke(std::string_view method, channel::EncodableValue arguments = {},
                            std::string_view name = {}, const Meanwhile& meanwhile = {},
                            std::span<const channel::ByteView> byteViews = {});
    int codeCall(std::string_view method, channel::EncodableValue arguments = {},
                 std::string_view name = {}, const Meanwhile& meanwhile = {},
                 std::span<const channel::ByteView> byteViews = {});
    QString textCall(std::string_view method, channel::EncodableValue arguments,
                     std::string_view name = {});
    // A text or list reply; an empty one sets `result` to 1.
    template <class T>
    T nonEmpty(std::optional<T> reply);
    int versionCall(std::string_view method);
    channel::EncodableValue nfcArgument() const;
    void cacheVerified(SecretText& cache, const QString& given, bool useCached, int code);

    PluginHost* host_;
    // Whether readerConnect has read the version on this instance.
    bool card_ver_read_ = false;
    bool busy_ = false;
};

}  // namespace reader_connection
