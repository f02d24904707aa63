// The wheel slots a part carries: the removal marks on the wheel data's damage values when the part comes
// off and back, and the hub points the part writes into the wheel data.
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/vehicle/qv_DynVehicleWheelData.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/car/IVehicleCar.h"

int VehiclePart_WheelSlots(const CVehiclePart* part, std::int32_t out_named[4], std::int32_t* out_mapped) {
    QV_ASSERT_MSG(out_mapped, "VehiclePart_WheelSlots needs its out mapped");
    int count = 0;
    // The four wheel properties follow each other: one walk of the ordered set from the first finds them
    // in slot order (the wheel points ask every step).
    const auto& properties = part->parameters.PhysicsProperty;
    const std::int32_t first = kPhysicsProperty_FrontLeftWheel;
    for (auto it = properties.lower_bound(first); it != properties.end() && *it < first + kQvDynVehicleWheels; ++it) {
        out_named[count++] = *it - first;
    }
    *out_mapped = -1;
    const auto mapped = part->parameters.IndexedPhysicsProperty.find(kIndexedPhysics_Wheel);
    if (mapped != part->parameters.IndexedPhysicsProperty.end() && mapped->second >= 0 &&
        mapped->second < kQvDynVehicleWheels) {
        *out_mapped = mapped->second;
    }
    return count;
}

namespace {

// A part's body this high has been thrown out of the world.
constexpr float kQvPartOutOfWorldHeight = 5000.0f;

CVehicle* SlotVehicle(const CVehiclePart* part) { return part->structure ? part->structure->vehicle : nullptr; }

// The vehicle's wheel record of a slot, or null; never makes one.
CComplicatedWheel* SlotRecord(const CVehicle* vehicle, std::int32_t wheel) {
    const CComplicatedWheels* wheels = Vehicle_Car(vehicle)->GetComplicatedWheels();
    return wheels ? wheels->FindWheel(wheel) : nullptr;
}

// A record that is on its axle while the vehicle reports its wheel gone comes off.
void DetachGoneWheel(const CVehicle* vehicle, CComplicatedWheel* record) {
    if (record && record->axleState != kAxle_WheelOff && Vehicle_Car(vehicle)->IsWheelOut(record->number))
        record->DetachWheel();
}

}  // namespace

void VehiclePart_SetWheelSlotState(CVehiclePart* part, float value, std::int32_t wheel, bool flag) {
    CVehicle* vehicle = SlotVehicle(part);
    if (!vehicle || wheel < 0 || wheel >= kQvDynVehicleWheels) return;
    CComplicatedWheel* record = SlotRecord(vehicle, wheel);
    if (!Vehicle_Car(vehicle)->IsWheelOut(wheel) && !(record && record->axleState == kAxle_WheelOff)) return;
    CarStructure_Refresh(part->structure, nullptr);
    if (value != 1.0f) return;
    if (record) {
        // Refitting the wheel switches its dynamics wheel back on, which takes the mark off.
        record->SetAxleState(0.0f, kAxle_Intact, flag);
    } else if (qvDynVehicle* dyn = Vehicle_Car(vehicle)->GetDynamicsVehicle()) {
        qv_DynVehicle_SetTyreLost(dyn, wheel, false);
    }
}

void VehiclePart_RemoveWheelSlot(CVehiclePart* part, std::int32_t wheel) {
    CVehicle* vehicle = SlotVehicle(part);
    if (!vehicle || wheel < 0 || wheel >= kQvDynVehicleWheels) return;
    if (qvDynVehicle* dyn = Vehicle_Car(vehicle)->GetDynamicsVehicle()) qv_DynVehicle_SetTyreLost(dyn, wheel, true);
    DetachGoneWheel(vehicle, SlotRecord(vehicle, wheel));
}

qvV3 Part_WheelHubPoint(CVehiclePart* part, std::int32_t wheel) {
    QV_ASSERT_MSG(part, "Part_WheelHubPoint needs its part");
    if (part->hubPointDirty) {
        const CVehicle* vehicle = SlotVehicle(part);
        const qvDynVehicle* dyn = vehicle ? Vehicle_Car(vehicle)->GetDynamicsVehicle() : nullptr;
        if (dyn && wheel >= 0 && wheel < kQvDynVehicleWheels) {
            part->hubPoint = qv_DynVehicle_GetHubPoint(dyn, wheel);
            part->hubPointDirty = 0;
        }
    }
    return part->hubPoint;
}

void VehiclePart_UpdateWheelHubPoints(CVehiclePart* part) {
    CVehicle* vehicle = SlotVehicle(part);
    qvDynVehicle* dyn = vehicle ? Vehicle_Car(vehicle)->GetDynamicsVehicle() : nullptr;
    if (part->detached || !dyn) return;
    std::int32_t slots[kQvDynVehicleWheels + 1];
    std::int32_t mapped = -1;
    int count = VehiclePart_WheelSlots(part, slots, &mapped);
    if (mapped >= 0) slots[count++] = mapped;
    // How far the crumpling pushed the part's welded group. A root with a wheel role is posed with its wheel
    // every frame: that is no displacement of the car, and following it would feed the suspension's own
    // travel back into the wheel's attach point.
    const CVehiclePart* root = VehiclePart_GetWeldedSolidRoot(part);
    qvV3 d{};
    if (root->lump && !root->parameters.HasWheelRole) {
        const float* now = root->lump->localMatrix.m[3];
        const float* rest = root->restLocalMatrix.m[3];
        d = {now[0] - rest[0], now[1] - rest[1], now[2] - rest[2]};
    }
    for (int i = 0; i < count; ++i) {
        if (Vehicle_Car(vehicle)->IsWheelOut(slots[i])) continue;
        const qvV3 cached = Part_WheelHubPoint(part, slots[i]);
        qv_DynVehicle_SetHubPoint(dyn, slots[i], {cached.x + d.x, cached.y + d.y, cached.z + d.z});
    }
}

// ---- Lists of parts and their wheels --------------------------------------------------------------------

void PartList_SetWheelStates(const std::vector<CVehiclePart*>& list, float state, bool flag) {
    for (CVehiclePart* part : list) {
        std::int32_t slots[kQvDynVehicleWheels];
        std::int32_t mapped = -1;
        const int count = VehiclePart_WheelSlots(part, slots, &mapped);
        for (int i = 0; i < count; ++i) VehiclePart_SetWheelSlotState(part, state, slots[i], flag);
        if (mapped >= 0) VehiclePart_SetWheelSlotState(part, state, mapped, flag);
    }
}

bool PartList_CarriesWheel(const std::vector<CVehiclePart*>& list) {
    for (const CVehiclePart* part : list) {
        std::int32_t slots[kQvDynVehicleWheels];
        std::int32_t mapped = -1;
        if (VehiclePart_WheelSlots(part, slots, &mapped) > 0 || mapped >= 0) return true;
    }
    return false;
}

bool VehiclePart_IsOutOfWorld(const CVehiclePart* part) {
    const qvPhysicsObject* body = part && part->lump ? part->lump->physicsObject : nullptr;
    return body && body->worldMatrix.m[3][1] >= kQvPartOutOfWorldHeight;
}

void PartList_FlagWheelsDamaged(const std::vector<CVehiclePart*>& list) {
    for (CVehiclePart* part : list) {
        CVehicle* vehicle = SlotVehicle(part);
        if (!vehicle) continue;
        std::int32_t slots[kQvDynVehicleWheels];
        std::int32_t mapped = -1;
        const int count = VehiclePart_WheelSlots(part, slots, &mapped);
        for (int i = 0; i < count; ++i) {
            if (qvDynVehicle* dyn = Vehicle_Car(vehicle)->GetDynamicsVehicle())
                qv_DynVehicle_SetTyreLost(dyn, slots[i], true);
            DetachGoneWheel(vehicle, VehiclePart_GetWheel(part));
        }
        if (mapped >= 0) VehiclePart_RemoveWheelSlot(part, mapped);
    }
}
