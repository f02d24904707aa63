// The action-replay recorder against two plain multi-producer logs, and the cost of undoing a long
// stretch of recording:
//   recording: 4 producer threads each record 250,000 64-byte items (1,000,000 in all) into a 100 MB
//   ring through the staging buffers, against boost::lockfree::queue (nodes reserved up front) and a
//   std::mutex-guarded boost::circular_buffer of the same capacity; each run checks that every item
//   arrived;
//   backward seek: 300 frames of 16 objects' reverse-mode-3 items undone in one step, where each undo
//   walks back to the object's previous item; the objects' state is checked after each run.
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/qv_Mechanics.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimeFrameStats.h"
#include "engine/system/time/qv_Timer.h"

#include <benchmark/benchmark.h>

#include <boost/circular_buffer.hpp>
#include <boost/lockfree/queue.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Times the action-replay recorder's write path against two plain logs, then its backward seek.
// The three recording benchmarks share RunProducers, which starts the producer threads, feeds
// their items to a callable and joins them before it returns, so a count taken afterwards covers
// the whole batch. The engine benchmarks run between StartRecorder and StopRecorder, which install
// and remove a hand-moved clock; the seek benchmark advances that clock itself before each
// mechanics tick. A failed check is reported through SkipWithError, so a run that lost items does
// not pass as a timing.
constexpr int kProducers = 4;
constexpr int kItemsPerProducer = 250000;
constexpr int kItems = kProducers * kItemsPerProducer;
// One run's payload is 1,000,000 x 64 bytes = 64 MB, below this size. The circular buffer turns it
// into 100,000,000 / 64 = 1,562,500 slots, so a run's pushes do not overwrite its oldest items.
constexpr int kRingBytes = 100 * 1000 * 1000;

// boost::lockfree::queue requires trivial assignment and a trivial destructor of its elements, so
// this has to stay a plain block of words.
struct Item64 {
    std::array<std::uint32_t, 16> words;
};

// Producer 2's item 5 becomes {2, 5, 0, ...}: the braces zero the words that are not set here.
Item64 MakeItem(int producer, int i) {
    Item64 item{};
    item.words[0] = static_cast<std::uint32_t>(producer);
    item.words[1] = static_cast<std::uint32_t>(i);
    return item;
}

// The callable runs on all four threads at once, so it must do its own synchronisation.
template <class Produce>
void RunProducers(Produce produce) {
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        // p is copied because the loop changes it while threads start. produce can be held by
        // reference because the joins finish before this call returns.
        threads.emplace_back([p, &produce] {
            for (int i = 0; i < kItemsPerProducer; ++i) produce(p, MakeItem(p, i));
        });
    }
    for (std::thread& t : threads) t.join();
}

// A clock the benchmark moves by hand, so recorded frames are 20 ms apart.
std::uint32_t g_bench_ms = 1000;
std::uint32_t BenchMs() { return g_bench_ms; }
bool BenchNoCounter(std::int64_t*) { return false; }
// Moves the clock instead of waiting: a sleep of 5 ms returns at once and BenchMs then reads 5
// higher.
void BenchSleep(std::uint32_t ms) { g_bench_ms += ms; }
const qvClockSource kBenchClock = {BenchMs, BenchNoCounter, BenchNoCounter, BenchSleep};

// The clock source goes in before the timer is initialised, and recording is switched on last,
// once the recorder has been constructed and initialised. Pair each call with StopRecorder.
void StartRecorder(int ring_bytes) {
    qv_Timer_SetClockSource(&kBenchClock);
    qv_Timer_Init();
    qv_Time_SetClocksRunning(true);
    qv_Time_ResetClocks();
    qv_AR_Construct();
    qv_AR_Initialise(0x10000, ring_bytes);
    qv_AR_RecordSwitchOn();
}

void StopRecorder() {
    qv_AR_PrintMemoryDiagnostics();
    qv_AR_RecordSwitchOff();
    // Both clocks are detached and the timer initialised again, so that code running later in the
    // process is not left on the hand-moved clock.
    qv_Time_SetReplayClock(nullptr);
    qv_Timer_SetClockSource(nullptr);
    qv_Timer_Init();
}

void BM_Record_Engine(benchmark::State& state) {
    StartRecorder(kRingBytes);
    qvARSessionType* type =
        qv_AR_RegisterSessionType(sizeof(Item64), nullptr, nullptr, nullptr, kQvARNoObject, 0, nullptr, "bench64", 0);
    for (auto _ : state) {
        state.PauseTiming();
        qv_AR_ClearRing();
        // The check uses the difference from this value, so the counter need not restart at zero.
        // Unsigned subtraction keeps the difference right even if the counter wraps.
        const std::uint32_t before = type->items_recorded;
        state.ResumeTiming();
        std::atomic<int> failed{0};
        RunProducers([&](int, const Item64& item) {
            // Relaxed order is enough for the count, because joining the threads makes their
            // additions visible before failed is read.
            if (qv_AR_RecordEvent(type, nullptr, &item) != 0) failed.fetch_add(1, std::memory_order_relaxed);
        });
        if (failed.load() != 0 || type->items_recorded - before != static_cast<std::uint32_t>(kItems)) {
            state.SkipWithError("items lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    StopRecorder();
}
// The work happens on the producer threads while the main thread mostly waits in join, so wall
// time is measured rather than the main thread's CPU time.
BENCHMARK(BM_Record_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Record_BoostLockfreeQueue(benchmark::State& state) {
    boost::lockfree::queue<Item64> queue(kItems);
    for (auto _ : state) {
        std::atomic<int> failed{0};
        RunProducers([&](int, const Item64& item) {
            // bounded_push takes nodes from the reserved pool and fails when it is empty, so no
            // allocation enters the timing.
            if (!queue.bounded_push(item)) failed.fetch_add(1, std::memory_order_relaxed);
        });
        state.PauseTiming();
        // Draining checks the count and also returns the nodes to the pool; without it the next
        // iteration would run out of them.
        int drained = 0;
        Item64 item;
        while (queue.pop(item)) ++drained;
        if (failed.load() != 0 || drained != kItems) state.SkipWithError("items lost");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Record_BoostLockfreeQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Record_MutexCircularBuffer(benchmark::State& state) {
    boost::circular_buffer<Item64> buffer(kRingBytes / sizeof(Item64));
    std::mutex lock;
    for (auto _ : state) {
        state.PauseTiming();
        // clear keeps the capacity, so the timed pushes do not allocate.
        buffer.clear();
        state.ResumeTiming();
        RunProducers([&](int, const Item64& item) {
            std::lock_guard<std::mutex> guard(lock);
            buffer.push_back(item);
        });
        if (buffer.size() != static_cast<std::size_t>(kItems)) state.SkipWithError("items lost");
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Record_MutexCircularBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Backward seek -----------------------------------------------------------------------------------

constexpr int kSeekFrames = 300;
constexpr int kObjects = 16;

struct BenchObject {
    int value = 0;
};

// The payload is the 4-byte value recorded below. memcpy reads it without assuming that it is
// aligned for an int.
void ApplyState(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float) {
    std::memcpy(&static_cast<BenchObject*>(object)->value, payload, sizeof(int));
}

void BM_SeekBack300Frames_Engine(benchmark::State& state) {
    StartRecorder(3);
    qvARSessionType* type = qv_AR_RegisterSessionType(4, nullptr, nullptr, ApplyState, 0, 3, nullptr, "state", 500000);
    // The recorder is given the addresses of these elements, so the vector must not grow or move
    // while recording and playback use them.
    std::vector<BenchObject> objects(kObjects);
    // Records frames 0 to 301. The value names its frame and object, as in frame 5, object 3 =
    // 503, which stays unambiguous while there are at most 100 objects.
    for (int frame = 0; frame <= kSeekFrames + 1; ++frame) {
        g_bench_ms += 20;
        qv_Mechanics_Tick();
        for (int o = 0; o < kObjects; ++o) {
            const int value = frame * 100 + o;
            qv_AR_RecordEvent(type, &objects[static_cast<std::size_t>(o)], &value);
            objects[static_cast<std::size_t>(o)].value = value;
        }
    }
    qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr);
    qv_AR_Step(-1);  // stand on the newest frame's boundary
    for (auto _ : state) {
        qv_AR_Step(-kSeekFrames);
        state.PauseTiming();
        // Undoing 300 whole frames from frame 301 leaves every object as frame 0 left it.
        for (int o = 0; o < kObjects; ++o) {
            if (objects[static_cast<std::size_t>(o)].value != o) state.SkipWithError("wrong state after the seek");
        }
        // Goes forward again outside the timing, so that the next iteration undoes the same 300
        // frames.
        qv_AR_Step(kSeekFrames);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSeekFrames * kObjects);
    qv_AR_StopPlayback();
    StopRecorder();
}
BENCHMARK(BM_SeekBack300Frames_Engine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
