// The message boxes the flows show most: an error or a notice with one "ОК"
// button, and a question answered with "ОК" or "Отмена".
#pragma once

#include "core/ui/screen_context.h"
#include "core/ui/texts.h"

inline void showError(ScreenContext& context, const QString& text) {
    context.showMessage({texts::kError, text, texts::kOk, std::nullopt});
}

inline void showNotice(ScreenContext& context, const QString& text) {
    context.showMessage({texts::kNotice, text, texts::kOk, std::nullopt});
}

// True when the user answers "ОК".
inline bool confirm(ScreenContext& context, const QString& title, const QString& text) {
    return context.showMessage({title, text, texts::kOk, texts::kCancel}) == kAnswerOk;
}
