// The PIN entry dialog and the password pages offscreen: texts, checks, and
// what reaches the token side (the attempt and the change action).
#include "gui/dialogs/password_dialog.h"
#include "gui/passwords/password_change_page.h"
#include "gui/passwords/password_change_select_page.h"
#include "gui/shell/widget_screen_context.h"
#include "gui/widgets/buttons.h"
#include "gui/widgets/fields.h"
#include "modal_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// ---- PasswordDialog ----

TEST(app_password_dialog, TitleHintAndLinkPerMode) {
    // One row per mode. A null link means the dialog must build no link widget at all, so the loop
    // compares the pointer itself and not an empty text.
    struct Case {
        PasMode mode;
        const char* title;
        const char* link;  // nullptr: none
    };
    const Case cases[] = {
        {PasMode::ModePIN, "ПИН код", "Забыли или заблокировали ПИН?"},
        {PasMode::ModePUK, "PUK код", nullptr},
        {PasMode::ModeClear, "Пароль очистки", nullptr},
        {PasMode::ModePasNote, "Пароль Блокнота", "Забыли или заблокировали пароль?"},
    };
    for (const Case& c : cases) {
        // No row submits anything and the dialog is never shown, so the handler's answer plays no
        // part; it only fills the constructor's argument.
        PasswordDialog dialog(
            c.mode, [](const QString&) { return EntryOutcome::Accepted; }, nullptr);
        EXPECT_EQ(pasModeTitle(c.mode), c.title);
        EXPECT_EQ(dialog.windowTitle(), c.title);
        // The hint is the title with a prefix: for ModePUK, "Введите " and "PUK код" give "Введите
        // PUK код".
        EXPECT_EQ(dialog.field()->edit()->placeholderText(), QString("Введите ") + c.title);
        EXPECT_EQ(dialog.field()->edit()->maxLength(), 255);
        EXPECT_EQ(dialog.field()->edit()->echoMode(), QLineEdit::Password);
        if (c.link) {
            // ASSERT and not EXPECT, because the next line dereferences the link. A failure ends
            // the whole test, so the rows after it are not tried.
            ASSERT_NE(dialog.forgotLink(), nullptr) << c.title;
            EXPECT_EQ(dialog.forgotLink()->text(), c.link);
        } else {
            EXPECT_EQ(dialog.forgotLink(), nullptr) << c.title;
        }
        EXPECT_EQ(dialog.okButton()->objectName(), "OK_but");
        EXPECT_EQ(dialog.okButton()->text(), "ОК");
        EXPECT_EQ(dialog.cancelButton()->objectName(), "Cancel_but");
        EXPECT_EQ(dialog.cancelButton()->text(), "Отмена");
    }
}

// One open PIN dialog wired to a recorder. Every submitted value is appended to sent, and the
// handler answers with whatever next holds at that moment, so a test can change the outcome
// between two submissions.
class app_pin_dialog : public testing::Test {
  protected:
    app_pin_dialog() {
        dialog.show();
        // The dialog is shown without a modal loop, so the tests run straight on and can read its
        // state after each step. Keyboard focus belongs to the active window only, hence the
        // activation.
        QApplication::setActiveWindow(&dialog);
    }
    // next and sent stand before dialog on purpose: members are built in this order and destroyed
    // in reverse, so the handler that captures this finds both alive for the dialog's whole life.
    EntryOutcome next = EntryOutcome::KeepText;
    QStringList sent;
    PasswordDialog dialog{PasMode::ModePIN,
                          [this](const QString& value) {
                              // Recorded before the answer is given, so refused attempts are
                              // counted as well as accepted ones.
                              sent << value;
                              return next;
                          },
                          nullptr};
};

TEST_F(app_pin_dialog, EmptyFieldSendsNothing) {
    // next is KeepText here, so a visible dialog alone would not show that the handler was
    // skipped; the empty sent list does.
    dialog.okButton()->click();
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(dialog.field()->error(), "Необходимо ввести ПИН код");
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(app_pin_dialog, EnterSendsOnceAndAcceptedCloses) {
    QTest::keyClicks(dialog.field()->edit(), "1234");
    // Must be set before Return is pressed, since the handler reads next during the key press.
    next = EntryOutcome::Accepted;
    QTest::keyClick(dialog.field()->edit(), Qt::Key_Return);
    // Comparing the whole list also catches a double submission: Return in a line edit can reach a
    // dialog's default button too, and that would give two entries.
    EXPECT_EQ(sent, QStringList{"1234"});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(app_pin_dialog, RefusedEntryKeepsOrClearsTheField) {
    // The first click runs with the fixture's KeepText: the text stays, and the refusal itself
    // puts no error under the field.
    dialog.field()->setText("1111");
    dialog.okButton()->click();
    EXPECT_EQ(dialog.field()->text(), "1111");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.field()->error().isEmpty());
    next = EntryOutcome::ClearText;
    dialog.okButton()->click();
    EXPECT_EQ(dialog.field()->text(), "");
    // The same value appears twice because the first refusal left it in the field, and the second
    // attempt was sent before ClearText emptied it.
    EXPECT_EQ(sent, (QStringList{"1111", "1111"}));
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(app_pin_dialog, EyeChangesOnlyTheDisplay) {
    dialog.field()->setText("9876");
    dialog.field()->eyeButton()->click();
    EXPECT_EQ(dialog.field()->edit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog.field()->text(), "9876");
    dialog.field()->eyeButton()->click();
    EXPECT_EQ(dialog.field()->edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.field()->text(), "9876");
    // From the keyboard: Alt+Enter in the field, and the eye is no Tab stop.
    EXPECT_EQ(dialog.field()->eyeButton()->focusPolicy(), Qt::NoFocus);
    // The second eye click left the field hidden, so the first Alt+Return shows the text and the
    // next one hides it again.
    QTest::keyClick(dialog.field()->edit(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(dialog.field()->edit()->echoMode(), QLineEdit::Normal);
    QTest::keyClick(dialog.field()->edit(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(dialog.field()->edit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(app_pin_dialog, AnErrorGoesAwayWhenTheFieldIsCorrected) {
    // The error is set directly, not by a failed submission, so only its removal is under test.
    dialog.field()->showError("Поле не может быть пустым");
    // Found by type to read the text the user would see, independently of the field's own error()
    // accessor.
    auto* error = dialog.field()->findChild<ErrorLabel*>();
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->text().isEmpty());
    QTest::keyClicks(dialog.field()->edit(), "1");
    EXPECT_TRUE(error->text().isEmpty());
}

TEST_F(app_pin_dialog, BackFromTheForgottenLinkTheFieldHasTheKeyboard) {
    int opened = 0;
    // Only this counter is connected, so no page opens here and click() returns at once. The
    // context test further down covers the page itself.
    QObject::connect(&dialog, &PasswordDialog::forgotPressed, [&] { ++opened; });
    // Focus is first moved away from the field; otherwise the last check could pass just because
    // the field had it since opening.
    dialog.forgotLink()->setFocus();
    dialog.forgotLink()->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(dialog.focusWidget(), dialog.field()->edit());
}

TEST_F(app_pin_dialog, CancelAndEscapeClose) {
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // Rejected is also what result() gives before any answer, so the hidden window is the real
    // evidence that Escape closed the dialog.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(app_pin_dialog, FieldHasTheFocusWhenOpened) {
    // Focus may arrive only through the event loop, so the check is polled for up to two seconds
    // while events are handled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.field()->edit()->hasFocus(); }, 2000));
}

// ---- The change form ----

TEST(app_password_change_check, MessagesPerMode) {
    // first names what the top field asks for, secret what is being set. They differ in the two
    // unblock modes, where the PUK is entered to set a new ПИН or Блокнот password.
    struct Case {
        PasChangeMode mode;
        const char* title;
        const char* first;
        const char* secret;
    };
    const Case cases[] = {
        {PasChangeMode::changePIN, "Сменить ПИН", "ПИН", "ПИН"},
        {PasChangeMode::unblockPIN, "Разблокировать ПИН", "PUK", "ПИН"},
        {PasChangeMode::changePUK, "Сменить PUK", "PUK", "PUK"},
        {PasChangeMode::changeClear, "Пароль очистки", "Пароль очистки", "Пароль очистки"},
        {PasChangeMode::changePasNote, "Сменить пароль Блокнота", "Пароль Блокнота",
         "Пароль Блокнота"},
        {PasChangeMode::unblockPasNote, "Разблокировать пароль Блокнота", "PUK", "Пароль Блокнота"},
    };
    for (const Case& c : cases) {
        // Adds the row's title to any failure in this pass, so the checks below need no message of
        // their own.
        SCOPED_TRACE(c.title);
        EXPECT_EQ(getSettingsTitle(c.mode), c.title);
        // All three messages must come together: the check does not stop at the first empty field.
        // Two empty new values are equal, yet the repeat field still gets its "enter again" text.
        const PasChangeCheck empty = checkPasswordChange(c.mode, "", "", "");
        EXPECT_EQ(empty.current, QString("Необходимо ввести ") + c.first);
        EXPECT_EQ(empty.fresh, QString("Необходимо ввести новый ") + c.secret);
        EXPECT_EQ(empty.repeat, QString("Необходимо повторно ввести новый ") + c.secret);
        // "2222" against "2223" blames the repeat field alone. The one-character current value
        // passes, so this check sets no minimum length for it.
        const PasChangeCheck mismatch = checkPasswordChange(c.mode, "1", "2222", "2223");
        EXPECT_TRUE(mismatch.current.isEmpty());
        EXPECT_TRUE(mismatch.fresh.isEmpty());
        EXPECT_EQ(mismatch.repeat,
                  QString("Введённые значения нового ") + c.secret + "не совпадают");
        EXPECT_TRUE(checkPasswordChange(c.mode, "1", "2222", "2222").passed());
    }
    EXPECT_EQ(checkPasswordChange(PasChangeMode::changePIN, "1", "2", "3").repeat,
              "Введённые значения нового ПИНне совпадают");
}

TEST(app_password_change_texts, SuccessTexts) {
    // The sentences are spelled out in full because they follow no single pattern: ПИН and PUK
    // begin with "Новый", the two passwords do not, and the unblock modes first say that the lock
    // is gone.
    EXPECT_EQ(pasChangeTexts(PasChangeMode::changePIN).success, "Новый ПИН успешно установлен!");
    EXPECT_EQ(pasChangeTexts(PasChangeMode::unblockPIN).success,
              "ПИН разблокирован и новое значение успешно установлено!");
    EXPECT_EQ(pasChangeTexts(PasChangeMode::changePUK).success, "Новый PUK успешно установлен!");
    EXPECT_EQ(pasChangeTexts(PasChangeMode::changeClear).success,
              "Пароль очистки успешно установлен!");
    EXPECT_EQ(pasChangeTexts(PasChangeMode::changePasNote).success,
              "Пароль Блокнота успешно установлен!");
    EXPECT_EQ(pasChangeTexts(PasChangeMode::unblockPasNote).success,
              "Пароль Блокнота разблокирован и новое значение успешно установлено!");
}

// Supplies change pages with an action that records its calls and answers with accepts. The pages
// are locals of the tests, so they are gone before the fixture their action points to.
class app_change_page : public testing::Test {
  protected:
    struct Call {
        PasChangeMode mode;
        QString current, fresh;
    };
    std::vector<Call> calls;
    // Refusal is the default; a test that wants the change to succeed sets this first.
    bool accepts = false;
    // The returned function captures the fixture and reads accepts at each call, not when the page
    // is built, so the answer can still be changed afterwards.
    PasswordChangeAction action() {
        return [this](PasChangeMode mode, const QString& current, const QString& fresh) {
            calls.push_back({mode, current, fresh});
            return accepts;
        };
    }
};

TEST_F(app_change_page, LabelsHintsAndLimits) {
    PasswordChangePage page(PasChangeMode::unblockPIN, action(), nullptr);
    EXPECT_EQ(page.windowTitle(), "QUORVIN");
    const auto labels = page.findChildren<QLabel*>();
    // Texts are collected from every label on the page and searched, so neither their order nor
    // additional labels matter.
    QStringList texts;
    for (const QLabel* label : labels) texts << label->text();
    for (const char* text : {"Разблокировать ПИН", "PUK", "Новый ПИН", "Повторите ввод"}) {
        EXPECT_TRUE(texts.contains(text)) << text;
    }
    EXPECT_EQ(page.currentField()->edit()->placeholderText(), "PUK");
    EXPECT_EQ(page.freshField()->edit()->placeholderText(), "Новый ПИН");
    EXPECT_EQ(page.repeatField()->edit()->placeholderText(), "Новый ПИН");
    // The existing secret may be longer than a new one. A 200-character value fits the first
    // field, while the line edits for the new value would cut it at 127.
    EXPECT_EQ(page.currentField()->edit()->maxLength(), 255);
    EXPECT_EQ(page.freshField()->edit()->maxLength(), 127);
    EXPECT_EQ(page.repeatField()->edit()->maxLength(), 127);
    EXPECT_EQ(page.okButton()->text(), "OK");
    for (PasswordField* field : {page.currentField(), page.freshField(), page.repeatField()}) {
        EXPECT_EQ(field->edit()->echoMode(), QLineEdit::Password);
    }
}

TEST_F(app_change_page, FailedChecksShowUnderTheFieldsAndSendNothing) {
    PasswordChangePage page(PasChangeMode::changePIN, action(), nullptr);
    page.show();
    // With nothing entered, one click must put a message under each of the three fields.
    page.okButton()->click();
    EXPECT_EQ(page.currentField()->error(), "Необходимо ввести ПИН");
    EXPECT_EQ(page.freshField()->error(), "Необходимо ввести новый ПИН");
    EXPECT_EQ(page.repeatField()->error(), "Необходимо повторно ввести новый ПИН");

    // Second round on the same page: the two messages that no longer apply must vanish, while the
    // repeat field's message is replaced by the mismatch text.
    page.currentField()->setText("1234");
    page.freshField()->setText("5678");
    page.repeatField()->setText("5679");
    page.okButton()->click();
    EXPECT_EQ(page.currentField()->error(), "");
    EXPECT_EQ(page.freshField()->error(), "");
    EXPECT_EQ(page.repeatField()->error(), "Введённые значения нового ПИНне совпадают");
    // Covers both clicks above: neither the empty nor the mismatched form may reach the action.
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(page.isVisible());
}

TEST_F(app_change_page, RefusedChangeKeepsThePageAndItsFields) {
    PasswordChangePage page(PasChangeMode::changePasNote, action(), nullptr);
    page.show();
    page.currentField()->setText("old");
    page.freshField()->setText("new-one");
    page.repeatField()->setText("new-one");
    QTest::keyClick(page.repeatField()->edit(), Qt::Key_Return);
    // Return in the last field submits like the OK button, and exactly once. ASSERT guards the
    // calls[0] reads that follow.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mode, PasChangeMode::changePasNote);
    EXPECT_EQ(calls[0].current, "old");
    EXPECT_EQ(calls[0].fresh, "new-one");
    // accepts is still false, so the page has to stay open with its values for another try.
    EXPECT_TRUE(page.isVisible());
    EXPECT_EQ(page.currentField()->text(), "old");
    EXPECT_EQ(page.repeatField()->text(), "new-one");
}

TEST_F(app_change_page, AcceptedChangeClosesWithOk) {
    accepts = true;
    PasswordChangePage page(PasChangeMode::changePUK, action(), nullptr);
    page.show();
    page.currentField()->setText("12345678");
    page.freshField()->setText("87654321");
    page.repeatField()->setText("87654321");
    page.okButton()->click();
    EXPECT_EQ(page.result(), QDialog::Accepted);
    EXPECT_FALSE(page.isVisible());
}

TEST_F(app_change_page, EyeButtonsChangeOnlyTheirOwnField) {
    PasswordChangePage page(PasChangeMode::changePIN, action(), nullptr);
    // The page is never shown; clicks and field contents work without that.
    page.freshField()->setText("5678");
    page.freshField()->eyeButton()->click();
    EXPECT_EQ(page.freshField()->edit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(page.currentField()->edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page.repeatField()->edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page.freshField()->text(), "5678");
    // The fresh field is still in plain view here. The mismatch of "5678" and "5679" must be found
    // all the same, since the check works on the text and not on how it is displayed.
    page.repeatField()->setText("5679");
    // Filled so that the current field passes its check, leaving the mismatch as the form's only
    // problem.
    page.currentField()->setText("1");
    page.okButton()->click();
    EXPECT_EQ(page.repeatField()->error(), "Введённые значения нового ПИНне совпадают");
}

TEST_F(app_change_page, BackLeavesWithoutAnswer) {
    PasswordChangePage page(PasChangeMode::changePIN, action(), nullptr);
    page.show();
    QTest::keyClick(&page, Qt::Key_Escape);
    EXPECT_EQ(page.result(), QDialog::Rejected);
    EXPECT_TRUE(calls.empty());
}

TEST_F(app_change_page, SelectionPageOpensEachMode) {
    PasswordChangeSelectPage select(action(), nullptr);
    select.show();
    // Each pair holds a tile's text and the title expected on the page it opens. They differ for
    // the last tile only.
    const std::pair<const char*, const char*> cards[] = {
        {"Сменить ПИН", "Сменить ПИН"},
        {"Разблокировать ПИН", "Разблокировать ПИН"},
        {"Сменить PUK", "Сменить PUK"},
        {"Сменить пароль очистки", "Пароль очистки"},
    };
    for (const auto& [card, title] : cards) {
        QPushButton* button = nullptr;
        for (QPushButton* b : select.findChildren<QPushButton*>()) {
            if (b->text() == card) button = b;
        }
        ASSERT_NE(button, nullptr) << card;
        QString opened;
        // Compared inside the callback below; opened stays empty if no label on the page carries
        // this title.
        const QString wanted = title;  // clang 14 cannot capture a structured binding
        // Has to be in place before the click, because the checks right after click() already read
        // what the callback found. Its reject() closes the page.
        onNextModal(
            [&](QWidget* modal) {
                auto* page = qobject_cast<QDialog*>(modal);
                const auto labels = page->findChildren<QLabel*>();
                for (const QLabel* label : labels) {
                    if (label->text() == wanted) opened = wanted;
                }
                page->reject();
            },
            &select);
        // click() does not move the focus by itself, so the tile is focused first; the check after
        // the page closes then has a definite widget to expect.
        button->setFocus();
        button->click();
        EXPECT_EQ(opened, title) << card;
        // Back from the page, the keyboard is on the tile again.
        EXPECT_EQ(select.focusWidget(), button) << card;
    }
    EXPECT_TRUE(calls.empty());
}

// ---- Through the widget screen context ----

TEST(app_password_entry_context, ForgottenPinLinkOpensTheSelectionPage) {
    QWidget window;
    window.show();
    WidgetScreenContext context(&window);
    context.setPasswordChangeAction(
        [](PasChangeMode, const QString&, const QString&) { return false; });
    bool sawSelection = false;
    // Two modal windows are nested. The outer callback works on the dialog opened by
    // showPasswordEntry, the inner one on the page opened by the link. The page on top is closed
    // first, then the dialog is cancelled, which lets showPasswordEntry return.
    onNextModal([&](QWidget* dialogWindow) {
        auto* dialog = qobject_cast<PasswordDialog*>(dialogWindow);
        ASSERT_NE(dialog, nullptr);
        // Set up before the link is clicked. dialog is captured by value because it is a local of
        // the outer callback, and the inner one must not depend on that still running.
        onNextModal(
            [&, dialog](QWidget* page) {
                sawSelection = dynamic_cast<PasswordChangeSelectPage*>(page) != nullptr;
                qobject_cast<QDialog*>(page)->reject();
                dialog->cancelButton()->click();
            },
            dialog);
        dialog->forgotLink()->click();
    });
    // The handler would accept anything, so false can only come from the cancelled dialog:
    // returning from the selection page does not count as an entry.
    EXPECT_FALSE(context.showPasswordEntry(PasMode::ModePIN,
                                           [](const QString&) { return EntryOutcome::Accepted; }));
    EXPECT_TRUE(sawSelection);
}

TEST(app_password_entry_context, AcceptedEntryReturnsTrue) {
    QWidget window;
    window.show();
    WidgetScreenContext context(&window);
    onNextModal([](QWidget* modal) {
        auto* dialog = qobject_cast<PasswordDialog*>(modal);
        // A failed ASSERT inside a callback leaves only the callback; the test goes on after it.
        ASSERT_NE(dialog, nullptr);
        dialog->field()->setText("0000");
        dialog->okButton()->click();
    });
    QString received;
    EXPECT_TRUE(context.showPasswordEntry(PasMode::ModePUK, [&](const QString& value) {
        received = value;
        return EntryOutcome::Accepted;
    }));
    // The value arrives as text, leading zeros included.
    EXPECT_EQ(received, "0000");
}

}  // namespace
