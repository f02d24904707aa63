// The main chase camera's frame: up direction, framing, pivot, chase direction, height lag, clipping,
// ground clearance and aim.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/dollies/CMainChaseCameraDolly.h"
#include "game/cameras/mounts/ChaseMaths.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/mounts/CameraMountEffects.h"
#include "game/core/targets/ICameraTarget.h"

namespace {

using namespace chase_maths;

// The up direction blends towards the target's own up over this long after losing the ground.
constexpr float kQvUpBlendTime = 0.5f;
// An offset leaning further than this along the target's own up is pulled back to it.
constexpr float kQvOwnUpLean = 0.5f;
// The pivot follows the target's by this share per frame.
constexpr float kQvPivotKeep = 0.85f;
// The two shares add up to 1, so the smoothed pivot settles exactly on a target pivot that stands
// still.
constexpr float kQvPivotTake = 0.15f;
// The aim sits this much below the look pivot's height.
constexpr float kQvAimDrop = 0.4f;
// Above this speed the camera follows the motion; below the slow speed it looks along the nose.
constexpr float kQvFollowSpeed = 1.0f;
constexpr float kQvSlowSpeed = 0.1f;
// In between, the old direction weighs this much against the motion, and the hold grows as the car slows.
constexpr float kQvDirectionWeight = 10.0f;
constexpr float kQvSlowHold = 0.95f;
// The direction closes in at this rate per second of hold, and the hold runs down twice as fast as time.
constexpr float kQvDirectionRate = 5.268f;
constexpr float kQvHoldDrain = 2.0f;
// Ground clearance: the camera keeps this far above the ground, and at most half the way to a ceiling.
constexpr float kQvClearance = 1.4f;
constexpr float kQvProbeLift = 0.001f;
constexpr QV::LumpRayFilter kQvGroundFilter = {3, 0x80000000u, 0, 0x40000FFu, 16, 0, 0};

// Values of t outside 0 to 1 are not clamped but run past the ends, which Frame relies on for the
// target's extra distance.
float Lerp(float a, float b, float t) { return a * (1.0f - t) + b * t; }

float Degrees(float radians) { return radians / kDegreesToRadians; }

}  // namespace

// Order matters: the up direction and framing come first because the offset is built from them,
// then the chase direction that places the offset in the world, then the steps that move the
// camera out of obstacles, and the aim after those. Without a target or a camera lump nothing is
// changed.
int CMainChaseCameraDolly::Update() {
    ICameraTarget* target = GetTarget();
    QV::Lump* lump = GetCameraLump();
    if (!target || !lump) return 0;
    float e1 = 0.0f, e2 = 0.0f;
    if (!target->GetCameraOffsets(&e1, &e2)) e1 = e2 = 0.0f;
    const bool tilted = IsTiltedLookRequested();
    // The magnitude is used because a negative delta would make exp(-dt) larger than 1, and the
    // blends would run away from their goals.
    const float dt = std::fabs(qv_Time_GetFrameDelta());
    qvM34 m;
    target->GetMatrix(&m);

    ApplyUpDirection(m, dt, tilted);

    // The preset's default distance, once it changes and no distance was chosen.
    const float interpolation = m_grip.GetInterpolation();
    // A fraction of -1 means that no distance was chosen. Storing the interpolation ends that
    // state, so this branch stays idle until the fraction is -1 again and the grip's value differs
    // from the last one used.
    if (m_distanceFraction == -1.0f && interpolation != m_lastGripDefault) {
        m_lastGripDefault = interpolation;
        m_distanceFraction = interpolation;
        camera_effects::SetUiFloat(kDistanceProperty, interpolation * 100.0f);
    }

    float pitch = 0.0f, distance = 0.0f;
    Frame(e1, e2, &pitch, &distance);
    // The pitch is measured up from the horizontal: distance 5 at pitch 30 gives y = 2.5 and z =
    // -4.33, the minus sign putting the camera behind along the chase direction.
    m_offset.y = std::sin(pitch * kDegreesToRadians) * distance;
    m_offset.z = -std::cos(pitch * kDegreesToRadians) * distance;

    qvV3 pivot;
    target->GetLookPivot(&pivot);
    // The smoothing is done in the target's own space, so only a shift of the pivot within the
    // target lags; the target's travel is added when the pivot goes through its matrix.
    m_lookPivot = Add(Scale(m_lookPivot, kQvPivotKeep), Scale(pivot, kQvPivotTake));
    if (const std::uint32_t* words = target->GetCameraAnchor()) {
        float anchor[3];
        std::memcpy(anchor, words, sizeof(anchor));
        m_offset = Add(m_offset, qvV3{anchor[0], anchor[1], anchor[2]});
    }
    // The placement is later added to the world pivot, so the pivot is taken off here to keep the
    // framing measured from the target's origin.
    m_offset = Sub(m_offset, m_lookPivot);
    AddTiltCorrection();

    UpdateLookBack();
    const qvV3 direction = UpdateChaseDirection();
    UpdateReverseBlend();

    // Just the offset's z and y are used: z runs along the chase direction and y along m_up, so
    // the camera swings with the motion and not with the target's rotation.
    qvV3 placement = Add(Scale(direction, m_offset.z), Scale(m_up, m_offset.y));
    if (ZoomRequested()) {
        ApplyZoom();
    } else {
        ApplyLookAround(placement);
    }

    const qvV3 worldPivot = Point(m_lookPivot, m);
    // This changes the placement's height in place, so it has to run before the position is
    // written.
    ApplyHeightLag(worldPivot, dt, placement);
    WriteCameraPosition(Add(worldPivot, placement));

    ClipToBounds(m);
    KeepAboveGround();
    // A push out of a body moves the camera after it was clipped and may carry it into the level,
    // so the clip is repeated.
    if (PushOutOfBodies(worldPivot)) ClipToBounds(m);

    // Aiming waits until the position has settled; done earlier, the pivot would slip off its
    // place in the view by whatever the clipping moved.
    LookAtTarget();
    FitNearPlaneDefault();
    m_lastUpdateMs = qv_Time_GetFrameTimeMs();
    CChaseCameraDolly::Update();
    UpdateWater(kWaterDepth);
    ApplyWobble();
    return 0;
}

void CMainChaseCameraDolly::ApplyUpDirection(const qvM34& m, float dt, bool tilted) {
    ICameraTarget* target = GetTarget();
    qvV3 ground;
    if (target->GetGroundNormal(&ground)) {
        // The exponential makes the blend independent of the frame rate: one step of 1/30 s keeps
        // as much of the old direction as two of 1/60 s, about 97%.
        const float k = std::exp(-dt);
        m_up = Add(Scale(m_up, k), Scale(ground, 1.0f - k));
        return;
    }
    if (target->UsesOwnUp()) {
        const qvV3 x = Row(m, 0);
        // Flattening the target's x axis drops its roll, so the up direction built from it follows
        // pitch alone. A level target facing +Z gives z cross x = (0, 1, 0). The fallback covers
        // an x axis that points straight up or down.
        const qvV3 h = UnitOr(qvV3{x.x, 0.0f, x.z}, qvV3{1.0f, 0.0f, 0.0f});
        qvV3 k = qv_V3_CrossOf(Row(m, 2), h);
        const float lean = qv_V3_Dot(m_offset, k);
        if (lean > kQvOwnUpLean) m_offset = Add(m_offset, Scale(k, kQvOwnUpLean - lean));
        k = UnitOr(k, qvV3{1.0f, 0.0f, 0.0f});
        if (m_upBlendTimer > 0.0f) {
            m_upBlendTimer -= dt;
            const float blend = std::exp(-0.5f * dt);
            m_up = Add(Scale(m_up, blend), Scale(k, 1.0f - blend));
        } else {
            m_up = k;
        }
        return;
    }
    // Refilling the timer on each frame spent here gives the next change to the target's own up
    // its full blend time; once that runs out, m_up is set to it directly.
    m_upBlendTimer = kQvUpBlendTime;
    const float k = std::exp(-dt);
    m_up = Add(Scale(m_up, k), Scale(qvV3{0.0f, 1.0f, 0.0f}, 1.0f - k));
    if (tilted) {
        m_up = Add(Scale(m_up, k), Scale(Row(m, 1), 1.0f - k));
        // Two nearly opposite directions can cancel out in the blend, so the length is tested
        // before dividing by it.
        const float length = qv_V3_Length(m_up);
        m_up = length < kShortLength ? qvV3{0.0f, 0.0f, 1.0f} : Scale(m_up, 1.0f / length);
    }
}

// Entries 0 and 1 of each plane array are the two ends of the normal framing, 2 and 3 those of the
// reverse one. With distances 4 and 8, a fraction of 0.5 and e1 = 0.75, the weight is 1.25 and the
// distance 9, past the far end.
void CMainChaseCameraDolly::Frame(float e1, float e2, float* pitch, float* distance) {
    QV_ASSERT_MSG(pitch && distance, "the framing writes a pitch and a distance");
    const CameraPlaneDefinitions& planes = m_grip.GetPlanes();
    // Clamping also turns a fraction still at -1 into 0, the first end.
    const float v = std::min(1.0f, std::max(0.0f, m_distanceFraction));
    m_tilt = Lerp(planes.tilt[0], planes.tilt[1], v);
    // The target's extra distance may take the framing past either end.
    *distance = Lerp(planes.distance[0], planes.distance[1], v + e1);
    *pitch = Lerp(planes.pitch[0], planes.pitch[1], v) + m_pitchOffset + e2;
    const float w = m_reverseWeight;
    // The reverse framing is mixed in by weight. At weight 1 the pitch offset, e1 and e2 no longer
    // count, since they are part of the normal framing alone.
    if (w != 0.0f && m_grip.GetReverseCameraMode() == kReverseCameraUpLifting) {
        const float f = m_distanceFraction;
        *pitch = Lerp(planes.pitch[2], planes.pitch[3], f) * w + *pitch * (1.0f - w);
        *distance = Lerp(planes.distance[2], planes.distance[3], f) * w + *distance * (1.0f - w);
        m_tilt = Lerp(planes.tilt[2], planes.tilt[3], f) * w + m_tilt * (1.0f - w);
    }
}

// Converts the pivot's offset into the angle it spans at the camera's distance. With the offset at
// y = 0, z = -5 and a pivot height of 1.4, the first term is atan2(1, 5), about 11.3 degrees, and
// the second is 0. Frame assigns m_tilt anew on each Update, so the additions do not pile up.
void CMainChaseCameraDolly::AddTiltCorrection() {
    const float beta = qv_ATan2(m_offset.y, -m_offset.z);
    const float r = std::sqrt(m_offset.y * m_offset.y + m_offset.z * m_offset.z);
    m_tilt += Degrees(qv_ATan2(std::cos(beta) * (m_lookPivot.y - kQvAimDrop), r)) +
              Degrees(qv_ATan2(std::sin(beta) * m_lookPivot.z, r));
}

void CMainChaseCameraDolly::ApplyHeightLag(const qvV3& worldPivot, float dt, qvV3& placement) {
    const float halfLife = m_grip.GetHeightHalfLife();
    // A half-life of 0 would divide by zero: the height then follows at once.
    const float k = halfLife > 0.0f ? std::exp(-dt / halfLife) : 0.0f;
    // After a time equal to halfLife, exp(-1) or about 37% of the height gap is left.
    m_cameraHeight = (1.0f - k) * worldPivot.y + m_cameraHeight * k;
    // The lag fades with the fourth power of m_up.y: full when upright, 1/16 at 0.5 and nothing at
    // 0, so it does not jump when the up direction tips past the horizontal.
    if (m_up.y >= 0.0f) {
        const float up2 = m_up.y * m_up.y;
        placement.y += up2 * up2 * (m_cameraHeight - worldPivot.y);
    }
}

void CMainChaseCameraDolly::ClipToBounds(const qvM34& m) {
    float bounds[6];
    GetTarget()->GetBounds(bounds);
    // The bounds hold one corner in elements 0 to 2 and the opposite one in 3 to 5, in the
    // target's space; their midpoint is where the clipping line starts.
    const qvV3 centre = Point(qvV3{(bounds[0] + bounds[3]) * 0.5f, (bounds[1] + bounds[4]) * 0.5f,
                                   (bounds[2] + bounds[5]) * 0.5f},
                              m);
    qvV3 v = Sub(GetCameraPosition(), centre);
    ClipOffsetRaised(centre, v);
    WriteCameraPosition(Add(centre, v));
}

float CMainChaseCameraDolly::ClipOffsetRaised(const qvV3& centre, qvV3& offset) {
    float r = ClipOffsetToWorld(centre, offset);
    const float a = qv_V3_Dot(m_up, offset);
    if (r != 0.0f && a > 0.0f) {
        // Gives back height along m_up in proportion to 1 - r: with r = 0.6 and a height of 2, the
        // offset rises by 0.8. The raised offset has not been tested yet, so it is clipped again.
        offset = Add(offset, Scale(m_up, (1.0f - r) * a));
        r = ClipOffsetToWorld(centre, offset);
    }
    return r;
}

void CMainChaseCameraDolly::KeepAboveGround() {
    const qvV3 q = GetCameraPosition();
    LevelHit down;
    if (!QueryLevel(Add(q, qvV3{0.0f, kQvProbeLift, 0.0f}), qvV3{0.0f, -kQvClearance, 0.0f}, kQvGroundFilter, &down)) {
        return;
    }
    const float f1 = down.fraction;
    const qvV3 q2 = Sub(q, qvV3{0.0f, kQvProbeLift, 0.0f});
    // The upward probe reaches one clearance beyond the planned lift. If the ground is hit at
    // fraction 0.5, the lift is 0.7 and the probe 2.1 long; a ceiling at 0.4 of that limits the
    // lift to 0.42.
    const float a = (2.0f - f1) * kQvClearance;
    float e = (1.0f - f1) * kQvClearance;
    LevelHit up;
    if (QueryLevel(q2, qvV3{0.0f, a, 0.0f}, kQvGroundFilter, &up)) e = std::min(e, up.fraction * a * 0.5f);
    WriteCameraPosition(qvV3{q.x, q2.y + e, q.z});
}

// Picks a desired direction by speed and eases the stored one towards it. It may also reset
// m_cameraHeight, so it has to run before ApplyHeightLag. Without a target matrix the last
// direction is returned unchanged.
qvV3 CMainChaseCameraDolly::UpdateChaseDirection() {
    ICameraTarget* target = GetTarget();
    qvM34 m;
    if (!target || !GetTargetMatrix(&m)) return m_chaseDirection;
    const float dt = std::fabs(qv_Time_GetFrameDelta());
    const float pivotY = Point(m_lookPivot, m).y;

    const qvV3 u = m_up;
    qvV3 velocity{};
    // While the player looks around, the velocity stays zero, which leads to the slow case below
    // and so to the target's nose.
    if (!m_lookingAround) target->GetVelocity(&velocity);
    velocity = OntoPlane(velocity, u);
    const float s = qv_V3_Length(velocity);
    if (m_lookingBack) velocity = Scale(velocity, -1.0f);

    if ((target->IsExternallyMoved() || target->IsRocking()) && !target->UsesOwnUp()) m_directionHold = m_holdTime;

    const qvV3 fallback{1.0f, 0.0f, 0.0f};
    qvV3 desired;
    if (s > kQvFollowSpeed) {
        desired = UnitOr(velocity, fallback);
    } else if (s < kQvSlowSpeed) {
        desired = UnitOr(OntoPlane(Row(m, 2), u), fallback);
        m_directionHold = m_holdTime;
    } else {
        m_chaseDirection = UnitOr(OntoPlane(m_chaseDirection, u), fallback);
        desired = UnitOr(OntoPlane(Add(Scale(m_chaseDirection, kQvDirectionWeight), velocity), u), fallback);
        // At speed 0.5 the old direction weighs 10 against 0.5, so the motion bends it by 3
        // degrees at most, and the hold is raised to at least 0.475.
        m_directionHold = std::max(m_directionHold, (1.0f - s) * kQvSlowHold);
    }
    m_movingAgainstNose = qv_V3_Dot(Row(m, 2), desired) < 0.0f;

    if (target->TakeWasPlaced()) {
        // A hold of 0 makes k = 0 below, so a newly placed target gets its direction and height at
        // once instead of a sweep across the level.
        m_directionHold = 0.0f;
        m_cameraHeight = pivotY;
    }
    // A longer hold means a slower turn: 0.475 at 1/60 s keeps about 83% of the old direction.
    // Zero is handled apart because it would be a division by zero.
    const float k = m_directionHold == 0.0f ? 0.0f : std::exp(-dt * kQvDirectionRate / m_directionHold);
    m_chaseDirection = UnitOr(Add(Scale(m_chaseDirection, k), Scale(desired, 1.0f - k)), fallback);
    // The hold must not fall below 0, as a negative one would make k exceed 1.
    m_directionHold = std::max(0.0f, m_directionHold - kQvHoldDrain * dt);
    return m_chaseDirection;
}

void CMainChaseCameraDolly::LookAtTarget() {
    QV::Lump* lump = GetCameraLump();
    qvM34 m;
    if (!lump || !GetTargetMatrix(&m)) return;
    const qvV3 aim = Point(m_lookPivot, m);
    qv_M34_LookAt(&lump->localMatrix, aim, m_tilt, &m_up);
    // The matrix was written directly through its address, so the lump has to be told of the
    // change.
    lump->MarkMatrixDirty();
}
