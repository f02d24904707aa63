/*
 * Turns assignments made by level scripts into per-level map records that C++ code reads by level
 * name. RegisterLuaFunction puts Define into the script state; Define finds the calling module's
 * record and hangs a metatable on its table, so that later writes run WriteField and reads run
 * ReadField. Each closure carries its data as upvalue 1, a userdata holding a shared pointer, so
 * no handler needs the manager itself. A module must call minimap_definition before assigning its
 * values, since earlier assignments stay in its own table and reach no record.
 */
#include "game/hud/map/CMinimapManager.h"

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <new>

namespace {

constexpr const char* kQvHolderType = "__CMinimapScalingHolder";

// A full userdata holding one shared pointer, freed by its "__gc".
template <class T>
void PushShared(lua_State* L, const std::shared_ptr<T>& value) {
    // Lua hands out raw memory here, so the shared pointer is constructed in place and "__gc" has
    // to run its destructor by hand; otherwise the reference would never be given back.
    void* cell = lua_newuserdata(L, sizeof(std::shared_ptr<T>));
    new (cell) std::shared_ptr<T>(value);
    lua_newtable(L);
    lua_pushcfunction(L, [](lua_State* state) -> int {
        static_cast<std::shared_ptr<T>*>(lua_touserdata(state, 1))->~shared_ptr();
        return 0;
    });
    lua_setfield(L, -2, "__gc");
    lua_pushstring(L, kQvHolderType);
    lua_setfield(L, -2, "___typename");
    lua_setmetatable(L, -2);
}

template <class T>
T& Upvalue(lua_State* L) {
    // The first dereference gives the shared pointer, the second its object. Nothing checks the
    // type, so T must be the one PushShared stored for this closure.
    return **static_cast<std::shared_ptr<T>*>(lua_touserdata(L, lua_upvalueindex(1)));
}

std::string Lower(const char* text) {
    std::string lower = text ? text : "";
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// The first two numbers of the bound table at the index.
void ReadBound(lua_State* L, int index, float* first, float* second) {
    // The index must be absolute, because the pushes below would shift a negative one. A missing
    // number reads as 0.
    if (!lua_istable(L, index)) luaL_error(L, "expected table");
    lua_rawgeti(L, index, 1);
    lua_rawgeti(L, index, 2);
    *first = static_cast<float>(lua_tonumber(L, -2));
    *second = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 2);
}

// (table, key, value): the record's field of the key.
int WriteField(lua_State* L) {
    // Lua calls "__newindex" only for keys absent from the table, and nothing here stores the key
    // there, so repeated assignments to one field keep arriving.
    CLuaMinimapScalingData& record = Upvalue<CLuaMinimapScalingData>(L);
    const std::string key = Lower(lua_tostring(L, 2));
    if (key == "bounds") {
        if (!lua_istable(L, 3)) luaL_error(L, "expected table");
        // Everything is read before anything is written: a bad entry changes nothing. A bound that is not a
        // table is refused with the loading module's error rather than skipped: skipped, a mistyped bound
        // left the level's map placed at zero without a word.
        CLuaMinimapScalingData read = record;
        lua_pushnil(L);
        while (lua_next(L, 3) != 0) {
            // Only string keys are converted: lua_tostring would change a numeric key in place and
            // confuse the next lua_next.
            const std::string entry = lua_type(L, -2) == LUA_TSTRING ? Lower(lua_tostring(L, -2)) : std::string();
            if (entry == "min_bound") ReadBound(L, lua_gettop(L), &read.minBoundX, &read.minBoundZ);
            if (entry == "max_bound") ReadBound(L, lua_gettop(L), &read.maxBoundX, &read.maxBoundZ);
            lua_pop(L, 1);
        }
        record = read;
        return 0;
    }
    float* field = key == "minimap_area"                 ? &record.minimapArea
                   : key == "max_minimap_area"           ? &record.maxMinimapArea
                   : key == "speed_for_max_minimap_area" ? &record.speedForMaxMinimapArea
                                                         : nullptr;
    if (!field) return 0;
    // The value alone is left, for the stack's own typed read (and its parameter error).
    lua_remove(L, 1);
    // The first removal moved the key down to index 1, so the same index goes again and the value
    // ends up there.
    lua_remove(L, 1);
    QV::CLuaStack stack(L);
    float value = 0.0f;
    stack.get_qvScalar(value);
    *field = value;
    return 0;
}

// (table, key): the minimap area, or a bound as one table {first, second}.
int ReadField(lua_State* L) {
    const CLuaMinimapScalingData& record = Upvalue<CLuaMinimapScalingData>(L);
    const std::string key = Lower(lua_tostring(L, 2));
    if (key == "minimap_area") {
        lua_pushnumber(L, record.minimapArea);
    } else if (key == "min_bound" || key == "max_bound") {
        const bool min = key == "min_bound";
        lua_createtable(L, 2, 0);
        lua_pushnumber(L, min ? record.minBoundX : record.maxBoundX);
        lua_rawseti(L, -2, 1);
        lua_pushnumber(L, min ? record.minBoundZ : record.maxBoundZ);
        lua_rawseti(L, -2, 2);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int PrintRecord(lua_State* L) {
    const CLuaMinimapScalingData& r = Upvalue<CLuaMinimapScalingData>(L);
    char text[256];
    std::snprintf(text, sizeof text, "minimap bounds (%g, %g)-(%g, %g) area %g max area %g at %g mph",
                  static_cast<double>(r.minBoundX), static_cast<double>(r.minBoundZ), static_cast<double>(r.maxBoundX),
                  static_cast<double>(r.maxBoundZ), static_cast<double>(r.minimapArea),
                  static_cast<double>(r.maxMinimapArea), static_cast<double>(r.speedForMaxMinimapArea));
    lua_pushstring(L, text);
    return 1;
}

// minimap_definition(module): the module table's unknown fields go to its level's record from now on.
int Define(lua_State* L) {
    CMinimapManager::Records& records = Upvalue<CMinimapManager::Records>(L);
    if (!lua_istable(L, 1)) luaL_error(L, "expected table");
    lua_getfield(L, 1, "_NAME");
    const std::string level = CMinimapManager::LevelNameOf(lua_isstring(L, -1) ? lua_tostring(L, -1) : "");
    lua_pop(L, 1);
    // The reference stays valid because map nodes do not move. A level already known keeps its
    // record, with the earlier values, until the module writes new ones.
    std::shared_ptr<CLuaMinimapScalingData>& record = records[level];
    if (!record) record = std::make_shared<CLuaMinimapScalingData>();
    lua_createtable(L, 0, 3);
    const std::pair<const char*, lua_CFunction> handlers[] = {
        {"__newindex", &WriteField}, {"__index", &ReadField}, {"__tostring", &PrintRecord}};
    for (const auto& [name, handler] : handlers) {
        // Each handler gets its own userdata, but all three share the one record.
        PushShared(L, record);
        lua_pushcclosure(L, handler, 1);
        lua_setfield(L, -2, name);
    }
    lua_setmetatable(L, 1);
    return 0;
}

}  // namespace

CMinimapManager::CMinimapManager() : m_records(std::make_shared<Records>()) {}

std::string CMinimapManager::LevelNameOf(const std::string& moduleName) {
    const std::size_t levels = moduleName.find("levels.");
    const std::size_t start = levels == std::string::npos ? 0 : levels + 7;
    const std::size_t definition = moduleName.find("minimap_definition", start);
    // For "levels.harbour.minimap_definition" start is 7 and definition 15, so 7 characters from
    // position 7 are taken: "harbour". Requiring definition > start refuses
    // "levels.minimap_definition", where the length would be -1 and wrap to a huge count.
    const bool framed = levels != std::string::npos && definition != std::string::npos && definition > start &&
                        moduleName[definition - 1] == '.';
    if (!framed) {
        qv_Log("WARNING: minimap definition module \"%s\" is not named levels.<level>.minimap_definition",
               moduleName.c_str());
        return moduleName.substr(start);
    }
    return moduleName.substr(start, definition - 1 - start);
}

void CMinimapManager::RegisterLuaFunction(QV::CLua* menus) {
    if (!menus) return;
    std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
    lua_State* L = menus->GetLuaState();
    PushShared(L, m_records);
    lua_pushcclosure(L, &Define, 1);
    lua_setglobal(L, "minimap_definition");
}

const CLuaMinimapScalingData& CMinimapManager::GetScalingData(const std::string& level) const {
    QV_ASSERT_MSG(m_records, "scaling data is read once the records are made");
    const auto found = m_records->find(level);
    // The reference leads into the live record, so later script writes show through it. The level
    // name must match in case too.
    return found != m_records->end() && found->second ? *found->second : m_default;
}
