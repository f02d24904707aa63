// The screen effects service: haze slots and their handles, the ten timers, the 20 ms cadence of the
// update, the particles in front of the camera and the double-buffered hand-off. The particle values come
// from a generator seeded from an address and a clock, so only their ranges and counts are checked.
#include "game/graphics/ScreenFX.h"

#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "tests/support/child_process.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Camera at the origin looking down +Z.
constexpr qvM34 kCamera{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};

HazeRecord Record(std::uint32_t count, float radius, qvV3 position, float sizeMin = 1.5f, float sizeMax = 2.0f) {
    HazeRecord r;
    r.count = count;
    r.radius = radius;
    r.position = position;
    r.sizeMin = sizeMin;
    r.sizeMax = sizeMax;
    return r;
}

// The update runs once 20 ms have gathered: two 20 ms steps make one run.
void RunOnce(ScreenFX& fx, const qvM34& camera = kCamera) {
    fx.Update(camera, 0.02f);
    fx.Update(camera, 0.02f);
}

class ScreenFXTest : public ::testing::Test {
protected:
    ScreenFX fx;
};

TEST_F(ScreenFXTest, TenTimersAtMostAndBadRequestsGetTheEmptyHandle) {
    const HazeRecord r = Record(1, 1, {0, 0, 10});
    for (int i = 0; i < ScreenFX::kControllers; ++i) EXPECT_GE(fx.AddHaze(1.0f, r).index, 0) << i;
    const struct {
        float duration;
        std::uint32_t count;
        bool accepted;
    } cases[] = {
        {1.0f, 1, false},   // an eleventh timed haze
        {0.0f, 1, true},    // untimed ones need no timer
        {-0.5f, 1, false},  // negative duration
        {0.0f, 0, false},   // count 0 never plays
    };
    for (const auto& c : cases) {
        const HazeHandle h = fx.AddHaze(c.duration, Record(c.count, 1, {0, 0, 10}));
        EXPECT_EQ(h.index >= 0, c.accepted) << c.duration << " " << c.count;
        if (!c.accepted) {
            EXPECT_EQ(h.id, 0u);
        }
    }
    EXPECT_EQ(fx.GetActiveControllerCount(), 10u);
}

TEST_F(ScreenFXTest, ATimedHazeIsRemovedByItsTimerAndItsHandleGoesStale) {
    HazeHandle h = fx.AddHaze(0.1f, Record(2, 1, {0, 0, 10}));
    ASSERT_NE(fx.GetHazeRecord(h), nullptr);
    // 0.02 s per run: elapsed passes 0.1 after six runs, and the seventh removes the slot.
    for (int run = 0; run < 7; ++run) RunOnce(fx);
    EXPECT_EQ(fx.GetActiveControllerCount(), 0u);
    EXPECT_EQ(fx.GetHazeRecord(h), nullptr);
    EXPECT_EQ(h.id, 0u) << "a stale handle has its id cleared";
    // The timer is free again: ten timed hazes fit once more.
    for (int i = 0; i < ScreenFX::kControllers; ++i) EXPECT_GE(fx.AddHaze(1.0f, Record(1, 1, {})).index, 0);
}

TEST_F(ScreenFXTest, RemovingTrimsFreeSlotsAtTheEndButKeepsOne) {
    HazeHandle only = fx.AddHaze(0.0f, Record(1, 1, {}));
    fx.RemoveHaze(only);
    EXPECT_EQ(fx.GetSlotCount(), 1u);
    EXPECT_EQ(only.index, -1);
    EXPECT_EQ(only.id, 0u);

    HazeHandle a = fx.AddHaze(0.0f, Record(1, 1, {}));
    HazeHandle b = fx.AddHaze(0.0f, Record(1, 1, {}));
    HazeHandle c = fx.AddHaze(0.0f, Record(1, 1, {}));
    EXPECT_EQ(a.index, 0) << "the freed slot is reused";
    fx.RemoveHaze(b);
    EXPECT_EQ(fx.GetSlotCount(), 3u) << "[live, free, live]";
    fx.RemoveHaze(c);
    EXPECT_EQ(fx.GetSlotCount(), 1u);
    HazeHandle stale = c;
    stale.index = 0;
    fx.SetHazeRadius(stale, 9.0f);  // another slot's index with a dead id changes nothing
    EXPECT_EQ(fx.GetHazeRecord(a)->radius, 1.0f);
}

// The timers show the cadence: each run adds that frame's step only, and a timer is removed on the first
// run that finds it past its duration. At 10 ms frames the runs are frames 3, 6, 9, 12 (elapsed 0.01,
// 0.02, 0.03, then removal); at 20 ms frames they are frames 2, 4, 6.
TEST_F(ScreenFXTest, TheUpdateRunsOncePerTwentyMillisecondsAndTimersAgeByTheRunningFrame) {
    const struct {
        float step;
        float duration;
        int removedOnFrame;
    } cases[] = {{0.010f, 0.025f, 12}, {0.020f, 0.030f, 6}};
    for (const auto& c : cases) {
        ScreenFX local;
        HazeHandle h = local.AddHaze(c.duration, Record(1, 1, {0, 0, 10}));
        for (int frame = 1; frame < c.removedOnFrame; ++frame) local.Update(kCamera, c.step);
        EXPECT_NE(local.GetHazeRecord(h), nullptr) << c.step;
        local.Update(kCamera, c.step);
        EXPECT_EQ(local.GetHazeRecord(h), nullptr) << c.step;
    }
    // A negative step counts by its size.
    ScreenFX backwards;
    HazeHandle h = backwards.AddHaze(0.030f, Record(1, 1, {0, 0, 10}));
    for (int frame = 0; frame < 6; ++frame) backwards.Update(kCamera, -0.02f);
    EXPECT_EQ(backwards.GetHazeRecord(h), nullptr);
}

TEST_F(ScreenFXTest, ParticlesFillTheCubeInFrontOfTheCameraOnly) {
    HazeHandle h = fx.AddHaze(0.0f, Record(3, 1, {0, 0, 10}));
    RunOnce(fx);
    const std::vector<HazeParticle>& list = fx.GetCurrentParticles();
    ASSERT_EQ(list.size(), 3u);
    for (const HazeParticle& p : list) {
        const float* v = p.values;
        EXPECT_GE(v[0], -1.0f);
        EXPECT_LE(v[0], 1.0f);
        EXPECT_GE(v[1], -1.0f);
        EXPECT_LE(v[1], 1.0f);
        EXPECT_GE(v[2], 9.0f);
        EXPECT_LE(v[2], 11.0f);
        EXPECT_GE(v[3], 1.5f);
        EXPECT_LE(v[3], 2.0f);
        const float tail[10] = {0.004f, 0.004f, 0.004f, 0.004f, 1, 1, 0, 0, 0, 1};
        for (int i = 0; i < 10; ++i) EXPECT_EQ(v[4 + i], tail[i]) << i;
    }
    // Behind the camera, or exactly beside it, nothing is emitted.
    for (const qvV3 at : {qvV3{0, 0, -10}, qvV3{10, 0, 0}}) {
        fx.SetHazePosition(h, at);
        RunOnce(fx);
        EXPECT_TRUE(fx.GetCurrentParticles().empty()) << at.x << " " << at.z;
    }
}

TEST_F(ScreenFXTest, TheListHandedOverStaysUntouchedWhileTheNextIsFilled) {
    fx.AddHaze(0.0f, Record(5, 1, {0, 0, 10}));
    RunOnce(fx);
    fx.SubmitParticles();
    ASSERT_EQ(fx.GetSubmittedCount(), 5u);
    std::vector<HazeParticle> copy(fx.GetSubmittedParticles(), fx.GetSubmittedParticles() + 5);
    RunOnce(fx);
    EXPECT_NE(fx.GetCurrentParticles().data(), fx.GetSubmittedParticles());
    EXPECT_EQ(std::memcmp(copy.data(), fx.GetSubmittedParticles(), copy.size() * sizeof(HazeParticle)), 0);

    fx.Clear();
    EXPECT_EQ(fx.GetSlotCount(), 0u);
    RunOnce(fx);
    fx.SubmitParticles();
    EXPECT_EQ(fx.GetSubmittedCount(), 0u) << "an empty list is handed over as empty";
}

TEST_F(ScreenFXTest, AnAbsurdCountIsCappedForEmissionAndLoggedOnce) {
    qv_test::LogCapture log;
    HazeHandle h = fx.AddHaze(0.0f, Record(4000000000u, 1, {0, 0, 10}));
    RunOnce(fx);
    RunOnce(fx);
    EXPECT_EQ(fx.GetCurrentParticles().size(), std::size_t(ScreenFX::kMaxParticlesPerVolume));
    EXPECT_EQ(fx.GetHazeRecord(h)->count, 4000000000u) << "the stored count is kept";
    EXPECT_EQ(qv_test::LogCapture::Count("4000000000 particles"), 1);
}

TEST(ScreenFXReplay, DuringPlaybackNothingIsEmittedHandedOverOrAged) {
    qv_test::RunInChild([] {
        qv_AR_Construct();
        QV_CHILD_CHECK(qv_AR_Initialise(0x4000, 100000) == 0);
        qv_AR_RecordSwitchOn();
        qv_AR_RecordFrameBoundary();
        qv_AR_RecordFrameBoundary();
        ScreenFX fx;
        HazeHandle h = fx.AddHaze(0.01f, Record(2, 1, {0, 0, 10}));
        QV_CHILD_CHECK(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr) == 0 && qv_AR_IsPlayingBack());
        for (int i = 0; i < 20; ++i) fx.Update(kCamera, 0.02f);
        fx.SubmitParticles();
        QV_CHILD_CHECK(fx.GetCurrentParticles().empty() && fx.GetSubmittedCount() == 0);
        QV_CHILD_CHECK(fx.GetHazeRecord(h) != nullptr) << "the timed haze did not age";
        qv_AR_StopPlayback();
    });
}

}  // namespace
