// Stringifiers: a property's value written as a field of a Lua table constructor, so that the listing of
// all of an object's properties reads as the body of a table.
//
// With a name the text is `name = <value>,`, without one `<value>,`:
//   bool "true"/"false"; int "%d"; unsigned int the unsigned decimal; float "%0.4f"; qvV2, qvV3, qvV4
//   "{ %0.4f, ... }"; qvColour "{ %d, %d, %d, %d }" of each channel times 255 truncated; text between
//   single quotes; a collection "{" + its items' text + "}" (multiline: "\n{" and "\n}"; no comma after).
// Texts and names are escaped where Lua syntax needs it (quote, backslash, control characters; a name that
// is not a Lua name is written ['<name>']), so a listing that is ever read back as Lua cannot carry code;
// ordinary text and names print unchanged.
//
// One stateless instance per value type (GenericStringifier<V>::Instance), shared by every accessor of a
// property of that type. Types of other subsystems add a LuaValueText<V> specialisation.
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/memory/qv_STLAllocator.h"

namespace QV {

// Text held on the engine heap (the text properties of engine classes).
using LuaString = std::basic_string<char, std::char_traits<char>, StlAllocator<char>>;

class IStringifier {
public:
    virtual ~IStringifier() = default;
    // Appends the value (name optional; object: the value's owner, unused by the built-in types); returns out.
    virtual std::string& Append(std::string& out, const char* name, const void* value, const void* object) const = 0;
};

// How a value of type V is written (without name or comma). kComma: whether a comma follows it.
template <class V>
struct LuaValueText;

template <class V>
class GenericStringifier : public IStringifier {
public:
    static const GenericStringifier* Instance() {
        static const GenericStringifier instance;
        return &instance;
    }
    std::string& Append(std::string& out, const char* name, const void* value, const void*) const override;
};

// The shared pieces of the texts.
void qv_LuaAppendNamePrefix(std::string& out, const char* name);  // "name = " (nothing for null)
void qv_LuaAppendBoolText(std::string& out, bool value);
void qv_LuaAppendIntText(std::string& out, std::int32_t value);
void qv_LuaAppendUnsignedText(std::string& out, std::uint32_t value);
void qv_LuaAppendFloatText(std::string& out, float value);
// "{ %0.4f, %0.4f, ... }" of count floats.
void qv_LuaAppendFloatsText(std::string& out, const float* values, int count);
void qv_LuaAppendColourText(std::string& out, const qvColour& colour);
// The text between single quotes, escaped.
void qv_LuaAppendQuotedText(std::string& out, const char* text, std::size_t length);

template <>
struct LuaValueText<bool> {
    static constexpr bool kComma = true;
    static void Append(std::string& out, bool value) { qv_LuaAppendBoolText(out, value); }
};
template <>
struct LuaValueText<std::int32_t> {
    static constexpr bool kComma = true;
    static void Append(std::string& out, std::int32_t value) { qv_LuaAppendIntText(out, value); }
};
template <>
struct LuaValueText<std::uint32_t> {
    static constexpr bool kComma = true;
    static void Append(std::string& out, std::uint32_t value) { qv_LuaAppendUnsignedText(out, value); }
};
template <>
struct LuaValueText<float> {
    static constexpr bool kComma = true;
    static void Append(std::string& out, float value) { qv_LuaAppendFloatText(out, value); }
};
template <>
struct LuaValueText<qvV2> {
    static constexpr bool kComma = true;
    static void Append(std::string& out, const qvV2& v) {
        const float f[] = {v.x, v.y};
        qv_LuaAppendFloatsText(out, f, 2);
    }
};
template <>
struct LuaValueText<qvV3> {
    static constexpr bool kComma = true;
    static void Append(std::string& out, const qvV3& v) {
        const float f[] = {v.x, v.y, v.z};
        qv_LuaAppendFloatsText(out, f, 3);
    }
};
template <>
struct LuaValueText<qvV4> {
    static constexpr bool kComma = true;
    static void Append(std::string& out, const qvV4& v) {
        const float f[] = {v.x, v.y, v.z, v.w};
        qv_LuaAppendFloatsText(out, f, 4);
    }
};
template <>
struct LuaValueText<qvColour> {
    static constexpr bool kComma = true;
    static void Append(std::string& out, const qvColour& c) { qv_LuaAppendColourText(out, c); }
};
template <class Alloc>
struct LuaValueText<std::basic_string<char, std::char_traits<char>, Alloc>> {
    static constexpr bool kComma = true;
    static void Append(std::string& out, const std::basic_string<char, std::char_traits<char>, Alloc>& text) {
        qv_LuaAppendQuotedText(out, text.data(), text.size());
    }
};

template <class V>
std::string& GenericStringifier<V>::Append(std::string& out, const char* name, const void* value, const void*) const {
    qv_LuaAppendNamePrefix(out, name);
    LuaValueText<V>::Append(out, *static_cast<const V*>(value));
    if (LuaValueText<V>::kComma) out += ',';
    return out;
}

}  // namespace QV
