// CLuaCarLotManager: the car lot, the one collection of every drivable car the game knows, keyed by the
// lower-case car name. The front end lists, filters, sorts and picks cars through it and reads and writes
// the player's chosen cars; the rest of the game finds a car's record, skin or wheel set by name.
//
// Every list the lot hands out is in ascending byte order of the names unless stated otherwise.
//
// The lot runs its set-up scripts in one scripting host, given by RegisterLua (before the first build);
// without one the cars read no set-up tables. The operations named after script methods ("get_player_car"
// and the like) are the bodies behind the lot's script class.
//
// Ownership: the game set-up object makes the lot with itself and deletes it at shut-down; the lot owns its
// cars. Rebuilding (Clear, then AddCars) deletes every car record. Threads: main thread.
#pragma once

#include "engine/scripting/state/qv_LuaWrapRecord.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/core/settings/GameSetupData.h"
#include "game/frontend/carlot/CLuaCarLotCar.h"
#include "game/frontend/carlot/CarLotFilter.h"

class IStack;
namespace QV {
class CLua;
class CLuaStack;
}  // namespace QV

// What "get_player_car" answers.
struct CarLotPlayerCar {
    std::string car;  // lower case
    std::string paintJob;
    std::string wheel;
};

namespace QV {
class Random;
}

class CLuaCarLotManager {
public:
    static constexpr const char* kDefaultSetupModule = "vehicles.default_vehicle_setup";
    // The lot as the menu scripts see it.
    static constexpr const char* kGlobalName = "car_lot";
    static constexpr const char* kMysteryImage = "random_car";
    // The placeholder stat texts, in the order of a car's stats: top speed, weight, 0-60, toughness.
    static constexpr const char* kDefaultStats[4] = {"???", "?.?", "?", "?"};

    CLuaCarLotManager() = default;
    virtual ~CLuaCarLotManager();
    CLuaCarLotManager(const CLuaCarLotManager&) = delete;
    CLuaCarLotManager& operator=(const CLuaCarLotManager&) = delete;

    // ---- Building ----
    // The car under the lower-cased name, made (and read) when the lot has none.
    CLuaCarLotCar* GetOrCreateCar(const std::string& name);
    // GetOrCreateCar of every entry, in list order.
    void AddCars(const std::vector<GameSetupCarEntry>& entries);
    // Deletes every car.
    void Clear();
    // Makes host the lot's scripting host: registers the lot's four script classes (CarLotScript.h), sets
    // the global "car_lot" to the lot, has it require "vehicles.default_vehicle_setup" (the defaults every
    // car reads) and registers the vehicle's script class.
    void RegisterLua(QV::CLua& host);
    QV::CLua* GetHost() const { return m_host; }
    // The game set-up whose steal-worthy cars a theft consults (none: no car can be stolen).
    void SetGameSetup(const GameSetupData* setup) { m_setup = setup; }
    const GameSetupData* GetGameSetup() const { return m_setup; }
    bool IsStealworthyCar(const std::string& name) const { return m_setup && m_setup->IsStealworthyCar(name.c_str()); }

    // ---- Finding ----
    CLuaCarLotCar* FindCar(const std::string& name) const;
    CLuaCarLotCarSkinned* FindCarSkin(const std::string& car, const std::string& skin) const;
    CLuaCarLotCarWheel* FindCarWheel(const std::string& car, const std::string& wheelSet) const;
    std::size_t GetCarCount() const { return m_cars.size(); }
    const std::map<std::string, std::unique_ptr<CLuaCarLotCar>>& GetCars() const { return m_cars; }
    // The n-th car in name order, n from 1; null outside 1 to the count.
    CLuaCarLotCar* GetCarByIndex(std::int64_t n) const;
    std::vector<CLuaCarLotCar*> GetFilteredCars(CarLotFilter filter) const;

    // ---- Whole-lot operations ----
    // Cars that count as unlocked in save slot 1 to 3 of the local player (any other slot: the current one).
    std::int32_t CountUnlockedCarsInSlot(int slot) const;
    void ClearStolenFlags();
    void UnlockAllSkins();
    void UnlockAllRims();

    // ---- State ----
    CLuaCarLotCar* GetDefaultCar() const { return m_defaultCar; }
    void SetDefaultCar(CLuaCarLotCar* car) { m_defaultCar = car; }
    bool IsEarlyAccess() const { return m_earlyAccess; }
    void SetEarlyAccess(bool on) { m_earlyAccess = on; }
    const std::string& GetGarageCar() const { return m_garageCar; }
    void SetGarageCar(const std::string& car) { m_garageCar = car; }

    // ---- The bodies of the script methods ----
    std::vector<CLuaCarLotCar*> GetAllCars() const;
    // Progress above 0.
    std::vector<CLuaCarLotCar*> GetSeenCars() const;
    // Seen, and neither police, vanguard nor valkyrie.
    std::vector<CLuaCarLotCar*> GetViableAiCars() const;
    // Unlocked; "mp" also leaves police cars out.
    std::vector<CLuaCarLotCar*> GetUsableCars(const std::string& mode) const;
    // The filter the criteria table at the stack position asks for; *sort is set when it holds
    // "sort_by_tier" as a boolean, whatever its value.
    static CarLotFilter ReadCriteria(lua_State* L, int index, bool* sort);
    // The filtered cars, sorted by SortByUnlock when asked.
    std::vector<CLuaCarLotCar*> GetSetOfCars(const CarLotFilter& filter, bool sort) const;
    // Unlocked before locked, then non-police before police, then the smaller unlock node.
    static void SortByUnlock(std::vector<CLuaCarLotCar*>& cars);
    // The first car whose stored name equals the argument byte for byte.
    CLuaCarLotCar* GetCarByDevName(const std::string& name) const;
    // "" without a default car (or without a default skin).
    std::string GetDefaultCarDevName() const;
    std::string GetDefaultSkinDevName() const;
    // The side image of the default skin of the first car with that leaderboard id, else "default_side".
    std::string GetLeaderboardCar(std::uint32_t id) const;
    // Reveals the unseen cars of tiers 1 to the difficulty's limit ("medium" 4, "challenging" and
    // "very_challenging" 5; other names reveal none).
    void LevelUnlocked(const std::string& difficulty);
    // player from 1; mode 0 "car", 1 "saved_sp_car", 2 "saved_mp_car"; slot 1 to 3 reads that save slot,
    // anything else (0 when absent) the current one. Empty texts without a profile.
    CarLotPlayerCar GetPlayerCar(int player, int mode, int slot) const;
    void SetPlayerCar(int player, int mode, const std::string& car, const std::string& paintJob,
                      const std::string& wheel, bool remember);
    // ---- The opponent grid (CarLotGrid.cpp) ----
    // The largest grid a race holds: a script asking for more gets this many.
    static constexpr std::uint32_t kMaxGridCount = 32;
    // "get_grid": count opponents' default skins for the player's car (any case), drawn with random: in
    // early access from the cars that are neither police nor vanguard or valkyrie (the one-in-ten rule
    // for "dozer" and "neon_cobalt"), else by the tier quotas of the tier set ("Freeplay" by the upgrade
    // level when none is given; only seen cars then), places falling to the next lower tier, the rest
    // "hatchet"'s default skin while the lot has that car.
    std::vector<CLuaCarLotCarSkinned*> GetGrid(std::uint32_t count, const std::string& playerCar,
                                               const std::string* tierSet, QV::Random& random) const;
    // "check_career_grid": the grid with the player's car (exact name) replaced by a car of its tier or
    // a lower one that is neither the player's nor in the grid; other entries as they are.
    std::vector<CLuaCarLotCarSkinned*> CheckCareerGrid(const std::string& playerCar,
                                                       const std::vector<CLuaCarLotCarSkinned*>& grid) const;
    // The default skin of the first car in name order of the tier (with the easy on-ramp rule) that is
    // not the player's car nor the car of a skin of the grid; null when none.
    CLuaCarLotCarSkinned* FindGridReplacement(std::int32_t tier, const std::string& playerCar,
                                              const std::vector<CLuaCarLotCarSkinned*>& grid) const;
    // The sum of the player's three equipped upgrades of the car less 3 (0 without a section).
    static std::int32_t GetUpgradeLevel(const std::string& car);
    // The filter bits every tier draw adds: not barred from the easy on-ramp outside a networked race at
    // career level 1.
    static std::uint32_t EasyOnRampBits();

    // "__index": a number n gives the n-th car ("bad index" outside 1 to the count), a string FindCar of
    // it (nil when none), anything else nil. "__len": the car count. The lot pushes cars through pushCar.
    using CarPusher = void (*)(QV::CLuaStack& stack, CLuaCarLotCar* car);
    int LuaIndex(QV::CLuaStack& stack, CarPusher pushCar) const;
    int LuaLength(QV::CLuaStack& stack) const;
    // The states whose scripts hold this object; they stop reaching it when it goes.
    QV::LuaWrapRecord& LuaWraps() { return m_luaWraps; }

private:
    std::map<std::string, std::unique_ptr<CLuaCarLotCar>> m_cars;
    CLuaCarLotCar* m_defaultCar = nullptr;
    bool m_earlyAccess = false;
    std::string m_garageCar;
    QV::CLua* m_host = nullptr;
    const GameSetupData* m_setup = nullptr;
    QV::LuaWrapRecord m_luaWraps;
};
