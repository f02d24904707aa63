// Script properties that are plain fields of a VFX definition, declared from tables of rows (name and
// member pointer) rather than one getter and setter per field.
//
// A field property is read and given by value: the script value is read into a temporary and stored
// only when the read succeeds, so a mistyped value raises the stack's mismatch error and leaves the
// field. A flag property is one bit of a flag word.
#pragma once

#include <cstdint>

#include "engine/scripting/binding/qv_LuaAccessor.h"

namespace QV {

template <class C, class V>
class VFXFieldAccessorWrapper final : public ValueAccessorWrapper<V> {
public:
    using Base = ValueAccessorWrapper<V>;
    using Base::Base;
    void Bind(V C::*field) {
        m_field = field;
        this->m_getValue = &Get;
        this->m_set = &Set;
        this->m_getterKind = 2;
        this->m_setterKind = 0;
    }

private:
    static const VFXFieldAccessorWrapper& Self(const Base& self) { return static_cast<const VFXFieldAccessorWrapper&>(self); }
    static V Get(const Base& self, void* object) { return static_cast<C*>(object)->*Self(self).m_field; }
    static void Set(const Base& self, void* object, const V& value) { static_cast<C*>(object)->*Self(self).m_field = value; }

    V C::*m_field = nullptr;
};

template <class C>
class VFXFlagAccessorWrapper final : public ValueAccessorWrapper<bool> {
public:
    using Base = ValueAccessorWrapper<bool>;
    using Base::Base;
    void Bind(std::uint32_t C::*word, std::uint32_t bit) {
        m_word = word;
        m_bit = bit;
        m_getValue = &Get;
        m_set = &Set;
        m_getterKind = 0;
        m_setterKind = 0;
    }

private:
    static const VFXFlagAccessorWrapper& Self(const Base& self) { return static_cast<const VFXFlagAccessorWrapper&>(self); }
    static bool Get(const Base& self, void* object) {
        return (static_cast<C*>(object)->*Self(self).m_word & Self(self).m_bit) != 0;
    }
    static void Set(const Base& self, void* object, const bool& on) {
        std::uint32_t& word = static_cast<C*>(object)->*Self(self).m_word;
        word = on ? (word | Self(self).m_bit) : (word & ~Self(self).m_bit);
    }

    std::uint32_t C::*m_word = nullptr;
    std::uint32_t m_bit = 0;
};

// Declares the field property of that name on the table.
template <class C, class V>
void qv_VFX_DeclareField(AccessorTable& table, const char* name, V C::*field) {
    table.Declare<VFXFieldAccessorWrapper<C, V>>(name)->Bind(field);
}

}  // namespace QV
