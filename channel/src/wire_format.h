// Constants of the wire format shared by the writer and the reader.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace channel::wire {

// Numbers are copied as they lie in memory, which is the wire's byte order
// only on little-endian hosts (every platform we build for).
static_assert(std::endian::native == std::endian::little);

enum Type : uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kString = 7,
    kUint8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
    kFloat32List = 14,
};

// A size below 254 is one byte; these markers announce a uint16 or uint32.
inline constexpr uint8_t kSize16 = 254;
inline constexpr uint8_t kSize32 = 255;

inline constexpr uint8_t kEnvelopeSuccess = 0;
inline constexpr uint8_t kEnvelopeError = 1;

// Zero bytes that bring `offset` (from the start of the message) to a
// multiple of `alignment`.
constexpr size_t paddingAt(size_t offset, size_t alignment) {
    return (alignment - offset % alignment) % alignment;
}

}  // namespace channel::wire
