// The persistent state as text, one item a line, binary values in hex, so a
// virtual token keeps its secrets, files, keys and groups across runs.
#include <sstream>

#include "card_internal.h"

namespace talun_sim {
namespace {

constexpr const char* kMagic = "talun-sim-state 1";

// The loader splits lines at white space, so the blanks that hex() puts between bytes must go, and
// an empty value needs a visible "-" or the words after it would shift one place.
std::string hexWord(std::span<const uint8_t> b) {
    std::string s = hex(b);
    std::erase(s, ' ');
    return s.empty() ? "-" : s;
}

bool unhexWord(const std::string& w, Bytes& out) {
    if (w == "-") {
        out.clear();
        return true;
    }
    return parseHex(w, out);
}

template <size_t N>
bool unhexFixed(const std::string& w, std::array<uint8_t, N>& out) {
    Bytes b;
    // The size test comes before the copy, so a wrong length leaves out untouched and never writes
    // past the array. A "-" decodes to no bytes and is refused for any N above zero.
    if (!unhexWord(w, b) || b.size() != N) return false;
    std::copy(b.begin(), b.end(), out.begin());
    return true;
}

}  // namespace

// Writes the lines loadState reads back. An item added here needs a branch there too, since an
// unknown keyword makes the whole load fail.
std::string Card::saveState() const {
    const State& s = *s_;
    std::ostringstream o;
    o << kMagic << '\n';
    o << "other " << s.otherCard << '\n';
    o << "protocol " << (s.protocol == Protocol::T0 ? "T0" : "T1") << '\n';
    // Text goes out as hex because a space or line break inside it would split the item.
    o << "chip " << hexWord(Bytes(s.chip.begin(), s.chip.end())) << '\n';
    o << "serial " << hexWord(s.serial) << '\n';
    o << "tagged " << s.taggedReads << '\n';
    o << "grouplimit " << s.groupLimit << '\n';
    // Streamed as an int: a uint8_t would be written as a character instead of a number.
    o << "policy " << int{s.policy} << '\n';
    o << "servicecode " << hexWord(s.serviceCode) << '\n';
    for (const auto& [fid, f] : s.masterFiles)
        o << "mf " << fid << ' ' << hexWord(f.fcp) << ' ' << hexWord(f.data) << '\n';
    for (const auto& [fid, f] : s.appFiles)
        o << "app " << fid << ' ' << hexWord(f.fcp) << ' ' << hexWord(f.data) << '\n';
    for (const auto& [ref, sec] : s.secrets)
        o << "secret " << int{ref} << ' ' << hexWord(sec.value) << ' ' << sec.left << ' ' << sec.max
          << '\n';
    o << "dskey " << hexWord(s.dsKey) << '\n';
    o << "p2pkey " << hexWord(s.p2pKey) << '\n';
    for (const auto& [ref, v] : s.loadedKeys)
        o << "loaded " << int{ref} << ' ' << hexWord(v) << '\n';
    for (const auto& g : s.groups)
        o << "group " << g.admin << ' ' << hexWord(Bytes(g.name.begin(), g.name.end())) << ' '
          << hexWord(g.key) << ' ' << hexWord(g.passPhrase) << '\n';
    // No line is written when nothing is pending.
    if (s.pending)
        o << "pending " << hexWord(s.pending->ephemeral) << ' '
          << hexWord(s.pending->passPhraseCheck) << '\n';
    return o.str();
}

bool Card::loadState(std::string_view text) {
    // Everything is read into a fresh state built from the card's profile, which replaces the live
    // one only after the last line is accepted. On failure the card keeps its old state. Branches
    // may therefore store a value before ok is tested, and an item with no line keeps what the
    // profile gave it.
    State n(s_->profile);
    std::istringstream in{std::string(text)};
    std::string line;
    // The first line must match exactly; the lines after it may come in any order.
    if (!std::getline(in, line) || line != kMagic) return false;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string key, a, b, c;
        l >> key;
        if (key.empty()) continue;
        Bytes bytes;
        bool ok = true;
        if (key == "other") {
            ok = static_cast<bool>(l >> n.otherCard);
        } else if (key == "protocol") {
            ok = static_cast<bool>(l >> a) && (a == "T0" || a == "T1");
            // Any other word also lands on T1 here, but ok is already false then and n is thrown
            // away.
            n.protocol = a == "T0" ? Protocol::T0 : Protocol::T1;
        } else if (key == "chip") {
            ok = l >> a && unhexWord(a, bytes);
            n.chip.assign(bytes.begin(), bytes.end());
        } else if (key == "serial") {
            ok = l >> a && unhexFixed(a, n.serial);
        } else if (key == "tagged") {
            ok = static_cast<bool>(l >> n.taggedReads);
        } else if (key == "grouplimit") {
            ok = static_cast<bool>(l >> n.groupLimit);
        } else if (key == "policy") {
            // Read as an int because extraction into a uint8_t would take one character, turning
            // "5" into 53.
            int p = 0;
            ok = static_cast<bool>(l >> p) && (p == kRefPin || p == kRefNote);
            n.policy = static_cast<uint8_t>(p);
        } else if (key == "servicecode") {
            ok = l >> a && unhexFixed(a, n.serviceCode);
        } else if (key == "mf" || key == "app") {
            unsigned fid = 0;
            ElementaryFile f;
            // The range test is made on the wide value: 70000 cast to 16 bits would pass as file
            // 4464. A repeated file number replaces the earlier entry.
            ok = l >> fid >> a >> b && fid <= 0xFFFF && unhexWord(a, f.fcp) && unhexWord(b, f.data);
            (key == "mf" ? n.masterFiles : n.appFiles)[static_cast<uint16_t>(fid)] = f;
        } else if (key == "secret") {
            int ref = 0;
            Secret sec;
            // References run from 1 to 255, so the cast to a byte below loses nothing in an
            // accepted line.
            ok = l >> ref >> a >> sec.left >> sec.max && unhexWord(a, sec.value) && ref > 0 &&
                 ref < 256;
            n.secrets[static_cast<uint8_t>(ref)] = sec;
        } else if (key == "dskey") {
            ok = l >> a && unhexFixed(a, n.dsKey);
        } else if (key == "p2pkey") {
            ok = l >> a && unhexFixed(a, n.p2pKey);
        } else if (key == "loaded") {
            int ref = 0;
            ok = l >> ref >> a && unhexWord(a, bytes) && ref > 0 && ref < 256;
            n.loadedKeys[static_cast<uint8_t>(ref)] = bytes;
        } else if (key == "group") {
            Group g;
            std::string d;
            ok = l >> g.admin >> a >> b >> d && unhexWord(a, bytes) && unhexFixed(b, g.key) &&
                 unhexWord(d, g.passPhrase);
            g.name.assign(bytes.begin(), bytes.end());
            // Groups are appended, so they keep the order they were saved in.
            n.groups.push_back(g);
        } else if (key == "pending") {
            PendingRequest p;
            ok = l >> a >> b && unhexFixed(a, p.ephemeral) && unhexFixed(b, p.passPhraseCheck);
            n.pending = p;
        } else {
            ok = false;
        }
        if (!ok) return false;
    }
    *s_ = std::move(n);
    return true;
}

}  // namespace talun_sim
