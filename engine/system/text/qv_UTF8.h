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
//
// Why not the simpler rules (a character above U+FFFF cut to its low 16 bits, each surrogate written as
// its own three-byte sequence, a malformed piece read as 0 with the byte after it swallowed): they turn
// text that is there into other text (an emoji into a CJK character, the letter after a bad byte lost)
// and write bytes that no UTF-8 reader accepts, and over-long forms would let "C0 AF" pass a check for "/".
#include <cstddef>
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

// ---- The plain step codec of the font and text code ----------------------------------------------------
//
// Unlike the conversions above it checks only the shape of a sequence: the payload bits of a lead byte
// and its continuation bytes are combined as they stand, so over-long forms decode to the value they
// spell and surrogate or out-of-range values pass. A malformed sequence decodes to 0. The font tools,
// the text layout and the network's name fields step through text with it; nothing validates paths
// through it.

// Decodes the character at *cursor and advances past every byte it read: a byte below 0x80 is the
// character; a continuation byte (0x80-0xBF) is 0; a lead byte whose continuation bytes are missing is 0,
// the cursor past the bytes examined (the byte that was not a continuation byte included), except that a
// terminating zero is never stepped over.
char32_t qv_UTF8_Decode(const char** cursor);
// Writes the code point at *cursor as 1 (below 0x80), 2 (below 0x800), 3 (up to 0xFFFF) or 4 bytes, with
// no check of its value, advances the cursor and returns the byte count.
int qv_UTF8_Encode(char** cursor, char32_t codePoint);
// Steps *cursor back over continuation bytes to the lead byte before it, decodes that character and
// leaves the cursor at its start. The text must hold a lead byte before the cursor.
char32_t qv_UTF8_Prev(const char** cursor);
// The start of the character before p (p must not be the start of the text).
const char* qv_UTF8_StepBack(const char* p);
// The start of the character after p; p itself at the terminating zero.
const char* qv_UTF8_StepForward(const char* p);
// The code point of a surrogate pair, and the two halves of a code point above U+FFFF.
char32_t qv_UTF16_Combine(char16_t low, char16_t high);
char16_t qv_UTF16_HighSurrogate(char32_t codePoint);
char16_t qv_UTF16_LowSurrogate(char32_t codePoint);
// Writes the wide text into out (size bytes) as UTF-8, each code unit by itself (a surrogate pair becomes
// two three-byte sequences), for as long as more than 4 bytes of the buffer remain, then a terminating
// zero. Returns the number of code units converted. A buffer of fewer than 5 bytes receives the empty
// text and 0 is returned; a null text converts nothing.
int qv_WStringToUTF8Buffer(char* out, std::size_t size, const char16_t* text);
