// The bodies behind the car lot's script methods: the car lists, the criteria table, the default and
// leaderboard names, revealing cars for a level, and the players' chosen cars.
#include <algorithm>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/text/qv_StringCase.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/frontend/carlot/CLuaCarLotManager.h"
#include "game/frontend/carlot/CarLotProfile.h"
#include "game/profile/CSaveSlot.h"

namespace {

// The root keys of a player's chosen cars, by mode.
constexpr const char* kQvPlayerCarKeys[] = {"car", "saved_sp_car", "saved_mp_car"};

// Gives the root key for a mode used as an index: 0 is "car", 2 is "saved_mp_car", while 3 or -1
// gives null. Callers must test for null before they touch the profile.
const char* PlayerCarKey(int mode) {
    return mode >= 0 && mode < static_cast<int>(std::size(kQvPlayerCarKeys)) ? kQvPlayerCarKeys[mode] : nullptr;
}

// The highest tier "level_unlocked" reveals for a difficulty; 0 reveals none.
std::int32_t TierLimit(const std::string& difficulty) {
    // The match is exact and case-sensitive. Any other text ends at 0, and because LevelUnlocked
    // also asks for a tier of at least 1, a limit of 0 matches no car.
    if (difficulty == "medium") return 4;
    if (difficulty == "challenging" || difficulty == "very_challenging") return 5;
    return 0;
}

// Ties a script key to its flag bit and, through a pointer to member, to the field that holds its
// value, so that one loop in ReadCriteria can fill them all.
struct BooleanCriterion {
    const char* key;
    std::uint32_t bit;
    bool CarLotFilter::*field;
};

// A new yes/no criterion needs a row here as well as its bit and field in CarLotFilter. The order
// of rows has no effect on the result, as each row sets only its own bit and field.
const BooleanCriterion kQvBooleanCriteria[] = {
    {"cop", kCarLotFilterCop, &CarLotFilter::cop},
    {"dev", kCarLotFilterDev, &CarLotFilter::dev},
    {"vanguard_or_valkyrie", kCarLotFilterVanguardOrValkyrie, &CarLotFilter::vanguard_or_valkyrie},
    {"shipped", kCarLotFilterShipped, &CarLotFilter::shipped},
    {"class_rounded", kCarLotFilterClassRounded, &CarLotFilter::class_rounded},
    {"class_speedy", kCarLotFilterClassSpeedy, &CarLotFilter::class_speedy},
    {"class_smashy", kCarLotFilterClassSmashy, &CarLotFilter::class_smashy},
    {"vanguard", kCarLotFilterVanguard, &CarLotFilter::vanguard},
    {"nagged", kCarLotFilterNagged, &CarLotFilter::nagged},
    {"single_player", kCarLotFilterSinglePlayer, &CarLotFilter::single_player},
};

// The raw value of the key in the table at index, pushed.
void PushCriterion(lua_State* L, int index, const char* key) {
    // Pushing the key moves the top of the stack, so index must be absolute; a relative one would
    // now point at another slot. The raw read skips metamethods and swaps the key for its value,
    // which the caller must pop.
    lua_pushstring(L, key);
    lua_rawget(L, index);
}

// A number as a 32-bit integer field keeps it (out of range: 0).
// A text key of the tree without making it; empty when absent.
std::string ReadRootText(QV::CDataObject& tree, const char* key) {
    const QV::CDataObject* node = tree.FindPath(key);
    return node ? node->GetString() : std::string();
}

// The car's section, made when absent; none for an empty name, which names no car.
QV::CDataObject* OpenCarSection(PlayerProfile::CSaveSlot* slot, const std::string& car) {
    return car.empty() ? nullptr : CarLot_GetCarSection(slot, car, true);
}

// The range test comes before any cast because converting a double that does not fit an integer is
// undefined. NaN fails both comparisons and so also gives 0. Callers cut the fraction and then
// keep the low 32 bits: 2.9 becomes 2 and 4294967297 becomes 1.
double CriterionNumber(lua_State* L, int at) {
    const double value = lua_tonumber(L, at);
    return value > -9.2e18 && value < 9.2e18 ? value : 0.0;
}

}  // namespace

// A default filter has flags of 0, so none of its criteria counts.
std::vector<CLuaCarLotCar*> CLuaCarLotManager::GetAllCars() const { return GetFilteredCars(CarLotFilter{}); }

// The pointers are borrowed from m_cars, which keeps ownership; they must not be deleted or kept
// beyond the lot's own entries. The same holds for the other lists built here.
std::vector<CLuaCarLotCar*> CLuaCarLotManager::GetSeenCars() const {
    std::vector<CLuaCarLotCar*> out;
    for (const auto& [name, car] : m_cars) {
        if (car->IsSeen()) out.push_back(car.get());
    }
    return out;
}

std::vector<CLuaCarLotCar*> CLuaCarLotManager::GetViableAiCars() const {
    std::vector<CLuaCarLotCar*> out;
    for (const auto& [name, car] : m_cars) {
        if (car->IsSeen() && !car->IsCop() && !car->IsVanguard() && !car->IsValkyrie()) out.push_back(car.get());
    }
    return out;
}

std::vector<CLuaCarLotCar*> CLuaCarLotManager::GetUsableCars(const std::string& mode) const {
    const bool multiplayer = mode == "mp";
    std::vector<CLuaCarLotCar*> out;
    for (const auto& [name, car] : m_cars) {
        // Police cars are dropped only when the mode is exactly "mp"; any other text, even an
        // empty one, keeps the owned ones.
        if (car->IsOwned() && !(multiplayer && car->IsCop())) out.push_back(car.get());
    }
    return out;
}

// Builds a filter from a script table and leaves the Lua stack as it found it. Anything but a
// table gives an empty filter, and a key with a value of the wrong type is skipped as if absent.
CarLotFilter CLuaCarLotManager::ReadCriteria(lua_State* L, int index, bool* sort) {
    CarLotFilter filter;
    if (sort) *sort = false;
    if (!L || !lua_istable(L, index)) return filter;
    // Turns a relative index into an absolute one before PushCriterion pushes anything: with three
    // values on the stack, -1 becomes 3.
    const int at = index < 0 ? lua_gettop(L) + index + 1 : index;
    for (const BooleanCriterion& criterion : kQvBooleanCriteria) {
        PushCriterion(L, at, criterion.key);
        // A false value is a criterion in its own right: cop = false sets the bit and asks for
        // cars that are not police, whereas a missing key leaves the bit clear and the flag
        // untested.
        if (lua_isboolean(L, -1)) {
            filter.flags |= criterion.bit;
            filter.*criterion.field = lua_toboolean(L, -1) != 0;
        }
        lua_pop(L, 1);
    }
    PushCriterion(L, at, "progress");
    // Testing the type itself keeps out numeric text such as "3", which lua_isnumber would accept.
    if (lua_type(L, -1) == LUA_TNUMBER) {
        filter.flags |= kCarLotFilterMinProgress;
        filter.min_progress = static_cast<std::int32_t>(static_cast<std::int64_t>(CriterionNumber(L, -1)));
    }
    lua_pop(L, 1);
    PushCriterion(L, at, "tier");
    if (lua_type(L, -1) == LUA_TNUMBER) {
        filter.flags |= kCarLotFilterTier;
        filter.tier = static_cast<std::int32_t>(static_cast<std::int64_t>(CriterionNumber(L, -1)));
    }
    lua_pop(L, 1);
    PushCriterion(L, at, "leaderboard_id");
    if (lua_type(L, -1) == LUA_TNUMBER) {
        filter.flags |= kCarLotFilterLeaderboardId;
        // The step through a signed 64-bit value gives negative numbers a defined result: -1
        // becomes 0xFFFFFFFF, while a direct cast from a negative double to unsigned is undefined.
        filter.leaderboard_id = static_cast<std::uint32_t>(static_cast<std::int64_t>(CriterionNumber(L, -1)));
    }
    lua_pop(L, 1);
    PushCriterion(L, at, "sort_by_tier");
    if (sort && lua_isboolean(L, -1)) *sort = true;
    lua_pop(L, 1);
    return filter;
}

std::vector<CLuaCarLotCar*> CLuaCarLotManager::GetSetOfCars(const CarLotFilter& filter, bool sort) const {
    std::vector<CLuaCarLotCar*> cars = GetFilteredCars(filter);
    if (sort) SortByUnlock(cars);
    return cars;
}

// Puts owned cars first, then cars that are not police, then the lower unlock node. The sort is
// not stable, so cars equal on all three may come out in either order.
void CLuaCarLotManager::SortByUnlock(std::vector<CLuaCarLotCar*>& cars) {
    std::sort(cars.begin(), cars.end(), [](const CLuaCarLotCar* a, const CLuaCarLotCar* b) {
        if (a->IsOwned() != b->IsOwned()) return a->IsOwned();
        if (a->IsCop() != b->IsCop()) return !a->IsCop();
        return a->GetUnlockNode() < b->GetUnlockNode();
    });
}

// Scans for an exact, case-sensitive match with the map key and returns null when there is none.
CLuaCarLotCar* CLuaCarLotManager::GetCarByDevName(const std::string& name) const {
    for (const auto& [key, car] : m_cars) {
        if (key == name) return car.get();
    }
    return nullptr;
}

std::string CLuaCarLotManager::GetDefaultCarDevName() const { return m_defaultCar ? m_defaultCar->GetName() : std::string(); }

std::string CLuaCarLotManager::GetDefaultSkinDevName() const {
    const CLuaCarLotCarSkinned* skin = m_defaultCar ? m_defaultCar->GetDefaultSkin() : nullptr;
    return skin ? skin->GetName() : std::string();
}

// Returns the name of an image, not of a car. The first car with the id decides: if it has no
// default skin the default image is returned without looking further, as it is when no car has the
// id.
std::string CLuaCarLotManager::GetLeaderboardCar(std::uint32_t id) const {
    for (const auto& [name, car] : m_cars) {
        if (car->GetLeaderboardId() != id) continue;
        const CLuaCarLotCarSkinned* skin = car->GetDefaultSkin();
        return skin ? skin->GetTinyImage() : std::string(CLuaCarLotCarSkinned::kDefaultTinyImage);
    }
    return CLuaCarLotCarSkinned::kDefaultTinyImage;
}

void CLuaCarLotManager::LevelUnlocked(const std::string& difficulty) {
    const std::int32_t limit = TierLimit(difficulty);
    for (const auto& [name, car] : m_cars) {
        // The progress test leaves cars already seen, or further along, untouched. For "medium" an
        // unseen car of tier 4 is revealed, one of tier 5 is not, and tiers of 0 or below never
        // match.
        if (car->GetProgress() < CLuaCarLotCar::kSeen && car->GetTier() >= 1 && car->GetTier() <= limit) car->See();
    }
}

// Players count from 1 here and from 0 in the profile calls. The result stays empty when there is
// no save slot or the mode is unknown. Although const, this can write to the profile: it may make
// a car section or reset the saved key.
CarLotPlayerCar CLuaCarLotManager::GetPlayerCar(int player, int mode, int slot) const {
    CarLotPlayerCar out;
    const char* key = PlayerCarKey(mode);
    // Only slots 1 to 3 name a save slot; anything else is the current one.
    PlayerProfile::CSaveSlot* saveSlot = CarLot_GetSaveSlot(player - 1, slot >= 1 && slot <= 3 ? slot : 0);
    if (!saveSlot || !key) return out;
    QV::CDataObject& tree = saveSlot->GetNode();
    std::string car = ReadRootText(tree, key);
    QV::CDataObject* section = OpenCarSection(saveSlot, car);
    // A saved name the lot does not know is replaced by the key's default. Both the name and the
    // section must then be read again, or the paint job and wheel would come from the old car's
    // section.
    if (!FindCar(car)) {
        saveSlot->ResetKeyToDefault(key);
        car = ReadRootText(tree, key);
        section = OpenCarSection(saveSlot, car);
    }
    // Only the returned name is lowered; the section was opened with the name as saved.
    qv_String_CopyToLower(out.car, car);
    if (section) {
        out.paintJob = ProfileSetting_GetText(*section, "paint_job");
        out.wheel = ProfileSetting_GetText(*section, "wheel");
    }
    return out;
}

// Saves a choice in the player's current slot. An unknown car or a missing slot changes nothing.
void CLuaCarLotManager::SetPlayerCar(int player, int mode, const std::string& car, const std::string& paintJob,
                                     const std::string& wheel, bool remember) {
    CLuaCarLotCar* found = FindCar(car);
    PlayerProfile::CSaveSlot* saveSlot = CarLot_GetSaveSlot(player - 1, 0);
    if (!found || !saveSlot) return;
    // Only an owned car becomes the remembered one, but the paint job and wheel below are saved in
    // the car's section either way.
    if (remember && found->IsOwned()) {
        if (const char* key = PlayerCarKey(mode)) {
            ProfileSetting_SetText(saveSlot->GetNode(), key, car.c_str());
            if (IGameApplication* application = IGameApplication::GetInstance())
                application->SessionLog(("Car lot: player " + std::to_string(player) + " chose " + car).c_str(), true, false);
        }
    }
    QV::CDataObject* section = CarLot_GetCarSection(saveSlot, car, true);
    if (!section) return;
    // An empty text means no new choice, so the saved value stays.
    if (!paintJob.empty()) ProfileSetting_SetText(*section, "paint_job", paintJob.c_str());
    if (!wheel.empty()) ProfileSetting_SetText(*section, "wheel", wheel.c_str());
}

// Serves the script's index operation: a number picks a car by position from 1, a text picks it by
// name. An unknown name, or a key of another type, gives nil, while a bad number raises an error.
int CLuaCarLotManager::LuaIndex(QV::CLuaStack& stack, CarPusher pushCar) const {
    lua_State* L = stack.getState();
    // The lot object itself comes first; the key is the last argument.
    const int key = lua_gettop(L);
    if (key >= 1 && lua_type(L, key) == LUA_TNUMBER) {
        const double n = lua_tonumber(L, key);
        // The bounds are tested on the double, so NaN and huge values are rejected before the
        // cast. A fraction is cut: 2.7 picks car 2.
        CLuaCarLotCar* car = n >= 1.0 && n <= static_cast<double>(m_cars.size())
                                 ? GetCarByIndex(static_cast<std::int64_t>(n))
                                 : nullptr;
        if (!car) stack.error("bad index");
        stack.popFront(stack.size());
        pushCar(stack, car);
        return 1;
    }
    CLuaCarLotCar* car = nullptr;
    // The lookup must finish before the stack is cleared, because the text from lua_tostring
    // belongs to the Lua value on it.
    if (key >= 1 && lua_type(L, key) == LUA_TSTRING) car = FindCar(lua_tostring(L, key));
    stack.popFront(stack.size());
    if (car) {
        pushCar(stack, car);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int CLuaCarLotManager::LuaLength(QV::CLuaStack& stack) const {
    stack.popFront(stack.size());
    stack.push_qvU32(static_cast<qvU32>(m_cars.size()));
    return 1;
}
