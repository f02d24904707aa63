#include "game/vehicles/vehicle/recovery/CRecoveryController.h"

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/queries/qv_DynBodyQueries.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_VehicleStateLock.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/time/qv_Time.h"
#include "game/core/drivers/IVehicleDriver.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CRecoveryParameters.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehicleText.h"

namespace {

// The first step after a reset checks for a point at once: the last check lies this many intervals back.
constexpr float kQvFirstCheckIntervals = 1.1f;
// The recovery's crash-sound category and the sub-type of a recovery taken.
constexpr int kQvRecoverySoundCategory = 19;
constexpr int kQvRecoverySoundRecovered = 0;
constexpr int kQvRecoverySoundStick = 1;  // looping while the stick moves the car and as it fades after
// The quietest wobble sound that is still played.
constexpr float kQvAudibleVolume = 0.05f;
// Seconds values held as whole milliseconds: x 1000 plus this, truncated.
constexpr float kQvMsRounding = 0.0001f;
// The automatic checks wait this long after a wreck, and after a placement.
constexpr std::int32_t kQvPostponeMs = 5000;
constexpr float kQvPostponeSeconds = 5.0f;
constexpr std::int32_t kQvGraceMs = 1000;
constexpr float kQvGraceSeconds = 1.0f;
// A level exclusion point keeps recovery points this much beyond its radius away.
constexpr float kQvExclusionMargin = 1.0f;
// The wobble recovery: a stick that grew past this share (squared) of the first input, or turned
// against it, arms the kick.
constexpr float kQvWobbleGrowth = 1.21f;
constexpr float kQvWobbleReverse = -0.1f;
// A ray "without length limit" reaches this far when the level's size is not known.
constexpr float kQvUnboundedRayLength = 10000.0f;
constexpr const char* kQvDisallowedText = "UI_IG_HUD_MP_RECOVER_DISALLOWED_UCASE";
constexpr const char* kQvSuicideCancelledText = "UI_IG_HUD_SUICIDE_CANCELLED_UCASE";
// The interactive tutorial's gameplay event of a wobble kick.
constexpr int kQvTutorialKickEvent = 9;

}  // namespace

// A configuration event that puts one field of the controller back; it names the vehicle, whose end
// takes it out of the history.
template <class T>
class CRecoveryFieldEvent : public qvIDynConfigEvent {
public:
    CRecoveryFieldEvent(T* address, const CVehicle* owner) : m_saved(*address), m_address(address), m_owner(owner) {}
    void Apply() override { *m_address = m_saved; }
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_owner; }

private:
    T m_saved;
    T* m_address;
    const CVehicle* m_owner;
};

// The three events under the names the history shows.
class CTimeOfRecoveryChangeEvent : public CRecoveryFieldEvent<std::int32_t> {
    using CRecoveryFieldEvent::CRecoveryFieldEvent;
};
class CWobbleMagnituedeChangeEvent : public CRecoveryFieldEvent<qvV3> {
    using CRecoveryFieldEvent::CRecoveryFieldEvent;
};
class CRecoveryEventChangeEvent : public CRecoveryFieldEvent<RecoveryRecord> {
    using CRecoveryFieldEvent::CRecoveryFieldEvent;
};

namespace {

const CRecoveryParameters* RecoveryParameters() { return CRecoveryParameters::Current(); }

// Each value of the parameters, 0 without them.
template <class T>
T RecoveryValue(T CRecoveryParameters::*member) {
    const CRecoveryParameters* p = RecoveryParameters();
    return p ? p->*member : T{};
}

std::int32_t RecoverySecondsToMs(float seconds) { return static_cast<std::int32_t>(seconds * 1000.0f + kQvMsRounding); }

float RecoveryGameSeconds() { return static_cast<float>(Vehicles_GameTimeMs()) * 0.001f; }


bool RecoveryResimulating() {
    // Every re-simulation sets the mechanics' re-simulation mode (the physics' network re-run of the world
    // and a network human input's re-run of its own vehicle alike), so it answers for both network flags.
    return qv_Physics_GetResimulationMode() != 0;
}

bool RecoveryNetworkClient() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race && race->IsNetworkClient();
}

// A recovery of this vehicle travels as an input event when another machine must carry it out at the same
// step: always from a network client (the host decides), and from the host for a vehicle whose controls
// go out through a network input (carried out here alone, the car stayed where it was on every other
// machine and the copies of the race parted).
bool RecoveryTravels(const CVehicle& vehicle) {
    return RecoveryNetworkClient() || (!vehicle.IsOutsideNetworkRace() && vehicle.GetNetworkInput() != nullptr);
}

float RecoveryLengthSquared(const qvV3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

float RecoveryDistanceSquared(const qvV3& a, const qvV3& b) { return RecoveryLengthSquared({a.x - b.x, a.y - b.y, a.z - b.z}); }

qvV3 RecoveryBodyPosition(const qvDynSimpleObject* body) {
    return body ? qvV3{body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]} : qvV3{};
}

float RecoveryBodySpeed(const qvDynSimpleObject* body) { return body ? std::sqrt(RecoveryLengthSquared(body->velocity)) : 0.0f; }

float RecoveryBodyUpY(const qvDynSimpleObject* body) { return body ? body->worldMatrix.m[1][1] : 1.0f; }

// The box of the body's collision shape in its frame (empty without a shape).
qvBox RecoveryBodyBox(const qvDynSimpleObject* body) { return body && body->shape ? body->shape->bounds : qvBox{}; }

qvV3 RecoveryBoxCentre(const qvDynSimpleObject* body) {
    const qvBox box = RecoveryBodyBox(body);
    const qvV3 local{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    qvV3 world{};
    qv_V3_MulM34To(&world, local, body->worldMatrix);
    return world;
}

// A finite length for a ray "without length limit" from the point: to the far corner of the level's box
// (plus a margin), or 10000 when the level's size is not known.
float RecoveryRayLength(QV::Lump* root, const qvV3& origin) {
    qvBox box{};
    if (!root || QV::Lump::GetHierarchyBounds(root, &box, nullptr) != 0) return kQvUnboundedRayLength;
    float farthest = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        const qvV3 c{(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                     (corner & 4) ? box.max.z : box.min.z};
        farthest = std::max(farthest, RecoveryDistanceSquared(c, origin));
    }
    const float length = std::sqrt(farthest) + 1.0f;
    return std::isfinite(length) && length > 0.0f ? length : kQvUnboundedRayLength;
}

// The world ray from origin along the unit direction for the length, in the root lump's space.
QV::LumpRay RecoveryRayInto(QV::Lump* root, const qvV3& origin, const qvV3& direction, float length) {
    return QV::Lump::WorldSegment(root, origin, {direction.x * length, direction.y * length, direction.z * length});
}

}  // namespace

// ---- Life ---------------------------------------------------------------------------------------------------

CRecoveryController::CRecoveryController(CVehicle& vehicle) : m_vehicle(vehicle) { Reset(); }

void CRecoveryController::Reset() {
    m_requested = m_forced = m_automatic = 0;
    m_wobbleInput = {};
    m_wobbleActive = 0;
    m_groundCheckStart = m_lastGroundSeen = 0.0f;
    m_lastInBounds = 0;
    m_wobbleSoundTime = 0;
    m_scheduledTime = 0;
    m_recoverDelay = m_pendingDelay = 0;
    m_countDownActive = 0;
    m_recoveriesAllowed = RecoveryValue(&CRecoveryParameters::HowManyTimesRecovery);
    m_nextPointCheck = static_cast<float>(Vehicles_GameTimeMs()) -
                       kQvFirstCheckIntervals * RecoveryValue(&CRecoveryParameters::TimeBetweenChecks);
}

void CRecoveryController::Clear() {
    m_points.clear();
    Reset();
}

// ---- Step ---------------------------------------------------------------------------------------------------

void CRecoveryController::Step(int recover, bool aftertouch) {
    if (m_vehicle.firstOfPair) return;
    const std::int32_t now = Vehicles_GameTimeMs();
    const bool resimulating = RecoveryResimulating();
    const bool live = m_vehicle.HasPhysicsFlag26();
    if (recover != 0) m_vehicle.GetSlickStunt().Reset();

    // A tap: a press released within the hold time (plus the last step) asks for a recovery, unless a
    // wobble kick used the press. The allowance is the step's length rather than the last real frame's:
    // the step runs again on every machine of a network race, and a real frame's length differs between
    // them, so a tap would recover the car on one machine and not on another.
    if (!resimulating && live) {
        if (recover && !m_buttonHeld) {
            m_buttonHeld = 1;
            m_pressTime = now;
        } else if (!recover && m_buttonHeld) {
            m_buttonHeld = 0;
            const std::int32_t limit =
                RecoverySecondsToMs(RecoveryValue(&CRecoveryParameters::MaximumRecoverHoldTime)) + qv_Time_GetMechanicsStepMs();
            if (!m_holdConsumed && now - m_pressTime <= limit) RequestRecovery();
        } else if (!recover) {
            m_holdConsumed = 0;
        }
    }

    if (m_scheduledTime != 0 && m_scheduledTime - now <= 0 &&
        (!m_vehicle.IsWrecked() || now - m_scheduledTime >= kRecoveryWreckWaitMs)) {
        CarryOut(m_record);
        SetRecoveryTime(0);
        m_countDownActive = 1;
        m_forced = 0;
    }

    if (!resimulating && live && m_scheduledTime == 0 &&
        static_cast<float>(now) - m_nextPointCheck > RecoveryValue(&CRecoveryParameters::TimeBetweenChecks)) {
        RecordPoint(now, aftertouch);
    }

    if (!m_requested) {
        if (live && !resimulating && !m_forced) RunAutomaticChecks(now);
        if (!m_requested) return;
    }
    if (resimulating || !live) return;
    if (m_scheduledTime == 0) {
        // The local human hears the request taken, once per request (the request stays up for every
        // frame of the count-down).
        const IVehicleOwner* owner = m_vehicle.GetOwner();
        const qvDynSimpleObject* body = m_vehicle.GetBody();
        if (owner && owner->GetPlayerKind() == kVehiclePlayer_LocalHuman && body) {
            CrashSounds_PlayAtLump(&m_vehicle.structure.crashSounds, 0.0f, kQvRecoverySoundCategory,
                                   kQvRecoverySoundRecovered, body->lump, 1.0f, 1.0f);
        }
        BuildRecord(now);
    }
    if (RecoveryTravels(m_vehicle)) {
        if (m_scheduledTime == 0) {
            m_vehicle.SendRecoveryRequest(m_record);
        } else if (!m_forced) {
            RequestCancel();
        }
    } else if (m_scheduledTime == 0) {
        ScheduleOrPerform(m_record);
    } else if (m_scheduledTime - now > kRecoveryCancelMarginMs) {
        Cancel();
    }
    m_requested = 0;
}

void CRecoveryController::RecordPoint(std::int32_t now, bool aftertouch) {
    m_nextPointCheck = static_cast<float>(now);
    const float sine = RecoveryValue(&CRecoveryParameters::SinVerticality);
    const CVehicle* trailer = m_vehicle.GetTowedVehicle();
    if (m_vehicle.IsFitForRecoveryPoint(sine) && (!trailer || trailer->IsFitForRecoveryPoint(sine))) {
        const qvV3 here = RecoveryBodyPosition(m_vehicle.GetBody());
        if (m_points.empty() ||
            RecoveryDistanceSquared(m_points.back().position, here) > RecoveryValue(&CRecoveryParameters::DistanceBetweenChecksSquared)) {
            RecoveryPoint point;
            point.TakeFrom(m_vehicle);
            if (!IsExcluded(point.position)) {
                m_points.push_back(point);
                const std::size_t limit =
                    static_cast<std::size_t>(std::max(RecoveryValue(&CRecoveryParameters::NumberOfRecoveryPoints), 0));
                while (m_points.size() > limit) m_points.pop_front();
            }
        }
    }
    if (!aftertouch) m_wobbleActive = 0;
}

bool CRecoveryController::IsExcluded(const qvV3& point) const {
    const IVehicleRace* race = Vehicles_GetRace();
    if (const std::vector<VehicleRecoveryExclusion>* exclusions = race ? race->GetRecoveryExclusions() : nullptr) {
        for (const VehicleRecoveryExclusion& exclusion : *exclusions) {
            const float reach = exclusion.radius + kQvExclusionMargin;
            if (RecoveryDistanceSquared(point, exclusion.position) < reach * reach) return true;
        }
    }
    return IsOutOfBounds(point);
}

void CRecoveryController::RunAutomaticChecks(std::int32_t now) {
    const qvDynSimpleObject* body = m_vehicle.GetBody();
    if (!body) return;
    if (m_vehicle.GetControlSlot(kVehicleControl_NumWheelsOnGround)->GetInt() > 0) {
        m_groundCheckStart = m_lastGroundSeen = RecoveryGameSeconds();
    }
    const float autoTime = RecoveryValue(&CRecoveryParameters::AutoRecoveryTime);
    const std::int32_t limit = RecoverySecondsToMs(autoTime);
    qvV3 reference{};
    qv_V3_MulM34To(&reference, body->centreOfMass, body->worldMatrix);
    if (!IsOutOfBounds(reference)) {
        m_lastInBounds = now;
    } else if (m_lastInBounds != 0 && now - m_lastInBounds > limit &&
               (!m_vehicle.IsWrecked() || now - m_lastInBounds > limit + kRecoveryWreckWaitMs)) {
        m_lastInBounds = 0;
        RequestAutomatic();
    }
    if (m_groundCheckStart != 0.0f && RecoveryGameSeconds() - m_groundCheckStart > autoTime * 0.5f) {
        const IVehicleRace* race = Vehicles_GetRace();
        QV::Lump* root = race ? race->GetWorldRoot() : nullptr;
        // Without a level there is nothing to fall through.
        if (!root) return;
        const qvV3 centre = RecoveryBoxCentre(body);
        if (GroundWithin(RecoveryRayLength(root, centre))) {
            m_lastGroundSeen = RecoveryGameSeconds();
        } else if (m_lastGroundSeen != 0.0f && RecoveryGameSeconds() - m_lastGroundSeen > autoTime) {
            RequestAutomatic();
            m_lastGroundSeen = RecoveryGameSeconds();
        }
    }
}

void CRecoveryController::RequestAutomatic() {
    m_requested = m_forced = m_automatic = 1;
    m_pendingDelay = 0;
}

void CRecoveryController::BuildRecord(std::int32_t now) {
    const CVehicle* trailer = m_vehicle.GetTowedVehicle();
    RecoveryPoint point;
    const bool trailerPoint = ChooseRecoveryPoint(trailer != nullptr, &point);
    m_nextPointCheck = static_cast<float>(now + kRecoveryPointPauseMs);
    qv_DynConfigEvent_Add(new CRecoveryEventChangeEvent(&m_record, &m_vehicle), qv_Time_GetMechanicsMs());
    RecoveryRecord record;
    record.delay = static_cast<std::uint16_t>(std::clamp(m_pendingDelay, 0, 0xFFFF));
    record.heading = RecoveryRecord_EncodeHeading(point.heading);
    record.position = point.position;
    record.suicide = m_vehicle.CanPayForRecovery(m_automatic != 0) ? 0 : 1;
    record.automatic = m_automatic;
    if (trailerPoint) {
        record.hasTrailer = 1;
        record.trailerHeading = RecoveryRecord_EncodeHeading(point.trailerHeading);
        record.trailerPosition = point.trailerPosition;
    }
    m_record = record;
}

// ---- Requests -----------------------------------------------------------------------------------------------

void CRecoveryController::RequestRecovery() {
    if (RestrictionInForce() && !(RecoveryBodySpeed(m_vehicle.GetBody()) < RecoveryValue(&CRecoveryParameters::MaxSpeedAtWhichYouCanFullRecover)) &&
        !IsHighAboveGround()) {
        if (IVehicleOwner* owner = m_vehicle.GetOwner()) owner->Announce(VehicleText_Localise(kQvDisallowedText), kRecoveryPlainAnnouncement);
        return;
    }
    m_requested = 1;
    m_pendingDelay = m_recoverDelay;
    m_automatic = 0;
}

void CRecoveryController::ForceRecovery(bool automatic) {
    m_requested = m_forced = 1;
    m_pendingDelay = 0;
    m_automatic = automatic ? 1 : 0;
}

void CRecoveryController::RequestCancel() {
    if (m_scheduledTime == 0 || m_scheduledTime - Vehicles_GameTimeMs() <= kRecoveryCancelMarginMs || !RestrictionInForce()) return;
    if (RecoveryTravels(m_vehicle)) {
        m_vehicle.SendRecoveryCancel(m_record);
    } else {
        Cancel();
    }
}

bool CRecoveryController::IsEligible(bool full, bool strict) const {
    const qvDynSimpleObject* body = m_vehicle.GetBody();
    const float speed = RecoveryBodySpeed(body);
    if (full) {
        if (!RestrictionInForce() || speed < RecoveryValue(&CRecoveryParameters::MaxSpeedAtWhichYouCanFullRecover)) return true;
        if (strict) return false;
        return IsHighAboveGround();
    }
    if (strict && IsTiltedInAir()) return false;
    return RecoveryBodyUpY(body) <= RecoveryValue(&CRecoveryParameters::CosMinTilt) &&
           speed < RecoveryValue(&CRecoveryParameters::MaxSpeedAtWhichYouCanWobbleRecover);
}

bool CRecoveryController::RestrictionInForce() const {
    return !m_vehicle.IsOutsideNetworkRace() ? RecoveryValue(&CRecoveryParameters::RestrictRecoveryInMP)
                           : RecoveryValue(&CRecoveryParameters::RestrictRecoveryInSP);
}

bool CRecoveryController::GroundWithin(float length) const {
    const qvDynSimpleObject* body = m_vehicle.GetBody();
    const IVehicleRace* race = Vehicles_GetRace();
    QV::Lump* root = race ? race->GetWorldRoot() : nullptr;
    if (!body || !root || !(length > 0.0f)) return false;
    const QV::LumpRay ray = RecoveryRayInto(root, RecoveryBoxCentre(body), {0.0f, -1.0f, 0.0f}, length);
    // The ray starts inside the car, which hangs in the same world: without the filter a car falling
    // through the level would find its own body (or a part it lost) below it and never be recovered.
    qvVehicleStateHold hold;
    return QV::Lump::RayIntersect(root, ray, &kLumpOwner_GroundRayFilter, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool CRecoveryController::IsHighAboveGround() const {
    const float height = RecoveryValue(&CRecoveryParameters::MaxHeightAtWhichYouCanAlwaysFullRecover);
    if (m_vehicle.GetControlSlot(kVehicleControl_NumWheelsOnGround)->GetInt() != 0 || height == 0.0f) return false;
    return !GroundWithin(height);
}

bool CRecoveryController::IsTiltedInAir() const {
    const qvDynSimpleObject* body = m_vehicle.GetBody();
    if (!(RecoveryBodyUpY(body) <= RecoveryValue(&CRecoveryParameters::CosMinTilt))) return false;
    return !GroundWithin(m_vehicle.BoxRadius());
}

bool CRecoveryController::IsOutOfBounds(const qvV3& point) const {
    const IVehicleRace* race = Vehicles_GetRace();
    QV::Lump* area = race ? race->GetPlayAreaLump() : nullptr;
    if (!area) return false;
    // Both sides of the play area's faces count: from inside its volume the first face above faces up
    // and the first face below faces down. Looking up alone is not enough: under a play area whose
    // underside is open (or under its floor sheet) the first face above faces up as well, and a car that
    // fell through the level would count as in bounds for ever.
    const QV::LumpRayFilter filter{QV::kRayFilter_CullByFilter | QV::kRayFilter_BothSides, 0, 0, 0, 0, 0, 0};
    const float length = RecoveryRayLength(area, point);
    qvVehicleStateHold hold;
    for (const float up : {1.0f, -1.0f}) {
        const QV::LumpRay ray = RecoveryRayInto(area, point, {0.0f, up, 0.0f}, length);
        QV::LumpRayHit hit{};
        if (!QV::Lump::RayIntersectDetailed(area, ray, &filter, &hit, nullptr)) return true;
        if (!(hit.normal.y * up > 0.0f)) return true;
    }
    return false;
}

// ---- Points -------------------------------------------------------------------------------------------------

bool CRecoveryController::ChooseRecoveryPoint(bool with_trailer, RecoveryPoint* out) {
    QV_ASSERT_MSG(out, "ChooseRecoveryPoint needs its recovery point");
    if (m_points.empty()) {
        RecoveryPoint start;
        start.TakeFrom(m_vehicle);
        const qvM34& m = m_vehicle.GetStartMatrix();
        start.position = {m.m[3][0], m.m[3][1], m.m[3][2]};
        start.heading = RecoveryPoint_HeadingOf({m.m[2][0], m.m[2][1], m.m[2][2]});
        m_points.push_back(start);
    }
    const qvV3 newest = m_points.back().position;
    const qvV3 here = RecoveryBodyPosition(m_vehicle.GetBody());
    const float reach = RecoveryValue(&CRecoveryParameters::DistanceToRestartPointSquared);
    RecoveryPoint chosen;
    for (;;) {
        chosen = m_points.back();
        if (m_points.size() == 1) break;
        m_points.pop_back();
        const bool tooNear = RecoveryDistanceSquared(chosen.position, here) < reach || RecoveryDistanceSquared(chosen.position, newest) < reach;
        if (tooNear) continue;
        if (IsPlacementBlocked(with_trailer && chosen.hasTrailer, chosen.heading, chosen.position, chosen.trailerHeading,
                               chosen.trailerPosition)) {
            continue;
        }
        break;
    }
    *out = chosen;
    return with_trailer && chosen.hasTrailer;
}

bool CRecoveryController::IsPlacementBlocked(bool with_trailer, float heading, const qvV3& position, float trailer_heading,
                                             const qvV3& trailer_position) const {
    if (IsPlacementBlockedAt(heading, m_vehicle, position)) return true;
    CVehicle* trailer = m_vehicle.GetTowedVehicle();
    return with_trailer && trailer && IsPlacementBlockedAt(trailer_heading, *trailer, trailer_position);
}

bool CRecoveryController::IsPlacementBlockedAt(float heading, CVehicle& vehicle, const qvV3& position) {
    qv_ActivityWindow_Mark();
    const qvDynSimpleObject* body = vehicle.GetBody();
    if (!body) return false;
    qvM34 candidate{};
    qv_Dyn_HeadingMatrix(&candidate, position.x, position.y + RecoveryValue(&CRecoveryParameters::DropHeight), position.z, heading);
    const qvBox box = RecoveryBodyBox(body);
    IVehicleRace* race = Vehicles_GetRace();
    const int count = race ? race->GetVehicleCount() : 0;
    for (int i = 0; i < count; ++i) {
        CVehicle* other = race->GetVehicle(i);
        if (!other || other == &vehicle) continue;
        for (CVehicle* v : {other, other->GetTowedVehicle()}) {
            const qvDynSimpleObject* otherBody = v && v != &vehicle && v->IsInPlay() ? v->GetBody() : nullptr;
            if (otherBody && qv_Box_Overlap(box, RecoveryBodyBox(otherBody), &candidate, &otherBody->worldMatrix)) return true;
        }
    }
    // The live bodies are left out in a networked race: each machine sees them a little differently.
    QV::Lump* root = vehicle.FindWorldRoot();
    const std::uint32_t what = (root ? kQvOccupiedScene : 0u) | kQvOccupiedShapes |
                               (vehicle.IsOutsideNetworkRace() ? kQvOccupiedBodies : 0u);
    return qv_Dynamics_BoxOccupied(root, box, &candidate, nullptr, nullptr, what, vehicle.GetVehicleLump());
}

// ---- Scheduling and carrying out ----------------------------------------------------------------------------

void CRecoveryController::ScheduleOrPerform(const RecoveryRecord& record) {
    if (m_vehicle.firstOfPair) return;
    if (record.delay > 0) {
        qv_DynConfigEvent_Add(new CRecoveryEventChangeEvent(&m_record, &m_vehicle), qv_Time_GetMechanicsMs());
        m_record = record;
        SetRecoveryTime(Vehicles_GameTimeMs() + record.delay);
        m_countDownSeconds = record.delay / 1000;
        return;
    }
    CarryOut(record);
    m_forced = 0;
}

void CRecoveryController::CarryOut(const RecoveryRecord& record) {
    m_vehicle.structure.RepairParts();
    m_vehicle.SetPlacementMarker(-1);
    if (IVehicleDriver* driver = m_vehicle.OwnerDriver()) driver->Reset();
    m_vehicle.GetSlickStunt().Reset();
    m_vehicle.PlaceAtRecoveryRecord(record);
    // The recovered vehicle lands without taking the damage of its landing.
    VehicleDamage_ResetStructureAndArm(&m_vehicle);
    if (IVehicleDriver* driver = m_vehicle.OwnerDriver()) driver->OnRecoveryFinished();
}

void CRecoveryController::Cancel() {
    SetRecoveryTime(0);
    if (IVehicleOwner* owner = m_vehicle.GetOwner()) {
        owner->Announce(VehicleText_Localise(m_record.suicide ? kQvSuicideCancelledText : kRecoveryCancelledText),
                        kRecoveryPlainAnnouncement);
    }
    EndCountDown();
}

void CRecoveryController::Postpone() {
    const std::int32_t now = Vehicles_GameTimeMs();
    m_lastInBounds = now + kQvPostponeMs;
    m_groundCheckStart = m_lastGroundSeen = RecoveryGameSeconds() + kQvPostponeSeconds;
    SetRecoveryTime(0);
    m_countDownActive = 1;
}

void CRecoveryController::StartGrace() {
    m_lastInBounds = Vehicles_GameTimeMs() + kQvGraceMs;
    m_lastGroundSeen = RecoveryGameSeconds() + kQvGraceSeconds;
}

void CRecoveryController::SetRecoveryTime(std::int32_t time) {
    if (time == m_scheduledTime) return;
    qv_DynConfigEvent_Add(new CTimeOfRecoveryChangeEvent(&m_scheduledTime, &m_vehicle), qv_Time_GetMechanicsMs());
    m_scheduledTime = time;
    m_countDownActive = 0;
}

int CRecoveryController::CountDownKind() const { return m_record.suicide ? kSuicideCountDownKind : kRecoveryCountDownKind; }

void CRecoveryController::EndCountDown() {
    IVehicleOwner* owner = m_vehicle.GetOwner();
    if (!owner || owner->GetPlayerKind() != kVehiclePlayer_LocalHuman || owner->GetCountDown() == 0) return;
    owner->SetCountDown(0, CountDownKind());
    owner->ShowCountDown(CountDownKind());
}

void CRecoveryController::UpdateCountDown() {
    IVehicleOwner* owner = m_vehicle.GetOwner();
    const bool localHuman = owner && owner->GetPlayerKind() == kVehiclePlayer_LocalHuman;
    if (m_scheduledTime != 0) {
        const std::int32_t seconds = (m_scheduledTime - Vehicles_GameTimeMs()) / 1000;
        if (seconds != m_countDownSeconds) {
            m_countDownActive = 1;
            if (localHuman) owner->SetCountDown(seconds + 1, CountDownKind());
        }
        return;
    }
    if (!m_countDownActive) return;
    m_countDownActive = 0;
    EndCountDown();
}

// ---- Wobble ----------------------------------------------------------------------------------------------

void CRecoveryController::PlayWobbleSound(float volume, float semitones) {
    const qvDynSimpleObject* body = m_vehicle.GetBody();
    CrashSounds_PlayAtLump(&m_vehicle.structure.crashSounds, 0.0f, kQvRecoverySoundCategory, kQvRecoverySoundStick,
                           body ? body->lump : nullptr, volume, std::pow(2.0f, semitones / 12.0f));
}

void CRecoveryController::DecayWobbleSound(float limit_squared) {
    const CGameParameters* game = GameParameters_Current();
    const std::int32_t decay = game ? game->RecoverSounds_Car_DecayTime : 0;
    const float f = decay > 0 ? static_cast<float>(qv_Time_GetFrameTimeMs() - m_wobbleSoundTime) / static_cast<float>(decay)
                              : 1.0f;
    if (f < 1.0f && RecoveryResimulating()) return;
    float volume = 0.0f;
    float g = 0.0f;
    if (f < 1.0f) {
        const qvDynSimpleObject* body = m_vehicle.GetBody();
        qvV3 spin{};
        if (body) qv_Physics_GetWorldAngularVelocity(body, &spin);
        // Without a spin limit there is nothing to measure the spin against.
        g = limit_squared > 0.0f ? std::sqrt(RecoveryLengthSquared(spin) / limit_squared) : 0.0f;
        volume = (game->RecoverSounds_Car_MinVolume + (game->RecoverSounds_Car_MaxVolume - game->RecoverSounds_Car_MinVolume) * g) *
                 (1.0f - f);
    }
    if (volume <= kQvAudibleVolume) {
        m_wobbleSoundTime = 0;
        return;
    }
    PlayWobbleSound(volume, game->RecoverSounds_Car_MinPitch + (game->RecoverSounds_Car_MaxPitch - game->RecoverSounds_Car_MinPitch) * g);
}

int CRecoveryController::UpdateWobble(int state, bool eligible, const qvV3& stick, bool aftertouch, const qvM34& body) {
    if (m_vehicle.IsWrecked()) return kWobble_Idle;
    const bool wobbleMode = !aftertouch;
    const float limitSquared = wobbleMode ? RecoveryValue(&CRecoveryParameters::MaxWobbleOmegaSquared)
                                          : RecoveryValue(&CRecoveryParameters::MaxAfterTouchOmegaSquared);
    if (m_wobbleSoundTime != 0) DecayWobbleSound(limitSquared);
    if (!eligible) return kWobble_Idle;
    const bool tilted = body.m[1][1] <= RecoveryValue(&CRecoveryParameters::CosMinTilt);
    const bool stickZero = stick.x == 0.0f && stick.y == 0.0f && stick.z == 0.0f;
    if (!tilted && !aftertouch) return state == kWobble_Kicking ? Kick(stick, tilted, aftertouch, limitSquared) : state;
    switch (state) {
        case kWobble_Idle:
            if (!wobbleMode) return kWobble_Armed;
            if (RecoveryDistanceSquared(stick, m_wobbleInput) != 0.0f) {
                if (!m_vehicle.IsOutsideNetworkRace()) {
                    qv_DynConfigEvent_Add(new CWobbleMagnituedeChangeEvent(&m_wobbleInput, &m_vehicle),
                                          qv_Time_GetMechanicsMs());
                }
                m_wobbleInput = stick;
            }
            return kWobble_Holding;
        case kWobble_Holding: {
            if (stickZero) return kWobble_Armed;
            const float stored = RecoveryLengthSquared(m_wobbleInput);
            const float dot = stick.x * m_wobbleInput.x + stick.y * m_wobbleInput.y + stick.z * m_wobbleInput.z;
            // A first input of zero length: any stick has grown past it.
            const bool grown = stored == 0.0f || RecoveryLengthSquared(stick) / stored > kQvWobbleGrowth;
            return grown || dot < kQvWobbleReverse ? kWobble_Armed : kWobble_Holding;
        }
        case kWobble_Armed:
            if (stickZero) return kWobble_Armed;
            [[fallthrough]];
        default:
            m_holdConsumed = 1;
            m_requested = 0;
            return Kick(stick, tilted, aftertouch, limitSquared);
    }
}

int CRecoveryController::Kick(const qvV3& stick, bool tilted, bool aftertouch, float limit_squared) {
    IVehicleRace* race = Vehicles_GetRace();
    if (race && race->GetTutorialVehicle() == &m_vehicle) race->AddTutorialGameplayEvent(kQvTutorialKickEvent);
    qvDynSimpleObject* body = m_vehicle.GetBody();
    if (!body) return kWobble_Kicking;
    if (!aftertouch && !(tilted && RecoveryBodySpeed(body) < RecoveryValue(&CRecoveryParameters::MaxSpeedAtWhichYouCanWobbleRecover))) {
        return kWobble_Kicking;
    }
    if (IVehicleDriver* driver = m_vehicle.OwnerDriver()) driver->Reset();
    qvV3 spin{};
    qv_Physics_GetWorldAngularVelocity(body, &spin);
    if (aftertouch || limit_squared == 0.0f || RecoveryLengthSquared(spin) < limit_squared) {
        m_wobbleActive = 1;
        const float scale = qv_Time_GetMechanicsStep() * RecoveryValue(&CRecoveryParameters::FlipRate);
        qv_Physics_SetWorldAngularVelocity(body, {spin.x + stick.x * scale, spin.y + stick.y * scale, spin.z + stick.z * scale});
        // left out(dynamics): the dynamics vehicle's state value the kick resets (the dynamics vehicle keeps no
        // such value, and nothing says which of its values it is).
        const IVehicleOwner* owner = m_vehicle.GetOwner();
        if (owner && owner->GetPlayerKind() == kVehiclePlayer_LocalHuman && !RecoveryResimulating()) {
            const float c = std::sqrt(RecoveryLengthSquared(stick));
            const CGameParameters* game = GameParameters_Current();
            const float lowVolume = game ? game->RecoverSounds_Stick_MinVolume : 0.0f;
            const float highVolume = game ? game->RecoverSounds_Stick_MaxVolume : 0.0f;
            const float volume = lowVolume + (highVolume - lowVolume) * c;
            if (std::min(c, 1.0f) != 0.0f && volume > kQvAudibleVolume) {
                const float lowPitch = game ? game->RecoverSounds_Stick_MinPitch : 0.0f;
                const float highPitch = game ? game->RecoverSounds_Stick_MaxPitch : 0.0f;
                PlayWobbleSound(volume, lowPitch + (highPitch - lowPitch) * c);
                m_wobbleSoundTime = qv_Time_GetFrameTimeMs();
            }
        }
    }
    return kWobble_Kicking;
}
