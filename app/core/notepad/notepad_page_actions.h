// The notepad page's actions over its state: the ones that open other
// screens (the table name dialog, the record page, the settings, the about
// page), the filter that narrows the shown list, and the keyboard's ways to
// open and delete a row. The page's widgets draw from state() and call these.
#pragma once

#include "core/notepad/notepad_page_state.h"

#include <QString>

#include <vector>

class AppSession;
class NotepadScreens;
class ScreenContext;

// The message under the name in CreateNotepadTableDialog, or "".
QString checkTableName(const QString& name);

// A row of the shown list: its index in the notepad and the text it shows
// (a table's name, a record's title).
struct NotepadListRow {
    int index;
    QString title;
    bool operator==(const NotepadListRow&) const = default;
};

class NotepadPageActions {
  public:
    NotepadPageActions(Notepad notepad, ScreenContext& context, AppSession& session,
                       NotepadScreens& screens);

    const NotepadPageState& state() const { return state_; }
    bool takeScrollToEnd() { return state_.takeScrollToEnd(); }

    // The filter narrows the shown list to the rows whose title contains it,
    // regardless of case. It starts empty for every list shown, and is
    // emptied when a row is added, so that the new row shows.
    const QString& filter() const { return filter_; }
    void setFilter(const QString& text) { filter_ = text; }
    std::vector<NotepadListRow> rows() const;

    // Tapping a row (or Enter on it): a table shows its records, a record
    // opens on the record page.
    void openRow(int index);
    // Enter in the filter: opens the row when exactly one is left.
    bool openOnlyMatch();
    // The Delete key on a row: asks, then deletes the table or the record.
    bool deleteRow(int index);

    // The back action; true when the page closes.
    bool callReturnCallback();
    void callAddNotepadTablePage();
    bool callDeleteTable();
    void callAddNotepadRecordPage();
    void callEditNotepadRecordPage(int index);
    // The add button: a table or a record, by the list shown.
    void add();

    // Saves only a notepad that has a table: an empty one is never written
    // from this page.
    bool saveNotepad();
    bool callClearNote();
    bool callExportNote();
    bool callImportNote();
    // "Настройки Блокнота": the notepad is saved with the policy the page
    // ended with.
    void openSettings();
    void openAbout();

  private:
    // Another list is shown, or the rows were replaced: the filter goes.
    bool resetFilter(bool changed);

    NotepadPageState state_;
    ScreenContext& context_;
    AppSession& session_;
    NotepadScreens& screens_;
    QString filter_;
};
