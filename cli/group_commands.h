// The group commands of the command-line client, through the same core
// flows as the group screen:
//   group list                   the groups as JSON on standard output
//   group create NAME            a new group, administered by this token
//   group rename NAME NEW        the group renamed
//   group passphrase NAME        the group's pass phrase replaced
//   group delete NAME            the group removed from this token
//   group request                a request to join a group, printed
//   group invite NAME REQUEST    the invitation for a request, printed
//   group accept NAME INVITATION the invited group stored as NAME
// Each asks for the PIN first, then for the group's pass phrase where one is
// needed.
#pragma once

#include <reader_connection/plugin_host.h>

#include <functional>
#include <string>
#include <vector>

namespace cli {

// `usage` reports a misused command line and gives the exit status for it.
int groupCommand(reader_connection::PluginHost& host, const std::vector<std::string>& words,
                 const std::function<int(const std::string& problem)>& usage);

}  // namespace cli
