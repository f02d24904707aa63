#include "game/vehicles/structure/welds/CWeldJoint.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/vehicles/car/VehicleConstants.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

// The owner word of a failed joint's lump: the type byte and the flags kept, the sub-kind 34 set.
constexpr std::uint32_t kQvJointFailureKeptBits = 0xFF0022FFu;
constexpr std::uint32_t kQvJointFailureSubKind = 0x2200u;
// The crash sound of a weld or joint giving way.
constexpr int kQvJointFailureSoundCategory = 2;
constexpr int kQvJointFailureSoundSubType = 1;
constexpr float kQvJointFailureDetachSeverity = 1.0f;
constexpr std::int32_t kQvJointFailureDetachLevel = 1;

}  // namespace

CWeldJoint::CWeldJoint(CWeld* weld_, const std::string& name_, CCarStructure* structure_)
    : name(name_), weld(weld_), ownPart(weld_ ? weld_->ownPart : nullptr), structure(structure_) {}

// The anchors are values and the set-up makes no physics joint (hanging the part on one is the jointing
// code's, which releases it), so nothing is held here.
CWeldJoint::~CWeldJoint() = default;

int CWeldJoint::OnLimit(qvPhysicsObject* body, qvPhysicsObject*, bool, float, const qvHierarchyRowDescription*) {
    QV::Lump* lump = body ? body->lump : nullptr;
    if (!lump) return kQvConstraintKeep;
    // The lump becomes a torn-off part's lump (owner sub-kind 34) whatever happens next.
    lump->ownerType = (lump->ownerType & kQvJointFailureKeptBits) | kQvJointFailureSubKind;
    if ((lump->ownerType & 0xFFu) != kVehicleLumpOwnerType || !lump->owner) return kQvConstraintKeep;
    auto* vehicle = static_cast<CVehicle*>(lump->owner);
    CVehiclePart* part = Vehicle_Car(vehicle)->GetStructure().FindPartByLump(lump, false);
    if (!part) return kQvConstraintKeep;
    // left out(game/vehicles): while the vehicle's driver tracker is active, its driver part keeps its joint
    // and the tracker's driver-part-lost flag is set: no text says what makes the tracker active, so it never
    // is, and nothing reads the flag.
    // The part's welds take their next step, as when it starts hanging.
    VehiclePart_StartHanging(part);
    // The failed joint tears a detachable part off: the request is posted and carried out at once.
    VehiclePart_RequestDetach(part, kQvJointFailureDetachSeverity, nullptr);
    VehiclePart_ProcessDetachRequest(part, false, kQvJointFailureDetachLevel);
    CrashSounds_Play(&Vehicle_Car(vehicle)->GetStructure().crashSounds, kQvJointFailureSoundCategory,
                     kQvJointFailureSoundSubType, part, 0.0f, 1.0f, 1.0f);
    body->flags |= kQvPhysGameBit400;  // the part's body lost its weld
    return kQvConstraintBreak;
}
