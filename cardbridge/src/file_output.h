// The output file of a chunked file run. The run's first chunk opens it
// once (never through a symbolic link, and only a regular file); every
// later chunk writes through that same descriptor, so a path that is
// replaced or removed mid-run cannot splice another file's bytes in. The
// last chunk, a failure, or anything else the plug-in is asked in between
// closes it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace cardbridge {

// Writes `header` and `data` to the run's output: opened (created or
// truncated) at `path` for the first chunk, the open one for later chunks,
// closed after the last. CARDBRIDGE_OK, or 110 (cannot open) / 111 (cannot
// write) with the cause reported in words; a failure closes the output.
int32_t WriteRunOutput(const std::string& path, bool first, bool last,
                       std::span<const uint8_t> header, std::span<const uint8_t> data);

// Closes an unfinished run's output: a failed chunk or a run stopped
// between chunks. What was written stays for the caller to remove.
void CloseRunOutput();

}  // namespace cardbridge
