// CLuaSimpleClass / CLuaClass: native classes exposed to scripts.
//
// A class T exposed to Lua derives from CLuaClass<T> as its first base and declares its Lua name and its
// method table:
//
//     class CThing : public QV::CLuaClass<CThing> {
//     public:
//         static constexpr const char* kLuaClassName = "CThing";
//         static const QV::LuaClassMethod<CThing> kLuaMethods[];   // {name, &CThing::Method}..., {nullptr, nullptr}
//         int Method(IStack& stack);                                // takes its arguments, pushes results
//     };
//
// RegisterClass makes the class metatable (registry slot 3): "___typename", one closure per method (its
// upvalue the method's row), "__0" for a row named "__index" (the class's own field reader), "__gc" (the
// class's own row, or the default, which deletes objects that a script made with the global constructor),
// and the generated "__index" (a raw look-up in the metatable, then the "__0" row). A default-constructible
// class also gets a global constructor of its name, unless it declares kLuaConstructible = false.
//
// Each object is seen in a state through one wrapper table (object cache, registry slot 1) whose field 0
// is a userdata (the object's cell) holding the object's address; a class whose scripts need every
// metamethod pushes the cell itself instead (PushCell). One object has one cell per state. The object remembers every state it
// has a cell in; its destructor releases it in each (qv_LuaHosts.h), which empties the cell itself, so a
// wrapper or cell a script kept (even one it took out of its wrapper) reports a null object instead of
// reaching freed memory. An object a script makes with the constructor is owned by its cell, which enters
// the state's table of cells only at its first native use (a method call, a read: before that native code
// cannot push the object), and the cell's collector releases the object in its state itself before it
// deletes it, under the lock the collector runs in; so an object made and dropped unseen costs no table
// entry and no lock. While a method or the field reader runs, the object's cell is the receiver
// (qv_LuaValueBinding.h): a reference the method hands out into the object (push_qvV3Ref of a member)
// keeps the cell alive and becomes an invalid reference once the object is gone. A method call checks that it has an object of this class ("Attempt to call null
// object (did you type '.' instead of ':') method %s in class %s?", or "Invalid object reference passed to
// C++" for a userdata of another class) and that the method left exactly the results it declared ("call
// parameter mismatch - too many or too few a parameter count declared, method %s in class %s").
//
// Threads: registration, pushes and calls run under the state's lock; an object may be destroyed on any
// thread that may take that lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>

#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/state/qv_LuaHosts.h"
#include "engine/scripting/state/qv_LuaState.h"

namespace QV {

template <class T>
struct LuaClassMethod {
    const char* name;
    int (T::*method)(IStack&);
};

// What the shared class functions need of a class.
struct LuaClassInfo {
    const char* name;
    const void* tag;
    int row_count;
    const char* (*row_name)(int row);
    std::size_t size;  // sizeof the class: the members its methods may hand out lie within
    // Records the cell on the top of the stack as the object's cell in the state (qv_Lua_TrackCell).
    void (*track)(lua_State* L, void* object);
};

// Shared bodies of the class template.
void qv_LuaClass_Register(lua_State* L, const LuaClassInfo& info, lua_CFunction thunk, lua_CFunction index,
                          lua_CFunction collect, lua_CFunction construct);
// The method row carried by the running closure (raises for a row outside the table).
inline int qv_LuaClass_Row(lua_State* L, const LuaClassInfo& info);
// The object behind argument 1 (a wrapper's field 0 or a userdata of the class; null for anything else),
// after removing argument 1, and in *cell its cell (null for anything else): the receiver of a call, through
// which the references a method hands out find the object (qv_LuaClass_CellOwner). A userdata of another
// class raises "Invalid object reference passed to C++".
inline void* qv_LuaClass_TakeSelf(lua_State* L, const LuaClassInfo& info, qvLuaCell** cell);
// qv_LuaClass_TakeSelf for every case but a wrapper whose cell is a tracked one of the class.
void* qv_LuaClass_TakeSelfGeneral(lua_State* L, const LuaClassInfo& info, qvLuaCell** cell);
// How the references made through a class's cell find the object (qv_LuaValueBox.h): through the cell
// while it holds one; no owner for none.
inline qvLuaMemberOwner qv_LuaClass_CellOwner(qvLuaCell* cell, std::size_t size) {
    if (!cell || !cell->box) return {};
    return {&qv_LuaClassCellObject, cell, size};
}
// Raises the null-object message naming the row and the class.
[[noreturn]] void qv_LuaClass_NullSelf(lua_State* L, const LuaClassInfo& info, int row);
// True for the collector's method name ("__gc").
bool qv_LuaClass_IsCollector(const char* methodName);
// Raises the result-count message naming the row and the class when count differs from the stack size.
void qv_LuaClass_CheckCount(lua_State* L, const LuaClassInfo& info, int row, int count);
// The generated "__index": (instance, key); pushes the metatable's raw field, or leaves (key) on the
// stack and returns the "__0" row to call on *self, whose cell is *cell (-1: the field is nil and has been
// pushed).
int qv_LuaClass_IndexRow(lua_State* L, const LuaClassInfo& info, void** self, qvLuaCell** cell);
// Pushes the object's wrapper; a new one's cell is tracked under key and its state noted in wraps.
void qv_LuaClass_Push(lua_State* L, const LuaClassInfo& info, const void* key, void* object, LuaWrapRecord& wraps);
// The instance reader: the object of the wrapper (or userdata) at position 1, which is removed. A wrapper
// without a valid object raises "Invalid object reference passed to C++"; anything else prints the call
// stack and gives null.
void* qv_LuaClass_Read(CLuaStack& stack, const LuaClassInfo& info);
// The userdata at position 1 when the script made its object (the default "__gc"): its object, handed
// over (the cell forgets it); else null. *tracked tells whether the cell was in the state's table of cells.
void* qv_LuaClass_TakeOwned(lua_State* L, const LuaClassInfo& info, bool* tracked);
// Pushes the object's cell in the state: the one tracked for key while it still reaches the object, else
// a new one, tracked under key with its state noted in wraps.
void qv_LuaClass_PushCell(lua_State* L, const LuaClassInfo& info, const void* key, void* object, LuaWrapRecord& wraps);
// Pushes a userdata owning object (the global constructor's result), with its state noted in wraps. The
// cell is recorded in the state's table of cells (as a wrapper's is) at its first native use: until native
// code has seen the object it cannot push it, and most objects a script makes are dropped unseen.
void qv_LuaClass_PushOwned(lua_State* L, const LuaClassInfo& info, const void* key, void* object,
                           LuaWrapRecord& wraps);

// Raises "Invalid object reference passed to C++".
[[noreturn]] void qv_LuaClass_InvalidReference(lua_State* L);

inline int qv_LuaClass_Row(lua_State* L, const LuaClassInfo& info) {
    // An upvalue that is no number reads as 0, as lua_tonumber gives it. The row is the number truncated
    // toward zero; one outside the table (or not a number) raises. Tested on the number itself, which
    // gives the same answers as converting it first.
    const lua_Number row = lua_tonumber(L, lua_upvalueindex(1));
    if (!(row > -1.0 && row < static_cast<lua_Number>(info.row_count))) qv_LuaClass_InvalidReference(L);
    return static_cast<int>(row);
}

inline void* qv_LuaClass_TakeSelf(lua_State* L, const LuaClassInfo& info, qvLuaCell** cell) {
    // Inline for the case of nearly every call, a wrapper whose field 0 is a cell of the class that native
    // code has seen before: the general function does everything again for any other.
    if (lua_type(L, 1) == LUA_TTABLE) {
        lua_rawgeti(L, 1, 0);
        auto* found = static_cast<qvLuaCell*>(lua_touserdata(L, -1));
        const bool plain = found && lua_objlen(L, -1) >= sizeof(qvLuaCell) && found->tag == info.tag && info.tag &&
                           (found->flags & (kQvLuaCellOwned | kQvLuaCellTracked)) != kQvLuaCellOwned;
        lua_settop(L, -2);
        if (plain) {
            lua_remove(L, 1);
            *cell = found;
            return found->box;
        }
    }
    return qv_LuaClass_TakeSelfGeneral(L, info, cell);
}

template <class T>
class CLuaSimpleClass {
public:
    CLuaSimpleClass() = default;
    // A copy is another object: it has not been wrapped.
    CLuaSimpleClass(const CLuaSimpleClass&) {}
    CLuaSimpleClass& operator=(const CLuaSimpleClass&) { return *this; }
    virtual ~CLuaSimpleClass() { m_wraps.ReleaseAll(this); }

    // The main thread of the first state that wrapped the object (null before its first push).
    lua_State* GetWrappingState() const { return m_wraps.First(); }
    // The states the object has cells in (for the binding).
    LuaWrapRecord& Wraps() { return m_wraps; }

private:
    LuaWrapRecord m_wraps;
};

template <class T, class = void>
struct LuaConstructible : std::is_default_constructible<T> {};
template <class T>
struct LuaConstructible<T, std::void_t<decltype(T::kLuaConstructible)>>
    : std::bool_constant<std::is_default_constructible_v<T> && T::kLuaConstructible> {};

template <class T>
class CLuaClass : public CLuaSimpleClass<T> {
public:
    static void RegisterClass(lua_State* L) {
        qv_LuaClass_Register(L, Info(), &MethodThunk, &Index, &Collect,
                             LuaConstructible<T>::value ? &Construct : nullptr);
    }
    // The same under the host's lock.
    static void RegisterClass(ILuaStateProvider& host) {
        CStack stack(host);
        RegisterClass(stack.getState());
    }

    // Pushes the object's wrapper (the same table every time while the object lives).
    static void Push(lua_State* L, T* object) {
        CLuaSimpleClass<T>* base = object;
        qv_LuaClass_Push(L, Info(), base, object, base->Wraps());
    }
    // Pushes the object's cell itself: a userdata of the class, the same one every time while the object
    // lives (the one inside its wrapper, when it has one). The methods take it as their object as they
    // take the wrapper. A userdata reaches every metamethod of the class, where a wrapper table does not:
    // Lua 5.1 asks "__len" of userdata only, and a field that a script assigns on a table never reaches
    // "__newindex" again.
    static void PushCell(lua_State* L, T* object) {
        CLuaSimpleClass<T>* base = object;
        qv_LuaClass_PushCell(L, Info(), base, object, base->Wraps());
    }
    static IStack& PushOrNil(IStack& stack, T* object) {
        if (!object) {
            stack.return_nil();
            return stack;
        }
        Push(static_cast<CLuaStack&>(stack).getState(), object);
        return stack;
    }
    // Registers the class afresh on the host and assigns the object's wrapper (nil for null) to the
    // dotted global name, under the host's lock.
    static void SetGlobal(ILuaStateProvider& host, const char* name, T* object) {
        CStack stack(host);
        RegisterClass(stack.getState());
        PushOrNil(stack, object);
        stack.setGlobalFromTop(name);
    }
    // The object behind argument 1 (removed); see qv_LuaClass_Read.
    static T* Read(CLuaStack& stack) { return static_cast<T*>(qv_LuaClass_Read(stack, Info())); }

    static const char* TypeName() { return T::kLuaClassName; }
    static const char* MethodName(int row) { return Methods()[row].name; }
    static const LuaClassMethod<T>* Methods() { return T::kLuaMethods; }
    static const void* Tag() { return &s_tag; }

    static int MethodThunk(lua_State* L) {
        return qv_LuaGuarded(L, [L] {
            // Named once: every call of Info() tests its initialisation again after each call into Lua.
            const LuaClassInfo& info = Info();
            const int row = qv_LuaClass_Row(L, info);
            qvLuaCell* cell = nullptr;
            void* self = qv_LuaClass_TakeSelf(L, info, &cell);
            const LuaReceiverScope receiver(L, qv_LuaClass_CellOwner(cell, sizeof(T)), TrackingKey(self), info.tag);
            return Call(L, info, self, row);
        });
    }
    static int Index(lua_State* L) {
        return qv_LuaGuarded(L, [L] {
            const LuaClassInfo& info = Info();
            void* self = nullptr;
            qvLuaCell* cell = nullptr;
            const int row = qv_LuaClass_IndexRow(L, info, &self, &cell);
            if (row < 0) return 1;
            const LuaReceiverScope receiver(L, qv_LuaClass_CellOwner(cell, sizeof(T)), TrackingKey(self), info.tag);
            return Call(L, info, self, row);
        });
    }
    static int Collect(lua_State* L) {
        return qv_LuaGuarded(L, [L] {
            bool tracked = false;
            if (T* object = static_cast<T*>(qv_LuaClass_TakeOwned(L, Info(), &tracked))) {
                // The release in this state is done here, under its lock, which the caller holds: a cell
                // that was never tracked is in no table (and the one being collected has left its table of
                // weak values already), so only a tracked one has entries to clear.
                CLuaSimpleClass<T>* base = object;
                lua_State* main = CLuaStack(L).getMainState();
                if (tracked) qv_Lua_ForgetObject(L, base);
                base->Wraps().ForgetFirst(main);
                delete object;
            }
            return 0;
        });
    }
    static int Construct(lua_State* L) {
        return qv_LuaGuarded(L, [L] {
            if constexpr (LuaConstructible<T>::value) {
                T* made = new T();
                try {
                    CLuaSimpleClass<T>* base = made;
                    qv_LuaClass_PushOwned(L, Info(), base, made, base->Wraps());
                } catch (...) {
                    delete made;  // Lua's memory error: the object has no owner yet
                    throw;
                }
            }
            return 1;
        });
    }

private:
    // The key the object's cell is tracked under: the base's address.
    static const void* TrackingKey(void* self) {
        return self ? static_cast<const CLuaSimpleClass<T>*>(static_cast<T*>(self)) : nullptr;
    }
    static int Call(lua_State* L, const LuaClassInfo& info, void* self, int row) {
        // Through a pointer: the class declares its table with an unknown bound.
        const LuaClassMethod<T>* methods = Methods();
        if (!self) {
            // The collector finishing the wrapper of an object that has gone is no script's call: there is
            // nothing to do, and an error raised there would fail whatever script call the collection ran in.
            if (qv_LuaClass_IsCollector(methods[row].name)) return 0;
            qv_LuaClass_NullSelf(L, info, row);
        }
        CLuaStack stack(L);
        const int count = (static_cast<T*>(self)->*methods[row].method)(stack);
        // The message is built out of line, only when the count is wrong.
        if (count != lua_gettop(L)) qv_LuaClass_CheckCount(L, info, row, count);
        return count;
    }
    static void Track(lua_State* L, void* object) {
        CLuaSimpleClass<T>* base = static_cast<T*>(object);
        qv_Lua_TrackCell(L, base, base->Wraps());
    }
    static const LuaClassInfo& Info() {
        static const LuaClassInfo info = {T::kLuaClassName, &s_tag, RowCount(), &MethodName, sizeof(T), &Track};
        return info;
    }
    static int RowCount() {
        int count = 0;
        const LuaClassMethod<T>* methods = Methods();
        while (methods[count].name) ++count;
        return count;
    }

    static inline const char s_tag = 0;
};

}  // namespace QV
