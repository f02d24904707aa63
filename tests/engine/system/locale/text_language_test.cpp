// Language codes and the current-language test.
#include "engine/system/locale/qv_Locale.h"

#include <gtest/gtest.h>

namespace {

// Checks through a table how code strings map to language numbers, then how a code compares with
// the locale's current language. The second test sets that language itself and leaves it at 1.
struct LanguageCodeCase {
    const char* code;
    int language;
};

TEST(TextLanguage, CodesMapToLanguageNumbers) {
    // Case is ignored, and a region can change the number: "pt" gives 7 but "pt-BR" gives 12,
    // while bare "zh" gives 0.
    const LanguageCodeCase cases[] = {
        {"en", 1},     {"EN", 1},    {"en-GB", 1}, {"fr", 2},     {"de", 3},    {"sv", 19},
        {"pt", 7},     {"pt-BR", 12}, {"pt-br", 12}, {"pt-PT", 7}, {"zh-CN", 13}, {"zh-CS", 13},
        {"cn", 13},    {"zh-TW", 14}, {"zh-HK", 14}, {"zh-CT", 14}, {"hk", 14},   {"zh", 0},
        {"zh-XX", 0},  {"e", 0},      {"", 0},      {"xx", 0},
    };
    for (const LanguageCodeCase& c : cases)
        EXPECT_EQ(qv_LanguageFromCode(c.code), c.language) << c.code;
    EXPECT_EQ(qv_LanguageFromCode(nullptr), 0);
}

TEST(TextLanguage, IsCurrentLanguageComparesWithTheLocale) {
    qv_Locale_SetSupportedLanguages({});
    qv_Locale_SetLanguage(2);
    EXPECT_TRUE(qv_IsCurrentLanguage("FR"));
    // Same check through a string reference; the region does not stop "fr-CA" from matching 2.
    EXPECT_TRUE(qv_IsCurrentLanguage(QV::SStringRefTemplate<char>("fr-CA")));
    EXPECT_FALSE(qv_IsCurrentLanguage("en"));
    EXPECT_FALSE(qv_IsCurrentLanguage(nullptr));
    qv_Locale_SetLanguage(0);
    EXPECT_FALSE(qv_IsCurrentLanguage("zh"));  // names no language, even with none current
    qv_Locale_SetLanguage(1);
}

}  // namespace
