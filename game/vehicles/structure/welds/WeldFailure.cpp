#include "game/vehicles/damage/Smashing.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/structure/welds/WeldFailure.h"

#include <algorithm>
#include <cstring>

#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/CWeldJoint.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// VehiclePart_GetWheelState's answers.
constexpr std::int32_t kWheelStateWeld = 0;     // the weld decides by itself
constexpr std::int32_t kWheelStateHolds = 1;    // the part cannot come off: the weld holds
constexpr std::int32_t kWheelStateBreaks = 2;   // the wheel came off: the weld goes with it
// The ratio of load to strength at which a weld gives way.
constexpr float kWeldBreakRatio = 1.0f;

}  // namespace

void WeldStateEntry_Write(std::uint8_t* out, bool broken, float severity) {
    QV_ASSERT_MSG(out, "WeldStateEntry_Write needs its bytes");
    out[0] = broken ? 1 : 0;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &severity, sizeof bits);
    for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

void WeldStateEntry_Read(const std::uint8_t* in, bool* broken, float* severity) {
    QV_ASSERT_MSG(in && broken, "WeldStateEntry_Read needs its bytes and broken");
    *broken = in[0] != 0;
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(in[1 + i]) << (8 * i);
    std::memcpy(severity, &bits, sizeof bits);
}

bool Weld_TestStress(CWeld* weld, float load, float stretch, CCarStructure* structure) {
    QV_ASSERT(weld != nullptr && structure != nullptr);
    const float weakness = weld->parameters.Weakness;
    if (weakness == 0.0f || structure->repairMode != 0) return false;
    if (weld->broken || weld->failurePending.load(std::memory_order_acquire)) return false;
    const CGameParameters* game = GameParameters_Current();
    const float strength = game ? game->Collision_OverallWeldStrengthFactor : 0.0f;
    const float ratio = load / (strength * weakness);
    bool breaks = false;
    switch (VehiclePart_GetWheelState(weld->ownPart, ratio)) {
        case kWheelStateHolds:
            return false;
        case kWheelStateBreaks:
            breaks = true;
            break;
        default: {
            float limit = weld->parameters.AbsoluteLimit;
            if (limit == 0.0f) limit = (game ? game->Collision_DefaultWeldAbsoluteLimitMultiplier : 0.0f) * weakness;
            breaks = ratio >= kWeldBreakRatio || stretch >= strength * limit;
            break;
        }
    }
    (void)kWheelStateWeld;
    if (!breaks) return false;
    Weld_RequestBreak(weld, load / weakness);
    return true;
}

void Weld_RequestBreak(CWeld* weld, float severity) {
    // A re-run of a rewound step breaks what its loads break, as live play does: the re-run runs from the
    // inputs the first run lacked, so it may break a weld the first run kept (and the machine that ran the
    // step once with those inputs broke it). Only a replay playing back and the rewind pass request none.
    if (qv_AR_IsPlayingBack() || Damage_IsRewindRunning()) return;
    // The first requester wins; later requests (another job, or the ganged cascade coming round) stop here.
    if (weld->failurePending.exchange(true, std::memory_order_acq_rel)) return;
    Weld_BreakGanged(weld, severity);
    weld->pendingSeverity = severity;
    if (weld->ownPart) VehiclePart_FreePartners(weld->ownPart);
}

void Weld_BreakGanged(CWeld* weld, float severity) {
    QV_ASSERT_MSG(weld, "Weld_BreakGanged needs its weld");
    for (const auto& [part, other] : weld->ganged) {
        (void)part;
        if (other) Weld_RequestBreak(other, severity);
    }
}

void Weld_ApplyPendingFailure(CWeld* weld) {
    if (!weld->broken && weld->failurePending.load(std::memory_order_acquire)) {
        Weld_Fail(weld, weld->pendingSeverity, false);
    }
    weld->failurePending.store(false, std::memory_order_release);
}

void Weld_Fail(CWeld* weld, float severity, bool quiet) {
    QV_ASSERT_MSG(weld, "Weld_Fail needs its weld");
    if (weld->broken) return;
    if (Damage_IsRewindRunning()) {
        // The rewind pass puts the failure's state back only; its effects happened already.
        weld->broken = 1;
        return;
    }
    // A re-run of a rewound step fails the weld as live play does and logs it (a later rewind takes it
    // back), and the part hears of it; the smash it throws was seen at the step's first run or is too late.
    Weld_SendStateEvent(weld, severity, true);
    weld->broken = 1;
    CVehiclePart* part = weld->ownPart;
    if (!quiet && part) VehiclePart_OnWeldsLost(part, severity);
    if (!Damage_IsResimulating()) Weld_TriggerFailureEmitters(weld, severity);
    if (part && part->structure) {
        const int subType = weld->parameters.Break >= kWeldHeavyBreakLevel ? kWeldFailureSoundHeavy
                                                                         : kWeldFailureSoundLight;
        CrashSounds_Play(&part->structure->crashSounds, kWeldFailureSoundCategory, subType, part, 0.0f, 1.0f, 1.0f);
    }
}

void Weld_TriggerFailureEmitters(CWeld* weld, float severity) {
    QV_ASSERT_MSG(weld, "Weld_TriggerFailureEmitters needs its weld");
    if (qv_AR_IsPlayingBack()) return;
    SmashData_SpawnEmitters(&weld->smash, severity);
}

void Weld_Restore(CWeld* weld) {
    QV_ASSERT_MSG(weld, "Weld_Restore needs its weld");
    weld->failurePending.store(false, std::memory_order_release);
    if (!weld->broken) return;
    Weld_SendStateEvent(weld, 0.0f, false);
    weld->broken = 0;
}

void Weld_SendStateEvent(CWeld* weld, float severity, bool broken) {
    const IVehicleRace* race = Vehicles_GetRace();
    if (!race || !race->IsNetworked() || race->IsRecoveringDesync() || !Damage_RunsStep()) return;
    CVehicle* vehicle = weld->ownPart && weld->ownPart->structure ? weld->ownPart->structure->vehicle : nullptr;
    if (!vehicle || !Vehicle_Car(vehicle)->GetDamageObject().damageLog) return;
    std::uint8_t entry[kWeldStateEntrySize];
    WeldStateEntry_Write(entry, broken, severity);
    Vehicle_Car(vehicle)->GetDamageObject().damageLog->Add(kDamageLogKind_WeldState, weld, entry, kWeldStateEntrySize);
}

bool Weld_CanBreakAtLevel(const CWeld* weld, std::int32_t level) {
    QV_ASSERT_MSG(weld, "Weld_CanBreakAtLevel needs its weld");
    if (weld->parameters.Break >= level) return true;
    if (level != 0) return false;
    if (weld->parameters.Weakness != 0.0f) return true;
    const auto& joints = weld->jointSet->joints;
    if (joints.empty()) return false;
    for (const auto& joint : joints) {
        if (joint->parameters.Weakness == 0.0f) return false;
    }
    return true;
}

void Weld_AddGanged(CWeld* weld, CVehiclePart* part, CWeld* other) { weld->ganged.emplace_back(part, other); }

bool Weld_IsPending(const CWeld* weld) { return weld->failurePending.load(std::memory_order_acquire); }

bool PartWelds_AreCurrent(const CVehiclePart* part) {
    QV_ASSERT_MSG(part, "PartWelds_AreCurrent needs its part");
    return std::none_of(part->welds.begin(), part->welds.end(),
                        [](const std::unique_ptr<CWeld>& weld) { return Weld_IsPending(weld.get()); });
}

bool Weld_HasJoints(const CWeld* weld) { return !weld->jointSet->joints.empty(); }

bool Weld_HasActiveJoint(const CWeld* weld) { return weld->jointSet->current >= 0; }
