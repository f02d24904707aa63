// The cycling ride: a rider on the level's cycle route, steered by pure pursuit at a fixed speed, leaning
// into its turns, kept from riding into the rider ahead, pedalling in step with its animation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/ai/route/AINodeGraph.h"
#include "game/peds/animation/CLowLevelAnimation.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/animation/PedCycleRoute.h"
#include "game/peds/ped/CPed.h"

namespace {

constexpr float kTopSpeed = kPedRideTopSpeed;
constexpr float kRampMs = 1000.0f;
// A step moves the rider as if it lasted this long, whatever time was passed.
constexpr float kStepSeconds = 0.04f;
constexpr float kTurnBehind = 1.2f;
constexpr float kLeanPerTurn = -30.0f;
constexpr float kLeanLimit = 8.0f;
constexpr float kLeanFilter = 0.05f;
constexpr float kDismountLookAhead = 3.0f;
constexpr float kDismountClear = 4.5f;
constexpr float kBlockingDistance = 4.0f;
constexpr float kDismountLimitSeconds = 5.0f;
// The nearest-segment search of the ride.
constexpr std::uint32_t kRideSegmentMask = 513;

qvV3 Translation(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }
qvV3 Forward(const qvM34& m) { return {m.m[2][0], m.m[2][1], m.m[2][2]}; }

// The nearest point of the segment (clamped to its ends) and its distance from the point.
float DistanceToSegment(const AILink* link, const qvV3& p, qvV3* nearest = nullptr) {
    const qvV3 a = link->from->position;
    const qvV3 d{link->to->position.x - a.x, link->to->position.y - a.y, link->to->position.z - a.z};
    const float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    float s = len2 > 0.0f ? ((p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z) / len2 : 0.0f;
    s = std::clamp(s, 0.0f, 1.0f);
    const qvV3 q{a.x + d.x * s, a.y + d.y * s, a.z + d.z * s};
    if (nearest) *nearest = q;
    const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Turns every row of the matrix's orientation about Y by the angle (positive turns +z towards +x).
void TurnAboutY(qvM34& m, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    for (int r = 0; r < 3; ++r) {
        const float x = m.m[r][0], z = m.m[r][2];
        m.m[r][0] = x * c + z * s;
        m.m[r][2] = -x * s + z * c;
    }
}

// The orientation rows Y and Z turned by the angle about the matrix's own X axis.
qvM34 TurnedAboutX(const qvM34& base, float radians) {
    qvM34 m = base;
    const float c = std::cos(radians), s = std::sin(radians);
    for (int k = 0; k < 3; ++k) {
        m.m[1][k] = base.m[1][k] * c + base.m[2][k] * s;
        m.m[2][k] = -base.m[1][k] * s + base.m[2][k] * c;
    }
    return m;
}

}  // namespace

void CycleRig_Pose(const CPedBikeRig& rig, float fraction) {
    const float a = fraction * 2.0f * 3.14159265f;
    if (QV::Lump* crank = rig.pedal) {
        crank->localMatrix = TurnedAboutX(rig.pedalMatrix, a);
        crank->MarkMatrixDirty();
        // The pedals keep their attitude: their orientation undoes the crank's.
        for (QV::Lump* pedal = crank->firstChild; pedal; pedal = pedal->nextSibling) {
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) pedal->localMatrix.m[r][c] = crank->localMatrix.m[c][r];
            pedal->MarkMatrixDirty();
        }
    }
    for (std::size_t i = 0; i < rig.wheels.size(); ++i) {
        if (QV::Lump* wheel = rig.wheels[i]) {
            wheel->localMatrix = TurnedAboutX(rig.wheelMatrices[i], 2.0f * a);
            wheel->MarkMatrixDirty();
        }
    }
}

void CLowLevelAnimation::ApplyCyclistRecord(const void* payload) {
    if (!m_lump || !payload) return;
    const auto* in = static_cast<const std::uint8_t*>(payload);
    float values[5];
    std::memcpy(values, in, sizeof values);
    const float h = values[3] / 57.29578f;
    const float c = std::cos(h), s = std::sin(h);
    qvM34& m = m_lump->localMatrix;
    m = {{{c, 0.0f, -s}, {0.0f, 1.0f, 0.0f}, {s, 0.0f, c}, {values[0], values[1], values[2]}}};
    m_lump->MarkMatrixDirty();
    const std::int32_t time = qv_AR_GetAnimationTimeMs();
    if (m_current && m_current->animation) {
        const float t = (static_cast<float>(time - m_rateStamp) * m_rate + static_cast<float>(m_rateAccumulator) -
                         static_cast<float>(m_replayTimeOffset)) / 1000.0f + m_startOffset - m_overrunTotal;
        const float at = std::max(t, 0.0f);
        const float w = m_blendTime > 0.0f ? std::clamp(at / m_blendTime, 0.0f, 1.0f) : 1.0f;
        const float posed = PoseBlend(m_previous ? m_previous->animation : nullptr, m_previousFrame, m_current->animation,
                                      at, w, true, false);
        m_overrunTotal = std::max(0.0f, t - posed + m_overrunTotal);
    }
    m_lastAlignedTime = time;
    m_leanAngle = values[4];
    AlignToGround(m_ped ? &m_ped->GetComponents() : nullptr, false, true);
}

void CLowLevelAnimation::LeaveCycleRoute() {
    CPedCycleRoute* riders = m_manager ? m_manager->GetCycleRiders() : nullptr;
    if (riders && m_riderRecord && m_rideSegment) riders->UnregisterRider(*m_riderRecord, m_rideSegment);
    m_rideSegment = nullptr;
}

std::uint32_t CLowLevelAnimation::CyclingStep(const PedComponents* components, std::int32_t elapsedMs, bool pushed) {
    const AINodeGraph* graph = m_manager ? m_manager->GetCycleRoute() : nullptr;
    CPedCycleRoute* riders = m_manager ? m_manager->GetCycleRiders() : nullptr;
    if (!m_lump || !graph || !riders || graph->links.empty()) {
        m_state = PED_LLAS_ANIMATING;
        return m_state;
    }
    // Each ride step decides its state afresh (the step retires a blocked or finished request first).
    m_state = PED_LLAS_ANIMATING;
    // 1. The speed: the ramp over the first second of the ride, none while dismounting or standing.
    const bool riding = !m_current || (m_current->flags & kPedAnimFlagCycling);
    if (riding) {
        const float ridden = static_cast<float>(m_elapsed) + m_overrun * 1000.0f;
        m_rideSpeed = ridden < kRampMs ? (static_cast<float>(m_elapsed) / 1000.0f + m_overrun) * kTopSpeed : kTopSpeed;
    } else {
        m_rideSpeed = 0.0f;
    }
    qvM34& m = m_lump->localMatrix;
    // 2. Joining the route at the nearest segment, travelled the way the rider faces.
    if (!m_rideSegment) {
        const AILink* link = AINodeGraph_FindNearestLink(graph, Translation(m), kRideSegmentMask);
        if (!link) {
            m_state = PED_LLAS_ANIMATING;
            return m_state;
        }
        const qvV3 f = Forward(m);
        m_rideForward = link->direction.x * f.x + link->direction.y * f.y + link->direction.z * f.z >= 0.0f;
        qvV3 onto{};
        DistanceToSegment(link, Translation(m), &onto);
        ShiftSkinRoot(onto.x - m.m[3][0], onto.y - m.m[3][1], onto.z - m.m[3][2]);
        m.m[3][0] = onto.x, m.m[3][1] = onto.y, m.m[3][2] = onto.z;
        if (qvPhysicsObject* body = m_lump->physicsObject) {
            body->worldMatrix.m[3][0] = onto.x, body->worldMatrix.m[3][1] = onto.y, body->worldMatrix.m[3][2] = onto.z;
        }
        m_lump->MarkMatrixDirty();
        if (!m_riderRecord) m_riderRecord = std::make_unique<PedRiderRecord>();
        m_riderRecord->lump = m_lump;
        m_rideSegment = link;
        riders->RegisterRider(*m_riderRecord, link);
    }
    const qvV3 from = Translation(m);
    // 3. Forward by the speed over one step.
    const float advance = m_rideSpeed * kStepSeconds * m_rate;
    const qvV3 f = Forward(m);
    m.m[3][0] += f.x * advance;
    m.m[3][1] += f.y * advance;
    m.m[3][2] += f.z * advance;
    // 4. Pure pursuit of the route's point ahead, and the lean that follows the turn.
    qvV3 target{};
    AINodeGraph_PointAhead(graph, &target, AILinkStep{m_rideSegment, m_rideForward}, Translation(m));
    const float dx = target.x - m.m[3][0], dz = target.z - m.m[3][2];
    const float d = std::sqrt(dx * dx + dz * dz);
    if (d > 0.0f) {
        const float c = (f.x * dx + f.z * dz) / d;
        float turn = c < 0.0f ? kTurnBehind : std::sqrt(std::max(0.0f, 1.0f - c * c)) * 2.0f * m_rideSpeed / d;
        if (f.z * dx - dz * f.x < 0.0f) turn = -turn;
        m_turnRate = turn;
    } else {
        m_turnRate = 0.0f;
    }
    TurnAboutY(m, m_turnRate * kStepSeconds * m_rate);
    const float lean = std::clamp(kLeanPerTurn * m_turnRate, -kLeanLimit, kLeanLimit);
    m_leanAngle = kLeanFilter * lean + (1.0f - kLeanFilter) * m_leanAngle;
    m_lump->MarkMatrixDirty();
    // 5. The next segment once it is the nearer one.
    const AILinkStep next = AINodeGraph_StepLink(graph, AILinkStep{m_rideSegment, m_rideForward});
    if (next.link && next.link != m_rideSegment &&
        DistanceToSegment(next.link, Translation(m)) < DistanceToSegment(m_rideSegment, Translation(m))) {
        riders->UnregisterRider(*m_riderRecord, m_rideSegment);
        m_rideSegment = next.link;
        m_rideForward = next.forward;
        riders->RegisterRider(*m_riderRecord, m_rideSegment);
    }
    // 6. The pedalling, blended in from the previous animation.
    if (elapsedMs != 0) m_elapsed += static_cast<std::int32_t>(static_cast<float>(elapsedMs) * m_rate);
    const float t = static_cast<float>(m_elapsed) / 1000.0f + m_startOffset;
    float posed = t;
    if (m_current && m_current->animation) {
        const float at = std::max(t, 0.0f);
        const float blendTime = m_overrunTotal > 0.0f ? 0.0f : m_blendTime;
        const float w = blendTime > 0.0f ? std::clamp(at / blendTime, 0.0f, 1.0f) : 1.0f;
        posed = PoseBlend(m_previous ? m_previous->animation : nullptr, m_previousFrame, m_current->animation, at, w,
                          riding, false);
    }
    INavigationData* navigation = components ? components->navigation : nullptr;
    const PedRiderRecord& asker = *m_riderRecord;
    const AILinkStep at{m_rideSegment, m_rideForward};
    // 7. The dismount, once its animation has played (or after five seconds) and the way ahead is clear.
    if (!riding && (t > posed || posed > kDismountLimitSeconds)) {
        const qvV3 g = Forward(m);
        const qvV3 probe{m.m[3][0] + g.x * kDismountLookAhead, m.m[3][1] + g.y * kDismountLookAhead,
                         m.m[3][2] + g.z * kDismountLookAhead};
        qvV3 direction{};
        const bool open = !navigation || navigation->Trace(probe, &direction, m_moveOption, true);
        if (open && !riders->FindRiderAhead(kDismountClear, asker, at, nullptr)) m_state = PED_LLAS_FINISHED;
    }
    // 8. Time past the animation's end is carried.
    if (t > posed) CarryOverrun(t, posed);
    // 9. The navigation follows; a rider close ahead blocks the way.
    MoveByRootMotion(components, from, 1.0f, pushed);
    if (m_state != PED_LLAS_FINISHED && riders->FindRiderAhead(kBlockingDistance, asker, at, nullptr))
        m_state = PED_LLAS_BLOCKED;
    // 10.
    if (navigation) navigation->SetPosition(Translation(m));
    m_baseMatrix = m;
    return m_state;
}
