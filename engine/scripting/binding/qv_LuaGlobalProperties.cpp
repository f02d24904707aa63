/*
 * Keeps the process-wide registry of property groups and finds those groups again for native code.
 * A script's vfx_global call runs the declaration function, which looks up the CRC-32 of the
 * module's name, makes a group through a registered creator when the name has no entry, and binds
 * the module table to it. Native look-ups complete a name to its module name, try the map, and
 * require the module when no entry exists, then look again. The groups and the creators share one
 * reader/writer lock, so no path here calls a creator or loads a module while holding it. Creators
 * have to be registered before the first declaration of their type, because an entry made without
 * a group stays until the map is cleared.
 */
#include "engine/scripting/binding/qv_LuaGlobalProperties.h"
#include "engine/scripting/binding/qv_LuaGlobalPropertyGroups.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/state/qv_LuaLayer.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/services/qv_ServiceActiveData.h"

namespace {

// The groups and creators live in the layer record, beside their lock.
qvLuaLayer::Properties& qvLuaProperties() { return qv_Lua_Layer().properties; }

// Null and "" both give key 0, so they name the same entry. The text is hashed exactly as given:
// case and module prefix matter.
std::uint32_t qvLuaNameKey(const char* name) {
    const std::size_t length = name ? std::strlen(name) : 0;
    return length ? qv_CRC32(0, name, length) : 0;
}

// A bound call of one group operation: drops the module table, then calls the operation.
class QvLuaPropertyCall : public QV::ILuaThunktor {
public:
    using Operation = int (QV::ILuaGlobalProperty::*)(IStack&);
    QvLuaPropertyCall(QV::ILuaGlobalProperty* property, Operation operation)
        : m_property(property), m_operation(operation) {}
    int Call(QV::CLuaStack& stack) override {
        // Lua passes a metamethod the table first. For t.red = v the stack is (t, "red", v), and
        // the operation expects the field name in front.
        stack.popFront(1);
        return (m_property->*m_operation)(stack);
    }

private:
    // Borrowed: the groups map owns the group, and this call does not delete it.
    QV::ILuaGlobalProperty* m_property;
    Operation m_operation;
};

}  // namespace

// False also comes back for a null name or creator, so it does not by itself mean that the name
// was taken.
bool qv_LuaGlobalProperties_RegisterCreator(const char* type_name, QV::IGlobalPropertyCreator* creator) {
    if (!type_name || !creator) return false;
    qvLockGuard<qvSharedMutex> guard(qvLuaProperties().lock);
    return qvLuaProperties().creators.emplace(type_name, creator).second;
}

// The creator is copied out under the shared lock and called after the lock is released, so it may
// use the registry itself. A null type name is looked up as "". The caller owns the returned
// group.
QV::ILuaGlobalProperty* qv_LuaGlobalProperties_Create(const char* type_name, const char* name) {
    QV::IGlobalPropertyCreator* creator = nullptr;
    {
        qvSharedLockGuard guard(qvLuaProperties().lock);
        const auto found = qvLuaProperties().creators.find(type_name ? type_name : "");
        if (found != qvLuaProperties().creators.end()) creator = found->second;
    }
    return creator ? creator->Create(name) : nullptr;
}

void qv_LuaBindGlobalProperty(lua_State* L, QV::ILuaGlobalProperty* property) {
    // The closure is pushed above the table, so the table is at -2. lua_setfield pops the closure,
    // which leaves the table on top again for the next field.
    const auto bind = [L, property](const char* field, QvLuaPropertyCall::Operation operation) {
        qv_LuaPushThunktorClosure(L, new QvLuaPropertyCall(property, operation));
        lua_setfield(L, -2, field);
    };
    bind("__newindex", &QV::ILuaGlobalProperty::Set);
    bind("__index", &QV::ILuaGlobalProperty::Get);
    bind("__tostring", &QV::ILuaGlobalProperty::ToString);
}

int qv_LuaGlobalProperties_Declare(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        QV::CLuaStack stack(L);
        QV::CLuaTable table(stack);
        stack.get_CLuaTable(table);
        const std::string name = table["_NAME"].GetText();
        const std::string type = table["_USERTYPE"].GetText();
        // The key comes from "_NAME" as the script states it. Native look-ups hash the output of
        // qv_LuaGlobalPropertyModuleName, so a group is found as "colour" only when its module
        // names itself "effects.globals.colour".
        const std::uint32_t key = qvLuaNameKey(name.c_str());
        QV::ILuaGlobalProperty* property = nullptr;
        // Kept apart from property because an entry may hold no group. Such a name is known, and
        // no creator is tried for it again.
        bool known = false;
        {
            qvSharedLockGuard guard(qvLuaProperties().lock);
            const auto found = qvLuaProperties().groups.find(key);
            if (found != qvLuaProperties().groups.end()) {
                known = true;
                property = found->second.get();
            }
        }
        if (!known) {
            // Made before the exclusive lock is taken, since qv_LuaGlobalProperties_Create takes
            // the same lock in shared mode.
            std::unique_ptr<QV::ILuaGlobalProperty> made(qv_LuaGlobalProperties_Create(type.c_str(), name.c_str()));
            qvLockGuard<qvSharedMutex> guard(qvLuaProperties().lock);
            // The index operator adds the entry even when made is null, which is what records a
            // type without a creator.
            auto& slot = qvLuaProperties().groups[key];
            // Another thread may have declared the name since the look-up above. The first group
            // then stays, and made deletes the second one after guard has released the lock, as it
            // was declared earlier.
            if (!slot) slot = std::move(made);
            property = slot.get();
        }
        if (property) {
            // Stack balance: the module table and a new metatable are pushed, lua_setmetatable
            // pops the metatable, and the last pop removes the table.
            table.Push(L);
            lua_newtable(L);
            qv_LuaBindGlobalProperty(L, property);
            lua_setmetatable(L, -2);
            lua_pop(L, 1);
        }
        return 0;
    });
}

// Without the service or its script state this returns quietly and "vfx_global" is not set. The
// use guard is held until the global is in place.
void qv_LuaGlobalProperties_Init() {
    qvServiceUseGuard<QV::ActiveDataService> guard(QV::ActiveDataService::Instance());
    if (!guard) return;
    auto* context = static_cast<QV::CLua*>(guard->GetScriptState());
    if (!context) return;
    QV::CStack stack(*context);
    lua_pushcfunction(stack.getState(), qv_LuaGlobalProperties_Declare);
    lua_setglobal(stack.getState(), "vfx_global");
}

void qv_LuaGlobalProperties_Clear() {
    std::map<std::uint32_t, std::unique_ptr<QV::ILuaGlobalProperty>> doomed;
    {
        qvLockGuard<qvSharedMutex> guard(qvLuaProperties().lock);
        // Only the swap happens under the lock. The groups are destroyed when doomed leaves scope,
        // after the lock is released, so their destructors do not hold up look-ups. Entries
        // without a group go too, which lets those names be declared afresh.
        doomed.swap(qvLuaProperties().groups);
    }
}

void qv_LuaGlobalProperties_Shutdown() {
    // Has to come before the guard below, because it takes the same lock exclusively. The creators
    // are only forgotten, not deleted.
    qv_LuaGlobalProperties_Clear();
    qvLockGuard<qvSharedMutex> guard(qvLuaProperties().lock);
    qvLuaProperties().creators.clear();
}

void qv_LuaGlobalPropertyModuleName(const char* name, char* out, std::size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!name) return;
    const std::size_t length = std::strlen(name);
    // A '.' at index 7 marks a full module name: "effects" fills indices 0 to 6 of
    // "effects.globals.colour". Such a name is copied unchanged, without lower-casing.
    if (length > 8 && name[7] == '.') {
        std::snprintf(out, size, "%s", name);
        return;
    }
    // Otherwise the name is treated as a file name: "data\Colour.lua" loses its folder, then its
    // last extension, and is lower-cased to give "effects.globals.colour". Only a backslash
    // separates folders here.
    const char* base = std::strrchr(name, '\\');
    base = base ? base + 1 : name;
    std::string stem(base);
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos) stem.erase(dot);
    for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::snprintf(out, size, "effects.globals.%s", stem.c_str());
}

namespace {

// The group of a property name as registered now (no loading); found says whether the name has an entry
// (which holds no group when its type had no creator).
QV::ILuaGlobalProperty* qvRegisteredGroup(const char* name, bool& found) {
    char module[300];
    qv_LuaGlobalPropertyModuleName(name, module, sizeof module);
    const std::uint32_t key = qvLuaNameKey(module);
    qvSharedLockGuard guard(qvLuaProperties().lock);
    const auto entry = qvLuaProperties().groups.find(key);
    found = entry != qvLuaProperties().groups.end();
    return found ? entry->second.get() : nullptr;
}

// The same, requiring the group's module when the name has no entry yet. A quiet load requires the module
// only when its source exists, so that a first guess at a group name leaves no error behind.
QV::ILuaGlobalProperty* qvLoadGroup(const char* name, bool quiet, bool& found) {
    QV::ILuaGlobalProperty* property = qvRegisteredGroup(name, found);
    // An entry without a group also ends the search, with null, so its module is not required
    // again on each look-up.
    if (found) return property;
    {
        qvServiceUseGuard<QV::ActiveDataService> guard(QV::ActiveDataService::Instance());
        if (guard) {
            if (auto* context = static_cast<QV::CLua*>(guard->GetScriptState())) {
                char module[300];
                qv_LuaGlobalPropertyModuleName(name, module, sizeof module);
                if (quiet) {
                    context->requireOptional(module);
                } else {
                    context->require(module);
                }
            }
        }
    }
    // The module's own vfx_global call adds the entry, so this second look-up decides whether the
    // load worked.
    return qvRegisteredGroup(name, found);
}

}  // namespace

QV::ILuaGlobalProperty* qv_LoadLuaGlobalProperty(const char* name) {
    bool found = false;
    QV::ILuaGlobalProperty* property = qvLoadGroup(name, false, found);
    // Logged only when there is no entry at all. A name declared with a type that has no creator
    // gives null without this message.
    if (!found) qv_Log("Error loading global property: %s", name ? name : "");
    return property;
}

QV::ILuaGlobalProperty* qv_LoadOptionalLuaGlobalProperty(const char* name) {
    bool found = false;
    return qvLoadGroup(name, true, found);
}

// ---- Group look-ups ------------------------------------------------------------------------------------

namespace QV {

std::uint32_t qv_LuaGlobalPropertyKey(const char* name) { return qvLuaNameKey(name); }

ILuaGlobalProperty* qv_LuaGlobalProperties_FindByKey(std::uint32_t key) {
    qvSharedLockGuard guard(qvLuaProperties().lock);
    const auto found = qvLuaProperties().groups.find(key);
    return found == qvLuaProperties().groups.end() ? nullptr : found->second.get();
}

// The name is not completed here: "colour" does not find a group declared as
// "effects.globals.colour".
ILuaGlobalProperty* qv_LuaGlobalProperties_Find(const char* name) {
    return qv_LuaGlobalProperties_FindByKey(qvLuaNameKey(name));
}

// For "effects.globals.colour.red" the first cut gives the group "effects" and the last cut
// "effects.globals.colour" with the field "red". For "colour.red" both cuts fall on the same '.',
// so the second attempts are skipped.
ILuaGlobalProperty* qv_LuaGlobalPropertyReference(const char* reference, std::string& field) {
    const char* first = reference ? std::strchr(reference, '.') : nullptr;
    if (!first) return nullptr;
    const char* last = std::strrchr(reference, '.');
    const std::string group(reference, static_cast<std::size_t>(first - reference));
    const std::string whole(reference, static_cast<std::size_t>(last - reference));
    const auto take = [&field](ILuaGlobalProperty* property, const char* dot) {
        field.assign(dot + 1);
        return property;
    };
    bool found = false;
    // Groups already there first (the usual case, and no module is looked for): the group before the
    // first '.', then the one before the last (the full module form "effects.globals.colour.red").
    if (ILuaGlobalProperty* property = qvRegisteredGroup(group.c_str(), found)) return take(property, first);
    if (last != first) {
        if (ILuaGlobalProperty* property = qvRegisteredGroup(whole.c_str(), found)) return take(property, last);
    }
    // Then loading, in the same order. With another '.' further on the first cut is only a guess, whose
    // missing module is no error.
    if (ILuaGlobalProperty* property = qvLoadGroup(group.c_str(), last != first, found)) return take(property, first);
    if (last != first) {
        if (ILuaGlobalProperty* property = qvLoadGroup(whole.c_str(), false, found)) return take(property, last);
    }
    // found belongs to the last look-up tried, so an entry without a group is not reported as a
    // loading error.
    if (!found) qv_Log("Error loading global property: %s", group.c_str());
    return nullptr;
}

void qv_LuaGlobalPropertyLogInvalid(const char* name) {
    qv_Log("Invalid Global Property Name '%s'. Returning Default", name ? name : "");
}

namespace {

static_assert(sizeof(void*) >= sizeof(std::uint32_t), "a group key travels as the owner pointer");

qvV3* qvLuaGlobalPropertyV3At(void* owner, std::uint32_t value_key) {
    const auto group_key = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(owner));
    // The cast gives null both for a missing group and for one holding another value type.
    auto* group = dynamic_cast<CLuaGlobalProperties<qvV3>*>(qv_LuaGlobalProperties_FindByKey(group_key));
    return group ? group->LookupKey(value_key) : nullptr;
}

}  // namespace

// group has to be the full declared name, because it is hashed as given and later compared with
// the map's keys.
void qv_LuaGlobalPropertyPushV3Ref(IStack& stack, const char* group, const char* name) {
    lua_State* L = static_cast<CLuaStack&>(stack).getState();
    lua_pushnil(L);  // nothing to keep alive: the reference finds its group by name
    qv_LuaPushElementRef<qvV3>(L, &qvLuaGlobalPropertyV3At,
                               reinterpret_cast<void*>(static_cast<std::uintptr_t>(qvLuaNameKey(group))),
                               qvLuaNameKey(name), kQvLuaClassV3);
}

}  // namespace QV

std::int32_t* qv_GlobalProperty_FindValue(const char* dotted) {
    return QV::qv_GlobalProperty_FindValueOf<std::int32_t>(dotted);
}
