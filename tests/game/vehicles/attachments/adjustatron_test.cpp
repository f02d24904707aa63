// The collision-shape adjustatron: the velocity correction in both modes, its step on the rig's body, and
// its creation with the structure (added to the rig, kept by the structure, the repair slot).
#include <gtest/gtest.h>

#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CollisionShapeAdjustatron.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;

TEST(Adjustatron, TheCorrectionTakesAwayTheVelocityAlongItOrAddsItOnce) {
    struct Case {
        qvV3 velocity;
        qvV3 correction;
        bool modeSet;
        qvV3 velocityAfter;
        qvV3 correctionAfter;
    };
    const Case cases[] = {
        // Mode clear: a longer component loses c, a shorter one or one against c goes entirely.
        {{0, 5, 0}, {0, 2, 0}, false, {0, 3, 0}, {0, 0, 0}},
        {{0, 1, 0}, {0, 2, 0}, false, {0, 0, 0}, {0, 0, 0}},
        {{0, -1, 0}, {0, 2, 0}, false, {0, 0, 0}, {0, 0, 0}},
        {{3, 1, 0}, {0, 2, 0}, false, {3, 0, 0}, {0, 0, 0}},  // the component across c stays
        {{4, 5, 6}, {0, 0, 0}, false, {4, 5, 6}, {0, 0, 0}},  // no correction: nothing changes
        // Mode set: c added once, kept.
        {{1, 1, 1}, {0, 2, 0}, true, {1, 3, 1}, {0, 2, 0}},
    };
    for (const Case& c : cases) {
        VehicleCollisionShapeAdjustatronAttachment adjustatron;
        adjustatron.correction = c.correction;
        adjustatron.modeSet = c.modeSet ? 1 : 0;
        qvV3 v = c.velocity;
        adjustatron.Correct(&v);
        EXPECT_EQ(v.x, c.velocityAfter.x);
        EXPECT_EQ(v.y, c.velocityAfter.y);
        EXPECT_EQ(v.z, c.velocityAfter.z);
        EXPECT_EQ(adjustatron.correction.y, c.correctionAfter.y);
        EXPECT_EQ(adjustatron.modeSet, 0) << "the mode clears after one step";
    }
}

class AdjustatronCreate : public StructureTest {};

TEST_F(AdjustatronCreate, LoadsTheStructureJoinsTheRigAndPhasesTheRepairs) {
    AddLump("A");
    WriteFile("Structure.xml", "<ROOT name='car'><PART name='A'/></ROOT>");
    struct Case {
        int slot;
        std::int32_t phasing;
        std::uint32_t repairSlot;
    };
    const Case cases[] = {{7, 3, 1}, {6, 3, 0}, {5, 0, 1}, {2, 4, 2}};
    for (const Case& c : cases) {
        qv_vehicle_test::TestOwner owner(kVehiclePlayer_Computer, c.slot);
        CVehicle* car = NewVehicle("Adjusted", &owner);
        car->GetRig().SetUp(AddLump("body"), nullptr);
        game->Damage_RepairPhasing = c.phasing;
        ASSERT_EQ(AdjustatronAttachment_Create(&car->structure, car, Folder(), model.get()), 0);
        ASSERT_NE(car->structure.GetRootPart(), nullptr) << "the structure was loaded first";
        VehicleCollisionShapeAdjustatronAttachment* adjustatron = car->structure.adjustatron;
        ASSERT_NE(adjustatron, nullptr);
        EXPECT_EQ(adjustatron->rig, &car->GetRig());
        EXPECT_EQ(car->GetRig().GetAttachments().back(), adjustatron);
        EXPECT_EQ(car->structure.repairSlot, c.repairSlot) << "slot " << c.slot << " phasing " << c.phasing;

        // Its step corrects the rig body's velocity.
        qvDynSimpleObject* body = car->GetRig().GetBody();
        ASSERT_NE(body, nullptr);
        body->velocity = {0.0f, 5.0f, 0.0f};
        adjustatron->correction = {0.0f, 2.0f, 0.0f};
        adjustatron->ProcessDynamics();
        EXPECT_EQ(body->velocity.y, 3.0f);
        car->GetRig().DeleteAttachments();
        vehicles.pop_back();
    }
}

}  // namespace
