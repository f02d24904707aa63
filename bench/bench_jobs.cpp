// The job system and the reader-writer spin lock against their peers:
//   fan-out/fan-in: 100,000 empty jobs, and 1,000 jobs of 50 microseconds of work, submitted and
//   waited for through QV::TaskGroup (1024 slots, shared queue 1, the owner helping with Wait(1)) and
//   oneTBB's task_group; each side checks that every job ran. Both sides get the same threads: the
//   processors this process may run on (its affinity mask, so that a run pinned with taskset compares
//   like with like), the engine as that many workers less one plus the waiting thread, oneTBB limited
//   to that many. Each side runs one untimed fan-out first, so that neither times the start of its
//   threads (oneTBB starts its workers on first use), and runs for at least half a second: one
//   iteration of a fan-out on a loaded machine says little;
//   read-mostly locking: 95 reads to 5 writes of a small shared record under qvRWSpinLock,
//   std::shared_mutex and pthread_rwlock_t, from 1 to 8 threads; each side checks that no reader ever
//   saw the record half-written.
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/jobs/qv_RWSpinLock.h"
#include "engine/system/jobs/qv_TaskGroup.h"

#include <benchmark/benchmark.h>

#include "bench/qv_BenchCheck.h"

#ifdef QV_HAVE_TBB
#include <tbb/global_control.h>
#include <tbb/task_group.h>
#endif

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace {
constexpr int kEmptyJobs = 100000;
constexpr int kWorkJobs = 1000;
constexpr auto kWorkTime = std::chrono::microseconds(50);

// 50 microseconds of processor work (a busy loop on the steady clock: the jobs are meant to keep a
// core busy, not to sleep).
void BenchBusyWork() {
    const auto until = std::chrono::steady_clock::now() + kWorkTime;
    while (std::chrono::steady_clock::now() < until) {}
}

std::atomic<std::int64_t> g_bench_sink{0};

struct BenchEmptyJob {
    void operator()() const { g_bench_sink.fetch_add(1, std::memory_order_relaxed); }
};
struct BenchWorkJob {
    void operator()() const {
        BenchBusyWork();
        g_bench_sink.fetch_add(1, std::memory_order_relaxed);
    }
};

// ---- Fan-out / fan-in ------------------------------------------------------------------------------

// The processors this process may run on.
int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 0 ? static_cast<int>(processors) : 1;
}

constexpr double kFanOutMinSeconds = 0.5;

template <class Job>
void BenchTaskGroup(benchmark::State& state, int jobs) {
    QV::TaskGroup group(1024, 1);
    for (int i = 0; i < jobs; ++i) group.Submit(Job{}, "Bench");
    group.Wait(QV::TaskGroup::kWaitRunQueued);
    const std::int64_t before = g_bench_sink.load();
    for (auto _ : state) {
        for (int i = 0; i < jobs; ++i) group.Submit(Job{}, "Bench");
        group.Wait(QV::TaskGroup::kWaitRunQueued);
    }
    QV_BENCH_CHECK_EQ(g_bench_sink.load() - before, static_cast<std::int64_t>(state.iterations()) * jobs, "jobs run");
    state.SetItemsProcessed(state.iterations() * jobs);
}
void BM_FanOutEmpty_Engine(benchmark::State& state) { BenchTaskGroup<BenchEmptyJob>(state, kEmptyJobs); }
void BM_FanOutWork50us_Engine(benchmark::State& state) { BenchTaskGroup<BenchWorkJob>(state, kWorkJobs); }
BENCHMARK(BM_FanOutEmpty_Engine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kFanOutMinSeconds);
BENCHMARK(BM_FanOutWork50us_Engine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kFanOutMinSeconds);

#ifdef QV_HAVE_TBB
template <class Job>
void BenchTbbTaskGroup(benchmark::State& state, int jobs) {
    tbb::task_group group;
    for (int i = 0; i < jobs; ++i) group.run(Job{});
    group.wait();
    const std::int64_t before = g_bench_sink.load();
    for (auto _ : state) {
        for (int i = 0; i < jobs; ++i) group.run(Job{});
        group.wait();
    }
    QV_BENCH_CHECK_EQ(g_bench_sink.load() - before, static_cast<std::int64_t>(state.iterations()) * jobs, "jobs run");
    state.SetItemsProcessed(state.iterations() * jobs);
}
void BM_FanOutEmpty_Tbb(benchmark::State& state) { BenchTbbTaskGroup<BenchEmptyJob>(state, kEmptyJobs); }
void BM_FanOutWork50us_Tbb(benchmark::State& state) { BenchTbbTaskGroup<BenchWorkJob>(state, kWorkJobs); }
BENCHMARK(BM_FanOutEmpty_Tbb)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kFanOutMinSeconds);
BENCHMARK(BM_FanOutWork50us_Tbb)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kFanOutMinSeconds);
#endif

// ---- Read-mostly locking ---------------------------------------------------------------------------

// A small record that readers copy and writers change, under each lock in turn.
struct BenchShared {
    std::int64_t a = 0;
    std::int64_t b = 0;
};

constexpr int kWritesPer100 = 5;

// Each thread runs the same mix: 95 reads, 5 writes per 100 operations, spread through the 100.
template <class ReadLock, class ReadUnlock, class WriteLock, class WriteUnlock>
void BenchReadMostly(benchmark::State& state, BenchShared& shared, ReadLock read_lock, ReadUnlock read_unlock,
                     WriteLock write_lock, WriteUnlock write_unlock) {
    std::int64_t seen = 0;
    for (auto _ : state) {
        for (int op = 0; op < 100; ++op) {
            if (op % (100 / kWritesPer100) == 0) {
                write_lock();
                ++shared.a;
                ++shared.b;
                write_unlock();
            } else {
                read_lock();
                seen += shared.a - shared.b;
                read_unlock();
            }
        }
    }
    // Every write moves both fields together: a reader that saw them differ saw a half-done write.
    QV_BENCH_CHECK_EQ(seen, std::int64_t{0}, "readers that saw a half-written record");
    state.SetItemsProcessed(state.iterations() * 100);
}

qvRWSpinLock g_bench_rwspin;
BenchShared g_bench_rwspin_data;
void BM_ReadMostly_Engine(benchmark::State& state) {
    BenchReadMostly(
        state, g_bench_rwspin_data, [] { g_bench_rwspin.ReadLock(); }, [] { g_bench_rwspin.ReadUnlock(); },
        [] { g_bench_rwspin.WriteLock(); }, [] { g_bench_rwspin.WriteUnlock(); });
}
BENCHMARK(BM_ReadMostly_Engine)->ThreadRange(1, 8)->UseRealTime();

std::shared_mutex g_bench_shared_mutex;
BenchShared g_bench_shared_mutex_data;
void BM_ReadMostly_StdSharedMutex(benchmark::State& state) {
    BenchReadMostly(
        state, g_bench_shared_mutex_data, [] { g_bench_shared_mutex.lock_shared(); },
        [] { g_bench_shared_mutex.unlock_shared(); }, [] { g_bench_shared_mutex.lock(); },
        [] { g_bench_shared_mutex.unlock(); });
}
BENCHMARK(BM_ReadMostly_StdSharedMutex)->ThreadRange(1, 8)->UseRealTime();

pthread_rwlock_t g_bench_pthread_rwlock = PTHREAD_RWLOCK_INITIALIZER;
BenchShared g_bench_pthread_data;
void BM_ReadMostly_PthreadRwlock(benchmark::State& state) {
    BenchReadMostly(
        state, g_bench_pthread_data, [] { pthread_rwlock_rdlock(&g_bench_pthread_rwlock); },
        [] { pthread_rwlock_unlock(&g_bench_pthread_rwlock); }, [] { pthread_rwlock_wrlock(&g_bench_pthread_rwlock); },
        [] { pthread_rwlock_unlock(&g_bench_pthread_rwlock); });
}
BENCHMARK(BM_ReadMostly_PthreadRwlock)->ThreadRange(1, 8)->UseRealTime();
}  // namespace

// The job system runs for the whole program, sized as the game sizes it (one worker per usable
// processor but one, shared queues of 2048); oneTBB gets as many threads in all.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const int processors = UsableProcessors();
    qv_Jobs_Init(processors > 1 ? processors - 1 : 1, 2048);
#ifdef QV_HAVE_TBB
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                static_cast<std::size_t>(processors > 1 ? processors : 2));
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qv_Jobs_Shutdown();
    return 0;
}
