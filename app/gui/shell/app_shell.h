// What the screens of the running application share: the root window, the
// session and the ways to show dialogs and open screens.
#pragma once

#include "core/passwords/password_change.h"

#include <memory>

class AppSession;
class MyApp;
class PasswordsNavigation;
class ScreenContext;
class WidgetScreenContext;

class AppShell {
  public:
    // Dialogs open over the root's window, unless `screen` and `navigation`
    // (which stay the caller's) stand in for them.
    AppShell(MyApp& root, AppSession& session, ScreenContext* screen = nullptr,
             PasswordsNavigation* navigation = nullptr);
    ~AppShell();

    MyApp& root() { return root_; }
    AppSession& session() { return session_; }
    ScreenContext& screen() { return *screen_; }
    PasswordsNavigation& navigation() { return *navigation_; }
    // The token side of the password pages.
    PasswordChangeAction passwordChangeAction();
    // Start screens watch the readers through PC/SC (the application's do;
    // tests of the screens alone leave the readers be).
    bool watchReaders = false;

  private:
    MyApp& root_;
    AppSession& session_;
    std::unique_ptr<WidgetScreenContext> widgets_;
    ScreenContext* screen_;
    PasswordsNavigation* navigation_;
};
