// Helpers of the file-layer tests: a temporary folder, small file writers and a capture of the
// diagnostics log.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "engine/system/diag/qv_Log.h"
#include "tests/support/temp_folder.h"

namespace qv_files_test {

using qv_test::TempFolder;

// Writes bytes to a path, making its folders.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// While alive, every line of the diagnostics log (qv_Log) goes into a string instead of a file.
class LogCapture {
public:
    LogCapture() {
        m_previous = &qv_Log_GetFileIO();
        qv_Log_CloseFile();
        Text().clear();
        qv_Log_SetFileIO(&kCaptureIO);
        qv_Log_Enable();
    }
    ~LogCapture() {
        qv_Log_CloseFile();
        qv_Log_SetFileIO(m_previous);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static std::string Lines() {
        std::lock_guard<std::mutex> guard(Lock());
        return Text();
    }
    // How often a piece of text appears in the captured lines.
    static int Count(const std::string& piece) {
        const std::string text = Lines();
        int count = 0;
        for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
        return count;
    }

private:
    static std::string& Text() {
        static std::string text;
        return text;
    }
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static void* Open(const char*, const char*) { return &Text(); }
    static std::size_t Write(const void* data, std::size_t size, void*) {
        std::lock_guard<std::mutex> guard(Lock());
        Text().append(static_cast<const char*>(data), size);
        return size;
    }
    static void Flush(void*) {}
    static long Tell(void*) { return static_cast<long>(Lines().size()); }
    static void Close(void*) {}

    static constexpr qvLogFileIO kCaptureIO = {Open, Write, Flush, Tell, Close};
    const qvLogFileIO* m_previous = nullptr;
};

}  // namespace qv_files_test
