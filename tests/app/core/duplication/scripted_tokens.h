// Tokens behind the scripted plug-in for the duplication tests: one at a
// time is attached (a test swaps them when the procedure asks, as the user
// would); each answers the password, duplication, group, file and notepad
// calls from its own state and logs the calls it got.
//
// The "encryption" of EncryptFile and DecryptFile is a XOR with 0x5A, so a
// test can read the backup file byte for byte; either needs the group on the
// token that runs it.
#pragma once

#include "core/notepad/notepad.h"
#include "core/session/app_session.h"
#include "core/settings/work_folder.h"
#include "scripted_screen_context.h"

#include <fake_plugin.h>

#include <QByteArray>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dubl_test {

using channel::EncodableValue;
using reader_connection_test::Arguments;
using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kCipherMask = 0x5A;
inline constexpr int kWrongSecret = 143;
inline constexpr int kNoGroup = 117;
inline constexpr int kGroupExists = 118;

struct ScriptedToken {
    std::string pin = "1234";
    std::string puk = "12345678";
    int32_t version = 18;
    // What GetDublData answers: the plug-in's upper-case hex text.
    std::string dublData = "0103AABBCC0102DDEE";
    std::set<std::string> groups;
    // The notepad storage: the 30-byte header and two copy areas of 250.
    Bytes storage = Bytes(530, 0);
    std::string request = "5245515545535401";
    // What SetDublData received.
    std::optional<std::string> written;
    bool cleaned = false;
    // A method answered with this code (or an empty text / list) instead.
    std::map<std::string, int32_t> refuse;
    // The methods the token got, in order.
    std::vector<std::string> log;

    // Puts a notepad block into copy area 1 and makes it current.
    void storeNotepad(const Bytes& block) {
        const int copySize = (static_cast<int>(storage.size()) - 30) / 2;
        NotepadHeader header;
        header.activeCopy = 1;
        header.firstCopyOffset = 30;
        header.secondCopyOffset = static_cast<quint16>(30 + copySize);
        const QByteArray bytes = header.toArrayInt();
        std::copy(bytes.begin(), bytes.end(), storage.begin());
        std::copy(block.begin(), block.end(), storage.begin() + 30);
    }
    // The current block as the notepad stores it (marker, length, data).
    Bytes notepadBlock() const {
        if (storage[0] == 0 && storage[1] == 0) return {};
        const size_t length = (storage[31] << 8 | storage[32]) + 3;
        return Bytes(storage.begin() + 30, storage.begin() + 30 + static_cast<long>(length));
    }
};

// The invitation a token makes for a group: 36 bytes, as hex text.
inline std::string invitationFor(const std::string& group) {
    QByteArray bytes(36, '\0');
    for (int i = 0; i < 36; ++i) bytes[i] = static_cast<char>(i + group.size());
    return bytes.toHex().toUpper().toStdString();
}

inline Bytes masked(const Bytes& bytes) {
    Bytes out(bytes);
    for (auto& byte : out) byte ^= kCipherMask;
    return out;
}

class ScriptedTokens {
  public:
    explicit ScriptedTokens(reader_connection_test::FakePlugin& fake) {
        fake.reply("Init", 0);
        fake.answer("Connect", [this](const channel::MethodCall&, channel::MethodResult result) {
            ++connects;
            if (connectFailures > 0 || !attached) {
                --connectFailures;
                result.success(EncodableValue(123));
                return;
            }
            result.success(EncodableValue(0));
        });
        fake.answer("GetError", [this](const channel::MethodCall&, channel::MethodResult result) {
            result.success(EncodableValue(errorText(lastCode)));
        });
        code(fake, "VerifyPIN", [](ScriptedToken& t, const Arguments& a) {
            return text(a, "pin") == t.pin ? 0 : kWrongSecret;
        });
        code(fake, "VerifyPUK", [](ScriptedToken& t, const Arguments& a) {
            return text(a, "pin") == t.puk ? 0 : kWrongSecret;
        });
        on(
            fake, "GetDublData",
            [this](ScriptedToken& t, const Arguments& a) -> EncodableValue {
                if (text(a, "src_puk") != t.puk) return failedText(kWrongSecret);
                return t.dublData;
            },
            std::string());
        code(fake, "SetDublData", [](ScriptedToken& t, const Arguments& a) {
            if (text(a, "dst_puk") != t.puk) return kWrongSecret;
            t.written = text(a, "data");
            return 0;
        });
        on(
            fake, "GetCardVer",
            [](ScriptedToken& t, const Arguments&) -> EncodableValue { return t.version; },
            EncodableValue(0));
        code(fake, "CleanCard", [this](ScriptedToken& t, const Arguments& a) {
            cleanVersions.push_back(std::get<int32_t>(a.at("ver")));
            t.cleaned = true;
            t.groups.clear();
            std::fill(t.storage.begin(), t.storage.end(), 0);
            return 0;
        });
        on(
            fake, "CreateRequestForGroup",
            [](ScriptedToken& t, const Arguments&) -> EncodableValue { return t.request; },
            std::string());
        code(fake, "CreateGroup", [](ScriptedToken& t, const Arguments& a) {
            return t.groups.insert(text(a, "group_name")).second ? 0 : kGroupExists;
        });
        on(
            fake, "CreateInviteForGroup",
            [this](ScriptedToken& t, const Arguments& a) -> EncodableValue {
                const std::string group = text(a, "group_name");
                if (!t.groups.count(group)) return failedText(kNoGroup);
                requests.push_back(text(a, "group_data"));
                return invitationFor(group);
            },
            std::string());
        code(fake, "AcceptInviteForGroup", [this](ScriptedToken& t, const Arguments& a) {
            invitations.push_back(text(a, "group_data"));
            return t.groups.insert(text(a, "group_name")).second ? 0 : kGroupExists;
        });
        code(fake, "DeleteGroup", [](ScriptedToken& t, const Arguments& a) {
            return t.groups.erase(text(a, "group_name")) ? 0 : kNoGroup;
        });
        code(fake, "EncryptFile", [this](ScriptedToken& t, const Arguments& a) {
            lastEncrypt = a;
            return fileCall(t, a, {});
        });
        code(fake, "DecryptFile", [this](ScriptedToken& t, const Arguments& a) {
            lastDecrypt = a;
            decryptTargetExisted = QFile::exists(QString::fromStdString(text(a, "dst_file")));
            return fileCall(t, a, decrypted);
        });
        on(
            fake, "ReadNote",
            [this](ScriptedToken& t, const Arguments& a) -> EncodableValue {
                const auto off = static_cast<size_t>(std::get<int32_t>(a.at("off")));
                const auto size = static_cast<size_t>(std::get<int32_t>(a.at("size")));
                if (off >= t.storage.size()) return failedBytes();
                const size_t end = std::min(off + size, t.storage.size());
                return Bytes(t.storage.begin() + static_cast<long>(off),
                             t.storage.begin() + static_cast<long>(end));
            },
            Bytes());
        on(
            fake, "GetNoteInf",
            [](ScriptedToken& t, const Arguments&) -> EncodableValue {
                return std::vector<int32_t>{static_cast<int32_t>(t.storage.size()), 1};
            },
            std::vector<int32_t>());
        code(fake, "WriteNote", [](ScriptedToken& t, const Arguments& a) {
            const auto off = static_cast<size_t>(std::get<int32_t>(a.at("off")));
            const auto& data = std::get<Bytes>(a.at("data"));
            if (off + data.size() > t.storage.size()) return 102;
            std::copy(data.begin(), data.end(), t.storage.begin() + static_cast<long>(off));
            return 0;
        });
    }

    static std::string errorText(int32_t code) { return "Ошибка " + std::to_string(code); }

    ScriptedToken* attached = nullptr;
    // Connect refuses this many times before it finds the attached token.
    int connectFailures = 0;
    int connects = 0;
    int32_t lastCode = 0;
    // DecryptFile writes these bytes instead of unmasking its input.
    std::optional<QByteArray> decrypted;
    Arguments lastEncrypt, lastDecrypt;
    bool decryptTargetExisted = false;
    std::vector<std::string> requests, invitations;
    std::vector<int32_t> cleanVersions;

  private:
    using Handler = std::function<EncodableValue(ScriptedToken&, const Arguments&)>;

    static std::string text(const Arguments& a, const char* key) {
        return std::get<std::string>(a.at(key));
    }

    EncodableValue failedText(int32_t code) {
        lastCode = code;
        return std::string();
    }
    EncodableValue failedBytes() {
        lastCode = 101;
        return Bytes();
    }

    int32_t fileCall(ScriptedToken& t, const Arguments& a, const std::optional<QByteArray>& fixed) {
        EXPECT_EQ(std::get<int32_t>(a.at("flag")), 769);
        if (!t.groups.count(text(a, "group_name"))) return kNoGroup;
        QByteArray out;
        if (fixed) {
            out = *fixed;
        } else {
            const Bytes bytes = masked(std::get<Bytes>(a.at("enc_buf")));
            out = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size()));
        }
        QFile file(QString::fromStdString(text(a, "dst_file")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 110;
        file.write(out);
        return 0;
    }

    // Every call reaches the attached token. One the token refuses gets
    // `empty`, or the refusal's code when `empty` is null.
    void on(reader_connection_test::FakePlugin& fake, const std::string& method, Handler handler,
            EncodableValue empty) {
        fake.answer(method, [this, method, handler, empty](const channel::MethodCall& call,
                                                           channel::MethodResult result) {
            Arguments arguments;
            if (const auto* map = std::get_if<channel::EncodableMap>(&call.arguments)) {
                for (const auto& [key, value] : *map) {
                    arguments.emplace(std::get<std::string>(key), value);
                }
            }
            if (!attached) {
                ADD_FAILURE() << method << " with no token attached";
                result.success(EncodableValue(101));
                return;
            }
            attached->log.push_back(method);
            const auto refused = attached->refuse.find(method);
            if (refused == attached->refuse.end()) {
                result.success(handler(*attached, arguments));
                return;
            }
            lastCode = refused->second;
            result.success(empty.isNull() ? EncodableValue(refused->second) : empty);
        });
    }

    void code(reader_connection_test::FakePlugin& fake, const std::string& method,
              std::function<int32_t(ScriptedToken&, const Arguments&)> handler) {
        on(
            fake, method,
            [this, handler](ScriptedToken& t, const Arguments& a) -> EncodableValue {
                const int32_t code = handler(t, a);
                if (code != 0) lastCode = code;
                return code;
            },
            EncodableValue());
    }
};

// A session on the scripted plug-in with a main token and a second one (the
// duplicate or the backup token: PIN 4321, PUK 87654321). The user attaches
// the main token when a prompt asks for it and the second one otherwise.
class DublTokensTest : public testing::Test {
  protected:
    DublTokensTest() {
        host.registerPlugin(&reader_connection_test::registerFakePlugin);
        fake = reader_connection_test::lastFakePlugin();
        tokens = std::make_unique<ScriptedTokens>(*fake);
        session.readerConnection().connect_failure_pause = std::chrono::milliseconds(0);
        screen.onMessage = [this](const MessageRequest& message) {
            const QString text = message.text.value_or(QString());
            if (text.contains("основное")) tokens->attached = &mainToken;
            if (text.contains("резервное") || text.contains("дублем")) tokens->attached = &second;
        };
        second.pin = "4321";
        second.puk = "87654321";
        deleteAppDir();
    }
    ~DublTokensTest() override { deleteAppDir(); }

    // The next `oks` message boxes are answered "OK".
    void answers(int oks) { screen.messageAnswers.assign(static_cast<size_t>(oks), kAnswerOk); }

    reader_connection::PluginHost host;
    reader_connection_test::FakePlugin* fake = nullptr;
    std::unique_ptr<ScriptedTokens> tokens;
    AppSession session{host};
    ScriptedScreenContext screen;
    ScriptedToken mainToken;
    ScriptedToken second;
};

}  // namespace dubl_test
