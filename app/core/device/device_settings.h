// The maintenance actions on the connected token: a new key for the work
// mode "Для себя" (the DS key) and clearing the device. Both warn first, ask
// for the secret that authorises them and report the token's answer.
#pragma once

class AppSession;
class ScreenContext;

// Tokens from this version on can change their DS key.
inline constexpr int kFirstDSKeyVersion = 18;

inline bool canChangeDSKey(int version) {
    return version >= kFirstDSKeyVersion;
}

// Each returns true when the token did it; false when the user stopped at the
// warning or the secret, or the token refused (the reason has been shown).
bool ChangeDSButPress(ScreenContext& context, AppSession& session);
// The cached group list is emptied before the token is asked, whatever its
// answer.
bool ClearDeviceButPress(ScreenContext& context, AppSession& session);
