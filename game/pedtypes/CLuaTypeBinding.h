// CLuaTypeBinding<T>: how a pedestrian type record class T is seen from Lua: its constructor global, its
// class metatable and the functions behind it, and the pushes and reads native code uses.
//
// A class T declares
//     static constexpr const char* LuaClassName = "T";         // global, metatable key, "___typename"
//     static const LuaMethodEntry<T> LuaMethods[];             // {"__index", &T::Index} ... {nullptr, nullptr}
// Every pedestrian class lists "__index" (0), "__newindex" (1), "__gc" (2) and "__tostring" (3); each
// method takes the current call's stack and returns how many results it left there.
//
// The class metatable holds exactly: "___typename", "__0" (the index of the "__index" entry), one
// CallMethod closure per other entry (its one upvalue the entry's index), DefaultGc as "__gc" when no entry
// has that name, and Index as "__index". Scripts reach it through getmetatable. Metamethods carry their
// method's index, so a call indexes LuaMethods directly; a field read costs two raw look-ups in the
// metatable (the key, then "__0") before T's "__index" runs. Every push makes a new userdata: one object
// pushed twice gives two values that are not "==".
//
// The userdata block (PedTypeCell, 24 bytes on 64-bit) holds the object address, the class's tag and an
// optional anchor reference:
//   - an object made by the constructor global is owned through its anchor: it is deleted when the last
//     userdata that refers to it (its own, or a view of one of its members pushed while one of its methods
//     runs) has been collected;
//   - an element of a list refers to the list's token: clearing or destroying the list makes every such
//     userdata stale ("Invalid object reference passed to C++"), never a dangling pointer;
//   - an object pushed by native code outside such a method has no anchor: native code owns it and must
//     outlive every Lua value that refers to it.
// A vector a method hands out by reference into its record (a mode's "Range") is a member reference
// found through the record's userdata (qv_LuaValueBox.h): it keeps that userdata alive, as a view of a
// member record does, and becomes an invalid reference once the userdata's list token goes stale.
// A value is taken as an object of T only when it is a full userdata of this binding whose cell carries
// T's tag and whose metatable is a pedestrian class metatable: another class's object, a light userdata or
// any other userdata is refused, so a script can never hand one record where another is expected.
//
// Errors (raised as Lua errors through the stack's error operation; the object keeps what the method had
// changed already):
//   - no object of T where a method needs one: "Attempt to call null object (did you type '.' instead of
//     ':') ?";
//   - a method whose result count differs from what it left: "call parameter mismatch - too many or too
//     few a parameter count declared in call back";
//   - a method index outside the table (a script rewrote "__0"): "method index N out of range in class T".
//
// Threads: everything runs on the thread that holds the Lua state's lock; the collector functions run
// inside Lua's collector on that thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "game/pedtypes/PedFieldTable.h"

template <class T>
struct LuaMethodEntry {
    const char* name;
    int (T::*method)(IStack&);
};

// The life of what a userdata refers to, shared by every userdata of one owner: an owned object (deleted
// with the last reference) or a list's token (made stale when the list clears or goes). Counted
// atomically: lists may be destroyed by native code on another thread than the one collecting.
class CPedRefAnchor {
public:
    using Destroy = void (*)(void* object);

    // An anchor owning object (deleted through destroy with the last reference); one reference held.
    static CPedRefAnchor* MakeOwner(void* object, Destroy destroy);
    // A live token without an object; one reference held.
    static CPedRefAnchor* MakeToken();

    void Retain();
    // Drops one reference; the last one deletes the owned object and the anchor.
    void Release();
    // Marks every userdata referring here as stale.
    void Invalidate();
    bool Alive() const;

private:
    CPedRefAnchor(void* object, Destroy destroy);
    ~CPedRefAnchor() = default;

    void* m_object;
    Destroy m_destroy;
    std::atomic<int> m_refs{1};
    std::atomic<bool> m_alive{true};
};

// A list's token (see above): renewed by a clear, made stale by destruction; a copy has its own.
class CPedListToken {
public:
    CPedListToken() : m_anchor(CPedRefAnchor::MakeToken()) {}
    CPedListToken(const CPedListToken&) : CPedListToken() {}
    CPedListToken& operator=(const CPedListToken&) {
        Renew();
        return *this;
    }
    ~CPedListToken() { Retire(); }

    // Makes every element userdata handed out so far stale.
    void Renew() {
        CPedRefAnchor* fresh = CPedRefAnchor::MakeToken();
        Retire();
        m_anchor = fresh;
    }
    CPedRefAnchor* Anchor() const { return m_anchor; }

private:
    void Retire() {
        m_anchor->Invalidate();
        m_anchor->Release();
    }
    CPedRefAnchor* m_anchor;
};

// The userdata block of a pedestrian record.
struct PedTypeCell {
    void* object;           // the record (null: pushed as null)
    CPedRefAnchor* anchor;  // one reference, or null for a natively owned record
    const void* klass;      // the class's tag
};

// ---- The shared bodies of the template (PedTypeBinding.cpp) -----------------------------------------------
// The cell of the value at index when it is a record of the class with tag klass (see the header); else null.
PedTypeCell* qv_PedType_CellAt(lua_State* L, int index, const void* klass);

// Pushes a new userdata of the class: the cell holds object, a new reference of anchor (when not null) and
// klass; its metatable is the one registered under class_name (none when there is none).
void qv_PedType_PushCell(lua_State* L, void* object, CPedRefAnchor* anchor, const void* klass, const char* class_name);
// The anchor that a push of object should share: the running method's own object's anchor when object lies
// inside that object (the object itself or one of its members), else null.
CPedRefAnchor* qv_PedType_AnchorFor(const void* object);
// How the references a method of the cell's record hands out into it (push_qvV2Ref of a member) find the
// record while the userdata is the receiver (qv_LuaValueBinding.h): through the cell, so that they keep
// the userdata (and so an owned record) alive and stop when the cell is emptied or its list's token goes
// stale. No owner for null.
qvLuaMemberOwner qv_PedType_MemberOwner(PedTypeCell* cell, std::size_t size);
// Drops the cell's reference and empties it (a collected or explicitly finalised userdata).
void qv_PedType_ReleaseCell(PedTypeCell& cell);
// Registers a class: the constructor global, the metatable from the method names (rows 0 to count - 1),
// "__0", the closures, the default collector unless a name is "__gc", and the index handler.
void qv_PedType_Register(lua_State* L, const char* class_name, int count, const char* (*name)(int row),
                         lua_CFunction construct, lua_CFunction call_method, lua_CFunction index,
                         lua_CFunction default_gc);
// Reads a method index as the binding does: a number or numeric string truncated toward zero, else 0.
long long qv_PedType_ReadIndex(lua_State* L, int index);
[[noreturn]] void qv_PedType_NullObject(lua_State* L);
[[noreturn]] void qv_PedType_InvalidReference(lua_State* L);
[[noreturn]] void qv_PedType_IndexOutOfRange(lua_State* L, long long method, const char* class_name);
[[noreturn]] void qv_PedType_CountMismatch(lua_State* L);
// The Lua state under a pedestrian binding's stack (a stack of another kind is refused with an error).
lua_State* qv_PedType_State(IStack& stack);

// While a method of a record runs: that record and its anchor, so that pushes of it or of its members keep
// it alive. Nested dispatches stack.
class CPedDispatchScope {
public:
    CPedDispatchScope(const void* object, std::size_t size, CPedRefAnchor* anchor);
    CPedDispatchScope(const CPedDispatchScope&) = delete;
    CPedDispatchScope& operator=(const CPedDispatchScope&) = delete;
    ~CPedDispatchScope();

private:
    friend CPedRefAnchor* qv_PedType_AnchorFor(const void* object);
    const void* m_object;
    std::size_t m_size;
    CPedRefAnchor* m_anchor;
    CPedDispatchScope* m_outer;
};

template <class T>
class CLuaTypeBinding {
public:
    // ---- Registration -------------------------------------------------------------------------------
    // Registers T in L (called and left with L's stack as it was): the global LuaClassName is New, and a new
    // class metatable replaces the old one (values pushed before keep theirs).
    static void Register(lua_State* L) {
        qv_PedType_Register(L, T::LuaClassName, MethodCount(), &MethodName, &New, &CallMethod, &Index, &DefaultGc);
    }

    // ---- Pushes and reads -----------------------------------------------------------------------------
    // Pushes object as a new userdata of T (null is stored as it is; reading it back raises).
    static void Push(lua_State* L, T* object) {
        qv_PedType_PushCell(L, object, qv_PedType_AnchorFor(object), Tag(), T::LuaClassName);
    }
    static void Push(IStack& stack, T* object) { Push(qv_PedType_State(stack), object); }
    // Pushes an element of a list: the userdata goes stale with the list's token.
    static void PushElement(IStack& stack, T* element, const CPedListToken& token) {
        qv_PedType_PushCell(qv_PedType_State(stack), element, token.Anchor(), Tag(), T::LuaClassName);
    }
    // nil for null, else Push.
    static IStack& PushOrNil(IStack& stack, T* object) {
        if (!object) {
            stack.return_nil();
        } else {
            Push(stack, object);
        }
        return stack;
    }
    // Takes the first argument as a T into out and removes it. A value that is not a userdata (nil
    // included) logs the call stack and gives null; any userdata but a live object of T raises "Invalid
    // object reference passed to C++".
    static void Read(IStack& stack, T*& out) {
        out = nullptr;
        lua_State* L = qv_PedType_State(stack);
        if (lua_gettop(L) == 0) {
            stack.printTraceback();
            return;
        }
        const int type = lua_type(L, 1);
        if (type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA) {
            PedTypeCell* cell = qv_PedType_CellAt(L, 1, Tag());
            if (!cell || !cell->object || (cell->anchor && !cell->anchor->Alive())) qv_PedType_InvalidReference(L);
            out = static_cast<T*>(cell->object);
        } else {
            stack.printTraceback();
        }
        lua_remove(L, 1);
    }
    // As Read, except that a nil first argument is removed and gives null quietly.
    static IStack& ReadOrNull(IStack& stack, T*& out) {
        lua_State* L = qv_PedType_State(stack);
        if (lua_gettop(L) >= 1 && lua_isnil(L, 1)) {
            lua_remove(L, 1);
            out = nullptr;
            return stack;
        }
        Read(stack, out);
        return stack;
    }
    // Whether the value at index is an object of T (stale or not).
    static bool IsObject(lua_State* L, int index) { return qv_PedType_CellAt(L, index, Tag()) != nullptr; }

    // ---- The functions the registration installs -----------------------------------------------------
    // The constructor global: a new T owned by the one userdata it returns (arguments are ignored).
    static int New(lua_State* L) {
        return qv_LuaGuarded(L, [L] {
            std::unique_ptr<T> made(new T());
            CPedRefAnchor* anchor = CPedRefAnchor::MakeOwner(made.get(), &Destroy);
            T* object = made.release();
            struct Hold {
                CPedRefAnchor* anchor;
                ~Hold() { anchor->Release(); }
            } hold{anchor};
            qv_PedType_PushCell(L, object, anchor, Tag(), T::LuaClassName);
            return 1;
        });
    }
    // The "__index" handler: (object, key).
    static int Index(lua_State* L) {
        if constexpr (PedHasFields<T>) {
            if (const int results = FieldRead(L); results >= 0) return results;
        }
        return IndexGeneral(L);
    }
    // Index for any call the plain fields do not answer.
    [[gnu::noinline]] static int IndexGeneral(lua_State* L) {
        return qv_LuaGuarded(L, [L] {
            if (!lua_getmetatable(L, 1)) qv_PedType_NullObject(L);
            const int metatable = lua_gettop(L);
            lua_pushvalue(L, 2);
            lua_rawget(L, metatable);
            if (!lua_isnil(L, -1)) {
                lua_replace(L, 1);
                lua_settop(L, 1);
                return 1;
            }
            lua_pop(L, 1);
            lua_pushstring(L, "__0");
            lua_rawget(L, metatable);
            if (lua_isnil(L, -1)) {
                lua_replace(L, 1);
                lua_settop(L, 1);
                return 1;
            }
            const long long method = qv_PedType_ReadIndex(L, -1);
            lua_settop(L, 2);
            PedTypeCell* cell = qv_PedType_CellAt(L, 1, Tag());
            const QV::LuaReceiverScope receiver(L, 1, qv_PedType_MemberOwner(cell, sizeof(T)));
            lua_remove(L, 1);
            return Dispatch(L, cell, method);
        });
    }
    // The closure of every other method (upvalue 1: the method's index).
    static int CallMethod(lua_State* L) {
        if constexpr (PedHasFields<T>) {
            if (FieldWrite(L)) return 0;
        }
        return CallMethodGeneral(L);
    }
    // CallMethod for any call the plain fields do not answer.
    [[gnu::noinline]] static int CallMethodGeneral(lua_State* L) {
        return qv_LuaGuarded(L, [L] {
            const long long method = qv_PedType_ReadIndex(L, lua_upvalueindex(1));
            PedTypeCell* cell = qv_PedType_CellAt(L, 1, Tag());
            // The record's userdata is the receiver while its method runs.
            std::optional<QV::LuaReceiverScope> receiver;
            if (cell) {
                receiver.emplace(L, 1, qv_PedType_MemberOwner(cell, sizeof(T)));
                lua_remove(L, 1);
            } else if (lua_gettop(L) == 2 && (cell = qv_PedType_CellAt(L, 2, Tag())) != nullptr) {
                // Called as a function with the object second: the frame becomes (a marker of the object,
                // the first argument), and the method still works on the object itself.
                receiver.emplace(L, 2, qv_PedType_MemberOwner(cell, sizeof(T)));
                lua_remove(L, 2);
                lua_pushlightuserdata(L, cell->object);
                lua_insert(L, 1);
            }
            if (cell && method == GcIndex()) {
                // Finalising: the cell is emptied first, so that a collection during the method cannot
                // release it twice; the object lives until the class's "__gc" has run.
                PedTypeCell taken = *cell;
                cell->object = nullptr;
                cell->anchor = nullptr;
                struct Release {
                    PedTypeCell& cell;
                    ~Release() { qv_PedType_ReleaseCell(cell); }
                } release{taken};
                // A stale reference (its list or its record went) has nothing left to finalise, and an error
                // raised inside the collector would end the program.
                if (!taken.object || (taken.anchor && !taken.anchor->Alive())) {
                    if (lua_gettop(L) != 0) qv_PedType_CountMismatch(L);
                    return 0;
                }
                return Dispatch(L, &taken, method);
            }
            return Dispatch(L, cell, method);
        });
    }
    // Calls method `method` of the cell's object with the current frame and checks its result count.
    static int Dispatch(lua_State* L, PedTypeCell* cell, long long method) {
        if (!cell) qv_PedType_NullObject(L);
        if (cell->anchor && !cell->anchor->Alive()) qv_PedType_InvalidReference(L);
        if (method < 0 || method >= MethodCount()) qv_PedType_IndexOutOfRange(L, method, T::LuaClassName);
        T* object = static_cast<T*>(cell->object);
        if (!object) qv_PedType_NullObject(L);
        CPedDispatchScope scope(object, sizeof(T), cell->anchor);
        QV::CLuaStack stack(L);
        // The member is taken out of the table before the call: g++ 12's bounds check of a table entry's
        // member-function pointer called in place tests an index register that only one of the call's two
        // paths loaded, and stops the sanitizer build on a valid index.
        const auto call = T::LuaMethods[method].method;
        const int count = (object->*call)(stack);
        if (count != lua_gettop(L)) qv_PedType_CountMismatch(L);
        return count;
    }
    // The collector of a class without a "__gc" method: drops the userdata's reference, which deletes an
    // object the userdata owns; a natively owned object is left alone.
    static int DefaultGc(lua_State* L) {
        return qv_LuaGuarded(L, [L] {
            if (PedTypeCell* cell = qv_PedType_CellAt(L, -1, Tag())) qv_PedType_ReleaseCell(*cell);
            return 0;
        });
    }

    static const void* Tag() { return &s_tag; }

private:
    static void Destroy(void* object) { delete static_cast<T*>(object); }

    // ---- Plain fields (PedFieldTable.h) ---------------------------------------------------------------
    // What Index and the "__newindex" closure do for a plain field of a live record: the same answer as
    // the record's own method gives, reached without it. -1 / false when the call is anything else (the
    // key names an entry of the metatable that is no field, "__0" names another method, the value is no
    // live record of T, the key names no plain field, the value is none the field takes): the general
    // path then does what it always does, errors included.
    static int FieldRead(lua_State* L) {
        // (object, key): the metatable's own entries come first, then "__0" names the method. Whatever
        // is pushed here is popped again before the general path runs.
        if (lua_type(L, 2) != LUA_TSTRING || !lua_getmetatable(L, 1)) return -1;
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);  // (..., metatable, entry)
        if (!lua_isnil(L, -1)) {
            lua_pop(L, 2);
            return -1;
        }
        qv_LuaGetCustomIndexSlotBelow(L, 2);  // (..., metatable, nil, "__0" value)
        const PedTypeCell* cell = !lua_isnil(L, -1) && IsRow(L, -1, IndexRow()) ? LiveCell(L, -3) : nullptr;
        const PedField<T>* field = cell ? PedFields_Find(T::LuaFields, lua_tostring(L, 2)) : nullptr;
        if (!field) {
            lua_pop(L, 3);
            return -1;
        }
        PedFields_Push(L, *static_cast<const T*>(cell->object), *field);
        return 1;
    }
    static bool FieldWrite(lua_State* L) {
        // (object, key, value), as "__newindex".
        if (lua_gettop(L) != 3 || lua_type(L, 2) != LUA_TSTRING || !IsRow(L, lua_upvalueindex(1), NewIndexRow()) ||
            !lua_getmetatable(L, 1))
            return false;
        const PedTypeCell* cell = LiveCell(L, 4);
        const PedField<T>* field = cell ? PedFields_Find(T::LuaFields, lua_tostring(L, 2)) : nullptr;
        const bool done = field && PedFields_Assign(L, *static_cast<T*>(cell->object), *field, 3);
        lua_settop(L, 3);
        return done;
    }
    // Whether the method index at index reads as row (integer reading: lua_tonumber gives 0 for anything
    // that is no number and no numeric text, as the reading does, and the truncation toward zero is row
    // exactly when the number lies within one of it).
    static bool IsRow(lua_State* L, int index, long long row) {
        const lua_Number value = lua_tonumber(L, index);
        return value > static_cast<lua_Number>(row - 1) && value < static_cast<lua_Number>(row + 1);
    }
    // The cell of argument 1 when it is a live record of T whose metatable (at metatable) is the one this
    // function was registered in (its environment, qv_PedType_Register): a value of an earlier
    // registration or another class is left to the general path, which checks it fully.
    static const PedTypeCell* LiveCell(lua_State* L, int metatable) {
        // A light userdata's length is 0, a string's is no userdata: the two calls test a full userdata
        // of the cell's size.
        const auto* cell = static_cast<const PedTypeCell*>(lua_touserdata(L, 1));
        if (!cell || lua_objlen(L, 1) != sizeof(PedTypeCell) || !lua_rawequal(L, metatable, LUA_ENVIRONINDEX))
            return nullptr;
        if (cell->klass != Tag() || !cell->object || (cell->anchor && !cell->anchor->Alive())) return nullptr;
        return cell;
    }
    static int RowNamed(const char* name) {
        for (int i = 0; i < MethodCount(); ++i) {
            if (std::strcmp(T::LuaMethods[i].name, name) == 0) return i;
        }
        return -1;
    }
    static long long IndexRow() {
        static const int row = RowNamed("__index");
        return row;
    }
    static long long NewIndexRow() {
        static const int row = RowNamed("__newindex");
        return row;
    }

    static int MethodCount() {
        static const int count = [] {
            int n = 0;
            while (T::LuaMethods[n].name) ++n;
            return n;
        }();
        return count;
    }
    static int GcIndex() {
        static const int index = RowNamed("__gc");
        return index;
    }
    static const char* MethodName(int row) { return T::LuaMethods[row].name; }

    static inline const char s_tag = 0;
};
