// The handle value types in scripts: "qvLump", "qvDynObject" and "qvImage". A handle box holds an object
// pointer it does not own. The methods belong to the owners of the objects, which install them at
// start-up (qv_LuaSetValueMethod); "qvImage" has none. An owner whose objects keep a record of the states
// holding their values installs its finder too (qv_LuaSetHandleWraps): its handles are then tracked and
// stop with their objects.
#include <atomic>
#include <cstring>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/binding/qv_LuaValueClasses.h"
#include "engine/scripting/stack/qv_LuaWideString.h"

namespace {

void qvLuaCreateLump(IStack& stack, void* box) {
    QV::Lump* lump = nullptr;
    if (stack.size() > 0) stack.get_qvLump(lump);
    static_cast<qvLuaHandleBox*>(box)->object = lump;
}

// The arguments are not read: a new value always holds a null handle.
void qvLuaCreateNullHandle(IStack&, void* box) { static_cast<qvLuaHandleBox*>(box)->object = nullptr; }

QV::LuaMethodEntry g_qvLuaLumpMethods[] = {
    {"GetDynamics", nullptr},   {"GetPos", nullptr},       {"GetMatrix", nullptr},
    {"AddForce", nullptr},      {"AddImpulse", nullptr},   {"AddForceAt", nullptr},
    {"AddImpulseAt", nullptr},  {"LimitSpeedMPH", nullptr}, {"DeterministicRandom", nullptr},
    {"ActivateVfxInstance", nullptr}, {nullptr, nullptr},
};

QV::LuaMethodEntry g_qvLuaDynObjectMethods[] = {
    {"GetGlobalVelocity", nullptr},
    {"SetGlobalVelocity", nullptr},
    {"GetLocalVelocity", nullptr},
    {"SetLocalVelocity", nullptr},
    {"GetSpeedMPH", nullptr},
    {"GetSpeedXY", nullptr},
    {"GetAngularVelocity", nullptr},
    {"SetAngularVelocity", nullptr},
    {"GetGlobalAngularVelocity", nullptr},
    {"SetGlobalAngularVelocity", nullptr},
    {"AddAngularVelocityRecursive", nullptr},
    {"AddLinearVelocityRecursive", nullptr},
    {"SetLinearVelocityRecursive", nullptr},
    {"OmegaRandomize", nullptr},
    {"OmegaRandomizeRecursive", nullptr},
    {"GetDynamicsMatrix", nullptr},
    {"GetPos", nullptr},
    {"GetMass", nullptr},
    {"GetIsCollidingWith", nullptr},
    {nullptr, nullptr},
};

QV::LuaMethodEntry g_qvLuaImageMethods[] = {{nullptr, nullptr}};

}  // namespace

const QV::LuaValueType kQvLuaLumpType = {kQvLuaClassLump, g_qvLuaLumpMethods, sizeof(qvLuaHandleBox), qvLuaCreateLump,
                                         nullptr};
const QV::LuaValueType kQvLuaDynObjectType = {kQvLuaClassDynObject, g_qvLuaDynObjectMethods, sizeof(qvLuaHandleBox),
                                              qvLuaCreateNullHandle, nullptr};
const QV::LuaValueType kQvLuaImageType = {kQvLuaClassImage, g_qvLuaImageMethods, sizeof(qvLuaHandleBox),
                                          qvLuaCreateNullHandle, nullptr};

bool qv_LuaSetValueMethod(const char* class_name, const char* method_name, int (*method)(void* box, IStack& stack)) {
    if (!class_name || !method_name) return false;
    QV::LuaMethodEntry* tables[] = {g_qvLuaLumpMethods, g_qvLuaDynObjectMethods, g_qvLuaImageMethods};
    const char* names[] = {kQvLuaClassLump, kQvLuaClassDynObject, kQvLuaClassImage};
    for (int t = 0; t < 3; ++t) {
        if (std::strcmp(names[t], class_name) != 0) continue;
        for (QV::LuaMethodEntry* row = tables[t]; row->name; ++row) {
            if (std::strcmp(row->name, method_name) != 0) continue;
            row->method = method;
            return true;
        }
    }
    return false;
}

namespace {

// The record finders of the three handle classes, in the order of the class names below.
std::atomic<qvLuaHandleWraps> g_qvLuaHandleWraps[3];
constexpr const char* kQvLuaHandleClasses[] = {kQvLuaClassLump, kQvLuaClassDynObject, kQvLuaClassImage};

int qvLuaHandleClassIndex(const char* class_name) {
    for (int i = 0; i < 3; ++i) {
        if (class_name && std::strcmp(kQvLuaHandleClasses[i], class_name) == 0) return i;
    }
    return -1;
}

}  // namespace

bool qv_LuaSetHandleWraps(const char* class_name, qvLuaHandleWraps wraps) {
    const int index = qvLuaHandleClassIndex(class_name);
    if (index < 0) return false;
    g_qvLuaHandleWraps[index].store(wraps, std::memory_order_release);
    return true;
}

void qv_LuaPushHandleValue(lua_State* L, void* object, const char* class_name) {
    const int index = qvLuaHandleClassIndex(class_name);
    const qvLuaHandleWraps wraps = index < 0 ? nullptr : g_qvLuaHandleWraps[index].load(std::memory_order_acquire);
    if (object && wraps) {
        qv_LuaPushTrackedHandle(L, object, class_name, *wraps(object));
    } else {
        qv_LuaPushHandle(L, object, class_name);
    }
}

void qv_LuaRegisterValueClasses(lua_State* L) {
    qvLuaWideStringBinding::Register(L);
    lua_getglobal(L, kQvLuaClassWideString);
    lua_setglobal(L, "T");
    QV::LuaValueBinding<kQvLuaV2Type>::Register(L);
    QV::LuaValueBinding<kQvLuaV3Type>::Register(L);
    QV::LuaValueBinding<kQvLuaV4Type>::Register(L);
    QV::LuaValueBinding<kQvLuaColourType>::Register(L);
    QV::LuaValueBinding<kQvLuaM34Type>::Register(L);
    QV::LuaValueBinding<kQvLuaM22Type>::Register(L);
    QV::LuaValueBinding<kQvLuaLumpType>::Register(L);
    QV::LuaValueBinding<kQvLuaDynObjectType>::Register(L);
    QV::LuaValueBinding<kQvLuaImageType>::Register(L);
}
