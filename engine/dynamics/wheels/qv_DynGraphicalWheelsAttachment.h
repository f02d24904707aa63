// qvDynGraphicalWheelsAttachment: the base of the rig attachments that pose a vehicle's visible wheels
// from the controls the wheels attachment publishes (rolling angle, steering angle, suspension offsets).
// It adds one operation to the rig attachment: reading the wheel lumps' set-up from a script section.
//
// Attachments that pose wheels their own way (the game's wheels with suspension geometry) derive from it
// so that the loader and the rig can treat every wheel poser alike, and may leave the script reading
// empty.
//
// Threads: as every rig attachment (the rig's passes).
#pragma once

#include "engine/dynamics/rig/qv_DynRig.h"

struct qvScript;
namespace QV {
class Lump;
}

class qvDynGraphicalWheelsAttachment : public qvDynRigAttachment {
public:
    // Reads the wheel lumps under the body lump from a script section of the vehicle's set-up.
    virtual void ReadFromScript(QV::Lump* body, qvScript* script) = 0;
};
