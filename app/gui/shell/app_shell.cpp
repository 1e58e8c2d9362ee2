/*
 * Supplies the screens with a dialog context and password navigation, creating a widget-based one
 * over the root window for whichever the caller left null.
 */
#include "gui/shell/app_shell.h"

#include "gui/shell/my_app.h"
#include "gui/shell/widget_screen_context.h"

AppShell::AppShell(MyApp& root, AppSession& session, ScreenContext* screen,
                   PasswordsNavigation* navigation)
    : root_(root), session_(session), screen_(screen), navigation_(navigation) {
    if (!screen_ || !navigation_) {
        widgets_ = std::make_unique<WidgetScreenContext>(&root.window());
        widgets_->setPasswordChangeAction(passwordChangeAction());
        if (!screen_) screen_ = widgets_.get();
        if (!navigation_) navigation_ = widgets_.get();
    }
}

// Defined here because deleting the unique_ptr's object needs the complete WidgetScreenContext,
// which the header only declares.
AppShell::~AppShell() = default;

PasswordChangeAction AppShell::passwordChangeAction() {
    // Captures this shell, which must outlive every copy of the action.
    return [this](PasChangeMode mode, const QString& current, const QString& fresh) {
        return PasswordChangeButPress(*screen_, session_, mode, current, fresh);
    };
}
