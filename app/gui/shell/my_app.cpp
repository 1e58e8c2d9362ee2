#include "gui/shell/my_app.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

namespace {
constexpr int kFontPixelSize = 14;
}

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
