// The file runs of the crypto exports (EncryptFileData, DecryptFileData).
#pragma once

namespace cardbridge {

// Ends an unfinished file run: its context, the session key with it, is
// wiped and given back, and a later chunk continues nothing. For runs that
// end outside the exports: stopped between chunks, or an output that could
// not be written.
void EndFileRun();

}  // namespace cardbridge
