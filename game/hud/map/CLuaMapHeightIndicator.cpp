/*
 * Lets Lua level modules define height bands and lets the HUD maps look them up by name.
 * Initialise registers the global function Setup and then loads the default module; Setup gives
 * the module's table a metatable, through which a later assignment to "levels" fills a band list.
 * Lists and bands are held by shared_ptr from both the manager's map and the Lua closures, so
 * either side may let go first. Find returns the named list or falls back to the default one.
 */
#include "game/hud/map/CLuaMapHeightIndicator.h"

#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/CGameUI.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

namespace {

// Stands in for infinity, so an open end is still an ordinary finite float that Holds can compare.
constexpr float kQvBandMax = std::numeric_limits<float>::max();
constexpr const char* kQvPairType = "__CLuaMapHeightPair";
constexpr const char* kQvListType = "__CLuaMapHeightIndicator";

// Puts a shared_ptr copy into a Lua userdata, so that Lua owns one reference of its own. Lua frees
// the memory without running C++ destructors; the __gc handler does that and drops the reference.
// The copy is constructed before the metatable is attached, so the collector never destroys an
// unbuilt object.
template <class T>
void PushSharedBand(lua_State* L, const std::shared_ptr<T>& value, const char* type) {
    void* cell = lua_newuserdata(L, sizeof(std::shared_ptr<T>));
    new (cell) std::shared_ptr<T>(value);
    lua_newtable(L);
    lua_pushcfunction(L, [](lua_State* state) -> int {
        static_cast<std::shared_ptr<T>*>(lua_touserdata(state, 1))->~shared_ptr();
        return 0;
    });
    lua_setfield(L, -2, "__gc");
    lua_pushstring(L, type);
    lua_setfield(L, -2, "___typename");
    lua_setmetatable(L, -2);
}

// Nothing checks the type here: the index must hold a userdata that PushSharedBand made for the
// same T. The handlers meet this by passing only their own upvalue.
template <class T>
std::shared_ptr<T>& Held(lua_State* L, int index) {
    return *static_cast<std::shared_ptr<T>*>(lua_touserdata(L, index));
}

std::string LowerKey(const char* text) {
    std::string lower = text ? text : "";
    // The unsigned char parameter matters, because tolower is undefined for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// A band value: a number (clamped), "-INF"/"+INF" in any case, anything else 0 (reported once).
float BandValue(lua_State* L, int index) {
    // Tests the exact type, so a numeric string such as "5" is not converted and ends up as 0 with
    // the warning.
    if (lua_type(L, index) == LUA_TNUMBER) {
        const double value = lua_tonumber(L, index);
        if (std::isnan(value)) return 0.0f;
        // Clamped while still a double, since converting a value outside the float range is
        // undefined. An infinite number becomes plus or minus kQvBandMax, the same as the text
        // forms.
        return static_cast<float>(std::clamp(value, -static_cast<double>(kQvBandMax), static_cast<double>(kQvBandMax)));
    }
    if (lua_type(L, index) == LUA_TSTRING) {
        const std::string text = LowerKey(lua_tostring(L, index));
        if (text == "-inf") return -kQvBandMax;
        if (text == "+inf") return kQvBandMax;
    }
    static bool reported = false;
    if (!reported) {
        reported = true;
        qv_Log("WARNING: a map height band value is neither a number nor -INF/+INF; it counts as 0");
    }
    return 0.0f;
}

// The first two values of the band table at the index (read 1, 2 in order, the same for every array).
CLuaMapHeightPair ReadBand(lua_State* L, int index) {
    // The index must be absolute: the two pushes below would shift a negative one. luaL_error does
    // not return, so the reads run only on a table.
    if (!lua_istable(L, index)) luaL_error(L, "expected table");
    lua_rawgeti(L, index, 1);
    lua_rawgeti(L, index, 2);
    const float low = BandValue(L, -2);
    const float high = BandValue(L, -1);
    lua_pop(L, 2);
    return CLuaMapHeightPair::Make(low, high);
}

std::string PairText(const CLuaMapHeightPair& pair) {
    return "\t " + std::to_string(static_cast<long long>(pair.low)) + " \t\r\t " +
           std::to_string(static_cast<long long>(pair.high)) + " \t\r";
}

std::uint32_t IndexArgument(lua_State* L) {
    if (lua_type(L, 2) != LUA_TNUMBER) luaL_error(L, "call parameter mismatch - expected a number index");
    const double n = lua_tonumber(L, 2);
    // Fractions are cut, so 1.9 gives 1. Zero, negatives, NaN and anything from 2^32 up give 0,
    // which both callers answer with nil.
    return n >= 1 && n < 4294967296.0 ? static_cast<std::uint32_t>(n) : 0u;
}

int PairIndex(lua_State* L) {
    const auto& pair = Held<CLuaMapHeightPair>(L, lua_upvalueindex(1));
    const std::uint32_t n = IndexArgument(L);
    if (n == 1) lua_pushnumber(L, pair->low);
    else if (n == 2) lua_pushnumber(L, pair->high);
    else lua_pushnil(L);
    return 1;
}

// The key is not looked at: assigning {2, 5} to any index replaces the whole band with low 2 and
// high 5. The write goes through the shared pointer, so the list that holds the band sees it at
// once.
int PairNewIndex(lua_State* L) {
    auto& pair = Held<CLuaMapHeightPair>(L, lua_upvalueindex(1));
    *pair = ReadBand(L, 3);
    return 0;
}

int PairToString(lua_State* L) {
    lua_pushstring(L, PairText(*Held<CLuaMapHeightPair>(L, lua_upvalueindex(1))).c_str());
    return 1;
}

// The table itself stays empty, which is what makes Lua call the handlers on every access. Each
// handler carries its own reference, so a script may keep the band after its list has gone. Every
// call builds a new table, so two reads of one index give different tables over the same band.
void PushPair(lua_State* L, const std::shared_ptr<CLuaMapHeightPair>& pair) {
    // The band as an object of its own: a table whose metatable reads and writes the shared band.
    lua_newtable(L);
    lua_createtable(L, 0, 4);
    const std::pair<const char*, lua_CFunction> handlers[] = {
        {"__index", &PairIndex}, {"__newindex", &PairNewIndex}, {"__tostring", &PairToString}};
    for (const auto& [name, handler] : handlers) {
        PushSharedBand(L, pair, kQvPairType);
        lua_pushcclosure(L, handler, 1);
        lua_setfield(L, -2, name);
    }
    lua_pushstring(L, kQvPairType);
    lua_setfield(L, -2, "___typename");
    lua_setmetatable(L, -2);
}

int ListNewIndex(lua_State* L) {
    auto& list = Held<CLuaMapHeightIndicator>(L, lua_upvalueindex(1));
    // Other keys are dropped silently. "levels" is not stored in the table either, so a second
    // assignment arrives here again and appends to the bands already present.
    if (lua_type(L, 2) != LUA_TSTRING || LowerKey(lua_tostring(L, 2)) != "levels") return 0;
    if (!lua_istable(L, 3)) luaL_error(L, "expected table");
    // Entries 1..n in order; a bad band raises, and the bands before it stay.
    const int count = static_cast<int>(lua_objlen(L, 3));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, 3, i);
        // lua_gettop gives the absolute position of the entry just pushed, as ReadBand needs.
        list->bands.push_back(std::make_shared<CLuaMapHeightPair>(ReadBand(L, lua_gettop(L))));
        lua_pop(L, 1);
    }
    return 0;
}

int ListIndex(lua_State* L) {
    const auto& list = Held<CLuaMapHeightIndicator>(L, lua_upvalueindex(1));
    const std::uint32_t n = IndexArgument(L);
    if (n == 0 || n > list->bands.size() || !list->bands[n - 1]) {
        lua_pushnil(L);
        return 1;
    }
    PushPair(L, list->bands[n - 1]);
    return 1;
}

int ListToString(lua_State* L) {
    std::string text;
    for (const auto& band : Held<CLuaMapHeightIndicator>(L, lua_upvalueindex(1))->bands)
        if (band) text += "\t " + PairText(*band) + "\r";
    lua_pushstring(L, text.c_str());
    return 1;
}

// Binds a module's table to the list of its name. This has to happen before the module assigns
// "levels", since __newindex only fires once the metatable is in place.
int Setup(lua_State* L) {
    auto& lists = Held<CLuaMapHeightIndicatorDataManager::Lists>(L, lua_upvalueindex(1));
    if (!lua_istable(L, 1)) luaL_error(L, "expected table");
    lua_getfield(L, 1, "_NAME");
    std::string name = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    const std::size_t dot = name.find('.');
    // Drops everything up to the first dot: "levels.default_map_height_indicator_setup" becomes
    // "default_map_height_indicator_setup", the key in kDefaultSetup.
    if (dot != std::string::npos) name = name.substr(dot + 1);
    // A name that was set up before keeps its list, so holders of that list also see bands added
    // later.
    std::shared_ptr<CLuaMapHeightIndicator>& list = (*lists)[name];
    if (!list) list = std::make_shared<CLuaMapHeightIndicator>();
    lua_createtable(L, 0, 4);
    const std::pair<const char*, lua_CFunction> handlers[] = {
        {"__newindex", &ListNewIndex}, {"__index", &ListIndex}, {"__tostring", &ListToString}};
    for (const auto& [field, handler] : handlers) {
        PushSharedBand(L, list, kQvListType);
        lua_pushcclosure(L, handler, 1);
        lua_setfield(L, -2, field);
    }
    lua_setmetatable(L, 1);
    return 0;
}

}  // namespace

CLuaMapHeightPair CLuaMapHeightPair::Make(float a, float b) {
    CLuaMapHeightPair pair;
    pair.low = a;
    pair.high = b;
    // {-5, 5} and {0, 3} are marked, {2, 5} is not.
    pair.containsZero = a == 0.0f || b == 0.0f || ((a < 0.0f) != (b < 0.0f));
    return pair;
}

// With bands {-INF, -5}, {-5, 5}, {5, +INF}, a difference of 7 gives 3 and exactly 5 also gives 3,
// as the upper end is exclusive. Empty entries are skipped but still count towards the position.
std::int32_t CLuaMapHeightIndicator::BandCount(float difference) const {
    for (std::size_t i = 0; i < bands.size(); ++i)
        if (bands[i] && bands[i]->Holds(difference)) return static_cast<std::int32_t>(i) + 1;
    return 1;
}

std::int32_t CLuaMapHeightIndicator::ZeroBand() const {
    for (std::size_t i = 0; i < bands.size(); ++i)
        if (bands[i] && bands[i]->containsZero) return static_cast<std::int32_t>(i) + 1;
    return 0;
}

namespace {
std::atomic<CLuaMapHeightIndicatorDataManager*> g_qvMapHeightManager{nullptr};
}

CLuaMapHeightIndicatorDataManager::CLuaMapHeightIndicatorDataManager(QV::CLua* menus) : m_menus(menus) {
    CLuaMapHeightIndicatorDataManager* none = nullptr;
    // Only takes the slot when it is empty, so later managers work without becoming the instance.
    g_qvMapHeightManager.compare_exchange_strong(none, this);
}

CLuaMapHeightIndicatorDataManager::~CLuaMapHeightIndicatorDataManager() {
    CLuaMapHeightIndicatorDataManager* self = this;
    // Clears the slot only if it holds this manager; destroying another one leaves the instance
    // alone. GetInstance can return null from then on.
    g_qvMapHeightManager.compare_exchange_strong(self, nullptr);
}

CLuaMapHeightIndicatorDataManager* CLuaMapHeightIndicatorDataManager::GetInstance() {
    return g_qvMapHeightManager.load(std::memory_order_acquire);
}

int CLuaMapHeightIndicatorDataManager::Initialise() {
    QV::CLua* menus = m_menus;
    if (!menus) {
        CGameUI* ui = GameUI_Get();
        menus = ui ? ui->GetLuaContext() : nullptr;
    }
    // With no menus state nothing is registered, yet the result is 0, the same as for success.
    if (!menus) return 0;
    {
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        lua_State* L = menus->GetLuaState();
        // The closure shares the map itself, so the global function stays usable even if this
        // manager is destroyed.
        PushSharedBand(L, m_lists, "__CLuaMapHeightIndicatorDataManager");
        lua_pushcclosure(L, &Setup, 1);
        lua_setglobal(L, "map_height_indicator_setup");
    }
    // Comes after the registration because the module calls the global while it loads. The lock
    // above is released by then.
    return menus->require("levels.default_map_height_indicator_setup");
}

void CLuaMapHeightIndicatorDataManager::Remove(std::string name) { m_lists->erase(name); }

std::shared_ptr<CLuaMapHeightIndicator> CLuaMapHeightIndicatorDataManager::Find(const std::string& name) const {
    QV_ASSERT_MSG(m_lists, "height indicator lists are searched once they are made");
    auto found = m_lists->find(name);
    // The fallback means that a removed or unknown level name still yields bands while the default
    // list exists.
    if (found == m_lists->end()) found = m_lists->find(kDefaultSetup);
    return found != m_lists->end() ? found->second : nullptr;
}
