// The destination of a file command, written so that nothing is lost: the
// result grows in a temporary file the client creates itself (a name nobody
// can guess, created exclusively, readable by the owner only, in DEST's
// folder) and replaces DEST only once it is complete. A failure or an
// interrupt removes the temporary file and leaves DEST as it was; the
// client never writes to or removes a file it did not create.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace cli {

class OutputFile {
  public:
    // Checks DEST, before any work: refused when it is the source, a folder,
    // a symbolic link or anything but a regular file, or when its folder is
    // missing. "-" is standard output (the temporary file then lives in
    // TMPDIR). False with the reason in `problem`.
    static bool check(const std::string& source, const std::string& dest, std::string& problem);
    // Checks DEST again and creates the temporary file, right before the
    // routine runs. nullopt with the reason in `problem`.
    static std::optional<OutputFile> create(const std::string& source, const std::string& dest,
                                            std::string& problem);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~OutputFile();

    // Where the routine writes.
    const std::string& temporaryPath() const { return temporary_; }

    // Puts the complete result in DEST's place (or on standard output).
    // False with the reason in `problem`; the temporary file is removed
    // either way.
    bool commit(std::string& problem);

  private:
    OutputFile(std::string dest, std::string temporary, int fd, std::optional<mode_t> keepMode);
    void discard();

    std::string dest_;
    std::string temporary_;
    int fd_ = -1;                     // the temporary file as created, to know it again
    std::optional<mode_t> keepMode_;  // an existing DEST's permissions
};

}  // namespace cli
