// Particle emission: start points by emitter shape and start directions.
#include "engine/graphics/effects/qv_VfxEmission.h"

#include <algorithm>
#include <cmath>

#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// The smallest draw of the slab pick, so that an empty slab at the front is never taken.
constexpr float kQvSlabDrawFloor = 1.1920929e-7f;
// Spanning extents of a slab are at least this, so a flat shell still has weight.
constexpr float kQvSlabMinimumSpan = 1e-5f;
// A direction this close to nothing points along X instead.
constexpr float kQvTooShortSquared = 1.4210855e-14f;
constexpr int kQvStepDivisions = 7;
constexpr int kQvBlockBytesTrails = 152196;
constexpr int kQvBlockBytesSpin = 151556;
constexpr int kQvBlockBytes = 141316;
// Bit 30 of the global generator's new state makes a sign negative.
constexpr std::uint32_t kQvSignBit = 0x40000000u;

float QvBetween(QV::Random& particle, float a, float b) { return QV::Random::GetFloat(&particle, a, b); }

// The unit vector, or (1, 0, 0) when it is too short to have a direction.
qvV3 QvDirectionOf(const qvV3& v) {
    const float squared = qv_V3_Dot(v, v);
    if (squared <= kQvTooShortSquared) return {1.0f, 0.0f, 0.0f};
    const float inverse = 1.0f / std::sqrt(squared);
    return {v.x * inverse, v.y * inverse, v.z * inverse};
}

qvV3 QvTurned(const qvV3& v, const qvV3& axis, float degrees) {
    qvQuat q;
    qv_Quat_FromAxisAngle(&q, axis, degrees);
    qvV3 out;
    qv_Quat_Rotate(&out, v, q);
    return out;
}

float QvSign(std::uint32_t* global_state) {
    qv_Random_Step(global_state);
    return (*global_state & kQvSignBit) ? -1.0f : 1.0f;
}

qvV3 QvBoxShellPoint(const float* p, QV::Random& particle) {
    const float outer[3] = {p[0], p[1], p[2]};
    const float inner[3] = {p[3], p[4], p[5]};
    float weights[6];
    const float total = qv_VfxEmit_BoxShellWeights(outer, inner, weights);
    if (!(total > 0.0f)) return {0.0f, 0.0f, 0.0f};
    const int slab = qv_VfxEmit_PickSlab(weights, QvBetween(particle, kQvSlabDrawFloor, total));
    const float W = outer[0] * 0.5f, H = outer[1] * 0.5f, D = outer[2] * 0.5f;
    const float w = inner[0] * 0.5f, h = inner[1] * 0.5f, d = inner[2] * 0.5f;
    const float sign = (slab == 0 || slab == 3 || slab == 5) ? 1.0f : -1.0f;  // +Y, +Z, +X
    qvV3 at{};
    if (slab < 2) {  // a Y slab: x, then y between the half heights, then z
        at.x = QvBetween(particle, -W, W);
        at.y = QvBetween(particle, h, H) * sign;
        at.z = QvBetween(particle, -D, D);
    } else if (slab < 4) {  // a Z slab: z between the half depths, then x, then y
        // y stays within the inner height, the extent the slab's weight counts: over the outer height the
        // slab would reach into the Y slabs' space and spawn there more densely than elsewhere in the shell.
        at.z = QvBetween(particle, d, D) * sign;
        at.x = QvBetween(particle, -W, W);
        at.y = QvBetween(particle, -h, h);
    } else {  // an X slab: x between the half widths, then y, then z
        at.x = QvBetween(particle, w, W) * sign;
        at.y = QvBetween(particle, -h, h);
        at.z = QvBetween(particle, -d, d);
    }
    return at;
}

}  // namespace

float qv_VfxEmit_BoxShellWeights(const float outer[3], const float inner[3], float weights[6]) {
    const float W = outer[0], H = outer[1], D = outer[2];
    const float w = inner[0], h = inner[1], d = inner[2];
    const auto span = [](float v) { return std::max(v, kQvSlabMinimumSpan); };
    const float y = std::fabs(H - h) * span(W) * span(D);
    const float z = std::fabs(D - d) * span(h) * span(W);
    const float x = std::fabs(W - w) * span(h) * span(d);
    const float order[6] = {y, y, z, z, x, x};
    float total = 0.0f;
    for (int i = 0; i < 6; ++i) {
        weights[i] = order[i];
        total += order[i];
    }
    return total;
}

int qv_VfxEmit_PickSlab(const float weights[6], float draw) {
    float running = 0.0f;
    for (int i = 0; i < 6; ++i) {
        running += weights[i];
        if (running >= draw) return i;
    }
    return 5;
}

qvV3 qv_VfxEmit_Position(const qvEmitterShape& shape, QV::Random& particle, std::uint32_t* triangle) {
    if (triangle) *triangle = 0;
    const float* p = shape.params;
    switch (shape.kind) {
    case kQvEmitBox: {
        const float x = QvBetween(particle, -p[0] * 0.5f, p[0] * 0.5f);
        const float y = QvBetween(particle, -p[1] * 0.5f, p[1] * 0.5f);
        const float z = QvBetween(particle, -p[2] * 0.5f, p[2] * 0.5f);
        return {x, y, z};
    }
    case kQvEmitBoxShell:
        return QvBoxShellPoint(p, particle);
    case kQvEmitSphereShell: {
        const float radius = QvBetween(particle, p[0], p[1]);
        const float azimuth = QvBetween(particle, 0.0f, 360.0f);
        const float c = QvBetween(particle, -1.0f, 1.0f);
        const float s = std::sqrt(std::max(0.0f, 1.0f - c * c));
        return {qv_CosDeg(azimuth) * s * radius, qv_SinDeg(azimuth) * s * radius, c * radius};
    }
    case kQvEmitRing: {
        const float radius = QvBetween(particle, p[0], p[1]);
        const float angle = QvBetween(particle, 0.0f, 360.0f);
        return {-qv_SinDeg(angle) * radius, qv_CosDeg(angle) * radius, 0.0f};
    }
    case kQvEmitMesh: {
        if (!shape.mesh || shape.mesh->triangles.empty()) return {0.0f, 0.0f, 0.0f};
        float at[3];
        const std::uint32_t chosen = qv_MeshEmitter_RandomPoint(*shape.mesh, at, particle);
        if (triangle) *triangle = chosen;
        return {at[0], at[1], at[2]};
    }
    default:
        return {0.0f, 0.0f, 0.0f};
    }
}

qvV3 qv_VfxEmit_StartDirection(const qvVfxEmitDirection& direction, int shape_code, const qvV3& point,
                               const qvV3* normal_sum, QV::Random& particle, std::uint32_t* global_state) {
    // 1. The base direction and the vertical sense.
    const std::uint32_t flags = direction.flags;
    const bool shaped = shape_code != kQvEmitPoint;
    qvV3 d{0.0f, 0.0f, 1.0f};
    if (direction.fixed) {
        d = *direction.fixed;
    } else if ((flags & kQvEmitInwards) && shaped) {
        d = QvDirectionOf({-point.x, -point.y, -point.z});
    } else if ((flags & kQvEmitOutwards) && shaped) {
        d = QvDirectionOf(point);
    } else if ((flags & kQvEmitAlongNormals) && shape_code == kQvEmitMesh && normal_sum) {
        d = QvDirectionOf(*normal_sum);
    }
    const float sense = shape_code == kQvEmitRing && (flags & (kQvEmitInwards | kQvEmitOutwards)) && d.x < 0.0f ? -1.0f : 1.0f;
    // 2. The signs from the global generator, the second's first.
    const float sign2 = QvSign(global_state);
    const float sign1 = QvSign(global_state);
    // 3. The deviations from the particle's generator.
    const float angle1 = QvBetween(particle, direction.min1 * sign1 + direction.base1, direction.max1 * sign1 + direction.base1);
    const float angle2 = QvBetween(particle, direction.min2 * sign2 + direction.base2, direction.max2 * sign2 + direction.base2);
    // 4. The axes: across the vertical and D, and the part of the vertical across D. A vertical D has no
    // such axes; world X stands in for the vertical then, so the result always has a direction.
    qvV3 axis2{sense * d.z, 0.0f, -sense * d.x};
    if (qv_V3_Dot(axis2, axis2) <= kQvTooShortSquared) axis2 = qv_V3_CrossOf({1.0f, 0.0f, 0.0f}, d);
    const qvV3 axis1 = QvDirectionOf(qv_V3_CrossOf(d, axis2));
    qvQuat first;
    qv_Quat_FromAxisAngle(&first, axis1, angle1);
    qvV3 d1, turned_axis2;
    qv_Quat_Rotate(&d1, d, first);
    qv_Quat_Rotate(&turned_axis2, axis2, first);
    const qvV3 axis2_turned = QvDirectionOf(turned_axis2);
    const qvV3 deviated = QvTurned(d1, axis2_turned, angle2);
    if (!(flags & kQvEmitRoll)) return deviated;
    // 5. Rolled about the base direction (D turned by the base angles).
    const qvV3 base = QvTurned(QvTurned(d, axis1, direction.base1), axis2_turned, direction.base2);
    const float roll = QvBetween(particle, 0.0f, 1.0f) * 360.0f;
    return QvTurned(deviated, base, roll);
}

float qv_VfxEmit_FirstStepTime(QV::Random& particle, float step) {
    const int k = 1 + static_cast<int>((kQvStepDivisions * particle.Next()) / 32768u);
    const float fraction = static_cast<float>(k) * (1.0f / static_cast<float>(kQvStepDivisions));
    return step != 0.0f ? fraction * step : fraction;
}

int qv_VfxEmit_LowestFreeSortSlot(const std::uint8_t* slots, int count) {
    QV_ASSERT_MSG(count <= 0 || slots, "the sort slots are given with their count");
    bool used[256] = {};
    for (int i = 0; i < count; ++i) used[slots[i]] = true;
    int value = 0;
    while (value < 256 && used[value]) ++value;
    return value;
}

int qv_VfxEmit_BlockSize(std::uint32_t options) {
    if (options & kQvEmitBlockWithTrails) return kQvBlockBytesTrails;
    if (options & kQvEmitBlockWithSpin) return kQvBlockBytesSpin;
    return kQvBlockBytes;
}
