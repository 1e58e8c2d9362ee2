// Arbitrary bytes as the start of an encrypted file: the header parser must
// answer "not ours", a header inside the bytes, or its own error, and never
// read past the end. A name it finds must survive writing a header again.
#include "core/files/parse_enc_file.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Callers read no more than the first 1024 bytes of a file.
    const auto length = static_cast<qsizetype>(size < 1024 ? size : 1024);
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), length);
    try {
        const auto header = ParseFileHeader(bytes);
        if (!header) return 0;
        check(header->dataLength >= 0 && 15 + header->dataLength <= bytes.size());
        if (header->fileName && header->fileName->toUtf8().size() < 1000) {
            const QByteArray again = MakeFileHeader(header->fileName);
            check(again.size() % 8 == 0);
            const auto reparsed = ParseFileHeader(again);
            check(reparsed && reparsed->fileName == header->fileName);
        }
    } catch (const FileHeaderError&) {
        // A header that starts like ours but is broken: the caller's failure path.
    }
    return 0;
}
