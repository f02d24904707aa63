// qv_LittleEndian: the byte order of formats on disk and on the wire (archives, string tables, records):
// one field read from or written into bytes, least significant byte first, at any alignment and on a
// machine of either byte order. Never read a format by casting a struct over its bytes. Records are read
// with QV::ByteCursor and written with QV::ByteWriter, which lay their fields out with these.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace QV::LittleEndian {

inline std::uint16_t ReadU16(const void* bytes) {
    std::uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap16(value);
    return value;
}

inline std::uint32_t ReadU32(const void* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
    return value;
}

inline void WriteU16(void* bytes, std::uint16_t value) {
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap16(value);
    std::memcpy(bytes, &value, sizeof value);
}

inline void WriteU32(void* bytes, std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
    std::memcpy(bytes, &value, sizeof value);
}

// The bits of an IEEE single stored as a little-endian 32-bit word.
inline float ReadF32(const void* bytes) {
    const std::uint32_t bits = ReadU32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void WriteF32(void* bytes, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteU32(bytes, bits);
}

}  // namespace QV::LittleEndian
