// The dialog primitives that the application's flows need, behind one small
// interface: the widgets implement it for real, tests with scripted answers.
// Flows take a ScreenContext& and so run without a window. Opening another
// screen goes through the navigation interface of its subsystem instead.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// Declared with its type so that this header needs nothing of the passwords
// module, which builds on it.
enum class PasMode : int;

// Answers of a message box; callers compare with kAnswerOk.
inline const QString kAnswerOk = QStringLiteral("OK");
inline const QString kAnswerCancel = QStringLiteral("Cancel");

inline const QString kProgressText = QStringLiteral("Операция выполняется...");
inline constexpr int kSnackBarDurationMs = 700;

struct MessageRequest {
    QString title;
    std::optional<QString> text;
    QString okText;
    std::optional<QString> cancelText;  // absent: the box has one button
    // Both buttons are actions (neither means "leave it"): Escape does
    // nothing, so a stray key starts neither.
    bool bothActions = false;
};

struct ProgressOptions {
    QString text = kProgressText;
    bool determinate = false;  // shows a bar fed by setProgress
    bool cancellable = false;  // shows "Отмена", read through progressCancelRequested
};

// What became of one value typed into the password entry dialog.
enum class EntryOutcome {
    Accepted,   // the dialog closes with "OK"
    KeepText,   // refused; the field keeps the text
    ClearText,  // refused; the field is emptied
};
using EntryAttempt = std::function<EntryOutcome(const QString& value)>;

class ScreenContext {
  public:
    virtual ~ScreenContext() = default;

    // Returns kAnswerOk or kAnswerCancel.
    virtual QString showMessage(const MessageRequest& message) = 0;

    // The password entry dialog for `mode`. Every valid entry goes to
    // `attempt`, which reports its own failures; true once one is accepted,
    // false when the user cancels.
    virtual bool showPasswordEntry(PasMode mode, const EntryAttempt& attempt) = 0;

    // A screen that blocks the user until it is closed; at most one is open.
    virtual void openProgress(const ProgressOptions& options) = 0;
    virtual void setProgress(qint64 done, qint64 total) = 0;
    // True once the user asked to stop a cancellable operation.
    virtual bool progressCancelRequested() = 0;
    virtual void closeProgress() = 0;

    // A short floating notice that needs no answer.
    virtual void showSnackBar(const QString& text, int durationMs) = 0;

    // File dialogs: nullopt when the user cancels.
    virtual std::optional<QString> openFile(const QString& title) = 0;
    virtual std::optional<QString> saveFile(const QString& title, const QString& suggestedName,
                                            const std::optional<QString>& startFolder) = 0;
    virtual std::optional<QString> chooseFolder(const QString& title) = 0;

    virtual QString clipboardText() = 0;
    virtual void setClipboardText(const QString& text) = 0;
    // Puts a secret on the clipboard marked so that clipboard managers keep
    // no history of it, and takes it off again after `clearAfterMs` if the
    // clipboard still holds it. A context whose clipboard carries no marks
    // puts the plain text.
    virtual void setSecretClipboardText(const QString& text, int clearAfterMs) {
        Q_UNUSED(clearAfterMs);
        setClipboardText(text);
    }

    // Opens a file with the system's default application; false if refused.
    virtual bool openExternally(const QString& path) = 0;
};
