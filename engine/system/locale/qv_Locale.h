// engine/system/locale: what the player reads in their language. The process locale (language,
// country, their codes and the country's date and time formats), the localisation string tables and
// their files, loading progress and the text-input state.
//
// qv_Locale: the engine's one process-wide locale, a language number and a country number with the
// two-letter codes derived from them.
//
// Languages (number: code written, locale-text part):
//   1 en  2 fr  3 de  4 es  5 it  6 nl  7 pt  8 ja  9 zh  10 ko  11 ru  12 pt  13 cn/zh  14 hk/zh
//   15 pl  16 cs  17 hu  18 tr  19 sv; any other number writes "en".
// Countries (number: code, date order, date separator, time separator):
//   1 GB 3 / :   2 IE 3 / :   3 US 2 - :   4 FR 3 . :   5 DE 3 . :   6 ES 3 / :   7 IT 3 / .
//   8 NL 3 - :   9 PT 3 - :  10 JP 1 - :  11 CN 1 - :  12 KP 1 - :  13 AU 3 / :  14 NZ 3 / :
//  15 RU 3 / :  16 BR 3 / :  17 PL 3 / :  18 CZ 3 / :  19 HU 3 / :  20 TR 3 / :  21 SE 3 / :
//   0 (or any other number) none: its codes stay as they were; order 1, "-" and ":".
// Date orders: 1 year-month-day, 2 month-day-year, 3 day-month-year, 4 year and day of the year.
//
// The locale starts from the user's interface language at engine start-up (qv_Locale_InitFromSystem),
// is set from the configuration by the application's localisation step, and follows the string tables
// when they switch language. When a list of supported languages is set, only those may be chosen and
// any other becomes the default language (1).
//
// Threads: language, country and the code texts are atomics (a code text is one of a fixed set of
// static strings, so a reader never sees a half-written one); the supported list has its own lock.
#pragma once

#include <vector>

#include "engine/system/text/qv_String.h"

inline constexpr int kQvDefaultLanguage = 1;
inline constexpr int kQvLanguageCount = 19;
inline constexpr int kQvCountryCount = 21;

// ---- Language ------------------------------------------------------------------------------------

// The current language (0 until one is set).
int qv_Locale_GetLanguage();
// Stores the language, or the default language when a non-empty supported list does not hold it,
// and rewrites the code texts.
void qv_Locale_SetLanguage(int language);
// Stores the list (empty: every language); the current language becomes the default when the list is
// not empty and does not hold it.
void qv_Locale_SetSupportedLanguages(const std::vector<int>& languages);
// True when the list is empty or holds the language.
bool qv_Locale_IsLanguageSupported(int language);

// ---- Country -------------------------------------------------------------------------------------

// The current country (0 until one is set).
int qv_Locale_GetCountry();
// Stores the country and rewrites the code texts (a number outside 1..21 leaves the country code).
void qv_Locale_SetCountry(int country);
// Stores both (the language through the supported-list test) and rewrites the code texts.
void qv_Locale_SetCountryAndLanguage(int country, int language);
// Country and language from the user's interface language (engine start-up).
void qv_Locale_InitFromSystem();

// ---- Codes ---------------------------------------------------------------------------------------

// The language number of a code such as "en", "pt-BR" or "zh-TW" (case-insensitive; the first two letters
// name the language, letters four and five pick Brazilian Portuguese and the two Chinese variants);
// 0 for null, for fewer than two characters, for a bare "zh" and for any unknown code.
int qv_LanguageFromCode(const char* code);
// The country number of a two-letter code (case-insensitive; "KR" and "KP" both give 12); 0 for
// anything else.
int qv_CountryFromCode(const char* code);
// True when the code names the current language; false for null and for codes naming no language.
bool qv_IsCurrentLanguage(const char* code);
bool qv_IsCurrentLanguage(const QV::SStringRefTemplate<char>& code);

// The stored texts: locale text "fr-FR", language code "fr", country code "FR" (empty until a country
// is set). They stay valid for the life of the process.
const char* qv_Locale_GetLocaleText();
const char* qv_Locale_GetLanguageCode();
const char* qv_Locale_GetCountryCode();
// Keeps five characters of an override locale text (null clears it). Nothing derives from it.
void qv_Locale_SetLocaleTextOverride(const char* text);
const char* qv_Locale_GetLocaleTextOverride();
// No language or country chosen, every language supported, no override: the locale before start-up.
void qv_Locale_ResetState();

// ---- Date and time formats of the current country --------------------------------------------------

struct qvLocaleDateFormat {
    int order;                 // 1 year-month-day, 2 month-day-year, 3 day-month-year
    const char* date_separator;
    const char* time_separator;
};
qvLocaleDateFormat qv_Locale_GetDateFormat();
