#include "engine/dynamics/simple/qv_DynSimpleObjectLua.h"

#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_WorldContacts.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/binding/qv_LuaValueClasses.h"

namespace {

qvDynSimpleObject* ObjectOf(void* box) { return static_cast<qvDynSimpleObject*>(static_cast<qvLuaHandleBox*>(box)->object); }

qvDynSimpleObject* Touch(void* box, std::uint32_t bit) {
    qvDynSimpleObject* object = ObjectOf(box);
    if (object) object->scriptAccess |= bit;
    return object;
}

// A body locked in rotation and translation takes no velocity from scripts.
bool Fixed(const qvDynSimpleObject* object) {
    return (object->stateFlags & kQvStateFixed) == kQvStateFixed;
}

bool IsZero(const qvV3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Wakes the body before a write that moves it (a zero write leaves a frozen body asleep).
void WakeFor(qvDynSimpleObject* object, bool moves) {
    if (moves && object->lump) qv_Physics_SetFrozen(object->lump, false);
}

// ---- Readers ----------------------------------------------------------------------------------------------

int GetMass(void* box, IStack& stack) {
    const qvDynSimpleObject* object = Touch(box, kQvDynScriptReadMass);
    stack.push_qvScalar(object ? object->mass : 0.0f);
    return 1;
}

int GetPos(void* box, IStack& stack) {
    qvDynSimpleObject* object = Touch(box, kQvDynScriptReadPlacement);
    if (!object) {
        stack.return_nil();
        return 1;
    }
    stack.push_qvV3Ref(reinterpret_cast<qvV3*>(object->worldMatrix.m[3]));
    return 1;
}

int GetDynamicsMatrix(void* box, IStack& stack) {
    qvDynSimpleObject* object = Touch(box, kQvDynScriptReadPlacement);
    stack.push_qvM34Ref(object ? &object->worldMatrix : nullptr);
    return 1;
}

int GetGlobalVelocity(void* box, IStack& stack) {
    const qvDynSimpleObject* object = Touch(box, kQvDynScriptReadVelocity);
    stack.push_qvV3(object ? object->velocity : qvV3{0, 0, 0});
    return 1;
}

int GetLocalVelocity(void* box, IStack& stack) {
    const qvDynSimpleObject* object = Touch(box, kQvDynScriptReadVelocity);
    qvV3 local{0, 0, 0};
    if (object) qv_V3_MulM34RotationTransposedTo(&local, object->velocity, object->worldMatrix);
    stack.push_qvV3(local);
    return 1;
}

int GetAngularVelocity(void* box, IStack& stack) {
    const qvDynSimpleObject* object = Touch(box, kQvDynScriptReadVelocity);
    stack.push_qvV3(object ? object->omega : qvV3{0, 0, 0});
    return 1;
}

int GetGlobalAngularVelocity(void* box, IStack& stack) {
    const qvDynSimpleObject* object = Touch(box, kQvDynScriptReadVelocity);
    qvV3 world{0, 0, 0};
    if (object) qv_Physics_GetWorldAngularVelocity(object, &world);
    stack.push_qvV3(world);
    return 1;
}

int GetSpeedXY(void* box, IStack& stack) {
    const qvDynSimpleObject* object = Touch(box, kQvDynScriptReadVelocity);
    // Y is up: the speed over the ground.
    stack.push_qvScalar(object ? std::sqrt(object->velocity.x * object->velocity.x + object->velocity.z * object->velocity.z)
                               : 0.0f);
    return 1;
}

int GetSpeedMPH(void* box, IStack& stack) {
    const qvDynSimpleObject* object = Touch(box, kQvDynScriptReadVelocity);
    stack.push_qvScalar(object ? qv_Physics_GetSpeedMPH(object) : 0.0f);
    return 1;
}

// ---- Writers ----------------------------------------------------------------------------------------------

// The object a velocity write may go to (marked as written), or null when there is none or it is refused.
// The setters do not also refuse a body whose lump has flag 0x200 set, as one description of them has it:
// that bit is the lump's MATRIX_CHANGED mark, set by every write of its matrix or colour and cleared by
// whoever consumes it, so such a refusal would make a script's velocity write depend on whether the body's
// matrix happened to have been written since, which no script can know or want.
qvDynSimpleObject* Writable(void* box, bool needsWorld) {
    qvDynSimpleObject* object = ObjectOf(box);
    if (!object || Fixed(object) || (needsWorld && !object->world)) return nullptr;
    object->scriptAccess |= kQvDynScriptWroteVelocity;
    return object;
}

int SetGlobalVelocity(void* box, IStack& stack) {
    qvV3 v;
    stack.get_qvV3(v);
    if (qvDynSimpleObject* object = Writable(box, true)) {
        WakeFor(object, !IsZero(v));
        object->velocity = v;
    }
    return 0;
}

int SetLocalVelocity(void* box, IStack& stack) {
    qvV3 v;
    stack.get_qvV3(v);
    if (qvDynSimpleObject* object = Writable(box, false)) {
        WakeFor(object, !IsZero(v));
        qv_V3_MulM34RotationTo(&object->velocity, v, object->worldMatrix);
    }
    return 0;
}

int SetAngularVelocity(void* box, IStack& stack) {
    qvV3 v;
    stack.get_qvV3(v);
    if (qvDynSimpleObject* object = Writable(box, false)) {
        WakeFor(object, !IsZero(v));
        object->omega = v;
    }
    return 0;
}

int SetGlobalAngularVelocity(void* box, IStack& stack) {
    qvV3 v;
    stack.get_qvV3(v);
    if (qvDynSimpleObject* object = Writable(box, false)) {
        WakeFor(object, !IsZero(v));
        qv_Physics_SetWorldAngularVelocity(object, v);
    }
    return 0;
}

using RecursiveOperation = void (*)(qvPhysicsObject* body, float min, float max, const qvV3& vector);

// The recursive operations act on a whole jointed hierarchy; the body's own locks do not stop them.
int Recursive(void* box, IStack& stack, RecursiveOperation operation) {
    qvV3 v;
    float first = 0.0f, second = 0.0f;
    stack.get_qvV3(v).get_qvScalar(first).get_qvScalar(second);
    qvDynSimpleObject* object = ObjectOf(box);
    if (!object) return 0;
    object->scriptAccess |= kQvDynScriptWroteVelocity;
    WakeFor(object, !IsZero(v));
    operation(object, first, second, v);
    return 0;
}

int SetLinearVelocityRecursive(void* box, IStack& stack) {
    return Recursive(box, stack, qv_Physics_SetLinearVelocityRecursive);
}
int AddLinearVelocityRecursive(void* box, IStack& stack) {
    return Recursive(box, stack, qv_Physics_AddLinearVelocityRecursive);
}
int AddAngularVelocityRecursive(void* box, IStack& stack) {
    return Recursive(box, stack, qv_Physics_AddAngularVelocityRecursive);
}

int Randomize(void* box, IStack& stack, bool needsWorld) {
    float s = 0.0f;
    stack.get_qvScalar(s);
    qvDynSimpleObject* object = ObjectOf(box);
    if (!object || (needsWorld && !object->world)) return 0;
    object->scriptAccess |= kQvDynScriptWroteVelocity;
    WakeFor(object, s != 0.0f);
    qv_Physics_OmegaRandomize(object, s);
    return 0;
}

int OmegaRandomize(void* box, IStack& stack) { return Randomize(box, stack, true); }
int OmegaRandomizeRecursive(void* box, IStack& stack) { return Randomize(box, stack, false); }

// Whether a body of this object's contact ring (linked through islandNext while the contact mark,
// islandNumber, is set) belongs to the other object's lump. No argument, nil or an empty value: false.
int GetIsCollidingWith(void* box, IStack& stack) {
    const qvDynSimpleObject* other = nullptr;
    if (stack.isClass(kQvLuaClassDynObject, 1)) {
        // Read without the stack reader's refusal of an empty value: an empty value collides with nothing.
        void* other_box = qv_LuaReadBox(static_cast<QV::CLuaStack&>(stack), kQvLuaClassDynObject);
        other = other_box ? ObjectOf(other_box) : nullptr;
    } else if (stack.size() == 0 || stack.isNil(1)) {
        stack.popFront(1);
    } else {
        qvDynSimpleObject* mistyped = nullptr;
        stack.get_qvDynSimpleObject(mistyped);  // raises the mismatch
    }
    const qvDynSimpleObject* object = ObjectOf(box);
    bool colliding = false;
    if (object && other && other->lump && object->islandNumber != 0) {
        int links = 0;
        for (const qvPhysicsObject* at = object->islandNext; at && at != object && links < kQvContactRingLinks;
             at = at->islandNext, ++links) {
            if (at->lump == other->lump) {
                colliding = true;
                break;
            }
        }
    }
    stack.push_qvBool(colliding);
    return 1;
}

}  // namespace

void qv_DynSimpleObject_InstallLuaMethods() {
    const struct {
        const char* name;
        int (*method)(void* box, IStack& stack);
    } rows[] = {
        {"GetMass", GetMass},
        {"GetPos", GetPos},
        {"GetDynamicsMatrix", GetDynamicsMatrix},
        {"GetGlobalVelocity", GetGlobalVelocity},
        {"GetLocalVelocity", GetLocalVelocity},
        {"GetAngularVelocity", GetAngularVelocity},
        {"GetGlobalAngularVelocity", GetGlobalAngularVelocity},
        {"GetSpeedXY", GetSpeedXY},
        {"GetSpeedMPH", GetSpeedMPH},
        {"SetGlobalVelocity", SetGlobalVelocity},
        {"SetLocalVelocity", SetLocalVelocity},
        {"SetAngularVelocity", SetAngularVelocity},
        {"SetGlobalAngularVelocity", SetGlobalAngularVelocity},
        {"SetLinearVelocityRecursive", SetLinearVelocityRecursive},
        {"AddLinearVelocityRecursive", AddLinearVelocityRecursive},
        {"AddAngularVelocityRecursive", AddAngularVelocityRecursive},
        {"OmegaRandomize", OmegaRandomize},
        {"OmegaRandomizeRecursive", OmegaRandomizeRecursive},
        {"GetIsCollidingWith", GetIsCollidingWith},
    };
    for (const auto& row : rows) qv_LuaSetValueMethod(kQvLuaClassDynObject, row.name, row.method);
    // The handles are tracked, so that a value a script keeps (and the position or matrix it handed out)
    // stops with its object.
    qv_LuaSetHandleWraps(kQvLuaClassDynObject,
                         [](void* object) { return &static_cast<qvDynSimpleObject*>(object)->luaWraps; });
}
