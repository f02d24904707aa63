// QV::CLuaCoroutine: a Lua function run on a thread of its own inside an existing state, so it can yield
// and be continued later (a menu sequence once per frame, a module that loads in steps).
//
// The coroutine's thread belongs to the parent's state and shares its lock; every operation takes that
// lock. A failure inside the function is printed (and reported to an attached debugger as a run-time
// error event) and empties the thread's stack; it never ends the process.
//
// qv_LuaRequireAsync runs a require on a worker thread of the job system: the job holds the state's lock
// for its whole run and continues the coroutine, yielding the processor between steps, until the module
// has loaded. A module's top level may yield: the module chunk itself is the coroutine's function (a
// yield could not pass through the require functions, which are native), and the result is recorded in
// package.loaded as require would.
#pragma once

#include <memory>

#include "engine/scripting/state/qv_LuaState.h"

namespace QV {

class CLua;

class CLuaCoroutine : public ILuaStateProvider {
public:
    explicit CLuaCoroutine(ILuaStateProvider* parent);
    CLuaCoroutine(const CLuaCoroutine&) = delete;
    CLuaCoroutine& operator=(const CLuaCoroutine&) = delete;
    ~CLuaCoroutine() override;

    lua_State* GetLuaState() override;
    CLuaLock* GetLuaLock() override;

    // Calls modulePath.functionName with the arguments already pushed on the coroutine's thread. A
    // missing module prints "module not found (\"<path>\")" and starts nothing.
    void StartModuleFunction(const char* module_path, const char* function_name);
    // Calls the function held by an engine reference with the pushed arguments.
    void StartRef(int reference);
    // Loads the module named by the pushed text and runs its chunk (its top level may yield).
    void StartRequire();
    // Resumes a suspended coroutine; returns GetStatus.
    int Continue();
    // 0 finished (or never started), 1 suspended, 2 failed.
    int GetStatus() const { return m_status > 1 ? 2 : m_status; }

private:
    // Resumes the function at index 1 (with the values above it on the first resume).
    void Resume(bool first);
    void RecordModule();

    std::unique_ptr<CLuaState> m_state;
    int m_status = 0;
    bool m_flag = false;
    std::string m_module;  // the module StartRequire runs, recorded when it finishes
};

}  // namespace QV

// Queues a require of the name on a worker (job "require async").
void qv_LuaRequireAsync(QV::CLua* context, const char* name);
// The same with the name's first upper-case ASCII letter lowered.
int qv_LuaRequireAsyncFirstLower(QV::CLua* context, const char* name);
