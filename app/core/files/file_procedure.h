// The file routines: a file travels to the plug-in in chunks, which the
// plug-in transforms and writes to the destination itself. Shared by the
// application and the command-line client, so both write the same format.
#pragma once

#include <reader_connection/reader_connection.h>

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// A failed file routine; what() is the description shown to the user.
class FileProcedureError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The user stopped a file routine between two chunks.
class FileProcedureCancelled : public std::runtime_error {
  public:
    FileProcedureCancelled();
};

inline const QString kActionCancelledText = QStringLiteral("Действие отменено");

inline constexpr qint64 kChunkSize = 1024;
inline constexpr qint64 kFastChunkSize = 10 * 1024 * 1024;

// Called after every chunk but the last with the source bytes handled so far
// and the source's size; false stops the routine.
using ChunkProgress = std::function<bool(qint64 done, qint64 total)>;

struct FileJob {
    QString sourcePath;
    QString destinationPath;
    int mode = 1;  // 1 for oneself, 2 point-to-point, 3 group
    QString pasPhr;
    QString groupName;
    bool fast = false;  // encryption only: the host cipher, 10 MiB chunks
};

// Both return true on success and throw FileProcedureError on a failure or
// FileProcedureCancelled when `progress` stops them; either way the partial
// destination file is removed, so no half-written output is left behind.
bool EncryptFile(reader_connection::ReaderConnection& connection, const FileJob& job,
                 const ChunkProgress& progress = {});
bool DecryptFile(reader_connection::ReaderConnection& connection, const FileJob& job,
                 const ChunkProgress& progress = {});

// The output's file name (no folder) for `sourcePath`, numbered "(n)" when a
// file of that name already exists beside the source.
QString MakeSavedFileName(const QString& sourcePath, bool encrypting);

// A file name taken from an encrypted file's header is outside input: only
// its last component is kept, so joining it to a folder stays inside that
// folder, without control characters (NUL included) and cut to 255 bytes
// of UTF-8 (a short extension kept). nullopt when nothing usable is left:
// empty, "." or "..".
std::optional<QString> safeStoredName(const QString& name);

// The name stored in the header of the file at `path` (made safe), or nullopt
// when it cannot be read or has no header or no name.
std::optional<QString> readFileHeader(const QString& path);
