// Keys between tokens: key blocks and PSO, groups with the request /
// invitation / acceptance exchange, and duplication from one token to another.
#include "sim_helpers.h"

namespace talun_sim::testing {
namespace {

// The order matters to the token: name then pass phrase when creating a group, old name then new
// name when renaming one.
Bytes twoFields(std::string_view a, std::string_view b) {
    Bytes d = field(a);
    Bytes f = field(b);
    d.insert(d.end(), f.begin(), f.end());
    return d;
}

// Encrypts or decrypts a message the way the plug-in does, on one token.
struct Crypto {
    // A copy of the caller's session that still acts on the same token, so a login or a key change
    // made through the original counts here too.
    Session s;
    // 1 for oneself, 2 point-to-point, 3 for a group. It indexes `mse` below and becomes the last
    // digit of the key block commands, so no other value works.
    int mode;
    // Name of the group on this token, used in mode 3 only. Two members may know the same group by
    // different names.
    std::string group;

    // Runs before each message, because the key block commands answer 69 85 unless the environment
    // was set for their mode. Selecting the application again does not end the login. In mode 3
    // the group is chosen as well, and that status is returned, so an unknown name shows up in the
    // caller.
    uint16_t prepare() {
        s.selectApp();
        s.send("00 22 F3 00 00");
        static const char* mse[] = {"", "00 22 C1 B8 06 83 01 0B 8C 01 03",
                                    "00 22 C1 B8 06 83 01 0D 8C 01 03",
                                    "00 22 C1 B8 06 83 01 0F 8C 01 03"};
        EXPECT_EQ(s.swOf(mse[mode]), 0x9000);
        if (mode == 3) return s.swOf(withData("80 3A 04 00", field(group)));
        return 0x9000;
    }

    // Returns the 36-byte key block followed by the ciphertext, the layout that `decrypt` takes
    // apart. An empty `plain` gives the key block alone.
    Bytes encrypt(const Bytes& plain, std::string_view passPhrase) {
        EXPECT_EQ(prepare(), 0x9000);
        Bytes kb = s.send(withData("80 36 01 0" + std::to_string(mode), text(passPhrase)));
        EXPECT_EQ(sw(kb), 0x9000);
        Bytes out = body(kb);
        EXPECT_EQ(out.size(), 36u);
        // Class byte 10 announces that more pieces follow and 00 marks the last. A message of 300
        // bytes goes out as 232 with 10 and then 68 with 00.
        for (size_t at = 0; at < plain.size(); at += 232) {
            Bytes piece(plain.begin() + at, plain.begin() + std::min(plain.size(), at + 232));
            bool last = at + 232 >= plain.size();
            Bytes r = s.send(withData(last ? "00 2A 86 80" : "10 2A 86 80", piece));
            EXPECT_EQ(sw(r), 0x9000);
            Bytes ct = body(r);
            EXPECT_EQ(ct.front(), 0x02);
            // Drops the leading 02 of each answer, so the ciphertext is as long as the plaintext.
            out.insert(out.end(), ct.begin() + 1, ct.end());
        }
        return out;
    }

    // Returns the status of the recover command, and the plaintext.
    uint16_t decrypt(const Bytes& msg, std::string_view passPhrase, Bytes& plain) {
        // 0 is no status word, so a failed preparation cannot be taken for an answer to the
        // recover command.
        if (prepare() != 0x9000) return 0;
        Bytes data = text(passPhrase);
        // The pass phrase has no length in front of it; the key block after it has a fixed size.
        // `msg` must hold at least those 36 bytes.
        data.insert(data.end(), msg.begin(), msg.begin() + 36);
        uint16_t st = s.swOf(withData("80 36 02 0" + std::to_string(mode), data));
        // `plain` is left as it was when the key block does not open, so look at the status before
        // using it.
        if (st != 0x9000) return st;
        plain.clear();
        for (size_t at = 36; at < msg.size(); at += 232) {
            // Puts back the 02 that `encrypt` removed, making a full piece 233 bytes long.
            Bytes piece{0x02};
            piece.insert(piece.end(), msg.begin() + at,
                         msg.begin() + std::min(msg.size(), at + 232));
            bool last = at + 232 >= msg.size();
            Bytes r = s.send(withData(last ? "00 2A 80 86" : "10 2A 80 86", piece));
            EXPECT_EQ(sw(r), 0x9000);
            Bytes pt = body(r);
            plain.insert(plain.end(), pt.begin(), pt.end());
        }
        return st;
    }
};

// A repeatable pattern, 3, 10, 17 and so on, cut to one byte: index 37 gives 262, stored as 6.
// Neighbouring bytes differ, so lost or shifted pieces show up in a comparison.
Bytes message(size_t n) {
    Bytes m(n);
    for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 7 + 3);
    return m;
}

TEST(KeyBlock, RoundTripAndRefusals) {
    Profile pa, pb;
    // Both tokens get the same pairing, which only the point-to-point part below depends on.
    pa.pairing = pb.pairing = "pair-1";
    Card a{pa}, b{pb};
    Session sa{a}, sb{b};
    sa.selectApp();
    sb.selectApp();
    sa.login();
    sb.login();
    // More than 232 bytes, so both directions need a chained command.
    const Bytes plain = message(300);
    Bytes plainOut;

    // For oneself: only the same token with the same pass phrase.
    Crypto ca{sa, 1, ""}, cb{sb, 1, ""};
    Bytes c1 = ca.encrypt(plain, "phrase");
    EXPECT_EQ(c1.size(), 36 + plain.size());
    EXPECT_NE(Bytes(c1.begin() + 36, c1.end()), plain);
    EXPECT_EQ(ca.decrypt(c1, "phrase", plainOut), 0x9000);
    EXPECT_EQ(plainOut, plain);
    EXPECT_EQ(ca.decrypt(c1, "phrasE", plainOut), 0x63C0);
    // Token b knows the pass phrase and is paired with a, yet fails, since mode 1 uses a key of
    // the token's own.
    EXPECT_EQ(cb.decrypt(c1, "phrase", plainOut), 0x63C0);

    // Point-to-point: tokens paired alike share the key; the empty pass phrase works.
    Crypto pa2{sa, 2, ""}, pb2{sb, 2, ""};
    Bytes c2 = pa2.encrypt(plain, "");
    EXPECT_EQ(pb2.decrypt(c2, "", plainOut), 0x9000);
    EXPECT_EQ(plainOut, plain);
    // Keeps the default pairing, so it lacks the shared key even though its PIN is verified.
    Card stranger{Profile{}};
    Session ss{stranger};
    ss.selectApp();
    ss.login();
    Crypto cs{ss, 2, ""};
    EXPECT_EQ(cs.decrypt(c2, "", plainOut), 0x63C0);

    // The signature key replaced: old messages for oneself no longer open.
    sa.loginPuk();
    EXPECT_EQ(sa.swOf("80 38 FF 00 00"), 0x9000);
    EXPECT_EQ(ca.decrypt(c1, "phrase", plainOut), 0x63C0);
}

TEST(KeyBlock, HostModeHandsOutTheSessionKey) {
    Card a{Profile{}};
    Session s{a};
    s.selectApp();
    s.login();
    Crypto c{s, 1, ""};
    ASSERT_EQ(c.prepare(), 0x9000);
    // The 1 in front of the mode digit asks for host mode. The answer is the 36-byte key block and
    // then the 32-byte session key, 68 in all.
    Bytes kb = body(s.send(withData("80 36 01 11", text("pp"))));
    ASSERT_EQ(kb.size(), 68u);
    ASSERT_EQ(c.prepare(), 0x9000);
    Bytes data = text("pp");
    // Sends back the key block without the key, so the token has to recover the key by itself to
    // match.
    data.insert(data.end(), kb.begin(), kb.begin() + 36);
    Bytes key = body(s.send(withData("80 36 02 11", data)));
    EXPECT_EQ(key, Bytes(kb.begin() + 36, kb.end()));
    EXPECT_EQ(s.swOf(withData("80 36 01 13", text("pp"))), 0x6A86);  // no host mode for groups
}

TEST(KeyBlock, NeedsThePinAndAKey) {
    Card a{Profile{}};
    Session s{a};
    s.selectApp();
    s.send("00 22 C1 B8 06 83 01 0B 8C 01 03");
    // The environment is already set, so the missing PIN is what gets refused. It stays set
    // through the login, which the mode 2 refusal below relies on.
    EXPECT_EQ(s.swOf("80 36 01 01 00"), 0x6982);
    s.login();
    EXPECT_EQ(s.swOf("80 36 01 02 00"), 0x6985);                 // environment set for mode 1
    EXPECT_EQ(s.swOf("00 2A 86 80 01 00"), 0x6985);              // no key block yet
    EXPECT_EQ(s.swOf("80 36 02 01 05 01 02 03 04 05"), 0x6700);  // shorter than a key block
}

class GroupTest : public ::testing::Test {
  protected:
    // Gives the administrator another serial number and version than the joiner, which is a
    // default token.
    Profile adminProfile() {
        Profile p;
        p.serial = {1, 1, 1, 1, 1, 1, 1};
        p.version = 3;
        return p;
    }
    Card admin{adminProfile()};
    Card joiner{Profile{}};
    Session sa{admin};
    Session sj{joiner};
    void SetUp() override {
        sa.selectApp();
        sa.login();
        sj.selectApp();
        sj.login();
    }
};

TEST_F(GroupTest, CreateRenameDeleteAndList) {
    EXPECT_EQ(sa.swOf(withData("80 3A 01 00", twoFields("Alpha", "pp1"))), 0x9000);
    // A name can be used once per token, even with another pass phrase.
    EXPECT_EQ(sa.swOf(withData("80 3A 01 00", twoFields("Alpha", "pp2"))), 0x6984);
    EXPECT_EQ(sa.swOf(withData("80 3A 01 00", twoFields("", "pp2"))), 0x6A80);
    EXPECT_EQ(sa.swOf(withData("80 3A 03 00", twoFields("Alpha", "Beta"))), 0x9000);
    EXPECT_EQ(sa.swOf(withData("80 3A 03 00", twoFields("Alpha", "Gamma"))), 0x6A88);
    EXPECT_EQ(sa.swOf(withData("80 3A 04 00", field("Alpha"))), 0x6A88);
    // With Beta there are four groups now. Deleting G2 leaves the three that the list must show.
    for (const char* n : {"G1", "G2", "G3"}) sa.send(withData("80 3A 01 00", twoFields(n, "pp")));
    EXPECT_EQ(sa.swOf(withData("80 3A 02 00", field("G2"))), 0x9000);
    EXPECT_EQ(sa.swOf(withData("80 3A 02 00", field("G2"))), 0x6A88);

    // Three groups listed as whole 65-byte entries, then an empty answer.
    EXPECT_EQ(sa.swOf("90 3A 05 00 00"), 0x6A86);  // a version-3 token lists with 06
    Bytes part = sa.send("90 3A 06 00 00");
    // An entry is 64 bytes of name and one byte of role, so three take 195 bytes and the status
    // word two more. The role at index 64 is 01 for a group created here and 00 for one joined.
    ASSERT_EQ(part.size(), 3u * 65 + 2);
    EXPECT_EQ(Bytes(part.begin(), part.begin() + 4), text("Beta"));
    EXPECT_EQ(part[64], 0x01);
    EXPECT_EQ(sa.send("90 3A 06 00 00"), bytes("90 00"));
    EXPECT_EQ(sa.send("90 3A 06 00 00").size(), 3u * 65 + 2);  // starts over
}

TEST_F(GroupTest, LimitAndListPartsOfWholeEntries) {
    Profile p;
    p.groupLimit = 5;
    p.version = 2;
    Card card{p};
    Session s{card};
    s.selectApp();
    s.login();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.swOf(withData("80 3A 01 00", twoFields("G" + std::to_string(i), "pp"))),
                  0x9000);
    EXPECT_EQ(s.swOf(withData("80 3A 01 00", twoFields("G5", "pp"))), 0x6A84);
    // Three entries take 195 bytes, and a fourth would make 260, more than an answer holds. Five
    // groups therefore come as three, then two, then an empty answer that ends the list.
    EXPECT_EQ(s.send("90 3A 05 00 00").size(), 3u * 65 + 2);
    EXPECT_EQ(s.send("90 3A 05 00 00").size(), 2u * 65 + 2);
    EXPECT_EQ(s.send("90 3A 05 00 00").size(), 2u);
}

TEST_F(GroupTest, JoinThroughRequestInvitationAcceptance) {
    ASSERT_EQ(sa.swOf(withData("80 3A 01 00", twoFields("Team", "group-pp"))), 0x9000);

    // The joiner's request goes to the administrator, who selects the group and answers with an
    // invitation. The joiner sends that back to its own token with a name of its choice and the
    // pass phrase, which must match the group's.
    Bytes request = body(sj.send(withData("80 3C 01 00", field("group-pp"))));
    ASSERT_EQ(request.size(), 48u);
    ASSERT_EQ(sa.swOf(withData("80 3A 04 00", field("Team"))), 0x9000);
    Bytes invite = body(sa.send(withData("80 3C 02 00", request)));
    ASSERT_EQ(invite.size(), 36u);

    Bytes accept = invite;
    Bytes rest = twoFields("Ours", "group-pp");
    accept.insert(accept.end(), rest.begin(), rest.end());
    Bytes wrongPp = invite;
    Bytes wrongRest = twoFields("Ours", "other-pp");
    wrongPp.insert(wrongPp.end(), wrongRest.begin(), wrongRest.end());
    EXPECT_EQ(sj.swOf(withData("80 3C 03 00", wrongPp)), 0x63C0);
    Bytes tampered = accept;
    // One flipped bit in the invitation is answered like a wrong pass phrase. Neither failure uses
    // up the request, as the correct acceptance still works afterwards.
    tampered[3] ^= 1;
    EXPECT_EQ(sj.swOf(withData("80 3C 03 00", tampered)), 0x63C0);
    ASSERT_EQ(sj.swOf(withData("80 3C 03 00", accept)), 0x9000);
    EXPECT_EQ(joiner.groupNames(), std::vector<std::string>{"Ours"});
    Bytes list = sj.send("90 3A 06 00 00");
    EXPECT_EQ(list[64], 0x00);  // joined, not administered

    // Both encrypt and decrypt under the same group key.
    Crypto ca{sa, 3, "Team"}, cj{sj, 3, "Ours"};
    Bytes plain = message(100), out;
    EXPECT_EQ(cj.decrypt(ca.encrypt(plain, ""), "", out), 0x9000);
    EXPECT_EQ(out, plain);
    EXPECT_EQ(ca.decrypt(cj.encrypt(plain, ""), "", out), 0x9000);
    EXPECT_EQ(out, plain);

    // Only the administrator invites or changes the pass phrase.
    ASSERT_EQ(sj.swOf(withData("80 3A 04 00", field("Ours"))), 0x9000);
    EXPECT_EQ(sj.swOf(withData("80 3C 02 00", request)), 0x6985);
    EXPECT_EQ(sj.swOf(withData("80 3A 05 00", twoFields("Ours", "new-pp"))), 0x6985);
    EXPECT_EQ(sa.swOf(withData("80 3A 05 00", twoFields("Team", "new-pp"))), 0x9000);
    // A request made with the old pass phrase no longer opens.
    sa.send(withData("80 3A 04 00", field("Team")));
    EXPECT_EQ(sa.swOf(withData("80 3C 02 00", request)), 0x63C0);
}

TEST(Duplication, CopiesKeysAndGroupsToAnotherToken) {
    Card src{Profile{}}, dst{Profile{}};
    Session ss{src}, sd{dst};
    ss.selectApp();
    ss.login();
    ss.send(withData("80 3A 01 00", twoFields("Team", "pp")));
    Crypto cs{ss, 1, ""}, cg{ss, 3, "Team"};
    Bytes plain = message(50), out;
    // Encrypted before the copy is made, so the other token can open these only with keys it
    // received.
    Bytes forSelf = cs.encrypt(plain, "x");
    Bytes forGroup = cg.encrypt(plain, "");

    // The PIN is verified at this point but does not open the duplication data; that takes the
    // PUK.
    EXPECT_EQ(ss.swOf("90 34 01 00 00"), 0x6982);
    ss.loginPuk();
    std::vector<Bytes> parts;
    // Each read returns the next part, and an answer of just the status word marks the end.
    for (;;) {
        Bytes r = ss.send("90 34 01 00 00");
        ASSERT_EQ(sw(r), 0x9000);
        if (r.size() == 2) break;
        // A part is written to the other token as the data of one command, whose length byte
        // reaches 255.
        ASSERT_LE(r.size() - 2, 255u);
        parts.push_back(body(r));
    }
    ASSERT_GE(parts.size(), 1u);

    sd.selectApp();
    sd.loginPuk();
    sd.login();
    ASSERT_EQ(sd.swOf("80 38 00 00 00"), 0x9000);
    // The parts go in the order they were read. They take effect only with the apply command after
    // the loop.
    for (const auto& p : parts) ASSERT_EQ(sd.swOf(withData("90 34 02 00", p)), 0x9000);
    ASSERT_EQ(sd.swOf("80 34 02 00 00"), 0x9000);
    EXPECT_EQ(dst.groupNames(), std::vector<std::string>{"Team"});

    Crypto ds{sd, 1, ""}, dg{sd, 3, "Team"};
    EXPECT_EQ(ds.decrypt(forSelf, "x", out), 0x9000);
    EXPECT_EQ(out, plain);
    EXPECT_EQ(dg.decrypt(forGroup, "", out), 0x9000);
    EXPECT_EQ(out, plain);
}

TEST(Duplication, RefusesAlteredOrForeignMaterial) {
    Profile other;
    // Only the service code differs, so the PUK login below works on this token too and the later
    // refusal comes from the material.
    other.serviceCode = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    Card src{Profile{}}, dst{Profile{}}, foreign{other};
    Session ss{src}, sd{dst}, sf{foreign};
    for (Session* s : {&ss, &sd, &sf}) {
        s->selectApp();
        s->loginPuk();
    }
    Bytes blob;
    for (Bytes r; (r = ss.send("90 34 01 00 00")).size() > 2;) {
        Bytes b = body(r);
        blob.insert(blob.end(), b.begin(), b.end());
    }
    // Cuts the data into 200-byte pieces, which need not match the parts that were read. The
    // status of a single write is not looked at, and the result of the apply command is returned.
    auto write = [](Session& s, Bytes data) {
        for (size_t at = 0; at < data.size(); at += 200)
            s.send(withData("90 34 02 00", Bytes(data.begin() + at,
                                                 data.begin() + std::min(data.size(), at + 200))));
        return s.swOf("80 34 02 00 00");
    };
    Bytes altered = blob;
    altered[20] ^= 0x40;
    EXPECT_EQ(write(sd, altered), 0x6A80);
    EXPECT_EQ(write(sf, blob), 0x6A80);
    // The same token refused the altered copy just before. Its bytes must be gone by now, or this
    // blob would be added to them and fail as well.
    EXPECT_EQ(write(sd, blob), 0x9000);
    EXPECT_EQ(sd.swOf("80 34 02 00 00"), 0x9000);  // nothing written: nothing to apply
}

}  // namespace
}  // namespace talun_sim::testing
