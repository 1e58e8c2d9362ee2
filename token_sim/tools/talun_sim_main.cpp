// talun-sim: a virtual Talun token in a vpcd virtual reader. It connects to
// the reader's TCP port and answers the reader's power, reset, ATR and APDU
// messages until it is stopped, keeping its state in a file if asked, and
// injects the link faults its control socket is told to.
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "stop_signals.h"
#include "token_sim/card.h"
#include "token_sim/faults.h"
#include "vpcd_server.h"

namespace {

// parseOptions overwrites only what an option names, so the defaults quoted here are the initial
// values of Profile and ServerOptions; change them together.
const char* kUsage = R"(usage: talun-sim [options]
A virtual Talun token in a vpcd virtual reader.

  --port PORT             reader port on 127.0.0.1 (default 35963)
  --host ADDR             reader address (default 127.0.0.1)
  --state FILE            keep the token's state in FILE across runs; an
                          existing file wins over the profile options below
Faults on the link (counted in command APDUs, 1 being the next one):
  --control PATH          take control lines on the unix socket PATH (mode
                          0600), one a line, each answered "ok" or "error: ...":
                            fail-at K     command K gets no answer and is not
                                          applied (the client's SCardTransmit
                                          reports SCARD_E_INSUFFICIENT_BUFFER,
                                          the card stays in the reader)
                            drop-after N  command N is answered, then the card
                                          is pulled (the link closes, the
                                          session ends) until the next control
                                          line
                            delay MS      every command takes MS milliseconds
                            garbage-at K [random|truncated|status-byte]
                                          command K gets a malformed answer and
                                          is not applied
                            clear         no faults; a pulled card comes back
                          0 cancels a fault; other lines leave it as it is
  --fault LINE            a control line applied from the start (repeatable)
  --delay MS              the same as --fault "delay MS"
  --send LINE             with --control: send LINE to the talun-sim listening
                          there, print its answer, exit 0 on "ok", else 1
Profile of a new token:
  --version N|none        contents of F140 (default 6); none: no version file
  --puk-marker 00|01|none first byte of F141 (default 00)
  --chip NAME             chip identification (default ST23L80)
  --notepad-size N        notepad file size (default 12448)
  --no-notepad            the notepad file does not exist yet
  --notepad-policy pin|password
  --raw-reads             notepad reads answer raw data instead of 53 L / 53 81 L
  --t0                    speak T=0 (61xx / 6Cxx answers) instead of T=1
  --serial HEX            7-byte serial number as 14 hex digits
  --pin V --puk V --erase-password V --note-password V --key-change-password V
  --service-code HEX      8-byte service access code (16 hex digits); default
                          $CARDBRIDGE_SERVICE_ACCESS_CODE, else 3132333435363738
  --retries N             retry counter of every secret (default 10)
  --pairing TEXT          tokens with the same text share the point-to-point key
  --group-limit N         groups the token can hold (default 8)
  --seed N                seed of the token's random source (default: system)
  --other-card            a card that is not a Talun token
  --help
)";

struct Options {
    talun_sim::Profile profile;
    talun_sim::ServerOptions server;
    // Kept as text, in command-line order, until main has a link to apply them to.
    std::vector<std::string> faults;
    // Being set, even to an empty line, is what switches main to sending.
    std::optional<std::string> send;
};

// Works from left to right, so a repeated option overrides the earlier one, except for the fault
// lines, which add up. Bad input throws, and main turns that into the usage text and exit code 2.
void parseOptions(int argc, char** argv, Options& o) {
    talun_sim::Profile& p = o.profile;
    // Read before the options so that --service-code can override it. A value that is not exactly
    // 8 bytes of hex is ignored without a message.
    if (const char* env = std::getenv("CARDBRIDGE_SERVICE_ACCESS_CODE")) {
        talun_sim::Bytes code;
        if (talun_sim::parseHex(env, code) && code.size() == 8)
            std::copy(code.begin(), code.end(), p.serviceCode.begin());
    }
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        // Moves the loop's own i forward, so the word taken is not then read as an option. It
        // takes the next word whatever it looks like, even one starting with dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(opt + " needs a value");
            return argv[++i];
        };
        auto number = [&](long lo, long hi) {
            std::string v = value();
            char* end = nullptr;
            // Base 0 takes the C prefixes: "0x10" is 16 and "010" is 8.
            long n = std::strtol(v.c_str(), &end, 0);
            // An empty value needs its own test, because strtol then leaves end on the terminating
            // zero just as a full parse does.
            if (v.empty() || *end || n < lo || n > hi)
                throw std::invalid_argument("bad number for " + opt);
            return n;
        };
        auto hexBytes = [&](size_t n) {
            talun_sim::Bytes b;
            // The exact size matters because callers copy the result into fixed arrays. The
            // message counts digits, so n = 7 asks for 14.
            if (!talun_sim::parseHex(value(), b) || b.size() != n)
                throw std::invalid_argument(opt + " needs " + std::to_string(2 * n) +
                                            " hex digits");
            return b;
        };
        if (opt == "--help") {
            std::cout << kUsage;
            std::exit(0);
        } else if (opt == "--port") {
            o.server.port = static_cast<int>(number(1, 65535));
        } else if (opt == "--host") {
            o.server.host = value();
        } else if (opt == "--state") {
            o.server.stateFile = value();
        } else if (opt == "--control") {
            o.server.controlPath = value();
        } else if (opt == "--fault") {
            o.faults.push_back(value());
        } else if (opt == "--delay") {
            // Becomes an ordinary fault line, so its range is checked when main applies it, and a
            // later --fault clear cancels it.
            o.faults.push_back("delay " + value());
        } else if (opt == "--send") {
            o.send = value();
        } else if (opt == "--version") {
            // Looks ahead without consuming, since "none" is not a number. If --version is the
            // last word, the comparison falls on the option itself, which is not "none", so
            // number() goes on to report the missing value.
            if (argv[i + 1 < argc ? i + 1 : i] == std::string("none")) {
                ++i;
                p.version.reset();
            } else {
                p.version = static_cast<uint16_t>(number(0, 0xFFFF));
            }
        } else if (opt == "--puk-marker") {
            std::string v = value();
            // Three outcomes: "none" empties the marker, while "00" and "01" become 0 and 1
            // through the comparison with "01".
            if (v == "none")
                p.pukMarker.reset();
            else if (v == "00" || v == "01")
                p.pukMarker = static_cast<uint8_t>(v == "01");
            else
                throw std::invalid_argument("--puk-marker takes 00, 01 or none");
        } else if (opt == "--chip") {
            p.chip = value();
        } else if (opt == "--notepad-size") {
            p.notepadSize = static_cast<uint32_t>(number(1, 0xFFFF));
        } else if (opt == "--no-notepad") {
            p.notepadExists = false;
        } else if (opt == "--notepad-policy") {
            std::string v = value();
            if (v != "pin" && v != "password")
                throw std::invalid_argument("--notepad-policy takes pin or password");
            p.notepadPolicy = v == "pin" ? 0x05 : 0x11;
        } else if (opt == "--raw-reads") {
            p.taggedReads = false;
        } else if (opt == "--t0") {
            p.protocol = talun_sim::Protocol::T0;
        } else if (opt == "--serial") {
            auto b = hexBytes(7);
            std::copy(b.begin(), b.end(), p.serial.begin());
        } else if (opt == "--pin") {
            p.pin = value();
        } else if (opt == "--puk") {
            p.puk = value();
        } else if (opt == "--erase-password") {
            p.erasePassword = value();
        } else if (opt == "--note-password") {
            p.notePassword = value();
        } else if (opt == "--key-change-password") {
            p.keyChangePassword = value();
        } else if (opt == "--service-code") {
            auto b = hexBytes(8);
            std::copy(b.begin(), b.end(), p.serviceCode.begin());
        } else if (opt == "--retries") {
            p.retries = static_cast<int>(number(1, 15));
        } else if (opt == "--pairing") {
            p.pairing = value();
        } else if (opt == "--group-limit") {
            p.groupLimit = static_cast<int>(number(0, 255));
        } else if (opt == "--seed") {
            // Random takes a seed of 0 as a request for system entropy, so 0 does not give a
            // repeatable run.
            p.seed = static_cast<uint64_t>(number(0, LONG_MAX));
        } else if (opt == "--other-card") {
            p.otherCard = true;
        } else {
            throw std::invalid_argument("unknown option " + opt);
        }
    }
}

}  // namespace

// Exit codes: 2 for a bad command line or fault line, 1 for a state file that cannot be used or
// for serving that fails, 0 after a normal end. With --send the code is whatever sendControl
// returns.
int main(int argc, char** argv) {
    Options o;
    try {
        parseOptions(argc, argv, o);
    } catch (const std::exception& e) {
        std::cerr << "talun-sim: " << e.what() << "\n" << kUsage;
        return 2;
    }
    // Acts as a client of another running instance and returns before a card is built or the state
    // file is touched.
    if (o.send) {
        if (o.server.controlPath.empty()) {
            std::cerr << "talun-sim: --send needs --control\n";
            return 2;
        }
        return talun_sim::sendControl(o.server.controlPath, *o.send);
    }

    // Built from the profile first; a state file loaded below then replaces the state made here.
    talun_sim::Card card(o.profile);
    const std::string& stateFile = o.server.stateFile;
    if (!stateFile.empty()) {
        std::ifstream in(stateFile);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            // Text that is refused ends the run with the file unchanged, instead of starting a new
            // token over it.
            if (!card.loadState(text.str())) {
                std::cerr << "talun-sim: " << stateFile << " is not a token state\n";
                return 1;
            }
        } else if (!talun_sim::writeStateFile(card, stateFile)) {
            // A new token is saved before serving starts, so a path that cannot be written shows
            // up here and not after the first change.
            std::cerr << "talun-sim: cannot write " << stateFile << '\n';
            return 1;
        }
    }
    talun_sim::FaultyLink link(card);
    // Each line edits the plan left by the one before, so "fail-at 3" followed by "delay 50"
    // leaves both in force. The countdown begins with the first command served.
    for (const std::string& line : o.faults) {
        if (std::string error = talun_sim::applyFaultCommand(link, line); !error.empty()) {
            std::cerr << "talun-sim: " << line << ": " << error << '\n';
            return 2;
        }
    }

    // A write to a connection the other side has closed then returns an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    // From here on SIGTERM and SIGINT only set the flag, and only get through during a wait that
    // uses this mask. serveCard is given both so that it can notice the request and return; during
    // the start-up above, the signals still end the process in the default way.
    const sigset_t waitMask = talun_tools::catchStopSignals();
    return talun_sim::serveCard(card, link, o.server, &talun_tools::stopRequested, &waitMask) ? 0
                                                                                              : 1;
}
