// Message and file-data encryption against the virtual token, byte for
// byte; files go through in chunks cut the way the application cuts them.
#include <cipher/cipher.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apdu_text.h"
#include "file_calls.h"
#include "forging_token.h"
#include "token_fixture.h"

namespace {

using namespace apdu_text;
using namespace file_calls;
using Lines = std::vector<std::string>;

constexpr const char* kMseRestore = "00 22 F3 00 00";
// Indexed by mode, with an unused entry at 0 so that mode 1 finds its own line without
// subtracting.
const std::string kSetKey[] = {"", "00 22 C1 B8 06 83 01 0B 8C 01 03",
                               "00 22 C1 B8 06 83 01 0D 8C 01 03",
                               "00 22 C1 B8 06 83 01 0F 8C 01 03"};

// Adds the blank even when data is empty, so the commands with an empty pass phrase are written
// out in full in the tests.
std::string Line(const std::string& head, std::string_view data) {
    return head + " " + Hex(data);
}

// A fixed seed gives the same bytes on each run, so a failure can be repeated.
Bytes RandomBytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}
std::string RandomText(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string text(size, ' ');
    // Only lower-case letters are drawn, so the text holds no NUL that would shorten it when it is
    // passed as a C string.
    for (auto& c : text) c = static_cast<char>('a' + rng() % 26);
    return text;
}

uint32_t Le32(const uint8_t* p) {
    // The top byte is widened to unsigned before the shift; as an int, a value of 80 or more would
    // be shifted into the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
}
uint32_t Crc(const uint8_t* data, size_t size) {
    return cipher::Crc32Finish(cipher::Crc32Update(cipher::Crc32Start(), data, size));
}

struct Text {
    int32_t rc;
    std::string text;
};

using MesFn = int32_t (*)(const char*, char*, uint32_t*, int32_t, const char*, const char*);

// As the channel calls it: the size first, then the data; the text up to
// its NUL.
Text CallMes(MesFn fn, const std::string& in, int32_t mode, const char* passPhrase,
             const char* group) {
    // The first call passes no buffer and a size of 0 and gets back the room needed; the second
    // one does the work.
    uint32_t size = 0;
    int32_t rc = fn(in.c_str(), nullptr, &size, mode, passPhrase, group);
    if (rc != 0) return {rc, ""};
    // Filled with a value that is not zero, so the check for the NUL below cannot succeed on a
    // byte the call never wrote.
    std::string out(size, '\xEE');
    rc = fn(in.c_str(), out.data(), &size, mode, passPhrase, group);
    if (rc != 0) return {rc, ""};
    // The second size may be smaller than the first, because the query answers with an upper
    // bound. For "hi" it says 79 while 77 bytes are used.
    EXPECT_LE(size, out.size());
    EXPECT_EQ(out[size - 1], '\0');
    // The size counts the NUL, which is dropped here so that the caller compares text with text.
    out.resize(size - 1);
    return {0, out};
}
Text Encrypt(const std::string& message, int32_t mode = 1, const char* passPhrase = "phrase",
             const char* group = "") {
    return CallMes(EncryptMes, message, mode, passPhrase, group);
}
Text Decrypt(const std::string& text, int32_t mode = 1, const char* passPhrase = "phrase",
             const char* group = "") {
    return CallMes(DecryptMes, text, mode, passPhrase, group);
}

// Starts each test with a connected token and a verified PIN. Sent returns the commands logged
// since the last call and empties the log, so a bare call to it throws away the preparation and
// leaves the test with its own commands.
class CryptoTest : public TokenTest {
  protected:
    void SetUp() override {
        TokenTest::SetUp();
        ASSERT_EQ(VerifyPIN("1234", 0), 0);
        Sent();
    }
    // Makes another token the current one, with its PIN verified.
    void UseToken(talun_sim::Card& card) {
        // The new card knows nothing of the session on the old one, so both the connection and the
        // PIN have to follow before it can be used.
        loopback_ = std::make_unique<talun_sim::Loopback>(card);
        ASSERT_EQ(ConnectToTalun(talun_sim::Loopback::transmit, 0), 0);
        ASSERT_EQ(VerifyPIN("1234", 0), 0);
        Sent();
    }
    void AddGroup(const char* name) {
        // The group is created on the current token, so a test that changes tokens finds it only
        // on the one where it was added.
        ASSERT_EQ(CreateGroup(name, "group pass"), 0);
        Sent();
    }
    // A command straight to the current card, bypassing the library; the
    // answer's data, which must end 90 00.
    Bytes Ask(const std::string& command) {
        // Sends straight to card_, so the log of the loopback stays free of these commands. The
        // key selection and any group must be asked for first, as the card answers from its own
        // state.
        Bytes apdu;
        EXPECT_TRUE(talun_sim::parseHex(command, apdu));
        Bytes answer = card_->transmit(apdu);
        // The size is tested first, since the status is read from the last two bytes and a shorter
        // answer has none.
        if (answer.size() < 2 || answer[answer.size() - 2] != 0x90 || answer.back() != 0x00) {
            // Reported without a return from the test, because a fatal assertion cannot be used in
            // a function that returns a value.
            ADD_FAILURE() << command << " answered " << Hex(answer);
            return {};
        }
        answer.resize(answer.size() - 2);
        return answer;
    }

    // PSO lines of the log, as their CLA: one letter per piece, "M" for
    // CLA 10 (more follow), "E" for 00 (end of the chain).
    static std::string Chain(const Lines& sent, const std::string& psoHead) {
        std::string chain;
        for (const std::string& line : sent) {
            // Position 3 is just behind the class byte and its blank, so pieces with class 10 and
            // 00 are both found by the same three bytes.
            if (line.compare(3, psoHead.size(), psoHead) != 0) continue;
            // An unexpected class becomes a question mark, so it spoils the comparison instead of
            // dropping out of the chain.
            chain += line.starts_with("10 ") ? 'M' : line.starts_with("00 ") ? 'E' : '?';
        }
        return chain;
    }
};
using cardbridge_crypto = CryptoTest;

// ---- Messages ------------------------------------------------------------------------

TEST_F(cardbridge_crypto, TwoByteMessageByteForByte) {
    uint32_t size = 0;
    EXPECT_EQ(EncryptMes("hi", nullptr, &size, 1, "secret", ""), 0);
    // The key block of 36 bytes and the 2 bytes of ciphertext give 76 digits, and the NUL makes
    // 77. The query answers 79, two more than will be used.
    EXPECT_EQ(size, 79u);  // 2 n + 75
    EXPECT_TRUE(Sent().empty());

    const Text encrypted = Encrypt("hi", 1, "secret");
    ASSERT_EQ(encrypted.rc, 0);
    ASSERT_EQ(encrypted.text.size(), 76u);
    EXPECT_EQ(encrypted.text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The last length bytes are those of the inputs: 06 for "secret" and 02 for "hi". The token
    // makes the key block, so no random number is asked for.
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kMseRestore, kSetKey[1],
                             Line("80 36 01 01 06", "secret"), Line("00 2A 86 80 02", "hi")}));

    // The first 72 digits are the 36 bytes of the key block, and the rest is ciphertext. Both are
    // cut out here because they must come back unchanged in the commands of the decryption.
    const std::string keyBlock = Spaced(encrypted.text.substr(0, 72));
    const std::string cipherText = Spaced(encrypted.text.substr(72));
    EXPECT_NE(cipherText, Hex("hi"));
    const Text decrypted = Decrypt(encrypted.text, 1, "secret");
    EXPECT_EQ(decrypted.rc, 0);
    EXPECT_EQ(decrypted.text, "hi");
    // The length 2A is 42: 6 bytes of pass phrase and 36 of key block. The decipher command has 03
    // because a 02 goes before the two bytes of ciphertext.
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kMseRestore, kSetKey[1],
                             Line("80 36 02 01 2A", "secret") + " " + keyBlock,
                             "00 2A 80 86 03 02 " + cipherText}));

    // One byte short of the text with its NUL, or of the plaintext with its.
    char buffer[77];
    // The real need of 77 is what counts, not the 79 of the query, and it is known before the
    // token is asked.
    size = 76;
    EXPECT_EQ(EncryptMes("hi", buffer, &size, 1, "secret", ""), 106);
    EXPECT_TRUE(Sent().empty());
    size = 2;
    EXPECT_EQ(DecryptMes(encrypted.text.c_str(), buffer, &size, 1, "secret", ""), 106);
    // SELECT and the two MSE commands have gone out, but the key block was not sent, so the short
    // buffer is noticed before the key is recovered.
    EXPECT_EQ(Sent().size(), 3u);  // nothing of the key used
}

TEST_F(cardbridge_crypto, MessagesGoInPiecesOf232) {
    struct Case {
        size_t size;
        std::string chain;  // one letter per piece
        size_t lastPiece;
    };
    // The sizes lie around the limit: 232 still fits one piece, 233 leaves a piece of 1, and 465
    // is twice 232 and 1. The final piece always has class 00, even when it is full.
    for (const Case& c : {Case{1, "E", 1}, Case{232, "E", 232}, Case{233, "ME", 1},
                          Case{300, "ME", 68}, Case{465, "MME", 1}}) {
        const std::string message = RandomText(c.size, static_cast<unsigned>(c.size));
        const Text encrypted = Encrypt(message);
        ASSERT_EQ(encrypted.rc, 0) << c.size;
        // Two digits for each byte of the key block and of the message; the ciphertext is exactly
        // as long as the plaintext.
        EXPECT_EQ(encrypted.text.size(), 2 * (36 + c.size));
        const Lines sent = Sent();
        EXPECT_EQ(Chain(sent, "2A 86 80"), c.chain) << c.size;
        // The last piece carries the message's tail.
        EXPECT_EQ(sent.back().substr(15), Hex(message.substr(c.size - c.lastPiece)));
        const Text decrypted = Decrypt(encrypted.text);
        EXPECT_EQ(decrypted.rc, 0);
        EXPECT_EQ(decrypted.text, message);
        EXPECT_EQ(Chain(Sent(), "2A 80 86"), c.chain) << c.size;
    }
    // The 300-byte message's pieces, byte for byte.
    const std::string message = RandomText(300, 7);
    ASSERT_EQ(Encrypt(message).rc, 0);
    const Lines sent = Sent();
    // 300 bytes split into 232, length E8, and 68, length 44. The first has class 10 because
    // another piece follows.
    EXPECT_EQ(sent[sent.size() - 2], Line("10 2A 86 80 E8", message.substr(0, 232)));
    EXPECT_EQ(sent.back(), Line("00 2A 86 80 44", message.substr(232)));
}

TEST_F(cardbridge_crypto, EncryptedTextLengths) {
    const Text one = Encrypt("x");
    ASSERT_EQ(one.rc, 0);
    // Twice 36 + 1: the shortest encrypted text there can be, since an empty message is refused.
    ASSERT_EQ(one.text.size(), 74u);
    Sent();
    struct Case {
        std::string text;
        int32_t rc;
        bool sends;  // the token is asked before the text is refused
    };
    // 72 digits are a key block without any ciphertext, and 73 and 75 are odd, so these fail on
    // length before anything is sent. The text ending in G has a valid length of 74, so its bad
    // digit is found only after the key setup has begun.
    for (const Case& c :
         {Case{one.text.substr(0, 72), 102, false}, Case{one.text.substr(0, 73), 102, false},
          Case{one.text + "0", 102, false}, Case{one.text.substr(0, 73) + "G", 102, true},
          Case{"", 102, false}}) {
        EXPECT_EQ(Decrypt(c.text).rc, c.rc) << c.text;
        EXPECT_EQ(!Sent().empty(), c.sends) << c.text;
    }
    uint32_t size = 0;
    EXPECT_EQ(DecryptMes(one.text.c_str(), nullptr, &size, 1, "phrase", ""), 0);
    // One character and its NUL.
    EXPECT_EQ(size, 2u);  // 74 / 2 - 35
    const Text decrypted = Decrypt(one.text);
    EXPECT_EQ(decrypted.rc, 0);
    EXPECT_EQ(decrypted.text, "x");
    // Blanks and lower case are read as well.
    std::string spaced = one.text.substr(0, 72) + " " + one.text.substr(72) + " ";
    // The two added blanks bring the text to 76 characters, so its length stays even.
    std::transform(spaced.begin(), spaced.end(), spaced.begin(), ::tolower);
    EXPECT_EQ(Decrypt(spaced).text, "x");
}

TEST_F(cardbridge_crypto, PassPhraseLengths) {
    // An empty pass phrase is sent with Lc 00; a missing one is empty too.
    ASSERT_EQ(Encrypt("abc", 1, "").rc, 0);
    // Index 3 is the command after SELECT and the two MSE commands, the one that carries the pass
    // phrase in modes 1 and 2.
    EXPECT_EQ(Sent()[3], "80 36 01 01 00");
    const Text encrypted = Encrypt("abc", 1, nullptr);
    ASSERT_EQ(encrypted.rc, 0);
    EXPECT_EQ(Sent()[3], "80 36 01 01 00");
    EXPECT_EQ(Decrypt(encrypted.text, 1, "").text, "abc");
    // 24 is 36, the key block alone, so an empty pass phrase adds nothing to the command.
    EXPECT_TRUE(Sent()[3].starts_with("80 36 02 01 24 "));

    // The limit comes from decryption, where the key block shares the command: 219 + 36 = 255.
    // Encryption sends the pass phrase alone, with length DB, and could carry more.
    const std::string longest(219, 'p');
    const Text atLimit = Encrypt("abc", 1, longest.c_str());
    ASSERT_EQ(atLimit.rc, 0);
    EXPECT_EQ(Sent()[3], Line("80 36 01 01 DB", longest));
    EXPECT_EQ(Decrypt(atLimit.text, 1, longest.c_str()).text, "abc");
    EXPECT_TRUE(Sent()[3].starts_with("80 36 02 01 FF "));

    // Refused where the key is set up, before it is used.
    const std::string tooLong(220, 'p');
    // 220 bytes would fit the encryption command but not the later recovery, which would need 256,
    // so the message is refused before it could become unreadable.
    EXPECT_EQ(Encrypt("abc", 1, tooLong.c_str()).rc, 102);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kMseRestore, kSetKey[1]}));
    EXPECT_EQ(Decrypt(atLimit.text, 1, tooLong.c_str()).rc, 102);
    EXPECT_EQ(Sent().size(), 3u);
}

// ---- Arguments -------------------------------------------------------------------------

TEST_F(cardbridge_crypto, BadArgumentsSendNothing) {
    // One byte more than the 64-byte name field can hold.
    const std::string longGroup(65, 'g');
    const Bytes data(16, 1);
    uint32_t size = 100;
    char text[100];
    unsigned char bytes[100];
    // The calls are stored as functions and run one at a time in the loop, so the log can be
    // tested after each. They share size and the buffers by reference, which is harmless because
    // refused arguments are not processed.
    const std::vector<std::pair<std::string, std::function<int32_t()>>> cases = {
        {"mode 0", [&] { return EncryptMes("m", text, &size, 0, "", ""); }},
        {"mode 4",
         [&] { return DecryptMes(std::string(80, '0').c_str(), text, &size, 4, "", ""); }},
        {"no group", [&] { return EncryptMes("m", text, &size, 3, "", nullptr); }},
        {"empty group", [&] { return EncryptMes("m", nullptr, &size, 3, "", ""); }},
        {"long group", [&] { return EncryptMes("m", text, &size, 3, "", longGroup.c_str()); }},
        {"no message", [&] { return EncryptMes(nullptr, text, &size, 1, "", ""); }},
        {"empty message", [&] { return EncryptMes("", nullptr, &size, 1, "", ""); }},
        {"no length", [&] { return EncryptMes("m", text, nullptr, 1, "", ""); }},
        {"no text", [&] { return DecryptMes(nullptr, text, &size, 1, "", ""); }},
        {"file mode",
         [&] { return EncryptFileData(data.data(), 16, bytes, &size, 5, "", "", kFirst | kLast); }},
        {"file group",
         [&] { return DecryptFileData(data.data(), 16, bytes, &size, 3, "", "", kFirst); }},
        {"file input",
         [&] { return EncryptFileData(nullptr, 16, bytes, &size, 1, "", "", kFirst); }},
        {"file length",
         [&] { return DecryptFileData(data.data(), 16, bytes, nullptr, 1, "", "", kFirst); }},
    };
    for (const auto& [name, call] : cases) {
        EXPECT_EQ(call(), 102) << name;
        EXPECT_TRUE(Sent().empty()) << name;
    }
    // The stored error is the one from the last call in the table, and it has the same text as for
    // the messages because both kinds report 102.
    EXPECT_EQ(ErrorText(), "Ошибка: Введённые данные имеют неверный формат.");
}

TEST_F(cardbridge_crypto, GroupModeSelectsTheGroup) {
    AddGroup("team");
    const Text encrypted = Encrypt("to the team", 3, "phrase", "team");
    ASSERT_EQ(encrypted.rc, 0);
    // The group is selected after the key reference and before the pass phrase, so the derived key
    // belongs to that group. 06 and 0B are the lengths of "phrase" and "to the team".
    EXPECT_EQ(Sent(),
              (Lines{kSelectApplication, kMseRestore, kSetKey[3], "80 3A 04 00 40 " + Field("team"),
                     Line("80 36 01 03 06", "phrase"), Line("00 2A 86 80 0B", "to the team")}));
    EXPECT_EQ(Decrypt(encrypted.text, 3, "phrase", "team").text, "to the team");
    Sent();

    EXPECT_EQ(Encrypt("m", 3, "phrase", "nobody").rc, 117);
    EXPECT_EQ(ErrorText(), "Ошибка: Группа с данным именем не найдена на устройстве.");
    Sent();
    // A group name may fill its whole field.
    const std::string name64(64, 'n');
    // The group does not exist, so the call still fails; what matters is that 64 characters are
    // not refused as a bad argument and reach the token.
    EXPECT_NE(Encrypt("m", 3, "phrase", name64.c_str()).rc, 102);
    EXPECT_EQ(Sent()[3], "80 3A 04 00 40 " + Hex(name64));
}

// Wrong pass phrase, wrong group and another token all end in the token's
// 63 C0, for messages and for files in either mode.
TEST_F(cardbridge_crypto, WrongKeyGives113) {
    AddGroup("alpha");
    AddGroup("beta");
    talun_sim::Profile paired;
    // The two cards made from this profile share the pairing value, while the card called other is
    // made from a default profile.
    paired.pairing = "pair";
    talun_sim::Card pairedA(paired), pairedB(paired), other({});

    struct Case {
        const char* name;
        Key enc, dec;
        talun_sim::Card* encCard;  // null: the fixture's token
        talun_sim::Card* decCard;
        int32_t rc;
    };
    // Mode 1 ties the data to one token. Mode 2 ties it to the pairing, so the last row decrypts
    // on the second paired card, and the row before it fails on the unpaired one.
    const Case cases[] = {
        {"pass phrase", {1, "right"}, {1, "wrong"}, nullptr, nullptr, 113},
        {"group", {3, "p", "alpha"}, {3, "p", "beta"}, nullptr, nullptr, 113},
        {"token", {1, "p"}, {1, "p"}, nullptr, &other, 113},
        {"unpaired token", {2, "p"}, {2, "p"}, &pairedA, &other, 113},
        {"paired token", {2, "p"}, {2, "p"}, &pairedA, &pairedB, 0},
    };
    const std::string message = "for the right eyes only";
    const Bytes file = RandomBytes(1500, 3);
    for (const Case& c : cases) {
        // Encryption and decryption each choose their token, and a null entry means the one from
        // the fixture, which also holds the groups alpha and beta.
        UseToken(c.encCard != nullptr ? *c.encCard : *card_);
        const Text text = Encrypt(message, c.enc.mode, c.enc.passPhrase, c.enc.group);
        const FileResult tokenFile = EncryptLikeApp(file, c.enc, false);
        const FileResult hostFile = EncryptLikeApp(file, c.enc, true);
        // The results are joined by OR, so the sum is zero only when the message and both files
        // were encrypted.
        ASSERT_EQ(text.rc | tokenFile.rc | hostFile.rc, 0) << c.name;

        UseToken(c.decCard != nullptr ? *c.decCard : *card_);
        const Text plain = Decrypt(text.text, c.dec.mode, c.dec.passPhrase, c.dec.group);
        EXPECT_EQ(plain.rc, c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(plain.text, message) << c.name;
        }
        // One file was encrypted by the token and one on the host. A wrong key must give the same
        // code for both, though the key is used in different places.
        for (const FileResult* encrypted : {&tokenFile, &hostFile}) {
            const FileResult decrypted = DecryptLikeApp(encrypted->data, c.dec);
            EXPECT_EQ(decrypted.rc, c.rc) << c.name;
            if (c.rc == 0) {
                EXPECT_EQ(decrypted.data, file) << c.name;
            }
        }
        if (c.rc == 113) {
            EXPECT_EQ(ErrorText(),
                      "Ошибка: Невозможно расшифровать данные. Возможно неверная парольная "
                      "фраза/неверная группа/не тот носитель Талун.");
        }
    }
}

// ---- Files ------------------------------------------------------------------------------

// One 1,000-byte chunk in host mode: key header, wrapped key in group mode,
// ciphertext, checksum; the host cipher is GOST in feedback mode under the
// token's session key.
TEST_F(cardbridge_crypto, HostModeOneChunkByteForByte) {
    AddGroup("team");
    const Bytes plain = RandomBytes(1000, 1);
    // The sizes add up from the parts: 12 header bytes, 36 of key block, 1,000 of data and 4 of
    // checksum make 1,052, and the wrapped key of 32 bytes brings group mode to 1,084.
    struct Case {
        Key key;
        size_t size;
        Lines keyLines;  // after SELECT and MSE
    };
    const Case cases[] = {
        {{1, "pp"}, 1052, {Line("80 36 01 11 02", "pp")}},
        {{2, ""}, 1052, {"80 36 01 12 00"}},
        {{3, "pp", "team"},
         1084,
         {"80 3A 04 00 40 " + Field("team"), Line("80 36 01 03 02", "pp"), "00 84 00 00 20"}},
    };
    for (const Case& c : cases) {
        const int mode = c.key.mode;
        Bytes out;
        ASSERT_EQ(CallFile(EncryptFileData, plain, out, c.key, kHost | kFirst | kLast), 0);
        ASSERT_EQ(out.size(), c.size) << mode;
        Lines expected{kSelectApplication, kMseRestore, kSetKey[mode]};
        expected.insert(expected.end(), c.keyLines.begin(), c.keyLines.end());
        const Lines sent = Sent();
        // Checked before the comparison, which would otherwise run past the end of a shorter log.
        // Just the beginning is compared, since group mode goes on to wrap the session key.
        ASSERT_GE(sent.size(), expected.size());
        EXPECT_EQ(Lines(sent.begin(), sent.begin() + expected.size()), expected) << mode;

        // The first 01 is byte 4 and marks the host cipher; the second is byte 5, the form with
        // the checksum at the end.
        EXPECT_EQ(Hex(std::span(out).first(12)), "00 00 00 00 01 01 00 00 00 00 00 00");
        // Counted from the back, which gives 48 in modes 1 and 2 and 80 in mode 3 without naming
        // the wrapped key.
        const size_t dataAt = c.size - 4 - plain.size();
        // The checksum leaves out the first four header bytes and its own four at the end, hence
        // the size less 8. It covers the ciphertext, so it can be checked without a key.
        EXPECT_EQ(Le32(&out[c.size - 4]), Crc(&out[4], c.size - 8)) << mode;

        // The session key: in the derive answer for modes 1 and 2, drawn
        // from the token and wrapped under the group's key in mode 3.
        Bytes sessionKey;
        const std::string keyBlock = Hex(std::span(out).subspan(12, 36));
        // The key setup is repeated by hand, because the session key has to come from the card
        // independently of the library's own decryption.
        Ask(kMseRestore);
        Ask(kSetKey[mode]);
        if (mode == 3) {
            Ask("80 3A 04 00 40 " + Field("team"));
            Ask(Line("80 36 02 03 26", "pp") + " " + keyBlock);
            // 21 is 33: the leading 02 and the 32 wrapped bytes that follow the key block at
            // position 48.
            sessionKey = Ask("00 2A 80 86 21 02 " + Hex(std::span(out).subspan(48, 32)));
        } else {
            const std::string passPhrase = c.key.passPhrase;
            // Tied to the pass phrases in the table: "pp" and the 36-byte key block make 38, or
            // 26, and the empty one leaves 36, or 24.
            const std::string lc = mode == 1 ? "26" : "24";
            sessionKey = Ask("80 36 02 1" + std::to_string(mode) + " " + lc + " " +
                             (passPhrase.empty() ? "" : Hex(passPhrase) + " ") + keyBlock);
        }
        // Must stop the test here, since the key expansion below reads 32 bytes.
        ASSERT_EQ(sessionKey.size(), 32u);
        // In group mode the token wrapped exactly the key the host used.
        if (mode == 3) {
            EXPECT_EQ(sent.back(), "00 2A 86 80 20 " + Hex(sessionKey));
        }
        cipher::GostKey key;
        cipher::GostExpandKey(sessionKey.data(), &key);
        Bytes expectedCipher = plain;
        // The feedback register starts at zero, and the encryption works in place on the copy of
        // the plaintext.
        uint8_t reg[8] = {};
        cipher::GostCfbEncrypt(key, reg, expectedCipher.data(), expectedCipher.size());
        EXPECT_TRUE(std::equal(expectedCipher.begin(), expectedCipher.end(), out.begin() + dataAt))
            << mode;

        Bytes back;
        // The host flag is not passed when decrypting; the file's header says which cipher was
        // used.
        ASSERT_EQ(CallFile(DecryptFileData, out, back, c.key, kFirst | kLast), 0) << mode;
        EXPECT_EQ(back, plain) << mode;
        const Lines decryptSent = Sent();
        // Selecting the group takes one more command in mode 3, so the recovery moves from index 3
        // to 4. Group mode uses 03 even for a host file, since the session key is unwrapped
        // separately.
        EXPECT_TRUE(decryptSent[mode == 3 ? 4 : 3].starts_with(
            std::string("80 36 02 ") + (mode == 3 ? "03" : "1" + std::to_string(mode))));
        if (mode == 3) {
            EXPECT_EQ(decryptSent.back(),
                      "00 2A 80 86 21 02 " + Hex(std::span(out).subspan(48, 32)));
        }
    }
}

TEST_F(cardbridge_crypto, TokenModeRunsOneChainOverTheFile) {
    struct Case {
        size_t size;
        std::string encryptChain;
        std::vector<size_t> outputs;  // per chunk
    };
    // 1,024 bytes: four pieces of 232 and one of 96. A file that ends on a
    // chunk boundary ends with an empty chunk, which sends nothing.
    const Case cases[] = {
        {1000, "MMMME", {1052}},
        {2500, "MMMMMMMMMMME", {1072, 1024, 456}},
        {2048, "MMMMMMMMMM", {1072, 1024, 4}},
    };
    for (const Case& c : cases) {
        const Bytes plain = RandomBytes(c.size, static_cast<unsigned>(c.size));
        std::vector<size_t> outputs;
        Bytes encrypted;
        // The loop has no condition, because the last chunk is recognised by being shorter than
        // kChunk, and it has to be processed even when it is empty.
        for (size_t at = 0, step = 0;; ++step) {
            const size_t size = std::min(kChunk, plain.size() - at);
            const Bytes piece(plain.begin() + at, plain.begin() + at + size);
            at += size;
            // Both flags can apply to the same chunk: the 1,000-byte file begins and ends in one
            // call.
            const int32_t flags = (step == 0 ? kFirst : 0) | (size < kChunk ? kLast : 0);
            Bytes out;
            ASSERT_EQ(CallFile(EncryptFileData, piece, out, {}, flags), 0);
            outputs.push_back(out.size());
            encrypted.insert(encrypted.end(), out.begin(), out.end());
            if (size < kChunk) break;
        }
        EXPECT_EQ(outputs, c.outputs) << c.size;
        const Lines sent = Sent();
        EXPECT_EQ(Chain(sent, "2A 86 80"), c.encryptChain) << c.size;
        // Later chunks continue the open chain without a new SELECT, so the key is set up once for
        // the whole file.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kSelectApplication), 1) << c.size;
        EXPECT_EQ(Le32(&encrypted[encrypted.size() - 4]), Crc(&encrypted[4], encrypted.size() - 8));

        const FileResult decrypted = DecryptLikeApp(encrypted, {});
        ASSERT_EQ(decrypted.rc, 0) << c.size;
        EXPECT_EQ(decrypted.data, plain) << c.size;
        const std::string chain = Chain(Sent(), "2A 80 86");
        // Decryption closes its chain exactly once for each size, also for the 2,048 bytes whose
        // encryption sent no E.
        EXPECT_EQ(chain.back(), 'E') << c.size;
        EXPECT_EQ(chain.find('E'), chain.size() - 1) << c.size;
    }
}

// Round trips in every mode, cut as the application cuts them: in host mode
// the first decryption piece is 1,024 bytes less the headers, the later
// ones a fast chunk and 8.
TEST_F(cardbridge_crypto, FilesRoundTripInChunks) {
    AddGroup("team");
    // The group is part of the key in each mode but counts in mode 3 alone, so one definition
    // serves the three.
    for (int mode = 1; mode <= 3; ++mode) {
        const Key key{mode, "pp", "team"};
        for (bool host : {false, true}) {
            // Covers a single byte, whole chunks and chunks with a remainder, so that the ends of
            // the data fall at different distances from the chunk borders.
            for (size_t size : {size_t{1}, size_t{13}, size_t{1024}, size_t{2 * kFastChunk},
                                size_t{2 * kFastChunk + 13}, size_t{3 * kFastChunk + 1001}}) {
                if (!host && size > 2 * kChunk + 13) continue;  // token mode is slow
                const Bytes plain = RandomBytes(size, static_cast<unsigned>(size + mode));
                const FileResult encrypted = EncryptLikeApp(plain, key, host);
                ASSERT_EQ(encrypted.rc, 0) << mode << host << size;
                // 12 header bytes, 36 of key block and 4 of checksum are in every file; the
                // 32-byte wrapped key is added just for host files in group mode.
                const size_t overhead = 52 + (host && mode == 3 ? 32 : 0);
                EXPECT_EQ(encrypted.data.size(), size + overhead);
                EXPECT_EQ(encrypted.data[4], host ? 1 : 0);
                const FileResult decrypted = DecryptLikeApp(encrypted.data, key);
                ASSERT_EQ(decrypted.rc, 0) << mode << host << size;
                EXPECT_EQ(decrypted.data, plain) << mode << host << size;
            }
        }
    }
}

// Altered data: 121 and no plaintext, unless the token already refuses
// the key block; header bytes 0-3 are outside the checksum.
TEST_F(cardbridge_crypto, TamperedDataGive121) {
    const Bytes plain = RandomBytes(700, 9);
    struct Case {
        const char* name;
        long at;  // from the end when negative
        uint8_t flip;
        int32_t rc;
    };
    // The file has 752 bytes: the key block lies at 12 to 47, the ciphertext at 48 to 747 and the
    // checksum at 748 to 751. A changed key block gives 113 because the token refuses it first.
    // Changing byte 5 from 01 to 00 makes the file look like the older form, whose checksum is
    // then expected in bytes 0-3, where there are zeros.
    const Case cases[] = {
        {"last byte", -1, 0x01, 121},     {"trailer", -4, 0x80, 121},
        {"ciphertext", 300, 0x10, 121},   {"flags bit 1", 4, 0x02, 121},
        {"flags bit 7", 4, 0x80, 121},    {"form 01 to 03", 5, 0x02, 121},
        {"form 01 to 00", 5, 0x01, 121},  {"byte 6", 6, 0x01, 121},
        {"byte 11", 11, 0xFF, 121},       {"key block", 12, 0x01, 113},
        {"key block end", 47, 0x01, 113}, {"byte 0", 0, 0xFF, 0},
        {"byte 3", 3, 0x01, 0},
    };
    for (bool host : {false, true}) {
        const FileResult encrypted = EncryptLikeApp(plain, {}, host);
        ASSERT_EQ(encrypted.rc, 0);
        for (const Case& c : cases) {
            // A fresh copy for each case, so the alterations do not add up.
            Bytes data = encrypted.data;
            // A negative position counts from the end: -4 gives 748, the first byte of the
            // checksum.
            data[c.at < 0 ? data.size() + c.at : c.at] ^= c.flip;
            uint32_t size = 0;
            const int32_t query =
                DecryptFileData(data.data(), data.size(), nullptr, &size, 1, "phrase", "", 0x300);
            ASSERT_EQ(query, 0) << c.name;
            // The filling shows afterwards whether a refused file left anything in the buffer.
            Bytes out(size, 0xEE);
            const int32_t rc = DecryptFileData(data.data(), data.size(), out.data(), &size, 1,
                                               "phrase", "", kFirst | kLast);
            EXPECT_EQ(rc, c.rc) << c.name << " host " << host;
            if (rc == 0) {
                EXPECT_EQ(Bytes(out.begin(), out.begin() + size), plain) << c.name;
            } else {
                // The whole buffer is compared, not just its beginning, so plaintext that was
                // decrypted before the checksum failed must not reach the caller.
                EXPECT_EQ(out, Bytes(out.size(), 0xEE)) << c.name << " host " << host;
            }
            if (rc == 121) {
                EXPECT_EQ(ErrorText(),
                          "Ошибка: Целостность зашифрованного файла нарушена, "
                          "расшифрование невозможно.");
            }
        }
    }
}

// Files of the older form: the checksum in header bytes 0-3, byte 5 zero,
// no trailer. The size query must not reserve a trailer for them.
TEST_F(cardbridge_crypto, OlderHeaderFormDecrypts) {
    AddGroup("team");
    const Bytes plain = RandomBytes(1500, 11);
    for (const Key& key : {Key{1, "pp"}, Key{3, "pp", "team"}}) {
        for (bool host : {false, true}) {
            FileResult encrypted = EncryptLikeApp(plain, key, host);
            ASSERT_EQ(encrypted.rc, 0);
            // Made from a new file by cutting off the trailer; key block and ciphertext stay as
            // they were.
            Bytes older(encrypted.data.begin(), encrypted.data.end() - 4);
            older[5] = 0;
            // Computed after byte 5 was cleared, because the checksum covers the header from byte
            // 4 on and would otherwise not match.
            const uint32_t crc = Crc(&older[4], older.size() - 4);
            for (int i = 0; i < 4; ++i) older[i] = static_cast<uint8_t>(crc >> (8 * i));
            // What remains is the header and keys: 48 bytes, or 80 for a host file in group mode.
            const size_t prefix = older.size() - plain.size();

            uint32_t size = 0;
            EXPECT_EQ(DecryptFileData(older.data(), older.size(), nullptr, &size, key.mode,
                                      key.passPhrase, key.group, kFirst | kLast),
                      0);
            // Nothing is taken off for a trailer; the form in byte 5 has to be read even for the
            // size query, or the answer would be 4 bytes short.
            EXPECT_EQ(size, plain.size());
            Bytes whole;
            ASSERT_EQ(CallFile(DecryptFileData, older, whole, key, kFirst | kLast), 0);
            EXPECT_EQ(whole, plain);

            // In two chunks the later one's size comes from the run.
            const Bytes head(older.begin(), older.begin() + prefix + 600);
            const Bytes tail(older.begin() + prefix + 600, older.end());
            Bytes parts;
            ASSERT_EQ(CallFile(DecryptFileData, head, parts, key, kFirst), 0);
            // The tail has no header to read, so the library must remember the form from the first
            // chunk to know that no checksum follows.
            EXPECT_EQ(DecryptFileData(tail.data(), tail.size(), nullptr, &size, key.mode,
                                      key.passPhrase, key.group, kLast),
                      0);
            EXPECT_EQ(size, tail.size());
            // CallFile adds its output to what parts already holds, so the two calls build up the
            // whole plaintext.
            ASSERT_EQ(CallFile(DecryptFileData, tail, parts, key, kLast), 0);
            EXPECT_EQ(parts, plain);
            EXPECT_EQ(DecryptLikeApp(older, key).data, plain);

            // Here bytes 0-3 are the checksum.
            older[1] ^= 0x01;
            EXPECT_EQ(DecryptLikeApp(older, key).rc, 121);
        }
    }
}

TEST_F(cardbridge_crypto, ShortFileDataGive112) {
    AddGroup("team");
    Bytes header(48, 0);
    header[5] = 1;
    uint32_t size = 0;
    struct Case {
        size_t length;
        int32_t mode;
        uint8_t flags, form;  // header bytes 4 and 5
        int32_t chunk;
        int32_t rc;
        uint32_t size;
    };
    // A first chunk needs the header and key block, 48 bytes, and 4 more for the checksum if it is
    // also the last, unless byte 5 is 0. The wrapped key raises 48 to 80 only when the mode is 3
    // and byte 4 is 1; with one of the two missing, 80 bytes simply hold 32 bytes of data.
    for (const Case& c :
         {Case{47, 1, 0, 1, kFirst, 112, 0}, Case{48, 1, 0, 1, kFirst, 0, 0},
          Case{51, 1, 0, 1, kFirst | kLast, 112, 0}, Case{52, 1, 0, 1, kFirst | kLast, 0, 0},
          Case{48, 1, 0, 0, kFirst | kLast, 0, 0}, Case{79, 3, 1, 1, kFirst, 112, 0},
          Case{80, 3, 1, 1, kFirst, 0, 0}, Case{80, 1, 1, 1, kFirst, 0, 32},
          Case{80, 3, 0, 1, kFirst, 0, 32}}) {
        Bytes data(c.length, 0);
        data[4] = c.flags;
        data[5] = c.form;
        // With no output buffer these are size queries, so the lengths are judged from the header
        // alone and the zero key block is not put to the token.
        EXPECT_EQ(
            DecryptFileData(data.data(), data.size(), nullptr, &size, c.mode, "", "team", c.chunk),
            c.rc)
            << c.length;
        if (c.rc == 0) {
            EXPECT_EQ(size, c.size) << c.length;
        }
    }
    EXPECT_TRUE(Sent().empty());
    // The last failure was the 79-byte case. The successful queries after it leave its error
    // stored.
    EXPECT_EQ(ErrorText(), "Ошибка: Указанный файл повреждён.");
}

// A file is a run from its first chunk to its last, in one direction.
TEST_F(cardbridge_crypto, ChunksBelongToARun) {
    const Bytes chunk = RandomBytes(kFastChunk, 5);
    uint32_t size = 10000;
    Bytes out(size);
    // The size is set anew each time, because a call writes its result into it and the next one
    // would take that as the capacity.
    auto encrypt = [&](int32_t flags, uint32_t capacity) {
        size = capacity;
        return EncryptFileData(chunk.data(), chunk.size(), out.data(), &size, 1, "pp", "", flags);
    };
    // The chunk is no real ciphertext, which does not matter: these calls are refused because of
    // the run before the data is looked at.
    auto decrypt = [&](int32_t flags) {
        size = out.size();
        return DecryptFileData(chunk.data(), chunk.size(), out.data(), &size, 1, "pp", "", flags);
    };
    // No run open, a run of the other direction, a run already ended.
    EXPECT_EQ(encrypt(kHost, 10000), 102);
    EXPECT_EQ(decrypt(kLast), 102);
    EXPECT_TRUE(Sent().empty());
    ASSERT_EQ(encrypt(kHost | kFirst, 10000), 0);
    // The open run belongs to encryption, so a decryption chunk is refused and also ends it, as
    // the next line shows.
    EXPECT_EQ(decrypt(0), 102);
    EXPECT_EQ(encrypt(kHost, 10000), 102);  // that failure ended the run

    // A buffer too small leaves the run as it was.
    Bytes file;
    ASSERT_EQ(encrypt(kHost | kFirst, 10000), 0);
    file.insert(file.end(), out.begin(), out.begin() + size);
    // The last chunk needs four bytes more than its data for the checksum, and one of them is
    // missing here.
    EXPECT_EQ(encrypt(kHost | kLast, kFastChunk + 3), 106);
    // The same chunk is passed again with enough room and goes through, so the refused call did
    // not advance the cipher or the checksum.
    ASSERT_EQ(encrypt(kHost | kLast, kFastChunk + 4), 0);
    file.insert(file.end(), out.begin(), out.begin() + size);
    EXPECT_EQ(encrypt(kHost, 10000), 102);

    // The real proof that the run was undisturbed: the two outputs form one file that decrypts
    // completely.
    const FileResult decrypted = DecryptLikeApp(file, {1, "pp"});
    ASSERT_EQ(decrypted.rc, 0);
    Bytes plain = chunk;
    plain.insert(plain.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(decrypted.data, plain);
    EXPECT_EQ(decrypt(kLast), 102);
}

// Token answers of the wrong size, which the virtual token never gives.
TEST(cardbridge_crypto_forged, OddAnswersAreRefused) {
    talun_sim::Card card({});
    const Bytes plain(40, 0x41);
    // A sound file of each mode to decrypt against forged answers.
    Bytes hostFile, tokenFile;
    {
        // The inner block ends this token before the loop below creates its own, and the files are
        // made with genuine answers.
        ForgingToken token(card);
        ASSERT_EQ(VerifyPIN("1234", 0), 0);
        ASSERT_EQ(CallFile(EncryptFileData, plain, hostFile, {}, kHost | kFirst | kLast), 0);
        ASSERT_EQ(CallFile(EncryptFileData, plain, tokenFile, {}, kFirst | kLast), 0);
    }
    // A command that starts with prefix gets answer in place of the card's own; rc is what the
    // library call must then return.
    struct Case {
        const char* name;
        std::string prefix, answer;
        std::function<int32_t()> call;
        int32_t rc;
    };
    auto answer = [](size_t size) { return Hex(Bytes(size, 0x5A)) + " 90 00"; };
    auto encryptMes = [] { return Encrypt("message").rc; };
    // The flags are copied into the returned function because the parameter is gone when it runs,
    // while plain lives on in the test.
    auto encryptFile = [&](int32_t flags) {
        return [&plain, flags] {
            Bytes out;
            return CallFile(EncryptFileData, plain, out, {}, flags);
        };
    };
    // Refers to the file without copying it, so the argument has to live until the loop has
    // finished; a temporary would not.
    auto decryptFile = [](const Bytes& file) {
        return [&file] {
            Bytes out;
            return CallFile(DecryptFileData, file, out, {}, kFirst | kLast);
        };
    };
    // An answer that exceeds the room set aside gives 8: 37 bytes for a key block of 36, or 69
    // where a session key of 32 is included. Other wrong sizes give 101, among them 68 bytes in
    // token mode, where no session key belongs. In the last row the forged status is translated as
    // usual, to 114.
    const Case cases[] = {
        {"key block too long", "80 36 01 01", answer(37), encryptMes, 8},
        {"key block too short", "80 36 01 01", answer(35), encryptMes, 101},
        {"host key block too long", "80 36 01 11", answer(69), encryptFile(kHost | 0x300), 8},
        {"no session key", "80 36 01 11", answer(36), encryptFile(kHost | 0x300), 101},
        {"token key block of 68", "80 36 01 01", answer(68), encryptFile(0x300), 101},
        {"session key short", "80 36 02 11", answer(31), decryptFile(hostFile), 101},
        {"session key long", "80 36 02 11", answer(69), decryptFile(hostFile), 8},
        {"cipher piece short", "00 2A 86 80", "02 11 22 90 00", encryptMes, 101},
        {"plain piece long", "00 2A 80 86", answer(60), decryptFile(tokenFile), 101},
        {"refused", "80 36 01 01", "6A 83", encryptMes, 114},
    };
    for (const Case& c : cases) {
        // A new one for each case, so neither a forged answer nor a count is carried over, and the
        // PIN must be verified again.
        ForgingToken token(card);
        ASSERT_EQ(VerifyPIN("1234", 0), 0);
        token.Forge(c.prefix, c.answer);
        EXPECT_EQ(c.call(), c.rc) << c.name;
        // The forged command must have been sent, or the case would prove nothing, and it must not
        // be repeated after the odd answer.
        EXPECT_EQ(token.Count(c.prefix), 1) << c.name;
    }
}

}  // namespace
