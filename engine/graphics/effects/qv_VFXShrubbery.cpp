#include "engine/graphics/effects/qv_VFXShrubbery.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_Half.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/system/diag/qv_Log.h"

namespace {

// Below this XZ determinant a triangle is too steep (or wound the other way) to stand on.
constexpr float kQvShrubberyMinDeterminant = 0.01f;
// The slope test raises the normal's y to this power.
constexpr float kQvShrubberySlopePower = 0.454f;
// A ground without a colour stream counts as fully opaque.
constexpr std::uint32_t kQvShrubberyOpaque = 255;

std::uint32_t AlphaOf(const QV::ModelGeometry& geometry, std::uint32_t vertex) {
    return vertex < geometry.colours.size() ? geometry.colours[vertex] >> 24 : kQvShrubberyOpaque;
}

// Whether a triangle's vertex alphas pass the layer's range.
bool PassesAlpha(const QV::ShrubberyGroundTriangle& t, const QV::VegLayer& layer) {
    const auto low = static_cast<std::uint32_t>(std::max(layer.alphaLow, 0));
    const auto high = static_cast<std::uint32_t>(std::max(layer.alphaHigh, 0));
    if (layer.maskMode == QV::kQvVegetationMaskMinimum) {
        if (t.alphaMin >= low && t.alphaMin <= high) return true;
        return !(t.alphaMax < low || t.alphaMax > high);
    }
    return t.alphaMean >= low && t.alphaMean <= high;
}

bool MatchesTarget(const QV::Material* material, const QV::VegLayer& layer) {
    if (!material) return false;
    const std::uint32_t hash = material->GetNameHash();
    return hash == layer.targetMaterials[0] || hash == layer.targetMaterials[1] || hash == layer.targetMaterials[2];
}

}  // namespace

namespace QV {

// ---- Instance grid ----------------------------------------------------------------------------------------

VegLayerGrid::VegLayerGrid(std::int32_t columns, std::int32_t rows)
    : m_columns(std::max(columns, 0)), m_rows(std::max(rows, 0)) {}

void VegLayerGrid::Clear() {
    m_instances.clear();
    minRow = 0;
    maxRow = -1;
    minColumn = 0;
    maxColumn = -1;
    m_finished = false;
}

void VegLayerGrid::AddInstance(std::int32_t cell, float height, std::uint32_t seed, NormalHalf2 normal, std::int32_t row,
                               std::int32_t column) {
    if (cell < 0 || cell >= CellCount()) return;
    const bool first = maxRow < minRow;
    m_instances.push_back(VegInstance{cell, height, seed, normal});
    minRow = first ? row : std::min(minRow, row);
    maxRow = first ? row : std::max(maxRow, row);
    minColumn = first ? column : std::min(minColumn, column);
    maxColumn = first ? column : std::max(maxColumn, column);
}

// ---- Ground triangles -------------------------------------------------------------------------------------

bool ShrubberyGroundTriangle::IsDegenerate() const { return inverseDeterminant == FLT_MAX; }

void VFXShrubbery::BuildGroundTriangles(std::vector<ShrubberyGroundTriangle>& cache, std::vector<ShrubberyKey>& keys,
                                        const Model& ground) {
    cache.clear();
    keys.clear();
    const ModelGeometry* geometry = ground.geometry;
    if (!geometry) return;
    const std::uint32_t vertices = geometry->VertexCount();
    for (std::uint32_t t = 0; t < geometry->FaceCount(); ++t) {
        const ModelRenderFace& face = geometry->faces[t];
        if (face.vertices[0] >= vertices || face.vertices[1] >= vertices || face.vertices[2] >= vertices) continue;
        const qvV3& a = geometry->positions[face.vertices[0]];
        const qvV3& b = geometry->positions[face.vertices[1]];
        const qvV3& c = geometry->positions[face.vertices[2]];
        ShrubberyGroundTriangle record;
        record.triangle = t;
        record.referenceX = (b.x + c.x) * 0.5f;
        record.referenceZ = (b.z + c.z) * 0.5f;
        const float dx = a.x - record.referenceX;
        const float dz = a.z - record.referenceZ;
        record.reachSquared = dx * dx + dz * dz;
        const float determinant = (c.x - a.x) * (b.z - a.z) - (b.x - a.x) * (c.z - a.z);
        record.inverseDeterminant = determinant < kQvShrubberyMinDeterminant ? FLT_MAX : 1.0f / determinant;
        record.ab = {b.x - a.x, b.y - a.y, b.z - a.z};
        record.ac = {c.x - a.x, c.y - a.y, c.z - a.z};
        qvV3 normal{0.0f, 0.0f, 0.0f};
        for (std::uint32_t corner : face.vertices) {
            if (corner >= geometry->normals.size()) continue;
            normal.x += geometry->normals[corner].x;
            normal.y += geometry->normals[corner].y;
            normal.z += geometry->normals[corner].z;
        }
        const float scale = qv_FastInvSqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
        record.normal = {normal.x * scale, normal.y * scale, normal.z * scale};
        const std::uint32_t alphas[3] = {AlphaOf(*geometry, face.vertices[0]), AlphaOf(*geometry, face.vertices[1]),
                                         AlphaOf(*geometry, face.vertices[2])};
        record.alphaMin = std::min({alphas[0], alphas[1], alphas[2]});
        record.alphaMax = std::max({alphas[0], alphas[1], alphas[2]});
        record.alphaMean = (alphas[0] + alphas[1] + alphas[2]) / 3;
        record.material = face.part < geometry->parts.size() ? geometry->parts[face.part].material : nullptr;
        keys.push_back(ShrubberyKey{static_cast<std::uint32_t>(cache.size()), record.referenceX});
        cache.push_back(record);
    }
    SortGroundTriangles(cache, keys);
}

void VFXShrubbery::SortGroundTriangles(const std::vector<ShrubberyGroundTriangle>& cache, std::vector<ShrubberyKey>& keys) {
    for (ShrubberyKey& key : keys)
        if (key.index < cache.size()) key.referenceX = cache[key.index].referenceX;
    // Equal x keeps the triangle order, so two runs walk the same candidates.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ShrubberyKey& a, const ShrubberyKey& b) { return a.referenceX < b.referenceX; });
}

ShrubberySelection VFXShrubbery::SelectCandidates(const std::vector<ShrubberyGroundTriangle>& cache,
                                                  std::vector<std::uint32_t>& candidates,
                                                  const std::vector<ShrubberyKey>& keys, const VegLayer& layer) {
    candidates.clear();
    ShrubberySelection selection;
    int alphaApplies = -1;  // decided by the first matching triangle's material
    float largest = 0.0f;
    for (const ShrubberyKey& key : keys) {
        if (key.index >= cache.size()) continue;
        const ShrubberyGroundTriangle& t = cache[key.index];
        if (!MatchesTarget(t.material, layer)) continue;
        if (alphaApplies < 0) alphaApplies = t.material->GetTexture(kQvVegetationMaskTexture) ? 1 : 0;
        if (alphaApplies == 1 && !PassesAlpha(t, layer)) continue;
        if (t.IsDegenerate()) continue;
        if (layer.slopeLimit != 0.0f && layer.slopeLimit > std::pow(t.normal.y, kQvShrubberySlopePower)) continue;
        candidates.push_back(key.index);
        largest = std::max(largest, t.reachSquared);
    }
    selection.count = static_cast<std::uint32_t>(candidates.size());
    selection.largestReach = std::sqrt(largest);
    return selection;
}

// ---- Generation -------------------------------------------------------------------------------------------

VFXShrubbery::VFXShrubbery(float minX, float maxX, float minZ, float maxZ)
    : m_minX(minX), m_maxX(maxX), m_minZ(minZ), m_maxZ(maxZ) {}

const VegLayerGrid* VFXShrubbery::GetLayerGrid(std::int32_t layerIndex) const {
    return layerIndex >= 0 && static_cast<std::size_t>(layerIndex) < m_grids.size() ? m_grids[layerIndex].get() : nullptr;
}

void VFXShrubbery::GenerateLayer(const Model* ground, const VegLayer* layer, std::int32_t layerIndex) {
    Random random;
    GenerateLayerWith(ground, layer, layerIndex, random);
}

void VFXShrubbery::GenerateLayerWith(const Model* ground, const VegLayer* layer, std::int32_t layerIndex, Random& random) {
    if (layerIndex < 0) return;
    const std::size_t slots = static_cast<std::size_t>(layerIndex) + 2;
    if (m_grids.size() < slots) m_grids.resize(slots);
    if (!ground || !layer || !ground->geometry) return;
    std::unique_ptr<VegLayerGrid>& grid = m_grids[static_cast<std::size_t>(layerIndex)];
    if (m_triangles.empty()) {
        BuildGroundTriangles(m_triangles, m_keys, *ground);
    } else if (!grid || grid->identity != layer->identity) {
        SortGroundTriangles(m_triangles, m_keys);
    }

    std::vector<std::uint32_t> candidates;
    const ShrubberySelection selection = SelectCandidates(m_triangles, candidates, m_keys, *layer);
    if (selection.count == 0) {
        if (!grid) grid = std::make_unique<VegLayerGrid>(1, 1);
        grid->Clear();
        grid->identity = layer->identity;
        return;
    }

    const float h = layer->spacing > 0.0f ? layer->spacing : 1.0f;
    const float half = h * 0.5f;
    // The cell counts are worked out wide: a tiny spacing over a large rectangle (the layer's spacing is
    // data) would overflow the cell numbers, which must fit a 32-bit cell index.
    const double spanColumns = std::trunc(static_cast<double>((m_maxX - m_minX) / h));
    const double spanRows = std::trunc(static_cast<double>((m_maxZ - m_minZ) / h));
    constexpr double kMostCells = INT32_MAX;
    const bool fits = spanColumns <= kMostCells && spanRows <= kMostCells &&
                      std::max(spanColumns, 0.0) * std::max(spanRows, 0.0) <= kMostCells;  // false for NaN
    if (!fits) {
        qv_Log("VFXShrubbery: layer %d has too many cells for spacing %g", layerIndex, static_cast<double>(h));
        if (!grid) grid = std::make_unique<VegLayerGrid>(1, 1);
        grid->Clear();
        grid->identity = layer->identity;
        return;
    }
    const auto columns = static_cast<std::int32_t>(std::max(spanColumns, 0.0));
    const auto rows = static_cast<std::int32_t>(std::max(spanRows, 0.0));
    const std::int32_t cells = columns * rows;
    if (!grid || grid->CellCount() < cells) grid = std::make_unique<VegLayerGrid>(columns, rows);
    grid->Clear();
    grid->identity = layer->identity;
    grid->originX = m_minX;
    grid->originZ = m_minZ;
    grid->rowLength = rows;
    const float margin = std::max(selection.largestReach, half);

    const ModelGeometry& geometry = *ground->geometry;
    std::size_t first = 0;
    float x0 = m_minX;
    for (std::int32_t i = 0; i < cells; ++i) {
        const std::int32_t column = i / rows;
        const std::int32_t row = i % rows;
        if (row == 0) {
            x0 = static_cast<float>(column) * h + m_minX;
            const float from = x0 + half - margin;
            first = static_cast<std::size_t>(
                std::lower_bound(candidates.begin(), candidates.end(), from,
                                 [this](std::uint32_t index, float x) { return m_triangles[index].referenceX < x; }) -
                candidates.begin());
        }
        const std::uint32_t seed = random.GetSeed();
        const qvV2 point = qv_Random_PointInSquare(&random, x0, static_cast<float>(row) * h + m_minZ, h);
        for (std::size_t c = first; c < candidates.size(); ++c) {
            const ShrubberyGroundTriangle& t = m_triangles[candidates[c]];
            if (t.referenceX > point.x + margin) break;
            if (std::fabs(t.referenceZ - point.y) > margin) continue;
            const ModelRenderFace& face = geometry.faces[t.triangle];
            const qvV3& a = geometry.positions[face.vertices[0]];
            const float px = point.x - a.x;
            const float pz = point.y - a.z;
            const float u = (pz * t.ac.x - px * t.ac.z) * t.inverseDeterminant;
            const float v = (px * t.ab.z - pz * t.ab.x) * t.inverseDeterminant;
            if (u < 0.0f || u > 1.0f || v < 0.0f || u + v > 1.0f) continue;
            if (layer->maskMode == kQvVegetationMaskMinimum) {
                const float alphaA = static_cast<float>(AlphaOf(geometry, face.vertices[0]));
                const float alphaB = static_cast<float>(AlphaOf(geometry, face.vertices[1]));
                const float alphaC = static_cast<float>(AlphaOf(geometry, face.vertices[2]));
                if (!layer->PassesDensity(alphaA + u * (alphaB - alphaA) + v * (alphaC - alphaA))) continue;
            }
            const float height = a.y + u * t.ab.y + v * t.ac.y;
            grid->AddInstance(i, height, seed, qv_EncodeNormalHalf2(t.normal), row, column);
            break;
        }
    }
    grid->Finish();
}

}  // namespace QV

// ---- Normal encoding ----------------------------------------------------------------------------------------

QV::NormalHalf2 qv_EncodeNormalHalf2(const qvV3& normal) {
    float ex = qv_HalfToFloat(qv_FloatToHalf(normal.x));
    float ey = qv_HalfToFloat(qv_FloatToHalf(normal.y));
    const float s = qv_FastInvSqrt(8.0f * (normal.z + 1.0f));
    ex = qv_HalfToFloat(qv_FloatToHalf(ex * s));
    ey = qv_HalfToFloat(qv_FloatToHalf(ey * s));
    return QV::NormalHalf2{qv_FloatToHalf(ex + 0.5f), qv_FloatToHalf(ey + 0.5f)};
}

qvV3 qv_DecodeNormalHalf2(QV::NormalHalf2 encoded) {
    const float fx = 4.0f * qv_HalfToFloat(encoded.x) - 2.0f;
    const float fy = 4.0f * qv_HalfToFloat(encoded.y) - 2.0f;
    const float q = fx * fx + fy * fy;
    const float g = std::sqrt(1.0f - q / 4.0f);
    return qvV3{fx * g, fy * g, 1.0f - q / 2.0f};
}
