#include "gui/shell/my_app.h"

#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kFontPixelSize = 14;
// Where the window's place and size are kept between runs.
constexpr char kGeometryKey[] = "windowGeometry";
constexpr QSize kPreferredSize(960, 720);
constexpr QSize kMinimumSize(560, 520);
// Room left around a first window for the window manager's frame and title.
constexpr int kFrameAllowance = 48;
}  // namespace

QRect firstWindowGeometry(const QRect& available) {
    const QSize room = available.size() - QSize(kFrameAllowance, kFrameAllowance);
    const QSize size = kPreferredSize.boundedTo(room).expandedTo(kMinimumSize);
    QRect placed(QPoint(), size);
    placed.moveCenter(available.center());
    // A screen smaller than the minimum still shows the top left corner,
    // where the back arrow and the title are.
    placed.moveTopLeft(
        QPoint(std::max(placed.left(), available.left()), std::max(placed.top(), available.top())));
    return placed;
}

MyApp::MyApp(QApplication& app) : theme_(app) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QFont font(loadAppFont());
    font.setPixelSize(kFontPixelSize);
    font.setStyleHint(QFont::SansSerif);
    app.setFont(font);
    window_.setWindowTitle(kWindowTitle);
    QApplication::setWindowIcon(QuorvinLogo::markIcon());
    window_.setMinimumSize(kMinimumSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window_.setGeometry(firstWindowGeometry(screen->availableGeometry()));
    } else {
        window_.resize(kPreferredSize);
    }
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
