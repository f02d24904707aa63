// The wheel data's hub points and wheel points.
#include "engine/dynamics/vehicle/qv_DynVehicleWheelData.h"

#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/system/diag/qv_Assert.h"

void qvWheelData_Refresh(qvDynVehicle* v) { qv_DynVehicle_UpdateWheelBounds(v); }

qvV3 qv_DynVehicle_GetHubPoint(const qvDynVehicle* v, int wheel) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_GetHubPoint needs its dyn vehicle");
    QV_ASSERT(wheel >= 0 && wheel < kQvDynVehicleWheels);
    const qvDynVehicleWheel& w = v->wheels[wheel];
    // The fallback makes a wheel without a hub point its own target, so fitting it to its hub
    // moves nothing.
    return w.hubSet ? w.hub : w.position;
}

void qv_DynVehicle_SetHubPoint(qvDynVehicle* v, int wheel, const qvV3& point) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_SetHubPoint needs its dyn vehicle");
    QV_ASSERT(wheel >= 0 && wheel < kQvDynVehicleWheels);
    qvDynVehicleWheel& w = v->wheels[wheel];
    w.hub = point;
    w.hubSet = true;
}

bool qv_DynVehicle_MoveWheelPoint(qvDynVehicle* v, int wheel, const qvV3& point) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_MoveWheelPoint needs its dyn vehicle");
    QV_ASSERT(wheel >= 0 && wheel < kQvDynVehicleWheels);
    qvDynVehicleWheel& w = v->wheels[wheel];
    // The comparison is exact, without a tolerance: the smallest drift counts as a move, while an
    // unmoved wheel leaves the set-up block unmarked.
    if (w.position.x == point.x && w.position.y == point.y && w.position.z == point.z) return false;
    w.position = point;
    w.top = point.y + w.give;
    v->setup->MarkChanged();
    return true;
}

int qvWheelData_ComputeWheelPoints(qvDynVehicle* v, int mode, bool movable[kQvDynVehicleWheels]) {
    // All flags are written before the mode is looked at, so the caller's array needs no initial
    // values.
    for (int i = 0; i < kQvDynVehicleWheels; ++i) movable[i] = false;
    if (mode != kQvWheelPointsFromHubs) return 0;
    int count = 0;
    for (int i = 0; i < kQvDynVehicleWheels && i < v->wheelCount; ++i) {
        // A gone wheel keeps its point: nothing of the car holds it any more.
        if (qv_DynVehicle_IsTyreLost(v, i)) continue;
        // The answer is ignored on purpose of the count: a wheel already at its hub point is still
        // movable and counted. With four wheels, one of them lost, the result is 3 whether or not
        // the others moved.
        qv_DynVehicle_MoveWheelPoint(v, i, qv_DynVehicle_GetHubPoint(v, i));
        movable[i] = true;
        ++count;
    }
    return count;
}
