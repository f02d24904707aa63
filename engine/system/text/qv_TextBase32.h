#pragma once
// The engine's Base32: file-name-safe keys and wide text passed through the script layer.
//
// Alphabet "0123456789BCDEFGHJKLMNPQRSTVWXYZ" (digits and letters without A, I, O, U); decoding accepts
// either letter case. Bits are taken from the low end: each byte is added above the bits already
// held and the lowest 5 bits are written while at least 5 are held; the remaining bits (if any) give
// one last character. No padding: n bytes give ceil(8n / 5) characters. Decoding keeps whole bytes
// and drops the spare bits. Wide text travels as its UTF-16 units in little-endian byte pairs.
#include <cstdint>
#include <string>

// Appends the characters for length bytes to text.
void qv_Base32Encode(const void* bytes, uint32_t length, std::string& text);
std::string qv_Base32EncodeString(const std::string& bytes);
std::string qv_Base32EncodeWString(const std::u16string& text);

// New bytes on the engine heap (free with qv_Mem_Free) and their count in *length; a character
// outside the alphabet (or null text) gives null with nothing allocated and *length 0.
uint8_t* qv_Base32Decode(const char* text, uint32_t* length);
// Into a byte string / a wide string (an odd last byte dropped); false, out unchanged, on bad text.
bool qv_Base32DecodeString(const char* text, std::string& out);
bool qv_Base32DecodeWString(const char* text, std::u16string& out);
