/*
 * Holds the word tables of the pedestrian scripts as constant arrays and searches them in a
 * straight line, by name or by value. Callers see the arrays only through spans, so a found entry
 * is a pointer into static storage that stays valid for the whole run and is not to be freed. Prop
 * positions also have a parallel slot array, indexed by position rather than searched.
 */
#include "game/pedtypes/PedNameTables.h"

#include <strings.h>

#include <iterator>

namespace {

constexpr PedNameEntry kAnimFlags[] = {
    {"Looping", 0x40},      {"Clamp", 0x20},         {"NoBlend", 0x80},  {"DontPreserveRotations", 0x1},
    {"DoNotBlendPhysics", 0x200}, {"AlignToGround", 0x1000}, {"Cycling", 0x800},
};
constexpr PedNameEntry kLimbs[] = {
    {"left_arm", 4}, {"right_arm", 5}, {"left_leg", 6}, {"right_leg", 7}, {"head", 8},
};
constexpr PedNameEntry kTexturePositions[] = {
    {"Skin", 0}, {"Body", 1}, {"Hair", 2}, {"Face", 3},
};
constexpr PedNameEntry kPropPositions[] = {
    {"Wig", 4},           {"Hat", 5},           {"Beard", 6},      {"Hips", 7},
    {"Glasses", 8},       {"Ribs", 9},          {"Back", 10},      {"Boobs", 11},
    {"left_forearm", 12}, {"right_forearm", 13}, {"left_hand", 14}, {"right_hand", 15},
    {"zimmer", 16},       {"wheelchair", 17},   {"scooter", 18},   {"cycle", 19},
};
// Bone slots of the prop positions 4 to 19, in position order.
constexpr std::int32_t kPropPositionSlots[] = {8, 8, 8, 14, 8, 19, 19, 20, 12, 13, 15, 16, 21, 22, 23, 22};
// Must stay the lowest value in kPropPositions: it turns a position into an index into
// kPropPositionSlots.
constexpr std::int32_t kFirstPropPosition = 4;
constexpr std::int32_t kHipsPosition = 7;
constexpr PedNameEntry kAppFlags[] = {
    {"WALKABLE", 1}, {"PANICABLE", 4}, {"SITABLE", 8},
};
constexpr PedNameEntry kModeTriggers[] = {
    {"car_seen", 0}, {"car_horn", 3},   {"car_dead", 4}, {"car_flaps", 2},
    {"car_revs", 1}, {"ped_killed", 5}, {"ped_hurt", 6}, {"pup_dancing", 9},
};

}  // namespace

const std::span<const PedNameEntry> PedAnimFlagNames{kAnimFlags};
const std::span<const PedNameEntry> PedLimbNames{kLimbs};
const std::span<const PedNameEntry> PedTexturePositionNames{kTexturePositions};
const std::span<const PedNameEntry> PedPropPositionNames{kPropPositions};
const std::span<const PedNameEntry> PedAppFlagNames{kAppFlags};
const std::span<const PedNameEntry> PedModeTriggerNames{kModeTriggers};

const PedNameEntry* PedNames_Find(std::span<const PedNameEntry> table, const char* name) {
    // strcasecmp must not be given a null pointer, so a null name ends here as no match.
    if (!name) return nullptr;
    for (const PedNameEntry& entry : table) {
        if (::strcasecmp(entry.name, name) == 0) return &entry;
    }
    return nullptr;
}

const PedNameEntry* PedNames_ByValue(std::span<const PedNameEntry> table, std::int32_t value) {
    for (const PedNameEntry& entry : table) {
        if (entry.value == value) return &entry;
    }
    return nullptr;
}

std::int32_t PedPropPosition_BoneSlot(std::int32_t position) {
    // Hips, position 7, gives index 3 and slot 14. Position 3 gives -1 and position 20 gives 16,
    // one past the last slot, so both are answered with -1. Several positions may share a slot:
    // wheelchair (17) and cycle (19) both give 22.
    const std::int32_t at = position - kFirstPropPosition;
    if (at < 0 || at >= static_cast<std::int32_t>(std::size(kPropPositionSlots))) return -1;
    return kPropPositionSlots[at];
}

bool PedPropPosition_FollowsSplit(std::int32_t position) { return position == kHipsPosition; }
