// The owner record of a ped's body and the lookup from a lump to its ped.
#include "game/peds/PedAppData.h"

#include <algorithm>

#include "engine/system/time/qv_Time.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/peds/CPedType.h"

#include "engine/content/lump/qv_Lump.h"
#include "game/peds/CPed.h"
#include "game/peds/CPedDynamicsInstance.h"

PedAppData::~PedAppData() { delete effectLump; }

QV::Lump* PedAppData::GetImpactLump() { return ped ? ped->GetLump() : nullptr; }

CImpactDetails** PedAppData::GetImpactSlot() {
    CPedDynamicsInstance* body = ped ? ped->GetDynamics() : nullptr;
    return body ? body->GetImpactSlot() : nullptr;
}

void PedAppData_Attach(PedAppData* record, QV::Lump* lump) {
    if (!record || !lump) return;
    for (QV::Lump* l = lump; l; l = l->NextInSubtree(lump)) {
        if (l->owner == record) continue;
        l->owner = record;
        ++record->lumpCount;
    }
}

void PedAppData_Detach(PedAppData* record, QV::Lump* lump) {
    if (!record || !lump) return;
    for (QV::Lump* l = lump; l; l = l->NextInSubtree(lump)) {
        if (l->owner != record) continue;
        l->owner = nullptr;
        --record->lumpCount;
    }
}

PedAppData* PedAppDataList_Add(PedAppDataList& list, CPed* ped) {
    list.records.push_back(std::make_unique<PedAppData>());
    list.records.back()->ped = ped;
    return list.records.back().get();
}

int PedAppDataList_Collect(PedAppDataList& list) {
    const auto gone = [](const std::unique_ptr<PedAppData>& r) { return !r->ped && r->lumpCount <= 0; };
    const auto before = list.records.size();
    list.records.erase(std::remove_if(list.records.begin(), list.records.end(), gone), list.records.end());
    return static_cast<int>(before - list.records.size());
}

CPed* Lump_GetPed(const QV::Lump* lump) {
    if (!lump || !lump->owner) return nullptr;
    const std::uint8_t kind = static_cast<std::uint8_t>(lump->ownerType & 0xFFu);
    if (kind < kPedOwnerKindFirst || kind > kPedOwnerKindLast) return nullptr;
    return static_cast<const PedAppData*>(lump->owner)->ped;
}

void PedAppData::SetDamage(float value) {
    previousDamage = targetDamage;
    targetDamage = std::clamp(value, 0.0f, 1.0f);
    // left out(game/network): in a network race the old target filed as an undo record; otherwise the
    // change recorded for the replay.
    damageChangeTime = qv_Time_GetGameTime();
}

void PedAppData::AnimateDamage(float dtSeconds, float direction) {
    const bool forwards = direction >= 1.0f;
    if (forwards ? !(targetDamage > displayedDamage) : !(displayedDamage > previousDamage)) return;
    const CPedTypeDefinition* definition = ped ? ped->GetType().GetDefinition() : nullptr;
    if (!definition || !(definition->KillForce > 0.0f)) return;
    // left out(game/peds): dtSeconds scaled by the replay's playback speed, and the arrival at either end
    // recorded for the replay. Running backwards the value goes back towards the previous one.
    const float step = definition->DamagePerSecond / definition->KillForce * dtSeconds;
    const float low = std::min(previousDamage, targetDamage);
    const float high = std::max(previousDamage, targetDamage);
    displayedDamage = std::clamp(displayedDamage + (forwards ? step : -step), low, high);
}

void PedAppData::RaiseType(std::int32_t type) {
    if (type <= appDataType) return;
    // left out(game/network): in a network race the old type filed as an undo record. left out(game/peds):
    // the change recorded for the replay (the ped records).
    appDataType = type;
}
