// The VFX manager: module names and name tables, loading definitions through the shared Lua context,
// the frame (tendrils, stops, starts, instances, runtimes) under the action replay's states, roots, lump
// destruction, the flush, and requests queued from several threads.
#include "tools/qvshc/qv_ShaderTool.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/qv_GraphicsFrame.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_RenderBucket.h"
#include "engine/content/lump/qv_SaveType.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/effects/qv_VFXDefinitions.h"
#include "engine/graphics/effects/qv_VFXShrubbery.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/data/light/qv_LightFile.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXBehaviourRuntime.h"
#include "engine/graphics/effects/qv_VFXValueTypes.h"
#include "engine/scripting/binding/qv_LuaGlobalProperties.h"
#include "engine/graphics/effects/qv_VFXEffectPools.h"
#include "engine/graphics/effects/qv_TimelineProperty.h"
#include "engine/graphics/effects/qv_TimelineRecorder.h"
#include "engine/graphics/effects/qv_VFXDataChannel.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXParticleRuntime.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXGlobals.h"
#include "engine/graphics/effects/qv_VFXParticleStorage.h"
#include "engine/graphics/effects/qv_VFXReplayHandlers.h"
#include "engine/graphics/effects/qv_VFXSecondaryEffectPool.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/device/qv_BucketItem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/effects/qv_VFXLightning.h"
#include "engine/graphics/effects/qv_VFXLightningScript.h"
#include "engine/graphics/effects/qv_VFXLightningTendril.h"
#include "engine/graphics/effects/qv_VfxImp.h"
#include "engine/graphics/effects/qv_VFXInstancePool.h"
#include "engine/graphics/effects/qv_VFXLumpRecord.h"
#include "engine/graphics/effects/qv_VFXTendrilObject.h"
#include "engine/graphics/effects/qv_VfxRecording.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/scripting/binding/qv_LuaNameKey.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/qv_Mechanics.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "tests/engine/graphics/data/model_file_test_support.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/render/qv_ForwardLighting.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_SceneCapture.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_VertexInputElements.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvD3D_ShaderContainer.h"
#include "platform/d3d11/qvGL_Backend.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/shader_bytecode.h"
#include "tests/support/child_process.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <cmath>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace qv_vfx_manager_test {

// ---- Doubles of the effects runtime ------------------------------------------------------------------

struct TestInstance : QV::VFXInstance {
    // Keeps the step of each Update in call order, so one vector tells both how often the instance
    // ran and by how much: {0.25f} is one pass of a quarter second, an empty vector an instance
    // that was passed over.
    std::vector<float> updates;
    // The argument of each start request that reached the instance, in the order processed. A
    // start that was dropped or taken back leaves no trace here, which is how the tests tell a
    // processed request from one that was only queued.
    std::vector<std::uint32_t> requests;
    int resets = 0;
    bool finishOnUpdate = false;
    // Called from inside Update, while the manager is still walking its active list. A test uses
    // it to change that list in the middle of the pass, for example by having the manager forget
    // another instance.
    std::function<void()> onUpdate;
    // The step is recorded first, then the callback runs, and alive is cleared last. A callback
    // therefore sees its own step in updates already, and an instance set to finish still counts
    // as alive while the callback runs.
    void Update(float step) override {
        updates.push_back(step);
        if (onUpdate) onUpdate();
        // Clearing alive from within the update is how an instance tells the manager that it has
        // ended; the pass that called it then takes it off the active list.
        if (finishOnUpdate) alive = 0;
    }
    void ProcessRequest(std::uint32_t argument) override { requests.push_back(argument); }
    void ResetEmitterRecords() override { ++resets; }
    void Stop(int) override {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    // Writes the component's slot straight into the instance's map and tells neither a runtime nor
    // the manager's emitter count. Under the Frame fixture the slot numbers can therefore be
    // arbitrary, such as 3 and 8. Under the Emitters fixture it must follow a real allocation,
    // because there the slots exist in a runtime's table.
    void Bind(std::int32_t component, std::int32_t slot) { emitters[component] = slot; }
};

// Counts the stops the manager asks for and does nothing else. The inherited data pointer, alive
// flag and time_step stay as the test or the manager last set them, so the four ways a tendril can
// leave the active list can be built by hand.
struct TestTendril : QV::VFXTendrilObject {
    int stops = 0;
    void Stop() override { ++stops; }
};

// Takes a behaviour's place in the manager without having any slots: it writes down the slots and
// passes it is handed and changes nothing in the instance that owns them. After a release through
// it the instance's emitter map still holds its entry, which matters wherever a test looks at an
// instance's state after a stop.
struct TestRuntime : QV::VFXBehaviourRuntime {
    std::vector<std::int32_t> released;
    std::vector<std::int32_t> stopping;
    int freed = 0;
    int scheduled = 0;
    int waits = 0;
    int frameResets = 0;
    // The answer of HasBoundSlots. A live frame schedules the update job of a runtime only if this
    // is true, so it stays false for the runtimes that are expected to be skipped.
    bool bound = false;
    // Runs after the slot has been written to released and before the release returns, so a test
    // can queue further work from within the manager's stop pass.
    std::function<void(std::int32_t)> onRelease;
    void ReleaseEmitter(std::int32_t slot) override {
        released.push_back(slot);
        if (onRelease) onRelease(slot);
    }
    void MarkEmitterStopping(std::int32_t slot) override { stopping.push_back(slot); }
    void FreeStoppedSlots() override { ++freed; }
    bool HasBoundSlots() const override { return bound; }
    void ScheduleUpdate(const QV::VFXBehaviourUpdateArgs&) override { ++scheduled; }
    void WaitUpdate() override { ++waits; }
    void ResetFrame() override { ++frameResets; }
};

// Records what the manager hands to its pools and owns none of it. The pointers are kept for
// comparison; the instances, tendrils and lumps belong to the test and are freed there.
struct TestPools : QV::VFXEffectPools {
    std::vector<QV::VFXInstance*> releasedInstances;
    std::vector<QV::VFXTendrilObject*> releasedTendrils;
    // The roots in the order they were set, with null kept as an entry of its own, so that setting
    // no root can be told apart from setting none at all.
    std::vector<QV::Lump*> roots;
    std::vector<QV::Lump*> lumpsReleased;
    int releaseAll = 0;
    int unloads = 0;
    void ReleaseInstance(QV::VFXInstance* instance) override { releasedInstances.push_back(instance); }
    void ReleaseTendril(QV::VFXTendrilObject* tendril) override { releasedTendrils.push_back(tendril); }
    void SetRoot(QV::Lump* root) override { roots.push_back(root); }
    void ReleaseAll() override { ++releaseAll; }
    void ReleaseForLump(QV::Lump* lump) override { lumpsReleased.push_back(lump); }
    void UnloadAll() override { ++unloads; }
};

// Defines a module of a kind in the manager as the module's script would, through a bare Lua state.
void Define(QV::VFXManager& manager, int kind, const char* name) {
    // A state of its own, without libraries or the shared context, is enough because the
    // definition function needs just a table on the stack.
    lua_State* L = luaL_newstate();
    lua_newtable(L);
    lua_pushstring(L, name);
    lua_setfield(L, -2, "_NAME");
    // The wrapper is made after the table has been pushed, so DefineModule finds the definition
    // table with its _NAME on top, as it would when a module's script calls the kind's function.
    QV::CLuaStack stack(L);
    manager.DefineModule(kind, stack);
    // The state goes at once, yet the tests find the definition by its key afterwards: what the
    // manager registers does not depend on the Lua state it was read from.
    lua_close(L);
}

// The replay's state is process-wide: these make it so in a child process.
void BeginRecording() {
    // The calls are chained with && so that a later one runs only if the earlier ones succeeded.
    // The state is compared at the end because a scenario that went on without a recording replay
    // would take the live branches and could pass for the wrong reason.
    qv_AR_Construct();
    QV_CHILD_CHECK(qv_AR_Initialise(0x4000, 100000) == 0 && qv_AR_SetStateRecording() == 0 && qv_AR_GetState() == 4)
        << "the replay could not be made to record";
}
// Playback needs something recorded, so recording is switched on and one frame boundary is written
// before playback starts. Several tests call this halfway through, after spawning or binding while
// live, in order to see which calls the manager then refuses and what it keeps.
void BeginPlayback() {
    qv_AR_Construct();
    QV_CHILD_CHECK(qv_AR_Initialise(0x4000, 100000) == 0 && qv_AR_RecordSwitchOn() == 0 &&
                   qv_AR_RecordFrameBoundary() == 0 && qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr) == 0 &&
                   qv_AR_IsPlayingBack())
        << "the replay could not be made to play back";
}

// ---- Module names and name tables --------------------------------------------------------------------

TEST(VFXModules, ScriptNamesBecomeModuleNamesAndKeys) {
    // Folders and extension are dropped, the rest is lower-cased and the kind's module prefix is
    // put in front: "Effects\\Parts\\Smoke_Big.LOL" keeps smoke_big. The position of the first '.'
    // decides whether that happens at all. In "effects.fire" it is at index 7, so the text is a
    // module name and stays as written, while in "smoke.lol" it is at index 5 and marks an
    // extension.
    struct Case {
        const char* name;
        int kind;
        const char* module;
    } const cases[] = {
        {"Effects\\Parts\\Smoke_Big.LOL", kQvVFXModuleComponent, "effects.components.smoke_big"},
        {"Fire", kQvVFXModuleEffect, "effects.fire"},
        {"effects.fire", kQvVFXModuleEffect, "effects.fire"},
        {"abcdefg.hij", kQvVFXModuleComponent, "abcdefg.hij"},  // '.' at index 7: taken as a module name
        {"smoke.lol", kQvVFXModuleAttractor, "effects.attractors.smoke"},
        {"Spark", kQvVFXModuleShrubbery, "effects.shrubbery.spark"},
        {"", kQvVFXModuleEffect, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        qv_VFX_ModuleName(c.name, c.kind, out);
        EXPECT_EQ(out, c.module) << c.name;
    }
    // An empty name has key 0 and not the checksum of a bare prefix, so 0 can stand for "no
    // effect" wherever keys are stored.
    EXPECT_EQ(qv_VFX_EffectKey(""), 0u);
    // The key is the CRC32 of the full module name, which has 12 characters here, so the short and
    // the long spelling of an effect meet in the same key.
    EXPECT_EQ(qv_VFX_EffectKey("fire"), qv_CRC32(0, "effects.fire", 12));
    // A variant that holds a number is a key already and is passed through unhashed; one that
    // holds a string is named like an effect first and then hashed; one that holds nothing gives
    // 0, the same as an empty name.
    EXPECT_EQ(qv_VFX_VariantKey(qvVFXKeyVariant{std::uint32_t{42}}), 42u);
    EXPECT_EQ(qv_VFX_VariantKey(qvVFXKeyVariant{std::string("effects.fire")}), qv_VFX_EffectKey("fire"));
    EXPECT_EQ(qv_VFX_VariantKey(qvVFXKeyVariant{}), 0u);
}

TEST(VFXModules, ScriptArgumentsNameDefinitionsByKeyOrByName) {
    lua_State* L = luaL_newstate();
    QV::CLuaStack stack(L);
    // A number on the stack is taken as a finished key, whereas a string goes through the effect
    // naming and the checksum. Scripts can thus pass either the key they kept or the name they
    // know, and an empty string ends as key 0.
    lua_pushnumber(L, 1234);
    EXPECT_EQ(qv_Lua_GetIdOrNameCrc(stack), 1234u);
    lua_pushstring(L, "effects.fire");
    EXPECT_EQ(qv_Lua_GetIdOrNameCrc(stack), qv_VFX_EffectKey("fire"));
    lua_pushstring(L, "");
    EXPECT_EQ(qv_Lua_GetIdOrNameCrc(stack), 0u);
    EXPECT_EQ(lua_gettop(L), 0);  // each read takes its argument
    lua_close(L);
}

TEST(VFXModules, NameTablesLookUpBothWaysAndLearnUnknownNames) {
    qv_VFX_InitScriptNames();
    qv_VFX_InitScriptNames();  // a second fill changes nothing
    EXPECT_EQ(qv_VFX_BlendModeFromName("additive"), 1);
    EXPECT_EQ(qv_VFX_BlendModeFromName("none"), 9);
    // A mode outside the table has a printable name instead of a null pointer, so the text dumps
    // can write whatever value a behaviour holds.
    EXPECT_STREQ(qv_VFX_BlendModeName(12), "invalid");
    EXPECT_STREQ(qv_VFX_BlendModeName(3), "subtractive");
    // An unknown name reads as 0 and is remembered with that value. The repeated question must
    // give the same answer from the remembered entry, and the reverse look-up of 0 after it shows
    // that the learned "glow" has not displaced "normal".
    EXPECT_EQ(qv_VFX_BlendModeFromName("glow"), 0);
    EXPECT_EQ(qv_VFX_BlendModeFromName("glow"), 0);
    EXPECT_STREQ(qv_VFX_BlendModeName(0), "normal");  // the initial entry still answers first
    EXPECT_EQ(qv_VFX_EmitterShapeFromName("hollow cuboid"), 2);
    EXPECT_STREQ(qv_VFX_EmitterShapeName(5), "mesh");
    EXPECT_EQ(qv_VFX_ParameterModeFromName("override"), 2);
    EXPECT_STREQ(qv_VFX_ParameterModeName(1), "bias");
}

TEST(VFXModules, BlendDescriptionsCarryTheDeviceValues) {
    struct Case {
        int mode;
        qvVFXBlendDescription want;
    } const cases[] = {
        {0, {5, 6, 1, 5, 6, 1}}, {1, {5, 2, 1, 5, 2, 1}}, {2, {1, 3, 1, 1, 5, 1}},
        {3, {5, 2, 3, 1, 5, 1}}, {4, {1, 4, 1, 1, 4, 1}}, {5, {2, 2, 1, 2, 2, 1}},
        {6, {1, 3, 1, 1, 5, 1}}, {7, {6, 5, 1, 6, 5, 1}}, {8, {2, 2, 1, 2, 2, 1}},
    };
    // The description starts uninitialised and is compared as a whole block, so a mode that left
    // even one of its six values unset would fail here, and not just one with a wrong factor.
    for (const Case& c : cases) {
        qvVFXBlendDescription out;
        qv_VFX_GetBlendDescription(c.mode, out);
        EXPECT_EQ(std::memcmp(&out, &c.want, sizeof out), 0) << "mode " << c.mode;
    }
    // Mode 9 is the "none" of the name table; 42 and -1 lie outside it. For all three the call
    // must leave the caller's block as it was, so it is filled with 7, a value that none of the
    // expected descriptions has in its first or last field, and both ends are looked at.
    for (int mode : {9, 42, -1}) {
        qvVFXBlendDescription filled{7, 7, 7, 7, 7, 7};
        qv_VFX_GetBlendDescription(mode, filled);
        EXPECT_EQ(filled.colourSource, 7u) << mode;
        EXPECT_EQ(filled.alphaOperation, 7u) << mode;
    }
}

// A script name found as a content file becomes the module path of the file below the data folder.
TEST(VFXModules, ScriptPathsComeFromTheFileFound) {
    // The file and content systems are set up for the whole process, so the folder, the section
    // entries and the shut-down live in a child and cannot leak into the tests that follow.
    QV_RUN_IN_CHILD({
        qv_test::TempFolder folder;
        std::filesystem::create_directories(folder.Path() + "/DATA/Effects/Components");
        std::ofstream(folder.Path() + "/DATA/Effects/Components/Smoke.LOL") << "module(..., vfx_component)\n";
        qv_File_Init();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        QV_CHILD_CHECK(qv_Content_AddLooseFolder(folder.Path().c_str(), "", true, 1) == 0);
        qv_Content_AddSectionEntry("#DATA", "DATA", "Data");
        qv_Content_AddSectionEntry("#VFX_COMPONENTS", "DATA\\Effects\\Components", "Components");
        struct Case {
            // The look-up ignores case and the result is lower-cased: "smoke" and "SMOKE" both
            // meet Smoke.LOL and give the same path. The path is built from the file's place below
            // the DATA folder, which is why "fire", having no file, comes back as the bare name
            // without any prefix.
            const char* name;
            const char* path;
        } const cases[] = {
            {"smoke", "effects.components.smoke"},
            {"SMOKE", "effects.components.smoke"},
            {"fire", "fire"},        // no such file: the name
            {"a.smoke", "a.smoke"},  // '.' among the first eight: unchanged
            {"", ""},
        };
        for (const Case& c : cases) {
            std::string out;
            qv_VFX_ResolveComponentPath(c.name, out);
            EXPECT_EQ(out, c.path) << c.name;
        }
        qv_Content_Shutdown();
    });
}

// ---- The frame ----------------------------------------------------------------------------------------

// A manager with an effect of two components, each with a runtime, and test pools.
class Frame : public ::testing::Test {
protected:
    // The order matters. The modules are defined first, since the effect is looked up by key and
    // the runtimes are attached to behaviours that must already be registered. The component list
    // is set before the runtimes so that runtimes[0] and runtimes[1] line up with component
    // indices 0 and 1, which the tests below rely on.
    void SetUp() override {
        Define(manager, kQvVFXModuleEffect, "effects.fire");
        Define(manager, kQvVFXModuleComponent, "effects.components.smoke");
        Define(manager, kQvVFXModuleComponent, "effects.components.spark");
        effect = manager.FindEffect(qv_VFX_EffectKey("fire"));
        ASSERT_NE(effect, nullptr);
        QV::VFXComponentEntry smoke, spark;
        smoke.name = "smoke";
        // Written as a path with another spelling on purpose: it must be reduced to
        // effects.components.spark and so find the module defined above, although the entry keeps
        // the text as the artist wrote it.
        spark.name = "Effects\\Spark.lol";
        effect->SetComponents({smoke, spark});
        for (const char* name : {"smoke", "spark"}) {
            auto runtime = std::make_unique<TestRuntime>();
            // The raw pointer is taken before the runtime is moved into the manager, which owns it
            // from then on. It is valid for as long as the manager keeps its runtimes, so a test
            // must not use it after it has unloaded them.
            runtimes.push_back(runtime.get());
            manager.AddRuntime(manager.FindComponent(qv_VFX_ModuleKey(name, kQvVFXModuleComponent)),
                               std::move(runtime));
        }
        auto owned = std::make_unique<TestPools>();
        pools = owned.get();
        manager.SetPools(std::move(owned));
        lump.SetObject(nullptr);
    }
    // The vector holds pointers, so a reference handed out earlier stays valid when a later call
    // makes the vector grow. All instances share the fixture's one lump; a test that needs another
    // place for one overwrites its lump pointer.
    TestInstance& MakeInstance() {
        instances.push_back(std::make_unique<TestInstance>());
        instances.back()->effect = effect;
        instances.back()->lump = &lump;
        return *instances.back();
    }

    // Declared first and therefore destroyed last: the instances and the lump go while the manager
    // still exists. The runtimes and the pools are owned by the manager, and the members below
    // hold plain pointers to them.
    QV::VFXManager manager;
    QV::VFXEffect* effect = nullptr;
    std::vector<TestRuntime*> runtimes;
    TestPools* pools = nullptr;
    QV::Lump lump{"wheel"};
    std::vector<std::unique_ptr<TestInstance>> instances;
};

TEST_F(Frame, AnEffectsComponentsFollowItsListAndFindTheirBehaviours) {
    EXPECT_EQ(effect->GetComponentCount(), 2u);
    // The entry gives back the name exactly as it was set, whereas the key beside it is the
    // checksum of the normalised module name, 24 characters here. Index 2 is one past the end and
    // reads as key 0 instead of running over the list.
    EXPECT_EQ(effect->GetComponentModuleName(1), "Effects\\Spark.lol");
    EXPECT_EQ(effect->GetComponentKey(1), qv_CRC32(0, "effects.components.spark", 24));
    EXPECT_EQ(effect->GetComponentKey(2), 0u);
    EXPECT_EQ(manager.FindRuntime(manager.FindComponent(effect->GetComponentKey(0))), runtimes[0]);
}

// Mode 0 lets emitters die out and mode 1 releases them at once. What becomes of the instance
// depends on whether it holds emitters: one that holds none is set idle and given back to the
// pools in the same pass, while one that still holds some keeps its state until they have ended.
TEST_F(Frame, StopsReleaseOrStopEachEmitterByModeAndResetTheInstance) {
    TestInstance& playing = MakeInstance();
    playing.state = QV::VFXInstance::kPlaying;
    playing.Bind(0, 3);
    playing.Bind(1, 8);
    // Both times are set to the same non-zero value so that the reset to 0 shows. If they were
    // left over from this play, the next one could count as run out as soon as it starts.
    playing.elapsed = playing.lifetime = 2.0f;
    TestInstance& idleWithEmitters = MakeInstance();
    idleWithEmitters.Bind(1, 5);
    TestInstance& pending = MakeInstance();
    pending.state = QV::VFXInstance::kStartPending;
    manager.QueueStop(&playing, 0);
    manager.QueueStop(&idleWithEmitters, 1);
    manager.QueueStop(&pending, 0);
    manager.ProcessStops();
    EXPECT_EQ(runtimes[0]->stopping, std::vector<std::int32_t>{3});
    EXPECT_EQ(runtimes[1]->stopping, std::vector<std::int32_t>{8});
    EXPECT_EQ(runtimes[1]->released, std::vector<std::int32_t>{5});  // mode 1: at once, whatever the state
    // Of the three, just the pending one goes back to the pools. The runtime double does not erase
    // the released slot 5 from the second instance's map, so that instance still counts as holding
    // an emitter and is not handed back.
    EXPECT_EQ(pools->releasedInstances, std::vector<QV::VFXInstance*>{&pending});
    EXPECT_EQ(playing.state, QV::VFXInstance::kPlaying);  // still holds emitters
    EXPECT_EQ(playing.elapsed, 0.0f);
    EXPECT_EQ(playing.lifetime, 0.0f);
    EXPECT_EQ(pending.state, QV::VFXInstance::kIdle);
    EXPECT_TRUE(manager.GetPendingStops().empty());
}

TEST_F(Frame, AStopQueuedWhileTheStopsRunRunsInTheSamePass) {
    TestInstance& first = MakeInstance();
    first.state = QV::VFXInstance::kPlaying;
    first.Bind(0, 1);
    TestInstance& secondary = MakeInstance();
    secondary.state = QV::VFXInstance::kPlaying;
    secondary.Bind(1, 2);
    // Releasing the first slot stops another instance, as a secondary effect's pool does.
    runtimes[0]->onRelease = [&](std::int32_t) { manager.QueueStop(&secondary, 1); };
    // Only the first stop is queued here; the second one arrives from the callback while the pass
    // is running. A pass that worked through a copy of the list would leave it for the next frame,
    // and both the released slot 2 and the empty list below would be missing.
    manager.QueueStop(&first, 1);
    manager.ProcessStops();
    EXPECT_EQ(runtimes[0]->released, std::vector<std::int32_t>{1});
    EXPECT_EQ(runtimes[1]->released, std::vector<std::int32_t>{2});
    EXPECT_TRUE(manager.GetPendingStops().empty());
}

TEST_F(Frame, AStopOfAStartPendingInstanceTakesBackItsStarts) {
    TestInstance& pending = MakeInstance();
    TestInstance& other = MakeInstance();
    // Two starts of one instance with a start of another between them: taking back must remove
    // both entries of the first, whatever their argument, and leave the one in the middle.
    manager.QueueStart(&pending, 0);
    manager.QueueStart(&other, 0);
    manager.QueueStart(&pending, 1);
    // The state is set by hand because it is what decides: a stop for an instance whose start is
    // still pending cancels its queued starts at the moment it is queued, before any frame has
    // run.
    pending.state = QV::VFXInstance::kStartPending;
    manager.QueueStop(&pending, 0);
    const auto starts = manager.GetPendingStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].first, &other);
    manager.Frame(0.1f);  // no recorder: every frame is live
    EXPECT_TRUE(pending.requests.empty());
    EXPECT_EQ(other.requests, std::vector<std::uint32_t>{0});
}

TEST_F(Frame, ALiveFrameRunsStopsStartsInstancesAndRuntimesInOrder) {
    TestInstance& starting = MakeInstance();
    TestInstance& finishing = MakeInstance();
    finishing.finishOnUpdate = true;
    // Made outside the fixture's helper, so it has no lump. Its start is consumed by the frame
    // without reaching the instance, since an effect that is nowhere cannot be started.
    TestInstance lumpless;
    manager.AddActiveInstance(&starting);
    manager.AddActiveInstance(&finishing);
    // An instance is listed once; a second add is refused and reported, otherwise it would be
    // updated twice in one frame and its time would run at double speed.
    EXPECT_FALSE(manager.AddActiveInstance(&starting));
    manager.QueueStart(&starting, 7);
    manager.QueueStart(&lumpless, 7);
    QV::Lump frozen("frozen");
    manager.AddFrozenRefresh(&frozen);
    // Adding the lump a second time changes nothing. A live frame empties this list when it is
    // through with it, whereas a playback frame keeps it.
    manager.AddFrozenRefresh(&frozen);
    EXPECT_EQ(manager.GetFrozenRefresh().size(), 1u);
    runtimes[1]->bound = true;
    // One live frame of a quarter second, followed through the lists: the start with argument 7
    // reaches its instance, then both active instances advance by 0.25, the one that cleared alive
    // leaves the list, and each runtime frees its stopped slots. Of the two runtimes just the one
    // with bound slots gets an update job.
    manager.Frame(0.25f);
    EXPECT_EQ(starting.requests, std::vector<std::uint32_t>{7});
    EXPECT_TRUE(lumpless.requests.empty());
    EXPECT_EQ(starting.updates, std::vector<float>{0.25f});
    EXPECT_EQ(manager.GetActiveInstances(), std::vector<QV::VFXInstance*>{&starting});
    EXPECT_TRUE(manager.GetFrozenRefresh().empty());
    EXPECT_EQ(runtimes[0]->freed, 1);
    EXPECT_EQ(runtimes[0]->scheduled, 0);  // nothing bound
    EXPECT_EQ(runtimes[1]->scheduled, 1);
}

TEST_F(Frame, AnInstanceThatForgetsAnotherDuringThePassLeavesTheListWhole) {
    TestInstance& a = MakeInstance();
    TestInstance& b = MakeInstance();
    TestInstance& c = MakeInstance();
    for (TestInstance* instance : {&a, &b, &c}) manager.AddActiveInstance(instance);
    // The first instance removes the second while the pass stands at the first. The walk must
    // neither touch the removed one nor skip or repeat the third because the entries moved up, so
    // b has no update, c exactly one, and a and c remain in their order.
    a.onUpdate = [&] { manager.ForgetInstance(&b); };
    manager.Frame(0.5f);
    EXPECT_TRUE(b.updates.empty());
    EXPECT_EQ(c.updates.size(), 1u);
    EXPECT_EQ(manager.GetActiveInstances(), (std::vector<QV::VFXInstance*>{&a, &c}));
}

TEST_F(Frame, TendrilsAdvanceEveryFrameAndFinishedOnesReturnToThePool) {
    // A tendril's data carries its state, and 0 means that it has ended. The default is left in
    // the other record, which is why the tendril that uses it is the one still running after the
    // frame.
    QV::VFXTendrilData running, finished;
    finished.state = 0;
    // Four ways through the pass. One with running data stays; one whose data has ended is stopped
    // and given to the pool; one without any data is treated the same way; and one that already
    // cleared its own alive flag just leaves the list, without a stop and without going back to
    // the pool a second time.
    TestTendril live, done, dead, bare;
    live.data = &running;
    done.data = &finished;
    dead.data = &running;
    dead.alive = 0;  // cleared by the tendril itself
    for (TestTendril* tendril : {&live, &done, &dead, &bare}) manager.AddActiveTendril(tendril);
    manager.Frame(0.25f);
    EXPECT_EQ(manager.GetActiveTendrils(), std::vector<QV::VFXTendrilObject*>{&live});
    EXPECT_EQ(live.time_step, 0.25f);
    EXPECT_EQ(done.stops, 1);
    EXPECT_EQ(bare.stops, 1);
    EXPECT_EQ(dead.stops, 0);
    EXPECT_EQ(pools->releasedTendrils, (std::vector<QV::VFXTendrilObject*>{&done, &bare}));
}

TEST_F(Frame, WhileRecordingPrimeEffectsStartOnlyUnderAReplayRoot) {
    // The first two starts are queued while no root is set, and the frame drops both for good:
    // neither is kept for later. With the root set, the child's lump is found below it and a new
    // start goes through, so the instance sees exactly one request and not two. The capacity must
    // be non-zero when the root is set, since the record arena is expected right after.
    QV_RUN_IN_CHILD({
        BeginRecording();
        effect->is_prime = 1;
        QV::Lump root("root");
        QV::Lump* child = new QV::Lump("child");
        root.AppendChild(child);
        TestInstance& outside = MakeInstance();
        TestInstance& inside = MakeInstance();
        inside.lump = child;
        manager.SetRecordCapacity(1000);
        EXPECT_TRUE(manager.IsLive());  // recording, not playing back
        manager.QueueStart(&outside, 0);
        manager.QueueStart(&inside, 0);
        manager.Frame(0.1f);
        EXPECT_TRUE(outside.requests.empty());
        EXPECT_TRUE(inside.requests.empty());
        manager.SetRoot(&root);
        EXPECT_TRUE(manager.HasRecordArena());
        EXPECT_TRUE(manager.IsReplayRoot(&root));
        manager.QueueStart(&inside, 0);
        manager.Frame(0.1f);
        EXPECT_EQ(inside.requests, std::vector<std::uint32_t>{0});
        // A root of null frees every pooled slot and stops nothing.
        manager.SetRoot(nullptr);
        EXPECT_EQ(pools->releaseAll, 1);
        EXPECT_EQ(pools->roots, (std::vector<QV::Lump*>{&root, nullptr}));
        EXPECT_TRUE(pools->releasedInstances.empty());
    });
}

TEST_F(Frame, WhilePlayingBackRequestsWaitAndStoppedSlotsStay) {
    // Playback shows the recorded past, so nothing may start, stop or end on its own: requests
    // stay queued and stopped slots stay occupied, because playing backwards may need them again.
    // The update job is scheduled here although the runtime reports no bound slot, unlike in a
    // live frame. The clean-up at the end then empties the lists without releasing slot 4, which
    // the queued stop with mode 1 would otherwise have done.
    QV_RUN_IN_CHILD({
        BeginPlayback();
        manager.SetRecordCapacity(1000);
        EXPECT_FALSE(manager.IsLive());
        TestInstance& starting = MakeInstance();
        TestInstance& stopping = MakeInstance();
        stopping.state = QV::VFXInstance::kPlaying;
        stopping.Bind(0, 4);
        manager.AddActiveInstance(&starting);
        manager.QueueStart(&starting, 0);
        manager.QueueStop(&stopping, 1);
        QV::Lump frozen("frozen");
        frozen.UpdateWorldMatrix();
        manager.AddFrozenRefresh(&frozen);
        // Finished tendrils keep running; only those that cleared their own flag leave.
        QV::VFXTendrilData finished;
        finished.state = 0;
        TestTendril done, dead;
        done.data = &finished;
        dead.alive = 0;
        manager.AddActiveTendril(&done);
        manager.AddActiveTendril(&dead);
        manager.Frame(0.1f);
        EXPECT_EQ(manager.GetActiveTendrils(), std::vector<QV::VFXTendrilObject*>{&done});
        EXPECT_EQ(done.stops, 0);
        EXPECT_EQ(done.time_step, 0.1f);
        EXPECT_TRUE(starting.requests.empty());
        EXPECT_TRUE(starting.updates.empty());
        EXPECT_EQ(manager.GetPendingStarts().size(), 1u);
        EXPECT_EQ(manager.GetPendingStops().size(), 1u);
        EXPECT_NE(frozen.flags & QV::Lump::WORLD_DIRTY, 0u);
        EXPECT_EQ(manager.GetFrozenRefresh().size(), 1u);
        EXPECT_EQ(runtimes[0]->freed, 0);
        EXPECT_EQ(runtimes[0]->scheduled, 1);  // time still advances
        // A capacity of 0 makes every frame live, whatever the replay does.
        manager.SetRecordCapacity(0);
        EXPECT_TRUE(manager.IsLive());
        // The stop pass of a clean-up empties the list without stopping an emitter.
        manager.Reset();
        EXPECT_TRUE(runtimes[0]->released.empty());
        EXPECT_TRUE(manager.GetPendingStops().empty());
        EXPECT_TRUE(manager.GetPendingStarts().empty());
    });
}

TEST_F(Frame, TheLumpOfAPlayingInstanceDestroyedWhileRecordingIsReported) {
    // The report is made for a playing instance while a recording runs. The instance is created on
    // the heap and released after the lump has taken it, so the lump holds the last reference and
    // deleting it frees both. OnLumpDestroyed is called by hand before each delete, since no hook
    // is installed here, and the count staying at 1 shows that the idle instance added no second
    // message.
    QV_RUN_IN_CHILD({
        BeginRecording();
        qv_test::LogCapture log;
        QV::Lump* wheel = new QV::Lump("wheel");
        auto* instance = new TestInstance();
        instance->state = QV::VFXInstance::kPlaying;
        wheel->SetObject(instance);
        instance->Release();
        manager.AddFrozenRefresh(wheel);
        manager.OnLumpDestroyed(wheel);
        EXPECT_EQ(pools->lumpsReleased, std::vector<QV::Lump*>{wheel});
        EXPECT_EQ(qv_test::LogCapture::Count("Illegal destruction of vfxinstance lump 'wheel' detected."), 1);
        EXPECT_TRUE(manager.GetFrozenRefresh().empty());  // never reached again
        delete wheel;
        // An idle instance goes quietly.
        QV::Lump* quiet = new QV::Lump("quiet");
        quiet->SetObject(new TestInstance());
        quiet->GetObject()->Release();
        manager.OnLumpDestroyed(quiet);
        EXPECT_EQ(qv_test::LogCapture::Count("Illegal destruction"), 1);
        delete quiet;
    });
}

// A race's clean-up job resets the effects while the main thread's loading-screen frames still end the
// VFX frame: the two never finish the runtimes' updates at once (each waits for the other), so every
// wait is counted once.
TEST_F(Frame, AResetOnAnotherThreadAndTheFramesEndTakeTurns) {
    // Each round makes one wait in the reset and one in the frame's end, so 200 rounds on both
    // threads must come to 400. The double's counter is a plain int: if the two calls ever ran the
    // wait together, increments could be lost and the sum would fall short.
    constexpr int kRounds = 200;
    // Taken before the thread starts, so that waits from the fixture's set-up do not enter the
    // sum.
    const int before = runtimes[1]->waits;
    std::thread cleanUp([&] {
        for (int i = 0; i < kRounds; ++i) manager.Reset();
    });
    for (int i = 0; i < kRounds; ++i) manager.FlushPending();
    cleanUp.join();
    EXPECT_EQ(runtimes[1]->waits - before, 2 * kRounds);
}

// A reset clears what is playing and keeps what is loaded; an unload drops the definitions and the
// runtimes as well. The counters follow both in turn, so a step that ran twice or not at all shows
// as a wrong number.
TEST_F(Frame, ResetAndUnloadEmptyTheListsInTheirOrder) {
    TestInstance& active = MakeInstance();
    manager.AddActiveInstance(&active);
    TestTendril tendril;
    manager.AddActiveTendril(&tendril);
    manager.QueueStart(&active, 0);
    // The jobs still running are waited for before anything is cleared, because they read the
    // slots that the reset is about to empty. After that the tendrils are stopped, the queued
    // starts are dropped, and the active instance stays alive but loses its emitter records.
    manager.Reset();
    EXPECT_EQ(tendril.stops, 1);
    EXPECT_TRUE(manager.GetActiveTendrils().empty());
    EXPECT_TRUE(manager.GetPendingStarts().empty());
    EXPECT_EQ(active.resets, 1);
    EXPECT_EQ(runtimes[0]->frameResets, 1);
    EXPECT_EQ(runtimes[0]->freed, 1);
    EXPECT_EQ(runtimes[1]->waits, 1) << "a reset first finishes the jobs still running";
    manager.FlushPending();
    EXPECT_EQ(runtimes[1]->waits, 2);

    // The pools are emptied but remain the manager's, so the test's pointer to them can still be
    // read. The runtimes are destroyed here: from this line on the fixture's runtimes pointers
    // must not be followed, and the checks below go through the manager instead.
    manager.Unload();
    EXPECT_EQ(pools->unloads, 1);
    EXPECT_EQ(pools->releaseAll, 1);
    EXPECT_EQ(manager.FindEffect(qv_VFX_EffectKey("fire")), nullptr);
    EXPECT_FALSE(manager.IsModuleLoaded(kQvVFXModuleComponent, "smoke"));
    EXPECT_EQ(manager.FindRuntime(nullptr), nullptr);
    EXPECT_TRUE(manager.GetActiveInstances().empty());
}

TEST(VFXServerFrameLists, AnInstanceListsItsLumpWhileItHoldsEmitters) {
    // The last argument of OnEmitterCreated is 0 when a component gains its slot and 1 when it
    // loses it. The lump is entered with the first emitter and leaves with the last, so with two
    // components the list must hold one entry from the first call to the one before the last. A
    // second entry for the same lump would outlive its instance.
    QV_RUN_IN_CHILD({
        QV::VFXManagerServer* server = QV::VFXManagerServer::GetInstance();
        QV_CHILD_CHECK(QV::VFXManagerServer::Register(server));
        QV::Lump lump("carrier");
        TestInstance instance;
        instance.lump = &lump;
        const auto listed = [&] { return server->GetManager().GetFrozenRefresh(); };
        QV_CHILD_CHECK(instance.OnEmitterCreated(0, 3, 0));
        QV_CHILD_CHECK(instance.OnEmitterCreated(1, 4, 0));  // a second emitter: still one entry
        QV_CHILD_CHECK(listed() == std::vector<QV::Lump*>{&lump});
        qv_VFXServer_AddAttached(server, &lump);
        QV_CHILD_CHECK(listed().size() == 1u);
        QV_CHILD_CHECK(instance.OnEmitterCreated(0, 3, 1));
        QV_CHILD_CHECK(listed().size() == 1u);  // one emitter left
        QV_CHILD_CHECK(instance.OnEmitterCreated(1, 4, 1));
        QV_CHILD_CHECK(listed().empty());
        QV::Lump other("other");
        qv_VFXServer_RemoveAttached(server, &other);  // not listed: nothing changes
        QV_CHILD_CHECK(listed().empty());
        instance.lump = nullptr;
        QV::VFXManagerServer::Destroy();
    });
}

TEST_F(Frame, TheAttachedLumpAndLightListsGrowByAQuarterAndFour) {
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    for (int i = 0; i < 10; ++i) lumps.push_back(std::make_unique<QV::Lump>("x"));
    // The fifth entry is the one that makes the list grow: four fit in the first block, and the
    // next size is the old one plus a quarter plus four, 4 + 1 + 4 = 9.
    for (int i = 0; i < 5; ++i) manager.AddFrozenRefresh(lumps[static_cast<std::size_t>(i)].get());
    EXPECT_EQ(manager.GetFrozenRefreshCapacity(), 9u);  // 0 -> 4 -> 4 + 1 + 4
    // Removing the entry at index 1 moves the later ones up and keeps their order, so the lump
    // added third is now at index 1 and four entries are left.
    manager.RemoveFrozenRefresh(lumps[1].get());
    const auto list = manager.GetFrozenRefresh();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1], lumps[2].get());  // the gap closed
    // Light removals have a list of their own, which waits for the flush and not for the frame. It
    // is empty afterwards even though this lump has no light to take out of any world.
    manager.QueueLightRemoval(lumps[0].get());
    EXPECT_EQ(manager.GetLightRemovals().size(), 1u);
    manager.FlushPending();
    EXPECT_TRUE(manager.GetLightRemovals().empty());
}

// The flush takes the lights of released particle lumps out of the default world, hierarchy and all.
TEST_F(Frame, TheFlushRemovesTheListedLumpsLightsFromTheDefaultWorld) {
    // The lights are collected from the whole tree under a lump: the particle lump has no light
    // itself, but its child and grandchild have, so queueing the top one takes out both. Adding
    // the lamp twice lists it once. The lamp is then put in a second world as well, so that taking
    // its light object off shows the entry leaving both worlds and not just the default one.
    QV_RUN_IN_CHILD({
        QV::World* world = qv_World_GetDefault();
        QV_CHILD_CHECK(world && world->GetName() == "DefaultWorld" && qv_World_Find("DefaultWorld") == world);
        EXPECT_EQ(qv_World_Find("nowhere"), nullptr);
        QV::Lump particles("particles");
        auto* glow = new QV::Lump("glow");
        auto* flare = new QV::Lump("flare");
        particles.AppendChild(glow);
        glow->AppendChild(flare);
        QV::Lump lamp("lamp");
        for (QV::Lump* light : {glow, flare, &lamp}) {
            // The lump takes a reference of its own when the light is set, and the creator's
            // reference is given back right after, so the light ends with its lump or when the
            // lump's object is replaced.
            auto* object = new QV::Light("light");
            light->SetObject(object);
            object->Release();
        }
        world->AddLightsInHierarchy(&particles);
        world->AddLight(&lamp);
        world->AddLight(&lamp);
        world->AddLight(&particles);  // no light: not listed
        EXPECT_EQ(world->GetLights(), (std::vector<QV::Lump*>{glow, flare, &lamp}));
        manager.QueueLightRemoval(&particles);
        manager.FlushPending();
        EXPECT_EQ(world->GetLights(), std::vector<QV::Lump*>{&lamp});
        // A light taken off its lump leaves every world.
        QV::World* menu = qv_World_Create("menu", 4);
        menu->AddLight(&lamp);
        lamp.SetObject(nullptr);
        EXPECT_TRUE(world->GetLights().empty());
        EXPECT_TRUE(menu->GetLights().empty());
        qv_World_DestroyAll();
    });
}

// Four threads queue while the main thread runs frames, so the lists are swapped or emptied in the
// middle of the adding. A request that is lost, or handed out twice, shows in the totals at the
// end.
TEST_F(Frame, RequestsFromSeveralThreadsAreEachProcessedOnce) {
    constexpr int kThreads = 4;
    constexpr int kRequests = 100000;
    std::vector<std::unique_ptr<TestInstance>> mine;
    for (int t = 0; t < kThreads; ++t) {
        mine.push_back(std::make_unique<TestInstance>());
        // The lump is needed because the frame passes over the start of an instance without one;
        // without this line the counts below would all be 0.
        mine.back()->lump = &lump;
    }
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            TestInstance* instance = mine[static_cast<std::size_t>(t)].get();
            for (int i = 0; i < kRequests; ++i) {
                // Odd numbers queue stops and even ones starts, which gives 50000 starts for each
                // thread. The stops do not take starts back here, because that happens for an
                // instance in the start-pending state and the double does not enter it by itself.
                if (i % 2) manager.QueueStop(instance, 0);
                else manager.QueueStart(instance, static_cast<std::uint32_t>(i));
            }
            // Counted down after a thread's last request, so the main thread goes on running
            // frames until nobody is adding any more.
            running.fetch_sub(1);
        });
    }
    while (running.load() > 0) manager.Frame(0.01f);
    for (std::thread& thread : threads) thread.join();
    // The last requests may have been queued after the final frame of the loop had taken the
    // lists. One more frame after the joins picks them up, and the totals can then be exact.
    manager.Frame(0.01f);
    for (const auto& instance : mine) EXPECT_EQ(instance->requests.size(), static_cast<std::size_t>(kRequests / 2));
}

// ---- Loading through the shared Lua context ----------------------------------------------------------

std::string g_scripts;

// Modules are files under the scripts folder: "effects\components\smoke" -> effects/components/smoke.lol.
bool FindScript(const char*, const char* const*, const std::string& name, std::string& out) {
    // The look-up hands over names with backslashes between the folders, which are turned into
    // slashes before the scripts folder and the extension are added. The path is written to out
    // even if no such file exists; the result alone says whether it may be used.
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    out = g_scripts + "/" + path + ".lol";
    return std::filesystem::exists(out);
}
// Only the look-up does any work. The folder listing returns no entries and the third hook is not
// set, which is enough as long as modules are loaded one by one by their name.
const qvLuaScriptFileHooks kHooks = {FindScript, [](const char*, std::vector<qvLuaFolderEntry>&) {}, nullptr};

void WriteScript(const std::string& module, const std::string& text) {
    // The dots become slashes before the extension is added, otherwise the dot of ".lol" would
    // turn into a folder as well. "effects.components.smoke" ends as effects/components/smoke.lol
    // below the scripts folder, where the look-up above searches. Writing the same module again
    // replaces its text.
    std::string path = module;
    std::replace(path.begin(), path.end(), '.', '/');
    path = g_scripts + "/" + path + ".lol";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary and closes at the end of the statement, so the whole text is on
    // disk before the next line of a test loads the module.
    std::ofstream(path) << text;
}

// Runs a scenario with the shared Lua context and a server whose manager is initialised.
template <class Scenario>
void WithScripts(Scenario scenario, qv_test::SourceLocation where = qv_test::SourceLocation::current()) {
    // A child process per scenario keeps the Lua context, the file hooks and the VFX server apart
    // from those of other tests. The caller's source location is passed along so that a failure is
    // reported at the test and not in this helper.
    qv_test::RunInChild(
        [&] {
            qv_test::TempFolder folder;
            // The folder lives as long as the scenario and goes with it. The path is kept in a
            // global because the look-up hook is a plain function pointer and cannot carry it.
            g_scripts = folder.Path();
            qv_File_Init();
            qv_LuaScript_SetFileHooks(&kHooks);
            // The hooks and the file functions must be in place before the active data is created,
            // and the active data before the server is used, since the manager's initialisation
            // registers its module functions in that Lua context. The clean-up below runs in the
            // opposite order for the same reason.
            qv_Lua_InstallActiveDataHooks();
            QV_CHILD_CHECK(qv_Service_CreateActiveData() != nullptr);
            QV::VFXManagerServer* server = QV::VFXManagerServer::GetInstance();
            QV_CHILD_CHECK(QV::VFXManagerServer::Register(server));
            server->GetManager().Initialise();
            scenario(server->GetManager(),
                     *static_cast<QV::CLua*>(QV::ActiveDataService::Instance()->GetScriptState()));
            // The server goes first, while the Lua context it registered its globals in still
            // exists.
            QV::VFXManagerServer::Destroy();
            qv_Service_DeleteActiveData();
            qv_LuaScript_SetFileHooks(nullptr);
        },
        where);
}

// Reads the counter that a test's script adds to each time it runs. A counter that was never set
// is nil, which converts to 0, so "not loaded yet" needs no special case. The value is popped
// again so that repeated reads do not fill the shared stack.
int LoadCount(QV::CLua& lua, const char* counter) {
    lua_State* L = lua.GetLuaState();
    lua_getglobal(L, counter);
    const int count = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return count;
}

// The script counts its own runs in a global before it calls module, so the test can tell a script
// that ran again from a definition that was found in the registry.
TEST(VFXLoading, AComponentLoadsOnceAndAgainAfterUnload) {
    WithScripts([](QV::VFXManager& manager, QV::CLua& lua) {
        qv_test::LogCapture log;
        WriteScript("effects.components.smoke",
                    "smoke_loads = (smoke_loads or 0) + 1\nmodule(..., vfx_component)\nemit_rate = 20\n");
        // A path with folders, capitals and extension reaches the same module as the plain name
        // two steps further on. The second load must return the same object and leave the counter
        // at 1.
        QV::VFXBehaviour* smoke = manager.LoadComponent("Effects\\Parts\\Smoke.LOL");
        ASSERT_NE(smoke, nullptr);
        EXPECT_EQ(smoke->GetName(), "effects.components.smoke");
        EXPECT_EQ(manager.FindComponent(qv_CRC32(0, "effects.components.smoke", 24)), smoke);
        EXPECT_EQ(manager.LoadComponent("smoke"), smoke);
        EXPECT_EQ(LoadCount(lua, "smoke_loads"), 1);
        EXPECT_TRUE(qv_VFX_IsComponentLoaded("SMOKE"));
        EXPECT_FALSE(qv_VFX_IsComponentLoaded("effects.components.Smoke"));  // a module name is taken as written
        EXPECT_FALSE(qv_VFX_IsEffectLoaded("smoke"));
        EXPECT_EQ(manager.LoadEffect(""), nullptr);
        EXPECT_EQ(log.Lines(), "");
        // The unload has to make Lua forget the module too. If only the manager's registry were
        // emptied, the next load would not run the script again, no definition would be made, and
        // the counter would stay at 1 instead of reaching 2.
        manager.Unload();
        EXPECT_FALSE(qv_VFX_IsComponentLoaded("smoke"));
        EXPECT_NE(manager.LoadComponent("smoke"), nullptr);
        EXPECT_EQ(LoadCount(lua, "smoke_loads"), 2);
    });
}

TEST(VFXLoading, ModulesThatFailOrNameTheWrongKindLoadNothing) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        qv_test::LogCapture log;
        // Each script fails in its own way: one raises an error, one runs without defining
        // anything, one defines a module of another kind, and one passes a table where the name
        // should be. The fifth case, "absent", has no file at all. For the caller all of them look
        // alike: null and one logged line with the full module name.
        WriteScript("effects.components.bad", "error('the smoke is broken')\n");
        WriteScript("effects.components.quiet", "x = 1\n");
        WriteScript("effects.components.mislaid", "module(..., vfx_attractor)\n");
        WriteScript("effects.components.nameless", "local t = { _NAME = {} }\nvfx_component(t)\n");
        struct Case {
            const char* name;
            const char* module;
        } const cases[] = {
            {"bad", "effects.components.bad"},           {"quiet", "effects.components.quiet"},
            {"absent", "effects.components.absent"},     {"mislaid", "effects.components.mislaid"},
            {"nameless", "effects.components.nameless"},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(manager.LoadComponent(c.name), nullptr) << c.name;
            EXPECT_EQ(qv_test::LogCapture::Count(std::string("Couldn't load VFX module ") + c.module + "."), 1)
                << c.name;
        }
        // The module that called the attractor's function registered an attractor, and nothing else.
        EXPECT_TRUE(manager.IsModuleLoaded(kQvVFXModuleAttractor, "effects.components.mislaid"));
        // Registries are kept by kind. The name was given to the attractors, so asking for it as a
        // component finds nothing, and a later load as a component fails the same way.
        EXPECT_FALSE(manager.IsModuleLoaded(kQvVFXModuleComponent, "mislaid"));
    });
}

TEST(VFXLoading, DefinitionsOfOneNameShareOneObjectAndOnlyTablesDefine) {
    WithScripts([](QV::VFXManager& manager, QV::CLua& lua) {
        // One file may define several modules, since the kind functions take any table with a
        // _NAME. The effect is defined twice under one name, which must end in one object. The
        // last line calls the function with a number under pcall, so the refusal is caught and the
        // script itself still succeeds.
        WriteScript("effects.twice",
                    "vfx_effect({ _NAME = 'effects.twice' })\n"
                    "vfx_effect({ _NAME = 'effects.twice' })\n"
                    "vfx_shrubbery({ _NAME = 'effects.shrubbery.grass' })\n"
                    "vfx_tendril({ _NAME = 'effects.tendrils.arc' })\n"
                    "ok = pcall(vfx_effect, 5)\n");
        QV::VFXEffect* twice = manager.LoadEffect("twice");
        ASSERT_NE(twice, nullptr);
        EXPECT_EQ(twice->GetName(), "effects.twice");
        EXPECT_EQ(twice->GetKey(), qv_VFX_EffectKey("twice"));
        QV::VFXShrimp* grass = manager.LoadShrubbery("grass");
        // There is no file for "grass": the load succeeds because the definition was already
        // registered by the other script, and it comes with its default values.
        ASSERT_NE(grass, nullptr);
        EXPECT_EQ(grass->partitions, 5);
        EXPECT_TRUE(grass->enabled);
        EXPECT_NE(manager.LoadTendrilScript("arc"), nullptr);
        lua_State* L = lua.GetLuaState();
        lua_getglobal(L, "ok");
        EXPECT_FALSE(lua_toboolean(L, -1));  // a number is no definition table
        lua_pop(L, 1);
    });
}

// Loading an effect with its parts follows everything its components name: behaviours, modifier
// modules, attractors and secondary effects. Parts that are named twice must not be loaded twice,
// which the counter in the smoke script shows.
TEST(VFXLoading, AnEffectLoadsWhatItsComponentsNameOnce) {
    WithScripts([](QV::VFXManager& manager, QV::CLua& lua) {
        WriteScript("effects.exhaust", "module(..., vfx_effect)\n");
        WriteScript("effects.components.smoke", "smoke_loads = (smoke_loads or 0) + 1\nmodule(..., vfx_component)\n");
        WriteScript("effects.modifiers.throttle", "module(..., vfx_modifiers)\n");
        WriteScript("effects.attractors.pull", "module(..., vfx_attractor)\n");
        QV::VFXEffect* exhaust = manager.LoadEffect("exhaust");
        ASSERT_NE(exhaust, nullptr);
        QV::VFXComponentEntry smoke;
        smoke.name = "smoke";
        smoke.modifier = "throttle";
        smoke.attractors.Append(QV::qv_VFX_MakeAttractor("pull", {}));
        QV::VFXComponentEntry again = smoke;
        // The second entry is a copy that shares the component and the attractor but names no
        // modifier, so the walk also meets an empty modifier name and has to pass over it.
        again.modifier.clear();
        exhaust->SetComponents({smoke, again});
        // The component's secondary effect is the effect itself: it is loaded once.
        EXPECT_EQ(manager.LoadEffectAndParts("exhaust", 1, false), exhaust);
        QV::VFXBehaviour* behaviour = manager.FindComponent(exhaust->GetComponentKey(0));
        ASSERT_NE(behaviour, nullptr);
        // The flag and the name are set on the loaded behaviour directly, making the effect its
        // own secondary effect. The next call has to notice that it is loading this effect
        // already; a walk that simply followed the names would not come to an end.
        behaviour->flags |= QV::VFXBehaviour::kHasSecondaryEffect;
        behaviour->secondary_effect = "exhaust";
        EXPECT_EQ(manager.LoadEffectAndParts("exhaust", 1, false), exhaust);
        EXPECT_TRUE(manager.IsModuleLoaded(kQvVFXModuleModifiers, "throttle"));
        EXPECT_TRUE(qv_VFX_IsAttractorLoaded("pull"));
        EXPECT_TRUE(qv_VFX_IsModifierChannelsLoaded("throttle"));
        EXPECT_EQ(LoadCount(lua, "smoke_loads"), 1);
        EXPECT_EQ(manager.LoadEffectAndParts("", 1, false), nullptr);
    });
}

// A module's definition is in its registry from the moment its script binds it, and the script fills its
// fields after that on the loading thread; the frame, which rebakes the modifier channels of the registry,
// must leave that one alone until its script has run (the thread checker saw the frame read the channel list
// while the loader grew it).
TEST(VFXLoading, TheFrameLeavesAModuleAloneWhileItsScriptRunsOnAnotherThread) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        // Twelve modules with 48 channels each make the scripts long enough for frames to fall
        // into the time in which a channel list is growing.
        constexpr int kModules = 12;
        constexpr int kChannels = 48;
        std::string channels = "channels = {\n";
        for (int i = 0; i < kChannels; ++i) channels += "  { data_channel = 'speed', min_output = 0.5 },\n";
        channels += "}\n";
        for (int i = 0; i < kModules; ++i)
            WriteScript("effects.modifiers.m" + std::to_string(i), "module(..., vfx_modifiers)\n" + channels);
        // The loader starts once frames run, and frames run until it is done: the loads overlap frames
        // however fast either side is.
        std::atomic<bool> framing{false}, loaded{false};
        // The loader yields until the main thread has finished a frame, so it cannot be through
        // with all modules before frames have begun.
        std::thread loader([&] {
            while (!framing.load()) std::this_thread::yield();
            for (int i = 0; i < kModules; ++i) manager.LoadModifierChannels(("m" + std::to_string(i)).c_str());
            loaded = true;
        });
        int frames = 0;
        do {
            manager.Frame(1.0f / 60.0f);
            ++frames;
            // Set after the frame and not before it, so the loader's start is tied to a frame that
            // has really run. Setting it again in later rounds has no further effect.
            framing = true;
        } while (!loaded.load());
        loader.join();
        // With the loader joined, this frame sees all twelve modules complete and may rebake them.
        // The counts below are taken after it, so they also show that the rebake leaves the lists
        // at their 48 channels.
        manager.Frame(1.0f / 60.0f);
        for (int i = 0; i < kModules; ++i) {
            const std::string name = "m" + std::to_string(i);
            const QV::VFXModifierChannels* modifiers =
                manager.FindModifierChannels(qv_VFX_ModuleKey(name.c_str(), kQvVFXModuleModifiers));
            ASSERT_NE(modifiers, nullptr) << name;
            EXPECT_EQ(modifiers->channels.count(), static_cast<std::uint32_t>(kChannels)) << name;
        }
        // The loop repeats only if the loader had not finished after the first frame, so a count
        // above 1 means that at least one more frame ran while modules were still to be loaded.
        EXPECT_GT(frames, 1);
    });
}

TEST(VFXLoading, TheModuleKindGlobalsAreRegisteredAndGoWithTheManager) {
    WithScripts([](QV::VFXManager&, QV::CLua& lua) {
        lua_State* L = lua.GetLuaState();
        for (const char* name : {"effects", "vfx_attractor", "vfx_component", "vfx_effect", "vfx_tendril",
                                 "vfx_modifiers", "vfx_shrubbery"}) {
            lua_getglobal(L, name);
            EXPECT_FALSE(lua_isnil(L, -1)) << name;
            lua_pop(L, 1);
        }
        // Destroying the server removes the globals from a Lua context that lives on. A function
        // left behind would call into a manager that no longer exists.
        QV::VFXManagerServer::Destroy();
        lua_getglobal(L, "vfx_component");
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_pop(L, 1);
        // The helper around the scenario destroys the server once more when the scenario returns,
        // so one is registered again for it to find.
        QV::VFXManagerServer::Register(QV::VFXManagerServer::GetInstance());
    });
}

// ---- Component behaviours ------------------------------------------------------------------------------

// Loads a component whose module body is the given text (after the module line).
QV::VFXBehaviour* Component(QV::VFXManager& manager, const char* name, const std::string& body) {
    // The body comes after the module line, so its plain assignments go to the module's own table
    // and arrive at the behaviour as property writes. In the tests below, "max_particles = 5000"
    // is therefore a call into the behaviour and not a Lua global.
    WriteScript(std::string("effects.components.") + name, "module(..., vfx_component)\n" + body);
    return manager.LoadComponent(name);
}

// Runs text on the shared context; the global "result" as Lua's tostring shows it.
std::string SharedResult(QV::CLua& lua, const std::string& text) {
    lua_State* L = lua.GetLuaState();
    // The global is cleared by the same chunk that runs the text, so a text that sets nothing
    // reads back as "nil" and not as the result of an earlier call. Other globals are left alone,
    // which lets a test keep a reference in one call and use it in the next.
    if (luaL_dostring(L, ("result = nil\n" + text).c_str()) != 0) {
        // Copied before the pop, because the characters belong to Lua and may go once the value is
        // off the stack. The prefix lets a test search for the message while a normal result can
        // never be mistaken for it by an exact comparison.
        std::string error = lua_tostring(L, -1);
        lua_pop(L, 1);
        return "error: " + error;
    }
    // A second chunk converts the value with Lua's own tostring, so numbers, booleans, nil and
    // objects with a __tostring all come back as text and the tests compare plain strings.
    luaL_dostring(L, "return tostring(result)");
    std::string value = lua_tostring(L, -1);
    lua_pop(L, 1);
    return value;
}

TEST(VFXBehaviours, AFreshComponentDumpsItsDefaults) {
    WithScripts([](QV::VFXManager& manager, QV::CLua& lua) {
        QV::VFXBehaviour* smoke = Component(manager, "smoke", "");
        ASSERT_NE(smoke, nullptr);
        // The text a script gets from tostring and the one the engine builds itself must be the
        // same. Everything below then looks at this one text.
        const std::string text = SharedResult(lua, "result = tostring(require('effects.components.smoke'))");
        EXPECT_EQ(text, smoke->DumpText());
        ASSERT_FALSE(text.empty());
        // The text opens with a line break and does not end with one. This is why each pattern
        // below begins with a line break: it pins the property to the start of its line, so that
        // "lump" is not found inside a longer name.
        EXPECT_EQ(text[0], '\n');
        EXPECT_NE(text.back(), '\n');
        const char* const lines[] = {
            "\nimage = ''\nlump = {}\nmaterial = ''\nblend_mode = 'normal'\nmax_particles = 128\n",
            "\nemit_rate = {{0.0000, 10.0000, 0.0000}, ",
            "\nloop_duration = 1.000\n",
            "\naspect_ratio[1] = {{0.0000, 1.0000, 0.0000}, ",
            "\naspect_ratio[2] = {",
            "\nparticle_rgb = {{ 0.0000, { 255, 0, 255}, { 0, 0, 0} }, { 1.0000, { 255, 0, 255}, { 0, 0, 0} }, }\n",
            "\nparticle_alpha = {{0.0000, 64, 0}, {1.0000, 64, 0}, }\n",
            "\nflip_book_animation = {0.000, 0.000, 0.000, 0.000}\nuse_uv_scrolling = false\n"
            "uv_scrolling = {0.000, 0.000}\nuniform_texture_animation = true\n",
            "\nemitter_shape = 'point'\nemitter_mesh = ''\nemitter_dimensions = {}\n",
            "\nspin_rate[1] = {", "\nspin_rate[3] = {", "\nparticle_acceleration[3] = {",
            "\nuse_world_space = true",
        };
        for (const char* line : lines) EXPECT_NE(text.find(line), std::string::npos) << line;
        EXPECT_EQ(text.find("flip_book_start_frame"), std::string::npos);
        // "uniform_texture_animation " is 26 characters long, so this says that the first switch
        // that reads true is that one. The next check puts the last "= true" on the final six
        // characters, which belong to use_world_space.
        EXPECT_EQ(text.find("= true"), text.find("uniform_texture_animation = true") + 26);
        EXPECT_EQ(text.rfind("= true"), text.size() - 6);
        // Every other switch reads false: 18 of them.
        std::size_t falses = 0;
        // The search goes on one character after each hit, so every switch that reads false is
        // counted once.
        for (std::size_t at = text.find("= false"); at != std::string::npos; at = text.find("= false", at + 1))
            ++falses;
        EXPECT_EQ(falses, 18u);
        // The order of the lines.
        EXPECT_LT(text.find("\nparticle_size"), text.find("\naspect_ratio[1]"));
        EXPECT_LT(text.find("\ndrag_factor"), text.find("\nuse_world_space"));
        EXPECT_LT(text.find("\napply_wind"), text.find("\nparticle_acceleration[1]"));
    });
}

TEST(VFXBehaviours, AssignmentsAndTheirSideEffects) {
    WithScripts([](QV::VFXManager& manager, QV::CLua& lua) {
        qv_test::LogCapture log;
        // The assignments are chosen for what they do besides storing: the particle count is
        // limited, a lump name becomes a one-entry list, a shape sizes its dimensions, and some of
        // them queue work for the next rebake. The unknown name "nonsense" must be dropped without
        // a message.
        QV::VFXBehaviour* b = Component(manager, "spark",
                                        "max_particles = 5000\n"
                                        "lump = 'rock'\n"
                                        "emitter_shape = 'hollow cuboid'\n"
                                        "blend_mode = 'additive'\n"
                                        "use_mesh_normals = true\n"
                                        "secondary_effect = 'effects.sparkle'\n"
                                        "spin_rate = {{{0, 5, 0}}}\n"
                                        "nonsense = 3\n"
                                        "use_world_space = false\n"
                                        "particle_life = 2.5\n");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->maxParticles, 1024u);
        EXPECT_EQ(b->lumps.count(), 1u);
        // For a list made from a single name the signature is the checksum of that name alone.
        // Lists given as tables also mix in the sum of their weights, as the tests on lump records
        // show.
        EXPECT_EQ(b->lumpSignature, qv_CRC32(0, "rock", 4));
        EXPECT_EQ(b->emitterShape.kind, QV::kVFXShapeHollowCuboid);
        // A hollow cuboid is described by six numbers, so choosing it makes the list six long,
        // filled with zeros until the script sets them.
        EXPECT_EQ(b->emitterShape.dimensions.count(), 6u);
        for (float d : b->emitterShape.dimensions) EXPECT_EQ(d, 0.0f);
        EXPECT_EQ(b->resources.blendMode, 1);
        EXPECT_EQ(b->emitterShape.flags, QV::kVFXShapeUseMeshNormals);
        // The whole flag word is compared. It holds the secondary-effect bit and nothing else, so
        // this also shows that use_world_space = false cleared the one switch that is on by
        // default, and that the mesh-normals switch went to the shape's flags instead.
        EXPECT_EQ(b->flags, QV::kVFXBehaviourHasSecondaryEffect);
        // The property is a fixed group of three timelines. Assigning a table neither replaces nor
        // resizes it, so the 5 from the script has no effect and the value stays 0.
        EXPECT_EQ(b->spinRate.count(), 3u);
        EXPECT_EQ(b->spinRate[0].Evaluate(0.5f, 0.0f), 0.0f);  // edited in place only
        EXPECT_FLOAT_EQ(b->particleLife, 2.5f);
        // Each kind once, in the order first queued.
        EXPECT_EQ(b->PendingDependencies(),
                  (std::vector<QV::BehaviourDependencyProperty>{QV::kBehaviourDependencyMaxParticles,
                                                                QV::kBehaviourDependencyLumps,
                                                                QV::kBehaviourDependencySecondaryEffect}));

        // Reads through the module table.
        const char* const reads[][2] = {
            {"c.max_particles", "1024"},          {"c.blend_mode", "additive"},
            {"c.emitter_shape", "hollow cuboid"}, {"c.use_mesh_normals", "true"},
            {"c.explode", "false"},               {"c.nonsense", "nil"},
            {"c.use_world_space", "false"},       {"c.secondary_effect", "effects.sparkle"},
            {"c.particle_life", "2.5"},           {"type(c.emit_rate)", "userdata"},
            {"type(c.lump)", "userdata"},         {"type(c.spin_rate)", "userdata"},
            {"tostring(c.initial_rotation)", "{ 0.0000, 0.0000, 0.0000, }"},
            {"tostring(c.emitter_dimensions[6])", "0"},
        };
        // Each row is an expression on the module table and the text it must give. Plain
        // properties come back as values, while timelines and lists come back as userdata, since a
        // script has to be able to change them in place. The limited 1024 is what is read back,
        // not the 5000 that was written.
        for (const auto& read : reads) {
            EXPECT_EQ(SharedResult(lua, std::string("local c = require('effects.components.spark') result = ") + read[0]),
                      read[1])
                << read[0];
        }
        // Timelines are edited in place through the keys the read hands out.
        EXPECT_EQ(SharedResult(lua, "require('effects.components.spark').emit_rate[2] = {0, 4, 0}"), "nil");
        // Lua counts the keys from 1, so emit_rate[2] is the second key, index 1 here. Writing
        // through the key also marks the timeline dirty; without that mark the next rebake would
        // pass over it and the old curve would stay in use.
        EXPECT_EQ(b->emitRate[1].value, 4.0f);
        EXPECT_TRUE(b->emitRate.dirty);
        // An unknown shape selects the point and leaves the dimensions; an empty lump name signs 0; an empty
        // secondary effect clears its flag.
        EXPECT_EQ(SharedResult(lua, "local c = require('effects.components.spark') c.emitter_shape = 'blob' "
                                    "c.lump = '' c.secondary_effect = '' c.max_particles = 60"),
                  "nil");
        // The shape falls back to a point without a message, while the six dimensions chosen by
        // the earlier shape stay, as a change to an unknown name does not resize them.
        EXPECT_EQ(b->emitterShape.kind, QV::kVFXShapePoint);
        EXPECT_EQ(b->emitterShape.dimensions.count(), 6u);
        EXPECT_EQ(b->lumpSignature, 0u);
        EXPECT_EQ(b->flags & QV::kVFXBehaviourHasSecondaryEffect, 0u);
        EXPECT_EQ(log.Lines(), "");
    });
}

TEST(VFXBehaviours, RenderParametersReachTheMaterial) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        qv_test::LogCapture log;
        // A component without any render settings has its vertex format fixed here, so that the
        // formats further down can be seen to come from the switches that the script sets.
        QV::VFXBehaviour* plain = Component(manager, "plain", "");
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->GetVertexFormat(), 0x22804u);
        // The script names a material that does not exist, so the behaviour goes on with a
        // generated one, and the settings that follow have to reach that one. The two sort
        // switches overlap in time: post_sort is on while post_post_sort is set and is then turned
        // off, which must leave just the second one in the material's flags.
        QV::VFXBehaviour* b = Component(manager, "flame",
                                        "material = 'missing'\n"
                                        "uv_scrolling = {0.25, 0.5}\n"
                                        "flip_book_animation = {4.7, 2.2, 10, 1}\n"
                                        "use_flip_book_animation = true\n"
                                        "lit_particles = true\n"
                                        "soft_particles = true\n"
                                        "post_sort = true\n"
                                        "post_post_sort = true\n"
                                        "post_sort = false\n");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(log.Lines(), "VFX: failed to load material 'missing'\n");
        const QV::Material* material = b->resources.GetMaterial();
        EXPECT_EQ(material->GetName(), "VFX_Generated");
        EXPECT_EQ(material->mFlags, 0x40000401u | QV::kMaterialFlag_SoftParticles | QV::kMaterialFlag_Lit |
                                        QV::kMaterialFlag_PostPostSortAlpha);
        EXPECT_EQ(material->mSoftParticleDistance, 0.9f);
        // The constants are stored as raw 32-bit words, so each expected float is compared through
        // its bit pattern. Constants 1 and 2 are the scrolling speeds, and constant 10 is the
        // third number of the flip-book setting, which stays a float.
        EXPECT_EQ(material->GetParticleConstant(1), std::bit_cast<std::uint32_t>(0.25f));
        EXPECT_EQ(material->GetParticleConstant(2), std::bit_cast<std::uint32_t>(0.5f));
        EXPECT_EQ(material->GetParticleConstant(10), std::bit_cast<std::uint32_t>(10.0f));
        // Frames 4 and 2; the flip-book flag reached the material with the soft-particle switch.
        EXPECT_EQ(material->GetParticleConstant(12), 0x01020400u);
        // The format follows the material too: once the particle-normals flag is set on the
        // material itself, the next call gives another format, so it is worked out at each call
        // and not kept from the load.
        EXPECT_EQ(b->GetVertexFormat(), 0x25004u);
        b->resources.GetMaterial()->mFlags |= QV::kMaterialFlag_ParticleNormals;
        EXPECT_EQ(b->GetVertexFormat(), 0x25284u);
    });
}

TEST(VFXBehaviours, AMeshShapeTakesTheModelAndKeepsItWhenAnotherDoesNotLoad) {
    WithScripts([](QV::VFXManager& manager, QV::CLua& lua) {
        // A real model file is needed, so a quad is written below the scripts folder and the
        // source released; from then on the mesh can come from the file alone.
        QV::Model* source = qv_modelfile_test::RenderQuad("crate", nullptr);
        const std::string path = g_scripts + "/crate";
        ASSERT_EQ(qv_Model_Save(source, path.c_str(), false, true), 0);
        source->Release();
        QV::VFXBehaviour* b = Component(manager, "debris", "emitter_mesh = '" + path + "'\n");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->emitterShape.mesh, nullptr) << "a mesh name alone loads nothing";
        // Choosing the shape is what loads the mesh named before. The behaviour then also gets a
        // triangle list built from that model, with two entries for the quad's two triangles.
        EXPECT_EQ(SharedResult(lua, "require('effects.components.debris').emitter_shape = 'mesh'"), "nil");
        QV::Model* mesh = b->emitterShape.mesh;
        ASSERT_NE(mesh, nullptr);
        ASSERT_NE(b->emitterShape.triangles, nullptr);
        EXPECT_EQ(b->emitterShape.triangles->model, mesh);
        EXPECT_EQ(b->emitterShape.triangles->count, 2);
        qv_test::LogCapture log;
        EXPECT_EQ(SharedResult(lua, "require('effects.components.debris').emitter_mesh = 'nothing here'"), "nil");
        // The new name is kept although nothing was loaded for it, while mesh and triangles still
        // belong to the old model. The two must change together: triangles of one model used with
        // another would give emission points that lie on neither.
        EXPECT_EQ(b->emitterShape.meshName, "nothing here");
        EXPECT_EQ(b->emitterShape.mesh, mesh);
        EXPECT_EQ(b->emitterShape.triangles->model, mesh);
    });
}

TEST(VFXBehaviours, LumpListsFromTablesAreSignedBySumAndNames) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        QV::VFXBehaviour* b = Component(manager, "debris", "lump = {{name = 'rock', weight = 3}, {weight = 1, name = 'tree'}}\n");
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->lumps.count(), 2u);
        // The signature is the sum of the weights, 3 + 1 = 4, combined by exclusive or with the
        // checksum of the names joined in list order. The second record gives its weight before
        // its name, which makes no difference. A list with another order of names would sign
        // differently.
        EXPECT_EQ(b->lumpSignature, 4u ^ qv_CRC32(0, "rocktree", 8));
        // An entry edited alone re-signs the list.
        b->lumps[1].Slot<1>() = 0;
        // Writing the slot directly tells nobody. The call of the record's listener is what makes
        // the behaviour sign its list again, now with 3 + 0.
        b->lumps[1].listener->InvokeNone();
        EXPECT_EQ(b->lumpSignature, 3u ^ qv_CRC32(0, "rocktree", 8));
    });
}

// The lump list and its records as scripts see them: the list by reference, each record referring to its
// entry, whose edits re-sign the list.
TEST(VFXBehaviours, ScriptsEditLumpRecordsInPlace) {
    WithScripts([](QV::VFXManager& manager, QV::CLua& lua) {
        QV::VFXBehaviour* b = Component(manager, "debris", "lump = {{name = 'rock', weight = 3}, {weight = 1, name = 'tree'}}\n");
        ASSERT_NE(b, nullptr);
        // d and r are globals of the shared context, so the calls that follow work on the same
        // module and the same record reference. The test depends on that when it checks, at the
        // end, what has become of r.
        ASSERT_EQ(SharedResult(lua, "d = require('effects.components.debris') r = d.lump[2] result = r.name"), "tree");
        EXPECT_EQ(SharedResult(lua, "result = tostring(d.lump)"),
                  "{ { name = 'rock', weight = 3 },{ name = 'tree', weight = 1 },}");
        EXPECT_EQ(SharedResult(lua, "result = r"), "{ name = 'tree', weight = 1 },");
        // A record can be written by name or by position: position 1 is the name and position 2
        // the weight. Both edits go through the reference into the list, and the signature follows
        // at once with 3 + 5 = 8 and the joined names "rockbush".
        EXPECT_EQ(SharedResult(lua, "r.weight = 5 r[1] = 'bush' result = r[2]"), "5");
        EXPECT_EQ(*b->lumps[1].Find<0>(), "bush");
        EXPECT_EQ(b->lumpSignature, 8u ^ qv_CRC32(0, "rockbush", 8));

        // Whole records: a table merges into the entry; anything else is refused with the entry kept; a
        // position past the end reads nil and takes nothing.
        EXPECT_EQ(SharedResult(lua, "d.lump[1] = {weight = 2} result = d.lump[1]"), "{ name = 'rock', weight = 2 },");
        EXPECT_EQ(b->lumpSignature, 7u ^ qv_CRC32(0, "rockbush", 8));
        EXPECT_NE(SharedResult(lua, "d.lump[1] = 5").find("call parameter mismatch"), std::string::npos);
        // The list has two records and does not grow by an assignment to position 5. The write is
        // ignored without an error and the read gives nil, so a script cannot leave a gap in the
        // list.
        EXPECT_EQ(SharedResult(lua, "d.lump[5] = {weight = 9} result = d.lump[5]"), "nil");
        EXPECT_EQ(b->lumps.count(), 2u);

        // Names the record lacks: nil to read, refused to write (nothing stored).
        EXPECT_EQ(SharedResult(lua, "result = r.size"), "nil");
        EXPECT_NE(SharedResult(lua, "r.size = 1").find("call parameter mismatch"), std::string::npos);
        EXPECT_NE(SharedResult(lua, "r.weight = {}").find("parameter mismatch"), std::string::npos);
        // Still the 5 from the edit above: a refused write must not leave a half-converted value
        // behind.
        EXPECT_EQ(*b->lumps[1].Find<1>(), 5u);

        // Replacing the list leaves references to its former records designating nothing.
        ASSERT_EQ(SharedResult(lua, "d.lump = {{name = 'log', weight = 1}}"), "nil");
        EXPECT_NE(SharedResult(lua, "result = r.name").find("Invalid object reference"), std::string::npos);
    });
}

TEST(VFXBehaviours, EffectiveMaximumFollowsLumpsAndDetail) {
    QV::VFXBehaviour b("effects.components.test");
    // Two limits meet here. With particle lumps the maximum is held to 100, so 500 becomes 100 and
    // 60 stays. The detail level then scales it: at level 1 the scale is 0.6, giving 60 from 100
    // and 3 from 5; at level 3 it is 0.8. The second result is asked for without the scale but
    // still with the limit for lumps.
    struct Case {
        std::uint32_t maxParticles;
        bool lumps;
        int level;
        std::uint32_t scaled, full;
    } const cases[] = {
        {500, true, 4, 100, 100}, {60, true, 4, 60, 60},  {100, false, 1, 60, 100},
        {100, false, 3, 80, 100}, {5, false, 1, 3, 5},    {128, false, 6, 128, 128},
    };
    for (const Case& c : cases) {
        b.maxParticles = c.maxParticles;
        // Any non-zero signature counts as "draws lumps". The value itself is of no interest here,
        // and no list has to be filled.
        b.lumpSignature = c.lumps ? 0x1234u : 0u;
        qv_VFX_SetDetailLevel(c.level);
        EXPECT_EQ(b.GetEffectiveMaxParticles(false), c.scaled) << c.maxParticles << " at " << c.level;
        EXPECT_EQ(b.GetEffectiveMaxParticles(true), c.full) << c.maxParticles << " at " << c.level;
    }
    // The detail level belongs to the whole process, so it is put back for the tests that run
    // after this one.
    qv_VFX_SetDetailLevel(4);
}

TEST(VFXBehaviours, TheInheritedShapeServesOnlyWithItsSwitch) {
    QV::VFXBehaviour b("effects.components.test");
    QV::VFXEmitterShape parent;
    // The shapes an instance passes down are indexed by component, and null means that the
    // component inherits none. The behaviour falls back to its own shape if the switch is off, if
    // the entry is null, or if there is no list at all, so the caller has a usable shape in each
    // of these cases.
    QV::VFXEmitterShape* inherited[2] = {nullptr, &parent};
    EXPECT_EQ(&b.GetEmitterShape(inherited, 1), &b.emitterShape);
    b.flags |= QV::kVFXBehaviourInheritParentShape;
    EXPECT_EQ(&b.GetEmitterShape(inherited, 1), &parent);
    EXPECT_EQ(&b.GetEmitterShape(inherited, 0), &b.emitterShape);  // none held for that component
    EXPECT_EQ(&b.GetEmitterShape(nullptr, 0), &b.emitterShape);
}

// A listener that records the kinds it is handed.
struct DependencyRecorder {
    std::vector<std::pair<QV::VFXBehaviour*, QV::BehaviourDependencyProperty>> seen;
    void OnDependency(QV::VFXBehaviour* behaviour, QV::BehaviourDependencyProperty* kind) {
        // The kind arrives by pointer and is copied at once; what it points to belongs to the
        // behaviour's pending list, which is emptied when the rebake is done.
        seen.emplace_back(behaviour, *kind);
    }
};

TEST(VFXBehaviours, TheRebakeHandsEachPendingKindToTheListenerOnce) {
    QV::VFXBehaviour b("effects.components.test");
    b.QueueDependency(QV::kBehaviourDependencyMaxParticles);
    // Without a listener the rebake must keep what is queued. Dropping it would lose a change made
    // by a script before the runtime was there to hear of it.
    b.RebakeTimelines();  // no listener: the kinds wait
    EXPECT_EQ(b.PendingDependencies().size(), 1u);
    DependencyRecorder recorder;
    b.SetDependencyListener(new QV::TDelegate2<DependencyRecorder, void, QV::VFXBehaviour*,
                                               QV::BehaviourDependencyProperty*>(&recorder,
                                                                                 &DependencyRecorder::OnDependency));
    // This kind is already waiting from above and must not be entered twice. The listener
    // therefore hears two kinds in the order in which they were first queued, and after that the
    // list is empty.
    b.QueueDependency(QV::kBehaviourDependencyMaxParticles);
    b.QueueDependency(QV::kBehaviourDependencyLumps);
    b.RebakeTimelines();
    EXPECT_EQ(recorder.seen, (std::vector<std::pair<QV::VFXBehaviour*, QV::BehaviourDependencyProperty>>{
                                 {&b, QV::kBehaviourDependencyMaxParticles}, {&b, QV::kBehaviourDependencyLumps}}));
    EXPECT_TRUE(b.PendingDependencies().empty());
    b.RebakeTimelines();
    EXPECT_EQ(recorder.seen.size(), 2u);
}

// The frame rebakes every prepared behaviour before its update job, bound slots or not.
TEST_F(Frame, EachFrameRebakesTheBehavioursOfItsRuntimes) {
    // The behaviour is the one that the fixture attached runtimes[0] to; the frame reaches it
    // through that runtime and not through the registry of modules.
    QV::VFXBehaviour* smoke = manager.FindComponent(qv_VFX_ModuleKey("smoke", kQvVFXModuleComponent));
    ASSERT_NE(smoke, nullptr);
    DependencyRecorder recorder;
    smoke->SetDependencyListener(new QV::TDelegate2<DependencyRecorder, void, QV::VFXBehaviour*,
                                                    QV::BehaviourDependencyProperty*>(
        &recorder, &DependencyRecorder::OnDependency));
    smoke->QueueDependency(QV::kBehaviourDependencySecondaryEffect);
    // Changing the number of keys directly does not mark the timeline, so the flag is set by hand.
    // It has to be cleared again by the frame, which shows that the curve was baked although no
    // slot is bound and no job is scheduled.
    smoke->particleSize.Resize(1);  // an edit that leaves the timeline to be baked
    smoke->particleSize.dirty = true;
    manager.Frame(0.25f);
    EXPECT_EQ(recorder.seen, (std::vector<std::pair<QV::VFXBehaviour*, QV::BehaviourDependencyProperty>>{
                                 {smoke, QV::kBehaviourDependencySecondaryEffect}}));
    EXPECT_FALSE(smoke->particleSize.dirty);
    EXPECT_EQ(runtimes[0]->scheduled, 0);
}

TEST(VFXBehaviours, GravityAndWindComeFromTheForcesGroup) {
    WithScripts([](QV::VFXManager& manager, QV::CLua& lua) {
        qv_LuaGlobalProperties_Init();
        qv_VFX_RegisterGlobalPropertyCreators();
        qv_test::LogCapture log;
        // Without a "forces" module: the zero vectors, nothing logged.
        QV::VFXBehaviour* calm = Component(manager, "calm", "apply_gravity = true\napply_wind = true\n");
        ASSERT_NE(calm, nullptr);
        // The component is loaded and baked before any "forces" script exists. Both switches are
        // on, but there is nothing to read, so the force vector stays zero and the source points
        // at the behaviour's own vector.
        calm->RebakeTimelines();
        EXPECT_EQ(calm->gravitySource, &calm->localGravity);
        EXPECT_EQ(calm->forceVector.y, 0.0f);
        EXPECT_EQ(log.Lines(), "");

        WriteScript("effects.globals.forces",
                    "local t = {_NAME = 'effects.globals.forces'} strict_type('v3')(t) vfx_global(t) "
                    "t.gravity = qvV3(0, -9.81, 0) t.wind = qvV3(1, 0, 0) forces = t");
        // Another component is loaded after the forces script has been written. Gravity and wind
        // are added into one vector: (0, -9.81, 0) and (1, 0, 0) give (1, -9.81, 0).
        QV::VFXBehaviour* blown = Component(manager, "blown", "apply_gravity = true\napply_wind = true\n");
        ASSERT_NE(blown, nullptr);
        blown->RebakeTimelines();
        EXPECT_FLOAT_EQ(blown->forceVector.x, 1.0f);
        EXPECT_FLOAT_EQ(blown->forceVector.y, -9.81f);
        EXPECT_FLOAT_EQ(blown->forceVector.z, 0.0f);
        // A change of the global value reaches the next rebake without touching the behaviour.
        EXPECT_EQ(SharedResult(lua, "forces.gravity = qvV3(0, -5, 0)"), "nil");
        // The behaviour keeps a reference to the global value and not a copy, so the rebake alone
        // is enough to pick up the new gravity. Nothing is marked dirty on the behaviour in
        // between.
        blown->RebakeTimelines();
        EXPECT_FLOAT_EQ(blown->forceVector.y, -5.0f);
        // Switched off: the own zero vector again.
        EXPECT_EQ(SharedResult(lua, "require('effects.components.blown').apply_wind = false"), "nil");
        blown->RebakeTimelines();
        EXPECT_FLOAT_EQ(blown->forceVector.x, 0.0f);
        EXPECT_EQ(log.Lines(), "");
        qv_LuaGlobalProperties_Shutdown();
    });
}

TEST(VFXBehaviours, AForcesGroupWithoutWindLogsTheMissingName) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        qv_LuaGlobalProperties_Init();
        qv_VFX_RegisterGlobalPropertyCreators();
        qv_test::LogCapture log;
        WriteScript("effects.globals.forces",
                    "local t = {_NAME = 'effects.globals.forces'} strict_type('v3')(t) vfx_global(t) "
                    "t.gravity = qvV3(0, -9.81, 0)");
        QV::VFXBehaviour* b = Component(manager, "still", "apply_wind = true\n");
        ASSERT_NE(b, nullptr);
        // The group exists but has no "wind", which is worth a message, unlike a group that does
        // not exist at all. It is logged once, as the script switches wind on, and the default it
        // falls back to is a zero vector.
        EXPECT_EQ(qv_test::LogCapture::Count("Invalid Global Property Name 'wind'. Returning Default"), 1);
        b->RebakeTimelines();
        EXPECT_EQ(b->forceVector.x, 0.0f);
        qv_LuaGlobalProperties_Shutdown();
    });
}

// ---- Emitter slots -------------------------------------------------------------------------------------

// A manager with an effect "effects.test" of the components a, (an unregistered one), b.
class Emitters : public ::testing::Test {
protected:
    // No runtimes are attached here, so the manager makes real ones when a slot is first asked
    // for. The effect has three components, of which index 1 names a module that is not defined;
    // tests use indices 0 and 2 for behaviours a and b and index 1 for the failure.
    void SetUp() override {
        Define(manager, kQvVFXModuleEffect, "effects.test");
        Define(manager, kQvVFXModuleComponent, "effects.components.a");
        Define(manager, kQvVFXModuleComponent, "effects.components.b");
        effect = manager.FindEffect(qv_VFX_EffectKey("test"));
        ASSERT_NE(effect, nullptr);
        QV::VFXComponentEntry a, nope, b;
        a.name = "a";
        nope.name = "nope";
        b.name = "b";
        effect->SetComponents({a, nope, b});
        behaviourA = manager.FindComponent(effect->GetComponentKey(0));
        behaviourB = manager.FindComponent(effect->GetComponentKey(2));
        ASSERT_NE(behaviourA, nullptr);
        ASSERT_NE(behaviourB, nullptr);
    }
    // Some tests change the detail level, which outlives the fixture, so it goes back to 4 after
    // each of them.
    void TearDown() override { qv_VFX_SetDetailLevel(4); }
    TestInstance& MakeInstance() {
        instances.push_back(std::make_unique<TestInstance>());
        instances.back()->effect = effect;
        return *instances.back();
    }
    // Asks the manager for a slot and returns its number, or -1. It does not enter the slot in the
    // instance's own map; a test that needs the owner to know its slot calls the instance's Bind
    // after it, and some leave that out on purpose.
    std::int32_t Bind(TestInstance& instance, std::int32_t component) {
        return manager.AllocateEmitter(&instance, component, QV::VFXEmitterBinding());
    }

    QV::VFXManager manager;
    QV::VFXEffect* effect = nullptr;
    QV::VFXBehaviour* behaviourA = nullptr;
    QV::VFXBehaviour* behaviourB = nullptr;
    std::vector<std::unique_ptr<TestInstance>> instances;
};

TEST_F(Emitters, TheDetailLevelLimitsBindingsPerBehaviourAndInTotal) {
    struct Case {
        int level;
        int perBehaviour;
    } const cases[] = {{1, 8}, {3, 32}, {4, 64}, {6, 128}};
    for (const Case& c : cases) {
        // A manager of its own for each level: the slots are given out and never returned here, so
        // a shared one would start the next level with its count already used up.
        QV::VFXManager fresh;
        Define(fresh, kQvVFXModuleEffect, "effects.test");
        Define(fresh, kQvVFXModuleComponent, "effects.components.a");
        QV::VFXEffect* test = fresh.FindEffect(qv_VFX_EffectKey("test"));
        QV::VFXComponentEntry a;
        a.name = "a";
        test->SetComponents({a});
        qv_VFX_SetDetailLevel(c.level);
        TestInstance owner;
        owner.effect = test;
        // The slots come in ascending order from 0, and the first request past the limit gets -1.
        // At level 1 that is the ninth. The refused request must not be counted either, which the
        // total after it shows.
        for (int i = 0; i < c.perBehaviour; ++i)
            ASSERT_EQ(fresh.AllocateEmitter(&owner, 0, QV::VFXEmitterBinding()), i) << "level " << c.level;
        EXPECT_EQ(fresh.AllocateEmitter(&owner, 0, QV::VFXEmitterBinding()), -1) << "level " << c.level;
        EXPECT_EQ(fresh.EmitterCount().load(), c.perBehaviour);
    }
    // The total at level 4: 512 across behaviours, then -1 without a message.
    qv_VFX_SetDetailLevel(4);
    qv_test::LogCapture log;
    // The count is set to one below the total limit instead of binding 511 emitters. The first
    // request takes it to 512, and the second is refused although behaviour b has used just one of
    // its own 64.
    manager.EmitterCount() = 511;
    TestInstance& owner = MakeInstance();
    EXPECT_EQ(Bind(owner, 2), 0);
    EXPECT_EQ(Bind(owner, 2), -1);
    EXPECT_EQ(log.Lines(), "");
}

TEST_F(Emitters, AnInvalidComponentIsLoggedAtEachAttemptAndTheOthersBind) {
    qv_test::LogCapture log;
    TestInstance& owner = MakeInstance();
    EXPECT_EQ(Bind(owner, 0), 0);
    // An unregistered component gives -1 and a message at each attempt, two in all here. It takes
    // nothing from the count, which ends at 2 for the two components that do exist.
    EXPECT_EQ(Bind(owner, 1), -1);
    EXPECT_EQ(Bind(owner, 1), -1);
    EXPECT_EQ(Bind(owner, 2), 0);
    EXPECT_EQ(qv_test::LogCapture::Count(
                  "Effect 'effects.test' contains an invalid component! A responsible artist should fix this!"),
              2);
    EXPECT_EQ(manager.EmitterCount().load(), 2);
}

// A slot that ends after its component was bound again to another slot leaves the new emitter alone.
TEST_F(Emitters, AnOldSlotsEndKeepsTheComponentsNewEmitter) {
    TestInstance& owner = MakeInstance();
    const std::uint32_t key = effect->GetComponentKey(0);
    // The same component is bound twice, as happens when an effect restarts while its former
    // emitter is still dying. The owner's map has room for one slot per component and is made to
    // name the newer one.
    const std::int32_t old = Bind(owner, 0);
    const std::int32_t fresh = Bind(owner, 0);
    ASSERT_NE(old, fresh);
    owner.Bind(0, fresh);
    // The end of the old slot compares its number with the one in the map before it erases.
    // Without that comparison the owner would forget the new emitter, which would then play on
    // with nobody to stop it.
    manager.ReleaseEmitter(key, old);
    EXPECT_EQ(owner.emitters, (std::map<std::int32_t, std::int32_t>{{0, fresh}}));
    manager.ReleaseEmitter(key, fresh);
    EXPECT_TRUE(owner.emitters.empty());
    EXPECT_EQ(manager.EmitterCount().load(), 0);
}

TEST_F(Emitters, SlotsStopReviveReleaseAndComeBackFree) {
    TestInstance& owner = MakeInstance();
    const std::uint32_t key = effect->GetComponentKey(0);
    const std::int32_t stopping = Bind(owner, 0);
    owner.Bind(0, stopping);
    QV::VFXEmitterTable& table = manager.GetRuntime(behaviourA)->GetEmitterTable();
    manager.MarkEmitterStopping(key, stopping);
    // The table holds a slot's life in one number: 1 while it runs, -3 while it dies out, -2 once
    // released and -1 when it is free. Just the dying state can be revived, so a release is final.
    EXPECT_EQ(table.emitterState[0], -3.0f);
    EXPECT_TRUE(manager.ReviveEmitter(key, stopping));
    EXPECT_EQ(table.emitterState[0], 1.0f);

    TestInstance& other = MakeInstance();
    const std::int32_t released = Bind(other, 0);
    other.Bind(0, released);
    ASSERT_EQ(released, 1);
    QV::VFXParticleSet& set = *manager.GetRuntime(behaviourA)->GetParticleSet(released);
    // A count is set so that the release has particles to remove. A released slot shows nothing
    // from that moment on, whereas one that is dying out keeps its particles until they have aged
    // away.
    set.count = 5;
    manager.ReleaseEmitter(key, released);
    EXPECT_EQ(table.emitterState[1], -2.0f);
    EXPECT_EQ(set.count, 0);
    EXPECT_TRUE(other.emitters.empty());
    // Two slots were bound and one was released, so one is left. The count drops at the release
    // and not at the later sweep, even though the slot cannot be given out before then.
    EXPECT_EQ(manager.EmitterCount().load(), 1);
    EXPECT_FALSE(manager.ReviveEmitter(key, released));
    EXPECT_EQ(Bind(other, 0), 2);  // not free before the next frame's sweep
    manager.Frame(0.1f);
    // The sweep at the start of the frame turned -2 into -1, and the next request takes this
    // lowest free slot instead of making the table longer.
    EXPECT_EQ(table.emitterState[1], -1.0f);
    EXPECT_EQ(Bind(other, 0), 1);

    // Negative slots and unknown keys do nothing.
    manager.ReleaseEmitter(key, -1);
    manager.MarkEmitterStopping(0xdead, 0);
    EXPECT_FALSE(manager.ReviveEmitter(key, -1));
    EXPECT_EQ(table.emitterState[0], 1.0f);
}

TEST_F(Emitters, RuntimesGrowBySlotsAndByCapacityButNeverShrink) {
    TestInstance& owner = MakeInstance();
    QV::VFXParticleRuntime* runtime = manager.GetRuntime(behaviourA);
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(runtime->GetSlotCount(), 8u);
    EXPECT_EQ(runtime->GetCapacity(), 128u);
    // Eight slots are there from the start, so the ninth request, slot 8, is the one that makes
    // the tables grow, to its own number plus 4. The added slots come with particle sets of full
    // capacity.
    for (int i = 0; i < 9; ++i) Bind(owner, 0);
    EXPECT_EQ(runtime->GetSlotCount(), 12u);  // slot 8 + 4
    EXPECT_EQ(runtime->GetParticleSet(11)->capacity, 128);

    // max_particles through the behaviour's queued change, handed over at the next frame.
    behaviourA->maxParticles = 256;
    // Setting the field alone changes nothing, and the queued kind is what carries the new maximum
    // to the runtime at the next frame. Going back to 64 below takes the same way but leaves the
    // sets at 256: a smaller maximum never gives memory back.
    behaviourA->QueueDependency(QV::kBehaviourDependencyMaxParticles);
    manager.Frame(0.1f);
    EXPECT_EQ(runtime->GetCapacity(), 256u);
    for (std::int32_t slot = 0; slot < 12; ++slot) EXPECT_EQ(runtime->GetParticleSet(slot)->capacity, 256);
    behaviourA->maxParticles = 64;
    behaviourA->QueueDependency(QV::kBehaviourDependencyMaxParticles);
    manager.Frame(0.1f);
    EXPECT_EQ(runtime->GetParticleSet(0)->capacity, 256);

    // Reservations while loading add 4 (or a hint of 5 or more) until the per-behaviour limit.
    QV::VFXParticleRuntime* other = manager.GetRuntime(behaviourB);
    manager.ReserveEmitters(behaviourB, 2);
    // A hint of 2 is below 5 and is replaced by the usual 4: 8 + 4 = 12. The hint of 60 is used as
    // it stands and gives 72. The limit of 64 at this level is compared with the slots there are
    // before the growth, so the third reservation, which starts from 72, adds nothing.
    EXPECT_EQ(other->GetSlotCount(), 12u);
    manager.ReserveEmitters(behaviourB, 60);
    EXPECT_EQ(other->GetSlotCount(), 72u);  // one reservation may pass the limit
    manager.ReserveEmitters(behaviourB, 60);
    EXPECT_EQ(other->GetSlotCount(), 72u);
}

TEST_F(Emitters, InheritParentShapeIsFoundUntilAMissingBehaviour) {
    EXPECT_FALSE(manager.HasInheritParentShapeComponent(effect));
    // The switch is set on the third component, which lies behind the unregistered one. The result
    // stays false because the scan gives up at the first behaviour it cannot find, so just the
    // components before that point count.
    behaviourB->flags |= QV::kVFXBehaviourInheritParentShape;
    EXPECT_FALSE(manager.HasInheritParentShapeComponent(effect));  // the scan ends at the invalid component
    behaviourA->flags |= QV::kVFXBehaviourInheritParentShape;
    EXPECT_TRUE(manager.HasInheritParentShapeComponent(effect));
}

}  // namespace qv_vfx_manager_test

// ---- Instances ------------------------------------------------------------------------------------------

namespace qv_vfx_manager_test::instances {

// An effect module "effects.<name>" whose components are n entries of the component "smoke".
QV::VFXEffect* MakeEffect(QV::VFXManager& manager, const char* name, std::uint32_t n,
                          const std::vector<const char*>& components = {"smoke"}) {
    // The component names are used in turn until n entries are made, so three entries over one
    // name share a single behaviour, and three over three names have one each. The component
    // scripts are written here but not loaded; that happens when an instance uses the effect.
    WriteScript(std::string("effects.") + name, "module(..., vfx_effect)\n");
    std::vector<QV::VFXComponentEntry> entries;
    for (std::uint32_t i = 0; i < n; ++i) {
        QV::VFXComponentEntry entry;
        entry.name = components[i % components.size()];
        WriteScript("effects.components." + entry.name, "module(..., vfx_component)\n");
        entries.push_back(entry);
    }
    QV::VFXEffect* effect = manager.LoadEffect(name);
    if (effect) effect->SetComponents(entries);
    return effect;
}

struct ByteSink : QV::LumpWriter {
    // Collects everything a Serialise writes, one call after another, so that tests compare the
    // complete chunk including its tag and its length.
    std::string bytes;
    bool Write(const void* data, std::size_t size) override {
        bytes.append(static_cast<const char*>(data), size);
        return true;
    }
};

// An instance on a lump of its own; the lump goes with the instance.
struct Placed {
    // The instance is born with one reference and the lump adds its own. Giving up the first
    // leaves the lump as the single holder, so deleting the lump in the destructor ends both, and
    // the plain instance pointer must not be used after that.
    Placed() : instance(new QV::VFXInstance()), lump(new QV::Lump("effect")) {
        lump->SetObject(instance);
        instance->Release();  // the lump holds it
    }
    ~Placed() { delete lump; }
    QV::VFXInstance* instance;
    QV::Lump* lump;
};

int PendingStopMode(QV::VFXManager& manager, const QV::VFXInstance* instance) {
    // The first queued stop of the instance decides, and -1 means that none is queued. The mode
    // tells a fade (0) from an end at once (1), so one number answers both whether and how an
    // instance is going to stop.
    for (const auto& [queued, mode] : manager.GetPendingStops())
        if (queued == instance) return static_cast<int>(mode);
    return -1;
}

TEST(VFXInstances, TheChunkHoldsTheEffectNameAndReadsBackBounded) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 1);
        ASSERT_NE(fire, nullptr);
        fire->is_prime = 1;
        auto* instance = new QV::VFXInstance();
        // Setting the effect by its full name is enough to queue the start of a prime effect; no
        // lump and no separate start call are needed.
        ASSERT_TRUE(instance->SetEffect("effects.fire"));
        EXPECT_EQ(instance->state.load(), QV::VFXInstance::kStartPending) << "a prime effect queues its start";
        ByteSink sink;
        instance->Serialise(nullptr, sink);
        // Tag, length and name without a final zero: 4 + 4 + 12 = 20 bytes, the length in
        // little-endian order. An instance without an effect still writes tag and length, so the
        // reader finds an empty name and not a missing chunk.
        EXPECT_EQ(sink.bytes, std::string("VFXI\x0C\0\0\0effects.fire", 20));
        ByteSink empty;
        QV::VFXInstance none;
        none.Serialise(nullptr, empty);
        EXPECT_EQ(empty.bytes, std::string("VFXI\0\0\0\0", 8));

        const QV::LumpContext context;
        {
            // The cursor begins after the four bytes of the tag, because the caller that chose
            // this reader by the tag has consumed it already. The position at the end is then 4 +
            // 12 = 16.
            QV::ByteCursor cursor(sink.bytes.data() + 4, sink.bytes.size() - 4);
            QV::LumpObject* read = qv_VFXInstance_ReadChunk(cursor, "", nullptr, 0, context);
            ASSERT_NE(read, nullptr);
            ASSERT_NE(read->AsVFXInstance(), nullptr);
            EXPECT_STREQ(read->AsVFXInstance()->GetEffectName(), "effects.fire");
            EXPECT_EQ(read->AsVFXInstance()->state.load(), QV::VFXInstance::kStartPending);
            EXPECT_EQ(cursor.Position(), 16u);
            read->Release();
        }
        qv_test::LogCapture log;
        struct Case {
            std::string chunk;
            // The position shows how far the reader trusted the data. A length of 260, or one of
            // 20 with 12 bytes left, is refused after the length alone. A correct chunk that names
            // an unknown effect is read to its end at 19, and two bytes are too few even for the
            // length, so nothing is consumed.
            std::size_t position;  // where the read stopped
        } const cases[] = {
            {std::string("\x04\x01\0\0", 4) + std::string(260, 'a'), 4},  // 260 bytes: over the limit
            {std::string("\x14\0\0\0effects.fire", 16), 4},               // past the chunk
            {std::string("\x0F\0\0\0effects.nothing", 19), 19},           // no such effect
            {std::string("\x01\0", 2), 0},
        };
        for (const Case& c : cases) {
            QV::ByteCursor cursor(c.chunk.data(), c.chunk.size());
            EXPECT_EQ(qv_VFXInstance_ReadChunk(cursor, "", nullptr, 0, context), nullptr) << c.chunk.size();
            EXPECT_EQ(cursor.Position(), c.position) << c.chunk.size();
        }
        EXPECT_NE(log.Lines().find("\nAttempt to load invalid effect: effects.nothing\n"), std::string::npos) << log.Lines();
        instance->Release();
    });
}

TEST(VFXInstances, AnotherEffectIsRecordedForTheReplay) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        BeginRecording();
        qv_AR_RecordSwitchOn();
        // The item types have to be registered while the recording runs, before the first effect
        // is set, so that changes have a type to be recorded under.
        qv_VfxRec_RegisterSessionTypes();
        MakeEffect(manager, "fire", 1);
        MakeEffect(manager, "smoke", 1);
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        // The first set has no former effect to go back to and the second changes nothing, so
        // neither is an item. Playing backwards just needs the points at which one effect replaced
        // another.
        ASSERT_TRUE(instance.SetEffect("fire"));
        ASSERT_TRUE(instance.SetEffect("fire"));
        EXPECT_EQ(qv_VfxRec_GetEffectType()->items_recorded, 0u) << "no effect before, then the same one";
        ASSERT_TRUE(instance.SetEffect("smoke"));
        qv_Mechanics_Tick();  // the frame's events are committed at its boundary
        qv_Mechanics_Tick();
        EXPECT_EQ(qv_VfxRec_GetEffectType()->items_recorded, 1u);
    });
}

// The replay's emitter items: a binding and a release are recorded with the slot's pointers; playing the
// binding backwards drops the instance's entry and stops the slot with its pointers gone, forwards puts
// both back (state 1, the recorded pointers and attractor count); a slot's attractor maps go only when it
// has attractors; an item whose instance is gone is passed over.
TEST(VFXInstances, EmitterBindingsAndReleasesPlayBothWays) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        BeginRecording();
        qv_AR_RecordSwitchOn();
        qv_VfxRec_RegisterSessionTypes();
        MakeEffect(manager, "fire", 1);
        auto placed = std::make_unique<Placed>();
        QV::VFXInstance& instance = *placed->instance;
        ASSERT_TRUE(instance.SetEffect("fire"));
        // The start request binds the one component and records one binding. The two ticks that
        // follow commit it, and just then does the type's count show it.
        instance.ProcessRequest(0);
        ASSERT_EQ(instance.CountEmitters(), 1u);
        qv_Mechanics_Tick();
        qv_Mechanics_Tick();
        ASSERT_EQ(qv_VFX_Globals().emitterType->items_recorded, 1u) << "the binding";

        // The replay stores one pointer-sized value with each item, and the emitter items use it
        // for their kind instead of an object. The callback turns it back into a number, and the
        // calls below turn that number into a pointer again to play the item.
        struct Item {
            std::uint32_t kind;
            VFXEmitterReplayRecord record;
        };
        std::vector<Item> items;
        ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
        // The walk goes through the recorded items once playback has started. The callback returns
        // false each time to be called for the next one, and it copies the payload, since the
        // record has to outlive the walk.
        qv_AR_Walk(qv_VFX_Globals().emitterType, nullptr, kQvARWalkAllObjects,
                   [](qvARSessionType* type, void* object, const void* payload, std::int32_t, void* user) {
                       if (type != qv_VFX_Globals().emitterType) return false;
                       Item item{static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object)), {}};
                       std::memcpy(&item.record, payload, sizeof item.record);
                       static_cast<std::vector<Item>*>(user)->push_back(item);
                       return false;
                   },
                   0, nullptr, &items, 0, nullptr, nullptr);
        ASSERT_EQ(items.size(), 1u);
        const Item bind = items[0];
        EXPECT_EQ(bind.kind, kQvVfxEmitterBound);
        EXPECT_EQ(bind.record.owner.instance, &instance);
        EXPECT_EQ(bind.record.component, 0);
        ASSERT_NE(bind.record.table, nullptr);
        QV::VFXEmitterTable& table = *bind.record.table;
        const auto slot = static_cast<std::size_t>(bind.record.slot);
        EXPECT_EQ(bind.record.transform, table.transform[slot]);
        EXPECT_NE(bind.record.bounds, nullptr);

        // Playing the binding backwards must leave the slot as if it had not been bound: its state
        // is stopped and its three pointers are cleared, since they point into the instance, which
        // may go before the slot is used again. The second undo finds no entry in the owner and
        // changes nothing.
        qv_VFXReplay_EmitterUndo(nullptr, &bind.record, nullptr, reinterpret_cast<void*>(std::uintptr_t{bind.kind}), 1.0f);
        EXPECT_EQ(instance.CountEmitters(), 0u) << "the instance's entry is dropped";
        EXPECT_EQ(table.emitterState[slot], QV::kVFXSlotStopped);
        EXPECT_EQ(table.transform[slot], nullptr);
        EXPECT_EQ(table.inverseRotation[slot], nullptr);
        EXPECT_EQ(table.bounds[slot], nullptr);
        qv_VFXReplay_EmitterUndo(nullptr, &bind.record, nullptr, reinterpret_cast<void*>(std::uintptr_t{bind.kind}), 1.0f);
        EXPECT_EQ(instance.CountEmitters(), 0u) << "the owner refuses a second drop";

        // Forwards again, the slot gets back exactly the pointers the record holds. They are not
        // looked up anew, so the record has to name everything that a running slot needs.
        qv_VFXReplay_EmitterRedo(nullptr, &bind.record, nullptr, reinterpret_cast<void*>(std::uintptr_t{bind.kind}), 1.0f);
        EXPECT_EQ(instance.CountEmitters(), 1u);
        EXPECT_EQ(table.emitterState[slot], 1.0f);
        EXPECT_EQ(table.transform[slot], bind.record.transform);
        EXPECT_EQ(table.inverseRotation[slot], bind.record.inverseRotation);
        EXPECT_EQ(table.bounds[slot], bind.record.bounds);
        EXPECT_EQ(table.attractorCount[slot], bind.record.attractorCount);

        // Attractor maps: kept for a slot without attractors, dropped for one with them.
        for (const std::int32_t count : {0, 2}) {
            VFXEmitterReplayRecord record = bind.record;
            table.attractorCount[slot] = count;
            table.attractorStrengths[bind.record.slot] = {1.0f};
            table.attractorSizes[bind.record.slot] = {1.0f};
            qv_VFXReplay_ReleaseEmitterSlot(record);
            EXPECT_EQ(table.attractorStrengths.count(bind.record.slot), count == 0 ? 1u : 0u) << count;
            EXPECT_EQ(table.attractorSizes.count(bind.record.slot), count == 0 ? 1u : 0u) << count;
            // Puts the slot back after each round, so the second one, with two attractors, starts
            // from a bound slot as the first did.
            qv_VFXReplay_RestoreEmitterSlot(record);
        }
        qv_AR_StopPlayback();

        // A release is recorded while the slot still holds its pointers.
        instance.StopAllEmitters(1);
        qv_Mechanics_Tick();
        qv_Mechanics_Tick();
        EXPECT_EQ(qv_VFX_Globals().emitterType->items_recorded, 2u) << "the release";

        placed.reset();  // the instance goes
        // The state is noted after the instance has gone, and the same binding is then played
        // forwards once more. Had the handler followed the owner pointer in the record, it would
        // have written a bound slot for an instance that no longer exists.
        const float state = table.emitterState[slot];
        qv_VFXReplay_EmitterRedo(nullptr, &bind.record, nullptr, reinterpret_cast<void*>(std::uintptr_t{bind.kind}), 1.0f);
        EXPECT_EQ(table.emitterState[slot], state) << "an item of an instance that is gone is passed over";
    });
}

TEST(VFXInstances, EveryComponentBindsOneEmitterUpToThirtyOne) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        // 31 is the largest number of components an instance takes. The effect with 32 can still
        // be set, but the instance reports no components, binds nothing and goes back to idle,
        // where it could otherwise have bound a part of them.
        MakeEffect(manager, "many", 31);
        MakeEffect(manager, "toomany", 32);
        Placed many, tooMany;
        ASSERT_TRUE(many.instance->SetEffect("many"));
        ASSERT_TRUE(tooMany.instance->SetEffect("toomany"));
        EXPECT_EQ(tooMany.instance->GetComponentCount(), 0u);
        many.instance->ProcessRequest(0);
        tooMany.instance->ProcessRequest(0);
        EXPECT_EQ(many.instance->CountEmitters(), 31u);
        EXPECT_TRUE(many.instance->IsPlaying());
        EXPECT_EQ(many.instance->state.load(), QV::VFXInstance::kPlaying);
        EXPECT_FALSE(tooMany.instance->HasEmitters());
        EXPECT_EQ(tooMany.instance->state.load(), QV::VFXInstance::kIdle);
        EXPECT_EQ(manager.EmitterCount().load(), 31);
        // The name is searched without regard to case, so "MAN" is found in "effects.many".
        EXPECT_TRUE(many.instance->EffectNameContains("MAN"));
        EXPECT_FALSE(many.instance->EffectNameContains("fire"));
        // The same effect again keeps the emitters; an unknown one stops them at once and leaves none.
        EXPECT_TRUE(many.instance->SetEffect("many"));
        EXPECT_EQ(many.instance->CountEmitters(), 31u);
        qv_test::LogCapture log;
        EXPECT_FALSE(many.instance->SetEffect("missing"));
        EXPECT_NE(log.Lines().find("\nAttempt to load invalid effect: missing\n"), std::string::npos) << log.Lines();
        EXPECT_EQ(many.instance->effect, nullptr);
        EXPECT_EQ(many.instance->GetEffectName(), nullptr);
        EXPECT_FALSE(many.instance->HasEmitters());
        EXPECT_EQ(manager.EmitterCount().load(), 0);
    });
}

// An emitter left to die out ends on the behaviour's job once its particles are gone: it leaves the
// manager's count like one released at once, so effects that fade out never use up the level's limit.
TEST(VFXInstances, AnEmitterThatDiesOutLeavesTheManagersCount) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        MakeEffect(manager, "fading", 2, {"a", "b"});
        Placed placed;
        ASSERT_TRUE(placed.instance->SetEffect("fading"));
        placed.instance->ProcessRequest(0);
        ASSERT_EQ(manager.EmitterCount().load(), 2);
        // Mode 0 only marks the slots as dying. The slots have no particles to wait for, so they
        // end with the next updates; the loop allows four frames for that and flushes after each,
        // because the end happens on a job and is certain just after the wait.
        placed.instance->StopAllEmitters(0);
        for (int frame = 0; frame < 4 && placed.instance->HasEmitters(); ++frame) {
            manager.Frame(0.1f);
            manager.FlushPending();
        }
        EXPECT_FALSE(placed.instance->HasEmitters()) << "the slots ended on their jobs";
        EXPECT_EQ(manager.EmitterCount().load(), 0);
        // Once freed, the slots serve the next start again.
        manager.Frame(0.1f);
        manager.FlushPending();
        placed.instance->ProcessRequest(0);
        EXPECT_EQ(manager.EmitterCount().load(), 2);
    });
}

TEST(VFXInstances, AFailedBindingReleasesEveryEmitterAtOnce) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        // The lowest level keeps the behaviour's limit at 8, so eight instances are enough to use
        // up component c.
        qv_VFX_SetDetailLevel(1);  // 8 emitters per behaviour
        MakeEffect(manager, "full", 1, {"c"});
        MakeEffect(manager, "three", 3, {"a", "b", "c"});
        std::vector<std::unique_ptr<Placed>> fill;
        for (int i = 0; i < 8; ++i) {
            fill.push_back(std::make_unique<Placed>());
            ASSERT_TRUE(fill.back()->instance->SetEffect("full"));
            fill.back()->instance->ProcessRequest(0);
        }
        EXPECT_EQ(manager.EmitterCount().load(), 8);
        Placed three;
        ASSERT_TRUE(three.instance->SetEffect("three"));
        // Components a and b get their slots and c is refused. An effect with a part missing is
        // not played, so the two that were bound are released again, the count is back at the 8 of
        // the other effect and the instance is idle.
        three.instance->ProcessRequest(0);
        EXPECT_FALSE(three.instance->HasEmitters());
        EXPECT_EQ(three.instance->state.load(), QV::VFXInstance::kIdle);
        EXPECT_EQ(manager.EmitterCount().load(), 8) << "the first two were released again";
        qv_VFX_SetDetailLevel(4);
    });
}

TEST(VFXInstances, StopsTimedQueuedOrNone) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        MakeEffect(manager, "fire", 2);
        // The time counts up by the steps given. 1.0 + 0.5 + 0.5 only reaches the 2 seconds and
        // does not pass them, so nothing is queued yet. 2.25 is past them and queues a stop that
        // fades, mode 0, whatever mode was asked for. Without a time the stop is queued at once
        // with its own mode, and an idle instance queues none.
        struct Case {
            const char* what;
            float time;
            int mode;
            bool play;
            std::vector<float> steps;
            int queued;  // the mode of the stop queued after the steps, -1 none
        } const cases[] = {
            {"timed, not yet", 2.0f, 2, true, {1.0f, 0.5f, 0.5f}, -1},
            {"timed, run out", 2.0f, 2, true, {1.0f, 0.5f, 0.75f}, 0},
            {"mode 2 without time", 0.0f, 2, true, {}, 2},
            {"at once", 0.0f, 1, true, {}, 1},
            {"idle", 0.0f, 1, false, {}, -1},
        };
        for (const Case& c : cases) {
            Placed placed;
            QV::VFXInstance& instance = *placed.instance;
            ASSERT_TRUE(instance.SetEffect("fire"));
            if (c.play) instance.ProcessRequest(0);
            instance.Stop(c.time, c.mode);
            for (float step : c.steps) instance.Update(step);
            EXPECT_EQ(PendingStopMode(manager, &instance), c.queued) << c.what;
            if (c.play) {
                // Queueing a stop does not change the state; the instance plays on until the
                // manager's stop pass has dealt with it.
                EXPECT_EQ(instance.state.load(), QV::VFXInstance::kPlaying) << c.what;
            }
            // Empties the list before the instance goes at the end of the round, and gives the
            // next case a clean start.
            manager.ProcessStops();
        }
    });
}

TEST(VFXInstances, RequestsRestartReviveAndLoopyOnesStartAgain) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 2);
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        ASSERT_TRUE(instance.SetEffect("fire"));
        instance.ProcessRequest(0);
        const std::map<std::int32_t, std::int32_t> first = instance.CopyEmitters();
        ASSERT_EQ(first.size(), 2u);

        // A restart releases every emitter and binds them again (the freed slots are stopped this frame).
        instance.ProcessRequest(1);
        const std::map<std::int32_t, std::int32_t> second = instance.CopyEmitters();
        ASSERT_EQ(second.size(), 2u);
        EXPECT_NE(second, first);
        EXPECT_EQ(manager.EmitterCount().load(), 2);

        // A revive of an instance whose emitters stop and one of which ended: the stopping one runs again,
        // the ended component gets a new emitter.
        QV::VFXParticleRuntime* runtime = manager.GetRuntime(manager.FindComponent(fire->GetComponentKey(0)));
        ASSERT_NE(runtime, nullptr);
        // The result says whether the instance is rid of its emitters. Mode 0 leaves them dying
        // and returns false, while mode 1, used further down, releases them all and returns true.
        EXPECT_FALSE(instance.StopAllEmitters(0));
        const std::int32_t kept = second.at(0);
        EXPECT_EQ(runtime->GetEmitterTable().emitterState[static_cast<std::size_t>(kept)], -3.0f);
        // One of the two slots is ended by hand. The instance then holds one dying emitter and no
        // entry for component 1, which is the mixture a revive has to cope with, and it no longer
        // counts as playing.
        manager.ReleaseEmitter(fire->GetComponentKey(1), second.at(1));
        EXPECT_FALSE(instance.IsPlaying());
        instance.ProcessRequest(2);
        EXPECT_EQ(runtime->GetEmitterTable().emitterState[static_cast<std::size_t>(kept)], 1.0f);
        EXPECT_EQ(instance.CopyEmitters().at(0), kept);
        EXPECT_TRUE(instance.IsPlaying());

        // Emitters that died: a loopy effect starts again, another one leaves the active list.
        EXPECT_TRUE(instance.StopAllEmitters(1));
        fire->is_loopy = 1;
        // The instance finds itself without emitters in its update. A loopy effect binds its
        // components again on the spot, so two emitters are there after this one step.
        instance.Update(0.1f);
        EXPECT_EQ(instance.CountEmitters(), 2u);
        EXPECT_TRUE(instance.StopAllEmitters(1));
        fire->is_loopy = 0;
        instance.Update(0.1f);
        EXPECT_EQ(instance.alive.load(), 0);
        EXPECT_EQ(instance.state.load(), QV::VFXInstance::kIdle);
    });
}

TEST(VFXInstances, AChangedComponentListRebindsTheEmittersOfTheFormerComponents) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 2);
        WriteScript("effects.components.spark", "module(..., vfx_component)\n");
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        ASSERT_TRUE(instance.SetEffect("fire"));
        instance.ProcessRequest(0);
        ASSERT_EQ(instance.revision, fire->revision);
        const std::uint32_t smokeKey = fire->GetComponentKey(0);
        std::vector<QV::VFXComponentEntry> entries = fire->GetComponents();
        entries[1].name = "spark";
        fire->SetComponents(entries);
        // Both indices are listed although just the second entry was changed, together with the
        // keys they had before. The keys are needed because the slots belong to the former
        // behaviours, and after the change the effect can no longer tell which those were.
        EXPECT_EQ(fire->changedIndices, (std::vector<std::uint32_t>{0, 1}));
        EXPECT_EQ(fire->changedKeys, (std::vector<std::uint32_t>{smokeKey, smokeKey}));
        // The update sees that the effect's revision differs from the one the instance last used.
        // It releases the emitters through the former keys, binds the new list and takes over the
        // revision, so the next update finds nothing to do.
        instance.Update(0.1f);
        EXPECT_EQ(instance.revision, fire->revision);
        EXPECT_EQ(instance.CountEmitters(), 2u);
        EXPECT_EQ(manager.EmitterCount().load(), 2) << "the former emitters were released";
        QV::VFXBehaviour* spark = manager.FindComponent(fire->GetComponentKey(1));
        ASSERT_NE(spark, nullptr) << "the new component was loaded for its emitter";
        QV::VFXParticleRuntime* sparks = manager.GetRuntime(spark);
        ASSERT_NE(sparks, nullptr);
        EXPECT_EQ(sparks->GetEmitterTable().instance[static_cast<std::size_t>(instance.CopyEmitters().at(1))],
                  &instance);
    });
}

TEST(VFXInstances, EmittersFollowTheirComponentPlacement) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 1);
        std::vector<QV::VFXComponentEntry> entries = fire->GetComponents();
        entries[0].rotation = {0.0f, 90.0f, 0.0f};
        entries[0].position = {1.0f, 0.0f, 0.0f};
        fire->SetComponents(entries);
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        placed.lump->SetPosition({10.0f, 0.0f, 0.0f});
        placed.lump->UpdateWorldMatrix();
        ASSERT_TRUE(instance.SetEffect("fire"));
        const qvBox before = instance.GetBounds();
        // Without emitters there is nothing to enclose, so the bounds must not be moved or reset,
        // although the lump stands at 10.
        instance.UpdateTransform(0, placed.lump, nullptr);
        EXPECT_EQ(instance.GetBounds().min.x, before.min.x) << "without emitters the bounds stay";

        instance.ProcessRequest(0);
        // The record is per component and stays at its place, so the reference can be read again
        // after the transform has been updated.
        QV::VFXEmitterRecord& record = instance.GetRecord(0);
        record.bounds.minimum = {-1.0f, -2.0f, -3.0f};
        record.bounds.maximum = {1.0f, 2.0f, 3.0f};
        const float* box = nullptr;
        instance.UpdateTransform(0, placed.lump, &box);
        // The component's offset of 1 is added to the lump's 10. The turn belongs to the emitter
        // itself and does not swing its own offset, so y and z stay 0.
        EXPECT_NEAR(record.world.translation.x, 11.0f, 1e-5f);
        EXPECT_NEAR(record.world.translation.y, 0.0f, 1e-5f);
        EXPECT_NEAR(record.world.translation.z, 0.0f, 1e-5f);
        qvM34 turned;
        qv_M34_SetIdentity(&turned);
        qv_M34_PreRotateY(&turned, 90.0f);
        qvQuat expected;
        qv_Quat_FromMatrix(&expected, turned);
        // A rotation has two quaternions of opposite sign. The expected one is turned to the side
        // of the actual one before the comparison, so that either form passes.
        const float sign = expected.w * record.world.rotation.w < 0.0f ? -1.0f : 1.0f;
        EXPECT_NEAR(record.world.rotation.x, sign * expected.x, 1e-5f);
        EXPECT_NEAR(record.world.rotation.y, sign * expected.y, 1e-5f);
        EXPECT_NEAR(record.world.rotation.z, sign * expected.z, 1e-5f);
        EXPECT_NEAR(record.world.rotation.w, sign * expected.w, 1e-5f);
        // The inverse of a unit quaternion is the same one with its vector part negated, so w is
        // equal and y has the other sign.
        EXPECT_EQ(record.inverseRotation.w, record.world.rotation.w);
        EXPECT_EQ(record.inverseRotation.y, -record.world.rotation.y);
        // The box turned a quarter about Y: x takes the old z extent.
        ASSERT_EQ(box, &instance.GetBounds().min.x);
        // The local box reaches 3 along z, and a quarter turn about Y puts that extent on x: 11 -
        // 3 = 8 and 11 + 3 = 14. In return the extent of 1 from x goes to z, while the 2 along y
        // is not touched.
        EXPECT_NEAR(instance.GetBounds().min.x, 8.0f, 1e-4f);
        EXPECT_NEAR(instance.GetBounds().max.x, 14.0f, 1e-4f);
        EXPECT_NEAR(instance.GetBounds().min.y, -2.0f, 1e-4f);
        EXPECT_NEAR(instance.GetBounds().max.z, 1.0f, 1e-4f);
    });
}

TEST(VFXInstances, EmittersInheritTheVelocityOfTheBodyTheyRideOn) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        MakeEffect(manager, "fire", 1);
        qvPhysicsObject body;
        // The velocity of a point on a turning body is its linear part plus omega x r. With omega
        // (0, 1, 0) and the effect 2 to the side of the centre of mass, the turn adds (0, 0, -2),
        // and 5 - 2 gives the 3 expected along z.
        body.velocity = {0.0f, 0.0f, 5.0f};
        body.omega = {0.0f, 1.0f, 0.0f};
        body.centreOfMass = {0.0f, 0.0f, 0.0f};
        auto* car = new QV::Lump("car");
        Placed placed;
        car->AppendChild(placed.lump);
        placed.lump->SetPosition({2.0f, 0.0f, 0.0f});
        QV::VFXInstance& instance = *placed.instance;
        ASSERT_TRUE(instance.SetEffect("fire"));
        instance.ProcessRequest(0);
        instance.Update(0.1f);
        EXPECT_EQ(instance.GetRecord(0).inheritedVelocity.z, 0.0f) << "no body above it";
        // The body hangs on the parent lump, not on the effect's own, so the update has to look
        // upwards through the tree to find it.
        car->physicsObject = &body;
        instance.Update(0.1f);
        const qvV3 v = instance.GetRecord(0).inheritedVelocity;
        EXPECT_NEAR(v.x, 0.0f, 1e-6f);
        EXPECT_NEAR(v.y, 0.0f, 1e-6f);
        EXPECT_NEAR(v.z, 3.0f, 1e-6f);
        // The body is a local variable and the lump does not own it, so it is taken off first. The
        // effect's lump is detached before the car is deleted, because a lump takes its children
        // with it and Placed deletes its lump itself.
        car->physicsObject = nullptr;
        placed.lump->Detach();
        delete car;
    });
}

TEST(VFXInstances, BoundsAreTestedAgainstTheViewAsSphereOrBox) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        MakeEffect(manager, "fire", 1);
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        ASSERT_TRUE(instance.SetEffect("fire"));
        instance.ProcessRequest(0);
        // The view: the box -50..50 on every axis, normals inwards.
        const qvPlane planes[6] = {{{1, 0, 0}, -50}, {{-1, 0, 0}, -50}, {{0, 1, 0}, -50},
                                   {{0, -1, 0}, -50}, {{0, 0, 1}, -50}, {{0, 0, -1}, -50}};
        // A freshly bound emitter has no particle bounds, and an effect without any extent is
        // reported as not visible.
        EXPECT_EQ(instance.TestVisibility(planes, placed.lump, 0), 0) << "no particle bounds yet";
        // The verdict is 0 for outside, 1 for partly and 2 for inside. A small effect at 50.5
        // counts as fully inside, since its sphere reaches back over the plane at 50 and is not
        // split any finer. The large one at 45 covers 35 to 55, crosses the plane and gives 1.
        struct Case {
            qvV3 position;
            float half;  // the emitter's local half extent
            int verdict;
        } const cases[] = {
            {{0, 0, 0}, 1.0f, 2},     {{60, 0, 0}, 1.0f, 0},   {{50.5f, 0, 0}, 1.0f, 2},  // small: a sphere
            {{0, 0, 0}, 10.0f, 2},    {{45, 0, 0}, 10.0f, 1},  {{200, 0, 0}, 10.0f, 0},   // large: a box
        };
        QV::VFXEmitterRecord& record = instance.GetRecord(0);
        for (const Case& c : cases) {
            placed.lump->SetPosition(c.position);
            placed.lump->UpdateWorldMatrix();
            record.bounds.minimum = {-c.half, -c.half, -c.half};
            record.bounds.maximum = {c.half, c.half, c.half};
            record.bounds.worldSpace = 0;
            // The test reads the instance's world bounds, so the position and the local box take
            // effect only through this call. The position has to be worked into the lump's matrix
            // before it.
            instance.UpdateTransform(0, placed.lump, nullptr);
            EXPECT_EQ(instance.TestVisibility(planes, placed.lump, 0), c.verdict) << c.position.x << " " << c.half;
            EXPECT_EQ(record.adapterLump->GetObject()->TestVisibility(planes, record.adapterLump, 0), c.verdict)
                << "the adapter answers for its instance";
        }
    });
}

TEST(VFXInstances, ModifierChannelsAreSubscribedOncePerNameAndFollowTheirValues) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        MakeEffect(manager, "fire", 1);
        Placed a, b;
        ASSERT_TRUE(a.instance->SetEffect("fire"));
        a.instance->ProcessRequest(0);
        float throttle = 0.0f, speed = 2.0f, heat = 1.0f;
        // The kind decides how many floats the channel stands for: 0 and 4 are single values, 2
        // and 5 have three. An empty name is accepted and gets key 0.
        struct Case {
            const char* name;
            std::int32_t kind;
            std::uint32_t valueType;
        } const cases[] = {{"throttle", 0, 1}, {"direction", 2, 3}, {"colour", 5, 3}, {"", 4, 1}};
        for (const Case& c : cases) a.instance->SubscribeModifierChannel(c.name, &throttle, c.kind);
        ASSERT_EQ(a.instance->GetSubscriptions().size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const QV::VFXModifierSubscription& subscription = a.instance->GetSubscriptions()[i];
            EXPECT_EQ(subscription.key, cases[i].name[0] ? qv_CRC32(0, cases[i].name, std::strlen(cases[i].name)) : 0u);
            EXPECT_EQ(subscription.valueType, cases[i].valueType) << cases[i].name;
            EXPECT_FALSE(subscription.active);
        }
        // The same name again re-points the source; ids are unique across instances.
        a.instance->SubscribeModifierChannel("throttle", &speed, 0);
        b.instance->SubscribeModifierChannel("throttle", &heat, 0);
        ASSERT_EQ(a.instance->GetSubscriptions().size(), 4u);
        EXPECT_EQ(a.instance->GetSubscriptions()[0].source, &speed);
        EXPECT_NE(b.instance->GetSubscriptions()[0].id, a.instance->GetSubscriptions()[0].id);
        // A playing instance's frame marks the subscriptions whose value is not zero.
        a.instance->Update(0.1f);
        // The first subscription now reads speed, which is 2, and is marked active. The second
        // still points at the value 0 and stays inactive.
        EXPECT_TRUE(a.instance->GetSubscriptions()[0].active);
        EXPECT_FALSE(a.instance->GetSubscriptions()[1].active);
    });
}

TEST(VFXInstances, BoundParametersArePointedAgainByNameAndFeedTheirDataChannel) {
    WithScripts([](QV::VFXManager&, QV::CLua&) {
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        float amount = 0.25f, health = 1.0f, other = 0.5f;
        instance.BindParameter("amount", &amount, QV::kVFXParameterFloat);
        instance.BindParameter("", &health, QV::kVFXParameterFloat);
        // The name is already bound, so just the pointer is replaced. The type given with the
        // second call is ignored and the first one stays.
        instance.BindParameter("amount", &other, 7);  // the same name: re-pointed, its type kept
        const std::vector<QV::VFXParameterBinding>& bindings = instance.GetParameterBindings();
        ASSERT_EQ(bindings.size(), 2u);
        EXPECT_EQ(bindings[0].key, qv_CRC32(0, "amount", 6));
        EXPECT_EQ(bindings[0].value, &other);
        EXPECT_EQ(bindings[0].type, QV::kVFXParameterFloat);
        EXPECT_EQ(bindings[1].key, 0u) << "an empty name has key 0";
        // The effect reads the variable itself: its data channel follows the latest pointer.
        const std::vector<QV::VFXDataChannel*> channels = instance.CopyDataChannels();
        ASSERT_EQ(channels.size(), 2u);
        EXPECT_EQ(instance.GetSubscriptions()[0].source, &other);
        // The bound parameters go together with the subscriptions. Both hold pointers to the
        // caller's variables, so leaving one list behind would keep reading values that the caller
        // believes it has withdrawn.
        instance.ClearSubscriptions();
        EXPECT_TRUE(instance.GetParameterBindings().empty());
        // A replay playing back binds nothing.
        BeginPlayback();
        instance.BindParameter("amount", &amount, QV::kVFXParameterFloat);
        EXPECT_TRUE(instance.GetParameterBindings().empty());
    });
}

TEST(VFXInstances, AttractorsComeFromTheEntriesAndTheirPositionsCanBeOverridden) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 2);
        WriteScript("effects.attractors.pull", "module(..., vfx_attractor)\n");
        ASSERT_NE(manager.LoadAttractor("pull"), nullptr);
        std::vector<QV::VFXComponentEntry> entries = fire->GetComponents();
        // The middle entry names an attractor that was never loaded. It is left out and the others
        // move up, so the record has two positions and index 1 is (4, 5, 6), the third entry of
        // the list.
        entries[0].attractors = QV::qv_VFX_MakeAttractorList({QV::qv_VFX_MakeAttractor("pull", {1.0f, 2.0f, 3.0f}),
                                                         QV::qv_VFX_MakeAttractor("unknown", {}),
                                                         QV::qv_VFX_MakeAttractor("pull", {4.0f, 5.0f, 6.0f})});
        entries[1].rotation = {0.0f, 90.0f, 0.0f};
        entries[1].attractors = QV::qv_VFX_MakeAttractorList({QV::qv_VFX_MakeAttractor("pull", {0.0f, 0.0f, 0.0f})});
        fire->SetComponents(entries);
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        ASSERT_TRUE(instance.SetEffect("fire"));
        EXPECT_TRUE(instance.HasAttractors());
        instance.ProcessRequest(0);
        // A reference into the instance's record, used for the rest of the test: the overrides and
        // the restart below are expected to write into the same record.
        const QV::VFXEmitterRecord& first = instance.GetRecord(0);
        EXPECT_EQ(first.attractorCount, 2) << "an attractor that is not loaded is skipped";
        ASSERT_EQ(first.attractorPositions.size(), 2u);
        EXPECT_EQ(first.attractorPositions[1].x, 4.0f);
        // One override; then every attractor, turned into each emitter's frame.
        instance.SetAttractorPosition(0, 1, {7.0f, 0.0f, 0.0f}, false);
        EXPECT_EQ(first.attractorPositions[1].x, 7.0f);
        EXPECT_EQ(first.attractorPositions[0].x, 1.0f);
        // All attractors of all components get the one point. The first emitter is not rotated and
        // keeps (1, 0, 0); the second is turned by 90 degrees about Y, so its own frame sees the
        // point along z.
        instance.SetAttractorPositions({1.0f, 0.0f, 0.0f}, true);
        const QV::VFXEmitterRecord& second = instance.GetRecord(1);
        EXPECT_NEAR(first.attractorPositions[0].x, 1.0f, 1e-5f);
        qvV3 expected;
        qv_Quat_Rotate(&expected, {1.0f, 0.0f, 0.0f}, second.inverseRotation);
        EXPECT_NEAR(second.attractorPositions[0].x, expected.x, 1e-5f);
        EXPECT_NEAR(second.attractorPositions[0].z, expected.z, 1e-5f);
        EXPECT_GT(std::fabs(expected.z), 0.9f) << "a quarter turn moves x onto z";
        // Overrides survive a restart; the entries' positions come back for those not overridden.
        instance.ProcessRequest(1);
        EXPECT_NEAR(instance.GetRecord(1).attractorPositions[0].z, expected.z, 1e-5f);

        Placed plain;
        MakeEffect(manager, "plain", 1);
        ASSERT_TRUE(plain.instance->SetEffect("plain"));
        EXPECT_FALSE(plain.instance->HasAttractors());
    });
}

TEST(VFXInstances, ComponentsThatInheritTheirParentsShapeGetItsModelAsMesh) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 1);
        auto* car = new QV::Lump("car");
        QV::Model* body = qv_modelfile_test::RenderQuad("body", nullptr);
        car->SetObject(body);
        body->Release();
        // The same effect is played twice, first without the switch and then with it. The shape
        // made from the parent's model costs a reference on that model, so it must not be made if
        // no component wants it.
        for (const bool inherit : {false, true}) {
            Placed placed;
            car->AppendChild(placed.lump);
            QV::VFXInstance& instance = *placed.instance;
            ASSERT_TRUE(instance.SetEffect("fire"));
            QV::VFXBehaviour* behaviour = manager.FindComponent(fire->GetComponentKey(0));
            ASSERT_NE(behaviour, nullptr);
            // Replaces all flags of the behaviour, which is shared by both rounds, so the second
            // does not depend on what the first one left.
            behaviour->flags = inherit ? QV::kVFXBehaviourInheritParentShape : 0u;
            instance.ProcessRequest(0);
            const QV::VFXEmitterShape* shape = instance.GetInheritedShape();
            if (!inherit) {
                EXPECT_EQ(shape, nullptr) << "no component asks for it";
            } else {
                ASSERT_NE(shape, nullptr);
                EXPECT_EQ(shape->kind, QV::kVFXShapeMesh);
                EXPECT_EQ(shape->mesh, body);
                ASSERT_NE(shape->triangles, nullptr);
                EXPECT_EQ(shape->triangles->count, 2);
                EXPECT_EQ(instance.GetRecord(0).parentShape, shape);
            }
            // Ending the emitters and letting the instance go must give the shape's reference
            // back. The effect's lump is detached since the car goes on into the next round while
            // Placed deletes its own lump. After both rounds the car holds the one reference that
            // is left.
            instance.StopAllEmitters(1);
            placed.lump->Detach();
        }
        EXPECT_EQ(body->GetRefCount(), 1) << "the shape gave its reference back";
        delete car;
    });
}

TEST(VFXInstances, AdapterLumpsAnswerWithTheirInstanceAndNeverOutliveIt) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        MakeEffect(manager, "fire", 2);
        QV::Lump* copy = nullptr;
        QV::LumpObject* adapter = nullptr;
        {
            Placed placed;
            QV::VFXInstance& instance = *placed.instance;
            // The instance reads its place through this pointer into its lump. The adapters are
            // lump objects as well and are attached to lumps of their own, which must not redirect
            // the pointer or the instance's lump.
            const qvM34* matrix = instance.worldMatrix;
            ASSERT_EQ(matrix, &placed.lump->worldMatrix);
            ASSERT_TRUE(instance.SetEffect("fire"));
            QV::Lump* adapterLump = instance.GetRecord(1).adapterLump;
            ASSERT_NE(adapterLump, nullptr);
            EXPECT_STREQ(adapterLump->GetName(), "vfx_adapter");
            EXPECT_TRUE(adapterLump->flags & QV::Lump::WORLD_ABSOLUTE);
            EXPECT_EQ(adapterLump->parent, nullptr);
            adapter = adapterLump->GetObject();
            ASSERT_NE(adapter, nullptr);
            EXPECT_EQ(adapter->AsVFXInstance(), &instance);
            EXPECT_EQ(instance.lump, placed.lump) << "the adapter's attachment leaves the instance's lump";
            EXPECT_EQ(instance.worldMatrix, matrix);
            // An adapter lump is traced back to its component by comparing pointers; the
            // instance's own lump is not one of them and gives -1.
            EXPECT_EQ(instance.FindComponentOfAdapter(adapterLump), 1);
            EXPECT_EQ(instance.FindComponentOfAdapter(placed.lump), -1);
            const int count = adapter->GetRefCount();
            // A cloned lump shares its object, so the adapter now has a holder that the instance
            // knows nothing about. This is how an adapter can come to live longer than its
            // instance.
            copy = QV::Lump::CloneConstruct(*adapterLump);
            EXPECT_EQ(copy->GetObject(), adapter) << "a copied adapter lump shares the adapter";
            EXPECT_EQ(adapter->GetRefCount(), count + 1);
        }
        // The instance went with its lump and its adapter lumps; the copy's adapter forwards nothing.
        EXPECT_EQ(adapter->GetRefCount(), 1);
        EXPECT_EQ(adapter->AsVFXInstance(), nullptr);
        EXPECT_EQ(adapter->TestVisibility(nullptr, copy, 0), 0);
        delete copy;
    });
}

TEST(VFXInstances, ACopyHasNoEmittersAndQueuesItsPrimeStart) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 1);
        Placed placed;
        ASSERT_TRUE(placed.instance->SetEffect("fire"));
        placed.instance->localTransform.m[3][1] = 4.0f;
        placed.instance->ProcessRequest(0);
        // Set after the original has been started by hand, so the start expected below can come
        // from the copy alone.
        fire->is_prime = 1;
        QV::LumpObject* copied = placed.instance->Instantiate();
        QV::VFXInstance* copy = copied->AsVFXInstance();
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy, placed.instance);
        EXPECT_EQ(copy->effect, fire);
        EXPECT_EQ(copy->localTransform.m[3][1], 4.0f);
        EXPECT_FALSE(copy->HasEmitters());
        EXPECT_EQ(copy->state.load(), QV::VFXInstance::kStartPending);
        const auto starts = manager.GetPendingStarts();
        EXPECT_NE(std::find(starts.begin(), starts.end(), std::make_pair(copy, 0u)), starts.end());
        // Just the address is kept, as a void pointer for the comparison. The copy itself is gone
        // after the release and must not be read through it.
        const void* gone = copy;
        copied->Release();
        for (const auto& [queued, argument] : manager.GetPendingStarts())
            EXPECT_NE(static_cast<const void*>(queued), gone) << "a copy that goes leaves the pending list";
    });
}

// Four readers ask the instance for its emitters while the main thread binds three and releases
// them again, 200 times over. A reader may see any number from 0 to 3, but never more, and must
// not meet the map in the middle of a change.
TEST(VFXInstances, EmitterMapReadersRunWhileEmittersComeAndGo) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        MakeEffect(manager, "fire", 3);
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        ASSERT_TRUE(instance.SetEffect("fire"));
        std::atomic<bool> done{false};
        std::atomic<int> torn{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < 4; ++i) {
            readers.emplace_back([&] {
                while (!done.load()) {
                    instance.IsPlaying();
                    instance.HasEmitters();
                    if (instance.CountEmitters() > 3) ++torn;
                }
            });
        }
        QV::VFXParticleRuntime* runtime = manager.GetRuntime(manager.FindComponent(instance.effect->GetComponentKey(0)));
        ASSERT_NE(runtime, nullptr);
        for (int round = 0; round < 200; ++round) {
            instance.ProcessRequest(0);
            EXPECT_EQ(instance.CountEmitters(), 3u);
            instance.StopAllEmitters(1);
            // A released slot cannot be given out before this sweep. Without it each round would
            // need three new slots, and the behaviour's limit would be reached long before round
            // 200.
            runtime->FreeStoppedSlots();  // as the next frame does
        }
        done = true;
        for (std::thread& reader : readers) reader.join();
        EXPECT_EQ(torn.load(), 0);
        EXPECT_EQ(manager.EmitterCount().load(), 0);
    });
}

// The other modified values reach the particles an emitter spawns: their life span and their size and
// alpha factors follow the instance's live values; an emitter without modifiers keeps the behaviour's.
TEST(VFXModifiers, ModifiedLifeAndFactorsGoToTheSpawnedParticles) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        WriteScript("effects.modifiers.wear",
                    "module(..., vfx_modifiers)\n"
                    "channels = { life = { data_channel = 'lifetime' }, size = { data_channel = 'bigness' },\n"
                    "             fade = { data_channel = 'fade' } }\n");
        WriteScript("effects.components.smoke", "module(..., vfx_component)\n");
        WriteScript("effects.smoke",
                    "module(..., vfx_effect)\n"
                    "components = { { name = 'smoke', modifier = 'wear',\n"
                    "                 modifier_bindings = { particle_life = 'life', particle_scale = 'size', alpha_bias = 'fade' } },\n"
                    "               { name = 'smoke' } }\n");
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        // Three values that differ from the defaults, so each can be recognised in the particle
        // field it is meant for. The instance is subscribed to them before it gets its effect.
        float lifetime = 7.0f, bigness = 2.5f, fade = 0.25f;
        instance.SubscribeModifierChannel("lifetime", &lifetime, QV::VFXDataChannel::kNoParameter);
        instance.SubscribeModifierChannel("bigness", &bigness, QV::VFXDataChannel::kNoParameter);
        instance.SubscribeModifierChannel("fade", &fade, QV::VFXDataChannel::kNoParameter);
        ASSERT_TRUE(instance.SetEffect("smoke"));
        QV::VFXBehaviour* smoke = manager.FindComponent(qv_VFX_ModuleKey("smoke", kQvVFXModuleComponent));
        ASSERT_NE(smoke, nullptr);
        // Four particles per second and a step of one second give each emitter particles in one
        // call. The life of 100 stands for "not modified", and its variation is 0 so that it can
        // be compared exactly.
        smoke->emitRate = TimelineProperty<float>(4.0f);
        smoke->particleLife = 100.0f;
        smoke->particleLifeVariation = 0.0f;
        smoke->RebakeTimelines();
        instance.ProcessRequest(0);
        QV::VFXParticleRuntime* runtime = manager.GetRuntime(smoke);
        ASSERT_NE(runtime, nullptr);
        const std::map<std::int32_t, std::int32_t> slots = instance.CopyEmitters();
        ASSERT_EQ(slots.size(), 2u);
        QV::VFXBehaviourUpdateArgs args{1.0f, &manager, smoke, 0};
        runtime->Emit(args);
        const QV::VFXParticleSet& modified = *runtime->GetParticleSet(slots.at(0));
        const QV::VFXParticleSet& plain = *runtime->GetParticleSet(slots.at(1));
        ASSERT_GT(modified.count, 0);
        ASSERT_GT(plain.count, 0);
        for (std::int32_t i = 0; i < modified.count; ++i) {
            // The modified life replaces the behaviour's, 7 instead of 100, and is stored with the
            // particle as it is spawned, like its size and alpha factors. A factor without a
            // binding keeps 1, which has no effect in the later multiplication.
            const auto p = static_cast<std::size_t>(i);
            EXPECT_EQ(modified.life[p], 7.0f);
            EXPECT_EQ(modified.sizeFactor[p], 2.5f);
            EXPECT_EQ(modified.alphaFactor[p], 0.25f);
            EXPECT_EQ(modified.redFactor[p], 1.0f) << "an unbound factor stays 1";
        }
        EXPECT_EQ(plain.life[0], 100.0f);
        EXPECT_EQ(plain.sizeFactor[0], 1.0f);
        EXPECT_EQ(plain.alphaFactor[0], 1.0f);
    });
}

}  // namespace qv_vfx_manager_test::instances

namespace qv_vfx_manager_test::instances {

// The legend texts of the job timeline's last frame.
std::vector<std::string> TimelineJobs() {
    qvJobTimelineDrawing drawing;
    // Draws without an output list, for the texts alone. Each legend text is the job's name
    // followed by its figures in brackets, so cutting at '(' leaves the name.
    qv_JobTimeline_Draw(nullptr, 0.0f, &drawing);
    std::vector<std::string> names;
    for (const qvJobTimelineText& text : drawing.legend_texts) names.push_back(text.text.substr(0, text.text.find('(')));
    return names;
}

TEST(VFXInstances, SlotsWithMoreThanTwoParticlesBuildTheirRenderDataAsAJob) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 1);
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        ASSERT_TRUE(instance.SetEffect("fire"));
        instance.ProcessRequest(0);
        QV::VFXParticleRuntime* runtime = manager.GetRuntime(manager.FindComponent(fire->GetComponentKey(0)));
        ASSERT_NE(runtime, nullptr);
        const std::int32_t slot = instance.CopyEmitters().at(0);
        QV::VFXParticleSet* set = runtime->GetParticleSet(slot);
        ASSERT_NE(set, nullptr);
        QV::Lump* adapterLump = instance.GetRecord(0).adapterLump;
        struct Case {
            std::int32_t live;
            bool job;
        } const cases[] = {{0, false}, {2, false}, {3, true}};
        for (const Case& c : cases) {
            // The legend keeps the kinds it has seen until the timeline is switched off and drawn.
            qv_JobTimeline_SetEnabled(false);
            // The drawing itself is thrown away. It is done because the timeline, while switched
            // off, forgets the kinds of the round before when it is drawn.
            TimelineJobs();
            qv_JobTimeline_SetEnabled(true);
            set->count = c.live;
            // 99 is a mark that no build would produce from so few particles. It must be
            // overwritten with 0 in each case, also with no particle alive, otherwise the slot
            // would draw the vertices of an earlier frame. The result is 0 because no view and so
            // no camera is given.
            runtime->GetEmitterTable().renderData[static_cast<std::size_t>(slot)].vertexCount = 99;
            adapterLump->GetObject()->CollectDrawItems(adapterLump, 0, nullptr);
            manager.FlushPending();
            EXPECT_EQ(manager.GetTaskGroup()->PendingCount(), 0) << c.live;
            const std::vector<std::string> jobs = TimelineJobs();
            EXPECT_EQ(std::count(jobs.begin(), jobs.end(), "VFXBehaviour::RenderDataOp"), c.job ? 1 : 0) << c.live;
            EXPECT_EQ(runtime->GetEmitterTable().renderData[static_cast<std::size_t>(slot)].vertexCount, 0u)
                << "the slot's render record is made afresh";
        }
        // Another lump, an invisible component or a negative slot build nothing.
        runtime->GetEmitterTable().renderData[static_cast<std::size_t>(slot)].vertexCount = 99;
        // The mark is set once more, and this time it must survive: the instance's lump collected
        // without a list, a negative slot and a component switched invisible all have to leave the
        // render record alone.
        instance.CollectDrawItems(placed.lump, 0, nullptr);
        manager.SubmitRenderData(fire, 0, -1, nullptr);
        std::vector<QV::VFXComponentEntry> hidden = fire->GetComponents();
        hidden[0].visibility = false;
        fire->SetComponents(hidden);
        manager.SubmitRenderData(fire, 0, slot, nullptr);
        EXPECT_EQ(runtime->GetEmitterTable().renderData[static_cast<std::size_t>(slot)].vertexCount, 99u);
        set->count = 0;
        qv_JobTimeline_SetEnabled(false);
    });
}

TEST(VFXInstances, ADrawnSlotJoinsTheBucketOfItsSwitchesAndMaterialWithItsEmitterDistance) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 1);
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        ASSERT_TRUE(instance.SetEffect("fire"));
        instance.ProcessRequest(0);
        QV::VFXBehaviour* behaviour = manager.FindComponent(fire->GetComponentKey(0));
        QV::VFXParticleRuntime* runtime = manager.GetRuntime(behaviour);
        ASSERT_NE(runtime, nullptr);
        const std::int32_t slot = instance.CopyEmitters().at(0);
        QV::VFXParticleSet* set = runtime->GetParticleSet(slot);
        QV::Lump* adapterLump = instance.GetRecord(0).adapterLump;
        QV::Material* material = behaviour->resources.GetMaterial();
        ASSERT_NE(material, nullptr);
        const std::uint32_t materialFlags = material->mFlags;
        const std::uint32_t behaviourFlags = behaviour->flags;
        QV::VFXEmitterTable& table = runtime->GetEmitterTable();
        // The slot's own transform is kept and put back at the end. In between, the table points
        // at a local variable, which must not stay there after the test.
        const QV::VFXTransform* bound = table.transform[static_cast<std::size_t>(slot)];
        QV::VFXTransform emitter;
        // Seen from the view at (1, 2, 3) the emitter is off by (3, 4, 0), which gives the squared
        // distance of 25 expected in the list. The lump stands elsewhere, so measuring to it would
        // give another number.
        emitter.translation = {4.0f, 6.0f, 3.0f};
        table.transform[static_cast<std::size_t>(slot)] = &emitter;
        const QV::Graphics::GatherView view{{1.0f, 2.0f, 3.0f}};
        QV::Graphics::DrawList list;
        list.view = &view;

        // One row for each way to choose the bucket. The soft-particle switch of the behaviour
        // comes before the material's flags, so the first row goes to the particle bucket in spite
        // of its post-sort flag. A material without any sort flag ends among the translucent
        // items.
        struct Case {
            bool soft;
            std::uint32_t material;
            int bucket;
        } const cases[] = {
            {true, QV::kMaterialFlag_PostSortAlpha, kQvBucketParticles},
            // Post-sort wins over post-post-sort here (models route the pair the other way).
            {false, QV::kMaterialFlag_PostSortAlpha | QV::kMaterialFlag_PostPostSortAlpha, kQvBucketPostSortAlpha},
            {false, QV::kMaterialFlag_PostPostSortAlpha, kQvBucketPostPostSortAlpha},
            {false, QV::kMaterialFlag_Lit, kQvBucketTranslucent},
        };
        set->count = 3;
        for (const Case& c : cases) {
            behaviour->flags = c.soft ? (behaviourFlags | QV::kVFXBehaviourSoftParticles)
                                      : (behaviourFlags & ~std::uint32_t{QV::kVFXBehaviourSoftParticles});
            material->mFlags = c.material;
            list.Clear();
            adapterLump->GetObject()->CollectDrawItems(adapterLump, 0, &list);
            manager.FlushPending();
            for (int b = 0; b < QV::Graphics::RenderBuckets::kBucketCount; ++b) {
                const auto& entries = list.buckets[static_cast<std::size_t>(b)];
                if (b != c.bucket) {
                    // All other buckets must be empty, so an item that was queued twice, once for
                    // the switch and once for the material, would be noticed.
                    EXPECT_TRUE(entries.empty()) << "bucket " << b << " for case bucket " << c.bucket;
                    continue;
                }
                ASSERT_EQ(entries.size(), 1u) << c.bucket;
                EXPECT_EQ(entries[0].lump, adapterLump);
                EXPECT_EQ(entries[0].material, material);
                EXPECT_EQ(entries[0].distanceSquared, 25.0f) << "measured to the emitter, not the lump";
            }
        }

        // Without an emitter transform the distance stays 0 (the list does not measure the lump instead);
        // an empty slot and another lump queue nothing.
        table.transform[static_cast<std::size_t>(slot)] = nullptr;
        list.Clear();
        adapterLump->GetObject()->CollectDrawItems(adapterLump, 0, &list);
        ASSERT_EQ(list.buckets[kQvBucketTranslucent].size(), 1u);
        EXPECT_EQ(list.buckets[kQvBucketTranslucent][0].distanceSquared, 0.0f);
        list.Clear();
        QV::Lump other("other");
        instance.CollectDrawItems(&other, 0, &list);
        set->count = 0;
        adapterLump->GetObject()->CollectDrawItems(adapterLump, 0, &list);
        manager.FlushPending();
        EXPECT_TRUE(list.IsEmpty());

        // The behaviour, its material and the table are shared with whatever runs after this in
        // the scenario, so the saved values are put back before the local transform goes.
        table.transform[static_cast<std::size_t>(slot)] = bound;
        material->mFlags = materialFlags;
        behaviour->flags = behaviourFlags;
    });
}

// A globally lit effect takes its lights from the item's light list at each render submission: the
// view's lights for a forward-lit particle material, through the instance's light filter (directional
// lights only), at most four, onto the adapter lump and the emitter record. Every submission clears the
// lump's earlier choice first.
TEST(VFXInstances, GlobalLightingGathersUpToFourDirectionalLightsOfTheViewForALitMaterial) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        qv_Light_InstallHooks();
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 1);
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        ASSERT_TRUE(instance.SetEffect("fire"));
        instance.ProcessRequest(0);
        QV::VFXBehaviour* behaviour = manager.FindComponent(fire->GetComponentKey(0));
        QV::Material* material = behaviour->resources.GetMaterial();
        ASSERT_NE(material, nullptr);
        const std::uint32_t materialFlags = material->mFlags;
        QV::Lump* adapterLump = instance.GetRecord(0).adapterLump;

        // Lamps: point, directional x 5, and a lump without a light.
        std::vector<std::unique_ptr<QV::Lump>> lamps;
        const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // The kinds follow the order of the list: lamps[0] is a point light, lamps[1] to lamps[5]
        // are directional, and lamps[6] is a lump without any light. The view names them in
        // another order, with the two unsuitable ones in front, so the filter has to pass over
        // them first.
        for (int kind : {1, 0, 0, 0, 0, 0, -1}) {
            lamps.push_back(std::make_unique<QV::Lump>("lamp"));
            if (kind < 0) continue;
            QV::Light* light = QV::qv_Light_Create(kind, colour, 10.0f, 0.5f, 0.6f, 0.1f, 0, nullptr, 0, 0, 0.0f, 0.0f, 0.0f);
            ASSERT_NE(light, nullptr);
            lamps.back()->SetObject(light);
            light->Release();
        }
        QV::Graphics::GatherView view{{0.0f, 0.0f, 0.0f}};
        view.lights = {lamps[6].get(), lamps[0].get(), lamps[1].get(), lamps[2].get(), lamps[3].get(), lamps[4].get(),
                       lamps[5].get()};
        QV::Graphics::DrawList list;
        list.view = &view;
        const auto gathered = [&] {
            std::vector<QV::Lump*> out;
            const QV::VFXEmitterRecord& record = instance.GetRecord(0);
            for (std::uint32_t i = 0; i < record.lightCount; ++i) out.push_back(record.lights[i]);
            return out;
        };
        // A lump has no light list until it is given its first light, so a null list counts as no
        // lights.
        const auto lumpLights = [&] { return adapterLump->lightList ? adapterLump->lightList->count : 0; };
        struct Case {
            bool global;
            std::uint32_t material;
            // Four of the five directional lights fit, taken in the view's order, so lamps[5] is
            // the one left out. The other two rows expect none, one because of its material and
            // one because the effect does not ask for global lighting.
            std::vector<QV::Lump*> lights;
        } const cases[] = {
            {true, QV::kMaterialFlag_Lit, {lamps[1].get(), lamps[2].get(), lamps[3].get(), lamps[4].get()}},
            {true, 0, {}},  // not forward-lit: the item's light list is empty
            {false, QV::kMaterialFlag_Lit, {}},
        };
        for (const Case& c : cases) {
            // Earlier lights on the lump, which the submission clears.
            adapterLump->AddLight(lamps[5].get(), 0);
            fire->SetGlobalLighting(c.global);
            material->mFlags = c.material;
            list.Clear();
            adapterLump->GetObject()->CollectDrawItems(adapterLump, 0, &list);
            manager.FlushPending();
            if (c.global) {
                EXPECT_EQ(gathered(), c.lights) << c.material;
            }
            EXPECT_EQ(lumpLights(), static_cast<int>(c.lights.size())) << c.global << " " << c.material;
        }
        material->mFlags = materialFlags;
        fire->SetGlobalLighting(false);
    });
}

TEST(VFXInstances, WithTheViewsCameraASlotsRenderDataHoldsSixVerticesPerDrawnParticle) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 1);
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        ASSERT_TRUE(instance.SetEffect("fire"));
        instance.ProcessRequest(0);
        QV::VFXBehaviour* behaviour = manager.FindComponent(fire->GetComponentKey(0));
        QV::VFXParticleRuntime* runtime = manager.GetRuntime(behaviour);
        ASSERT_NE(runtime, nullptr);
        behaviour->RebakeTimelines();
        const std::int32_t slot = instance.CopyEmitters().at(0);
        QV::VFXParticleSet& set = *runtime->GetParticleSet(slot);
        // Sets by hand what the spawning would have filled in, factors of 1 and a square aspect,
        // so that the vertices depend on nothing but the position and the behaviour's defaults.
        for (std::size_t i = 0; i < 2; ++i) {
            set.alphaFactor[i] = set.redFactor[i] = set.greenFactor[i] = set.blueFactor[i] = set.sizeFactor[i] = 1.0f;
            set.aspect[i] = {1.0f, 1.0f};
            set.position[i] = {0.0f, 0.0f, 10.0f};
        }
        set.position[1] = {0.0f, 0.0f, -10.0f};  // behind the camera
        set.count = 2;
        const qvM34 camera{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
        QV::VFXSlotRenderData& record = runtime->GetEmitterTable().renderData[static_cast<std::size_t>(slot)];
        // The camera is needed to turn the quads towards the viewer. Without one there are no
        // vertices and the result is 0; with it the result is the number of particles drawn, and
        // the record holds six vertices for each of them.
        EXPECT_EQ(manager.BuildRenderData(fire, 0, slot, nullptr, nullptr), 0u) << "no view, no vertices";
        EXPECT_EQ(record.vertexCount, 0u);
        EXPECT_EQ(manager.BuildRenderData(fire, 0, slot, nullptr, &camera), 1u);
        EXPECT_EQ(record.vertexCount, 6u) << "the particle behind the camera is not drawn";
        EXPECT_EQ(set.colour[0] >> 24, 64u) << "the default alpha, evaluated for the frame";

        // Through the draw walk: the pass's view hands its camera over. With three live particles the
        // vertices are built by a job, which runs after the pass's view is gone (it keeps its own copy).
        QV::Lump* adapterLump = instance.GetRecord(0).adapterLump;
        set.alphaFactor[2] = set.redFactor[2] = set.greenFactor[2] = set.blueFactor[2] = set.sizeFactor[2] = 1.0f;
        set.aspect[2] = {1.0f, 1.0f};
        set.position[2] = {1.0f, 0.0f, 10.0f};
        struct Case {
            bool hasCamera;
            std::int32_t live;
            std::uint32_t vertices;
        } const cases[] = {{true, 2, 6}, {true, 3, 12}, {false, 3, 0}};
        for (const Case& c : cases) {
            set.count = c.live;
            {
                auto view = std::make_unique<QV::Graphics::GatherView>();
                view->cameraMatrix = camera;
                view->hasCameraMatrix = c.hasCamera;
                QV::Graphics::DrawList list;
                list.view = view.get();
                adapterLump->GetObject()->CollectDrawItems(adapterLump, 0, &list);
            }
            // The view and the draw list went out of scope before this wait, so a job that still
            // read the view's camera would read freed memory here.
            manager.FlushPending();
            EXPECT_EQ(record.vertexCount, c.vertices) << c.live << " live, camera " << c.hasCamera;
        }
        set.count = 0;
    });
}

// A split-screen frame captures the same emitter in two views: each view's camera-facing quads are built
// into a render record of its own, and each view's item names its record, so neither view draws the
// other's quads. Here the second view looks the other way, and the particles behind its camera build it
// nothing, while the first view keeps its quads. The frame end forgets the views.
TEST(VFXInstances, EachViewOfAFrameBuildsItsOwnRenderRecordOfASlot) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 1);
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        ASSERT_TRUE(instance.SetEffect("fire"));
        instance.ProcessRequest(0);
        QV::VFXBehaviour* behaviour = manager.FindComponent(fire->GetComponentKey(0));
        QV::VFXParticleRuntime* runtime = manager.GetRuntime(behaviour);
        ASSERT_NE(runtime, nullptr);
        behaviour->RebakeTimelines();
        const std::int32_t slot = instance.CopyEmitters().at(0);
        QV::VFXParticleSet& set = *runtime->GetParticleSet(slot);
        QV::Lump* adapterLump = instance.GetRecord(0).adapterLump;
        struct Case {
            std::int32_t live;  // 2 build inline, 3 by jobs
        } const cases[] = {{2}, {3}};
        for (const Case& c : cases) {
            for (std::size_t i = 0; i < 3; ++i) {
                set.alphaFactor[i] = set.redFactor[i] = set.greenFactor[i] = set.blueFactor[i] = set.sizeFactor[i] = 1.0f;
                set.aspect[i] = {1.0f, 1.0f};
                set.position[i] = {static_cast<float>(i), 0.0f, 10.0f};
            }
            set.count = c.live;
            QV::Graphics::GatherView ahead, behind;
            ahead.cameraMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
            // The second camera is the first turned half round about Y: its x and z axes are
            // negated. The particles at z = 10 are then behind it.
            behind.cameraMatrix = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 0}}};
            ahead.hasCameraMatrix = behind.hasCameraMatrix = true;
            QV::Graphics::DrawList first, second;
            first.view = &ahead;
            second.view = &behind;
            adapterLump->GetObject()->CollectDrawItems(adapterLump, 0, &first);
            adapterLump->GetObject()->CollectDrawItems(adapterLump, 0, &second);
            ASSERT_EQ(first.buckets[kQvBucketTranslucent].size(), 1u) << c.live;
            ASSERT_EQ(second.buckets[kQvBucketTranslucent].size(), 1u) << c.live;
            // The number stored with the queued item says which of the slot's render records
            // belongs to the view. The two lists were filled one after the other in one frame and
            // must name different records.
            const std::uint16_t firstRecord = first.buckets[kQvBucketTranslucent][0].value;
            const std::uint16_t secondRecord = second.buckets[kQvBucketTranslucent][0].value;
            EXPECT_NE(firstRecord, secondRecord) << c.live;
            // Waits for the task group alone. The manager's flush would wait as well, but it also
            // ends the frame and forgets which view has which record, and the records could no
            // longer be looked up.
            manager.GetTaskGroup()->Wait(QV::TaskGroup::kWaitRunQueued);
            QV::VFXEmitterTable& table = runtime->GetEmitterTable();
            const QV::VFXSlotRenderData* seenAhead = table.GetRenderRecord(slot, firstRecord);
            const QV::VFXSlotRenderData* seenBehind = table.GetRenderRecord(slot, secondRecord);
            ASSERT_NE(seenAhead, nullptr);
            ASSERT_NE(seenBehind, nullptr);
            // Six vertices for each live particle, 12 or 18. If both views shared a record, the
            // second, which sees nothing, would have emptied it.
            EXPECT_EQ(seenAhead->vertexCount, 6u * static_cast<std::uint32_t>(c.live)) << "the first view keeps its quads";
            EXPECT_EQ(seenBehind->vertexCount, 0u) << "nothing in front of the second view";
            // The same view again takes its own record again.
            adapterLump->GetObject()->CollectDrawItems(adapterLump, 0, &first);
            EXPECT_EQ(first.buckets[kQvBucketTranslucent].back().value, firstRecord);
            manager.FlushPending();
            // With the views forgotten the second record has gone as well, so the next frame
            // begins with record 0 alone and the records do not pile up over many frames.
            EXPECT_EQ(table.GetRenderRecord(slot, 1), nullptr) << "the frame end forgets the views";
        }
        set.count = 0;
    });
}

// ---- Drawing a slot's prepared vertices -------------------------------------------------------------

// A headless device, the renderer's dynamic vertex pools and a view to draw particles into, with the
// particle effect the generated particle material names: one technique of one pass for each key given.
struct ParticleDrawTarget {
    // The processor works on the headless device's context, so graphics has to be constructed
    // first, which the order of the members ensures. The renderer then gets its device resources
    // before the vertex pools and the rasterizer sets are taken from it.
    ParticleDrawTarget() : processor(graphics.Context()) {
        renderer->SetCommandProcessor(&processor);
        renderer->InitDeviceResources();
        renderer->SetScreenSize(64, 32);
        qv_DynamicVertices_Reset();
        qv_DynamicVertices_SetPools(renderer->GetDynamicVertexPools());
        // The requested size is applied at the end of a frame, so one is ended at once. The first
        // upload then finds buffers of that size.
        qv_DynamicVertices_RequestGrowth(kQvDynamicVertexStartBytes);
        qv_DynamicVertices_EndFrame();
        depth = QV::GraphicSystem::Instance()->GetRenderDevice()->CreateDepthStencil({64, 32});
        view = std::make_unique<QV::Graphics::View>(QV::GraphicSystem::Instance()->GetRenderDevice(), nullptr, depth);
        view->SetViewport(0, 0, 64, 32);
        context.SetCommandProcessor(&processor);
        context.SetView(view.get());
        context.SetViewRecord(&record);
        context.SetRasterizerSet(renderer->GetRasterizerSet(0));
        const std::vector<std::uint8_t> code = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
        graphics.Device()->CreateVertexShader(code.data(), code.size(), &shader);
        effect = std::make_shared<QV::Graphics::Effect>("particles");
        QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(effect, "particles");
    }
    ~ParticleDrawTarget() {
        // The techniques point at the vertex shader, so they are removed before it is released.
        // After that the view goes before its depth buffer, the context lets go of what is still
        // bound, and the vertex buffers are released while the renderer that supplied their pools
        // still exists.
        effect->GetTechniqueList().map.clear();
        if (shader) shader->Release();
        view.reset();
        if (depth) depth->Release();
        graphics.Context()->ClearState();
        qv_DynamicVertices_ReleaseBuffers();
        qv_DynamicVertices_Reset();
        renderer.reset();
    }
    void AddTechnique(const QV::Graphics::TechniqueKey& key, qvD3D11VertexShader* vertex = nullptr,
                      qvD3D11PixelShader* pixel = nullptr) {
        QV::Graphics::Technique technique;
        QV::Graphics::Pass pass;
        pass.vertexShader = vertex ? vertex : shader;
        pass.pixelShader = pixel;
        technique.passes.Append(pass);
        // The technique is stored under the hash of the wanted key and marked as built, so the
        // draw finds it complete. A key that was not added finds nothing, which the tests use to
        // show that a setting leads to another key.
        technique.hash = key.hash;
        technique.built = true;
        effect->GetTechniqueList().map.emplace(technique.hash, technique);
    }
    // The draws of the scene's translucent pass over the context's buckets (the command log's draws).
    std::vector<std::string> DrawTranslucent() {
        // Logging is on just for the pass, after the log has been cleared, so the lines come from
        // this pass and not from the uploads before it. A draw line is cut at " |" to leave its
        // vertex count and its start.
        graphics.Context()->SetCommandLogging(true);
        graphics.Context()->ClearCommandLog();
        renderer->VisitTranslucentPostRefractive(context, QV::Graphics::VisitMode::Draw);
        std::vector<std::string> out;
        for (const std::string& line : graphics.Context()->GetCommandLog()) {
            if (line.rfind("Draw v=", 0) == 0) out.push_back(line.substr(0, line.find(" |")));
            if (line.rfind("IASetPrimitiveTopology", 0) == 0) out.push_back(line);
        }
        graphics.Context()->SetCommandLogging(false);
        return out;
    }
    // The gathered items of a draw list put on the context's buckets, as the scene capture puts them.
    void Take(const QV::Graphics::DrawList& list) {
        for (int bucket = 0; bucket < QV::Graphics::RenderBuckets::kBucketCount; ++bucket)
            for (const QV::Graphics::DrawItem& item : list.buckets[static_cast<std::size_t>(bucket)]) {
                // Only material and lump are carried over. That is enough for one view, where the
                // slot's first render record is the one to be drawn.
                QV::Graphics::BucketItem entry;
                entry.material = item.material;
                entry.lump = item.lump;
                context.Add(bucket, entry);
            }
    }

    // The members are destroyed from the bottom up, so the device comes first and goes last, after
    // all that was created on it.
    qv_image_test::HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
    QV::Graphics::DepthStencil* depth = nullptr;
    std::unique_ptr<QV::Graphics::View> view;
    QV::RenderContext context;
    QV::Graphics::ViewRecord record;
    std::shared_ptr<QV::Graphics::Effect> effect;
    qvD3D11VertexShader* shader = nullptr;
};

// Two live particles in front of the camera (one behind it is not built) of a slot drawn as one item.
void PlaceParticles(QV::VFXParticleSet& set, std::int32_t live) {
    // Prepares three particles at x = 0, 1 and 2, ten units ahead, whatever number is to be alive;
    // just the count at the end decides how many are used. The slot's set must have room for
    // three, and a test may move single particles afterwards.
    for (std::size_t i = 0; i < 3; ++i) {
        set.alphaFactor[i] = set.redFactor[i] = set.greenFactor[i] = set.blueFactor[i] = set.sizeFactor[i] = 1.0f;
        set.aspect[i] = {1.0f, 1.0f};
        set.position[i] = {static_cast<float>(i), 0.0f, 10.0f};
    }
    set.count = live;
}

// The scene walk's camera pass gathers an effect's emitters from its lump, each as an item of its adapter
// lump (a pass rendered from a light gathers none). The pass that draws an emitter's item hands it to its
// instance, which has the manager draw the slot's prepared block: one triangle list of vertex count / 3
// triangles with the particle material's technique for the particle draw's own key. The block is the
// frame's: a second draw of the same record (the same view's pass again) draws nothing. The same
// holds with the vertices built by a job. An invisible component, or a behaviour whose particles are
// lumps, is not drawn this way; without a technique for the key nothing draws.
TEST(VFXInstances, ThePassDrawsASlotsPreparedVerticesOnceAsOneTriangleList) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        ParticleDrawTarget target;
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 1);
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        ASSERT_TRUE(instance.SetEffect("fire"));
        instance.ProcessRequest(0);
        QV::VFXBehaviour* behaviour = manager.FindComponent(fire->GetComponentKey(0));
        QV::VFXParticleRuntime* runtime = manager.GetRuntime(behaviour);
        ASSERT_NE(runtime, nullptr);
        behaviour->RebakeTimelines();
        const std::int32_t slot = instance.CopyEmitters().at(0);
        QV::VFXParticleSet& set = *runtime->GetParticleSet(slot);
        QV::Lump* adapterLump = instance.GetRecord(0).adapterLump;
        ASSERT_TRUE(behaviour->resources.IsGenerated());
        QV::Graphics::TechniqueKey key;
        // The key is made by the same function that the draw uses, from the behaviour's state as
        // it is now. A change of the behaviour later in the test therefore leads past this one
        // technique.
        QV::VFXManager::MakeDrawKey(&key, *behaviour, behaviour->GetVertexFormat(), nullptr);
        target.AddTechnique(key);

        QV::Graphics::GatherView view;
        view.cameraMatrix = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
        view.hasCameraMatrix = true;
        // The scene walk meets the instance's own lump; a camera pass gets the emitter's item, with its
        // adapter lump, a pass rendered from a light nothing.
        const auto frame = [&](std::int32_t passKind = 0) {
            // One frame in the order of the engine: collect the items, finish the jobs that build
            // the vertices, set up the context again, queue the items and upload. The upload has
            // to come after the flush, otherwise vertices from a job would not be in the buffers
            // yet.
            QV::Graphics::DrawList list;
            list.view = &view;
            list.passKind = passKind;
            placed.lump->GetObject()->CollectDrawItems(placed.lump, 0, &list);
            manager.FlushPending();
            {
                qvGraphicsLockScope lock;
                // The reset clears the processor, the view, the record and the rasterizer set
                // along with the buckets, so all four are set again below. It is done under the
                // graphics lock.
                target.context.Reset();
            }
            target.context.SetCommandProcessor(&target.processor);
            target.context.SetView(target.view.get());
            target.context.SetViewRecord(&target.record);
            target.context.SetRasterizerSet(target.renderer->GetRasterizerSet(0));
            target.Take(list);
            qv_DynamicVertices_Upload(kQvDynamicVertexAllConsumers);
            const auto& items = target.context.GetList(QV::Graphics::kBucketTranslucentFirst);
            for (const QV::Graphics::BucketItem& item : items) EXPECT_EQ(item.lump, adapterLump);
            return items.size();
        };
        struct Case {
            std::int32_t live;
            std::vector<std::string> draws;
        } const cases[] = {
            {2, {"IASetPrimitiveTopology 4", "Draw v=12 first=0"}},  // inline
            {3, {"Draw v=18 first=0"}},  // by the render-data job; the list topology stays bound
        };
        for (const Case& c : cases) {
            PlaceParticles(set, c.live);
            // Counts the draws that reached the instance. It is cleared for each case, so the 1
            // below belongs to this frame.
            instance.drawn = 0;
            ASSERT_EQ(frame(), 1u) << c.live;
            EXPECT_EQ(target.DrawTranslucent(), c.draws) << c.live;
            EXPECT_EQ(instance.drawn.load(), 1u);
            // The draw takes the block out of the record. The vertices are valid for this one
            // frame, so a second pass over the same items must find nothing instead of drawing
            // from a buffer that may have been filled anew.
            EXPECT_EQ(runtime->GetEmitterTable().renderData[static_cast<std::size_t>(slot)].vertices, nullptr);
            EXPECT_TRUE(target.DrawTranslucent().empty()) << "the block is drawn once";
        }

        PlaceParticles(set, 2);
        EXPECT_EQ(frame(1), 0u) << "a pass rendered from a light";

        // Not drawn through this path: an invisible component (which queues nothing either, so its item
        // is put back by hand), a behaviour whose particles draw as lumps, a key without technique.
        PlaceParticles(set, 2);
        // The item is queued while the component is still visible, and the component is hidden
        // afterwards. The draw has to look at the visibility itself and cannot rely on the
        // collection having left the item out.
        ASSERT_EQ(frame(), 1u);
        std::vector<QV::VFXComponentEntry> entries = fire->GetComponents();
        entries[0].visibility = false;
        fire->SetComponents(entries);
        EXPECT_TRUE(target.DrawTranslucent().empty()) << "invisible";
        entries[0].visibility = true;
        fire->SetComponents(entries);
        ASSERT_EQ(frame(), 1u);
        {
            // The behaviour's particles become lumps after its vertices were prepared.
            qv_test::TempFolder dir;
            qv_Content_Init(0);
            qv_Content_SetEnabled(true);
            // The lump is saved to a file in a content folder, since the runtime loads its
            // particle lumps by name. From then on the behaviour draws lumps, and its prepared
            // quads must be left alone although the item is in the bucket.
            QV::Lump rock("rock");
            ASSERT_EQ(rock.SaveFile((dir.Path() + "/rock").c_str(), 16, 0), 0);
            ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
            QV::CLuaCollection<VFXLumpRecord> lumps;
            lumps.Append(qv_VFX_MakeLumpRecord("rock", 1));
            ASSERT_TRUE(runtime->RebuildParticleLumps(lumps, 5));
            EXPECT_TRUE(target.DrawTranslucent().empty()) << "particle lumps";
            runtime->RebuildParticleLumps(QV::CLuaCollection<VFXLumpRecord>(), 0);
        }
        // The blend mode is part of the key. With the additive one the effect has no technique,
        // and the draw is dropped without falling back to the normal one.
        behaviour->resources.blendMode = 1;  // additive: another key
        ASSERT_EQ(frame(), 1u);
        EXPECT_TRUE(target.DrawTranslucent().empty()) << "no technique for the additive key";
        behaviour->resources.blendMode = 0;
        set.count = 0;
    });
}

// On the drawing back end the particles are where the kernel put them, in their colour: two red
// particles of a playing effect in a world, captured by the view's scene walk and drawn through the
// translucent pass as the frame draws it, light the
// middle of the target and leave its edges clear; once the effect is stopped at once (its particles gone)
// the next frame draws nothing.
TEST(VFXInstances, ParticlesOfAPlayingEffectReachTheTargetInTheirColourAndGoWhenItStops) {
    // The context is made in the child only: a display opened before the fork does not survive it.
    qv_test::TempFolder marks;
    // The child cannot skip the test on the parent's behalf, and its memory is not shared. It
    // leaves a file in a folder that the parent created, and the parent looks for it when the
    // child has ended.
    const std::filesystem::path skipped = std::filesystem::path(marks.Path()) / "no_gl.txt";
    WithScripts([&](QV::VFXManager& manager, QV::CLua&) {
        std::string why;
        if (!qvGL_IsAvailable(&why)) {
            std::ofstream(skipped) << why;
            return;
        }
        // The back end is chosen at the time the device is made, so the request goes back to
        // "record" as soon as the target exists. The check after it makes sure that the drawing
        // device was really obtained.
        QV_CHILD_CHECK(qvD3D11_RequestBackend("gl"));
        ParticleDrawTarget target;
        qvD3D11_RequestBackend("record");
        QV_CHILD_CHECK(target.graphics.Device()->GetBackend() == qvD3D11Backend::GL);
        constexpr std::uint32_t kWidth = 64, kHeight = 32;
        qvImage* image = qv_Image_Create(kWidth, kHeight, QV_IMAGE_8888, kQvImageCreate_RenderTarget | kQvImageCreate_NoMips,
                                         "particle pixels", nullptr);
        ASSERT_NE(image, nullptr);
        // Replaces the view made by the constructor with one that draws into an image of the same
        // size, without a depth buffer, so that the pixels can be read back.
        target.view = std::make_unique<QV::Graphics::View>(QV::GraphicSystem::Instance()->GetRenderDevice(), image, nullptr);
        target.view->SetViewport(0, 0, kWidth, kHeight);

        // Camera space is world space here: the quads' x and y, a quarter, are the target's.
        qvShaderContainer vs;
        vs.programKind = kQvD3D11ProgramVertex;
        vs.sourceName = "particle pixels";
        vs.inputs = {{"POSITION", 0, 3, 3}, {"COLOR", 0, 3, 4}, {"TEXCOORD", 0, 3, 2}};
        vs.glsl = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colourIn;
layout(location = 2) in vec2 uvIn;
layout(location = 0) out vec4 colour;
void main() {
    gl_Position = vec4(position.x * 0.25, position.y * 0.25, 0.5, 1.0);
    colour = colourIn;
}
)";
        qvShaderContainer ps;
        ps.programKind = kQvD3D11ProgramPixel;
        ps.sourceName = "particle colour";
        ps.glsl = R"(
layout(location = 0) in vec4 colour;
layout(location = 0) out vec4 result;
void main() { result = vec4(colour.rgb, 1.0); }
)";
        const std::vector<std::uint8_t> vsBytes = qvD3D11_WriteShaderContainer(vs);
        const std::vector<std::uint8_t> psBytes = qvD3D11_WriteShaderContainer(ps);
        QV::Graphics::RenderDevice* device = QV::GraphicSystem::Instance()->GetRenderDevice();

        QV::VFXEffect* fire = MakeEffect(manager, "fire", 1);
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        ASSERT_TRUE(instance.SetEffect("fire"));
        instance.ProcessRequest(0);
        QV::VFXBehaviour* behaviour = manager.FindComponent(fire->GetComponentKey(0));
        QV::VFXParticleRuntime* runtime = manager.GetRuntime(behaviour);
        ASSERT_NE(runtime, nullptr);
        behaviour->RebakeTimelines();
        const std::uint32_t format = behaviour->GetVertexFormat();
        qvD3D11VertexShader* vertex = qv_CreateVertexShaderWithLayout(device->GetDevice(), vsBytes.data(), vsBytes.size(), format);
        ASSERT_NE(vertex, nullptr);
        qvD3D11PixelShader* pixel = nullptr;
        ASSERT_EQ(device->GetDevice()->CreatePixelShader(psBytes.data(), psBytes.size(), &pixel), QV_S_OK);
        QV::Graphics::TechniqueKey key;
        QV::VFXManager::MakeDrawKey(&key, *behaviour, format, nullptr);
        target.AddTechnique(key, vertex, pixel);

        const std::int32_t slot = instance.CopyEmitters().at(0);
        QV::VFXParticleSet& set = *runtime->GetParticleSet(slot);
        PlaceParticles(set, 2);
        // The shader maps x to a quarter, so -0.5 lands at -0.125 of the target's half width. With
        // 64 pixels across that is 4 pixels left of the middle at 32, where the check below looks
        // for it.
        set.position[1] = {-0.5f, 0.0f, 10.0f};
        // The default particle colour has red and blue. With the green and blue factors at 0 just
        // red is left, so a wrong order of the colour channels would show as well.
        set.greenFactor[0] = set.blueFactor[0] = set.greenFactor[1] = set.blueFactor[1] = 0.0f;
        // The effect's lump in a world of its own, its emitter's bounds around the particles, seen by a
        // camera at the origin looking down +z; the renderer's filter for the world captures the view.
        QV::World* world = qv_World_Create("particles", 4);
        ASSERT_NE(world, nullptr);
        world->GetRoot()->AppendChild(placed.lump);
        QV::VFXEmitterBounds& bounds = instance.GetRecord(0).bounds;
        // The bounds are given in world space and written by hand, because no update has run that
        // would compute them. They enclose both particles; without them the capture would find the
        // effect not visible and draw nothing.
        bounds = {{-2.0f, -2.0f, 8.0f}, {2.0f, 2.0f, 12.0f}, 1};
        instance.UpdateTransform(0, placed.lump, nullptr);
        // The world keeps its own list of things to draw, so it has to be told after the effect's
        // lump has been added.
        world->RefreshDrawables();
        target.renderer->AddWorld(world);
        std::unique_ptr<QV::Lump> camera(QV::Lump::CreateCamera(nullptr, 45.0f));
        target.record.view = target.view.get();
        target.record.world = world;
        target.record.camera = camera.get();
        const auto frame = [&] {
            {
                qvGraphicsLockScope lock;
                target.context.Reset();
            }
            target.context.SetCommandProcessor(&target.processor);
            target.context.SetView(target.view.get());
            target.context.SetViewRecord(&target.record);
            target.context.SetRasterizerSet(target.renderer->GetRasterizerSet(0));
            // Here the items come from the renderer's own walk through the world and not from the
            // helper used above, so visibility, camera and buckets all take part.
            qv_Graphics_CaptureScene(*target.renderer, target.context);
            manager.FlushPending();
            qv_DynamicVertices_Upload(kQvDynamicVertexAllConsumers);
            constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            // The target is cleared to black in each frame. The frame after the stop could
            // otherwise still show the particles of the one before.
            target.processor.ClearRenderTargets(image, kBlack, -1);
            target.view->Bind(target.processor);
            target.DrawTranslucent();
            return qv_image_test::ReadBack(image->texture);
        };
        const auto at = [&](const std::vector<std::uint8_t>& pixels, std::uint32_t x, std::uint32_t y) {
            // Four bytes for each pixel, row by row. The alpha byte is left out of the comparison.
            const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 4;
            return std::array<int, 3>{pixels[i], pixels[i + 1], pixels[i + 2]};
        };
        const std::array<int, 3> kRed{255, 0, 0}, kClear{0, 0, 0};
        std::vector<std::uint8_t> pixels = frame();
        ASSERT_EQ(pixels.size(), std::size_t{kWidth} * kHeight * 4);
        EXPECT_EQ(at(pixels, kWidth / 2, kHeight / 2), kRed) << "the particle at the middle";
        EXPECT_EQ(at(pixels, kWidth / 2 - 4, kHeight / 2), kRed) << "the one left of it";
        for (const auto& [x, y] : {std::pair{1u, 1u}, {kWidth - 2, 1u}, {1u, kHeight - 2}, {kWidth - 2, kHeight - 2}})
            EXPECT_EQ(at(pixels, x, y), kClear) << x << "," << y;

        // A stop at once is only queued here. The manager's frame carries it out, and the particle
        // count is 0 before the next picture is taken.
        instance.Stop(0.0f, 1);
        manager.Frame(0.01f);
        EXPECT_EQ(set.count, 0) << "released at once, its particles die";
        pixels = frame();
        EXPECT_EQ(at(pixels, kWidth / 2, kHeight / 2), kClear) << "nothing drawn after the stop";

        // The renderer lets go of the world first, then the effect's lump is taken out of it,
        // because Placed deletes that lump itself, and after that the world can go.
        target.renderer->RemoveWorld(world);
        placed.lump->Detach();
        qv_World_Destroy(world);
        // The record still points to the view, the world and the camera, so it is emptied before
        // they go. The view is dropped before the image it draws into.
        target.record = QV::Graphics::ViewRecord{};
        target.view.reset();
        qv_Image_Release(image);
        vertex->Release();
        pixel->Release();
    });
    if (std::filesystem::exists(skipped)) GTEST_SKIP() << "no OpenGL here";
}

// The sample's particle shaders, which multiply the vertex colour by the behaviour's image, build for the
// drawing back end with the particle vertex layout (a body that does not compile draws no particles).
TEST(VFXInstances, TheSampleParticleShadersBuildForTheDrawingBackEnd) {
    qv_test::TempFolder marks;
    const std::filesystem::path skipped = std::filesystem::path(marks.Path()) / "no_gl.txt";
    qv_test::RunInChild([&] {
        std::string why;
        if (!qvGL_IsAvailable(&why)) {
            std::ofstream(skipped) << why;
            return;
        }
        // As in the test above, the choice takes effect when the device is made, and it is set
        // back right after.
        QV_CHILD_CHECK(qvD3D11_RequestBackend("gl"));
        qv_image_test::HeadlessGraphics graphics;
        qvD3D11_RequestBackend("record");
        QV_CHILD_CHECK(graphics.Device()->GetBackend() == qvD3D11Backend::GL);
        // The bodies as the shader tool puts them in their containers: their includes expanded.
        const auto body = [](const char* file) {
            const std::filesystem::path folder = std::filesystem::path(QV_SAMPLE_DATA_DIR) / "Shaders";
            // A file that cannot be opened reads as an empty text, which would build no shader or
            // the wrong one. The check for the sampling call further down notices that for the
            // pixel shader, before anything is built.
            std::ifstream in(folder / file);
            std::string expanded, error;
            QV_CHILD_CHECK(qv_ShaderTool_ExpandIncludes(std::string(std::istreambuf_iterator<char>(in), {}),
                                                        folder / "include", &expanded, &error))
                << file << ": " << error;
            return expanded;
        };
        qvShaderContainer vs;
        vs.programKind = kQvD3D11ProgramVertex;
        vs.sourceName = "particles_vx";
        vs.inputs = {{"POSITION", 0, 3, 3}, {"COLOR", 0, 3, 4}, {"TEXCOORD", 0, 3, 2}};
        vs.resources = {{"ViewportValues", QVD3D_SIT_CBUFFER, 1}};
        vs.glsl = body("particles_vx.glsl");
        qvShaderContainer ps;
        ps.programKind = kQvD3D11ProgramPixel;
        ps.sourceName = "particles_fx";
        ps.resources = {{"DiffuseMap", QVD3D_SIT_TEXTURE, 0}, {"Diffuse_Sampler", QVD3D_SIT_SAMPLER, 0}};
        ps.glsl = body("particles_fx.glsl");
        QV_CHILD_CHECK(ps.glsl.find("texture(DiffuseMap, uv)") != std::string::npos) << "the image is sampled";
        const std::vector<std::uint8_t> vsBytes = qvD3D11_WriteShaderContainer(vs);
        const std::vector<std::uint8_t> psBytes = qvD3D11_WriteShaderContainer(ps);
        qvD3D11Device* device = graphics.Device();
        qvD3D11VertexShader* vertex =
            qv_CreateVertexShaderWithLayout(device, vsBytes.data(), vsBytes.size(), QV::kVFXVertexFormatPlain);
        QV_CHILD_CHECK(vertex != nullptr) << "the vertex body builds";
        qvD3D11PixelShader* pixel = nullptr;
        QV_CHILD_CHECK(device->CreatePixelShader(psBytes.data(), psBytes.size(), &pixel) == QV_S_OK) << "the pixel body builds";
        if (vertex) vertex->Release();
        if (pixel) pixel->Release();
    });
    if (std::filesystem::exists(skipped)) GTEST_SKIP() << "no OpenGL here";
}

// The particle draw's key: the permutation bytes (additive blend, soft particles, flip book, flip book
// with a z value) over the vertex format in the unlit form; lit particles use the lit form with a fifth
// byte counting the draw's lights flagged for the key.
TEST(VFXInstances, TheParticleDrawKeyPacksThePermutationBytes) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 1);
        Placed placed;
        ASSERT_TRUE(placed.instance->SetEffect("fire"));
        placed.instance->ProcessRequest(0);  // loads the component
        QV::VFXBehaviour* behaviour = manager.FindComponent(fire->GetComponentKey(0));
        ASSERT_NE(behaviour, nullptr);
        // Takes the three switches under test out of the behaviour's flags, so each row adds
        // exactly the ones it names and the others have no influence.
        const std::uint32_t flags = behaviour->flags & ~std::uint32_t{QV::kVFXBehaviourUseFlipBook | QV::kVFXBehaviourSoftParticles |
                                                                      QV::kVFXBehaviourLitParticles};
        // Three lights, of which two carry each of the flags. The fifth byte expected for the lit
        // case is 2, so the lights are counted by a flag and the total of 3 is not used.
        qvForwardLightSet lights;
        lights.count = 3;
        lights.flags[0] = kForwardLight_KeyLow;
        lights.flags[1] = kForwardLight_KeyHigh;
        lights.flags[2] = kForwardLight_KeyLow | kForwardLight_KeyHigh;
        constexpr std::uint32_t kFormat = QV::kVFXVertexFormatPlain;
        struct Case {
            std::int32_t blend;
            std::uint32_t flags;
            float flipZ;
            bool withLights;
            // The bytes are in the order additive, soft, flip book, flip book with z. The z value
            // counts just together with the flip book, so the row with z = 2 alone has all zeros.
            // Lit particles have the fifth byte even without a light set, and it is 0 then.
            std::vector<std::uint8_t> bytes;  // four: unlit; five: lit
        } const cases[] = {
            {0, 0, 0.0f, false, {0, 0, 0, 0}},
            {1, 0, 0.0f, false, {1, 0, 0, 0}},
            {2, 0, 0.0f, false, {0, 0, 0, 0}},  // only additive counts
            {0, QV::kVFXBehaviourSoftParticles, 0.0f, false, {0, 1, 0, 0}},
            {0, QV::kVFXBehaviourUseFlipBook, 0.0f, false, {0, 0, 1, 0}},
            {0, QV::kVFXBehaviourUseFlipBook, 2.0f, false, {0, 0, 1, 1}},
            {0, 0, 2.0f, false, {0, 0, 0, 0}},  // a z value without the flip book
            {1, QV::kVFXBehaviourLitParticles | QV::kVFXBehaviourSoftParticles, 0.0f, true, {1, 1, 0, 0, 2}},
            {0, QV::kVFXBehaviourLitParticles, 0.0f, false, {0, 0, 0, 0, 0}},
        };
        for (const Case& c : cases) {
            behaviour->resources.blendMode = c.blend;
            behaviour->flags = flags | c.flags;
            behaviour->resources.flipBook.z = c.flipZ;
            QV::Graphics::TechniqueKey key;
            QV::VFXManager::MakeDrawKey(&key, *behaviour, kFormat, c.withLights ? &lights : nullptr);
            const QV::Graphics::TechniqueKey expected = c.bytes.size() == 5 ? QV::Graphics::MakeLightingKey(kFormat, c.bytes.data())
                                                                             : QV::Graphics::MakeUnlitKey(kFormat, c.bytes.data());
            EXPECT_EQ(key.hash, expected.hash) << c.blend << " " << c.flags << " " << c.flipZ;
            // The vertex format is kept in the key in plain form beside the hash, as the draw
            // needs it to choose the state that goes with it.
            EXPECT_EQ(key.pipelineState, kFormat);
        }
        behaviour->resources.blendMode = 0;
        behaviour->resources.flipBook.z = 0.0f;
        behaviour->flags = flags;
    });
}

// ---- Secondary effects on particles -----------------------------------------------------------------

// The effect's first component carries the named effect on its particles, at most limit at once, and emits
// `rate` particles per second of a long life.
QV::VFXBehaviour* CarrySecondaryEffect(QV::VFXManager& manager, QV::VFXEffect* effect, const char* name,
                                       std::int32_t limit, float rate = 5.0f) {
    // The behaviour must be loaded, so the tests call this after the instance has its effect. It
    // also has to come before the start request, because the pool of secondary effects is made
    // when the emitter is bound.
    QV::VFXBehaviour* behaviour = manager.FindComponent(effect->GetComponentKey(0));
    if (!behaviour) return nullptr;
    behaviour->secondary_effect = name;
    behaviour->secondary_effect_limit = limit;
    // The fields are written directly and not through a script, so the flag that a script
    // assignment would have set is set here. Without it the name and the limit would be ignored.
    behaviour->flags |= QV::kVFXBehaviourHasSecondaryEffect;
    behaviour->emitRate = TimelineProperty<float>(rate);
    behaviour->particleLife = 100.0f;
    behaviour->RebakeTimelines();
    return behaviour;
}

// The lump system tells the manager of every lump that goes, as the engine's start-up arranges: a pool's
// entries leave a parent that goes before they would go with it.
struct LumpHook {
    // Installed for the life of a test and removed at its end. The pointer is shared by all lumps
    // of the process, so leaving it would call the manager after its server has gone.
    LumpHook() { qv_Lump_GetHooks().vfxOnLumpDestroyed = &QV::VFXManagerServer::NotifyLumpDestroyed; }
    ~LumpHook() { qv_Lump_GetHooks().vfxOnLumpDestroyed = nullptr; }
};

TEST(VFXSecondaryEffects, TheFirstParticlesTakeIdleEntriesWhichFollowThemThroughDeathsAndMoves) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        LumpHook hook;
        ASSERT_NE(MakeEffect(manager, "sparks", 1), nullptr);
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 1, {"flame"});
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        ASSERT_TRUE(instance.SetEffect("fire"));
        QV::VFXBehaviour* flame = CarrySecondaryEffect(manager, fire, "sparks", 3);
        ASSERT_NE(flame, nullptr);
        instance.ProcessRequest(0);
        QV::VFXParticleRuntime* runtime = manager.GetRuntime(flame);
        ASSERT_NE(runtime, nullptr);
        const std::int32_t slot = instance.CopyEmitters().at(0);
        QV::VFXSecondaryEffectPool* pool = runtime->GetSecondaryPool(slot);
        ASSERT_NE(pool, nullptr);
        // The limit of 3 gives three entries, made in advance with a lump and an instance each.
        // They wait as children of the emitter's lump until a particle takes them.
        ASSERT_EQ(pool->GetEntryCount(), 3u);
        for (std::int32_t e = 0; e < 3; ++e) {
            ASSERT_NE(pool->GetLump(e), nullptr);
            EXPECT_STREQ(pool->GetLump(e)->GetName(), "2ndGenVFX");
            EXPECT_EQ(pool->GetLump(e)->parent, placed.lump) << "under the emitter's instance lump";
            EXPECT_STREQ(pool->GetInstance(e)->GetEffectName(), pool->GetTemplate()->GetEffectName());
        }

        // Five particles at once: the first three take the entries and queue their starts.
        QV::VFXBehaviourUpdateArgs args{1.0f, &manager, flame, 0};
        // Five particles per second over a step of one second make five at once. Entries are
        // handed out in order until they run out, so particles 3 and 4 have none.
        runtime->Emit(args);
        QV::VFXParticleSet& set = *runtime->GetParticleSet(slot);
        ASSERT_EQ(set.count, 5);
        for (std::int32_t e = 0; e < 3; ++e) {
            EXPECT_EQ(pool->GetParticle(e), e);
            EXPECT_EQ(pool->GetInstance(e)->state.load(), QV::VFXInstance::kStartPending);
            // The entry's instance does not move with its lump while it is bound. Its matrix
            // pointer leads into the particle set, at the particle's index, which is why both a
            // removal and a resize of the set have to correct it.
            EXPECT_EQ(pool->GetInstance(e)->worldMatrix, &set.secondaryMatrix[static_cast<std::size_t>(e)]);
        }
        EXPECT_EQ(pool->FindByParticle(3), -1);
        EXPECT_EQ(pool->FindByParticle(4), -1);

        // Particles 1, 3 and 4 die: 1's effect fades out and frees its entry; the removals move 4, then 3,
        // then 2 into index 1, and 2's entry follows it there.
        for (std::size_t p : {1u, 3u, 4u}) {
            set.life[p] = 0.5f;
            set.age[p] = 1.0f;
        }
        // Kept before the ageing, since the entry is free afterwards. The instance itself stays
        // with the entry and is used again later.
        QV::VFXInstance* faded = pool->GetInstance(1);
        runtime->AgeParticles(args);
        ASSERT_EQ(set.count, 2);
        EXPECT_EQ(pool->GetParticle(0), 0);
        EXPECT_EQ(pool->GetParticle(1), -1);
        EXPECT_EQ(PendingStopMode(manager, faded), 0) << "fades out";
        EXPECT_EQ(faded->worldMatrix, nullptr);
        EXPECT_EQ(pool->GetParticle(2), 1);
        EXPECT_EQ(pool->GetInstance(2)->worldMatrix, &set.secondaryMatrix[1]);

        // A resized set moves the matrices: the bound entries follow.
        runtime->Resize(runtime->GetSlotCount(), runtime->GetCapacity() * 2);
        QV::VFXParticleSet& grown = *runtime->GetParticleSet(slot);
        EXPECT_EQ(pool->GetInstance(0)->worldMatrix, &grown.secondaryMatrix[0]);
        EXPECT_EQ(pool->GetInstance(2)->worldMatrix, &grown.secondaryMatrix[1]);

        // Once its stop is processed, the freed entry is the next spawn's.
        manager.ProcessStops();
        // Five more particles follow the two that are left, at indices 2 to 6. One entry is idle,
        // so the first of them takes it and the other four go without.
        runtime->Emit(args);
        EXPECT_EQ(pool->GetParticle(1), 2);
        EXPECT_EQ(pool->FindByParticle(3), -1) << "no entry is idle for the rest";

        // The slot's particles killed at once: every entry is freed and its instance stopped at once.
        manager.ReleaseEmitter(fire->GetComponentKey(0), slot);
        // Unlike a single particle's death, which lets its effect fade, the end of the whole slot
        // stops the secondary effects at once. Entries and matrix pointers are cleared too,
        // because the particles they referred to are gone.
        for (std::int32_t e = 0; e < 3; ++e) {
            EXPECT_EQ(pool->GetParticle(e), -1);
            EXPECT_EQ(pool->GetInstance(e)->worldMatrix, nullptr);
        }
        EXPECT_EQ(PendingStopMode(manager, pool->GetInstance(1)), 1);
    });
}

TEST(VFXSecondaryEffects, PoolsFollowTheirLimitsEffectsAndParents) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        LumpHook hook;
        ASSERT_NE(MakeEffect(manager, "sparks", 1), nullptr);
        struct Case {
            const char* name;
            std::int32_t limit;
            bool pool;
            std::uint32_t entries;
        } const cases[] = {{"sparks", 0, true, 0}, {"sparks", 2, true, 2}, {"nope", 2, false, 0}};
        for (const Case& c : cases) {
            // Each case has an effect and a component under a name of its own. A behaviour is
            // loaded once and shared, so the settings of one case would otherwise still be there
            // in the next.
            const std::string effectName = std::string("fire") + std::to_string(c.limit) + c.name;
            QV::VFXEffect* fire = MakeEffect(manager, effectName.c_str(), 1, {(effectName + "_flame").c_str()});
            // On the heap because the moment at which the parent lump goes is part of what is
            // tested.
            auto* placed = new Placed();
            ASSERT_TRUE(placed->instance->SetEffect(effectName.c_str()));
            QV::VFXBehaviour* flame = CarrySecondaryEffect(manager, fire, c.name, c.limit);
            ASSERT_NE(flame, nullptr);
            placed->instance->ProcessRequest(0);
            const std::int32_t slot = placed->instance->CopyEmitters().at(0);
            QV::VFXParticleRuntime* runtime = manager.GetRuntime(flame);
            QV::VFXSecondaryEffectPool* pool = runtime->GetSecondaryPool(slot);
            ASSERT_EQ(pool != nullptr, c.pool) << effectName << ": an effect that does not load makes no pool";
            QV::VFXBehaviourUpdateArgs args{1.0f, &manager, flame, 0};
            runtime->Emit(args);
            EXPECT_EQ(runtime->GetParticleSet(slot)->count, 5) << effectName << ": the emitter plays either way";
            if (!pool) {
                delete placed;
                continue;
            }
            EXPECT_EQ(pool->GetEntryCount(), c.entries);
            if (c.limit == 2) {
                // A raised limit keeps the entries' lumps and adds new ones under the parent.
                QV::Lump* first = pool->GetLump(0);
                QV::Lump* second = pool->GetLump(1);
                flame->secondary_effect_limit = 4;
                // The changed limit is taken over by this call and not by itself. The first two
                // entries keep their lumps, so effects that are running on them are not
                // interrupted, and all four hang below the parent afterwards.
                manager.RebindSecondaryPools(flame);
                ASSERT_EQ(pool->GetEntryCount(), 4u);
                EXPECT_EQ(pool->GetLump(0), first);
                EXPECT_EQ(pool->GetLump(1), second);
                EXPECT_EQ(QV::Lump::GetChildCount(placed->lump), 4);
                std::vector<QV::Lump*> lumps;
                for (std::int32_t e = 0; e < 4; ++e) lumps.push_back(pool->GetLump(e));
                // The parent goes: its entries leave it first and stay the pool's.
                delete placed;
                // The lumps were taken out of the parent as it went, before it could delete its
                // children, and the hook installed above is what makes that happen. They belong to
                // the pool, which would otherwise be left with pointers to deleted lumps.
                EXPECT_EQ(pool->GetParent(), nullptr);
                for (QV::Lump* lump : lumps) EXPECT_EQ(lump->parent, nullptr);
                // A reconfiguration to an effect that does not load empties the pool.
                flame->secondary_effect = "nope";
                manager.RebindSecondaryPools(flame);
                EXPECT_EQ(pool->GetEntryCount(), 0u);
                continue;
            }
            delete placed;
        }
    });
}

}  // namespace qv_vfx_manager_test::instances

// ---- Pooled effects and the engine's VFX functions ---------------------------------------------------

#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXGlobals.h"
#include "engine/graphics/effects/qv_VFXInstancePool.h"

namespace qv_vfx_manager_test::pooled {

using instances::MakeEffect;
using instances::PendingStopMode;

// A level root with the pools under it, and the lump system telling the manager of every lump that goes
// (so that a pooled lump under a destroyed lump is taken off before it would go with it).
struct PooledLevel {
    explicit PooledLevel(QV::VFXManager& manager) : manager(manager), root(new QV::Lump("level")) {
        // The hook comes first, so no lump of the level can go without the manager hearing of it.
        // The root is then given to the pools, which hang effects without a parent below it.
        qv_Lump_GetHooks().vfxOnLumpDestroyed = &QV::VFXManagerServer::NotifyLumpDestroyed;
        qv_VFX_SetRoot(root);
    }
    ~PooledLevel() {
        // The root is deleted while the hook is still there, so the pooled lumps below it are
        // taken off and survive. A test may have deleted it already and set the pointer to null,
        // in which case this does nothing.
        delete root;
        qv_Lump_GetHooks().vfxOnLumpDestroyed = nullptr;
    }
    QV::VFXInstancePool& Pool() { return manager.GetPooledEffects()->Instances(); }
    QV::VFXInstance* InstanceOf(std::uint32_t handle) {
        // A handle is looked up each time and not kept as a slot. Once the effect has given its
        // slot back the handle is no longer found and the result is null, even if the slot has a
        // new owner.
        const std::int32_t slot = Pool().Handles().FindHandle(handle);
        return slot < 0 ? nullptr : Pool().Instance(slot);
    }
    std::uint32_t Spawn(const char* name, QV::Lump* parent = nullptr, float lifetime = 0.0f) {
        return qv_VFX_SpawnEffect(name, *qv_M34_Identity(), lifetime, parent);
    }
    QV::VFXManager& manager;
    QV::Lump* root;
};

TEST(VFXHandles, HandlesAreNeverZeroAndSkipItWhenTheCounterWraps) {
    QV::VFXHandleTable table(4);
    // Slots are claimed from the lowest on, so the first is 0, while its handle is 1. A handle of
    // 0 means "no effect" to the callers, and a slot number alone would not say whose it is.
    EXPECT_EQ(table.Acquire(), 0);
    EXPECT_EQ(table.HandleOf(0), 1u) << "the counter starts at 1";
    // Put two steps before the end of the 32-bit range. The three claims get 0xFFFFFFFE,
    // 0xFFFFFFFF and then 1, with 0 left out.
    table.SetHandleCounter(0xFFFFFFFEu);
    std::vector<std::uint32_t> handles;
    for (int i = 0; i < 3; ++i) handles.push_back(table.HandleOf(table.Acquire()));
    EXPECT_EQ(handles, (std::vector<std::uint32_t>{0xFFFFFFFEu, 0xFFFFFFFFu, 1u}));
    EXPECT_EQ(table.Acquire(), -1) << "every slot is taken";
    EXPECT_EQ(table.FindHandle(0), -1);
    EXPECT_EQ(table.FindHandle(0xFFFFFFFFu), 2);
    // Freeing returns the handle the slot had, so a caller can see whose slot it has freed. The
    // handle is unknown from then on, before anybody claims the slot again.
    EXPECT_EQ(table.Free(2), 0xFFFFFFFFu);
    EXPECT_EQ(table.FindHandle(0xFFFFFFFFu), -1);
    EXPECT_EQ(table.Acquire(), 2) << "a freed slot is claimed again";
}

TEST(VFXHandles, ConcurrentClaimsAndFreesNeverShareASlot) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 100000;
    // Eight slots for four threads that hold at most one each, so the table is not full for long
    // and the slots are taken and freed all the time.
    QV::VFXHandleTable table(8);
    std::atomic<int> claimed{0}, freed{0}, doubled{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                const std::int32_t slot = table.Acquire();
                if (slot < 0) continue;
                claimed.fetch_add(1);
                const std::uint32_t mine = table.HandleOf(slot);
                // Nobody else may take or free the slot while this thread holds it.
                if (table.FindHandle(mine) != slot || table.Free(slot) != mine) doubled.fetch_add(1);
                freed.fetch_add(1);
            }
        });
    }
    // The main thread looks handles up meanwhile, as the frame does.
    std::thread reader([&] {
        while (!done.load())
            for (std::uint32_t h = 1; h < 64; ++h) (void)table.FindHandle(h);
    });
    for (std::thread& thread : threads) thread.join();
    done = true;
    reader.join();
    EXPECT_EQ(doubled.load(), 0);
    EXPECT_EQ(claimed.load(), freed.load());
    EXPECT_GT(claimed.load(), 0);
    // After all threads are through each slot must be free again. A claim that overwrote a free
    // would leave a handle behind, and the slot would be lost for good.
    for (std::int32_t slot = 0; slot < table.Count(); ++slot) EXPECT_EQ(table.HandleOf(slot), 0u) << slot;
}

TEST(VFXPooledEffects, AFullPoolRefusesSilentlyAndAnUnknownNameLeavesTheSlotFree) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        MakeEffect(manager, "fire", 1);
        PooledLevel level(manager);
        ASSERT_EQ(level.Pool().Count(), 256);
        qv_test::LogCapture log;
        std::vector<std::uint32_t> handles;
        // Fills the pool to its last slot without running a frame, so the effects are merely
        // queued to start and none can end and return a slot in between.
        for (int i = 0; i < 256; ++i) handles.push_back(level.Spawn("fire"));
        EXPECT_EQ(std::count(handles.begin(), handles.end(), 0u), 0);
        // A full pool is normal in a busy scene, so it answers with handle 0 and logs nothing,
        // whereas an unknown name, further down, is a mistake in the data and gets a message.
        EXPECT_EQ(level.Spawn("fire"), 0u);
        EXPECT_EQ(log.Lines().find("Effect:"), std::string::npos) << log.Lines();
        // A stopped effect hands its slot back; the next spawn gets it.
        QV::VFXInstance* first = level.InstanceOf(handles[0]);
        // Returned through the manager's pools, as the stop pass does. One slot is then free, so
        // the next spawn has to get this very instance, under a new handle.
        manager.GetPools()->ReleaseInstance(first);
        EXPECT_FALSE(qv_VFX_IsEffectAlive(handles[0]));
        const std::uint32_t again = level.Spawn("fire");
        EXPECT_NE(again, 0u);
        EXPECT_EQ(level.InstanceOf(again), first);
        // Unknown: logged, and the slot stays free for the next spawn.
        manager.GetPools()->ReleaseInstance(level.InstanceOf(handles[1]));
        // A slot is free at this point, so the failure is due to the name. The slot claimed for it
        // has to be given back, which the spawn after it shows.
        EXPECT_EQ(level.Spawn("effects.nope"), 0u);
        EXPECT_NE(log.Lines().find("\nEffect: 'effects.nope' was not found.\n"), std::string::npos) << log.Lines();
        EXPECT_NE(level.Spawn("fire"), 0u);
    });
}

TEST(VFXPooledEffects, ASpawnPlacesTheSlotLumpQueuesItsStartAndArmsItsTimer) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        MakeEffect(manager, "fire", 1);
        PooledLevel level(manager);
        auto* parent = new QV::Lump("car");
        level.root->AttachChild(parent);
        // The parent gets a child before the spawn, so it can be seen that the slot's lump is put
        // in front of the children that are there and not behind them.
        parent->AttachChild(new QV::Lump("wheel"));
        float throttle = 0.5f;
        float aim[3] = {}, spin[3] = {};  // kinds 2 and 5 read three floats
        const QV::VFXChannelBinding bindings[] = {{"throttle", &throttle, 0}, {"aim", aim, 2}, {"spin", spin, 5}};
        qvM34 matrix = *qv_M34_Identity();
        matrix.m[3][1] = 2.0f;
        const std::uint32_t handle = qv_VFX_SpawnEffect("fire", matrix, 2.0f, parent, bindings, 3);
        ASSERT_NE(handle, 0u);
        QV::VFXInstance* instance = level.InstanceOf(handle);
        QV::Lump* slotLump = instance->lump;
        ASSERT_NE(slotLump, nullptr);
        EXPECT_STREQ(slotLump->GetName(), "auto_vfx");
        EXPECT_EQ(parent->GetChild(0), slotLump) << "the slot lump is the parent's first child";
        EXPECT_EQ(slotLump->localMatrix.m[3][1], 2.0f);
        EXPECT_EQ(instance->lifetime, 2.0f);
        EXPECT_EQ(instance->state.load(), QV::VFXInstance::kStartPending);
        EXPECT_TRUE(qv_VFX_IsEffectAlive(handle));
        const auto starts = manager.GetPendingStarts();
        // The spawn itself starts nothing. It queues one start with argument 0, and the timer
        // counts from the frame in which the effect begins to play.
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0], std::make_pair(instance, 0u));
        std::vector<std::uint32_t> valueTypes;
        for (const QV::VFXModifierSubscription& s : instance->GetSubscriptions()) valueTypes.push_back(s.valueType);
        // One component for kind 0 and three for kinds 2 and 5, in the order of the bindings.
        EXPECT_EQ(valueTypes, (std::vector<std::uint32_t>{1u, 3u, 3u}));
        // Pending: a restart does nothing. Playing: it queues argument 1.
        qv_VFX_RestartEffect(handle);
        EXPECT_EQ(manager.GetPendingStarts().size(), 1u);
        // A frame without time is enough to carry out the start and does not use up any of the two
        // seconds.
        manager.Frame(0.0f);
        ASSERT_EQ(instance->state.load(), QV::VFXInstance::kPlaying);
        qv_VFX_RestartEffect(handle);
        EXPECT_EQ(manager.GetPendingStarts(), (std::vector<std::pair<QV::VFXInstance*, std::uint32_t>>{{instance, 1u}}));
        // Moving it marks the slot lump dirty with the new translation.
        qv_VFX_SetEffectPosition(handle, qvV3{1.0f, 2.0f, 3.0f});
        // Just the translation is replaced. The slot's lump is changed directly, so the effect
        // moves without being spawned or started again.
        EXPECT_EQ(slotLump->localMatrix.m[3][2], 3.0f);
        // Handle 0 and unknown handles reach nothing.
        for (std::uint32_t none : {0u, handle + 1000u}) {
            qv_VFX_StopEffect(none, 1);
            qv_VFX_RestartEffect(none);
            EXPECT_FALSE(qv_VFX_IsEffectAlive(none));
        }
        EXPECT_EQ(manager.GetPendingStops().size(), 0u);
    });
}

TEST(VFXPooledEffects, ATimedEffectStopsItselfAndAStoppedOneGivesItsSlotBack) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        MakeEffect(manager, "fire", 1);
        PooledLevel level(manager);
        const std::uint32_t timed = level.Spawn("fire", nullptr, 2.0f);
        QV::VFXInstance* instance = level.InstanceOf(timed);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->lump->parent, level.root) << "without a parent the slot lump hangs under the root";
        // Frame 1 starts it and runs 0.25 s; after 2 s it is over its lifetime in frame 9 and stops (fading).
        int frames = 0;
        // The loop ends when the effect has queued its own stop. The limit of 20 keeps a timer
        // that never runs out from hanging the test.
        while (PendingStopMode(manager, instance) < 0 && frames < 20) {
            qv_VFX_Update(0.25f);
            ++frames;
        }
        EXPECT_EQ(frames, 9);
        EXPECT_EQ(PendingStopMode(manager, instance), 0);
        // The tag goes up by one with each update, so it equals the number of frames the loop has
        // run.
        EXPECT_EQ(qv_VFX_GetFrameTag(), 9u);

        // Stopped at once: the next frame ends it, and it hands its slot back and leaves the tree.
        const std::uint32_t handle = level.Spawn("fire");
        QV::VFXInstance* other = level.InstanceOf(handle);
        QV::Lump* slotLump = other->lump;
        qv_VFX_Update(0.25f);
        ASSERT_TRUE(qv_VFX_IsEffectAlive(handle));
        qv_VFX_StopEffect(handle, 1);
        qv_VFX_Update(0.25f);
        EXPECT_FALSE(qv_VFX_IsEffectAlive(handle));
        EXPECT_EQ(level.Pool().Handles().FindHandle(handle), -1);
        // The slot's lump is out of the tree but still belongs to the pool. The lump and its
        // instance are found under the same slot number, so the pair is ready for the next spawn.
        EXPECT_EQ(slotLump->parent, nullptr);
        EXPECT_EQ(level.Pool().FindLump(slotLump), level.Pool().FindInstance(other));
    });
}

TEST(VFXPooledEffects, AStopLetsGoOfTheCallersValuesAtOnceAndTheEffectKeepsTheirLastOnes) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        MakeEffect(manager, "fire", 1);
        PooledLevel level(manager);
        auto* car = new QV::Lump("car");
        level.root->AttachChild(car);
        // Owners on the heap, so that reading them after they went is caught.
        struct Owner {
            float amount = 0.0f;
            float direction[3] = {};
        };
        // Three ways to ask for a stop, each as a function of handle and lump, so the same checks
        // run for all of them. Each must let go of the caller's values within the call and not
        // when the stop is carried out.
        const struct {
            const char* what;
            void (*stop)(std::uint32_t handle, QV::Lump* car);
        } stops[] = {
            {"fading by handle", [](std::uint32_t handle, QV::Lump*) { qv_VFX_StopEffect(handle, 0); }},
            {"at once by handle", [](std::uint32_t handle, QV::Lump*) { qv_VFX_StopEffect(handle, 1); }},
            {"fading on its lump", [](std::uint32_t, QV::Lump* on) { qv_VFX_StopEffectOnLump(on, 0); }},
        };
        for (const auto& stop : stops) {
            SCOPED_TRACE(stop.what);
            auto owner = std::make_unique<Owner>();
            const QV::VFXChannelBinding bindings[] = {{"amount", &owner->amount, 0}, {"aim", owner->direction, 2}};
            const std::uint32_t handle = qv_VFX_SpawnEffect("fire", *qv_M34_Identity(), 0.0f, car, bindings, 2);
            QV::VFXInstance* instance = level.InstanceOf(handle);
            ASSERT_NE(instance, nullptr);
            qv_VFX_Update(0.25f);
            // Changed after the last frame has run. The effect has not seen these values yet, so
            // finding them in its channels below shows that the copies are taken at the moment of
            // the stop.
            owner->amount = 3.0f;
            owner->direction[0] = 1.0f, owner->direction[1] = 2.0f, owner->direction[2] = 4.0f;
            stop.stop(handle, car);
            // The addresses are kept for comparison only; the owner is freed on the next line, and
            // nothing may be read through them.
            const float* gone[] = {&owner->amount, owner->direction};
            owner.reset();
            // The stop is only queued, the slot keeps its subscriptions until it is freed: they read copies.
            ASSERT_EQ(instance->GetSubscriptions().size(), 2u);
            for (const QV::VFXModifierSubscription& s : instance->GetSubscriptions()) {
                EXPECT_NE(s.source, gone[0]);
                EXPECT_NE(s.source, gone[1]);
            }
            EXPECT_EQ(*instance->GetSubscriptions()[0].source, 3.0f);
            const std::vector<QV::VFXDataChannel*> channels = instance->CopyDataChannels();
            ASSERT_EQ(channels.size(), 2u);
            EXPECT_EQ(channels[0]->GetValues()[0], 3.0f);
            EXPECT_EQ(std::vector<float>(channels[1]->GetValues(), channels[1]->GetValues() + 3),
                      (std::vector<float>{1.0f, 2.0f, 4.0f}));
            // Lets the effect run out, up to twelve frames. The slot is then given back in any
            // case, so the next way of stopping starts from an unused one.
            for (int frame = 0; frame < 12 && qv_VFX_IsEffectAlive(handle); ++frame) qv_VFX_Update(0.25f);
            manager.GetPools()->ReleaseInstance(instance);
        }
    });
}

TEST(VFXPooledEffects, ALumpThatGoesTakesNoPooledLumpWithIt) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        MakeEffect(manager, "fire", 1);
        PooledLevel level(manager);
        auto* car = new QV::Lump("car");
        level.root->AttachChild(car);
        // Its effect reads a value that goes with the car.
        auto speed = std::make_unique<float>(7.0f);
        const QV::VFXChannelBinding binding{"speed", speed.get(), 0};
        // The binding is given by address and the value 7 is never copied while the effect plays,
        // so the effect depends on a variable that in a game would belong to the car.
        const std::uint32_t onCar = qv_VFX_SpawnEffect("fire", *qv_M34_Identity(), 0.0f, car, &binding, 1);
        const std::uint32_t onRoot = level.Spawn("fire");
        QV::VFXInstance* carEffect = level.InstanceOf(onCar);
        QV::Lump* carSlotLump = carEffect->lump;
        // Deleting the car makes the hook take the slot's lump off and stop the effect. In
        // contrast to an ordinary stop the last value is not copied but replaced by 0, and the
        // value itself is freed just after that.
        delete car;
        const float* gone = speed.get();
        speed.reset();
        ASSERT_EQ(carEffect->GetSubscriptions().size(), 1u);
        EXPECT_NE(carEffect->GetSubscriptions()[0].source, gone);
        EXPECT_EQ(*carEffect->GetSubscriptions()[0].source, 0.0f) << "the value may have gone before the lump";
        // The slot lump is off the tree and still the pool's; its instance's stop is queued.
        EXPECT_EQ(level.Pool().FindLump(carSlotLump), level.Pool().FindInstance(carEffect));
        EXPECT_EQ(carSlotLump->parent, nullptr);
        EXPECT_EQ(level.Pool().Handles().FindHandle(onCar), -1);
        EXPECT_EQ(PendingStopMode(manager, carEffect), 0);
        // The level root goes too: the root's pooled lump survives it.
        QV::Lump* rootSlotLump = level.InstanceOf(onRoot)->lump;
        delete level.root;
        // The level's destructor deletes the root as well, so the pointer has to be cleared after
        // the test has done it.
        level.root = nullptr;
        EXPECT_EQ(rootSlotLump->parent, nullptr);
        EXPECT_EQ(level.Pool().GetRoot(), nullptr);
        const std::uint32_t rootless = level.Spawn("fire");
        ASSERT_NE(rootless, 0u);
        EXPECT_EQ(level.InstanceOf(rootless)->lump->parent, nullptr) << "without a root it hangs nowhere";
    });
}

TEST(VFXPooledEffects, StoppingOnALumpFindsTheSlotLumpOrElseTheBinding) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        MakeEffect(manager, "fire", 1);
        PooledLevel level(manager);
        auto* car = new QV::Lump("car");
        level.root->AttachChild(car);
        const std::uint32_t onCar = level.Spawn("fire", car);
        const std::uint32_t other = level.Spawn("fire");
        manager.Frame(0.0f);  // both play
        QV::VFXInstance* carEffect = level.InstanceOf(onCar);
        QV::VFXInstance* otherEffect = level.InstanceOf(other);
        // The car is not a slot's lump, so the search goes on to the effects that were spawned
        // with it as their parent. The second call names the slot's lump directly, and there the
        // first search finds it.
        qv_VFX_StopEffectOnLump(car, 0);
        EXPECT_EQ(PendingStopMode(manager, carEffect), 0);
        qv_VFX_StopEffectOnLump(otherEffect->lump, 1);
        EXPECT_EQ(PendingStopMode(manager, otherEffect), 1);
        const std::size_t queued = manager.GetPendingStops().size();
        // The root carries pooled effects below it, but an effect spawned without a parent is not
        // bound to the root. Stopping on the root must therefore not end all the free effects of
        // the level.
        qv_VFX_StopEffectOnLump(level.root, 1);
        qv_VFX_StopEffectOnLump(nullptr, 1);
        EXPECT_EQ(manager.GetPendingStops().size(), queued) << "nothing for a lump without a pooled effect";
    });
}

}  // namespace qv_vfx_manager_test::pooled

namespace qv_vfx_manager_test::functions {

// Runs a scenario after the engine's effects start-up with the parameters, in a child process (the
// effects' state is process-wide), and shuts the effects down after it.
template <class Scenario>
void AfterInit(const qvVFXStartParameters& parameters, Scenario scenario,
               qv_test::SourceLocation where = qv_test::SourceLocation::current()) {
    // In contrast to the helper with the bare server, this one goes through the engine's own
    // start-up, which sets up the pools, the recorders and the default channels. The scenario
    // therefore gets a manager that is complete, with pools of the sizes given in the parameters.
    qv_test::RunInChild(
        [&] {
            qv_test::TempFolder folder;
            g_scripts = folder.Path();
            qv_File_Init();
            qv_LuaScript_SetFileHooks(&kHooks);
            qv_Lua_InstallActiveDataHooks();
            QV_CHILD_CHECK(qv_Service_CreateActiveData() != nullptr);
            qv_VFX_ResetGlobals();  // as the engine's start-up does: earlier tests of this process used them
            QV_CHILD_CHECK(!qv_VFX_IsInitialised()) << "initialised before the start-up";
            qv_VFX_Init(parameters);
            QV_CHILD_CHECK(qv_VFX_IsInitialised()) << "not initialised after the start-up";
            scenario(QV::VFXManagerServer::Instance()->GetManager());
            // The effects are shut down while the Lua context still exists, and the check after it
            // makes sure that nothing counts as initialised when the active data goes.
            qv_VFX_Shutdown();
            QV_CHILD_CHECK(!qv_VFX_IsInitialised()) << "still initialised after the shut-down";
            qv_Service_DeleteActiveData();
            qv_LuaScript_SetFileHooks(nullptr);
        },
        where);
}

TEST(VFXFunctions, StartUpTakesTheArenaCapacityAndPoolSizesFromTheBlock) {
    struct Case {
        std::uint32_t memory;
        std::int32_t instances, tendrils;
        std::uint32_t capacity;
        // Three quarters of the memory become the capacity: 0x100000 gives 786432 and 1000 gives
        // 750. A pool has at least two slots, so 1 and -5 both become 2, while 7 is taken as it
        // is.
        std::int32_t instanceSlots, tendrilSlots;
    } const cases[] = {
        {0x100000, 256, 32, 786432, 256, 32},
        {0, 1, 1, 0, 2, 2},
        {1000, -5, 7, 750, 2, 7},
    };
    for (const Case& c : cases) {
        AfterInit({c.memory, c.instances, c.tendrils}, [&](QV::VFXManager& manager) {
            QV_CHILD_CHECK(manager.GetRecordCapacity() == c.capacity) << "capacity " << manager.GetRecordCapacity();
            // The float timelines record their changes into a ring as large as the data channels'.
            QV_CHILD_CHECK(qv_Timeline_GetRecorderCapacity() == c.capacity &&
                           qv_VFXDataChannel_GetCapacity() == c.capacity)
                << "timeline capacity " << qv_Timeline_GetRecorderCapacity();
            {
                // The settings that make a timeline recordable are put on a first object, and the
                // second is built from it. The second is the one that is live and recorded, which
                // is what brings the recorder into being if there is any capacity.
                TimelineProperty<float> made(2.5f);
                made.kind = TimelineProperty<float>::kRecordableFloat;
                made.key = 9;
                TimelineProperty<float> live(made);
                QV_CHILD_CHECK(qv_Timeline_HasRecorder() == (c.capacity > 0)) << "a recorder only with a capacity";
                live.MarkChanged();
                QV_CHILD_CHECK(live.TakeChange(false));
                QV_CHILD_CHECK(live.GetRecordedValue(9) == (c.capacity > 0 ? 2.5f : 0.0f))
                    << "recorded " << live.GetRecordedValue(9);
            }
            QV::VFXPooledEffects* pools = manager.GetPooledEffects();
            QV_CHILD_CHECK(pools && pools->Instances().Count() == c.instanceSlots &&
                           pools->Tendrils().Count() == c.tendrilSlots)
                << "pool sizes";
            if (c.capacity == 0) {
                // With no memory there is no arena to play effects back from, so the manager has
                // to go on as if each frame were live, even while the replay plays.
                BeginPlayback();
                QV_CHILD_CHECK(manager.IsLive()) << "without an arena every frame is live";
            }
        });
    }
}

TEST(VFXFunctions, LookUpsSettingsAndCounters) {
    AfterInit({}, [](QV::VFXManager&) {
        qv_test::LogCapture log;
        // Both an empty name and a null pointer are accepted as "no effect" and must not appear in
        // the log, since components without a secondary effect ask this way.
        QV_CHILD_CHECK(qv_VFX_GetEffect("", 0) == nullptr && qv_VFX_GetEffect(nullptr, 0) == nullptr);
        QV_CHILD_CHECK(log.Lines().empty()) << "an empty name logs nothing: " << log.Lines();
        struct Level {
            int set, used, emitters, perBehaviour;
            // Levels outside 1 to 6 are moved to the nearer end, so 0 behaves as 1 and 9 as 6.
            // Besides the limits a level carries the emission scale: 0.6 at the lowest and 1 from
            // level 4 upwards in the rows shown.
            float scale;
        } const levels[] = {{1, 1, 128, 8, 0.6f}, {4, 4, 512, 64, 1.0f}, {6, 6, 512, 128, 1.0f},
                            {0, 1, 128, 8, 0.6f}, {9, 6, 512, 128, 1.0f}};
        for (const Level& l : levels) {
            qv_VFX_SetDetailLevel(l.set);
            QV_CHILD_CHECK(qv_VFX_GetDetailLevel() == l.used && qv_VFX_GetMaxEmitters() == l.emitters &&
                           qv_VFX_GetMaxEmittersPerBehaviour() == l.perBehaviour && qv_VFX_GetEmissionScale() == l.scale)
                << "detail level " << l.set;
        }
        // The loop has already asked for level 9 once. Asking again must not log again, so a game
        // that sets the level in each frame does not fill its log.
        qv_VFX_SetDetailLevel(9);
        QV_CHILD_CHECK(qv_test::LogCapture::Count("VFX detail level 9 is outside 1..6; using 6.") == 1)
            << "a rejected level is told once: " << log.Lines();
        QV_CHILD_CHECK(qv_test::LogCapture::Count("VFX detail level 0 is outside") == 1) << log.Lines();
        QV_CHILD_CHECK(qv_VFX_GetUnitScale() == 1.0f);
        QV_CHILD_CHECK(qv_VFX_NextParticleId() == 1 && qv_VFX_NextParticleId() == 2);
        qv_VFX_Reset();
        QV_CHILD_CHECK(qv_VFX_NextParticleId() == 1) << "a reset starts the ids again";
    });
}

TEST(VFXFunctions, GameStartsAndStopsAreRefusedWhileARecordingPlaysBack) {
    AfterInit({}, [](QV::VFXManager& manager) {
        instances::MakeEffect(manager, "fire", 1);
        auto* root = new QV::Lump("level");
        qv_VFX_SetRoot(root);
        // Spawned while live, so that there is an effect to stop once playback has begun. The
        // refusals below are then due to the playback and not to a missing effect.
        const std::uint32_t handle = qv_VFX_SpawnEffect("fire", *qv_M34_Identity(), 0.0f, nullptr);
        QV_CHILD_CHECK(handle != 0 && qv_VFX_IsEffectAlive(handle)) << "spawned before the playback";
        BeginPlayback();
        QV_CHILD_CHECK(qv_VFX_SpawnEffect("fire", *qv_M34_Identity(), 0.0f, nullptr) == 0) << "spawn refused";
        QV_CHILD_CHECK(qv_VFX_SpawnEffectAt("fire", qvV3{0, 0, 0}, nullptr) == 0) << "spawn at refused";
        QV_CHILD_CHECK(qv_VFX_SpawnTendril("arc", QV::VFXTendrilStart{}) == 0) << "tendril refused";
        const std::size_t stops = manager.GetPendingStops().size();
        // A stop carried out now would end an effect that the recording still shows. It is ignored
        // and not queued for later, hence the unchanged length of the list.
        qv_VFX_StopEffect(handle, 1);
        QV_CHILD_CHECK(manager.GetPendingStops().size() == stops) << "stop refused";
        QV_CHILD_CHECK(qv_VFX_IsEffectAlive(handle)) << "the query still answers";
        qv_VFX_Unload();
        QV_CHILD_CHECK(!qv_VFX_IsActive());
        delete root;
    });
}

TEST(VFXFunctions, StatisticsSampleEveryPeriodAndResetTheCounters) {
    AfterInit({}, [](QV::VFXManager&) {
        struct Case {
            // The period is the number of frames left out between two measured ones: 0 measures
            // each frame, and 3 measures frames 3, 7 and 11.
            std::uint32_t period;
            std::vector<int> measured;  // of frames 0..11
        } const cases[] = {{0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}, {3, {3, 7, 11}}};
        for (const Case& c : cases) {
            qv_VFX_SetSamplingPeriod(c.period);
            qv_ResetRenderStatCounters();
            // The counter belongs to the process and would carry over from the case before, which
            // would shift all measured frames.
            qv_VFX_Globals().samplingCounter = 0;
            std::vector<int> measured;
            for (int frame = 0; frame < 12; ++frame) {
                qv_VFX_AddDrawTime(100);
                qv_VFX_AddAsyncTime(40);
                if (qv_VFX_StepStatisticsSampling()) {
                    measured.push_back(frame);
                    QV_CHILD_CHECK(qv_VFX_Globals().grossTime.load() == 0 && qv_VFX_Globals().maxDrawTime.load() == 0)
                        << "a measured frame resets the counters";
                }
            }
            QV_CHILD_CHECK(measured == c.measured) << "period " << c.period;
        }
        // The last frame of both cases was a measured one, so the counters start from 0 here. The
        // largest single times are kept apart for draw and async work, 300 and 50, while the total
        // adds everything up: 300 + 100 + 50 = 450.
        qv_VFX_AddDrawTime(300);
        qv_VFX_AddDrawTime(100);
        qv_VFX_AddAsyncTime(50);
        QV_CHILD_CHECK(qv_VFX_Globals().maxDrawTime.load() == 300 && qv_VFX_Globals().maxAsyncTime.load() == 50 &&
                       qv_VFX_Globals().grossTime.load() == 450)
            << "maxima and the gross total";
    });
}


// The diagnostics' statistics display, driven by the graphics frame: a measured frame's figures become the
// texts and one sample of each series, and the graph's scale follows the gross time; frames between
// measured ones add no sample (a measured step starts the counters afresh); with the diagnostics off the
// frame leaves it alone.
TEST(VFXFunctions, TheStatisticsDisplayTakesEachMeasuredFrame) {
    AfterInit({}, [](QV::VFXManager&) {
        const qvVFXStatisticsDisplay& display = qv_VFX_GetStatisticsDisplay();
        QV_CHILD_CHECK(display.graph.maximum == 2.0f && display.graph.x == 80 && display.graph.divisions == 10);
        // A frame with the diagnostics off comes first, so the sample count of 0 is known to be
        // the display's doing and not that of the sampling period.
        qv_Graphics_FrameUpdate(false);
        QV_CHILD_CHECK(display.grossTime.count == 0) << "diagnostics off: nothing sampled";

        qv_VFX_SetDiagnostics(true);
        qv_VFX_SetSamplingPeriod(1);  // every second frame is measured
        qv_VFX_Globals().samplingCounter = 0;
        qv_ResetRenderStatCounters();
        const std::uint32_t gross[] = {5000, 30000, 7000, 1000};
        std::uint32_t samples = 0;
        for (int frame = 0; frame < 8; ++frame) {
            // Asked before the frame is updated, since the update moves the sampling on. It says
            // whether the figures added in this round are going to be shown.
            const bool measured = qv_VFX_IsSampling();
            qv_VFX_Globals().stats.drawn = 12;
            qv_VFX_AddEmissions(3);
            // The time is split between draw and async work in two halves that add up to the
            // wanted total, also when it is odd. The index follows the samples taken, so a total
            // is used until it has been measured once.
            qv_VFX_AddDrawTime(gross[samples % 4] / 2);
            qv_VFX_AddAsyncTime(gross[samples % 4] - gross[samples % 4] / 2);
            qv_Graphics_FrameUpdate(false);
            if (!measured) continue;
            ++samples;
            QV_CHILD_CHECK(display.grossTime.count == samples) << "frame " << frame;
            // A graph value is the time multiplied by 0.0001, so 5000 shows as 0.5 and 30000 as
            // 3.0. The text further down uses milliseconds, and there 7000 reads as 7.00ms.
            const float latest = display.grossTime.FromOldest(samples - 1);
            QV_CHILD_CHECK(std::fabs(latest - static_cast<float>(gross[(samples - 1) % 4]) * 0.0001f) < 1e-6f)
                << "frame " << frame << ": " << latest;
        }
        QV_CHILD_CHECK(samples == 3) << samples;  // frames 2, 4 and 6 (frame 0 only starts the sampling)
        QV_CHILD_CHECK(std::string(display.texts[1]) == "total particles drawn: 12") << display.texts[1];
        QV_CHILD_CHECK(std::string(display.texts[3]) == "total emissions this frame: 3") << display.texts[3];
        QV_CHILD_CHECK(std::string(display.texts[4]) == "gross time cost 7.00ms") << display.texts[4];
        // The second sample had a total of 30000, of which half was draw time: 15000 * 0.0001 =
        // 1.5. The scale checked below follows from the steps before it: it was 2.0 after the
        // first sample, 3.0 + 2.0 / 10 = 3.2 after the second, and is 3.0 + 3.2 / 10 = 3.32 after
        // the third.
        QV_CHILD_CHECK(display.drawTime.FromOldest(1) == 1.5f) << display.drawTime.FromOldest(1);
        // The scale: the largest gross sample (3.0) plus the scale before over the ten divisions.
        QV_CHILD_CHECK(std::fabs(display.graph.maximum - (3.0f + 3.2f / 10.0f)) < 1e-4f) << display.graph.maximum;
        qv_VFX_SetDiagnostics(false);
    });
}

// Dynamic vertex pools that place every block (no GPU memory): the ranges they handed out.
struct KeptVertices : IDynamicVertexPools {
    // Notes the size and the format of each block and ignores the vertices themselves. The ranges
    // are kept on the heap, since the caller holds the returned pointer while later blocks make
    // the vector grow.
    qvDynamicVertexRange* Place(const qvDynamicVertexDesc& header, const void*, std::uint32_t, std::uint32_t count) override {
        ranges.push_back(std::make_unique<qvDynamicVertexRange>());
        ranges.back()->count = count;
        ranges.back()->stride = header.stride;
        ranges.back()->format = header.format;
        return ranges.back().get();
    }
    std::vector<std::unique_ptr<qvDynamicVertexRange>> ranges;
};

// A tendril the scripts' VFX object starts follows the remembered points themselves: a later call with
// new points moves its ends too, and the object's end stops it before its points go.
TEST(VFXFunctions, ScriptTendrilsFollowTheRememberedPoints) {
    AfterInit({0x100000, 8, 4}, [](QV::VFXManager& manager) {
        qv_test::LogCapture log;
        WriteScript("effects.tendrils.zap", "module(..., vfx_tendril)\ntexture = ''\n");
        QV::VFXTendrilPool& pool = manager.GetPooledEffects()->Tendrils();
        QV::VFXLightningTendril* tendril = nullptr;
        {
            // The object has a scope of its own because its end is tested too. The tendril belongs
            // to the pool and not to the object, so the pointer to it can still be read after the
            // scope.
            CVfxImp object;
            const std::uint32_t handle =
                object.PlayTendril("effects.tendrils.zap", 0.0f, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10.0f}, {0.0f, 1.0f, 0.0f});
            QV_CHILD_CHECK(handle != 0);
            tendril = dynamic_cast<QV::VFXLightningTendril*>(pool.Tendril(pool.Handles().FindHandle(handle)));
            QV_CHILD_CHECK(tendril && tendril->GetBolt() && tendril->GetTargetEnd().z == 10.0f);
            // The second call names a script that does not exist and returns 0, yet the new points
            // are remembered. The tendril from the first call reads those same points, so its end
            // is at 20 after the next frames.
            QV_CHILD_CHECK(object.PlayTendril("effects.tendrils.unknown", 0.0f, {0.0f, 0.0f, 0.0f},
                                              {0.0f, 0.0f, 20.0f}, {0.0f, 0.0f, 0.0f}) == 0);
            manager.Frame(0.1f);
            manager.Frame(0.1f);
            QV_CHILD_CHECK(tendril && tendril->GetTargetEnd().z == 20.0f) << "the first tendril's end moved";
        }
        // The points went with the object, so the tendril must have been stopped before, with no
        // bolt left and no lump or point that it would still follow.
        QV_CHILD_CHECK(tendril && tendril->GetBolt() == nullptr && !tendril->Follows(nullptr));
    });
}

// Pooled tendrils through the engine's functions: an unknown script is refused and logged; a tendril's bolt
// runs between the two lumps with its end effect at the target, keeps its end while the target is 500
// units or more below the source, keeps its bolt when bound to its script again, and once the bolt ends
// the next frame stops it (the end effect fading out) and frees its slot.
TEST(VFXFunctions, TendrilsRunTheirScriptsBoltsBetweenTheirLumpsUntilItEnds) {
    AfterInit({0x100000, 8, 4}, [](QV::VFXManager& manager) {
        qv_test::LogCapture log;
        instances::MakeEffect(manager, "spark", 1);
        WriteScript("effects.tendrils.zap", "module(..., vfx_tendril)\nend_effect = 'spark'\ntexture = ''\n");
        QV::Lump source("source"), target("target");
        target.localMatrix.m[3][2] = 10.0f;
        target.MarkMatrixDirty();
        // The ends are given as two lumps and an offset. The target is 10 away along z and the
        // offset lifts the end by 1, so the bolt's end is expected at y = 1 and z = 10.
        QV::VFXTendrilStart start;
        start.from = &source;
        start.to = &target;
        start.toOffset = {0.0f, 1.0f, 0.0f};

        QV_CHILD_CHECK(qv_VFX_SpawnTendril("effects.tendrils.nope", start) == 0);
        QV_CHILD_CHECK(qv_test::LogCapture::Count("Tendril: 'effects.tendrils.nope' was not found.") == 1) << log.Lines();
        QV::VFXTendrilPool& pool = manager.GetPooledEffects()->Tendrils();
        // The refused spawn had claimed a slot before it found out that the script does not exist.
        // None of the slots may still have a handle afterwards.
        for (std::int32_t slot = 0; slot < pool.Count(); ++slot)
            QV_CHILD_CHECK(pool.Handles().HandleOf(slot) == 0) << "the refused tendril's slot is free again";

        const std::uint32_t handle = qv_VFX_SpawnTendril("effects.tendrils.zap", start);
        QV_CHILD_CHECK(handle != 0 && qv_VFX_IsTendrilAlive(handle));
        const std::int32_t slot = pool.Handles().FindHandle(handle);
        auto* tendril = dynamic_cast<QV::VFXLightningTendril*>(pool.Tendril(slot));
        QV_CHILD_CHECK(tendril && tendril->GetBolt()) << "a lightning tendril with its bolt";
        QV_CHILD_CHECK(manager.GetActiveTendrils() == std::vector<QV::VFXTendrilObject*>{tendril});
        QV_CHILD_CHECK(tendril->GetEndEffect() != 0 && qv_VFX_IsEffectAlive(tendril->GetEndEffect()));
        QV_CHILD_CHECK(tendril->GetBeginEffect() == 0) << "the script names no begin effect";
        QV_CHILD_CHECK(tendril->GetTargetEnd().z == 10.0f && tendril->GetTargetEnd().y == 1.0f);

        manager.Frame(0.1f);
        manager.Frame(0.1f);
        QV_CHILD_CHECK(tendril->GetBolt()->pointCount > 1) << "the bolt draws its path";
        // 600 below the source is past the limit of 500, so the bolt keeps the end it had at y =
        // 1. At -100 the target is followed again, and with the offset that gives -99.
        target.localMatrix.m[3][1] = -600.0f;
        target.MarkMatrixDirty();
        manager.Frame(0.1f);
        manager.Frame(0.1f);
        QV_CHILD_CHECK(tendril->GetTargetEnd().y == 1.0f) << "a target far below is not followed";
        target.localMatrix.m[3][1] = -100.0f;
        target.MarkMatrixDirty();
        manager.Frame(0.1f);
        manager.Frame(0.1f);
        QV_CHILD_CHECK(tendril->GetTargetEnd().y == -99.0f) << "followed again once it rose";

        QV::VFXLightningBolt* bolt = tendril->GetBolt();
        // Binding the script that is already bound must not end the bolt, which is compared by its
        // address. Otherwise each repeated call would make a running tendril start anew.
        QV_CHILD_CHECK(tendril->SetScript("effects.tendrils.zap") && tendril->GetBolt() == bolt) << "the same script";
        // The reservation hands back the script it grew (the one the tendril runs); none for an unknown name.
        QV_CHILD_CHECK(qv_VFX_ReserveTendrilBolts("effects.tendrils.zap", 2) == tendril->GetScript());
        QV_CHILD_CHECK(qv_VFX_ReserveTendrilBolts("effects.tendrils.unknown", 2) == nullptr);

        // The slot lump carries the tendril; a view's collection builds the meshes once a frame and
        // queues the bolt in the second translucent bucket (the script's own material is flagged 0x800000).
        QV::Lump* lump = pool.SlotLump(slot);
        QV_CHILD_CHECK(lump->GetObject() == static_cast<QV::LumpObject*>(tendril));
        QV_CHILD_CHECK(lump->flags & QV::Lump::WORLD_ABSOLUTE);
        // Takes the place of the real vertex pools to count the blocks. It is a local object, so
        // the pools are set back to null before it goes.
        KeptVertices vertices;
        qv_DynamicVertices_SetPools(&vertices);
        QV::Graphics::DrawList list;
        tendril->CollectDrawItems(lump, 0, &list);
        // The second call stands for a second view in the same frame. The list gets another item
        // for it, but the meshes are not built again, so the number of blocks equals the number of
        // render items.
        tendril->CollectDrawItems(lump, 0, &list);
        QV_CHILD_CHECK(list.buckets[QV::Graphics::kBucketTranslucentSecond].size() == 2);
        QV_CHILD_CHECK(!tendril->GetRenderItems().empty());
        QV_CHILD_CHECK(vertices.ranges.size() == tendril->GetRenderItems().size()) << "built once for the frame";
        QV_CHILD_CHECK(tendril->TestVisibility(nullptr, lump, 0) == 2);
        qv_DynamicVertices_SetPools(nullptr);
        // A copy of the slot lump carries a tendril of its own on the same script, stopped: the running one
        // keeps its bolt and its lump.
        {
            QV::Lump copy("copy");
            QV::LumpObject* copied = tendril->Instantiate();
            auto* other = dynamic_cast<QV::VFXLightningTendril*>(copied);
            QV_CHILD_CHECK(other && other != tendril) << "the copy shares the tendril";
            QV_CHILD_CHECK(other && other->GetScript() == tendril->GetScript() && other->GetBolt() == nullptr);
            // The copy hands its object to a lump of its own and gives up the creator's reference.
            // Nothing of the running tendril may change by that: it keeps its bolt, and its lump
            // still names it and not the copy.
            copy.SetObject(copied);
            copied->Release();
            QV_CHILD_CHECK(tendril->GetBolt() == bolt && lump->GetObject() == static_cast<QV::LumpObject*>(tendril));
            QV_CHILD_CHECK(other && other->TestVisibility(nullptr, &copy, 0) == 0) << "a stopped copy is never seen";
        }
        // The light filter takes a directional light only.
        {
            const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            QV::Lump sun("sun"), lamp("lamp"), bare("bare");
            // Kind 0 is the directional light and kind 1 is one of another sort. The third lump
            // stays without a light, so all three answers of the filter are seen, along with that
            // for no lump at all.
            for (auto [light, kind] : {std::pair{&sun, 0}, std::pair{&lamp, 1}}) {
                QV::Light* made = QV::qv_Light_Create(kind, colour, 10.0f, 20.0f, 40.0f, 1.0f, 0, nullptr, 256, 256, 0.0f, 1.0f, 1.0f);
                light->SetObject(made);
                made->Release();
            }
            QV_CHILD_CHECK(tendril->IsLitBy(&sun, lump)) << "a directional light";
            QV_CHILD_CHECK(!tendril->IsLitBy(&lamp, lump)) << "a light of another kind";
            QV_CHILD_CHECK(!tendril->IsLitBy(&bare, lump) && !tendril->IsLitBy(nullptr, lump)) << "no light";
        }

        const std::uint32_t effect = tendril->GetEndEffect();
        const std::size_t stops = manager.GetPendingStops().size();
        // 80 frames of a tenth of a second are 8 seconds, enough for the 5.4 seconds of life and
        // fade together. The loop ends as soon as the handle is no longer alive.
        for (int i = 0; i < 80 && qv_VFX_IsTendrilAlive(handle); ++i) manager.Frame(0.1f);
        QV_CHILD_CHECK(!qv_VFX_IsTendrilAlive(handle)) << "the bolt ended (1.8 s of life and 3.6 s of fade)";
        QV_CHILD_CHECK(pool.Handles().FindHandle(handle) < 0) << "its slot is free";
        QV_CHILD_CHECK(manager.GetActiveTendrils().empty());
        QV_CHILD_CHECK(tendril->GetBolt() == nullptr && tendril->GetEndEffect() == 0);
        // The end effect can be seen in either of two states: its stop is still queued, or the
        // frame has carried it out already and the effect is gone. Both mean that the tendril has
        // stopped it.
        QV_CHILD_CHECK(manager.GetPendingStops().size() == stops + 1 || !qv_VFX_IsEffectAlive(effect))
            << "the end effect was stopped";
        QV_CHILD_CHECK(tendril->GetScript()->GetBoltPool().GetInUse() == 0) << "every bolt record is free";
        QV_CHILD_CHECK(tendril->TestVisibility(nullptr, lump, 0) == 0) << "no bolt, never visible";
        QV::Graphics::DrawList after;
        tendril->CollectDrawItems(lump, 0, &after);
        QV_CHILD_CHECK(after.IsEmpty()) << "and never drawn";
    });
}


// The replay's tendril items: binding the script, the start and the stop are recorded; played backwards
// the stop starts the tendril again between the recorded ends, the start stops it and the script change
// unbinds the script; forwards the script comes back.
TEST(VFXFunctions, TendrilStartsStopsAndScriptsPlayBothWays) {
    AfterInit({0x100000, 8, 4}, [](QV::VFXManager&) {
        BeginRecording();
        qv_AR_RecordSwitchOn();
        qv_VfxRec_RegisterSessionTypes();
        qvARSessionType* type = qv_VFX_Globals().tendrilType;
        QV_CHILD_CHECK(type != nullptr);
        WriteScript("effects.tendrils.zap", "module(..., vfx_tendril)\n");
        QV::Lump source("source"), target("target");
        target.localMatrix.m[3][2] = 10.0f;
        target.MarkMatrixDirty();
        QV::VFXTendrilStart start;
        start.from = &source;
        start.to = &target;
        // Spawning records two items, the binding of the script and the start with both ends; the
        // stop below adds the third. The ticks then commit them.
        const std::uint32_t handle = qv_VFX_SpawnTendril("effects.tendrils.zap", start);
        QV_CHILD_CHECK(handle != 0);
        QV::VFXTendrilPool& pool = QV::VFXManagerServer::Instance()->GetManager().GetPooledEffects()->Tendrils();
        auto* tendril = dynamic_cast<QV::VFXLightningTendril*>(pool.Tendril(pool.Handles().FindHandle(handle)));
        QV_CHILD_CHECK(tendril != nullptr);
        QV::VFXLightningScript* zap = tendril->GetScript();
        qv_VFX_StopTendril(handle);
        QV_CHILD_CHECK(tendril->GetBolt() == nullptr);
        qv_Mechanics_Tick();
        qv_Mechanics_Tick();
        QV_CHILD_CHECK(type->items_recorded == 3u) << type->items_recorded;

        // The payload differs in length from kind to kind, so it is kept as bytes. The value that
        // comes with the item is not an object but its kind, and the size of the payload is asked
        // for with it.
        struct Item {
            void* object;
            std::vector<std::uint8_t> payload;
        };
        std::vector<Item> items;
        QV_CHILD_CHECK(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr) == 0);
        qv_AR_Walk(type, nullptr, kQvARWalkAllObjects,
                   [](qvARSessionType* seen, void* object, const void* payload, std::int32_t, void* user) {
                       if (seen != qv_VFX_Globals().tendrilType) return false;
                       const int size = qv_VFXReplay_TendrilItemSize(object, payload);
                       const auto* bytes = static_cast<const std::uint8_t*>(payload);
                       static_cast<std::vector<Item>*>(user)->push_back({object, {bytes, bytes + size}});
                       return false;
                   },
                   0, nullptr, &items, 0, nullptr, nullptr);
        QV_CHILD_CHECK(items.size() == 3u);
        std::reverse(items.begin(), items.end());  // the walk gives the newest first
        const auto code = [](const Item& item) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(item.object)); };
        QV_CHILD_CHECK(code(items[0]) == kQvVfxTendrilScript && code(items[1]) == kQvVfxTendrilStarted &&
                       code(items[2]) == kQvVfxTendrilStopped);

        const auto undo = [&](const Item& item) { qv_VFXReplay_TendrilUndo(type, item.payload.data(), nullptr, item.object, -1.0f); };
        const auto redo = [&](const Item& item) { qv_VFXReplay_TendrilRedo(type, item.payload.data(), nullptr, item.object, 1.0f); };

        // The items are undone from the newest to the oldest, as the replay does when it runs
        // backwards, and then played forwards in their first order. Each handler relies on the
        // state that its neighbour leaves: a start can be played only after the script has been
        // bound.
        undo(items[2]);
        QV_CHILD_CHECK(tendril->GetBolt() != nullptr) << "back before its stop it runs";
        QV_CHILD_CHECK(tendril->GetTargetEnd().z == 10.0f) << "between the recorded ends";
        // The effects at a tendril's ends are recorded on their own, so starting the tendril
        // during playback must not spawn them a second time.
        QV_CHILD_CHECK(tendril->GetEndEffect() == 0) << "no effects spawned during playback";
        undo(items[1]);
        QV_CHILD_CHECK(tendril->GetBolt() == nullptr) << "before its start it does not";
        undo(items[0]);
        QV_CHILD_CHECK(tendril->GetScript() == nullptr) << "nor has it a script";
        redo(items[0]);
        QV_CHILD_CHECK(tendril->GetScript() == zap);
        redo(items[1]);
        QV_CHILD_CHECK(tendril->GetBolt() != nullptr);
        redo(items[2]);
        QV_CHILD_CHECK(tendril->GetBolt() == nullptr);
        qv_AR_StopPlayback();
    });
}

// A component that names no modifier module takes the engine's default channels: a three-component live
// value published for the emission direction drives it through their default channel, as long as the
// effects run.
TEST(VFXFunctions, ComponentsWithoutAModifierTakeTheDefaultChannels) {
    AfterInit({0x100000, 16, 4}, [](QV::VFXManager& manager) {
        QV_CHILD_CHECK(qv_VFX_GetDefaultModifierChannels() != nullptr) << "no default channels after the start-up";
        WriteScript("effects.components.flame", "module(..., vfx_component)\n");
        WriteScript("effects.fire",
                    "module(..., vfx_effect)\n"
                    "components = { { name = 'flame' }, { name = 'flame', modifier = 'missing' } }\n");
        qv_vfx_manager_test::instances::Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        // Three values that are easy to tell apart, published for the emission direction. Their
        // length is about 9.85, so the y part of the normalised direction is about -0.41.
        const float aim[3] = {0.25f, -4.0f, 9.0f};
        instance.SubscribeModifierChannel("aim", aim, 2);
        QV_CHILD_CHECK(instance.SetEffect("fire")) << "fire not set";
        instance.ProcessRequest(0);
        QV_CHILD_CHECK(instance.CopyEmitters().size() == 2u) << "emitters " << instance.CopyEmitters().size();
        for (std::int32_t component = 0; component < 2; ++component) {
            // The values of an emission as the modifiers see them, one for each parameter. The
            // rate in the first place is set to 1 because a component that does not emit would not
            // be modified.
            float slots[QV::kVFXModifierParameters] = {};
            slots[0] = 1.0f;  // emitting
            instance.ApplyEmitterModifiers(component, slots, nullptr);
            // The first component names no modifier and gets the engine's default channels. The
            // second names a module that does not exist and gets none at all: a wrong name is not
            // treated like a missing one.
            const bool driven = component == 0;  // a modifier name that finds no module gives no channels
            QV_CHILD_CHECK((slots[2] == aim[0] && slots[3] == aim[1] && slots[4] == aim[2]) == driven)
                << "component " << component << ": " << slots[2] << ", " << slots[3] << ", " << slots[4];
            // As an emission's link: the aim, normalised, overrides the direction.
            QV::VFXBehaviour behaviour("flame");
            QV::VFXEmissionParams emission;
            emission.rate = 1.0f;
            // The link ties an emission to one component of one instance. Through it the same
            // channels take effect as in the direct call above, with the direction brought to
            // length 1.
            const QV::VFXEmissionLink link{&instance, component};
            qv_VfxEmit_ComputeLinkValues(behaviour, &link, nullptr, &emission);
            const float length = std::sqrt(aim[0] * aim[0] + aim[1] * aim[1] + aim[2] * aim[2]);
            QV_CHILD_CHECK(emission.hasDirection == driven) << "component " << component;
            QV_CHILD_CHECK(!driven || std::fabs(emission.direction.y - aim[1] / length) < 1e-6f) << emission.direction.y;
        }
        // No link: the neutral values (factors 1, the behaviour's life, no direction), the rate kept.
        QV::VFXBehaviour behaviour("flame");
        behaviour.particleLife = 2.5f;
        QV::VFXEmissionParams emission;
        emission.rate = 3.0f;
        // Set to values other than the neutral ones, so that the call without a link can be seen
        // to overwrite them. The rate is the exception; it comes from the timeline and has to stay
        // at 3.
        emission.alpha = emission.red = emission.shapeScale = 0.25f;
        emission.hasDirection = true;
        qv_VfxEmit_ComputeLinkValues(behaviour, nullptr, nullptr, &emission);
        QV_CHILD_CHECK(emission.rate == 3.0f && emission.life == 2.5f && !emission.hasDirection);
        QV_CHILD_CHECK(emission.alpha == 1.0f && emission.red == 1.0f && emission.shapeScale == 1.0f);
        (void)manager;
    });
}

}  // namespace qv_vfx_manager_test::functions

namespace qv_vfx_manager_test::instances {

// A broken object's fragments spray along their flight: every effect instance on a fragment's lump or below
// it reads the fragment's velocity as its "emit_direction" (a three-component channel, the emission direction),
// and one with an effect that never started is queued to start; one already queued is not queued again.
TEST(VFXInstances, EffectsAlongAMovingLumpReadItsDirectionAndStartOnce) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        MakeEffect(manager, "fire", 1);
        auto* fragment = new QV::Lump("fragment");
        Placed burning, plain;
        ASSERT_TRUE(burning.instance->SetEffect("fire"));
        fragment->AppendChild(burning.lump);
        // The second instance hangs below the first, so the call has to go down the whole tree and
        // not stop at the first effect it finds. It has no effect of its own and gets the channel,
        // but no start.
        burning.lump->AppendChild(plain.lump);  // an instance without an effect, further down
        const qvV3 velocity{0.0f, 0.0f, -4.0f};
        qv_VFX_StartEffectsAlong(fragment, &velocity);
        // The second call subscribes the same name again, which only renews the pointer, and finds
        // the start already pending. One channel and one queued start must be left.
        qv_VFX_StartEffectsAlong(fragment, &velocity);
        const auto starts = manager.GetPendingStarts();
        EXPECT_EQ(std::count_if(starts.begin(), starts.end(), [&](const auto& s) { return s.first == burning.instance; }), 1);
        EXPECT_EQ(std::count_if(starts.begin(), starts.end(), [&](const auto& s) { return s.first == plain.instance; }), 0);
        for (QV::VFXInstance* instance : {burning.instance, plain.instance}) {
            const std::vector<QV::VFXDataChannel*> channels = instance->CopyDataChannels();
            ASSERT_EQ(channels.size(), 1u);
            EXPECT_EQ(channels[0]->GetNameKey(), qv_CRC32(0, "emit_direction", 14));
            EXPECT_EQ(channels[0]->GetComponentCount(), 3u);
            // The channel holds the address of the caller's velocity and not a copy. The effect
            // follows the fragment as it turns, and the vector has to live as long as the channel
            // is in use.
            EXPECT_EQ(channels[0]->GetValues(), &velocity.x);
        }
        // Both lumps are taken out of the tree before the fragment goes, because each belongs to a
        // Placed that deletes it itself.
        burning.lump->Detach();
        plain.lump->Detach();
        delete fragment;
    });
}

TEST(VFXModifiers, AComponentsModifierChannelsDriveItsEmissionFromTheInstancesLiveValues) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        WriteScript("effects.modifiers.throttle",
                    "module(..., vfx_modifiers)\nchannels = { speed = { data_channel = 'throttle' } }\n");
        WriteScript("effects.components.flame", "module(..., vfx_component)\n");
        WriteScript("effects.fire",
                    "module(..., vfx_effect)\n"
                    "components = { { name = 'flame', modifier = 'throttle', modifier_bindings = { emit_rate = 'speed' } },\n"
                    "               { name = 'flame' } }\n");
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        // Below the timeline's rate of 10, so that the number of particles tells which of the two
        // was used: 3 for the modified component and 10 for the other.
        float throttle = 3.0f;
        // The constant in the place of the kind says that the channel belongs to no particular
        // parameter. It takes effect through the modifier module, whose "speed" reads the data
        // channel "throttle" and is bound to emit_rate.
        instance.SubscribeModifierChannel("throttle", &throttle, QV::VFXDataChannel::kNoParameter);
        ASSERT_TRUE(instance.SetEffect("fire"));
        QV::VFXBehaviour* flame = manager.FindComponent(qv_VFX_ModuleKey("flame", kQvVFXModuleComponent));
        ASSERT_NE(flame, nullptr);
        flame->emitRate = TimelineProperty<float>(10.0f);
        flame->particleLife = 100.0f;
        flame->RebakeTimelines();
        instance.ProcessRequest(0);
        QV::VFXParticleRuntime* runtime = manager.GetRuntime(flame);
        ASSERT_NE(runtime, nullptr);
        const std::map<std::int32_t, std::int32_t> slots = instance.CopyEmitters();
        ASSERT_EQ(slots.size(), 2u);
        QV::VFXBehaviourUpdateArgs args{1.0f, &manager, flame, 0};
        runtime->Emit(args);
        // The modified component emits at the live value, the other at its timeline's rate.
        EXPECT_EQ(runtime->GetParticleSet(slots.at(0))->count, 3);
        EXPECT_EQ(runtime->GetParticleSet(slots.at(1))->count, 10);
        ASSERT_EQ(instance.CopyDataChannels().size(), 1u);
        // The channel reads the variable itself, so a change of it would act on the next emission
        // without another call.
        EXPECT_EQ(instance.CopyDataChannels()[0]->GetValues(), &throttle);
    });
}

// "attractor_scale" scales each attractor's pull from the live value, once per attractor; a component
// whose bindings name no channel for it keeps the timeline's strength.
TEST(VFXModifiers, TheAttractorScaleChannelScalesEachAttractorsPull) {
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        WriteScript("effects.modifiers.pull",
                    "module(..., vfx_modifiers)\nchannels = { grip = { data_channel = 'grip', "
                    "modifier_type = 'bias', max_output = 10 } }\n");
        WriteScript("effects.components.flame", "module(..., vfx_component)\n");
        WriteScript("effects.attractors.well", "module(..., vfx_attractor)\n");
        WriteScript("effects.fire",
                    "module(..., vfx_effect)\n"
                    "components = { { name = 'flame', modifier = 'pull', modifier_bindings = { attractor_scale = 'grip' },\n"
                    "                 attractors = { { name = 'well', position = { 1, 0, 0 } },\n"
                    "                                { name = 'well', position = { 0, 1, 0 } } } },\n"
                    "               { name = 'flame', modifier = 'pull',\n"
                    "                 attractors = { { name = 'well', position = { 1, 0, 0 } } } } }\n");
        QV::VFXAttractor* well = manager.LoadAttractor("well");
        ASSERT_NE(well, nullptr);
        well->strength = TimelineProperty<float>(2.0f);
        // The strength is set directly on the loaded attractor, so it has to be baked by hand; the
        // evaluation reads the baked curve.
        well->strength.Bake();
        Placed placed;
        QV::VFXInstance& instance = *placed.instance;
        float grip = 1.5f;
        instance.SubscribeModifierChannel("grip", &grip, QV::VFXDataChannel::kNoParameter);
        ASSERT_TRUE(instance.SetEffect("fire"));
        QV::VFXBehaviour* flame = manager.FindComponent(qv_VFX_ModuleKey("flame", kQvVFXModuleComponent));
        ASSERT_NE(flame, nullptr);
        flame->emitRate = TimelineProperty<float>(10.0f);
        flame->particleLife = 100.0f;
        flame->RebakeTimelines();
        instance.ProcessRequest(0);
        QV::VFXParticleRuntime* runtime = manager.GetRuntime(flame);
        ASSERT_NE(runtime, nullptr);
        const std::map<std::int32_t, std::int32_t> slots = instance.CopyEmitters();
        ASSERT_EQ(slots.size(), 2u);
        QV::VFXBehaviourUpdateArgs args{1.0f, &manager, flame, 0};
        runtime->Emit(args);
        // The forces are evaluated after the emission of the same step. The result is one strength
        // for each attractor, stored under the emitter's slot number.
        runtime->EvaluateForces(args);
        QV::VFXEmitterTable& table = runtime->GetEmitterTable();
        const std::vector<float>& scaled = table.attractorStrengths[slots.at(0)];
        ASSERT_EQ(scaled.size(), 2u);
        // Both attractors of the component must have 3.0. If the scale were applied once for each
        // attractor to a shared value, the second would come out at 4.5.
        for (float strength : scaled) EXPECT_FLOAT_EQ(strength, 3.0f) << "bias: the strength 2 times the grip 1.5";
        const std::vector<float>& plain = table.attractorStrengths[slots.at(1)];
        ASSERT_EQ(plain.size(), 1u);
        EXPECT_FLOAT_EQ(plain[0], 2.0f) << "no channel named for the scale: the timeline's strength";
    });
}

}  // namespace qv_vfx_manager_test::instances

// ---- Shrubbery definitions, layers and shrubberies -----------------------------------------------------------

namespace qv_vfx_manager_test::shrubbery {

using qv_vfx_manager_test::SharedResult;
using qv_vfx_manager_test::WithScripts;
using qv_vfx_manager_test::WriteScript;

// "\n\t\t" + each default property line of a layer at depth 2.
const char* const kDefaultLayerLines[] = {
    "target_material = '',", "target_material1 = '',", "target_material2 = '',", "model = '',", "lod1 = '',",
    "lod2 = '',", "cell_size = 5.0000,", "suface_align = true,", "precise_alpha = false,", "cast_shadows = false,",
    "cluster_max = 1,", "cluster_radius = 0.0000,", "min_cos_angle = 0.0100,", "fade_in = 2.0000,", "far_clip = 80,",
    "alpha_mask = { 0, 128, }", "colour_range = { {0, 0, 0}, {0, 0, 0} }", "scale_range = { 1.0000, 1.0000 },",
    "rot_range = { 0.0000, 0.0000, 0.0000 },",
};

std::string DefaultLayerText() {
    // Builds the expected print of an untouched layer, one property to a line and two tabs deep.
    // It is used both for a single layer and for one inside a module's text, since both print in
    // the same form.
    std::string text = "\n\t{";
    for (const char* line : kDefaultLayerLines) text += std::string("\n\t\t") + line;
    return text + "\n\t},";
}

TEST(VFXShrubbery, LayersAndDefinitionsReadWriteAndPrintTheirProperties) {
    WithScripts([](QV::VFXManager& manager, QV::CLua& lua) {
        WriteScript("effects.shrubbery.meadow",
                    "module(..., vfx_shrubbery)\n"
                    "layers = { a = { cell_size = 2, target_material = 'grass' }, b = { cell_size = 3 } }\n"
                    "partitions = 300\n"
                    "debug_vis = true\n"
                    "diag_on = true\n");
        QV::VFXShrimp* meadow = manager.GetShrubberyModule("meadow");
        ASSERT_NE(meadow, nullptr);
        EXPECT_EQ(meadow->GetName(), "effects.shrubbery.meadow");
        ASSERT_EQ(meadow->count(), 2u);
        // A reference into the module's list, found by the layer's name. It is used until the list
        // is replaced by another further down; from there on the layers are taken from the module
        // again.
        const QV::VegLayer& a = (*meadow)[static_cast<std::uint32_t>(meadow->IndexOf("a"))];
        EXPECT_EQ(a.cell_size, 2.0f);
        EXPECT_EQ(a.targetMaterials[0], "grass");
        EXPECT_EQ(a.targetMaterialHash[0], qv_HashNameNoCase("grass"));
        // 300 - 256 = 44: the value wraps and is not limited.
        EXPECT_EQ(meadow->partitions, 44) << "300 kept in 8 bits";
        // The value is stored but reads back as false in the script, as two checks further down
        // show, whereas diag_on, set in the same way, reads back as true.
        EXPECT_EQ(meadow->debug_vis, 1) << "stored";
        const std::string m = "local m = require('effects.shrubbery.meadow')\n";
        EXPECT_EQ(SharedResult(lua, m + "result = m.layers.b.cell_size"), "3");
        EXPECT_EQ(SharedResult(lua, m + "result = m.debug_vis"), "false");
        EXPECT_EQ(SharedResult(lua, m + "result = m.diag_on"), "true");
        EXPECT_EQ(SharedResult(lua, m + "result = m.partitions"), "44");
        // An empty material text leaves the name and its hash.
        EXPECT_EQ(SharedResult(lua, m + "m.layers.a.target_material = ''\nresult = m.layers.a.target_material"), "grass");
        EXPECT_EQ(a.targetMaterialHash[0], qv_HashNameNoCase("grass"));
        // Indexing never adds layers; a table of tables replaces them, unknown keys are ignored.
        EXPECT_EQ(SharedResult(lua, m + "m.layers[4] = {}\nresult = m.layers[4]"), "nil");
        EXPECT_EQ(meadow->count(), 2u);
        // A new list of one layer replaces the two. Its only key is unknown to layers and is
        // ignored, so the layer has its defaults and the cell size reads 5.
        EXPECT_EQ(SharedResult(lua, m + "m.layers = { { colour = 1 } }\nresult = m.layers[1].cell_size"), "5");
        EXPECT_EQ(meadow->count(), 1u);
        // "regenerate" only counts; scale and rotation ranges are values.
        EXPECT_EQ(SharedResult(lua, m + "local l = m.layers[1]\nl:regenerate()\nl:regenerate()\n"
                                        "l.scale_range = {0.5, 2}\nresult = l.scale_range[2]"),
                  "2") << "a qvV2 reads back as a table";
        // The calls are counted so that whoever places the layer can compare the number with the
        // last one it has seen. Nothing is placed in the script call itself.
        EXPECT_EQ((*meadow)[0].regenerationCount, 2u);
        EXPECT_EQ((*meadow)[0].scale_range.x, 0.5f);
        // A layer made by its constructor, printed with its defaults; the module's text.
        const std::string layerClass = QV::VegLayer::LuaTypeName();
        EXPECT_EQ(SharedResult(lua, "result = tostring(" + layerClass + "({}))"), DefaultLayerText());
        EXPECT_EQ(SharedResult(lua, m + "m.layers = { {} }\nm.partitions = 5\nm.diag_on = false\n"
                                        "m.debug_vis = false\nresult = tostring(m)"),
                  "\nlayers = \n{" + DefaultLayerText() + "\n}\nenabled = true,\ndebug_vis = false,\ndiag_on = false,"
                                                            "\npartitions = 5,");
        // A layer object given to "layers" is copied over every layer, but for the two vectors.
        EXPECT_EQ(SharedResult(lua, m + "m.layers = { {}, {}, {} }\n"
                                        "m.layers = " + layerClass + "({ cell_size = 9, alpha_mask = { 1, 2 } })\n"
                                        "result = m.layers[3].cell_size .. ',' .. m.layers[3].alpha_mask[2]"),
                  "9,128");
        // The layer was copied over each of the three entries, so the list keeps its length. The
        // cell size comes from the copied layer, while alpha_mask, one of the two vectors, still
        // has its default of 128.
        EXPECT_EQ(meadow->count(), 3u);
        // The two vectors read back as values referring to the layer's own: the colour pair prints bare,
        // its elements are colours in place, and a table assigned to an element writes the layer.
        const std::string pair = m + "local l = m.layers[1]\nl.colour_range = { {1, 2, 3}, {-4, 5, -6} }\n";
        EXPECT_EQ(SharedResult(lua, pair + "result = tostring(l.colour_range)"), "{1, 2, 3}, {-4, 5, -6}");
        EXPECT_EQ(SharedResult(lua, pair + "local c = l.colour_range\nresult = c[2][1] .. ',' .. c[2][3] .. ',' .. "
                                           "tostring(c[3]) .. ',' .. tostring(c['2'][2])"),
                  "-4,-6,nil,5");
        // The script wrote the pair through the layer, so the numbers must be found in the layer's
        // own arrays, with the index counted from 0 here and from 1 in Lua.
        EXPECT_EQ((*meadow)[0].colour_range[1][2], -6);
        EXPECT_EQ(SharedResult(lua, pair + "l.colour_range[1] = {7, 8, 9}\nl.colour_range[2][3] = 60\n"
                                           "l.alpha_mask[2] = 200\nresult = 'assigned'"),
                  "assigned");
        EXPECT_EQ((*meadow)[0].colour_range[0][0], 7);
        EXPECT_EQ((*meadow)[0].colour_range[0][2], 9);
        EXPECT_EQ((*meadow)[0].colour_range[1][2], 60);
        EXPECT_EQ((*meadow)[0].alpha_mask[1], 200u);
        // Not a table for an element: nothing read, the call fails with the count check; keys are numbers.
        EXPECT_NE(SharedResult(lua, pair + "l.colour_range[2] = 5\nresult = 'assigned'").find("call parameter mismatch"),
                  std::string::npos);
        EXPECT_EQ((*meadow)[0].colour_range[1][0], -4);
        EXPECT_NE(SharedResult(lua, pair + "result = tostring(l.colour_range.x)").find("parameter mismatch"),
                  std::string::npos);
    });
}

// A table element read into an existing value with CLuaTableIterator::Get: a layer takes the named
// properties it has (others are ignored, the rest keep their values), a colour its three components, and a
// value that is no table leaves the colour as it was.
TEST(VFXShrubbery, TableElementsReadIntoAnExistingLayerAndColour) {
    WithScripts([](QV::VFXManager&, QV::CLua& lua) {
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        // One table with all three elements: a layer with a property that does not exist, a full
        // colour, and a plain number where a colour is expected.
        ASSERT_EQ(luaL_dostring(L, "element_reads = { layer = { cell_size = 2, bogus = 1 }, colour = {10, 20, 30},"
                                   " other = 5 }"),
                  0);
        stack.pushGlobal("element_reads");
        QV::CLuaTable table(stack);
        stack.get_CLuaTable(table);
        QV::VegLayer layer;
        // Changed from its default beforehand, so that it can be told apart from a layer that was
        // reset and then filled.
        layer.far_clip = 40;
        table["layer"].Get(layer);
        EXPECT_EQ(layer.cell_size, 2.0f);
        EXPECT_EQ(layer.far_clip, 40u) << "a property the table does not name keeps its value";
        vfxColour colour(1, 2, 3);
        table["colour"].Get(colour);
        EXPECT_EQ(colour, vfxColour(10, 20, 30));
        table["other"].Get(colour);
        EXPECT_EQ(colour, vfxColour(10, 20, 30));
        // Reading the elements through the table must leave nothing on the stack, also after the
        // failed conversion.
        EXPECT_EQ(stack.size(), 0);
    });
}

TEST(VFXShrubbery, AModelThatDoesNotLoadLeavesTheSlotEmptyButCounted) {
    WithScripts([](QV::VFXManager&, QV::CLua&) {
        QV::VegLayer layer;
        // Slot 1 is set while slot 0 is still empty, and the count becomes 2, one more than the
        // slot. It says how far the slots are in use and not how many models were found, so
        // whoever walks them has to expect null.
        layer.SetModel(1, "nope");
        EXPECT_EQ(layer.models[1], nullptr);
        EXPECT_EQ(layer.loadedModelCount, 2u);
        EXPECT_EQ(layer.modelNames[1], "nope");
        layer.SetModel(1, "");
        EXPECT_EQ(layer.modelNames[1], "");
        EXPECT_EQ(layer.loadedModelCount, 2u) << "an empty name changes nothing else";
        // Loading again with an empty name must leave the slot as it is and not fail.
        layer.ReloadModel();
        EXPECT_EQ(layer.models[1], nullptr);
    });
}

// A ground of two triangles wound to face up over [0, 10] in x and z, on a part of the material.
QV::Model* MakeGround(QV::Material* material) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, "ground", 0);
    model->geometry = new QV::ModelGeometry();
    QV::ModelGeometry& g = *model->geometry;
    // The corners of both triangles are ordered so that the cross product of their edges points
    // along +y: for the first, (0, 0, 10) x (10, 0, 0) gives (0, 100, 0). Wound the other way the
    // ground would face down, and nothing would grow on it.
    g.positions = {{0, 0, 0}, {0, 0, 10}, {10, 0, 0}, {10, 0, 10}, {10, 0, 0}, {0, 0, 10}};
    g.normals.assign(6, qvV3{0, 1, 0});
    g.faces = {{{0, 1, 2}, 0, 0}, {{3, 4, 5}, 0, 0}};
    g.parts.resize(1);
    // The part holds a reference of its own, so the model and the test can each let go of the
    // material when they are done.
    material->AddRef();
    g.parts[0].material = material;
    // The bounds are set by hand because the geometry is put together here and not loaded. The
    // placement and the parent's world box both start from them.
    model->boundMin = {0, 0, 0};
    model->boundMax = {10, 0, 10};
    return model;
}

TEST(VFXShrubbery, RecordsBindingAndThePlacementJob) {
    WithScripts([](QV::VFXManager&, QV::CLua&) {
        WriteScript("effects.shrubbery.grass",
                    "module(..., vfx_shrubbery)\nlayers = { { cell_size = 1, target_material = 'grass' } }\n");
        qv_test::LogCapture log;
        const QV::LumpContext context;
        // The record: u32 length and the name; the definition loads by the short name.
        const std::string record("\x05\0\0\0grass", 9);
        QV::ByteCursor cursor(record.data(), record.size());
        QV::LumpObject* read = qv_VFXShrubbery_ReadChunk(cursor, "", nullptr, 0, context);
        ASSERT_NE(read, nullptr);
        QV::VFXShrubbery* shrubbery = read->AsVFXShrubbery();
        ASSERT_NE(shrubbery, nullptr);
        EXPECT_EQ(shrubbery->GetDefinition()->GetName(), "effects.shrubbery.grass");
        // The length field and the five letters of "grass". The object is written back with the
        // full module name, so a record that was saved once is longer than the one it was read
        // from: 4 + 4 + 23 = 31 bytes.
        EXPECT_EQ(cursor.Position(), 9u);
        qv_vfx_manager_test::instances::ByteSink sink;
        shrubbery->Serialise(nullptr, sink);
        EXPECT_EQ(sink.bytes, std::string("shrb\x17\0\0\0effects.shrubbery.grass", 31));
        // A definition that does not load drops the object but not the read; a name over 259 bytes, or one
        // past the record, fails it.
        struct Case {
            std::string chunk;
            bool ok;
        } const cases[] = {
            {std::string("\x07\0\0\0missing", 11), true},
            {std::string("\x04\x01\0\0", 4) + std::string(260, 'a'), false},
            {std::string("\x09\0\0\0grass", 9), false},
        };
        for (const Case& c : cases) {
            // The cursor tells the cases apart. With an unknown definition the record itself was
            // in order, so the cursor stays good and the reading of the file can go on. With a
            // length that cannot be right it is marked as failed.
            QV::ByteCursor bad(c.chunk.data(), c.chunk.size());
            EXPECT_EQ(qv_VFXShrubbery_ReadChunk(bad, "", nullptr, 0, context), nullptr) << c.chunk.size();
            EXPECT_EQ(bad.Ok(), c.ok) << c.chunk.size();
        }
        EXPECT_EQ(qv_test::LogCapture::Count("Couldn't load VFX module effects.shrubbery.missing."), 1);
        qv_VFXShrubbery_RegisterReader();  // the effects' start-up registers it
        QV::ByteCursor missing(cases[0].chunk.data(), cases[0].chunk.size());
        // Through the general reader the unknown definition must not stop the loading either: a
        // level with a missing shrubbery is loaded without it.
        EXPECT_FALSE(AllocateUsingSaveType(missing, "", qv_SaveType("shrb"), nullptr, 0, context).stop);

        // Binding under a parent with a model: one job places the layer, the lump gets flag 0x80 and the
        // parent's world box.
        auto* grass = new QV::Material("grass");
        QV::Model* ground = MakeGround(grass);
        auto* parent = new QV::Lump("ground");
        parent->SetObject(ground);
        auto* lump = new QV::Lump("shrubbery");
        lump->SetObject(shrubbery);
        parent->AppendChild(lump);
        const float* box = nullptr;
        // Updating the transform of the new lump is what binds the shrubbery to its parent and
        // submits the placement. The box handed back is the parent's own, by address, so the
        // shrubbery is culled together with the ground it stands on.
        shrubbery->UpdateTransform(0, lump, &box);
        EXPECT_EQ(box, &parent->worldBounds.min.x);
        EXPECT_NE(lump->flags & QV::kQvShrubberyLumpFlag, 0u);
        QV::VFXShrubbery::WaitForJobs();
        EXPECT_TRUE(shrubbery->IsReady());
        EXPECT_EQ(shrubbery->GetTarget(), parent);
        ASSERT_NE(shrubbery->GetLayerGrid(0), nullptr);
        // The ground measures 10 by 10 and a cell is 1 wide, with one plant to a cell: 10 * 10 =
        // 100.
        EXPECT_EQ(shrubbery->GetLayerGrid(0)->instanceCount, 100u);
        // The same parent again submits nothing.
        shrubbery->UpdateTransform(0, lump, &box);
        EXPECT_EQ(QV::VFXShrubbery::GetTaskGroup().PendingCount(), 0);
        EXPECT_TRUE(shrubbery->IsReady());
        // A copy for another lump has the same definition and nothing placed yet.
        QV::LumpObject* copy = shrubbery->Instantiate();
        // The copy shares the definition but has no grid. The placement depends on the parent
        // below which the copy is going to hang, so it cannot be taken over.
        EXPECT_EQ(copy->AsVFXShrubbery()->GetDefinition(), shrubbery->GetDefinition());
        EXPECT_EQ(copy->AsVFXShrubbery()->GetLayerGrid(0), nullptr);
        // Under a parent without a model the job places nothing and the shrubbery is ready again; it is
        // not submitted again for the same parent.
        auto* bare = new QV::Lump("bare");
        auto* other = new QV::Lump("other");
        other->SetObject(copy);
        bare->AppendChild(other);
        copy->AsVFXShrubbery()->UpdateTransform(0, other, &box);
        QV::VFXShrubbery::WaitForJobs();
        // Ready although nothing was placed: a shrubbery that waited for a model would otherwise
        // be submitted again with each update.
        EXPECT_TRUE(copy->AsVFXShrubbery()->IsReady());
        EXPECT_EQ(copy->AsVFXShrubbery()->GetTarget(), nullptr);
        copy->AsVFXShrubbery()->UpdateTransform(0, other, &box);
        EXPECT_EQ(QV::VFXShrubbery::GetTaskGroup().PendingCount(), 0);
        copy->Release();
        delete bare;
        // The test's own references are given up here. Deleting the parent then ends the ground,
        // the lump below it and the shrubbery, and the material goes last, once the ground's part
        // has let go of it.
        shrubbery->Release();  // the lumps hold their own references
        ground->Release();
        delete parent;
        grass->Release();
    });
}

}  // namespace qv_vfx_manager_test::shrubbery

namespace qv_vfx_manager_test::runtimes {

// Long enough for a frame of a sanitised build on a loaded machine; reached only when a test fails.
constexpr auto kGenerousTimeout = std::chrono::seconds(60);

// The frames (or frame ends) the main thread has run while a loader thread works. The loader waits here
// for the main thread to get on: left to the scheduler, a load on a machine with two cores may end before
// the main thread's first frame, and then nothing ran alongside it.
class FrameTicker {
public:
    // The main thread, after each frame.
    void Tick() {
        {
            qvLockGuard hold(m_mutex);
            ++m_count;
        }
        // The waiting thread is woken after the lock has been given up, so it does not have to
        // wait for the lock right after waking.
        m_ticked.notify_all();
    }
    int Count() {
        qvLockGuard hold(m_mutex);
        return m_count;
    }
    // The loader: waits until done(frames run so far) holds, checked now and after each frame; false after
    // the generous time-out.
    template <class Condition>
    bool WaitUntil(Condition done) {
        // One end time for the whole wait. A time-out for each round would begin again with each
        // frame and might never run out.
        const auto deadline = std::chrono::steady_clock::now() + kGenerousTimeout;
        qvUniqueLock hold(m_mutex);
        // The condition is tested with the lock held, so no tick can slip in between the test and
        // the wait. It is tested once more after a time-out, in case it became true just then. It
        // must not call the ticker itself, because the lock is already taken.
        while (!done(m_count))
            if (m_ticked.wait_until(hold.GetNative(), deadline) == std::cv_status::timeout) return done(m_count);
        return true;
    }

private:
    // The class has its own mutex type for the thread checker, while the condition variable works
    // with the native lock that qvUniqueLock gives out. The count may only be touched with this
    // mutex held.
    qvMutex m_mutex;
    std::condition_variable m_ticked;
    int m_count QV_GUARDED_BY(m_mutex) = 0;
};

// A race's load reserves emitters on the game-update job (each new behaviour gets its runtime) while the
// main thread's frame end waits for every runtime: the walk must never meet the map as it grows.
TEST(VFXRuntimes, ReservationsOnAnotherThreadWhileTheFrameEndWalksTheRuntimes) {
    constexpr std::size_t kBatches = 8;
    constexpr std::size_t kBatchSize = 64;
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        std::vector<std::unique_ptr<QV::VFXBehaviour>> behaviours;
        // The behaviours are made here and owned by the test, not by the manager's registry. 512
        // of them make the map of the runtimes grow many times during the load.
        for (std::size_t i = 0; i < kBatches * kBatchSize; ++i)
            behaviours.push_back(std::make_unique<QV::VFXBehaviour>("spark"));
        FrameTicker walks;
        std::atomic<bool> done{false};
        bool walked = true;  // the loader's; read after the join
        std::thread loader([&] {
            for (std::size_t first = 0; first < behaviours.size(); first += kBatchSize) {
                for (std::size_t i = first; i < first + kBatchSize; ++i) manager.ReserveEmitters(behaviours[i].get(), 0);
                // Each batch waits for a walk that ends after it: the walks go on between the batches
                // (and meet them), not all after the load.
                const int seen = walks.Count();
                walked = walked && walks.WaitUntil([seen](int count) { return count > seen; });
            }
            // Set even if a wait has timed out, so the main thread's loop ends in any case and the
            // failure is reported after the join.
            done = true;
        });
        while (!done.load()) {
            manager.FlushPending();
            walks.Tick();
        }
        loader.join();
        manager.FlushPending();
        EXPECT_TRUE(walked) << "the frame ends stopped while the load went on";
        EXPECT_GE(walks.Count(), static_cast<int>(kBatches)) << "a walk after every batch";
        for (auto& behaviour : behaviours) EXPECT_NE(manager.FindRuntime(behaviour.get()), nullptr);
        // The behaviours are destroyed when the scenario returns, while the manager lives on. Its
        // runtimes refer to them and are therefore dropped first.
        manager.Unload();  // the runtimes go before the behaviours they are kept by
    });
}

// A load on another thread (the game-update job) reserves emitters for a behaviour whose runtime already
// has a bound slot, while the main thread runs frames that read that runtime's slots and schedule its job:
// the growth waits for the next frame, which applies it before anything reads the tables
// (ThreadSanitizer checks the threaded run).
TEST(VFXRuntimes, AReservationOnAnotherThreadGrowsTheRuntimeAtTheNextFrame) {
    using qv_vfx_manager_test::instances::MakeEffect;
    using qv_vfx_manager_test::instances::Placed;
    WithScripts([](QV::VFXManager& manager, QV::CLua&) {
        QV::VFXEffect* fire = MakeEffect(manager, "fire", 1);
        // Declared outside the inner block, because the last part of the test reserves for this
        // behaviour once more after the instance has gone.
        QV::VFXBehaviour* behaviour = nullptr;
        {
            Placed placed;
            QV::VFXInstance& instance = *placed.instance;
            ASSERT_TRUE(instance.SetEffect("fire"));
            instance.ProcessRequest(0);
            behaviour = manager.FindComponent(fire->GetComponentKey(0));
            QV::VFXParticleRuntime* runtime = manager.GetRuntime(behaviour);
            ASSERT_NE(runtime, nullptr);
            const std::int32_t slot = instance.CopyEmitters().at(0);
            ASSERT_GE(slot, 0);
            const std::uint32_t before = runtime->GetSlotCount();

            // One reservation from another thread is queued and changes nothing until the frame.
            std::thread([&] { manager.ReserveEmitters(behaviour, 0); }).join();
            EXPECT_EQ(runtime->GetSlotCount(), before);
            EXPECT_EQ(manager.GetQueuedReservationCount(), 1u);
            manager.Frame(0.016f);
            EXPECT_EQ(runtime->GetSlotCount(), before + 4);
            EXPECT_EQ(manager.GetQueuedReservationCount(), 0u);
            // On the frame's own thread it grows at once.
            manager.ReserveEmitters(behaviour, 6);
            // 4 from the queued reservation and 6 from this one. It comes from the thread that
            // runs the frames, so nobody else can be reading the tables and no frame is needed.
            EXPECT_EQ(runtime->GetSlotCount(), before + 10);

            // Many reservations while frames run, in bursts that each wait until a frame has taken them up:
            // every one lands at a frame during the load, up to the per-behaviour limit.
            constexpr int kBursts = 8;
            constexpr int kBurstSize = 8;
            FrameTicker frames;
            std::atomic<bool> done{false};
            bool takenUp = true;  // the loader's; read after the join
            std::thread loader([&] {
                for (int burst = 0; burst < kBursts; ++burst) {
                    for (int i = 0; i < kBurstSize; ++i) manager.ReserveEmitters(behaviour, 0);
                    // The && keeps the first failure and skips the wait after it, so that a frame
                    // loop that has stopped costs one time-out and not eight.
                    takenUp = takenUp &&
                              frames.WaitUntil([&](int) { return manager.GetQueuedReservationCount() == 0; });
                }
                done = true;
            });
            while (!done.load()) {
                manager.Frame(0.016f);
                frames.Tick();
            }
            loader.join();
            EXPECT_TRUE(takenUp) << "the frames left a burst of reservations queued";
            // A frame takes up what was queued before it starts, so a burst queued after it waits for the next.
            EXPECT_GE(frames.Count(), kBursts) << "a frame of its own for every burst";
            EXPECT_EQ(manager.GetQueuedReservationCount(), 0u);
            // 64 reservations of 4 would go far beyond the limit, so the growth must have reached
            // it and then stopped. Just the lower bound is checked, since the last step may pass
            // the limit.
            EXPECT_GE(runtime->GetSlotCount(), static_cast<std::uint32_t>(qv_VFX_GetMaxEmittersPerBehaviour()));
            EXPECT_EQ(instance.CopyEmitters().at(0), slot) << "the bound slot stays bound through the growth";
        }

        // A reservation still queued when the definitions go is dropped with them.
        std::thread([&] { manager.ReserveEmitters(behaviour, 0); }).join();
        // The behaviour is deleted by this call. A reservation left in the queue would point at
        // it, and the next frame would use freed memory.
        manager.Unload();
        EXPECT_EQ(manager.GetQueuedReservationCount(), 0u);
    });
}

// Engine start-up holds the graphics lock and then takes the Lua lock, and the frame flip's render-data
// jobs hold it while they look definitions up. A load runs its module under the Lua lock and its behaviour
// makes a material (graphics lock) as the module defines it; the unload deletes the behaviours, whose
// materials take the graphics lock as they go. Both must take the locks in the one order
// (ThreadSanitizer reports any cycle in the threaded run; this test is its witness).
TEST(VFXLoading, LoadsAndTheUnloadTakeTheGraphicsLockFirst) {
    WithScripts([](QV::VFXManager& manager, QV::CLua& lua) {
        WriteScript("effects.components.smoke", "module(..., vfx_component)\nemit_rate = 20\n");
        // The checksum of the component's full module name with its 24 characters. It is used
        // before the load and after the unload, where in both cases nothing may be found.
        const std::uint32_t key = qv_CRC32(0, "effects.components.smoke", 24);
        {
            // As engine start-up and the flip's jobs take them.
            qvGraphicsLockScope graphics;
            // The graphics lock is held already and the Lua lock is taken inside it, and the
            // look-up must work with both held. This gives the checker the one order to which the
            // load and the unload are then compared.
            std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
            EXPECT_EQ(manager.FindComponent(key), nullptr);
        }
        QV::VFXBehaviour* smoke = manager.LoadComponent("smoke");
        ASSERT_NE(smoke, nullptr);
        ASSERT_NE(smoke->resources.GetMaterial(), nullptr);
        // A depth of 0 means that the load has given back each graphics lock it took. One that was
        // left over would not be noticed on this thread, but it would block all others.
        EXPECT_EQ(qv_Graphics_LockDepth(), 0);
        manager.Unload();
        EXPECT_EQ(manager.FindComponent(key), nullptr);
        EXPECT_EQ(qv_Graphics_LockDepth(), 0);
    });
}

}  // namespace qv_vfx_manager_test::runtimes
