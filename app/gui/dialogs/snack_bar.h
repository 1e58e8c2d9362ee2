// The short floating notice.
#pragma once

#include "core/ui/screen_context.h"

#include <QLabel>

// A floating notice near the top of a window that goes away by itself, or
// when swiped sideways.
class SnackBar : public QLabel {
    // Also what lets showSnackBar find earlier notices by their type alone.
    Q_OBJECT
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
