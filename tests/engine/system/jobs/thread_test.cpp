// Threads and locks: processor counts, engine services, threads themselves, and the spin and blocking locks.
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/jobs/qv_Processor.h"
#include "engine/system/jobs/qv_RWSpinLock.h"
#include "engine/system/jobs/qv_Thread.h"
#include "engine/system/jobs/qv_ThreadInterlocked.h"
#include "engine/system/services/qv_Service.h"
#include "engine/system/services/qv_ServiceActiveData.h"

#include "jobs_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>
#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

// Processor counts from a topology tree the test writes.
namespace qv_processor_test {

namespace fs = std::filesystem;

// A sysfs-like processor tree in a temporary folder, removed afterwards.
class ProcessorTopology : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        root = fs::temp_directory_path() / ("qv_topology_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        qv_Processor_SetTopologyRoot(root.c_str());
    }
    void TearDown() override {
        qv_Processor_ResetState();
        fs::remove_all(root);
    }
    void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }
    void Cpu(int cpu, int package, int core) {
        const fs::path topology = root / ("cpu" + std::to_string(cpu)) / "topology";
        Write(topology / "physical_package_id", std::to_string(package));
        Write(topology / "core_id", std::to_string(core));
    }
    static int OnlineCount() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }
};

TEST_F(ProcessorTopology, FourCoresWithTwoThreadsEachGiveFourAndEight) {
    Write(root / "online", "0-7");
    for (int cpu = 0; cpu < 8; ++cpu) Cpu(cpu, 0, cpu % 4);
    EXPECT_EQ(qv_GetProcessorCount(false), 4);
    EXPECT_EQ(qv_GetProcessorCount(true), 8);
    EXPECT_EQ(qv_Processor_GetCoreCount(), 4);
    EXPECT_EQ(qv_Processor_GetLogicalCount(), 8);
}

TEST_F(ProcessorTopology, CoresAreCountedPerPackageAndOnlyWhenOnline) {
    Write(root / "online", "0-1,4,6");
    // Core ids repeat across packages; cpu 2, 3, 5 and 7 are offline (their entries are ignored).
    Cpu(0, 0, 0);
    Cpu(1, 0, 1);
    Cpu(4, 1, 0);
    Cpu(6, 1, 1);
    EXPECT_EQ(qv_GetProcessorCount(false), 4);
    EXPECT_EQ(qv_GetProcessorCount(true), 4);
}

TEST_F(ProcessorTopology, WithoutTopologyBothCountsAreTheOnlineCount) {
    const struct {
        const char* online;
        bool with_cpu0;
    } cases[] = {{nullptr, false}, {"0-3", false}, {"garbage", true}, {"0-3", true}};
    for (const auto& c : cases) {
        fs::remove_all(root);
        fs::create_directories(root);
        if (c.online) Write(root / "online", c.online);
        if (c.with_cpu0) Cpu(0, 0, 0);  // cpus 1..3 lack topology in the last case
        EXPECT_EQ(qv_GetProcessorCount(false), OnlineCount()) << (c.online ? c.online : "(no online file)");
        EXPECT_EQ(qv_GetProcessorCount(true), OnlineCount()) << (c.online ? c.online : "(no online file)");
    }
}

TEST(Processor, TheMachineHasAtLeastOneCoreAndNoMoreCoresThanLogicalProcessors) {
    const int cores = qv_Processor_GetCoreCount();
    const int logical = qv_Processor_GetLogicalCount();
    EXPECT_GE(cores, 1);
    EXPECT_LE(cores, logical);
}

}  // namespace qv_processor_test

// Engine services: the use bracket, the guard, the service table and the active-data service.
namespace qv_service_test {

class CountingService : public QV::Service<CountingService> {
public:
    int begins = 0;
    int ends = 0;
    void BeginUse() override { ++begins; }
    void EndUse() override { ++ends; }
};

class ServiceTest : public ::testing::Test {
protected:
    void TearDown() override {
        CountingService::Destroy();
        qv_Service_DeleteActiveData();
    }
};

TEST_F(ServiceTest, GuardOnAMissingServiceHoldsNothing) {
    ASSERT_EQ(CountingService::Instance(), nullptr);
    {
        qvServiceUseGuard<CountingService> guard(CountingService::Instance());
        EXPECT_FALSE(guard);
        EXPECT_EQ(CountingService::GetUseCount(), 0);
        guard.Release();
        EXPECT_EQ(CountingService::GetUseCount(), 0);
    }
    EXPECT_EQ(CountingService::GetUseCount(), 0);
}

TEST_F(ServiceTest, BracketsCountUsesAndCallTheHooks) {
    CountingService* service = CountingService::Get();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(CountingService::Get(), service) << "made once";
    EXPECT_EQ(CountingService::GetUseFlag(), CountingService::kUseFlagLive);
    {
        qvServiceUseGuard<CountingService> first(CountingService::Instance());
        qvServiceUseGuard<CountingService> second(CountingService::Instance());
        EXPECT_EQ(CountingService::GetUseFlag(), CountingService::kUseFlagInUse);
        EXPECT_EQ(first.Get(), service);
        first.Release();
        first.Release();  // a second release does nothing
        EXPECT_EQ(CountingService::GetUseCount(), 1);
        EXPECT_EQ(service->begins, 2);
        EXPECT_EQ(service->ends, 1);
    }
    EXPECT_EQ(CountingService::GetUseCount(), 0);
    EXPECT_EQ(service->ends, 2);

    CountingService::ClearUse();
    EXPECT_EQ(CountingService::GetUseFlag(), CountingService::kUseFlagGone);
}

TEST_F(ServiceTest, RegisteredServicesAreFoundByIdUntilDestroyed) {
    EXPECT_FALSE(CountingService::Register()) << "nothing to register yet";
    CountingService* service = CountingService::Get();
    const std::uint32_t id = service->GetServiceId();
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(CountingService::Register());
    EXPECT_EQ(qv_Service_TableFind(id), service);

    QV::ActiveDataService* data = qv_Service_CreateActiveData();
    ASSERT_NE(data, nullptr);
    EXPECT_GT(data->GetServiceId(), id) << "ids come from one counter";
    EXPECT_EQ(qv_Service_TableFind(data->GetServiceId()), data);

    CountingService::Destroy();
    EXPECT_EQ(CountingService::Instance(), nullptr);
    EXPECT_EQ(qv_Service_TableFind(id), nullptr);
    const std::uint32_t data_id = data->GetServiceId();
    qv_Service_DeleteActiveData();
    EXPECT_EQ(QV::ActiveDataService::Instance(), nullptr);
    EXPECT_EQ(qv_Service_TableFind(data_id), nullptr);
}

TEST_F(ServiceTest, ActiveDataBracketsBalanceAndExcludeOtherThreads) {
    qv_Service_CreateActiveData();
    int unguarded_total = 0;  // changed only inside brackets: the bracket's lock is all that guards it
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&unguarded_total] {
            for (int i = 0; i < 2000; ++i) {
                qvServiceUseGuard<QV::ActiveDataService> outer(QV::ActiveDataService::Instance());
                EXPECT_TRUE(outer->GetActiveData().IsHeldByCurrentThread());
                {
                    // A nested use on the same thread does not block on its own lock.
                    qvServiceUseGuard<QV::ActiveDataService> inner(QV::ActiveDataService::Instance());
                    ++unguarded_total;
                }
                EXPECT_TRUE(outer->GetActiveData().IsHeldByCurrentThread()) << "the outer use still holds it";
                ++unguarded_total;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(unguarded_total, 8 * 2000 * 2);
    EXPECT_EQ(QV::ActiveDataService::GetUseCount(), 0);
    EXPECT_FALSE(QV::ActiveDataService::Instance()->GetActiveData().IsHeldByCurrentThread());
    EXPECT_EQ(QV::ActiveDataService::Instance()->GetActiveData().GetDepth(), 0);
}

}  // namespace qv_service_test

// Threads: stack size, names, recorded priority and ideal processor, handles, times, interlocked ops.
namespace qv_thread_test {

constexpr auto kGenerousWait = std::chrono::seconds(30);

// What a test thread saw of itself; the creating test waits on `done` or joins the thread.
struct Probe {
    std::atomic<std::size_t> stack_size{0};
    std::atomic<int> ideal_processor{-1};
    std::atomic<std::uint32_t> tid{0};
    std::binary_semaphore started{0};
    std::binary_semaphore release{0};
    std::uint32_t exit_code = 0;
};

std::uint32_t MeasureStack(void* arg) {
    Probe* p = static_cast<Probe*>(arg);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        std::size_t size = 0;
        pthread_attr_getstacksize(&attr, &size);
        p->stack_size = size;
        pthread_attr_destroy(&attr);
    }
    p->ideal_processor = qv_Thread_GetIdealProcessor();
    p->tid = qv_Thread_GetCurrentId();
    return p->exit_code;
}

// Reports in, then waits to be released.
std::uint32_t WaitForRelease(void* arg) {
    Probe* p = static_cast<Probe*>(arg);
    p->tid = qv_Thread_GetCurrentId();
    p->started.release();
    p->release.acquire();
    return 0;
}

std::string ReadComm(std::uint32_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::vector<std::string> AllThreadNames() {
    std::vector<std::string> names;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            names.push_back(ReadComm(static_cast<std::uint32_t>(std::stoul(e->d_name))));
        }
        closedir(dir);
    }
    return names;
}

TEST(Thread, SmallStackRequestsGetAtLeastTwoMegabytes) {
    const std::uint32_t requests[] = {0, 0x10000, 0x200000, 0x300000};
    for (std::uint32_t request : requests) {
        Probe probe;
        probe.exit_code = 77;
        qvThreadHandle h = nullptr;
        ASSERT_EQ(qv_Thread_Create(MeasureStack, &probe, request, kQvThreadPriorityNormal, 0, "StackProbe", &h), 0);
        EXPECT_EQ(qv_Thread_Wait(h), 77);
        EXPECT_GE(probe.stack_size.load(), request > 0x200000 ? request : 0x200000u) << "requested " << request;
    }
}

TEST(Thread, NameIsShownBySystemAndKeptWholeByTheEngine) {
    Probe probe;
    qvThreadHandle h = nullptr;
    ASSERT_EQ(qv_Thread_Create(WaitForRelease, &probe, 0x10000, kQvThreadPriorityNormal, 1, "WorkerThread_0", &h), 0);
    ASSERT_TRUE(probe.started.try_acquire_for(kGenerousWait));
    EXPECT_EQ(qv_Thread_GetId(h), probe.tid.load());
    std::vector<std::string> names = AllThreadNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "WorkerThread_0"), names.end());
    probe.release.release();
    EXPECT_EQ(qv_Thread_Wait(h), 0);

    Probe other;
    ASSERT_EQ(qv_Thread_CreateNamed(WaitForRelease, &other, 0, "ContentLoaderThread_1", &h), 0);
    ASSERT_TRUE(other.started.try_acquire_for(kGenerousWait));
    EXPECT_EQ(ReadComm(other.tid), "ContentLoaderTh") << "the system keeps 15 characters";
    EXPECT_STREQ(qv_Thread_GetName(h), "ContentLoaderThread_1");
    // Renaming by id works from another thread too.
    qv_Thread_SetName(other.tid, "Renamed");
    EXPECT_EQ(ReadComm(other.tid), "Renamed");
    other.release.release();
    EXPECT_EQ(qv_Thread_Wait(h), 0);
}

TEST(Thread, IdealProcessorAndPriorityAreRecorded) {
    Probe probe;
    qvThreadHandle h = nullptr;
    ASSERT_EQ(qv_Thread_Create(MeasureStack, &probe, 0, kQvThreadPriorityHighest, 3, nullptr, &h), 0);
    EXPECT_EQ(qv_Thread_GetPriority(h), kQvThreadPriorityHighest);
    EXPECT_EQ(qv_Thread_SetPriority(h, kQvThreadPriorityIdle), 0);
    EXPECT_EQ(qv_Thread_GetPriority(h), kQvThreadPriorityIdle);
    EXPECT_EQ(qv_Thread_SetPriority(h, 7), kQvThreadErrorCreate);
    EXPECT_EQ(qv_Thread_GetPriority(h), kQvThreadPriorityIdle);
    qv_Thread_Wait(h);
    EXPECT_EQ(probe.ideal_processor.load(), 3) << "set before the routine ran";

    // The calling thread's own ideal processor.
    std::thread([] {
        EXPECT_EQ(qv_Thread_SetIdealProcessor(5), 0);
        EXPECT_EQ(qv_Thread_GetIdealProcessor(), 5);
        EXPECT_EQ(qv_Thread_SetIdealProcessor(kQvThreadIdealProcessorQuery), 0);
        EXPECT_EQ(qv_Thread_GetIdealProcessor(), 5) << "asking with 32 changes nothing";
        EXPECT_EQ(qv_Thread_SetIdealProcessor(40), kQvThreadErrorCreate);
        EXPECT_EQ(qv_Thread_SetIdealProcessor(-1), kQvThreadErrorCreate);
        EXPECT_EQ(qv_Thread_GetIdealProcessor(), 5);
    }).join();
}

TEST(Thread, RefusedSettingsAndMissingArgumentsReportTheirCodes) {
    Probe probe;
    qvThreadHandle h = reinterpret_cast<qvThreadHandle>(1);
    EXPECT_EQ(qv_Thread_Create(MeasureStack, &probe, 0, 9, 0, "x", &h), kQvThreadErrorCreate);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(qv_Thread_Create(MeasureStack, &probe, 0, kQvThreadPriorityNormal, 32, "x", &h), kQvThreadErrorCreate);
    EXPECT_EQ(qv_Thread_Create(nullptr, &probe, 0, kQvThreadPriorityNormal, 0, "x", &h), kQvThreadErrorCreate);
    EXPECT_EQ(qv_Thread_CreateNamed(nullptr, &probe, 0, "x", &h), -1);
    EXPECT_EQ(qv_Thread_CreatePlain(nullptr, &probe, 0), nullptr);
    EXPECT_EQ(qv_Thread_CreateImageDecode(MeasureStack, &probe, 64), kQvThreadErrorCreate);
    EXPECT_EQ(qv_Thread_Close(nullptr), kQvThreadErrorClose);
    EXPECT_EQ(qv_Thread_Wait(nullptr), -1);
    EXPECT_EQ(qv_Thread_GetId(nullptr), 0u);
    EXPECT_EQ(probe.tid.load(), 0u) << "no thread ran";
}

TEST(Thread, ClosedHandleLetsTheThreadRunOn) {
    static Probe probe;  // outlives the test: the thread ends on its own time
    qvThreadHandle h = nullptr;
    ASSERT_EQ(qv_Thread_Create(WaitForRelease, &probe, 0, kQvThreadPriorityNormal, 0, "Detached", &h), 0);
    ASSERT_TRUE(probe.started.try_acquire_for(kGenerousWait));
    EXPECT_EQ(qv_Thread_Close(h), 0);
    probe.release.release();  // it ends on its own; nothing joins it
    // Its end frees its record and retires its heap statistics under the heap's thread registry lock: a
    // run whose last test this is would otherwise tear the heap down at exit under the thread's feet. The
    // statistics read after the end takes that lock, so the end is ordered before the heap's teardown.
    const std::string task = "/proc/self/task/" + std::to_string(probe.tid.load());
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    while (std::filesystem::exists(task) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(std::filesystem::exists(task)) << "the thread never ended";
    qvMemStats stats{};
    qv_Mem_GetStats(&stats);
}

struct ExitProbe {
    std::atomic<bool> unwound{false};
    std::atomic<bool> after_exit{false};
};
struct SetOnUnwind {
    std::atomic<bool>* flag;
    ~SetOnUnwind() { *flag = true; }
};
std::uint32_t ExitEarly(void* arg) {
    ExitProbe* p = static_cast<ExitProbe*>(arg);
    SetOnUnwind guard{&p->unwound};
    qv_Thread_Exit();
    p->after_exit = true;  // never reached
    return 5;
}

TEST(Thread, ExitEndsTheThreadWithCodeZeroAndUnwindsItsStack) {
    ExitProbe probe;
    qvThreadHandle h = qv_Thread_CreatePlain(ExitEarly, &probe, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(qv_Thread_Wait(h), 0);
    EXPECT_TRUE(probe.unwound.load());
    EXPECT_FALSE(probe.after_exit.load());
}

std::uint32_t BurnProcessor(void* arg) {
    Probe* p = static_cast<Probe*>(arg);
    timespec ts{};
    do {
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    } while (ts.tv_sec == 0 && ts.tv_nsec < 60000000);
    p->started.release();
    p->release.acquire();
    return 0;
}

TEST(Thread, ProcessorTimesAreInHundredNanosecondUnits) {
    Probe probe;
    qvThreadHandle h = nullptr;
    ASSERT_EQ(qv_Thread_Create(BurnProcessor, &probe, 0, kQvThreadPriorityNormal, 0, "Burner", &h), 0);
    ASSERT_TRUE(probe.started.try_acquire_for(kGenerousWait));
    const double total = qv_Thread_GetTotalTime(h);
    EXPECT_DOUBLE_EQ(total, qv_Thread_GetKernelTime(h) + qv_Thread_GetUserTime(h));
    // 60 ms of processor time is 600,000 units; the system counts in ticks of 10 ms.
    EXPECT_GE(total, 300000.0);
    EXPECT_LT(total, 600000000.0);
    probe.release.release();
    qv_Thread_Wait(h);
    EXPECT_EQ(qv_Thread_GetTotalTime(nullptr), 0.0);
}

std::uint32_t ReportIdealProcessor(void* arg) {
    Probe* p = static_cast<Probe*>(arg);
    p->ideal_processor = qv_Thread_GetIdealProcessor();
    p->started.release();
    return 0;
}

TEST(Thread, ImageDecodeThreadHandleIsKeptByTheEngine) {
    Probe probe;
    ASSERT_EQ(qv_Thread_CreateImageDecode(ReportIdealProcessor, &probe, 2), 0);
    qvThreadHandle h = qv_Thread_GetImageDecodeHandle();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(probe.started.try_acquire_for(kGenerousWait));
    EXPECT_EQ(probe.ideal_processor.load(), 2);
    EXPECT_NE(qv_Thread_GetId(h), 0u);
    EXPECT_EQ(qv_Thread_WaitImageDecode(), 0);
    EXPECT_EQ(qv_Thread_GetImageDecodeHandle(), nullptr);
    EXPECT_EQ(qv_Thread_WaitImageDecode(), -1);
}

TEST(ThreadInterlocked, OperationsReturnWhatTheirNamesSay) {
    std::atomic<std::int32_t> v{5};
    EXPECT_EQ(qv_InterlockedIncrement(&v), 6);
    EXPECT_EQ(qv_InterlockedDecrement(&v), 5);
    EXPECT_EQ(qv_InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(qv_InterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(v.load(), 12);
    EXPECT_EQ(qv_InterlockedCompareExchange(&v, 1, 11), 12) << "no match: unchanged";
    EXPECT_EQ(v.load(), 12);
    EXPECT_EQ(qv_InterlockedCompareExchange(&v, 1, 12), 12);
    EXPECT_EQ(qv_InterlockedCompareExchangeExpected(&v, 1, 2), 1);
    EXPECT_EQ(qv_InterlockedCompareExchangeFirst(3, 2, &v), 2);
    EXPECT_EQ(v.load(), 3);
    EXPECT_EQ(qv_InterlockedAnd(&v, 0x2), 3);
    EXPECT_EQ(qv_InterlockedOr(&v, 0x8), 2);
    EXPECT_EQ(v.load(), 10);

    std::atomic<std::int32_t> index{0};
    EXPECT_EQ(qv_InterlockedFlipIndex(&index), 0);
    EXPECT_EQ(qv_InterlockedFlipIndex(&index), 1);
    EXPECT_EQ(index.load(), 0);
}

TEST(ThreadInterlocked, IncrementsFromEightThreadsAllCount) {
    std::atomic<std::int32_t> count{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) qv_InterlockedIncrement(&count);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(count.load(), 80000);
}

}  // namespace qv_thread_test

// The reader-writer spin lock: re-entrant writers, the writer reading its own data, readers and writers
// keeping each other out, guards, and the plain spin lock. The blocking locks: exclusion through their
// guards, re-entry of the recursive one, shared readers, and condition waits through the unique lock.
namespace qv_rwlock_test {

using qv_jobs_test::Gate;
using qv_jobs_test::WaitUntil;

constexpr std::int32_t kWriterHeld = INT_MIN;

TEST(RWSpinLock, AWriterThatReentersTwiceNeedsThreeUnlocks) {
    qvRWSpinLock lock;
    lock.WriteLock();
    lock.WriteLock();
    lock.WriteLock();
    EXPECT_EQ(lock.GetRecursion(), 2);

    std::atomic<bool> other_entered{false};
    std::thread other([&] {
        lock.WriteLock();
        other_entered = true;
        lock.WriteUnlock();
    });
    for (int unlock = 1; unlock <= 2; ++unlock) {
        lock.WriteUnlock();
        EXPECT_EQ(lock.GetState(), kWriterHeld) << "after unlock " << unlock;
        EXPECT_EQ(lock.GetOwner(), qv_Thread_GetCurrentId());
        EXPECT_FALSE(other_entered.load());
    }
    lock.WriteUnlock();
    EXPECT_TRUE(WaitUntil([&] { return other_entered.load(); }));
    other.join();
    EXPECT_EQ(lock.GetState(), 0);
    EXPECT_EQ(lock.GetOwner(), 0u);
    EXPECT_EQ(lock.GetRecursion(), 0);
}

TEST(RWSpinLock, TheWriteOwnerReadLocksWithoutWaitingAndItsReadUnlockOnlyUndoesItsIncrement) {
    qvRWSpinLock lock;
    lock.WriteLock();
    lock.ReadLock();  // would spin forever if the owner were made to wait
    EXPECT_EQ(lock.GetState(), kWriterHeld + 1);
    lock.ReadUnlock();
    EXPECT_EQ(lock.GetState(), kWriterHeld);
    lock.WriteUnlock();
    EXPECT_EQ(lock.GetState(), 0);
}

TEST(RWSpinLock, AWriterWaitsUntilBothReadersHaveUnlocked) {
    qvRWSpinLock lock;
    Gate release_readers;
    std::atomic<int> readers_in{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            lock.ReadLock();
            ++readers_in;
            release_readers.Wait();
            lock.ReadUnlock();
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return readers_in.load() == 2; }));

    std::atomic<bool> writer_trying{false};
    std::atomic<bool> writer_in{false};
    std::thread writer([&] {
        writer_trying = true;
        lock.WriteLock();
        writer_in = true;
        lock.WriteUnlock();
    });
    ASSERT_TRUE(WaitUntil([&] { return writer_trying.load(); }));
    // Two readers inside: the writer's compare-exchange from 0 cannot succeed.
    EXPECT_EQ(lock.GetState(), 2);
    EXPECT_FALSE(writer_in.load());

    release_readers.Open();
    for (auto& reader : readers) reader.join();
    EXPECT_TRUE(WaitUntil([&] { return writer_in.load(); }));
    writer.join();
    EXPECT_EQ(lock.GetState(), 0);
}

TEST(RWSpinLock, AReaderArrivingDuringAForeignWriteProceedsAtTheFinalUnlock) {
    qvRWSpinLock lock;
    lock.WriteLock();
    lock.WriteLock();
    std::atomic<bool> reader_in{false};
    std::thread reader([&] {
        lock.ReadLock();
        reader_in = true;
        lock.ReadUnlock();
    });
    // The reader announces itself by its increment even while the writer holds the lock.
    ASSERT_TRUE(WaitUntil([&] { return lock.GetState() == kWriterHeld + 1; }));
    EXPECT_FALSE(reader_in.load());
    lock.WriteUnlock();
    EXPECT_EQ(lock.GetState(), kWriterHeld + 1);
    EXPECT_FALSE(reader_in.load());
    lock.WriteUnlock();
    EXPECT_TRUE(WaitUntil([&] { return reader_in.load(); }));
    reader.join();
    EXPECT_EQ(lock.GetState(), 0);
}

TEST(RWSpinLock, GuardsHoldTheirLockUntilReleasedAndEmptyGuardsDoNothing) {
    qvRWSpinLock lock;
    {
        qvRWSpinLockReadGuard read;
        qv_RWSpinLock_ScopedReadLock(&lock, read);
        EXPECT_EQ(read.GetLock(), &lock);
        EXPECT_EQ(lock.GetState(), 1);
        qv_RWSpinLock_ReleaseReadGuard(read);
        EXPECT_EQ(lock.GetState(), 0);
        qv_RWSpinLock_ReleaseReadGuard(read);  // empty now
        EXPECT_EQ(lock.GetState(), 0);
    }
    {
        qvRWSpinLockWriteGuard write;
        qv_RWSpinLock_ScopedWriteLock(&lock, write);
        EXPECT_EQ(lock.GetState(), kWriterHeld);
        qvRWSpinLockWriteGuard moved(std::move(write));
        EXPECT_EQ(write.GetLock(), nullptr);
        qv_RWSpinLock_ScopedWriteRelease(write);  // empty: nothing
        EXPECT_EQ(lock.GetState(), kWriterHeld);
    }  // `moved` releases
    EXPECT_EQ(lock.GetState(), 0);
    {
        qvRWSpinLockReadGuard a(lock);
        qvRWSpinLockReadGuard b(lock);
        EXPECT_EQ(lock.GetState(), 2);
    }
    EXPECT_EQ(lock.GetState(), 0);
}

// Writers keep a pair of values equal under the write lock; readers must never see them differ, and
// no write may be lost.
TEST(RWSpinLock, ReadersNeverSeeAHalfDoneWriteAndNoWriteIsLost) {
    qvRWSpinLock lock;
    long long first = 0, second = 0;  // guarded by lock
    constexpr int kWriters = 2, kReaders = 4, kWrites = 5000, kReads = 20000;
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&] {
            for (int i = 0; i < kWrites; ++i) {
                qvRWSpinLockWriteGuard hold(lock);
                ++first;
                qvRWSpinLockWriteGuard again(lock);  // re-entered
                ++second;
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            for (int i = 0; i < kReads; ++i) {
                qvRWSpinLockReadGuard hold(lock);
                if (first != second) ++torn;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(first, kWriters * kWrites);
    EXPECT_EQ(second, kWriters * kWrites);
    EXPECT_EQ(lock.GetState(), 0);
}

TEST(SpinLock, KeepsThreadsOutOfEachOthersIncrements) {
    qvSpinLock lock;
    long long counter = 0;  // guarded by lock
    constexpr int kThreads = 4, kIncrements = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) {
                qvSpinLockGuard hold(lock);
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, kThreads * kIncrements);
    EXPECT_FALSE(lock.IsLocked());
    lock.Lock();
    EXPECT_TRUE(lock.IsLocked());
    lock.Unlock();
    EXPECT_FALSE(lock.IsLocked());
}

// Each thread's increments are a read and a write apart: without exclusion some are lost.
template <class Lock>
int CountUnder(Lock& lock) {
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    int count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) {
                qvLockGuard hold(lock);
                const int seen = count;
                count = seen + 1;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    return count == kThreads * kIncrements ? count : -count;
}

TEST(Mutex, GuardsKeepEveryIncrementOfEveryThread) {
    qvMutex plain;
    qvRecursiveMutex recursive;
    qvSharedMutex shared;
    EXPECT_EQ(CountUnder(plain), 80000);
    EXPECT_EQ(CountUnder(recursive), 80000);
    EXPECT_EQ(CountUnder(shared), 80000);
}

TEST(Mutex, TheRecursiveOneIsFreeOnlyAfterAsManyUnlocksAsLocks) {
    qvRecursiveMutex lock;
    lock.Lock();
    ASSERT_TRUE(lock.TryLock());
    const auto other_gets_it = [&] {
        bool got = false;
        std::thread other([&] {
            got = lock.TryLock();
            if (got) lock.Unlock();
        });
        other.join();
        return got;
    };
    EXPECT_FALSE(other_gets_it());
    lock.Unlock();
    EXPECT_FALSE(other_gets_it());
    lock.Unlock();
    EXPECT_TRUE(other_gets_it());
}

TEST(Mutex, ReadersShareTheLockAndAWriterWaitsForThem) {
    qvSharedMutex lock;
    Gate second_reader_in;
    Gate writer_may_try;
    std::atomic<bool> writer_in{false};
    std::thread writer;
    {
        qvSharedLockGuard first(lock);
        std::thread reader([&] {
            qvSharedLockGuard second(lock);
            second_reader_in.Open();
        });
        EXPECT_TRUE(second_reader_in.Wait());
        reader.join();
        writer = std::thread([&] {
            writer_may_try.Open();
            qvLockGuard hold(lock);
            writer_in = true;
        });
        EXPECT_TRUE(writer_may_try.Wait());
        EXPECT_FALSE(writer_in.load());
    }
    writer.join();
    EXPECT_TRUE(writer_in.load());
}

TEST(Mutex, AConditionWaitThroughTheUniqueLockSeesTheGuardedChange) {
    struct Shared {
        qvMutex lock;
        std::condition_variable changed;
        int value QV_GUARDED_BY(lock) = 0;
    } shared;
    std::thread setter([&] {
        qvUniqueLock hold(shared.lock, std::defer_lock);
        hold.Lock();
        shared.value = 42;
        hold.Unlock();
        shared.changed.notify_all();
    });
    int seen = 0;
    {
        qvUniqueLock hold(shared.lock);
        while (shared.value == 0) shared.changed.wait(hold.GetNative());
        seen = shared.value;
    }
    setter.join();
    EXPECT_EQ(seen, 42);
}

}  // namespace qv_rwlock_test
