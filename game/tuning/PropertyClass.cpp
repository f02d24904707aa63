#include "game/tuning/PropertyClass.h"

#include <mutex>

#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "game/tuning/CParameterObject.h"
#include "game/tuning/ParameterCell.h"
#include "game/tuning/ParameterChunkRunner.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/tuning/PropertyCodecs.h"

namespace {

constexpr const char kQvNullObjectError[] = "Attempt to call null object (did you type '.' instead of ':') method?";
constexpr const char kQvCountError[] = "call parameter mismatch - too many or too few a parameter count declared";

// Restores a Lua stack's height when a registration step ends.
class LuaTopScope {
public:
    explicit LuaTopScope(lua_State* L) : m_l(L), m_top(lua_gettop(L)) {}
    ~LuaTopScope() { lua_settop(m_l, m_top); }
    LuaTopScope(const LuaTopScope&) = delete;
    LuaTopScope& operator=(const LuaTopScope&) = delete;

private:
    lua_State* m_l;
    int m_top;
};

// "__gc" of an object's Lua value: the value's count of the cell goes.
int CollectObjectValue(lua_State* L) {
    auto** slot = static_cast<ParameterCell**>(lua_touserdata(L, 1));
    if (slot && *slot) {
        (*slot)->Release();
        *slot = nullptr;
    }
    return 0;
}

// The object a method was called on (argument 1), checked against the method's class; raises the
// null-object error for a missing or destroyed object and a class error for anything else.
CParameterObject* SelfObject(lua_State* L, QV::CLuaStack& stack, const PropertyMethod& method) {
    const PropertyClassEntry* entry = method.descriptor->entry;
    const int type = lua_type(L, 1);
    const ParameterCell* cell = nullptr;
    if (type == LUA_TUSERDATA) {
        bool ours = false;
        if (lua_objlen(L, 1) == sizeof(ParameterCell*) && lua_getmetatable(L, 1)) {
            // The method keeps its class's metatable beside it: the common case needs no look-up by name.
            // A metatable registered anew under the class's name since is found the long way.
            ours = lua_rawequal(L, -1, lua_upvalueindex(2)) != 0;
            if (!ours) {
                qv_LuaPushClassMetatable(L, entry->name.c_str());
                ours = lua_rawequal(L, -1, -2) != 0;
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        if (ours) cell = *static_cast<ParameterCell* const*>(lua_touserdata(L, 1));
        if (!ours) stack.error("%s expected as the object of %s", entry->name.c_str(), method.name);
    } else if (type == LUA_TLIGHTUSERDATA) {
        const void* address = lua_touserdata(L, 1);
        if (!ParameterCell::IsLive(address)) {
            stack.error("%s expected as the object of %s", entry->name.c_str(), method.name);
        }
        cell = static_cast<const ParameterCell*>(address);
    }
    CParameterObject* object = cell ? cell->Object() : nullptr;
    if (!object) stack.error("%s", kQvNullObjectError);
    if (object->Entry() != entry) stack.error("%s expected as the object of %s", entry->name.c_str(), method.name);
    return object;
}

int DispatchBody(lua_State* L) {
    const auto* method = static_cast<const PropertyMethod*>(lua_touserdata(L, lua_upvalueindex(1)));
    QV_ASSERT(method && method->operation && method->descriptor);
    QV::CLuaStack stack(L);
    CParameterObject* object = SelfObject(L, stack, *method);
    lua_remove(L, 1);
    const int count = method->operation(*object, stack, *method->descriptor->row);
    if (count != lua_gettop(L)) stack.error("%s", kQvCountError);
    return count;
}

// Makes the class's Lua side in L: the metatable (with the "__gc" of its object values) when it is
// new, and its methods. The caller holds L's lock and the registry's.
void RegisterInLua(lua_State* L, PropertyClassEntry& entry) {
    LuaTopScope top(L);
    qv_LuaPushClassMetatable(L, entry.name.c_str());
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        qv_LuaNewClassMetatable(L, entry.name.c_str());
    }
    qv_LuaSetFunctionField(L, "__gc", &CollectObjectValue);
    PropertyClass_InstallMethods(L, entry);
}

}  // namespace

QV::CXMLScriptContext* PropertyClass_Context(const char* class_name) {
    QV::CXMLScriptContext* context = qv_Lua_GetGameScriptContext();
    if (!context || !context->GetLua()) {
        qv_FatalError("Parameters", "%s: no game script context to register the class in", class_name);
        return nullptr;
    }
    return context;
}

void PropertyClass_AddProperty(PropertyClassEntry& entry, const PropertyRow& row) {
    if (entry.exposed) return;
    entry.descriptors.push_back(PropertyCodec_Describe(row, &entry));
}

namespace {
// methods[name] = a dispatch closure over the method and the class's metatable (just below the methods
// table on the stack).
void SetMethodClosure(lua_State* L, const char* name, PropertyMethod* method) {
    if (!name) return;
    lua_pushlightuserdata(L, method);
    lua_pushvalue(L, -3);
    lua_pushcclosure(L, &PropertyClass_Dispatch, 2);
    lua_setfield(L, -2, name);
}
}  // namespace

void PropertyClass_InstallMethods(lua_State* L, PropertyClassEntry& entry) {
    QV_ASSERT(lua_istable(L, -1));
    lua_newtable(L);
    for (PropertyDescriptor& descriptor : entry.descriptors) {
        if (descriptor.getter.operation) SetMethodClosure(L, descriptor.getter.name, &descriptor.getter);
        SetMethodClosure(L, descriptor.setter.name, &descriptor.setter);
    }
    lua_setfield(L, -2, "__index");
}

bool PropertyClass_Attach(CParameterObject& object) {
    const PropertyClassInfo& info = object.ClassInfo();
    QV::CXMLScriptContext* context = PropertyClass_Context(info.name);
    if (!context) return false;
    QV::CLua* lua = context->GetLua();
    // Lock order: the Lua state's lock, then the registry's.
    std::lock_guard<QV::CLuaLock> lua_guard(*lua->GetLuaLock());
    qvLockGuard<qvMutex> guard(PropertyClassRegistry_Record().lock);
    bool created = false;
    PropertyClassEntry* entry =
        PropertyClassRegistry_RegisterLocked(info.name, &object, info.run_script, info.script_folder, &created);
    object.m_entry = entry;
    if (entry->exposed) return created;

    // The whole registration happens here, under both locks, so no other construction sees the entry
    // half made.
    entry->descriptors.reserve(static_cast<std::size_t>(info.row_count));
    for (int i = 0; i < info.row_count; ++i) PropertyClass_AddProperty(*entry, info.rows[i]);
    // The descriptors never move from now on: each method addresses its own.
    for (PropertyDescriptor& descriptor : entry->descriptors) {
        descriptor.setter.descriptor = &descriptor;
        descriptor.getter.descriptor = &descriptor;
    }
    RegisterInLua(lua->GetLuaState(), *entry);
    entry->exposed = true;
    return created;
}

void PropertyClass_Expose(CParameterObject& object) {
    const PropertyClassEntry* entry = object.Entry();
    if (!entry) return;
    // The descriptors are fixed once the entry is exposed, which Attach did under the registry's lock.
    for (const PropertyDescriptor& descriptor : entry->descriptors) descriptor.clear(object, *descriptor.row);
    object.SetDefaults();
    if (entry->run_script) PropertyClass_RunScriptFile(object);
}

int PropertyClass_Dispatch(lua_State* L) { return qv_LuaGuard<&DispatchBody>(L); }

std::string PropertyClass_ScriptPath(const char* script_folder, const char* class_name) {
    const std::string name = class_name ? class_name : "";
    if (!script_folder || !script_folder[0]) return name;
    const std::string folder = script_folder;
    if (folder.find('.') != std::string::npos) return folder;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

int PropertyClass_RunScriptFile(CParameterObject& object) {
    const PropertyClassEntry* entry = object.Entry();
    const std::string path = PropertyClass_ScriptPath(entry ? entry->script_folder : nullptr, object.className);
    ParameterChunkRunner runner(object.className);
    return runner.RunFile(path.c_str(), object.className, &object);
}

void PropertyClass_PushObject(lua_State* L, CParameterObject* object) {
    if (object) qv_LuaPushClassMetatable(L, object->className);
    if (!object || !lua_istable(L, -1)) {
        // No object, or a class that has no Lua side in this state: scripts see nil.
        if (object) lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    auto** slot = static_cast<ParameterCell**>(lua_newuserdata(L, sizeof(ParameterCell*)));
    *slot = object->Cell();
    object->Cell()->Acquire();
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
}
