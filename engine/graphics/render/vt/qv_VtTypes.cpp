// Virtual texturing: layer names, page ids and the manager-exists flag.
#include "engine/graphics/render/vt/qv_VtTypes.h"
#include "engine/graphics/render/qv_GraphicsRenderState.h"

#include <atomic>

namespace QV {

namespace {
// Converts page ids between levels and into the packed feedback form, names the layers, and counts
// the living managers. The id functions are pure arithmetic on the 32-bit word, while the manager
// count is an atomic in the shared render state.
constexpr const char* kLayerNames[kVtLayerCount] = {"Diffuse", "Normal", "Specular"};
constexpr const char* kLayerSuffixes[kVtLayerCount] = {"_D", "_N", "_S"};
}  // namespace

const char* qv_Vt_LayerName(std::uint32_t layer) { return kLayerNames[layer > 2 ? 0 : layer]; }
const char* qv_Vt_LayerSuffix(std::uint32_t layer) { return kLayerSuffixes[layer > 2 ? 0 : layer]; }

// Column 5, row 3 at level 0 becomes column 1, row 0 at level 2. Going back gives column 4, row 0,
// the first page of the covered block, so a round trip loses the low bits. Levels can differ by up
// to 255, and shifting a 32-bit value by 32 or more is undefined, hence the guards.
std::uint32_t qv_Vt_Relevel(std::uint32_t id, std::uint32_t level) {
    const std::uint32_t from = qv_Vt_PageLevel(id);
    std::uint32_t x = qv_Vt_PageX(id);
    std::uint32_t y = qv_Vt_PageY(id);
    if (level >= from) {
        const std::uint32_t shift = level - from;
        x = shift >= 32 ? 0 : x >> shift;
        y = shift >= 32 ? 0 : y >> shift;
    } else {
        const std::uint32_t shift = from - level;
        x = shift >= 32 ? 0 : x << shift;
        y = shift >= 32 ? 0 : y << shift;
    }
    return qv_Vt_PageId(x, y, level);
}

std::uint32_t qv_Vt_PackEntry(std::uint32_t id) {
    const std::uint32_t x = qv_Vt_PageX(id);
    const std::uint32_t y = qv_Vt_PageY(id);
    return ((qv_Vt_PageLevel(id) & 0x0Fu) << 24) | ((x & 0xFFu) << 16) | ((y & 0xFFu) << 8) | ((y >> 8) << 4) | (x >> 8);
}

std::uint32_t qv_Vt_HalvingsTo(std::uint32_t size, std::uint32_t limit) {
    if (limit == 0) return 0;
    std::uint32_t halvings = 0;
    // Each halving rounds down, so 257 with a limit of 128 needs only one.
    while (size > limit) {
        size >>= 1;
        ++halvings;
    }
    return halvings;
}

bool qv_Vt_ManagerExists() { return qv_GraphicsRender_State().vtManagers.load(std::memory_order_acquire) > 0; }

// Counting, rather than setting a flag, keeps the answer true when a new manager is made before
// the old one is deleted.
void qv_Vt_NoteManager(bool created) {
    if (created) {
        qv_GraphicsRender_State().vtManagers.fetch_add(1, std::memory_order_acq_rel);
    } else {
        qv_GraphicsRender_State().vtManagers.fetch_sub(1, std::memory_order_acq_rel);
    }
}

}  // namespace QV
