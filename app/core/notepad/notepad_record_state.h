// The record page without its widgets: the fields of the record being edited
// with the present texts of their editors, what the user may do with them,
// and the page's answer when it closes.
//
// The answer: the edited record; an empty record when nothing is to change;
// nullopt when the record is to be deleted.
#pragma once

#include "core/notepad/notepad.h"

#include <QUrl>

#include <optional>
#include <vector>

class NotepadScreens;
class ScreenContext;

// How long a copied secret stays on the clipboard.
inline constexpr int kSecretClipboardMs = 30'000;

// The address a link field opens: only http, https and mailto; nullopt for
// anything else, which then does nothing.
std::optional<QUrl> notepadLinkUrl(const QString& text);

// "Удалить запись?"; true on "Да".
bool confirmDeleteRecord(ScreenContext& context);

class NotepadRecordState {
  public:
    NotepadRecordState(const NotepadRecord& record, NotepadRecordMode mode);
    ~NotepadRecordState();
    NotepadRecordState(const NotepadRecordState&) = delete;
    NotepadRecordState& operator=(const NotepadRecordState&) = delete;

    NotepadRecordMode mode() const { return mode_; }
    bool isEditable() const { return isEditable_; }
    bool isChanged() const { return isChanged_; }
    int fieldCount() const { return static_cast<int>(entries_.size()); }
    const QString& name(int index) const { return entry(index).field.name; }
    NotepadColumnType type(int index) const { return entry(index).field.type; }
    // The present text of the field's editor.
    const QString& text(int index) const { return entry(index).text; }
    // A hidden value that is not revealed.
    bool isMasked(int index) const;
    // Every field but the first, while the record is editable.
    bool canDeleteField(int index) const { return isEditable_ && index > 0; }
    // The form's message under the first field, or "".
    const QString& firstFieldError() const { return firstFieldError_; }
    // The field to give the focus to after this drawing; reading clears it.
    std::optional<int> takeFocusRequest();
    bool takeScrollToEnd();

    // Typing in a field's editor; ignored while the record is only viewed.
    void setText(int index, const QString& text);
    // The eye of a hidden value; it changes only what is shown.
    void toggleShown(int index);
    // The edit button: editable from now on.
    void startEditing();
    // Puts the field's present text on the clipboard; a hidden value goes
    // there marked as a secret and is taken off again after a while.
    void copyField(int index, ScreenContext& context) const;
    // Where the link field's present text leads, if it may be opened.
    std::optional<QUrl> linkOf(int index) const { return notepadLinkUrl(text(index)); }

    // Asks for the name and type of a new field and appends it.
    void callAddNotepadColumn(NotepadScreens& screens);
    // Removes a field; asks first unless it is an empty field of a new record.
    void callDeleteField(int index, ScreenContext& context);

    // The closing actions: each returns true when the page closes, with
    // answer() set.
    bool callReturn(ScreenContext& context);
    bool callDeleteRecord(ScreenContext& context);
    // "ОК" (keep) or "Отмена".
    bool returnRecord(bool keep);
    const std::optional<NotepadRecord>& answer() const { return answer_; }

    // The record with the editors' texts as its values.
    NotepadRecord getEditRecord() const;

  private:
    struct Entry {
        NotepadRecordField field;
        QString text;
        bool shown = false;
    };
    const Entry& entry(int index) const { return entries_.at(static_cast<size_t>(index)); }
    Entry& entry(int index) { return entries_.at(static_cast<size_t>(index)); }

    NotepadRecordMode mode_;
    std::vector<Entry> entries_;
    bool isChanged_ = false;
    bool isEditable_;
    QString firstFieldError_;
    std::optional<int> focus_;
    bool scrollToEnd_ = false;
    // Closing in any way but the page's own actions changes nothing.
    std::optional<NotepadRecord> answer_ = NotepadRecord{};
};
