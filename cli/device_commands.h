// The device commands of the command-line client, through the same core
// actions as the device screen:
//   device clean [--yes]        everything on the token erased
//   device new-ds-key [--yes]   a new key for the mode for oneself (tokens of
//                               version 18 or later)
// Each warns first and waits for Enter (--yes confirms at once), then asks
// for the secret that authorises it: the erase password, or the PUK.
#pragma once

#include <reader_connection/plugin_host.h>

#include <functional>
#include <string>
#include <vector>

namespace cli {

// `usage` reports a misused command line and gives the exit status for it.
int deviceCommand(reader_connection::PluginHost& host, const std::vector<std::string>& words,
                  const std::function<int(const std::string& problem)>& usage);

}  // namespace cli
