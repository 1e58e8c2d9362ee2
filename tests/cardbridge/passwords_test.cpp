// PIN and password operations against the virtual token, byte for byte.
#include <string>
#include <vector>

#include "token_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// These references serve twice: as the fourth byte of the VERIFY, CHANGE REFERENCE DATA and RESET
// RETRY COUNTER commands, and as the key to the virtual token's retry counters.
constexpr uint8_t kPin = 0x05, kPuk = 0x07, kErase = 0x09, kNote = 0x11;

// The header ends in the reference 05, then comes the length 04 and the digits as ASCII, so "1"
// travels as 31.
constexpr const char* kVerifyPin = "00 20 00 05 04 31 32 33 34";              // "1234"
constexpr const char* kVerifyPuk = "00 20 00 07 08 31 32 33 34 35 36 37 38";  // "12345678"
// SELECT of the file F1 41, which holds the PUK marker. GetPUKFlag sends it after the application
// is selected, ChangePUK after the new PUK is set.
constexpr const char* kSelectMarker = "00 A4 00 0C 02 F1 41";

using cardbridge_passwords = TokenTest;

// A VERIFY with length 00 carries no value, so the token reports the counter and no try is spent.
// The result is 140 plus the tries left: 3 left gives 143.
TEST_F(cardbridge_passwords, VerifyWithoutValueReadsTheCounterWithoutUsingIt) {
    card_->setRetriesLeft(kPin, 3);
    EXPECT_EQ(VerifyPIN(nullptr, 0), 143);
    // Sent() returns the commands recorded since its previous call and forgets them, so each
    // comparison covers just the calls made in between.
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, "00 20 00 05 00"}));
    EXPECT_EQ(card_->retriesLeft(kPin), 3);
    EXPECT_EQ(ErrorText(), "Ошибка: Неверный пароль. Осталось попыток:  3");

    EXPECT_EQ(VerifyPIN("1234", 0), 0);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kVerifyPin}));
    // Once the PIN is verified, the same query answers 0 instead of a counter.
    EXPECT_EQ(VerifyPIN(nullptr, 0), 0);
    EXPECT_EQ(VerifyPIN("", 0), 0);  // an empty value sends no data either
    EXPECT_EQ(Sent(),
              (Lines{kSelectApplication, "00 20 00 05 00", kSelectApplication, "00 20 00 05 00"}));

    // The note password has its own counter behind reference 11: 140 + 7 = 147, although the PIN
    // was verified just above.
    card_->setRetriesLeft(kNote, 7);
    EXPECT_EQ(VerifyNotePas(nullptr, 0), 147);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, "00 20 00 11 00"}));
}

// One row per password. The field "right" must be the value a fresh virtual token starts with,
// since the test verifies it before anything else.
struct VerifyCase {
    const char* name;
    int32_t (*verify)(const char*);
    uint8_t ref;
    const char* right;
};

// VerifyPIN and VerifyNotePas take a second argument, so these wrappers give them the one-argument
// signature the tables need. The 0 leaves out the refill of the buffer file.
int32_t VerifyPinNoReset(const char* pin) {
    return VerifyPIN(pin, 0);
}
int32_t VerifyNoteNoReset(const char* password) {
    return VerifyNotePas(password, 0);
}

class VerifyTest : public TokenTest, public ::testing::WithParamInterface<VerifyCase> {};

// The steps build on one another: the wrong value is tried while the counter is still full, and
// the counter is forced to 0 only after the length check, because a blocked password would hide
// the other answers.
TEST_P(VerifyTest, TranslatesTheTokensAnswers) {
    const VerifyCase& c = GetParam();
    EXPECT_EQ(c.verify(c.right), 0);
    EXPECT_TRUE(card_->isVerified(c.ref));
    // One wrong value takes the counter from 10 to 9, and 140 + 9 gives 149.
    EXPECT_EQ(c.verify("99999"), 149);
    EXPECT_EQ(card_->retriesLeft(c.ref), 9);
    EXPECT_EQ(c.verify("12"), 115);  // the token's minimum length
    EXPECT_EQ(ErrorText(),
              "Ошибка: Пароль неправильной длины. Минимальная длина пароля 4 символа.");
    // With no tries left even the right value is refused, and the result is 108 rather than 140.
    card_->setRetriesLeft(c.ref, 0);
    EXPECT_EQ(c.verify(c.right), 108);
    EXPECT_EQ(ErrorText(), "Ошибка: Пароль заблокирован.");
    // The length field of these commands is one byte, so 255 characters is the most it can
    // express. 256 is the first length that has to be refused before sending.
    const std::string tooLong(256, '1');
    // Throws away the commands of the steps above, so that the check for emptiness below speaks of
    // the long value alone.
    Sent();
    EXPECT_EQ(c.verify(tooLong.c_str()), 102);
    EXPECT_TRUE(Sent().empty());
}

// The lambda turns the row's name into the test's suffix. GoogleTest wants these suffixes unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(cardbridge_passwords, VerifyTest,
                         ::testing::Values(VerifyCase{"PIN", VerifyPinNoReset, kPin, "1234"},
                                           VerifyCase{"PUK", VerifyPUK, kPuk, "12345678"},
                                           VerifyCase{"Erase", VerifyErasePas, kErase, "0000"},
                                           VerifyCase{"Note", VerifyNoteNoReset, kNote, "5555"}),
                         [](const auto& info) { return std::string(info.param.name); });

// For these two passwords null is no counter query as it is for VerifyPIN. The value is checked
// after the application was selected, so one command goes out and no VERIFY follows.
TEST_F(cardbridge_passwords, RequiredValuesMissingGive3AfterTheSelect) {
    for (auto verify : {VerifyPUK, VerifyErasePas}) {
        EXPECT_EQ(verify(""), 3);
        EXPECT_EQ(Sent(), (Lines{kSelectApplication}));
        EXPECT_EQ(verify(nullptr), 3);
        EXPECT_EQ(Sent(), (Lines{kSelectApplication}));
    }
}

// With 1 as the second argument a file is overwritten before the password is sent. The exact list
// of commands pins that order.
TEST_F(cardbridge_passwords, VerifyRefillsTheBufferFileFirstWhenAsked) {
    // The length 56 is 86 bytes: four for the offset object 54 02 00 00, two for the header 53 50,
    // and 0x50 = 80 bytes of 01. A change to the loop count must change both lengths.
    const std::string fill = "00 D7 00 00 56 54 02 00 00 53 50" + [] {
        std::string ones;
        for (int i = 0; i < 80; ++i) ones += " 01";
        return ones;
    }();
    EXPECT_EQ(VerifyPIN("1234", 1), 0);
    // The refill selects 3F 00 and F1 90, so the application is selected after it and directly
    // before VERIFY.
    EXPECT_EQ(Sent(), (Lines{"00 A4 00 0C 02 3F 00", "00 A4 00 0C 02 F1 90", fill,
                             kSelectApplication, kVerifyPin}));
    EXPECT_EQ(VerifyNotePas("5555", 1), 0);
    EXPECT_EQ(Sent(), (Lines{"00 A4 00 0C 02 3F 00", "00 A4 00 0C 02 F1 90", fill,
                             kSelectApplication, "00 20 00 11 04 35 35 35 35"}));
    // Without a value there is nothing to protect.
    EXPECT_EQ(VerifyPIN(nullptr, 1), 0);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, "00 20 00 05 00"}));
}

// One row per password; "old" is the value of a fresh token, and both the refused and the accepted
// changes start from it.
struct ChangeCase {
    const char* name;
    int32_t (*change)(const char*, const char*);
    uint8_t ref;
    const char* old;
};

class ChangeTest : public TokenTest, public ::testing::WithParamInterface<ChangeCase> {};

// A change checks both values before it talks to the token, so not even the SELECT is sent.
// VerifyPUK and VerifyErasePas differ: they select first and then give 3.
TEST_P(ChangeTest, EmptyOrMissingValuesSendNothing) {
    const ChangeCase& c = GetParam();
    const std::string tooLong(256, '9');
    // The pairs cover a new value that is empty, null or too long, and an old value that is empty
    // or null. The other half of each pair is valid, so the refusal has one cause.
    const std::pair<const char*, const char*> cases[] = {
        {c.old, ""}, {c.old, nullptr}, {"", "9999"}, {nullptr, "9999"}, {c.old, tooLong.c_str()}};
    for (const auto& [oldValue, newValue] : cases) {
        EXPECT_EQ(c.change(oldValue, newValue), 102);
        EXPECT_TRUE(Sent().empty());
    }
    EXPECT_EQ(ErrorText(), "Ошибка: Введённые данные имеют неверный формат.");
}

// The sequence runs on one token: a wrong old value, a refused new length, then a real change. The
// first two must leave the old value valid, or the third would fail.
TEST_P(ChangeTest, VerifiesTheOldValueThenSetsTheNewOne) {
    const ChangeCase& c = GetParam();
    EXPECT_EQ(c.change("99999", "9999"), 149);
    const Lines wrong = Sent();
    // The size is asserted, not just expected, because the next line indexes into the list.
    ASSERT_EQ(wrong.size(), 2u);  // no CHANGE REFERENCE DATA after a wrong value
    EXPECT_EQ(wrong[0], kSelectApplication);

    EXPECT_EQ(c.change(c.old, "12"), 115);  // the token refuses the new length
    // The first 11 characters are four bytes in hex with three spaces between them, for example
    // "00 24 01 05" for the PIN.
    EXPECT_EQ(Sent().back().substr(0, 11), "00 24 01 " + talun_sim::hex(std::vector{c.ref}));

    ASSERT_EQ(c.change(c.old, "9876"), 0);
    const Lines sent = Sent();
    // A lower bound, since changing the PUK adds the marker commands after the three that all four
    // passwords share.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], kSelectApplication);
    // The command carries just the new value, because the old one was already proved by the VERIFY
    // at index 1.
    EXPECT_EQ(sent[2], "00 24 01 " + talun_sim::hex(std::vector{c.ref}) + " 04 39 38 37 36");
    // The power cycle ends the session, so the last change starts from a freshly powered token and
    // has to present the new value itself.
    card_->powerOff();
    card_->powerOn();
    EXPECT_EQ(c.change("9876", c.old), 0);  // the token took the new value
}

INSTANTIATE_TEST_SUITE_P(cardbridge_passwords, ChangeTest,
                         ::testing::Values(ChangeCase{"PIN", ChangePIN, kPin, "1234"},
                                           ChangeCase{"PUK", ChangePUK, kPuk, "12345678"},
                                           ChangeCase{"Erase", ChangeErasePas, kErase, "0000"},
                                           ChangeCase{"Note", ChangeNotePas, kNote, "5555"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(cardbridge_passwords, ChangePinSendsExactly) {
    EXPECT_EQ(ChangePIN("1234", "4321"), 0);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kVerifyPin, "00 24 01 05 04 34 33 32 31"}));
}

// The flag is 1 while the marker still stands at its initial state, and 0 after a successful
// ChangePUK has written to it.
TEST_F(cardbridge_passwords, ChangePukMarksTheMarker) {
    unsigned char flag = 0;
    EXPECT_EQ(GetPUKFlag(&flag), 0);
    EXPECT_EQ(flag, 1);
    // The marker is read with the odd instruction B1, whose data field 54 02 00 00 gives the
    // offset 0.
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kSelectMarker, "00 B1 00 00 04 54 02 00 00"}));

    EXPECT_EQ(ChangePUK("12345678", "87654321"), 0);
    // The marker is written after the new PUK was accepted. Its length 07 is the four-byte offset
    // object plus 53 01 01, one byte of value 01.
    EXPECT_EQ(Sent(),
              (Lines{kSelectApplication, kVerifyPuk, "00 24 01 07 08 38 37 36 35 34 33 32 31",
                     kSelectMarker, "00 D7 00 00 07 54 02 00 00 53 01 01"}));
    flag = 0;
    EXPECT_EQ(GetPUKFlag(&flag), 0);
    EXPECT_EQ(flag, 0);
}

// A token may lack the marker file. Then the SELECT is the last marker command: nothing is read or
// written, the flag is 0, and both calls still succeed.
TEST_F(cardbridge_passwords, TokenWithoutMarker) {
    talun_sim::Profile profile;
    profile.pukMarker = std::nullopt;
    // Connects a token built from this profile in place of the one the fixture prepared.
    Connect(profile);
    unsigned char flag = 0;
    EXPECT_EQ(GetPUKFlag(&flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kSelectMarker}));

    EXPECT_EQ(ChangePUK("12345678", "87654321"), 0);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kVerifyPuk,
                             "00 24 01 07 08 38 37 36 35 34 33 32 31", kSelectMarker}));
}

TEST_F(cardbridge_passwords, MarkerAlreadyChanged) {
    talun_sim::Profile profile;
    // 01 is the value ChangePUK writes, so this token looks like one whose PUK was changed in an
    // earlier session.
    profile.pukMarker = 0x01;
    Connect(profile);
    unsigned char flag = 0;
    EXPECT_EQ(GetPUKFlag(&flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(GetPUKFlag(nullptr), 102);
}

// The verify function is needed to prove that the value set while unblocking is really in force.
struct UnblockCase {
    const char* name;
    int32_t (*unblock)(const char*, const char*);
    int32_t (*verify)(const char*);
    uint8_t ref;
};

class UnblockTest : public TokenTest, public ::testing::WithParamInterface<UnblockCase> {
  protected:
    // The reference as two hex digits, ready to be placed as the fourth byte of an expected
    // command.
    std::string Ref() const { return talun_sim::hex(std::vector{GetParam().ref}); }
};

// The PUK is checked first, and a wrong one ends the call: 3 tries become 2, giving 142, and no
// reset is sent for the blocked password.
TEST_P(UnblockTest, WrongPukLeavesTheCounterAlone) {
    const UnblockCase& c = GetParam();
    card_->setRetriesLeft(kPuk, 3);
    card_->setRetriesLeft(c.ref, 0);
    EXPECT_EQ(c.unblock("00000000", "4321"), 142);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, "00 20 00 07 08 30 30 30 30 30 30 30 30"}));
    EXPECT_EQ(card_->retriesLeft(c.ref), 0);
}

// Unblocking takes three steps after the SELECT: verify the PUK, reset the counter with 2C 03, and
// set the new value with 24 01. The reset brings the counter from 0 back to 10.
TEST_P(UnblockTest, ResetsTheCounterAndSetsTheNewValue) {
    const UnblockCase& c = GetParam();
    card_->setRetriesLeft(c.ref, 0);
    EXPECT_EQ(c.unblock("12345678", "4321"), 0);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kVerifyPuk, "00 2C 03 " + Ref() + " 00",
                             "00 24 01 " + Ref() + " 04 34 33 32 31"}));
    EXPECT_EQ(card_->retriesLeft(c.ref), 10);
    EXPECT_EQ(c.verify("4321"), 0);
}

TEST_P(UnblockTest, WithoutNewValueOnlyResets) {
    const UnblockCase& c = GetParam();
    card_->setRetriesLeft(c.ref, 0);
    // Null means "keep the old value", so the call ends successfully after the reset. An empty
    // string counts as a missing value instead and gives 3.
    EXPECT_EQ(c.unblock("12345678", nullptr), 0);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kVerifyPuk, "00 2C 03 " + Ref() + " 00"}));
    EXPECT_EQ(card_->retriesLeft(c.ref), 10);

    // An empty new value is refused only after the counter was reset.
    card_->setRetriesLeft(c.ref, 0);
    EXPECT_EQ(c.unblock("12345678", ""), 3);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kVerifyPuk, "00 2C 03 " + Ref() + " 00"}));
    EXPECT_EQ(card_->retriesLeft(c.ref), 10);
}

// The PUK is checked before the SELECT, and a null new value does not change the result.
TEST_P(UnblockTest, MissingPukSendsNothing) {
    const UnblockCase& c = GetParam();
    EXPECT_EQ(c.unblock("", "4321"), 102);
    EXPECT_EQ(c.unblock(nullptr, nullptr), 102);
    EXPECT_TRUE(Sent().empty());
}

INSTANTIATE_TEST_SUITE_P(cardbridge_passwords, UnblockTest,
                         ::testing::Values(UnblockCase{"PIN", UnblockPIN, VerifyPinNoReset, kPin},
                                           UnblockCase{"Note", UnblockNotePas, VerifyNoteNoReset,
                                                       kNote}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(cardbridge_passwords, TokenThatRefusesTheApplication) {
    // The current token's exchanges now reach a card without the application.
    talun_sim::Profile other;
    other.otherCard = true;
    // The loopback was built on the old card, so it goes before that card is replaced, and a new
    // one is made for the new card.
    loopback_.reset();
    card_ = std::make_unique<talun_sim::Card>(other);
    loopback_ = std::make_unique<talun_sim::Loopback>(*card_);
    // The refused SELECT ends the call with 120, and the PIN is not sent to a card that lacks the
    // application.
    EXPECT_EQ(VerifyPIN("1234", 0), 120);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication}));
    EXPECT_EQ(ErrorText(), "Ошибка: Устройство вернуло некорректный статус.");
}

TEST_F(cardbridge_passwords, UnreachableTokenGives116) {
    loopback_.reset();  // the callback now answers nothing
    EXPECT_EQ(VerifyPUK("12345678"), 116);
    EXPECT_EQ(ErrorText(), "Ошибка: Ошибка коммуникации со считывателем.");
}

// A successful call does not clear the stored error, so the text still tells of the wrong PIN
// before it. Callers must go by the result code, not by the text.
TEST_F(cardbridge_passwords, SuccessLeavesTheApiErrorAlone) {
    EXPECT_EQ(VerifyPIN("99999", 0), 149);
    EXPECT_EQ(VerifyPIN("1234", 0), 0);
    EXPECT_EQ(ErrorText(), "Ошибка: Неверный пароль. Осталось попыток:  9");
}

}  // namespace
