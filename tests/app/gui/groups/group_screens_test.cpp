// The group screen, its dialogs, the menu entry that opens it and the group
// selector of the workspace, offscreen, with a scripted screen context and
// a scripted plug-in.
#include "core/session/app_session.h"
#include "gui/groups/group_dialog.h"
#include "gui/groups/group_invite_dialog.h"
#include "gui/groups/group_list_view.h"
#include "gui/groups/group_management_page.h"
#include "gui/shell/app_shell.h"
#include "gui/shell/main_page.h"
#include "gui/shell/my_app.h"
#include "gui/theme/theme.h"
#include "gui/widgets/fields.h"
#include "gui/workspace/common_container.h"
#include "modal_helpers.h"
#include "scripted_screen_context.h"

#include <fake_plugin.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using channel::EncodableList;
using reader_connection_test::FakePlugin;

// Drives the group widgets with key events, clicks and direct calls, then checks what they show,
// what the session's group list holds and which plug-in methods were called. The group list is
// shared by reference: a test fills it before building a page or dialog and reads it again after
// the action. Plug-in replies and message answers are scripted before the step that uses them. A
// handler for a modal window is likewise registered before the click that opens it, because that
// click returns only once the window has closed. Focus checks need an active window, so those
// tests show their widget through showActive().
class app_group_screens : public testing::Test {
  protected:
    // The plug-in must be registered before lastFakePlugin() is asked for it. The three replies
    // are defaults for every test here; a test that needs another result sets a new reply for the
    // same method, as the refusal test does with GetError.
    app_group_screens() {
        host.registerPlugin(&reader_connection_test::registerFakePlugin);
        fake = reader_connection_test::lastFakePlugin();
        fake->reply("CheckReader", 0);
        fake->reply("VerifyPIN", 0);
        fake->reply("GetError", std::string("OK"));
    }

    // Takes one local copy of the recorded names, so that begin() and end() belong to the same
    // container. The cast lets the result be compared with plain int literals.
    int count(const std::string& method) const {
        const auto methods = fake->methods();
        return static_cast<int>(std::count(methods.begin(), methods.end(), method));
    }

    // Shows `widget` and waits until it has the keyboard.
    static void showActive(QWidget& widget) {
        widget.show();
        // Qt gives the keyboard focus only to a widget in the active window, so without this every
        // hasFocus() check and every Tab step would fail.
        QApplication::setActiveWindow(&widget);
        // ASSERT_TRUE returns from this helper only; the calling test records the failure but runs
        // on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
    }

    // Scans the area row by row for one pixel of exactly this colour. Blended pixels at the edges
    // of letters do not match, so text counts only where a stroke covers a whole pixel. The area
    // must lie inside the image and use the same coordinates.
    static bool holdsColour(const QImage& image, const QRect& area, const QColor& colour) {
        // QRect::bottom() and right() are inclusive, hence <=: a line with top 0 and height 20 has
        // bottom 19. An empty rectangle gives no pass through the loop and so false.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (image.pixelColor(x, y) == colour) return true;
            }
        }
        return false;
    }

    // Members are built in this order and destroyed in reverse: the session takes the host and
    // must not outlive it, and the group list reference is bound to the session.
    reader_connection::PluginHost host;
    FakePlugin* fake = nullptr;
    AppSession session{host};
    // A reference, not a copy: assigning to it in a test changes the list that the session hands
    // to the widgets.
    GroupList& groupList = session.groupList();
    ScriptedScreenContext screen;
};

// ---- The group screen ----

TEST_F(app_group_screens, TheListColoursAdministeredGroupsAndHighlightsTheSelection) {
    // One administered group and one that is not, so both text colours can be checked in the same
    // list. The first line is expected to be selected from the start.
    groupList = {{"Наша", true}, {"Чужая", false}};
    GroupManagementPage page(screen, session, nullptr);
    page.resize(600, 700);
    showActive(page);
    GroupListView* list = page.list();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(page.windowTitle(), "QUORVIN");
    EXPECT_EQ(list->item(0)->foreground().color(), QColor("#FF5722"));
    EXPECT_EQ(list->item(1)->foreground().color(), theme::kPrimaryLight);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(page.management().selected(), 0);

    const QRect first = list->visualItemRect(list->item(0));
    const QRect second = list->visualItemRect(list->item(1));
    // The background of a line, beside its text.
    auto background = [](const QImage& shot, const QRect& line) {
        // Four pixels in from the left edge, at half height, is assumed to be left of the first
        // letter; a smaller text indent would make this sample hit the text.
        return shot.pixelColor(line.left() + 4, line.center().y());
    };
    // The viewport is grabbed rather than the list, because visualItemRect() returns viewport
    // coordinates; with the list's frame included the samples would be shifted.
    QImage shot = list->viewport()->grab().toImage();
    EXPECT_TRUE(holdsColour(shot, first, QColor("#FF5722")));
    const QColor highlighted = background(shot, first);
    const QColor plain = background(shot, second);
    // Without this check the comparisons after the click would also hold if no highlight were
    // drawn at all.
    EXPECT_NE(highlighted, plain);

    // Item views receive their mouse events on the viewport, so the click is sent there and not to
    // the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(page.management().selected(), 1);
    // The earlier image is a snapshot and does not follow the selection, so it is taken again. The
    // two backgrounds must have changed places exactly.
    shot = list->viewport()->grab().toImage();
    EXPECT_EQ(background(shot, first), plain);
    EXPECT_EQ(background(shot, second), highlighted);
    // The first line keeps its administrator colour after losing the highlight: text colour and
    // selection are independent.
    EXPECT_TRUE(holdsColour(shot, first, QColor("#FF5722")));
}

// Calls showGroups() directly on a bare list. No lines give exactly the minimum height, three
// lines a height strictly between the limits, and twenty lines stop at the maximum.
TEST_F(app_group_screens, TheListGrowsWithItsLinesBetweenItsLimits) {
    GroupListView list;
    list.showGroups({}, std::nullopt);
    EXPECT_EQ(list.height(), GroupListView::kMinHeight);
    list.showGroups({{"a", true}, {"b", false}, {"c", false}}, 0);
    EXPECT_GT(list.height(), GroupListView::kMinHeight);
    EXPECT_LT(list.height(), GroupListView::kMaxHeight);
    GroupList many;
    for (int i = 0; i < 20; ++i) many.append({QString::number(i), false});
    // Row 19 is the last of the twenty lines, so a selection at the far end is kept although the
    // list no longer grows to fit it.
    list.showGroups(many, 19);
    EXPECT_EQ(list.height(), GroupListView::kMaxHeight);
    EXPECT_EQ(list.currentRow(), 19);
}

TEST_F(app_group_screens, TilesInTheirRowsAroundTheDivider) {
    GroupManagementPage page(screen, session, nullptr);
    page.resize(600, 800);
    showActive(page);
    // The geometry is settled by the layout when the page is shown, so these helpers are called
    // only after showActive(). Positions are relative to the tile's parent widget.
    auto top = [&](GroupTile tile) { return page.tileButton(tile)->geometry().top(); };
    auto left = [&](GroupTile tile) { return page.tileButton(tile)->geometry().left(); };
    EXPECT_EQ(page.tileButton(GroupTile::createGroup)->text(), "Создать\nгруппу");
    // Equal tops prove that two tiles share a row; the comparisons below then chain one tile of
    // each row to one of the next, which fixes the order of all four rows. The last tile stands
    // alone in the left column.
    EXPECT_EQ(top(GroupTile::createGroup), top(GroupTile::renameGroup));
    EXPECT_EQ(top(GroupTile::changePasGroup), top(GroupTile::deleteGroup));
    EXPECT_EQ(top(GroupTile::createRequest), top(GroupTile::acceptInvite));
    EXPECT_LT(top(GroupTile::renameGroup), top(GroupTile::changePasGroup));
    EXPECT_LT(top(GroupTile::deleteGroup), top(GroupTile::createRequest));
    EXPECT_LT(top(GroupTile::acceptInvite), top(GroupTile::acceptRequest));
    EXPECT_EQ(left(GroupTile::acceptRequest), left(GroupTile::createGroup));
    EXPECT_LT(left(GroupTile::createGroup), left(GroupTile::renameGroup));
    // About half the page wide each.
    EXPECT_GT(page.tileButton(GroupTile::createGroup)->width(), page.width() / 3);
}

// Tab goes from the back arrow to the list when it has lines, else straight
// to the first tile: no stop where nothing shows the focus.
TEST_F(app_group_screens, TheTabKeyStopsOnlyWhereTheFocusShows) {
    // Builds a new page for each case. With no groups a single Tab must reach the first tile; with
    // one group it takes two, the first of them stopping at the list.
    for (const GroupList& groups : {GroupList{}, GroupList{{"a", true}}}) {
        groupList = groups;
        GroupManagementPage page(screen, session, nullptr);
        page.resize(600, 800);
        showActive(page);
        QWidget* back = page.appBar()->backButton();
        back->setFocus();
        QTest::keyClick(back, Qt::Key_Tab);
        if (!groups.isEmpty()) {
            EXPECT_EQ(QApplication::focusWidget(), page.list());
            QTest::keyClick(page.list(), Qt::Key_Tab);
        }
        // Both cases end here, so the group count is printed to tell which of them failed.
        EXPECT_EQ(QApplication::focusWidget(), page.tileButton(GroupTile::createGroup))
            << groups.size();
    }
}

TEST_F(app_group_screens, ACreatedGroupShowsOnceTheDialogCloses) {
    groupList = {{"a", false}};
    fake->reply("CreateGroup", 0);
    GroupManagementPage page(screen, session, nullptr);
    showActive(page);
    // Registered before the click, since the dialog blocks inside click() until the handler has
    // pressed its OK button. By the next line the page must already show the new group.
    onNextModal(
        [](QWidget* modal) {
            auto* dialog = dynamic_cast<GroupDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            // insert() puts the whole text in at once, which also works for Cyrillic, where
            // QTest::keyClicks() would not.
            dialog->nameField()->edit()->insert("Новая");
            dialog->pasPhrField()->edit()->insert("фраза");
            dialog->okButton()->click();
        },
        &page);
    page.tileButton(GroupTile::createGroup)->click();
    ASSERT_EQ(page.list()->count(), 2);
    EXPECT_EQ(page.list()->item(1)->text(), "Новая");
    EXPECT_EQ(page.list()->item(1)->foreground().color(), QColor("#FF5722"));
    // The new group is appended as administered, yet the selection stays on the group that was
    // selected before.
    EXPECT_EQ(page.list()->currentRow(), 0);
}

// ---- The group dialog ----

TEST_F(app_group_screens, TheCreateDialogChecksItsFieldsOnlyOnOk) {
    // Index 0 points at nothing here, as the list is empty; creating a group does not need an
    // existing one.
    GroupDialog dialog(GroupChange(GroupChangeMode::createGroup, groupList, 0), screen, session,
                       nullptr);
    showActive(dialog);
    GroupTextField* name = dialog.nameField();
    PasswordField* pasPhr = dialog.pasPhrField();
    // Both accessors return null in modes without that field, so they are checked before the first
    // use.
    ASSERT_TRUE(name && pasPhr);
    EXPECT_EQ(name->objectName(), "GroupNameField");
    EXPECT_EQ(pasPhr->objectName(), "GroupPasPhrField");
    EXPECT_EQ(name->edit()->placeholderText(), "Имя группы");
    EXPECT_EQ(pasPhr->edit()->placeholderText(), "Парольная фраза группы");
    EXPECT_EQ(name->edit()->maxLength(), 30);
    EXPECT_EQ(pasPhr->edit()->maxLength(), 30);
    EXPECT_TRUE(name->edit()->hasFocus());

    QTest::keyClicks(name->edit(), "x");
    QTest::keyClick(name->edit(), Qt::Key_Backspace);
    EXPECT_TRUE(name->error().isEmpty());  // nothing checked while typing
    QTest::keyClick(name->edit(), Qt::Key_Return);
    EXPECT_TRUE(pasPhr->edit()->hasFocus());  // Enter moves on
    EXPECT_TRUE(name->error().isEmpty());

    // Moves the focus away from the fields, so that finding it in the name field afterwards proves
    // the failed check put it there.
    dialog.okButton()->setFocus();
    dialog.okButton()->click();
    EXPECT_EQ(name->error(), "Необходимо ввести Имя группы");
    EXPECT_EQ(pasPhr->error(), "Необходимо ввести парольную фразу");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(name->edit()->hasFocus());  // back to the first field in error

    EXPECT_EQ(pasPhr->edit()->echoMode(), QLineEdit::Password);
    pasPhr->eyeButton()->click();
    EXPECT_EQ(pasPhr->edit()->echoMode(), QLineEdit::Normal);

    // Both fields are filled in, so it is the cancel button, and not a failed field check, that
    // keeps the plug-in from being called.
    QTest::keyClicks(name->edit(), "g");
    QTest::keyClicks(pasPhr->edit(), "p");
    dialog.cancelButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(fake->calls().empty());  // cancelling calls nothing
}

TEST_F(app_group_screens, EnterInTheRenameFieldSendsTheForm) {
    groupList = {{"old", true}};
    fake->reply("RenameGroup", 0);
    GroupDialog dialog(GroupChange(GroupChangeMode::renameGroup, groupList, 0), screen, session,
                       nullptr);
    showActive(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Переименовать группу");
    EXPECT_EQ(dialog.pasPhrField(), nullptr);
    // With a single field Enter acts as OK: on an empty field it shows the error and leaves the
    // dialog open, and after "new" is typed it sends the form.
    QTest::keyClick(dialog.nameField()->edit(), Qt::Key_Return);
    EXPECT_EQ(dialog.nameField()->error(), "Необходимо ввести Новое имя группы");
    QTest::keyClicks(dialog.nameField()->edit(), "new");
    QTest::keyClick(dialog.nameField()->edit(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Only the name changes; the group keeps its place and its administrator flag.
    EXPECT_EQ(groupList, (GroupList{{"new", true}}));
}

TEST_F(app_group_screens, TheDeleteDialogAsksAndOkDeletes) {
    groupList = {{"Отдел", true}};
    fake->reply("DeleteGroup", 0);
    GroupDialog dialog(GroupChange(GroupChangeMode::deleteGroup, groupList, 0), screen, session,
                       nullptr);
    showActive(dialog);
    EXPECT_EQ(dialog.nameField(), nullptr);
    EXPECT_EQ(dialog.pasPhrField(), nullptr);
    EXPECT_EQ(dialog.questionLabel()->text(), "Вы действительно хотите удалить группу Отдел?");
    // The dialog has no input field, so the key goes to the dialog itself, and Enter there must
    // act as OK.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(groupList.isEmpty());
}

TEST_F(app_group_screens, ARefusalClosesTheDialogAfterTheMessage) {
    groupList = {{"joined", false}};
    // Any result other than 0 is scripted as a refusal here; the text shown to the user then comes
    // from GetError, whose default "OK" is replaced below.
    fake->reply("ChangePasPhrGroup", 122);
    fake->reply(
        "GetError",
        std::string("Ошибка: Только Администратор группы может совершать данное действие."));
    screen.messageAnswers = {kAnswerOk};
    GroupDialog dialog(GroupChange(GroupChangeMode::changePasGroup, groupList, 0), screen, session,
                       nullptr);
    showActive(dialog);
    EXPECT_EQ(dialog.pasPhrField()->edit()->placeholderText(), "Новая парольная фраза");
    QTest::keyClicks(dialog.pasPhrField()->edit(), "new");
    QTest::keyClick(dialog.pasPhrField()->edit(), Qt::Key_Return);
    EXPECT_EQ(screen.messageTexts(),
              QStringList{"Ошибка: Только Администратор группы может совершать данное действие."});
    // Although the message was answered with OK, the dialog ends as rejected: its result reports
    // the outcome of the operation, not the answer to the message.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

// ---- The invitation dialog ----

TEST_F(app_group_screens, TheAcceptDialogMovesThroughItsFieldsOnEnter) {
    fake->reply("AcceptInviteForGroup", 0);
    GroupInviteDialog dialog(GroupInvite(GroupInviteMode::acceptInvite, groupList, 0), screen,
                             session, nullptr);
    showActive(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Принять приглашение");
    GroupTextField* name = dialog.nameField();
    PasswordField* pasPhr = dialog.pasPhrField();
    GroupTextField* data = dialog.dataField();
    ASSERT_TRUE(name && pasPhr && data);
    EXPECT_EQ(name->edit()->placeholderText(), "Задайте имя группы");
    EXPECT_EQ(data->objectName(), "GroupDataField");
    EXPECT_EQ(data->edit()->placeholderText(), "Приглашение от Администратора группы");
    EXPECT_EQ(data->edit()->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(name->edit()->hasFocus());

    // The name and phrase are filled in before each Enter, so the test follows the order name,
    // phrase, data that a user would take.
    name->edit()->insert("Отдел");
    QTest::keyClick(name->edit(), Qt::Key_Return);
    EXPECT_TRUE(pasPhr->edit()->hasFocus());
    pasPhr->edit()->insert("фраза");
    QTest::keyClick(pasPhr->edit(), Qt::Key_Return);
    EXPECT_TRUE(data->edit()->hasFocus());
    // A pasted text longer than the field is cut to 255 characters.
    QGuiApplication::clipboard()->setText(QString(300, 'A'));
    data->edit()->paste();
    EXPECT_EQ(data->text(), QString(255, 'A'));
    // Unlike the rename form, Enter in the last field does not submit; only the OK button below
    // makes the plug-in call.
    QTest::keyClick(data->edit(), Qt::Key_Return);  // sends nothing
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(count("AcceptInviteForGroup"), 0);

    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // A joined group is stored as not administered, in contrast to a created one.
    EXPECT_EQ(groupList, (GroupList{{"Отдел", false}}));
}

TEST_F(app_group_screens, EachJoiningStepFocusesItsFirstField) {
    groupList = {{"ours", true}};
    // This step asks only for the phrase and the later one only for the data, so the other
    // accessors must return null. Each dialog is cancelled before the test goes on.
    GroupInviteDialog request(GroupInvite(GroupInviteMode::createRequest, groupList, 0), screen,
                              session, nullptr);
    showActive(request);
    EXPECT_EQ(request.nameField(), nullptr);
    EXPECT_EQ(request.dataField(), nullptr);
    EXPECT_TRUE(request.pasPhrField()->edit()->hasFocus());
    request.okButton()->click();
    EXPECT_EQ(request.pasPhrField()->error(), "Необходимо ввести парольную фразу");
    request.cancelButton()->click();

    GroupInviteDialog invite(GroupInvite(GroupInviteMode::acceptRequest, groupList, 0), screen,
                             session, nullptr);
    showActive(invite);
    EXPECT_EQ(invite.pasPhrField(), nullptr);
    EXPECT_EQ(invite.dataField()->edit()->placeholderText(),
              "Запрос от желающего вступить в группу");
    EXPECT_TRUE(invite.dataField()->edit()->hasFocus());
    invite.okButton()->click();
    EXPECT_EQ(invite.dataField()->error(), "Необходимо ввести данные");
    invite.cancelButton()->click();
    // Neither the two refused OK clicks nor the two cancellations may have reached the plug-in.
    EXPECT_TRUE(fake->calls().empty());
}

// ---- The main menu's entry ----

class app_group_menu : public app_group_screens {
  protected:
    // takeCentralWidget() hands the page back to the caller, which deletes it while the shell it
    // was built on still exists. The shell goes next, before the root it refers to; the session
    // and screen of the base fixture outlive them all.
    ~app_group_menu() override {
        delete root.window().takeCentralWidget();
        shell.reset();
    }

    MyApp root{*static_cast<QApplication*>(QCoreApplication::instance())};
    // Must stay declared after root, which it takes by reference. The same scripted screen fills
    // both context parameters.
    std::unique_ptr<AppShell> shell = std::make_unique<AppShell>(root, session, &screen, &screen);
};

TEST_F(app_group_menu, GroupsLoadsTheListOpensThePageAndClearsTheChosenGroup) {
    // The first byte of an entry carries the administrator flag and the rest is the name.
    fake->reply("GetGroupList", EncodableList{std::string("\x01ours")});
    auto* page = new MainPage(*shell);
    // From here the window owns the page as its central widget, which is why the test itself does
    // not delete it.
    root.replaceScreen(page);
    root.window().show();
    QCoreApplication::processEvents();
    // A group is chosen first, so that the empty name at the end shows that the menu entry cleared
    // it.
    page->workspace(WorkMode::ModeGR)->workspace().selectGroup("ours");
    QAction* entry = nullptr;
    for (QAction* action : page->menu()->actions()) {
        // Qt marks the keyboard mnemonic in a menu text with '&', so it is removed from a copy of
        // the text before comparing.
        if (action->text().remove('&') == "Группы") entry = action;
    }
    ASSERT_NE(entry, nullptr);
    // Stays -1 if the handler never runs, which sets a missing page apart from a page with an
    // empty list.
    int shownGroups = -1;
    onNextModal([&](QWidget* modal) {
        auto* groups = dynamic_cast<GroupManagementPage*>(modal);
        ASSERT_NE(groups, nullptr);
        shownGroups = groups->list()->count();
        // Closes the modal page; without this trigger() would not return.
        groups->reject();
    });
    entry->trigger();
    EXPECT_EQ(shownGroups, 1);
    EXPECT_TRUE(page->workspace(WorkMode::ModeGR)->workspace().groupName().isEmpty());
}

// ---- The group selector of the workspace ----

TEST_F(app_group_screens, TheSelectorSaysWhenTheTokenHasNoGroups) {
    fake->reply("GetGroupList", EncodableList{});
    CommonContainer view(WorkMode::ModeGR, screen, session);
    QCoreApplication::processEvents();  // the load at creation
    const int loads = count("GetGroupList");
    // The signal is emitted by hand, so the menu is filled as if it were about to open without a
    // pop-up appearing.
    emit view.groupButton()->menu()->aboutToShow();
    EXPECT_EQ(count("GetGroupList"), loads + 1);  // an empty cache is read again
    const auto actions = view.groupButton()->menu()->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), "Нет групп");
    // The notice is a disabled menu entry, so it cannot be picked as a group, and no message box
    // accompanies it.
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(screen.messages.empty());
}

TEST_F(app_group_screens, TheGroupTabReadsAnEmptiedCacheWhenItComesIntoView) {
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, \x01 and the letter a would become the single character 0x1A.
    fake->reply("GetGroupList", EncodableList{std::string("\x01"
                                                          "a")});
    CommonContainer view(WorkMode::ModeGR, screen, session);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(groupList, (GroupList{{"a", true}}));
    view.hide();

    groupList.clear();  // a PIN entered anew
    // The reply differs from the first one in name and flag, so a matching list can only come from
    // a new read.
    fake->reply("GetGroupList", EncodableList{std::string("\x02"
                                                          "b")});
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(groupList, (GroupList{{"b", false}}));

    groupList.clear();
    fake->reply("GetGroupList", EncodableList{std::string("\x01"
                                                          "c")});
    // The cache is emptied while the tab is already in view, so here the menu has to trigger the
    // read. No events are processed afterwards: the load must finish within the signal.
    emit view.groupButton()->menu()->aboutToShow();
    const auto actions = view.groupButton()->menu()->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), "c");
}

}  // namespace
