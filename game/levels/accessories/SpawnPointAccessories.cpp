#include "game/levels/accessories/SpawnPointAccessories.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/system/diag/qv_Log.h"
#include "game/levels/accessories/IAccessoryTrack.h"
#include "game/levels/accessories/SpawnPoint.h"

namespace {

// A marker is never drawn; its lump stays for its place.
void HideMarker(QV::Lump* lump) { lump->flags &= ~QV::Lump::ACTIVE; }

}  // namespace

CMultiplayerSpawnPointAccessory::CMultiplayerSpawnPointAccessory(CMultiplayerSpawnPointAccessory** holder)
    : Holder(holder) {
    if (Holder) *Holder = this;
}

CMultiplayerSpawnPointAccessory::~CMultiplayerSpawnPointAccessory() {
    // A later type may have taken the slot: only this type's own entry is cleared.
    if (Holder && *Holder == this) *Holder = nullptr;
    SpawnPoint_Clear();
}

void CMultiplayerSpawnPointAccessory::OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) {
    (void)type, (void)data;
    if (!instance) return;
    auto* point = new SpawnPoint(instance);
    HideMarker(instance);
    SpawnPoint_Add(point);
    // The lump keeps the spawn point from now on: a dynamics instance it had before goes.
    if (auto* previous = static_cast<qvIDynInstance*>(instance->dynamicsInstance)) previous->DeleteSelf();
    instance->dynamicsInstance = point;
}

void CStartingGridAccessory::OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) {
    (void)type, (void)data;
    if (!instance) return;
    if (IAccessoryTrack* track = IAccessoryTrack::GetCurrent()) {
        track->SetStartingGridLump(instance);
    } else {
        qv_Log("StartingGrid %s: bound outside a race's track", instance->GetName());
    }
    HideMarker(instance);
}

void CSpawnListAccessory::OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) {
    (void)type, (void)data;
    if (!instance) return;
    HideMarker(instance);
    if (Lumps) Lumps->push_back(instance);
}
