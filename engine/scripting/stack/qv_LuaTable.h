// QV::CLuaTable: the engine's handle on a Lua table; QV::CLuaTableIterator: a cursor on one element.
//
// A handle keeps its table alive for as long as the handle exists, whatever happens on the Lua stack: the
// table is stored in the registry table of slot 7 under the handle's own address (a light userdata), so
// every handle, copies included, owns one entry, and a handle must not move while it exists. A handle
// whose entry is empty refers to no table; reading through it makes an empty table on demand.
//
// Element reads and writes are raw (no metamethods). Typed reads follow the stack's rules and raise its
// parameter-mismatch error (" parameter mismatch or too few parameters [expected qvU32]") for a value of
// the wrong kind; the explicit conversion to bool answers false for a missing element instead.
//
// Walking: Begin, then Next until the iterator equals End, in the order of Lua's "next" (the table's
// internal order, not sorted). Keys of every kind are visited: a number key is resumed from its exact
// value, and a key that is neither a string, a number nor a light userdata (a boolean, a table, a
// function) is held by an anchor in the registry beside the handle's entry and reported as kind 4. (A walk
// that stopped at the first such key, or resumed from a truncated number, would miss entries of a valid
// table or fail with "invalid key to 'next'": a fault, so every key is resumed as Lua handed it out.)
// Clearing elements during a walk is allowed; adding keys is not (Lua's rule).
//
// Threads: used by the thread that holds the state's lock; the state outlives every handle bound to it.
#pragma once

#include <string>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTypes.h"

namespace QV {

class CLuaTableIterator;

class CLuaTable {
public:
    // Binds to the stack's state and registers a new empty table.
    explicit CLuaTable(CLuaStack& stack);
    CLuaTable(const CLuaTable& other);
    explicit CLuaTable(const CLuaTable* other);
    // Refers to the element's value when it is a table, else to nothing.
    explicit CLuaTable(const CLuaTableIterator& element);
    ~CLuaTable();

    CLuaTable& operator=(const CLuaTable& other) {
        AssignFrom(other);
        return *this;
    }
    CLuaTable& operator=(const CLuaTableIterator& element) {
        AssignFromElement(element);
        return *this;
    }

    // Forgets the table (and the keys anchored for walks).
    void Release();
    // (Re)binds when a state or stack is given, then refers to a new empty table.
    void CreateEmpty();
    void CreateEmpty(lua_State* L);
    void Reset(CLuaStack& stack);
    // Pushes the table onto L (a thread of the handle's state); makes an empty one first when there is none.
    void Push(lua_State* L) const;
    void Push() const { Push(m_L); }
    // Refers to the table other pushes (an empty other gets a new table, shared by both).
    void AssignFrom(const CLuaTable& other);
    // Refers to the element's value when it is a table, else to nothing.
    void AssignFromElement(const CLuaTableIterator& element);

    CLuaTableIterator operator[](const char* key);
    CLuaTableIterator operator[](int index);
    CLuaTableIterator operator[](void* pointer);
    CLuaTableIterator Begin();
    CLuaTableIterator End();

    // Entries counted with "next".
    int Count() const;
    // The border, as the length operator computes it without metamethods.
    int Length() const;
    // Pushes the metatable; false (nothing pushed) when there is none.
    bool PushMetatable(lua_State* L) const;
    bool GetMetatable(CLuaTable& out) const;
    // Sets the metatable to the table metatable holds (none for null).
    void SetMetatable(const CLuaTable* metatable);

    lua_State* GetState() const { return m_L; }
    // Whether the handle refers to a table at the moment.
    bool HoldsTable() const;

private:
    friend class CLuaTableIterator;
    friend class CLuaStack;
    friend class CDataObject;
    // Stores the value on the top of L as this handle's table (or nothing for nil) and pops it.
    void StoreTop(lua_State* L);
    // Pushes the anchor table of odd walk keys (creating it when create is set; else nil when absent).
    void PushKeyAnchors(lua_State* L, bool create) const;

    lua_State* m_L = nullptr;
};

class CLuaTableIterator {
public:
    enum KeyKind : int { kNone = 0, kString = 1, kNumber = 2, kPointer = 3, kOther = 4 };

    CLuaTableIterator() = default;
    CLuaTableIterator(CLuaTable* table, const char* key) : m_table(table), m_kind(kString), m_string(key) {}
    CLuaTableIterator(CLuaTable* table, int index) : m_table(table), m_kind(kNumber), m_number(index) {}
    CLuaTableIterator(CLuaTable* table, void* pointer) : m_table(table), m_kind(kPointer), m_pointer(pointer) {}
    // The end iterator of table.
    explicit CLuaTableIterator(CLuaTable* table) : m_table(table) {}

    // Same handle, same kind and equal keys (strings by content; a null string is never equal); two
    // kind-0 iterators of one handle are equal.
    bool operator==(const CLuaTableIterator& other) const;
    bool operator!=(const CLuaTableIterator& other) const { return !(*this == other); }

    // Advances to the following key (kind 0 at the end).
    CLuaTableIterator& Next();
    // Pushes the key (nothing for kind 0; nil for a null string).
    void PushKey(lua_State* L) const;
    // Takes the key on the top of L into the iterator and pops it.
    void ReadKey(lua_State* L);

    int GetKeyKind() const { return m_kind; }
    // The number key truncated to 32 bits (0 for other kinds).
    int GetKeyInt() const;
    double GetKeyNumber() const { return m_kind == kNumber ? m_number : 0.0; }
    const char* GetKeyString() const { return m_kind == kString ? m_string : nullptr; }
    void* GetKeyPointer() const { return m_kind == kPointer ? m_pointer : nullptr; }
    CLuaTable* GetTable() const { return m_table; }

    bool Exists() const;
    bool IsTable() const;
    // A number, or a string that converts to one.
    bool IsNumber() const;
    // A string or a number.
    bool IsString() const;
    bool IsBool() const;
    // A light or full userdata.
    bool IsUserData() const;
    // A value of the class (a boxed value, or an instance wrapper).
    bool IsClass(const char* class_name) const;
    // Pushes the element's value (raw; nothing for kind 0).
    void PushValue(lua_State* L) const;
    void PushValue() const;
    void Erase();
    void SetTable(const CLuaTable& value);
    void Assign(const CLuaTableIterator& other);

    // Typed reads (raise the parameter-mismatch error for a wrong kind or a missing element).
    bool GetBool() const;
    qvU8 GetU8() const;
    qvS8 GetS8() const;
    qvU16 GetU16() const;
    qvS16 GetS16() const;
    qvU32 GetU32() const;
    qvS32 GetS32() const;
    qvU64 GetU64() const;
    qvS64 GetS64() const;
    float GetScalar() const;
    double GetDouble() const;
    // A string element's characters (owned by the table), or a number element's text.
    const char* GetText() const;
    std::u16string GetWideText() const;

    // Reads the element into target through the stack reader of T (the element is moved to position 1 of
    // the current frame and taken there), so every type with a reader can be read from a table element.
    template <class T>
    void Get(T& target) const;
    // The typed reads by result type (bool, int, float, double, const char* and the other widths).
    template <class T>
    T Get() const;

    // Stores the wrapper of a bound object (a class deriving from CLuaClass<T>; nil for null).
    template <class T>
    void SetObject(T* object);

    // Stores a closure that calls method on object (the closure owns the bound call; the object must
    // outlive it).
    template <class T>
    void SetFunction(T* object, int (T::*method)(IStack&));
    // The same closure stored with an ordinary assignment (the table's "__newindex" applies, as it does
    // for a script's assignment).
    template <class T>
    void SetMethod(T* object, int (T::*method)(IStack&));

    // Typed writes (raw).
    void SetBool(bool value);
    void SetU8(qvU8 value);
    void SetS8(qvS8 value);
    void SetU16(qvU16 value);
    void SetS16(qvS16 value);
    void SetU32(qvU32 value);
    void SetS32(qvS32 value);
    void SetU64(qvU64 value);
    void SetS64(qvS64 value);
    void SetScalar(float value);
    void SetDouble(double value);
    // Null text writes nil.
    void SetText(const char* text);
    // A "widestr" value; null writes nil.
    void SetWideText(const char16_t* text);

    CLuaTableIterator& operator=(bool value) { SetBool(value); return *this; }
    CLuaTableIterator& operator=(qvU8 value) { SetU8(value); return *this; }
    CLuaTableIterator& operator=(qvS8 value) { SetS8(value); return *this; }
    CLuaTableIterator& operator=(qvU16 value) { SetU16(value); return *this; }
    CLuaTableIterator& operator=(qvS16 value) { SetS16(value); return *this; }
    CLuaTableIterator& operator=(qvU32 value) { SetU32(value); return *this; }
    CLuaTableIterator& operator=(qvS32 value) { SetS32(value); return *this; }
    CLuaTableIterator& operator=(qvU64 value) { SetU64(value); return *this; }
    CLuaTableIterator& operator=(qvS64 value) { SetS64(value); return *this; }
    CLuaTableIterator& operator=(float value) { SetScalar(value); return *this; }
    CLuaTableIterator& operator=(double value) { SetDouble(value); return *this; }
    CLuaTableIterator& operator=(const char* text) { SetText(text); return *this; }
    CLuaTableIterator& operator=(const char16_t* text) { SetWideText(text); return *this; }
    CLuaTableIterator& operator=(const CLuaTable& table) { SetTable(table); return *this; }
    CLuaTableIterator(const CLuaTableIterator&) = default;
    CLuaTableIterator& operator=(const CLuaTableIterator&) = default;

    // False, without error, when the element does not exist.
    explicit operator bool() const { return Exists() && GetBool(); }
    explicit operator qvU8() const { return GetU8(); }
    explicit operator qvS8() const { return GetS8(); }
    explicit operator qvU16() const { return GetU16(); }
    explicit operator qvS16() const { return GetS16(); }
    explicit operator qvU32() const { return GetU32(); }
    explicit operator qvS32() const { return GetS32(); }
    explicit operator qvU64() const { return GetU64(); }
    explicit operator qvS64() const { return GetS64(); }
    explicit operator float() const { return GetScalar(); }
    explicit operator double() const { return GetDouble(); }
    explicit operator const char*() const { return GetText(); }

    // The state of the element's table.
    lua_State* State() const;
    // Pushes the value (raw) for a typed read; raises the mismatch error naming expected for kind 0.
    void PushForRead(const char* expected) const;
    // Pushes table and key for a write; raises for kind 0. The caller pushes the value and calls Store.
    void PushForWrite() const;
    void Store() const;

private:
    CLuaTable* m_table = nullptr;
    int m_kind = kNone;
    const char* m_string = nullptr;
    double m_number = 0.0;
    void* m_pointer = nullptr;
    int m_anchor = 0;
};

// How a value of type T is read from the first argument of a stack: specialised by every type that can be
// read out of a table element (collections, variadic tables, property classes add their own).
template <class T>
struct LuaStackReader;

template <>
struct LuaStackReader<bool> {
    static void Read(CLuaStack& stack, bool& target);
};
template <>
struct LuaStackReader<qvU32> {
    static void Read(CLuaStack& stack, qvU32& target);
};

// Moves the element's value to position 1 of the current frame.
void qv_LuaTableElementToFront(const CLuaTableIterator& element);

template <class T>
void CLuaTableIterator::Get(T& target) const {
    qv_LuaTableElementToFront(*this);
    CLuaStack stack(State());
    LuaStackReader<T>::Read(stack, target);
}

template <>
inline bool CLuaTableIterator::Get<bool>() const { return GetBool(); }
template <>
inline int CLuaTableIterator::Get<int>() const { return GetS32(); }
template <>
inline qvU32 CLuaTableIterator::Get<qvU32>() const { return GetU32(); }
template <>
inline float CLuaTableIterator::Get<float>() const { return GetScalar(); }
template <>
inline double CLuaTableIterator::Get<double>() const { return GetDouble(); }
template <>
inline const char* CLuaTableIterator::Get<const char*>() const { return GetText(); }

}  // namespace QV

#include "engine/scripting/binding/qv_LuaThunktor.h"

namespace QV {

template <class T>
void CLuaTableIterator::SetObject(T* object) {
    lua_State* L = State();
    if (!L) return;
    PushForWrite();
    if (object) {
        T::Push(L, object);
    } else {
        lua_pushnil(L);
    }
    Store();
}

template <class T>
void CLuaTableIterator::SetFunction(T* object, int (T::*method)(IStack&)) {
    lua_State* L = State();
    if (!L) return;
    PushForWrite();
    qv_LuaPushMethodClosure(L, object, method);
    Store();
}

template <class T>
void CLuaTableIterator::SetMethod(T* object, int (T::*method)(IStack&)) {
    lua_State* L = State();
    if (!L) return;
    PushForWrite();
    qv_LuaPushMethodClosure(L, object, method);
    lua_settable(L, -3);
    lua_pop(L, 1);
}

}  // namespace QV
