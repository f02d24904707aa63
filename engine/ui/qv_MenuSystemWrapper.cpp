/*
 * Passes each game call on to one owned menu system under the wrapper's lock, and runs the frame's
 * update, post-update and draw either on the caller's thread or as jobs. Attach supplies the menu
 * system, Boot runs the first script, and the first push or dialog lets the passes begin; each
 * frame then calls Update, PostUpdate and Draw in that order. Update fixes the mode the other two
 * follow. All wrappers share one update group and one draw group, counted under a lock of their
 * own. Without a menu system a forwarder does nothing or returns a neutral value.
 */
#include "engine/ui/qv_MenuSystemWrapper.h"

#include "engine/graphics/render/qv_RenderThreading.h"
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
    // Guards the two pointers and the count together. It is held only to read or change them,
    // never while waiting for a job, because a running draw job takes it too when it looks up the
    // update group.
    std::mutex lock;
    std::unique_ptr<QV::TaskGroup> update;
    std::unique_ptr<QV::TaskGroup> draw;
    // Counts attached wrappers, not calls of Attach. Both groups exist while this is above zero
    // and are gone again once it is back at zero.
    int wrappers = 0;
};

// The function-local static is built on first use, and the language makes that thread-safe, so a
// wrapper can attach without depending on the order in which globals are constructed.
SharedTaskGroups& Shared() {
    static SharedTaskGroups shared;
    return shared;
}

}  // namespace

namespace QV {

// Tears down in a fixed order: finish the jobs, delete the menu system, then give up the share in
// the task groups.
CMenuSystemWrapper::~CMenuSystemWrapper() {
    // A queued update or draw job refers to this wrapper and its menu system: both must have finished.
    WaitForUpdateJob();
    // Both waits come before the write lock below, since the jobs take that lock themselves;
    // waiting with it held could never end.
    WaitForDrawJob();
    {
        qvRWSpinLockWriteGuard guard(m_lock);
        delete m_menuSystem;
        m_menuSystem = nullptr;
    }
    // A wrapper that never attached was never counted, so it must not lower the count.
    if (!m_attached) return;
    // These locals carry the groups out of the locked block, so the groups are destroyed after the
    // shared lock is released. They go in reverse order of declaration: the draw group first, as
    // its jobs wait on the update group.
    std::unique_ptr<TaskGroup> update;
    std::unique_ptr<TaskGroup> draw;
    {
        SharedTaskGroups& shared = Shared();
        std::lock_guard<std::mutex> lock(shared.lock);
        // With two wrappers attached, the first to go takes the count from 2 to 1 and the groups
        // stay; the second takes it to 0 and moves them out, leaving null pointers for a later
        // Attach to fill again.
        if (--shared.wrappers == 0) {
            update = std::move(shared.update);
            draw = std::move(shared.draw);
        }
    }
}

// May be called again to replace the menu system. The swap happens under the write lock, and a job
// still queued reads the pointer only once it holds that lock, so it works on the new menu system.
bool CMenuSystemWrapper::Attach(IMenuSystem* menuSystem) {
    {
        qvRWSpinLockWriteGuard guard(m_lock);
        // Passing the menu system already held keeps it alive, though it is initialised again
        // below. Passing null deletes the old one and leaves the wrapper empty.
        if (m_menuSystem != menuSystem) delete m_menuSystem;
        m_menuSystem = menuSystem;
        // The new menu system starts idle and inline: the passes wait for a first push again, and
        // a SetJobMode call made before Attach is forgotten and must be repeated.
        m_started.store(false, std::memory_order_relaxed);
        m_jobModeActive.store(false, std::memory_order_relaxed);
        m_jobModeRequested.store(false, std::memory_order_relaxed);
        if (m_menuSystem) m_menuSystem->Initialise();
    }
    // Only the first Attach of a wrapper counts, so attaching twice raises the count by 1 and
    // matches the single decrement in the destructor.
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

// The lock covers only the lookup. The plain pointer returned stays valid while some wrapper is
// attached, which holds for an attached wrapper's own calls.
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

int CMenuSystemWrapper::GetAttachedCount() {
    SharedTaskGroups& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.lock);
    return shared.wrappers;
}

// Returns true on every path, so the result does not tell whether the script ran. Calling it
// before Attach does nothing.
bool CMenuSystemWrapper::Boot() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (!m_menuSystem) return true;
    // The context is a query (the read lock, taken again inside this thread's write lock); the boot script
    // runs with the context's lock held throughout.
    CLua* context = GetMenuScriptContext();
    // Without a script context there is no Lua lock to take, and the request goes out under the
    // wrapper's lock alone.
    if (!context) {
        m_menuSystem->SetAssetFolders(kQvBootScript);
        return true;
    }
    // The order is the wrapper's lock first, then the context's. A thread that takes the two the
    // other way round can deadlock with this one.
    std::lock_guard<CLuaLock> hold(*context->GetLuaLock());
    m_menuSystem->SetAssetFolders(kQvBootScript);
    return true;
}

// ---- Passes ---------------------------------------------------------------------------------------------

bool CMenuSystemWrapper::Update() {
    if (!IsStarted()) return false;
    // The requested mode is copied once per frame, so PostUpdate and Draw follow the mode this
    // update ran in. If SetJobMode(true) arrives after an inline update, that frame still finishes
    // inline and the next Update submits the first job.
    const bool jobMode = m_jobModeRequested.load(std::memory_order_relaxed);
    m_jobModeActive.store(jobMode, std::memory_order_relaxed);
    TaskGroup* group = GetUpdateTaskGroup();
    // Job mode without a group falls back to the inline update. PostUpdate and Draw test for the
    // group as well, so all three passes agree.
    if (!jobMode || !group) {
        qvRWSpinLockWriteGuard guard(m_lock);
        return m_menuSystem && m_menuSystem->Update();
    }
    group->Submit(
        [this] {
            // The lock is taken when the job runs, not when it is submitted, and the menu system
            // is checked only then. One hold covers both calls, so no other thread's forwarded
            // call can come between the update and its post-update. The update's result is
            // dropped, which is why Update returns false in this mode.
            qvRWSpinLockWriteGuard guard(m_lock);
            if (!m_menuSystem) return;
            m_menuSystem->Update();
            m_menuSystem->PostUpdate();
        },
        "ZorvUpdate");
    // The draw is queued after the update has been submitted, because the draw job waits on the
    // update group and must find this frame's update there.
    if (qv_Render_IsThreaded()) QueueDrawJob();
    // Without a render thread nothing draws the menus while job mode is on.
    return false;
}

void CMenuSystemWrapper::QueueDrawJob() {
    TaskGroup* draw = GetDrawTaskGroup();
    if (!draw) return;
    // Last frame's draw first: the group's one slot is then free, so queuing here never blocks the game
    // thread, and every job queued is one the destructor can wait for.
    draw->Wait(TaskGroup::kWaitRunQueued);
    // The job captures only this wrapper and looks up the update group and the menu system when it
    // runs.
    draw->Submit(
        [this] {
            // The wait must come before the write lock: the update job needs the same lock, so
            // waiting while holding it would block both jobs.
            if (TaskGroup* update = GetUpdateTaskGroup()) update->Wait(TaskGroup::kWaitRunQueued);
            qvRWSpinLockWriteGuard guard(m_lock);
            if (m_menuSystem) m_menuSystem->Draw();
        },
        "ZorvDraw");
}

// In job mode the update job has already done this work, so running it here would do it twice in
// one frame.
void CMenuSystemWrapper::PostUpdate() {
    if (!IsStarted() || (GetJobMode() && GetUpdateTaskGroup())) return;
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->PostUpdate();
}

// Takes the lock exclusively although it draws, so queries from other threads wait until drawing
// is done.
void CMenuSystemWrapper::Draw() {
    if (!IsStarted()) return;
    if (GetJobMode() && GetUpdateTaskGroup()) {
        // In job mode the render thread's job draws the menus. Without a render thread they draw here, on
        // the caller's thread where the 2D items are queued, once this frame's update job is done: else a
        // threaded race frame would show no HUD at all.
        if (qv_Render_IsThreaded()) return;
        // This wait also has to precede the lock below, which the update job needs in order to
        // finish.
        WaitForUpdateJob();
    }
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->Draw();
}

// The group is shared, so this also waits for an update job that another wrapper submitted. Do not
// call it while holding this wrapper's lock, which the job may still need.
void CMenuSystemWrapper::WaitForUpdateJob() {
    if (TaskGroup* group = GetUpdateTaskGroup()) group->Wait(kQvWaitForPass);
}

void CMenuSystemWrapper::WaitForDrawJob() {
    if (TaskGroup* group = GetDrawTaskGroup()) group->Wait(kQvWaitForPass);
}

// ---- Forwarders -----------------------------------------------------------------------------------------

void CMenuSystemWrapper::PushMenu(const char* name) {
    // The passes are marked as started before the push, but under the write lock, so a pass on
    // another thread that sees the mark still waits until the push is complete. The mark is set
    // even without a menu system.
    qvRWSpinLockWriteGuard guard(m_lock);
    MarkStarted();
    if (m_menuSystem) m_menuSystem->PushMenu(name);
}

void CMenuSystemWrapper::PushMenuOnStack(const char* name, std::uint32_t stack) {
    qvRWSpinLockWriteGuard guard(m_lock);
    MarkStarted();
    if (m_menuSystem) m_menuSystem->PushMenuOnStack(name, stack);
}

void CMenuSystemWrapper::ShowDialog(const char* name) {
    {
        // Exclusive: showing a dialog runs its script and changes the dialog stack.
        qvRWSpinLockWriteGuard guard(m_lock);
        if (m_menuSystem) m_menuSystem->ShowDialog(name);
    }
    // Unlike the pushes, this marks after the lock is released. While the very first dialog's
    // script runs, passes on other threads return at once instead of queuing for the lock.
    MarkStarted();
}

// Exclusive because requiring a menu's module runs script. Without a menu system the result is the
// same status 20 that a failed module gives.
IMenuSystem::LoadResult CMenuSystemWrapper::LoadMenu(const char* name) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (!m_menuSystem) return {nullptr, 20};
    return m_menuSystem->LoadMenu(name);
}

// Takes no lock itself, as LoadMenu does. A status of 0 covers both a menu already registered and
// a module that loaded.
int CMenuSystemWrapper::LoadPackage(const char* name) { return LoadMenu(name).status; }

// The lock is released before the caller gets the pointer, so it does not cover what the caller
// then does with the menu.
CZorvMenu* CMenuSystemWrapper::PopMenu() {
    qvRWSpinLockWriteGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->PopMenu() : nullptr;
}

void CMenuSystemWrapper::DeleteHudMenu() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->MarkMenuForDeletion(kHudMenu);
}

// The array must hold at least one entry, since the count passed with it is fixed.
void CMenuSystemWrapper::SetScreens(qvRenderTarget* const* targets) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->SetScreens(targets, kGameScreenCount);
}

void CMenuSystemWrapper::SetFallbackDevice() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->SetFallbackDevice(kGameFallbackDevice);
}

// Takes the shared lock and returns a copy, so the result stays valid whatever happens to the
// layout later. Without a menu system it is the identity transform: the point (3, 4) maps to (3·1
// + 4·0 + 0, 3·0 + 4·1 + 0), again (3, 4).
CZorvScreenRegion CMenuSystemWrapper::GetScreenRegion() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->GetScreenRegion(0, kGameScreenRegion) : CZorvScreenRegion{};
}

void CMenuSystemWrapper::PopAllMenus() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->PopAllMenus();
}

void CMenuSystemWrapper::PopAllMenusOfStack(std::uint32_t stack) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->PopAllMenusOfStack(stack);
}

void CMenuSystemWrapper::PopAllMenuStacks() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->PopAllMenuStacks();
}

// The write lock is held for as long as the script runs. Script code that calls back into the
// wrapper on this thread re-enters it, while other threads' locked calls and passes wait.
void CMenuSystemWrapper::CallScriptFunction(const char* module, const char* function) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->CallScriptFunction(module, function);
}

void CMenuSystemWrapper::ShowPointer() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->ShowPointer();
}

void CMenuSystemWrapper::HidePointer() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->HidePointer();
}

void CMenuSystemWrapper::RefreshAllMenus() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->RefreshAllMenus();
}

void CMenuSystemWrapper::RequestImageUnload() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->RequestImageUnload();
}

void CMenuSystemWrapper::RequestImagePurge() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->RequestImagePurge();
}

void CMenuSystemWrapper::RequestImageReload() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->RequestImageReload();
}

void CMenuSystemWrapper::SetImageAutoReload(bool on) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->SetImageAutoReload(on);
}

// The write lock keeps listener changes from overlapping an update or draw pass on another thread.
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

// The 0 given without a menu system is the same value as "none", so callers need no separate test.
std::int32_t CMenuSystemWrapper::GetInputSourceType() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->GetInputSourceType() : 0;
}

bool CMenuSystemWrapper::IsPointerActive() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->IsPointerActive() : false;
}

void CMenuSystemWrapper::DestroyAllMenus() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->DestroyAllMenus();
}

void CMenuSystemWrapper::CollectGarbage() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->CollectGarbage();
}

void CMenuSystemWrapper::DefineScriptEnum(const char* name, const CZorvScriptEnumEntry* entries) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->DefineScriptEnum(name, entries);
}

void CMenuSystemWrapper::DefineScriptNumber(const char* path, std::int32_t value) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->DefineScriptNumber(path, value);
}

void CMenuSystemWrapper::SetAuthoredResolution(std::int32_t width, std::int32_t height) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->SetAuthoredResolution(width, height);
}

void CMenuSystemWrapper::SetScreenOrigin(std::uint32_t screen, std::uint32_t x, std::uint32_t y) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->SetScreenOrigin(screen, x, y);
}

void CMenuSystemWrapper::SetFitHeight(bool on) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->SetFitHeight(on);
}

void CMenuSystemWrapper::SetFitWidth(bool on) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->SetFitWidth(on);
}

// Changes state and returns a value, so it is write-locked; the 0 without a menu system means
// nothing was set.
std::int32_t CMenuSystemWrapper::SetPlatformName(const char* name) {
    qvRWSpinLockWriteGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->SetPlatformName(name) : 0;
}

void CMenuSystemWrapper::SetControllerIndex(std::int32_t index) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->SetControllerIndex(index);
}

void CMenuSystemWrapper::ClearActiveControllers() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->ClearActiveControllers();
}

void CMenuSystemWrapper::AddActiveController(std::int32_t slot) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->AddActiveController(slot);
}

void CMenuSystemWrapper::SetFocusStackIndex(std::uint32_t index) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->SetFocusStackIndex(index);
}

void CMenuSystemWrapper::PopAllDialogs() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->PopAllDialogs();
}

void CMenuSystemWrapper::CallScriptPath(const char* path) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->CallScriptPath(path);
}

void CMenuSystemWrapper::EnablePropertyNotification(bool on) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->EnablePropertyNotification(on);
}

void CMenuSystemWrapper::SetScriptOwnerThread(std::thread::id owner) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->SetScriptOwnerThread(owner);
}

// Returns a bool like the queries below but changes state, hence the exclusive lock.
bool CMenuSystemWrapper::ToggleGuide() {
    qvRWSpinLockWriteGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->ToggleGuide() : false;
}

void CMenuSystemWrapper::EnableEditMode() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->EnableEditMode();
}

void CMenuSystemWrapper::DisableEditMode() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->DisableEditMode();
}

void CMenuSystemWrapper::AddFloatingPart(std::int32_t key, CZorvMenuItemPart* part) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->AddFloatingPart(key, part);
}

// Without a menu system the caller's vector is left as it was, so entries already in it remain.
void CMenuSystemWrapper::RemoveFloatingParts(std::int32_t key, std::vector<CZorvMenuItemPart*>& out) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->RemoveFloatingParts(key, out);
}

void CMenuSystemWrapper::RunPartHooks() {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->RunPartHooks();
}

void CMenuSystemWrapper::SetSafeBorder(float left, float top, float right, float bottom) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_menuSystem) m_menuSystem->SetSafeBorder(left, top, right, bottom);
}

const char* CMenuSystemWrapper::GetLocale() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->GetLocale() : nullptr;
}

const char* CMenuSystemWrapper::GetPlatformName() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->GetPlatformName() : nullptr;
}

// Without a menu system this gives 0, not the -2 that SetFallbackDevice forwards.
std::int32_t CMenuSystemWrapper::GetFallbackDevice() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->GetFallbackDevice() : 0;
}

bool CMenuSystemWrapper::IsFocusStackShowing() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->IsFocusStackShowing() : false;
}

bool CMenuSystemWrapper::HasFocusMenu() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->HasFocusMenu() : false;
}

bool CMenuSystemWrapper::IsDialogShowing() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->IsDialogShowing() : false;
}

bool CMenuSystemWrapper::IsPopInProgress() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->IsPopInProgress() : false;
}

// Stack indices start at 0, so -1 marks the missing menu system without looking like a real stack.
std::int32_t CMenuSystemWrapper::GetFocusStackIndex() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->GetFocusStackIndex() : -1;
}

bool CMenuSystemWrapper::IsMenuOnTop(const char* name) {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->IsMenuOnTop(name) : false;
}

// Null here can mean that there is no menu system, so check the result before using it as a
// string.
const char* CMenuSystemWrapper::GetFocusMenuName() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->GetFocusMenuName() : nullptr;
}

const char* CMenuSystemWrapper::GetLastFocusMenuName() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->GetLastFocusMenuName() : nullptr;
}

// As with PopMenu, the shared lock covers only the search and not later use of the menu.
IMenu* CMenuSystemWrapper::FindMenu(const char* name) {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->FindMenu(name) : nullptr;
}

// Boot calls this while it holds the write lock, so it relies on the lock letting its writer take
// a read lock as well. Callers that go on to use the context take the context's own lock, as Boot
// does.
CLua* CMenuSystemWrapper::GetMenuScriptContext() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->GetMenuScriptContext() : nullptr;
}

// A default-constructed id equals that of no running thread, so comparing it with the current
// thread's id gives false.
std::thread::id CMenuSystemWrapper::GetScriptOwnerThread() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->GetScriptOwnerThread() : std::thread::id();
}

bool CMenuSystemWrapper::IsEditMode() {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_menuSystem ? m_menuSystem->IsEditMode() : false;
}

// ---- Unlocked accessors -------------------------------------------------------------------------------

CZorvProperties* CMenuSystemWrapper::GetProperties() { return m_menuSystem ? m_menuSystem->GetProperties() : nullptr; }

// Taking no wrapper lock means property access does not wait for a long update or script. The menu
// system pointer is read unguarded too, so these accessors must not overlap Attach or the
// destructor, which change it.
CZorvProperty* CMenuSystemWrapper::GetProperty(CZorvPropertyIndex key) {
    return m_menuSystem ? m_menuSystem->GetProperty(key) : nullptr;
}

// Null means there is no menu system to hold the property, so test the result before setting a
// value.
CZorvProperty* CMenuSystemWrapper::CreateProperty(CZorvPropertyIndex key) {
    return m_menuSystem ? m_menuSystem->CreateProperty(key) : nullptr;
}

void CMenuSystemWrapper::RemoveProperty(CZorvPropertyIndex key) {
    if (m_menuSystem) m_menuSystem->RemoveProperty(key);
}

// Reports input as disabled when there is no menu system.
bool CMenuSystemWrapper::IsInputEnabled() { return m_menuSystem && m_menuSystem->IsInputEnabled(); }

// Can switch input while another thread is inside a pass; without a menu system the request is
// dropped, not remembered for a later Attach.
void CMenuSystemWrapper::EnableInput(bool on) {
    if (m_menuSystem) m_menuSystem->EnableInput(on);
}

}  // namespace QV
