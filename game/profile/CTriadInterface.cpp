// CTriadInterface's methods, the five TRIAD value classes and the registration of the TRIAD script side.
#include "game/profile/CTriadInterface.h"

#include <lua.hpp>

#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/ui/properties/qv_ZorvPropertyLua.h"
#include "game/profile/CTriadManager.h"
#include "game/profile/TriadHandler.h"

namespace {

// Carries TRIAD records between C++ and the menus' Lua state. A record travels as a box in full
// userdata; the metamethods unwrap it through RecordOf and then read or fill the record's maps,
// while PushView makes the boxes for records that C++ keeps. TriadLua_Register has to run before a
// script uses these globals, and TriadLua_Withdraw takes them away again. The interface's own
// methods load the car, have the manager fill a fresh CTriadCarData and turn that copy into Lua
// results. LuaOf casts without a check, so a stack passed in here must really be a QV::CLuaStack.
QV::CLuaStack& LuaOf(IStack& stack) { return static_cast<QV::CLuaStack&>(stack); }

constexpr const char* kQvTriadManagerGlobal = "TriadManager";
constexpr const char* kQvCarDefinitionGlobal = "triad_car_definition";
constexpr const char* kQvItemDefinitionGlobal = "triad_item_definition";

constexpr char kQvTriadClass[] = "__CLuaTriad";
constexpr char kQvTriadDataClass[] = "__CLuaTriadData";
constexpr char kQvTriadValuesClass[] = "__CLuaTriadValues";
constexpr char kQvTriadItemListClass[] = "__CLuaTriadItemListDefinition";
constexpr char kQvTriadItemClass[] = "__CLuaTriadItemDefinition";

// The box of a TRIAD value: the record, whether Lua owns it (made by the constructor global), and for a
// view the manager generation it was made in.
struct TriadBox {
    // Null once ReleaseBox has run; RecordOf then raises its error instead of handing out the
    // pointer.
    void* record;
    // Compared for views alone. An owned box stores 0 here and is never checked against the
    // manager, since its record does not depend on one.
    std::uint32_t generation;
    bool owned;
};

// Record must be the type the box was made for: the pointer is kept as void*, so a wrong type
// would go unnoticed.
template <class Record>
Record* RecordOf(void* box, IStack& stack) {
    auto* triad = static_cast<TriadBox*>(box);
    // A view made in generation 1 is refused once the manager's destructor has raised the counter
    // to 2, before its dangling pointer is used.
    if (!triad->record || (!triad->owned && triad->generation != CTriadManager::Generation())) {
        stack.error("Invalid object reference passed to C++");
    }
    return static_cast<Record*>(triad->record);
}

// Fills the whole box without reading what was in it, so raw memory will do.
template <class Record>
void CreateBox(IStack&, void* box) {
    *static_cast<TriadBox*>(box) = {new Record(), 0, true};
}

// The cast back to Record is what makes delete run the right destructor. Clearing the pointer
// makes a second release harmless, as deleting null does nothing.
template <class Record>
void ReleaseBox(void* box) {
    auto* triad = static_cast<TriadBox*>(box);
    if (triad->owned) delete static_cast<Record*>(triad->record);
    triad->record = nullptr;
}

// ---- The metamethods ----

int DataIndex(void* box, IStack& stack) {
    // The record is checked first, so a stale view raises an error before the level is looked at.
    // A level that is not in the map gives no result, which the script sees as nil; a level stored
    // without values gives nil through PushView.
    CLuaTriadData* data = RecordOf<CLuaTriadData>(box, stack);
    qvU32 level = 0;
    stack.get_qvU32(level);
    const auto found = data->levels.find(static_cast<std::int32_t>(level));
    if (found == data->levels.end()) return 0;
    TriadLua_PushValuesView(LuaOf(stack).getState(), found->second.get());
    return 1;
}

// Assigning to a level changes nothing: the arguments are dropped and the levels stay as they are.
// The record check still runs, so a stale view raises its error here too.
int DataNewIndex(void* box, IStack& stack) {
    (void)RecordOf<CLuaTriadData>(box, stack);
    stack.clear();
    return 0;
}

int ValuesIndex(void* box, IStack& stack) {
    CLuaTriadValues* values = RecordOf<CLuaTriadValues>(box, stack);
    std::string name;
    stack.get_textAsString(name);
    const auto found = values->values.find(name);
    if (found == values->values.end()) return 0;
    // The property decides the number of results: 0 when it pushes nothing, which the script again
    // sees as nil.
    return qv_Lua_PushZorvProperty(LuaOf(stack), found->second);
}

// Each text-keyed entry of the table at position 1 (removed; anything else raises the table reader's
// error) into the map, under the key made of the entry's name.
template <class Map, class KeyOf>
void TakeTable(IStack& stack, Map& map, KeyOf key_of) {
    QV::CLuaTable table(LuaOf(stack));
    LuaOf(stack).get_CLuaTable(table);
    for (QV::CLuaTableIterator it = table.Begin(); it != table.End(); it.Next()) {
        // Entries with number keys, such as those of a plain list, are passed over without an
        // error.
        if (it.GetKeyKind() != QV::CLuaTableIterator::kString) continue;
        const auto key = key_of(it.GetKeyString());
        // TriadLua_TakeValue reads and removes position 1, so the element has to be moved there
        // first.
        qv_LuaTableElementToFront(it);
        QV::CLuaStack front(table.GetState());
        // This merges: a name already in the map gets the new value, and names the table does not
        // mention keep theirs.
        TriadLua_TakeValue(front, map[key]);
    }
}

int ValuesNewIndex(void* box, IStack& stack) {
    CLuaTriadValues* values = RecordOf<CLuaTriadValues>(box, stack);
    // Drops the assigned key so that the table comes to position 1, where TakeTable expects it.
    // The names stored are those inside the table; the key on the left of the assignment plays no
    // part.
    stack.popFront(1);
    TakeTable(stack, values->values, [](const char* name) { return std::string(name); });
    return 0;
}

int ItemIndex(void* box, IStack& stack) {
    CLuaTriadItemDefinition* item = RecordOf<CLuaTriadItemDefinition>(box, stack);
    std::string name;
    stack.get_textAsString(name);
    // Coefficients are filed by parameter id, not by name, so the name goes through the same
    // conversion that ItemNewIndex uses when it stores them.
    const auto found = item->coefficients.find(Triad_ParameterId(name));
    if (found == item->coefficients.end()) {
        stack.return_nil();
        return 1;
    }
    return qv_Lua_PushZorvProperty(LuaOf(stack), found->second);
}

int ItemNewIndex(void* box, IStack& stack) {
    CLuaTriadItemDefinition* item = RecordOf<CLuaTriadItemDefinition>(box, stack);
    TakeTable(stack, item->coefficients, [](const char* name) { return Triad_ParameterId(name); });
    stack.clear();
    return 0;
}

int ItemListIndex(void* box, IStack& stack) {
    return TriadLua_ItemListIndex(*RecordOf<CLuaTriadItemListDefinition>(box, stack), stack);
}

int ItemListNewIndex(void* box, IStack& stack) {
    return TriadLua_ItemListNewIndex(*RecordOf<CLuaTriadItemListDefinition>(box, stack), stack);
}

// ---- The classes ----

const QV::LuaMethodEntry kQvTriadMethods[] = {{nullptr, nullptr}};
const QV::LuaMethodEntry kQvTriadDataMethods[] = {{"__index", &DataIndex}, {"__newindex", &DataNewIndex}, {nullptr, nullptr}};
const QV::LuaMethodEntry kQvTriadValuesMethods[] = {
    {"__index", &ValuesIndex}, {"__newindex", &ValuesNewIndex}, {nullptr, nullptr}};
const QV::LuaMethodEntry kQvTriadItemListMethods[] = {
    {"__index", &ItemListIndex}, {"__newindex", &ItemListNewIndex}, {nullptr, nullptr}};
const QV::LuaMethodEntry kQvTriadItemMethods[] = {{"__index", &ItemIndex}, {"__newindex", &ItemNewIndex}, {nullptr, nullptr}};

// In these five types the create and release functions must be made for the same record, because
// ReleaseBox deletes through the type it is given. The box size is the same for all, since a box
// holds just a pointer and its bookkeeping.
const QV::LuaValueType kQvTriadType = {kQvTriadClass, kQvTriadMethods, sizeof(TriadBox), &CreateBox<CLuaTriad>,
                                       &ReleaseBox<CLuaTriad>};
const QV::LuaValueType kQvTriadDataType = {kQvTriadDataClass, kQvTriadDataMethods, sizeof(TriadBox),
                                           &CreateBox<CLuaTriadData>, &ReleaseBox<CLuaTriadData>};
const QV::LuaValueType kQvTriadValuesType = {kQvTriadValuesClass, kQvTriadValuesMethods, sizeof(TriadBox),
                                             &CreateBox<CLuaTriadValues>, &ReleaseBox<CLuaTriadValues>};
const QV::LuaValueType kQvTriadItemListType = {kQvTriadItemListClass, kQvTriadItemListMethods, sizeof(TriadBox),
                                               &CreateBox<CLuaTriadItemListDefinition>,
                                               &ReleaseBox<CLuaTriadItemListDefinition>};
const QV::LuaValueType kQvTriadItemType = {kQvTriadItemClass, kQvTriadItemMethods, sizeof(TriadBox),
                                           &CreateBox<CLuaTriadItemDefinition>, &ReleaseBox<CLuaTriadItemDefinition>};

// A view of a record the manager owns; the value whose field reader runs stays alive while the view does.
void PushView(lua_State* L, void* record, const char* class_name) {
    // Lets callers pass the pointer of an empty level or an absent item straight on; the script
    // gets nil and no box is made.
    if (!record) {
        lua_pushnil(L);
        return;
    }
    qvLuaCell* cell = qv_LuaPushCellWithBox(L, sizeof(TriadBox), class_name);
    *static_cast<TriadBox*>(cell->box) = {record, CTriadManager::Generation(), false};
    // Pushes the value whose method or field reader is running, or nil when there is none; a view
    // made outside such a call needs nothing kept alive.
    qv_LuaValue_PushReceiver(L);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    // Builds the table {receiver} and makes it the view's environment. The stack goes from view,
    // receiver to view, table, receiver, then view, table, and ends with the view alone. Lua's
    // collector follows a userdata's environment, so the receiver, and with it a record Lua owns,
    // lasts as long as the view.
    lua_newtable(L);
    lua_insert(L, -2);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);
}

}  // namespace

// The class name chosen in these three functions selects the metamethods, and those cast the
// record to a fixed type, so name and record type must stay paired.
void TriadLua_PushDataView(lua_State* L, CLuaTriadData* record) { PushView(L, record, kQvTriadDataClass); }
void TriadLua_PushValuesView(lua_State* L, CLuaTriadValues* record) { PushView(L, record, kQvTriadValuesClass); }
void TriadLua_PushItemView(lua_State* L, CLuaTriadItemDefinition* record) { PushView(L, record, kQvTriadItemClass); }

void TriadLua_TakeValue(IStack& stack, CZorvProperty& out) { qv_Lua_GetZorvProperty(LuaOf(stack), out); }

// ---- Registration -----------------------------------------------------------------------------------------

void TriadLua_Register(QV::CLua& lua, CTriadManager* manager, CTriadInterface* interface) {
    QV::CStack stack(lua);
    lua_State* L = stack.getState();
    // The classes and functions must all be in place when this returns, as InitialiseScripts
    // requires the default modules straight afterwards.
    QV::LuaValueBinding<kQvTriadType>::Register(L);
    QV::LuaValueBinding<kQvTriadDataType>::Register(L);
    QV::LuaValueBinding<kQvTriadValuesType>::Register(L);
    QV::LuaValueBinding<kQvTriadItemListType>::Register(L);
    QV::LuaValueBinding<kQvTriadItemType>::Register(L);
    CTriadInterface::RegisterClass(L);
    CTriadInterface::PushOrNil(stack, interface);
    stack.setGlobalFromTop(kQvTriadManagerGlobal);
    // The handler holds a plain manager pointer. Clearing the global does not reach a copy of the
    // function that a script has kept, which is why handlers also depend on the manager's
    // generation.
    qv_LuaPushThunktorClosure(L, new TriadHandler<CTriadManager>(manager, [](CTriadManager& m, IStack& s) {
        return m.OnCarDefinition(s);
    }, false));
    lua_setglobal(L, kQvCarDefinitionGlobal);
    qv_LuaPushThunktorClosure(L, new TriadHandler<CTriadManager>(manager, [](CTriadManager& m, IStack& s) {
        return m.OnItemDefinition(s);
    }, false));
    lua_setglobal(L, kQvItemDefinitionGlobal);
}

void TriadLua_Withdraw(QV::CLua& lua) {
    QV::CStack stack(lua);
    // The class names are globals as well, being the constructors. Objects that scripts already
    // hold are not touched: owned records go on working, while views fail once the generation
    // moves on.
    for (const char* name : {kQvTriadManagerGlobal, kQvCarDefinitionGlobal, kQvItemDefinitionGlobal, kQvTriadClass,
                             kQvTriadDataClass, kQvTriadValuesClass, kQvTriadItemListClass, kQvTriadItemClass}) {
        stack.clearGlobal(name);
    }
}

// ---- TriadInterface ---------------------------------------------------------------------------------------

const QV::LuaClassMethod<CTriadInterface> CTriadInterface::kLuaMethods[] = {
    {"get_triad_data", &CTriadInterface::get_triad_data},
    {"get_triad_data_table", &CTriadInterface::get_triad_data_table},
    {"load_car", &CTriadInterface::load_car},
    {nullptr, nullptr},
};

// Gives the values of one level as a flat row of name, value, name, value, so two values make four
// results and a level without values makes none. An unknown category or level gives the single
// result false.
int CTriadInterface::get_triad_data(IStack& stack) {
    std::string name;
    qvS32 category = 0;
    qvS32 level = 0;
    stack.get_textAsString(name).get_qvS32(category).get_qvS32(level);
    CTriadCarData data(name);
    // The look-up below does not load files itself; without this call a car not loaded before
    // would show the default vehicle's values.
    m_manager->LoadCar(name);
    m_manager->GetCarTriadData(name, &data);
    const TriadLevelMap* levels = data.Category(category);
    // With no category the iterator is only a placeholder; the next line tests levels first, so it
    // is never compared.
    const auto found = levels ? levels->find(level) : TriadLevelMap::const_iterator();
    if (!levels || found == levels->end()) {
        stack.push_qvBool(false);
        return 1;
    }
    int results = 0;
    if (found->second) {
        for (const auto& [value_name, value] : found->second->values) {
            if (value_name == "index") continue;
            stack.push_qvString(value_name);
            // A value that pushes nothing is replaced by nil, which keeps the pairs aligned and
            // the count of two correct.
            if (qv_Lua_PushZorvProperty(LuaOf(stack), value) == 0) stack.return_nil();
            results += 2;
        }
    }
    return results;
}

int CTriadInterface::get_triad_data_table(IStack& stack) {
    std::string name;
    qvS32 category = 0;
    stack.get_textAsString(name).get_qvS32(category);
    CTriadCarData data(name);
    m_manager->LoadCar(name);
    m_manager->GetCarTriadData(name, &data);
    const TriadLevelMap* levels = data.Category(category);
    if (!levels) {
        stack.push_qvBool(false);
        return 1;
    }
    QV::CLuaTable result(LuaOf(stack));
    // Numbers the entries from 1 by counting them, not by their level. GetCarTriadData fills the
    // levels from 1 upwards without gaps, so three levels give three entries.
    int k = 1;
    for (const auto& [number, values] : *levels) {
        QV::CLuaTable level(LuaOf(stack));
        if (values) {
            for (const auto& [value_name, value] : values->values) {
                if (value_name == "index") continue;
                // Float and text values alone reach the table; other types are left out. Numbers
                // that scripts define arrive as floats, so they pass.
                if (value.getType() == kQvPropertyType_Float) level[value_name.c_str()] = value.getFloat();
                if (value.getType() == kQvPropertyType_Text) level[value_name.c_str()] = value.getString();
            }
        }
        result[k++] = level;
    }
    LuaOf(stack).push_CLuaTable(result);
    return 1;
}

// Lets a script load a car's definitions ahead of use. It returns nothing, whether files were
// found or the name was refused.
int CTriadInterface::load_car(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    m_manager->LoadCar(name);
    return 0;
}
