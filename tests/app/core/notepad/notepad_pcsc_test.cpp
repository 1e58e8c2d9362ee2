// The notepad's pages through the real chain: the plug-in on the channel,
// pcscd and a virtual token in the harness's reader.
#include "core/notepad/notepad_flows.h"
#include "core/notepad/notepad_page_actions.h"
#include "core/session/app_session.h"
#include "core/session/start_up.h"
#include "core/ui/notepad_navigation.h"
#include "scripted_notepad_screens.h"
#include "scripted_screen_context.h"

#include <cardbridge/cardbridge.h>
#include <reader_connection/reader_connection.h>

#include <harness_client.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const std::vector<std::string> kChangedPuk = {"--puk-marker", "01"};

// Keeps the notepad the page would be opened on.
class CapturedNotepad : public NotepadNavigation {
  public:
    void showNotepadPage(Notepad notepad) override { opened = std::move(notepad); }
    std::optional<Notepad> opened;
};

class app_notepad_chain : public testing::Test {
  protected:
    void SetUp() override {
        if (!tokens.available()) GTEST_SKIP() << "needs the PC/SC harness (run through ctest)";
        // The record template is read from settings of the test's own.
        ASSERT_TRUE(settingsDir.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("taluncipher-test"));
        QCoreApplication::setApplicationName(QStringLiteral("notepad-chain"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        host.registerPlugin(&CardbridgeRegisterWithRegistrar);
    }

    // As the application starts: the start screen, the PIN, the main menu's
    // "Блокнот".
    std::optional<Notepad> startAndOpen() {
        session.replaceReaderConnection();
        session.readerConnection().connect_failure_pause = std::chrono::milliseconds(0);
        session.readerConnection().Init();
        screen.passwordEntries = {"1234"};
        if (startAppl(screen, screen, session) != StartOutcome::Started) return std::nullopt;
        CapturedNotepad navigation;
        NotepadOpen(screen, session, navigation);
        return std::move(navigation.opened);
    }

    QTemporaryDir settingsDir;
    talun_test::HarnessTokens tokens;
    reader_connection::PluginHost host;
    AppSession session{host};
    ScriptedScreenContext screen;
    ScriptedNotepadScreens screens;
};

TEST_F(app_notepad_chain, ATableAndARecordSavedAreThereAfterARestart) {
    ASSERT_TRUE(tokens.plug(0, kChangedPuk));
    auto opened = startAndOpen();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->tables.empty());

    NotepadPageActions page(std::move(*opened), screen, session, screens);
    screens.tableNames = {QStringLiteral("Почта")};
    page.add();
    page.openRow(0);
    NotepadRecord filled;
    screens.recordPages = {[&](const NotepadRecord& templ, NotepadRecordMode) {
        filled = templ;
        filled.fields[0].value = QStringLiteral("Рабочая");
        filled.fields[3].value = QStringLiteral("пароль-секрет");
        return std::optional<NotepadRecord>(filled);
    }};
    page.add();
    screen.messageAnswers = {kAnswerOk};
    ASSERT_TRUE(page.saveNotepad());
    EXPECT_EQ(screen.messageTexts().back(), "Блокнот сохранён на носителе");
    EXPECT_FALSE(page.callReturnCallback());  // back to the list of tables
    EXPECT_TRUE(page.callReturnCallback());   // saved: leaves without asking

    // The application starts again on the same token.
    const auto reopened = startAndOpen();
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->tables.size(), 1u);
    EXPECT_EQ(reopened->tables[0].name, "Почта");
    EXPECT_EQ(reopened->tables[0].records, std::vector<NotepadRecord>{filled});
    EXPECT_FALSE(reopened->isChanged);
}

}  // namespace
