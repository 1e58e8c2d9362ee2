// A screen context for tests: answers come from scripts, and everything shown
// is recorded in order. It also stands in for the screens that flows open.
#pragma once

#include "core/ui/passwords_navigation.h"
#include "core/ui/screen_context.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

enum class ShownKind {
    Message,
    PasswordEntry,
    EntryError,
    PasswordChange,
    Progress,
    SnackBar,
    FileDialog,
    OpenedExternally
};

struct Shown {
    ShownKind kind;
    QString title;
    QString text;
};

class ScriptedScreenContext : public ScreenContext, public PasswordsNavigation {
  public:
    // ---- Scripts, consumed front first ----
    // "OK" or "Cancel" for each message box.
    std::deque<QString> messageAnswers;
    // The value typed into each round of the password entry dialog; nullopt
    // presses "Отмена".
    std::deque<std::optional<QString>> passwordEntries;
    // Whether each password change page closes after a successful change.
    std::deque<bool> passwordChangeResults;
    // The path chosen in each file dialog; nullopt cancels it.
    std::deque<std::optional<QString>> fileAnswers;
    // progressCancelRequested answers true from this check on (counted from 1).
    std::optional<int> cancelAtCheck;
    bool externalOpenSucceeds = true;
    QString clipboard;
    // Whether the clipboard holds a secret, and when it is to be taken off.
    bool clipboardSecret = false;
    int clipboardClearAfterMs = 0;
    // Runs when a message box is shown, before it is answered: a test acts
    // there as the user would (pulls a token, plugs another).
    std::function<void(const MessageRequest&)> onMessage;

    // ---- Record ----
    std::vector<Shown> shown;
    std::vector<MessageRequest> messages;
    bool progressOpen = false;
    int progressOpenCount = 0;
    std::optional<std::pair<qint64, qint64>> lastProgress;

    // Every title and text shown, in order.
    QStringList texts() const;
    // The texts of the message boxes only.
    QStringList messageTexts() const;

    QString showMessage(const MessageRequest& message) override;
    bool showPasswordEntry(PasMode mode, const EntryAttempt& attempt) override;
    bool showPasswordChange(PasChangeMode mode) override;
    void openProgress(const ProgressOptions& options) override;
    void setProgress(qint64 done, qint64 total) override;
    bool progressCancelRequested() override;
    void closeProgress() override;
    void showSnackBar(const QString& text, int durationMs) override;
    std::optional<QString> openFile(const QString& title) override;
    std::optional<QString> saveFile(const QString& title, const QString& suggestedName,
                                    const std::optional<QString>& startFolder) override;
    std::optional<QString> chooseFolder(const QString& title) override;
    QString clipboardText() override { return clipboard; }
    void setClipboardText(const QString& text) override {
        clipboard = text;
        clipboardSecret = false;
    }
    void setSecretClipboardText(const QString& text, int clearAfterMs) override {
        clipboard = text;
        clipboardSecret = true;
        clipboardClearAfterMs = clearAfterMs;
    }
    bool openExternally(const QString& path) override;

  private:
    std::optional<QString> fileAnswer(const QString& title, const QString& detail);
    int cancelChecks_ = 0;
};
