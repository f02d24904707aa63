// The content source's memory images of archives and its archive entry file objects.
#include "engine/content/tree/qv_ArchiveImageRegistry.h"

#include "engine/content/tree/qv_ContentDisk.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/files/zip/qv_ZipArchiveCache.h"
#include "engine/files/zip/qv_ZipEntry.h"
#include "engine/system/memory/qv_Memory.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace QV {

namespace {

// Paths are compared without regard to case; a null name, or a null or empty current path, matches
// nothing.
bool IsCurrentArchive(const char* name) {
    const char* current = qv_ZipArchiveCache_GetPath();
    return name && current && *current && strcasecmp(current, name) == 0;
}

// The node whose data a read uses: a multi-source entry reads its first alternative.
const ContentNode* DataNode(const ContentNode* node) {
    while (node && node->IsMultiSource() && node->alternatives) node = node->alternatives->node;
    // Nested multi-source entries are followed down to a plain one. A multi-source entry without
    // alternatives is returned itself, and a null node gives null, so callers test the result.
    return node;
}

}  // namespace

ArchiveImageRegistry::~ArchiveImageRegistry() { Clear(); }

bool ArchiveImageRegistry::RegisterImage(const char* name, void* data, std::size_t size, bool notOwned) {
    if (!name || !data) return false;
    qv_ZipMemoryArchives_Add(name, data, size, notOwned);
    // The current archive was opened from the old image or the file: later reads come from the new image.
    if (IsCurrentArchive(name)) {
        // The flags are read before the close so that the archive can be selected again just as it
        // was.
        const std::uint32_t flags = qv_ZipArchiveCache_GetFlags();
        qv_ZipArchiveCache_Close();
        qv_ZipArchiveCache_Select(name, flags, "rb");
    }
    return true;
}

// Fails for an unreadable or empty file. The bytes are moved from the temporary vector into a
// block of their own, because the image must outlive this call.
bool ArchiveImageRegistry::RegisterImageFromFile(const char* name) {
    if (!name) return false;
    std::vector<unsigned char> bytes;
    if (!qv_ContentDisk_ReadFile(name, bytes) || bytes.empty()) return false;
    void* image = qv_Mem_Alloc(bytes.size(), 0);
    if (!image) return false;
    std::memcpy(image, bytes.data(), bytes.size());
    // Passing false for notOwned hands the block over with the registration; nothing here frees it
    // afterwards.
    return RegisterImage(name, image, bytes.size(), false);
}

void ArchiveImageRegistry::ForgetImage(const char* name) {
    if (name) qv_ZipMemoryArchives_Remove(name);
}

bool ArchiveImageRegistry::FindImage(const char* name, qvZipMemoryArchive* out) const {
    return name && qv_ZipMemoryArchives_Find(name, out);
}

// Only reports a file that the cache has open already: it neither opens the node's archive nor
// switches to it, so null can also mean that another archive is current.
qvFileHandle* ArchiveImageRegistry::GetArchiveImage(const ContentNode* node) const {
    const ContentNode* data = DataNode(node);
    if (!data || !data->mount || data->mount->kind != kMountKind_Zad) return nullptr;
    if (!IsCurrentArchive(data->mount->archivePath.c_str())) return nullptr;
    return qv_ZipArchiveCache_GetFile();
}

void ArchiveImageRegistry::Clear() {
    // The cache closes a file it opened and leaves an image alone; it goes first, while its image is alive.
    qv_ZipArchiveCache_Close();
    qv_ZipMemoryArchives_Clear();
}

// Describes the entry to the zip layer from the node's recorded offset, sizes and method, without
// looking the name up in the archive. For a multi-source node both the mount and the numbers come
// from the first alternative, so they belong to the same archive.
qvFileHandle* ArchiveImageRegistry::OpenEntry(const ContentNode* node, const char* mode) {
    const ContentNode* data = DataNode(node);
    if (!data || !data->mount || !mode) return nullptr;
    qvZipEntry entry;
    entry.archive_path = data->mount->archivePath.c_str();
    entry.data_offset = data->offset;
    entry.compressed_size = data->storedSize;
    entry.uncompressed_size = data->size;
    entry.method = data->method;
    entry.source_flags = data->mount->flags;
    return qv_ZipEntry_Open(&entry, mode);
}

int ArchiveImageRegistry::CloseEntry(qvFileHandle* file) { return qv_ZipEntry_Close(file); }

std::size_t ArchiveImageRegistry::ReadEntry(void* buffer, std::size_t size, std::size_t count, qvFileHandle* file) {
    // A zero size or count, a null argument and a handle no longer in use all read as 0, before
    // the zip layer is called.
    if (!buffer || !file || size == 0 || count == 0 || !file->in_use) return 0;
    return qv_ZipEntry_Read(buffer, size, count, file);
}

int ArchiveImageRegistry::SeekEntry(qvFileHandle* file, std::int32_t offset, int origin) {
    return qv_ZipEntry_Seek(file, offset, origin);
}

std::uint32_t ArchiveImageRegistry::TellEntry(qvFileHandle* file) { return qv_ZipEntry_Tell(file); }

void ArchiveImageRegistry::RewindEntry(qvFileHandle* file) { qv_ZipEntry_Rewind(file); }

}  // namespace QV
