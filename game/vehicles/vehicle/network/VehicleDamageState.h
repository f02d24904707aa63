// The vehicle's damage state as a small byte buffer: what a networked race sends so that every machine's
// copy of a crashed car looks alike without sending its meshes, and what the owner loads back at once so
// that it shows what the other machines will show.
//
// The buffer carries the wasted level, a two-bit state per part and, for every deformable part (a
// crushable part whose crumple model has points), a statistical picture of how far its points moved: a
// tree of at most eight boxes inside the part's box, each with the mean displacement and the spread of
// the points it holds. The receiver repairs its copy, replays the part states and regenerates a similar
// deformation from a random sequence that every machine computes alike (seeded from the part, the box
// and the game time).
//
// Layout, little-endian, no padding; round(v) is v + 0.5 truncated:
//
//   offset  size                 field
//   0       2                    wasted level: round(clamp(level, 0, 1) x 65534)
//   2       (parts + 3) / 4      part states, 2 bits a part in part-list order, lowest bits first:
//                                3 gone; 1 / 2 hanging on its first / a later joint; 0 neither
//   ...     rest                 per deformable part in part-list order: a count byte c, then nothing
//                                (c = 0), one 12-byte record (c = 1) or c 24-byte leaves
//
//   leaf    bytes  field
//           0-3    bits 0-20 mean displacement x; bits 21-31 the low 11 bits of y
//           4-7    bits 0-9 the high 10 bits of y; bits 10-30 z
//           8-9    mean length   round(clamp(mean |d|, 0, D) / D x 65534)
//           10-11  spread        the same of the standard deviation of |d|
//           12-23  box           x low, x high, y low, y high, z low, z high: round((v - B0) / (B1 - B0) x 65534)
//
// B0 and B1 are the corners of the box of the part's points at rest and D = |B1 - B0|; a displacement
// component m in -D..D is stored in 21 bits as round((m + D) / (2D) x 2097150). A 12-byte record is the
// first 12 bytes of a leaf whose box is the whole part box.
//
// The buffer may come from another machine: Load checks all of it against the vehicle before it changes
// anything, and refuses a buffer that does not fit ("VehicleDamageState_Load: bad buffer for <name>").
//
// Threads: the game-update thread (the vehicle's damage is changed in place).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CVehicle;

// The save's result when the limit is smaller than the header ("Out of memory for operation").
inline constexpr int kVehicleDamageState_NoRoom = 14;
// The load's result for a buffer that does not fit the vehicle ("Bad data format").
inline constexpr int kVehicleDamageState_BadBuffer = 60;
// The limits the callers pack with: the damage code's own round trip, and a network desync recovery.
inline constexpr std::uint32_t kVehicleDamageState_DamageLimit = 1000;
inline constexpr std::uint32_t kVehicleDamageState_NetworkLimit = 1100;
inline constexpr std::size_t kVehicleDamageState_LeafBytes = 24;
inline constexpr std::size_t kVehicleDamageState_RecordBytes = 12;

// The header's size for a vehicle of that many parts.
std::size_t VehicleDamageState_HeaderSize(std::size_t parts);

// Packs the vehicle's damage state into a new buffer of exactly the bytes written (at most the limit).
// 0, or kVehicleDamageState_NoRoom (the buffer left empty) when the limit is smaller than the header. A
// deformation that does not fit stops where the limit is reached: the parts after it get count 0 or
// nothing.
int VehicleDamageState_Save(CVehicle* vehicle, std::uint32_t limit, std::vector<std::uint8_t>* buffer);

// Restores a damage state: the vehicle (and its towing chain) repaired, the part states replayed, each
// part's deformation regenerated, the structure rebuilt and the systems damage evaluated; then, while the
// wasted level is above the one saved and above 0.75, at most ten heal steps. 0, or
// kVehicleDamageState_BadBuffer (logged, the vehicle untouched) for a buffer that does not fit.
int VehicleDamageState_Load(CVehicle* vehicle, const std::uint8_t* buffer, std::size_t length);

// Whether the buffer fits the vehicle: the header is there, each deformable part's block lies whole
// inside the buffer, and nothing follows the last.
bool VehicleDamageState_Check(CVehicle* vehicle, const std::uint8_t* buffer, std::size_t length);

// Packs the vehicle's damage state as another machine would receive it (limit 1000) and loads it back at
// once, so that the owner shows what the others will show. Nothing when it does not pack.
void VehicleDamage_RoundTripState(CVehicle* vehicle);
