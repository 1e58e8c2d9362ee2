// Key groups: what encryption in group mode needs from them.
#pragma once

#include <cstdint>
#include <string_view>

#include "cardbridge/cardbridge.h"

namespace cardbridge {

// Makes the named group the token's current one (117 when it has none of
// that name); the name fills a 64-byte field, so it may be 1 to 64 bytes.
int32_t SelectGroup(ReaderStruct* token, std::string_view name);

}  // namespace cardbridge
