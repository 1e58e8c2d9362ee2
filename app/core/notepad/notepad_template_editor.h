// The record template editor without its widgets: the template's fields
// with the present texts of their name editors, the form's messages, and
// storing the template.
#pragma once

#include "core/notepad/notepad.h"

#include <optional>
#include <vector>

class ScreenContext;

class NotepadTemplateEditor {
  public:
    // `changed` starts the editor as changed, so that "ОК" stores what it
    // shows (the built-in template in place of a damaged stored one).
    explicit NotepadTemplateEditor(const NotepadRecord& record, bool changed = false);

    bool isChanged() const { return isChanged_; }
    int fieldCount() const { return static_cast<int>(entries_.size()); }
    // The present text of the field's name editor.
    const QString& name(int index) const { return entry(index).name; }
    NotepadColumnType type(int index) const { return entry(index).type; }
    // The form's message under the field, or "".
    const QString& error(int index) const { return entry(index).error; }
    // The first field keeps its type and cannot be deleted.
    static bool canChangeType(int index) { return index > 0; }
    static bool canDeleteField(int index) { return index > 0; }
    // The field to give the focus to after this drawing; reading clears it.
    std::optional<int> takeFocusRequest();
    bool takeScrollToEnd();

    void setName(int index, const QString& name);
    void setType(int index, NotepadColumnType type);
    void callAddNotepadColumn();
    void callDeleteField(int index);

    // The closing actions: true when the editor closes. "ОК" stores the
    // template when it was changed and every name is filled in.
    bool callReturn(ScreenContext& context);
    bool returnRecord();

    // The template with the editors' names; every value empty.
    NotepadRecord getEditRecord() const;

  private:
    struct Entry {
        QString name;
        NotepadColumnType type;
        QString error;
    };
    const Entry& entry(int index) const { return entries_.at(static_cast<size_t>(index)); }
    Entry& entry(int index) { return entries_.at(static_cast<size_t>(index)); }

    std::vector<Entry> entries_;
    bool isChanged_;
    std::optional<int> focus_;
    bool scrollToEnd_ = false;
};
