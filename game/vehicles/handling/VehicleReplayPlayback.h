// The action replay's playback of the vehicle's own item types: "VehicleParameters" (the one-byte control
// record: brake, gear, the two light controls) and "AttachAccessory" (an object attached to the vehicle:
// its lump and the parent-side anchor of its joint). Both are apply callbacks of the replay; the vehicle's
// replay registration installs them.
//
// "AttachAccessory" lives only in the in-memory replay ring, so it carries the lump's address: 8 bytes of
// pointer (copied, never cast), then the anchor as three little-endian floats (20 bytes).
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/replay/qv_ActionReplay.h"

namespace QV {
class Lump;
}

inline constexpr int kVehicleAttachAccessorySize = 20;

// Writes the "AttachAccessory" payload.
void VehicleReplay_PackAttachAccessory(QV::Lump* lump, const qvV3& anchor, std::uint8_t out[kVehicleAttachAccessorySize]);
// Reads it back; false for a record holding a non-finite anchor or no lump.
bool VehicleReplay_UnpackAttachAccessory(const std::uint8_t* payload, QV::Lump** lump, qvV3* anchor);

// Apply callbacks; object is the vehicle the item was recorded for.
void VehicleReplay_PlayVehicleParameters(qvARSessionType* type, const void* payload, const qvARBlendContext* blend,
                                         void* object, float direction);
void VehicleReplay_PlayAttachAccessory(qvARSessionType* type, const void* payload, const qvARBlendContext* blend,
                                       void* object, float direction);
