// Card core: construction from a profile, the T=0/T=1 answer rules, files
// and secrets. Key, group and duplication commands are in card_keys.cpp.
#include <algorithm>
#include <cstring>

#include "card_internal.h"

namespace talun_sim {
namespace {

// select() compares the name as a whole, so a prefix of it does not match.
constexpr uint8_t kAppName[] = {'T', 'A', 'L', 'U', 'N', '_', 'P', 'S', 'C', 'H'};
// The access bytes are reported in the file's FCP. mayRead() and mayWrite() decide by file id and
// do not consult them, so a change here must be matched there.
constexpr uint8_t kOpenAccess[6] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
constexpr uint8_t kNotepadAccess[6] = {0x00, 0xFF, 0xFF, 0x05, 0x05, 0x05};
// Largest data field of one answer: the reader's buffer is 258 bytes with
// the status word.
constexpr size_t kMaxAnswer = 256;

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The caller makes sure that two bytes can be read at `p`.
uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

}  // namespace

// The length 0x13 counts what follows it: 4 bytes for tag 80, 3 for 82, 4 for 83 and 8 for 86 make
// 19. It has to change with the fields. The size is held in two bytes: 12448 becomes 30 A0.
Bytes fcpFor(uint16_t fid, size_t size, const uint8_t access[6]) {
    Bytes f{
        0x62, 0x13, 0x80, 0x02, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), 0x82,
        0x01, 0x01, 0x83, 0x02, static_cast<uint8_t>(fid >> 8),  static_cast<uint8_t>(fid),  0x86,
        0x06};
    f.insert(f.end(), access, access + 6);
    return f;
}

ElementaryFile makeFile(uint16_t fid, size_t size, const uint8_t access[6]) {
    return ElementaryFile{Bytes(size, 0), fcpFor(fid, size, access)};
}

// Builds the starting state from the profile: settings first, then the files, then the secrets and
// keys. Later commands change this state and not the profile.
Card::Card(const Profile& p) : s_(std::make_unique<State>(p)) {
    State& s = *s_;
    s.otherCard = p.otherCard;
    s.protocol = p.protocol;
    s.chip = p.chip;
    s.serial = p.serial;
    s.taggedReads = p.taggedReads;
    s.groupLimit = p.groupLimit;
    s.policy = p.notepadPolicy;
    s.serviceCode = p.serviceCode;

    s.masterFiles[kFidBuffer] = makeFile(kFidBuffer, 256, kOpenAccess);
    // An absent file is not the same as a zero one: SELECT fails on it, while version() gives 0
    // for both.
    if (p.version) {
        auto f = makeFile(kFidVersion, 2, kOpenAccess);
        // Stored high byte first, the way version() reads it: 6 becomes 00 06.
        f.data = {static_cast<uint8_t>(*p.version >> 8), static_cast<uint8_t>(*p.version)};
        s.appFiles[kFidVersion] = f;
    }
    if (p.pukMarker) {
        auto f = makeFile(kFidPukMarker, 1, kOpenAccess);
        f.data[0] = *p.pukMarker;
        s.appFiles[kFidPukMarker] = f;
    }
    if (p.notepadExists)
        s.appFiles[kFidNotepad] = makeFile(kFidNotepad, p.notepadSize, kNotepadAccess);

    // The profile's retry count is both the attempts left and the maximum that a correct value
    // restores.
    auto secret = [&](uint8_t ref, Bytes v) {
        s.secrets[ref] = Secret{std::move(v), p.retries, p.retries};
    };
    secret(kRefPin, bytesOf(p.pin));
    secret(kRefPuk, bytesOf(p.puk));
    secret(kRefErase, bytesOf(p.erasePassword));
    secret(kRefNote, bytesOf(p.notePassword));
    secret(kRefKeyChange, bytesOf(p.keyChangePassword));
    secret(kRefServiceCode, Bytes(p.serviceCode.begin(), p.serviceCode.end()));

    s.newDsKey();
    // With a pairing text the key is derived from the text alone, so two tokens created with the
    // same text get the same key. Otherwise it is drawn from this token's random source.
    s.p2pKey =
        p.pairing.empty()
            ? s.rng.key()
            : prf(kPublicKey, "pairing",
                  std::span(reinterpret_cast<const uint8_t*>(p.pairing.data()), p.pairing.size()));
}

// Defined here because the header only declares State, and deleting it through the unique_ptr
// needs the full type.
Card::~Card() = default;
Card::Card(const Card& other) : s_(std::make_unique<State>(*other.s_)) {}
Card& Card::operator=(const Card& other) {
    // The new state is complete before the old one is released, so a copy that throws leaves this
    // card unchanged.
    if (this != &other) s_ = std::make_unique<State>(*other.s_);
    return *this;
}
// A moved-from card has no State; it may be assigned to or destroyed, but its other methods must
// not be called.
Card::Card(Card&&) noexcept = default;
Card& Card::operator=(Card&&) noexcept = default;

Bytes Card::atr() const {
    // Historical bytes "TALUN"; T=1 is announced in TD1, which also calls for
    // the check byte. A T=0 token announces no protocol (T=0 is implicit).
    const Bytes hist{'T', 'A', 'L', 'U', 'N'};
    Bytes atr{0x3B};
    // Gives 3B 05 54 41 4C 55 4E: the low half of the second byte counts the historical bytes.
    if (s_->protocol == Protocol::T0) {
        atr.push_back(static_cast<uint8_t>(hist.size()));
        atr.insert(atr.end(), hist.begin(), hist.end());
        return atr;
    }
    // 0x85 here: the top bit says that TD1 follows, the low half that there are 5 historical
    // bytes. TD1 is then 01, for T=1.
    atr.push_back(static_cast<uint8_t>(0x80 | hist.size()));
    atr.push_back(0x01);
    atr.insert(atr.end(), hist.begin(), hist.end());
    uint8_t tck = 0;
    // The check byte makes the XOR of everything after the leading 3B zero, so the loop starts at
    // 1. For 85 01 54 41 4C 55 4E it is C6.
    for (size_t i = 1; i < atr.size(); ++i) tck ^= atr[i];
    atr.push_back(tck);
    return atr;
}

// Forgets what belongs to the session and keeps files, secrets, counters and groups. A field added
// to State for the length of a session must be cleared here too, or it would survive a reset.
void Card::State::endSession() {
    currentDf = Df::None;
    currentEf.reset();
    verified.clear();
    mseKeyRef = 0;
    selectedGroup.reset();
    sessionKey.reset();
    streamPos = 0;
    pendingResponse.clear();
    replayHeader.clear();
    replayData.clear();
    dupExport.reset();
    dupPos = 0;
    dupImport.clear();
    listPos.reset();
}

void Card::powerOff() {
    s_->endSession();
}
// Ends the session as powerOff() does; running it twice in a row changes nothing more.
void Card::powerOn() {
    s_->endSession();
}
void Card::reset() {
    s_->endSession();
}

// Looks in the application directory whatever is selected. A missing file or one shorter than two
// bytes counts as version 0.
uint16_t Card::State::version() const {
    auto it = appFiles.find(kFidVersion);
    if (it == appFiles.end() || it->second.data.size() < 2) return 0;
    return be16(it->second.data.data());
}

// Null until a SELECT has picked the master file or the application; callers must check.
std::map<uint16_t, ElementaryFile>* Card::State::currentDir() {
    switch (currentDf) {
        case Df::Master:
            return &masterFiles;
        case Df::App:
            return &appFiles;
        default:
            return nullptr;
    }
}

// Looks the file up afresh on each call, so selection is kept as an id and not as a pointer. Null
// when no directory or no file is selected.
ElementaryFile* Card::State::currentFile() {
    auto* dir = currentDir();
    if (!dir || !currentEf) return nullptr;
    auto it = dir->find(*currentEf);
    return it == dir->end() ? nullptr : &it->second;
}

Group* Card::State::findGroup(const std::string& name) {
    auto it =
        std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == name; });
    return it == groups.end() ? nullptr : &*it;
}

bool Card::State::verifiedAny(std::initializer_list<uint8_t> refs) const {
    return std::any_of(refs.begin(), refs.end(), [&](uint8_t r) { return verified.count(r) != 0; });
}

// The order of stages matters: parse, hand out a waiting T=0 answer, try a repeat after 6C, run
// the command, then shape its answer for the protocol. Handlers return whole answers and, but for
// the answerOnly flag, leave the T=0 and T=1 differences to the end of this method.
Bytes Card::transmit(std::span<const uint8_t> bytes) {
    State& s = *s_;
    auto withSw = [](Bytes data, uint16_t sw) {
        data.push_back(static_cast<uint8_t>(sw >> 8));
        data.push_back(static_cast<uint8_t>(sw));
        return data;
    };

    auto parsed = parseApdu(bytes);
    // Returns before the waiting answers below are touched, so a malformed command does not
    // discard them.
    if (!parsed) return withSw({}, kSwWrongLength);
    const Apdu& a = *parsed;

    // GET RESPONSE hands out what a T=0 case-4 command left behind.
    if (a.cla == 0x00 && a.ins == 0xC0) {
        if (a.p1p2() != 0) return withSw({}, kSwBadP1P2);
        if (s.pendingResponse.empty()) return withSw({}, kSwConditions);
        // With 21 bytes waiting, Le 16 takes 16 and answers 61 05; the next call takes the last 5
        // and ends with the OK word. Exactly 256 left shows as 61 00.
        size_t n = std::min(a.expected(), s.pendingResponse.size());
        Bytes out(s.pendingResponse.begin(), s.pendingResponse.begin() + n);
        s.pendingResponse.erase(s.pendingResponse.begin(), s.pendingResponse.begin() + n);
        size_t rest = s.pendingResponse.size();
        return withSw(out, rest ? static_cast<uint16_t>(0x6100 | (rest & 0xFF)) : kSwOk);
    }
    // Any other well-formed command gives up the rest of the previous answer.
    s.pendingResponse.clear();

    // A command re-sent with the length a 6C answer named gets the answer that
    // was already computed, so answering 6C never consumes a part or a value.
    if (!s.replayHeader.empty()) {
        Bytes header(bytes.begin(), bytes.begin() + 4);
        // A repeat has the same four header bytes, no data and a lone P3 naming the stored size.
        // P3 00 stands for 256, which matches the 6C 00 sent for a 256-byte answer.
        bool replay = header == s.replayHeader && a.data.empty() && a.p3 &&
                      a.expected() == s.replayData.size();
        Bytes data = std::move(s.replayData);
        // The stored answer is good for one command: it is dropped even when that command is
        // something else, which then runs as usual.
        s.replayHeader.clear();
        s.replayData.clear();
        if (replay) return withSw(std::move(data), kSwOk);
    }

    Reply r;
    const bool t0 = s.protocol == Protocol::T0;
    if (s.otherCard) {
        bool selectMaster = a.cla == 0 && a.ins == 0xA4 && a.p1 == 0 && a.data.size() == 2 &&
                            be16(a.data.data()) == kFidMaster;
        // A card that is not a Talun token knows SELECT of the master file alone; another SELECT
        // reports not found, and other instructions report as unknown.
        r = selectMaster ? status(kSwOk) : status(a.ins == 0xA4 ? kSwNotFound : kSwBadIns);
    } else if (a.cla == 0x10 && a.ins != 0x2A) {
        // Chaining is accepted for INS 2A alone, so in the switch below CLA 10 comes with that
        // instruction.
        r = status(kSwChainingUnsupported);
    } else if (a.cla == 0x00 || a.cla == 0x10) {
        switch (a.ins) {
            case 0xA4:
                r = s.select(a);
                break;
            case 0xB0:
                r = s.readBinary(a);
                break;
            case 0xB1:
                r = s.readAtOffset(a);
                break;
            case 0xD7:
                r = s.updateAtOffset(a);
                break;
            case 0xE0:
                r = s.createFile(a);
                break;
            case 0x20:
                r = s.verify(a);
                break;
            case 0x24:
                r = s.changeReference(a);
                break;
            case 0x2C:
                r = s.resetRetryCounter(a);
                break;
            case 0x22:
                r = s.manageEnvironment(a);
                break;
            case 0x2A:
                r = s.performOperation(a);
                break;
            case 0x84:
                r = s.getChallenge(a);
                break;
            default:
                r = status(kSwBadIns);
        }
    } else if (a.cla == 0x80) {
        switch (a.ins) {
            case 0xFE:
                r = s.identify(a);
                break;
            case 0x36:
                r = s.keyBlock(a);
                break;
            case 0x3A:
                r = s.groupCommand(a);
                break;
            case 0x3C:
                r = s.joinCommand(a);
                break;
            case 0x34:
                r = s.writeDuplication(a);
                break;
            case 0x38:
                r = s.maintenance(a);
                break;
            case 0x32:
                r = s.notepadPolicy(a);
                break;
            default:
                r = status(kSwBadIns);
        }
    } else if (a.cla == 0x90) {
        switch (a.ins) {
            case 0x3A:
                r = s.groupListPart(a);
                break;
            case 0x34:
                // INS 34 under this class goes both ways: P1 01 reads, other values write.
                r = a.p1 == 0x01 ? s.readDuplication(a) : s.writeDuplication(a);
                break;
            default:
                r = status(kSwBadIns);
        }
    } else {
        r = status(kSwBadCla);
    }

    // An error carries its status word alone; data a handler returned with it is dropped. Commands
    // with nothing to return also end here, before any T=0 length handling.
    if (r.sw != kSwOk || r.data.empty()) return withSw({}, r.sw);
    if (r.answerOnly) {
        size_t want = a.expected();
        // T=0 needs the exact length. Reading the two-byte version with Le 00 asks for 256, so the
        // answer is 6C 02; the same command with 02 then gets the stored 00 06 without running
        // again.
        if (t0 && want != r.data.size()) {
            s.replayHeader.assign(bytes.begin(), bytes.begin() + 4);
            s.replayData = std::move(r.data);
            return withSw({}, static_cast<uint16_t>(0x6C00 | (s.replayData.size() & 0xFF)));
        }
        // Under T=1 a short Le cuts the answer, and a long one gets what there is.
        if (want < r.data.size()) r.data.resize(want);
        return withSw(std::move(r.data), kSwOk);
    }
    if (t0) {
        // T=0 carries no answer with a command that sent data: announce it.
        s.pendingResponse = std::move(r.data);
        // The low byte is the waiting length, so 256 is announced as 61 00 and fetched with Le 00.
        return withSw({}, static_cast<uint16_t>(0x6100 | (s.pendingResponse.size() & 0xFF)));
    }
    return withSw(std::move(r.data), kSwOk);
}

// ---- files ----

Reply Card::State::select(const Apdu& a) {
    if (a.p1 == 0x04 && a.p2 == 0x0C) {
        // The four-iterator form compares lengths as well. On a mismatch the earlier selection
        // stays.
        if (!std::equal(a.data.begin(), a.data.end(), std::begin(kAppName), std::end(kAppName)))
            return status(kSwNotFound);
        // Verified secrets are kept: selecting again does not end the session.
        currentDf = Df::App;
        currentEf.reset();
        return status(kSwOk);
    }
    if (a.p1 != 0x00 || (a.p2 != 0x0C && a.p2 != 0x00)) return status(kSwBadP1P2);
    if (a.data.size() != 2) return status(kSwWrongLength);
    uint16_t fid = be16(a.data.data());
    // The master file can be selected from anywhere, even first thing after a reset.
    if (fid == kFidMaster) {
        currentDf = Df::Master;
        currentEf.reset();
        return status(kSwOk);
    }
    auto* dir = currentDir();
    // Other ids are searched for in the current directory alone. A failed SELECT keeps the file
    // selected before.
    if (!dir || !dir->count(fid)) return status(kSwNotFound);
    currentEf = fid;
    // The SELECT carried data, so answerOnly is false: under T=0 the 21-byte FCP is announced as
    // 61 15 and fetched with GET RESPONSE.
    if (a.p2 == 0x00) return Reply{dir->at(fid).fcp, kSwOk, false};
    return status(kSwOk);
}

namespace {

// The notepad opens to whichever secret the policy names, so changing the policy changes the
// secret needed at once. Other files are readable without one.
bool mayRead(const Card::State& s, uint16_t fid) {
    return fid != kFidNotepad || s.verified.count(s.policy);
}

// Files made by createFile() under other ids fall to the default: they can be read but not
// updated.
bool mayWrite(const Card::State& s, uint16_t fid) {
    switch (fid) {
        case kFidNotepad:
            return s.verified.count(s.policy) != 0;
        case kFidVersion:
            return s.verified.count(kRefServiceCode) != 0;
        case kFidPukMarker:
            return s.verified.count(kRefPuk) != 0;
        case kFidBuffer:
            return true;
        default:
            return false;
    }
}

// The offset form's data field starts with 54 02 OH OL.
std::optional<size_t> offsetOf(const Bytes& d) {
    // 54 02 00 64 gives 100. Bytes after the first four are the caller's to check.
    if (d.size() < 4 || d[0] != 0x54 || d[1] != 0x02) return std::nullopt;
    return be16(&d[2]);
}

}  // namespace

Reply Card::State::readBinary(const Apdu& a) {
    ElementaryFile* f = currentFile();
    if (!f) return status(kSwNoCurrentEf);
    // The top bit of P1 is refused, so the offset taken from P1 P2 ends at 0x7FFF. Later parts of
    // a longer file need the offset form.
    if (a.p1 & 0x80) return status(kSwBadP1P2);
    if (!a.data.empty()) return status(kSwWrongLength);
    if (!mayRead(*this, *currentEf)) return status(kSwNotAllowed);
    size_t off = a.p1p2();
    // An offset equal to the size is refused too, so at least one byte is left to return.
    if (off >= f->data.size()) return status(kSwBadOffset);
    size_t n = std::min(f->data.size() - off, kMaxAnswer);
    // Offers up to 256 bytes and leaves cutting them to Le, or the 6C answer, to transmit().
    return Reply{Bytes(f->data.begin() + off, f->data.begin() + off + n), kSwOk, true};
}

Reply Card::State::readAtOffset(const Apdu& a) {
    if (a.p1p2() != 0) return status(kSwBadP1P2);
    auto off = offsetOf(a.data);
    // An empty data field is reported as a length error, a wrongly formed one as bad data.
    if (!off || a.data.size() != 4) return status(a.data.empty() ? kSwWrongLength : kSwBadData);
    ElementaryFile* f = currentFile();
    if (!f) return status(kSwNoCurrentEf);
    if (!mayRead(*this, *currentEf)) return status(kSwNotAllowed);
    if (*off >= f->data.size()) return status(kSwBadOffset);
    auto from = f->data.begin() + static_cast<std::ptrdiff_t>(*off);
    if (!taggedReads) {
        size_t n = std::min(f->data.size() - *off, kMaxAnswer);
        return Reply{Bytes(from, from + static_cast<std::ptrdiff_t>(n)), kSwOk, false};
    }
    // 53 81 L leaves room for 253 data bytes in one answer.
    size_t n = std::min(f->data.size() - *off, kMaxAnswer - 3);
    Bytes out{0x53};
    // Lengths from 0x80 need the 81 prefix: 100 bytes start with 53 64, 200 bytes with 53 81 C8.
    if (n >= 0x80) out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(n));
    return Reply{std::move(out), kSwOk, false};
}

Reply Card::State::updateAtOffset(const Apdu& a) {
    if (a.p1p2() != 0) return status(kSwBadP1P2);
    auto off = offsetOf(a.data);
    if (!off || a.data.size() < 6 || a.data[4] != 0x53) return status(kSwBadData);
    size_t len, at;
    // 53 81 L puts the data at byte 7, 53 L at byte 6; in the short form L must be below 0x80.
    if (a.data[5] == 0x81) {
        if (a.data.size() < 7) return status(kSwBadData);
        len = a.data[6];
        at = 7;
    } else {
        if (a.data[5] >= 0x80) return status(kSwBadData);
        len = a.data[5];
        at = 6;
    }
    // The length must match the bytes sent exactly, and an empty write is refused.
    if (a.data.size() - at != len || len == 0) return status(kSwWrongLength);
    ElementaryFile* f = currentFile();
    if (!f) return status(kSwNoCurrentEf);
    if (!mayWrite(*this, *currentEf)) return status(kSwNotAllowed);
    if (*off >= f->data.size()) return status(kSwBadOffset);
    // A write that runs past the end is refused whole: 100 bytes at 12400 of a 12448-byte notepad
    // change nothing.
    if (*off + len > f->data.size()) return status(kSwNoRoom);
    std::copy(a.data.begin() + static_cast<std::ptrdiff_t>(at), a.data.end(),
              f->data.begin() + static_cast<std::ptrdiff_t>(*off));
    dirty = true;
    return status(kSwOk);
}

Reply Card::State::createFile(const Apdu& a) {
    if (a.p1p2() != 0) return status(kSwBadP1P2);
    if (!verified.count(kRefServiceCode)) return status(kSwNotAllowed);
    auto* dir = currentDir();
    if (!dir) return status(kSwNoCurrentEf);
    const Bytes& d = a.data;
    // The template's one-byte length must cover the rest of the data exactly.
    if (d.size() < 2 || d[0] != 0x62 || d[1] != d.size() - 2) return status(kSwBadData);
    std::optional<size_t> size;
    std::optional<uint16_t> fid;
    // Walks tag, length and value. Unknown tags are skipped, and of a repeated 80 or 83 the last
    // one counts.
    for (size_t i = 2; i + 2 <= d.size();) {
        uint8_t tag = d[i], len = d[i + 1];
        // Checked before be16() reads the value, which could otherwise lie past the end of the
        // data.
        if (i + 2 + len > d.size()) return status(kSwBadData);
        if (tag == 0x80 && len == 2) size = be16(&d[i + 2]);
        if (tag == 0x83 && len == 2) fid = be16(&d[i + 2]);
        i += 2 + len;
    }
    if (!size || !fid || *size == 0 || *fid == kFidMaster) return status(kSwBadData);
    // An existing file is not replaced, so its contents cannot be lost through CREATE FILE.
    if (dir->count(*fid)) return status(kSwFileExists);
    (*dir)[*fid] = ElementaryFile{Bytes(*size, 0), d};
    // The new file is selected at once. It starts as zero bytes and keeps the template as sent for
    // its FCP.
    currentEf = *fid;
    dirty = true;
    return status(kSwOk);
}

// ---- secrets ----

Reply Card::State::verify(const Apdu& a) {
    if (a.p1 != 0x00) return status(kSwBadP1P2);
    auto it = secrets.find(a.p2);
    if (it == secrets.end()) return status(kSwNoReference);
    Secret& sec = it->second;
    // The last hex digit holds the attempts left: 10 gives 63 CA. More than 15 would spill into
    // the next digit, so it is capped.
    auto counter = [&] { return static_cast<uint16_t>(0x63C0 | std::min(sec.left, 15)); };
    // Comes first, so a blocked secret refuses the right value and the status query as well.
    if (sec.left == 0) return status(kSwBlocked);
    // Without a value VERIFY only reports: it uses no attempt.
    if (a.data.empty()) return status(verified.count(a.p2) ? kSwOk : counter());
    // A value this short is refused before the comparison and uses no attempt.
    if (a.data.size() < 4) return status(kSwWrongLength);
    // Set for both outcomes, since either can change the counter, which is part of the persistent
    // state.
    dirty = true;
    if (equalSecret(a.data, sec.value)) {
        sec.left = sec.max;
        verified.insert(a.p2);
        return status(kSwOk);
    }
    // `left` is at least 1 here, as 0 has already returned. The last wrong try answers 63 C0,
    // later ones that the secret is blocked.
    --sec.left;
    // A wrong value also withdraws an earlier successful verification.
    verified.erase(a.p2);
    return status(counter());
}

Reply Card::State::changeReference(const Apdu& a) {
    if (a.p1 != 0x01) return status(kSwBadP1P2);
    const uint8_t ref = a.p2;
    switch (ref) {
        case kRefPin:
        case kRefNote:
        case kRefPuk:
        case kRefErase: {
            // The PUK stands in for the PIN and the notepad password after an
            // unblock; other secrets need their own old value.
            bool allowed = verified.count(ref) ||
                           ((ref == kRefPin || ref == kRefNote) && verified.count(kRefPuk));
            if (!allowed) return status(kSwNotAllowed);
            if (a.data.size() < 4) return status(kSwWrongLength);
            Secret& sec = secrets[ref];
            sec.value = a.data;
            // A new value comes with a full counter, so this also lifts a block on the secret.
            sec.left = sec.max;
            dirty = true;
            return status(kSwOk);
        }
        case 0x0D:
        case 0x1D:
        case 0x0F:
        case 0x15:
            if (!verified.count(kRefKeyChange)) return status(kSwNotAllowed);
            // Must come before the copy below, which writes as many bytes into p2pKey as were
            // sent.
            if (a.data.size() != 32) return status(kSwWrongLength);
            // The point-to-point key is the one this token encrypts with; the
            // other loaded keys are kept as given.
            if (ref == 0x0D)
                std::copy(a.data.begin(), a.data.end(), p2pKey.begin());
            else
                loadedKeys[ref] = a.data;
            dirty = true;
            return status(kSwOk);
        default:
            return status(kSwNoReference);
    }
}

Reply Card::State::resetRetryCounter(const Apdu& a) {
    if (a.p1 != 0x03) return status(kSwBadP1P2);
    if (a.p2 != kRefPin && a.p2 != kRefNote) return status(kSwNoReference);
    if (!verified.count(kRefPuk)) return status(kSwNotAllowed);
    // Restores the attempts and leaves the value alone. To set a new PIN, CHANGE REFERENCE DATA
    // follows while the PUK is still verified.
    secrets[a.p2].left = secrets[a.p2].max;
    dirty = true;
    return status(kSwOk);
}

// ---- identity ----

Reply Card::State::getChallenge(const Apdu& a) {
    if (a.p1p2() != 0 || !a.data.empty()) return status(kSwBadP1P2);
    // Makes as many bytes as were asked for, so transmit() has nothing to cut or to correct with
    // 6C. Le 00 gives 256.
    return Reply{rng.bytes(a.expected()), kSwOk, true};
}

Reply Card::State::identify(const Apdu& a) {
    if (a.p2 != 0x00 || !a.data.empty()) return status(kSwBadP1P2);
    if (a.p1 == 0x00) {
        Bytes out{0x80, 0x07};
        std::string name = chip;
        // Pads or cuts the name to 7 characters, to agree with the length byte 07 before it.
        name.resize(7, ' ');
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), {0x01, 0x00, 0x00});
        return Reply{std::move(out), kSwOk, true};
    }
    if (a.p1 == 0x06) return Reply{Bytes(serial.begin(), serial.end()), kSwOk, true};
    return status(kSwBadP1P2);
}

// ---- introspection ----

int Card::retriesLeft(uint8_t ref) const {
    auto it = s_->secrets.find(ref);
    // -1 marks an unknown reference, as distinct from 0 for a blocked secret.
    return it == s_->secrets.end() ? -1 : it->second.left;
}

void Card::setRetriesLeft(uint8_t ref, int left) {
    auto it = s_->secrets.find(ref);
    // Clamped to 0 and the secret's maximum; an unknown reference is ignored. The dirty flag is
    // left alone, since it tells of changes made by commands.
    if (it != s_->secrets.end()) it->second.left = std::clamp(left, 0, it->second.max);
}

bool Card::isVerified(uint8_t ref) const {
    return s_->verified.count(ref) != 0;
}
uint16_t Card::version() const {
    return s_->version();
}
uint8_t Card::notepadPolicy() const {
    return s_->policy;
}
// The profile given at creation, not the present state. The reference holds until the card is
// assigned to or destroyed.
const Profile& Card::profile() const {
    return s_->profile;
}

// Needs no verified secret, unlike the read commands. A token without a notepad gives an empty
// result, as does one of size 0.
Bytes Card::notepad() const {
    auto it = s_->appFiles.find(kFidNotepad);
    return it == s_->appFiles.end() ? Bytes{} : it->second.data;
}

std::vector<std::string> Card::groupNames() const {
    std::vector<std::string> names;
    for (const auto& g : s_->groups) names.push_back(g.name);
    return names;
}

bool Card::takeDirty() {
    // Reads and clears the flag together, so a change is reported once.
    return std::exchange(s_->dirty, false);
}

}  // namespace talun_sim
