// "[DYNAMICS]" sections: reading one into a body, writing one back, rewriting a script's sections.
#include "engine/dynamics/descriptions/qv_DynSection.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/model/qv_ModelShapes.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/dynamics/descriptions/qv_DynToolObjects.h"
#include "engine/dynamics/body/qv_DynBodySetup.h"
#include "engine/dynamics/constraints/qv_DynConstraint.h"
#include "engine/dynamics/descriptions/qv_DynBlocks.h"
#include "engine/dynamics/descriptions/qv_DynSectionFlags.h"
#include "engine/dynamics/descriptions/qv_DynTextOut.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/system/diag/qv_Log.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Reads a "[DYNAMICS]" section into a simulated body on a lump, writes such a section from a body,
// and rewrites all these sections of a script. Reading has two phases: the entries are first
// gathered in qvSectionValues, in whatever order they come, and only then is the body made and the
// values applied to it. Entries that need a live body are kept as script positions and read last.
// Rewriting scans the old sections for entries the writer does not know, builds the complete new
// text by walking the lump tree, and touches the script only when that text exists.
constexpr float kQvSolidMass = 1000.0f;
// Used when the section has no "distribution" entry.
constexpr float kQvDefaultDistribution = 0.5f;
constexpr const char* kQvNoMassTitle = "Dynamics object has no mass";
// A part of the world with more faces than this gets an octree of its model, when it is large enough
// (box volume above kQvPartOfWorldOctreeVolume) for the tree to pay; a small one is reported.
constexpr int kQvPartOfWorldOctreeFaces = 2000;
constexpr float kQvPartOfWorldOctreeVolume = 8000.0f;

// The tags the writer knows, in its order.
constexpr const char* kQvKnownTags[] = {
    "lump_name",      "mass",          "density",       "moments",          "distribution",
    "centre_of_mass", "shape",         "inf_mass",      "inf_mi",           "ignore_world",
    "solid",          "double_omega_limit", "group",    "ignore_group",     "child_joint",
    "world_joint",    "axis_spring",   "angular_damper", "substance",       "angular_acceleration",
    "linear_acceleration", "ignore_gravity", "breakable", "stop_sinking_into_ground", "drivable_on",
    "part_of_world",  "collision",     "buoyant",       "buoyancy_relative_to_com", "sphere_rolling_resistance",
};
// An entry whose tag is in the table is dropped at a rewrite, because the writer is expected to
// print it again; other entries are carried over as raw text. "dyn_delegate" is read but not
// written, and so is absent here. A tag newly taught to the writer must be added, or rewritten
// sections would hold it twice.
static_assert(sizeof kQvKnownTags / sizeof kQvKnownTags[0] == 30, "the writer knows thirty tags");

// The tag of an entry line ("<tag>..."), bounded: false when the line is not an entry.
bool QvTagOf(const char* line, char (&tag)[kQvDynTagMax + 1]) {
    // Cleared first, so that tag is a valid empty string even when the answer is false.
    tag[0] = '\0';
    if (!line || line[0] != '<') return false;
    int n = 0;
    // Stops at '>', at the end of the line or after kQvDynTagMax characters; the extra byte of the
    // array takes the terminator. "<mass>" gives "mass".
    for (const char* p = line + 1; *p && *p != '>' && n < kQvDynTagMax; ++p) tag[n++] = *p;
    tag[n] = '\0';
    return true;
}

bool QvIs(const char* tag, const char* name) { return strcasecmp(tag, name) == 0; }

const char* QvScriptName(const qvScript* script) { return script && script->name ? script->name : "(text)"; }

// Shapes are counted references and are released, while the add-on objects below are deleted
// outright.
struct qvShapeRelease {
    void operator()(qvShape* shape) const { shape->Release(); }
};
using qvShapePtr = std::unique_ptr<qvShape, qvShapeRelease>;
struct qvObjectDelete {
    template <class T>
    void operator()(T* object) const { delete object; }
};
template <class T>
using qvOwned = std::unique_ptr<T, qvObjectDelete>;

// What the entries of one section asked for.
struct qvSectionValues {
    // Preset to the root by the reader, so a section without "lump_name" describes the root.
    QV::Lump* target = nullptr;
    // Stays -1 until a mass has been read; hasMass, not the number, tells whether there is one.
    float mass = -1.0f;
    bool hasMass = false;
    float distribution = kQvDefaultDistribution;
    std::int32_t substance = 0;
    bool hasCentre = false;
    qvV3 centre = {};
    bool hasMoments = false;
    qvV3 moments = {};
    // Holds one reference until the section has been read, on failure as well as on success.
    qvShapePtr shape;
    bool hasShape = false;
    // One bit per group number. The ignored groups are gathered as set bits and inverted only when
    // they become the collision mask.
    std::uint32_t groups = 0;
    std::uint32_t ignored = 0;
    bool buoyant = false;
    float buoyancy = 0.0f;
    qvV3 buoyancyAxis = {0.0f, 1.0f, 0.0f};
    float rollingResistance = 0.0f;
    // On unless "ignore_gravity" or "inf_mass" turns it off.
    bool gravity = true;
    bool solid = false, infMass = false, infMi = false, ignoreWorld = false, doubleOmega = false;
    bool stopSinking = false, partOfWorld = false, buoyancyRelative = false, drivable = false;
    // The add-on objects belong to this struct until they are released to the body, so a section
    // given up half way deletes them.
    qvOwned<qvIDynBreakableObject> breakable;
    qvOwned<qvIDynCollisionDelegate> collision;
    qvOwned<qvIDynSimpleObjectDelegate> delegate;
    // Where the values of the entries read after the body exists begin (-1: no such entry).
    std::int32_t worldJoint = -1, childJoint = -1, axisSpring = -1, damper = -1, linear = -1, angular = -1;
};

// A class line and the value lines after it, joined by "\n".
bool QvReadClass(qvScript* script, std::string* name, std::string* text) {
    const char* line = qv_Scripting_ReadValueLine(script);
    if (!line) return false;
    *name = line;
    // The name had to be copied before this call, since the script readers share one line buffer
    // and reading on overwrites the line.
    qv_Scripting_ReadText(script, *text);
    return true;
}

// Makes the object that a class line names and parks it in v. An entry without a class line, or a
// class the factory cannot make, leaves v as it was.
void QvReadAddOn(qvScript* script, const char* tag, qvSectionValues& v, void* context) {
    std::string name, text;
    if (!QvReadClass(script, &name, &text)) return;
    // Only points into the local text, which is gone when this function returns, so the parameters
    // are good for the factory call and no longer.
    qvDynCreationParameters parameters{text.c_str(), context};
    if (QvIs(tag, "breakable")) {
        qvIDynBreakableObject* object = nullptr;
        int result = 0;
        if (!qv_ClassFactory_CreateBreakable(name.c_str(), &parameters, &object, &result)) return;
        // A non-zero result is reported, but the object is still used.
        if (result != 0) qv_Log("\tError in accessory %s (%d)\n", QvScriptName(script), result);
        // A second entry of the same kind replaces the first, and reset deletes the earlier
        // object.
        v.breakable.reset(object);
    } else if (QvIs(tag, "collision")) {
        if (auto* object = qv_ClassFactory_CreateCollisionDelegate(name.c_str(), &parameters)) v.collision.reset(object);
    } else {
        // Reached for "dyn_delegate", the only other tag the caller passes on.
        if (auto* object = qv_ClassFactory_CreateSimpleObjectDelegate(name.c_str(), &parameters)) v.delegate.reset(object);
    }
}

bool QvReadVector(qvScript* script, qvV3* out) { return qv_Scripting_ReadVector3(script, out->x, out->y, out->z); }

// Reads one entry's values; false when the section must be given up (its lump does not exist).
bool QvReadEntry(qvScript* script, const char* tag, QV::Lump* root, qvSectionValues& v, void* context) {
    // The entry line has been consumed, so this is where the values begin. The entries that need a
    // body store it and are read again from here.
    const std::int32_t at = qv_Scripting_GetPosition(script);
    if (QvIs(tag, "lump_name")) {
        const char* line = qv_Scripting_ReadValueLine(script);
        // A copy in place of the shared line buffer, which also turns a missing line into an empty
        // name.
        const std::string name = line ? line : "";
        v.target = QV::Lump::FindByName(root, name.c_str());
        // Nothing has been applied to a lump at this point, so giving up leaves the tree as it
        // was.
        if (!v.target) {
            qv_Log("DynAccessory Could not find %s in %s\n", name.c_str(), QvScriptName(script));
            return false;
        }
    } else if (QvIs(tag, "mass")) {
        // A mass line that is not a value counts as no mass (a body of mass -1 cannot be simulated).
        v.hasMass = qv_Scripting_ReadFloat(script, v.mass);
        if (!v.hasMass) v.mass = -1.0f;
    } else if (QvIs(tag, "moments")) {
        v.hasMoments = QvReadVector(script, &v.moments);
    } else if (QvIs(tag, "distribution")) {
        qv_Scripting_ReadFloat(script, v.distribution);
    } else if (QvIs(tag, "centre_of_mass")) {
        v.hasCentre = QvReadVector(script, &v.centre);
    } else if (QvIs(tag, "shape")) {
        qvShape* shape = nullptr;
        // A malformed shape is only logged. Like "(no_shape)", it leaves hasShape as it was, so
        // without another shape entry the body gets the default one unless it is part of the
        // world.
        if (qv_DynIO_ReadShape(script, &shape) != 0) {
            qv_Log("Could not load shape for %s\n", QvScriptName(script));
        } else if (shape) {
            v.shape.reset(shape);
            v.hasShape = true;
        }
    } else if (QvIs(tag, "solid")) {
        v.solid = true;
    } else if (QvIs(tag, "inf_mass")) {
        v.infMass = true;
        // A body of infinite mass is not given to gravity, even without an "ignore_gravity" entry.
        v.gravity = false;
    } else if (QvIs(tag, "inf_mi")) {
        v.infMi = true;
    } else if (QvIs(tag, "ignore_world")) {
        v.ignoreWorld = true;
    } else if (QvIs(tag, "double_omega_limit")) {
        v.doubleOmega = true;
    } else if (QvIs(tag, "group") || QvIs(tag, "ignore_group")) {
        std::uint32_t n = 0;
        // Entries add up, one bit each. Group 3 sets bit 3 (value 8); the remainder keeps the
        // shift below 32, so 35 lands on bit 3 as well.
        if (qv_Scripting_ReadUnsigned(script, n)) (QvIs(tag, "group") ? v.groups : v.ignored) |= 1u << (n % 32);
    } else if (QvIs(tag, "world_joint")) {
        // Only the place is noted, as the slot for the joint is in a body that does not exist yet.
        // With repeated entries the last one counts.
        v.worldJoint = at;
    } else if (QvIs(tag, "child_joint")) {
        v.childJoint = at;
    } else if (QvIs(tag, "axis_spring")) {
        v.axisSpring = at;
    } else if (QvIs(tag, "angular_damper")) {
        v.damper = at;
    } else if (QvIs(tag, "linear_acceleration")) {
        v.linear = at;
    } else if (QvIs(tag, "angular_acceleration")) {
        v.angular = at;
    } else if (QvIs(tag, "substance")) {
        qv_Scripting_ReadInt(script, v.substance);
    } else if (QvIs(tag, "ignore_gravity")) {
        v.gravity = false;
    } else if (QvIs(tag, "breakable") || QvIs(tag, "collision") || QvIs(tag, "dyn_delegate")) {
        // The three add-on kinds share one reader, which tells them apart by the tag.
        QvReadAddOn(script, tag, v, context);
    } else if (QvIs(tag, "stop_sinking_into_ground")) {
        v.stopSinking = true;
    } else if (QvIs(tag, "part_of_world")) {
        v.partOfWorld = true;
    } else if (QvIs(tag, "buoyant")) {
        v.buoyant = true;
        qvV3 axis = {};
        qv_Scripting_ReadFloat(script, v.buoyancy);
        QvReadVector(script, &axis);
        const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        // Written as "not greater than 0" so that a NaN length is caught too; isfinite catches the
        // infinite one. Either would spoil the division below.
        if (!(length > 0.0f) || !std::isfinite(length)) {
            qv_Log("ERROR: Accessory %s has 0 length buoyancy axis. Setting to {0,1,0}.\n", QvScriptName(script));
            v.buoyancyAxis = {0.0f, 1.0f, 0.0f};
        } else {
            // Stored at unit length: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
            v.buoyancyAxis = {axis.x / length, axis.y / length, axis.z / length};
        }
    } else if (QvIs(tag, "buoyancy_relative_to_com")) {
        v.buoyancyRelative = true;
    } else if (QvIs(tag, "drivable_on")) {
        v.drivable = true;
    } else if (QvIs(tag, "sphere_rolling_resistance")) {
        qv_Scripting_ReadFloat(script, v.rollingResistance);
    }
    // "density" and unknown tags: their value lines are passed over by the next entry search.
    return true;
}

// The shape the body gets when the section names none.
qvShape* QvDefaultShape(QV::Lump* lump) {
    QV::LumpObject* object = lump->GetObject();
    // The lump's own model is the first choice. Without a model, or when no shape comes of it, a
    // box around the lump's hierarchy has to do.
    if (const QV::Model* model = object ? object->GetModel() : nullptr) {
        if (qvShape* shape = qv_Shape_CreateFromModel(model, 0)) return shape;
    }
    qvBox box{};
    QV::Lump::GetHierarchyBounds(lump, &box, nullptr);
    qvForm* form = qv_Form_CreateBoxFromBounds(box);
    // The answer can be null, and the caller passes that on to qv_Lump_MakeDynamic as a body
    // without a shape.
    if (!form) return nullptr;
    qvShape* shape = qv_Shape_CreateFromForm(form);
    form->Release();  // the shape holds its own reference
    return shape;
}

void QvSetParameter(QV::Lump* lump, int n, qvCollisionValue value) { SetCollisionParameter(n, lump, value); }

// A big part of the world is queried face by face: its model gets an octree of its own.
void QvPartOfWorldOctree(QV::Lump* lump, const qvScript* script) {
    QV::LumpObject* object = lump->GetObject();
    QV::Model* model = object ? object->GetModel() : nullptr;
    // A lump without a model has no faces to sort, so there is nothing to do or to report.
    if (!model) return;
    const int faces = qv_Model_GetFaceCount(model);
    if (faces <= kQvPartOfWorldOctreeFaces) return;
    const qvV3 size = {model->boundMax.x - model->boundMin.x, model->boundMax.y - model->boundMin.y,
                       model->boundMax.z - model->boundMin.z};
    const float volume = size.x * size.y * size.z;
    // The volume must exceed the limit: a model of 30 x 10 x 30 (9000) gets a tree, while one of
    // 20 x 20 x 20 (exactly 8000) is only logged.
    if (volume > kQvPartOfWorldOctreeVolume) {
        // A model that already has its tree keeps it.
        if (!model->octree) qv_Model_BuildOctree(model);
    } else {
        qv_Log("'%s' Small Part of World accessory has %d faces in %s\n", lump->name ? lump->name : "", faces,
               QvScriptName(script));
    }
}

// Applies the gathered values that are plain settings of the lump and its body. It needs the body,
// so it runs after qv_Lump_MakeDynamic.
void QvApplyFlags(QV::Lump* lump, qvPhysicsObject* body, const qvSectionValues& v, const qvScript* script) {
    // Sets the same parameters as "inf_mi" (9), "inf_mass" (10) and "ignore_world" (0) together,
    // and clears parameter 7 besides.
    if (v.solid) {
        QvSetParameter(lump, 7, 0);
        QvSetParameter(lump, 9, 1);
        QvSetParameter(lump, 10, 1);
        QvSetParameter(lump, 0, 1);
    }
    if (v.hasMoments) {
        qv_DynController_SetAttribute(qv_Physics_HolderOf(lump), kQvAttrInertia, &v.moments, 0, 0, nullptr);
    }
    if (v.infMass) QvSetParameter(lump, 10, 1);
    if (v.infMi) QvSetParameter(lump, 9, 1);
    if (v.ignoreWorld) QvSetParameter(lump, 0, 1);
    if (v.doubleOmega) body->stateFlags |= kQvStateDoubleSpinLimit;
    // The option word exists only in qvDynSimpleObject; for another class of body the wish has no
    // effect.
    if (auto* simple = dynamic_cast<qvDynSimpleObject*>(body)) {
        if (v.stopSinking) simple->optionWord |= kQvDynOptionStopSinking;
    }
    if (v.drivable) body->stateFlags2 |= kQvState2Drivable;
    if (v.partOfWorld) {
        body->stateFlags2 |= kQvState2PartOfWorld;
        QvPartOfWorldOctree(lump, script);
    }
    // The medium settings are asked for only when one of the two entries was present.
    if (v.buoyant || v.buoyancyRelative) {
        qvDynMediumBody& medium = qv_DynMedium_BodySettings(lump);
        if (v.buoyant) {
            medium.flags |= kQvMediumBodyBuoyant;
            medium.buoyancy = v.buoyancy;
            medium.buoyancyAxis = v.buoyancyAxis;
        }
        if (v.buoyancyRelative) medium.flags |= kQvMediumBodyCentreRelative;
    }
    // Written even without an entry, in which case it is the default 0.
    body->rollingResistance = v.rollingResistance;
    QvSetParameter(lump, 1, v.groups);
    // Parameter 2 is a mask of the groups that do count. With "ignore_group" 3 the ignored bits
    // are 8 and the mask is 0xFFFFFFF7; with none ignored it is all ones.
    QvSetParameter(lump, 2, ~v.ignored);
}

bool QvIsSolid(const qvPhysicsObject* body) {
    // kQvStateFixed is compared as a whole, so a body with only some of its bits is not solid.
    return (body->stateFlags & kQvStateFixed) == kQvStateFixed;
}

// A joint block at a remembered entry into the slot: false when the block is malformed.
bool QvReadJointAt(qvScript* script, std::int32_t at, qvPhysicsJoint** slot, qvPhysicsObject* body) {
    qv_Scripting_SetPosition(script, at);
    qvPhysicsJoint* joint = nullptr;
    if (qv_DynIO_ReadJoint(script, &joint) != 0) return false;
    // The old joint goes only after the new block has parsed, so a malformed block leaves the slot
    // as it was. "(no_joint)" parses to null and empties the slot.
    qv_PhysicsJoint_Release(*slot);
    *slot = joint;
    // Reported only; the joint stays in place.
    if (joint && QvIsSolid(body)) qv_Log("%s Solid object has a joint\n", QvScriptName(script));
    return true;
}

// The entries whose values need the body; false when a joint block is malformed.
bool QvReadLateEntries(qvScript* script, QV::Lump* lump, qvPhysicsObject* body, const qvSectionValues& v) {
    // The reads below jump back into the section. The cursor must return to its end on success and
    // failure alike, or a caller looking for the next section would meet this one again.
    const std::int32_t end = qv_Scripting_GetPosition(script);
    bool ok = true;
    if (v.worldJoint >= 0) ok = QvReadJointAt(script, v.worldJoint, &body->storedJoint, body);
    // Each step runs only while ok holds, so a malformed joint ends the work at once. The entries
    // after the joints are optional: when their values cannot be read they are skipped and ok
    // stays true.
    if (ok && v.childJoint >= 0) ok = QvReadJointAt(script, v.childJoint, &body->joint, body);
    if (ok && v.axisSpring >= 0) {
        qv_Scripting_SetPosition(script, v.axisSpring);
        float strength = 0.0f;
        qvV3 axis = {};
        if (qv_Scripting_ReadFloat(script, strength) && QvReadVector(script, &axis)) {
            // The null second lump makes a constraint on this body alone, the sort that
            // QvWriteConstraints writes back.
            qv_DynConstraint_AddAxisAlignment(lump, nullptr, strength, axis);
        }
    }
    if (ok && v.damper >= 0) {
        qv_Scripting_SetPosition(script, v.damper);
        float rate = 0.0f;
        if (qv_Scripting_ReadFloat(script, rate)) qv_DynConstraint_AddAngularDamping(lump, rate);
    }
    if (ok && v.linear >= 0) {
        qv_Scripting_SetPosition(script, v.linear);
        qvV3 a = {};
        if (QvReadVector(script, &a)) qv_Physics_AddAcceleration(lump, a);
    }
    if (ok && v.angular >= 0) {
        qv_Scripting_SetPosition(script, v.angular);
        qvV3 a = {};
        if (QvReadVector(script, &a)) qv_Physics_AddAngularAcceleration(lump, a);
    }
    qv_Scripting_SetPosition(script, end);
    return ok;
}

}  // namespace

// ---- Reading ------------------------------------------------------------------------------------------------

QV::Lump* qv_DynIO_ReadDynamicsSection(qvScript* script, QV::Lump* root, void* context) {
    // Runs in a fixed order: gather the entries, settle mass, shape and centre, make the body,
    // hand over the add-on objects, apply the flags, enter the medium, and last read the entries
    // that needed the body.
    if (!script || !root) return nullptr;
    qvSectionValues v;
    v.target = root;
    char entry[kQvScriptMaxLine + 2];
    // Entries may come in any order, "lump_name" after "mass" for instance, so nothing is applied
    // before the loop has seen them all.
    while (qv_Scripting_NextEntry(script, entry, sizeof entry)) {
        char tag[kQvDynTagMax + 1];
        if (!QvTagOf(entry, tag)) continue;
        if (!QvReadEntry(script, tag, root, v, context)) return nullptr;
    }
    QV::Lump* lump = v.target;

    // The mass: a body without one cannot move; the data is at fault and the section is refused.
    if (!v.hasMass && v.solid) v.mass = kQvSolidMass;
    // A readable mass entry wins over the mass of a solid body; a section that has neither ends
    // here.
    if (!v.hasMass && !v.solid) {
        qv_Log("%s: %s\n", kQvNoMassTitle, lump->name ? lump->name : "");
        return nullptr;
    }
    // A part of the world may go without a shape: its pointer then stays null instead of being
    // filled with a default.
    if (!v.hasShape && !v.partOfWorld) v.shape.reset(QvDefaultShape(lump));
    qvV3 centre = {};
    if (v.hasCentre) {
        centre = v.centre;
    } else if (v.shape && v.shape->forms) {
        // Brings the bounds up to date before the box is read from them.
        v.shape->UpdateBounds(true);
        if (const qvBox* box = v.shape->forms->Bounds()) {
            centre = {(box->min.x + box->max.x) * 0.5f, (box->min.y + box->max.y) * 0.5f, (box->min.z + box->max.z) * 0.5f};
        }
    }
    // get() only lends the shape; the section's own reference is still released when v goes out of
    // scope.
    if (!qv_Lump_MakeDynamic(lump, v.shape.get(), v.mass, v.substance, v.distribution, &centre)) return nullptr;
    // Fetched only now, because the call above is what gives the lump its body.
    qvPhysicsObject* body = lump->physicsObject;

    if (v.breakable) {
        if (body->breakable) body->breakable->Release();
        // release() moves the ownership to the body; without it v would delete the object on
        // return.
        body->breakable = v.breakable.release();
    }
    auto* simple = dynamic_cast<qvDynSimpleObject*>(body);
    // A delegate is deleted only when the ownership bit says that it belongs to the body. The bit
    // must then be cleared, because the default delegate installed next is not the body's to
    // delete.
    if (simple && (simple->ownership & kQvPhysOwnedDelegate)) {
        delete simple->delegate;
        simple->ownership &= ~kQvPhysOwnedDelegate;
    }
    body->delegate = qv_Physics_DefaultDelegate();
    // Only a simple object has the ownership word that gets its delegate deleted later. For other
    // bodies the new delegate stays in v and goes with it.
    if (v.delegate && simple) {
        body->delegate = v.delegate.release();
        simple->ownership |= kQvPhysOwnedDelegate;
    }
    if (v.collision) {
        if (simple) {
            // A delegate marked as borrowed is left alone. The mark is cleared for the new one,
            // which belongs to the body.
            if (!(simple->ownership & kQvPhysBorrowedCollisionDelegate)) delete simple->extra;
            simple->ownership &= ~kQvPhysBorrowedCollisionDelegate;
            simple->extra = v.collision.release();
        }
    }
    QvApplyFlags(lump, body, v, script);
    if (v.gravity) {
        qv_DynVolume_AddToDefaultTree(lump);
        qvDynMediumBody& medium = qv_DynMedium_BodySettings(lump);
        // Sets the mode, kind and medium only; the buoyancy flags that QvApplyFlags may have put
        // in the same settings are kept.
        medium.mode = kQvMediumGravity | kQvMediumDrag;
        medium.kind = 1;
        medium.medium = qv_DynMedium_Air();
    }
    if (!QvReadLateEntries(script, lump, body, v)) return nullptr;
    return lump;
}

// ---- Writing ------------------------------------------------------------------------------------------------

namespace {

// True when at least one of the bits is set, unlike QvIsSolid, which wants all of them.
bool QvHas(const qvPhysicsObject* body, std::uint32_t bit) { return (body->stateFlags & bit) != 0; }

bool QvWriteFlags(qvDynTextOut& out, QV::Lump* lump, const qvPhysicsObject* body) {
    const bool inf_mi = QvHas(body, kQvStateLockRotation);
    const bool inf_mass = QvHas(body, kQvStateLockTranslation);
    const bool ignore_world = QvHas(body, kQvStateHeldByCache);
    const auto* simple = dynamic_cast<const qvDynSimpleObject*>(body);
    // A body of another class counts as having no options.
    const std::uint32_t options = simple ? simple->optionWord : 0;
    // The three flags together are what a "solid" entry sets, so they are folded back into that
    // one tag.
    if (inf_mi && inf_mass && ignore_world) {
        if (!out.Print("<%s>\n\r\n", "solid")) return false;
    } else {
        const struct {
            bool set;
            const char* tag;
        } rows[] = {{inf_mi, "inf_mi"},
                    {inf_mass, "inf_mass"},
                    {ignore_world, "ignore_world"},
                    {(options & kQvDynOptionStopSinking) != 0, "stop_sinking_into_ground"}};
        for (const auto& row : rows) {
            if (row.set && !out.Print("<%s>\n\r\n", row.tag)) return false;
        }
    }
    if ((body->stateFlags2 & kQvState2Drivable) && !out.Print("<%s>\n\r\n", "drivable_on")) return false;
    if ((body->stateFlags2 & kQvState2PartOfWorld) && !out.Print("<%s>\r\n\r\n", "part_of_world")) return false;
    // Asks with FindBody, which can answer null, so a body without medium settings writes no
    // buoyancy entries.
    if (const qvDynMediumBody* medium = qv_DynMedium_FindBody(lump)) {
        if (medium->flags & kQvMediumBodyBuoyant) {
            const qvV3& a = medium->buoyancyAxis;
            if (!out.Print("<%s>\r\n%f\r\n%f,%f,%f\r\n\r\n", "buoyant", medium->buoyancy, a.x, a.y, a.z)) return false;
        }
        if ((medium->flags & kQvMediumBodyCentreRelative) && !out.Print("<%s>\r\n\r\n", "buoyancy_relative_to_com")) {
            return false;
        }
    }
    // 0 is what the reader assumes without the entry, so it is left out.
    if (body->rollingResistance != 0.0f &&
        !out.Print("<%s>\r\n%f\r\n\r\n", "sphere_rolling_resistance", body->rollingResistance)) {
        return false;
    }
    return true;
}

// Mass, moments and centre are written in every case, so reading the section back takes them from
// the text instead of falling back to the centre of a form's box. Substance 0 is the reader's
// default and is omitted.
bool QvWriteMass(qvDynTextOut& out, const qvPhysicsObject* body) {
    const qvV3& i = body->inertia;
    const qvV3& c = body->centreOfMass;
    if (!out.Print("<%s>\n%f\n\r\n", "mass", body->mass) ||
        !out.Print("<%s>\n%f,%f,%f\n\r\n", "moments", i.x, i.y, i.z) ||
        !out.Print("<%s>\n%f,%f,%f\n\r\n", "centre_of_mass", c.x, c.y, c.z)) {
        return false;
    }
    return body->substance == 0 || out.Print("<%s>\n%d\n\r\n", "substance", static_cast<int>(body->substance));
}

bool QvWriteGroups(qvDynTextOut& out, QV::Lump* lump) {
    // Preset to "in no group, ignoring none", the values that print nothing.
    qvCollisionValue groups = 0, mask = ~qvCollisionValue{0};
    GetCollisionParameter(1, lump, &groups);
    GetCollisionParameter(2, lump, &mask);
    const auto group_word = static_cast<std::uint32_t>(groups);
    const auto mask_word = static_cast<std::uint32_t>(mask);
    for (int n = 0; n < 32; ++n) {
        // The shift binds tighter than the mask, so this tests bit n. A word of 9 writes groups 0
        // and 3.
        if ((group_word >> n & 1u) && !out.Print("<%s>\n%d\n\r\n", "group", n)) return false;
    }
    if (mask_word != 0xFFFFFFFFu) {
        for (int n = 0; n < 32; ++n) {
            // A cleared bit is an ignored group: the mask 0xFFFFFFF7 writes "ignore_group" 3,
            // which the reader inverts again.
            if (!(mask_word >> n & 1u) && !out.Print("<%s>\n%d\n\r\n", "ignore_group", n)) return false;
        }
    }
    return true;
}

bool QvWriteJoint(qvDynTextOut& out, const char* tag, const qvPhysicsJoint* joint) {
    // An empty slot writes no entry at all, so the "(no_joint)" form does not appear here.
    if (!joint) return true;
    return out.Print("<%s>\r\n", tag) && out.Took(qv_DynIO_WriteJoint(out.Cursor(), out.Left(), joint)) &&
           out.Append("\r\n");
}

// Axis springs and angular dampers that hold the body alone, in list order.
bool QvWriteConstraints(qvDynTextOut& out, QV::Lump* lump) {
    for (const qvDynConstraint* c = qv_DynConstraint_First(); c; c = c->next) {
        // The list holds the constraints of other lumps as well. Those that tie two lumps together
        // have no entry in a section, and those marked as removed are passed over.
        if (c->a != lump || c->b || c->removed) continue;
        if (c->kind == kQvConstraintAxisAlignment) {
            if (!out.Print("<%s>\n%f\r\n", "axis_spring", c->stiffness) ||
                !out.Print("%f,%f,%f\n\r\n", c->axisB.x, c->axisB.y, c->axisB.z)) {
                return false;
            }
        } else if (c->kind == kQvConstraintAngularDamping) {
            if (!out.Print("<%s>\n%f\n\r\n", "angular_damper", c->rate)) return false;
        }
    }
    return true;
}

// The constant accelerations the body was given, in list order; the medium's own nodes (gravity and the
// two drags) are the medium's to remake, not the description's.
bool QvWriteAccelerations(qvDynTextOut& out, const qvPhysicsObject* body) {
    for (auto* force = static_cast<const qvAppliedForce*>(body->forces); force; force = force->next) {
        bool medium = false;
        // The medium's nodes are recognised by address, by comparing the node with each one the
        // body keeps.
        for (const void* kept : body->keptForces) medium = medium || kept == force;
        const qvMotionRequest* request = force->request;
        if (medium || !request) continue;
        const char* tag = request->kind == kQvMotionAcceleration          ? "linear_acceleration"
                          : request->kind == kQvMotionAngularAcceleration ? "angular_acceleration"
                                                                          : nullptr;
        // Requests of other kinds have no tag in the description and are passed over.
        if (!tag) continue;
        const qvV3& a = request->vector;
        // "%g" keeps very small values: 0.0000004 is written as 4e-07, where "%f" would print
        // 0.000000.
        if (!out.Print("<%s>\r\n", tag) || !out.Print("%g,%g,%g\n\r\n", a.x, a.y, a.z)) return false;
    }
    return true;
}

// Stops at the first part that does not fit. The reader gathers before it applies, so the order of
// the entries here is free, apart from the header, which must open the section.
bool QvWriteSection(qvDynTextOut& out, QV::Lump* lump, qvPhysicsObject* body) {
    if (!out.Append("[DYNAMICS]\n\r\n") || !out.Print("<%s>\n%s\n\r\n", "lump_name", lump->name ? lump->name : "") ||
        !QvWriteFlags(out, lump, body) || !QvWriteMass(out, body)) {
        return false;
    }
    // A body without a shape writes "(no_shape)", which the reader takes as no shape entry.
    if (!out.Print("<%s>\r\n", "shape") || !out.Took(qv_DynIO_WriteShape(out.Cursor(), out.Left(), body->shape)) ||
        !out.Append("\r\n") || !QvWriteGroups(out, lump)) {
        return false;
    }
    if (QvHas(body, kQvStateDoubleSpinLimit) && !out.Print("<%s>\n\r\n", "double_omega_limit")) return false;
    // The breakable object writes its own entry straight into the remaining room.
    if (body->breakable && !out.Took(body->breakable->WriteDescription(out.Cursor(), out.Left()))) return false;
    if (const auto* simple = dynamic_cast<const qvDynSimpleObject*>(body)) {
        // A collision delegate is written only when it is a ToolCollision, the one class here that
        // can describe itself.
        if (auto* tool = dynamic_cast<ToolCollision*>(simple->extra)) {
            if (!out.Took(tool->WriteDescription(out.Cursor(), out.Left()))) return false;
        }
    }
    if (!QvWriteJoint(out, "world_joint", body->storedJoint) || !QvWriteJoint(out, "child_joint", body->joint) ||
        !QvWriteConstraints(out, lump)) {
        return false;
    }
    const qvDynMediumBody* medium = qv_DynMedium_FindBody(lump);
    // The reader sets a medium mode only for bodies under gravity, so a missing record or a mode
    // of 0 stands for "ignore_gravity".
    const bool in_medium = medium && medium->mode != 0;
    if (!in_medium && !QvHas(body, kQvStateLockTranslation) && !out.Print("<%s>\r\n", "ignore_gravity")) return false;
    return QvWriteAccelerations(out, body);
}

}  // namespace

int qv_DynIO_WriteDynamicsSection(char* buffer, int room, QV::Lump* lump) {
    qvDynTextOut out(buffer, room);
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    // A lump without a body answers 0, an empty text, which callers can tell from the -1 of a full
    // buffer.
    if (!body) return 0;
    QvWriteSection(out, lump, body);
    return out.Result();
}

// Decides which old entries survive a rewrite. A line that is not an entry counts as unknown.
bool qv_DynIO_IsKnownTag(const char* line) {
    char tag[kQvDynTagMax + 1];
    if (!QvTagOf(line, tag)) return false;
    for (const char* known : kQvKnownTags) {
        if (QvIs(tag, known)) return true;
    }
    return false;
}

// ---- Rewriting ----------------------------------------------------------------------------------------------

namespace {

// One "[DYNAMICS]" section of the script as it stands: the lump it names ("" without "lump_name") and its
// entries with tags the writer does not know, as raw text.
struct qvOldSection {
    std::string lumpName;
    bool named = false;
    std::vector<std::string> unknownEntries;
    // Set once the entries have been handed to a lump, so that they are not written a second time
    // for another lump.
    bool merged = false;
};

// Goes through the whole script from its start and moves the cursor as it goes; the caller has to
// save and restore it.
std::vector<qvOldSection> QvScanSections(qvScript* script) {
    std::vector<qvOldSection> sections;
    qv_Scripting_Rewind(script);
    char header[64];
    while (qv_Scripting_NextSection(script, header, sizeof header)) {
        if (strcasecmp(header, "[DYNAMICS]") != 0) continue;
        qvOldSection section;
        while (qv_Scripting_NextEntryMark(script)) {
            const std::int32_t at = qv_Scripting_GetPosition(script);
            // Zero-filled and one byte longer than the loop can fill, so the line stays terminated
            // even for an overlong tag or at the end of the script.
            char line[kQvDynTagMax + 3] = {};
            for (int i = 0; i < kQvDynTagMax + 2 && at + i < script->size; ++i) {
                line[i] = static_cast<char>(qv_Scripting_ByteAt(script, i));
                if (line[i] == '>' || line[i] == '\n') break;
            }
            char tag[kQvDynTagMax + 1];
            QvTagOf(line, tag);
            // The '<' is stepped over and put back by hand, so that the raw text starts after the
            // entry's own mark.
            qv_Scripting_SetPosition(script, at + 1);
            std::string text = "<" + qv_DynIO_ReadRawEntryText(script);
            // Only the first "lump_name" of a section counts.
            if (QvIs(tag, "lump_name") && !section.named) {
                qv_Scripting_SetPosition(script, at);
                char ignored[kQvScriptMaxLine + 2];
                qv_Scripting_NextEntry(script, ignored, sizeof ignored);
                const char* name = qv_Scripting_ReadValueLine(script);
                section.lumpName = name ? name : "";
                section.named = true;
                // Reading the name moved the cursor back into the entry. This returns to the end
                // of the raw text: for an entry at 100 whose text, with its '<', has 24 bytes,
                // that is 124.
                qv_Scripting_SetPosition(script, at + static_cast<std::int32_t>(text.size()));
            }
            // Known tags are dropped, since the writer prints them afresh from the body.
            if (!qv_DynIO_IsKnownTag(line)) section.unknownEntries.push_back(std::move(text));
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

// The section's text for the lump into the growing text.
bool QvAppendSection(std::string& text, QV::Lump* lump) {
    // The size of a section is not known beforehand, so the room grows fourfold until the text
    // fits or would pass 67108864 bytes (1 << 26).
    for (int room = kQvDynRewriteBuffer; room <= (1 << 26); room *= 4) {
        std::vector<char> buffer(static_cast<std::size_t>(room));
        const int n = qv_DynIO_WriteDynamicsSection(buffer.data(), room, lump);
        if (n >= 0) {
            text.append(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
    }
    return false;
}

// Goes through the tree depth first: the lump's own section, the raw entries of its old one, then
// its children. A section that cannot be written stops the whole walk.
bool QvRewriteLump(std::string& text, QV::Lump* lump, std::vector<qvOldSection>& sections) {
    if (lump->physicsObject && !QvAppendSection(text, lump)) return false;
    const char* name = lump->name ? lump->name : "";
    for (qvOldSection& section : sections) {
        // A section without a name fits whichever lump asks first, and the walk begins at the
        // root.
        if (section.merged || (section.named && strcasecmp(section.lumpName.c_str(), name) != 0)) continue;
        // Appended directly behind the lump's new section, because an entry belongs to the header
        // before it.
        for (const std::string& entry : section.unknownEntries) text += entry;
        section.merged = true;
        // One old section per lump: a second one of the same name stays unmerged unless another
        // lump has that name.
        break;
    }
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) {
        if (!QvRewriteLump(text, child, sections)) return false;
    }
    return true;
}

}  // namespace

bool qv_DynIO_RewriteDynamicsSections(qvScript* script, QV::Lump* root) {
    // Scripts from archives cannot be edited: refuse before anything is changed.
    if (!script || !root || script->flags != 0) return false;
    // The scan rewinds the script, so the caller's place is kept and put back whether or not the
    // text could be built.
    const std::int32_t position = qv_Scripting_GetPosition(script);
    std::vector<qvOldSection> sections = QvScanSections(script);
    std::string text;
    const bool built = QvRewriteLump(text, root, sections);
    qv_Scripting_SetPosition(script, position);
    if (!built) return false;
    // The whole new text exists: only now are the old sections removed.
    qv_Scripting_RemoveSections(script, "DYNAMICS");
    return qv_Scripting_AppendLine(script, text.c_str());
}
