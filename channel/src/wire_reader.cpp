/*
 * Decodes one message front to back through a single position, pos_. Reads return false on failure
 * after fail() has recorded the offset and reason, so callers just pass the false on. A failed
 * read does not restore pos_ and may leave its output partly filled, so neither is to be used
 * afterwards. readValue dispatches on the type byte and recurses through readList and readMap;
 * readArguments enters readMap directly to divert large byte lists into views.
 */
#include "wire_reader.h"

#include "wire_format.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace channel::wire {

// Returns false so that a caller can record the error and leave in one statement.
bool WireReader::fail(size_t offset, std::string message) {
    error_ = DecodeError{offset, std::move(message)};
    return false;
}

bool WireReader::need(size_t n) {
    // Compares with what is left instead of adding n to pos_, a sum that could wrap for a huge n.
    if (n <= remaining()) return true;
    return fail(pos_, "message ends early: " + std::to_string(n) + " bytes needed, " +
                          std::to_string(remaining()) + " left");
}

bool WireReader::readByte(uint8_t& out) {
    if (!need(1)) return false;
    out = bytes_[pos_++];
    return true;
}

template <class T>
bool WireReader::readScalar(T& out) {
    if (!need(sizeof(T))) return false;
    // Copied because the bytes may lie at an unaligned address: int32 and int64 values are written
    // without padding.
    std::memcpy(&out, cursor(), sizeof(T));
    pos_ += sizeof(T);
    return true;
}

// Padding counts from the start of the message, not from the memory address. At offset 10 with
// alignment 8 it skips 6 bytes, to 16; at 16 it skips none.
bool WireReader::skipPadding(size_t alignment) {
    // Padding is zeros when we write it; its content is not checked.
    const size_t padding = paddingAt(pos_, alignment);
    if (!need(padding)) return false;
    pos_ += padding;
    return true;
}

// The bytes FE 2C 01 give 0x012C = 300. A small size in a longer form is accepted as well.
bool WireReader::readSize(size_t& out) {
    uint8_t first = 0;
    if (!readByte(first)) return false;
    if (first < kSize16) {
        out = first;
        return true;
    }
    if (first == kSize16) {
        uint16_t size = 0;
        if (!readScalar(size)) return false;
        out = size;
        return true;
    }
    uint32_t size = 0;
    if (!readScalar(size)) return false;
    out = size;
    return true;
}

bool WireReader::readStringPayload(std::string& out) {
    size_t size = 0;
    // The size is checked before assign, which would otherwise allocate and read whatever length
    // the message claims.
    if (!readSize(size) || !need(size)) return false;
    out.assign(reinterpret_cast<const char*>(cursor()), size);
    pos_ += size;
    return true;
}

bool WireReader::readString(std::string& out, const char* what) {
    if (!need(1)) return false;
    // Only peeks at the type byte, so the error offset points at it.
    if (bytes_[pos_] != kString) return fail(pos_, std::string(what) + " is not a string");
    ++pos_;
    return readStringPayload(out);
}

bool WireReader::readStringOrNull(std::optional<std::string>& out, const char* what) {
    if (!need(1)) return false;
    if (bytes_[pos_] == kNull) {
        ++pos_;
        out.reset();
        return true;
    }
    if (bytes_[pos_] != kString) {
        return fail(pos_, std::string(what) + " is neither a string nor null");
    }
    ++pos_;
    return readStringPayload(out.emplace());
}

template <class T>
bool WireReader::readTypedList(EncodableValue& out) {
    const size_t start = pos_;
    size_t count = 0;
    if (!readSize(count) || !skipPadding(sizeof(T))) return false;
    // Dividing avoids overflow in count * sizeof(T). With 20 bytes left, 20 / 8 allows two
    // doubles, and a count of 3 is refused.
    if (count > remaining() / sizeof(T)) {
        return fail(start, "list of " + std::to_string(count) + " elements of " +
                               std::to_string(sizeof(T)) + " bytes, only " +
                               std::to_string(remaining()) + " bytes left");
    }
    if constexpr (sizeof(T) == 1) {
        // Builds the bytes directly from the message, without zero-filling them first as the sized
        // constructor below does.
        out.emplace<std::vector<T>>(cursor(), cursor() + count);
    } else {
        auto& list = out.emplace<std::vector<T>>(count);
        // An empty vector may have a null data(), which memcpy must not be given.
        if (count > 0) std::memcpy(list.data(), cursor(), count * sizeof(T));
    }
    pos_ += count * sizeof(T);
    return true;
}

bool WireReader::readList(EncodableValue& out, int depth) {
    const size_t start = pos_;
    size_t count = 0;
    if (!readSize(count)) return false;
    // Every element takes at least its type byte.
    if (count > remaining()) {
        return fail(start, "list of " + std::to_string(count) + " values, only " +
                               std::to_string(remaining()) + " bytes left");
    }
    // Grown as elements arrive, so a forged count costs no more memory than
    // the elements actually present.
    auto& list = out.emplace<EncodableList>();
    for (size_t i = 0; i < count; ++i) {
        if (!readValue(list.emplace_back(), depth + 1)) return false;
    }
    return true;
}

bool WireReader::readLargeBytes(std::span<const uint8_t>& out, size_t viewFrom) {
    out = {};
    // True with an empty `out` means "not taken here". That includes the end of the message, where
    // the readValue that follows in readMap reports the missing byte.
    if (!need(1) || bytes_[pos_] != kUint8List) return true;
    const size_t start = pos_++;
    size_t count = 0;
    if (!readSize(count)) return false;
    // An empty list is never viewed: the caller takes an empty view as none.
    if (count < std::max<size_t>(viewFrom, 1)) {
        // Goes back to the type byte so that readValue can read the small list as an ordinary
        // value. With viewFrom 1024, a list of 1000 bytes takes this path and one of 1024 is
        // viewed.
        pos_ = start;
        return true;
    }
    if (!need(count)) return false;
    // No copy is made: the span refers to the message itself.
    out = {cursor(), count};
    pos_ += count;
    return true;
}

bool WireReader::readArguments(EncodableValue& out, std::vector<ByteView>& views, size_t viewFrom) {
    if (!need(1)) return false;
    if (bytes_[pos_] != kMap) return readValue(out);
    ++pos_;
    // Depth 0 is what readValue would pass for the outermost map, so the nesting limit is the same
    // on both paths.
    return readMap(out, 0, &views, viewFrom);
}

bool WireReader::readMap(EncodableValue& out, int depth, std::vector<ByteView>* views,
                         size_t viewFrom) {
    const size_t start = pos_;
    size_t count = 0;
    if (!readSize(count)) return false;
    // Every entry takes at least a key and a value type byte.
    if (count > remaining() / 2) {
        return fail(start, "map of " + std::to_string(count) + " entries, only " +
                               std::to_string(remaining()) + " bytes left");
    }
    auto& map = out.emplace<EncodableMap>();
    for (size_t i = 0; i < count; ++i) {
        EncodableValue key;
        if (!readValue(key, depth + 1)) return false;
        // Nested maps arrive through readValue without `views`, so only entries of the outermost
        // arguments map can be diverted.
        if (const auto* name = views ? std::get_if<std::string>(&key) : nullptr) {
            std::span<const uint8_t> large;
            if (!readLargeBytes(large, viewFrom)) return false;
            if (!large.empty()) {
                views->push_back({*name, large});
                // A viewed entry is left out of the map; its key and bytes are found only in
                // `views`.
                continue;
            }
        }
        // The entry is appended first and its value is then decoded in place, which spares moving
        // a finished value.
        if (!readValue(map.emplace_back(std::move(key), EncodableValue()).second, depth + 1))
            return false;
    }
    return true;
}

bool WireReader::readValue(EncodableValue& out, int depth) {
    const size_t start = pos_;
    uint8_t type = 0;
    if (!readByte(type)) return false;
    switch (type) {
        case kNull:
            out.emplace<std::monostate>();
            return true;
        case kTrue:
        case kFalse:
            // Each emplace in this switch sets the type of `out` before the payload is read, so
            // after a failure it can hold an unfilled value.
            out.emplace<bool>(type == kTrue);
            return true;
        case kInt32:
            return readScalar(out.emplace<int32_t>());
        case kInt64:
            return readScalar(out.emplace<int64_t>());
        case kFloat64:
            return skipPadding(sizeof(double)) && readScalar(out.emplace<double>());
        case kString:
            return readStringPayload(out.emplace<std::string>());
        case kUint8List:
            return readTypedList<uint8_t>(out);
        case kInt32List:
            return readTypedList<int32_t>(out);
        case kInt64List:
            return readTypedList<int64_t>(out);
        case kFloat64List:
            return readTypedList<double>(out);
        case kFloat32List:
            return readTypedList<float>(out);
        case kList:
        case kMap:
            // The outermost container has depth 0, so 64 nested levels pass and the 65th is
            // refused. Scalars and typed lists do not recurse and are not limited.
            if (depth == kMaxDepth) {
                return fail(start,
                            "lists and maps nested deeper than " + std::to_string(kMaxDepth));
            }
            return type == kList ? readList(out, depth) : readMap(out, depth);
        default:
            return fail(start, "unknown type byte " + std::to_string(type));
    }
}

// Called after the last read, this turns trailing bytes into an error at the offset of the first
// of them.
bool WireReader::expectEnd() {
    if (remaining() == 0) return true;
    return fail(pos_, std::to_string(remaining()) + " unexpected bytes after the last value");
}

}  // namespace channel::wire
