/*
 * Pins down the exact text, return values and limits of the engine's printf-style formatters. Most
 * cases go through NarrowFmt and WideFmt, which turn a variadic call into a va_list for the narrow
 * and the wide formatter, and QV_EXPECT_BOTH demands the same text from both. Directives that
 * differ between the two, the wide library wrappers and the functions that write into a caller's
 * buffer are called directly. Two of the buffer tests put '#' behind the limit, so that a write
 * past it is seen. The tests share no state and can run in any order.
 */
#include "engine/system/text/qv_Format.h"
#include "engine/system/text/qv_StringConvert.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// The formatter both stores its text in out and returns it; the check in here compares the two for
// each call made through this helper.
std::string NarrowFmt(const char* format, ...) {
    std::string out;
    va_list ap;
    va_start(ap, format);
    const std::string result = qv_String_FormatV(out, format, ap);
    va_end(ap);
    EXPECT_EQ(result, out);
    return out;
}

// The wide result is narrowed again so that one expected literal serves both formatters. Units
// above a byte do not survive that step (U+20AC comes back as "\xA4"), so such texts are compared
// as u16string instead.
std::string WideFmt(const char* format, ...) {
    std::u16string out;
    va_list ap;
    va_start(ap, format);
    qv_WFormatV(out, format, ap);
    va_end(ap);
    return qv_WStringToString(out);
}

// Runs one directive through both formatters; every case is followed by "|%d" of 7 so that a
// directive that takes the wrong number of arguments shows up in the tail.
#define QV_EXPECT_BOTH(expected, format, ...)                                             \
    do {                                                                                  \
        SCOPED_TRACE(format);                                                             \
        EXPECT_EQ(NarrowFmt(format "|%d", __VA_ARGS__, 7), std::string(expected) + "|7"); \
        EXPECT_EQ(WideFmt(format "|%d", __VA_ARGS__, 7), std::string(expected) + "|7");   \
    } while (0)

TEST(StringFormat, IntegerDirectives) {
    QV_EXPECT_BOTH("   42", "%5d", 42);
    QV_EXPECT_BOTH("42   ", "%-5d", 42);
    // The width counts the digits and not the sign: five digits plus "-" make six characters,
    // where C's printf would write "-0042".
    QV_EXPECT_BOTH("-00042", "%05d", -42);
    // A zero gets no sign, even with the "+" flag.
    QV_EXPECT_BOTH("0", "%+d", 0);
    // The blank flag shows only behind a written sign: the next case has no "+", and its blank
    // adds nothing.
    QV_EXPECT_BOTH("+ 5", "%+ d", 5);
    QV_EXPECT_BOTH("5", "% d", 5);
    QV_EXPECT_BOTH("7", "%10d", 7);  // "1" is the width, "0" the zero-fill flag
    QV_EXPECT_BOTH("-1", "%hd", 65535);
    QV_EXPECT_BOTH("-1", "%Ld", -1LL);
    // LLONG_MIN has no positive counterpart in 64 signed bits, so its digits cannot come from a
    // plain negation.
    QV_EXPECT_BOTH("-9223372036854775808", "%Ld", LLONG_MIN);
    QV_EXPECT_BOTH("4294967295", "%u", 0xFFFFFFFFu);
    QV_EXPECT_BOTH("65535", "%hu", 0xFFFFFFFFu);
    QV_EXPECT_BOTH("18446744073709551615", "%Lu", ULLONG_MAX);
    QV_EXPECT_BOTH("-2147483648", "%d", INT_MIN);
    QV_EXPECT_BOTH("ff", "%x", 255u);
    QV_EXPECT_BOTH("100000000a", "%lx", (1ULL << 36) + 10);
    QV_EXPECT_BOTH("-12", "%i", -12);
    QV_EXPECT_BOTH("+12   ", "%+-5d", 12);  // the sign does not count toward the width
    QV_EXPECT_BOTH("   ab", "%*s", 5, "ab");
    QV_EXPECT_BOTH("ab   ", "%*s", -5, "ab");  // a negative "*" width left-justifies
    QV_EXPECT_BOTH("0xdeadbeef", "0x%p", reinterpret_cast<void*>(uintptr_t{0xDEADBEEF}));
}

TEST(StringFormat, FixedPointDirectives) {
    // The fill stands between the sign and the number: "3.50" is filled to eight characters and
    // "+" comes on top, nine in all.
    QV_EXPECT_BOTH("+    3.50", "%+8.2f", 3.5);
    QV_EXPECT_BOTH("3.14", "%.2f", 3.14159);
    QV_EXPECT_BOTH("1.0", "%.1f", 0.96);
    // Rounding the last place carries into the integer part: 9.96 becomes 10.0.
    QV_EXPECT_BOTH("10.0", "%.1f", 9.96);
    QV_EXPECT_BOTH("1.500000", "%f", 1.5);
    // Without places the fraction is dropped rather than rounded, so 1.7 gives "1".
    QV_EXPECT_BOTH("1", "%.0f", 1.7);
    QV_EXPECT_BOTH("0.000000", "%f", -0.0);
    QV_EXPECT_BOTH("-2.25", "%.2f", -2.25);
    QV_EXPECT_BOTH("0003.5", "%06.1f", 3.5);
    QV_EXPECT_BOTH("1.25", "%.*f", 2, 1.25);
    QV_EXPECT_BOTH("1.250000", "%.*f", -3, 1.25);  // a negative precision counts as unset
    // Integer parts of 2^32 and beyond are written whole.
    QV_EXPECT_BOTH("4294967296.5", "%.1f", 4294967296.5);
    QV_EXPECT_BOTH("10000000000000000000.0", "%.1f", 1e19);
    // 1e20 is above 2^64 (about 1.8e19), so this integer part does not fit a 64-bit integer.
    QV_EXPECT_BOTH("100000000000000000000.0", "%.1f", 1e20);
    QV_EXPECT_BOTH("inf", "%.1f", HUGE_VAL);
    QV_EXPECT_BOTH("-inf", "%.1f", -HUGE_VAL);
}

TEST(StringFormat, TextAndCharacterDirectives) {
    QV_EXPECT_BOTH("", "%s", static_cast<const char*>(nullptr));
    QV_EXPECT_BOTH("   ab", "%5s", "ab");
    QV_EXPECT_BOTH("ab   ", "%-5s", "ab");
    QV_EXPECT_BOTH("   ab", "%05.1s", "ab");  // zero fill and precision do nothing for texts
    QV_EXPECT_BOTH("x", "%c", 'x');
    QV_EXPECT_BOTH("x", "%5c", 'x');  // characters are never filled
    // The macro puts its own arguments in front of the final 7, so a directive that takes none has
    // to be called directly.
    EXPECT_EQ(NarrowFmt("%%|%d", 7), "%|7");
    EXPECT_EQ(WideFmt("%%|%d", 7), "%|7");
    // Not a conversion: the directive vanishes and takes no argument.
    EXPECT_EQ(NarrowFmt("a%qb|%d", 7), "ab|7");
    EXPECT_EQ(WideFmt("a%qb|%d", 7), "ab|7");
}

TEST(StringFormat, EngineConversions) {
    const std::string narrow = "name";
    const std::u16string wide = u"w\u00E9";
    // "%z" takes a pointer to a string of the formatter's own kind: std::string here,
    // std::u16string in the wide calls below. A null pointer writes nothing.
    EXPECT_EQ(NarrowFmt("[%z]", &narrow), "[name]");
    EXPECT_EQ(NarrowFmt("[%6z]", &narrow), "[  name]");
    EXPECT_EQ(NarrowFmt("[%z]", static_cast<const std::string*>(nullptr)), "[]");
    EXPECT_EQ(NarrowFmt("[%S]", u"\u20AC\U0001F600"), "[\xE2\x82\xAC\xF0\x9F\x98\x80]");
    EXPECT_EQ(NarrowFmt("[%-4S]", u"\u00E9"), "[\xC3\xA9   ]");  // width counts wide characters
    // The narrow formatter keeps the low byte of the code, 0x141 to 0x41 or 'A'; the wide one
    // below keeps all 16 bits of 0x20AC.
    EXPECT_EQ(NarrowFmt("[%y]", 0x141), "[A]");

    std::u16string out;
    qv_WString_Printf(out, "%z %d", &wide, 3);
    EXPECT_EQ(out, u"w\u00E9 3");
    qv_WString_Printf(out, "%y%c", 0x20AC, 0xE9);
    EXPECT_EQ(out, u"\u20AC\u00E9");
    qv_WString_Printf(out, "%s", "\xE9");  // bytes widen by their value
    EXPECT_EQ(out, u"\u00E9");
    EXPECT_EQ(qv_WString_Format("%S|%d", 4), u"|4");  // "S" is narrow-only: no argument taken
}

TEST(StringFormat, TrailingPercentIsDropped) {
    EXPECT_EQ(NarrowFmt("50%"), "50");
    EXPECT_EQ(WideFmt("50%"), "50");
    EXPECT_EQ(NarrowFmt("%-"), "");
}

TEST(StringFormat, WideResultIsBoundedAtItsBuffer) {
    std::u16string out;
    qv_WString_Printf(out, "%*d", 2000, 1);
    EXPECT_EQ(out.size(), QV_WFORMAT_MAX_UNITS);
    // A cut never leaves half a surrogate pair behind.
    std::u16string text;
    // Each emoji is two units, so the text is 1201 units with the leading "x". That "x" moves
    // every pair to an odd offset, and a cut at the limit would fall between the halves of one;
    // the whole pair goes, which leaves one unit less than the limit.
    for (int i = 0; i < 600; ++i) text += u"\U0001F600";
    qv_WString_Printf(out, "x%z", &text);
    EXPECT_EQ(out.size(), QV_WFORMAT_MAX_UNITS - 1);
    EXPECT_EQ(out.back(), 0xDE00);
    // Precisions above 255 write 255 places.
    std::string n = NarrowFmt("%.300f", 0.5);
    EXPECT_EQ(n.size(), 2u + 255u);

    EXPECT_EQ(NarrowFmt("%*d", 2000, 1).size(), 2000u);
    EXPECT_EQ(NarrowFmt("%2000d", 1), "01");  // width 2: a "0" is always the zero-fill flag
}

// Widths and precisions far beyond any real layout, from the arguments or from long runs of digits,
// must neither exhaust memory nor overflow while they are read.
TEST(StringFormat, HugeWidthsAndPrecisionsAreBounded) {
    struct Case {
        const char* name;
        std::string narrow;
        size_t expected;
    };
    // INT_MIN cannot be negated in an int, so bounding a negative star width has to avoid that
    // overflow. In "precision zeros" the zeros are digits of the precision: if they were skipped
    // like the fill flag, one place would remain and the text would be "0.5".
    const Case cases[] = {
        {"star width", NarrowFmt("%*d", INT_MAX, 1), QV_FORMAT_MAX_WIDTH},
        {"negative star width", NarrowFmt("%*d", INT_MIN, 1), QV_FORMAT_MAX_WIDTH},
        {"width digits", NarrowFmt("%99999999999999999999s", "ab"), QV_FORMAT_MAX_WIDTH},
        {"fill of a number", NarrowFmt("%-*f", 1 << 30, 1.0), QV_FORMAT_MAX_WIDTH},
        {"precision digits", NarrowFmt("%.99999999999999999999f", 0.5), 2u + 255u},
        {"precision zeros", NarrowFmt("%.10000000000000000000000f", 0.5), 2u + 255u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.narrow.size(), c.expected);
    }
    EXPECT_EQ(NarrowFmt("%*d|", INT_MIN, 5), "5" + std::string(QV_FORMAT_MAX_WIDTH - 1, ' ') + "|");
    EXPECT_EQ(WideFmt("%.10000000000000000000000f", 0.5).size(), 2u + 255u);
    EXPECT_EQ(WideFmt("%*d", INT_MAX, 1).size(), QV_WFORMAT_MAX_UNITS);
}

TEST(StringFormat, FormatReturnsAndStores) {
    std::string out = "old";
    EXPECT_EQ(qv_String_Format(out, "VoiceChat_%d", 3), "VoiceChat_3");
    EXPECT_EQ(out, "VoiceChat_3");
    // The 99 is not a value to format: "%s" reads "a" and "%d" reads 1.
    EXPECT_EQ(qv_String_FormatToString("%s-%d", 99, "a", 1), "a-1");
}

TEST(StringFormat, WideLibraryWrappers) {
    std::u16string out;
    // In these wrappers "%s" takes wide text and "%hs" or "%S" narrow text, whose bytes widen by
    // value. In qv_WString_Printf "%s" takes narrow text, so a format cannot be moved from one to
    // the other unchanged.
    qv_WString_PrintfW(out, u"%s=%d %hs %.2f %c|%5s|", u"k\U0001F600", -3, "n\xE9", 1.5, u'\u20AC', u"ab");
    EXPECT_EQ(out, u"k\U0001F600=-3 n\u00E9 1.50 \u20AC|   ab|");
    qv_WString_PrintfW(out, u"%S %lld %x %%", "narrow", 1LL << 40, 255u);
    EXPECT_EQ(out, u"narrow 1099511627776 ff %");

    std::string narrow;
    EXPECT_EQ(qv_String_PrintfW(narrow, u"%s %d", u"\u00E9\u20AC", 5), "\xE9\xA4 5");
    EXPECT_EQ(narrow, "\xE9\xA4 5");

    // A negative precision from the arguments is no precision, as in C.
    qv_WString_PrintfW(out, u"%.*s|%.*f|%.*s", -1, u"whole", -5, 1.5, 2, u"cut");
    // The -1 lets "whole" through uncut, -5 falls back to six places, and 2 cuts "cut" to "cu".
    EXPECT_EQ(out, u"whole|1.500000|cu");

    std::u16string big(5000, u'a');
    qv_WString_PrintfW(out, u"%s", big.c_str());
    EXPECT_LE(out.size(), QV_PRINTFW_MAX_UNITS - 1);
}

}  // namespace

// Text that is too long returns -1 but leaves its first QV_FORMAT4096_CHARS - 1 characters in the
// buffer, ended by a zero. A caller that ignores the result therefore sees cut text, not an empty
// one.
TEST(StringFormat, BoundedFormattingNeverWritesPastFourKilobytes) {
    std::string buffer(QV_FORMAT4096_CHARS + 16, '#');
    EXPECT_EQ(qv_FormatString4096(buffer.data(), "%s-%d", "image", 42), 8);
    EXPECT_STREQ(buffer.c_str(), "image-42");

    buffer.assign(QV_FORMAT4096_CHARS + 16, '#');
    const std::string long_text(5000, 'x');
    EXPECT_EQ(qv_FormatString4096(buffer.data(), "%s", long_text.c_str()), -1);
    EXPECT_EQ(std::strlen(buffer.c_str()), QV_FORMAT4096_CHARS - 1);
    EXPECT_EQ(buffer[QV_FORMAT4096_CHARS], '#') << "nothing written past the buffer";
    EXPECT_EQ(qv_FormatString4096(nullptr, "%d", 1), -1);
}

// Here a text that does not fit leaves an empty string beside the -1, unlike qv_FormatString4096,
// which keeps the cut text.
TEST(StringFormat, ShortMessagesFitWholeInTwoHundredFiftySixOrNotAtAll) {
    std::string buffer(QV_FORMAT256_CHARS + 16, '#');
    EXPECT_EQ(qv_FormatString256(buffer.data(), "Pos = %.4f , %.4f , %.4f", 1.0, 2.0, 3.0), 30);
    EXPECT_STREQ(buffer.c_str(), "Pos = 1.0000 , 2.0000 , 3.0000");

    // 255 characters fit; one more leaves nothing, and nothing is written past the buffer.
    const std::string fits(255, 'a');
    EXPECT_EQ(qv_FormatString256(buffer.data(), "%s", fits.c_str()), 255);
    EXPECT_EQ(std::string(buffer.c_str()), fits);
    EXPECT_EQ(qv_FormatString256(buffer.data(), "%s!", fits.c_str()), -1);
    EXPECT_STREQ(buffer.c_str(), "");
    EXPECT_EQ(qv_FormatString256(buffer.data(), "%s", std::string(300, 'b').c_str()), -1);
    EXPECT_STREQ(buffer.c_str(), "");
    EXPECT_EQ(buffer[QV_FORMAT256_CHARS], '#');

    EXPECT_EQ(qv_FormatString256(nullptr, "%d", 1), -1);
    std::strcpy(buffer.data(), "old");
    const char* no_format = nullptr;
    // A null format also empties the buffer, so the "old" text cannot be taken for a result.
    EXPECT_EQ(qv_FormatString256(buffer.data(), no_format), -1);
    EXPECT_STREQ(buffer.c_str(), "");
}

namespace {
int FormatLengthOf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = qv_FormatLength(buffer, size, format, args);
    va_end(args);
    return length;
}
}  // namespace

// The result is the length of the whole text, not of what was stored: 17 for a text of which seven
// characters and the zero fit into eight. A null buffer of size 0 just measures, so a caller can
// ask first and allocate the length plus one.
TEST(StringFormat, CutFormattingTellsTheLengthTheWholeTextNeeds) {
    char buffer[8];
    EXPECT_EQ(FormatLengthOf(buffer, sizeof buffer, "%s-%d", "abc", 42), 6);
    EXPECT_STREQ(buffer, "abc-42");
    EXPECT_EQ(FormatLengthOf(buffer, sizeof buffer, "%s", "longer than eight"), 17);
    EXPECT_STREQ(buffer, "longer ");
    EXPECT_EQ(FormatLengthOf(nullptr, 0, "%d", 12345), 5);
    EXPECT_EQ(FormatLengthOf(buffer, sizeof buffer, nullptr), -1);
    EXPECT_STREQ(buffer, "");
}
