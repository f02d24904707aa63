// LogManager: the engine's named debug log outputs (qv_DebugLog.h), one folder for their files and one
// level threshold.
//
// The manager is a singleton: construction records it as the instance, destruction clears it. Engine
// start-up creates it and gives it its folder; engine shut-down destroys it, which writes the farewell
// line "Logging system closing down" (level 3) to every output and closes it.
//
// Threads: the manager has no lock. The map and the folder change only at start-up, when a run's
// diagnostics folder is set, and at shut-down, on the main thread; outputs read the threshold (an
// atomic) from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/debugging/qv_DebugLog.h"

class LogManager {
public:
    // The kinds of output that CreateDebugLog makes.
    enum DebugLogType : std::int32_t {
        LOG_FILE = 0,               // QV::DebugLogFileOutput
        LOG_FILE_NO_PREPEND = 1,    // QV::DebugLogFileOutputNoPrepend
        LOG_CONSOLE = 2,            // QV::DebugLogConsoleOutput
        LOG_DEBUGGER = 3,           // QV::DebugLogDebuggerOutput
    };

    static constexpr std::int32_t kDefaultThreshold = 2;
    static constexpr std::int32_t kFarewellLevel = 3;

    LogManager();
    ~LogManager();
    LogManager(const LogManager&) = delete;
    LogManager& operator=(const LogManager&) = delete;

    // The one instance, or null.
    static LogManager* GetInstance();

    void SetLogFolder(std::string folder);
    std::string GetLogFolder() const;

    // True when the threshold is not 0 and the level is at least the threshold.
    bool IsLevelEnabled(std::int32_t level) const;
    std::int32_t GetThreshold() const;
    // Written by the game (2) once a run's diagnostics folder is set; 0 switches every output off.
    void SetThreshold(std::int32_t threshold);
    // Stored; no output reads it.
    void SetDefaultLevel(std::int32_t level);
    std::int32_t GetDefaultLevel() const;
    std::uint32_t GetState() const;

    // The output registered under the name, or null.
    QV::IDebugLog* GetDebugLog(const std::string& name) const;
    // Makes an output of the kind, sets its level, opens it under the name and registers it (an output
    // already registered under the name is returned as it is). Null for a name holding "/" or ".."; an
    // unknown kind reports "Unknown debug log type requested" as a fatal error and gives null.
    QV::IDebugLog* CreateDebugLog(std::int32_t type, const std::string& name, std::int32_t level);
    // Writes the farewell line to the named output, closes it, deletes it and forgets it.
    void CloseDebugLog(const std::string& name);
    // Does the same for every output in name order; then empties the folder and zeroes the state.
    void CloseAllLogs();
    // Back to the state after construction: the outputs are deleted without a farewell line, the folder
    // emptied, the default level and threshold set to 2.
    void Reset();

private:
    static void SayFarewell(QV::IDebugLog& log);

    std::uint32_t m_state = 0;
    std::int32_t m_defaultLevel = kDefaultThreshold;
    std::atomic<std::int32_t> m_threshold{kDefaultThreshold};
    std::map<std::string, std::unique_ptr<QV::IDebugLog>> m_logs;
    std::string m_folder;
};
