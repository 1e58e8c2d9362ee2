// Every export that talks to a token, called in a process that never
// connected one: 101, with 101's text from GetError (not the text of an
// earlier failure), and nothing else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cardbridge/cardbridge.h"

namespace {

// Runs a table of labelled calls without a connected token and checks the return code and the
// error text of each. Cases() builds the table over static buffers, and the calls are made later,
// in the test's loop. The test first records the text that belongs to 101, then provokes a
// different failure before each call, so a text left standing from that failure would be noticed.
// ErrorText() fetches the current text for these comparisons.
std::string ErrorText() {
    char text[1000];
    uint32_t length = sizeof text;
    EXPECT_EQ(GetError(text, &length), 0);
    return text;
}

// run holds the call back until the loop reaches it, because another failing call has to come
// right before it. name labels the case when a check fails.
struct Case {
    const char* name;
    std::function<int32_t()> run;
};

// Arguments that pass every check made before a token is needed.
std::vector<Case> Cases() {
    // Static, so the lambdas can use these after Cases() has returned, and without capturing them.
    static unsigned char buffer[8192];
    static char text[8192];
    static uint32_t length = 0;
    static int32_t a = 0, b = 0;
    static unsigned char flag = 0;
    static const std::string keyBlockHex(2 * 40, 'A');
    static const std::vector<unsigned char> keyHeader(64, 0);
    static const std::vector<unsigned char> keys(160, 1);
    // Sets the shared length when the call runs, not when the table is built, so a value changed
    // by an earlier call does not carry over. One length serves all the calls, so they must run
    // one at a time.
    auto sized = [](uint32_t size) {
        length = size;
        return &length;
    };
    // The lambdas that use sized copy it with [=], because it is a local of this function. buffer
    // and text are arrays, so sizeof gives 8192 inside the lambdas too.
    return {
        {"VerifyPIN", [] { return VerifyPIN("1234", 0); }},
        {"VerifyPUK", [] { return VerifyPUK("12345678"); }},
        {"VerifyErasePas", [] { return VerifyErasePas("1234"); }},
        {"VerifyNotePas", [] { return VerifyNotePas("1234", 0); }},
        {"ChangePIN", [] { return ChangePIN("1234", "4321"); }},
        {"ChangePUK", [] { return ChangePUK("12345678", "87654321"); }},
        {"ChangeErasePas", [] { return ChangeErasePas("1234", "4321"); }},
        {"ChangeNotePas", [] { return ChangeNotePas("1234", "4321"); }},
        {"UnblockPIN", [] { return UnblockPIN("12345678", "1234"); }},
        {"UnblockNotePas", [] { return UnblockNotePas("12345678", "1234"); }},
        {"GetPUKFlag", [] { return GetPUKFlag(&flag); }},
        {"EncryptMes", [=] { return EncryptMes("hello", text, sized(sizeof text), 1, "p", ""); }},
        {"DecryptMes",
         [=] { return DecryptMes(keyBlockHex.c_str(), text, sized(sizeof text), 1, "p", ""); }},
        {"EncryptFileData",
         [=] {
             return EncryptFileData(buffer, 16, buffer, sized(sizeof buffer), 1, "p", "",
                                    CARDBRIDGE_FILE_FIRST | CARDBRIDGE_FILE_LAST);
         }},
        {"DecryptFileData",
         [=] {
             return DecryptFileData(keyHeader.data(), 64, buffer, sized(sizeof buffer), 1, "p", "",
                                    CARDBRIDGE_FILE_FIRST);
         }},
        {"GetGroupList", [=] { return GetGroupList(buffer, sized(sizeof buffer)); }},
        {"CreateGroup", [] { return CreateGroup("team", "phrase"); }},
        {"RenameGroup", [] { return RenameGroup("team", "crew"); }},
        {"ChangePasPhrGroup", [] { return ChangePasPhrGroup("team", "phrase"); }},
        {"DeleteGroup", [] { return DeleteGroup("team"); }},
        {"CreateRequestForGroup",
         [=] { return CreateRequestForGroup("phrase", text, sized(sizeof text)); }},
        {"CreateInviteForGroup",
         [=] { return CreateInviteForGroup("team", "0102", text, sized(sizeof text)); }},
        {"AcceptInviteForGroup", [] { return AcceptInviteForGroup("0102", "team", "phrase"); }},
        {"CreateNote", [] { return CreateNote(); }},
        {"ReadNote", [=] { return ReadNote(buffer, sized(16), 0); }},
        {"WriteNote", [] { return WriteNote(buffer, 16, 0, 0); }},
        {"WriteNote second", [] { return WriteNote(buffer, 16, 0, 1); }},
        {"ClearNote", [] { return ClearNote(6); }},
        {"GetNoteInf", [] { return GetNoteInf(&a, &b, 6, 0); }},
        {"GetNoteInf second", [] { return GetNoteInf(&a, &b, 6, 1); }},
        {"ChangeNotePolicy", [] { return ChangeNotePolicy(6); }},
        {"GetDublData", [=] { return GetDublData("12345678", text, sized(sizeof text)); }},
        {"SetDublData", [] { return SetDublData("12345678", "0101AA"); }},
        {"MakeDublCard", [] { return MakeDublCard("12345678", "12345678"); }},
        {"GetKeys", [=] { return GetKeys(buffer, sized(160)); }},
        {"ChangeKeys", [] { return ChangeKeys(keys.data(), 160, "password"); }},
        {"GetSN", [] { return GetSN(text); }},
        {"GetCardVer", [] { return GetCardVer(&a); }},
        {"GenDSKey", [] { return GenDSKey(18); }},
        {"CleanCard", [] { return CleanCard(6); }},
        {"RepareTracBuf", [] { return RepareTracBuf(); }},
        {"CheckCurrentReader", [] { return CheckCurrentReader(); }},
    };
}

// Needs a process in which no earlier test has connected a token. The environment setting replaces
// an existing value and stays for the rest of the process.
TEST(cardbridge_no_token, EveryFamilyAnswers101WithItsText) {
    // CreateNote needs the service access code before it looks for a token.
    setenv("CARDBRIDGE_SERVICE_ACCESS_CODE", "0011223344556677", 1);
    // 101's own text, as GetError gives it for the code.
    ASSERT_EQ(CheckCurrentReader(), CARDBRIDGE_ERR_UNEXPECTED);
    // Taken from a live call rather than written out, so the loop compares with whatever text the
    // library gives for 101.
    const std::string noTokenText = ErrorText();
    for (const Case& c : Cases()) {
        // An earlier, different failure whose text must not linger.
        ASSERT_EQ(VerifyPIN(std::string(300, '1').c_str(), 0), CARDBRIDGE_ERR_BAD_ARGUMENT);
        // 300 digits fail the argument check, which needs no token. If the two texts were equal,
        // the last comparison in the loop would prove nothing.
        ASSERT_NE(ErrorText(), noTokenText);
        EXPECT_EQ(c.run(), CARDBRIDGE_ERR_UNEXPECTED) << c.name;
        EXPECT_EQ(ErrorText(), noTokenText) << c.name;
    }
}

}  // namespace
