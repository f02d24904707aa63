// The constant type table.
#include "engine/graphics/device/qv_ShaderConstantTypes.h"

namespace {

// Answers size, name, alignment and padding questions by arithmetic on the type number, which is
// also the index into the name table.
constexpr std::uint32_t kRowAlignment = 16;
constexpr const char* kNames[] = {"INVALID", "float", "float2", "float3", "float4"};

bool Known(std::int32_t type) { return type > kQvConstantTypeInvalid && type <= kQvConstantTypeFloat4; }

}  // namespace

std::uint32_t qv_ConstantType_GetSize(std::int32_t type) { return Known(type) ? 4u * static_cast<std::uint32_t>(type) : 0u; }

const char* qv_ConstantType_GetName(std::int32_t type) { return Known(type) ? kNames[type] : kNames[0]; }

std::uint32_t qv_ConstantType_GetAlignment(std::int32_t type) { return Known(type) ? kRowAlignment : 0u; }

std::uint32_t qv_ConstantType_GetPadding(std::int32_t type, std::uint32_t offset) {
    if (!Known(type)) return 0;
    // Padding depends on the offset alone: at offset 20 the remainder is 4, so 12 bytes lead to
    // 32; at 32 it is 0.
    const std::uint32_t over = offset % kRowAlignment;
    return over ? kRowAlignment - over : 0;
}
