// Hierarchy animations: the keys' evaluation, playing instances and their per-frame update.
#include "engine/dynamics/animation/qv_HierarchyAnim.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/animation/qv_CameraAnim.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/animation/qv_HierarchyAnimState.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_Time.h"

namespace {

// Key words of the interpolated types.
constexpr std::uint32_t kQvValue = 0;       // position and scalar keys: value, then in- and out-tangent
// A position key takes three words (x, y, z) per vector: value in 0 to 2, in-tangent in 3 to 5,
// out-tangent in 6 to 8.
constexpr std::uint32_t kQvPositionIn = 3;
constexpr std::uint32_t kQvPositionOut = 6;
constexpr std::uint32_t kQvScalarIn = 1;
constexpr std::uint32_t kQvScalarOut = 2;
// Each quaternion takes four words: q in 1 to 4, a in 5 to 8, b in 9 to 12. The evaluation does
// not read word 0.
constexpr std::uint32_t kQvRotationQ = 1;   // rotation keys: a word, q, tangents a and b, ease in, ease out
constexpr std::uint32_t kQvRotationA = 5;
constexpr std::uint32_t kQvRotationB = 9;
constexpr std::uint32_t kQvRotationEaseIn = 13;
constexpr std::uint32_t kQvRotationEaseOut = 14;
constexpr std::uint32_t kQvParentIndex = 0;  // parent-switch keys: the parent index, then a 3x4 matrix
// Stored row by row, three floats a row: row r, column c is word 1 + 3r + c, so the translation
// row is in words 10 to 12.
constexpr std::uint32_t kQvParentMatrix = 1;
// An out-tangent x of the largest float holds key 0's value up to the next key.
constexpr float kQvHoldTangent = FLT_MAX;
// Below this, two quaternions are too near for the sine form of the slerp.
constexpr float kQvSlerpNear = 1e-5f;
// GetBounds samples the animation this often (seconds).
constexpr float kQvBoundsStep = 0.04f;

qvHierarchyAnimState& Anims() { return qv_Dynamics_HierarchyAnimState(); }

qvQuat QvQuatAt(const qvHierarchyAnimTrack& track, std::size_t key, std::uint32_t word) {
    return {track.Float(key, word), track.Float(key, word + 1), track.Float(key, word + 2), track.Float(key, word + 3)};
}

// The slerp of the rotation keys: the sine form unless the two are nearly equal, never flipped to the
// shorter arc (the tangents were made for the path as stored).
qvQuat QvSlerp(const qvQuat& p, const qvQuat& q, float t) {
    // Rounding can push the dot product of unit quaternions just past 1, where acos gives NaN;
    // hence the clamp.
    const float d = std::clamp(p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w, -1.0f, 1.0f);
    float w0, w1;
    if (1.0f - d > kQvSlerpNear) {
        const float angle = std::acos(d);
        const float s = std::sin(angle);
        w0 = std::sin((1.0f - t) * angle) / s;
        w1 = std::sin(t * angle) / s;
    } else {
        // Here d is within 1e-5 of 1, so w0 is in effect 1 - t and the blend is linear. The sine
        // form would divide by a sine near 0.
        w0 = 1.0f - d * t;
        w1 = t;
    }
    return {p.x * w0 + q.x * w1, p.y * w0 + q.y * w1, p.z * w0 + q.z * w1, p.w * w0 + q.w * w1};
}

// Cubic Hermite between v0 and v1. The tangents are per key interval, not per second, as x runs
// from 0 to 1 whatever the interval's length. At x = 0.5 the weights are 0.5, 0.125, 0.5 and
// -0.125: from 0 to 10 with out0 = 8 and in1 = 0 the result is 1 + 5 = 6.
float QvHermite(float v0, float out0, float v1, float in1, float x) {
    const float x2 = x * x, x3 = x2 * x;
    const float h00 = 2.0f * x3 - 3.0f * x2 + 1.0f;
    const float h10 = x3 - 2.0f * x2 + x;
    const float h01 = -2.0f * x3 + 3.0f * x2;
    const float h11 = x3 - x2;
    return h00 * v0 + h10 * out0 + h01 * v1 + h11 * in1;
}

// Whether a lump is left alone by the pose: missing, its free joint broke, or (flag 0x2) not prepared for
// drawing in the last frame.
bool QvSkipLump(const qvHierarchyAnimInstance& instance, const QV::Lump* lump) {
    if (!lump || (lump->poolFlags & kQvLumpFreeJointBroken)) return true;
    if (!(instance.flags & kQvHierarchyAnimOnlyDrawn)) return false;
    // Only the low 16 bits are compared, so the counter may wrap: frame 65536 compares as 0, and
    // so does a stamp of -1 plus 1.
    return static_cast<std::int16_t>(lump->viewStamp + 1) != static_cast<std::int16_t>(qv_System_GetFrameCount());
}

// The parent-switch key at t: the lump goes under the named lump when its parent differs, and the pose is
// carried by the key's matrix.
void QvApplyParentSwitch(const qvHierarchyAnimTrack& track, const qvHierarchyAnimInstance& instance, float t,
                         QV::Lump* lump, qvM34* pose) {
    std::size_t k0 = 0, k1 = 0;
    float weight = 0.0f;
    // Only k0 counts, with no blending between keys. Find also returns the first key for times
    // before it, so that key already applies from the start.
    if (!qv_HierarchyAnimTrack_Find(track, t, &k0, &k1, &weight)) return;
    const std::int32_t index = track.Int(k0, kQvParentIndex);
    // An index out of range or a lump that was not found leaves the parent alone, but the key's
    // matrix is still applied below.
    QV::Lump* parent = index >= 0 && static_cast<std::size_t>(index) < instance.lumps.size() ? instance.lumps[static_cast<std::size_t>(index)] : nullptr;
    if (parent && lump->parent != parent) parent->AppendChild(lump);
    qvM34 key;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) key.m[r][c] = track.Float(k0, kQvParentMatrix + static_cast<std::uint32_t>(r * 3 + c));
    qv_M34_PostMul(pose, key);
}

void QvPoseGroup(const qvHierarchyAnimInstance& instance, const qvHierarchyAnimGroup& group, float t, QV::Lump* lump) {
    // Starting from the lump's own matrix keeps its translation when the group has no position
    // track or an empty one. Slots are indexed by track type minus 1.
    qvM34 pose = lump->localMatrix;
    if (const qvHierarchyAnimTrack* rotation = group.slots[kQvTrackRotation - 1].get())
        qv_HierarchyAnimTrack_EvaluateRotation(*rotation, t, &pose);
    if (const qvHierarchyAnimTrack* position = group.slots[kQvTrackPosition - 1].get()) {
        qvV3 at{pose.m[3][0], pose.m[3][1], pose.m[3][2]};
        qv_HierarchyAnimTrack_EvaluatePosition(*position, t, &at);
        pose.m[3][0] = at.x;
        pose.m[3][1] = at.y;
        pose.m[3][2] = at.z;
    }
    // The parent switch comes after rotation and position because its matrix multiplies the
    // finished pose, and before the world step below because that one must read the new parent.
    if (const qvHierarchyAnimTrack* parent = group.slots[kQvTrackParentSwitch - 1].get())
        QvApplyParentSwitch(*parent, instance, t, lump, &pose);
    // SetMatrix takes a world matrix for such a lump, so the pose, which is relative to the
    // parent, is carried by the parent's world matrix first.
    if ((lump->flags & QV::Lump::WORLD_ABSOLUTE) && lump->parent) {
        qvM34 parent_world;
        lump->parent->GetWorldMatrix(&parent_world);
        qv_M34_PostMul(&pose, parent_world);
    }
    lump->SetMatrix(pose);
}

// The box placed by the matrix, grown into out.
void QvGrowByPlacedBox(qvBox* out, const qvBox& box, const qvM34& m) {
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    // Both corners start at the translation. Each output axis then adds the smaller and the larger
    // product per input axis, which bounds the turned box without placing its eight corners. With
    // m[0][0] = -1 and x from 1 to 3 the products are -1 and -3, so x grows by -3 at min and -1 at
    // max.
    float min[3] = {m.m[3][0], m.m[3][1], m.m[3][2]};
    float max[3] = {m.m[3][0], m.m[3][1], m.m[3][2]};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const float a = m.m[i][j] * lo[i], b = m.m[i][j] * hi[i];
            min[j] += std::min(a, b);
            max[j] += std::max(a, b);
        }
    }
    out->min = {std::min(out->min.x, min[0]), std::min(out->min.y, min[1]), std::min(out->min.z, min[2])};
    out->max = {std::max(out->max.x, max[0]), std::max(out->max.y, max[1]), std::max(out->max.z, max[2])};
}

}  // namespace

// ---- Tracks --------------------------------------------------------------------------------------------------

float qvHierarchyAnimTrack::Float(std::size_t key, std::uint32_t word) const {
    // The words are raw 32-bit values and the float is read from their bits, not converted. With 9
    // words a key, word 6 of key 2 is words[24]. Neither index is checked.
    return std::bit_cast<float>(words[key * keyWords + word]);
}
std::int32_t qvHierarchyAnimTrack::Int(std::size_t key, std::uint32_t word) const {
    return static_cast<std::int32_t>(words[key * keyWords + word]);
}

// Finds the keys around t and how far t lies between them; false only for a track without keys. At
// or beyond either end both keys are the same and the weight is 0, so callers take a weight of 0
// as "use key0 alone". Times 0, 2, 6 and t = 3 give keys 1 and 2 with weight 0.25.
bool qv_HierarchyAnimTrack_Find(const qvHierarchyAnimTrack& track, float t, std::size_t* key0, std::size_t* key1,
                                float* weight) {
    QV_ASSERT_MSG(key0 && key1 && weight, "qv_HierarchyAnimTrack_Find needs its key0 and key1 and weight");
    const std::size_t count = track.KeyCount();
    if (count == 0) return false;
    *weight = 0.0f;
    if (t <= track.times[0]) {
        *key0 = *key1 = 0;
        return true;
    }
    if (t >= track.times[count - 1]) {
        *key0 = *key1 = count - 1;
        return true;
    }
    // The scan stops at the first time above t, so of several keys with the same time the last
    // becomes key0, and the weight's divisor is above 0.
    std::size_t k = 1;
    while (k < count && !(track.times[k] > t)) ++k;
    if (k == count) {  // only reached with unordered times: the last key holds
        *key0 = *key1 = count - 1;
        return true;
    }
    *key0 = k - 1;
    *key1 = k;
    *weight = (t - track.times[k - 1]) / (track.times[k] - track.times[k - 1]);
    return true;
}

bool qv_HierarchyAnimTrack_EvaluateScalar(const qvHierarchyAnimTrack& track, float t, float* out) {
    std::size_t k0 = 0, k1 = 0;
    float x = 0.0f;
    if (!qv_HierarchyAnimTrack_Find(track, t, &k0, &k1, &x)) return false;
    const float v0 = track.Float(k0, kQvValue);
    // The linear type reads just word 0 of both keys; its keys are not asked for tangents or a
    // hold.
    if (track.type == kQvTrackLinearScalar) {
        *out = v0 + (track.Float(k1, kQvValue) - v0) * x;
    } else if (x == 0.0f || track.Float(k0, kQvScalarOut) == kQvHoldTangent) {
        *out = v0;
    } else {
        *out = QvHermite(v0, track.Float(k0, kQvScalarOut), track.Float(k1, kQvValue), track.Float(k1, kQvScalarIn), x);
    }
    return true;
}

void qv_HierarchyAnimTrack_EvaluatePosition(const qvHierarchyAnimTrack& track, float t, qvV3* out) {
    QV_ASSERT_MSG(out, "qv_HierarchyAnimTrack_EvaluatePosition needs its vector");
    std::size_t k0 = 0, k1 = 0;
    float x = 0.0f;
    if (!qv_HierarchyAnimTrack_Find(track, t, &k0, &k1, &x)) return;
    float v[3];
    // The x of the out-tangent decides the hold for all three axes. Without this test the Hermite
    // form would be computed with a tangent of FLT_MAX.
    const bool hold = x == 0.0f || track.Float(k0, kQvPositionOut) == kQvHoldTangent;
    for (std::uint32_t a = 0; a < 3; ++a) {
        const float v0 = track.Float(k0, kQvValue + a);
        v[a] = hold ? v0
                    : QvHermite(v0, track.Float(k0, kQvPositionOut + a), track.Float(k1, kQvValue + a),
                                track.Float(k1, kQvPositionIn + a), x);
    }
    *out = {v[0], v[1], v[2]};
}

// Maps x to a weight that speeds up over the first a of the interval, runs evenly, then slows down
// over the last b. With a = b = 0.25, c is 2/3: x = 0.25 gives 1/6 from the first and the middle
// formula alike, and x = 0.5 gives 0.5. If ease_in is 0 while ease_out is not, x must be below 1,
// or the last line computes infinity times 0.
float qv_HierarchyAnim_EaseWeight(float x, float ease_out, float ease_in) {
    float a = ease_out, b = ease_in;
    const float sum = a + b;
    if (sum == 0.0f) return x;
    // Ease zones that overlap are scaled to fill the interval exactly: 0.9 and 0.6 become 0.6 and
    // 0.4.
    if (sum > 1.0f) {
        a /= sum;
        b /= sum;
    }
    const float c = 1.0f / (2.0f - a - b);
    // With a = 0 this branch is not reached for x of 0 or more, so there is no division by 0.
    if (x < a) return c / a * x * x;
    if (x < 1.0f - b) return (2.0f * x - a) * c;
    return 1.0f - c / b * (1.0f - x) * (1.0f - x);
}

void qv_HierarchyAnimTrack_EvaluateRotation(const qvHierarchyAnimTrack& track, float t, qvM34* pose) {
    std::size_t k0 = 0, k1 = 0;
    float x = 0.0f;
    if (!qv_HierarchyAnimTrack_Find(track, t, &k0, &k1, &x)) return;
    qvQuat q = QvQuatAt(track, k0, kQvRotationQ);
    // A weight of 0 means one key alone, whose quaternion is used as stored.
    if (x != 0.0f) {
        // An x of exactly 1, which rounding in the weight can give, skips the easing: its last
        // branch divides by the ease-in, which may be 0.
        if (x != 1.0f) x = qv_HierarchyAnim_EaseWeight(x, track.Float(k0, kQvRotationEaseOut), track.Float(k1, kQvRotationEaseIn));
        const qvQuat s1 = QvSlerp(q, QvQuatAt(track, k1, kQvRotationQ), x);
        const qvQuat s2 = QvSlerp(QvQuatAt(track, k0, kQvRotationA), QvQuatAt(track, k1, kQvRotationB), x);
        // Spherical cubic: s1 follows the keys, s2 the tangents a of k0 and b of k1. The blend
        // 2x(1 - x) is 0 at both keys, so the curve passes through them, and 0.5 midway.
        q = QvSlerp(s1, s2, 2.0f * x * (1.0f - x));
    }
    qv_M34_FromQuat(pose, q, false);
}

void qv_HierarchyAnimTrack_FireEvents(const qvHierarchyAnimTrack& track, float previous, float t,
                                      qvHierarchyAnimEventCallback callback, void* user) {
    if (!callback) return;
    // The range includes its lower end and leaves out its upper one, so neighbouring steps do not
    // fire a key twice: a key at 1.0 is left out of the step 0.9 to 1.0 and fires in 1.0 to 1.1.
    // Equal times fire nothing. A loop's wrap is not recognised: previous 4.9 and t 0.1 count as a
    // backward step over the keys between.
    const float from = std::min(previous, t), to = std::max(previous, t);
    const int forwards = t > previous ? 1 : 0;
    for (std::size_t k = 0; k < track.KeyCount(); ++k) {
        if (track.times[k] >= from && track.times[k] < to) callback(track.Int(k, 0), forwards, user);
    }
}

// ---- Animations and instances --------------------------------------------------------------------------

void qv_HierarchyAnim_Destroy(qvHierarchyAnim* animation) {
    if (!animation) return;
    // The instances go first, since they point at the animation. Next is read before the call
    // because it deletes the node. Pointers to these instances held elsewhere are invalid
    // afterwards.
    for (qvHierarchyAnimInstance* at = Anims().first; at;) {
        qvHierarchyAnimInstance* next = at->next;
        if (at->animation == animation) qv_HierarchyAnimInstance_Destroy(at);
        at = next;
    }
    delete animation;
}

qvHierarchyAnimInstance* qv_HierarchyAnim_CreateInstance(qvHierarchyAnim* animation, QV::Lump* root) {
    if (!animation) return nullptr;
    auto* instance = new qvHierarchyAnimInstance();
    instance->animation = animation;
    instance->lumps.reserve(animation->names.size());
    // One entry per name, null where the scene has no such lump, so that index i fits names,
    // groups and parent-switch indices alike. The lumps are borrowed.
    for (const auto& name : animation->names) instance->lumps.push_back(QV::Lump::FindByName(root, name.data()));
    instance->next = Anims().first;
    Anims().first = instance;
    return instance;
}

void qv_HierarchyAnimInstance_Destroy(qvHierarchyAnimInstance* instance) {
    if (!instance) return;
    // Walking the links rather than the nodes lets the first instance be unlinked in the same way
    // as any other.
    for (qvHierarchyAnimInstance** link = &Anims().first; *link; link = &(*link)->next) {
        if (*link != instance) continue;
        *link = instance->next;
        break;
    }
    delete instance;
}

// Poses the lumps at t and stores the time actually used. The result is false for a null instance
// and for a play-once one that has reached its end; a looping one wraps back below its length.
bool qv_HierarchyAnimInstance_SetTime(qvHierarchyAnimInstance* instance, float t) {
    if (!instance || !instance->animation) return false;
    const qvHierarchyAnim& animation = *instance->animation;
    const float length = animation.length;
    if (instance->flags & kQvHierarchyAnimPlayOnce) {
        t = t < 0.0f ? 0.0f : (t >= length ? length : t);
    } else {
        // Floor makes the wrap work in both directions: with length 4, t = 9 becomes 1, t = -1
        // becomes 3 and t = 4 becomes 0.
        t -= std::floor(t / length) * length;
    }
    for (std::size_t i = 0; i < animation.groups.size(); ++i) {
        QV::Lump* lump = i < instance->lumps.size() ? instance->lumps[i] : nullptr;
        // A skipped lump keeps its matrix while the instance's time moves on, so once posed again
        // it jumps straight to the current pose.
        if (QvSkipLump(*instance, lump)) continue;
        QvPoseGroup(*instance, animation.groups[i], t, lump);
    }
    instance->time = t;
    return t < length;
}

// Steps by dt as given; rate, speed and the pause flag are applied in qv_HierarchyAnims_Advance
// only.
bool qv_HierarchyAnimInstance_Advance(qvHierarchyAnimInstance* instance, float dt) {
    return instance && qv_HierarchyAnimInstance_SetTime(instance, instance->time + dt);
}

// A rate of 0 takes the instance out of the frame pass; a negative one plays it backwards.
void qv_HierarchyAnimInstance_SetRate(qvHierarchyAnimInstance* instance, float rate) {
    if (instance) instance->rate = rate;
}
void qv_HierarchyAnimInstance_Pause(qvHierarchyAnimInstance* instance) {
    // The flag only holds the frame pass: SetTime still poses a paused instance.
    if (instance) instance->flags |= kQvHierarchyAnimPaused;
}
void qv_HierarchyAnimInstance_Resume(qvHierarchyAnimInstance* instance) {
    if (instance) instance->flags &= ~kQvHierarchyAnimPaused;
}
void qv_HierarchyAnimInstance_Stop(qvHierarchyAnimInstance* instance) {
    if (!instance) return;
    // The lumps stay in their last pose, as nothing is evaluated here. The instance stays listed
    // and needs a new rate to play again.
    instance->rate = 0.0f;
    instance->time = 0.0f;
}

// Measures by really posing the lumps at each sample, and leaves the instance at time 0 whatever
// time it had. When no lump has a shape box the result stays inverted, with min above max.
void qv_HierarchyAnimInstance_GetBounds(qvHierarchyAnimInstance* instance, qvBox* out) {
    QV_ASSERT_MSG(out, "qv_HierarchyAnimInstance_GetBounds needs its box");
    *out = {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    if (!instance || !instance->animation) return;
    // The length itself is not sampled: 0.1 seconds gives samples at 0, 0.04 and 0.08.
    for (float t = 0.0f; t < instance->animation->length; t += kQvBoundsStep) {
        qv_HierarchyAnimInstance_SetTime(instance, t);
        for (const QV::Lump* lump : instance->lumps) {
            const qvBox* box = lump ? qv_DynPool_TemplateShapeBox(lump) : nullptr;
            // Local matrices are used, so each box is placed in its lump's parent space.
            if (box) QvGrowByPlacedBox(out, *box, lump->localMatrix);
        }
    }
    qv_HierarchyAnimInstance_SetTime(instance, 0.0f);
}

// ---- The playing list ------------------------------------------------------------------------------------

void qv_HierarchyAnims_SetSpeed(float factor) { Anims().speed.store(factor, std::memory_order_relaxed); }
// Relaxed order is enough for a flag that publishes no other data. It holds the active camera
// animation too, as Advance returns before reaching it.
void qv_HierarchyAnims_SetPaused(bool paused) { Anims().paused.store(paused, std::memory_order_relaxed); }
bool qv_HierarchyAnims_IsPaused() { return Anims().paused.load(std::memory_order_relaxed); }
qvHierarchyAnimInstance* qv_HierarchyAnims_First() { return Anims().first; }

void qv_HierarchyAnims_Advance(float dt) {
    qvHierarchyAnimState& s = Anims();
    if (dt == 0.0f || s.paused.load(std::memory_order_relaxed)) return;
    const float speed = s.speed.load(std::memory_order_relaxed);
    for (qvHierarchyAnimInstance* at = s.first; at; at = at->next) {
        if (at->rate == 0.0f || (at->flags & kQvHierarchyAnimPaused)) continue;
        // Rate 2, dt 0.016 and speed 0.5 move the time by 0.016. For play-once instances SetTime
        // clamps to exactly 0 or the length, which is why the test below can compare for equality.
        qv_HierarchyAnimInstance_SetTime(at, at->time + at->rate * dt * speed);
        // A play-once instance that reached either end waits there.
        if ((at->flags & kQvHierarchyAnimPlayOnce) && (at->time == 0.0f || at->time == at->animation->length))
            at->flags |= kQvHierarchyAnimPaused;
    }
    // The camera's instance is in the list too and was posed above if it plays. This call comes
    // last, so the pose from the camera's own clock, which ignores the speed factor, is the one
    // that stands.
    if (s.activeCamera && !qv_CameraAnim_IsPaused(s.activeCamera)) qv_CameraAnim_Update(dt);
}

void qv_HierarchyAnims_Update() {
    // A replay steps by the recorded period, so the animation keeps to the recording and not to
    // the current frame rate. The live delta is turned from ms to seconds: 16 gives 0.016.
    const float dt = qv_AR_IsPlayingBack() ? qv_AR_GetRecordedPeriod()
                                           : static_cast<float>(qv_Time_GetFrameDeltaMs()) * 0.001f;
    qv_HierarchyAnims_Advance(dt);
}

// Hands its argument back unchanged, so the caller's result passes through the hook.
int qv_HierarchyAnims_FrameHook(int result) {
    qv_HierarchyAnims_Update();
    return result;
}
