// The application shell's token flows through the whole chain: the real
// plug-in on the channel, pcscd and virtual tokens in the harness's readers.
#include "core/groups/load_group_list.h"
#include "core/passwords/password_change.h"
#include "core/session/app_session.h"
#include "core/session/start_up.h"
#include "core/session/token_check.h"
#include "scripted_screen_context.h"

#include <cardbridge/cardbridge.h>
#include <reader_connection/reader_connection.h>

#include <harness_client.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using reader_connection::ReaderConnection;

// Options for tokens whose start must not raise the warning about the default PUK. A token plugged
// without them shows it, as the test of that warning relies on.
const std::vector<std::string> kChangedPuk = {"--puk-marker", "01"};

// The members depend on their order: the session is built on the host, and the two references are
// bound to objects inside the session. The harness tokens come first and so are destroyed last,
// after the session that uses them.
class app_chain : public testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp() also keeps the test body from running, so no test has to check for
        // the harness itself.
        if (!tokens.available()) GTEST_SKIP() << "needs the PC/SC harness (run through ctest)";
        host.registerPlugin(&CardbridgeRegisterWithRegistrar);
        // Failed connection attempts would otherwise wait between tries and slow down each test
        // that pulls or swaps a token.
        connection.connect_failure_pause = std::chrono::milliseconds(0);
    }

    // Starts as the start screen does, with the PIN 1234.
    StartOutcome start() {
        // Fills only the password script. Answers to message boxes must be set before the call by
        // tests that expect any, and the screen is passed twice because it plays both roles
        // startAppl asks for.
        connection.Init();
        screen.passwordEntries = {"1234"};
        return startAppl(screen, screen, session);
    }

    talun_test::HarnessTokens tokens;
    reader_connection::PluginHost host;
    AppSession session{host};
    ReaderConnection& connection = session.readerConnection();
    GroupList& groupList = session.groupList();
    ScriptedScreenContext screen;
};

TEST_F(app_chain, StartWithOneToken) {
    ASSERT_TRUE(tokens.plug(0, kChangedPuk));
    EXPECT_EQ(start(), StartOutcome::Started);
    EXPECT_TRUE(screen.messages.empty());
    // Seven serial bytes written as hex digits. The later checks compare tokens by this number.
    EXPECT_EQ(connection.current_card_sn.size(), 14);
    // Start keeps the accepted PIN, and checkAndReconnectReader() depends on it to reconnect
    // without asking.
    EXPECT_EQ(connection.cached_pas, "1234");
    EXPECT_FALSE(screen.progressOpen);
}

TEST_F(app_chain, StartAsksUntilOnlyOneTokenIsLeft) {
    ASSERT_TRUE(tokens.plug(0, kChangedPuk));
    ASSERT_TRUE(tokens.plug(1, {"--serial", "0A0B0C0D0E0F10"}));
    screen.messageAnswers = {kAnswerOk, kAnswerOk};
    // Runs while the message is open, with that message already recorded. The first OK therefore
    // still finds two tokens and leads to the second request; the second OK finds one.
    screen.onMessage = [&](const MessageRequest&) {
        // The user pulls the second token only after the second request.
        if (screen.messages.size() == 2) {
            ASSERT_TRUE(tokens.pull(1));
        }
    };
    EXPECT_EQ(start(), StartOutcome::Started);
    EXPECT_EQ(screen.messageTexts(),
              QStringList(2, "Подключите ровно одно устройство ТАЛУН и нажмите ОК"));
}

TEST_F(app_chain, FactoryPukWarningCancelledStillReachesThePinDialog) {
    ASSERT_TRUE(tokens.plug(0));
    // Cancelling declines only the PUK change. The start goes on to the PIN entry that start() has
    // scripted, hence Started.
    screen.messageAnswers = {kAnswerCancel};
    EXPECT_EQ(start(), StartOutcome::Started);
    EXPECT_EQ(screen.messageTexts(),
              QStringList{"Установлено значение PUK по умолчанию! Смените PUK!"});
}

TEST_F(app_chain, StartWithTheWrongPinThenCancel) {
    ASSERT_TRUE(tokens.plug(0, kChangedPuk));
    connection.Init();
    // The first entry is refused by the token and the second, without a value, is the user
    // cancelling the dialog. start() is not used because it would script the right PIN.
    screen.passwordEntries = {"9999", std::nullopt};
    screen.messageAnswers = {kAnswerOk};
    EXPECT_EQ(startAppl(screen, screen, session), StartOutcome::PinRefused);
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].title, "Ошибка");
    EXPECT_FALSE(screen.messages[0].text->isEmpty());
    // A refused PIN must not be kept, or a later reconnect would try it again by itself.
    EXPECT_TRUE(connection.cached_pas.isEmpty());
}

TEST_F(app_chain, CheckWithThePinStillVerifiedShowsNothing) {
    ASSERT_TRUE(tokens.plug(0, kChangedPuk));
    ASSERT_EQ(start(), StartOutcome::Started);
    // Counts every kind of screen, not only messages, so an unexpected password dialog would fail
    // the test too.
    const auto shownBefore = screen.shown.size();
    EXPECT_TRUE(checkAndReconnectReader(screen, session));
    EXPECT_EQ(screen.shown.size(), shownBefore);
}

TEST_F(app_chain, ReplugWithTheCachedPinShowsNothing) {
    ASSERT_TRUE(tokens.plug(0, kChangedPuk));
    ASSERT_EQ(start(), StartOutcome::Started);
    ASSERT_TRUE(tokens.pull(0));
    // The PIN state does not survive the pull, so the silent result means that the check
    // reconnected and verified the cached PIN on its own.
    ASSERT_TRUE(tokens.plug(0, {}, false));
    const auto shownBefore = screen.shown.size();
    EXPECT_TRUE(checkAndReconnectReader(screen, session));
    EXPECT_EQ(screen.shown.size(), shownBefore);
}

TEST_F(app_chain, AnotherTokenIsTheWrongOneForTheCachedReader) {
    ASSERT_TRUE(tokens.plug(0, kChangedPuk));
    ASSERT_EQ(start(), StartOutcome::Started);
    ASSERT_TRUE(tokens.pull(0));
    ASSERT_TRUE(tokens.plug(0, {"--serial", "0A0B0C0D0E0F10", "--puk-marker", "01"}));
    screen.messageAnswers = {kAnswerCancel};
    // With cachedReader set the flow insists on the token it was working with. A different serial
    // number leads to the message, and cancelling that ends the check with false.
    EXPECT_FALSE(checkAndReconnectReader(screen, session, {.cachedReader = true}));
    EXPECT_EQ(screen.messageTexts().back(),
              "Не то устройство ТАЛУН. \r\nПодключите устройство ТАЛУН, с которым работали, и "
              "нажмите кнопку 'ОК'");

    // Without cachedReader the other token simply asks for its PIN, and the
    // group list of the old one is gone.
    groupList = {{"of the old token", true}};
    // The cached PIN belongs to the other token, so the dialog must appear even though both tokens
    // have the same PIN.
    screen.passwordEntries = {"1234"};
    EXPECT_TRUE(checkAndReconnectReader(screen, session));
    EXPECT_EQ(screen.shown.back().kind, ShownKind::PasswordEntry);
    // The entry put in above would survive if the list were kept across tokens, which would show
    // one token's groups as another's.
    EXPECT_TRUE(groupList.isEmpty());
}

TEST_F(app_chain, ACachedPinTheTokenNowRefusesGoesStraightToTheDialog) {
    ASSERT_TRUE(tokens.plug(0, kChangedPuk));
    ASSERT_EQ(start(), StartOutcome::Started);
    // The same token (same serial number) now has another PIN.
    ASSERT_TRUE(tokens.pull(0));
    // The serial number is left at its default, so the token counts as the same one and the cached
    // PIN is tried first. Its refusal must lead to the dialog without an error message, since the
    // user typed nothing wrong.
    ASSERT_TRUE(tokens.plug(0, {"--pin", "4321", "--puk-marker", "01"}));
    screen.passwordEntries = {"4321"};
    const auto messagesBefore = screen.messages.size();
    EXPECT_TRUE(checkAndReconnectReader(screen, session));
    EXPECT_EQ(screen.messages.size(), messagesBefore);
    EXPECT_EQ(screen.shown.back().kind, ShownKind::PasswordEntry);
    // The newly entered PIN replaces the refused one; otherwise the next reconnect would fail in
    // the same way.
    EXPECT_EQ(connection.cached_pas, "4321");
}

TEST_F(app_chain, EveryPasswordChangeSucceedsAndFailsWithTheTokensText) {
    ASSERT_TRUE(tokens.plug(0, kChangedPuk));
    ASSERT_EQ(start(), StartOutcome::Started);
    struct Case {
        PasChangeMode mode;
        QString current;
        QString fresh;
    };
    // In this order each change leaves the secrets the next one needs.
    const Case cases[] = {
        {PasChangeMode::changePIN, "1234", "2468"},
        {PasChangeMode::unblockPIN, "12345678", "1357"},
        {PasChangeMode::changePUK, "12345678", "87654321"},
        {PasChangeMode::changeClear, "0000", "1111"},
        {PasChangeMode::changePasNote, "5555", "6666"},
        {PasChangeMode::unblockPasNote, "87654321", "7777"},
    };
    // Each mode is tried with a wrong value first, and the correct change must still work
    // afterwards. The third case replaces the PUK, and the last one needs that new PUK, so
    // reordering the table would break it.
    for (const Case& c : cases) {
        SCOPED_TRACE(getSettingsTitle(c.mode).toStdString());
        // Each attempt shows one message and uses up one answer, so the script is refilled before
        // both calls.
        screen.messageAnswers = {kAnswerOk};
        EXPECT_FALSE(PasswordChangeButPress(screen, session, c.mode, "wrong-value", c.fresh));
        EXPECT_EQ(screen.messages.back().title, "Ошибка");
        EXPECT_FALSE(screen.messages.back().text->isEmpty());

        screen.messageAnswers = {kAnswerOk};
        EXPECT_TRUE(PasswordChangeButPress(screen, session, c.mode, c.current, c.fresh));
        EXPECT_EQ(screen.messages.back().title, "Сообщение");
        // The success text depends on the mode, so this also catches a change that ran under the
        // wrong one. The error text above comes from the token and is only required not to be
        // empty.
        EXPECT_EQ(screen.messages.back().text, pasChangeTexts(c.mode).success);
    }
}

TEST_F(app_chain, GroupListOfATokenWithoutGroupsShowsNoError) {
    ASSERT_TRUE(tokens.plug(0, kChangedPuk));
    ASSERT_EQ(start(), StartOutcome::Started);
    const auto shownBefore = screen.shown.size();
    // Having no groups is a normal state of a token: the list stays empty and the user sees no
    // error.
    GetGroupList(screen, session);
    EXPECT_TRUE(groupList.isEmpty());
    EXPECT_EQ(screen.shown.size(), shownBefore);
}

}  // namespace
