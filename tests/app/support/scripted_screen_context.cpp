/*
 * Plays the user's part for flows under test. A call that shows something is first recorded in
 * shown, and one that needs an answer then takes it from the front of its script. An empty script
 * adds a test failure and returns the answer of a user who backs out, so the flow can still end.
 * Scripts must therefore be filled before the flow asks, in the order of its questions.
 */
#include "scripted_screen_context.h"

#include "core/passwords/pas_modes.h"

#include <gtest/gtest.h>

// Empty parts are left out, so positions here do not match those in shown. A message "A" with text
// "B" followed by a snack bar "C" gives A, B, C.
QStringList ScriptedScreenContext::texts() const {
    QStringList all;
    for (const Shown& item : shown) {
        if (!item.title.isEmpty()) all << item.title;
        if (!item.text.isEmpty()) all << item.text;
    }
    return all;
}

// A message without text still adds an empty string, which keeps each index equal to that in
// messages.
QStringList ScriptedScreenContext::messageTexts() const {
    QStringList all;
    for (const MessageRequest& message : messages) all << message.text.value_or(QString());
    return all;
}

QString ScriptedScreenContext::showMessage(const MessageRequest& message) {
    shown.push_back({ShownKind::Message, message.title, message.text.value_or(QString())});
    messages.push_back(message);
    // Called after recording but before the script is looked at, so the callback may still add the
    // answer to this very message.
    if (onMessage) onMessage(message);
    if (messageAnswers.empty()) {
        ADD_FAILURE() << "unscripted message box: " << message.title.toStdString() << " / "
                      << message.text.value_or(QString()).toStdString();
        return kAnswerCancel;
    }
    QString answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
}

bool ScriptedScreenContext::showPasswordEntry(PasMode mode, const EntryAttempt& attempt) {
    shown.push_back({ShownKind::PasswordEntry, pasModeTitle(mode), {}});
    // Each round uses up one entry, until one is accepted, a nullopt cancels or the script runs
    // out. If the first of two entries fails the check, attempt runs only for the second.
    while (true) {
        if (passwordEntries.empty()) {
            ADD_FAILURE() << "unscripted password entry: " << pasModeTitle(mode).toStdString();
            return false;
        }
        // Copied, because pop_front destroys the element.
        const std::optional<QString> entry = passwordEntries.front();
        passwordEntries.pop_front();
        if (!entry) return false;
        // The dialog sends nothing that does not pass its check.
        const QString error = validatePasswordEntry(mode, *entry);
        if (!error.isEmpty()) {
            shown.push_back({ShownKind::EntryError, {}, error});
            continue;
        }
        // Any other outcome asks again, so a test of a refused password must script a further
        // entry or a nullopt.
        if (attempt(*entry) == EntryOutcome::Accepted) return true;
    }
}

bool ScriptedScreenContext::showPasswordChange(PasChangeMode mode) {
    shown.push_back({ShownKind::PasswordChange, getSettingsTitle(mode), {}});
    if (passwordChangeResults.empty()) {
        ADD_FAILURE() << "unscripted password change page: "
                      << getSettingsTitle(mode).toStdString();
        return false;
    }
    const bool changed = passwordChangeResults.front();
    passwordChangeResults.pop_front();
    return changed;
}

void ScriptedScreenContext::openProgress(const ProgressOptions& options) {
    // Opening twice is reported without stopping the flow. Closing a screen that is not open goes
    // unreported.
    EXPECT_FALSE(progressOpen) << "progress screen opened twice";
    shown.push_back({ShownKind::Progress, {}, options.text});
    progressOpen = true;
    ++progressOpenCount;
}

void ScriptedScreenContext::setProgress(qint64 done, qint64 total) {
    lastProgress = std::make_pair(done, total);
}

bool ScriptedScreenContext::progressCancelRequested() {
    // Counts from the construction of the object and is not reset by openProgress. With
    // cancelAtCheck at 3, the first two checks answer false and all later ones true.
    ++cancelChecks_;
    return cancelAtCheck && cancelChecks_ >= *cancelAtCheck;
}

void ScriptedScreenContext::closeProgress() {
    progressOpen = false;
}

void ScriptedScreenContext::showSnackBar(const QString& text, int) {
    shown.push_back({ShownKind::SnackBar, {}, text});
}

std::optional<QString> ScriptedScreenContext::fileAnswer(const QString& title,
                                                         const QString& detail) {
    shown.push_back({ShownKind::FileDialog, title, detail});
    if (fileAnswers.empty()) {
        ADD_FAILURE() << "unscripted file dialog: " << title.toStdString();
        return std::nullopt;
    }
    // Both parts are read before the pop, which ends the life of the front element.
    const bool chosen = fileAnswers.front().has_value();
    const QString path = fileAnswers.front().value_or(QString());
    fileAnswers.pop_front();
    if (!chosen) return std::nullopt;
    return path;
}

std::optional<QString> ScriptedScreenContext::openFile(const QString& title) {
    return fileAnswer(title, {});
}

std::optional<QString> ScriptedScreenContext::saveFile(const QString& title,
                                                       const QString& suggestedName,
                                                       const std::optional<QString>& startFolder) {
    // Folder and name share one recorded text, split by a bar: "/tmp|a.txt", or "|a.txt" when no
    // start folder is given.
    return fileAnswer(title, startFolder.value_or(QString()) + '|' + suggestedName);
}

std::optional<QString> ScriptedScreenContext::chooseFolder(const QString& title) {
    return fileAnswer(title, {});
}

bool ScriptedScreenContext::openExternally(const QString& path) {
    // Nothing is launched; the path is recorded and the scripted result returned.
    shown.push_back({ShownKind::OpenedExternally, {}, path});
    return externalOpenSucceeds;
}
