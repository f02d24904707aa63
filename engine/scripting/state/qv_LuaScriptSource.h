// qv_LuaScriptSource: where scripts come from. Module names become content paths, files are found through
// the content system and read through the file layer, and a process-wide cache keeps chunks by module name
// or content path.
//
// The content system sits above this library, so it answers through hooks that engine start-up installs
// (qv_LuaScript_SetFileHooks): finding a script under a content root macro ("#LUASCRIPT") with the
// extensions "LOL" then "LUA", listing the files of a content folder, and the real path of a script
// file (for the script debugger stub's chunk table). Without hooks no script is found.
//
// Module names map to paths by lower-casing and turning each '.' into '\' (a '.' that starts a path segment
// or comes before a '\' stays, and a trailing ".lua" or ".lol" stays the extension): a.b.c -> a\b\c,
// a.b.lua -> a\b.lua. Names, package paths and folder patterns are limited to 259 characters. Every name
// that reaches the content system must stay inside the content tree: no drive or ':' , no leading
// separator, no ".." segment; anything else is treated as not found. Script files holding bytecode are
// refused unless the application allowed them (bytecode is not verified by Lua; only the engine's own
// compiled chunks, from its in-process cache, are trusted).
//
// Threads: the cache has its own lock and hands out copies; everything else runs under the Lua state's lock.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/scripting/state/qv_LuaChunk.h"

class IStack;

// A file of a listed content folder: its file name (with extension) and the search's match text.
struct qvLuaFolderEntry {
    std::string name;
    std::string match;
};

struct qvLuaScriptFileHooks {
    // Resolves name under the content root macro with the extensions (ended by ""); out: the path to open.
    bool (*find_file)(const char* root, const char* const* extensions, const std::string& name, std::string& out);
    // The files of a content folder (not recursive).
    void (*list_folder)(const char* folder, std::vector<qvLuaFolderEntry>& out);
    // The real path (on disk or in an archive) of a script file named with or without its ".lua".
    bool (*real_path)(const std::string& name, std::string& out);
};

// Installs the hooks (null removes them); the table must stay valid while installed.
void qv_LuaScript_SetFileHooks(const qvLuaScriptFileHooks* hooks);
// Whether script files holding (engine) bytecode are accepted (off by default).
void qv_LuaScript_SetFileBytecodeAllowed(bool allowed);

inline constexpr std::size_t kQvLuaNameLimit = 259;

// The content path of a module name; false when the name is longer than the limit.
bool qv_LuaModuleNameToPath(const char* name, std::string& out);
// The files of a content folder through the hook (nothing without one).
void qv_LuaScript_ListFolder(const char* folder, std::vector<qvLuaFolderEntry>& out);
// The real path of a script file through the hook; false without a hook or when it is not found.
bool qv_LuaScript_FindRealPath(const std::string& name, std::string& out);
// Whether a path stays inside the content tree (see above).
bool qv_LuaIsConfinedScriptPath(const std::string& path);
// Frees every cached chunk.
void qv_LuaScriptCache_Purge();

namespace QV {

class CLuaScriptSource {
public:
    static constexpr const char* kDefaultRoot = "#LUASCRIPT";

    const std::string& root() const { return m_root; }
    void setRoot(const std::string& root) { m_root = root; }
    const std::set<std::string>& loadedNames() const { return m_loadedNames; }

    bool findFile(const char* name, std::string& path, const char* root_override = nullptr) const;
    bool findModule(const char* module, std::string& path, const char* root_override = nullptr) const;
    // The chunk for key (cache first) or for pathOrName found under the root; a found file is read and,
    // with add_to_cache, cached under its path. Null when nothing is found.
    std::unique_ptr<CLuaChunk> open(const char* key, const char* path_or_name, bool add_to_cache,
                                    const char* root_override = nullptr);
    // Tries the templates of package.path ('?' replaced by the name); a chunk cached under the module name
    // is found before any template.
    std::unique_ptr<CLuaChunk> searchPackagePath(lua_State* L, const char* name, bool add_to_cache);
    // searchPackagePath without caching; the delivered name is remembered.
    std::unique_ptr<CLuaChunk> loadModule(lua_State* L, const char* name);
    // 0 when the path was found (and cached), 10 when not.
    int preload(const char* path);
    // Places the module's file in the cache under the module name; false when it is not found.
    bool cacheRequire(const char* module, const char* root_override = nullptr);
    void cacheRelease(const char* module);
    void cacheSet(const char* module, const CLuaChunk& chunk);
    // Prints every delivered module name through the Lua "print".
    void dumpLoadedNames(IStack& stack);

private:
    std::string m_root = kDefaultRoot;
    std::set<std::string> m_loadedNames;
};

}  // namespace QV
