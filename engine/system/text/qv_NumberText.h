#pragma once
// Numbers as display text: thousands separators and English ordinal suffixes, into a caller's byte
// buffer (never written beyond its size; a text that does not fit is cut) or a wide string.
#include <cstddef>
#include <cstdint>
#include <locale>
#include <string>

// Decimal with a comma between groups of three digits ("-1,234,567"). Returns buffer.
char* qv_Int64ToTextSep(char* buffer, size_t size, int64_t value);
// The same for a 32-bit value, into a wide string.
void qv_IntToWStringSep(std::u16string& out, int32_t value);
// "%i" of the value with a comma after every digit that has a multiple of three digits after it
// (texts of three characters or fewer unchanged; the sign is never followed by a comma).
char* qv_IntToTextSepI(char* buffer, size_t size, int32_t value);
// The value with its suffix ("1st", "2nd", "3rd", "4th", "11th", "111th"...; 0 has none): "th" for
// value % 100 from 11 to 13, else "st", "nd", "rd" for value % 10 of 1, 2, 3. upper gives "ST"...;
// suffixOnly writes the suffix alone. Returns buffer.
char* qv_OrdinalText(char* buffer, size_t size, int32_t value, bool upper, bool suffixOnly);

// A number in fixed notation (six decimals) through a string stream in the number-formatting locale.
std::string qv_Text_FloatToString(double value);
// Sets the number-formatting locale (the classic "C" locale until the locale settings set one).
void qv_Text_SetNumberLocale(const std::locale& locale);
// The classic "C" locale again.
void qv_Text_ResetNumberState();
