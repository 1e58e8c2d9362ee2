// NotepadSettingsPage: the notepad password and its policy (tokens of
// version 6 and later) and the record template. It shows a
// NotepadSettingsState and passes the user's presses on to it.
#pragma once

#include "core/notepad/notepad_settings_state.h"
#include "gui/widgets/windows.h"

class AppSession;
class NotepadScreens;
class PasswordsNavigation;
class QPushButton;
class ScreenContext;
class TileColumn;

class NotepadSettingsPage : public OurPage {
  public:
    NotepadSettingsPage(NotepadPolicyMode policyMode, int cardVer, ScreenContext& context,
                        AppSession& session, PasswordsNavigation& passwords,
                        NotepadScreens& screens, QWidget* parent);

    const NotepadSettingsState& state() const { return state_; }
    TileColumn* tiles() const { return tiles_; }
    // Null on tokens without the notepad password.
    QPushButton* policyButton() const { return policy_; }

  private:
    NotepadSettingsState state_;
    TileColumn* tiles_;
    QPushButton* policy_ = nullptr;
};
