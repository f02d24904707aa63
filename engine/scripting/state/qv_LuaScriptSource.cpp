/*
 * Turns a module name or path into a chunk of script text, looking in a shared cache before
 * reading a file. A name is lower-cased and converted, checked to stay inside the content tree,
 * resolved by the installed hook, then read and wrapped. The package search, preload and
 * cacheRequire all go through open(). Cache entries are keyed by module name or by resolved path,
 * so releasing and setting an entry must consider both keys. Each cache helper holds the lock for
 * a single operation, so when two states load the same file the later store replaces the earlier
 * one.
 */
#include "engine/scripting/state/qv_LuaScriptSource.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <map>

#include "engine/files/io/qv_FileIO.h"
#include "engine/scripting/state/qv_LuaLayer.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"

namespace {

// The hook receives no count, so the empty string must stay last.
const char* const kQvLuaScriptExtensions[] = {"LOL", "LUA", ""};

// The process-wide script cache (the layer record's): key (module name or content path) to chunk.
bool qvLuaCacheFind(const std::string& key, QV::CLuaChunk& out) {
    qvLuaLayer::ScriptCache& cache = qv_Lua_Layer().scripts;
    qvLockGuard<qvMutex> guard(cache.lock);
    const auto found = cache.chunks.find(key);
    if (found == cache.chunks.end()) return false;
    // The copy is made while the lock is held, so the caller's chunk does not depend on the entry
    // staying in the map.
    out = found->second;
    return true;
}

void qvLuaCacheStore(const std::string& key, const QV::CLuaChunk& chunk) {
    qvLuaLayer::ScriptCache& cache = qv_Lua_Layer().scripts;
    qvLockGuard<qvMutex> guard(cache.lock);
    cache.chunks.insert_or_assign(key, chunk);
}

bool qvLuaCacheErase(const std::string& key) {
    qvLuaLayer::ScriptCache& cache = qv_Lua_Layer().scripts;
    qvLockGuard<qvMutex> guard(cache.lock);
    return cache.chunks.erase(key) > 0;
}

// Reads a whole file through the file layer (empty when it cannot be opened or is empty).
std::string qvLuaReadFile(const std::string& path) {
    std::string bytes;
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    if (!file) return bytes;
    const std::uint64_t length = qv_FSize(file);
    // A file of 2 GiB or more leaves the buffer empty, which open() treats as not loaded.
    if (length > 0 && length < (1ull << 31)) {
        bytes.resize(static_cast<std::size_t>(length));
        // The outer resize trims the buffer to the count the read returned, so a short read leaves
        // no zero bytes at the end.
        bytes.resize(qv_FRead(file, bytes.data(), bytes.size(), false));
    }
    qv_FClose(file);
    return bytes;
}

}  // namespace

void qv_LuaScript_SetFileHooks(const qvLuaScriptFileHooks* hooks) { qv_Lua_Layer().file_hooks.store(hooks); }
void qv_LuaScript_SetFileBytecodeAllowed(bool allowed) { qv_Lua_Layer().file_bytecode_allowed.store(allowed); }

void qv_LuaScript_ListFolder(const char* folder, std::vector<qvLuaFolderEntry>& out) {
    out.clear();
    // The pointer is loaded once, so the null test and the call use the same table even if the
    // hooks are changed in between.
    const qvLuaScriptFileHooks* hooks = qv_Lua_Layer().file_hooks.load();
    if (folder && hooks && hooks->list_folder) hooks->list_folder(folder, out);
}

bool qv_LuaScript_FindRealPath(const std::string& name, std::string& out) {
    const qvLuaScriptFileHooks* hooks = qv_Lua_Layer().file_hooks.load();
    return hooks && hooks->real_path && hooks->real_path(name, out);
}

bool qv_LuaModuleNameToPath(const char* name, std::string& out) {
    out.clear();
    if (!name) return false;
    const std::size_t length = std::strlen(name);
    // A name of 259 characters passes and one of 260 fails with out left empty. The conversion
    // replaces characters one for one, so the result is never longer than the name.
    if (length > kQvLuaNameLimit) return false;
    std::string lower(name, length);
    // std::tolower is undefined for negative values, so a char above 127 has to pass through
    // unsigned char first.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t convert_end = lower.size();
    if (lower.size() >= 4) {
        const std::string tail = lower.substr(lower.size() - 4);
        // Leaves the dot of the extension out of the conversion: "a.b.lua" has 7 characters,
        // convert_end becomes 3, and only the dot at index 1 turns into a separator.
        if (tail == ".lua" || tail == ".lol") convert_end -= 4;
    }
    out = lower;
    for (std::size_t i = 0; i < convert_end; ++i) {
        if (out[i] != '.') continue;
        // Looks at text that is already converted, so of two dots in a row only the first changes:
        // "a..b" becomes "a\.b". In "..\x" both dots stay, and the confinement check then refuses
        // the path.
        const bool starts_segment = i == 0 || out[i - 1] == '\\';
        const bool before_separator = i + 1 < out.size() && out[i + 1] == '\\';
        if (!starts_segment && !before_separator) out[i] = '\\';
    }
    return true;
}

bool qv_LuaIsConfinedScriptPath(const std::string& path) {
    if (path.empty() || path.find(':') != std::string::npos) return false;
    if (path[0] == '\\' || path[0] == '/') return false;
    std::size_t start = 0;
    // The bound is inclusive because a path ending in a separator has one last empty segment at
    // start == size, where compare is still valid. The last segment sets start to size + 1, which
    // ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        // Whole segments are compared, so "a..b" passes while "a\..\b" is refused.
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

void qv_LuaScriptCache_Purge() {
    qvLuaLayer::ScriptCache& cache = qv_Lua_Layer().scripts;
    qvLockGuard<qvMutex> guard(cache.lock);
    cache.chunks.clear();
}

namespace QV {

bool CLuaScriptSource::findFile(const char* name, std::string& path, const char* root_override) const {
    path.clear();
    const qvLuaScriptFileHooks* hooks = qv_Lua_Layer().file_hooks.load();
    if (!name || !hooks || !hooks->find_file) return false;
    const std::string wanted(name);
    // Module lookups and open() both reach the find_file hook through this method, so the length
    // and confinement checks belong here, after any name conversion.
    if (wanted.size() > kQvLuaNameLimit || !qv_LuaIsConfinedScriptPath(wanted)) return false;
    return hooks->find_file(root_override ? root_override : m_root.c_str(), kQvLuaScriptExtensions, wanted, path);
}

bool CLuaScriptSource::findModule(const char* module, std::string& path, const char* root_override) const {
    std::string converted;
    if (!qv_LuaModuleNameToPath(module, converted)) return false;
    return findFile(converted.c_str(), path, root_override);
}

std::unique_ptr<CLuaChunk> CLuaScriptSource::open(const char* key, const char* path_or_name, bool add_to_cache,
                                                   const char* root_override) {
    auto chunk = std::make_unique<CLuaChunk>();
    // A hit on the key returns before path_or_name is looked at, so that argument may be null for
    // a cached module.
    if (key && qvLuaCacheFind(key, *chunk)) {
        chunk->setName(key);
        return chunk;
    }
    std::string found;
    if (!path_or_name || !findFile(path_or_name, found, root_override)) return nullptr;
    // Second lookup, by resolved path: it finds what preload stored and saves the read. The copy
    // may carry the name of whoever loaded it first, so it is renamed when a key is given.
    if (qvLuaCacheFind(found, *chunk)) {
        if (key) chunk->setName(key);
        return chunk;
    }
    std::string bytes = qvLuaReadFile(found);
    if (bytes.empty()) return nullptr;
    // Precompiled Lua chunks begin with the first byte of LUA_SIGNATURE, an escape character, so
    // that one byte is enough to refuse the file. The empty test above makes bytes[0] valid.
    if (bytes[0] == LUA_SIGNATURE[0] && !qv_Lua_Layer().file_bytecode_allowed.load()) {
        qv_Log("Script file holds bytecode and is not loaded: %s", found.c_str());
        return nullptr;
    }
    chunk->setText(bytes.data(), bytes.size());
    if (key) chunk->setName(key);
    chunk->setSourcePath(path_or_name);
    // Stored under the resolved path and not under key, so different names that resolve to the
    // same file share one entry.
    if (add_to_cache) qvLuaCacheStore(found, *chunk);
    return chunk;
}

std::unique_ptr<CLuaChunk> CLuaScriptSource::searchPackagePath(lua_State* L, const char* name, bool add_to_cache) {
    if (!name) return nullptr;
    lua_getglobal(L, "package");
    std::string templates;
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "path");
        // The text is copied before the pop, because Lua may free the string once it is off the
        // stack.
        if (const char* text = qv_LuaReadText(L, -1)) templates = text;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (templates.size() > kQvLuaNameLimit) return nullptr;
    // A local splitter: several states may search at once.
    std::size_t start = 0;
    // With "?.lua;lib\?.lua" and the name "a.b", the candidates convert to "a\b.lua" and then
    // "lib\a\b.lua". The key is checked inside open(), so an empty package.path finds nothing,
    // even for a module cached under its name.
    while (start <= templates.size()) {
        std::size_t end = templates.find(';', start);
        if (end == std::string::npos) end = templates.size();
        const std::string pattern = templates.substr(start, end - start);
        start = end + 1;
        if (pattern.empty()) continue;
        std::string candidate;
        for (char c : pattern) {
            if (c == '?') {
                candidate += name;
            } else {
                candidate += c;
            }
        }
        std::string converted;
        if (!qv_LuaModuleNameToPath(candidate.c_str(), converted)) continue;
        if (auto chunk = open(name, converted.c_str(), add_to_cache)) return chunk;
    }
    return nullptr;
}

std::unique_ptr<CLuaChunk> CLuaScriptSource::loadModule(lua_State* L, const char* name) {
    auto chunk = searchPackagePath(L, name, false);
    // A null name gives a null chunk, so the insert never builds a string from null.
    if (chunk) m_loadedNames.insert(name);
    return chunk;
}

int CLuaScriptSource::preload(const char* path) { return open(nullptr, path, true) ? 0 : 10; }

bool CLuaScriptSource::cacheRequire(const char* module, const char* root_override) {
    // Runs first so that a failed lookup below does not leave the old entry under the module name.
    cacheRelease(module);
    std::string converted;
    // A null module fails here, before the store below would use it as a key.
    if (!qv_LuaModuleNameToPath(module, converted)) return false;
    std::string found;
    if (!findFile(converted.c_str(), found, root_override)) return false;
    auto chunk = open(nullptr, converted.c_str(), false, root_override);
    if (!chunk) return false;
    qvLuaCacheStore(module, *chunk);
    return true;
}

void CLuaScriptSource::cacheRelease(const char* module) {
    if (!module) return;
    // One call removes at most one entry: when the module name had one, an entry under the file's
    // path stays and can still serve open().
    if (qvLuaCacheErase(module)) return;
    std::string found;
    if (findModule(module, found)) qvLuaCacheErase(found);
}

void CLuaScriptSource::cacheSet(const char* module, const CLuaChunk& chunk) {
    if (!module) return;
    // open() checks the module name before the path, so an old entry under the name would hide a
    // chunk stored below under the path.
    cacheRelease(module);
    std::string found;
    qvLuaCacheStore(findModule(module, found) ? found : std::string(module), chunk);
}

void CLuaScriptSource::dumpLoadedNames(IStack& stack) {
    auto& lua = static_cast<CLuaStack&>(stack);
    // The set is sorted, so names print in alphabetical order and not in load order, each once
    // however often it was loaded.
    for (const std::string& name : m_loadedNames) lua.printText(name.c_str());
}

}  // namespace QV
