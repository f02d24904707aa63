// QV::Metrics::Manager: owns the metrics client's outgoing HTTP requests. Queued requests are started at
// most three at a time (active plus finished-but-not-cleaned), driven through their transfer steps on
// every main-loop pass, retried after communication failures while the retained size of the failed list
// fits the memory budget (body + response + 131340 bytes each; the oldest is dropped first), handed to
// their completion callback when they finish, and released once their connection is closed.
//
// States: 0 running, 1 shutting down (StartShutdown: every queued, active and failed request completes
// with kind Setup and "System Shutdown", the active ones with the detail "Terminate"; Queue refuses), 2
// finished (Update, once the finished list is cleaned up: "QV::Metrics::Manager::Update - All requests
// finished"). There is at most one manager, reachable through Get. The destructor releases any request
// still listed.
//
// Threads: the main thread calls Update; the lists are guarded by the metrics lock.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>

#include "engine/services/metrics/qv_HttpRequest.h"

namespace QV::Metrics {

inline constexpr int kManagerRunning = 0;
inline constexpr int kManagerShuttingDown = 1;
inline constexpr int kManagerFinished = 2;
inline constexpr int kManagerMaxActive = 3;
inline constexpr std::uint32_t kRetainedRequestBytes = 131340;

// "None", "Setup", "Comms", "Result", "[INVALID]".
const char* ResultKindName(int kind);

using RequestCallback = void (*)(HttpResult* result, int user);

class Manager {
public:
    explicit Manager(std::uint32_t memoryBudget);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    static Manager* Get();

    // Takes ownership of a ready request (false, nothing taken, when not running, null or not ready).
    bool Queue(HttpRequest* request, RequestCallback callback = nullptr, int user = 0);
    void Update();
    bool ServiceRequests();
    bool WaitUntilSent(int maxAttempts);
    void StartShutdown();

    int GetState() const { return m_state; }
    int QueuedCount() const;
    int ActiveCount() const;
    int FailedCount() const;
    int FinishedCount() const;

private:
    struct Record {
        HttpRequest* request = nullptr;
        RequestCallback callback = nullptr;
        int user = 0;
    };
    bool Pass();
    void Finish(Record record);
    void FinishWithError(Record record);
    std::uint64_t RetainedSize() const;
    void CleanFinished();

    int m_state = kManagerRunning;
    std::uint32_t m_budget = 0;
    std::list<Record> m_queued, m_active, m_failed, m_finished;
    mutable std::recursive_mutex m_lock;
};

}  // namespace QV::Metrics
