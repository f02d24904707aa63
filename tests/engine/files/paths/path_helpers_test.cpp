// Path text helpers: the canonical form (narrow and wide agree), ".." resolution, names and joins.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/files/paths/qv_PathHelpers.h"
#include "files_test_support.h"

namespace path_helpers_test {

// Turns each byte into one 16-bit unit without decoding. Where char is signed, 0xE9 becomes
// 0xFFE9; Narrow cuts it back to 0xE9, so the "caf\xE9" case survives the round trip.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }
// A null pointer gives an empty string, so the result of a wide helper can be passed in directly.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += static_cast<char>(*text);
    return out;
}

// Runs the narrow form on a fixed 260-character string. The result is copied into a std::string on
// return, before the local text goes away.
std::string NormaliseNarrow(const std::string& path) {
    QV::SStringNTemplate<char, 260> text(path.c_str());
    return qv_Path_Normalise(text);
}
// The wide twin, narrowed again so that both forms can be held against one expected text.
std::string NormaliseWide(const std::string& path) {
    QV::SStringNTemplate<char16_t, 256> text(Widen(path).c_str());
    return Narrow(qv_Path_NormaliseW(text));
}
// CollapseDots works in place, so the result is read back from the string itself.
std::string CollapseNarrow(const std::string& path) {
    QV::SStringNTemplate<char, 260> text(path.c_str());
    qv_Path_CollapseDots(text);
    return text.CStr();
}
std::string CollapseWide(const std::string& path) {
    QV::SStringNTemplate<char16_t, 256> text(Widen(path).c_str());
    qv_Path_CollapseDotsW(text);
    return Narrow(text.CStr());
}

TEST(PathHelpers, NormaliseGivesTheCanonicalForm) {
    struct Case {
        const char* path;
        const char* normal;
    };
    // Each row isolates one rule. "./a//b/./c/" loses its leading "./", the doubled slash, one
    // inner "./" and the closing slash. A whole leading run of ".\" goes, but further in only the
    // first one does: "a\.\b\..\c\.\d" keeps its second. Three leading backslashes shrink to two,
    // and a lone backslash counts as a closing separator, leaving nothing.
    const Case cases[] = {
        {".\\data\\\\textures\\", "data\\textures"},
        {"./a//b/./c/", "a\\b\\c"},
        {"\\\\server\\share//x", "\\\\server\\share\\x"},  // a leading pair stays
        {"\\\\\\x", "\\\\x"},
        {"name.tga  ", "name.tga"},
        {"name.tga\t\r\n", "name.tga"},
        {"caf\xE9", "caf\xE9"},  // bytes above 127 are not blanks
        {"a\\..\\b\\.\\c", "a\\..\\b\\.\\c"},  // the first ".\" belongs to "..\": nothing more goes
        {"a\\.\\b\\..\\c\\.\\d", "a\\b\\..\\c\\.\\d"},
        {".\\.\\data", "data"},  // never turns into a rooted path
        {"textures/a.tdx", "textures\\a.tdx"},
        {"", ""},
        {"\\", ""},
    };
    // Narrow and wide run over the same rows, so a change to one form that the other does not
    // follow fails here.
    for (const Case& c : cases) {
        EXPECT_EQ(NormaliseNarrow(c.path), c.normal) << c.path;
        EXPECT_EQ(NormaliseWide(c.path), c.normal) << c.path;
    }
    std::string standard = "./x//y/";
    qv_Path_Normalise(standard);
    EXPECT_EQ(standard, "x\\y");
    QV::SStringTemplate<char> unset;  // a string without a buffer is left alone
    qv_Path_Normalise(unset);
    EXPECT_EQ(unset.Length(), 0u);
}

TEST(PathHelpers, CollapseDotsRemovesEachDotDotWithTheComponentBeforeIt) {
    struct Case {
        const char* path;
        const char* collapsed;
    };
    // A ".." cancels the nearest real component before it. In "a\b\..\..\..\c" the first two
    // cancel b and a, and the third has nothing left and stays, giving "..\c". Behind a root or a
    // drive such a leftover is dropped instead: "C:\x\..\..\y" becomes "C:\y". In "a\..\C:x" a
    // ".\" is put in front, because a bare "C:x" would read as a drive.
    const Case cases[] = {
        {"a/b/../c", "a\\c"},
        {"../../a/b/../c", "..\\..\\a\\c"},  // leading runs are kept
        {"a\\..\\c", "c"},                   // stays relative
        {"a\\..\\..\\b", "..\\b"},           // climbing above the start keeps a leading ".."
        {"a\\b\\..\\..\\..\\c", "..\\c"},
        {"a\\b\\..", "a"},
        {"a\\..", ""},
        {"\\", ""},
        {"\\a\\..\\b", "\\b"},
        {"\\..\\b", "\\b"},  // nothing above a root
        {"C:\\x\\..\\..\\y", "C:\\y"},
        {"a\\\\..\\b", "a\\b"},      // the empty component goes
        {"a\\..\\\\b", "b"},           // and never roots what is left
        {"a\\..\\C:x", ".\\C:x"},       // nor turns a name into a drive
        {"a\\.\\..\\b", "a\\b"},
        {"a\\..b\\c", "a\\..b\\c"},  // a name that starts with two dots is a name
        {"ROOT\\..\\x", "x"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CollapseNarrow(c.path), c.collapsed) << c.path;
        EXPECT_EQ(CollapseWide(c.path), c.collapsed) << c.path;
    }
}

TEST(PathHelpers, FileNameAndBackslashes) {
    // A separator at the very end does not count as the start of a name, so the last component
    // comes back with its backslash still attached.
    EXPECT_EQ(Narrow(qv_Path_FileNameW(u"dir\\file.txt\\")), "file.txt\\");
    EXPECT_EQ(Narrow(qv_Path_FileNameW(u"a/b\\c.lua")), "c.lua");
    EXPECT_EQ(Narrow(qv_Path_FileNameW(u"plain")), "plain");
    EXPECT_EQ(qv_Path_FileNameW(nullptr), nullptr);

    // The conversion writes into the text it is given, so this has to be an array and not a
    // pointer to a literal.
    char narrow[] = "a/b\\c/";
    qv_Path_ToBackslashes(narrow);
    EXPECT_STREQ(narrow, "a\\b\\c\\");
    char16_t wide[] = u"a/b";
    qv_Path_ToBackslashesW(wide);
    EXPECT_EQ(std::u16string(wide), u"a\\b");
    std::string standard = "x/y";
    qv_Path_ToBackslashesString(standard);
    EXPECT_EQ(standard, "x\\y");
    QV::SStringNTemplate<char16_t, 256> engine(u"p/q/r");
    qv_Path_ToBackslashesT(engine);
    EXPECT_EQ(std::u16string(engine.CStr()), u"p\\q\\r");
    // A null text is accepted and ignored; coming back from these two calls is the whole check.
    qv_Path_ToBackslashes(nullptr);
    qv_Path_ToBackslashesW(nullptr);
}

TEST(PathHelpers, JoinsRespectTheOutputSize) {
    char out[16];
    // A null folder gives the name alone, with no separator in front.
    EXPECT_TRUE(qv_Path_Join2(out, sizeof out, nullptr, "x"));
    EXPECT_STREQ(out, "x");
    EXPECT_TRUE(qv_Path_Join2(out, sizeof out, "dir", "x"));
    EXPECT_STREQ(out, "dir\\x");
    EXPECT_TRUE(qv_Path_Join3(out, sizeof out, "a", "b", "c"));
    EXPECT_STREQ(out, "a\\b\\c");
    EXPECT_TRUE(qv_Path_Join4(out, sizeof out, "a", "b", "c", "d"));
    EXPECT_STREQ(out, "a\\b\\c\\d");

    // Exactly fitting, one too long, and a null name: a refusal leaves an empty text, never a cut path.
    EXPECT_TRUE(qv_Path_Join2(out, sizeof out, "0123456", "89abcde"));
    // 7 characters, the separator and 7 more make 15, which with the terminator fills the 16
    // bytes. One more character in the next call needs 17 and is refused.
    EXPECT_EQ(std::strlen(out), 15u);
    EXPECT_FALSE(qv_Path_Join2(out, sizeof out, "0123456", "89abcdef"));
    EXPECT_STREQ(out, "");
    // Old text is put in first, so that the empty result below proves the refusal cleared the
    // buffer.
    std::strcpy(out, "old");
    EXPECT_FALSE(qv_Path_Join2(out, sizeof out, "dir", nullptr));
    EXPECT_STREQ(out, "");
    const std::string long_part(300, 'z');
    EXPECT_FALSE(qv_Path_Join3(out, sizeof out, long_part.c_str(), "b", "c"));  // beyond the 256 inner buffer
    // A null output is refused even though the size claims ten bytes.
    EXPECT_FALSE(qv_Path_Join2(nullptr, 10, "a", "b"));
}

TEST(PathHelpers, ProcessFolders) {
    qv_files_test::TempFolder dir;
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    QV::SStringNTemplate<char, 260> current;
    // The result is kept and checked only after the working folder has been restored; the same
    // goes for the paths made absolute below.
    const bool got = qv_Path_GetCurrentDirectory(current);
    // Made absolute: relative paths behind the current folder, drive and rooted paths as they are.
    std::string relative, dotted, drive, rooted;
    qv_Path_MakeAbsolute("Data/x.txt", relative);
    qv_Path_MakeAbsolute(".\\Data\\..\\y\\", dotted);
    qv_Path_MakeAbsolute("C:/Game//x", drive);
    qv_Path_MakeAbsolute("/usr/share", rooted);
    // The current folder comes back with a closing backslash and with backslashes throughout, so
    // the expected text is built the same way. The relative results below are simply appended to
    // it.
    std::string expected = dir.Path() + "\\";
    for (char& c : expected)
        if (c == '/') c = '\\';

    // A folder too long for the engine's 260-character fields is refused, not cut.
    std::string deep = dir.Path();
    // Each turn adds a slash and 40 letters and creates that level, since mkdir makes one folder
    // at a time. The loop ends at 300 characters or more, well past the 260 limit, while each
    // single name stays short.
    while (deep.size() < 300) {
        deep += "/" + std::string(40, 'd');
        ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    }
    ASSERT_EQ(::chdir(deep.c_str()), 0);
    // Starts with text in it, so that the zero length checked at the end shows that the failed
    // call emptied the string.
    QV::SStringNTemplate<char, 260> too_long("stale");
    const bool got_long = qv_Path_GetCurrentDirectory(too_long);
    ASSERT_EQ(::chdir(saved), 0);

    EXPECT_TRUE(got);
    EXPECT_EQ(std::string(current.CStr()), expected);
    EXPECT_EQ(relative, expected + "Data\\x.txt");
    EXPECT_EQ(dotted, expected + "Data\\..\\y") << "\"..\" stays for the caller to fold";
    EXPECT_EQ(drive, "C:\\Game\\x");
    EXPECT_EQ(rooted, "\\usr\\share");
    EXPECT_FALSE(got_long);
    EXPECT_EQ(too_long.Length(), 0u);

    const std::string exe = qv_GetExeFolder();
    ASSERT_FALSE(exe.empty());
    // The program's folder ends in a forward slash, unlike the current folder above, which ends in
    // a backslash.
    EXPECT_EQ(exe.back(), '/');
    EXPECT_TRUE(qv_files_test::Exists(exe));
    EXPECT_EQ(qv_GetExeFolder(), qv_GetExeFolder());  // computed once
}

TEST(PathParts, TheSplitterTakesWindowsPathsApart) {
    // The expected parts of one path. The extension includes its dot here, so drive, folder, base
    // and extension put together give the path back unchanged, with its separators as they were.
    struct Case {
        const char* path;
        const char* drive;
        const char* folder;
        const char* base;
        const char* extension;
        const char* file;
        const char* no_drive_no_extension;
    };
    // The last dot counts only behind the last separator: "arena.v2.xml" gives ".xml", while
    // "dir.v2\file" has no extension. A path that ends in a separator is all folder, with an empty
    // base and file name.
    const Case cases[] = {
        {"C:\\data\\cars\\buggy.lua", "C:", "\\data\\cars\\", "buggy", ".lua", "buggy.lua", "\\data\\cars\\buggy"},
        {"data/levels/arena.v2.xml", "", "data/levels/", "arena.v2", ".xml", "arena.v2.xml", "data/levels/arena.v2"},
        {"name", "", "", "name", "", "name", "name"},
        {"dir\\", "", "dir\\", "", "", "", "dir\\"},
        {"dir.v2\\file", "", "dir.v2\\", "file", "", "file", "dir.v2\\file"},
        {"", "", "", "", "", "", ""},
    };
    // One output string serves all the calls, so an empty part must clear what the call before
    // left in it.
    QV::SStringNTemplate<char, 260> out;
    for (const Case& c : cases) {
        EXPECT_STREQ(qv_Path_GetDrive(c.path, out), c.drive) << c.path;
        EXPECT_STREQ(qv_Path_GetFolder(c.path, out), c.folder) << c.path;
        EXPECT_STREQ(qv_Path_GetFolderWithDrive(c.path, out), (std::string(c.drive) + c.folder).c_str()) << c.path;
        EXPECT_STREQ(qv_Path_GetBaseName(c.path, out), c.base) << c.path;
        EXPECT_STREQ(qv_Path_GetExtension(c.path, out), c.extension) << c.path;
        EXPECT_STREQ(qv_Path_GetFileName(c.path, out), c.file) << c.path;
        EXPECT_STREQ(qv_Path_StripDriveAndExtension(c.path, out), c.no_drive_no_extension) << c.path;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", c.path);
        qv_Path_StripExtension(buffer);
        // What was cut plus the expected extension must give the input again, so nothing but the
        // extension may be lost.
        EXPECT_EQ(std::string(buffer) + c.extension, c.path);
        std::string text = c.path;
        // The optional second argument receives the text cut off, dot included, which is why
        // joining the two restores the path.
        QV::SStringNTemplate<char, 256> extension;
        qv_Path_StripExtensionString(text, &extension);
        EXPECT_EQ(text + extension.CStr(), c.path);
    }
}

TEST(PathParts, SlashesDrivesAndPrefixes) {
    const struct {
        const char* before;
        const char* after;
    } slashes[] = {{"", ""}, {"a\\", "a\\"}, {"a/", "a/"}, {"a", "a\\"}, {"dir\\sub", "dir\\sub\\"}};
    for (const auto& c : slashes) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%s", c.before);
        // This form takes the buffer size and adds a backslash; the form without a size, used by
        // the short-name test, adds a forward slash.
        qv_Path_AddSlash(buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.after);
    }
    char full[4] = "abc";  // no room for the slash: unchanged, nothing written past the buffer
    qv_Path_AddSlash(full, sizeof full);
    EXPECT_STREQ(full, "abc");
    qv_Path_AddSlash(nullptr, 10);

    EXPECT_TRUE(qv_Path_HasDrive("C:\\x"));
    EXPECT_FALSE(qv_Path_HasDrive("x\\y"));

    std::string path = "Data_Core\\Content\\x.lua";
    // The prefix matches without regard to letter case. Only the prefix itself is exchanged, and
    // the backslash behind it stays.
    qv_Path_ReplacePrefix(path, "DATA_CORE\\content", "D:\\Mods");
    EXPECT_EQ(path, "D:\\Mods\\x.lua");
    path = "x.lua";
    // An empty prefix puts the new text in front and adds the separator that "x.lua" lacks.
    qv_Path_ReplacePrefix(path, "", "Base");
    EXPECT_EQ(path, "Base\\x.lua");
    // A prefix that does not match leaves the path as it is.
    qv_Path_ReplacePrefix(path, "absent", "y");
    EXPECT_EQ(path, "Base\\x.lua");
}

}  // namespace path_helpers_test
