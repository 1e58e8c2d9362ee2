// A process that holds PINs, pass phrases and keys must not leave them in a
// core file or let another process of the same user read its memory.
#pragma once

namespace reader_connection {

// Turns core dumps off (RLIMIT_CORE 0) and makes the process non-dumpable
// (which also keeps a debugger of the same user from attaching). Call first
// thing in main. False when either was refused; the process runs on.
bool disableCoreDumps();

}  // namespace reader_connection
