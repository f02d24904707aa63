#pragma once
// CRC-32: the key of almost every named setting, property, action and resource.
//
// The standard reflected CRC-32 (polynomial 0xEDB88320). The running value is complemented on entry and
// the result on return, so a call continues the value of the previous one:
//     qv_CRC32(qv_CRC32(0, "1234", 4), "56789", 5) == qv_CRC32(0, "123456789", 9) == 0xCBF43926
// Name keys are qv_CRC32(0, name, strlen(name)) over the name's bytes as written (case-sensitive).
//
// Cost: slicing-by-16 (sixteen 256-entry tables, 16 KiB, built at compile time): about seven times the
// speed of the plain byte-at-a-time table loop on large buffers, with identical values.

#include <cstddef>
#include <cstdint>

// Returns the CRC-32 of `length` bytes at `data`, continued from `value`. A length of 0 returns `value`.
uint32_t qv_CRC32(uint32_t value, const void* data, size_t length);
