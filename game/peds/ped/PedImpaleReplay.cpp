#include "game/peds/ped/PedImpaleReplay.h"

#include <cstring>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "game/peds/ped/CImpaledPed.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/brains/IPedVehicleFinder.h"
#include "game/peds/ped/PedAppData.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

constexpr std::uintptr_t kReleaseFlag = 1;

struct ImpaleItem {
    CVehicle* vehicle = nullptr;
    CVehiclePart* part = nullptr;
    QV::Lump* impaler = nullptr;
    std::int32_t index = 0;
    qvV3 point{};
};

void Record(CVehicle* vehicle, CPed& ped, CVehiclePart* part, int index, QV::Lump* impaler, const qvV3& point,
            bool release) {
    qvARSessionType* type = CPedType::GetSessionType(CPedType::kSessionImpale);
    PedAppData* record = ped.GetAppData();
    if (!type || !record || !qv_AR_IsRecording() || qv_AR_IsPlayingBack()) return;
    std::uint8_t payload[kPedImpaleItemBytes] = {};
    const std::int32_t axis = index;
    std::memcpy(payload + 0, &vehicle, 8);
    std::memcpy(payload + 8, &part, 8);
    std::memcpy(payload + 16, &impaler, 8);
    std::memcpy(payload + 24, &axis, 4);
    std::memcpy(payload + 28, &point, 12);
    const std::uintptr_t object = reinterpret_cast<std::uintptr_t>(record) | (release ? kReleaseFlag : 0);
    qv_AR_RecordEvent(type, reinterpret_cast<void*>(object), payload);
}

ImpaleItem Read(const void* payload) {
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    ImpaleItem item;
    std::memcpy(&item.vehicle, bytes + 0, 8);
    std::memcpy(&item.part, bytes + 8, 8);
    std::memcpy(&item.impaler, bytes + 16, 8);
    std::memcpy(&item.index, bytes + 24, 4);
    std::memcpy(&item.point, bytes + 28, 12);
    return item;
}

// The recorded vehicle is one of the race's vehicles still (the item's pointer is only compared).
bool VehicleStillRaces(CPed& ped, const CVehicle* vehicle) {
    IPedVehicleFinder* finder = ped.GetVehicleFinder();
    if (!finder || !vehicle) return false;
    std::vector<PedListedVehicle> listed;
    finder->ListPlayerVehicles(&listed);
    for (const PedListedVehicle& entry : listed)
        if (entry.vehicle == vehicle) return true;
    return false;
}

CVehiclePart* MatchPart(CVehiclePart* part, void* wanted) { return part == wanted ? part : nullptr; }

// The recorded limb is the body or one of its direct children (compared, never followed, until found).
QV::Lump* MatchLimb(CPed& ped, const QV::Lump* impaler) {
    QV::Lump* body = ped.GetLump();
    if (!body || !impaler) return nullptr;
    for (QV::Lump* child = body->firstChild; child; child = child->nextSibling)
        if (child == impaler) return child;
    return nullptr;
}

}  // namespace

void PedImpale_Record(CVehicle* vehicle, CPed& ped, CVehiclePart* part, int index, QV::Lump* impaler,
                      const qvV3& point) {
    Record(vehicle, ped, part, index, impaler, point, false);
}

void PedImpale_RecordRelease(CVehicle* vehicle, CPed& ped, CVehiclePart* part, int index, QV::Lump* impaler,
                             const qvV3& point) {
    Record(vehicle, ped, part, index, impaler, point, true);
}

void PedImpale_Play(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    const std::uintptr_t word = reinterpret_cast<std::uintptr_t>(object);
    auto* record = reinterpret_cast<PedAppData*>(word & ~kReleaseFlag);
    const bool release = (word & kReleaseFlag) != 0;
    if (!payload || !PedAppData_IsLive(record) || !record->ped) return;
    CPed& ped = *record->ped;
    CPedManager* manager = ped.GetManager();
    if (!manager) return;
    const bool forward = direction > 0.0f;
    if (forward == release) {
        if (CImpaledPed* impaled = manager->FindImpaledPedRecord(&ped)) impaled->Release();
        return;
    }
    const ImpaleItem item = Read(payload);
    if (item.index < 0 || item.index > 2 || !VehicleStillRaces(ped, item.vehicle)) return;
    CVehiclePart* part = VehiclePart_FindFirst(item.vehicle->structure.GetRootPart(), &MatchPart, item.part);
    if (!part || !part->lump) return;
    QV::Lump* limb = MatchLimb(ped, item.impaler);
    if (item.impaler && !limb) return;
    const qvDynSimpleObject* vehicleBody = item.vehicle->GetBody();
    qvM34 axes{};
    ImpaledPed_PartFrame(part, vehicleBody ? vehicleBody->lump : nullptr, &axes);
    ped.ImpaleOnPart(item.vehicle, ImpaledPed_SpikeLength(part, item.index), part, item.point, axes, item.index, limb);
}
