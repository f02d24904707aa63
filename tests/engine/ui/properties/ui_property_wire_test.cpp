// A property's wire form: its exact bytes, round trips of every kind, and what a reader does with short,
// odd or malformed input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/network/bits/qv_BitStream.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"

namespace {

using WireBytes = std::vector<std::uint8_t>;

// Returns just the bytes that were begun. The cursor counts whole bytes and a started one adds one
// more: 9 bits put the cursor 1 byte on with an offset, which gives 2. The buffer starts as zeros,
// so the unused bits of the last byte compare equal.
WireBytes WireWrite(const CZorvProperty& property, std::size_t room = 600) {
    WireBytes buffer(room, 0);
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    property.writeToBitStream(stream);
    EXPECT_FALSE(stream.overflow);
    const std::size_t used = static_cast<std::size_t>(stream.cursor - buffer.data()) + (stream.offset ? 1 : 0);
    buffer.resize(used);
    return buffer;
}

// Both arguments are copies, so the caller's bytes and property stay as they were. The second one
// lets a test read over an older value.
CZorvProperty WireRead(WireBytes bytes, CZorvProperty into = CZorvProperty()) {
    qvBitStream stream;
    qv_BitStream_Init(&stream, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    into.readFromBitStream(stream);
    return into;
}

// The first 8 bits are the type code and the value follows, low byte first. Text has a 16-bit
// length and then its characters without the closing zero: "ab" is 06, 02 00, 61 62.
TEST(PropertyWire, BytesAreLeastSignificantBitFirst) {
    CZorvProperty u32;
    u32.setU32(0xDEADBEEF);
    EXPECT_EQ(WireWrite(u32), (WireBytes{0x03, 0xEF, 0xBE, 0xAD, 0xDE}));
    CZorvProperty flag;
    flag.setBool(true);
    EXPECT_EQ(WireWrite(flag), (WireBytes{0x08, 0x01})) << "9 bits: two bytes begun";
    CZorvProperty text;
    text.setString("ab");
    EXPECT_EQ(WireWrite(text), (WireBytes{0x06, 0x02, 0x00, 0x61, 0x62}));
    CZorvProperties container;
    CZorvProperty nested;
    nested.setContainer(&container);
    EXPECT_EQ(WireWrite(nested), WireBytes{}) << "containers have no wire form, not even the type";
    CZorvProperty pointer;
    pointer.setPointer(&container);
    EXPECT_EQ(WireWrite(pointer), WireBytes{});
}

// The first entry stays untouched, so a property of type none makes the trip too. Types must
// survive as well as values, because equality counts both.
TEST(PropertyWire, EveryWireKindRoundTrips) {
    std::vector<CZorvProperty> cases(10);
    cases[1].setU64(0x123456789ABCDEF0ull);
    cases[2].setS64(-5);
    cases[3].setU32(7);
    cases[4].setS32(-2);
    cases[5].setFloat(3.25f);
    // 300 is more than one byte can count, so the text needs the upper byte of its length.
    cases[6].setString(std::string(300, 'q').c_str());
    // 0x20AC does not fit in 8 bits, so the text comes back equal only if both bytes of each unit
    // are carried.
    const char16_t wide[] = {0x41, 0x20AC, 0};
    cases[7].setWideString(wide);
    cases[8].setBool(true);
    cases[9].setBool(false);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const CZorvProperty back = WireRead(WireWrite(cases[i]));
        EXPECT_TRUE(back.equals(cases[i])) << back.describe() << " vs " << cases[i].describe();
    }
}

TEST(PropertyWire, ReadersOfShortOddOrMalformedStreams) {
    // Seven bits of room: the writer overflows, the reader gets none.
    CZorvProperty flag;
    flag.setBool(true);
    std::uint8_t one = 0;
    qvBitStream tiny;
    qv_BitStream_Init(&tiny, &one, 1);
    // One bit is used up first. That leaves 7, and the type code needs 8, so the very first field
    // already fails to fit.
    qv_BitStream_WriteBit(&tiny, true);
    flag.writeToBitStream(tiny);
    EXPECT_TRUE(tiny.overflow);
    EXPECT_EQ(one, 0x01) << "nothing written after the field that did not fit";
    qvBitStream reader;
    qv_BitStream_Init(&reader, &one, 1);
    qv_BitStream_ReadBit(&reader);
    CZorvProperty none;
    none.setS32(4);
    none.readFromBitStream(reader);
    EXPECT_TRUE(reader.overflow);
    // A failed read does not keep the old value: the S32 4 is gone and the type is none.
    EXPECT_EQ(none.getType(), kQvPropertyType_None);

    // A type code above 8 is consumed and keeps the previous type, with the value cleared (a change).
    CZorvProperty previous;
    previous.setS32(9);
    // Latching and clearing takes away the change made by setS32, so the flag checked below can
    // come only from the read.
    previous.latchIfChanged();
    previous.clearIfNotified();
    WireBytes odd = {12, 0xFF};
    qvBitStream stream;
    qv_BitStream_Init(&stream, odd.data(), 2);
    previous.readFromBitStream(stream);
    EXPECT_EQ(previous.getType(), kQvPropertyType_S32);
    EXPECT_EQ(previous.getS32(), 0);
    EXPECT_TRUE(previous.isChanged());
    // Of the 16 bits only the type code was taken. No value is read for an unknown code, so 0xFF
    // is still there for whoever reads next.
    EXPECT_EQ(qv_BitStream_BitsLeft(&stream), 8u);

    // A shorter wide text replaces a longer one whole.
    CZorvProperty longer;
    const char16_t four[] = {'a', 'b', 'c', 'd', 0};
    longer.setWideString(four);
    CZorvProperty shorter;
    const char16_t two[] = {'x', 'y', 0};
    shorter.setWideString(two);
    // Reading "xy" over "abcd" must not leave "cd" behind.
    const CZorvProperty back = WireRead(WireWrite(shorter), longer);
    EXPECT_TRUE(back.equals(shorter)) << back.describe();

    // Lengths beyond what a property holds are malformed: none, and the stream is spent.
    struct Case {
        const char* what;
        WireBytes bytes;
    };
    // The lengths are low byte first: 08 02 is 0x0208 = 520, one more than the 519 characters a
    // text keeps, and 04 01 is 0x0104 = 260.
    const Case malformed[] = {
        {"narrow 520", {6, 0x08, 0x02, 'a', 'b'}},
        {"wide 260", {7, 0x04, 0x01, 'a', 0}},
    };
    for (const Case& c : malformed) {
        SCOPED_TRACE(c.what);
        WireBytes bytes = c.bytes;
        qvBitStream in;
        qv_BitStream_Init(&in, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        CZorvProperty property;
        property.setS32(1);
        property.readFromBitStream(in);
        EXPECT_EQ(property.getType(), kQvPropertyType_None);
        EXPECT_TRUE(in.overflow);
        // With nothing left in the stream, a later read cannot take the characters of the refused
        // text for a new field.
        EXPECT_EQ(qv_BitStream_BitsLeft(&in), 0u);
    }
    // The longest lengths the writers send are accepted.
    CZorvProperty longest;
    longest.setString(std::string(600, 'z').c_str());
    EXPECT_EQ(std::string(longest.getString()).size(), 519u) << "code writers keep the first 519";
    // The comparison is with the text already cut to 519. On the wire that takes 1 + 2 + 519 = 522
    // bytes, which fits the 600 that WireWrite provides.
    EXPECT_TRUE(WireRead(WireWrite(longest)).equals(longest));
}

}  // namespace
