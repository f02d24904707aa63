// Fuzzes the virtual-texture layout metadata reader with arbitrary bytes. A layout that reads is written
// and read again, which must give an equal layout, and its tiles are walked when the walk is small.
// Properties checked: a refused layout leaves the object as it was; a read one stays within what tile
// keys address (levels, edges); the walk visits only levels the layout has.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/graphics/data/image/qv_VtLayoutMetadata.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// Walks of more tiles than this are not made (a whole grid is 16 million tiles a level).
constexpr std::int64_t kQvFuzzVtMaxVisits = 1 << 16;

std::int64_t QvFuzzVtWalkSize(const QV::VtLayoutMetadata& layout) {
    if (layout.tileSize == 0) return 0;
    std::int64_t visits = 0;
    for (const QV::VtRegion& region : layout.GetRegions()) {
        const std::int64_t columns = (std::int64_t{region.right} - region.left) / layout.tileSize + 1;
        const std::int64_t rows = (std::int64_t{region.bottom} - region.top) / layout.tileSize + 1;
        visits += columns * rows * (layout.levelCount + 1);
        if (visits > kQvFuzzVtMaxVisits) return visits;
    }
    return visits;
}

std::vector<std::string> QvFuzzVtSeeds() {
    QV::VtLayoutMetadata layout;
    layout.firstSize = 4096;
    layout.secondSize = 2048;
    layout.levelCount = 3;
    layout.tileSize = 128;
    layout.AddRegion({"CAR", "CAR", 0, 0, 256, 128}, {1, 0});
    layout.AddRegion({"WHEEL", "RIM", 256, 0, 384, 128}, {2, 0});
    layout.GetTileMap()[QV::qv_VtTileKey(1, 2, 0)] = 9;
    layout.GetPageMap()[QV::qv_VtTileKey(5, 6, 1)] = QV::qv_VtTileKey(3, 4, 1);
    const std::vector<std::uint8_t> bytes = layout.Write();
    std::string old(bytes.begin(), bytes.end());
    old[0] = 2;
    return {std::string(bytes.begin(), bytes.end()), old, std::string(32, '\0')};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzVtSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QV::VtLayoutMetadata layout;
    layout.firstSize = 77;
    if (!layout.Read(data, size)) {
        if (layout.firstSize != 77 || !layout.GetRegions().empty()) qv_fuzz::Fail("a refused layout changed the object");
        return 0;
    }
    if (layout.levelCount > 15) qv_fuzz::Fail("more levels than a tile key holds");
    for (const QV::VtRegion& region : layout.GetRegions()) {
        if (region.left < 0 || region.top < 0 || region.right < region.left || region.bottom < region.top)
            qv_fuzz::Fail("a region's edges left the int range");
    }
    const std::vector<std::uint8_t> written = layout.Write();
    QV::VtLayoutMetadata again;
    if (!again.Read(written) || !again.Equals(layout)) qv_fuzz::Fail("a layout written back reads differently");
    if (QvFuzzVtWalkSize(layout) <= kQvFuzzVtMaxVisits) {
        layout.VisitTiles([&](std::uint32_t key, const QV::VtRegion&) {
            if (QV::qv_VtTileLevel(key) > layout.levelCount) qv_fuzz::Fail("a tile of a level the layout lacks");
        });
    }
    return 0;
}
