// The action replay's playback of the vehicle's own item types: "VehicleParameters" (the one-byte control
// record: brake, gear, the two light controls), "AttachAccessory" (an object attached to the vehicle: its
// lump and the parent-side anchor of its joint), "PaintJob" (the previous and the new paint job's
// index, a byte each) and "VehicleFlags" (the replay flag byte, kVehicleReplayFlag_*). All are apply
// callbacks of the replay; CVehicle::RegisterReplayEventTypes installs them. The recorder copies whole
// words of an item, so every payload is written into a 4-byte buffer.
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

// The "PaintJob" payload: an index outside 0..254 is written as kVehiclePaintJobUnrepresentable.
void VehicleReplay_PackPaintJob(int previous, int next, std::uint8_t out[4]);

// Apply callbacks; object is the vehicle the item was recorded for.
void VehicleReplay_PlayVehicleParameters(qvARSessionType* type, const void* payload, const qvARBlendContext* blend,
                                         void* object, float direction);
void VehicleReplay_PlayAttachAccessory(qvARSessionType* type, const void* payload, const qvARBlendContext* blend,
                                       void* object, float direction);
// The flag byte of the item, in either direction: the type undoes a frame by playing the vehicle's
// previous item, so every item played is the state to show.
void VehicleReplay_PlayFlags(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                             float direction);
// Forwards the new index, backwards the previous one (an unrepresentable index leaves the paint as it is).
void VehicleReplay_PlayPaintJob(qvARSessionType* type, const void* payload, const qvARBlendContext* blend,
                                void* object, float direction);
