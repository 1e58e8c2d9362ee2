// The start screen, which brings the token up (startAppl); on success the
// main window replaces it.
#pragma once

#include <QWidget>

class AppShell;
class OurGradientButton;
class QLabel;
class QMenu;

class MainForm : public QWidget {
  public:
    explicit MainForm(AppShell& shell, QWidget* parent = nullptr);

    QString statusText() const { return status_; }
    OurGradientButton* startButton() const { return start_; }
    QMenu* menu() const { return menu_; }
    void StartButPress();

  private:
    void setStatus(const QString& text);
    AppShell& shell_;
    QString status_;
    QLabel* statusLabel_;
    OurGradientButton* start_;
    QMenu* menu_;
};
