// QV::LuaAutoClass: the type-erased half of an auto Lua object class (qv_LuaAutoObject.h).
//
// Everything a bound class needs at run time lives in one record per class, written once here for every
// class: its accessor table, its bank of method invokers and its method table, the set of objects Lua
// owns, the Lua handlers (property get, set and listing, collection, the method slots) and pushing and
// reading its values. The template AutoLuaObject<T> supplies only what needs T itself (making, deleting
// and converting a T, and one invoker per registered method), so binding a class costs a few small
// functions, however many classes the game binds.
//
// The Lua values of a class are object boxes (qv_LuaValueBox.h) that name their class record, so the
// handlers and the 200 method slots are shared by every class: slot N looks up invoker N of the record
// of the value it was called on.
//
// Other descriptions of the per-class statics know these members by other names: the slot map
// (SlotInvokers) is m_slots, the invokers' owners (InvokerOwners) m_owners, slot N's thunk (SlotThunk) is
// CallSlot(N), the collection handler (LuaGc) RowCollect, the rebuild of the accessor table's sorted list
// (CollectSortedMembers) AccessorTable::CollectSorted; the registration walk over the slots (RegisterSlot,
// RegisterSlotsFrom) is the loop of BuildMethodTable, which fills the rows in ascending slot order.
//
// Threads: the bank and the method table are guarded by the accessor table's lock (registration takes
// it too), the owned set by the record's own lock; the handlers run under the Lua state's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/scripting/binding/qv_LuaAccessor.h"
#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/state/qv_LuaHosts.h"

namespace QV {

inline constexpr int kQvLuaAutoObjectSlots = 200;
inline constexpr std::uint32_t kQvLuaAutoObjectBraces = 4;  // Flags: braces around the property listing

// The ownership cookie of an address (top bit clear) and the mark of a destroyed object (top bit set).
std::int32_t qv_LuaAutoObjectCookie(const void* address);
inline constexpr std::int32_t kQvLuaAutoObjectDestroyed = static_cast<std::int32_t>(0xDEADBEEFu);

// One registered method of a bound class, called on an object of that class.
class ILuaInvoker {
public:
    virtual ~ILuaInvoker() = default;
    virtual const char* GetName() const = 0;
    virtual int InvokeOn(void* object, IStack& stack) = 0;
};

// The bookkeeping every auto object carries: the base of AutoLuaObject<T>.
class LuaAutoObjectFields {
public:
    LuaAutoObjectFields() = default;
    // A copy belongs to native code, whoever owned the source, and has no Lua values yet; it keeps the
    // source's listing depth.
    LuaAutoObjectFields(const LuaAutoObjectFields& other) : Depth(other.Depth) {}
    // Assignment copies nothing of the bookkeeping: the target keeps its owner, depth and Lua values.
    LuaAutoObjectFields& operator=(const LuaAutoObjectFields&) { return *this; }

    std::int32_t Cookie = 0;  // 0 native; the address's cookie when Lua owns it; the destroyed mark after
    std::int32_t Depth = 0;   // indentation depth of the property listing
    LuaWrapRecord Wraps;      // the states holding Lua values of the object
};

// What only the template can do for the record.
struct LuaAutoClassHooks {
    void* (*make)();                               // a new T with its defaults
    void (*destroy)(void* object);                 // deletes a T
    LuaAutoObjectFields* (*fields)(void* object);  // the T's bookkeeping
    void (*registration)();                        // T::RegisterLuaMembers
    void (*create)(IStack& stack, void* box);      // the value type's create (calls CreateInto)
};

class LuaAutoClass {
public:
    // name: the Lua class name (a buffer that keeps its address); live, flags: the class's statics.
    LuaAutoClass(const LuaAutoClassHooks& hooks, const char* name, std::atomic<int>& live, std::uint32_t& flags);
    LuaAutoClass(const LuaAutoClass&) = delete;
    LuaAutoClass& operator=(const LuaAutoClass&) = delete;

    const char* Name() const { return m_name; }
    AccessorTable& Accessors() { return m_accessors; }
    std::uint32_t Flags() const { return m_flags; }

    // Takes the method into the next slot. Refused (false) once the method table is built, for a name
    // already registered, and past the last slot (logged).
    bool AddInvoker(std::unique_ptr<ILuaInvoker> invoker);
    int InvokerCount();
    // Makes sure the class is registered; the invokers in slot order.
    const std::vector<ILuaInvoker*>& GetInvokers();
    // The method table, built on first use: the four handlers, one row per slot, the end row.
    const LuaMethodEntry* GetMethodTable();
    // The class's value type (its name and method table filled in).
    LuaValueType& Type();

    // Pushes a natively owned object (nil for null): the object's one value in the state while scripts
    // hold it.
    void Push(lua_State* L, void* object);
    // With the object's value on the top: records it as the object's cell in the state.
    void Track(lua_State* L, void* object);
    // The object a value of the class at index holds (null for anything else).
    void* ToObject(lua_State* L, int index);
    bool IsLuaOwned(const LuaAutoObjectFields* fields);
    // A new object for the Lua constructor: defaults, then the first argument's property values (a
    // table) or properties (another object of the class); owned by Lua from then on.
    void* CreateFromLua(IStack& stack);
    // The value type's create: a Lua-owned object in the new value's box.
    void CreateInto(IStack& stack, void* box);
    // The base destructor's work: the object's Lua values stop reaching it, it leaves the owned set, and
    // the last object of the class empties the accessor map.
    void Destroyed(LuaAutoObjectFields* fields);

    // The handlers of the method table (box: the value's object box).
    static int RowGet(void* box, IStack& stack);
    static int RowSet(void* box, IStack& stack);
    static int RowList(void* box, IStack& stack);
    static int RowCollect(void* box, IStack& stack);
    // Slot N: invoker N of the value's class.
    int CallSlot(int slot, void* box, IStack& stack);

private:
    void BuildMethodTable();
    // The record and object of a value's box; raises an invalid reference when the object is gone.
    static LuaAutoClass& ClassOf(void* box, IStack& stack);
    static void* Target(void* box, IStack& stack);

    LuaAutoClassHooks m_hooks;
    const char* m_name;
    std::atomic<int>& m_live;
    std::uint32_t& m_flags;
    AccessorTable m_accessors;
    LuaValueType m_type;

    // Guarded by the accessor table's lock.
    std::vector<ILuaInvoker*> m_slots;
    std::vector<std::unique_ptr<ILuaInvoker>> m_owners;
    std::unique_ptr<LuaMethodEntry[]> m_table;

    qvMutex m_ownedLock;
    std::unordered_set<const LuaAutoObjectFields*> m_owned QV_GUARDED_BY(m_ownedLock);
};

}  // namespace QV
