// The vehicle's ambient shadow: made with the vehicle's set-up, placed on the ground straight below the car
// with its strength falling off with the height, hidden from 7 units up, lying along a slope.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/system/hash/qv_Hash.h"
#include "game/vehicles/vehicle/fittings/VehicleShadow.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"
#include "vehicle_TestSupport.h"

namespace {

using qv_vehicle_test::VehicleTest;

// The ground's owner type: what the shadow's world query looks for.
constexpr std::uint32_t kLevelOwnerType = 16;
// How far a model's bounds lie outside its box.
constexpr float kBoundsSlack = 2e-3f;

// A race whose world is the test's level and whose scene root the test holds.
class ShadowRace : public qv_vehicle_test::TestRace {
public:
    QV::Lump* GetWorldRoot() const override { return world; }
    QV::Lump* GetSceneRoot() const override { return scene; }
    QV::Lump* world = nullptr;
    QV::Lump* scene = nullptr;
};

class VehicleShadowTest : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        level = new QV::Lump("level");
        scene = new QV::Lump("scene");
        lumps.push_back(level);
        lumps.push_back(scene);
        race.world = level;
        race.scene = scene;
        Vehicles_SetRace(&race);
    }
    void TearDown() override {
        shadow.reset();  // its lump leaves the scene before the scene goes
        Vehicles_SetRace(nullptr);
        VehicleTest::TearDown();
    }
    // Flat ground whose top lies at y = 0, turned about z by the angle (degrees).
    void Ground(float degrees) {
        QV::Lump* ground = ModelLump({{-50.0f, -1.0f, -50.0f}, {50.0f, 0.0f, 50.0f}}, level);
        ground->ownerType = kLevelOwnerType;
        qv_vehicle_test::TiltAboutZ(ground, degrees);
    }
    // A car 2 x 1 x 4 whose lump stands at the point, with its shadow.
    CVehicle* CarAt(const qvV3& at) {
        CVehicle* car = NewVehicle("car");
        model = ModelLump({{-1.0f, 0.0f, -2.0f}, {1.0f, 1.0f, 2.0f}});
        car->GetRig().SetUp(model, nullptr);
        car->GetRig().SetPositionAndHeading(at.x, at.y, at.z, 90.0f);
        shadow = VehicleShadow::Create(*car, model);
        return car;
    }
    bool Hidden() const { return (shadow->GetLump()->flags & kVehicleShadowHiddenFlags) == kVehicleShadowHiddenFlags; }
    qvV3 Row(int r) const {
        const qvM34& m = shadow->GetLump()->localMatrix;
        return {m.m[r][0], m.m[r][1], m.m[r][2]};
    }

    ShadowRace race;
    QV::Lump* level = nullptr;
    QV::Lump* scene = nullptr;
    QV::Lump* model = nullptr;
    std::unique_ptr<VehicleShadow> shadow;
};

TEST_F(VehicleShadowTest, TheShadowJoinsTheSceneRootAtItsFirstUpdateWithItsMaterialAndTheFootprintOfTheModel) {
    CarAt({0.0f, 1.0f, 0.0f});
    ASSERT_NE(shadow, nullptr);
    QV::Lump* lump = shadow->GetLump();
    EXPECT_EQ(lump->GetName(), std::string("car_shadow"));
    // Made on the vehicle's set-up job, it stays out of the scene until the frame's own pass updates it.
    EXPECT_EQ(lump->parent, nullptr);
    shadow->Update();
    EXPECT_EQ(lump->parent, scene);
    shadow->Update();
    EXPECT_EQ(lump->parent, scene);
    EXPECT_EQ(scene->firstChild, lump) << "joined once";
    EXPECT_EQ(lump->nextSibling, nullptr);
    QV::Material* material = shadow->GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "vehicle_shadow");
    // Drawn in the decal pass (its flags put it there), through the pass its effect gives projected decals.
    EXPECT_EQ(material->mFlags & 0x100000Cu, 0x100000Cu);
    EXPECT_EQ(material->GetDeferredTechniqueHash(), qv_HashName("projected_decal"));
    // The unit box scaled to the model's extent (2, 1, 4, the model's bounds a hair larger), centred
    // across and three quarters below.
    const qvM34& p = shadow->GetProjector();
    const float expected[4][3] = {{2.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 4.0f}, {-1.0f, -0.75f, -2.0f}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.m[r][c], expected[r][c], kBoundsSlack) << r << c;
    }
}

TEST_F(VehicleShadowTest, TheShadowFadesWithTheHeightAndIsHiddenBeyondSevenUnits) {
    Ground(0.0f);
    struct Case {
        float height;
        bool hidden;
        float strength;
    };
    const Case cases[] = {{0.0f, false, 1.0f}, {3.5f, false, 0.5f}, {7.0f, false, 0.0f}, {8.0f, true, 0.0f}};
    for (const Case& c : cases) {
        CarAt({5.0f, c.height, -3.0f});
        shadow->Update();
        EXPECT_EQ(Hidden(), c.hidden) << c.height;
        if (c.hidden) continue;
        EXPECT_NEAR(shadow->GetStrength(), c.strength, 1e-5f) << c.height;
        EXPECT_FLOAT_EQ(shadow->GetConstants()[0], 2.0f);
        EXPECT_FLOAT_EQ(shadow->GetConstants()[1], 5.0f);
        // The decal shader reads them from the material's block: the colour, then the two pairs.
        float block[QV::kMaterialDataBytes / 4];
        shadow->GetMaterial()->BuildMaterialData(block);
        const qvV3 colour = Vehicles_GetAmbientShadowStrength();
        EXPECT_EQ((std::vector<float>{block[0], block[1], block[2]}),
                  (std::vector<float>{colour.x, colour.y, colour.z}));
        EXPECT_EQ((std::vector<float>{block[16], block[17], block[18]}), (std::vector<float>{2.0f, 5.0f, 0.0f}));
        EXPECT_NEAR(block[19], c.strength, 1e-5f) << c.height;
        EXPECT_FALSE(shadow->GetMaterial()->TestStateBits(QV::kMaterialState_DataUploaded)) << "to be uploaded";
        // Placed at the contact point below the car (the projector's offset applied in the ground's frame).
        const qvV3 t = Row(3);
        EXPECT_NEAR(t.y, -0.75f, kBoundsSlack) << c.height;
        EXPECT_NEAR(std::fabs(t.x - 5.0f), 1.0f, kBoundsSlack) << c.height;
        EXPECT_NEAR(std::fabs(t.z + 3.0f), 2.0f, kBoundsSlack) << c.height;
        // A hidden shadow shows again at its next update over the ground.
        shadow->GetLump()->flags |= kVehicleShadowHiddenFlags;
        shadow->Update();
        EXPECT_FALSE(Hidden());
    }
}

TEST_F(VehicleShadowTest, OnASlopeTheShadowLiesAlongTheFace) {
    Ground(30.0f);
    CarAt({0.0f, 2.0f, 0.0f});
    shadow->Update();
    ASSERT_FALSE(Hidden());
    // The up axis is the face normal (scaled by the model's height), the others lie in the face.
    const qvV3 normal = {-0.5f, 0.8660254f, 0.0f};
    const float height = shadow->GetProjector().m[1][1];
    const qvV3 up = Row(1);
    EXPECT_NEAR(up.x, normal.x * height, 1e-4f);
    EXPECT_NEAR(up.y, normal.y * height, 1e-4f);
    EXPECT_NEAR(up.z, normal.z * height, 1e-4f);
    for (int r : {0, 2}) {
        const qvV3 axis = Row(r);
        EXPECT_NEAR(axis.x * normal.x + axis.y * normal.y + axis.z * normal.z, 0.0f, 1e-4f) << r;
    }
}

TEST_F(VehicleShadowTest, WithNothingBelowTheShadowIsHiddenAndALongNameGetsNone) {
    CarAt({0.0f, 2.0f, 0.0f});
    shadow->Update();
    EXPECT_TRUE(Hidden());

    qv_test::LogCapture capture;
    const std::string long_name(248, 'n');
    CVehicle* named = NewVehicle(long_name.c_str());
    EXPECT_EQ(VehicleShadow::Create(*named, model), nullptr);
    EXPECT_NE(qv_test::LogCapture::Lines().find("VehicleShadow"), std::string::npos);
    const std::string longest(247, 'n');
    EXPECT_NE(VehicleShadow::Create(*NewVehicle(longest.c_str()), model), nullptr);
    EXPECT_EQ(VehicleShadow::Create(*named, nullptr), nullptr);
}

// The set-up makes the shadow, and the vehicle's pre-render step places it while the car is shown.
class VehicleShadowSetUpTest : public qv_structure_test::StructureTest {};

TEST_F(VehicleShadowSetUpTest, TheSetUpMakesTheShadowAndThePreRenderStepPlacesIt) {
    CVehicle* car = LoadSampleCar();
    ASSERT_NE(car->GetShadow(), nullptr);
    QV::Lump* lump = car->GetShadow()->GetLump();
    EXPECT_EQ(lump->GetName(), std::string("Ironclad_shadow"));
    // Nothing below the car: the update hides the shadow; a hidden car's pre-render leaves it alone.
    lump->flags &= ~kVehicleShadowHiddenFlags;
    car->GetVehicleLump()->flags |= kVehicleLumpHiddenFlag;
    car->PrerenderUpdate();
    EXPECT_EQ(lump->flags & kVehicleShadowHiddenFlags, 0u);
    car->GetVehicleLump()->flags &= ~kVehicleLumpHiddenFlag;
    car->GetVehicleLump()->flags |= kVehicleLumpShownFlag;
    car->PrerenderUpdate();
    EXPECT_EQ(lump->flags & kVehicleShadowHiddenFlags, kVehicleShadowHiddenFlags);
}

}  // namespace
