// QV::CLua: a Lua scripting context, through which the engine runs scripts, loads modules and calls Lua.
//
// A root context makes a Lua state (standard libraries base, package, table, string, math and debug; no
// io, no os), registers the engine's value types and global objects and gives itself a private
// environment over the shared globals. A child context runs on a new thread of a parent's state, shares
// its lock and gets a private environment over the parent's: it sees the parent's globals, while the
// globals it defines stay its own. Every context finds its modules through the content system
// (qv_LuaScriptSource.h), installs the context globals (print, require, the console helpers, ...) and
// doubles as the mini console's command parser.
//
// Scripts are downloaded code (mods): nothing in a state can load native code, start processes or read
// files by itself. package.loadlib, package.cpath, the native searchers and loadfile are removed; "dofile"
// and "require" go through the content system; load and loadstring refuse bytecode. Nor can a script
// reach what every context of the state shares: of the debug library only debug.traceback is left, no
// global hands out the registry (the dumps "rd", "tdir" and "tdc" write its values without running the
// script's tostring), class metatables are protected from getmetatable and setmetatable, and scripts
// cannot make userdata with finalizers of their own (newproxy is removed).
//
// Every entry point that runs script code does so in protected mode, and so does every host step that a
// script can make run script code (global look-ups, path walks, full collections: qv_LuaProtected.h); a
// failure is printed through the Lua "print" and the script log ("[lua] <text>") and answered 20. The
// last status is that of the last chunk load or protected call, success included (a require that failed
// inside a chunk that went on does not make the chunk a failure).
// Native exceptions raised inside Lua calls become script errors; with rethrow on (the default) the entry
// point raises "error somewhere within the lua" once the protected call has returned.
//
// Threads: one lock per Lua state, shared by the root context, its children, coroutines and stacks. Every
// operation takes it for its whole duration; functions called from Lua already hold it. A child must be
// destroyed before its parent.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/debugging/qv_ICommandParser.h"
#include "engine/debugging/qv_ILuaDebug.h"
#include "engine/debugging/qv_IPrintService.h"
#include "engine/scripting/state/qv_LuaChunk.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "engine/scripting/state/qv_LuaState.h"

namespace QV {

class IModuleDeallocator;

class CLua : public ICommandParser, public ILuaStateProvider {
public:
    // The environment key under which a context's environment holds the context.
    static constexpr int kContextKey = 4096;

    // A root context with a new state.
    CLua();
    // A child context on a new thread of the parent's state.
    explicit CLua(ILuaStateProvider* parent);
    CLua(const CLua&) = delete;
    CLua& operator=(const CLua&) = delete;
    ~CLua() override;

    // The context whose environment the running thread uses (null when none).
    static CLua* FromState(lua_State* L);

    // ---- ILuaStateProvider ----
    lua_State* GetLuaState() override { return m_state.getState(); }
    CLuaLock* GetLuaLock() override { return m_state.GetLuaLock(); }
    CLuaState& GetState() { return m_state; }

    // ---- ICommandParser: the console ----
    void parse(const char* line) override;
    void setOutput(IPrintService* output, int channel) override;
    void listLoadedModules(std::string* out) override;

    // Forgets every global the context defined (a fresh environment).
    void resetEnvironment();

    // ---- Running code (0 or 20) ----
    int require(const char* name);
    int requireOptional(const char* name);
    int dofile(const char* name);
    int dofile(const std::string& name) { return dofile(name.c_str()); }
    int reload(const char* name);
    int reloadOptional(const char* name);
    int reloadFromChunk(const char* name, CLuaChunk* chunk);
    // Runs a script file from inside Lua (the caller holds the lock): 0 after running, -2 when it did not
    // compile, -1 when it was not found (after raising the error in the calling script).
    int parseFile(lua_State* L, const char* path);
    // Runs text: 0 after running, -1 when it did not compile.
    int parseStream(const char* text);
    void runChunk(CLuaChunk* chunk);
    // Leaves the module's compiled function on L (0), or nil (-1; a load error's message below it).
    int loadModule(lua_State* L, const char* name);
    int refGlobal(const std::string& name);
    int refChunk(CLuaChunk* chunk);
    void setGlobalChunk(const std::string& name, CLuaChunk* chunk);
    void eraseGlobal(const std::string& name);
    void addRef(int reference);
    void releaseRef(int reference);
    bool checkCompiles(CLuaChunk* chunk);
    // Replaces the chunk's text by engine bytecode (0), or reports the compile error (its status).
    int compile(CLuaChunk* chunk);
    // The reference of the function the chunk's text compiles to (0 when it does not compile, reported
    // as compile does), as compile and then refChunk give it, without the round trip through bytecode
    // (a chunk that is already bytecode is loaded as refChunk does).
    int compileAndRef(CLuaChunk* chunk);

    // Queues a require of the module on a worker (its first upper-case letter lowered); 0.
    int requireAsync(const char* name);

    // ---- Modules ----
    bool isModuleLoaded(const char* name);
    void unloadModule(const char* name);
    void unloadModulesMatching(const char* pattern, void (*callback)(const char* name) = nullptr);
    // The same, telling the deallocator of each module unloaded (null: nobody is told).
    void unloadModulesMatching(const char* pattern, IModuleDeallocator* deallocator);
    // The script source's module search (for the context globals).
    std::unique_ptr<CLuaChunk> openModule(lua_State* L, const char* name);
    void cacheSet(const char* name, const CLuaChunk& chunk) { m_source.cacheSet(name, chunk); }
    int preload(const char* path) { return m_source.preload(path); }
    CLuaScriptSource& GetScriptSource() { return m_source; }

    // ---- Functions and output ----
    using Function = int (*)(CLuaStack& stack);
    void registerFunction(const char* name, Function function);
    using MemberFunction = int (CLua::*)(lua_State* L);
    void registerMemberFunction(const char* name, MemberFunction function);
    int memoryUsed();
    void collectGarbage();
    void write(const char* text, int channel);
    IPrinter* getOutputSink();
    void copyOutput(const CLua& other);
    void importClassTable(ILuaStateProvider* other, const char* class_name);
    static void setRethrowNativeExceptions(bool rethrow);
    int getLastStatus() const { return m_lastStatus; }
    void setLastStatus(int status) { m_lastStatus = status; }
    ILuaDebug* getDebugger() const { return m_debugger; }
    bool isDebugging() const { return m_debugging; }
    void setDebugger(ILuaDebug* debugger);
    bool isClosing() const { return m_closing; }

    // ---- The context globals (qv_LuaContextGlobals.cpp) ----
    int luaInfo(lua_State* L);
    int luaCprint(lua_State* L);
    int luaPrint(lua_State* L);
    int luaDofile(lua_State* L);
    int luaModload(lua_State* L);
    int luaModset(lua_State* L);
    int luaModreplace(lua_State* L);
    int luaNothing(lua_State* L);
    int luaRaiseError(lua_State* L);
    int luaTabledump(lua_State* L);
    int luaTdir(lua_State* L);
    int luaTdc(lua_State* L);
    int luaRd(lua_State* L);
    int luaMemUsed(lua_State* L);
    int luaTron(lua_State* L);
    int luaTroff(lua_State* L);
    int luaDbgBreak(lua_State* L);
    int luaDbgTrace(lua_State* L);
    int luaDbgOn(lua_State* L);
    int luaDbgOff(lua_State* L);
    int luaCacheRequire(lua_State* L);
    int luaCacheRelease(lua_State* L);
    int luaCachePurge(lua_State* L);
    int luaCacheDump(lua_State* L);
    int luaRequire(lua_State* L);
    int luaRequireOptional(lua_State* L);
    int luaWideFromBase32(lua_State* L);
    int luaStrictType(lua_State* L);
    int luaUIP(lua_State* L);

    // The body of "require" and "require_optional".
    int requireWrapper(lua_State* L, bool optional);
    // The loader in package.loaders[2].
    int modLoad(lua_State* L);
    // Prints the error on the top of L and tells an attached debugger of a run-time error event.
    void notifyError(lua_State* L);
    // The debug hook's work for this context.
    void onHook(lua_State* L, lua_Debug* record);

private:
    void initialise();
    // Unloads every loaded module whose name matches the pattern, telling unloaded of each.
    void unloadMatching(const char* pattern, const std::function<void(const char*)>& unloaded);
    // Tells the debugger (when one is attached) of a chunk about to be compiled; outside the lock.
    void registerChunk(const CLuaChunk* chunk);
    // Loads the chunk's text onto L, under the lock (0); or reports the compile error and leaves L as it
    // was (its status).
    int loadText(lua_State* L, CLuaChunk* chunk);
    void registerGlobals();
    void registerRootGlobals();
    void makeEnvironment();
    void restoreSharedEnvironment();
    void forgetSharedEnvironment();
    // Calls the global name with one text argument in protected mode (0 or 20).
    int callGlobalWithText(const char* global, const char* text);
    // A protected call of the function below nargs arguments; reports a failure and records the status
    // (a success too, unless record_success is false).
    int protectedCall(lua_State* L, int nargs, int nresults, bool record_success = true);
    // Calls the Lua "require" of the package library with name (protected); records and reports.
    int packageRequire(lua_State* L, const char* name, int nresults);
    void folderLoad(lua_State* L, const char* pattern);
    void printValues(lua_State* L, int first, int channel, bool newline);
    // The table dump of "tabledump"; raw: values written without the script's tostring.
    int tabledump(lua_State* L, bool raw);
    void dumpTable(lua_State* L, int index, bool with_metatable, int level, bool raw);

    ILuaDebug* m_debugger = nullptr;
    bool m_debugging = false;
    CLuaState m_state;
    IPrintService* m_output = nullptr;
    int m_outputChannel = 0;
    bool m_statementComplete = true;
    CLuaScriptSource m_source;
    bool m_closing = false;
    int m_lastStatus = 0;
    bool m_root = false;
    // Its address keys the registry entry holding the environment this context's environment covers.
    char m_environmentKey = 0;
};

}  // namespace QV

// The registry of live contexts: every context enters it when it gets a Lua state and leaves it when it
// goes. The first to enter makes the script debugger stub (when there is none), the last to leave
// deletes it. Null is ignored.
void qv_Lua_RegisterContext(QV::CLua* context);
void qv_Lua_UnregisterContext(QV::CLua* context);
// Runs a chunk on the active-data service's shared context (requireOptional), inside its use bracket.
void qv_Lua_RunChunk(const char* name);
// The shared context of the active-data service (null before it exists); and the hooks that make it.
QV::CLua* qv_Lua_GetSharedContext();
void qv_Lua_InstallActiveDataHooks();
// Raises a formatted error (at most 511 characters) through a stack bound to the context.
[[noreturn]] void qv_LuaError(QV::CLua* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
// With an object and a value on top of L: sets the field of the object's metatable (made when missing); the
// metatable replaces the object and the value is popped.
void qv_LuaSetMetaField(lua_State* L, const char* name);
// With a value V on top: sets package.loaded[name] and the variable at the module's dotted path to V (V stays).
void qv_LuaUnloadModule(lua_State* L, const char* name);
// The hook told of every script chunk loaded from a file or module: (bytes, size, path or module, stack).
using qvLuaFileLoadedHook = void (*)(const void* data, std::size_t size, const char* path, IStack& stack);
void qv_SetLuaFileLoadedHook(qvLuaFileLoadedHook hook);
qvLuaFileLoadedHook qv_GetLuaFileLoadedHook();
