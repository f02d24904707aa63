#include "game/vehicles/structure/actions/PartBodyShape.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_ModelShapes.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/structure/shape/CCollisionShapeTracker.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/actions/PartBody.h"
#include "game/vehicles/structure/actions/PartCollisionShape.h"
#include "game/vehicles/structure/model/PartFrames.h"

namespace {

// Wheel roles: the points of rotation (5-8) and of suspension (9-12) of the four wheels, and the indexed
// kinds of the same.
constexpr qvS32 kRoleRotationFirst = 5;
constexpr qvS32 kRoleRotationLast = 8;
constexpr qvS32 kRoleSuspensionFirst = 9;
constexpr qvS32 kRoleSuspensionLast = 12;
constexpr qvS32 kIndexedRoleRotation = 2;
constexpr qvS32 kIndexedRoleSuspension = 3;
// The collision parameter of the body's group, and the groups a loose part's body joins.
constexpr int kCollisionParameterGroup = 1;
constexpr qvCollisionValue kLoosePartGroups = (1u << 0) | (1u << 6);
// The high byte of the lump's 16-bit category word (bits 8-15 of its owner word).
constexpr std::uint32_t kLumpCategoryByteMask = 0xFF00u;

bool HasRoleIn(const CVehiclePart* part, qvS32 first, qvS32 last) {
    const auto& roles = part->parameters.PhysicsProperty;
    return roles.lower_bound(first) != roles.end() && *roles.lower_bound(first) <= last;
}

// The part moves on a joint of its own (or of the jointed part above it), not with the body being built.
bool OnItsOwnJoint(CVehiclePart* part) {
    CVehiclePart* holder = VehiclePart_FindJointedAncestor(part);
    return holder && PartWelds_HasActiveJoint(holder) && !holder->parameters.AlwaysJointed;
}

qvV3 BoundsCentre(const qvBox& box) {
    return {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
}

// The part's car matrix relative to the root's, then the structure's shape frame.
qvM34 CompoundPlacement(CVehiclePart* part, CVehiclePart* root) {
    VehiclePart_EnsureCarSpaceMatrix(part);
    VehiclePart_EnsureCarSpaceMatrix(root);
    qvM34 relative;
    qv_M34_Mul(&relative, part->carMatrix, root->inverseCarMatrix);
    if (!part->structure) return relative;
    qvM34 placed;
    qv_M34_Mul(&placed, relative, part->structure->shapeFrame);
    return placed;
}

std::int32_t AddStep(CVehiclePart* part, void* user) {
    return Part_AddToCompoundShape(part, static_cast<PartCompound*>(user)) != 0 ? 1 : 0;
}

void NoteStep(CVehiclePart* part, void* user) {
    Part_NoteWheelRole(part, static_cast<CVehiclePart*>(user), nullptr);
    for (const auto& child : part->children) NoteStep(child.get(), user);
}

}  // namespace

void Part_NoteWheelRole(CVehiclePart* part, CVehiclePart* root, bool* suspension_seen) {
    QV_ASSERT_MSG(root, "Part_NoteWheelRole needs its root");
    if (part->detached || OnItsOwnJoint(part)) return;
    if (part->parameters.PhysicsProperty.empty() && part->parameters.IndexedPhysicsProperty.empty()) return;
    root->jointingList.push_back(part);
    const bool suspension = HasRoleIn(part, kRoleSuspensionFirst, kRoleSuspensionLast) ||
                            part->parameters.HasIndexedPhysicsProperty(kIndexedRoleSuspension);
    if (suspension) {
        if (suspension_seen) *suspension_seen = true;
        return;
    }
    if (suspension_seen && *suspension_seen) return;
    if (HasRoleIn(part, kRoleRotationFirst, kRoleRotationLast) ||
        part->parameters.HasIndexedPhysicsProperty(kIndexedRoleRotation)) {
        // left out(game/vehicles): PartList_ResetWheels over the part's carried parts; nothing says what
        // resetting a wheel after its hub part came off or back does to the complicated wheel.
    }
}

void Part_NoteWheelRolesBelow(CVehiclePart* part) { NoteStep(part, part); }

std::int32_t Part_AddToCompoundShape(CVehiclePart* part, PartCompound* compound) {
    QV_ASSERT_MSG(compound, "Part_AddToCompoundShape needs its compound");
    CVehiclePart* root = compound->root;
    Part_NoteWheelRole(part, root, &compound->suspensionSeen);
    if (part->wheelIndex >= 0 && !part->detached) {
        // A wheel brings the body it would have on its own: its rim (and tyre), their mass and centre.
        CComplicatedWheel* wheel = VehiclePart_GetWheel(part);
        qvShape* own = nullptr;
        qvV3 centre{};
        float mass = 0.0f;
        if (wheel) wheel->GetLooseWheelPhysics(&own, &centre, &mass);
        if (mass != 0.0f) {
            const qvM34 placement = CompoundPlacement(part, root);
            qvV3 moved{};
            qv_V3_MulM34To(&moved, centre, placement);
            compound->mass += mass;
            compound->weightedCentre.x += moved.x * mass;
            compound->weightedCentre.y += moved.y * mass;
            compound->weightedCentre.z += moved.z * mass;
            for (const qvForm* form = own ? own->forms : nullptr; form; form = form->next) {
                qv_Shape_AddFormTransformed(compound->shape, form, &placement, nullptr);
            }
        }
        if (own) own->Release();
    } else if (part != root) {
        if (part->detached || OnItsOwnJoint(part)) return -1;
        if (part->shapeTracker.shape && (part->detachable || VehiclePart_IsJointed(part))) {
            qvShape* own = Part_GetCollisionShape(part);
            const qvM34 placement = CompoundPlacement(part, root);
            for (const qvForm* form = own->forms; form; form = form->next) {
                qv_Shape_AddFormTransformed(compound->shape, form, &placement, nullptr);
            }
            const qvV3 centre = BoundsCentre(own->bounds);
            qvV3 local{part->centreOffset.x + centre.x, part->centreOffset.y + centre.y, part->centreOffset.z + centre.z};
            qvV3 moved{};
            qv_V3_MulM34To(&moved, local, placement);
            compound->mass += part->bodyMass;
            compound->weightedCentre.x += moved.x * part->bodyMass;
            compound->weightedCentre.y += moved.y * part->bodyMass;
            compound->weightedCentre.z += moved.z * part->bodyMass;
        }
    }
    compound->restitution = std::max(compound->restitution, part->parameters.Restitution);
    return 0;
}

void Part_BuildCompoundShape(PartCompound* compound) {
    QV_ASSERT_MSG(compound, "Part_BuildCompoundShape needs its compound");
    CVehiclePart* root = compound->root;
    root->jointingList.clear();
    if (Part_AddToCompoundShape(root, compound) != 0) return;
    for (const auto& child : root->children) VehiclePart_ForEach(child.get(), &AddStep, compound);
}

namespace {

qvShape* BuildBodyShape(CVehiclePart* part, float* out_mass, qvV3* out_centre, std::uint32_t* out_flags,
                        float* out_restitution) {
    part->shapeStale = 0;
    part->jointingList.clear();
    PartCompound compound;
    compound.root = part;
    compound.restitution = part->parameters.Restitution;
    if (part->shapeTracker.shape) {
        compound.mass = part->bodyMass;
        const qvV3 centre = BoundsCentre(Part_GetCollisionShape(part)->bounds);
        compound.weightedCentre = {(centre.x + part->centreOffset.x) * compound.mass,
                                   (centre.y + part->centreOffset.y) * compound.mass,
                                   (centre.z + part->centreOffset.z) * compound.mass};
        compound.shape = qv_Shape_Clone(part->shapeTracker.shape);
    }
    if (!compound.shape) compound.shape = qv_Shape_Create(QV_FORM_NULL);
    Part_BuildCompoundShape(&compound);
    qvShape* shape = compound.shape;
    const int reduced = qv_Shape_LimitHulls(shape, kPartBodyHullFine, kPartBodyHullCoarse, kPartBodyHullLimit);
    // A body without mass has no centre to divide out: that shape cannot be a body either.
    if ((reduced != 0 && reduced != 3) || !shape->forms || !(compound.mass > 0.0f)) {
        shape->Release();
        return nullptr;
    }
    part->massFigure = compound.mass;
    const qvV3 centre{compound.weightedCentre.x / compound.mass, compound.weightedCentre.y / compound.mass,
                      compound.weightedCentre.z / compound.mass};
    // left out(game/vehicles): a driver's box part marks its first form with kPartDriverBoxFormValue and
    // kPartDriverBoxFormSpare: no text says which of a form's fields take the two values or what reads them.
    std::uint32_t flags = 0;
    if (QV::Lump* lump = part->lump; lump && lump->physicsObject) {
        qvPhysicsObject* body = lump->physicsObject;
        qv_Physics_SetShape(body, shape);
        qv_Physics_SetMass(lump, body->substance, compound.mass, 0.0f, &centre, nullptr, false);
        part->inertiaCopy = body->inertia;
        body->flags |= kQvPhysWakeOnForce;
        flags = body->flags;
        SetCollisionParameter(kCollisionParameter_Bounds, lump, reinterpret_cast<qvCollisionValue>(&shape->bounds));
        // left out(physics): the flags of the body's contact record cleared: the physics names a body's
        // contact record among the fields the game reads but gives it no flags, and nothing says what they mark.
    }
    if (out_mass) *out_mass = compound.mass;
    if (out_centre) *out_centre = centre;
    if (out_flags) *out_flags = flags;
    if (out_restitution) *out_restitution = compound.restitution;
    return shape;
}

}  // namespace

qvShape* Part_BuildBodyShape(CVehiclePart* part, float* out_mass, qvV3* out_centre, std::uint32_t* out_flags) {
    return BuildBodyShape(part, out_mass, out_centre, out_flags, nullptr);
}

bool Part_PrepareBody(CVehiclePart* part, std::uint8_t category, float* out_restitution, bool keep_shape, bool reuse,
                      bool reuse2) {
    if (!part->shapeTracker.shape || !part->lump || !part->lump->physicsObject) return false;
    QV::Lump* lump = part->lump;
    qvPhysicsObject* body = lump->physicsObject;
    qvShape* shape = nullptr;
    float mass = 0.0f;
    qvV3 centre{};
    float restitution = part->parameters.Restitution;
    const bool reuseBody = (reuse || reuse2) && body->shape && body->shape->forms;
    if (reuseBody) {
        shape = body->shape;
        shape->AddRef();
        centre = BoundsCentre(shape->bounds);
        mass = part->bodyMass != 0.0f ? part->bodyMass : kPartDefaultBodyMass;
        qv_Physics_SetMass(lump, body->substance, mass, 0.0f, &centre, nullptr, true);
        part->inertiaCopy = body->inertia;
        Part_NoteWheelRolesBelow(part);
    } else {
        std::uint32_t flags = 0;
        shape = BuildBodyShape(part, &mass, &centre, &flags, &restitution);  // the creator's reference is ours
    }
    if (!shape) return false;
    // A re-run of a rewound step gives the loose part its shape and mass as the step's first run did: the
    // part comes off in the re-run too, and without them its body flew otherwise on the machine that re-ran
    // the step. Only the rewind pass, which puts bodies where their records say, leaves them.
    if (!keep_shape && !Damage_IsRewindRunning()) {
        qv_Physics_SetShape(body, shape);
        qv_Physics_SetMass(lump, body->substance, mass, 0.0f, &centre, nullptr, false);
    }
    shape->Release();
    if (!body->shape) return false;
    qvCollisionValue groups = 0;
    GetCollisionParameter(kCollisionParameterGroup, lump, &groups);
    SetCollisionParameter(kCollisionParameterGroup, lump, groups | kLoosePartGroups);
    // The wheels the body carries are off the car now.
    PartList_FlagWheelsDamaged(part->jointingList);
    // The body starts still; whoever frees it gives it its motion.
    body->velocity = {};
    body->omega = {};
    if (CVehicle* vehicle = part->structure ? part->structure->GetVehicle() : nullptr)
        Vehicle_Car(vehicle)->SetStructureChangePending(true);
    // The category (33 hanging, 34 loose) is the high byte of the lump's category word, the owner
    // sub-kind that collision attribution reads.
    lump->ownerType = (lump->ownerType & ~kLumpCategoryByteMask) | (static_cast<std::uint32_t>(category) << 8);
    if (out_restitution) *out_restitution = restitution;
    Part_ScheduleSqueak(part);
    if (reuse) part->shapeStale = 1;
    return true;
}
