// CarLotFilter: the criteria of CLuaCarLotManager::GetFilteredCars. A criterion counts only when its bit
// is set in flags; the tests run in the order of the constants below, and the first that fails skips
// the car.
#pragma once

#include <cstdint>

// One bit per criterion.
inline constexpr std::uint32_t kCarLotFilterCop = 0x1;                 // police flag equals cop
inline constexpr std::uint32_t kCarLotFilterDev = 0x2;                 // "dev" flag equals dev
inline constexpr std::uint32_t kCarLotFilterVanguardOrValkyrie = 0x4;  // (vanguard or valkyrie) equals the field
inline constexpr std::uint32_t kCarLotFilterShipped = 0x8;             // shipped flag equals shipped
inline constexpr std::uint32_t kCarLotFilterMinProgress = 0x10;        // progress at least min_progress
inline constexpr std::uint32_t kCarLotFilterTier = 0x20;               // tier equals tier
inline constexpr std::uint32_t kCarLotFilterLeaderboardId = 0x40;      // leaderboard id equals the field
inline constexpr std::uint32_t kCarLotFilterClassRounded = 0x80;
inline constexpr std::uint32_t kCarLotFilterClassSpeedy = 0x100;
inline constexpr std::uint32_t kCarLotFilterClassSmashy = 0x200;
inline constexpr std::uint32_t kCarLotFilterVanguard = 0x400;
// Not a police car, or an unlocked one; the field's value is never compared.
inline constexpr std::uint32_t kCarLotFilterSinglePlayer = 0x800;
inline constexpr std::uint32_t kCarLotFilterNagged = 0x1000;
// Not barred from the easy on-ramp (no value field).
inline constexpr std::uint32_t kCarLotFilterNotBarredFromEasy = 0x2000;

struct CarLotFilter {
    std::uint32_t flags = 0;
    bool single_player = false;
    bool cop = false;
    bool dev = false;
    bool vanguard_or_valkyrie = false;
    bool shipped = false;
    std::int32_t min_progress = 0;
    std::int32_t tier = 0;
    bool nagged = false;
    std::uint32_t leaderboard_id = 0;
    bool class_rounded = false;
    bool class_speedy = false;
    bool class_smashy = false;
    bool vanguard = false;
};
