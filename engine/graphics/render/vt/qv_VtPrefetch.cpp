// Virtual-texturing prefetch data.
#include "engine/graphics/render/vt/qv_VtPrefetch.h"

#include <algorithm>
#include <cmath>

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/time/qv_Timer.h"

namespace QV {

CVtPrefetchData::CVtPrefetchData() { Clear(); }

void CVtPrefetchData::Clear() {
    qvLockGuard guard(m_lock);
    for (int axis = 0; axis < 3; ++axis) {
        m_positionCell[axis] = 0;
        m_focusCell[axis] = 0;
        m_lastPosition[axis] = -1;
        m_lastFocus[axis] = -1;
    }
    m_gatherMs = 0;
    m_results[0].clear();
    m_results[1].clear();
    m_grid = qvPrefetchGrid();
    m_totalEntries = 0;
    m_records.clear();
}

qvBox6 CVtPrefetchData::CellsOf(const float box[6]) const {
    qvBox6 cells;
    cells.x0 = qv_FloorDiv(box[0], CellSize(0));
    cells.x1 = qv_CeilDiv(box[3], CellSize(0));
    cells.y0 = qv_FloorDiv(box[1], CellSize(1));
    cells.y1 = qv_CeilDiv(box[4], CellSize(1));
    cells.z0 = qv_FloorDiv(box[2], CellSize(2));
    cells.z1 = qv_CeilDiv(box[5], CellSize(2));
    return cells;
}

void CVtPrefetchData::Build(const float* box, const std::string& logName) {
    Clear();
    if (!m_enabled) return;
    m_logName = logName;
    for (int axis = 0; axis < 3; ++axis) {
        m_bounds[axis] = box ? box[axis] : 0.0f;
        m_bounds[axis + 3] = box ? box[axis + 3] : CellSize(axis);
    }
    qv_Grid_Setup(&m_grid, CellsOf(m_bounds));
    // left out(content): parsing the level's lump hierarchy into the cells (every model's virtual-texture
    // textures added over its world box, face by face for models of 10 to 7,999 cells); it waits for the
    // content system's records of the textures inside the virtual texture.
}

const VtTextureRecord* CVtPrefetchData::AddRecord(const VtTextureRecord& record) {
    m_records.push_back(std::make_unique<VtTextureRecord>(record));
    return m_records.back().get();
}

void CVtPrefetchData::AddTexture(const VtTextureRecord* texture, const float box[6]) {
    if (!texture || m_grid.cells.empty()) return;
    float clamped[6];
    for (int axis = 0; axis < 3; ++axis) {
        clamped[axis] = std::clamp(box[axis], m_bounds[axis], m_bounds[axis + 3]);
        clamped[axis + 3] = std::clamp(box[axis + 3], m_bounds[axis], m_bounds[axis + 3]);
    }
    qv_Grid_Insert(&m_grid, texture, CellsOf(clamped));
}

void CVtPrefetchData::Finish() {
    m_totalEntries = 0;
    for (std::vector<const void*>& cell : m_grid.cells) {
        std::sort(cell.begin(), cell.end());
        m_totalEntries += static_cast<std::uint32_t>(cell.size());
    }
}

void CVtPrefetchData::SetFocus(const float position[3], const float vector[3]) {
    qvLockGuard guard(m_lock);
    for (int axis = 0; axis < 3; ++axis) {
        m_positionCell[axis] = static_cast<std::int32_t>(std::floor(position[axis] / CellSize(axis)));
        m_focusCell[axis] = static_cast<std::int32_t>(vector[axis] * kFocusScale / CellSize(axis) + 0.5f);
    }
}

void CVtPrefetchData::GetFocus(std::int32_t position[3], std::int32_t focus[3]) const {
    qvLockGuard guard(m_lock);
    for (int axis = 0; axis < 3; ++axis) {
        position[axis] = m_positionCell[axis];
        focus[axis] = m_focusCell[axis];
    }
}

void CVtPrefetchData::Gather(std::vector<VtPrefetchEntry>* result, const std::int32_t focus[3]) const {
    result->clear();
    const auto r = static_cast<std::int32_t>(std::floor(kReach / kCellUnit));
    const std::int32_t x0 = std::max(focus[0] - r, m_grid.x0), x1 = std::min(focus[0] + r, m_grid.x1);
    const std::int32_t y0 = std::max(focus[1] - r, m_grid.y0), y1 = std::min(focus[1] + r, m_grid.y1);
    const std::int32_t z0 = std::max(focus[2] - r, m_grid.z0), z1 = std::min(focus[2] + r, m_grid.z1);
    for (std::int32_t x = x0; x < x1; ++x) {
        for (std::int32_t y = y0; y < y1; ++y) {
            for (std::int32_t z = z0; z < z1; ++z) {
                const int index = qv_Grid_CellIndex(&m_grid, x, y, z);
                if (index < 0) continue;
                const float dx = static_cast<float>(x - focus[0]);
                const float dy = static_cast<float>(y - focus[1]);
                const float dz = static_cast<float>(z - focus[2]);
                const float weight = 1.0f / (kFalloff * (dx * dx + dy * dy + dz * dz) + 1.0f);
                for (const void* item : m_grid.cells[static_cast<std::size_t>(index)]) {
                    const auto* texture = static_cast<const VtTextureRecord*>(item);
                    auto place = std::lower_bound(result->begin(), result->end(), texture,
                                                  [](const VtPrefetchEntry& e, const VtTextureRecord* t) { return e.texture < t; });
                    if (place != result->end() && place->texture == texture) {
                        place->weight = std::max(place->weight, weight);
                    } else {
                        result->insert(place, VtPrefetchEntry{texture, weight});
                    }
                }
            }
        }
    }
    std::sort(result->begin(), result->end(), [](const VtPrefetchEntry& a, const VtPrefetchEntry& b) {
        if (a.weight != b.weight) return a.weight > b.weight;
        return a.texture > b.texture;
    });
}

bool CVtPrefetchData::Update() {
    if (!m_enabled) return false;
    std::int32_t position[3];
    std::int32_t focus[3];
    std::uint32_t unpublished;
    {
        qvLockGuard guard(m_lock);
        for (int axis = 0; axis < 3; ++axis) {
            position[axis] = m_positionCell[axis];
            focus[axis] = m_focusCell[axis];
        }
        unpublished = 1 - m_currentResult;
    }
    if (std::equal(position, position + 3, m_lastPosition) && std::equal(focus, focus + 3, m_lastFocus)) return false;
    std::copy(position, position + 3, m_lastPosition);
    std::copy(focus, focus + 3, m_lastFocus);
    const std::uint32_t start = qv_Timer_ReadMilliseconds();
    Gather(&m_results[unpublished], focus);
    const std::uint32_t took = qv_Timer_ReadMilliseconds() - start;
    qvLockGuard guard(m_lock);
    m_currentResult = unpublished;
    m_gatherMs = took;
    const std::vector<VtPrefetchEntry>& result = m_results[unpublished];
    qv_DebugPrintf("\t\t\t\t  Prefetch Data (%d of %d total entries)", static_cast<int>(result.size()),
                   static_cast<int>(m_totalEntries));
    const int reach[3] = {qv_CeilDiv(kReach, CellSize(0)), qv_CeilDiv(kReach, CellSize(1)), qv_CeilDiv(kReach, CellSize(2))};
    qv_DebugPrintf("\t\t\t\t  Pos: %d,%d,%d | Reach: %d,%d,%d | Focus: %d,%d,%d | Sort: %dms", position[0], position[1],
                   position[2], reach[0], reach[1], reach[2], focus[0], focus[1], focus[2], static_cast<int>(took));
    for (std::size_t i = 0; i < result.size() && i < 25; ++i)
        qv_DebugPrintf("\t\t\t\t  %2d. %s (%.3f)", static_cast<int>(i + 1), result[i].texture->name.c_str(),
                       static_cast<double>(result[i].weight));
    return true;
}

void CVtPrefetchData::VisitPublished(const std::function<bool(const VtPrefetchEntry&)>& visit) const {
    qvLockGuard guard(m_lock);
    for (const VtPrefetchEntry& entry : m_results[m_currentResult]) {
        if (!visit(entry)) return;
    }
}

}  // namespace QV
