// How strongly a vehicle is hurt and hurts others, when it ignores damage, how a hit without a direction
// is aimed, the wheel-damage requests and the register of wrecks.
#include "game/vehicles/vehicle/object/CVehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/vehicle/scripting/VehicleDamageCommands.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The defence form weighs the defence value by the vehicle's mass against a reference car of 1300 kg.
constexpr float kQvReferenceMassReciprocal = 0.00076923077f;
constexpr int kQvRepairedWreckSoundCategory = 18;
// The structure's seed generator.
constexpr std::uint32_t kQvSeedMultiplier = 214013u;
constexpr std::uint32_t kQvSeedIncrement = 2531011u;
constexpr float kQvFullTurnDegrees = 360.0f;
constexpr float kQvRadiansPerDegree = 0.017453292f;
// The dynamics wheels the wheel-damage requests and the working-wheel count cover.
constexpr int kQvDamageableWheels = 4;
// The wrecked fraction widens the amounts drawn: (intake - 1) / 3 * 7.
constexpr float kQvWreckedFractionScale = 7.0f / 3.0f;

// The damage values of the structure's characteristics; a vehicle whose characteristics are not read
// takes 1.0 for each, as the characteristics' own defaults do for a car no table knows.
struct DamageValues {
    float armour = 1.0f;
    float defence = 1.0f;
    float offence = 1.0f;
};

DamageValues ReadDamageValues(const CCarStructure& structure) {
    DamageValues values;
    if (const CVehicleCharacteristics* own = structure.characteristics.get()) {
        values.armour = own->DefenceAgainstCars;
        values.defence = own->DefenceGeneral;
        values.offence = own->Offence;
    }
    return values;
}

}  // namespace

// ---- Factors ----------------------------------------------------------------------------------------------

float CVehicleDamageEntry::GetDamageIntakeFactor(bool armour_form) {
    if (firstOfPair && partner && partner != this) return partner->GetDamageIntakeFactor(armour_form);
    IVehicleRace* race = Vehicles_GetRace();
    const bool session = race && race->IsInNetworkSession();
    const DamageValues values = ReadDamageValues(structure);
    float x = armour_form ? values.armour : values.defence;
    if (session) x = std::max(x, race->GetNetworkMinimumArmour());
    const float d = armour_form ? x : structure.vehicleMass * kQvReferenceMassReciprocal * x;
    const float special = m_attackFactors[kVehicleAttack_SpecialDefence];
    const float armour = m_attackFactors[kVehicleAttack_Armour];
    // Every divisor comes from data or scripts and may be 0: such a vehicle takes damage unscaled.
    if (!(d > 0.0f) || !(special > 0.0f) || !(armour > 0.0f)) {
        if (!m_factorDivisorLogged) {
            qv_Log("%s: damage intake divisor is not positive; the factor is 1.0", m_name.c_str());
            m_factorDivisorLogged = true;
        }
        return 1.0f;
    }
    float f = 1.0f / d / special / armour;
    // left out(game/tuning): the divisor for weak computer drivers: the damage entry's text names the
    // driver-level limit and the divisor by role only and the game parameters' list holds neither; the
    // owner's level is asked for already.
    if (m_towed && m_towed != this) {
        const float towed = m_towed->m_attackFactors[kVehicleAttack_SpecialDefence];
        if (towed > 0.0f) f /= towed;
    }
    return f;
}

float CVehicleDamageEntry::GetDamageOutputFactor() {
    if (firstOfPair && partner && partner != this) return partner->GetDamageOutputFactor();
    IVehicleRace* race = Vehicles_GetRace();
    const DamageValues values = ReadDamageValues(structure);
    float x = values.offence;
    if (race && race->IsInNetworkSession()) x = std::min(x, race->GetNetworkMaximumOffence());
    const float mass = structure.vehicleMass * kQvReferenceMassReciprocal;
    if (!(mass > 0.0f)) {
        if (!m_factorDivisorLogged) {
            qv_Log("%s: damage output divisor is not positive; the factor is 1.0", m_name.c_str());
            m_factorDivisorLogged = true;
        }
        return 1.0f;
    }
    float f = x / mass * m_attackFactors[kVehicleAttack_SpecialOffence] * m_attackFactors[kVehicleAttack_Offence];
    // The towed vehicle's own factor: a chain of them multiplies down, bounded like every chain walk.
    int depth = 0;
    for (CVehicle* towed = m_towed; towed && towed != this && depth < kVehicleTowChainLimit; ++depth) {
        const DamageValues own = ReadDamageValues(towed->structure);
        const float towed_mass = towed->structure.vehicleMass * kQvReferenceMassReciprocal;
        if (towed_mass > 0.0f) {
            f *= own.offence / towed_mass * towed->m_attackFactors[kVehicleAttack_SpecialOffence] *
                 towed->m_attackFactors[kVehicleAttack_Offence];
        }
        towed = towed->m_towed;
    }
    return f;
}

// ---- Scripted damage scale ------------------------------------------------------------------------------

float CVehicleDamageEntry::DeformationScale(float strength) {
    const VehicleSharedState& shared = Vehicles_GetShared();
    if (ReadDamageValues(structure).defence >= shared.damageImmunityThreshold) return 0.0f;
    return std::min(1.0f, std::pow(GetDamageIntakeFactor(false), shared.damageExponent)) * strength;
}

void CVehicleDamageEntry::CauseRandomBodyworkDamage(float strength, bool cause) {
    PlayBasicDamageSound();
    const float amount = DeformationScale(strength);
    if (amount == 0.0f) return;
    damageCause = cause ? kVehicleDamageCause_Script : kVehicleDamageCause_None;
    WholeBody_RandomCrumple(this, amount, false);
}

float CVehicleDamageEntry::DamageScale(float strength, CVehicle* other, bool use_other) {
    // Full strength is a script's way of saying "whatever the vehicle": never reduced.
    if (strength == kVehicleFullDamageStrength) return strength;
    float scaled = DeformationScale(strength);
    if (use_other && other) scaled *= other->GetDamageOutputFactor();
    return scaled;
}

// ---- Suppression ------------------------------------------------------------------------------------------

bool CVehicleDamageEntry::IsDamageSuppressed() {
    // The towed vehicles' suppression holds for the tower: the chain walk is bounded against loops.
    bool suppressed = false;
    Self().ForEachInTowChain(
        [&suppressed](CVehicle* vehicle) { suppressed = suppressed || vehicle->SuppressesOwnDamage(); });
    return suppressed;
}

bool CVehicleDamageEntry::SuppressesOwnDamage() {
    if (HasFlag(kVehicleFlag_Invulnerable) || Damage_IsDisabled()) return true;
    IVehicleRace* race = Vehicles_GetRace();
    if (race && race->DisablesAIInvulnerability()) return false;
    // Computer drivers far from the first player do not wreck each other where nobody watches.
    if (!IsComputerDriven(true)) return false;
    CVehicle* attacker = ImpactDetails_GetRecentAttacker(&m_impactDetails, nullptr);
    if (attacker && !attacker->IsComputerDriven(true)) return false;
    CVehicle* first_player = race && race->GetVehicleCount() > 0 ? race->GetVehicle(0) : nullptr;
    if (!first_player || first_player == this) return false;
    const QV::Lump* mine = GetVehicleLump();
    const QV::Lump* theirs = first_player->GetVehicleLump();
    if (!mine || !theirs) return false;
    qvM34 mine_matrix{};
    qvM34 their_matrix{};
    mine->GetWorldMatrix(&mine_matrix);
    theirs->GetWorldMatrix(&their_matrix);
    const qvV3 a = {mine_matrix.m[3][0], mine_matrix.m[3][1], mine_matrix.m[3][2]};
    const qvV3 b = {their_matrix.m[3][0], their_matrix.m[3][1], their_matrix.m[3][2]};
    const CGameParameters* game = GameParameters_Current();
    const float limit = game ? game->Collision_DistanceForAIInvulnerability : 0.0f;
    return qv_V3_Distance(a, b) > limit;
}

void CVehicleDamageEntry::AfterDamage() {
    // left out(game/ai, game/vehicles): the driver's two hit notifications and the structure re-evaluating its
    // parts: the drivers' text names the notifications and the structure's text the re-evaluation, and
    // neither says what they do.
    SetFlag(kVehicleFlag_WreckCheck, false);
}

// ---- Basic damage -----------------------------------------------------------------------------------------

std::uint32_t CVehicleDamageEntry::DrawSeed() {
    if (structure.seedTime != qv_Time_GetMechanicsMs()) structure.RefreshSeed();
    structure.seed = structure.seed * kQvSeedMultiplier + kQvSeedIncrement;
    return (structure.seed >> 16) & 0x7FFFu;
}

void CVehicleDamageEntry::PlayBasicDamageSound() { qv_AudioEmitter_PlayByName(&m_emitter, "basic_damage", -1); }

qvV3 CVehicleDamageEntry::BasicDamageDirection(const qvV3& direction) {
    if (!qv_V3_IsZero(direction)) return direction;
    const float angle = static_cast<float>(DrawSeed()) / kPartDrawMax * kQvFullTurnDegrees * kQvRadiansPerDegree;
    const float z = 1.0f - 2.0f * static_cast<float>(DrawSeed()) / kPartDrawMax;
    const float ring = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return {std::cos(angle) * ring, std::sin(angle) * ring, z};
}

void CVehicleDamageEntry::ApplyBasicDamage(const qvV3& direction, const qvV3& point) {
    qvV3 dir = direction;
    qvV3 at = point;
    CVehicle* vehicle = &Self();
    CVehicle* seen[kVehicleTowChainLimit] = {};
    for (int count = 0; vehicle && count < kVehicleTowChainLimit; ++count) {
        if (std::find(seen, seen + count, vehicle) != seen + count) break;
        seen[count] = vehicle;
        if (!vehicle->IsDamageSuppressed()) vehicle->PlayBasicDamageSound();
        dir = vehicle->BasicDamageDirection(dir);
        // The structure's test is the car split along the plane (dir, dot(at, dir)); a plane it turned
        // round turns the direction the towed vehicles get. Then the structure catches up.
        const qvV4 plane{dir.x, dir.y, dir.z, qv_V3_Dot(dir, at)};
        if (VehicleSplit_Split(VehicleSplit_Of(vehicle), plane, false)) dir = DamageV3_Scaled(dir, -1.0f);
        // A vehicle without parts has no box of theirs to take.
        if (vehicle->structure.root) VehicleDamage_UpdateStructure(vehicle, true, true);
        // left out(game/vehicles): clearing the systems damage record's changed byte (unless a replay plays
        // back or a hold is set): the systems damage's own text gives it no changed byte, and nothing reads one.
        CVehicle* towed = vehicle->m_towed;
        if (!towed) break;
        // Into the towed vehicle's frame: this vehicle's rotation out, the towed vehicle's inverse in.
        const QV::Lump* mine = vehicle->GetVehicleLump();
        const QV::Lump* theirs = towed->GetVehicleLump();
        if (mine && theirs) {
            qvM34 mine_matrix{};
            qvM34 their_matrix{};
            mine->GetWorldMatrix(&mine_matrix);
            theirs->GetWorldMatrix(&their_matrix);
            qvV3 world_dir{};
            qvV3 world_at{};
            qv_V3_MulM34RotationTo(&world_dir, dir, mine_matrix);
            qv_V3_MulM34To(&world_at, at, mine_matrix);
            qvM34 inverse{};
            qv_M34_Invert(&inverse, their_matrix);
            qv_V3_MulM34RotationTo(&dir, world_dir, inverse);
            qv_V3_MulM34To(&at, world_at, inverse);
        }
        vehicle = towed;
    }
}

void CVehicleDamageEntry::SplitInTwo(const qvV3& direction, float fraction) {
    const qvBox box = {structure.collisionMin, structure.collisionMax};
    const qvV3 point = VehicleDamage_BoxPoint(box, fraction);
    VehicleSharedState& shared = Vehicles_GetShared();
    // The structure may not change under the step: the request waits for the step's end.
    if (shared.inStep) {
        shared.pendingBasicDamage.push_back({&Self(), direction, point});
        return;
    }
    ApplyBasicDamage(direction, point);
}

void VehicleSplit_RunDeferred() { CVehicle::ProcessPendingBasicDamage(); }

void CVehicleDamageEntry::ProcessPendingBasicDamage() {
    std::vector<VehiclePendingBasicDamage> pending;
    pending.swap(Vehicles_GetShared().pendingBasicDamage);
    for (const VehiclePendingBasicDamage& request : pending) {
        // A vehicle destroyed since took its requests with it (its destructor empties the list).
        request.vehicle->ApplyBasicDamage(request.direction, request.point);
    }
}

// ---- Wheel damage -----------------------------------------------------------------------------------------

void CVehicleDamageEntry::QueueWheelDamage(const VehicleWheelDamageRequest& request) {
    Self().ForEachInTowChain([&request](CVehicle* vehicle) {
        if (!vehicle->m_destroying) vehicle->m_wheelDamageRequests.push_back(request);
    });
}

void CVehicleDamageEntry::ProcessWheelDamageRequests() {
    std::vector<VehicleWheelDamageRequest> requests;
    requests.swap(m_wheelDamageRequests);
    for (const VehicleWheelDamageRequest& request : requests) ApplyWheelDamage(request);
}

void CVehicleDamageEntry::ApplyWheelDamage(const VehicleWheelDamageRequest& request) {
    if (IsDamageSuppressed()) return;
    if (request.wheel < 0) {
        VehicleWheelDamageRequest one = request;
        for (int wheel = 0; wheel < kQvDamageableWheels; ++wheel) {
            one.wheel = wheel;
            ApplyWheelDamage(one);
        }
        return;
    }
    CComplicatedWheels* wheels = m_complicatedWheels;
    if (!wheels || request.wheel >= kQvDamageableWheels || request.wheel >= wheels->GetWheelCount()) return;
    CComplicatedWheel* wheel = wheels->GetWheel(request.wheel);
    if (!wheel) return;
    float scale = 1.0f;
    if (request.hasPosition && request.outerRadius != 0.0f) {
        qvV3 wheel_at{};
        if (wheel->part) {
            qvM34 matrix{};
            matrix = VehiclePart_GetWorldMatrix(wheel->part);
            wheel_at = {matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]};
        }
        const float d = qv_V3_Distance(request.position, wheel_at);
        if (d > request.outerRadius) return;
        const float span = request.outerRadius - request.innerRadius;
        // Equal radii would divide by zero: the whole strength inside, nothing beyond (handled above).
        scale = span > 0.0f ? std::min(1.0f, 1.0f - (d - request.innerRadius) / span) : 1.0f;
    }
    const float wrecked = (GetDamageIntakeFactor(false) - 1.0f) * kQvWreckedFractionScale;
    const auto draw = [this, wrecked, scale](float low, float high) {
        const float r = static_cast<float>(DrawSeed()) / kPartDrawMax;
        const float lo = low - low * wrecked;
        const float hi = high + high * wrecked;
        return (lo + (hi - lo) * r) * scale;
    };
    if (request.tyreLow != 0.0f || request.tyreHigh != 0.0f) {
        const float amount = draw(request.tyreLow, request.tyreHigh);
        if (amount > 0.0f) {
            wheel->AddTyreDamage(amount);
            if (request.attacker) request.attacker->CreditDamageDone(&Self(), VehicleAward::TyreDamage, amount);
        }
    }
    if (request.rimLow != 0.0f || request.rimHigh != 0.0f) {
        const float amount = draw(request.rimLow, request.rimHigh);
        if (amount > 0.0f) {
            wheel->AddAxleDamage(amount);
            if (request.attacker) request.attacker->CreditDamageDone(&Self(), VehicleAward::WheelDamage, amount);
        }
    }
    // left out(game/vehicles): clearing the systems damage record's changed byte: the systems damage's own
    // text gives it no changed byte, and nothing reads one.
}

// ---- Credits for damage done -------------------------------------------------------------------------------

namespace {

const QvParamMap_S32_Float& AwardTable(const CGameParameters& game, VehicleAward award) {
    switch (award) {
        case VehicleAward::TyreDamage: return game.Award_EquivalentForce_TyreDamage;
        case VehicleAward::WheelDamage: return game.Award_EquivalentForce_WheelDamage;
        case VehicleAward::DetachPart: return game.Award_EquivalentForce_DetachPart;
        case VehicleAward::FlapPart: return game.Award_EquivalentForce_FlapPart;
        case VehicleAward::SmashPart: break;
    }
    return game.Award_EquivalentForce_SmashPart;
}

}  // namespace

void CVehicleDamageEntry::CreditDamageDone(const CVehicle* victim, VehicleAward award, float amount) {
    if (victim == this || amount == 0.0f || !m_owner) return;
    const CGameParameters* game = GameParameters_Current();
    if (!game) return;
    const IVehicleRace* race = Vehicles_GetRace();
    // Read without inserting: a difficulty the table does not price is worth nothing.
    const QvParamMap_S32_Float& table = AwardTable(*game, award);
    const auto found = table.find(race ? race->GetDifficulty() : 0);
    const float credit = found == table.end() ? 0.0f : amount * found->second;
    if (credit != 0.0f) m_owner->AddDamageDealt(credit);
}

// ---- Wrecks -----------------------------------------------------------------------------------------------

void CVehicleDamageEntry::RecordWreck(CVehicle* attacker) {
    VehicleSharedState& shared = Vehicles_GetShared();
    const int key = m_owner ? m_owner->GetSlotIndex() : -1;
    const auto number = [](const CVehicle* vehicle) {
        return vehicle && vehicle->m_owner ? vehicle->m_owner->GetSlotIndex() : -1;
    };
    qvLockGuard<qvMutex> hold(shared.wreckRegisterLock);
    auto found = shared.wrecks.find(key);
    if (found == shared.wrecks.end()) {
        shared.wrecks.emplace(key, VehicleWreckEntry{&Self(), attacker});
        return;
    }
    if (attacker && number(found->second.attacker) < number(attacker)) found->second.attacker = attacker;
}

void CVehicleDamageEntry::ProcessWrecks() {
    VehicleSharedState& shared = Vehicles_GetShared();
    std::map<int, VehicleWreckEntry> wrecks;
    {
        qvLockGuard<qvMutex> hold(shared.wreckRegisterLock);
        wrecks.swap(shared.wrecks);
    }
    // In player-number order. A vehicle destroyed since its wreck was registered took its entry with it,
    // and an attacker destroyed since is null.
    for (auto& [number, entry] : wrecks) {
        (void)number;
        entry.vehicle->HandleWasted(entry.attacker);
    }
}

void CVehicleDamageEntry::ClearWreckRegister() {
    VehicleSharedState& shared = Vehicles_GetShared();
    qvLockGuard<qvMutex> hold(shared.wreckRegisterLock);
    shared.wrecks.clear();
}

void CVehicleDamageEntry::OnWrecked() {
    IVehicleRace* race = Vehicles_GetRace();
    const bool session = race && race->IsInNetworkSession();
    if (!session && !qv_AR_IsPlayingBack() && m_owner && !m_owner->HasFreeRepairs() && race) {
        m_owner->ChargeForRepair(race->GetWreckRepairCost(), 0);
    }
    // The repaired wreck is heard (the crash sounds' "Repairing_Wasted" category, which has no sub-types)
    // while the race is being raced: a wreck during the start or after the finish is silent. The sound's
    // switch is the crash sounds' own: a car without them plays nothing.
    if (race && race->GetRaceState() == kVehicleRaceState_Racing) {
        CrashSounds_PlayAtLump(&structure.crashSounds, 0.0f, kQvRepairedWreckSoundCategory, -1, GetVehicleLump(),
                               1.0f, 1.0f);
    }
    m_wreckPending = 0;
}

void CVehicleDamageEntry::CheckWreck() {
    if (qv_AR_IsPlayingBack() || Damage_IsDisabled()) return;
    IVehicleRace* race = Vehicles_GetRace();
    const bool session = race && race->IsInNetworkSession();
    if (!HasFlag(kVehicleFlag_WreckCheck) || (session && IsWrecked())) return;
    RunPendingWreckCheck();
    SetFlag(kVehicleFlag_WreckCheck, false);
    if (m_towed && m_towed != this) {
        m_towed->RunPendingWreckCheck();
        m_towed->SetFlag(kVehicleFlag_WreckCheck, false);
    }
}

int CVehicleDamageEntry::CountWorkingWheels() const {
    const qvDynVehicle* dyn = m_wheelsAttachment ? m_wheelsAttachment->GetVehicle() : nullptr;
    int working = 0;
    for (int wheel = 0; wheel < kQvDamageableWheels; ++wheel) {
        if (m_complicatedWheels) {
            if (wheel >= m_complicatedWheels->GetWheelCount()) continue;
            if (!m_complicatedWheels->GetWheel(wheel)->IsWheelOut()) ++working;
        } else if (!dyn || !qv_DynVehicle_IsTyreLost(dyn, wheel)) {
            ++working;
        }
    }
    return working;
}
