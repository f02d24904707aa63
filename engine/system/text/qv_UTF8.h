#pragma once
// UTF-8 character codec and the conversions between UTF-8 byte text and the engine's wide text
// (16-bit UTF-16 code units).
//
// Decoding accepts well-formed UTF-8 only. Each malformed piece decodes to one U+FFFD: a stray
// continuation byte; a byte that cannot start a sequence (C0, C1, F5 to FF); a lead byte whose next
// byte is out of range for it, which shuts out over-long forms ("C0 AF" is never "/"), UTF-8-encoded
// surrogates and values above U+10FFFF; and a sequence cut short. The byte that broke a sequence is
// left unread, so that it starts the next character (a malformed sequence never swallows the text
// after it). Code points above U+FFFF become surrogate pairs in wide text.
//
// Encoding writes well-formed UTF-8 only, in the shortest form: a valid surrogate pair in wide text
// becomes one four-byte sequence; a lone surrogate, which has no UTF-8 form, becomes U+FFFD.
#include <cstdint>
#include <string>

// The code point written for a malformed sequence.
inline constexpr char32_t QV_UTF8_REPLACEMENT = 0xFFFD;

// Writes the code point at *cursor as 1 to 4 bytes, advances the cursor and returns the byte count.
// Surrogate code points and values above U+10FFFF are written as U+FFFD.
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
