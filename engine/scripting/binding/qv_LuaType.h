// QV::CLuaType<Traits>: a class seen by scripts as records: each Lua value is a full userdata holding a
// pointer to a record on the engine heap, with the class metatable registered under the class name.
// The material classes (the manager, its wrappers and their small sub-objects) are bound this way.
//
// A class is data: its traits give the class name, the record type, the method table (name and
// function rows, ended by a row without a name) and how a record is made and freed. The binding's
// operations are those every value type shares (qv_LuaValueBinding.h):
//   - registration: the global named exactly like the class becomes the constructor; the metatable gets
//     "___typename", one closure per row (its upvalue the row index), "__0" for a row named "__index",
//     the default "__gc" unless a row is named "__gc", and the generated "__index";
//   - the generated "__index": a method name (a raw field of the metatable) gives the method, anything
//     else runs the class's own "__index" row with the key as its only argument (nil without one);
//   - a method closure finds the record in its first argument (object:f() or object.f(object)), or in
//     the second when there are exactly two and the first is something else (the record then comes to
//     the method as a light userdata before the first argument); without one it raises "Attempt to call
//     null object (did you type '.' instead of ':') ?"; a method that leaves another number of values
//     than it returns raises "call parameter mismatch - too many or too few a parameter count declared in
//     call back";
//   - the global constructor ignores its arguments and pushes a new record (Traits::Create);
//   - the default "__gc" frees the record (Traits::Free) unless the engine heap is already shut down.
//
// Traits:
//     struct Traits {
//         using Record = ...;
//         static constexpr char kName[] = "...";
//         static const QV::LuaMethodEntry kMethods[];  // rows, ended by {nullptr, nullptr}
//         static Record* Create();                      // a new record; null when the heap fails
//         static void Free(Record* record);             // what the default "__gc" does
//     };
//
// Threads: registration, pushes and calls run under the state's lock.
#pragma once

#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/memory/qv_Memory.h"

namespace QV {

template <class Traits>
class CLuaType {
public:
    using Record = typename Traits::Record;

    // Registers the class on a state whose frame is empty (under its lock).
    static void Register(lua_State* L) { Binding::Register(L); }
    // The same under the host's lock.
    static void RegisterLocked(ILuaStateProvider& host) {
        CStack stack(host);
        Register(stack.getState());
    }
    // Pushes a new userdata holding the record with the class metatable (no null test).
    static void Push(lua_State* L, Record* record) { qv_LuaPushHandle(L, record, Traits::kName); }
    // Nil for a null record, otherwise as Push; returns the stack.
    static IStack& PushOrNil(IStack& stack, Record* record) {
        if (!record) {
            stack.return_nil();
            return stack;
        }
        Push(static_cast<CLuaStack&>(stack).getState(), record);
        return stack;
    }
    // A record as the global constructor makes one, without Lua.
    static Record* Create() { return Traits::Create(); }
    static const LuaMethodEntry* GetMethodTable() { return Traits::kMethods; }
    static const char* TypeName() { return Traits::kName; }

    // The record of the box a method receives (null for a record already freed).
    static Record* RecordOf(void* box) { return box ? static_cast<Record*>(static_cast<qvLuaHandleBox*>(box)->object) : nullptr; }

    // The C functions Lua calls.
    static int Construct(lua_State* L) { return Binding::Construct(L); }
    static int DefaultGc(lua_State* L) { return Binding::Collect(L); }
    static int DefaultIndex(lua_State* L) { return Binding::Index(L); }
    static int Dispatch(lua_State* L) { return Binding::MethodThunk(L); }
    // Runs row index of the table on the record's box with the values on the stack as its arguments and
    // checks its result count (the null-object error without a record).
    static int Invoke(lua_State* L, void* box, int index) { return qv_LuaValue_Dispatch(L, kType, box, index); }

private:
    static void CreateBox(IStack&, void* box) { static_cast<qvLuaHandleBox*>(box)->object = Traits::Create(); }
    static void FreeBox(void* box) {
        auto* handle = static_cast<qvLuaHandleBox*>(box);
        auto* record = static_cast<Record*>(handle->object);
        handle->object = nullptr;
        // After the engine heap has shut down nothing may be freed any more.
        if (record && qv_Mem_GetState() != QV_MEM_STATE_SHUT_DOWN) Traits::Free(record);
    }

    static const LuaValueType kType;
    using Binding = LuaValueBinding<kType>;
};

template <class Traits>
const LuaValueType CLuaType<Traits>::kType = {Traits::kName, Traits::kMethods, sizeof(qvLuaHandleBox),
                                                &CLuaType<Traits>::CreateBox, &CLuaType<Traits>::FreeBox};

}  // namespace QV
