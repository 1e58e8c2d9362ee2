// Secrets for the command-line client, never from the command line, where
// other users and the shell history would see them. In order of choice:
// - from the descriptor of `--secrets-fd N`, one per line, without prompts;
// - at a prompt without echo on the terminal: standard input when it is
//   one, otherwise the controlling terminal, so that standard input can
//   carry data (a message to encrypt) while the secrets are typed;
// - without any terminal, from standard input, one per line.
#pragma once

#include <optional>
#include <string>

namespace cli {

// Secrets are read from `fd` from now on (--secrets-fd).
void readSecretsFrom(int fd);

// True when secrets are asked at a terminal, where a refused one can be
// asked again.
bool secretsAtTerminal();

// nullopt when the secrets' input has ended.
std::optional<std::string> readSecret(const std::string& prompt);

}  // namespace cli
