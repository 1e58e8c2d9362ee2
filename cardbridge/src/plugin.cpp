// The method-channel dispatcher. Every method maps to one export; a missing
// argument, or one of another codec type, is refused before the export runs:
// 102 for methods that reply with a code, the empty value of the reply's type
// for the others. The method table names each method's secret arguments
// (and whether its reply is secret); they are wiped once the call is done.
#include "plugin.h"

#include <channel/channel_name.h>
#include <channel/plugin_api.h>
#include <channel/secure_memory.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cardbridge/cardbridge.h"
#include "commands.h"
#include "file_output.h"
#include "ops_crypto.h"
#include "piece_writer.h"
#include "reader.h"

namespace cardbridge {
namespace {

using channel::EncodableList;
using channel::EncodableValue;
using channel::MethodCall;
using channel::MethodResult;

// Typed access to the argument map; any missing or mistyped key turns `ok`
// false, and the caller replies the refusal instead of running the export.
class Args {
  public:
    explicit Args(const MethodCall& call) : call_(call) {}
    bool ok() const { return ok_; }

    const char* str(const char* key) {
        const auto* s = get<std::string>(key);
        return s ? s->c_str() : "";
    }
    int32_t i32(const char* key) {
        const auto* v = get<int32_t>(key);
        return v ? *v : 0;
    }
    bool flag(const char* key) {
        const auto* v = get<bool>(key);
        return v && *v;
    }
    // A byte list, which the channel may have left in its message (a file
    // chunk).
    std::span<const uint8_t> bytes(const char* key) {
        const auto bytes = call_.bytes(key);
        if (!bytes) ok_ = false;
        return bytes.value_or(std::span<const uint8_t>());
    }
    // A byte list that may also be null: the client sends no header for the
    // chunks after the first.
    std::span<const uint8_t> bytesOrNull(const char* key) {
        const EncodableValue* v = call_.argument(key);
        if (v && v->isNull()) return {};
        return bytes(key);
    }

  private:
    template <typename T>
    const T* get(const char* key) {
        const EncodableValue* v = call_.argument(key);
        const T* typed = v ? std::get_if<T>(v) : nullptr;
        if (!typed) ok_ = false;
        return typed;
    }

    const MethodCall& call_;
    bool ok_ = true;
};

// The reply of a method whose export answers with a code.
EncodableValue Code(Args& a, int32_t rc) {
    return a.ok() ? rc : CARDBRIDGE_ERR_BAD_ARGUMENT;
}

// The text an export wrote up to its first NUL.
std::string TextOf(const std::vector<char>& buf, uint32_t len) {
    auto end = std::find(buf.begin(), buf.begin() + std::min<size_t>(len, buf.size()), '\0');
    return std::string(buf.begin(), end);
}

// Runs an export with the size query first, then with a buffer of that size;
// nullopt when either call fails.
template <typename Export>
std::optional<std::vector<char>> SizedCall(Export run, uint32_t& len) {
    len = 0;
    if (run(nullptr, &len) != 0) return std::nullopt;
    std::vector<char> buf(len);
    if (run(buf.data(), &len) != 0) return std::nullopt;
    return buf;
}

using Handler = EncodableValue (*)(Args&);

// Byte lists this long are file chunks (a token-mode chunk is 1 KiB, a
// fast-mode one 10 MiB): the dispatcher reads them in the channel's message.
constexpr size_t kFileChunkViewMinimum = 64 * 1024;

// One file call's arguments, and the export they go to.
struct FileChunk {
    bool encrypt;
    std::span<const uint8_t> input;
    std::string path;
    int32_t mode;
    const char* pasPhr;
    const char* group;
    int32_t flag;
    std::span<const uint8_t> header;

    // The export on `in` with `flags`; `out` null asks for the size.
    int32_t run(std::span<const uint8_t> in, int32_t flags, uint8_t* out, uint32_t* len) const {
        const auto n = static_cast<uint32_t>(in.size());
        return encrypt ? EncryptFileData(in.data(), n, out, len, mode, pasPhr, group, flags)
                       : DecryptFileData(in.data(), n, out, len, mode, pasPhr, group, flags);
    }
    bool first() const { return (flag & CARDBRIDGE_FILE_FIRST) != 0; }
    bool last() const { return (flag & CARDBRIDGE_FILE_LAST) != 0; }
    // Later chunks carry no header; anything they bring is not part of the
    // file.
    std::span<const uint8_t> lead() const { return first() ? header : std::span<const uint8_t>(); }
};

// A chunk of at least two pieces goes through the export piece by piece,
// each a whole number of cipher blocks, and each piece is written while the
// next is enciphered. Smaller ones (token mode's) go whole.
constexpr size_t kPieceSize = size_t{1} << 20;
// What the export adds to a piece: the key header and a wrapped key before
// the first, the checksum trailer after the last.
constexpr size_t kPieceRoom = 256;
// Pieces the cipher may be ahead of the writer.
constexpr size_t kRingPieces = 3;

// The ring of piece outputs and the writer, kept from chunk to chunk of a
// run: mapping fresh memory for every chunk would cost more than writing it.
struct PieceRun {
    channel::BulkBuffer ring{kRingPieces * (kPieceSize + kPieceRoom)};
    PieceWriter writer;
};
std::unique_ptr<PieceRun> g_pieceRun;

int32_t WritePieces(const FileChunk& chunk) {
    if (!g_pieceRun) g_pieceRun = std::make_unique<PieceRun>();
    PieceRun& pieces = *g_pieceRun;
    if (!pieces.ring.data()) return CARDBRIDGE_ERR_UNEXPECTED;
    const size_t count = (chunk.input.size() + kPieceSize - 1) / kPieceSize;
    const int32_t kept = chunk.flag & ~(CARDBRIDGE_FILE_FIRST | CARDBRIDGE_FILE_LAST);
    int32_t rc = CARDBRIDGE_OK;
    for (size_t k = 0; k < count; ++k) {
        const bool firstPiece = k == 0, lastPiece = k + 1 == count;
        const int32_t flags = kept | (firstPiece ? chunk.flag & CARDBRIDGE_FILE_FIRST : 0) |
                              (lastPiece ? chunk.flag & CARDBRIDGE_FILE_LAST : 0);
        // The slot is free once the writer has no more than the others left.
        pieces.writer.waitUntil(kRingPieces - 1);
        uint8_t* slot = pieces.ring.data() + (k % kRingPieces) * (kPieceSize + kPieceRoom);
        uint32_t len = kPieceSize + kPieceRoom;
        rc = chunk.run(
            chunk.input.subspan(k * kPieceSize,
                                std::min(kPieceSize, chunk.input.size() - k * kPieceSize)),
            flags, slot, &len);
        if (rc != CARDBRIDGE_OK) break;
        const bool opens = firstPiece && chunk.first(), closes = lastPiece && chunk.last();
        pieces.writer.post([&chunk, slot, len, opens, closes] {
            const int32_t written =
                WriteRunOutput(chunk.path, opens, closes,
                               opens ? chunk.lead() : std::span<const uint8_t>(), {slot, len});
            // Decrypted, the slot held plaintext.
            WipeBytes(slot, len);
            return written;
        });
    }
    // The writes use the chunk, which goes when this call returns.
    const int32_t written = pieces.writer.finish();
    if (rc != CARDBRIDGE_OK) CloseRunOutput();
    return rc != CARDBRIDGE_OK ? rc : written;
}

// Ends a run's pieces: its memory and thread go.
void EndPieceRun() {
    g_pieceRun.reset();
}

EncodableValue FileCall(Args& a, bool encrypt) {
    FileChunk chunk{encrypt,          a.bytes("enc_buf"),  a.str("dst_file"), a.i32("mode"),
                    a.str("pas_phr"), a.str("group_name"), a.i32("flag"),     {}};
    if (encrypt) chunk.header = a.bytesOrNull("file_header");
    if (!a.ok()) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    // Decrypting, a run's last chunk goes whole: its checksum is checked
    // before any of it is deciphered, so a tampered file gives no plaintext
    // from it.
    if (chunk.input.size() >= 2 * kPieceSize && (encrypt || !chunk.last())) {
        const int32_t rc = WritePieces(chunk);
        if (rc != CARDBRIDGE_OK || chunk.last()) EndPieceRun();
        if (rc != CARDBRIDGE_OK) EndFileRun();
        return rc;
    }
    if (chunk.last()) EndPieceRun();
    uint32_t len = 0;
    int32_t rc = chunk.run(chunk.input, chunk.flag, nullptr, &len);
    // Not zero-filled first: every byte is written by the export. A large
    // output gets memory of its own (see BulkBuffer).
    std::unique_ptr<uint8_t[]> small;
    std::optional<channel::BulkBuffer> large;
    uint8_t* out = nullptr;
    if (rc == CARDBRIDGE_OK && len >= kPieceSize) {
        out = large.emplace(len).data();
        if (!out) rc = CARDBRIDGE_ERR_UNEXPECTED;
    } else if (rc == CARDBRIDGE_OK) {
        small = std::make_unique_for_overwrite<uint8_t[]>(len);
        out = small.get();
    }
    if (rc == CARDBRIDGE_OK) rc = chunk.run(chunk.input, chunk.flag, out, &len);
    if (rc != CARDBRIDGE_OK) {
        CloseRunOutput();
        return rc;
    }
    rc = WriteRunOutput(chunk.path, chunk.first(), chunk.last(), chunk.lead(), {out, len});
    // Decrypted, it is plaintext.
    if (small) WipeBytes(out, len);
    if (rc != CARDBRIDGE_OK) EndFileRun();
    return rc;
}

EncodableValue MessageCall(Args& a, bool encrypt) {
    const char* mes = a.str("mes");
    const int32_t mode = a.i32("mode");
    const char* pasPhr = a.str("pas_phr");
    const char* group = a.str("group_name");
    if (!a.ok()) return std::string();
    uint32_t len = 0;
    auto buf = SizedCall(
        [&](char* out, uint32_t* l) {
            return encrypt ? EncryptMes(mes, out, l, mode, pasPhr, group)
                           : DecryptMes(mes, out, l, mode, pasPhr, group);
        },
        len);
    if (!buf) return std::string();
    std::string text = TextOf(*buf, len);
    channel::wipe(*buf);
    return text;
}

EncodableValue GroupList(Args&) {
    uint32_t len = 0;
    auto buf = SizedCall(
        [](char* out, uint32_t* l) {
            return GetGroupList(reinterpret_cast<unsigned char*>(out), l);
        },
        len);
    EncodableList groups;
    if (!buf) return groups;
    // Entries: role byte, name, NUL. A string cannot begin with NUL, so the
    // role 00 (joined) travels as 02.
    size_t i = 0;
    while (i + 1 < len) {
        char role = (*buf)[i] == 0 ? 2 : (*buf)[i];
        auto nameEnd =
            std::find(buf->begin() + static_cast<std::ptrdiff_t>(i) + 1, buf->begin() + len, '\0');
        std::string name(buf->begin() + static_cast<std::ptrdiff_t>(i) + 1, nameEnd);
        if (name.empty()) break;
        groups.emplace_back(std::string(1, role) + name);
        i = static_cast<size_t>(nameEnd - buf->begin()) + 1;
    }
    return groups;
}

// A text export that fills a fixed buffer.
template <size_t N, typename Export>
EncodableValue FixedText(Args& a, Export run) {
    if (!a.ok()) return std::string();
    std::vector<char> buf(N);
    uint32_t len = N;
    std::string text = run(buf.data(), &len) == 0 ? TextOf(buf, len) : std::string();
    channel::wipe(buf);
    return text;
}

// One method: the handler and what of its call and reply is secret.
struct Method {
    Handler handler;
    // Arguments that carry secrets, strings and byte lists alike: wiped from
    // the decoded call once it is answered.
    std::vector<std::string_view> secretArguments = {};
    // The reply carries secrets (keys, backup content, plaintext): wiped
    // once it is encoded and sent.
    bool secretReply = false;
};

const std::unordered_map<std::string, Method>& Methods() {
    static const std::unordered_map<std::string, Method> methods = {
        {"Init", {[](Args&) -> EncodableValue { return 0; }}},
        {"CheckNFC", {[](Args&) -> EncodableValue { return false; }}},
        {"PollNFC", {[](Args&) -> EncodableValue { return -1; }}},
        {"FinishNFC", {[](Args&) -> EncodableValue { return -1; }}},
        {"Connect", {[](Args&) -> EncodableValue { return ConnectToTalun(nullptr, 1); }}},
        {"CheckOneTalun", {[](Args&) -> EncodableValue { return ConnectToTalun(nullptr, 1); }}},
        {"CheckReader", {[](Args&) -> EncodableValue { return CheckCurrentReader(); }}},
        {"CheckSecondTalun", {[](Args&) -> EncodableValue { return ConnectToSecondTalun(); }}},
        {"GetSN",
         {[](Args& a) { return FixedText<15>(a, [](char* b, uint32_t*) { return GetSN(b); }); }}},
        {"GetError", {[](Args& a) {
             return FixedText<1000>(a, [](char* b, uint32_t* l) { return GetError(b, l); });
         }}},
        {"VerifyPIN",
         {[](Args& a) {
              const char* pin = a.str("pin");
              return Code(a, a.ok() ? VerifyPIN(*pin ? pin : nullptr, 0) : 0);
          },
          {"pin"}}},
        {"VerifyClear",
         {[](Args& a) {
              const char* v = a.str("pin");
              return Code(a, a.ok() ? VerifyErasePas(v) : 0);
          },
          {"pin"}}},
        {"VerifyPUK",
         {[](Args& a) {
              const char* v = a.str("pin");
              return Code(a, a.ok() ? VerifyPUK(v) : 0);
          },
          {"pin"}}},
        {"VerifyNotePas",
         {[](Args& a) {
              const char* pin = a.str("pin");
              return Code(a, a.ok() ? VerifyNotePas(*pin ? pin : nullptr, 0) : 0);
          },
          {"pin"}}},
        {"ChangePIN",
         {[](Args& a) {
              const char *o = a.str("pin"), *n = a.str("new_pin");
              return Code(a, a.ok() ? ChangePIN(o, n) : 0);
          },
          {"pin", "new_pin"}}},
        {"ChangePUK",
         {[](Args& a) {
              const char *o = a.str("puk"), *n = a.str("new_puk");
              return Code(a, a.ok() ? ChangePUK(o, n) : 0);
          },
          {"puk", "new_puk"}}},
        {"ChangeClear",
         {[](Args& a) {
              const char *o = a.str("pas"), *n = a.str("new_pas");
              return Code(a, a.ok() ? ChangeErasePas(o, n) : 0);
          },
          {"pas", "new_pas"}}},
        {"ChangeNotePas",
         {[](Args& a) {
              const char *o = a.str("pas"), *n = a.str("new_pas");
              return Code(a, a.ok() ? ChangeNotePas(o, n) : 0);
          },
          {"pas", "new_pas"}}},
        {"UnblockPIN",
         {[](Args& a) {
              const char *p = a.str("puk"), *n = a.str("new_pin");
              return Code(a, a.ok() ? UnblockPIN(p, n) : 0);
          },
          {"puk", "new_pin"}}},
        {"UnblockNotePas",
         {[](Args& a) {
              const char *p = a.str("puk"), *n = a.str("new_pin");
              return Code(a, a.ok() ? UnblockNotePas(p, n) : 0);
          },
          {"puk", "new_pin"}}},
        {"EncryptMes", {[](Args& a) { return MessageCall(a, true); }, {"mes", "pas_phr"}}},
        {"DecryptMes", {[](Args& a) { return MessageCall(a, false); }, {"pas_phr"}, true}},
        {"EncryptFile", {[](Args& a) { return FileCall(a, true); }, {"pas_phr"}}},
        {"DecryptFile", {[](Args& a) { return FileCall(a, false); }, {"pas_phr"}}},
        {"GetGroupList", {GroupList}},
        {"CreateGroup",
         {[](Args& a) {
              const char *g = a.str("group_name"), *p = a.str("pas_phr");
              return Code(a, a.ok() ? CreateGroup(g, p) : 0);
          },
          {"pas_phr"}}},
        {"RenameGroup", {[](Args& a) {
             const char *g = a.str("group_name"), *n = a.str("new_group_name");
             return Code(a, a.ok() ? RenameGroup(g, n) : 0);
         }}},
        {"DeleteGroup", {[](Args& a) {
             const char* g = a.str("group_name");
             return Code(a, a.ok() ? DeleteGroup(g) : 0);
         }}},
        {"ChangePasPhrGroup",
         {[](Args& a) {
              const char *g = a.str("group_name"), *p = a.str("pas_phr");
              return Code(a, a.ok() ? ChangePasPhrGroup(g, p) : 0);
          },
          {"pas_phr"}}},
        // Hex text of a request or invitation of up to 255 bytes, with its NUL.
        {"CreateRequestForGroup",
         {[](Args& a) {
              const char* p = a.str("pas_phr");
              return FixedText<511>(
                  a, [p](char* b, uint32_t* l) { return CreateRequestForGroup(p, b, l); });
          },
          {"pas_phr"}}},
        {"CreateInviteForGroup", {[](Args& a) {
             const char *g = a.str("group_name"), *d = a.str("group_data");
             return FixedText<511>(
                 a, [g, d](char* b, uint32_t* l) { return CreateInviteForGroup(g, d, b, l); });
         }}},
        {"AcceptInviteForGroup",
         {[](Args& a) {
              const char *g = a.str("group_name"), *d = a.str("group_data"), *p = a.str("pas_phr");
              return Code(a, a.ok() ? AcceptInviteForGroup(d, g, p) : 0);
          },
          {"pas_phr"}}},
        {"GenDSKey", {[](Args& a) {
             int32_t v = a.i32("ver");
             return Code(a, a.ok() ? GenDSKey(v) : 0);
         }}},
        {"CleanCard", {[](Args& a) {
             int32_t v = a.i32("ver");
             return Code(a, a.ok() ? CleanCard(v) : 0);
         }}},
        {"MakeDublCard",
         {[](Args& a) {
              const char *s = a.str("src_puk"), *d = a.str("dst_puk");
              return Code(a, a.ok() ? MakeDublCard(s, d) : 0);
          },
          {"src_puk", "dst_puk"}}},
        {"GetDublData",
         {[](Args& a) {
              const char* p = a.str("src_puk");
              return FixedText<40000>(a,
                                      [p](char* b, uint32_t* l) { return GetDublData(p, b, l); });
          },
          {"src_puk"},
          true}},
        {"SetDublData",
         {[](Args& a) {
              const char *p = a.str("dst_puk"), *d = a.str("data");
              return Code(a, a.ok() ? SetDublData(p, d) : 0);
          },
          {"dst_puk", "data"}}},
        {"RepareTracBuf", {[](Args&) -> EncodableValue { return RepareTracBuf(); }}},
        {"GetCardVer", {[](Args&) -> EncodableValue {
             int32_t ver = 0;
             return GetCardVer(&ver) == 0 ? ver : 0;
         }}},
        {"GetDefPUKFlag", {[](Args&) -> EncodableValue {
             unsigned char flag = 0;
             return GetPUKFlag(&flag) == 0 && flag != 0;
         }}},
        {"ReadNote",
         {[](Args& a) -> EncodableValue {
              const int32_t off = a.i32("off"), size = a.i32("size");
              // Offsets on the token are 16-bit: nothing larger can be read.
              if (!a.ok() || size <= 0 || size > 0x10000) return std::vector<uint8_t>();
              std::vector<uint8_t> buf(static_cast<size_t>(size));
              uint32_t count = static_cast<uint32_t>(size);
              if (ReadNote(buf.data(), &count, off) != 0) return std::vector<uint8_t>();
              buf.resize(std::min<size_t>(count, buf.size()));
              return buf;
          },
          {},
          true}},
        {"WriteNote",
         {[](Args& a) {
              const int32_t off = a.i32("off");
              const std::span<const uint8_t> data = a.bytes("data");
              const bool second = a.flag("is_second");
              return Code(a, a.ok() ? WriteNote(data.data(), static_cast<uint32_t>(data.size()),
                                                off, second)
                                    : 0);
          },
          {"data"}}},
        {"ClearNote", {[](Args& a) {
             int32_t v = a.i32("ver");
             return Code(a, a.ok() ? ClearNote(v) : 0);
         }}},
        {"CreateNote", {[](Args&) -> EncodableValue { return CreateNote(); }}},
        {"ChangeNotePolicy", {[](Args& a) {
             int32_t v = a.i32("ver");
             return Code(a, a.ok() ? ChangeNotePolicy(v) : 0);
         }}},
        {"GetNoteInf", {[](Args& a) -> EncodableValue {
             const int32_t ver = a.i32("ver");
             const bool second = a.flag("is_second");
             int32_t size = 0, policy = 0;
             if (!a.ok() || GetNoteInf(&size, &policy, ver, second) != 0)
                 return std::vector<int32_t>();
             return std::vector<int32_t>{size, policy};
         }}},
        {"ChangeKeys",
         {[](Args& a) {
              const std::span<const uint8_t> data = a.bytes("data");
              const char* pas = a.str("pas");
              return Code(
                  a, a.ok() ? ChangeKeys(data.data(), static_cast<uint32_t>(data.size()), pas) : 0);
          },
          {"data", "pas"}}},
        {"GetKeys",
         {[](Args&) -> EncodableValue {
              uint32_t len = 0;
              auto buf = SizedCall(
                  [](char* out, uint32_t* l) {
                      return GetKeys(reinterpret_cast<unsigned char*>(out), l);
                  },
                  len);
              if (!buf) return std::vector<uint8_t>();
              std::vector<uint8_t> keys(buf->begin(), buf->begin() + len);
              WipeBytes(buf->data(), buf->size());
              return keys;
          },
          {},
          true}},
    };
    return methods;
}

// Wipes the values of the method's secret arguments, under every key that
// names one (a decoded map may repeat a key).
void WipeSecrets(MethodCall& call, const Method& method) {
    auto* map = std::get_if<channel::EncodableMap>(&call.arguments);
    if (!map) return;
    for (auto& [key, value] : *map) {
        const auto* k = std::get_if<std::string>(&key);
        if (k && std::find(method.secretArguments.begin(), method.secretArguments.end(), *k) !=
                     method.secretArguments.end())
            channel::wipe(value);
    }
}

}  // namespace

void Cardbridge::HandleMethodCall(MethodCall call, MethodResult result) {
    const auto& methods = Methods();
    auto it = methods.find(call.method);
    if (it == methods.end()) {
        result.notImplemented();
        return;
    }
    // A file run is its chunks with nothing in between: any other call
    // ends one left unfinished (stopped between chunks), its output, its
    // session key and its pieces.
    if (call.method != "EncryptFile" && call.method != "DecryptFile") {
        CloseRunOutput();
        EndFileRun();
        EndPieceRun();
    }
    const Method& method = it->second;
    Args args(call);
    EncodableValue reply = method.handler(args);
    WipeSecrets(call, method);
    // The call goes, and a file chunk's message with it, before the caller
    // hears back and builds the next one: never two chunks' messages at once.
    call = MethodCall();
    result.success(reply);
    if (method.secretReply) channel::wipe(reply);
}

void RegisterWithRegistrar(channel::PluginRegistrar& registrar) {
    auto plugin = std::make_unique<Cardbridge>();
    Cardbridge* instance = plugin.get();
    {
        // The handler stays registered with the messenger after the channel
        // object goes away; the registrar owns the instance it calls.
        channel::MethodChannel methodChannel(registrar.messenger(), channel::kPluginChannelName);
        // File chunks are read where they arrived, not copied out first.
        methodChannel.setMethodCallHandler(
            [instance](MethodCall call, MethodResult result) {
                instance->HandleMethodCall(std::move(call), std::move(result));
            },
            kFileChunkViewMinimum);
    }
    registrar.addPlugin(std::move(plugin));
}

}  // namespace cardbridge

extern "C" CARDBRIDGE_API void CardbridgeRegisterWithRegistrar(ChannelRegistrarRef registrar) {
    // A host without the functions this library was built against gets no
    // channel rather than a call through a table too short.
    if (!ChannelRegistrarIsCompatible(registrar)) return;
    channel::PluginRegistrar wrapper(registrar);
    cardbridge::RegisterWithRegistrar(wrapper);
}
