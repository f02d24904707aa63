// Generated Lua class names for binding types that have no fixed name (collections, variadic tables,
// auto objects, simple value types): a prefix and the address of a per-type static object in upper-case
// hexadecimal ("%s%X", low 32 bits), unique within one run. The name is made before any registration and
// stays in a per-type buffer of 128 characters; TypeName formats it again, the same way, into that buffer.
#pragma once

#include <cstdint>
#include <cstdio>

namespace QV {

inline const char* qv_LuaFormatTypeName(char* buffer, std::size_t size, const char* prefix, const void* address) {
    std::snprintf(buffer, size, "%s%X", prefix,
                  static_cast<unsigned>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address))));
    return buffer;
}

// The generated name of the binding type Type, whose name begins with Prefix (a string literal object).
template <class Type, const char* Prefix>
struct LuaGeneratedTypeName {
    static const void* Address() { return &s_anchor; }
    static const char* TypeName() { return qv_LuaFormatTypeName(s_name, sizeof s_name, Prefix, &s_anchor); }
    // The name made at start-up (same text as TypeName).
    static const char* Name() { return s_made; }
    // The buffer the name is kept in (its address is fixed, so static tables can refer to it).
    static const char* Buffer() { return s_name; }

private:
    static inline const char s_anchor = 0;
    static inline char s_name[128] = {};
    static inline const char* s_made = TypeName();
};

inline constexpr char kQvLuaPrefixSimpleType[] = "CSimpleLuaType_";
inline constexpr char kQvLuaPrefixAutoObject[] = "AutoLuaObject_";
inline constexpr char kQvLuaPrefixCollection[] = "CluaCollection_";
inline constexpr char kQvLuaPrefixVariadic[] = "CLuaTableVariadic_";

}  // namespace QV
