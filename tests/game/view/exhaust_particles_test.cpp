// The exhaust: its set-up text, the amount from throttle, revs, gear and hand brake (a table), the
// placement of an attach point, the emitters made once per attach point of the anchor (with their
// bindings), the smoke started at the first update rather than at the set-up, and the switch between the
// normal and the underwater effect by submersion and pipe height.
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/view/vfx/CExhaustParticles.h"
#include "game/view/vfx/VfxAnchors.h"
#include "tests/game/pooled_effects_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace game_view_exhaust_test {
namespace {

// Two pipes on the anchor "exhaust" of every vehicle; no other anchor.
class TwoPipes : public IVfxAnchorsManagerUserInterface {
public:
    void LoadDefaults() override {}
    // Anchor 0 "default" with no points, anchor 1 "exhaust" with two.
    void BuildVehicleAnchors(const char* vehicle, CVfxVehicleAnchors& out) override {
        asked = vehicle;
        out.anchors[0] = std::make_unique<CVfxAnchorPoints>();
        auto pipes = std::make_unique<CVfxAnchorPoints>();
        pipes->anchorId = 1;
        for (int i = 0; i < 2; ++i) {
            auto point = std::make_unique<CLuaVfxAttachPoint>();
            point->id = i;
            point->lump_name = "pipe";
            point->offset = {i ? 0.5f : -0.5f, 0.0f, -2.0f};
            pipes->points[i] = std::move(point);
        }
        out.anchors[1] = std::move(pipes);
    }
    bool FindVehicleAnchor(const char*, const char*, CVfxAnchorPoints&) override { return false; }
    void LoadVehicleAnchors(const char*) override {}
    std::int32_t RegisterAnchorName(const char*) override { return 0; }
    std::int32_t RegisterAttachPointName(const char*) override { return 0; }
    std::int32_t GetAnchorId(const char*) override { return 0; }
    std::int32_t GetAttachPointId(const char*) override { return 0; }
    bool FindAnchorId(const char* name, std::int32_t& id) override {
        const std::string text = name;
        if (text != "default" && text != "exhaust") return false;
        id = text == "exhaust" ? 1 : 0;
        return true;
    }
    std::string asked;
};

class Exhaust : public ::testing::Test {
protected:
    void SetUp() override {
        car.physicsObject = &body;
        car.flags |= 0x1u;
        body.waterPlane = {0.0f, 1.0f, 0.0f, 0.0f};
        pipe->SetPosition({0.0f, 0.4f, 0.0f});
        car.AppendChild(pipe);
        rig.SetUp(&car, nullptr);
    }
    void TearDown() override {
        exhaust.reset();
        car.physicsObject = nullptr;
        while (QV::Lump* child = car.firstChild) delete child;
    }
    void Make(const std::string& text) {
        exhaust = std::make_unique<CExhaustParticles>(CExhaustParticles::kClassName, &anchors);
        qvDynRigAttachmentArgs args{text.c_str(), nullptr};
        ASSERT_EQ(exhaust->Initialise(&args), 0);
        exhaust->rig = &rig;
        exhaust->BindControls();
    }
    void Controls(float throttle, float revs, std::int32_t gear, float handBrake) {
        rig.GetControl("ENGINE_THROTTLE")->SetFloat(throttle);
        rig.GetControl("ENGINE_REVS")->SetFloat(revs);
        rig.GetControl("GEAR")->SetInt(gear);
        rig.GetControl("HAND_BRAKE")->SetFloat(handBrake);
    }

    QV::Lump car{"car"};
    QV::Lump* pipe = new QV::Lump("pipe");
    qvPhysicsObject body{};
    qvDynRig rig;
    TwoPipes anchors;
    std::unique_ptr<CExhaustParticles> exhaust;
};

TEST_F(Exhaust, TheSetUpTextAndItsDefaults) {
    Make("vfx effects.exhaust\nanchor exhaust\nmultiplier 2.5\n");
    EXPECT_EQ(exhaust->GetEffect(), "effects.exhaust");
    EXPECT_EQ(exhaust->GetUnderwaterEffect(), "");
    EXPECT_EQ(exhaust->GetAnchorName(), "exhaust");
    EXPECT_EQ(exhaust->GetUnderwaterSound(), "underwater_bubbles");
    EXPECT_FLOAT_EQ(exhaust->GetMultiplier(), 2.5f);
    EXPECT_FLOAT_EQ(exhaust->GetNeutralMultiplier(), 1.0f);
}

TEST_F(Exhaust, TheAmountIsThrottleTimesRevsTimesTheGearsMultiplierAtMostOne) {
    struct Case {
        const char* what;
        float neutral;
        std::int32_t gear;
        float handBrake;
        float submersion;
        float amount;
    } const cases[] = {
        {"neutral multiplier 1: always the multiplier", 1.0f, 0, 1.0f, 0.0f, 0.4f},
        {"in gear, no hand brake", 0.5f, 3, 0.0f, 0.0f, 0.4f},
        {"in gear with the hand brake: the neutral one", 0.5f, 3, 1.0f, 0.0f, 0.1f},
        {"neutral", 0.5f, 0, 0.0f, 0.0f, 0.1f},
        {"exactly under water still computed", 0.5f, 3, 0.0f, 1.0f, 0.4f},
        {"deeper: none", 0.5f, 3, 0.0f, 1.01f, 0.0f},
    };
    for (const Case& c : cases) {
        Make("multiplier 2\nneutral_multiplier " + std::to_string(c.neutral) + "\n");
        Controls(0.5f, 0.4f, c.gear, c.handBrake);
        EXPECT_NEAR(exhaust->ComputeAmount(c.submersion), c.amount, 1e-6f) << c.what;
    }
    Make("multiplier 10\n");
    Controls(1.0f, 1.0f, 1, 0.0f);
    EXPECT_EQ(exhaust->ComputeAmount(0.0f), 1.0f) << "capped";
}

TEST(ExhaustPlacement, AnglesInTheirOrderScaledRowsAndTheOffsetFromThePosition) {
    CLuaVfxAttachPoint point;
    point.angle = {0.0f, 90.0f, 0.0f};
    point.scale = {2.0f, 1.0f, 1.0f};
    point.offset = {0.5f, 0.25f, -2.0f};
    const qvM34 m = CExhaustParticles::PlacementOf(point, {1.0f, 2.0f, 3.0f});
    // A quarter turn about Y takes X to -Z (row vectors), doubled by the scale.
    EXPECT_NEAR(m.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(m.m[0][2]), 2.0f, 1e-6f);
    EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[3][0], 1.5f, 1e-6f);
    EXPECT_NEAR(m.m[3][1], 2.25f, 1e-6f);
    EXPECT_NEAR(m.m[3][2], 1.0f, 1e-6f);
}

TEST_F(Exhaust, SetUpMakesTwoEffectsPerPipeOnceAndCleanUpForgetsThem) {
    Make("vfx effects.exhaust\nunderwater_vfx effects.bubbles\nanchor exhaust\n");
    exhaust->SetupFor(&car, "ironclad");
    EXPECT_EQ(anchors.asked, "ironclad");
    ASSERT_EQ(exhaust->GetEmitters().size(), 2u);
    const CExhaustParticles::Emitter& left = exhaust->GetEmitters()[0];
    ASSERT_NE(left.normalLump, nullptr);
    ASSERT_NE(left.underwaterLump, nullptr);
    EXPECT_EQ(left.normalLump->parent, &car);
    EXPECT_STREQ(left.normalLump->name, "effects.exhaust");
    EXPECT_NEAR(left.normalLump->localMatrix.m[3][0], -0.5f, 1e-6f) << "the pipe's lump plus the offset";
    EXPECT_NEAR(left.normalLump->localMatrix.m[3][1], 0.4f, 1e-6f);
    EXPECT_NEAR(left.normalLump->localMatrix.m[3][2], -2.0f, 1e-6f);
    const auto& bindings = left.normal->GetParameterBindings();
    ASSERT_EQ(bindings.size(), 3u);
    EXPECT_EQ(*static_cast<const float*>(bindings[2].value), 1.0f) << "\"health\" reads the exhaust's health";
    exhaust->SetupFor(&car, "ironclad");
    EXPECT_EQ(exhaust->GetEmitters().size(), 2u) << "a second set-up does nothing";
    exhaust->HandleCommand("CLEANUP");
    EXPECT_TRUE(exhaust->GetEmitters().empty());
    exhaust->HandleCommand("setup");
    EXPECT_TRUE(exhaust->GetEmitters().empty()) << "set up once only";
}

// The set-up runs on a worker while the frame's effects update reads the started effects' lumps: the
// set-up only builds the pipes' effects, and the first update (where the effects update is waited for)
// starts them.
TEST_F(Exhaust, TheSmokeStartsAtTheFirstUpdateNotAtTheSetUp) {
    qv_test::PooledEffectsScene scene({"exhaust"});
    Make("vfx effects.exhaust\nanchor exhaust\n");
    exhaust->SetupFor(&car, "ironclad");
    ASSERT_EQ(exhaust->GetEmitters().size(), 2u);
    for (const CExhaustParticles::Emitter& emitter : exhaust->GetEmitters()) {
        ASSERT_NE(emitter.normal, nullptr);
        ASSERT_NE(emitter.normal->effect, nullptr) << "the scene knows the effect";
        EXPECT_NE(emitter.normal->state, QV::VFXInstance::kStartPending) << "not started by the set-up";
    }
    exhaust->Update();
    for (const CExhaustParticles::Emitter& emitter : exhaust->GetEmitters())
        EXPECT_EQ(emitter.normal->state, QV::VFXInstance::kStartPending) << "queued by the first update";
    // The effects' lumps go while the effects server is still there.
    std::vector<QV::Lump*> lumps;
    for (const CExhaustParticles::Emitter& emitter : exhaust->GetEmitters()) lumps.push_back(emitter.normalLump);
    exhaust->HandleCommand("cleanup");
    for (QV::Lump* lump : lumps) delete lump;
}

// A car whose structure has no part near a pipe leaves that pipe where its lump put it, unanchored.
TEST_F(Exhaust, PipesNoPartTakesStayAtTheirLumps) {
    Make("vfx effects.exhaust\nanchor exhaust\n");
    CCarStructure structure(nullptr);
    exhaust->SetupFor(&car, "ironclad", &structure);
    ASSERT_EQ(exhaust->GetEmitters().size(), 2u);
    for (const CExhaustParticles::Emitter& emitter : exhaust->GetEmitters()) {
        EXPECT_FALSE(emitter.anchored);
        ASSERT_NE(emitter.normalLump, nullptr);
        EXPECT_NEAR(emitter.normalLump->localMatrix.m[3][1], 0.4f, 1e-6f);
        EXPECT_NEAR(emitter.normalLump->localMatrix.m[3][2], -2.0f, 1e-6f);
    }
    exhaust->Update();
    EXPECT_NEAR(exhaust->GetEmitters()[0].normalLump->localMatrix.m[3][1], 0.4f, 1e-6f);
    EXPECT_EQ(exhaust->GetEmitters()[0].normalLump->flags & CExhaustParticles::kHiddenFlag, 0u);
}

TEST_F(Exhaust, AnAnchorNeverRegisteredGivesNoEmittersRatherThanTheFirstAnchor) {
    Make("vfx effects.exhaust\nanchor nitro\n");
    exhaust->SetupFor(&car, "ironclad");
    EXPECT_TRUE(exhaust->GetEmitters().empty());
}

TEST_F(Exhaust, UnderWaterThePipesSwitchToTheUnderwaterEffectByTheirHeight) {
    Make("underwater_vfx effects.bubbles\nanchor exhaust\n");  // no normal effect: the underwater one still plays
    exhaust->SetupFor(&car, "ironclad");
    ASSERT_EQ(exhaust->GetEmitters().size(), 2u);
    struct Case {
        const char* what;
        float submersion;
        float carHeight;  // the pipes sit 0.4 above the car's origin
        std::uint8_t state;
    } const cases[] = {
        {"dry", 0.0f, 0.0f, 0},
        {"submerged", 1.0f, 5.0f, 1},
        {"partly, pipe 0.05 above the plane: dry", 0.5f, -0.35f, 0},
        {"partly, pipe just below 0.05: wet", 0.5f, -0.36f, 1},
        {"partly, pipe high: dry again", 0.5f, 1.0f, 0},
    };
    for (const Case& c : cases) {
        body.submerged = c.submersion;
        car.SetPosition({0.0f, c.carHeight, 0.0f});
        exhaust->Update();
        for (const CExhaustParticles::Emitter& emitter : exhaust->GetEmitters()) EXPECT_EQ(emitter.state, c.state) << c.what;
    }
    // Damage becomes the health the effects read.
    rig.GetControl("EXHAUST_DAMAGE")->SetFloat(0.25f);
    exhaust->Update();
    EXPECT_FLOAT_EQ(exhaust->GetHealth(), 0.75f);
    // A hidden car is left alone.
    car.flags |= CExhaustParticles::kHiddenFlag;
    body.submerged = 1.0f;
    exhaust->Update();
    EXPECT_EQ(exhaust->GetEmitters()[0].state, 0);
}

}  // namespace
}  // namespace game_view_exhaust_test
