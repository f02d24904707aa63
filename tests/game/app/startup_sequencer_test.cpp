// The start-up sequencer: two lanes, barriers between them, loading frames and the loader's retries.
// Every case runs in a child process with a 60-second watchdog, since a broken barrier hangs start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/system/time/qv_Timer.h"
#include "game/app/StartupSequencer.h"
#include "support/child_process.h"

namespace {

constexpr int kWatchdogSeconds = 60;

// Counts the loader's sleeps instead of waiting them out.
std::atomic<int> g_sleeps{0};
std::uint32_t Milliseconds() { return 0; }
bool NoCounter(std::int64_t*) { return false; }
void CountSleep(std::uint32_t ms) {
    if (ms == 1) g_sleeps.fetch_add(1);
}
const qvClockSource kCountingClock = {Milliseconds, NoCounter, NoCounter, CountSleep};

// Steps that record themselves; X fails a given number of times first.
class Owner {
public:
    using Sequencer = StartupSequencer<Owner>;

    bool A() { return Record("A"); }
    bool C() {
        if (sequencer) xDoneAtC = sequencer->IsStepDone(&Owner::X);
        return Record("C");
    }
    bool X() { return failuresLeft.fetch_sub(1) <= 0 && Record("X"); }
    bool Y() { return Record("Y"); }
    bool Z() { return Record("Z"); }
    bool Fails() { throw std::runtime_error("step failed"); }

    int GetLoadingFrameMode() const { return mode.load(); }
    void SetLoadingFrameMode(int value) { mode.store(value); }
    void DrawLoadingFrame() {
        ++frames;
        Record("frame" + std::to_string(mode.load()));
    }
    void PumpPlatformCallbacks() { ++pumps; }

    std::vector<std::string> Trace() {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_trace;
    }
    // The step ran before the other one (both present).
    bool Before(const std::string& first, const std::string& second) {
        const auto trace = Trace();
        const auto a = std::find(trace.begin(), trace.end(), first);
        const auto b = std::find(trace.begin(), trace.end(), second);
        return a != trace.end() && b != trace.end() && a < b;
    }

    Sequencer* sequencer = nullptr;
    std::atomic<int> failuresLeft{0};
    std::atomic<int> mode{0};
    int frames = 0;
    int pumps = 0;
    // Asked inside C: whether X counted as done there.
    bool xDoneAtC = false;

private:
    bool Record(const std::string& step) {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_trace.push_back(step);
        return true;
    }
    std::mutex m_lock;
    std::vector<std::string> m_trace;
};

using Lane = Owner::Sequencer;

void RunLanes(Owner& owner, const std::vector<Lane::Row>& main, const std::vector<Lane::Row>& loader) {
    Lane sequencer;
    owner.sequencer = &sequencer;
    sequencer.Start(main.data(), main.size(), loader.data(), loader.size(), &owner);
    sequencer.RunMainLane();
    QV_CHILD_CHECK(sequencer.IsFinished());
    // Every node of a finished lane counts as done, a repeated step after its first occurrence.
    QV_CHILD_CHECK(sequencer.IsStepDone(&Owner::A));
    QV_CHILD_CHECK(!sequencer.IsStepDone(&Owner::Z)) << "a step in no lane is never done";
    sequencer.Finish();
    owner.sequencer = nullptr;
}

TEST(StartupSequencer, BarriersHoldEachLaneBackUntilTheOtherLanesStepRan) {
    qv_test::ChildProcess([] {
        Owner owner;
        owner.failuresLeft = 3;  // X needs four calls
        // main: A, barrier(loader Y), C; loader: X, Y, barrier(main C), X again.
        RunLanes(owner, {Lane::Work(&Owner::A), Lane::Barrier(&Owner::Y), Lane::Work(&Owner::C)},
            {Lane::Work(&Owner::X), Lane::Work(&Owner::Y), Lane::Barrier(&Owner::C), Lane::Work(&Owner::X)});
        QV_CHILD_CHECK(owner.Before("Y", "C")) << "the main lane passed its barrier before Y ran";
        const auto trace = owner.Trace();
        QV_CHILD_CHECK(trace.back() == "X") << "the main lane's end waits for the loader's last step";
        QV_CHILD_CHECK(owner.frames == 0) << "mode 0 draws no loading frame";
        // X's second occurrence waits for C, but its first made it count as done.
        QV_CHILD_CHECK(owner.xDoneAtC);
    }, kWatchdogSeconds).Finish();
}

TEST(StartupSequencer, ABarrierOnAStepAlreadyPassedGoesOnAtOnce) {
    qv_test::ChildProcess([] {
        Owner owner;
        // The loader's barrier on A: A is the main lane's first step, so it is done by the time the
        // loader gets there or soon after; the main lane's barrier on X waits for it.
        RunLanes(owner, {Lane::Work(&Owner::A), Lane::Barrier(&Owner::X), Lane::Barrier(&Owner::X), Lane::Work(&Owner::C)},
            {Lane::Barrier(&Owner::A), Lane::Work(&Owner::X), Lane::Work(&Owner::Y)});
        QV_CHILD_CHECK(owner.Before("A", "X"));
        QV_CHILD_CHECK(owner.Before("X", "C"));
    }, kWatchdogSeconds).Finish();
}

TEST(StartupSequencer, TheLoaderSleepsOneMillisecondPerUnfinishedCall) {
    qv_test::ChildProcess([] {
        qv_Timer_SetClockSource(&kCountingClock);
        Owner owner;
        owner.failuresLeft = 5;
        RunLanes(owner, {Lane::Work(&Owner::A), Lane::Barrier(&Owner::Y)}, {Lane::Work(&Owner::X), Lane::Work(&Owner::Y)});
        QV_CHILD_CHECK(g_sleeps.load() == 5) << g_sleeps.load();
        qv_Timer_SetClockSource(nullptr);
    }, kWatchdogSeconds).Finish();
}

TEST(StartupSequencer, ModeStepsTurnLoadingFramesOnBeforeEachMainCall) {
    qv_test::ChildProcess([] {
        Owner owner;
        // A, pump, mode 2, C, mode 1, barrier(Y): frames before each main-lane call after the first mode
        // step, in the mode that was current.
        RunLanes(owner,
            {Lane::Work(&Owner::A), Lane::Pump(), Lane::ModeTwo(), Lane::Work(&Owner::C), Lane::ModeOne(),
             Lane::NoOp(), Lane::Barrier(&Owner::Y)},
            {Lane::Barrier(&Owner::C), Lane::Work(&Owner::Y)});
        const auto trace = owner.Trace();
        QV_CHILD_CHECK(trace.front() == "A");
        QV_CHILD_CHECK(owner.pumps == 1);
        QV_CHILD_CHECK(owner.Before("frame2", "C"));
        QV_CHILD_CHECK(owner.Before("C", "frame1"));
        QV_CHILD_CHECK(std::count(trace.begin(), trace.end(), "frame2") == 2) << "before C and before mode 1";
        QV_CHILD_CHECK(std::count(trace.begin(), trace.end(), "frame1") >= 2) << "before the no-op and the barrier";
        QV_CHILD_CHECK(owner.GetLoadingFrameMode() == 1) << "the mode stays set after start-up";
    }, kWatchdogSeconds).Finish();
}

// An error raised in either lane reaches the caller of the main lane, and the loader thread is joined:
// the main lane is not left waiting on a loader that has stopped, nor the loader on a main lane that has
// gone.
TEST(StartupSequencer, AnErrorInEitherLaneReachesTheCallerAndEndsBothLanes) {
    qv_test::ChildProcess([] {
        const struct {
            const char* name;
            std::vector<Lane::Row> main;
            std::vector<Lane::Row> loader;
        } rows[] = {
            {"loader step", {Lane::Work(&Owner::A), Lane::Barrier(&Owner::Y)},
             {Lane::Work(&Owner::X), Lane::Work(&Owner::Fails), Lane::Work(&Owner::Y)}},
            {"main step", {Lane::Work(&Owner::A), Lane::Work(&Owner::Fails), Lane::Work(&Owner::C)},
             {Lane::Work(&Owner::X), Lane::Barrier(&Owner::C), Lane::Work(&Owner::Y)}},
        };
        for (const auto& row : rows) {
            Owner owner;
            std::string raised;
            try {
                Lane sequencer;
                sequencer.Start(row.main.data(), row.main.size(), row.loader.data(), row.loader.size(), &owner);
                sequencer.RunMainLane();
            } catch (const std::runtime_error& error) {
                raised = error.what();
            }
            QV_CHILD_CHECK(raised == "step failed") << row.name;
            const auto trace = owner.Trace();
            QV_CHILD_CHECK(std::find(trace.begin(), trace.end(), "Y") == trace.end()) << row.name;
            QV_CHILD_CHECK(std::find(trace.begin(), trace.end(), "C") == trace.end()) << row.name;
        }
    }, kWatchdogSeconds).Finish();
}

}  // namespace
