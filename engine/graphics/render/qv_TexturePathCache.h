// The texture path cache of the prefetcher: texture names mapped to their resolved IMG paths, or to
// nothing when a name does not resolve, so that each name costs one content look-up however often it is
// asked for.
//
// Names resolve through the content system under the "#TEXTURE" folders with the extension "IMG". The
// look-up is a replaceable function so the owner (or a test) can count or redirect it.
//
// Threads: any thread; the map has its own lock, which is not held during a content look-up (two threads
// asking for the same new name at once may both look it up; the first answer stays).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "engine/system/locks/qv_Mutex.h"

namespace QV {
class ContentContext;
}

// Resolves a texture name to a path; false when it does not resolve.
using qvTexturePathLookup = bool (*)(const std::string& name, std::string& path, const QV::ContentContext* context);

struct qvTexturePathCache {
    qvMutex lock;
    std::map<std::string, std::optional<std::string>> paths QV_GUARDED_BY(lock);  // nullopt: does not resolve
    qvTexturePathLookup lookup = nullptr;  // null: the content system's look-up
};

// The resolved path of the name (cached), or null when it does not resolve. The text stays valid as long
// as the cache.
const char* qv_Grid_ResolveTexture(qvTexturePathCache* cache, const char* name, const QV::ContentContext* context);
// The content system's look-up: "#TEXTURE" folders, extension "IMG".
bool qv_Grid_FindTextureFile(const std::string& name, std::string& path, const QV::ContentContext* context);
