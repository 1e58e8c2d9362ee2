/*
 * Builds a result in a temporary file and moves it into place at the end. inspect holds the rules
 * for DEST and runs twice, from check before any work and from create just before the temporary
 * file is made, since DEST may change in between. The descriptor from the creation stays open and
 * serves to recognise the file: commit and discard compare it with what the name leads to now
 * before they rename or remove anything. An fd_ of -1 means that nothing is left to clean up.
 */
#include "output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "interrupt_cleanup.h"

namespace cli {
namespace {

constexpr char kStandardOutput[] = "-";

// a/b.txt gives a, /b.txt gives / and b.txt gives a dot for the current folder. The temporary file
// goes into DEST's own folder because rename cannot cross file systems.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string described(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

// Device and inode together identify a file whatever its name, so two hard links to one file
// compare as equal.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool copyToStandardOutput(int fd, std::string& problem) {
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        problem = described("standard output", errno);
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = described("standard output", errno);
            return false;
        }
        if (n == 0) return true;
        // write may take fewer bytes than offered, so the rest is offered again from done. A
        // return of 0 counts as an I/O error, which keeps the loop from spinning.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(STDOUT_FILENO, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                problem = described("standard output", w < 0 ? errno : EIO);
                return false;
            }
            done += w;
        }
    }
}

struct Target {
    std::string folder;              // where the temporary file goes
    std::optional<mode_t> keepMode;  // an existing DEST's permissions
};

std::optional<Target> inspect(const std::string& source, const std::string& dest,
                              std::string& problem) {
    Target target;
    if (dest == kStandardOutput) {
        const char* tmp = std::getenv("TMPDIR");
        target.folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    } else {
        target.folder = folderOf(dest);
        struct stat existing {};
        // lstat looks at DEST itself without following a link, which is what lets the test for a
        // symbolic link see one. If the call fails, only ENOENT is accepted: DEST is then new and
        // keepMode stays empty.
        if (::lstat(dest.c_str(), &existing) == 0) {
            struct stat input {};
            if (S_ISLNK(existing.st_mode)) {
                problem = dest + " is a symbolic link; name the file itself";
                return std::nullopt;
            }
            if (S_ISDIR(existing.st_mode)) {
                problem = dest + " is a folder; name a file in it";
                return std::nullopt;
            }
            if (!S_ISREG(existing.st_mode)) {
                problem = dest + " is not a regular file (use - for standard output)";
                return std::nullopt;
            }
            if (::stat(source.c_str(), &input) == 0 && sameFile(input, existing)) {
                problem = dest + " is the source file itself";
                return std::nullopt;
            }
            target.keepMode = existing.st_mode & 07777;
        } else if (errno != ENOENT) {
            problem = described(dest, errno);
            return std::nullopt;
        }
    }
    struct stat folderInfo {};
    if (::stat(target.folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) {
        problem = target.folder + ": no such folder";
        return std::nullopt;
    }
    return target;
}

}  // namespace

bool OutputFile::check(const std::string& source, const std::string& dest, std::string& problem) {
    return inspect(source, dest, problem).has_value();
}

std::optional<OutputFile> OutputFile::create(const std::string& source, const std::string& dest,
                                             std::string& problem) {
    const auto target = inspect(source, dest, problem);
    if (!target) return std::nullopt;
    installInterruptCleanup();
    // mkstemp: O_EXCL, mode 0600, a random name.
    std::string temporary = target->folder + "/.taluncipher-XXXXXX";
    // mkostemp replaces the XXXXXX inside the string, so temporary holds the real name only after
    // this call.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        problem = described(target->folder, errno);
        return std::nullopt;
    }
    removeOnInterrupt(temporary.c_str());
    return OutputFile(dest, std::move(temporary), fd, target->keepMode);
}

OutputFile::OutputFile(std::string dest, std::string temporary, int fd,
                       std::optional<mode_t> keepMode)
    : dest_(std::move(dest)), temporary_(std::move(temporary)), fd_(fd), keepMode_(keepMode) {}

// The source is left with fd_ at -1, so its destructor neither removes the file nor closes the
// descriptor that the new object now owns. create relies on this when its result moves into the
// optional.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : dest_(std::move(other.dest_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      keepMode_(other.keepMode_) {}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() {
    if (fd_ < 0) return;
    // Removed only while the name still leads to the file made here.
    struct stat made {
    }, named{};
    if (::fstat(fd_, &made) == 0 && ::lstat(temporary_.c_str(), &named) == 0 &&
        sameFile(made, named)) {
        ::unlink(temporary_.c_str());
    }
    removeOnInterrupt(nullptr);
    ::close(fd_);
    fd_ = -1;
}

bool OutputFile::commit(std::string& problem) {
    struct stat made {
    }, named{};
    bool ok = ::fstat(fd_, &made) == 0;
    // The routine wrote through the name: it must still be the file made
    // here, or the result is somewhere else.
    if (!ok || ::lstat(temporary_.c_str(), &named) != 0 || !sameFile(made, named)) {
        problem = temporary_ + ": the temporary file was removed or replaced during the run";
        ok = false;
    } else if (dest_ == kStandardOutput) {
        ok = copyToStandardOutput(fd_, problem);
    } else {
        // Done before the rename, so that the new content arrives under DEST's name with the
        // earlier permissions already applied. A DEST that did not exist keeps the 0600 from
        // mkostemp.
        if (keepMode_) ::fchmod(fd_, *keepMode_);
        if (::rename(temporary_.c_str(), dest_.c_str()) != 0) {
            problem = described(dest_, errno);
            ok = false;
        } else {
            // From here the file is DEST itself: its old path is withdrawn from the interrupt
            // handler and fd_ becomes -1.
            removeOnInterrupt(nullptr);
            ::close(std::exchange(fd_, -1));
            // The new name written through, as the data were.
            const int folder = ::open(folderOf(dest_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder >= 0) {
                ::fsync(folder);
                ::close(folder);
            }
        }
    }
    // After a rename this returns at once because fd_ is -1; after a failure or a copy to standard
    // output it removes the temporary file.
    discard();
    return ok;
}

}  // namespace cli
