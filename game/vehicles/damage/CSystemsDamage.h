// CSystemsDamage: the vehicle's systems (engine, steering, brakes...) as damage units whose health comes
// from the parts they depend on; the weighted wreck level decides when the car is wasted.
//
// One per vehicle, built by the vehicle. The car-structure reader adds a CDamageUnit per UNIT element
// (in file order; the record owns them) and, at the end of SYSTEMS, builds the twelve zone tables: per
// impact zone, the units vulnerable there with their vulnerability and the zone's total. The health
// evaluation, the modifiers and the packed network form are the systems-damage code's.
//
// Threads: built on the game-update thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/tuning/structure/CUnitParameters.h"
#include "game/tuning/ParameterChunkRunner.h"

class CVehicle;
class CSystemsDamage;
class IDamageUnitHealthWatcher;

// The impact zones, in table order.
inline constexpr int kSystemsDamageZoneCount = 12;
extern const std::array<const char*, kSystemsDamageZoneCount> kSystemsDamageZoneNames;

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

class CSystemsDamage {
public:
    explicit CSystemsDamage(CVehicle* vehicle);
    CSystemsDamage(const CSystemsDamage&) = delete;
    CSystemsDamage& operator=(const CSystemsDamage&) = delete;
    ~CSystemsDamage();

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
