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
// still reach it while the process exits. It lives at the library's root, above the concept folders:
// each folder reaches its own part through the accessor its state header declares (qv_Console_State...),
// so that none includes the record, which includes them all. Only the library's sources and the engine's
// start-up use it; the functions of each concept's header are the interface.
//
// The log sits above the clocks and the locale, which report through it, and above the text, whose
// salads read and write their files through the log's file operations: each owns a slot in its part
// (qvTimeState::report, qvLocaleRecords::report, qvSystemTextState::saladFiles), which the record fills
// as it is made, and which their resets leave alone.
//
// Threads: each part says which lock guards it or that it is atomic. Call the reset only when no other
// thread uses the core's services (the job workers and the console's command thread are stopped by it
// first).
#pragma once

#include "engine/system/console/qv_ConsoleState.h"
#include "engine/system/containers/qv_PageListState.h"
#include "engine/system/diag/qv_LogState.h"
#include "engine/system/jobs/qv_JobsState.h"
#include "engine/system/locale/qv_LocaleState.h"
#include "engine/system/objects/qv_ObjectsState.h"
#include "engine/system/platform/qv_PlatformState.h"
#include "engine/system/services/qv_ServicesState.h"
#include "engine/system/text/qv_SystemTextState.h"
#include "engine/system/time/qv_TimeState.h"

struct qvSystemState {
    // Installs the log into the slots of the folders below it (the clocks, the locale, the salads), so
    // that their first report or file reaches it too.
    qvSystemState();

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
