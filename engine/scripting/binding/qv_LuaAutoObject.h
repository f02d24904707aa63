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
// Cost: the work is done once for every class by its record (QV::LuaAutoClass, qv_LuaAutoClass.h); this
// template adds only making, deleting and converting a T, and one invoker per registered method.
//
// Methods: each registered method is an invoker in the next of 200 numbered slots; the method table holds
// the four handlers ("__index", "__newindex", "__tostring", "__gc"), one row per slot in slot order (its
// name, the slot's thunk) and a terminating row. It is built once, on first use, from the invokers present
// then; a method registered after that gets no row. An invoker reads each parameter from the front of the
// stack while values are left (else the parameter's default: 0, false, empty text, a zero vector), calls
// the method and pushes its result (1) or nothing (void, 0); a method taking only the IStack gets the
// stack itself and returns its own count. The binding checks that count against what is left on the
// stack, so a call with too many arguments raises the parameter-count mismatch.
//
// A class that scripts must not make (one the game makes and publishes itself) declares
//     static constexpr bool kLuaScriptConstructible = false;
// and its global constructor then raises "This object should not be created from lua." and makes
// nothing; such a class need not be default-constructible.
//
// Ownership: objects made by the Lua constructor belong to Lua and are deleted when their value is
// collected; objects made by native code (and every copy, whoever owned the source) are never deleted by
// Lua. Which objects Lua owns is kept in the class record's set of addresses: the destructor removes its
// object, and the collector deletes only an object still in the set, so an object native code already
// deleted, or a new one at a reused address, is never deleted through a stale value. Cookie keeps the
// ownership mark as a 31-bit value of the address (0 for native objects, a value with the top bit set
// once destroyed). Scripts may keep an object's values, and the vectors its reference properties hand
// out, as long as they like: once the object is destroyed every use of them raises "Invalid object
// reference passed to C++" (qv_LuaHosts.h), and a member reference keeps a Lua-owned object alive.
//
// Live counts: every constructor counts up, every destructor down (atomically); when the count returns to
// 0 the accessor table's map and sorted list are emptied, and the next registration run (construction from
// Lua, a property read or write) refills them without touching the invokers or the method table.
//
// Threads: registration, the method table, construction from Lua, collection and the property handlers
// run under the Lua state's lock; the invoker bank (under the accessor table's lock) and the owned set
// have locks of their own as well, so registering or destroying from another thread cannot corrupt them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/scripting/binding/qv_LuaAutoClass.h"
#include "engine/scripting/stack/qv_LuaTypeName.h"

namespace QV {

// ---- Invokers ---------------------------------------------------------------------------------------------

template <class T>
class IFuncInvoker : public ILuaInvoker {
public:
    virtual int Invoke(T* object, IStack& stack) { return InvokeOn(object, stack); }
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

// How a result of type R of a method called on owner is pushed.
template <class R, class = void>
struct LuaInvokeResult {
    static void Push(IStack& stack, const std::decay_t<R>& value, const LuaAutoObjectFields*) {
        LuaAccessorValue<std::decay_t<R>>::PushCopy(stack, value);
    }
};
template <>
struct LuaInvokeResult<const char*> {
    static void Push(IStack& stack, const char* value, const LuaAutoObjectFields*) {
        stack.push_qvString(std::string(value ? value : ""));
    }
};
template <class U>
struct LuaInvokeResult<CLuaCollection<U>&> {
    // The collection itself, as a member reference of the owner (it stays the owner's, and the value
    // stops when the owner goes).
    static void Push(IStack& stack, CLuaCollection<U>& value, const LuaAutoObjectFields* owner) {
        qv_LuaPushMemberObjectOf(qv_LuaStackState(stack), owner, &value, CLuaCollection<U>::TypeName());
    }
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
class FuncInvoker final : public IFuncInvoker<T> {
public:
    FuncInvoker(const char* name, M member) : m_name(name), m_member(member) {}
    const char* GetName() const override { return m_name; }
    int InvokeOn(void* object, IStack& stack) override {
        return InvokeWith(static_cast<T*>(object), stack,
                          std::make_index_sequence<std::tuple_size_v<typename LuaMemberTraits<M>::Args>>{});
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
                LuaInvokeResult<R>::Push(stack, result, object);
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

template <class T, class = void>
struct LuaAutoObjectScriptMade : std::true_type {};
template <class T>
struct LuaAutoObjectScriptMade<T, std::void_t<decltype(T::kLuaScriptConstructible)>>
    : std::bool_constant<T::kLuaScriptConstructible> {};

// What the constructor of a class scripts may not make raises.
[[noreturn]] void qv_LuaAutoObject_RefuseCreate(IStack& stack);

template <class T>
class AutoLuaObject : public LuaAutoObjectFields {
public:
    using GeneratedName = LuaGeneratedTypeName<AutoLuaObject<T>, kQvLuaPrefixAutoObject>;

    AutoLuaObject() { LiveCount.fetch_add(1, std::memory_order_relaxed); }
    AutoLuaObject(const AutoLuaObject& other) : LuaAutoObjectFields(other) {
        LiveCount.fetch_add(1, std::memory_order_relaxed);
    }
    AutoLuaObject& operator=(const AutoLuaObject&) = default;
    ~AutoLuaObject() { Class().Destroyed(this); }

    static inline std::atomic<int> LiveCount{0};
    static inline std::uint32_t Flags = 0;  // kQvLuaAutoObjectBraces, set by the registration

    // The class record of T.
    static LuaAutoClass& Class() {
        static LuaAutoClass record({&Make, &Destroy, &FieldsOf, &T::RegisterLuaMembers, &Create}, LuaTypeName(),
                                   LiveCount, Flags);
        return record;
    }
    // The accessor table of T (its registration function is T::RegisterLuaMembers).
    static AccessorTable& Accessors() { return Class().Accessors(); }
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
        return Class().AddInvoker(std::make_unique<FuncInvoker<T, M>>(name, member));
    }
    static int InvokerCount() { return Class().InvokerCount(); }
    // Makes sure the type is registered; the invokers in slot order.
    static const std::vector<ILuaInvoker*>& GetInvokers() { return Class().GetInvokers(); }
    // The method table (built on first use; n + 5 rows).
    static const LuaMethodEntry* GetMethodTable() { return Class().GetMethodTable(); }

    // The Lua class of T.
    static const LuaValueType& LuaType() {
        s_type = Class().Type();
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
    // Registers T's class on the host and sets the dotted global to the natively owned object (nil for
    // null), under the host's lock.
    static void SetGlobal(ILuaStateProvider& host, const char* name, T* object) {
        CStack stack(host);
        LuaRegister(stack.getState());
        Push(stack, object);
        stack.setGlobalFromTop(name);
    }
    // Pushes a natively owned object for a script (nil for null); Lua never deletes it.
    static void Push(IStack& stack, T* object) { Class().Push(static_cast<CLuaStack&>(stack).getState(), object); }
    // The object a value of the class at position 1 holds (null for anything else).
    static T* ToObject(lua_State* L, int index) { return static_cast<T*>(Class().ToObject(L, index)); }
    // Whether Lua owns the object (made by the Lua constructor and not yet collected).
    static bool IsLuaOwned(const T* object) { return Class().IsLuaOwned(static_cast<const AutoLuaObject*>(object)); }
    // A new object for the Lua constructor (see LuaAutoClass::CreateFromLua).
    static T* CreateFromLua(IStack& stack) { return static_cast<T*>(Class().CreateFromLua(stack)); }

private:
    static void* Make() {
        if constexpr (LuaAutoObjectScriptMade<T>::value) {
            return new T();
        } else {
            return nullptr;  // never asked: the constructor refuses first
        }
    }
    static void Destroy(void* object) { delete static_cast<T*>(object); }
    static LuaAutoObjectFields* FieldsOf(void* object) { return static_cast<T*>(object); }
    static void Create(IStack& stack, void* box) {
        if constexpr (LuaAutoObjectScriptMade<T>::value) {
            Class().CreateInto(stack, box);
        } else {
            qv_LuaAutoObject_RefuseCreate(stack);
        }
    }

    static inline LuaValueType s_type = {};
};

}  // namespace QV
