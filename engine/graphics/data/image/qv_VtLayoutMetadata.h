// QV::VtLayoutMetadata: how named images are packed into one large virtual texture.
//
// It carries the texture's header values, the named rectangles of its images (regions), a map from
// tiles to values, a map from image names to values and, from version 3 on, a map from tiles to the
// page locations that hold them. The virtual-texturing system reads it as a page set's layout, and the
// content system reads it from atlas sources to address each region as an image of its own.
//
// Bytes (little-endian; each marker is 0xDEADBEEF, written and skipped unread):
//   0  u16 version (3 when written)       2  u16 layout value          4  marker
//   8  u32 first size value               12 u32 second size value     16 u32 level count (low byte)
//   20 u32 tile size (low 16 bits)        24 u32 further value (low 16 bits)       28 marker
//   32 regions: u32 count, then top, left, width, height (u32 each), name, alias ("" when equal to
//      the name; zero-terminated texts)                                           marker
//      tile map: u32 count, then X, Y, level, value (u32 each; 12, 12 and 4 bits used)  marker
//      name map: u32 count, then name (at most 259 characters kept), two u32 values (the second is
//      read as 0)                                                                  marker
//      page map (versions above 2): u32 count, then packed key and packed value    marker
// A packed tile is 4 bytes: X bits 8-11 and Y bits 8-11 (low and high nibble), Y bits 0-7, X bits
// 0-7, the level.
//
// Reading checks every count against the bytes that are left, and the values against what the layout can
// stand for: at most 16 mip levels (a tile key keeps the level in 4 bits), region edges inside the int
// range and, while tiles are cut, inside the 4,096 x 4,096 tiles that keys address. A layout that breaks
// either is refused (false, logged) and the object keeps what it held before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace QV {

// A tile: X in bits 0-11, Y in bits 12-23, the mip level in bits 24-27 (X and Y in tiles).
std::uint32_t qv_VtTileKey(std::uint32_t x, std::uint32_t y, std::uint32_t level);
inline std::uint32_t qv_VtTileX(std::uint32_t key) { return key & 0xFFF; }
inline std::uint32_t qv_VtTileY(std::uint32_t key) { return (key >> 12) & 0xFFF; }
inline std::uint32_t qv_VtTileLevel(std::uint32_t key) { return (key >> 24) & 0xF; }

struct VtRegion {
    std::string name;
    std::string alias;  // the name when the layout gives none
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;   // exclusive
    std::int32_t bottom = 0;  // exclusive

    bool operator==(const VtRegion& other) const = default;
};

class VtLayoutMetadata {
public:
    static constexpr std::uint32_t kMarker = 0xDEADBEEF;
    static constexpr std::uint16_t kVersion = 3;
    static constexpr std::size_t kReservedRegions = 4096;
    static constexpr std::size_t kNameChars = 260;  // a name-map name read back: 259 characters at most

    using NameValues = std::pair<std::uint32_t, std::uint32_t>;
    using TileMap = std::map<std::uint32_t, std::uint32_t>;
    using NameMap = std::map<std::string, NameValues>;
    using PageMap = std::map<std::uint32_t, std::uint32_t>;
    using TileVisitor = std::function<void(std::uint32_t key, const VtRegion& region)>;

    VtLayoutMetadata();
    explicit VtLayoutMetadata(const std::vector<std::uint8_t>& bytes);

    // Reads the layout (the caller checks the version first). False, with the object unchanged, when the
    // buffer is shorter than its header or its counts say.
    bool Read(const std::vector<std::uint8_t>& bytes);
    bool Read(const void* bytes, std::size_t size);
    // The layout as bytes, version 3.
    std::vector<std::uint8_t> Write() const;
    // Header values 0, layout value -1, room for 4,096 regions; the lists and maps are kept.
    void Reset();
    // Appends the region and sets name map[region's alias] = values.
    void AddRegion(const VtRegion& region, NameValues values);
    // Every tile of every region at every level from 0 to the level count: the rectangle shifted right
    // by the level and walked in steps of the tile size, column by column from the left, each column
    // from the top. Nothing is visited while the tile size is 0; levels past 15 and tiles outside the
    // 4,096 x 4,096 that keys address are not visited either.
    void VisitTiles(const TileVisitor& visitor) const;
    // The header values (not the layout value), the tile map, the regions and the name map are equal.
    bool Equals(const VtLayoutMetadata& other) const;

    std::uint32_t firstSize = 0;
    std::uint32_t secondSize = 0;
    std::uint8_t levelCount = 0;  // the highest mip level index
    std::uint16_t tileSize = 0;   // pixels per tile side
    std::uint16_t furtherValue = 0;

    std::int32_t GetLayoutValue() const { return m_layoutValue; }
    void SetLayoutValue(std::int32_t value) { m_layoutValue = value; }
    const std::vector<VtRegion>& GetRegions() const { return m_regions; }
    TileMap& GetTileMap() { return m_tileMap; }
    const TileMap& GetTileMap() const { return m_tileMap; }
    const NameMap& GetNameMap() const { return m_nameMap; }
    void SetNameMap(const NameMap& names) { m_nameMap = names; }
    PageMap& GetPageMap() { return m_pageMap; }
    const PageMap& GetPageMap() const { return m_pageMap; }

private:
    std::int32_t m_layoutValue = -1;
    std::vector<VtRegion> m_regions;
    TileMap m_tileMap;
    NameMap m_nameMap;
    PageMap m_pageMap;
};

// The four bytes of a packed tile and back.
void qv_VtPackTile(std::uint32_t key, std::uint8_t bytes[4]);
std::uint32_t qv_VtUnpackTile(const std::uint8_t bytes[4]);

}  // namespace QV
