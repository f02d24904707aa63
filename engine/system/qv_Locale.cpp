// The engine's current language.
#include "engine/system/qv_Locale.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace qv_locale_detail {
// Written under g_localeListLock but read without it, so fetching the language never waits.
std::atomic<int> g_localeLanguage{0};
std::mutex g_localeListLock;
std::vector<int> g_localeSupported;  // guarded by g_localeListLock

// The caller must hold g_localeListLock, which is not recursive; the setters therefore use this
// and not the public query. An empty list accepts every language.
bool IsSupportedLocked(int language) {
    return g_localeSupported.empty() ||
           std::find(g_localeSupported.begin(), g_localeSupported.end(), language) != g_localeSupported.end();
}
}  // namespace qv_locale_detail

int qv_Locale_GetLanguage() { return qv_locale_detail::g_localeLanguage.load(std::memory_order_relaxed); }

void qv_Locale_SetLanguage(int language) {
    using namespace qv_locale_detail;
    // Held over both check and store, so a new list cannot arrive between them.
    std::lock_guard<std::mutex> hold(g_localeListLock);
    g_localeLanguage.store(IsSupportedLocked(language) ? language : kQvDefaultLanguage, std::memory_order_relaxed);
}

void qv_Locale_SetSupportedLanguages(const std::vector<int>& languages) {
    using namespace qv_locale_detail;
    std::lock_guard<std::mutex> hold(g_localeListLock);
    g_localeSupported = languages;
    // A new list can drop the current language: with 3 current and a list of 1 and 2, the default
    // replaces it.
    if (!IsSupportedLocked(g_localeLanguage.load(std::memory_order_relaxed)))
        g_localeLanguage.store(kQvDefaultLanguage, std::memory_order_relaxed);
}

bool qv_Locale_IsLanguageSupported(int language) {
    std::lock_guard<std::mutex> hold(qv_locale_detail::g_localeListLock);
    return qv_locale_detail::IsSupportedLocked(language);
}
