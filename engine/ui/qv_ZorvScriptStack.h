// CZorvScriptStack: the stack a menu, an item or a stack raises its script events on.
//
// It holds the context's lock for its life. Menu events are raised both from the menu passes and from
// inside script calls (a boot script's push plays the menu's entrance, a menu's "initialise" adds items):
// a stack that worked on the running thread directly would push into, and clear, the frame of the script
// call in progress. So while a call is active on the context's thread (or its frame holds values), the
// stack works on a fresh thread of the same state, anchored in the registry until the stack goes; with no
// call active it uses the context's thread itself and leaves it empty.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include "engine/scripting/state/qv_LuaState.h"

class CZorvScriptStack {
public:
    explicit CZorvScriptStack(QV::ILuaStateProvider& provider);
    CZorvScriptStack(const CZorvScriptStack&) = delete;
    CZorvScriptStack& operator=(const CZorvScriptStack&) = delete;
    ~CZorvScriptStack();

    QV::CLuaStack& Get() { return m_stack; }
    // Whether the stack runs on a thread of its own (a script call was active).
    bool IsNested() const { return m_threadRef != kNoThread; }

private:
    static constexpr int kNoThread = -2;

    QV::CLuaLock* m_lock = nullptr;
    lua_State* m_home = nullptr;
    int m_threadRef = kNoThread;
    QV::CLuaStack m_stack;
};

// The first result a handler left on the stack, read with the stack's boolean read: false when it left
// none, and false (the read's mismatch error reported once) when the value is not a boolean.
bool qv_ZorvScript_ReadBoolResult(QV::CLuaStack& stack);
