#include "game/vehicles/structure/model/CCarStructure.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/tuning/ParameterChunkRunner.h"
#include "game/vehicles/structure/model/CDriverBox.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The FNV basis already folded once with the prime: where the structure seed starts.
constexpr std::uint32_t kQvStructureSeedBasis = 0x050C5D1Fu;
constexpr std::uint32_t kQvStructureSeedPrime = 16777619u;

// The marker FindPartByLump answers for "owned" while no root part exists: the address of a static
// byte, never a part, only compared with null.
unsigned char g_ownedMarker;

}  // namespace

CCarStructure::CCarStructure(CVehicle* vehicle_)
    : vehicle(vehicle_), taskGroup(std::make_unique<QV::TaskGroup>(kCarStructureTaskSlots, kCarStructureTaskQueue)) {
    qv_M34_SetIdentity(&shapeFrame);
    CollisionShapeTracker_Construct(&shapeTracker);
    CrashSounds_Init(&crashSounds, this);
    RefreshSeed();
    if (const CGameParameters* parameters = GameParameters_Current()) {
        wholeBodyRandomFactor = parameters->Damage_WholeBodyDeformationRandomFactor;
        repairLinearThreshold = parameters->Damage_RepairLinearThreshold;
        universalRepairFactor = parameters->Damage_UniversalRepairFactor;
        repairProduct = repairLinearThreshold * universalRepairFactor;
        jointedPartLimit = parameters->Damage_MaxJointedParts;
    }
}

CCarStructure::~CCarStructure() {
    // The damage jobs read the parts: none may be left running when the tree goes.
    taskGroup->Wait(QV::TaskGroup::kWaitRunQueued);
    ClearParts();
    CrashSounds_Destroy(&crashSounds);
    CollisionShapeTracker_Destroy(&shapeTracker);
}

void CCarStructure::ClearParts() {
    for (PartList& list : partLists) list = PartList{};
    partByLump.clear();
    enginePart = nullptr;
    engineInFront = 1;  // until a loaded engine part says otherwise
    steeringWheelPart = nullptr;
    ejectionPart = nullptr;
    steeringPoints.clear();
    suspensionPoints.clear();
    rotationPoints.clear();
    partCount = 0;
    driverBoxes.clear();  // their anchors point into the tree
    root.reset();
}

CDriverBox* CCarStructure::GetDriverBox(int index) {
    QV_ASSERT(index >= 0);
    while (static_cast<int>(driverBoxes.size()) <= index) driverBoxes.push_back(std::make_unique<CDriverBox>());
    return driverBoxes[static_cast<std::size_t>(index)].get();
}

CDriverBox* CCarStructure::FindDriverBox(const QV::Lump* lump, const QV::Lump* vehicle_lump) {
    if (driverBoxes.empty()) return nullptr;
    qvM34 relative;
    QV::Lump::GetRelativeMatrix(&relative, lump, vehicle_lump);
    const qvV3 at{relative.m[3][0], relative.m[3][1], relative.m[3][2]};
    for (const auto& box : driverBoxes) {
        if (DriverBox_Contains(*box, at)) return box.get();
    }
    qv_Log("Vehicle %s driver is out of driver box", name.c_str());
    return driverBoxes.front().get();
}

void CCarStructure::SetRootPart(CVehicle* owner, std::unique_ptr<CVehiclePart> part) {
    vehicle = owner;
    root = std::move(part);
    if (!root || !root->lump) return;
    qvBox box{};
    if (QV::Lump::GetHierarchyBounds(root->lump, &box, nullptr) != 0) return;  // no model below the root
    rootBox = box;
    rootBoxCentre = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    rootBoxHalfSmallest =
        std::min({box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z}) * 0.5f;
}

std::uint32_t CarStructure_HashSeed(std::uint32_t race_seed, std::int32_t time_ms, std::uint32_t lump_id) {
    const std::uint32_t words[3] = {race_seed, static_cast<std::uint32_t>(time_ms), lump_id};
    std::uint32_t h = kQvStructureSeedBasis;
    for (int word = 0; word < 3; ++word) {
        for (int shift = 0; shift < 32; shift += 8) {
            h ^= (words[word] >> shift) & 0xFFu;
            // The last byte is only folded in.
            if (word != 2 || shift != 24) h *= kQvStructureSeedPrime;
        }
    }
    return h;
}

void CCarStructure::RefreshSeed() {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // The body sits on the model's root lump (the rig is set up on it); the vehicle object itself may still
    // be under construction here, so it is not asked.
    const QV::Lump* body = modelRoot;
    // left out(game/core): the game's fixed-seed setting (seed 0): no settings text names such a setting.
    const IVehicleRace* race = Vehicles_GetRace();
    seed = CarStructure_HashSeed(race ? race->GetSharedSeed() : 0, now, body ? body->uid : 0);
    seedTime = now;
}

CVehiclePart* CCarStructure::OwnedMarker() { return reinterpret_cast<CVehiclePart*>(&g_ownedMarker); }

CVehiclePart* CCarStructure::FindPartByLump(const QV::Lump* lump, bool search) {
    const auto found = partByLump.find(lump);
    if (found != partByLump.end()) return found->second;
    if (!search) return nullptr;
    if (!root) return OwnedMarker();
    if (root->lump == lump) return root.get();
    for (const auto& child : root->children) {
        if (CVehiclePart* part = VehiclePart_FindByLump(child.get(), lump)) return part;
    }
    return nullptr;
}

QV::Lump* CCarStructure::LumpOf(const CVehiclePart* part) { return part ? part->lump : nullptr; }

namespace {

CVehiclePart* OnTheCar(CVehiclePart* part) {
    CVehiclePart* detached = nullptr;
    return part && !VehiclePart_FindDetachedAncestor(part, &detached) ? part : nullptr;
}

}  // namespace

CVehiclePart* CCarStructure::GetSteeringWheelPart() const { return OnTheCar(steeringWheelPart); }

CVehiclePart* CCarStructure::GetEjectionPart() const { return OnTheCar(ejectionPart); }

std::int32_t CCarStructure::SetRepairMode(std::int32_t mode) {
    const std::int32_t previous = repairMode;
    repairMode = mode;
    return previous;
}
