// The device page offscreen: its tiles by the token's version, the way to
// the duplication page, and the main menu's "Сервис".
#include "gui/device/device_settings_page.h"
#include "core/session/app_session.h"
#include "gui/duplication/dubl_card_page.h"
#include "gui/duplication/tile_column.h"
#include "gui/shell/app_shell.h"
#include "gui/shell/main_page.h"
#include "gui/shell/my_app.h"
#include "gui/widgets/app_bar.h"
#include "modal_helpers.h"
#include "scripted_screen_context.h"

#include <fake_plugin.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Lists the texts in the order of the column, so comparing the lists checks the number and the
// order of the tiles as well as their wording.
QStringList tileTexts(const DeviceSettingsPage& page) {
    QStringList texts;
    for (const QPushButton* tile : page.tiles()->tiles()) texts << tile->text();
    return texts;
}

// No replies are scripted here; a test that lets a call through to the plug-in sets its own.
// `host` is declared before `session`, which is built from it.
class app_device_page : public testing::Test {
  protected:
    app_device_page() {
        host.registerPlugin(&reader_connection_test::registerFakePlugin);
        fake = reader_connection_test::lastFakePlugin();
    }

    reader_connection::PluginHost host;
    reader_connection_test::FakePlugin* fake = nullptr;
    AppSession session{host};
    ScriptedScreenContext screen;
};

TEST_F(app_device_page, TilesByVersion) {
    const QStringList two{"Сделать дубликат", "Очистить устройство"};
    // 17 is the last version without the key change tile and 18 the first with it; 0 stands at the
    // low end of the range.
    for (const int version : {0, 17}) {
        DeviceSettingsPage page(version, screen, session, nullptr);
        EXPECT_EQ(tileTexts(page), two) << version;
    }
    DeviceSettingsPage page(18, screen, session, nullptr);
    EXPECT_EQ(tileTexts(page), two + QStringList{"Сменить ключ ДС"});
    EXPECT_EQ(page.appBar()->findChild<QLabel*>()->text(), "Управление устройством");
    // The version is handed to the page, so building it asks the token nothing.
    EXPECT_TRUE(fake->calls().empty());
}

TEST_F(app_device_page, TilesStartTheirActions) {
    DeviceSettingsPage page(18, screen, session, nullptr);
    page.show();
    QString opened;
    // Has to be set up before the click, because the click does not return until the modal window
    // is closed.
    onNextModal(
        [&](QWidget* modal) {
            if (dynamic_cast<DublCardPage*>(modal)) opened = "DublCardPage";
            // Closes whatever window came up, even one of the wrong kind; otherwise the click
            // would wait forever.
            modal->close();
        },
        &page);
    page.tiles()->tiles()[0]->click();
    EXPECT_EQ(opened, "DublCardPage");

    // Both maintenance tiles warn first; "Отмена" stops them.
    screen.messageAnswers = {kAnswerCancel, kAnswerCancel};
    page.tiles()->tiles()[1]->click();
    page.tiles()->tiles()[2]->click();
    // Stops the test if a warning is absent, since the next lines index into the list.
    ASSERT_EQ(screen.messages.size(), 2u);
    EXPECT_TRUE(screen.messages[0].text->startsWith("Внимание! Все ключи и группы будут удалены."));
    EXPECT_TRUE(screen.messages[1].text->startsWith("Внимание! Ключ ДС будет сменён."));
    EXPECT_TRUE(fake->calls().empty());
    // A declined warning leaves the page open for another choice.
    EXPECT_TRUE(page.isVisible());
}

TEST_F(app_device_page, TheMenuEntryOpensThePageWithTheConnectedTokensVersion) {
    // The cast holds only when the test program has created a QApplication, not a plain
    // QCoreApplication.
    MyApp root{*static_cast<QApplication*>(QCoreApplication::instance())};
    fake->reply("CheckReader", 0);
    fake->reply("VerifyPIN", 0);
    fake->reply("GetGroupList", channel::EncodableList{});
    fake->reply("GetError", std::string("OK"));
    AppShell shell(root, session, &screen, &screen);
    for (const auto& [version, tiles] : {std::pair{17, 2}, std::pair{18, 3}}) {
        // Set before the main page is built, so the menu entry finds this version when it is
        // triggered.
        session.readerConnection().current_card_ver = version;
        MainPage page(shell);
        // Stays -1 when no device page opens, which keeps that case apart from a page without
        // tiles.
        qsizetype shown = -1;
        onNextModal([&](QWidget* modal) {
            if (auto* device = dynamic_cast<DeviceSettingsPage*>(modal)) {
                shown = device->tiles()->tiles().size();
            }
            modal->close();
        });
        for (QAction* action : page.menu()->actions()) {
            // Menu texts may carry an "&" for the keyboard shortcut. text() returns a copy, so
            // removing it leaves the menu alone.
            if (action->text().remove('&') == "Сервис") action->trigger();
        }
        EXPECT_EQ(shown, tiles) << version;
    }
}

}  // namespace
