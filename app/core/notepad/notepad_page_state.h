// The notepad page without its widgets: the notepad it shows, which list is
// shown, and every action of the page as a call. A page draws from it and
// passes the user's actions on; everything that asks the user goes through
// the screen context.
#pragma once

#include "core/notepad/notepad.h"

#include <optional>

class AppSession;
class ScreenContext;

class NotepadPageState {
  public:
    explicit NotepadPageState(Notepad notepad) : notepad_(std::move(notepad)) {}

    const Notepad& notepad() const { return notepad_; }
    // The list of tables (true) or the records of the table at tableIndex().
    bool showTables() const { return showTables_; }
    int tableIndex() const { return tableIndex_; }
    // The table whose records are shown; only while !showTables().
    const NotepadTable& shownTable() const;
    // The save buttons are there only while the notepad has a table.
    bool canSave() const { return !notepad_.tables.empty(); }
    // Whether the list should scroll to its end after this drawing; reading
    // clears it.
    bool takeScrollToEnd();

    // The policy the notepad is saved with, after it was switched on the
    // token.
    void setPolicyMode(NotepadPolicyMode mode) { notepad_.policyMode = mode; }

    void showTableList();
    void showTable(int index);

    // Appends a table; an empty name adds nothing.
    void addTable(const QString& name);
    // "Удалить таблицу?"; on "Да" the shown table goes and the list of
    // tables is shown. True when it was deleted.
    bool deleteShownTable(ScreenContext& context);
    // A record the record page made; an empty one adds nothing.
    void addRecord(const NotepadRecord& record);
    // The record page's answer for the shown table's record at `index`:
    // nullopt deletes it, an empty record changes nothing, any other record
    // replaces it (even when it is the same).
    void applyRecordAnswer(int index, const std::optional<NotepadRecord>& answer);

    // The flows on the shown notepad; clear and import show the list of
    // tables when they succeed.
    bool save(ScreenContext& context, AppSession& session);
    bool clear(ScreenContext& context, AppSession& session);
    bool exportNote(ScreenContext& context, AppSession& session);
    bool importNote(ScreenContext& context);

    // The back action: from a table's records back to the list of tables
    // (false); from the list, after asking to save unsaved changes, true:
    // the page closes.
    bool goBack(ScreenContext& context, AppSession& session);

  private:
    NotepadTable& table();

    Notepad notepad_;
    bool showTables_ = true;
    int tableIndex_ = 0;
    bool scrollToEnd_ = false;
};
