#include "engine/ui/qv_MenuSystemWrapper.h"

#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/jobs/qv_TaskGroup.h"

#include <mutex>

namespace {

// The boot script that creates and pushes the first menus.
constexpr const char* kQvBootScript = "ui_boot";
// The shared groups hold one job at a time on worker queue 1.
constexpr std::uint32_t kQvTaskGroupSlots = 1;
constexpr int kQvTaskGroupQueue = 1;
// Waiting for a pass: run what is still queued here, then poll every millisecond.
constexpr std::uint32_t kQvWaitForPass = QV::TaskGroup::kWaitRunQueued | QV::TaskGroup::kWaitPoll;

// The task groups every wrapper shares, and how many wrappers are attached.
struct SharedTaskGroups {
    std::mutex lock;
    std::unique_ptr<QV::TaskGroup> update;
    std::unique_ptr<QV::TaskGroup> draw;
    int wrappers = 0;
};

SharedTaskGroups& Shared() {
    static SharedTaskGroups shared;
    return shared;
}

}  // namespace

namespace QV {

CMenuSystemWrapper::~CMenuSystemWrapper() {
    // A queued update job refers to this wrapper: it must have finished first.
    WaitForUpdateJob();
    {
        qvRWSpinLockWriteGuard guard(m_lock);
        delete m_menuSystem;
        m_menuSystem = nullptr;
    }
    if (!m_attached) return;
    std::unique_ptr<TaskGroup> update;
    std::unique_ptr<TaskGroup> draw;
    {
        SharedTaskGroups& shared = Shared();
        std::lock_guard<std::mutex> lock(shared.lock);
        if (--shared.wrappers == 0) {
            update = std::move(shared.update);
            draw = std::move(shared.draw);
        }
    }
}

bool CMenuSystemWrapper::Attach(CZorv* menuSystem) {
    {
        qvRWSpinLockWriteGuard guard(m_lock);
        if (m_menuSystem != menuSystem) delete m_menuSystem;
        m_menuSystem = menuSystem;
        m_started.store(false, std::memory_order_relaxed);
        m_jobModeActive.store(false, std::memory_order_relaxed);
        m_jobModeRequested.store(false, std::memory_order_relaxed);
        if (m_menuSystem) m_menuSystem->Initialise();
    }
    if (!m_attached) {
        SharedTaskGroups& shared = Shared();
        std::lock_guard<std::mutex> lock(shared.lock);
        if (!shared.update) shared.update = std::make_unique<TaskGroup>(kQvTaskGroupSlots, kQvTaskGroupQueue);
        if (!shared.draw) shared.draw = std::make_unique<TaskGroup>(kQvTaskGroupSlots, kQvTaskGroupQueue);
        ++shared.wrappers;
        m_attached = true;
    }
    return true;
}

TaskGroup* CMenuSystemWrapper::GetUpdateTaskGroup() {
    SharedTaskGroups& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.lock);
    return shared.update.get();
}

TaskGroup* CMenuSystemWrapper::GetDrawTaskGroup() {
    SharedTaskGroups& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.lock);
    return shared.draw.get();
}

bool CMenuSystemWrapper::Boot() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->SetAssetFolders(kQvBootScript);
    return true;
}

bool CMenuSystemWrapper::Update() {
    if (!IsStarted()) return false;
    const bool jobMode = m_jobModeRequested.load(std::memory_order_relaxed);
    m_jobModeActive.store(jobMode, std::memory_order_relaxed);
    TaskGroup* group = GetUpdateTaskGroup();
    if (!jobMode || !group) {
        qvRWSpinLockWriteGuard guard(m_lock);
        return m_menuSystem && m_menuSystem->Update();
    }
    group->Submit(
        [this] {
            qvRWSpinLockWriteGuard guard(m_lock);
            if (!m_menuSystem) return;
            m_menuSystem->Update();
            m_menuSystem->PostUpdate();
        },
        "ZorvUpdate");
    // Rendering runs on the main thread, so no draw job is queued: the menus are not drawn in job mode.
    return false;
}

void CMenuSystemWrapper::PostUpdate() {
    if (!IsStarted() || (GetJobMode() && GetUpdateTaskGroup())) return;
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->PostUpdate();
}

void CMenuSystemWrapper::Draw() {
    if (!IsStarted() || (GetJobMode() && GetUpdateTaskGroup())) return;
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->Draw();
}

void CMenuSystemWrapper::WaitForUpdateJob() {
    if (TaskGroup* group = GetUpdateTaskGroup()) group->Wait(kQvWaitForPass);
}

void CMenuSystemWrapper::WaitForDrawJob() {
    if (TaskGroup* group = GetDrawTaskGroup()) group->Wait(kQvWaitForPass);
}

void CMenuSystemWrapper::AddPropertyChangeListener(IPropertyChangeListener* listener) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->AddPropertyChangeListener(listener);
}

void CMenuSystemWrapper::RemovePropertyChangeListener(IPropertyChangeListener* listener) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->RemovePropertyChangeListener(listener);
}

void CMenuSystemWrapper::SetExtraProperties(CZorvProperties* extra) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->SetExtraProperties(extra);
}

void CMenuSystemWrapper::EnablePropertyNotification(bool on) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->EnablePropertyNotification(on);
}

bool CMenuSystemWrapper::ToggleGuide() {
    qvRWSpinLockWriteGuard guard(m_lock);
    return m_menuSystem && m_menuSystem->ToggleGuide();
}

void CMenuSystemWrapper::CallScriptFunction(const char* module, const char* function) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->CallScriptFunction(module, function);
}

int CMenuSystemWrapper::LoadPackage(const char* name) {
    qvRWSpinLockWriteGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->LoadPackage(name) : 20;
}

void CMenuSystemWrapper::SetEnableFlag(bool on) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->SetEnableFlag(on);
}

std::int32_t CMenuSystemWrapper::GetInputSourceType() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->GetInputSourceType() : 0;
}

CLua* CMenuSystemWrapper::GetMenuScriptContext() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->GetMenuScriptContext() : nullptr;
}

CZorvProperties* CMenuSystemWrapper::GetProperties() { return m_menuSystem ? m_menuSystem->GetProperties() : nullptr; }

CZorvProperty* CMenuSystemWrapper::GetProperty(CZorvPropertyIndex key) {
    return m_menuSystem ? m_menuSystem->GetProperty(key) : nullptr;
}

CZorvProperty* CMenuSystemWrapper::CreateProperty(CZorvPropertyIndex key) {
    return m_menuSystem ? m_menuSystem->CreateProperty(key) : nullptr;
}

void CMenuSystemWrapper::RemoveProperty(CZorvPropertyIndex key) {
    if (m_menuSystem) m_menuSystem->RemoveProperty(key);
}

bool CMenuSystemWrapper::IsInputEnabled() { return m_menuSystem && m_menuSystem->IsInputEnabled(); }

void CMenuSystemWrapper::EnableInput(bool on) {
    if (m_menuSystem) m_menuSystem->EnableInput(on);
}

void CMenuSystemWrapper::SetSafeBorder(float left, float top, float right, float bottom) {
    if (m_menuSystem) m_menuSystem->SetSafeBorder(left, top, right, bottom);
}

}  // namespace QV
