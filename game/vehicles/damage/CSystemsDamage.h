// CSystemsDamage: the vehicle's systems (engine, steering, brakes...) as damage units whose health comes
// from the parts they depend on; the weighted wreck level decides when the car is wasted.
//
// One per vehicle, built by the vehicle. The car-structure reader adds a CDamageUnit per UNIT element
// (in file order; the record owns them) and, at the end of SYSTEMS, builds the twelve zone tables: per
// impact zone, the units vulnerable there with their vulnerability and the zone's total. Once the parts
// exist the units' modifiers are resolved to parts, wheels and tracks.
//
// Damage code marks the object damaged (MarkDamaged) as often as it likes; the next Evaluate works the
// unit healths, the overall health and the wreck level out once. Health only falls between repairs: a
// repair marks with the full flag, which lets it rise again and never newly wastes the car.
//
// The packed sub-state (6 + 2 x units bytes, little-endian 16-bit words of value x 65534 + 0.5) travels
// with the car's dynamics state in replays and network games; its layout is fixed.
//
// Threads: built, marked, evaluated and displayed on the thread that steps the car's damage; no lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/dynamics/substate/qv_DynSubState.h"
#include "game/tuning/structure/CUnitParameters.h"
#include "game/tuning/ParameterChunkRunner.h"

class CCarStructure;
class CVehicle;
class CVehiclePart;
class CSystemsDamage;
class IDamageUnitHealthWatcher;

// The impact zones, in table order.
inline constexpr int kSystemsDamageZoneCount = 12;
extern const std::array<const char*, kSystemsDamageZoneCount> kSystemsDamageZoneNames;

// A part the unit depends on, with its weight and the limit its health is measured against.
struct DamageUnitPartModifier {
    CVehiclePart* part;
    float weight;
    float limit;
};

struct DamageUnitWheelModifier {
    CVehiclePart* part;
    float weight;
};

// What Evaluate found out about the car being wasted (the vehicle reports it).
enum class SystemsDamageWasteChange { None, Wasted, Unwasted };

// The packed sub-state's size: three words, then one per unit.
inline constexpr int kSystemsDamageStateHeader = 6;
// Display levels change at most this often (game milliseconds).
inline constexpr std::int32_t kSystemsDamageLevelHoldMs = 250;

class CDamageUnit {
public:
    CDamageUnit(CSystemsDamage* owner, const std::string& name);
    CDamageUnit(const CDamageUnit&) = delete;
    CDamageUnit& operator=(const CDamageUnit&) = delete;

    ParameterChunkRunner script{"CUnitParameters"};  // holds the UNIT text's chunk
    CUnitParameters parameters;
    std::vector<float> levelThresholds;
    std::uint32_t displayKey = 0;
    std::string name;
    float healthScale = 1.0f;
    float health = 1.0f;
    std::vector<DamageUnitPartModifier> solidParts;
    float solidTotal = 0.0f;
    std::vector<DamageUnitPartModifier> crushableParts;
    float crushableTotal = 0.0f;
    std::vector<DamageUnitWheelModifier> wheels;
    float wheelCount = 0.0f;
    std::vector<std::int32_t> tracks;
    float trackCount = 0.0f;
    std::uint8_t needsTrailer = 0;
    std::int32_t modifierCount = 0;  // the zones whose table lists the unit
    float totalModifierWeight = 0.0f;
    CSystemsDamage* owner;
    IDamageUnitHealthWatcher* watcher = nullptr;
    std::uint8_t published = 0;
    std::uint8_t holdsEngine = 0;
    float displayedLevel = -1.0f;
    std::int32_t levelChangeTime = 0;
};

// One zone's units with their vulnerability, and the sum of the values.
struct SystemsDamageZoneTable {
    std::vector<std::pair<CDamageUnit*, float>> entries;
    float total = 0.0f;
};

class CSystemsDamage : public QV::DynSubStateBase {
public:
    explicit CSystemsDamage(CVehicle* vehicle);
    CSystemsDamage(const CSystemsDamage&) = delete;
    CSystemsDamage& operator=(const CSystemsDamage&) = delete;
    ~CSystemsDamage() override;

    // The packed sub-state.
    int GetStateSize() override;
    void WriteState(std::uint8_t* destination) override;
    // Sets the figures directly, with no evaluation.
    void ReadState(const std::uint8_t* source) override;

    // Every unit's modifiers against the structure's parts (once the parts exist); missing parts and
    // tracks are logged and dropped.
    void ResolveModifiers(CCarStructure* structure);
    // Appends the thresholds at which every unit's display level steps up (handed in by the vehicle's
    // set-up from the car's car-lot entry).
    void LoadLevelThresholds(const std::vector<float>& thresholds);
    // Stores the slot and gives every unit its display key.
    void SetDisplaySlot(std::int32_t slot);
    // Ignored while a replay plays back or the damage is re-run; otherwise the next Evaluate runs.
    void MarkDamaged(bool full, bool keep_wasted);
    // The unit healths, overall health and wreck level, once per mark.
    SystemsDamageWasteChange Evaluate();
    // The ramp of lost control from the wreck level and the owner's kind.
    void UpdateControlRamp();
    // The driver's first five control values (left, right, forward, reverse, hand brake): all zero for a
    // wasted car; near wasting the forward and reverse demands fade towards the owner's minimum.
    void ScaleControls(float* values, float forward_speed);
    // What the units' damage leaves of the foot brake's force, of the steering's lock and of the engine's
    // drive: 1 for an intact car, down to 0 (see SystemsDamage_EffectRemaining).
    float GetBrakeEfficiency() const;
    float GetSteeringEfficiency() const;
    float GetDriveEfficiency() const;
    // Every published unit's display level into the game-wide property of its key.
    void UpdateLevelDisplay();
    // The HUD starts afresh (a new race): no unit shows a level yet, so the next display update writes
    // every unit's property, and no unit counts as damaged until it does.
    void ResetHudState();
    // Whether the last display update found some unit above level 1 (the HUD shows the car's damage).
    bool IsHudShowingDamage() const { return anyUnitDamaged != 0; }
    void Reset();
    // "overall" (exactly) sets the overall watcher; any other name the watcher of every unit of that name
    // (without regard to case).
    void SetWatcher(const char* name, IDamageUnitHealthWatcher* watcher);
    // The first unit of the name (without regard to case); 0 without one.
    float GetUnitHealth(const char* name) const;
    // The debug overlay's lines, bottom first: "overall", each unit, and "WASTED!" while it blinks.
    std::vector<std::string> DebugLines() const;

    // Appends a unit (the reader's UNIT start).
    CDamageUnit* AddUnit(const std::string& name);
    // Every unit into the zones its vulnerability names, then each zone's total (the end of SYSTEMS).
    // Building again starts the tables afresh.
    void BuildZoneTables();

    float wreckLevel = 0.0f;
    float overallHealth = 1.0f;
    std::uint8_t evaluated = 0;
    std::uint8_t fullReevaluation = 0;
    std::uint8_t keepWasted = 0;
    std::int32_t lastDamageTime = 0;
    std::vector<std::unique_ptr<CDamageUnit>> units;  // in file order
    std::int32_t displaySlot = 0;
    std::uint8_t anyUnitDamaged = 0;
    CVehicle* vehicle;
    std::array<SystemsDamageZoneTable, kSystemsDamageZoneCount> zones;
    float packedAngle = 0.0f;
    IDamageUnitHealthWatcher* overallWatcher = nullptr;
    float controlRamp = 0.0f;
};

// Appends the unit to every zone table whose name its Vulnerability holds, counting them.
void DamageUnit_AddToZoneTables(CDamageUnit* unit, CSystemsDamage* systems);

// A unit's health from its modifiers (1.0 without any).
float DamageUnit_ComputeHealth(const CDamageUnit* unit);
// The unit's wreck weight for a player kind (1, 2 human; 3, 4 AI).
float DamageUnit_GetWastedWeight(const CDamageUnit* unit, int player_kind);
// The unit's share of the wreck level at its current health.
float DamageUnit_GetWastedContribution(const CDamageUnit* unit, int player_kind);
// What the units leave of a system they act on through the effect: each unit takes effect x its damage
// (1 - health) off its share (clamped to 0..1: an effect above 1 fails the system before the unit is
// wrecked, a negative one never helps it), and the shares multiply.
float SystemsDamage_EffectRemaining(const CSystemsDamage& systems, float CUnitParameters::*effect);
// "[" + slot + "]_" + name, and its CRC-32.
std::uint32_t DamageUnit_DisplayKey(std::int32_t slot, const std::string& name);
// The display level of the unit: thresholds + 1 for a wasted car's engine unit, else 1 + the leading
// thresholds reached.
int DamageUnit_ComputeLevel(const CDamageUnit* unit, bool wasted);
// Game milliseconds: the mechanics time, or the replay's time while one plays back.
std::int32_t SystemsDamage_GameTime();
