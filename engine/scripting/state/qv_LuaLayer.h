// qv_LuaLayer: the Lua layer's process-wide state, in one record.
//
// The live contexts and hosts, the script cache, the global property groups and their creators, the
// hooks that libraries above install, the type entries of static registration and the layer's switches
// all live here, each table with the lock that guards it beside it. Engine start-up (qv_Lua_Startup) and
// shut-down (qv_Lua_Shutdown) reset the record, so a second run of the engine in one process, or a test,
// starts from the same state as the first; nothing of the layer is kept in file-scope variables.
//
// What a reset keeps: the type entries, which static initialisation makes once per program, and the
// "noasserts" option. What it requires: no context or Lua state alive (asserted).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/scripting/state/qv_LuaChunk.h"
#include "engine/scripting/state/qv_LuaHostList.h"
#include "engine/system/locks/qv_Mutex.h"

namespace QV {
class CLua;
class CXMLScriptContext;
class ILuaGlobalProperty;
class IGlobalPropertyCreator;
class CLuaDBGStub;
class ILuaTypeEntry;
}  // namespace QV
class CLuaContentInterface;
struct qvLuaScriptFileHooks;
struct qvLuaContentHooks;
class IStack;
using qvLuaFileLoadedHook = void (*)(const void* data, std::size_t size, const char* path, IStack& stack);

struct qvLuaLayer {
    qvLuaLayer();
    ~qvLuaLayer();
    qvLuaLayer(const qvLuaLayer&) = delete;
    qvLuaLayer& operator=(const qvLuaLayer&) = delete;

    // Back to the state of a new process (keeping the type entries).
    void Reset();

    // The live contexts (the registry, ordered by address), so a context pointer taken from a state can be
    // checked before it is used, and the script debugger stub, which lives while any context does.
    struct Contexts {
        qvMutex lock;
        std::set<QV::CLua*> live QV_GUARDED_BY(lock);
        std::unique_ptr<QV::CLuaDBGStub> debug_stub QV_GUARDED_BY(lock);
    } contexts;

    // The owning states and where objects have cells.
    QV::LuaHostList hosts;

    // Chunks by module name or content path.
    struct ScriptCache {
        qvMutex lock;
        std::map<std::string, QV::CLuaChunk> chunks QV_GUARDED_BY(lock);
    } scripts;

    // Global property groups by the CRC-32 of their name (null: declared with a type that has no
    // creator), and the creators by type name.
    struct Properties {
        qvSharedMutex lock;
        std::map<std::uint32_t, std::unique_ptr<QV::ILuaGlobalProperty>> groups QV_GUARDED_BY(lock);
        std::map<std::string, QV::IGlobalPropertyCreator*> creators QV_GUARDED_BY(lock);
    } properties;

    // Types registered by static initialisation, in registration order.
    struct TypeEntries {
        qvMutex lock;
        std::vector<std::unique_ptr<QV::ILuaTypeEntry>> entries QV_GUARDED_BY(lock);
    } types;

    std::atomic<const qvLuaScriptFileHooks*> file_hooks{nullptr};
    std::atomic<bool> file_bytecode_allowed{false};
    std::atomic<qvLuaFileLoadedHook> file_loaded_hook{nullptr};
    std::atomic<bool> rethrow_native{true};
    std::atomic<std::uint32_t> chunk_counter{0};  // numbers the generated chunk names
    std::atomic<const qvLuaContentHooks*> content_hooks{nullptr};
    std::atomic<CLuaContentInterface*> content_interface{nullptr};
    // The game's script context, where parameter scripts and the chunks of game data run (published by
    // the application, which owns it).
    std::atomic<QV::CXMLScriptContext*> game_script_context{nullptr};
    // The "noasserts" option: script error windows are never shown. An option of the process, set by the
    // application's start-up, so a reset keeps it.
    std::atomic<bool> no_asserts{false};
};

// The record (made on first use, so static initialisation may register types).
qvLuaLayer& qv_Lua_Layer();
// Engine start-up and shut-down of the layer: both reset the record.
void qv_Lua_Startup();
void qv_Lua_Shutdown();
