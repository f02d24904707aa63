// CCollisionManager and its bases: the structure, damage, splitting and damage-resynchronisation state
// that every vehicle carries as a base.
//
// The manager is the vehicle's damage object: it holds the car structure record (whose collision box is
// the vehicle's bounding box), the damage timers and, in a networked race, the car's network damage log.
// Its construction and destruction are VehicleDamage_Construct/VehicleDamage_Destroy
// (game/vehicles/damage/VehicleDamage.cpp).
//
// Threads: constructed and destroyed on the game-update thread; the lock serialises the damage code's
// per-vehicle state between damage jobs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/system/locks/qv_Mutex.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/damage/KeptDamageQueues.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/structure/model/CCarStructure.h"

class CVehicle;

// The damage state received from or sent to other machines.
class CDamageResync {
public:
    std::uint8_t pendingResync = 0;
};

class CCollisionManager : public CDamageResync, public CVehicleSplit {
public:
    // The vehicle twice: as the owner and as the subject that takes the damage.
    CCollisionManager(CVehicle* owner, CVehicle* subject);
    CCollisionManager(const CCollisionManager&) = delete;
    CCollisionManager& operator=(const CCollisionManager&) = delete;
    ~CCollisionManager();

    CVehicle* GetOwnerVehicle() const { return m_owner; }
    CVehicle* GetDamageSubject() const { return m_subject; }

private:
    CVehicle* m_owner;
    CVehicle* m_subject;

public:
    CCarStructure structure;
    // Recovery protection: -1 armed, 0 off, else the frame time (ms) it started; and its first start.
    std::int32_t repeatedHitTimer = 0;
    std::int32_t repeatedHitStart = 0;
    std::int32_t lastDamageTime = 0;
    std::unique_ptr<IVehicleDamageLog> damageLog;  // only in a networked race without desync recovery
    float lastStructureTotal = 0.0f;
    std::int32_t lastImpactStamp = 0;
    qvMutex lock;
    // The damage frame (VehicleDamage.h): the collisions queued since the last frame, the requests
    // deferred to its end, the frame's budget of recorded crumple changes, the box of the parts at the last
    // structure update and the no-clamp word settling is handed.
    std::vector<VehicleCollisionRecord> collisions;
    std::vector<DeferredDamageRequest> requests;
    // Copies of the two queues as each step left them, for a network rewind (the vehicle's local state).
    KeptDamageQueues keptQueues;
    std::int32_t crumpleBudget = 0;
    qvBox structureBounds{};
    std::uint32_t noClamp = 0;
    // What the damage being applied comes from: 0 ordinary damage, 1 a damage state being regenerated,
    // 2 a script's damage command given its cause flag.
    std::uint8_t damageCause = 0;
};

inline constexpr std::uint8_t kVehicleDamageCause_None = 0;
inline constexpr std::uint8_t kVehicleDamageCause_Regenerated = 1;
inline constexpr std::uint8_t kVehicleDamageCause_Script = 2;

// Sets the damage object up for its vehicle (the constructor's work): timers 0, damage enabled again, the
// network damage log made in a networked race without desync recovery.
void VehicleDamage_Construct(CCollisionManager* damage);
// Releases what the damage object holds (the destructor's work).
void VehicleDamage_Destroy(CCollisionManager* damage);

// The damage object a vehicle carries (null for null).
inline CCollisionManager* VehicleDamage_Of(CVehicle* vehicle) {
    return vehicle ? &Vehicle_Car(vehicle)->GetDamageObject() : nullptr;
}
