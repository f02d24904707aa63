// PedAppData: the owner record of a ped's body. Every lump of the body (and the limb pieces, lower half
// and props cut from it later) points at it as its owner, with an owner kind of 48 to 50, so that code
// holding only a lump (a weapon hit, a powerup target, a collision) finds the ped: Lump_GetPed.
//
// The record outlives the ped: torn-off pieces keep it while they lie in the world. So the ped clears the
// record's ped pointer when it dies (Lump_GetPed then answers null), and the record counts the lumps that
// point at it; the ped type that keeps the records frees one once its ped is gone and no lump points at
// it any more (PedAppDataList_Collect), so respawns do not grow the list for the whole race.
//
// The impact code reads a ped lump's owner word as the ped's impact owner (IImpactOwner), so the record
// is one: it answers the body lump and the body's impact record slot while its ped lives, and nothing
// once the ped is gone (a torn-off piece has no record of its own).
//
// Threads: the game-update thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/peds/body/PedTextureSwap.h"
#include "game/vehicles/damage/IImpactOwner.h"

class CPed;
struct qvSoundChannel;

namespace QV {
class Lump;
class Material;
}

// The owner kinds of ped lumps: the body, a limb piece, and a prop or lower half.
inline constexpr std::uint8_t kPedOwnerKindFirst = 48;
inline constexpr std::uint8_t kPedOwnerKindLast = 50;

// "No index" where an index is asked for.
inline constexpr std::int32_t kPedNoSwapIndex = 1234;

struct PedAppData : IImpactOwner {
    QV::Lump* effectLump = nullptr;  // owned: follows one bone of the body; null when none
    QV::Lump* fireLump = nullptr;    // the lump the body's fire burns on
    std::uintptr_t fireEffect = 0;   // the running fire effect's handle, 0 for none
    float size = 1.0f;               // the diagonal of the body shape's bounds (1 without a ped)
    std::int32_t boneIndex = 1;      // the bone the effect lump follows (1 without a ped)
    qvSoundChannel* fireSound = nullptr;  // the "vehicle_fire" channel while the fire runs (one reference)
    CPed* ped = nullptr;             // not owned; cleared by the ped's destructor
    std::int32_t appDataType = 0;    // only ever raised
    float displayedDamage = 0.0f;
    float targetDamage = 0.0f;
    float previousDamage = 0.0f;
    float damageChangeTime = 0.0f;   // seconds
    std::int32_t lumpCount = 0;      // the lumps whose owner is this record
    std::vector<PedTextureSwap> textureSwaps;

    // The body's kinds of damage look (only ever raised): bleeding, electrocuted, blasted.
    static constexpr std::int32_t kTypeBleeding = 1;
    static constexpr std::int32_t kTypeElectrocuted = 2;
    static constexpr std::int32_t kTypeElectrocutedBlast = 3;

    // Every record is known while it lives (PedAppData_IsLive), so that a replay item can tell whether its
    // record is still there.
    PedAppData();
    ~PedAppData() override;
    // The target damage, clamped to 0..1; the old target becomes the previous one. Outside a network race
    // the change is recorded for the replay.
    void SetDamage(float value);
    // The shown damage moves towards the target (direction >= 1) or back towards the previous value, by
    // the type's "DamagePerSecond" / "KillForce" per second (times the replay's speed while one plays), and
    // stops at either; arriving there is recorded for the replay (not in a network race or a re-run step).
    void AnimateDamage(float dtSeconds, float direction);
    // Only a higher type is taken; the change is recorded for the replay.
    void RaiseType(std::int32_t type);
    // From the body's skin pass: an effect lump hanging on the body follows its bone (its place in the
    // frame's bone matrices); while the fire effect lives its sound plays on the fire lump, and once it has
    // ended the sound stops and the fire is forgotten.
    void UpdateFire(const QV::Lump* body, const qvM34* boneMatrices, int boneCount);
    PedAppData(const PedAppData&) = delete;
    PedAppData& operator=(const PedAppData&) = delete;

    // ---- IImpactOwner ----
    QV::Lump* GetImpactLump() override;
    CImpactDetails** GetImpactSlot() override;
};

// Whether record is a record that has not been deleted.
bool PedAppData_IsLive(const PedAppData* record);

// The owner record of every lump of the subtree (and the count of them added to the record).
void PedAppData_Attach(PedAppData* record, QV::Lump* lump);
// The lumps of the subtree that point at the record point at nothing any more (the count goes down).
void PedAppData_Detach(PedAppData* record, QV::Lump* lump);

// The records of one ped type's bodies.
struct PedAppDataList {
    std::vector<std::unique_ptr<PedAppData>> records;
};
PedAppData* PedAppDataList_Add(PedAppDataList& list, CPed* ped);
// Frees the records whose ped is gone and that no lump points at; the number freed.
int PedAppDataList_Collect(PedAppDataList& list);

// The ped whose body the lump belongs to: a lump of owner kind 48 to 50 with an owner record whose ped is
// still alive; null otherwise (also for a null lump).
CPed* Lump_GetPed(const QV::Lump* lump);
// The owner record of a ped body's lump (kinds 48 to 50), also once its ped is gone; null otherwise.
PedAppData* Lump_GetPedAppData(const QV::Lump* lump);
