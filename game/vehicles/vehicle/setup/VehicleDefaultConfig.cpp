// The vehicles' default configuration: the "simple_config" handler, the module's load and unload, and the
// reads of its lists and forces.
#include "game/vehicles/vehicle/setup/VehicleDefaultConfig.h"

#include <mutex>

#include "engine/graphics/effects/qv_VFX.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "game/core/network/ScriptTable.h"

namespace {

// The fields the vehicle decal and fire effects read from the table; made empty where the module gives
// none, so that their reads find a node.
constexpr const char* kDecalAndFireFields[] = {
    "fire_effect",           "fire_smoke",           "decal_images_diffuse",   "decal_images_normal",
    "decal_images_tile_x",   "decal_images_tile_y",  "decal_blood_start_tile", "decal_blood_tile_count",
    "decal_dirt_start_tile", "decal_dirt_tile_count", "decal_soot_start_tile", "decal_soot_tile_count",
    "decal_soot_colour",     "default_collision_effect",
};

}  // namespace

float VehicleDefaultConfig_ReadForce(CLuaSimpleScript* table, const char* field) {
    const QV::CDataObject* node = ScriptTable_GetField(table, field);
    switch (node->GetType()) {
    case QV::CDataObject::kBool:
        return node->GetBool() ? 1.0f : 0.0f;
    case QV::CDataObject::kInt:
        return static_cast<float>(node->GetInt());
    case QV::CDataObject::kDouble:
        return static_cast<float>(node->GetDouble());
    default:
        return 0.0f;
    }
}

VehicleDefaultConfig::~VehicleDefaultConfig() {
    if (!m_lua) return;
    std::lock_guard<QV::CLuaLock> hold(*m_lua->GetLuaLock());
    // One name for the require and the unload: the package table is case-sensitive.
    m_lua->unloadModule(kModuleName);
    lua_State* L = m_lua->GetLuaState();
    lua_pushnil(L);
    lua_setglobal(L, kGlobalName);
}

bool VehicleDefaultConfig::Load(QV::CLua* lua) {
    if (!lua) return false;
    m_lua = lua;
    std::lock_guard<QV::CLuaLock> hold(*lua->GetLuaLock());
    lua_State* L = lua->GetLuaState();
    qv_LuaPushThunktorClosure(L, new QV::CLuaThunktor<VehicleDefaultConfig>(this, &VehicleDefaultConfig::LuaSimpleConfig));
    lua_setglobal(L, kGlobalName);
    const bool loaded = lua->require(kModuleName) == 0;
    // A module that failed half way is not taken half: the lists stay empty.
    if (!loaded) m_table.reset();
    ReadFields();
    return loaded;
}

void VehicleDefaultConfig::PreloadEffects() {
    // The catalogue loads what it has not registered yet and skips (and logs) what it does not know.
    for (const std::vector<std::string>* names :
         {&m_explosions, &m_stolenExplosions, &m_defaultObjectCollisionEffects, &m_defaultWorldCollisionEffects})
        for (const std::string& name : *names) qv_VFX_GetEffect(name.c_str(), 0);
}

int VehicleDefaultConfig::LuaSimpleConfig(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    lua_State* L = lua.getState();
    // The module fills the table before it hands it over: its fields are taken first, then the handlers
    // capture what it assigns afterwards.
    QV::CDataObject fields;
    if (lua_istable(L, 1)) {
        lua_pushvalue(L, 1);
        fields.FromLuaTop(L);
        lua_pop(L, 1);
    }
    std::unique_ptr<CLuaSimpleScript> table(ScriptTable_CreateFromStack(lua));  // raises "expected table"
    lua.popFront(lua.size());
    table->GetData()->Assign(fields);
    for (const char* field : kDecalAndFireFields) {
        bool found = false;
        table->FindField(field, &found);
        if (!found) table->GetOrCreateField(field);
    }
    table->SetStrict();
    m_table = std::move(table);
    return 0;
}

void VehicleDefaultConfig::ReadFields() {
    m_explosions.clear();
    m_stolenExplosions.clear();
    m_defaultWorldCollisionEffects.clear();
    m_defaultObjectCollisionEffects.clear();
    m_worldCollisionForce = 0.0f;
    m_objectCollisionForce = 0.0f;
    if (!m_table) return;
    m_table->GetStringList("explosions", m_explosions);
    m_table->GetStringList("stolen_explosions", m_stolenExplosions);
    m_table->GetStringList("default_world_collision_effect", m_defaultWorldCollisionEffects);
    m_table->GetStringList("default_object_collision_effect", m_defaultObjectCollisionEffects);
    m_worldCollisionForce = VehicleDefaultConfig_ReadForce(m_table.get(), "world_collision_force");
    m_objectCollisionForce = VehicleDefaultConfig_ReadForce(m_table.get(), "object_collision_force");
}

const std::string* VehicleDefaultConfig_RandomName(const std::vector<std::string>& names) {
    if (names.empty()) return nullptr;
    return &names[qv_RandomRaw() % names.size()];
}
