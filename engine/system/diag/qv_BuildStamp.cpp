// The build stamp.
#include "engine/system/diag/qv_BuildStamp.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
constexpr const char* kBuildName = "qvInternalBuild";
#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif
constexpr const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};
}  // namespace

std::uint32_t qv_BuildStamp_Pack(const char* date, const char* time) {
    // Parts that are null or can't be parsed stay 0; an unknown month therefore packs as January.
    unsigned hour = 0, minute = 0, second = 0, day = 0, year = 0, month = 0;
    if (time) std::sscanf(time, "%u:%u:%u", &hour, &minute, &second);
    if (date && std::strlen(date) >= 3) {
        for (unsigned m = 0; m < 12; ++m)
            if (strncasecmp(date, kMonths[m], 3) == 0) month = m;
        // %u skips leading blanks, so the padded day in "Jan  7 2018" parses too.
        std::sscanf(date + 3, "%u %u", &day, &year);
    }
    // "Jan 17 2018", "12:59:05" packs as 5 + (59 << 6) + (12 << 12) + (17 << 17) + (0 << 22) + (18
    // << 26) = 1210240709.
    return (second & 0x3F) | (minute & 0x3F) << 6 | (hour & 0x1F) << 12 | (day & 0x1F) << 17 | (month & 0xF) << 22 |
           (year % 100) << 26;
}

std::uint32_t qv_BuildStamp() {
    // The compiler fills in both macros when it compiles this source, so a build that reuses its
    // object keeps the earlier stamp.
    static const std::uint32_t stamp = qv_BuildStamp_Pack(__DATE__, __TIME__);
    return stamp;
}

std::string qv_BuildStamp_Text(std::uint32_t stamp, bool debug) {
    char text[128];
    // The month is stored from 0, hence the + 1.
    std::snprintf(text, sizeof text, "Built on 20%02u-%02u-%02u at %02u:%02u.%02u (%s) - %s", stamp >> 26,
                  ((stamp >> 22) & 0xF) + 1, (stamp >> 17) & 0x1F, (stamp >> 12) & 0x1F, (stamp >> 6) & 0x3F,
                  stamp & 0x3F, debug ? "DEBUG" : "RELEASE", kBuildName);
    return text;
}

const char* qv_BuildStampText() {
    // Static, so the returned pointer stays valid after the call.
    static const std::string text = qv_BuildStamp_Text(qv_BuildStamp(), kDebugBuild);
    return text.c_str();
}
