// Archive metadata (the shader hash list) and file images.
#include "engine/content/front/qv_ContentMetadata.h"

#include "engine/content/front/qv_Content.h"
#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/device/qv_ShaderBlobProvider.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr const char* kHashListPath = ".METADATA\\Hash_csv.txt";
constexpr const char* kShaderArchiveName = "DATA_MISC\\PC\\Shader_000.ZAD";
constexpr const char* kMetadataFolder = ".METADATA";
constexpr std::size_t kTextureHeader = 16;

void Fill(qvFileImage* image, const std::uint8_t* bytes, std::size_t length) {
    if (!image) return;
    *image = {};
    if (!bytes || length == 0 || length > 0xFFFFFFFFu) return;
    image->data = static_cast<std::uint8_t*>(qv_Mem_AllocPlain(length));
    if (!image->data) return;
    std::memcpy(image->data, bytes, length);
    image->length = static_cast<std::uint32_t>(length);
}

// How much of a file is read at a time.
constexpr std::uint64_t kReadPieceBytes = 1u << 20;

// The first `size` bytes of the file (at most its size); empty when they cannot all be read. The buffer
// grows with the bytes that arrive, not with the size the handle claims (an archive entry's size is a
// claim), and running out of memory gives an empty result, logged.
std::vector<std::uint8_t> ReadFront(qvFileHandle* file, std::uint64_t size) {
    std::vector<std::uint8_t> bytes;
    if (!file) return bytes;
    size = std::min<std::uint64_t>(qv_FSize(file), size);
    qv_FSeek(file, 0, 0);
    try {
        while (bytes.size() < size) {
            const std::size_t at = bytes.size();
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kReadPieceBytes, size - at));
            bytes.resize(at + piece);
            if (qv_FRead(file, bytes.data() + at, piece, false) != piece) return {};
        }
    } catch (const std::bad_alloc&) {
        qv_Log("content: no memory for a file image of %llu bytes", static_cast<unsigned long long>(size));
        return {};
    }
    return bytes;
}

// The whole file from its start (at most limit bytes).
std::vector<std::uint8_t> ReadAll(qvFileHandle* file, std::uint64_t limit) { return ReadFront(file, limit); }

}  // namespace

void qv_Content_ParseHashList(const char* text, std::size_t size, qvHashList& out) {
    std::size_t at = 0;
    while (text && at < size) {
        const char* feed = static_cast<const char*>(std::memchr(text + at, '\n', size - at));
        if (!feed) {
            qv_Log("hash list: the last line has no line feed and is skipped");
            break;
        }
        const std::size_t length = static_cast<std::size_t>(feed - (text + at));
        // The character before the line feed (the carriage return) is dropped.
        const std::string line(text + at, length ? length - 1 : 0);
        at += length + 1;
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) {
            qv_Log("hash list: a line without a comma is skipped: \"%s\"", line.c_str());
            continue;
        }
        out[line.substr(comma + 1)].push_back(line.substr(0, comma));
    }
}

void qv_Content_ReadHashList(qvHashList& out) {
    qvFileHandle* file = qv_FOpen(kHashListPath, "rb");
    if (!file) return;
    const std::vector<std::uint8_t> bytes = ReadAll(file, 64u << 20);
    qv_FClose(file);
    qv_Content_ParseHashList(reinterpret_cast<const char*>(bytes.data()), bytes.size(), out);
}

int qv_Content_MountShaderArchiveFromMemory(void* image, std::size_t size) {
    return qv_Content_AddArchiveFromMemory(kShaderArchiveName, image, size, nullptr, nullptr, 0, true);
}

int qv_Content_MountShaderArchiveFromFile(const char* archivePath) {
    return qv_Content_AddArchive(archivePath, nullptr, nullptr, 0);
}

namespace {

// The shader archive's hash list, grouped by hash text: each name becomes an alias of the entry stored
// under its key, and the list a blob provider of the render device.
bool InstallShaderBlobs(const qvHashList& hashList) {
    qv_Content_AddAliases(hashList);
    return qv_Graphics_InstallShaderBlobProvider(hashList);
}

}  // namespace

int qv_Content_MountShaderMetadataFromMemory(void* image, std::size_t size) {
    return qv_Content_AddArchiveFromMemory(kShaderArchiveName, image, size, kMetadataFolder, kMetadataFolder, 0, true);
}

int qv_Content_MountShaderMetadataFromFile(const char* archivePath) {
    return qv_Content_AddArchiveFolder(kMetadataFolder, archivePath, kMetadataFolder, 0);
}

// The order of the steps: the metadata folder first (so that the hash list can be read), the list, then
// the whole archive, then its aliases.
bool qv_Content_LoadShaderArchiveFromMemory(void* image, std::size_t size) {
    // A missing archive (no image) mounts nothing; the provider then knows no name.
    const bool present = image && size != 0;
    if (present) qv_Content_MountShaderMetadataFromMemory(image, size);
    qvHashList hashList;
    qv_Content_ReadHashList(hashList);
    if (present) qv_Content_MountShaderArchiveFromMemory(image, size);
    return InstallShaderBlobs(hashList);
}

bool qv_Content_LoadShaderArchiveFromFile(const char* archivePath) {
    qv_Content_MountShaderMetadataFromFile(archivePath);
    qvHashList hashList;
    qv_Content_ReadHashList(hashList);
    qv_Content_MountShaderArchiveFromFile(archivePath);
    return InstallShaderBlobs(hashList);
}

void qv_Content_ReadTextureAtlasImage(qvFileHandle* file, qvFileImage* image) {
    if (!image) return;
    *image = {};
    std::uint8_t header[kTextureHeader + 4];
    if (!file) return;
    qv_FSeek(file, 0, 0);
    if (qv_FRead(file, header, sizeof header, false) != sizeof header) return;
    if (!(header[9] & 0x2)) return;
    const std::uint32_t block = QV::LittleEndian::ReadU32(header + kTextureHeader);
    const std::uint64_t total = std::uint64_t{block} + 20;
    if (block == 0 || total > qv_FSize(file)) return;
    const std::vector<std::uint8_t> bytes = ReadFront(file, total);
    if (bytes.size() != total) return;
    Fill(image, bytes.data(), bytes.size());
}

void qv_Content_ReadFileImage(qvFileHandle* file, qvFileImage* image) {
    const std::vector<std::uint8_t> bytes = ReadAll(file, 0xFFFFFFFFu);
    Fill(image, bytes.data(), bytes.size());
}

void qv_Content_ReadProtectedBlock(const std::uint8_t* block, std::size_t blockSize, qvFileImage* image, bool decipher,
                                   const std::uint8_t key[4]) {
    if (!image) return;
    *image = {};
    if (!block || blockSize < 12) return;
    const unsigned version = QV::LittleEndian::ReadU16(block + 2);
    const std::uint32_t length = QV::LittleEndian::ReadU32(block + 8);
    if (version <= 513 || length == 0 || length > blockSize - 12 || length > 0x7FFFFFFFu) return;
    if (!decipher) {
        Fill(image, block + 12, length);
        return;
    }
    if (!key) return;
    auto* out = static_cast<std::uint8_t*>(qv_Mem_AllocPlain(length));
    if (!out) return;
    if (qv_RC4_DecryptAt(block + 12, 0, static_cast<std::int32_t>(length), key, 4, out, nullptr) != 0) {
        qv_Mem_Free(out);
        return;
    }
    image->data = out;
    image->length = length;
}

void qv_Content_ReadProtectedFile(qvFileHandle* file, qvFileImage* image, bool decipher, const std::uint8_t key[4]) {
    const std::vector<std::uint8_t> bytes = ReadAll(file, 0xFFFFFFFFu);
    qv_Content_ReadProtectedBlock(bytes.data(), bytes.size(), image, decipher, key);
}

void qv_Content_FreeFileImage(qvFileImage* image) {
    if (!image || !image->data || image->length == 0) return;
    qv_Mem_Free(image->data);
    *image = {};
}
