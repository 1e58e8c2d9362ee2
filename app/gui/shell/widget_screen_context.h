// The screen context of the running application: real dialogs over the
// application's window.
#pragma once

#include "core/passwords/password_change.h"
#include "core/ui/passwords_navigation.h"
#include "core/ui/screen_context.h"

#include <QPointer>

class ProgressScreen;
class QWidget;

class WidgetScreenContext : public ScreenContext, public PasswordsNavigation {
  public:
    // Dialogs open over `window`, or over the modal window on top of it.
    explicit WidgetScreenContext(QWidget* window);
    ~WidgetScreenContext() override;

    // What the password pages do with a checked form (the token operation).
    void setPasswordChangeAction(PasswordChangeAction action) { changeAction_ = std::move(action); }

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
    QString clipboardText() override;
    void setClipboardText(const QString& text) override;
    void setSecretClipboardText(const QString& text, int clearAfterMs) override;
    bool openExternally(const QString& path) override;

  private:
    QWidget* top() const;
    QPointer<QWidget> window_;
    QPointer<ProgressScreen> progress_;
    PasswordChangeAction changeAction_;
};

// Lets timers and painting run for `ms` while holding back the user's input.
void pauseWithoutInput(int ms);
