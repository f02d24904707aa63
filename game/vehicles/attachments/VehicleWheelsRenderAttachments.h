// VehiclePreWheelsRenderAttachment and VehiclePostWheelsRenderAttachment: two small rig attachments that slot
// the vehicle's own render work around the wheels' pose in the rig's sequence. The vehicle's set-up adds the
// first before its wheel attachments and the second after them, so the rig's attachment order gives the order
// of the work: the pre-wheels step, the wheels, the post-wheels step.
//
// Both capture the vehicle that owns the rig's lump when the rig adds them, and do nothing while the vehicle
// is not drawn (its body frozen, or its lump hidden or not shown).
//
// Threads: the rig's passes (Prerender and PrerenderNonPeer run on workers, one rig per job).
#pragma once

#include "engine/dynamics/rig/qv_DynRig.h"

class CVehicle;

class VehiclePreWheelsRenderAttachment : public qvDynRigAttachment {
public:
    static constexpr const char* kClassName = "VehiclePreWheelsRenderAttachment";
    void BindControls() override;
    // The vehicle's pre-wheels render step.
    void Prerender() override;
    // The vehicle's pre-wheels update.
    void PrerenderNonPeer() override;
    CVehicle* GetVehicle() const { return m_vehicle; }

private:
    CVehicle* m_vehicle = nullptr;
};

class VehiclePostWheelsRenderAttachment : public qvDynRigAttachment {
public:
    static constexpr const char* kClassName = "VehiclePostWheelsRenderAttachment";
    void BindControls() override;
    // The vehicle's post-wheels render step.
    void Prerender() override;
    void PrerenderNonPeer() override {}
    CVehicle* GetVehicle() const { return m_vehicle; }

private:
    CVehicle* m_vehicle = nullptr;
};

// The vehicle that owns the rig's body lump, or null.
CVehicle* Rig_GetVehicle(const qvDynRig* rig);
// Whether the vehicle is drawn this frame: its body is not frozen and its lump is shown and not hidden.
bool Vehicle_IsDrawn(const CVehicle* vehicle);
// Registers both classes under their names (the vehicle's set-up creates them by name).
void VehicleWheelsRenderAttachments_Register();
