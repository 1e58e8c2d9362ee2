/*
 * Turns values, method calls and reply envelopes into messages and back. Encoders pass a lambda to
 * encodeMessage, which runs it twice, so a lambda must write the same bytes both times. Decoders
 * chain reads on one WireReader, stop at the first failure and return its error; bytes left over
 * after the last value are a failure too.
 */
#include <channel/standard_codec.h>

#include "wire_format.h"
#include "wire_reader.h"
#include "wire_writer.h"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

namespace channel {

namespace wire {

void adviseHugePages(uint8_t* data, size_t size) {
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    // Below a few huge pages the advice is not worth a system call.
    if (size < 2 * kHugePage) return;
    // Start rounds up and end rounds down to 2 MiB. For 6 MiB at 0x300000 the advice covers
    // 0x400000 to 0x800000, leaving the partial pages at both ends alone.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace wire

std::vector<uint8_t> encodeValue(const EncodableValue& value) {
    // The parameter is auto because the sizing and the filling writer are different types.
    return wire::encodeMessage([&](auto& w) { w.writeValue(value); });
}

Decoded<EncodableValue> decodeValue(std::span<const uint8_t> message) {
    wire::WireReader reader(message);
    EncodableValue value;
    if (!reader.readValue(value) || !reader.expectEnd()) return reader.error();
    return value;
}

// Throws std::invalid_argument when byteViews is not empty and the arguments are neither a map nor
// null.
std::vector<uint8_t> encodeMethodCall(std::string_view method, const EncodableValue& arguments,
                                      std::span<const ByteView> byteViews) {
    return wire::encodeMessage([&](auto& w) {
        w.writeString(method);
        w.writeArguments(arguments, byteViews);
    });
}

// The byte views in the result point into `message`, so its buffer must outlive their use.
Decoded<MethodCall> decodeMethodCall(std::span<const uint8_t> message, size_t viewFrom) {
    wire::WireReader reader(message);
    MethodCall call;
    if (!reader.readString(call.method, "the method name") ||
        !reader.readArguments(call.arguments, call.byteViews, viewFrom) || !reader.expectEnd()) {
        return reader.error();
    }
    return call;
}

std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& result) {
    return wire::encodeMessage([&](auto& w) {
        w.writeByte(wire::kEnvelopeSuccess);
        w.writeValue(result);
    });
}

// Code, message and details follow in a fixed order that decodeEnvelope relies on; an absent
// message is written as null to keep its place.
std::vector<uint8_t> encodeErrorEnvelope(const MethodError& error) {
    return wire::encodeMessage([&](auto& w) {
        w.writeByte(wire::kEnvelopeError);
        w.writeString(error.code);
        if (error.message) {
            w.writeString(*error.message);
        } else {
            w.writeByte(wire::kNull);
        }
        w.writeValue(error.details);
    });
}

MethodResponse decodeEnvelope(std::span<const uint8_t> reply) {
    // An empty reply means the method is not implemented, so the byte read below cannot fail.
    if (reply.empty()) return MethodNotImplemented{};
    wire::WireReader reader(reply);
    uint8_t kind = 0;
    reader.readByte(kind);
    if (kind == wire::kEnvelopeSuccess) {
        EncodableValue result;
        if (!reader.readValue(result) || !reader.expectEnd()) return reader.error();
        // Names the alternative outright, so the value is not converted to another one of the
        // response.
        return MethodResponse(std::in_place_type<EncodableValue>, std::move(result));
    }
    if (kind != wire::kEnvelopeError) {
        return DecodeError{0, "unknown reply envelope byte " + std::to_string(kind)};
    }
    MethodError error;
    if (!reader.readString(error.code, "the error code") ||
        !reader.readStringOrNull(error.message, "the error message") ||
        !reader.readValue(error.details) || !reader.expectEnd()) {
        return reader.error();
    }
    return error;
}

}  // namespace channel
