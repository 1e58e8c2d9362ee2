// The notepad's pages without their widgets: the page's actions and
// questions, the record page, the template editor and the settings page, on
// the scripted screen context and scripted screens; saving and the policy
// through the real plug-in on an in-process virtual token.
#include "core/notepad/notepad_page_actions.h"
#include "core/notepad/notepad_record_state.h"
#include "core/notepad/notepad_settings_state.h"
#include "core/notepad/notepad_template.h"
#include "core/notepad/notepad_template_editor.h"
#include "notepad_test_support.h"
#include "scripted_notepad_screens.h"
#include "scripted_screen_context.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

using notepad_test::InProcessToken;

// Shared by login() and the copying test, which compares the clipboard with it, so the value is
// written once.
const QString kSecret = QStringLiteral("s3cr3t");

NotepadRecord record(std::initializer_list<NotepadRecordField> fields) {
    NotepadRecord made;
    made.fields = fields;
    return made;
}

// The tests address these fields by position: 0 is the title that the filter and the row text use,
// 1 the link, 2 the one that starts masked. Reordering them breaks checks such as isMasked(2) and
// copyField(2).
NotepadRecord login(const QString& title) {
    return record(
        {{QStringLiteral("Название"), title, NotepadColumnType::TypeText},
         {QStringLiteral("Ссылка"), QStringLiteral("https://a.test"), NotepadColumnType::TypeURL},
         {QStringLiteral("Пароль"), kSecret, NotepadColumnType::TypeSecret}});
}

// policyMode keeps its default, and cardVer is set to 6. The settings test expects exactly this
// pair, ModePolicyPIN and 6, to reach the settings page, so both values matter there.
Notepad notepadWith(std::vector<NotepadTable> tables) {
    Notepad notepad;
    notepad.tables = std::move(tables);
    notepad.cardVer = 6;
    return notepad;
}

// Stands in for the user on the record page and ignores the record and mode it is given. An empty
// NotepadRecord means nothing to do, a filled one is stored, and std::nullopt deletes the opened
// record. The answer is captured by value, so the lambda can sit in the script after the argument
// is gone.
auto answerWith(std::optional<NotepadRecord> answer) {
    return [answer](const NotepadRecord&, NotepadRecordMode) { return answer; };
}

class app_notepad_screens : public InProcessToken {
  protected:
    // Some tests store a template of their own under this key. Removing it before each test makes
    // new records start from the built-in template again, whatever ran earlier, and sync() writes
    // the removal out at once.
    app_notepad_screens() {
        QSettings store;
        store.remove(kDefNoteRecordKey);
        store.sync();
    }

    // The page on a notepad read from the token's storage.
    NotepadPageActions& page(std::vector<NotepadTable> tables = {}) {
        // emplace destroys the page of an earlier call, so a reference returned before is dangling
        // after the next page(). The tables come from the argument, which means the token's
        // storage stays as it was until something saves.
        actions.emplace(notepadWith(std::move(tables)), screen, session, screens);
        return *actions;
    }

    // Both helpers dereference the optional without a check, so page() has to be called first in a
    // test that uses them.
    std::vector<NotepadListRow> rows() const { return actions->rows(); }
    const Notepad& notepad() const { return actions->state().notepad(); }

    // The page is built on screen and screens, so actions is declared after them: members are
    // destroyed in reverse order, and the page goes before the objects it was given.
    ScriptedScreenContext screen;
    ScriptedNotepadScreens screens;
    std::optional<NotepadPageActions> actions;
};

// ---- The notepad page ----

TEST_F(app_notepad_screens, WithoutTablesOnlyAddingActs) {
    plug();
    auto& actions = page();
    EXPECT_FALSE(actions.state().canSave());
    // Saving refuses by itself when there are no tables and does so silently; it doesn't rely on
    // the caller having checked canSave().
    EXPECT_FALSE(actions.saveNotepad());
    EXPECT_TRUE(screen.shown.empty());

    // The scripted names are used up in order: the first add() gets the null string, which leaves
    // both the tables and isChanged alone, and the second gets a real name.
    screens.tableNames = {QString(), QStringLiteral("Почта")};
    actions.add();  // "Отмена": nothing
    EXPECT_TRUE(notepad().tables.empty());
    EXPECT_FALSE(notepad().isChanged);
    actions.add();
    ASSERT_EQ(notepad().tables.size(), 1u);
    EXPECT_EQ(notepad().tables[0].name, "Почта");
    EXPECT_TRUE(notepad().isChanged);
    EXPECT_TRUE(actions.state().canSave());
}

TEST_F(app_notepad_screens, SavingWritesTheTokenAndClearsTheChange) {
    auto& card = plug();
    auto& actions = page({{QStringLiteral("Почта"), {login("mail")}}});
    // Adding a second table sets isChanged, so finding it false after the save shows that saving
    // cleared it rather than that it was never set.
    screens.tableNames = {QStringLiteral("Банк")};
    actions.callAddNotepadTablePage();
    screen.messageAnswers = {kAnswerOk};
    EXPECT_TRUE(actions.saveNotepad());
    EXPECT_FALSE(notepad().isChanged);
    EXPECT_EQ(screen.messageTexts(), QStringList{"Блокнот сохранён на носителе"});
    // Reads the tables back from the card's own storage and compares them with those in memory, so
    // a save that reported success without writing both tables would fail here.
    const auto stored = notepad_test::storedTables(card.notepad());
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, notepad().tables);
}

TEST_F(app_notepad_screens, DeletingTheLastTableLeavesTheTokenAndLeavingDoesNotAsk) {
    auto& card = plug();
    // A copy of the storage taken before the page acts; comparing with it at the end shows that
    // deleting the last table wrote nothing to the token.
    const auto before = card.notepad();
    auto& actions = page({{QStringLiteral("Почта"), {}}});
    actions.openRow(0);
    // The first answer declines, and the records of the table stay on view. The second confirms,
    // which removes the table and returns to the list of tables.
    screen.messageAnswers = {kAnswerCancel, kAnswerOk};
    EXPECT_FALSE(actions.callDeleteTable());
    EXPECT_FALSE(actions.state().showTables());
    EXPECT_TRUE(actions.callDeleteTable());
    EXPECT_EQ(screen.messages.back().text, "Удалить таблицу?");
    EXPECT_EQ(screen.messages.back().okText, "Да");
    EXPECT_EQ(screen.messages.back().cancelText, "Отмена");
    EXPECT_TRUE(actions.state().showTables());
    EXPECT_TRUE(notepad().isChanged);  // the title keeps its warning sign
    EXPECT_FALSE(actions.state().canSave());
    // isChanged is still true, yet there is no table left that could be saved, so the page closes
    // without the save question. The count of two messages below is made up of the two deletion
    // questions alone.
    EXPECT_TRUE(actions.callReturnCallback());
    EXPECT_EQ(screen.messages.size(), 2u);
    EXPECT_EQ(card.notepad(), before);
}

TEST_F(app_notepad_screens, GoingBackAsksToSaveOnlyFromTheListWithChanges) {
    plug();
    auto& actions = page({{QStringLiteral("Почта"), {login("mail")}}});
    actions.openRow(0);
    EXPECT_FALSE(actions.callReturnCallback());  // records -> tables, nothing asked
    EXPECT_TRUE(actions.state().showTables());
    EXPECT_TRUE(actions.callReturnCallback());  // unchanged: closes at once
    EXPECT_TRUE(screen.messages.empty());

    screens.tableNames = {QStringLiteral("Банк")};
    actions.callAddNotepadTablePage();
    screen.messageAnswers = {kAnswerCancel};
    EXPECT_TRUE(actions.callReturnCallback());  // "Нет": closes, nothing saved
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].title, "Предупреждение");
    EXPECT_EQ(screen.messages[0].text, "Сохранить на носитель внесённые изменения?");
    EXPECT_EQ(screen.messages[0].okText, "Да");
    EXPECT_EQ(screen.messages[0].cancelText, "Нет");
    // A successful save clears this flag, so its staying true confirms that answering "Нет" closed
    // the page without going through the save.
    EXPECT_TRUE(notepad().isChanged);
}

TEST_F(app_notepad_screens, ANewRecordStartsFromTheTemplateAndAnEmptyAnswerAddsNothing) {
    plug();
    auto& actions = page({{QStringLiteral("Почта"), {}}});
    actions.openRow(0);
    // The first answer is empty and the second filled, so the same add() is seen once leaving the
    // table untouched and once appending a record. Both calls open the record page, hence the two
    // recorded calls.
    screens.recordPages = {answerWith(NotepadRecord{}), answerWith(login("mail"))};
    actions.add();
    EXPECT_TRUE(notepad().tables[0].records.empty());
    EXPECT_FALSE(notepad().isChanged);
    actions.add();
    ASSERT_EQ(screens.recordPageCalls.size(), 2u);
    EXPECT_EQ(screens.recordPageCalls[0].record, builtInRecordTemplate());
    EXPECT_EQ(screens.recordPageCalls[0].mode, NotepadRecordMode::ModeRecCreate);
    EXPECT_EQ(notepad().tables[0].records, std::vector<NotepadRecord>{login("mail")});
    EXPECT_TRUE(notepad().isChanged);
    EXPECT_TRUE(actions.takeScrollToEnd());
}

TEST_F(app_notepad_screens, TheRecordPagesAnswerDecidesWhatHappensToTheRecord) {
    plug();
    auto& actions = page({{QStringLiteral("Почта"), {login("a"), login("b")}}});
    actions.openRow(0);
    // Traced on the records a, b: the empty answer leaves row 1 alone, login("b") replaces row 1
    // with an equal record, and std::nullopt removes row 0, which leaves just b.
    screens.recordPages = {answerWith(NotepadRecord{}), answerWith(login("b")),
                           answerWith(std::nullopt)};
    actions.openRow(1);  // nothing to change
    EXPECT_EQ(screens.recordPageCalls.back().record, login("b"));
    EXPECT_EQ(screens.recordPageCalls.back().mode, NotepadRecordMode::ModeRecEdit);
    EXPECT_FALSE(notepad().isChanged);
    actions.openRow(1);  // the same record back still counts as a change
    EXPECT_TRUE(notepad().isChanged);
    actions.openRow(0);  // deleted
    EXPECT_EQ(notepad().tables[0].records, std::vector<NotepadRecord>{login("b")});
}

TEST_F(app_notepad_screens, ADamagedTemplateStopsAddingARecord) {
    plug();
    // The entry is well-formed JSON but holds nothing except a field name, and that is enough for
    // the template to count as damaged. Adding then stops at the error message instead of opening
    // the record page with a partial template.
    QSettings().setValue(kDefNoteRecordKey, QStringList{"{\"field_name\":\"x\"}"});
    auto& actions = page({{QStringLiteral("Почта"), {}}});
    actions.openRow(0);
    screen.messageAnswers = {kAnswerOk};
    actions.add();
    EXPECT_TRUE(screens.recordPageCalls.empty());
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].title, "Ошибка");
    EXPECT_TRUE(screen.messages[0].text->startsWith("Сохранённый шаблон записи повреждён."));
}

TEST_F(app_notepad_screens, TheFilterNarrowsByTitleAndEnterOpensTheOnlyMatch) {
    plug();
    auto& actions = page({{QStringLiteral("Почта"), {login("Яндекс"), login("Рабочая почта")}},
                          {QStringLiteral("Банки"), {}},
                          {QStringLiteral("Почта старая"), {}}});
    actions.setFilter(QStringLiteral("почта"));
    // Matching ignores case and looks anywhere in the title. Each row keeps its index in the full
    // list, so the third table is still 2 although it is shown second; opening a row depends on
    // that number.
    EXPECT_EQ(rows(), (std::vector<NotepadListRow>{{0, "Почта"}, {2, "Почта старая"}}));
    // Two rows match, so Enter has no single target and does nothing.
    EXPECT_FALSE(actions.openOnlyMatch());
    actions.setFilter(QStringLiteral("БАНК"));
    // "БАНК" leaves one row, the table at index 1. The state must then hold 1, the index in the
    // full list, and not 0, the position among the filtered rows.
    EXPECT_TRUE(actions.openOnlyMatch());
    EXPECT_FALSE(actions.state().showTables());
    EXPECT_EQ(actions.state().tableIndex(), 1);
    EXPECT_TRUE(actions.filter().isEmpty());  // a new list starts unfiltered

    actions.callReturnCallback();
    actions.openRow(0);
    actions.setFilter(QStringLiteral("раб"));
    EXPECT_EQ(rows(), (std::vector<NotepadListRow>{{1, "Рабочая почта"}}));
    // With an empty answer the record page changes nothing, so this step checks just which record
    // was opened: the one at index 1, although it is the first visible row.
    screens.recordPages = {answerWith(NotepadRecord{})};
    EXPECT_TRUE(actions.openOnlyMatch());
    EXPECT_EQ(screens.recordPageCalls.back().record, login("Рабочая почта"));
    // "Новая" doesn't contain "раб", so a filter left in place would hide the record just added.
    // With the filter cleared, the two old records and the new one give three rows.
    screens.recordPages = {answerWith(login("Новая"))};
    actions.add();  // the new row shows
    EXPECT_TRUE(actions.filter().isEmpty());
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(app_notepad_screens, TheDeleteKeyAsksForTheSelectedRow) {
    plug();
    auto& actions =
        page({{QStringLiteral("Почта"), {login("a"), login("b")}}, {QStringLiteral("Банки"), {}}});
    screen.messageAnswers = {kAnswerCancel, kAnswerOk};
    EXPECT_FALSE(actions.deleteRow(1));
    EXPECT_TRUE(actions.state().showTables());  // declining stays on the list
    EXPECT_EQ(notepad().tables.size(), 2u);
    EXPECT_TRUE(actions.deleteRow(1));
    EXPECT_EQ(notepad().tables.size(), 1u);
    EXPECT_TRUE(actions.state().showTables());

    // deleteRow() acts on whatever list is showing. Above it removed a table; once a table is
    // open, the same call removes a record and asks a different question.
    actions.openRow(0);
    screen.messageAnswers = {kAnswerOk};
    EXPECT_TRUE(actions.deleteRow(0));
    EXPECT_EQ(screen.messages.back().text, "Удалить запись?");
    EXPECT_EQ(notepad().tables[0].records, std::vector<NotepadRecord>{login("b")});
    EXPECT_TRUE(notepad().isChanged);
}

TEST_F(app_notepad_screens, TheSettingsPageHandsBackThePolicyTheNotepadIsSavedWith) {
    plug();
    auto& actions = page({{QStringLiteral("Почта"), {}}});
    // The policy the scripted settings page hands back. It differs from the one the page is opened
    // with, so the check on policyMode can't pass by accident.
    screens.settingsPolicy = NotepadPolicyMode::ModePolicyNote;
    actions.openSettings();
    ASSERT_EQ(screens.settingsCalls.size(), 1u);
    EXPECT_EQ(screens.settingsCalls[0], std::make_pair(NotepadPolicyMode::ModePolicyPIN, 6));
    EXPECT_EQ(notepad().policyMode, NotepadPolicyMode::ModePolicyNote);
    actions.openAbout();
    EXPECT_EQ(screens.aboutCalls, 1);
}

// ---- The record page ----

TEST(app_notepad_record, OkWhileOnlyViewingChangesNothing) {
    // ModeRecEdit opens a stored record read-only until startEditing() is called, while
    // ModeRecCreate is editable from the start. OK in the read-only state still closes the page,
    // but with the empty record that tells the notepad page to leave everything as it is.
    NotepadRecordState state(login("mail"), NotepadRecordMode::ModeRecEdit);
    EXPECT_FALSE(state.isEditable());
    EXPECT_FALSE(state.takeFocusRequest());
    state.setText(0, QStringLiteral("typed"));  // read-only: ignored
    EXPECT_EQ(state.text(0), "mail");
    EXPECT_TRUE(state.returnRecord(true));
    EXPECT_EQ(state.answer(), NotepadRecord{});
}

TEST(app_notepad_record, OkAfterEditReplacesTheRecordEvenUnaltered) {
    NotepadRecordState state(login("mail"), NotepadRecordMode::ModeRecEdit);
    state.startEditing();
    EXPECT_TRUE(state.returnRecord(true));
    // The answer is the full record although nothing was typed. The notepad page takes such an
    // answer as a change, so entering edit mode and pressing OK is enough to mark the notepad
    // changed.
    EXPECT_EQ(state.answer(), login("mail"));
}

TEST(app_notepad_record, TheFirstFieldMustHaveAValue) {
    NotepadRecordState state(builtInRecordTemplate(), NotepadRecordMode::ModeRecCreate);
    EXPECT_EQ(state.takeFocusRequest(), 0);
    // A refused OK keeps the page open, sets the error text and asks for focus on field 0 again,
    // even though the first request has already been taken. Typing a value into that field clears
    // the error.
    EXPECT_FALSE(state.returnRecord(true));  // all empty: no record
    EXPECT_EQ(state.firstFieldError(), "Первое поле не может быть пустым");
    EXPECT_EQ(state.takeFocusRequest(), 0);
    state.setText(0, QStringLiteral("mail"));
    EXPECT_TRUE(state.firstFieldError().isEmpty());
    EXPECT_TRUE(state.returnRecord(true));  // the others may stay empty
    ASSERT_TRUE(state.answer());
    // Fields left empty are kept in the answer, so the record has all four fields of the template.
    EXPECT_EQ(state.answer()->fields.size(), 4u);
    EXPECT_EQ(state.answer()->fields[0].value, "mail");

    NotepadRecordState emptied(login("mail"), NotepadRecordMode::ModeRecEdit);
    emptied.startEditing();
    // The same rule holds for a stored record that has been emptied: OK doesn't turn it into a
    // deletion.
    for (int i = 0; i < emptied.fieldCount(); ++i) emptied.setText(i, QString());
    EXPECT_FALSE(emptied.returnRecord(true));
}

TEST(app_notepad_record, RevealingIsNoChangeAndCopyingASecretMarksTheClipboard) {
    ScriptedScreenContext screen;
    NotepadRecordState state(login("mail"), NotepadRecordMode::ModeRecEdit);
    EXPECT_TRUE(state.isMasked(2));
    EXPECT_FALSE(state.isMasked(0));
    // Showing a masked value flips the view alone. If it counted as an edit, leaving after a look
    // at the password would ask about lost changes.
    state.toggleShown(2);
    EXPECT_FALSE(state.isMasked(2));
    state.toggleShown(2);
    EXPECT_TRUE(state.isMasked(2));
    EXPECT_FALSE(state.isChanged());

    state.copyField(0, screen);
    EXPECT_EQ(screen.clipboard, "mail");
    EXPECT_FALSE(screen.clipboardSecret);
    EXPECT_TRUE(screen.shown.empty());
    // The field was masked again above, and copying still delivers the real value. A secret is
    // flagged as such and cleared after 30,000 ms, which the snack bar reports as 30 seconds; the
    // plain title copied before gets neither the flag nor the notice.
    state.copyField(2, screen);  // masked or not
    EXPECT_EQ(screen.clipboard, kSecret);
    EXPECT_TRUE(screen.clipboardSecret);
    EXPECT_EQ(screen.clipboardClearAfterMs, 30'000);
    ASSERT_EQ(screen.shown.size(), 1u);
    EXPECT_EQ(screen.shown[0].kind, ShownKind::SnackBar);
    EXPECT_TRUE(screen.shown[0].text.contains("30"));
    EXPECT_TRUE(state.callReturn(screen));  // nothing changed: no question
}

TEST(app_notepad_record, LeavingWithChangesAsks) {
    ScriptedScreenContext screen;
    NotepadRecordState state(login("mail"), NotepadRecordMode::ModeRecCreate);
    state.setText(1, QStringLiteral("https://b.test"));
    EXPECT_TRUE(state.isChanged());
    // Declining keeps the page open with the edit in place. Agreeing closes it with the empty
    // record, so the notepad page adds nothing.
    screen.messageAnswers = {kAnswerCancel, kAnswerOk};
    EXPECT_FALSE(state.callReturn(screen));
    EXPECT_EQ(screen.messages[0].text, "Удалить внесённые изменения в запись?");
    EXPECT_EQ(screen.messages[0].okText, "Да");
    EXPECT_TRUE(state.callReturn(screen));
    EXPECT_EQ(state.answer(), NotepadRecord{});

    NotepadRecordState cancelled(login("mail"), NotepadRecordMode::ModeRecCreate);
    cancelled.setText(0, QStringLiteral("other"));
    EXPECT_TRUE(cancelled.returnRecord(false));  // "Отмена" drops without asking
    EXPECT_EQ(cancelled.answer(), NotepadRecord{});
}

TEST(app_notepad_record, DeletingTheRecordAnswersNothing) {
    ScriptedScreenContext screen;
    NotepadRecordState state(login("mail"), NotepadRecordMode::ModeRecEdit);
    // Declining returns false and the page stays. After the confirmation the answer is
    // std::nullopt, which the notepad page reads as a deletion, unlike the empty record that means
    // no change.
    screen.messageAnswers = {kAnswerCancel, kAnswerOk};
    EXPECT_FALSE(state.callDeleteRecord(screen));
    EXPECT_TRUE(state.callDeleteRecord(screen));
    EXPECT_EQ(screen.messageTexts(), QStringList(2, "Удалить запись?"));
    EXPECT_EQ(state.answer(), std::nullopt);
}

TEST(app_notepad_record, AddingAndDeletingFields) {
    ScriptedScreenContext screen;
    ScriptedNotepadScreens screens;
    NotepadRecordState state(login("mail"), NotepadRecordMode::ModeRecCreate);
    // Takes the request that a new record makes for its first field, so the one read after adding
    // belongs to the added field.
    state.takeFocusRequest();
    // The first reply is a cancelled dialog. The second carries the value "x", which isn't kept:
    // the new field takes its name and type and starts empty.
    screens.newFields = {std::nullopt,
                         NotepadRecordField(QStringLiteral("ПИН"), QStringLiteral("x"),
                                            NotepadColumnType::TypeSecret)};
    state.callAddNotepadColumn(screens);
    EXPECT_EQ(state.fieldCount(), 3);
    EXPECT_FALSE(state.isChanged());
    state.callAddNotepadColumn(screens);
    // The number offered is the current count plus one. It is 4 both times, because the cancelled
    // call left the record at three fields.
    EXPECT_EQ(screens.newFieldNumbers, (std::vector<int>{4, 4}));
    ASSERT_EQ(state.fieldCount(), 4);
    EXPECT_EQ(state.name(3), "ПИН");
    EXPECT_EQ(state.type(3), NotepadColumnType::TypeSecret);
    EXPECT_TRUE(state.text(3).isEmpty());
    EXPECT_TRUE(state.isMasked(3));
    EXPECT_TRUE(state.isChanged());
    EXPECT_EQ(state.takeFocusRequest(), 3);
    EXPECT_TRUE(state.takeScrollToEnd());

    EXPECT_FALSE(state.canDeleteField(0));
    // Ignored, since the first field can't be deleted. The count drops from 4 to 3 through the
    // next call, which removes the empty field just added.
    state.callDeleteField(0, screen);
    state.callDeleteField(3, screen);  // an empty field of a new record goes at once
    EXPECT_EQ(state.fieldCount(), 3);
    screen.messageAnswers = {kAnswerCancel, kAnswerOk};
    state.callDeleteField(2, screen);  // holds a value: asked
    EXPECT_EQ(state.fieldCount(), 3);
    state.callDeleteField(2, screen);
    EXPECT_EQ(state.fieldCount(), 2);
    EXPECT_EQ(screen.messageTexts(), QStringList(2, "Удалить поле?"));

    NotepadRecordState viewed(login("mail"), NotepadRecordMode::ModeRecEdit);
    EXPECT_FALSE(viewed.canDeleteField(1));
    // The record is still read-only here, so the call does nothing. The final count confirms it:
    // three fields less the one deleted gives 2.
    viewed.callAddNotepadColumn(screens);  // only while editable
    viewed.startEditing();
    viewed.setText(1, QString());
    screen.messageAnswers = {kAnswerOk};
    viewed.callDeleteField(1, screen);  // a stored record asks even for an empty field
    // Two questions came from the new record above and one from this stored record, although its
    // field had just been emptied.
    EXPECT_EQ(screen.messages.size(), 3u);
    EXPECT_EQ(viewed.fieldCount(), 2);
}

TEST(app_notepad_record, LinksOpenOnlyWebAndMailAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.test/login", true},
        {"  http://example.test  ", true},
        {"mailto:user@example.test", true},
        {"HTTPS://EXAMPLE.TEST", true},
        {"example.test", false},
        {"http://", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.test", false},
        {"mailto:", false},
        {"", false},
    };
    for (const auto& [text, opens] : cases) {
        EXPECT_EQ(notepadLinkUrl(QString::fromUtf8(text)).has_value(), opens) << text;
    }
}

// ---- The record template editor ----

TEST(app_notepad_template, TheBuiltInTemplateWithItsTypes) {
    NotepadTemplateEditor editor(builtInRecordTemplate());
    ASSERT_EQ(editor.fieldCount(), 4);
    const QStringList names{"Название", "Комментарий", "Ссылка", "Скрытая информация"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(editor.name(i), names[i]);
    EXPECT_EQ(editor.type(1), NotepadColumnType::TypeText);
    EXPECT_EQ(editor.type(2), NotepadColumnType::TypeURL);
    EXPECT_EQ(editor.type(3), NotepadColumnType::TypeSecret);
    // Both checks are static and take just an index: the first field is fixed in every template,
    // whatever it contains.
    EXPECT_FALSE(NotepadTemplateEditor::canChangeType(0));
    EXPECT_FALSE(NotepadTemplateEditor::canDeleteField(0));
}

class app_notepad_template_store : public testing::Test {
  protected:
    // The editor and getDefaultRecord() share this one key, so it is cleared before each test.
    // QSettings objects for the same store share their values within a process, so stored() sees a
    // write at once through a new object.
    app_notepad_template_store() { QSettings().remove(kDefNoteRecordKey); }
    static bool stored() { return QSettings().contains(kDefNoteRecordKey); }
};

TEST_F(app_notepad_template_store, OkWithoutChangesStoresNothing) {
    NotepadTemplateEditor editor(builtInRecordTemplate());
    EXPECT_TRUE(editor.returnRecord());
    EXPECT_FALSE(stored());
}

TEST_F(app_notepad_template_store, ChangingOnlyATypeStoresTheTemplate) {
    NotepadTemplateEditor editor(builtInRecordTemplate());
    // Ignored for index 0 without marking the template changed, so OK would still store nothing at
    // this point. The next call, on field 1, is what makes it worth storing.
    editor.setType(0, NotepadColumnType::TypeSecret);  // the first keeps its type
    EXPECT_FALSE(editor.isChanged());
    editor.setType(1, NotepadColumnType::TypeSecret);
    EXPECT_TRUE(editor.isChanged());
    EXPECT_TRUE(editor.returnRecord());
    NotepadRecord expected = builtInRecordTemplate();
    expected.fields[1].type = NotepadColumnType::TypeSecret;
    // Reads the template back through the function that new records use, and compares the whole
    // record, so a lost name or a change to another field's type would show as well.
    EXPECT_EQ(getDefaultRecord(), expected);
}

TEST_F(app_notepad_template_store, AnEmptyNameBlocksOkUntilFilledOrDeleted) {
    NotepadTemplateEditor editor(builtInRecordTemplate());
    editor.callAddNotepadColumn();
    EXPECT_EQ(editor.takeFocusRequest(), 4);
    EXPECT_TRUE(editor.takeScrollToEnd());
    // Two names are empty now, the first and the added one at index 4. OK marks both, leaves the
    // valid ones unmarked, and asks for focus on the earlier of the two.
    editor.setName(0, QString());
    EXPECT_FALSE(editor.returnRecord());
    EXPECT_EQ(editor.error(0), "Поле не может быть пустым");
    EXPECT_EQ(editor.error(4), "Поле не может быть пустым");
    EXPECT_TRUE(editor.error(1).isEmpty());
    EXPECT_EQ(editor.takeFocusRequest(), 0);
    EXPECT_FALSE(stored());
    editor.setName(0, QStringLiteral("Сайт"));
    EXPECT_TRUE(editor.error(0).isEmpty());
    editor.callDeleteField(0);  // stays
    // Removing the unnamed field clears the last obstacle to OK. Field 0 survived the call before,
    // so the original four fields are stored, with the first one renamed.
    editor.callDeleteField(4);
    EXPECT_TRUE(editor.returnRecord());
    const auto saved = getDefaultRecord();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->fields.size(), 4u);
    EXPECT_EQ(saved->fields[0].name, "Сайт");
    EXPECT_EQ(saved->fields[0].type, NotepadColumnType::TypeText);
}

TEST_F(app_notepad_template_store, LeavingWithChangesAsksAndStoresNothing) {
    ScriptedScreenContext screen;
    NotepadTemplateEditor editor(builtInRecordTemplate());
    EXPECT_TRUE(editor.callReturn(screen));
    // A template field goes without a question; the two messages counted below both come from
    // leaving the editor.
    editor.callDeleteField(3);
    screen.messageAnswers = {kAnswerCancel, kAnswerOk};
    EXPECT_FALSE(editor.callReturn(screen));
    EXPECT_TRUE(editor.callReturn(screen));
    EXPECT_EQ(screen.messageTexts(), QStringList(2, "Удалить внесённые изменения в шаблон?"));
    EXPECT_FALSE(stored());
}

TEST_F(app_notepad_template_store, ADamagedTemplateOpensTheBuiltInOneToStore) {
    QSettings().setValue(kDefNoteRecordKey, QStringList{"not json"});
    ScriptedScreenContext screen;
    ScriptedNotepadScreens screens;
    screen.messageAnswers = {kAnswerOk};
    NotepadSettingsState(NotepadPolicyMode::ModePolicyPIN, 5)
        .ChangeNotepadRecSample(screen, screens);
    ASSERT_EQ(screens.templateEditorCalls.size(), 1u);
    // The second half of the pair tells the editor to start out as changed. The built-in template
    // is offered because the stored one can't be read.
    EXPECT_EQ(screens.templateEditorCalls[0], std::make_pair(builtInRecordTemplate(), true));
    EXPECT_EQ(screen.messages.at(0).title, "Ошибка");
    // Opened changed, so "ОК" replaces the damaged list.
    NotepadTemplateEditor editor(builtInRecordTemplate(), true);
    // Without the changed flag, OK on an untouched template would store nothing, and the damaged
    // list would stay and fail again on the next read.
    EXPECT_TRUE(editor.returnRecord());
    EXPECT_EQ(getDefaultRecord(), builtInRecordTemplate());
}

// ---- The notepad settings page ----

TEST(app_notepad_settings, ThePasswordButtonsNeedVersionSix) {
    EXPECT_FALSE(NotepadSettingsState(NotepadPolicyMode::ModePolicyPIN, 5).showsPasswordButtons());
    EXPECT_TRUE(NotepadSettingsState(NotepadPolicyMode::ModePolicyPIN, 6).showsPasswordButtons());
    ScriptedScreenContext screen;
    // The two buttons use up these results in order and return them unchanged, so the failed
    // unblocking comes back as false.
    screen.passwordChangeResults = {true, false};
    NotepadSettingsState state(NotepadPolicyMode::ModePolicyNote, 6);
    EXPECT_TRUE(state.ChangeNotepadPasButPress(screen));
    EXPECT_FALSE(state.UnblockNotepadPasButPress(screen));
    EXPECT_EQ(screen.texts(),
              (QStringList{"Сменить пароль Блокнота", "Разблокировать пароль Блокнота"}));
}

TEST_F(app_notepad_screens, ThePolicyButtonFollowsThePolicyOnTheToken) {
    auto& card = plug();
    // This state works on the token directly and no page() is made, so the helpers that read the
    // notepad page must not be used in this test.
    NotepadSettingsState state(NotepadPolicyMode::ModePolicyPIN, 6);
    EXPECT_EQ(state.policyButtonText(), "Включить дополнительный пароль Блокнота");
    screen.messageAnswers = {kAnswerCancel};
    EXPECT_FALSE(state.ChangeNotepadPolicyButPress(screen, session));
    // Declining must not reach the token. The same value is the baseline for the last check, which
    // asks only that the policy has changed and not what it became.
    EXPECT_EQ(card.notepadPolicy(), 0x05);

    // The first answer accepts the question and the second closes the message that reports the
    // result. Button text and policyMode change after success, so the page shows what the token
    // now holds.
    screen.messageAnswers = {kAnswerOk, kAnswerOk};
    screen.passwordEntries = {QStringLiteral("12345678")};
    EXPECT_TRUE(state.ChangeNotepadPolicyButPress(screen, session));
    EXPECT_EQ(state.policyMode(), NotepadPolicyMode::ModePolicyNote);
    EXPECT_EQ(state.policyButtonText(), "Выключить дополнительный пароль Блокнота");
    EXPECT_EQ(screen.messageTexts().back(), "Доступ к Блокноту по дополнительному паролю включён");
    EXPECT_NE(card.notepadPolicy(), 0x05);
}

}  // namespace
