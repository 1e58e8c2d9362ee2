#include "group_commands.h"

#include "core/groups/group_change.h"
#include "core/groups/group_invite.h"
#include "core/groups/load_group_list.h"
#include "core/notepad/secret_wipe.h"
#include "core/session/app_session.h"
#include "core/session/token_check.h"
#include "secret_prompt.h"
#include "terminal_screen_context.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

#include <string.h>

#include <iostream>
#include <map>
#include <optional>

namespace cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;

using Usage = std::function<int(const std::string& problem)>;

enum class PasPhr { None, Existing, Fresh };

struct Command {
    std::vector<std::string> operands;
    bool byName;    // works on the token's group named by the first operand
    PasPhr pasPhr;  // the group pass phrase it asks for
};

const std::map<std::string, Command> kCommands = {
    {"list", {{}, false, PasPhr::None}},
    {"create", {{"NAME"}, false, PasPhr::Fresh}},
    {"rename", {{"NAME", "NEW"}, true, PasPhr::None}},
    {"passphrase", {{"NAME"}, true, PasPhr::Fresh}},
    {"delete", {{"NAME"}, true, PasPhr::None}},
    {"request", {{}, false, PasPhr::Existing}},
    {"invite", {{"NAME", "REQUEST"}, true, PasPhr::None}},
    {"accept", {{"NAME", "INVITATION"}, false, PasPhr::Existing}},
};

// The longest text each operand may be: what the dialogs' fields take.
int maxLength(const std::string& operand) {
    return operand == "REQUEST" || operand == "INVITATION" ? kGroupDataMaxLength
                                                           : kGroupFieldMaxLength;
}

QString jsonString(const QString& text) {
    const QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
}

// [{"name": "...", "admin": true}, ...]
void printList(const GroupList& groupList) {
    QStringList entries;
    for (const GroupRecord& group : groupList) {
        entries << QStringLiteral("{\"name\": %1, \"admin\": %2}")
                       .arg(jsonString(group.name),
                            group.isAdmin ? QStringLiteral("true") : QStringLiteral("false"));
    }
    std::cout << '[' << entries.join(QStringLiteral(", ")).toStdString() << "]\n";
}

// The group's pass phrase, read as the other secrets are. A new one is asked
// twice at a terminal: a mistyped one would keep every joining user out.
std::optional<QString> readPasPhr(bool fresh, const Usage& usage, int& exitCode) {
    auto read = [](const std::string& prompt) -> std::optional<QString> {
        std::optional<std::string> line = readSecret(prompt);
        if (!line) return std::nullopt;
        QString value = QString::fromStdString(*line);
        explicit_bzero(line->data(), line->size());
        return value;
    };
    std::optional<QString> pasPhr = read(fresh ? "new group pass phrase" : "group pass phrase");
    if (!pasPhr) {
        exitCode = usage("no group pass phrase on standard input");
        return std::nullopt;
    }
    if (fresh && secretsAtTerminal()) {
        std::optional<QString> again = read("repeat the group pass phrase");
        const bool same = again && *again == *pasPhr;
        if (again) wipe(*again);
        if (!same) {
            wipe(*pasPhr);
            exitCode = usage("the pass phrases differ");
            return std::nullopt;
        }
    }
    if (pasPhr->isEmpty()) {
        exitCode = usage(kGroupPasPhrMissing.toStdString());
        return std::nullopt;
    }
    if (pasPhr->size() > kGroupFieldMaxLength) {
        wipe(*pasPhr);
        exitCode = usage("the group pass phrase is longer than " +
                         std::to_string(kGroupFieldMaxLength) + " characters");
        return std::nullopt;
    }
    return pasPhr;
}

// The flow of the group screen's dialog for `action`; `position` is the
// group's place in the cached list when the command names one.
GroupDialogOutcome run(const std::string& action, ScreenContext& screen, AppSession& session,
                       int position, const std::vector<QString>& operands, const QString& pasPhr) {
    const GroupList& groupList = session.groupList();
    auto change = [&](GroupChangeMode mode, const QString& name) {
        return GroupChange(mode, groupList, position).changeGroup(screen, session, name, pasPhr);
    };
    auto invite = [&](GroupInviteMode mode, const QString& name, const QString& data) {
        return GroupInvite(mode, groupList, position)
            .createInvite(screen, session, name, pasPhr, data);
    };
    if (action == "create") return change(GroupChangeMode::createGroup, operands[0]);
    if (action == "rename") return change(GroupChangeMode::renameGroup, operands[1]);
    if (action == "passphrase") return change(GroupChangeMode::changePasGroup, {});
    if (action == "delete") return change(GroupChangeMode::deleteGroup, {});
    if (action == "request") return invite(GroupInviteMode::createRequest, {}, {});
    if (action == "invite") return invite(GroupInviteMode::acceptRequest, {}, operands[1]);
    return invite(GroupInviteMode::acceptInvite, operands[0], operands[1]);
}

}  // namespace

int groupCommand(reader_connection::PluginHost& host, const std::vector<std::string>& words,
                 const Usage& usage) {
    if (words.empty()) {
        return usage(
            "group needs a command: list, create, rename, passphrase, delete, "
            "request, invite or accept");
    }
    const std::string& action = words[0];
    const auto found = kCommands.find(action);
    if (found == kCommands.end()) return usage("unknown group command '" + action + "'");
    const Command& command = found->second;
    std::vector<QString> operands;
    for (size_t i = 1; i < words.size(); ++i) operands.push_back(QString::fromStdString(words[i]));
    if (operands.size() != command.operands.size()) {
        std::string needs = "group " + action;
        for (const std::string& operand : command.operands) needs += " " + operand;
        return usage("usage: " + needs);
    }
    for (size_t i = 0; i < operands.size(); ++i) {
        const std::string& operand = command.operands[i];
        if (operands[i].isEmpty()) return usage(operand + " is empty");
        if (operands[i].size() > maxLength(operand)) {
            return usage(operand + " is longer than " + std::to_string(maxLength(operand)) +
                         " characters");
        }
    }

    AppSession session(host);
    reader_connection::ReaderConnection& connection = session.readerConnection();
    connection.readerInit();
    TerminalScreenContext screen;
    // The PIN first; the flow below finds it verified.
    if (!checkAndReconnectReader(screen, session)) return kExitRefused;
    const bool needsList = action == "list" || command.byName;
    const bool read = !needsList || readGroupList(screen, session);
    connection.readerDisconnect();
    if (!read) return kExitRefused;
    const GroupList& groupList = session.groupList();
    if (action == "list") {
        printList(groupList);
        return kExitOk;
    }
    int position = 0;
    if (command.byName) {
        const auto group =
            std::find_if(groupList.begin(), groupList.end(),
                         [&](const GroupRecord& record) { return record.name == operands[0]; });
        if (group == groupList.end()) {
            std::cerr << "taluncipher-cli: the token has no group '" << words[1] << "'\n";
            return kExitRefused;
        }
        position = static_cast<int>(group - groupList.begin());
    }
    QString pasPhr;
    if (command.pasPhr != PasPhr::None) {
        int exitCode = kExitOk;
        std::optional<QString> entered =
            readPasPhr(command.pasPhr == PasPhr::Fresh, usage, exitCode);
        if (!entered) return exitCode;
        pasPhr = std::move(*entered);
    }
    const GroupDialogOutcome outcome = run(action, screen, session, position, operands, pasPhr);
    wipe(pasPhr);
    return outcome == GroupDialogOutcome::Accepted ? kExitOk : kExitRefused;
}

}  // namespace cli
