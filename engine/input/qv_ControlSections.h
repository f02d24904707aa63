// qv_ControlSections: the section of every action in a definitions script, found in one pass over its bytes
// and read once, for the definitions loader (qv_ControlWrapper.h).
//
// An action's section is the lines after the first "[NAME]" of the script, the name compared letter case
// aside, found as the script reader's token search finds a text: anywhere outside comments and blocks, up to
// the first "}" that is in neither. Searching the script once per action made a load cost actions x bytes (a
// line of 4 MB took seconds, a file of 64 MB never finished). Instead:
//   1. The token search for "[" alone, repeated from each hit, marks every byte where a header search could
//      match; it ends where every header search would.
//   2. At each "]", a walk backwards through a tree of the reversed, lower-cased names meets every name that
//      ends there, and takes it when a marked "[" stands just before it. No name in the tree holds a "]", so
//      no two walks cross and the pass is linear. (A name with a "]" in it, which no mapping file can add,
//      is searched for on its own.)
//   3. A section's lines are read when an action asks for them, once however many actions share it. A header
//      in the middle of a line makes two sections share their tail: a read that reaches the line where
//      another section's reading began (its first or its second line) goes on with that section's lines.
// An enciphered script is deciphered into a plain copy first: the reads jump back, and a keystream that goes
// back starts again from the beginning.
//
// A section ends at a line starting with "[", at a line too long to read, or at the end of the script. Lines
// of other platforms (starting "XB1_", "PS4_", "IOS_" or "ANDROID_", any case) are passed over.
//
// Cost: two passes over the bytes, one read of each line a section hands out; memory of one bit a byte and
// the lines handed out. Main thread only, like the loader.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct qvScript;

// What a load read, for the tests and benchmarks that show it stays linear.
struct qvControlLoadWork {
    std::int32_t scans;      // passes over the whole script
    std::int32_t linesRead;  // lines read for the sections
};

namespace QV {

class ControlSections {
public:
    // Finds the section of each of the count names (a null name is the empty one). The script stays the
    // caller's and must outlive this object; its cursor is moved.
    ControlSections(qvScript* script, const char* const* names, int count);
    ~ControlSections();
    ControlSections(const ControlSections&) = delete;
    ControlSections& operator=(const ControlSections&) = delete;

    // Line n (from 0) of the action's section; null past its end, or when the script has no header for the
    // action. The text lives until the next call.
    const char* Line(int action, int n);
    const qvControlLoadWork& Work() const { return m_work; }

private:
    struct Section {
        std::int32_t cursor = 0;  // where the next line is read
        bool ended = false;
        std::vector<std::string> lines;  // the lines read so far
        // Reached another section's reading: after its own lines come that section's, from line joinedAt on.
        int joined = -1;
        int joinedAt = 0;
    };

    std::vector<std::int32_t> FindHeaders(const char* const* names, int count, std::vector<std::int32_t>* lengths);
    std::vector<bool> MarkHeaderStarts();
    int SectionAt(std::int32_t header, std::int32_t length);
    void ReadNext(int section);

    qvScript* m_script;  // the caller's, or m_plain
    qvScript* m_plain = nullptr;
    std::vector<int> m_sectionOf;  // per action, -1 for none
    std::vector<Section> m_sections;
    // Where a section's reading passed: which section, and the index of the line read from there.
    std::unordered_map<std::int32_t, std::pair<int, int>> m_readFrom;
    qvControlLoadWork m_work{};
};

}  // namespace QV
