// The standard method codec: values, method calls and reply envelopes in the
// wire format both sides of the channel share.
//
// Encoding cannot fail except for a string or list longer than 0xFFFFFFFF,
// which throws std::length_error. Decoding never throws for malformed input
// and never reads past the end: it reports a DecodeError instead.
#pragma once

#include <channel/encodable_value.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace channel {

struct DecodeError {
    size_t offset = 0;    // where in the message decoding stopped
    std::string message;  // what was wrong there
};

// A decoded T, or the reason the bytes could not be decoded.
template <class T>
class Decoded {
  public:
    Decoded(T value) : result_(std::in_place_index<0>, std::move(value)) {}
    Decoded(DecodeError error) : result_(std::in_place_index<1>, std::move(error)) {}

    explicit operator bool() const { return result_.index() == 0; }
    T& operator*() { return std::get<0>(result_); }
    const T& operator*() const { return std::get<0>(result_); }
    T* operator->() { return &std::get<0>(result_); }
    const T* operator->() const { return &std::get<0>(result_); }
    const DecodeError& error() const { return std::get<1>(result_); }

  private:
    std::variant<T, DecodeError> result_;
};

// A byte list of an argument map left in the message it came in.
struct ByteView {
    std::string key;
    std::span<const uint8_t> bytes;
};

struct MethodCall {
    std::string method;
    EncodableValue arguments;
    // Byte lists of the argument map that decoding left in the message (see
    // decodeMethodCall); they have no entry in the map.
    std::vector<ByteView> byteViews = {};
    // Keeps the message the views point into for as long as the call lives.
    std::shared_ptr<const void> viewedMessage = {};

    // The argument under `key` when the arguments are a map, else nullptr.
    // A viewed byte list is not found here: see bytes().
    const EncodableValue* argument(std::string_view key) const {
        const auto* map = std::get_if<EncodableMap>(&arguments);
        return map ? findValue(*map, key) : nullptr;
    }

    // The byte list under `key`, decoded or viewed; nullopt when there is
    // none or the value has another type. The map's entry wins over a view.
    std::optional<std::span<const uint8_t>> bytes(std::string_view key) const {
        if (const EncodableValue* value = argument(key)) {
            const auto* list = std::get_if<std::vector<uint8_t>>(value);
            if (!list) return std::nullopt;
            return std::span<const uint8_t>(*list);
        }
        for (const ByteView& view : byteViews) {
            if (view.key == key) return view.bytes;
        }
        return std::nullopt;
    }
};

struct MethodError {
    std::string code;
    std::optional<std::string> message;  // null on the wire when absent
    EncodableValue details;
};

struct MethodNotImplemented {};

// One reply as the caller of a method sees it: the success value, an error,
// "not implemented" (the empty reply), or the reason the reply was malformed.
using MethodResponse = std::variant<EncodableValue, MethodError, MethodNotImplemented, DecodeError>;

std::vector<uint8_t> encodeValue(const EncodableValue& value);
// The whole message must be one value: trailing bytes are an error.
Decoded<EncodableValue> decodeValue(std::span<const uint8_t> message);

// `byteViews` open the argument map (null counts as an empty one; anything
// else throws std::invalid_argument) as byte lists under their keys, copied
// from where they are straight into the message: a caller that refills one
// buffer for every file chunk needs no list of its own per chunk.
std::vector<uint8_t> encodeMethodCall(std::string_view method, const EncodableValue& arguments,
                                      std::span<const ByteView> byteViews = {});
// Byte lists of `viewFrom` bytes or more among the values of the argument
// map (string keys only) are not copied: they go to byteViews, as spans into
// `message`, which the caller keeps alive while the call uses them (a file
// chunk then exists once, not twice). Nested values are always copied.
Decoded<MethodCall> decodeMethodCall(std::span<const uint8_t> message,
                                     size_t viewFrom = std::numeric_limits<size_t>::max());

std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& result);
std::vector<uint8_t> encodeErrorEnvelope(const MethodError& error);
// An empty reply is MethodNotImplemented; undecodable bytes are DecodeError.
MethodResponse decodeEnvelope(std::span<const uint8_t> reply);

}  // namespace channel
