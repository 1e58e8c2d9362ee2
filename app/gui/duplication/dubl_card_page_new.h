// "Резервная копия": a tile for each of the three backup runs, each opening
// the backup dialog in its mode.
#pragma once

#include "gui/widgets/windows.h"

class AppSession;
class ScreenContext;
class TileColumn;

class DublCardPageNew : public OurPage {
  public:
    DublCardPageNew(ScreenContext& context, AppSession& session, QWidget* parent);

    TileColumn* tiles() const { return tiles_; }

  private:
    TileColumn* tiles_;
};
