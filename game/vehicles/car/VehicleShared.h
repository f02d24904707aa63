// game/vehicles/car: the bottom of the vehicle code, what the structure, the damage, the attachments and
// the vehicle object all share: the vehicle's car face (IVehicleCar), the faces through which the car
// reaches the owning player, the current race and the game's audio (IVehicleOwner, IVehicleRace,
// IVehicleSoundEmitter, each implemented by the library above that owns it), the impact record and its
// pool, a wheel set's record and the process-wide record (this file).
//
// The vehicle code's process-wide state, in one record: the queues that the race drains before each
// mechanics step (vehicle input events, oil spills, pending hits), the in-step flag, the table of vehicle
// lumps by network index, the race slot, the one-per-run registrations and the vehicle locks.
//
// Vehicles_Startup begins the record and Vehicles_Shutdown resets it (vehicle/shared/VehiclesStartup.h:
// the game's start-up and shut-down own both); every vehicle has been destroyed by then. The record's address never
// changes.
//
// The queues hold raw vehicle pointers: a vehicle removes every entry that names it before anything else
// in its destructor, and clears itself where it is named as an attacker.
//
// Threads: everything is touched on the game-update thread, but for the oil-spill queue, which several
// rigs' dynamics jobs fill at once under its lock, and the crash sound requests, which the damage jobs
// record under the crash-sound lock. The step lock is held across a vehicle's pre-step; the
// state lock guards vehicle state shared with the dynamics jobs; the wreck-register lock guards the
// register of wrecks.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/locks/qv_Mutex.h"
#include "game/vehicles/car/ImpactDetailsPool.h"
#include "game/vehicles/car/IVehicleSoundEmitter.h"
#include "game/vehicles/car/VehicleWheelSet.h"

class CVehicle;
class CVehicleSplit;
class ICrashSoundCatalogue;
class IVehicleCarLot;
class IVehicleRace;
class IVehicleTriadManager;
class VehicleDefaultConfig;
struct qvARSessionType;
namespace QV {
class CDataObject;
class Lump;
class TaskGroup;
}  // namespace QV

// Kinds 1 to 7; payloads up to 64 bytes.
inline constexpr int kVehicleEventKindFirst = 1;
inline constexpr int kVehicleEventKindLast = 7;
inline constexpr int kVehicleEventMaxPayload = 64;
// The kinds: 1 a recovery request (the 36-byte record), 2 a powerup triggered (its 16-bit definition
// id), 3 a recovery cancelled (at least the record's first 2 bytes), 4 a powerup given by name (zero-
// terminated), 5 credits (a 32-bit amount), 6 the wasted vehicle's flaps (no payload), 7 the 32-byte
// recovery position.
inline constexpr int kVehicleEventRecoveryRequest = 1;
inline constexpr int kVehicleEventPowerupTrigger = 2;
inline constexpr int kVehicleEventRecoveryCancel = 3;
inline constexpr int kVehicleEventPowerup = 4;
inline constexpr int kVehicleEventCredits = 5;
inline constexpr int kVehicleEventFlaps = 6;
inline constexpr int kVehicleEventRecoveryPosition = 7;
inline constexpr int kVehicleRecoveryPositionSize = 32;
inline constexpr int kVehiclePowerupTriggerSize = 2;
inline constexpr int kVehicleCreditsSize = 4;
// Network lump indices below this enter the table of lumps by index.
inline constexpr int kVehicleLumpIndexSlots = 16;

// Whether a vehicle input event of the kind may carry the payload: the kinds 1 to 7 with their sizes (a
// name within 64 bytes and terminated inside them). Null when it may, else why not.
const char* VehicleEvent_CheckPayload(int type, const std::uint8_t* payload, int size);

// One queued input event of the local path.
struct VehicleInputEvent {
    CVehicle* vehicle;  // not owned
    int kind;
    std::vector<std::uint8_t> payload;  // a copy: the caller's buffer may change after queueing
};

struct VehicleOilSpill {
    CVehicle* vehicle;
    qvV3 offset;  // -1 to 1 per axis of the bounding box
    int kind;
    float amount;
};

// A hit raised outside the mechanics step, applied by the race before the next one.
struct VehiclePendingHit {
    CVehicle* vehicle;              // the vehicle hit; null for a hit on an accessory
    CVehicle* attacker;             // null when none (or when the attacker was destroyed)
    QV::Lump* accessory = nullptr;  // the accessory lump hit (a powerup script's SetLastHitBy), or null
    std::int32_t windowMs = 0;      // how long the hit is credited; 0 the game's inherited-collision gap
};

// A wreck waiting for the race's wreck handling: the wrecked vehicle and who is credited with it.
struct VehicleWreckEntry {
    CVehicle* vehicle;
    CVehicle* attacker;  // null when none (or when the attacker was destroyed)
};

// A basic-damage request made while the world stepped (a split in two).
struct VehiclePendingBasicDamage {
    CVehicle* vehicle;
    qvV3 direction;
    qvV3 point;
};

struct VehicleSharedState {
    std::vector<VehicleInputEvent> pendingEvents;
    // The events being run by the drain: a vehicle destroyed meanwhile clears its entries' vehicle.
    std::vector<VehicleInputEvent> runningEvents;
    std::vector<VehiclePendingHit> pendingHits;
    std::vector<VehiclePendingBasicDamage> pendingBasicDamage;
    // left out(game/tuning): the game parameters that hold the immunity threshold and the damage exponent,
    // which the damage commands' text names by role only and the game parameters' list does not hold; the
    // scale reads these (no vehicle immune, exponent 1).
    float damageImmunityThreshold = 3.402823466e38f;
    float damageExponent = 1.0f;
    bool inStep = false;  // from the race's before-step work to the vehicles' after-step reset
    QV::Lump* lumpsByIndex[kVehicleLumpIndexSlots] = {};
    IVehicleRace* race = nullptr;
    IVehicleTriadManager* triadManager = nullptr;  // installed by the players' TRIAD manager
    std::int32_t interactionHoldOffMs = 0;         // moved forward while the mechanics roll back
    int substanceIndex = -1;                       // the "Vehicle" substance, registered by the first load
    bool consoleRegistered = false;                // "TyreGraph" registered by the first load
    // The replay event type "VehicleParameters" (the control byte), registered with the vehicles' replay
    // types; null until then, and nothing is recorded.
    qvARSessionType* vehicleParametersType = nullptr;
    qvARSessionType* wheelAnimationType = nullptr;  // "WheelAnimation", from the race's start to its end
    std::uint32_t wheelAnimationGeneration = 0;     // the replay's types generation it was registered under
    // The game-wide vehicle defaults, installed by the application once loaded; null: no default effects.
    const VehicleDefaultConfig* defaultConfig = nullptr;
    // The front end's car lot, installed by the application for the lot's life; null: no records.
    IVehicleCarLot* carLot = nullptr;
    // The action replay's "ActionCamIncident" type (the application's replay control registers it); null:
    // the vehicles record no incidents.
    qvARSessionType* incidentType = nullptr;
    // The action replay's "Recovery" type (the replay control registers it); null: recoveries are not
    // recorded.
    qvARSessionType* recoveryType = nullptr;
    // "AttachAccessory" and "PaintJob", registered with "VehicleParameters" (CVehicle::RegisterReplayEventTypes).
    qvARSessionType* attachAccessoryType = nullptr;
    qvARSessionType* paintJobType = nullptr;
    qvARSessionType* vehicleDecalType = nullptr;  // "VehicleDecal", registered with them
    qvARSessionType* vehicleFlagsType = nullptr;  // "VehicleFlags" (the replay flag byte), registered with them
    // The trailer couplings' identifiers.
    std::uint32_t trailerCounter = 0;
    // The game-wide "paint_jobs" table of the game's configuration data (an array of {"name", "paint",
    // "shrapnel"}), installed by whoever holds that data; null: the vehicles have only their own jobs.
    const QV::CDataObject* paintJobs = nullptr;
    // The wheel sets of each vehicle name the front end has read (Vehicle_ReadWheelSets).
    std::map<std::string, std::vector<VehicleWheelSet>> wheelSets;

    // Every vehicle from its construction until its destructor starts: the hitches that name a going vehicle
    // (as their candidate or the partner of their joint) are found through it.
    qvMutex liveVehiclesLock;
    std::vector<CVehicle*> liveVehicles QV_GUARDED_BY(liveVehiclesLock);
    qvMutex oilSpillLock;
    std::map<int, VehicleOilSpill> oilSpills QV_GUARDED_BY(oilSpillLock);  // keyed by the lump index
    qvMutex stepLock;
    qvMutex wreckRegisterLock;
    // Keyed by the wrecked vehicle's player number; damage jobs record, the game-update thread drains.
    std::map<int, VehicleWreckEntry> wrecks QV_GUARDED_BY(wreckRegisterLock);

    // The structure and damage code's share of the record.
    std::atomic<std::uint32_t> partTaskCounter{0};  // the part recursion tasks' identifiers (30 bits)
    // Whether part recursions and the part lists' parallel walks run on the structures' task groups (the
    // default) or at once on the calling thread.
    std::atomic<bool> partRecursionOnWorkers{true};
    std::atomic<bool> crashSoundsOn{false};                // the crash sounds switch (on while the race runs)
    std::atomic<bool> damageRewindRunning{false};          // the damage rewind pass re-runs recorded damage
    ICrashSoundCatalogue* crashSoundCatalogue = nullptr;   // installed by the game's audio
    VehicleSoundEmitterMaker soundEmitterMaker = nullptr;  // installed by the game's audio
    // Serialises the recording of crash sound requests (the requests' pending counts and arrays).
    qvMutex crashSoundLock;

    // The damage recording's share (game/vehicles/damage/DamageRecording.h). partRecursionOnWorkers above
    // is the multi-threaded damage switch.
    std::array<qvARSessionType*, 4> damageTypes{};  // "Crumpling", "WheelAndTyreDamage", "Smashing", "CarData"
    // The race's jointed-part tracker (game/vehicles/structure/actions/PartEvents.h): "Detaching", "Jointing".
    std::array<qvARSessionType*, 2> partEventTypes{};
    // The race's "Track_Damage" record type (game/vehicles/damage/TrackDamage.h).
    qvARSessionType* trackDamageType = nullptr;
    // The replay generation the damage types were registered under (qv_AR_GetGeneration).
    std::uint32_t damageTypesGeneration = 0;
    // Car splitting (game/vehicles/damage/VehicleSplit.h): "Splitting_Car", "Splitting_PartState"; the meld
    // queue and the deferred splits that the race runs at the end of every dynamics frame (a damage object
    // that goes empties both).
    std::array<qvARSessionType*, 2> splitTypes{};
    std::vector<CVehicleSplit*> meldQueue;
    std::atomic<bool> damageDisabled{false};
    // The developers' car-damage HUD mode, 0 (off) to kVehicleDamageHudModes - 1, stepped by
    // CVehicle_CycleDamageHudMode; it lives for the whole run.
    std::int32_t damageHudMode = 0;
    // Set by the race's impact details set-up: records are acquired loudly (logged) in a network race.
    std::atomic<bool> impactNetworkRace{false};
    // From the race's set-up to its clean-up; the rewind jobs and the race's per-frame vehicle jobs.
    std::unique_ptr<QV::TaskGroup> damageRewindGroup;
    std::unique_ptr<QV::TaskGroup> vehicleJobGroup;
    // Serialises the structure code's changes to the bodies of loose and jointed parts.
    qvMutex structureBodyLock;
    // Serialises every wheel's detached-tyre body going into and out of the world (the world may be
    // stepped by another job).
    qvMutex detachedTyreLock;
    // The identities that name the parts' own substances ("%08x"): a counter, as an address would not fit
    // the name and would differ between runs.
    std::atomic<std::uint32_t> partSubstanceIdentity{0};
    // The impact details pool (its lock is the impact lock).
    ImpactDetailsPoolState impactPool;
};

// The record (begun by Vehicles_Startup).
VehicleSharedState& Vehicles_GetShared();
// The name of a part's, tyre's or track section's own substance: the next identity in eight lowercase hex
// digits ("%08x") into the block of kVehicleSubstanceNameChars characters at name.
inline constexpr std::size_t kVehicleSubstanceNameChars = 9;
void Vehicles_NameSubstance(char* name);
// Empties the queues and the table and clears the slots and the registrations of the record (Vehicles_Shutdown's
// share of the work).
void Vehicles_ResetShared();

// The race slot: the race sets it for its life and clears it (null) before it goes.
void Vehicles_SetRace(IVehicleRace* race);
IVehicleRace* Vehicles_GetRace();
// The game-wide vehicle defaults (the application sets them once loaded and clears them before they go).
void Vehicles_SetDefaultConfig(const VehicleDefaultConfig* config);
const VehicleDefaultConfig* Vehicles_GetDefaultConfig();
// The car lot (the application sets it with the lot and clears it before the lot goes).
void Vehicles_SetCarLot(IVehicleCarLot* lot);
IVehicleCarLot* Vehicles_GetCarLot();
// The replay type a recovery is recorded under (the application sets it with its replay control and
// clears it before the type goes).
void Vehicles_SetRecoveryType(qvARSessionType* type);
// The game time in milliseconds as the vehicles go by it: the replay's time while one plays back, else
// the mechanics time. The vehicles read it in their steps (recoveries, stunts, hits, a network race's
// interactions): a step's result must not depend on the frame rate, nor differ when it is run again.
std::int32_t Vehicles_GameTimeMs();
// The TRIAD manager slot: the players' manager sets it for its life and clears it (null) before it goes.
void Vehicles_SetTriadManager(IVehicleTriadManager* manager);
IVehicleTriadManager* Vehicles_GetTriadManager();

// The global vehicle-state lock, held around the recovery step and by code that reads vehicle state from
// another thread. Recursive. The lock is the engine's (qv_VehicleStateLock.h), so that engine code (decal
// projection) takes the same one.
// (Entered and left in different scopes by the dynamics' job forwarders, so it is not annotated as a
// scoped hold; code inside one scope holds it through qvVehicleStateHold.)
void VehicleStateLock_Enter();
void VehicleStateLock_Leave();
