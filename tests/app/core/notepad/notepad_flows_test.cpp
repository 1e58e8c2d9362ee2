// The notepad's flows on the scripted screen and an in-process virtual
// token: opening (never written, damaged, a header recovered, too small,
// created on old tokens), saving with its messages, clearing, switching the
// policy, exporting behind the PIN, and the notepad page's state.
#include "core/notepad/notepad_flows.h"
#include "core/notepad/notepad_exchange.h"
#include "core/notepad/notepad_page_state.h"
#include "core/notepad/notepad_storage.h"
#include "core/ui/notepad_navigation.h"
#include "notepad_test_support.h"
#include "scripted_screen_context.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using notepad_test::sampleNotepad;
using notepad_test::storedTables;
using reader_connection::Bytes;

// Runs the notepad flows end to end: a test plugs in a virtual token, queues the user's answers on
// a scripted screen, calls a flow, then checks the recorded messages and the raw bytes on the
// token. The fixture shares one screen, session and card across each test, so a test plugs first
// and sets the answers before the call that uses them up. Content and damage are put on the token
// through the connection, without going through the flow under test. The page-state tests at the
// end need no plugged token and follow only the changes in memory.
const QString kProcessing = "Ошибка обработки блокнота! ";

// Stands in for the real page and keeps what the flow hands over. The optional tells a page that
// was never shown apart from one shown with an empty notepad.
class CapturedPage : public NotepadNavigation {
  public:
    void showNotepadPage(Notepad notepad) override { opened = std::move(notepad); }
    std::optional<Notepad> opened;
};

class app_notepad_flows : public notepad_test::InProcessToken {
  protected:
    // Stores `content` on the token as a save would.
    void store(const Notepad& content) {
        // The read comes first because the write works on a notepad that already describes this
        // token's storage. Only the tables are then replaced. The assertions leave this helper
        // alone, not the calling test, which carries on after a failure here.
        Notepad notepad;
        ASSERT_EQ(ReadNote(notepad, connection(), connection().readerGetNoteInf()), 0);
        notepad.tables = content.tables;
        ASSERT_EQ(WriteNote(notepad, connection()), 0);
    }

    // Writes bytes at an absolute storage offset, with no block or checksum built around them, so
    // a test can break one chosen part of a stored notepad.
    void poke(int offset, const QByteArray& bytes) {
        ASSERT_EQ(connection().readerWriteNote(offset, Bytes(bytes.cbegin(), bytes.cend())), 0);
    }

    // Takes the storage straight from the simulated card, so the check does not depend on the
    // reading code under test. Comparing two such snapshots shows whether a flow wrote anything
    // that lasted.
    Bytes raw() const { return card->notepad(); }

    ScriptedScreenContext screen;
};

TEST_F(app_notepad_flows, OpeningANeverWrittenStorageShowsAnEmptyNotepad) {
    plug();
    CapturedPage page;
    NotepadOpen(screen, session, page);
    ASSERT_TRUE(page.opened);
    EXPECT_TRUE(page.opened->tables.empty());
    // The storage holds a 30-byte header and two equal copy areas. For 12448 bytes that gives
    // (12448 - 30) / 2 = 6209 bytes for one copy.
    EXPECT_EQ(page.opened->copySize, 6209);
    EXPECT_FALSE(page.opened->isChanged);
    EXPECT_TRUE(screen.messages.empty());
    EXPECT_FALSE(screen.progressOpen);
}

TEST_F(app_notepad_flows, OldTokensGetTheirStorageCreatedOnOpening) {
    qputenv("CARDBRIDGE_SERVICE_ACCESS_CODE", "3132333435363738");
    // A version 3 token without a notepad. Opening it has to create the storage before reading,
    // and the card reports version 4 afterwards.
    talun_sim::Profile old;
    old.version = 3;
    old.notepadExists = false;
    plug(old);
    auto notepad = openNotepad(screen, session);
    ASSERT_TRUE(notepad) << screen.messageTexts().join('|').toStdString();
    EXPECT_EQ(card->version(), 4);
    EXPECT_EQ(notepad->copySize, (12448 - 30) / 2);
}

TEST_F(app_notepad_flows, DamagedDataIsClearedOnlyWhenTheUserAgrees) {
    plug();
    store(sampleNotepad(1, 2));
    // The first save on a fresh token goes to copy 1, which starts right after the header at
    // offset 30. The header stays valid here, so it is the block itself that cannot be read.
    poke(30, QByteArray(8, '\x13'));  // the current block's marker and length
    const Bytes damaged = raw();
    const QString offer =
        "Данные блокнота повреждены! Работа с блокнотом возможна после его очистки!\r\nУдалить "
        "все данные блокнота?";

    // Refusing the offer must leave the storage byte for byte as it was, damage included. The flow
    // then returns no notepad.
    screen.messageAnswers = {kAnswerCancel};
    EXPECT_FALSE(openNotepad(screen, session));
    EXPECT_EQ(screen.messageTexts(), QStringList{offer});
    EXPECT_EQ(screen.messages.back().title, "Ошибка");
    EXPECT_EQ(raw(), damaged);

    screen.messageAnswers = {kAnswerOk};
    auto notepad = openNotepad(screen, session);
    ASSERT_TRUE(notepad);
    EXPECT_TRUE(notepad->tables.empty());
    // Byte 0 of the header is the number of the active copy. Zero is the state of a storage
    // nothing has been saved to, so the next opening finds an empty notepad.
    EXPECT_EQ(raw()[0], 0);
    EXPECT_FALSE(screen.progressOpen);
}

TEST_F(app_notepad_flows, AHeaderWithOneSoundAreaIsRecoveredAndSavedSoundly) {
    plug();
    // One save fills copy 1 and leaves the area of copy 2 unwritten. With the checksum broken the
    // header cannot be believed, but only one area holds a readable block, so the choice is clear.
    const Notepad content = sampleNotepad(2, 2);
    store(content);
    poke(7, QByteArray(1, '\x00'));  // the checksum
    screen.messageAnswers = {kAnswerOk};
    auto notepad = openNotepad(screen, session);
    ASSERT_TRUE(notepad);
    EXPECT_EQ(notepad->tables, content.tables);
    // The recovered notepad counts as changed although its tables equal the stored ones. Without
    // the mark the page would have no reason to offer the save that repairs the header.
    EXPECT_TRUE(notepad->isChanged);
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].title, "Предупреждение");
    EXPECT_EQ(screen.messages[0].text,
              "Заголовок хранилища Блокнота на носителе был повреждён. Восстановлено содержимое "
              "копии 1.\r\nСохраните Блокнот на носитель, чтобы записать исправленный заголовок.");

    screen.messageAnswers = {kAnswerOk};
    ASSERT_TRUE(SaveNotepad(screen, session, *notepad));
    // The save goes to copy 2 and makes it active, so the recovered copy 1 is not overwritten
    // while the new block is being written.
    EXPECT_EQ(raw()[0], 2);
    EXPECT_EQ(storedTables(raw()), content.tables);
}

TEST_F(app_notepad_flows, AHeaderWithTwoSoundAreasLeadsToTheClearingOffer) {
    plug();
    // Two saves fill both areas, the first copy 1 and the second copy 2. Once the header is broken
    // nothing tells which of the two is newer, so the flow does not pick one.
    store(sampleNotepad(1, 1));
    store(sampleNotepad(1, 2));
    poke(7, QByteArray(1, '\x00'));
    const Bytes before = raw();
    screen.messageAnswers = {kAnswerCancel};
    EXPECT_FALSE(openNotepad(screen, session));
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_TRUE(screen.messages[0].text->startsWith("Данные блокнота повреждены!"));
    EXPECT_EQ(raw(), before);
}

TEST_F(app_notepad_flows, ATooSmallStorageCannotBeOpened) {
    talun_sim::Profile tiny;
    // The header alone takes all 30 bytes, which leaves (30 - 30) / 2 = 0 bytes for a copy.
    tiny.notepadSize = 30;
    plug(tiny);
    screen.messageAnswers = {kAnswerOk};
    EXPECT_FALSE(openNotepad(screen, session));
    EXPECT_EQ(screen.messageTexts(),
              QStringList{kProcessing + "Хранилище Блокнота на носителе слишком мало (30 байт)."});
}

// ---- Saving ----

TEST_F(app_notepad_flows, ASaveReportsSuccessAndClearsTheChangeMark) {
    plug();
    auto notepad = openNotepad(screen, session);
    ASSERT_TRUE(notepad);
    notepad->tables = sampleNotepad(2, 3).tables;
    notepad->isChanged = true;
    screen.messageAnswers = {kAnswerOk};
    EXPECT_TRUE(SaveNotepad(screen, session, *notepad));
    EXPECT_FALSE(notepad->isChanged);
    EXPECT_EQ(screen.messages.back().title, "Сообщение");
    EXPECT_EQ(screen.messages.back().text, "Блокнот сохранён на носителе");
    EXPECT_EQ(storedTables(raw()), notepad->tables);
}

TEST_F(app_notepad_flows, ANotepadTooLargeForTheTokenSaysByHowMuch) {
    talun_sim::Profile small;
    // Leaves exactly 200 bytes for each copy, the figure the message below has to name.
    small.notepadSize = 30 + 2 * 200;
    plug(small);
    auto notepad = openNotepad(screen, session);
    ASSERT_TRUE(notepad);
    notepad->tables = sampleNotepad(2, 4, 100).tables;
    notepad->isChanged = true;
    const Bytes before = raw();
    // The length includes the block's 3 bytes of marker and length, because the whole block has to
    // fit the copy area. A block of 260 bytes, for example, would be reported as 60 bytes short.
    const auto blockLength = makeStorageBlock(notepad->toArrayInt()).size();
    screen.messageAnswers = {kAnswerOk};
    EXPECT_FALSE(SaveNotepad(screen, session, *notepad));
    EXPECT_TRUE(notepad->isChanged);
    EXPECT_EQ(screen.messages.back().title, "Ошибка");
    EXPECT_EQ(
        screen.messages.back().text,
        QStringLiteral("Блокнот не помещается на носитель: в сжатом виде он занимает %1 байт, "
                       "а места для него 200 байт (не хватает %2 байт). Удалите часть "
                       "записей или таблиц и сохраните Блокнот снова.")
            .arg(blockLength)
            .arg(blockLength - 200));
    // An unchanged storage shows that the size is settled before anything is written. The change
    // mark also stays, so the user can remove entries and save again.
    EXPECT_EQ(raw(), before);
}

TEST_F(app_notepad_flows, AnOversizedPartIsNamedAndNothingIsSent) {
    plug();
    auto notepad = openNotepad(screen, session);
    ASSERT_TRUE(notepad);
    // The value has 70000 bytes, more than a 16-bit length can hold (65535). A run of one letter
    // compresses to very little, so it is the image format that refuses it, not the room on the
    // token. The message calls the record by the value of its first field.
    NotepadRecord record;
    record.fields = {{"Название", "вклад", NotepadColumnType::TypeText},
                     {"Выписка", QString(70000, 'z'), NotepadColumnType::TypeText}};
    notepad->tables = {{"Банк", {record}}};
    // Opening has already talked to the token, so the log is emptied here and whatever it holds
    // afterwards comes from the save.
    loopback->clearLog();
    screen.messageAnswers = {kAnswerOk};
    EXPECT_FALSE(SaveNotepad(screen, session, *notepad));
    EXPECT_TRUE(loopback->log().empty());
    EXPECT_TRUE(screen.messages.back().text->startsWith(
        "Поле 'Выписка' записи 'вклад' в таблице 'Банк' слишком велико"));
}

TEST_F(app_notepad_flows, AFailedSaveShowsTheTokensTextAndKeepsTheOldContent) {
    plug();
    const Notepad old = sampleNotepad(1, 1);
    store(old);
    auto notepad = openNotepad(screen, session);
    ASSERT_TRUE(notepad);
    notepad->tables = sampleNotepad(3, 3).tables;
    notepad->isChanged = true;
    // The new block goes to the copy that is not active, and the header is switched only after it.
    // A failure inside the block write therefore leaves the header pointing at the old, complete
    // copy, as the last check confirms.
    loopback->faults().arm({.failAt = 6});  // inside the block write
    screen.messageAnswers = {kAnswerOk};
    EXPECT_FALSE(SaveNotepad(screen, session, *notepad));
    EXPECT_TRUE(notepad->isChanged);
    EXPECT_EQ(screen.messages.back().title, "Ошибка");
    EXPECT_FALSE(screen.messages.back().text->isEmpty());
    loopback->faults().clear();
    EXPECT_EQ(storedTables(raw()), old.tables);
}

// ---- Clearing and the policy ----

TEST_F(app_notepad_flows, ClearingAsksTakesTheErasePasswordAndStartsAfresh) {
    plug();
    store(sampleNotepad(2, 2));
    auto opened = openNotepad(screen, session);
    ASSERT_TRUE(opened);
    NotepadPageState page(std::move(*opened));
    // Opens the second table on purpose: a successful clear must also take the page back to the
    // list, as the shown index would otherwise point at a table that is gone.
    page.showTable(1);

    screen.messageAnswers = {kAnswerCancel};
    EXPECT_FALSE(page.clear(screen, session));
    EXPECT_EQ(page.notepad().tables.size(), 2u);

    // Two answers are needed, one for the warning and one for the closing message. The password
    // entry is asked for between them.
    screen.messageAnswers = {kAnswerOk, kAnswerOk};
    screen.passwordEntries = {"0000"};
    EXPECT_TRUE(page.clear(screen, session));
    EXPECT_TRUE(page.notepad().tables.empty());
    EXPECT_TRUE(page.showTables());
    EXPECT_EQ(page.notepad().copySize, 6209);
    // Messages pile up over the whole test. Index 0 is the warning from the cancelled attempt, so
    // the second attempt starts at index 1.
    EXPECT_EQ(screen.messages[1].text,
              "Внимание! Все данные блокнота будут удалены!\r\nНажмите 'ОК' для подтверждения "
              "действия.");
    EXPECT_EQ(screen.messages.back().text, "Все данные из Блокнота удалены");
    EXPECT_EQ(raw()[0], 0);

    // Declining the erase password changes nothing.
    store(sampleNotepad(1, 1));
    const Bytes before = raw();
    Notepad kept = sampleNotepad(1, 1);
    screen.messageAnswers = {kAnswerOk};
    // An entry without a value stands for a dismissed password dialog. By then the warning has
    // been accepted, so the flow must still stop without touching the token or the notepad in
    // memory.
    screen.passwordEntries = {std::nullopt};
    EXPECT_FALSE(callClearNote(screen, session, kept));
    EXPECT_EQ(kept.tables, sampleNotepad(1, 1).tables);
    EXPECT_EQ(raw(), before);
}

TEST_F(app_notepad_flows, ThePolicySwitchesAfterTheWarningAndThePuk) {
    plug();
    // The flow takes the mode by reference and turns it round only on success, so the same
    // variable drives the switch on, the switch off and the refused attempt.
    NotepadPolicyMode mode = NotepadPolicyMode::ModePolicyPIN;
    screen.messageAnswers = {kAnswerOk, kAnswerOk};
    screen.passwordEntries = {"12345678"};
    ASSERT_TRUE(ChangeNotepadPolicyButPress(screen, session, mode));
    EXPECT_EQ(mode, NotepadPolicyMode::ModePolicyNote);
    EXPECT_EQ(card->notepadPolicy(), 0x11);
    EXPECT_EQ(screen.messages[0].text,
              "Внимание! Будет изменена политика доступа к Блокноту!\r\nНажмите 'ОК' для "
              "подтверждения действия.");
    EXPECT_EQ(screen.messages.back().text, "Доступ к Блокноту по дополнительному паролю включён");

    screen.messageAnswers = {kAnswerOk, kAnswerOk};
    screen.passwordEntries = {"12345678"};
    ASSERT_TRUE(ChangeNotepadPolicyButPress(screen, session, mode));
    EXPECT_EQ(mode, NotepadPolicyMode::ModePolicyPIN);
    EXPECT_EQ(screen.messages.back().text, "Доступ к Блокноту по дополнительному паролю выключен");

    screen.messageAnswers = {kAnswerCancel};
    EXPECT_FALSE(ChangeNotepadPolicyButPress(screen, session, mode));
    EXPECT_EQ(mode, NotepadPolicyMode::ModePolicyPIN);
}

TEST_F(app_notepad_flows, ThePolicyCannotSwitchOnOldTokens) {
    talun_sim::Profile old;
    old.version = 5;
    plug(old);
    NotepadPolicyMode mode = NotepadPolicyMode::ModePolicyPIN;
    // Warning and password are both answered, so the refusal comes from the token's version and
    // not from the user. The mode must keep its old value.
    screen.messageAnswers = {kAnswerOk, kAnswerOk};
    screen.passwordEntries = {"12345678"};
    EXPECT_FALSE(ChangeNotepadPolicyButPress(screen, session, mode));
    EXPECT_EQ(mode, NotepadPolicyMode::ModePolicyPIN);
    EXPECT_EQ(screen.messages.back().title, "Ошибка");
}

// ---- Export behind the PIN ----

TEST_F(app_notepad_flows, ExportAsksForThePinFirst) {
    plug();
    QTemporaryDir dir;
    const QString file = dir.filePath("out.xlsx");
    const Notepad notepad = sampleNotepad(1, 1);
    // No file name is queued, because a dismissed PIN dialog has to end the export before a file
    // is chosen.
    screen.passwordEntries = {std::nullopt};
    EXPECT_FALSE(callExportNote(screen, session, notepad));
    EXPECT_FALSE(QFile::exists(file));

    screen.passwordEntries = {"1234"};
    screen.fileAnswers = {file};
    EXPECT_TRUE(callExportNote(screen, session, notepad));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(screen.shown.back().text, "Блокнот успешно экспортирован");
    EXPECT_FALSE(screen.progressOpen);

    // The policy kept in the notepad decides which password is asked for. The last shown dialog is
    // then the one for the notepad's own password.
    Notepad withPassword = notepad;
    withPassword.policyMode = NotepadPolicyMode::ModePolicyNote;
    screen.passwordEntries = {std::nullopt};
    EXPECT_FALSE(callExportNote(screen, session, withPassword));
    EXPECT_EQ(screen.shown.back().title, "Пароль Блокнота");
}

// ---- The notepad page's state ----

TEST(app_notepad_page, TablesAndRecordsChangeTheNotepadAndMarkIt) {
    NotepadPageState page{Notepad()};
    EXPECT_FALSE(page.canSave());
    // An empty name adds nothing and must not set the change mark either, or leaving the page
    // would ask about a change that never happened.
    page.addTable(QString());
    EXPECT_TRUE(page.notepad().tables.empty());
    EXPECT_FALSE(page.notepad().isChanged);
    page.addTable("Почта");
    page.addTable("Почта");  // names need not be unique
    EXPECT_EQ(page.notepad().tables.size(), 2u);
    EXPECT_TRUE(page.notepad().isChanged);
    EXPECT_TRUE(page.canSave());

    page.showTable(1);
    EXPECT_FALSE(page.showTables());
    NotepadRecord record;
    record.fields = {{"Название", "ящик", NotepadColumnType::TypeText}};
    page.addRecord(NotepadRecord{});  // empty: nothing added
    EXPECT_TRUE(page.shownTable().records.empty());
    page.addRecord(record);
    EXPECT_EQ(page.shownTable().records.size(), 1u);
    // The request to scroll is handed out once: reading it also resets it, so a later redraw does
    // not jump to the end again.
    EXPECT_TRUE(page.takeScrollToEnd());
    EXPECT_FALSE(page.takeScrollToEnd());

    NotepadRecord edited = record;
    edited.fields[0].value = "другой";
    // The record dialog has three outcomes: an empty record leaves the entry alone, a filled one
    // replaces it, and no value at all deletes it.
    page.applyRecordAnswer(0, NotepadRecord{});  // no change
    EXPECT_EQ(page.shownTable().records[0], record);
    page.applyRecordAnswer(0, edited);
    EXPECT_EQ(page.shownTable().records[0], edited);
    page.applyRecordAnswer(0, std::nullopt);  // deleted
    EXPECT_TRUE(page.shownTable().records.empty());

    ScriptedScreenContext screen;
    // The first attempt is refused and must keep both tables. The second removes the shown one and
    // returns to the list, since nothing is left to show.
    screen.messageAnswers = {kAnswerCancel, kAnswerOk};
    EXPECT_FALSE(page.deleteShownTable(screen));
    EXPECT_EQ(page.notepad().tables.size(), 2u);
    EXPECT_TRUE(page.deleteShownTable(screen));
    EXPECT_EQ(page.notepad().tables.size(), 1u);
    EXPECT_TRUE(page.showTables());
    EXPECT_EQ(screen.messages[0].text, "Удалить таблицу?");
    EXPECT_EQ(screen.messages[0].okText, "Да");
}

TEST(app_notepad_page, GoingBackAsksToSaveOnlyUnsavedTables) {
    // No token is plugged, so the test covers only the paths that leave without saving. The host
    // is declared before the session and is therefore destroyed after it.
    reader_connection::PluginHost host;
    AppSession session(host);
    ScriptedScreenContext screen;
    NotepadPageState page{Notepad()};
    page.addTable("t");
    page.showTable(0);
    // The result says whether the page may be left. From a table's records the first step back
    // only returns to the list, so it is false and asks nothing.
    EXPECT_FALSE(page.goBack(screen, session));  // records -> tables
    EXPECT_TRUE(page.showTables());
    screen.messageAnswers = {kAnswerCancel};  // "Нет"
    EXPECT_TRUE(page.goBack(screen, session));
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].text, "Сохранить на носитель внесённые изменения?");
    EXPECT_EQ(screen.messages[0].okText, "Да");
    EXPECT_EQ(screen.messages[0].cancelText, "Нет");

    // Without tables nothing is asked: an empty notepad is never written here.
    Notepad emptied;
    emptied.isChanged = true;
    NotepadPageState empty{emptied};
    EXPECT_TRUE(empty.goBack(screen, session));
    // The count is still the one from the question above, so leaving the emptied notepad added no
    // message even though it is marked as changed.
    EXPECT_EQ(screen.messages.size(), 1u);
}

}  // namespace
