// VehicleCollisionShapeAdjustatronAttachment: a small attachment on the vehicle's rig through which a
// velocity correction is applied to the body on the next physics step, so that a vehicle whose collision
// shape was rebuilt or lifted out of the ground does not keep the speed the change would give it.
//
// Mode clear: the part of the body's velocity along the correction c is taken away, up to c itself (a
// component shorter than c, or pointing against it, is removed entirely) and c is used up. Mode set: c
// is added to the velocity once and the mode clears (c is kept). With the initial values (c zero, mode
// clear) the step changes nothing.
//
// One per vehicle, made at set-up by AdjustatronAttachment_Create and owned by the rig (deleted with its
// attachments); the structure record keeps a pointer. Threads: the dynamics step of its rig.
#pragma once

#include <cstdint>
#include <string>

#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/maths/vector/qv_MathsTypes.h"

class CCarStructure;
class CVehicle;
namespace QV {
class Lump;
}

class VehicleCollisionShapeAdjustatronAttachment : public qvDynRigAttachment {
public:
    static constexpr const char* kClassName = "VehicleCollisionShapeAdjustatronAttachment";

    void Prerender() override {}
    void PrerenderNonPeer() override {}
    // The step: the correction applied to the body's velocity.
    void ProcessDynamics() override;
    // Applies the correction to a velocity (the step's work, without the body).
    void Correct(qvV3* velocity);

    qvV3 correction{};
    std::uint8_t modeSet = 0;
};

// Registers the class under its name (the vehicles' start-up).
void CollisionShapeAdjustatron_Register();
// Loads the vehicle's structure (folder and model root), then makes the attachment, adds it to the
// vehicle's rig and binds its controls, keeps it in the structure record and sets the structure's repair
// slot (the vehicle's slot modulo Damage_RepairPhasing, or 1 when that is 0). The load's result.
int AdjustatronAttachment_Create(CCarStructure* structure, CVehicle* vehicle, const std::string& folder,
                                 QV::Lump* model_root);
