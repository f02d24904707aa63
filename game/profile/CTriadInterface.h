// CTriadInterface: the TRIAD manager as scripts see it, the global "TriadManager" of the menus' Lua state
// (class "TriadInterface": "get_triad_data", "get_triad_data_table", "load_car"), and the registration of
// the script side: the five value classes, the two definition functions and the globals the manager's
// destructor withdraws.
//
// The value classes ("__CLuaTriad", "__CLuaTriadData", "__CLuaTriadValues",
// "__CLuaTriadItemListDefinition", "__CLuaTriadItemDefinition") are full userdata holding a record. One
// made by the class's constructor global is owned by Lua and freed when collected; a view of a record the
// manager owns (a definition's "armor", a level's values, an item) is not, and holds the manager's
// generation: once the manager has gone it raises "Invalid object reference passed to C++". A view made
// through another value keeps that value alive.
//
// Threads: under the menus' Lua lock.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"

class CTriadManager;
class IStack;
namespace QV {
class CLua;
}

class CTriadInterface : public QV::CLuaClass<CTriadInterface> {
public:
    static constexpr const char* kLuaClassName = "TriadInterface";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CTriadInterface> kLuaMethods[];

    explicit CTriadInterface(CTriadManager* manager) : m_manager(manager) {}

    int get_triad_data(IStack& stack);
    int get_triad_data_table(IStack& stack);
    int load_car(IStack& stack);

private:
    CTriadManager* m_manager;
};

// Registers the value classes, "TriadManager" and the two definition functions in the state.
void TriadLua_Register(QV::CLua& lua, CTriadManager* manager, CTriadInterface* interface);
// Sets every global of the TRIAD script side to nil.
void TriadLua_Withdraw(QV::CLua& lua);

struct lua_State;
class CLuaTriadData;
class CLuaTriadValues;
class CLuaTriadItemListDefinition;
class CLuaTriadItemDefinition;
// Pushes a view of a manager-owned record (nil for null); the value running its method or field reader,
// when there is one, is kept alive by the view.
void TriadLua_PushDataView(lua_State* L, CLuaTriadData* record);
void TriadLua_PushValuesView(lua_State* L, CLuaTriadValues* record);
void TriadLua_PushItemView(lua_State* L, CLuaTriadItemDefinition* record);

// The handlers shared by the item-list class and the item definition module's metatable: the item of the
// name as a view (nil when absent); a new item from a table of parameter names and coefficients (the
// first definition of a name stays); the list's text.
int TriadLua_ItemListIndex(CLuaTriadItemListDefinition& list, IStack& stack);
int TriadLua_ItemListNewIndex(CLuaTriadItemListDefinition& list, IStack& stack);
// The value of the element at position 1 into the property (boolean, number as float, string, wide string;
// anything else without a type); the element is removed.
class CZorvProperty;
void TriadLua_TakeValue(IStack& stack, CZorvProperty& out);
