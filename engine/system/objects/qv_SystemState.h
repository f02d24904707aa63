// qv_SystemState: the system library's process-wide state, in one record; qv_System_ResetState: its
// reset.
//
// The library keeps state between calls: the console, the jobs and threads, the locale, the platform
// layer and the game window, the text services, the time, the log and the services log, the object
// registries and the service table. It lives in this one record, one sub-record per concept folder, rather
// than in file-scope variables, so that it has one owner and one way back to its starting values.
//
//   reset by shut-down  qv_System_ResetState, in one call, for the engine's shut-down (a second start-up
//                       in the process then begins where the first did) and for tests: each concept's own
//                       reset, the threads first (the console's command thread and the job workers stop
//                       before what they use goes), the text input's work strings before the wide-string
//                       pools they live in.
//   own lives           kept by the reset: the game window (the application may keep it after the engine
//                       has gone; its own reset runs only once it is gone), the script log (a line written
//                       after shut-down reopens it and appends, and a reset would make that reopening wipe
//                       the run's lines), the platform toolbox (an application thread may still be parked
//                       in its Alt+Tab blocker, whose condition variable the reset would destroy), the
//                       job semaphore and all-done signal, the service table and the ticket and id
//                       counters (never handed out twice), the object registries, and what other libraries
//                       install and remove themselves.
//   outside the record  what the allocation operators reach, since it must work before any record and
//                       any start-up and after every shut-down: the memory manager's bookkeeping, which is
//                       a record of its own, constant-initialised (qv_Memory_State in
//                       engine/system/memory/qv_MemoryInternal.h), the error state (qv_Error: every
//                       allocation sets it) and the fatal-error service's state (qv_Debug: a failed
//                       allocation raises one); and the statics of class templates, one per class
//                       (QV::Singleton, QV::Service, the task forwarders), which no single record can hold.
//
// The record is made on first use, in static storage, and never destroyed (qv_ProcessState_Static):
// first use makes it whichever static constructor gets there first, and other objects' destructors may
// still reach it while the process exits. Only the library's sources use it; the functions of each
// concept's header are the interface.
//
// Threads: each part says which lock guards it or that it is atomic. Call the reset only when no other
// thread uses the core's services (the job workers and the console's command thread are stopped by it
// first).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/system/console/qv_ConsoleState.h"
#include "engine/system/containers/qv_PageList.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_ServicesLog.h"
#include "engine/system/jobs/qv_JobsState.h"
#include "engine/system/jobs/qv_Mutex.h"
#include "engine/system/locale/qv_LocaleState.h"
#include "engine/system/objects/qv_CallbackRegistry.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/objects/qv_RecordMask.h"
#include "engine/system/platform/qv_PlatformState.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/text/qv_SystemTextState.h"
#include "engine/system/time/qv_TimeState.h"

namespace QV {
class ServiceBase;
}

// ---- diag ----------------------------------------------------------------------------------------------

// The log's default file operations (the C library's files) and the longest name it keeps.
extern const qvLogFileIO kQvLogStdioFileIO;
inline constexpr std::size_t kQvLogNameChars = 512;

// The page rectangle list: the one building thread's.
struct qvPageListState {
    std::vector<qvPageRect> rects;
};

// The log: its file operations, switches, file and name. Made with the record, on first use, and never
// destroyed, so that a message written by a static initialiser or destructor of another file finds it
// ready; no reset touches it (a line written after shut-down reopens the file and appends).
struct qvLogState {
    std::atomic<const qvLogFileIO*> io{&kQvLogStdioFileIO};

    // The off switch and the channel set are read by every message without a lock.
    std::atomic<bool> off{false};
    std::atomic<std::uint32_t> channels{0};

    // The log lock: recursive, so a nested qv_Log on the same thread enters it again and is then
    // stopped by the inside-log flag.
    qvRecursiveMutex lock;
    bool inside QV_GUARDED_BY(lock) = false;
    bool opening QV_GUARDED_BY(lock) = false;
    char name[kQvLogNameChars] QV_GUARDED_BY(lock) = {};
    // The name the file was last opened under: a reopen of the same file in this run (after a close)
    // appends, so that a message written after shut-down closed the log does not wipe the run's lines.
    char openedName[kQvLogNameChars] QV_GUARDED_BY(lock) = {};

    // Read without the lock by qv_LogChannel and the target writes.
    std::atomic<void*> file{nullptr};
};

// The services log: the installed hook and trace sink, the verbosity, and the lock that keeps trace
// lines whole. Made with the record on first use, so that a trace from a static initialiser finds it
// ready.
struct qvServicesLogState {
    std::atomic<qvServicesLogHook> hook{nullptr};
    std::atomic<qvServicesTraceSink> sink{nullptr};
    std::atomic<int> verbosity{0};
    qvMutex traceLock;  // held across each line handed to the sink
};

// ---- objects -------------------------------------------------------------------------------------------

struct qvNamedCallbackEntry {
    qvNamedCallback callback;
    char* name;
    qvNamedCallbackEntry* next;
};

// The registry's state: the list of named call-backs and the pool its entries come from
// (made with the first entry). Main thread only.
struct qvCallbackRegistryState {
    qvNamedCallbackEntry* head = nullptr;
    int pool = 0;
};

// The owner record of the two maps. Keys are compared as standard strings.
struct qvClassFactoryRegistries {
    std::map<std::string, qvIClassSubFactory*, std::less<>> subFactories;
    std::map<std::string, void*, std::less<>> namedObjects;
};

// The record mask. Atomic only so that threads reading it are well defined; updates are
// not ordered against each other.
struct qvRecordMaskState {
    std::atomic<std::uint32_t> mask{0};
};

struct qvObjectsState {
    qvCallbackRegistryState callbacks;
    // Created by engine start-up (or by the first registration) and never freed: sub-factories live until
    // the process ends.
    qvClassFactoryRegistries* classFactory = nullptr;
    qvRecordMaskState recordMask;
};

// ---- services ------------------------------------------------------------------------------------------

// The service table: the id counter and id -> instance, with the lock that guards the map. Made on
// first use so that services made during static start-up find it. Ids are never handed out twice, so
// the counter is not reset.
struct qvServiceTableState {
    std::atomic<std::uint32_t> counter{0};
    qvMutex lock;
    std::map<std::uint32_t, QV::ServiceBase*> table QV_GUARDED_BY(lock);
};

// The script hooks the scripting layer installs at start-up (null: no script state).
struct qvActiveDataState {
    std::atomic<const qvActiveDataScriptHooks*> scriptHooks{nullptr};
};

struct qvServicesState {
    qvServiceTableState table;
    qvActiveDataState activeData;
};

// ---- the record ----------------------------------------------------------------------------------------

struct qvSystemState {
    qvConsoleState console;
    qvPageListState pageList;
    qvLogState log;
    qvServicesLogState servicesLog;
    qvJobsState jobs;
    qvLocaleRecords locale;
    qvObjectsState objects;
    qvPlatformState platform;
    qvServicesState services;
    qvSystemTextState text;
    qvTimeState time;
};

qvSystemState& qv_System_State();

// The parts "reset by shut-down" above back to their values before start-up, in one call.
void qv_System_ResetState();
