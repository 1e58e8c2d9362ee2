// The virtual token's inner state, shared by the command families.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apdu.h"
#include "sim_crypto.h"
#include "token_sim/card.h"

namespace talun_sim {

constexpr uint8_t kRefKeyChange = 0x03;
constexpr uint8_t kRefPin = 0x05;
constexpr uint8_t kRefPuk = 0x07;
constexpr uint8_t kRefErase = 0x09;
constexpr uint8_t kRefNote = 0x11;
constexpr uint8_t kRefServiceCode = 0x73;

constexpr uint16_t kFidMaster = 0x3F00;
constexpr uint16_t kFidBuffer = 0xF190;
constexpr uint16_t kFidVersion = 0xF140;
constexpr uint16_t kFidPukMarker = 0xF141;
constexpr uint16_t kFidNotepad = 0xF210;

constexpr uint16_t kSwOk = 0x9000;
constexpr uint16_t kSwWrongLength = 0x6700;
constexpr uint16_t kSwChainingUnsupported = 0x6884;
constexpr uint16_t kSwNotAllowed = 0x6982;
constexpr uint16_t kSwBlocked = 0x6983;
constexpr uint16_t kSwExists = 0x6984;
constexpr uint16_t kSwConditions = 0x6985;
constexpr uint16_t kSwNoCurrentEf = 0x6986;
constexpr uint16_t kSwBadData = 0x6A80;
constexpr uint16_t kSwNotFound = 0x6A82;
constexpr uint16_t kSwNoRoom = 0x6A84;
constexpr uint16_t kSwBadP1P2 = 0x6A86;
constexpr uint16_t kSwNoReference = 0x6A88;
constexpr uint16_t kSwFileExists = 0x6A89;
constexpr uint16_t kSwBadOffset = 0x6B00;
constexpr uint16_t kSwBadIns = 0x6D00;
constexpr uint16_t kSwBadCla = 0x6E00;
constexpr uint16_t kSwAuthFailed = 0x63C0;

struct Reply {
    Bytes data;
    uint16_t sw = kSwOk;
    // The command only answers (its P3 is Le): on T=0 a length other than
    // the one asked for is answered 6C xx.
    bool answerOnly = false;
};

inline Reply status(uint16_t sw) {
    return Reply{{}, sw, false};
}

struct Secret {
    Bytes value;
    int left = 10;
    int max = 10;
};

struct ElementaryFile {
    Bytes data;
    Bytes fcp;  // the control parameters it was created with
};

struct Group {
    std::string name;
    Key key{};
    Bytes passPhrase;
    bool admin = false;
};

// A request this token issued and now waits to see answered by an invitation.
struct PendingRequest {
    Key ephemeral{};
    Key passPhraseCheck{};
};

struct Card::State {
    explicit State(const Profile& p) : profile(p), rng(p.seed) {}

    Profile profile;
    Random rng;
    bool dirty = false;

    // Persistent: what survives power-off and is kept in a state file.
    bool otherCard = false;
    Protocol protocol = Protocol::T1;
    std::string chip;
    std::array<uint8_t, 7> serial{};
    bool taggedReads = true;
    int groupLimit = 8;
    uint8_t policy = kRefPin;
    std::array<uint8_t, 8> serviceCode{};
    std::map<uint16_t, ElementaryFile> masterFiles;
    std::map<uint16_t, ElementaryFile> appFiles;
    std::map<uint8_t, Secret> secrets;
    Key dsKey{};
    Key p2pKey{};
    std::map<uint8_t, Bytes> loadedKeys;
    std::vector<Group> groups;
    std::optional<PendingRequest> pending;

    // Session: forgotten at reset and power-off.
    enum class Df { None, Master, App } currentDf = Df::None;
    std::optional<uint16_t> currentEf;
    std::set<uint8_t> verified;
    uint8_t mseKeyRef = 0;
    std::optional<std::string> selectedGroup;
    std::optional<Key> sessionKey;
    uint32_t streamNonce = 0;
    uint64_t streamPos = 0;
    Bytes pendingResponse;  // for GET RESPONSE (T=0)
    Bytes replayHeader;     // a 6C-answered command and its full answer
    Bytes replayData;
    std::optional<Bytes> dupExport;
    size_t dupPos = 0;
    Bytes dupImport;
    std::optional<size_t> listPos;

    void endSession();

    uint16_t version() const;
    std::map<uint16_t, ElementaryFile>* currentDir();
    ElementaryFile* currentFile();
    Group* findGroup(const std::string& name);
    bool verifiedAny(std::initializer_list<uint8_t> refs) const;

    // Command families.
    Reply select(const Apdu& a);
    Reply readBinary(const Apdu& a);
    Reply readAtOffset(const Apdu& a);
    Reply updateAtOffset(const Apdu& a);
    Reply createFile(const Apdu& a);
    Reply verify(const Apdu& a);
    Reply changeReference(const Apdu& a);
    Reply resetRetryCounter(const Apdu& a);
    Reply getChallenge(const Apdu& a);
    Reply identify(const Apdu& a);

    Reply manageEnvironment(const Apdu& a);
    Reply keyBlock(const Apdu& a);
    Reply performOperation(const Apdu& a);
    Reply groupCommand(const Apdu& a);
    Reply groupListPart(const Apdu& a);
    Reply joinCommand(const Apdu& a);
    Reply readDuplication(const Apdu& a);
    Reply writeDuplication(const Apdu& a);
    Reply maintenance(const Apdu& a);
    Reply notepadPolicy(const Apdu& a);

    void newDsKey() { dsKey = rng.key(); }
};

ElementaryFile makeFile(uint16_t fid, size_t size, const uint8_t access[6]);
Bytes fcpFor(uint16_t fid, size_t size, const uint8_t access[6]);

}  // namespace talun_sim
