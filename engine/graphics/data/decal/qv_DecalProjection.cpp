// qvDecalPools::Project: decals made by copying the scene triangles round a point into a Multitri lump,
// lifted off their surface and mapped onto the decal square; and the clipping of triangles that run far
// outside the square in frame mode.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/decal/qv_ArrayModels.h"
#include "engine/graphics/data/decal/qv_DecalPools.h"
#include "engine/graphics/data/decal/qv_DecalQuery.h"
#include "engine/graphics/data/decal/qv_DecalStreams.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_VehicleStateLock.h"

#include <algorithm>
#include <cmath>

namespace {

using qv_decal::Write;

// Decal triangles lie this far off the surface they copy.
constexpr float kProjectLift = 0.01f;
// Frame mode clips only triangles with a texture coordinate beyond this.
constexpr float kClipBeyond = 4.0f;
// Top-down mode: with a threshold above this, ledges above the surface point are not climbed.
constexpr float kLedgeThreshold = 0.5f;
constexpr float kLedgeTolerance = 0.01f;
// Hits whose face flags have this bit are not copied.
constexpr std::uint32_t kSkipFace = 0x1000;
// A triangle clipped by four passes keeps at most 3 + 4 points.
constexpr int kClipPoints = 8;

// One copied triangle: positions and first texture coordinates.
struct DecalTriangle {
    qvV3 points[3];
    qvV2 uvs[3];
};

// The decal being written into a model's triangle slots.
class DecalWriter {
public:
    DecalWriter(QV::Model& model, int used, int capacity, QV::Material* material, const qvV2& second)
        : m_model(model), m_used(used), m_capacity(capacity), m_material(material), m_second(second) {}

    bool Full() const { return m_used >= m_capacity; }
    int Used() const { return m_used; }
    float Reach() const { return m_reach; }

    // Triangle slot Used() gets the triangle with the normal (nothing when full).
    void Put(const qvV3 points[3], const qvV2 uvs[3], const qvV3& normal) {
        if (Full()) return;
        QV::ModelGeometry& g = *m_model.geometry;
        if (!m_started) {
            // The first triangle: the GPU data must be rebuilt, and parts without a material take the
            // decal's (only now, so that a decal that writes nothing changes nothing).
            m_started = true;
            g.flags |= kModelGeometry_Rebuild;
            if (m_material) qv_Model_ReplaceMaterial(&m_model, m_material, nullptr);
        }
        for (int k = 0; k < 3; ++k) {
            const int v = 3 * m_used + k;
            Write(g.positions, v, points[k]);
            Write(g.normals, v, normal);
            Write(g.uv0, v, uvs[k]);
            Write(g.uv1, v, m_second);
            m_reach = std::fmax(m_reach, qv_V3_Distance(m_model.boundCentre, points[k]));
        }
        ++m_used;
    }

private:
    QV::Model& m_model;
    int m_used;
    int m_capacity;
    QV::Material* m_material;
    qvV2 m_second;
    bool m_started = false;
    float m_reach = 0.0f;
};

// Frame mode: the triangle lifted along Z, mapped in the frame, clipped to the square when it runs far
// outside it.
void PutFramed(DecalWriter& writer, const qvFace& face, const qvM33& frame, const qvV3& position, float size) {
    const qvV3 x = {frame.m[0][0], frame.m[0][1], frame.m[0][2]};
    const qvV3 y = {frame.m[1][0], frame.m[1][1], frame.m[1][2]};
    const qvV3 z = {frame.m[2][0], frame.m[2][1], frame.m[2][2]};
    DecalTriangle t;
    float largest = 0.0f;
    for (int k = 0; k < 3; ++k) {
        qv_V3_AddScaledTo(&t.points[k], face.vertices[k], z, kProjectLift);
        t.uvs[k] = {(qv_V3_Dot(x, t.points[k]) - qv_V3_Dot(x, position)) / size + 0.5f,
                    (qv_V3_Dot(y, t.points[k]) - qv_V3_Dot(y, position)) / size + 0.5f};
        largest = std::fmax(largest, std::fmax(std::fabs(t.uvs[k].x), std::fabs(t.uvs[k].y)));
    }
    if (largest <= kClipBeyond) {
        writer.Put(t.points, t.uvs, face.normal);
        return;
    }
    qvV3 points[2][kClipPoints];
    qvV2 uvs[2][kClipPoints];
    std::copy(t.points, t.points + 3, points[0]);
    std::copy(t.uvs, t.uvs + 3, uvs[0]);
    int count = 3;
    int from = 0;
    for (int pass = 0; pass < 4 && count > 0; ++pass) {
        count = qv_ClipPolygonToTexRange(pass / 2, (pass % 2) == 1, points[from], uvs[from], count, points[1 - from], uvs[1 - from]);
        from = 1 - from;
    }
    if (count == 0) {
        // Clipped away completely: the triangle is kept as it was.
        writer.Put(t.points, t.uvs, face.normal);
        return;
    }
    for (int i = 1; i + 1 < count && !writer.Full(); ++i) {
        const qvV3 fan[3] = {points[from][0], points[from][i], points[from][i + 1]};
        const qvV2 fanUV[3] = {uvs[from][0], uvs[from][i], uvs[from][i + 1]};
        writer.Put(fan, fanUV, face.normal);
    }
}

// Top-down mode: the triangle lifted up, mapped by projecting it along the surface normal onto the plane
// through position.
void PutTopDown(DecalWriter& writer, const qvFace& face, const qvV3& position, const qvV3& surfaceNormal, float size) {
    DecalTriangle t;
    const float along = qv_V3_Dot(surfaceNormal, surfaceNormal);
    for (int k = 0; k < 3; ++k) {
        t.points[k] = {face.vertices[k].x, face.vertices[k].y + kProjectLift, face.vertices[k].z};
        qvV3 q;
        qv_V3_SubScaledTo(&q, t.points[k], surfaceNormal,
                          (qv_V3_Dot(surfaceNormal, t.points[k]) - qv_V3_Dot(surfaceNormal, position)) / along);
        t.uvs[k] = {(q.x - position.x) / size + 0.5f, (q.z - position.z) / size + 0.5f};
    }
    writer.Put(t.points, t.uvs, face.normal);
}

// A ledge above the surface point: the face's plane lies above the point and a corner rises above it.
bool IsLedgeAbove(const qvFace& face, const qvV3& point) {
    if (qv_V3_Dot(face.normal, point) - face.planeDistance >= -kLedgeTolerance) return false;
    for (const qvV3& corner : face.vertices) {
        if (corner.y > point.y + kLedgeTolerance) return true;
    }
    return false;
}

}  // namespace

int qv_ClipPolygonToTexRange(int axis, bool upperBound, const qvV3* points, const qvV2* uvs, int count, qvV3* outPoints,
                             qvV2* outUVs) {
    if (count <= 0) return 0;
    const float bound = upperBound ? 1.0f : 0.0f;
    const auto coordinate = [axis](const qvV2& uv) { return axis == 0 ? uv.x : uv.y; };
    const auto inside = [&](const qvV2& uv) { return upperBound ? coordinate(uv) < bound : coordinate(uv) >= bound; };
    int written = 0;
    int previous = count - 1;
    for (int current = 0; current < count; previous = current++) {
        const bool wasIn = inside(uvs[previous]);
        const bool isIn = inside(uvs[current]);
        if (wasIn != isIn) {
            const float p = coordinate(uvs[previous]), c = coordinate(uvs[current]);
            const float t = (bound - p) / (c - p);
            const qvV3& a = points[previous];
            const qvV3& b = points[current];
            outPoints[written] = {a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t, a.z * (1.0f - t) + b.z * t};
            const qvV2& ua = uvs[previous];
            const qvV2& ub = uvs[current];
            qvV2 uv = {ua.x * (1.0f - t) + ub.x * t, ua.y * (1.0f - t) + ub.y * t};
            (axis == 0 ? uv.x : uv.y) = bound;
            outUVs[written++] = uv;
        }
        if (isIn) {
            outPoints[written] = points[current];
            outUVs[written++] = uvs[current];
        }
    }
    return written;
}

QV::Lump* qvDecalPools::Project(float size, const qvV3& position, QV::Lump* root, QV::Material* material, float threshold,
                                const qvM33* frame, QV::Lump* target, const qvV2* tileOffset) {
    if (trianglePool.empty() && !target) return nullptr;
    // Held until the scratch area is released, on every path.
    qvVehicleStateHold hold;
    QV::Lump* lump = target ? target : trianglePool.back();
    QV::Model* model = lump->GetObject() ? lump->GetObject()->GetModel() : nullptr;
    if (!model || !model->geometry) return nullptr;
    const int capacity = static_cast<int>(model->geometry->VertexCount() / 3);
    const int most = std::max(capacity + 10, minHitCapacity);

    // The box: round position in world axes, or in the frame's.
    const float half = size * 0.5f;
    qvBox box = {{position.x - half, position.y - half, position.z - half}, {position.x + half, position.y + half, position.z + half}};
    qvM34 placement{};
    if (frame) {
        box = {{-half, -size * 0.25f, -half}, {half, size * 0.25f, half}};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) placement.m[r][c] = frame->m[r][c];
        }
        placement.m[3][0] = position.x;
        placement.m[3][1] = position.y;
        placement.m[3][2] = position.z;
    }
    qvDecalHits hits(most + 1);
    const int count = hits.Gather(root, box, frame ? &placement : nullptr, static_cast<std::uint32_t>(queryGroupA),
                                  static_cast<std::uint32_t>(queryGroupB));
    if (count == 0 || (refuseOverflow && count > most)) return nullptr;

    // The surface point under the decal and its normal.
    const qvV3 down = frame ? qvV3{-frame->m[2][0], -frame->m[2][1], -frame->m[2][2]} : qvV3{0.0f, -1.0f, 0.0f};
    qvV3 surface = position;
    qvV3 surfaceNormal = {0.0f, 1.0f, 0.0f};
    const qvFace* under = nullptr;
    float fraction = 0.0f;
    if (qv_DecalHits_RayTest(hits.List(), position, down, true, &under, &fraction)) {
        qv_V3_AddScaledTo(&surface, position, down, fraction);
        surfaceNormal = under->normal;
    }

    const int used = static_cast<int>(qv_ArrayModel_GetIndexCount(model) / 3);
    if (refuseOverflow && capacity - used < count) return nullptr;
    const bool fromPool = !trianglePool.empty() && trianglePool.back() == lump;
    if (fromPool) trianglePool.pop_back();

    DecalWriter writer(*model, used, capacity, material, tileOffset ? *tileOffset : qvV2{0.0f, 0.0f});
    for (int i = 0; i < count && !writer.Full(); ++i) {
        const qvFace& face = hits.At(i);
        if (face.flags & kSkipFace) continue;
        if (frame) {
            const qvV3 z = {frame->m[2][0], frame->m[2][1], frame->m[2][2]};
            if (threshold > qv_V3_Dot(z, face.normal)) continue;
            PutFramed(writer, face, *frame, position, size);
        } else {
            if (threshold > face.normal.y) continue;
            if (threshold > kLedgeThreshold && IsLedgeAbove(face, surface)) continue;
            PutTopDown(writer, face, position, surfaceNormal, size);
        }
    }

    if (writer.Used() == used) {
        if (fromPool) trianglePool.push_back(lump);
        return nullptr;
    }
    qv_Model_FlushEdits(model);
    qv_ArrayModel_SetIndexCount(model, static_cast<std::uint32_t>(writer.Used()) * 3);
    qvBox reach = box;
    if (frame) qv_Box_Transform(&reach, box, placement);
    if (used == 0) {
        model->boundCentre = position;
        model->boundRadius = half;
        model->boundMin = reach.min;
        model->boundMax = reach.max;
    } else {
        model->boundRadius = std::fmax(model->boundRadius, writer.Reach());
        qvBox grown = {model->boundMin, model->boundMax};
        qv_Box_Union(&grown, reach);
        model->boundMin = grown.min;
        model->boundMax = grown.max;
    }
    lump->MarkMatrixDirty();
    return lump;
}

QV::Lump* qvDecalPools::ProjectAlongNormal(float size, const qvV3& position, const qvV3& normal, float angle, QV::Lump* root,
                                           QV::Lump* target, const qvV2* tileOffset, float threshold) {
    const qvV3 reference = std::fabs(normal.x) > std::fabs(normal.y) ? qvV3{0.0f, 1.0f, 0.0f} : qvV3{1.0f, 0.0f, 0.0f};
    qvV3 x, y;
    qv_V3_NormaliseTo(&x, qv_V3_CrossOf(reference, normal));
    qv_V3_NormaliseTo(&y, qv_V3_CrossOf(normal, x));
    qvM33 frame = {{{x.x, x.y, x.z}, {y.x, y.y, y.z}, {normal.x, normal.y, normal.z}}};
    qv_M33_PostRotateAxis(&frame, normal, angle);
    return Project(size, position, root, nullptr, threshold, &frame, target, tileOffset);
}
