// AccessoryLumps: the words an accessory's lumps carry and the queries other subsystems use to recognise
// them: the group (the low byte of the lump's group word ownerType: 17 accessory, 19 weapon accessory; a
// lump is an accessory lump when group AND 0xF1 is 0x11), the impact details record an accessory lump keeps
// in its owner word, its custom type, and the per-race accessory numbering under "_acc_id".
//
// The numbering counts in the race's integer table, which the race installs (Levels_SetIntegerTable);
// without one every id reads 0.
//
// Threads: the game-update thread.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}
struct CImpactDetails;
class qvDynCustomAccessoryType;

inline constexpr std::uint8_t kQvGroupLevel = 16;
inline constexpr std::uint8_t kQvGroupAccessory = 17;
inline constexpr std::uint8_t kQvGroupWeaponAccessory = 19;
inline constexpr std::uint8_t kQvGroupVehicle = 0x20;
inline constexpr std::uint8_t kQvGroupPed = 0x30;
inline constexpr std::uint32_t kQvGroupAccessoryMask = 0xF1;
// Group-word bit of a prepared template's body lumps.
inline constexpr std::uint32_t kQvGroupPreparedBody = 0x40000000u;

// Lump flags (lump->flags) the level and its accessories use.
inline constexpr std::uint32_t kQvLumpLevelMark = 0x80000000u;     // a lump of the level's own hierarchy
inline constexpr std::uint32_t kQvLumpNotCulled = 0x2000000u;      // kept out of distance culling unless included
inline constexpr std::uint32_t kQvLumpHideA = 0x10000000u;         // the two hide bits of distance culling
inline constexpr std::uint32_t kQvLumpHideB = 0x20000000u;
// Part flags (ModelPart::flags) of the level's and the accessories' meshes, from their substances.
inline constexpr std::uint32_t kQvPartSpecial = 0x80000000u;       // substance flag 2
inline constexpr std::uint32_t kQvPartGround = 0x40000000u;        // substance flag 1
inline constexpr std::uint8_t kQvSubstanceGroundFlag = 0x1;
inline constexpr std::uint8_t kQvSubstanceSpecialFlag = 0x2;

// Accessory ids: values 0..4095, stored with the top bit set.
inline constexpr std::uint32_t kQvAccessoryIdMark = 0x80000000u;
inline constexpr std::uint32_t kQvAccessoryIdMask = 0xFFF;
inline constexpr const char* kQvAccessoryIdKey = "_acc_id";

bool Lump_IsAccessory(const QV::Lump* lump);
bool Lump_IsWeaponAccessory(const QV::Lump* lump);
// The lump's group byte (0 for null).
std::uint8_t Lump_GetGroup(const QV::Lump* lump);
// Sets the group byte of the lump and every descendant (the rest of each group word kept).
void Lump_SetGroupRecursive(QV::Lump* lump, std::uint8_t group);

// The impact details of an accessory lump, null for other lumps.
CImpactDetails* Accessory_GetImpactDetails(QV::Lump* lump);
// Makes sure an accessory lump has impact details for the current game time and returns them (null for
// other lumps).
CImpactDetails* Accessory_AcquireImpactDetails(QV::Lump* lump);
// The custom type of the lump's accessory type, or null.
qvDynCustomAccessoryType* Accessory_GetCustomType(const QV::Lump* lump);
// Whether a ray from the bottom centre of the lump's world bounds straight up meets a special face of the
// level (one whose substance has flag 2). False for a lump without an accessory type or a level.
bool Accessory_IsUnderSpecialFace(QV::Lump* lump);
// A vehicle whose lump touched an accessory's body into life is noted as having touched the level (a
// networked race keeps the times); any other toucher, or none, is nothing.
void Accessory_NoteVehicleToucher(QV::Lump* toucher);

// Numbers every lump of the root's subtree (the root first, depth first) when the root has an accessory
// type; nothing otherwise.
void AccessoryIds_Assign(QV::Lump* root);
// The next id (value OR kQvAccessoryIdMark) into the lump's identifier word; the counter moves on
// modulo 4096.
void AccessoryIds_Next(QV::Lump* lump);

// The race's integer table, by the CRC-32 of an entry's name. The race installs it for its life.
struct LevelIntegerTable {
    bool (*read)(std::uint32_t key, std::int32_t* out);   // false: no such entry
    void (*write)(std::uint32_t key, std::int32_t value);
};
void Levels_SetIntegerTable(const LevelIntegerTable* table);
