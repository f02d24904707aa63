// QV::ChunkInstaller: whether the chunks of an installation that arrives in pieces are present yet, and
// how far the download has got. The game asks it before it mounts a level archive.
//
// The base class keeps the chunk table a real installer builds from its definition file, "chunkdef.bin",
// and the look-ups over it. The file (little-endian):
//   0   "CKIN"
//   4   version, u32, must be 2
//   8   entry count, u32
//   12  entries of 17 bytes, no padding: the name list's offset from the start of the file (u32 @0), its
//       size in bytes (u32 @4), the chunk id (u32 @8), the installed flag (u8 @12, 1 = set, anything else
//       clear) and a value nothing reads (u32 @13).
// A name list is a run of entries, each a u16 length and that many bytes holding a zero-terminated file
// name. The file is loaded whole and kept: the records point into it. Definition files arrive with the
// content, so every offset, size and name is checked against the image before anything is kept; a file
// that fails leaves the installer without definitions.
//
// On this platform the application makes QV::STUB_ChunkInstaller, which has no definitions and reports
// every chunk as installed and every download as complete.
//
// Threads: made, asked and deleted by the application's threads in turn; no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QV {

struct ChunkRecord {
    const char* names = nullptr;     // the name list, inside the definition image
    std::uint32_t names_size = 0;    // its size in bytes
    std::int32_t chunk_id = 0;
    std::uint32_t unused = 0;        // the entry's third value, which nothing reads
    bool installed = false;
};

class ChunkInstaller {
public:
    ChunkInstaller() = default;
    ChunkInstaller(const ChunkInstaller&) = delete;
    ChunkInstaller& operator=(const ChunkInstaller&) = delete;
    virtual ~ChunkInstaller() = default;

    // Takes the definition file by name ("chunkdef.bin").
    virtual bool LoadDefinitions(const char* file_name) = 0;
    virtual void Shutdown() = 0;
    // The operations below are a real installer's to define; the stub's answers are fixed.
    virtual int GetChunkState(int chunk_id) = 0;
    virtual void InstallChunk(int chunk_id) = 0;
    virtual bool IsInitialised() = 0;
    virtual bool IsInstallComplete() = 0;
    // Percent.
    virtual float GetOverallProgress() = 0;
    virtual float GetChunkProgress(int chunk_id) = 0;
    virtual bool AreChunksInstalled(const int* chunk_ids, int count) = 0;
    virtual bool IsChunkReady(int chunk_id) = 0;
    virtual void SetChunkPriority(int chunk_id, int priority) = 0;

    // The id of the first chunk (in table order) with a name-list entry that contains file_name, compared
    // without regard to case; -1 when none does; 0 without definitions or without a name.
    int GetChunkForFile(const char* file_name) const;
    // True without definitions; otherwise the installed flag of the first record with that id (false
    // when there is none).
    bool IsChunkInstalled(int chunk_id) const;

    // The definition file reader: loads the file whole ("rb") and builds the table; false when it is
    // missing or malformed (then the installer holds no definitions).
    bool ReadDefinitionFile(const char* path);
    // The same over an image already in memory (taken over by the installer).
    bool ReadDefinitionImage(std::vector<std::uint8_t> image);
    bool HasDefinitions() const { return m_loaded; }
    std::uint32_t GetChunkCount() const { return static_cast<std::uint32_t>(m_chunks.size()); }
    const ChunkRecord* GetChunks() const { return m_chunks.data(); }
    const std::uint8_t* GetImage() const { return m_image.data(); }

private:
    void ForgetDefinitions();

    bool m_loaded = false;
    std::vector<std::uint8_t> m_image;
    std::vector<ChunkRecord> m_chunks;
};

// Everything present, everything complete; no definitions are read.
class STUB_ChunkInstaller final : public ChunkInstaller {
public:
    bool LoadDefinitions(const char*) override { return true; }
    void Shutdown() override {}
    int GetChunkState(int) override { return 0; }
    void InstallChunk(int) override {}
    bool IsInitialised() override { return true; }
    bool IsInstallComplete() override { return true; }
    float GetOverallProgress() override { return 100.0f; }
    float GetChunkProgress(int) override { return 100.0f; }
    bool AreChunksInstalled(const int*, int) override { return true; }
    bool IsChunkReady(int) override { return true; }
    void SetChunkPriority(int, int) override {}
};

}  // namespace QV

// The stub on the engine heap (null when memory is short); the application owns and deletes it.
QV::ChunkInstaller* qv_ChunkInstaller_CreateStub();
// The definition file reader on an installer (see ChunkInstaller::ReadDefinitionFile).
bool qv_ChunkDefinition_Load(QV::ChunkInstaller& installer, const char* path);
