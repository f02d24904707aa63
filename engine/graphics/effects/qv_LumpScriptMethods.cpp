/*
 * Binds a set of native functions to the script class for lumps. Each handler takes its arguments
 * from the stack in call order, unwraps the lump from the value's box, acts on the lump or its
 * physics body, and returns the number of results it pushed. A missing lump or body does not raise
 * a script error: handlers with a result still push a default, the others do nothing. Pushes on a
 * body take two routes, either queued through the physics calls or applied at once, and only the
 * immediate force marks the body's flags. The install function at the end has to run before
 * scripts can call any of this.
 */
#include "engine/graphics/effects/qv_LumpScriptMethods.h"

#include <cmath>
#include <cstdint>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/binding/qv_LuaValueClasses.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/system/diag/qv_Log.h"

namespace {

// Miles per hour to metres per second, as the game has always rounded it.
constexpr float kMphToMetres = 0.447f;
// The body's flag for a velocity a script changed.
constexpr std::uint32_t kScriptVelocityFlag = 0x8000;

// Returns null after logging when the box is empty, so every caller has to test the result. The
// cast is unchecked: the box must really hold a lump. `method` serves only the log line.
QV::Lump* LumpOf(void* box, const char* method) {
    auto* lump = static_cast<QV::Lump*>(static_cast<qvLuaHandleBox*>(box)->object);
    if (!lump) qv_Log("qvLump:%s called on a value that holds no lump", method);
    return lump;
}

// Fraction 0 is the minimum corner, 1 the maximum; from 2 to 6, a fraction of 0.25 gives 3.
// Fractions outside 0 to 1 are not clamped and land outside the box.
qvV3 PlaceInBox(const qvBox& box, const qvV3& fraction) {
    return {box.min.x + (box.max.x - box.min.x) * fraction.x, box.min.y + (box.max.y - box.min.y) * fraction.y,
            box.min.z + (box.max.z - box.min.z) * fraction.z};
}

// A body with no world of its own uses the default world's step; with neither, the step is 0.
float StepSeconds(const qvPhysicsObject* body) {
    const qvPhysicsWorld* world = body->world ? body->world : qv_Physics_GetDefaultWorld();
    return world ? world->stepSeconds : 0.0f;
}

int GetDynamics(void* box, IStack& stack) {
    QV::Lump* lump = LumpOf(box, "GetDynamics");
    // The cast yields null for a physics object of another class as well as for none, and a value
    // is pushed either way so that the result count holds.
    stack.push_qvDynObject(lump ? dynamic_cast<qvDynSimpleObject*>(lump->physicsObject) : nullptr);
    return 1;
}

int GetPos(void* box, IStack& stack) {
    QV::Lump* lump = LumpOf(box, "GetPos");
    const qvM34 matrix = lump ? lump->localMatrix : qvM34{};
    // Row 3 of the matrix holds the translation.
    stack.push_qvV3(lump ? qvV3{matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]} : qvV3{0.0f, 0.0f, 0.0f});
    return 1;
}

int GetMatrix(void* box, IStack& stack) {
    QV::Lump* lump = LumpOf(box, "GetMatrix");
    qvM34 matrix{};
    if (lump) {
        matrix = lump->localMatrix;
    } else {
        // Without a lump the script gets an identity matrix, so transforming by it changes
        // nothing.
        matrix.m[0][0] = matrix.m[1][1] = matrix.m[2][2] = 1.0f;
    }
    stack.push_qvM34(matrix);
    return 1;
}

// AddForce and AddImpulse are one operation: a force through the centre of mass for one step.
int QueueForce(void* box, IStack& stack, const char* method) {
    qvV3 vector{};
    // Read before the lump is checked, as in the other handlers that take arguments.
    stack.get_qvV3(vector);
    QV::Lump* lump = LumpOf(box, method);
    if (lump && lump->physicsObject) qv_Physics_QueueForce(lump, vector);
    return 0;
}
int AddForce(void* box, IStack& stack) { return QueueForce(box, stack, "AddForce"); }
int AddImpulse(void* box, IStack& stack) { return QueueForce(box, stack, "AddImpulse"); }

int AddImpulseAt(void* box, IStack& stack) {
    qvV3 impulse{}, fraction{};
    stack.get_qvV3(impulse);
    stack.get_qvV3(fraction);
    QV::Lump* lump = LumpOf(box, "AddImpulseAt");
    if (!lump || !lump->physicsObject) return 0;
    qvBox bounds{};
    // A non-zero result means no bounds were found, so `bounds` must not be used.
    if (QV::Lump::GetHierarchyBounds(lump, &bounds, nullptr) != 0) {
        qv_Log("qvLump:AddImpulseAt: '%s' has no bounds to place the point in", lump->GetName() ? lump->GetName() : "");
        return 0;
    }
    // qv_Physics_QueueImpulseAtPoint leaves a body out of the world alone.
    qv_Physics_QueueImpulseAtPoint(lump, impulse, PlaceInBox(bounds, fraction));
    return 0;
}

int AddForceAt(void* box, IStack& stack) {
    qvV3 force{}, fraction{};
    stack.get_qvV3(force);
    stack.get_qvV3(fraction);
    QV::Lump* lump = LumpOf(box, "AddForceAt");
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return 0;
    // This box comes from the body's own shape, while AddImpulseAt uses the bounds of the whole
    // hierarchy, so the same fraction can mean a different point in the two methods.
    const qvBox bounds = body->shape ? body->shape->bounds : qvBox{};
    // The step length turns the force into an impulse: 600 over a step of 1/60 s amounts to 10.
    qv_Physics_ApplyImpulseAtPoint(lump, force, StepSeconds(body), PlaceInBox(bounds, fraction));
    body->flags |= kScriptVelocityFlag;
    return 0;
}

int LimitSpeedMPH(void* box, IStack& stack) {
    float speed = 0.0f;
    stack.get_qvScalar(speed);
    QV::Lump* lump = LumpOf(box, "LimitSpeedMPH");
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return 0;
    // A negative limit would turn the body round rather than slow it.
    if (!(speed >= 0.0f)) {
        qv_Log("qvLump:LimitSpeedMPH: a speed of %g caps nothing", static_cast<double>(speed));
        return 0;
    }
    const float limit = speed * kMphToMetres;
    // A reference, so the assignment below changes the body itself.
    qvV3& v = body->velocity;
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    // Comparing squares avoids a root when the speed is within the limit, and the strict test
    // means the division never sees a zero length. At 100 mph the limit is 44.7; a velocity of
    // (60, 0, 80) has length 100 and is scaled by 0.447 to (26.82, 0, 35.76), direction kept.
    if (squared > limit * limit) {
        const float scale = limit / std::sqrt(squared);
        v = {v.x * scale, v.y * scale, v.z * scale};
    }
    return 0;
}

int DeterministicRandom(void* box, IStack& stack) {
    qvU32 n = 0;
    stack.get_qvU32(n);
    QV::Lump* lump = LumpOf(box, "DeterministicRandom");
    std::int32_t result = 0;
    // With n = 1 the only possible answer is 0, which `result` already holds.
    if (lump && n != 1) {
        // A new generator is seeded on each call, so repeated calls with the same n agree for as
        // long as the user word is unchanged.
        QV::Random random(lump->userWord);
        result = random.GetInt(0, static_cast<std::int32_t>(n - 1));
    }
    stack.push_qvS32(result);
    return 1;
}

int ActivateVfxInstance(void* box, IStack& stack) {
    // Called without a name, it answers false before touching the lump.
    if (stack.size() == 0) {
        stack.push_qvBool(false);
        return 1;
    }
    const char* name = nullptr;
    stack.get_qvText(name);
    QV::Lump* lump = LumpOf(box, "ActivateVfxInstance");
    QV::Lump* found = lump ? QV::Lump::FindByName(lump, name) : nullptr;
    QV::LumpObject* object = found ? found->GetObject() : nullptr;
    QV::VFXInstance* instance = object ? object->AsVFXInstance() : nullptr;
    // An instance without an effect name is not started, yet the result below is still true: it
    // reports that an instance was found, not that it will play.
    if (instance && instance->GetEffectName()) instance->QueueStart();
    stack.push_qvBool(instance != nullptr);
    return 1;
}

}  // namespace

void qv_VFX_InstallLumpMethods() {
    const struct {
        const char* name;
        int (*method)(void* box, IStack& stack);
    } rows[] = {
        {"GetDynamics", GetDynamics},
        {"GetPos", GetPos},
        {"GetMatrix", GetMatrix},
        {"AddForce", AddForce},
        {"AddImpulse", AddImpulse},
        {"AddForceAt", AddForceAt},
        {"AddImpulseAt", AddImpulseAt},
        {"LimitSpeedMPH", LimitSpeedMPH},
        {"DeterministicRandom", DeterministicRandom},
        {"ActivateVfxInstance", ActivateVfxInstance},
    };
    // The row names are the names scripts call, so renaming one breaks the scripts that use it.
    for (const auto& row : rows) qv_LuaSetValueMethod(kQvLuaClassLump, row.name, row.method);
}
