// Why no token could be reached before any token work, told apart from what
// the smart-card service reports about its readers: the service missing or
// stopped, no reader, readers without a token, a token another program holds
// exclusively. The start screen and the command-line client show the same
// texts.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct ReaderState {
    QString name;
    bool cardPresent = false;
    bool exclusive = false;  // another program holds the card for itself
};

// What the smart-card service says about its readers at one moment.
struct ReaderSnapshot {
    enum class Service { Running, NotRunning, NotInstalled };
    Service service = Service::Running;
    std::vector<ReaderState> readers;
};

// Takes a snapshot now (the platform's PC/SC adapter).
using ReaderProbe = std::function<ReaderSnapshot()>;

enum class StartCause {
    ServiceNotInstalled,
    ServiceNotRunning,
    NoReader,
    NoToken,
    HeldExclusively
};

// The cause of a failed token search that answered `result` (a plug-in code
// or a raw service result), judged with `snapshot` when there is one; nullopt
// when the search simply did not find exactly one token (two tokens, another
// kind of card), which the caller asks the user to fix.
std::optional<StartCause> startCause(int result, const ReaderSnapshot* snapshot);

// The user's message for a cause, as the start screen shows it (ending in
// the request to press "Старт"), and as one line for the command-line client.
QString causeText(StartCause cause);
QString causeLine(StartCause cause);

// One line for the start screen: whether a token is attached, or why the
// readers cannot be seen.
QString presenceText(const ReaderSnapshot& snapshot);
