// Water splashes: the forms' volumes (a table), entering and leaving the water with hysteresis and the
// sounds by vertical speed, the impact's amount and size, the loop's volume and pitch, the wake ring where
// a box cuts the water plane, the colour table's fall-backs, the parameters' defaults, the pool of ten, and
// a handler that goes with its effects still playing under a recording replay.
#include "game/graphics/WaterSplash.h"

#include "tests/engine/graphics/data/decal/decal_TestSupport.h"
#include "tests/game/tuning/tuning_test_support.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/graphics/data/decal/qv_ArrayModels.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ActionReplay.h"
#include "game/tuning/CGameParameters.h"
#include "support/child_process.h"
#include "support/system/log_capture.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace game_graphics_splash_test {
namespace {

// Checks the water splash code from its small parts up to its pool: the volume, colour and loop
// level functions first, then single handlers fed a hand-built body, then the ten handlers shared
// between bodies. A handler gets its input by two routes: UpdateImmersion takes a submersion
// fraction and the body's velocity and decides on sounds and impact, while Update works on the
// bound body and builds the wake ring and kick-up. Shapes and forms are reference counted, so each
// maker's reference has to be released once another owner holds the object.
constexpr float kPi = 3.14159265358979f;

// Lets a unique_ptr give up one reference through Release instead of deleting the shape, which
// other holders may still be using.
struct ShapeReleaser {
    void operator()(qvShape* shape) const {
        if (shape) shape->Release();
    }
};
using HeldShape = std::unique_ptr<qvShape, ShapeReleaser>;

HeldShape EmptyShape() { return HeldShape(qv_Shape_Create(0)); }

// The caller owns the returned reference and must release it after handing the form to a shape.
qvForm* Box(const qvV3& min, const qvV3& max) { return qv_Form_CreateBoxFromBounds({min, max}); }

TEST(WaterSplashVolumes, EachKindByItsOwnRule) {
    HeldShape shape = EmptyShape();
    qvForm* box = Box({0, 0, 0}, {1, 2, 3});
    qvForm* sphere = qv_Form_New(QV_FORM_SPHERE);
    sphere->sphere.radius = 2.0f;
    qvForm* capsule = qv_Form_New(QV_FORM_TICTAC);
    capsule->tictac.radius = 1.0f;
    capsule->tictac.end0 = {0.0f, 0.0f, 0.0f};
    capsule->tictac.end1 = {0.0f, 3.0f, 0.0f};
    qvForm* flat = qv_Form_New(QV_FORM_WIREFRAME, 3, 0);
    // The shape takes a reference of each; the makers' own go.
    for (qvForm* form : {box, sphere, capsule, flat}) {
        shape->AppendForm(form);
        form->Release();
    }
    // The raw form pointers stay valid after the releases above because the shape still holds its
    // own references.
    struct Case {
        const char* what;
        const qvForm* form;
        float volume;
    } const cases[] = {
        {"box: its bounds", box, 6.0f},
        {"sphere", sphere, 4.0f * kPi * 8.0f / 3.0f},
        {"capsule: length x 2 pi r^2 + the sphere", capsule, 3.0f * 2.0f * kPi + 4.0f * kPi / 3.0f},
        {"wire frame: none", flat, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(WaterSplash_FormVolume(*c.form), c.volume, 1e-4f) << c.what;
    // The sphere's volume of about 33.5 beats the capsule's 23.0, the box's 6 and the wire frame's
    // 0. A missing shape yields no form.
    EXPECT_EQ(WaterSplash_LargestForm(shape.get()), sphere);
    EXPECT_EQ(WaterSplash_LargestForm(nullptr), nullptr);

    // Appended only now, so the search for the largest form above never meets a kind whose volume
    // is unknown.
    qvForm* half = qv_Form_New(QV_FORM_ALIGNED_HALF_SPACE);
    shape->AppendForm(half);
    half->Release();
    // The capture has to exist before the call, or the report would be missed.
    qv_test::LogCapture log;
    EXPECT_EQ(WaterSplash_FormVolume(*half), 0.0f);
    EXPECT_NE(qv_test::LogCapture::Lines().find("Shape volume: Unknown shape"), std::string::npos)
        << "reported, not fatal";
}

TEST(WaterSplashColour, AnIdOutsideTheTableTakesTheFirstAndAnEmptyTableWhite) {
    const qvColour table[2] = {{0.1f, 0.2f, 0.3f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    EXPECT_FLOAT_EQ(WaterSplash_ColourFor(1, table, 2).r, 0.5f);
    // With two entries the valid ids are 0 and 1, so 7 falls back to entry 0.
    EXPECT_FLOAT_EQ(WaterSplash_ColourFor(7, table, 2).r, 0.1f);
    const qvColour white = WaterSplash_ColourFor(7, nullptr, 0);
    EXPECT_EQ(white.r + white.g + white.b + white.a, 4.0f);
}

// The game parameters register their class in the game script context.
class WaterSplashParameters : public qv_tuningtest::TuningTest {};

TEST_F(WaterSplashParameters, TheEffectNamesAreCrossedAsTheGameHasThem) {
    CGameParameters parameters;
    // The impact parameter names the kick-up effect and the kick-up parameter the impact one. The
    // crossing is expected, so straightening either default would change which effect plays.
    EXPECT_EQ(parameters.Splash_Impact, "effects.f_water_kickup01");
    EXPECT_EQ(parameters.Splash_Kickup, "effects.f_water_impact01");
    EXPECT_FLOAT_EQ(parameters.Splash_VolumeSpeed, 30.0f);
    EXPECT_FLOAT_EQ(parameters.Splash_FrequencySpeed, 60.0f);
}

// At 15 mph against a volume speed of 30 the speed gives 0.5. Depth then scales it: full weight at
// half under, half weight at a quarter under and none when fully under. Pitch ignores depth,
// reading 0.5 at 15 mph and 1 at 30, and stops at 2.
TEST(WaterSplashLoop, VolumeFollowsSpeedAndDepthAndPitchSpeedAlone) {
    struct Case {
        const char* what;
        float mph;
        float submersion;
        float volume;
        float pitch;
    } const cases[] = {
        {"15 mph half under", 15.0f, 0.5f, 0.5f, 0.5f},
        {"fast: capped", 90.0f, 0.5f, 1.0f, 2.0f},
        {"a quarter under", 30.0f, 0.25f, 0.5f, 1.0f},
        {"fully under: silent", 30.0f, 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // Neither level can be -1, so an output the call left unwritten would fail the checks.
        float volume = -1.0f, pitch = -1.0f;
        WaterSplashHandler::LoopLevels(c.mph, c.submersion, 30.0f, 60.0f, &volume, &pitch);
        EXPECT_NEAR(volume, c.volume, 1e-6f) << c.what;
        EXPECT_NEAR(pitch, c.pitch, 1e-6f) << c.what;
    }
}

// A crate: a 2 x 2 x 2 box round its origin, at the origin, in water under the plane y = 0.
class Crate : public ::testing::Test {
protected:
    void SetUp() override {
        qvForm* box = Box({-1, -1, -1}, {1, 1, 1});
        shape.reset(qv_Shape_CreateFromForm(box));
        box->Release();  // the shape holds it
        // The bounds follow from the forms, so they are refreshed after the box is in.
        shape->UpdateBounds(false);
        body.lump = &lump;
        body.shape = shape.get();
        body.mass = 1000.0f;
        body.inWater = 1;
        // The first three values are the surface's upward normal and the last its offset, so the
        // water lies at y = 0 and cuts the box in half.
        body.waterPlane = {0.0f, 1.0f, 0.0f, 0.0f};
        body.worldMatrix = qv_decal_test::Scene::Translation({0.0f, 0.0f, 0.0f});
    }
    void TearDown() override {
        // The body only borrows the fixture's lump and shape. Both pointers are cleared before the
        // members are destroyed, so the body's end cannot reach either of them.
        body.lump = nullptr;
        body.shape = nullptr;
    }
    // The sound a step made (empty for none).
    std::string Step(WaterSplashHandler& handler, float submersion, float vy) {
        // A negative vy is a fall, a positive one a rise.
        body.velocity = {0.0f, vy, 0.0f};
        handler.UpdateImmersion(&body, submersion, false);
        // A step without a sound leaves a null pointer, which must not be used to build a
        // std::string.
        return handler.GetLastSound() ? handler.GetLastSound() : "";
    }

    // Declared first and therefore destroyed last, so the hooks outlive the lump, the shape and
    // the body.
    qv_decal_test::RenderHooks hooks;
    QV::Lump lump{"crate"};
    HeldShape shape;
    qvPhysicsObject body;
};

TEST_F(Crate, EnteringAboveHalfAndLeavingBelowPointFourFivePlayTheSoundsBySpeed) {
    struct Case {
        const char* what;
        float vy;
        const char* sound;
    } const entries[] = {
        {"5 m/s down", -5.0f, "object_splash1"},
        {"12 m/s down", -12.0f, "object_splash2"},
        {"2 m/s down: no sound", -2.0f, ""},
    };
    // Each case gets a fresh handler, because being in the water is remembered from step to step.
    // 0.3 is too shallow to enter, 0.6 enters and plays the sound for the speed, and 0.9 finds the
    // handler already in, so the last sound is empty again.
    for (const Case& c : entries) {
        WaterSplashHandler handler(kObjectSplashSounds);
        handler.Bind(&body);
        EXPECT_EQ(Step(handler, 0.3f, c.vy), "") << c.what;
        EXPECT_FALSE(handler.IsInWater());
        EXPECT_EQ(Step(handler, 0.6f, c.vy), c.sound) << c.what;
        EXPECT_TRUE(handler.IsInWater()) << c.what;
        EXPECT_EQ(Step(handler, 0.9f, c.vy), "") << c.what << ": once";
    }
    const Case exits[] = {
        {"4 m/s up", 4.0f, "object_splash_exit1"},
        {"11 m/s up", 11.0f, "object_splash_exit2"},
        {"2 m/s up: no sound", 2.0f, ""},
    };
    for (const Case& c : exits) {
        WaterSplashHandler handler(kObjectSplashSounds);
        // Entering with no vertical speed is silent, so a sound heard later can only come from
        // leaving. No Bind is needed here, as UpdateImmersion is given the body directly.
        Step(handler, 0.6f, 0.0f);
        ASSERT_TRUE(handler.IsInWater());
        // 0.48 lies between the leaving limit of 0.45 and the entering limit of 0.5. The gap keeps
        // a body bobbing near half depth from splashing at every step.
        EXPECT_EQ(Step(handler, 0.48f, c.vy), "") << c.what;
        EXPECT_TRUE(handler.IsInWater()) << c.what << ": 0.48 stays in";
        EXPECT_EQ(Step(handler, 0.44f, c.vy), c.sound) << c.what;
        EXPECT_FALSE(handler.IsInWater()) << c.what;
    }
    WaterSplashHandler handler(kObjectSplashSounds);
    Step(handler, 0.6f, 0.0f);
    // The jump from 0.6 to 0.2 skips the band above 0.25 in which leaving is noticed, so the
    // handler still counts as in the water.
    Step(handler, 0.2f, 5.0f);
    EXPECT_TRUE(handler.IsInWater()) << "at 0.25 or less nothing changes";
    // Quiet steps change nothing but the colour.
    WaterSplashHandler quiet(kObjectSplashSounds);
    body.velocity = {0.0f, -12.0f, 0.0f};
    // With the quiet flag false, this depth and fall would have entered the water and played the
    // louder splash.
    quiet.UpdateImmersion(&body, 0.9f, true);
    EXPECT_FALSE(quiet.IsInWater());
}

TEST_F(Crate, TheImpactGrowsWithSpinAndFallAndIsSizedByTheVolume) {
    WaterSplashHandler handler(kObjectSplashSounds);
    body.omega = {0.0f, 0.0f, 0.5f};
    Step(handler, 0.6f, -12.0f);
    // The spin of 0.5 adds directly and the fall of 12 m/s adds 0.6, a twentieth for each m/s. In
    // the second handler 40 m/s would add 2 but is held to 1, giving 1.5 with the same spin.
    EXPECT_NEAR(handler.GetImpactAmount(), 0.5f + 0.6f, 1e-5f);
    EXPECT_NEAR(handler.GetImpactSize(), 2.0f, 1e-4f) << "the cube root of 8";
    WaterSplashHandler hard(kObjectSplashSounds);
    Step(hard, 0.6f, -40.0f);
    EXPECT_NEAR(hard.GetImpactAmount(), 0.5f + 1.0f, 1e-5f) << "the fall counts at most 1";
}

TEST_F(Crate, AHalfSunkBoxGetsAFourQuadRingWhoseOuterEdgesLieAFifthOut) {
    WaterSplashHandler handler(kObjectSplashSounds);
    // The effects are set up before the body is bound and updated; the wake model read below
    // belongs to that set-up handler.
    handler.SetupEffects();
    QV::Lump root("root");
    // The splash lump is hung under this root when a ring is built, and stays unparented when
    // there is none.
    handler.SetSplashRoot(&root);
    handler.Bind(&body);
    // The box is the shape's sole form, so it is also the largest and the one chosen for the ring.
    EXPECT_EQ(handler.GetChosenForm(), shape->forms);
    body.velocity = {5.0f, 0.0f, 0.0f};
    handler.Update();
    qvQuadArrayModel* wake = handler.GetWakeModel();
    ASSERT_NE(wake, nullptr);
    // The plane cuts the box's four upright sides, and each cut gives one quad.
    EXPECT_EQ(wake->usedCount, 4);
    EXPECT_EQ(handler.GetSplashLump()->parent, &root);
    // The lump is raised 0.01 above the water plane, while the ring's own vertices stay at height
    // 0 within it.
    EXPECT_NEAR(handler.GetSplashLump()->localMatrix.m[3][1], 0.01f, 1e-6f);
    // 5 m/s is about 11.18 mph, and 0.02 of that gives roughly 0.224.
    EXPECT_NEAR(handler.GetKickupAmount(), 5.0f * 2.23694f * 0.02f, 1e-5f);
    int outer = 0;
    // Four quads of four corners make 16 vertices. The larger of |x| and |z| is 1 for a corner on
    // the box's side and 1.2 for an outer one, a fifth further out.
    for (int v = 0; v < 16; ++v) {
        const qvV3 p = qv_decal_test::PositionOf(wake, v);
        const float reach = std::max(std::fabs(p.x), std::fabs(p.z));
        EXPECT_TRUE(std::fabs(reach - 1.0f) < 1e-4f || std::fabs(reach - 1.2f) < 1e-4f) << v << " " << reach;
        if (std::fabs(reach - 1.2f) < 1e-4f) ++outer;
        EXPECT_NEAR(p.y, 0.0f, 1e-6f);
    }
    EXPECT_EQ(outer, 8) << "two outer corners a quad";
    // The root is declared after the handler and so is destroyed before it; releasing first takes
    // the splash lump off the root while both exist.
    handler.Release();
    EXPECT_EQ(handler.GetSplashLump()->parent, nullptr);

    WaterSplashHandler dry(kObjectSplashSounds);
    dry.SetupEffects();
    dry.Bind(&body);
    // The surface is now 5 units from the origin and the box reaches only 1 unit up or down, so no
    // side is cut.
    body.waterPlane = {0.0f, 1.0f, 0.0f, -5.0f};  // the whole box above the water
    dry.Update();
    EXPECT_EQ(dry.GetWakeModel()->usedCount, 0) << "no ring";
    EXPECT_EQ(dry.GetSplashLump()->parent, nullptr);
    // The body still moves at 5 m/s, so the zero kick-up is not due to its speed.
    body.inWater = 0;
    dry.Update();
    EXPECT_EQ(dry.GetKickupAmount(), 0.0f);
}

// Follows the free count through every way a handler comes back: an Acquire that finds its body
// out of the water, Remove, the death of the body's lump, the per-frame update and ReleaseAll.
// Handlers belong to a body by its address.
TEST_F(Crate, TheTenPooledHandlersServeTenObjectsAndTheEleventhGetsNone) {
    QV::Lump root("track");
    WaterSplash_CreatePool(&root);
    ASSERT_NE(WaterSplash_GetRoot(), nullptr);
    EXPECT_EQ(WaterSplash_GetRoot()->parent, &root);
    EXPECT_EQ(WaterSplash_FreeCount(), kWaterSplashPoolSize);
    // Held by unique_ptr so that each body keeps its address while the vector grows.
    std::vector<std::unique_ptr<qvPhysicsObject>> crates;
    // The bound is inclusive, which makes eleven bodies for ten handlers.
    for (int i = 0; i <= kWaterSplashPoolSize; ++i) {
        crates.push_back(std::make_unique<qvPhysicsObject>());
        crates.back()->inWater = 1;
    }
    for (int i = 0; i < kWaterSplashPoolSize; ++i) EXPECT_NE(WaterSplash_Acquire(crates[static_cast<std::size_t>(i)].get(), true), nullptr) << i;
    EXPECT_EQ(WaterSplash_Acquire(crates.back().get(), true), nullptr) << "all ten busy";
    WaterSplashHandler* first = WaterSplash_Acquire(crates[0].get(), false);
    EXPECT_EQ(first, WaterSplash_Acquire(crates[0].get(), true)) << "the same handler while in water";
    crates[0]->inWater = 0;
    EXPECT_EQ(WaterSplash_Acquire(crates[0].get(), false), nullptr) << "out of the water, nothing playing: freed";
    EXPECT_EQ(WaterSplash_FreeCount(), 1);
    EXPECT_NE(WaterSplash_Acquire(crates.back().get(), true), nullptr) << "the freed one serves the eleventh";
    crates[0]->inWater = 1;
    EXPECT_EQ(WaterSplash_Acquire(crates[0].get(), false), nullptr) << "without create nothing is taken";
    // The eleventh body took the last free handler, so this brings the count from 0 to 1; the
    // lump's death and the frame update below raise it to 2 and 3.
    WaterSplash_Remove(crates[1].get());
    EXPECT_EQ(WaterSplash_FreeCount(), 1);
    // A mapped body whose lump dies gives its handler back; one that left the water is freed by the frame.
    auto* dying = new QV::Lump("dying");
    // The lump leads to the body through this pointer, and deleting the lump is what hands the
    // body's handler back.
    dying->physicsObject = crates[2].get();
    delete dying;
    EXPECT_EQ(WaterSplash_FreeCount(), 2);
    crates[3]->inWater = 0;
    WaterSplash_UpdateAll();
    EXPECT_EQ(WaterSplash_FreeCount(), 3);
    // Seven handlers are still in use here, and all must return before the count reads ten again.
    WaterSplash_ReleaseAll();
    EXPECT_EQ(WaterSplash_InUseCount(), 0);
    EXPECT_EQ(WaterSplash_FreeCount(), kWaterSplashPoolSize);
    // The pool goes before the bodies and the track lump leave scope. Its root must be off the
    // track by then, hence the check for no first child.
    WaterSplash_DestroyPool();
    EXPECT_EQ(WaterSplash_GetRoot(), nullptr);
    EXPECT_EQ(root.firstChild, nullptr);
}

// The pool goes at a race's end, and a vehicle with its own handler, while a splash's effects may still
// play and the replay still records: their emitters go before their lumps, so the effects' server never
// sees the lump of a playing instance destroyed.
TEST_F(WaterSplashParameters, AHandlerGoingWithItsEffectsPlayingStopsThemBeforeItsLumpsGo) {
    // The effects server, the lump hooks and the replay are shared by the whole process, so the
    // test runs in a child. The handler's destructor runs at the end of the inner block with both
    // effects marked as playing, and the log must then hold no complaint about their lumps. The
    // hook is cleared before the server is destroyed, so no later lump can call into it.
    QV_RUN_IN_CHILD({
        QV::VFXManagerServer::Register(QV::VFXManagerServer::GetInstance());
        qv_Lump_GetHooks().vfxOnLumpDestroyed = &QV::VFXManagerServer::NotifyLumpDestroyed;
        qv_AR_Construct();
        QV_CHILD_CHECK(qv_AR_Initialise(0x4000, 100000) == 0 && qv_AR_SetStateRecording() == 0)
            << "the replay could not be made to record";
        qv_test::LogCapture log;
        CGameParameters parameters;
        parameters.Splash_Kickup.clear();  // no effect to load: the play state alone is what counts
        parameters.Splash_Impact.clear();
        qv_decal_test::RenderHooks hooks;
        {
            WaterSplashHandler handler(kObjectSplashSounds);
            handler.SetupEffects(&parameters);
            QV::Lump* kickupLump = handler.GetSplashLump()->firstChild;
            QV_CHILD_CHECK(kickupLump && kickupLump->GetObject() && kickupLump->GetObject()->AsVFXInstance());
            QV::VFXInstance* kickup = kickupLump->GetObject()->AsVFXInstance();
            QV::VFXInstance* impact = handler.GetImpactLump()->GetObject()->AsVFXInstance();
            kickup->state = QV::VFXInstance::kPlaying;
            impact->state = QV::VFXInstance::kPlaying;
        }
        QV_CHILD_CHECK(qv_test::LogCapture::Count("Illegal destruction of vfxinstance lump 'splashvfx' detected.") == 0)
            << "a splash's lump went while its effect played";
        qv_AR_SetStateSuspended();
        qv_Lump_GetHooks().vfxOnLumpDestroyed = nullptr;
        QV::VFXManagerServer::Destroy();
    });
}

}  // namespace
TEST(WaterSplashInvariants, ABrokenRuleStopsACheckingBuild) {
    // Without checked asserts the call below would not stop with the expected message, so the test
    // is skipped.
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    // The speeds and depth are ordinary values, which leaves the two null outputs as the only
    // broken rule.
    qv_test::ExpectEachFatalError({
        {"loop levels with nowhere to write",
         [] { WaterSplashHandler::LoopLevels(10.0f, 0.5f, 20.0f, 20.0f, nullptr, nullptr); },
         "the loop's levels are written to two places"},
    });
}

}  // namespace game_graphics_splash_test
