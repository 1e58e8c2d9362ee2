/*
 * Builds a keyed hash, a seekable keystream and a repeatable random source from one 8-byte block
 * cipher. The random source gets its key from the hash when a seed is given, and its output is the
 * keystream under that key. Its position only moves forward, so the order and sizes of the
 * requests decide what each one receives.
 */
#include "sim_crypto.h"

#include <cstring>
#include <random>

#include <cipher/cipher.h>

namespace talun_sim {
namespace {

void putLe64(uint8_t* out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

Key prf(const Key& key, std::string_view label, std::span<const uint8_t> data) {
    cipher::GostKey k;
    cipher::GostExpandKey(key.data(), &k);
    std::vector<uint8_t> msg(16);
    // Header bytes 8 to 11 hold the data length and 12 to 15 the label length, so moving a byte
    // from label to data changes the message.
    putLe64(msg.data() + 8, (uint64_t{label.size()} << 32) | data.size());
    msg.insert(msg.end(), label.begin(), label.end());
    msg.insert(msg.end(), data.begin(), data.end());
    // Zero padding to whole cipher blocks: label "seed" with 8 data bytes makes 16 + 4 + 8 = 28,
    // padded to 32.
    msg.resize((msg.size() + 7) / 8 * 8, 0);

    Key out{};
    for (uint8_t block = 0; block < 4; ++block) {
        msg[0] = block;
        uint8_t state[8] = {};
        for (size_t off = 0; off < msg.size(); off += 8) {
            cipher::XorBytes(state, msg.data() + off, 8);
            cipher::GostEncryptBlock(k, state);
        }
        std::memcpy(out.data() + 8 * block, state, 8);
    }
    std::fill(msg.begin(), msg.end(), 0);
    return out;
}

void ctrXor(const Key& key, uint32_t nonce, uint64_t pos, uint8_t* data, size_t len) {
    cipher::GostKey k;
    cipher::GostExpandKey(key.data(), &k);
    while (len > 0) {
        uint8_t ks[8];
        // Counter block: nonce in the low word, block index in the high one.
        putLe64(ks, (pos / 8) << 32 | nonce);
        cipher::GostEncryptBlock(k, ks);
        size_t skip = pos % 8;
        // A first piece may start inside a block: pos 13 with len 10 uses the last 3 bytes of
        // block 1, then 7 of block 2.
        size_t n = std::min(len, 8 - skip);
        cipher::XorBytes(data, ks + skip, n);
        data += n;
        pos += n;
        len -= n;
    }
}

bool equalSecret(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size()) return false;
    uint8_t diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ b[i];
    return diff == 0;
}

Random::Random(uint64_t seed) {
    if (seed == 0) {
        std::random_device rd;
        for (auto& b : key_) b = static_cast<uint8_t>(rd());
    } else {
        uint8_t s[8];
        putLe64(s, seed);
        key_ = prf(kPublicKey, "seed", s);
    }
}

void Random::fill(uint8_t* out, size_t len) {
    std::memset(out, 0, len);
    ctrXor(key_, 0, counter_, out, len);
    // Rounds up to a block, so the next call starts on unused keystream: after 5 bytes the counter
    // moves by 8. Filling 5 and then 3 bytes therefore differs from filling 8 at once.
    counter_ += (len + 7) / 8 * 8;
}

Key Random::key() {
    Key k;
    fill(k.data(), k.size());
    return k;
}

std::vector<uint8_t> Random::bytes(size_t n) {
    std::vector<uint8_t> v(n);
    fill(v.data(), n);
    return v;
}

}  // namespace talun_sim
