/*
 * Turns a tile layout into bytes and back, and walks the tiles of its regions. Reading checks each
 * table's count against the bytes left and fills a copy, which replaces the object only once the
 * tables have been read whole. Writing puts the same tables out in the same order, with a marker
 * word between them that reading steps over. Tiles go by 32-bit keys of X, Y and level, and the
 * limits of those keys decide which regions are accepted and which tiles are visited.
 */
#include "engine/graphics/data/image/qv_VtLayoutMetadata.h"

#include <algorithm>

#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"

namespace qv_vtlayout_detail {

// Smallest bytes of one record of each table: a region (four numbers and two terminators), a tile
// entry, a name entry (a terminator and two values), a page entry.
constexpr std::size_t kRegionMinBytes = 18;
// Four 32-bit numbers: X, Y, level and value.
constexpr std::size_t kTileBytes = 16;
constexpr std::size_t kNameMinBytes = 9;
constexpr std::size_t kPageBytes = 8;
// Two 16-bit numbers and seven 32-bit ones, two of them markers; the region count comes right
// after.
constexpr std::size_t kHeaderBytes = 32;
// Tile keys hold X and Y in 12 bits and the level in 4.
constexpr std::int64_t kTilesPerSide = 4096;
constexpr std::uint32_t kLastLevel = 15;
constexpr std::int64_t kLargestEdge = 0x7FFFFFFF;

// A rectangle the layout can stand for: its edges inside the int range (so that it writes back as it
// reads) and, when tiles are cut, inside the tiles keys address at that tile size.
bool RegionFits(std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height, std::uint16_t tileSize) {
    // Summed in 64 bits, because left 0xFFFFFFFF with width 1 would wrap to 0 in 32 and pass. With
    // tiles of 128 the largest edge accepted is 4096 x 128 = 524288.
    const std::int64_t right = std::int64_t{left} + width;
    const std::int64_t bottom = std::int64_t{top} + height;
    if (right > kLargestEdge || bottom > kLargestEdge) return false;
    const std::int64_t grid = kTilesPerSide * tileSize;
    return tileSize == 0 || (right <= grid && bottom <= grid);
}

// The count at the cursor, when that many records of at least minBytes each can follow.
bool ReadCount(QV::ByteCursor& cursor, std::size_t minBytes, std::uint32_t& count) {
    // Dividing the bytes left by the smallest record bounds the loops that follow: with 100 bytes
    // left, at most 5 regions of 18 bytes are believed.
    count = cursor.U32();
    return cursor.Ok() && count <= cursor.Left() / minBytes;
}

}  // namespace qv_vtlayout_detail

namespace QV {

using namespace qv_vtlayout_detail;

// X takes bits 0 to 11, Y 12 to 23 and the level 24 to 27, so X 5, Y 3, level 2 is 0x02003005.
// Larger numbers are cut to their field, which is why callers have to check ranges themselves.
std::uint32_t qv_VtTileKey(std::uint32_t x, std::uint32_t y, std::uint32_t level) {
    return (x & 0xFFF) | ((y & 0xFFF) << 12) | ((level & 0xF) << 24);
}

// The file's form of a key: the high four bits of Y and X share the first byte, then come Y's low
// byte, X's low byte and the level. X 0x123, Y 0x456, level 2 becomes 41 56 23 02. qv_VtUnpackTile
// must stay its exact reverse.
void qv_VtPackTile(std::uint32_t key, std::uint8_t bytes[4]) {
    const std::uint32_t x = qv_VtTileX(key);
    const std::uint32_t y = qv_VtTileY(key);
    bytes[0] = static_cast<std::uint8_t>(((x >> 8) & 0xF) | (((y >> 8) & 0xF) << 4));
    bytes[1] = static_cast<std::uint8_t>(y & 0xFF);
    bytes[2] = static_cast<std::uint8_t>(x & 0xFF);
    bytes[3] = static_cast<std::uint8_t>(qv_VtTileLevel(key));
}

std::uint32_t qv_VtUnpackTile(const std::uint8_t bytes[4]) {
    const std::uint32_t x = (static_cast<std::uint32_t>(bytes[0] & 0xF) << 8) | bytes[2];
    const std::uint32_t y = (static_cast<std::uint32_t>(bytes[0] >> 4) << 8) | bytes[1];
    return qv_VtTileKey(x, y, bytes[3] & 0xFu);
}

VtLayoutMetadata::VtLayoutMetadata() { Reset(); }

// The result of Read is not passed on here: refused bytes leave a layout in its starting state.
VtLayoutMetadata::VtLayoutMetadata(const std::vector<std::uint8_t>& bytes) : VtLayoutMetadata() { Read(bytes); }

void VtLayoutMetadata::Reset() {
    firstSize = 0;
    secondSize = 0;
    levelCount = 0;
    tileSize = 0;
    furtherValue = 0;
    m_layoutValue = -1;
    m_regions.reserve(kReservedRegions);
}

bool VtLayoutMetadata::Read(const std::vector<std::uint8_t>& bytes) { return Read(bytes.data(), bytes.size()); }

bool VtLayoutMetadata::Read(const void* bytes, std::size_t size) {
    ByteCursor cursor(bytes, size);
    if (size < kHeaderBytes) {
        qv_Log("VT layout: %zu bytes are too few for a layout", size);
        return false;
    }
    // Read into a copy: a layout refused half-way leaves this one as it was.
    VtLayoutMetadata read(*this);
    const std::uint16_t version = cursor.U16At(0);
    read.m_layoutValue = cursor.U16At(2);
    read.firstSize = cursor.U32At(8);
    read.secondSize = cursor.U32At(12);
    read.levelCount = static_cast<std::uint8_t>(cursor.U32At(16) & 0xFF);
    read.tileSize = static_cast<std::uint16_t>(cursor.U32At(20) & 0xFFFF);
    read.furtherValue = static_cast<std::uint16_t>(cursor.U32At(24) & 0xFFFF);
    cursor.Seek(kHeaderBytes);
    // levelCount is the number of the last level, counted from 0, so 15 is the highest that fits
    // the key's four bits.
    if (read.levelCount > kLastLevel) {
        qv_Log("VT layout: %u mip levels are more than a tile key holds; layout refused", read.levelCount + 1u);
        return false;
    }

    const char* table = "regions";
    std::uint32_t count = 0;
    bool ok = ReadCount(cursor, kRegionMinBytes, count);
    for (std::uint32_t i = 0; ok && i < count; ++i) {
        VtRegion region;
        const std::uint32_t top = cursor.U32();
        const std::uint32_t left = cursor.U32();
        const std::uint32_t width = cursor.U32();
        const std::uint32_t height = cursor.U32();
        // The check waits for a good cursor, so that a table cut short is reported as such below
        // and not as a misplaced region.
        if (cursor.Ok() && !RegionFits(left, top, width, height, read.tileSize)) {
            qv_Log("VT layout: region %u (%u, %u, %u x %u) lies outside what the layout addresses; layout refused", i,
                   left, top, width, height);
            return false;
        }
        region.left = static_cast<std::int32_t>(left);
        region.top = static_cast<std::int32_t>(top);
        region.right = static_cast<std::int32_t>(left + width);
        region.bottom = static_cast<std::int32_t>(top + height);
        // Write leaves the alias empty when it equals the name; the next step puts the name back
        // in its place.
        ok = cursor.Text(region.name) && cursor.Text(region.alias);
        if (region.alias.empty()) region.alias = region.name;
        if (ok) read.m_regions.push_back(std::move(region));
    }
    if (ok) {
        table = "tile map";
        // The four bytes skipped are the marker Write puts before the table.
        ok = cursor.Skip(4) && ReadCount(cursor, kTileBytes, count);
        for (std::uint32_t i = 0; ok && i < count; ++i) {
            // X, Y and level are read in statements of their own, since the order in which
            // function arguments are evaluated is not fixed. When a key comes twice, the later
            // entry wins.
            const std::uint32_t x = cursor.U32();
            const std::uint32_t y = cursor.U32();
            const std::uint32_t level = cursor.U32();
            read.m_tileMap[qv_VtTileKey(x, y, level)] = cursor.U32();
        }
        ok = ok && cursor.Ok();
    }
    if (ok) {
        table = "name map";
        ok = cursor.Skip(4) && ReadCount(cursor, kNameMinBytes, count);
        char name[kNameChars];
        for (std::uint32_t i = 0; ok && i < count; ++i) {
            ok = cursor.Text(name, sizeof name);
            const std::uint32_t first = cursor.U32();
            // The second value is stepped over, and the entry holds 0 for it.
            cursor.Skip(4);
            ok = ok && cursor.Ok();
            if (ok) read.m_nameMap[name] = NameValues(first, 0);
        }
    }
    // Versions up to 2 end without this table, and the copy then keeps the page map it started
    // with.
    if (ok && version > 2) {
        table = "page map";
        // This map is replaced, while the regions and the tile and name entries read are added to
        // those already held.
        read.m_pageMap.clear();
        ok = cursor.Skip(4) && ReadCount(cursor, kPageBytes, count);
        for (std::uint32_t i = 0; ok && i < count; ++i) {
            std::uint8_t key[4];
            std::uint8_t value[4];
            for (std::uint8_t& b : key) b = cursor.U8();
            for (std::uint8_t& b : value) b = cursor.U8();
            read.m_pageMap[qv_VtUnpackTile(key)] = qv_VtUnpackTile(value);
        }
        ok = ok && cursor.Ok();
    }
    // table names the part being read when the bytes gave out; this object is still unchanged.
    if (!ok) {
        qv_Log("VT layout: the %s runs past the end of its %zu bytes; layout refused", table, size);
        return false;
    }
    *this = std::move(read);
    return true;
}

// Field order and sizes must match Read step by step. Read looks for the page map only above
// version 2, so kVersion has to stay above that.
std::vector<std::uint8_t> VtLayoutMetadata::Write() const {
    std::vector<std::uint8_t> out;
    PutU16(out, kVersion);
    // A starting value of -1 goes out as 0xFFFF and reads back as 65535.
    PutU16(out, static_cast<std::uint32_t>(m_layoutValue) & 0xFFFF);
    PutU32(out, kMarker);
    PutU32(out, firstSize);
    PutU32(out, secondSize);
    PutU32(out, levelCount);
    PutU32(out, tileSize);
    PutU32(out, furtherValue);
    PutU32(out, kMarker);
    PutU32(out, static_cast<std::uint32_t>(m_regions.size()));
    for (const VtRegion& region : m_regions) {
        PutU32(out, static_cast<std::uint32_t>(region.top));
        PutU32(out, static_cast<std::uint32_t>(region.left));
        // Subtracted in 64 bits, since edges of opposite sign can differ by more than an int
        // holds.
        PutU32(out, static_cast<std::uint32_t>(std::int64_t{region.right} - region.left));
        PutU32(out, static_cast<std::uint32_t>(std::int64_t{region.bottom} - region.top));
        PutText(out, region.name);
        PutText(out, region.alias == region.name ? std::string() : region.alias);
    }
    PutU32(out, kMarker);
    PutU32(out, static_cast<std::uint32_t>(m_tileMap.size()));
    for (const auto& [key, value] : m_tileMap) {
        PutU32(out, qv_VtTileX(key));
        PutU32(out, qv_VtTileY(key));
        PutU32(out, qv_VtTileLevel(key));
        PutU32(out, value);
    }
    PutU32(out, kMarker);
    PutU32(out, static_cast<std::uint32_t>(m_nameMap.size()));
    for (const auto& [name, values] : m_nameMap) {
        PutText(out, name);
        PutU32(out, values.first);
        PutU32(out, values.second);
    }
    PutU32(out, kMarker);
    PutU32(out, static_cast<std::uint32_t>(m_pageMap.size()));
    for (const auto& [key, value] : m_pageMap) {
        std::uint8_t packed[4];
        qv_VtPackTile(key, packed);
        out.insert(out.end(), packed, packed + 4);
        qv_VtPackTile(value, packed);
        out.insert(out.end(), packed, packed + 4);
    }
    PutU32(out, kMarker);
    return out;
}

// The values are filed under the alias, so a second region with the same alias replaces them for
// both. Edges are not checked here; VisitTiles limits what it visits.
void VtLayoutMetadata::AddRegion(const VtRegion& region, NameValues values) {
    m_regions.push_back(region);
    m_nameMap[region.alias] = values;
}

// Calls the visitor for each region at level 0 up to and including levelCount, halving the edges
// per level. With tiles of 128, a region from 0, 0 to 512, 256 gives 4 x 2 tiles at level 0, 2 x 1
// at level 1 and one at level 2. Neighbouring regions can meet in one tile at a coarser level, so
// a visitor must expect the same key again.
void VtLayoutMetadata::VisitTiles(const TileVisitor& visitor) const {
    if (tileSize == 0 || !visitor) return;
    const std::int32_t step = tileSize;
    // Only tiles a key can address are visited, whatever the fields were set to.
    const std::int64_t grid = kTilesPerSide * step;
    const std::uint32_t lastLevel = levelCount < kLastLevel ? levelCount : kLastLevel;
    for (const VtRegion& region : m_regions) {
        for (std::uint32_t level = 0; level <= lastLevel; ++level) {
            const std::int64_t left = std::max<std::int64_t>(region.left >> level, 0);
            const std::int64_t top = std::max<std::int64_t>(region.top >> level, 0);
            const std::int64_t right = std::min<std::int64_t>(region.right >> level, grid);
            const std::int64_t bottom = std::min<std::int64_t>(region.bottom >> level, grid);
            // A region whose edges have shrunk to the same number at this level gives no tiles.
            for (std::int64_t x = left; x < right; x += step) {
                for (std::int64_t y = top; y < bottom; y += step) {
                    visitor(qv_VtTileKey(static_cast<std::uint32_t>(x / step), static_cast<std::uint32_t>(y / step), level),
                            region);
                }
            }
        }
    }
}

// The layout value and the page map are not compared, so layouts that differ only there count as
// equal. Regions have to match in order too.
bool VtLayoutMetadata::Equals(const VtLayoutMetadata& other) const {
    return firstSize == other.firstSize && secondSize == other.secondSize && levelCount == other.levelCount &&
           tileSize == other.tileSize && furtherValue == other.furtherValue && m_tileMap == other.m_tileMap &&
           m_regions == other.m_regions && m_nameMap == other.m_nameMap;
}

}  // namespace QV
