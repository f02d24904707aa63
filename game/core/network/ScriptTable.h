// CLuaSimpleScript: captures what a Lua script assigns to one of its tables, so native code can read the
// values later by name without going back to Lua.
//
// The networking library owns it; it sits in the lowest game library because the cameras, below the
// network code, read their settings through it.
//
// A native function that a script calls with a table passes its stack to ScriptTable_CreateFromStack,
// which gives the table a metatable and returns the new object (the caller keeps it). From then on every
// assignment of a key the table does not hold raw is captured into the object's data tree (a dotted key
// makes nested nodes): tables as trees, booleans, integral numbers as integers, other numbers as doubles,
// strings as strings; nil and other kinds change nothing. Reading such a key in Lua gives a copy table for
// a table node and nil for any other node, an unknown key gives 0. Fields the table held at creation stay
// raw in Lua and are not captured. Deleting the object detaches the table's handlers: a later use of the
// table's captured keys raises "Invalid object reference passed to C++".
//
// Threads: the Lua state's lock for the metamethods; native reads on the thread that owns the object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/data/qv_DataObject.h"

struct lua_State;
namespace QV {
class CLuaStack;
}

class CLuaSimpleScript {
public:
    explicit CLuaSimpleScript(std::string name);
    ~CLuaSimpleScript();
    CLuaSimpleScript(const CLuaSimpleScript&) = delete;
    CLuaSimpleScript& operator=(const CLuaSimpleScript&) = delete;

    // A read of an unknown field is logged from now on.
    void SetStrict() { m_strict = true; }
    bool IsStrict() const { return m_strict; }
    const std::string& GetName() const { return m_name; }
    QV::CDataObject* GetData() { return &m_root; }

    // The node of a field (a dotted name walks nested nodes), without creating it; a missing field gives
    // a shared empty table node (logged when strict) and found false.
    QV::CDataObject* FindField(const char* name, bool* found);
    // The node of a field, created when missing.
    QV::CDataObject* GetOrCreateField(const char* name);
    // Appends a string field's text, or a table field's list texts (from element 1 up) then its named
    // texts in name order; other fields add nothing.
    void GetStringList(const char* name, std::vector<std::string>& out);
    // Sets "__newindex", "__index" and "__tostring" of the table at the stack index to this object's
    // handlers.
    void SetMetamethods(lua_State* L, int metatable);

private:
    int LuaNewIndex(QV::CLuaStack& stack);
    int LuaIndex(QV::CLuaStack& stack);
    int LuaToString(QV::CLuaStack& stack);

    bool m_strict = false;
    std::string m_name;
    QV::CDataObject m_root;
    // Shared with the handlers, which refuse to run once it reads false.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Takes the table at position 1 ("expected table" for anything else), reads its "_NAME", makes the
// object and installs its handlers as the table's metatable.
CLuaSimpleScript* ScriptTable_CreateFromStack(QV::CLuaStack& stack);
// FindField without the found flag.
QV::CDataObject* ScriptTable_GetField(CLuaSimpleScript* table, const char* name);
