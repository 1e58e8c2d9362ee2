// The keep-awake request of long file operations, over the session bus's
// screen saver interface.
#pragma once

#include "core/workspace/keep_awake.h"

#include <QtGlobal>

#include <optional>

class DBusKeepAwake : public KeepAwake {
  public:
    ~DBusKeepAwake() override;
    // Without a session bus or the service on it the request is logged once
    // per run and the operation goes on: staying awake is a courtesy, not a
    // need.
    void setAwake(bool on) override;

  private:
    std::optional<uint> cookie_;
};
