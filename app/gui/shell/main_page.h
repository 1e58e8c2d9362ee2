// The main window: a tab per work mode and the main menu.
#pragma once

#include "core/settings/appl_settings.h"
#include "core/ui/notepad_navigation.h"

#include <QWidget>

class AppShell;
class CommonContainer;
class QAbstractButton;
class QButtonGroup;
class QMenu;
class QStackedWidget;

class MainPage : public QWidget, public NotepadNavigation {
  public:
    explicit MainPage(AppShell& shell, QWidget* parent = nullptr);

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
    void callGroupManagementPage();
    void callDeviceSettingsPage();
    void callAboutPage();
    void callNotepadPage();
    void callStartPage();

    void showNotepadPage(Notepad notepad) override;

  protected:
    // The first showing puts the keyboard in the current workspace's first
    // field, ready to type.
    void showEvent(QShowEvent* event) override;

  private:
    void tabChanged(int index);
    bool shown_ = false;
    AppShell& shell_;
    QButtonGroup* tabs_;
    QStackedWidget* pages_;
    QMenu* menu_;
    CommonContainer* workspaces_[3];
};
