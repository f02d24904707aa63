// game/powerups/general: the powerup-wide tables the game scripts define, which the powerup code reads.
//
// CPowerupGeneralData (Lua type "__CPowerUpTiersData"): the price tiers, pairs of numbers addressed by a
// tier number (from 1) that the definitions refer to, and the substitution list, for each excluded
// powerup category which powerup replaces which.
//
// The scripts fill it through their module's own table, to which "powerup_general_data" gives a metatable:
// writing its fields "price_tiers" and "powerup_substitution_list" (names without regard to case) goes
// here, reading them builds a table from what is held, and tostring lists the tiers.
//
//   price_tiers = {{100, 2}, {250, 5}}   appends tiers (100, 2) and (250, 5): existing tiers stay, the
//                                        first two values of each inner table in iteration order, a
//                                        missing one 0; entries that are not tables are skipped
//   reading price_tiers                  {[100] = 2, [250] = 5} (a later first value overwrites)
//   powerup_substitution_list = {...}    replaces the held tree with a copy of the table
//   tostring                             "100 \t2 \t250 \t5 \t\r"
//
// The substitution list is keyed by category name; a category holds a list of entries, and an entry is a
// list {name, substitute [, exclusion kind]} found through any value equal to a powerup name. The
// exclusion kinds: 0 groups only, 1 single powerups only, 3 both (the script constants "excluding_from").
//
// The metatable's functions are bound to the object behind a guard: once the object is gone a call raises
// "Invalid object reference passed to C++" instead of reaching freed memory.
//
// Threads: the Lua-facing operations under the game's Lua state lock; the look-ups on the game thread
// after loading, without a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/scripting/data/qv_DataObject.h"

struct lua_State;
namespace QV {
class CLuaStack;
}

// The exclusion kinds of a substitution entry (and the contexts a substitute is asked in).
enum PowerupExclusionKind : std::int32_t {
    kPowerupExcludeGroupsOnly = 0,
    kPowerupExcludeSinglesOnly = 1,
    kPowerupExcludeGifts = 2,  // the context of a gift from a tier
    kPowerupExcludeBoth = 3,
};

class CPowerupGeneralData {
public:
    static constexpr const char* kLuaTypeName = "__CPowerUpTiersData";
    // A tier number outside the list reads as this.
    static constexpr std::int32_t kNoTierValue = -1;

    CPowerupGeneralData();
    CPowerupGeneralData(const CPowerupGeneralData&) = delete;
    CPowerupGeneralData& operator=(const CPowerupGeneralData&) = delete;
    ~CPowerupGeneralData();

    // The first or second value of tier n (from 1); -1 for 0, a negative n or one past the list.
    std::int32_t GetTierFirst(std::int32_t tier) const;
    std::int32_t GetTierSecond(std::int32_t tier) const;
    const std::vector<std::pair<std::int32_t, std::int32_t>>& GetTiers() const { return m_tiers; }
    void AddTier(std::int32_t first, std::int32_t second) { m_tiers.emplace_back(first, second); }
    const QV::CDataObject& GetSubstitutions() const { return m_substitutions; }
    void SetSubstitutions(const QV::CDataObject& tree) { m_substitutions.Assign(tree); }

    // Whether the category's entries choose a substitute for the powerup in the exclusion context: the
    // entries holding the name are walked in tree order with no result at first; one without a
    // substitute is skipped; one whose substitute is the current name resets the result; one with a kind
    // is taken when the kind is 3 or the context (result = kind, name = substitute); one without a kind is
    // taken while there is no result (result 3, name = substitute). True when there is a result, `name`
    // then the last substitute taken. The caller passes upper-case names.
    bool FindSubstitute(const std::string& category, const std::string& powerup, std::string& name,
                        std::int32_t context) const;

    // ---- Lua ----
    // Gives the table at the stack index a metatable whose "__newindex", "__index" and "__tostring" are
    // this object's.
    void InstallMetatable(lua_State* L, int index);
    // The stack reader of the binding layer: a table at position 1 has every string-keyed field applied as
    // a write; an object of this type (nil skipped) is copied from; the argument is removed.
    void ReadFromStack(QV::CLuaStack& stack);
    // A field write as the metatable's "__newindex" makes it, the value on the top of the stack (left
    // there); a value that is not a table for either field raises "expected table".
    void WriteField(QV::CLuaStack& stack, const std::string& key);
    // A field read as "__index" makes it: the result pushed (nil for another key).
    void PushField(lua_State* L, const std::string& key) const;
    std::string ToText() const;

private:
    int LuaNewIndex(QV::CLuaStack& stack);
    int LuaIndex(QV::CLuaStack& stack);
    int LuaToString(QV::CLuaStack& stack);
    void ReadTiers(lua_State* L, int index);

    std::vector<std::pair<std::int32_t, std::int32_t>> m_tiers;
    QV::CDataObject m_substitutions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
