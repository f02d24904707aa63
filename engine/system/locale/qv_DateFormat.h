// qv_DateFormat: dates and times of day written the way the current country writes them.
//
// Used for log and dump file names, the diagnostics log and the dates written into saves. A null
// date means "now" (the local clock, with the day of the week and of the year filled).
#pragma once

#include <string>

#include "engine/system/time/qv_DateTime.h"

// The date in an order: 0 the current country's order and date separator; 1 year-month-day,
// 2 month-day-year, 3 day-month-year and 4 year then day of the year, each with "-". The year is
// written whole with fourDigitYear, else modulo 100; every other number has two digits (the day of
// the year four with a whole year). Any other order, or no clock, gives "".
std::string qv_DateTime_FormatDate(const QV::DateTime* date, int order, bool fourDigitYear);
// Hours and minutes, two digits each, joined by the current country's time separator ("" without a
// clock).
std::string qv_DateTime_FormatTime(const QV::DateTime* date);
// The time as qv_DateTime_FormatTime writes it, with the separator made "-" so that the text can
// stand in a file name whatever the country writes.
std::string qv_DateTime_FormatFileNameTime(const QV::DateTime* date);
