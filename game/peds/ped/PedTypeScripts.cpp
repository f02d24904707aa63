#include "game/peds/ped/PedTypeScripts.h"

#include <algorithm>

#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "game/peds/ped/CPedManager.h"
#include "game/pedtypes/CLuaTypeBinding.h"
#include "game/pedtypes/CPedGroups.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedTypeReport.h"

namespace {

constexpr const char* kTypesFolder = "[#PEDS]\\types";
constexpr const char* kTypeModulePrefix = "peds.types.";
constexpr const char* kAnyModule = "*";

// The anchor a module table's closures share (a full userdata, so that the last closure collected drops its
// reference).
constexpr const char* kAnchorHolderMetatable = "PedModuleTableAnchor";

int ReleaseAnchorHolder(lua_State* L) {
    auto** anchor = static_cast<CPedRefAnchor**>(lua_touserdata(L, 1));
    if (anchor && *anchor) {
        (*anchor)->Release();
        *anchor = nullptr;
    }
    return 0;
}

void PushAnchorHolder(lua_State* L, CPedRefAnchor* anchor) {
    auto** holder = static_cast<CPedRefAnchor**>(lua_newuserdata(L, sizeof(CPedRefAnchor*)));
    anchor->Retain();
    *holder = anchor;
    if (luaL_newmetatable(L, kAnchorHolderMetatable)) {
        lua_pushcfunction(L, &ReleaseAnchorHolder);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
}

// A record's metamethod called through a module table: the upvalues are the record, the method's index and
// the anchor holder; the table itself is taken off the frame, so the method sees what a call on the record
// would. Once the anchor is stale (the record went) the call is refused; the member views it hands out
// share the anchor, so they stop with the record too.
template <class T>
int ModuleTableMethod(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        T* record = static_cast<T*>(lua_touserdata(L, lua_upvalueindex(1)));
        const int method = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
        auto* const* holder = static_cast<CPedRefAnchor* const*>(lua_touserdata(L, lua_upvalueindex(3)));
        CPedRefAnchor* anchor = holder ? *holder : nullptr;
        if (!anchor || !anchor->Alive()) qv_PedType_InvalidReference(L);
        if (lua_gettop(L) >= 1) lua_remove(L, 1);
        if (!record) return 0;
        CPedDispatchScope scope(record, sizeof(T), anchor);
        QV::CLuaStack stack(L);
        const auto call = T::LuaMethods[method].method;
        const int count = (record->*call)(stack);
        if (count != lua_gettop(L)) qv_PedType_CountMismatch(L);
        return count;
    });
}

int NothingToCollect(lua_State*) { return 0; }

// Gives the table at index a metatable whose "__newindex", "__index" and "__tostring" are record's, bound
// through the token's anchor, and whose "__gc" does nothing (the record is native).
template <class T>
void BindModuleTable(lua_State* L, int table, T* record, const CPedListToken& token) {
    if (table < 0) table = lua_gettop(L) + table + 1;
    lua_newtable(L);
    PushAnchorHolder(L, token.Anchor());
    const int holder = lua_gettop(L);
    for (int method = 0; T::LuaMethods[method].name; ++method) {
        const char* name = T::LuaMethods[method].name;
        if (std::string(name) == "__gc") {
            lua_pushcfunction(L, &NothingToCollect);
        } else {
            lua_pushlightuserdata(L, record);
            lua_pushinteger(L, method);
            lua_pushvalue(L, holder);
            lua_pushcclosure(L, &ModuleTableMethod<T>, 3);
        }
        lua_setfield(L, -3, name);
    }
    lua_pop(L, 1);
    lua_setmetatable(L, table);
}

// The module's name from its table's "_NAME"; raises the parameter error when it is not text.
std::string ModuleName(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_getfield(L, 1, "_NAME");
    if (lua_type(L, -1) != LUA_TSTRING) luaL_argerror(L, 1, "a module table with a text _NAME expected");
    std::string name = lua_tostring(L, -1);
    lua_pop(L, 1);
    return name;
}

CPedManager* ManagerOf(lua_State* L) { return static_cast<CPedManager*>(lua_touserdata(L, lua_upvalueindex(1))); }

int PedestrianParameters(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        CPedManager* manager = ManagerOf(L);
        PedAnimType_RegisterBuiltIns();
        ModuleName(L);  // checked; the name itself is not used
        if (manager) BindModuleTable(L, 1, &manager->GetDefaults(), manager->GetScriptToken());
        return 0;
    });
}

int PedestrianDefinition(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        CPedManager* manager = ManagerOf(L);
        const std::string name = ModuleName(L);
        if (!manager) return 0;
        auto definition = std::make_unique<CPedTypeDefinition>(manager->GetDefaults());
        definition->SetNameFromModule(name);
        // What is reported while the rest of the module runs lands in the definition.
        PedType_SetReportTarget(&definition->Report);
        BindModuleTable(L, 1, definition.get(), manager->GetScriptToken());
        PedTypeCache_AddDefinition(manager->GetTypeCache(), std::move(definition));
        return 0;
    });
}

int PedestrianGroup(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        CPedManager* manager = ManagerOf(L);
        const std::string name = ModuleName(L);
        if (!manager) return 0;
        BindModuleTable(L, 1, &manager->GetGroups().AddPending(name), manager->GetScriptToken());
        return 0;
    });
}

}  // namespace

void PedTypes_RegisterScriptFunctions(lua_State* L, CPedManager& manager) {
    // The built-in animation types keep their numbers whatever module runs first.
    PedAnimType_RegisterBuiltIns();
    lua_pushlightuserdata(L, &manager);
    lua_pushcclosure(L, &PedestrianParameters, 1);
    lua_setglobal(L, "pedestrian_parameters");
    lua_pushlightuserdata(L, &manager);
    lua_pushcclosure(L, &PedestrianDefinition, 1);
    lua_setglobal(L, "pedestrian_definition");
    lua_pushlightuserdata(L, &manager);
    lua_pushcclosure(L, &PedestrianGroup, 1);
    lua_setglobal(L, "pedestrian_group");
}

std::vector<std::string> PedTypes_ModulePatterns(const std::vector<std::string>& folders) {
    std::vector<std::string> patterns;
    patterns.reserve(folders.size() + 1);
    for (const std::string& folder : folders) patterns.push_back(kTypeModulePrefix + folder + "." + kAnyModule);
    patterns.push_back(std::string(kTypeModulePrefix) + kAnyModule);
    return patterns;
}

std::vector<std::string> PedTypes_ListTypeFolders() {
    QV::CSearchResults results;
    QV::QueryContext query;
    qv_Content_Search(kTypesFolder, "*.*", false, results, &query);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < results.GetCount(); ++i) {
        const QV::ContentFileInfo& item = results.GetItem(i);
        // Folders only: a plain file in the types folder is one of the types, not a folder of them.
        if (!item.source || !item.source->IsFolder()) continue;
        const std::string path = item.name.CStr();
        const std::size_t slash = path.find_last_of("\\/");
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!name.empty()) names.push_back(std::move(name));
    }
    // Sorted, so that the types load in the same order on every machine.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}
