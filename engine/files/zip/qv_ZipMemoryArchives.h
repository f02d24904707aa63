// The registry of archives held wholly in memory. An image registered under an archive path makes the
// entry backing (qv_ZipEntry.h) read that archive's entries from memory instead of from the file.
//
// Paths are compared byte by byte. An image is owned by the registry (engine heap; freed with
// qv_Mem_Free when replaced or removed) unless it was registered as not owned, for images whose
// owner keeps them for the whole run.
//
// Threads: the content system changes the registry under its exclusive lock and opens entries under its
// shared lock, which keeps an image alive while an entry of it is open. The map itself also has a lock
// of its own, so that a look-up never sees it half changed.
#pragma once

#include <cstddef>

// A registered image as a look-up returns it.
struct qvZipMemoryArchive {
    const unsigned char* image = nullptr;
    std::size_t size = 0;
    bool not_owned = false;
};

// Registers the image under the path, replacing (and freeing, unless not owned) any earlier one; a null
// image only removes. A null path is ignored.
void qv_ZipMemoryArchives_Add(const char* path, void* image, std::size_t size, bool not_owned);
// Removes the path's image, freeing it unless it was registered as not owned; nothing when absent.
void qv_ZipMemoryArchives_Remove(const char* path);
// Copies the path's record out; false when the path is not registered.
bool qv_ZipMemoryArchives_Find(const char* path, qvZipMemoryArchive* out);
// Removes every image (each freed unless not owned).
void qv_ZipMemoryArchives_Clear();
