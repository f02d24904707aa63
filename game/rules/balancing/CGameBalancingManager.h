// CGameBalancingManager: the game's balancing table, the tuning values that depend on how far the player
// is (the tier) and on the difficulty. The script "scripts.game_balancing" hands its table to the global
// function "game_balancing"; native code asks for a value by key (GameBalancing_GetValue) and gets the
// entry of the current tier and difficulty, with the first tier as the fall-back. Scripts read whole
// entries and switch the tier through the Lua object "game_balancing_manager" (class
// "GameBalancingManager"). The manager also computes the chance of an upgrade token pickup in a race.
//
// Table layout, as the script writes it (assignments after the table was handed over are what is kept,
// see CLuaSimpleScript):
//
//   tiers = { [1] = { key = { easy = v, medium = v, hard = v, nightmare = v }, ... }, [2] = { ... } }
//
// A key may be a dotted path into nested tables; a value is any node (number, bool, string or table).
// Tiers are looked up, never made: a script's tier number can be any 32-bit value, and making the child
// of a tier that is not there would allocate a list slot for every number below it.
//
// In network play every player reads the "medium" values whatever his own difficulty: the first tier is read
// at "medium" while the current race runs inside a network session.
//
// One manager exists, made by the application's constructor and deleted by its destructor; while it
// lives it is the one GameBalancing_GetValue asks.
//
// Threads: the main thread and the game update (the race reads its cached values once per run); the Lua
// calls run under the game state's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/scripting/binding/qv_LuaClass.h"

class CGameBalancingManager;
class CLuaSimpleScript;
namespace QV {
class CDataObject;
class CLua;
}  // namespace QV

// The manager's face in Lua.
class CGameBalancingManagerInterface : public QV::CLuaClass<CGameBalancingManagerInterface> {
public:
    static constexpr const char* kLuaClassName = "GameBalancingManager";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CGameBalancingManagerInterface> kLuaMethods[];

    explicit CGameBalancingManagerInterface(CGameBalancingManager* manager) : m_manager(manager) {}
    ~CGameBalancingManagerInterface() override = default;

    // set_current_game_balancing_tier(tier): the current tier (0 without an argument).
    int set_current_game_balancing_tier(IStack& stack);
    // get_tier_item(key): the value for the current tier and difficulty, as a new table for a table node
    // and nil for any other node; no result when the key is not found.
    int get_tier_item(IStack& stack);

private:
    CGameBalancingManager* m_manager;
};

class CGameBalancingManager {
public:
    // The difficulty names of SetDifficulty's 1 to 4.
    static constexpr const char* kDifficulties[] = {"easy", "medium", "hard", "nightmare"};

    CGameBalancingManager();
    CGameBalancingManager(const CGameBalancingManager&) = delete;
    CGameBalancingManager& operator=(const CGameBalancingManager&) = delete;
    ~CGameBalancingManager();

    // The installed manager, or null.
    static CGameBalancingManager* Get();

    // On the game's Lua context: the global "game_balancing_manager", the function "game_balancing" and
    // the module "scripts.game_balancing" (which calls it).
    void Init(QV::CLua* lua);
    // "game_balancing"(table): the table becomes the balancing data, replacing any earlier one.
    int OnGameBalancingTable(IStack& stack);

    // The value of the key for the current tier and difficulty, copied into out; false when neither the
    // current tier nor the first has it for the difficulty.
    bool GetValue(const char* key, QV::CDataObject* out) const;
    void SetTier(std::int32_t tier) { m_tier = tier; }
    std::int32_t GetTier() const { return m_tier; }
    // 1 "easy", 2 "medium", 3 "hard", 4 "nightmare"; any other number leaves the name as it is.
    void SetDifficulty(std::uint32_t difficulty);
    const std::string& GetDifficulty() const { return m_difficulty; }
    // The career level of the local profile's current career, read at every race start.
    void UpdateCareerLevel();
    std::int32_t GetCareerLevel() const { return m_careerLevel; }
    // The chance (0 to 1) that an upgrade token pickup is placed in a race, from the tokens held, the
    // upgrades missing on the current car and on the other cars, and the number of other cars.
    float UpgradeTokenChance(std::int32_t tokensHeld, std::int32_t missingOnCurrentCar, std::int32_t missingOnOtherCars,
                             std::int32_t otherCarCount) const;

    CLuaSimpleScript* GetTable() const { return m_table.get(); }
    CGameBalancingManagerInterface* GetInterface() { return &m_interface; }

private:
    // The entry of the key in the tier node, for the difficulty; false when it has none.
    bool ValueOfTier(const QV::CDataObject* tier, const char* key, const std::string& difficulty,
                     QV::CDataObject* out) const;

    std::unique_ptr<CLuaSimpleScript> m_table;
    std::int32_t m_tier = 0;
    CGameBalancingManagerInterface m_interface{this};
    std::string m_difficulty;
    std::int32_t m_careerLevel = 0;
};

// The installed manager's value (false without a manager).
bool GameBalancing_GetValue(const char* key, QV::CDataObject* out);
