// Script data tables: the captured assignments of a Lua table.
#include "game/core/network/ScriptTable.h"

#include <cmath>

#include "engine/scripting/binding/qv_LuaCollection.h"
#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/system/diag/qv_Log.h"

namespace {

// A handler bound to a script table that refuses to run once the table is gone.
class ScriptTableThunktor : public QV::ILuaThunktor {
public:
    using Method = int (CLuaSimpleScript::*)(QV::CLuaStack&);
    ScriptTableThunktor(CLuaSimpleScript* table, std::shared_ptr<bool> alive, Method method)
        : m_table(table), m_alive(std::move(alive)), m_method(method) {}
    int Call(QV::CLuaStack& stack) override {
        // The flag is shared with the table, whose destructor clears it, so it is tested before
        // m_table is touched. The raise must not return, as the next line would use the dead
        // table.
        if (!*m_alive) QV::qv_LuaRaiseInvalidReference(stack);
        return (m_table->*m_method)(stack);
    }

private:
    CLuaSimpleScript* m_table;
    std::shared_ptr<bool> m_alive;
    Method m_method;
};

// The nodes a missing field answers: empty tables, kept for the life of the process. FindField has one
// of its own, so what a caller of one does to its empty node never shows through the other.
QV::CDataObject* SharedEmptyNode() {
    static QV::CDataObject* node = new QV::CDataObject();
    return node;
}
QV::CDataObject* SharedEmptyFindNode() {
    static QV::CDataObject* node = new QV::CDataObject();
    return node;
}

// The node of a field without making it; null when missing (logged when strict).
QV::CDataObject* LookUp(CLuaSimpleScript& table, QV::CDataObject& root, const char* name) {
    // A null name counts as a missing field and is logged as an empty one.
    QV::CDataObject* node = name ? root.FindPath(name, false) : nullptr;
    if (!node && table.IsStrict()) {
        qv_Log("Script access error '%s' Invalid field '%s'", table.GetName().c_str(), name ? name : "");
    }
    return node;
}

constexpr double kQvIntMin = -2147483648.0;
constexpr double kQvIntMax = 2147483647.0;

}  // namespace

CLuaSimpleScript::CLuaSimpleScript(std::string name) : m_name(std::move(name)) {}

// Handlers still reachable from Lua share this flag; clearing it makes their next call raise an
// error instead of using the freed object.
CLuaSimpleScript::~CLuaSimpleScript() { *m_alive = false; }

// The result is never null, so found is the way to tell a real field from the shared empty node.
QV::CDataObject* CLuaSimpleScript::FindField(const char* name, bool* found) {
    QV::CDataObject* node = LookUp(*this, m_root, name);
    if (found) *found = node != nullptr;
    return node ? node : SharedEmptyFindNode();
}

// A null name gives the same shared node that ScriptTable_GetField answers for a miss, so a write
// to it would show in later misses.
QV::CDataObject* CLuaSimpleScript::GetOrCreateField(const char* name) {
    QV::CDataObject* node = name ? m_root.FindPath(name, true) : nullptr;
    return node ? node : SharedEmptyNode();
}

// Appends to out without clearing it. A string field adds itself; a table adds its listed children
// first, then its named ones.
void CLuaSimpleScript::GetStringList(const char* name, std::vector<std::string>& out) {
    QV::CDataObject* node = ScriptTable_GetField(this, name);
    if (node->GetType() == QV::CDataObject::kString) {
        out.push_back(node->GetString());
        return;
    }
    if (!node->IsTable()) return;
    const auto& listed = node->GetListedChildren();
    // Lua lists count from 1, so slot 0 is passed over; a null slot is a gap and adds nothing.
    for (std::size_t i = 1; i < listed.size(); ++i) {
        if (listed[i]) out.push_back(listed[i]->GetString());
    }
    for (const auto& child : node->GetNamedChildren()) out.push_back(child->GetString());
}

// Lua passes the table, the key and the value; after the two pops the value sits at index 1. It is
// stored in m_root and never in the Lua table itself, so the key stays absent there and a later
// assignment to it comes through here again.
int CLuaSimpleScript::LuaNewIndex(QV::CLuaStack& stack) {
    stack.popFront(1);  // the table
    std::string key;
    stack.toString(key, 1);
    stack.popFront(1);
    QV::CDataObject value;
    bool made = true;
    lua_State* L = stack.getState();
    switch (lua_type(L, 1)) {
    case LUA_TTABLE:
        stack.get_CDataObject(value);
        break;
    case LUA_TBOOLEAN:
        value.SetBool(lua_toboolean(L, 1) != 0);
        break;
    case LUA_TNUMBER: {
        const double number = lua_tonumber(L, 1);
        // Whole numbers in the 32-bit range are kept as integers: 3.0 becomes 3, while 2.5 and
        // 2147483648 stay doubles. NaN fails the comparisons and stays a double too.
        if (number >= kQvIntMin && number <= kQvIntMax && number == std::trunc(number)) {
            value.SetInt(static_cast<int>(number));
        } else {
            value.SetDouble(number);
        }
        break;
    }
    case LUA_TSTRING:
        value.SetString(lua_tostring(L, 1));
        break;
    // Nil, functions and other types are not captured, so after x = 5 the assignment x = nil
    // leaves the stored 5.
    default:
        made = false;
        break;
    }
    // Emptied only after the switch, because the pointer from lua_tostring is good just while its
    // value is on the stack.
    stack.popFront(stack.size());
    if (made && !key.empty()) {
        if (QV::CDataObject* node = m_root.FindPath(key.c_str(), true)) node->Assign(value);
    }
    return 0;
}

int CLuaSimpleScript::LuaIndex(QV::CLuaStack& stack) {
    std::string key;
    if (stack.size() >= 2) stack.toString(key, 2);
    stack.popFront(stack.size());
    const QV::CDataObject* node = key.empty() ? nullptr : m_root.FindPath(key.c_str(), false);
    if (!node) {
        // A missing field reads as the number 0, not nil, and 0 counts as true in a Lua condition.
        stack.push_qvS32(0);
    } else {
        stack.push_CDataObject(*node);  // nil for a node that is no table
    }
    return 1;
}

int CLuaSimpleScript::LuaToString(QV::CLuaStack& stack) {
    stack.popFront(stack.size());
    stack.push_qvString(m_root.ToString());
    return 1;
}

void CLuaSimpleScript::SetMetamethods(lua_State* L, int metatable) {
    // Made absolute because each closure pushed below shifts relative indices: with five entries
    // on the stack, -1 becomes 5 and keeps naming the metatable.
    const int at = metatable < 0 ? lua_gettop(L) + metatable + 1 : metatable;
    const std::pair<const char*, ScriptTableThunktor::Method> handlers[] = {
        {"__newindex", &CLuaSimpleScript::LuaNewIndex},
        {"__index", &CLuaSimpleScript::LuaIndex},
        {"__tostring", &CLuaSimpleScript::LuaToString}};
    for (const auto& [name, method] : handlers) {
        qv_LuaPushThunktorClosure(L, new ScriptTableThunktor(this, m_alive, method));
        lua_setfield(L, at, name);
    }
}

// Lua calls __index and __newindex just for keys a table lacks, so fields set before this call
// stay plain Lua fields and are not copied into the object. The handlers hold a plain pointer and
// do not keep the object alive.
CLuaSimpleScript* ScriptTable_CreateFromStack(QV::CLuaStack& stack) {
    lua_State* L = stack.getState();
    QV::CLuaTable table(stack);
    stack.get_CLuaTable(table);  // raises "expected table"
    stack.push_CLuaTable(table);
    const int at = lua_gettop(L);
    // Read before the new metatable is attached, so its __index handler does not answer for a
    // missing name. Anything but a string leaves the name empty.
    lua_getfield(L, at, "_NAME");
    std::string name;
    if (lua_type(L, -1) == LUA_TSTRING) name = lua_tostring(L, -1);
    lua_pop(L, 1);
    auto* object = new CLuaSimpleScript(std::move(name));
    lua_newtable(L);
    object->SetMetamethods(L, -1);
    // Pops the metatable, leaving the script's table on top for the next line to remove.
    lua_setmetatable(L, at);
    lua_pop(L, 1);
    return object;
}

// Never returns null, so callers can use the node at once. A miss is logged for a strict table,
// but a null table gives the empty node silently.
QV::CDataObject* ScriptTable_GetField(CLuaSimpleScript* table, const char* name) {
    if (!table) return SharedEmptyNode();
    QV::CDataObject* node = LookUp(*table, *table->GetData(), name);
    return node ? node : SharedEmptyNode();
}
