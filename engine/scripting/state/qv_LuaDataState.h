// QV::CLuaDataState: a fresh, closed Lua state for the data files a user can edit (the configuration
// file, tuning tables, mod lists).
//
// Such files are Lua source that only assigns values and tables to globals, but they lie in folders the
// user (or a downloaded mod) can write, so they are run as untrusted text, each in a state of its own:
//   - the state has the base, string, table and math libraries and nothing that reaches outside it: no
//     io, os, package, debug, require, module, dofile, loadfile, load or loadstring;
//   - precompiled chunks are refused (bytecode can break the virtual machine's invariants);
//   - a chunk may execute at most kQvLuaDataInstructionLimit instructions; past that every further
//     instruction raises, so a runaway loop (even one inside pcall) ends as a failed chunk instead of
//     hanging the caller;
//   - while a chunk runs, the state may hold at most kQvLuaDataMemoryLimit bytes; an allocation past
//     that fails as Lua's "not enough memory", so a chunk that builds text or tables without end fails
//     instead of taking the machine's memory. The reads after the run are not limited (they only walk
//     what the chunk left).
// After a successful run the caller reads the globals it wants as data trees or numbers.
//
// A file that is only ever written by the game itself as a table constructor (a saved profile, which may
// also arrive from another machine's cloud copy) needs no library at all: made with kNoLibraries, the
// state opens none, so its text can call nothing (not even print, pcall or string.rep) and can only build
// values, within the same instruction and memory limits.
//
// Threads: one state per object; the object belongs to the thread that made it.
#pragma once

#include <cstddef>
#include <string>

#include "engine/scripting/stack/qv_LuaTypes.h"

namespace QV {

class CDataObject;

// Instructions a data chunk may execute. A real tuning or configuration file needs a few thousand.
inline constexpr int kQvLuaDataInstructionLimit = 10000000;
// Bytes a data state may hold while its chunk runs; the largest saved profile or configuration holds a
// few hundred kilobytes.
inline constexpr std::size_t kQvLuaDataMemoryLimit = std::size_t{64} << 20;

class CLuaDataState {
public:
    // What the state opens: base, table, string and math without their loaders, or nothing.
    enum Libraries { kDataLibraries, kNoLibraries };

    explicit CLuaDataState(Libraries libraries = kDataLibraries);
    ~CLuaDataState();
    CLuaDataState(const CLuaDataState&) = delete;
    CLuaDataState& operator=(const CLuaDataState&) = delete;

    // Runs size bytes of text as one chunk named chunk_name ("=name" style names are taken as given).
    // 0 when it ran to its end; 20 when it did not compile, raised an error or ran too long, with the
    // Lua message in *error (when given).
    int Run(const char* text, std::size_t size, const char* chunk_name, std::string* error);
    int Run(const std::string& text, const char* chunk_name, std::string* error) {
        return Run(text.data(), text.size(), chunk_name, error);
    }

    // Adds the contents of the global table `name` under node (named fields as children, sequence
    // entries as elements); false, node untouched, when the global is missing or not a table.
    bool ReadGlobalTable(const char* name, CDataObject& node);
    // The global as an integer: a number truncated toward zero, a bool 0 or 1; false (value untouched)
    // for anything else.
    bool ReadGlobalInt(const char* name, int* value);
    // The global's type (LUA_TNIL when missing).
    int GlobalType(const char* name);

    lua_State* GetState() const { return m_state; }

private:
    // The bytes the state holds, and whether the limit applies now (only while a chunk runs).
    struct Budget {
        std::size_t used = 0;
        bool limited = false;
    };
    static void CountHook(lua_State* L, lua_Debug* record);
    static void* Allocate(void* budget, void* block, std::size_t old_size, std::size_t new_size);

    Budget m_budget;
    lua_State* m_state = nullptr;
};

}  // namespace QV
