// qv_LittleEndian: the fields of formats on disk and on the wire (archives, string tables, records),
// read from and appended to byte buffers one by one, least significant byte first, at any alignment and
// on a machine of either byte order. Never read a format by casting a struct over its bytes.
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

// Appends the low 16 or all 32 bits of value to a byte buffer (std::string, std::vector<std::uint8_t>).
template <typename Bytes>
void PutU16(Bytes& out, std::uint32_t value) {
    using Byte = typename Bytes::value_type;
    out.push_back(static_cast<Byte>(value & 0xFF));
    out.push_back(static_cast<Byte>((value >> 8) & 0xFF));
}

template <typename Bytes>
void PutU32(Bytes& out, std::uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

}  // namespace QV::LittleEndian
