/*
 * Holds one current archive in the shared zip state: selecting a different path tears down the old
 * one before filling in the new, and the getters return whatever is there.
 */
#include "engine/files/zip/qv_ZipArchiveCache.h"

#include <string>

#include "engine/files/zip/qv_ZipState.h"
#include "engine/files/zip/qv_ZipEntry.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"

void qv_ZipArchiveCache_Close() {
    qvZipArchiveCache& cache = qv_Files_ZipState().archive;
    // Select refreshes the table only after this close, so it is still the one that opened the
    // file.
    if (cache.file && cache.table.close) cache.table.close(cache.file);  // an image has no file to close
    cache.file = nullptr;
    cache.image = nullptr;
    cache.imageSize = 0;
    cache.path.clear();
}

bool qv_ZipArchiveCache_Select(const char* path, std::uint32_t flags, const char* mode) {
    qvZipArchiveCache& cache = qv_Files_ZipState().archive;
    // A hit ignores the flags and mode passed in; the archive keeps its earlier ones.
    if (path && !cache.path.empty() && cache.path == path) return true;
    qv_ZipArchiveCache_Close();
    if (!path) return false;
    cache.flags = flags;
    qvZipMemoryArchive image;
    if (qv_ZipMemoryArchives_Find(path, &image)) {
        cache.flags |= kQvFileFlag_MemoryArchive;
        cache.image = image.image;
        cache.imageSize = image.size;
    } else {
        qv_ZipEntry_GetBackingTable(&cache.table);
        cache.file = cache.table.open && mode ? cache.table.open(path, mode) : nullptr;
        // The path is still empty here, so selecting it again retries the open.
        if (!cache.file) return false;
    }
    cache.path = path;
    return true;
}

qvFileHandle* qv_ZipArchiveCache_GetFile() { return qv_Files_ZipState().archive.file; }
const unsigned char* qv_ZipArchiveCache_GetImage() { return qv_Files_ZipState().archive.image; }
std::size_t qv_ZipArchiveCache_GetImageSize() { return qv_Files_ZipState().archive.imageSize; }
// The pointer is into the cached string, so closing or selecting another archive can invalidate
// it.
const char* qv_ZipArchiveCache_GetPath() { return qv_Files_ZipState().archive.path.c_str(); }
std::uint32_t qv_ZipArchiveCache_GetFlags() { return qv_Files_ZipState().archive.flags; }
