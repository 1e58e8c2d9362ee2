#include "core/files/file_procedure.h"

#include "core/files/parse_enc_file.h"

#include <cardbridge/cardbridge.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <channel/secure_memory.h>

#include <algorithm>
#include <memory>
#include <span>

using reader_connection::Bytes;
using reader_connection::ReaderConnection;

namespace {

// Decryption keeps this many bytes back for the next call, so the last call
// always carries the plug-in's checksum trailer whole.
constexpr qint64 kCarry = 8;
constexpr size_t kCipherBlock = 8;
// The flags byte of the plug-in's key header; bit 0 marks fast mode.
constexpr qsizetype kKeyHeaderFlagsOffset = 4;
constexpr qint64 kHeaderReadLimit = 1024;
// The longest file name Linux file systems take, in bytes.
constexpr qsizetype kMaxStoredNameBytes = 255;
constexpr qsizetype kKeptExtension = 16;

FileProcedureError ownFailure(const QString& message) {
    return FileProcedureError(message.toStdString());
}

QString chunkCodeText(int reply) {
    return QStringLiteral("Ошибка при обработке файла. (%1)").arg(reply);
}

// What the plug-in says of its last failure, or nothing. A token taken out
// of its reader is the cause the user needs to hear: a check the channel
// could not make says nothing of it.
struct ChunkFailure {
    QString words;
    bool tokenGone = false;
};

ChunkFailure chunkFailure(ReaderConnection& connection) {
    ChunkFailure failure{connection.readerGetError()};
    if (failure.words == QLatin1String("OK")) failure.words.clear();
    try {
        const int state = connection.readerCheck();
        failure.tokenGone = state != 0 && state != -1;
    } catch (const std::exception&) {
        // The failure's own words stand.
    }
    return failure;
}

const QString kTokenGoneText = QStringLiteral("Устройство ТАЛУН отключено");

// Reads up to `size` bytes into `target`; fewer only at the end of the file.
qint64 readFully(QFile& file, uint8_t* target, qint64 size) {
    qint64 total = 0;
    while (total < size) {
        const qint64 n = file.read(reinterpret_cast<char*>(target) + total, size - total);
        if (n < 0) throw FileProcedureError(file.errorString().toStdString());
        if (n == 0) break;
        total += n;
    }
    return total;
}

// The one read buffer of a routine, refilled for every chunk: each chunk is
// in its call's message before the next read (see readerEncryptFile). Bulk
// memory, so that first touching it costs little; not zero-filled: only
// bytes read are handed on. Wiped up to the most it held when the routine
// ends, since encrypting it held plaintext.
class ChunkBuffer {
  public:
    // Up to `size` bytes of `file` behind `headroom` bytes kept from before;
    // the headroom and the bytes read, fewer only at the end of the file.
    std::span<uint8_t> read(QFile& file, qint64 size, qint64 headroom = 0) {
        const auto needed = static_cast<size_t>(headroom + size);
        if (!memory_ || needed > memory_->size()) {
            // Grown once, when decryption learns it is in fast mode.
            auto grown = std::make_unique<channel::BulkBuffer>(needed);
            if (!grown->data()) throw std::bad_alloc();
            if (memory_) std::copy_n(memory_->data(), static_cast<size_t>(headroom), grown->data());
            memory_ = std::move(grown);
        }
        qint64 got = 0;
        try {
            got = readFully(file, memory_->data() + headroom, size);
        } catch (...) {
            // Some of it may have been read: all of it is wiped.
            memory_->wipeOnlyFirst(std::max(used_, needed));
            throw;
        }
        const auto n = static_cast<size_t>(headroom + got);
        used_ = std::max(used_, n);
        memory_->wipeOnlyFirst(used_);
        return {memory_->data(), n};
    }

    uint8_t* data() const { return memory_->data(); }

  private:
    std::unique_ptr<channel::BulkBuffer> memory_;
    size_t used_ = 0;
};

// Opens a non-empty source for reading, or throws as both routines do.
void openSource(QFile& file) {
    if (file.fileName().isEmpty() || QFileInfo(file.fileName()).size() == 0) {
        throw ownFailure(QStringLiteral("Ошибка при чтении файла."));
    }
    if (!file.open(QIODevice::ReadOnly)) throw FileProcedureError(file.errorString().toStdString());
}

// Runs the chunk loop `body`; a failure in it becomes the routine's failure
// with `prefix`, and any failure or cancel removes the partial output.
template <class Body>
bool runChunks(const FileJob& job, const QString& prefix, Body body) {
    QFile source(job.sourcePath);
    try {
        openSource(source);
        try {
            body(source);
        } catch (const FileProcedureCancelled&) {
            throw;
        } catch (const std::exception& e) {
            throw ownFailure(prefix + QString::fromUtf8(e.what()));
        }
    } catch (...) {
        source.close();
        QFile::remove(job.destinationPath);
        throw;
    }
    return true;
}

void reportProgress(const ChunkProgress& progress, qint64 done, qint64 total) {
    if (progress && !progress(done, total)) throw FileProcedureCancelled();
}

}  // namespace

FileProcedureCancelled::FileProcedureCancelled()
    : std::runtime_error(kActionCancelledText.toStdString()) {}

bool EncryptFile(ReaderConnection& connection, const FileJob& job, const ChunkProgress& progress) {
    return runChunks(job, QStringLiteral("Ошибка при зашифровании файла. "), [&](QFile& source) {
        const qint64 total = source.size();
        const qint64 chunkSize = job.fast ? kFastChunkSize : kChunkSize;
        qint64 done = 0;
        // Each next chunk is read while the plug-in works on the one before.
        ChunkBuffer buffer;
        std::span<const uint8_t> chunk = buffer.read(source, chunkSize);
        for (bool first = true;; first = false) {
            int flags = job.fast ? CARDBRIDGE_FILE_HOST : 0;
            // Later chunks carry an empty header: the plug-in takes a byte
            // list only.
            Bytes header;
            if (first) {
                flags |= CARDBRIDGE_FILE_FIRST;
                const QByteArray made = MakeFileHeader(QFileInfo(job.sourcePath).fileName());
                header.assign(made.begin(), made.end());
            }
            const auto n = static_cast<qint64>(chunk.size());
            const bool last = n < chunkSize;
            if (last) flags |= CARDBRIDGE_FILE_LAST;
            const int reply =
                connection.readerEncryptFile(chunk, job.destinationPath, job.mode, job.pasPhr,
                                             job.groupName, flags, std::move(header), [&] {
                                                 if (!last) chunk = buffer.read(source, chunkSize);
                                             });
            if (reply != 0) {
                // The code, and the cause in words (a write failure names its
                // cause in the plug-in's text).
                const ChunkFailure failure = chunkFailure(connection);
                QString message = chunkCodeText(reply);
                if (failure.tokenGone) {
                    message += u' ' + kTokenGoneText;
                } else if (!failure.words.isEmpty()) {
                    message += u' ' + failure.words;
                }
                throw std::runtime_error(message.toStdString());
            }
            done += n;
            if (last) break;
            reportProgress(progress, done, total);
        }
    });
}

bool DecryptFile(ReaderConnection& connection, const FileJob& job, const ChunkProgress& progress) {
    return runChunks(job, QStringLiteral("Ошибка при расшифровании файла. "), [&](QFile& source) {
        const qint64 total = source.size();
        qint64 chunkSize = kChunkSize;
        qint64 readSoFar = 0;
        bool fast = false;
        // The last bytes of a piece, which go in front of the next one.
        Bytes carry;
        // Each next piece is read while the plug-in works on the one before.
        ChunkBuffer buffer;
        std::span<const uint8_t> piece = buffer.read(source, chunkSize + kCarry);
        for (bool first = true;; first = false) {
            const auto n = static_cast<qint64>(piece.size() - carry.size());
            readSoFar += n;
            const bool last = n < chunkSize + kCarry;
            int flags = first ? CARDBRIDGE_FILE_FIRST : 0;
            if (last) {
                flags |= CARDBRIDGE_FILE_LAST;
            } else {
                carry.assign(piece.end() - kCarry, piece.end());
                piece = piece.first(piece.size() - kCarry);
            }
            if (first) {
                const auto headerBytes = std::min<qint64>(kHeaderReadLimit, piece.size());
                const QByteArray front(reinterpret_cast<const char*>(piece.data()), headerBytes);
                if (const auto header = ParseFileHeader(front)) {
                    piece = piece.subspan(std::min<size_t>(
                        piece.size(), kFileHeaderPrefixLength + 2 + header->dataLength));
                }
                if (piece.size() <= kKeyHeaderFlagsOffset) {
                    throw std::out_of_range(
                        QStringLiteral("RangeError: данные файла короче ключевого заголовка "
                                       "(%1 байт)")
                            .arg(piece.size())
                            .toStdString());
                }
                fast = (piece[kKeyHeaderFlagsOffset] & CARDBRIDGE_FILE_HOST) != 0;
                if (fast) chunkSize = kFastChunkSize;
            }
            // The host cipher works in 8-byte blocks from the key header on
            // (itself a whole number of blocks): a piece that ends within a
            // block hands that block's start on to the next piece. Only a
            // header whose entry area is not padded leaves one here.
            if (fast && !last) {
                const auto excess = piece.size() % kCipherBlock;
                carry.insert(carry.begin(), piece.end() - excess, piece.end());
                piece = piece.first(piece.size() - excess);
            }
            const int reply = connection.readerDecryptFile(
                piece, job.destinationPath, job.mode, job.pasPhr, job.groupName, flags, [&] {
                    if (last) return;
                    // The carry goes in front of what is read next, into the
                    // room the read leaves for it.
                    std::copy(carry.begin(), carry.end(), buffer.data());
                    piece =
                        buffer.read(source, chunkSize + kCarry, static_cast<qint64>(carry.size()));
                });
            if (reply != 0) {
                // The plug-in's words alone say what went wrong (a wrong
                // checksum); without them, the code.
                const ChunkFailure failure = chunkFailure(connection);
                const QString message = failure.tokenGone
                                            ? chunkCodeText(reply) + u' ' + kTokenGoneText
                                        : failure.words.isEmpty() ? chunkCodeText(reply)
                                                                  : failure.words;
                throw std::runtime_error(message.toStdString());
            }
            if (last) break;
            reportProgress(progress, readSoFar - kCarry, total);
        }
    });
}

QString MakeSavedFileName(const QString& sourcePath, bool encrypting) {
    const QFileInfo info(sourcePath);
    // The extension is the last dot and what follows, unless the dot starts
    // the name (a hidden file has no extension).
    auto extensionOf = [](const QString& path) {
        const QString name = QFileInfo(path).fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        return dot > 0 ? name.mid(dot) : QString();
    };
    QString extension = extensionOf(sourcePath);
    QString stem = sourcePath.chopped(extension.size());
    QString suffix;
    if (encrypting) {
        suffix = QStringLiteral(".qrv");
    } else if (extension == QLatin1String(".qrv") || extension == QLatin1String(".crypt")) {
        extension = extensionOf(stem);
        stem.chop(extension.size());
    } else {
        suffix = QStringLiteral(".dqrv");
    }
    QString candidate = stem + extension + suffix;
    for (int n = 1; QFileInfo::exists(candidate); ++n) {
        candidate = stem + QStringLiteral("(%1)").arg(n) + extension + suffix;
    }
    return QFileInfo(candidate).fileName();
}

std::optional<QString> safeStoredName(const QString& name) {
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    QString last;
    // Control characters (NUL, line breaks, escapes) have no place in a
    // file name a user is shown.
    for (const QChar c : name.mid(cut + 1)) {
        if (c.category() != QChar::Other_Control) last += c;
    }
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..")) {
        return std::nullopt;
    }
    if (last.toUtf8().size() <= kMaxStoredNameBytes) return last;
    // Too long for a file system: shortened in its stem, keeping a short
    // extension, never within a character.
    const qsizetype dot = last.lastIndexOf(u'.');
    const QString extension = dot > 0 && last.size() - dot <= kKeptExtension ? last.mid(dot) : "";
    const QString stem = last.chopped(extension.size());
    const qsizetype room = kMaxStoredNameBytes - extension.toUtf8().size();
    qsizetype bytes = 0;
    qsizetype kept = 0;
    while (kept < stem.size()) {
        const qsizetype width = stem[kept].isHighSurrogate() ? 2 : 1;
        const qsizetype size = stem.mid(kept, width).toUtf8().size();
        if (bytes + size > room) break;
        bytes += size;
        kept += width;
    }
    return stem.left(kept) + extension;
}

std::optional<QString> readFileHeader(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    try {
        const auto header = ParseFileHeader(file.read(kHeaderReadLimit));
        if (!header || !header->fileName) return std::nullopt;
        return safeStoredName(*header->fileName);
    } catch (const FileHeaderError&) {
        return std::nullopt;
    }
}
