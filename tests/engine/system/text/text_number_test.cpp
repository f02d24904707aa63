/*
 * Formats integers, ordinals and times, and compares the text in char buffers with the text in
 * UTF-16 strings. The char forms take a buffer and its size and return the buffer, so they can be
 * checked in one expression. Blinking colons depend on a time in seconds: one test passes that
 * time directly, the other drives the game clock through a replaced clock source. That source has
 * to be set before the timer and clocks are started, which is why the second test runs in a child
 * process.
 */
#include "engine/system/text/qv_NumberText.h"
#include "engine/system/text/qv_TextTime.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

TEST(TextNumber, ThousandsSeparators) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {-999, "-999"},
        {-1000, "-1,000"},
        {-1234567, "-1,234,567"},
        {1000000, "1,000,000"},
        {INT64_MIN, "-9,223,372,036,854,775,808"},
        {INT64_MAX, "9,223,372,036,854,775,807"},
    };
    char buf[40];
    // INT64_MIN is the edge case here: its positive counterpart does not fit in 64 bits, so plain
    // negation before formatting would overflow.
    for (const auto& [value, text] : cases) EXPECT_STREQ(qv_Int64ToTextSep(buf, sizeof buf, value), text);
    // Four bytes hold three characters and the terminator, so "123,456" ends before its comma.
    EXPECT_STREQ(qv_Int64ToTextSep(buf, 4, 123456), "123");  // cut to the buffer

    std::u16string w;
    qv_IntToWStringSep(w, -1234);
    EXPECT_EQ(w, u"-1,234");

    const std::pair<int32_t, const char*> iCases[] = {
        {-123, "-123"},  {-123456, "-123,456"}, {123, "123"},
        {1234, "1,234"}, {-1234, "-1,234"},     {INT_MIN, "-2,147,483,648"},
    };
    for (const auto& [value, text] : iCases) EXPECT_STREQ(qv_IntToTextSepI(buf, sizeof buf, value), text);
}

TEST(TextNumber, Ordinals) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"},       {1, "1st"},     {2, "2nd"},     {3, "3rd"},     {4, "4th"},       {11, "11th"},
        {12, "12th"},   {13, "13th"},   {21, "21st"},   {22, "22nd"},   {23, "23rd"},     {101, "101st"},
        {110, "110th"}, {111, "111th"}, {112, "112th"}, {113, "113th"}, {1011, "1011th"}, {121, "121st"},
    };
    char buf[16];
    // The last two digits decide before the last one does: 1011 ends in 11 and takes "th", 121
    // ends in 21 and takes "st". Zero has no suffix.
    for (const auto& [value, text] : cases) EXPECT_STREQ(qv_OrdinalText(buf, sizeof buf, value, false, false), text);
    EXPECT_STREQ(qv_OrdinalText(buf, sizeof buf, 2, true, false), "2ND");
    EXPECT_STREQ(qv_OrdinalText(buf, sizeof buf, 3, false, true), "rd");
    EXPECT_STREQ(qv_OrdinalText(buf, sizeof buf, 0, false, true), "");
}

TEST(TextTime, TimeForms) {
    struct Case {
        char form;  // 'l' lap, 's' short, 'h' hour
        float seconds;
        bool dashes, twoDigit;
        const char* expected;
    };
    // Fractions are cut, not rounded: 83.57 as a float lies just below that value and shows .56.
    // Lap time has no hours, so 3725.25 seconds are 62 minutes and 5.25 seconds, while the hour
    // form shows 3725 as 1 hour, 2 minutes, 5 seconds.
    const Case cases[] = {
        {'l', 0.0f, true, true, "--:--.--"},       {'l', 0.0f, true, false, "-:--.--"},
        {'l', 0.0f, false, true, "00:00.00"},      {'l', 0.0f, false, false, "0:00.00"},
        {'l', 83.25f, false, false, "1:23.25"},    {'l', 83.57f, false, false, "1:23.56"},
        {'l', 3725.25f, false, false, "62:05.25"}, {'l', 60.0f, false, false, "1:00.00"},
        {'l', -1.5f, false, false, "0:-1.50"},     {'s', 0.0f, true, true, "--:--"},
        {'s', 0.0f, true, false, "-:--"},          {'s', 83.9f, false, true, "01:23"},
        {'s', -1.5f, false, false, "0:-1"},        {'h', 3725.0f, false, true, "01:02.05"},
        {'h', 0.0f, true, true, "--:--.--"},       {'h', 59.0f, false, false, "0:00.59"},
    };
    for (const auto& c : cases) {
        char buf[32];
        std::u16string w;
        switch (c.form) {
            case 'l':
                // The char form takes the seconds before the dashes flag and the UTF-16 form takes
                // them after it. Float and bool convert into each other silently, so a swapped
                // call would still compile.
                qv_LapTimeToText(buf, sizeof buf, c.seconds, c.dashes, c.twoDigit, false);
                qv_LapTimeToWString(w, c.dashes, c.seconds, c.twoDigit, false);
                break;
            case 's':
                qv_ShortTimeToText(buf, sizeof buf, c.seconds, c.dashes, c.twoDigit, false);
                qv_ShortTimeToWString(w, c.dashes, c.seconds, c.twoDigit, false);
                break;
            default:
                qv_HourTimeToText(buf, sizeof buf, c.seconds, c.dashes, c.twoDigit, false);
                qv_HourTimeToWString(w, c.dashes, c.seconds, c.twoDigit, false);
                break;
        }
        EXPECT_STREQ(buf, c.expected) << c.form << " " << c.seconds;
        EXPECT_EQ(w, std::u16string(c.expected, c.expected + std::char_traits<char>::length(c.expected)));
    }
    char small[4];
    EXPECT_STREQ(qv_LapTimeToText(small, sizeof small, 83.25f, false, false, false), "1:2");
}

TEST(TextTime, BlinkHidesColonsInTheFirstHalfSecond) {
    char a[] = "1:23.25";
    // The fraction .25 lies in the first half of its second and blanks the colon; .75 below keeps
    // it.
    qv_BlinkColonsAt(a, 10.25f);
    EXPECT_STREQ(a, "1 23.25");
    char b[] = "1:23.25";
    qv_BlinkColonsAt(b, 10.75f);
    EXPECT_STREQ(b, "1:23.25");
}

// The game clock is process-wide: drive it from a clock source in a child process.
uint32_t g_fakeMs = 1000;
uint32_t FakeMilliseconds() { return g_fakeMs; }
// Fills both counter slots of the clock source and reports no counter, which leaves the
// millisecond function as the time that the test controls.
bool NoCounter(int64_t*) { return false; }
void NoSleep(uint32_t) {}

TEST(TextTime, BlinkFollowsTheGameClock) {
    // The clocks are reset while the fake time is 1000, so 1000 + 10250 reads as 10.25 seconds and
    // hides the colon, 10.75 shows it, and 20.1 hides it in the UTF-16 form too.
    QV_RUN_IN_CHILD({
        static const qvClockSource source = {FakeMilliseconds, NoCounter, NoCounter, NoSleep};
        qv_Timer_SetClockSource(&source);
        qv_Timer_Init();
        qv_Time_SetClocksRunning(true);
        qv_Time_ResetClocks();
        char buf[32];
        g_fakeMs = 1000 + 10250;
        EXPECT_STREQ(qv_LapTimeToText(buf, sizeof buf, 83.25f, false, true, true), "01 23.25");
        g_fakeMs = 1000 + 10750;
        EXPECT_STREQ(qv_LapTimeToText(buf, sizeof buf, 83.25f, false, true, true), "01:23.25");
        std::u16string w;
        g_fakeMs = 1000 + 20100;
        qv_ShortTimeToWString(w, false, 83.25f, false, true);
        EXPECT_EQ(w, u"1 23");
    });
}

}  // namespace
