/*
 * Turns paint job changes and accessory attachments into small byte records and applies recorded
 * items back to a CVehicle. Each play callback casts its untyped object to the vehicle, returns
 * without effect when the vehicle or payload is null, and then drives the vehicle's own setters,
 * control slots or physics joints. The pack and unpack functions must agree on byte offsets, since
 * the payload carries no tag or length. Nothing is kept here between calls.
 */
#include "game/vehicles/vehicle/object/VehicleReplayPlayback.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// The joint slot of an accessory attached again by the replay: its stored joint.
constexpr int kReplayAccessoryJointSlot = kQvJointTypeStored;

// The float's bit pattern is stored unchanged, so a NaN or infinity survives the round trip; that
// is why unpacking tests the anchor for finiteness.
void WriteFloat(std::uint8_t* out, float value) { QV::LittleEndian::WriteU32(out, std::bit_cast<std::uint32_t>(value)); }

float ReadFloat(const std::uint8_t* in) { return std::bit_cast<float>(QV::LittleEndian::ReadU32(in)); }

}  // namespace

void VehicleReplay_PackAttachAccessory(QV::Lump* lump, const qvV3& anchor, std::uint8_t out[kVehicleAttachAccessorySize]) {
    // Clearing first gives the unused upper half of the pointer field a fixed value where pointers
    // are 4 bytes; the anchor starts at offset 8 either way.
    std::memset(out, 0, kVehicleAttachAccessorySize);
    static_assert(sizeof(lump) <= 8, "the pointer field is 8 bytes");
    std::memcpy(out, &lump, sizeof lump);
    WriteFloat(out + 8, anchor.x);
    WriteFloat(out + 12, anchor.y);
    WriteFloat(out + 16, anchor.z);
}

bool VehicleReplay_UnpackAttachAccessory(const std::uint8_t* payload, QV::Lump** lump, qvV3* anchor) {
    if (!payload || !lump || !anchor) return false;
    QV::Lump* read = nullptr;
    std::memcpy(&read, payload, sizeof read);
    const qvV3 at{ReadFloat(payload + 8), ReadFloat(payload + 12), ReadFloat(payload + 16)};
    // Both outputs are written only after every test has passed, so a rejected record leaves the
    // caller's values untouched. The address is tested only for null: the lump must still exist
    // when the item is played.
    if (!read || !std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) return false;
    *lump = read;
    *anchor = at;
    return true;
}

void VehicleReplay_PackPaintJob(int previous, int next, std::uint8_t out[4]) {
    const auto byte = [](int index) {
        // The range test comes before the narrowing cast, which would otherwise wrap: 300 would
        // become 44, a different paint job.
        return index < 0 || index >= kVehiclePaintJobUnrepresentable ? kVehiclePaintJobUnrepresentable
                                                                      : static_cast<std::uint8_t>(index);
    };
    out[0] = byte(previous);
    out[1] = byte(next);
    out[2] = out[3] = 0;
}

void VehicleReplay_PlayPaintJob(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                                float direction) {
    (void)type, (void)blend;
    auto* vehicle = static_cast<CVehicle*>(object);
    if (!vehicle || !payload) return;
    // A direction of exactly 0 counts as forwards and takes the new index.
    const std::uint8_t index = static_cast<const std::uint8_t*>(payload)[direction < 0.0f ? 0 : 1];
    if (index == kVehiclePaintJobUnrepresentable) return;
    vehicle->ApplySkinByIndex(index);
}

void VehicleReplay_PlayFlags(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                             float direction) {
    (void)type, (void)blend, (void)direction;
    auto* vehicle = static_cast<CVehicle*>(object);
    if (!vehicle || !payload) return;
    vehicle->ApplyReplayFlagByte(*static_cast<const std::uint8_t*>(payload));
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
    // Bits 1 to 4 hold the gear plus one, so -1 to 14 fit. Byte 0x27 gives brake 1, gear 3 - 1 =
    // 2, pursuit lights on and deactivated lights off. Without an engine only the gear is skipped.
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
    // A null payload is rejected inside the unpacking, and success guarantees a non-null lump for
    // the code below.
    if (!vehicle || !VehicleReplay_UnpackAttachAccessory(static_cast<const std::uint8_t*>(payload), &lump, &anchor)) {
        return;
    }
    QV::Lump* holder = vehicle->GetVehicleLump();
    // Tested before the detach, so an accessory that can't be attached keeps its present parent.
    if (!holder || !lump->physicsObject) return;
    qv_Physics_DetachChild(lump);
    qv_Physics_AttachChild(holder, lump, nullptr, nullptr, 0, kReplayAccessoryJointSlot);
    // The anchor is set after the attach, on the joint the object has by then; without a joint the
    // recorded anchor is dropped.
    if (qvPhysicsJoint* joint = lump->physicsObject->joint) joint->anchorB = anchor;
}
