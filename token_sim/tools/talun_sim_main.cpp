// talun-sim: a virtual Talun token in a vpcd virtual reader. It connects to
// the reader's TCP port and answers the reader's power, reset, ATR and APDU
// messages until it is stopped, keeping its state in a file if asked.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "token_sim/card.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
// SIGTERM and SIGINT stay blocked except inside ppoll, so a stop request can
// never slip in between checking the flag and blocking on the socket.
sigset_t waitMask;

void onSignal(int) { stopRequested = 1; }

const char* kUsage = R"(usage: talun-sim [options]
A virtual Talun token in a vpcd virtual reader.

  --port PORT             reader port on 127.0.0.1 (default 35963)
  --host ADDR             reader address (default 127.0.0.1)
  --state FILE            keep the token's state in FILE across runs; an
                          existing file wins over the profile options below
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

bool parseProfile(int argc, char** argv, talun_sim::Profile& p, std::string& host, int& port,
                  std::string& stateFile) {
    if (const char* env = std::getenv("CARDBRIDGE_SERVICE_ACCESS_CODE")) {
        talun_sim::Bytes code;
        if (talun_sim::parseHex(env, code) && code.size() == 8)
            std::copy(code.begin(), code.end(), p.serviceCode.begin());
    }
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(opt + " needs a value");
            return argv[++i];
        };
        auto number = [&](long lo, long hi) {
            std::string v = value();
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 0);
            if (v.empty() || *end || n < lo || n > hi) throw std::invalid_argument("bad number for " + opt);
            return n;
        };
        auto hexBytes = [&](size_t n) {
            talun_sim::Bytes b;
            if (!talun_sim::parseHex(value(), b) || b.size() != n)
                throw std::invalid_argument(opt + " needs " + std::to_string(2 * n) + " hex digits");
            return b;
        };
        if (opt == "--help") {
            std::cout << kUsage;
            std::exit(0);
        } else if (opt == "--port") {
            port = static_cast<int>(number(1, 65535));
        } else if (opt == "--host") {
            host = value();
        } else if (opt == "--state") {
            stateFile = value();
        } else if (opt == "--version") {
            if (argv[i + 1 < argc ? i + 1 : i] == std::string("none")) {
                ++i;
                p.version.reset();
            } else {
                p.version = static_cast<uint16_t>(number(0, 0xFFFF));
            }
        } else if (opt == "--puk-marker") {
            std::string v = value();
            if (v == "none") p.pukMarker.reset();
            else if (v == "00" || v == "01") p.pukMarker = static_cast<uint8_t>(v == "01");
            else throw std::invalid_argument("--puk-marker takes 00, 01 or none");
        } else if (opt == "--chip") {
            p.chip = value();
        } else if (opt == "--notepad-size") {
            p.notepadSize = static_cast<uint32_t>(number(1, 0xFFFF));
        } else if (opt == "--no-notepad") {
            p.notepadExists = false;
        } else if (opt == "--notepad-policy") {
            std::string v = value();
            if (v != "pin" && v != "password") throw std::invalid_argument("--notepad-policy takes pin or password");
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
            p.seed = static_cast<uint64_t>(number(0, LONG_MAX));
        } else if (opt == "--other-card") {
            p.otherCard = true;
        } else {
            throw std::invalid_argument("unknown option " + opt);
        }
    }
    return true;
}

bool saveState(const talun_sim::Card& card, const std::string& file) {
    // Write beside the file and rename, so a crash never leaves half a state.
    std::string tmp = file + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << card.saveState();
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::permissions(tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    std::filesystem::rename(tmp, file, ec);
    return !ec;
}

bool readFull(int fd, uint8_t* buf, size_t n) {
    while (n > 0) {
        // Linux clears quick-ack after use; the reader sends its length and
        // payload separately, so without it every exchange waits for the
        // delayed acknowledgement.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        pollfd pfd{fd, POLLIN, 0};
        if (ppoll(&pfd, 1, nullptr, &waitMask) < 0) return false;  // a stop request
        ssize_t r = ::read(fd, buf, n);
        if (r <= 0) return false;
        buf += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool sendMessage(int fd, const talun_sim::Bytes& payload) {
    // Length and payload in one write, so the reader gets one segment.
    talun_sim::Bytes msg{static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    msg.insert(msg.end(), payload.begin(), payload.end());
    const uint8_t* p = msg.data();
    size_t n = msg.size();
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int connectTo(const std::string& host, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Serves one reader connection until it closes or a stop is requested.
void serve(int fd, talun_sim::Card& card, const std::string& stateFile) {
    card.powerOff();
    uint8_t header[2];
    talun_sim::Bytes payload;
    while (!stopRequested && readFull(fd, header, 2)) {
        size_t len = static_cast<size_t>(header[0] << 8 | header[1]);
        payload.resize(len);
        if (len > 0 && !readFull(fd, payload.data(), len)) break;
        if (len == 1) {
            switch (payload[0]) {
                case 0: card.powerOff(); break;
                case 1: card.powerOn(); break;
                case 2: card.reset(); break;
                case 4:
                    if (!sendMessage(fd, card.atr())) return;
                    break;
                default: break;
            }
            continue;
        }
        if (!sendMessage(fd, card.transmit(payload))) break;
        if (card.takeDirty() && !stateFile.empty() && !saveState(card, stateFile))
            std::cerr << "talun-sim: cannot write " << stateFile << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    talun_sim::Profile profile;
    std::string host = "127.0.0.1", stateFile;
    int port = 35963;
    try {
        parseProfile(argc, argv, profile, host, port, stateFile);
    } catch (const std::exception& e) {
        std::cerr << "talun-sim: " << e.what() << "\n" << kUsage;
        return 2;
    }

    talun_sim::Card card(profile);
    if (!stateFile.empty()) {
        std::ifstream in(stateFile);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            if (!card.loadState(text.str())) {
                std::cerr << "talun-sim: " << stateFile << " is not a token state\n";
                return 1;
            }
        } else if (!saveState(card, stateFile)) {
            std::cerr << "talun-sim: cannot write " << stateFile << '\n';
            return 1;
        }
    }

    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);

    // The reader may not be listening yet, or may go away and come back:
    // keep reconnecting until stopped.
    while (!stopRequested) {
        int fd = connectTo(host, port);
        if (fd < 0) {
            timespec pause{0, 100 * 1000 * 1000};
            ppoll(nullptr, 0, &pause, &waitMask);
            continue;
        }
        serve(fd, card, stateFile);
        ::close(fd);
    }
    if (!stateFile.empty() && card.takeDirty()) saveState(card, stateFile);
    return 0;
}
