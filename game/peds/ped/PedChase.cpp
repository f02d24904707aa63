/*
 * Marks or unmarks a lump as the manager's highlight target and carries that change through the
 * action replay. PedChase_Set records and raises the change before applying it; PedChase_Play
 * unpacks the same payload and applies it through PedChase_SetTarget alone, so playback neither
 * records nor raises it again.
 */
#include "game/peds/ped/PedChase.h"

#include <cstring>

#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/ped/PedSync.h"

void PedChase_Set(CPed& ped, QV::Lump* target, bool on) {
    qvARSessionType* type = CPedType::GetSessionType(CPedType::kSessionChase);
    if (type && ped.GetAppData() && qv_AR_IsRecording()) {
        // Zeroed so the spare bytes are defined. The pointer starts at byte 0 and the flag at byte
        // 8, offsets that PedChase_Play must match.
        std::uint8_t payload[kPedChaseBytes] = {};
        const std::int32_t flag = on ? 1 : 0;
        std::memcpy(payload, &target, sizeof target);
        std::memcpy(payload + 8, &flag, sizeof flag);
        qv_AR_RecordEvent(type, ped.GetAppData(), payload);
    }
    if (CPedManager* manager = ped.GetManager()) {
        PedSync_Raise<CPedSync::PedChaseEvent>(manager, target, on);
        PedChase_SetTarget(*manager, target, on);
    }
}

void PedChase_SetTarget(CPedManager& manager, QV::Lump* target, bool on) { manager.SetHighlightTarget(on, target); }

void PedChase_Play(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    auto* record = static_cast<PedAppData*>(object);
    // The liveness test has to come before record->ped is read, since the recorded object may have
    // been deleted.
    if (!payload || !PedAppData_IsLive(record) || !record->ped) return;
    CPed& ped = *record->ped;
    QV::Lump* recorded = nullptr;
    std::int32_t flag = 0;
    std::memcpy(&recorded, payload, sizeof recorded);
    std::memcpy(&flag, static_cast<const std::uint8_t*>(payload) + 8, sizeof flag);
    bool on = flag != 0;
    // An item recorded as on therefore clears the mark when played backwards, and one recorded as
    // off sets it again.
    if (qv_AR_IsPlayingBack() && direction < 0.0f) on = !on;
    // The recorded lump is only compared: the target a ped is chased with is its own lump, which lives
    // while the ped does.
    QV::Lump* target = recorded ? ped.GetLump() : nullptr;
    if (CPedManager* manager = ped.GetManager()) PedChase_SetTarget(*manager, target, on);
}
