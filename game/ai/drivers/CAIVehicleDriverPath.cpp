// The AI driver's paths and steering: the path builders over the route graph, the segment under a point,
// the speed limit for the bends ahead within the vehicle's grip, the aim point, and the routines that turn
// them into steer, throttle, handbrake and target speed.
//
// Names: F is the front point (the vehicle's position moved along its forward axis by the box's front
// extent), G the goal (the target's position, else the target point), v the forward speed.
#include "game/ai/drivers/CAIVehicleDriver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/route/AINodeGraph.h"
#include "game/ai/route/RouteMaths.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/race/RaceBalancingValues.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/core/targets/IAITarget.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

using namespace ai_maths;

// The links a path starts and ends on: race links and links of the default type.
constexpr std::uint32_t kQvPathLinkMask = kAILinkType_Race | kAILinkType_Default;
constexpr std::uint32_t kQvRaceOrSecondary = kAILinkType_Race | kAILinkType_Secondary;
// A race link this near (in corridor distance) takes over as the start of a race-line route or line.
constexpr float kQvRaceLineReach = 20.0f;
// The race line covers this much link ahead.
constexpr float kQvRaceLineLength = 300.0f;
// The route costs: forward race, backward race, excluded, secondary, other; with the race-line preference
// the second, fourth and fifth rise.
constexpr AIRouteCosts kQvRouteCosts = {1.0f, 1.0f, 30.0f, 1.0f, 1.0f};
constexpr AIRouteCosts kQvRaceLineRouteCosts = {1.0f, 4.0f, 30.0f, 4.0f, 6.0f};
// Town mode: a segment the point stands more than this far below is a worse match than any other.
constexpr float kQvTownDepth = -5.0f;

// The speed limits: miles per hour to metres per second, the aim distance, the look-ahead for bends and
// slow zones, the corner grip, the slow-zone factor, the braking share of the grip, gravity.
constexpr float kQvMphToMetres = 0.44704f;
constexpr float kQvAimDistance = 20.0f;
constexpr float kQvBendLookAhead = 100.0f;
constexpr float kQvCornerGrip = 0.6f;
constexpr float kQvSlowZoneFactor = 0.7f;
constexpr float kQvBrakingShare = 0.8f;
constexpr float kQvGravity = 9.80665f;
constexpr float kQvBendRadius = 20.0f;  // a bend of angle theta has the radius 20 x tan(theta / 2)
constexpr float kQvMaxBendDegrees = 175.0f;
constexpr float kQvDegreesToRadians = 3.14159265358979323846f / 180.0f;
// SteerToward: a point not this far ahead is beside or behind.
constexpr float kQvAheadEpsilon = 1.1920929e-7f;
constexpr float kQvReversingSpeed = -1.0f;

// DriveToTarget: the speed without a limit, the reversing rules (the aim point's direction against the
// forward axis, the least and the most time in reverse, and the time after a change before reversing
// starts), the reversing speed and the speed below which the wheels lock, the handbrake speed.
constexpr float kQvNoLimit = 10000.0f;
constexpr float kQvReverseWhenBehind = -0.7f;
constexpr std::int32_t kQvMinReverseMs = 2000;
constexpr std::int32_t kQvMaxReverseMs = 4000;
constexpr float kQvReverseTargetSpeed = -20.0f;
constexpr float kQvReverseLockSpeed = -15.0f;
constexpr float kQvHandbrakeSpeed = 10.0f;
// ChargeTarget: above this steer the charge slows to 25 mph.
constexpr float kQvChargeHardSteer = 0.3f;
constexpr float kQvChargeSlowSpeed = 11.176f;

qvV3 Horizontal(const qvV3& v) { return Normalised({v.x, 0.0f, v.z}); }

// The speed of a bend between two horizontal directions within the cornering grip.
float CornerSpeed(const qvV3& u, const qvV3& w, float grip) {
    const float cosine = std::clamp(Dot(Horizontal(u), Horizontal(w)), -1.0f, 1.0f);
    const float theta = std::min(180.0f - std::acos(cosine) / kQvDegreesToRadians, kQvMaxBendDegrees);
    return std::sqrt(std::tan(theta * 0.5f * kQvDegreesToRadians) * kQvBendRadius * grip * kQvGravity);
}

// The distance a vehicle at speed v needs to brake to s with deceleration D, and the aim distance.
float BrakingReach(float v, float s, float braking) { return (v - s) / braking * (s + v) * 0.5f + kQvAimDistance; }

// The race's AI speed factor and cap (mph, 0 for none); outside a race 1 and no cap.
void RaceSpeedValues(float* factor, float* cap) {
    *factor = 1.0f;
    *cap = 0.0f;
    if (const ICurrentRace* race = ICurrentRace::Get()) {
        *factor = race->GetBalancingValues().aiSpeedFactor;
        *cap = race->GetBalancingValues().aiSpeedCap;
    }
}

AIPathSegment SegmentOnLink(const AILink& link, const qvV3& start, const qvV3& direction, float length,
                            std::uint32_t nodeType) {
    AIPathSegment segment;
    segment.start = start;
    segment.direction = direction;
    segment.side = link.side;
    segment.halfWidth = link.halfWidth;
    segment.length = length;
    segment.linkFlags = link.flags;
    segment.nodeType = nodeType;
    return segment;
}

// The link travelled from node a: its direction, negated when a is its to node.
AIPathSegment SegmentFrom(const AILink& link, const AINode* a) {
    const qvV3 direction = a == link.to ? Scale(link.direction, -1.0f) : link.direction;
    return SegmentOnLink(link, a->position, direction, link.length, a->type);
}

qvV3 SegmentEnd(const AIPathSegment& segment) { return Add(segment.start, Scale(segment.direction, segment.length)); }

bool SegmentContains(const AIPathSegment& segment, const qvV3& point, float* along) {
    const qvV3 offset = Sub(point, segment.start);
    const float t = Dot(offset, segment.direction);
    *along = t;
    if (t >= 0.0f && t <= segment.length) return std::fabs(Dot(offset, segment.side)) <= segment.halfWidth;
    const qvV3 end = t < 0.0f ? segment.start : SegmentEnd(segment);
    return DistanceSquared(point, end) < segment.halfWidth * segment.halfWidth;
}

// Town mode's order of two containing segments by the point's height h above each: any h of -5 or more
// beats one below; above, the smaller h; below, the larger.
bool TownBetter(float h, float best) {
    const bool high = h >= kQvTownDepth;
    const bool bestHigh = best >= kQvTownDepth;
    if (high != bestHigh) return high;
    return high ? h < best : h > best;
}

}  // namespace

qvV3 CAIVehicleDriver::GetFrontPoint() const {
    // A vehicle without a box (nothing of its model loaded) has its front where it stands.
    const float front = std::isfinite(m_boundsMax.z) ? m_boundsMax.z : 0.0f;
    return Add(Row(m_state.pose, 3), Scale(Row(m_state.pose, 2), front));
}

qvV3 CAIVehicleDriver::GetGoal() const {
    if (!m_state.target) return m_state.targetPoint;
    qvV3 goal = m_state.targetPoint;
    m_state.target->GetTargetPosition(&goal);
    return goal;
}

// ---- Path builders ---------------------------------------------------------------------------------------

void CAIVehicleDriver::BuildRoutePath(bool preferRaceLine, bool goalIsNode) {
    m_path.clear();
    m_raceLine = preferRaceLine ? 1 : 0;
    if (!m_graph) return;
    const qvV3 front = GetFrontPoint();
    const AILink* start = AINodeGraph_FindNearestLink(m_graph, front, kQvPathLinkMask);
    if (!start) return;
    // With the preference a start off the race and secondary routes gives way to a near one of them.
    if (preferRaceLine && (AILink_CurrentType(m_graph, start) & kQvRaceOrSecondary) == 0) {
        if (const AILink* routed = AINodeGraph_FindNearestLink(m_graph, front, kQvRaceOrSecondary)) {
            const float routedDistance = AILink_CorridorDistance(routed, front);
            if (routedDistance < kQvRaceLineReach || AILink_CorridorDistance(start, front) > routedDistance) start = routed;
        }
    }
    const qvV3 goal = GetGoal();
    const AILink* goalLink = nullptr;
    const AINode* goalNode = nullptr;
    if (goalIsNode) {
        goalNode = AINodeGraph_FindNearestNode(m_graph, goal);
    } else if ((goalLink = AINodeGraph_FindNearestLink(m_graph, goal, kQvPathLinkMask)) != nullptr) {
        const bool pastHalf = Dot(Sub(goal, goalLink->from->position), goalLink->direction) >= goalLink->length * 0.5f;
        goalNode = pastHalf ? goalLink->to : goalLink->from;
    }
    if (!goalNode) return;
    const bool startPastHalf = Dot(Sub(front, start->from->position), start->direction) > start->length * 0.5f;
    const AINode* startNode = startPastHalf ? start->to : start->from;
    if (startNode == goalNode || start == goalLink) return;

    m_nodeRoute.clear();
    AINodeGraph_FindRoute(m_graph, startNode, goalNode, preferRaceLine ? &kQvRaceLineRouteCosts : &kQvRouteCosts,
                          &m_nodeRoute);
    if (m_nodeRoute.size() < 2) return;
    // The start link leads up to the first route node when the route does not begin along it.
    if (AINodeGraph_FindLinkBetween(m_graph, m_nodeRoute[0], m_nodeRoute[1]) != start) {
        const AINode* other = startNode == start->to ? start->from : start->to;
        m_path.push_back(SegmentFrom(*start, other));
    }
    for (std::size_t i = 0; i + 1 < m_nodeRoute.size(); ++i) {
        const AILink* link = AINodeGraph_FindLinkBetween(m_graph, m_nodeRoute[i], m_nodeRoute[i + 1]);
        if (link) m_path.push_back(SegmentFrom(*link, m_nodeRoute[i]));
    }
    // The goal link beyond the goal node, when the route does not end along it.
    const std::size_t last = m_nodeRoute.size() - 1;
    if (goalLink && AINodeGraph_FindLinkBetween(m_graph, m_nodeRoute[last - 1], m_nodeRoute[last]) != goalLink) {
        m_path.push_back(SegmentFrom(*goalLink, goalNode));
    }
}

void CAIVehicleDriver::BuildRaceLinePath() {
    m_path.clear();
    if (!m_graph) return;
    const qvV3 front = GetFrontPoint();
    const AILink* link = AINodeGraph_FindNearestLink(m_graph, front, kQvPathLinkMask);
    if (!link) return;
    if ((AILink_CurrentType(m_graph, link) & kAILinkType_Race) == 0) {
        const AILink* race = AINodeGraph_FindNearestLink(m_graph, front, kAILinkType_Race);
        if (!race) return;
        const float raceDistance = AILink_CorridorDistance(race, front);
        // Far off the race route with an ordinary link nearer: no race line from here.
        if (raceDistance >= kQvRaceLineReach && !(AILink_CorridorDistance(link, front) > raceDistance)) return;
        link = race;
    }
    // The race line runs the way the cars race, towards increasing lap distance: the lap distances grow
    // from the starting grid along its forward axis, which is the way the grid faces the cars. From F's
    // projection on to the link's higher end, then over the next race links, each whole from its lower
    // end, until about 300 of road lie ahead.
    const bool higherIsTo = AINodeGraph_IsAhead(m_graph, link->from->lapDistance, link->to->lapDistance);
    const AINode* higher = higherIsTo ? link->to : link->from;
    const qvV3 lap = AINodeGraph_GetLapDirection(m_graph, link);
    const float ahead = Dot(Sub(higher->position, front), lap);
    m_path.push_back(SegmentOnLink(*link, Sub(higher->position, Scale(lap, ahead)), lap, ahead, higher->type));
    float covered = -ahead;
    // Links of no length never fill the counter: a walk over every link twice is the most a graph can ask.
    for (std::size_t walked = 0; walked < 2 * m_graph->links.size(); ++walked) {
        covered += link->length;
        link = AINodeGraph_NextRaceLink(m_graph, link);
        if (!link || !(covered < kQvRaceLineLength)) break;
        const bool lowerIsFrom = AINodeGraph_IsAhead(m_graph, link->from->lapDistance, link->to->lapDistance);
        const AINode* lower = lowerIsFrom ? link->from : link->to;
        m_path.push_back(SegmentOnLink(*link, lower->position, AINodeGraph_GetLapDirection(m_graph, link), link->length,
                                       lower->type));
    }
    m_raceLine = 1;
}

void CAIVehicleDriver::RunPathRequest(std::int32_t request) {
    switch (request) {
        case kAIPathRequest_Route:
            BuildRoutePath(false, false);
            break;
        case kAIPathRequest_RouteRaceLine:
            BuildRoutePath(true, false);
            break;
        case kAIPathRequest_RouteToNode:
            BuildRoutePath(false, true);
            break;
        case kAIPathRequest_RouteToNodeRaceLine:
            BuildRoutePath(true, true);
            break;
        case kAIPathRequest_RaceLine:
            BuildRaceLinePath();
            break;
        default:
            break;
    }
}

// ---- Following --------------------------------------------------------------------------------------------

int CAIVehicleDriver::FindPathSegment(const qvV3& point, bool townMode) const {
    if (m_path.empty()) return -1;
    int found = -1;
    float bestHeight = 0.0f;
    for (std::size_t i = 0; i < m_path.size(); ++i) {
        const AIPathSegment& segment = m_path[i];
        float along = 0.0f;
        if (!SegmentContains(segment, point, &along)) continue;
        if (!townMode) {
            found = static_cast<int>(i);  // the last one in path order
            continue;
        }
        const float height = point.y - (segment.start.y + segment.direction.y * along);
        if (found < 0 || TownBetter(height, bestHeight)) {
            found = static_cast<int>(i);
            bestHeight = height;
        }
    }
    if (found >= 0) return found;
    float nearest = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < m_path.size(); ++i) {
        const AIPathSegment& s = m_path[i];
        const float distance = AI_CorridorDistance(s.start, s.direction, s.side, s.length, s.halfWidth, point);
        if (distance < nearest) {
            nearest = distance;
            found = static_cast<int>(i);
        }
    }
    return found;
}

bool CAIVehicleDriver::LimitSpeedAlongPath(int index, float* speedLimit, qvV3* aimPoint) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_path.size()) return false;
    float factor = 0.0f;
    float cap = 0.0f;
    RaceSpeedValues(&factor, &cap);
    if (cap != 0.0f) *speedLimit = std::min(*speedLimit, cap * kQvMphToMetres);
    // left out(dynamics): the dynamics vehicle's two grip modifier records: the dynamics vehicle's
    // description gives it none, so each counts 1.
    const float tyres = 1.0f;
    float g1 = 1.0f;
    float g2 = 1.0f;
    if (m_dynamics && m_dynamics->wheelCount >= kQvDynVehicleWheels) {
        g1 = std::min(m_dynamics->wheels[0].grip, m_dynamics->wheels[1].grip);
        g2 = std::min(m_dynamics->wheels[2].grip, m_dynamics->wheels[3].grip);
    }
    const std::size_t i = static_cast<std::size_t>(index);
    const AIPathSegment& segment = m_path[i];
    const qvV3 front = GetFrontPoint();
    const qvV3 offset = Sub(front, segment.start);
    const float along = Dot(offset, segment.direction);
    const float off = std::fabs(Dot(offset, segment.side));
    const qvV3 projection = Add(segment.start, Scale(segment.direction, along));

    float grip = factor * kQvCornerGrip * tyres;
    bool slow = (segment.nodeType & kAINodeType_SlowZone) != 0;
    for (std::size_t j = i + 1; j < m_path.size() && !slow; ++j) {
        slow = (m_path[j].nodeType & kAINodeType_SlowZone) && DistanceSquared(m_path[j].start, front) < kQvBendLookAhead * kQvBendLookAhead;
    }
    if (slow) grip *= kQvSlowZoneFactor;

    // The aim point: 20 units ahead of the projection less the offset from the centre line.
    bool aimed = false;
    float ahead = kQvAimDistance - off;
    if (ahead <= 0.0f) {
        *aimPoint = projection;
        aimed = true;
    } else {
        const float rest = segment.length - along;
        if (ahead <= rest) {
            *aimPoint = Add(projection, Scale(segment.direction, ahead));
            aimed = true;
        } else {
            ahead -= rest;
            for (std::size_t j = i + 1; j < m_path.size(); ++j) {
                if (ahead <= m_path[j].length) {
                    *aimPoint = Add(m_path[j].start, Scale(m_path[j].direction, ahead));
                    aimed = true;
                    break;
                }
                ahead -= m_path[j].length;
            }
        }
    }
    // On a loop link the AI takes every bend at speed.
    if (segment.linkFlags & kAILinkFlag_Loop) return aimed;

    const float braking = g1 * kQvGravity * factor * kQvBrakingShare * tyres;
    const float cornering = std::min(g1, g2) * grip;
    const float v = m_state.localVelocity.z;
    float distance = off;
    float s = CornerSpeed(Row(m_state.pose, 2), segment.direction, cornering);
    if (*speedLimit > s && v > s && BrakingReach(v, s, braking) > distance) *speedLimit = s;
    distance += segment.length - along;
    for (std::size_t j = i + 1; j < m_path.size() && distance < kQvBendLookAhead; ++j) {
        s = CornerSpeed(m_path[j - 1].direction, m_path[j].direction, cornering);
        if (*speedLimit > s && v > s && distance < BrakingReach(v, s, braking)) *speedLimit = s;
        distance += m_path[j].length;
    }
    return aimed;
}

float CAIVehicleDriver::SteerToward(const qvV3& point) const {
    const float maximum = m_state.maxSteer;
    // A vehicle that cannot steer steers nowhere (and must not divide by its limit).
    if (!(maximum > 0.0f)) return 0.0f;
    const qvV3 r = Sub(point, Row(m_state.pose, 3));
    const float x = Dot(r, Row(m_state.pose, 0));
    const float z = Dot(r, Row(m_state.pose, 2));
    float steer = 0.0f;
    if (!(z >= kQvAheadEpsilon)) {
        steer = x > 0.0f ? maximum : -maximum;
    } else {
        // The body's "Centre of mass", in its own frame: the vehicle turns about it.
        qvV3 centre{};
        if (const qvDynSimpleObject* body = m_vehicle ? m_vehicle->GetBody() : nullptr) centre = body->centreOfMass;
        const float across = x - centre.x;
        const float depth = z - centre.z;
        // A point level with the centre of mass gives 0/0: straight on, or full lock to its side.
        if (depth == 0.0f) {
            steer = across > 0.0f ? maximum : across < 0.0f ? -maximum : 0.0f;
        } else {
            steer = std::clamp(across / depth, -maximum, maximum);
        }
    }
    if (!std::isfinite(steer)) steer = 0.0f;
    if (m_state.localVelocity.z < kQvReversingSpeed) steer = -steer;
    return steer / maximum;
}

bool CAIVehicleDriver::DecideReversing(const qvV3& u) {
    const bool want = Dot(u, Row(m_state.pose, 2)) < kQvReverseWhenBehind;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    const std::int64_t since = static_cast<std::int64_t>(now) - m_state.reverseChanged;
    bool reversing = m_state.reversing != 0;
    if (reversing) {
        if (since > kQvMaxReverseMs) {
            reversing = false;
        } else if (since >= kQvMinReverseMs) {
            reversing = want;
        }
    } else if (since >= kQvMaxReverseMs && want) {
        reversing = true;
    }
    if (reversing != (m_state.reversing != 0)) {
        m_state.reversing = reversing ? 1 : 0;
        m_state.reverseChanged = now;
    }
    return reversing;
}

void CAIVehicleDriver::DriveToTarget(float arrivalRadius) {
    float limit = kQvNoLimit;
    qvV3 aim{};
    const qvV3 front = GetFrontPoint();
    const qvV3 goal = GetGoal();
    const float goalDistanceSquared = DistanceSquared(goal, front);
    bool aimAtGoal = !m_raceLine && goalDistanceSquared < arrivalRadius * arrivalRadius;
    if (!aimAtGoal) {
        bool aimed = false;
        const int segment = FindPathSegment(front, IsInTown());
        if (segment >= 0) aimed = LimitSpeedAlongPath(segment, &limit, &aim);
        aimAtGoal = !aimed || (!m_raceLine && goalDistanceSquared < DistanceSquared(aim, front));
    }
    if (aimAtGoal) {
        aim = goal;
        // A player is led: aimed at where it will be by the time this vehicle covers the distance to it.
        if (m_state.targetPlayer) {
            if (const CVehicle* vehicle = m_state.targetPlayer->GetVehicle()) {
                if (const qvDynSimpleObject* body = vehicle->GetBody()) {
                    const qvV3 at = Row(body->worldMatrix, 3);
                    const float v = m_state.localVelocity.z;
                    const float lead = v == 0.0f ? 1.0f : std::fabs(Dot(Sub(at, front), Row(m_state.pose, 2)) / v);
                    aim = Add(at, Scale(body->velocity, lead));
                }
            }
        }
    }
    m_state.targetSpeed = limit;
    const qvV3 u = Normalised(Sub(aim, front));
    const float v = m_state.localVelocity.z;
    if (DecideReversing(u)) {
        m_state.targetSpeed = kQvReverseTargetSpeed;
        // Backing up fast enough, the wheels lock towards the side the aim point lies on (mirrored, as
        // SteerToward mirrors its steering in reverse).
        m_state.steer = v > kQvReverseLockSpeed ? 0.0f : (Dot(u, Row(m_state.pose, 0)) > 0.0f ? -1.0f : 1.0f);
    } else {
        if (Dot(u, Row(m_state.pose, 2)) < 0.0f && v > kQvHandbrakeSpeed) m_state.handbrake = 1.0f;
        m_state.steer = SteerToward(aim);
    }
    ApplyThrottleRule();
}

void CAIVehicleDriver::ChargeTarget() {
    if (!m_state.target) return;
    qvV3 at{};
    m_state.target->GetTargetPosition(&at);
    m_state.steer = SteerToward(at);
    m_state.targetSpeed = std::fabs(m_state.steer) > kQvChargeHardSteer ? kQvChargeSlowSpeed : kQvNoLimit;
    ApplyThrottleRule();
}
