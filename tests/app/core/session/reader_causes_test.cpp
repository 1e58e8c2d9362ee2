// Why no token could be reached: the causes told apart from the search's
// result and the readers, the start screen's presence line, and the start
// ending with the cause instead of the request to attach one token.
#include "core/session/reader_causes.h"
#include "core/session/app_session.h"
#include "core/session/start_up.h"
#include "scripted_screen_context.h"

#include <cardbridge/cardbridge.h>
#include <fake_plugin.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Service = ReaderSnapshot::Service;

// Checks how a failed token search is explained: startCause combines the search's result code with
// a snapshot of the readers, and the cause, if there is one, is turned into a long text or a
// single line. The first tests call these functions directly with snapshots built by hand,
// including the one that derives the presence line from a snapshot alone. The later ones run the
// whole start with a fake plug-in and a probe supplying the snapshot. There a known cause ends the
// start at once, while an unknown one falls back to asking the user for one token.
ReaderSnapshot readers(std::vector<ReaderState> states, Service service = Service::Running) {
    return {service, std::move(states)};
}

// The first flag says that a card is in the reader, the second that another program holds it
// exclusively.
const ReaderState kEmpty{"Reader 0", false, false};
const ReaderState kCard{"Reader 1", true, false};
const ReaderState kHeld{"Reader 1", true, true};

TEST(app_reader_causes, TheSearchResultAndTheReadersTellTheCause) {
    // The service's codes are cast to int because the search result is passed on as a plain int.
    const int noService = static_cast<int>(SCARD_E_NO_SERVICE);
    const int noReaders = static_cast<int>(SCARD_E_NO_READERS_AVAILABLE);
    const ReaderSnapshot stopped = readers({}, Service::NotRunning);
    const ReaderSnapshot missing = readers({}, Service::NotInstalled);
    const ReaderSnapshot none = readers({});
    const ReaderSnapshot empty = readers({kEmpty});
    const ReaderSnapshot foreignCard = readers({kEmpty, kCard});
    const ReaderSnapshot held = readers({kEmpty, kHeld});
    const struct {
        const char* name;
        int result;
        // Null means that no snapshot was taken. A service code still yields a cause then, but a
        // plain "no token" doesn't, as the readers are needed to tell why.
        const ReaderSnapshot* snapshot;
        // nullopt means that no cause can be named. That covers a readable card which isn't a
        // token, and two tokens, where an empty reader in the snapshot must not turn the result
        // into NoToken.
        std::optional<StartCause> cause;
    } cases[] = {
        {"no service, nothing known", noService, nullptr, StartCause::ServiceNotRunning},
        {"no service, not installed", noService, &missing, StartCause::ServiceNotInstalled},
        {"no service, installed", noService, &stopped, StartCause::ServiceNotRunning},
        {"stopped while searching", static_cast<int>(SCARD_E_SERVICE_STOPPED), nullptr,
         StartCause::ServiceNotRunning},
        {"no readers", noReaders, nullptr, StartCause::NoReader},
        {"no token, no reader left", CARDBRIDGE_ERR_NO_TOKEN, &none, StartCause::NoReader},
        {"no token, reader empty", CARDBRIDGE_ERR_NO_TOKEN, &empty, StartCause::NoToken},
        {"no token, one held", CARDBRIDGE_ERR_NO_TOKEN, &held, StartCause::HeldExclusively},
        {"no token, another card", CARDBRIDGE_ERR_NO_TOKEN, &foreignCard, std::nullopt},
        {"no token, nothing known", CARDBRIDGE_ERR_NO_TOKEN, nullptr, std::nullopt},
        {"two tokens", CARDBRIDGE_ERR_MANY_TOKENS, &empty, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(startCause(c.result, c.snapshot), c.cause) << c.name;
}

TEST(app_reader_causes, EachCauseHasItsOwnText) {
    // Listed by hand: a new cause has to be added here and to the two expected sizes below.
    const StartCause all[] = {StartCause::ServiceNotInstalled, StartCause::ServiceNotRunning,
                              StartCause::NoReader, StartCause::NoToken,
                              StartCause::HeldExclusively};
    QStringList texts, lines;
    for (StartCause cause : all) {
        texts << causeText(cause);
        lines << causeLine(cause);
        EXPECT_TRUE(causeText(cause).endsWith("нажмите кнопку 'Старт'"))
            << causeText(cause).toStdString();
        // The line is meant for places without room for a break, so it must not take over the
        // "\r\n" of the long text.
        EXPECT_FALSE(causeLine(cause).contains("\r\n")) << causeLine(cause).toStdString();
    }
    // Duplicates are removed in place, so the size stays at five only if no two causes share a
    // text.
    texts.removeDuplicates();
    lines.removeDuplicates();
    EXPECT_EQ(texts.size(), 5);
    EXPECT_EQ(lines.size(), 5);
    EXPECT_EQ(causeText(StartCause::HeldExclusively),
              "Устройство ТАЛУН занято другой программой. \r\nЗакройте программу, которая "
              "работает с устройством, и нажмите кнопку 'Старт'");
}

// No reader and an empty reader read the same to the user here, although startCause tells them
// apart. Two cards switch the line to a count, and a held card is reported as busy, not as
// connected.
TEST(app_reader_causes, PresenceLine) {
    EXPECT_EQ(presenceText(readers({}, Service::NotRunning)), "Служба смарт-карт не запущена");
    EXPECT_EQ(presenceText(readers({}, Service::NotInstalled)), "Служба смарт-карт не установлена");
    EXPECT_EQ(presenceText(readers({})), "Устройство не подключено");
    EXPECT_EQ(presenceText(readers({kEmpty})), "Устройство не подключено");
    EXPECT_EQ(presenceText(readers({kEmpty, kCard})), "Устройство подключено");
    EXPECT_EQ(presenceText(readers({kCard, kCard})), "Подключено устройств: 2");
    EXPECT_EQ(presenceText(readers({kEmpty, kHeld})), "Устройство занято другой программой");
}

// Leaves Connect and the PIN replies unset, because the starts tested here end before a connection
// is made.
class app_start_causes : public testing::Test {
  protected:
    app_start_causes() {
        host.registerPlugin(&reader_connection_test::registerFakePlugin);
        fake = reader_connection_test::lastFakePlugin();
        fake->reply("Init", channel::EncodableValue());
        fake->reply("GetDefPUKFlag", false);
    }

    reader_connection::PluginHost host;
    reader_connection_test::FakePlugin* fake = nullptr;
    AppSession session{host};
    ScriptedScreenContext screen;
};

TEST_F(app_start_causes, ACauseEndsTheStartWithItsText) {
    fake->reply("CheckOneTalun", CARDBRIDGE_ERR_NO_TOKEN);
    // Counted through a reference, to show that the readers are looked at once per failed search;
    // the counter outlives the probe, which is used within this test.
    int probes = 0;
    const ReaderProbe probe = [&probes] {
        ++probes;
        return readers({kEmpty, kHeld});
    };
    QString cause;
    EXPECT_EQ(startAppl(screen, screen, session, probe, &cause), StartOutcome::Unavailable);
    EXPECT_EQ(cause, causeText(StartCause::HeldExclusively));
    EXPECT_EQ(probes, 1);
    // No request to attach one token, no connection, the progress closed.
    EXPECT_TRUE(screen.messages.empty());
    EXPECT_FALSE(screen.progressOpen);
    for (const auto& call : fake->calls()) EXPECT_NE(call.method, "Connect");
}

// The code alone names the cause, so the start must manage with an empty probe and not call it.
TEST_F(app_start_causes, ServiceCodesNeedNoProbe) {
    fake->reply("CheckOneTalun", static_cast<int32_t>(SCARD_E_NO_READERS_AVAILABLE));
    QString cause;
    EXPECT_EQ(startAppl(screen, screen, session, {}, &cause), StartOutcome::Unavailable);
    EXPECT_EQ(cause, causeText(StartCause::NoReader));
}

// The card in the reader may be anything, so no cause is given: the start asks for one token as
// usual, Cancel makes it Declined, and the caller's cause string stays empty.
TEST_F(app_start_causes, AnotherCardStillAsksForOneToken) {
    fake->reply("CheckOneTalun", CARDBRIDGE_ERR_NO_TOKEN);
    screen.messageAnswers = {kAnswerCancel};
    const ReaderProbe probe = [] { return readers({kCard}); };
    QString cause;
    const StartOutcome outcome = startAppl(screen, screen, session, probe, &cause);
    EXPECT_EQ(outcome, StartOutcome::Declined);
    EXPECT_EQ(screen.messageTexts(),
              QStringList{"Подключите ровно одно устройство ТАЛУН и нажмите ОК"});
    EXPECT_TRUE(cause.isEmpty());
}

}  // namespace
