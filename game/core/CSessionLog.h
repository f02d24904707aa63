// CSessionLog: the game's session log ("SESSION_LOG.TXT") and the choice of the run's diagnostics folder.
//
// The session log records start-up and the game's major transitions, one line per call, each line on
// disk as soon as it is written (the file is opened, appended to and closed per line). It is written
// only when the command line gives "dumplogs"; its value names the diagnostics folder, or a dated folder
// "DIAGNOSTICS\_<yy-mm-dd>_<hh-mm>" is made up. Setting it up also points the engine's file logs and the
// script log into that folder and switches file logging on as the configuration or "log_file_use" say.
//
// Line format: [stamp "dd/mm/yyyy hh:mm:ss-> "][memory "[<MB>MB] "]text CR LF. Date and time come from
// one reading of the local clock, so a line written around midnight carries one instant.
//
// Threads: any thread may write. The lock is recursive, because the deferred-message queue shares it and
// logs while holding it; it keeps lines whole and the two start-up lanes' lines apart.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

class CConfig;

// The log folder and file fields hold at most this many characters and a zero.
inline constexpr std::size_t kQvSessionLogPathChars = 512;

class CSessionLog {
public:
    CSessionLog();

    // Chooses the folder, points the engine's logs there, and writes the version text as the first line.
    void SetUp(CConfig& config, bool dumplogsGiven, const std::string& value);
    // One line; nothing unless the log is on. Failures to open the file are not reported.
    void Write(const char* text, bool stamp, bool memory);

    bool IsOn() const { return m_on.load(std::memory_order_relaxed); }
    bool IsReady() const { return m_ready.load(std::memory_order_relaxed); }
    // The folder chosen by SetUp (empty before it).
    std::string GetFolder();
    // The log file's path (empty while the log is off).
    std::string GetFileName();

    // The lock every line is written under; the deferred-message queue takes it too.
    std::recursive_mutex& GetLock() { return m_lock; }

    // The stamp of a line, for a given local date and time: "dd/mm/yyyy hh:mm:ss-> ".
    static std::string FormatStamp(int day, int month, int year, int hour, int minute, int second);
    // Where a stamp's date comes from: today's UTC date (day, month, four-digit year). A test installs its
    // own; null puts back the system's.
    using UtcDateSource = void (*)(int* day, int* month, int* year);
    static void SetUtcDateSource(UtcDateSource source);

private:
    std::recursive_mutex m_lock;
    std::atomic<bool> m_on{false};
    std::atomic<bool> m_ready{false};
    char m_file[kQvSessionLogPathChars] = {};    // guarded by m_lock
    char m_folder[kQvSessionLogPathChars] = {};  // guarded by m_lock
};
