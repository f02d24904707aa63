// The scene part: its private world with the default light, models loaded by name (the extension cut)
// or copied and centred from a script's lump, borrowed lumps that outlive the scene's hold, the lights
// and the lit flag, the camera orbit and the model spin with their update marking, and drawing through
// the render-target pool (no size, one request, a larger pooled target reused).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_Compositor.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_Zorv3DView.h"
#include "engine/ui/parts/qv_ZorvMIPScene.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "support/temp_folder.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/engine/scripting/lua_test_support.h"

namespace qv_scene_test {
namespace {

using QV::Lump;

// The scene under the root part, and the scripts' global "scene" for it.
void ExposeScene(lua_State* L, CZorvMenuItemPart& root, CZorvMIPScene* scene) {
    // Both fixtures call this from SetUp. The type is registered before the push so that the
    // pushed scene has its methods, and from AddSubPart on the root part owns the scene.
    qv_File_Init();
    CZorvMIPScene::Register(L);
    root.AddSubPart(scene);
    CZorvMIPScene::Push(L, scene);
    lua_setglobal(L, "scene");
}

// A lone scene below a bare root part, without any menu. The scene is made while the fixture is
// constructed, so it exists before SetUp exposes it to the scripts.
class Scene : public qv_luatest::LuaTest {
protected:
    void SetUp() override { ExposeScene(L(), root, scene); }
    // Deletes the scene here and not in the destructor of root. The members of a derived fixture,
    // such as the compositor, are destroyed before those of this class, and the scene must go
    // while they still live.
    void TearDown() override { root.DeleteSubParts(); }
    // The script only gets a reference: the test that made the lump still deletes it.
    void Expose(const char* name, Lump* lump) {
        QV::CLuaStack stack(L());
        stack.push_qvLump(lump);
        lua_setglobal(L(), name);
    }
    // Time comes from the argument alone, so the results do not depend on how fast the test runs.
    void Frame(std::uint32_t ms) {
        CZorvFrameInfo info;
        info.elapsedMs = ms;
        root.UpdateTree(info);
    }
    std::vector<Lump*> WorldLights() const { return scene->GetWorld()->GetLights(); }
    static qvV3 Translation(const Lump* lump) {
        // Row 3 of the matrix holds the translation.
        return {lump->localMatrix.m[3][0], lump->localMatrix.m[3][1], lump->localMatrix.m[3][2]};
    }
    Lump* BoxLump(const char* name) {
        // One corner sits at the origin, which puts the centre at (1, 2, 3). The three unequal
        // sides show up any mixing of axes.
        return Lump::CreateBox(name, qvBox{{0, 0, 0}, {2, 4, 6}}, 0, nullptr);
    }

    qv_test::TempFolder folder;
    CZorvMenuItemPart root;
    CZorvMIPScene* scene = new CZorvMIPScene;  // owned by root
};

TEST_F(Scene, ANewSceneHasItsOwnWorldWithTheDefaultLightAndNoModel) {
    // The serial number in the name keeps the worlds of several scenes apart in the lookup by
    // name.
    const std::string name = "zorv_model_world_" + std::to_string(scene->GetSerial());
    EXPECT_EQ(scene->GetWorldName(), name);
    EXPECT_EQ(qv_World_Find(name.c_str()), scene->GetWorld());
    ASSERT_EQ(WorldLights().size(), 1u);
    const qvV3 at = Translation(WorldLights()[0]);
    EXPECT_FLOAT_EQ(at.x, 10.0f);
    EXPECT_FLOAT_EQ(at.y, 10.0f);
    EXPECT_FLOAT_EQ(at.z, -10.0f);
    EXPECT_EQ(scene->GetModel(), nullptr);
    EXPECT_NE(scene->GetCameraLump()->flags & Lump::WORLD_ABSOLUTE, 0u);
    EXPECT_EQ(scene->GetViewport()->GetPriority(), CZorvMIPScene::kRenderOrder);
    EXPECT_FLOAT_EQ(scene->GetFov(), 15.0f);
    EXPECT_EQ(Eval("scene:set_auto_scale(true)"), "false") << "the names that do nothing answer false";
    // Two scenes never share a world; a scene's world goes with it.
    auto* other = new CZorvMIPScene;
    EXPECT_NE(other->GetWorld(), scene->GetWorld());
    // Copied before the scene is deleted, because the name is needed afterwards to ask for the
    // world.
    const std::string otherName = other->GetWorldName();
    delete other;
    EXPECT_EQ(qv_World_Find(otherName.c_str()), nullptr);
}

TEST_F(Scene, SetModelLoadsTheNameWithoutItsExtension) {
    Lump saved("car");
    // SaveFile answers 0 on success and writes car.CNT, the file copied below.
    ASSERT_EQ(saved.SaveFile((folder / "car").c_str(), 0, 0), 0);
    // Without the content system a name is opened as it stands: the file under the cut name.
    std::filesystem::copy_file(folder / "car.CNT", folder / "car");
    // No car.lmp exists in the folder. The load can succeed only if the extension is cut and "car"
    // is opened.
    ASSERT_EQ(Run("scene:set_model('" + folder.Path() + "/car.lmp')"), "");
    ASSERT_NE(scene->GetModel(), nullptr);
    EXPECT_TRUE(scene->OwnsModel());
    // The chain is world root, transform lump, model: the scene moves the transform lump and
    // leaves the model's own matrix for centring.
    EXPECT_EQ(scene->GetModel()->parent, scene->GetTransformLump());
    EXPECT_EQ(scene->GetTransformLump()->parent, scene->GetWorld()->GetRoot());
    EXPECT_EQ(Run("scene:set_model('')"), qv_luatest::RaisedInTest("CZorvMIPScene::lua_setModel Could not load ''"));
    EXPECT_EQ(scene->GetModel(), nullptr) << "the old model is gone either way";
    // The message names the path after the cut, so "missing" is expected and not "missing.lmp".
    EXPECT_EQ(Run("scene:set_model('" + folder.Path() + "/missing.lmp')"),
              qv_luatest::RaisedInTest(("CZorvMIPScene::lua_setModel Could not load '" + folder.Path() + "/missing'").c_str()));
}

TEST_F(Scene, ACopiedLumpIsCentredAndABorrowedOneOutlivesTheScenesHold) {
    Lump* source = BoxLump("box");
    Expose("box", source);
    // Without a second argument the lump is copied; with false, as further down, the scene takes
    // the lump itself.
    ASSERT_EQ(Run("scene:set_lump(box)"), "");
    Lump* copy = scene->GetModel();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_STREQ(copy->GetName(), "mipModelLump");
    // Centring moves the model by minus its middle: half of (2, 4, 6) is (1, 2, 3), so the copy
    // sits at (-1, -2, -3).
    const qvV3 at = Translation(copy);
    // The model's bounds carry the box maker's small margin.
    EXPECT_NEAR(at.x, -1.0f, 1e-3f);
    EXPECT_NEAR(at.y, -2.0f, 1e-3f);
    EXPECT_NEAR(at.z, -3.0f, 1e-3f);

    // This replaces the copy, which the scene owned, so the copy pointer must not be used from
    // here on.
    ASSERT_EQ(Run("scene:set_lump(box, false)"), "");
    EXPECT_EQ(scene->GetModel(), source);
    EXPECT_FALSE(scene->OwnsModel());
    EXPECT_EQ(source->parent, scene->GetTransformLump());
    ASSERT_EQ(Run("scene:clear_model()"), "");
    // The borrowed lump has to be unlinked from the transform lump, or the scene's tree would
    // still refer to it once the test deletes it.
    EXPECT_EQ(source->parent, nullptr) << "unlinked, and alive (AddressSanitizer)";
    EXPECT_STREQ(source->GetName(), "box");
    EXPECT_EQ(Eval("scene:get_lump()"), "nil");
    delete source;
}

TEST_F(Scene, LightsAreReplacedRestoredAndListedOnceWhileLit) {
    ASSERT_EQ(Run("scene:set_light('missing_lights')"), "");
    EXPECT_EQ(WorldLights().size(), 1u) << "a file that does not load keeps the lights";
    qvM34 matrix;
    qv_M34_SetIdentity(&matrix);
    // An x of 3 tells this light from the default one, which stands at x = 10.
    matrix.m[3][0] = 3.0f;
    Lump* light = Lump::CreatePointLight(&matrix);
    Expose("light", light);
    ASSERT_EQ(Run("scene:set_light(light)"), "");
    ASSERT_EQ(WorldLights().size(), 1u);
    EXPECT_STREQ(WorldLights()[0]->GetName(), "mipModelLight");
    EXPECT_FLOAT_EQ(Translation(WorldLights()[0]).x, 3.0f);
    // Asked for twice on purpose: lighting an already lit scene must not enter its lights in the
    // world again.
    ASSERT_EQ(Run("scene:set_lit(true) scene:set_lit(true)"), "");
    EXPECT_EQ(WorldLights().size(), 1u) << "each light once";
    ASSERT_EQ(Run("scene:set_lit(false)"), "");
    EXPECT_TRUE(WorldLights().empty());
    // Lit again before the call without an argument, so that the restored default light shows up
    // in the world's list.
    ASSERT_EQ(Run("scene:set_lit(true) scene:set_light()"), "");
    ASSERT_EQ(WorldLights().size(), 1u);
    EXPECT_FLOAT_EQ(Translation(WorldLights()[0]).x, 10.0f) << "the default again";
    ASSERT_EQ(Run("scene:clear_light()"), "");
    EXPECT_TRUE(WorldLights().empty());
    // The scene's own list is checked besides the world's, since set_lit(false) already empties
    // the latter.
    EXPECT_TRUE(scene->GetLights().GetLights().empty());
    delete light;
}

TEST_F(Scene, TheCameraOrbitsForItsDurationAndKeepsThePartUpdating) {
    // 90 degrees per second for 2000 ms, so the first 1000 ms give a quarter turn.
    ASSERT_EQ(Run("scene:set_camera_spin(90, 2000)"), "");
    Frame(1000);
    EXPECT_NEAR(scene->GetCameraSpinAngle(), 90.0f, 1e-3f);
    const qvV3 turned = Translation(scene->GetCameraLump());
    EXPECT_NEAR(turned.x, -5.0f, 1e-3f) << "a quarter turn about +Y carries (0, 0, -5) to (-5, 0, 0)";
    EXPECT_NEAR(turned.z, 0.0f, 1e-3f);
    Frame(999);  // no transition runs: the orbit itself keeps the part updating
    Frame(1);
    // The duration is used up by 1000 + 999 + 1 ms. Were the orbit still running, these 500 ms
    // would add another 45 degrees, far outside the tolerance.
    Frame(500);
    // The tolerance accepts both 179.91 and 180 degrees, so it does not matter whether the last
    // single millisecond is still counted.
    EXPECT_NEAR(scene->GetCameraSpinAngle(), 90.0f + 89.9f, 0.2f) << "stopped after 2000 ms";
    ASSERT_EQ(Run("scene:reset_camera_spin()"), "");
    // The camera's matrix is read after an update, which is what puts the reset angle into it.
    Frame(16);
    const qvV3 home = Translation(scene->GetCameraLump());
    EXPECT_NEAR(home.x, 0.0f, 1e-4f);
    EXPECT_NEAR(home.z, -5.0f, 1e-4f);
    // Duration 0 orbits without end.
    ASSERT_EQ(Run("scene:set_camera_spin(90, 0)"), "");
    // Eight seconds at 90 degrees make 720, two whole turns, hence the remainder of 0.
    for (int i = 0; i < 8; ++i) Frame(1000);
    EXPECT_NEAR(std::fmod(scene->GetCameraSpinAngle(), 360.0f), 0.0f, 1e-2f);
}

TEST_F(Scene, SpinsRunForTheirDurationOrForEver) {
    struct Case {
        const char* call;
        bool spinning;
    };
    // The last argument is the duration in seconds: -1 runs without end and 0 does not start. The
    // two-second case must stay last, because the frames after the loop run on from it.
    const Case cases[] = {
        {"scene:set_spin({0, 1, 0}, {0, 0, 0}, 90, -1)", true},
        {"scene:set_spin({0, 1, 0}, {0, 0, 0}, 90, 0)", false},
        {"scene:set_spin({0, 1, 0}, {0, 0, 0}, 90, 2)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(Run(c.call), "");
        EXPECT_EQ(scene->IsSpinning(), c.spinning);
    }
    Frame(1500);
    EXPECT_TRUE(scene->IsSpinning());
    // 1500 + 600 ms is 2100 ms, just past the two seconds.
    Frame(600);
    EXPECT_FALSE(scene->IsSpinning()) << "two seconds are up";
    // A zero axis turns about +Z.
    qvM34 step;
    qv_Zorv3D_SpinStep(&step, {0, 0, 0}, {0, 0, 0}, 90.0f);
    // Row 0 is where the X axis ends up: (0, 1, 0) after a quarter turn about +Z. Row 2 keeps Z in
    // place.
    EXPECT_NEAR(step.m[0][1], 1.0f, 1e-5f) << "X goes to Y";
    EXPECT_NEAR(step.m[2][2], 1.0f, 1e-5f);
}

TEST_F(Scene, AnimationMethodsNeedAModelAndIgnoreIndicesPastTheLists) {
    // Asked before any lump is set, so it is the lack of a model that makes both loads answer
    // false.
    EXPECT_EQ(Eval("scene:load_rba('anim')"), "false");
    EXPECT_EQ(Eval("scene:load_ca('anim')"), "false");
    Lump* box = BoxLump("box");
    // With true the scene takes a copy, which is why the original can be deleted on the next line.
    scene->SetLump(box, true);
    delete box;
    EXPECT_EQ(Eval("scene:load_rba('')"), "false");
    EXPECT_EQ(Eval("scene:load_ca('no_such_clip')"), "false");
    // No animation is loaded, so each of these indices lies past the end of its list. The calls
    // must return without raising an error.
    EXPECT_EQ(Run("scene:play_ca(3, 0, 1) scene:play_rba(2, 1) scene:reset_ca(1) scene:pause_rba(1)"), "");
    EXPECT_EQ(Eval("scene:get_ca_length(1)"), "0");
    // Textures and shader materials need what they name.
    EXPECT_EQ(Run("scene:set_texture('img', 'no_such_material', 0) scene:set_shader_material('only_one')"), "");
    EXPECT_TRUE(scene->GetShaderMaterials().empty());
    EXPECT_EQ(Run("scene:set_sh_from_world('no_such_world')"), "");
}

// A clip of 31 frames at 30 per second (one second), saved where load_ca finds it by its name.
std::string SaveSecondLongClip(const qv_test::TempFolder& folder, const char* name) {
    qvAnimation* clip = qv_Animation_Create(1);
    // 31 frames have 30 steps between them, and 30 steps at 30 per second last exactly one second.
    clip->frameCount = 31;
    clip->framesPerSecond = 30;
    clip->duration = 1.0f;
    clip->rootTranslations.assign(31, qvV3{});
    clip->rotations.assign(31, clip->rotations.front());
    const std::string path = folder / name;
    // This save answers 1 on success, unlike the lump's SaveFile, which answers 0.
    EXPECT_EQ(qv_Animation_Save(clip, path.c_str()), 1);
    qv_Animation_Destroy(clip);
    return path;
}

TEST_F(Scene, OnlyTheFirstCharacterAnimationAdvancesAndPlayOnceStopsAfterItsLength) {
    Lump* box = BoxLump("box");
    scene->SetLump(box, true);
    delete box;
    const std::string clip = SaveSecondLongClip(folder, "walk.anm");
    ASSERT_EQ(Eval("scene:load_ca('" + clip + "')"), "true");
    // Loading the same clip again must add a second record, since the test compares two records
    // side by side.
    ASSERT_EQ(Eval("scene:load_ca('" + clip + "')"), "true");
    EXPECT_EQ(Eval("scene:get_ca_length(1)"), "1000") << "floor(10 x 30 / 30) x 100 ms";
    // Scripts count animations from 1, so these two are records[0] and records[1] below.
    ASSERT_EQ(Run("scene:play_ca(1, 0, 1) scene:play_ca(2, 0, 1)"), "");
    const auto& records = scene->GetCharacterAnimations();
    // 400 ms lies well inside the clip's 1000, so the first record must still be in its play-once
    // mode.
    Frame(400);
    EXPECT_EQ(records[0].mode, CZorvMIPScene::kCaOnce);
    // (The box has no skin to pose, so the clip's time stays 0; the play's own clock runs.)
    EXPECT_FLOAT_EQ(records[0].elapsedMs, 400.0f);
    EXPECT_FLOAT_EQ(records[1].elapsedMs, 0.0f) << "the second one is only placed";
    Frame(400);
    // This brings the total to 1200 ms. It gets there only if the part is still updated after the
    // second frame.
    Frame(400);  // no transition runs: the animation keeps the part updating
    EXPECT_EQ(records[0].mode, CZorvMIPScene::kCaStopped) << "stopped after its 1000 ms";
    // Replacing the model drops the records that posed it.
    ASSERT_EQ(Run("scene:clear_model()"), "");
    EXPECT_TRUE(scene->GetCharacterAnimations().empty());
}

// Game code's setters and the extent query do what the script methods do.
TEST_F(Scene, TheNativeSettersActAsTheScriptMethods) {
    scene->SetViewportSize(32, 16);
    EXPECT_EQ(scene->GetViewportWidth(), 32);
    EXPECT_EQ(scene->GetViewportHeight(), 16);
    scene->SetRotationX(10.0f, 0, CTransitionManager::kNone);
    scene->SetRotationY(20.0f, 0, CTransitionManager::kNone);
    scene->SetRotationZ(90.0f, 1000, CTransitionManager::kLinear);
    // X and Y were set with duration 0 and hold at once, while Z has a second to run and has not
    // moved before the first update.
    EXPECT_EQ(Eval("table.concat({scene:get_rotation()}, ',')"), "10,20,0");
    Frame(500);
    // Halfway through a linear 1000 ms, Z stands at half of 90. select(3, ...) picks the third
    // returned value.
    EXPECT_EQ(Eval("select(3, scene:get_rotation())"), "45");
    scene->SetCameraFov(30.0f, 0, CTransitionManager::kNone);
    EXPECT_FLOAT_EQ(scene->GetFov(), 30.0f);
    scene->SetCameraPosition(qvV3{0.0f, 0.0f, -7.0f}, 0, CTransitionManager::kNone);
    Lump* box = BoxLump("box");
    scene->SetLump(box, true);
    delete box;
    const qvV3 extent = scene->GetWorldExtent();
    EXPECT_GT(extent.x, 0.0f);
    // The native query and the script method must report the same vector, so it is compared with
    // the script's answer and not with a fixed number.
    EXPECT_NEAR(std::stof(Eval("scene:get_bounds_midpoint().x")), extent.x, 1e-3f);
    EXPECT_NEAR(std::stof(Eval("scene:get_bounds_midpoint().z")), extent.z, 1e-3f);
    // The hierarchy animations by number: none loaded, so nothing happens.
    scene->PlayHierarchyAnimation(1, 1.0f, true);
    scene->PauseHierarchyAnimation(1);
    scene->ResetHierarchyAnimation(1);
}

TEST_F(Scene, AmbientAndViewportSettings) {
    ASSERT_EQ(Run("scene:set_viewport_ambient_rgb(1, 2, 3)"), "");
    // Packed as alpha, red, green, blue with alpha full: 1, 2, 3 become 01, 02, 03 below FF.
    EXPECT_EQ(scene->GetAmbient(), 0xFF010203u);
    ASSERT_EQ(Run("scene:set_viewport_size(32, 16) scene:set_orthographic(true)"), "");
    EXPECT_EQ(scene->GetViewportWidth(), 32);
    EXPECT_EQ(scene->GetViewportHeight(), 16);
    EXPECT_TRUE(scene->IsOrthographic());
    ASSERT_EQ(Run("scene:set_rotation({10, 20, 30}, 1)"), "");
    // Any duration other than 0 leaves the rotation under way until an update. The frame of 1000
    // ms is long enough to finish it.
    EXPECT_EQ(Eval("scene:is_rotating()"), "true");
    Frame(1000);
    EXPECT_EQ(Eval("select(3, scene:get_rotation())"), "30");
}

// Adds a model and a compositor of its own, so each test starts with an empty target pool and can
// count what a draw adds to it.
class SceneDrawing : public Scene {
protected:
    void SetUp() override {
        Scene::SetUp();
        Lump* box = BoxLump("box");
        scene->SetLump(box, true);
        delete box;
        scene->SetCompositor(&compositor);
    }
    void TearDown() override {
        // The base deletes the scene now, while the compositor it was given and the graphics are
        // still alive.
        Scene::TearDown();
    }
    void Draw() {
        CZorvDrawState state;
        scene->Draw(state);
    }

    qv_image_test::HeadlessGraphics graphics;
    QV::Compositor compositor;
};

TEST_F(SceneDrawing, ASizeOfZeroNeitherDrawsNorRequests) {
    // One side of 0 is enough to make the area empty; the height is left at 64 on purpose.
    ASSERT_EQ(Run("scene:set_viewport_size(0, 64)"), "");
    Draw();
    EXPECT_EQ(scene->GetLastDraw(), Zorv3DDraw::kNothing);
    EXPECT_EQ(compositor.GetPooledTargetCount(), 0u);
    // A static count, shared by all compositors: it shows that no target was asked for anywhere.
    EXPECT_EQ(QV::Compositor::GetPendingRequestCount(), 0);
}

TEST_F(SceneDrawing, OneTargetOfTheSizeIsMadeAndReusedEveryFrame) {
    // The pool is empty, so the first draw can only ask for a target and shows nothing. The draws
    // after it find that target.
    Draw();
    EXPECT_EQ(scene->GetLastDraw(), Zorv3DDraw::kRequested);
    for (int i = 0; i < 3; ++i) {
        Draw();
        EXPECT_EQ(scene->GetLastDraw(), Zorv3DDraw::kDrawn) << i;
    }
    // Four draws leave a single target of 64 x 64, the size a scene has when none is set.
    EXPECT_EQ(compositor.GetPooledTargetSizes(), (std::vector<std::pair<int, int>>{{64, 64}})) << "back in the pool";
}

// Inside a mask pass the corners are in the pass's target space: the scene's quad goes into that target.
TEST_F(SceneDrawing, InsideAMaskPassTheQuadGoesIntoThePasssTarget) {
    // The display gets a pointer to these pools, so they are declared first and must live until
    // Close2DDisplay.
    qv_2d_test::KeepingPools pools;
    qv_2d_test::Open2DDisplay(&pools);
    Draw();  // requests the target
    // Throws away what the requesting draw may have recorded, so that the count below covers the
    // second draw only.
    qv_2d_test::DrainLists();
    // The image serves as an identity to compare destinations with; nothing in the test reads its
    // pixels.
    qvImage* pass = qv_Image_Allocate(nullptr);
    CZorvDrawState state;
    state.offscreenTarget = pass;
    scene->Draw(state);
    ASSERT_EQ(scene->GetLastDraw(), Zorv3DDraw::kDrawn);
    int intoPass = 0;
    for (const qv_2d_test::SeenList& list : qv_2d_test::DrainLists())
        for (const qv2DCommand& command : list.commands) intoPass += command.destination == pass ? 1 : 0;
    EXPECT_EQ(intoPass, 1) << "the quad, and only it";
    // Released only after the lists are drained, since their commands carry the pointer.
    qv_Image_Release(pass);
    qv_2d_test::Close2DDisplay();
}

// The scene lights its model with its own ambient colour, not with its world's colour word.
TEST_F(SceneDrawing, TheScenesAmbientLightsItsView) {
    ASSERT_EQ(Run("scene:set_viewport_ambient_rgb(10, 20, 30)"), "");
    // A grey unlike the scene's ambient, so the check below can tell which of the two colours was
    // taken.
    scene->GetWorld()->SetColour(0xff404040u);
    Draw();
    QV::Graphics::View view(nullptr, static_cast<qvImage*>(nullptr), nullptr);
    QV::Graphics::ViewRecord record;
    // Fills the record straight from the viewport, so the lighting can be read without rendering a
    // frame.
    QV::Compositor::FillViewRecord(*scene->GetViewport(), view, record);
    EXPECT_EQ(record.world, scene->GetWorld());
    // 10, 20 and 30 are 0A, 14 and 1E in hexadecimal.
    EXPECT_EQ(record.lighting.ambient, 0xFF0A141Eu);
}

TEST_F(SceneDrawing, ALargerPooledTargetIsReusedShowingOnlyItsUsedCorner) {
    // Puts a larger target into the pool by hand, as if an earlier user had given it back. The
    // scene needs 64 x 64, so it fits and the very first draw succeeds without a request.
    compositor.ReturnRenderTarget(qv_Image_Create(128, 128, QV_IMAGE_8888, 0x83, "pooled", nullptr));
    Draw();
    EXPECT_EQ(scene->GetLastDraw(), Zorv3DDraw::kDrawn);
    EXPECT_EQ(compositor.GetPooledTargetSizes(), (std::vector<std::pair<int, int>>{{128, 128}}));
    EXPECT_EQ(QV::Compositor::GetPendingRequestCount(), 0);
    qvV2 uvs[4];
    qv_Zorv3D_UsedAreaCoordinates(64, 64, 128, 128, uvs);
    EXPECT_FLOAT_EQ(uvs[0].x, 0.0f);
    // Corner 3 is the far one: 64 of 128 texels gives 0.5 both ways. Stretching to 1 would show
    // the unused rest of the target.
    EXPECT_FLOAT_EQ(uvs[3].x, 0.5f);
    EXPECT_FLOAT_EQ(uvs[3].y, 0.5f);
    EXPECT_FLOAT_EQ(uvs[1].y, 0.0f);
}

}  // namespace
}  // namespace qv_scene_test

namespace qv_scene_test {
namespace {

// A post-process context that keeps the scripts it is given.
class ScriptContext final : public QV::IPPContext {
public:
    QV::PPEffect* GetEffect() override { return nullptr; }
    void SetEffect(QV::PPEffect*) override {}
    // Null stands for the default script. It gets a readable mark of its own, as a std::string
    // must not be made from null.
    void SetScript(const char* name) override { scripts.push_back(name ? name : "(default)"); }
    void SetViewport(QV::Viewport*) override {}
    bool IsHDREnabled() override { return false; }
    void SetProperty(const char*, const QV::PPValue*) override {}
    void GetProperty(const char*, QV::PPValue*) override {}
    std::vector<std::string> scripts;
};

class ScriptPostProcess final : public QV::PostProcessGenericInterface {
public:
    void Render(QV::Renderer*, QV::Graphics::View*, QV::IPPContext*, qvImage*) override {}
    QV::IPPContext* CreateContext(const char*) override { return &context; }
    // Nothing to free: the context handed out is a member of this object and lives as long as it
    // does.
    void DestroyContext(QV::IPPContext*) override {}
    void Resize(QV::Renderer*, std::uint32_t, std::uint32_t) override {}
    void PrepareAmbientOcclusion(QV::Renderer*, QV::Viewport*) override {}
    void SetEnabled(QV::Renderer*, bool, int) override {}
    ScriptContext context;
};

// The graphics system has a post-process system before the scene (and its viewport) is made.
class ScenePostEffect : public qv_luatest::LuaTest {
protected:
    static std::shared_ptr<ScriptPostProcess> Install() {
        auto post = std::make_shared<ScriptPostProcess>();
        QV::GraphicSystem::Instance()->SetPostProcessSystem(post);
        // The graphics system and the fixture share ownership, so the recorded scripts can still
        // be read whichever lets go first.
        return post;
    }
    void SetUp() override { qv_scene_test::ExposeScene(L(), root, scene); }
    void TearDown() override { root.DeleteSubParts(); }

    // The order of these members matters. The graphics come first, Install() then registers the
    // post-process system, and only after that is the scene made, whose viewport asks for its
    // context on creation.
    qv_image_test::HeadlessGraphics graphics;
    std::shared_ptr<ScriptPostProcess> post = Install();
    CZorvMenuItemPart root;
    CZorvMIPScene* scene = new CZorvMIPScene;  // owned by root
};

// The scene's post-effect script is its viewport's post-process script; nil or "" goes back to the
// default one.
TEST_F(ScenePostEffect, TheScriptNameReachesTheViewportsPostProcessContext) {
    // Asserted first, because without this link the recorded list would stay empty for a reason
    // unrelated to the script method.
    ASSERT_EQ(scene->GetViewport()->GetPostProcessContext(), &post->context);
    ASSERT_EQ(Run("scene:post_effect_script('menu_glow') scene:post_effect_script(nil)"), "");
    // Both calls must arrive, and in order: the name first, then nil passed on as null.
    EXPECT_EQ(post->context.scripts, (std::vector<std::string>{"menu_glow", "(default)"}));
}

}  // namespace
}  // namespace qv_scene_test
