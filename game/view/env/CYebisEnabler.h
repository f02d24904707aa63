// The post-process switch queue ("YebisEnabler"): game views ask for the post-processing to be switched
// on (after their settings script is loaded) or off (when they go), and one job on the workers applies the
// requests in order, calling the installed post-process system's enable with the graphics system's
// renderer. A request made while that job is queued is applied by it; one made while it runs queues the
// next.
//
// Threads: requests come from any thread; the job takes the graphics-device lock while it switches.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

class CYebisEnabler {
public:
    static constexpr int kOn = 1;
    static constexpr int kOff = 2;

    // The process's one queue.
    static CYebisEnabler& Instance();

    // Appends the request (kOn or kOff) and queues the job unless one is queued already.
    void Request(int request);
    // The job's body: every request so far, oldest first, on the post-process system (nothing without one or
    // without a renderer; the requests are used up either way).
    void Apply();

    std::size_t GetWaitingCount();
    bool IsJobQueued();

private:
    std::mutex m_lock;
    std::vector<int> m_requests;  // m_lock
    bool m_jobQueued = false;     // m_lock
};
