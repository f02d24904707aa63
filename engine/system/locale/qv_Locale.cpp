// The engine's current language.
#include "engine/system/locale/qv_Locale.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <atomic>
#include <mutex>

namespace qv_locale_detail {
std::atomic<int> g_localeLanguage{0};
std::mutex g_localeListLock;
std::vector<int> g_localeSupported;  // guarded by g_localeListLock

bool IsSupportedLocked(int language) {
    return g_localeSupported.empty() ||
           std::find(g_localeSupported.begin(), g_localeSupported.end(), language) != g_localeSupported.end();
}
}  // namespace qv_locale_detail

int qv_Locale_GetLanguage() { return qv_locale_detail::g_localeLanguage.load(std::memory_order_relaxed); }

void qv_Locale_SetLanguage(int language) {
    using namespace qv_locale_detail;
    std::lock_guard<std::mutex> hold(g_localeListLock);
    g_localeLanguage.store(IsSupportedLocked(language) ? language : kQvDefaultLanguage, std::memory_order_relaxed);
}

void qv_Locale_SetSupportedLanguages(const std::vector<int>& languages) {
    using namespace qv_locale_detail;
    std::lock_guard<std::mutex> hold(g_localeListLock);
    g_localeSupported = languages;
    if (!IsSupportedLocked(g_localeLanguage.load(std::memory_order_relaxed)))
        g_localeLanguage.store(kQvDefaultLanguage, std::memory_order_relaxed);
}

bool qv_Locale_IsLanguageSupported(int language) {
    std::lock_guard<std::mutex> hold(qv_locale_detail::g_localeListLock);
    return qv_locale_detail::IsSupportedLocked(language);
}

namespace qv_locale_detail {
struct LanguageCode {
    const char* code;  // upper-case, two letters
    int language;
};
// The plainly accepted codes; "ZH" (and "PT" followed by "BR") depend on letters four and five.
constexpr LanguageCode kLanguageCodes[] = {
    {"EN", 1},  {"FR", 2},  {"DE", 3},  {"ES", 4},  {"IT", 5},  {"NL", 6},  {"PT", 7},
    {"JA", 8},  {"KO", 10}, {"RU", 11}, {"CN", 13}, {"HK", 14}, {"PL", 15}, {"CS", 16},
    {"HU", 17}, {"TR", 18}, {"SV", 19},
};

bool VariantIs(const char* code, std::size_t length, const char* variant) {
    return length >= 5 && std::toupper(static_cast<unsigned char>(code[3])) == variant[0] &&
           std::toupper(static_cast<unsigned char>(code[4])) == variant[1];
}
}  // namespace qv_locale_detail

int qv_LanguageFromCode(const char* code) {
    using namespace qv_locale_detail;
    if (!code)
        return 0;
    const std::size_t length = std::strlen(code);
    if (length < 2)
        return 0;
    const char first[3] = {static_cast<char>(std::toupper(static_cast<unsigned char>(code[0]))),
                           static_cast<char>(std::toupper(static_cast<unsigned char>(code[1]))), 0};
    if (std::strcmp(first, "ZH") == 0) {
        if (VariantIs(code, length, "CS") || VariantIs(code, length, "CN"))
            return 13;
        if (VariantIs(code, length, "CT") || VariantIs(code, length, "TW") || VariantIs(code, length, "HK"))
            return 14;
        return 0;
    }
    if (std::strcmp(first, "PT") == 0 && VariantIs(code, length, "BR"))
        return 12;
    for (const LanguageCode& entry : kLanguageCodes)
        if (std::strcmp(first, entry.code) == 0)
            return entry.language;
    return 0;
}

bool qv_IsCurrentLanguage(const char* code) {
    if (!code)
        return false;
    const int language = qv_LanguageFromCode(code);
    return language != 0 && language == qv_Locale_GetLanguage();
}

bool qv_IsCurrentLanguage(const QV::SStringRefTemplate<char>& code) { return qv_IsCurrentLanguage(code.Data()); }
