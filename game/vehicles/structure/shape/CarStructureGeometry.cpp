// The structure holder's geometry set-up: the collision box the mass computation works from, the body's
// mass, centre of mass and inertia derived from it, the centre of mass kept inside the collision shape,
// and the 80-byte state record of the network game and the replay.
//
// The set-up measures the centre of mass and the inertia once, as fractions of the set-up box; every later
// box (the shape following the deformation) gives the centre of mass and inertia back from the same
// fractions, so a crumpled car keeps its balance.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetupOps.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/collision/qv_OverlapQueries.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CCaterpillarTracks.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CDriverBox.h"
#include "game/vehicles/structure/model/VehicleHitch.h"
#include "game/vehicles/structure/shape/CCollisionShapeTracker.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/structure/loading/StructureSetUp.h"
#include "game/vehicles/structure/welds/WeldFailure.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The structure record of the network game and the replay.
constexpr std::size_t kQvStructureStateSize = 80;
// The shape-change record's floats: box, centre, inertia, root inertia, mass, four wheel positions.
constexpr std::size_t kQvShapeChangeFloats = 6 + 3 + 3 + 3 + 1 + 4 * 3;
static_assert(kCarStructureShapeChangeSize == sizeof(qvShape*) + kQvShapeChangeFloats * 4);
// A box side that moves out by more than this past the set-up box counts as growth.
constexpr float kQvShapeGrowthTolerance = 0.1f;
// The unbounded scaled box.
constexpr float kQvScaledBoxLimit = 10000.0f;
// The relocation overshoots the hit point a little, so the centre of mass ends inside the form.
constexpr float kQvRelocationMargin = 1.01f;
// The body's bits the set-up raises: its dynamics flag word's kQvPhysMovesByVelocity, and two bits of the
// car's collision word, the word that also carries its collision notes (kQvState2CollisionNotes, which the
// vehicle reads and clears). They are not the first state word's 0x4 and 0x20: there 0x4 turns every
// contact off, and a car's body must meet the other cars and the level's walls.
constexpr std::uint32_t kQvVehicleCollisionFlags = kQvState2GameBit4 | kQvState2VertexNeedNotEndInside;
// The group word of the world query: what the collision-shape check collides with, and the narrower word
// of a recording race.
constexpr std::uint32_t kQvShapeOverlapMask = 7;
constexpr std::uint32_t kQvRecordingShapeOverlapMask = 5;
// The shape scale.
// left out(game/tuning): the game parameter that holds it: the geometry text names it by role only and the
// game parameters' list holds no such value, so 1 leaves the boxes as measured.
constexpr float kQvDefaultShapeScale = 1.0f;

const char kQvAxisNames[3] = {'X', 'Y', 'Z'};

float Axis(const qvV3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
void SetAxis(qvV3* v, int axis, float value) { (axis == 0 ? v->x : axis == 1 ? v->y : v->z) = value; }

qvV3 BoxCentre(const qvBox& box) {
    return {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
}

qvV3 BoxSize(const qvBox& box) {
    return {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
}

qvBox ScaleBox(const qvBox& box, float scale) {
    return {{box.min.x * scale, box.min.y * scale, box.min.z * scale},
            {box.max.x * scale, box.max.y * scale, box.max.z * scale}};
}

qvDynVehicle* DynVehicleOf(const CVehicle* vehicle) {
    qvDynWheelsAttachment* wheels = vehicle ? Vehicle_Car(vehicle)->GetWheelsAttachment() : nullptr;
    return wheels ? wheels->GetVehicle() : nullptr;
}

qvPhysicsObject* BodyOf(const CVehicle* vehicle) { return vehicle ? Vehicle_Car(vehicle)->GetBody() : nullptr; }

// The first form of the shape marked as the centre of mass's form, or null.
const qvForm* CentreOfMassForm(const qvShape* shape) {
    constexpr std::int32_t kBoth = kShapeFormCentreOfMass | kShapeFormFloorHeight;
    for (const qvForm* form = shape ? shape->forms : nullptr; form; form = form->next) {
        if ((form->label & kBoth) == kBoth) return form;
    }
    return nullptr;
}

// A part with a body of its own carries its share of the vehicle's mass: one torn off, or one swinging
// on a joint of its intact welds with nothing pending on them.
bool CarriesOwnMass(const CVehiclePart* part) {
    if (part->detached) return true;
    return VehiclePart_IsWelded(part) && PartWelds_HasActiveJoint(part) && PartWelds_AreCurrent(part);
}

// The Z sum of the front wheels less the rear wheels', halved: the distance between the axles.
float AxleDistance(const qvDynVehicle* dyn) {
    if (!dyn) return 0.0f;
    return (dyn->wheels[0].position.z + dyn->wheels[1].position.z - dyn->wheels[2].position.z -
            dyn->wheels[3].position.z) *
           0.5f;
}

void ApplyBlock(qvDynVehicle* dyn) {
    if (!dyn) return;
    dyn->setup->MarkChanged();
    qv_DynVehicle_ReapplySetup(dyn);
}

// The body's mass, through the dynamics controller when the body has a record there.
void SetBodyMass(qvPhysicsObject* body, float mass) {
    if (!body) return;
    void* holder = body->lump ? qv_Physics_HolderOf(body->lump) : nullptr;
    if (!holder || qv_DynController_SetFloat(holder, kQvAttrMass, mass, 0) != 0) body->mass = mass;
    body->inverseMass = mass != 0.0f ? 1.0f / mass : 0.0f;
}

// The effective value of a numbered tuning parameter of the dynamics block.
float Parameter(const qvDynVehicle* dyn, int index, float fallback) { return dyn ? dyn->setup->Get(index) : fallback; }
// Its base value (the vehicle's, without the changes in force).
float BaseParameter(const CVehicle* vehicle, const qvDynVehicle* dyn, int index, float fallback) {
    return vehicle && dyn ? Vehicle_Car(vehicle)->GetBaseValue(index) : fallback;
}
// A new base value, worked out again with the changes in force.
void SetBaseParameter(CVehicle* vehicle, int index, float value) {
    if (vehicle) Vehicle_Car(vehicle)->SetParameterBase(index, value);
}

void PutU8(std::uint8_t* out, std::size_t at, std::uint8_t value) { out[at] = value; }
void PutU32(std::uint8_t* out, std::size_t at, std::uint32_t value) { QV::LittleEndian::WriteU32(out + at, value); }
void PutF32(std::uint8_t* out, std::size_t at, float value) { QV::LittleEndian::WriteF32(out + at, value); }
void PutBox(std::uint8_t* out, std::size_t at, const qvBox& box) {
    const float values[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    for (int i = 0; i < 6; ++i) PutF32(out, at + static_cast<std::size_t>(4 * i), values[i]);
}
std::uint32_t GetU32(const std::uint8_t* in, std::size_t at) { return QV::LittleEndian::ReadU32(in + at); }
float GetF32(const std::uint8_t* in, std::size_t at) { return QV::LittleEndian::ReadF32(in + at); }
qvBox GetBox(const std::uint8_t* in, std::size_t at) {
    float v[6];
    for (int i = 0; i < 6; ++i) v[i] = GetF32(in, at + static_cast<std::size_t>(4 * i));
    return {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}};
}

}  // namespace

// ---- Boxes -------------------------------------------------------------------------------------------

void CCarStructure::ClampScaledBox(const qvBox& box, int mode) {
    const qvBox scaled = ScaleBox(box, kQvDefaultShapeScale);
    if (mode != 1) {
        scaledBox = scaled;
        return;
    }
    for (int axis = 0; axis < 3; ++axis) {
        const float newMin = Axis(scaled.min, axis);
        const float newMax = Axis(scaled.max, axis);
        if (newMin >= Axis(initialScaledBox.min, axis) || newMin > Axis(scaledBox.min, axis)) {
            SetAxis(&scaledBox.min, axis, newMin);
        }
        if (newMax <= Axis(initialScaledBox.max, axis) || newMax < Axis(scaledBox.max, axis)) {
            SetAxis(&scaledBox.max, axis, newMax);
        }
    }
}

void CCarStructure::ResetScaledBox() {
    scaledBox = {{-kQvScaledBoxLimit, -kQvScaledBoxLimit, -kQvScaledBoxLimit},
                 {kQvScaledBoxLimit, kQvScaledBoxLimit, kQvScaledBoxLimit}};
}

void CarStructure_Refresh(CCarStructure* structure, const qvBox* box) { structure->RecomputeShapeBox(box, 1, false); }

int CarStructure_RebuildNormals(CCarStructure* structure) {
    QV::Lump* root = structure ? structure->modelRoot : nullptr;
    int rebuilt = 0;
    for (QV::Lump* lump = root; lump; lump = lump->NextInSubtree(root)) {
        QV::Model* model = lump->object ? lump->object->GetModel() : nullptr;
        // Face planes first: the corner normals are worked out from them.
        if (model && qv_Model_Finalise(model, kModelFinalise_PlanesAndNormals, nullptr) == 0) ++rebuilt;
    }
    return rebuilt;
}

void CCarStructure::RecomputeShapeBox(const qvBox* box, std::uint8_t requestKind, bool force) {
    // left out(game/race): the game's two hold flags, which no race text describes or sets (nothing is held).
    qvBox current{};
    if (box) {
        current = *box;
    } else if (!physicsSetUp) {
        // Before the set-up no box has been measured: the body's collision box is where it starts.
        if (const qvPhysicsObject* body = BodyOf(vehicle)) current = body->shape ? body->shape->bounds : body->collisionBox;
    } else {
        current = adjuster.rebuildPending ? adjuster.pendingBox : setupBox;
    }
    adjuster.pendingBox = current;
    // left out(game/vehicles): the structure's shape mode (mode 2 takes the box as it is): no text says what
    // sets the mode, so the box is always clamped in mode 1.
    ClampScaledBox(current, 1);
    adjuster.rebuildPending = 1;
    adjuster.requestTime = qv_Time_GetMechanicsMs();
    // A vehicle put back in place this very step (a reset or a re-attachment) starts from its set-up box:
    // what it seems to have grown by is the reset, not a collision.
    // left out(game/vehicles): the ghost flag and the recovery counter, which clear it the same way: no text
    // gives the vehicle either or says what sets them.
    const bool resetNow = vehicle && Vehicle_Car(vehicle)->GetLastResetTime() == adjuster.requestTime;
    if (force || resetNow) {
        adjuster.grew = 0;
    } else {
        for (int axis = 0; axis < 3; ++axis) {
            if (Axis(current.min, axis) < Axis(setupBox.min, axis) - kQvShapeGrowthTolerance ||
                Axis(current.max, axis) > Axis(setupBox.max, axis) + kQvShapeGrowthTolerance) {
                adjuster.grew = 1;
            }
        }
    }
    adjuster.requestKind = requestKind;
}

void CCarStructure::RebuildShape(bool force) {
    adjuster.rebuildRequested = 1;
    RecomputeShapeBox(nullptr, 0, force);
    UpdateMassProperties(force);
}

// ---- Mass --------------------------------------------------------------------------------------------

float CCarStructure::DistributeMass() {
    const float total = adjuster.baseMass * adjuster.massScale;
    float remainder = total;
    const CGameParameters* game = GameParameters_Current();
    const float bodyMinimum = (game ? game->Damage_AllowableTotalMassFactorAfterDetachment : 0.0f) * total;
    for (CVehiclePart* part : partLists[4].parts) {
        if (!CarriesOwnMass(part)) continue;
        qvPhysicsObject* body = part->lump ? part->lump->physicsObject : nullptr;
        if (!body) continue;
        const float mass = part->massFigure * adjuster.massScale;
        SetBodyMass(body, mass);
        remainder -= mass;
        body->inertia = {part->inertiaCopy.x * adjuster.massScale, part->inertiaCopy.y * adjuster.massScale,
                         part->inertiaCopy.z * adjuster.massScale};
    }
    return std::max(remainder, bodyMinimum);
}

void CCarStructure::SetMass(float mass) {
    qvPhysicsObject* body = BodyOf(vehicle);
    qvDynVehicle* dyn = DynVehicleOf(vehicle);
    if (!body || !std::isfinite(mass)) return;
    // The car's mass, which its damage factors divide by: a set-up script sets it before the one-time
    // physical set-up records the body's, and the computer drivers weigh the cars up before that runs.
    vehicleMass = mass;
    if (adjuster.baseMass != 0.0f) {
        adjuster.massScale = mass / adjuster.baseMass;
        SetBodyMass(body, DistributeMass());
        body->inertia = {rootInertia.x * adjuster.massScale, rootInertia.y * adjuster.massScale,
                         rootInertia.z * adjuster.massScale};
        if (dyn) dyn->baseInertiaY = body->inertia.y;
        return;
    }
    // Not set up yet: scale what the body has. A body of no mass keeps its inertia (nothing to scale by).
    if (body->mass != 0.0f) {
        const float ratio = mass / body->mass;
        if (dyn) dyn->baseInertiaY *= ratio;
        body->inertia = {body->inertia.x * ratio, body->inertia.y * ratio, body->inertia.z * ratio};
    }
    SetBodyMass(body, mass);
    ApplyBlock(dyn);
    rootInertia = body->inertia;
}

void CCarStructure::RestoreMassProperties(float mass, const qvV3& centre, const qvV3& inertia, const qvV3& root_inertia) {
    qvPhysicsObject* body = BodyOf(vehicle);
    qvDynVehicle* dyn = DynVehicleOf(vehicle);
    SetBaseParameter(vehicle, kQvVpCMposY, centre.y);
    if (body) {
        body->centreOfMass.x = centre.x;
        body->inertia.x = inertia.x;
        body->inertia.z = inertia.z;
        SetBodyMass(body, mass);
    }
    if (dyn) dyn->baseInertiaY = inertia.y;
    rootInertia = root_inertia;
    ApplyBlock(dyn);
}

CCarStructure::MassState CCarStructure::CaptureMassState() const {
    MassState state;
    const qvPhysicsObject* body = BodyOf(vehicle);
    const qvDynVehicle* dyn = DynVehicleOf(vehicle);
    if (body) {
        state.mass = body->mass;
        state.centre = body->centreOfMass;
        state.inertia = body->inertia;
        state.centreHeight = BaseParameter(vehicle, dyn, kQvVpCMposY, body->centreOfMass.y);
    }
    if (dyn) state.baseInertiaY = dyn->baseInertiaY;
    state.rootInertia = rootInertia;
    return state;
}

void CCarStructure::RestoreMassState(const MassState& state) {
    qvPhysicsObject* body = BodyOf(vehicle);
    if (!body) return;
    const MassState now = CaptureMassState();
    if (std::memcmp(&now, &state, sizeof state) == 0) return;
    // The block derives the body's values from the base ones; the kept values are put over them after, so
    // that they come back to the bit whatever the derivation rounds.
    RestoreMassProperties(state.mass, {state.centre.x, state.centreHeight, state.centre.z},
                          {state.inertia.x, state.baseInertiaY, state.inertia.z}, state.rootInertia);
    body->mass = state.mass;
    body->inverseMass = state.mass != 0.0f ? 1.0f / state.mass : 0.0f;
    body->centreOfMass = state.centre;
    body->inertia = state.inertia;
}

void CCarStructure::SetupPhysics() {
    qvPhysicsObject* body = BodyOf(vehicle);
    qvDynVehicle* dyn = DynVehicleOf(vehicle);
    // The set-up box is the box of the parts as they stand now: every deformable part takes its bounds from
    // its crumple geometry again, and the structure update hands the parts' box in as the pending box.
    for (CVehiclePart* part : partLists[0].parts) part->reshaped = 1;
    if (vehicle) VehicleDamage_UpdateStructure(&Vehicle_Car(vehicle)->GetDamageObject(), false, false);
    setupBox = adjuster.pendingBox;
    rootBox = adjuster.pendingBox;
    rootBoxCentre = BoxCentre(rootBox);
    setupBoxCentre = rootBoxCentre;
    const qvV3 half{setupBox.max.x - setupBoxCentre.x, setupBox.max.y - setupBoxCentre.y,
                    setupBox.max.z - setupBoxCentre.z};
    setupHalfExtent = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
    scaledBox = ScaleBox(setupBox, kQvDefaultShapeScale);
    initialScaledBox = scaledBox;
    if (body) {
        if (body->lump) {
            qv_Physics_AddFlags(body->lump, kQvPhysMovesByVelocity);
        } else {
            body->flags |= kQvPhysMovesByVelocity;
        }
        body->stateFlags2 |= kQvVehicleCollisionFlags;
        adjuster.baseMass = body->mass;
    }
    adjuster.massScale = 1.0f;
    if (!adjuster.shapeCopy && body) {
        CarStructure_SetUpCollisionShape(this, body->shape);
        adjuster.SetShapeCopy(body->shape);
    }
    if (body) setupCentreOfMass = body->centreOfMass;
    setupCentreOfMass.y = Parameter(dyn, kQvVpCMposY, setupCentreOfMass.y);
    if (dyn && dyn->setup->directCentreOfMass) {
        setupCentreOfMass.z = dyn->setup->Get(kQvVpCMposZ);
        if (body) body->centreOfMass.z = setupCentreOfMass.z;
        dyn->setup->MarkChanged();
        zOverride = 1;
    }
    if (body) {
        setupInertia = {body->inertia.x, dyn ? dyn->baseInertiaY : body->inertia.y, body->inertia.z};
    }
    const qvV3 size = BoxSize(setupBox);
    for (int axis = 0; axis < 3; ++axis) {
        float extent = Axis(size, axis);
        if (!(extent != 0.0f)) {
            // A flat model: no fraction on that axis, and the inertia is kept as it is.
            if (!noExtentReported) qv_Log("%s: Collision box has no extent on axis %c", name.c_str(), kQvAxisNames[axis]);
            noExtentReported = 1;
            SetAxis(&comFractions, axis, 0.0f);
            extent = 1.0f;
        } else {
            SetAxis(&comFractions, axis, (Axis(setupCentreOfMass, axis) - Axis(setupBoxCentre, axis)) / extent);
        }
        SetAxis(&inertiaFractions, axis, Axis(setupInertia, axis) / extent);
    }
    comClearance = -1.0f;
    referenceAxleDistance = AxleDistance(dyn);
    // The complicated wheels' blade forms, decided from the shape copy.
    if (CComplicatedWheels* wheels = vehicle ? Vehicle_Car(vehicle)->GetComplicatedWheels() : nullptr)
        wheels->SetUpBlades(adjuster.shapeCopy);
    RebuildShape(true);
    ApplyBlock(dyn);
    if (dyn) referenceHeight = dyn->height;
    // 13. A structure that defines no hitch gets a made-up one: at the front of a trailer, else the back.
    if (vehicle && !Vehicle_Car(vehicle)->GetHitch().defined) {
        const bool trailer = Vehicle_Car(vehicle)->IsTrailer();
        if (trailer) {
            qv_Log("Vehicle %s is a trailer but has no hitch defined. Making a fake one at the front, but not ideal!",
                   Vehicle_Car(vehicle)->GetVehicleName().c_str());
        }
        Vehicle_Car(vehicle)->GetHitch().MakeFake(setupBox, GetRootPart(), vehicle, trailer,
                                                  VehicleHitch_Rules(GameParameters_Current()));
    }
}

void CCarStructure::SetBounds(const qvBox& box, qvV3* outCentre, qvV3* outInertia, qvV3* outRootInertia,
                              float* outMass, bool restore) {
    adjuster.rebuildRequested = 0;
    setupBox = box;
    setupBoxCentre = BoxCentre(box);
    setupHalfExtent = std::max({box.max.x - setupBoxCentre.x, box.max.y - setupBoxCentre.y, box.max.z - setupBoxCentre.z});
    if (!physicsSetUp) {
        physicsSetUp = 1;
        SetupPhysics();
    }
    if (restore) {
        RestoreMassProperties(*outMass, *outCentre, *outInertia, *outRootInertia);
    } else {
        ComputeMassProperties(outMass, outCentre, outInertia, outRootInertia);
    }
}

void CCarStructure::ComputeMassProperties(float* outMass, qvV3* outCentre, qvV3* outInertia, qvV3* outRootInertia) {
    QV_ASSERT_MSG(outRootInertia, "ComputeMassProperties needs its out root inertia");
    qvPhysicsObject* body = BodyOf(vehicle);
    qvDynVehicle* dyn = DynVehicleOf(vehicle);
    if (body) {
        *outCentre = body->centreOfMass;
        outCentre->y = BaseParameter(vehicle, dyn, kQvVpCMposY, outCentre->y);
        if (zOverride && dyn) outCentre->z = dyn->setup->Get(kQvVpCMposZ);
        *outInertia = body->inertia;
        const float multiplier = Parameter(dyn, kQvVpMomentOfInertiaMultiplier, 1.0f);
        if (multiplier != 0.0f) outInertia->y /= multiplier;
        *outMass = body->mass;
    }
    *outRootInertia = rootInertia;

    const qvV3 size = BoxSize(setupBox);
    qvV3 c{};
    qvV3 i{};
    for (int axis = 0; axis < 3; ++axis) {
        SetAxis(&c, axis, Axis(setupBoxCentre, axis) + Axis(comFractions, axis) * Axis(size, axis));
        const float extent = Axis(size, axis) != 0.0f ? Axis(size, axis) : 1.0f;
        SetAxis(&i, axis, Axis(inertiaFractions, axis) * extent);
    }
    // Axles pushed together (the car crumpled lengthways) lower the centre of mass with them; axles
    // pushed apart leave it as set up. All wheels on one axle (a one-axle trailer) give no ratio.
    if (referenceAxleDistance != 0.0f) {
        const float ratio = AxleDistance(dyn) / referenceAxleDistance;
        if (ratio < 1.0f) c.y *= ratio;
    }
    SetBaseParameter(vehicle, kQvVpCMposY, c.y);
    if (body) {
        body->centreOfMass.x = c.x;
        if (zOverride) body->centreOfMass.z = c.z;
        body->inertia = {i.x * adjuster.massScale, i.y * adjuster.massScale, i.z * adjuster.massScale};
    }
    if (dyn) dyn->baseInertiaY = i.y * adjuster.massScale;
    rootInertia = i;
    if (body) SetBodyMass(body, DistributeMass());
    ApplyBlock(dyn);

    // Without a marked form the centre of mass stays where the fractions put it.
    const qvForm* form = CentreOfMassForm(body ? body->shape : nullptr);
    if (!form) return;
    const qvV3 moved = KeepCentreOfMassInForm(*form, c);
    SetBaseParameter(vehicle, kQvVpCMposY, moved.y);
    if (body) {
        body->centreOfMass.x = moved.x;
        if (zOverride) body->centreOfMass.z = moved.z;
    }
    ApplyBlock(dyn);
}

qvV3 CCarStructure::KeepCentreOfMassInForm(const qvForm& form, const qvV3& c) {
    const qvBox* bounds = form.Bounds();
    if (!bounds) return c;
    if (comClearance < 0.0f) {
        // Measured once per set-up: how far the set-up centre of mass sits above the form's bottom.
        comClearance = setupCentreOfMass.y - bounds->min.y;
        if (comClearance < 0.0f) {
            qv_Log("%s: Centre of mass is %f below the collision shape! (CMPosY = %f; Shape bottom = %f) It will be "
                   "moved and the car will probably handle badly. You should move it up, or lower the ride "
                   "height/collision shape, or probably a bit of both",
                   name.c_str(), static_cast<double>(-comClearance), static_cast<double>(setupCentreOfMass.y),
                   static_cast<double>(bounds->min.y));
            comClearance = 0.0f;
        }
    }
    if (qv_Form_ContainsPoint(form, c)) return c;
    const qvV3 target = BoxCentre(*bounds);
    const qvV3 d{target.x - c.x, target.y - c.y, target.z - c.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(length > 0.0f)) return c;  // already at the centre: nowhere to move along
    float t = 0.0f;
    qvV3 point{};
    qvV3 normal{};
    const qvRay ray{c, d, false};
    if (!qv_Form_RayIntersect(form, ray, &t, &point, &normal)) return c;
    const float s = t + comClearance / length;
    float f = 0.0f;
    if (s > 1.0f) {
        f = 1.0f;
    } else if (s < 0.0f) {
        f = t * kQvRelocationMargin;
    } else {
        f = (s + t) * 0.5f * kQvRelocationMargin;
    }
    return {c.x + f * d.x, c.y + f * d.y, c.z + f * d.z};
}

bool CCarStructure::ShapeRebuildDue() const {
    if (!adjuster.rebuildPending) return false;
    const qvPhysicsObject* body = BodyOf(vehicle);
    // Resting: the structure's resting flag (kQvPhysGameBit400) or the body's own rest.
    return !body || ((body->flags & kQvPhysGameBit400) == 0 && body->atRest == 0);
}

bool CCarStructure::UpdateMassProperties(bool force) {
    if (!adjuster.rebuildPending) return false;
    if (force || ShapeRebuildDue()) {
        bool keepPending = false;
        bool rebuilt = false;
        if (!shapeTracker.reference) {
            // No shape to rebuild before the one-time set-up: the pending box as it stands is the new box,
            // and taking it runs the set-up, which hands the body's shape to the tracker and rebuilds it.
            // A body without a shape never gets a tracker: its box is taken once, at the set-up.
            rebuilt = !physicsSetUp;
        } else {
            // The points close in on a recent impact step by step only while the box grew, and never for
            // a vehicle put back in place this very step.
            // left out(game/vehicles): the recovery counter, which counts as a reset the same way: no text
            // gives the vehicle one or says what counts it.
            const bool resetNow = vehicle && Vehicle_Car(vehicle)->GetLastResetTime() == qv_Time_GetMechanicsMs();
            rebuilt = CarStructure_RebuildCollisionShape(this, vehicle, adjuster.grew != 0 && !resetNow, &keepPending);
        }
        if (rebuilt) {
            if (!keepPending) {
                adjuster.rebuildPending = 0;
                adjuster.grew = 0;
            }
            float mass = 0.0f;
            qvV3 centre{};
            qvV3 inertia{};
            qvV3 root_inertia{};
            SetBounds(adjuster.pendingBox, &centre, &inertia, &root_inertia, &mass, false);
            return true;
        }
    }
    RedistributeBodyMass();
    return false;
}

void CCarStructure::RedistributeBodyMass() {
    if (qvPhysicsObject* body = BodyOf(vehicle)) SetBodyMass(body, DistributeMass());
    ApplyBlock(DynVehicleOf(vehicle));
}

void CCarStructure::RestoreReferenceHeight() {
    if (qvDynVehicle* dyn = DynVehicleOf(vehicle)) dyn->height = referenceHeight;
}

bool VehiclePart_OverlapsWorld(const CVehiclePart* part, const qvShape& shape) {
    const qvPhysicsObject* body = part && part->lump ? part->lump->physicsObject : nullptr;
    if (!body || !body->lump) return false;
    // Every body found counts: no filter.
    const IVehicleRace* race = Vehicles_GetRace();
    const std::uint32_t mask = race && race->IsRecording() ? kQvRecordingShapeOverlapMask : kQvShapeOverlapMask;
    qvM34 pose;
    body->lump->GetWorldMatrix(&pose);
    return qv_World_OverlapQuery(qv_Physics_GetDefaultWorld(), shape, pose, nullptr, nullptr, mask, body);
}

// ---- Set-up after loading ------------------------------------------------------------------------------

namespace {

float SumSubtreeMass(CVehiclePart* part) {
    float total = part->massFigure;
    for (const auto& child : part->children) total += SumSubtreeMass(child.get());
    part->bodyMass = total;
    return total;
}

}  // namespace

void CCarStructure::PostLoadSetup() {
    for (const auto& box : driverBoxes) box->Setup(this);
    if (CVehiclePart* top = GetRootPart()) SumSubtreeMass(top);
    static constexpr const char* kWheelControls[8] = {"WHEEL_OFFSET_FL",   "WHEEL_OFFSET_FR",   "WHEEL_OFFSET_RL",
                                                      "WHEEL_OFFSET_RR",   "WHEEL_ROTATION_FL", "WHEEL_ROTATION_FR",
                                                      "WHEEL_ROTATION_RL", "WHEEL_ROTATION_RR"};
    qvDynRig* rig = vehicle ? &Vehicle_Car(vehicle)->GetRig() : nullptr;
    for (int slot = 0; slot < 8; ++slot) rigControls[static_cast<std::size_t>(slot)] = rig ? rig->GetControl(kWheelControls[slot]) : nullptr;
    for (CVehiclePart* part : partLists[kCarStructureList_PreOrder].parts) VehiclePart_FinishSetUp(part);
    rigControls[8] = rig ? rig->GetControl("STEER_ANGLE") : nullptr;
    rigControls[9] = rig ? rig->GetControl("STEER_ANGLE_SMOOTHED") : nullptr;
    // The caterpillar tracks take their wheels from the parts' track roles and order them into loops.
    if (CComplicatedWheels* wheels = vehicle ? Vehicle_Car(vehicle)->GetComplicatedWheels() : nullptr) {
        wheels->GetTracks()->AddWheelsFromParts(partLists[kCarStructureList_PreOrder].parts);
        wheels->GetTracks()->FinishSetup();
    }
    CarStructure_BuildPartLists(this);
}

// ---- State records -------------------------------------------------------------------------------------

//   offset size  content
//   0      1     rebuild pending          8   1  grew             12  24 pending box (min xyz, max xyz)
//   1      3     padding                  9   1  request kind     36  24 scaled box
//   4      4     request time             10  1  rebuild requested 60 4 body centre of mass x
//   11     1     padding                  64  4  CMPosY           68  4  body centre of mass z
//   72     1     body resting byte        73  1  body resting flag 0x400   74 2 padding   76 4 last-reset time
void CCarStructure::RequestStateRecord() {
    const IVehicleRace* race = Vehicles_GetRace();
    if (!race || !race->IsRecording() || !vehicle || !Vehicle_Car(vehicle)->GetDamageObject().damageLog) return;
    // left out(game/race): the game's four global holds, which no race text describes or sets (none is held).
    std::uint8_t record[kQvStructureStateSize];
    WriteStateRecord(record);
    Vehicle_Car(vehicle)->GetDamageObject().damageLog->Add(kDamageLogKind_BodyState, this, record,
                                                           kQvStructureStateSize);
}

void CCarStructure::WriteStateRecord(std::uint8_t* out) const {
    std::memset(out, 0, kQvStructureStateSize);
    const qvPhysicsObject* body = BodyOf(vehicle);
    const qvDynVehicle* dyn = DynVehicleOf(vehicle);
    PutU8(out, 0, adjuster.rebuildPending);
    PutU32(out, 4, static_cast<std::uint32_t>(adjuster.requestTime));
    PutU8(out, 8, adjuster.grew);
    PutU8(out, 9, adjuster.requestKind);
    PutU8(out, 10, adjuster.rebuildRequested);
    PutBox(out, 12, adjuster.pendingBox);
    PutBox(out, 36, scaledBox);
    PutF32(out, 60, body ? body->centreOfMass.x : 0.0f);
    PutF32(out, 64, BaseParameter(vehicle, dyn, kQvVpCMposY, body ? body->centreOfMass.y : 0.0f));
    PutF32(out, 68, body ? body->centreOfMass.z : 0.0f);
    PutU8(out, 72, body && body->atRest ? 1 : 0);
    PutU8(out, 73, body && (body->flags & kQvPhysGameBit400) ? 1 : 0);
    PutU32(out, 76, static_cast<std::uint32_t>(vehicle ? Vehicle_Car(vehicle)->GetLastResetTime() : 0));
}

CCarStructure::ShapeState CCarStructure::CaptureShapeState() const {
    ShapeState state;
    const qvPhysicsObject* body = BodyOf(vehicle);
    const qvDynVehicle* dyn = DynVehicleOf(vehicle);
    state.shape = shapeTracker.shape;
    state.box = setupBox;
    if (body) {
        state.centre = {body->centreOfMass.x, BaseParameter(vehicle, dyn, kQvVpCMposY, body->centreOfMass.y),
                        body->centreOfMass.z};
        state.inertia = {body->inertia.x, dyn ? dyn->baseInertiaY : body->inertia.y, body->inertia.z};
        state.mass = body->mass;
    }
    state.rootInertia = rootInertia;
    if (dyn) {
        for (int i = 0; i < kQvDynVehicleWheels; ++i) state.wheelPositions[i] = dyn->wheels[i].position;
    }
    return state;
}

void CCarStructure::RecordShapeChange(const ShapeState& state) {
    if (!state.shape || !vehicle || !Vehicle_Car(vehicle)->GetDamageObject().damageLog) return;
    std::uint8_t record[kCarStructureShapeChangeSize];
    // The log's entry takes its own reference on the shape and lets it go when it is dropped.
    std::memcpy(record, &state.shape, sizeof state.shape);
    std::size_t at = sizeof state.shape;
    PutBox(record, at, state.box);
    at += 24;
    for (const qvV3* v : {&state.centre, &state.inertia, &state.rootInertia}) {
        PutF32(record, at, v->x);
        PutF32(record, at + 4, v->y);
        PutF32(record, at + 8, v->z);
        at += 12;
    }
    PutF32(record, at, state.mass);
    at += 4;
    for (const qvV3& w : state.wheelPositions) {
        PutF32(record, at, w.x);
        PutF32(record, at + 4, w.y);
        PutF32(record, at + 8, w.z);
        at += 12;
    }
    Vehicle_Car(vehicle)->GetDamageObject().damageLog->Add(kDamageLogKind_CollisionState, vehicle, record,
                                                           kCarStructureShapeChangeSize);
}

bool CCarStructure::ApplyShapeChange(const std::uint8_t* record, std::size_t size) {
    if (!record || size != kCarStructureShapeChangeSize) return false;
    qvShape* shape = nullptr;
    std::memcpy(&shape, record, sizeof shape);
    if (!shape) return false;
    const std::size_t floats = sizeof shape;
    for (std::size_t i = 0; i < kQvShapeChangeFloats; ++i) {
        if (!std::isfinite(GetF32(record, floats + 4 * i))) {
            qv_Log("%s: shape change record refused (a value is not a number)", name.c_str());
            return false;
        }
    }
    const auto vector = [record](std::size_t at) {
        return qvV3{GetF32(record, at), GetF32(record, at + 4), GetF32(record, at + 8)};
    };
    qvBox box = GetBox(record, floats);
    qvV3 centre = vector(floats + 24);
    qvV3 inertia = vector(floats + 36);
    qvV3 root_inertia = vector(floats + 48);
    float mass = GetF32(record, floats + 60);
    CollisionShapeTracker_SetLiveShape(&shapeTracker, shape);
    if (qvDynVehicle* dyn = DynVehicleOf(vehicle)) {
        for (int i = 0; i < kQvDynVehicleWheels; ++i) {
            qvDynVehicleWheel& wheel = dyn->wheels[i];
            wheel.position = vector(floats + 64 + 12 * static_cast<std::size_t>(i));
            wheel.top = wheel.give + wheel.position.y;
        }
        dyn->setup->MarkChanged();
    }
    SetBounds(box, &centre, &inertia, &root_inertia, &mass, true);
    return true;
}

bool CCarStructure::ApplyStateRecord(const std::uint8_t* record, std::size_t size) {
    if (!record || size != kQvStructureStateSize) return false;
    // A record from the wire or a file: every float must be a number before anything changes.
    for (std::size_t at = 12; at < 72; at += 4) {
        if (!std::isfinite(GetF32(record, at))) {
            qv_Log("%s: structure state record refused (a value is not a number)", name.c_str());
            return false;
        }
    }
    adjuster.rebuildPending = record[0] ? 1 : 0;
    adjuster.requestTime = static_cast<std::int32_t>(GetU32(record, 4));
    adjuster.grew = record[8] ? 1 : 0;
    adjuster.requestKind = record[9];
    adjuster.rebuildRequested = record[10] ? 1 : 0;
    adjuster.pendingBox = GetBox(record, 12);
    scaledBox = GetBox(record, 36);
    qvPhysicsObject* body = BodyOf(vehicle);
    qvDynVehicle* dyn = DynVehicleOf(vehicle);
    SetBaseParameter(vehicle, kQvVpCMposY, GetF32(record, 64));
    // The block first: applying it derives the centre of mass, which the record then puts back exactly as
    // it was recorded.
    ApplyBlock(dyn);
    if (body) {
        body->centreOfMass.x = GetF32(record, 60);
        if (!dyn) body->centreOfMass.y = GetF32(record, 64);
        body->centreOfMass.z = GetF32(record, 68);
        body->atRest = record[72] ? 1 : 0;
        if (record[73]) {
            body->flags |= kQvPhysGameBit400;
        } else {
            body->flags &= ~kQvPhysGameBit400;
        }
    }
    if (vehicle) Vehicle_Car(vehicle)->SetLastResetTime(static_cast<std::int32_t>(GetU32(record, 76)));
    return true;
}
