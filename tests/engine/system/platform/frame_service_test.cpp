// The frame tick, timed call-backs, clocks step, end-of-frame service and memory diagnostics.
#include "engine/system/time/time_FakeClock.h"

#include "engine/system/platform/qv_SystemFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace qv_frame_service_test {
using qv_clocks_test::ClockTest;
using qv_clocks_test::FakeClock;

// Every hook writes what it did into one log, so the order of the steps shows.
struct Spy {
    // The hooks are static functions, so both their log and the switches that steer them are
    // static too. SetUp resets them, or one test's entries would show up in the next.
    static inline std::vector<std::string> log;
    static inline bool polling = true;
    static inline bool full_screen_fails = false;
    static inline bool dyn_pending = false;

    static void MechanicsTick() { log.push_back("mechanics"); }
    static void FrameLists() { log.push_back("frame-lists"); }
    // Logs the number it is handed, so "timed 9" proves that a timer's result of 9 got this far.
    static void TimedLists(int result) { log.push_back("timed " + std::to_string(result)); }
    static void Recording(bool on) { log.push_back(on ? "recording on" : "recording off"); }
    // Returns one more than it got, as Lumps does, so the log and the final result show how the
    // value passed from step to step.
    static int Hierarchy(int result) {
        log.push_back("hierarchy " + std::to_string(result));
        return result + 1;
    }
    static int Lumps(int result) {
        log.push_back("lumps " + std::to_string(result));
        return result + 1;
    }
    static bool DynPending() { return dyn_pending; }
    // Clears the pending switch and returns 0 whatever it is given, so a flush is visible in the
    // caller's result.
    static int DynFlush(int value) {
        log.push_back("dyn-flush " + std::to_string(value));
        dyn_pending = false;
        return 0;
    }
    static void InputBits() { log.push_back("input-bits"); }
    static bool Display() {
        log.push_back("display");
        return full_screen_fails;
    }
    static void FrameEnd() { log.push_back("frame-end-task"); }
    static void Devices() { log.push_back("devices"); }
    static bool Polling() { return polling; }
    static void InputUpdate() { log.push_back("input-update"); }
    static int ModelsKB() { return 321; }
    static void Images(qvDiagnosticsVisit visit, void* user) { visit("sky.dds", 3, user); }
    // The second visit passes a null name, to see how the listing prints it.
    static void Models(qvDiagnosticsVisit visit, void* user) {
        visit("car.mdl", 2, user);
        visit(nullptr, 1, user);
    }
    // Moves the fake clock on by the time slept, so code that waits for time to pass gets there
    // without a real delay.
    static void Sleep(std::uint32_t ms) {
        log.push_back("sleep " + std::to_string(ms));
        FakeClock::Advance(static_cast<std::int32_t>(ms));
    }
};

class FrameService : public ClockTest {
protected:
    // A member, not a local of SetUp, so that the address given to the timer stays valid
    // throughout the test.
    qvClockSource logging_clock{};

    void SetUp() override {
        ClockTest::SetUp();
        Spy::log.clear();
        Spy::polling = true;
        Spy::full_screen_fails = false;
        Spy::dyn_pending = false;
        // The functions are matched to the hook fields by position. Swapping two of the same
        // signature, such as MechanicsTick and FrameLists, would still compile and mix up the log.
        qv_System_GetFrameHooks() = {Spy::MechanicsTick, Spy::FrameLists, Spy::TimedLists, Spy::Recording,
                                     Spy::Hierarchy,     Spy::Lumps,      Spy::DynPending, Spy::DynFlush,
                                     Spy::InputBits,     Spy::Display,    Spy::FrameEnd,   Spy::Devices,
                                     Spy::Polling,       Spy::InputUpdate, Spy::ModelsKB, Spy::Images,
                                     Spy::Models};
        // The fake clock, with its sleeps written into the spy log.
        logging_clock = FakeClock::Source();
        logging_clock.sleepMs = Spy::Sleep;
        qv_Timer_SetClockSource(&logging_clock);
    }
    void TearDown() override {
        qv_System_ResetFrameState();
        ClockTest::TearDown();
    }
};

TEST_F(FrameService, ServiceFrameRunsItsStepsInOrder) {
    FakeClock::ns_per_read = 100000;
    qv_Time_SetFrameSync(kQvFrameSyncInterval, 20000);
    // Raised once, so "devices" appears in the first frame's log; servicing the frame lowers the
    // flag again.
    qv_System_SetDeviceChanged();
    qv_System_ServiceFrame(false);  // the first sync has no earlier stamp to wait from
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"input-bits", "display", "frame-end-task", "devices", "input-update"}));
    EXPECT_FALSE(qv_System_IsDeviceChanged());

    Spy::log.clear();
    qv_System_ServiceFrame(true);
    // Frame pacing sleeps right after the input bits are cleared; devices are looked at only once.
    ASSERT_GE(Spy::log.size(), 5u);
    EXPECT_EQ(Spy::log[0], "input-bits");
    // Searching backwards from position 0 is a test for a prefix, so the length of the sleep is
    // left open.
    EXPECT_EQ(Spy::log[1].rfind("sleep ", 0), 0u) << Spy::log[1];
    // Pacing may sleep more than once, so the tail is compared from the end and not by fixed
    // index.
    EXPECT_EQ(std::vector<std::string>(Spy::log.end() - 3, Spy::log.end()),
              (std::vector<std::string>{"display", "frame-end-task", "input-update"}));
}

TEST_F(FrameService, InputUpdateRunsOnlyWhilePolling) {
    Spy::polling = false;
    qv_System_ServiceFrame(false);
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"input-bits", "display", "frame-end-task"}));
}

TEST_F(FrameService, FailedFullScreenEntryWaitsATenthOfASecond) {
    Spy::full_screen_fails = true;
    qv_System_ServiceFrame(false);
    // The wait falls between the display step and the frame-end task, and the remaining steps
    // still run.
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"input-bits", "display", "sleep 100", "frame-end-task", "input-update"}));
}

TEST_F(FrameService, FramesAreCountedForTheFrameRate) {
    for (int i = 0; i < 10; ++i) {
        FakeClock::Advance(25);
        qv_System_ServiceFrame(false);
    }
    // Ten frames 25 ms apart give 1000 / 25 = 40 frames a second.
    EXPECT_NEAR(qv_FrameStats_FPS(), 40.0f, 0.01f);
}

TEST_F(FrameService, MissingHooksAreSkipped) {
    // Empties the whole hook table; the flag and the request raised next make sure that the steps
    // which would use a missing hook are reached.
    qv_System_GetFrameHooks() = {};
    qv_System_SetDeviceChanged();
    qv_System_RequestMemoryDiagnostics(kQvMemoryDiagnosticsAll);
    ::testing::internal::CaptureStdout();
    qv_System_ServiceFrame(false);
    qv_System_FrameTick();
    EXPECT_EQ(qv_System_ClocksStep(), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // With no hook to ask, the model memory is printed as 0 and not left out.
    EXPECT_NE(out.find("Modelmem      : 0k"), std::string::npos);
    EXPECT_FALSE(qv_System_IsDeviceChanged());
    EXPECT_TRUE(Spy::log.empty());
}

TEST_F(FrameService, FrameTickCountsRunsTheMechanicsThenTheLists) {
    qvIntervalTimer* timer = qv_IntervalTimer_Register(20);
    ASSERT_NE(timer, nullptr);
    timer->state = kQvIntervalTimerRealClock;
    // The 9 is a marker that can be followed through the log and the return value.
    timer->finish = [](std::int32_t, bool, bool) { return 9; };

    // The test compares with the count before the tick, so it does not depend on where the counter
    // stands.
    const std::uint32_t before = qv_System_GetFrameCount();
    qv_System_FrameTick();
    EXPECT_EQ(qv_System_GetFrameCount(), before + 1);
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"mechanics", "frame-lists", "timed 9"}));

    Spy::log.clear();
    // Run by itself, the timed pass returns the timer's result and reports it to its hook, without
    // the mechanics or the frame lists.
    EXPECT_EQ(qv_System_RunTimedCallbacks(), 9);
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"timed 9"}));
}

TEST_F(FrameService, ClocksStepChainsItsResults) {
    qvIntervalTimer* timer = qv_IntervalTimer_Register(20);
    timer->state = kQvIntervalTimerRunAll;
    timer->finish = [](std::int32_t, bool, bool) { return 4; };
    // The timer's 4 goes into the hierarchy step, which makes 5, and the lump step makes 6. The
    // timed-lists hook is not called on this path.
    EXPECT_EQ(qv_System_ClocksStep(), 6);
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"hierarchy 4", "lumps 5"}));

    Spy::log.clear();
    Spy::dyn_pending = true;
    // With a flush pending, the 6 goes to the flush, and its 0 becomes the answer.
    EXPECT_EQ(qv_System_ClocksStep(), 0);
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"hierarchy 4", "lumps 5", "dyn-flush 6"}));
}

TEST_F(FrameService, RecordingFrameSetsTheFlagAndTicksOnce) {
    qv_System_RecordFrame();
    qv_System_ClearRecording();
    // The timed pass comes before the mechanics here, while FrameTick runs it last, and the frame
    // lists are not run. It reports 0 because no timer is registered.
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"recording on", "timed 0", "mechanics", "recording off"}));
}

TEST_F(FrameService, ModelDiagnosticsListModelsOnlyAndClearTheRequest) {
    qv_System_RequestMemoryDiagnostics(kQvMemoryDiagnosticsModels);
    ::testing::internal::CaptureStdout();
    qv_System_ServiceFrame(false);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Compares the whole output, so blank lines and spacing count, and an image list would make it
    // fail.
    EXPECT_EQ(out,
              "\n\n\n\n"
              "* * * Memory diagnostics * * *\n"
              ">>> 98304K over 32MB <<<\n"
              "Available     : 0K\n"
              "Largest block : 0K\n"
              "Texturemem    : 0k\n"
              "Modelmem      : 321k\n"
              "\n\n\n\n"
              "* * * List of loaded models * * *\n"
              "name,mem in k, aprox face count\n"
              "name car.mdl ref count  = 2\n"
              "name (null) ref count  = 1\n");
    // Servicing the frame uses up the request, so one request prints one report.
    EXPECT_EQ(qv_System_GetMemoryDiagnosticsRequest(), 0);
}

TEST_F(FrameService, DiagnosticsRequestsChooseTheirLists) {
    const struct {
        // Request 1 lists images and models, 2 images alone, 3 models alone and 4 the viewport
        // section.
        int request;
        bool images, models, viewport;
    } cases[] = {{1, true, true, false}, {2, true, false, false}, {3, false, true, false}, {4, false, false, true}};
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        qv_System_PrintMemoryDiagnostics(c.request);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Comparing "found" with the expected flag also catches a list that is printed when it was
        // not asked for.
        EXPECT_EQ(out.find("* * * List of loaded images * * *") != std::string::npos, c.images) << c.request;
        EXPECT_EQ(out.find("name sky.dds ref count  = 3") != std::string::npos, c.images) << c.request;
        EXPECT_EQ(out.find("* * * List of loaded models * * *") != std::string::npos, c.models) << c.request;
        EXPECT_EQ(out.find("\n* * * Per viewport superfluous lump count * * *\n") != std::string::npos, c.viewport)
            << c.request;
    }
}

TEST(StdoutPrintf, PrintsALineAndStandsInForANullFormat) {
    const char* null_format = nullptr;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(qv_StdoutPrintf(null_format), 20);
    qv_StdoutPrintf("%d-%s", 7, "x");
    const std::string long_text(5000, 'a');
    // Long output is cut: 4095 of the 5000 characters are kept, and the newline brings the result
    // to 4096.
    EXPECT_EQ(qv_StdoutPrintf("%s", long_text.c_str()), 4096);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "NULL POINTER STRING\n7-x\n" + std::string(4095, 'a') + "\n");
}

TEST(StdoutPrintf, ConsoleWindowFollowsTheStandardOutput) {
    // Comparing with isatty, not a fixed answer, lets the test pass both in a terminal and with
    // redirected output.
    EXPECT_EQ(qv_HasConsoleWindow(), isatty(STDOUT_FILENO) != 0);
}

}  // namespace qv_frame_service_test
