// The anchor of the file benchmarks: the host cipher with the checksum over
// data in place, one pass each, which is the least the library can do.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cipher/cipher.h>

class RawCipher {
  public:
    explicit RawCipher(const uint8_t key[32]) { cipher::GostExpandKey(key, &key_); }

    // Each returns the checksum, so the compiler cannot drop it.
    uint32_t encrypt(uint8_t* data, size_t length) {
        cipher::GostCfbEncrypt(key_, reg_, data, length);
        return cipher::Crc32Update(cipher::Crc32Start(), data, length);
    }
    uint32_t decrypt(uint8_t* data, size_t length) {
        const uint32_t checksum = cipher::Crc32Update(cipher::Crc32Start(), data, length);
        cipher::GostCfbDecrypt(key_, reg_, data, length);
        return checksum;
    }

  private:
    cipher::GostKey key_;
    uint8_t reg_[8] = {};
};
