// The log's and the services log's parts of the system library's record (qvSystemState::log and
// ::servicesLog), reached through qv_Log_State and qv_ServicesLog_State. Only the sources of
// engine/system/diag use them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_ServicesLog.h"
#include "engine/system/locks/qv_Mutex.h"

// The log's default file operations (the C library's files) and the longest name it keeps.
extern const qvLogFileIO kQvLogStdioFileIO;
inline constexpr std::size_t kQvLogNameChars = 512;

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

    // The lines waiting for the file's name (qv_Log_HoldUntilNamed), while holding is set.
    bool holding QV_GUARDED_BY(lock) = false;
    std::string held QV_GUARDED_BY(lock);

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

qvLogState& qv_Log_State();
qvServicesLogState& qv_ServicesLog_State();
