// Threads: stack size, names, recorded priority and ideal processor, handles, times, interlocked ops.
#include "engine/system/jobs/qv_Thread.h"
#include "engine/system/jobs/qv_ThreadInterlocked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <pthread.h>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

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
