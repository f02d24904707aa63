/*
 * Works out a health figure for each damage unit from the parts, wheels, tracks and trailer it
 * depends on, then combines the units into an overall health and a wreck level. Units are added
 * first; zone tables and part lists are then built from their parameters. From there MarkDamaged
 * requests a new evaluation and the next Evaluate performs it once. Control scaling, brake,
 * steering and drive efficiency, the level display and the packed state read the stored figures
 * and do not look at the parts again.
 */
#include "game/vehicles/damage/CSystemsDamage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/IGameApplication.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/attachments/CCaterpillarTracks.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CHealthWatcher.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/VehicleFlags.h"

// The position in this list is the zone number and the text is the key looked up in a unit's
// vulnerabilities, so reordering the names moves entries to other zone tables.
const std::array<const char*, kSystemsDamageZoneCount> kSystemsDamageZoneNames = {
    "all", "front", "rear", "underside", "top", "right_front", "right_side", "right_rear",
    "left_front", "left_side", "left_rear", "random"};

namespace {

// A repaired car whose figures come out wasted is kept just short of it.
constexpr float kQvNotNewlyWasted = 0.99f;
// The weight of a unit that has neither a wreck weight nor a linear contribution in the mean.
constexpr float kQvUnweightedUnitWeight = 0.05f;
// The packed words: 0..1 as 0..65534.
constexpr float kQvPackScale = 65534.0f;
// The inverse of the pack scale, so a packed 1 (word 65534) reads back as 1.
constexpr float kQvUnpackScale = 1.0f / 65534.0f;
constexpr float kQvPackedAngleRange = 360.0f;

// Kinds outside 1 to 4, including the 0 used when there is no vehicle, are neither human nor AI
// and get the general figures.
bool IsHumanKind(int kind) { return kind == 1 || kind == 2; }
bool IsAIKind(int kind) { return kind == 3 || kind == 4; }

// The map's keys in name order, so a unit's lists come out the same on every machine.
template <typename Map>
std::vector<typename Map::key_type> SortedKeys(const Map& map) {
    std::vector<typename Map::key_type> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The flag goes on the root of the welded solid that holds the part, not on the part itself.
void MarkDependency(CVehiclePart* part, bool counts) {
    if (!counts) return;
    if (CVehiclePart* root = VehiclePart_GetWeldedSolidRoot(part)) root->systemsDependency = 1;
}

std::uint16_t PackUnit(float value) {
    // The NaN test comes first because clamp would let NaN through, and converting NaN to an
    // integer is undefined.
    const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    // Adding a half rounds to the nearest word: 1 becomes 65534.5 and truncates to 65534.
    return static_cast<std::uint16_t>(clamped * kQvPackScale + 0.5f);
}

// The low byte goes first whatever the machine's byte order, matching ReadWord.
void WriteWord(std::uint8_t* destination, std::uint16_t word) {
    destination[0] = static_cast<std::uint8_t>(word & 0xFF);
    destination[1] = static_cast<std::uint8_t>(word >> 8);
}

float ReadWord(const std::uint8_t* source) {
    const std::uint16_t word = static_cast<std::uint16_t>(source[0] | (source[1] << 8));
    return static_cast<float>(word) * kQvUnpackScale;
}

// An immortal vehicle does not count as wasted even at level 1; without a vehicle the level alone
// decides.
bool IsWastedNow(float wreck_level, const CVehicle* vehicle) {
    return wreck_level >= 1.0f && !(vehicle && (Vehicle_Car(vehicle)->GetFlags() & (kVehicleFlag_Immortal)) != 0);
}

}  // namespace

CDamageUnit::CDamageUnit(CSystemsDamage* owner_, const std::string& name_) : name(name_), owner(owner_) {}

CSystemsDamage::CSystemsDamage(CVehicle* vehicle_) : vehicle(vehicle_) {}

CSystemsDamage::~CSystemsDamage() = default;

CDamageUnit* CSystemsDamage::AddUnit(const std::string& name) {
    // Units are held by pointer, so the address returned stays valid when the list grows. The list
    // keeps ownership.
    units.push_back(std::make_unique<CDamageUnit>(this, name));
    return units.back().get();
}

void DamageUnit_AddToZoneTables(CDamageUnit* unit, CSystemsDamage* systems) {
    QV_ASSERT_MSG(unit, "DamageUnit_AddToZoneTables needs its unit");
    // Entries are appended without looking for earlier ones, so the tables must be emptied before
    // a unit is added again, as BuildZoneTables does.
    unit->modifierCount = 0;
    for (int zone = 0; zone < kSystemsDamageZoneCount; ++zone) {
        const std::string key = kSystemsDamageZoneNames[zone];
        if (!unit->parameters.HasVulnerability(key)) continue;
        systems->zones[zone].entries.emplace_back(unit, unit->parameters.Vulnerability.at(key));
        ++unit->modifierCount;
    }
}

void CSystemsDamage::BuildZoneTables() {
    // Emptying the tables first lets them be rebuilt; a unit added after this call is in no table
    // until the next one.
    for (SystemsDamageZoneTable& zone : zones) zone = SystemsDamageZoneTable{};
    for (const auto& unit : units) DamageUnit_AddToZoneTables(unit.get(), this);
    // Summed in table order, so the totals are the same on every machine.
    for (SystemsDamageZoneTable& zone : zones) {
        // The total is the sum of the zone's vulnerabilities: entries of 0.5 and 1.5 give 2.
        for (const auto& entry : zone.entries) zone.total += entry.second;
    }
}

// ---- Modifiers ----------------------------------------------------------------------------------------

namespace {

// Whether the vehicle's characteristics define caterpillar track n (a track a vehicle can have).
bool DefinesTrack(const CVehicle* vehicle, std::int32_t n) {
    const CVehicleCharacteristics* c = vehicle ? Vehicle_Car(vehicle)->GetStructure().characteristics.get() : nullptr;
    if (!c || n < 0 || n >= kCaterpillarTrackMaxTracks) return false;
    for (const CaterpillarTrackSegmentDefinition& entry : c->CaterpillarTrack_SegmentDefinition) {
        if (entry.track == n) return true;
    }
    return false;
}

// Turns the names in a unit's parameters into part pointers and sums the weights of those found. A
// name that is not found is logged and left out of both list and total, so the unit's health is
// averaged over what the car really has.
void ResolveUnit(CDamageUnit* unit, CCarStructure* structure, CVehicle* vehicle) {
    const CUnitParameters& parameters = unit->parameters;
    const int kind = vehicle ? Vehicle_Car(vehicle)->GetPlayerKind() : 0;
    // True when the unit can help to waste the car or weaken its drive. The parts of such a unit
    // get the systemsDependency mark.
    const bool counts = !parameters.WastedLinearContribution.empty() ||
                        DamageUnit_GetWastedWeight(unit, kind) != 0.0f || parameters.DamageEffect_Drive != 0.0f;
    CVehiclePart* root = structure->GetRootPart();
    const char* structure_name = structure->name.c_str();
    unit->solidParts.clear();
    unit->crushableParts.clear();
    unit->wheels.clear();
    unit->tracks.clear();
    unit->solidTotal = unit->crushableTotal = unit->wheelCount = unit->trackCount = 0.0f;

    for (const std::string& name : SortedKeys(parameters.SolidPart)) {
        const UnitPartValues& values = parameters.SolidPart.at(name);
        CVehiclePart* part = root ? VehiclePart_FindByName(root, name.c_str()) : nullptr;
        if (!part) {
            qv_Log("%s: Error processing SYSTEMS DAMAGE - couldn't find solid part '%s'", structure_name, name.c_str());
            continue;
        }
        // Solid health is read from the welded root. Two names welded into one solid therefore
        // list the same root twice, each with its own weight.
        if (CVehiclePart* welded = VehiclePart_GetWeldedSolidRoot(part)) part = welded;
        unit->solidParts.push_back({part, values.first, values.second});
        unit->solidTotal += values.first;
        if (counts) part->systemsDependency = 1;
        // The comparison uses the part after it was swapped for its welded root. The flag later
        // forces the unit to its top damage level when the car is wasted.
        if (part == structure->enginePart) unit->holdsEngine = 1;
    }
    for (const std::string& name : SortedKeys(parameters.CrushablePart)) {
        const UnitPartValues& values = parameters.CrushablePart.at(name);
        CVehiclePart* part = root ? VehiclePart_FindByName(root, name.c_str()) : nullptr;
        if (!part) {
            qv_Log("%s: Error processing SYSTEMS DAMAGE - couldn't find crushable part '%s'", structure_name,
                   name.c_str());
            continue;
        }
        // Unlike a solid part, a crushable part stays listed as itself; only the dependency mark
        // moves to its welded root.
        unit->crushableParts.push_back({part, values.first, values.second});
        unit->crushableTotal += values.first;
        MarkDependency(part, counts);
    }
    for (const std::string& name : SortedKeys(parameters.ComplicatedWheel)) {
        CVehiclePart* part = root ? VehiclePart_FindByName(root, name.c_str()) : nullptr;
        if (!part) {
            qv_Log("%s: Error processing SYSTEMS DAMAGE - couldn't find complicated wheel '%s'", structure_name,
                   name.c_str());
            continue;
        }
        unit->wheels.push_back({part, parameters.ComplicatedWheel.at(name)});
        // This counts wheels, not their weights, so an intact wheel of weight 0.5 adds 0.5 to a
        // sum that is divided by 1.
        unit->wheelCount += 1.0f;
        MarkDependency(part, counts);
    }
    for (const std::int32_t track : SortedKeys(parameters.CaterpillarTrack)) {
        // The tracks themselves are made after the units are resolved (by the wheels' set-up), so an index is
        // checked against the tracks the vehicle's characteristics define.
        if (!DefinesTrack(vehicle, track)) {
            qv_Log("%s: Error processing SYSTEMS DAMAGE - caterpillar track %d does not exist", structure_name,
                   static_cast<int>(track));
            continue;
        }
        unit->tracks.push_back(track);
        unit->trackCount += 1.0f;
    }
    if (parameters.Trailer) unit->needsTrailer = 1;
    CComplicatedWheels* wheels = vehicle ? Vehicle_Car(vehicle)->GetComplicatedWheels() : nullptr;
    for (const std::int32_t index : SortedKeys(parameters.IndexedComplicatedWheel)) {
        CComplicatedWheel* wheel = wheels ? wheels->GetWheel(index) : nullptr;
        // A wheel index the car does not have is skipped without a log line. Wheels found here
        // join the named ones, so a wheel listed both ways counts twice.
        if (!wheel || !wheel->part) continue;
        unit->wheels.push_back({wheel->part, parameters.IndexedComplicatedWheel.at(index)});
        unit->wheelCount += 1.0f;
        MarkDependency(wheel->part, counts);
    }
    // Tracks and the trailer are not part of this weight; DamageUnit_ComputeHealth adds them to
    // its own divisor.
    unit->totalModifierWeight = unit->solidTotal + unit->crushableTotal + unit->wheelCount;
}

}  // namespace

void CSystemsDamage::ResolveModifiers(CCarStructure* structure) {
    QV_ASSERT(structure != nullptr);
    // The units must have been added with their parameters by now, since each one's lists are
    // filled from those parameters.
    for (const auto& unit : units) ResolveUnit(unit.get(), structure, vehicle);
}

void CSystemsDamage::LoadLevelThresholds(const std::vector<float>& thresholds) {
    for (const auto& unit : units) {
        // Thresholds are appended to those a unit already has. The combined list must rise,
        // because DamageUnit_ComputeLevel stops at the first threshold above the damage.
        unit->levelThresholds.insert(unit->levelThresholds.end(), thresholds.begin(), thresholds.end());
    }
}

// ---- Health -------------------------------------------------------------------------------------------

namespace {

float WheelHealth(const CVehiclePart* part) {
    if (!part || part->wheelIndex < 0 || !part->structure || !part->structure->GetVehicle()) return 1.0f;
    const CComplicatedWheels* wheels = Vehicle_Car(part->structure->GetVehicle())->GetComplicatedWheels();
    const CComplicatedWheel* wheel = wheels ? wheels->FindWheel(part->wheelIndex) : nullptr;
    return wheel ? wheel->Health() : 1.0f;
}

}  // namespace

// The result is a weighted mean over the kinds of dependency the unit has, except that losing all
// wheels, all tracks or the trailer gives 0 at once. For example, a solid part of weight 2 at
// health 0.5 and a crushable part of weight 1 at health 1 give (1 + 1) / 3, about 0.67.
float DamageUnit_ComputeHealth(const CDamageUnit* unit) {
    QV_ASSERT_MSG(unit, "DamageUnit_ComputeHealth needs its unit");
    float sum = 0.0f;
    float weight = 0.0f;
    if (unit->solidTotal != 0.0f) {
        for (const DamageUnitPartModifier& entry : unit->solidParts) {
            sum += entry.weight * VehiclePart_GetSolidHealth(entry.part, entry.limit);
        }
        weight += unit->solidTotal;
    }
    if (unit->crushableTotal != 0.0f) {
        for (const DamageUnitPartModifier& entry : unit->crushableParts) {
            sum += entry.weight * VehiclePart_GetCrushHealth(entry.part, entry.limit);
        }
        weight += unit->crushableTotal;
    }
    if (unit->wheelCount != 0.0f) {
        float wheels = 0.0f;
        for (const DamageUnitWheelModifier& entry : unit->wheels) {
            // A part without a wheel number (or a vehicle without complicated wheels) counts as intact.
            wheels += entry.weight * WheelHealth(entry.part);
        }
        // With every listed wheel at zero the unit is dead, however healthy its parts are.
        if (wheels == 0.0f) return 0.0f;
        sum += wheels;
        weight += unit->wheelCount;
    }
    if (unit->trackCount != 0.0f) {
        // A listed track that did not come to be (its segments failed to load) cannot break.
        const CVehicle* vehicle = unit->owner ? unit->owner->vehicle : nullptr;
        const CComplicatedWheels* wheels = vehicle ? Vehicle_Car(vehicle)->GetComplicatedWheels() : nullptr;
        const CCaterpillarTracks* tracks = wheels ? wheels->GetTracks() : nullptr;
        float intact = 0.0f;
        for (const std::int32_t n : unit->tracks) {
            const CCaterpillarTrack* track = tracks ? tracks->GetTrack(n) : nullptr;
            if (!track || !track->IsBroken()) intact += 1.0f;
        }
        // One broken track out of two adds 1 to the sum and 2 to the weight; both broken end the
        // unit here.
        if (intact == 0.0f) return 0.0f;
        sum += intact;
        weight += unit->trackCount;
    }
    if (unit->needsTrailer) {
        // The unit works only while the car tows its trailer.
        const CVehicle* car = unit->owner ? unit->owner->vehicle : nullptr;
        if (!car || !Vehicle_Car(car)->GetTowedTrailer()) return 0.0f;
        sum += 1.0f;
        weight += 1.0f;
    }
    // A unit with nothing to measure counts as intact, which also avoids dividing by zero.
    return weight == 0.0f ? 1.0f : sum / weight;
}

float DamageUnit_GetWastedWeight(const CDamageUnit* unit, int player_kind) {
    QV_ASSERT_MSG(unit, "DamageUnit_GetWastedWeight needs its unit");
    const CUnitParameters& parameters = unit->parameters;
    // A zero figure for the player kind means none is set, so the general contribution at the end
    // applies.
    if (IsAIKind(player_kind) && parameters.AIWastedContribution != 0.0f) return parameters.AIWastedContribution;
    if (IsHumanKind(player_kind) && parameters.HumanWastedContribution != 0.0f) {
        return parameters.HumanWastedContribution;
    }
    return parameters.WastedContribution;
}

float DamageUnit_GetWastedContribution(const CDamageUnit* unit, int player_kind) {
    const float weight = DamageUnit_GetWastedWeight(unit, player_kind);
    // A unit with a wreck weight is all or nothing: it adds its whole weight at health exactly 0
    // and nothing above that, and its linear contribution is ignored.
    if (weight != 0.0f) return unit->health == 0.0f ? weight : 0.0f;
    if (unit->parameters.WastedLinearContribution.empty()) return 0.0f;
    // Only the first linear entry is used. Its three values are the health below which the unit
    // starts to count, the factor and the cap.
    const UnitWastedContribution& linear = unit->parameters.WastedLinearContribution.front();
    const float threshold = linear.values[0];
    const float factor = linear.values[1];
    const float cap = linear.values[2];
    // A threshold at or below 0 would divide by zero: no unit health lies below it, so it adds nothing.
    if (threshold <= 0.0f) return 0.0f;
    // x runs from 0 at the threshold to 1 at zero health: threshold 0.5 and health 0.25 give 0.5.
    float x = (threshold - unit->health) / threshold;
    if (x <= 0.0f) return 0.0f;
    // For vehicles not driven by a human the curve is raised between its ends: 0.5 becomes 0.5 *
    // (0.707 + 0.5), about 0.60, while 0 and 1 stay put.
    if (!IsHumanKind(player_kind)) x = x * (std::sqrt(x) + 1.0f - x);
    // At zero health the cap is returned instead of the factor, so the contribution can jump there
    // when the two differ.
    if (x >= 1.0f) return cap;
    return factor * x;
}

SystemsDamageWasteChange CSystemsDamage::Evaluate() {
    // Repeated calls cost nothing and report no change until MarkDamaged or Reset clears the flag.
    if (evaluated) return SystemsDamageWasteChange::None;
    // A re-run step evaluates as its first run did: the rewind put the units' health back with the car's
    // record, and the machines that never rewound the step evaluated it once. Only a replay and the
    // rewind's own undo pass leave the figures alone.
    const bool playing_back = qv_AR_IsPlayingBack();
    const bool undoing = Damage_IsRewindRunning();
    if (playing_back || undoing) {
        // Pending requests are dropped here, not postponed, while the evaluated flag is left as it
        // was.
        fullReevaluation = 0;
        keepWasted = 0;
        return SystemsDamageWasteChange::None;
    }
    // Taken before the levels are overwritten, because the change reported at the end compares the
    // state before with the state after.
    const bool was_wasted = IsWastedNow(wreckLevel, vehicle);
    evaluated = 1;

    for (const auto& unit : units) {
        const float h = DamageUnit_ComputeHealth(unit.get()) * unit->healthScale;
        // Health normally only falls: a unit at 0.4 whose parts now give 0.6 stays at 0.4, and
        // rises to 0.6 only in a full re-evaluation, such as one after a repair.
        if (fullReevaluation || h < unit->health) unit->health = h;
        if (unit->watcher) unit->watcher->OnHealthChanged(unit->health);
    }

    const float old_overall = overallHealth;
    if (units.empty()) {
        // Without units nothing here computes the overall health, so the wreck level is simply its
        // complement.
        wreckLevel = 1.0f - overallHealth;
    } else {
        const int kind = vehicle ? Vehicle_Car(vehicle)->GetPlayerKind() : 0;
        float wreck = 0.0f;
        float values = 0.0f;
        float weights = 0.0f;
        for (const auto& unit : units) {
            const float contribution = DamageUnit_GetWastedContribution(unit.get(), kind);
            // Contributions add up across units, so several half-fatal failures can waste a car
            // together. The overall health is a separate weighted mean: a dead unit of weight 0.5
            // and an intact unweighted one give wreck 0.5 and overall 0.05 / 0.55, about 0.09.
            wreck += contribution;
            const float w = DamageUnit_GetWastedWeight(unit.get(), kind);
            if (w != 0.0f) {
                weights += w;
                values += unit->health * w;
            } else if (!unit->parameters.WastedLinearContribution.empty()) {
                const float cap = unit->parameters.WastedLinearContribution.front().values[2];
                weights += cap;
                // A linear unit enters the mean by its contribution, not its raw health:
                // contribution 0.3 with cap 0.6 adds 0.42 out of 0.6.
                values += (1.0f - contribution) * cap;
            } else {
                weights += kQvUnweightedUnitWeight;
                values += unit->health * kQvUnweightedUnitWeight;
            }
        }
        // If the weights sum to zero the previous overall health is kept.
        if (weights != 0.0f) overallHealth = values / weights;
        // Capping the sum at exactly 1 is what lets the equality test below recognise a wreck.
        wreckLevel = std::min(wreck, 1.0f);
    }

    if (wreckLevel == 1.0f) {
        const bool immortal = vehicle && (Vehicle_Car(vehicle)->GetFlags() & (kVehicleFlag_Immortal)) != 0;
        // Outside a network race a car is held at 0.99 if its overall health just rose, or if a
        // full re-evaluation would newly waste it. In a network race only immortality holds it
        // back.
        const bool local_rule = !Damage_IsNetworkRace() && (overallHealth > old_overall || (fullReevaluation && !was_wasted));
        if (immortal || local_rule) wreckLevel = kQvNotNewlyWasted;
    }

    SystemsDamageWasteChange change = SystemsDamageWasteChange::None;
    // A trailer (a car with a coupling) reports nothing, nor does a re-run step (its first run reported).
    const bool reports = !(vehicle && Vehicle_Car(vehicle)->GetTrailer()) && !Damage_IsResimulating();
    const bool wasted_now = IsWastedNow(wreckLevel, vehicle);
    // Only the step from not wasted to wasted is reported, so one wreck is recorded once and not
    // at each later evaluation.
    if (reports && wasted_now && !was_wasted) {
        change = SystemsDamageWasteChange::Wasted;
        // The wreck goes into the register with the car's recent attacker; the vehicle handles it when
        // the register is processed.
        if (vehicle)
            Vehicle_Car(vehicle)->RecordWreck(
                ImpactDetails_GetRecentAttacker(Vehicle_Car(vehicle)->GetImpactDetails(), nullptr));
    } else if (reports && was_wasted && !wasted_now && !keepWasted) {
        // keepWasted suppresses this report only; the lowered wreck level still stands.
        change = SystemsDamageWasteChange::Unwasted;
        // left out(game/vehicles): CVehicle::ReportUnwasted (the repair charged, the repair crash sound and
        // the wasted record cleared): no text says which charge, sound or record it means.
    }

    if (overallWatcher) overallWatcher->OnHealthChanged(overallHealth);
    // Both requests last for one evaluation, so they are cleared even when nothing changed.
    fullReevaluation = 0;
    keepWasted = 0;
    return change;
}

void CSystemsDamage::MarkDamaged(bool full, bool keep_wasted) {
    // During playback or a rewind's undo pass the request is ignored, just as Evaluate would
    // discard it.
    if (qv_AR_IsPlayingBack() || Damage_IsRewindRunning()) return;
    if (full) lastDamageTime = SystemsDamage_GameTime();
    // Requests accumulate until the next evaluation, so a later ordinary call does not cancel an
    // earlier full one.
    fullReevaluation |= full ? 1 : 0;
    keepWasted |= keep_wasted ? 1 : 0;
    evaluated = 0;
}

void CSystemsDamage::Reset() {
    overallHealth = 1.0f;
    wreckLevel = 0.0f;
    controlRamp = 0.0f;
    // The next Evaluate measures the parts again. Healths restart at 1 and can fall from there, so
    // parts that are still damaged show up even without a full re-evaluation.
    evaluated = 0;
    fullReevaluation = 0;
    keepWasted = 0;
    for (const auto& unit : units) {
        unit->healthScale = 1.0f;
        unit->health = 1.0f;
    }
}

void CSystemsDamage::SetWatcher(const char* name, IDamageUnitHealthWatcher* watcher) {
    if (!name) return;
    // This name is matched with exact case and takes precedence over a unit called the same; unit
    // names ignore case.
    if (std::strcmp(name, "overall") == 0) {
        overallWatcher = watcher;
        return;
    }
    for (const auto& unit : units) {
        // The search does not stop at a match, so units sharing a name all get the watcher. The
        // pointer is kept for later evaluations: the watcher must stay alive until it is replaced,
        // and null removes it.
        if (strcasecmp(unit->name.c_str(), name) == 0) unit->watcher = watcher;
    }
}

float CSystemsDamage::GetUnitHealth(const char* name) const {
    if (!name) return 0.0f;
    for (const auto& unit : units) {
        if (strcasecmp(unit->name.c_str(), name) == 0) return unit->health;
    }
    // An unknown name reads 0, the same as a destroyed unit.
    return 0.0f;
}

// ---- Loss of control ----------------------------------------------------------------------------------

void CSystemsDamage::UpdateControlRamp() {
    const CGameParameters* parameters = GameParameters_Current();
    const int kind = vehicle ? Vehicle_Car(vehicle)->GetPlayerKind() : 0;
    float threshold = 0.0f;
    if (parameters) {
        threshold = IsAIKind(kind) ? parameters->SystemsDamage_ControlAffectationThresholdAI
                                   : parameters->SystemsDamage_ControlAffectationThresholdHuman;
    }
    const float intact = 1.0f - wreckLevel;
    // With threshold 0.4 and wreck level 0.8, 0.2 is left intact and the ramp is 0.5. Without
    // parameters the threshold is 0, so a wreck level up to 1 gives no ramp and no division.
    controlRamp = intact < threshold ? (threshold - intact) / threshold : 0.0f;
}

void CSystemsDamage::ScaleControls(float* values, float forward_speed) {
    QV_ASSERT(values != nullptr);
    if (IsWastedNow(wreckLevel, vehicle)) {
        // The caller must pass at least five values; a wasted car loses all of them.
        for (int i = 0; i < 5; ++i) values[i] = 0.0f;
        controlRamp = 0.0f;
        return;
    }
    UpdateControlRamp();
    if (controlRamp == 0.0f) return;
    const CGameParameters* parameters = GameParameters_Current();
    const int kind = vehicle ? Vehicle_Car(vehicle)->GetPlayerKind() : 0;
    float minimum = 0.0f;
    if (parameters) {
        minimum = IsAIKind(kind) ? parameters->SystemsDamage_ControlAffectationMinValueAI
                                 : parameters->SystemsDamage_ControlAffectationMinValueHuman;
    }
    // Value 3 while moving backwards or value 2 while not moving backwards starts the scaling. An
    // input that opposes the motion does not do so by itself.
    const bool reversing = values[3] != 0.0f && forward_speed < 0.0f;
    const bool driving = values[2] != 0.0f && !(forward_speed < 0.0f);
    if (reversing || driving) {
        // The scale runs from 1 at ramp 0 down to the minimum at ramp 1: ramp 0.5 and minimum 0.2
        // give 0.5 * 0.8 + 0.2 = 0.6.
        const float scale = (1.0f - controlRamp) * (1.0f - minimum) + minimum;
        values[2] *= scale;
        values[3] *= scale;
    }
}

// ---- Brakes, steering and drive ----------------------------------------------------------------------------

float SystemsDamage_EffectRemaining(const CSystemsDamage& systems, float CUnitParameters::*effect) {
    float remaining = 1.0f;
    for (const auto& unit : systems.units) {
        const float damage = 1.0f - std::clamp(unit->health, 0.0f, 1.0f);
        // Unit losses multiply instead of adding: two units with effect 0.5, one destroyed and one
        // at half health, leave 0.5 * 0.75 = 0.375. The clamp keeps a unit from raising the
        // result.
        remaining *= std::clamp(1.0f - unit->parameters.*effect * damage, 0.0f, 1.0f);
    }
    return remaining;
}

float CSystemsDamage::GetBrakeEfficiency() const {
    return SystemsDamage_EffectRemaining(*this, &CUnitParameters::DamageEffect_Brakes);
}

float CSystemsDamage::GetSteeringEfficiency() const {
    return SystemsDamage_EffectRemaining(*this, &CUnitParameters::DamageEffect_Steering);
}

float CSystemsDamage::GetDriveEfficiency() const {
    return SystemsDamage_EffectRemaining(*this, &CUnitParameters::DamageEffect_Drive);
}

// ---- Display ------------------------------------------------------------------------------------------

std::int32_t SystemsDamage_GameTime() {
    // In playback the time comes from the replay, so the level hold and the blinking text follow
    // the recording.
    if (qv_AR_IsPlayingBack()) return qv_AR_SecondsToMs(qv_AR_GetReplayTime());
    return qv_Time_GetMechanicsMs();
}

std::uint32_t DamageUnit_DisplayKey(std::int32_t slot, const std::string& name) {
    // Slot 2 and a unit named engine hash the text [2]_engine, so the same unit has a different
    // key in each slot.
    const std::string text = "[" + std::to_string(slot) + "]_" + name;
    return qv_CRC32(0, text.data(), text.size());
}

void CSystemsDamage::SetDisplaySlot(std::int32_t slot) {
    displaySlot = slot;
    for (const auto& unit : units) {
        unit->displayKey = DamageUnit_DisplayKey(slot, unit->name);
        // UpdateLevelDisplay passes over a unit until this is set, so units must be added before
        // the slot is assigned.
        unit->published = 1;
    }
}

int DamageUnit_ComputeLevel(const CDamageUnit* unit, bool wasted) {
    // The highest level, one past the number of thresholds, whatever the unit's own health.
    if (wasted && unit->holdsEngine) return static_cast<int>(unit->levelThresholds.size()) + 1;
    int level = 1;
    const float damage = 1.0f - unit->health;
    for (const float threshold : unit->levelThresholds) {
        // A threshold equal to the damage counts as reached: with 0.25, 0.5 and 0.75, damage 0.5
        // gives level 3, and no damage gives level 1.
        if (threshold > damage) break;
        ++level;
    }
    return level;
}

void CSystemsDamage::UpdateLevelDisplay() {
    anyUnitDamaged = 0;
    const bool wasted = vehicle ? Vehicle_Car(vehicle)->IsWrecked() : IsWastedNow(wreckLevel, nullptr);
    const std::int32_t now = SystemsDamage_GameTime();
    IGameApplication* application = IGameApplication::GetInstance();
    CZorvProperties* properties = application ? application->GetSettings() : nullptr;
    for (const auto& unit : units) {
        if (!unit->published) continue;
        const int level = DamageUnit_ComputeLevel(unit.get(), wasted);
        // A new level is shown only when the last shown change is older than the hold time. Until
        // then the old level stays and the comparison is repeated on later calls.
        if (static_cast<float>(level) != unit->displayedLevel && now - unit->levelChangeTime > kSystemsDamageLevelHoldMs) {
            unit->displayedLevel = static_cast<float>(level);
            unit->levelChangeTime = now;
            if (properties) properties->getProperty(unit->displayKey)->setU32(static_cast<std::uint32_t>(level));
        }
        // Uses the level just computed, not the one still held on the display.
        if (level > 1) anyUnitDamaged = 1;
    }
}

void CSystemsDamage::ResetHudState() {
    anyUnitDamaged = 0;
    // No computed level equals -1, so the next update sends the level again once the hold time has
    // passed.
    for (const auto& unit : units) unit->displayedLevel = -1.0f;
}

std::vector<std::string> CSystemsDamage::DebugLines() const {
    // left out(graphics/data): drawn as one batch of the screen's debug text at the overlay's places: the 2D
    // queue draws no text, no text describes a batch of debug text, and no game text says who draws the
    // overlay (nothing calls it), so the lines are only built here.
    std::vector<std::string> lines;
    char line[256];
    std::snprintf(line, sizeof(line), "%s = %3.0f%%", "overall", static_cast<double>(overallHealth * 100.0f));
    lines.emplace_back(line);
    for (const auto& unit : units) {
        std::snprintf(line, sizeof(line), "%s = %3.0f%%", unit->name.c_str(), static_cast<double>(unit->health * 100.0f));
        lines.emplace_back(line);
    }
    const bool wasted = vehicle ? Vehicle_Car(vehicle)->IsWrecked() : IsWastedNow(wreckLevel, nullptr);
    // The text blinks, present for the first half of each second of game time.
    if (wasted && SystemsDamage_GameTime() % 1000 < 500) lines.emplace_back("WASTED!");
    return lines;
}

// ---- Packed state -------------------------------------------------------------------------------------

int CSystemsDamage::GetStateSize() { return kSystemsDamageStateHeader + 2 * static_cast<int>(units.size()); }

// The destination must hold GetStateSize bytes. Neither the unit count nor the names are written,
// so the reader must have the same units in the same order.
void CSystemsDamage::WriteState(std::uint8_t* destination) {
    WriteWord(destination + 0, PackUnit(overallHealth));
    WriteWord(destination + 2, PackUnit(wreckLevel));
    // The angle is stored as a fraction of a full turn: 90 becomes 0.25 and the word 16384, in
    // steps of about 0.0055 degrees.
    WriteWord(destination + 4, PackUnit(std::clamp(packedAngle, 0.0f, kQvPackedAngleRange) / kQvPackedAngleRange));
    std::uint8_t* cursor = destination + kSystemsDamageStateHeader;
    for (const auto& unit : units) {
        WriteWord(cursor, PackUnit(unit->health));
        cursor += 2;
    }
}

// The figures are replaced directly: no watcher is told and the evaluated flag is unchanged, so
// watchers hear the new values only at a later evaluation.
void CSystemsDamage::ReadState(const std::uint8_t* source) {
    overallHealth = ReadWord(source + 0);
    wreckLevel = ReadWord(source + 2);
    packedAngle = ReadWord(source + 4) * kQvPackedAngleRange;
    const std::uint8_t* cursor = source + kSystemsDamageStateHeader;
    for (const auto& unit : units) {
        unit->health = ReadWord(cursor);
        cursor += 2;
    }
}
