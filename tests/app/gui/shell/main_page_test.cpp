// The start screen and the main window offscreen, with a scripted screen
// context and a scripted plug-in.
#include "gui/shell/main_page.h"
#include "core/session/app_session.h"
#include "gui/settings/settings_page.h"
#include "gui/shell/app_shell.h"
#include "gui/shell/main_form.h"
#include "gui/shell/my_app.h"
#include "gui/widgets/app_bar.h"
#include "gui/widgets/buttons.h"
#include "gui/workspace/common_container.h"
#include "modal_helpers.h"
#include "scripted_screen_context.h"

#include <fake_plugin.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using reader_connection_test::FakePlugin;

QStringList menuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) texts << action->text().remove('&');
    return texts;
}

QAction* menuEntry(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text().remove('&') == text) return action;
    }
    return nullptr;
}

class app_screens : public testing::Test {
  protected:
    app_screens() {
        QSettings store;
        store.clear();
        store.sync();
        host.registerPlugin(&reader_connection_test::registerFakePlugin);
        fake = reader_connection_test::lastFakePlugin();
        // The group workspace reads the token's group list once the main
        // window is up: a token with the PIN verified and no groups.
        fake->reply("CheckReader", 0);
        fake->reply("VerifyPIN", 0);
        fake->reply("GetGroupList", channel::EncodableList{});
        fake->reply("GetError", std::string("OK"));
        shell = std::make_unique<AppShell>(root, session, screen, screen);
        session.readerConnection().connect_failure_pause = std::chrono::milliseconds(0);
    }

    ~app_screens() override {
        delete root.window().takeCentralWidget();
        shell.reset();
    }

    // A main window on the screen, asked to become the active one.
    MainPage* showMainPage() {
        auto* page = new MainPage(*shell);
        root.replaceScreen(page);
        root.window().show();
        QApplication::setActiveWindow(&root.window());
        return page;
    }

    QWidget* current() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return root.window().centralWidget();
    }

    std::vector<Shown> snacks() const {
        std::vector<Shown> found;
        for (const Shown& item : screen->shown) {
            if (item.kind == ShownKind::SnackBar) found.push_back(item);
        }
        return found;
    }

    MyApp root{*static_cast<QApplication*>(QCoreApplication::instance())};
    reader_connection::PluginHost host;
    AppSession session{host};
    FakePlugin* fake = nullptr;
    std::unique_ptr<ScriptedScreenContext> scripted = std::make_unique<ScriptedScreenContext>();
    ScriptedScreenContext* screen = scripted.get();
    std::unique_ptr<AppShell> shell;
};

// ---- Start screen ----

TEST_F(app_screens, StartScreenAsItOpens) {
    auto* form = new MainForm(*shell);
    root.replaceScreen(form);
    EXPECT_EQ(form->statusText(), "Подключите устройство ТАЛУН и нажмите кнопку 'Старт'");
    EXPECT_EQ(form->startButton()->text(), "Старт с USB");
    EXPECT_EQ(menuTexts(form->menu()), QStringList{"О приложении"});
    EXPECT_NE(form->findChild<QWidget*>("NotePopupMenuButton"), nullptr);
    EXPECT_TRUE(fake->calls().empty());
}

TEST_F(app_screens, AFailedConnectionChangesTheStatusText) {
    fake->reply("Init", channel::EncodableValue());
    fake->reply("CheckOneTalun", 0);
    fake->reply("Connect", 101);
    fake->reply("GetDefPUKFlag", false);
    auto* form = new MainForm(*shell);
    root.replaceScreen(form);
    QTest::keyClick(form->startButton(), Qt::Key_Return);
    EXPECT_EQ(form->statusText(),
              "Не удалось подключиться к ТАЛУН. \r\nПереподключите устройство ТАЛУН и нажмите "
              "кнопку 'Старт'");
    EXPECT_EQ(current(), form);
}

TEST_F(app_screens, AStartWithTheRightPinOpensTheMainWindowOnTheSavedMode) {
    saveDefWorkMode(WorkMode::ModeTT);
    fake->reply("Init", channel::EncodableValue());
    fake->reply("CheckOneTalun", 0);
    fake->reply("Connect", 0);
    fake->reply("GetSN", std::string("0123456789ABCD"));
    fake->reply("GetCardVer", 18);
    fake->reply("GetDefPUKFlag", false);
    fake->reply("CheckReader", 0);
    fake->reply("VerifyPIN", 0);
    screen->passwordEntries = {"1234"};
    root.replaceScreen(new MainForm(*shell));
    QCoreApplication::processEvents();  // the settings load after the first frame
    static_cast<MainForm*>(current())->startButton()->click();
    auto* page = dynamic_cast<MainPage*>(current());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->currentTab(), 1);
    EXPECT_TRUE(snacks().empty());  // no notice for the opening tab
}

// ---- Main window ----

TEST_F(app_screens, MainWindowOpensOnTheTabOfTheDefaultMode) {
    const std::pair<WorkMode, int> cases[] = {{WorkMode::ModeDS, 0},
                                              {WorkMode::ModeTT, 1},
                                              {WorkMode::ModeGR, 2},
                                              {WorkMode::ModeUnknown, 0}};
    for (const auto& [mode, tab] : cases) {
        session.settings().defWorkMode = mode;
        MainPage page(*shell);
        EXPECT_EQ(page.currentTab(), tab);
        EXPECT_TRUE(page.tabButton(mode)->isChecked());
    }
    EXPECT_TRUE(snacks().empty());
}

TEST_F(app_screens, TabsNameTheirModes) {
    MainPage page(*shell);
    EXPECT_EQ(page.tabButton(WorkMode::ModeDS)->toolTip(), "Для себя");
    EXPECT_EQ(page.tabButton(WorkMode::ModeTT)->toolTip(), "Точка-точка");
    EXPECT_EQ(page.tabButton(WorkMode::ModeGR)->toolTip(), "Группа");
    page.tabButton(WorkMode::ModeGR)->click();
    page.tabButton(WorkMode::ModeTT)->click();
    page.tabButton(WorkMode::ModeDS)->click();
    const auto shown = snacks();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "Режим группы");
    EXPECT_EQ(shown[1].text, "Режим точка-точка");
    EXPECT_EQ(shown[2].text, "Режим для себя");
    EXPECT_EQ(page.currentTab(), 0);
}

TEST_F(app_screens, CtrlTabMovesToTheNextMode) {
    MainPage* page = showMainPage();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.window()));
    QTest::keyClick(&root.window(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(page->currentTab(), 1);
    ASSERT_FALSE(snacks().empty());
    EXPECT_EQ(snacks().back().text, "Режим точка-точка");
}

// The window opens with the keyboard in the workspace's first field; Tab
// walks the window top to bottom: the menu, the current tab (the arrow
// keys move between tabs, as in any group of exclusive buttons), then into
// the current workspace.
TEST_F(app_screens, TheTabKeyGoesMenuTabThenWorkspace) {
    MainPage* page = showMainPage();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.window()));
    // The window opens with the keyboard in the first field of the workspace.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "EncryptForm");
    auto* menuButton = page->findChild<QToolButton*>("CommonPopupMenuButton");
    ASSERT_NE(menuButton, nullptr);
    menuButton->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page->tabButton(WorkMode::ModeDS));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), page->tabButton(WorkMode::ModeTT));
    EXPECT_EQ(page->currentTab(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(page->workspace(WorkMode::ModeTT)->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(app_screens, EachTabHoldsTheWorkspaceOfItsMode) {
    fake->reply("GetGroupList", channel::EncodableList{std::string("\x01ours")});
    auto* page = new MainPage(*shell);
    root.replaceScreen(page);
    QCoreApplication::processEvents();  // the group list loads after the first frame
    for (WorkMode mode : {WorkMode::ModeDS, WorkMode::ModeTT, WorkMode::ModeGR}) {
        CommonContainer* workspace = page->workspace(mode);
        ASSERT_NE(workspace, nullptr);
        EXPECT_EQ(workspace->workspace().mode(), mode);
        EXPECT_TRUE(page->workspaceHost(mode)->isAncestorOf(workspace));
        EXPECT_EQ(workspace->groupButton() != nullptr, mode == WorkMode::ModeGR);
    }
    EXPECT_EQ(session.groupList(), (QList<GroupRecord>{{"ours", true}}));
}

TEST_F(app_screens, MainMenuEntriesInOrder) {
    MainPage page(*shell);
    EXPECT_EQ(menuTexts(page.menu()),
              (QStringList{"Настройки", "Пароли", "Группы", "Сервис", "О приложении", "Блокнот",
                           "Стартовая страница"}));
    EXPECT_NE(page.findChild<QWidget*>("CommonPopupMenuButton"), nullptr);
}

TEST_F(app_screens, StartPageReplacesTheConnectionWithoutCallingThePlugIn) {
    auto* page = new MainPage(*shell);
    root.replaceScreen(page);
    auto& connection = session.readerConnection();
    connection.cached_pas = "1234";
    connection.current_card_sn = "0123456789ABCD";
    menuEntry(page->menu(), "Стартовая страница")->trigger();
    EXPECT_TRUE(connection.cached_pas.isEmpty());
    EXPECT_TRUE(connection.current_card_sn.isEmpty());
    EXPECT_EQ(connection.result, -1);
    EXPECT_NE(dynamic_cast<MainForm*>(current()), nullptr);
    EXPECT_TRUE(fake->calls().empty());
}

TEST_F(app_screens, TheOldPageStillQueuedForDeletionReachesTheFreshConnection) {
    QPointer<MainPage> page = new MainPage(*shell);
    root.replaceScreen(page);
    // The group workspace's first load, posted when it was made, is over
    // before the user can reach the menu (user input waits while a token
    // call runs); left queued, its wait would run the menu entry below
    // inside itself and the page would go while its call is still running.
    QCoreApplication::processEvents();
    session.readerConnection().cached_pas = "1234";
    // As in the running application, the menu entry is chosen from within the
    // event loop; the old page is then only queued for deletion, and a token
    // call of its group workspace in the meantime (its wait runs a local
    // event loop) goes through the fresh connection.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        menuEntry(page->menu(), "Стартовая страница")->trigger();
        page->workspace(WorkMode::ModeGR)->workspace().loadGroups();
        EXPECT_FALSE(page.isNull());
        loop.quit();
    });
    loop.exec();
    const auto methods = fake->methods();
    EXPECT_NE(std::find(methods.begin(), methods.end(), "GetGroupList"), methods.end());
    EXPECT_TRUE(session.readerConnection().cached_pas.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
    EXPECT_NE(dynamic_cast<MainForm*>(root.window().centralWidget()), nullptr);
}

TEST_F(app_screens, SettingsPageHandsItsRecordToTheMainWindow) {
    auto* page = new MainPage(*shell);
    root.replaceScreen(page);
    root.window().show();
    QCoreApplication::processEvents();
    onNextModal([](QWidget* modal) {
        auto* settings = dynamic_cast<SettingsPage*>(modal);
        ASSERT_NE(settings, nullptr);
        settings->askNullPasPhrSwitch()->click();
        settings->modeButton(WorkMode::ModeGR)->click();
        settings->appBar()->backButton()->click();
    });
    menuEntry(page->menu(), "Настройки")->trigger();
    EXPECT_FALSE(session.settings().askNullPasPhr);
    EXPECT_EQ(session.settings().defWorkMode, WorkMode::ModeGR);
    EXPECT_EQ(getSavedSettings(), session.settings());
}

}  // namespace
