// qv_LuaValueBinding: engine value types as Lua classes.
//
// A value type (a wide string, a vector, a matrix, a handle) is described once by a QV::LuaValueType: its
// Lua name, its method table, how a box is made from constructor arguments and what its default garbage
// hook frees. QV::LuaValueBinding<Type> turns the description into the C functions Lua calls: the global
// constructor, "__gc", "__index" and the method thunk that every method closure shares. The bodies are
// shared functions taking the description, so each type costs a handful of one-line functions.
//
// Registration (under the state's lock, through the walk every binding shares: qv_LuaRegisterMetatable):
// the global named after the type becomes the constructor; the class metatable gets "___typename", one closure per method row (its upvalue the row index), "__0" for a
// row named "__index" (the type's own field reader, called for keys that are not method names), the
// default "__gc" unless a row is named "__gc", and the generated "__index".
//
// Calls: the thunk finds the object (argument 1 when it is a value of this type; for a two-operand
// metamethod whose first operand is something else, argument 2, which is replaced by a light userdata at
// position 1 so the method sees (marker, first operand)); a method called with '.' has no object and
// raises "Attempt to call null object (did you type '.' instead of ':') ?"; a userdata of another class in
// the object's place raises "Invalid object reference passed to C++". After the method ran, the number of
// results it declared must equal what it left on the stack, otherwise "call parameter mismatch - too many
// or too few a parameter count declared in call back" (so extra arguments are refused too).
#pragma once

#include <cstddef>

#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/stack/qv_LuaTypes.h"

class IStack;

namespace QV {

// One row of a method table: the method receives the box and the stack holding its arguments (the
// object already removed), pushes its results and returns how many. A row without a function belongs
// to a subsystem that installs it at start-up; until then calling it raises "<name> not available".
struct LuaMethodEntry {
    const char* name;
    int (*method)(void* box, IStack& stack);
};

struct LuaValueType {
    const char* name;
    const LuaMethodEntry* methods;  // ended by a row with a null name
    std::size_t box_size;           // bytes of the box kept in the value's userdata
    // Fills a new box (box_size bytes) from the constructor's arguments (the default value when there
    // are none).
    void (*create)(IStack& stack, void* box);
    // Releases what a box owns when its value is collected (null: it owns nothing).
    void (*release)(void* box);
    // Runs once a new value made by the constructor is on the top (null: nothing to do).
    void (*made)(lua_State* L, void* box) = nullptr;
};

// The shared bodies (each runs behind the exception barrier).
int qv_LuaValue_Construct(lua_State* L, const LuaValueType& type);
int qv_LuaValue_Collect(lua_State* L, const LuaValueType& type);
int qv_LuaValue_Index(lua_State* L, const LuaValueType& type);
int qv_LuaValue_MethodThunk(lua_State* L, const LuaValueType& type);
// Calls row `row` on box with the values on the stack as arguments and checks the result count.
int qv_LuaValue_Dispatch(lua_State* L, const LuaValueType& type, void* box, int row);
void qv_LuaValue_Register(lua_State* L, const LuaValueType& type, lua_CFunction construct, lua_CFunction collect,
                          lua_CFunction index, lua_CFunction thunk);

template <const LuaValueType& Type>
struct LuaValueBinding {
    static int Construct(lua_State* L) { return qv_LuaValue_Construct(L, Type); }
    static int Collect(lua_State* L) { return qv_LuaValue_Collect(L, Type); }
    static int Index(lua_State* L) { return qv_LuaValue_Index(L, Type); }
    static int MethodThunk(lua_State* L) { return qv_LuaValue_MethodThunk(L, Type); }
    static void Register(lua_State* L) { qv_LuaValue_Register(L, Type, &Construct, &Collect, &Index, &MethodThunk); }
    static const char* TypeName() { return Type.name; }
    static const LuaMethodEntry* Methods() { return Type.methods; }
    // A new value of the type over box (the caller's box: the value's collection frees it only as the
    // type's release says); PushOrNil pushes nil for a null box.
    static void Push(lua_State* L, void* box) { qv_LuaPushCell(L, box, Type.name); }
    static void PushOrNil(lua_State* L, void* box) {
        if (box) {
            Push(L, box);
        } else {
            lua_pushnil(L);
        }
    }
    // The strict read of argument 1 (qv_LuaReadBox) and its form that takes a nil as null.
    static void* Read(CLuaStack& stack) { return qv_LuaReadBox(stack, Type.name); }
    static void* ReadOrNil(CLuaStack& stack) { return qv_LuaReadBoxOrNil(stack, Type.name); }
};

}  // namespace QV

namespace QV {

// Makes a Lua value the receiver for the life of the scope: the value whose own field reader or method
// is running, through which the references that reader or method hands out into its object are found
// (qv_LuaPushMemberRef), so that they stop with the object. Every binding that hands out member
// references opens one around its calls: the value types' field reader and their methods on object
// values and tracked handles, the bound classes (their object's cell), the pedestrian records. Scopes
// nest (a method may run a script that calls other methods meanwhile, of this state or another): the
// innermost scope of a state's universe on the calling thread is its receiver, and the previous one
// comes back at the end. A receiver kept any longer would keep the last value read from alive.
//
// Threads: a scope belongs to the thread that made it (it lives on its stack), under the state's lock.
class LuaReceiverScope {
public:
    // The value at index, whose members are found through owner (an owner without objectOf: none are).
    LuaReceiverScope(lua_State* L, int index, const qvLuaMemberOwner& owner);
    // The same with the owner its cell gives (qv_LuaCellMemberOwner).
    LuaReceiverScope(lua_State* L, int index);
    // A receiver that is an object's tracked cell (qv_LuaHosts.h: key and tag), found there when a
    // reference needs it: the cheap form for the bound classes, whose every call opens one (a null key
    // finds no cell: references are plain).
    LuaReceiverScope(lua_State* L, const qvLuaMemberOwner& owner, const void* tracked_key, const void* tag)
        : m_lua(L),
          m_owner(owner),
          m_outer(t_current),
          m_tracked(true),
          m_trackedKey(tracked_key),
          m_trackedTag(tag) {
        t_current = this;
    }
    ~LuaReceiverScope() {
        t_current = m_outer;
        if (!m_tracked) ForgetValue();
    }
    LuaReceiverScope(const LuaReceiverScope&) = delete;
    LuaReceiverScope& operator=(const LuaReceiverScope&) = delete;

    const qvLuaMemberOwner& Owner() const { return m_owner; }
    // The state the scope is in, and the scope it is nested in on this thread (of any state; null for
    // none).
    lua_State* State() const { return m_lua; }
    const LuaReceiverScope* Outer() const { return m_outer; }
    // Whether the receiver is a tracked cell (else its value waits in the registry under the scope), and
    // that cell's key and tag.
    bool IsTrackedCell() const { return m_tracked; }
    const void* TrackedKey() const { return m_trackedKey; }
    const void* TrackedTag() const { return m_trackedTag; }

    // The innermost scope on this thread (of any state).
    static const LuaReceiverScope* Current() { return t_current; }

private:
    // The registry entry of a value that is no tracked cell goes with the scope.
    void ForgetValue();

    // The innermost scope on this thread. The tracked form and the end of a scope are inline: every call
    // of a bound class's method opens one.
    static inline thread_local const LuaReceiverScope* t_current = nullptr;

    lua_State* m_lua;
    qvLuaMemberOwner m_owner;
    const LuaReceiverScope* m_outer;
    bool m_tracked = false;
    const void* m_trackedKey = nullptr;
    const void* m_trackedTag = nullptr;
};

}  // namespace QV

// Pushes the value of the innermost receiver scope (nil outside one): a reference into that value
// anchors it, so the value outlives the reference.
void qv_LuaValue_PushReceiver(lua_State* L);
// How that value reaches its object (no objectOf outside a scope or for a value that owns no members).
qvLuaMemberOwner qv_LuaValue_ReceiverOwner(lua_State* L);
