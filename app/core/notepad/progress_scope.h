// The progress screen for the span of a token or file operation: opened on
// construction and closed before any message is shown, or at the latest
// when the scope ends (an exception included).
#pragma once

#include "core/ui/screen_context.h"

class ProgressScope {
  public:
    explicit ProgressScope(ScreenContext& context) : context_(context) {
        context_.openProgress({});
    }
    ~ProgressScope() { close(); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    void close() {
        if (open_) context_.closeProgress();
        open_ = false;
    }

  private:
    ScreenContext& context_;
    bool open_ = true;
};
