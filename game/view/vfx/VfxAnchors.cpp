// VFX anchors: the manager's registries and look-ups, the copies, and the definitions' script side.
#include "game/view/vfx/VfxAnchors.h"

#include <strings.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTypes.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"

namespace {

// LoadDefaults binds this global to DefineAnchors. Scripts reach the manager by this exact name,
// so it must stay in step with the definition files.
constexpr const char* kDefinitionFunction = "vfx_anchors_definition";

// The module of a vehicle's own definition file.
std::string VehicleModule(const std::string& vehicle) { return "vehicles." + vehicle + ".vfx_anchors"; }

// ---- Parsing definitions ------------------------------------------------------------------------------

bool KeyIs(lua_State* L, int index, const char* name) {
    // The type is tested first because lua_tostring turns a number into a string in place, which
    // would confuse a running lua_next when the value is its key.
    return lua_type(L, index) == LUA_TSTRING && strcasecmp(lua_tostring(L, index), name) == 0;
}

// With five values on the stack, -1 becomes 5 - 1 + 1 = 5; positive and pseudo-indices pass
// through. The parsers need this because their own pushes would shift what a negative index refers
// to.
int Absolute(lua_State* L, int index) { return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1; }

// Up to three numbers of the table at index, in table order, into v.
void ReadVector(lua_State* L, int index, qvV3* v) {
    float* out[3] = {&v->x, &v->y, &v->z};
    for (int i = 0; i < 3; ++i) {
        lua_rawgeti(L, index, i + 1);
        // A missing or non-numeric element leaves its component unchanged, so {1, false, 3} sets x
        // and z only.
        if (lua_isnumber(L, -1)) *out[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
}

void ParseAttachPoint(lua_State* L, int index, CLuaVfxAttachPoint& point) {
    index = Absolute(L, index);
    // Only the fields named in the table are written, so the same routine fills a new point and
    // updates an existing one. Unknown keys and values of the wrong type are passed over.
    for (lua_pushnil(L); lua_next(L, index); lua_pop(L, 1)) {
        const int value = lua_gettop(L);
        if (KeyIs(L, -2, "id") && lua_type(L, value) == LUA_TSTRING) {
            point.id = point.manager ? point.manager->RegisterAttachPointName(lua_tostring(L, value)) : 0;
        } else if (KeyIs(L, -2, "lump_name") && lua_type(L, value) == LUA_TSTRING) {
            point.lump_name = lua_tostring(L, value);
        } else if (lua_istable(L, value)) {
            if (KeyIs(L, -2, "offset")) ReadVector(L, value, &point.offset);
            else if (KeyIs(L, -2, "angle")) ReadVector(L, value, &point.angle);
            else if (KeyIs(L, -2, "scale")) ReadVector(L, value, &point.scale);
        }
    }
}

void ParseAnchor(lua_State* L, int index, CLuaVfxAnchor& anchor) {
    index = Absolute(L, index);
    // The id is fetched by name ahead of the walk, since the walk below takes in nothing but table
    // values, each of them read as an attach point.
    lua_getfield(L, index, "id");
    if (lua_type(L, -1) == LUA_TSTRING && anchor.manager) anchor.id = anchor.manager->RegisterAnchorName(lua_tostring(L, -1));
    lua_pop(L, 1);
    for (lua_pushnil(L); lua_next(L, index); lua_pop(L, 1)) {
        // continue still runs the loop's lua_pop, which removes the value and leaves the key that
        // lua_next needs.
        if (!lua_istable(L, -1)) continue;
        auto point = std::make_unique<CLuaVfxAttachPoint>();
        point->manager = anchor.manager;
        ParseAttachPoint(L, -1, *point);
        const std::int32_t id = point->id;
        anchor.attach_points.emplace(id, std::move(point));  // a point of an id already there is dropped
    }
}

// A table of anchor definitions into the set.
void ParseAnchors(lua_State* L, int index, CLuaVfxCarAnchor& set) {
    index = Absolute(L, index);
    // luaL_error does not return, so a value of the wrong type ends the script's assignment with
    // an error before the set is touched.
    if (!lua_istable(L, index)) luaL_error(L, "VFX anchors: a table of anchor definitions is expected");
    for (lua_pushnil(L); lua_next(L, index); lua_pop(L, 1)) {
        if (!lua_istable(L, -1)) continue;
        auto anchor = std::make_unique<CLuaVfxAnchor>();
        anchor->manager = set.manager;
        ParseAnchor(L, -1, *anchor);
        const std::int32_t id = anchor->id;
        // The first definition met for an id stays. lua_next promises no order, so two definitions
        // of one id within a table have no dependable winner.
        set.tag_anchor.emplace(id, std::move(anchor));
    }
}

// ---- Definition objects in scripts ----------------------------------------------------------------------

// Sets the table on the top to hold the object's three metamethods.
template <class T>
void SetMetamethods(lua_State* L, T* object) {
    // Needs the metatable on top of the stack, and leaves it there. The closures are bound to this
    // one object's address, so the object has to outlive their use by scripts.
    qv_LuaPushThunktorClosure(L, new QV::CLuaThunktor<T>(object, &T::LuaNewIndex));
    lua_setfield(L, -2, "__newindex");
    qv_LuaPushThunktorClosure(L, new QV::CLuaThunktor<T>(object, &T::LuaIndex));
    lua_setfield(L, -2, "__index");
    qv_LuaPushThunktorClosure(L, new QV::CLuaThunktor<T>(object, &T::LuaToString));
    lua_setfield(L, -2, "__tostring");
}

// Pushes the object as a full userdata of its type (its metatable names the type), or nil.
template <class T>
void PushObject(lua_State* L, T* object, const char* typeName) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    *static_cast<T**>(lua_newuserdata(L, sizeof(T*))) = object;
    // The userdata block holds just a pointer and its metatable has no __gc, so collecting it
    // leaves the C++ object alone. The metatable is built anew for each push because its closures
    // belong to one object.
    lua_newtable(L);
    lua_pushstring(L, typeName);
    lua_setfield(L, -2, "___typename");
    SetMetamethods(L, object);
    lua_setmetatable(L, -2);
}

// The cast is unchecked: it relies on the stack handed to the script functions being a CLuaStack.
lua_State* StateOf(IStack& stack) { return static_cast<QV::CLuaStack&>(stack).getState(); }

// The metamethods take (object, key[, value]) and leave only their result.
void PushText(lua_State* L, const std::string& text) {
    lua_settop(L, 0);
    // The length is passed explicitly because the text can contain a zero byte: PointText writes
    // the low byte of an id as a character, and an id of 256 gives 0.
    lua_pushlstring(L, text.data(), text.size());
}

std::string PointText(const CLuaVfxAttachPoint& point) {
    std::string text(1, static_cast<char>(point.id & 0xFF));
    return text + " \t" + point.lump_name + " \t" + "\r";
}

std::string AnchorText(const CLuaVfxAnchor& anchor) {
    std::string text = std::to_string(anchor.id) + "\tattach points = \r";
    for (const auto& [id, point] : anchor.attach_points) text += PointText(*point);
    return text;
}

void PushVector(lua_State* L, const qvV3& v) {
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
}

}  // namespace

// ---- Script side --------------------------------------------------------------------------------------

int CLuaVfxCarAnchor::LuaNewIndex(IStack& stack) {
    lua_State* L = StateOf(stack);
    // Lua calls this for keys absent from the module table; the key's name is ignored and the
    // value at 3 is read as definitions. Nothing is stored in the Lua table itself, so a repeated
    // assignment arrives here again and can add anchors, but not replace those whose ids are
    // present.
    ParseAnchors(L, 3, *this);
    lua_settop(L, 0);
    return 0;
}

int CLuaVfxCarAnchor::LuaIndex(IStack& stack) {
    lua_State* L = StateOf(stack);
    // The key is tested before lua_settop empties the stack and takes it away. The anchor handed
    // back is the last in the map's order, and an empty set gives nil.
    const bool tags = KeyIs(L, 2, "tag_anchor");
    lua_settop(L, 0);
    PushObject(L, tags && !tag_anchor.empty() ? tag_anchor.rbegin()->second.get() : nullptr, "__CVfxAnchor");
    return 1;
}

int CLuaVfxCarAnchor::LuaToString(IStack& stack) {
    std::string text = "\tmaterials = \r";
    for (const auto& [id, anchor] : tag_anchor) text += AnchorText(*anchor);
    PushText(StateOf(stack), text);
    return 1;
}

int CLuaVfxAnchor::LuaNewIndex(IStack& stack) {
    lua_State* L = StateOf(stack);
    // Unlike an assignment to the whole set, a value that is not a table is ignored without an
    // error. A table merges in: new points are added, while points whose ids are already held stay
    // as they are.
    if (lua_istable(L, 3)) ParseAnchor(L, 3, *this);
    lua_settop(L, 0);
    return 0;
}

int CLuaVfxAnchor::LuaIndex(IStack& stack) {
    lua_State* L = StateOf(stack);
    const bool points = KeyIs(L, 2, "attach_points");
    const bool lump = KeyIs(L, 2, "lump_name");
    lua_settop(L, 0);
    if (lump) {
        lua_pushinteger(L, id);
    } else {
        PushObject(L, points && !attach_points.empty() ? attach_points.rbegin()->second.get() : nullptr,
                   "__CLuaVfxAttachPoint");
    }
    return 1;
}

int CLuaVfxAnchor::LuaToString(IStack& stack) {
    PushText(StateOf(stack), AnchorText(*this));
    return 1;
}

int CLuaVfxAttachPoint::LuaNewIndex(IStack& stack) {
    lua_State* L = StateOf(stack);
    // The key plays no part; the fields inside the assigned table decide what changes. Assigning
    // {offset = {0, 1, 0}} rewrites the offset and keeps the angle, scale and lump name.
    if (lua_istable(L, 3)) ParseAttachPoint(L, 3, *this);
    lua_settop(L, 0);
    return 0;
}

int CLuaVfxAttachPoint::LuaIndex(IStack& stack) {
    lua_State* L = StateOf(stack);
    const int key = 2;
    const qvV3* vector = KeyIs(L, key, "offset") ? &offset : KeyIs(L, key, "angle") ? &angle
                         : KeyIs(L, key, "scale") ? &scale : nullptr;
    const bool isId = KeyIs(L, key, "id");
    const bool isLump = KeyIs(L, key, "lump_name");
    lua_settop(L, 0);
    if (vector) {
        PushVector(L, *vector);
        return 3;
    }
    if (isId) lua_pushinteger(L, id);
    else if (isLump) lua_pushstring(L, lump_name.c_str());
    else lua_pushnil(L);
    return 1;
}

int CLuaVfxAttachPoint::LuaToString(IStack& stack) {
    PushText(StateOf(stack), PointText(*this));
    return 1;
}

// ---- Copies ---------------------------------------------------------------------------------------------

void CVfxAnchorPoints::CopyAttachPoints(const CLuaVfxAnchor& source) {
    // Points already held win over the source's, so when several anchors are copied into one list
    // the earlier ones take priority. Each point is duplicated, leaving the registry's own points
    // with their set.
    for (const auto& [id, point] : source.attach_points) {
        if (points.count(id)) continue;
        points.emplace(id, std::make_unique<CLuaVfxAttachPoint>(*point));
    }
}

void CVfxVehicleAnchors::AddCopy(std::int32_t key, const CLuaVfxAnchor& source) {
    // The first copy under a key stays, which makes the order of calls in BuildVehicleAnchors
    // decide between two sources.
    if (anchors.count(key)) return;
    auto copy = std::make_unique<CVfxAnchorPoints>();
    copy->anchorId = source.id;
    copy->CopyAttachPoints(source);
    anchors.emplace(key, std::move(copy));
}

void CVfxVehicleAnchors::CopyAnchor(const CLuaVfxAnchor& source) { AddCopy(source.id, source); }

void CVfxVehicleAnchors::CopyAnchors(const CLuaVfxCarAnchor& source) {
    // The set's key is used instead of the anchor's own id, as the two can differ once a script
    // assigns a new id to a stored anchor.
    for (const auto& [key, anchor] : source.tag_anchor) AddCopy(key, *anchor);
}

// ---- The manager ------------------------------------------------------------------------------------------

CVfxAnchorsManager::CVfxAnchorsManager(QV::CLua* context) : m_context(context) {}

CVfxAnchorsManager::~CVfxAnchorsManager() {
    QV::CLua* lua = Context();
    // Under the very name the vehicle's file was required as: module names are case-sensitive, and a
    // module left loaded would not run again for the next race, whose vehicle would lose its anchors.
    for (const auto& [key, set] : m_sets) {
        // The default set is left out because its file is not required under a vehicle's module
        // name; its module is unloaded separately at the end.
        if (key != kQvVfxDefaultSet && lua) lua->unloadModule(VehicleModule(key).c_str());
    }
    m_sets.clear();
    if (lua) lua->unloadModule(kQvVfxDefaultModule);
}

QV::CLua* CVfxAnchorsManager::Context() const {
    // A context given at construction wins. Otherwise the game's is looked up at each call, so the
    // manager may be built before that context exists; callers have to handle null.
    if (m_context) return m_context;
    QV::CXMLScriptContext* game = qv_Lua_GetGameScriptContext();
    return game ? game->GetLua() : nullptr;
}

void CVfxAnchorsManager::LoadDefaults() {
    QV::CLua* lua = Context();
    if (!lua || !lua->GetLuaState()) return;
    {
        // The lock covers only the publishing of the global, and the inner scope releases it
        // before require runs. The global must be in place first, because definition files
        // register through it; for the same reason LoadDefaults has to precede LoadVehicleAnchors.
        std::lock_guard<QV::CLuaLock> hold(*lua->GetLuaLock());
        lua_State* L = lua->GetLuaState();
        qv_LuaPushThunktorClosure(L, new QV::CLuaThunktor<CVfxAnchorsManager>(this, &CVfxAnchorsManager::DefineAnchors));
        lua_setglobal(L, kDefinitionFunction);
    }
    lua->require(kQvVfxDefaultModule);
}

std::string CVfxAnchorsManager::SetKeyOf(const std::string& moduleName) {
    // Takes the part between the first two dots: in "vehicles.rocket.vfx_anchors" they are at 8
    // and 15, so six characters from 9 give "rocket". With one dot the rest of the name is taken,
    // with none the whole name.
    const std::size_t first = moduleName.find('.');
    if (first == std::string::npos) return moduleName;
    const std::size_t second = moduleName.find('.', first + 1);
    return moduleName.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

int CVfxAnchorsManager::DefineAnchors(IStack& stack) {
    lua_State* L = StateOf(stack);
    if (!lua_istable(L, 1)) luaL_error(L, "expected table");  // the table read's own error
    lua_getfield(L, 1, "_NAME");
    const std::string key = SetKeyOf(lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "");
    lua_pop(L, 1);
    // A definition under a key already in use continues the existing set instead of replacing it.
    std::unique_ptr<CLuaVfxCarAnchor>& set = m_sets[key];
    if (!set) set = std::make_unique<CLuaVfxCarAnchor>(this);
    lua_newtable(L);
    SetMetamethods(L, set.get());
    // The metatable goes on the module table itself, so later assignments of new keys in the file
    // reach the set's LuaNewIndex.
    lua_setmetatable(L, 1);
    lua_settop(L, 0);
    return 0;
}

const CLuaVfxCarAnchor* CVfxAnchorsManager::FindSet(const std::string& key) const {
    // find is used because operator[] would insert an empty entry, and LoadVehicleAnchors takes a
    // set's presence to mean the file has been loaded.
    const auto found = m_sets.find(key);
    return found == m_sets.end() ? nullptr : found->second.get();
}

void CVfxAnchorsManager::LoadVehicleAnchors(const char* vehicle) {
    // SetKeyOf recovers the vehicle's name from the module name, which works for names without a
    // dot. A vehicle that yields no set is tried again at each call.
    if (!vehicle || FindSet(vehicle)) return;
    // A vehicle without a definition file of its own is no error: it gets the default file's anchors.
    if (QV::CLua* lua = Context()) lua->requireOptional(VehicleModule(vehicle).c_str());
}

void CVfxAnchorsManager::BuildVehicleAnchors(const char* vehicle, CVfxVehicleAnchors& out) {
    // A vehicle with its own set gets that set plus the default file's default anchor, but none of
    // that file's other anchors. A vehicle without one gets the whole default set.
    const CLuaVfxCarAnchor* own = vehicle ? FindSet(vehicle) : nullptr;
    const CLuaVfxCarAnchor* defaults = FindSet(kQvVfxDefaultSet);
    if (own) {
        if (defaults) {
            const auto found = defaults->tag_anchor.find(GetAnchorId(kQvVfxDefaultAnchor));
            // Copied ahead of the vehicle's anchors, so this version is kept even when the
            // vehicle's set has an anchor under the same key.
            if (found != defaults->tag_anchor.end()) out.CopyAnchor(*found->second);
        }
        out.CopyAnchors(*own);
    } else if (defaults) {
        out.CopyAnchors(*defaults);
    }
}

bool CVfxAnchorsManager::FindVehicleAnchor(const char* vehicle, const char* anchor, CVfxAnchorPoints& out) {
    std::int32_t id = 0;
    // This look-up loads nothing, so LoadVehicleAnchors has to come first for the vehicle's own
    // anchors to be seen. Points are added to out, which should therefore start empty.
    const bool known = FindAnchorId(anchor, id);
    if (const CLuaVfxCarAnchor* own = known && vehicle ? FindSet(vehicle) : nullptr) {
        const auto found = own->tag_anchor.find(id);
        if (found != own->tag_anchor.end()) {
            out.CopyAttachPoints(*found->second);
            return true;
        }
    }
    return FindDefaultAnchor(anchor, out);
}

bool CVfxAnchorsManager::FindDefaultAnchor(const char* anchor, CVfxAnchorPoints& out) {
    const CLuaVfxCarAnchor* defaults = FindSet(kQvVfxDefaultSet);
    if (!defaults) return false;
    std::int32_t id = 0;
    auto found = FindAnchorId(anchor, id) ? defaults->tag_anchor.find(id) : defaults->tag_anchor.end();
    // Names are shared by all sets, so a name may be registered by one vehicle and still be absent
    // from the defaults. Both that case and an unknown name end at the default anchor; false means
    // that one is missing too.
    if (found == defaults->tag_anchor.end() && FindAnchorId(kQvVfxDefaultAnchor, id)) found = defaults->tag_anchor.find(id);
    if (found == defaults->tag_anchor.end()) return false;
    out.CopyAttachPoints(*found->second);
    return true;
}

namespace {

std::int32_t Register(std::map<std::string, std::int32_t>& names, std::int32_t& counter, const char* name) {
    // The counter moves only for a new name: at 5, a new name gets 5 and the counter becomes 6,
    // while registering it again returns 5. Null counts as the empty name, and case matters here,
    // unlike in KeyIs.
    const auto [it, added] = names.emplace(name ? name : "", counter);
    if (added) ++counter;
    return it->second;
}

std::int32_t Lookup(const std::map<std::string, std::int32_t>& names, const char* name) {
    // Asking for an unknown name gives 0 and does not register it.
    const auto found = names.find(name ? name : "");
    return found == names.end() ? 0 : found->second;
}

}  // namespace

// Anchors and attach points are numbered by separate counters, so an id has meaning only together
// with its kind.
std::int32_t CVfxAnchorsManager::RegisterAnchorName(const char* name) { return Register(m_anchorNames, m_anchorCounter, name); }
std::int32_t CVfxAnchorsManager::RegisterAttachPointName(const char* name) {
    return Register(m_attachPointNames, m_attachPointCounter, name);
}
std::int32_t CVfxAnchorsManager::GetAnchorId(const char* name) { return Lookup(m_anchorNames, name); }
bool CVfxAnchorsManager::FindAnchorId(const char* name, std::int32_t& id) {
    // Tells an unknown name apart from an id, which the 0 of GetAnchorId cannot do by itself; on
    // false, id is left untouched.
    const auto found = m_anchorNames.find(name ? name : "");
    if (found == m_anchorNames.end()) return false;
    id = found->second;
    return true;
}
std::int32_t CVfxAnchorsManager::GetAttachPointId(const char* name) { return Lookup(m_attachPointNames, name); }
