// The notepad's pages offscreen: what only the widgets do (the title bar
// and body following the state, masking, the clipboard, the filter and the
// keyboard), with the scripted screen context and the real plug-in on an
// in-process virtual token.
#include "core/notepad/notepad_template.h"
#include "gui/dialogs/snack_bar.h"
#include "gui/duplication/tile_column.h"
#include "gui/notepad/create_notepad_table_dialog.h"
#include "gui/notepad/notepad_page.h"
#include "gui/notepad/notepad_record_column_page.h"
#include "gui/notepad/notepad_record_page.h"
#include "gui/notepad/notepad_settings_page.h"
#include "gui/shell/widget_screen_context.h"
#include "gui/theme/theme.h"
#include "gui/widgets/app_bar.h"
#include "modal_helpers.h"
#include "notepad_test_support.h"
#include "scripted_notepad_screens.h"
#include "scripted_screen_context.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Builds each page from tables and records held in memory, drives it with key events and clicks,
// and checks its widgets, its state and what reaches the clipboard, the settings or the card.
// Answers to questions, passwords and file choices are queued in the scripted screen before the
// step that asks for them. Tests that write to the token call plug() first. The settings, the
// clipboard and the application style sheet outlive a single test, so the fixture resets the
// stored record template and the style sheet is put back after use.
const QString kSecret = QStringLiteral("s3cr3t");

// The order of the fields matters: the tests reach them by index, 0 for the title, 1 for the link
// and 2 for the secret. It also gives one field of each of three types.
NotepadRecord login(const QString& title) {
    NotepadRecord record;
    record.fields = {
        {QStringLiteral("Название"), title, NotepadColumnType::TypeText},
        {QStringLiteral("Ссылка"), QStringLiteral("https://a.test"), NotepadColumnType::TypeURL},
        {QStringLiteral("Пароль"), kSecret, NotepadColumnType::TypeSecret}};
    return record;
}

// Reads every row, including hidden ones, so the filter test passes only if lines that do not
// match are really out of the list.
QStringList listTexts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
}

// Types `text` into `widget` key by key (QTest::keyClicks knows ASCII only).
void typeText(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        // The key code is unknown and the text carries the character, which is enough for a text
        // field. Each QChar goes out as its own press and release, so a character made of two
        // QChars would be split.
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Looks only at whether the widget itself was hidden. Unlike isVisible() it does not depend on the
// parents being on screen.
bool shown(const QWidget* widget) {
    return !widget->isHidden();
}

class app_notepad_pages : public notepad_test::InProcessToken {
  protected:
    // Stored settings survive from test to test; a template saved by the template editor test
    // would otherwise replace the built-in one that the settings test expects.
    app_notepad_pages() { QSettings().remove(kDefNoteRecordKey); }

    // The page has no parent, so the returned pointer is its only owner. It is shown but not made
    // the active window; a test that needs shortcuts has to do that itself.
    std::unique_ptr<NotepadPage> page(std::vector<NotepadTable> tables) {
        Notepad notepad;
        notepad.tables = std::move(tables);
        auto made =
            std::make_unique<NotepadPage>(std::move(notepad), screen, session, screen, nullptr);
        made->show();
        return made;
    }

    ScriptedScreenContext screen;
};

TEST_F(app_notepad_pages, TheTitleBarAndBodyFollowTheNotepad) {
    auto notepad = page({});
    EXPECT_TRUE(shown(notepad->emptyText()));
    EXPECT_EQ(notepad->emptyText()->text(),
              "Блокнот пока не содержит ни одной таблицы. Нажмите кнопку ниже для создания "
              "таблицы.");
    EXPECT_FALSE(shown(notepad->saveButton()));
    EXPECT_FALSE(shown(notepad->deleteButton()));
    EXPECT_FALSE(shown(notepad->titleWarning()));
    EXPECT_FALSE(shown(notepad->list()));
    QStringList items;
    for (const QAction* action : notepad->menu()->actions()) items << action->text();
    // The order is relied on elsewhere: other tests trigger export as entry 1, import as entry 2
    // and the return to encryption as the last one.
    EXPECT_EQ(items, (QStringList{"Настройки Блокнота", "Экспорт Блокнота", "Импорт Блокнота",
                                  "Удаление Блокнота", "О приложении", "Вернуться к шифрованию"}));

    // The add button opens the table name dialog, which insists on a name.
    onNextModal([](QWidget* modal) {
        auto* dialog = dynamic_cast<CreateNotepadTableDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->focusWidget(), dialog->nameField());
        dialog->okButton()->click();
        EXPECT_EQ(dialog->error(), "Необходимо ввести имя таблицы!");
        EXPECT_TRUE(dialog->isVisible());
        typeText(dialog->nameField(), QStringLiteral("Почта"));
        dialog->okButton()->click();
    });
    notepad->addButton()->click();
    // Creating the table has changed the notepad without saving it, so both warning signs and the
    // save button appear together.
    EXPECT_TRUE(shown(notepad->titleWarning()));
    EXPECT_TRUE(shown(notepad->saveButton()));
    EXPECT_TRUE(shown(notepad->changeWarning()));
    EXPECT_EQ(notepad->heading()->text(), "Список таблиц:");
    EXPECT_EQ(listTexts(notepad->list()), QStringList{"Почта"});

    // A table without records, then its deletion: the warning sign stays,
    // the save button goes.
    QListWidget* list = notepad->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    QCoreApplication::processEvents();  // the click opens the table once it is handled
    EXPECT_TRUE(shown(notepad->deleteButton()));
    EXPECT_EQ(notepad->emptyText()->text(),
              "Таблица 'Почта' пока не содержит ни одной записи. Нажмите кнопку ниже для "
              "создания записи.");
    // The warning beside the heading belongs to the list of tables and is hidden inside an empty
    // table, while the one in the title bar stays.
    EXPECT_FALSE(shown(notepad->changeWarning()));
    screen.messageAnswers = {kAnswerOk};
    notepad->deleteButton()->click();
    EXPECT_TRUE(shown(notepad->titleWarning()));
    // The notepad still counts as changed, but with no table left there is nothing to save.
    EXPECT_FALSE(shown(notepad->saveButton()));
    EXPECT_FALSE(shown(notepad->deleteButton()));
    notepad->reject();  // leaves without asking
    EXPECT_FALSE(notepad->isVisible());
    // The single message is the question about deleting the table, so closing the page asked
    // nothing.
    EXPECT_EQ(screen.messages.size(), 1u);
}

TEST_F(app_notepad_pages, TheFilterAndTheKeyboard) {
    // The token has to be present because the test ends by saving to it.
    plug();
    auto notepad = page({{QStringLiteral("Почта"), {login("Яндекс"), login("Рабочая")}},
                         {QStringLiteral("Банки"), {}}});
    // Lower-case letters must find "Банки" as well, so the match ignores case.
    typeText(notepad->filterField(), QStringLiteral("бан"));
    EXPECT_EQ(listTexts(notepad->list()), QStringList{"Банки"});
    QTest::keyClick(notepad->filterField(), Qt::Key_Return);  // the only match opens
    // "Таблица" has 7 letters, the space and the quote make 9 and "Банки" brings it to 14, so this
    // compares just the part that names the opened table.
    EXPECT_EQ(notepad->emptyText()->text().left(14), "Таблица 'Банки");
    QTest::keyClick(notepad.get(), Qt::Key_Escape);  // back to the tables, unfiltered
    EXPECT_EQ(listTexts(notepad->list()), (QStringList{"Почта", "Банки"}));
    EXPECT_TRUE(notepad->filterField()->text().isEmpty());

    // Return and Delete are handled by the list for its current row, so the focus and the row are
    // set explicitly.
    notepad->list()->setFocus();
    notepad->list()->setCurrentRow(0);
    QTest::keyClick(notepad->list(), Qt::Key_Return);
    EXPECT_EQ(notepad->heading()->text(), "Список записей в таблице 'Почта':");
    EXPECT_EQ(listTexts(notepad->list()), (QStringList{"Яндекс", "Рабочая"}));
    notepad->list()->setCurrentRow(1);
    // A cancelled deletion must leave both records in place and the notepad unchanged; the save
    // below thus really starts without changes.
    screen.messageAnswers = {kAnswerCancel};
    QTest::keyClick(notepad->list(), Qt::Key_Delete);
    EXPECT_EQ(screen.messageTexts(), QStringList{"Удалить запись?"});
    EXPECT_EQ(notepad->list()->count(), 2);
    EXPECT_FALSE(notepad->actions().state().notepad().isChanged);

    // Ctrl+S saves even without changes, as the save button does.
    QApplication::setActiveWindow(notepad.get());
    // A shortcut works only in the active window, and page() merely shows the widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(notepad.get()));
    screen.messageAnswers = {kAnswerOk};
    QTest::keyClick(notepad->list(), Qt::Key_S, Qt::ControlModifier);
    // The texts accumulate over the test, so only the last one belongs to the save.
    EXPECT_EQ(screen.messageTexts().back(), "Блокнот сохранён на носителе");
    // Compares what is stored on the card with what the page holds, so a success message without a
    // correct write does not pass.
    EXPECT_EQ(notepad_test::storedTables(card->notepad()),
              notepad->actions().state().notepad().tables);
}

TEST_F(app_notepad_pages, TheMenuExportsAndImportsTheNotepad) {
    plug();
    auto notepad = page({{QStringLiteral("Почта"), {login("Яндекс")}}});
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("note.xlsx"));
    screen.passwordEntries = {QStringLiteral("1234")};
    // The same path is queued twice, once for the export and once for the import, so the file just
    // written is read back.
    screen.fileAnswers = {path, path};
    notepad->menu()->actions()[1]->trigger();
    EXPECT_TRUE(QFile::exists(path));
    // The notice that follows, shown on the page, leaves the page as it was.
    showSnackBar(notepad.get(), QStringLiteral("Блокнот успешно экспортирован"));
    // Runs the pending deleteLater() calls at once instead of waiting for an event loop. Doing it
    // after each of the two notices checks that removing an old one takes nothing of the page with
    // it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    showSnackBar(notepad.get(), QStringLiteral("Блокнот успешно экспортирован"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown(notepad->heading()));
    notepad->menu()->actions()[2]->trigger();
    // Importing counts as a change even though the tables equal those that were exported.
    EXPECT_TRUE(notepad->actions().state().notepad().isChanged);
    EXPECT_TRUE(shown(notepad->changeWarning()));
    EXPECT_TRUE(shown(notepad->heading()));
    EXPECT_EQ(listTexts(notepad->list()), QStringList{"Почта"});
}

TEST_F(app_notepad_pages, EscapeWithUnsavedChangesAsksToSave) {
    auto notepad = page({{QStringLiteral("Почта"), {}}});
    notepad->list()->setCurrentRow(0);
    // Confirms the deletion of the only table, which leaves the notepad changed but empty.
    screen.messageAnswers = {kAnswerOk};
    QTest::keyClick(notepad->list(), Qt::Key_Delete);  // now changed, no table left
    notepad->reject();
    EXPECT_FALSE(notepad->isVisible());  // nothing to save: no question

    auto again = page({{QStringLiteral("Почта"), {}}});
    // "Вернуться к шифрованию" leaves at once, changes or not.
    again->list()->setCurrentRow(0);
    screen.messageAnswers = {kAnswerCancel};
    QTest::keyClick(again->list(), Qt::Key_Delete);
    again->menu()->actions().back()->trigger();
    EXPECT_FALSE(again->isVisible());
    // The two deletion questions are the only messages, so neither way of leaving asked about
    // saving.
    EXPECT_EQ(screen.messageTexts(), (QStringList{"Удалить таблицу?", "Удалить таблицу?"}));
}

TEST_F(app_notepad_pages, SecretsAreMaskedUntilRevealedAndAgainWhenThePageCloses) {
    // The real screen context is used here because the test reads the system clipboard that the
    // copy buttons fill.
    WidgetScreenContext context(nullptr);
    ScriptedNotepadScreens screens;
    // A record opened in this mode starts as view only: its editors are read-only and the buttons
    // for adding and deleting fields do not exist until the edit button is pressed.
    NotepadRecordPage record(login("mail"), NotepadRecordMode::ModeRecEdit, context, screens,
                             nullptr);
    record.show();
    // The secret sits in a QLineEdit, which can mask its text through the echo mode; the title
    // uses a QPlainTextEdit, which has no such mode.
    auto* secret = qobject_cast<QLineEdit*>(record.editor(2));
    ASSERT_NE(secret, nullptr);
    EXPECT_NE(qobject_cast<QPlainTextEdit*>(record.editor(0)), nullptr);
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(secret->isReadOnly());
    EXPECT_EQ(record.typeButton(2)->toolTip(), "Показать");
    EXPECT_EQ(record.typeButton(1)->toolTip(), "Перейти");
    EXPECT_EQ(record.typeButton(0), nullptr);
    EXPECT_EQ(record.deleteFieldButton(1), nullptr);  // only viewed
    EXPECT_EQ(record.addFieldButton(), nullptr);

    record.typeButton(2)->click();
    EXPECT_EQ(secret->echoMode(), QLineEdit::Normal);
    // Revealing a secret affects only its display and must not mark the record as changed.
    EXPECT_FALSE(record.state().isChanged());

    // Copied masked or not, marked for the clipboard managers.
    record.copyButton(2)->click();
    // The returned data belongs to the clipboard and is valid only until its content changes,
    // which is why it is fetched anew after the next copy.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), kSecret);
    EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
    record.copyButton(0)->click();
    // The title is not a secret, so the mark must be gone after copying it; a mark left behind
    // would make clipboard managers skip ordinary text.
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat("x-kde-passwordManagerHint"));

    record.okButton()->click();  // only viewed: closes with no change
    EXPECT_FALSE(record.isVisible());
    // The answer is an empty record and not an absent one: an empty optional would not compare
    // equal to it. This tells a closed view apart from an edited record.
    EXPECT_EQ(record.answer(), NotepadRecord{});
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    // Closing the page also empties the editor, so the secret does not remain in a widget that
    // still exists.
    EXPECT_TRUE(secret->text().isEmpty());
}

TEST_F(app_notepad_pages, EditingShowsTheFieldButtonsAndChecksTheFirstField) {
    ScriptedNotepadScreens screens;
    NotepadRecordPage record(login("mail"), NotepadRecordMode::ModeRecEdit, screen, screens,
                             nullptr);
    record.show();
    record.editButton()->click();
    EXPECT_FALSE(qobject_cast<QLineEdit*>(record.editor(2))->isReadOnly());
    // The first field serves as the title and must stay, so it gets no delete button even while
    // editing.
    EXPECT_EQ(record.deleteFieldButton(0), nullptr);
    ASSERT_NE(record.deleteFieldButton(1), nullptr);
    ASSERT_NE(record.addFieldButton(), nullptr);
    auto* title = qobject_cast<QPlainTextEdit*>(record.editor(0));
    title->selectAll();
    QTest::keyClick(title, Qt::Key_Delete);
    record.okButton()->click();
    EXPECT_TRUE(record.isVisible());
    // The refused OK keeps the page open and sets the error; the first typed characters clear it
    // again, before OK is pressed a second time.
    EXPECT_EQ(record.firstFieldError(), "Первое поле не может быть пустым");
    typeText(title, QStringLiteral("new"));
    EXPECT_TRUE(record.firstFieldError().isEmpty());
    record.okButton()->click();
    EXPECT_FALSE(record.isVisible());
    // Checked before the access below, since the answer may be absent.
    ASSERT_TRUE(record.answer());
    EXPECT_EQ(record.answer()->fields[0].value, "new");
}

// A new record opens with the keyboard in its first field, which shows its
// focus in the theme's focus colour; Tab goes through the fields, then
// "Отмена" and "ОК".
TEST_F(app_notepad_pages, ANewRecordTakesTheKeyboardInItsFieldsFirst) {
    // The style sheet applies to the whole application, so the old one is kept and put back at the
    // end. The inner block destroys the page before that happens.
    const QString oldSheet = qApp->styleSheet();
    qApp->setStyleSheet(theme::styleSheet(false));
    {
        ScriptedNotepadScreens screens;
        NotepadRecordPage record(login(""), NotepadRecordMode::ModeRecCreate, screen, screens,
                                 nullptr);
        record.show();
        QApplication::setActiveWindow(&record);
        // Waits for the focus itself and not just for the window to become active, since the two
        // need not arrive together.
        ASSERT_TRUE(QTest::qWaitFor([&] { return record.editor(0)->hasFocus(); }));
        const auto edge = [](QWidget* editor) {
            const QImage shot = editor->grab().toImage();
            // The leftmost pixel at half height lies on the straight part of the frame, clear of
            // rounded corners and text.
            return shot.pixelColor(0, shot.height() / 2);
        };
        EXPECT_EQ(edge(record.editor(0)), theme::kPrimaryLight);
        // An editor without the focus must look different, or the check above would pass with a
        // frame that never changes.
        EXPECT_NE(edge(record.editor(1)), theme::kPrimaryLight);
        // Starts at the button after the last field, so the next Tab leaves the fields and must
        // arrive at the cancel button.
        record.addFieldButton()->setFocus();
        QTest::keyClick(record.addFieldButton(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), record.cancelButton());
        QTest::keyClick(record.cancelButton(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), record.okButton());
        // Round again: the back arrow, then straight into the first field.
        QTest::keyClick(record.okButton(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), record.appBar()->backButton());
        QTest::keyClick(record.appBar()->backButton(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), record.editor(0));
    }
    qApp->setStyleSheet(oldSheet);
}

TEST(app_notepad_clipboard, ASecretLeavesTheClipboardAfterItsTimeUnlessReplaced) {
    WidgetScreenContext context(nullptr);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The text may stay for 50 ms; waiting 200 ms leaves a wide margin for a slow timer.
    context.setSecretClipboardText(kSecret, 50);
    EXPECT_EQ(clipboard->text(), kSecret);
    QTest::qWait(200);
    EXPECT_TRUE(clipboard->text().isEmpty());

    context.setSecretClipboardText(kSecret, 50);
    // Other text arrives before the time is up. The clearing must then leave it alone, or the user
    // would lose something copied in the meantime.
    clipboard->setText(QStringLiteral("copied since"));
    QTest::qWait(200);
    EXPECT_EQ(clipboard->text(), "copied since");
}

TEST_F(app_notepad_pages, TheTemplateEditorsRows) {
    NotepadRecordColumnPage editor(builtInRecordTemplate(), false, screen, nullptr);
    editor.show();
    // The first row has neither a type chooser nor a delete button: its type is fixed and it
    // cannot be removed.
    EXPECT_EQ(editor.typeChooser(0), nullptr);
    EXPECT_EQ(editor.deleteButton(0), nullptr);
    ASSERT_NE(editor.typeChooser(3), nullptr);
    EXPECT_EQ(editor.typeChooser(3)->currentText(), "Скрытое");
    EXPECT_EQ(editor.typeChooser(2)->currentText(), "Ссылка");
    // Entry 1 of the chooser stands for the link type; the change must reach the edited template
    // and not only the widget.
    editor.typeChooser(1)->setCurrentIndex(1);
    EXPECT_EQ(editor.editor().type(1), NotepadColumnType::TypeURL);
    editor.addButton()->click();
    // The built-in template has four fields, so the added one makes five and is reached by index
    // 4.
    ASSERT_EQ(editor.editor().fieldCount(), 5);
    // The new field has no name yet, so OK must be refused with the error in that row; typing a
    // name clears it and the second OK stores the template.
    editor.okButton()->click();
    EXPECT_EQ(editor.error(4), "Поле не может быть пустым");
    EXPECT_TRUE(editor.isVisible());
    typeText(editor.nameField(4), QStringLiteral("ПИН"));
    EXPECT_TRUE(editor.error(4).isEmpty());
    editor.okButton()->click();
    EXPECT_FALSE(editor.isVisible());
    // Reads the template back from where it is stored for later records, so both the added field
    // and the changed type are shown to persist.
    const auto stored = getDefaultRecord();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fields.size(), 5u);
    EXPECT_EQ(stored->fields[1].type, NotepadColumnType::TypeURL);
}

TEST_F(app_notepad_pages, TheSettingsButtonsByVersion) {
    ScriptedNotepadScreens screens;
    const auto tileTexts = [](const NotepadSettingsPage& page) {
        QStringList texts;
        for (const QPushButton* tile : page.tiles()->tiles()) texts << tile->text();
        return texts;
    };
    // With the PIN policy and 5 the page offers a single tile; the second page, with the notepad
    // policy and 6, offers four.
    NotepadSettingsPage old(NotepadPolicyMode::ModePolicyPIN, 5, screen, session, screen, screens,
                            nullptr);
    EXPECT_EQ(tileTexts(old), QStringList{"Сменить шаблон записи"});
    NotepadSettingsPage page(NotepadPolicyMode::ModePolicyNote, 6, screen, session, screen, screens,
                             nullptr);
    EXPECT_EQ(tileTexts(page),
              (QStringList{"Выключить дополнительный пароль Блокнота", "Сменить пароль Блокнота",
                           "Разблокировать пароль Блокнота", "Сменить шаблон записи"}));
    screen.passwordChangeResults = {true};
    // Tiles are picked by their position in the list checked above: index 2 unblocks the password,
    // index 3 changes the template.
    page.tiles()->tiles()[2]->click();
    EXPECT_EQ(screen.texts(), QStringList{"Разблокировать пароль Блокнота"});
    page.tiles()->tiles()[3]->click();
    ASSERT_EQ(screens.templateEditorCalls.size(), 1u);
    // The fixture has removed any stored template, so the editor must be opened with the built-in
    // one.
    EXPECT_EQ(screens.templateEditorCalls[0].first, builtInRecordTemplate());
}

}  // namespace
