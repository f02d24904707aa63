// QV::ContentFileInfo: what a content look-up or search found.
//
// What was asked for, where it resolved, which mount holds it and when it was last written. The content
// index fills it; search results print it as one line:
//     prefix \t name (80) \t t<tree>:o<order> kind \t container (40) \t hh:mm dd\mm\yyyy
#pragma once

#include "engine/system/text/qv_String.h"

#include <cstdint>

namespace QV {

struct ContentNode;

class ContentFileInfo {
public:
    using Output = void (*)(void* user, const char* text);

    ContentFileInfo() = default;
    ContentFileInfo(const char* asked, const ContentNode* entry);

    // True when this record's write time is strictly later than other's.
    bool IsNewerThan(const ContentFileInfo& other) const;
    std::uint64_t GetWriteTime() const { return (std::uint64_t{writeTimeHigh} << 32) | writeTimeLow; }
    void SetWriteTime(std::uint64_t time) {
        writeTimeLow = static_cast<std::uint32_t>(time);
        writeTimeHigh = static_cast<std::uint32_t>(time >> 32);
    }
    // The one-line description ("File not found." when nothing was found).
    std::string Describe() const;
    // Hands Describe() to the output.
    void Print(Output output, void* user) const;

    SStringNTemplate<char, 256> name;     // the content path asked for
    SStringNTemplate<char, 256> path;     // loose file: its disk name; archive entry: name under the mount's root
    SStringNTemplate<char, 256> altPath;  // the name under the mount's second root text
    SStringNTemplate<char, 256> prefix;   // printed before the name (a search's folder)
    std::uint32_t writeTimeLow = 0;
    std::uint32_t writeTimeHigh = 0;
    const ContentNode* source = nullptr;  // the index entry; null when not found through the index
    std::int32_t tree = 0;                // the content tree that answered
    bool found = false;
};

// A file time (100 ns since 1601, UTC) as calendar fields, without any local-time adjustment.
struct qvCalendarTime {
    int year, month, day, hour, minute, second;
};
qvCalendarTime qv_FileTimeToCalendar(std::uint64_t time);

}  // namespace QV
