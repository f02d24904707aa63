// QV::CPSARC_File: the second archive class, an empty shell. Its creation functions make an empty
// object; nothing reads archives through it yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace QV {

class CPSARC_File {
public:
    CPSARC_File() = default;
    virtual ~CPSARC_File();
    CPSARC_File(const CPSARC_File&) = delete;
    CPSARC_File& operator=(const CPSARC_File&) = delete;

    const void* GetData() const { return m_data; }
    std::uint32_t GetCount() const { return m_count; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetPath() const { return m_path; }

private:
    void* m_data = nullptr;  // owned (engine heap), freed by the destructor
    std::uint32_t m_count = 0;
    std::string m_name;
    std::string m_path;
};

}  // namespace QV

// Both make an empty archive object; the arguments are not read.
QV::CPSARC_File* qv_PSARC_OpenArchiveFile(const char* path);
QV::CPSARC_File* qv_PSARC_OpenArchiveMemory(const void* image, const char* path, std::size_t size);
