// main() of the app tests, with settings, cache and data folders in a
// temporary folder so that no test ever touches the user's own. The core's
// tests run on a QCoreApplication, so nothing of them can lean on widgets;
// the screens' tests (TALUN_TEST_WIDGETS) on a QApplication on the offscreen
// platform.
#ifdef TALUN_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    // The real data folder, for the font test, before it is redirected.
    qputenv("TALUN_TEST_REAL_DATA_HOME",
            qEnvironmentVariable("XDG_DATA_HOME", qEnvironmentVariable("HOME") + "/.local/share")
                .toUtf8());
    for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        qputenv(name, QFile::encodeName(home.filePath(QString::fromLatin1(name))));
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.filePath("settings"));

    TestApplication app(argc, argv);
    TestApplication::setOrganizationName("taluncipher-test");
    TestApplication::setApplicationName("app-test");
    TestApplication::setApplicationVersion("9.8.7");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
