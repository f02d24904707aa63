// The animation part: run timing on the engine's frame clock (runs, loops, stop, frame selection), the part
// keeping itself awake while it plays, the grid's cell windows and size, the flip book's placed frames,
// image sequences from scripts (and a bad table), the widened hide and show of data files, the method
// table, and the image references an animation holds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvMIPAnimation.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"
#include "engine/ui/services/qv_ZorvImageReleaseQueue.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/engine/scripting/lua_test_support.h"
#include "tests/engine/system/time/time_FakeClock.h"

namespace qv_animation_test {
namespace {

using qv_clocks_test::FakeClock;

// Absolute slack for corner coordinates. They go up to 132 in these tests, where neighbouring
// floats lie about 0.000015 apart, so rounding in the last few bits passes and a wrong cell or
// scale does not.
constexpr float kTolerance = 1e-4f;

// A Lua state with the animation class, the engine's clocks on a hand-driven source, and an "anim" global.
class AnimationPart : public qv_luatest::LuaTest {
protected:
    // The fake source goes in before the timer is initialised and the clocks are reset, so both
    // start from the hand-set values. The class is registered before Expose pushes an object of
    // it.
    void SetUp() override {
        FakeClock::ms = 1000000;
        FakeClock::counter_ns = 5000000000;
        FakeClock::has_counter = true;
        FakeClock::ns_per_read = 0;
        qv_Timer_SetClockSource(&FakeClock::Source());
        qv_Timer_Init();
        qv_Time_SetReplayClock(nullptr);
        qv_Time_SetClocksRunning(true);
        qv_Time_ResetClocks();
        qv_Time_SetFrameSync(kQvFrameSyncNone, 0);
        CZorvMIPAnimation::Register(L());
        root.AddSubPart(part);
        Expose(*part);
    }
    void TearDown() override { qv_Time_ResetState(); }

    // Push leaves the object on top of the Lua stack and lua_setglobal pops it, so the stack ends
    // at the height it had before.
    void Expose(CZorvMIPAnimation& animation) {
        CZorvMIPAnimation::Push(L(), &animation);
        lua_setglobal(L(), "anim");
    }
    // A flip book of n frames (no images needed for timing).
    void Frames(int n, const char* seconds) {
        // Setting the number of frames replaces the part's animation, so state kept on the old
        // one, such as its blend mode, is gone afterwards. The frame time therefore comes second.
        // It is pasted into the script as text. A failed ASSERT here leaves only this helper, and
        // the calling test carries on.
        ASSERT_EQ(Run("anim:set_fb2_set_num_frames(" + std::to_string(n) + ") anim:set_frame_time(" + seconds + ")"), "");
    }
    // One menu frame of ms milliseconds through the part tree's walk.
    void Frame(std::int32_t ms) {
        // The order matters: the source moves first, then the frame clock takes in the new time,
        // then the walk lets the part act on it. With the walk first, each expectation would lag
        // one menu frame behind.
        FakeClock::Advance(ms);
        qv_Time_UpdateFrameClock();
        CZorvFrameInfo info;
        info.elapsedMs = static_cast<std::uint32_t>(ms);
        root.UpdateTree(info);
    }
    // This index counts from 0, while get_current_frame in Lua counts from 1, so the last of four
    // frames is 3 here and 4 in a script. Shown and Playing both dereference the animation and
    // need one to exist, which Frames sees to.
    std::uint32_t Shown() { return part->GetAnimation()->GetCurrentFrame(); }
    bool Playing() { return part->GetAnimation()->IsPlaying(); }

    CZorvMenuItemPart root;
    CZorvMIPAnimation* part = new CZorvMIPAnimation;  // owned by root
};

// Without an animation the getters fall back to fixed answers, with 1 as the current frame because
// scripts count from 1. The playback calls raise no error and do not create an animation as a side
// effect.
TEST_F(AnimationPart, ANewPartHasNoAnimationAndIgnoresPlayback) {
    EXPECT_EQ(Eval("anim:is_playing()"), "false");
    EXPECT_EQ(Eval("anim:get_current_frame()"), "1");
    EXPECT_EQ(Eval("anim:get_frame_time()"), "0");
    EXPECT_EQ(Run("anim:play() anim:play_loop(3) anim:stop() anim:advance_frame(2) anim:set_current_frame(2)"), "");
    EXPECT_EQ(part->GetAnimation(), nullptr);
    EXPECT_EQ(part->GetBlendMode(), 0);
    EXPECT_EQ(Eval("anim:get_current_frame()"), "1");
}

TEST_F(AnimationPart, FourFramesShowForOneFrameTimeEachAndTheLastStays) {
    Frames(4, "0.1");
    // The time is stored as a float, and the float nearest 0.1 is about 0.100000001490116. Lua
    // prints it with 14 significant digits, which gives this text.
    EXPECT_EQ(Eval("anim:get_frame_time()"), "0.10000000149012");
    ASSERT_EQ(Run("anim:play()"), "");
    // 50 ms menu frames: every frame shows for exactly two of them, with no outside transition waking it.
    const std::uint32_t expected[] = {0, 0, 1, 1, 2, 2, 3, 3};
    // Each pass checks first and advances afterwards, so the first entry is the state right after
    // play with no time gone. The eighth step brings the total to 400 ms, four frame times of 100
    // ms, and that ends the run.
    for (std::uint32_t frame : expected) {
        EXPECT_EQ(Shown(), frame);
        EXPECT_TRUE(Playing());
        Frame(50);
    }
    EXPECT_FALSE(Playing());
    EXPECT_EQ(Eval("anim:get_current_frame()"), "4");
    // The run used up its 400 ms exactly, so nothing is carried over. The 500 ms that follow must
    // not move a finished animation off its last frame.
    EXPECT_EQ(part->GetAnimation()->GetAccumulatedMs(), 0);
    Frame(500);
    EXPECT_EQ(Shown(), 3u);
}

TEST_F(AnimationPart, ALongStepSkipsFramesAndAZeroFrameTimeEndsARunInOneUpdate) {
    Frames(6, "0.1");
    ASSERT_EQ(Run("anim:play()"), "");
    // 250 ms cover two whole frame times of 100 ms, so frame 1 is passed over, index 2 shows, and
    // the remaining 50 ms count towards the next frame.
    Frame(250);
    EXPECT_EQ(Shown(), 2u);
    EXPECT_EQ(part->GetAnimation()->GetAccumulatedMs(), 50);
    Frames(4, "0");
    ASSERT_EQ(Run("anim:play()"), "");
    // With a frame time of 0 every frame is due at once, so a single update of any length passes
    // through all four and rests on the last, index 3.
    Frame(16);
    EXPECT_FALSE(Playing());
    EXPECT_EQ(Shown(), 3u);
    // A negative frame time ends the run at once as well, rather than stepping for ever.
    ASSERT_EQ(Run("anim:set_frame_time(-1) anim:play()"), "");
    Frame(16);
    EXPECT_FALSE(Playing());
}

TEST_F(AnimationPart, RunCounts) {
    // With a frame time of 0 every update ends one run (and starts the next in the same update).
    struct Case {
        // The script call that starts playback. A count of 0 or a missing count plays once, -1
        // plays without end, and plain play follows the looping flag.
        const char* call;
        bool looping;
        int runs;  // -1: still running after many updates
    };
    const Case cases[] = {
        {"anim:play_loop(3)", false, 3}, {"anim:play_loop(1)", false, 1}, {"anim:play_loop(0)", false, 1},
        {"anim:play_loop()", false, 1},  {"anim:play_loop(-1)", false, -1}, {"anim:play()", false, 1},
        {"anim:play()", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + (c.looping ? " looping" : ""));
        // Every case gets a new two-frame animation and then sets the looping flag explicitly, so
        // a case does not depend on the flag left by the one before.
        Frames(2, "0");
        ASSERT_EQ(Run(std::string("anim:set_fb2_set_looping(") + (c.looping ? "true" : "false") + ") " + c.call), "");
        int updates = 0;
        // The cap of 20 updates is what ends the loop for the endless cases, which would otherwise
        // hang the test.
        while (Playing() && updates < 20) {
            Frame(16);
            ++updates;
        }
        // For play_loop(3), updates one and two each end a run and start the next, and update
        // three ends the last, so the count is 3. An endless case is still playing at the cap and
        // gives 20.
        EXPECT_EQ(updates, c.runs < 0 ? 20 : c.runs);
    }
}

TEST_F(AnimationPart, StopEndsTheRunUnlessLoopingWhichRestartsAtTheNextUpdate) {
    Frames(4, "0.1");
    ASSERT_EQ(Run("anim:play()"), "");
    Frame(150);
    ASSERT_EQ(Run("anim:stop()"), "");
    EXPECT_FALSE(Playing());
    Frame(50);
    EXPECT_FALSE(Playing());
    // 150 ms had brought the run to index 1. Stop leaves that frame showing instead of going back
    // to the first.
    EXPECT_EQ(Shown(), 1u);

    ASSERT_EQ(Run("anim:set_fb2_set_looping(true) anim:play()"), "");
    Frame(150);
    ASSERT_EQ(Run("anim:stop()"), "");
    EXPECT_FALSE(Playing());
    // The endless run count of -1 survives the stop, and that is what lets the next update begin a
    // new run.
    EXPECT_EQ(part->GetRunsLeft(), -1);
    Frame(50);
    EXPECT_TRUE(Playing());
    // The new run starts at index 0 with a fresh count of time. Had the 50 ms left from before the
    // stop been added to this update's 50 ms, index 1 would show.
    EXPECT_EQ(Shown(), 0u);
}

TEST_F(AnimationPart, PauseFreezesAndResumeWakesThePart) {
    Frames(4, "0.1");
    ASSERT_EQ(Run("anim:play()"), "");
    Frame(100);
    ASSERT_EQ(Run("anim:pause()"), "");
    // Together with the 100 ms before the pause this makes 400 ms, enough to finish the run if
    // paused time counted. The part still reports that it is playing, so paused and stopped are
    // different states.
    Frame(300);
    EXPECT_EQ(Shown(), 1u);
    EXPECT_TRUE(Playing());
    // Nothing else touches the tree: resume alone must get the walk to visit the part again.
    ASSERT_EQ(Run("anim:resume()"), "");
    // One frame time after the resume moves on by exactly one frame, so the 300 ms spent paused
    // are not caught up.
    Frame(100);
    EXPECT_EQ(Shown(), 2u);
}

TEST_F(AnimationPart, FrameSelection) {
    struct Case {
        // The script call uses frame numbers from 1, while from and expected are indexes from 0.
        // Out of range, set_current_frame picks the last frame: 10 gives index 3. advance_frame
        // wraps round instead: 0 - 1 gives 3, 3 + 5 = 8 gives 0, and 1 - 9 = -8 gives 0.
        const char* call;
        std::uint32_t from, expected;
    };
    const Case cases[] = {
        {"anim:set_current_frame(0)", 1, 3},  {"anim:set_current_frame(10)", 1, 3},
        {"anim:set_current_frame(2)", 3, 1},  {"anim:advance_frame(-1)", 0, 3},
        {"anim:advance_frame(5)", 3, 0},      {"anim:advance_frame(-9)", 1, 0},
    };
    Frames(4, "0.1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        part->GetAnimation()->SetCurrentFrame(c.from);
        ASSERT_EQ(Run(c.call), "");
        EXPECT_EQ(Shown(), c.expected);
    }
}

TEST_F(AnimationPart, DataFilesHideByStoppingAndShowByPlaying) {
    Frames(4, "0.1");
    // InvokeMethod needs a script stack, so the call runs inside a probe that supplies one.
    // Showing the part this way also starts its animation, without a separate play call.
    ASSERT_EQ(CallProbe("", [&](QV::CLuaStack& stack) {
                  part->InvokeMethod(CZorvMIPAnimation::kShowId, stack);
                  return 0;
              }),
              "");
    EXPECT_TRUE(part->IsVisible());
    EXPECT_TRUE(Playing());
    Frame(150);
    ASSERT_EQ(CallProbe("", [&](QV::CLuaStack& stack) {
                  part->InvokeMethod(CZorvMIPAnimation::kHideId, stack);
                  part->InvokeMethod(60, stack);  // "wait" is no method of the part: nothing
                  part->InvokeMethod(kQvMethodIdCount, stack);
                  return 0;
              }),
              "");
    EXPECT_FALSE(part->IsVisible());
    EXPECT_FALSE(Playing());
    // Hiding stops the run where it stood: 150 ms is one frame time and a half, so index 1
    // remains. The two calls after it, with ids the part has no method for, change nothing.
    EXPECT_EQ(Shown(), 1u);
}

TEST_F(AnimationPart, BlendModeLivesOnTheAnimation) {
    // With no animation there is nowhere to keep the mode, so the set is dropped and the getter
    // answers 0.
    part->SetBlendMode(3);
    EXPECT_EQ(part->GetBlendMode(), 0);
    Frames(1, "0.1");
    ASSERT_EQ(Run("anim:set_blend_mode(2)"), "");
    EXPECT_EQ(part->GetAnimation()->GetBlendMode(), 2);
    EXPECT_EQ(Eval("anim:get_blend_mode()"), "2");
    // A new animation starts with its own blend mode.
    Frames(1, "0.1");
    EXPECT_EQ(Eval("anim:get_blend_mode()"), "0");
}

TEST_F(AnimationPart, ListingNamesTheKind) {
    PartDescription description;
    part->GetDescription(description);
    EXPECT_EQ(description.kind, "Part Flipbook Animation");
    EXPECT_EQ(Eval("anim"), Eval("anim"));  // pushes one object per part
}

// ---- Table ----------------------------------------------------------------------------------------------

TEST(AnimationTable, RowsAndIdMap) {
    int rows = 0;
    std::set<std::string> names;
    // A row with a null name ends the table, so rows counts the entries before it.
    for (; CZorvMIPAnimation::kLuaMethods[rows].name; ++rows) names.insert(CZorvMIPAnimation::kLuaMethods[rows].name);
    EXPECT_EQ(rows, 84);
    // The set drops repeated names: 84 rows but 82 different names means that two rows repeat a
    // name already in the table. Adding a method changes both totals.
    EXPECT_EQ(names.size(), 82u);
    EXPECT_STREQ(CZorvMIPAnimation::kLuaMethods[0].name, "get_part_id");
    EXPECT_STREQ(CZorvMIPAnimation::kLuaMethods[rows - 1].name, "lock_size");
    const CZorvMethodIdMap& map = CZorvMIPAnimation::GetMethodIdMap();
    // Turns a method id into the name of the row it maps to. A negative row means the part has no
    // method for that id and is shown as a dash, so the table is not indexed with it.
    const auto rowOf = [](std::uint32_t id) {
        const std::int32_t row = CZorvMIPAnimation::GetMethodIdMap()[id];
        return row < 0 ? std::string("-") : std::string(CZorvMIPAnimation::kLuaMethods[row].name);
    };
    EXPECT_EQ(rowOf(110), "stop");
    EXPECT_EQ(rowOf(111), "play");
    EXPECT_EQ(rowOf(71), "set_image_sequence");
    EXPECT_EQ(rowOf(72), "set_frame_time");
    EXPECT_EQ(rowOf(87), "set_fb2_set_frame_image");
    EXPECT_EQ(rowOf(23), "set_scale_x");
    // Checks the row index itself, because both rows have the same name and rowOf could not tell
    // them apart. A row inserted earlier in the table shifts this number.
    EXPECT_EQ(map[23], 20);  // the first of the two rows
    EXPECT_EQ(rowOf(11), "-");  // set_image is the graphic's
}

// ---- Images -------------------------------------------------------------------------------------------

class AnimationImages : public qv_luatest::LuaTest {
protected:
    // The files are written before their folder is added as content, and the folder is added
    // before an image is requested. If an ASSERT fails here, the test body is skipped but TearDown
    // still runs.
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_GraphicsData_Startup();
        qv_files_test::WriteBytes(dir / "ui/sheet.img", qv_image_test::ImgFile(64, 32));
        qv_files_test::WriteBytes(dir / "ui/mask.img", qv_image_test::ImgFile(4, 4));
        qv_files_test::WriteBytes(dir / "ui/one.img", qv_image_test::ImgFile(20, 10));
        qv_files_test::WriteBytes(dir / "ui/two.img", qv_image_test::ImgFile(8, 8));
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
        CZorvGFXInterface::Create();
        CZorvMIPAnimation::Register(L());
        // Loaded up front, so sizes are known when the animations take their references.
        for (const char* name : {"ui\\sheet", "ui\\mask", "ui\\one", "ui\\two"}) Loaded(name);
        CZorvMIPAnimation::Push(L(), &part);
        lua_setglobal(L(), "anim");
    }
    void TearDown() override {
        // Loaded took one reference per name in SetUp, so each is given back once, while the
        // interface still exists.
        for (const char* name : {"ui\\sheet", "ui\\mask", "ui\\one", "ui\\two"}) CZorvGFXInterface::ReleaseImage(name);
        CZorvGFXInterface::Destroy();
        CZorvImageReleaseQueue::Get().Drain();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    // Takes a reference that the caller must give back, then waits until the load has ended,
    // giving up its time slice between checks. A null entry is returned at once.
    static CZorvImageEntry* Loaded(const char* name) {
        CZorvImageEntry* entry = CZorvGFXInterface::AcquireImage(name);
        while (entry && entry->IsLoading()) std::this_thread::yield();
        return entry;
    }
    // The entry's count beyond the fixture's own reference.
    static std::int32_t Held(const char* name) {
        // 0 means that only the fixture holds the image, 1 that one animation frame holds it too.
        // -1 is returned when there is no entry of that name.
        const CZorvImageEntry* entry = CZorvGFXInterface::FindEntry(name);
        return entry ? entry->referenceCount.load() - 1 : -1;
    }

    qv_image_test::HeadlessGraphics graphics;
    qv_files_test::TempFolder dir;
    CZorvMIPAnimation part;
};

// Corners come in the order top left, top right, bottom left, bottom right, row by row and not
// round the edge. Positions and texture windows share this order, so one helper checks both.
void ExpectWindow(const qvV2 (&corners)[4], float left, float top, float right, float bottom) {
    const qvV2 expected[4] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(corners[i].x, expected[i].x, kTolerance) << "corner " << i;
        EXPECT_NEAR(corners[i].y, expected[i].y, kTolerance) << "corner " << i;
    }
}

TEST_F(AnimationImages, AGridCutsCellsFromItsStartAndSizesThePartToOneCell) {
    // C++ and Lua each halve the backslashes, so four here become one in the image name. Cells are
    // numbered from 1 along the rows: start 3 is column index 2 of the top row, with its left edge
    // at 2 / 4 = 0.5. The third frame is cell 5, the first of the second row.
    ASSERT_EQ(Run("anim:set_image_sequence({image = 'ui\\\\sheet', mask = '', columns = 4, rows = 2, start = 3, count = 4})"), "");
    auto* grid = dynamic_cast<CMultFrameAnimation*>(part.GetAnimation());
    ASSERT_NE(grid, nullptr);
    EXPECT_FALSE(grid->IsPlaying());
    ASSERT_EQ(grid->GetWindows().size(), 4u);
    ExpectWindow(grid->GetWindows()[0].corners, 0.5f, 0.0f, 0.75f, 0.5f);
    ExpectWindow(grid->GetWindows()[1].corners, 0.75f, 0.0f, 1.0f, 0.5f);
    ExpectWindow(grid->GetWindows()[2].corners, 0.0f, 0.5f, 0.25f, 1.0f);
    ExpectWindow(grid->GetWindows()[3].corners, 0.25f, 0.5f, 0.5f, 1.0f);
    // The sheet is 64 by 32 pixels, so one of its 4 by 2 cells is 16 by 16.
    EXPECT_FLOAT_EQ(part.GetWidth(), 16.0f);
    EXPECT_FLOAT_EQ(part.GetHeight(), 16.0f);
    EXPECT_TRUE(part.IsSizeSet());

    // Frame 2 over the box through the screen transform, in the state's colour and the animation's blend.
    grid->SetCurrentFrame(2);
    grid->SetBlendMode(2);
    CZorvDrawState state;
    // The matrix scales by 2 and keeps its shift in the third row. The 16 by 16 box therefore runs
    // from 0 * 2 + 100 = 100 to 16 * 2 + 100 = 132 across, and from 0 to 32 down.
    state.screenTransform.m[0][0] = 2.0f;
    state.screenTransform.m[1][1] = 2.0f;
    state.screenTransform.m[2][0] = 100.0f;
    state.colour = 0x80FFFFFFu;
    CZorvAnimationQuad quad;
    ASSERT_TRUE(grid->BuildAnimationQuad(part, state, quad));
    ExpectWindow(quad.points, 100.0f, 0.0f, 132.0f, 32.0f);
    ExpectWindow(quad.uvs, 0.0f, 0.5f, 0.25f, 1.0f);
    EXPECT_EQ(quad.colour, 0x80FFFFFFu);
    EXPECT_EQ(quad.blend, 2u);
    EXPECT_EQ(quad.image, grid->GetImage()->image.load());
    EXPECT_EQ(quad.mask, nullptr);
    // Index 4 is one past the last of the four frames, and building a quad for it reports failure
    // instead of reading beyond the windows.
    grid->SetCurrentFrame(4);
    EXPECT_FALSE(grid->BuildAnimationQuad(part, state, quad));
}

TEST_F(AnimationImages, GridCellsNoneReachesKeepTheUnitWindowAndAMaskGoesWithTheQuad) {
    // The lock has to be set before the sequence, since it is setting the sequence that would size
    // the part.
    part.LockSize(true);
    // A start of 0 still begins at the first cell. The grid has 2 cells for 3 frames, so the third
    // frame finds no cell and keeps the whole image as its window.
    ASSERT_EQ(Run("anim:set_image_sequence({image = 'ui\\\\sheet', mask = 'ui\\\\mask', columns = 2, rows = 1, start = 0, count = 3})"), "");
    auto* grid = dynamic_cast<CMultFrameAnimation*>(part.GetAnimation());
    ASSERT_NE(grid, nullptr);
    EXPECT_FLOAT_EQ(part.GetWidth(), CZorvMenuItemPart::kDefaultSize);  // locked: not sized
    ExpectWindow(grid->GetWindows()[0].corners, 0.0f, 0.0f, 0.5f, 1.0f);
    ExpectWindow(grid->GetWindows()[1].corners, 0.5f, 0.0f, 1.0f, 1.0f);
    ExpectWindow(grid->GetWindows()[2].corners, 0.0f, 0.0f, 1.0f, 1.0f);
    CZorvAnimationQuad quad;
    ASSERT_TRUE(grid->BuildAnimationQuad(part, CZorvDrawState(), quad));
    ASSERT_NE(grid->GetMask(), nullptr);
    EXPECT_EQ(quad.mask, grid->GetMask()->image.load());
    // The mask is laid over the quad as a whole, although the image shows only the left half of
    // the sheet for this frame.
    ExpectWindow(quad.maskUvs, 0.0f, 0.0f, 1.0f, 1.0f);
}

TEST_F(AnimationImages, ImageListsFromNamesOrATableSizeThePartToTheFirstImage) {
    for (const char* call : {"anim:set_image_sequence('ui\\\\one', 'ui\\\\two')",
                             "anim:set_image_sequence({'ui\\\\one', 'ui\\\\two'})"}) {
        SCOPED_TRACE(call);
        // Puts the size back to 1 by 1, so the second pass cannot succeed on the size the first
        // one left.
        part.SetSize(1.0f, 1.0f, 0, CTransitionManager::kNone);
        ASSERT_EQ(Run(call), "");
        auto* list = dynamic_cast<CMultImageAnimation*>(part.GetAnimation());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetFrameCount(), 2u);
        EXPECT_FLOAT_EQ(part.GetWidth(), 20.0f);
        EXPECT_FLOAT_EQ(part.GetHeight(), 10.0f);
        // Still 1 on the second pass, because replacing the animation gives back the references of
        // the old list.
        EXPECT_EQ(Held("ui\\one"), 1);
        EXPECT_EQ(Held("ui\\two"), 1);
        list->SetCurrentFrame(1);
        CZorvAnimationQuad quad;
        ASSERT_TRUE(list->BuildAnimationQuad(part, CZorvDrawState(), quad));
        EXPECT_EQ(quad.image, list->GetFrameImage(1)->image.load());
        // The second image is 8 by 8 but is drawn over the part's 20 by 10 box: frames stretch to
        // the part, which took its size from the first image.
        ExpectWindow(quad.points, 0.0f, 0.0f, 20.0f, 10.0f);
        ExpectWindow(quad.uvs, 0.0f, 0.0f, 1.0f, 1.0f);
    }
    // A name that matches no image leaves its frame without one: that frame draws nothing.
    ASSERT_EQ(Run("anim:set_image_sequence('ui\\\\none', 'ui\\\\one')"), "");
    CZorvAnimationQuad quad;
    EXPECT_FALSE(part.GetAnimation()->BuildAnimationQuad(part, CZorvDrawState(), quad));
    // Removing the animation is what releases its images, so both counts fall back to the
    // fixture's own reference.
    part.SetAnimation(nullptr);
    EXPECT_EQ(Held("ui\\one"), 0);
    EXPECT_EQ(Held("ui\\two"), 0);
}

TEST_F(AnimationImages, ABadTableRaisesAndLeavesThePartWithoutAnimation) {
    ASSERT_EQ(Run("anim:set_image_sequence('ui\\\\one')"), "");
    const struct {
        const char* table;
    } cases[] = {
        {"{image = 'ui\\\\sheet', columns = 4, rows = 2, start = 1, count = 4}"},  // no mask
        {"{image = 'ui\\\\sheet', mask = '', columns = 'x', rows = 2, start = 1, count = 4}"},
        {"{'ui\\\\one', {}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // Each case starts with a working animation, so finding none afterwards shows that the
        // failed call removed it. Run returns the error text, which is why a non-empty result is
        // the expected one.
        ASSERT_EQ(Run("anim:set_image_sequence('ui\\\\one')"), "");
        EXPECT_NE(Run(std::string("anim:set_image_sequence(") + c.table + ")"), "");
        EXPECT_EQ(part.GetAnimation(), nullptr);
        // Covers the earlier animation's reference and also the last table, whose first entry is a
        // valid name followed by a bad one: a list that fails part way keeps nothing.
        EXPECT_EQ(Held("ui\\one"), 0);
    }
    EXPECT_NE(Run("anim:set_image_sequence('ui\\\\one', {})"), "");
    EXPECT_EQ(Held("ui\\one"), 0);
}

TEST_F(AnimationImages, FlipBookFramesArePlacedOnTheirPage) {
    ASSERT_EQ(Run("anim:set_fb2_set_num_frames(2)"
                  " anim:set_fb2_set_frame_image(1, 'ui\\\\one')"
                  " anim:set_fb2_set_frame_uv(1, 0.25, 0, 0.75, 1)"
                  " anim:set_fb2_set_frame_size(1, 50, 20)"
                  " anim:set_fb2_set_frame_page(1, 10, 40, 200, 100)"
                  " anim:set_fb2_set_frame_image(2, 'ui\\\\two')"
                  " anim:set_fb2_set_frame_image(9, 'ui\\\\two')"),
              "");
    part.SetSize(100.0f, 50.0f, 0, CTransitionManager::kNone);
    auto* book = dynamic_cast<CFlipBook2Animation*>(part.GetAnimation());
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->GetOwner(), &part);
    // Frame 9 does not exist in a book of two, so that call is ignored without an error and takes
    // no reference. Only frame 2 holds the image.
    EXPECT_EQ(Held("ui\\two"), 1);
    CZorvAnimationQuad quad;
    ASSERT_TRUE(book->BuildAnimationQuad(part, CZorvDrawState(), quad));
    // The frame is placed on a 200 by 100 page and the part is 100 by 50, so everything is halved.
    // The corner at 10, 40 goes to 5, 20, and the size of 50 by 20 becomes 25 by 10, which ends at
    // 30, 30.
    ExpectWindow(quad.points, 5.0f, 20.0f, 30.0f, 30.0f);
    ExpectWindow(quad.uvs, 0.25f, 0.0f, 0.75f, 1.0f);
    // Frame 2 has an image but no size or page.
    book->SetCurrentFrame(1);
    EXPECT_FALSE(book->BuildAnimationQuad(part, CZorvDrawState(), quad));

    // Replacing a frame's image gives the old one back; a new flip book empties everything.
    ASSERT_EQ(Run("anim:set_fb2_set_frame_image(1, 'ui\\\\two')"), "");
    EXPECT_EQ(Held("ui\\one"), 0);
    // References are counted per frame, not per image: frames 1 and 2 now both show this one.
    EXPECT_EQ(Held("ui\\two"), 2);
    ASSERT_EQ(Run("anim:set_fb2_image('ui\\\\one')"), "");
    EXPECT_EQ(Held("ui\\two"), 0);
    EXPECT_EQ(Held("ui\\one"), 0);
    // The new book has no frames, and its image name takes no reference either. Playing it raises
    // no error but does not start a run, as there is no frame to show.
    EXPECT_EQ(part.GetAnimation()->GetFrameCount(), 0u);
    EXPECT_FALSE(part.GetAnimation()->BuildAnimationQuad(part, CZorvDrawState(), quad));
    EXPECT_EQ(Run("anim:play()"), "");
    EXPECT_FALSE(part.GetAnimation()->IsPlaying());
}

}  // namespace
}  // namespace qv_animation_test
