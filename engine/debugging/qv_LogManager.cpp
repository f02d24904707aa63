// The log manager: named outputs, their folder and the level threshold.
#include "engine/debugging/qv_LogManager.h"

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"

namespace {
// The log manager in being (set by its constructor, cleared by its destructor).
struct LogManagerState {
    // Atomic because GetInstance may be called from any thread while the main thread constructs or
    // destroys the manager.
    std::atomic<LogManager*> instance{nullptr};
};
LogManagerState g_logManager;
constexpr const char* kFarewellText = "Logging system closing down";
}  // namespace

// The member initialisers run before this release store, so a thread that gets the pointer through
// the acquire load in GetInstance also sees them done.
LogManager::LogManager() { g_logManager.instance.store(this, std::memory_order_release); }

LogManager::~LogManager() {
    // Runs first, so GetInstance still answers this manager while the outputs write their farewell
    // and close.
    CloseAllLogs();
    LogManager* self = this;
    // Clears the pointer only if it still names this manager; one constructed later has replaced
    // it and stays registered.
    g_logManager.instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

LogManager* LogManager::GetInstance() { return g_logManager.instance.load(std::memory_order_acquire); }

void LogManager::SetLogFolder(std::string folder) { m_folder = std::move(folder); }
std::string LogManager::GetLogFolder() const { return m_folder; }

bool LogManager::IsLevelEnabled(std::int32_t level) const {
    // Read once, so both tests below use the same value even if another thread changes the
    // threshold between them.
    const std::int32_t threshold = GetThreshold();
    // With threshold 2, level 1 fails while 2 and 3 pass. Without the zero test, threshold 0 would
    // let through every level from 0 up instead of none.
    return threshold != 0 && level >= threshold;
}

std::int32_t LogManager::GetThreshold() const { return m_threshold.load(std::memory_order_relaxed); }
void LogManager::SetThreshold(std::int32_t threshold) { m_threshold.store(threshold, std::memory_order_relaxed); }
void LogManager::SetDefaultLevel(std::int32_t level) { m_defaultLevel = level; }
std::int32_t LogManager::GetDefaultLevel() const { return m_defaultLevel; }
std::uint32_t LogManager::GetState() const { return m_state; }

QV::IDebugLog* LogManager::GetDebugLog(const std::string& name) const {
    const auto found = m_logs.find(name);
    return found == m_logs.end() ? nullptr : found->second.get();
}

QV::IDebugLog* LogManager::CreateDebugLog(std::int32_t type, const std::string& name, std::int32_t level) {
    // An existing output wins: the type and level passed in are then ignored.
    if (QV::IDebugLog* existing = GetDebugLog(name)) return existing;
    // An output name becomes a file name inside the log folder: it must not reach outside it.
    if (!qv_DebugLog_IsSafeName(name)) {
        qv_Log("LogManager : log output name refused (%s)", name.c_str());
        return nullptr;
    }
    std::unique_ptr<QV::IDebugLog> log;
    switch (type) {
        case LOG_FILE: log = std::make_unique<QV::DebugLogFileOutput>(); break;
        case LOG_FILE_NO_PREPEND: log = std::make_unique<QV::DebugLogFileOutputNoPrepend>(); break;
        case LOG_CONSOLE: log = std::make_unique<QV::DebugLogConsoleOutput>(); break;
        case LOG_DEBUGGER: log = std::make_unique<QV::DebugLogDebuggerOutput>(); break;
        default:
            qv_SetErrorLocation("SOURCE\\COMMON\\DEBUGGING\\qvLogManager", __LINE__);
            qv_FatalError("Error", "Unknown debug log type requested");
            // No output was made, so leaving here keeps the null pointer from reaching SetLevel
            // below.
            return nullptr;
    }
    log->SetLevel(level);
    log->Open(name);
    // Taken before the move, which leaves log null. The map owns the output, so the caller's
    // pointer lasts only until the output is closed or the manager is reset or destroyed.
    QV::IDebugLog* made = log.get();
    m_logs.emplace(name, std::move(log));
    return made;
}

void LogManager::SayFarewell(QV::IDebugLog& log) { log.Write(kFarewellText, kFarewellLevel); }

void LogManager::CloseDebugLog(const std::string& name) {
    const auto found = m_logs.find(name);
    if (found == m_logs.end()) return;
    // The farewell has to precede Close, and erase comes last because it deletes the output.
    SayFarewell(*found->second);
    found->second->Close();
    m_logs.erase(found);
}

void LogManager::CloseAllLogs() {
    for (auto& [name, log] : m_logs) {
        SayFarewell(*log);
        log->Close();
    }
    // Emptying the map means a second call, such as the destructor's, writes no second farewell.
    // The threshold and default level are kept, unlike in Reset.
    m_logs.clear();
    m_state = 0;
    m_folder.clear();
}

void LogManager::Reset() {
    m_state = 0;
    // The outputs are let go without a farewell line; deleting them closes their files.
    m_logs.clear();
    m_folder.clear();
    m_defaultLevel = kDefaultThreshold;
    m_threshold.store(kDefaultThreshold, std::memory_order_relaxed);
}
