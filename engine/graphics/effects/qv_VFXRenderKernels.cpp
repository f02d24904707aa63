/*
 * Turns a set's simulated particles into something drawable. The attribute pass first evaluates
 * size, aspect, spin, colour and flip-book frames from the behaviour's timelines into the set's
 * arrays. Then either a render kernel writes one quad per visible particle into the caller's
 * buffer, or the lump placement moves and tints one lump per particle. Both read what the
 * attribute pass left, along with positions and velocities, so it has to run first. It also
 * advances the rotations, so running it twice in a frame would turn particles twice as far, while
 * the kernels leave the set unchanged.
 */
#include "engine/graphics/effects/qv_VFXRenderKernels.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXParticleGeometry.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/system/diag/qv_Assert.h"

// A namespace of their own: the unity build puts other effects sources with helpers of the same names
// into this one.
namespace {
namespace render {

using QV::VFXParticleSet;
using QV::VFXTransform;

// Bounds the kernel's stack arrays; particles from index 1024 on are not drawn.
constexpr std::uint32_t kMaxDrawn = 1024;
constexpr std::uint32_t kChunk = 256;
// Roughly the cosine of 45 degrees, the half angle of the cone around the view direction in which
// particles are kept.
constexpr float kCone = 0.707f;

qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 Cross(const qvV3& a, const qvV3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
qvV3 Row(const qvM34& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
qvV3 Rotate(const qvQuat& q, const qvV3& v) {
    qvV3 out;
    qv_Quat_Rotate(&out, v, q);
    return out;
}
qvV3 Apply(const VFXTransform& t, const qvV3& p) {
    const qvV3 r = Rotate(t.rotation, p);
    return {r.x + t.translation.x, r.y + t.translation.y, r.z + t.translation.z};
}

// A colour or flip-book byte: truncated, then below 1 gives 0 and above 254 gives 255 (clamped in float,
// so no value converts undefined).
std::uint32_t AttributeByte(float v) {
    v = std::trunc(v);
    // The negated comparison also sends NaN to 0. For example 254.9 truncates to 254, while 255.0
    // gives 255.
    if (!(v >= 1.0f)) return 0;
    if (v > 254.0f) return 255;
    return static_cast<std::uint32_t>(v);
}
std::uint32_t FrameByte(float v) {
    v = std::trunc(v);
    if (!(v >= 0.0f)) return 0;
    if (v > 255.0f) return 255;
    return static_cast<std::uint32_t>(v);
}
// Exchanges bytes 0 and 2 and keeps 1 and 3: 0x11223344 becomes 0x11443322. For a colour this
// swaps red and blue.
std::uint32_t SwapBytes02(std::uint32_t w) { return (w & 0xFF00FF00u) | ((w & 0xFFu) << 16) | ((w >> 16) & 0xFFu); }

// Frame, next frame and blend of a flip book of F frames at the clock value c.
void FlipFrames(float c, float frames, qvV4& out) {
    // Fewer than one frame counts as one, which also avoids a division by zero. With 8 frames,
    // clock 9.25 gives frame 1, next 2 and blend 25, and clock 7.5 gives frame 7, next 0 and blend
    // 50. out.x is left alone because it keeps the particle's start frame.
    const float F = frames >= 1.0f ? frames : 1.0f;
    const float frame = std::trunc(c - std::trunc(c / F) * F);
    const float next = std::trunc((frame + 1.0f) - std::trunc((frame + 1.0f) / F) * F);
    out.y = frame;
    out.z = next;
    out.w = (c - std::trunc(c)) * 100.0f;
}

// Strided evaluation: component k of out[i] (stride floats apart) from the timeline, in stack chunks.
void EvaluateStrided(const TimelineProperty<float>& timeline, float* out, std::uint32_t stride, std::uint32_t k,
                     const VFXParticleSet& set, std::uint32_t n, const float* randoms, const float* factors) {
    std::array<float, kChunk> values;
    for (std::uint32_t base = 0; base < n; base += kChunk) {
        // The last chunk takes the remainder: 600 particles run as 256, 256 and 88. The fractions,
        // randoms and factors are advanced by the same base, so each value stays with its
        // particle.
        const std::uint32_t m = std::min(kChunk, n - base);
        timeline.EvaluateMany(values.data(), set.lifeFraction.data() + base, m, randoms + base,
                              factors ? factors + base : nullptr);
        for (std::uint32_t i = 0; i < m; ++i) out[(base + i) * stride + k] = values[i];
    }
}

QV::VFXSizeTriple SizeOf(const VFXParticleSet& set, std::uint32_t i) {
    // A negative or NaN size is drawn as 0, so a quad never turns inside out through its size.
    const float s = set.size[i];
    return {set.aspect[i].x, set.aspect[i].y, s > 0.0f ? s : 0.0f};
}

qvQuat AboutAxis(const qvV3& axis, float degrees) { return qv_VFX_AxisAngleQuaternion(axis, degrees); }
// Rz x Ry x Rx of the particle's rotation (degrees).
qvQuat Turn(const qvV3& rotation) {
    qvQuat zy, zyx;
    qv_Quat_Mul(&zy, AboutAxis({0, 0, 1}, rotation.z), AboutAxis({0, 1, 0}, rotation.y));
    qv_Quat_Mul(&zyx, zy, AboutAxis({1, 0, 0}, rotation.x));
    return zyx;
}
void BasisOf(const qvQuat& q, qvVFXOrientation* out) {
    qvM33 m;
    qv_M33_FromQuat(&m, q);
    out->x = {m.m[0][0], m.m[0][1], m.m[0][2]};
    out->y = {m.m[1][0], m.m[1][1], m.m[1][2]};
    out->z = {m.m[2][0], m.m[2][1], m.m[2][2]};
}
// The basis turned about its Z by the angle: R x basis with R's rows (c, s, 0), (-s, c, 0), (0, 0, 1).
void TurnAboutZ(qvVFXOrientation* out, float degrees) {
    // Both old axes are copied first, because each new axis needs both. At 90 degrees x becomes
    // the old y and y becomes the negated old x.
    const float c = qv_CosDeg(degrees), s = qv_SinDeg(degrees);
    const qvV3 x = out->x, y = out->y;
    out->x = {c * x.x + s * y.x, c * x.y + s * y.y, c * x.z + s * y.z};
    out->y = {-s * x.x + c * y.x, -s * x.y + c * y.y, -s * x.z + c * y.z};
}
void SetSize(qvVFXOrientation* out, const VFXParticleSet& set, std::uint32_t i) {
    const QV::VFXSizeTriple triple = SizeOf(set, i);
    out->sizeX = triple.x;
    out->sizeY = triple.y;
    out->size = triple.size;
}

// The order has to match the entries of kGroup: kind K sits at index K - 1, which is how a kernel
// number selects it.
enum Kind : int { kSpark = 1, kUnrotated, kCameraAndDirection, kCamera, kDirection, kFree };
enum Layout : int { k32, k28, k20 };

template <int L>
struct VertexOf;
template <>
struct VertexOf<k32> {
    using Type = QV::VFXVertex32;
};
template <>
struct VertexOf<k28> {
    using Type = QV::VFXVertex28;
};
template <>
struct VertexOf<k20> {
    using Type = QV::VFXVertex20;
};

template <int L, bool World, int K>
std::uint32_t RenderSlot(const QV::VFXBehaviour& behaviour, const VFXParticleSet& set, const qvM34& camera,
                         std::uint32_t count, const VFXTransform* emitter, void* out) {
    using Vertex = typename VertexOf<L>::Type;
    // The count comes from the caller, so it is also held to the set's capacity, beyond which the
    // per-particle arrays have no entries. A negative capacity counts as 0.
    count = std::min({count, kMaxDrawn, static_cast<std::uint32_t>(std::max(set.capacity, 0))});
    if (count == 0 || !out) return 0;
    // These arrays start uninitialised. The first pass sets drawn for every index below count, and
    // the second reads world and transforms only where drawn is true.
    std::array<qvV3, kMaxDrawn> world;
    std::array<const VFXTransform*, kMaxDrawn> transforms;
    std::array<bool, kMaxDrawn> drawn;
    const VFXTransform identity;
    const VFXTransform& frame = emitter ? *emitter : identity;
    const qvV3 eye = Row(camera, 3);
    const qvV3 forward = Row(camera, 2);
    // The normalised axis serves only the cone test; the quad writers and orientation helpers get
    // the camera matrix unchanged.
    const float scale = qv_FastInvSqrt(Dot(forward, forward));
    const qvV3 view{forward.x * scale, forward.y * scale, forward.z * scale};

    for (std::uint32_t i = 0; i < count; ++i) {
        drawn[i] = false;
        // Nearly transparent particles, with alpha 0 to 2, are dropped before any transform is
        // spent on them.
        if ((set.colour[i] >> 24) <= 2) continue;
        // World kernels place each particle by the frame stored at its spawn, so it does not
        // follow a moving emitter; the others share the emitter's current frame, or identity
        // without one.
        const VFXTransform& t = World ? set.spawnTransform[i] : frame;
        world[i] = Apply(t, set.position[i]);
        transforms[i] = &t;
        const qvV3 d = Sub(world[i], eye);
        // A particle at the camera has no offset: scaled by anything it stays 0 and fails the cone.
        const float k = qv_FastInvSqrt(Dot(d, d));
        // Compares the cosine of the angle to the view direction. A particle 10 ahead and 9 aside
        // gives about 0.74 and is kept; at 11 aside it gives about 0.67 and is dropped.
        drawn[i] = (d.x * k) * view.x + (d.y * k) * view.y + (d.z * k) * view.z >= kCone;
    }

    // The loop never steps the cursor itself; that is left to the quad writers. Culled particles
    // reach no writer, so they take no room in the buffer.
    auto* cursor = static_cast<Vertex*>(out);
    std::uint32_t written = 0;
    const bool ascending = (behaviour.flags & QV::kVFXBehaviourSoftParticles) != 0;
    for (std::uint32_t n = 0; n < count; ++n) {
        // The keys are the indices themselves, so the order is the walk's direction.
        const std::uint32_t i = ascending ? n : count - 1 - n;
        if (!drawn[i]) continue;
        std::uint32_t flip = 0;
        if constexpr (L != k20) {
            const qvV4& r = set.flipBook[i];
            // Packs frame, next frame and blend into the top three bytes, then swaps. Frame 3,
            // next 4 and blend 50 make 0x03043200, which becomes 0x03003204.
            flip = SwapBytes02(((FrameByte(r.y) << 8 | FrameByte(r.z)) << 8 | FrameByte(r.w)) << 8);
        }
        const std::uint32_t colour = SwapBytes02(set.colour[i]);
        const QV::VFXHalfPair& uv = set.uvScroll[i];
        if constexpr (K == kSpark) {
            // A velocity is a direction, so it takes the frame's rotation but not its translation.
            const qvV3 velocity = Rotate(transforms[i]->rotation, set.velocity[i]);
            const QV::VFXSizeTriple spark{behaviour.sparkThinness, behaviour.sparkStretchiness, set.size[i]};
            if constexpr (L == k32) {
                qv_VFX_WriteSparkQuad32(cursor, world[i], colour, flip, Sub(world[i], eye), uv, spark, velocity, camera);
            } else if constexpr (L == k28) {
                qv_VFX_WriteSparkQuad28(cursor, world[i], colour, flip, uv, spark, velocity, camera);
            } else {
                qv_VFX_WriteSparkQuad20(cursor, world[i], colour, uv, spark, velocity, camera);
            }
        } else {
            QV::VFXQuadBasis basis;
            qvV3 normal;
            QV::VFXSizeTriple size;
            if constexpr (K == kUnrotated) {
                qv_VFX_OrientToCamera(&basis, &normal, &size, camera, world[i], set, i);
            } else {
                qvVFXOrientation o;
                if constexpr (K == kCameraAndDirection) qv_VFX_OrientFaceCameraAndDirection(&o, set, i, camera, world[i]);
                else if constexpr (K == kCamera) qv_VFX_OrientFaceCamera(&o, set, i, camera, world[i]);
                else if constexpr (K == kDirection) qv_VFX_OrientFaceDirection(&o, set, i);
                else qv_VFX_OrientFree(&o, set, i, transforms[i]->rotation);
                basis.x = o.x;
                basis.y = o.y;
                basis.z = o.z;
                normal = o.normal;
                size = {o.sizeX, o.sizeY, o.size};
            }
            if constexpr (L == k32) {
                qv_VFX_WriteQuad32(cursor, basis, world[i], colour, flip, normal, uv, size);
            } else if constexpr (L == k28) {
                qv_VFX_WriteQuad28(cursor, basis, world[i], colour, flip, uv, size);
            } else {
                qv_VFX_WriteQuad20(cursor, basis, world[i], colour, uv, size);
            }
        }
        ++written;
    }
    // The result counts particles written, not vertices, and can be below count because of
    // culling.
    return written;
}

using RenderKernel = std::uint32_t (*)(const QV::VFXBehaviour&, const VFXParticleSet&, const qvM34&, std::uint32_t,
                                       const VFXTransform*, void*);

template <int L, bool World>
constexpr std::array<RenderKernel, 6> kGroup = {RenderSlot<L, World, kSpark>,   RenderSlot<L, World, kUnrotated>,
                                                RenderSlot<L, World, kCameraAndDirection>,
                                                RenderSlot<L, World, kCamera>,  RenderSlot<L, World, kDirection>,
                                                RenderSlot<L, World, kFree>};
// Kernel n at index n - 1: groups 32 world, 32 local, 28 world, 28 local, 20 world, 20 local.
constexpr std::array<const std::array<RenderKernel, 6>*, 6> kGroups = {
    &kGroup<k32, true>, &kGroup<k32, false>, &kGroup<k28, true>, &kGroup<k28, false>, &kGroup<k20, true>, &kGroup<k20, false>};

}  // namespace render
}  // namespace

// Sizes, aspects and spin rates are evaluated for the whole set first, because the per-particle
// loop below integrates the spin rates it finds there. Life fractions, ages and step times have to
// be current on entry.
void qv_VFX_EvaluateParticleAttributes(const QV::VFXBehaviour& behaviour, QV::VFXParticleSet& set,
                                       double frameStartSeconds, bool paused) {
    using namespace render;
    const std::uint32_t n = static_cast<std::uint32_t>(std::clamp(set.count, 0, std::max(set.capacity, 0)));
    if (n == 0) return;
    // A timeline that is always zero is skipped, not written as zeros: the array keeps the values
    // it already holds. The aspect and spin timelines follow the same rule.
    if (!behaviour.particleSize.IsAlwaysZero())
        behaviour.particleSize.EvaluateMany(set.size.data(), set.lifeFraction.data(), n, set.sizeRandom.data(),
                                            set.sizeFactor.data());
    // The aspect uses the size's randoms and factors, so a particle's proportions vary together
    // with its size.
    for (std::uint32_t k = 0; k < 2 && k < behaviour.aspectRatio.count(); ++k) {
        const TimelineProperty<float>& timeline = behaviour.aspectRatio[k];
        if (!timeline.IsAlwaysZero())
            EvaluateStrided(timeline, &set.aspect[0].x, 2, k, set, n, set.sizeRandom.data(), set.sizeFactor.data());
    }
    // Pausing freezes the rotations only; sizes, colours and flip-book frames are still evaluated.
    const bool rotating = (behaviour.flags & QV::kVFXBehaviourUseRotation) && !paused;
    if (rotating) {
        for (std::uint32_t k = 0; k < 3 && k < behaviour.spinRate.count(); ++k) {
            const TimelineProperty<float>& timeline = behaviour.spinRate[k];
            if (!timeline.IsAlwaysZero())
                EvaluateStrided(timeline, &set.spinRate[0].x, 3, k, set, n, set.spinRandom.data(), nullptr);
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        // The particle's random in -1..1: the first step from its seed (the seed stays as it is).
        const std::uint32_t r = ((set.seed[i] * 214013u + 2531011u) >> 16) & 0x7FFFu;
        // Maps 0 to -1 and 32767 to 1. A seed of 0 steps to 38, which gives about -0.998. As the
        // seed is not advanced, a particle keeps the same random all its life and its colour does
        // not flicker.
        const float e = static_cast<float>(r) / 32767.0f * 2.0f - 1.0f;
        const float t = set.lifeFraction[i];
        // Alpha and colour are evaluated with the same random, so their variations go together.
        const std::uint32_t alpha =
            AttributeByte(static_cast<float>(behaviour.particleAlpha.EvaluateAt(t, e)) * set.alphaFactor[i]);
        const vfxColour rgb = behaviour.particleColour.EvaluateAt(t, e);
        const std::uint32_t red = AttributeByte(static_cast<float>(rgb[0]) * set.redFactor[i]);
        const std::uint32_t green = AttributeByte(static_cast<float>(rgb[1]) * set.greenFactor[i]);
        const std::uint32_t blue = AttributeByte(static_cast<float>(rgb[2]) * set.blueFactor[i]);
        set.colour[i] = alpha << 24 | red << 16 | green << 8 | blue;
        if (rotating) {
            // The rotation accumulates in degrees over the particle's own step: a rate of 90 over
            // a step of 0.5 adds 45.
            const float step = set.stepTime[i];
            qvV3& rotation = set.rotation[i];
            rotation = {rotation.x + step * set.spinRate[i].x, rotation.y + step * set.spinRate[i].y,
                        rotation.z + step * set.spinRate[i].z};
        }
    }
    if (!(behaviour.flags & QV::kVFXBehaviourUseFlipBook)) return;
    const qvV4& book = behaviour.resources.flipBook;  // columns, rows, rate, start
    const float frames = book.x * book.y;
    const float rate = book.z;
    const bool uniform = behaviour.resources.uniformTextureAnimation == 0.0f;
    // All particles show the same frame here, worked out once from the frame's start time. A rate
    // of 0 shows frame 0, and each particle's start frame in x is left untouched.
    if (uniform) {
        qvV4 shown{0.0f, 0.0f, 0.0f, 0.0f};
        if (rate != 0.0f) FlipFrames(static_cast<float>(frameStartSeconds) * rate, frames, shown);
        for (std::uint32_t i = 0; i < n; ++i) {
            set.flipBook[i].y = shown.y;
            set.flipBook[i].z = shown.z;
            set.flipBook[i].w = shown.w;
        }
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        qvV4& own = set.flipBook[i];
        // Without a rate each particle holds its own start frame, with no blend towards another.
        if (rate == 0.0f) {
            own.y = own.z = std::trunc(own.x);
            own.w = 0.0f;
        } else {
            // The clock counts from the particle's start frame: age 0.5 at rate 10 from start
            // frame 2 gives 7, so of 8 frames it shows frame 7, with 0 next. own can be both
            // source and target because x is read before the call and not written in it.
            FlipFrames(set.age[i] * rate + own.x, frames, own);
        }
    }
}

std::uint32_t qv_VFX_RunRenderKernel(int kernel, const QV::VFXBehaviour& behaviour, const QV::VFXParticleSet& set,
                                     const qvM34& camera, std::uint32_t count, const QV::VFXTransform* emitter,
                                     void* out) {
    // Numbers outside 1 to 36 draw nothing. Kernel 15, for example, has index 14: group 2, the 28
    // world layout, and kind index 2, kCameraAndDirection.
    if (kernel < 1 || kernel > 36) return 0;
    const auto group = static_cast<std::size_t>((kernel - 1) / 6);
    const auto kind = static_cast<std::size_t>((kernel - 1) % 6);
    return (*render::kGroups[group])[kind](behaviour, set, camera, count, emitter, out);
}

void qv_VFX_OrientFree(qvVFXOrientation* out, const QV::VFXParticleSet& set, std::uint32_t i, const qvQuat& reference) {
    QV_ASSERT_MSG(out, "qv_VFX_OrientFree needs its v f x orientation");
    using namespace render;
    qvQuat q;
    // The particle's turn is combined with the reference rotation, which the kernels take from the
    // frame that places the particle, so a free quad tilts with that frame.
    qv_Quat_Mul(&q, reference, Turn(set.rotation[i]));
    BasisOf(q, out);
    out->normal = qv_FastNormalise(out->z);
    SetSize(out, set, i);
}

void qv_VFX_OrientFaceCameraAndDirection(qvVFXOrientation* out, const QV::VFXParticleSet& set, std::uint32_t i,
                                         const qvM34& camera, const qvV3& position) {
    QV_ASSERT_MSG(out, "qv_VFX_OrientFaceCameraAndDirection needs its v f x orientation");
    using namespace render;
    const qvV3 d = qv_FastNormalise(set.velocity[i]);
    const qvV3 f = Row(camera, 2);
    const qvV3 side = qv_FastNormalise(Cross(d, f));
    // Crossing back with the camera's forward axis leaves the part of the velocity that lies in
    // the camera plane, so the quad's x runs along the motion as seen on screen.
    const qvV3 along = qv_FastNormalise(Cross(f, side));
    out->x = along;
    out->y = side;
    out->z = Cross(side, along);
    // The turn changes sign with the motion's side relative to the camera's x axis, so the same
    // rotation value turns the quad oppositely when moving left and right.
    const float sense = Dot(Row(camera, 0), d) > 0.0f ? 1.0f : -1.0f;
    TurnAboutZ(out, set.rotation[i].z * sense);
    // The normal points from the particle to the camera, so it differs from the quad's own z for
    // particles off the view axis.
    out->normal = qv_FastNormalise(Sub(Row(camera, 3), position));
    SetSize(out, set, i);
}

void qv_VFX_OrientFaceCamera(qvVFXOrientation* out, const QV::VFXParticleSet& set, std::uint32_t i,
                             const qvM34& camera, const qvV3& position) {
    QV_ASSERT_MSG(out, "qv_VFX_OrientFaceCamera needs its v f x orientation");
    using namespace render;
    // The quad takes the camera's axes directly, so only the z component of the rotation has an
    // effect; x and y are ignored.
    out->x = Row(camera, 0);
    out->y = Row(camera, 1);
    out->z = Row(camera, 2);
    TurnAboutZ(out, set.rotation[i].z);
    out->normal = qv_FastNormalise(Sub(Row(camera, 3), position));
    SetSize(out, set, i);
}

void qv_VFX_OrientFaceDirection(qvVFXOrientation* out, const QV::VFXParticleSet& set, std::uint32_t i) {
    QV_ASSERT_MSG(out, "qv_VFX_OrientFaceDirection needs its v f x orientation");
    using namespace render;
    // The quad's axes come from the rotation alone; the velocity sets only the normal.
    BasisOf(Turn(set.rotation[i]), out);
    out->normal = qv_FastNormalise(set.velocity[i]);
    SetSize(out, set, i);
}

void qv_VFX_PlaceParticleLumps(const QV::VFXBehaviour& behaviour, const QV::VFXParticleSet& set,
                               const QV::VFXTransform* emitter) {
    using namespace render;
    if (!set.lumps) return;
    const bool world = (behaviour.flags & QV::kVFXBehaviourUseWorldSpace) != 0;
    const bool rotating = (behaviour.flags & QV::kVFXBehaviourUseRotation) != 0;
    const bool facing = rotating && (behaviour.flags & QV::kVFXBehaviourFaceDirection);
    // The emitter's frame with its quaternion normalised (emitter-space behaviours that have one).
    QV::VFXTransform frame;
    // Emitter-space particles use the emitter's current frame. World-space ones, and calls without
    // an emitter, fall back to the frame stored at each particle's spawn.
    const bool framed = !world && emitter;
    if (framed) {
        frame = *emitter;
        // Normalising a copy leaves the caller's emitter unchanged.
        qv_Quat_NormaliseInPlace(&frame.rotation);
    }
    const auto n = static_cast<std::uint32_t>(std::clamp(set.count, 0, std::max(set.capacity, 0)));
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t at = set.lumpSlot[i];
        // Slots at or past the capacity, and slots without a lump, are skipped, so those particles
        // move nothing.
        if (at >= static_cast<std::uint32_t>(set.capacity)) continue;
        QV::Lump* lump = set.lumps[at];
        if (!lump) continue;
        const qvV3 position = Apply(framed ? frame : set.spawnTransform[i], set.position[i]);
        qvM33 basis{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        // Facing first builds a basis from the +Z axis and the velocity, then the particle's own
        // rotation is applied to it. The facing flag has no effect unless the rotation flag is set
        // too.
        if (facing) qv_M33_FromTwoVectors(&basis, {0.0f, 0.0f, 1.0f}, set.velocity[i], false);
        if (rotating) {
            basis = qv_VFX_QuatTimesM33(Turn(set.rotation[i]), basis);
        }
        qvM34 matrix;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) matrix.m[r][c] = basis.m[r][c] * set.size[i];
        matrix.m[3][0] = position.x;
        matrix.m[3][1] = position.y;
        matrix.m[3][2] = position.z;
        // The matrix is already in world space, so the lump is flagged absolute and gets the same
        // matrix as local and world.
        lump->flags |= QV::Lump::WORLD_ABSOLUTE | QV::Lump::MATRIX_CHANGED;
        lump->MarkMatrixDirty();
        lump->localMatrix = matrix;
        lump->worldMatrix = matrix;
        const std::uint32_t colour = set.colour[i];
        // Unpacks the colour from the attribute pass into 0 to 1 floats, alpha last; a byte of 128
        // becomes about 0.502.
        const qvColour tint{static_cast<float>((colour >> 16) & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                            static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>(colour >> 24) / 255.0f};
        QV::Lump::SetColourRecursive(lump, tint);
    }
}
