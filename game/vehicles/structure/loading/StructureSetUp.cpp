/*
 * Prepares the parts of a loaded structure for the running vehicle. VehiclePart_SetUpTree works
 * down the tree, settling a part's render level, welds, body and wheel roles before its children
 * and its animation after them, while VehiclePart_FinishSetUp completes a single part with its
 * lights, render id and bounds. The roles end up in tables on the shared CCarStructure, indexed by
 * wheel number. VehiclePart_InsertNullLump can put a plain lump above a part's own and make it the
 * part's lump. VehiclePart_CollectChildLumps ties child lumps to crumple points, and
 * VehiclePart_UpdateChildLumps later moves them with those points, so collecting comes first.
 */
#include "game/vehicles/damage/Smashing.h"
#include "game/vehicles/structure/loading/StructureSetUp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_Material.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/tuning/structure/AnimationDriver.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/damage/ICrashSoundCatalogue.h"
#include "game/vehicles/structure/shape/VehicleAttachmentRecord.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartBody.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/welds/WeldSetUp.h"
#include "game/vehicles/structure/model/PartWeaponSet.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The first eight rig controls the vehicle set-up binds: the wheel offsets and rotations.
constexpr int kQvWheelControlCount = 8;
// The four wheels the named roles address (front left, front right, rear left, rear right).
constexpr int kQvNamedWheels = 4;

// Grows the table just far enough to hold the wheel: wheel 5 in an empty table makes six entries,
// with 0 to 4 left null. A negative wheel is ignored, and a later part with the same role replaces
// an earlier one.
template <class T>
void PlaceAt(std::vector<T>& table, int wheel, T value) {
    if (wheel < 0) return;
    if (table.size() <= static_cast<std::size_t>(wheel)) table.resize(static_cast<std::size_t>(wheel) + 1);
    table[static_cast<std::size_t>(wheel)] = value;
}

bool HasIndexed(const CVehiclePart* part, IndexedPhysicsKind kind, int* wheel) {
    const auto found = part->parameters.IndexedPhysicsProperty.find(kind);
    if (found == part->parameters.IndexedPhysicsProperty.end()) return false;
    *wheel = found->second;
    return true;
}

// The part's roles among the wheels: each named role (first named id + wheel, wheels 0 to 3), then the
// indexed one. A number from the structure file that would grow the wheel tables past the last wheel a vehicle can
// have is refused.
template <class Apply>
void ForEachRole(const CVehiclePart* part, std::int32_t first_named, IndexedPhysicsKind kind, Apply apply) {
    // A part may hold several named roles and an indexed one as well, and apply runs for each of
    // them. A part that names the same wheel both ways is placed in the same slot twice.
    for (int wheel = 0; wheel < kQvNamedWheels; ++wheel) {
        if (part->parameters.HasPhysicsProperty(first_named + wheel)) apply(wheel);
    }
    int wheel = 0;
    if (!HasIndexed(part, kind, &wheel)) return;
    if (wheel < 0 || wheel >= kCarStructureMaxWheels) {
        qv_Log("%s: Wheel number %d of part %s is not a wheel a vehicle can have (0 to %d); the role is ignored",
               part->structure->name.c_str(), wheel, part->name.c_str(), kCarStructureMaxWheels - 1);
        return;
    }
    apply(wheel);
}

void SetUpRoles(CVehiclePart* part, CCarStructure* structure) {
    // Wheels: ids 1-4.
    ForEachRole(part, kPhysicsProperty_FrontLeftWheel, kIndexedPhysics_Wheel, [&](int wheel) {
        VehiclePart_CaptureWheelRestMatrix(part);
        // The table keeps the lump the part has at this moment. VehiclePart_InsertNullLump changes
        // part->lump without touching this table, so a lump inserted afterwards does not appear
        // here.
        PlaceAt(structure->wheelLumps, wheel, part->lump);
        // The part becomes the wheel's part when the vehicle runs on complicated wheels.
        if (CComplicatedWheels* wheels =
                structure->vehicle ? Vehicle_Car(structure->vehicle)->GetComplicatedWheels() : nullptr) {
            if (CComplicatedWheel* record = wheels->GetWheel(wheel)) record->SetWheelPart(part);
        }
    });
    // Steering points: ids 13-16.
    ForEachRole(part, kPhysicsProperty_FrontLeftWheel + 12, kIndexedPhysics_PointOfSteering, [&](int wheel) {
        PlaceAt(structure->steeringPoints, wheel, part);
        VehiclePart_CaptureWheelRestMatrix(part);
    });
    if (part->parameters.HasPhysicsProperty(kPhysicsProperty_SteeringWheel)) structure->steeringWheelPart = part;
    // The part smashed when the driver is thrown out; when several are marked, the last one found counts.
    if (part->parameters.DriverEjectionSmash) structure->ejectionPart = part;
    // Suspension points: ids 9-12, no capture.
    ForEachRole(part, kPhysicsProperty_FrontLeftWheel + 8, kIndexedPhysics_PointOfSuspension,
                [&](int wheel) { PlaceAt(structure->suspensionPoints, wheel, part); });
    // Rotation points: ids 5-8.
    ForEachRole(part, kPhysicsProperty_FrontLeftWheel + 4, kIndexedPhysics_PointOfRotation, [&](int wheel) {
        PlaceAt(structure->rotationPoints, wheel, part);
        VehiclePart_CaptureWheelRestMatrix(part);
    });
}

// Keeps lowestRenderLevel as the lowest level found in a part's whole subtree. It relies on
// parents being visited before their children: each visit first sets the part's own value, which
// would wipe out anything a child had already passed up. With levels root 3, door 2 and handle 1,
// the root goes 3, 2, 1 and the door 2, 1 as the three are visited in turn.
void LowerSubtreeLevels(CVehiclePart* part) {
    std::int32_t running = part->parameters.RenderLevel;
    part->lowestRenderLevel = running;
    for (CVehiclePart* ancestor = part->parent; ancestor; ancestor = ancestor->parent) {
        running = std::min(running, ancestor->parameters.RenderLevel);
        if (ancestor->lowestRenderLevel > running) ancestor->lowestRenderLevel = running;
    }
}

}  // namespace

// Copies the lump's local matrix as it is now, so the lump must still be in its rest position.
// Without a lump the captured flag is left as it was.
void VehiclePart_CaptureWheelRestMatrix(CVehiclePart* part) {
    if (!part->lump) return;
    part->wheelRestMatrix = part->lump->localMatrix;
    part->restMatrixCaptured = 1;
}

void VehiclePart_SetUpTree(CVehiclePart* part, CCarStructure* structure, std::int32_t inherited_level) {
    QV_ASSERT_MSG(part, "VehiclePart_SetUpTree needs its part");
    // Level 0 means that the file gave none. The inherited level has to be in place before
    // LowerSubtreeLevels reads it, and the settled value is what the children receive in turn:
    // under a root of level 2, a door and its handle both left at 0 become 2.
    if (part->parameters.RenderLevel == 0) part->parameters.Set(part->parameters.RenderLevel, inherited_level);
    LowerSubtreeLevels(part);
    VehiclePart_SetUp(part, structure);
    VehiclePart_ResetFrames(part);
    for (const auto& child : part->children) VehiclePart_SetUpTree(child.get(), structure, part->parameters.RenderLevel);
    // The part's animation entries, after its children's (an always-jointed part starts hanging).
    part->animation.Build(structure);
    // The part's own crash sounds, from the vehicle's folder; its sounds are looked up there before the
    // vehicle's. A file that is missing or does not parse leaves the part with the vehicle's alone.
    if (!part->parameters.SoundConfigFile.empty()) {
        // Releasing the earlier definition first lets the set-up run again on the same part
        // without losing a reference.
        if (part->crashSounds) part->crashSounds->Release();
        part->crashSounds = CrashSoundsDefinition_Load(structure->folder, part->parameters.SoundConfigFile);
    }
    VehiclePart_ForgetJointing(part);
    if (!VehiclePart_IsJointed(part)) return;
    for (const CVehiclePart* ancestor = part->parent; ancestor; ancestor = ancestor->parent) {
        // The walk does not stop at the first match, so the line is logged once for each
        // detachable ancestor. The part is kept as it is.
        if (!ancestor->detachable) continue;
        qv_Log("%s: Jointable part %s is a child of detachable part %s. This is VERY BAD.", structure->name.c_str(),
               part->name.c_str(), ancestor->name.c_str());
    }
}

// Sets up one part without going into its children. A part without a lump skips the welds, the
// body and the scale check but still gets its roles, weapons and smash data.
void VehiclePart_SetUp(CVehiclePart* part, CCarStructure* structure) {
    QV_ASSERT_MSG(part, "VehiclePart_SetUp needs its part");
    if (part->lump) PartWelds_SetUp(part, structure);
    // A part that may come off or hang gets its own body now, ready to leave the car's.
    if (part->lump && (part->detachable || VehiclePart_IsJointed(part))) Part_SetUpBody(part);
    if (VehiclePart_IsChainTop(part)) VehiclePart_ComputeChainOffset(part, part->parent);
    SetUpRoles(part, structure);
    part->animation.BindSuspension(structure);
    PartWeapons_SetUp(part);
    SmashData_SetUpForPart(&part->smash, part);
    if (part->lump) {
        // The determinant is the factor by which the matrix changes volume: 1 for pure rotation
        // and translation, about 1.331 for an even scale of 1.1.
        const float det = qv_M34_Determinant(part->lump->localMatrix, nullptr);
        const bool loose_or_hanging = part->detachable || VehiclePart_IsJointed(part);
        // The first case is needed because a lump inserted for a scaled part takes over only the
        // position. The scale stays on the lump below, where this determinant no longer shows it,
        // so insertedLump tells of it instead. A part with a wheelIndex of 0 or more is exempt
        // from that case.
        if ((part->insertedLump && part->wheelIndex < 0) ||
            (std::fabs(det - 1.0f) > kStructureScaleTolerance && loose_or_hanging)) {
            qv_Log("%s: Whoa there goddamn you! Scaled part %s found, and correct me if I'm wrong, but that is NOT a "
                   "wheel, is it? Well? No, it isn't is it. So go away and don't come back until it's no longer "
                   "scaled.",
                   structure->name.c_str(), part->name.c_str());
        }
    }
    // Only the root, which has no parent, may go without a weld.
    if (part->parent && part->welds.empty()) {
        qv_Log("%s: Part %s should be welded to something but isn't", structure->name.c_str(), part->name.c_str());
    }
    if (part->IsCrushable() && part->crumpleModel) {
        const CGameParameters* game = GameParameters_Current();
        part->crumpleModel->SetUpZones(structure->crumplePointTotal, game ? game->Damage_MaxPercentVertsPerTask : 0.0f);
    }
}

void VehiclePart_BindLights(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_BindLights needs its part");
    CCarStructure* structure = part->structure;
    CVehicle* vehicle = structure ? structure->GetVehicle() : nullptr;
    for (const FunctionalLightEntry& entry : part->parameters.FunctionalLight) {
        QV::Lump* lamp = part->lump ? QV::Lump::FindByName(part->lump, entry.lump.c_str()) : nullptr;
        if (!lamp) {
            qv_Log("%s: Can't find light lump called %s in %s", structure ? structure->name.c_str() : "",
                   entry.lump.c_str(), part->name.c_str());
        }
        // With a vehicle present, each entry is handed on even when its lamp was not found; the
        // lump passed is then null.
        if (vehicle) Vehicle_Car(vehicle)->AddCustomLight(entry.type.c_str(), part, lamp);
    }
}

void VehiclePart_FinishSetUp(CVehiclePart* part) {
    VehiclePart_BindLights(part);
    CCarStructure* structure = part->structure;
    // Ids come from the same counter that VehiclePart_InsertNullLump uses, so a lump numbered here
    // does not share its id with an inserted one. Raising the counter first means that its
    // starting value is not given out.
    if (part->lump) part->lump->renderId = ++structure->nextRenderId;
    const qvV3& multiplier = part->parameters.CollisionBoundsMultiplier;
    // All zeros means that no multiplier was given. One component other than zero is enough for
    // the whole vector to be taken, zeros included.
    if (multiplier.x != 0.0f || multiplier.y != 0.0f || multiplier.z != 0.0f) {
        part->boundsMultiplier = multiplier;
        // The bounds themselves do not change; they are passed in again once the new multiplier is
        // in place.
        VehiclePart_SetBounds(part, part->localBounds);
    }
    // The part's track pieces (its caterpillar-track roles) are handed to the tracks right after this pass,
    // in the same part order, by the structure's post-load set-up (CCaterpillarTracks::AddWheelsFromParts),
    // which checks the track numbers with the tracks' own messages.
    VehiclePart_ForgetJointing(part);
    // The results of this call and the next are dropped, so both are made for what they leave
    // behind. They have to follow VehiclePart_ForgetJointing.
    VehiclePart_IsJointed(part);
    VehiclePart_FindJointedAncestor(part);
}

// Returns null without a log line for a part that has no lump, and null with one when the name is
// not found, so callers must check the result.
QV::Lump* VehiclePart_FindLump(CVehiclePart* part, const char* name) {
    if (!part->lump) return nullptr;
    QV::Lump* found = QV::Lump::FindByName(part->lump, name);
    if (!found) {
        qv_Log("%s: Can't find lump called %s in part %s", part->structure->name.c_str(), name, part->name.c_str());
    }
    return found;
}

// Names are compared without regard to case and the first match in collection order is returned.
// As with lumps, only a failed search is logged, not a part without a lump.
QV::Material* VehiclePart_FindMaterial(CVehiclePart* part, const char* name) {
    if (!part->lump) return nullptr;
    std::vector<QV::Material*> materials;
    qv_Lump_CollectMaterials(part->lump, materials);
    for (QV::Material* material : materials) {
        if (strcasecmp(material->GetName().c_str(), name) == 0) return material;
    }
    qv_Log("%s: Can't find material called %s in part %s", part->structure->name.c_str(), name, part->name.c_str());
    return nullptr;
}

// Puts a new lump between the part's lump and its parent without moving the model. With keep, the
// new lump takes the whole matrix and the old one becomes identity. Without it, the new lump takes
// only the position while rotation and scale stay below: a lump at (1,2,0) with scale 2 becomes a
// plain lump at (1,2,0) over one at the origin with scale 2, and the model point (1,0,0) still
// lands on (3,2,0). A second call, or a part without a lump, returns part->lump unchanged.
QV::Lump* VehiclePart_InsertNullLump(CVehiclePart* part, const char* prefix, bool keep) {
    if (part->insertedLump || !part->lump) return part->lump;
    QV::Lump* lump = part->lump;
    auto* inserted = new QV::Lump((std::string(prefix) + part->name).c_str());
    inserted->renderId = ++part->structure->nextRenderId;
    // The parent has to be read before the old lump is attached below the new one, since that
    // gives it a different parent.
    if (lump->parent) lump->parent->AttachChild(inserted);
    inserted->AttachChild(lump);
    if (keep) {
        inserted->SetMatrix(lump->localMatrix);
        lump->SetMatrix(*qv_M34_Identity());
        part->constructionLump = inserted;
    } else {
        const qvV3 t{lump->localMatrix.m[3][0], lump->localMatrix.m[3][1], lump->localMatrix.m[3][2]};
        inserted->SetPosition(t);
        lump->SetPosition(qvV3{});
    }
    if (qvPhysicsObject* body = lump->physicsObject) {
        // The body follows the lump that now carries the part's motion.
        qv_Lump_CreatePhysics(inserted, body->shape, nullptr);
        qvPhysicsObject* moved = inserted->physicsObject;
        // Only the shape is passed on to the new body, so the part index and the recording flag
        // for a networked race are set again here.
        moved->groupMasks[0] = static_cast<std::uint32_t>(part->index);
        const IVehicleRace* race = Vehicles_GetRace();
        if (race && race->IsNetworked()) moved->flags |= kQvPhysRecordState;
        // The old body goes last because its shape was needed to make the new one.
        qv_Lump_DestroyPhysics(lump, true);
    }
    part->lump = inserted;
    part->insertedLump = 1;
    return inserted;
}

void VehiclePart_InsertNullLumpIfScaled(CVehiclePart* part) {
    if (!part->lump) return;
    if (std::fabs(qv_M34_Determinant(part->lump->localMatrix, nullptr) - 1.0f) <= kStructureScaleTolerance) return;
    // The part's own matrix is cut down to its translation to match the inserted lump, which
    // carries position only. Rotation is dropped here along with scale; both remain on the model's
    // lump below.
    const qvV3 t{part->localMatrix.m[3][0], part->localMatrix.m[3][1], part->localMatrix.m[3][2]};
    qv_M34_SetIdentity(&part->localMatrix);
    part->localMatrix.m[3][0] = t.x;
    part->localMatrix.m[3][1] = t.y;
    part->localMatrix.m[3][2] = t.z;
    VehiclePart_InsertNullLump(part, kNullLumpPrefixScaled, false);
}

// An insertion with keep moved the part's original local matrix onto this lump. After the reset
// the lump adds no offset, rotation or scale of its own. Parts without a construction lump are
// left alone.
void VehiclePart_ResetConstructionLumpMatrix(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_ResetConstructionLumpMatrix needs its part");
    if (part->constructionLump) part->constructionLump->SetMatrix(*qv_M34_Identity());
}

void CarStructure_ResetWheelControls(CCarStructure* structure) {
    for (int i = 0; i < kQvWheelControlCount; ++i) {
        if (qvDynRigControl* control = structure->rigControls[static_cast<std::size_t>(i)]) control->SetFloat(0.0f);
    }
}

namespace {

bool IsAttachedObject(const CVehicle* vehicle, const QV::Lump* lump) {
    if (!vehicle) return false;
    for (const VehicleAttachmentRecord& record : Vehicle_Car(vehicle)->GetAttachmentRecords()) {
        if (record.attached == lump) return true;
    }
    return false;
}

// The kind byte 35 with a zero byte after it.
bool IsSpecialKindLump(const QV::Lump* lump) { return (lump->ownerType & 0xFFFFu) == kChildLumpSpecialKind; }

}  // namespace

// Records the children of the part's model lump and, when whole is set, ties them to the nearest
// crumple points. Offsets are measured from where the points are now, so the crumple model must
// exist and still have the shape the children were placed for. Entries are added to the list
// without clearing it, so a second call would record the same children again.
void VehiclePart_CollectChildLumps(CVehiclePart* part, bool whole) {
    if (!part->lump) return;
    // A lump without an object, as a newly inserted one is, only carries the motion; the model and
    // its children are then looked for one level down.
    QV::Lump* start = part->lump->object ? part->lump : part->lump->firstChild;
    if (!start) return;
    CCarStructure* structure = part->structure;
    const std::size_t prefix = std::strlen(kChildLumpSkipPrefix);
    for (QV::Lump* child = start->firstChild; child; child = child->nextSibling) {
        // A child that is the lump of another part is left to that part.
        if (structure->FindPartByLump(child, true)) continue;
        const char* name = child->GetName();
        if (name && strncasecmp(name, kChildLumpSkipPrefix, prefix) == 0) continue;
        PartChildLump entry;
        entry.lump = child;
        const auto level = name ? part->parameters.LumpRenderLevel.find(name) : part->parameters.LumpRenderLevel.end();
        if (level != part->parameters.LumpRenderLevel.end()) {
            entry.renderLevel = level->second;
            entry.renderLevelListed = 1;
        } else {
            entry.renderLevel = part->parameters.RenderLevel;
        }
        // An object a script attached to the vehicle, and a lump of the special kind 35, are no part of the
        // panel: they keep their own place.
        entry.skip = whole && !IsAttachedObject(structure->GetVehicle(), child) && !IsSpecialKindLump(child) ? 0 : 1;
        if (!entry.skip) {
            qvV3 p{child->localMatrix.m[3][0], child->localMatrix.m[3][1], child->localMatrix.m[3][2]};
            qvV3 c{};
            const QV::Model* form = child->object ? child->object->GetModel() : nullptr;
            // A child whose origin lies outside its bounds on at least one axis is matched by the
            // centre of its bounds, since the origin may be far from the visible shape. For a
            // child at (1,0,0) with x bounds from 2 to 4 and the other axes centred on 0, c is
            // (3,0,0) and p becomes (4,0,0).
            if (form && (form->boundMin.x > 0.0f || form->boundMin.y > 0.0f || form->boundMin.z > 0.0f ||
                         form->boundMax.x < 0.0f || form->boundMax.y < 0.0f || form->boundMax.z < 0.0f)) {
                qv_Log("%s: Child lump %s of part %s has an origin outside of its bounds!", structure->name.c_str(),
                       name ? name : "<unnamed>", part->name.c_str());
                c = {(form->boundMin.x + form->boundMax.x) / 2.0f, (form->boundMin.y + form->boundMax.y) / 2.0f,
                     (form->boundMin.z + form->boundMax.z) / 2.0f};
                p = {p.x + c.x, p.y + c.y, p.z + c.z};
            }
            qvV3 q;
            qv_V3_MulM34To(&q, p, VehiclePart_GetWorldMatrix(part));
            entry.point = part->crumpleModel ? part->crumpleModel->FindNearestPoint(q) : nullptr;
            if (entry.point) {
                // Taking c off again makes the offset lead to the child's origin rather than its
                // centre. Continuing the example with an identity part matrix and the nearest
                // point at x = 3.5, the offset is 4 - 3.5 - 3 = -2.5, and the update gives 3.5 -
                // 2.5 = 1, the child's own x.
                entry.offset = {q.x - entry.point->position.x - c.x, q.y - entry.point->position.y - c.y,
                                q.z - entry.point->position.z - c.z};
            } else {
                // Nothing to follow on a part without crumple points: the lump stays where it is.
                entry.skip = 1;
            }
        }
        part->childLumps.push_back(entry);
    }
}

// Places each tied child at its crumple point plus the stored offset, so a dent that moves the
// point moves the child by the same amount. Only the position is set; the child is not turned to
// follow the bent surface.
void VehiclePart_UpdateChildLumps(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_UpdateChildLumps needs its part");
    for (const PartChildLump& entry : part->childLumps) {
        if (entry.skip || !entry.point) continue;
        const qvV3 at{entry.point->position.x + entry.offset.x, entry.point->position.y + entry.offset.y,
                      entry.point->position.z + entry.offset.z};
        qvV3 local;
        // Points and offsets are in the space that VehiclePart_GetWorldMatrix leads to, while a
        // lump's position is local, hence the inverse matrix.
        qv_V3_MulM34To(&local, at, VehiclePart_GetInverseWorldMatrix(part));
        entry.lump->SetPosition(local);
    }
}
