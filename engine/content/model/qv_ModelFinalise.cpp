// Model finalisation: face planes, smoothed corner normals, bounds, and the render-geometry steps.
#include "engine/content/model/qv_ModelFinalise.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ContentModelState.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>
#include <vector>

namespace {

// Derives face planes, corner normals and bounds from a model's source geometry, then brings its
// render geometry in line through the renderer's hooks. qv_Model_Finalise picks the steps from its
// flags and returns early when a derivation or build step reports an error. Planes come before
// corner normals, because smoothing adds up the face normals that the plane step wrote. Smoothing
// sorts one record per face corner to bring equal positions together, then sums within each run.
// The hooks sit in the shared content model state and are looked up at call time.
constexpr float kCornerTolerance = 1e-4f;
// Compared with the length of a cross product of two edges, which is twice the triangle's area, so
// the limit is on area and not on edge length.
constexpr float kDegenerateLength = kQvEpsilon;

// One face corner while corner normals are smoothed.
struct CornerRecord {
    qvV3 position;
    std::uint32_t mask;
    // Points into the face's own cornerNormals array, so the face list must not grow or move while
    // records exist.
    qvV3* cornerNormal;
    // A copy of the flat normal, so sums written through cornerNormal never feed into another
    // corner's sum.
    qvV3 faceNormal;
};

// Position order with a tolerance per axis (x, then y, then z), ties by smoothing mask.
int CompareCorners(const CornerRecord& a, const CornerRecord& b) {
    const float da[3] = {a.position.x - b.position.x, a.position.y - b.position.y, a.position.z - b.position.z};
    // An axis decides only when the difference exceeds the tolerance: x 1.00005 against 1.0 counts
    // as equal, and y is looked at next.
    for (float d : da) {
        if (d < -kCornerTolerance) return -1;
        if (d > kCornerTolerance) return 1;
    }
    if (a.mask != b.mask) return a.mask < b.mask ? -1 : 1;
    return 0;
}

// Quicksort around the middle record's position, insertion sort below nine records. (The tolerant order
// is not transitive, so the standard sorts, which require one, are not used.)
void SortCornerRecords(CornerRecord* records, int count) {
    while (count >= 9) {
        // A copy, because the swaps below may move the middle record while others are still
        // compared with it.
        const CornerRecord pivot = records[count / 2];
        int i = 0;
        int j = count - 1;
        while (i <= j) {
            while (i < count - 1 && CompareCorners(records[i], pivot) < 0) ++i;
            while (j > 0 && CompareCorners(records[j], pivot) > 0) --j;
            if (i <= j) std::swap(records[i++], records[j--]);
        }
        // Recurse into the smaller part, loop on the larger.
        if (j + 1 < count - i) {
            // The smaller part holds at most half of the records, which keeps the recursion depth
            // logarithmic even when the splits are uneven.
            SortCornerRecords(records, j + 1);
            records += i;
            count -= i;
        } else {
            SortCornerRecords(records + i, count - i);
            count = j + 1;
        }
    }
    // At most eight records are left here. Equal ones keep their order, since only strictly
    // greater records are shifted.
    for (int k = 1; k < count; ++k) {
        const CornerRecord item = records[k];
        int m = k - 1;
        while (m >= 0 && CompareCorners(records[m], item) > 0) {
            records[m + 1] = records[m];
            --m;
        }
        records[m + 1] = item;
    }
}

bool SamePosition(const qvV3& a, const qvV3& b) {
    // A difference equal to the tolerance still matches, in agreement with CompareCorners, which
    // separates coordinates only beyond it.
    return std::fabs(a.x - b.x) <= kCornerTolerance && std::fabs(a.y - b.y) <= kCornerTolerance &&
           std::fabs(a.z - b.z) <= kCornerTolerance;
}

qvV3 FinaliseSub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

qvModelRenderHooks& qv_Model_GetRenderHooks() { return qv_Content_ModelState().renderHooks; }

int qv_Model_ComputeFacePlanes(QV::Model* model) {
    QV_ASSERT_MSG(model, "qv_Model_ComputeFacePlanes needs its model");
    QV::ModelAppData& app = *model->appData;
    for (QV::ModelAppFace& face : app.faces) {
        const int i0 = face.vertices[0];
        const int i1 = face.vertices[1];
        const int i2 = face.vertices[2];
        const qvV3& p0 = app.vertices[static_cast<std::size_t>(i0)].position;
        if (i0 == i1 || i0 == i2 || i1 == i2) {
            // A collapsed face takes a corner normal: the corner left over when two indices agree.
            int corner = 0;
            // Indices 5, 7, 5 pick corner 1 and 5, 5, 7 pick corner 2; 7, 5, 5 and three equal
            // indices stay at corner 0.
            if (i0 == i2 && i0 != i1) corner = 1;
            if (i0 == i1 && i0 != i2) corner = 2;
            // Reads the corner normals stored earlier: in a finalise run,
            // qv_Model_ComputeCornerNormals overwrites them only after this step.
            face.normal = face.cornerNormals[corner];
        } else {
            const qvV3 n = qv_V3_CrossOf(FinaliseSub(app.vertices[static_cast<std::size_t>(i1)].position, p0),
                                 FinaliseSub(app.vertices[static_cast<std::size_t>(i2)].position, p0));
            const float length = qv_V3_Length(n);
            // Three different indices can still lie on one line or one spot. Such a face gets a
            // unit normal along z instead of a division by a length near zero.
            if (length <= kDegenerateLength) {
                face.degenerate = 1;
                face.normal = {0.0f, 0.0f, 1.0f};
            } else {
                face.degenerate = 0;
                face.normal = {n.x / length, n.y / length, n.z / length};
            }
        }
        // A point lies on the plane when its dot product with the normal equals this value: normal
        // (0, 0, 1) and a first corner at z = 5 give 5.
        face.planeDistance = qv_V3_Dot(face.normal, p0);
    }
    return 0;
}

void qv_Model_ComputeAreaNormals(const qvV3* positions, std::size_t vertexCount, const std::uint32_t* triangles,
                                 std::size_t triangleCount, qvV3* normals) {
    constexpr std::size_t kIndicesPerTriangle = 4;
    if (!normals) return;
    // Cleared before the input checks, so a call without positions or triangles still leaves
    // defined zero normals.
    for (std::size_t v = 0; v < vertexCount; ++v) normals[v] = qvV3{0.0f, 0.0f, 0.0f};
    if (!positions || !triangles) return;
    for (std::size_t t = 0; t < triangleCount; ++t) {
        const std::uint32_t* corner = triangles + t * kIndicesPerTriangle;
        if (corner[0] >= vertexCount || corner[1] >= vertexCount || corner[2] >= vertexCount) continue;
        const qvV3& a = positions[corner[0]];
        const qvV3& b = positions[corner[1]];
        const qvV3& c = positions[corner[2]];
        // Left unnormalised so that its length carries the weight: corners (0, 0, 0), (2, 0, 0)
        // and (0, 2, 0) give length 4, twice the area of 2.
        const qvV3 n = qv_V3_CrossOf(qvV3{b.x - a.x, b.y - a.y, b.z - a.z}, qvV3{c.x - a.x, c.y - a.y, c.z - a.z});
        for (int k = 0; k < 3; ++k) {
            qvV3& sum = normals[corner[k]];
            sum = qvV3{sum.x + n.x, sum.y + n.y, sum.z + n.z};
        }
    }
    for (std::size_t v = 0; v < vertexCount; ++v) {
        const float length = qv_V3_Length(normals[v]);
        if (length > 0.0f) normals[v] = qvV3{normals[v].x / length, normals[v].y / length, normals[v].z / length};
    }
}

int qv_Model_ComputeCornerNormals(QV::Model* model) {
    QV_ASSERT_MSG(model, "qv_Model_ComputeCornerNormals needs its model");
    QV::ModelAppData& app = *model->appData;
    if (model->modelFlags & QV::kModelFlag_PositionNormals) {
        for (QV::ModelAppFace& face : app.faces) {
            for (int c = 0; c < 3; ++c) {
                // The normal is the direction from the model's origin to the vertex, so (0, 3, 4)
                // gives (0, 0.6, 0.8). A vertex at the origin gets a zero normal.
                qvV3 p = app.vertices[static_cast<std::size_t>(face.vertices[c])].position;
                const float length = qv_V3_Length(p);
                if (length > 0.0f) p = {p.x / length, p.y / length, p.z / length};
                face.cornerNormals[c] = p;
            }
        }
        return 0;
    }
    std::vector<CornerRecord> records;
    records.reserve(app.faces.size() * 3);
    const bool oneGroup = (app.flags & QV::kModelApp_OneSmoothingGroup) != 0;
    for (QV::ModelAppFace& face : app.faces) {
        for (int c = 0; c < 3; ++c) {
            // The sum starts with the face's own normal, and the pair loop skips a corner paired
            // with itself, so it counts once. A record with mask 0 matches nothing and stays flat.
            face.cornerNormals[c] = face.normal;
            records.push_back({app.vertices[static_cast<std::size_t>(face.vertices[c])].position, oneGroup ? 1u : face.smoothing,
                               &face.cornerNormals[c], face.normal});
        }
    }
    SortCornerRecords(records.data(), static_cast<int>(records.size()));
    for (std::size_t start = 0; start < records.size();) {
        // The run is measured from its first record, not from neighbour to neighbour, so a chain
        // of small gaps cannot stretch it.
        std::size_t end = start + 1;
        while (end < records.size() && SamePosition(records[end].position, records[start].position)) ++end;
        for (std::size_t a = start; a < end; ++a) {
            for (std::size_t b = start; b < end; ++b) {
                if (a == b || !(records[a].mask & records[b].mask)) continue;
                qvV3& n = *records[a].cornerNormal;
                n = {n.x + records[b].faceNormal.x, n.y + records[b].faceNormal.y, n.z + records[b].faceNormal.z};
                // The widened mask stays in the record and counts for later pairs. With masks 1, 2
                // and 3 at one position, the first corner skips the second, takes the third and
                // becomes 3, so the second then matches the first as well.
                records[a].mask |= records[b].mask;
            }
        }
        start = end;
    }
    for (CornerRecord& record : records) {
        qvV3& n = *record.cornerNormal;
        const float length = qv_V3_Length(n);
        // Opposing faces can cancel to a zero sum; the corner then falls back to its flat face
        // normal.
        n = length > 0.0f ? qvV3{n.x / length, n.y / length, n.z / length} : record.faceNormal;
    }
    return 0;
}

int qv_Model_ComputeBounds(QV::Model* model) {
    QV_ASSERT_MSG(model, "qv_Model_ComputeBounds needs its model");
    QV::ModelAppData& app = *model->appData;
    // Without vertices the bounds already stored in the model stay as they are.
    if (app.vertices.empty()) return 0;
    const qvV3& first = app.vertices[0].position;
    // Starting 0.001 to either side of the first vertex gives a flat or single-vertex model a box
    // with some thickness.
    qvV3 lo{first.x - 0.001f, first.y - 0.001f, first.z - 0.001f};
    qvV3 hi{first.x + 0.001f, first.y + 0.001f, first.z + 0.001f};
    for (const QV::ModelAppVertex& v : app.vertices) {
        lo = {std::fmin(lo.x, v.position.x), std::fmin(lo.y, v.position.y), std::fmin(lo.z, v.position.z)};
        hi = {std::fmax(hi.x, v.position.x), std::fmax(hi.y, v.position.y), std::fmax(hi.z, v.position.z)};
    }
    model->boundMin = lo;
    model->boundMax = hi;
    model->boundCentre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    // Measured from the box centre, so it needs a second pass once both corners are final.
    float radius = 0.0f;
    for (const QV::ModelAppVertex& v : app.vertices) radius = std::fmax(radius, qv_V3_Length(FinaliseSub(v.position, model->boundCentre)));
    model->boundRadius = radius;
    return 0;
}

int qv_Model_CopyPositionsToRender(QV::Model* model) {
    QV_ASSERT_MSG(model, "qv_Model_CopyPositionsToRender needs its model");
    QV::ModelGeometry* geometry = model->geometry;
    if (!geometry) return 0;
    geometry->flags |= QV::kModelGeometry_Busy;
    for (const QV::ModelAppVertex& v : model->appData->vertices) {
        // One source vertex may feed several render vertices, and each of them receives the same
        // position.
        for (int k = 0; k < v.renderCount && v.renderGroup; ++k) {
            const std::uint32_t render = v.renderGroup[k];
            if (render < geometry->positions.size()) geometry->positions[render] = v.position;
        }
    }
    const qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
    const int result = hooks.createRenderBuffers ? hooks.createRenderBuffers(model) : 0;
    // Busy is cleared only on success; after a failing hook the flag stays set.
    if (result == 0) geometry->flags &= ~QV::kModelGeometry_Busy;
    return result;
}

int qv_Model_Finalise(QV::Model* model, std::uint32_t flags, const QV::ModelContext* context) {
    if (!model || !model->appData) return 30;
    const QV::ModelContext fallback;
    if ((context ? *context : fallback).GetModelFlags().low & 0x1000000u) model->appData->flags |= QV::kModelApp_Requested;
    const qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
    bool rebuild = false;
    if (flags & (kModelFinalise_PlanesAndNormals | kModelFinalise_Planes)) {
        if (int result = qv_Model_ComputeFacePlanes(model)) return result;
        rebuild = true;
    }
    if (flags & (kModelFinalise_PlanesAndNormals | kModelFinalise_CornerNormals)) {
        if (int result = qv_Model_ComputeCornerNormals(model)) return result;
        rebuild = true;
    }
    // Bounds alone do not ask for a rebuild, since they change no source geometry.
    if (flags & kModelFinalise_Bounds) {
        if (int result = qv_Model_ComputeBounds(model)) return result;
    }
    if (flags & (kModelFinalise_Rebuild | kModelFinalise_Rebuild80 | kModelFinalise_Rebuild100)) rebuild = true;
    // The hook is asked only when nothing else has already forced a rebuild; an answer of 1 forces
    // one.
    if ((flags & kModelFinalise_VertexFormat) && !rebuild && model->geometry && hooks.reevaluateVertexFormat) {
        model->geometry->flags |= QV::kModelGeometry_Busy;
        if (hooks.reevaluateVertexFormat(model, -1) == 1) rebuild = true;
        model->geometry->flags &= ~QV::kModelGeometry_Busy;
    }
    // A model without render geometry is built whatever the flags say. Otherwise a rebuild takes
    // the place of the position copy: flags 0x0002 copy, while 0x0006 recompute planes and normals
    // and rebuild.
    if (!model->geometry || rebuild) {
        if (hooks.buildRenderData) {
            if (int result = hooks.buildRenderData(model)) return result;
        }
    } else if (flags & kModelFinalise_CopyPositions) {
        qv_Model_CopyPositionsToRender(model);
    }
    // Runs after the render data is up to date, and is not reached when the build hook fails.
    if ((flags & kModelFinalise_SkinBinding) && (model->appData->flags & QV::kModelApp_Skinned)) {
        if (hooks.rebuildSkinBinding) hooks.rebuildSkinBinding(model);
        if (hooks.refreshRenderData) hooks.refreshRenderData(model);
    }
    return 0;
}
