/*
 * Turns recorded vehicle items back into live state. A control record is decoded from one byte
 * straight into the vehicle's control slots and engine; an attachment record goes through the pack
 * and unpack pair, which must agree on offsets, before the physics hierarchy changes. Both
 * callbacks do nothing without a vehicle or payload, and ignore type, blend and direction.
 */
#include "game/vehicles/handling/VehicleReplayPlayback.h"

#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/vehicles/vehicle/CVehicle.h"

namespace {

// The joint slot of an accessory attached again by the replay: its stored joint.
constexpr int kReplayAccessoryJointSlot = -2;

// Shifting out the low byte first fixes the stored order on any host: 1.0f (0x3F800000) becomes 00
// 00 80 3F.
void PutF32(std::uint8_t* out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(bits >> (8 * k));
}

float GetF32(const std::uint8_t* in) {
    std::uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) bits |= static_cast<std::uint32_t>(in[k]) << (8 * k);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

void VehicleReplay_PackAttachAccessory(QV::Lump* lump, const qvV3& anchor, std::uint8_t out[kVehicleAttachAccessorySize]) {
    // Zeroing first gives the spare pointer bytes a fixed value where pointers are shorter than 8
    // bytes.
    std::memset(out, 0, kVehicleAttachAccessorySize);
    static_assert(sizeof(lump) <= 8, "the pointer field is 8 bytes");
    std::memcpy(out, &lump, sizeof lump);
    PutF32(out + 8, anchor.x);
    PutF32(out + 12, anchor.y);
    PutF32(out + 16, anchor.z);
}

bool VehicleReplay_UnpackAttachAccessory(const std::uint8_t* payload, QV::Lump** lump, qvV3* anchor) {
    if (!payload || !lump || !anchor) return false;
    QV::Lump* read = nullptr;
    std::memcpy(&read, payload, sizeof read);
    const qvV3 at{GetF32(payload + 8), GetF32(payload + 12), GetF32(payload + 16)};
    // The outputs are written only after every check passes, so a refused record leaves the
    // caller's values alone.
    if (!read || !std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) return false;
    *lump = read;
    *anchor = at;
    return true;
}

void VehicleReplay_PlayVehicleParameters(qvARSessionType* type, const void* payload, const qvARBlendContext* blend,
                                         void* object, float direction) {
    (void)type, (void)blend, (void)direction;
    auto* vehicle = static_cast<CVehicle*>(object);
    if (!vehicle || !payload) return;
    const std::uint8_t byte = *static_cast<const std::uint8_t*>(payload);
    vehicle->GetControlSlot(kVehicleControl_Brake)->SetFloat((byte & 0x01) ? 1.0f : 0.0f);
    qvDynWheelsAttachment* wheels = vehicle->GetWheelsAttachment();
    qvDynVehicle* dyn = wheels ? wheels->GetVehicle() : nullptr;
    // Bits 1 to 4 hold the gear plus one, giving -1 to 14: byte 0x27 means brake on, gear 2,
    // pursuit lights on.
    if (dyn && dyn->engine) dyn->engine->gear = ((byte >> 1) & 0x0F) - 1;
    vehicle->GetControlSlot(kVehicleControl_LightsPursuit)->SetInt((byte & 0x20) ? 1 : 0);
    vehicle->GetControlSlot(kVehicleControl_LightsDeactivated)->SetInt((byte & 0x40) ? 1 : 0);
}

void VehicleReplay_PlayAttachAccessory(qvARSessionType* type, const void* payload, const qvARBlendContext* blend,
                                       void* object, float direction) {
    (void)type, (void)blend, (void)direction;
    auto* vehicle = static_cast<CVehicle*>(object);
    QV::Lump* lump = nullptr;
    qvV3 anchor{};
    if (!vehicle || !VehicleReplay_UnpackAttachAccessory(static_cast<const std::uint8_t*>(payload), &lump, &anchor)) {
        return;
    }
    QV::Lump* holder = vehicle->GetVehicleLump();
    // Checked before the detach, so a record that cannot be applied leaves the lump where it was.
    if (!holder || !lump->physicsObject) return;
    qv_Physics_DetachChild(lump);
    qv_Physics_AttachChild(holder, lump, nullptr, nullptr, 0, kReplayAccessoryJointSlot);
    // Set after attaching, on the joint the lump has by then; without one the lump stays attached
    // and the anchor goes unused.
    if (qvPhysicsJoint* joint = lump->physicsObject->joint) joint->anchorB = anchor;
}
