// Virtual-texture layout metadata: the byte layout written and read back, the packed tiles, the page map
// by version, refused buffers, and the tile walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graphics/data/image/qv_VtLayoutMetadata.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "engine/files/files_test_support.h"

namespace {

using QV::VtLayoutMetadata;
using QV::VtRegion;
using QV::PutU16;
using QV::PutU32;

VtRegion Region(const char* name, const char* alias, int left, int top, int right, int bottom) {
    VtRegion region;
    region.name = name;
    region.alias = alias;
    region.left = left;
    region.top = top;
    region.right = right;
    region.bottom = bottom;
    return region;
}

VtLayoutMetadata SampleLayout() {
    VtLayoutMetadata layout;
    layout.firstSize = 4096;
    layout.secondSize = 2048;
    layout.levelCount = 3;
    layout.tileSize = 128;
    layout.furtherValue = 7;
    layout.SetLayoutValue(2);
    layout.AddRegion(Region("CAR_BODY", "CAR_BODY", 0, 0, 256, 128), {11, 0});
    layout.AddRegion(Region("WHEEL", "RIM", 256, 0, 384, 128), {12, 0});
    layout.GetTileMap()[QV::qv_VtTileKey(1, 2, 0)] = 99;
    layout.GetTileMap()[QV::qv_VtTileKey(0xFFF, 0xFFF, 15)] = 100;
    layout.GetPageMap()[QV::qv_VtTileKey(0x156, 0x234, 7)] = QV::qv_VtTileKey(3, 4, 1);
    return layout;
}

// A header of the given version with empty tables, then what the caller appends.
std::vector<std::uint8_t> Header(std::uint16_t version) {
    std::vector<std::uint8_t> bytes;
    PutU16(bytes, version);
    PutU16(bytes, 5);
    PutU32(bytes, VtLayoutMetadata::kMarker);
    for (std::uint32_t value : {10u, 20u, 0x102u, 0x10080u, 0x10003u}) PutU32(bytes, value);
    PutU32(bytes, VtLayoutMetadata::kMarker);
    return bytes;
}

}  // namespace

TEST(VtLayout, WriteThenReadGivesAnEqualLayout) {
    VtLayoutMetadata written = SampleLayout();
    const std::vector<std::uint8_t> bytes = written.Write();
    EXPECT_EQ(QV::LittleEndian::ReadU16(bytes.data()), 3u);
    EXPECT_EQ(QV::LittleEndian::ReadU32(bytes.data() + 4), 0xDEADBEEFu);
    EXPECT_EQ(QV::LittleEndian::ReadU32(bytes.data() + bytes.size() - 4), 0xDEADBEEFu);

    VtLayoutMetadata read(bytes);
    EXPECT_TRUE(read.Equals(written));
    EXPECT_EQ(read.GetLayoutValue(), 2);
    EXPECT_EQ(read.GetPageMap(), written.GetPageMap());
    // An alias equal to the name is written empty and comes back as the name; another alias stays.
    ASSERT_EQ(read.GetRegions().size(), 2u);
    EXPECT_EQ(read.GetRegions()[0].alias, "CAR_BODY");
    EXPECT_EQ(read.GetRegions()[1].alias, "RIM");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find(std::string("CAR_BODY\0\0", 10)), std::string::npos);

    // The second name-map value is not kept.
    written.SetNameMap({{"RIM", {12, 34}}});
    VtLayoutMetadata again(written.Write());
    EXPECT_EQ(again.GetNameMap().at("RIM"), VtLayoutMetadata::NameValues(12, 0));
}

TEST(VtLayout, HeaderFieldsTileBitsAndPackedPagesReadAsStored) {
    std::vector<std::uint8_t> bytes = Header(3);
    PutU32(bytes, 0);  // regions
    PutU32(bytes, VtLayoutMetadata::kMarker);
    PutU32(bytes, 1);  // tile map: X 0x1234 keeps its low 12 bits
    for (std::uint32_t value : {0x1234u, 0x5u, 0x13u, 77u}) PutU32(bytes, value);
    PutU32(bytes, VtLayoutMetadata::kMarker);
    PutU32(bytes, 0);  // name map
    PutU32(bytes, VtLayoutMetadata::kMarker);
    PutU32(bytes, 1);  // page map
    for (std::uint8_t b : {0x21, 0x34, 0x56, 0x07, 0x00, 0x02, 0x01, 0x01}) bytes.push_back(b);
    PutU32(bytes, VtLayoutMetadata::kMarker);

    VtLayoutMetadata layout;
    ASSERT_TRUE(layout.Read(bytes));
    EXPECT_EQ(layout.GetLayoutValue(), 5);
    EXPECT_EQ(layout.firstSize, 10u);
    EXPECT_EQ(layout.secondSize, 20u);
    EXPECT_EQ(layout.levelCount, 2u);
    EXPECT_EQ(layout.tileSize, 0x80u);
    EXPECT_EQ(layout.furtherValue, 3u);
    ASSERT_EQ(layout.GetTileMap().size(), 1u);
    const std::uint32_t tile = layout.GetTileMap().begin()->first;
    EXPECT_EQ(QV::qv_VtTileX(tile), 0x234u);
    EXPECT_EQ(QV::qv_VtTileY(tile), 5u);
    EXPECT_EQ(QV::qv_VtTileLevel(tile), 3u);
    ASSERT_EQ(layout.GetPageMap().size(), 1u);
    const auto& [key, value] = *layout.GetPageMap().begin();
    EXPECT_EQ(QV::qv_VtTileX(key), 0x156u);
    EXPECT_EQ(QV::qv_VtTileY(key), 0x234u);
    EXPECT_EQ(QV::qv_VtTileLevel(key), 7u);
    EXPECT_EQ(value, QV::qv_VtTileKey(1, 2, 1));

    // Version 2 has no page map: the one held stays as it was.
    std::vector<std::uint8_t> old = Header(2);
    for (int table = 0; table < 3; ++table) {
        PutU32(old, 0);
        PutU32(old, VtLayoutMetadata::kMarker);
    }
    ASSERT_TRUE(layout.Read(old));
    EXPECT_EQ(layout.GetPageMap().size(), 1u);
    VtLayoutMetadata fresh;
    ASSERT_TRUE(fresh.Read(old));
    EXPECT_TRUE(fresh.GetPageMap().empty());
}

TEST(VtLayout, BuffersShorterThanTheirTablesAreRefusedAndChangeNothing) {
    qv_files_test::LogCapture log;
    const std::vector<std::uint8_t> bytes = SampleLayout().Write();
    // Every cut that loses part of a table (the last section's count and marker included).
    int refused = 0;
    for (std::size_t size = 0; size + 4 < bytes.size(); ++size) {
        VtLayoutMetadata layout;
        layout.firstSize = 1;
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        if (!layout.Read(cut)) {
            ++refused;
            EXPECT_EQ(layout.firstSize, 1u) << size;
            EXPECT_TRUE(layout.GetRegions().empty()) << size;
        }
    }
    EXPECT_EQ(refused, static_cast<int>(bytes.size()) - 4);
    // A count far beyond what follows.
    std::vector<std::uint8_t> huge = Header(3);
    PutU32(huge, 0x10000000);
    VtLayoutMetadata layout;
    EXPECT_FALSE(layout.Read(huge));
    EXPECT_GE(qv_files_test::LogCapture::Count("layout refused"), 1);
}

TEST(VtLayout, TilesAreVisitedByColumnAtEveryLevel) {
    VtLayoutMetadata layout;
    layout.tileSize = 64;
    layout.levelCount = 1;
    layout.AddRegion(Region("A", "A", 64, 0, 192, 128), {0, 0});
    std::vector<std::string> seen;
    layout.VisitTiles([&](std::uint32_t key, const VtRegion& region) {
        seen.push_back(region.name + std::to_string(QV::qv_VtTileX(key)) + "," + std::to_string(QV::qv_VtTileY(key)) + "@" +
                       std::to_string(QV::qv_VtTileLevel(key)));
    });
    const std::vector<std::string> expected = {"A1,0@0", "A1,1@0", "A2,0@0", "A2,1@0", "A0,0@1"};
    EXPECT_EQ(seen, expected);
    layout.tileSize = 0;
    int visits = 0;
    layout.VisitTiles([&](std::uint32_t, const VtRegion&) { ++visits; });
    EXPECT_EQ(visits, 0);
}

TEST(VtLayout, TheCursorNeverReadsPastItsBuffer) {
    const std::uint8_t bytes[] = {1, 0, 2, 0, 0, 0, 'a', 'b', 0, 'c'};
    QV::ByteCursor cursor(bytes, sizeof bytes);
    EXPECT_EQ(cursor.U16(), 1u);
    EXPECT_EQ(cursor.U32(), 2u);
    char small[2];
    EXPECT_TRUE(cursor.Text(small, sizeof small));
    EXPECT_STREQ(small, "a");
    std::string rest;
    EXPECT_FALSE(cursor.Text(rest)) << "no terminator";
    EXPECT_FALSE(cursor.Ok());
    EXPECT_EQ(cursor.Position(), 9u);
    QV::ByteCursor shorter(bytes, 3);
    EXPECT_EQ(shorter.U32(), 0u);
    EXPECT_FALSE(shorter.Ok());
    EXPECT_EQ(shorter.U16(), 1u) << "a failed read moves nothing";
    std::vector<std::uint8_t> out;
    QV::PutU64(out, 0x0102030405060708ull);
    QV::PutText(out, "hi");
    QV::ByteCursor back(out.data(), out.size());
    EXPECT_EQ(back.U64(), 0x0102030405060708ull);
    EXPECT_TRUE(back.Text(rest));
    EXPECT_EQ(rest, "hi");
}

namespace {

// A version-3 layout of one region and empty tables.
std::vector<std::uint8_t> OneRegionLayout(std::uint32_t levels, std::uint32_t tile, std::uint32_t left, std::uint32_t top,
                                          std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes;
    PutU16(bytes, 3);
    PutU16(bytes, 0);
    PutU32(bytes, VtLayoutMetadata::kMarker);
    for (std::uint32_t value : {4096u, 4096u, levels, tile, 0u}) PutU32(bytes, value);
    PutU32(bytes, VtLayoutMetadata::kMarker);
    PutU32(bytes, 1);
    for (std::uint32_t value : {top, left, width, height}) PutU32(bytes, value);
    QV::PutText(bytes, "R");
    QV::PutText(bytes, "");
    for (int table = 0; table < 3; ++table) {
        PutU32(bytes, VtLayoutMetadata::kMarker);
        PutU32(bytes, 0);
    }
    PutU32(bytes, VtLayoutMetadata::kMarker);
    return bytes;
}

}  // namespace

// Values a small file can claim that the layout cannot stand for: levels past the four bits a tile key
// keeps them in, rectangles whose right or bottom edge leaves the int range (written back, their width
// would overflow), rectangles past the 4,096 tiles a side that tile keys address (a walk over them
// would take for ever and give wrapped keys).
TEST(VtLayout, ValuesBeyondWhatTheLayoutCanHoldAreRefused) {
    qv_files_test::LogCapture log;
    const std::uint32_t kMax = 0x7FFFFFFF;
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool read;
    } cases[] = {
        {"fifteen levels", OneRegionLayout(15, 128, 0, 0, 256, 256), true},
        {"sixteen levels", OneRegionLayout(16, 128, 0, 0, 256, 256), false},
        {"thirty-two levels", OneRegionLayout(32, 128, 0, 0, 256, 256), false},
        {"a whole grid of tiles", OneRegionLayout(0, 2, 0, 0, 8192, 8192), true},
        {"past the grid", OneRegionLayout(0, 2, 1, 0, 8192, 8192), false},
        {"past the grid downwards", OneRegionLayout(0, 1, 0, 4000, 10, 97), false},
        {"a right edge past the int range", OneRegionLayout(0, 0, kMax, 0, 2, 1), false},
        {"a left edge past the int range", OneRegionLayout(0, 0, kMax + 1u, 0, 1, 1), false},
        {"a bottom edge past the int range", OneRegionLayout(0, 0, 0, 1, 1, kMax), false},
        {"any size without tiles", OneRegionLayout(0, 0, 0, 0, kMax, kMax), true},
        {"a huge walk", OneRegionLayout(3, 1, 0, 0, kMax, kMax), false},
    };
    for (const auto& c : cases) {
        VtLayoutMetadata layout;
        EXPECT_EQ(layout.Read(c.bytes), c.read) << c.what;
        EXPECT_EQ(layout.GetRegions().size(), c.read ? 1u : 0u) << c.what;
        if (!c.read) continue;
        VtLayoutMetadata again;
        EXPECT_TRUE(again.Read(layout.Write())) << c.what;
        EXPECT_TRUE(again.Equals(layout)) << c.what;
    }
}

// Fields set in memory get the same bounds in the walk: levels stop at the last a tile key holds, and
// only tiles a key can address are visited.
TEST(VtLayout, TheTileWalkStaysInsideWhatTileKeysAddress) {
    VtLayoutMetadata layout;
    layout.tileSize = 1;
    layout.levelCount = 255;
    layout.AddRegion(Region("A", "A", 0, 0, 2, 2), {0, 0});
    int visits = 0;
    layout.VisitTiles([&](std::uint32_t, const VtRegion&) { ++visits; });
    EXPECT_EQ(visits, 4 + 1);
    VtLayoutMetadata wide;
    wide.tileSize = 1;
    wide.AddRegion(Region("W", "W", 0, 0, 1 << 20, 1), {0, 0});
    std::uint32_t last = 0;
    visits = 0;
    wide.VisitTiles([&](std::uint32_t key, const VtRegion&) {
        ++visits;
        last = key;
    });
    EXPECT_EQ(visits, 4096);
    EXPECT_EQ(QV::qv_VtTileX(last), 4095u);
}
