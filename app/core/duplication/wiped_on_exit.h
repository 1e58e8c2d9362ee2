// Wipes a copy of secret data (duplication data, a notepad block) when the
// scope ends, however it ends.
#pragma once

#include "core/notepad/secret_wipe.h"

template <class T>
class WipedOnExit {
  public:
    explicit WipedOnExit(T& value) : value_(value) {}
    ~WipedOnExit() { wipe(value_); }
    WipedOnExit(const WipedOnExit&) = delete;
    WipedOnExit& operator=(const WipedOnExit&) = delete;

  private:
    T& value_;
};
