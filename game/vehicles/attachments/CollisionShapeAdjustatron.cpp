/*
 * Changes a vehicle body's velocity through an attachment on its rig, and builds that attachment
 * while the vehicle is set up. Creation loads the structure, hands the attachment to the rig and
 * fills the structure's pointer and repair slot. Each dynamics step then passes the body's
 * velocity to Correct, which works from the correction and mode held in the attachment.
 */
#include "game/vehicles/attachments/CollisionShapeAdjustatron.h"

#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/loading/CarStructureReader.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleOwner.h"

void VehicleCollisionShapeAdjustatronAttachment::Correct(qvV3* velocity) {
    qvV3& v = *velocity;
    qvV3& c = correction;
    if (modeSet) {
        v.x += c.x;
        v.y += c.y;
        v.z += c.z;
        // The correction is kept, so the next step, with the mode clear, takes the same amount off
        // again.
        modeSet = 0;
        return;
    }
    const float cc = c.x * c.x + c.y * c.y + c.z * c.z;
    if (cc > 0.0f) {
        // The velocity's share along c: shorter than c (or against it) means all of it goes.
        const float t = (v.x * c.x + v.y * c.y + v.z * c.z) / cc;
        // With c = (2, 0, 0) and v = (0.5, 0, 0), t is 0.25, c shrinks to 0.5 and v.x ends at 0
        // instead of -1.5.
        if (t < 1.0f) {
            c.x *= t;
            c.y *= t;
            c.z *= t;
        }
    }
    v.x -= c.x;
    v.y -= c.y;
    v.z -= c.z;
    c = qvV3{};
}

void VehicleCollisionShapeAdjustatronAttachment::ProcessDynamics() {
    // Without a rig or body nothing is used up: the correction and mode wait for a later step.
    qvDynSimpleObject* body = rig ? rig->GetBody() : nullptr;
    if (body) Correct(&body->velocity);
}

void CollisionShapeAdjustatron_Register() {
    QV::ClassFactory::Register<VehicleCollisionShapeAdjustatronAttachment>(
        VehicleCollisionShapeAdjustatronAttachment::kClassName);
}

int AdjustatronAttachment_Create(CCarStructure* structure, CVehicle* vehicle, const std::string& folder,
                                 QV::Lump* model_root) {
    QV_ASSERT_MSG(structure && vehicle, "AdjustatronAttachment_Create needs its structure and vehicle");
    const int loaded = CarStructure_Load(structure, vehicle, folder, model_root);
    auto* attachment = new VehicleCollisionShapeAdjustatronAttachment();
    qvDynRig& rig = Vehicle_Car(vehicle)->GetRig();
    rig.AddAttachment(attachment);  // the rig owns it from here
    attachment->rig = &rig;
    attachment->BindControls();
    structure->adjustatron = attachment;
    const CGameParameters* game = GameParameters_Current();
    const std::int32_t phasing = game ? game->Damage_RepairPhasing : 0;
    const IVehicleOwner* owner = Vehicle_Car(vehicle)->GetOwner();
    const auto slot = static_cast<std::uint32_t>(owner ? owner->GetSlotIndex() : 0);
    // With a phasing of 4, slot 6 gives 2. A car without an owner counts as slot 0.
    structure->repairSlot = phasing == 0 ? 1u : slot % static_cast<std::uint32_t>(phasing);
    return loaded;
}
