// The two kinds of window our screens use: alert dialogs and full pages.
#pragma once

#include <QDialog>
#include <QPointer>

class AppBar;
class QVBoxLayout;

// ---- Windows ----

// An alert-style dialog: no window frame, a border, modal, placed over its
// parent window at the top centre (or in its middle).
class OurDialog : public QDialog {
  public:
    enum class Placement { TopCentre, Centre };
    OurDialog(QWidget* parent, Placement placement);

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Follows the main window: placed again when it is moved or resized.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();
    Placement placement_;
    QPointer<QWidget> root_;
};

// A full screen above the one that opened it: its own app bar with the back
// arrow and title, covering the parent window. The back arrow and Escape
// leave it.
class OurPage : public QDialog {
  public:
    OurPage(const QString& title, QWidget* parent);

    AppBar* appBar() const { return appBar_; }
    QVBoxLayout* body() const { return body_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    AppBar* appBar_;
    QVBoxLayout* body_;
};

// The window that new dialogs and pages should sit on: the active modal one
// if any, else `fallback`'s window.
QWidget* topWindowFor(QWidget* fallback);
