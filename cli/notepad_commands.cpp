/*
 * Runs one notepad command from its words to an exit status. The words are checked first, so a
 * misused command line returns through the usage callback before the token is touched. The file to
 * use, or the yes given in advance, is put into the screen context before any flow runs. Then the
 * session is made, the notepad is opened, and the chosen action works on that one Notepad object:
 * show prints it as JSON, the others hand it to the shared flows.
 */
#include "notepad_commands.h"

#include "core/notepad/notepad_exchange.h"
#include "core/notepad/notepad_flows.h"
#include "core/notepad/secret_wipe.h"
#include "core/session/app_session.h"
#include "core/ui/messages.h"
#include "terminal_screen_context.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>

namespace cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;

const QString kMasked = QStringLiteral("********");

// The secret type leaves the switch for the last return, so a value outside the three enumerators
// is named secret too.
QString typeName(NotepadColumnType type) {
    switch (type) {
        case NotepadColumnType::TypeText:
            return QStringLiteral("text");
        case NotepadColumnType::TypeURL:
            return QStringLiteral("url");
        case NotepadColumnType::TypeSecret:
            break;
    }
    return QStringLiteral("secret");
}

QJsonObject notepadJson(const Notepad& notepad, int storageSize, bool reveal) {
    QJsonArray tables;
    for (const NotepadTable& table : notepad.tables) {
        QJsonArray records;
        for (const NotepadRecord& record : table.records) {
            QJsonArray fields;
            for (const NotepadRecordField& field : record.fields) {
                // Masking goes by the field's own type, so a text or url value prints as it is
                // even without --reveal. The mask has a fixed length and does not tell how long
                // the secret is.
                const bool masked = field.type == NotepadColumnType::TypeSecret && !reveal;
                fields.append(QJsonObject{{"name", field.name},
                                          {"value", masked ? kMasked : field.value},
                                          {"type", typeName(field.type)}});
            }
            records.append(fields);
        }
        tables.append(QJsonObject{{"name", table.name}, {"records", records}});
    }
    return {
        {"policy", notepad.policyMode == NotepadPolicyMode::ModePolicyNote ? "password" : "pin"},
        {"size", storageSize},
        {"tables", tables}};
}

int show(TerminalScreenContext& screen, AppSession& session, const Notepad& notepad, bool reveal) {
    // The storage's size as the token reports it (opening gave only the
    // copy areas' size, which loses the odd byte).
    const auto info = session.readerConnection().readerGetNoteInf();
    // An empty list is the sign of a failed call and has to be caught before info[0] is read
    // below.
    if (info.empty()) {
        showError(screen, session.readerConnection().readerGetError());
        return kExitRefused;
    }
    QByteArray json = QJsonDocument(notepadJson(notepad, info[0], reveal)).toJson();
    std::cout << json.toStdString() << std::flush;
    wipe(json);
    return kExitOk;
}

}  // namespace

int notepadCommand(reader_connection::PluginHost& host, const std::vector<std::string>& words,
                   const std::function<int(const std::string& problem)>& usage) {
    if (words.empty()) return usage("notepad needs show, export, import or clear");
    const std::string& action = words[0];
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    bool reveal = false;
    TerminalScreenContext screen;
    if (action == "show") {
        if (rest.size() > 1 || (rest.size() == 1 && rest[0] != "--reveal"))
            return usage("notepad show takes only --reveal");
        reveal = !rest.empty();
    } else if (action == "export" || action == "import") {
        // A word that begins with -- is taken for a mistyped option and not for a file name;
        // ./--x.xlsx would pass.
        if (rest.size() != 1 || rest[0].rfind("--", 0) == 0)
            return usage("notepad " + action + " needs FILE.xlsx");
        screen.chosenFile = QString::fromStdString(rest[0]);
    } else if (action == "clear") {
        if (rest.size() > 1 || (rest.size() == 1 && rest[0] != "--yes"))
            return usage("notepad clear takes only --yes");
        screen.assumeYes = !rest.empty();
    } else {
        return usage("unknown notepad command '" + action + "'");
    }

    AppSession session(host);
    session.readerConnection().readerInit();
    auto notepad = openNotepad(screen, session);
    if (!notepad) return kExitRefused;
    bool done = false;
    if (action == "show") return show(screen, session, *notepad, reveal);
    if (action == "export") {
        done = callExportNote(screen, session, *notepad);
    } else if (action == "import") {
        // callImportNote gets no session, so writing to the token is left to SaveNotepad; the &&
        // skips that step when the import returned false.
        done = callImportNote(screen, *notepad) && SaveNotepad(screen, session, *notepad);
    } else {
        done = callClearNote(screen, session, *notepad);
    }
    return done ? kExitOk : kExitRefused;
}

}  // namespace cli
