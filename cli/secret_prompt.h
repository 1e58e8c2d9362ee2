// Secrets for the command-line client: asked at a prompt without echo on a
// terminal, or taken from standard input one per line otherwise. Never from
// the command line, where other users and the shell history would see them.
#pragma once

#include <optional>
#include <string>

namespace cli {

// nullopt when standard input has ended.
std::optional<std::string> readSecret(const std::string& prompt);

}  // namespace cli
