// Arbitrary bytes as a backup file and as the content decrypted from one:
// every length is checked before use, and content that parses is rebuilt
// to exactly the same bytes.
#include "core/duplication/backup_content.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const auto parts = splitBackupFile(bytes)) {
        check(static_cast<qsizetype>(parts->encrypted.size()) + kBackupInvitationSize ==
              bytes.size());
        check(parts->invitation.size() == 2 * kBackupInvitationSize);
    } else {
        check(bytes.size() < kBackupInvitationSize);
    }

    if (const auto content = parseBackupContent(bytes)) {
        const QByteArray dubl = QByteArray::fromHex(content->dublData.toLatin1());
        const auto again = makeBackupContent(dubl, content->notepad);
        check(again && *again == bytes);
    }
    return 0;
}
