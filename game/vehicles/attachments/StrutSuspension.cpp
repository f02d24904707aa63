// The complicated wheels' struts: the structure's role assignments and the per-frame solve that turns the
// wishbone under the hub.
#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Log.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/attachments/SuspensionParts.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/car/IVehicleCar.h"

void CComplicatedWheels::AssignStrutWishbone(std::int32_t wheel, CVehiclePart* part, const qvV3& a, const qvV3& b) {
    CComplicatedWheel* record = wheel >= 0 ? GetWheel(wheel) : nullptr;
    if (!record) return;
    // A negative index, or one without a record, is ignored without a message. Both the wishbone
    // and the hub pass through VehiclePart_SetSuspensionRest when assigned; the two mounts do not,
    // since the solve reads their positions but moves neither.
    CStrutSuspension& s = record->strut;
    SuspensionPart_Fill(this, &s.wishbone, part, "%s: Strut: This wishbone (%s) has already been assigned once (to %s)");
    s.geometry.wishboneA = a;
    s.geometry.wishboneB = b;
    s.owner = record;
    VehiclePart_SetSuspensionRest(part);
}

void CComplicatedWheels::AssignStrutWishboneMount(std::int32_t wheel, CVehiclePart* part, const qvV3& point) {
    CComplicatedWheel* record = wheel >= 0 ? GetWheel(wheel) : nullptr;
    if (!record) return;
    CStrutSuspension& s = record->strut;
    SuspensionPart_Fill(this, &s.wishboneMount, part, "%s: Strut: This wishbone mount (%s) has already been assigned once (to %s)");
    // Kept in the mount part's own coordinates. SolveStrut uses it twice: taken to vehicle space
    // for the maths, and as it stands for the arm's translation.
    s.wishboneMountPoint = point;
    s.owner = record;
}

void CComplicatedWheels::AssignStrutUpperMount(std::int32_t wheel, CVehiclePart* part, const qvV3& point) {
    CComplicatedWheel* record = wheel >= 0 ? GetWheel(wheel) : nullptr;
    if (!record) return;
    CStrutSuspension& s = record->strut;
    SuspensionPart_Fill(this, &s.upperMount, part, "%s: Strut: This upper mount (%s) has already been assigned once (to %s)");
    s.upperMountPoint = point;
    s.owner = record;
}

void CComplicatedWheels::AssignStrutHub(std::int32_t wheel, CVehiclePart* part, const qvV3& p1, const qvV3& p2,
                                        const qvV3& p3) {
    CComplicatedWheel* record = wheel >= 0 ? GetWheel(wheel) : nullptr;
    if (!record) return;
    CStrutSuspension& s = record->strut;
    SuspensionPart_Fill(this, &s.hub, part, "%s: Strut: This hub (%s) has already been assigned once (to %s)");
    s.geometry.hubP1 = p1;
    s.geometry.hubP2 = p2;
    s.geometry.hubP3 = p3;
    // Of the four roles the hub alone marks the strut as defined, so the solve still tests for all
    // four parts itself.
    s.defined = 1;
    s.owner = record;
    VehiclePart_SetSuspensionRest(part);
}

// With the wishbone mount attached, true means the maths found a pose, even if the hub or arm has
// no lump to move. With it torn off, true means the hub's lump was lifted to h.
bool CComplicatedWheels::SolveStrut(CComplicatedWheel* wheel, float h) {
    if (!wheel) return false;
    CStrutSuspension& s = wheel->strut;
    // Both marks are set ahead of the early returns, so a frame that fails cannot keep the last
    // frame's solved mark.
    s.processed = 1;
    s.solved = 0;
    if (!s.upperMount || !s.wishboneMount || !s.hub || !s.wishbone) return false;
    const bool first = s.initialised == 0;
    const char* name = m_vehicle ? Vehicle_Car(m_vehicle)->GetVehicleName().c_str() : "";
    const qvV3& a = s.geometry.wishboneA;
    const qvV3& b = s.geometry.wishboneB;
    // z is left out because the solve is planar: A (0.1, 0, 0) and B (0.1, 0, 0.4) count as no
    // length.
    const bool no_length = a.x == b.x && a.y == b.y;
    // The hub's IK block is built once, on the first call that finds all four parts, and keeps the
    // parts and points of that moment: P2 goes to the arm's outer end, P1 aims at the upper mount.
    if (first) {
        s.hubIK = PartIKBlock{};
        s.hubIK.snapPart = s.wishbone;
        s.hubIK.ownPoint1 = s.geometry.hubP2;
        s.hubIK.targetPoint1 = b;
        s.hubIK.aimPart = s.upperMount;
        s.hubIK.ownPoint2 = s.geometry.hubP1;
        s.hubIK.targetPoint2 = s.upperMountPoint;
        PartIK_PrepareBlock(&s.hub->animation, &s.hubIK);
        if (no_length) qv_Log("%s: Wheel #%d: Strut wishbone has zero length", name, wheel->number);
        s.initialised = 1;
    }
    if (SuspensionPart_IsDetached(s.upperMount)) return false;
    if (!SuspensionPart_IsDetached(s.wishboneMount)) {
        if (no_length) return false;
        const qvV3 upper = SuspensionPart_ToVehicleSpace(s.upperMount, s.upperMountPoint);
        const qvV3 mount = SuspensionPart_ToVehicleSpace(s.wishboneMount, s.wishboneMountPoint);
        StrutPose pose;
        if (!Strut_Solve(s.geometry, upper, mount, h, &pose)) {
            // Logged for the first call only; later failures return silently, so an arm that
            // cannot reach does not fill the log every frame.
            if (first) qv_Log("%s: Wheel #%d: Couldn't complete the strut maths - something doesn't reach", name, wheel->number);
            return false;
        }
        // The arm is turned before the hub because the hub's IK block snaps to the wishbone; the
        // other order would hang the hub on last frame's arm.
        if (s.wishbone->lump && !SuspensionPart_IsDetached(s.wishbone)) {
            qvM34 m{};
            qv_M34_SetRotateZ(&m, pose.wishboneAngle);
            m.m[3][0] = s.wishboneMountPoint.x - a.x;
            m.m[3][1] = s.wishboneMountPoint.y - a.y;
            m.m[3][2] = s.wishboneMountPoint.z - a.z;
            s.wishbone->lump->SetMatrix(m);
        }
        // The hub hangs on the arm's end and leans to the strut's top.
        if (s.hub->lump && !SuspensionPart_IsDetached(s.hub)) PartIK_RotateToPoint(&s.hub->animation, &s.hubIK, s.hub->lump);
        s.solved = 1;
        return true;
    }
    // Fallback with the wishbone mount torn off: the hub keeps its turn, x and z, and its y alone
    // is set. For h 0.35 and hubP3.y 0.05 the translation is 0.30.
    if (s.hub->lump && !SuspensionPart_IsDetached(s.hub)) {
        qvM34 m = s.hub->lump->localMatrix;
        m.m[3][1] = h - s.geometry.hubP3.y;
        s.hub->lump->SetMatrix(m);
        s.solved = 1;
    }
    return s.solved != 0;
}
