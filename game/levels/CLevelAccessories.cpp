/*
 * Gives each powerups module its own accessory list and lets Lua reach it by id, not by pointer.
 * RegisterLua publishes the option function; a script's call to it lands in OnLevelPowerupSetup,
 * which makes the list, enters it in the live table and attaches a metatable whose handlers look
 * the id up on each access. BuildCollectibleLevelMap later walks the filed lists in order. Clear
 * withdraws the ids before it frees the lists, so a late access from Lua finds nothing.
 */
#include "game/levels/CLevelAccessories.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "game/levels/lua/CAccessoryPicker.h"
#include "game/levels/lua/CLuaAccessory.h"

#include <lua.hpp>

namespace {

constexpr const char* kQvAccessoriesKey = "accessories";

// The lists that still exist, by id: what the module tables' handlers and the list values scripts hold
// resolve on every use.
struct LiveLists {
    // Guards the map and the counter, not the contents of the lists the map points to.
    std::mutex lock;
    std::map<std::uint32_t, LevelAccessoryList*> lists;
    // Numbering starts at 1, which leaves 0 for ModuleHandlers::Collect to mean "no list".
    std::uint32_t nextId = 1;
};

LiveLists& Live() {
    static LiveLists live;
    return live;
}

std::uint32_t AddLive(LevelAccessoryList* list) {
    LiveLists& live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    const std::uint32_t id = live.nextId++;
    live.lists[id] = list;
    return id;
}

void RemoveLive(std::uint32_t id) {
    LiveLists& live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    live.lists.erase(id);
}

// The lock covers the look-up alone. The returned pointer is good until Clear deletes the list, so
// callers fetch it anew for each use and do not store it.
LevelAccessoryList* FindLive(std::uint32_t id) {
    LiveLists& live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    const auto found = live.lists.find(id);
    return found == live.lists.end() ? nullptr : found->second;
}

void* ResolveList(void*, std::uint32_t id) { return FindLive(id); }

// The number as atoi reads it (leading blanks, a sign, digits), saturated at the 32-bit bounds.
std::int32_t CollectibleNumber(const char* text) {
    // Text without digits gives 0, and reading stops at the first character that is not a digit:
    // "12abc" gives 12. The wider type lets 99999999999 reach the comparison below and come out as
    // INT32_MAX.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// The four operations of one module table, bound to its list's id.
class ModuleHandlers {
public:
    explicit ModuleHandlers(std::uint32_t id) : m_id(id) {}

    // Lua passes table, key and value. Taking the first two off the front leaves the value at
    // position 1, where the list reads its replacement items. The key matches in any letter case;
    // an assignment to another key is dropped, not stored in the table.
    int NewIndex(IStack& base) {
        auto& stack = static_cast<QV::CLuaStack&>(base);
        stack.popFront(1);  // the module table
        std::string key;
        if (stack.isString(1)) stack.toString(key, 1);
        stack.popFront(1);
        LevelAccessoryList* list = FindLive(m_id);
        if (list && strcasecmp(key.c_str(), kQvAccessoriesKey) == 0) stack.get_CLuaCollection(*list);
        stack.popFront(stack.size());
        return 0;
    }

    // Lua calls this only for keys the module table does not hold itself. The key is copied out
    // before the arguments are cleared, and an unknown key or a list that is gone gives nil.
    int Index(IStack& base) {
        auto& stack = static_cast<QV::CLuaStack&>(base);
        std::string key;
        if (stack.size() >= 2 && stack.isString(2)) stack.toString(key, 2);
        stack.popFront(stack.size());
        lua_State* L = stack.getState();
        if (strcasecmp(key.c_str(), kQvAccessoriesKey) == 0 && FindLive(m_id)) {
            lua_pushnil(L);
            qv_LuaPushObjectElement(L, &ResolveList, nullptr, m_id, LevelAccessoryList::TypeName());
        } else {
            stack.return_nil();
        }
        return 1;
    }

    int ToString(IStack& base) {
        base.popFront(base.size());
        base.push_qvText(CLevelAccessories::kToStringText);
        return 1;
    }

    // The list is the level accessories' own: Lua collecting the table only drops this side's pointer.
    int Collect(IStack& base) {
        base.popFront(base.size());
        // The five handlers share this object, so zeroing the id here makes Index and NewIndex
        // find no list from now on.
        m_id = 0;
        return 0;
    }

private:
    std::uint32_t m_id;
};

// Adapts a member function to the call interface Lua closures need. Each closure holds a shared
// reference, so the handler object lives until the last of them is destroyed.
template <class T>
class Bound : public QV::ILuaThunktor {
public:
    using Method = int (T::*)(IStack&);
    Bound(std::shared_ptr<T> object, Method method) : m_object(std::move(object)), m_method(method) {}
    int Call(QV::CLuaStack& stack) override { return ((*m_object).*m_method)(stack); }

private:
    std::shared_ptr<T> m_object;
    Method m_method;
};

// The table argument must be an absolute stack position, because the pushes below would shift a
// relative one; the caller passes 1.
void BindModuleTable(lua_State* L, int table, std::uint32_t id) {
    auto handlers = std::make_shared<ModuleHandlers>(id);
    const std::pair<const char*, int (ModuleHandlers::*)(IStack&)> rows[] = {
        {"__index", &ModuleHandlers::Index},
        {"__newindex", &ModuleHandlers::NewIndex},
        {"__tostring", &ModuleHandlers::ToString},
        {"__gc", &ModuleHandlers::Collect}};
    lua_newtable(L);
    for (const auto& [name, method] : rows) {
        qv_LuaPushThunktorClosure(L, new Bound<ModuleHandlers>(handlers, method));
        lua_setfield(L, -2, name);
    }
    // Attached only once it is filled: where Lua supports finalisers on tables, it looks for
    // "__gc" at this moment.
    lua_setmetatable(L, table);
}

}  // namespace

namespace QV {

void LuaCollectionItem<CAccessoryInstance>::Push(CLuaStack& stack, CLuaCollection<CAccessoryInstance>& c, std::uint32_t at) {
    lua_State* L = stack.getState();
    lua_createtable(L, 0, 2);
    lua_pushstring(L, c[at].type.c_str());
    lua_setfield(L, -2, "type");
    lua_pushstring(L, c[at].name.c_str());
    lua_setfield(L, -2, "name");
}

void LuaCollectionItem<CAccessoryInstance>::Read(CLuaStack& stack, CAccessoryInstance& item) {
    // Resets the item first, so a missing field keeps its default: a table with only a type gives
    // the name "unnamed". A value that is not a table is removed from the stack and leaves both
    // defaults.
    item = CAccessoryInstance{};
    if (!stack.isTable(1)) {
        stack.popFront(1);
        return;
    }
    CLuaTable table(stack);
    stack.get_CLuaTable(table);
    for (CLuaTableIterator element = table.Begin(); element != table.End(); element.Next()) {
        if (element.GetKeyKind() != CLuaTableIterator::kString) continue;
        const std::string key = element.GetKeyString();
        // Field names must match exactly, unlike the module's "accessories" key; other string keys
        // are skipped.
        std::string* field = key == "name" ? &item.name : key == "type" ? &item.type : nullptr;
        if (!field) continue;
        qv_LuaTableElementToFront(element);
        stack.get_textAsString(*field);
    }
}

void LuaCollectionItem<CAccessoryInstance>::AppendText(std::string& out, const CAccessoryInstance& item) {
    out += "\n{\n\ttype = '" + item.type + "',\n\tname = '" + item.name + "',\n}";
}

}  // namespace QV

CLevelAccessories::~CLevelAccessories() { Clear(); }

void CLevelAccessories::RegisterLua(QV::CLua* lua) {
    if (!lua) return;
    QV::CStack stack(*lua);
    lua_State* L = stack.getState();
    LevelAccessoryList::LuaRegister(L);
    // The level's scripts see placements through handles and the handles' collections in the same state.
    LuaAccessory_Register(L);
    LuaAccessoryCollection::LuaRegister(L);
    LuaAccessoryPointerCollection::LuaRegister(L);
    LuaAccessoryManager_Register(L);
    // The closure holds a plain pointer to this object, which must therefore outlive the scripts'
    // use of the function.
    qv_LuaPushThunktorClosure(L, new QV::CLuaThunktor<CLevelAccessories>(this, &CLevelAccessories::OnLevelPowerupSetup));
    lua_setglobal(L, kOptionName);
}

int CLevelAccessories::OnLevelPowerupSetup(IStack& base) {
    auto& stack = static_cast<QV::CLuaStack&>(base);
    lua_State* L = stack.getState();
    if (!lua_istable(L, 1)) stack.error("expected table");
    // Drops extra arguments, so the module table is both position 1 and the top.
    lua_settop(L, 1);
    // The module's own name is read as the declaration reads it; the list is filed under the level.
    lua_getfield(L, 1, "_NAME");
    lua_pop(L, 1);
    Module module;
    // The list has its own allocation because the live table keeps its address: m_modules may move
    // its Module records as it grows, but the list stays put.
    module.list = std::make_unique<LevelAccessoryList>();
    module.id = AddLive(module.list.get());
    module.level = m_currentLevel;
    BindModuleTable(L, 1, module.id);
    m_modules.push_back(std::move(module));
    lua_settop(L, 0);
    return 0;
}

void CLevelAccessories::BuildCollectibleLevelMap(std::map<std::int32_t, std::string>& out) {
    m_collectibles.clear();
    for (const Module& module : m_modules) {
        for (const CAccessoryInstance& item : *module.list) {
            if (item.type != kCollectibleType) continue;
            // Only the length of the prefix counts, its text is not compared. "collectible_07" has
            // 14 characters, so "07" is read as 7; a name of 12 characters or fewer, such as
            // "unnamed", counts as number 0.
            const char* number = item.name.size() > kCollectibleNamePrefixLength ? item.name.c_str() + kCollectibleNamePrefixLength : "";
            m_collectibles.emplace(CollectibleNumber(number), module.level);
        }
    }
    out = m_collectibles;
}

void CLevelAccessories::Clear() {
    // Must come before the lists are deleted, or the live table would still hand out their
    // addresses.
    for (Module& module : m_modules) RemoveLive(module.id);
    m_modules.clear();
    m_collectibles.clear();
    m_currentLevel.clear();
}
