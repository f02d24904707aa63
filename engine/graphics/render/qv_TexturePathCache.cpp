// The texture path cache.
#include "engine/graphics/render/qv_TexturePathCache.h"

#include "engine/content/front/qv_Content.h"

// Turns texture names into file paths through a map that remembers failures as well as successes,
// so the content system is asked only about names the map does not hold yet.
bool qv_Grid_FindTextureFile(const std::string& name, std::string& path, const QV::ContentContext* context) {
    static const char* const kExtensions[] = {"IMG", ""};
    return qv_Content_FindFile("#TEXTURE", kExtensions, name, path, false, context);
}

const char* qv_Grid_ResolveTexture(qvTexturePathCache* cache, const char* name, const QV::ContentContext* context) {
    if (!name) return nullptr;
    {
        qvLockGuard hold(cache->lock);
        const auto found = cache->paths.find(name);
        if (found != cache->paths.end()) return found->second ? found->second->c_str() : nullptr;
    }
    std::string path;
    const qvTexturePathLookup lookup = cache->lookup ? cache->lookup : qv_Grid_FindTextureFile;
    const bool resolved = lookup(name, path, context);
    // Another thread may have added the name while no lock was held. try_emplace then leaves that
    // entry alone, so text already handed out stays valid and this thread's path is dropped.
    qvLockGuard hold(cache->lock);
    // std::map keeps its values in place, so the returned text lives as long as the entry.
    const auto entry = cache->paths.try_emplace(name, resolved ? std::optional<std::string>(path) : std::nullopt).first;
    return entry->second ? entry->second->c_str() : nullptr;
}
