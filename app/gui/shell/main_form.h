// The start screen, which brings the token up (startAppl); on success the
// main window replaces it.
#pragma once

#include "core/session/reader_causes.h"

#include <QWidget>

#include <memory>
#include <optional>

class AppShell;
class ReaderWatch;
class OurGradientButton;
class QLabel;
class QMenu;

class MainForm : public QWidget {
  public:
    explicit MainForm(AppShell& shell, QWidget* parent = nullptr);
    ~MainForm() override;

    // What the reader watch saw last (AppShell::watchReaders), on the line
    // under the status text: whether a token is attached.
    void showReaders(const ReaderSnapshot& snapshot);
    QString presence() const;
    // A file to decrypt: once started, it goes into the workspace the main
    // window opens with, as if it had been dropped there.
    void setFileToOpen(const QString& path) { fileToOpen_ = path; }

    QString statusText() const { return status_; }
    OurGradientButton* startButton() const { return start_; }
    QMenu* menu() const { return menu_; }
    void StartButPress();

  protected:
    // The first showing gives the start button the keyboard, so Enter starts.
    void showEvent(QShowEvent* event) override;

  private:
    // Watches the readers, and explains a failed start from them.
    void watchReaders();
    void setStatus(const QString& text);
    AppShell& shell_;
    QString status_;
    QLabel* statusLabel_;
    QLabel* presenceLabel_;
    OurGradientButton* start_;
    QMenu* menu_;
    ReaderProbe probe_;
    std::unique_ptr<ReaderWatch> watch_;
    std::optional<QString> fileToOpen_;
    bool shown_ = false;
};
