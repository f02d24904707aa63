// The constant types that material constants and shader reflection share: 1 "float" .. 4 "float4" (their
// number is their component count), each aligned to a 16-byte row; 0 "INVALID".
#pragma once

#include <cstdint>

inline constexpr std::int32_t kQvConstantTypeInvalid = 0;
inline constexpr std::int32_t kQvConstantTypeFloat4 = 4;

// Byte size (4 per component), name and alignment (16) of a type; 0, "INVALID" and 0 for any other number.
std::uint32_t qv_ConstantType_GetSize(std::int32_t type);
const char* qv_ConstantType_GetName(std::int32_t type);
std::uint32_t qv_ConstantType_GetAlignment(std::int32_t type);
// For types 1 .. 4: the bytes that bring offset up to a multiple of the alignment (0 when it is one);
// 0 for any other type.
std::uint32_t qv_ConstantType_GetPadding(std::int32_t type, std::uint32_t offset);
