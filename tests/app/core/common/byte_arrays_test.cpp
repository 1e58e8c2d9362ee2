// The big-endian byte routines.
#include "core/common/byte_arrays.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// An empty string gives an empty array, which the case with the empty source relies on.
QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

TEST(app_byte_routines, IntegersAreBigEndian) {
    EXPECT_EQ(Int16ToArray(0x1234), hex("1234"));
    EXPECT_EQ(Int16ToArray(0xABCD), hex("ABCD"));
    EXPECT_EQ(Int16ToArray(0x12345), hex("2345"));  // only the low 16 bits
    EXPECT_EQ(Int32ToArray(0x89ABCDEF), hex("89ABCDEF"));
    EXPECT_EQ(Int32ToArray(1), hex("00000001"));
}

// The first two bytes are read and the rest ignored. Bytes from 0x80 up must not be sign-extended:
// FF 01 is 65281, not a negative number. A single byte throws.
TEST(app_byte_routines, ArrayToInt16ReadsUnsignedBytes) {
    EXPECT_EQ(ArrayToInt16(hex("FF01")), 0xFF01);
    EXPECT_EQ(ArrayToInt16(hex("0080FFFF")), 0x0080);
    EXPECT_EQ(ArrayToInt16(Int16ToArray(0xBEEF)), 0xBEEF);
    EXPECT_THROW(ArrayToInt16(hex("01")), std::out_of_range);
}

// The copy is cut to the room left after the offset: four bytes with offset 2 leave room for two,
// so CC is dropped. The target keeps its length throughout.
TEST(app_byte_routines, CopyArrayStopsAtEitherEnd) {
    struct Case {
        const char* what;
        const char* target;
        const char* source;
        qsizetype offset;
        const char* expected;
    };
    const Case cases[] = {
        {"at the start", "00000000", "AABB", 0, "AABB0000"},
        {"in the middle", "00000000", "AABB", 1, "00AABB00"},
        {"near the end: only what fits", "00000000", "AABBCC", 2, "0000AABB"},
        {"at the end: nothing", "00000000", "AABB", 4, "00000000"},
        {"past the end: nothing", "0000", "AA", 9, "0000"},
        {"source longer than target", "0000", "AABBCCDD", 0, "AABB"},
        {"empty source", "1122", "", 0, "1122"},
    };
    for (const Case& c : cases) {
        QByteArray target = hex(c.target);
        CopyArray(target, hex(c.source), c.offset);
        EXPECT_EQ(target, hex(c.expected)) << c.what;
    }
    QByteArray target = hex("0000");
    // A negative offset is an error, whereas one past the end merely copies nothing.
    EXPECT_THROW(CopyArray(target, hex("AA"), -1), std::out_of_range);
}

TEST(app_byte_routines, AddArrayAppends) {
    QByteArray list = hex("0102");
    AddArray(list, hex("0304"));
    // Appending an empty array must change nothing.
    AddArray(list, QByteArray());
    EXPECT_EQ(list, hex("01020304"));
}

}  // namespace
