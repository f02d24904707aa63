/*
 * Numbers the kernels that suit a behaviour and runs the one that moves its particles. The
 * selectors turn flags, drag, force and vertex format into plain numbers; qv_VFX_RunUpdateKernel
 * uses the update number, less one, as an index into a table of instantiations of one template,
 * UpdateSlots. That template walks the emitter slots, gathers a slot's attractors, integrates its
 * particles in place and leaves a box in the slot's snapshot. The weights in
 * qv_VFX_SelectUpdateKernel and the order of the table describe the same numbering and must change
 * together.
 */
#include "engine/graphics/effects/qv_VFXUpdateKernels.h"

#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXDefinitions.h"
#include "engine/graphics/effects/qv_VFXParticleGeometry.h"
#include "engine/graphics/effects/qv_VFXParticleRuntime.h"
#include "engine/graphics/effects/qv_VFXSecondaryEffectPool.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_ScalarMaths.h"

#include <algorithm>
#include <array>

namespace {

// Vertex-format bits that pick the group: the lit 32-byte vertices, and the texture-set field whose
// values above 0x800 give the 28-byte vertices with two texture sets.
constexpr std::uint32_t kLitFormatBits = 0x180;
constexpr std::uint32_t kTextureSetField = 0x1800;
constexpr std::uint32_t kOneTextureSet = 0x800;

// Starts at 1 so that six kinds per group number the kernels without gaps and 0 stays free for
// lump behaviours.
enum RenderKind : int { kSpark = 1, kUnrotated, kCameraAndDirection, kCamera, kDirection, kFree };

}  // namespace

bool qv_VFX_SelectUpdateKernelByForce(const qvV3& force) {
    return force.x * force.x + force.y * force.y + force.z * force.z == 0.0f;
}

int qv_VFX_SelectUpdateKernel(const QV::VFXBehaviour& behaviour) {
    const bool emitterSpace = (behaviour.flags & QV::kVFXBehaviourUseWorldSpace) == 0;
    const bool noSecondary = (behaviour.flags & QV::kVFXBehaviourHasSecondaryEffect) == 0;
    const bool noDrag = behaviour.dragFactor.IsAlwaysZero();
    const bool noForce = qv_VFX_SelectUpdateKernelByForce(behaviour.forceVector);
    // The flags count as 0 or 1. Emitter space, no secondary effect, drag present and no force
    // give 1 + 8 + 4 + 0 + 1 = 14, table index 13, which is UpdateSlots<false, false, true,
    // false>.
    return 1 + 8 * emitterSpace + 4 * noSecondary + 2 * noDrag + noForce;
}

int qv_VFX_SelectRenderKernel(std::uint32_t flags, std::uint32_t vertexFormat) {
    if (flags & QV::kVFXBehaviourLumpModelsReady) return 0;
    int group;
    // The lit test comes first, so a lit format ignores its texture-set field. Among unlit ones
    // 0x1000 and 0x1800 go to group 3, while 0 and 0x800 go to group 5; emitter space then adds
    // one.
    if (vertexFormat & kLitFormatBits) group = 1;
    else if ((vertexFormat & kTextureSetField) > kOneTextureSet) group = 3;
    else group = 5;
    if (!(flags & QV::kVFXBehaviourUseWorldSpace)) ++group;
    const bool camera = flags & QV::kVFXBehaviourFaceCamera;
    const bool direction = flags & QV::kVFXBehaviourFaceDirection;
    int kind;
    // The order is a priority: sparks ignore the rotation and facing flags, and the facing flags
    // count only when rotation is in use.
    if (flags & QV::kVFXBehaviourSparkify) kind = kSpark;
    else if (!(flags & QV::kVFXBehaviourUseRotation)) kind = kUnrotated;
    else if (camera && direction) kind = kCameraAndDirection;
    else if (camera) kind = kCamera;
    else if (direction) kind = kDirection;
    else kind = kFree;
    // An unlit 0x1000 format in emitter space is group 4; with rotation and camera facing alone
    // the kind is 4, so the result is 6 * 3 + 4 = 22.
    return 6 * (group - 1) + kind;
}

// ---- Update kernels ---------------------------------------------------------------------------------

// A namespace of their own: the unity build puts other effects sources with helpers of the same names
// into this one.
namespace {
namespace update {

using QV::VFXEmitterTable;
using QV::VFXParticleSet;
using QV::VFXTransform;

// Sizes the fixed arrays of SlotAttractors; GatherAttractors clamps to it, so attractors past the
// tenth have no effect.
constexpr int kMaxAttractors = 10;
// The floor of squared distances and sizes (2^-23).
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kCaptureFactor = 0.1f;
constexpr float kCaptureCap = 0.1f;
constexpr float kLargest = 3.4028235e38f;

qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 Scale(const qvV3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float LengthSquared(const qvV3& a) { return a.x * a.x + a.y * a.y + a.z * a.z; }

qvV3 Rotate(const qvQuat& q, const qvV3& v) {
    qvV3 out;
    qv_Quat_Rotate(&out, v, q);
    return out;
}
qvV3 Apply(const VFXTransform& t, const qvV3& p) { return Add(Rotate(t.rotation, p), t.translation); }
// rotate(q*, w) - rotate(q*, t)
qvV3 ApplyInverse(const VFXTransform& t, const qvV3& w) {
    // Undoing the rotation on the point and on the translation separately equals undoing it on
    // their difference, so for a unit rotation this reverses Apply up to rounding.
    qvV3 a, b;
    qv_Quat_InvRotate(&a, w, t.rotation);
    qv_Quat_InvRotate(&b, t.translation, t.rotation);
    return Sub(a, b);
}

// A slot's attractors, gathered once per slot.
struct SlotAttractors {
    // Entries at or above count are meaningless. It stays 0 when gathering returns early, which
    // leaves the slot without pull or capture.
    int count = 0;
    std::array<float, kMaxAttractors> size{};
    std::array<float, kMaxAttractors> strength{};
    std::array<qvV3, kMaxAttractors> local{};  // emitter space
    std::array<qvV3, kMaxAttractors> world{};
    std::array<int, kMaxAttractors> captures{};  // black holes, in increasing index
    int captureCount = 0;
};

// The attractors the slot's maps describe. An attractor without an evaluated strength and size (or a slot
// without positions) does not act: the evaluation fills the maps for every index below the count.
void GatherAttractors(const VFXEmitterTable& table, std::int32_t slot, const VFXTransform& transform,
                      SlotAttractors& out) {
    const auto at = static_cast<std::size_t>(slot);
    int count = std::min(table.attractorCount[at], kMaxAttractors);
    if (count <= 0) return;
    const auto positions = table.attractorPositions.find(slot);
    const auto strengths = table.attractorStrengths.find(slot);
    const auto sizes = table.attractorSizes.find(slot);
    if (positions == table.attractorPositions.end() || !positions->second || strengths == table.attractorStrengths.end() ||
        sizes == table.attractorSizes.end())
        return;
    // The shortest source decides: a table count of 12 is clamped to 10, and with 10 strengths but
    // 4 sizes four attractors act. The positions are only tested for null, so they must cover this
    // count.
    count = std::min({count, static_cast<int>(strengths->second.size()), static_cast<int>(sizes->second.size())});
    const auto* definitions = static_cast<const QV::VFXAttractor* const*>(table.attractors[at]);
    for (int k = 0; k < count; ++k) {
        const auto i = static_cast<std::size_t>(k);
        out.size[i] = sizes->second[i];
        out.strength[i] = strengths->second[i];
        out.local[i] = positions->second[i];
        // Needed in emitter space too, because the capture test compares world positions in both
        // spaces.
        out.world[i] = Apply(transform, out.local[i]);
        // Without a definition an attractor still pulls but cannot capture.
        if (definitions && definitions[i] && definitions[i]->black_hole) out.captures[static_cast<std::size_t>(out.captureCount++)] = k;
    }
    out.count = count;
}

// A true argument means the feature is present, the reverse of the selector, which adds its
// weights for absence. The unused branches are dropped at compile time.
template <bool World, bool Secondary, bool Drag, bool Force>
void UpdateSlots(const QV::VFXBehaviour& behaviour, QV::VFXParticleRuntime& runtime) {
    VFXEmitterTable& table = runtime.GetEmitterTable();
    for (std::uint32_t slotIndex = 0; slotIndex < table.slotCount; ++slotIndex) {
        const auto slot = static_cast<std::int32_t>(slotIndex);
        VFXParticleSet* set = runtime.GetParticleSet(slot);
        if (!set || set->count <= 0) continue;
        // Both spaces skip a slot without its emitter's frame: the world-space kernels would have neither
        // attractor positions nor a bounds origin.
        // The emitter's frame as the job was scheduled with it (the instance moves it meanwhile).
        if (!table.transform[slotIndex]) continue;
        QV::VFXEmitterSnapshot& emitter = table.snapshot[slotIndex];
        const VFXTransform* transform = &emitter.transform;
        qvV3 force{0.0f, 0.0f, 0.0f};
        if constexpr (!World && Force) {
            // The table's entry only tells whether an inverse rotation was supplied; the value
            // comes from the snapshot, to match the transform used beside it. Otherwise the force
            // is turned back through that transform's own rotation.
            if (table.inverseRotation[slotIndex]) {
                force = Rotate(emitter.inverseRotation, behaviour.forceVector);
            } else {
                qv_Quat_InvRotate(&force, behaviour.forceVector, transform->rotation);
            }
        }
        SlotAttractors attractors;
        GatherAttractors(table, slot, *transform, attractors);

        // An inverted box, so the first point folded in replaces both corners.
        qvV3 boxMin{kLargest, kLargest, kLargest};
        qvV3 boxMax{-kLargest, -kLargest, -kLargest};
        std::int32_t youngest = 0, oldest = 0;
        const std::int32_t count = std::min(set->count, set->capacity);
        for (std::int32_t j = 0; j < count; ++j) {
            const auto p = static_cast<std::size_t>(j);
            const float step = set->stepTime[p];
            const float h = step * 0.5f;
            qvV3 position = set->position[p];
            qvV3 velocity = set->velocity[p];
            const VFXTransform& frame = World ? set->spawnTransform[p] : *transform;

            qvV3 pull{0.0f, 0.0f, 0.0f};
            if (attractors.count > 0) {
                qvV3 world{};
                if constexpr (World) world = Apply(frame, position);
                for (int k = 0; k < attractors.count; ++k) {
                    const auto i = static_cast<std::size_t>(k);
                    const qvV3 d = World ? Sub(attractors.world[i], world) : Sub(attractors.local[i], position);
                    float q = LengthSquared(d);
                    // Keeps the inverse square root finite when a particle sits exactly on the
                    // attractor; d is zero there, so the pull is zero as well.
                    if (!(q > kEpsilon)) q = kEpsilon;
                    const float z = attractors.size[i] > kEpsilon ? attractors.size[i] : kEpsilon;
                    // Normalises d, so the pull has length size times strength whatever the
                    // distance. For d = (3, 0, 4), size 2 and strength 0.5, q is 25 and f is about
                    // (0.6, 0, 0.8). A negative strength pushes away.
                    qvV3 f = Scale(d, qv_FastInvSqrt(q) * z * attractors.strength[i]);
                    // The pull was found in world axes, but this particle's position and velocity
                    // are kept in its spawn frame.
                    if constexpr (World) f = Rotate(set->spawnInverseRotation[p], f);
                    pull = Add(pull, f);
                }
            }

            qvV3 acceleration;
            if constexpr (Force) {
                const qvV3& carried = World ? set->spawnForce[p] : force;
                acceleration = {set->accelerationX[p] + (pull.x + carried.x), set->accelerationY[p] + (pull.y + carried.y),
                                set->accelerationZ[p] + (pull.z + carried.z)};
            } else {
                acceleration = {set->accelerationX[p] + pull.x, set->accelerationY[p] + pull.y,
                                set->accelerationZ[p] + pull.z};
            }

            // Half a step's change of velocity, applied before and after the drift. Without drag,
            // velocity 1, acceleration 2 and step 0.5 give a kick of 0.5, a drift of 1.5 * 0.5 =
            // 0.75 and a final velocity of 2. The pull is not evaluated again after the drift.
            const qvV3 kick = Scale(acceleration, h);
            qvV3 moved;
            if constexpr (Drag) {
                // Covers half a step and is applied twice, so the old velocity and the first kick
                // are damped twice, the second kick once. With velocity 10, kick 1 and damping 0.5
                // the drift uses 5.5 and the velocity ends at 3.25.
                const float damping = qv_VFX_Exp5(set->drag[p], h);
                const qvV3 half = Scale(Add(velocity, kick), damping);
                moved = Add(position, Scale(half, step));
                velocity = Scale(Add(half, kick), damping);
            } else {
                const qvV3 half = Add(velocity, kick);
                moved = Add(position, Scale(half, step));
                velocity = Add(half, kick);
            }
            position = moved;

            if (attractors.captureCount > 0) {
                // Tested at the position after the drift, so a particle that has just moved into
                // reach is captured in this step.
                const qvV3 world = Apply(frame, position);
                for (int c = 0; c < attractors.captureCount; ++c) {
                    const auto k = static_cast<std::size_t>(attractors.captures[static_cast<std::size_t>(c)]);
                    // Compared with a squared distance: size 0.4 gives 0.04, a radius of 0.2, and
                    // sizes from 1 upwards stop at 0.1, a radius of about 0.32.
                    float reach = kCaptureFactor * attractors.size[k];
                    if (reach > kCaptureCap) reach = kCaptureCap;
                    if (LengthSquared(Sub(attractors.world[k], world)) <= reach) {
                        // Puts the particle on the attractor's centre, converted back because
                        // positions are stored relative to the frame.
                        position = ApplyInverse(frame, attractors.world[k]);
                        velocity = Scale(velocity, -1.0f);
                        // Raises the age to the full life and never lowers it. The particle stays
                        // in the set here, so its index remains valid for the rest of the loop.
                        if (set->life[p] > set->age[p]) set->age[p] = set->life[p];
                        // The lowest-indexed black hole in reach wins; going on could reverse the
                        // velocity a second time.
                        break;
                    }
                }
            }
            // Comes after the capture test, so a captured particle hands over its new place and
            // reversed velocity.
            if constexpr (Secondary) qv_VFX_PlaceSecondaryEffect(*set, j, velocity, position, frame);
            set->velocity[p] = velocity;
            set->position[p] = position;

            if constexpr (World) {
                // Strict comparisons, so among equal ages the lowest index is kept. Ages already
                // include a capture in this step.
                if (set->age[p] > set->age[static_cast<std::size_t>(oldest)]) oldest = j;
                if (set->age[p] < set->age[static_cast<std::size_t>(youngest)]) youngest = j;
            } else {
                const float r = set->size[p];
                boxMin = {std::min(boxMin.x, position.x - r), std::min(boxMin.y, position.y - r), std::min(boxMin.z, position.z - r)};
                boxMax = {std::max(boxMax.x, position.x + r), std::max(boxMax.y, position.y + r), std::max(boxMax.z, position.z + r)};
            }
        }

        // The box goes to the instance's record once the job is done (VFXEmitterTable::PublishBounds).
        if (!table.bounds[slotIndex]) continue;
        // The table's bounds pointer is only tested; the box itself is written to the snapshot.
        QV::VFXEmitterBounds* bounds = &emitter.bounds;
        if constexpr (World) {
            const auto y = static_cast<std::size_t>(youngest), o = static_cast<std::size_t>(oldest);
            // The larger of the two sizes pads all three points. With the emitter at x = 0, the
            // youngest at 1, the oldest at 6 and r = 0.5, the box runs from -0.5 to 6.5 in x.
            const float r = set->size[o] > set->size[y] ? set->size[o] : set->size[y];
            const qvV3 points[] = {transform->translation, Apply(set->spawnTransform[y], set->position[y]),
                                   Apply(set->spawnTransform[o], set->position[o])};
            for (const qvV3& point : points) {
                boxMin = {std::min(boxMin.x, point.x - r), std::min(boxMin.y, point.y - r), std::min(boxMin.z, point.z - r)};
                boxMax = {std::max(boxMax.x, point.x + r), std::max(boxMax.y, point.y + r), std::max(boxMax.z, point.z + r)};
            }
        }
        bounds->minimum = boxMin;
        bounds->maximum = boxMax;
        bounds->worldSpace = World ? 1 : 0;
        // Set only once the box is filled in; the slots skipped above do not reach it.
        emitter.measured = true;
    }
}

using UpdateKernel = void (*)(const QV::VFXBehaviour&, QV::VFXParticleRuntime&);

// Member n at index n - 1: world space first, with secondary effect before without, drag before none,
// force before none (the numbering of qv_VFX_SelectUpdateKernel).
constexpr std::array<UpdateKernel, 16> kUpdateKernels = {
    UpdateSlots<true, true, true, true>,    UpdateSlots<true, true, true, false>,
    UpdateSlots<true, true, false, true>,   UpdateSlots<true, true, false, false>,
    UpdateSlots<true, false, true, true>,   UpdateSlots<true, false, true, false>,
    UpdateSlots<true, false, false, true>,  UpdateSlots<true, false, false, false>,
    UpdateSlots<false, true, true, true>,   UpdateSlots<false, true, true, false>,
    UpdateSlots<false, true, false, true>,  UpdateSlots<false, true, false, false>,
    UpdateSlots<false, false, true, true>,  UpdateSlots<false, false, true, false>,
    UpdateSlots<false, false, false, true>, UpdateSlots<false, false, false, false>,
};

}  // namespace update
}  // namespace

void qv_VFX_RunUpdateKernel(int member, const QV::VFXBehaviour& behaviour, QV::VFXParticleRuntime& runtime) {
    // The lower test matters because member - 1 becomes unsigned: 0 would turn into a huge index.
    if (member < 1 || member > static_cast<int>(update::kUpdateKernels.size())) return;
    update::kUpdateKernels[static_cast<std::size_t>(member - 1)](behaviour, runtime);
}
