#include "device_commands.h"

#include "core/device/device_settings.h"
#include "core/session/app_session.h"
#include "terminal_screen_context.h"

#include <cardbridge/cardbridge.h>

#include <iostream>

namespace cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;

// Connects to the one attached token, reading its version. False after the
// reason was printed.
bool connectToken(reader_connection::ReaderConnection& connection) {
    connection.readerInit();
    const int code = connection.readerConnect();
    if (code == 0) return true;
    // Finding the token has no text of its own: the start screen's request.
    const std::string text = code == CARDBRIDGE_ERR_NO_TOKEN || code == CARDBRIDGE_ERR_MANY_TOKENS
                                 ? "Подключите ровно одно устройство ТАЛУН"
                                 : connection.readerGetError().toStdString();
    std::cerr << "taluncipher-cli: " << text << " (" << code << ")\n";
    return false;
}

}  // namespace

int deviceCommand(reader_connection::PluginHost& host, const std::vector<std::string>& words,
                  const std::function<int(const std::string& problem)>& usage) {
    if (words.empty()) return usage("device needs clean or new-ds-key");
    const std::string& action = words[0];
    if (action != "clean" && action != "new-ds-key") {
        return usage("unknown device command '" + action + "'");
    }
    if (words.size() > 2 || (words.size() == 2 && words[1] != "--yes")) {
        return usage("device " + action + " takes only --yes");
    }
    TerminalScreenContext screen;
    screen.assumeYes = words.size() == 2;
    AppSession session(host);
    reader_connection::ReaderConnection& connection = session.readerConnection();
    // Connected first, so a missing token is said at once and not asked for
    // again and again.
    if (!connectToken(connection)) return kExitRefused;
    bool done = false;
    if (action == "clean") {
        done = ClearDeviceButPress(screen, session);
    } else if (!canChangeDSKey(connection.current_card_ver)) {
        std::cerr << "taluncipher-cli: the token's version " << connection.current_card_ver
                  << " has no DS key change (version " << kFirstDSKeyVersion
                  << " and later have)\n";
    } else {
        done = ChangeDSButPress(screen, session);
    }
    return done ? kExitOk : kExitRefused;
}

}  // namespace cli
