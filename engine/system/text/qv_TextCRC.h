#pragma once
// CRC-32 of a zero-terminated text (qv_CRC32 from 0 over its bytes): 0 for null or empty text.
// (The CRCs of files are with the file layer.)
#include <cstdint>

uint32_t qv_Text_GetCrc(const char* text);
