// Reads values in the wire format from one message. Every read checks the
// bytes left first, and every count is checked against them before anything
// is allocated, so a forged size fails instead of allocating or overreading.
#pragma once

#include <channel/encodable_value.h>
#include <channel/standard_codec.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace channel::wire {

class WireReader {
  public:
    explicit WireReader(std::span<const uint8_t> message) : bytes_(message) {}

    size_t offset() const { return pos_; }
    // After a read returned false: why and where.
    const DecodeError& error() const { return error_; }

    bool readByte(uint8_t& out);
    bool readValue(EncodableValue& out) { return readValue(out, 0); }
    // A method call's arguments: a map's byte-list values of `viewFrom`
    // bytes or more under string keys go to `views` instead of the map.
    bool readArguments(EncodableValue& out, std::vector<ByteView>& views, size_t viewFrom);
    // A value that must be a string (or null); `what` names it in the error.
    bool readString(std::string& out, const char* what);
    bool readStringOrNull(std::optional<std::string>& out, const char* what);
    // Fails when bytes are left over after the last expected value.
    bool expectEnd();

  private:
    // Deeper nesting is refused so a forged message cannot exhaust the stack.
    static constexpr int kMaxDepth = 64;

    size_t remaining() const { return bytes_.size() - pos_; }
    const uint8_t* cursor() const { return bytes_.data() + pos_; }
    bool fail(size_t offset, std::string message);
    bool need(size_t n);
    bool skipPadding(size_t alignment);
    bool readSize(size_t& out);
    bool readStringPayload(std::string& out);
    template <class T>
    bool readScalar(T& out);
    template <class T>
    bool readTypedList(EncodableValue& out);
    bool readValue(EncodableValue& out, int depth);
    bool readList(EncodableValue& out, int depth);
    bool readMap(EncodableValue& out, int depth, std::vector<ByteView>* views = nullptr,
                 size_t viewFrom = 0);
    // At a byte list of `viewFrom` bytes or more: its bytes, read past.
    // Elsewhere: nothing read, `out` empty. False only on malformed bytes.
    bool readLargeBytes(std::span<const uint8_t>& out, size_t viewFrom);

    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    DecodeError error_;
};

}  // namespace channel::wire
