// What the AI manager and its modules read of a player's vehicle: its body's pose and velocity, its
// damage and its ramming strength. Internal to game/ai.
#pragma once

#include <cmath>

#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "game/ai/manager/AIPlayerRecord.h"
#include "game/ai/manager/IAIPlayer.h"
#include "game/ai/route/RouteMaths.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace ai_reads {

// The body of the player's vehicle, or null.
inline qvDynSimpleObject* Body(IAIPlayer* player) {
    CVehicle* vehicle = player ? player->GetVehicle() : nullptr;
    return vehicle ? vehicle->GetBody() : nullptr;
}
// The world matrix of the player's vehicle; false (out untouched) without a body.
inline bool Pose(IAIPlayer* player, qvM34* out) {
    const qvDynSimpleObject* body = Body(player);
    if (!body) return false;
    *out = body->worldMatrix;
    return true;
}
inline qvV3 Position(IAIPlayer* player) {
    const qvDynSimpleObject* body = Body(player);
    return body ? ai_maths::Row(body->worldMatrix, 3) : qvV3{};
}
inline qvV3 Velocity(IAIPlayer* player) {
    const qvDynSimpleObject* body = Body(player);
    return body ? body->velocity : qvV3{};
}
// The vehicle's damage fraction (0 intact to 1 destroyed); 0 without a vehicle.
inline float DamageFraction(IAIPlayer* player) {
    const CVehicle* vehicle = player ? player->GetVehicle() : nullptr;
    return vehicle ? vehicle->GetOverallDamage() : 0.0f;
}
// The record of the player was found wrecked by this step's sense.
inline bool IsWrecked(const AIPlayerRecord& record) { return record.state && record.state->wrecked; }

}  // namespace ai_reads
