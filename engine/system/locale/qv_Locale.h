// engine/system/locale: what the player reads in their language. The current language and its codes,
// the localisation string tables and their files, loading progress and the text-input state.
//
// qv_Locale: the engine's current language number and the language codes that name it.
//
// Languages: 1 EN, 2 FR, 3 DE, 4 ES, 5 IT, 6 NL, 7 PT, 8 JA, 9 ZH, 10 KO, 11 RU, 12 PT-BR, 13 CN, 14 HK,
// 15 PL, 16 CS, 17 HU, 18 TR, 19 SV; 0 none. When a list of supported languages is set, only those may be
// chosen and any other becomes the default language (1). The locale's country, its code texts and the
// date and time formats join this module when the platform services are built.
//
// Threads: the language is an atomic; the supported list is set once by the application at start-up.
#pragma once

#include <vector>

#include "engine/system/text/qv_String.h"

inline constexpr int kQvDefaultLanguage = 1;

// The current language (0 until one is set).
int qv_Locale_GetLanguage();
// Stores the language, or the default language when a non-empty supported list does not hold it.
void qv_Locale_SetLanguage(int language);
// Stores the list (empty: every language); the current language becomes the default when the list is
// not empty and does not hold it.
void qv_Locale_SetSupportedLanguages(const std::vector<int>& languages);
// True when the list is empty or holds the language.
bool qv_Locale_IsLanguageSupported(int language);

// The language number of a code such as "en", "pt-BR" or "zh-TW" (case-insensitive; the first two letters
// name the language, letters four and five pick Brazilian Portuguese and the two Chinese variants);
// 0 for null, for fewer than two characters, for a bare "zh" and for any unknown code.
int qv_LanguageFromCode(const char* code);
// True when the code names the current language; false for null and for codes naming no language.
bool qv_IsCurrentLanguage(const char* code);
bool qv_IsCurrentLanguage(const QV::SStringRefTemplate<char>& code);
