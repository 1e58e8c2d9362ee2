// The backup dialog: the fields of one backup run and its "ОК", in the frame
// of the group dialogs (heading, form, "Отмена" and "ОК").
#pragma once

#include "core/duplication/dubl_actions.h"
#include "gui/groups/group_form_dialog.h"

#include <array>

class AppSession;
class QLineEdit;
class ScreenContext;

class DublDialog : public GroupFormDialog {
  public:
    enum Field { Pin, Puk, PasPhr, Request };

    DublDialog(DublMode mode, ScreenContext& context, AppSession& session, QWidget* parent);

    DublMode mode() const { return mode_; }
    // nullptr for a field the mode does not show.
    QLineEdit* edit(Field which) const;
    QString error(Field which) const;

  protected:
    void okPressed() override;

  private:
    QString text(Field which) const;
    DublMode mode_;
    ScreenContext& context_;
    AppSession& session_;
    std::array<GroupTextField*, 4> fields_{};
};

// Shows the dialog over `parent` until it closes; true when it closed with
// "OK" (the run went through).
bool showDublDialog(ScreenContext& context, AppSession& session, DublMode mode, QWidget* parent);
