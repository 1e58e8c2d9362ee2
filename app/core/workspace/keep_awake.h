// Keeps the system awake while a long file operation runs; the platform
// layer provides the real one.
#pragma once

class KeepAwake {
  public:
    virtual ~KeepAwake() = default;
    virtual void setAwake(bool on) = 0;
};
