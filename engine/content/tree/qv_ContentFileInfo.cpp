// The content file record: comparison and its one-line description.
#include "engine/content/tree/qv_ContentFileInfo.h"

#include "engine/content/tree/qv_ContentNode.h"

#include <cstdio>
#include <vector>

namespace {

// Days since 1970-01-01 to a proleptic Gregorian date.
void CivilFromDays(std::int64_t days, int* year, int* month, int* day) {
    // Moves the origin to 1 March of year 0, which puts the leap day at the end of each counted
    // year. Day 0 becomes 719468 and ends as 1970-01-01.
    days += 719468;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so negative days are
    // shifted first to round down. For 719468 the era is 4.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // Takes out the leap days before dividing by 365. Day 0 has doe 135080, giving (135080 - 92 +
    // 3 - 0) / 365 = 369; then doy is 306 and mp is 10, which is January, so the year gains one:
    // 369 + 1600 + 1 = 1970.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

struct Columns {
    const char* kind = "";
    std::string container;
    // Stays -1 in the printed line when the node has no mount.
    int order = -1;
    std::uint64_t time = 0;
};

Columns DescribeSource(const QV::ContentNode* node) {
    Columns columns;
    if (!node) {
        columns.kind = "loose";
        return columns;
    }
    columns.time = node->time;
    if (node->mount) {
        const QV::ContentMount& mount = *node->mount;
        columns.order = static_cast<int>(mount.order);
        switch (mount.kind) {
            case 0: columns.kind = "indexed"; break;
            case 1:
            case 2: columns.kind = mount.preloaded ? "archive ( memory cached )" : "archive"; break;
            case 3: columns.kind = mount.preloaded ? "atlas ( memory cached )" : "atlas"; break;
            // Returns before the mount's name is copied, so the container column stays blank for
            // loose files.
            case 255: columns.kind = "loose"; return columns;
            default: return columns;
        }
        columns.container = mount.name;
    } else if (node->IsFolder()) {
        columns.kind = "directory";
        columns.container = "[content system]";
    }
    return columns;
}

}  // namespace

namespace QV {

ContentFileInfo::ContentFileInfo(const char* asked, const ContentNode* entry) : name(asked), source(entry) {}

bool ContentFileInfo::IsNewerThan(const ContentFileInfo& other) const { return GetWriteTime() > other.GetWriteTime(); }

qvCalendarTime qv_FileTimeToCalendar(std::uint64_t time) {
    // 100 ns steps to seconds, then from 1601 to 1970 (11,644,473,600 s).
    const std::int64_t seconds = static_cast<std::int64_t>(time / 10000000u) - 11644473600LL;
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // The remainder is negative for moments before 1970. One second before it gives days 0 and
    // rest -1, corrected to day -1 and 86399, that is 23:59:59 on 1969-12-31.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    qvCalendarTime calendar{};
    CivilFromDays(days, &calendar.year, &calendar.month, &calendar.day);
    calendar.hour = static_cast<int>(rest / 3600);
    calendar.minute = static_cast<int>(rest / 60 % 60);
    calendar.second = static_cast<int>(rest % 60);
    return calendar;
}

std::string ContentFileInfo::Describe() const {
    if (!found) return "File not found.";
    const Columns columns = DescribeSource(source);
    const qvCalendarTime when = qv_FileTimeToCalendar(columns.time);
    const char* format = "%s\t%-80s\tt%d:o%d %s\t%-40s\t%02d:%02d %02d\\%02d\\%4d";
    // The first pass only measures, and the second writes into a buffer of that length plus the
    // terminator. Both calls must keep the same format and arguments, or the text is cut. A
    // formatting failure yields an empty line.
    const int length = std::snprintf(nullptr, 0, format, prefix.CStr(), name.CStr(), tree, columns.order, columns.kind,
                                     columns.container.c_str(), when.hour, when.minute, when.day, when.month, when.year);
    std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
    std::snprintf(text.data(), text.size(), format, prefix.CStr(), name.CStr(), tree, columns.order, columns.kind,
                  columns.container.c_str(), when.hour, when.minute, when.day, when.month, when.year);
    return text.data();
}

void ContentFileInfo::Print(Output output, void* user) const {
    // The text belongs to a temporary, so the callback must copy it if it needs it after
    // returning.
    if (output) output(user, Describe().c_str());
}

}  // namespace QV
