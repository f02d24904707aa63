// Playing the recording back: the mechanics tick, playback control, frame stepping and walking,
// timers and replay commands.
#include "replay_TestSupport.h"

#include "engine/files/io/qv_FileIO.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>

namespace {
using namespace qv_replay_test;

// Twelve frames give ids from 0 to 111; the newest frame holds 110 for a and 111 for b.
constexpr int kFrames = 12;

class PlaybackTest : public ReplayTest {
protected:
    void SetUp() override {
        ReplayTest::SetUp();
        // In reverse mode 1 an undo applies the item itself with direction -1, so each undone
        // frame takes one off both counts. The tests read how far the replay has moved from those
        // counts.
        type = CounterType(1);
        // Frame k: boundary, then one item of a and one of b (ids 10k and 10k + 1). The live objects
        // hold what replaying every frame forwards would give them.
        for (int k = 0; k < kFrames; ++k) {
            LiveFrame(20);
            ASSERT_EQ(Record(type, &a, 10 * k), 0);
            ASSERT_EQ(Record(type, &b, 10 * k + 1), 0);
        }
        // Set by hand to {12, 110} and {12, 111}. Undoing all twelve frames then brings both
        // counts to exactly 0, and redoing them brings back 12.
        a = {kFrames, 10 * (kFrames - 1)};
        b = {kFrames, 10 * (kFrames - 1) + 1};
    }

    static bool AtBoundary() { return qv_AR_TypeAtCursor() == qv_AR_GetFrameBoundaryType(); }
    static int BoundaryTimeAtCursor() {
        qvARFrameBoundary boundary;
        qv_AR_ReadFrameBoundary(qv_AR_GetCursor() + 8, &boundary);
        return boundary.frame_time_ms;
    }
    // Ids in the order the callbacks ran, which is how the tests tell redoing from undoing.
    static std::vector<int> AppliedIds() {
        std::vector<int> ids;
        for (const Applied& applied : AppliedLog()) ids.push_back(applied.id);
        return ids;
    }
    // Runs playback updates until the replay halts (bounded).
    static int RunUntilHalted() {
        // The cap turns a replay that never halts into a failed check in the caller instead of a
        // hung test.
        int updates = 0;
        while (!qv_AR_IsHalted() && updates < 1000) {
            qv_AR_UpdatePlayback();
            ++updates;
        }
        return updates;
    }

    qvARSessionType* type = nullptr;
    Counter a, b;
};

TEST_F(PlaybackTest, TickRecordsOneBoundaryPerLiveFrame) {
    EXPECT_EQ(qv_AR_GetFrameBoundaryType()->items_recorded, static_cast<std::uint32_t>(kFrames));
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    LiveFrame();
    // A tick during playback adds no boundary, and recording an event is refused. Once playback
    // stops, the next tick records again and the count goes from 12 to 13.
    EXPECT_EQ(qv_AR_GetFrameBoundaryType()->items_recorded, static_cast<std::uint32_t>(kFrames));
    EXPECT_EQ(Record(type, &a, 1), kQvARErrNotRecording);
    qv_AR_StopPlayback();
    LiveFrame();
    EXPECT_EQ(qv_AR_GetFrameBoundaryType()->items_recorded, static_cast<std::uint32_t>(kFrames + 1));
}

TEST_F(PlaybackTest, StartHaltsAtTheLiveEndAndRunsIntoBothEnds) {
    std::vector<float> speeds;
    // Static so that the lambda can reach it without a capture. It points at a local vector, which
    // is gone once the test body ends; the fixture's TearDown removes the callback before it does
    // anything else.
    static std::vector<float>* heard = nullptr;
    heard = &speeds;
    qv_AR_SetSpeedChangeCallback([](float speed) { heard->push_back(speed); });
    EXPECT_EQ(qv_AR_StepBack(), kQvARErrNotPlaying);

    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), kQvARErrAlreadyPlaying);
    EXPECT_TRUE(qv_AR_IsPlayingBack());
    EXPECT_TRUE(qv_AR_IsHalted());
    EXPECT_TRUE(qv_AR_CursorAtLive());
    // Two speeds are kept apart: the replay speed is what a resume will use, here backwards
    // because nothing lies ahead of the live end, while the playback speed reads 0 as long as the
    // replay is halted.
    EXPECT_EQ(qv_AR_GetReplaySpeed(), -1.0f);
    EXPECT_EQ(qv_AR_GetPlaybackSpeed(), 0.0f);

    // The first resume plays backwards, one frame per update, undoing as it goes.
    ASSERT_EQ(qv_AR_Resume(), 0);
    qv_AR_UpdatePlayback();
    // One update undoes frame 11, so the count goes from 12 to 11 and the cursor rests on that
    // frame's boundary.
    EXPECT_EQ(a.count, kFrames - 1);
    EXPECT_TRUE(AtBoundary());
    RunUntilHalted();
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(b.count, 0);
    EXPECT_TRUE(qv_AR_CursorAtOldest());
    // Running into the oldest end turns the speed round to forwards, so the next resume plays
    // towards the live end without a call to set the speed.
    EXPECT_EQ(qv_AR_GetReplaySpeed(), 1.0f);

    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_TRUE(qv_AR_CursorAtLive());
    EXPECT_EQ(a.count, kFrames);
    EXPECT_EQ(b.value, 10 * (kFrames - 1) + 1);
    EXPECT_EQ(qv_AR_GetReplaySpeed(), -1.0f);
    // Running into the end: the new speed, then 0 as it halts.
    ASSERT_GE(speeds.size(), 2u);
    EXPECT_EQ(speeds[speeds.size() - 2], -1.0f);
    EXPECT_EQ(speeds.back(), 0.0f);
    qv_AR_StopPlayback();
}

// The shut-down (the memory diagnostics) ends the session: what playback and its timing held is gone
// when the recorder starts again, while the hooks of the libraries above stay theirs.
void AdvanceNothing(float) {}

TEST_F(PlaybackTest, ShutDownStartsTheNextSessionAfreshAndKeepsTheHooks) {
    qv_AR_GetHooks().effectsReplayAdvance = AdvanceNothing;
    // The marked time, the lag, the playback state and the replay time are all made non-zero or
    // active first, so that finding them cleared later proves a reset.
    qv_AR_MarkTime();
    ASSERT_NE(qv_AR_GetMarkedTimeMs(), 0);
    qv_AR_AddLag(30);
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(qv_AR_Resume(), 0);
    qv_AR_UpdatePlayback();
    ASSERT_NE(qv_AR_GetReplayTime(), 0.0f);

    qv_AR_PrintMemoryDiagnostics();
    // The same construct and initialise steps as in the fixture's SetUp, because the recorder has
    // to be set up again after a shut-down.
    qv_AR_Construct();
    ASSERT_EQ(qv_AR_Initialise(kStagingBytes, kRingBytes), 0);
    EXPECT_FALSE(qv_AR_IsPlayingBack());
    EXPECT_EQ(qv_AR_GetReplayTime(), 0.0f);
    EXPECT_EQ(qv_AR_GetMarkedTimeMs(), 0);
    EXPECT_EQ(qv_AR_GetLag(), 0);
    EXPECT_EQ(qv_AR_GetHooks().effectsReplayAdvance, AdvanceNothing);
    // The hook outlives a shut-down, as just checked, so the test has to take it out itself or
    // later tests would still have it.
    qv_AR_GetHooks().effectsReplayAdvance = nullptr;
    // Puts the recorder back in the recording state that SetUp leaves, which is what TearDown then
    // switches off.
    qv_AR_RecordSwitchOn();
}

TEST_F(PlaybackTest, SpeedIsWholeFrames) {
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // Going back six frames leaves the count at 6 and room to play forwards.
    qv_AR_Step(-6);
    // The fraction is dropped, not rounded: 2.7 becomes 2. Further down 0.5 becomes 0 in the same
    // way, and a speed of 0 halts the replay.
    EXPECT_EQ(qv_AR_SetSpeed(2.7f), 2.0f);
    EXPECT_EQ(qv_AR_GetReplaySpeed(), 2.0f);
    EXPECT_TRUE(qv_AR_IsHalted());  // a speed does not resume
    ASSERT_EQ(qv_AR_Resume(), 0);
    const int before = a.count;
    qv_AR_UpdatePlayback();
    EXPECT_EQ(qv_AR_GetFramesAdvanced(), 2);
    // At speed 2 a single update redoes two frames, here taking the count from 6 to 8.
    EXPECT_EQ(a.count, before + 2);
    EXPECT_EQ(qv_AR_SetSpeed(0.5f), 0.0f);
    EXPECT_TRUE(qv_AR_IsHalted());
    qv_AR_StopPlayback();
    // With playback stopped the speed isn't taken up, and the call returns 0.
    EXPECT_EQ(qv_AR_SetSpeed(2.0f), 0.0f);
}

TEST_F(PlaybackTest, LagIsCaughtUpDroppedOrKept) {
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // Starting from the oldest end leaves enough frames ahead for all the updates below, so the
    // halt at the live end doesn't disturb the counts of frames advanced.
    qv_AR_RewindToOldest();
    ASSERT_EQ(qv_AR_GetReplaySpeed(), 1.0f);
    ASSERT_EQ(qv_AR_Resume(), 0);

    qv_AR_AddLag(600);  // too far behind: dropped, not caught up
    qv_AR_UpdatePlayback();
    EXPECT_EQ(qv_AR_GetLag(), 0);
    EXPECT_EQ(qv_AR_GetFramesAdvanced(), 1);

    qv_AR_AddLag(50);  // more than two frames behind: two extra frames
    qv_AR_UpdatePlayback();
    // One regular frame and two to catch up. Frames are 20 ms long, so 50 ms of lag less 40 ms
    // leaves about 10 ms, which is under one frame and stays as lag.
    EXPECT_GE(qv_AR_GetFramesAdvanced(), 3);
    EXPECT_GE(qv_AR_GetLag(), 0);
    EXPECT_LT(qv_AR_GetLag(), 20);

    qv_AR_SetCatchUp(false);
    // Whatever was left over from the catch-up still counts, so the expected lag is that remainder
    // plus the 100 ms added next.
    const std::int32_t kept = qv_AR_GetLag() + 100;
    qv_AR_AddLag(100);
    qv_AR_UpdatePlayback();
    EXPECT_EQ(qv_AR_GetLag(), kept);
    EXPECT_EQ(qv_AR_GetFramesAdvanced(), 1);
    // This brings the lag to at least 600 ms. Lag that large is dropped even with catch-up off;
    // the setting only decides what happens to smaller amounts.
    qv_AR_AddLag(500);
    qv_AR_UpdatePlayback();
    EXPECT_EQ(qv_AR_GetLag(), 0);
    qv_AR_SetCatchUp(true);
    qv_AR_StopPlayback();
}

TEST_F(PlaybackTest, Seeking) {
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    qv_AR_Step(-4);
    const std::uint8_t* cursor = qv_AR_GetCursor();
    // Seeking to the time the replay is already at must leave the cursor on the same block.
    EXPECT_EQ(qv_AR_SeekToTime(qv_AR_GetReplayTime()), 0);
    EXPECT_EQ(qv_AR_GetCursor(), cursor);

    // Back to an earlier frame time: every frame in between is undone, and the replay ends on the first
    // frame at or before the target.
    qv_AR_Step(-1);
    const float target = qv_AR_GetReplayTime();
    qv_AR_Step(3);
    ASSERT_EQ(qv_AR_SeekToTime(target), 0);
    EXPECT_LE(qv_AR_GetReplayTime(), target);
    // The margin of 0.05 s is two and a half frames of 20 ms, so the seek may not stop far short
    // of the target.
    EXPECT_GT(qv_AR_GetReplayTime(), target - 0.05f);

    // Past the live end: stops there, halted, pointing back.
    ASSERT_EQ(qv_AR_Resume(), 0);
    // The recording spans only a fraction of a second, so 100 s is far beyond it. The seek still
    // succeeds and redoes every frame on the way, which is why the count is back at 12.
    ASSERT_EQ(qv_AR_SeekBy(100.0f), 0);
    EXPECT_TRUE(qv_AR_CursorAtLive());
    EXPECT_TRUE(qv_AR_IsHalted());
    EXPECT_EQ(qv_AR_GetReplaySpeed(), -1.0f);
    EXPECT_EQ(a.count, kFrames);

    // A fraction of the span: 0 is the oldest complete frame, 1 the newest.
    ASSERT_EQ(qv_AR_SeekToFraction(0.0f), 0);
    EXPECT_TRUE(qv_AR_FindOldestTime());
    EXPECT_FLOAT_EQ(qv_AR_GetPlayFraction(), 0.0f);
    EXPECT_GT(qv_AR_GetSpan(), 0.0f);
    // A time before the oldest frame gives 0, not a negative fraction.
    EXPECT_EQ(qv_AR_GetFractionAt(qv_AR_GetOldestTime() - 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(qv_AR_GetFractionAt(qv_AR_GetNewestTime()), 1.0f);
    qv_AR_StopPlayback();
    EXPECT_EQ(qv_AR_SeekToTime(1.0f), kQvARErrNotPlaying);
}

TEST_F(PlaybackTest, StopWhileHaltedReplaysToTheLiveEnd) {
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    qv_AR_Step(-5);
    ASSERT_EQ(a.count, kFrames - 5);
    qv_AR_Halt();
    ASSERT_EQ(qv_AR_StopPlayback(), 0);
    // Stopping redoes the five undone frames, from 7 back to 12, so live play goes on from the
    // state it had before playback started.
    EXPECT_EQ(a.count, kFrames);
    EXPECT_EQ(b.count, kFrames);
    EXPECT_FALSE(qv_AR_IsPlayingBack());
    EXPECT_EQ(qv_AR_StopPlayback(), kQvARErrNotPlaying);
}

TEST_F(PlaybackTest, FrameStepRedoesAndUndoesInOrder) {
    std::vector<qvARSessionType*> blocks;
    // Static for the lambda's sake, which takes no captures. The first callback given to the start
    // hears of the blocks as they are played.
    static std::vector<qvARSessionType*>* seen = nullptr;
    seen = &blocks;
    ASSERT_EQ(qv_AR_StartPlayback([](qvARSessionType* t, float, float) { seen->push_back(t); }, nullptr, nullptr,
                                  nullptr),
              0);
    // Nothing moves forwards from the live end.
    const std::uint8_t* live = qv_AR_GetCursor();
    qv_AR_Step(1);
    EXPECT_EQ(qv_AR_GetCursor(), live);

    // Three frames back from the live end is the boundary of frame 9, so the step below redoes ids
    // 90 and 91.
    qv_AR_Step(-3);
    ASSERT_TRUE(AtBoundary());
    const std::uint8_t* start = qv_AR_GetCursor();
    AppliedLog().clear();
    blocks.clear();
    qv_AR_Step(1);
    EXPECT_EQ(AppliedIds(), (std::vector<int>{10 * (kFrames - 3), 10 * (kFrames - 3) + 1}));
    EXPECT_EQ(AppliedLog()[0].direction, 1.0f);
    EXPECT_TRUE(AtBoundary());
    // A frame holds two recorded items, and the callback ran twice for the step.
    EXPECT_EQ(blocks.size(), 2u);

    AppliedLog().clear();
    qv_AR_Step(-1);
    // Undoing runs through the frame from its end: 91 first, then 90. With several items on one
    // object any other order would leave the wrong state behind.
    EXPECT_EQ(AppliedIds(), (std::vector<int>{10 * (kFrames - 3) + 1, 10 * (kFrames - 3)}));
    EXPECT_EQ(AppliedLog()[0].direction, -1.0f);
    // A step forwards and a step back cancel out exactly, down to the block the cursor is on.
    EXPECT_EQ(qv_AR_GetCursor(), start);

    // Nothing moves backwards from the oldest block.
    qv_AR_RewindToOldest();
    const std::uint8_t* oldest = qv_AR_GetCursor();
    const float speed = qv_AR_GetReplaySpeed();
    AppliedLog().clear();
    qv_AR_Step(-1);
    EXPECT_EQ(qv_AR_GetCursor(), oldest);
    // A refused step leaves the speed alone too; it doesn't turn the replay round.
    EXPECT_EQ(qv_AR_GetReplaySpeed(), speed);
    EXPECT_TRUE(AppliedLog().empty());
    qv_AR_StopPlayback();
}

TEST_F(PlaybackTest, FrameTimingWhilePlaying) {
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    qv_AR_Step(-4);
    qv_AR_Step(1);
    EXPECT_GT(qv_AR_GetPeriod(), 0.0f);
    // During playback the time module reports replay time instead of live time. The small addition
    // before the cast keeps a product just under a whole millisecond from losing one: 179.99995
    // gives 180, not 179.
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), static_cast<std::int32_t>(qv_AR_GetReplayTime() * 1000.0f + 0.0001f));
    EXPECT_EQ(qv_Time_GetFrameDelta(), qv_AR_GetPeriod());

    // Loading timing with 0 clears the period, the last period and the frame delta together, so
    // none of them keeps a value from the step before.
    qv_AR_LoadFrameTiming(0);
    EXPECT_EQ(qv_AR_GetPeriod(), 0.0f);
    EXPECT_EQ(qv_AR_GetLastPeriod(), 0.0f);
    EXPECT_EQ(qv_AR_GetActualLastPeriod(), 0.0f);
    EXPECT_EQ(qv_Time_GetFrameDeltaMs(), 0);

    qv_AR_Step(-1);
    EXPECT_LT(qv_AR_GetRecordedPeriod(), 0.0f);  // backwards
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), qv_AR_SecondsToMs(qv_AR_GetReplayTime()));
    qv_AR_StopPlayback();
    // Stopping must also hand the time module back to live time.
    EXPECT_FALSE(qv_Time_IsReplayPlaying());
}

// ---- Reverse modes and multi-frame skipping -----------------------------------------------------------

class ReverseModeTest : public ReplayTest {};

// Each case records item 2, with or without an item 1 a frame earlier, and undoes item 2. Mode 0
// applies nothing; 1 applies item 2 with -1; 2 applies the earlier item, or nothing if there is
// none; 3 applies the earlier item but falls back on item 2; 4 and 5 apply item 2 with +1.
TEST_F(ReverseModeTest, UndoByMode) {
    struct ModeCase {
        int mode;
        // Whether the object has an item 1 in the frame before, which modes 2 and 3 look for.
        bool earlier_item;
        std::vector<int> applied;     // ids applied when the last item is undone
        std::vector<float> direction;
    };
    const ModeCase cases[] = {
        {0, true, {}, {}},
        {1, true, {2}, {-1.0f}},
        {2, false, {}, {}},
        {2, true, {1}, {-1.0f}},
        {3, false, {2}, {-1.0f}},
        {3, true, {1}, {-1.0f}},
        {4, true, {2}, {1.0f}},
        {5, false, {2}, {1.0f}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        // An empty ring for each case, so that no undo can find an earlier item left by the case
        // before.
        ASSERT_EQ(qv_AR_ClearRing(), 0);
        qv_AR_SetStateRecording();
        qvARSessionType* mode_type = CounterType(c.mode, 0, "mode");
        Counter object;
        LiveFrame();
        if (c.earlier_item) Record(mode_type, &object, 1);
        LiveFrame();
        Record(mode_type, &object, 2);
        ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
        // Emptied after the start, so that only the calls made by the single step back are
        // compared.
        AppliedLog().clear();
        qv_AR_Step(-1);
        std::vector<int> ids;
        std::vector<float> directions;
        for (const Applied& applied : AppliedLog()) {
            ids.push_back(applied.id);
            directions.push_back(applied.direction);
        }
        EXPECT_EQ(ids, c.applied);
        EXPECT_EQ(directions, c.direction);
        qv_AR_StopPlayback();
        // The stop comes first because it redoes item 2 to get back to the live end, and that
        // needs the type still registered.
        qv_AR_UnregisterSessionType(mode_type);
    }
}

TEST_F(ReverseModeTest, BlendWithTheTwoPreviousItems) {
    // Static so that the lambda, which has no captures, can copy the context out for the checks.
    static qvARBlendContext seen{};
    // Mode 6 with a blend callback and no apply callback: the undo has to go through the blend.
    qvARSessionType* blend_type = qv_AR_RegisterSessionType(
        4, nullptr, nullptr, nullptr, 0, 6,
        [](qvARSessionType*, const void*, const qvARBlendContext* blend, void*, float) { seen = *blend; }, "blend",
        500000);
    Counter object;
    for (int id = 1; id <= 3; ++id) {
        LiveFrame();
        Record(blend_type, &object, id);
    }
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    qv_AR_Step(-1);
    // Both pointers are checked with an assert because the payloads are read through them next.
    // Undoing item 3 hands over item 2 as the previous one and item 1 as the one before it.
    ASSERT_NE(seen.previous, nullptr);
    ASSERT_NE(seen.before_previous, nullptr);
    EXPECT_EQ(PayloadId(seen.previous), 2);
    EXPECT_EQ(PayloadId(seen.before_previous), 1);
    EXPECT_LT(seen.before_previous_time_ms, seen.previous_time_ms);
    qv_AR_StopPlayback();
}

TEST_F(ReverseModeTest, MultiFrameStepsApplyTheItemNearestTheTarget) {
    // Mode 2 restores the item before the undone one. Since such an item sets the whole value, the
    // ones in between can be skipped in both directions.
    qvARSessionType* skipping = CounterType(2, kQvARSkipForward | kQvARSkipBackward, "skipping");
    Counter object;
    for (int k = 0; k < 8; ++k) {
        LiveFrame();
        Record(skipping, &object, k);
    }
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    qv_AR_RewindToOldest();

    // Forwards over 5 frames: only frame 4's item, the last before the frame the step ends on.
    AppliedLog().clear();
    // From frame 0 the step passes items 0 to 4 and ends on the boundary of frame 5, so the value
    // has to be 4 there.
    qv_AR_Step(5);
    ASSERT_EQ(AppliedLog().size(), 1u);
    EXPECT_EQ(AppliedLog()[0].id, 4);
    EXPECT_EQ(object.value, 4);

    // Over 2 frames every item.
    AppliedLog().clear();
    // Passes items 5 and 6 and ends on frame 7. A step this short applies both despite the skip
    // flag.
    qv_AR_Step(2);
    EXPECT_EQ(AppliedLog().size(), 2u);

    // Backwards over 4 frames (from frame 7's boundary): one undo, of the earliest item passed, which
    // applies the item before it.
    AppliedLog().clear();
    // Passes items 6, 5, 4 and 3 and ends on the boundary of frame 3. The earliest is 3, and mode
    // 2 applies the item before it, so the value is 2, just as it was when frame 3 began.
    qv_AR_Step(-4);
    ASSERT_EQ(AppliedLog().size(), 1u);
    EXPECT_EQ(AppliedLog()[0].id, 2);
    EXPECT_EQ(object.value, 2);
    qv_AR_StopPlayback();
}

// ---- Walking ----------------------------------------------------------------------------------------------

TEST_F(PlaybackTest, WalkFilters) {
    qvARSessionType* other = CounterType(1, 0, "other");
    LiveFrame();
    // Recorded on a as well, so only the type filter can keep this item out of the first walk.
    Record(other, &a, 500);
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);

    struct Visits {
        int a = 0, b = 0, other = 0;
    };
    // Static because the tally lambda can't capture; the counts themselves travel through the user
    // pointer.
    static Counter* a_object = nullptr;
    a_object = &a;
    auto tally = [](qvARSessionType* t, void* object, const void*, std::int32_t, void* user) {
        auto* visits = static_cast<Visits*>(user);
        // Left out of the tally, because a boundary would otherwise fall through to the last
        // branch and count as one of b's items.
        if (t == qv_AR_GetFrameBoundaryType()) return false;
        // The type is tested before the object, as the item of the other type also belongs to a
        // and would otherwise be added to its count.
        if (std::string(t->name) == "other") {
            ++visits->other;
        } else if (object == a_object) {
            ++visits->a;
        } else {
            ++visits->b;
        }
        // Returning false lets the walk go on to the next item, so the tallies cover the whole
        // recording.
        return false;
    };
    Visits filtered, all_objects, all_types;
    qv_AR_Walk(type, &a, kQvARWalkBackwards, tally, 0, nullptr, &filtered, 0, nullptr, nullptr);
    qv_AR_Walk(type, &a, kQvARWalkBackwards | kQvARWalkAllObjects, tally, 0, nullptr, &all_objects, 0, nullptr, nullptr);
    qv_AR_Walk(type, &a, kQvARWalkBackwards | kQvARWalkAllTypes, tally, 0, nullptr, &all_types, 0, nullptr, nullptr);
    EXPECT_EQ(filtered.a, kFrames);
    EXPECT_EQ(filtered.b, 0);
    EXPECT_EQ(all_objects.a, kFrames);
    EXPECT_EQ(all_objects.b, kFrames);
    EXPECT_EQ(all_types.other, 1);

    // Without an item callback the first item that passes the filters stops the walk.
    const std::uint8_t* stopped_at = nullptr;
    EXPECT_TRUE(qv_AR_Walk(type, &b, kQvARWalkBackwards, nullptr, 0, nullptr, nullptr, 0, &stopped_at, nullptr));
    // The block starts with 8 bytes of header, then the object pointer, then the payload. Walking
    // backwards, the first item of b is its newest, with id 111.
    EXPECT_EQ(PayloadId(stopped_at + 8 + kQvARObjectBytes), 10 * (kFrames - 1) + 1);
    // The walk puts the cursor back.
    EXPECT_TRUE(qv_AR_CursorAtLive());

    std::int32_t time_ms = 0;
    // The search starts from the cursor at the live end, so it too finds b's newest item.
    const void* previous = qv_AR_FindPreviousItem(type, &b, nullptr, 100000, nullptr, &time_ms);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(PayloadId(previous), 10 * (kFrames - 1) + 1);
    qv_AR_StopPlayback();
}

// ---- Frame boundary refresh ---------------------------------------------------------------------------

TEST_F(ReplayTest, RefreshLeavesAnEvictedBoundaryAlone) {
    // A small ring, so that the filler blocks below soon wrap round and overwrite the boundary.
    ASSERT_EQ(qv_AR_AllocateRing(200), 0);
    LiveFrame();
    // The boundary is the only block in the ring, so the tail points at it. The address is kept to
    // look at the same memory after the block is gone.
    const std::uint8_t* boundary = qv_AR_GetRingView().tail;
    qvARSessionType* filler = qv_AR_RegisterSessionType(8, nullptr, nullptr, nullptr, kQvARNoObject, 0, nullptr, "f", 0);
    // Fill the ring until the boundary's memory holds a filler block's payload.
    const std::uint8_t marks[8] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
    // Each filler block takes 16 bytes, 8 of header and 8 of payload, so 40 of them write 640
    // bytes into a ring of 200.
    for (int i = 0; i < 40; ++i) qv_AR_RecordEvent(filler, nullptr, marks);
    // Without this the test would prove nothing: the old boundary's memory must already belong to
    // another block when the refresh runs.
    ASSERT_EQ(std::memcmp(boundary + 8, marks, 8), 0);
    // The clock moves on, so a refresh that still wrote to the old address would change the marks.
    qv_clocks_test::FakeClock::Advance(700);
    qv_AR_RefreshFrameBoundary();
    EXPECT_EQ(std::memcmp(boundary + 8, marks, 8), 0);

    // A boundary still in the ring is rewritten from the live clock.
    LiveFrame();
    // The boundary just recorded ends at the head, and with its 8 bytes of header and 8 of payload
    // it begins 16 bytes before it.
    const std::uint8_t* latest = qv_AR_GetRingView().head - 16;
    qv_Time_AddPausedTime(600);
    qv_AR_RefreshFrameBoundary();
    qvARFrameBoundary refreshed;
    qv_AR_ReadFrameBoundary(latest + 8, &refreshed);
    EXPECT_EQ(refreshed.frame_time_ms, qv_Time_GetFrameTimeMs());
}

// ---- Timers, position callback and commands --------------------------------------------------------------

TEST_F(PlaybackTest, Timers) {
    std::vector<float*> timers;
    // Takes every slot, so that the next request has to fail with null.
    for (int i = 0; i < kQvARTimers; ++i) {
        timers.push_back(qv_AR_StartTimer(1.0f + static_cast<float>(i)));
        ASSERT_NE(timers.back(), nullptr);
    }
    EXPECT_EQ(qv_AR_StartTimer(1.0f), nullptr);
    EXPECT_EQ(qv_AR_GetTimer(nullptr), 259.0f);
    EXPECT_EQ(qv_AR_ClearTimer(nullptr), kQvARErrBadTimer);
    EXPECT_EQ(qv_AR_ClearTimer(timers[7]), 0);
    EXPECT_EQ(qv_AR_ClearTimer(timers[3]), 0);
    // Slot 7 was freed before slot 3, yet 3 is handed out first: the lowest free slot wins,
    // whatever the order of freeing.
    EXPECT_EQ(qv_AR_StartTimer(2.0f), timers[3]);
    EXPECT_EQ(qv_AR_StartTimer(2.0f), timers[7]);
    EXPECT_EQ(qv_AR_SeekToTimer(nullptr, 0.0f), kQvARErrBadTimer);

    // A timer is a point in replay time to come back to.
    ASSERT_EQ(qv_AR_ClearRing(), 0);  // frees every timer
    // A handle from before the clear can still be passed in and reads 0, but it no longer counts
    // as a timer to seek to.
    EXPECT_EQ(qv_AR_GetTimer(timers[0]), 0.0f);
    EXPECT_EQ(qv_AR_SeekToTimer(timers[0], 0.0f), kQvARErrBadTimer);
    qv_AR_ReleaseRing();
    // With the ring released the old handle is only passed as a value; the test never reads
    // through it.
    EXPECT_EQ(qv_AR_GetTimer(timers[0]), 253.0f);
    EXPECT_EQ(qv_AR_StartTimer(1.0f), nullptr);
}

TEST_F(PlaybackTest, PositionCallbackFiresOnce) {
    static int fired = 0;
    // Statics keep their value when the test is run again in the same process.
    fired = 0;
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // Playback starts from the oldest end, so the run to the live end passes the position on its
    // way.
    qv_AR_RewindToOldest();
    qv_AR_ArmPositionCallback([] { ++fired; });
    qv_AR_SetPosition(0.5f);
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(qv_AR_IsPositionFired());
    // Firing also disarms the callback, which is why the rest of the run doesn't call it again.
    EXPECT_FALSE(qv_AR_IsPositionArmed());
    qv_AR_StopPlayback();
}

TEST_F(PlaybackTest, ReplayCommands) {
    EXPECT_EQ(qv_AR_PostCommand(7, 0, "x"), kQvARErrNotPlaying);
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(qv_AR_ClearCommand(), kQvARErrNoCommand);
    // Command 0 stands for no command and can't be posted.
    EXPECT_EQ(qv_AR_PostCommand(0, 0, "x"), kQvARErrNoCommand);
    // A text of 256 characters is refused, and the refused post leaves nothing pending.
    EXPECT_EQ(qv_AR_PostCommand(7, 0, std::string(256, 'p').c_str()), kQvARErrNullArgument);
    EXPECT_FALSE(qv_AR_IsCommandPending());
    EXPECT_EQ(qv_AR_PostCommand(7, 0, "later"), 0);
    EXPECT_EQ(qv_AR_PostCommand(8, 0, "later"), kQvARErrCommandPending);
    // The refused second command must not replace the first, which stays until it is cleared.
    EXPECT_EQ(qv_AR_GetPendingCommand(), 7);
    EXPECT_EQ(qv_AR_ClearCommand(), 0);

    // A command below 5 makes its folder at once, under the base folder, without moving the process's
    // current folder.
    qv_File_Init();
    char cwd_before[4096];
    ASSERT_NE(getcwd(cwd_before, sizeof cwd_before), nullptr);
    // The process id keeps test processes that run at the same time from using the same folder.
    const std::string name = "qv_ar_command_" + std::to_string(getpid());
    ASSERT_EQ(qv_AR_PostCommand(1, 0x2, name.c_str()), 0);
    const std::string made = std::string(qv_File_GetSavedWorkingFolder()) + "/" + name;
    // The struct keyword is needed because stat is also the name of the function called next.
    struct stat info {};
    EXPECT_EQ(stat(made.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    char cwd_after[4096];
    ASSERT_NE(getcwd(cwd_after, sizeof cwd_after), nullptr);
    EXPECT_STREQ(cwd_after, cwd_before);
    // The folder is removed here, as clearing the command isn't relied on to undo what posting it
    // made.
    rmdir(made.c_str());
    qv_AR_ClearCommand();
    qv_AR_StopPlayback();
    qv_File_Shutdown();
}

}  // namespace
