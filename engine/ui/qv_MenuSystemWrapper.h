// QV::CMenuSystemWrapper: the game's thread-safe face of the menu system (IMenuSystem, the CZorv object).
//
// Game code never calls the menu system directly: every forwarded call holds the wrapper's reader-writer
// lock, exclusive for anything that changes menus or runs scripts, shared for queries, so the per-frame
// passes, script calls and queries from other threads never overlap. The lock is re-entrant for its
// writer, so a forwarded call may re-enter the wrapper. Properties are the exception: their accessors go
// straight to the container, whose own locks protect it, and so do the input switch and the screen
// region copy.
//
// Job mode: while it is on, the update pass runs as a job of the update task group (the update and the
// post-update under the write lock on a worker) and the inline post-update and draw do nothing. With
// threaded rendering (qv_Render_IsThreaded) the draw runs as a job of the draw task group once the update
// job is done; without it the menus are not drawn while job mode is on. The mode asked for with
// SetJobMode takes effect at the next update. The update and draw task groups are shared by every
// wrapper: the first Attach makes them, the last wrapper to go destroys them.
//
// The per-frame passes do nothing before the first menu has been pushed or shown (started).
//
// Threads: any thread may call the forwarders; the passes run on the main thread or, in job mode, on
// workers of queue 1.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/system/jobs/qv_RWSpinLock.h"
#include "engine/ui/qv_IMenuSystem.h"

namespace QV {

class CLua;
class TaskGroup;

class CMenuSystemWrapper {
public:
    // The menu the game marks for deletion when a race ends.
    static constexpr const char* kHudMenu = "hud.main";
    // The one screen and the region the game asks for.
    static constexpr std::uint32_t kGameScreenCount = 1;
    static constexpr std::uint32_t kGameScreenRegion = 8;
    // The fallback device the game always sets: no pad chosen yet.
    static constexpr std::int32_t kGameFallbackDevice = -2;

    CMenuSystemWrapper() = default;
    CMenuSystemWrapper(const CMenuSystemWrapper&) = delete;
    CMenuSystemWrapper& operator=(const CMenuSystemWrapper&) = delete;
    // Waits for both task groups, deletes the menu system; the last wrapper also destroys the groups.
    ~CMenuSystemWrapper();

    // Takes ownership of the menu system and initialises it; makes the shared task groups when absent.
    bool Attach(IMenuSystem* menuSystem);
    // Runs the boot script "ui_boot" in the menus' script context.
    bool Boot();
    IMenuSystem* GetMenuSystem() const { return m_menuSystem; }

    // ---- Per-frame passes ----
    void SetJobMode(bool on) { m_jobModeRequested.store(on, std::memory_order_relaxed); }
    bool GetJobMode() const { return m_jobModeActive.load(std::memory_order_relaxed); }
    // The menu system's update result; false in job mode (the job runs it) and before the first push.
    bool Update();
    void PostUpdate();
    void Draw();
    // Wait for the shared groups (running their still-queued jobs here); nothing without a group.
    void WaitForUpdateJob();
    void WaitForDrawJob();
    // The shared task groups (null while no wrapper is attached).
    static TaskGroup* GetUpdateTaskGroup();
    static TaskGroup* GetDrawTaskGroup();
    // How many wrappers hold the shared groups.
    static int GetAttachedCount();

    // Starts the passes as a first push would.
    void MarkStarted() { m_started.store(true, std::memory_order_relaxed); }
    bool IsStarted() const { return m_started.load(std::memory_order_relaxed); }

    // ---- Forwarders the game calls ----
    void PushMenu(const char* name);
    void PushMenuOnStack(const char* name, std::uint32_t stack);
    void ShowDialog(const char* name);
    IMenuSystem::LoadResult LoadMenu(const char* name);
    // Loads a menu package unless it is registered or loaded (0, or 20 when its module failed).
    int LoadPackage(const char* name);
    CZorvMenu* PopMenu();
    void PopAllMenus();
    void PopAllMenusOfStack(std::uint32_t stack);
    void PopAllMenuStacks();
    // Marks "hud.main" for deletion.
    void DeleteHudMenu();
    void CallScriptFunction(const char* module, const char* function);
    void ShowPointer();
    void HidePointer();
    void RefreshAllMenus();
    void RequestImageUnload();
    void RequestImagePurge();
    void RequestImageReload();
    void SetImageAutoReload(bool on);
    void AddPropertyChangeListener(IPropertyChangeListener* listener);
    void RemovePropertyChangeListener(IPropertyChangeListener* listener);
    void SetExtraProperties(CZorvProperties* extra);
    // The game has one screen: the count forwarded is always 1.
    void SetScreens(qvRenderTarget* const* targets);
    // Always forwards -2.
    void SetFallbackDevice();
    // 0 none, 1 controller, 2 keyboard, 3 mouse, 4 touch.
    std::int32_t GetInputSourceType();
    bool IsPointerActive();

    // ---- The other forwarders (write-locked) ----
    void DestroyAllMenus();
    void CollectGarbage();
    void DefineScriptEnum(const char* name, const CZorvScriptEnumEntry* entries);
    void DefineScriptNumber(const char* path, std::int32_t value);
    void SetAuthoredResolution(std::int32_t width, std::int32_t height);
    void SetScreenOrigin(std::uint32_t screen, std::uint32_t x, std::uint32_t y);
    void SetFitHeight(bool on);
    void SetFitWidth(bool on);
    std::int32_t SetPlatformName(const char* name);
    void SetControllerIndex(std::int32_t index);
    void ClearActiveControllers();
    void AddActiveController(std::int32_t slot);
    void SetFocusStackIndex(std::uint32_t index);
    void PopAllDialogs();
    void CallScriptPath(const char* path);
    void EnablePropertyNotification(bool on);
    void SetScriptOwnerThread(std::thread::id owner);
    bool ToggleGuide();
    void EnableEditMode();
    void DisableEditMode();
    void AddFloatingPart(std::int32_t key, CZorvMenuItemPart* part);
    void RemoveFloatingParts(std::int32_t key, std::vector<CZorvMenuItemPart*>& out);
    void RunPartHooks();
    // Screen 0's safe border; write-locked, since it changes the layout a draw reads.
    void SetSafeBorder(float left, float top, float right, float bottom);

    // ---- The other forwarders (read-locked) ----
    const char* GetLocale();
    const char* GetPlatformName();
    std::int32_t GetFallbackDevice();
    bool IsFocusStackShowing();
    bool HasFocusMenu();
    bool IsDialogShowing();
    bool IsPopInProgress();
    std::int32_t GetFocusStackIndex();
    bool IsMenuOnTop(const char* name);
    const char* GetFocusMenuName();
    const char* GetLastFocusMenuName();
    IMenu* FindMenu(const char* name);
    CLua* GetMenuScriptContext();
    std::thread::id GetScriptOwnerThread();
    bool IsEditMode();
    // Screen 0's region 8, copied out.
    CZorvScreenRegion GetScreenRegion();

    // ---- Unlocked accessors (the callee guards itself) ----
    CZorvProperties* GetProperties();
    CZorvProperty* GetProperty(CZorvPropertyIndex key);
    CZorvProperty* CreateProperty(CZorvPropertyIndex key);
    void RemoveProperty(CZorvPropertyIndex key);
    bool IsInputEnabled();
    void EnableInput(bool on);

    qvRWSpinLock& GetLock() const { return m_lock; }

private:
    void QueueDrawJob();

    IMenuSystem* m_menuSystem = nullptr;  // owned; replaced only by Attach
    std::atomic<bool> m_started{false};
    mutable qvRWSpinLock m_lock;
    std::atomic<bool> m_jobModeActive{false};
    std::atomic<bool> m_jobModeRequested{false};
    bool m_attached = false;
};

}  // namespace QV
