/*
 * Appends text lines to a session log file in a diagnostics folder chosen at start-up. SetUp picks
 * the folder, points the engine's own logs at it as the options ask, and fixes the file name;
 * Write then builds each line and opens, appends to and closes that file. The folder and file name
 * are shared under one recursive lock, while the on and ready flags and the date source are
 * atomics.
 */
#include "game/core/CSessionLog.h"

#include "engine/debugging/qv_LogManager.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locale/qv_DateFormat.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_DateTime.h"
#include "engine/system/time/qv_TimeHelpers.h"
#include "game/core/CConfig.h"
#include "game/core/ContentFolders.h"
#include "game/core/Version.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// Null means the engine's qv_Time_GetUTCDate; one source serves every CSessionLog.
std::atomic<CSessionLog::UtcDateSource> g_utcDateSource{nullptr};

// The level the engine's log manager reports from once a run's diagnostics folder is set.
constexpr std::int32_t kQvDiagnosticsLogLevel = 2;

// Cuts text that does not fit, so the array always ends in a null character.
void CopyText(char (&to)[kQvSessionLogPathChars], const std::string& text) {
    const std::size_t count = std::min(text.size(), kQvSessionLogPathChars - 1);
    text.copy(to, count);
    to[count] = '\0';
}

// "DIAGNOSTICS\_<yy-mm-dd>_<hh-mm>" from the local clock, with no ":" whatever the region writes.
std::string DatedFolder() {
    QV::DateTime now;
    now.SetToNowWithYearDay();
    std::string folder = "DIAGNOSTICS\\_" + qv_DateTime_FormatDate(&now, 1, false) + "_" + qv_DateTime_FormatTime(&now);
    std::replace(folder.begin(), folder.end(), ':', '-');
    return folder;
}

}  // namespace

CSessionLog::CSessionLog() = default;

void CSessionLog::SetUtcDateSource(UtcDateSource source) { g_utcDateSource.store(source, std::memory_order_relaxed); }

// Pads with zeros to keep stamps aligned: hour 9, minute 7, second 2 end the stamp as "09:07:02->
// ".
std::string CSessionLog::FormatStamp(int day, int month, int year, int hour, int minute, int second) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d-> ", day, month, year, hour, minute, second);
    return text;
}

void CSessionLog::SetUp(CConfig& config, bool dumplogsGiven, const std::string& value) {
    m_on.store(dumplogsGiven, std::memory_order_relaxed);
    const bool fileLogging = config.FindOption("log_file_use") || config.GetFileLoggingEnabled();
    const bool readWriteLogging = config.GetFileLoggingRwEnabled();

    std::string folder;
    // A name must leave room for the closing null; one that is too long leaves folder empty, which
    // selects the dated folder below just as an empty value does.
    if (value.size() >= kQvSessionLogPathChars) {
        qv_Log("dumplogs: a folder name of %zu characters is too long (at most %zu); a dated folder is used",
               value.size(), kQvSessionLogPathChars - 1);
    } else {
        folder = value;
    }
    if (folder.empty()) folder = DatedFolder();

    std::lock_guard<std::recursive_mutex> lock(m_lock);
    CopyText(m_folder, folder);
    // The folder is made before any log is pointed at a file inside it.
    if (fileLogging || dumplogsGiven) Content_MakeFolders(folder.c_str(), false);
    if (fileLogging) {
        if (LogManager* logs = LogManager::GetInstance()) logs->SetLogFolder(folder);
        qv_SetFileLogging(readWriteLogging);
        if (LogManager* logs = LogManager::GetInstance()) logs->SetThreshold(kQvDiagnosticsLogLevel);
    }
    if (dumplogsGiven) {
        CopyText(m_file, folder + "\\SESSION_LOG.TXT");
        qv_Log_SetFileName((folder + "\\SCRIPT_LOG.TXT").c_str());
        qv_Log_Enable();
    } else {
        // The empty name is what makes Write stop before opening a file.
        m_file[0] = '\0';
        qv_Log_Disable();
    }
    m_ready.store(true, std::memory_order_relaxed);
    // Runs with m_lock still held, which the recursive mutex permits; it comes last because Write
    // needs m_file.
    Write(GetVersionInfoText().c_str(), true, false);
}

void CSessionLog::Write(const char* text, bool stamp, bool memory) {
    if (!IsOn()) return;
    std::string line;
    if (stamp) {
        // The date is the UTC one and the time of day the local one: the two can disagree near midnight.
        QV::DateTime now;
        // When the clock cannot be read, the line is still written, only without its stamp.
        if (now.SetToNow()) {
            int day = 0, month = 0, year = 0;
            const UtcDateSource source = g_utcDateSource.load(std::memory_order_relaxed);
            (source ? source : &qv_Time_GetUTCDate)(&day, &month, &year);
            line = FormatStamp(day, month, year, now.hour, now.minute, now.second);
        }
    }
    // The shift by 20 gives whole megabytes, rounded down: 5767168 bytes (5.5 MB) show as "[5MB]
    // ".
    if (memory) line += "[" + std::to_string(qv_Mem_BytesInUse() >> 20) + "MB] ";
    line += text ? text : "";
    line += "\r\n";

    // The line is built before locking, so the lock covers just the file name and the append, and
    // lines from two threads do not mix.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_file[0]) return;
    qvFileHandle* handle = qv_FOpen(m_file, "ab");
    if (!handle) return;
    qv_FWrite(handle, line.data(), line.size());
    qv_FClose(handle);
}

std::string CSessionLog::GetFolder() {
    // The returned string is a copy made before the lock is released.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_folder;
}

std::string CSessionLog::GetFileName() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_file;
}
