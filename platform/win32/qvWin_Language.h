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
