// The complicated wheels' double wishbones: the structure's role assignments and the per-frame solve that
// poses the hub and its arms.
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/system/diag/qv_Log.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/attachments/SuspensionParts.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

// The part's lump turned about z by the angle and placed at the position (parent space).
void PoseLump(CVehiclePart* part, float degrees, const qvV3& position) {
    // A part that is null, has no lump or has come off is passed over, so SolveWishbone can hand
    // over its arms and hub without testing each one, and a detached part keeps the matrix it has.
    if (!part || !part->lump || SuspensionPart_IsDetached(part)) return;
    qvM34 m{};
    qv_M34_SetRotateZ(&m, degrees);
    // The position goes into row 3 after the rotation has been set, so it holds whatever that call
    // writes there.
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    part->lump->SetMatrix(m);
}

}  // namespace

// A negative wheel number, or one for which GetWheel finds no record, drops the assignment without
// a message. Otherwise the two points replace those of an earlier call. They must be in place
// before the first SolveWishbone of the wheel, which measures the arm lengths from them.
void CComplicatedWheels::AssignWishboneUpper(std::int32_t wheel, CVehiclePart* part, const qvV3& a, const qvV3& b) {
    CComplicatedWheel* record = wheel >= 0 ? GetWheel(wheel) : nullptr;
    if (!record) return;
    CWishboneSuspension& w = record->wishbone;
    SuspensionPart_Fill(this, &w.upperArm, part, "%s: Wishbone: This upper wishbone (%s) has already been assigned once (to %s)");
    w.geometry.upperA = a;
    w.geometry.upperB = b;
    // Of the five role assignments only this one raises defined; the other four record just the
    // owner.
    w.defined = 1;
    w.owner = record;
    VehiclePart_SetSuspensionRest(part);
}

void CComplicatedWheels::AssignWishboneLower(std::int32_t wheel, CVehiclePart* part, const qvV3& a, const qvV3& b) {
    CComplicatedWheel* record = wheel >= 0 ? GetWheel(wheel) : nullptr;
    if (!record) return;
    CWishboneSuspension& w = record->wishbone;
    SuspensionPart_Fill(this, &w.lowerArm, part, "%s: Wishbone: This lower wishbone (%s) has already been assigned once (to %s)");
    w.geometry.lowerA = a;
    w.geometry.lowerB = b;
    w.owner = record;
    VehiclePart_SetSuspensionRest(part);
}

void CComplicatedWheels::AssignWishboneMountUpper(std::int32_t wheel, CVehiclePart* part, const qvV3& point) {
    CComplicatedWheel* record = wheel >= 0 ? GetWheel(wheel) : nullptr;
    if (!record) return;
    CWishboneSuspension& w = record->wishbone;
    SuspensionPart_Fill(this, &w.upperMount, part,
         "%s: Wishbone: This upper wishbone mount (%s) has already been assigned once (to %s)");
    w.geometry.upperMount = point;
    w.owner = record;
}

void CComplicatedWheels::AssignWishboneMountLower(std::int32_t wheel, CVehiclePart* part, const qvV3& point) {
    CComplicatedWheel* record = wheel >= 0 ? GetWheel(wheel) : nullptr;
    if (!record) return;
    CWishboneSuspension& w = record->wishbone;
    SuspensionPart_Fill(this, &w.lowerMount, part,
         "%s: Wishbone: This lower wishbone mount (%s) has already been assigned once (to %s)");
    w.geometry.lowerMount = point;
    w.owner = record;
}

void CComplicatedWheels::AssignWishboneHub(std::int32_t wheel, CVehiclePart* part, const qvV3& p1, const qvV3& p2,
                                           const qvV3& p3) {
    CComplicatedWheel* record = wheel >= 0 ? GetWheel(wheel) : nullptr;
    if (!record) return;
    CWishboneSuspension& w = record->wishbone;
    SuspensionPart_Fill(this, &w.hub, part, "%s: Wishbone: This hub (%s) has already been assigned once (to %s)");
    w.geometry.hubP1 = p1;
    w.geometry.hubP2 = p2;
    w.geometry.hubP3 = p3;
    w.owner = record;
    VehiclePart_SetSuspensionRest(part);
}

// Validates the roles, solves the linkage for h, then poses both arms and the hub. The processed
// mark is set even when the solve fails, while solved is set only at the very end. No lump is
// moved before the maths has succeeded, so a failure leaves the earlier pose standing.
bool CComplicatedWheels::SolveWishbone(CComplicatedWheel* wheel, float h) {
    if (!wheel) return false;
    CWishboneSuspension& w = wheel->wishbone;
    w.processed = 1;
    w.solved = 0;
    const bool first = w.initialised == 0;
    const char* name = m_vehicle ? Vehicle_Car(m_vehicle)->GetVehicleName().c_str() : "";
    if (first) {
        // Lengths are measured once and kept while initialised stays set; points assigned after
        // that change the geometry but not the lengths.
        w.lengths = Wishbone_Lengths(w.geometry);
        const struct {
            bool missing;
            const char* message;
        } checks[] = {
            {!w.upperArm, "%s: Wheel #%d: Upper wishbone not defined"},
            {!w.lowerArm, "%s: Wheel #%d: Lower wishbone not defined"},
            {!w.upperMount, "%s: Wheel #%d: Upper wishbone mount not defined"},
            {!w.lowerMount, "%s: Wheel #%d: Lower wishbone mount not defined"},
            {!w.hub, "%s: Wheel #%d: Wishbone hub not defined"},
            {w.lengths.upper == 0.0f, "%s: Wheel #%d: Upper wishbone has zero length"},
            {w.lengths.lower == 0.0f, "%s: Wheel #%d: Lower wishbone has zero length"},
        };
        // Every defect is logged in this one pass, not just the first. A zero length is only
        // reported, and the solve is still tried.
        for (const auto& check : checks) {
            if (check.missing) qv_Log(check.message, name, wheel->number);
        }
        w.initialised = 1;
    }
    if (!w.upperArm || !w.lowerArm || !w.upperMount || !w.lowerMount || !w.hub) return false;
    // The hub's lump is required here because its matrix is read below, for x before the solve and
    // for z after it.
    if (SuspensionPart_IsDetached(w.upperMount) || SuspensionPart_IsDetached(w.lowerMount) || !w.hub->lump) return false;
    WishbonePose pose;
    WishboneFailure why = WishboneFailure::kNone;
    if (!Wishbone_Solve(w.geometry, w.lengths, w.hub->lump->localMatrix.m[3][0], h, &pose, &why)) {
        // Only the first attempt reports a linkage that cannot reach, which keeps a lasting
        // failure from logging again on each frame.
        if (why == WishboneFailure::kOutOfReach && first) {
            qv_Log("%s: Wheel #%d: Couldn't complete the wishbone maths - something doesn't reach", name, wheel->number);
        }
        return false;
    }
    PoseLump(w.upperArm, pose.upperAngle, pose.upperPosition);
    PoseLump(w.lowerArm, pose.lowerAngle, pose.lowerPosition);
    // The solve yields x, y and an angle about z, so the hub's z is carried over from its present
    // matrix.
    const qvV3 hub_at{pose.hubX, pose.hubY, w.hub->lump->localMatrix.m[3][2]};
    PoseLump(w.hub, pose.hubAngle, hub_at);
    w.solved = 1;
    return true;
}

// Only processed is reset. The solved result, the measured lengths and initialised survive, so the
// set-up messages are not repeated.
void CComplicatedWheels::ClearProcessed() {
    for (const std::unique_ptr<CComplicatedWheel>& wheel : m_wheels) {
        if (wheel) wheel->wishbone.processed = 0;
    }
}
