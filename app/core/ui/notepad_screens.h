// What the notepad's pages open on top of themselves without knowing their
// widgets: the dialogs that name a new table or field, the record page, the
// notepad settings page, the record template editor and the about page.
#pragma once

#include "core/notepad/notepad.h"

#include <QString>

#include <optional>

class NotepadScreens {
  public:
    virtual ~NotepadScreens() = default;

    // CreateNotepadTableDialog: the name entered, or an empty text when the
    // user cancelled.
    virtual QString askTableName() = 0;
    // The record page: the edited record, an empty record (nothing changes)
    // or nullopt (the record is to be deleted).
    virtual std::optional<NotepadRecord> showRecordPage(const NotepadRecord& record,
                                                        NotepadRecordMode mode) = 0;
    // CreateNotepadRecordFieldDialog for the field that will be number
    // `number`: the new field, or nullopt when the user cancelled.
    virtual std::optional<NotepadRecordField> askNewField(int number) = 0;
    // The notepad settings page; the access policy in force when it closed.
    virtual NotepadPolicyMode showNotepadSettings(NotepadPolicyMode policyMode, int cardVer) = 0;
    // The record template editor on `record`; `damaged` says that the stored
    // template could not be read and `record` is the built-in one.
    virtual void showTemplateEditor(const NotepadRecord& record, bool damaged) = 0;
    virtual void showAbout() = 0;
};
