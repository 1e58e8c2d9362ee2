/*
 * Opens each notepad screen modally and returns its outcome, so the caller waits until the user
 * has left it. The record and settings pages also receive this object, through which they open
 * further screens over themselves.
 */
#include "gui/notepad/widget_notepad_screens.h"

#include "gui/about/about_page.h"
#include "gui/notepad/create_notepad_record_field_dialog.h"
#include "gui/notepad/create_notepad_table_dialog.h"
#include "gui/notepad/notepad_record_column_page.h"
#include "gui/notepad/notepad_record_page.h"
#include "gui/notepad/notepad_settings_page.h"

QWidget* WidgetNotepadScreens::top() const {
    // Worked out at each call, since the top window changes as pages open and close. The guarded
    // pointer turns null if the window is destroyed.
    return topWindowFor(over_);
}

QString WidgetNotepadScreens::askTableName() {
    return CreateNotepadTableDialog::ask(top());
}

std::optional<NotepadRecord> WidgetNotepadScreens::showRecordPage(const NotepadRecord& record,
                                                                  NotepadRecordMode mode) {
    NotepadRecordPage page(record, mode, context_, *this, top());
    page.exec();
    // The answer is copied out before the page, a local, is destroyed.
    return page.answer();
}

std::optional<NotepadRecordField> WidgetNotepadScreens::askNewField(int number) {
    return CreateNotepadRecordFieldDialog::ask(number, top());
}

NotepadPolicyMode WidgetNotepadScreens::showNotepadSettings(NotepadPolicyMode policyMode,
                                                            int cardVer) {
    NotepadSettingsPage page(policyMode, cardVer, context_, session_, passwords_, *this, top());
    page.exec();
    // Returned however the page was closed.
    return page.state().policyMode();
}

void WidgetNotepadScreens::showTemplateEditor(const NotepadRecord& record, bool damaged) {
    NotepadRecordColumnPage page(record, damaged, context_, top());
    page.exec();
}

void WidgetNotepadScreens::showAbout() {
    AboutPage::open(top());
}
