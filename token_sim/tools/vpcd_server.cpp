/*
 * A single-threaded ppoll loop plays the card side of a vpcd connection: it dials out to the
 * reader, cuts the byte stream into length-prefixed messages and hands them to the card or through
 * the fault link. Answers to commands pass through one pending slot, sent at once or when their
 * delay runs out, and no further message is handled while it is full. The same loop serves control
 * connections whose lines change the fault link, even while an answer waits. A small client
 * function sends one such line from another process.
 */
#include "vpcd_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

namespace talun_sim {
namespace {

using Clock = std::chrono::steady_clock;

// vpcd cannot report a lost answer without dropping the link, but it refuses
// an answer larger than the client's buffer: the exchange fails and the card
// stays in the reader.
const Bytes kUndeliverable(0xFFFF, 0);

}  // namespace

// Only the temporary file is touched until the rename, so after a false return the earlier state
// file is still intact.
bool writeStateFile(const Card& card, const std::string& file) {
    // Write beside the file and rename, so a crash never leaves half a state.
    std::string tmp = file + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << card.saveState();
        // A failed open or write leaves the stream in a failed state, so this one test catches
        // both. The enclosing scope closes the file before it is renamed.
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::permissions(
        tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    std::filesystem::rename(tmp, file, ec);
    return !ec;
}

namespace {

// write may take only part of the data: if 4 of 10 bytes go out, the next round starts at p + 4
// with n = 6. Zero bytes succeed without a call.
bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool sendMessage(int fd, const Bytes& payload) {
    // Length and payload in one write, so the reader gets one segment.
    Bytes msg{static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    msg.insert(msg.end(), payload.begin(), payload.end());
    return writeAll(fd, msg.data(), msg.size());
}

int connectTo(const std::string& host, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton takes only a numeric IPv4 address; a host name such as "localhost" ends here with
    // -1.
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    // Without this, a small answer could be held back until earlier data is acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool unixAddress(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the copy below includes the terminating
    // null.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A listening socket only its owner may use: whoever reaches it controls the
// token's link.
int openControl(const std::string& path) {
    sockaddr_un addr;
    if (!unixAddress(path, addr)) {
        std::cerr << "talun-sim: control path too long: " << path << '\n';
        return -1;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at this path is refused instead of its
    // target being judged.
    if (::lstat(path.c_str(), &st) == 0) {
        // A socket left by a talun-sim that was killed; anything else is not ours.
        if (!S_ISSOCK(st.st_mode) || ::unlink(path.c_str()) != 0) {
            std::cerr << "talun-sim: " << path << " exists and is not a stale control socket\n";
            return -1;
        }
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // bind creates the socket file with the permissions the umask leaves, here owner only. The
    // umask belongs to the whole process, so it is put back right after.
    const mode_t old = ::umask(077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 4) != 0) {
        std::cerr << "talun-sim: cannot listen on " << path << ": " << std::strerror(errno) << '\n';
        ::close(fd);
        return -1;
    }
    return fd;
}

// Holds references only, so the card, link and options must outlive it. The descriptors are closed
// by run() on its way out, not by a destructor.
class Server {
  public:
    Server(Card& card, FaultyLink& link, const ServerOptions& options)
        : card_(card), link_(link), options_(options) {}

    bool run(const volatile std::sig_atomic_t* stop, const sigset_t* waitMask) {
        if (!options_.controlPath.empty() && (listen_ = openControl(options_.controlPath)) < 0)
            return false;
        while (!*stop) {
            const Clock::time_point now = Clock::now();
            // nextConnect_ starts at the clock's epoch, so the first attempt is made at once.
            // While the link is pulled no attempt is made.
            if (reader_ < 0 && !link_.pulled() && now >= nextConnect_) connectReader();
            // The clock is read again because connecting may have taken time. A pending answer
            // implies an open reader, since closeReader() clears both.
            if (pending_ && Clock::now() >= pending_->due) sendPending();

            std::vector<pollfd> fds;
            if (reader_ >= 0) {
                // Linux clears quick-ack after use; the reader sends its length
                // and payload separately, so without it every exchange waits
                // for the delayed acknowledgement.
                int one = 1;
                setsockopt(reader_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
                // With an answer pending no input is asked for, so further bytes stay in the
                // kernel; ppoll still reports a hangup or error with an event mask of 0.
                fds.push_back({reader_, static_cast<short>(pending_ ? 0 : POLLIN), 0});
            }
            if (listen_ >= 0) fds.push_back({listen_, POLLIN, 0});
            for (const Control& c : controls_) fds.push_back({c.fd, POLLIN, 0});

            timespec wait{};
            const auto until = wakeUp();
            if (until) {
                // A time already past becomes a zero wait. Otherwise the rest is split for
                // timespec: 1.5 s gives {1, 500000000}. With no deadline at all, ppoll waits for a
                // descriptor or a signal.
                auto left = std::max(*until - Clock::now(), Clock::duration::zero());
                auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                wait = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            }
            // A stop request interrupts the wait; the loop's test sees it.
            if (::ppoll(fds.data(), fds.size(), until ? &wait : nullptr, waitMask) < 0) continue;

            // The order reader, listener, controls matters: a descriptor number freed by closing
            // the reader may be reused by accept, but the reader's entry has been passed by then.
            // Nothing is accepted after a control closes, so no entry can refer to a newer
            // connection.
            for (const pollfd& p : fds) {
                if (!p.revents) continue;
                if (p.fd == reader_)
                    readReader();
                else if (p.fd == listen_)
                    acceptControl();
                else
                    serveControl(p.fd);
            }
            // serveControl() only marks a closed connection with -1; its entry is removed here,
            // once the pass is over.
            std::erase_if(controls_, [](const Control& c) { return c.fd < 0; });
        }
        // An answer still waiting out its delay is discarded, not sent.
        closeReader();
        for (Control& c : controls_) ::close(c.fd);
        if (listen_ >= 0) {
            ::close(listen_);
            ::unlink(options_.controlPath.c_str());
        }
        // control() does not write the state itself, so a change left by a power or reset message
        // may still need saving here.
        if (!options_.stateFile.empty() && card_.takeDirty())
            writeStateFile(card_, options_.stateFile);
        return true;
    }

  private:
    struct Control {
        int fd;
        std::string in;
    };
    // An answer waiting out the delay.
    struct Pending {
        Bytes message;
        bool drop;
        Clock::time_point due;
    };

    // The earlier of the pending answer's due time and the next connection attempt. Its reconnect
    // test must match the one in run(), or the loop would wake with nothing to do or sleep past an
    // attempt.
    std::optional<Clock::time_point> wakeUp() const {
        std::optional<Clock::time_point> at;
        if (pending_) at = pending_->due;
        if (reader_ < 0 && !link_.pulled() && (!at || nextConnect_ < *at)) at = nextConnect_;
        return at;
    }

    void connectReader() {
        reader_ = connectTo(options_.host, options_.port);
        // The reader may not be listening yet, or may come back later.
        if (reader_ < 0) {
            nextConnect_ = Clock::now() + std::chrono::milliseconds(100);
            return;
        }
        // Each connection begins with the card off and no leftover bytes, so half a message from
        // the old link cannot shift the framing of the new one.
        card_.powerOff();
        in_.clear();
    }

    // May be called with no reader open. nextConnect_ is left alone, so after a lost link the next
    // pass may reconnect immediately.
    void closeReader() {
        if (reader_ >= 0) ::close(reader_);
        reader_ = -1;
        pending_.reset();
        in_.clear();
    }

    void readReader() {
        uint8_t buf[4096];
        ssize_t r = ::read(reader_, buf, sizeof buf);
        if (r <= 0) {
            if (r < 0 && errno == EINTR) return;
            closeReader();
            return;
        }
        in_.insert(in_.end(), buf, buf + r);
        handleMessages();
    }

    // Every whole message in, in order; an answer waiting out its delay holds
    // back the rest (the reader sends none before it has the answer anyway).
    void handleMessages() {
        while (reader_ >= 0 && !pending_ && in_.size() >= 2) {
            const size_t len = static_cast<size_t>(in_[0] << 8 | in_[1]);
            // Waits for the rest of an incomplete message: a length of 5 needs 7 buffered bytes.
            // The bytes 00 01 04 are complete and reach control() with code 4. A length of 0 is
            // consumed and ignored.
            if (in_.size() < 2 + len) return;
            Bytes payload(in_.begin() + 2, in_.begin() + 2 + static_cast<std::ptrdiff_t>(len));
            // The message is removed before it is handled, because handling may send an answer and
            // re-enter this function on the same buffer.
            in_.erase(in_.begin(), in_.begin() + 2 + static_cast<std::ptrdiff_t>(len));
            if (len == 1) {
                control(payload[0]);
            } else if (len > 1) {
                command(payload);
            }
        }
    }

    // Power, reset and ATR requests of the reader.
    void control(uint8_t code) {
        switch (code) {
            case 0:
                card_.powerOff();
                break;
            case 1:
                card_.powerOn();
                break;
            case 2:
                card_.reset();
                break;
            case 4:
                // The ATR skips the pending slot and its delay; the other codes get no answer. A
                // failed send closes the reader, which also ends the loop in handleMessages().
                if (!sendMessage(reader_, card_.atr())) closeReader();
                break;
            default:
                break;
        }
    }

    // Must be called with the pending slot empty, as handleMessages() ensures; otherwise an unsent
    // answer would be overwritten.
    void command(const Bytes& apdu) {
        // Read before the exchange, so the delay is the one planned when the command arrived.
        const std::chrono::milliseconds delay = link_.plan().delay;
        std::optional<Bytes> answer = link_.exchange(apdu);
        // The state is written before the answer can leave, so the reader does not see a result
        // ahead of the attempt to save it.
        if (card_.takeDirty() && !options_.stateFile.empty() &&
            !writeStateFile(card_, options_.stateFile))
            std::cerr << "talun-sim: cannot write " << options_.stateFile << '\n';
        pending_ = Pending{answer ? std::move(*answer) : kUndeliverable, link_.pulled(),
                           Clock::now() + delay};
        if (delay.count() == 0) sendPending();
    }

    void sendPending() {
        const Pending p = std::move(*pending_);
        // Emptied before handleMessages() runs, which would otherwise stop at once; a command it
        // handles may fill the slot again.
        pending_.reset();
        // A pulled card: the reader sees its card gone once the link closes.
        if (!sendMessage(reader_, p.message) || p.drop) {
            closeReader();
            return;
        }
        handleMessages();
    }

    void acceptControl() {
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        constexpr size_t kMaxControls = 8;
        // A surplus connection is accepted and closed; left in the queue, it would keep the
        // listener readable and the loop spinning.
        if (controls_.size() >= kMaxControls) {
            ::close(fd);
            return;
        }
        controls_.push_back({fd, {}});
    }

    // One line in, one line out: "ok" or "error: ...".
    void serveControl(int fd) {
        auto it = std::find_if(controls_.begin(), controls_.end(),
                               [&](const Control& c) { return c.fd == fd; });
        if (it == controls_.end()) return;
        Control& c = *it;
        char buf[512];
        ssize_t r = ::read(c.fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) return;
        // End of stream or a read error drops the connection, and an unfinished line with it.
        bool keep = r > 0;
        if (keep) c.in.append(buf, static_cast<size_t>(r));
        for (size_t eol; keep && (eol = c.in.find('\n')) != std::string::npos;) {
            std::string line = c.in.substr(0, eol);
            c.in.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const bool wasPulled = link_.pulled();
            const std::string error = applyFaultCommand(link_, line);
            std::cerr << "talun-sim: control: " << line << (error.empty() ? "" : " (refused)")
                      << '\n';
            // Reconnects on the next pass once the link is no longer pulled, instead of waiting
            // out an older retry time.
            if (wasPulled && !link_.pulled()) nextConnect_ = Clock::now();
            const std::string reply = error.empty() ? "ok\n" : "error: " + error + '\n';
            keep = writeAll(c.fd, reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
        }
        constexpr size_t kMaxLine = 256;
        // Complete lines are already gone, so this limits only the unfinished rest: 256 bytes may
        // wait for their newline, 257 end the connection.
        if (c.in.size() > kMaxLine) keep = false;
        if (!keep) {
            ::close(c.fd);
            c.fd = -1;
        }
    }

    Card& card_;
    FaultyLink& link_;
    const ServerOptions& options_;
    int reader_ = -1;
    int listen_ = -1;
    Bytes in_;
    std::optional<Pending> pending_;
    Clock::time_point nextConnect_{};
    std::vector<Control> controls_;
};

}  // namespace

bool serveCard(Card& card, FaultyLink& link, const ServerOptions& options,
               const volatile std::sig_atomic_t* stop, const sigset_t* waitMask) {
    return Server(card, link, options).run(stop, waitMask);
}

int sendControl(const std::string& controlPath, const std::string& line) {
    sockaddr_un addr;
    // A newline inside the line would make the server see two commands and send two replies, while
    // only one is read here.
    if (line.find('\n') != std::string::npos || !unixAddress(controlPath, addr)) {
        std::cerr << "talun-sim: bad control path or line\n";
        return 1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::cerr << "talun-sim: no token listens on " << controlPath << '\n';
        if (fd >= 0) ::close(fd);
        return 1;
    }
    const std::string out = line + '\n';
    std::string reply;
    if (writeAll(fd, reinterpret_cast<const uint8_t*>(out.data()), out.size())) {
        // The token answers at once, even while a delayed answer waits.
        constexpr int kTimeoutMs = 10000;
        pollfd p{fd, POLLIN, 0};
        char c;
        // Reads byte by byte up to the newline. The timeout applies to each byte, and a timeout, a
        // closed connection or 256 bytes also end the reply.
        while (reply.size() < 256 && ::poll(&p, 1, kTimeoutMs) > 0 && ::read(fd, &c, 1) == 1 &&
               c != '\n')
            reply += c;
    }
    ::close(fd);
    if (reply == "ok") {
        std::cout << reply << '\n';
        return 0;
    }
    std::cerr << "talun-sim: " << (reply.empty() ? "no answer from the token" : reply) << '\n';
    return 1;
}

}  // namespace talun_sim
