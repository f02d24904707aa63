// QV::CMenuSystemWrapper: the game's thread-safe face of the menu system (CZorv).
//
// Game code never calls the menu system directly: every forwarded call holds the wrapper's reader-writer
// lock (exclusive for anything that changes menus or runs scripts, shared for queries), so the per-frame
// passes, script calls and queries from other threads never overlap. Properties are the exception: their
// accessors go straight to the container, whose own locks protect it.
//
// Job mode: while it is on, the update pass runs as a job of the update task group (the update and the
// post-update under the write lock on a worker) and the inline post-update and draw do nothing. The mode
// asked for with SetJobMode takes effect at the next update. The update and draw task groups are shared by
// every wrapper: the first Attach makes them, the last wrapper to go destroys them.
//
// The per-frame passes do nothing before the first menu has been pushed (started).
//
// Threads: any thread may call the forwarders; the passes run on the main thread or, in job mode, the
// update on a worker of queue 1.
#pragma once

#include <atomic>
#include <memory>

#include "engine/system/jobs/qv_RWSpinLock.h"
#include "engine/ui/qv_Zorv.h"

namespace QV {

class CLua;
class TaskGroup;

class CMenuSystemWrapper {
public:
    CMenuSystemWrapper() = default;
    CMenuSystemWrapper(const CMenuSystemWrapper&) = delete;
    CMenuSystemWrapper& operator=(const CMenuSystemWrapper&) = delete;
    // Deletes the menu system; the last wrapper also destroys the shared task groups.
    ~CMenuSystemWrapper();

    // Takes ownership of the menu system and initialises it; makes the shared task groups when absent.
    bool Attach(CZorv* menuSystem);
    // Runs the boot script "ui_boot" in the menus' script context.
    bool Boot();
    CZorv* GetMenuSystem() const { return m_menuSystem; }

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

    // The first menu pushed starts the passes. (Pushing itself arrives with the menu stacks.)
    void MarkStarted() { m_started.store(true, std::memory_order_relaxed); }
    bool IsStarted() const { return m_started.load(std::memory_order_relaxed); }

    // ---- Forwarders ----
    void AddPropertyChangeListener(IPropertyChangeListener* listener);
    void RemovePropertyChangeListener(IPropertyChangeListener* listener);
    void SetExtraProperties(CZorvProperties* extra);
    void EnablePropertyNotification(bool on);
    bool ToggleGuide();
    void CallScriptFunction(const char* module, const char* function);
    // Loads a menu package unless it is loaded (0, or 20 when its module failed).
    int LoadPackage(const char* name);
    void SetEnableFlag(bool on);
    CLua* GetMenuScriptContext();
    // 0 none, 1 controller, 2 keyboard, 3 mouse, 4 touch.
    std::int32_t GetInputSourceType();

    // ---- Unlocked accessors (the callee guards itself) ----
    CZorvProperties* GetProperties();
    CZorvProperty* GetProperty(CZorvPropertyIndex key);
    CZorvProperty* CreateProperty(CZorvPropertyIndex key);
    void RemoveProperty(CZorvPropertyIndex key);
    bool IsInputEnabled();
    void EnableInput(bool on);
    void SetSafeBorder(float left, float top, float right, float bottom);

    qvRWSpinLock& GetLock() const { return m_lock; }

private:
    CZorv* m_menuSystem = nullptr;  // owned; replaced only by Attach
    std::atomic<bool> m_started{false};
    mutable qvRWSpinLock m_lock;
    std::atomic<bool> m_jobModeActive{false};
    std::atomic<bool> m_jobModeRequested{false};
    bool m_attached = false;
};

}  // namespace QV
