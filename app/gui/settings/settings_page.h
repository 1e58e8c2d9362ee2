// "Настройки": the user's settings, each written to the store as soon as it
// changes.
#pragma once

#include "core/settings/appl_settings.h"
#include "gui/widgets/windows.h"

class QAbstractButton;
class QButtonGroup;
class QPushButton;
class ScreenContext;
class Theme;
class ToggleSwitch;

class SettingsPage : public OurPage {
  public:
    // Shows `current` and reads the saved start folder; the theme switch
    // changes `theme` at once.
    SettingsPage(const ApplSettings& current, ScreenContext& context, Theme& theme,
                 QWidget* parent);

    // What the page leaves with: the switches, the default mode and the folder.
    ApplSettings result() const;

    ToggleSwitch* askNullPasPhrSwitch() const { return askNull_; }
    ToggleSwitch* askRepeatPasPhrSwitch() const { return askRepeat_; }
    ToggleSwitch* darkThemeSwitch() const { return dark_; }
    QAbstractButton* modeButton(WorkMode mode) const;
    QPushButton* folderButton() const { return folder_; }

  private:
    ToggleSwitch* addSwitch(const QString& text, bool on);
    void chooseFolder();

    ScreenContext& context_;
    ToggleSwitch* askNull_;
    ToggleSwitch* askRepeat_;
    ToggleSwitch* dark_;
    QButtonGroup* modes_;
    QPushButton* folder_;
    std::optional<QString> defDirPath_;
};
