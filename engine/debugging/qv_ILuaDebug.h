// ILuaDebug: the script debugger a Lua context reports to (the debugger stub, or a real debugger).
//
// A context forwards its debug events here when a debugger is attached: the hook events of the running
// scripts (a run-time error arrives as an event whose record reports -1), compile errors (the message on
// the top of the state), tracing and breaks, and every chunk it loads (so a chunk name leads back to a
// file and a line offset). The hook mask it answers is the one the context installs (0: no hook).
// The operations are declared in their slot order; the unnamed ones are hooks the engine never uses.
#pragma once

struct lua_State;
struct lua_Debug;

namespace QV {
class CLua;

// A chunk a context loaded: its name, the file it came from and the line its text starts at.
struct LuaChunkInfo {
    const char* name;
    const char* source;
    int line_offset;
};
}  // namespace QV

class ILuaDebug {
public:
    // A context attached itself to the debugger.
    virtual void OnAttach(QV::CLua* context) = 0;
    virtual void OnHookReserved1(lua_State* state) = 0;
    virtual void OnHookReserved2(lua_State* state) = 0;
    // A hook event (record filled with "Slun"); event -1 is a run-time error.
    virtual void OnHook(lua_State* state, lua_Debug* record) = 0;
    // A compile error; its message is on the top of the state.
    virtual void OnCompileError(lua_State* state) = 0;
    virtual void TraceOn(lua_State* state) = 0;
    virtual void TraceOff(lua_State* state) = 0;
    virtual void Break(lua_State* state) = 0;
    virtual void OnHookReserved8(lua_State* state) = 0;
    // A context loaded a chunk.
    virtual void RegisterChunk(QV::CLua* context, const QV::LuaChunkInfo& chunk) = 0;
    // The hook mask a context installs (0: none).
    virtual int GetHookMask() = 0;
    virtual void OnHookReserved11(lua_State* state) = 0;
    virtual ~ILuaDebug() = default;
};
