/*
 * Batches on/off requests so that callers only touch a short mutex, never the graphics device.
 * Request fills the list and raises m_jobQueued; Apply, run by the submitted job, takes the whole
 * list, lowers the flag and then does the switching.
 */
#include "game/view/env/CYebisEnabler.h"

#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/system/jobs/qv_Jobs.h"

namespace {
// The third argument of the post-process system's enable for these requests.
constexpr int kEnableFlag = 1;
constexpr int kEnablerQueue = 0;
}  // namespace

CYebisEnabler& CYebisEnabler::Instance() {
    static CYebisEnabler queue;
    return queue;
}

void CYebisEnabler::Request(int request) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_requests.push_back(request);
        if (m_jobQueued) return;
        m_jobQueued = true;
    }
    struct Job {
        CYebisEnabler* queue;
        void operator()() const { queue->Apply(); }
    };
    qv_Jobs_SubmitShared(Job{this}, "YebisEnabler", kEnablerQueue);
}

void CYebisEnabler::Apply() {
    std::vector<int> requests;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Emptying the list and lowering the flag share one hold, so a request arriving during the
        // switching below submits a new job instead of being left in the list.
        requests.swap(m_requests);
        m_jobQueued = false;
    }
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    QV::Renderer* renderer = use ? qv_GetRenderer() : nullptr;
    QV::PostProcessGenericInterface* post = renderer ? qv_PostProcess_Get() : nullptr;
    if (!post) return;
    qvGraphicsLockScope lock;
    // Any value other than kOn switches off, not only kOff.
    for (const int request : requests) post->SetEnabled(renderer, request == kOn, kEnableFlag);
}

std::size_t CYebisEnabler::GetWaitingCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests.size();
}

bool CYebisEnabler::IsJobQueued() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_jobQueued;
}
