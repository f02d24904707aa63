// The dynamics controller report: its banner, the classes with and without attributes, attributes of
// one and of several offsets, elements with their requests, and the targets it writes to.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "controller_TestSupport.h"
#include "engine/dyncontroller/qv_DynControllerReport.h"
#include "support/temp_folder.h"

namespace {

using qv_controller_test::ControllerTest;
using qv_controller_test::TestHolder;

// Binary mode keeps the line ends as written, so the searches for "\n" see the exact bytes. A file
// that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(ControllerTest, TheReportListsClassesAttributesAndElements) {
    qv_test::TempFolder dir;
    qvDynControllerClass* bare = qv_DynController_CreateClass(qv_DynController_GetElementClass(1));
    qvDynControllerClass* cls = IntClass(1);
    // The first offset finds the body pointer in the holder, the second goes 4 bytes into the body
    // it points to.
    const int offsets[2] = {static_cast<int>(offsetof(TestHolder, body)), 4};
    ASSERT_EQ(qv_DynController_AddAttributeOffsets(cls, qv_DynTypeWord(kQvDynTypeWord, 4), nullptr, "via body", 2, offsets), 1);
    // This local hides the fixture's holder and dies before TearDown runs, hence the detach at the
    // end of the test.
    TestHolder holder;
    ASSERT_EQ(qv_DynController_AttachElement(&holder, cls), 0);

    const std::string path = dir / "report.txt";
    qv_DynController_Report(nullptr, path.c_str(), nullptr, bare);
    const std::string plain = ReadFile(path);
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix.
    EXPECT_EQ(plain.rfind("\n********************** UNNAMED **********************\nDYNAMICS CONTROLLER REPORT PRODUCED ", 0),
              0u)
        << plain.substr(0, 120);
    // The backslash keeps the two question marks and the quote from being read as a trigraph.
    EXPECT_NE(plain.find("\nELEMENT CLASSES\nElement class '?\?' at "), std::string::npos);
    EXPECT_NE(plain.find("  Attribute set for this class: 00000000\n    min index = -1\n"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Controlled attributes of this class:"), std::string::npos);
    EXPECT_NE(plain.find("\n" + std::string(54, '*') + "\n\n\n"), std::string::npos);

    const std::string path2 = dir / "report2.txt";
    qv_DynController_Report("Cars", path2.c_str(), nullptr, cls);
    const std::string full = ReadFile(path2);
    EXPECT_NE(full.find("********************** Cars **********************"), std::string::npos);
    EXPECT_NE(full.find("  Controlled attributes of this class:\n     0: Controlled attribute '?\?' at "), std::string::npos)
        << full;
    // Offset 16 is the two 8-byte pointers ahead of values. A single offset is printed on the
    // attribute's own line, several get a numbered line apiece.
    EXPECT_NE(full.find("        4 byte(s) of type 1 at offset 16\n"), std::string::npos) << full;
    EXPECT_NE(full.find("        4 byte(s) of type 3\n        Offset #1 = 8\n        Offset #2 = 4\n"), std::string::npos)
        << full;
    EXPECT_EQ(Count(full, "    Element '?\?' at "), 1u);
    EXPECT_NE(full.find("      Dependencies:"), std::string::npos);
    qv_DynController_DetachElement(&holder);
}

TEST_F(ControllerTest, TheDebuggerTargetWritesNoFile) {
    qv_test::TempFolder dir;
    const std::filesystem::path before = std::filesystem::current_path();
    // A file created under the target's name would land in this empty folder. The old path is put
    // back before the check, so a failure leaves later tests where they started.
    std::filesystem::current_path(dir.path);
    qv_DynController_Report("to the debugger", "debugger", nullptr, nullptr);
    qv_DynController_Report("to the debugger", "DEBUGGER", nullptr, nullptr);
    const bool empty = std::filesystem::is_empty(dir.path);
    std::filesystem::current_path(before);
    EXPECT_TRUE(empty);
}

}  // namespace
