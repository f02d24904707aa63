#include "engine/services/metrics/qv_MetricsManager.h"

#include <chrono>
#include <thread>

#include "engine/system/diag/qv_ServicesLog.h"

namespace QV::Metrics {
namespace {

constexpr int kManagerLog = 1;
Manager* g_manager = nullptr;

}  // namespace

const char* ResultKindName(int kind) {
    static const char* const kNames[] = {"None", "Setup", "Comms", "Result"};
    return kind >= 0 && kind < 4 ? kNames[kind] : "[INVALID]";
}

Manager::Manager(std::uint32_t memoryBudget) : m_budget(memoryBudget) { g_manager = this; }

Manager::~Manager() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (std::list<Record>* list : {&m_queued, &m_active, &m_failed, &m_finished}) {
        for (Record& r : *list) delete r.request;  // waits for its transport to let go
        list->clear();
    }
    if (g_manager == this) g_manager = nullptr;
}

Manager* Manager::Get() { return g_manager; }

bool Manager::Queue(HttpRequest* request, RequestCallback callback, int user) {
    if (m_state != kManagerRunning || !request || request->GetState() != kHttpStateReady) return false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_queued.push_back({request, callback, user});
    }
    qv_Services_Log(3, kManagerLog, "req{%s} => Queued", request->GetUrl().c_str());
    return true;
}

void Manager::Finish(Record record) {
    m_finished.push_back(record);
    qv_Services_Log(3, kManagerLog, "req{%s} => Finished", record.request->GetUrl().c_str());
}

void Manager::FinishWithError(Record record) {
    if (record.callback) record.callback(&record.request->Result(), record.user);
    const HttpResult result = record.request->GetResult();
    qv_Services_Log(1, kManagerLog, "req{%s} - Error: %s %s", record.request->GetUrl().c_str(), ResultKindName(result.kind),
                    result.errorText.c_str());
    Finish(record);
}

std::uint64_t Manager::RetainedSize() const {
    std::uint64_t total = 0;
    for (const Record& r : m_failed) {
        total += r.request->GetBody().size() + r.request->ResponseSize() + kRetainedRequestBytes;
    }
    return total;
}

void Manager::CleanFinished() {
    for (auto it = m_finished.begin(); it != m_finished.end();) {
        if (it->request->Cleanup()) {
            it->request->Release();
            delete it->request;
            it = m_finished.erase(it);
        } else {
            ++it;
        }
    }
}

bool Manager::Pass() {
    bool allSent = true;
    // Start queued requests.
    while (m_active.size() + m_finished.size() < static_cast<std::size_t>(kManagerMaxActive) && !m_queued.empty()) {
        Record r = m_queued.front();
        m_queued.pop_front();
        r.request->Startup();
        if (r.request->GetState() != kHttpStateError) {
            m_active.push_back(r);
            qv_Services_Log(3, kManagerLog, "req{%s} => Active", r.request->GetUrl().c_str());
        } else {
            FinishWithError(r);
        }
    }
    // Retry failed ones.
    while (m_active.size() < static_cast<std::size_t>(kManagerMaxActive) && !m_failed.empty()) {
        Record r = m_failed.front();
        m_failed.pop_front();
        qv_Services_Log(3, kManagerLog, "req{%s} => Restore", r.request->GetUrl().c_str());
        if (r.request->Restore()) {
            r.request->Cleanup();
            r.request->Startup();
        }
        if (r.request->GetState() == kHttpStateStarted) {
            m_active.push_back(r);
            qv_Services_Log(3, kManagerLog, "req{%s} => Active", r.request->GetUrl().c_str());
        } else {
            FinishWithError(r);
        }
    }
    // Drive the active ones.
    for (auto it = m_active.begin(); it != m_active.end();) {
        HttpRequest* q = it->request;
        if (q->GetState() == kHttpStateStarted) q->Continue();
        const int state = q->GetState();
        if (state == kHttpStateCompleted) {
            const HttpResult result = q->GetResult();
            qv_Services_Log(2, kManagerLog, "req{%s} - Completed: %d %s", q->GetUrl().c_str(), result.statusCode,
                            result.statusText.c_str());
            qv_Services_Log(2, kManagerLog, "req{%s} - Response: %s", q->GetUrl().c_str(), q->GetResponseText().c_str());
            if (it->callback) it->callback(&q->Result(), it->user);
            Finish(*it);
            it = m_active.erase(it);
        } else if (state == kHttpStateError) {
            const HttpResult result = q->GetResult();
            qv_Services_Log(2, kManagerLog, "req{%s} - Failed: %s (%s)", q->GetUrl().c_str(), ResultKindName(result.kind),
                            result.errorText.c_str());
            if (result.kind == kHttpResultComms && q->RetryAllowed()) {
                q->ResetForRetry();
                m_failed.push_back(*it);
                qv_Services_Log(3, kManagerLog, "req{%s} => Failed", q->GetUrl().c_str());
                while (!m_failed.empty() && RetainedSize() > m_budget) {
                    Record oldest = m_failed.front();
                    m_failed.pop_front();
                    if (oldest.callback) oldest.callback(&oldest.request->Result(), oldest.user);
                    Finish(oldest);
                }
            } else {
                if (it->callback) it->callback(&q->Result(), it->user);
                Finish(*it);
            }
            it = m_active.erase(it);
        } else {
            if (q->GetStep() <= 1) allSent = false;
            ++it;
        }
    }
    CleanFinished();
    return allSent;
}

bool Manager::ServiceRequests() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return Pass();
}

void Manager::Update() {
    if (m_state == kManagerRunning) {
        ServiceRequests();
    } else if (m_state == kManagerShuttingDown) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        CleanFinished();
        if (m_finished.empty()) {
            qv_Services_Log(3, kManagerLog, "QV::Metrics::Manager::Update - All requests finished");
            m_state = kManagerFinished;
        }
    }
}

bool Manager::WaitUntilSent(int maxAttempts) {
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        if (ServiceRequests()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void Manager::StartShutdown() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_state == kManagerShuttingDown) return;
    qv_Services_Log(2, kManagerLog, "QV::Metrics::Manager::StartShutdown - Queued=%d, Active=%d, Failed=%d, Finished=%d",
                    static_cast<int>(m_queued.size()), static_cast<int>(m_active.size()),
                    static_cast<int>(m_failed.size()), static_cast<int>(m_finished.size()));
    m_state = kManagerShuttingDown;
    for (Record& r : m_queued) {
        r.request->Complete(kHttpResultSetup, "System Shutdown", nullptr);
        Finish(r);
    }
    for (Record& r : m_active) {
        r.request->Complete(kHttpResultSetup, "System Shutdown", "Terminate");
        Finish(r);
    }
    for (Record& r : m_failed) {
        r.request->Complete(kHttpResultSetup, "System Shutdown", nullptr);
        Finish(r);
    }
    m_queued.clear();
    m_active.clear();
    m_failed.clear();
}

int Manager::QueuedCount() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return static_cast<int>(m_queued.size());
}
int Manager::ActiveCount() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return static_cast<int>(m_active.size());
}
int Manager::FailedCount() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return static_cast<int>(m_failed.size());
}
int Manager::FinishedCount() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return static_cast<int>(m_finished.size());
}

}  // namespace QV::Metrics
