#pragma once
// Base64 (RFC 4648, standard alphabet with "=" padding) to and from engine-heap buffers.
#include <cstdint>

// A new zero-terminated text on the engine heap (free with qv_Mem_Free); null only when memory fails.
char* qv_Base64Encode(const void* bytes, uint32_t length);
// New bytes on the engine heap (free with qv_Mem_Free) and their count in *length. A text whose length
// is not a multiple of 4, with a character outside the alphabet, or with padding anywhere but at the
// end of its last group is refused: null, nothing allocated, *length 0. Null text is refused too.
// (A character outside the alphabet is not read as a zero: text that is not Base64 would otherwise decode
// to bytes nobody wrote, and the caller could not tell corrupt data from good.)
uint8_t* qv_Base64Decode(const char* text, uint32_t* length);
