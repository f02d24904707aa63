// The process locale: country and language codes, the supported list, the texts derived from them,
// the locale from the system and the date and time formats.
#include "engine/system/locale/qv_DateFormat.h"
#include "engine/system/locale/qv_Locale.h"

#include "platform/win32/qvWin_Language.h"
#include "tests/support/os_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv_locale_country_test {

using qv_test::ScopedEnv;

// The application's list, in its order.
const std::vector<int> kGameLanguages = {1, 2, 5, 3, 4, 11, 16, 17, 8, 15, 12, 7, 19, 18, 13};

// Every test starts with no supported list, English and no country code written.
class Locale : public ::testing::Test {
protected:
    // Country 0 is stored without writing a country code, so a test that needs a known code must
    // first set a country from the table.
    void SetUp() override { qv_Locale_SetCountryAndLanguage(0, 1); }
    // The locale is process-wide state, so a supported list or override left by one test would
    // otherwise change the results of the next.
    void TearDown() override { qv_Locale_ResetState(); }
};

// Matching ignores case, and the two languages treat a bad region differently. "pt-B" falls back
// to plain Portuguese (7), while "zh", "zh-" and "zh-C" give 0 because Chinese needs a full region
// to pick 13 or 14.
TEST_F(Locale, LanguageCodesTellTheChineseAndPortugueseVariantsApart) {
    const struct {
        const char* code;
        int language;
    } cases[] = {
        {"pt-BR", 12}, {"PT", 7},  {"pt-br", 12}, {"zh-TW", 14}, {"zh-CN", 13}, {"ZH-CS", 13}, {"zh-HK", 14},
        {"zh", 0},     {"zh-", 0}, {"zh-C", 0},   {"pt-B", 7},   {"e", 0},      {"", 0},       {"ko", 10},
        {"sv", 19},    {"xx", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(qv_LanguageFromCode(c.code), c.language) << c.code;
    EXPECT_EQ(qv_LanguageFromCode(nullptr), 0);
}

// A longer code is not matched by its first letters: "GBR" gives 0 although "GB" is 1. KR and KP
// share number 12, so the mapping cannot be reversed exactly; the next test gets "KP" back from
// 12.
TEST_F(Locale, CountryCodesAreExactlyTwoLetters) {
    const struct {
        const char* code;
        int country;
    } cases[] = {
        {"KR", 12}, {"KP", 12}, {"gb", 1}, {"Ie", 2}, {"US", 3}, {"SE", 21}, {"CZ", 18},
        {"GBR", 0}, {"G", 0},   {"", 0},   {"XX", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(qv_CountryFromCode(c.code), c.country) << c.code;
    EXPECT_EQ(qv_CountryFromCode(nullptr), 0);
}

TEST_F(Locale, TextsFollowCountryAndLanguage) {
    const struct {
        int country, language;
        const char* locale_text;
        const char* language_code;
        const char* country_code;
    } cases[] = {
        {4, 2, "fr-FR", "fr", "FR"},  {11, 13, "zh-CN", "cn", "CN"}, {11, 14, "zh-CN", "hk", "CN"},
        {12, 10, "ko-KP", "ko", "KP"}, {16, 12, "pt-BR", "pt", "BR"}, {1, 99, "en-GB", "en", "GB"},
    };
    // The locale text is not simply the language code joined to the country code. Languages 13 and
    // 14 report "cn" and "hk", yet both give "zh-CN" with country 11. The unknown language 99
    // reads as "en".
    for (const auto& c : cases) {
        qv_Locale_SetCountryAndLanguage(c.country, c.language);
        EXPECT_STREQ(qv_Locale_GetLocaleText(), c.locale_text) << c.country << "/" << c.language;
        EXPECT_STREQ(qv_Locale_GetLanguageCode(), c.language_code);
        EXPECT_STREQ(qv_Locale_GetCountryCode(), c.country_code);
    }
    // No country (or a number outside the table) leaves the country's code as it was.
    qv_Locale_SetCountry(5);
    // The number and its code part ways here: the number becomes 0 while the code keeps "DE" from
    // country 5. Number 42 below does the same, so the new language 2 joins the old code as
    // "fr-DE".
    qv_Locale_SetCountry(0);
    EXPECT_EQ(qv_Locale_GetCountry(), 0);
    EXPECT_STREQ(qv_Locale_GetCountryCode(), "DE");
    qv_Locale_SetCountryAndLanguage(42, 2);
    EXPECT_STREQ(qv_Locale_GetLocaleText(), "fr-DE");

    // Only the first five characters of this text come back, and passing null later clears the
    // override to an empty string, not to null.
    qv_Locale_SetLocaleTextOverride("de-AT-extra");
    EXPECT_STREQ(qv_Locale_GetLocaleTextOverride(), "de-AT");
    EXPECT_STREQ(qv_Locale_GetLocaleText(), "fr-DE");  // nothing derives from the override
    qv_Locale_SetLocaleTextOverride(nullptr);
    EXPECT_STREQ(qv_Locale_GetLocaleTextOverride(), "");
}

TEST_F(Locale, OnlySupportedLanguagesCanBeChosen) {
    // This must come before the list is set. With no list, 6 is accepted, so the next call has to
    // recheck the language already chosen.
    qv_Locale_SetLanguage(6);
    qv_Locale_SetSupportedLanguages(kGameLanguages);
    EXPECT_EQ(qv_Locale_GetLanguage(), 1);  // Dutch is not in the list: the default
    qv_Locale_SetLanguage(9);
    EXPECT_EQ(qv_Locale_GetLanguage(), 1);
    EXPECT_FALSE(qv_Locale_IsLanguageSupported(6));
    // Moving to 12 first makes the next step conclusive: when 14 is refused the result is 1, so a
    // refused language selects the default and does not keep the previous one. The country passed
    // in the same call is still applied.
    qv_Locale_SetLanguage(12);
    EXPECT_EQ(qv_Locale_GetLanguage(), 12);
    qv_Locale_SetCountryAndLanguage(11, 14);
    EXPECT_EQ(qv_Locale_GetLanguage(), 1);
    EXPECT_EQ(qv_Locale_GetCountry(), 11);

    // An empty list lifts the restriction; it does not mean that nothing is supported.
    qv_Locale_SetSupportedLanguages({});
    EXPECT_TRUE(qv_Locale_IsLanguageSupported(6));
    qv_Locale_SetLanguage(9);
    EXPECT_EQ(qv_Locale_GetLanguage(), 9);
}

// Regions can fold into a country with another code: fr_CA gives 4, the number whose code is "FR".
// nl_NL gives the same 3 and 1 as no setting, although Dutch has its own number 6. zh_TW gives
// language 9 here, not the 14 that the code "zh-TW" gives.
TEST_F(Locale, InitFromSystemReadsTheUserLanguage) {
    const struct {
        const char* lang;  // null: no setting at all
        int country, language;
    } cases[] = {
        {"de_DE.UTF-8", 5, 3}, {"en_AU", 13, 1}, {"en_IE", 2, 1}, {"en_US", 3, 1}, {"en_GB", 1, 1},
        {"fr_CA", 4, 2},       {"ja_JP", 10, 8}, {"zh_TW", 11, 9}, {"ko_KR", 12, 10}, {"pt_PT", 9, 7},
        {"nl_NL", 3, 1},       {nullptr, 3, 1},
    };
    // Both variables take precedence over LANG by POSIX convention, so a value from the machine
    // running the tests could hide the cases below.
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv messages("LC_MESSAGES", nullptr);
    for (const auto& c : cases) {
        ScopedEnv lang("LANG", c.lang);
        qv_Locale_InitFromSystem();
        EXPECT_EQ(qv_Locale_GetCountry(), c.country) << (c.lang ? c.lang : "(unset)");
        EXPECT_EQ(qv_Locale_GetLanguage(), c.language) << (c.lang ? c.lang : "(unset)");
    }
    // Chinese (9) is not among the game's languages: with the list set it becomes English.
    qv_Locale_SetSupportedLanguages(kGameLanguages);
    ScopedEnv lang("LANG", "zh_TW");
    qv_Locale_InitFromSystem();
    EXPECT_EQ(qv_Locale_GetLanguage(), 1);
}

// ---- Formats -------------------------------------------------------------------------------------

QV::DateTime At(int year, int month, int day, int hour, int minute) {
    QV::DateTime t;
    t.Set(year, month, day, hour, minute, 0, 0);
    return t;
}

// Order 0 takes field order and separator from the country, while 1, 2 and 3 fix the field order
// and use hyphens. Order 4 is the year and day of the year: 3 February is 31 + 3 = 34, padded to
// "0034" only with a four-digit year. Orders outside 0 to 4 give an empty text.
TEST_F(Locale, DatesFollowTheOrderAndTheCountry) {
    const QV::DateTime december = At(2026, 12, 15, 13, 45);
    const QV::DateTime february = At(2026, 2, 3, 9, 5);
    const struct {
        int country;
        const QV::DateTime* date;
        int order;
        bool four_digits;
        const char* text;
    } cases[] = {
        {3, &december, 0, false, "12-15-26"},   {1, &december, 0, true, "15/12/2026"},
        {5, &december, 0, true, "15.12.2026"},  {10, &december, 0, false, "26-12-15"},
        {0, &december, 0, true, "2026-12-15"},  {1, &december, 1, false, "26-12-15"},
        {3, &december, 1, false, "26-12-15"},   {1, &december, 2, true, "12-15-2026"},
        {3, &december, 3, false, "15-12-26"},   {1, &february, 4, true, "2026-0034"},
        {1, &february, 4, false, "26-34"},      {1, &february, 5, true, ""},
        {1, &february, -1, true, ""},
    };
    for (const auto& c : cases) {
        qv_Locale_SetCountry(c.country);
        EXPECT_EQ(qv_DateTime_FormatDate(c.date, c.order, c.four_digits), c.text)
            << "country " << c.country << " order " << c.order;
    }
}

TEST_F(Locale, TimesUseTheCountrySeparator) {
    const QV::DateTime morning = At(2026, 2, 3, 9, 5);
    // Country 7 separates with a dot, which shows that the file name form keeps its hyphen instead
    // of following the country. A colon, as country 1 uses, is not allowed in Windows file names.
    qv_Locale_SetCountry(7);
    EXPECT_EQ(qv_DateTime_FormatTime(&morning), "09.05");
    EXPECT_EQ(qv_DateTime_FormatFileNameTime(&morning), "09-05");
    qv_Locale_SetCountry(1);
    EXPECT_EQ(qv_DateTime_FormatTime(&morning), "09:05");
}

bool LeapDayNoon(QV::DateTime& now) {
    // The day is the fifth value here, after the two zeros, unlike the year, month, day order that
    // Set takes. For 29 February the day of the year must come out as 31 + 29 = 60.
    now = {2028, 2, 0, 0, 29, 12, 30, 0, 0};  // as a clock gives it: no weekday or day of the year
    return true;
}
// Returning false reports that no time could be read, and both formatters then give an empty text.
bool BrokenClock(QV::DateTime&) { return false; }

TEST_F(Locale, NoDateMeansNow) {
    qv_DateTime_SetLocalClock(LeapDayNoon);
    qv_Locale_SetCountry(1);
    EXPECT_EQ(qv_DateTime_FormatDate(nullptr, 0, true), "29/02/2028");
    EXPECT_EQ(qv_DateTime_FormatDate(nullptr, 4, true), "2028-0060");  // the day of the year is filled
    EXPECT_EQ(qv_DateTime_FormatTime(nullptr), "12:30");
    qv_DateTime_SetLocalClock(BrokenClock);
    EXPECT_EQ(qv_DateTime_FormatDate(nullptr, 0, true), "");
    EXPECT_EQ(qv_DateTime_FormatTime(nullptr), "");
    // The fixture's TearDown resets only the locale, so the replaced clock has to be put back
    // here. A failed EXPECT does not end the test, so this line is still reached.
    qv_DateTime_ResetState();
}

}  // namespace qv_locale_country_test
