// The progress screen that blocks the user while an operation runs.
#pragma once

#include "core/ui/screen_context.h"
#include "gui/widgets/windows.h"

class QProgressBar;
class QPushButton;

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
