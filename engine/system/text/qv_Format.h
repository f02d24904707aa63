#pragma once
// The engine's printf-style formatters.
//
// Both formatters share one directive grammar, smaller than the C library's and with conversions for
// engine strings:
//   %[flags][width][.precision][size]conversion, flags/width/precision/size characters in any order:
//   flags  "-" left-justify, "+" plus sign, " " blank after the plus sign, "#" ignored,
//          "0" zero fill (always a flag outside the precision, never a width digit: "%10d" is width 1
//          with zero fill), "*" width or precision from the next int argument (a negative width
//          left-justifies; a negative precision counts as unset)
//   size   "h" short, "L" long long, "l" long hexadecimal (ignored elsewhere)
//   conversions
//     %      a percent sign                      c   int, its low byte
//     y      int, low 16 bits as one wide unit (narrow: its low byte)
//     d i    int ("h": 16-bit, "L": long long)   u   unsigned int ("h": 16-bit, "L": unsigned long long)
//     x      unsigned int in lower-case hexadecimal ("l" or "L": unsigned long long); in the narrow
//            formatter too, since a "%x" there that vanished without its argument would hand every
//            later directive the wrong argument
//     p      pointer in lower-case hexadecimal without prefix (callers write "0x%p")
//     f      double, fixed point (precision unset: 6; at most 255)
//     s      narrow C text (widened in the wide formatter); null writes nothing
//     S      narrow formatter only: wide C text (char16_t), written as UTF-8; null writes nothing
//     z      pointer to a std::u16string (wide formatter) or std::string (narrow); null writes nothing
//   Any other conversion character vanishes without taking an argument; a "%" ending the format is
//   dropped. Signs are written before any fill and do not count toward the width; the sign of a
//   negative zero is not written; "+" writes a plus only above zero.
//
// qv_WFormatV builds its text in a fixed buffer of QV_WFORMAT_MAX_UNITS units and never allocates
// before the final assignment: longer results are cut there (never inside a surrogate pair).
// qv_String_FormatV reserves 1,024 bytes up front so that typical log lines do not reallocate.
// Widths, from the format or from "*", count up to QV_FORMAT_MAX_WIDTH (larger ones are taken as that
// limit), so no directive can ask either formatter for an unbounded fill.
#include <cstdarg>
#include <cstddef>
#include <string>

inline constexpr size_t QV_WFORMAT_MAX_UNITS = 1026;
inline constexpr size_t QV_FORMAT_MAX_WIDTH = 4096;

// out becomes the formatted text; the format is narrow text, each byte widened by its value.
void qv_WFormatV(std::u16string& out, const char* format, va_list args);
void qv_WString_Printf(std::u16string& out, const char* format, ...);
std::u16string qv_WString_Format(const char* format, ...);

// out becomes the formatted text; a copy of it is returned.
std::string qv_String_FormatV(std::string& out, const char* format, va_list args);
std::string qv_String_Format(std::string& out, const char* format, ...);
// Formats the arguments that follow `ignored` (which is not read).
std::string qv_String_FormatToString(const char* format, int ignored, ...);

// C library printf formatting into a caller's buffer of QV_FORMAT4096_CHARS characters. Returns the
// characters written; a text that does not fit is cut (always terminated, nothing written past the
// buffer) and -1 is returned. A null buffer or format returns -1.
inline constexpr size_t QV_FORMAT4096_CHARS = 4096;
int qv_FormatString4096(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// C library printf formatting of a short message into a caller's buffer of QV_FORMAT256_CHARS
// characters, whole or not at all: returns the characters written, or -1 with the buffer holding ""
// when the text would need more than 255 characters or the format is bad. A null buffer returns -1 and
// is left alone; a null format returns -1.
inline constexpr size_t QV_FORMAT256_CHARS = 256;
int qv_FormatString256(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int qv_FormatString256V(char* buffer, const char* format, va_list args);

// C library printf formatting into a buffer of size characters, cut to fit (always terminated when size
// is not 0). Returns the length of the whole text, so a result of size or more says it was cut and how
// much room it needs; -1 only for a bad format or a null format.
int qv_FormatLength(char* buffer, size_t size, const char* format, va_list args);

// Thin wrappers over the C library's wide formatting, for formats written in wide text. The format
// follows the C library's wide conventions as the engine's data uses them: "%s" and "%ls" take a wide
// C text (char16_t), "%hs" and "%S" a narrow C text; "%c" a wide unit, "%hc" and "%C" a byte; "%n" is
// not supported (its argument is skipped). Results are limited to QV_PRINTFW_MAX_UNITS - 1 units.
inline constexpr size_t QV_PRINTFW_MAX_UNITS = 4096;
void qv_WString_PrintfW(std::u16string& out, const char16_t* format, ...);
// The same, then out becomes qv_WideToString of the text; a copy is returned.
std::string qv_String_PrintfW(std::string& out, const char16_t* format, ...);
