// The notepad commands of the command-line client, through the same core
// flows as the notepad screens:
//   notepad show [--reveal]     the notepad as JSON on standard output
//   notepad export FILE.xlsx    the notepad as a workbook (mode 0600)
//   notepad import FILE.xlsx    the workbook's tables saved as the notepad
//   notepad clear [--yes]       the notepad emptied on the token
// Each opens the notepad first with the PIN, or the notepad password when
// the token's policy says so; clear then takes the erase password.
#pragma once

#include <reader_connection/plugin_host.h>

#include <functional>
#include <string>
#include <vector>

namespace cli {

// `usage` reports a misused command line and gives the exit status for it.
int notepadCommand(reader_connection::PluginHost& host, const std::vector<std::string>& words,
                   const std::function<int(const std::string& problem)>& usage);

}  // namespace cli
