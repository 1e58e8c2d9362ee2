// The small screens every flow shares: the message box, the progress screen
// and the short floating notice.
#pragma once

#include "our_widgets.h"
#include "screen_context.h"

#include <QLabel>
#include <QPointer>

class QProgressBar;
class QPushButton;
class QTimer;

// The message box: title, optional text, [cancel] and OK buttons. Only its
// buttons answer it: Escape presses the cancel button, or the only button
// when there is no cancel button.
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
    QString answer_;
};

// Blocks the screen while an operation runs; it has no close button of its
// own, only the optional "Отмена" that asks the operation to stop.
class ProgressScreen : public OurDialog {
    Q_OBJECT
  public:
    ProgressScreen(const ProgressOptions& options, QWidget* parent);

    void setProgress(qint64 done, qint64 total);
    bool cancelRequested() const { return cancelRequested_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }

    void reject() override;

  private:
    void requestCancel();
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool cancelRequested_ = false;
};

// A floating notice near the top of a window that goes away by itself, or
// when swiped sideways.
class SnackBar : public QLabel {
  public:
    SnackBar(const QString& text, int durationMs, QWidget* window);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();
    int pressX_ = 0;
    int dragX_ = 0;
    bool dragging_ = false;
};

// Shows a notice in `window`, replacing one still shown there.
void showSnackBar(QWidget* window, const QString& text, int durationMs = kSnackBarDurationMs);

// Normalises the line breaks of our texts for display.
QString displayText(const QString& text);
