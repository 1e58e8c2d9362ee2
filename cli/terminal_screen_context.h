// The screen context of the command-line client: the core's flows run in a
// terminal as they run in the windows.
//
// - Messages go to standard error as "title: text".
// - A question (a message with a cancel button) is answered at the terminal
//   when standard input is one: Enter answers "ОК", "n" or the end of input
//   "Отмена". Without a terminal it is refused ("Отмена"), unless
//   `assumeYes` answers every question with "ОК".
// - The password entry dialog reads its secret with cli::readSecret (no
//   echo at a terminal, one line of standard input otherwise). A refused
//   value is asked again at a terminal; without one the entry is cancelled,
//   so a wrong secret in a script is not followed by the next input line.
//   A secret the token accepted is offered again, once and first, to a later
//   entry of the same kind in the same run, so one command asks for it once.
// - Progress is a line on standard error.
// - File dialogs are answered with `chosenFile`, the path the command line
//   named; without one they are refused.
// - Text put on the clipboard is printed on standard output; reading the
//   clipboard and opening files externally are refused.
#pragma once

#include "core/ui/screen_context.h"

#include <QString>

#include <map>
#include <optional>

namespace cli {

class TerminalScreenContext : public ScreenContext {
  public:
    TerminalScreenContext() = default;
    TerminalScreenContext(const TerminalScreenContext&) = delete;
    TerminalScreenContext& operator=(const TerminalScreenContext&) = delete;
    ~TerminalScreenContext() override;

    std::optional<QString> chosenFile;
    bool assumeYes = false;

    QString showMessage(const MessageRequest& message) override;
    bool showPasswordEntry(PasMode mode, const EntryAttempt& attempt) override;
    void openProgress(const ProgressOptions& options) override;
    void setProgress(qint64 done, qint64 total) override;
    bool progressCancelRequested() override { return false; }
    void closeProgress() override;
    void showSnackBar(const QString& text, int durationMs) override;
    std::optional<QString> openFile(const QString& title) override;
    std::optional<QString> saveFile(const QString& title, const QString& suggestedName,
                                    const std::optional<QString>& startFolder) override;
    std::optional<QString> chooseFolder(const QString& title) override;
    QString clipboardText() override;
    void setClipboardText(const QString& text) override;
    bool openExternally(const QString& path) override;

  private:
    std::optional<QString> fileAnswer(const QString& title);

    std::map<PasMode, QString> accepted_;
    bool progressLine_ = false;
};

}  // namespace cli
