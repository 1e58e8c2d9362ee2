// The method-channel dispatcher, driven through the host side of the channel
// with an in-process virtual token as the current token.
#include <reader_connection/plugin_host.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "token_fixture.h"

namespace {

using channel::EncodableList;
using channel::EncodableMap;
using channel::EncodableValue;

// Builds the argument map in the order given. Pairs are appended without a search for equal keys,
// so a repeated key would stay in twice.
EncodableValue Map(std::initializer_list<std::pair<const char*, EncodableValue>> items) {
    EncodableMap m;
    for (const auto& [k, v] : items) m.emplace_back(std::string(k), v);
    return m;
}

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty vector, so
// callers see a wrong size rather than an exception.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class PluginTest : public TokenTest {
  protected:
    // The base class first connects the virtual token; the plugin is registered afterwards and
    // works on that current token.
    void SetUp() override {
        TokenTest::SetUp();
        host.registerPlugin(CardbridgeRegisterWithRegistrar);
    }
    EncodableValue Call(const char* method, const EncodableValue& args = {}) {
        return host.call(method, args);
    }
    // std::get throws if the reply has another type, so Code and Text also check the type a method
    // answers with.
    int32_t Code(const char* method, const EncodableValue& args = {}) {
        return std::get<int32_t>(Call(method, args));
    }
    std::string Text(const char* method, const EncodableValue& args = {}) {
        return std::get<std::string>(Call(method, args));
    }
    // ASSERT_EQ returns from this helper alone. After a failed login the calling test is marked as
    // failed but runs on.
    void Login() { ASSERT_EQ(Code("VerifyPIN", Map({{"pin", std::string("1234")}})), 0); }

    reader_connection::PluginHost host;
    // The process id keeps test processes that run at the same time out of each other's folder.
    // The path is just computed here; the test that writes files creates and removes the folder.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("plugin_test_" + std::to_string(getpid()));
};

// Names must match exactly: another case or a trailing space gives the "not implemented" reply,
// which is distinct from an error code.
TEST_F(PluginTest, FixedRepliesAndUnknownNames) {
    EXPECT_EQ(Code("Init"), 0);
    EXPECT_EQ(std::get<bool>(Call("CheckNFC")), false);
    EXPECT_EQ(Code("PollNFC"), -1);
    EXPECT_EQ(Code("FinishNFC"), -1);
    for (const char* name : {"NoSuchMethod", "init", "verifypin", "Init "})
        EXPECT_TRUE(
            std::holds_alternative<channel::MethodNotImplemented>(host.invokeMethod(name, {})))
            << name;
}

// An empty string over the channel acts like a null PIN: the counter is asked, 140 + 3 = 143, and
// no try is spent. For the PUK an empty value is an error, 3.
TEST_F(PluginTest, VerifyPinEmptyAsksTheCounter) {
    card_->setRetriesLeft(0x05, 3);
    EXPECT_EQ(Code("VerifyPIN", Map({{"pin", std::string()}})), 143);
    EXPECT_EQ(card_->retriesLeft(0x05), 3);
    EXPECT_EQ(Code("VerifyPUK", Map({{"pin", std::string()}})), 3);
    Login();
    EXPECT_EQ(Code("VerifyPIN", Map({{"pin", std::string()}})), 0);
}

// A refusal keeps the type of the method's normal reply: 102 where a code is expected, otherwise
// an empty string, byte list or integer list. Clients can then decode the reply as usual.
TEST_F(PluginTest, MissingOrMistypedArgumentsAreRefused) {
    // Drops whatever was recorded before, so that the last check covers the refused calls alone.
    Sent();
    EXPECT_EQ(Code("VerifyPIN"), 102);
    // The key is there, but its value is an integer where a string is expected. That is treated
    // like a missing key.
    EXPECT_EQ(Code("VerifyPIN", Map({{"pin", 1234}})), 102);
    EXPECT_EQ(Code("ChangePIN", Map({{"pin", std::string("1234")}})), 102);
    EXPECT_EQ(
        Code("WriteNote", Map({{"off", 0}, {"data", std::string("x")}, {"is_second", false}})),
        102);
    // Here the mode is a string instead of an integer, while the keys for phrase and group are
    // missing as well.
    EXPECT_EQ(Text("EncryptMes", Map({{"mes", std::string("hi")}, {"mode", std::string("1")}})),
              "");
    // The size is missing, and no default is put in its place.
    EXPECT_TRUE(std::get<std::vector<uint8_t>>(Call("ReadNote", Map({{"off", 0}}))).empty());
    EXPECT_TRUE(std::get<std::vector<int32_t>>(Call("GetNoteInf", Map({{"ver", 6}}))).empty());
    EXPECT_TRUE(Sent().empty());  // nothing reached the token
}

// Text replies have no room for an error code, so a failure is an empty string and GetError holds
// the reason.
TEST_F(PluginTest, MessagesRoundTripAndFailuresExplainThemselves) {
    Login();
    auto args = [](const std::string& mes, const std::string& pp) {
        return Map({{"mes", mes}, {"mode", 1}, {"pas_phr", pp}, {"group_name", std::string()}});
    };
    std::string enc = Text("EncryptMes", args("Привет", "phrase"));
    // The encrypted message is hex text, two characters per byte, with 36 bytes added to the
    // message. The six Cyrillic letters take 12 bytes in UTF-8, so 2 * (36 + 12) = 96 characters.
    EXPECT_EQ(enc.size(), 2 * (36 + std::string("Привет").size()));
    EXPECT_EQ(Text("DecryptMes", args(enc, "phrase")), "Привет");
    EXPECT_EQ(Text("DecryptMes", args(enc, "wrong")), "");
    EXPECT_EQ(Text("GetError"),
              "Ошибка: Невозможно расшифровать данные. Возможно неверная парольная фраза/неверная "
              "группа/не тот носитель Талун.");
    EXPECT_EQ(Text("EncryptMes", args("", "phrase")), "");
    EXPECT_EQ(Text("GetError"), "Ошибка: Введённые данные имеют неверный формат.");
}

// One file is written in two calls and decrypted in one. In these calls flag 0x101 creates the
// file, 0x201 appends the last chunk, and 0x300 or 0x301 handles a whole file at once.
TEST_F(PluginTest, FileChunksCreateThenAppend) {
    Login();
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.bin").string();
    std::vector<uint8_t> header{'H', 'D', 'R'};
    std::vector<uint8_t> data(1000, 0x5A);
    auto args = [&](int flag, std::vector<uint8_t> chunk) {
        return Map({{"enc_buf", std::move(chunk)},
                    {"dst_file", path},
                    {"mode", 1},
                    {"pas_phr", std::string("p")},
                    {"group_name", std::string()},
                    {"flag", flag},
                    {"file_header", header}});
    };
    ASSERT_EQ(Code("EncryptFile", args(0x101, data)), 0);
    auto first = ReadFile(path);
    // The first call writes the 3 header bytes in the clear, 48 bytes of its own and the 1000
    // bytes of data: 1051 in all.
    ASSERT_EQ(first.size(), 3u + 48 + 1000);
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 3), header);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask keeps the permission bits. 0600 means that nobody but the owner may read or write
    // the output.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Later chunks come without a header: null, as the client sends it.
    EXPECT_EQ(Code("EncryptFile", Map({{"enc_buf", data},
                                       {"dst_file", path},
                                       {"mode", 1},
                                       {"pas_phr", std::string("p")},
                                       {"group_name", std::string()},
                                       {"flag", 0x201},
                                       {"file_header", EncodableValue()}})),
              0);
    // The second chunk adds its 1000 bytes and 4 closing bytes to the 1051 already there, 2055 in
    // all. The file was extended, not created anew.
    EXPECT_EQ(ReadFile(path).size(), 3u + 48 + 1000 + 1000 + 4);

    // Back again, header stripped as the application does.
    auto enc = ReadFile(path);
    const std::string plainPath = (dir / "plain.bin").string();
    auto dec = [&](int flag, std::vector<uint8_t> chunk) {
        return Map({{"enc_buf", std::move(chunk)},
                    {"dst_file", plainPath},
                    {"mode", 1},
                    {"pas_phr", std::string("p")},
                    {"group_name", std::string()},
                    {"flag", flag}});
    };
    // DecryptFile gets the 2052 bytes after the header. Left in, the header would shift everything
    // the decryption reads by 3 bytes.
    ASSERT_EQ(Code("DecryptFile", dec(0x300, std::vector<uint8_t>(enc.begin() + 3, enc.end()))), 0);
    auto plain = ReadFile(plainPath);
    EXPECT_EQ(plain.size(), 2000u);
    EXPECT_EQ(plain, std::vector<uint8_t>(2000, 0x5A));

    // The byte C3 must be followed by a continuation byte in UTF-8, and 28 is none. The path also
    // lies in a folder this test has not made, and the reply is the ordinary file creation error.
    EXPECT_EQ(Code("EncryptFile", Map({{"enc_buf", data},
                                       {"dst_file", std::string("\xC3\x28/bad")},
                                       {"mode", 1},
                                       {"pas_phr", std::string("p")},
                                       {"group_name", std::string()},
                                       {"flag", 0x301},
                                       {"file_header", header}})),
              CARDBRIDGE_ERR_FILE_CREATE);
    // The output file still exists from the steps above, and a call that carries the whole file
    // accepts that.
    EXPECT_EQ(Code("EncryptFile", args(0x301, data)), 0);
    std::filesystem::remove_all(dir);
    // The folder is gone.
    EXPECT_EQ(Code("EncryptFile", args(0x301, data)), CARDBRIDGE_ERR_FILE_CREATE);
}

// Two tokens take turns behind one static transmit function. Making a Loopback decides which card
// answers, and ConnectToTalun must follow each switch to start anew on that card.
TEST_F(PluginTest, GroupListEntriesCarryTheRole) {
    Login();
    EXPECT_TRUE(std::get<EncodableList>(Call("GetGroupList", Map({}))).empty());
    ASSERT_EQ(Code("CreateGroup",
                   Map({{"group_name", std::string("Alpha")}, {"pas_phr", std::string("pp")}})),
              0);
    // A joined group: request on this token, invitation from another.
    talun_sim::Card admin{talun_sim::Profile{}};
    {
        // The second token's group is made through the library functions directly, since the
        // channel is needed just for the calls under test.
        talun_sim::Loopback other(admin);
        ASSERT_EQ(ConnectToTalun(talun_sim::Loopback::transmit, 0), 0);
        ASSERT_EQ(VerifyPIN("1234", 0), 0);
        ASSERT_EQ(CreateGroup("Beta", "bpp"), 0);
    }
    loopback_ = std::make_unique<talun_sim::Loopback>(*card_);
    ASSERT_EQ(ConnectToTalun(talun_sim::Loopback::transmit, 0), 0);
    // The request comes from the joining token and is protected with the phrase "bpp", which must
    // be given again when the invitation is accepted.
    std::string request = Text("CreateRequestForGroup", Map({{"pas_phr", std::string("bpp")}}));
    ASSERT_FALSE(request.empty());
    std::string invite;
    {
        // No second VerifyPIN follows: the login made on this card in the first block still holds
        // after the switch.
        talun_sim::Loopback other(admin);
        ASSERT_EQ(ConnectToTalun(talun_sim::Loopback::transmit, 0), 0);
        invite = Text("CreateInviteForGroup",
                      Map({{"group_name", std::string("Beta")}, {"group_data", request}}));
    }
    ASSERT_FALSE(invite.empty());
    loopback_ = std::make_unique<talun_sim::Loopback>(*card_);
    ASSERT_EQ(ConnectToTalun(talun_sim::Loopback::transmit, 0), 0);
    // The joining side picks its own name for the group. The administrator calls it "Beta", but
    // this token lists it as "Gamma".
    ASSERT_EQ(Code("AcceptInviteForGroup", Map({{"group_name", std::string("Gamma")},
                                                {"group_data", invite},
                                                {"pas_phr", std::string("bpp")}})),
              0);
    auto list = std::get<EncodableList>(Call("GetGroupList", Map({})));
    ASSERT_EQ(list.size(), 2u);
    // The first byte is the role: 01 for the group created here, 02 for the one joined. The
    // literal is split because "\x01Alpha" would take the A as another hex digit.
    EXPECT_EQ(std::get<std::string>(list[0]),
              "\x01"
              "Alpha");
    EXPECT_EQ(std::get<std::string>(list[1]),
              "\x02"
              "Gamma");
}

// Checks the values of a fresh token profile, then the limits of the notepad.
TEST_F(PluginTest, NotepadAndIdentity) {
    Login();
    EXPECT_EQ(Text("GetSN"), "0123456789ABCD");
    EXPECT_EQ(Code("GetCardVer"), 6);
    // The PUK has not been changed on this token, so the default flag is still set.
    EXPECT_EQ(std::get<bool>(Call("GetDefPUKFlag")), true);
    auto info =
        std::get<std::vector<int32_t>>(Call("GetNoteInf", Map({{"ver", 6}, {"is_second", false}})));
    // The first number is the size of the notepad in bytes; the offsets used below are chosen
    // around it.
    EXPECT_EQ(info, (std::vector<int32_t>{12448, 1}));
    std::vector<uint8_t> data{1, 2, 3, 4, 5};
    // Five bytes from 12446 would end at 12451, past the 12448 available. The write is refused
    // with 120 instead of being shortened.
    EXPECT_EQ(Code("WriteNote", Map({{"off", 12446}, {"data", data}, {"is_second", false}})), 120);
    EXPECT_EQ(Code("WriteNote", Map({{"off", 100}, {"data", data}, {"is_second", false}})), 0);
    // ReadNote also works without "is_second", whereas GetNoteInf refused a call that left it out.
    EXPECT_EQ(std::get<std::vector<uint8_t>>(Call("ReadNote", Map({{"off", 100}, {"size", 5}}))),
              data);
    // Past the end: only what is there.
    EXPECT_EQ(std::get<std::vector<uint8_t>>(Call("ReadNote", Map({{"off", 12446}, {"size", 10}})))
                  .size(),
              2u);
    EXPECT_EQ(std::get<std::vector<uint8_t>>(Call("GetKeys")).size(), 160u);
}

}  // namespace
