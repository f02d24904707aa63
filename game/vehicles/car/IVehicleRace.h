// IVehicleRace: the face of the current race, as the vehicle code reaches it.
//
// The race sits above the vehicles. It installs itself in the vehicles' slot (Vehicles_SetRace) for its
// life and clears the slot before it goes; while the slot is empty the vehicle code takes its own "no
// race" rules: not networked, no network session, no trailers queued.
//
// Threads: the race and the slot change on the game-update thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/core/targets/PowerupVfxPoints.h"

class CVehicle;
class CrushTestController;
class IVehicleOwner;
class ICrashSoundsDefinition;
namespace QV {
class CDataObject;
class Lump;
class Material;
}  // namespace QV
class IParameterChangeRecorder;
struct CImpactEffectRing;

// A point of the level near which no recovery point is kept.
struct VehicleRecoveryExclusion {
    qvV3 position;
    float radius;
};

// An attach point of one of a vehicle's VFX anchors: its id, the lump it sits on (none: the vehicle's
// origin), its offset from there, its turns per axis (degrees) in the Euler order, and its scale.
struct VehicleVfxAttachPoint {
    std::int32_t id = 0;
    std::string lumpName;
    qvV3 offset{};
    qvV3 angle{};
    std::uint8_t order = 0;
    qvV3 scale{1.0f, 1.0f, 1.0f};
};

// An entry of the race's target list: the race's own record of a player as something to aim at (the
// powerup deploy marker and the computer drivers take it). The vehicle only hands it on.
struct VehicleRaceTarget;
// The kind a vehicle files its player's target entry under in the race's target registry.
inline constexpr int kVehicleRaceTargetKindPlayer = 9;

// A race's crumple budget that never runs out.
inline constexpr std::int32_t kVehicleRaceUnlimitedCrumpleBudget = 0x7FFFFFFF;

class IVehicleRace {
public:
    virtual ~IVehicleRace() = default;
    // The race runs over the network (recent interactions are noted for rollbacks).
    virtual bool IsNetworked() const = 0;
    // The race was created inside a network session (decides which trailer sections apply).
    virtual bool IsInNetworkSession() const = 0;
    // Queues a trailer for the vehicle with the player manager, which creates it later.
    virtual void QueueTrailer(CVehicle* vehicle, const char* name, const char* folder) = 0;
    // The race's state (4 while it is being raced) and whether it is running (not paused).
    virtual int GetRaceState() const = 0;
    virtual bool IsRaceRunning() const = 0;
    // The race's default crash sounds definition, or null when it has none. The race keeps its reference.
    virtual ICrashSoundsDefinition* GetDefaultCrashSounds() const = 0;
    // Crumple models thin out their points where they sit closer than the game's virtual point spacing.
    // Not pure: a race that does not say keeps every point.
    virtual bool MergesCrumplePoints() const { return false; }
    // The recorder on top of the race's stack of parameter-change recorders (the source that script and code
    // changes of vehicle parameters are made for now); null when the stack is empty. Not pure: a race that
    // keeps no stack has no current recorder.
    virtual IParameterChangeRecorder* GetCurrentParameterChangeRecorder() const { return nullptr; }
    // Puts a recorder on top of the stack for the changes that follow, and takes it off again. Not pure: a
    // race that keeps no stack ignores both (its current recorder stays null).
    virtual void PushParameterChangeRecorder(IParameterChangeRecorder* recorder) { (void)recorder; }
    virtual void PopParameterChangeRecorder() {}
    // The race records its vehicles' states (the network game's and the replay's recording switch). Not
    // pure: a race that does not say records nothing.
    virtual bool IsRecording() const { return false; }
    // The race holds every player's controls (the count-down, a cut scene): hand brake on, no steering.
    // Not pure: a race that does not say holds nothing.
    virtual bool HoldsControls() const { return false; }
    // The mechanics time (ms) the race started at: the clock of looping level animations. Not pure: 0.
    virtual std::int32_t GetRaceStartMs() const { return 0; }
    // The synchronised network clock in ms (its seconds times 1000) into *out in a network game of two or
    // more players; false otherwise. Not pure: a race without one keeps the local clocks.
    virtual bool GetSharedClockMs(std::int32_t* out) const {
        (void)out;
        return false;
    }
    // The race's seed, shared by every machine of the race, that the vehicles' generators fold in. Not
    // pure: 0 for a race without one.
    virtual std::uint32_t GetSharedSeed() const { return 0; }
    // The scales of the computer players' armour and offence factors (1 where the race sets none).
    virtual float GetComputerArmourScale() const { return 1.0f; }
    virtual float GetComputerOffenceScale() const { return 1.0f; }
    // The network game is recovering from a desynchronisation: damage is neither logged nor rolled back.
    // Not pure: a race without a network recovery never recovers.
    virtual bool IsRecoveringDesync() const { return false; }
    // The race's repair price factor for a wheel part or another part. Not pure: 1 when a race does not say.
    virtual float GetRepairFactor(bool wheel_part) const {
        (void)wheel_part;
        return 1.0f;
    }
    // Computer-driven vehicles far from the first player's vehicle ignore each other's hits unless the race
    // turns that off. Not pure: a race that does not say keeps it.
    virtual bool DisablesAIInvulnerability() const { return false; }
    // In a network session every vehicle's armour is at least the minimum and its offence at most the
    // maximum. Not pure: no bounds.
    virtual float GetNetworkMinimumArmour() const { return 0.0f; }
    virtual float GetNetworkMaximumOffence() const { return 3.402823466e38f; }
    // The race's repair price (charged in whole units, a split car's meld among others). Not pure: free.
    virtual float GetRepairPrice() const { return 0.0f; }
    // The price of repairing a wrecked vehicle. Not pure: free.
    virtual int GetWreckRepairCost() const { return 0; }
    // The prices of the garage's wheel repairs: a tyre in that state (1 punctured, 2 derimmed, 3 lost) and
    // a fully bent axle. Not pure: free.
    virtual float GetTyreRepairPrice(int tyre_state) const {
        (void)tyre_state;
        return 0.0f;
    }
    virtual float GetAxleRepairPrice() const { return 0.0f; }
    // The next draw (0..32767) of the race's deterministic random stream, the same on every machine. Not
    // pure: a race without the stream draws 0.
    virtual int DrawDeterministicRandom() { return 0; }
    // The race takes no collision damage at all. Not pure: a race that does not say takes damage.
    virtual bool IsDamageOff() const { return false; }
    // The race's damage factor read from its configuration under the key ("damage_human_to_world_SP" ...
    // "damage_human_to_human"). Not pure: 1 when a race does not say.
    virtual float GetDamageFactor(const char* key) const {
        (void)key;
        return 1.0f;
    }
    // The key of the game's falling tables for this race. Not pure: 0 when a race does not say.
    virtual int GetFallingTableKey() const { return 0; }
    // The race's difficulty level, the key of the game's per-difficulty award tables. Not pure: 0 when a
    // race does not say.
    virtual std::int32_t GetDifficulty() const { return 0; }
    // The race's crush test controller (it holds one for its life). Not pure: a race without a crush test.
    virtual CrushTestController* GetCrushTest() const { return nullptr; }
    // The race's crumple relaxation switch: above 0 a settle lets the neighbours of moved points follow.
    // Not pure: a race that does not say relaxes.
    virtual int GetCrumpleRelaxation() const { return 1; }
    // The race lets a vehicle whose deformed collision shape has no bounds fall back to its shape as built.
    // Not pure: a race that does not say allows it.
    virtual bool AllowsShapeRebuilds() const { return true; }
    // ---- The damage frame's questions (not pure: a race that does not say gets the answer given) ----
    // The budget of recorded crumple changes a vehicle may make in one frame, for the race's replay
    // setting: no limit.
    virtual std::int32_t GetCrumpleBudget() const { return kVehicleRaceUnlimitedCrumpleBudget; }
    // The most settle passes of a crush; a negative answer leaves it to the game's ideal number.
    virtual std::int32_t GetMaxCrushIterations() const { return -1; }
    // A balancing value read by key ("damage_master_factor", "damage_human_base_factor",
    // "damage_AI_base_factor", "crumpling_repair_per_unit"): 1.
    virtual float GetBalancingValue(const char* key) const {
        (void)key;
        return 1.0f;
    }
    // A balancing entry read whole into the data object ("MP_TRIAD": the levels of a networked race's
    // players under "armour", "power" and "offence"). False, the object untouched, when the race has none.
    virtual bool GetBalancingEntry(const char* key, QV::CDataObject* out) const {
        (void)key, (void)out;
        return false;
    }
    // The race's ring of impact effect parameter blocks, through which the vehicles' scrape effects read
    // their amount and colour; null when the race keeps none (no scrape is spawned).
    virtual CImpactEffectRing* GetImpactEffectRing() { return nullptr; }
    // Leaves a mark of the material on the level at the world position, facing along the world normal, of
    // the size, from the cell (u, v corner) of the material's texture; false when none was left. Not pure:
    // a race without level decals leaves none.
    virtual bool AddLevelDecal(QV::Material* material, const qvV3& position, const qvV3& normal, float size,
                               const qvV2& cell) {
        (void)material, (void)position, (void)normal, (void)size, (void)cell;
        return false;
    }
    // A pool of oil of the size (its radius at full growth) on the level at the world position, under the
    // source lump and following it when asked; false when none was made. Not pure: a race without decals
    // makes none.
    virtual bool AddOilPool(float size, const qvV3& position, QV::Lump* source, bool followsSource) {
        (void)size, (void)position, (void)source, (void)followsSource;
        return false;
    }
    // The nearest pool (oil or blood) within reach of the point: its world position, its current radius and
    // its colour; false when there is none. Not pure: a race without decals has no pools.
    virtual bool FindPool(const qvV3& point, float reach, qvV3* position, float* radius, qvColour* colour) {
        (void)point, (void)reach, (void)position, (void)radius, (void)colour;
        return false;
    }
    // The race's game event queue: type 2 for a hit between two vehicles (both named), type 5 for a
    // vehicle's crash (one named, the second null). A race without a queue has none.
    virtual bool HasGameEvents() const { return false; }
    virtual void PushGameEvent(int type, CVehicle* first, CVehicle* second) { (void)type, (void)first, (void)second; }
    // Shakes the first view's current camera with the strength along the direction. A race without cameras
    // shakes none.
    virtual void ShakeFirstCamera(float strength, const qvV3& direction) { (void)strength, (void)direction; }
    // The race's pedestrians hear of something (type 3: a horn) at the position for the seconds; the
    // vehicle is the event's source. A race without pedestrians ignores it.
    virtual void AddPedEvent(int type, const qvV3& position, CVehicle* source, float seconds) {
        (void)type, (void)position, (void)source, (void)seconds;
    }
    // The attach points of the vehicle's VFX anchor of that name, in id order (the vehicle's own anchors,
    // else the default ones); false when the race knows no such anchor. Not pure: a race without anchors
    // knows none.
    virtual bool FindVfxAnchor(const char* vehicle, const char* anchor, std::vector<VehicleVfxAttachPoint>* out) {
        (void)vehicle, (void)anchor, (void)out;
        return false;
    }
    // ---- The race's powerup effects manager (not pure: a race without one has no effects) ----
    // The id of the named effect; -1 when there is none of that name.
    virtual int GetPowerupEffectId(const char* name) const {
        (void)name;
        return -1;
    }
    // The effect's points for the model; false when it has none for it.
    virtual bool GetPowerupEffectPoints(int effect_id, const char* model_name,
                                        std::vector<PowerupVfxPointDefinition>* out) const {
        (void)effect_id, (void)model_name, (void)out;
        return false;
    }
    // Prepares the model for the effects and lists every effect with its points for it, in the manager's
    // order.
    virtual void ListPowerupEffects(const char* model_name,
                                    std::vector<std::pair<int, std::vector<PowerupVfxPointDefinition>>>* out) {
        (void)model_name, (void)out;
    }
    // The interactive tutorial's vehicle (null without a tutorial) and its event queue.
    virtual CVehicle* GetTutorialVehicle() const { return nullptr; }
    virtual void QueueTutorialEvent(int type, CVehicle* vehicle) { (void)type, (void)vehicle; }
    // ---- Recovery, wasting and the race's game events (not pure: a race that does not say) ----
    // This machine is a client of the network race: recovery requests and cancellations go to the host.
    virtual bool IsNetworkClient() const { return false; }
    // The number under the field of the named balancing table ("recovery", "auto_recovery",
    // "car_wasting_active"; fields "credits", "time"): 0 when the table or the field is missing.
    virtual float GetBalancingField(const char* table, const char* field) const {
        (void)table, (void)field;
        return 0.0f;
    }
    // The race's scale of credit prices.
    virtual float GetCreditScale() const { return 1.0f; }
    // Pushes a game event of the type (8 a jump start, 9 recovered, 10 respawned after a suicide) naming the
    // player's rules object, and notifies that object.
    virtual void PushPlayerGameEvent(int type, IVehicleOwner* player) { (void)type, (void)player; }
    // Adds a gameplay event (a data object with its "id" and fields) to the interactive tutorial while it
    // runs.
    virtual void AddTutorialGameplayEvent(const QV::CDataObject& event) { (void)event; }
    // The same for an event that is only its "id".
    void AddTutorialGameplayEvent(int id);
    // The level's recovery data: its exclusion points (null: none) and its play-area lump (null: nothing
    // is out of bounds); the world root the recovery's rays are cast against (null: no level).
    virtual const std::vector<VehicleRecoveryExclusion>* GetRecoveryExclusions() const { return nullptr; }
    virtual QV::Lump* GetPlayAreaLump() const { return nullptr; }
    virtual QV::Lump* GetWorldRoot() const { return nullptr; }
    // The root of the race's graphics scene (the vehicles' shadows hang under it); null: no scene.
    virtual QV::Lump* GetSceneRoot() const { return nullptr; }
    // The game set-up's wreck timeline notes a wreck (1) or a kill (0) of the local player; nothing while
    // the race keeps no statistics.
    virtual void NoteWreckTimeline(int value) { (void)value; }
    // The local human wasted a car of this name: in the game set-up's mode 0 the car lot counts it (a
    // counted car's statistic 52) and unlocks it for the player when the game set-up accepts it. True when
    // the car was stolen.
    virtual bool StealCar(const char* vehicle_name) {
        (void)vehicle_name;
        return false;
    }
    // Counts one of the game set-up's statistics (4: a local kill).
    virtual void RecordGameStat(int stat) { (void)stat; }
    // The game audio plays the announcer cue when game audio is on.
    virtual void PlayAnnouncerCue(const char* cue) { (void)cue; }
    // Where the local human player's vehicle is now (the race's culling and sounds read it). Not pure: a
    // race that does not keep it ignores it.
    virtual void SetLocalHumanPosition(const qvV3& position) { (void)position; }
    // ---- Targets and the start (not pure: a race without a target list or start record) ----
    // The target entry of the player in the slot (1-based); null out of range or for an empty slot.
    virtual VehicleRaceTarget* GetPlayerTarget(int slot) const {
        (void)slot;
        return nullptr;
    }
    // Files the target entry under the kind in the race's target registry.
    virtual void RegisterTarget(VehicleRaceTarget* target, int kind) { (void)target, (void)kind; }
    // The local human's start placement, for the race's start record.
    virtual void SetLocalStartPlacement(const qvM34& placement) { (void)placement; }
    // The players' vehicles (the first is the first player's).
    virtual int GetVehicleCount() const = 0;
    virtual CVehicle* GetVehicle(int index) const = 0;
};
