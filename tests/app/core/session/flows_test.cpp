// The token flows of the application shell (token check, PIN entry, start-up,
// password change, group list) with a scripted screen context, against a
// scripted plug-in on the real channel.
#include "core/groups/load_group_list.h"
#include "core/passwords/password_change.h"
#include "core/session/app_session.h"
#include "core/session/start_up.h"
#include "core/session/token_check.h"
#include "scripted_screen_context.h"

#include <fake_plugin.h>
#include <reader_connection/reader_connection.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using channel::EncodableList;
using channel::EncodableValue;
using reader_connection::ReaderConnection;
using reader_connection_test::FakePlugin;

// Runs the shell's token flows against a fake plug-in, which answers by method name and records
// the calls, and a scripted screen, which takes its answers from queues and records what was
// shown. A test first sets the replies and screen answers, then calls a flow, then compares its
// result with the recorded calls, dialogs and cached state. The fixture owns one session, so
// replies, call history and the PIN cache carry over between several flow calls within a test. Two
// derived fixtures prepare a working start and a verified token, and their tests override single
// replies to steer the flow off that path.
const QString kSerial = "0123456789ABCD";
const QString kOtherSerial = "FEDCBA98765432";
const std::string kCachedPin = "1234";

const QString kWrongToken =
    "Не то устройство ТАЛУН. \r\nПодключите устройство ТАЛУН, с которым работали, и нажмите "
    "кнопку 'ОК'";
// Texts are compared exactly: the first sentence here writes "Талун", while the connection texts
// expected inline in other tests write "ТАЛУН", so one can't stand in for the other.
const QString kNoConnection =
    "Не удалось соединиться с устройством Талун. \r\nПодключите устройство ТАЛУН и нажмите "
    "кнопку 'ОК'";

// Members initialise in declaration order: the session needs the host, and the two references bind
// to objects inside the session. By the time the constructor body runs, all of them are usable.
class app_flow : public testing::Test {
  protected:
    app_flow() {
        host.registerPlugin(&reader_connection_test::registerFakePlugin);
        // Fetched after the registration, so that the pointer refers to the fake attached to this
        // fixture's host.
        fake = reader_connection_test::lastFakePlugin();
        // Without a pause between failed connections, the test with fifty attempts runs at once.
        connection.connect_failure_pause = std::chrono::milliseconds(0);
        fake->reply("GetCardVer", 18);
        // A default that counts as "no error": the group list flow accepts an empty list with this
        // reply and reports a failure with another text.
        fake->reply("GetError", std::string("OK"));
    }

    // Answers `method` with the values in turn, the last one from then on.
    void sequence(const std::string& method, std::vector<EncodableValue> values) {
        // The position lives behind a shared pointer because the handler captures by value and its
        // call operator is const; copies of the handler also keep counting together.
        auto next = std::make_shared<size_t>(0);
        fake->answer(method,
                     [values, next](const channel::MethodCall&, channel::MethodResult result) {
                         // The index stops at the last entry, so `values` must not be empty. With
                         // {124, 0} the first call gets 124, the second 0, and the third min(2, 1)
                         // = 1, again 0.
                         result.success(values[std::min(*next, values.size() - 1)]);
                         ++*next;
                     });
    }

    // VerifyPIN (or another verification) answered by the value sent.
    void verifyAnswers(const std::string& method, std::map<std::string, int32_t> byValue,
                       int32_t otherwise) {
        // Both parameters are captured by value, since the handler runs long after this helper has
        // returned.
        fake->answer(method, [byValue, otherwise](const channel::MethodCall& call,
                                                  channel::MethodResult result) {
            const auto& map = std::get<channel::EncodableMap>(call.arguments);
            // The call must carry a map with a string under "pin", whichever verification it is:
            // PUK, clear and note passwords travel under that key too.
            const auto& pin = std::get<std::string>(*channel::findValue(map, "pin"));
            const auto it = byValue.find(pin);
            // A value missing from the table gets `otherwise`, so an unexpected PIN is refused or
            // fails instead of passing unnoticed.
            result.success(it == byValue.end() ? otherwise : it->second);
        });
    }

    // A token in the reader; the connection already lost it (CheckReader fails).
    void tokenToReconnect(const QString& serial) {
        // The non-zero CheckReader reply is what sends the flow on to Connect and then GetSN; with
        // 0 the serial set here would not matter to the check.
        fake->reply("CheckReader", 1);
        fake->reply("Connect", 0);
        fake->reply("GetSN", serial.toStdString());
    }

    // The PIN is stored together with the serial it belongs to. Followed by a reconnect that
    // reports the same serial the PIN may be reused; with another serial it may not.
    void cachePinFor(const QString& serial) {
        connection.cached_pas = QString::fromStdString(kCachedPin);
        connection.last_cached_card_sn = serial;
        connection.current_card_sn = serial;
    }

    std::vector<std::string> methods() const { return fake->methods(); }

    // The "pin" values sent with `method`, in order.
    std::vector<std::string> sent(const std::string& method, const char* key = "pin") const {
        // The whole history of the fixture is searched, not just the latest flow, so tests that
        // call several flows see the values add up.
        std::vector<std::string> values;
        for (const auto& call : fake->calls()) {
            if (call.method != method) continue;
            values.push_back(std::get<std::string>(call.arguments->at(key)));
        }
        return values;
    }

    // Counts calls since the fixture was built, including those of earlier flow calls in the same
    // test.
    int count(const std::string& method) const {
        // methods() returns a new vector each time, so it is kept in a local: begin() and end()
        // must come from the same one.
        const auto all = methods();
        return static_cast<int>(std::count(all.begin(), all.end(), method));
    }

    reader_connection::PluginHost host;
    FakePlugin* fake = nullptr;
    AppSession session{host};
    ReaderConnection& connection = session.readerConnection();
    GroupList& groupList = session.groupList();
    ScriptedScreenContext screen;
};

// ---- checkAndReconnectReader ----

TEST_F(app_flow, StillVerifiedPinNeedsNoDialog) {
    // CheckReader 0 means the connection still stands, so no Connect is expected in the call list
    // below.
    fake->reply("CheckReader", 0);
    fake->reply("VerifyPIN", 0);
    EXPECT_TRUE(checkAndReconnectReader(screen, session));
    EXPECT_EQ(methods(), (std::vector<std::string>{"CheckReader", "VerifyPIN"}));
    // The empty value asks whether the token still counts as verified; 0 settles it, and no real
    // PIN is sent.
    EXPECT_EQ(sent("VerifyPIN"), std::vector<std::string>{""});
    EXPECT_TRUE(screen.shown.empty());
}

// With askPin off, a working connection is enough for success. VerifyPIN has no reply here, and
// the exact call list shows that it isn't tried.
TEST_F(app_flow, WithoutAskPinOnlyTheTokenIsChecked) {
    fake->reply("CheckReader", 0);
    EXPECT_TRUE(checkAndReconnectReader(screen, session, {.askPin = false}));
    EXPECT_EQ(methods(), std::vector<std::string>{"CheckReader"});
}

TEST_F(app_flow, ReplugWithTheCachedPinSendsItWithoutDialog) {
    tokenToReconnect(kSerial);
    cachePinFor(kSerial);
    // The empty value has a reply of its own, but the expected list holds just the cached PIN:
    // after a reconnect to the same serial the flow skips the empty query.
    verifyAnswers("VerifyPIN", {{"", 1}, {kCachedPin, 0}}, 143);
    EXPECT_TRUE(checkAndReconnectReader(screen, session));
    EXPECT_EQ(sent("VerifyPIN"), std::vector<std::string>{kCachedPin});
    EXPECT_TRUE(screen.shown.empty());
}

// With cachedReader set, the serial read after the reconnect must match the remembered one. The
// mismatch is reported before any PIN is sent, so the cached PIN never reaches a different token.
// Cancel then ends the check with false.
TEST_F(app_flow, AnotherTokenWithCachedReaderIsTheWrongToken) {
    tokenToReconnect(kOtherSerial);
    cachePinFor(kSerial);
    screen.messageAnswers = {kAnswerCancel};
    EXPECT_FALSE(checkAndReconnectReader(screen, session, {.cachedReader = true}));
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].title, "Ошибка");
    EXPECT_EQ(screen.messages[0].text, kWrongToken);
    EXPECT_EQ(screen.messages[0].cancelText, QString("Отмена"));
    EXPECT_EQ(count("VerifyPIN"), 0);
}

// Without cachedReader a different token is accepted, but what was remembered for the previous one
// is dropped: the groups are emptied, the old PIN isn't sent, and the PIN just entered replaces it
// in the cache.
TEST_F(app_flow, AnotherTokenWithoutCachedReaderAsksForThePinAndEmptiesTheGroups) {
    tokenToReconnect(kOtherSerial);
    cachePinFor(kSerial);
    verifyAnswers("VerifyPIN", {{"4321", 0}}, 143);
    groupList = {{"old", true}};
    screen.passwordEntries = {"4321"};
    EXPECT_TRUE(checkAndReconnectReader(screen, session));
    EXPECT_EQ(sent("VerifyPIN"), std::vector<std::string>{"4321"});  // the cache no longer holds
    EXPECT_TRUE(groupList.isEmpty());
    EXPECT_TRUE(screen.messages.empty());
    EXPECT_EQ(connection.cached_pas, "4321");
}

// Each of these four codes counts as the token refusing the PIN. The flow must go straight to the
// entry dialog, without an error message and without a second try of the same value, which could
// use up another attempt on the token.
TEST_F(app_flow, ACachedPinTheTokenRefusesIsNeverSentAgain) {
    for (const int refusal : {143, 140, 155, 108}) {
        SCOPED_TRACE(refusal);
        tokenToReconnect(kSerial);
        // Set again in each round, because the round before ended with "5678" accepted and the
        // cache changed.
        cachePinFor(kSerial);
        verifyAnswers("VerifyPIN", {{kCachedPin, refusal}, {"5678", 0}}, 1);
        // A new screen per round keeps shown[0] the first dialog of this round.
        ScriptedScreenContext fresh;
        fresh.passwordEntries = {"5678"};
        // The fake's history spans all the rounds, so the PINs are collected from this position
        // on.
        const auto before = fake->calls().size();
        EXPECT_TRUE(checkAndReconnectReader(fresh, session));
        std::vector<std::string> pins;
        const auto calls = fake->calls();
        for (auto i = before; i < calls.size(); ++i) {
            if (calls[i].method == "VerifyPIN") {
                pins.push_back(std::get<std::string>(calls[i].arguments->at("pin")));
            }
        }
        EXPECT_EQ(pins, (std::vector<std::string>{kCachedPin, "5678"}));
        EXPECT_TRUE(fresh.messages.empty());
        ASSERT_FALSE(fresh.shown.empty());
        EXPECT_EQ(fresh.shown[0].kind, ShownKind::PasswordEntry);
    }
}

// 110 is outside the refusal codes of the previous test, so it doesn't lead to the PIN dialog. The
// user gets the request to attach the token instead, and Cancel ends the check.
TEST_F(app_flow, AnyOtherReplyToTheCachedPinIsAConnectionProblem) {
    tokenToReconnect(kSerial);
    cachePinFor(kSerial);
    verifyAnswers("VerifyPIN", {{kCachedPin, 110}}, 1);
    screen.messageAnswers = {kAnswerCancel};
    EXPECT_FALSE(checkAndReconnectReader(screen, session));
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].text,
              "Не удалось соединиться с устройством ТАЛУН. \r\nПодключите устройство ТАЛУН и "
              "нажмите кнопку 'ОК'");
}

TEST_F(app_flow, SeveralTokensAreAskedAwayAndOkTriesAgain) {
    fake->reply("CheckReader", 1);
    // The first attempt finds too many tokens; OK on the message leads to the second, which gets
    // 0. Hence one message and two Connect calls.
    sequence("Connect", {124, 0});
    fake->reply("GetSN", kSerial.toStdString());
    screen.messageAnswers = {kAnswerOk};
    EXPECT_TRUE(checkAndReconnectReader(screen, session, {.askPin = false}));
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].text,
              "Подключено более одного устройства ТАЛУН. \r\nПодключите ровно одно устройство "
              "ТАЛУН и нажмите кнопку 'ОК'");
    EXPECT_EQ(count("Connect"), 2);
}

TEST_F(app_flow, FiftyFailedAttemptsEndTheCheck) {
    fake->reply("CheckReader", 1);
    fake->reply("Connect", 101);
    // One answer for each of the 50 failed attempts and one more for the closing message.
    screen.messageAnswers.assign(51, kAnswerOk);
    EXPECT_FALSE(checkAndReconnectReader(screen, session));
    EXPECT_EQ(count("Connect"), 50);
    ASSERT_EQ(screen.messages.size(), 51u);
    // Index 49 belongs to the fiftieth attempt and still asks to try again; index 50 is the extra
    // message that ends the check.
    EXPECT_EQ(screen.messages[49].text, kNoConnection);
    EXPECT_EQ(screen.messages[50].text,
              "Не удалось соединиться с устройством ТАЛУН. \r\nПревышено максимальное количество "
              "попыток присоединения. Попробуйте перезапустить приложение.");
    // No cancel text: there is nothing left to choose, so the message can just be acknowledged.
    EXPECT_FALSE(screen.messages[50].cancelText);
}

TEST_F(app_flow, NotepadCheckUsesTheNotepadPassword) {
    fake->reply("CheckReader", 1);
    fake->reply("Connect", 0);
    fake->reply("GetSN", kSerial.toStdString());
    verifyAnswers("VerifyNotePas", {{"note", 0}}, 143);
    screen.passwordEntries = {"note"};
    // is_note_pin changes both the dialog's title and the operation. With nothing cached the
    // password comes from the dialog, and the PIN must stay out of it altogether.
    EXPECT_TRUE(checkAndReconnectReader(screen, session, {.is_note_pin = true}));
    EXPECT_EQ(screen.shown[0].title, "Пароль Блокнота");
    EXPECT_EQ(sent("VerifyNotePas"), std::vector<std::string>{"note"});
    EXPECT_EQ(count("VerifyPIN"), 0);
}

// ---- verifyPin ----

TEST_F(app_flow, VerifyPinWithoutAskingTheUser) {
    verifyAnswers("VerifyPIN", {{"", 0}}, 143);
    EXPECT_TRUE(verifyPin(connection, false));
    EXPECT_EQ(sent("VerifyPIN"), std::vector<std::string>{""});

    // Now the empty query fails, so the outcome depends on the cache: false while it is empty,
    // true once it holds a PIN the token accepts.
    verifyAnswers("VerifyPIN", {{"", 1}, {kCachedPin, 0}}, 143);
    EXPECT_FALSE(verifyPin(connection, false));  // nothing cached yet
    cachePinFor(kSerial);
    EXPECT_TRUE(verifyPin(connection, false));
    // The list covers all three calls so far: "" accepted, "" failed with nothing cached, then ""
    // failed and followed by the cached PIN.
    EXPECT_EQ(sent("VerifyPIN"), (std::vector<std::string>{"", "", "", kCachedPin}));

    // The second argument selects the note password. Its empty query is accepted at once, so a
    // single call is enough.
    verifyAnswers("VerifyNotePas", {{"", 0}}, 143);
    EXPECT_TRUE(verifyPin(connection, true));
    EXPECT_EQ(count("VerifyNotePas"), 1);
}

// ---- The entry dialog's verification ----

TEST_F(app_flow, EntryDialogReportsBlockedAndWrongValues) {
    fake->reply("CheckReader", 0);
    verifyAnswers("VerifyPIN", {{"1111", 108}, {"2222", 142}}, 1);
    fake->reply("GetError", std::string("Неверный ПИН. Осталось попыток: 2"));
    // The dialog stays open after each failure: the empty entry is turned down without a call, the
    // next two are sent and refused, and nullopt stands for the user cancelling, which ends it
    // with false.
    screen.passwordEntries = {"", "1111", "2222", std::nullopt};
    screen.messageAnswers = {kAnswerOk, kAnswerOk};
    EXPECT_FALSE(showPinValidate(screen, session, PasMode::ModePIN));
    EXPECT_EQ(sent("VerifyPIN"), (std::vector<std::string>{"1111", "2222"}));
    // Titles and texts alternate. 108 has a fixed text for the blocked PIN, while 142 shows
    // whatever GetError returns.
    EXPECT_EQ(screen.texts(),
              (QStringList{"ПИН код", "Необходимо ввести ПИН код", "Ошибка", "ПИН заблокирован!",
                           "Ошибка", "Неверный ПИН. Осталось попыток: 2"}));
    // A PIN goes into the cache after the token has accepted it, so refused entries leave it
    // empty.
    EXPECT_TRUE(connection.cached_pas.isEmpty());
}

TEST_F(app_flow, EntryDialogWithoutTokenSaysSo) {
    fake->reply("CheckReader", 1);
    fake->reply("Connect", 101);
    screen.passwordEntries = {"1234", std::nullopt};
    // Cancel answers the reconnect's own request; OK acknowledges the dialog's error that follows.
    // The second password entry then cancels the dialog.
    screen.messageAnswers = {kAnswerCancel, kAnswerOk};
    EXPECT_FALSE(showPinValidate(screen, session, PasMode::ModePIN));
    EXPECT_EQ(screen.messageTexts(),
              (QStringList{kNoConnection, "Ошибка соединения с устройством"}));
    EXPECT_EQ(count("VerifyPIN"), 0);
}

TEST_F(app_flow, EntryDialogSendsEachModeToItsOperation) {
    const std::pair<PasMode, const char*> modes[] = {{PasMode::ModePIN, "VerifyPIN"},
                                                     {PasMode::ModePUK, "VerifyPUK"},
                                                     {PasMode::ModeClear, "VerifyClear"},
                                                     {PasMode::ModePasNote, "VerifyNotePas"}};
    fake->reply("CheckReader", 0);
    for (const auto& [mode, method] : modes) {
        // Just the operation under test accepts "secret" here; a mode sent to the wrong one would
        // leave this method's list of sent values empty.
        verifyAnswers(method, {{"secret", 0}}, 143);
        screen.passwordEntries = {"secret"};
        EXPECT_TRUE(showPinValidate(screen, session, mode, false)) << method;
        EXPECT_EQ(sent(method), std::vector<std::string>{"secret"}) << method;
    }
    EXPECT_EQ(connection.cached_pas, "secret");  // only the PIN fills the cache
}

// ---- startAppl ----

class app_start : public app_flow {
  protected:
    app_start() {
        fake->reply("Init", EncodableValue());
        fake->reply("CheckOneTalun", 0);
        fake->reply("Connect", 0);
        fake->reply("GetSN", kSerial.toStdString());
        fake->reply("GetDefPUKFlag", false);
        fake->reply("CheckReader", 0);
        verifyAnswers("VerifyPIN", {{"1234", 0}}, 143);
        screen.passwordEntries = {"1234"};
    }
};

TEST_F(app_start, OneTokenAndTheRightPinStart) {
    // A leftover entry makes the emptying of the group list during the start visible.
    groupList = {{"left over", false}};
    EXPECT_EQ(startAppl(screen, screen, session), StartOutcome::Started);
    EXPECT_EQ(screen.shown[0].kind, ShownKind::Progress);
    EXPECT_EQ(screen.shown[0].text, "Подключение...");
    EXPECT_FALSE(screen.progressOpen);
    EXPECT_TRUE(groupList.isEmpty());
    EXPECT_TRUE(screen.messages.empty());
    const auto all = methods();
    // Only the first six calls are compared; they fix the order up to the PUK flag, and what the
    // PIN dialog calls afterwards is left open.
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 6),
              (std::vector<std::string>{"Init", "CheckOneTalun", "Connect", "GetSN", "GetCardVer",
                                        "GetDefPUKFlag"}));
    EXPECT_EQ(connection.cached_pas, "1234");
}

TEST_F(app_start, TheRequestRepeatsUntilOneTokenIsLeft) {
    // Two searches report several tokens and the third finds one, which gives two requests
    // answered with OK and three searches.
    sequence("CheckOneTalun", {124, 124, 0});
    screen.messageAnswers = {kAnswerOk, kAnswerOk};
    EXPECT_EQ(startAppl(screen, screen, session), StartOutcome::Started);
    EXPECT_EQ(screen.messageTexts(),
              QStringList(2, "Подключите ровно одно устройство ТАЛУН и нажмите ОК"));
    EXPECT_EQ(count("CheckOneTalun"), 3);
}

// Declining the request ends the start before any connection is made, and the progress screen must
// not be left open.
TEST_F(app_start, CancelLeavesTheStartScreenAsItWas) {
    fake->reply("CheckOneTalun", 124);
    screen.messageAnswers = {kAnswerCancel};
    EXPECT_EQ(startAppl(screen, screen, session), StartOutcome::Declined);
    EXPECT_FALSE(screen.progressOpen);
    EXPECT_EQ(count("Connect"), 0);
}

// A failed Init and a failed Connect give the same outcome. The PUK flag is still read once after
// the error, so a change that returns early from the start would break this test.
TEST_F(app_start, AFailedInitSkipsTheConnection) {
    fake->replyError("Init", "init_failed", std::string("no service"));
    EXPECT_EQ(startAppl(screen, screen, session), StartOutcome::ConnectFailed);
    EXPECT_EQ(count("Connect"), 0);
    EXPECT_EQ(count("GetDefPUKFlag"), 1);
    EXPECT_FALSE(screen.progressOpen);
    EXPECT_EQ(screen.shown.size(), 1u);  // the progress screen only: no PIN dialog
}

TEST_F(app_start, AFailedConnectionEndsWithoutThePinDialog) {
    fake->reply("Connect", 101);
    EXPECT_EQ(startAppl(screen, screen, session), StartOutcome::ConnectFailed);
    EXPECT_EQ(screen.shown.size(), 1u);
}

// The warning is advice, not a condition: Cancel skips the PUK change, and the start goes on to
// the PIN dialog.
TEST_F(app_start, FactoryPukWarningCancelledStillAsksForThePin) {
    fake->reply("GetDefPUKFlag", true);
    screen.messageAnswers = {kAnswerCancel};
    EXPECT_EQ(startAppl(screen, screen, session), StartOutcome::Started);
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].text, "Установлено значение PUK по умолчанию! Смените PUK!");
    EXPECT_EQ(screen.messages[0].okText, "Сменить PUK");
    EXPECT_EQ(screen.messages[0].cancelText, QString("Отмена"));
    EXPECT_EQ(screen.shown.back().kind, ShownKind::PasswordEntry);
}

TEST_F(app_start, FactoryPukWarningOpensThePukChangeFirst) {
    fake->reply("GetDefPUKFlag", true);
    screen.messageAnswers = {kAnswerOk};
    screen.passwordChangeResults = {true};
    EXPECT_EQ(startAppl(screen, screen, session), StartOutcome::Started);
    // Asserted, not expected, because the indexing below needs four entries: progress at 0, the
    // warning at 1, the PUK change at 2 and the PIN entry at 3.
    ASSERT_GE(screen.shown.size(), 4u);
    EXPECT_EQ(screen.shown[2].kind, ShownKind::PasswordChange);
    EXPECT_EQ(screen.shown[2].title, "Сменить PUK");
    EXPECT_EQ(screen.shown[3].kind, ShownKind::PasswordEntry);
}

// Cancelling the PIN has its own outcome, distinct from a declined request and from a failed
// connection.
TEST_F(app_start, PinCancelledKeepsTheStartScreen) {
    screen.passwordEntries = {std::nullopt};
    EXPECT_EQ(startAppl(screen, screen, session), StartOutcome::PinRefused);
    EXPECT_EQ(count("VerifyPIN"), 0);
}

// ---- PasswordChangeButPress ----

TEST_F(app_flow, EachPasswordChangeGoesToItsOperation) {
    // The argument names differ between operations: unblocking either password sends "puk" with
    // "new_pin", even for the note password, whose ordinary change uses "pas" and "new_pas".
    struct Case {
        PasChangeMode mode;
        const char* method;
        const char* currentKey;
        const char* newKey;
    };
    const Case cases[] = {
        {PasChangeMode::changePIN, "ChangePIN", "pin", "new_pin"},
        {PasChangeMode::unblockPIN, "UnblockPIN", "puk", "new_pin"},
        {PasChangeMode::changePUK, "ChangePUK", "puk", "new_puk"},
        {PasChangeMode::changeClear, "ChangeClear", "pas", "new_pas"},
        {PasChangeMode::changePasNote, "ChangeNotePas", "pas", "new_pas"},
        {PasChangeMode::unblockPasNote, "UnblockNotePas", "puk", "new_pin"},
    };
    fake->reply("CheckReader", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        fake->reply(c.method, 0);
        screen.messageAnswers = {kAnswerOk};
        EXPECT_TRUE(PasswordChangeButPress(screen, session, c.mode, "old", "new"));
        // back() picks the latest call; the refused round below adds another one for the same
        // method.
        EXPECT_EQ(sent(c.method, c.currentKey).back(), "old");
        EXPECT_EQ(sent(c.method, c.newKey).back(), "new");
        EXPECT_EQ(screen.messages.back().title, "Сообщение");
        EXPECT_EQ(screen.messages.back().text, pasChangeTexts(c.mode).success);

        // The second half of each round replaces the success reply with a refusal. The text of
        // GetError must reach the user unchanged under the error title, and the GetError reply
        // stays in place for later rounds, whose successful halves must not show it.
        fake->reply(c.method, 142);
        fake->reply("GetError", std::string("Неверное значение. Осталось попыток: 2"));
        screen.messageAnswers = {kAnswerOk};
        EXPECT_FALSE(PasswordChangeButPress(screen, session, c.mode, "bad", "new"));
        EXPECT_EQ(screen.messages.back().title, "Ошибка");
        EXPECT_EQ(screen.messages.back().text, "Неверное значение. Осталось попыток: 2");
    }
    EXPECT_EQ(count("VerifyPIN"), 0);  // the PIN is never asked for
}

// The connection is checked before the change is sent. Once the user cancels the reconnect,
// neither the old nor the new PIN leaves the application.
TEST_F(app_flow, PasswordChangeWithoutTokenSendsNothing) {
    fake->reply("CheckReader", 1);
    fake->reply("Connect", 101);
    screen.messageAnswers = {kAnswerCancel};
    EXPECT_FALSE(PasswordChangeButPress(screen, session, PasChangeMode::changePIN, "1", "2"));
    EXPECT_EQ(count("ChangePIN"), 0);
}

// ---- GetGroupList ----

class app_groups : public app_flow {
  protected:
    app_groups() {
        fake->reply("CheckReader", 0);
        // VerifyPIN accepts any value, including the empty query, so these tests get past the
        // check without a dialog.
        fake->reply("VerifyPIN", 0);
    }
};

TEST_F(app_groups, LoadsTheTokensListInOrder) {
    // The first byte of each entry is a flag and not part of the name: 1 gives true, 2 gives
    // false. In such literals the character after the escape must not be a hex digit, or the
    // compiler would read it as part of the escape.
    fake->reply("GetGroupList",
                EncodableList{std::string("\x01Отдел"), std::string("\x02Partners")});
    GetGroupList(screen, session);
    EXPECT_EQ(groupList, (QList<GroupRecord>{{"Отдел", true}, {"Partners", false}}));
    GetGroupList(screen, session);  // cached now
    EXPECT_EQ(count("GetGroupList"), 1);
    EXPECT_TRUE(screen.shown.empty());
}

// An empty list can't be told from one not yet loaded, so it doesn't work as a cache and the token
// is asked again. With GetError at "OK" this is a normal result and shows no message.
TEST_F(app_groups, ATokenWithoutGroupsIsAskedEveryTime) {
    fake->reply("GetGroupList", EncodableList{});
    GetGroupList(screen, session);
    GetGroupList(screen, session);
    EXPECT_EQ(count("GetGroupList"), 2);
    EXPECT_TRUE(groupList.isEmpty());
    EXPECT_TRUE(screen.shown.empty());
}

TEST_F(app_groups, AFailedReadIsReportedAndLeavesTheListEmpty) {
    fake->reply("GetGroupList", EncodableList{});
    // The reply to the list itself is the same as for a token without groups; this text alone
    // makes it a failed read.
    fake->reply("GetError", std::string("Ошибка чтения"));
    screen.messageAnswers = {kAnswerOk};
    GetGroupList(screen, session);
    EXPECT_EQ(screen.messageTexts(),
              QStringList{"Не удалось считать список групп. \r\nОшибка чтения"});
    EXPECT_TRUE(groupList.isEmpty());
}

// The token is checked even when the list is already filled. If that fails, the old entries stay,
// the list isn't requested, and a second message follows the cancelled reconnect request, hence
// the two answers.
TEST_F(app_groups, AFailedCheckKeepsTheCache) {
    groupList = {{"kept", false}};
    fake->reply("CheckReader", 1);
    fake->reply("Connect", 101);
    screen.messageAnswers = {kAnswerCancel, kAnswerOk};
    GetGroupList(screen, session);
    EXPECT_EQ(screen.messageTexts().back(),
              "Не удалось соединиться с устройством ТАЛУН и считать список групп. \r\nПопробуйте "
              "перезапустить приложение.");
    EXPECT_EQ(groupList, (QList<GroupRecord>{{"kept", false}}));
    EXPECT_EQ(count("GetGroupList"), 0);
}

}  // namespace
