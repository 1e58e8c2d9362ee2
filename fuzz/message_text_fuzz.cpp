// Arbitrary text as an encrypted message given to DecryptMes, on a virtual
// token: the text is parsed and checked before anything reaches the token,
// a failure is a code with nothing written past the buffer, and a success is
// a NUL-terminated plaintext within its length. The same bytes as a message
// to encrypt come back unchanged through EncryptMes and DecryptMes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cardbridge/cardbridge.h"
#include "token_sim/card.h"
#include "token_sim/loopback.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

struct Token {
    Token() : card(profile()), loopback(card) {}
    static talun_sim::Profile profile() {
        talun_sim::Profile p;
        p.seed = 1;
        return p;
    }
    talun_sim::Card card;
    talun_sim::Loopback loopback;
};

// What a call wrote: its code and the text up to the length it reported.
int32_t decrypt(const std::string& text, int32_t mode, std::string& plain) {
    uint32_t length = 0;
    int32_t rc = DecryptMes(text.c_str(), nullptr, &length, mode, "phrase", "team");
    if (rc != CARDBRIDGE_OK) return rc;
    std::vector<char> out(length + 16, 'Z');
    uint32_t got = length;
    rc = DecryptMes(text.c_str(), out.data(), &got, mode, "phrase", "team");
    check(out[length] == 'Z');
    if (rc != CARDBRIDGE_OK) return rc;
    check(got >= 1 && got <= length && out[got - 1] == '\0');
    plain.assign(out.data(), got - 1);
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Token* token = new Token();
    token->loopback.clearLog();
    if (ConnectToTalun(talun_sim::Loopback::transmit, 0) != CARDBRIDGE_OK) __builtin_trap();
    if (VerifyPIN("1234", 0) != CARDBRIDGE_OK) __builtin_trap();
    if (size == 0) return 0;

    // First byte: the mode (1 oneself, 2 point-to-point, 3 group, else bad).
    const int32_t mode = data[0] % 5;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string plain;
    decrypt(text, mode, plain);

    // As a message: what EncryptMes takes, DecryptMes gives back.
    const std::string message = text.substr(0, text.find('\0'));
    uint32_t length = 0;
    if (EncryptMes(message.c_str(), nullptr, &length, 1, "phrase", "") != CARDBRIDGE_OK) return 0;
    std::string cipher(length, '\0');
    if (EncryptMes(message.c_str(), cipher.data(), &length, 1, "phrase", "") != CARDBRIDGE_OK) {
        return 0;
    }
    cipher.resize(std::strlen(cipher.c_str()));
    check(decrypt(cipher, 1, plain) == CARDBRIDGE_OK && plain == message);
    return 0;
}
