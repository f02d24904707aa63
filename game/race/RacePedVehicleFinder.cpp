/*
 * Answers the peds' vehicle questions by asking the player manager afresh on each call; nothing is
 * cached between calls. Without a manager the searches find nothing and the list comes back empty.
 */
#include "game/race/RacePedVehicleFinder.h"

#include <algorithm>
#include <cmath>

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

bool RacePedVehicleFinder::FindNearestVehicle(const qvV3& position, PedNearVehicle* out) {
    QV_ASSERT_MSG(out, "FindNearestVehicle needs its ped near vehicle");
    // This also covers a missing manager: it returns null then, so m_players can be used below
    // without a test of its own.
    CVehicle* vehicle = FindNearestPlayerVehicle(position);
    if (!vehicle) return false;
    float squared = -1.0f;
    // The search runs a second time just for the squared distance, which the call above keeps to
    // itself.
    m_players->GetNearestRacer(position, &squared);
    qvV3 velocity{};
    vehicle->GetVelocity(&velocity);
    out->vehicle = vehicle;
    // The clamp turns a squared distance still at its starting -1 into 0, where the root would
    // give NaN.
    out->distance = std::sqrt(std::max(0.0f, squared));
    out->speed = qv_V3_Length(velocity);
    return true;
}

void RacePedVehicleFinder::ListPlayerVehicles(std::vector<PedListedVehicle>* out) {
    QV_ASSERT_MSG(out, "ListPlayerVehicles needs its list");
    // Cleared before the manager is tested, so a reused list never keeps old vehicles.
    out->clear();
    if (!m_players) return;
    for (CGamePlayer* player : m_players->GetAllPlayers()) {
        CVehicle* vehicle = player ? player->GetVehicle() : nullptr;
        // Only cars in the world: a split half waits out of it at the origin until its car splits, and a
        // ped there would shy from a car that is not there.
        const qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr;
        if (!body || !body->world) continue;
        PedListedVehicle listed;
        listed.vehicle = vehicle;
        vehicle->GetPosition(&listed.position);
        vehicle->GetVelocity(&listed.velocity);
        listed.revs = vehicle->GetRevs();
        out->push_back(listed);
    }
}

CVehicle* RacePedVehicleFinder::FindNearestPlayerVehicle(const qvV3& position) {
    if (!m_players) return nullptr;
    float squared = -1.0f;
    CGamePlayer* player = m_players->GetNearestRacer(position, &squared);
    return player ? player->GetVehicle() : nullptr;
}
