#include "engine/scripting/binding/qv_LuaAutoObject.h"

#include <cstdint>

#include "engine/system/diag/qv_Log.h"

namespace QV {

std::int32_t qv_LuaAutoObjectCookie(const void* address) {
    // Multiply-and-add of the address folded to 32 bits, top bit cleared: no cookie equals the destroyed
    // mark.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
    const std::uint32_t folded = static_cast<std::uint32_t>(bits ^ (bits >> 32));
    return static_cast<std::int32_t>((folded * 2654435761u + 0x3C6EF372u) & 0x7FFFFFFFu);
}

void qv_LuaAutoObjectLogFullBank(const char* type_name, const char* method) {
    qv_Log("Lua: method %s of %s refused: a class has at most %d script methods", method ? method : "?",
           type_name ? type_name : "?", kQvLuaAutoObjectSlots);
}

}  // namespace QV
