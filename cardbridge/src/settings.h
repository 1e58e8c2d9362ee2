// The library's one configuration value: the token's service access code,
// 8 bytes written as 16 hex digits. It is looked up on every use, and the
// first place that has it decides:
//   1. the environment variable CARDBRIDGE_SERVICE_ACCESS_CODE, when set and
//      not empty (then it alone counts, even when malformed);
//   2. the line "service_access_code=<16 hex digits>" of the user's file
//      $XDG_CONFIG_HOME/taluncipher/cardbridge.conf
//      (~/.config/taluncipher/cardbridge.conf when XDG_CONFIG_HOME is unset);
//   3. the same line in the system-wide /etc/taluncipher/cardbridge.conf.
// A file without the line passes on to the next place; a malformed line
// decides (as a missing code), so a typo is never covered up by another
// file's value. Operations that need the code fail with
// CARDBRIDGE_ERR_NO_SERVICE_CODE when it is missing or malformed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cardbridge {

inline constexpr size_t kServiceAccessCodeSize = 8;
inline constexpr char kSystemConfigPath[] = "/etc/taluncipher/cardbridge.conf";

// Fills `code` and returns true, or returns false when the setting is
// missing or malformed. The caller wipes `code` after use. `systemPath`
// names the system-wide file (tests give one of their own).
bool LoadServiceAccessCode(uint8_t (&code)[kServiceAccessCodeSize],
                           const char* systemPath = kSystemConfigPath);

// Whether the code is set, for operations that refuse before their first
// command when it is not.
bool HasServiceAccessCode();

}  // namespace cardbridge
