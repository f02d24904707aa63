/*
 * Holds the price tiers and the substitution tree and connects them to Lua. Script writes arrive
 * through the metatable or as a whole table on the stack, and both paths end in WriteField, which
 * appends tiers but replaces the tree. The bound handlers share a flag with the object, which its
 * destructor clears, so a script that keeps the table longer gets an error instead of a call into
 * the object. The tier look-ups and FindSubstitute answer the C++ side from the same data.
 */
#include "game/powerups/general/CPowerupGeneralData.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <strings.h>

#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/binding/qv_LuaCollection.h"

namespace {

constexpr const char* kQvPriceTiers = "price_tiers";
constexpr const char* kQvSubstitutionList = "powerup_substitution_list";
// The places of an entry's values (counted from 1).
constexpr std::uint32_t kQvEntrySubstitute = 2;
constexpr std::uint32_t kQvEntryKind = 3;
// A walk's result before an entry is taken.
constexpr std::int32_t kQvNoResult = -1;

bool KeyIs(const std::string& key, const char* name) { return strcasecmp(key.c_str(), name) == 0; }

// A script number as a 32-bit integer: truncated, saturated, 0 for what is not a number.
std::int32_t ToS32(lua_State* L, int index) {
    // lua_isnumber also accepts a string that converts to a number, so "250" is read as 250.
    if (!lua_isnumber(L, index)) return 0;
    const double value = lua_tonumber(L, index);
    // NaN is the one value unequal to itself. It and the two range limits are dealt with before
    // the cast, which is undefined for a double that does not fit.
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// The element at place k of an entry, or null when the entry's list does not reach it.
const QV::CDataObject* EntryValue(const QV::CDataObject& entry, std::uint32_t k) {
    // Places index the list directly, without subtracting 1: a list of size 3 reaches place 2 but
    // not place 3.
    const auto& listed = entry.GetListedChildren();
    return k < listed.size() ? listed[k].get() : nullptr;
}

// A handler bound to the data that refuses to run once the data is gone.
class GeneralDataThunktor : public QV::ILuaThunktor {
public:
    using Method = int (CPowerupGeneralData::*)(QV::CLuaStack&);
    GeneralDataThunktor(CPowerupGeneralData* data, std::shared_ptr<bool> alive, Method method)
        : m_data(data), m_alive(std::move(alive)), m_method(method) {}
    int Call(QV::CLuaStack& stack) override {
        // The flag has to be tested before m_data is used, since that pointer is not owned and may
        // outlive its object.
        if (!*m_alive) QV::qv_LuaRaiseInvalidReference(stack);
        return (m_data->*m_method)(stack);
    }

private:
    CPowerupGeneralData* m_data;
    std::shared_ptr<bool> m_alive;
    Method m_method;
};

}  // namespace

CPowerupGeneralData::CPowerupGeneralData() = default;

// The handlers hold the flag through their own shared pointers, so it can still be read after this
// object is gone.
CPowerupGeneralData::~CPowerupGeneralData() { *m_alive = false; }

std::int32_t CPowerupGeneralData::GetTierFirst(std::int32_t tier) const {
    // Testing for less than 1 first keeps a negative tier from becoming a huge unsigned number.
    // Tier 1 is element 0.
    if (tier < 1 || static_cast<std::size_t>(tier) > m_tiers.size()) return kNoTierValue;
    return m_tiers[static_cast<std::size_t>(tier - 1)].first;
}

std::int32_t CPowerupGeneralData::GetTierSecond(std::int32_t tier) const {
    if (tier < 1 || static_cast<std::size_t>(tier) > m_tiers.size()) return kNoTierValue;
    return m_tiers[static_cast<std::size_t>(tier - 1)].second;
}

bool CPowerupGeneralData::FindSubstitute(const std::string& category, const std::string& powerup, std::string& name,
                                         std::int32_t context) const {
    // An unknown category returns false with name untouched.
    const QV::CDataObject* node = m_substitutions.FindPath(category.c_str());
    if (!node) return false;
    QV::CDataObject entries;
    node->CollectParentsOfMatches(QV::CDataObject(powerup), entries);
    std::int32_t result = kQvNoResult;
    const auto& listed = entries.GetListedChildren();
    for (std::size_t i = 1; i < listed.size(); ++i) {
        if (!listed[i]) continue;
        const QV::CDataObject& entry = *listed[i];
        const QV::CDataObject* substitute = EntryValue(entry, kQvEntrySubstitute);
        if (!substitute || substitute->GetType() != QV::CDataObject::kString) continue;
        // name changes during the walk, so this compares with the substitute taken last, not only
        // with the caller's name. The reset does not restore name, so the caller may use it only
        // when the result is true.
        if (substitute->GetString() == name) {
            result = kQvNoResult;
            continue;
        }
        if (const QV::CDataObject* kind = EntryValue(entry, kQvEntryKind)) {
            // A boolean kind counts as 1 or 0. An entry whose kind does not fit the context is
            // passed over, not treated as one without a kind.
            const std::int32_t value = kind->GetType() == QV::CDataObject::kBool ? (kind->GetBool() ? 1 : 0)
                                                                                 : kind->GetInt();
            if (value == kPowerupExcludeBoth || value == context) {
                result = value;
                name = substitute->GetString();
            }
        } else if (result == kQvNoResult) {
            // In context 1, {P, X} followed by {P, Y, 1} first takes X, then Y. In the reverse
            // order Y stays, because a result already exists.
            result = kPowerupExcludeBoth;
            name = substitute->GetString();
        }
    }
    return result != kQvNoResult;
}

// ---- Lua --------------------------------------------------------------------------------------------------

void CPowerupGeneralData::InstallMetatable(lua_State* L, int index) {
    // A negative index is made absolute before anything is pushed: with three values on the stack,
    // -1 becomes 3. Pseudo-indices do not fit this sum.
    const int at = index < 0 ? lua_gettop(L) + index + 1 : index;
    lua_newtable(L);
    const std::pair<const char*, GeneralDataThunktor::Method> handlers[] = {
        {"__newindex", &CPowerupGeneralData::LuaNewIndex},
        {"__index", &CPowerupGeneralData::LuaIndex},
        {"__tostring", &CPowerupGeneralData::LuaToString},
    };
    for (const auto& [name, method] : handlers) {
        qv_LuaPushThunktorClosure(L, new GeneralDataThunktor(this, m_alive, method));
        lua_setfield(L, -2, name);
    }
    lua_setmetatable(L, at);
}

void CPowerupGeneralData::WriteField(QV::CLuaStack& stack, const std::string& key) {
    lua_State* L = stack.getState();
    const bool tiers = KeyIs(key, kQvPriceTiers);
    const bool substitutions = KeyIs(key, kQvSubstitutionList);
    // Other keys are dropped before the type test, so they raise no error whatever their value.
    if (!tiers && !substitutions) return;
    if (!lua_istable(L, -1)) stack.error("expected table");
    if (tiers) {
        // Writing {{100, 2}} twice leaves two equal tiers, numbered 1 and 2.
        ReadTiers(L, lua_gettop(L));
        return;
    }
    QV::CDataObject tree;
    tree.FromLuaTop(L);
    m_substitutions.Assign(tree);
}

// index must be absolute, because the walk pushes keys and values above the table.
void CPowerupGeneralData::ReadTiers(lua_State* L, int index) {
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // key at -2, value at -1
        if (lua_istable(L, -1)) {
            const int inner = lua_gettop(L);
            std::int32_t values[2] = {0, 0};
            int taken = 0;
            lua_pushnil(L);
            while (lua_next(L, inner) != 0) {
                if (taken < 2) values[taken++] = ToS32(L, -1);
                lua_pop(L, 1);
                if (taken == 2) {
                    // Leaving early means the inner key is still on the stack and must be popped;
                    // when lua_next ends the walk it has removed the key itself. Either way the
                    // outer value is on top for the pop below.
                    lua_pop(L, 1);
                    break;
                }
            }
            m_tiers.emplace_back(values[0], values[1]);
        }
        lua_pop(L, 1);
    }
}

void CPowerupGeneralData::PushField(lua_State* L, const std::string& key) const {
    if (KeyIs(key, kQvPriceTiers)) {
        lua_newtable(L);
        for (const auto& [first, second] : m_tiers) {
            lua_pushinteger(L, second);
            // The first value becomes the key, so this form cannot be written back: {[100] = 2}
            // holds no inner tables and would add no tiers.
            lua_rawseti(L, -2, first);
        }
    } else if (KeyIs(key, kQvSubstitutionList)) {
        m_substitutions.PushLuaTable(L);
    } else {
        lua_pushnil(L);
    }
}

std::string CPowerupGeneralData::ToText() const {
    std::string text;
    char buffer[32];
    for (const auto& [first, second] : m_tiers) {
        // Two numbers of at most 11 characters, four separators and the final zero need 27 bytes,
        // which fits the buffer.
        std::snprintf(buffer, sizeof buffer, "%d \t%d \t", first, second);
        text += buffer;
    }
    text += "\r";
    return text;
}

void CPowerupGeneralData::ReadFromStack(QV::CLuaStack& stack) {
    lua_State* L = stack.getState();
    if (lua_gettop(L) == 0) return;
    if (lua_istable(L, 1)) {
        lua_pushnil(L);
        while (lua_next(L, 1) != 0) {
            // The type is tested first because lua_tostring would turn a number key into a string
            // in place and confuse lua_next.
            if (lua_type(L, -2) == LUA_TSTRING) {
                const std::string key = lua_tostring(L, -2);
                WriteField(stack, key);
            }
            // WriteField leaves the value on the stack; popping it leaves the key that lua_next
            // needs.
            lua_pop(L, 1);
        }
    }
    stack.popFirst();
}

int CPowerupGeneralData::LuaNewIndex(QV::CLuaStack& stack) {
    lua_State* L = stack.getState();
    const std::string key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    // Puts the value, argument 3, on top where WriteField expects it. Nothing is stored in the Lua
    // table itself, so a later write to the same absent field reaches this handler again.
    lua_settop(L, 3);
    WriteField(stack, key);
    lua_settop(L, 0);
    return 0;
}

int CPowerupGeneralData::LuaIndex(QV::CLuaStack& stack) {
    lua_State* L = stack.getState();
    // The key is copied before the stack is cleared, since Lua may free the string once nothing
    // refers to it.
    const std::string key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    lua_settop(L, 0);
    PushField(L, key);
    return 1;
}

int CPowerupGeneralData::LuaToString(QV::CLuaStack& stack) {
    lua_State* L = stack.getState();
    lua_settop(L, 0);
    const std::string text = ToText();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}
