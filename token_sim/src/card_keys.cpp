// Key commands: security environment, key blocks, PSO, groups and the
// request / invitation / acceptance exchange, duplication, maintenance.
//
// Key block (36 bytes): a 28-byte random nonce and an 8-byte tag. The session
// key and the tag both come from the mode's base key, the pass phrase and the
// nonce, so only a token holding the same base key, given the same pass
// phrase, recovers the session key; anything else fails with 63 C0.
#include <algorithm>
#include <cstring>

#include "card_internal.h"

namespace talun_sim {
namespace {

// Serves the token's key commands on shared state in Card::State. A typical run goes from
// manageEnvironment, which picks a key reference, through keyBlock, which derives a session key
// from the matching base key, to performOperation, which enciphers or deciphers with it. The group
// and join handlers create the keys that mode 3 uses, and the duplication pair carries keys and
// groups to another token as one enciphered blob. Handlers check parameters and verified
// references before they change anything, and set dirty when persistent state has changed.
constexpr size_t kNonceLen = 28;
constexpr size_t kTagLen = 8;
constexpr size_t kKeyBlockLen = kNonceLen + kTagLen;
constexpr size_t kFieldLen = 64;
constexpr size_t kRequestLen = 8 + 32 + 8;
constexpr size_t kInviteLen = 32 + 4;
constexpr size_t kDupPartLen = 200;
constexpr size_t kDupImportLimit = 64 * 1024;

Bytes concat(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    Bytes out(a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The last byte is widened to uint32_t before the shift, because a value of 0x80 or more shifted
// by 24 would not fit a signed int. Bytes 01 02 00 00 give 0x0201, or 513.
uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
}

// A 64-byte field holding a NUL-terminated text of 1 to 63 bytes.
std::optional<Bytes> fieldText(const Bytes& d, size_t at) {
    // Too short a command, an empty text and a field without a NUL all yield nullopt, which
    // callers answer with 6A80. Whatever follows the first NUL is ignored, so "abc", a NUL and 60
    // arbitrary bytes give the three bytes of "abc".
    if (d.size() < at + kFieldLen) return std::nullopt;
    auto begin = d.begin() + static_cast<std::ptrdiff_t>(at);
    auto nul = std::find(begin, begin + kFieldLen, 0);
    if (nul == begin || nul == begin + kFieldLen) return std::nullopt;
    return Bytes(begin, nul);
}

std::string asName(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Zero means no mode. Since mseKeyRef starts at 0 and is cleared to 0, an unset environment never
// matches the modes 1 to 3 that keyBlock accepts.
int modeOfKeyRef(uint8_t ref) {
    switch (ref) {
        case 0x0B:
            return 1;
        case 0x0D:
            return 2;
        case 0x0F:
            return 3;
        default:
            return 0;
    }
}

// The service code is first turned into a key, which is then varied by the nonce. Each export thus
// gets its own key, while an importing token with the same service code can derive it again from
// the nonce at the front of the blob.
Key duplicationKey(const std::array<uint8_t, 8>& serviceCode, std::span<const uint8_t> nonce) {
    return prf(prf(kPublicKey, "service", serviceCode), "dup", nonce);
}

}  // namespace

Reply Card::State::manageEnvironment(const Apdu& a) {
    // Clears the environment. The session key goes too, so performOperation answers 6985 until a
    // new environment and key block are set up.
    if (a.p1p2() == 0xF300) {
        mseKeyRef = 0;
        sessionKey.reset();
        return status(kSwOk);
    }
    if (a.p1p2() != 0xC1B8) return status(kSwBadP1P2);
    const Bytes& d = a.data;
    // Exactly two one-byte objects are accepted, tag 83 with the key reference and tag 8C with the
    // value 03. For example 83 01 0B 8C 01 03 stores 0B, after which only mode 1 key blocks work.
    if (d.size() != 6 || d[0] != 0x83 || d[1] != 0x01 || d[3] != 0x8C || d[4] != 0x01 ||
        d[5] != 0x03 || modeOfKeyRef(d[2]) == 0)
        return status(kSwBadData);
    mseKeyRef = d[2];
    // A session key made under the earlier reference must not outlive the change, so a key block
    // has to follow every successful setting, even one that repeats the same reference.
    sessionKey.reset();
    return status(kSwOk);
}

// P1 01 makes a key block and P1 02 opens one. The low nibble of P2 is the mode and 10 in the high
// nibble also returns the session key to the host. P2 11 is thus mode 1 with the key returned,
// while 13 is refused because a group session key is not handed out. The mode must agree with the
// reference set by manageEnvironment.
Reply Card::State::keyBlock(const Apdu& a) {
    if (a.p1 != 0x01 && a.p1 != 0x02) return status(kSwBadP1P2);
    const int mode = a.p2 & 0x0F;
    const bool host = (a.p2 & 0xF0) == 0x10;
    if (mode < 1 || mode > 3 || (a.p2 & 0xE0) || (host && mode == 3)) return status(kSwBadP1P2);
    if (!verified.count(kRefPin)) return status(kSwNotAllowed);
    if (modeOfKeyRef(mseKeyRef) != mode) return status(kSwConditions);

    const Key* base = &dsKey;
    if (mode == 2) base = &p2pKey;
    if (mode == 3) {
        // The selection is kept as a name and looked up on each use, so it cannot point at a group
        // that has moved within or left the vector.
        Group* g = selectedGroup ? findGroup(*selectedGroup) : nullptr;
        if (!g) return status(kSwConditions);
        base = &g->key;
    }

    Bytes passPhrase, nonce;
    if (a.p1 == 0x01) {
        passPhrase = a.data;
        nonce = rng.bytes(kNonceLen);
    } else {
        // The block sits at the end and everything before it is the pass phrase. With 46 bytes of
        // data the first 10 are the pass phrase, the next 28 the nonce and the last 8 the tag;
        // exactly 36 bytes mean an empty pass phrase.
        if (a.data.size() < kKeyBlockLen) return status(kSwWrongLength);
        auto split = a.data.end() - kKeyBlockLen;
        passPhrase.assign(a.data.begin(), split);
        nonce.assign(split, split + kNonceLen);
    }
    Bytes material = concat(passPhrase, nonce);
    // Tag and session key use different labels over the same material, so the tag that travels in
    // the clear is a separate output from the session key.
    Key tag = prf(*base, "tag", material);
    Key session = prf(*base, "session", material);
    std::fill(material.begin(), material.end(), 0);
    std::fill(passPhrase.begin(), passPhrase.end(), 0);

    // The check comes before any session field is assigned, so a wrong pass phrase or a foreign
    // block leaves an earlier session key and its stream position in use.
    if (a.p1 == 0x02 && !equalSecret(std::span(tag.data(), kTagLen),
                                     std::span(a.data.end() - kTagLen, a.data.end())))
        return status(kSwAuthFailed);

    sessionKey = session;
    // Both sides hold the same nonce, so its first four bytes and a position of zero start the
    // making and the opening token at the same keystream point.
    streamNonce = le32(nonce.data());
    streamPos = 0;

    Bytes out;
    if (a.p1 == 0x01) {
        out = nonce;
        out.insert(out.end(), tag.begin(), tag.begin() + kTagLen);
    }
    if (host) out.insert(out.end(), session.begin(), session.end());
    return Reply{std::move(out), kSwOk, false};
}

// The session key must exist already. Enciphered data goes out with the indicator 02 in front,
// which is the form that deciphering expects back.
Reply Card::State::performOperation(const Apdu& a) {
    const bool encipher = a.p1p2() == 0x8680;
    if (!encipher && a.p1p2() != 0x8086) return status(kSwBadP1P2);
    if (!verified.count(kRefPin)) return status(kSwNotAllowed);
    if (!sessionKey) return status(kSwConditions);
    Bytes data = a.data;
    if (!encipher) {
        // Deciphering takes a padding indicator first: 02, no padding.
        if (data.empty() || data[0] != 0x02) return status(kSwBadData);
        data.erase(data.begin());
    }
    // Tested after the indicator is removed, so a decipher command holding only 02 is answered
    // with 6700.
    if (data.empty()) return status(kSwWrongLength);
    // One keystream runs from the key block to the end of the command chain
    // and beyond, so piece sizes never matter and no keystream is reused.
    ctrXor(*sessionKey, streamNonce, streamPos, data.data(), data.size());
    // The indicator byte is not counted, which keeps both directions in step. Enciphering 100 and
    // then 50 bytes uses positions 0 to 99 and 100 to 149 and leaves 150. Both directions advance
    // this one counter, so a new key block is needed to go back to the start.
    streamPos += data.size();
    if (encipher) data.insert(data.begin(), 0x02);
    return Reply{std::move(data), kSwOk, false};
}

Reply Card::State::groupCommand(const Apdu& a) {
    if (a.p2 != 0x00) return status(kSwBadP1P2);
    if (!verified.count(kRefPin)) return status(kSwNotAllowed);
    const Bytes& d = a.data;
    // Deleting and selecting take one 64-byte name field; creating, renaming and changing the pass
    // phrase take a second field, 128 bytes in all.
    const size_t want = (a.p1 == 0x02 || a.p1 == 0x04) ? kFieldLen : 2 * kFieldLen;
    if (a.p1 < 0x01 || a.p1 > 0x05) return status(kSwBadP1P2);
    if (d.size() != want) return status(kSwWrongLength);
    auto name = fieldText(d, 0);
    if (!name) return status(kSwBadData);
    Group* g = findGroup(asName(*name));

    switch (a.p1) {
        case 0x01: {
            auto passPhrase = fieldText(d, kFieldLen);
            if (!passPhrase) return status(kSwBadData);
            if (g) return status(kSwExists);
            if (static_cast<int>(groups.size()) >= groupLimit) return status(kSwNoRoom);
            // The creating token becomes administrator and draws the group key itself. Other
            // tokens obtain that key through joinCommand. The push may move the vector's storage,
            // so pointers from findGroup must not be used after it.
            groups.push_back(Group{asName(*name), rng.key(), *passPhrase, true});
            break;
        }
        case 0x02:
            if (!g) return status(kSwNoReference);
            // The selection is compared before the erase, because g refers to an element that the
            // erase overwrites or destroys.
            if (selectedGroup == g->name) selectedGroup.reset();
            groups.erase(groups.begin() + (g - groups.data()));
            break;
        case 0x03: {
            auto newName = fieldText(d, kFieldLen);
            if (!newName) return status(kSwBadData);
            if (!g) return status(kSwNoReference);
            // Renaming a group to the name it already has also ends here, since the lookup finds
            // the group itself.
            if (findGroup(asName(*newName))) return status(kSwExists);
            // The selection follows the new name; otherwise the selected group could no longer be
            // found by keyBlock.
            if (selectedGroup == g->name) selectedGroup = asName(*newName);
            g->name = asName(*newName);
            break;
        }
        case 0x04:
            if (!g) return status(kSwNoReference);
            selectedGroup = g->name;
            // Returns past the dirty flag because the selection belongs to the session and is not
            // persistent.
            return status(kSwOk);
        case 0x05: {
            auto passPhrase = fieldText(d, kFieldLen);
            if (!passPhrase) return status(kSwBadData);
            if (!g) return status(kSwNoReference);
            if (!g->admin) return status(kSwConditions);
            // Only the pass phrase changes, not the group key, so existing members and earlier
            // mode 3 key blocks are unaffected. Later requests must be made with the new pass
            // phrase.
            g->passPhrase = *passPhrase;
            break;
        }
    }
    dirty = true;
    return status(kSwOk);
}

Reply Card::State::groupListPart(const Apdu& a) {
    // Tokens from version 3 on list with P1 06; older ones with 05.
    const uint8_t p1 = version() < 3 ? 0x05 : 0x06;
    if (a.p1 != p1 || a.p2 != 0x00 || !a.data.empty()) return status(kSwBadP1P2);
    if (!verified.count(kRefPin)) return status(kSwNotAllowed);
    // The position carries over between commands, so repeated calls walk through the list.
    size_t& pos = listPos ? *listPos : listPos.emplace(0);
    Bytes out;
    // An entry takes 65 bytes, so three fit in a part (195 bytes) and a fourth would reach 260.
    // Five groups come as 195 bytes, then 130, then an empty part.
    for (; pos < groups.size() && out.size() + kFieldLen + 1 <= 256; ++pos) {
        Bytes entry(kFieldLen + 1, 0);
        std::copy(groups[pos].name.begin(), groups[pos].name.end(), entry.begin());
        entry[kFieldLen] = groups[pos].admin ? 0x01 : 0x00;
        out.insert(out.end(), entry.begin(), entry.end());
    }
    // The empty part tells the host that the list has ended and makes the next call start from the
    // first group again.
    if (out.empty()) listPos.reset();
    return Reply{std::move(out), kSwOk, true};
}

// Request: nonce(8) | ephemeral key enciphered under a key from the group
// pass phrase and the nonce (32) | tag(8). The administrator's token, which
// knows the group pass phrase, recovers the ephemeral key and returns the
// group key enciphered under it: the invitation (32) with a tag (4).
Reply Card::State::joinCommand(const Apdu& a) {
    if (a.p2 != 0x00) return status(kSwBadP1P2);
    if (!verified.count(kRefPin)) return status(kSwNotAllowed);
    const Bytes& d = a.data;

    if (a.p1 == 0x01) {
        if (d.size() != kFieldLen) return status(kSwWrongLength);
        auto passPhrase = fieldText(d, 0);
        if (!passPhrase) return status(kSwBadData);
        Bytes nonce = rng.bytes(8);
        // Only a value derived from the pass phrase is kept, enough to check at acceptance that
        // the same one is given.
        PendingRequest req{rng.key(), prf(kPublicKey, "pass-check", *passPhrase)};
        Key wrap = prf(kPublicKey, "request", concat(*passPhrase, nonce));
        Bytes out = nonce;
        Bytes enc(req.ephemeral.begin(), req.ephemeral.end());
        ctrXor(wrap, 0, 0, enc.data(), enc.size());
        out.insert(out.end(), enc.begin(), enc.end());
        // The tag covers the plain ephemeral key, so the administrator's token can check it only
        // after deciphering.
        Key tag = prf(wrap, "request-tag", req.ephemeral);
        out.insert(out.end(), tag.begin(), tag.begin() + 8);
        // One request is held at a time. A new one replaces the old, whose invitation can then no
        // longer be accepted.
        pending = req;
        dirty = true;
        return Reply{std::move(out), kSwOk, false};
    }

    if (a.p1 == 0x02) {
        Group* g = selectedGroup ? findGroup(*selectedGroup) : nullptr;
        if (!g) return status(kSwNoReference);
        if (!g->admin) return status(kSwConditions);
        if (d.size() != kRequestLen) return status(kSwBadData);
        Bytes nonce(d.begin(), d.begin() + 8);
        Key wrap = prf(kPublicKey, "request", concat(g->passPhrase, nonce));
        Key ephemeral;
        std::copy(d.begin() + 8, d.begin() + 40, ephemeral.begin());
        // Applying the same keystream again undoes the enciphering. With a different group pass
        // phrase this yields a wrong key, which the tag comparison then rejects.
        ctrXor(wrap, 0, 0, ephemeral.data(), ephemeral.size());
        Key tag = prf(wrap, "request-tag", ephemeral);
        if (!equalSecret(std::span(tag.data(), 8), std::span(d.begin() + 40, d.end())))
            return status(kSwAuthFailed);
        // The invitation is bound to the ephemeral key of one request, so another token's pending
        // request cannot open it. Nothing on the administrator's token changes, and dirty stays as
        // it was.
        Bytes out(g->key.begin(), g->key.end());
        ctrXor(prf(ephemeral, "invite", {}), 0, 0, out.data(), out.size());
        Key itag = prf(ephemeral, "invite-tag", g->key);
        out.insert(out.end(), itag.begin(), itag.begin() + 4);
        return Reply{std::move(out), kSwOk, false};
    }

    if (a.p1 == 0x03) {
        // The invitation is followed by a name and a pass phrase field, 36 + 64 + 64 = 164 bytes.
        // The name comes from this command, not from the invitation, so it may differ from the
        // administrator's.
        if (d.size() != kInviteLen + 2 * kFieldLen) return status(kSwBadData);
        auto name = fieldText(d, kInviteLen);
        auto passPhrase = fieldText(d, kInviteLen + kFieldLen);
        if (!name || !passPhrase) return status(kSwBadData);
        if (!pending) return status(kSwConditions);
        if (!equalSecret(prf(kPublicKey, "pass-check", *passPhrase), pending->passPhraseCheck))
            return status(kSwAuthFailed);
        Key groupKey;
        std::copy(d.begin(), d.begin() + 32, groupKey.begin());
        ctrXor(prf(pending->ephemeral, "invite", {}), 0, 0, groupKey.data(), groupKey.size());
        Key itag = prf(pending->ephemeral, "invite-tag", groupKey);
        if (!equalSecret(std::span(itag.data(), 4), std::span(d.begin() + 32, d.begin() + 36)))
            return status(kSwAuthFailed);
        if (findGroup(asName(*name))) return status(kSwExists);
        if (static_cast<int>(groups.size()) >= groupLimit) return status(kSwNoRoom);
        // Joined groups are not administered here, so this token can use the group key but cannot
        // issue invitations or change the pass phrase.
        groups.push_back(Group{asName(*name), groupKey, *passPhrase, false});
        // Cleared only on success. After a wrong pass phrase, a taken name or a full list, the
        // same invitation can be tried again.
        pending.reset();
        dirty = true;
        return status(kSwOk);
    }
    return status(kSwBadP1P2);
}

// Duplication material: the token's keys and groups, enciphered and tagged
// under a key from the service access code, which every token of one issuer
// shares. nonce(8) | payload | tag(8), handed out in parts.
namespace {

// The length is stored in one byte, so a value may have at most 255 bytes. The field reader in
// writeDuplication relies on this layout.
void putField(Bytes& out, std::span<const uint8_t> v) {
    out.push_back(static_cast<uint8_t>(v.size()));
    out.insert(out.end(), v.begin(), v.end());
}

}  // namespace

Reply Card::State::readDuplication(const Apdu& a) {
    if (a.p2 != 0x00 || !a.data.empty()) return status(kSwBadP1P2);
    if (!verified.count(kRefPuk)) return status(kSwNotAllowed);
    // The blob is built once, at the first read, and later parts come from that copy. Its parts
    // therefore belong together even if keys or groups change in between.
    if (!dupExport) {
        Bytes payload{0x01};
        payload.insert(payload.end(), dsKey.begin(), dsKey.end());
        payload.insert(payload.end(), p2pKey.begin(), p2pKey.end());
        payload.push_back(static_cast<uint8_t>(groups.size()));
        for (const auto& g : groups) {
            payload.push_back(g.admin ? 1 : 0);
            putField(payload, Bytes(g.name.begin(), g.name.end()));
            payload.insert(payload.end(), g.key.begin(), g.key.end());
            putField(payload, g.passPhrase);
        }
        payload.push_back(static_cast<uint8_t>(loadedKeys.size()));
        for (const auto& [ref, value] : loadedKeys) {
            payload.push_back(ref);
            putField(payload, value);
        }
        Bytes nonce = rng.bytes(8);
        Key k = duplicationKey(serviceCode, nonce);
        ctrXor(k, 0, 0, payload.data(), payload.size());
        // This tag covers the enciphered payload, so the importing token can check it before
        // deciphering.
        Key tag = prf(k, "dup-tag", payload);
        dupExport = concat(nonce, payload);
        dupExport->insert(dupExport->end(), tag.begin(), tag.begin() + 8);
        std::fill(payload.begin(), payload.end(), 0);
        dupPos = 0;
    }
    size_t n = std::min(kDupPartLen, dupExport->size() - dupPos);
    Bytes part(dupExport->begin() + static_cast<std::ptrdiff_t>(dupPos),
               dupExport->begin() + static_cast<std::ptrdiff_t>(dupPos + n));
    dupPos += n;
    // A part of zero bytes ends the export and drops the copy, so the next read builds a fresh one
    // with a new nonce. Without groups or loaded keys the blob is 8 + 1 + 64 + 1 + 1 + 8 = 83
    // bytes, read as one part of 83 and one of 0.
    if (n == 0) dupExport.reset();
    return Reply{std::move(part), kSwOk, true};
}

Reply Card::State::writeDuplication(const Apdu& a) {
    if (a.p1 != 0x02 || a.p2 != 0x00) return status(kSwBadP1P2);
    if (!verified.count(kRefPuk)) return status(kSwNotAllowed);
    // Class 90 marks a piece to be collected; a command of another class, without data, closes the
    // import.
    if (a.cla == 0x90) {
        if (a.data.empty()) return status(kSwWrongLength);
        if (dupImport.size() + a.data.size() > kDupImportLimit) return status(kSwNoRoom);
        dupImport.insert(dupImport.end(), a.data.begin(), a.data.end());
        return status(kSwOk);
    }
    // The closing command applies what was written.
    if (!a.data.empty()) return status(kSwWrongLength);
    if (dupImport.empty()) return status(kSwOk);
    // The buffer is emptied before any check, so after a failure the whole blob must be written
    // again.
    Bytes blob = std::exchange(dupImport, {});
    if (blob.size() < 16) return status(kSwBadData);
    std::span nonce(blob.data(), 8);
    Bytes payload(blob.begin() + 8, blob.end() - 8);
    Key k = duplicationKey(serviceCode, nonce);
    Key tag = prf(k, "dup-tag", payload);
    if (!equalSecret(std::span(tag.data(), 8), std::span(blob.end() - 8, blob.end())))
        return status(kSwBadData);
    ctrXor(k, 0, 0, payload.data(), payload.size());

    // Parse fully before changing anything, so a bad blob leaves the token as it was.
    size_t i = 0;
    auto take = [&](size_t n) -> const uint8_t* {
        // A failed take does not advance, so a later, shorter take may still succeed. Each result
        // must therefore be tested, not just the last one.
        if (i + n > payload.size()) return nullptr;
        const uint8_t* p = payload.data() + i;
        i += n;
        return p;
    };
    auto field = [&]() -> std::optional<Bytes> {
        const uint8_t* len = take(1);
        const uint8_t* p = len ? take(*len) : nullptr;
        if (!p) return std::nullopt;
        return Bytes(p, p + *len);
    };
    const uint8_t* format = take(1);
    // The pointers refer into payload, which must be neither resized nor wiped until the keys have
    // been copied out.
    const uint8_t* ds = take(32);
    const uint8_t* p2p = take(32);
    const uint8_t* count = take(1);
    if (!format || *format != 0x01 || !ds || !p2p || !count) return status(kSwBadData);
    std::vector<Group> newGroups;
    for (int n = 0; n < *count; ++n) {
        const uint8_t* admin = take(1);
        auto name = field();
        const uint8_t* key = take(32);
        auto passPhrase = field();
        if (!admin || !name || !key || !passPhrase) return status(kSwBadData);
        Group g{asName(*name), {}, *passPhrase, *admin == 1};
        std::copy(key, key + 32, g.key.begin());
        newGroups.push_back(std::move(g));
    }
    std::map<uint8_t, Bytes> newLoaded;
    const uint8_t* loaded = take(1);
    if (!loaded) return status(kSwBadData);
    for (int n = 0; n < *loaded; ++n) {
        const uint8_t* ref = take(1);
        auto value = field();
        if (!ref || !value) return status(kSwBadData);
        // If a reference occurs twice, the later value wins.
        newLoaded[*ref] = *value;
    }
    std::copy(ds, ds + 32, dsKey.begin());
    std::copy(p2p, p2p + 32, p2pKey.begin());
    groups = std::move(newGroups);
    loadedKeys = std::move(newLoaded);
    std::fill(payload.begin(), payload.end(), 0);
    // The groups were replaced as a whole, so a name selected earlier may be gone or stand for
    // another group.
    selectedGroup.reset();
    dirty = true;
    return status(kSwOk);
}

Reply Card::State::maintenance(const Apdu& a) {
    if (a.p2 != 0x00 || !a.data.empty()) return status(kSwBadP1P2);
    auto notepad = appFiles.find(kFidNotepad);
    switch (a.p1) {
        case 0x00:  // clean device
            // Either the erase or the PUK reference is enough here, while making a new signature
            // key alone takes the PUK. The p2p key, the secrets and the service code are kept.
            if (!verifiedAny({kRefErase, kRefPuk})) return status(kSwNotAllowed);
            groups.clear();
            pending.reset();
            selectedGroup.reset();
            loadedKeys.clear();
            // Mode 1 key blocks made with the former key can no longer be opened once it is
            // replaced.
            newDsKey();
            if (version() >= 5 && notepad != appFiles.end())
                std::fill(notepad->second.data.begin(), notepad->second.data.end(), 0);
            break;
        case 0x02:  // clear notepad
            // Who may clear the notepad depends on policy, which notepadPolicy switches between
            // the PIN and the note reference; the erase reference works under both.
            if (!verifiedAny({policy, kRefErase})) return status(kSwNotAllowed);
            if (notepad == appFiles.end()) return status(kSwNotFound);
            std::fill(notepad->second.data.begin(), notepad->second.data.end(), 0);
            break;
        case 0xFF:  // new signature key
            if (!verified.count(kRefPuk)) return status(kSwNotAllowed);
            newDsKey();
            break;
        default:
            return status(kSwBadP1P2);
    }
    dirty = true;
    return status(kSwOk);
}

Reply Card::State::notepadPolicy(const Apdu& a) {
    if (a.p2 != 0x00 || !a.data.empty()) return status(kSwBadP1P2);
    if (version() < 6) return status(kSwBadIns);
    // Reading the policy needs no verified reference; switching it needs the PUK.
    if (a.p1 == 0x01) return Reply{{policy}, kSwOk, true};
    if (a.p1 != 0x02) return status(kSwBadP1P2);
    if (!verified.count(kRefPuk)) return status(kSwNotAllowed);
    // The command carries no target value and just toggles, 05 to 11 and back. A host that wants a
    // certain setting has to read it first, since sending the command twice restores the old one.
    policy = policy == kRefPin ? kRefNote : kRefPin;
    dirty = true;
    return status(kSwOk);
}

}  // namespace talun_sim
