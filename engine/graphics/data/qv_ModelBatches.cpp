// Building render batches from source geometry.
#include "engine/graphics/data/qv_ModelBatches.h"

#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/qv_ModelGeometryCopy.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/graphics/data/qv_ModelStrips.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

namespace {

constexpr std::uint16_t kQvFaceHidden = 0x1;
// Ends a vertex chain and also stands for "no match found", so it can never be used as an output
// vertex index.
constexpr std::uint32_t kQvNoVertex = 0xFFFFFFFFu;

// One draw's worth of faces sharing a material. Its vertices are the range from firstVertex up to,
// not including, endVertex, and corners holds 16-bit offsets from firstVertex. The box starts
// inside out, so the first point given to Grow sets both of its ends.
struct Batch {
    QV::Material* material = nullptr;
    std::uint32_t firstVertex = 0;
    std::uint32_t endVertex = 0;
    std::uint32_t firstFace = 0;
    std::vector<std::uint16_t> corners;
    qvV3 lo{FLT_MAX, FLT_MAX, FLT_MAX};
    qvV3 hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
};

bool Close(float a, float b) { return std::fabs(a - b) <= kQvBatchAttributeTolerance; }

// The sort key of every material the faces use: the previous parts' order (i + 1) when there were parts,
// then first appearance.
std::map<QV::Material*, std::int16_t> MaterialKeys(const QV::Model& model) {
    std::map<QV::Material*, std::int16_t> keys;
    std::int16_t next = 0;
    if (model.geometry && !model.geometry->parts.empty()) {
        for (const QV::ModelPart& part : model.geometry->parts) {
            // The right side is evaluated before the new entry is inserted, so the size does not
            // count it yet. Parts with materials A, B, A give A key 1 and B key 2, and the next
            // unseen face material gets 3.
            if (!keys.count(part.material)) keys[part.material] = static_cast<std::int16_t>(keys.size() + 1);
        }
        next = static_cast<std::int16_t>(keys.size() + 1);
    }
    for (const QV::ModelAppFace& face : model.appData->faces) {
        if (!keys.count(face.material)) keys[face.material] = next++;
    }
    return keys;
}

void Grow(Batch& batch, const qvV3& p) {
    batch.lo = {std::fmin(batch.lo.x, p.x), std::fmin(batch.lo.y, p.y), std::fmin(batch.lo.z, p.z)};
    batch.hi = {std::fmax(batch.hi.x, p.x), std::fmax(batch.hi.y, p.y), std::fmax(batch.hi.z, p.z)};
}

}  // namespace

// Equal keys fall back to the face index, which keeps source order within a material although
// std::sort is not stable. Keys 2, 1, 2, 1 give the order 1, 3, 0, 2. A face without a key counts
// as key 0.
void qv_Model_SortFaces(std::vector<std::uint32_t>& order, const std::vector<std::int16_t>& faceKeys) {
    if (order.size() < 2) return;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::int16_t ka = a < faceKeys.size() ? faceKeys[a] : 0;
        const std::int16_t kb = b < faceKeys.size() ? faceKeys[b] : 0;
        return ka != kb ? ka < kb : a < b;
    });
}

// The vertices' renderGroup pointers point into derivedC, so they are cleared together with it and
// none is left dangling.
void qv_Model_PrepareBuild(QV::ModelAppData& app) {
    for (QV::ModelAppVertex& vertex : app.vertices) {
        vertex.renderGroup = nullptr;
        vertex.renderCount = 0;
    }
    app.derivedC.clear();
}

void qv_Model_SetBatch(QV::ModelPart& part, QV::Material* material, std::uint32_t first, std::uint32_t end,
                       std::vector<std::uint16_t> corners, const qvBox& box, const std::vector<qvV3>& positions) {
    // The new reference is taken before the old one is given up, so passing the material the part
    // already has cannot destroy it in between.
    if (material) material->AddRef();
    if (part.material) part.material->Release();
    part.material = material;
    // Keeps the low 16 bits only: 70000 becomes 4464. The full value is in part.list.baseVertex.
    part.baseVertex = static_cast<std::uint16_t>(first & 0xFFFFu);
    // Counted here because the corners are moved away below.
    part.faceCount = static_cast<std::uint32_t>(corners.size() / 3);
    part.list.baseVertex = first;
    part.list.vertexSpan = end - first;
    part.list.indices = std::move(corners);
    part.box = box;
    part.centre = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    // The radius reaches from the box centre to the farthest corner in use, so it can be smaller
    // than half the box's diagonal. Squared distances are compared and one root is taken at the
    // end; without corners it stays 0.
    float largest = 0.0f;
    for (std::uint16_t corner : part.list.indices) {
        const std::size_t at = first + corner;
        if (at >= positions.size()) continue;
        const qvV3& p = positions[at];
        const float dx = p.x - part.centre.x, dy = p.y - part.centre.y, dz = p.z - part.centre.z;
        largest = std::fmax(largest, dx * dx + dy * dy + dz * dz);
    }
    part.radius = std::sqrt(largest);
}

// Sorts the faces by material, merges equal corners into output vertices, cuts the result into
// batches, then records which output vertices each source vertex became and swaps the new geometry
// in. Returns 30, changing nothing, when there is no model or no source data, otherwise 0.
int qv_Model_BuildBatches(QV::Model* model) {
    if (!model || !model->appData) return 30;
    QV::ModelAppData& app = *model->appData;
    qv_Model_PrepareBuild(app);
    const std::size_t faceCount = app.faces.size();
    const std::size_t sourceCount = app.vertices.size();

    std::vector<std::uint32_t> order(faceCount);
    for (std::size_t f = 0; f < faceCount; ++f) order[f] = static_cast<std::uint32_t>(f);
    if (faceCount > 1) {
        const std::map<QV::Material*, std::int16_t> keys = MaterialKeys(*model);
        // The key stays on the material: the render lists draw a bucket's items grouped by it, so a model's
        // batches keep the order they were built in.
        for (const auto& [material, key] : keys)
            if (material) material->mBatchSortKey = key;
        std::vector<std::int16_t> faceKeys(faceCount);
        // MaterialKeys has entered every face's material, null included, so at() finds each one.
        for (std::size_t f = 0; f < faceCount; ++f) faceKeys[f] = keys.at(app.faces[f].material);
        qv_Model_SortFaces(order, faceKeys);
    }

    auto geometry = std::make_unique<QV::ModelGeometry>();
    QV::ModelGeometry& g = *geometry;
    g.model = model;
    std::vector<std::uint32_t> sourceOf;              // per output vertex
    // chainHead and chainNext form linked lists inside arrays: per source vertex, the newest
    // output vertex made from it in the current batch, then the older ones.
    std::vector<std::uint32_t> chainHead(sourceCount, kQvNoVertex);
    std::vector<std::uint32_t> chainNext;             // per output vertex
    std::vector<std::uint32_t> faceOrder;
    std::vector<Batch> batches;
    Batch current;
    const auto finish = [&]() {
        current.endVertex = static_cast<std::uint32_t>(g.positions.size());
        batches.push_back(std::move(current));
        current = Batch{};
        current.firstVertex = static_cast<std::uint32_t>(g.positions.size());
        current.firstFace = static_cast<std::uint32_t>(g.faces.size());
        // Batches must not share vertices, since corners are offsets from their own batch's
        // firstVertex. Clearing the heads makes the next batch emit its own copies and puts the
        // old links out of reach.
        std::fill(chainHead.begin(), chainHead.end(), kQvNoVertex);
    };
    bool started = false;
    for (std::uint32_t f : order) {
        const QV::ModelAppFace& face = app.faces[f];
        if ((face.flags & kQvFaceHidden) || face.degenerate) continue;
        bool valid = true;
        for (std::int32_t v : face.vertices) valid = valid && v >= 0 && static_cast<std::size_t>(v) < sourceCount;
        if (!valid) continue;  // a face naming a vertex that does not exist has nothing to draw
        if (!started) {
            current.material = face.material;
            started = true;
        } else if (!current.corners.empty() &&
                   (face.material != current.material || current.corners.size() + 3 > kQvBatchMaxCorners)) {
            // The batch is closed before a face that would exceed kQvBatchMaxCorners, so no
            // triangle is split. A batch has at most as many vertices as corners, so the 16-bit
            // offsets hold as long as that limit is no more than 65536.
            finish();
            current.material = face.material;
        }
        QV::ModelRenderFace record{};
        for (int c = 0; c < 3; ++c) {
            const auto source = static_cast<std::uint32_t>(face.vertices[c]);
            const qvV3& n = face.cornerNormals[c];
            // Four floats per corner, two for each texture coordinate set: corner 2 reads floats 8
            // to 11.
            const float* uv = &face.uv[c * 4];
            std::uint32_t found = kQvNoVertex;
            // Positions need no comparison, as the whole chain comes from one source vertex.
            // Normals and texture coordinates match within the tolerance, colours exactly.
            for (std::uint32_t o = chainHead[source]; o != kQvNoVertex; o = chainNext[o]) {
                const qvV3& on = g.normals[o];
                if (Close(on.x, n.x) && Close(on.y, n.y) && Close(on.z, n.z) && Close(g.uv0[o].x, uv[0]) &&
                    Close(g.uv0[o].y, uv[1]) && Close(g.uv1[o].x, uv[2]) && Close(g.uv1[o].y, uv[3]) &&
                    g.colours[o] == face.colours[c]) {
                    found = o;
                    break;
                }
            }
            if (found == kQvNoVertex) {
                found = static_cast<std::uint32_t>(g.positions.size());
                g.positions.push_back(app.vertices[source].position);
                g.normals.push_back(n);
                g.colours.push_back(face.colours[c]);
                g.uv0.push_back({uv[0], uv[1]});
                g.uv1.push_back({uv[2], uv[3]});
                sourceOf.push_back(source);
                // The new vertex goes to the front of its chain. If source 5 gives outputs 7 and
                // then 12, chainHead[5] is 12, chainNext[12] is 7 and chainNext[7] ends the chain.
                chainNext.push_back(chainHead[source]);
                chainHead[source] = found;
            }
            // The batch stores the offset while the face record keeps the full index: vertex 1010
            // in a batch starting at 1000 is stored as 10 here.
            current.corners.push_back(static_cast<std::uint16_t>(found - current.firstVertex));
            Grow(current, g.positions[found]);
            record.vertices[c] = found;
        }
        // The current batch is not in the list yet, so the list's size is the index it will get.
        record.part = static_cast<std::uint16_t>(batches.size());
        record.flags = face.flags;
        g.faces.push_back(record);
        faceOrder.push_back(f);
    }
    // The last batch has no following face to close it. With no drawable face there are no batches
    // and the geometry ends up without parts.
    if (started) {
        current.endVertex = static_cast<std::uint32_t>(g.positions.size());
        batches.push_back(std::move(current));
    }

    g.parts.resize(batches.size());
    for (std::size_t b = 0; b < batches.size(); ++b) {
        Batch& batch = batches[b];
        g.parts[b].firstFace = batch.firstFace;
        qv_Model_SetBatch(g.parts[b], batch.material, batch.firstVertex, batch.endVertex, std::move(batch.corners),
                          {batch.lo, batch.hi}, g.positions);
    }

    // Each source vertex's output vertices, grouped in source order.
    std::vector<std::uint32_t> counts(sourceCount, 0);
    // A counting sort: counts, then start offsets, then the fill. Outputs made from sources 0, 1,
    // 0 give counts 2 and 1, starts 0 and 2, and derivedC 0, 2, 1.
    for (std::uint32_t s : sourceOf) ++counts[s];
    std::vector<std::uint32_t> start(sourceCount, 0);
    for (std::size_t s = 1; s < sourceCount; ++s) start[s] = start[s - 1] + counts[s - 1];
    app.derivedC.assign(sourceOf.size(), 0);
    std::vector<std::uint32_t> filled(sourceCount, 0);
    for (std::uint32_t o = 0; o < sourceOf.size(); ++o) app.derivedC[start[sourceOf[o]] + filled[sourceOf[o]]++] = o;
    for (std::size_t s = 0; s < sourceCount; ++s) {
        // Points into derivedC, which must not be resized while these pointers are in use.
        app.vertices[s].renderGroup = counts[s] ? app.derivedC.data() + start[s] : nullptr;
        // The count is capped at 32767 to fit its signed 16-bit field; derivedC still holds the
        // whole group.
        app.vertices[s].renderCount = static_cast<std::int16_t>(std::min<std::uint32_t>(counts[s], 0x7FFF));
    }
    // Runs parallel to g.faces: entry i is the source face that render face i came from.
    app.derivedA = std::move(faceOrder);

    // The new render geometry replaces the old one (its parts' materials and GPU ranges go with it).
    QV::ModelGeometry* previous = model->geometry;
    // The model owns the geometry from here on, and g still refers to it. The new parts already
    // hold their material references, so freeing the old geometry cannot destroy a material both
    // use.
    model->geometry = geometry.release();
    // The previous skin binding described the previous vertices: the skin is bound again (RebuildSkinData).
    qv_ModelGeometry_Free(previous);
    g.vertexFormat = qv_ModelGeometry_DefaultVertexFormat(&g);
    qv_Model_UpdateVertexFormat(g);
    qv_Model_CreateVertexBuffer(model);
    return 0;
}

int qv_Model_RebuildSkinData(QV::Model* model) {
    if (!model || !model->geometry) return 0;
    QV::ModelGeometry& g = *model->geometry;
    // Dropped before the checks, so a model that has lost its skin or its skinned flag ends up
    // without a skeleton instead of keeping an outdated one.
    g.skeleton.reset();
    QV::ModelAppData* app = model->appData;
    if (!app || !app->skin || !(app->flags & QV::kModelApp_Skinned)) return 0;
    g.skeleton = QV::ModelSkeleton::Build(*app->skin, app->vertices, g.VertexCount(), nullptr);
    return 0;
}
