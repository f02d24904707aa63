/*
 * Keeps a map from archive path to in-memory image and settles who frees each image. Records leave
 * the map under registry.lock, but their blocks are freed after it is released. A look-up copies
 * the record and not the image, so the pointer it returns lasts only until that path is replaced,
 * removed or cleared.
 */
#include "engine/files/zip/qv_ZipMemoryArchives.h"

#include <map>
#include <string>

#include "engine/files/zip/qv_ZipState.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// The image came in as a plain void pointer, so the const_cast only undoes the const that Add put
// on.
void FreeImage(const qvZipMemoryArchive& record) {
    if (!record.not_owned) qv_Mem_Free(const_cast<unsigned char*>(record.image));
}

}  // namespace

void qv_ZipMemoryArchives_Add(const char* path, void* image, std::size_t size, bool not_owned) {
    if (!path) return;
    qvZipMemoryArchives& registry = qv_Files_ZipState().memory;
    qvZipMemoryArchive replaced;
    bool had = false;
    {
        qvLockGuard guard(registry.lock);
        auto found = registry.images.find(path);
        if (found != registry.images.end()) {
            replaced = found->second;
            had = true;
            registry.images.erase(found);
        }
        if (image) registry.images[path] = qvZipMemoryArchive{static_cast<const unsigned char*>(image), size, not_owned};
    }
    // Registering the same owned image again must not free the block it now holds.
    if (had && replaced.image != image) FreeImage(replaced);
}

// The null image makes Add stop after erasing, so removal and replacement share one freeing path.
void qv_ZipMemoryArchives_Remove(const char* path) { qv_ZipMemoryArchives_Add(path, nullptr, 0, false); }

bool qv_ZipMemoryArchives_Find(const char* path, qvZipMemoryArchive* out) {
    if (!path) return false;
    qvZipMemoryArchives& registry = qv_Files_ZipState().memory;
    qvLockGuard guard(registry.lock);
    auto found = registry.images.find(path);
    if (found == registry.images.end()) return false;
    if (out) *out = found->second;
    return true;
}

void qv_ZipMemoryArchives_Clear() {
    qvZipMemoryArchives& registry = qv_Files_ZipState().memory;
    std::map<std::string, qvZipMemoryArchive> images;
    {
        qvLockGuard guard(registry.lock);
        // After the swap other threads already see an empty registry while the images are freed.
        images.swap(registry.images);
    }
    for (const auto& entry : images) FreeImage(entry.second);
}
