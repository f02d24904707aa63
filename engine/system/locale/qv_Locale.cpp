// The engine's process-wide locale.
#include "engine/system/locale/qv_Locale.h"

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/locale/qv_LocaleState.h"
#include "platform/win32/qvWin_Language.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

namespace {

// Keeps the current language and country as atomics in the shared state, and derives codes, locale
// text and date format from them by table lookup at the moment of each call. The language and
// country setters hold listLock, so testing a language against the supported list and storing the
// result are one step; the matching getters read the atomics without it. A language passes through
// SupportedOrDefaultLocked before it is stored, while a country is stored as given, with codeRow
// beside it remembering the last row that has a code. The start-up mapping from the Windows
// language id ends in the same setter as everyone else.
struct CountryRow {
    char code[3];
    int dateOrder;
    const char* dateSeparator;
    const char* timeSeparator;
};
// Row 0 is "no country"; its code is never written.
constexpr CountryRow kCountries[kQvCountryCount + 1] = {
    {"", 1, "-", ":"},   {"GB", 3, "/", ":"}, {"IE", 3, "/", ":"}, {"US", 2, "-", ":"}, {"FR", 3, ".", ":"},
    {"DE", 3, ".", ":"}, {"ES", 3, "/", ":"}, {"IT", 3, "/", "."}, {"NL", 3, "-", ":"}, {"PT", 3, "-", ":"},
    {"JP", 1, "-", ":"}, {"CN", 1, "-", ":"}, {"KP", 1, "-", ":"}, {"AU", 3, "/", ":"}, {"NZ", 3, "/", ":"},
    {"RU", 3, "/", ":"}, {"BR", 3, "/", ":"}, {"PL", 3, "/", ":"}, {"CZ", 3, "/", ":"}, {"HU", 3, "/", ":"},
    {"TR", 3, "/", ":"}, {"SE", 3, "/", ":"},
};

// The code each language writes, and its part of the locale text; index 0 stands for every number
// outside 1..19.
constexpr char kLanguageCodes[kQvLanguageCount + 1][3] = {
    "en", "en", "fr", "de", "es", "it", "nl", "pt", "ja", "zh", "ko",
    "ru", "pt", "cn", "hk", "pl", "cs", "hu", "tr", "sv",
};
// Differs from kLanguageCodes only at 13 and 14: their own codes are "cn" and "hk", but in a
// locale text both are "zh", so language 14 with country 11 reads "zh-CN".
constexpr char kLocaleLanguageParts[kQvLanguageCount + 1][3] = {
    "en", "en", "fr", "de", "es", "it", "nl", "pt", "ja", "zh", "ko",
    "ru", "pt", "zh", "zh", "pl", "cs", "hu", "tr", "sv",
};

// Every locale text there can be, "ll-CC", by language index and country row (row 0: no country
// code written yet, "ll-").
struct LocaleTexts {
    // Five characters and the terminator. Building all pairs ahead lets qv_Locale_GetLocaleText
    // return a pointer into constant data, with nothing to format, lock or free.
    char text[kQvLanguageCount + 1][kQvCountryCount + 1][6];
};
constexpr LocaleTexts MakeLocaleTexts() {
    LocaleTexts all{};
    for (int language = 0; language <= kQvLanguageCount; ++language)
        for (int country = 0; country <= kQvCountryCount; ++country) {
            char* text = all.text[language][country];
            text[0] = kLocaleLanguageParts[language][0];
            text[1] = kLocaleLanguageParts[language][1];
            text[2] = '-';
            // Row 0 has an empty code, so its first letter is already the terminator and the text
            // ends after the dash: "en-".
            text[3] = kCountries[country].code[0];
            text[4] = country == 0 ? '\0' : kCountries[country].code[1];
            text[5] = '\0';
        }
    return all;
}
constexpr LocaleTexts kLocaleTexts = MakeLocaleTexts();

// Makes any number usable as a table index. Language 0, the state before one is set, and 20 both
// land on row 0, which writes "en".
int LanguageIndex(int language) { return language >= 1 && language <= kQvLanguageCount ? language : 0; }
bool IsCountryRow(int country) { return country >= 1 && country <= kQvCountryCount; }

bool IsSupportedLocked(int language) QV_REQUIRES(qv_Locale_State().locale.listLock) {
    // The empty test comes first because an empty list stands for every language, while the search
    // alone would find nothing in it.
    return qv_Locale_State().locale.supported.empty() ||
           std::find(qv_Locale_State().locale.supported.begin(), qv_Locale_State().locale.supported.end(),
                     language) != qv_Locale_State().locale.supported.end();
}

// With the list {1, 2}, language 2 stays 2 and language 9 becomes 1. The caller must keep listLock
// until it has stored the result, or the list could change in between.
int SupportedOrDefaultLocked(int language) QV_REQUIRES(qv_Locale_State().locale.listLock) {
    return IsSupportedLocked(language) ? language : kQvDefaultLanguage;
}

// The country takes any number, but codeRow moves only for 1..21, so it can index kCountries and
// kLocaleTexts without a check. Setting 4 and then 0 leaves country 0 with codeRow 4: the code
// stays "FR".
void StoreCountry(int country) {
    qv_Locale_State().locale.country.store(country, std::memory_order_relaxed);
    if (IsCountryRow(country)) qv_Locale_State().locale.codeRow.store(country, std::memory_order_relaxed);
}

// std::toupper is undefined for negative values other than EOF, which a plain char above 127 can
// be; the cast to unsigned char keeps the argument in range.
char UpperAscii(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

struct LanguageCode {
    const char* code;  // upper-case, two letters
    int language;
};
// The plainly accepted codes; "ZH" (and "PT" followed by "BR") depend on letters four and five.
constexpr LanguageCode kAcceptedLanguageCodes[] = {
    {"EN", 1},  {"FR", 2},  {"DE", 3},  {"ES", 4},  {"IT", 5},  {"NL", 6},  {"PT", 7},
    {"JA", 8},  {"KO", 10}, {"RU", 11}, {"CN", 13}, {"HK", 14}, {"PL", 15}, {"CS", 16},
    {"HU", 17}, {"TR", 18}, {"SV", 19},
};

// Letters four and five of a code; a shorter code has none (it is never read past its end).
bool VariantIs(const char* code, std::size_t length, const char* variant) {
    // The third character is skipped unread, so "zh-TW" and "zh_TW" are treated alike, and
    // whatever follows the fifth is ignored.
    return length >= 5 && UpperAscii(code[3]) == variant[0] && UpperAscii(code[4]) == variant[1];
}

}  // namespace

// ---- Language ------------------------------------------------------------------------------------

int qv_Locale_GetLanguage() { return qv_Locale_State().locale.language.load(std::memory_order_relaxed); }

void qv_Locale_SetLanguage(int language) {
    qvLockGuard hold(qv_Locale_State().locale.listLock);
    qv_Locale_State().locale.language.store(SupportedOrDefaultLocked(language), std::memory_order_relaxed);
}

void qv_Locale_SetSupportedLanguages(const std::vector<int>& languages) {
    qvLockGuard hold(qv_Locale_State().locale.listLock);
    qv_Locale_State().locale.supported = languages;
    // The language was accepted under the former list, so it is tested again under the new one.
    // Language 0 is tested like any other number: a non-empty list without 0 turns "not set yet"
    // into 1.
    if (!IsSupportedLocked(qv_Locale_State().locale.language.load(std::memory_order_relaxed)))
        qv_Locale_State().locale.language.store(kQvDefaultLanguage, std::memory_order_relaxed);
}

bool qv_Locale_IsLanguageSupported(int language) {
    qvLockGuard hold(qv_Locale_State().locale.listLock);
    return IsSupportedLocked(language);
}

// ---- Country -------------------------------------------------------------------------------------

int qv_Locale_GetCountry() { return qv_Locale_State().locale.country.load(std::memory_order_relaxed); }

void qv_Locale_SetCountry(int country) {
    qvLockGuard hold(qv_Locale_State().locale.listLock);
    StoreCountry(country);
}

void qv_Locale_SetCountryAndLanguage(int country, int language) {
    qvLockGuard hold(qv_Locale_State().locale.listLock);
    // Country and language are two separate atomics, and the lock only orders writers. A reader on
    // another thread may see the new country before the new language.
    StoreCountry(country);
    qv_Locale_State().locale.language.store(SupportedOrDefaultLocked(language), std::memory_order_relaxed);
}

void qv_Locale_InitFromSystem() {
    const unsigned id = qvWin_GetUserDefaultLangID();
    // United States and English, kept when the switch finds no case for the user's language.
    int country = 3;
    int language = 1;
    // The low ten bits of a Windows language id are the primary language and the bits above them
    // the regional variant. 1036 is 0x040C, which leaves 12: country 4, language 2.
    switch (id & 0x3FF) {
        case 4: country = 11; language = 9; break;
        case 7: country = 5; language = 3; break;
        case 9:
            // Only English looks at the whole id, to tell its countries apart: 2057 gives 1 (GB),
            // 3081 gives 13 (AU), 5129 gives 14 (NZ), 6153 gives 2 (IE) and any other variant 3
            // (US).
            country = id == 2057 ? 1 : id == 3081 ? 13 : id == 5129 ? 14 : id == 6153 ? 2 : 3;
            language = 1;
            break;
        case 10: country = 6; language = 4; break;
        case 12: country = 4; language = 2; break;
        case 16: country = 7; language = 5; break;
        case 17: country = 10; language = 8; break;
        case 18: country = 12; language = 10; break;
        case 22: country = 9; language = 7; break;
        default: break;
    }
    // Going through the setter applies the supported list here too.
    qv_Locale_SetCountryAndLanguage(country, language);
}

// ---- Codes ---------------------------------------------------------------------------------------

int qv_LanguageFromCode(const char* code) {
    if (!code) return 0;
    const std::size_t length = std::strlen(code);
    if (length < 2) return 0;
    const char first[3] = {UpperAscii(code[0]), UpperAscii(code[1]), 0};
    // Decided wholly here, since the table has no "ZH" row: "zh-CN" gives 13, "zh-TW" gives 14,
    // and a bare "zh" gives 0. Language 9 is therefore never the result of a code.
    if (std::strcmp(first, "ZH") == 0) {
        if (VariantIs(code, length, "CS") || VariantIs(code, length, "CN")) return 13;
        if (VariantIs(code, length, "CT") || VariantIs(code, length, "TW") || VariantIs(code, length, "HK"))
            return 14;
        return 0;
    }
    // Must come before the table, whose "PT" row would answer 7 for "pt-BR" as well.
    if (std::strcmp(first, "PT") == 0 && VariantIs(code, length, "BR")) return 12;
    // Only the first two letters count here, so "en-GB" and "english" both give 1.
    for (const LanguageCode& entry : kAcceptedLanguageCodes)
        if (std::strcmp(first, entry.code) == 0) return entry.language;
    return 0;
}

int qv_CountryFromCode(const char* code) {
    if (!code || std::strlen(code) != 2) return 0;
    const char upper[3] = {UpperAscii(code[0]), UpperAscii(code[1]), 0};
    // Row 12 carries the code "KP", so "KR" would not be found by the search below.
    if (std::strcmp(upper, "KR") == 0) return 12;
    for (int country = 1; country <= kQvCountryCount; ++country)
        if (std::strcmp(upper, kCountries[country].code) == 0) return country;
    return 0;
}

bool qv_IsCurrentLanguage(const char* code) {
    if (!code) return false;
    const int language = qv_LanguageFromCode(code);
    // An unknown code gives 0, and so does the current language before one is set; without the
    // first test the two would count as a match.
    return language != 0 && language == qv_Locale_GetLanguage();
}

bool qv_IsCurrentLanguage(const QV::SStringRefTemplate<char>& code) { return qv_IsCurrentLanguage(code.Data()); }

const char* qv_Locale_GetLocaleText() {
    // codeRow is used rather than the country, so the text keeps the last real country code after
    // the country is set to 0.
    return kLocaleTexts.text[LanguageIndex(qv_Locale_GetLanguage())]
                            [qv_Locale_State().locale.codeRow.load(std::memory_order_relaxed)];
}

const char* qv_Locale_GetLanguageCode() { return kLanguageCodes[LanguageIndex(qv_Locale_GetLanguage())]; }

const char* qv_Locale_GetCountryCode() {
    return kCountries[qv_Locale_State().locale.codeRow.load(std::memory_order_relaxed)].code;
}

void qv_Locale_SetLocaleTextOverride(const char* text) {
    qvLockGuard hold(qv_Locale_State().locale.listLock);
    // Clearing all six bytes and copying at most five keeps the last one zero, so the text is
    // terminated even when strncpy cuts it: "fr-FRA" is kept as "fr-FR".
    std::memset(qv_Locale_State().locale.override, 0, sizeof qv_Locale_State().locale.override);
    if (text)
        std::strncpy(qv_Locale_State().locale.override, text,
                     sizeof qv_Locale_State().locale.override - 1);
}

const char* qv_Locale_GetLocaleTextOverride() { return qv_Locale_State().locale.override; }

void qv_Locale_ResetState() { qv_ProcessState_Reset(qv_Locale_State().locale); }

// ---- Date and time formats -----------------------------------------------------------------------

qvLocaleDateFormat qv_Locale_GetDateFormat() {
    // Reads the country itself, not codeRow. After country 4 and then 0 the country code is still
    // "FR", but the format is that of row 0: order 1, "-" and ":".
    const int country = qv_Locale_GetCountry();
    // A number outside the table formats as "no country".
    const CountryRow& row = kCountries[IsCountryRow(country) ? country : 0];
    return {row.dateOrder, row.dateSeparator, row.timeSeparator};
}
