/*
 * Holds the notepad shown on the page and turns the user's actions into changes of its tables in
 * memory or into calls of the notepad flows. showTables_ and tableIndex_ choose the list: the
 * record actions work on the table at tableIndex_ and do nothing while the tables are listed.
 * Changes to tables and records made here set isChanged on the notepad, which goBack reads to
 * decide whether to ask about saving.
 */
#include "core/notepad/notepad_page_state.h"

#include "core/notepad/notepad_exchange.h"
#include "core/notepad/notepad_flows.h"
#include "core/ui/screen_context.h"
#include "core/ui/texts.h"

#include <utility>

namespace {

const QString kYes = QStringLiteral("Да");

}  // namespace

const NotepadTable& NotepadPageState::shownTable() const {
    // While the tables are listed tableIndex_ is 0, so this would give the first table, or throw
    // std::out_of_range when there is none.
    return notepad_.tables.at(static_cast<size_t>(tableIndex_));
}

NotepadTable& NotepadPageState::table() {
    return notepad_.tables.at(static_cast<size_t>(tableIndex_));
}

bool NotepadPageState::takeScrollToEnd() {
    return std::exchange(scrollToEnd_, false);
}

void NotepadPageState::showTableList() {
    showTables_ = true;
    tableIndex_ = 0;
}

void NotepadPageState::showTable(int index) {
    // An index outside the list leaves the page as it is: with two tables only 0 and 1 pass. The
    // unchecked erase in deleteShownTable relies on this.
    if (index < 0 || index >= static_cast<int>(notepad_.tables.size())) return;
    showTables_ = false;
    tableIndex_ = index;
}

void NotepadPageState::addTable(const QString& name) {
    if (name.isEmpty()) return;
    notepad_.tables.push_back({name, {}});
    notepad_.isChanged = true;
}

bool NotepadPageState::deleteShownTable(ScreenContext& context) {
    if (showTables_) return false;
    const QString answer = context.showMessage(
        {texts::kWarning, QStringLiteral("Удалить таблицу?"), kYes, texts::kCancel});
    if (answer != kAnswerOk) return false;
    notepad_.tables.erase(notepad_.tables.begin() + tableIndex_);
    notepad_.isChanged = true;
    // The index has to be reset after the erase: with three tables and the last one deleted, 2
    // would point past the end.
    showTableList();
    return true;
}

void NotepadPageState::addRecord(const NotepadRecord& record) {
    if (showTables_ || record.isEmpty()) return;
    table().records.push_back(record);
    notepad_.isChanged = true;
    scrollToEnd_ = true;
}

void NotepadPageState::applyRecordAnswer(int index, const std::optional<NotepadRecord>& answer) {
    if (showTables_) return;
    auto& records = table().records;
    if (index < 0 || index >= static_cast<int>(records.size())) return;
    if (!answer) {
        records.erase(records.begin() + index);
        notepad_.isChanged = true;
    } else if (!answer->fields.empty()) {
        records[static_cast<size_t>(index)] = *answer;
        notepad_.isChanged = true;
    }
}

bool NotepadPageState::save(ScreenContext& context, AppSession& session) {
    return SaveNotepad(context, session, notepad_);
}

bool NotepadPageState::clear(ScreenContext& context, AppSession& session) {
    if (!callClearNote(context, session, notepad_)) return false;
    // tableIndex_ was checked against the tables before the call, so success goes back to the list
    // of tables and index 0.
    showTableList();
    return true;
}

bool NotepadPageState::exportNote(ScreenContext& context, AppSession& session) {
    return callExportNote(context, session, notepad_);
}

bool NotepadPageState::importNote(ScreenContext& context) {
    if (!callImportNote(context, notepad_)) return false;
    showTableList();
    return true;
}

bool NotepadPageState::goBack(ScreenContext& context, AppSession& session) {
    if (!showTables_) {
        showTableList();
        return false;
    }
    // Deleting the only table sets isChanged but leaves nothing that canSave accepts, so the page
    // then closes without the question.
    if (notepad_.isChanged && canSave()) {
        const QString answer = context.showMessage(
            {texts::kWarning, QStringLiteral("Сохранить на носитель внесённые изменения?"), kYes,
             QStringLiteral("Нет")});
        if (answer == kAnswerOk) SaveNotepad(context, session, notepad_);
    }
    return true;
}
