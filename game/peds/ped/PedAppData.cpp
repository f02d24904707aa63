// The owner record of a ped's body and the lookup from a lump to its ped.
#include "game/peds/ped/PedAppData.h"

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/graphics/effects/qv_VFX.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/race/ICurrentRace.h"
#include "game/peds/ped/PedDamageRecords.h"
#include "game/peds/ped/PedSync.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/peds/ped/CPedType.h"

#include "engine/content/lump/qv_Lump.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedDynamicsInstance.h"

namespace {

// Holds addresses only and owns nothing. The lock guards the set, not the records themselves.
struct LiveRecords {
    std::mutex lock;
    std::unordered_set<const PedAppData*> records;
};
// Built on first use, so it exists before the first record registers, whatever the order of static
// initialisation.
LiveRecords& Live() {
    static LiveRecords live;
    return live;
}

bool InNetworkRace() {
    const ICurrentRace* race = ICurrentRace::Get();
    return race && race->IsInNetworkSession();
}

}  // namespace

PedAppData::PedAppData() {
    LiveRecords& live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    live.records.insert(this);
}

PedAppData::~PedAppData() {
    // Goes first, while the record is still whole, so that no history event is left pointing at
    // freed memory.
    qv_DynHistory_RemoveEventsOf(this);
    {
        // The inner block releases the lock before the sound and the lump are torn down.
        LiveRecords& live = Live();
        std::lock_guard<std::mutex> hold(live.lock);
        live.records.erase(this);
    }
    if (fireSound) {
        qv_SoundChannel_Stop(fireSound);
        // Gives back the reference UpdateFire took.
        qv_SoundChannel_Release(fireSound);
    }
    delete effectLump;
}

void PedAppData::UpdateFire(const QV::Lump* body, const qvM34* boneMatrices, int boneCount) {
    // The bone's translation (row 3) is used as a local position, which only fits while the lump
    // hangs directly on the body. The index check keeps the read inside the matrix array.
    if (effectLump && body && effectLump->parent == body && boneMatrices && boneIndex >= 0 && boneIndex < boneCount) {
        const qvM34& bone = boneMatrices[boneIndex];
        effectLump->SetPosition({bone.m[3][0], bone.m[3][1], bone.m[3][2]});
    }
    if (fireEffect == 0) return;
    if (qv_VFX_IsEffectAlive(static_cast<std::uint32_t>(fireEffect))) {
        // A sound that could not be started leaves fireSound null, so the next call tries again
        // while the effect lives.
        if (fireSound || !fireLump) return;
        qvGameAudioSetup* audio = qv_GameAudioSetup_Get();
        if (qvSoundChannel* channel = audio ? audio->PlaySoundOnLump("vehicle_fire", fireLump) : nullptr) {
            // Our own reference keeps the channel pointer usable until the matching Release here
            // or in the destructor.
            qv_SoundChannel_AddRef(channel);
            fireSound = channel;
        }
        return;
    }
    if (fireSound) {
        qv_SoundChannel_Stop(fireSound);
        qv_SoundChannel_Release(fireSound);
        fireSound = nullptr;
    }
    fireLump = nullptr;
    fireEffect = 0;
}

// Compares the address and never reads through it, so a pointer to a deleted record may be passed.
bool PedAppData_IsLive(const PedAppData* record) {
    if (!record) return false;
    LiveRecords& live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    return live.records.count(record) != 0;
}

QV::Lump* PedAppData::GetImpactLump() { return ped ? ped->GetLump() : nullptr; }

CImpactDetails** PedAppData::GetImpactSlot() {
    CPedDynamicsInstance* body = ped ? ped->GetDynamics() : nullptr;
    return body ? body->GetImpactSlot() : nullptr;
}

void PedAppData_Attach(PedAppData* record, QV::Lump* lump) {
    if (!record || !lump) return;
    for (QV::Lump* l = lump; l; l = l->NextInSubtree(lump)) {
        // Skipping lumps already owned keeps lumpCount exact when the same subtree is attached
        // twice.
        if (l->owner == record) continue;
        // ownerType is left alone here. Lump_GetPedAppData finds the record only on a lump whose
        // kind is also in the ped range.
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

// Each record has its own allocation, so the returned pointer stays valid when the vector grows or
// other records are collected.
PedAppData* PedAppDataList_Add(PedAppDataList& list, CPed* ped) {
    list.records.push_back(std::make_unique<PedAppData>());
    list.records.back()->ped = ped;
    return list.records.back().get();
}

int PedAppDataList_Collect(PedAppDataList& list) {
    // Both conditions are needed: a living ped still uses its record, and a remaining lump still
    // points at it.
    const auto gone = [](const std::unique_ptr<PedAppData>& r) { return !r->ped && r->lumpCount <= 0; };
    const auto before = list.records.size();
    list.records.erase(std::remove_if(list.records.begin(), list.records.end(), gone), list.records.end());
    return static_cast<int>(before - list.records.size());
}

PedAppData* Lump_GetPedAppData(const QV::Lump* lump) {
    if (!lump || !lump->owner) return nullptr;
    // Only the low byte is the kind, so an ownerType of 0x130 reads as 48 and passes. The cast
    // below has no check of its own and relies on this range test.
    const std::uint8_t kind = static_cast<std::uint8_t>(lump->ownerType & 0xFFu);
    if (kind < kPedOwnerKindFirst || kind > kPedOwnerKindLast) return nullptr;
    return static_cast<PedAppData*>(lump->owner);
}

const std::vector<PedTextureSwap>* Lump_GetPedTextureSwaps(const QV::Lump* lump) {
    const PedAppData* record = Lump_GetPedAppData(lump);
    return record ? &record->textureSwaps : nullptr;
}

CPed* Lump_GetPed(const QV::Lump* lump) {
    const PedAppData* record = Lump_GetPedAppData(lump);
    return record ? record->ped : nullptr;
}

// Moves only the goal and leaves displayedDamage to AnimateDamage. With target 0.3 and previous
// 0.1, a value of 0.7 gives target 0.7 and previous 0.3. The old pair is saved first because the
// undo and replay records need it after both fields have changed.
void PedAppData::SetDamage(float value) {
    const float oldTarget = targetDamage;
    const float oldPrevious = previousDamage;
    previousDamage = targetDamage;
    targetDamage = std::clamp(value, 0.0f, 1.0f);
    // In a network race the undo record takes the replay item's place.
    if (InNetworkRace()) PedSync_Raise<CPedSync::PedAppDataSetDamageAmount>(oldTarget, this);
    if (!InNetworkRace()) PedReplay_RecordDamageAmount(this, oldTarget, oldPrevious, targetDamage, previousDamage);
    damageChangeTime = qv_Time_GetMechanicsSeconds();
}

void PedAppData::AnimateDamage(float dtSeconds, float direction) {
    const bool forwards = direction >= 1.0f;
    // Forwards only raises the shown value and backwards only lowers it; a direction below 1
    // counts as backwards. With nothing left to move it returns here, so an arrival is not
    // recorded again on each call.
    if (forwards ? !(targetDamage > displayedDamage) : !(displayedDamage > previousDamage)) return;
    const CPedTypeDefinition* definition = ped ? ped->GetType().GetDefinition() : nullptr;
    // Written as a negated test so that zero, negative and NaN forces all stop before the
    // division.
    if (!definition || !(definition->KillForce > 0.0f)) return;
    // Running backwards the value goes back towards the previous one.
    if (qv_AR_IsPlayingBack()) dtSeconds *= qv_AR_GetPlaybackSpeed();
    // For example, 50 damage per second with a kill force of 200 over 0.1 s moves the value by
    // 0.025.
    const float step = definition->DamagePerSecond / definition->KillForce * dtSeconds;
    // The target may lie below the previous value, and std::clamp needs its bounds in order.
    const float low = std::min(previousDamage, targetDamage);
    const float high = std::max(previousDamage, targetDamage);
    displayedDamage = std::clamp(displayedDamage + (forwards ? step : -step), low, high);
    // Exact comparison works because the clamp returns the bound itself once the step reaches or
    // passes it.
    const bool arrived = displayedDamage == targetDamage || displayedDamage == previousDamage;
    if (arrived && qv_Physics_GetResimulationMode() == 0 && !InNetworkRace())
        PedReplay_RecordDamageInterpolation(this, targetDamage, previousDamage);
}

void PedAppData::RaiseType(std::int32_t type) {
    if (type <= appDataType) return;
    // Raised before the assignment, while appDataType still holds the old value that both records
    // take.
    PedSync_Raise<CPedSync::PedAppDataSetType>(appDataType, &appDataType, static_cast<const PedAppData*>(this));
    PedReplay_RecordDamage(this, appDataType, type);
    appDataType = type;
}
