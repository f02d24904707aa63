// The ZIP-format archives' part of the file library's record (qvFilesState::zip): the archive kept open
// between look-ups, the backing table entries read through, the archive images held in memory, and the
// pre-loaded archives with their backing. Only the sources of engine/files/zip use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "engine/files/io/qv_FileHandle.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "engine/files/zip/qv_ZipPreLoad.h"
#include "engine/system/locks/qv_Mutex.h"

// The archive kept open between look-ups: its file (or its image in memory), path and flags.
struct qvZipArchiveCache {
    qvFileHandle* file = nullptr;
    const unsigned char* image = nullptr;
    std::size_t imageSize = 0;
    std::string path;
    std::uint32_t flags = 0;
    qvFileCallbacks table;  // the table the file was opened through
};

// The table entries read their archives through; unset: the file layer's table in force.
struct qvZipBackingTable {
    bool set = false;
    qvFileCallbacks table;
};

// The archive images held in memory, by path.
struct qvZipMemoryArchives {
    qvMutex lock;  // guards images
    std::map<std::string, qvZipMemoryArchive> images;
};

// The pre-loaded archives: their list, the table the pre-load backing replaced, the read cache, the
// asset hooks and the counters tests read.
struct qvZipPreloadState {
    qvRecursiveMutex lock;  // the list, the cache, the archives' file positions
    qvPreloadZip* first = nullptr;
    qvFileCallbacks saved{};         // the table the backing replaced
    unsigned char* cache = nullptr;  // kQvPreloadCacheBytes (engine heap), made on first use
    const qvFileHandle* cacheOwner = nullptr;
    qvPreloadAssetHooks hooks{};
    std::uint32_t cacheFills = 0;
    std::uint32_t streamStarts = 0;
    char name[kQvPreloadPathChars] = {};
};

struct qvZipState {
    qvZipArchiveCache archive;
    qvZipBackingTable backing;
    qvZipMemoryArchives memory;
    qvZipPreloadState preload;
};

// This part of the record (qv_Files_State() made on first use).
qvZipState& qv_Files_ZipState();
