// The services log as the metrics tests read it: every line the hook receives, from any thread.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/system/diag/qv_ServicesLog.h"

namespace qv_metrics_test {

struct LogLine {
    int level;
    std::string text;
};

inline std::mutex& LogLock() {
    static std::mutex lock;
    return lock;
}
inline std::vector<LogLine>& Lines() {
    static std::vector<LogLine> lines;
    return lines;
}
inline void CaptureLog(int level, int, const char* text) {
    std::lock_guard<std::mutex> hold(LogLock());
    Lines().push_back({level, text});
}
inline void StartLog() {
    {
        std::lock_guard<std::mutex> hold(LogLock());
        Lines().clear();
    }
    qv_Services_SetLogHook(CaptureLog);
}
inline int CountLines(const std::string& text) {
    std::lock_guard<std::mutex> hold(LogLock());
    return static_cast<int>(std::count_if(Lines().begin(), Lines().end(),
                                          [&](const LogLine& l) { return l.text.find(text) != std::string::npos; }));
}
inline bool Logged(const std::string& text) { return CountLines(text) > 0; }
// The last line that holds the text (empty when none).
inline std::string LastLine(const std::string& text) {
    std::lock_guard<std::mutex> hold(LogLock());
    for (auto it = Lines().rbegin(); it != Lines().rend(); ++it) {
        if (it->text.find(text) != std::string::npos) return it->text;
    }
    return {};
}

}  // namespace qv_metrics_test
