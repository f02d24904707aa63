// The game view as scripts see it: properties by name and by key, the method call rules and errors, the
// method bank in script order, the text form, the view's life against script values, and the race's two
// globals.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/CConfig.h"
#include "game/core/CGameUI.h"
#include "game/core/core_test_support.h"
#include "game/core/current_race_double.h"
#include "game/graphics/CGraphics.h"
#include "game/graphics/HazeVolume.h"
#include "game/levels/view/CGameTrackView.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/vehicle/fittings/VehicleShadow.h"
#include "game/view/env/CGameViewImp.h"
#include "game/view/env/CYebisEnabler.h"
#include "game/view/game_view_fixtures.h"
#include "tests/support/child_process.h"

namespace {

using game_view_test::OneViewServices;
using game_view_test::SunScene;
using qv_luatest::RaisedInTest;

// The properties in their script order.
const char* const kProperties[] = {"Ambient",
                                   "FogColour",
                                   "FogEnabled",
                                   "FogStart",
                                   "FogEnd",
                                   "FogAlphaStart",
                                   "FogAlphaEnd",
                                   "SunPos",
                                   "UnderwaterAmbient",
                                   "UnderwaterFogColour",
                                   "UnderwaterFogEnabled",
                                   "UnderwaterFogStart",
                                   "UnderwaterFogEnd",
                                   "UnderwaterFogAlphaStart",
                                   "UnderwaterFogAlphaEnd",
                                   "SphericalHarmonicsEnabled",
                                   "SphericalHarmonicsScale",
                                   "ClippingPlanes",
                                   "AccessoryCullDistance",
                                   "AccessoryCullStatic",
                                   "DynamicCubeMapClippingPlanes",
                                   "AOBlur",
                                   "AODebug",
                                   "AOSampleOffset",
                                   "AOPowerExponent",
                                   "AOBias",
                                   "AOScale",
                                   "AOBilateralSensitivity",
                                   "ShadowBias",
                                   "ShadowEnd",
                                   "ShadowSlopeBias",
                                   "ShadowSplitDistribution",
                                   "ShadowSplitResolution",
                                   "ShadowSplitDebug",
                                   "ShadowSplitManualUse",
                                   "ShadowSplitManualPlacement",
                                   "ShadowMapPoolStats",
                                   "NumShadowMaps",
                                   "VehicleAmbientShadowStrength"};
// The tests below pick properties by position: 3 is FogStart, 7 is SunPos and 35 is
// ShadowSplitManualPlacement. A name inserted or moved above shifts those numbers as well as this
// count.
static_assert(std::size(kProperties) == 39);

// Gives each test a fresh Lua state with a game view published in it as the global View. The view
// has a track view behind it but no graphics object, so these tests also show what the operations
// do without a scene or a sun.
class ViewScriptTest : public qv_luatest::LuaTest {
protected:
    // The services go into the track view before the game view is built over it, so a script call
    // can reach the render view's environment from the start.
    void SetUp() override {
        environment.SetServices(&services);
        view = std::make_unique<CGameViewImp>(&environment, nullptr);
        view->PublishScriptGlobal(state, "View");
    }
    void TearDown() override {
        // The script value is dropped and collected while the view still exists, and only then is
        // the view destroyed. Tests that have already done both leave nothing for these two steps
        // to do.
        Run("View = nil collectgarbage()");
        view.reset();
    }
    // Members are destroyed in reverse order: the view first, then the track view it points to,
    // then the services the track view points to. Reordering these three would leave a pointer to
    // an object already gone.
    OneViewServices services;
    CGameTrackView environment;
    std::unique_ptr<CGameViewImp> view;
};

// Run gives the raised error's text, or an empty string when the chunk succeeds, and Eval gives an
// expression's value as text. That is why numbers are compared as strings here and in the tests
// that follow.
TEST_F(ViewScriptTest, PropertiesReadAndWriteByNameOrKeyAndUnknownNamesAreNil) {
    ASSERT_EQ(Run("View.FogStart = 50 View.FogEnd = 900"), "");
    EXPECT_EQ(Eval("View.FogStart"), "50");
    EXPECT_EQ(environment.GetNormalOverrides().ScalarA, 50.0f);
    // The numeric key is the CRC-32 of the name, started from 0 and without the terminating zero.
    // It goes into the Lua text as a decimal number, so View[key] and View.FogEnd have to find the
    // same property.
    const std::uint32_t key = qv_CRC32(0, "FogEnd", std::strlen("FogEnd"));
    EXPECT_EQ(Eval("View[" + std::to_string(key) + "]"), "900");
    EXPECT_EQ(Eval("View.FogEnd"), "900");

    // An unknown name reads as nil, and writing one raises nothing. The second read proves that
    // the write was dropped rather than stored on the script value.
    EXPECT_EQ(Eval("View.NoSuchThing"), "nil");
    EXPECT_EQ(Run("View.NoSuchThing = 1"), "");
    EXPECT_EQ(Eval("View.NoSuchThing"), "nil");

    // Conversions cross the script face as the view's own operations make them.
    ASSERT_EQ(Run("View.Ambient = qvV3(300, 128, 0) View.FogColour = qvV3(255, 0, 0)"), "");
    // The ambient is packed into one word with 255 in the top byte, then red, green and blue: 300
    // becomes 255 (FF), 128 becomes 80 and 0 stays 00, which gives FFFF8000.
    EXPECT_EQ(environment.GetNormalOverrides().WorldValue, 0xFFFF8000u) << "300 clamps to 255";
    EXPECT_EQ(Eval("View.Ambient.y"), "128");
    // The fog colour is kept as floats rather than packed, with 255 scaled to 1.0.
    EXPECT_EQ(environment.GetNormalOverrides().Values[0], 1.0f);
    ASSERT_EQ(Run("View.FogAlphaStart = 5"), "");
    // The write of 5 raises nothing, yet the property reads back 0, so a script can't count on
    // reading what it wrote here.
    EXPECT_EQ(Eval("View.FogAlphaStart"), "0");
    ASSERT_EQ(Run("View.ClippingPlanes = qvV2(0.5, 500)"), "");
    // Written as a property and read through the method, so the two script faces are shown to
    // share one value. The shadow map count below is checked the same way.
    EXPECT_EQ(Eval("View:getClippingPlanes().y"), "500");
    ASSERT_EQ(Run("View.NumShadowMaps = 3"), "");
    EXPECT_EQ(Eval("View:getShadowMapCount()"), "3");
}

// A post-process system that notes its switches.
class SwitchLog final : public QV::PostProcessGenericInterface {
public:
    void Render(QV::Renderer*, QV::Graphics::View*, QV::IPPContext*, qvImage*) override {}
    QV::IPPContext* CreateContext(const char*) override { return nullptr; }
    void DestroyContext(QV::IPPContext*) override {}
    void Resize(QV::Renderer*, std::uint32_t, std::uint32_t) override {}
    void PrepareAmbientOcclusion(QV::Renderer*, QV::Viewport*) override {}
    // A null renderer puts "no renderer " in front of the entry, so comparing with a plain "on 1"
    // also proves that a renderer was passed.
    void SetEnabled(QV::Renderer* renderer, bool enable, int flag) override {
        calls.push_back(std::string(renderer ? "" : "no renderer ") + (enable ? "on " : "off ") + std::to_string(flag));
    }
    // The entries come from the switch queue's job, so the test reads them only after
    // qv_Jobs_WaitAll has returned.
    std::vector<std::string> calls;
};

// Loading the post effects asks the post-processing on, and the view's end asks it off: the switch queue's
// job applies each request, in order, to the installed system with the graphics system's renderer.
TEST_F(ViewScriptTest, LoadingThePostEffectsSwitchesThePostProcessingOnAndTheViewsEndOff) {
    // The maker is process-wide and has to be in place before the headless graphics below is
    // opened. It is taken out again only after the inner block has closed that graphics.
    qv_Renderer_InstallMaker();
    {
        qv_image_test::HeadlessGraphics graphics;
        // Shared ownership lets the test keep reading the log after the graphics system has been
        // given the same object.
        auto post = std::make_shared<SwitchLog>();
        ASSERT_TRUE(QV::GraphicSystem::Instance()->SetPostProcessSystem(post));
        ASSERT_EQ(Run("View:loadPostFX('race')"), "");
        // loadPostFX only queues the request. Without this wait the log could still be empty when
        // it is compared.
        qv_Jobs_WaitAll(true);
        EXPECT_EQ(post->calls, (std::vector<std::string>{"on 1"}));
        // The view is ended by hand, rather than in TearDown, because the "off" request must run
        // while the graphics system and the log are still there.
        Run("View = nil collectgarbage()");
        view.reset();
        qv_Jobs_WaitAll(true);
        // The log is never cleared, so the whole sequence is compared: one "on" followed by one
        // "off", with no repeated request between them.
        EXPECT_EQ(post->calls, (std::vector<std::string>{"on 1", "off 1"}));
        // Both the job flag and the waiting count must be back to idle, since the enabler is a
        // singleton and a leftover request would carry over into later tests.
        EXPECT_FALSE(CYebisEnabler::Instance().IsJobQueued());
        EXPECT_EQ(CYebisEnabler::Instance().GetWaitingCount(), 0u);
    }
    qv_GraphicSystem_SetRendererMaker(nullptr);
}

TEST_F(ViewScriptTest, MethodsTakeMissingArgumentsAsZeroAndRefuseExtraOnesAfterRunning) {
    // The first call stores 7 and the second, with no argument, stores 0 over it. Reading 0
    // therefore proves that the second call wrote something rather than being skipped.
    ASSERT_EQ(Run("View:setFogStart(7) View:setFogStart()"), "");
    EXPECT_EQ(view->GetFogStart(CGameViewImp::FogBlock::Normal), 0.0f);

    // RaisedInTest turns the bare message into the text Run returns for an error raised in a test
    // chunk, so the comparisons below are exact.
    const std::string mismatch =
        RaisedInTest("call parameter mismatch - too many or too few a parameter count declared in call back");
    EXPECT_EQ(Run("View:getFogEnabled(1)"), mismatch);
    EXPECT_EQ(Run("View:setFogStart(10, 20)"), mismatch);
    // The first argument was applied before the count was checked: FogStart is 10 although the
    // call raised an error. A script that catches this error can't assume that nothing changed.
    EXPECT_EQ(view->GetFogStart(CGameViewImp::FogBlock::Normal), 10.0f) << "the operation ran before the check";

    // With a dot Lua passes no object, so the method finds none to work on. This is a different
    // error from the one for a bad object argument below.
    EXPECT_EQ(Run("View.getFogEnabled()"),
              RaisedInTest("Attempt to call null object (did you type '.' instead of ':') ?"));
    EXPECT_EQ(Run("View:placeStaticHaze(nil)"), RaisedInTest("Invalid object reference passed to C++"));
    EXPECT_EQ(Run("View:playHazeFX(View, 2)"), RaisedInTest("Invalid object reference passed to C++"))
        << "a value of another class is no haze volume";
    EXPECT_EQ(Run("CGameViewImp()"), RaisedInTest("This object should not be created from lua."));

    // Several values in and out, and the operations that only take what they are given.
    ASSERT_EQ(Run("View:setAmbient(255, 128, 0)"), "");
    // The setter takes three separate numbers while the getter returns one vector, hence the .x on
    // the result.
    EXPECT_EQ(Eval("View:getAmbient().x"), "255");
    EXPECT_EQ(Run("View:setBigShadowMapResolution(1024, 512) a, b = View:getBigShadowMapResolution() "
                  "assert(a == 1024 and b == 512)"),
              "");
    // These calls are accepted without an error but need not have an effect: the auto-fit flag set
    // to true here still reads false a few lines below.
    EXPECT_EQ(Run("View:setShadowMapPoolSize(1, 2, 3) View:setBigShadowMapAutoFitEnabled(true)"), "");
    // select('#', ...) counts the values a method returns, which tells a method that returns
    // nothing (0) from one that returns a nil (1).
    EXPECT_EQ(Eval("select('#', View:getBigShadowMapManualFitParameters())"), "6");
    EXPECT_EQ(Eval("select('#', View:getUseBigShadowMapBeyondShadowEnd())"), "0");
    EXPECT_EQ(Eval("View:getBigShadowMapAutoFitEnabled()"), "false");
    EXPECT_EQ(Eval("View:querySupport()"), "true");
    // Detaching changes the answer of querySupport but leaves the script value usable: the call
    // still reaches the view and gives false instead of raising an error.
    view->DetachScriptInterfaces();
    EXPECT_EQ(Eval("View:querySupport()"), "false");
}

TEST_F(ViewScriptTest, HazeVolumesAndTheSunPositionGoThroughTheScreenEffects) {
    // The haze calls and SunPos work through the ScreenFX singleton, so it is created before the
    // first of them and shut down only after the haze volume has been collected.
    ScreenFX::Create();
    HazeVolume::LuaRegister(L());
    ASSERT_EQ(Run("h = HazeVolume{Count = 2, WorldPos = qvV3(1, 2, 3)} View:placeStaticHaze(h)"), "");
    // The pointer stays good after the pop because the global h still refers to the Lua object. It
    // must not be used once h is set to nil at the end of the test.
    lua_getglobal(L(), "h");
    HazeVolume* haze = HazeVolume::ToObject(L(), lua_gettop(L()));
    lua_pop(L(), 1);
    ASSERT_NE(haze, nullptr);
    // Placing a haze starts it: the volume is marked to keep playing and gets a handle with a
    // nonzero id.
    EXPECT_TRUE(haze->GetKeepPlaying());
    EXPECT_NE(haze->GetHandle().id, 0u);
    EXPECT_EQ(Run("View:playHazeFX(h, 1.5)"), "");
    // Unlike setFogStart, which takes a missing number as 0, this call fails when the duration is
    // left out.
    EXPECT_NE(Run("View:playHazeFX(h)"), "") << "a missing duration is the stack's own error";
    // The sun position is the screen effects' own.
    ASSERT_EQ(Run("View.SunPos = qvV3(1, 2, 3)"), "");
    EXPECT_EQ(ScreenFX::Instance()->GetSunPosition().y, 2.0f);
    // The value is changed behind the view's back, and the script still reads the new one. The
    // view therefore keeps no copy of the sun position.
    ScreenFX::Instance()->SetSunPosition(7.0f, 8.0f, 9.0f);
    EXPECT_EQ(Eval("View.SunPos.z"), "9");
    Run("h = nil collectgarbage()");
    ScreenFX::Shutdown();
}

// Scripts depend on these names and their order, so both are pinned literally. The test compares
// three things with the lists: the invoker bank, the method table handed to Lua, and the sorted
// property accessors.
TEST_F(ViewScriptTest, TheBankHoldsEveryMethodInScriptOrderAndThePropertiesInTheirs) {
    static const char* const kMethods[] = {"querySupport",
                                           "setAmbient",
                                           "getAmbient",
                                           "setFogColour",
                                           "getFogColour",
                                           "setFogEnabled",
                                           "getFogEnabled",
                                           "setFogStart",
                                           "getFogStart",
                                           "setFogEnd",
                                           "getFogEnd",
                                           "setFogAlphaStart",
                                           "getFogAlphaStart",
                                           "setFogAlphaEnd",
                                           "getFogAlphaEnd",
                                           "setUnderwaterAmbient",
                                           "getUnderwaterAmbient",
                                           "setUnderwaterFogColour",
                                           "getUnderwaterFogColour",
                                           "setUnderwaterFogEnabled",
                                           "getUnderwaterFogEnabled",
                                           "setUnderwaterFogStart",
                                           "getUnderwaterFogStart",
                                           "setUnderwaterFogEnd",
                                           "getUnderwaterFogEnd",
                                           "setUnderwaterFogAlphaStart",
                                           "getUnderwaterFogAlphaStart",
                                           "setUnderwaterFogAlphaEnd",
                                           "getUnderwaterFogAlphaEnd",
                                           "setClippingPlanes",
                                           "getClippingPlanes",
                                           "setAccessoryCullDistance",
                                           "getAccessoryCullDistance",
                                           "setAccessoryCullStatic",
                                           "getAccessoryCullStatic",
                                           "setSphericalHarmonicsEnabled",
                                           "getSphericalHarmonicsEnabled",
                                           "setSphericalHarmonicsScale",
                                           "getSphericalHarmonicsScale",
                                           "setDynamicCubeMapClippingPlanes",
                                           "getDynamicCubeMapClippingPlanes",
                                           "loadSky",
                                           "loadEnv",
                                           "loadEnvMap",
                                           "unloadAllEnvMap",
                                           "loadLight",
                                           "loadPostFX",
                                           "loadShProbes",
                                           "placeStaticHaze",
                                           "playHazeFX",
                                           "cleanUp",
                                           "setEnableAO",
                                           "getAOBlur",
                                           "setAOBlur",
                                           "getAODebug",
                                           "setAODebug",
                                           "setAOSampleOffset",
                                           "getAOSampleOffset",
                                           "setAOPowerExponent",
                                           "getAOPowerExponent",
                                           "setAOBias",
                                           "getAOBias",
                                           "getAOBilateralSensitivity",
                                           "setAOBilateralSensitivity",
                                           "setSunCastsShadows",
                                           "getShadowBias",
                                           "setShadowBias",
                                           "getShadowSlopeBias",
                                           "setShadowSlopeBias",
                                           "getShadowSplitDistribution",
                                           "setShadowSplitDistribution",
                                           "getShadowSplitResolution",
                                           "setShadowSplitResolution",
                                           "getShadowEnd",
                                           "setShadowEnd",
                                           "getShadowSplitDebug",
                                           "setShadowSplitDebug",
                                           "getShadowSplitManualUse",
                                           "setShadowSplitManualUse",
                                           "getShadowSplitManualPlacement",
                                           "setShadowSplitManualPlacement",
                                           "setShadowMapPoolSize",
                                           "setShadowMapPoolAllocateBestAvailable",
                                           "getShadowMapCount",
                                           "setShadowMapCount",
                                           "getBigShadowMapResolution",
                                           "setBigShadowMapResolution",
                                           "getBigShadowMapAutoFitEnabled",
                                           "setBigShadowMapAutoFitEnabled",
                                           "getBigShadowMapManualFitParameters",
                                           "setBigShadowMapManualFitParameters",
                                           "getUseBigShadowMapBeyondShadowEnd",
                                           "setUseBigShadowMapBeyondShadowEnd",
                                           "getShadowMapPoolStats",
                                           "setShadowMapPoolStats",
                                           "addShadowMapsToPool",
                                           "deleteAllShadowMapsFromPool",
                                           "getDollyElevationAngle",
                                           "setDollyElevationAngle",
                                           "getDollyDistance",
                                           "setDollyDistance",
                                           "getDollyOffsetAngle",
                                           "setDollyOffsetAngle",
                                           "getDefaultInterpolation",
                                           "setDefaultInterpolation",
                                           "getCameraHeightHalfLife",
                                           "setCameraHeightHalfLife",
                                           "setVehicleAmbientShadowStrength",
                                           "getVehicleAmbientShadowStrength",
                                           "reloadTheSun"};
    // The same 110 is used below to find the end of the method table, so a new method has to
    // change both places.
    static_assert(std::size(kMethods) == 110);
    const std::vector<QV::ILuaInvoker*>& bank = CGameViewImp::GetInvokers();
    ASSERT_EQ(bank.size(), std::size(kMethods));
    // The table holds four metamethod rows, then the methods, then a row with a null name. A
    // method in bank slot i is therefore in row 4 + i: setAmbient is in slot 1 and row 5, and the
    // end mark is in row 114.
    const QV::LuaMethodEntry* table = CGameViewImp::GetMethodTable();
    const char* const kHandlers[] = {"__index", "__newindex", "__tostring", "__gc"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(table[i].name, kHandlers[i]);
    for (std::size_t i = 0; i < std::size(kMethods); ++i) {
        EXPECT_STREQ(bank[i]->GetName(), kMethods[i]) << "slot " << i;
        EXPECT_STREQ(table[4 + i].name, kMethods[i]) << "row " << 4 + i;
    }
    EXPECT_EQ(table[4 + 110].name, nullptr) << "the table ends after the last method";

    QV::AccessorTable& accessors = CGameViewImp::Accessors();
    // The property map is filled on demand and may be empty at this point, so it is registered
    // explicitly before its sorted list is read.
    accessors.EnsureRegistered();
    const std::vector<QV::IAccessorWrapper*>& sorted = accessors.Sorted();
    ASSERT_EQ(sorted.size(), std::size(kProperties));
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_STREQ(sorted[i]->GetName(), kProperties[i]);
        if (i > 0) {
            // The indices must rise strictly. Two properties sharing an index would have no fixed
            // order between them, and the text form lists the properties in this order.
            EXPECT_GT(sorted[i]->GetIndex(), sorted[i - 1]->GetIndex());
        }
        // Looking up the name's CRC has to give the very same wrapper, which also shows that no
        // two of the names collide under the hash.
        EXPECT_EQ(accessors.Find(qv_CRC32(0, kProperties[i], std::strlen(kProperties[i]))), sorted[i]);
    }
    // The two that hand scripts a reference into the view.
    auto* sun = dynamic_cast<QV::ValueAccessorWrapper<qvV3>*>(sorted[7]);
    // The cast gives null if the property's value type is no longer a collection of floats, so the
    // assertions below check the type before the kinds are read.
    auto* placements = dynamic_cast<QV::ValueAccessorWrapper<QV::CLuaCollection<float>>*>(sorted[35]);
    ASSERT_NE(sun, nullptr);
    ASSERT_NE(placements, nullptr);
    // Kind 3 is the one that works by reference and kind 2, checked on FogStart below, the one
    // that works by value.
    EXPECT_EQ(sun->GetterKind(), 3);
    EXPECT_EQ(sun->SetterKind(), 3);
    EXPECT_EQ(placements->GetterKind(), 3);
    EXPECT_EQ(placements->SetterKind(), 3);
    EXPECT_EQ(dynamic_cast<QV::ValueAccessorWrapper<float>*>(sorted[3])->GetterKind(), 2) << "FogStart by value";
}

TEST_F(ViewScriptTest, TheTextListsThePropertiesInOrderAndCollectionNeverDestroysTheView) {
    // One line per property, in order, each "Name = value".
    const std::string text = Eval("View");
    std::vector<std::string> lines;
    // Each line of the text begins with a newline, so the search goes from one newline to the
    // next. For "\nA = 1,\nB = 2," the first pass takes the six characters "A = 1,". On the last
    // line the inner find gives npos, and substr cuts the oversized length at the end of the text.
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) {
        lines.push_back(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
    }
    ASSERT_EQ(lines.size(), std::size(kProperties)) << text;
    // rfind with position 0 can only match at the very start, so a result of 0 means that the line
    // begins with the property's name and " = ".
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(std::string(kProperties[i]) + " = ", 0), 0u) << lines[i];
    // Floats print with four decimals and each entry ends in a comma. The fog start has not been
    // set in this test, hence the 0.
    EXPECT_EQ(lines[3], "FogStart = 0.0000,");

    // Flags belongs to the class, not to one view, so the old value is saved and put back before
    // anything else turns a view into text.
    const std::uint32_t flags = CGameViewImp::Flags;
    CGameViewImp::Flags |= QV::kQvLuaAutoObjectBraces;
    const std::string braced = Eval("View");
    CGameViewImp::Flags = flags;
    EXPECT_EQ(braced.rfind("\n{", 0), 0u) << braced;
    EXPECT_EQ(braced.substr(braced.size() - 3), "\n},") << braced;

    const int live = CGameViewImp::GetLiveCount();
    // A userdata with a finalizer is finalized in one collection and its memory freed in a later
    // one, so two collections let both steps happen. The live count must not move, because the
    // fixture's pointer owns the view and the script values do not.
    ASSERT_EQ(Run("local copy = View View = nil copy = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(CGameViewImp::GetLiveCount(), live);
    EXPECT_EQ(view->GetFogStart(CGameViewImp::FogBlock::Normal), 0.0f);
    // Losing its script values doesn't spend the view: it can be published again, and the new
    // value reads the same state.
    view->PublishScriptGlobal(state, "View");
    EXPECT_EQ(Eval("View.FogStart"), "0");
}

TEST_F(ViewScriptTest, TheLastViewEmptiesThePropertyMapAndAWriteFillsItAgain) {
    // keep is a second script value that outlives the global View, and reading FogStart makes sure
    // that the property map is filled before it is checked.
    ASSERT_EQ(Run("keep = View local start = View.FogStart"), "");
    ASSERT_FALSE(CGameViewImp::Accessors().Empty());
    Run("View = nil");
    view.reset();
    // The map empties only with the last live view, so this check relies on no other view being
    // alive in the process.
    EXPECT_TRUE(CGameViewImp::Accessors().Empty());
    EXPECT_EQ(Run("keep.FogStart = 1"), RaisedInTest("Invalid object reference passed to C++"))
        << "a script value of a gone view reaches nothing";
    // The stale value is collected with its view already gone, so its finalizer has to cope
    // without one.
    Run("keep = nil collectgarbage()");

    view = std::make_unique<CGameViewImp>(&environment, nullptr);
    view->PublishScriptGlobal(state, "View");
    // The first access to the new view is a write, which must fill the map just as a read does.
    ASSERT_EQ(Run("View.FogEnd = 12"), "");
    EXPECT_FALSE(CGameViewImp::Accessors().Empty());
    EXPECT_EQ(view->GetFogEnd(CGameViewImp::FogBlock::Normal), 12.0f);
}

// The accessory culling values are the graphics settings'; the view's setters leave them alone.
TEST(GameViewScriptCulling, TheCullingReadsFollowTheGraphicsSettings) {
    // The order matters: the tuning files are written first, then loaded into the config, and only
    // then can the graphics object apply a culling level from them.
    core_test::WorkingFolder folder;
    core_test::WriteTuningFiles();
    CConfig config;
    config.LoadTuningTables();
    CGraphics graphics(&config);
    graphics.ApplyAccessoryCulling(2);
    QV::CLuaState state;
    luaL_openlibs(state.GetOwnedState());
    // Locals are destroyed in reverse order, so this view ends before the script state that still
    // holds its global. The fixture above does it the other way round.
    CGameViewImp view(nullptr, &graphics);
    view.PublishScriptGlobal(state, "View");
    // Both writes are accepted without an error and have no effect: the reads below still give
    // true and 10, the values of level 2, and not the false and 3 written here.
    ASSERT_EQ(qv_luatest::RunIn(state.getState(), "View.AccessoryCullStatic = false View:setAccessoryCullDistance(3)"),
              "");
    EXPECT_EQ(qv_luatest::EvalIn(state.getState(), "View.AccessoryCullStatic"), "true");
    EXPECT_EQ(qv_luatest::EvalIn(state.getState(), "View:getAccessoryCullDistance()"), "10");
    // Only the graphics object is told of the new level, yet the view's reads change to false and
    // 30. The view asks for the values each time and keeps no copy of them.
    graphics.ApplyAccessoryCulling(4);
    EXPECT_EQ(qv_luatest::EvalIn(state.getState(), "View:getAccessoryCullStatic()"), "false");
    EXPECT_EQ(qv_luatest::EvalIn(state.getState(), "View.AccessoryCullDistance"), "30");
}

// A race whose first camera grip the dolly methods reach.
class RaceWithGrip : public core_test::CurrentRaceDouble {
public:
    RaceWithGrip() : CurrentRaceDouble(4, false) {}
    // Only index 0 has a grip. The function is const but must return a pointer that can be written
    // through, which is why grip is mutable.
    CGameCameraGrip* GetCameraGrip(int index) const override { return index == 0 ? &grip : nullptr; }
    mutable CGameCameraGrip grip{0};
};

TEST_F(ViewScriptTest, DollyMethodsTakeAnOptionalDollyNameAndAnythingElseMeansTheFirst) {
    // The view is never handed this race. The dolly methods find it as the current race, so it
    // must stay alive for the whole test.
    RaceWithGrip race;
    ASSERT_EQ(Run("View:setDollyDistance(12, 'RF')"), "");
    // The name 'RF' selects dolly 3.
    EXPECT_EQ(race.grip.GetDollyDistance(3), 12.0f);
    // A number, an unknown name and a missing argument all fall back to dolly 0, and none of them
    // raises an error.
    ASSERT_EQ(Run("View:setDollyDistance(5, 7) View:setDollyElevationAngle(9, 'x') View:setDollyOffsetAngle(4)"), "");
    EXPECT_EQ(race.grip.GetDollyDistance(0), 5.0f);
    EXPECT_EQ(race.grip.GetDollyElevationAngle(0), 9.0f);
    EXPECT_EQ(race.grip.GetDollyOffsetAngle(0), 4.0f);
    // The lower-case name finds the same dolly, so case doesn't matter. Reading 12 also shows that
    // the later write of 5 to dolly 0 left dolly 3 alone.
    EXPECT_EQ(Eval("View:getDollyDistance('rf')"), "12");
    EXPECT_EQ(Eval("View:getDollyDistance(true)"), "5");
    ASSERT_EQ(Run("View:setCameraHeightHalfLife(0.25)"), "");
    EXPECT_EQ(Eval("View:getCameraHeightHalfLife()"), "0.25");
}

TEST_F(ViewScriptTest, VehicleAmbientShadowStrengthIsTheVehiclesValueAndTheRaceResetsIt) {
    ASSERT_EQ(Run("View.VehicleAmbientShadowStrength = qvV3(0.1, 0.2, 0.3)"), "");
    EXPECT_EQ(Vehicles_GetAmbientShadowStrength().y, 0.2f);
    // The expected text comes from a qvV3 too, because 0.3 stored as a float and widened again
    // does not print as "0.3".
    EXPECT_EQ(Eval("View:getVehicleAmbientShadowStrength().z"), Eval("qvV3(0.1, 0.2, 0.3).z"));
    {
        CGameRace race(false);
        // This step sets the strength back to 0.5, replacing the 0.1 and 0.3 a script wrote. The
        // value is not the race's own, so it can still be checked after the race has gone.
        race.SetupOncePlayers();
    }
    // Gravity is process-wide and outlasts the race, so it is given a known value again for the
    // tests that follow.
    qv_DynMedium_SetGravity(9.80665f);
    EXPECT_EQ(Vehicles_GetAmbientShadowStrength().x, 0.5f);
    EXPECT_EQ(Vehicles_GetAmbientShadowStrength().z, 0.5f);
}

TEST_F(ViewScriptTest, WithoutASunThePlacementMethodGivesNilAndThePropertyAnEmptyCollection) {
    EXPECT_EQ(Eval("View:getShadowSplitManualPlacement()"), "nil");
    // The method returns one nil rather than no value at all, so a script that assigns or counts
    // the result sees exactly one.
    EXPECT_EQ(Eval("select('#', View:getShadowSplitManualPlacement())"), "1");
    EXPECT_EQ(Run("View:setShadowSplitManualPlacement(2, 0.3, 0.6)"), "");
    // The property gives a collection even without a sun. Indexing it yields nil, whereas indexing
    // the nil from the method would raise an error.
    EXPECT_EQ(Eval("View.ShadowSplitManualPlacement[1]"), "nil");
    EXPECT_EQ(Eval("View.ShadowEnd"), "0");
    EXPECT_EQ(Eval("View:getShadowSplitManualUse()"), "false");
}

// A graphics object whose scene holds a sun; the scene root comes with the display, so this runs in a
// child that opens the headless one.
TEST(GameViewScriptSun, ShadowValuesReachTheSunThroughScripts) {
    qv_test::RunInChild([] {
        SunScene scene;
        scene.AddSun();
        QV::Light* sun = scene.sun;
        QV::CLuaState state;
        luaL_openlibs(state.GetOwnedState());
        // The expressions below build qvV2 values, and this state was made here rather than by the
        // fixture, so the value classes have to be registered by hand.
        qv_LuaRegisterValueClasses(state.GetOwnedState());
        scene.view->PublishScriptGlobal(state, "View");
        lua_State* L = state.getState();
        auto eval = [L](const std::string& expression) { return qv_luatest::EvalIn(L, expression); };
        auto run = [L](const std::string& chunk) { return qv_luatest::RunIn(L, chunk); };

        ASSERT_EQ(run("View.ShadowEnd = 350"), "");
        EXPECT_EQ(sun->GetShadowParams().viewFar, 350.0f);
        EXPECT_EQ(eval("View:getShadowEnd()"), "350");
        ASSERT_EQ(run("View:setShadowSplitManualPlacement(7, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7)"), "");
        // Seven placements were offered but five are kept. The getter returns the count followed
        // by the placements, which makes six values, the first of them 5.
        EXPECT_EQ(eval("select('#', View:getShadowSplitManualPlacement())"), "6");
        EXPECT_EQ(eval("View:getShadowSplitManualPlacement()"), "5");
        // The sixth value is the fifth placement, 0.5; the 0.6 and 0.7 given after it were
        // dropped.
        EXPECT_EQ(eval("select(6, View:getShadowSplitManualPlacement())"), eval("qvV2(0.5, 0).x"));
        ASSERT_EQ(run("View:setShadowSplitManualPlacement(2, 0.3, 0.6)"), "");
        // Both checks expect 0.3 for different reasons: the first placement was 0.1 and has just
        // been overwritten, while the third still holds the 0.3 of the earlier call.
        EXPECT_EQ(eval("View.ShadowSplitManualPlacement[1]"), eval("qvV2(0.3, 0).x"));
        EXPECT_EQ(eval("View.ShadowSplitManualPlacement[3]"), eval("qvV2(0.3, 0).x")) << "placements 3 to 5 kept";
        ASSERT_EQ(run("View.ShadowSplitManualPlacement = {1, 2, 3}"), "");
        // Assigning a table sets the number of cascades from its length as well as the placements.
        EXPECT_EQ(sun->GetCascadeCount(), 3);
        // A count of 0 gives the count alone; a count past the five placements stays within them.
        ASSERT_EQ(run("View:setShadowMapCount(0)"), "");
        EXPECT_EQ(eval("select('#', View:getShadowSplitManualPlacement())"), "1");
        EXPECT_EQ(eval("View:getShadowSplitManualPlacement()"), "0");
        ASSERT_EQ(run("View:setShadowMapCount(9)"), "");
        // With a count of 9 the getter still stops at one count and five placements, six values in
        // all.
        EXPECT_EQ(eval("select('#', View:getShadowSplitManualPlacement())"), "6");
        EXPECT_EQ(eval("View:getShadowMapCount()"), "9") << "the view keeps what it was given";
        // A size no integer holds reaches the sun saturated rather than through an undefined conversion.
        ASSERT_EQ(run("View:setShadowSplitResolution(0/0, 1e30)"), "");
        // 0/0 is not a number and becomes 0, while 1e30 is held at the largest 32-bit integer.
        EXPECT_EQ(sun->GetShadowParams().width, 0);
        EXPECT_EQ(sun->GetShadowParams().height, 2147483647);
        // The view itself keeps the float it was given. The expected value goes through qvV2 so
        // that both sides are rounded to float in the same way.
        EXPECT_EQ(eval("View:getShadowSplitResolution().y"), eval("qvV2(0, 1e30).y"));
    });
}

}  // namespace

namespace {

// The race publishes its view as "View" in the menus' script state when it is made and as "view" in the
// game's in its script services step, and takes both away in its clean-up, before the view goes.
TEST(GameViewScriptRace, TheRacePublishesItsViewAndClearsItBeforeDestroyingIt) {
    // The hooks go in before the active data is created and come out only after it has been
    // deleted at the end of the test.
    qv_Lua_InstallActiveDataHooks();
    qv_Service_CreateActiveData();
    core_test::TestApplication application;
    CGameUI ui;
    ui.Start();
    application.gameUI = &ui;
    auto eval = [](const std::string& expression) {
        // The guard is declared before the lock, so the Lua lock is released first and the service
        // is still held while that happens.
        qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
        auto* lua = static_cast<QV::CLua*>(host->GetScriptState());
        std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
        return qv_luatest::EvalIn(lua->GetLuaState(), expression);
    };
    // The race makes its view in its constructor, so the maker has to be set before the race is
    // built.
    Race_SetGameViewMaker(&GameView_MakeRaceView);
    {
        CGameRace race(false);
        EXPECT_EQ(core_test::MenusResult(ui, "result = tostring(View:querySupport())"), "true");
        race.SetupOnceScriptServices();
        EXPECT_EQ(eval("view:querySupport()"), "true");
        // An assignment is a statement and can't stand in an expression, so it is wrapped in a
        // function that is called at once.
        EXPECT_EQ(eval("(function() view.FogStart = 25 return view.FogStart end)()"), "25");
        EXPECT_EQ(race.GetTrackView()->GetNormalOverrides().ScalarA, 25.0f);
        race.SetupOnceImps();
        // This step detaches the script interfaces. The global is still there and still answers,
        // but now with false.
        EXPECT_EQ(eval("view:querySupport()"), "false");
        // The count is compared with its value just before the clean-up, so other live views don't
        // matter. A drop of exactly one shows that CleanupOnce destroys the view itself, before
        // the race's destructor runs.
        const int live = CGameViewImp::GetLiveCount();
        race.CleanupOnce();
        EXPECT_EQ(eval("view"), "nil");
        EXPECT_EQ(core_test::MenusResult(ui, "result = tostring(View)"), "nil");
        EXPECT_EQ(CGameViewImp::GetLiveCount(), live - 1);
    }
    Race_SetGameViewMaker(nullptr);
    // The interface object is declared after the application and so is destroyed before it.
    // Clearing the pointer keeps the application from holding the address of an object already
    // gone.
    application.gameUI = nullptr;
    qv_DynMedium_SetGravity(9.80665f);
    qv_Service_DeleteActiveData();
    qv_ActiveData_SetScriptHooks(nullptr);
}

}  // namespace
