// The markers of the rules' special objects and of the checkpoints to reach: snapped to the target's
// point in the view or parked at the centre and turned toward it, hidden for the player's own vehicle,
// removed with their object, and each local player's writes its own. The projection double treats a
// world point as (pixel x, pixel y, depth) in a 1280 x 720 view.
#include <gtest/gtest.h>

#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/SettingKey.h"
#include "game/hud/controller/CInGameHud.h"
#include "game/hud/elements/CTargetLocatorLuaHud.h"
#include "tests/support/content/scene_fixtures.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

HudProjection ScreenPoint(int view, const qvV3& point) {
    if (view < 0 || view > 1) return {};
    return {point.x, point.y, point.z, 1280, 720};
}

// Lumps are compared by address only; these stand for two scene objects.
const int kLumpStorage[2] = {};
const QV::Lump* const kLumpA = reinterpret_cast<const QV::Lump*>(&kLumpStorage[0]);
const QV::Lump* const kLumpB = reinterpret_cast<const QV::Lump*>(&kLumpStorage[1]);

class TargetLocator : public ::testing::Test {
protected:
    void SetUp() override { application.settings = settings.get(); }
    CZorvProperty* Find(const std::string& name) const {
        return settings->findProperty(SettingKey_Compute(name.c_str(), name.size()));
    }
    bool Has(const std::string& name) const {
        const CZorvProperty* property = Find(name);
        return property && property->getType() != 0;
    }
    float Float(const std::string& name, float absent = 0.0f) const {
        return Has(name) ? Find(name)->getFloat() : absent;
    }
    bool Shown(const std::string& nk) const {
        return Has("target_locator_item_visibility" + nk) && Find("target_locator_item_visibility" + nk)->getBool();
    }
    void ForgetAll() {
        settings = std::make_unique<CZorvProperties>();
        application.settings = settings.get();
    }

    std::unique_ptr<CZorvProperties> settings = std::make_unique<CZorvProperties>();
    core_test::TestApplication application;
    CInGameHud hud{nullptr};
    CTargetLocatorLuaHud locator{hud, &ScreenPoint};
    const CTargetLocatorLuaHud::Viewer one{1, nullptr, true, 0};
};

// In the view: snapped to the point, measured from the centre; outside it or behind the camera: parked
// at the centre, snap off, turned clockwise from up (the point behind the camera mirrored first).
TEST_F(TargetLocator, MarkersSnapInTheViewAndPointToTargetsOutsideIt) {
    struct Case {
        const char* what;
        qvV3 point;
        bool snap;
        float x, y, rotation;
    } cases[] = {
        {"at the centre", {640.0f, 360.0f, 5.0f}, true, 0.0f, 0.0f, 0.0f},
        {"in the view", {740.0f, 300.0f, 5.0f}, true, 100.0f, -60.0f, 0.0f},
        {"above the view", {640.0f, -100.0f, 5.0f}, false, 0.0f, 0.0f, 0.0f},
        {"right of the view", {2000.0f, 360.0f, 5.0f}, false, 0.0f, 0.0f, 90.0f},
        {"below the view", {640.0f, 2000.0f, 5.0f}, false, 0.0f, 0.0f, 180.0f},
        {"behind, right of centre", {700.0f, 360.0f, -5.0f}, false, 0.0f, 0.0f, -90.0f},
        {"on the camera plane", {640.0f, 200.0f, 0.0f}, false, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        ForgetAll();
        locator.Setup(1, 0, {});
        locator.TargetPass({{kLumpA, 4, c.point}}, {one});
        EXPECT_TRUE(Shown("[1][1]")) << c.what;
        EXPECT_EQ(Find("target_locator_item_type[1][1]")->getS32(), 4) << c.what;
        ASSERT_TRUE(Has("target_locator_item_snap_to_position[1][1]")) << c.what;
        EXPECT_EQ(Find("target_locator_item_snap_to_position[1][1]")->getBool(), c.snap) << c.what;
        EXPECT_FLOAT_EQ(Float("target_position_x[1][1]"), c.x) << c.what;
        EXPECT_FLOAT_EQ(Float("target_position_y[1][1]"), c.y) << c.what;
        EXPECT_NEAR(std::fabs(Float("target_locator_item_rotation[1][1]")), std::fabs(c.rotation), 1e-3f) << c.what;
        EXPECT_TRUE(Find("target_locator_item_invalidate[1][1]")->getBool()) << c.what;
    }
    // A marker that neither moves nor changes (the last case again) writes nothing more.
    ForgetAll();
    locator.TargetPass({{kLumpA, 4, {640.0f, 200.0f, 0.0f}}}, {one});
    EXPECT_FALSE(Has("target_locator_item_invalidate[1][1]"));
}

// The player's own vehicle is never marked for it, while the other player sees it; each player gets its
// own writes of the same marker; an object that leaves the list is hidden for each player, then forgotten.
TEST_F(TargetLocator, OwnVehiclesHiddenEachPlayerWrittenAndLeaversRemoved) {
    const CTargetLocatorLuaHud::Viewer ownerOfA{1, kLumpA, true, 0};
    const CTargetLocatorLuaHud::Viewer other{2, nullptr, true, 0};
    const CTargetLocatorLuaHud::Viewer carless{3, nullptr, false, 0};
    locator.Setup(2, 0, {});
    const qvV3 centre{640.0f, 360.0f, 5.0f};
    locator.TargetPass({{kLumpA, 4, centre}, {kLumpB, 4, centre}}, {ownerOfA, other, carless});
    EXPECT_FALSE(Shown("[1][1]"));
    EXPECT_TRUE(Has("target_locator_item_visibility[1][1]")) << "hidden, not just left unwritten";
    EXPECT_TRUE(Shown("[1][2]"));
    EXPECT_TRUE(Shown("[2][1]"));
    EXPECT_TRUE(Shown("[2][2]"));
    EXPECT_TRUE(Has("target_position_x[2][2]")) << "the second player's own position write";
    EXPECT_FALSE(Shown("[3][1]")) << "a player without a vehicle sees no markers";

    ForgetAll();
    locator.TargetPass({{kLumpA, 4, centre}}, {ownerOfA, other, carless});
    EXPECT_EQ(locator.GetTargetRecordCount(), 1u);
    EXPECT_TRUE(Has("target_locator_item_visibility[1][2]"));
    EXPECT_FALSE(Shown("[1][2]"));
    EXPECT_FALSE(Shown("[2][2]"));
    EXPECT_TRUE(Has("target_locator_item_visibility[2][2]"));
    EXPECT_FALSE(Has("target_locator_item_visibility[3][2]")) << "already hidden for that player";
}

// The shown checkpoints (the player's next one, or those in display state 1) take consecutive keys after
// the targets; a checkpoint that is not shown writes to the key the next shown one uses; a checkpoint
// that is not active is skipped without a write.
TEST_F(TargetLocator, CheckpointsTakeTheKeysAfterTheTargets) {
    const CTargetLocatorLuaHud::Viewer racer{1, nullptr, true, 3};
    locator.Setup(1, 4, {});
    const std::vector<CTargetLocatorLuaHud::Checkpoint> checkpoints{
        {1, true, 1, {640.0f, 353.0f, 5.0f}},  // raised by 7 to the centre
        {2, true, 0, {640.0f, 353.0f, 5.0f}},
        {3, true, 0, {2000.0f, 353.0f, 5.0f}},
        {4, false, 1, {640.0f, 353.0f, 5.0f}},
    };
    locator.CheckpointPass(checkpoints, {racer});
    EXPECT_TRUE(Shown("[1][2]"));
    EXPECT_TRUE(Find("target_locator_item_snap_to_position[1][2]")->getBool());
    EXPECT_FLOAT_EQ(Float("target_position_y[1][2]", 99.0f), 0.0f);
    EXPECT_TRUE(Shown("[1][3]")) << "hidden by checkpoint 2, then shown by checkpoint 3";
    EXPECT_EQ(Find("target_locator_item_type[1][3]")->getS32(), 3);
    EXPECT_NEAR(Float("target_locator_item_rotation[1][3]"), 90.0f, 1e-3f);
    EXPECT_FALSE(Has("target_locator_item_visibility[1][4]")) << "the inactive checkpoint writes nothing";
}

// An object that owns its lump and answers with the engine's own box of the lump's models.
class OwningObject : public qvIDynInstance {
public:
    int Initialise(void*) override { return 0; }
    void Bind(QV::Lump*, qvDynAccessoryType*) override {}
};

// The height above its lump at which a target is marked, by marker kind: kind 5 marks the top of the box
// of the object that owns the lump (its models in the lump's space, a child's placement included), and
// nothing above a lump that no object owns or whose object has no model.
TEST(TargetLocatorHeight, KindFiveMarksTheTopOfTheOwningObjectsBox) {
    using qv_test::At;
    std::unique_ptr<QV::Lump> crate(qv_test::Holder(nullptr, "crate", nullptr, At(3.0f, 10.0f, 0.0f)));
    qv_test::Holder(crate.get(), "lid", qv_test::Mesh({{0, -1, 0}, {1, 0.5f, 0}, {0, 0, 1}}), At(0.0f, 2.0f, 0.0f));
    std::unique_ptr<QV::Lump> bare(qv_test::Holder(nullptr, "bare", nullptr));
    OwningObject owner;
    crate->dynamicsInstance = &owner;
    bare->dynamicsInstance = &owner;
    std::unique_ptr<QV::Lump> unowned(qv_test::Holder(nullptr, "unowned", qv_test::Mesh({{0, 0, 0}, {1, 4, 0}, {0, 0, 1}})));

    struct Case {
        std::int32_t kind;
        const QV::Lump* lump;
        float height;
        const char* what;
    };
    const Case cases[] = {
        {5, crate.get(), 2.5f, "the lid's top, 0.5 above the lid placed 2 up"},
        {5, unowned.get(), 0.0f, "no object owns the lump"},
        {5, bare.get(), 0.0f, "the owner's hierarchy holds no model"},
        {5, nullptr, 0.0f, "no lump"},
        {3, crate.get(), CTargetLocatorLuaHud::kMarkerHeight, "kind 3 rises by the marker height"},
        {4, crate.get(), 0.0f, "kind 4 sits at its lump"},
        {2, crate.get(), 0.0f, "kind 2 on a lump no ped owns"},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(CTargetLocatorLuaHud::TargetHeight(c.kind, c.lump), c.height) << c.what;
    crate->dynamicsInstance = nullptr;
    bare->dynamicsInstance = nullptr;
}

}  // namespace
