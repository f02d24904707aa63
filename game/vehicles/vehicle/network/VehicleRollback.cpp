// The vehicle's answers to the network game's rollback: whether something of the vehicle forces the
// re-simulation to start earlier.
#include "game/vehicles/vehicle/network/VehicleRollback.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// The reach grows by this much per whole step of the range.
constexpr float kQvReachPerStep = 10.0f;

qvV3 PositionOf(const qvPhysicsObject* body) {
    return {body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
}

}  // namespace

void VehicleRollback_Lower(qvNetRollbackClock* clock, std::int32_t t) {
    if (!clock || t >= clock->rollbackToMs) return;
    clock->rollbackToMs = std::max(t, clock->floorMs + clock->tickMs);
}

void CVehicle::CheckRollbackForInteractions(std::int32_t from, std::int32_t to, qvNetRollbackClock* clock) {
    if (!clock) return;
    const auto first = m_interactions.lower_bound(from);
    if (first != m_interactions.end() && *first <= to) VehicleRollback_Lower(clock, *first);
    // A contact with another body or with the level in the step: the step before the range's end is re-run
    // with the world. Run alone, the car's contacts are neither reported nor queued as collisions for the
    // damage frame, so a car scraping a wall or resting against one came out of the run otherwise (another
    // dent, another waking) than on the machine that ran the step with the world.
    const qvDynSimpleObject* body = GetBody();
    if (body && (body->contactBits & (kQvContactBody | kQvContactLevel)) && clock->rollbackToMs > to - clock->tickMs) {
        VehicleRollback_Lower(clock, to - clock->tickMs);
    }
    // Collisions still waiting for the damage frame came from the world's step before the range.
    if (!collisions.empty()) VehicleRollback_Lower(clock, from);
}

void CVehicle::CheckRollbackForNearbyObjects(std::int32_t from, std::int32_t to, qvNetRollbackClock* clock) {
    qvDynSimpleObject* body = GetBody();
    if (!clock || !body) return;
    const std::int32_t steps = clock->tickMs > 0 ? (to - from) / clock->tickMs : 0;
    const float reach = qv_Physics_GetHierarchyRadius(body) + kQvReachPerStep * static_cast<float>(std::max(steps, 0));
    const qvV3 here = PositionOf(body);
    qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    const auto bodyOf = [](const QV::Lump* lump) { return lump ? lump->physicsObject : nullptr; };
    for (const qvPhysicsObject* other = bodyOf(world ? world->bodies : nullptr); other; other = bodyOf(other->nextLump)) {
        if (other == body) continue;
        // A body at rest since before the range (or never woken) took no part in it.
        if (other->frozen && (other->freezeTime == 0 || other->freezeTime < from)) continue;
        const qvV3 there = PositionOf(other);
        const qvV3 d{there.x - here.x, there.y - here.y, there.z - here.z};
        const float within = qv_Physics_GetHierarchyRadius(other) + reach;
        if (d.x * d.x + d.y * d.y + d.z * d.z <= within * within) {
            VehicleRollback_Lower(clock, from);
            return;
        }
    }
    // left out(dynamics): the mechanics' question whether another object of the world (not a live body) lay
    // within the reach at from (qv_PhysicsWorld_AnyObjectWithin): it is named only, and no physics or
    // dynamics text says which objects besides live bodies a world holds or where their past places are kept.
}
