// qvIDynWheelsModule: a component that follows a wheels attachment's vehicle once per rendered frame
// (skid marks, skid noise, the game's tyre effects). Modules are created by class name through the class
// factory (Initialise receives the creation argument: a qvDynRigAttachmentArgs for modules read from a
// vehicle set-up file) and owned by the attachment they are added to, which deletes them when it leaves
// its rig.
//
// Threads: Update runs in the non-peer pre-render task, one rig after the other; Attach, Reset and
// HandleCommand run on the game-update thread outside the rig passes.
#pragma once

#include "engine/system/objects/qv_ClassFactory.h"

class qvDynRig;
struct qvDynVehicle;

class qvIDynWheelsModule : public qvIClassFactoryBase {
public:
    // Once per rendered frame, after the vehicle's last step.
    virtual void Update(qvDynVehicle* vehicle, qvDynRig* rig) = 0;
    // The module has just been added to an attachment that drives this vehicle on this rig.
    virtual void Attach(qvDynVehicle* vehicle, qvDynRig* rig) {
        (void)vehicle;
        (void)rig;
    }
    // The attachment's driving state was cleared (a restart or a teleport of the car).
    virtual void Reset() {}
    // Every command the attachment receives, before the attachment handles it.
    virtual void HandleCommand(const char* command) = 0;
};

// A wheels module of the class registered under `name`, initialised with the caller's parameter (see
// qv_ClassFactory_Create).
inline bool qv_ClassFactory_CreateWheelsModule(qvIDynWheelsModule*& out, const char* name, void* parameter) {
    return qv_ClassFactory_Create(out, name, parameter);
}

// Code that runs inside each vehicle step of a wheels attachment, between the ground probe and the step
// proper (a tool that adjusts the contacts the probe found). Not owned by the attachment.
class qvIDynWheelsStepHook {
public:
    virtual ~qvIDynWheelsStepHook() = default;
    virtual void OnVehicleStep(qvDynVehicle* vehicle) = 0;
};
