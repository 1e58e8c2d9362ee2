// Host-side GOST 28147-89 (substitution id-tc26-gost-28147-param-Z) and
// CRC-32: the cipher used for fast file encryption and key wrapping.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cipher {

// Eight 32-bit subkeys K0..K7, read little-endian from the 32-byte key.
struct GostKey {
    uint32_t k[8];
};

void GostExpandKey(const uint8_t key[32], GostKey* out);
// Encrypts one 8-byte block in place (N1 = bytes 0-3, N2 = bytes 4-7, LE).
void GostEncryptBlock(const GostKey& key, uint8_t block[8]);
// Electronic code book over whole blocks; len must be a multiple of 8.
void GostEcbEncrypt(const GostKey& key, uint8_t* data, size_t len);
// 64-bit cipher feedback. `reg` carries the register from chunk to chunk;
// a chunk whose length is not a multiple of 8 leaves it partly replaced.
void GostCfbEncrypt(const GostKey& key, uint8_t reg[8], uint8_t* data, size_t len);
void GostCfbDecrypt(const GostKey& key, uint8_t reg[8], uint8_t* data, size_t len);

// dst[i] ^= src[i] for i < len.
void XorBytes(uint8_t* dst, const uint8_t* src, size_t len);

// CRC-32 (ISO-HDLC / zlib). The running state is kept without the final
// inversion so one checksum can span many calls.
uint32_t Crc32Start();
uint32_t Crc32Update(uint32_t state, const uint8_t* data, size_t len);
uint32_t Crc32Finish(uint32_t state);

}  // namespace cipher
