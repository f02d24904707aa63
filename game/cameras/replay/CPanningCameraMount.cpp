// The trackside replay camera.
#include "game/cameras/replay/CPanningCameraMount.h"

#include <cmath>
#include <cstdlib>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/mounts/ChaseMaths.h"
#include "game/cameras/replay/ReplayCameraShared.h"
#include "game/core/targets/ICameraTarget.h"

using chase_maths::Add;
using chase_maths::Row;
using chase_maths::Scale;
using chase_maths::Sub;

namespace {

// How far around the target the look-ahead follows it, and where the fallback looks when the first
// choice is hidden.
constexpr float kQvFarLookAheadSquared = 10000.0f;  // 100 m
// Below this horizontal squared distance the target is standing still.
constexpr float kQvStillSquared = 0.01f;
// Limit on the horizontal length of the side vector. ChooseShot divides by that length, so near
// zero it gives up and leaves the old spot and interval in place.
constexpr float kQvShortSide = 0.1f;
constexpr std::int32_t kQvShotLimitMs = 5000;

// Height is left out, so a target that only moves up or down counts as standing still.
float HorizontalDistanceSquared(const qvV3& a, const qvV3& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z);
}

}  // namespace

CPanningCameraMount::CPanningCameraMount(const char* settingsName) : CBaseCameraMount(settingsName) {}

bool CPanningCameraMount::CanActivate() { return qv_AR_IsPlayingBack(); }

// A paused replay (speed 0) counts as forward.
bool CPanningCameraMount::ReplayForward() { return qv_AR_GetReplaySpeed() >= 0.0f; }

int CPanningCameraMount::Activate() {
    CBaseCameraMount::Activate();
    if (GetTarget() && GetCameraLump()) ChooseShot();
    return 0;
}

void CPanningCameraMount::LookAtTarget() {
    ICameraTarget* target = GetTarget();
    if (!target || !GetCameraLump()) return;
    qvV3 position;
    target->GetPosition(&position);
    LookAt(position, kLookTilt);
}

void CPanningCameraMount::LookAhead(float radiusSquared, const qvV3& centre, float startSeconds,
                                    float windowSeconds, qvV3* outPosition, std::int32_t* outTimeMs) {
    ICameraTarget* target = GetTarget();
    qv_AR_LastPositionWithin(radiusSquared, target ? target->GetWaterPlane() : nullptr, centre, startSeconds,
                             windowSeconds, outPosition, outTimeMs);
}

// The query takes a start and a direction, so the fraction runs from 0 at a to 1 at b. It is left
// unwritten when nothing is hit, which is why ClampFrom starts from 1.
bool CPanningCameraMount::SegmentHit(const qvV3& a, const qvV3& b, float* fraction) {
    SurfaceHit hit;
    if (!QuerySurface(a, Sub(b, a), kSightFilter, &hit)) return false;
    if (fraction) *fraction = hit.fraction;
    return true;
}

// The order of the arguments matters: a stays fixed and b moves. With a at (0,0,0), b at (10,0,0)
// and a hit at fraction 0.4 the result is (4,0,0).
qvV3 CPanningCameraMount::ClampFrom(const qvV3& a, const qvV3& b) {
    float fraction = 1.0f;
    if (!SegmentHit(a, b, &fraction)) return b;
    return Add(a, Scale(Sub(b, a), fraction));
}

qvV3 CPanningCameraMount::CameraPosition() {
    QV::Lump* lump = GetCameraLump();
    return lump ? Row(lump->localMatrix, 3) : qvV3{};
}

void CPanningCameraMount::PlaceCamera(const qvV3& position) {
    if (QV::Lump* lump = GetCameraLump()) lump->SetPosition(position);
}

// Builds a shot from the recorded path: e is where the target is headed, a is a point on the way
// there, and the camera goes to one side of a. Every early return keeps the previous position and
// interval.
void CPanningCameraMount::ChooseShot() {
    ICameraTarget* target = GetTarget();
    if (!target || !GetCameraLump()) return;
    qvV3 p;
    target->GetPosition(&p);
    qvM34 m;
    target->GetMatrix(&m);
    ICameraRaceContext* race = qv_Cameras_GetServices().race;
    if (race && race->IsCameraBlocked(p)) return;

    const std::int32_t now = qv_Time_GetFrameTimeMs();
    qvV3 e{};
    std::int32_t tE = 0;
    // Searches within 140 m (4 times 70 m squared) and up to 5 s. A tE still at 0 afterwards means
    // nothing was found.
    LookAhead(4.0f * kRangeSquared, p, -1.0f, static_cast<float>(kLookAheadSeconds), &e, &tE);
    // The gap is taken as an absolute value because recorded times lie behind now when the replay
    // runs backwards. With tE 4000 ms away and a draw of 1.0, d is 4000, the look-ahead for a
    // spans 2 s and the sight steps below are 250 ms.
    std::int32_t d = static_cast<std::int32_t>(static_cast<float>(std::abs(tE - now)) * qv_RandomFloat(0.8f, 1.5f));

    qvV3 v;
    qvV3 a;
    std::int32_t tA = 0;
    if (HorizontalDistanceSquared(e, p) < kQvStillSquared || tE == 0) {
        // Standing still (or nothing recorded): film it side on, where it is.
        v = Scale(Row(m, 2), -1.0f);
        d = 0;
        a = p;
    } else {
        v = Sub(e, p);
        LookAhead(kRangeSquared, p, -1.0f, static_cast<float>(d) * 0.5f / 1000.0f, &a, &tA);
        if (tA == 0) a = p;
    }

    // The travel direction turned a quarter turn in the ground plane: v (3,0,4) gives s (4,0,-3).
    // A nearly vertical v leaves s too short to use.
    const qvV3 s{v.z, 0.0f, -v.x};
    const float sideLength = std::sqrt(s.x * s.x + s.z * s.z);
    if (sideLength < kQvShortSide) return;
    // Scales s to between about 4.6 and 13.8. For s (4,0,-3), length 5, a draw of 1.0 gives t 2.76
    // and a sideways offset of (11.04,0,-8.28).
    const float t = kSideDistance / sideLength * qv_RandomFloat(0.333f, 1.0f);
    const float h = a.y + kHeight * qv_RandomFloat(0.3333f, 1.0f);
    // Both candidates are pulled in from a, so neither ends up behind scenery as seen from that
    // point.
    const qvV3 c1 = ClampFrom(a, qvV3{a.x + s.x * t, h, a.z + s.z * t});
    const qvV3 c2 = ClampFrom(a, qvV3{a.x - s.x * t, h, a.z - s.z * t});
    const float d1 = qv_V3_Dot(Sub(c1, a), Sub(c1, a));
    const float d2 = qv_V3_Dot(Sub(c2, a), Sub(c2, a));
    // The side with more room wins. When neither side was shortened the distances are practically
    // equal, and the small random term picks the side.
    qvV3 camera = d1 + qv_RandomFloatSigned(0.01f) > d2 ? c1 : c2;
    PlaceCamera(camera);

    const bool forward = ReplayForward();
    std::int32_t q = 0;
    if (tE != 0) {
        // The target is hidden from the new spot already, so the camera is pulled towards where
        // the target will be within the next second.
        if (SegmentHit(p, camera)) {
            qvV3 f{};
            LookAhead(kQvFarLookAheadSquared, p, -1.0f, 1.0f, &f, nullptr);
            camera = ClampFrom(f, camera);
            PlaceCamera(camera);
        }
        if (SegmentHit(e, camera)) {
            // Where the target comes back into sight: the shot lasts until then.
            const std::int32_t step = d / 16;
            qvV3 b = a;
            q = tA;
            // Walks along the recording from a until a point has a clear line to the camera or q
            // is 5000 ms from now. A d below 16 gives a step of 0, which would never advance, so
            // the loop is skipped.
            while (step != 0) {
                qvV3 next = b;
                LookAhead(kQvFarLookAheadSquared, b, static_cast<float>(std::abs(q - now)) / 1000.0f,
                          static_cast<float>(step) / 1000.0f, &next, nullptr);
                b = next;
                q = forward ? q + step : q - step;
                if (!SegmentHit(b, camera) || q >= now + kQvShotLimitMs || q <= now - kQvShotLimitMs) break;
            }
            // The interval is kept in replay time with the smaller time first. At now 20000, a
            // forward shot reaching 24000 is [20000, 24000]; a backward one reaching 16000 is
            // [16000, 20000], and Update then tests its start.
            m_shotStart = forward ? now : q;
            m_shotEnd = forward ? q : now;
            return;
        }
        q = tE;
    } else {
        // Nothing recorded ahead (the replay's first moment): a full look-ahead's shot from now. At time 0
        // this is the plain 5000 ms; counted from now it stays a full shot when the recording's state at time
        // 0 is found later in the replay (an absolute 5000 would end that shot before it began).
        q = now + static_cast<std::int32_t>(static_cast<float>(kLookAheadSeconds) * 1000.0f + 0.0001f);
    }
    m_shotStart = forward ? now : q;
    m_shotEnd = forward ? q : now;
}

// Keeps the current shot while the target is within 70 m and time remains, otherwise considers a
// new one. The base update runs even without a target or camera.
int CPanningCameraMount::Update() {
    ICameraTarget* target = GetTarget();
    QV::Lump* lump = GetCameraLump();
    if (target && lump) {
        qvV3 p;
        target->GetPosition(&p);
        const qvV3 c = CameraPosition();
        const float d2 = qv_V3_Dot(Sub(c, p), Sub(c, p));
        ReplayCameraShared& shared = qv_ReplayCameras_Shared();
        bool keep = false;
        if (d2 <= kRangeSquared) {
            const std::int32_t now = qv_Time_GetFrameTimeMs();
            const float speed = qv_AR_GetReplaySpeed();
            bool expired = false;
            // An end of 0 means no shot has been timed yet, and a paused replay does not use up a
            // shot.
            if (m_shotEnd != 0 && qv_AR_IsPlayingBack() && speed != 0.0f) {
                expired = speed >= 0.0f ? m_shotEnd <= now : m_shotStart >= now;
            }
            if (!expired) {
                // A good shot earns the right to one replacement. Without this exchange a poor new
                // spot would be replaced again on the next frame.
                shared.replacePermission = true;
                keep = true;
            }
        }
        // Past about 99 m (twice the squared range) the permission is not needed, so a target that
        // has left is picked up again.
        if (!keep && (shared.replacePermission || d2 > 2.0f * kRangeSquared)) {
            // Running out of time is not enough to cut: a target within 34.5 m and in plain sight
            // keeps its shot.
            if (d2 > kReplaceDistanceSquared || SegmentHit(p, c)) {
                ChooseShot();
                shared.replacePermission = false;
            }
        }
        // Turning follows any new placement, so a fresh spot faces its subject in the same frame.
        // The call is virtual, and the action camera aims elsewhere through it.
        LookAtTarget();
        FitNearPlane(kMinimumNear, true);
        UpdateWater(kWaterDepth);
        ApplyWobble();
    }
    return CBaseCameraMount::Update();
}
