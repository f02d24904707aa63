// The diagnostics log captured in memory.
#include "tests/support/system/log_capture.h"

#include <filesystem>
#include <mutex>

namespace qv_test {

namespace {

// The log writes from whichever thread logs, while a test may read at once.
struct CapturedText {
    std::mutex lock;
    std::string text;
};

CapturedText& Captured() {
    static CapturedText captured;
    return captured;
}

void* CaptureOpen(const char*, const char*) { return &Captured(); }
std::size_t CaptureWrite(const void* data, std::size_t size, void*) {
    CapturedText& captured = Captured();
    std::lock_guard<std::mutex> guard(captured.lock);
    captured.text.append(static_cast<const char*>(data), size);
    return size;
}
void CaptureFlush(void*) {}
long CaptureTell(void*) { return static_cast<long>(LogCapture::Lines().size()); }
void CaptureClose(void*) {}

constexpr qvLogFileIO kQvCaptureIO = {CaptureOpen, CaptureWrite, CaptureFlush, CaptureTell, CaptureClose};

}  // namespace

LogCapture::LogCapture() {
    m_previous = &qv_Log_GetFileIO();
    qv_Log_CloseFile();
    {
        CapturedText& captured = Captured();
        std::lock_guard<std::mutex> guard(captured.lock);
        captured.text.clear();
    }
    qv_Log_SetFileIO(&kQvCaptureIO);
    qv_Log_Enable();
}

LogCapture::~LogCapture() {
    qv_Log_CloseFile();
    qv_Log_SetFileIO(m_previous);
}

std::string LogCapture::Lines() {
    CapturedText& captured = Captured();
    std::lock_guard<std::mutex> guard(captured.lock);
    return captured.text;
}

int LogCapture::Count(const std::string& piece) {
    const std::string text = Lines();
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

}  // namespace qv_test

void qv_test::KeepLogInThisFolder() {
    if (qv_Log_GetFileName()[0] != '\0' || qv_Log_GetFile()) return;
    qv_Log_SetFileName((std::filesystem::current_path() / "SCRIPT_LOG.TXT").string().c_str());
}
