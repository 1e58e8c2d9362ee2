// The frame of the small dialogs that ask for a few fields: a heading, the
// form under it, and "Отмена" and "ОК" at the foot.
#pragma once

#include "gui/widgets/windows.h"

class QPushButton;
class QVBoxLayout;

class FormDialog : public OurDialog {
  public:
    FormDialog(const QString& title, Placement placement, QWidget* parent);

    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

  protected:
    // Where the fields go, between the heading and the buttons.
    QVBoxLayout* form() const { return form_; }
    // "ОК", and Enter where a field sends the form.
    virtual void okPressed() = 0;

  private:
    QVBoxLayout* form_;
    QPushButton* cancel_;
    QPushButton* ok_;
};
