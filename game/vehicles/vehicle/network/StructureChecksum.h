// The structure's state checksum: in a networked race every peer simulates every vehicle's damage, and the
// vehicle's damage update folds the state of its structure into one 32-bit value that the peers compare to
// find out when their vehicles have drifted apart. While it folds, every part is checked for a state that
// contradicts itself; one found asks for a diagnostic dump (at most once per 20000 ms of a vehicle).
//
// The fold is FNV-1 over bytes (from 2166136261: h = h x 16777619, then h XOR byte): a 32-bit value as its
// four bytes lowest first, a float as its bit pattern, a vector as its floats in order, a box as its six.
// No address is ever folded: the peers must agree.
//
// Threads: the game-update thread (the vehicle's damage update); it reads the structure only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class CVehiclePart;

inline constexpr std::uint32_t kStateChecksumStart = 2166136261u;
inline constexpr std::uint32_t kStateChecksumPrime = 16777619u;
// A vehicle's parts report a contradiction by a dump at most this often (mechanics ms).
inline constexpr std::int32_t kStateChecksumDumpGapMs = 20000;

// The running checksum and whether a part contradicted itself.
struct StateChecksum {
    std::uint32_t value = kStateChecksumStart;
    std::uint8_t inconsistent = 0;
    // When given, every byte folded is appended (what the peers fold, in order).
    std::vector<std::uint8_t>* bytes = nullptr;

    void Byte(std::uint8_t b) {
        value = (value * kStateChecksumPrime) ^ b;
        if (bytes) bytes->push_back(b);
    }
    void U32(std::uint32_t v);
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void F32(float v);
    void V3(const qvV3& v);
    void Box(const qvBox& box);
};

// One part folded in (its state, welds, joint in use, crush or chain, bounds, body, repair and smash
// state), the accumulator's inconsistency byte set where the part contradicts itself. Always 0.
std::int32_t VehiclePart_FoldStateChecksum(CVehiclePart* part, StateChecksum* accumulator);
// The three-character label of the running thread while a checksum is computed ("N> ", N the owner's
// slot digit), else three blanks.
const char* StateChecksum_ThreadLabel();
