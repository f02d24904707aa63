// Helpers of the job, task-group, lock and profiler tests: a gate that jobs block on, a wait for a
// condition with a generous deadline, a processor topology the test writes, and a graphics lock double.
#pragma once

#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/jobs/qv_Processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace qv_jobs_test {

inline constexpr auto kGenerousTimeout = std::chrono::seconds(60);

// Jobs wait on it until the test opens it.
class Gate {
public:
    void Open() {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_open = true;
        }
        m_condition.notify_all();
    }
    // Waits until open; false after the generous time-out.
    bool Wait() {
        std::unique_lock<std::mutex> hold(m_mutex);
        return m_condition.wait_for(hold, kGenerousTimeout, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
};

// A job that counts its runs.
struct CountRun {
    std::atomic<int>* run;
    void operator()() const { run->fetch_add(1); }
};

// A job that holds its worker until the gate opens, saying when it has started.
struct Hold {
    Gate* gate;
    std::atomic<bool>* holding;
    void operator()() const {
        holding->store(true);
        gate->Wait();
    }
};

// Waits for a condition that another thread brings about; false after the generous time-out.
template <class Condition>
bool WaitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerousTimeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Runs a call on a thread of its own and waits for it with the generous time-out. A call that hangs
// there (a deadlocked job system) cannot be undone, so the test program ends at once, saying which.
template <class Call>
void ExpectReturnsInTime(const char* what, Call call) {
    std::atomic<bool> returned{false};
    std::thread runner([&] {
        call();
        returned = true;
    });
    if (!WaitUntil([&] { return returned.load(); })) {
        std::fprintf(stderr, "%s did not return: the job system hangs\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
}

// A processor tree of `count` single-thread cores that the processor count reads instead of the
// machine's; removed (and the machine's put back) on destruction.
class FakeProcessors {
public:
    explicit FakeProcessors(int count) {
        namespace fs = std::filesystem;
        m_root = fs::temp_directory_path() / ("qv_jobs_cpus_" + std::to_string(getpid()) + "_" + std::to_string(count));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        std::ofstream(m_root / "online") << "0-" << (count - 1) << "\n";
        for (int cpu = 0; cpu < count; ++cpu) {
            const fs::path topology = m_root / ("cpu" + std::to_string(cpu)) / "topology";
            fs::create_directories(topology);
            std::ofstream(topology / "physical_package_id") << "0\n";
            std::ofstream(topology / "core_id") << cpu << "\n";
        }
        qv_Processor_SetTopologyRoot(m_root.c_str());
    }
    ~FakeProcessors() {
        qv_Processor_SetTopologyRoot(nullptr);
        std::filesystem::remove_all(m_root);
    }

private:
    std::filesystem::path m_root;
};

// A recursive graphics lock standing in for the graphics device's.
struct TestGraphicsLock {
    static inline std::recursive_mutex mutex;
    static inline std::atomic<std::thread::id> owner{};
    static inline std::atomic<int> depth{0};

    static void Lock() {
        mutex.lock();
        owner.store(std::this_thread::get_id());
        depth.fetch_add(1);
    }
    static int Unlock() {
        if (owner.load() != std::this_thread::get_id()) return 0;
        const int before = depth.fetch_sub(1);
        if (before == 1) owner.store(std::thread::id{});
        mutex.unlock();
        return before;
    }
    static bool HeldByCaller() { return owner.load() == std::this_thread::get_id(); }
    static const qvJobsGraphicsLock& Entry() {
        static const qvJobsGraphicsLock entry = {Lock, Unlock, HeldByCaller};
        return entry;
    }
};

// Leaves the job system as the tests found it: stopped, no graphics lock, the real thread creation and
// processor count, immediate mode off.
class JobsTest : public ::testing::Test {
protected:
    void TearDown() override { qv_Jobs_ResetState(); }
};

}  // namespace qv_jobs_test
