// Joints and physics objects from the dynamics text form.
#include "engine/physics/core/qv_PhysicsText.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/objects/qv_CallbackRegistry.h"
#include "engine/system/text/qv_StringCText.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

// Compared with a squared length, so the root is taken only for vectors that pass the test.
constexpr float kQvTextTinySquared = kQvEpsilonSquared;

// The next line, compared without regard to case with a marker; false when there is no line.
bool qvTextMarker(qvScript* script, const char* marker, bool* matches) {
    const char* line = qv_Scripting_ReadLine(script);
    if (!line) return false;
    *matches = strcasecmp(line, marker) == 0;
    return true;
}

bool qvTextVector(qvScript* script, qvV3* v) { return qv_Scripting_ReadVector3(script, v->x, v->y, v->z); }

// Both spellings mean that the text names nothing, in any mix of upper and lower case.
bool qvTextIsNullName(const char* name) { return strcasecmp(name, "(null)") == 0 || strcasecmp(name, "null") == 0; }

// A unit vector, or the x axis when there is nothing to normalise.
qvV3 qvTextUnitOrX(const qvV3& v) {
    const float d2 = qv_V3_LengthSquared(v);
    if (d2 <= kQvTextTinySquared) return {1.0f, 0.0f, 0.0f};
    if (std::isinf(d2)) {
        // Components beyond the float square's range: normalise in double rather than make a zero.
        const double x = v.x, y = v.y, z = v.z;
        // For (3e19, 0, 4e19) the squares sum to 2.5e39, past a float's limit of about 3.4e38 but
        // well within a double's. The length is 5e19 and the result (0.6, 0, 0.8).
        const double length = std::sqrt(x * x + y * y + z * z);
        return {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)};
    }
    const float length = std::sqrt(d2);
    return {v.x / length, v.y / length, v.z / length};
}

// Unlike qvTextUnitOrX this has no fallback axis: a zero vector comes back as zero instead of
// being divided by its length.
qvV3 qvTextUnit(const qvV3& v) {
    const float length = qv_V3_Length(v);
    return length > 0.0f ? qvV3{v.x / length, v.y / length, v.z / length} : v;
}

// Lets each early return of qv_Joint_ReadText delete the half-read joint without clean-up code of
// its own.
struct qvTextJointDelete {
    void operator()(qvPhysicsJoint* joint) const { delete joint; }
};
using qvTextJointPtr = std::unique_ptr<qvPhysicsJoint, qvTextJointDelete>;

// Reads one limit record in full before allocating it, so a bad value leaves the joint's list
// untouched and at most the copied name to free. The reads must keep this order, because the text
// carries no field names.
int qvTextReadLimit(qvScript* script, qvPhysicsJoint* joint) {
    std::int32_t kind = 0;
    float value1 = 0.0f, value2 = 0.0f, threshold = 0.0f;
    qvV3 u{}, w{}, x1{}, x2{};
    if (!qv_Scripting_ReadInt(script, kind) || !qv_Scripting_ReadFloat(script, value1) ||
        !qv_Scripting_ReadFloat(script, value2) || !qvTextVector(script, &u) || !qvTextVector(script, &w) ||
        !qv_Scripting_ReadFloat(script, threshold)) {
        return kQvTextBadFormat;
    }
    const char* line = qv_Scripting_ReadLine(script);
    if (!line) return kQvTextBadFormat;
    qvJointLimitCallBack callback = nullptr;
    char* name = nullptr;
    // The line ends up in one of three forms. A registered name becomes the function pointer and
    // no text is kept, an unregistered name is kept as text with a null callback, and a null name
    // leaves both empty.
    if (qvNamedCallback found = qv_CallbackRegistry_FindByName(line)) {
        callback = reinterpret_cast<qvJointLimitCallBack>(found);
    } else if (!qvTextIsNullName(line)) {
        // The script readers share one line buffer, so the name must be copied before the vectors
        // below are read.
        name = qv_StrDup(line);
        if (!name) return kQvTextNoMemory;
    }
    if (!qvTextVector(script, &x1) || !qvTextVector(script, &x2)) {
        qv_Mem_Free(name);
        return kQvTextBadFormat;
    }
    qvPhysicsJointLimit* limit = qv_JointLimit_Alloc();
    if (!limit) {
        qv_Mem_Free(name);
        return kQvTextNoMemory;
    }
    limit->kind = kind;
    limit->joint = joint;
    limit->value1 = value1;
    limit->value2 = value2;
    // Only a cone limit has u and w brought to unit length. For other kinds they are stored
    // exactly as written, so their lengths survive.
    limit->u = kind == kQvLimitCone ? qvTextUnit(u) : u;
    limit->w = kind == kQvLimitCone ? qvTextUnit(w) : w;
    limit->weaknessThreshold = threshold;
    limit->weakness = callback;
    limit->name = name;
    // These two are normalised for every kind, and a vector too short to have a direction becomes
    // the x axis.
    limit->x1 = qvTextUnitOrX(x1);
    limit->x2 = qvTextUnitOrX(x2);
    // Each record goes to the head: reading reverses the written order.
    limit->next = joint->limits;
    joint->limits = limit;
    return 0;
}

// One half of the weakness record: class name, accumulated vector, then its limit line(s).
int qvTextReadWeaknessHalf(qvScript* script, qvJointWeaknessHalf* half, bool two_values) {
    const char* line = qv_Scripting_ReadLine(script);
    if (!line) return kQvTextBadFormat;
    const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    // The class finder is an installed service and may be absent. The object is then null, and the
    // class name is kept as text just as for a class the finder does not know.
    half->weaknessObject = services.findWeaknessClass ? services.findWeaknessClass(line) : nullptr;
    if (!half->weaknessObject && !qvTextIsNullName(line)) {
        half->name = qv_StrDup(line);
        if (!half->name) return kQvTextNoMemory;
    }
    if (!qvTextVector(script, &half->accumulated)) return kQvTextBadFormat;
    // The linear half ends with one float, its limit. The angular half ends with a pair read
    // together, the limit first and then secondValue.
    if (two_values) {
        float a = 0.0f, b = 0.0f;
        if (!qv_Scripting_ReadVector2(script, a, b)) return kQvTextBadFormat;
        half->limit = a;
        half->secondValue = b;
        return 0;
    }
    return qv_Scripting_ReadFloat(script, half->limit) ? 0 : kQvTextBadFormat;
}

}  // namespace

// Sets *out to null first and fills it only after the last read, so a caller sees either a
// complete joint, which it then owns, or null. Null with a result of 0 means that the text said
// there is no joint.
int qv_Joint_ReadText(qvScript* script, qvPhysicsJoint** out) {
    *out = nullptr;
    bool none = false;
    if (!qvTextMarker(script, "(no_joint)", &none)) return kQvTextBadFormat;
    if (none) return 0;

    qvTextJointPtr joint(qv_PhysicsJoint_New());
    if (!joint) return kQvTextNoMemory;
    std::int32_t type = 0;
    if (!qv_Scripting_ReadInt(script, type) || !qv_Scripting_ReadFloat(script, joint->jointValue)) return kQvTextBadFormat;
    joint->type = static_cast<std::int16_t>(type);
    // The table's order is the order of the vectors in the text; moving an entry would load values
    // into the wrong axes without any error.
    qvV3* vectors[] = {&joint->anchorA,      &joint->anchorB,      &joint->linearAxis1, &joint->linearAxis2,
                       &joint->angularAxis1, &joint->angularAxis2, &joint->thirdAxisA,  &joint->thirdAxisB};
    for (qvV3* v : vectors) {
        if (!qvTextVector(script, v)) return kQvTextBadFormat;
    }
    // The text has no rest axis of its own, so the rest position starts from the third axis just
    // read.
    joint->thirdAxisRest = joint->thirdAxisB;

    std::int32_t count = 0;
    // The count comes from the file and is checked before it drives the loop: 0 reads no records,
    // 64 is accepted, 65 is refused.
    if (!qv_Scripting_ReadInt(script, count) || count < 0 || count > kQvTextMaxLimits) return kQvTextBadFormat;
    for (std::int32_t i = 0; i < count; ++i) {
        if (const int error = qvTextReadLimit(script, joint.get())) return error;
    }

    if (!qvTextMarker(script, "(no_weakness)", &none)) return kQvTextBadFormat;
    if (!none) {
        // Zeroed memory gives both halves null names and objects, so a record abandoned halfway
        // holds no stray pointers when its joint is deleted.
        auto* weakness = static_cast<qvJointWeakness*>(qv_Mem_Alloc(sizeof(qvJointWeakness), QV_MEM_ZERO));
        if (!weakness) return kQvTextNoMemory;
        joint->weakness = weakness;  // freed with the joint from here on
        if (const int error = qvTextReadWeaknessHalf(script, &weakness->linear, false)) return error;
        if (const int error = qvTextReadWeaknessHalf(script, &weakness->angular, true)) return error;
    }
    *out = joint.release();
    return 0;
}

// Reads the whole text before it makes the lump, so a failure has only the shape and the joints to
// give back. The joints come last, in the order current, then stored.
int qv_PhysicsObject_ReadText(qvScript* script, QV::Lump** out) {
    *out = nullptr;
    char name[kQvScriptMaxLine + 1] = "unknown_object";
    // A missing or empty line keeps the default name and is not an error.
    if (const char* line = qv_Scripting_ReadLine(script); line && line[0]) {
        std::strncpy(name, line, sizeof name - 1);
        // strncpy writes no terminator when the line fills the space it is given.
        name[sizeof name - 1] = '\0';
    }
    float mass = 0.0f, density = 0.0f;
    qvV3 centre{}, inertia{};
    // These four results are remembered rather than returned as errors. A value that cannot be
    // read leaves the body with what qv_Lump_CreatePhysics gave it.
    const bool have_mass = qv_Scripting_ReadFloat(script, mass);
    const bool have_density = qv_Scripting_ReadFloat(script, density);
    const bool have_centre = qvTextVector(script, &centre);
    const bool have_inertia = qvTextVector(script, &inertia);

    // Without the shape reader the joint lines would be misread as shape lines: refuse instead.
    const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    qvShape* shape = nullptr;
    if (!services.readShape || services.readShape(script, &shape) != 0) {
        qv_Log("Physics object %s: its collision shape cannot be read\n", name);
        return kQvTextBadFormat;
    }
    qvPhysicsJoint* joint = nullptr;
    qvPhysicsJoint* stored = nullptr;
    int error = qv_Joint_ReadText(script, &joint);
    // Read only after the first joint succeeded, since after an error the script may stand in the
    // middle of a joint.
    if (error == 0) error = qv_Joint_ReadText(script, &stored);
    if (error != 0) {
        // If the second read failed, the first joint is complete and still owned here. The stored
        // joint needs no delete, because a failed read leaves it null.
        delete joint;
        if (shape) shape->Release();
        qv_Log("Physics object %s: its joints cannot be read (%d)\n", name, error);
        return error;
    }

    auto* lump = new QV::Lump(name);
    qv_Lump_CreatePhysics(lump, shape, nullptr);
    if (shape) shape->Release();  // the body holds its own reference
    qvPhysicsObject* body = lump->physicsObject;
    // Must follow qv_Lump_CreatePhysics, which makes the body; the values read then replace the
    // ones it started with.
    if (have_mass) body->mass = mass;
    if (have_density) body->density = density;
    if (have_centre) body->centreOfMass = centre;
    if (have_inertia) body->inertia = inertia;
    // The body takes over both joints, and nothing after this point can fail.
    body->joint = joint;
    body->storedJoint = stored;
    *out = lump;
    return 0;
}
