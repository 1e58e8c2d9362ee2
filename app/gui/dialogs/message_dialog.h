// The message box that every flow shows its results and questions in.
#pragma once

#include "core/ui/screen_context.h"
#include "gui/widgets/windows.h"

class QPushButton;

// The message box: title, optional text, [cancel] and OK buttons. Only its
// buttons answer it: Escape presses the cancel button, or the only button
// when there is no cancel button, and does nothing when both are actions.
class MessageDialog : public OurDialog {
    Q_OBJECT
  public:
    MessageDialog(const MessageRequest& message, QWidget* parent);

    // Shows the box and waits for its answer: kAnswerOk or kAnswerCancel.
    static QString ask(const MessageRequest& message, QWidget* parent);

    QString answer() const { return answer_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    void reject() override;

  private:
    void finish(const QString& answer);
    QPushButton* ok_;
    QPushButton* cancel_ = nullptr;
    bool bothActions_;
    QString answer_;
};
