/*
 * Scatters vegetation over a ground model and keeps the result as one cell grid per layer of a
 * shrubbery definition. When the shrubbery's lump gets a new parent, UpdateTransform records the
 * parent's model and box and submits a job that runs Regenerate. The job builds a triangle cache
 * sorted by x, picks each layer's candidate faces, and tries one random point per cell against
 * them. Finished grids are swapped in under m_gridLock, and m_ready is raised once the run ends.
 * The target box must be set before the job is submitted, and each job holds references on the
 * shrubbery and the model until it is done. The rest saves and loads the definition's name and
 * packs normals into two half floats.
 */
#include "engine/graphics/effects/qv_VFXShrubbery.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_SaveType.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/effects/qv_VFXDefinitions.h"
#include "engine/graphics/effects/qv_VFXParticleGeometry.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_Half.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/platform/qv_ByteCursor.h"

namespace {

// Below this x-z determinant a face is too steep, too small or wound the other way to stand on.
constexpr float kMinDeterminant = 0.01f;
// The slope test raises the normal's y to this power.
constexpr float kSlopePower = 0.454f;
// A model without a colour stream counts as fully opaque.
constexpr std::uint32_t kOpaque = 255;

// The alpha sits in the top byte of the packed colour. A vertex past the end of a short colour
// stream also counts as opaque.
std::uint32_t AlphaOf(const QV::ModelGeometry& geometry, std::uint32_t vertex) {
    return vertex < geometry.colours.size() ? geometry.colours[vertex] >> 24 : kOpaque;
}

// Both ends belong to the mask: with 10 and 200, alphas 10 and 200 pass while 9 and 201 fail.
bool InMask(std::uint32_t alpha, const QV::VegLayer& layer) {
    return alpha >= layer.alpha_mask[0] && alpha <= layer.alpha_mask[1];
}

// One match among the three hashes is enough. A face without a material matches no layer.
bool MatchesTarget(const QV::Material* material, const QV::VegLayer& layer) {
    if (!material) return false;
    const std::uint32_t hash = material->GetNameHash();
    return hash == layer.targetMaterialHash[0] || hash == layer.targetMaterialHash[1] ||
           hash == layer.targetMaterialHash[2];
}

// The shrubbery task group: made on first use under its own lock, lives until the process ends (the
// unload empties it).
struct ShrubberyJobs {
    // Guards the making and reading of the group pointer, not the jobs that run in the group.
    std::mutex lock;
    std::unique_ptr<QV::TaskGroup> group;
};
ShrubberyJobs& Jobs() {
    static ShrubberyJobs jobs;
    return jobs;
}

// A regeneration job: the references on the shrubbery and the model were taken at submission and are
// dropped when the job ends. Every submitted job runs (the waits run still-queued ones), so none leaks.
struct RegenerateJob {
    QV::VFXShrubbery* shrubbery;
    QV::Model* model;
    void operator()() const {
        shrubbery->Regenerate(model);
        if (model) model->Release();
        // Released last, because this may be the final reference and destroy the shrubbery.
        shrubbery->Release();
    }
};

}  // namespace

namespace QV {

// ---- Cell grids -------------------------------------------------------------------------------------------

VegCellGrid::VegCellGrid(std::uint32_t rowCount, std::uint32_t columnCount)
    : cells(static_cast<std::size_t>(rowCount) * columnCount, kQvVegEmptyCell),
      rows(rowCount),
      columns(columnCount),
      lowRow(FLT_MAX),
      lowColumn(FLT_MAX),
      highRow(-FLT_MAX),
      highColumn(-FLT_MAX) {}

// Appends one instance to the parallel arrays and links it to its cell. A cell out of range or a
// full grid returns false and changes nothing. A cell holds one index, so a second call for the
// same cell would replace the link to the first instance.
bool VegCellGrid::AddInstance(std::uint32_t cell, std::uint32_t seed, float height, NormalHalf2 normal) {
    if (cell >= cells.size() || instanceCount >= kQvVegMostInstances) return false;
    slots.push_back(kQvVegNoSlot);
    seeds.push_back(seed);
    heights.push_back(height);
    normals.push_back(normal);
    // The index is the count before the increment, so it matches the position just pushed in each
    // array. It must fit in 16 bits, which is why the cap is tested first.
    cells[cell] = static_cast<std::uint16_t>(instanceCount);
    // Cells are numbered row by row: with 10 columns, cell 23 is row 2, column 3. The bounds start
    // inverted, so the first instance sets all four.
    const auto row = static_cast<float>(cell / columns);
    const auto column = static_cast<float>(cell % columns);
    lowRow = std::min(lowRow, row);
    lowColumn = std::min(lowColumn, column);
    highRow = std::max(highRow, row);
    highColumn = std::max(highColumn, column);
    ++instanceCount;
    return true;
}

// To be called once the last instance is in: it trims the arrays and numbers the three batches.
// Layer 3 gets the keys 768, 769 and 770.
void VegCellGrid::Finish(std::uint32_t layerIndex) {
    slots.shrink_to_fit();
    seeds.shrink_to_fit();
    heights.shrink_to_fit();
    normals.shrink_to_fit();
    for (std::uint32_t lod = 0; lod < 3; ++lod) batches[lod].key = static_cast<std::uint16_t>(layerIndex * 256 + lod);
}

// ---- Faces ------------------------------------------------------------------------------------------------

bool VegTriangle::IsUnusable() const { return inverseDeterminant == FLT_MAX; }

// The ground-triangle cache (BuildGroundTriangles) with its keys sorted by reference x at the end
// (SortGroundTriangles). The keys depend on the ground model alone, so a layer whose description changed
// finds them still in order and nothing is sorted again.
void VFXShrubbery::BuildTriangles(const Model& model, VegTriangleSet& set) {
    // Both lists are cleared together, since byKeyX points into triangles.
    set.triangles.clear();
    set.byKeyX.clear();
    const ModelGeometry* geometry = model.geometry;
    if (!geometry) return;
    const std::uint32_t vertices = geometry->VertexCount();
    std::uint32_t skipped = 0;
    set.triangles.reserve(geometry->FaceCount());
    for (std::uint32_t f = 0; f < geometry->FaceCount(); ++f) {
        const ModelRenderFace& face = geometry->faces[f];
        // The corner indices are checked here once, so later steps can use a cached face's corners
        // to read positions without testing them again.
        if (face.vertices[0] >= vertices || face.vertices[1] >= vertices || face.vertices[2] >= vertices) {
            ++skipped;
            continue;
        }
        const qvV3& p0 = geometry->positions[face.vertices[0]];
        const qvV3& p1 = geometry->positions[face.vertices[1]];
        const qvV3& p2 = geometry->positions[face.vertices[2]];
        VegTriangle t;
        t.face = f;
        // The key is the midpoint of the edge opposite p0, which equals p0 + (e1 + e2) / 2. It is
        // the point by which the placement looks faces up.
        t.keyX = (p1.x + p2.x) * 0.5f;
        t.keyZ = (p1.z + p2.z) * 0.5f;
        t.e1 = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        t.e2 = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        const qvV3 half{(t.e1.x + t.e2.x) * 0.5f, (t.e1.y + t.e2.y) * 0.5f, (t.e1.z + t.e2.z) * 0.5f};
        // The squared distance from p0 to the key point. With p0 at the origin, p1 = (0, 0, 2) and
        // p2 = (4, 0, 0), the key is (2, 1) and the extent 4 + 1 = 5.
        t.extent = half.x * half.x + half.y * half.y + half.z * half.z;
        // Twice the signed area of the face seen from above. The corners of the example give 2 * 4
        // - 0 = 8 and an inverse of 0.125; with p1 and p2 swapped it is -8, and the face is marked
        // unusable with FLT_MAX.
        const float d = t.e1.z * t.e2.x - t.e1.x * t.e2.z;
        t.inverseDeterminant = d < kMinDeterminant ? FLT_MAX : 1.0f / d;
        qvV3 normal{0.0f, 0.0f, 0.0f};
        // The corner normals are summed and then normalised, so no division by three is needed. A
        // corner past the normal stream adds nothing.
        for (std::uint32_t corner : face.vertices) {
            if (corner >= geometry->normals.size()) continue;
            normal.x += geometry->normals[corner].x;
            normal.y += geometry->normals[corner].y;
            normal.z += geometry->normals[corner].z;
        }
        const float scale = qv_FastInvSqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
        t.normal = {normal.x * scale, normal.y * scale, normal.z * scale};
        const std::uint32_t a0 = AlphaOf(*geometry, face.vertices[0]);
        const std::uint32_t a1 = AlphaOf(*geometry, face.vertices[1]);
        const std::uint32_t a2 = AlphaOf(*geometry, face.vertices[2]);
        t.alphaLow = std::min({a0, a1, a2});
        t.alphaHigh = std::max({a0, a1, a2});
        // Integer division drops the fraction: alphas 0, 100 and 255 give 118.
        t.alphaMean = (a0 + a1 + a2) / 3;
        // A part index past the list leaves the material null, and such a face is never picked for
        // a layer.
        t.material = face.part < geometry->parts.size() ? geometry->parts[face.part].material : nullptr;
        set.triangles.push_back(t);
    }
    if (skipped) {
        qv_Log("VFXShrubbery: model '%s' has %u faces past its %u vertices; they get no vegetation",
               model.name ? model.name : "", skipped, vertices);
    }
    set.byKeyX.reserve(set.triangles.size());
    // Pointers are taken only after the last push_back, because a reallocation would leave them
    // dangling. Nothing may be appended to triangles from here on.
    for (const VegTriangle& t : set.triangles) set.byKeyX.push_back(&t);
    // Equal keys keep the face order, so two placements walk the same candidates.
    std::stable_sort(set.byKeyX.begin(), set.byKeyX.end(),
                     [](const VegTriangle* a, const VegTriangle* b) { return a->keyX < b->keyX; });
}

// Filters the cached faces for one layer by material, alpha, usability and slope. Walking byKeyX
// keeps the candidates sorted by x, which the binary search in the placement needs. The power
// makes the slope test lenient: a normal y of 0.5 becomes about 0.73 and passes a min_cos_angle of
// 0.7, while a min_cos_angle of 0 turns the test off.
float VFXShrubbery::SelectCandidates(const VegTriangleSet& set, const VegLayer& layer,
                                     std::vector<const VegTriangle*>& candidates) {
    candidates.clear();
    int alphaApplies = -1;  // decided by the first matching face's material
    float largest = 0.0f;
    for (const VegTriangle* t : set.byKeyX) {
        if (!MatchesTarget(t->material, layer)) continue;
        // Whether alpha matters is settled once for the layer: if this first material has no mask
        // texture, the faces of the other target materials skip the alpha test here too.
        if (alphaApplies < 0) alphaApplies = t->material->GetTexture(kQvVegetationMaskParameter) ? 1 : 0;
        if (alphaApplies == 1) {
            // Precise layers look at the lowest and highest corner alpha here and test the
            // interpolated alpha again at the hit point. Other layers decide by the mean alone.
            const bool passes = layer.precise_alpha ? InMask(t->alphaLow, layer) || InMask(t->alphaHigh, layer)
                                                    : InMask(t->alphaMean, layer);
            if (!passes) continue;
        }
        if (t->IsUnusable()) continue;
        // A face whose normal points down gives NaN here and fails as well.
        if (layer.min_cos_angle != 0.0f && !(std::pow(t->normal.y, kSlopePower) >= layer.min_cos_angle)) continue;
        candidates.push_back(t);
        largest = std::max(largest, t->extent);
    }
    // The extents are squared, so one root at the end gives the reach; it is 0 when no face
    // passed.
    return std::sqrt(largest);
}

// ---- Placement --------------------------------------------------------------------------------------------

void VFXShrubbery::GenerateLayer(const Model* model, const VegLayer* layer, std::uint32_t layerIndex) {
    // Each layer draws from its own generator, so the number of draws in one layer does not shift
    // the points of the next.
    Random random;
    GenerateLayerWith(model, layer, layerIndex, random);
}

void VFXShrubbery::ReplaceGrid(std::uint32_t layerIndex, std::unique_ptr<VegCellGrid> grid) {
    // Declared outside the locked block so that the old grid is destroyed after the lock is
    // released.
    std::unique_ptr<VegCellGrid> old;
    {
        qvLockGuard hold(m_gridLock);
        if (m_grids.size() <= layerIndex) m_grids.resize(layerIndex + 1);
        old = std::move(m_grids[layerIndex]);
        m_grids[layerIndex] = std::move(grid);
    }
}

void VFXShrubbery::GenerateLayerWith(const Model* model, const VegLayer* layer, std::uint32_t layerIndex, Random& random) {
    {
        qvLockGuard hold(m_gridLock);
        // The slot exists from here on, even when a missing model or layer ends the call and
        // leaves it without a grid.
        if (m_grids.size() <= layerIndex) m_grids.resize(layerIndex + 1);
    }
    if (!model || !layer) return;
    // The first layer of a run builds the cache and the later ones reuse it. Regenerate drops it
    // at the end, so the next run builds it from its own model.
    if (!m_triangles) {
        m_triangles = std::make_unique<VegTriangleSet>();
        BuildTriangles(*model, *m_triangles);
    }
    const ModelGeometry* geometry = model->geometry;
    std::vector<const VegTriangle*> candidates;
    // A model without geometry leaves the candidates empty and takes the same path as a layer that
    // matches no face.
    const float reach = geometry ? SelectCandidates(*m_triangles, *layer, candidates) : 0.0f;
    const auto emptyGrid = [&] {
        // An empty layer still gets a grid of one empty cell. It carries the layer's
        // regenerationCount like a filled one, so it too shows which state of the layer it was
        // made from.
        auto grid = std::make_unique<VegCellGrid>(1, 1);
        grid->generation = layer->regenerationCount;
        ReplaceGrid(layerIndex, std::move(grid));
    };
    if (candidates.empty()) {
        emptyGrid();
        return;
    }

    // A zero, negative or NaN cell size falls back to 1, which keeps the divisions below
    // meaningful.
    const float cs = layer->cell_size > 0.0f ? layer->cell_size : 1.0f;
    const float half = cs * 0.5f;
    const qvBox& box = m_targetBox;
    // Worked out wide: a small cell over a large box must not overflow the cell numbers.
    const double spanRows = std::trunc(static_cast<double>(box.max.x - box.min.x) / cs);
    // Only whole cells count: a side of 10.5 with cells of 2 gives 5 cells, and the last 0.5 stays
    // bare.
    const double spanColumns = std::trunc(static_cast<double>(box.max.z - box.min.z) / cs);
    const double rowsWide = spanRows > 0.0 ? spanRows : 0.0;  // NaN reads as 0
    const double columnsWide = spanColumns > 0.0 ? spanColumns : 0.0;
    // Compared as doubles, before the counts are narrowed to 32 bits.
    if (rowsWide * columnsWide > static_cast<double>(kQvVegMostCells)) {
        qv_Log("VFXShrubbery: layer %u would need %.0f cells of size %g; it stays empty", layerIndex,
               rowsWide * columnsWide, static_cast<double>(cs));
        emptyGrid();
        return;
    }
    const auto rows = static_cast<std::uint32_t>(rowsWide);
    const auto columns = static_cast<std::uint32_t>(columnsWide);
    auto grid = std::make_unique<VegCellGrid>(rows, columns);
    grid->generation = layer->regenerationCount;
    grid->originX = box.min.x;
    grid->originZ = box.min.z;
    // The search distance around a point is at least half a cell, even when all candidates are
    // small.
    const float reachOfCell = std::max(half, reach);

    // With no rows or no columns the loop does not run, so the division by columns below never
    // sees 0. The grid is still finished and stored, without cells.
    const std::uint32_t cells = rows * columns;
    int start = -1;  // the row's first candidate, -1 when the row has none
    bool full = false;
    for (std::uint32_t c = 0; c < cells && !full; ++c) {
        const std::uint32_t row = c / columns;
        const std::uint32_t column = c % columns;
        const float rowX = grid->originX + static_cast<float>(row) * cs;
        // Rows run along x, so one search serves all columns of a row. With rowX = 10, cells of 2
        // and a reach of 3 the range is 8 to 14, and the walk starts at the first key in it.
        if (column == 0) {
            const float centre = rowX + half;
            const float range[2] = {centre - reachOfCell, centre + reachOfCell};
            start = qv_FindInRange(candidates.data(), static_cast<int>(candidates.size()), range, centre);
        }
        if (start < 0) continue;  // no candidate near this row: the generator does not step
        // Read before the draw, so that repeating the draw from this seed gives the same point.
        // The grid stores no x or z for an instance, only this seed, its height and its normal.
        const std::uint32_t seed = random.GetSeed();
        // The point's y component holds the world z.
        const qvV2 point = qv_Random_PointInSquare(&random, rowX, grid->originZ + static_cast<float>(column) * cs, cs);
        for (std::size_t k = static_cast<std::size_t>(start); k < candidates.size(); ++k) {
            const VegTriangle& t = *candidates[k];
            // The candidates are sorted by x, so none after this one can be in reach. They are not
            // sorted by z, so the next test only skips.
            if (t.keyX > point.x + reachOfCell) break;
            if (t.keyZ < point.y - reachOfCell || t.keyZ > point.y + reachOfCell) continue;
            const ModelRenderFace& face = geometry->faces[t.face];
            const qvV3& p0 = geometry->positions[face.vertices[0]];
            float u = 0.0f, v = 0.0f;
            if (!qv_VFX_DownRayTriangle({point.x, 0.0f, point.y}, p0, t.e1, t.e2, t.inverseDeterminant, &u, &v)) continue;
            if (layer->precise_alpha) {
                const float a0 = static_cast<float>(AlphaOf(*geometry, face.vertices[0]));
                const float a1 = static_cast<float>(AlphaOf(*geometry, face.vertices[1]));
                const float a2 = static_cast<float>(AlphaOf(*geometry, face.vertices[2]));
                // Truncated after each step, as integer arithmetic would do. Alphas 10, 21 and 40
                // with u = 0.5 and v = 0.25 give 15, then 22. A point outside the mask may still
                // land on a later candidate.
                const float a = std::trunc(std::trunc(a0 + (a1 - a0) * u) + (a2 - a0) * v);
                if (!(a >= static_cast<float>(layer->alpha_mask[0]) && a <= static_cast<float>(layer->alpha_mask[1])))
                    continue;
            }
            // u runs along e1 and v along e2 from p0: with p0.y = 2, e1.y = 1, e2.y = 4, u = 0.5
            // and v = 0.25 the height is 3.5.
            const float height = p0.y + u * t.e1.y + v * t.e2.y;
            // The cell number is in range here, so false can only mean that the grid is full.
            if (!grid->AddInstance(c, seed, height, qv_Normal_EncodeSpheremap(t.normal))) {
                qv_Log("VFXShrubbery: layer %u holds %u instances, the most a grid can index; the rest of it stays bare",
                       layerIndex, grid->instanceCount);
                full = true;
            }
            // The first accepted face takes the cell, so a cell gets at most one instance. Where
            // faces overlap, the order by x decides, not the height.
            break;
        }
    }
    // Finish comes before the swap, because other threads can reach the grid as soon as it is in
    // the list.
    grid->Finish(layerIndex);
    ReplaceGrid(layerIndex, std::move(grid));
}

void VFXShrubbery::Regenerate(const Model* model) {
    if (m_definition && model) {
        // Layers past kQvShrubberyLayers are ignored.
        const std::uint32_t count = std::min(m_definition->count(), kQvShrubberyLayers);
        for (std::uint32_t i = 0; i < count; ++i) GenerateLayer(model, &(*m_definition)[i], i);
    }
    m_triangles.reset();
    // Raised even without a definition or a model, so a run with nothing to do still counts as
    // done. The release order makes the grids visible to a thread that reads the flag with
    // acquire.
    m_ready.store(1, std::memory_order_release);
}

// Counts slots, including those that hold no grid yet.
std::size_t VFXShrubbery::GetLayerGridSlots() const {
    qvLockGuard hold(m_gridLock);
    return m_grids.size();
}

// Null for a layer past the list or one without a grid. The lock covers the lookup only: the grid
// stays owned by the list, and the pointer is good until that layer's grid is replaced.
const VegCellGrid* VFXShrubbery::GetLayerGrid(std::uint32_t layerIndex) const {
    qvLockGuard hold(m_gridLock);
    return layerIndex < m_grids.size() ? m_grids[layerIndex].get() : nullptr;
}

// ---- The lump object --------------------------------------------------------------------------------------

VFXShrubbery::VFXShrubbery()
    : LumpObject(kQvShrubberyObjectClass), m_queries(std::make_unique<ShrubberyVizQuerySlots>()) {
    // When no server is available the manager is not taken here, and SetDefinitionByName asks for
    // the server again at each call.
    qvServiceUseGuard<VFXManagerServer> use(VFXManagerServer::Instance());
    if (use) m_manager = &use->GetManager();
}

// A shrubbery's last reference can only go once no job holds one, so nothing runs on it now.
VFXShrubbery::~VFXShrubbery() = default;

bool VFXShrubbery::SetDefinitionByName(const char* name) {
    // Cleared first, so a name that is not found leaves the shrubbery without a definition rather
    // than with the previous one.
    m_definition = nullptr;
    if (m_manager) {
        m_definition = m_manager->GetShrubberyModule(name);
    } else {
        qvServiceUseGuard<VFXManagerServer> use(VFXManagerServer::Instance());
        if (use) m_definition = use->GetManager().GetShrubberyModule(name);
    }
    return m_definition != nullptr;
}

// The record is the tag, the name's length as four bytes with the lowest first, and the name
// without a terminator. A length of 300 is written as 44, 1, 0, 0. Without a definition the length
// is 0 and no name follows.
void VFXShrubbery::Serialise(Lump*, LumpWriter& out) {
    const std::string& name = m_definition ? m_definition->GetName() : std::string();
    const std::uint32_t length = static_cast<std::uint32_t>(name.size());
    const std::uint8_t header[8] = {'s',
                                    'h',
                                    'r',
                                    'b',
                                    static_cast<std::uint8_t>(length),
                                    static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length >> 16),
                                    static_cast<std::uint8_t>(length >> 24)};
    out.Write(header, sizeof header);
    if (length) out.Write(name.data(), length);
}

void VFXShrubbery::UpdateTransform(std::uint32_t, Lump* lump, const float** box) {
    if (!m_definition || !lump) return;
    Lump* parent = lump->parent;
    // Binding happens once per new parent: a parent without a model is not tried again on every update.
    if (parent != m_target && parent != m_submittedFor) {
        m_submittedFor = parent;
        // Lowered before the submission, since the job raises it and may finish at once.
        m_ready.store(0, std::memory_order_release);
        LumpObject* object = parent ? parent->GetObject() : nullptr;
        Model* model = object ? object->AsModel() : nullptr;
        if (model) {
            // Target and box are set before the submission because the job reads the box. A parent
            // without a model leaves both as they were, and its job only raises the ready flag.
            m_target = parent;
            m_targetBox = qvBox{model->boundMin, model->boundMax};
        }
        SubmitRegenerate(model);
    }
    if (m_target) {
        lump->ModifyFlags(0, 2, kQvShrubberyLumpFlag);
        // The caller gets a pointer into the target's world bounds, not a copy, so the shrubbery
        // takes the extent of its ground.
        if (box) *box = &m_target->worldBounds.min.x;
    }
}

// The copy shares only the definition, looked up again by name. It has no target and no grids
// until its own lump is updated under a parent.
LumpObject* VFXShrubbery::Instantiate() {
    auto* copy = new VFXShrubbery();
    if (m_definition) copy->SetDefinitionByName(m_definition->GetName().c_str());
    return copy;
}

// The answer is that of the ground model, tested with the target's lump instead of the shrubbery's
// own; without a target or a model it is 0.
int VFXShrubbery::TestVisibility(const qvPlane* planes, Lump* lump, std::uint32_t spare) {
    (void)lump;
    LumpObject* object = m_target ? m_target->GetObject() : nullptr;
    Model* model = object ? object->AsModel() : nullptr;
    return model ? model->TestVisibility(planes, m_target, spare) : 0;
}

// ---- Jobs -------------------------------------------------------------------------------------------------

TaskGroup& VFXShrubbery::GetTaskGroup() {
    ShrubberyJobs& jobs = Jobs();
    // Two first callers must not both make a group. The returned reference stays good after the
    // unlock, because the group is not replaced once made.
    std::lock_guard<std::mutex> hold(jobs.lock);
    if (!jobs.group) jobs.group = std::make_unique<TaskGroup>(kQvShrubberyTaskSlots, 0);
    return *jobs.group;
}

void VFXShrubbery::SubmitRegenerate(Model* model) {
    // Both references are taken before Submit, since a worker may run the job and release them
    // before Submit returns.
    AddRef();
    if (model) model->AddRef();
    GetTaskGroup().Submit(RegenerateJob{this, model}, "VFXShrubbery::Regenerate");
}

void VFXShrubbery::WaitForJobs() {
    ShrubberyJobs& jobs = Jobs();
    TaskGroup* group = nullptr;
    {
        // The lock is held only to read the pointer. Holding it during the wait would block any
        // thread that calls GetTaskGroup meanwhile.
        std::lock_guard<std::mutex> hold(jobs.lock);
        group = jobs.group.get();
    }
    // Still-queued jobs run here: the wait never depends on a worker being free (or running at all).
    if (group && group->PendingCount() != 0) group->Wait(TaskGroup::kWaitRunQueued);
}

// Still-queued regenerations are run rather than withdrawn: each holds a reference on its shrubbery and
// its target, which a withdrawn job would never release. The caller frees the shared instance buffer next.
void VFXShrubbery::ShutdownJobs() { WaitForJobs(); }

// Reads from the length onwards; the tag is not read here. The caller receives the new object with
// its one reference, or null.
VFXShrubbery* VFXShrubbery::CreateFromRecord(ByteCursor& cursor) {
    std::uint32_t length = 0;
    if (!cursor.ReadU32(&length)) return nullptr;
    // Tested before the string is made, so a damaged length cannot ask for a huge allocation.
    if (length > kQvShrubberyMaxName) {
        qv_Log("VFXShrubbery: a shrubbery record names a definition of %u bytes (at most %zu)", length,
               kQvShrubberyMaxName);
        cursor.Fail();
        return nullptr;
    }
    std::string name(length, '\0');
    if (!cursor.ReadBytes(name.data(), length)) return nullptr;
    auto* shrubbery = new VFXShrubbery();
    // An unknown name is not a read error: the record has been consumed in full, so the cursor is
    // not failed and only the object is dropped.
    if (!shrubbery->SetDefinitionByName(name.c_str())) {
        shrubbery->Release();
        return nullptr;
    }
    return shrubbery;
}

}  // namespace QV

// ---- Search and encoding ------------------------------------------------------------------------------------

// A lower bound on the range's low end, then a test against its high end: the first element in range.
int qv_FindInRange(const QV::VegTriangle* const* array, int count, const float range[2], float) {
    // The array must be sorted by keyX. With keys 1, 4, 4 and 9, the range 3 to 5 gives index 1;
    // the range 5 to 8 finds 9, which is past the high end, and gives -1.
    if (!array || count <= 0) return -1;
    const QV::VegTriangle* const* found = std::lower_bound(
        array, array + count, range[0], [](const QV::VegTriangle* t, float low) { return t->keyX < low; });
    if (found == array + count || !((*found)->keyX <= range[1])) return -1;
    return static_cast<int>(found - array);
}

// Sphere-map packing of a unit normal: x and y are divided by sqrt(8 * (z + 1)) and shifted by
// 0.5. (0, 0, 1) becomes (0.5, 0.5) and (1, 0, 0) about (0.854, 0.5). The values pass through half
// precision at each step, so the result carries that rounding.
QV::NormalHalf2 qv_EncodeNormalHalf2(const qvV3& normal) {
    float ex = qv_HalfToFloat(qv_FloatToHalf(normal.x));
    float ey = qv_HalfToFloat(qv_FloatToHalf(normal.y));
    const float s = qv_FastInvSqrt(8.0f * (normal.z + 1.0f));
    ex = qv_HalfToFloat(qv_FloatToHalf(ex * s));
    ey = qv_HalfToFloat(qv_FloatToHalf(ey * s));
    return QV::NormalHalf2{qv_FloatToHalf(ex + 0.5f), qv_FloatToHalf(ey + 0.5f)};
}

// Undoes the packing: 0.854 gives fx of about 1.414, so q is 2, g about 0.707, and the normal
// comes back as about (1, 0, 0).
qvV3 qv_DecodeNormalHalf2(QV::NormalHalf2 encoded) {
    const float fx = 4.0f * qv_HalfToFloat(encoded.x) - 2.0f;
    const float fy = 4.0f * qv_HalfToFloat(encoded.y) - 2.0f;
    const float q = fx * fx + fy * fy;
    // Rounding can push q slightly above 4; the clamp keeps the root from returning NaN.
    const float g = std::sqrt(std::max(0.0f, 1.0f - q / 4.0f));
    return qvV3{fx * g, fy * g, 1.0f - q / 2.0f};
}

QV::LumpObject* qv_VFXShrubbery_ReadChunk(QV::ByteCursor& cursor, const char*, QV::Lump*, std::uint16_t,
                                          const QV::LumpContext&) {
    return QV::VFXShrubbery::CreateFromRecord(cursor);
}

void qv_VFXShrubbery_RegisterReader() {
    // The tag must equal the four bytes that Serialise writes first, or saved shrubberies would
    // not reach this reader.
    qv_LumpObject_RegisterReader(qv_SaveType("shrb"), qv_VFXShrubbery_ReadChunk);
}

// A lump carrying a new shrubbery object (its only reference); out, when given, borrows it.
QV::Lump* QV::Lump::CreateShrubbery(const char* text, VFXShrubbery** out) {
    auto* shrubbery = new VFXShrubbery();
    Lump* lump = CreateWithObject(text, shrubbery);
    // Drops the reference from new, leaving the lump as the only owner. The pointer handed out
    // below is therefore valid only while the lump keeps the object.
    shrubbery->Release();
    if (out) *out = shrubbery;
    return lump;
}
