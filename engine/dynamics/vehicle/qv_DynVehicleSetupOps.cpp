// Hull shape, simple drive step and set-up setters of the dynamics vehicle.
#include "engine/dynamics/vehicle/qv_DynVehicleSetupOps.h"

#include <algorithm>

#include "engine/dynamics/vehicle/qv_DynVehicleBodyForm.h"
#include "engine/dynamics/vehicle/qv_DynVehicleDriving.h"
#include "engine/dynamics/vehicle/qv_DynVehicleState.h"
#include "engine/dynamics/vehicle/qv_HandlingState.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/system/diag/qv_Assert.h"

namespace {
// Throttle at or below this leaves a car in neutral where it is.
constexpr float kQvEngageThrottle = 0.1f;
}  // namespace

qvShape* qv_DynVehicle_CreateHullShape(QV::Lump* lump, float floor) {
    qvForm* form = qv_DynVehicle_BuildBodyForm(lump, floor, QV_FORM_ROUNDED_POLYHEDRON);
    if (!form) return nullptr;
    qvShape* shape = qv_Shape_CreateFromForm(form);
    form->Release();  // the shape holds it now
    return shape;
}

float qv_DynVehicle_SimpleDrive(qvDynVehicle* v, float throttle) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_SimpleDrive needs its dyn vehicle");
    qvDynVehicleEngine& e = *v->engine;
    const bool held = v->clutchDown;
    // The drive direction picks the gear: forwards (0) first gear, any other direction reverse.
    if (e.gear == 0 && throttle > kQvEngageThrottle && !held) e.gear = v->direction == 0 ? 1 : -1;
    v->driveForce = qv_DynVehicle_DriveForceAtGear(v, held ? 0 : e.gear, throttle) * std::clamp(v->driveEfficiency, 0.0f, 1.0f);
    return v->driveForce;
}

void qv_DynVehicle_SetWheelRadius(qvDynVehicle* v, float radius) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_SetWheelRadius needs its dyn vehicle");
    qvDynVehicleSetup& s = *v->setup;
    // A radius of 0 cannot scale anything: the final drive keeps its value then.
    if (v->radius != 0.0f) s.Set(kQvVpFinalDrive, radius / v->radius * s.Get(kQvVpFinalDrive));
    v->radius = radius;
    s.MarkChanged();
}

void qv_DynVehicle_SetLoad(qvDynVehicle* v, const qvV3& point, float amount) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_SetLoad needs its dyn vehicle");
    v->extraLoadZ = point.z;  // only the spread between the axles uses the point
    v->extraLoad = amount;
    v->refreshSuspension = true;
    v->setup->MarkChanged();
}

void qv_DynVehicle_MarkSetupChanged(qvDynVehicle* v) { v->setup->MarkChanged(); }

void qv_DynVehicle_ReapplySetup(qvDynVehicle* v) { qv_DynVehicle_ApplySetup(v, v->setup.get()); }

void qv_DynVehicle_ApplySetupIfChanged(qvDynVehicle* v) {
    if (v->setup->IsChanged()) qv_DynVehicle_ReapplySetup(v);
}

void qv_DynVehicle_ApplyChangedSetups() {
    qvDynVehicleState& m = qv_Dynamics_VehicleState();
    // The handling lock first, as the handling console takes them (its commands read the surfaces under the
    // vehicles' lock): each block is applied under both.
    qvLockGuard<qvRecursiveMutex> handling(qv_Dynamics_HandlingState().lock);
    qvLockGuard<qvRecursiveMutex> hold(m.lock);
    for (qvDynVehicle* v = m.first; v; v = v->next) qv_DynVehicle_ApplySetupIfChanged(v);
}
