// EncryptFileData and DecryptFileData called the way the application and
// the channel call them: chunk sizes and flags as the application cuts a
// file, each chunk a size query and then a buffer of exactly that size.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cardbridge/cardbridge.h"

namespace file_calls {

using Bytes = std::vector<uint8_t>;

inline constexpr int32_t kHost = CARDBRIDGE_FILE_HOST;
inline constexpr int32_t kFirst = CARDBRIDGE_FILE_FIRST;
inline constexpr int32_t kLast = CARDBRIDGE_FILE_LAST;
// The application's chunk in token mode; its fast-mode chunk is 10 MiB,
// a smaller multiple of 8 here (the library takes any size).
inline constexpr size_t kChunk = 1024;
inline constexpr size_t kFastChunk = 4096;
// The application's own file header in front of the library's data (a
// name of 5 bytes gives 24).
inline constexpr size_t kAppHeader = 24;

using FileFn = int32_t (*)(const unsigned char*, uint32_t, unsigned char*, uint32_t*, int32_t,
                           const char*, const char*, int32_t);

struct Key {
    int32_t mode = 1;
    const char* passPhrase = "phrase";
    const char* group = "";
};

// One chunk as the channel sends it: the size query, then a buffer of
// exactly that size, which the call must fill.
inline int32_t CallFile(FileFn fn, const Bytes& in, Bytes& out, const Key& key, int32_t flags) {
    uint32_t size = 0;
    const auto length = static_cast<uint32_t>(in.size());
    int32_t rc = fn(in.data(), length, nullptr, &size, key.mode, key.passPhrase, key.group, flags);
    if (rc != 0) return rc;
    Bytes buffer(size);
    const uint32_t queried = size;
    rc = fn(in.data(), length, buffer.data(), &size, key.mode, key.passPhrase, key.group, flags);
    if (rc != 0) return rc;
    EXPECT_EQ(size, queried);
    out.insert(out.end(), buffer.begin(), buffer.begin() + size);
    return 0;
}

struct FileResult {
    int32_t rc = 0;
    Bytes data;
};

// The application's encryption: chunks of `chunk` bytes; a short chunk,
// possibly empty, is the last.
inline FileResult EncryptLikeApp(const Bytes& plain, const Key& key, bool host) {
    const size_t chunk = host ? kFastChunk : kChunk;
    FileResult result;
    for (size_t at = 0, step = 0;; ++step) {
        const size_t size = std::min(chunk, plain.size() - at);
        const Bytes piece(plain.begin() + at, plain.begin() + at + size);
        at += size;
        const int32_t flags =
            (host ? kHost : 0) | (step == 0 ? kFirst : 0) | (size < chunk ? kLast : 0);
        result.rc = CallFile(EncryptFileData, piece, result.data, key, flags);
        if (result.rc != 0 || size < chunk) return result;
    }
}

// The application's decryption: its file header in front, blocks of the
// chunk size and 8 more, the last 8 bytes of each carried to the next
// piece; after a first piece in host mode the chunk grows to the fast one.
inline FileResult DecryptLikeApp(const Bytes& encrypted, const Key& key) {
    Bytes file(kAppHeader + encrypted.size(), 0x67);
    std::copy(encrypted.begin(), encrypted.end(), file.begin() + kAppHeader);
    size_t chunk = kChunk;
    Bytes carry;
    FileResult result;
    for (size_t at = 0, step = 0;; ++step) {
        const size_t size = std::min(chunk + 8, file.size() - at);
        const bool last = size < chunk + 8;
        Bytes piece = carry;
        piece.insert(piece.end(), file.begin() + at, file.begin() + at + (last ? size : chunk));
        carry.assign(file.begin() + at + (last ? size : chunk), file.begin() + at + size);
        at += size;
        if (step == 0) {
            piece.erase(piece.begin(), piece.begin() + kAppHeader);
            if (piece.size() > 4 && (piece[4] & 1)) chunk = kFastChunk;
        }
        const int32_t flags = (step == 0 ? kFirst : 0) | (last ? kLast : 0);
        result.rc = CallFile(DecryptFileData, piece, result.data, key, flags);
        if (result.rc != 0 || last) return result;
    }
}

}  // namespace file_calls
