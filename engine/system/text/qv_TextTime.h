#pragma once
// Race and lap times as display text, with an optional blinking colon.
//
// Times are seconds in a float and all arithmetic is single precision:
//   s = seconds truncated toward zero, f = floor(seconds),
//   minutes = (seconds * 0.016666668) truncated (not limited to 59),
//   centiseconds = ((seconds - f) * 100) truncated,
//   hour form: hours = s / 3600, minutes = (s % 3600) / 60, seconds = s % 60.
//
//   form    two digits           one digit            placeholders (time exactly 0, dashes on)
//   lap     "%02d:%02d.%02d"     "%01d:%02d.%02d"      "--:--.--" / "-:--.--"   minutes, s % 60, cs
//   short   "%02d:%02d"          "%01d:%02d"           "--:--"    / "-:--"      minutes, s % 60
//   hour    "%02d:%02d.%02d"     "%01d:%02d.%02d"      "--:--.--" / "-:--.--"   hours, minutes, seconds
//
// With blink on, every ":" becomes a blank during the first half of each game-clock second.
// Byte-buffer forms never write beyond their size (a text that does not fit is cut).
#include <cstddef>
#include <string>

void qv_LapTimeToWString(std::u16string& out, bool dashes, float seconds, bool twoDigit, bool blink);
void qv_ShortTimeToWString(std::u16string& out, bool dashes, float seconds, bool twoDigit, bool blink);
void qv_HourTimeToWString(std::u16string& out, bool dashes, float seconds, bool twoDigit, bool blink);
char* qv_LapTimeToText(char* buffer, size_t size, float seconds, bool dashes, bool twoDigit, bool blink);
char* qv_ShortTimeToText(char* buffer, size_t size, float seconds, bool dashes, bool twoDigit, bool blink);
char* qv_HourTimeToText(char* buffer, size_t size, float seconds, bool dashes, bool twoDigit, bool blink);

// Hides the colons of text while the game clock (the recording's frame clock while the action replay
// plays back) is in the first half of its second.
void qv_BlinkColons(char* text);
// The same for a given game time in seconds.
void qv_BlinkColonsAt(char* text, float gameSeconds);
