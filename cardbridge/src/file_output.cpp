#include "file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cardbridge/cardbridge.h"
#include "commands.h"

namespace cardbridge {
namespace {

struct RunOutput {
    int fd = -1;
    std::string path;
    // Bytes written, and how many of them the disk has been asked to take.
    off_t written = 0;
    off_t flushed = 0;
};
RunOutput g_output;

// The run's fsync at the end would otherwise write the whole file while the
// caller waits: the disk is handed each stretch this long as soon as it is
// written, and works beside the cipher.
constexpr off_t kWritebackStretch = off_t{8} << 20;

constexpr char kNotRegular[] = "указан не обычный файл";

// A failure's cause in the words GetError adds to the code's text.
const char* CauseOf(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "нет места на диске";
        case EROFS:
            return "файловая система доступна только для чтения";
        case EACCES:
        case EPERM:
            return "нет доступа";
        case ENAMETOOLONG:
            return "слишком длинное имя файла";
        case ENOENT:
        case ENOTDIR:
            return "папка не существует";
        case EISDIR:
            return "указана папка, а не файл";
        case ENXIO:  // a pipe without a reader, a device without its driver
            return kNotRegular;
        case ELOOP:
            return "путь ведёт к символической ссылке";
        case EFBIG:
            return "файл превысил допустимый размер";
        case EIO:
            return "ошибка ввода-вывода";
        default:
            return "ошибка файловой системы";
    }
}

constexpr char kRemoved[] = "файл удалён во время записи";
constexpr char kOtherPath[] = "другой файл, чем в начале записи";

int32_t Fail(int32_t code, const char* cause) {
    CloseRunOutput();
    return ReportResultWithCause(code, cause);
}

// Opens `path` for the run: never through a symbolic link, never blocking
// on a pipe without a reader, only a regular file, which is then emptied.
int32_t Open(const std::string& path) {
    CloseRunOutput();
    // Decrypted data land here: owner-only.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return Fail(CARDBRIDGE_ERR_FILE_CREATE, CauseOf(errno));
    g_output = {fd, path};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return Fail(CARDBRIDGE_ERR_FILE_CREATE, CauseOf(errno));
    if (!S_ISREG(info.st_mode)) return Fail(CARDBRIDGE_ERR_FILE_CREATE, kNotRegular);
    if (::ftruncate(fd, 0) != 0) return Fail(CARDBRIDGE_ERR_FILE_CREATE, CauseOf(errno));
    if (::fcntl(fd, F_SETFL, 0) != 0) return Fail(CARDBRIDGE_ERR_FILE_CREATE, CauseOf(errno));
    return CARDBRIDGE_OK;
}

// 0 when every byte was written, else errno.
int WriteAll(int fd, std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

// Asks the disk to start on what was written since the last stretch, and
// does not wait. Only a hint: a file system without it still has the fsync
// at the end, which reports every write failure.
void StartWriteback() {
    const off_t pending = g_output.written - g_output.flushed;
    if (pending < kWritebackStretch) return;
    (void)::sync_file_range(g_output.fd, g_output.flushed, pending, SYNC_FILE_RANGE_WRITE);
    g_output.flushed = g_output.written;
}

}  // namespace

int32_t WriteRunOutput(const std::string& path, bool first, bool last,
                       std::span<const uint8_t> header, std::span<const uint8_t> data) {
    if (first) {
        if (const int32_t rc = Open(path); rc != CARDBRIDGE_OK) return rc;
    } else if (g_output.fd < 0) {
        return Fail(CARDBRIDGE_ERR_BAD_ARGUMENT, nullptr);
    } else if (path != g_output.path) {
        return Fail(CARDBRIDGE_ERR_FILE_WRITE, kOtherPath);
    }
    // A file removed mid-run would take the rest of the data and be lost.
    struct stat info {};
    if (::fstat(g_output.fd, &info) != 0) return Fail(CARDBRIDGE_ERR_FILE_WRITE, CauseOf(errno));
    if (info.st_nlink == 0) return Fail(CARDBRIDGE_ERR_FILE_WRITE, kRemoved);
    for (const auto bytes : {header, data}) {
        if (const int error = WriteAll(g_output.fd, bytes); error != 0) {
            return Fail(CARDBRIDGE_ERR_FILE_WRITE, CauseOf(error));
        }
        g_output.written += static_cast<off_t>(bytes.size());
    }
    if (!last) {
        StartWriteback();
        return CARDBRIDGE_OK;
    }
    // Written through to the disk before anyone renames it into place.
    const int fd = g_output.fd;
    g_output = {};
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (const int error = synced != 0 ? synced : closed; error != 0) {
        return ReportResultWithCause(CARDBRIDGE_ERR_FILE_WRITE, CauseOf(error));
    }
    return CARDBRIDGE_OK;
}

void CloseRunOutput() {
    if (g_output.fd >= 0) ::close(g_output.fd);
    g_output = {};
}

}  // namespace cardbridge
