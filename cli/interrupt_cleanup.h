// What an interrupted client leaves behind: nothing. On SIGINT, SIGTERM or
// SIGHUP the temporary output file it made is removed and a terminal whose
// echo it turned off for a secret gets its settings back, then the signal
// ends the process as it would have.
#pragma once

#include <termios.h>

namespace cli {

// Installs the handlers (once), and ignores SIGXFSZ and SIGPIPE so that a
// file too large or a closed pipe is a failed write the client reports and
// cleans up after, not a silent end.
void installInterruptCleanup();

// The temporary file to remove on an interrupt; nullptr when there is none.
// The path is copied.
void removeOnInterrupt(const char* path);

// The terminal settings to put back on an interrupt; nullptr when there are
// none. The settings are copied.
void restoreOnInterrupt(int fd, const termios* settings);

}  // namespace cli
