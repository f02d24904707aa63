// The attach points of a powerup effect on the vehicle: a point on a lump of the model sits where the lump
// is, one without its lump at its offset on the half box (the offset then zero); the points follow their
// anchors, and a point whose part is hidden goes to y = -50000; building an effect again replaces its points.
// Starting an effect: its points built once from the race's lists, an instance per point named after the
// effect and the point, scaled with the vehicle when the effect says so, tendrils reaching for the turned
// target; the set-up's build of every listed effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/car/VehicleShared.h"
#include "crumple_TestSupport.h"

namespace {

using qv_crumple_test::BoxMesh;
using qv_crumple_test::CrumpleModelTest;
using qv_structure_test::ExpectNear;

// The race's powerup effects: "spark" (id 4) with two points and "tendrils.zap" (id 9) with one, for the
// vehicle's model only.
class EffectsRace : public qv_vehicle_test::TestRace {
public:
    int GetPowerupEffectId(const char* name) const override {
        const std::string n = name;
        return n == "spark" ? 4 : n == "tendrils.zap" ? 9 : n == "pointless" ? 5 : -1;
    }
    bool GetPowerupEffectPoints(int effect_id, const char* model_name,
                                std::vector<PowerupVfxPointDefinition>* out) const override {
        ++pointRequests;
        if (std::string(model_name) != "Racer") return false;
        if (effect_id == 4) *out = {{2, "", {1.0f, 0.0f, 0.0f}}, {1, "aerial", {0.0f, 0.2f, 0.0f}}};
        if (effect_id == 9) *out = {{1, "", {0.0f, 1.0f, 0.0f}}};
        return effect_id == 4 || effect_id == 9;
    }
    void ListPowerupEffects(const char* model_name,
                            std::vector<std::pair<int, std::vector<PowerupVfxPointDefinition>>>* out) override {
        listedFor = model_name;
        out->push_back({4, {{1, "", {}}}});
        out->push_back({9, {{1, "", {}}, {3, "", {}}}});
    }
    mutable int pointRequests = 0;
    std::string listedFor;
};

class EffectPointsTest : public CrumpleModelTest {
protected:
    void SetUp() override {
        CrumpleModelTest::SetUp();
        Vehicles_SetRace(&race);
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
    void TearDown() override {
        Vehicles_SetRace(nullptr);
        CrumpleModelTest::TearDown();
    }
    const VehicleEffectPoint& Point(int effect, int id) { return vehicle->GetEffectPoints().at(effect).at(id); }
    EffectsRace race;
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

TEST_F(EffectPointsTest, AnEffectStartsAtEachPointInIdOrderAndBuildsItsPointsOnce) {
    float box[6];
    vehicle->GetBounds(box);
    const float largest = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]});
    QV::Lump fallback("fallback");
    const PowerupVfxEffectDefinition spark{"spark", 3, {1.0f, 2.0f, 0.5f}, true};
    std::vector<VehicleEffectStart> started = vehicle->StartPowerupEffect(spark, 0.7f, &fallback, nullptr);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].instanceName, "spark.1");
    EXPECT_EQ(started[1].instanceName, "spark.2");
    ExpectNear(started[0].position, {0.5f, 1.2f, -1.5f});  // on the aerial, plus its offset
    ExpectNear(started[1].position, {(box[3] - box[0]) * 0.5f, 0.0f, 0.0f});
    ExpectNear(started[0].scale, {largest, 2.0f * largest, 0.5f * largest});
    EXPECT_EQ(started[0].lump, vehicle->GetVehicleLump());
    EXPECT_FALSE(started[0].tendril);
    EXPECT_FLOAT_EQ(started[0].strength, 0.7f);

    started = vehicle->StartPowerupEffect({"spark", 3, {1.0f, 1.0f, 1.0f}, false}, 0.7f, &fallback, nullptr);
    EXPECT_EQ(race.pointRequests, 1) << "the second start finds its points built";
    ASSERT_EQ(started.size(), 2u);
    ExpectNear(started[1].scale, {1.0f, 1.0f, 1.0f});

    EXPECT_TRUE(vehicle->StartPowerupEffect({"pointless", 0, {}, false}, 1.0f, &fallback, nullptr).empty())
        << "no points for the model: nothing starts";
    EXPECT_TRUE(vehicle->StartPowerupEffect({"unknown", 0, {}, false}, 1.0f, &fallback, nullptr).empty());
}

TEST_F(EffectPointsTest, ATendrilReachesForTheTargetTurnedByTheTransformOrForNothing) {
    PowerupVfxTransform transform;
    transform.target = {1.0f, 0.0f, 0.0f};
    transform.hasRotation = true;
    qv_M34_SetRotateY(&transform.rotation, 90.0f);
    qvV3 turned{};
    qv_V3_MulM34RotationTo(&turned, transform.target, transform.rotation);
    const PowerupVfxEffectDefinition zap{"tendrils.zap", 1, {2.0f, 2.0f, 2.0f}, true};
    std::vector<VehicleEffectStart> started = vehicle->StartPowerupEffect(zap, 1.0f, nullptr, &transform);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].tendril);
    EXPECT_EQ(started[0].instanceName, "tendrils.zap.1");
    ExpectNear(started[0].tendrilTarget, turned);
    EXPECT_GT(std::abs(turned.z), 0.9f) << "the target really turned";
    transform.hasRotation = false;
    started = vehicle->StartPowerupEffect(zap, 1.0f, nullptr, &transform);
    ASSERT_EQ(started.size(), 1u);
    ExpectNear(started[0].tendrilTarget, {0.0f, 0.0f, 0.0f});
}

TEST_F(EffectPointsTest, TheSetUpBuildsEveryEffectTheRaceListsForTheModel) {
    vehicle->BuildAllEffectPoints();
    EXPECT_EQ(race.listedFor, "Racer");
    ASSERT_EQ(vehicle->GetEffectPoints().size(), 2u);
    EXPECT_EQ(vehicle->GetEffectPoints().at(4).size(), 1u);
    EXPECT_EQ(vehicle->GetEffectPoints().at(9).size(), 2u);
}

}  // namespace
