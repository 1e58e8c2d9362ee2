// The notepad's pages and dialogs opened for real, over the window on top.
#pragma once

#include "core/ui/notepad_screens.h"

#include <QPointer>
#include <QWidget>

class AppSession;
class PasswordsNavigation;
class ScreenContext;

class WidgetNotepadScreens : public NotepadScreens {
  public:
    // Opens over `over`, or over the modal window on top of it.
    WidgetNotepadScreens(QWidget* over, ScreenContext& context, AppSession& session,
                         PasswordsNavigation& passwords)
        : over_(over), context_(context), session_(session), passwords_(passwords) {}

    QString askTableName() override;
    std::optional<NotepadRecord> showRecordPage(const NotepadRecord& record,
                                                NotepadRecordMode mode) override;
    std::optional<NotepadRecordField> askNewField(int number) override;
    NotepadPolicyMode showNotepadSettings(NotepadPolicyMode policyMode, int cardVer) override;
    void showTemplateEditor(const NotepadRecord& record, bool damaged) override;
    void showAbout() override;

  private:
    QWidget* top() const;

    QPointer<QWidget> over_;
    ScreenContext& context_;
    AppSession& session_;
    PasswordsNavigation& passwords_;
};
