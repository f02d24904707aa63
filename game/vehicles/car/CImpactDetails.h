// CImpactDetails: who last hit an object, how hard, from where and when. Vehicles and structure parts own
// one each from construction (zeroed, never pooled); the impact handling fills it.
//
// In memory the attacker references are typed pointers; the 40-byte little-endian form that travels in
// state streams and network checksums is produced field by field by the impact code, never by copying
// this struct.
#pragma once

#include <array>
#include <cstdint>

class CVehicle;

struct CImpactDetails {
    std::array<std::uint8_t, 3> targetDirection{};    // packed hit direction in the target's frame
    std::uint8_t hitKind = 0;                         // 0 vehicle, 1 lump, 2 none, 3 pedestrian, 4 dynamic object
    std::array<std::uint8_t, 3> attackerDirection{};  // the same direction in the attacker's frame
    std::uint16_t blame = 0;                          // quantised from -1..1
    std::uint16_t force = 0;                          // quantised from 0..75000
    CVehicle* attackerVehicle = nullptr;
    void* attackerObject = nullptr;  // a lump (kinds 1 and 4) or a pedestrian (kind 3)
    std::int32_t time = 0;           // mechanics milliseconds
    std::uint16_t window = 0;        // milliseconds
    std::uint8_t callerFlag = 0;
    std::uint8_t bonusMarks = 0;  // kImpactBonus*
    std::uint32_t attackerMotion = 0;
    std::uint32_t targetMotion = 0;
    std::int32_t stamp = 0;  // when the record was last taken from the pool
};

// bonusMarks: the hit was made by an object hung on the attacker's car (a weapon accessory on it).
inline constexpr std::uint8_t kImpactBonus_LinkedObject = 0x01;

// The size of the record's wire form.
inline constexpr int kImpactDetailsWireSize = 40;
