/*
 * Reads and writes the identifying words of a lump, and answers questions that need more than one
 * word. The group byte decides first: the impact and custom type queries return null unless the
 * lump passes the accessory test. The under-face query casts a ray into the current track's level
 * instead. Numbering runs from AccessoryIds_Assign through AccessoryIds_Next, with its counter
 * kept in the installed integer table, so that table has to be set before lumps are numbered.
 */
#include "game/levels/accessories/AccessoryLumps.h"

#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/hash/qv_CRC32.h"
#include "game/levels/accessories/IAccessoryTrack.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// How far above the bottom of an accessory's bounds the upward ray starts.
constexpr float kQvUnderFaceLift = 0.01f;

// Returns a reference so that the setter can assign through it; the table is borrowed and not
// freed here.
const LevelIntegerTable*& IntegerTable() {
    static const LevelIntegerTable* table = nullptr;
    return table;
}

std::uint32_t AccessoryIdKey() {
    static const std::uint32_t key = qv_CRC32(0, kQvAccessoryIdKey, std::strlen(kQvAccessoryIdKey));
    return key;
}

// The owner word is read as a record pointer, which only holds for accessory lumps, so callers
// test the group first.
CImpactDetails** ImpactSlot(QV::Lump* lump) { return reinterpret_cast<CImpactDetails**>(&lump->owner); }

}  // namespace

// The upper bits are masked off: 0x40000011 gives 17.
std::uint8_t Lump_GetGroup(const QV::Lump* lump) { return lump ? static_cast<std::uint8_t>(lump->ownerType & 0xFFu) : 0; }

// The damage code's test of the accessory family, under the name the level's services give it.
bool Lump_IsAccessory(const QV::Lump* lump) { return Lump_IsAccessoryFamily(lump); }

bool Lump_IsWeaponAccessory(const QV::Lump* lump) { return Lump_GetGroup(lump) == kQvGroupWeaponAccessory; }

void Lump_SetGroupRecursive(QV::Lump* lump, std::uint8_t group) { QV::Lump::SetOwnerTypeRecursive(lump, group); }

CImpactDetails* Accessory_GetImpactDetails(QV::Lump* lump) {
    return Lump_IsAccessory(lump) ? *ImpactSlot(lump) : nullptr;
}

CImpactDetails* Accessory_AcquireImpactDetails(QV::Lump* lump) {
    if (!Lump_IsAccessory(lump)) return nullptr;
    // Outside a network race nobody else needs to hear of the record changing hands.
    ImpactDetails_Acquire(ImpactSlot(lump), !Damage_IsNetworkRace());
    // Read after the call, which was given the slot's address and may have changed the pointer.
    return *ImpactSlot(lump);
}

qvDynCustomAccessoryType* Accessory_GetCustomType(const QV::Lump* lump) {
    if (!Lump_IsAccessory(lump)) return nullptr;
    const qvDynAccessoryType* type = qv_DynAccessoryType_OfLump(lump);
    return type ? type->customType : nullptr;
}

bool Accessory_IsUnderSpecialFace(QV::Lump* lump) {
    if (!lump || !qv_DynAccessoryType_OfLump(lump)) return false;
    const IAccessoryTrack* track = IAccessoryTrack::GetCurrent();
    QV::Lump* level = track ? track->GetLevelLump() : nullptr;
    if (!level) return false;
    qvBox bounds;
    if (QV::Lump::GetHierarchyBounds(lump, &bounds, nullptr) != 0) return false;
    qvM34 world;
    lump->GetWorldMatrix(&world);
    // The bottom centre of the bounds, in the level's space.
    const qvV3 local{(bounds.min.x + bounds.max.x) * 0.5f, bounds.min.y + kQvUnderFaceLift,
                     (bounds.min.z + bounds.max.z) * 0.5f};
    qvM34 toLevel;
    QV::Lump::GetRelativeMatrix(&toLevel, lump, level);
    QV::LumpRay ray{};
    // Row-vector transform with the translation in row 3: with unrotated axes and translation (10,
    // 0, 5), local (1, 0.01, 2) becomes (11, 0.01, 7).
    ray.origin = {local.x * toLevel.m[0][0] + local.y * toLevel.m[1][0] + local.z * toLevel.m[2][0] + toLevel.m[3][0],
                  local.x * toLevel.m[0][1] + local.y * toLevel.m[1][1] + local.z * toLevel.m[2][1] + toLevel.m[3][1],
                  local.x * toLevel.m[0][2] + local.y * toLevel.m[1][2] + local.z * toLevel.m[2][2] + toLevel.m[3][2]};
    // Up is the level's +Y, so a tilted accessory still looks straight up in the level.
    ray.direction = {0.0f, 1.0f, 0.0f};
    ray.infinite = 1;
    QV::LumpRayHit hit{};
    float distance = 0.0f;
    if (!QV::Lump::RayIntersectDetailed(level, ray, nullptr, &hit, &distance)) return false;
    // A special face is one whose substance carries flag 2 (the level marks its parts so).
    const QV::Material* material = hit.material;
    return material && (qv_Substance_GetFlags(material->mSubstance) & kQvSubstanceSpecialFlag) != 0;
}

void Accessory_NoteVehicleToucher(QV::Lump* toucher) {
    if (toucher && Lump_OwnerKind(toucher) == kLumpOwner_Vehicle) {
        if (CVehicle* vehicle = Lump_GetVehicle(toucher)) vehicle->NoteInteraction();
    }
}

// ---- Ids ------------------------------------------------------------------------------------------------

void Levels_SetIntegerTable(const LevelIntegerTable* table) { IntegerTable() = table; }

void AccessoryIds_Next(QV::Lump* lump) {
    if (!lump) return;
    const LevelIntegerTable* table = IntegerTable();
    std::int32_t value = 0;
    // A failed read may have left something in value, so counting restarts from 0.
    if (!table || !table->read || !table->read(AccessoryIdKey(), &value)) value = 0;
    // A counter of 5 gives the id 0x80000005 and leaves 6 in the table.
    lump->uid = static_cast<std::uint32_t>(value) | kQvAccessoryIdMark;
    // After 4095 the stored counter wraps to 0, so ids repeat beyond 4096 lumps.
    if (table && table->write) table->write(AccessoryIdKey(), static_cast<std::int32_t>((value + 1) & kQvAccessoryIdMask));
}

void AccessoryIds_Assign(QV::Lump* root) {
    if (!root || root->poolIndex == 0) return;
    // Only the root's pool index is tested; descendants are numbered whatever theirs is.
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) AccessoryIds_Next(at);
}
