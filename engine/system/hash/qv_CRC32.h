#pragma once
// CRC-32: the key of almost every named setting, property, action and resource.
//
// The standard reflected CRC-32 (polynomial 0xEDB88320). The running value is complemented on entry and
// the result on return, so a call continues the value of the previous one:
//     qv_CRC32(qv_CRC32(0, "1234", 4), "56789", 5) == qv_CRC32(0, "123456789", 9) == 0xCBF43926
// Name keys are qv_CRC32(0, name, strlen(name)) over the name's bytes as written (case-sensitive).
//
// Cost: buffers of 16 bytes or more go to libdeflate's CRC-32, which folds with carry-less
// multiplication where the processor has it; shorter ones (names) take slicing tables (eight 256-entry
// tables, 8 KiB, built at compile time) without any set-up. The values are the same either way.

#include <cstddef>
#include <cstdint>

// Returns the CRC-32 of `length` bytes at `data`, continued from `value`. A length of 0 returns `value`.
uint32_t qv_CRC32(uint32_t value, const void* data, size_t length);
