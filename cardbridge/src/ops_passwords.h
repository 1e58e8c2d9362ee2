// PIN and password operations: helpers the other operation families share.
#pragma once

#include <cstdint>

#include "cardbridge/cardbridge.h"

namespace cardbridge {

// VERIFY of a secret the operation needs (PUK, erase or key-change
// password) on `token`: a missing or empty value gives 3 and sends nothing,
// one over 255 bytes gives 102; the token's answer is translated for VERIFY
// (140 + attempts left, 108 blocked, 115 wrong length).
int32_t VerifyGivenSecret(ReaderStruct* token, uint8_t ref, const char* value);

}  // namespace cardbridge
