// Duplication data and keys, byte for byte: scripted answers where the part
// sizes or the random bytes must be exact, the virtual token for the round
// trip between two tokens.
#include <cstring>
#include <string>
#include <vector>

#include <cipher/cipher.h>
#include "scripted_token.h"
#include "token_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The 08 counts the eight ASCII digits after it, and 07 is the PUK reference whose retry counter
// PukIsVerifiedFirst sets.
constexpr const char* kVerifyPuk = "00 20 00 07 08 31 32 33 34 35 36 37 38";  // "12345678"
constexpr const char* kReadPart = "90 34 01 00 00";
constexpr const char* kClose = "80 34 02 00 00";

// Upper-case hex without blanks, as the duplication text has it.
std::string TextOf(const Bytes& bytes) {
    std::string text = talun_sim::hex(bytes);
    std::erase(text, ' ');
    return text;
}

// Values run upwards from `from` modulo 256, so a lost, repeated or swapped part shows up in a
// comparison.
Bytes Counting(size_t size, uint8_t from) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(from + i);
    return bytes;
}

// A token that hands out `parts`, then an empty part, after which its
// export starts again from the first part.
class PartsTest : public ScriptedTest {
  protected:
    // The script runs after this method has returned, so the parts and the position live in the
    // fixture rather than in locals. Commands other than a part read, such as select, verify and
    // part writes, just succeed.
    void ScriptParts(std::vector<Bytes> parts) {
        parts_ = std::move(parts);
        next_ = 0;
        Script([this](const Bytes& command) {
            if (!Starts(command, {0x90, 0x34, 0x01})) return Ok();
            // Only the empty answer rewinds the export. A reader that stops early leaves next_ in
            // the middle, and its next export would begin with the wrong part.
            if (next_ == parts_.size()) {
                next_ = 0;
                return Ok();
            }
            return Ok(parts_[next_++]);
        });
    }
    std::vector<Bytes> parts_;
    size_t next_ = 0;
};
using cardbridge_dupl_parts = PartsTest;

// A record is the tag 01, one length byte and the data, so the text covers (2 + 200) + (2 + 17) =
// 221 bytes. That makes 442 digits, and 443 with the terminator.
TEST_F(cardbridge_dupl_parts, TextOfTwoPartsOf200And17Bytes) {
    const Bytes first = Counting(200, 0x10), second = Counting(17, 0xA0);
    const std::string expected = "01C8" + TextOf(first) + "0111" + TextOf(second);
    ASSERT_EQ(expected.size(), 2u * 221);
    // Three reads for two parts: the empty third answer is what ends the export.
    const Lines commands{"00 A4 04 0C 0A 54 41 4C 55 4E 5F 50 53 43 48", kVerifyPuk, kReadPart,
                         kReadPart, kReadPart};

    // Size query: every part is read and counted.
    ScriptParts({first, second});
    uint32_t length = 0;
    ASSERT_EQ(GetDublData("12345678", nullptr, &length), 0);
    EXPECT_EQ(length, 443u);
    // Sent returns the commands since its previous call, so each check covers only the calls in
    // between.
    EXPECT_EQ(Sent(), commands);

    // The filler makes a missing terminator visible, as the buffer holds no zero beforehand.
    std::vector<char> text(443, 'x');
    length = 443;
    ScriptParts({first, second});
    ASSERT_EQ(GetDublData("12345678", text.data(), &length), 0);
    EXPECT_EQ(length, 443u);
    EXPECT_EQ(std::string(text.data()), expected);
    EXPECT_EQ(Sent(), commands);
}

// The records take 404, 38 and 104 digits. With 420 characters the first fits with its terminator,
// but the second would need 443. The call then keeps whole records only and reports the full need,
// 547.
TEST_F(cardbridge_dupl_parts, ShortBufferStillEndsTheTokensExport) {
    const Bytes first = Counting(200, 0), second = Counting(17, 0), third = Counting(50, 0x80);
    const std::string expected =
        "01C8" + TextOf(first) + "0111" + TextOf(second) + "0132" + TextOf(third);
    ScriptParts({first, second, third});
    // This leaves an error text behind, and the check below shows that the 106 of a short buffer
    // does not replace it.
    ASSERT_EQ(WriteNote(nullptr, 0, 0, 0), 102);  // a known api error to keep
    std::vector<char> text(expected.size() + 1, 'x');
    uint32_t length = 420;  // room for the first record only
    EXPECT_EQ(GetDublData("12345678", text.data(), &length), 106);
    EXPECT_EQ(length, expected.size() + 1);
    // Every part was still read: the next read starts with the first one.
    EXPECT_EQ(Sent().size(), 6u);
    EXPECT_EQ(LastErrorText(), "Ошибка: Введённые данные имеют неверный формат.");
    EXPECT_EQ(std::string(text.data()), expected.substr(0, 404));

    // The length still holds the size reported by the failed call, which is enough for this one.
    ASSERT_EQ(GetDublData("12345678", text.data(), &length), 0);
    EXPECT_EQ(std::string(text.data()), expected);
}

// An export without parts is a success, and its text needs room for the terminator alone.
TEST_F(cardbridge_dupl_parts, NoPartsGiveTheEmptyText) {
    ScriptParts({});
    char text[1] = {'x'};
    uint32_t length = sizeof text;
    ASSERT_EQ(GetDublData("12345678", text, &length), 0);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(text[0], '\0');
}

// The single length byte of a record reaches 255, so a part of 256 bytes cannot be described and
// even the size query fails.
TEST_F(cardbridge_dupl_parts, PartTooLongForARecordIsRefused) {
    ScriptParts({Counting(256, 0)});
    uint32_t length = 0;
    EXPECT_EQ(GetDublData("12345678", nullptr, &length), 101);
}

TEST_F(cardbridge_dupl_parts, SetDublDataSendsEachRecordThenCloses) {
    ScriptParts({});
    // Blanks and tabs are skipped and both letter cases accepted. The text splits into 01 03
    // AABBCC and 01 01 DD, and each record's length becomes the length byte of its own write
    // command.
    ASSERT_EQ(SetDublData("12345678", "01 03 aa BB cc\t0101DD"), 0);
    EXPECT_EQ(Sent(), (Lines{"00 A4 04 0C 0A 54 41 4C 55 4E 5F 50 53 43 48", kVerifyPuk,
                             "90 34 02 00 03 AA BB CC", "90 34 02 00 01 DD", kClose}));
    // An empty text is valid: no record is written, yet the closing command is still sent.
    ASSERT_EQ(SetDublData("12345678", ""), 0);
    EXPECT_EQ(Sent(), (Lines{"00 A4 04 0C 0A 54 41 4C 55 4E 5F 50 53 43 48", kVerifyPuk, kClose}));
}

// The whole text is checked before the first write, so "0101AA01" does not even send its good
// first record. The PUK is verified before that check, while a null text is refused before any
// command.
TEST_F(cardbridge_dupl_parts, BadTextsWriteNothing) {
    ScriptParts({});
    const char* const texts[] = {
        "010500AABB",  // 01 05 with only 3 bytes
        "020100",      // not a record
        "0100",        // an empty part
        "01",          // a record cut after its tag
        "0101AA01",    // a good record, then a cut one
        "0101AA0",     // an odd number of digits
        "01 01 AG",    // not hex
        "-",           // no digits at all
    };
    for (const char* text : texts) {
        EXPECT_EQ(SetDublData("12345678", text), 102) << text;
        EXPECT_EQ(Sent(), (Lines{"00 A4 04 0C 0A 54 41 4C 55 4E 5F 50 53 43 48", kVerifyPuk}))
            << text;
    }
    EXPECT_EQ(SetDublData("12345678", nullptr), 102);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(cardbridge_dupl_parts, MakeDublCardWithoutASecondToken) {
    ScriptParts({Counting(10, 0)});
    // Refused before the current token is asked anything.
    EXPECT_EQ(MakeDublCard("12345678", "12345678"), CARDBRIDGE_ERR_UNEXPECTED);
    EXPECT_TRUE(Sent().empty());
}

using cardbridge_dupl = TokenTest;

TEST_F(cardbridge_dupl, PukIsVerifiedFirst) {
    uint32_t length = 0;
    card_->setRetriesLeft(0x07, 4);
    // A wrong PUK gives 140 plus the tries left: the counter goes from 4 to 3 here, then to 2 in
    // the next call.
    EXPECT_EQ(GetDublData("00000000", nullptr, &length), 143);
    EXPECT_EQ(SetDublData("00000000", ""), 142);
    EXPECT_EQ(Sent().size(), 4u);  // no duplication command
    // An empty or null PUK is refused after the select but before the verify, so it costs no try.
    EXPECT_EQ(GetDublData("", nullptr, &length), 3);
    EXPECT_EQ(SetDublData(nullptr, ""), 3);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kSelectApplication}));
    card_->setRetriesLeft(0x07, 0);
    EXPECT_EQ(GetDublData("12345678", nullptr, &length), 108);
    // The null length is reported although the PUK is blocked, so arguments are judged first.
    EXPECT_EQ(GetDublData("12345678", nullptr, nullptr), 102);
}

TEST_F(cardbridge_dupl, TextCarriesGroupsToAnotherToken) {
    // A group made on this token travels through the text.
    ASSERT_EQ(VerifyPIN("1234", 0), 0);
    // The length byte 80 is 128, two zero-padded fields of 64 bytes: the name and the pass phrase.
    Bytes create{0x80, 0x3A, 0x01, 0x00, 0x80};
    Bytes field(64, 0);
    std::memcpy(field.data(), "team", 4);
    create.insert(create.end(), field.begin(), field.end());
    // The field is reused without clearing, which works because "phrase" is longer than "team" and
    // covers it.
    std::memcpy(field.data(), "phrase", 6);
    create.insert(create.end(), field.begin(), field.end());
    ASSERT_EQ(card_->transmit(create), Ok());

    uint32_t length = 0;
    ASSERT_EQ(GetDublData("12345678", nullptr, &length), 0);
    std::vector<char> text(length);
    ASSERT_EQ(GetDublData("12345678", text.data(), &length), 0);
    ASSERT_EQ(length, text.size());

    talun_sim::Card other{talun_sim::Profile{}};
    // The route to the first card is dropped before the one to the other card is set up.
    loopback_.reset();
    {
        talun_sim::Loopback toOther(other);
        ASSERT_EQ(SetDublData("12345678", text.data()), 0);
        const std::vector<Bytes>& sent = toOther.log();
        // At least a select, a verify, one record and the closing command.
        ASSERT_GE(sent.size(), 4u);
        EXPECT_EQ(talun_sim::hex(sent.back()), kClose);
    }
    EXPECT_EQ(other.groupNames(), (std::vector<std::string>{"team"}));
}

// GetKeys: five challenges of 32 bytes, delivered in order.
class KeysTest : public ScriptedTest {
  protected:
    void SetUp() override {
        Script([this](const Bytes& command) {
            if (!Starts(command, {0x00, 0x84})) return Ok();
            // Each draw continues where the last one ended, at 0, 32, 64, 96 and 128, so five in
            // the right order equal Counting(160, 0).
            return Ok(Counting(challengeSize_, static_cast<uint8_t>(32 * drawn_++)));
        });
    }
    // Read at each challenge, so a test can change it after SetUp.
    size_t challengeSize_ = 32;
    int drawn_ = 0;
};
using cardbridge_dupl_keys = KeysTest;

TEST_F(cardbridge_dupl_keys, GetKeysDrawsFiveChallenges) {
    uint32_t length = 0;
    ASSERT_EQ(GetKeys(nullptr, &length), 0);
    EXPECT_EQ(length, 160u);
    EXPECT_TRUE(Sent().empty());

    Bytes keys(160);
    ASSERT_EQ(GetKeys(keys.data(), &length), 0);
    EXPECT_EQ(Sent(), Lines(5, "00 84 00 00 20"));
    EXPECT_EQ(keys, Counting(160, 0));
    EXPECT_EQ(length, 160u);

    // The length must be exactly 160; a larger buffer is refused too.
    for (uint32_t wrong : {159u, 161u}) {
        length = wrong;
        EXPECT_EQ(GetKeys(keys.data(), &length), 102);
    }
    // A null buffer is a size query when the length is 0, as above, but an error with 160.
    length = 160;
    EXPECT_EQ(GetKeys(nullptr, &length), 102);
    EXPECT_EQ(GetKeys(keys.data(), nullptr), 102);
    EXPECT_TRUE(Sent().empty());
}

// The first short challenge ends the call, and the caller's buffer keeps its old bytes.
TEST_F(cardbridge_dupl_keys, ShortChallengeDeliversNothing) {
    challengeSize_ = 31;
    Bytes keys(160, 0xEE);
    uint32_t length = 160;
    EXPECT_EQ(GetKeys(keys.data(), &length), 101);
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(keys, Bytes(160, 0xEE));
}

// The first 32 bytes serve only as the wrapping key and are never sent. The other four keys go out
// in the order of the set, each with its own last parameter byte.
TEST_F(cardbridge_dupl_keys, ChangeKeysSendsTheWrappedKeys) {
    const Bytes keySet = Counting(160, 0x40);
    // Expected: bytes 32-159 encrypted block by block under bytes 0-31.
    Bytes wrapped(keySet.begin() + 32, keySet.end());
    cipher::GostKey key;
    cipher::GostExpandKey(keySet.data(), &key);
    // ECB has no chaining, so encrypting all 128 bytes at once equals wrapping each 32-byte key
    // separately.
    cipher::GostEcbEncrypt(key, wrapped.data(), wrapped.size());
    const auto keyOf = [&](size_t i) {
        return talun_sim::hex(Bytes(wrapped.begin() + 32 * i, wrapped.begin() + 32 * (i + 1)));
    };

    ASSERT_EQ(ChangeKeys(keySet.data(), 160, "keychange"), 0);
    EXPECT_EQ(Sent(), (Lines{"00 A4 04 0C 0A 54 41 4C 55 4E 5F 50 53 43 48",
                             "00 20 00 03 09 6B 65 79 63 68 61 6E 67 65",
                             "00 24 01 0D 20 " + keyOf(0), "00 24 01 1D 20 " + keyOf(1),
                             "00 24 01 0F 20 " + keyOf(2), "00 24 01 15 20 " + keyOf(3)}));
}

TEST_F(cardbridge_dupl_keys, ChangeKeysFailures) {
    const Bytes keySet = Counting(160, 0);
    EXPECT_EQ(ChangeKeys(nullptr, 160, "keychange"), 102);
    EXPECT_EQ(ChangeKeys(keySet.data(), 0, "keychange"), 102);
    EXPECT_TRUE(Sent().empty());
    // A wrong non-zero length is noticed only after the select, unlike a null pointer or a zero
    // length.
    EXPECT_EQ(ChangeKeys(keySet.data(), 159, "keychange"), 102);
    EXPECT_EQ(Sent(), (Lines{"00 A4 04 0C 0A 54 41 4C 55 4E 5F 50 53 43 48"}));
    EXPECT_EQ(ChangeKeys(keySet.data(), 160, ""), 3);
    EXPECT_EQ(Sent().size(), 1u);

    // 67 00 on the second key stops there.
    int changes = 0;
    Script([&](const Bytes& command) {
        if (!Starts(command, {0x00, 0x24})) return Ok();
        return ++changes == 2 ? Status(0x6700) : Ok();
    });
    EXPECT_EQ(ChangeKeys(keySet.data(), 160, "keychange"), 115);
    // Select, verify, the first key and the refused second one; the remaining two are not tried.
    EXPECT_EQ(Sent().size(), 4u);
    Script([](const Bytes& command) {
        return Starts(command, {0x00, 0x20}) ? Status(0x63C2) : Ok();
    });
    // 63 C2 means two tries left, hence 142, and no key is sent after it.
    EXPECT_EQ(ChangeKeys(keySet.data(), 160, "wrong"), 142);
    EXPECT_EQ(Sent().size(), 2u);
}

using cardbridge_dupl_token = TokenTest;

TEST_F(cardbridge_dupl_token, KeysOnTheVirtualToken) {
    uint32_t length = 160;
    Bytes first(160), second(160);
    ASSERT_EQ(GetKeys(first.data(), &length), 0);
    ASSERT_EQ(GetKeys(second.data(), &length), 0);
    // The virtual token draws fresh random bytes, so two sets must differ.
    EXPECT_NE(first, second);
    EXPECT_EQ(ChangeKeys(first.data(), 160, "keychange"), 0);
    EXPECT_EQ(ChangeKeys(first.data(), 160, "keychang3"), 149);
}

}  // namespace
