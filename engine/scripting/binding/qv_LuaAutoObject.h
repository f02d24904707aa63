// QV::AutoLuaObject<T>: a native class made scriptable by one static registration function.
//
// A class T derives from AutoLuaObject<T> (as its only base, or after other bases) and writes
//     static void RegisterLuaMembers();
// which declares T's properties on Accessors() (qv_LuaAccessor.h) and its methods with RegisterMethod.
// Registering T with a state (LuaRegister) makes T a Lua class whose values hold a T*: fields read and
// write the properties by name (or by the CRC-32 of the name), methods are called with ':', tostring lists
// the properties in declaration order, and the global of the class name makes a new T from a table of
// property values or as a copy of another T. The class name is T::kLuaTypeName when T has one, else the
// generated "AutoLuaObject_<hex>".
//
// Methods: each registered method is an invoker (IFuncInvoker<T>) in the next of 200 numbered slots; the
// method table holds the four handlers ("__index", "__newindex", "__tostring", "__gc"), one row per slot
// in slot order (its name, the slot's thunk) and a terminating row. It is built once, on first use, from
// the invokers present then; a method registered after that gets no row. An invoker reads each parameter
// from the front of the stack while values are left (else the parameter's default: 0, false, empty text,
// a zero vector), calls the method and pushes its result (1) or nothing (void, 0); a method taking only
// the IStack gets the stack itself and returns its own count. The binding checks that count against what
// is left on the stack, so a call with too many arguments raises the parameter-count mismatch.
//
// Ownership: objects made by the Lua constructor belong to Lua and are deleted when their value is
// collected; objects made by native code (and every copy, whoever owned the source) are never deleted by
// Lua, and native code keeps them alive while a script can reach them. Which objects Lua owns is kept in
// a per-type set of addresses: the destructor removes its object, and the collector deletes only an object
// still in the set, so an object native code already deleted, or a new one at a reused address, is never
// deleted through a stale value. Cookie keeps the ownership mark as a 31-bit value of the address (0 for
// native objects, a value with the top bit set once destroyed).
//
// Live counts: every constructor counts up, every destructor down (atomically); when the count returns to
// 0 the accessor table's map and sorted list are emptied, and the next registration run (construction from
// Lua, a property read or write) refills them without touching the invokers or the method table.
//
// Threads: registration, the method table, construction from Lua, collection and the property handlers
// run under the Lua state's lock; the invoker bank (under the accessor table's lock) and the owned-address
// set have locks of their own as well, so registering or destroying from another thread cannot corrupt them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/scripting/binding/qv_LuaAccessor.h"
#include "engine/scripting/stack/qv_LuaTypeName.h"
#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"

namespace QV {

inline constexpr int kQvLuaAutoObjectSlots = 200;
inline constexpr std::uint32_t kQvLuaAutoObjectBraces = 4;  // Flags: braces around the property listing

// The ownership cookie of an address (top bit clear) and the mark of a destroyed object (top bit set).
std::int32_t qv_LuaAutoObjectCookie(const void* address);
inline constexpr std::int32_t kQvLuaAutoObjectDestroyed = static_cast<std::int32_t>(0xDEADBEEFu);
// Logs the refusal of a method past the slot bank.
void qv_LuaAutoObjectLogFullBank(const char* type_name, const char* method);

// ---- Invokers ---------------------------------------------------------------------------------------------

template <class T>
class IFuncInvoker {
public:
    virtual ~IFuncInvoker() = default;
    virtual const char* GetName() const = 0;
    virtual int Invoke(T* object, IStack& stack) = 0;
};

// How a parameter of decayed type A is read: into a holder, then passed from it.
template <class A, class = void>
struct LuaInvokeArg {
    using Holder = A;
    static void Read(IStack& stack, Holder& holder) { LuaAccessorValue<A>::Read(stack, holder); }
    static Holder& Pass(Holder& holder) { return holder; }
};
template <>
struct LuaInvokeArg<const char*> {
    using Holder = std::string;  // the text outlives the stack value it came from
    static void Read(IStack& stack, Holder& holder) { stack.get_textAsString(holder); }
    static const char* Pass(Holder& holder) { return holder.c_str(); }
};

// How a result of type R is pushed.
template <class R, class = void>
struct LuaInvokeResult {
    static void Push(IStack& stack, const std::decay_t<R>& value) { LuaAccessorValue<std::decay_t<R>>::PushCopy(stack, value); }
};
template <>
struct LuaInvokeResult<const char*> {
    static void Push(IStack& stack, const char* value) { stack.push_qvString(std::string(value ? value : "")); }
};
template <class U>
struct LuaInvokeResult<CLuaCollection<U>&> {
    // The collection itself (it stays the object's).
    static void Push(IStack& stack, CLuaCollection<U>& value) { qv_Lua_PushCollection(stack, &value); }
};

template <class M>
struct LuaMemberTraits;
template <class C, class R, class... A>
struct LuaMemberTraits<R (C::*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
};
template <class C, class R, class... A>
struct LuaMemberTraits<R (C::*)(A...) const> {
    using Result = R;
    using Args = std::tuple<A...>;
};

template <class T, class M>
class FuncInvoker : public IFuncInvoker<T> {
public:
    FuncInvoker(const char* name, M member) : m_name(name), m_member(member) {}
    const char* GetName() const override { return m_name; }
    int Invoke(T* object, IStack& stack) override {
        return InvokeWith(object, stack, std::make_index_sequence<std::tuple_size_v<typename LuaMemberTraits<M>::Args>>{});
    }

private:
    template <std::size_t I>
    using Arg = std::tuple_element_t<I, typename LuaMemberTraits<M>::Args>;
    template <std::size_t I>
    using ArgOf = LuaInvokeArg<std::decay_t<Arg<I>>>;

    template <std::size_t... I>
    int InvokeWith(T* object, IStack& stack, std::index_sequence<I...>) {
        using R = typename LuaMemberTraits<M>::Result;
        if constexpr (sizeof...(I) == 1 && (std::is_same_v<Arg<I>, IStack&> && ...)) {
            return static_cast<int>((object->*m_member)(stack));
        } else {
            std::tuple<typename ArgOf<I>::Holder...> held{};
            // In declaration order: each parameter takes the front value while any is left.
            ((stack.size() != 0 ? ArgOf<I>::Read(stack, std::get<I>(held)) : void()), ...);
            if constexpr (std::is_void_v<R>) {
                (object->*m_member)(ArgOf<I>::Pass(std::get<I>(held))...);
                return 0;
            } else {
                decltype(auto) result = (object->*m_member)(ArgOf<I>::Pass(std::get<I>(held))...);
                LuaInvokeResult<R>::Push(stack, result);
                return 1;
            }
        }
    }

    const char* m_name;
    M m_member;
};

// ---- The base ---------------------------------------------------------------------------------------------

template <class T, class = void>
struct LuaAutoObjectOwnName : std::false_type {};
template <class T>
struct LuaAutoObjectOwnName<T, std::void_t<decltype(T::kLuaTypeName)>> : std::true_type {};

template <class T>
class AutoLuaObject {
public:
    using Invokers = std::unordered_map<int, IFuncInvoker<T>*>;
    using GeneratedName = LuaGeneratedTypeName<AutoLuaObject<T>, kQvLuaPrefixAutoObject>;

    AutoLuaObject() { LiveCount.fetch_add(1, std::memory_order_relaxed); }
    // A copy belongs to native code, whoever owned the source; it keeps the source's listing depth.
    AutoLuaObject(const AutoLuaObject& other) : Depth(other.Depth) { LiveCount.fetch_add(1, std::memory_order_relaxed); }
    // Assignment copies nothing of the bookkeeping: the target keeps its owner and depth.
    AutoLuaObject& operator=(const AutoLuaObject&) { return *this; }
    ~AutoLuaObject() {
        {
            std::lock_guard<std::mutex> hold(OwnedLock());
            OwnedSet().erase(this);
        }
        Cookie = kQvLuaAutoObjectDestroyed;
        if (LiveCount.fetch_sub(1, std::memory_order_acq_rel) == 1) Accessors().Clear();
    }

    std::int32_t Cookie = 0;  // 0 native; the address's cookie when Lua owns it; the destroyed mark after
    std::int32_t Depth = 0;   // indentation depth of the property listing

    static inline std::atomic<int> LiveCount{0};
    static inline std::uint32_t Flags = 0;  // kQvLuaAutoObjectBraces, set by the registration

    // The accessor table of T (its registration function is T::RegisterLuaMembers).
    static AccessorTable& Accessors() {
        static AccessorTable table(&T::RegisterLuaMembers);
        return table;
    }
    // The generated class name ("AutoLuaObject_" + hexadecimal).
    static const char* GetTypeName() { return GeneratedName::TypeName(); }
    // The Lua class name: T::kLuaTypeName, else the generated name.
    static const char* LuaTypeName() {
        if constexpr (LuaAutoObjectOwnName<T>::value) {
            return T::kLuaTypeName;
        } else {
            return GeneratedName::Buffer();
        }
    }

    // Registers a method in the next slot (from RegisterLuaMembers). Refused, with false, once the method
    // table is built, for a name already registered, and past the 200th slot (logged).
    template <class M>
    static bool RegisterMethod(const char* name, M member) {
        Bank& bank = TheBank();
        std::lock_guard<std::recursive_mutex> hold(Accessors().Lock());
        if (bank.table) return false;
        for (const auto& owned : bank.owners) {
            if (std::string_view(owned->GetName()) == name) return false;
        }
        if (bank.count >= kQvLuaAutoObjectSlots) {
            qv_LuaAutoObjectLogFullBank(LuaTypeName(), name);
            return false;
        }
        bank.owners.push_back(std::make_unique<FuncInvoker<T, M>>(name, member));
        bank.slots[bank.count] = bank.owners.back().get();
        ++bank.count;
        return true;
    }
    static int InvokerCount() { return TheBank().count; }
    // Makes sure the type is registered; the slot map.
    static const Invokers& GetInvokers() {
        Bank& bank = TheBank();
        std::lock_guard<std::recursive_mutex> hold(Accessors().Lock());
        if (bank.count == 0) RunRegistration();
        return bank.slots;
    }
    // The method table (built on first use; n + 5 rows).
    static const LuaMethodEntry* GetMethodTable() {
        Bank& bank = TheBank();
        std::lock_guard<std::recursive_mutex> hold(Accessors().Lock());
        if (!bank.table) BuildMethodTable(bank);
        return bank.table.get();
    }

    // The Lua class of T.
    static const LuaValueType& LuaType() {
        s_type.name = LuaTypeName();
        s_type.methods = GetMethodTable();
        return s_type;
    }
    // Registers T's class on the state (under its lock).
    static void LuaRegister(lua_State* L) {
        GetTypeName();
        LuaType();
        LuaValueBinding<s_type>::Register(L);
    }
    static void Register(ILuaStateProvider& host) {
        CStack stack(host);
        LuaRegister(stack.getState());
    }
    // Pushes a natively owned object for a script (nil for null); Lua never deletes it.
    static void Push(IStack& stack, T* object) {
        qv_LuaPushObject(static_cast<CLuaStack&>(stack).getState(), object, LuaTypeName());
    }
    // The object a value of the class at position 1 holds (null for anything else).
    static T* ToObject(lua_State* L, int index) {
        qvLuaCell* cell = qv_LuaToCellOf(L, index, LuaTypeName());
        return cell && cell->box ? static_cast<T*>(qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(cell->box))) : nullptr;
    }
    // Whether Lua owns the object (made by the Lua constructor and not yet collected).
    static bool IsLuaOwned(const T* object) {
        std::lock_guard<std::mutex> hold(OwnedLock());
        return OwnedSet().count(static_cast<const AutoLuaObject*>(object)) != 0;
    }

    // A new object for the Lua constructor: T's defaults, then the first argument's property values (a
    // table) or properties (another T); owned by Lua from then on.
    static T* CreateFromLua(IStack& stack) {
        auto made = std::make_unique<T>();
        qv_LuaAccessor_Construct(Accessors(), made.get(), stack, LuaTypeName(), &SourceOf);
        T* object = made.release();
        object->AutoLuaObject::Cookie = qv_LuaAutoObjectCookie(object);
        std::lock_guard<std::mutex> hold(OwnedLock());
        OwnedSet().insert(static_cast<AutoLuaObject*>(object));
        return object;
    }
    // "__gc": deletes the object when Lua owns it.
    static int LuaGc(void* box, IStack&) {
        auto* object_box = static_cast<qvLuaObjectBox*>(box);
        T* object = static_cast<T*>(object_box->object);
        object_box->object = nullptr;
        if (!object || LiveCount.load(std::memory_order_acquire) <= 0) return 0;
        {
            std::lock_guard<std::mutex> hold(OwnedLock());
            if (OwnedSet().erase(static_cast<AutoLuaObject*>(object)) == 0) return 0;
        }
        delete object;
        return 0;
    }

private:
    // Guarded by the accessor table's lock (registration takes it too, so the two never lock in opposite
    // orders).
    struct Bank {
        int count = 0;
        Invokers slots;
        std::vector<std::unique_ptr<IFuncInvoker<T>>> owners;
        std::unique_ptr<LuaMethodEntry[]> table;
    };
    static Bank& TheBank() {
        static Bank bank;
        return bank;
    }
    static std::mutex& OwnedLock() {
        static std::mutex lock;
        return lock;
    }
    static std::unordered_set<const AutoLuaObject*>& OwnedSet() {
        static std::unordered_set<const AutoLuaObject*> owned;
        return owned;
    }

    static void RunRegistration() { Accessors().RunRegistration(); }

    static T& Target(void* box, IStack& stack) {
        void* object = qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box));
        if (!object) qv_LuaRaiseInvalidReference(stack);
        return *static_cast<T*>(object);
    }
    static void* SourceOf(void* box) { return qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box)); }

    static int RowGet(void* box, IStack& stack) { return qv_LuaAccessor_Get(Accessors(), &Target(box, stack), stack); }
    static int RowSet(void* box, IStack& stack) { return qv_LuaAccessor_Set(Accessors(), &Target(box, stack), stack); }
    static int RowList(void* box, IStack& stack) {
        T& object = Target(box, stack);
        Accessors().EnsureRegistered();
        std::string text;
        qv_LuaAccessor_List(Accessors(), &object, object.AutoLuaObject::Depth, (Flags & kQvLuaAutoObjectBraces) != 0,
                            text);
        stack.push_qvString(text);
        return 1;
    }
    template <int N>
    static int SlotThunk(void* box, IStack& stack) {
        T& object = Target(box, stack);
        const Invokers& slots = TheBank().slots;
        const auto found = slots.find(N);
        return found == slots.end() ? 0 : found->second->Invoke(&object, stack);
    }
    template <int... N>
    static constexpr std::array<int (*)(void*, IStack&), sizeof...(N)> MakeThunks(std::integer_sequence<int, N...>) {
        return {&SlotThunk<N>...};
    }
    static inline constexpr auto kThunks = MakeThunks(std::make_integer_sequence<int, kQvLuaAutoObjectSlots>{});

    static void BuildMethodTable(Bank& bank) {
        if (bank.count == 0) RunRegistration();
        const int n = bank.count;
        auto table = std::make_unique<LuaMethodEntry[]>(static_cast<std::size_t>(n) + 5);
        table[0] = {"__index", &RowGet};
        table[1] = {"__newindex", &RowSet};
        table[2] = {"__tostring", &RowList};
        table[3] = {"__gc", &LuaGc};
        // In slot order, up to the first slot without an invoker.
        for (int slot = 0; slot < n; ++slot) {
            const auto found = bank.slots.find(slot);
            if (found == bank.slots.end()) break;
            table[4 + slot] = {found->second->GetName(), kThunks[static_cast<std::size_t>(slot)]};
        }
        table[n + 4] = {nullptr, nullptr};
        bank.table = std::move(table);
    }

    static void Create(IStack& stack, void* box) {
        *static_cast<qvLuaObjectBox*>(box) = qvLuaObjectBox{CreateFromLua(stack), nullptr, nullptr, 0, kQvLuaCellOwned};
    }

    static inline LuaValueType s_type = {nullptr, nullptr, sizeof(qvLuaObjectBox), &Create, nullptr};
};

}  // namespace QV
