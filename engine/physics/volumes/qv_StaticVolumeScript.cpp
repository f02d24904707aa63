/*
 * Builds static volumes and their groups from Lua tables. The registered global hooks a module's
 * metatable, so a table assigned in that module arrives at NewIndex, which creates the group and
 * has qv_StaticVolumes_ReadGroupTable fill it, one qv_StaticVolume_CreateFromTable call per
 * definition. A unique_ptr holds each new volume until a group or a meta volume has taken it, so a
 * refused or half-read definition is freed on every way out. The groups live in the static volume
 * manager; the only object kept here is the stateless one whose methods the metatables call.
 */
#include "engine/physics/volumes/qv_StaticVolumeScript.h"

#include <strings.h>

#include <memory>

#include "engine/physics/volumes/qv_StaticVolume.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"

namespace {

// The definition functions keep no state: one object serves every module.
QV::CStatVolDefinition g_qvStatVolDefinition;

// The stack's vector and matrix readers also gather loose numbers from the arguments that follow; a
// field is one value, so only a boxed value or a table is taken, anything else raises the stack's error.
void qvStatVolCheckOneValue(const QV::CLuaTableIterator& element, const char* expected) {
    // The value is pushed only to read its type and popped again before the test, so the Lua stack
    // is balanced whether or not the error is raised.
    lua_State* L = element.State();
    element.PushValue(L);
    const int type = lua_type(L, -1);
    lua_pop(L, 1);
    if (type != LUA_TUSERDATA && type != LUA_TTABLE) {
        QV::CLuaStack(L).error(" parameter mismatch or too few parameters [expected %s]", expected);
    }
}

void qvStatVolReadVector(const QV::CLuaTableIterator& element, qvV3& out) {
    qvStatVolCheckOneValue(element, "qvV3");
    // The check has to come first: once the value is in front, get_qvV3 would accept a loose
    // number and go on to the values behind it.
    qv_LuaTableElementToFront(element);
    QV::CLuaStack stack(element.State());
    stack.get_qvV3(out);
}

void qvStatVolReadMatrix(const QV::CLuaTableIterator& element, qvM34& out) {
    qvStatVolCheckOneValue(element, "qvM34");
    qv_LuaTableElementToFront(element);
    QV::CLuaStack stack(element.State());
    stack.get_qvM34(out);
}

// The name a key gives a group or a volume: a string as it is, a number as its text; false for other keys.
bool qvStatVolKeyName(const QV::CLuaTableIterator& element, std::string& out) {
    if (element.GetKeyKind() == QV::CLuaTableIterator::kString) {
        out = element.GetKeyString();
        return true;
    }
    if (element.GetKeyKind() != QV::CLuaTableIterator::kNumber) return false;
    // lua_tostring turns a number into a string in place, so it works on a pushed copy. The text
    // is copied into out before the pop, after which Lua may free it.
    lua_State* L = element.State();
    element.PushKey(L);
    out = lua_tostring(L, -1);
    lua_pop(L, 1);
    return true;
}

bool qvStatVolTypeIs(const char* type, const char* name) { return strcasecmp(type, name) == 0; }

}  // namespace

// The type picks the branch and the branch sets complete once its required fields were found.
// Children of a meta volume are only checked for here; qv_StaticVolumes_ReadGroupTable builds them
// once the meta volume is in its group.
QV::CStaticVolume* qv_StaticVolume_CreateFromTable(QV::CLuaTable& definition, const std::string& name) {
    if (!definition["type"].Exists()) return nullptr;
    qv_StaticVolumes_Get();
    const std::string type = definition["type"].GetText();
    std::unique_ptr<QV::CStaticVolume> volume;
    bool complete = false;

    if (qvStatVolTypeIs(type.c_str(), "cube")) {
        std::unique_ptr<QV::CCuboidVolume> cube(qv_StaticVolumes_NewCuboid());
        if (definition["corners"].Exists() && definition["userdata"].Exists() && definition["transform"].Exists()) {
            cube->SetUserData(definition["userdata"].GetText());
            QV::CLuaTable corners(definition["corners"]);
            // A corners table without min or max leaves complete false. The transform is still
            // read then, so a transform of the wrong type raises its error even for a cube that
            // will be dropped.
            if (corners["min"].Exists() && corners["max"].Exists()) {
                qvV3 minimum;
                qvV3 maximum;
                qvStatVolReadVector(corners["min"], minimum);
                qvStatVolReadVector(corners["max"], maximum);
                cube->SetBox(minimum, maximum);
                complete = true;
            }
            qvM34 transform;
            qvStatVolReadMatrix(definition["transform"], transform);
            // The transform is applied to the corners SetBox has just stored, so the two calls
            // cannot change places.
            cube->TransformCorners(transform);
        }
        volume = std::move(cube);
    } else if (qvStatVolTypeIs(type.c_str(), "sphere")) {
        std::unique_ptr<QV::CSphereVolume> sphere(qv_StaticVolumes_NewSphere());
        if (definition["position"].Exists() && definition["radius"].Exists() && definition["userdata"].Exists()) {
            sphere->SetRadius(definition["radius"].GetScalar());
            qvV3 position;
            qvStatVolReadVector(definition["position"], position);
            sphere->SetPosition(position);
            sphere->SetUserData(definition["userdata"].GetText());
            complete = true;
        }
        volume = std::move(sphere);
    } else if (qvStatVolTypeIs(type.c_str(), "tictac")) {
        std::unique_ptr<QV::CTicTacVolume> tictac(qv_StaticVolumes_NewTicTac());
        if (definition["ends"].Exists() && definition["radius"].Exists() && definition["userdata"].Exists()) {
            QV::CLuaTable ends(definition["ends"]);
            qvV3 a;
            qvV3 b;
            // Lua counts the ends from 1, the volume from 0.
            qvStatVolReadVector(ends[1], a);
            qvStatVolReadVector(ends[2], b);
            tictac->SetEnd(0, a);
            tictac->SetEnd(1, b);
            tictac->SetRadius(definition["radius"].GetScalar());
            tictac->SetUserData(definition["userdata"].GetText());
            // The position is the midpoint of the ends: (0, 0, 0) and (0, 0, 4) give (0, 0, 2).
            tictac->SetPosition(qvV3{a.x + (b.x - a.x) * 0.5f, a.y + (b.y - a.y) * 0.5f, a.z + (b.z - a.z) * 0.5f});
            complete = true;
        }
        volume = std::move(tictac);
    } else if (qvStatVolTypeIs(type.c_str(), "meta")) {
        std::unique_ptr<QV::CMetaVolume> meta(qv_StaticVolumes_NewMeta());
        if (definition["userdata"].Exists() && definition["children"].Exists()) {
            meta->SetUserData(definition["userdata"].GetText());
            complete = true;
        }
        volume = std::move(meta);
    } else {
        return nullptr;
    }
    // Returning here lets the unique_ptr delete the unfinished volume; release below hands a
    // finished one to the caller, who must own it.
    if (!complete) return nullptr;
    volume->SetName(name);
    return volume.release();
}

void qv_StaticVolumes_ReadGroupTable(QV::CStaticVolumeGroupImpl* group, QV::CLuaTable& table) {
    if (!group) return;
    for (QV::CLuaTableIterator element = table.Begin(); element != table.End(); element.Next()) {
        std::string name;
        if (!element.IsTable() || !qvStatVolKeyName(element, name)) continue;
        QV::CLuaTable definition(element);
        std::unique_ptr<QV::CStaticVolume> volume(qv_StaticVolume_CreateFromTable(definition, name));
        // AddVolume refuses a name the group already has, so the first of two equal names stays.
        // Number key 1 and string key "1" count as equal, since both become the text "1".
        // Ownership passes only after the group has accepted the volume.
        if (!volume || !group->AddVolume(volume.get())) continue;
        QV::CStaticVolume* added = volume.release();
        if (added->GetKind() != QV::CStaticVolume::kMeta) continue;

        auto* meta = static_cast<QV::CMetaVolume*>(added);
        QV::CLuaTable children(definition["children"]);
        for (QV::CLuaTableIterator child = children.Begin(); child != children.End(); child.Next()) {
            std::string child_name;
            if (!child.IsTable() || !qvStatVolKeyName(child, child_name)) continue;
            QV::CLuaTable child_definition(child);
            std::unique_ptr<QV::CStaticVolume> built(qv_StaticVolume_CreateFromTable(child_definition, child_name));
            // The child is built before the limit is tested, so a wrong field type in a child
            // beyond the limit still raises its error; the surplus child itself is freed by its
            // unique_ptr.
            if (!built || meta->GetChildCount() >= QV::CMetaVolume::kMaxChildren) continue;
            meta->AddChild(built.release());
        }
    }
}

namespace QV {

// (module table, key, value): a table under a string or number key becomes a new group.
int CStatVolDefinition::NewIndex(IStack& stack) {
    auto& lua = static_cast<CLuaStack&>(stack);
    if (lua.size() >= 3 && lua.isString(2) && lua.isTable(3)) {
        const std::string name = lua.toText(2);
        // Lua calls "__newindex" only for absent keys, and nothing is ever stored in the module,
        // so a second assignment to the same name arrives here too and is turned away by the null
        // group.
        if (CStaticVolumeGroupImpl* group = qv_StaticVolumes_CreateGroup(name)) {
            // Dropping the module and the key leaves the assigned table in front, where
            // get_CLuaTable reads it.
            lua.popFront(2);
            CLuaTable value(lua);
            lua.get_CLuaTable(value);
            qv_StaticVolumes_ReadGroupTable(group, value);
        }
    }
    lua.clear();
    return 0;
}

int CStatVolDefinition::Index(IStack& stack) {
    stack.clear();
    stack.return_nil();
    return 1;
}

int CStatVolDefinition::ToString(IStack& stack) {
    stack.clear();
    stack.push_qvText("<Placeholder>");
    return 1;
}

}  // namespace QV

int qv_StaticVolumes_ScriptFunction(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        QV::CLuaStack stack(L);
        QV::CLuaTable module(stack);
        stack.get_CLuaTable(module);
        QV::CLuaTable metatable(stack);
        // The metatable keeps the address of the object, which has static storage and so outlives
        // the call that binds it.
        metatable["__newindex"].SetFunction(&g_qvStatVolDefinition, &QV::CStatVolDefinition::NewIndex);
        metatable["__index"].SetFunction(&g_qvStatVolDefinition, &QV::CStatVolDefinition::Index);
        metatable["__tostring"].SetFunction(&g_qvStatVolDefinition, &QV::CStatVolDefinition::ToString);
        module.SetMetatable(&metatable);
        stack.clear();
        return 0;
    });
}

void qv_StaticVolumes_RegisterScriptFunction(lua_State* L) {
    lua_pushcfunction(L, qv_StaticVolumes_ScriptFunction);
    lua_setglobal(L, "static_volumes");
}
