// Fuzzes the definitions loader's section reader with arbitrary bytes taken as a control mapping file (the
// player's own keyboard mapping is one): the headers of a fixed set of action names, found in one pass.
// Properties checked: every action's section is the lines that a search of the script for its header finds
// (the search the one-pass reader replaces), whatever the order the sections are asked in; a section
// shares the lines another one read instead of reading them again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/input/qv_ControlSections.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// The search is action x bytes: the input stays small enough for it.
constexpr std::size_t kQvFuzzMappingBytes = 1 << 15;

// Names as the action table gives them, with the awkward ones: letter case, a prefix of another, the
// unnamed slot, a "]" and a "[" inside the name.
const char* const kQvFuzzNames[] = {"ACCELERATE", "accelerate", "BRAKE", "BRAKES", nullptr, "A]B", "[A", "STEER_LEFT"};
constexpr int kQvFuzzNameCount = static_cast<int>(sizeof kQvFuzzNames / sizeof kQvFuzzNames[0]);

struct QvFuzzScript {
    explicit QvFuzzScript(const std::string& text) : script(qv_Scripting_FromString(text)) {}
    ~QvFuzzScript() { qv_Scripting_Close(script); }
    QvFuzzScript(const QvFuzzScript&) = delete;
    QvFuzzScript& operator=(const QvFuzzScript&) = delete;
    qvScript* script;
};

// The section as a search from the start finds it: the first header the token search reaches, then every
// line up to one starting with "[" or the end, less the lines of other platforms.
std::vector<std::string> QvFuzzSearchedSection(qvScript* script, const char* name) {
    const std::string header = std::string("[") + (name ? name : "") + "]";
    qv_Scripting_Rewind(script);
    std::vector<std::string> lines;
    if (!qv_Scripting_FindToken(script, header.c_str(), "}")) return lines;
    qv_Scripting_SkipWhitespace(script, false);
    while (const char* line = qv_Scripting_ReadLine(script)) {
        if (line[0] == '[') break;
        bool other = false;
        for (const char* prefix : {"XB1_", "PS4_", "IOS_", "ANDROID_"})
            other = other || strncasecmp(line, prefix, std::strlen(prefix)) == 0;
        if (!other) lines.emplace_back(line);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked({"[ACCELERATE]\nKEY_UP\nKEY_W\n[BRAKE]\nKEY_DOWN\n",
                                "// comment [BRAKE]\n[brakes]\nKEY_B\nXB1_PAD_A\n[]\nKEY_SPACE\n",
                                "x [ACCELERATE] KEY_A\n[STEER_LEFT]KEY_LEFT\n{ [BRAKE] }\n[A]B]\nKEY_Q\n",
                                "[[A]\nKEY_1\n}\n[BRAKE]\nKEY_2\n"});
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kQvFuzzMappingBytes) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    QvFuzzScript found(text);
    QvFuzzScript searched(text);
    if (!found.script || !searched.script) return 0;
    QV::ControlSections sections(found.script, kQvFuzzNames, kQvFuzzNameCount);
    // Asked in reverse, so that a section another one joins is read by the later one first.
    for (int action = kQvFuzzNameCount - 1; action >= 0; --action) {
        std::vector<std::string> lines;
        for (int n = 0; const char* line = sections.Line(action, n); ++n) lines.emplace_back(line);
        if (lines != QvFuzzSearchedSection(searched.script, kQvFuzzNames[action]))
            qv_fuzz::Fail("a section differs from the lines the search of its header finds");
    }
    // Each line is read once however many sections share it, besides each section's first line (the rest of
    // its header's line) and the line that ends it, and the lines of the one name searched on its own ("A]B":
    // no mapping file can add a name holding "]"). A reader that read every section on its own would read
    // names x lines.
    // The reader ends a line at any byte below a blank (a NUL, a tab, a carriage return), not at "\n" only.
    std::size_t lines = 1;
    for (const char c : text) lines += static_cast<unsigned char>(c) < 0x20;
    if (static_cast<std::size_t>(sections.Work().linesRead) > 2 * lines + 2 * kQvFuzzNameCount)
        qv_fuzz::Fail("the reader read lines again that another section had read");
    return 0;
}
