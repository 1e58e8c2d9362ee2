// Every family of the plug-in's exports against a reader whose answers the
// fuzzer chooses: each exchange takes its answer from the input (a failed
// exchange, a bare status word such as 61 xx or 6C xx, a short answer, data
// with a status word, or as much as the buffer holds), and the rest of the
// input picks the exports and their arguments. Whatever the token says, an
// export returns a code and writes nothing past its buffers; ASan and UBSan
// watch the rest. Arguments are read into variables first, so an input means
// the same to every compiler.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cardbridge/cardbridge.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// The input, read from the front by both the answers and the script.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ == size_; }
    uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
    std::vector<uint8_t> bytes(size_t n) {
        n = std::min(n, size_ - pos_);
        std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return out;
    }
    // A short text without NULs (up to 40 bytes).
    std::string text() {
        std::string out;
        for (uint8_t b : bytes(byte() % 41)) out += static_cast<char>(b == 0 ? '0' : b);
        return out;
    }
    // Hex digits, one per byte (up to 255): blobs that travel as hex text.
    std::string hexText() {
        std::string out;
        for (uint8_t b : bytes(byte())) out += "0123456789ABCDEF"[b % 16];
        return out;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

Input* g_input = nullptr;

void answer(const unsigned char*, uint32_t, unsigned char* response, uint32_t* length) {
    if (!g_input) {  // between inputs: no token
        *length = 0;
        return;
    }
    Input& in = *g_input;
    const uint32_t capacity = *length;
    const uint8_t kind = in.byte();
    auto put = [&](const std::vector<uint8_t>& bytes) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(bytes.size(), capacity));
        std::memcpy(response, bytes.data(), n);
        *length = n;
    };
    switch (in.empty() ? 0 : kind % 6) {
        case 0:  // the exchange fails
            *length = 0;
            return;
        case 1: {  // a bare status word, often a chain's
            static const uint8_t kFirst[] = {0x90, 0x61, 0x6C, 0x63, 0x69, 0x6A, 0x67, 0x6E};
            put({kFirst[in.byte() % sizeof kFirst], in.byte()});
            return;
        }
        case 2:  // one byte: shorter than any status word
            put({in.byte()});
            return;
        case 3: {  // data and 90 00
            auto bytes = in.bytes(in.byte());
            bytes.insert(bytes.end(), {0x90, 0x00});
            put(bytes);
            return;
        }
        case 4: {  // data and a status word from the input
            auto bytes = in.bytes(in.byte());
            bytes.push_back(in.byte());
            bytes.push_back(in.byte());
            put(bytes);
            return;
        }
        default: {  // as much as the buffer holds
            auto bytes = in.bytes(capacity);
            bytes.resize(capacity, 0x90);
            put(bytes);
            return;
        }
    }
}

// A text export into a buffer of `capacity`: on success a NUL within what
// it reported. The export's code.
template <class Export>
int32_t textExport(size_t capacity, std::vector<char>& out, Export run) {
    out.assign(capacity, 'Z');
    uint32_t length = static_cast<uint32_t>(capacity);
    const int32_t rc = run(out.data(), &length);
    if (rc == CARDBRIDGE_OK) {
        check(length <= out.size());
        check(std::memchr(out.data(), '\0', out.size()) != nullptr);
    }
    return rc;
}

// An export of two texts, read in order.
void withTwoTexts(Input& in, int32_t (*run)(const char*, const char*)) {
    const std::string first = in.text(), second = in.text();
    run(first.c_str(), second.c_str());
}

void runOne(Input& in) {
    std::vector<char> out;
    const int32_t version = in.byte() % 8;
    // Bytes below 240 pick the first 24 exports as they always did, so the
    // committed seeds keep their meaning; the rest pick the later ones.
    const uint8_t pick = in.byte();
    switch (pick < 240 ? pick % 24 : 24 + pick % 16) {
        // Passwords.
        case 0: {
            const std::string pin = in.text();
            VerifyPIN(pin.c_str(), in.byte() & 1);
            break;
        }
        case 1:
            VerifyPUK(in.text().c_str());
            break;
        case 2: {
            const std::string password = in.text();
            VerifyNotePas(password.c_str(), in.byte() & 1);
            break;
        }
        case 3:
            withTwoTexts(in, ChangePIN);
            break;
        case 4:
            withTwoTexts(in, UnblockNotePas);
            break;
        case 5: {
            unsigned char flag = 0;
            GetPUKFlag(&flag);
            break;
        }
        // Messages and files.
        case 6: {
            const std::string message = in.text(), phrase = in.text();
            const int32_t mode = 1 + in.byte() % 3;
            textExport(4096, out, [&](char* o, uint32_t* l) {
                return EncryptMes(message.c_str(), o, l, mode, phrase.c_str(), "team");
            });
            break;
        }
        case 7: {
            std::string text = in.hexText();
            text.append(74, '0');
            const int32_t mode = 1 + in.byte() % 3;
            textExport(text.size(), out, [&](char* o, uint32_t* l) {
                return DecryptMes(text.c_str(), o, l, mode, "p", "team");
            });
            break;
        }
        case 8: {
            // A run of chunks: first, middle and last as the flags say.
            const int32_t mode = 1 + in.byte() % 3;
            const bool decrypt = in.byte() & 1;
            for (int32_t flags : {CARDBRIDGE_FILE_FIRST, 0, CARDBRIDGE_FILE_LAST}) {
                const auto chunk = in.bytes(in.byte() * 4);
                std::vector<unsigned char> out(chunk.size() + 128);
                uint32_t length = static_cast<uint32_t>(out.size());
                const auto n = static_cast<uint32_t>(chunk.size());
                const int32_t rc =
                    decrypt ? DecryptFileData(chunk.data(), n, out.data(), &length, mode, "p",
                                              "team", flags | (in.byte() & CARDBRIDGE_FILE_HOST))
                            : EncryptFileData(chunk.data(), n, out.data(), &length, mode, "p",
                                              "team", flags | (in.byte() & CARDBRIDGE_FILE_HOST));
                if (rc == CARDBRIDGE_OK) check(length <= out.size());
            }
            break;
        }
        // Groups.
        case 9: {
            std::vector<unsigned char> out(4096);
            uint32_t length = static_cast<uint32_t>(out.size());
            if (GetGroupList(out.data(), &length) == CARDBRIDGE_OK) check(length <= out.size());
            break;
        }
        case 10:
            withTwoTexts(in, CreateGroup);
            break;
        case 11:
            withTwoTexts(in, RenameGroup);
            break;
        case 12:
            DeleteGroup(in.text().c_str());
            break;
        case 13: {
            const std::string phrase = in.text();
            textExport(511, out, [&](char* o, uint32_t* l) {
                return CreateRequestForGroup(phrase.c_str(), o, l);
            });
            break;
        }
        case 14: {
            const std::string name = in.text(), request = in.hexText();
            textExport(511, out, [&](char* o, uint32_t* l) {
                return CreateInviteForGroup(name.c_str(), request.c_str(), o, l);
            });
            break;
        }
        case 15: {
            const std::string invitation = in.hexText(), phrase = in.text();
            AcceptInviteForGroup(invitation.c_str(), "team", phrase.c_str());
            break;
        }
        // Notepad.
        case 16: {
            int32_t noteSize = 0, policy = 0;
            GetNoteInf(&noteSize, &policy, version, in.byte() & 1);
            break;
        }
        case 17: {
            std::vector<unsigned char> out(in.byte() + 1);
            uint32_t count = static_cast<uint32_t>(out.size());
            if (ReadNote(out.data(), &count, in.byte() * 64) == CARDBRIDGE_OK) {
                check(count <= out.size());
            }
            break;
        }
        case 18: {
            const auto data = in.bytes(in.byte() * 2);
            const uint32_t offset = in.byte() * 64;
            WriteNote(data.data(), static_cast<uint32_t>(data.size()), offset, in.byte() & 1);
            break;
        }
        case 19:
            (in.byte() & 1) ? ClearNote(version) : ChangeNotePolicy(version);
            break;
        // Duplication and device.
        case 20: {
            const std::string puk = in.text();
            const int32_t rc = textExport(
                40000, out, [&](char* o, uint32_t* l) { return GetDublData(puk.c_str(), o, l); });
            if (rc == CARDBRIDGE_OK) SetDublData(puk.c_str(), out.data());
            if (in.byte() & 1) MakeDublCard(puk.c_str(), in.text().c_str());
            break;
        }
        case 21: {
            std::vector<unsigned char> keys(160);
            uint32_t length = 160;
            GetKeys(keys.data(), &length);
            ChangeKeys(keys.data(), 160, in.text().c_str());
            break;
        }
        case 22: {
            char serial[15] = {};
            GetSN(serial);
            check(std::memchr(serial, '\0', sizeof serial) != nullptr);
            int32_t ver = 0;
            GetCardVer(&ver);
            break;
        }
        case 23:
            // Versions up to 21: the signature key comes with version 18.
            (in.byte() & 1) ? GenDSKey(version * 3) : CleanCard(version);
            break;
        // Secrets the application changes less often.
        case 24:
            VerifyErasePas(in.text().c_str());
            break;
        case 25:
            withTwoTexts(in, ChangePUK);
            break;
        case 26:
            withTwoTexts(in, ChangeErasePas);
            break;
        case 27:
            withTwoTexts(in, ChangeNotePas);
            break;
        case 28:
            withTwoTexts(in, UnblockPIN);
            break;
        case 29:
            withTwoTexts(in, ChangePasPhrGroup);
            break;
        // With the service access code.
        case 30:
            CreateNote();
            break;
        case 31:
            RepareTracBuf();
            break;
        default:
            CheckCurrentReader();
            break;
    }
    // Whatever happened has a text.
    char text[1000];
    uint32_t length = sizeof text;
    check(GetError(text, &length) == CARDBRIDGE_OK && std::memchr(text, '\0', length) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The virtual token's service access code, for the exports that need it.
    static const bool withCode =
        setenv("CARDBRIDGE_SERVICE_ACCESS_CODE", "3132333435363738", 1) == 0;
    check(withCode);
    Input in(data, size);
    g_input = &in;
    ConnectToTalun(answer, 0);
    for (int calls = 0; calls < 8 && !in.empty(); ++calls) runOne(in);
    g_input = nullptr;
    return 0;
}
