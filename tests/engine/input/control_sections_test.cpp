// The definitions loader's sections: found in one pass and read once, they are the lines a search of the
// script for each action's header finds, and a load's work follows the script's size, not actions x size.
#include "control_TestSupport.h"

#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/files/files_test_support.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/input/qv_ControlSections.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/system/memory/qv_Memory.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

namespace qv_control_sections_test {

using Lines = std::vector<std::string>;

// A script that closes itself.
struct Script {
    explicit Script(const std::string& text) : script(qv_Scripting_FromString(text)) {}
    ~Script() { qv_Scripting_Close(script); }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
    qvScript* script;
};

// The loader's section of one name as a search from the start finds it: the first "[name]" (letter case
// aside) that the token search reaches, then every line up to one starting with "[" or the end, less the
// lines of other platforms.
Lines SearchedSection(qvScript* script, const char* name) {
    const std::string header = std::string("[") + (name ? name : "") + "]";
    qv_Scripting_Rewind(script);
    if (!qv_Scripting_FindToken(script, header.c_str(), "}")) return {};
    qv_Scripting_SkipWhitespace(script, false);
    Lines lines;
    while (const char* line = qv_Scripting_ReadLine(script)) {
        if (line[0] == '[') break;
        bool other = false;
        for (const char* prefix : {"XB1_", "PS4_", "IOS_", "ANDROID_"}) other = other || strncasecmp(line, prefix, std::strlen(prefix)) == 0;
        if (!other) lines.emplace_back(line);
    }
    return lines;
}

Lines Section(QV::ControlSections& sections, int action) {
    Lines lines;
    for (int n = 0; const char* line = sections.Line(action, n); ++n) lines.emplace_back(line);
    return lines;
}

// Every name's section as the one-pass reader gives it, against the search (on a script of the same bytes).
void ExpectSectionsAsSearched(const std::string& text, const std::vector<const char*>& names) {
    Script found(text);
    QV::ControlSections sections(found.script, names.data(), static_cast<int>(names.size()));
    Script searched(text);
    // Asked in reverse, so that a section joined by an earlier one is read by the later one first.
    for (int action = static_cast<int>(names.size()) - 1; action >= 0; --action) {
        EXPECT_EQ(Section(sections, action), SearchedSection(searched.script, names[static_cast<std::size_t>(action)]))
            << "name " << (names[static_cast<std::size_t>(action)] ? names[static_cast<std::size_t>(action)] : "(null)")
            << " in:\n" << text;
    }
}

const std::vector<const char*> kNames = {"A", "B", "a", "AB", nullptr, "A]B", "[A", "BA", "b"};

using ControlSections = qv_input_test::InputTest;

TEST_F(ControlSections, EachActionGetsTheLinesItsHeaderSearchFinds) {
    const std::string cases[] = {
        "[A]\nPC_W\nPC_UP\n[B]\nPC_S\n",
        "[a]\nfirst\n[A]\nsecond\n",                         // letter case aside, the first header wins
        "[B]\none\n[B]\ntwo\n",                              // a repeated header: only the first counts
        "// [A]\n[A]\nreal\n",                               // headers in comments are not headers
        "{ [A]\nblock }\n[A]\nafter\n",                      // nor in blocks
        "[A]\nbefore\n}\n[B]\nnever\n",                      // a "}" ends every search
        "{ [A]\nunclosed\n",                                 // and so does a block that never ends
        "[A]PC_W\nPC_S\n",                                   // a header and a binding on one line
        "[A]\nXB1_[B]\nXB1_[AB]\nPC_W\nPC_S\n[BA]\nx\n",     // headers inside lines share their tail
        "[A]\nx[B]y\nz\n",                                   // ... also with text after them
        "[A][B][AB]\nline\n",                                // several on one line
        "[AB]\nab\n[A]B]\nodd\n",                            // a prefix of a longer header, and a name with "]"
        "[[A]\nx\n[]\nempty name\n",                         // a name starting "[", and the empty name
        "[A]\n" + std::string(1100, 'x') + "\nafter\n",       // a line too long to read ends the section
        "[A]\nPS4_R2\nios_x\nAndroid_y\nkept\n",              // other platforms' lines
        "[A]",                                               // a header ending the script is never found
        "[A]\n",
        "[B]\n  \t indented // comment\n\n\r\nlast",
        "[A]\n" + std::string(40, '[') + "]\n[B" + std::string(30, ']') + "\n",
    };
    for (const std::string& text : cases) ExpectSectionsAsSearched(text, kNames);
}

// Scripts made of the pieces the search treats specially, in every order a fixed seed gives.
TEST_F(ControlSections, GeneratedScriptsReadAsSearched) {
    const char* const pieces[] = {"[A]", "[a]", "[B]", "[AB]", "[]", "[A]B]", "[[A]", "[", "]", "A", "B", "x",
                                  "XB1_", "ps4_", "PC_W", "\n", "\n", "\r\n", " ", "\t", "//", "/", "{", "}", "@"};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> piece(0, static_cast<int>(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int script = 0; script < 3000; ++script) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
        ExpectSectionsAsSearched(text, kNames);
        if (HasFailure()) return;
    }
}

TEST_F(ControlSections, AnEncipheredScriptReadsLikeItsPlainText) {
    const std::string plain = "// mapping\n[A]\nPC_W\n{ [B] }\nXB1_[AB]\nPC_S\n[B]\nPC_Q\n" + std::string(5000, ' ') + "[BA]\nlast\n";
    const std::uint8_t key[] = {'k', 'e', 'y'};
    std::uint8_t* enciphered = nullptr;
    std::int32_t size = 0;
    ASSERT_EQ(qv_RC4_Decrypt(reinterpret_cast<const std::uint8_t*>(plain.data()), static_cast<std::int32_t>(plain.size()), key,
                             sizeof key, &enciphered, &size),
              0);
    Script sealed(std::string(reinterpret_cast<char*>(enciphered), static_cast<std::size_t>(size)));
    qv_Mem_Free(enciphered);
    sealed.script->flags = kQvScriptFlag_Enciphered;
    ASSERT_TRUE(qv_RC4_SetKey(key, sizeof key));
    QV::ControlSections sections(sealed.script, kNames.data(), static_cast<int>(kNames.size()));
    Script searched(plain);
    for (std::size_t action = 0; action < kNames.size(); ++action) {
        EXPECT_EQ(Section(sections, static_cast<int>(action)), SearchedSection(searched.script, kNames[action])) << kNames[action];
    }
    EXPECT_EQ(Section(sections, 0), (Lines{"PC_W", "{ [B] }", "PC_S"}));  // blocks are lines to a line reader
    qv_RC4_SetKey(nullptr, 0);
}

// ---- The work of a load -------------------------------------------------------------------------------------

// Action names of a table of 256, as the game's.
struct ActionTable {
    ActionTable() {
        for (int i = 0; i < 256; ++i) storage.push_back("ACTION_" + std::to_string(i));
        for (const std::string& name : storage) names.push_back(name.c_str());
    }
    std::vector<std::string> storage;
    std::vector<const char*> names;
};

int CountLines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

using ControlLoadWork = qv_control_test::ControlTest;

// Searching the script for each action's header cost actions x bytes; the load now passes over the script
// the same few times whatever the number of actions, and reads no line twice.
TEST_F(ControlLoadWork, ALoadReadsTheScriptOnceWhateverTheNumberOfActions) {
    const ActionTable table;
    std::string text;
    for (int i = 0; i < 256; i += 2) text += "[ACTION_" + std::to_string(i) + "]\nPC_W\nPC_S\n";
    text += std::string(100000, 'x') + "\n";  // unread: no action's section
    qvControlLoadWork few{}, all{};
    ASSERT_EQ(qv_Control_LoadDefinitionsFromScript(qv_Scripting_FromString(text), table.names.data(), 2), 16);
    few = qv_GetControlWrapper()->loadWork;
    ASSERT_EQ(qv_Control_LoadDefinitionsFromScript(qv_Scripting_FromString(text), table.names.data(), 256), 16);
    all = qv_GetControlWrapper()->loadWork;
    EXPECT_EQ(all.scans, few.scans);
    EXPECT_LE(all.scans, 2);
    EXPECT_LE(all.linesRead, CountLines(text));
    EXPECT_EQ(qv_GetControlWrapper()->actions[254].bindingCount[7], 2);
    EXPECT_EQ(qv_GetControlWrapper()->actions[255].bindingCount[7], 0);
}

// Two hundred headers inside lines of another platform, then ten thousand lines: every action's section runs
// through the same tail, which is read once (a search per action read it two hundred times).
TEST_F(ControlLoadWork, SectionsSharingTheirTailReadItOnce) {
    qv_files_test::LogCapture log;
    const ActionTable table;
    std::string text = "[ACTION_0]\n";
    for (int i = 1; i < 200; ++i) text += "XB1_A[ACTION_" + std::to_string(i) + "]\n";
    for (int i = 0; i < 10000; ++i) text += "PC_W\n";
    ASSERT_EQ(qv_Control_LoadDefinitionsFromScript(qv_Scripting_FromString(text), table.names.data(), 256), 16);
    EXPECT_LE(qv_GetControlWrapper()->loadWork.linesRead, 200 + 2 * kQvControlMaxBindingLines);
    for (int action = 0; action < 200; ++action) {
        ASSERT_EQ(qv_GetControlWrapper()->actions[action].bindingCount[0], kQvControlMaxBindingLines) << action;
    }
    EXPECT_EQ(qv_GetControlWrapper()->actions[200].bindingCount[0], 0);
    EXPECT_EQ(log.Count("binding lines beyond 10 ignored in [ACTION_"), 200);
}

}  // namespace qv_control_sections_test
