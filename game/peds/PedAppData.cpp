// The owner record of a ped's body and the lookup from a lump to its ped.
#include "game/peds/PedAppData.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"

PedAppData::~PedAppData() { delete effectLump; }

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
