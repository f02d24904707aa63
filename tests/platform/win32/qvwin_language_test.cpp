// The user's default language identifier from the POSIX locale; the code pages of languages.
#include "platform/win32/qvWin_Language.h"

#include "tests/support/os_helpers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using qv_test::ScopedEnv;

struct LocaleCase {
    const char* name;
    std::uint16_t id;
};

TEST(WinLanguage, LocaleNamesMapToLanguageIdentifiers) {
    // For most languages the region is ignored: fr_CA gives the same 0x40C as fr_FR does below.
    // English is split by region, with en_CA and bare en falling to 1033. Case, encoding and
    // modifier suffixes do not matter, and "deu" must not match through its first two letters.
    // Whatever is not recognised gives 1033.
    const LocaleCase cases[] = {
        {"de_DE.UTF-8", 0x407}, {"fr_CA", 0x40C},   {"es_ES", 0x40A},   {"it_IT@euro", 0x410},
        {"ja_JP", 0x411},       {"ko_KR", 0x412},   {"pt_BR", 0x416},   {"zh_TW", 0x404},
        {"zh", 0x404},          {"en_GB.UTF-8", 2057}, {"en_AU", 3081}, {"en_NZ", 5129},
        {"en_IE", 6153},        {"en_US", 1033},    {"en_CA", 1033},    {"en", 1033},
        {"EN_gb", 2057},        {"C", 1033},        {"POSIX", 1033},    {"C.UTF-8", 1033},
        {"nl_NL", 1033},        {"deu", 1033},      {"", 1033},
    };
    for (const LocaleCase& c : cases) EXPECT_EQ(qvWin_LangIDFromLocaleName(c.name), c.id) << c.name;
    EXPECT_EQ(qvWin_LangIDFromLocaleName(nullptr), 1033);
}

TEST(WinLanguage, TheFirstNonEmptyLocaleVariableDecides) {
    {
        // An empty variable counts as not set, so LC_ALL is passed over and LC_MESSAGES decides
        // ahead of LANG.
        ScopedEnv all("LC_ALL", "");
        ScopedEnv messages("LC_MESSAGES", "fr_FR.UTF-8");
        ScopedEnv lang("LANG", "de_DE.UTF-8");
        EXPECT_EQ(qvWin_GetUserDefaultLangID(), 0x40C);
    }
    {
        // LC_ALL outranks the others, so LC_MESSAGES can be left as the environment has it.
        ScopedEnv all("LC_ALL", "ja_JP");
        ScopedEnv lang("LANG", "de_DE.UTF-8");
        EXPECT_EQ(qvWin_GetUserDefaultLangID(), 0x411);
    }
    {
        ScopedEnv all("LC_ALL", nullptr);
        ScopedEnv messages("LC_MESSAGES", nullptr);
        ScopedEnv lang("LANG", nullptr);
        EXPECT_EQ(qvWin_GetUserDefaultLangID(), 1033);
        // The override goes before the locale, and 0 removes it again. Leaving it set would change
        // the answer for later code in the same process.
        qvWin_SetUserDefaultLangIDOverride(3081);
        EXPECT_EQ(qvWin_GetUserDefaultLangID(), 3081);
        qvWin_SetUserDefaultLangIDOverride(0);
        EXPECT_EQ(qvWin_GetUserDefaultLangID(), 1033);
    }
}

TEST(WinLanguage, LanguagesHaveTheirAnsiCodePageAndItsLeadBytes) {
    struct Case {
        std::uint32_t language;
        const char* codePage;
    };
    const Case cases[] = {{0x0411, "932"}, {0x0804, "936"}, {0x1004, "936"}, {0x0412, "949"},
                          {0x0404, "950"}, {0x0C04, "950"}, {0x0409, "1252"}, {0x0407, "1252"}};
    for (const Case& c : cases) {
        char text[8] = {};
        // The result counts the terminator: 4 for "932" and 5 for "1252".
        EXPECT_EQ(qvWin_GetLocaleInfo(c.language, QVWIN_LOCALE_IDEFAULTANSICODEPAGE, text, sizeof text),
                  static_cast<int>(std::strlen(c.codePage)) + 1);
        EXPECT_STREQ(text, c.codePage) << c.language;
    }
    // "1252" needs five bytes, so three are too few. The answer is then 0 and not a shortened
    // number, which would name another code page.
    char small[3] = {};
    EXPECT_EQ(qvWin_GetLocaleInfo(0x0409, QVWIN_LOCALE_IDEFAULTANSICODEPAGE, small, sizeof small), 0);
    EXPECT_EQ(qvWin_GetLocaleInfo(0x0409, 0x0002, small, sizeof small), 0);
    // These are the edges of the lead byte ranges. Code page 932 has two, 0x81 to 0x9F and 0xE0 to
    // 0xFC, with single-byte characters between them, while 950 runs through 0xA0. Code page 1252
    // has single bytes only, so no value is a lead byte.
    EXPECT_TRUE(qvWin_IsDBCSLeadByteEx(932, 0x9F));
    EXPECT_FALSE(qvWin_IsDBCSLeadByteEx(932, 0xA0));
    EXPECT_TRUE(qvWin_IsDBCSLeadByteEx(932, 0xFC));
    EXPECT_FALSE(qvWin_IsDBCSLeadByteEx(932, 0xFD));
    EXPECT_TRUE(qvWin_IsDBCSLeadByteEx(950, 0xA0));
    EXPECT_FALSE(qvWin_IsDBCSLeadByteEx(949, 0x80));
    EXPECT_FALSE(qvWin_IsDBCSLeadByteEx(1252, 0x81));
}

}  // namespace
