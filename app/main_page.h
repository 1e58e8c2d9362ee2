// The two top-level screens: the start screen, which brings the token up
// (startAppl), and the main window with the three work modes and the menu.
#pragma once

#include "card_utils.h"
#include "password_change_page.h"
#include "widget_screen_context.h"

#include <reader_connection/reader_connection.h>

#include <QWidget>

#include <memory>

class CommonContainer;
class MyApp;
class OurGradientButton;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QMenu;
class QStackedWidget;

// The settings of the running main window; the workspaces read them.
extern ApplSettings _applSettings;

// What the screens of the running application share: the root, the
// application-wide connection to the token and the screen context.
class AppShell {
  public:
    // Dialogs open over the root's window, unless `screen` stands in for them.
    AppShell(MyApp& root, reader_connection::PluginHost& host,
             std::unique_ptr<ScreenContext> screen = nullptr);

    MyApp& root() { return root_; }
    reader_connection::ReaderConnection& readerConnection() { return *readerConnection_; }
    ScreenContext& screen() { return *screen_; }
    // The token side of the password pages, on the current connection.
    PasswordChangeAction passwordChangeAction();
    // A fresh connection with the initial values: the secrets and the
    // token's details it cached are gone. The token itself is not touched.
    void replaceReaderConnection();

  private:
    MyApp& root_;
    reader_connection::PluginHost& host_;
    std::unique_ptr<reader_connection::ReaderConnection> readerConnection_;
    std::unique_ptr<ScreenContext> screen_;
};

enum class StartOutcome {
    Declined,       // the user would not attach exactly one token
    ConnectFailed,  // initialisation or connection failed
    PinRefused,     // the PIN dialog was cancelled
    Started,        // connected and the PIN accepted: on to the main window
};

// Brings the token up: initialisation, exactly one token, connection, the
// factory-PUK warning and the PIN dialog.
StartOutcome startAppl(ScreenContext& context, reader_connection::ReaderConnection& connection);

inline const QString kStartStatus =
    QStringLiteral("Подключите устройство ТАЛУН и нажмите кнопку 'Старт'");
inline const QString kConnectFailedStatus = QStringLiteral(
    "Не удалось подключиться к ТАЛУН. \r\nПереподключите устройство ТАЛУН и нажмите кнопку "
    "'Старт'");

// The start screen.
class MainForm : public QWidget {
  public:
    explicit MainForm(AppShell& shell, QWidget* parent = nullptr);

    QString statusText() const { return status_; }
    OurGradientButton* startButton() const { return start_; }
    QMenu* menu() const { return menu_; }
    // Starts with the token; on success the main window replaces this screen.
    void StartButPress();

  private:
    void setStatus(const QString& text);
    AppShell& shell_;
    ApplSettings settings_;
    QString status_;
    QLabel* statusLabel_;
    OurGradientButton* start_;
    QMenu* menu_;
    bool starting_ = false;
};

// The main window: a tab per work mode and the main menu.
class MainPage : public QWidget {
  public:
    MainPage(const ApplSettings& settings, AppShell& shell, QWidget* parent = nullptr);

    int currentTab() const;
    void setCurrentTab(int index);
    // The tab button of a mode, in the strip under the app bar.
    QAbstractButton* tabButton(WorkMode mode) const;
    QMenu* menu() const { return menu_; }
    // The tab's area, where the mode's workspace lives.
    QWidget* workspaceHost(WorkMode mode) const;
    CommonContainer* workspace(WorkMode mode) const;

    void callSettingPage();
    void callPasswordPage();
    void callAboutPage();
    void callStartPage();

  private:
    void tabChanged(int index);
    AppShell& shell_;
    QButtonGroup* tabs_;
    QStackedWidget* pages_;
    QMenu* menu_;
    CommonContainer* workspaces_[3];
};
