// Starts the application: the root with its theme, the plug-in registered
// with the host before the first screen, the session that owns the
// application's state, and the start screen.
//
//   taluncipher [FILE]        FILE: an encrypted file to decrypt once started
//   taluncipher --help | --version
#include "core/duplication/dubl_procedure.h"
#include "core/session/app_session.h"
#include "gui/shell/app_shell.h"
#include "gui/shell/main_form.h"
#include "gui/shell/my_app.h"
#include "platform/qt_translations.h"

#include <cardbridge/cardbridge.h>
#include <reader_connection/core_dumps.h>
#include <reader_connection/plugin_host.h>

#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr char kUsage[] =
    "usage: taluncipher [FILE]\n"
    "       taluncipher --help | --version\n"
    "\n"
    "FILE, an encrypted file, is taken for decryption into the workspace the main\n"
    "window opens with, once the token is started.\n";

}  // namespace

int main(int argc, char** argv) {
    reader_connection::disableCoreDumps();
    // Answered before a display is needed.
    std::optional<QString> file;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("taluncipher " TALUNCIPHER_VERSION "\n", stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argv[i][0] == '-' || file) {
            std::fprintf(stderr, "taluncipher: unexpected argument '%s'\n\n%s", argv[i], kUsage);
            return 2;
        }
        file = QString::fromLocal8Bit(argv[i]);
        if (!QFileInfo(*file).isFile()) {
            std::fprintf(stderr, "taluncipher: '%s' is not a file\n", argv[i]);
            return 2;
        }
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("taluncipher"));
    QApplication::setApplicationName(QStringLiteral("taluncipher"));
    QApplication::setApplicationVersion(QStringLiteral(TALUNCIPHER_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.taluncipher.TalunCipher"));
    installQtTranslations(app);
    // Once the cache folder is known by the names above.
    removeLeftOverBackupContent();
    MyApp root(app);

    reader_connection::PluginHost host;
    host.registerPlugin(&CardbridgeRegisterWithRegistrar);
    AppSession session(host);
    AppShell shell(root, session);
    shell.watchReaders = true;
    auto* start = new MainForm(shell);
    if (file) start->setFileToOpen(QFileInfo(*file).absoluteFilePath());
    root.start(start);
    const int status = QApplication::exec();
    // The screens refer to the shell; they go first.
    delete root.window().takeCentralWidget();
    return status;
}
