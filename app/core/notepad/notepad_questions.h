// The questions the notepad's pages ask before they drop something: a
// warning answered with "Да" or the given refusal.
#pragma once

#include "core/ui/screen_context.h"
#include "core/ui/texts.h"

inline bool askNotepadQuestion(ScreenContext& context, const QString& text,
                               const QString& refusal = texts::kCancel) {
    return context.showMessage({texts::kWarning, text, QStringLiteral("Да"), refusal}) == kAnswerOk;
}
