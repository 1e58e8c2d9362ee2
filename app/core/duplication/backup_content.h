// The backup file and the plain content inside it. The content is the main
// token's duplication data and notepad block, each behind its 16-bit length;
// the file is that content encrypted for the backup token, followed by the
// invitation that lets the backup token open it.
//
// A file picked by the user and its decrypted content are outside input:
// every length is checked before it is used.
#pragma once

#include <reader_connection/reader_connection.h>

#include <QByteArray>
#include <QString>

#include <optional>

// The token's invitation, which closes every backup file.
inline constexpr qsizetype kBackupInvitationSize = 36;
// Each part's length travels in two bytes: a part must be shorter.
inline constexpr qsizetype kBackupPartLimit = 0x10000;
// No backup file comes near this size (two parts of at most 64 KiB and the
// cipher's few bytes); a larger file is refused before it is read whole.
inline constexpr qsizetype kBackupFileLimit = 1 << 20;

// Ld (high byte first), the duplication data, Ln, the notepad block. nullopt
// when a part is too long for its length.
std::optional<QByteArray> makeBackupContent(const QByteArray& dublData,
                                            const reader_connection::Bytes& notepad);

struct BackupContent {
    QString dublData;  // hex text, two lower-case digits a byte
    reader_connection::Bytes notepad;
};

// nullopt unless the content is at least 4 bytes long and its two lengths
// add up exactly to its size.
std::optional<BackupContent> parseBackupContent(const QByteArray& content);

struct BackupFileParts {
    reader_connection::Bytes encrypted;
    QString invitation;  // hex text, two lower-case digits a byte
};

// nullopt when the file is too short to end in an invitation.
std::optional<BackupFileParts> splitBackupFile(const QByteArray& file);
