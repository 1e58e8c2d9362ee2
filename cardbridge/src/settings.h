// The library's one configuration value: the token's service access code,
// 8 bytes written as 16 hex digits. It is looked up on every use:
//   1. the environment variable CARDBRIDGE_SERVICE_ACCESS_CODE, when set and
//      not empty (then it alone counts, even when malformed);
//   2. otherwise the line "service_access_code=<16 hex digits>" of
//      $XDG_CONFIG_HOME/taluncipher/cardbridge.conf
//      (~/.config/taluncipher/cardbridge.conf when XDG_CONFIG_HOME is unset).
// Operations that need the code fail with 102 when it is missing or
// malformed, and send nothing from the point where they need it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cardbridge {

inline constexpr size_t kServiceAccessCodeSize = 8;

// Fills `code` and returns true, or returns false when the setting is
// missing or malformed. The caller wipes `code` after use.
bool LoadServiceAccessCode(uint8_t (&code)[kServiceAccessCodeSize]);

}  // namespace cardbridge
