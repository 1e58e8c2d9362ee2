/*
 * Carries the core's dialogs over to standard streams: prompts, notices and progress go to
 * standard error, so standard output holds nothing but text meant for the clipboard. Two pieces of
 * state outlive a call. One remembers that a percentage was drawn without a line end, and the next
 * message or the closing of progress ends that line. The other keeps accepted secrets by mode
 * until a later entry takes them out or the destructor wipes them.
 */
#include "terminal_screen_context.h"

#include "core/notepad/secret_wipe.h"
#include "core/passwords/pas_modes.h"
#include "secret_prompt.h"

#include <unistd.h>

#include <string.h>

#include <iostream>
#include <string>

namespace cli {

namespace {

std::string shown(const QString& text) {
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return plain.toStdString();
}

bool terminal() {
    return isatty(STDIN_FILENO) != 0;
}

// Enter or anything but "n" answers "ОК"; "n" or the end of input "Отмена".
QString askAtTerminal() {
    std::cerr << "[Enter: ОК, n: Отмена] " << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) return kAnswerCancel;
    // Input with CR LF line ends leaves the CR here, and "n\r" would otherwise count as ОК.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line == "n" || line == "N" ? kAnswerCancel : kAnswerOk;
}

}  // namespace

TerminalScreenContext::~TerminalScreenContext() {
    for (auto& [mode, secret] : accepted_) wipe(secret);
}

QString TerminalScreenContext::showMessage(const MessageRequest& message) {
    if (progressLine_) std::cerr << '\n';
    progressLine_ = false;
    std::cerr << shown(message.title);
    if (message.text) std::cerr << ": " << shown(*message.text);
    std::cerr << '\n';
    // A plain notice returns without touching standard input, and past this point cancelText is
    // known to hold a value.
    if (!message.cancelText) return kAnswerOk;
    if (assumeYes) {
        std::cerr << "-> " << shown(message.okText) << " (--yes)\n";
        return kAnswerOk;
    }
    if (!terminal()) {
        std::cerr << "-> " << shown(*message.cancelText) << " (no terminal to answer at)\n";
        return kAnswerCancel;
    }
    return askAtTerminal();
}

bool TerminalScreenContext::showPasswordEntry(PasMode mode, const EntryAttempt& attempt) {
    if (const auto remembered = accepted_.find(mode); remembered != accepted_.end()) {
        // Taken out of the map before the attempt, so any outcome but Accepted leaves nothing
        // remembered for this mode and the loop below asks afresh.
        QString secret = std::move(remembered->second);
        accepted_.erase(remembered);
        if (attempt(secret) == EntryOutcome::Accepted) {
            accepted_[mode] = std::move(secret);
            return true;
        }
        wipe(secret);
    }
    const QString title = pasModeTitle(mode);
    for (;;) {
        std::optional<std::string> line = readSecret(title.toStdString());
        if (!line) return false;
        QString value = QString::fromStdString(*line);
        // The QString has its own copy by now, so the bytes that were read are cleared before
        // validation can print or the attempt can run.
        explicit_bzero(line->data(), line->size());
        const QString problem = validatePasswordEntry(mode, value);
        // A value that fails validation never reaches the attempt; KeepText sends it down the same
        // path as a refused one.
        EntryOutcome outcome = EntryOutcome::KeepText;
        if (!problem.isEmpty()) {
            std::cerr << shown(problem) << '\n';
        } else {
            outcome = attempt(value);
        }
        if (outcome == EntryOutcome::Accepted) {
            accepted_[mode] = std::move(value);
            return true;
        }
        wipe(value);
        if (!secretsAtTerminal()) return false;
    }
}

void TerminalScreenContext::openProgress(const ProgressOptions& options) {
    std::cerr << shown(options.text) << '\n';
}

void TerminalScreenContext::setProgress(qint64 done, qint64 total) {
    // A zero total would divide by zero below, and redirected standard error gets no percentages.
    if (total <= 0 || !isatty(STDERR_FILENO)) return;
    // Division rounds down, so 2 of 3 shows 66%.
    std::cerr << '\r' << (done * 100 / total) << '%' << std::flush;
    progressLine_ = true;
}

void TerminalScreenContext::closeProgress() {
    if (progressLine_) std::cerr << '\n';
    progressLine_ = false;
}

void TerminalScreenContext::showSnackBar(const QString& text, int) {
    std::cerr << shown(text) << '\n';
}

std::optional<QString> TerminalScreenContext::fileAnswer(const QString& title) {
    // The path stays set, so every file dialog in the run gets the same answer.
    if (chosenFile) return chosenFile;
    std::cerr << shown(title) << ": refused (no file was named on the command line)\n";
    return std::nullopt;
}

std::optional<QString> TerminalScreenContext::openFile(const QString& title) {
    return fileAnswer(title);
}

std::optional<QString> TerminalScreenContext::saveFile(const QString& title, const QString&,
                                                       const std::optional<QString>&) {
    return fileAnswer(title);
}

std::optional<QString> TerminalScreenContext::chooseFolder(const QString& title) {
    return fileAnswer(title);
}

QString TerminalScreenContext::clipboardText() {
    return {};
}

void TerminalScreenContext::setClipboardText(const QString& text) {
    // Line ends are written unchanged, unlike text passed through shown().
    std::cout << text.toStdString() << std::endl;
}

bool TerminalScreenContext::openExternally(const QString& path) {
    std::cerr << "not opened (the command-line client opens nothing): " << path.toStdString()
              << '\n';
    return false;
}

}  // namespace cli
