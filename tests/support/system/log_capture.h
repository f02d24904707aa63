// The diagnostics log captured in memory, for tests that check what the engine logs.
#pragma once

#include "engine/system/diag/qv_Log.h"

#include <string>

namespace qv_test {

// While alive, every line of the diagnostics log (qv_Log) goes into memory instead of a file, and the
// log is enabled; the lines captured so far can be read from any thread. One capture at a time: the log's
// file operations are process-wide. The log file is closed on both ends, so that the next line opens it
// through the table in use.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // What was logged since the capture began.
    static std::string Lines();
    // How often a piece of text appears in the captured lines.
    static int Count(const std::string& piece);

private:
    const qvLogFileIO* m_previous = nullptr;
};

// For a test that works in another folder (the sample data): the diagnostics log, unless it has a file
// already, is named in the test's own folder, so that its first line does not open the default file in
// the folder the test moves to.
void KeepLogInThisFolder();

}  // namespace qv_test
