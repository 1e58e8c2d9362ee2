// main() of the app tests: a QApplication on the offscreen platform, with
// settings, cache and data folders in a temporary folder so that no test ever
// touches the user's own.
#include <QApplication>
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

    QApplication app(argc, argv);
    QApplication::setOrganizationName("taluncipher-test");
    QApplication::setApplicationName("app-test");
    QApplication::setApplicationVersion("9.8.7");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
