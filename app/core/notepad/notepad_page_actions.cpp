/*
 * Turns row clicks, buttons and answers from the opened screens into calls on state_, which holds
 * the notepad and knows whether the table list or one table is shown. The same row index means a
 * table in one view and a record in the other, so methods ask showTables() first where it matters.
 * The filter is kept here and dropped after actions such as entering a table, adding a row or
 * replacing the content.
 */
#include "core/notepad/notepad_page_actions.h"

#include "core/notepad/notepad_record_state.h"
#include "core/notepad/notepad_settings_state.h"
#include "core/notepad/notepad_template.h"
#include "core/ui/messages.h"
#include "core/ui/notepad_screens.h"

// An empty result means the name is accepted.
QString checkTableName(const QString& name) {
    return name.isEmpty() ? QStringLiteral("Необходимо ввести имя таблицы!") : QString();
}

NotepadPageActions::NotepadPageActions(Notepad notepad, ScreenContext& context, AppSession& session,
                                       NotepadScreens& screens)
    : state_(std::move(notepad)), context_(context), session_(session), screens_(screens) {}

std::vector<NotepadListRow> NotepadPageActions::rows() const {
    std::vector<NotepadListRow> shown;
    // The index is the position in the full list, not among the matches, so a row still leads to
    // the right item while a filter is set. An empty filter matches each title.
    const auto offer = [&](int index, const QString& title) {
        if (title.contains(filter_, Qt::CaseInsensitive)) shown.push_back({index, title});
    };
    if (state_.showTables()) {
        const auto& tables = state_.notepad().tables;
        for (size_t i = 0; i < tables.size(); ++i) offer(static_cast<int>(i), tables[i].name);
    } else {
        const auto& records = state_.shownTable().records;
        for (size_t i = 0; i < records.size(); ++i) {
            const auto& fields = records[i].fields;
            offer(static_cast<int>(i), fields.empty() ? QString() : fields.front().value);
        }
    }
    return shown;
}

// Hands its argument back, so callers can return an operation's outcome and drop the filter on
// success in one expression.
bool NotepadPageActions::resetFilter(bool changed) {
    if (changed) filter_.clear();
    return changed;
}

void NotepadPageActions::openRow(int index) {
    if (state_.showTables()) {
        state_.showTable(index);
        // The filter was typed for table names and would hide records of the table just opened.
        resetFilter(true);
    } else {
        callEditNotepadRecordPage(index);
    }
}

bool NotepadPageActions::openOnlyMatch() {
    const auto shown = rows();
    if (shown.size() != 1) return false;
    openRow(shown.front().index);
    return true;
}

bool NotepadPageActions::deleteRow(int index) {
    if (!state_.showTables()) {
        if (index < 0 || index >= static_cast<int>(state_.shownTable().records.size()) ||
            !confirmDeleteRecord(context_)) {
            return false;
        }
        // An absent answer stands for deletion. The filter is kept, so the user stays in the same
        // narrowed list.
        state_.applyRecordAnswer(index, std::nullopt);
        return true;
    }
    if (index < 0 || index >= static_cast<int>(state_.notepad().tables.size())) return false;
    // The table is shown for the question, as its delete button would.
    state_.showTable(index);
    // The filter goes only if the table was deleted; otherwise the view returns to the list with
    // it intact.
    if (resetFilter(state_.deleteShownTable(context_))) return true;
    state_.showTableList();
    return false;
}

bool NotepadPageActions::callReturnCallback() {
    // Taken before goBack, which can change the view.
    const bool fromTable = !state_.showTables();
    const bool closes = state_.goBack(context_, session_);
    resetFilter(fromTable);
    return closes;
}

void NotepadPageActions::callAddNotepadTablePage() {
    // addTable's outcome is seen only in the count, so a cancelled or refused name leaves the
    // filter alone.
    const size_t before = state_.notepad().tables.size();
    state_.addTable(screens_.askTableName());
    resetFilter(state_.notepad().tables.size() != before);
}

bool NotepadPageActions::callDeleteTable() {
    return resetFilter(state_.deleteShownTable(context_));
}

void NotepadPageActions::callAddNotepadRecordPage() {
    if (state_.showTables()) return;
    // Without a usable template no record page is opened, and the message points to the setting
    // that replaces it.
    const auto record = getDefaultRecord();
    if (!record) {
        showError(context_,
                  damagedTemplateText() + QStringLiteral("\r\nИсправьте его в настройках Блокнота: "
                                                         "«Сменить шаблон записи»."));
        return;
    }
    const auto answer = screens_.showRecordPage(*record, NotepadRecordMode::ModeRecCreate);
    // Leaving the page without an answer, or with all fields empty, adds nothing.
    if (!answer || answer->isEmpty()) return;
    state_.addRecord(*answer);
    resetFilter(true);
}

void NotepadPageActions::callEditNotepadRecordPage(int index) {
    if (state_.showTables()) return;
    const auto& records = state_.shownTable().records;
    if (index < 0 || index >= static_cast<int>(records.size())) return;
    // A copy, so the open page does not depend on a reference into the table's records.
    const NotepadRecord record = records[static_cast<size_t>(index)];
    state_.applyRecordAnswer(index,
                             screens_.showRecordPage(record, NotepadRecordMode::ModeRecEdit));
}

void NotepadPageActions::add() {
    if (state_.showTables()) {
        callAddNotepadTablePage();
    } else {
        callAddNotepadRecordPage();
    }
}

bool NotepadPageActions::saveNotepad() {
    // save is not called at all unless canSave agrees.
    return state_.canSave() && state_.save(context_, session_);
}

bool NotepadPageActions::callClearNote() {
    return resetFilter(state_.clear(context_, session_));
}

bool NotepadPageActions::callExportNote() {
    return state_.exportNote(context_, session_);
}

bool NotepadPageActions::callImportNote() {
    return resetFilter(state_.importNote(context_));
}

void NotepadPageActions::openSettings() {
    const Notepad& notepad = state_.notepad();
    // The settings screen works on its own copy of the mode, so its result has to be handed back
    // for later saves to ask for the right secret.
    state_.setPolicyMode(screens_.showNotepadSettings(notepad.policyMode, notepad.cardVer));
}

void NotepadPageActions::openAbout() {
    screens_.showAbout();
}
