// PedFieldTable: the plain fields of a pedestrian record class (numbers, whole numbers, switches and texts),
// described once per class as a table of (name, kind, member), so that a field read or assignment from a
// script reaches the member without the record's "__index"/"__newindex" method: no copy of the key, no
// stack object, no dispatch, no receiver record. The record's own methods answer the same names through
// the same table (PedFields_Read, PedFields_Write), so the two ways cannot differ.
//
// A class lists its table as
//     static const PedField<T> LuaFields[];     // PedScalar("Weight", &T::Weight) ... {} (a null name ends it)
// Names match without regard to ASCII case, as every record's field names do (PedRecord_KeyIs). A field
// that cannot be assigned plainly (its assignment does more than store the value) is listed read-only:
// its assignment goes to the record's own method.
//
// Values, as the typed stack reads and pushes them: a scalar (float) pushes as a number and takes a number
// or numeric text (qv_LuaNumberToFloat); a whole number the same, truncated to 32 bits (qv_LuaReadS32); a
// switch pushes as a boolean and takes what qv_LuaReadBool takes; a text pushes as a string (up to its first
// zero byte, as push_qvString does) and takes a string or a number's text. A value of any other type is no
// plain assignment: the record's method raises its mismatch error.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaTypes.h"

enum class PedFieldKind : std::uint8_t { None, Scalar, S32, Bool, Text };

template <class T>
struct PedField {
    const char* name = nullptr;
    PedFieldKind kind = PedFieldKind::None;
    bool writable = false;
    float T::*scalar = nullptr;
    std::int32_t T::*s32 = nullptr;
    bool T::*flag = nullptr;
    std::string T::*text = nullptr;
};

template <class T>
constexpr PedField<T> PedScalar(const char* name, float T::*member, bool writable = true) {
    PedField<T> field{name, PedFieldKind::Scalar, writable};
    field.scalar = member;
    return field;
}
template <class T>
constexpr PedField<T> PedS32(const char* name, std::int32_t T::*member, bool writable = true) {
    PedField<T> field{name, PedFieldKind::S32, writable};
    field.s32 = member;
    return field;
}
template <class T>
constexpr PedField<T> PedBool(const char* name, bool T::*member, bool writable = true) {
    PedField<T> field{name, PedFieldKind::Bool, writable};
    field.flag = member;
    return field;
}
template <class T>
constexpr PedField<T> PedText(const char* name, std::string T::*member, bool writable = true) {
    PedField<T> field{name, PedFieldKind::Text, writable};
    field.text = member;
    return field;
}

// Whether T lists a field table of its own (a class deriving from a record with one does not have it).
template <class T>
concept PedHasFields = requires {
    { T::LuaFields[0] } -> std::same_as<const PedField<T>&>;
};

// Whether the zero-terminated key names the field name (letters without regard to ASCII case; the
// compare stops at the key's first zero byte, as strcasecmp does).
inline bool PedFields_NameIs(const char* key, const char* name) {
    for (;; ++key, ++name) {
        const auto a = static_cast<unsigned char>(*key);
        const auto b = static_cast<unsigned char>(*name);
        if (a != b) {
            // Equal only as the two cases of one letter: bit 5 apart, and a letter once folded.
            const unsigned folded = a | 0x20u;
            if ((a ^ b) != 0x20u || folded < 'a' || folded > 'z') return false;
        } else if (a == 0) {
            return true;
        }
    }
}

// The field of the table that key (a zero-terminated text) names, or null.
template <class T>
const PedField<T>* PedFields_Find(const PedField<T>* fields, const char* key) {
    for (const PedField<T>* field = fields; field->name; ++field) {
        if (PedFields_NameIs(key, field->name)) return field;
    }
    return nullptr;
}

// Pushes the field's value of the record.
template <class T>
void PedFields_Push(lua_State* L, const T& record, const PedField<T>& field) {
    switch (field.kind) {
    case PedFieldKind::Scalar:
        lua_pushnumber(L, record.*field.scalar);
        break;
    case PedFieldKind::S32:
        lua_pushnumber(L, record.*field.s32);
        break;
    case PedFieldKind::Bool:
        lua_pushboolean(L, record.*field.flag);
        break;
    case PedFieldKind::Text:
        lua_pushstring(L, (record.*field.text).c_str());
        break;
    case PedFieldKind::None:
        lua_pushnil(L);
        break;
    }
}

// Assigns the value at index to the field of the record when the field is writable and the value is one
// it takes; false (nothing changed) otherwise.
template <class T>
bool PedFields_Assign(lua_State* L, T& record, const PedField<T>& field, int index) {
    if (!field.writable) return false;
    switch (field.kind) {
    case PedFieldKind::Scalar: {
        double value = 0.0;
        if (!qv_LuaReadNumber(L, index, &value)) return false;
        record.*field.scalar = qv_LuaNumberToFloat(value);
        return true;
    }
    case PedFieldKind::S32:
        return qv_LuaReadS32(L, index, &(record.*field.s32));
    case PedFieldKind::Bool:
        return qv_LuaReadBool(L, index, &(record.*field.flag));
    case PedFieldKind::Text: {
        std::size_t length = 0;
        const char* text = qv_LuaReadText(L, index, &length);
        if (!text) return false;
        (record.*field.text).assign(text, length);
        return true;
    }
    case PedFieldKind::None:
        break;
    }
    return false;
}

// The record methods' side. Read: with the key already taken, pushes the field that key names and returns
// true (false, nothing pushed, for a name that is not in the table).
template <class T>
bool PedFields_Read(const T& record, IStack& stack, const std::string& key);
// Write: with the key already taken and the value first on the stack, assigns a writable field the key
// names (the value is taken; a value it cannot take raises the typed stack's mismatch error, as the
// stack's own read would) and returns true; false (the value left) for any other name.
template <class T>
bool PedFields_Write(T& record, IStack& stack, const std::string& key);

// ---- Implementation ---------------------------------------------------------------------------------------

// The Lua state under a pedestrian binding's stack (CLuaTypeBinding.h).
lua_State* qv_PedType_State(IStack& stack);

template <class T>
bool PedFields_Read(const T& record, IStack& stack, const std::string& key) {
    const PedField<T>* field = PedFields_Find(T::LuaFields, key.c_str());
    if (!field) return false;
    PedFields_Push(qv_PedType_State(stack), record, *field);
    return true;
}

template <class T>
bool PedFields_Write(T& record, IStack& stack, const std::string& key) {
    const PedField<T>* field = PedFields_Find(T::LuaFields, key.c_str());
    if (!field || !field->writable) return false;
    switch (field->kind) {
    case PedFieldKind::Scalar:
        stack.get_qvScalar(record.*field->scalar);
        break;
    case PedFieldKind::S32:
        stack.get_qvS32(record.*field->s32);
        break;
    case PedFieldKind::Bool:
        stack.get_qvBool(record.*field->flag);
        break;
    case PedFieldKind::Text:
        stack.get_textAsString(record.*field->text);
        break;
    case PedFieldKind::None:
        return false;
    }
    return true;
}
