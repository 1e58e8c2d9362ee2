// ReaderConnection over a real host, messenger and channel, against the
// scripted fake plug-in; no Qt event loop runs, so every call waits on a
// condition variable.
#include <reader_connection/reader_connection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rig.h"

namespace reader_connection_test {
namespace {

using channel::EncodableList;
using channel::EncodableValue;
using reader_connection::Bytes;
using reader_connection::ChannelUsageError;
using reader_connection::ReaderConnection;

using namespace std::chrono_literals;

// Inheriting Rig lets the TEST_F bodies name connection, fake and host directly. GoogleTest builds
// a new fixture object for each test, so scripts, recorded calls and cached values do not carry
// over. The aliases further down give the same class several suite names.
class ConnectionTest : public ::testing::Test, public Rig {};

// Builds the expected failure text for an exact comparison. The name "Connect" with the message
// "нет связи" gives "Ошибка вызова нативной функции Connect: нет связи."; the full stop is added
// here, so the message is passed without one. A change of wording in the connection has to be
// repeated here.
QString channelFailure(const QString& name, const QString& message) {
    return "Ошибка вызова нативной функции " + name + ": " + message + ".";
}

// Every operation, with the exact call it sends and the status it leaves.
// `result` starts at kUntouched, so "left alone" is told apart from "set".
constexpr int kUntouched = 77;

// One row of the operation table. The method name is used twice: to script the reply before the
// run and to check the recorded call after it.
struct OperationCase {
    std::string label;
    std::string method;
    // nullopt and an empty map are different expectations: readerInit must send no arguments at
    // all, while readerGetGroupList must send a map with no keys.
    std::optional<Arguments> arguments;
    EncodableValue reply;
    // Holds kUntouched for operations that must not write the status on success, such as
    // readerEncryptMes with a non-empty reply.
    int resultAfter;
    // Runs the operation and checks what it returns.
    std::function<void(ReaderConnection&)> run;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OperationCase. Without it a failing row would be printed as raw bytes instead of its label.
void PrintTo(const OperationCase& c, std::ostream* os) {
    *os << c.label;
}

// The rows rely on the state the test body sets up before run: version 5 is where {"ver", 5} comes
// from, and "cached" and "cached note" are the values the useCached rows must send in place of
// "typed". A row that needs NFC or another version sets it in its own lambda.
const std::vector<OperationCase> kOperations = {
    {"readerInit", "Init", std::nullopt, EncodableValue(), 0,
     [](auto& c) { EXPECT_EQ(c.readerInit(), 0); }},
    {"readerCheckOneTalun", "CheckOneTalun", std::nullopt, 124, 124,
     [](auto& c) { EXPECT_FALSE(c.readerCheckOneTalun()); }},
    {"readerCheckOneTalun one token", "CheckOneTalun", std::nullopt, 0, 0,
     [](auto& c) { EXPECT_TRUE(c.readerCheckOneTalun()); }},
    {"readerCheck", "CheckReader", Arguments{{"isNFC", false}}, 9, 9,
     [](auto& c) { EXPECT_EQ(c.readerCheck(), 9); }},
    {"readerCheck NFC", "CheckReader", Arguments{{"isNFC", true}}, 0, 0,
     [](auto& c) {
         // The flag is read at the time of the call and travels as the isNFC argument; the row
         // above sends the same method with false because it leaves the field alone.
         c.isNFC = true;
         EXPECT_EQ(c.readerCheck(), 0);
     }},
    {"readerConnect skipGetSN", "Connect", Arguments{{"isNFC", false}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerConnect({.skipGetSN = true}), 0); }},
    {"readerDisconnect NFC", "FinishNFC", std::nullopt, -1, kUntouched,
     [](auto& c) {
         // Without this flag readerDisconnect sends nothing, and the check for exactly one call
         // would fail. The reply -1 is not taken over as a status: result stays at 77.
         c.isNFC = true;
         c.readerDisconnect();
     }},
    {"readerGetError", "GetError", std::nullopt, "OK", 0,
     [](auto& c) {
         // The status is 77 here, not the channel failure status -1, so the plug-in is asked. Its
         // text is both returned and stored in error_message, and the status becomes 0.
         EXPECT_EQ(c.readerGetError(), "OK");
         EXPECT_EQ(c.error_message, "OK");
     }},
    {"readerGetCardVer", "GetCardVer", std::nullopt, 7, 0,
     [](auto& c) { EXPECT_EQ(c.readerGetCardVer(), 7); }},
    {"readerGetCardVer none", "GetCardVer", std::nullopt, 0, 1,
     [](auto& c) { EXPECT_EQ(c.readerGetCardVer(), 0); }},
    {"readerGetDefPUKFlag", "GetDefPUKFlag", std::nullopt, true, kUntouched,
     [](auto& c) { EXPECT_TRUE(c.readerGetDefPUKFlag()); }},
    {"readerVerifyPin", "VerifyPIN", Arguments{{"pin", "1234"}, {"is_old_ver", false}}, 142, 142,
     [](auto& c) { EXPECT_EQ(c.readerVerifyPin("1234"), 142); }},
    {"readerVerifyPin old NFC token", "VerifyPIN", Arguments{{"pin", "1234"}, {"is_old_ver", true}},
     0, 0,
     [](auto& c) {
         // With NFC on and version 4, is_old_ver goes out as true. The plain readerVerifyPin row
         // runs without NFC on version 5 and sends false.
         c.isNFC = true;
         c.current_card_ver = 4;
         EXPECT_EQ(c.readerVerifyPin("1234"), 0);
     }},
    {"readerVerifyPin useCached", "VerifyPIN", Arguments{{"pin", "cached"}, {"is_old_ver", false}},
     0, 0, [](auto& c) { EXPECT_EQ(c.readerVerifyPin("typed", true), 0); }},
    {"readerVerifyNotePas", "VerifyNotePas", Arguments{{"pin", "блокнот"}}, 141, 141,
     [](auto& c) { EXPECT_EQ(c.readerVerifyNotePas("блокнот"), 141); }},
    {"readerVerifyNotePas useCached", "VerifyNotePas", Arguments{{"pin", "cached note"}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerVerifyNotePas("typed", true), 0); }},
    {"readerVerifyPUK", "VerifyPUK", Arguments{{"pin", "87654321"}}, 3, 3,
     [](auto& c) { EXPECT_EQ(c.readerVerifyPUK("87654321"), 3); }},
    {"readerVerifyClear", "VerifyClear", Arguments{{"pin", "erase"}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerVerifyClear("erase"), 0); }},
    {"readerChangePin", "ChangePIN", Arguments{{"pin", "1234"}, {"new_pin", "5678"}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerChangePin("1234", "5678"), 0); }},
    {"readerUnblockPin", "UnblockPIN", Arguments{{"puk", "87654321"}, {"new_pin", "5678"}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerUnblockPin("87654321", "5678"), 0); }},
    {"readerChangePuk", "ChangePUK", Arguments{{"puk", "87654321"}, {"new_puk", "11223344"}}, 108,
     108, [](auto& c) { EXPECT_EQ(c.readerChangePuk("87654321", "11223344"), 108); }},
    {"readerChangeClearPas", "ChangeClear", Arguments{{"pas", "old"}, {"new_pas", "new"}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerChangeClearPas("old", "new"), 0); }},
    {"readerChangeNotePas", "ChangeNotePas", Arguments{{"pas", "old"}, {"new_pas", "new"}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerChangeNotePas("old", "new"), 0); }},
    {"readerUnblockNotePas", "UnblockNotePas", Arguments{{"puk", "87654321"}, {"new_pin", "new"}},
     0, 0, [](auto& c) { EXPECT_EQ(c.readerUnblockNotePas("87654321", "new"), 0); }},
    {"readerChangeNotePolicy", "ChangeNotePolicy", Arguments{{"ver", 5}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerChangeNotePolicy(), 0); }},
    {"readerEncryptMes", "EncryptMes",
     Arguments{{"mes", "привет"}, {"mode", 1}, {"pas_phr", "фраза"}, {"group_name", ""}}, "A1B2",
     kUntouched, [](auto& c) { EXPECT_EQ(c.readerEncryptMes("привет", 1, "фраза", ""), "A1B2"); }},
    {"readerDecryptMes", "DecryptMes",
     Arguments{{"mes", "A1B2"}, {"mode", 3}, {"pas_phr", "фраза"}, {"group_name", "Отдел"}},
     "привет", kUntouched,
     [](auto& c) { EXPECT_EQ(c.readerDecryptMes("A1B2", 3, "фраза", "Отдел"), "привет"); }},
    {"readerEncryptFile with header", "EncryptFile",
     Arguments{{"enc_buf", Bytes{1, 2, 3}},
               {"dst_file", "/tmp/файл.txt.tlc"},
               {"mode", 2},
               {"pas_phr", "p"},
               {"group_name", ""},
               {"flag", 0x101},
               {"file_header", Bytes{9, 8}}},
     0, 0,
     [](auto& c) {
         // The optional header goes out as bytes under file_header. In the next row it is left
         // out, and the key is then still sent, with a null value, so the plug-in sees the same
         // set of keys either way.
         EXPECT_EQ(
             c.readerEncryptFile({1, 2, 3}, "/tmp/файл.txt.tlc", 2, "p", "", 0x101, Bytes{9, 8}),
             0);
     }},
    {"readerEncryptFile without header", "EncryptFile",
     Arguments{{"enc_buf", Bytes{1}},
               {"dst_file", "/tmp/out"},
               {"mode", 1},
               {"pas_phr", ""},
               {"group_name", ""},
               {"flag", 0x200},
               {"file_header", EncodableValue()}},
     1, 1, [](auto& c) { EXPECT_EQ(c.readerEncryptFile({1}, "/tmp/out", 1, "", "", 0x200), 1); }},
    {"readerDecryptFile", "DecryptFile",
     Arguments{{"enc_buf", Bytes{7}},
               {"dst_file", "/tmp/out"},
               {"mode", 3},
               {"pas_phr", "p"},
               {"group_name", "Отдел"},
               {"flag", 0x300}},
     0, 0,
     [](auto& c) { EXPECT_EQ(c.readerDecryptFile({7}, "/tmp/out", 3, "p", "Отдел", 0x300), 0); }},
    {"readerGetGroupList", "GetGroupList", Arguments{}, EncodableList{"\x01Отдел", "\x02Склад"},
     kUntouched,
     [](auto& c) {
         // The leading byte, 0x01 or 0x02, must come back as part of each entry, and the order is
         // kept. When adding names, mind that a \x escape takes in every hex digit after it: a
         // name starting with a Latin A to F would be swallowed by the escape.
         EXPECT_EQ(c.readerGetGroupList(), (QStringList{"\x01Отдел", "\x02Склад"}));
     }},
    {"readerCreateGroup", "CreateGroup", Arguments{{"group_name", "Отдел"}, {"pas_phr", "p"}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerCreateGroup("Отдел", "p"), 0); }},
    {"readerRenameGroup", "RenameGroup",
     Arguments{{"group_name", "Отдел"}, {"new_group_name", "Склад"}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerRenameGroup("Отдел", "Склад"), 0); }},
    {"readerChangePasPhrGroup", "ChangePasPhrGroup",
     Arguments{{"group_name", "Отдел"}, {"pas_phr", "p2"}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerChangePasPhrGroup("Отдел", "p2"), 0); }},
    {"readerDeleteGroup", "DeleteGroup", Arguments{{"group_name", "Отдел"}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerDeleteGroup("Отдел"), 0); }},
    {"readerCreateRequestForGroup", "CreateRequestForGroup", Arguments{{"pas_phr", "p"}}, "0A0B",
     kUntouched, [](auto& c) { EXPECT_EQ(c.readerCreateRequestForGroup("p"), "0A0B"); }},
    {"readerCreateInviteForGroup", "CreateInviteForGroup",
     Arguments{{"group_name", "Отдел"}, {"group_data", "0A0B"}}, "0C0D", kUntouched,
     [](auto& c) { EXPECT_EQ(c.readerCreateInviteForGroup("Отдел", "0A0B"), "0C0D"); }},
    {"readerAcceptInviteForGroup", "AcceptInviteForGroup",
     Arguments{{"group_name", "Отдел"}, {"pas_phr", "p"}, {"group_data", "0C0D"}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerAcceptInviteForGroup("Отдел", "p", "0C0D"), 0); }},
    {"readerGetNoteInf", "GetNoteInf", Arguments{{"ver", 5}, {"is_second", false}},
     std::vector<int32_t>{4096, 2}, 0,
     [](auto& c) {
         // The reply has to be a typed int32 vector; the same numbers in an EncodableList are
         // refused, as the misuse table shows. The caller passes no argument, so is_second false
         // is the default.
         EXPECT_EQ(c.readerGetNoteInf(), (std::vector<int32_t>{4096, 2}));
     }},
    {"readerReadNote", "ReadNote", Arguments{{"off", 30}, {"size", 256}}, Bytes{1, 2, 3}, 0,
     [](auto& c) {
         EXPECT_EQ(c.readerReadNote(30, 256), (Bytes{1, 2, 3}));
     }},
    {"readerWriteNote", "WriteNote",
     Arguments{{"off", 10}, {"data", Bytes{4, 5}}, {"is_second", false}}, 0, 0,
     [](auto& c) {
         // The caller gives only offset and data; is_second false is added by the connection.
         EXPECT_EQ(c.readerWriteNote(10, {4, 5}), 0);
     }},
    {"readerCreateNote", "CreateNote", std::nullopt, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerCreateNote(), 0); }},
    {"readerClearNote", "ClearNote", Arguments{{"ver", 5}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerClearNote(), 0); }},
    {"readerGetDublData", "GetDublData", Arguments{{"src_puk", "87654321"}}, "DATA", kUntouched,
     [](auto& c) { EXPECT_EQ(c.readerGetDublData("87654321"), "DATA"); }},
    {"readerSetDublData", "SetDublData", Arguments{{"dst_puk", "87654321"}, {"data", "DATA"}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerSetDublData("87654321", "DATA"), 0); }},
    {"readerCleanCard", "CleanCard", Arguments{{"ver", 5}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerCleanCard(), 0); }},
    {"readerGenDSKey", "GenDSKey", Arguments{{"ver", 5}}, 0, 0,
     [](auto& c) { EXPECT_EQ(c.readerGenDSKey(), 0); }},
};

// Does not inherit Rig, unlike ConnectionTest: the test body creates one as a local, so each row
// starts from a new plug-in and connection.
class reader_connection_operations : public ::testing::TestWithParam<OperationCase> {};

// Prepares the connection, scripts one reply, runs the row's operation, then compares the recorded
// call and the final status. The return value is checked inside the row's own lambda.
TEST_P(reader_connection_operations, SendsItsCallAndSetsTheStatus) {
    const auto& c = GetParam();
    Rig rig;
    // Must come before run. 77 is not a value any row's reply or expected status uses otherwise,
    // so finding it afterwards shows that the operation did not write the field.
    rig.connection.result = kUntouched;
    rig.connection.current_card_ver = 5;
    // The two caches get different texts, so an operation that reads the wrong one sends an
    // argument that does not match its row.
    rig.connection.cached_pas = "cached";
    rig.connection.cached_note_pas = "cached note";
    // A row with a null EncodableValue still scripts a successful reply carrying null. That
    // differs from not scripting the method, which gives the not-implemented reply.
    rig.fake->reply(c.method, c.reply);

    c.run(rig.connection);

    const auto calls = rig.fake->calls();
    // An ASSERT, because the next lines index calls[0], which would be out of range if nothing was
    // sent. The exact count also catches an operation that makes a second call, for example to
    // fetch an error text.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, c.method);
    // Compares whole maps, so an extra or missing key fails the row as well as a wrong value.
    EXPECT_EQ(calls[0].arguments, c.arguments);
    EXPECT_EQ(rig.connection.result, c.resultAfter);
}

// No name generator is given, so the tests are numbered by row: inserting a row shifts the numbers
// of those after it. The label shows up through PrintTo.
INSTANTIATE_TEST_SUITE_P(All, reader_connection_operations, ::testing::ValuesIn(kOperations));

// An error reply: the failure text under the name the operation reports.
struct ErrorCase {
    std::string label;
    std::string method;
    // Kept apart from method because the two can differ: readerGetDefPUKFlag, readerVerifyNotePas,
    // readerGetNoteInf and readerGetDublData report their own name in the text, while the other
    // rows report the channel method.
    QString name;
    // Runs the operation and checks what it returns on a channel failure.
    std::function<void(ReaderConnection&)> run;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.label;
}

// What an operation returns on a channel failure depends on its type: -1 for a status code, false
// for a flag, 0 for the version, and an empty text or list otherwise. An empty result alone
// therefore does not tell a channel failure from an empty reply; the status does, -1 against 1.
const std::vector<ErrorCase> kErrorCases = {
    {"readerInit", "Init", "Init", [](auto& c) { EXPECT_EQ(c.readerInit(), -1); }},
    {"readerCheckOneTalun", "CheckOneTalun", "CheckOneTalun",
     [](auto& c) { EXPECT_FALSE(c.readerCheckOneTalun()); }},
    {"readerCheck", "CheckReader", "CheckReader", [](auto& c) { EXPECT_EQ(c.readerCheck(), -1); }},
    {"readerConnect", "Connect", "Connect", [](auto& c) { EXPECT_EQ(c.readerConnect(), -1); }},
    {"readerGetError", "GetError", "GetError",
     [](auto& c) {
         // Puts the status at a value other than -1, because after a channel failure
         // readerGetError returns the stored text without a call, and then the scripted error
         // would never be reached.
         c.result = 0;
         const QString text = c.readerGetError();
         EXPECT_EQ(text, c.error_message);
     }},
    {"readerGetCardVer", "GetCardVer", "GetCardVer",
     [](auto& c) { EXPECT_EQ(c.readerGetCardVer(), 0); }},
    {"readerGetDefPUKFlag", "GetDefPUKFlag", "readerGetDefPUKFlag",
     [](auto& c) { EXPECT_FALSE(c.readerGetDefPUKFlag()); }},
    {"readerVerifyPin", "VerifyPIN", "VerifyPIN",
     [](auto& c) {
         EXPECT_EQ(c.readerVerifyPin("1234"), -1);
         // A PIN that the token never confirmed must not enter the cache, otherwise a later
         // useCached call would send it.
         EXPECT_TRUE(c.cached_pas.isEmpty());
     }},
    {"readerVerifyNotePas", "VerifyNotePas", "readerVerifyNotePas",
     [](auto& c) { EXPECT_EQ(c.readerVerifyNotePas("pw"), -1); }},
    {"readerEncryptMes", "EncryptMes", "EncryptMes",
     [](auto& c) { EXPECT_EQ(c.readerEncryptMes("m", 1, "p", ""), ""); }},
    {"readerEncryptFile", "EncryptFile", "EncryptFile",
     [](auto& c) { EXPECT_EQ(c.readerEncryptFile({1}, "/tmp/out", 1, "p", "", 0x100), -1); }},
    {"readerGetGroupList", "GetGroupList", "GetGroupList",
     [](auto& c) { EXPECT_TRUE(c.readerGetGroupList().isEmpty()); }},
    {"readerGetNoteInf", "GetNoteInf", "readerGetNoteInf",
     [](auto& c) { EXPECT_TRUE(c.readerGetNoteInf().empty()); }},
    {"readerReadNote", "ReadNote", "ReadNote",
     [](auto& c) { EXPECT_TRUE(c.readerReadNote(0, 30).empty()); }},
    {"readerCreateNote", "CreateNote", "CreateNote",
     [](auto& c) {
         EXPECT_EQ(c.readerCreateNote(), -1);
         // The switch to version 4 happens on success only; after a failed call the version stays
         // at its initial 0.
         EXPECT_EQ(c.current_card_ver, 0);
     }},
    {"readerGetDublData", "GetDublData", "readerGetDublData",
     [](auto& c) { EXPECT_EQ(c.readerGetDublData("87654321"), ""); }},
    {"readerDisconnect", "FinishNFC", "FinishNFC",
     [](auto& c) {
         // The failure row needs NFC as well, since FinishNFC is sent only then. Unlike a normal
         // reply, which leaves the status alone, an error reply sets it to -1.
         c.isNFC = true;
         c.readerDisconnect();
     }},
};

class reader_connection_error_replies : public ::testing::TestWithParam<ErrorCase> {};

// Checks the text and the status that follow an error reply; each row's lambda has already checked
// the return value. No exception may leave the operation here, in contrast to the misuse cases
// below.
TEST_P(reader_connection_error_replies, BecomeTheChannelFailureText) {
    const auto& c = GetParam();
    Rig rig;
    // Code and message are both given, and the expected text contains the message alone. The code
    // takes its place only when there is no message, as the next test shows.
    rig.fake->replyError(c.method, "E_CHANNEL", "нет связи");

    c.run(rig.connection);

    EXPECT_EQ(rig.connection.error_message, channelFailure(c.name, "нет связи"));
    EXPECT_EQ(rig.connection.result, -1);
}

INSTANTIATE_TEST_SUITE_P(All, reader_connection_error_replies, ::testing::ValuesIn(kErrorCases));

using reader_connection_failures = ConnectionTest;

// With no message the code fills the gap, so the text ends in "VerifyPUK: E_CHANNEL." and the user
// never gets an empty reason.
TEST_F(reader_connection_failures, AnErrorReplyWithoutMessageNamesItsCode) {
    fake->replyError("VerifyPUK", "E_CHANNEL", std::nullopt);
    EXPECT_EQ(connection.readerVerifyPUK("87654321"), -1);
    EXPECT_EQ(connection.error_message, channelFailure("VerifyPUK", "E_CHANNEL"));
}

// Anything but an error reply is a fault of the build and reaches the caller.
struct MisuseCase {
    std::string label;
    std::string method;
    std::optional<EncodableValue> reply;  // nullopt: not implemented
    std::function<void(ReaderConnection&)> run;
};

void PrintTo(const MisuseCase& c, std::ostream* os) {
    *os << c.label;
}

// Replies are matched by type without conversion: the text "0" is not the code 0, the number 1 is
// not true, and null is not an empty text. In the group list the first entry is valid and the
// second is not, so each element has to be checked, not just the container.
const std::vector<MisuseCase> kMisuseCases = {
    {"not implemented", "Init", std::nullopt, [](auto& c) { c.readerInit(); }},
    {"code as text", "VerifyPIN", "0", [](auto& c) { c.readerVerifyPin("1234"); }},
    {"text as code", "EncryptMes", 0, [](auto& c) { c.readerEncryptMes("m", 1, "p", ""); }},
    {"group list with a number", "GetGroupList", EncodableList{"\x01Отдел", 1},
     [](auto& c) { c.readerGetGroupList(); }},
    {"note info as a generic list", "GetNoteInf", EncodableList{4096, 2},
     [](auto& c) { c.readerGetNoteInf(); }},
    {"note bytes as text", "ReadNote", "0102", [](auto& c) { c.readerReadNote(0, 2); }},
    {"flag as a number", "GetDefPUKFlag", 1, [](auto& c) { c.readerGetDefPUKFlag(); }},
    {"error text as null", "GetError", EncodableValue(),
     [](auto& c) {
         // As in the error table, a status other than -1 is needed for the call to be made at all;
         // otherwise the null reply would never arrive and nothing would throw.
         c.result = 0;
         c.readerGetError();
     }},
};

class reader_connection_misuse : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(reader_connection_misuse, ThrowsChannelUsageError) {
    const auto& c = GetParam();
    Rig rig;
    // Rows without a reply leave the script empty, and the fake plug-in then answers not
    // implemented.
    if (c.reply) rig.fake->reply(c.method, *c.reply);
    EXPECT_THROW(c.run(rig.connection), ChannelUsageError);
}

INSTANTIATE_TEST_SUITE_P(All, reader_connection_misuse, ::testing::ValuesIn(kMisuseCases));

// Building a connection on a host with no plug-in succeeds; the fault shows at the first call. The
// test uses its own host because the fixture's one has the fake plug-in behind it.
TEST_F(reader_connection_failures, AHostWithoutPluginThrows) {
    reader_connection::PluginHost bare;
    ReaderConnection unplugged(bare);
    EXPECT_THROW(unplugged.readerInit(), ChannelUsageError);
}

// Connect succeeds, then GetSN delivers a number where text is expected. The exception has to pass
// through readerConnect unchanged rather than being turned into the -1 of a channel failure.
TEST_F(reader_connection_failures, ASerialNumberOfTheWrongTypeThrowsFromConnect) {
    fake->reply("Connect", 0);
    fake->reply("GetSN", 14);
    EXPECT_THROW(connection.readerConnect(), ChannelUsageError);
}

// readerDecryptMes turns every failure into its own text instead.
TEST_F(reader_connection_failures, DecryptMesReportsEveryFailureAsItsOwnText) {
    // Differs from the text of channelFailure, which has one more word, so the two cannot share a
    // helper.
    const QString prefix = "Ошибка вызова функции DecryptMes: ";
    // Each entry pairs a script with a text the message must contain. The scripts are an error
    // reply, a not-implemented reply and a reply of the wrong type; the last two would throw from
    // other operations such as readerEncryptMes.
    const std::vector<std::pair<std::function<void()>, QString>> failures = {
        {[&] { fake->replyError("DecryptMes", "E_CHANNEL", "неверная фраза"); }, "неверная фраза"},
        {[&] { fake->answer("DecryptMes", [](auto&, auto result) { result.notImplemented(); }); },
         "DecryptMes"},
        {[&] { fake->reply("DecryptMes", 5); }, "DecryptMes"},
    };
    for (const auto& [script, detail] : failures) {
        SCOPED_TRACE(detail.toStdString());
        // Scripting the same method again replaces the previous answer, so each round sees its own
        // failure.
        script();
        // Clears the -1 left by the round before; without this the status check would pass even if
        // the operation did not write it.
        connection.result = 0;
        EXPECT_EQ(connection.readerDecryptMes("A1", 1, "p", ""), "");
        EXPECT_EQ(connection.result, -1);
        EXPECT_TRUE(connection.error_message.startsWith(prefix))
            << connection.error_message.toStdString();
        // Only the start, one detail and the end are compared, so the wording between them may
        // change for the not-implemented and wrong-type cases.
        EXPECT_TRUE(connection.error_message.contains(detail))
            << connection.error_message.toStdString();
        EXPECT_TRUE(connection.error_message.endsWith('.'));
        // The stored text comes back without a call, because the status is -1. GetError is not
        // scripted here, so asking the plug-in could not produce this text.
        EXPECT_EQ(connection.readerGetError(), connection.error_message);
    }
}

TEST_F(reader_connection_failures, GetErrorAfterAChannelFailureMakesNoCall) {
    fake->replyError("EncryptMes", "E_CHANNEL", "нет связи");
    // Scripted with a different text on purpose: if readerGetError did ask the plug-in, both the
    // returned text and the list of methods below would show it.
    fake->reply("GetError", "текст плагина");
    connection.readerEncryptMes("m", 1, "p", "");

    EXPECT_EQ(connection.readerGetError(), channelFailure("EncryptMes", "нет связи"));
    EXPECT_EQ(fake->methods(), std::vector<std::string>{"EncryptMes"});
}

// 142 is an answer of the plug-in, not a channel failure, so its reason is still to be fetched.
// Fetching it sets the status to 0: a caller that needs the 142 has to read it before calling
// readerGetError.
TEST_F(reader_connection_failures, GetErrorAfterATokenFailureAsksThePlugin) {
    fake->reply("VerifyPIN", 142);
    fake->reply("GetError", "Неверный ПИН-код");
    connection.readerVerifyPin("0000");

    EXPECT_EQ(connection.readerGetError(), "Неверный ПИН-код");
    EXPECT_EQ(connection.error_message, "Неверный ПИН-код");
    EXPECT_EQ(connection.result, 0);
    EXPECT_EQ(fake->methods(), (std::vector<std::string>{"VerifyPIN", "GetError"}));
}

// Text and list operations: an empty reply is a failure (result 1) whose
// reason the plug-in gives; a later non-empty reply leaves `result` alone.
struct EmptyReplyCase {
    std::string label;
    std::string method;
    EncodableValue empty;
    // A reply that counts as success; the test only checks that the operation returns something
    // for it.
    EncodableValue full;
    // Runs the operation; true when it returned nothing.
    std::function<bool(ReaderConnection&)> returnsEmpty;
};

void PrintTo(const EmptyReplyCase& c, std::ostream* os) {
    *os << c.label;
}

const std::vector<EmptyReplyCase> kEmptyReplyCases = {
    {"readerEncryptMes", "EncryptMes", "", "A1",
     [](auto& c) { return c.readerEncryptMes("m", 1, "p", "").isEmpty(); }},
    {"readerDecryptMes", "DecryptMes", "", "m",
     [](auto& c) { return c.readerDecryptMes("A1", 1, "p", "").isEmpty(); }},
    {"readerCreateRequestForGroup", "CreateRequestForGroup", "", "0A",
     [](auto& c) { return c.readerCreateRequestForGroup("p").isEmpty(); }},
    {"readerCreateInviteForGroup", "CreateInviteForGroup", "", "0B",
     [](auto& c) { return c.readerCreateInviteForGroup("g", "0A").isEmpty(); }},
    {"readerGetDublData", "GetDublData", "", "DATA",
     [](auto& c) { return c.readerGetDublData("87654321").isEmpty(); }},
    {"readerGetGroupList", "GetGroupList", EncodableList{}, EncodableList{"\x01g"},
     [](auto& c) { return c.readerGetGroupList().isEmpty(); }},
};

class reader_connection_empty_replies : public ::testing::TestWithParam<EmptyReplyCase> {};

// Runs the operation twice on one connection, first with the empty reply, then with the full one,
// and looks at the status after each. A non-empty reply does not write 0, so a caller must judge
// these operations by what they return, not by the status.
TEST_P(reader_connection_empty_replies, FailWithStatusOneAndLaterSuccessKeepsTheStatus) {
    const auto& c = GetParam();
    Rig rig;
    auto& connection = rig.connection;
    rig.fake->reply("GetError", "причина");
    rig.fake->reply("VerifyPIN", 142);

    rig.fake->reply(c.method, c.empty);
    EXPECT_TRUE(c.returnsEmpty(connection));
    EXPECT_EQ(connection.result, 1);
    // The status 1 is not a channel failure, so the plug-in is asked for the reason. This call
    // also resets the status to 0, which is why a new one is planted next.
    EXPECT_EQ(connection.readerGetError(), "причина");

    // Leaves 142 as the status, a value that neither an empty reply (1) nor a usual success (0)
    // would produce, so the last check can tell that it was kept.
    connection.readerVerifyPin("0000");
    rig.fake->reply(c.method, c.full);
    EXPECT_FALSE(c.returnsEmpty(connection));
    EXPECT_EQ(connection.result, 142);
}

INSTANTIATE_TEST_SUITE_P(All, reader_connection_empty_replies,
                         ::testing::ValuesIn(kEmptyReplyCases));

// Notepad reads: empty is a failure the plug-in explains, anything else a
// success; the status is set both ways.
TEST_F(reader_connection_failures, EmptyNoteRepliesLetGetErrorAskThePlugin) {
    fake->reply("GetError", "Ошибка чтения");
    // The reads are stored as functions so that the same pair runs first against empty and then
    // against filled replies; they look up the script at the time they run.
    const std::vector<std::function<bool()>> reads = {
        [&] { return connection.readerGetNoteInf().empty(); },
        [&] { return connection.readerReadNote(0, 30).empty(); },
    };
    fake->reply("GetNoteInf", std::vector<int32_t>{});
    fake->reply("ReadNote", Bytes{});
    for (const auto& read : reads) {
        EXPECT_TRUE(read());
        EXPECT_EQ(connection.result, 1);
        EXPECT_EQ(connection.readerGetError(), "Ошибка чтения");
    }
    fake->reply("GetNoteInf", std::vector<int32_t>{4096, 1});
    // A single zero byte is a success: what counts is the length of the reply, not its content.
    fake->reply("ReadNote", Bytes{0});
    for (const auto& read : reads) {
        // Starts from the failure status, so the 0 below proves that a successful notepad read
        // writes it, unlike the text and list operations above.
        connection.result = 1;
        EXPECT_FALSE(read());
        EXPECT_EQ(connection.result, 0);
    }
}

// The value of the Init reply is ignored: a number, a text and null all give 0. Init can therefore
// fail only through an error reply, which gives -1, or a missing implementation, which throws.
TEST_F(reader_connection_failures, InitAcceptsAnyReply) {
    for (const EncodableValue& reply : {EncodableValue(0), EncodableValue("x"), EncodableValue()}) {
        fake->reply("Init", reply);
        connection.result = 5;
        EXPECT_EQ(connection.readerInit(), 0);
        EXPECT_EQ(connection.result, 0);
    }
}

using reader_connection_connect = ConnectionTest;

// The full path of a connect: Connect, then GetSN, then GetCardVer, each made only once the one
// before it succeeded. The tests below cut the path at each of these points.
TEST_F(reader_connection_connect, ReadsSerialNumberAndVersion) {
    fake->reply("Connect", 0);
    fake->reply("GetSN", kSerial.toStdString());
    fake->reply("GetCardVer", 5);

    EXPECT_EQ(connection.readerConnect(), 0);
    EXPECT_EQ(connection.result, 0);
    EXPECT_EQ(connection.current_card_sn, kSerial);
    EXPECT_EQ(connection.current_card_ver, 5);
    EXPECT_EQ(fake->methods(), (std::vector<std::string>{"Connect", "GetSN", "GetCardVer"}));
}

TEST_F(reader_connection_connect, RejectsASerialNumberOfAnotherLength) {
    fake->reply("Connect", 0);
    fake->reply("GetCardVer", 5);
    // Lengths 13, 15 and 0: one short of the accepted 14, one over it, and nothing at all.
    for (const std::string serial : {"0123456789ABC", "0123456789ABCDE", ""}) {
        SCOPED_TRACE(serial);
        // Set anew in each round, so that the last check shows a rejected serial number does not
        // overwrite the known one.
        connection.current_card_sn = kOtherSerial;
        fake->reply("GetSN", serial);
        EXPECT_EQ(connection.readerConnect(), -1);
        EXPECT_EQ(connection.result, -1);
        EXPECT_EQ(connection.current_card_sn, kOtherSerial);
    }
    const auto methods = fake->methods();
    // GetCardVer is scripted to succeed, so its absence shows that readerConnect stops at the bad
    // serial number.
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "GetCardVer"), 0);
}

// The cached PIN belongs to kOtherSerial, but the token now in the reader is kSerial. The connect
// returns 141 and stops before the version, while the status stays 0, so the caller has to look at
// the return value. The new serial number is stored, which is what makes isPinCached false.
TEST_F(reader_connection_connect, CachedReaderReportsAnotherToken) {
    connection.cached_pas = "1234";
    connection.last_cached_card_sn = kOtherSerial;
    connection.current_card_sn = kOtherSerial;
    fake->reply("Connect", 0);
    fake->reply("GetSN", kSerial.toStdString());

    EXPECT_EQ(connection.readerConnect({.cachedReader = true}), 141);
    EXPECT_EQ(connection.result, 0);
    EXPECT_EQ(connection.current_card_sn, kSerial);
    EXPECT_FALSE(connection.isPinCached());
    EXPECT_EQ(fake->methods(), (std::vector<std::string>{"Connect", "GetSN"}));
}

TEST_F(reader_connection_connect, SkipGetSNOnlyConnects) {
    fake->reply("Connect", 0);
    EXPECT_EQ(connection.readerConnect({.skipGetSN = true}), 0);
    EXPECT_EQ(fake->methods(), std::vector<std::string>{"Connect"});
    EXPECT_TRUE(connection.current_card_sn.isEmpty());
}

// The version is read again unless the cache holds for this token and this
// instance has read it before.
TEST_F(reader_connection_connect, ReadsTheVersionOncePerInstanceWhileTheCacheHolds) {
    fake->reply("Connect", 0);
    fake->reply("GetSN", kSerial.toStdString());
    fake->reply("GetCardVer", 5);
    fake->reply("VerifyPIN", 0);
    // Counts only the version calls, because each connect also adds Connect and GetSN to the
    // record.
    const auto versionReads = [&] {
        const auto methods = fake->methods();
        return std::count(methods.begin(), methods.end(), "GetCardVer");
    };

    connection.readerConnect();
    connection.readerConnect();
    EXPECT_EQ(versionReads(), 2);  // no PIN cached yet

    // An accepted PIN fills the cache and ties it to kSerial, the token just connected; from here
    // on the cache holds.
    connection.readerVerifyPin("1234");
    // The plug-in would now report 6, so a version still at 5 after the connect confirms that it
    // was not asked again.
    fake->reply("GetCardVer", 6);
    EXPECT_EQ(connection.readerConnect({.cachedReader = true}), 0);
    EXPECT_EQ(versionReads(), 2);
    EXPECT_EQ(connection.current_card_ver, 5);

    // The copy has the same cached PIN and serial numbers but has never read a version itself.
    // Trusting the cache alone would leave its version at 0, so it reads once more: the count goes
    // from 2 to 3 and it gets 6.
    ReaderConnection fresh(host);
    fresh.cached_pas = connection.cached_pas;
    fresh.last_cached_card_sn = connection.last_cached_card_sn;
    fresh.current_card_sn = connection.current_card_sn;
    EXPECT_EQ(fresh.readerConnect(), 0);
    EXPECT_EQ(versionReads(), 3);
    EXPECT_EQ(fresh.current_card_ver, 6);
}

// The pause applies both to a failure code from the plug-in, 123, and to a channel failure, -1. In
// both cases the connect ends there, so the record holds two Connect calls and no GetSN.
TEST_F(reader_connection_connect, AFailedConnectIsHeldBackByThePause) {
    connection.connect_failure_pause = 30ms;
    const std::vector<std::pair<std::function<void()>, int>> failures = {
        {[&] { fake->reply("Connect", 123); }, 123},
        {[&] { fake->replyError("Connect", "E_CHANNEL", "нет связи"); }, -1},
    };
    for (const auto& [script, code] : failures) {
        SCOPED_TRACE(code);
        script();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(connection.readerConnect(), code);
        // Only a lower bound is checked, so a slow machine cannot fail the test, and the steady
        // clock is not moved by changes of the system time.
        EXPECT_GE(std::chrono::steady_clock::now() - start, connection.connect_failure_pause);
        EXPECT_EQ(connection.result, code);
    }
    EXPECT_EQ(connection.error_message, channelFailure("Connect", "нет связи"));
    EXPECT_EQ(fake->methods(), (std::vector<std::string>{"Connect", "Connect"}));
}

// A channel failure after "Connect" is reported like any other: -1 and the
// failure text; the serial number is kept only once it was read.
TEST_F(reader_connection_connect, ChannelFailuresOfSerialAndVersionAreReported) {
    // Each entry names the call that fails and the serial number expected afterwards. If GetSN
    // fails the old one stays; if GetCardVer fails the new one has already been stored.
    const std::vector<std::pair<std::string, QString>> failures = {
        {"GetSN", kOtherSerial},
        {"GetCardVer", kSerial},
    };
    for (const auto& [method, serialAfter] : failures) {
        SCOPED_TRACE(method);
        Rig rig;
        rig.connection.current_card_sn = kOtherSerial;
        rig.connection.current_card_ver = 3;
        rig.fake->reply("Connect", 0);
        rig.fake->reply("GetSN", kSerial.toStdString());
        // Has to follow the GetSN reply above: in the first round it overrides that script, in the
        // second it leaves it in place.
        rig.fake->replyError(method, "E_CHANNEL", "нет связи");

        EXPECT_EQ(rig.connection.readerConnect(), -1);
        EXPECT_EQ(rig.connection.result, -1);
        EXPECT_EQ(rig.connection.error_message,
                  channelFailure(QString::fromStdString(method), "нет связи"));
        EXPECT_EQ(rig.connection.current_card_sn, serialAfter);
        // The old version survives in both rounds, so after a failed GetCardVer the stored serial
        // number and version may belong to different tokens. The -1 tells the caller not to use
        // them together.
        EXPECT_EQ(rig.connection.current_card_ver, 3);
    }
}

using reader_connection_cache = ConnectionTest;

// Both caches fill only when the token accepts a non-empty value the caller
// typed; the cache then belongs to the current token.
TEST_F(reader_connection_cache, FillsOnlyForAnAcceptedValueTypedByTheCaller) {
    struct Row {
        QString value;
        bool useCached;
        int reply;
        bool fills;
    };
    const Row rows[] = {
        {"1234", false, 0, true},
        {"", false, 0, false},
        {"1234", false, 142, false},
        {"1234", true, 0, false},
    };
    // Member pointers let one body test both caches. Default arguments are not part of a member
    // pointer's type, so useCached has to be passed explicitly in each call.
    struct Secret {
        std::string method;
        reader_connection::SecretText ReaderConnection::*cache;
        int (ReaderConnection::*verify)(const QString&, bool);
    };
    const Secret secrets[] = {
        {"VerifyPIN", &ReaderConnection::cached_pas, &ReaderConnection::readerVerifyPin},
        {"VerifyNotePas", &ReaderConnection::cached_note_pas,
         &ReaderConnection::readerVerifyNotePas},
    };
    for (const auto& secret : secrets) {
        for (const auto& row : rows) {
            SCOPED_TRACE(secret.method + " '" + row.value.toStdString() + "' reply " +
                         std::to_string(row.reply) + (row.useCached ? " cached" : ""));
            Rig rig;
            auto& c = rig.connection;
            // Starts from a filled cache of another token, so that "not filled" means both the
            // value and its serial number are unchanged. For "1234" with reply 142 the cache stays
            // "old" and still belongs to kOtherSerial.
            c.*secret.cache = "old";
            c.last_cached_card_sn = kOtherSerial;
            c.current_card_sn = kSerial;
            rig.fake->reply(secret.method, row.reply);

            // The outer parentheses are required, because a call binds more tightly than the .*
            // operator.
            EXPECT_EQ((c.*secret.verify)(row.value, row.useCached), row.reply);
            EXPECT_EQ(c.*secret.cache, row.fills ? row.value : "old");
            EXPECT_EQ(c.last_cached_card_sn, row.fills ? kSerial : kOtherSerial);
        }
    }
}

// After a successful change the cache holds the new PIN "5678", but it stays tied to the serial
// number it had. With another token in the reader, as here, isPinCached therefore does not become
// true. A refused change, 142, leaves "1234" in place.
TEST_F(reader_connection_cache, ChangeAndUnblockReplaceThePinButNotItsToken) {
    const std::vector<std::pair<std::string, std::function<int(ReaderConnection&)>>> changes = {
        {"ChangePIN", [](auto& c) { return c.readerChangePin("1234", "5678"); }},
        {"UnblockPIN", [](auto& c) { return c.readerUnblockPin("87654321", "5678"); }},
    };
    for (const auto& [method, change] : changes) {
        for (const int reply : {0, 142}) {
            SCOPED_TRACE(method + " reply " + std::to_string(reply));
            Rig rig;
            auto& c = rig.connection;
            c.cached_pas = "1234";
            c.last_cached_card_sn = kOtherSerial;
            c.current_card_sn = kSerial;
            rig.fake->reply(method, reply);

            EXPECT_EQ(change(c), reply);
            EXPECT_EQ(c.cached_pas, reply == 0 ? "5678" : "1234");
            EXPECT_EQ(c.last_cached_card_sn, kOtherSerial);
        }
    }
}

TEST_F(reader_connection_cache, HoldsOnlyForANonEmptyValueOnTheTokenItBelongsTo) {
    struct Row {
        QString value;
        QString lastSerial;
        QString currentSerial;
        bool holds;
    };
    // Two empty serial numbers are equal but must not count as a match, otherwise a cache would
    // seem valid before any token was read.
    const Row rows[] = {
        {"1234", kSerial, kSerial, true}, {"", kSerial, kSerial, false},
        {"1234", "", kSerial, false},     {"1234", kSerial, "", false},
        {"1234", "", "", false},          {"1234", kOtherSerial, kSerial, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("'" + row.value.toStdString() + "' '" + row.lastSerial.toStdString() + "' '" +
                     row.currentSerial.toStdString() + "'");
        connection.last_cached_card_sn = row.lastSerial;
        connection.current_card_sn = row.currentSerial;
        connection.cached_pas = row.value;
        // Needed from the second round on, because the swap below leaves the previous row's value
        // in this field.
        connection.cached_note_pas.clear();
        EXPECT_EQ(connection.isPinCached(), row.holds);
        EXPECT_FALSE(connection.isPinNoteCached());
        // Moves the value to the other cache and empties the first, so the same row checks that
        // each query looks at its own field while both share the serial numbers.
        std::swap(connection.cached_pas, connection.cached_note_pas);
        EXPECT_EQ(connection.isPinNoteCached(), row.holds);
        EXPECT_FALSE(connection.isPinCached());
    }
}

using reader_connection_version = ConnectionTest;

// A refused CreateNote, 105, leaves version 7. A successful one sets 4 without asking the plug-in,
// and the following ClearNote already sends {"ver", 4}.
TEST_F(reader_connection_version, CreateNoteSwitchesToVersionFourForLaterCalls) {
    connection.current_card_ver = 7;
    fake->reply("CreateNote", 105);
    EXPECT_EQ(connection.readerCreateNote(), 105);
    EXPECT_EQ(connection.current_card_ver, 7);

    fake->reply("CreateNote", 0);
    fake->reply("ClearNote", 0);
    EXPECT_EQ(connection.readerCreateNote(), 0);
    EXPECT_EQ(connection.current_card_ver, 4);
    connection.readerClearNote();
    EXPECT_EQ(fake->calls().back().arguments, (Arguments{{"ver", 4}}));
}

// Unlike readerGetCardVer, this method works from the stored version. 0 means none is known and
// gives status 1; 5 gives status 0. The status is set to -1 before each round so that the write is
// visible.
TEST_F(reader_connection_version, GetCardVerReportsTheKnownVersionWithoutACall) {
    for (const auto& [version, status] : {std::pair{0, 1}, std::pair{5, 0}}) {
        connection.current_card_ver = version;
        connection.result = -1;
        EXPECT_EQ(connection.GetCardVer(), version);
        EXPECT_EQ(connection.result, status);
    }
    EXPECT_TRUE(fake->calls().empty());
}

TEST_F(reader_connection_version, ADisconnectWithoutNfcMakesNoCall) {
    connection.readerDisconnect();
    // Init makes no call either and leaves NFC off, so the disconnect after it stays silent just
    // like the one before it.
    connection.Init();
    EXPECT_FALSE(connection.isNFC);
    connection.readerDisconnect();
    EXPECT_TRUE(fake->calls().empty());
}

using reader_connection_file = ConnectionTest;

TEST_F(reader_connection_file, ATenMebibyteChunkArrivesWhole) {
    Bytes chunk(10 * 1024 * 1024);
    // Neighbouring bytes differ: the sequence starts 7, 38, 69 and wraps at 256, with index 8
    // giving 255 and index 9 giving 30. A chunk shifted by a few bytes would not compare equal, as
    // it would if filled with one value.
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i * 31 + 7);
    // Copied before the call, because the chunk itself is moved into it and cannot be compared
    // afterwards.
    const Bytes expected = chunk;
    fake->answer("EncryptFile", [&expected](const channel::MethodCall& call, auto result) {
        const auto* buffer = call.argument("enc_buf");
        // The comparison runs inside the plug-in's answer and comes back as a status: 0 for a
        // match, 99 for a missing or different buffer. Capturing expected by reference works
        // because the connection waits for the reply.
        result.success(buffer && *buffer == EncodableValue(expected) ? 0 : 99);
    });
    EXPECT_EQ(connection.readerEncryptFile(std::move(chunk), "/tmp/out", 1, "p", "", 0x101), 0);
}

// A borrowed chunk is in the call before `meanwhile` runs: refilling the
// caller's buffer there must not change what the plug-in gets.
TEST_F(reader_connection_file, ABorrowedChunkMayBeRefilledMeanwhile) {
    Bytes buffer(2 * 1024 * 1024, 0x11);
    fake->answer("DecryptFile", [](const channel::MethodCall& call, auto result) {
        const auto* chunk = call.argument("enc_buf");
        const auto* bytes = chunk ? std::get_if<Bytes>(chunk) : nullptr;
        // Checks for the old filling, 0x11. Had the call kept pointing at the caller's buffer, the
        // refill with 0x22 could show up here and give 99.
        result.success(bytes && *bytes == Bytes(2 * 1024 * 1024, 0x11) ? 0 : 99);
    });
    EXPECT_EQ(
        connection.readerDecryptFile(std::span<const uint8_t>(buffer), "/tmp/out", 1, "p", "",
                                     0x100, [&] { std::fill(buffer.begin(), buffer.end(), 0x22); }),
        0);
    // Confirms that meanwhile did run; without it the check in the plug-in would pass for lack of
    // any refill.
    EXPECT_EQ(buffer, Bytes(2 * 1024 * 1024, 0x22));
}

// The routines read the next chunk in `meanwhile`, while the plug-in works;
// a failed read must not return before the plug-in is done with the output
// file, which the caller deletes next.
TEST_F(reader_connection_file, MeanwhileRunsDuringTheCallAndItsFailureWaitsForTheReply) {
    std::promise<void> meanwhileRan;
    std::atomic<bool> replied = false;
    fake->answer("DecryptFile", [&](const channel::MethodCall&, auto result) {
        // The reply is held until meanwhile has set the promise, so the two overlap. The limit of
        // 30 seconds keeps a broken run from hanging for good.
        meanwhileRan.get_future().wait_for(std::chrono::seconds(30));
        // Leaves a gap between the throw in meanwhile and the reply. If the call returned as soon
        // as meanwhile failed, replied would still be false when it is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        replied = true;
        result.success(0);
    });
    EXPECT_EQ(connection.readerDecryptFile({1}, "/tmp/out", 1, "p", "", 0x100,
                                           [&] { meanwhileRan.set_value(); }),
              0);

    replied = false;
    // A promise can be set and can hand out its future only once, so the second call needs a new
    // one. It is replaced while no call is running, since the plug-in's answer uses the same
    // object.
    meanwhileRan = {};
    const auto readFails = [&] {
        // Set before the throw, otherwise the plug-in would wait out its full time limit.
        meanwhileRan.set_value();
        throw std::runtime_error("read failed");
    };
    // Written as try and catch rather than EXPECT_THROW, because replied has to be read at the
    // moment the exception arrives, together with its text.
    try {
        connection.readerDecryptFile({1}, "/tmp/out", 1, "p", "", 0, readFails);
        ADD_FAILURE() << "the failure of meanwhile was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "read failed");
        // The exception surfaces only after the plug-in has finished. The flag is atomic because
        // it is written on the platform thread and read here.
        EXPECT_TRUE(replied);
    }
}

}  // namespace
}  // namespace reader_connection_test
