// The AI driver: the blackboard, its history and the controls it hands to the vehicle, targets, contacts,
// random destinations and the recovery onto the route. The stun is in CAIVehicleDriverStun.cpp.
#include "game/ai/drivers/CAIVehicleDriver.h"

#include <algorithm>

#include "engine/dynamics/vehicle/qv_DynVehicleSetupOps.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/ai/route/AILevelRoutes.h"
#include "game/ai/route/AINodeGraph.h"
#include "game/ai/route/RouteMaths.h"
#include "game/core/targets/IAITarget.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/VehicleFlags.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/vehicles/vehicle/recovery/RecoveryRecord.h"
#include "game/vehicles/car/IVehicleOwner.h"

namespace {

using namespace ai_maths;

// The throttle rule's gain: one unit of speed short of the target is a fifth of full throttle.
constexpr float kQvThrottleGain = 0.2f;
// A stored destination is kept while the vehicle is at least 50 from it.
constexpr float kQvDestinationReachedSquared = 2500.0f;
constexpr int kQvDestinationDraws = 10;
// The recovery onto the route tries this many link ends, one unit above the node.
constexpr int kQvRecoveryTries = 4;
constexpr float kQvRecoveryLift = 1.0f;
// The control-disable bit of the vehicle's flags (the car held at the start): no throttle.
constexpr std::uint16_t kQvControlsDisabled = kVehicleFlag_ForceHandBrake;

qvM34 Identity() {
    qvM34 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    return m;
}

}  // namespace

CAIVehicleDriver::CAIVehicleDriver(CVehicle* vehicle)
    : CVehicleDriver(vehicle),
      m_history(kHistorySize),
      m_contacts(kContactSize),
      m_vehicle(vehicle),
      m_dynamics(vehicle ? vehicle->GetDynamicsVehicle() : nullptr) {
    GetConcussionType();
    CreateStunEffect();
}

CAIVehicleDriver::~CAIVehicleDriver() { delete m_stunLump; }

void CAIVehicleDriver::ResetBlackboard() {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    const qvV3 targetPoint = m_state.targetPoint;
    m_state = AIDriverState{};
    m_state.time = now;
    m_state.reverseChanged = now;
    m_state.pose = Identity();
    m_state.targetPoint = targetPoint;
}

void CAIVehicleDriver::Start() {
    m_graph = AI_GetLevelRoutes();
    m_nodeRoute.assign(m_graph ? m_graph->nodes.size() : 0, nullptr);
    ResetBlackboard();
    EndStun();
}

bool CAIVehicleDriver::FillControls(DriverControls* out, bool allowed) {
    if (!allowed) return false;
    const float steer = m_state.steer;
    const float throttle = m_state.throttle;
    out->steerLeft = steer < 0.0f ? -steer : 0.0f;
    out->steerRight = steer >= 0.0f ? steer : 0.0f;
    out->accelerate = throttle >= 0.0f ? throttle : 0.0f;
    out->brake = throttle < 0.0f ? -throttle : 0.0f;
    out->handbrake = m_state.handbrake;
    out->analogueSteering = kAnalogueSteering;
    out->doubleTap = m_state.doubleTap;
    out->powerup = m_state.powerup;
    out->recover = m_state.recover;
    out->horn = 0;
    out->repairRequest = 0;
    UpdateStunEffect();
    return true;
}

void CAIVehicleDriver::SetStartPlacement(const qvV3& position, const qvV3& heading) {
    m_startPosition = position;
    m_startHeading = heading;
    m_startTarget.SetPosition(position);
}

void CAIVehicleDriver::GetStartPlacement(qvV3* position, qvV3* heading) {
    QV_ASSERT_MSG(position && heading, "GetStartPlacement needs its position and heading");
    *position = m_startPosition;
    *heading = m_startHeading;
}

void CAIVehicleDriver::UpdateFromVehicle() {
    m_state.powerup = 0;
    m_state.doubleTap = 0;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (qv_Physics_GetResimulationMode() == 0) {
        m_history.Push(m_state);
        m_state.time = now;
    } else {
        // A re-simulated step takes the decisions of its first run: the newest record from before now.
        while (!m_history.Empty() && !(m_history.Newest().time < now)) m_history.DropNewest();
        // With nothing older kept, the blackboard stays as it is.
        if (!m_history.Empty()) m_state = m_history.Newest();
    }
    const qvDynSimpleObject* body = m_vehicle ? m_vehicle->GetBody() : nullptr;
    if (body) {
        m_state.pose = body->worldMatrix;
        const qvV3 v = body->velocity;
        m_state.localVelocity = {Dot(Row(m_state.pose, 0), v), Dot(Row(m_state.pose, 1), v), Dot(Row(m_state.pose, 2), v)};
    }
    m_state.maxSteer = m_dynamics ? m_dynamics->steeringFactor : 0.0f;
    m_state.handbrake = 0.0f;
    if (m_dynamics && m_dynamics->setup && m_dynamics->setup->changed.load(std::memory_order_relaxed)) {
        qv_DynVehicle_ReapplySetup(m_dynamics);
    }
    if (m_vehicle) {
        float bounds[6];
        m_vehicle->GetBounds(bounds);
        m_boundsMin = {bounds[0], bounds[1], bounds[2]};
        m_boundsMax = {bounds[3], bounds[4], bounds[5]};
    }
}

void CAIVehicleDriver::SetTarget(IAITarget* target) {
    m_state.target = target;
    m_state.targetPlayer = dynamic_cast<IGameRulesPlayer*>(target);
}

void CAIVehicleDriver::GoToPoint(const qvV3& point) {
    ClearTarget();
    m_state.targetPoint = point;
}

void CAIVehicleDriver::SetTargetSpeed(float speed) {
    m_state.targetSpeed = speed;
    ApplyThrottleRule();
}

void CAIVehicleDriver::ApplyThrottleRule() {
    float throttle = std::clamp((m_state.targetSpeed - m_state.localVelocity.z) * kQvThrottleGain, -1.0f, 1.0f);
    if (m_state.handbrake > 0.0f) throttle = 1.0f;
    if (m_vehicle && m_vehicle->HasFlag(kQvControlsDisabled)) throttle = 0.0f;
    m_state.throttle = throttle;
}

void CAIVehicleDriver::GetBrakeAndHandbrake(float* brake, float* handbrake) const {
    QV_ASSERT_MSG(brake && handbrake, "GetBrakeAndHandbrake needs its brake and handbrake");
    *brake = m_state.throttle < 0.0f ? -m_state.throttle : 0.0f;
    *handbrake = m_state.handbrake;
}

float CAIVehicleDriver::GetContactRate(const IGameRulesPlayer* player, std::int32_t windowMs) const {
    // A window of no length holds no share of anything (and must not divide).
    if (windowMs <= 0) return 0.0f;
    const std::int64_t oldest = static_cast<std::int64_t>(qv_Time_GetMechanicsMs()) - windowMs;
    int count = 0;
    for (std::size_t n = 0; n < m_contacts.Size(); ++n) {
        const AIContact& contact = m_contacts.Newest(n);
        if (contact.time < oldest) break;
        if (!player || contact.other == player) ++count;
    }
    return static_cast<float>(count) * 100.0f * static_cast<float>(qv_Time_GetMechanicsStepMs()) / static_cast<float>(windowMs);
}

void CAIVehicleDriver::AddContact(IGameRulesPlayer* other, float value) {
    m_contacts.Push({qv_Time_GetMechanicsMs(), other, value});
}

void CAIVehicleDriver::AddHitMemory(float value, float time) { m_hitMemory.Push({qv_Time_GetMechanicsMs(), value, time}); }

qvV3 CAIVehicleDriver::PickRandomDestination(QV::Random& random) {
    if (!m_graph || m_graph->links.empty()) return m_state.destination;
    const qvV3 position = Row(m_state.pose, 3);
    if (m_state.destinationValid && DistanceSquared(position, m_state.destination) >= kQvDestinationReachedSquared) {
        return m_state.destination;
    }
    const auto last = static_cast<std::int32_t>(m_graph->links.size()) - 1;
    const AINode* farthest = nullptr;
    float farthestSquared = -1.0f;
    for (int draw = 0; draw < kQvDestinationDraws; ++draw) {
        const AINode* node = m_graph->links[static_cast<std::size_t>(random.GetInt(0, last))].from;
        const float squared = DistanceSquared(position, node->position);
        if (squared > farthestSquared) {
            farthestSquared = squared;
            farthest = node;
        }
    }
    m_state.destination = farthest->position;
    m_state.destinationValid = 1;
    return m_state.destination;
}

bool CAIVehicleDriver::TryPlaceOnRoute(const AINode* node, const qvV3& direction) {
    QV_ASSERT_MSG(node, "TryPlaceOnRoute needs its node");
    IGameRulesPlayer* player = dynamic_cast<IGameRulesPlayer*>(m_vehicle->GetOwner());
    // An upright placement on the node facing along the link, tested and made one unit up.
    const qvV3 z = direction;
    const qvV3 x = Cross(kUp, z);
    const qvV3 y = Cross(z, x);
    qvM34 placement{};
    SetRow(&placement, 0, x);
    SetRow(&placement, 1, y);
    SetRow(&placement, 2, z);
    SetRow(&placement, 3, node->position);
    if (!player->IsPositionClear(placement, kQvRecoveryLift)) return false;
    if (!m_vehicle->IsOutsideNetworkRace()) {
        // Only this machine drives the car: placed here alone, the car stayed where it was on every other
        // machine. The placement travels as a recovery request with the car's controls, and every machine
        // carries it out at the same step.
        RecoveryRecord record;
        record.heading = RecoveryRecord_EncodeHeading(RecoveryPoint_HeadingOf(direction));
        record.position = node->position;
        record.automatic = 1;
        record.suicide = m_vehicle->CanPayForRecovery(true) ? 0 : 1;
        m_vehicle->SendRecoveryRequest(record);
    } else {
        player->Respawn(&placement, kQvRecoveryLift, false);
    }
    // The vehicle's own recovery checks leave a freshly placed vehicle alone for a moment.
    m_vehicle->GetRecoveryController().StartGrace();
    return true;
}

void CAIVehicleDriver::RecoverToRoute() {
    if (!m_vehicle || !m_graph || !dynamic_cast<IGameRulesPlayer*>(m_vehicle->GetOwner())) return;
    qvM34 world{};
    if (const qvDynSimpleObject* body = m_vehicle->GetBody()) {
        world = body->worldMatrix;
    } else {
        m_vehicle->GetMatrix(&world);
    }
    const qvV3 position = Row(world, 3);
    const AILink* link = AINodeGraph_FindNearestLink(m_graph, position, kAILinkType_Race);
    for (int attempt = 0; attempt < kQvRecoveryTries && link; ++attempt) {
        const bool fromBehind = AINodeGraph_IsAhead(m_graph, link->from->lapDistance, link->to->lapDistance);
        const AINode* end = fromBehind ? link->from : link->to;
        if (TryPlaceOnRoute(end, link->direction)) return;
        link = AINodeGraph_PreviousRaceLink(m_graph, link);
    }
    // Nowhere on the route fits: the vehicle recovers itself.
    m_vehicle->GetRecoveryController().ForceRecovery(false);
}
