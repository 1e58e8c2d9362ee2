// The standard method codec against byte strings written out by hand from the
// wire format, round trips, and malformed input that must be refused.
#include <channel/standard_codec.h>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

#include "hex.h"

namespace channel {
namespace {

using Bytes = std::vector<uint8_t>;

// A test name from a table row's description.
template <class Row>
std::string caseName(const testing::TestParamInfo<Row>& info) {
    // googletest accepts only letters, digits and underscores in a parameterised name, so other
    // characters become underscores: "utf-8 string" gives "utf_8_string". Names must stay unique
    // after this replacement, so two rows may not differ in punctuation alone.
    std::string name;
    for (const char* c = info.param.name; *c; ++c) {
        // The cast matters because isalnum is undefined for a negative char other than EOF.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

// One value and its complete encoding. Blanks in `hex` only group the bytes for the reader.
struct Golden {
    const char* name;
    EncodableValue value;
    const char* hex;
};

// Each row is a type byte, then a size where the type has one, then zero padding where elements
// need alignment, then little-endian data. Padding counts from the start of the message: in
// "float64 padded inside a list", 0c 02 01 06 fills offsets 0 to 3, so four zeros bring the double
// to offset 8. A list's padding is written even when it has no elements.
const Golden kGolden[] = {
    {"null", EncodableValue(), "00"},
    {"true", true, "01"},
    {"false", false, "02"},
    {"int32", int32_t{0x01020304}, "03 04030201"},
    {"negative int32", int32_t{-2}, "03 feffffff"},
    {"int64", int64_t{0x0102030405060708}, "04 0807060504030201"},
    {"float64 aligned to 8", 1.0, "06 00000000000000 000000000000f03f"},
    {"empty string", "", "07 00"},
    {"utf-8 string", "h\xc3\xa9", "07 03 68c3a9"},
    {"uint8 list", Bytes{1, 2, 255}, "08 03 0102ff"},
    {"int32 list aligned to 4", std::vector<int32_t>{1, -1}, "09 02 0000 01000000 ffffffff"},
    {"int64 list aligned to 8", std::vector<int64_t>{1}, "0a 01 000000000000 0100000000000000"},
    {"float64 list aligned to 8", std::vector<double>{0.5}, "0b 01 000000000000 000000000000e03f"},
    {"float32 list aligned to 4", std::vector<float>{1.0f}, "0e 01 0000 0000803f"},
    {"empty int32 list still pads", std::vector<int32_t>{}, "09 00 0000"},
    {"list", EncodableList{int32_t{1}, "a", EncodableValue()}, "0c 03 0301000000 070161 00"},
    {"float64 padded inside a list", EncodableList{true, 2.0},
     "0c 02 01 06 00000000 0000000000000040"},
    {"map", EncodableMap{{"k", true}}, "0d 01 07016b 01"},
    {"map with a non-string key", EncodableMap{{int32_t{1}, EncodableValue()}},
     "0d 01 0301000000 00"},
    {"nested map",
     EncodableMap{{"pin", "1234"}, {"args", EncodableMap{{"n", std::vector<int32_t>{7}}}}},
     "0d 02 0703 70696e 0704 31323334 0704 61726773 0d 01 07016e 09 01 0000 07000000"},
};

// googletest finds this overload by argument-dependent lookup and prints the hex text in place of
// the struct's raw bytes.
void PrintTo(const Golden& golden, std::ostream* os) {
    *os << golden.hex;
}

class GoldenValue : public testing::TestWithParam<Golden> {};

// Decoding starts from the hand-written bytes, not from the encoder's output, so a mistake made
// alike in both directions cannot cancel itself out.
TEST_P(GoldenValue, EncodesToTheHandWrittenBytesAndBack) {
    const Golden& golden = GetParam();
    const Bytes bytes = fromHex(golden.hex);
    EXPECT_EQ(encodeValue(golden.value), bytes);
    const auto decoded = decodeValue(bytes);
    // Must stop the test here: the next line dereferences the result, which holds a value only on
    // success.
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, golden.value);
}

INSTANTIATE_TEST_SUITE_P(channel_codec, GoldenValue, testing::ValuesIn(kGolden), caseName<Golden>);

// The size prefix at each boundary, for a string and for a list.
TEST(channel_codec, SizeEncodingBoundaries) {
    // A size up to 253 is a single byte. From 254, the marker fe is followed by two little-endian
    // bytes, so 254 is fe fe 00. From 0x10000, the marker ff is followed by four.
    const struct {
        size_t size;
        const char* prefix;
    } cases[] = {{253, "fd"}, {254, "fe fe00"}, {0xFFFF, "fe ffff"}, {0x10000, "ff 00000100"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string text(c.size, 'x');
        Bytes expected = fromHex(std::string("07 ") + c.prefix);
        expected.insert(expected.end(), text.begin(), text.end());
        EXPECT_EQ(encodeValue(text), expected);
        const auto decoded = decodeValue(expected);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, EncodableValue(text));

        // A list built from a count holds that many null values, and each null encodes as one 00
        // byte. The expected message is therefore the prefix followed by `size` zeros.
        const EncodableValue nulls = EncodableList(c.size);
        expected = fromHex(std::string("0c ") + c.prefix);
        expected.resize(expected.size() + c.size, 0x00);
        EXPECT_EQ(encodeValue(nulls), expected);
        const auto decodedList = decodeValue(expected);
        ASSERT_TRUE(decodedList);
        EXPECT_EQ(*decodedList, nulls);
    }
}

TEST(channel_codec, SizeWrittenLongerThanNeededIsAccepted) {
    // The size 1 is spelled fe 01 00 instead of 01. The decoder takes both, so encoding a decoded
    // message again need not give the same bytes.
    const auto decoded = decodeValue(fromHex("07 fe0100 41"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, EncodableValue("A"));
}

TEST(channel_codec, MethodCallPadsFromTheStartOfTheMessage) {
    // The name takes offsets 0 to 3 and the list's type and count 4 and 5, so two padding bytes
    // bring the double to offset 8. Counting from the start of the arguments would give six.
    const Bytes bytes = fromHex("0702 6162 0b 01 0000 000000000000f83f");
    EXPECT_EQ(encodeMethodCall("ab", std::vector<double>{1.5}), bytes);
    const auto call = decodeMethodCall(bytes);
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->method, "ab");
    EXPECT_EQ(call->arguments, EncodableValue(std::vector<double>{1.5}));

    // Here the five name bytes and the type byte 06 end at offset 6, so two zeros are needed
    // again, this time for a bare double.
    EXPECT_EQ(encodeMethodCall("abc", 1.0), fromHex("0703 616263 06 0000 000000000000f03f"));
}

TEST(channel_codec, MethodCallArgumentLookup) {
    // The map mixes a string key with an integer key, so the lookup has to step over keys that are
    // not strings.
    const MethodCall call{"VerifyPIN", EncodableMap{{"pin", "1234"}, {int32_t{1}, "x"}}};
    const auto decoded = decodeMethodCall(encodeMethodCall(call.method, call.arguments));
    ASSERT_TRUE(decoded);
    ASSERT_NE(decoded->argument("pin"), nullptr);
    EXPECT_EQ(*decoded->argument("pin"), EncodableValue("1234"));
    // Keys must match in full: "pi" is a prefix of "pin" and still finds nothing.
    EXPECT_EQ(decoded->argument("pi"), nullptr);
    EXPECT_EQ(decoded->argument("new_pin"), nullptr);
    // A call whose arguments are null has no map to search and gives a null pointer.
    EXPECT_EQ((MethodCall{"Init", {}}.argument("pin")), nullptr);
}

TEST(channel_codec, Envelopes) {
    // The envelope byte counts towards alignment.
    EXPECT_EQ(encodeSuccessEnvelope(1.0), fromHex("00 06 000000000000 000000000000f03f"));
    // After the byte 01 come the code, the message and the details, each as an ordinary encoded
    // value. Absent details are a null, 00, and are never left out.
    EXPECT_EQ(encodeErrorEnvelope({"code", "msg", {}}), fromHex("01 0704 636f6465 0703 6d7367 00"));
    // An absent message is also written as 00, which keeps the details in third place.
    EXPECT_EQ(encodeErrorEnvelope({"e", std::nullopt, int32_t{5}}),
              fromHex("01 070165 00 0305000000"));

    const auto success = decodeEnvelope(fromHex("00 0c 01 07 01 61"));
    ASSERT_TRUE(std::holds_alternative<EncodableValue>(success));
    EXPECT_EQ(std::get<EncodableValue>(success), EncodableValue(EncodableList{"a"}));

    const auto error = decodeEnvelope(fromHex("01 0704 636f6465 0703 6d7367 0c 01 01"));
    ASSERT_TRUE(std::holds_alternative<MethodError>(error));
    EXPECT_EQ(std::get<MethodError>(error).code, "code");
    EXPECT_EQ(std::get<MethodError>(error).message, "msg");
    EXPECT_EQ(std::get<MethodError>(error).details, EncodableValue(EncodableList{true}));

    const auto noMessage = decodeEnvelope(fromHex("01 070165 00 00"));
    ASSERT_TRUE(std::holds_alternative<MethodError>(noMessage));
    EXPECT_EQ(std::get<MethodError>(noMessage).message, std::nullopt);

    // A reply of no bytes means that the method is not implemented; it is not a decoding error.
    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(decodeEnvelope({})));
}

// A map with a value of each kind the tests know, including size prefixes of one, three and five
// bytes: the 300-character string needs fe, the 70000 bytes need ff. The last entry has an integer
// key and holds a map with a double as key, so keys other than strings are nested too.
EncodableValue everyKind() {
    Bytes bytes(70000);
    // Multiplying by 7 and keeping the low byte repeats only after 256 bytes, so data read from a
    // slightly wrong offset shows up as a mismatch.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    return EncodableMap{
        {"null", EncodableValue()},
        {"bools", EncodableList{true, false}},
        {"int32", std::numeric_limits<int32_t>::min()},
        {"int64", std::numeric_limits<int64_t>::max()},
        {"float64", -0.25},
        {"string", std::string(300, 'z')},
        {"bytes", std::move(bytes)},
        {"int32s", std::vector<int32_t>{1, -2, 3}},
        {"int64s", std::vector<int64_t>{-1, 1LL << 40}},
        {"float64s", std::vector<double>{1.5, -2.5}},
        {"float32s", std::vector<float>{0.5f, 3.0f, 1e-3f}},
        {int64_t{7}, EncodableMap{{2.5, EncodableList{"a", std::vector<uint8_t>{}}}}},
    };
}

TEST(channel_codec, RoundTripsEveryKindAtEveryAlignment) {
    const EncodableValue value = everyKind();
    const auto decoded = decodeValue(encodeValue(value));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, value);
    // The method name and the error code shift what follows them.
    for (size_t shift = 0; shift < 8; ++shift) {
        SCOPED_TRACE(shift);
        // With 0 to 7 characters in the name, the arguments of the call start at offsets 2 to 9,
        // which covers each remainder modulo 8. In the error envelope the text appears twice, so
        // the details start at 5, 7, 9 and so on.
        const std::string text(shift, 'm');
        const auto call = decodeMethodCall(encodeMethodCall(text, value));
        ASSERT_TRUE(call) << call.error().message;
        EXPECT_EQ(call->method, text);
        EXPECT_EQ(call->arguments, value);

        const auto error = decodeEnvelope(encodeErrorEnvelope({text, text, value}));
        ASSERT_TRUE(std::holds_alternative<MethodError>(error));
        EXPECT_EQ(std::get<MethodError>(error).details, value);
    }
}

// With a view threshold, the argument map's byte lists under string keys of
// at least that size stay in the message; everything else decodes as usual.
TEST(channel_codec, LargeByteListsOfTheArgumentMapStayInTheMessage) {
    // EncodableMap keeps its entries in insertion order, so the entries added here come after
    // those of everyKind, and the order can be compared below.
    EncodableMap arguments = std::get<EncodableMap>(everyKind());
    arguments.emplace_back("small", Bytes{1, 2, 3});
    arguments.emplace_back("empty", Bytes{});
    arguments.emplace_back(int32_t{1}, Bytes(100, 9));  // not a string key: copied
    // Threshold 1 views "bytes" and "small". 4 leaves the three bytes of "small" copied. 70000
    // equals the size of "bytes" and still views it, while 70001 views nothing.
    for (const size_t viewFrom : {size_t{1}, size_t{4}, size_t{70000}, size_t{70001}}) {
        SCOPED_TRACE(viewFrom);
        const Bytes message = encodeMethodCall("EncryptFile", arguments);
        const auto call = decodeMethodCall(message, viewFrom);
        ASSERT_TRUE(call) << call.error().message;
        EncodableMap copied;
        std::vector<std::string> viewed;
        for (const auto& [key, value] : arguments) {
            const auto* name = std::get_if<std::string>(&key);
            const auto* bytes = std::get_if<Bytes>(&value);
            // The rule the decoder is held to: a string key, a byte list directly in the argument
            // map, at least one byte, and no fewer than the threshold. Byte lists nested deeper
            // belong to their entry and are copied with it.
            if (name && bytes && !bytes->empty() && bytes->size() >= viewFrom) {
                viewed.push_back(*name);
                const auto view = call->bytes(*name);
                ASSERT_TRUE(view);
                EXPECT_EQ(Bytes(view->begin(), view->end()), *bytes);
                // Equal content alone would also pass for a copy. The pointers show that the view
                // lies inside `message`, which therefore has to outlive the use of `call`.
                EXPECT_TRUE(view->data() >= message.data() &&
                            view->data() + view->size() <= message.data() + message.size());
            } else {
                copied.emplace_back(key, value);
            }
        }
        // Viewed entries are missing from `arguments`; the others keep their order.
        EXPECT_EQ(call->arguments, EncodableValue(copied));
        ASSERT_EQ(call->byteViews.size(), viewed.size());
        // The views are listed in the order of their entries in the message.
        for (size_t i = 0; i < viewed.size(); ++i) EXPECT_EQ(call->byteViews[i].key, viewed[i]);
        // bytes() reads copied lists too, and nothing of another type.
        EXPECT_EQ(call->bytes("empty")->size(), 0u);
        EXPECT_EQ(call->bytes("int32"), std::nullopt);
        EXPECT_EQ(call->bytes("absent"), std::nullopt);
    }
    // Arguments that are no map are never viewed.
    const auto list = decodeMethodCall(encodeMethodCall("m", Bytes(10, 1)), 1);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->arguments, EncodableValue(Bytes(10, 1)));
    EXPECT_TRUE(list->byteViews.empty());
}

// Byte views given to the encoder are the same message as those lists in
// front of the map: the caller's memory is read once, straight into it.
TEST(channel_codec, ByteViewsEncodeAsEntriesInFrontOfTheMap) {
    const Bytes chunk(70000, 0x5A);
    const Bytes odd{1, 2, 3};
    // The third view is empty and must still be written, as an entry with a list of size 0.
    const ByteView views[] = {{"enc_buf", chunk}, {"tail", odd}, {"none", {}}};
    const EncodableMap rest = std::get<EncodableMap>(everyKind());
    // The map the encoder's output is compared with: first the views in the order given, then the
    // entries of `rest`.
    EncodableMap whole{{"enc_buf", chunk}, {"tail", odd}, {"none", Bytes{}}};
    whole.insert(whole.end(), rest.begin(), rest.end());
    EXPECT_EQ(encodeMethodCall("DecryptFile", rest, views), encodeMethodCall("DecryptFile", whole));
    // Null arguments are an empty map; no views leave any arguments as they are.
    EXPECT_EQ(encodeMethodCall("m", EncodableValue(), views),
              encodeMethodCall("m", EncodableMap(whole.begin(), whole.begin() + 3)));
    EXPECT_EQ(encodeMethodCall("m", int32_t{5}, {}), encodeMethodCall("m", int32_t{5}));
    // Views become map entries, so arguments that are neither a map nor null cannot take them and
    // the call throws.
    EXPECT_THROW(encodeMethodCall("m", int32_t{5}, views), std::invalid_argument);
}

// Every proper prefix of a valid message is refused, and nothing is read past
// its end (each prefix is a buffer of its own size, for ASan to watch).
TEST(channel_codec, EveryTruncationIsRefused) {
    // Holds each kind whose data can be cut in the middle, several of them with padding, and ends
    // with a string whose size needs the three-byte form. Cuts therefore fall inside type bytes,
    // sizes, padding and data.
    const EncodableValue value = EncodableList{"ab",
                                               int32_t{1},
                                               int64_t{2},
                                               3.0,
                                               Bytes{1, 2},
                                               std::vector<int32_t>{4},
                                               std::vector<int64_t>{5},
                                               std::vector<double>{6},
                                               std::vector<float>{7},
                                               EncodableMap{{"k", EncodableValue()}},
                                               std::string(300, 's')};
    // Counts any result other than DecodeError as accepted, which would include the "not
    // implemented" reply.
    auto isEnvelope = [](const Bytes& b) {
        return !std::holds_alternative<DecodeError>(decodeEnvelope(b));
    };
    const struct {
        const char* what;
        Bytes message;
        std::function<bool(const Bytes&)> accepts;
    } cases[] = {
        {"value", encodeValue(value), [](const Bytes& b) { return bool(decodeValue(b)); }},
        {"method call", encodeMethodCall("Encrypt", value),
         [](const Bytes& b) { return bool(decodeMethodCall(b)); }},
        {"method call viewing its byte lists",
         encodeMethodCall("Encrypt", EncodableMap{{"a", Bytes{1, 2}}, {"b", value}}),
         [](const Bytes& b) { return bool(decodeMethodCall(b, 2)); }},
        {"success envelope", encodeSuccessEnvelope(value), isEnvelope},
        {"error envelope", encodeErrorEnvelope({"c", "m", value}), isEnvelope},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole message has to be accepted first; otherwise the refusals below would prove
        // nothing about the missing bytes.
        ASSERT_TRUE(c.accepts(c.message));
        // Starts at 1 because an empty envelope is a valid reply. The copy in the next line has
        // exactly `length` bytes, so reading past it leaves its allocation.
        for (size_t length = 1; length < c.message.size(); ++length) {
            EXPECT_FALSE(c.accepts(Bytes(c.message.begin(), c.message.begin() + length))) << length;
        }
    }
}

// `errorOffset` is the position in the message, counted from 0, that the decoder must report.
struct Malformed {
    const char* name;
    const char* hex;
    size_t errorOffset;
};

// A string that is too long is reported where its text would start: 07 03 4142 fails at 2. A list
// or map is reported at its size, offset 1, when the bytes left cannot hold that many entries, so
// a huge count is refused before its entries are read. In "list one value short", two bytes remain
// for two entries, so the count passes; the error comes at 4, where the second entry, a string,
// lacks its size.
const Malformed kMalformedValues[] = {
    {"empty", "", 0},
    {"unknown type 5", "05", 0},
    {"unknown type 15", "0c 01 0f", 2},
    {"unknown type 255", "ff", 0},
    {"string of 4 GiB", "07 ff ffffffff 41", 6},
    {"string one byte short", "07 03 4142", 2},
    {"uint8 list of 4 GiB", "08 ff ffffffff 00", 1},
    {"int64 list one element short", "0a 02 000000000000 0100000000000000", 1},
    {"float32 list of 64 Ki", "0e fe ffff 00 00000000", 1},
    {"list of 4 GiB", "0c ff ffffffff 00", 1},
    {"list one value short", "0c 02 00 07", 4},
    {"map of 4 GiB", "0d ff ffffffff 0000", 1},
    {"map entry without a value", "0d 01 07016b", 5},
    {"size marker without its size", "07 fe 01", 2},
    {"padding cut short", "06 000000", 1},
    {"bytes after the value", "00 00", 1},
};

void PrintTo(const Malformed& malformed, std::ostream* os) {
    *os << malformed.hex;
}

class MalformedValue : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedValue, IsRefusedWithItsOffset) {
    const auto decoded = decodeValue(fromHex(GetParam().hex));
    // The error can be read only when decoding failed, so a message accepted by mistake has to end
    // the test here.
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().offset, GetParam().errorOffset) << decoded.error().message;
    EXPECT_FALSE(decoded.error().message.empty());
}

INSTANTIATE_TEST_SUITE_P(channel_codec, MalformedValue, testing::ValuesIn(kMalformedValues),
                         caseName<Malformed>);

TEST(channel_codec, MalformedCallsAndEnvelopes) {
    EXPECT_FALSE(decodeMethodCall(fromHex("0301000000 00")));  // name is an int32
    EXPECT_FALSE(decodeMethodCall(fromHex("070161")));         // no arguments
    EXPECT_FALSE(decodeMethodCall(fromHex("070161 00 00")));   // bytes after them
    // Beyond an unknown first byte, these cover parts that are missing, of the wrong type or left
    // over. Only the error message may be null in place of a string.
    const char* envelopes[] = {
        "02 00",                // unknown envelope byte
        "ff",                   // unknown envelope byte
        "00",                   // success without a value
        "00 00 00",             // bytes after the value
        "01 0301000000 00 00",  // error code is an int32
        "01 070165 01 00",      // error message is a boolean
        "01 070165 00",         // no details
        "01 070165 00 00 00",   // bytes after the details
    };
    for (const char* hex : envelopes) {
        // Asks for DecodeError itself, so a broken reply taken for an error sent by the other side
        // would fail as well.
        EXPECT_TRUE(std::holds_alternative<DecodeError>(decodeEnvelope(fromHex(hex)))) << hex;
    }
}

// Wraps one null in `depth` lists of a single element: depth 2 gives 0c 01 0c 01 00.
Bytes nestedLists(size_t depth) {
    Bytes bytes;
    for (size_t i = 0; i < depth; ++i) bytes.insert(bytes.end(), {0x0c, 0x01});
    bytes.push_back(0x00);
    return bytes;
}

TEST(channel_codec, NestingIsBoundedSoTheStackIsSafe) {
    // 64 nested lists are the deepest accepted here, and one more is refused. These messages are
    // well formed otherwise, so only the depth can be the reason.
    EXPECT_TRUE(decodeValue(nestedLists(64)));
    EXPECT_FALSE(decodeValue(nestedLists(65)));
    // About two million bytes. The decoder has to give up at its limit, since a call for each
    // level could exhaust the stack.
    EXPECT_FALSE(decodeValue(nestedLists(1'000'000)));
}

}  // namespace
}  // namespace channel
