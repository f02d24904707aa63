#include "platform/win32/qvWin_Language.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<std::uint16_t> g_override{0};

struct PrimaryLanguage {
    char code[3];
    std::uint16_t primary;
};
constexpr PrimaryLanguage kPrimaryLanguages[] = {
    {"zh", 4}, {"de", 7}, {"en", 9}, {"es", 10}, {"fr", 12}, {"it", 16}, {"ja", 17}, {"ko", 18}, {"pt", 22},
};

struct EnglishRegion {
    char country[3];
    std::uint16_t id;
};
constexpr EnglishRegion kEnglishRegions[] = {{"GB", 2057}, {"AU", 3081}, {"NZ", 5129}, {"IE", 6153}};

constexpr std::uint16_t kSubLanguageDefault = 0x400;

bool SameLetters(const char* text, const char* code) {
    return std::tolower(static_cast<unsigned char>(text[0])) == code[0] &&
           std::tolower(static_cast<unsigned char>(text[1])) == code[1];
}

bool SameUpperLetters(const char* text, const char* code) {
    return std::toupper(static_cast<unsigned char>(text[0])) == code[0] &&
           std::toupper(static_cast<unsigned char>(text[1])) == code[1];
}

}  // namespace

std::uint16_t qvWin_LangIDFromLocaleName(const char* name) {
    // The language is exactly two letters, then the end or a separator ("C", "POSIX", "en" and
    // "eng_X" therefore never match by accident).
    if (!name || std::strlen(name) < 2 || !std::isalpha(static_cast<unsigned char>(name[0])) ||
        !std::isalpha(static_cast<unsigned char>(name[1])))
        return QVWIN_LANG_ENGLISH_US;
    const char after = name[2];
    if (after != '\0' && after != '_' && after != '-' && after != '.' && after != '@') return QVWIN_LANG_ENGLISH_US;
    for (const PrimaryLanguage& language : kPrimaryLanguages) {
        if (!SameLetters(name, language.code)) continue;
        if (language.primary != 9) return static_cast<std::uint16_t>(language.primary | kSubLanguageDefault);
        const bool has_country = (after == '_' || after == '-') && std::strlen(name) >= 5;
        if (has_country)
            for (const EnglishRegion& region : kEnglishRegions)
                if (SameUpperLetters(name + 3, region.country)) return region.id;
        return QVWIN_LANG_ENGLISH_US;
    }
    return QVWIN_LANG_ENGLISH_US;
}

std::uint16_t qvWin_GetUserDefaultLangID() {
    if (const std::uint16_t id = g_override.load(std::memory_order_relaxed)) return id;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && value[0] != '\0') return qvWin_LangIDFromLocaleName(value);
    }
    return QVWIN_LANG_ENGLISH_US;
}

void qvWin_SetUserDefaultLangIDOverride(std::uint16_t id) { g_override.store(id, std::memory_order_relaxed); }

namespace {

constexpr std::uint16_t kPrimaryChinese = 0x04;
constexpr std::uint16_t kPrimaryJapanese = 0x11;
constexpr std::uint16_t kPrimaryKorean = 0x12;
// Chinese sub-languages whose script is the traditional one: Taiwan, Hong Kong, Macau.
constexpr std::uint16_t kSubTaiwan = 1;
constexpr std::uint16_t kSubHongKong = 3;
constexpr std::uint16_t kSubMacau = 5;

std::uint32_t AnsiCodePageOf(std::uint16_t language) {
    const std::uint16_t primary = language & 0x3FF;
    const std::uint16_t sub = language >> 10;
    if (primary == kPrimaryJapanese) return 932;
    if (primary == kPrimaryKorean) return 949;
    if (primary == kPrimaryChinese) return sub == kSubTaiwan || sub == kSubHongKong || sub == kSubMacau ? 950 : 936;
    return 1252;
}

}  // namespace

int qvWin_GetLocaleInfo(std::uint32_t locale, std::uint32_t item, char* out, int capacity) {
    if (item != QVWIN_LOCALE_IDEFAULTANSICODEPAGE || !out || capacity <= 0) return 0;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(AnsiCodePageOf(locale & 0xFFFF)));
    if (length < 0 || length + 1 > capacity) return 0;
    std::memcpy(out, text, static_cast<std::size_t>(length) + 1);
    return length + 1;
}

bool qvWin_IsDBCSLeadByteEx(std::uint32_t code_page, std::uint8_t byte) {
    switch (code_page) {
        case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        case 936:
        case 949:
        case 950: return byte >= 0x81 && byte <= 0xFE;
        default: return false;
    }
}
