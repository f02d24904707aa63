// The stage and stage lump parts: the stage's private world, orthographic camera and size, drawing through
// the render-target pool, what it publishes to the parts inside it; stage lumps that show their model only
// inside a stage, at their 2D place, fitted and turned (rotation kept with the placement), borrowed lumps
// and the lumps a destroyed stage lets go.
#include <gtest/gtest.h>

#include <string>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/render/qv_Compositor.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvMIPStage.h"
#include "engine/ui/parts/qv_ZorvMIPStageLump.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/engine/scripting/lua_test_support.h"

namespace qv_stage_test {
namespace {

using QV::Lump;

class Stage : public qv_luatest::LuaTest {
protected:
    void SetUp() override {
        qv_File_Init();
        CZorvMIPStage::Register(L());
        CZorvMIPStageLump::Register(L());
        root.AddSubPart(stage);
        stage->SetCompositor(&compositor);
        CZorvMIPStage::Push(L(), stage);
        lua_setglobal(L(), "stage");
        screenState.target = &screen;
    }
    void TearDown() override { root.DeleteSubParts(); }
    void Expose(const char* name, Lump* lump) {
        QV::CLuaStack stack(L());
        stack.push_qvLump(lump);
        lua_setglobal(L(), name);
    }
    void ExposeLump(const char* name, CZorvMIPStageLump* part) {
        CZorvMIPStageLump::Push(L(), part);
        lua_setglobal(L(), name);
    }
    void Frame(std::uint32_t ms) {
        CZorvFrameInfo info;
        info.elapsedMs = ms;
        root.UpdateTree(info);
        root.Render(screenState, true);
    }
    QV::Camera* Camera() const { return dynamic_cast<QV::Camera*>(stage->GetCameraLump()->GetObject()); }
    // A model twice as wide as tall, centred on (1, 0.5, 0.5).
    static Lump* WideBox() { return Lump::CreateBox("wide", qvBox{{-1, -0.5f, 0}, {3, 1.5f, 1}}, 0, nullptr); }

    qv_image_test::HeadlessGraphics graphics;
    QV::Compositor compositor;
    CZorvDrawTarget screen{1280, 720};
    CZorvDrawState screenState;
    CZorvMenuItemPart root;
    CZorvMIPStage* stage = new CZorvMIPStage;  // owned by root
};

TEST_F(Stage, ANewStageHasItsWorldRootLightAndOrthographicCamera) {
    const std::string name = "zorv_stage_" + std::to_string(stage->GetSerial());
    EXPECT_EQ(stage->GetWorldName(), name);
    EXPECT_EQ(qv_World_Find(name.c_str()), stage->GetWorld());
    EXPECT_STREQ(stage->GetRootLump()->GetName(), "mipStageRootLump");
    EXPECT_EQ(stage->GetRootLump()->parent, stage->GetWorld()->GetRoot());
    EXPECT_EQ(stage->GetWorld()->GetLights().size(), 1u);
    ASSERT_NE(Camera(), nullptr);
    EXPECT_FALSE(Camera()->IsPerspective());
    EXPECT_FLOAT_EQ(Camera()->GetOrthoWidth(), 1.0f);
    // Drawn at its own size (no layout: scale 1): the first frame asks for the target, the next draws.
    Frame(16);
    EXPECT_EQ(stage->GetLastDraw(), Zorv3DDraw::kRequested);
    Frame(16);
    EXPECT_EQ(stage->GetLastDraw(), Zorv3DDraw::kDrawn);
    EXPECT_EQ(compositor.GetPooledTargetSizes(), (std::vector<std::pair<int, int>>{{10, 10}}));
    ASSERT_EQ(Run("stage:set_orthographic(false)"), "");
    Frame(16);
    EXPECT_TRUE(Camera()->IsPerspective());
    EXPECT_FLOAT_EQ(Camera()->GetFov(), 8.0f);
}

TEST_F(Stage, SetSizeAlwaysSetsTheOrthographicScale) {
    ASSERT_EQ(Run("stage:set_size(200, 100)"), "");
    EXPECT_FLOAT_EQ(stage->GetWidth(), 200.0f);
    EXPECT_FLOAT_EQ(stage->GetOrthographicScale()[0], 200.0f);
    ASSERT_EQ(Run("stage:lock_size(true) stage:set_size(40, 30)"), "");
    EXPECT_FLOAT_EQ(stage->GetWidth(), 200.0f) << "locked";
    EXPECT_FLOAT_EQ(stage->GetHeight(), 100.0f);
    EXPECT_FLOAT_EQ(stage->GetOrthographicScale()[0], 40.0f);
    EXPECT_FLOAT_EQ(stage->GetOrthographicScale()[1], 30.0f);
}

// Game code's setters do what the script methods do: the camera's position and field of view, the
// projection and its scale, and a stage lump's rotations, at once or by a transition.
TEST_F(Stage, TheNativeSettersActAsTheScriptMethods) {
    stage->SetOrthographic(false);
    stage->SetCameraFov(30.0f, 0, CTransitionManager::kNone);
    stage->SetCameraPosition(qvV3{1.0f, 2.0f, -5.0f}, 0, CTransitionManager::kNone);
    Frame(16);
    ASSERT_TRUE(Camera()->IsPerspective());
    EXPECT_FLOAT_EQ(Camera()->GetFov(), 30.0f);
    EXPECT_FLOAT_EQ(stage->GetFov(), 30.0f);
    stage->SetCameraFov(60.0f, 1000, CTransitionManager::kLinear);
    Frame(500);
    EXPECT_NEAR(stage->GetFov(), 45.0f, 0.01f);
    stage->SetOrthographic(true);
    stage->SetOrthographicScale(64.0f, 32.0f, 0, CTransitionManager::kNone);
    EXPECT_FLOAT_EQ(stage->GetOrthographicScale()[0], 64.0f);
    EXPECT_FLOAT_EQ(stage->GetOrthographicScale()[1], 32.0f);
    EXPECT_TRUE(stage->IsOrthographic());

    auto* lump = new CZorvMIPStageLump;
    stage->AddSubPart(lump);
    lump->SetRotationX(10.0f, 0, CTransitionManager::kNone);
    lump->SetRotationY(20.0f, 0, CTransitionManager::kNone);
    lump->SetRotationZ(90.0f, 1000, CTransitionManager::kLinear);
    EXPECT_FLOAT_EQ(lump->GetRotation3D()[0], 10.0f);
    EXPECT_FLOAT_EQ(lump->GetRotation3D()[1], 20.0f);
    Frame(500);
    EXPECT_NEAR(lump->GetRotation3D()[2], 45.0f, 0.01f);
}

TEST_F(Stage, AStageBelowOnePixelNeitherDrawsNorRequests) {
    ASSERT_EQ(Run("stage:set_size(0.5, 50)"), "");
    Frame(16);
    Frame(16);
    EXPECT_EQ(stage->GetLastDraw(), Zorv3DDraw::kNothing);
    EXPECT_EQ(compositor.GetPooledTargetCount(), 0u);
}

TEST_F(Stage, AStageLumpShowsItsModelOnlyInsideAStage) {
    auto* outside = new CZorvMIPStageLump;
    root.AddSubPart(outside);
    Lump* box = WideBox();
    outside->SetLump(box, true);
    Frame(16);
    EXPECT_EQ(outside->GetRootLump()->parent, nullptr) << "outside a stage: nowhere";

    // Moved below the stage: on the stage from the next drawn frame, where the stage's values reach it.
    root.RemoveSubPart(outside);
    stage->AddSubPart(outside);
    outside->SetPosition(30, 20, 0, CTransitionManager::kNone);
    Frame(16);
    EXPECT_EQ(outside->GetRootLump()->parent, stage->GetRootLump());
    EXPECT_EQ(outside->GetDrawState().stageRoot, stage->GetRootLump());
    EXPECT_FLOAT_EQ(outside->GetRootLump()->localMatrix.m[3][0], 30.0f);
    EXPECT_FLOAT_EQ(outside->GetRootLump()->localMatrix.m[3][1], -20.0f) << "stage y points up";

    // Hidden, it leaves the stage at the next update.
    outside->SetVisible(false);
    Frame(16);
    EXPECT_EQ(outside->GetRootLump()->parent, nullptr);
    delete box;
}

TEST_F(Stage, AModelIsFittedToThePartAndTurnedInsideItsPlacement) {
    auto* lump = new CZorvMIPStageLump;
    stage->AddSubPart(lump);
    ExposeLump("lump", lump);
    EXPECT_EQ(Eval("select(2, lump:get_rotation())"), "180") << "a new stage lump faces back";
    Lump* box = WideBox();
    Expose("box", box);
    ASSERT_EQ(Run("lump:set_size(100, 100) lump:set_lump(box, true)"), "");
    Frame(16);
    // The box maker leaves a small margin round the model.
    EXPECT_NEAR(lump->GetFitScale(), 25.0f, 0.02f) << "the width limits: 100 / 4";
    const qvM34& placed = lump->GetRootLump()->localMatrix;
    // Turned 180 degrees about Y, then placed: the X axis points back along -X at the fit scale.
    EXPECT_NEAR(placed.m[0][0], -lump->GetFitScale(), 1e-4f);
    EXPECT_NEAR(placed.m[1][1], lump->GetFitScale(), 1e-4f);
    ASSERT_EQ(Run("lump:set_scale_modifier(2)"), "");
    Frame(16);
    EXPECT_NEAR(lump->GetRootLump()->localMatrix.m[1][1], 2.0f * lump->GetFitScale(), 1e-4f);
    EXPECT_EQ(Eval("lump:get_scale_modifier()"), "2");
    // The copy is centred on the model's box.
    Lump* user = lump->GetUserLump();
    EXPECT_STREQ(user->GetName(), "mipStageUser");
    EXPECT_NEAR(user->localMatrix.m[3][0], -1.0f, 1e-3f);
    EXPECT_NEAR(user->localMatrix.m[3][1], -0.5f, 1e-3f);
    EXPECT_NE(user->flags & CZorvMIPStageLump::kStageDrawnFlag, 0u);
    delete box;
}

TEST_F(Stage, ABorrowedLumpIsCentredInPlaceAndOutlivesTheParts) {
    auto* lump = new CZorvMIPStageLump;
    stage->AddSubPart(lump);
    ExposeLump("lump", lump);
    Lump* box = WideBox();
    box->flags |= Lump::WORLD_ABSOLUTE;
    box->localMatrix.m[3][0] = 50.0f;
    Expose("box", box);
    ASSERT_EQ(Run("lump:set_model(box)"), "") << "copy defaults to false";
    EXPECT_EQ(lump->GetUserLump(), box);
    EXPECT_FALSE(lump->OwnsUserLump());
    EXPECT_EQ(box->flags & Lump::WORLD_ABSOLUTE, 0u);
    EXPECT_NEAR(box->localMatrix.m[3][0], -1.0f, 1e-3f) << "translation zeroed, then centred";
    ASSERT_EQ(Run("lump:clear_model()"), "");
    EXPECT_EQ(box->parent, nullptr);
    EXPECT_EQ(Eval("lump:get_lump()"), "nil");
    // Without a user lump, textures and shader materials change nothing.
    EXPECT_EQ(Run("lump:set_texture('img', 'mat', 0) lump:set_shader_material('a', 'b')"), "");
    delete box;
}

TEST_F(Stage, ADestroyedStageLetsGoOfTheLumpsHungOnIt) {
    auto* lump = new CZorvMIPStageLump;
    stage->AddSubPart(lump);
    Lump* box = WideBox();
    lump->SetLump(box, true);
    delete box;
    Frame(16);
    ASSERT_EQ(lump->GetRootLump()->parent, stage->GetRootLump());
    // Taken out of the stage's tree before any update: its lump still hangs there when the stage goes.
    stage->RemoveSubPart(lump);
    root.AddSubPart(lump);
    root.DeleteSubPart(stage);
    EXPECT_EQ(lump->GetRootLump()->parent, nullptr) << "alive and unlinked (AddressSanitizer)";
    EXPECT_EQ(lump->GetUserLump()->parent, lump->GetRootLump()) << "with its model";
}

TEST(StageLumpPlacement, AStageTransformWithoutAnInverseUsesThePartsOwn) {
    struct Case {
        const char* what;
        qvM23 stage;
        float x, y;  // the expected translation (before y is flipped)
    };
    const qvM23 current{{{2, 0}, {0, 2}, {100, 50}}};
    const Case cases[] = {
        {"the identity stage", {{{1, 0}, {0, 1}, {0, 0}}}, 110, 60},
        {"a stage moved by (100, 50)", {{{1, 0}, {0, 1}, {100, 50}}}, 10, 10},
        {"a flat stage: the part's own transform in its place", {{{0, 0}, {0, 0}, {0, 0}}}, 110 * 2 + 100, 60 * 2 + 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvM34 out;
        CZorvMIPStageLump::Placement(&out, current, c.stage, 5, 5, 1.0f);
        EXPECT_FLOAT_EQ(out.m[3][0], c.x);
        EXPECT_FLOAT_EQ(out.m[3][1], -c.y);
    }
}

}  // namespace
}  // namespace qv_stage_test
