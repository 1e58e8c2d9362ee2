// The start screen's own additions, offscreen with a scripted plug-in: a
// file given at launch lands in the opening workspace for decryption, a
// cause of a failed start becomes the status text, the reader watch's
// reports show under it; and Qt's own texts in Russian.
#include "core/files/parse_enc_file.h"
#include "core/session/app_session.h"
#include "core/session/reader_causes.h"
#include "gui/shell/app_shell.h"
#include "gui/shell/main_form.h"
#include "gui/shell/main_page.h"
#include "gui/shell/my_app.h"
#include "gui/widgets/buttons.h"
#include "gui/workspace/common_container.h"
#include "platform/qt_translations.h"
#include "scripted_screen_context.h"

#include <cardbridge/cardbridge.h>
#include <fake_plugin.h>

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The fixture brings the start screen up as a user would first see it, with a scripted plug-in
// that lets a start succeed. Tests then change one reply or setting and press the button. The
// shell takes references and pointers to the other members, so it is built in the constructor
// body, once they all exist.
class app_start_screen : public testing::Test {
  protected:
    app_start_screen() {
        // Settings outlive a single test because the whole run shares one settings folder.
        // Clearing them before the form loads them gives every test the defaults.
        QSettings().clear();
        host.registerPlugin(&reader_connection_test::registerFakePlugin);
        fake = reader_connection_test::lastFakePlugin();
        fake->reply("Init", channel::EncodableValue());
        // A zero lets the start go on. ACauseBecomesTheStatusText scripts the same call again with
        // an error code to make the start fail.
        fake->reply("CheckOneTalun", 0);
        fake->reply("Connect", 0);
        fake->reply("GetSN", std::string("0123456789ABCD"));
        fake->reply("GetCardVer", 18);
        fake->reply("GetDefPUKFlag", false);
        fake->reply("CheckReader", 0);
        fake->reply("VerifyPIN", 0);
        fake->reply("GetGroupList", channel::EncodableList{});
        fake->reply("GetError", std::string("OK"));
        // Enough for one password dialog. A second one would find the script empty and be reported
        // as a test failure.
        screen.passwordEntries = {"1234"};
        // The screen is passed twice because the one object plays both roles, ScreenContext and
        // PasswordsNavigation.
        shell = std::make_unique<AppShell>(root, session, &screen, &screen);
        session.readerConnection().connect_failure_pause = std::chrono::milliseconds(0);
        // The form belongs to the window once it is shown, and this pointer is only borrowed.
        // After another screen has replaced it, use current() instead.
        form = new MainForm(*shell);
        root.replaceScreen(form);
        QCoreApplication::processEvents();  // the settings load after the first frame
    }
    ~app_start_screen() override {
        // takeCentralWidget hands ownership to the caller, hence the delete. The screen has to go
        // before the shell, since MainForm was built on a reference to it.
        delete root.window().takeCentralWidget();
        shell.reset();
    }

    QWidget* current() {
        // Widgets given to deleteLater are not destroyed by a plain processEvents call here, so
        // their deletion is forced. A null receiver means every object in the thread.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return root.window().centralWidget();
    }

    // The cast holds because the screens' tests run under a main() that creates a QApplication.
    // MyApp gets a reference to it, not a second application.
    MyApp root{*static_cast<QApplication*>(QCoreApplication::instance())};
    // Declared before the session, which is constructed from it and so must also be destroyed
    // first.
    reader_connection::PluginHost host;
    AppSession session{host};
    reader_connection_test::FakePlugin* fake = nullptr;
    ScriptedScreenContext screen;
    std::unique_ptr<AppShell> shell;
    MainForm* form = nullptr;
};

TEST_F(app_start_screen, TheWindowOpensWithTheStartButtonFocused) {
    root.window().show();
    QApplication::setActiveWindow(&root.window());
    // Without an active window QApplication::focusWidget() returns null, and the comparison below
    // would fail for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.window()));
    EXPECT_EQ(QApplication::focusWidget(), form->startButton());
}

TEST_F(app_start_screen, AFileGivenAtLaunchIsTakenForDecryption) {
    // The default mode picks the workspace that opens. Here it must lead to tab index 2, and the
    // file must land in that workspace.
    session.settings().defWorkMode = WorkMode::ModeGR;
    QTemporaryDir dir;
    const QString path = dir.filePath("report.pdf.qrv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only the header has to be genuine. The 64 filler bytes are never decrypted in this test,
    // which stops at the filled-in workspace.
    file.write(MakeFileHeader(QStringLiteral("report.pdf")) + QByteArray(64, '\x5A'));
    file.close();

    form->setFileToOpen(path);
    form->startButton()->click();
    // If the start had failed, the start form would still be the central widget and the cast would
    // give null, which the assertion catches before page is used.
    auto* page = dynamic_cast<MainPage*>(current());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->currentTab(), 2);
    const Workspace& group = page->workspace(WorkMode::ModeGR)->workspace();
    EXPECT_TRUE(group.fileMode());
    EXPECT_EQ(group.operation(), EncOperation::OpDecrypt);
    EXPECT_EQ(group.fields().encrypted, path);
    EXPECT_EQ(group.storedName(), "report.pdf");
    // The other workspaces are left alone.
    EXPECT_TRUE(page->workspace(WorkMode::ModeDS)->workspace().fields().encrypted.isEmpty());
}

TEST_F(app_start_screen, ACauseBecomesTheStatusText) {
    fake->reply("CheckOneTalun", static_cast<int32_t>(SCARD_E_NO_SERVICE));
    form->startButton()->click();
    EXPECT_EQ(current(), form);
    EXPECT_EQ(form->statusText(), causeText(StartCause::ServiceNotRunning));
    EXPECT_TRUE(screen.messages.empty());
}

TEST_F(app_start_screen, TheWatchReportsShowUnderTheStatus) {
    EXPECT_EQ(form->presence(), "");  // no watch: nothing claimed
    // The two snapshots differ only in the first flag of the reader, so that flag alone accounts
    // for the change of text.
    form->showReaders({ReaderSnapshot::Service::Running, {{"Reader 0", true, false}}});
    EXPECT_EQ(form->presence(), "Устройство подключено");
    form->showReaders({ReaderSnapshot::Service::Running, {{"Reader 0", false, false}}});
    EXPECT_EQ(form->presence(), "Устройство не подключено");
}

TEST(app_qt_translations, StandardButtonsInRussian) {
    const QString catalogue =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm");
    if (!QFile::exists(catalogue))
        GTEST_SKIP() << catalogue.toStdString() << " missing (qt6-translations-l10n)";
    ASSERT_TRUE(installQtTranslations(*QCoreApplication::instance()));
    // Looking the texts up by context and source string checks the catalogue without opening a
    // dialog.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Отмена");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open"), "Открыть");
}

}  // namespace
