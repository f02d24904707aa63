#pragma once
// UTF-8 character codec and the conversions between UTF-8 byte text and the engine's wide text
// (16-bit UTF-16 code units).
//
// Decoding is strict about structure and lenient about content: a stray continuation byte, a lead
// byte without its continuation bytes, or a lead byte that cannot start any sequence decodes to
// U+FFFD, and a byte that should have been a continuation but is not is left unread so that it
// starts the next character (a malformed sequence never swallows the text after it). Over-long
// forms are accepted as they decode. Code points above U+FFFF become surrogate pairs in wide text.
//
// Encoding writes standard UTF-8: a valid surrogate pair in wide text becomes one four-byte
// sequence; a lone surrogate keeps the three-byte form of its unit.
#include <cstdint>
#include <string>

// The code point written for a malformed sequence.
inline constexpr char32_t QV_UTF8_REPLACEMENT = 0xFFFD;

// Writes the code point at *cursor as 1 to 4 bytes, advances the cursor and returns the byte count.
// Values above 0x1FFFFF keep their low 21 bits.
int qv_UTF8_EncodeChar(char** cursor, char32_t codePoint);

// Reads one character at *cursor and advances over the bytes that belong to it. A byte below 0x80
// (the terminating zero included) is returned as it is and the cursor moves by one.
char32_t qv_UTF8_DecodeChar(const char** cursor);

// The same, never reading at or beyond end (a sequence cut by end decodes to U+FFFD).
char32_t qv_UTF8_DecodeCharN(const char** cursor, const char* end);

// out becomes the UTF-8 C text decoded (empty for null), one unit per character below U+10000 and a surrogate pair
// above. Decoding stops at the terminating zero byte, also inside a truncated sequence.
void qv_UTF8ToWString(std::u16string& out, const char* text);
std::u16string qv_UTF8ToWString(const char* text);

// The same for count bytes (a zero byte inside them is decoded as the unit 0).
void qv_UTF8BytesToWString(std::u16string& out, const char* bytes, uint32_t count);

// out becomes the wide text encoded as UTF-8.
void qv_WStringToUTF8(std::string& out, const std::u16string& text);
std::string qv_WStringToUTF8(const std::u16string& text);
void qv_WideToUTF8(std::string& out, const char16_t* text);
std::string qv_WideToUTF8(const char16_t* text);

// Appends count wide units to out as UTF-8 (pairs joined as above).
void qv_UTF8_AppendWide(std::string& out, const char16_t* units, size_t count);
