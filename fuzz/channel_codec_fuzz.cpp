// Arbitrary bytes as a channel value, a method call and a reply envelope.
// Decoding must fail cleanly or succeed; what decodes must re-encode to bytes
// that decode and encode back to themselves (compared as bytes, so NaNs and
// the lenient size forms the reader accepts do not matter).
#include <channel/standard_codec.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

template <class Encode, class Decode>
void checkStable(Encode encode, Decode decode, const auto& decoded) {
    const auto bytes = encode(decoded);
    const auto again = decode(bytes);
    check(static_cast<bool>(again));
    check(encode(*again) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace channel;
    const std::span<const uint8_t> input(data, size);

    if (const auto value = decodeValue(input)) {
        checkStable([](const EncodableValue& v) { return encodeValue(v); },
                    [](const auto& b) { return decodeValue(b); }, *value);
    }

    if (const auto call = decodeMethodCall(input)) {
        checkStable([](const MethodCall& c) { return encodeMethodCall(c.method, c.arguments); },
                    [](const auto& b) { return decodeMethodCall(b); }, *call);
    }

    const MethodResponse response = decodeEnvelope(input);
    if (const auto* result = std::get_if<EncodableValue>(&response)) {
        const auto bytes = encodeSuccessEnvelope(*result);
        const auto again = decodeEnvelope(bytes);
        check(std::holds_alternative<EncodableValue>(again));
        check(encodeSuccessEnvelope(std::get<EncodableValue>(again)) == bytes);
    } else if (const auto* error = std::get_if<MethodError>(&response)) {
        const auto bytes = encodeErrorEnvelope(*error);
        const auto again = decodeEnvelope(bytes);
        check(std::holds_alternative<MethodError>(again));
        check(encodeErrorEnvelope(std::get<MethodError>(again)) == bytes);
    } else if (std::holds_alternative<MethodNotImplemented>(response)) {
        check(size == 0);
    }
    return 0;
}
