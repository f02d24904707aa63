/*
 * Formats a time in seconds as lap, short or hour text. The public functions only choose the form;
 * FormatTime does the work in a byte buffer, and the wide versions convert its result afterwards.
 * Blinking comes last and overwrites colons in the finished text, so its length does not change.
 */
#include "engine/system/text/qv_TextTime.h"

#include "engine/system/text/qv_StringConvert.h"
#include "engine/system/time/qv_Time.h"

#include <cmath>
#include <cstdio>

namespace {

enum class Form { Lap, Short, Hour };

// The wide functions take dashes before seconds, the byte ones after it; bool and float convert to
// each other, so swapped arguments still compile.
void FormatTime(char* buffer, size_t size, Form form, float seconds, bool dashes, bool twoDigit, bool blink) {
    if (!buffer || size == 0) return;
    // Only exact zero counts as no time; 0.001 is formatted as digits.
    if (dashes && seconds == 0.0f) {
        const char* placeholder =
            form == Form::Short ? (twoDigit ? "--:--" : "-:--") : (twoDigit ? "--:--.--" : "-:--.--");
        std::snprintf(buffer, size, "%s", placeholder);
    } else {
        const int s = static_cast<int>(seconds);
        const float f = std::floor(seconds);
        // The factor lies just above 1 / 60, so 60 seconds give 1 and do not fall short of it.
        // 83.5 gives 1 minute, 23 seconds and 50 centiseconds: "01:23.50".
        const int minutes = static_cast<int>(seconds * 0.016666668f);
        const int centiseconds = static_cast<int>((seconds - f) * 100.0f);
        switch (form) {
            case Form::Lap:
                std::snprintf(buffer, size, twoDigit ? "%02d:%02d.%02d" : "%01d:%02d.%02d", minutes, s % 60,
                              centiseconds);
                break;
            case Form::Short:
                std::snprintf(buffer, size, twoDigit ? "%02d:%02d" : "%01d:%02d", minutes, s % 60);
                break;
            case Form::Hour:
                // 3725 seconds give "01:02.05"; the fraction is not shown in this form.
                std::snprintf(buffer, size, twoDigit ? "%02d:%02d.%02d" : "%01d:%02d.%02d", s / 3600, s % 3600 / 60,
                              s % 60);
                break;
        }
    }
    // Placeholders blink too, as this follows both branches.
    if (blink) qv_BlinkColons(buffer);
}

void FormatTimeWide(std::u16string& out, Form form, float seconds, bool dashes, bool twoDigit, bool blink) {
    char buffer[100];
    FormatTime(buffer, sizeof buffer, form, seconds, dashes, twoDigit, blink);
    qv_CStrToWString(out, buffer);
}

}  // namespace

void qv_BlinkColonsAt(char* text, float gameSeconds) {
    // At 12.25 the colons are blanked, at 12.5 they stay. The text is changed for good, so it must
    // be formatted afresh for them to return.
    if (!text || gameSeconds - std::floor(gameSeconds) >= 0.5f) return;
    for (char* p = text; *p; ++p)
        if (*p == ':') *p = ' ';
}

void qv_BlinkColons(char* text) {
    // During a replay the frame time drives the blinking in place of the game time.
    qv_BlinkColonsAt(text, qv_Time_IsReplayPlaying() ? qv_Time_GetFrameTime() : qv_Time_GetGameTime());
}

void qv_LapTimeToWString(std::u16string& out, bool dashes, float seconds, bool twoDigit, bool blink) {
    FormatTimeWide(out, Form::Lap, seconds, dashes, twoDigit, blink);
}

void qv_ShortTimeToWString(std::u16string& out, bool dashes, float seconds, bool twoDigit, bool blink) {
    FormatTimeWide(out, Form::Short, seconds, dashes, twoDigit, blink);
}

void qv_HourTimeToWString(std::u16string& out, bool dashes, float seconds, bool twoDigit, bool blink) {
    FormatTimeWide(out, Form::Hour, seconds, dashes, twoDigit, blink);
}

char* qv_LapTimeToText(char* buffer, size_t size, float seconds, bool dashes, bool twoDigit, bool blink) {
    FormatTime(buffer, size, Form::Lap, seconds, dashes, twoDigit, blink);
    return buffer;
}

char* qv_ShortTimeToText(char* buffer, size_t size, float seconds, bool dashes, bool twoDigit, bool blink) {
    FormatTime(buffer, size, Form::Short, seconds, dashes, twoDigit, blink);
    return buffer;
}

char* qv_HourTimeToText(char* buffer, size_t size, float seconds, bool dashes, bool twoDigit, bool blink) {
    FormatTime(buffer, size, Form::Hour, seconds, dashes, twoDigit, blink);
    return buffer;
}
