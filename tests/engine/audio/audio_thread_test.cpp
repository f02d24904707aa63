// The deferred calls, their pool, the audio thread's budget, update order and drain, and the proxies over
// the sound layer on a manual clock. The thread starts once per process, so each scenario runs in a child.
#include "tests/support/child_process.h"
#include "engine/audio/deferred/qv_AudioCallPool.h"
#include "engine/audio/deferred/qv_AudioDeferredCall.h"
#include "engine/audio/deferred/qv_AudioThread.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "platform/fmod/qvFmod.h"
#include "tests/support/temp_folder.h"
#include "tests/engine/audio/audio_test_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

// A call that records what ran and how many updates had run before it.
struct Recorder {
    // A plain vector with no lock. The audio thread appends to it, and the test may read it only
    // after seeing the expected count in `executed`.
    std::vector<std::string> log;
    std::atomic<int> executed{0};
    void Call(const char* name, int advance) {
        // Each entry is the name and the update count at the time, so "call3@2" means that two
        // updates had run before call3.
        log.push_back(std::string(name) + "@" + std::to_string(qv_AudioThread_GetUpdateCount()));
        // Moves the manual clock by the call's pretended running time, so a call queued with 15
        // costs 15 ms without any real wait.
        g_now.fetch_add(std::uint32_t(advance));
        // Comes last on purpose: a waiter that sees the new count also sees the log entry written
        // before it.
        executed.fetch_add(1);
    }
};

// Clock by clock: the first update runs at 1000, call1 leaves the clock at 1015 and call2 at 1030.
// The burst stops there for update 2, then call3 takes the clock to 1045 and the two calls that
// cost nothing follow in the same pass.
TEST(AudioThread, TheFirstPassUpdatesAndABurstStopsAtItsBudget) {
    RunInChild([] {
        StartManualClock(1000);
        Recorder recorder;
        qv_QueueDeferredCall(&recorder, &Recorder::Call, "call1", 15);
        qv_QueueDeferredCall(&recorder, &Recorder::Call, "call2", 15);
        qv_QueueDeferredCall(&recorder, &Recorder::Call, "call3", 15);
        qv_QueueDeferredCall(&recorder, &Recorder::Call, "plain1", 0);
        qv_QueueDeferredCall(&recorder, &Recorder::Call, "plain2", 0);
        // Started only after all five calls are queued, so that the first pass finds the whole
        // burst waiting. An earlier start would make the update numbers depend on thread timing.
        qv_AudioThread_Start();
        WaitUntil([&] { return recorder.executed.load() == 5; });
        const std::vector<std::string> expected{"call1@1", "call2@1", "call3@2", "plain1@2", "plain2@2"};
        QV_CHILD_CHECK(recorder.log == expected);
        const int sleeps = g_sleeps.load();
        // The clock stands still at 1045 while the audio thread idles. Several more counted sleeps
        // show that its loop came round again and had its chance to update, so the unchanged count
        // below means something.
        WaitUntil([&] { return g_sleeps.load() > sleeps + 3; });
        QV_CHILD_CHECK(qv_AudioThread_GetUpdateCount() == 2) << "no update before the clock passes 1,050";
        // Update 2 ran at 1030 and a period is 20 ms, so 1051 is the first whole millisecond past
        // the boundary at 1050.
        g_now.store(1051);
        WaitUntil([] { return qv_AudioThread_GetUpdateCount() == 3; });
    });
}

TEST(AudioThread, WithTheClockAtZeroCallsRunAndNoUpdateEver) {
    RunInChild([] {
        // The clocks are stopped and the manual clock is not set up here, so calls must run
        // without any help from time passing.
        qv_Time_SetClocksRunning(false);
        Recorder recorder;
        qv_AudioThread_Start();
        for (int i = 0; i < 3; ++i) qv_QueueDeferredCall(&recorder, &Recorder::Call, "c", 0);
        WaitUntil([&] { return recorder.executed.load() == 3; });
        const int sleeps = g_sleeps.load();
        // `CountSleep` counts only while it is the installed sleep function. The second condition
        // ends the wait when another clock source is in place, where the counter would never move.
        WaitUntil([&] { return g_sleeps.load() > sleeps + 3 || qv_Timer_GetClockSource().sleepMs != CountSleep; });
        QV_CHILD_CHECK(qv_AudioThread_GetUpdateCount() == 0);
    });
}

TEST(AudioThread, StoppingDrainsEveryQueuedCallAndRefusesLaterOnes) {
    RunInChild([] {
        StartManualClock(1000);
        Recorder recorder;
        qv_AudioThread_Start();
        // The lock is held across the queueing and the stop request, so that the audio thread
        // meets the full backlog and the stop together instead of working the calls off as they
        // arrive.
        qv_AudioQueueLock_Enter();
        for (int i = 0; i < 1000; ++i) qv_QueueDeferredCall(&recorder, &Recorder::Call, "c", 0);
        qv_AudioThread_SetRunning(false);
        qv_AudioQueueLock_Leave();
        // Waiting for the exit flag first puts the wait under the time limit, so a thread that
        // never ends is reported with its state instead of blocking silently in the join.
        WaitUntil([] { return qv_AudioThread_HasExited(); });
        qv_AudioThread_Join();
        QV_CHILD_CHECK(recorder.executed.load() == 1000);
        // With the thread gone, this call must neither run on the calling thread nor stay behind:
        // the executed count remains 1000 and the queue count is zero.
        qv_QueueDeferredCall(&recorder, &Recorder::Call, "late", 0);
        QV_CHILD_CHECK(recorder.executed.load() == 1000);
        QV_CHILD_CHECK(qv_AudioQueue_Count() == 0);
        // A wait whose signal can no longer run returns.
        qvConditionVariableOneWaiter waiter;
        waiter.QueueSignalAndWait();
        // Tells the two ways of returning apart: the wait came back because it was refused, not
        // because a signal ran.
        QV_CHILD_CHECK(!waiter.IsSignalled());
    });
}

// Calls of every arity, on a target and through a slot, reach the object they name with the arguments
// they were queued with (a call that ran on a stray `this` would read garbage here, and the sanitizers'
// type checks would stop it).
struct Args {
    // Filled on the audio thread in call order without a lock, and read by the test only after a
    // barrier.
    std::vector<std::string> seen;
    void None() { seen.push_back("none"); }
    void One(int a) { seen.push_back("one " + std::to_string(a)); }
    // Returns a value nobody reads, so that queueing a method with a non-void result is covered
    // too. The float is logged in hundredths: 0.25 gives 25 and 1.5 gives 150, both exact in
    // binary, so the cast loses nothing.
    int Two(bool a, float b) {
        seen.push_back(std::string("two ") + (a ? "t " : "f ") + std::to_string(int(b * 100)));
        return 7;
    }
    // Mixes signed, unsigned, pointer and double arguments, so one passed in the wrong position or
    // type changes the text.
    void Four(int a, unsigned b, const char* c, double d) {
        seen.push_back("four " + std::to_string(a) + " " + std::to_string(b) + " " + c + " " + std::to_string(int(d)));
    }
};

TEST(AudioDeferredCalls, EveryArityReachesItsTargetWithItsArguments) {
    RunInChild([] {
        Args target, other;
        // A slot call is given the address of this pointer rather than the object, so the pointer
        // variable itself must stay alive until the call has run.
        Args* slot = &other;
        Args* empty = nullptr;
        qv_QueueDeferredCall(&target, &Args::None);
        qv_QueueDeferredCall(&target, &Args::One, 42);
        qv_QueueDeferredCall(&target, &Args::Two, true, 0.25f);
        qv_QueueDeferredCall(&target, &Args::Four, -3, 9u, "text", 12.0);
        qv_QueueDeferredSlotCall(&slot, &Args::None);
        qv_QueueDeferredSlotCall(&slot, &Args::Two, false, 1.5f);
        qv_QueueDeferredSlotCall(&empty, &Args::One, 1);  // a null slot skips the call
        bool flag = false;
        float value = 0.0f;
        qv_QueueDeferredAlterBool(&flag, true);
        qv_QueueDeferredAlterFloat(&value, 0.75f);
        qv_AudioThread_Start();
        // The signal is queued behind all the calls above. Once it returns they have finished, and
        // the plain locals they wrote can be read here.
        Barrier();
        const std::vector<std::string> expected{"none", "one 42", "two t 25", "four -3 9 text 12"};
        QV_CHILD_CHECK(target.seen == expected);
        const std::vector<std::string> expectedSlot{"none", "two f 150"};
        QV_CHILD_CHECK(other.seen == expectedSlot);
        QV_CHILD_CHECK(flag && value == 0.75f);
    });
}

// A synchronous wait asked for on the audio thread is refused before anything is queued: the waiter is a
// local of the frame the error unwinds, and a signal queued for it would run on that dead frame.
struct WaitOnTheAudioThread {
    std::string error;
    // Starts at -1, which no queue count can be, so a probe that never reached its reading cannot
    // pass for an empty queue.
    int queuedAfter = -1;
    std::atomic<bool> done{false};
    // Runs on the audio thread as a queued call. The error is caught inside, after the waiter's
    // scope has been unwound, so that the queue can be examined once the waiter is gone.
    void Run() {
        try {
            qvConditionVariableOneWaiter waiter;
            waiter.QueueSignalAndWait();
        } catch (const QV::FatalErrorException& e) {
            error = e.what();
        }
        // The call now running has already left the queue, so zero here means that the refused
        // wait added nothing.
        queuedAfter = qv_AudioQueue_Count();
        // Set last, since it is what lets the test thread read the two plain fields above.
        done.store(true);
    }
};

TEST(AudioDeferredCalls, ASynchronousWaitOnTheAudioThreadIsRefusedBeforeItQueues) {
    RunInChild([] {
        StartManualClock(1000);
        WaitOnTheAudioThread probe;
        qv_QueueDeferredCall(&probe, &WaitOnTheAudioThread::Run);
        qv_AudioThread_Start();
        WaitUntil([&] { return probe.done.load(); });
        QV_CHILD_CHECK(probe.error.find("AUDIO: synchronous FMOD wait on the audio thread") != std::string::npos)
            << probe.error;
        QV_CHILD_CHECK(probe.queuedAfter == 0) << "a signal was queued for a waiter that is gone";
    });
}

// A clock that moves a whole period between two reads on the audio thread: every update "takes" more
// than its period. Calls still run, one after each update, so a thread waiting on one is not starved.
std::atomic<std::uint32_t> g_slowNow{1000};
// Each read on the audio thread moves the clock 30 ms, more than the 20 ms period, and returns the
// moved value: 1030, then 1060. Other threads read it without moving it, so the test's own reads
// do not disturb the pace.
std::uint32_t SlowNowMs() {
    if (qv_AudioThread_IsCurrent()) return g_slowNow.fetch_add(30) + 30;
    return g_slowNow.load();
}
// Gives up the processor and leaves the clock alone; only reads on the audio thread move this
// clock.
void YieldSleep(std::uint32_t) { std::this_thread::yield(); }
const qvClockSource kSlowClock{SlowNowMs, NoCounter, NoCounter, YieldSleep};

TEST(AudioThread, CallsStillRunWhenEveryUpdateOverrunsItsPeriod) {
    RunInChild([] {
        // Set up by hand because `StartManualClock` would install the manual clock instead. The
        // source goes in before the timer is initialised, as it does there.
        qv_Timer_SetClockSource(&kSlowClock);
        qv_Timer_Init();
        qv_Time_SetClocksRunning(true);
        Recorder recorder;
        qv_AudioThread_Start();
        for (int i = 0; i < 5; ++i) qv_QueueDeferredCall(&recorder, &Recorder::Call, "c", 0);
        WaitUntil([&] { return recorder.executed.load() == 5; });
        // The fifth call has run by now, and with an update ahead of each call at least five are
        // counted. More are fine, since the thread keeps updating after the last call.
        QV_CHILD_CHECK(qv_AudioThread_GetUpdateCount() >= 5) << "an update between every two calls";
    });
}

// Large enough that a call carrying it by value does not fit a pool slot.
struct Big {
    char bytes[300];
};
struct Nop {
    void Run() {}
    void Take(Big) {}
};

// No audio thread is started: calls pile up in the queue until this thread runs them itself, so
// the pool can be examined at a known moment.
TEST(AudioCallPool, OutstandingCallsChainABlockAndComeBackToTheirOwn) {
    RunInChild([] {
        Nop nop;
        // A block has 512 slots, so 600 waiting calls fill the first and put 88 in a second
        // chained to it.
        for (int i = 0; i < 600; ++i) qv_QueueDeferredCall(&nop, &Nop::Run);
        qv_AudioCallPool* pool = qv_AudioCallPool_Get();
        QV_CHILD_CHECK(qv_AudioCallPool_BlockCount(pool) == 2);
        // The top index is the last free slot: -1 means the block has none left, and 511 means
        // that all 512 are free.
        QV_CHILD_CHECK(qv_AudioCallPool_TopIndex(pool, 0) == -1);
        // A call past a slot comes from the heap and goes back there.
        qv_AudioQueue_Push(new QV::SOUNDSYSTEM_DEFERRED::CFMODDeferredCall<Nop, void (Nop::*)(Big), Big>(
            &nop, &Nop::Take, Big{}));
        qv_AudioThread_ExecuteAll();
        // Both blocks are full again, so each call went back to the block it came from. Had the 88
        // been returned to the wrong block, the two indexes would not both be 511.
        QV_CHILD_CHECK(qv_AudioCallPool_TopIndex(pool, 0) == 511);
        QV_CHILD_CHECK(qv_AudioCallPool_TopIndex(pool, 1) == 511);
        int outside = 0;
        // A pointer from outside the blocks is turned down with false, which is how a call taken
        // from the heap can be told from a pooled one.
        QV_CHILD_CHECK(!qv_AudioCallPool_Free(pool, &outside));
    });
}

// ---- Proxies over the layer ------------------------------------------------------------------------------

TEST(AudioProxies, StartUpSoundsChannelsEndsAndShutDown) {
    // Made in the parent process and passed to the child as a path only, so the folder lasts until
    // the child has finished.
    qv_test::TempFolder folder;
    const std::string wav = folder.Path() + "/one.wav";
    qv_test::WriteBytes(wav, [] {
        const std::string b = SilentWav(22050, 22050);
        return std::vector<std::uint8_t>(b.begin(), b.end());
    }());
    RunInChild([wav] {
        StartManualClock(1000);
        auto* events = new qvFMODProxy_EventSystem(false, 4, 0);
        qvFMODProxy_System& system = events->SystemProxy();
        QV_CHILD_CHECK(events->IsNoSound()) << "no device: the no-sound output";
        QV_CHILD_CHECK(system.GetChannelCount() == 4);
        system.SetEnabled(true);

        QV_CHILD_CHECK(system.CreateSound("", 0, nullptr) == nullptr);
        qvFMODProxy_Sound* sound = system.CreateSound(wav.c_str(), qvFMOD::kModeNonBlocking | qvFMOD::kModeLoopOff, nullptr);
        QV_CHILD_CHECK(sound->GetOpenState() == qvFMOD::kOpenStateLoading);
        // Queued while the sound is still loading. The mode check further down shows that it
        // reached the sound once there was one.
        sound->SetMode(qvFMOD::kModeLoopOff | qvFMOD::kMode2D);
        StepClock(20);
        // The result is not looked at. Whatever this query queues has run by the end of the
        // barrier, and the query after it is the one checked.
        sound->GetOpenState();
        Barrier();
        QV_CHILD_CHECK(sound->GetOpenState() == qvFMOD::kOpenStateReady);
        float frequency = 0;
        sound->GetDefaults(&frequency, nullptr, nullptr, nullptr);
        unsigned ms = 0, bytes = 0, untouched = 77;
        sound->GetLength(&ms, qvFMOD::kTimeUnitMs);
        sound->GetLength(&bytes, qvFMOD::kTimeUnitPcmBytes);
        sound->GetLength(&untouched, 2);
        // 22050 frames of 2 bytes make 44100 bytes and, at 22050 Hz, 1000 ms. A unit that is not
        // handled leaves the caller's variable at 77.
        QV_CHILD_CHECK(frequency == 22050.0f && ms == 1000 && bytes == 44100 && untouched == 77);
        QV_CHILD_CHECK(sound->GetMode() == (qvFMOD::kModeLoopOff | qvFMOD::kMode2D)) << "the slot call reached it";

        qvFMODProxy_ChannelGroup* group = system.CreateChannelGroup("fx");
        QV_CHILD_CHECK(group->GetFMODGroup() != nullptr && group->GetParent() == &system.MasterGroup());
        system.MasterGroup().Release();  // does nothing
        qvFMODProxy_Channel* channel = system.PlaySound(sound);
        QV_CHILD_CHECK(channel && channel->IsInUse());
        // Only its address matters: it is the token that comes back in the finished list.
        int target = 5;
        channel->SetChannelGroup(group);
        channel->SetEndNotification(&target);
        channel->SetPaused(false);
        StepClock(500);
        unsigned position = 0;
        channel->GetPosition(&position, qvFMOD::kTimeUnitMs);
        // The play may start up to one 20 ms period behind the clock, hence 480 to 500 after
        // stepping 500 ms.
        QV_CHILD_CHECK(position >= 480 && position <= 500) << position;
        // 1060 ms in total, which takes the 1000 ms sound past its end with room for the late
        // start and the update that notices it.
        StepClock(560);
        std::vector<void*> finished;
        system.TakeFinishedList(finished);
        QV_CHILD_CHECK(finished.size() == 1 && finished[0] == &target);
        QV_CHILD_CHECK(!channel->IsInUse() && !channel->IsPlaying());

        // Every channel in use: the lowest cached priority is stolen, already ended, nothing queued.
        std::vector<qvFMODProxy_Channel*> all;
        for (int i = 0; i < 4; ++i) all.push_back(system.PlaySound(sound));
        Barrier();
        // The four plays above took all four channels, so this fifth one has to take one over.
        // They were started alike, and the first is the one chosen.
        qvFMODProxy_Channel* stolen = system.PlaySound(sound);
        QV_CHILD_CHECK(stolen == all[0] && stolen->HasEnded());
        // Set on a channel that has already ended, and the notification must still be delivered,
        // exactly once.
        stolen->SetEndNotification(&target);
        Barrier();
        finished.clear();
        system.TakeFinishedList(finished);
        QV_CHILD_CHECK(finished.size() == 1);

        group->Release();
        // The release reaches the layer through the queue, so the layer's groups are inspected
        // only after the barrier.
        Barrier();
        const qvFMODInspect inspect = qvFMOD_Inspect(system.GetFMODSystem());
        for (const auto& g : inspect.groups) QV_CHILD_CHECK(g.name != "fx");

        // Also ends the audio thread, as the checks below show; `events` and the proxies obtained
        // from it must not be used afterwards.
        events->Release();
        QV_CHILD_CHECK(qvFMODProxy_EventSystem::Get() == nullptr);
        QV_CHILD_CHECK(qv_AudioThread_HasExited());
    });
}

// A second of silence at 22,050 Hz in a file of the folder; its path.
std::string WriteSilentSecond(const qv_test::TempFolder& folder) {
    // The name is fixed, so a folder holds one such wave and a second call writes over the first.
    const std::string wav = folder.Path() + "/one.wav";
    const std::string b = SilentWav(22050, 22050);
    qv_test::WriteBytes(wav, std::vector<std::uint8_t>(b.begin(), b.end()));
    return wav;
}

// Holds the audio thread inside a queued call until released.
struct Gate {
    // The audio thread sets `entered` and the test sets `released`. The spin has no limit of its
    // own, so each gate must be released before a barrier, a clock step or the shutdown, all of
    // which need the audio thread to move on.
    std::atomic<bool> entered{false}, released{false};
    void Hold() {
        // Once this is seen, everything queued ahead of the gate has run and nothing behind it
        // has.
        entered.store(true);
        while (!released.load()) std::this_thread::yield();
    }
};

TEST(AudioProxies, ValuesSetBeforeThePlayRunsAreNotUndoneByTheChannelsReadBack) {
    qv_test::TempFolder folder;
    const std::string wav = WriteSilentSecond(folder);
    RunInChild([wav] {
        StartManualClock(1000);
        auto* events = new qvFMODProxy_EventSystem(false, 4, 0);
        qvFMODProxy_System& system = events->SystemProxy();
        system.SetEnabled(true);
        qvFMODProxy_Sound* sound = system.CreateSound(wav.c_str(), qvFMOD::kModeLoopOff, nullptr);
        StepClock(20);
        Barrier();

        // The play runs on the audio thread after this thread has already set the channel going: the
        // layer's channel starts paused, and its read-back at the play must not undo the set.
        Gate beforePlay, afterPlay;
        qv_QueueDeferredCall(&beforePlay, &Gate::Hold);
        // Hands back the proxy channel at once, while the play itself still waits behind the first
        // gate.
        qvFMODProxy_Channel* channel = system.PlaySound(sound);
        qv_QueueDeferredCall(&afterPlay, &Gate::Hold);
        QV_CHILD_CHECK(channel->GetPaused()) << "a play starts paused";
        channel->SetPaused(false);
        channel->SetVolume(0.25f);
        // Lets the play run and then stops the thread at the second gate, ahead of the two queued
        // sets. The layer's channel is then still paused while the proxy must already report the
        // new values.
        beforePlay.released.store(true);
        WaitUntil([&] { return afterPlay.entered.load(); });
        QV_CHILD_CHECK(!channel->GetPaused() && channel->GetVolume() == 0.25f)
            << "paused " << channel->GetPaused() << " volume " << channel->GetVolume();
        afterPlay.released.store(true);
        StepClock(40);
        QV_CHILD_CHECK(!channel->GetPaused() && channel->GetVolume() == 0.25f && channel->IsPlaying());

        // Once applied, the read-back follows the layer again.
        channel->SetPaused(true);
        // Two periods, so the queued sets are applied and updates follow in which the read-back
        // could overwrite them.
        StepClock(40);
        QV_CHILD_CHECK(channel->GetPaused());
        events->Release();
    });
}


// Two sets of one value in flight: the audio thread's copy of the first set must not bring the older value
// back over the newer one that the second set already wrote on this thread.
TEST(AudioProxies, AnOlderSetAppliedLateDoesNotUndoANewerOne) {
    qv_test::TempFolder folder;
    const std::string wav = WriteSilentSecond(folder);
    RunInChild([wav] {
        StartManualClock(1000);
        auto* events = new qvFMODProxy_EventSystem(false, 4, 0);
        qvFMODProxy_System& system = events->SystemProxy();
        system.SetEnabled(true);
        qvFMODProxy_Sound* sound = system.CreateSound(wav.c_str(), qvFMOD::kModeLoopOff, nullptr);
        qvFMODProxy_Channel* channel = system.PlaySound(sound);
        StepClock(20);
        Barrier();

        Gate first, between, after;
        // The queue becomes: gate, mute and 0.5, gate, unmuted and 0.25, gate. Each stop lets the
        // proxy be examined after exactly one pair of sets has been applied.
        qv_QueueDeferredCall(&first, &Gate::Hold);
        channel->SetMute(true);
        channel->SetVolume(0.5f);
        qv_QueueDeferredCall(&between, &Gate::Hold);
        channel->SetMute(false);
        channel->SetVolume(0.25f);
        qv_QueueDeferredCall(&after, &Gate::Hold);
        first.released.store(true);
        // The first sets are applied on the audio thread; the second ones wait behind the gate.
        WaitUntil([&] { return between.entered.load(); });
        // The layer now has the older pair, muted at 0.5, while this thread has already written
        // the newer one. The proxy must keep unmuted and 0.25.
        QV_CHILD_CHECK(!channel->GetMute() && channel->GetVolume() == 0.25f)
            << "muted " << channel->GetMute() << " volume " << channel->GetVolume();
        between.released.store(true);
        WaitUntil([&] { return after.entered.load(); });
        QV_CHILD_CHECK(!channel->GetMute() && channel->GetVolume() == 0.25f);
        // The gates are locals and the audio thread is still inside this one, so it has to be let
        // go before the shutdown waits for the queue to drain.
        after.released.store(true);
        events->Release();
    });
}

}  // namespace

// ---- The memory report -------------------------------------------------------------------------------------

namespace {

TEST(AudioMemoryReport, TextsOfBothModelsAndTheBreakdown) {
    EXPECT_EQ(qvFMODProxy_EventSystem::MemoryReportSummary(1048576, 4096),
              "AUDIO: Memory model: pooled (using: 4096/1048576) bytes.\n");
    // A pool size of zero selects the non-pooled text. The figure is above 2147483647, so printing
    // it as a signed 32-bit number would show it negative.
    EXPECT_EQ(qvFMODProxy_EventSystem::MemoryReportSummary(0, 3000000000u),
              "AUDIO: Memory model: non-pooled, using: 3000000000 bytes.\n")
        << "unsigned figures print as unsigned";
    qvFMOD::MemoryUsageDetails details;
    // Each field gets a different number, so two swapped lines in the breakdown would show.
    details.system = 1;
    details.eventSystem = 2;
    details.channelGroups = 3;
    details.channels = 4;
    details.dsps = 5;
    details.reverb = 6;
    details.sound = 7;
    EXPECT_EQ(qvFMODProxy_EventSystem::MemoryReportBreakdown(details),
              "AUDIO: Memory breakdown (bytes): \n  - System: 1\n  - Event system: 2\n  - Channel groups: 3\n"
              "  - Channels: 4\n  - DSPs: 5\n  - Reverb data: 6\n  - Sound data: 7\n\n\n");
}

TEST(AudioMemoryReport, OnlyTheLogFlagWritesAndTheBreakdownFollowsTheSummary) {
    qv_test::TempFolder folder;
    const std::string logPath = folder.Path() + "/audio.log";
    RunInChild([logPath] {
        qv_Log_SetFileName(logPath.c_str());
        StartManualClock(1000);
        auto* events = new qvFMODProxy_EventSystem(false, 4, 0);
        // The first flag is the one that permits writing to the log. Without it, nothing is
        // written even though a breakdown is asked for.
        events->QueueMemoryReport(false, true, true);  // the out-of-memory form: nothing
        Barrier();
        events->QueueMemoryReport(true, false, true);
        Barrier();
        events->Release();
        const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(logPath);
        const std::string text(bytes.begin(), bytes.end());
        QV_CHILD_CHECK(text.find("AUDIO: Memory model: non-pooled, using: ") != std::string::npos) << text;
        // The first and the last match are the same place, so the text occurs once and the earlier
        // request left no trace.
        QV_CHILD_CHECK(text.find("AUDIO: Memory model:") == text.rfind("AUDIO: Memory model:")) << "one report";
        QV_CHILD_CHECK(text.find("AUDIO: Memory breakdown (bytes): ") > text.find("AUDIO: Memory model:"));
        QV_CHILD_CHECK(text.find("  - Sound data: ") != std::string::npos);
    });
}

TEST(AudioMemoryReport, APoolSizeGivesThePooledModelOverOneBlockOfThatSize) {
    qv_test::TempFolder folder;
    const std::string logPath = folder.Path() + "/audio.log";
    RunInChild([logPath] {
        qv_Log_SetFileName(logPath.c_str());
        StartManualClock(1000);
        auto* events = new qvFMODProxy_EventSystem(false, 4, 1048576);
        QV_CHILD_CHECK(events->SystemProxy().GetFMODSystem() != nullptr) << "the layer runs in the pool";
        events->QueueMemoryReport(true, false, false);
        Barrier();
        events->Release();
        const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(logPath);
        const std::string text(bytes.begin(), bytes.end());
        // The number of bytes in use is not fixed, so the text before it and the pool size after
        // it are matched separately, the second from where the first was found.
        const std::size_t at = text.find("AUDIO: Memory model: pooled (using: ");
        QV_CHILD_CHECK(at != std::string::npos && text.find("/1048576) bytes.", at) != std::string::npos) << text;
    });
}

}  // namespace
