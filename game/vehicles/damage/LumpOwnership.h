// The lump ownership words as the damage code reads them: the owner kind (low byte of ownerType), the
// owner sub-kind (the next 16 bits) and the owner word (the owning object, or an accessory's impact
// record slot).
#pragma once

#include <cstdint>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRay.h"

inline constexpr int kLumpOwner_Accessory = 17;
inline constexpr int kLumpOwner_Vehicle = 32;
inline constexpr int kLumpOwner_Ped = 48;
// The accessory family: kinds 17, 19, 21 ... 31, whose owner word is the record slot itself.
inline constexpr int kLumpOwner_AccessoryFamilyMask = 0xF1;

// Rays that look for the ground meet lumps of owner kinds 16 to 31 only: the level's own geometry and the
// accessories standing on it. A car, its loose parts and pedestrians are never the ground under anything.
inline constexpr std::uint32_t kLumpOwner_GroundMask = 0xF0;
inline constexpr std::uint32_t kLumpOwner_GroundValue = 0x10;
inline constexpr QV::LumpRayFilter kLumpOwner_GroundRayFilter{QV::kRayFilter_Owner, 0, 0, kLumpOwner_GroundMask, kLumpOwner_GroundValue, 0, 0};

// Vehicle sub-kinds.
inline constexpr int kLumpSubKind_VehicleBody = 32;
inline constexpr int kLumpSubKind_JointedPart = 33;
inline constexpr int kLumpSubKind_DetachedPart = 34;
inline constexpr int kLumpSubKind_TrackLinkCopy = 35;

inline int Lump_OwnerKind(const QV::Lump* lump) { return lump ? static_cast<int>(lump->ownerType & 0xFFu) : 0; }
inline int Lump_OwnerSubKind(const QV::Lump* lump) {
    return lump ? static_cast<int>((lump->ownerType >> 8) & 0xFFFFu) : 0;
}
inline bool Lump_IsAccessoryFamily(const QV::Lump* lump) {
    return (Lump_OwnerKind(lump) & kLumpOwner_AccessoryFamilyMask) == kLumpOwner_Accessory;
}
