// The attach points of a powerup effect on the vehicle: a point on a lump of the model sits where the lump
// is, one without its lump at its offset on the half box (the offset then zero); the points follow their
// anchors, and a point whose part is hidden goes to y = -50000; building an effect again replaces its points.
#include <gtest/gtest.h>

#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "game/vehicles/structure/CVehiclePart.h"
#include "game/vehicles/structure/PartList.h"
#include "crumple_TestSupport.h"

namespace {

using qv_crumple_test::BoxMesh;
using qv_crumple_test::CrumpleModelTest;
using qv_structure_test::ExpectNear;

class EffectPointsTest : public CrumpleModelTest {
protected:
    void SetUp() override {
        CrumpleModelTest::SetUp();
        AddMeshLump("body", BoxMesh({{-1, 0, -2}, {1, 1, 2}}));
        AddMeshLump("bonnet", BoxMesh({{-0.8f, 0.9f, 1.0f}, {0.8f, 1.1f, 1.9f}}));
        QV::Lump* aerial = AddLump("aerial", Lump("body"));
        aerial->SetPosition({0.5f, 1.0f, -1.5f});
        ASSERT_EQ(Load("<ROOT name='body'>CDamageParameters:Set_Crushability(1)"
                       "<PART name='bonnet'>CDamageParameters:Set_Crushability(1)</PART></ROOT>"),
                  0);
        CarStructure_BuildPartLists(&Structure());
        vehicle->GetRig().SetUp(model.get(), nullptr);
    }
    const VehicleEffectPoint& Point(int effect, int id) { return vehicle->GetEffectPoints().at(effect).at(id); }
};

TEST_F(EffectPointsTest, APointSitsOnItsLumpOrOnTheHalfBoxWithItsOffsetZeroed) {
    float box[6];
    vehicle->GetBounds(box);
    vehicle->BuildEffectPoints(7, {{1, "aerial", {0.0f, 0.1f, 0.0f}}, {2, "no_such_lump", {1.0f, -1.0f, 0.5f}}});
    ASSERT_EQ(vehicle->GetEffectPoints().at(7).size(), 2u);
    ExpectNear(Point(7, 1).position, {0.5f, 1.1f, -1.5f});
    ExpectNear(Point(7, 1).definition.offset, {0.0f, 0.1f, 0.0f});
    ExpectNear(Point(7, 2).position, {(box[3] - box[0]) * 0.5f, -(box[4] - box[1]) * 0.5f, (box[5] - box[2]) * 0.25f});
    ExpectNear(Point(7, 2).definition.offset, {0.0f, 0.0f, 0.0f});  // placed on the box: no offset
    EXPECT_EQ(Point(7, 2).lump, vehicle->GetVehicleLump());
    EXPECT_NE(Point(7, 2).anchor.primaryPart, nullptr) << "anchored to the parts there";

    vehicle->BuildEffectPoints(7, {{3, "", {0.0f, 0.0f, 1.0f}}});
    EXPECT_EQ(vehicle->GetEffectPoints().at(7).size(), 1u) << "the second build replaces the first";
}

TEST_F(EffectPointsTest, APointWhosePartIsHiddenGoesFarBelowAndComesBackWithIt) {
    vehicle->BuildEffectPoints(1, {{1, "no_such_lump", {0.0f, 0.0f, 0.9f}}});
    const CVehiclePart* carrier = Point(1, 1).anchor.secondaryPart ? Point(1, 1).anchor.secondaryPart
                                                                    : Point(1, 1).anchor.primaryPart;
    ASSERT_NE(carrier, nullptr);
    const qvV3 placed = Point(1, 1).position;
    vehicle->UpdateEffectPoints();
    ExpectNear(Point(1, 1).position, placed);  // nothing moved
    carrier->lump->flags |= kVehicleLumpHiddenFlag;
    vehicle->UpdateEffectPoints();
    EXPECT_EQ(Point(1, 1).position.y, kVehicleEffectPointHiddenY);
    carrier->lump->flags &= ~kVehicleLumpHiddenFlag;
    // Its crumple point pushed in: the point follows its anchor.
    for (CCrumplePoint* p : carrier->crumpleModel->points) p->position.y -= 0.2f;
    vehicle->UpdateEffectPoints();
    EXPECT_LT(Point(1, 1).position.y, placed.y);
}

}  // namespace
