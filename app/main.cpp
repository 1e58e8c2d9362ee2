// Starts the application: the root with its theme, the plug-in registered
// with the host before the first screen, the session that owns the
// application's state, and the start screen.
#include "core/duplication/dubl_procedure.h"
#include "core/session/app_session.h"
#include "gui/shell/app_shell.h"
#include "gui/shell/main_form.h"
#include "gui/shell/my_app.h"

#include <cardbridge/cardbridge.h>
#include <reader_connection/core_dumps.h>
#include <reader_connection/plugin_host.h>

#include <QApplication>

int main(int argc, char** argv) {
    reader_connection::disableCoreDumps();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("taluncipher"));
    QApplication::setApplicationName(QStringLiteral("taluncipher"));
    QApplication::setApplicationVersion(QStringLiteral(TALUNCIPHER_VERSION));
    // Once the cache folder is known by the names above.
    removeLeftOverBackupContent();
    MyApp root(app);

    reader_connection::PluginHost host;
    host.registerPlugin(&CardbridgeRegisterWithRegistrar);
    AppSession session(host);
    AppShell shell(root, session);
    root.start(new MainForm(shell));
    const int status = QApplication::exec();
    // The screens refer to the shell; they go first.
    delete root.window().takeCentralWidget();
    return status;
}
