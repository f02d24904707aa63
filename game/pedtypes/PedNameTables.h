// PedNameTables: the words that pedestrian type scripts use for animation flags, limbs, positions on the
// body, app flags and mode triggers, with the numbers they stand for.
//
// Six read-only tables shared by every Lua state. The order of each table is part of its contract: the
// look-ups return the first match in table order, and code that prints every name of a flag set, or
// lists every position, walks the table in that order. Names match without regard to the case of ASCII
// letters and never by prefix; a name or value that matches nothing gives null, and the caller decides
// whether that is an error.
#pragma once

#include <cstdint>
#include <span>

struct PedNameEntry {
    const char* name;
    std::int32_t value;
};

// Bits of an animation flag set (a set is the OR of its names' bits).
extern const std::span<const PedNameEntry> PedAnimFlagNames;
// Limb numbers.
extern const std::span<const PedNameEntry> PedLimbNames;
// Texture positions on the body (0 to 3) and prop positions (4 to 19): together the twenty positions.
extern const std::span<const PedNameEntry> PedTexturePositionNames;
extern const std::span<const PedNameEntry> PedPropPositionNames;
// Bits of a pedestrian filter's app flag sets.
extern const std::span<const PedNameEntry> PedAppFlagNames;
// The events that can switch a pedestrian into a mode (not in number order; 7 and 8 are unused).
extern const std::span<const PedNameEntry> PedModeTriggerNames;

// The first entry of the table whose name equals name without regard to ASCII case (null for none or
// for a null name), or whose value equals value.
const PedNameEntry* PedNames_Find(std::span<const PedNameEntry> table, const char* name);
const PedNameEntry* PedNames_ByValue(std::span<const PedNameEntry> table, std::int32_t value);

inline const PedNameEntry* FindPedAnimFlag(const char* name) { return PedNames_Find(PedAnimFlagNames, name); }
inline const PedNameEntry* FindPedLimb(const char* name) { return PedNames_Find(PedLimbNames, name); }
inline const PedNameEntry* FindPedTexturePosition(const char* name) {
    return PedNames_Find(PedTexturePositionNames, name);
}
inline const PedNameEntry* PedTexturePositionByValue(std::int32_t value) {
    return PedNames_ByValue(PedTexturePositionNames, value);
}
inline const PedNameEntry* FindPedPropPosition(const char* name) { return PedNames_Find(PedPropPositionNames, name); }
inline const PedNameEntry* PedPropPositionByValue(std::int32_t value) {
    return PedNames_ByValue(PedPropPositionNames, value);
}
// The body form bone slot a prop position hangs its prop on, -1 for a value that is no prop position.
std::int32_t PedPropPosition_BoneSlot(std::int32_t position);
// Whether a prop position's prop goes with the lower half when the body is cut at the waist ("Hips" only).
bool PedPropPosition_FollowsSplit(std::int32_t position);
inline const PedNameEntry* FindPedAppFlag(const char* name) { return PedNames_Find(PedAppFlagNames, name); }
inline const PedNameEntry* FindPedModeTrigger(const char* name) { return PedNames_Find(PedModeTriggerNames, name); }
inline const PedNameEntry* PedModeTriggerByValue(std::int32_t value) {
    return PedNames_ByValue(PedModeTriggerNames, value);
}
