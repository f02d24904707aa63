#pragma once
// Conversions between the engine's text forms: narrow (bytes) and wide (16-bit UTF-16 code units)
// standard strings and zero-terminated C texts. (UTF-8 conversions are in qv_UTF8.h.)
//
// Widening a byte always uses its unsigned value. Narrowing keeps what fits and replaces the rest by a
// fixed byte; which byte, and whether 255 still fits, is each function's contract:
//   qv_WideToString, qv_WStringToString   units below 256 keep their low byte, others become 0xA4
//   qv_WStringToBuffer                    units below 255 keep their byte, 255 and above become ' '
//   qv_WideToBuffer                       units below 256 keep their byte, 256 and above become ' '
// A null C text converts as an empty text. Conversions never fail.
#include <cstdint>
#include <string>

// Single-character rules, for code that converts one character at a time.
constexpr char qv_Char_WideToNarrow(char16_t c) { return c < 255 ? static_cast<char>(c) : ' '; }
constexpr char16_t qv_Char_CodePointToWide(uint32_t cp) { return cp > 0xFFFE ? u' ' : static_cast<char16_t>(cp); }
constexpr char16_t qv_Char_Low16(uint32_t v) { return static_cast<char16_t>(v); }
constexpr char qv_Char_Low8(uint32_t v) { return static_cast<char>(v); }

// The unit at index narrowed by qv_Char_WideToNarrow; 0 at or beyond the end.
char qv_WString_NarrowCharAt(const std::u16string& s, uint32_t index);

// Narrow to wide (each byte widened).
void qv_CStrToWString(std::u16string& out, const char* text);
std::u16string qv_CStrToWString(const char* text);
void qv_StringToWString(std::u16string& out, const std::string& text);
std::u16string qv_StringToWString(const std::string& text);
// Writes text and its terminator into out (sized by the caller); returns the units written, the
// terminator included.
uint32_t qv_CStrToWideBuffer(char16_t* out, const char* text);
// The same, then the whole wide text is upper-cased in place (towupper per unit).
uint32_t qv_CStrToWideBufferUpper(char16_t* out, const char* text);

// Wide to wide.
void qv_WString_SetFromWide(std::u16string& out, const char16_t* text);
// Each 32-bit value of a zero-terminated array keeps its low 16 bits.
void qv_WString_SetFromUTF32(std::u16string& out, const uint32_t* values);

// Wide to narrow.
void qv_WideToString(std::string& out, const char16_t* text);
std::string qv_WideToString(const char16_t* text);
void qv_WStringToString(std::string& out, const std::u16string& text);
std::string qv_WStringToString(const std::u16string& text);
// At most size - 1 characters, stopping early at a zero unit; always zero-terminated (size 0 writes
// nothing). Returns buffer.
char* qv_WStringToBuffer(const std::u16string& text, char* buffer, uint32_t size);
// The whole text and its terminator; the caller sizes out for it. Returns out.
char* qv_WideToBuffer(char* out, const char16_t* text);
