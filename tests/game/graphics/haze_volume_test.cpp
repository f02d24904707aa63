// Haze volumes through their script type: construction from a table, play and stop through the screen
// effects service, changes copied into a playing volume's slot, stale handles after the race's clean-up,
// keep-playing volumes, the binding's misuse errors, and the type's tables released with the last volume.
#include "game/graphics/HazeVolume.h"

#include "engine/scripting/lua_test_support.h"

#include <gtest/gtest.h>

namespace {

// Runs Lua snippets against the haze volume type and checks the outcome from C++, through the
// volume's own record and the slot the screen effects service keeps for it. Run returns the error
// text, so an empty string means the script succeeded. The service is created before each test and
// shut down after a garbage collection, so volumes that scripts have dropped are finalised while
// it still exists. Global hands out a raw pointer that holds only while the script global still
// refers to the volume.
class HazeVolumeTest : public qv_luatest::LuaTest {
protected:
    void SetUp() override {
        fx = ScreenFX::Create();
        HazeVolume::LuaRegister(L());
    }
    void TearDown() override {
        Run("collectgarbage()");
        ScreenFX::Shutdown();
    }
    HazeVolume* Global(const char* name) {
        lua_getglobal(L(), name);
        HazeVolume* volume = HazeVolume::ToObject(L(), lua_gettop(L()));
        lua_pop(L(), 1);
        return volume;
    }
    ScreenFX* fx = nullptr;
};

TEST_F(HazeVolumeTest, TheConstructorSetsNamedPropertiesAndIgnoresOtherKeys) {
    ASSERT_EQ(Run("h = HazeVolume{Count = 5, Radius = 2, Foo = 1}"), "");
    EXPECT_EQ(Eval("h.Count"), "5");
    EXPECT_EQ(Eval("h.Radius"), "2");
    EXPECT_EQ(Eval("h.Foo"), "nil");
    const HazeRecord& r = Global("h")->GetRecord();
    // The table named no SizeRange, so 0.5 to 1.5 is what a scripted volume starts with; the
    // native defaults below start at 1.5 to 2.
    EXPECT_EQ(r.sizeMin, 0.5f);
    EXPECT_EQ(r.sizeMax, 1.5f);

    // The native defaults are the fire effects'.
    const HazeVolume native{HazeVolume::NativeDefaults{}};
    EXPECT_EQ(native.GetCount(), 10u);
    EXPECT_EQ(native.GetRadius(), 0.8f);
    EXPECT_EQ(native.GetSizeRange(), (qvV2{1.5f, 2.0f}));
}

TEST_F(HazeVolumeTest, PlayAndStopGoThroughTheServiceAndChangesReachThePlayingSlot) {
    ASSERT_EQ(Run("empty = HazeVolume() empty:play(qvV3(1, 2, 3))"), "");
    EXPECT_EQ(Global("empty")->GetCount(), 0u);
    EXPECT_EQ(Global("empty")->GetHandle().id, 0u) << "count 0 never plays";

    ASSERT_EQ(Run("h = HazeVolume{Count = 3, WorldPos = qvV3(4, 5, 6)} h:play()"), "");
    HazeVolume* h = Global("h");
    HazeHandle handle = h->GetHandle();
    ASSERT_NE(handle.id, 0u);
    EXPECT_EQ(h->GetWorldPos().x, 0.0f) << "play without a position moves to the origin";
    EXPECT_EQ(fx->GetHazeRecord(handle)->position.x, 0.0f);

    // The slot follows every change, but a value equal to the stored one touches nothing.
    ASSERT_EQ(Run("h.Radius = 4 h.SizeRange = qvV2(1, 3)"), "");
    EXPECT_EQ(fx->GetHazeRecord(handle)->radius, 4.0f);
    EXPECT_EQ(fx->GetHazeRecord(handle)->sizeMax, 3.0f);
    // Writing 99 straight into the slot makes it differ from the volume's stored 4. Assigning 4
    // again must leave the 99, which shows that the comparison is with the volume's own value and
    // that no copy was made.
    fx->GetHazeRecord(handle)->radius = 99.0f;
    ASSERT_EQ(Run("h.Radius = 4"), "");
    EXPECT_EQ(fx->GetHazeRecord(handle)->radius, 99.0f);

    ASSERT_EQ(Run("h:stop()"), "");
    EXPECT_EQ(h->GetHandle().index, -1);
    // The local handle was copied before the stop and still carries the old id, so the null record
    // shows that the slot itself is gone.
    EXPECT_EQ(fx->GetHazeRecord(handle), nullptr);
}

TEST_F(HazeVolumeTest, AfterTheCleanUpTheFirstPlayForgetsTheSlotAndTheSecondStartsAgain) {
    ASSERT_EQ(Run("h = HazeVolume{Count = 2} h:play()"), "");
    HazeVolume* h = Global("h");
    // Clear empties the slots without telling the volume, which keeps its old non-zero id until
    // the next play looks it up.
    fx->Clear();
    ASSERT_EQ(Run("h:play()"), "");
    EXPECT_EQ(h->GetHandle().id, 0u);
    EXPECT_EQ(fx->GetSlotCount(), 0u);
    ASSERT_EQ(Run("h:play()"), "");
    EXPECT_NE(h->GetHandle().id, 0u);
    EXPECT_EQ(fx->GetSlotCount(), 1u);
}

TEST_F(HazeVolumeTest, AKeptVolumeLeavesItsHazeWhenDestroyedUntilTheSlotsAreEmptied) {
    {
        HazeVolume kept{HazeVolume::NativeDefaults{}};
        kept.SetKeepPlaying(true);
        kept.Play(kept.GetWorldPos());
        HazeVolume dropped{HazeVolume::NativeDefaults{}};
        dropped.Play(qvV3{0, 0, 5});
    }
    // The camera stands at z = -10, so haze at the origin lies ahead of it. Two 20 ms updates make
    // one run, and a surviving second volume would bring the 10 particles to 20.
    fx->Update(qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -10}}}, 0.02f);
    fx->Update(qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -10}}}, 0.02f);
    EXPECT_EQ(fx->GetCurrentParticles().size(), 10u) << "only the kept volume's haze plays";
    fx->Clear();
    EXPECT_EQ(fx->GetSlotCount(), 0u);
}

TEST_F(HazeVolumeTest, MisusedMethodsRaiseTheBindingsErrors) {
    ASSERT_EQ(Run("h = HazeVolume{Count = 1}"), "");
    // Passing h by hand equals h:play(); without it the method has no object to work on.
    EXPECT_EQ(Run("h.play(h)"), "");
    EXPECT_EQ(Run("h.play()"), qv_luatest::RaisedInTest("Attempt to call null object (did you type '.' instead of ':') ?"));
    EXPECT_EQ(Run("h:stop(1)"),
              qv_luatest::RaisedInTest("call parameter mismatch - too many or too few a parameter count declared in call back"));
}

TEST_F(HazeVolumeTest, TheLastVolumeReleasesTheTypesTablesAndTheNextRebuildsThem) {
    // No other volume may be alive here, since the tables go only when the live count reaches 0.
    ASSERT_EQ(Run("h = HazeVolume{Count = 1} h = nil collectgarbage()"), "");
    EXPECT_EQ(HazeVolume::LiveCount.load(), 0);
    EXPECT_TRUE(HazeVolume::Accessors().Empty());
    ASSERT_EQ(Run("g = HazeVolume{Radius = 3}"), "");
    EXPECT_EQ(Eval("g.Radius"), "3");
    EXPECT_FALSE(HazeVolume::Accessors().Empty());
}

}  // namespace
