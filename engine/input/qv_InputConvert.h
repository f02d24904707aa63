// qv_InputConvert: the conversions the device readers share, and the edge and auto-repeat logic.
//
// Dead zones. A value inside the dead zone reads 0, and the rest of the range is stretched back to 0..1:
// sign(v) x max(0, (|v| - dz) / (1 - dz)). A dead zone of 1 or more leaves nothing outside it: 0.
// A stick's minor axis can have a cross-axis dead zone that grows from its own dead zone toward the cross
// value as the other axis dominates, so a stick pushed along one axis does not drift on the other; the
// grown dead zone stays below 1.
//
// Halves. After an axis float is written, its two half channels take its magnitude (the other half 0),
// and a half past the 8-bit threshold of 64 (about 0.504) counts as down, together with the axis channel.
//
// Ramps. Digital channels that stand in for analogue ones (a keyboard's keys for a stick) move toward
// their target by emulationRate x the frame's real time each update, so a key held for half the emulation
// speed gives half deflection. A channel whose analogue bit is set is fed directly and never ramped.
//
// Edges: pressed holds for exactly the first update in which a channel is down. Auto-repeat: the repeat
// bit pulses on the first update of a press, once the first delay has run out, and then once per interval
// (the countdown advances by the real time since the previous frame).
//
// Channels outside 0..channelCount-1 are refused (nothing is written); a null record does nothing.
#pragma once

#include "engine/input/qv_InputDevice.h"

#include <cstdint>

// The 8-bit value from which a half channel counts as down.
inline constexpr int kQvHalfAxisDownThreshold = 64;

float qv_Input_ApplyDeadZone(float value, float dead_zone);
// One raw 16-bit axis (clamped to -32767..32767) into the axis channel and its halves.
void qv_Input_SetAxis(QV::InputDeviceRecord* record, int channel, int negative_half, int positive_half,
                      std::int32_t raw, float dead_zone);
// A stick (x, y clamped to -1..1) into the floats of its two axis channels, with dead zones and cross-axis
// dead zones (0: off).
void qv_Input_SetStick(QV::InputDeviceRecord* record, int x_channel, int y_channel, float x, float y,
                       float dead_zone_x, float dead_zone_y, float cross_x, float cross_y);
// The same from raw 16-bit values, first moved by the centre offsets whose flag is on.
void qv_Input_SetStickRaw(QV::InputDeviceRecord* record, int x_channel, int y_channel, std::int32_t raw_x,
                          std::int32_t raw_y, float dead_zone_x, float dead_zone_y, float cross_x, float cross_y,
                          std::int32_t centre_x, std::int32_t centre_y, bool use_centre_x, bool use_centre_y);
// Splits a written axis float into its forms and halves and sets the halves' down bits (each half names
// two bits: its own channel's and the axis channel's).
void qv_Input_SplitAxis(QV::InputDeviceRecord* record, int axis, int negative_half, int positive_half,
                        int negative_bit_a, int negative_bit_b, int positive_bit_a, int positive_bit_b);
// Digital-to-analogue ramps.
void qv_Input_RampAxis(QV::InputDeviceRecord* record, int axis, int negative_half, int positive_half);
void qv_Input_RampButton(QV::InputDeviceRecord* record, int channel);
// Edge and auto-repeat steps of one record (a keyboard's key records repeat too).
void qv_Input_UpdateEdges(QV::InputDeviceRecord* record);
void qv_Input_UpdateRepeat(QV::InputDeviceRecord* record);

// A trigger byte t (0..255) in the trigger forms: t / 255, t >> 1 and t | t << 7.
void qv_Input_SetTriggerValue(QV::InputDeviceRecord& record, int channel, std::int32_t t);
// A button's value: 1 in all three forms when down, else 0.
void qv_Input_SetButtonValue(QV::InputDeviceRecord& record, int channel, bool down);
// Writes a channel's 8- and 16-bit forms from its float (truncated).
void qv_Input_SyncChannelForms(QV::InputDeviceRecord& record, int channel);
