// The token check that comes before every token operation, and the PIN entry
// it falls back to.
#pragma once

#include <reader_connection/reader_connection.h>

class AppSession;
class ScreenContext;
enum class PasMode : int;

struct ReaderCheckOptions {
    bool askPin = true;         // also make sure the PIN (or notepad password) is verified
    bool cachedReader = false;  // insist on the token the cached secrets belong to
    bool is_note_pin = false;   // the notepad password instead of the PIN
};

// Makes sure that the same token is still attached and connected and, with
// askPin, that its PIN is verified: reconnects up to 50 times, asking the user
// to act in between, and falls back to the PIN dialog. False when the user
// gives up or the attempts run out; the reasons have been shown. A PIN
// entered anew empties the cached group list: another token may be in use.
bool checkAndReconnectReader(ScreenContext& context, AppSession& session,
                             ReaderCheckOptions options = {});

// Whether the PIN (or the notepad password) is verified on the token without
// asking the user: still verified, or the cached value for this token works.
bool verifyPin(reader_connection::ReaderConnection& connection, bool notepad);

// Asks for the secret of `pasMode` until the token accepts it (true) or the
// user cancels (false). A PIN accepted here is cached by the connection. With
// shouldDisconnect the token is released after each try.
bool showPinValidate(ScreenContext& context, AppSession& session, PasMode pasMode,
                     bool shouldDisconnect = true);
