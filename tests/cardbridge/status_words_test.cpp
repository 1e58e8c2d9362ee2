// Every status word a token can answer, for each family of commands with a
// translation of its own: each word gives one result code, the one the
// status table names, and the operation sends nothing after the command
// that failed (61 xx and 6C xx get their one follow-up).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scripted_token.h"

namespace {

struct Family {
    const char* name;
    std::function<int32_t()> run;
    Bytes target;                          // header of the command whose answer varies
    std::map<uint16_t, int32_t> specific;  // the family's own words
    bool attemptsLeft = false;             // 63 Cx gives 140 + x
};

// What the status table says for a word that fails the target command.
int32_t Expected(const Family& family, uint16_t sw) {
    if (sw == 0x9000 || sw >> 8 == 0x61) return CARDBRIDGE_OK;  // 61 xx: GET RESPONSE
    if (family.attemptsLeft && (sw & 0xFFF0) == 0x63C0) {
        return CARDBRIDGE_ERR_WRONG_SECRET + (sw & 0x0F);
    }
    if (const auto found = family.specific.find(sw); found != family.specific.end()) {
        return found->second;
    }
    switch (sw) {
        case 0x63C0:
            return CARDBRIDGE_ERR_CANNOT_DECRYPT;
        case 0x6A83:
            return CARDBRIDGE_ERR_KEY_DAMAGED;
        case 0x6982:
            return CARDBRIDGE_ERR_ACCESS_DENIED;
        default:
            return CARDBRIDGE_ERR_BAD_STATUS;
    }
}

std::vector<Family> Families() {
    return {
        {"VerifyPIN",
         [] { return VerifyPIN("1234", 0); },
         {0x00, 0x20, 0x00, 0x05},
         {{0x6983, CARDBRIDGE_ERR_BLOCKED}, {0x6700, CARDBRIDGE_ERR_WRONG_LENGTH}},
         true},
        {"ChangePIN",
         [] { return ChangePIN("1234", "4321"); },
         {0x00, 0x24, 0x01, 0x05},
         {{0x6700, CARDBRIDGE_ERR_WRONG_LENGTH}}},
        {"CreateGroup",
         [] { return CreateGroup("team", "phrase"); },
         {0x80, 0x3A, 0x01, 0x00},
         {{0x6984, CARDBRIDGE_ERR_GROUP_EXISTS},
          {0x6A84, CARDBRIDGE_ERR_GROUP_LIMIT},
          {0x6B00, CARDBRIDGE_ERR_GROUP_LIMIT}}},
        {"RenameGroup",
         [] { return RenameGroup("team", "crew"); },
         {0x80, 0x3A, 0x03, 0x00},
         {{0x6A88, CARDBRIDGE_ERR_NO_GROUP}, {0x6984, CARDBRIDGE_ERR_GROUP_EXISTS}}},
        {"DeleteGroup",
         [] { return DeleteGroup("team"); },
         {0x80, 0x3A, 0x02, 0x00},
         {{0x6A88, CARDBRIDGE_ERR_NO_GROUP}}},
        {"ChangePasPhrGroup",
         [] { return ChangePasPhrGroup("team", "phrase"); },
         {0x80, 0x3A, 0x05, 0x00},
         {{0x6A88, CARDBRIDGE_ERR_NO_GROUP}, {0x6985, CARDBRIDGE_ERR_ADMIN_ONLY}}},
        {"AcceptInviteForGroup",
         [] { return AcceptInviteForGroup("0102030405", "team", "phrase"); },
         {0x80, 0x3C, 0x03, 0x00},
         {{0x6984, CARDBRIDGE_ERR_GROUP_EXISTS}, {0x6A84, CARDBRIDGE_ERR_GROUP_LIMIT}}},
        // Any other command: the common translation.
        {"GenDSKey", [] { return GenDSKey(18); }, {0x80, 0x38, 0xFF, 0x00}, {}},
    };
}

class cardbridge_status_words : public ScriptedTest {};

TEST_F(cardbridge_status_words, EveryWordGivesTheTablesCodeAndEndsTheOperation) {
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.name);
        uint16_t answered = 0x9000;
        Script([&](const Bytes& command) {
            return Starts(command, family.target) ? Status(answered) : Ok();
        });
        // With every command accepted: how many the whole operation sends.
        ASSERT_EQ(family.run(), CARDBRIDGE_OK);
        const size_t whole = scripted_token::log.size();
        size_t before = 0;
        while (!Starts(scripted_token::log[before], family.target)) ++before;

        int mismatches = 0;
        for (uint32_t word = 0; word <= 0xFFFF && mismatches < 5; ++word) {
            answered = static_cast<uint16_t>(word);
            scripted_token::log.clear();
            const int32_t rc = family.run();
            const bool followUp = word >> 8 == 0x61 || word >> 8 == 0x6C;
            const size_t expectedSent = Expected(family, answered) == CARDBRIDGE_OK
                                            ? whole + followUp
                                            : before + 1 + followUp;
            if (rc != Expected(family, answered) || scripted_token::log.size() != expectedSent) {
                ++mismatches;
                ADD_FAILURE() << std::hex << "SW " << word << ": code " << std::dec << rc
                              << ", expected " << Expected(family, answered) << "; "
                              << scripted_token::log.size() << " commands sent, expected "
                              << expectedSent;
            }
        }
    }
}

}  // namespace
