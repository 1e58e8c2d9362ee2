// The virtual token's own cryptography, built on the GOST block cipher:
// a keyed pseudo-random function, a counter-mode stream and a random source.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace talun_sim {

using Key = std::array<uint8_t, 32>;

// Keyed PRF with domain separation: 32 bytes from (key, label, data).
// CBC-MAC over a length-prefixed message, four times with a block index, so
// every output block is a MAC of a prefix-free encoding.
Key prf(const Key& key, std::string_view label, std::span<const uint8_t> data);

// The all-zero key turns prf into an unkeyed hash, for values that must be
// derivable from a pass phrase alone.
inline const Key kPublicKey{};

// Counter-mode keystream: data ^= E_key(nonce || block index) from byte
// position `pos` on, so pieces of one stream can be processed in any sizes.
void ctrXor(const Key& key, uint32_t nonce, uint64_t pos, uint8_t* data, size_t len);

// Constant-time comparison of secrets and tags.
bool equalSecret(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Deterministic random bit generator: GOST in counter mode under a key drawn
// from the seed (or the system's entropy when the seed is 0).
class Random {
  public:
    explicit Random(uint64_t seed);
    void fill(uint8_t* out, size_t len);
    Key key();
    std::vector<uint8_t> bytes(size_t n);

  private:
    Key key_{};
    uint64_t counter_ = 0;
};

}  // namespace talun_sim
