// The log manager's outputs: file, tab-prefixed file, console and debugger.
#include "engine/debugging/qv_DebugLog.h"

#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/records/qv_ProcessState.h"

#include <cstdio>
#include <cstring>

#include "engine/debugging/qv_LogManager.h"

namespace {

// Turns messages into text lines and hands them to a file, the console or nowhere, after one
// shared level test. Every Write reaches qv_DebugLog_Passes, which reads the threshold from the
// LogManager instance for each message, so a changed threshold applies from the next one. Both
// file outputs go through WriteLine and differ only in its prefix flag. Levels and the clock
// pointer are relaxed atomics read without a lock, while the file stream and its format buffer are
// touched only under the output's m_lock.
bool SystemLocalClock(std::tm* local_now) {
    const std::time_t now = std::time(nullptr);
    return now != static_cast<std::time_t>(-1) && localtime_r(&now, local_now) != nullptr;
}

// The clock the debug logs stamp their lines with (tests install their own).
struct DebugLogState {
    std::atomic<qvDebugLogClock> clock{SystemLocalClock};
};
DebugLogState g_debugLog;

}  // namespace

bool qv_DebugLog_Passes(std::int32_t output_level, std::int32_t message_level) {
    const LogManager* manager = LogManager::GetInstance();
    if (!manager) return false;
    const std::int32_t threshold = manager->GetThreshold();
    // With threshold 2, an output of level 3 passes messages of level 3 and up, and an output of
    // level 1 stays silent whatever it is sent.
    return threshold != 0 && output_level >= threshold && message_level >= output_level;
}

bool qv_DebugLog_IsSafeName(const std::string& name) {
    return name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

void qv_DebugLog_ResetState() { qv_ProcessState_Reset(g_debugLog); }

void qv_DebugLog_SetClock(qvDebugLogClock clock) {
    // Null is replaced before the store, so qv_DebugLog_TimeStamp can call the loaded pointer
    // without a check.
    g_debugLog.clock.store(clock ? clock : SystemLocalClock, std::memory_order_relaxed);
}

std::string qv_DebugLog_TimeStamp() {
    std::tm local{};
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (g_debugLog.clock.load(std::memory_order_relaxed)(&local)) {
        day = local.tm_mday;
        // std::tm counts months from 0 and years from 1900: 2 and 124 become 03 and 2024.
        month = local.tm_mon + 1;
        year = local.tm_year + 1900;
        hour = local.tm_hour;
        minute = local.tm_min;
        second = local.tm_sec;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", day, month, year, hour, minute, second);
    return text;
}

namespace QV {

// ---- File output ------------------------------------------------------------------------------------

DebugLogFileOutput::~DebugLogFileOutput() { Close(); }

void DebugLogFileOutput::Open(std::string name) {
    // A refused name returns before m_file is touched, so a file opened earlier stays in use.
    if (!qv_DebugLog_IsSafeName(name)) return;
    const LogManager* manager = LogManager::GetInstance();
    std::string folder = manager ? manager->GetLogFolder() : std::string();
    // Folders are named Windows-style ("DIAGNOSTICS\_..."); the file system wants "/".
    for (char& c : folder)
        if (c == '\\') c = '/';
    // An empty folder means the working folder, never the filesystem root.
    const std::string path = folder.empty() ? name + ".txt" : folder + "/" + name + ".txt";
    // The stream is opened before the lock is taken, so writers on other threads wait only for the
    // pointer swap. A previously open stream is closed by its destructor in that assignment.
    auto file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
    qvLockGuard hold(m_lock);
    m_file = std::move(file);
}

void DebugLogFileOutput::Close() {
    std::unique_ptr<std::ofstream> file;
    {
        qvLockGuard hold(m_lock);
        // Moving the pointer out leaves m_file null, so later writes are dropped and a second
        // Close finds nothing; the close itself then runs without holding up writers.
        file = std::move(m_file);
    }
    if (file) file->close();
}

bool DebugLogFileOutput::IsOpen() {
    qvLockGuard hold(m_lock);
    return m_file != nullptr;
}

void DebugLogFileOutput::Write(std::string text, std::int32_t level) { WriteLine(text, level, true); }

void DebugLogFileOutput::WriteLine(const std::string& text, std::int32_t level, bool prefix) {
    qvLockGuard hold(m_lock);
    if (!m_file || !qv_DebugLog_Passes(GetLevel(), level)) return;
    // Both calls are needed: str() empties the text of the previous line, while clear() resets
    // only the stream's error flags.
    m_format.str(std::string());
    m_format.clear();
    if (prefix) m_format << qv_DebugLog_TimeStamp() << " (L" << level << ")";
    m_format << '\t' << text << '\n';
    // A level 3 message "Loaded" becomes "05/03/2024 14:07:09 (L3)", a tab, "Loaded" and a line
    // end; without the prefix the line starts at the tab.
    const std::string line = m_format.str();
    m_file->write(line.data(), static_cast<std::streamsize>(line.size()));
    // Flushing after each line hands it to the system at once, so it is not lost in the stream's
    // buffer if the process dies.
    m_file->flush();
}

void DebugLogFileOutput::SetLevel(std::int32_t level) { m_level.store(level, std::memory_order_relaxed); }
std::int32_t DebugLogFileOutput::GetLevel() { return m_level.load(std::memory_order_relaxed); }

void DebugLogFileOutputNoPrepend::Write(std::string text, std::int32_t level) { WriteLine(text, level, false); }

// ---- Console output ---------------------------------------------------------------------------------

void DebugLogConsoleOutput::Open(std::string) {}
void DebugLogConsoleOutput::Close() {}

void DebugLogConsoleOutput::Write(std::string text, std::int32_t level) {
    if (!qv_DebugLog_Passes(GetLevel(), level)) return;
    // Plain text: the message is never read as a format, and nothing is added to it.
    qv_Console_Printf("%s", text.c_str());
}

void DebugLogConsoleOutput::SetLevel(std::int32_t level) { m_level.store(level, std::memory_order_relaxed); }
std::int32_t DebugLogConsoleOutput::GetLevel() { return m_level.load(std::memory_order_relaxed); }

// ---- Debugger output --------------------------------------------------------------------------------

void DebugLogDebuggerOutput::Open(std::string) {}
void DebugLogDebuggerOutput::Close() {}

void DebugLogDebuggerOutput::Write(std::string text, std::int32_t level) {
    if (!qv_DebugLog_Passes(GetLevel(), level)) return;
    // Composed as the debugger would receive it; no debugger listens on this platform.
    const std::string line = qv_DebugLog_TimeStamp() + "\t" + text + "\n";
    (void)line;
}

void DebugLogDebuggerOutput::SetLevel(std::int32_t level) { m_level.store(level, std::memory_order_relaxed); }
std::int32_t DebugLogDebuggerOutput::GetLevel() { return m_level.load(std::memory_order_relaxed); }

}  // namespace QV
