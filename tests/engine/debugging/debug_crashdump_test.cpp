/*
 * Checks path splitting, stack listings and crash-dump files by comparing text. The code under
 * test takes UTF-16 paths, so Narrow and Widen convert on the way in and out and the expectations
 * stay plain literals. Only the last test writes to disk: it has a dump written two levels below a
 * folder named after the process id, then reads back both the file and the captured stderr.
 */
#include "engine/debugging/qv_CrashDump.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Keeps just the low byte of each unit, so the result is exact only up to U+00FF.
std::string Narrow(const std::u16string& w) {
    std::string s;
    for (char16_t c : w) s.push_back(static_cast<char>(c));
    return s;
}

// Goes through unsigned char so that a byte of 0x80 or more is not sign-extended: 0xE9 becomes
// U+00E9, not U+FFE9.
std::u16string Widen(const std::string& s) {
    std::u16string w;
    for (unsigned char c : s) w.push_back(c);
    return w;
}

TEST(DebugParsedPathW, SplitsPathsOfEveryKind) {
    struct Case {
        const char16_t* path;
        const char* full;
        const char* stem;
        const char* extension;
        const char* root;
        const char* folders;  // joined with "|"
    };
    // Forward slashes come back as backslashes, and the extension starts at the last dot of the
    // last component: a.b.dmp splits into a.b and dmp, while the dot in the folder x.y splits
    // nothing.
    const Case cases[] = {
        {u"C:\\Game\\run.exe", "C:\\Game\\run.exe", "C:\\Game\\run", "exe", "C:", "Game"},
        {u"\\\\server\\share\\dumps\\a.dmp", "\\\\server\\share\\dumps\\a.dmp", "\\\\server\\share\\dumps\\a", "dmp",
         "\\\\server", "share|dumps"},
        {u"/tmp/x.y/crash", "\\tmp\\x.y\\crash", "\\tmp\\x.y\\crash", "", "\\", "tmp|x.y"},
        {u"dumps/sub/a.b.dmp", "dumps\\sub\\a.b.dmp", "dumps\\sub\\a.b", "dmp", "", "dumps|sub"},
        {u"plain", "plain", "plain", "", "", ""},
    };
    for (const Case& c : cases) {
        const QV::ParsedPathW p(c.path);
        std::string folders;
        for (const auto& f : p.folders) folders += (folders.empty() ? "" : "|") + Narrow(f);
        EXPECT_EQ(Narrow(p.full), c.full);
        EXPECT_EQ(Narrow(p.stem), c.stem) << c.full;
        EXPECT_EQ(Narrow(p.extension), c.extension) << c.full;
        EXPECT_EQ(Narrow(p.root), c.root) << c.full;
        EXPECT_EQ(folders, c.folders) << c.full;
    }
}

TEST(DebugStackListing, ListsTheCallingThreadsFrames) {
    std::u16string listing;
    ASSERT_TRUE(qv_GetStackListing(listing));
    const std::string text = Narrow(listing);
    EXPECT_NE(text.find("Symbol search path"), std::string::npos);
    EXPECT_NE(text.find("0: "), std::string::npos) << text;
    // The innermost frame is this test, named from the executable's symbols.
    EXPECT_NE(text.find(fs::read_symlink("/proc/self/exe").filename().string()), std::string::npos) << text;
    // The TEST macro builds its class name from the test's name, so the frame's symbol contains
    // it.
    EXPECT_NE(text.find("ListsTheCallingThreadsFrames"), std::string::npos) << text;
    EXPECT_FALSE(qv_GetCallStackText().empty());
}

TEST(DebugCrashDump, NameNextToExeUsesStemTimeAndPid) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 115 and 11 mean December 2015, shown as 1512
    // in the name.
    t.tm_year = 115;
    t.tm_mon = 11;
    t.tm_mday = 3;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 12;
    EXPECT_EQ(Narrow(qv_CrashDump_NameNextToExe(u"C:\\Game\\run.exe", t, 1234)), "C:\\Game\\run_151203-140512_1234.dmp");
    EXPECT_EQ(Narrow(qv_CrashDump_NameNextToExe(u"/opt/game/wrakkmonger", t, 7)),
              "\\opt\\game\\wrakkmonger_151203-140512_7.dmp");
}

TEST(DebugCrashDump, CreatesFoldersAndWritesTheListing) {
    const fs::path dir = fs::temp_directory_path() / ("qv_crash_" + std::to_string(getpid()));
    // A leftover folder with the same process id would hide a failure to create a and b.
    fs::remove_all(dir);
    const fs::path target = dir / "a" / "b" / "crash.dmp";

    testing::internal::CaptureStderr();
    EXPECT_TRUE(qv_CrashDump_Write(3, nullptr, Widen(target.string())));
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(fs::exists(target));
    std::ifstream in(target);
    std::stringstream content;
    content << in.rdbuf();
    // Type 3 was requested, yet the header names type 2.
    EXPECT_EQ(content.str().rfind("dump type 2: call-stack listing\n", 0), 0u) << content.str();
    EXPECT_EQ(err.rfind("\n[QV_STACK_TRACE]:\n", 0), 0u) << err;
    // The report shows the path with backslashes, so the expected text is converted before the
    // search.
    std::string shown = target.string();
    for (char& c : shown)
        if (c == '/') c = '\\';
    EXPECT_NE(err.find("[QV_CRASH_DUMP]: \"" + shown + "\"\n"), std::string::npos) << err;
    fs::remove_all(dir);
}

}  // namespace
