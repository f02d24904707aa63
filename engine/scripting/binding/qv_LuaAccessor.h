// Accessor wrappers and property tables: named fields of native classes for scripts.
//
// Each script-visible property of a class C is one accessor wrapper: its Lua name, its declaration index,
// C's getter and setter for it, and how its value type V moves between the object, the typed stack, a
// tagged property value and text. A class keeps its wrappers in an accessor table keyed by the CRC-32 of
// the property name; scripts address a property by its name or by that number.
//
// Getter kinds: 0 and 2 return V by value (const member), 1 returns V& (the member itself), 3 returns
// const V& (const member). Setter kinds: 0 takes V, 3 takes const V&, 4 takes the stack and reads its own
// arguments, 5 none: the value is written through the reference the kind-1 getter returns. The pairs in
// use (setter/getter): 0/0, 0/2, 3/3, 5/1, 4/1. Pushes: kinds 0, 1 and 2 push a copy (compound values
// pushed by kind 1 push the member itself); kind 3 pushes a reference to the member for vectors, colours
// and compound values, so changing the Lua value changes the object. Those references are member
// references (qv_LuaValueBox.h): they never outlive the object.
//
// Cost: a wrapper is split in a value half per value type (ValueAccessorWrapper<V>, made once in the
// library for the common types) and a class half (MethodAccessorWrapper<C, V>) that holds only the member
// pointers and one small call per bound form, so each property of each class adds little code.
//
// Property values (QV::PropertyValue) carry one property from one object to another: tag -1 empty, 1 bool,
// 2 unsigned, 3 int, 4 float (in the payload word), 5 text, 6/7/8 8, 12 and 16 bytes (in a reference-counted
// Buffer8 the value holds one reference to; storing anything into the value, or discarding it, releases
// that reference first). Conversions on SetFromValue: bool/int/unsigned take the payload whatever the tag;
// float takes tags 4+ as float and lower tags as an integer; text takes tag 5 (else empty, or unchanged for
// setter kind 5); vectors and colours take their own tag at most their size (else zeros, or unchanged for
// kind 5); compound values (collections and other classes) never travel: GetValue leaves the value empty
// and SetFromValue sets a default-constructed value (kinds 0/3) or leaves the member (4/5).
//
// The accessor table (one per class): the wrappers are built once, by the class's registration function,
// and never freed; the map from key to wrapper and the list sorted by declaration index are filled by each
// run of the registration function and emptied by the auto-object base when the last object of the type
// goes (qv_LuaAutoObject.h). Listing order is declaration order, always.
//
// Threads: everything here runs under the Lua state's lock (registration also takes the table's own lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/scripting/binding/qv_AccessorValue.h"
#include "engine/scripting/binding/qv_LuaCollection.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/binding/qv_LuaStringifier.h"
#include "engine/system/locks/qv_Mutex.h"

namespace QV {

// A property's value on its way from one object to another (engine/scripting/binding/qv_AccessorValue.h).
using PropertyValue = ::qvAccessorValue;

class IAccessorWrapper {
public:
    explicit IAccessorWrapper(std::int32_t index) : m_index(index) {}
    virtual ~IAccessorWrapper() = default;
    IAccessorWrapper(const IAccessorWrapper&) = delete;
    IAccessorWrapper& operator=(const IAccessorWrapper&) = delete;

    virtual std::int32_t GetIndex() const { return m_index; }
    virtual void SetFromValue(void* /*object*/, const PropertyValue& /*value*/) {}
    // Takes the first argument into the property (a wrong kind raises the mismatch error, the member kept).
    virtual void SetFromStack(void* object, IStack& stack) = 0;
    virtual void GetValue(void* /*object*/, PropertyValue& /*value*/) {}
    virtual void PushToStack(void* object, IStack& stack) = 0;
    // Appends "name = <value>," (nothing for a property without stringifier).
    virtual void AppendText(void* object, std::string& text) = 0;
    virtual const char* GetName() const = 0;

protected:
    std::int32_t m_index;
};

// How a compound value is pushed: specialised by each compound type (collections below).
template <class V>
struct LuaAccessorCompound;

// How property values of type V move (specialised per value type; compound types through the default).
template <class V, class = void>
struct LuaAccessorValue {
    // A compound value (a collection or another class): pushed by its own push, never carried by a
    // property value.
    static constexpr bool kCompound = true;
    static void Read(IStack& stack, V& target) { LuaStackReader<V>::Read(static_cast<CLuaStack&>(stack), target); }
    static void PushCopy(IStack& stack, const V& value) { LuaAccessorCompound<V>::PushCopy(stack, value); }
    static void PushRef(IStack& stack, V& member) { LuaAccessorCompound<V>::PushRef(stack, member); }
    static void ToValue(const V&, PropertyValue& value) { value.Clear(); }
    static bool FromValue(const PropertyValue&, V&) { return false; }
};

template <class V, class = void>
struct HasLuaValueText : std::false_type {};
template <class V>
struct HasLuaValueText<V, std::void_t<decltype(sizeof(LuaValueText<V>))>> : std::true_type {};

// The shared stringifier of V, or null when V has no text form.
template <class V>
const IStringifier* qv_LuaStringifierOf() {
    if constexpr (HasLuaValueText<V>::value) {
        return GenericStringifier<V>::Instance();
    } else {
        return nullptr;
    }
}

// The value half of a property of value type V: how the property's value is read from the stack, pushed,
// carried by a property value and listed, whatever class holds it. It reaches the object only through the
// calls its class half installs (MethodAccessorWrapper below), so this code exists once per value type,
// not once per class.
template <class V>
class ValueAccessorWrapper : public IAccessorWrapper {
public:
    using Value = LuaAccessorValue<V>;

    ValueAccessorWrapper(std::int32_t index, const char* name)
        : IAccessorWrapper(index), m_stringifier(qv_LuaStringifierOf<V>()), m_name(name) {}

    int GetterKind() const { return m_getterKind; }
    int SetterKind() const { return m_setterKind; }
    const char* GetName() const override { return m_name; }

    void SetFromStack(void* object, IStack& stack) override {
        switch (m_setterKind) {
        case 5:
            Value::Read(stack, m_getRef(*this, object));
            break;
        case 4:
            m_setStack(*this, object, stack);
            break;
        default: {
            V value{};
            Value::Read(stack, value);
            m_set(*this, object, value);
        }
        }
    }
    void PushToStack(void* object, IStack& stack) override {
        switch (m_getterKind) {
        case 1:
            if constexpr (Value::kCompound) {
                Value::PushRef(stack, m_getRef(*this, object));
            } else {
                Value::PushCopy(stack, m_getRef(*this, object));
            }
            break;
        case 3:
            // The Lua value refers to the member: changing it changes the object.
            Value::PushRef(stack, const_cast<V&>(m_getConstRef(*this, object)));
            break;
        default:
            Value::PushCopy(stack, m_getValue(*this, object));
        }
    }
    void GetValue(void* object, PropertyValue& value) override {
        switch (m_getterKind) {
        case 1: Value::ToValue(m_getRef(*this, object), value); break;
        case 3: Value::ToValue(m_getConstRef(*this, object), value); break;
        default: Value::ToValue(m_getValue(*this, object), value);
        }
    }
    void SetFromValue(void* object, const PropertyValue& value) override {
        if (m_setterKind == 4) return;
        if (m_setterKind == 5) {
            Value::FromValue(value, m_getRef(*this, object));  // a value of another form leaves the member
            return;
        }
        V converted{};
        if (!Value::FromValue(value, converted)) converted = V{};
        m_set(*this, object, converted);
    }
    void AppendText(void* object, std::string& text) override {
        if (!m_stringifier) return;
        switch (m_getterKind) {
        case 1: m_stringifier->Append(text, m_name, &m_getRef(*this, object), object); break;
        case 3: m_stringifier->Append(text, m_name, &m_getConstRef(*this, object), object); break;
        default: {
            const V value = m_getValue(*this, object);
            m_stringifier->Append(text, m_name, &value, object);
        }
        }
    }

protected:
    // The calls into the object, by getter and setter kind (see the kinds above).
    using GetValueCall = V (*)(const ValueAccessorWrapper& self, void* object);
    using GetRefCall = V& (*)(const ValueAccessorWrapper& self, void* object);
    using GetConstRefCall = const V& (*)(const ValueAccessorWrapper& self, void* object);
    using SetCall = void (*)(const ValueAccessorWrapper& self, void* object, const V& value);
    using SetStackCall = void (*)(const ValueAccessorWrapper& self, void* object, IStack& stack);

    GetValueCall m_getValue = nullptr;
    GetRefCall m_getRef = nullptr;
    GetConstRefCall m_getConstRef = nullptr;
    SetCall m_set = nullptr;
    SetStackCall m_setStack = nullptr;
    int m_setterKind = 0;
    int m_getterKind = 0;

private:
    const IStringifier* m_stringifier = nullptr;
    const char* m_name;
};

// The property of class C with value type V reached through member functions: C's half is the member
// pointers and one small call per form bound.
template <class C, class V>
class MethodAccessorWrapper : public ValueAccessorWrapper<V> {
public:
    using Base = ValueAccessorWrapper<V>;
    using GetByValue = V (C::*)() const;
    using GetRef = V& (C::*)();
    using GetConstRef = const V& (C::*)() const;
    using SetByValue = void (C::*)(V);
    using SetConstRef = void (C::*)(const V&);
    using SetWithStack = void (C::*)(IStack&);

    using Base::Base;

    // 0/0 (or 0/2 with plain = true).
    void Bind(GetByValue get, SetByValue set, bool plain) {
        m_getByValue = get;
        m_setByValue = set;
        this->m_getValue = &CallGetValue;
        this->m_set = &CallSetValue;
        this->m_getterKind = plain ? 2 : 0;
        this->m_setterKind = 0;
    }
    // 3/3.
    void Bind(GetConstRef get, SetConstRef set) {
        m_memberGetConstRef = get;
        m_setConstRef = set;
        this->m_getConstRef = &CallGetConstRef;
        this->m_set = &CallSetConstRef;
        this->m_getterKind = 3;
        this->m_setterKind = 3;
    }
    // 5/1.
    void Bind(GetRef get) {
        m_memberGetRef = get;
        this->m_getRef = &CallGetRef;
        this->m_getterKind = 1;
        this->m_setterKind = 5;
    }
    // 4/1.
    void Bind(GetRef get, SetWithStack set) {
        m_memberGetRef = get;
        m_setWithStack = set;
        this->m_getRef = &CallGetRef;
        this->m_setStack = &CallSetWithStack;
        this->m_getterKind = 1;
        this->m_setterKind = 4;
    }

private:
    static const MethodAccessorWrapper& Self(const Base& self) { return static_cast<const MethodAccessorWrapper&>(self); }
    static C& Of(void* object) { return *static_cast<C*>(object); }

    static V CallGetValue(const Base& self, void* object) { return (Of(object).*Self(self).m_getByValue)(); }
    static V& CallGetRef(const Base& self, void* object) { return (Of(object).*Self(self).m_memberGetRef)(); }
    static const V& CallGetConstRef(const Base& self, void* object) { return (Of(object).*Self(self).m_memberGetConstRef)(); }
    static void CallSetValue(const Base& self, void* object, const V& value) { (Of(object).*Self(self).m_setByValue)(value); }
    static void CallSetConstRef(const Base& self, void* object, const V& value) {
        (Of(object).*Self(self).m_setConstRef)(value);
    }
    static void CallSetWithStack(const Base& self, void* object, IStack& stack) {
        (Of(object).*Self(self).m_setWithStack)(stack);
    }

    GetByValue m_getByValue = nullptr;
    GetRef m_memberGetRef = nullptr;
    GetConstRef m_memberGetConstRef = nullptr;
    SetByValue m_setByValue = nullptr;
    SetConstRef m_setConstRef = nullptr;
    SetWithStack m_setWithStack = nullptr;
};

// A property whose getter returns const V& and whose setter takes const V& (vectors of four floats and
// other fixed-size values): pushes by reference, stores with its tag, sets from a zeroed temporary; the
// 3/3 pair of the wrapper above.
template <class C, class V>
class ConstRefAccessorWrapper final : public MethodAccessorWrapper<C, V> {
public:
    using Getter = const V& (C::*)() const;
    using Setter = void (C::*)(const V&);
    using MethodAccessorWrapper<C, V>::MethodAccessorWrapper;
    void Bind(Getter get, Setter set) { MethodAccessorWrapper<C, V>::Bind(get, set); }
};

// The accessor table of one class.
class AccessorTable {
public:
    using Registration = void (*)();

    explicit AccessorTable(Registration registration) : m_registration(registration) {}
    AccessorTable(const AccessorTable&) = delete;
    AccessorTable& operator=(const AccessorTable&) = delete;

    // Runs the registration function unless it ran since the last Clear, then rebuilds the sorted list.
    void EnsureRegistered();
    // Runs the registration function (again) and rebuilds the sorted list.
    void RunRegistration();
    IAccessorWrapper* Find(std::uint32_t key) const;
    // Empties the map and the sorted list (the wrappers stay).
    void Clear();
    bool Empty() const { return m_map.empty(); }
    // Rebuilds the sorted list from the map.
    void CollectSorted();
    const std::vector<IAccessorWrapper*>& Sorted() const { return m_sorted; }
    // Every wrapper of the map, once each (map order).
    template <class F>
    void ForEach(F&& f) const {
        for (const auto& entry : m_map) f(entry.second);
    }

    // Declares a property during registration: the wrapper of that name is built once (with the next
    // declaration index) and entered in the map under the CRC-32 of the name, replacing any earlier entry.
    template <class W>
    W* Declare(const char* name) {
        auto* wrapper = dynamic_cast<W*>(LastBuilt(name));
        if (!wrapper) wrapper = static_cast<W*>(Adopt(std::make_unique<W>(m_counter, name)));
        Enter(name, wrapper);
        return wrapper;
    }

    // Property declarations by getter and setter form (see the kinds above).
    template <class C, class V>
    void Property(const char* name, V (C::*get)() const, void (C::*set)(V), bool plain = true) {
        Declare<MethodAccessorWrapper<C, V>>(name)->Bind(get, set, plain);
    }
    template <class C, class V>
    void Property(const char* name, const V& (C::*get)() const, void (C::*set)(const V&)) {
        Declare<MethodAccessorWrapper<C, V>>(name)->Bind(get, set);
    }
    template <class C, class V>
    void Property(const char* name, V& (C::*get)()) {
        Declare<MethodAccessorWrapper<C, V>>(name)->Bind(get);
    }
    template <class C, class V>
    void Property(const char* name, V& (C::*get)(), void (C::*set)(IStack&)) {
        Declare<MethodAccessorWrapper<C, V>>(name)->Bind(get, set);
    }
    template <class C, class V>
    void ConstRefProperty(const char* name, const V& (C::*get)() const, void (C::*set)(const V&)) {
        Declare<ConstRefAccessorWrapper<C, V>>(name)->Bind(get, set);
    }

    // The lock that registration and its clean-up take.
    qvRecursiveMutex& Lock() QV_RETURN_CAPABILITY(m_lock) { return m_lock; }

private:
    void Enter(const char* name, IAccessorWrapper* wrapper);
    // The wrapper of that name built last (null for none).
    IAccessorWrapper* LastBuilt(const char* name) const;
    // Keeps a wrapper just built with the next declaration index.
    IAccessorWrapper* Adopt(std::unique_ptr<IAccessorWrapper> wrapper);

    Registration m_registration;
    std::int32_t m_counter = 0;
    std::unordered_map<std::uint32_t, IAccessorWrapper*> m_map;
    std::vector<IAccessorWrapper*> m_sorted;
    std::vector<std::unique_ptr<IAccessorWrapper>> m_wrappers;
    qvRecursiveMutex m_lock;
    std::atomic<bool> m_filled{false};  // the registration ran since the last Clear
};

// The key of the argument at position 1 (removed): a number is the key itself (read as unsigned 32-bit),
// anything else is read as text and keyed by its CRC-32 (0 for empty text).
std::uint32_t qv_Lua_GetIdOrNameCrc(IStack& stack);

// The handlers of objects bound with an accessor table (object: the complete object).
// Get: (key) -> the value or nil; 1 result. The table is registered first when it is empty.
int qv_LuaAccessor_Get(AccessorTable& table, void* object, IStack& stack);
// Set: (key, value) -> sets a known property, drops the value otherwise; 0 results.
int qv_LuaAccessor_Set(AccessorTable& table, void* object, IStack& stack);
// The listing of an object at depth (braces: "{" and "}," around it): "\n" + depth tabs + each property's
// text, in declaration order.
void qv_LuaAccessor_List(AccessorTable& table, void* object, int depth, bool braces, std::string& out);
// Construct from the stack: argument 1 a table (known keys set, others ignored) or a value of the class
// (tag; its properties copied); anything else leaves the object's defaults. source_of gives the object a
// box designates (a value of the class whose object is gone raises "Invalid object reference passed to
// C++").
void qv_LuaAccessor_Construct(AccessorTable& table, void* object, IStack& stack, const void* tag,
                              void* (*source_of)(void* box));
// Copies every property from source to object through one property value.
void qv_LuaAccessor_Copy(AccessorTable& table, void* source, void* object);

// The handlers bound to one type object (scripted definition tables): the first argument (the table the
// metamethod fired on) is dropped first; no registration step.
int qv_LuaAccessor_TypeGet(AccessorTable& table, void* object, IStack& stack);
int qv_LuaAccessor_TypeSet(AccessorTable& table, void* object, IStack& stack);
// "\n" + each property's text; 1 result.
int qv_LuaAccessor_TypeList(AccessorTable& table, void* object, IStack& stack);
// Makes sure the table is registered, then sets "__newindex", "__index" and "__tostring" of the metatable
// on the top of L to closures calling the three handlers above on the object (scripted type definitions:
// the definition table's own fields stay its own, every other field is a property of the object). The
// object must outlive the closures.
void qv_LuaAccessor_BindTypeMetatable(lua_State* L, AccessorTable& table, void* object);

// ---- Value types ------------------------------------------------------------------------------------------

template <class V>
struct LuaAccessorScalar {
    static constexpr bool kCompound = false;
    static void PushRef(IStack& stack, V& member) { LuaAccessorValue<V>::PushCopy(stack, member); }
};

template <>
struct LuaAccessorValue<bool> : LuaAccessorScalar<bool> {
    static void Read(IStack& stack, bool& target) { stack.get_qvBool(target); }
    static void PushCopy(IStack& stack, bool value) { stack.push_qvBool(value); }
    static void ToValue(bool value, PropertyValue& out) { out.SetBool(value); }
    static bool FromValue(const PropertyValue& value, bool& target) {
        target = (value.payload() & 0xFF) != 0;
        return true;
    }
};
template <>
struct LuaAccessorValue<std::int32_t> : LuaAccessorScalar<std::int32_t> {
    static void Read(IStack& stack, std::int32_t& target) { stack.get_qvS32(target); }
    static void PushCopy(IStack& stack, std::int32_t value) { stack.push_qvS32(value); }
    static void ToValue(std::int32_t value, PropertyValue& out) { out.SetInt(value); }
    static bool FromValue(const PropertyValue& value, std::int32_t& target) {
        target = static_cast<std::int32_t>(value.payload());
        return true;
    }
};
template <>
struct LuaAccessorValue<std::uint32_t> : LuaAccessorScalar<std::uint32_t> {
    static void Read(IStack& stack, std::uint32_t& target) { stack.get_qvU32(target); }
    static void PushCopy(IStack& stack, std::uint32_t value) { stack.push_qvU32(value); }
    static void ToValue(std::uint32_t value, PropertyValue& out) { out.SetUnsigned(value); }
    static bool FromValue(const PropertyValue& value, std::uint32_t& target) {
        target = value.payload();
        return true;
    }
};
template <>
struct LuaAccessorValue<float> : LuaAccessorScalar<float> {
    static void Read(IStack& stack, float& target) { stack.get_qvScalar(target); }
    static void PushCopy(IStack& stack, float value) { stack.push_qvScalar(value); }
    static void ToValue(float value, PropertyValue& out) { out.SetFloat(value); }
    static bool FromValue(const PropertyValue& value, float& target) {
        target = value.AsFloat();
        return true;
    }
};
template <class Alloc>
struct LuaAccessorValue<std::basic_string<char, std::char_traits<char>, Alloc>> {
    using S = std::basic_string<char, std::char_traits<char>, Alloc>;
    static constexpr bool kCompound = false;
    static void Read(IStack& stack, S& target) {
        std::string text;
        stack.get_textAsString(text);
        target.assign(text.data(), text.size());
    }
    static void PushCopy(IStack& stack, const S& value) { stack.push_qvString(std::string(value.data(), value.size())); }
    static void PushRef(IStack& stack, S& member) { PushCopy(stack, member); }
    static void ToValue(const S& value, PropertyValue& out) { out.SetString(std::string_view(value.data(), value.size())); }
    static bool FromValue(const PropertyValue& value, S& target) {
        if (value.tag() != PropertyValue::kText) return false;
        value.CopyStringTo(target);
        return true;
    }
};

// The Lua thread of a typed stack.
inline lua_State* qv_LuaStackState(IStack& stack) { return static_cast<CLuaStack&>(stack).getState(); }

// Fixed-size float values: qvV2 (tag 6), qvV3 (7), qvV4 and qvColour (8). A reference property pushes a
// member reference (qv_LuaValueBox.h): it never outlives its object.
template <class V, std::int32_t Tag>
struct LuaAccessorBytes {
    static constexpr bool kCompound = false;
    static bool FromValue(const PropertyValue& value, V& target) {
        return value.CopyBytesTo(&target, Tag, sizeof(V));
    }
};
template <>
struct LuaAccessorValue<qvV2> : LuaAccessorBytes<qvV2, PropertyValue::kBytes8> {
    static void Read(IStack& stack, qvV2& target) { stack.get_qvV2(target); }
    static void PushCopy(IStack& stack, const qvV2& value) { stack.push_qvV2(value); }
    static void PushRef(IStack& stack, qvV2& member) { qv_LuaPushMemberRef(qv_LuaStackState(stack), &member, kQvLuaClassV2); }
    static void ToValue(const qvV2& value, PropertyValue& out) { out.SetVector2(value); }
};
template <>
struct LuaAccessorValue<qvV3> : LuaAccessorBytes<qvV3, PropertyValue::kBytes12> {
    static void Read(IStack& stack, qvV3& target) { stack.get_qvV3(target); }
    static void PushCopy(IStack& stack, const qvV3& value) { stack.push_qvV3(value); }
    static void PushRef(IStack& stack, qvV3& member) { qv_LuaPushMemberRef(qv_LuaStackState(stack), &member, kQvLuaClassV3); }
    static void ToValue(const qvV3& value, PropertyValue& out) { out.SetVector3(value); }
};
template <>
struct LuaAccessorValue<qvV4> : LuaAccessorBytes<qvV4, PropertyValue::kBytes16> {
    static void Read(IStack& stack, qvV4& target) { stack.get_qvV4(target); }
    static void PushCopy(IStack& stack, const qvV4& value) { stack.push_qvV4(value); }
    static void PushRef(IStack& stack, qvV4& member) { qv_LuaPushMemberRef(qv_LuaStackState(stack), &member, kQvLuaClassV4); }
    static void ToValue(const qvV4& value, PropertyValue& out) {
        const float f[4] = {value.x, value.y, value.z, value.w};
        out.SetVector4(f);
    }
};
template <>
struct LuaAccessorValue<qvColour> : LuaAccessorBytes<qvColour, PropertyValue::kBytes16> {
    static void Read(IStack& stack, qvColour& target) { stack.get_qvColour(target); }
    static void PushCopy(IStack& stack, const qvColour& value) { stack.push_qvColour(value); }
    static void PushRef(IStack& stack, qvColour& member) {
        qv_LuaPushMemberRef(qv_LuaStackState(stack), &member, kQvLuaClassColour);
    }
    static void ToValue(const qvColour& value, PropertyValue& out) {
        const float f[4] = {value.r, value.g, value.b, value.a};
        out.SetVector4(f);
    }
};

template <class T>
struct LuaAccessorCompound<CLuaCollection<T>> {
    // A copy for a by-value getter: owned by its Lua value (so it is freed with it).
    static void PushCopy(IStack& stack, const CLuaCollection<T>& value) {
        auto* copy = new CLuaCollection<T>(value);
        qv_LuaPushObject(static_cast<CLuaStack&>(stack).getState(), copy, CLuaCollection<T>::TypeName(),
                         kQvLuaCellOwned);
    }
    static void PushRef(IStack& stack, CLuaCollection<T>& member) {
        qv_LuaPushMemberObject(qv_LuaStackState(stack), &member, CLuaCollection<T>::TypeName());
    }
};

// The value halves of the common value types are made once, in the library.
extern template class ValueAccessorWrapper<bool>;
extern template class ValueAccessorWrapper<std::int32_t>;
extern template class ValueAccessorWrapper<std::uint32_t>;
extern template class ValueAccessorWrapper<float>;
extern template class ValueAccessorWrapper<std::string>;
extern template class ValueAccessorWrapper<LuaString>;
extern template class ValueAccessorWrapper<qvV2>;
extern template class ValueAccessorWrapper<qvV3>;
extern template class ValueAccessorWrapper<qvV4>;
extern template class ValueAccessorWrapper<qvColour>;

}  // namespace QV
