// "Управление устройством": making a duplicate, clearing the device and, on
// tokens that can, changing the DS key. The token's version is the one read
// at connect and stays fixed while the page is open.
#pragma once

#include "gui/widgets/windows.h"

class AppSession;
class ScreenContext;
class TileColumn;

class DeviceSettingsPage : public OurPage {
  public:
    DeviceSettingsPage(int cardVersion, ScreenContext& context, AppSession& session,
                       QWidget* parent);

    TileColumn* tiles() const { return tiles_; }

    void MakeDublButPressLocal();
    void ClearDeviceButPress();
    void ChangeDSButPress();

  private:
    ScreenContext& context_;
    AppSession& session_;
    TileColumn* tiles_;
};
