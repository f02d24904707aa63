// VehicleControls: a human-driven vehicle's driving controls of one fixed step, 5 bytes, as they travel in a
// network game, with the delta code of a block of consecutive records.
//
//   byte  bits  meaning                                       packed from / applied as
//   0     0-1   "ANALOG_STEERING"                             the integer's low two bits
//   0     2     "ACTIVATE"                                    flag
//   0     3     "GAME_HORN"                                   flag
//   0     4     "JUMP_START"                                  flag
//   0     5     "REPAIR"                                      flag
//   0     6     "RECOVER" (bytes 3 and 4 carry the axes)      flag
//   0     7     "WHEEL_SPIN"                                  flag
//   1     0-7   "THROTTLE"                                    q(v) / value / 6
//   2     0-6   "BRAKE"                                       q(v) / value / 6
//   2     7     "HAND_BRAKE"                                  non-zero / 1 or 0
//   3     0-7   "LEFT", or "RECOVER_AXIS_X" with "RECOVER"    q(v) or a(v) / value / 6 or value x 2 / 254 - 1
//   4     0-7   "RIGHT", or "RECOVER_AXIS_Z" with "RECOVER"   the same
//
// q(v) clamps v to 0..1 and stores the integer part of v x 6 + 0.5 (seven levels); a(v) clamps v to -1..1
// and stores the integer part of ((v + 1) x 254 + 1) x 0.5 (0 to 254). A value from the wire beyond those
// ranges is clamped when applied, so a forged block cannot drive a pedal past full.
//
// Block code, least significant bit first: a header of six flags (0x01 brake or hand brake somewhere,
// 0x02 "REPAIR"/"JUMP_START"/"WHEEL_SPIN", 0x04 the steering bits change within the block, 0x08 the horn,
// 0x10 "ACTIVATE", 0x20 "RECOVER"), then without 0x04 the first record's steering bit 0. Each record
// against the previous one (the first against a zeroed record): a same-bit (1: a copy, nothing follows);
// with 0x04 the steering bit; bytes 1, 2 (only with 0x01), 3 and 4 in the byte code; then the flag groups
// present. Byte code of v against p: 1 when v = p; else 0, then (when p is not 0) whether v = 0, then
// (when p is not 6) whether v = 6, else the 8 bits of v. A stream that runs out reads zeros and sets its
// overflow flag; decoding goes on with zeros.
#pragma once

#include <array>
#include <cstdint>

struct qvBitStream;

inline constexpr int kVehicleControlsSize = 5;

// Byte 0.
inline constexpr std::uint8_t kControls_SteeringMask = 0x03;
inline constexpr std::uint8_t kControls_Activate = 0x04;
inline constexpr std::uint8_t kControls_Horn = 0x08;
inline constexpr std::uint8_t kControls_JumpStart = 0x10;
inline constexpr std::uint8_t kControls_Repair = 0x20;
inline constexpr std::uint8_t kControls_Recover = 0x40;
inline constexpr std::uint8_t kControls_WheelSpin = 0x80;
// Byte 2.
inline constexpr std::uint8_t kControls_HandBrake = 0x80;
inline constexpr std::uint8_t kControls_BrakeMask = 0x7F;
// The largest packed pedal and axis values.
inline constexpr std::uint8_t kControls_PedalFull = 6;
inline constexpr std::uint8_t kControls_AxisFull = 254;

// The header's flags.
inline constexpr std::uint32_t kControlsBlock_Brakes = 0x01;
inline constexpr std::uint32_t kControlsBlock_Specials = 0x02;
inline constexpr std::uint32_t kControlsBlock_Steering = 0x04;
inline constexpr std::uint32_t kControlsBlock_Horn = 0x08;
inline constexpr std::uint32_t kControlsBlock_Activate = 0x10;
inline constexpr std::uint32_t kControlsBlock_Recover = 0x20;
inline constexpr std::uint32_t kControlsBlock_HeaderBits = 6;

struct VehicleControls {
    std::array<std::uint8_t, kVehicleControlsSize> bytes{};
    bool operator==(const VehicleControls&) const = default;
};

// q(v) and a(v); a value that is not a number packs as 0 (the pedal released, the axis at -1).
std::uint8_t VehicleControls_PackPedal(float value);
std::uint8_t VehicleControls_PackAxis(float value);
// value / 6 and value x 2 / 254 - 1, the value clamped to its range first.
float VehicleControls_ApplyPedal(std::uint8_t value);
float VehicleControls_ApplyAxis(std::uint8_t value);
// Hand brake on, everything else released.
VehicleControls VehicleControls_Default();

// The header's flags of a block of count records.
std::uint32_t VehicleControls_BlockFlags(const VehicleControls* records, int count);
// Writes the header of the block; its flags into *flags.
void VehicleControls_WriteHeader(const VehicleControls* records, int count, qvBitStream* stream, std::uint32_t* flags);
// Reads the header; without the steering flag the first record's steering bit goes into *previous.
void VehicleControls_ReadHeader(qvBitStream* stream, std::uint32_t* flags, VehicleControls* previous);
void VehicleControls_Encode(const VehicleControls& record, const VehicleControls& previous, qvBitStream* stream,
                            std::uint32_t flags);
void VehicleControls_Decode(VehicleControls* out, const VehicleControls& previous, qvBitStream* stream,
                            std::uint32_t flags);
