// The backup and duplication commands of the command-line client, through
// the same core procedures as the duplication screens:
//   backup request [--yes]             on the backup token: the request, printed
//   backup create [--yes] REQUEST OUT  on the main token: the backup file OUT
//   backup restore [--yes] IN          on the backup token: the file IN written
//   duplicate                          the main token copied onto a second one
// Each procedure asks on standard error to attach only the token it works
// on and waits for Enter; --yes answers that at once (the token is already
// attached), which duplicate, with its change of tokens, does not offer.
// Secrets come in the order of the screens' fields: PIN, PUK (create and
// restore), the backup pass phrase; for duplicate the PUK and PIN of the
// main token, then those of the duplicate.
#pragma once

#include <reader_connection/plugin_host.h>

#include <functional>
#include <string>
#include <vector>

namespace cli {

// `usage` reports a misused command line and gives the exit status for it.
int backupCommand(reader_connection::PluginHost& host, const std::vector<std::string>& words,
                  const std::function<int(const std::string& problem)>& usage);
int duplicateCommand(reader_connection::PluginHost& host, const std::vector<std::string>& words,
                     const std::function<int(const std::string& problem)>& usage);

}  // namespace cli
