// Key groups against the virtual token, byte for byte, and the join of a
// second in-process token by request, invitation and acceptance.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apdu_text.h"
#include "forging_token.h"
#include "token_fixture.h"

namespace {

using namespace apdu_text;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using Entries = std::vector<std::pair<int, std::string>>;

// Drives the group exports against an in-process virtual token and compares both the return codes
// and the commands that reached it. The fixture connects a card, verifies the PIN and drops the
// commands sent so far, so a Sent() check sees what was sent since the previous one. ReadList,
// Request and Invite wrap the buffer handling. The join test switches the connection between two
// cards and carries request and invitation across as text. The forged test works without the
// fixture and puts a ForgingToken in front of its card.
constexpr const char* kSelectVersion = "00 A4 00 0C 02 F1 40";
constexpr const char* kReadVersion = "00 B0 00 00 00";

// The hex text of `size` bytes.
std::string HexText(size_t size) {
    // Two digits stand for a byte, so HexText(48) is 96 characters and each byte reads AA.
    return std::string(2 * size, 'A');
}

struct List {
    int32_t rc;
    Bytes raw;
    Entries entries;
};

// As the channel calls it: the size, then the list into a buffer of it.
List ReadList() {
    uint32_t size = 0;
    // A null buffer asks for the size. If this call fails there is no second one, which is why the
    // forged cases count the commands of a single pass.
    List list{GetGroupList(nullptr, &size), {}, {}};
    if (list.rc != 0) return list;
    list.raw.resize(size);
    list.rc = GetGroupList(list.raw.data(), &size);
    EXPECT_EQ(size, list.raw.size());
    for (size_t at = 0; list.rc == 0 && at < size;) {
        // An entry is a flag byte, then the name and its NUL. The string ends at that NUL, so the
        // list must be well formed here.
        const std::string name(reinterpret_cast<const char*>(&list.raw[at + 1]));
        list.entries.emplace_back(list.raw[at], name);
        // The 2 is the flag and the NUL: in 01 61 00 01 62 00 the first name has one character, so
        // the next entry starts at 0 + 1 + 2 = 3.
        at += name.size() + 2;
    }
    return list;
}

std::string LastErrorText() {
    char text[1000];
    uint32_t length = sizeof text;
    EXPECT_EQ(GetError(text, &length), 0);
    return text;
}

// A request or invitation as the channel asks for it: a 256-byte buffer.
struct Blob {
    int32_t rc;
    std::string text;
};
Blob Request(const char* passPhrase) {
    char text[256];
    uint32_t size = sizeof text;
    const int32_t rc = CreateRequestForGroup(passPhrase, text, &size);
    // size comes back with the NUL counted: a request of 48 bytes gives 97 and a text of 96
    // characters. After a failure neither size nor the buffer is used.
    return {rc, rc == 0 ? std::string(text, size - 1) : ""};
}
Blob Invite(const char* name, const std::string& request) {
    char text[256];
    uint32_t size = sizeof text;
    const int32_t rc = CreateInviteForGroup(name, request.c_str(), text, &size);
    return {rc, rc == 0 ? std::string(text, size - 1) : ""};
}

class GroupsTest : public TokenTest {
  protected:
    void SetUp() override { Use({}); }
    void Use(const talun_sim::Profile& profile) {
        Connect(profile);
        ASSERT_EQ(VerifyPIN("1234", 0), 0);
        Sent();
    }
    // The groups share the pass phrase "pass", which the join test relies on. An ASSERT that fails
    // here ends this helper, not the calling test.
    void Create(const std::vector<std::string>& names) {
        for (const std::string& name : names) ASSERT_EQ(CreateGroup(name.c_str(), "pass"), 0);
        Sent();
    }
};
using cardbridge_groups = GroupsTest;

TEST_F(cardbridge_groups, ListReadsPartsUntilAnEmptyOne) {
    struct Case {
        std::optional<uint16_t> version;
        std::vector<std::string> groups;
        Lines perRead;
    };
    const std::string v06 = "90 3A 06 00 00", v05 = "90 3A 05 00 00";
    // Versions 3 and 6 are read with 06, version 2 and a token without a version with 05. Three
    // groups take one filled part and the empty one; four take two filled parts and the empty one,
    // hence three reads in the last case.
    const Case cases[] = {
        {3, {"one", "two", "three"}, {kSelectApplication, kSelectVersion, kReadVersion, v06, v06}},
        {2, {"one", "two", "three"}, {kSelectApplication, kSelectVersion, kReadVersion, v05, v05}},
        {std::nullopt, {"one"}, {kSelectApplication, kSelectVersion, v05, v05}},
        {6, {}, {kSelectApplication, kSelectVersion, kReadVersion, v06}},
        {6,
         {"a", "b", "c", "d"},
         {kSelectApplication, kSelectVersion, kReadVersion, v06, v06, v06}},
    };
    for (const Case& c : cases) {
        talun_sim::Profile profile;
        profile.version = c.version;
        Use(profile);
        Create(c.groups);
        const List list = ReadList();
        ASSERT_EQ(list.rc, 0);
        Entries expected;
        // A group created on the token carries flag 1; the join test shows 0 for a joined one. The
        // list keeps the order of creation.
        for (const std::string& name : c.groups) expected.emplace_back(1, name);
        EXPECT_EQ(list.entries, expected);
        // The size query reads the list as well.
        Lines twice = c.perRead;
        twice.insert(twice.end(), c.perRead.begin(), c.perRead.end());
        EXPECT_EQ(Sent(), twice);
    }
    EXPECT_EQ(Hex(ReadList().raw), "01 61 00 01 62 00 01 63 00 01 64 00");
}

// The largest list a token holds: 64 groups with 63-byte names.
TEST_F(cardbridge_groups, FullListIsDeliveredWhole) {
    talun_sim::Profile profile;
    profile.groupLimit = 64;
    Use(profile);
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i)
        names.push_back(std::string(61, 'n') + char('A' + i / 26) + char('a' + i % 26));
    Create(names);
    const List list = ReadList();
    ASSERT_EQ(list.rc, 0);
    // 64 entries of a flag byte, 63 name bytes and a NUL: 64 * 65 = 4160.
    EXPECT_EQ(list.raw.size(), 4160u);
    ASSERT_EQ(list.entries.size(), 64u);
    EXPECT_EQ(list.entries.back(), (std::pair<int, std::string>{1, names.back()}));

    uint32_t size = 4159;
    Bytes small(size);
    EXPECT_EQ(GetGroupList(small.data(), &size), 106);
}

// The cases share one token and must run in this order: "alpha" is created, renamed to "beta",
// re-keyed and deleted, and the refusals in between depend on that state.
TEST_F(cardbridge_groups, CommandsAndRefusals) {
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        std::string command;  // after the SELECT
        int32_t rc;
    };
    // A field takes 64 bytes, so two fields make the length 80 (128) and one makes it 40 (64).
    // "invite missing" expects the group lookup alone: once it is refused, the request is not
    // sent.
    const Case cases[] = {
        {"create", [] { return CreateGroup("alpha", "secret"); },
         "80 3A 01 00 80 " + Field("alpha") + " " + Field("secret"), 0},
        {"create again", [] { return CreateGroup("alpha", "other"); },
         "80 3A 01 00 80 " + Field("alpha") + " " + Field("other"), 118},
        {"rename", [] { return RenameGroup("alpha", "beta"); },
         "80 3A 03 00 80 " + Field("alpha") + " " + Field("beta"), 0},
        {"rename missing", [] { return RenameGroup("alpha", "gamma"); },
         "80 3A 03 00 80 " + Field("alpha") + " " + Field("gamma"), 117},
        {"rename onto itself", [] { return RenameGroup("beta", "beta"); },
         "80 3A 03 00 80 " + Field("beta") + " " + Field("beta"), 118},
        {"re-key", [] { return ChangePasPhrGroup("beta", "fresh"); },
         "80 3A 05 00 80 " + Field("beta") + " " + Field("fresh"), 0},
        {"re-key missing", [] { return ChangePasPhrGroup("gamma", "fresh"); },
         "80 3A 05 00 80 " + Field("gamma") + " " + Field("fresh"), 117},
        {"delete", [] { return DeleteGroup("beta"); }, "80 3A 02 00 40 " + Field("beta"), 0},
        {"delete missing", [] { return DeleteGroup("beta"); }, "80 3A 02 00 40 " + Field("beta"),
         117},
        {"invite missing", [] { return Invite("beta", HexText(48)).rc; },
         "80 3A 04 00 40 " + Field("beta"), 117},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.rc) << c.name;
        EXPECT_EQ(Sent(), (Lines{kSelectApplication, c.command})) << c.name;
    }
    EXPECT_EQ(ErrorText(), "Ошибка: Группа с данным именем не найдена на устройстве.");
    EXPECT_EQ(CreateGroup("beta", "x"), 0);
    EXPECT_EQ(RenameGroup("beta", "beta"), 118);
    EXPECT_EQ(ErrorText(), "Ошибка: Группа с данным именем уже существует.");

    talun_sim::Profile one;
    one.groupLimit = 1;
    Use(one);
    EXPECT_EQ(CreateGroup("first", "p"), 0);
    EXPECT_EQ(CreateGroup("second", "p"), 119);
    EXPECT_EQ(ErrorText(), "Ошибка: Достигнуто максимально возможное число групп на устройстве.");
}

TEST_F(cardbridge_groups, ArgumentsAreCheckedBeforeAnythingIsSent) {
    const std::string name63(63, 'n'), name64(64, 'n');
    // The longest name and pass phrase accepted: 63 bytes and the closing NUL fill a 64-byte
    // field. The table below tries one character more.
    ASSERT_EQ(CreateGroup(name63.c_str(), name63.c_str()), 0);
    EXPECT_EQ(Sent()[1], "80 3A 01 00 80 " + Hex(name63) + " 00 " + Hex(name63) + " 00");

    char text[600];
    uint32_t size = sizeof text;
    // Each is one byte above the longest blob accepted, which is 127 for an acceptance and 255 for
    // an invitation.
    const std::string invitation128 = HexText(128), request256 = HexText(256);
    const std::vector<std::pair<std::string, std::function<int32_t()>>> cases = {
        {"name 64", [&] { return CreateGroup(name64.c_str(), "p"); }},
        {"name empty", [] { return CreateGroup("", "p"); }},
        {"name missing", [] { return CreateGroup(nullptr, "p"); }},
        {"pass phrase 64", [&] { return CreateGroup("n", name64.c_str()); }},
        {"pass phrase empty", [] { return CreateGroup("n", ""); }},
        {"new name 64", [&] { return RenameGroup("n", name64.c_str()); }},
        {"delete empty", [] { return DeleteGroup(""); }},
        {"re-key empty", [] { return ChangePasPhrGroup("n", ""); }},
        {"request empty", [&] { return CreateRequestForGroup("", text, &size); }},
        {"request 64", [&] { return CreateRequestForGroup(name64.c_str(), text, &size); }},
        {"request no length", [] { return CreateRequestForGroup("p", nullptr, nullptr); }},
        {"invite empty", [] { return Invite("n", "").rc; }},
        {"invite not hex", [] { return Invite("n", "0A1G").rc; }},
        {"invite odd", [] { return Invite("n", "0A1").rc; }},
        {"invite 256", [&] { return Invite("n", request256).rc; }},
        {"invite name", [] { return Invite("", HexText(48)).rc; }},
        {"accept 128", [&] { return AcceptInviteForGroup(invitation128.c_str(), "n", "p"); }},
        {"accept empty", [] { return AcceptInviteForGroup("", "n", "p"); }},
        {"accept name", [] { return AcceptInviteForGroup("AA", "", "p"); }},
        {"accept pass phrase", [] { return AcceptInviteForGroup("AA", "n", nullptr); }},
        {"list no length", [] { return GetGroupList(nullptr, nullptr); }},
    };
    for (const auto& [name, call] : cases) {
        EXPECT_EQ(call(), 102) << name;
        EXPECT_TRUE(Sent().empty()) << name;
    }
    EXPECT_EQ(ErrorText(), "Ошибка: Введённые данные имеют неверный формат.");

    // The longest blobs the commands can carry are sent whole.
    Create({"n"});
    // The length byte ends at FF, so 255 bytes are the most a request can have. The group exists
    // by now, so the call gets past the lookup and it is the blob that is refused.
    EXPECT_EQ(Invite("n", HexText(255)).rc, 120);  // the token finds it malformed
    EXPECT_EQ(Sent().back(), "80 3C 02 00 FF " + Spaced(HexText(255)));
    // The two fields take 128 of the 255 bytes, which leaves 127 for the invitation.
    EXPECT_EQ(AcceptInviteForGroup(HexText(127).c_str(), "n", "p"), 120);
    EXPECT_EQ(Sent().back(),
              "80 3C 03 00 FF " + Spaced(HexText(127)) + " " + Field("n") + " " + Field("p"));
}

// The whole exchange between the administrator's token and a second one.
TEST_F(cardbridge_groups, SecondTokenJoinsByRequestInvitationAndAcceptance) {
    Create({"team"});
    // Lives for the whole test, so its groups are still there after the connection has been
    // switched to the other card and back.
    talun_sim::Card second({});
    auto use = [&](talun_sim::Card& card) {
        loopback_ = std::make_unique<talun_sim::Loopback>(card);
        ASSERT_EQ(ConnectToTalun(talun_sim::Loopback::transmit, 0), 0);
        ASSERT_EQ(VerifyPIN("1234", 0), 0);
        Sent();
    };

    // The joining user knows the group's pass phrase.
    use(second);
    uint32_t size = 0;
    // A size query sends the request to the token as well, which is why the same line is expected
    // twice below.
    ASSERT_EQ(CreateRequestForGroup("pass", nullptr, &size), 0);
    EXPECT_EQ(size, 97u);  // 48 bytes as hex, and its NUL
    const Blob request = Request("pass");
    ASSERT_EQ(request.rc, 0);
    EXPECT_EQ(GetLastErrorCode(), 0);
    const std::string requestLine = "80 3C 01 00 40 " + Field("pass");
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, requestLine, kSelectApplication, requestLine}));
    // The group is not on this token yet.
    EXPECT_EQ(Invite("team", request.text).rc, 117);

    use(*card_);
    // The invitation is 36 bytes: 72 digits and the NUL need 73, so this buffer gives 106.
    size = 72;  // one short of the invitation's text
    char small[72];
    EXPECT_EQ(CreateInviteForGroup("team", request.text.c_str(), small, &size), 106);
    Sent();
    const Blob invitation = Invite("team", request.text);
    ASSERT_EQ(invitation.rc, 0);
    EXPECT_EQ(invitation.text.size(), 72u);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, "80 3A 04 00 40 " + Field("team"),
                             "80 3C 02 00 30 " + Spaced(request.text)}));

    use(second);
    ASSERT_EQ(AcceptInviteForGroup(invitation.text.c_str(), "team", "pass"), 0);
    // A4 is 164: 36 bytes of invitation and two fields of 64.
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, "80 3C 03 00 A4 " + Spaced(invitation.text) + " " +
                                                     Field("team") + " " + Field("pass")}));
    EXPECT_EQ(ReadList().entries, (Entries{{0, "team"}}));
    // A member can neither invite nor re-key.
    const Blob again = Request("pass");
    ASSERT_EQ(again.rc, 0);
    // The request itself is good, so the refusal comes from the member's role; the administrator's
    // token accepts the same text below.
    EXPECT_EQ(Invite("team", again.text).rc, 122);
    EXPECT_EQ(GetLastErrorCode(), 5);
    EXPECT_EQ(ErrorText(), "Ошибка: Только Администратор группы может совершать данное действие.");
    EXPECT_EQ(ChangePasPhrGroup("team", "mine now"), 122);

    // A second acceptance under a name the token has.
    use(*card_);
    const Blob second_invitation = Invite("team", again.text);
    ASSERT_EQ(second_invitation.rc, 0);
    use(second);
    EXPECT_EQ(AcceptInviteForGroup(second_invitation.text.c_str(), "team", "pass"), 118);
    EXPECT_EQ(GetLastErrorCode(), 5);

    // Both tokens now hold the group's key.
    char message[200];
    size = sizeof message;
    // Encrypted on the second token and decrypted on the administrator's, so the text comes back
    // only if the acceptance gave the second token the same group key.
    ASSERT_EQ(EncryptMes("hello team", message, &size, 3, "p", "team"), 0);
    use(*card_);
    char plain[100];
    size = sizeof plain;
    ASSERT_EQ(DecryptMes(message, plain, &size, 3, "p", "team"), 0);
    EXPECT_STREQ(plain, "hello team");
}

TEST_F(cardbridge_groups, FailedCallsAndTheApiError) {
    EXPECT_EQ(DeleteGroup("nobody"), 117);
    // The list starts afresh, so a good list reads "OK".
    EXPECT_EQ(ReadList().rc, 0);
    EXPECT_EQ(ErrorText(), "OK");
}

// Answers a sound token never gives.
TEST(cardbridge_groups_forged, OddAnswers) {
    talun_sim::Card card({});
    // In the token's answer the name field comes first and the flag follows, 65 bytes in all; the
    // list that GetGroupList delivers has the flag first.
    const std::string entry = Field("good") + " 01";
    struct Case {
        const char* name;
        std::string prefix, answer;
        std::function<int32_t()> call;
        int32_t rc;
        int commands;  // of the prefix
        std::optional<int32_t> requestError;
    };
    // In "list without end" each answer brings three entries and no empty part comes: 21 reads
    // make 63 entries and the 22nd makes 66, the first total above the 64 a token holds, where the
    // reading ends with 126. The request of 256 bytes arrives with status 90 00, so the call fails
    // with 8 while GetLastErrorCode() is 0.
    const Case cases[] = {
        {"name without NUL", "90 3A 06", Hex(std::string(64, 'x')) + " 01 90 00",
         [] { return ReadList().rc; }, 126, 1, std::nullopt},
        {"second entry without NUL", "90 3A 06",
         entry + " " + Hex(std::string(64, 'x')) + " 00 90 00", [] { return ReadList().rc; }, 126,
         1, std::nullopt},
        {"list without end", "90 3A 06", entry + " " + entry + " " + entry + " 90 00",
         [] { return ReadList().rc; }, 126, 22, std::nullopt},
        {"list refused", "90 3A 06", "6A 83", [] { return ReadList().rc; }, 114, 1, std::nullopt},
        {"request of 256", "80 3C 01", Spaced(HexText(256)) + " 90 00",
         [] { return Request("p").rc; }, 8, 1, 0},
        {"request refused", "80 3C 01", "69 82", [] { return Request("p").rc; }, 104, 1, 5},
        {"version short", "00 B0", "01 90 00", [] { return ReadList().rc; }, 116, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new ForgingToken for each case starts without forged answers, so none carries over
        // from the case before.
        ForgingToken token(card);
        ASSERT_EQ(VerifyPIN("1234", 0), 0);
        token.Forge(c.prefix, c.answer);
        EXPECT_EQ(c.call(), c.rc) << c.name;
        EXPECT_EQ(token.Count(c.prefix), c.commands) << c.name;
        if (c.requestError) {
            EXPECT_EQ(GetLastErrorCode(), *c.requestError) << c.name;
        }
    }
    {
        ForgingToken token(card);
        ASSERT_EQ(VerifyPIN("1234", 0), 0);
        token.Forge("90 3A 06", Hex(std::string(64, 'x')) + " 01 90 00");
        EXPECT_EQ(ReadList().rc, 126);
        EXPECT_EQ(LastErrorText(),
                  "Ошибка: Невозможно считать список групп. Список групп повреждён.");
    }
}

}  // namespace
