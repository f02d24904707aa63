// The user's default interface language as a Windows language identifier, read from the POSIX locale.
//
// The first non-empty of LC_ALL, LC_MESSAGES and LANG is read as "ll_CC[.codeset][@modifier]". Its
// language letters give the primary language (zh 4, de 7, en 9, es 10, fr 12, it 16, ja 17, ko 18,
// pt 22) with the default sub-language (primary | 0x400); English tells the United Kingdom (2057),
// Australia (3081), New Zealand (5129) and Ireland (6153) apart and is 1033 elsewhere. Anything else,
// "C", "POSIX" or no setting at all gives 1033 (English, United States).
#pragma once

#include <cstdint>

inline constexpr std::uint16_t QVWIN_LANG_ENGLISH_US = 1033;

// The identifier of the user's locale, or the test override when one is set.
std::uint16_t qvWin_GetUserDefaultLangID();
// The identifier of one locale name such as "de_DE.UTF-8" (null or empty: 1033).
std::uint16_t qvWin_LangIDFromLocaleName(const char* name);
// Makes qvWin_GetUserDefaultLangID answer the identifier (0 goes back to the environment).
void qvWin_SetUserDefaultLangIDOverride(std::uint16_t id);

// ---- Locale information and code pages ---------------------------------------------------------------

// qvWin_GetLocaleInfo: the default ANSI code page of a locale, as decimal text.
inline constexpr std::uint32_t QVWIN_LOCALE_IDEFAULTANSICODEPAGE = 0x1004;

// Writes the asked-for item of the locale (its low 16 bits a language identifier) as text: the number of
// characters written with the terminator, or 0 for an item this layer does not know or a buffer too
// small. The ANSI code page is 932 for Japanese, 936 for Chinese of the mainland and Singapore, 949 for
// Korean, 950 for Chinese of Taiwan, Hong Kong and Macau, 1252 for every other language.
int qvWin_GetLocaleInfo(std::uint32_t locale, std::uint32_t item, char* out, int capacity);
// Whether the byte begins a two-byte character in the code page: 0x81-0x9F and 0xE0-0xFC in 932,
// 0x81-0xFE in 936, 949 and 950; never in any other code page.
bool qvWin_IsDBCSLeadByteEx(std::uint32_t code_page, std::uint8_t byte);
