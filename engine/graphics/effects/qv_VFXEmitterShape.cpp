// Sampling an emitter shape: the spawn position in the emitter's space and the emission direction. The
// analytic kinds and the direction share the emission routines the action replay re-creates particles
// with (qv_VfxEmission); the mesh point is drawn over the shape's own triangle table.
#include "engine/graphics/effects/qv_VFXBehaviour.h"

#include <algorithm>
#include <atomic>

#include "engine/content/model/qv_Model.h"
#include "engine/graphics/effects/qv_EmitterMeasure.h"
#include "engine/graphics/effects/qv_VfxEmission.h"
#include "engine/maths/random/qv_Random.h"

namespace {

std::atomic<std::uint32_t>& SignSeed() {
    static std::atomic<std::uint32_t> seed{1u};
    return seed;
}

// Uniform in [a, b] from one step.
float Uniform(QV::Random& generator, float a, float b) { return QV::Random::GetFloat(&generator, a, b); }

qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

std::uint32_t qv_VFX_StepSignGenerator() {
    std::atomic<std::uint32_t>& seed = SignSeed();
    std::uint32_t seen = seed.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = seen;
        qv_Random_Step(&next);
    } while (!seed.compare_exchange_weak(seen, next, std::memory_order_relaxed));
    return next;
}

void qv_VFX_SetSignGeneratorSeed(std::uint32_t seed) { SignSeed().store(seed, std::memory_order_relaxed); }

namespace QV {

float VFXEmitterShape::GetSize() const {
    if (kind == kVFXShapeMesh) return triangles ? triangles->totalArea * areaFactor : 0.0f;
    qvEmitterShape measured;
    measured.kind = static_cast<int>(kind);
    for (std::size_t i = 0; i < 6 && i < working.size(); ++i) measured.params[i] = working[i];
    measured.scale = areaFactor;
    return qv_Emitter_Measure(measured);
}

qvV3 VFXEmitterShape::SampleMeshPoint(Random& generator, std::uint32_t* triangle) const {
    if (triangle) *triangle = 0;
    const VFXTriangleAreaTable* table = triangles.get();
    if (!table || table->count <= 0 || !table->positions || !table->triangles || !(table->totalArea > 0.0f))
        return {0.0f, 0.0f, 0.0f};
    const float r = Uniform(generator, 0.0f, table->totalArea);
    const VFXTriangleArea* first = table->areas.get();
    const VFXTriangleArea* last = first + table->count;
    // Running sums never fall: the first not below r by binary search.
    const VFXTriangleArea* hit =
        std::lower_bound(first, last, r, [](const VFXTriangleArea& pair, float value) { return pair.total < value; });
    if (hit == last) --hit;
    const auto index = static_cast<std::uint32_t>(hit - first);
    float u = Uniform(generator, 0.0f, 1.0f);
    float v = Uniform(generator, 0.0f, 1.0f);
    if (u + v > 1.0f) {
        u = 1.0f - u;
        v = 1.0f - v;
    }
    if (triangle) *triangle = index;
    const ModelRenderFace& face = table->triangles[index];
    for (const std::uint32_t corner : face.vertices)
        if (corner >= table->positionCount) return {0.0f, 0.0f, 0.0f};  // a face of area 0 is never drawn
    const qvV3& p0 = table->positions[face.vertices[0]];
    const qvV3 e1 = Sub(table->positions[face.vertices[1]], p0);
    const qvV3 e2 = Sub(table->positions[face.vertices[2]], p0);
    return {p0.x + e1.x * v + e2.x * u, p0.y + e1.y * v + e2.y * u, p0.z + e1.z * v + e2.z * u};
}

qvV3 VFXEmitterShape::SamplePosition(Random& generator, std::uint32_t* triangle) const {
    if (kind == kVFXShapeMesh) return SampleMeshPoint(generator, triangle);
    qvEmitterShape analytic;
    analytic.kind = static_cast<int>(kind);
    for (std::size_t i = 0; i < 6 && i < working.size(); ++i) analytic.params[i] = working[i];
    return qv_VfxEmit_Position(analytic, generator, triangle);
}

qvV3 VFXEmitterShape::SampleDirection(const qvV3& position, Random& generator, const qvV3* explicitDirection,
                                      std::uint32_t triangle) const {
    qvVfxEmitDirection direction;
    direction.flags = flags;
    direction.base1 = azimuth.x;
    direction.min1 = azimuth.y;
    direction.max1 = azimuth.z;
    direction.base2 = altitude.x;
    direction.min2 = altitude.y;
    direction.max2 = altitude.z;
    direction.fixed = explicitDirection;
    qvV3 normals{};
    const qvV3* normalSum = nullptr;
    const VFXTriangleAreaTable* table = triangles.get();
    if (kind == kVFXShapeMesh && table && table->extra && table->triangles && static_cast<std::int32_t>(triangle) < table->count) {
        const ModelRenderFace& face = table->triangles[triangle];
        bool inside = true;
        for (const std::uint32_t corner : face.vertices)
            inside = inside && corner < table->positionCount && corner < table->extraCount;
        if (inside) {
            for (const std::uint32_t corner : face.vertices) {
                normals.x += table->extra[corner].x;
                normals.y += table->extra[corner].y;
                normals.z += table->extra[corner].z;
            }
            normalSum = &normals;
        }
    }
    // The two signs step the shared generator together: a draw from another job between them would
    // tear the pair. The particle's own generator is replayed with them when the exchange loses.
    std::atomic<std::uint32_t>& seed = SignSeed();
    std::uint32_t seen = seed.load(std::memory_order_relaxed);
    for (;;) {
        Random draws = generator;
        std::uint32_t state = seen;
        const qvV3 out = qv_VfxEmit_StartDirection(direction, static_cast<int>(kind), position, normalSum, draws, &state);
        if (seed.compare_exchange_weak(seen, state, std::memory_order_relaxed)) {
            generator = draws;
            return out;
        }
    }
}

}  // namespace QV
