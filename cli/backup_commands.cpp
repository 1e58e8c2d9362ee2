#include "backup_commands.h"

#include "core/duplication/dubl_actions.h"
#include "core/duplication/dubl_procedure.h"
#include "core/notepad/secret_wipe.h"
#include "core/session/app_session.h"
#include "core/ui/messages.h"
#include "secret_prompt.h"
#include "terminal_screen_context.h"

#include <QCoreApplication>

#include <string.h>

#include <iostream>
#include <map>
#include <optional>
#include <utility>

namespace cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
// What the backup dialog's request field takes.
constexpr size_t kRequestMaxLength = 255;

using Usage = std::function<int(const std::string& problem)>;
using Wanted = std::vector<std::pair<std::string, QString*>>;

// Reads each secret into its target, in order. The prompt of the first one
// standard input did not give, or nullopt when all came.
std::optional<std::string> readSecrets(const Wanted& wanted) {
    for (const auto& [prompt, target] : wanted) {
        std::optional<std::string> line = readSecret(prompt);
        if (!line) return prompt;
        *target = QString::fromStdString(*line);
        explicit_bzero(line->data(), line->size());
    }
    return std::nullopt;
}

void wipeAll(const Wanted& wanted) {
    for (const auto& [prompt, target] : wanted) wipe(*target);
}

// Runs `run`; a failure is printed with its text. The exit status.
int reporting(const std::function<void()>& run) {
    try {
        run();
        return kExitOk;
    } catch (const std::exception& e) {
        std::cerr << "taluncipher-cli: " << e.what() << '\n';
        return kExitRefused;
    }
}

// The client's work folder is its own: a backup run empties it, and the
// application's may hold files the user has not saved yet.
void useOwnWorkFolder() {
    QCoreApplication::setOrganizationName(QStringLiteral("taluncipher"));
    QCoreApplication::setApplicationName(QStringLiteral("taluncipher-cli"));
}

}  // namespace

int backupCommand(reader_connection::PluginHost& host, const std::vector<std::string>& words,
                  const Usage& usage) {
    static const std::map<std::string, std::vector<std::string>> kOperands = {
        {"request", {}}, {"create", {"REQUEST", "OUT"}}, {"restore", {"IN"}}};
    if (words.empty()) return usage("backup needs request, create or restore");
    const std::string& action = words[0];
    const auto operandNames = kOperands.find(action);
    if (operandNames == kOperands.end()) return usage("unknown backup command '" + action + "'");
    bool yes = false;
    std::vector<std::string> operands;
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "--yes") {
            yes = true;
        } else if (words[i].rfind("--", 0) == 0) {
            return usage("unknown option " + words[i]);
        } else {
            operands.push_back(words[i]);
        }
    }
    if (operands.size() != operandNames->second.size()) {
        std::string needed;
        for (const std::string& name : operandNames->second) needed += ' ' + name;
        return usage("backup " + action +
                     (needed.empty() ? " takes no operands" : " needs" + needed));
    }
    if (action == "create" && operands[0].size() > kRequestMaxLength) {
        return usage("REQUEST is longer than a backup request can be");
    }

    DublDialogInput input;
    Wanted wanted{{"PIN", &input.pin}};
    if (action != "request") wanted.emplace_back("PUK", &input.puk);
    wanted.emplace_back("backup pass phrase", &input.pasPhr);
    if (const auto missing = readSecrets(wanted)) {
        wipeAll(wanted);
        return usage("no " + *missing + " on standard input");
    }
    useOwnWorkFolder();
    TerminalScreenContext screen;
    screen.assumeYes = yes;
    AppSession session(host);
    const int status = reporting([&] {
        if (action == "request") {
            std::cout << makeBackupRequest(screen, session, input).toStdString() << std::endl;
        } else if (action == "create") {
            input.request = QString::fromStdString(operands[0]);
            const QString out = QString::fromStdString(operands[1]);
            makeBackupFile(screen, session, input, [&] { return std::optional<QString>(out); });
        } else {
            // What a restore cut short by the end of the process left.
            removeLeftOverBackupContent();
            restoreBackupFile(screen, session, input, QString::fromStdString(operands[0]));
            showNotice(screen, kRestoreDoneText);
        }
    });
    wipeAll(wanted);
    return status;
}

int duplicateCommand(reader_connection::PluginHost& host, const std::vector<std::string>& words,
                     const Usage& usage) {
    if (!words.empty()) return usage("duplicate takes no arguments");
    DublCardInput input;
    const Wanted wanted{{"PUK of the main token", &input.mainPuk},
                        {"PIN of the main token", &input.mainPin},
                        {"PUK of the duplicate", &input.dublPuk},
                        {"PIN of the duplicate", &input.dublPin}};
    if (const auto missing = readSecrets(wanted)) {
        wipeAll(wanted);
        return usage("no " + *missing + " on standard input");
    }
    TerminalScreenContext screen;
    AppSession session(host);
    const int status = reporting([&] {
        duplicateToken(screen, session, input);
        showNotice(screen, kDublDoneText);
    });
    wipeAll(wanted);
    return status;
}

}  // namespace cli
