// A private temporary folder for a test, and whole-file reads and writes.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace qv_test {

// A fresh folder (mode 0700) under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    explicit TempFolder(const char* prefix = "qv_test") : m_text(Make(prefix)), path(m_text) {}
    ~TempFolder() {
        std::error_code ignored;
        if (!m_text.empty()) std::filesystem::remove_all(m_text, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder as text, empty when it could not be made.
    const std::string& Path() const { return m_text; }
    // The folder's path followed by "/" and the relative name as given.
    std::string operator/(const std::string& relative) const { return m_text + "/" + relative; }

private:
    static std::string Make(const char* prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
        return ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    const std::string m_text;

public:
    const std::filesystem::path path;  // the folder as a path
};

inline std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file) {
    const std::string text = ReadAll(file);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qv_test
