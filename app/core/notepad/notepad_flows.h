// The notepad's token flows as the screens and the command-line client run
// them: opening, saving, clearing and switching the access policy. Each
// connects, asks for the secret it needs, shows the progress screen while
// the token works, disconnects and reports the outcome on the screen context.
#pragma once

#include "core/notepad/notepad.h"

#include <optional>

class AppSession;
class NotepadNavigation;
class ScreenContext;

// Opens the notepad: connects, creates the storage on tokens of version 3 and
// older, asks for the PIN or the notepad password as the policy says, and
// reads it. A damaged header with exactly one sound copy area is recovered
// (the notepad comes back changed, and the user is told); other damage leads
// to the offer to clear the notepad. nullopt when it could not be opened;
// the reason has been shown.
std::optional<Notepad> openNotepad(ScreenContext& context, AppSession& session);

// The main page's "Блокнот": openNotepad, then the notepad page.
void NotepadOpen(ScreenContext& context, AppSession& session, NotepadNavigation& navigation);

// Writes the notepad to the token; true when it was saved (isChanged is then
// cleared). A notepad too large for its copy area, or with a part beyond the
// image's 16-bit lengths, is refused with a message that says why, and the
// token keeps its content.
bool SaveNotepad(ScreenContext& context, AppSession& session, Notepad& notepad);

// "Удаление Блокнота": asks, takes the erase password and clears the notepad
// on the token. On success `notepad` is replaced by an empty one set up for
// the cleared storage, and true is returned.
bool callClearNote(ScreenContext& context, AppSession& session, Notepad& notepad);

// Switches the notepad's access policy after a warning and the PUK. On
// success `policyMode` (the settings page's own copy) is flipped.
bool ChangeNotepadPolicyButPress(ScreenContext& context, AppSession& session,
                                 NotepadPolicyMode& policyMode);
