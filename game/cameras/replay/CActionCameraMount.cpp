// The action replay camera: choosing an incident and filming it.
#include "game/cameras/replay/CActionCameraMount.h"

#include <cstdlib>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/mounts/ChaseMaths.h"
#include "game/cameras/replay/ReplayCameraShared.h"
#include "game/core/targets/ICameraTarget.h"

using chase_maths::Add;
using chase_maths::Point;
using chase_maths::Row;
using chase_maths::Scale;
using chase_maths::Sub;
using chase_maths::UnitOr;

namespace {

// The first search takes an incident at now itself.
constexpr std::int32_t kQvFromNow = -1;
// A segment hit this close to its end still sees the end.
constexpr float kQvSeesEnd = 0.9999f;

float DistanceSquared(const qvV3& a, const qvV3& b) { return qv_V3_Dot(Sub(a, b), Sub(a, b)); }

// The better of two incidents: the lower kind, or of one kind the one at least as strong.
bool Better(const CameraIncident& candidate, const CameraIncident& current) {
    return candidate.kind < current.kind ||
           (candidate.kind == current.kind && candidate.magnitude >= current.magnitude);
}

bool HasBox(const qvBox& box) {
    return box.max.x > box.min.x || box.max.y > box.min.y || box.max.z > box.min.z;
}

}  // namespace

CActionCameraMount::CActionCameraMount(const char* settingsName) : CPanningCameraMount(settingsName) {}

int CActionCameraMount::Activate() {
    CPanningCameraMount::Activate();  // with a target and a camera, a panning shot to start from
    m_state = kStateIdle;
    m_lookAtOverride = false;
    ActionStep(qv_Time_GetFrameTimeMs());
    return 0;
}

void CActionCameraMount::LookAtTarget() {
    if (m_lookAtOverride) {
        TiltedLookAt(m_lookAt);
        return;
    }
    CPanningCameraMount::LookAtTarget();
}

void CActionCameraMount::TiltedLookAt(const qvV3& point) {
    m_lookAt = point;
    m_lookAtOverride = true;
    // The look-at leaves the camera alone when the point is within 0.01 of it.
    LookAt(point, kIncidentTilt);
}

void CActionCameraMount::Refresh() {
    UpdateWater(kWaterDepth);
    ApplyWobble();
    CBaseCameraMount::Update();
}

int CActionCameraMount::Update() {
    const std::int32_t now = qv_Time_GetFrameTimeMs();
    if (now == m_lastUpdate && qv_Time_GetFrameDeltaMs() == 0) {
        // Paused: the picture only refreshes, unless the target changed.
        Refresh();
        if (GetTarget() != m_lastTarget) {
            m_lastTarget = GetTarget();
            CPanningCameraMount::Update();
        }
        return 0;
    }
    m_lastUpdate = now;
    m_lastTarget = GetTarget();
    m_lookAtOverride = false;
    if (!ActionStep(now)) {
        CPanningCameraMount::Update();
    } else {
        Refresh();
    }
    return 0;
}

// ---- Choosing the incident --------------------------------------------------------------------------------

void CActionCameraMount::FindIncident(std::int32_t now) {
    ReplayCameraShared& shared = qv_ReplayCameras_Shared();
    ICameraActionReplay* replay = qv_Cameras_GetServices().actionReplay;
    CameraIncident incident;
    std::int32_t offset = 0;
    if (!replay || replay->FindNextIncident(now, kQvFromNow, &incident, &offset) == 0 ||
        std::abs(offset) > kShotWindowMs) {
        m_state = kStateIdle;
        return;
    }
    // Further incidents close behind may make a better shot.
    std::int32_t lastOffset = offset;
    for (int i = 0; i < kMaxChain; ++i) {
        CameraIncident next;
        std::int32_t nextOffset = 0;
        if (replay->FindNextIncident(now, std::abs(lastOffset), &next, &nextOffset) == 0 ||
            std::abs(nextOffset) > kChainWindowMs) {
            break;
        }
        lastOffset = nextOffset;
        if (Better(next, incident)) {
            incident = next;
            offset = nextOffset;
        }
    }
    shared.incident = incident;
    shared.incidentTime = offset + now;
    if (std::abs(offset) > kShotWindowMs) {
        m_state = kStateIdle;
        return;
    }
    m_state = incident.kind;
    // An incident of no known kind, or a vehicle incident without its vehicle, has nothing to film.
    if (m_state < kStatePedestrian || m_state > kStateCrash || (m_state == kStateVehicle && !incident.vehicle)) {
        m_state = kStateIdle;
    }
    if (m_state == kStateCrash) {
        ICameraTarget* target = GetTarget();
        qvV3 p{};
        qvM34 m;
        target->GetPosition(&p);
        target->GetMatrix(&m);
        qvV3 x{};
        std::int32_t at = 0;
        LookAhead(kCrashLookAheadSquared, Row(m, 3), -1.0f, static_cast<float>(std::abs(offset)) / 1000.0f, &x, &at);
        if (incident.magnitude < kMinimumCrash || at == 0 || DistanceSquared(x, p) > kRangeSquared) {
            m_state = kStateIdle;
        } else {
            // Beyond where the target will be, seen from the crash, to one side or the other.
            const qvV3 d = Scale(UnitOr(Sub(x, incident.position), qvV3{}), kSideDistance);
            const qvV3 s{d.z, 0.0f, -d.x};
            const qvV3 up{0.0f, kHeight, 0.0f};
            const qvV3 a = ClampFrom(x, Add(Add(Add(x, d), s), up));
            const qvV3 b = ClampFrom(x, Add(Sub(Add(x, d), s), up));
            PlaceCamera(DistanceSquared(a, x) > DistanceSquared(b, x) ? a : b);
        }
    }
}

// ---- Filming it ---------------------------------------------------------------------------------------------

qvV3 CActionCameraMount::OtherPosition(QV::Lump* other) {
    ICameraTarget* target = GetTarget();
    qvV3 position{};
    if (!other) {
        // Nothing recorded beside the pedestrian: the target is the other side.
        if (target) target->GetPosition(&position);
        return position;
    }
    if (target && (other == target->GetLump() ||
                   (other->physicsObject && other->physicsObject == target->GetWaterPlane()))) {
        target->GetPosition(&position);
        return position;
    }
    qvM34 world;
    other->GetWorldMatrix(&world);
    if (other->physicsObject && HasBox(other->physicsObject->collisionBox)) {
        const qvBox& box = other->physicsObject->collisionBox;
        return Point(Scale(Add(box.min, box.max), 0.5f), world);
    }
    const QV::Lump* pattern = qv_DynPool_FindTemplateLump(other);
    if (pattern && pattern->physicsObject && HasBox(pattern->physicsObject->collisionBox)) {
        const qvBox& box = pattern->physicsObject->collisionBox;
        return Point(Scale(Sub(box.max, box.min), kTemplateBoundsScale), world);
    }
    return Row(world, 3);
}

void CActionCameraMount::PedestrianShot(std::int32_t now, const qvV3& f, const qvV3& v) {
    ReplayCameraShared& shared = qv_ReplayCameras_Shared();
    if (!(now < shared.incidentTime || !ReplayForward())) return;  // passed: the camera stays
    const qvV3 u = UnitOr(qvV3{f.x - v.x, 0.0f, f.z - v.z}, qvV3{});
    const qvV3 s{-u.z * kPedestrianSide, 0.0f, u.x * kPedestrianSide};
    bool drawn = false;
    if (shared.sideFactor == 0.0f) {
        shared.sideFactor = qv_RandomFloatSigned(1.0f);
        drawn = true;
    }
    auto spot = [&](float side) {
        return qvV3{f.x + u.x * kPedestrianBack + s.x * side, f.y + kPedestrianRaise,
                    f.z + u.z * kPedestrianBack + s.z * side};
    };
    const qvV3 k = spot(shared.sideFactor);
    PlaceCamera(k);
    qvV3 point{k.x, f.y + 2.0f * kPedestrianRaise, k.z};
    float fraction = 1.0f;
    if (SegmentHit(f, k, &fraction)) {
        // On the first shot of an incident a clear mirror spot is taken whole, and later shots stay on
        // that side. With both blocked the chosen spot stays, at its own clear fraction.
        if (drawn) {
            const qvV3 mirror = spot(-shared.sideFactor);
            if (!SegmentHit(f, mirror)) {
                PlaceCamera(mirror);
                fraction = 1.0f;
                shared.sideFactor = -shared.sideFactor;
            }
        }
        const qvV3 l = CameraPosition();
        point = qvV3{f.x + (l.x - f.x) * fraction, f.y + (l.y - f.y) * fraction + kPedestrianRaise,
                     f.z + (l.z - f.z) * fraction};
    }
    PlaceCamera(ClampFrom(f, point));
}

bool CActionCameraMount::ActionStep(std::int32_t now) {
    ICameraTarget* target = GetTarget();
    if (!target || !GetCameraLump()) return false;
    ReplayCameraShared& shared = qv_ReplayCameras_Shared();
    ICameraPedestrians* peds = qv_Cameras_GetServices().pedestrians;
    if (m_state == kStatePedestrian) {
        // The pedestrian has gone, unless it is dying on time.
        QV::Lump* lump = peds ? peds->GetPedestrianLump(shared.incident.pedestrian) : nullptr;
        const bool active = lump && (lump->flags & QV::Lump::ACTIVE) != 0;
        if (!active && !(peds && peds->IsPedestrianDeathDue(shared.incident.pedestrian))) m_state = kStateIdle;
    }
    if (m_state == kStateIdle) {
        FindIncident(now);
        if (m_state == kStateIdle) return false;
    }

    qvV3 p{};
    target->GetPosition(&p);
    qvV3 subject = p;  // what the end checks measure from
    qvV3 f{}, v{}, remembered{};
    switch (m_state) {
    case kStateVehicle: {
        shared.incident.vehicle->GetPosition(&subject);
        // Across from the target to the vehicle (a zero direction stays zero).
        const qvV3 across{subject.x - p.x, 0.0f, subject.z - p.z};
        const qvV3 u = UnitOr(across, across);
        qvV3 c = Add(subject, Scale(u, kSideDistance));
        c.y = subject.y + kVehicleHeight;
        PlaceCamera(ClampFrom(subject, c));
        TiltedLookAt(subject);
        FitNearPlane(kMinimumNear, true);
        break;
    }
    case kStateCrash:
        TiltedLookAt(p);
        FitNearPlane(kMinimumNear, true);
        break;
    default: {  // pedestrian
        remembered = CameraPosition();
        QV::Lump* pedLump = peds ? peds->GetPedestrianLump(shared.incident.pedestrian) : nullptr;
        if (!peds || !peds->GetPedestrianPosition(shared.incident.pedestrian, &f)) {
            qvM34 world = *qv_M34_Identity();
            if (pedLump) pedLump->GetWorldMatrix(&world);
            f = Row(world, 3);
        }
        v = OtherPosition(shared.incident.other);
        PedestrianShot(now, f, v);
        TiltedLookAt(f);
        FitNearPlane(kMinimumNear, true);
        break;
    }
    }

    // The end of the shot.
    const qvV3 camera = CameraPosition();
    if (std::abs(now - shared.incidentTime) > kShotWindowMs) {
        if (m_state == kStatePedestrian) shared.sideFactor = 0.0f;
        m_state = kStateIdle;
    }
    const bool passed = ReplayForward() ? shared.incidentTime < now : now < shared.incidentTime;
    if (passed) {
        if (m_state == kStateVehicle || m_state == kStateCrash) {
            if (DistanceSquared(camera, subject) > kReplaceDistanceSquared || SegmentHit(subject, camera)) {
                m_state = kStateIdle;
            }
        } else if (m_state == kStatePedestrian) {
            float fraction = 1.0f;
            if (SegmentHit(v, camera, &fraction) && fraction < kQvSeesEnd) {
                m_state = kStateIdle;
                shared.sideFactor = 0.0f;
            }
        }
    }
    if (m_state == kStatePedestrian &&
        (f.x - camera.x) * (f.x - camera.x) + (f.z - camera.z) * (f.z - camera.z) < kPedestrianTooCloseSquared) {
        // Too close across to see the pedestrian: give up this step.
        shared.sideFactor = 0.0f;
        PlaceCamera(remembered);
        return false;
    }

    UpdateWater(kWaterDepth);
    ApplyWobble();
    if (m_state != kStateIdle) return true;
    if (shared.retryDepth < kMaxRetryDepth) {
        ++shared.retryDepth;
        const bool running = ActionStep(now);
        --shared.retryDepth;
        return running;
    }
    ChooseShot();
    return false;
}
