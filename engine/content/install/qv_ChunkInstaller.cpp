// The chunk installer's table, its definition file reader and the stub.
#include "engine/content/install/qv_ChunkInstaller.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/text/qv_StringCText.h"

#include <cstring>
#include <new>

namespace {

// Turns a chunk definition image into a table of records and answers which chunk a file name
// belongs to and whether a chunk is installed. ReadDefinitionFile loads the bytes and hands them
// to ReadDefinitionImage, which checks the header, the entries and their name lists before it
// keeps anything. The look-ups rely on those checks and walk the names without bounds tests of
// their own. Records point into m_image, so image and table must be replaced or cleared together.
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kEntryBytes = 17;

// Whether the name list at [at, at + size) is a run of whole entries, each holding a terminated name.
bool NameListIsWhole(const std::uint8_t* at, std::size_t size) {
    std::size_t used = 0;
    while (used < size) {
        if (size - used < 2) return false;
        const std::size_t length = QV::LittleEndian::ReadU16(at + used);
        used += 2;
        // The length must cover the terminator: "ab" needs at least 3, so its entry takes 5 bytes
        // with the length word. Length 0 fails, since no terminator can be found in it. A list of
        // size 0 has no entries and passes.
        if (length > size - used || !std::memchr(at + used, 0, length)) return false;
        used += length;
    }
    return true;
}

}  // namespace

namespace QV {

void ChunkInstaller::ForgetDefinitions() {
    m_loaded = false;
    m_chunks.clear();
    m_image.clear();
}

bool ChunkInstaller::ReadDefinitionImage(std::vector<std::uint8_t> image) {
    // The old table goes first, so every failed return below leaves the installer without
    // definitions.
    ForgetDefinitions();
    if (image.size() < kHeaderBytes || std::memcmp(image.data(), "CKIN", 4) != 0 ||
        LittleEndian::ReadU32(image.data() + 4) != 2)
        return false;
    const std::uint64_t count = LittleEndian::ReadU32(image.data() + 8);
    // The 64-bit count keeps the product from wrapping, and the test comes before the reserve so
    // that a false count cannot ask for a huge table. A 46-byte image has 34 bytes after the
    // header: 2 entries fit, while a count of 3 needs 51 and is refused.
    if (count * kEntryBytes > image.size() - kHeaderBytes) return false;
    std::vector<ChunkRecord> chunks;
    chunks.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = image.data() + kHeaderBytes + i * kEntryBytes;
        const std::uint64_t offset = LittleEndian::ReadU32(entry);
        const std::uint64_t size = LittleEndian::ReadU32(entry + 4);
        // The offset is tested first so that the subtraction after it cannot go below zero.
        if (offset > image.size() || size > image.size() - offset ||
            !NameListIsWhole(image.data() + offset, static_cast<std::size_t>(size)))
            return false;
        ChunkRecord record;
        record.names = reinterpret_cast<const char*>(image.data() + offset);
        record.names_size = static_cast<std::uint32_t>(size);
        record.chunk_id = static_cast<std::int32_t>(LittleEndian::ReadU32(entry + 8));
        record.installed = entry[12] == 1;
        record.unused = LittleEndian::ReadU32(entry + 13);
        chunks.push_back(record);
    }
    // The records point into the image's block, which moving the vector keeps.
    m_image = std::move(image);
    m_chunks = std::move(chunks);
    m_loaded = true;
    return true;
}

bool ChunkInstaller::ReadDefinitionFile(const char* path) {
    ForgetDefinitions();
    qvFileHandle* file = path ? qv_FOpen(path, "rb") : nullptr;
    if (!file) return false;
    std::size_t size = 0;
    void* block = qv_File_ReadWhole(file, &size, true);
    qv_FClose(file);
    if (!block) return false;
    std::vector<std::uint8_t> image(static_cast<const std::uint8_t*>(block), static_cast<const std::uint8_t*>(block) + size);
    qv_Mem_Free(block);
    return ReadDefinitionImage(std::move(image));
}

int ChunkInstaller::GetChunkForFile(const char* file_name) const {
    if (!m_loaded || !file_name) return 0;
    for (const ChunkRecord& chunk : m_chunks) {
        // Each name was checked to end inside its entry when the table was built.
        for (std::uint32_t used = 0; used < chunk.names_size;) {
            const std::uint32_t length = LittleEndian::ReadU16(chunk.names + used);
            const char* name = chunk.names + used + 2;
            // The stored name is searched for file_name, not the reverse: asking for "map01" finds
            // an entry "DATA\MAP01.BIN". A short name may therefore match an earlier chunk than
            // the one meant.
            if (qv_StrStrNoCase(name, file_name)) return chunk.chunk_id;
            used += 2 + length;
        }
    }
    return -1;
}

bool ChunkInstaller::IsChunkInstalled(int chunk_id) const {
    // Without a table every id counts as installed; with one, an id that no record carries does
    // not.
    if (!m_loaded) return true;
    for (const ChunkRecord& chunk : m_chunks)
        if (chunk.chunk_id == chunk_id) return chunk.installed;
    return false;
}

}  // namespace QV

QV::ChunkInstaller* qv_ChunkInstaller_CreateStub() { return new (std::nothrow) QV::STUB_ChunkInstaller(); }

bool qv_ChunkDefinition_Load(QV::ChunkInstaller& installer, const char* path) { return installer.ReadDefinitionFile(path); }
