// Global property groups: the native side of a property module, one named value map per group.
//
// A group (QV::CLuaGlobalProperties<T>) holds values of one type T under value names. Scripts read and
// write them as fields of the group's module table (Get/Set through the metatable that
// qv_LuaBindGlobalProperty makes); native code finds one value by a dotted text ("group.value", the group
// part loaded as a module on first use) and keeps the pointer: the value lives in place until the group is
// destroyed, so the holder sees every later change. A name that is not in the group logs
// "Invalid Global Property Name '%s'. Returning Default" and gives the group's scratch value (the last
// value Set, zero before any).
//
// Groups of a type exist once a creator for the type name is registered (CGlobalPropertyCreator<T>::
// Register, by the start-up of the subsystem that owns the values). The value types and their Lua forms
// are LuaGlobalPropertyValue<T> specialisations: qvV3 ("v3") here; the effects' integer vectors ("int3")
// specialise it with their own type.
//
// What a script reads is a reference to the stored value, found again on every use by (group, value name):
// once the group is gone (a reload of the groups, shut-down) the reference is an invalid reference instead
// of a pointer into freed memory.
//
// Threads: a group's map is guarded by its own reader/writer lock; values are never moved once stored, so
// pointers handed out stay valid (and are read without a lock) until the group is destroyed.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/scripting/binding/qv_LuaCollection.h"
#include "engine/scripting/binding/qv_LuaGlobalProperties.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/binding/qv_LuaStringifier.h"
#include "engine/system/locks/qv_Mutex.h"

namespace QV {

// How a group's values of type T move between Lua and the group (specialised per value type).
template <class T>
struct LuaGlobalPropertyValue;

// Logs the unknown value name.
void qv_LuaGlobalPropertyLogInvalid(const char* name);
// The group declared under the name (no loading), or null.
ILuaGlobalProperty* qv_LuaGlobalProperties_Find(const char* name);
// The group declared under the CRC-32 of its name, or null.
ILuaGlobalProperty* qv_LuaGlobalProperties_FindByKey(std::uint32_t key);
// The CRC-32 key of a name (0 for an empty one).
std::uint32_t qv_LuaGlobalPropertyKey(const char* name);
// The group a reference "group.field" names (loaded on first use, its name completed as
// qv_LoadLuaGlobalProperty does) and, in field, the field's name. The group name ends at the first '.', so
// that a field name may hold dots ("colour.dark.red" is the field "dark.red" of "colour"); when no group
// has that name, at the last '.' (the full module form "effects.globals.colour.red"). Groups already
// declared are looked at under both cuts before any module is loaded, so a look-up of a loaded group never
// searches for a module. Null, field untouched, for a text without '.' or when neither cut names a group
// (the group before the first '.' logged as one that could not be loaded). The two cuts are both kept
// because the callers disagree: the typed parameter readers of the effects name "group.field" and end the
// group at the first '.', while the dotted look-up of a number and the variadic slot readers end it at the
// last (the full module form); one look-up serves both, so that neither form misses a group.
ILuaGlobalProperty* qv_LuaGlobalPropertyReference(const char* reference, std::string& field);

template <class T>
class CLuaGlobalProperties : public ILuaGlobalProperty {
public:
    explicit CLuaGlobalProperties(const char* name) : m_name(name ? name : ""), m_scratch() {}
    ~CLuaGlobalProperties() override {
        qvLockGuard<qvSharedMutex> hold(m_lock);
        m_byKey.clear();
        m_values.clear();
    }

    const char* GetName() const { return m_name.c_str(); }

    // Stores a copy of value under the name (in place when the name has a value).
    void StoreValue(const char* name, const T& value) {
        qvLockGuard<qvSharedMutex> hold(m_lock);
        const auto [entry, made] = m_values.try_emplace(LuaString(name ? name : ""), value);
        if (made) {
            m_byKey.emplace(qv_LuaGlobalPropertyKey(entry->first.c_str()), &entry->second);
        } else {
            entry->second = value;
        }
    }
    // The stored value, or the scratch value (logged) for a name that has none.
    T* FindValue(const char* name) {
        if (T* found = Lookup(name)) return found;
        qv_LuaGlobalPropertyLogInvalid(name ? name : "");
        return &m_scratch;
    }
    // The stored value, or null (nothing logged).
    T* Lookup(const char* name) {
        qvSharedLockGuard hold(m_lock);
        const auto found = m_values.find(std::string_view(name ? name : ""));
        return found == m_values.end() ? nullptr : &found->second;
    }
    // The stored value whose name has the CRC-32 key, or null.
    T* LookupKey(std::uint32_t key) {
        qvSharedLockGuard hold(m_lock);
        const auto found = m_byKey.find(key);
        return found == m_byKey.end() ? nullptr : found->second;
    }
    T& Scratch() { return m_scratch; }

    int Set(IStack& stack) override {
        std::string name;
        stack.get_textAsString(name);
        LuaGlobalPropertyValue<T>::Read(stack, m_scratch);
        StoreValue(name.c_str(), m_scratch);
        return 0;
    }
    int Get(IStack& stack) override {
        std::string name;
        stack.get_textAsString(name);
        if (Lookup(name.c_str())) {
            LuaGlobalPropertyValue<T>::PushStored(stack, m_name.c_str(), name.c_str());
        } else {
            // Unknown: the scratch value, as a copy. A script's reference finds its value again by name on
            // every use, and an unknown name has no stored value to find.
            FindValue(name.c_str());
            LuaGlobalPropertyValue<T>::PushCopy(stack, m_scratch);
        }
        return 1;
    }
    int ToString(IStack& stack) override {
        if (stack.size() > 0) stack.popFront(1);
        stack.push_qvString("\n" + std::string(m_name.data(), m_name.size()));
        return 1;
    }

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    LuaString m_name;
    std::unordered_map<LuaString, T, NameHash, std::equal_to<>, StlAllocator<std::pair<const LuaString, T>>> m_values
        QV_GUARDED_BY(m_lock);
    std::unordered_map<std::uint32_t, T*> m_byKey QV_GUARDED_BY(m_lock);  // the CRC-32 of a value name (the first name stays)
    T m_scratch;
    qvSharedMutex m_lock;
};

// The value of type T named by value in the group of that name, or null: the group is not declared, holds
// values of another type, or has no such value.
template <class T>
T* qv_LuaGlobalPropertyResolve(const char* group, const char* value) {
    auto* typed = dynamic_cast<CLuaGlobalProperties<T>*>(qv_LuaGlobalProperties_Find(group));
    return typed ? typed->Lookup(value) : nullptr;
}

// The reference look-up (qv_LuaGlobalPropertyReference): the group's value for the field, or the group's
// scratch value (logged) for a field it lacks; null when the reference names no group or a group of
// another value type.
template <class T>
T* qv_GlobalProperty_FindValueOf(const char* reference) {
    std::string field;
    auto* typed = dynamic_cast<CLuaGlobalProperties<T>*>(qv_LuaGlobalPropertyReference(reference, field));
    return typed ? typed->FindValue(field.c_str()) : nullptr;
}

template <class T>
class CGlobalPropertyCreator : public IGlobalPropertyCreator {
public:
    ILuaGlobalProperty* Create(const char* name) override { return new CLuaGlobalProperties<T>(name); }
    // Registers the creator of T under the type name unless the name has one (the first stays).
    static bool Register(const char* type_name) {
        static CGlobalPropertyCreator creator;
        return qv_LuaGlobalProperties_RegisterCreator(type_name, &creator);
    }
};

// ---- qvV3 ("v3") --------------------------------------------------------------------------------------

// Pushes a reference to the vector stored in the group under the name (see the file comment).
void qv_LuaGlobalPropertyPushV3Ref(IStack& stack, const char* group, const char* name);

template <>
struct LuaGlobalPropertyValue<qvV3> {
    static void Read(IStack& stack, qvV3& scratch) { stack.get_qvV3(scratch); }
    static void PushStored(IStack& stack, const char* group, const char* name) {
        qv_LuaGlobalPropertyPushV3Ref(stack, group, name);
    }
    static void PushCopy(IStack& stack, const qvV3& value) { stack.push_qvV3(value); }
};

}  // namespace QV

// The dotted look-up of a 32-bit number.
std::int32_t* qv_GlobalProperty_FindValue(const char* dotted);

// The group-and-field look-up: the group (loaded on first use, its name completed) and its value for the
// field, or the group's default (logged) for a field it lacks; null when the group cannot be loaded or
// holds values of another type. The pointer stays valid while the group lives and sees later changes.
template <class T>
T* qv_GlobalProperty_FindField(const char* group, const char* field) {
    if (!group || !field) return nullptr;
    auto* typed = dynamic_cast<QV::CLuaGlobalProperties<T>*>(qv_LoadLuaGlobalProperty(group));
    return typed ? typed->FindValue(field) : nullptr;
}

// The reference form of the effects' parameter readers: "group.field" (see
// QV::qv_LuaGlobalPropertyReference for where the group name ends); null for a text without '.'.
template <class T>
T* qv_GlobalProperty_FindValue(const char* reference) {
    return QV::qv_GlobalProperty_FindValueOf<T>(reference);
}
