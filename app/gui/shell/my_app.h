// The application root: the one top-level window with its theme and
// interface font, and the screen it shows.
#pragma once

#include "gui/theme/theme.h"
#include "gui/widgets/app_bar.h"

#include <QMainWindow>
#include <QObject>

class QApplication;
class QRect;

// Where a window opens the first time: its preferred size where the screen's
// free area has room for it and its frame, smaller (down to the minimum)
// where it has not, centred.
QRect firstWindowGeometry(const QRect& available);

class MyApp : public QObject {
    Q_OBJECT
  public:
    // Sets the style, the font and the locale.
    explicit MyApp(QApplication& app);

    QMainWindow& window() { return window_; }
    // Keeps the window's place and size for the next run (done on quitting).
    void saveWindowGeometry();
    Theme& theme() { return theme_; }
    // Shows the window with its first screen; the saved theme is applied
    // once the first frame is on its way.
    void start(QWidget* home);
    // Replaces the current screen; the old one is deleted, not kept below.
    void replaceScreen(QWidget* screen);

  private:
    Theme theme_;
    QMainWindow window_;
};
