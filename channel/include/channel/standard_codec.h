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

struct MethodCall {
    std::string method;
    EncodableValue arguments;

    // The argument under `key` when the arguments are a map, else nullptr.
    const EncodableValue* argument(std::string_view key) const {
        const auto* map = std::get_if<EncodableMap>(&arguments);
        return map ? findValue(*map, key) : nullptr;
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

std::vector<uint8_t> encodeMethodCall(std::string_view method, const EncodableValue& arguments);
Decoded<MethodCall> decodeMethodCall(std::span<const uint8_t> message);

std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& result);
std::vector<uint8_t> encodeErrorEnvelope(const MethodError& error);
// An empty reply is MethodNotImplemented; undecodable bytes are DecodeError.
MethodResponse decodeEnvelope(std::span<const uint8_t> reply);

}  // namespace channel
