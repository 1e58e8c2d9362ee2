// Arbitrary text as the plug-in's hex text (requests, invitations, message
// and backup texts): the parser stays within its bound and the text it
// accepts is exactly the bytes that print back to it, blanks aside.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte bounds the output; the rest, up to a NUL, is the text.
    const size_t maxBytes = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<uint8_t> bytes(maxBytes + 1, 0xA5);
    const size_t count = cardbridge::HexToBytes(text.c_str(), bytes.data(), maxBytes);
    check(count <= maxBytes && bytes[maxBytes] == 0xA5);
    if (count == 0) return 0;

    std::string printed(cardbridge::HexTextSize(count), '\0');
    cardbridge::BytesToHex({bytes.data(), count}, printed.data());
    printed.pop_back();
    // The digits the parser took, upper-cased, are the printed text.
    std::string digits;
    for (char c : text.substr(0, text.find('\0'))) {
        if (c == ' ' || c == '\t') continue;
        if (digits.size() == printed.size()) break;
        digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    check(digits == printed);
    return 0;
}
