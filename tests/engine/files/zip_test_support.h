// Shared pieces of the archive tests: a fixture with the disk backing and a temporary folder, and
// helpers that walk an archive into entry descriptions and read entries whole.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip/qv_ZipArchive.h"
#include "engine/files/zip/qv_ZipEntry.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "files_test_support.h"
#include "zip_test_writer.h"

namespace qv_zip_test {

class ZipFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();  // installs the file layer's log file operations, so the capture comes after it
        m_log.emplace();
        qv_ZipEntry_SetBackingTable(nullptr);
        qv_Error_Reset();
        m_slots_before = qv_File_HandlesInUse();
    }
    void TearDown() override {
        qv_ZipMemoryArchives_Clear();
        EXPECT_EQ(qv_File_HandlesInUse(), m_slots_before) << "an entry or archive handle was left open";
        m_log.reset();
    }

    // Writes bytes to a file of the temporary folder and returns its path.
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = m_dir / name;
        qv_files_test::WriteBytes(path, bytes);
        return path;
    }

    // Walks an archive file and describes its entries by name; the descriptions point at path, which
    // the fixture keeps alive.
    std::map<std::string, qvZipEntry> EntriesOf(const std::string& path) {
        m_paths.push_back(std::make_unique<std::string>(path));
        const char* kept = m_paths.back()->c_str();
        std::unique_ptr<QV::CZAD_File> archive(qv_Zip_OpenArchiveFile(kept));
        std::map<std::string, qvZipEntry> entries;
        qvZipEntryInfo info;
        while (archive->NextEntry(&info, false)) entries[info.name] = qv_Zip_EntryFromInfo(kept, archive->DataOffset(info), info);
        return entries;
    }

    std::optional<qv_files_test::LogCapture> m_log;  // nothing of these tests reaches a log file
    qv_files_test::TempFolder m_dir;
    std::vector<std::unique_ptr<std::string>> m_paths;
    int m_slots_before = 0;
};

// Reads an entry from its current position to the end in pieces of the given size.
inline std::string ReadToEnd(qvFileHandle* handle, std::size_t piece) {
    std::string out;
    std::string buffer(piece, '\0');
    for (;;) {
        const std::size_t got = qv_ZipEntry_Read(buffer.data(), 1, piece, handle);
        if (got == 0) break;
        out.append(buffer.data(), got);
    }
    return out;
}

// Copies bytes into a new engine-heap block (an archive image as the content system would hold one).
inline void* HeapImage(const std::string& bytes) {
    void* image = qv_Mem_Alloc(bytes.size(), QV_MEM_COPY | QV_MEM_NO_POOL, bytes.data());
    return image;
}

}  // namespace qv_zip_test
