// Helpers of the file-layer tests: a temporary folder, small file writers and the capture of the
// diagnostics log.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/system/log_capture.h"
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

using qv_test::LogCapture;

}  // namespace qv_files_test
