#include "gui/shell/my_app.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QTimer>

namespace {
constexpr int kFontPixelSize = 14;
// Where the window's place and size are kept between runs.
constexpr char kGeometryKey[] = "windowGeometry";
}  // namespace

MyApp::MyApp(QApplication& app) : theme_(app) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QFont font(loadAppFont());
    font.setPixelSize(kFontPixelSize);
    font.setStyleHint(QFont::SansSerif);
    app.setFont(font);
    window_.setWindowTitle(kWindowTitle);
    QApplication::setWindowIcon(QuorvinLogo::markIcon());
    window_.resize(960, 720);
    window_.setMinimumSize(560, 520);
    window_.restoreGeometry(QSettings().value(kGeometryKey).toByteArray());
    connect(&app, &QCoreApplication::aboutToQuit, this, &MyApp::saveWindowGeometry);
}

void MyApp::saveWindowGeometry() {
    QSettings().setValue(kGeometryKey, window_.saveGeometry());
}

void MyApp::start(QWidget* home) {
    replaceScreen(home);
    window_.show();
    QTimer::singleShot(0, this, [this] { theme_.loadSaved(); });
}

void MyApp::replaceScreen(QWidget* screen) {
    if (QWidget* old = window_.takeCentralWidget()) old->deleteLater();
    window_.setCentralWidget(screen);
}
