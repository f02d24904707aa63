#include "engine/system/hash/qv_CRC32.h"

#include "engine/system/diag/qv_Assert.h"

#include <libdeflate.h>

#include <array>
#include <bit>
#include <cstring>

namespace {
// Table k maps a byte to its CRC contribution when k further zero bytes follow it; table 0 is the
// ordinary byte-at-a-time table.
constexpr size_t kCRC32Slices = 8;
using CRC32Tables = std::array<std::array<uint32_t, 256>, kCRC32Slices>;

constexpr CRC32Tables CRC32_MakeTables() {
    CRC32Tables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        tables[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (size_t k = 1; k < kCRC32Slices; ++k)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFFu];
    return tables;
}

constexpr CRC32Tables kCRC32Tables = CRC32_MakeTables();

// From this length on the CRC is folded with carry-less multiplication (libdeflate), which beats the
// tables from 16 bytes on; below it the tables win on set-up.
constexpr size_t kCRC32FoldFrom = 16;

inline uint32_t CRC32_Bytewise(uint32_t crc, const uint8_t* p, size_t length) {
    const auto& t0 = kCRC32Tables[0];
    while (length--) crc = t0[(crc ^ *p++) & 0xFFu] ^ (crc >> 8);
    return crc;
}

// Four bytes in little-endian order, assembled here (compilers make it one load) so that the hashes need
// nothing of the platform folder, which hashes with them.
inline uint32_t CRC32_LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

uint32_t qv_CRC32(uint32_t value, const void* data, size_t length) {
    QV_ASSERT_MSG(length == 0 || data, "bytes to check are given with their length");
    if (length >= kCRC32FoldFrom) return static_cast<uint32_t>(libdeflate_crc32(value, data, length));
    if (length == 0) return value;

    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t crc = ~value;

    // Short buffers (names): eight bytes a step through eight tables (8 KiB, kind to the first-level
    // cache), not aligned first: unaligned loads cost nothing here, a byte loop does.
    const auto& t = kCRC32Tables;
    while (length >= 8) {
        const uint32_t w0 = CRC32_LoadLE32(p) ^ crc;
        const uint32_t w1 = CRC32_LoadLE32(p + 4);
        crc = t[7][w0 & 0xFFu] ^ t[6][(w0 >> 8) & 0xFFu] ^ t[5][(w0 >> 16) & 0xFFu] ^ t[4][w0 >> 24] ^
              t[3][w1 & 0xFFu] ^ t[2][(w1 >> 8) & 0xFFu] ^ t[1][(w1 >> 16) & 0xFFu] ^ t[0][w1 >> 24];
        p += 8;
        length -= 8;
    }
    if (length >= 4) {
        const uint32_t w0 = CRC32_LoadLE32(p) ^ crc;
        crc = t[3][w0 & 0xFFu] ^ t[2][(w0 >> 8) & 0xFFu] ^ t[1][(w0 >> 16) & 0xFFu] ^ t[0][w0 >> 24];
        p += 4;
        length -= 4;
    }

    return ~CRC32_Bytewise(crc, p, length);
}
