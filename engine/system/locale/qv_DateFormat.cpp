// Dates and times of day in the current country's format.
#include "engine/system/locale/qv_DateFormat.h"

#include "engine/system/locale/qv_Locale.h"

#include <cstdio>

namespace {

// The date to format: the caller's, or now.
bool ResolveDate(const QV::DateTime* date, QV::DateTime& out) {
    // A caller's date is taken as it stands, with no field recomputed, so its day of the year must
    // already be filled for order 4.
    if (date) {
        out = *date;
        return true;
    }
    return out.SetToNowWithYearDay();
}

}  // namespace

std::string qv_DateTime_FormatDate(const QV::DateTime* date, int order, bool fourDigitYear) {
    QV::DateTime when;
    if (!ResolveDate(date, when)) return std::string();
    const char* separator = "-";
    // Only order 0 takes the country's separator; the order it yields then goes through the same
    // switch as an explicit one.
    if (order == 0) {
        const qvLocaleDateFormat format = qv_Locale_GetDateFormat();
        order = format.order;
        separator = format.date_separator;
    }
    // The short form of 2005 is 5, which the two-digit width below prints as "05".
    const int year = fourDigitYear ? when.year : when.year % 100;
    char text[128];
    int written = -1;
    switch (order) {
        case 1:
            // Both format strings take the same five arguments in the same order, so only the
            // year's width differs.
            written = std::snprintf(text, sizeof text, fourDigitYear ? "%04d%s%02d%s%02d" : "%02d%s%02d%s%02d", year,
                                    separator, when.month, separator, when.day);
            break;
        case 2:
            written = std::snprintf(text, sizeof text, fourDigitYear ? "%02d%s%02d%s%04d" : "%02d%s%02d%s%02d",
                                    when.month, separator, when.day, separator, year);
            break;
        case 3:
            // 9 March 2024 gives "09-03-2024" with a whole year and "09-03-24" without, when the
            // separator is "-".
            written = std::snprintf(text, sizeof text, fourDigitYear ? "%02d%s%02d%s%04d" : "%02d%s%02d%s%02d",
                                    when.day, separator, when.month, separator, year);
            break;
        case 4:
            // Widths are minimums, so a whole year still prints in full through %02d. Day 69 of
            // 2024 gives "2024-0069", or "24-69" in the short form.
            written = std::snprintf(text, sizeof text, fourDigitYear ? "%02d%s%04d" : "%02d%s%02d", year, separator,
                                    when.day_of_year);
            break;
        // An unknown order, passed in or read from the locale, leaves written at -1 and so ends as
        // an empty string.
        default:
            break;
    }
    return written > 0 ? std::string(text) : std::string();
}

std::string qv_DateTime_FormatTime(const QV::DateTime* date) {
    QV::DateTime when;
    if (!ResolveDate(date, when)) return std::string();
    char text[16];
    const int written = std::snprintf(text, sizeof text, "%02d%s%02d", when.hour,
                                      qv_Locale_GetDateFormat().time_separator, when.minute);
    return written > 0 ? std::string(text) : std::string();
}

std::string qv_DateTime_FormatFileNameTime(const QV::DateTime* date) {
    std::string text = qv_DateTime_FormatTime(date);
    // Hours have two digits: the separator stands right after them.
    if (text.size() > 2) text[2] = '-';
    return text;
}
