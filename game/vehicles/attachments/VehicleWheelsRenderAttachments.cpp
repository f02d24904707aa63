#include "game/vehicles/attachments/VehicleWheelsRenderAttachments.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/vehicles/car/VehicleConstants.h"
#include "game/vehicles/structure/animation/PartIK.h"
#include "game/vehicles/structure/animation/VehicleAnimationState.h"
#include "game/vehicles/car/IVehicleCar.h"

CVehicle* Rig_GetVehicle(const qvDynRig* rig) {
    const qvDynSimpleObject* body = rig ? rig->GetBody() : nullptr;
    return body ? Lump_GetVehicle(body->lump) : nullptr;
}

bool Vehicle_IsDrawn(const CVehicle* vehicle) {
    const qvDynSimpleObject* body = vehicle ? Vehicle_Car(vehicle)->GetBody() : nullptr;
    if (!body || !body->lump || body->frozenAtPreparation) return false;
    const std::uint32_t flags = body->lump->flags;
    return !(flags & kVehicleLumpHiddenFlag) && (flags & kVehicleLumpShownFlag);
}

void VehiclePreWheelsRenderAttachment::BindControls() { m_vehicle = Rig_GetVehicle(rig); }

void VehiclePreWheelsRenderAttachment::Prerender() {
    if (!Vehicle_IsDrawn(m_vehicle)) return;
    // The animation state moves on and is handed to the replay here, in the vehicle's own job, rather
    // than in the pre-wheels update: that update runs in a job of its own beside this one.
    VehicleAnimationState_Advance(&Vehicle_Car(m_vehicle)->GetStructure());
    VehicleAnimationState_Capture(&Vehicle_Car(m_vehicle)->GetStructure());
    CarStructure_RunIKPass(&Vehicle_Car(m_vehicle)->GetStructure(), false);
}

void VehiclePreWheelsRenderAttachment::PrerenderNonPeer() {
    if (!Vehicle_IsDrawn(m_vehicle)) return;
    // left out(game/vehicles): the rest of the vehicle's pre-wheels update; its render state's steps are
    // named but no text says what they do.
}

void VehiclePostWheelsRenderAttachment::BindControls() { m_vehicle = Rig_GetVehicle(rig); }

void VehiclePostWheelsRenderAttachment::Prerender() {
    if (!Vehicle_IsDrawn(m_vehicle)) return;
    // left out(game/vehicles): the rest of the vehicle's post-wheels render step; its render state's steps are
    // named but no text says what they do.
    CarStructure_RunIKPass(&Vehicle_Car(m_vehicle)->GetStructure(), true);
}

void VehicleWheelsRenderAttachments_Register() {
    QV::ClassFactory::Register<VehiclePreWheelsRenderAttachment>(VehiclePreWheelsRenderAttachment::kClassName);
    QV::ClassFactory::Register<VehiclePostWheelsRenderAttachment>(VehiclePostWheelsRenderAttachment::kClassName);
}
