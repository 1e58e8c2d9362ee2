// The widget that shows a workspace, offscreen.
#include "gui/workspace/common_container.h"

#include "core/session/app_session.h"
#include "file_round_trips.h"
#include "gui/theme/theme.h"
#include "gui/widgets/fields.h"
#include "gui/workspace/work_form.h"
#include "scripted_screen_context.h"

#include <fake_plugin.h>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace {

using file_test::writeFile;

// The fixture stops short of building the widget, because each test picks its own work mode and
// some must set up groups or a theme first.
class app_workspace : public testing::Test {
  protected:
    app_workspace() {
        host.registerPlugin(&reader_connection_test::registerFakePlugin);
        auto* fake = reader_connection_test::lastFakePlugin();
        fake->reply("CheckReader", 0);
        fake->reply("VerifyPIN", 0);
    }

    QTemporaryDir dir;
    reader_connection::PluginHost host;
    // Built from the host, so it has to stay below it. Each view in turn borrows the session and
    // the screen and is a local of its test, gone before either.
    AppSession session{host};
    ScriptedScreenContext screen;
};

TEST_F(app_workspace, TheWidgetShowsTheWorkspace) {
    CommonContainer view(WorkMode::ModeDS, screen, session);
    view.resize(700, 700);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    EXPECT_EQ(view.sourceForm()->objectName(), "EncryptForm");
    EXPECT_EQ(view.encryptedForm()->objectName(), "DecryptForm");
    EXPECT_EQ(view.clearButton()->toolTip(), "Очистить все формы");
    EXPECT_EQ(view.sourceLabel()->text(), "Исходный текст (незашифрованный)");
    // These three checks mean something only after show(), since isVisible() is false for every
    // child of a hidden window. With nothing typed yet, the pass phrase and file controls must be
    // hidden.
    EXPECT_FALSE(view.pasPhrLabel()->isVisible());
    EXPECT_FALSE(view.fastBox()->isVisible());
    EXPECT_FALSE(view.previewButton()->isVisible());

    view.sourceForm()->setFocus();
    QTest::keyClicks(view.sourceForm(), "hello");
    // Typing in the source form is what chooses encryption; the test never sets an operation
    // directly.
    EXPECT_EQ(view.workspace().operation(), EncOperation::OpEncrypt);
    EXPECT_TRUE(view.pasPhrLabel()->isVisible());
    EXPECT_EQ(view.mainButton()->text(), "Зашифровать");
    EXPECT_EQ(view.pasPhrField()->edit()->maxLength(), 108);

    // A paste into the non-empty encrypted form takes the clipboard.
    view.encryptedForm()->setFocus();
    // Typing on the other side reverses the direction: the "hello" entered above is dropped and
    // the main button turns to decryption.
    QTest::keyClicks(view.encryptedForm(), "A");
    EXPECT_EQ(view.sourceForm()->toPlainText(), "");
    screen.clipboard = "PASTED";
    // The inserted "xyz" differs from the clipboard on purpose. A result of exactly "PASTED",
    // without "A" or "xyz", shows that the clipboard replaces the content and is not appended to
    // it.
    view.encryptedForm()->insertPlainText("xyz");
    EXPECT_EQ(view.encryptedForm()->toPlainText(), "PASTED");
    EXPECT_EQ(view.mainButton()->text(), "Расшифровать");

    writeFile(dir.filePath("a.txt"), "abc");
    // The drop arrives while the workspace is set to decrypt. Dropping on the source side must
    // turn it back to encryption and switch the labels and buttons to files.
    view.workspace().dropFile(Form::Source, dir.filePath("a.txt"));
    EXPECT_EQ(view.sourceForm()->toPlainText(), dir.filePath("a.txt"));
    EXPECT_EQ(view.encryptedLabel()->text(), "Зашифрованный файл");
    EXPECT_EQ(view.mainButton()->text(), "Зашифровать\nфайл");
    EXPECT_TRUE(view.fastBox()->isVisible());
    EXPECT_TRUE(view.previewButton()->isVisible());

    // A real click, so the button's connection is tested along with the clearing itself.
    QTest::mouseClick(view.clearButton(), Qt::LeftButton);
    EXPECT_EQ(view.sourceForm()->toPlainText(), "");
    EXPECT_FALSE(view.fastBox()->isVisible());
}

TEST_F(app_workspace, TheGroupWidgetHasNoPassPhraseAndColoursAdministeredGroups) {
    // One group of each kind: the flag is true for the one whose entry must be coloured, and false
    // for the one chosen later.
    session.groupList() = {{"ours", true}, {"joined", false}};
    CommonContainer view(WorkMode::ModeGR, screen, session);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_NE(view.groupButton(), nullptr);
    EXPECT_EQ(view.groupButton()->toolTip(), "Выбрать группу");
    view.sourceForm()->setFocus();
    QTest::keyClicks(view.sourceForm(), "hi");
    EXPECT_FALSE(view.pasPhrLabel()->isVisible());
    // Emitting the signal by hand runs what is connected to the opening of the menu without
    // putting a popup on the screen.
    emit view.groupButton()->menu()->aboutToShow();
    const auto actions = view.groupButton()->menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    // The entry's colour lies in the style sheet of a label inside a QWidgetAction. The
    // static_cast relies on the first action being of that class; the label's type is checked at
    // run time.
    auto* entry = qobject_cast<QLabel*>(static_cast<QWidgetAction*>(actions[0])->defaultWidget());
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->styleSheet().contains("#ff5722"));
    // Triggering the action selects the group as a click would, with no need for menu coordinates.
    actions[1]->trigger();
    EXPECT_EQ(view.workspace().groupName(), "joined");
    EXPECT_EQ(view.groupButton()->text(), "Текущая группа\njoined");
    view.methodDeselectGroup();
    // The line break stays when no group is chosen; only the name after it goes.
    EXPECT_EQ(view.groupButton()->text(), "Текущая группа\n");
}

// The selector reads as a field of the page in either theme: the page's base
// behind it, its arrow in the page's text colour at the right end.
TEST_F(app_workspace, TheGroupSelectorIsDrawnInThePagesColours) {
    // Palette and style sheet belong to the whole application, so both are saved and put back at
    // the end. The checks in the loop are EXPECTs, which do not return early and skip that.
    const QString oldSheet = qApp->styleSheet();
    const QPalette oldPalette = QApplication::palette();
    for (bool dark : {false, true}) {
        // The theme is applied before the view is created, and each pass builds a new view, so
        // nothing carries over from the other theme.
        QApplication::setPalette(dark ? theme::darkPalette() : theme::lightPalette());
        qApp->setStyleSheet(theme::styleSheet(dark));
        CommonContainer view(WorkMode::ModeGR, screen, session);
        view.resize(600, 700);
        view.show();
        QToolButton* selector = view.groupButton();
        const QImage shot = selector->grab().toImage();
        const QPalette palette = QApplication::palette();
        // A point six pixels from the left edge at half height is taken as bare background.
        EXPECT_EQ(shot.pixelColor(6, shot.height() / 2), palette.color(QPalette::Base)) << dark;
        bool arrow = false;
        // The scan covers the 22 columns from width - 30 to width - 9; in an image 200 pixels wide
        // these are 170 to 191. One pixel of exactly the text colour is enough, since smoothed
        // edges may blend with the background.
        for (int x = shot.width() - 30; x < shot.width() - 8; ++x) {
            for (int y = 0; y < shot.height(); ++y) {
                arrow = arrow || shot.pixelColor(x, y) == palette.color(QPalette::WindowText);
            }
        }
        EXPECT_TRUE(arrow) << dark;
    }
    qApp->setStyleSheet(oldSheet);
    QApplication::setPalette(oldPalette);
}

}  // namespace

// Tab visits only what the user can see and use: no scrolling frame takes a
// stop of its own.
TEST_F(app_workspace, TabStopsAreControlsOnly) {
    CommonContainer view(WorkMode::ModeTT, screen, session);
    view.resize(700, 700);
    view.show();
    QList<QAbstractScrollArea*> frames = view.findChildren<QAbstractScrollArea*>();
    // findChildren returns descendants only, so the view, itself a scroll area, is added by hand.
    frames << &view;
    for (QAbstractScrollArea* frame : frames) {
        if (qobject_cast<QPlainTextEdit*>(frame)) continue;  // the forms are fields
        // The mask tests one bit. Qt::StrongFocus contains it and fails, while Qt::ClickFocus does
        // not and passes.
        EXPECT_EQ(frame->focusPolicy() & Qt::TabFocus, 0) << frame->metaObject()->className();
    }
    // From the source form, Tab reaches a visible control every time.
    view.sourceForm()->setFocus();
    for (int i = 0; i < 12; ++i) {
        // QWidget::focusWidget() tells which child of the view holds the focus even when the
        // window is not active, so this test need not wait for activation.
        QTest::keyClick(view.focusWidget(), Qt::Key_Tab);
        QWidget* focused = view.focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(focused->isVisible()) << focused->metaObject()->className();
        EXPECT_EQ(qobject_cast<QScrollArea*>(focused), nullptr);
    }
}

// The form reads a dropped file and never takes it away from its source: a
// proposed move becomes a copy, and a drag that can only move is refused.
TEST(app_work_form, ADroppedFileIsTakenAsACopy) {
    WorkForm form;
    QStringList dropped;
    QObject::connect(&form, &WorkForm::fileDropped, [&](const QString& path) { dropped << path; });
    QMimeData data;
    // The test creates no such file; the form only has to pass the path on.
    data.setUrls({QUrl::fromLocalFile("/tmp/report.qrv")});
    const struct {
        Qt::DropActions possible;
        bool taken;
    } cases[] = {{Qt::CopyAction | Qt::MoveAction, true}, {Qt::MoveAction, false}};
    for (const auto& c : cases) {
        dropped.clear();
        QDragEnterEvent enter(QPoint(5, 5), c.possible, &data, Qt::LeftButton, Qt::NoModifier);
        // The move is proposed explicitly, so the copy found below can only be the form's own
        // choice. The same is done for the drop.
        enter.setDropAction(Qt::MoveAction);
        // A scroll area gets its drag events through the viewport, so they are sent there, enter
        // before drop as in a real drag.
        QApplication::sendEvent(form.viewport(), &enter);
        QDropEvent drop(QPointF(5, 5), c.possible, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(form.viewport(), &drop);
        // With copy and move offered, the drop is accepted and one path reported. With move alone
        // it is refused and the list stays empty.
        EXPECT_EQ(drop.isAccepted(), c.taken);
        EXPECT_EQ(dropped, c.taken ? QStringList{"/tmp/report.qrv"} : QStringList{});
        if (c.taken) {
            EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
            EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        }
    }
}
