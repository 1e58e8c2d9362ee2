/*
 * Carries out user-interface requests with modal dialogs, file choosers, notices and the
 * clipboard, placing dialogs over whichever window is on top at the time of the call. The modal
 * calls block in their own event loop and reduce the answer to a return value, an empty optional
 * meaning that a file choice was cancelled. The progress screen is the exception: it outlives the
 * call that opens it, and the update, cancel and close calls all work on that one screen through a
 * guarded pointer.
 */
#include "gui/shell/widget_screen_context.h"

#include "gui/dialogs/message_dialog.h"
#include "gui/dialogs/password_dialog.h"
#include "gui/dialogs/progress_screen.h"
#include "gui/dialogs/snack_bar.h"
#include "gui/passwords/password_change_page.h"
#include "gui/passwords/password_change_select_page.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace {
constexpr int kProgressPauseMs = 200;
}

void pauseWithoutInput(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // Excluded input is held in the queue, not discarded, and arrives when events are next
    // processed without this flag.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

WidgetScreenContext::WidgetScreenContext(QWidget* window) : window_(window) {}

WidgetScreenContext::~WidgetScreenContext() {
    // The screen may already have gone with its parent window; the QPointer is null then, and
    // deleting null does nothing.
    delete progress_;
}

QWidget* WidgetScreenContext::top() const {
    return topWindowFor(window_);
}

QString WidgetScreenContext::showMessage(const MessageRequest& message) {
    return MessageDialog::ask(message, top());
}

bool WidgetScreenContext::showPasswordEntry(PasMode mode, const EntryAttempt& attempt) {
    PasswordDialog dialog(mode, attempt, top());
    // The password dialog stays open beneath the page, so the user returns to it afterwards.
    // ModePasNote goes straight to its unblocking page, while other modes first offer a choice.
    // Capturing the dialog by reference holds because the connection ends with it.
    QObject::connect(&dialog, &PasswordDialog::forgotPressed, &dialog, [this, &dialog, mode] {
        if (mode == PasMode::ModePasNote) {
            PasswordChangePage page(PasChangeMode::unblockPasNote, changeAction_, &dialog);
            page.exec();
        } else {
            PasswordChangeSelectPage page(changeAction_, &dialog);
            page.exec();
        }
    });
    return dialog.exec() == QDialog::Accepted;
}

bool WidgetScreenContext::showPasswordChange(PasChangeMode mode) {
    PasswordChangePage page(mode, changeAction_, top());
    return page.exec() == QDialog::Accepted;
}

void WidgetScreenContext::openProgress(const ProgressOptions& options) {
    delete progress_;
    progress_ = new ProgressScreen(options, top());
    progress_->show();
    // Gives the new screen time to be painted before the caller carries on with work that may
    // block this thread.
    pauseWithoutInput(kProgressPauseMs);
}

void WidgetScreenContext::setProgress(qint64 done, qint64 total) {
    if (progress_) progress_->setProgress(done, total);
}

bool WidgetScreenContext::progressCancelRequested() {
    if (!progress_) return false;
    // Flows hold input back while they wait for the token; deliver it here so
    // the "Отмена" press arrives. The progress screen is modal, so nothing
    // else can be clicked meanwhile.
    QCoreApplication::processEvents();
    // Checked again because the events just processed may have destroyed the screen.
    return progress_ && progress_->cancelRequested();
}

void WidgetScreenContext::closeProgress() {
    delete progress_;
}

void WidgetScreenContext::showSnackBar(const QString& text, int durationMs) {
    // A notice belongs on a screen (the window or a page), not inside a small
    // alert that happens to be open.
    QWidget* window = top();
    if (dynamic_cast<OurDialog*>(window)) window = window_;
    // The window may be gone, in which case the notice is dropped. The leading :: selects the free
    // function, which the member of the same name hides.
    if (window) ::showSnackBar(window, text, durationMs);
}

std::optional<QString> WidgetScreenContext::openFile(const QString& title) {
    // The home folder rather than wherever the process was started.
    const QString path = QFileDialog::getOpenFileName(top(), title, QDir::homePath());
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> WidgetScreenContext::saveFile(const QString& title,
                                                     const QString& suggestedName,
                                                     const std::optional<QString>& startFolder) {
    // With the folder /tmp and the name a.txt the dialog proposes /tmp/a.txt; without a folder it
    // starts from the home folder.
    const QString proposed = QDir(startFolder.value_or(QDir::homePath())).filePath(suggestedName);
    const QString path = QFileDialog::getSaveFileName(top(), title, proposed);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> WidgetScreenContext::chooseFolder(const QString& title) {
    const QString path = QFileDialog::getExistingDirectory(top(), title, QDir::homePath());
    if (path.isEmpty()) return std::nullopt;
    return path;
}

QString WidgetScreenContext::clipboardText() {
    return QGuiApplication::clipboard()->text();
}

void WidgetScreenContext::setClipboardText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

void WidgetScreenContext::setSecretClipboardText(const QString& text, int clearAfterMs) {
    auto* data = new QMimeData;
    data->setText(text);
    // The mark that clipboard managers honour by keeping no history of it.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data);
    // Clears the clipboard only if it still holds this text, so something copied in the meantime
    // survives. The timer belongs to the clipboard, not to this object, and so still fires if the
    // context is destroyed first.
    QTimer::singleShot(clearAfterMs, clipboard, [clipboard, text] {
        if (clipboard->text() == text) clipboard->clear();
    });
}

bool WidgetScreenContext::openExternally(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
