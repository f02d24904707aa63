// Virtual-texturing prefetch data.
#include "engine/graphics/render/vt/qv_VtPrefetch.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_Timer.h"

namespace QV {

// Maps a level's space to the textures used in it, and turns the current focus into a weighted
// list of textures to prefetch. SetTextureTable supplies the records, Build sizes the grid,
// ParseHierarchy, AddHierarchy and AddTexture put record pointers into cells, and Finish closes
// the filling. At run time SetFocus stores cell numbers under the lock, Update gathers the cells
// around the focus into the unpublished one of two buffers and swaps them, and PublishedResult
// visits the other. Cells and results hold raw pointers into the texture table and m_records, so
// these must outlive them: set the table before filling, and fill again after changing it.
CVtPrefetchData::CVtPrefetchData() { Clear(); }

// The last cells become -1 while the current ones become 0, so the first Update afterwards sees a
// change even if SetFocus was not called. The texture table is kept, which lets Build start with
// Clear without losing it.
void CVtPrefetchData::Clear() {
    qvLockGuard guard(m_lock);
    for (int axis = 0; axis < 3; ++axis) {
        m_positionCell[axis] = 0;
        m_focusCell[axis] = 0;
        m_lastPosition[axis] = -1;
        m_lastFocus[axis] = -1;
    }
    m_gatherMs = 0;
    // The results and the grid go before m_records, whose records they may point to; holding the
    // lock keeps PublishedResult from visiting entries in between.
    m_results[0].clear();
    m_results[1].clear();
    m_grid = qvPrefetchGrid();
    m_totalEntries = 0;
    m_records.clear();
    m_nameCache.clear();
    m_hasRoot = false;
}

// Low sides round down and high sides round up, giving a half-open range that covers the box. With
// cells of 10 units, a box from 12 to 31 becomes 1 to 4, meaning cells 1, 2 and 3.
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
    // With prefetch disabled the grid stays empty after Clear, and the methods that add to it
    // return at once.
    if (!m_enabled) return;
    m_logName = logName;
    for (int axis = 0; axis < 3; ++axis) {
        // A null box stands for a single cell with its low corner at the origin.
        m_bounds[axis] = box ? box[axis] : 0.0f;
        m_bounds[axis + 3] = box ? box[axis + 3] : CellSize(axis);
    }
    // A box that is not finite, or whose grid would pass the cell limit, switches the level's prefetch
    // off instead of allocating without bound.
    bool usable = true;
    // Cell numbers must fit an int before they are counted.
    for (float value : m_bounds) usable = usable && std::isfinite(value) && std::abs(value) < 1e9f;
    qvBox6 cells{};
    if (usable) {
        cells = CellsOf(m_bounds);
        // Subtracts in 64 bits, as two int cell numbers far apart could overflow; an inverted
        // range counts as zero cells.
        const auto extent = [](std::int32_t a, std::int32_t b) { return static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::int64_t{b} - a)); };
        usable = extent(cells.x0, cells.x1) * extent(cells.y0, cells.y1) * extent(cells.z0, cells.z1) <= kMaxCells;
    }
    if (!usable) {
        qv_Log("VT: the prefetch grid of %s would be too large; prefetch is off for this level.", logName.c_str());
        // An empty grid is the off state: AddModel, AddTexture, ParseHierarchy and AddHierarchy
        // test for it and do nothing.
        m_grid = qvPrefetchGrid();
        return;
    }
    qv_Grid_Setup(&m_grid, cells);
}

// Each record gets its own allocation, so pointers to it stay valid while m_table grows. The old
// records are freed here, and any grid cell or result still naming them must not be used again.
void CVtPrefetchData::SetTextureTable(const std::vector<VtTextureRecord>& table) {
    m_table.clear();
    m_tableByName.clear();
    // The cache holds pointers to the records just freed, and misses that the new table may now
    // satisfy.
    m_nameCache.clear();
    for (const VtTextureRecord& record : table) {
        m_table.push_back(std::make_unique<VtTextureRecord>(record));
        std::string key = record.name;
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // emplace keeps the first record when two names differ only in case. Names are stored here
        // with directory and extension intact, while ResolveTexture strips both, so the table has
        // to list bare names.
        m_tableByName.emplace(key, m_table.back().get());
    }
}

// Reduces a resource name to the form of the table's keys: "Walls\Brick_01.tga" becomes
// "brick_01". Null and empty names give no record.
const VtTextureRecord* CVtPrefetchData::ResolveTexture(const char* name) {
    if (!name || !*name) return nullptr;
    std::string key = name;
    const std::size_t slash = key.find_last_of("\\/");
    // The directory goes first, so that a dot in a folder name is not mistaken for the start of
    // the extension.
    if (slash != std::string::npos) key.erase(0, slash + 1);
    const std::size_t dot = key.find_last_of('.');
    if (dot != std::string::npos) key.erase(dot);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto cached = m_nameCache.find(key);
    if (cached != m_nameCache.end()) return cached->second;
    auto found = m_tableByName.find(key);
    const VtTextureRecord* record = found == m_tableByName.end() ? nullptr : found->second;
    // Misses are cached as null too, so an unknown name is searched in the table once.
    m_nameCache.emplace(key, record);
    return record;
}

// Appends without clearing out, which lets AddModel gather the textures of several parts into one
// list. Comparing pointers is enough to avoid duplicates, because a name resolves to the same
// record each time.
void CVtPrefetchData::MaterialTextures(const Material* material, std::vector<const VtTextureRecord*>* out) {
    if (!material) return;
    auto add = [&](const Graphics::GpuResource* image) {
        const VtTextureRecord* record = image ? ResolveTexture(image->GetResourceName()) : nullptr;
        if (record && std::find(out->begin(), out->end(), record) == out->end()) out->push_back(record);
    };
    for (const auto& entry : material->GetTextures().entries) add(entry.object);
    for (const MaterialLayer& layer : material->GetLayers()) add(layer.image);
}

namespace {

// The world box of a local box under a 3 x 4 matrix: per axis the minimum and maximum over the rows.
void WorldBox(const float box[6], const qvM34& m, float out[6]) {
    for (int axis = 0; axis < 3; ++axis) {
        float low = m.m[3][axis], high = m.m[3][axis];
        for (int row = 0; row < 3; ++row) {
            // A negative factor swaps the ends, hence the minimum and maximum: a factor of -2 on
            // the range 1 to 3 adds -6 to low and -2 to high. This gives the exact box of the
            // transformed corners without visiting all eight.
            const float a = m.m[row][axis] * box[row], b = m.m[row][axis] * box[row + 3];
            low += std::min(a, b);
            high += std::max(a, b);
        }
        out[axis] = low;
        out[axis + 3] = high;
    }
}

qvV3 Transform(const qvM34& m, const qvV3& p) {
    return qvV3{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

}  // namespace

// The number of cells under the clamped world box decides how finely the textures are placed.
// Small models spread each texture over the whole box, middling ones go face by face so that a
// texture reaches just the cells near its faces, and the largest place nothing.
void CVtPrefetchData::AddModel(Model* model, const float box[6], const qvM34& world) {
    if (!model || m_grid.cells.empty()) return;
    float worldBox[6];
    WorldBox(box, world, worldBox);
    float clamped[6];
    for (int axis = 0; axis < 3; ++axis) {
        // Clamping keeps the cell numbers within the grid that Build laid over m_bounds, and the
        // count within kMaxCells.
        clamped[axis] = std::clamp(worldBox[axis], m_bounds[axis], m_bounds[axis + 3]);
        clamped[axis + 3] = std::clamp(worldBox[axis + 3], m_bounds[axis], m_bounds[axis + 3]);
    }
    const qvBox6 range = CellsOf(clamped);
    const std::uint64_t cells = static_cast<std::uint64_t>(std::max(0, range.x1 - range.x0)) *
                                static_cast<std::uint64_t>(std::max(0, range.y1 - range.y0)) *
                                static_cast<std::uint64_t>(std::max(0, range.z1 - range.z0));
    if (cells == 0 || !model->geometry) return;
    std::vector<ModelPart>& parts = model->geometry->parts;
    if (cells < kSmallModelCells || cells >= kFaceModelCells) {
        std::vector<const VtTextureRecord*> textures;
        for (const ModelPart& part : parts) MaterialTextures(part.material, &textures);
        // From 8000 cells on the textures are only resolved (known), placed nowhere.
        if (cells < kSmallModelCells)
            for (const VtTextureRecord* texture : textures) AddTexture(texture, worldBox);
        return;
    }
    // Face by face, each part's textures collected once.
    std::vector<std::vector<const VtTextureRecord*>> partTextures(parts.size());
    // Separate from the lists because an empty list is a valid answer: without the flag, a part
    // with no known texture would be looked up again for each of its faces.
    std::vector<bool> collected(parts.size(), false);
    const ModelGeometry& geometry = *model->geometry;
    for (const ModelRenderFace& face : geometry.faces) {
        if (face.part >= parts.size()) continue;
        if (!collected[face.part]) {
            MaterialTextures(parts[face.part].material, &partTextures[face.part]);
            collected[face.part] = true;
        }
        if (partTextures[face.part].empty()) continue;
        float faceBox[6] = {0, 0, 0, 0, 0, 0};
        bool first = true;
        for (const std::uint32_t vertex : face.vertices) {
            // A bad vertex index is skipped and the face's box is built from the remaining
            // vertices.
            if (vertex >= geometry.positions.size()) continue;
            const qvV3 p = Transform(world, geometry.positions[vertex]);
            const float v[3] = {p.x, p.y, p.z};
            for (int axis = 0; axis < 3; ++axis) {
                faceBox[axis] = first ? v[axis] : std::min(faceBox[axis], v[axis]);
                faceBox[axis + 3] = first ? v[axis] : std::max(faceBox[axis + 3], v[axis]);
            }
            first = false;
        }
        // No vertex was usable, and the box still holds its zeros; inserting it would place the
        // textures at the world origin.
        if (first) continue;
        for (const VtTextureRecord* texture : partTextures[face.part]) AddTexture(texture, faceBox);
    }
}

// Also records the root's bounds and world matrix, which AddHierarchy needs, so it must run first.
// Models use their own bounds and matrix here.
void CVtPrefetchData::ParseHierarchy(Lump* root) {
    if (!root || m_grid.cells.empty()) return;
    qvBox bounds{};
    Lump::GetHierarchyBounds(root, &bounds, nullptr);
    qvM34 rootWorld;
    root->GetWorldMatrix(&rootWorld);
    const float rootBox[6] = {bounds.min.x, bounds.min.y, bounds.min.z, bounds.max.x, bounds.max.y, bounds.max.z};
    std::copy(rootBox, rootBox + 6, m_rootBox);
    // A raw byte copy, so m_rootMatrix must keep the size and layout of qvM34; AddHierarchy copies
    // it back the same way.
    std::memcpy(m_rootMatrix, &rootWorld, sizeof m_rootMatrix);
    m_hasRoot = true;
    for (Lump* each = root; each; each = each->NextInSubtree(root)) {
        LumpObject* object = each->GetObject();
        Model* model = object ? object->AsModel() : nullptr;
        if (!model) continue;
        qvM34 world;
        each->GetWorldMatrix(&world);
        const float box[6] = {model->boundMin.x, model->boundMin.y, model->boundMin.z,
                              model->boundMax.x, model->boundMax.y, model->boundMax.z};
        AddModel(model, box, world);
    }
}

void CVtPrefetchData::AddHierarchy(const std::vector<Lump*>& hierarchies) {
    if (!m_hasRoot || m_grid.cells.empty()) return;
    qvM34 rootWorld;
    std::memcpy(&rootWorld, m_rootMatrix, sizeof m_rootMatrix);
    for (Lump* root : hierarchies) {
        for (Lump* each = root; each; each = each->NextInSubtree(root)) {
            LumpObject* object = each->GetObject();
            // These models are placed with the parsed root's box and matrix rather than their own,
            // so a root covering few cells gets their textures throughout. A larger root sends
            // AddModel to the face-by-face way, with the vertices transformed by the root's
            // matrix.
            if (Model* model = object ? object->AsModel() : nullptr) AddModel(model, m_rootBox, rootWorld);
        }
    }
}

// Keeps a private copy whose address is stable until the next Clear. It is not entered in the name
// table, so ResolveTexture does not find it; the returned pointer is the handle to give to
// AddTexture.
const VtTextureRecord* CVtPrefetchData::AddRecord(const VtTextureRecord& record) {
    m_records.push_back(std::make_unique<VtTextureRecord>(record));
    return m_records.back().get();
}

void CVtPrefetchData::AddTexture(const VtTextureRecord* texture, const float box[6]) {
    if (!texture || m_grid.cells.empty()) return;
    float clamped[6];
    for (int axis = 0; axis < 3; ++axis) {
        // A box outside the bounds is flattened onto the nearest border instead of producing cell
        // numbers beyond the grid.
        clamped[axis] = std::clamp(box[axis], m_bounds[axis], m_bounds[axis + 3]);
        clamped[axis + 3] = std::clamp(box[axis + 3], m_bounds[axis], m_bounds[axis + 3]);
    }
    qv_Grid_Insert(&m_grid, texture, CellsOf(clamped));
}

void CVtPrefetchData::Finish() {
    m_nameCache.clear();
    m_totalEntries = 0;
    for (std::vector<const void*>& cell : m_grid.cells) {
        std::sort(cell.begin(), cell.end());
        // A texture counts once for each cell listing it, so the total is larger than the number
        // of distinct textures when they span cells.
        m_totalEntries += static_cast<std::uint32_t>(cell.size());
    }
}

void CVtPrefetchData::SetFocus(const float position[3], const float vector[3]) {
    // The six numbers change under one lock, so Update cannot pair a new position with an old
    // focus.
    qvLockGuard guard(m_lock);
    for (int axis = 0; axis < 3; ++axis) {
        // Floor rather than a plain cast: -0.2 cells belongs to cell -1, where truncation would
        // give 0.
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

// Collects each texture near the focus once, weighted by its nearest cell, and returns the list
// heaviest first. It reads the grid without the lock, so filling or clearing must not run at the
// same time.
void CVtPrefetchData::Gather(std::vector<VtPrefetchEntry>* result, const std::int32_t focus[3]) const {
    QV_ASSERT_MSG(result, "Gather needs its result");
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
                // The focus cell itself weighs 1, and the weight falls with the squared distance
                // in cells: an offset of 3, 4, 0 gives 1 / (25 * kFalloff + 1).
                const float weight = 1.0f / (kFalloff * (dx * dx + dy * dy + dz * dz) + 1.0f);
                for (const void* item : m_grid.cells[static_cast<std::size_t>(index)]) {
                    const auto* texture = static_cast<const VtTextureRecord*>(item);
                    // During the scan the result stays ordered by record address, which this
                    // binary search relies on; the order by weight is made only after the last
                    // cell.
                    auto place = std::lower_bound(result->begin(), result->end(), texture,
                                                  [](const VtPrefetchEntry& e, const VtTextureRecord* t) { return e.texture < t; });
                    if (place != result->end() && place->texture == texture) {
                        // A texture found in several cells keeps its largest weight: 0.2 and then
                        // 0.5 leaves 0.5, whatever order the cells come in.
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
        // Equal weights are ordered by address, so the comparison never leaves two different
        // textures tied.
        return a.texture > b.texture;
    });
}

// Regathers when a cell number has changed and reports whether a new result was published. The
// last cells and the unpublished buffer are used outside the lock, so one thread at a time may
// call it, and not during Clear or Build.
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
        // The index flips between 0 and 1, picking the buffer that PublishedResult is not reading.
        unpublished = 1 - m_currentResult;
    }
    // A new position cell alone also triggers a gather, although Gather takes just the focus.
    if (std::equal(position, position + 3, m_lastPosition) && std::equal(focus, focus + 3, m_lastFocus)) return false;
    std::copy(position, position + 3, m_lastPosition);
    std::copy(focus, focus + 3, m_lastFocus);
    const std::uint32_t start = qv_Timer_ReadMilliseconds();
    // Runs unlocked so that SetFocus and readers of the published list do not wait for the scan.
    Gather(&m_results[unpublished], focus);
    // Unsigned subtraction keeps the duration right even if the millisecond counter wraps in
    // between.
    const std::uint32_t took = qv_Timer_ReadMilliseconds() - start;
    qvLockGuard guard(m_lock);
    // Publishing is this one assignment under the lock; from here on the former buffer is the one
    // the next Update overwrites.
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

// Visits entries heaviest first until visit returns false. The lock is held throughout, so the
// buffers cannot swap midway, but a slow visitor holds up SetFocus and Update. The entry
// references should not be kept after the call, as a later Update reuses the buffer.
void CVtPrefetchData::PublishedResult(const std::function<bool(const VtPrefetchEntry&)>& visit) const {
    qvLockGuard guard(m_lock);
    for (const VtPrefetchEntry& entry : m_results[m_currentResult]) {
        if (!visit(entry)) return;
    }
}

}  // namespace QV
