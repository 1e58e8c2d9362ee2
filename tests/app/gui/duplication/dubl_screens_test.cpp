// The duplication page, the backup page and the backup dialog offscreen,
// with a scripted screen context and scripted tokens: fields, checks, the
// hidden taps, and what the buttons start.
#include "gui/duplication/dubl_card_page.h"
#include "gui/duplication/dubl_card_page_new.h"
#include "gui/duplication/dubl_dialog.h"
#include "gui/duplication/tile_column.h"
#include "gui/widgets/app_bar.h"
#include "gui/widgets/fields.h"
#include "modal_helpers.h"

#include "../../core/duplication/scripted_tokens.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Adds the tap helper to the scripted tokens of the base class, which brings the screen, the
// session, the fake plug-in and both tokens.
class app_dubl_screens : public dubl_test::DublTokensTest {
  protected:
    // Taps the title; true when that opened the backup page, which is then
    // closed again.
    bool backupPageOpens(DublCardPage& page) {
        bool opened = false;
        // The page opens once the press is handled; this looks after that.
        QTimer::singleShot(50, &page, [&opened] {
            // Looks at the active modal window instead of using a hook, because no page at all is
            // a valid outcome here and must not leave anything waiting.
            if (auto* backup = dynamic_cast<DublCardPageNew*>(QApplication::activeModalWidget())) {
                opened = true;
                // Ends the modal loop of the backup page, so that control gets back to the test.
                backup->close();
            }
        });
        QTest::mouseClick(page.titleLabel(), Qt::LeftButton);
        // Runs the event loop past the 50 ms timer. The timer's function writes to the local
        // `opened`, so it must have fired before this method returns.
        QTest::qWait(100);
        return opened;
    }
};

// ---- DublCardPage ----

TEST_F(app_dubl_screens, DuplicationPageFields) {
    DublCardPage page(screen, session, nullptr);
    page.show();
    EXPECT_EQ(page.titleLabel()->text(), "Сделать дубликат");
    const char* labels[] = {"PUK основного ТАЛУН", "ПИН основного ТАЛУН", "PUK дубля ТАЛУН",
                            "ПИН дубля ТАЛУН"};
    // The labels stand in the order of the Field values: 0 is the main PUK, 1 the main PIN, 2 and
    // 3 the same for the duplicate. Reordering the enum breaks this loop.
    for (int i = 0; i < 4; ++i) {
        PasswordField* field = page.field(static_cast<DublCardPage::Field>(i));
        EXPECT_EQ(field->edit()->placeholderText(), labels[i]);
        EXPECT_EQ(field->edit()->maxLength(), 255);
        EXPECT_EQ(field->edit()->echoMode(), QLineEdit::Password);
        // Looks for the label inside the text and not for equality, so the caption may hold more
        // than the label.
        EXPECT_NE(field->findChild<QLabel*>()->text().indexOf(labels[i]), -1);
    }
    // The focus arrives with the activation of the window, some time after show(), hence the wait
    // of up to two seconds below.
    EXPECT_EQ(page.okButton()->text(), "OK");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page.field(DublCardPage::MainPuk)->edit()->hasFocus(); }, 2000));

    // Each eye shows its own field only.
    page.field(DublCardPage::DublPin)->eyeButton()->click();
    EXPECT_EQ(page.field(DublCardPage::DublPin)->edit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(page.field(DublCardPage::DublPuk)->edit()->echoMode(), QLineEdit::Password);
}

TEST_F(app_dubl_screens, AnEmptyFieldShowsItsErrorAndStartsNothing) {
    DublCardPage page(screen, session, nullptr);
    page.show();
    page.field(DublCardPage::MainPuk)->setText("12345678");
    page.field(DublCardPage::DublPuk)->setText("87654321");
    page.field(DublCardPage::DublPin)->setText("4321");
    page.okButton()->click();
    EXPECT_EQ(page.field(DublCardPage::MainPin)->error(), "Необходимо ввести ПИН основного ТАЛУН");
    // Only the empty field is marked; a filled one keeps an empty error.
    EXPECT_EQ(page.field(DublCardPage::MainPuk)->error(), "");
    // The fields are checked before the token is touched, so a forgotten PIN costs no attempt at
    // presenting a PUK.
    EXPECT_TRUE(fake->calls().empty());
    EXPECT_TRUE(screen.messages.empty());
    EXPECT_TRUE(page.isVisible());
}

TEST_F(app_dubl_screens, DuplicationThroughThePage) {
    // Gives the main token a notepad block to carry over; the same four bytes are expected on the
    // second token at the end.
    mainToken.storeNotepad({0xF1, 0x00, 0x01, 0x42});
    DublCardPage page(screen, session, nullptr);
    page.show();
    page.field(DublCardPage::MainPuk)->setText("12345678");
    page.field(DublCardPage::MainPin)->setText("1234");
    page.field(DublCardPage::DublPuk)->setText("0");
    page.field(DublCardPage::DublPin)->setText("4321");
    // A wrong PUK of the duplicate: the page stays with its input.
    answers(3);
    page.okButton()->click();
    EXPECT_EQ(screen.messages.back().title, "Ошибка");
    EXPECT_EQ(screen.messages.back().text,
              "Не удалось предъявить PUK резервного устройства! Ошибка 143");
    EXPECT_TRUE(page.isVisible());
    // All input is kept, so only the wrong PUK has to be typed again before the next attempt.
    EXPECT_EQ(page.field(DublCardPage::DublPuk)->text(), "0");

    page.field(DublCardPage::DublPuk)->setText("87654321");
    // The answers are scripted for one run, so the second run needs its own.
    answers(3);
    // Return in the last field starts the run just as the "OK" button does.
    QTest::keyClick(page.field(DublCardPage::DublPin)->edit(), Qt::Key_Return);
    EXPECT_EQ(screen.messages.back().text, "Дублирование ТАЛУН успешно завершено");
    // The page accepts itself after success, unlike the failed run above, which left it visible.
    EXPECT_EQ(page.result(), QDialog::Accepted);
    // The second token must have received exactly the data the main one gave out, and the notepad
    // block is copied besides it.
    EXPECT_EQ(second.written, mainToken.dublData);
    EXPECT_EQ(second.notepadBlock(), (dubl_test::Bytes{0xF1, 0x00, 0x01, 0x42}));
}

TEST_F(app_dubl_screens, TheHiddenTapsOpenTheBackupPage) {
    DublCardPage page(screen, session, nullptr);
    page.show();
    QLineEdit* pin = page.field(DublCardPage::MainPin)->edit();
    QLineEdit* puk = page.field(DublCardPage::MainPuk)->edit();

    // Title, title, title: never.
    EXPECT_FALSE(backupPageOpens(page));
    // Title taps alone do not add up to the sequence; each pair of them needs a tap into the PIN
    // field in between.
    EXPECT_FALSE(backupPageOpens(page));
    EXPECT_FALSE(backupPageOpens(page));

    // Title, PIN field, title, PIN field, title.
    page.okButton()->click();  // starts the count anew (and shows the field errors)
    // Four of the five taps are made here. backupPageOpens makes the fifth, on the title, and
    // reports whether the page came up.
    QTest::mouseClick(page.titleLabel(), Qt::LeftButton);
    QTest::mouseClick(pin, Qt::LeftButton);
    QTest::mouseClick(page.titleLabel(), Qt::LeftButton);
    QTest::mouseClick(pin, Qt::LeftButton);
    EXPECT_TRUE(backupPageOpens(page));
    // The next title tap counts as the first of a new sequence.
    EXPECT_FALSE(backupPageOpens(page));
    // Opening the page has cleared the count, so the title tap just made stands as 1 and not as 4.
    EXPECT_EQ(page.taps().titleTaps(), 1);

    // A tap into another field in between starts over: after title, PIN
    // field, PUK field the whole sequence opens the page.
    QTest::mouseClick(page.titleLabel(), Qt::LeftButton);
    QTest::mouseClick(pin, Qt::LeftButton);
    QTest::mouseClick(puk, Qt::LeftButton);
    // The PUK field resets the count to 0, so the five taps that follow have to open the page on
    // their own.
    EXPECT_EQ(page.taps().titleTaps(), 0);
    QTest::mouseClick(page.titleLabel(), Qt::LeftButton);
    QTest::mouseClick(pin, Qt::LeftButton);
    QTest::mouseClick(page.titleLabel(), Qt::LeftButton);
    QTest::mouseClick(pin, Qt::LeftButton);
    EXPECT_TRUE(backupPageOpens(page));

    // "OK" does too.
    QTest::mouseClick(page.titleLabel(), Qt::LeftButton);
    EXPECT_EQ(page.taps().titleTaps(), 1);
    // The fields are empty, so this press only shows their errors; the count goes back to 0 all
    // the same.
    page.okButton()->click();
    EXPECT_EQ(page.taps().titleTaps(), 0);
    // All the presses of "OK" in this test met empty fields, so the token was not called once.
    EXPECT_TRUE(fake->calls().empty());
}

// ---- DublCardPageNew ----

TEST_F(app_dubl_screens, BackupPageTilesOpenTheDialogInTheirModes) {
    DublCardPageNew page(screen, session, nullptr);
    page.show();
    const auto& tiles = page.tiles()->tiles();
    // Stops the test on a different number, as the loop below indexes the tiles by 0 to 2.
    ASSERT_EQ(tiles.size(), 3);
    EXPECT_EQ(tiles[0]->text(), "Создать запрос\nдля резервирования");
    EXPECT_EQ(tiles[1]->text(), "Считать данные\nдля резервирования");
    EXPECT_EQ(tiles[2]->text(), "Записать зарезервированные\nданные");
    EXPECT_EQ(page.appBar()->findChild<QLabel*>()->text(), "Резервная копия");
    // In the order of the tiles: the window title is shorter than the tile's text, so it is listed
    // separately.
    const std::pair<DublMode, const char*> modes[] = {{DublMode::createRequest, "Создать запрос"},
                                                      {DublMode::acceptRequest, "Получить данные"},
                                                      {DublMode::acceptDubl, "Записать данные"}};
    for (int i = 0; i < 3; ++i) {
        // Stays empty when no dialog opens, so the comparison fails then instead of matching some
        // default mode.
        std::optional<DublMode> opened;
        QString title;
        onNextModal(
            [&](QWidget* modal) {
                if (auto* dialog = dynamic_cast<DublDialog*>(modal)) {
                    // Mode and title are copied out while the dialog exists; after close() it may
                    // be gone when the click returns.
                    opened = dialog->mode();
                    title = dialog->windowTitle();
                }
                modal->close();
            },
            &page);
        tiles[i]->click();
        EXPECT_EQ(opened, modes[i].first) << i;
        EXPECT_EQ(title, modes[i].second) << i;
    }
}

// ---- DublDialog ----

TEST_F(app_dubl_screens, DialogFieldsByMode) {
    // Says which of the two optional fields a mode has. PIN and pass phrase belong to all three
    // modes and are checked without a condition.
    struct Case {
        DublMode mode;
        bool puk, request;
    };
    for (const Case& c :
         {Case{DublMode::createRequest, false, false}, Case{DublMode::acceptRequest, true, true},
          Case{DublMode::acceptDubl, true, false}}) {
        DublDialog dialog(c.mode, screen, session, nullptr);
        dialog.show();
        // edit() gives null for a field the mode does not have, which is why the checks on PUK and
        // request further down are conditional.
        EXPECT_EQ(dialog.edit(DublDialog::Puk) != nullptr, c.puk);
        EXPECT_EQ(dialog.edit(DublDialog::Request) != nullptr, c.request);
        EXPECT_EQ(dialog.edit(DublDialog::Pin)->maxLength(), 255);
        EXPECT_EQ(dialog.edit(DublDialog::Pin)->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog.edit(DublDialog::PasPhr)->maxLength(), 30);
        EXPECT_EQ(dialog.edit(DublDialog::PasPhr)->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog.edit(DublDialog::PasPhr)->placeholderText(),
                  "Парольная фраза резервной копии");
        if (c.puk) {
            EXPECT_EQ(dialog.edit(DublDialog::Puk)->echoMode(), QLineEdit::Password);
        }
        if (c.request) {
            // The request is not a secret and is shown as typed, unlike the other three fields.
            EXPECT_EQ(dialog.edit(DublDialog::Request)->echoMode(), QLineEdit::Normal);
            EXPECT_EQ(dialog.edit(DublDialog::Request)->maxLength(), 255);
        }
        // No eye buttons in this dialog.
        EXPECT_TRUE(dialog.findChildren<QToolButton*>().isEmpty());
        // Written with Cyrillic letters, whereas the button of the duplication page has the Latin
        // "OK"; the two texts do not compare equal.
        EXPECT_EQ(dialog.okButton()->text(), "ОК");
        EXPECT_EQ(dialog.cancelButton()->text(), "Отмена");

        // Everything is still empty, so one press has to mark all the fields of the mode at once
        // and not just the first.
        dialog.okButton()->click();
        EXPECT_EQ(dialog.error(DublDialog::Pin), "Необходимо ввести ПИН");
        EXPECT_EQ(dialog.error(DublDialog::PasPhr), "Необходимо ввести парольную фразу");
        // For a field the mode lacks, error() gives an empty text, so it can be asked in every
        // mode.
        EXPECT_EQ(dialog.error(DublDialog::Puk), c.puk ? "Необходимо ввести PUK" : "");
        EXPECT_EQ(dialog.error(DublDialog::Request),
                  c.request ? "Необходимо ввести запрос на резервирование" : "");
        EXPECT_TRUE(dialog.isVisible());
    }
    EXPECT_TRUE(fake->calls().empty());
}

TEST_F(app_dubl_screens, EnterMovesOnAndTheRunClosesTheDialog) {
    DublDialog dialog(DublMode::createRequest, screen, session, nullptr);
    dialog.show();
    // hasFocus() is true only inside the active window, so the dialog is activated by hand instead
    // of relying on a window manager.
    QApplication::setActiveWindow(&dialog);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.edit(DublDialog::Pin)->hasFocus(); }, 2000));
    QTest::keyClicks(dialog.edit(DublDialog::Pin), "4321");
    // In the PIN field Return moves on to the pass phrase and does not start the run, which would
    // fail on the empty phrase.
    QTest::keyClick(dialog.edit(DublDialog::Pin), Qt::Key_Return);
    EXPECT_TRUE(dialog.edit(DublDialog::PasPhr)->hasFocus());
    QTest::keyClicks(dialog.edit(DublDialog::PasPhr), "phrase");
    answers(2);
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // In this mode the result is the request made by the second token, handed over through the
    // clipboard.
    EXPECT_EQ(screen.clipboard, QString::fromStdString(second.request));
}

TEST_F(app_dubl_screens, AFailedRunKeepsTheDialogAndItsInput) {
    DublDialog dialog(DublMode::acceptDubl, screen, session, nullptr);
    dialog.show();
    dialog.edit(DublDialog::Pin)->setText("4321");
    dialog.edit(DublDialog::Puk)->setText("87654321");
    dialog.edit(DublDialog::PasPhr)->setText("phrase");
    answers(1);
    // The file dialog is closed without a choice, so the run ends with a message and nothing to
    // write.
    screen.fileAnswers = {std::nullopt};
    dialog.okButton()->click();
    EXPECT_EQ(screen.messageTexts(), QStringList{"Не выбран файл с резервной копией"});
    EXPECT_TRUE(dialog.isVisible());
    // The dialog stays open with what was typed, so the user can try again and choose a file.
    EXPECT_EQ(dialog.edit(DublDialog::Puk)->text(), "87654321");
    dialog.cancelButton()->click();
    // Leaving by "Отмена" after a failed run must not look like a success to the caller.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace
