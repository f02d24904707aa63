// The opponents' grid the menus draw for a race, and the career grid's repair when it holds the player's
// own car.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/maths/random/qv_Random.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/text/qv_StringCase.h"
#include "game/core/race/ICurrentRace.h"
#include "game/frontend/carlot/CLuaCarLotCar.h"
#include "game/frontend/carlot/CLuaCarLotCarSkinned.h"
#include "game/frontend/carlot/CLuaCarLotManager.h"
#include "game/frontend/carlot/CarLotProfile.h"
#include "game/rules/balancing/GameCareerNode.h"
#include "game/vehicles/car/CarDataTables.h"

namespace {

constexpr const char* kQvDefaultTierSet = "Freeplay";
constexpr const char* kQvFillerCar = "HATCHET";
// Tiers run from 1 to this number, and the quota for a tier sits at index tier - 1.
constexpr int kQvTiers = 5;
// The cars that early access lets in only one time in ten.
constexpr const char* kQvRareCars[] = {"dozer", "neon_cobalt"};

// Lowers a name so that it can be compared directly with GetName() and used to find the car's
// profile section.
std::string GridCarKey(const std::string& name) {
    std::string lower;
    qv_String_CopyToLower(lower, name);
    return lower;
}

// An index of a list of n (n above 0): no draw for a list of one.
std::size_t DrawIndex(QV::Random& random, std::size_t n) {
    return static_cast<std::size_t>(random.GetInt(0, static_cast<std::int32_t>(n) - 1));
}

bool IsRare(const std::string& name) {
    return std::any_of(std::begin(kQvRareCars), std::end(kQvRareCars), [&name](const char* rare) { return name == rare; });
}

}  // namespace

// Adds the three equipped levels and takes off 3, so three parts at level 1 count as 0, and levels
// 2, 3 and 1 give 3. A section without any of these keys gives -3, while a car without a section
// gives 0. The section is only looked up, never made.
std::int32_t CLuaCarLotManager::GetUpgradeLevel(const std::string& car) {
    const QV::CDataObject* section = CarLot_GetCarSection(CarLot_GetSaveSlot(0, 0), GridCarKey(car), false);
    if (!section) return 0;
    std::int32_t sum = 0;
    for (const char* key : {"equipped_armour", "equipped_power", "equipped_offensive"}) {
        const QV::CDataObject* value = section->FindPath(key);
        sum += value ? value->GetInt() : 0;
    }
    return sum - 3;
}

// The on-ramp limit applies only at career node 1 and outside a network session; otherwise 0 adds
// no criterion to the caller's flags.
std::uint32_t CLuaCarLotManager::EasyOnRampBits() {
    const ICurrentRace* race = ICurrentRace::Get();
    if (race && race->IsInNetworkSession()) return 0;
    return Game_GetCurrentCareerNode() == 1 ? kCarLotFilterNotBarredFromEasy : 0;
}

// Draws opponents at random without repeating a candidate, leaving out the player's car. Early
// access draws from one flat list; otherwise each tier has a quota and a filler car takes the
// places still open. A drawn car without a default skin still uses up its place, so the grid can
// be shorter than count.
std::vector<CLuaCarLotCarSkinned*> CLuaCarLotManager::GetGrid(std::uint32_t count, const std::string& playerCarName,
                                                              const std::string* tierSet, QV::Random& random) const {
    std::vector<CLuaCarLotCarSkinned*> grid;
    count = std::min(count, kMaxGridCount);
    const std::string playerCar = GridCarKey(playerCarName);
    // Compared unsigned, so a negative level counts as very large.
    const auto level = static_cast<std::uint32_t>(GetUpgradeLevel(playerCar));

    if (m_earlyAccess) {
        CarLotFilter filter;
        // Both bits are set while their fields stay false, which asks for cars that are neither
        // police nor vanguard nor valkyrie.
        filter.flags = kCarLotFilterCop | kCarLotFilterVanguardOrValkyrie;
        std::vector<CLuaCarLotCar*> candidates = GetFilteredCars(filter);
        while (count > 0 && !candidates.empty()) {
            const std::size_t i = DrawIndex(random, candidates.size());
            CLuaCarLotCar* car = candidates[i];
            // Scales a 15-bit draw to 0 to 9 and accepts only 0: 3276 gives 0, 3277 gives 1. A
            // refused car stays in the list and uses no place, so it can be drawn again.
            if (IsRare(car->GetName()) && ((random.Next() * 10u) >> 15) != 0) continue;
            if (car->GetName() != playerCar) {
                if (CLuaCarLotCarSkinned* skin = car->GetDefaultSkin()) grid.push_back(skin);
                --count;
            }
            // The erase happens for the player's own car too; without it that car could be drawn
            // for ever once it was the last one left.
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return grid;
    }

    const std::string set = tierSet ? *tierSet : kQvDefaultTierSet;
    // Picks the column's row from the upgrade level. A given tier set splits at level 5. The
    // default set uses row 0 up to level 2, row 1 up to 5, row 2 up to 8 and row 3 above, so a
    // level of -3, read as unsigned, lands in row 3.
    int row = 0;
    if (tierSet)
        row = level >= 5 ? 1 : 0;
    else
        row = level <= 2 ? 0 : level <= 5 ? 1 : level <= 8 ? 2 : 3;
    // Starts at zero so that without loaded tables no tier has places and the filler car takes the
    // whole grid.
    std::int32_t quota[kQvTiers] = {};
    if (const CarDataTables* tables = CarDataTables::Current()) tables->GetCarTierColumn(set, row, quota);

    const std::uint32_t easy = EasyOnRampBits();
    for (int tier = kQvTiers; tier >= 1 && count > 0; --tier) {
        CarLotFilter filter;
        filter.flags = kCarLotFilterTier | easy;
        filter.tier = tier;
        std::vector<CLuaCarLotCar*> candidates = GetFilteredCars(filter);
        // A reference, so that the places used here are already taken off when the rest moves down
        // a tier.
        std::int32_t& places = quota[tier - 1];
        while (places > 0 && count > 0 && !candidates.empty()) {
            const std::size_t i = DrawIndex(random, candidates.size());
            CLuaCarLotCar* car = candidates[i];
            // A caller that names a tier set may get cars the player has not seen; the default set
            // admits only seen ones.
            if ((tierSet || car->IsSeen()) && car->GetName() != playerCar) {
                if (CLuaCarLotCarSkinned* skin = car->GetDefaultSkin()) grid.push_back(skin);
                --places;
                --count;
            }
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // Places left over fall to the next lower tier; those left at tier 1 are dropped.
        if (tier > 1) {
            // With 2 places at tier 5 but one usable car, the place left over raises a tier 4
            // quota of 1 to 2.
            quota[tier - 2] += places;
            places = 0;
        }
    }
    // Without a filler car (or its skin) the grid stays short rather than reading a missing car.
    const CLuaCarLotCar* filler = FindCar(kQvFillerCar);
    CLuaCarLotCarSkinned* fillerSkin = filler ? filler->GetDefaultSkin() : nullptr;
    // The same skin is repeated for every open place, so this is where duplicates enter the grid.
    for (; count > 0 && fillerSkin; --count) grid.push_back(fillerSkin);
    return grid;
}

// Takes the first car of the tier, in the filter's order, that is neither the player's nor in the
// grid. Null means no such car, or that the one found has no default skin.
CLuaCarLotCarSkinned* CLuaCarLotManager::FindGridReplacement(std::int32_t tier, const std::string& playerCar,
                                                             const std::vector<CLuaCarLotCarSkinned*>& grid) const {
    CarLotFilter filter;
    filter.flags = kCarLotFilterTier | EasyOnRampBits();
    filter.tier = tier;
    for (CLuaCarLotCar* car : GetFilteredCars(filter)) {
        if (car->GetName() == playerCar) continue;
        const bool inGrid = std::any_of(grid.begin(), grid.end(), [car](const CLuaCarLotCarSkinned* skin) {
            return skin && skin->GetCar() && skin->GetCar()->GetName() == car->GetName();
        });
        if (!inGrid) return car->GetDefaultSkin();
    }
    return nullptr;
}

// Copies the grid in order, dropping entries without a skin or car and swapping out the player's
// own car. The name is compared as given, without the lowering GetGrid does. If no replacement
// turns up, the original skin stays.
std::vector<CLuaCarLotCarSkinned*> CLuaCarLotManager::CheckCareerGrid(const std::string& playerCar,
                                                                      const std::vector<CLuaCarLotCarSkinned*>& grid) const {
    std::vector<CLuaCarLotCarSkinned*> checked;
    for (CLuaCarLotCarSkinned* skin : grid) {
        if (!skin || !skin->GetCar()) continue;
        const CLuaCarLotCar* car = skin->GetCar();
        CLuaCarLotCarSkinned* chosen = skin;
        if (car->GetName() == playerCar && car->GetTier() != 0) {
            // A tier of -1 gives one try with -1.
            const std::int32_t tier = car->GetTier();
            const std::int32_t tries = std::max(tier, 1);
            // Works downwards from the car's own tier: for tier 3 it tries 3, 2 and then 1.
            for (std::int32_t k = 0; k < tries; ++k) {
                if (CLuaCarLotCarSkinned* replacement = FindGridReplacement(tier - k, playerCar, grid)) {
                    chosen = replacement;
                    break;
                }
            }
        }
        checked.push_back(chosen);
    }
    return checked;
}
