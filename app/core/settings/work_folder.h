// The work folder: it holds decrypted files before the user saves them, so
// only the user may enter it.
#pragma once

#include <QString>

#include <stdexcept>

class WorkFolderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The folder "quorvin" in the platform's cache directory, created (mode 0700,
// with missing parents) when absent. Throws WorkFolderError when it cannot be.
QString getAppDir();
// Deletes the work folder and everything in it, if it exists.
void deleteAppDir();
