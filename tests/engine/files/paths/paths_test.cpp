// Paths: short names, parsed paths, the text helpers, path strings, the process folders and internet
// shortcuts.
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_PCSystemShortcut.h"
#include "engine/files/paths/qv_ParsedPath.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/files/paths/qv_PathStrings.h"
#include "engine/files/paths/qv_ProcessFolders.h"
#include "engine/files/paths/qv_ShortNames.h"
#include "engine/files/qv_FilesState.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/system/diag/qv_Error.h"

#include "files_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

// The short-name converter: shortening rules, collisions, the folder walk and its records.
namespace {

using qv_files_test::ReadBytes;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

// Builds the record that the converter takes. The braces zero it, so a null extension leaves
// has_extension false and the extension text empty; snprintf cuts a text that is too long instead
// of writing past its field.
qvShortNameEntry Entry(const char* name, const char* extension) {
    qvShortNameEntry entry{};
    std::snprintf(entry.old_name, sizeof entry.old_name, "%s", name);
    if (extension) {
        std::snprintf(entry.extension, sizeof entry.extension, "%s", extension);
        entry.has_extension = true;
    }
    return entry;
}

TEST(ShortNames, NamesShortenByTheRulesOfProfileOne) {
    const struct {
        const char* name;
        const char* extension;
        // The old name as it stands after the conversion: the converter joins the extension back
        // on, so the record goes in as readme_first and comes out as readme_first.txt.
        const char* old_name;
        const char* new_name;
    } cases[] = {
        {"readme_first", "txt", "readme_first.txt", "RDMFIRST.TXT"},
        {"texture_256_diffuse", nullptr, "texture_256_diffuse", "TXTRDFFS"},
        {"TRACK_64_A_B_C", nullptr, "TRACK_64_A_B_C", "TRACKABC"},
        {"ABCDFGHJKLM", nullptr, "ABCDFGHJKLM", "ABCHJKLM"},
        {"Options", nullptr, "Options", "OPTIONS"},
        {"my car!", "jpg", "my car!.jpg", "MY_CAR_.JPG"},
        {"yyyyyyyyyy", nullptr, "yyyyyyyyyy", "YYYYYYYY"},
    };
    for (const auto& c : cases) {
        qvShortNameEntry entry = Entry(c.name, c.extension);
        // The arguments are the number of entries, the entries and the profile. Converting one
        // entry at a time keeps collisions out of this test.
        qv_ShortNames_Convert(1, &entry, 1);
        EXPECT_STREQ(entry.old_name, c.old_name) << c.name;
        EXPECT_STREQ(entry.new_name, c.new_name) << c.name;
    }
}

// Both names lose their underscores and become READMEFIRST, then drop E, A and E to reach
// RDMFIRST. The entries are settled in array order, so the earlier one keeps the plain result and
// the later one has to change.
TEST(ShortNames, NamesThatComeOutAlikeAreMadeDifferentInTheirNamePart) {
    // The replacement character depends on the random generator, so a fixed state makes the run
    // repeatable. The checks below still accept any letter in any place, not one exact name.
    qv_Random_Current->state = 12345;
    qvShortNameEntry entries[3] = {Entry("readme_first", "txt"), Entry("read_me_first", "txt"), Entry("other", "txt")};
    qv_ShortNames_Convert(3, entries, 1);
    EXPECT_STREQ(entries[0].new_name, "RDMFIRST.TXT");  // the first keeps its name
    const std::string second = entries[1].new_name;
    // Eight name characters, the dot and three extension characters make 12. The test stops here
    // on another length, because substr(8) and the loop below index into the name.
    ASSERT_EQ(second.size(), 12u);
    EXPECT_NE(second, "RDMFIRST.TXT");
    EXPECT_EQ(second.substr(8), ".TXT");  // never in the extension
    int differing = 0;
    // Counts the places where the name part departs from RDMFIRST. Exactly one may differ, so the
    // changed name stays as close as possible to the one it collided with.
    for (int i = 0; i < 8; ++i) differing += second[i] != "RDMFIRST"[i] ? 1 : 0;
    EXPECT_EQ(differing, 1);
    // The changed place may be the first one, and even then the name has to start with a capital
    // letter.
    EXPECT_TRUE(second[0] >= 'A' && second[0] <= 'Z');
}

// The set number decides both the letter case and which characters survive. Set 0 raises 'a' to
// 'A' and set 2 keeps it; '!' becomes an underscore in set 0 but stays in sets 1 and 3; ':' is
// replaced in set 2 and kept in set 9.
TEST(ShortNames, CharacterSetsAndProfiles) {
    const struct {
        char c;
        int set;
        char mapped;
    } cases[] = {
        {'a', 0, 'A'}, {'!', 0, '_'}, {'!', 1, '!'}, {'~', 1, '~'}, {'.', 1, '_'}, {'a', 2, 'a'},
        {':', 2, '_'}, {'\t', 2, '_'}, {'*', 3, '_'}, {'!', 3, '!'}, {'\\', 6, '_'}, {':', 9, ':'},
    };
    for (const auto& c : cases) EXPECT_EQ(qv_ShortNames_MapChar(c.c, c.set), c.mapped) << c.c << " in " << c.set;
    // GetProfile fills nine values, indices 0 to 8, so the caller's array must have room for all
    // of them.
    std::int32_t values[9] = {};
    EXPECT_EQ(qv_ShortNames_GetProfile(2, values), 0);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[8], 32);
    // Reading and writing a profile share one range check: 4 lies above the range, -1 below it,
    // and both give the same error code.
    EXPECT_EQ(qv_ShortNames_GetProfile(4, values), kQvShortNameErrorProfile);
    EXPECT_EQ(qv_ShortNames_SetProfile(-1, values), kQvShortNameErrorProfile);

    char path[256] = "data";
    // The second call finds the slash already there and adds nothing. This one-argument form adds
    // a forward slash, while the form that takes a buffer size, tested further down, adds a
    // backslash.
    qv_Path_AddSlash(path);
    qv_Path_AddSlash(path);
    EXPECT_STREQ(path, "data/");
    char text[] = "a64b64";
    // Only the first match goes and the result is the new length: a64b64 has six characters, and
    // losing one 64 leaves ab64 with four.
    EXPECT_EQ(qv_String_RemoveFirst(text, "64"), 4);
    EXPECT_STREQ(text, "ab64");
}

// Gives each test its own data folder and points the converter at it. The folder is a member, so
// it exists before SetUp names it as the data root and is destroyed only after TearDown has reset
// the file layer.
class ShortNameWalk : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_ShortNames_SetDataRoot(m_root.Path().c_str());
    }
    void TearDown() override { qv_Files_ResetState(); }
    bool Exists(const std::string& relative) { return std::filesystem::exists(m_root / relative); }
    TempFolder m_root;
};

TEST_F(ShortNameWalk, RenamesEveryFolderAndRecordsTheChanges) {
    WriteBytes(m_root / "readme_first.txt", "a");
    WriteBytes(m_root / "KEEP.TXT", "b");
    std::filesystem::create_directory(m_root.Path() + "/level_textures");
    WriteBytes(m_root / "level_textures/texture_256_diffuse.dds", "c");
    // Its short name is taken by a link the converter leaves alone: the entry stays as it is rather than
    // replace the link.
    WriteBytes(m_root / "Options.cfg", "d");
    // The link's target is relative, so it resolves to the KEEP.TXT beside it. Options.cfg
    // shortens to OPTIONS.CFG, which makes the two names meet on a file system that tells letter
    // cases apart.
    std::filesystem::create_symlink("KEEP.TXT", m_root.Path() + "/OPTIONS.CFG");

    // The summary flag asks for SUMMRY83.TXT at the top of the tree and the change flag for a
    // CHANGE83.TXT in the folders where names changed. The result is 0 although Options.cfg could
    // not be renamed: a taken name is reported in the summary, not treated as a failure.
    EXPECT_EQ(qv_ShortNames_ProcessTree(m_root.Path().c_str(), 1, kQvShortNamesSummary | kQvShortNamesChangeFiles), 0);
    EXPECT_TRUE(Exists("RDMFIRST.TXT"));
    EXPECT_TRUE(Exists("KEEP.TXT"));
    EXPECT_TRUE(Exists("LVLTXTRS/TXTRDFFS.DDS"));
    // Had the rename gone ahead, this name would now be a plain file holding "d". Both halves are
    // checked: the link is still a link, and the entry still has its old name and bytes.
    EXPECT_TRUE(std::filesystem::is_symlink(m_root.Path() + "/OPTIONS.CFG"));
    EXPECT_EQ(ReadBytes(m_root / "Options.cfg"), "d");

    const std::string summary = ReadBytes(m_root / "SUMMRY83.TXT");
    const std::string top = m_root.Path() + "/";
    EXPECT_NE(summary.find("DIRECTORY: " + top + "\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("                readme_first.txt changed to RDMFIRST.TXT\n"), std::string::npos) << summary;
    // The subfolder is listed under its new name, so its own rename comes before the work on its
    // contents is recorded. Code that keeps the old folder path during the walk would point at
    // nothing.
    EXPECT_NE(summary.find("DIRECTORY: " + top + "LVLTXTRS/\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("     Options.cfg not changed: OPTIONS.CFG exists\n"), std::string::npos) << summary;
    // Each change is one line with the old name, a comma and the new name. The file lies in the
    // renamed folder and holds only that folder's own changes.
    EXPECT_EQ(ReadBytes(m_root / "LVLTXTRS/CHANGE83.TXT"), "texture_256_diffuse.dds,TXTRDFFS.DDS\n");

    char found[64];
    // The old name is no longer on disk, so the answer has to come from what the walk recorded.
    // The letter case is ignored: README_FIRST.TXT finds the entry made for readme_first.txt.
    EXPECT_TRUE(qv_ShortNames_Lookup("README_FIRST.TXT", m_root.Path().c_str(), found, sizeof found));
    EXPECT_STREQ(found, "RDMFIRST.TXT");
    EXPECT_FALSE(qv_ShortNames_Lookup("nothing", m_root.Path().c_str(), found, sizeof found));
}

TEST_F(ShortNameWalk, WorksOnlyInTheDataFolder) {
    WriteBytes(m_root / "long_file_name.txt", "a");
    std::filesystem::create_directory(m_root.Path() + "/sub_folder_name");
    // Being inside the data folder is not enough: the start has to be the data root itself. A
    // subfolder gets the same refusal, 30, as a folder outside such as /tmp.
    EXPECT_EQ(qv_ShortNames_ProcessTree((m_root / "sub_folder_name").c_str(), 1, 0), 30);
    EXPECT_EQ(qv_ShortNames_ProcessTree("/tmp", 1, 0), 30);
    // The folder is the right one here, so the error comes from the profile alone. The check below
    // shows that a refused call leaves the names on disk as they were.
    EXPECT_EQ(qv_ShortNames_ProcessTree(m_root.Path().c_str(), 4, 0), kQvShortNameErrorProfile);
    EXPECT_TRUE(Exists("long_file_name.txt"));
    // A null root leaves no folder that may be converted, so even the path accepted elsewhere in
    // this fixture gets 30.
    qv_ShortNames_SetDataRoot(nullptr);
    EXPECT_EQ(qv_ShortNames_ProcessTree(m_root.Path().c_str(), 1, 0), 30);
    EXPECT_TRUE(Exists("long_file_name.txt"));

    // The folder alone: its own entries change, the folders below are not entered.
    qv_ShortNames_SetDataRoot(m_root.Path().c_str());
    WriteBytes(m_root / "sub_folder_name/inner_long_name.txt", "b");
    // The flags steer only the written records. With 0 the entries are still renamed,
    // long_file_name.txt to LNGFLNME.TXT and sub_folder_name to SBFLDRNM, but no summary appears.
    EXPECT_EQ(qv_ShortNames_ProcessFolder(m_root.Path().c_str(), 1, 0), 0);
    EXPECT_TRUE(Exists("LNGFLNME.TXT"));
    EXPECT_TRUE(Exists("SBFLDRNM/inner_long_name.txt"));
    EXPECT_FALSE(Exists("SUMMRY83.TXT"));  // not asked for
}

}  // namespace

// Parsed paths: splitting into root, folders and name parts, rebuilding, editing, and making the folders
// a path needs.
namespace parsed_path_test {

TEST(ParsedPath, SplitsAndRebuilds) {
    struct Case {
        const char* path;
        const char* root;
        std::vector<std::string> folders;
        const char* fileName;
        const char* baseName;
        const char* extension;
        const char* fullPath;
        const char* dottedName;
    };
    // A drive or a server name is the root and is kept out of the folder list. A path that ends in
    // a separator has folders and an empty file name. Repeated separators count as one and a
    // single leading one is not rebuilt, so "\lead//double\x.tar.gz" comes back as
    // "lead\double\x.tar.gz". The extension starts after the last dot of the file name, hence
    // "x.tar" and "gz", while the dot in the folder "a.b" splits nothing.
    const Case cases[] = {
        {"C:/Game/Data/tex.png", "C:", {"Game", "Data"}, "tex.png", "tex", "png", "C:\\Game\\Data\\tex.png", "Game.Data.tex"},
        {"scripts\\cheat_config.lua", "", {"scripts"}, "cheat_config.lua", "cheat_config", "lua",
         "scripts\\cheat_config.lua", "scripts.cheat_config"},
        {"\\\\server\\share\\x", "\\\\server", {"share"}, "x", "x", "", "\\\\server\\share\\x", "share.x"},
        {"a\\b\\", "", {"a", "b"}, "", "", "", "a\\b\\", "a.b."},
        {"a.b\\c", "", {"a.b"}, "c", "c", "", "a.b\\c", "a.b.c"},
        {"\\lead//double\\x.tar.gz", "", {"lead", "double"}, "x.tar.gz", "x.tar", "gz", "lead\\double\\x.tar.gz",
         "lead.double.x.tar"},
        {"", "", {}, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const QV::ParsedPath p(c.path);
        EXPECT_EQ(p.GetRoot(), c.root) << c.path;
        EXPECT_EQ(p.GetFolders(), c.folders) << c.path;
        EXPECT_EQ(p.GetFileName(), c.fileName) << c.path;
        EXPECT_EQ(p.GetBaseName(), c.baseName) << c.path;
        EXPECT_EQ(p.GetExtension(), c.extension) << c.path;
        EXPECT_EQ(p.GetFullPath(), c.fullPath) << c.path;
        EXPECT_EQ(p.GetDottedName(), c.dottedName) << c.path;
    }

    // The getters differ in what they leave out. Those with Full in the name keep the root, the
    // folder forms end in a backslash so that a name can follow directly, and GetDottedFileName
    // keeps the extension that GetDottedName drops.
    const QV::ParsedPath p("C:/Game/Data/tex.png");
    EXPECT_EQ(p.GetFullPathNoExtension(), "C:\\Game\\Data\\tex");
    EXPECT_EQ(p.GetFullFolder(), "C:\\Game\\Data\\");
    EXPECT_EQ(p.GetFolder(), "Game\\Data\\");
    EXPECT_EQ(p.GetPath(), "Game\\Data\\tex.png");
    EXPECT_EQ(p.GetPathNoExtension(), "Game\\Data\\tex");
    EXPECT_EQ(p.GetDottedFileName(), "Game.Data.tex.png");
}

TEST(ParsedPath, Edits) {
    QV::ParsedPath p("textures/tex.png");
    // The file name, base name and extension have to stay in step: a new extension rebuilds the
    // file name, and a new file name is split again at its last dot. README has no dot, so the
    // earlier "tdx" must not linger as its extension.
    p.SetExtension("dds");
    EXPECT_EQ(p.GetFileName(), "tex.dds");
    EXPECT_EQ(p.GetBaseName(), "tex");
    EXPECT_EQ(p.GetExtension(), "dds");

    p.SetFileName("body.final.tdx");
    EXPECT_EQ(p.GetBaseName(), "body.final");
    EXPECT_EQ(p.GetExtension(), "tdx");
    p.SetFileName("README");
    EXPECT_EQ(p.GetBaseName(), "README");
    EXPECT_EQ(p.GetExtension(), "");

    p.PrependFolder("cache");
    p.AppendFolder("car");
    // Only the folders of the argument are taken: x and y are added and z.txt is dropped, so the
    // path keeps its own file name README.
    p.AppendFolders(QV::ParsedPath("x\\y\\z.txt"));
    p.SetRoot("D:");
    EXPECT_EQ(p.GetFullPath(), "D:\\cache\\textures\\car\\x\\y\\README");
}

TEST(ParsedPath, CreateFoldersMakesEachFolderOfThePath) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    const std::filesystem::path base(dir.Path());
    std::filesystem::create_directory(base / "Out");  // an existing folder, in another letter case, is kept
    // The relative paths below are made under the current folder, which belongs to the whole
    // process, so it is saved and put back. No assertion stands between the two chdir calls, so a
    // failed check there cannot leave later tests in the temporary folder.
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    QV::ParsedPath("out\\a\\b\\f.txt").CreateFolders();
    // The trailing separator makes c a folder, whereas f.txt in the call before is a file name and
    // is not made. The folders a and b exist by now, and finding them must not stop the call from
    // making c.
    QV::ParsedPath("out/a/b/c/").CreateFolders();
    QV::ParsedPath("plain.txt").CreateFolders();  // no folders: nothing to make
    ASSERT_EQ(::chdir(saved), 0);

    EXPECT_TRUE(std::filesystem::is_directory(base / "Out" / "a" / "b" / "c"));
    EXPECT_FALSE(std::filesystem::exists(base / "out")) << "the existing folder was used";
    EXPECT_FALSE(std::filesystem::exists(base / "Out" / "a" / "b" / "f.txt")) << "the file name is no folder";

    // A drive root names the file system's root, as every other path of the file layer does; so does a
    // leading separator (the path is absolute, not under ".").
    std::string windows = "C:" + (base / "drive" / "x" / "f.txt").string();
    QV::ParsedPath(windows).CreateFolders();
    EXPECT_TRUE(std::filesystem::is_directory(base / "drive" / "x"));
    // GetFullPath leaves out a single leading separator, as the "\lead" case shows, so
    // CreateFolders cannot rely on that text to tell an absolute path from a relative one.
    QV::ParsedPath((base / "Absolute" / "y" / "f.txt").string()).CreateFolders();
    EXPECT_TRUE(std::filesystem::is_directory(base / "Absolute" / "y"));
}

}  // namespace parsed_path_test

// Path text helpers: the canonical form (narrow and wide agree), ".." resolution, names and joins.
namespace path_helpers_test {

// Copies unit by unit without decoding. Where char is signed, the byte E9 widens to FFE9, and
// Narrow gets E9 back by keeping the low byte, so the round trip holds for bytes above 127 too.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }
// A null text gives an empty string, so the result of a call that may return null can be passed
// straight in.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += static_cast<char>(*text);
    return out;
}

// Reads the result from the return value, while the collapse helpers below read it from the edited
// text. In both, the std::string is built before the local buffer goes out of scope.
std::string NormaliseNarrow(const std::string& path) {
    QV::SStringNTemplate<char, 260> text(path.c_str());
    return qv_Path_Normalise(text);
}
std::string NormaliseWide(const std::string& path) {
    QV::SStringNTemplate<char16_t, 256> text(Widen(path).c_str());
    return Narrow(qv_Path_NormaliseW(text));
}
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
    // Separators become backslashes, runs of them shrink to one, and leading ".\" parts, trailing
    // separators and trailing blanks go. The removal of ".\" ends at the first "..\": in
    // "a\.\b\..\c\.\d" the one before b goes, but the one before d stays. A lone separator counts
    // as a trailing one, so nothing is left of it.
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
    // One table serves both character widths, so the narrow and wide versions cannot drift apart
    // without a failure here.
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
    // Each ".." takes away the nearest name kept so far. In "a\b\..\..\..\c" the first removes b,
    // the second a, and the third finds nothing and stays, giving "..\c". Below a drive or a
    // leading separator it is dropped instead, since a root has no parent. Unlike Normalise, this
    // also folds every "." and empty component it passes, and it leaves no separator behind in
    // "a\b\..".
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
    // A separator at the very end does not start a new name, so the result is "file.txt\" and not
    // an empty text.
    EXPECT_EQ(Narrow(qv_Path_FileNameW(u"dir\\file.txt\\")), "file.txt\\");
    EXPECT_EQ(Narrow(qv_Path_FileNameW(u"a/b\\c.lua")), "c.lua");
    EXPECT_EQ(Narrow(qv_Path_FileNameW(u"plain")), "plain");
    EXPECT_EQ(qv_Path_FileNameW(nullptr), nullptr);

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
    // A null text is accepted and ignored. There is no result to compare: the test only needs both
    // calls to return.
    qv_Path_ToBackslashes(nullptr);
    qv_Path_ToBackslashesW(nullptr);
}

TEST(PathHelpers, JoinsRespectTheOutputSize) {
    // Sixteen bytes hold 15 characters and the closing zero, which sets the sizes used at the
    // limit below.
    char out[16];
    // A null folder means there is no folder: the name is written alone, without a separator in
    // front.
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
    // Seven characters, the separator and seven more make 15, and the closing zero fills the
    // buffer. One more character in the next call would need 17 bytes, so that call is refused.
    EXPECT_EQ(std::strlen(out), 15u);
    EXPECT_FALSE(qv_Path_Join2(out, sizeof out, "0123456", "89abcdef"));
    EXPECT_STREQ(out, "");
    // The buffer is already empty after the refusal above. Filling it first proves that the next
    // refusal clears it by itself.
    std::strcpy(out, "old");
    EXPECT_FALSE(qv_Path_Join2(out, sizeof out, "dir", nullptr));
    EXPECT_STREQ(out, "");
    const std::string long_part(300, 'z');
    EXPECT_FALSE(qv_Path_Join3(out, sizeof out, long_part.c_str(), "b", "c"));  // beyond the 256 inner buffer
    EXPECT_FALSE(qv_Path_Join2(nullptr, 10, "a", "b"));
}

TEST(PathHelpers, ProcessFolders) {
    qv_files_test::TempFolder dir;
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    QV::SStringNTemplate<char, 260> current;
    // The results are collected while the temporary folder is current and compared only after the
    // way back, so a failed comparison does not depend on where the process stands.
    const bool got = qv_Path_GetCurrentDirectory(current);
    // Made absolute: relative paths behind the current folder, drive and rooted paths as they are.
    std::string relative, dotted, drive, rooted;
    qv_Path_MakeAbsolute("Data/x.txt", relative);
    qv_Path_MakeAbsolute(".\\Data\\..\\y\\", dotted);
    qv_Path_MakeAbsolute("C:/Game//x", drive);
    qv_Path_MakeAbsolute("/usr/share", rooted);
    // The current folder comes back with a closing backslash and with its separators turned, so
    // the expected text gets both before it is compared.
    std::string expected = dir.Path() + "\\";
    for (char& c : expected)
        if (c == '/') c = '\\';

    // A folder too long for the engine's 260-character fields is refused, not cut.
    std::string deep = dir.Path();
    // Each pass adds a separator and 40 characters and makes just that one level, because mkdir
    // does not make missing parents. From a start of 20 characters, seven passes reach 307, well
    // past the 260-character field.
    while (deep.size() < 300) {
        deep += "/" + std::string(40, 'd');
        ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    }
    ASSERT_EQ(::chdir(deep.c_str()), 0);
    // The old text shows that the refused call empties the field instead of leaving what was
    // there, so a caller that ignores the result does not go on with a stale folder.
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
    // This folder ends in a forward slash, unlike the current folder above, which ends in a
    // backslash. Code that compares the two has to bring them to one form first.
    EXPECT_EQ(exe.back(), '/');
    EXPECT_TRUE(qv_files_test::Exists(exe));
    EXPECT_EQ(qv_GetExeFolder(), qv_GetExeFolder());  // computed once
}

TEST(PathParts, TheSplitterTakesWindowsPathsApart) {
    struct Case {
        const char* path;
        const char* drive;
        const char* folder;
        const char* base;
        const char* extension;
        const char* file;
        const char* no_drive_no_extension;
    };
    // The splitter keeps what it cuts, so the parts can be put together again: the extension has
    // its dot, and the folder has its last separator and its slashes as written. Only a dot after
    // the last separator starts an extension, so "dir.v2\file" has none.
    const Case cases[] = {
        {"C:\\data\\cars\\buggy.lua", "C:", "\\data\\cars\\", "buggy", ".lua", "buggy.lua", "\\data\\cars\\buggy"},
        {"data/levels/arena.v2.xml", "", "data/levels/", "arena.v2", ".xml", "arena.v2.xml", "data/levels/arena.v2"},
        {"name", "", "", "name", "", "name", "name"},
        {"dir\\", "", "dir\\", "", "", "", "dir\\"},
        {"dir.v2\\file", "", "dir.v2\\", "file", "", "file", "dir.v2\\file"},
        {"", "", "", "", "", "", ""},
    };
    // The same field is handed to each call, so a part left over from the call before would show
    // up, above all where the expected part is empty.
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
        // Whatever was cut off plus what stayed must give the whole path again:
        // "data/levels/arena.v2" and ".xml". A path without an extension therefore has to come
        // back unchanged.
        EXPECT_EQ(std::string(buffer) + c.extension, c.path);
        std::string text = c.path;
        QV::SStringNTemplate<char, 256> extension;
        // The second argument receives the removed extension with its dot, or an empty text when
        // there is none.
        qv_Path_StripExtensionString(text, &extension);
        EXPECT_EQ(text + extension.CStr(), c.path);
    }
}

TEST(PathParts, SlashesDrivesAndPrefixes) {
    const struct {
        const char* before;
        // An empty path stays empty, since a separator alone would turn "here" into the root. A
        // slash of either kind at the end already counts, so "a/" is neither doubled nor turned.
        const char* after;
    } slashes[] = {{"", ""}, {"a\\", "a\\"}, {"a/", "a/"}, {"a", "a\\"}, {"dir\\sub", "dir\\sub\\"}};
    for (const auto& c : slashes) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%s", c.before);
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
    // The prefix is found without regard to letter case and is replaced as a whole, while the
    // rest, "\x.lua", keeps its own separator. An empty prefix matches in front of any path, and
    // then a separator is put in between; a prefix that is not found leaves the path alone.
    qv_Path_ReplacePrefix(path, "DATA_CORE\\content", "D:\\Mods");
    EXPECT_EQ(path, "D:\\Mods\\x.lua");
    path = "x.lua";
    qv_Path_ReplacePrefix(path, "", "Base");
    EXPECT_EQ(path, "Base\\x.lua");
    qv_Path_ReplacePrefix(path, "absent", "y");
    EXPECT_EQ(path, "Base\\x.lua");
}

}  // namespace path_helpers_test

// Path strings: extensions, folders, full paths, archive member references and their wide twins.
namespace path_strings_test {

std::string Narrow(const QV::SStringTemplate<char>& s) { return s.CStr(); }
std::u16string Wide(const QV::SStringTemplate<char16_t>& s) { return s.CStr(); }

TEST(PathStrings, NarrowOperations) {
    struct Case {
        const char* what;
        // A lambda without captures converts to a plain function pointer, so each row carries its
        // own operation. Each returns a std::string, which outlives the engine string local to the
        // lambda.
        std::string (*run)(const char*);
        const char* input;
        const char* expected;
    } cases[] = {
        {"remove", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_RemoveExtension(s); return Narrow(s); },
         "./dir//file.tga ", "dir\\file"},
        {"remove", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_RemoveExtension(s); return Narrow(s); },
         "dir.x\\file", "dir.x\\file"},
        {"set", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_SetExtension(s, "tdx"); return Narrow(s); },
         "a/b.img", "a\\b.tdx"},
        {"set dotted", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_SetExtension(s, ".TDX"); return Narrow(s); },
         "a.b.c", "a.b.TDX"},
        {"set null", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_SetExtension(s, nullptr); return Narrow(s); },
         "a.img", "a"},
        {"cut", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_CutToFolder(s); return Narrow(s); },
         "a/b/c.txt", "a\\b\\"},
        {"cut", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_CutToFolder(s); return Narrow(s); },
         "file", "file"},
        {"full", [](const char* p) { QV::SStringTemplate<char> s; return std::string(qv_Path_MakeFull(p, "data/", s)); },
         "x.txt", "data\\x.txt"},
        {"full with a drive", [](const char* p) { QV::SStringTemplate<char> s; return std::string(qv_Path_MakeFull(p, "data", s)); },
         "c:\\x.txt", "c:\\x.txt"},
        {"atlas", [](const char* p) { QV::SStringTemplate<char> s; qv_Path_MakeAtlasRef(p, s, "icon"); return Narrow(s); },
         "textures\\ui.png", "textures\\ui.ATL@icon"},
        {"atlas without member", [](const char* p) { QV::SStringTemplate<char> s; qv_Path_MakeAtlasRef(p, s, ""); return Narrow(s); },
         "textures/ui.png", "textures\\ui.ATL"},
        {"wad", [](const char* p) { QV::SStringTemplate<char> s; qv_Path_MakeWadRef(p, s, "a/b"); return Narrow(s); },
         "levels\\one", "levels\\one.WAD@a\\b"},
        {"suffix", [](const char* p) { QV::SStringTemplate<char> s; qv_Path_AppendSuffix(p, s, "m"); return Narrow(s); },
         "x.zad", "x.zad@m"},
        {"substring", [](const char* p) { QV::SStringTemplate<char> s(p); qv_Path_RemoveSubstring(s, "b\\"); return Narrow(s); },
         "a\\b\\c\\b\\", "a\\c\\b\\"},
        {"file name", [](const char* p) { return std::string(qv_Path_GetFileName(p)); }, "a\\b\\", "b\\"},
        {"file name", [](const char* p) { return std::string(qv_Path_GetFileName(p)); }, "a/b.c", "b.c"},
    };
    // The operations also bring the path to its canonical form, so "a/b.img" comes out as
    // "a\b.tdx". A new extension may be given with or without its dot and replaces only the last
    // one; null removes it. An atlas reference swaps the extension for .ATL, and an "@" stands
    // before the member only when there is one. Removing a substring takes the first match, so the
    // second "b\" stays.
    for (const Case& c : cases) EXPECT_EQ(c.run(c.input), c.expected) << c.what << ": " << c.input;

    std::string standard = ".\\a\\b.c.d";
    qv_Path_RemoveExtensionStd(standard);
    EXPECT_EQ(standard, "a\\b.c");
}

TEST(PathStrings, ExtensionInABufferCutsAtTheFirstDot) {
    char buffer[16] = "a.b.c";
    // This differs from qv_Path_SetExtension, which turns "a.b.c" into "a.b.TDX": here everything
    // after the first dot is replaced.
    ASSERT_TRUE(qv_Path_SetExtensionInBuffer(buffer, sizeof buffer, "tdx"));
    EXPECT_STREQ(buffer, "a.tdx");
    char plain[16] = "name";
    ASSERT_TRUE(qv_Path_SetExtensionInBuffer(plain, sizeof plain, ".img"));
    EXPECT_STREQ(plain, "name.img");
    // "abcdef.img" needs ten characters and a closing zero, but there are eight places. A refusal
    // leaves the old text whole, unlike the joins, which empty their output.
    char tight[8] = "abcdef";
    EXPECT_FALSE(qv_Path_SetExtensionInBuffer(tight, sizeof tight, "img")) << "a result that does not fit";
    EXPECT_STREQ(tight, "abcdef");
}

TEST(PathStrings, WideOperations) {
    QV::SStringTemplate<char16_t> s(u"./dir//file.tga");
    // The steps build on one string: the extension goes, another is set, and then the file name is
    // cut. An error in an early step therefore shows in the later ones too.
    qv_PathW_RemoveExtension(s);
    EXPECT_EQ(Wide(s), u"dir\\file");
    qv_PathW_SetExtension(s, u"tdx");
    EXPECT_EQ(Wide(s), u"dir\\file.tdx");
    qv_PathW_CutToFolder(s);
    EXPECT_EQ(Wide(s), u"dir\\");
    QV::SStringTemplate<char16_t> out;
    qv_PathW_GetExtension(u"a.b\\c", out);
    EXPECT_EQ(Wide(out), u"b\\c") << "the text after the last dot, wherever it is";
    // Without a dot the whole text comes back, not an empty one, so the result alone does not tell
    // whether the path has an extension.
    qv_PathW_GetExtension(u"none", out);
    EXPECT_EQ(Wide(out), u"none");
    EXPECT_EQ(std::u16string(qv_PathW_MakeFull(u"x", u"d:/data", out)), u"d:\\data\\x");
    qv_PathW_RemoveSubstring(out, u"data\\");
    EXPECT_EQ(Wide(out), u"d:\\x");
    std::u16string standard = u"a\\b.c";
    qv_PathW_RemoveExtensionStd(standard);
    EXPECT_EQ(standard, u"a\\b");
    char16_t buffer[8] = u"a.b";
    // The size is counted in characters, not bytes: the buffer has 8 places, although sizeof would
    // give 16.
    ASSERT_TRUE(qv_PathW_SetExtensionInBuffer(buffer, 8, u"dds"));
    EXPECT_EQ(std::u16string(buffer), u"a.dds");

    QV::SStringTemplate<char> narrowFolder;
    // The narrow call supplies the length to expect, so the test does not need to know where it is
    // run from.
    ASSERT_TRUE(qv_Path_GetCurrentDirectory(narrowFolder));
    ASSERT_TRUE(qv_PathW_SetToCurrentDirectory(out));
    EXPECT_EQ(out.Length(), narrowFolder.Length());
    EXPECT_EQ(out.Last(), u'\\');
    ASSERT_TRUE(qv_PathW_MakeAbsolute(u"x//y", out));
    // The folder already ends in a separator, so only the three characters of "x\y" are added, the
    // doubled slash having become one. A path with a drive is taken as it is, without the current
    // folder.
    EXPECT_EQ(out.Length(), narrowFolder.Length() + 3);
    ASSERT_TRUE(qv_PathW_MakeAbsolute(u"c:/z", out));
    EXPECT_EQ(Wide(out), u"c:\\z");
}

}  // namespace path_strings_test

// The process folders: the start folder, the executable's folder and the path slots.
TEST(ProcessFolders, TheExecutablePathIsCutAtItsLastSeparator) {
    struct Case {
        const char* path;
        const char* folder;
        // The position of the last separator, which is also the length of the folder before it:
        // "/usr/games" has 10 characters. Without a separator it is 0 and the folder is empty.
        std::int32_t index;
    } const cases[] = {
        {"/usr/games/wrakk", "/usr/games", 10},
        {"C:\\Games\\Deep\\game.exe", "C:\\Games\\Deep", 13},
        {"game.exe", "", 0},
        {"", "", 0},
    };
    // The order of the rows matters: the last one leaves the executable folder empty, which is the
    // state the check after the loop needs.
    for (const Case& c : cases) {
        EXPECT_EQ(qv_Folders_SetExecutablePath(c.path), c.index) << c.path;
        EXPECT_STREQ(qv_Folders_GetExecutableFolder(), c.folder) << c.path;
    }
    EXPECT_FALSE(qv_Folders_GoToExecutableFolder()) << "an empty folder is not entered";
}

TEST(ProcessFolders, InitTakesBothFoldersAndEitherCanBeEnteredAgain) {
    char here[PATH_MAX];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    char exe[PATH_MAX];
    // readlink writes no closing zero, so the text is built from the returned length, and the
    // folder is what stands before the last slash.
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(length, 0);
    const std::string exe_folder = std::string(exe, static_cast<std::size_t>(length)).substr(0, std::string(exe, static_cast<std::size_t>(length)).rfind('/'));

    // Init returns the same value as SetExecutablePath: the position of the last separator, equal
    // to the folder's length.
    EXPECT_EQ(qv_Folders_Init(), static_cast<std::int32_t>(exe_folder.size()));
    EXPECT_STREQ(qv_Folders_GetStartFolder(), here);
    EXPECT_EQ(qv_Folders_GetExecutableFolder(), exe_folder);
    // Init fills slot 0 with ".\" and leaves slot 1 unset, which reads as null. Setting a slot
    // gives it the same ".\" text. Outside the range, here 16 and -1, setting returns an error and
    // reading returns null.
    EXPECT_STREQ(qv_Folders_GetPathSlot(0), ".\\");
    EXPECT_EQ(qv_Folders_GetPathSlot(1), nullptr);
    EXPECT_EQ(qv_Folders_SetPathSlot(3), 0);
    EXPECT_STREQ(qv_Folders_GetPathSlot(3), ".\\");
    EXPECT_EQ(qv_Folders_SetPathSlot(16), QV_ERR_INVALID_PARAMETER);
    EXPECT_EQ(qv_Folders_GetPathSlot(-1), nullptr);

    ASSERT_TRUE(qv_Folders_GoToExecutableFolder());
    char now[PATH_MAX];
    ASSERT_NE(::getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), exe_folder);
    // Entering a folder changes the current folder of the whole process, so this both tests the
    // way back and leaves later tests where they began.
    ASSERT_TRUE(qv_Folders_GoToStartFolder());
    ASSERT_NE(::getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, here);
    // Shutdown clears the slots, so even slot 0 reads as null until it is filled again.
    qv_Folders_Shutdown();
    EXPECT_EQ(qv_Folders_GetPathSlot(0), nullptr);
}

// Internet shortcut files written through the file layer.
namespace qv_pcsystem_shortcut_test {

using qv_files_test::Exists;
using qv_files_test::ReadBytes;
using qv_files_test::TempFolder;

class PCSystemShortcut : public ::testing::Test {
protected:
    // Runs once before the first test of this suite, so the file layer stays set up across its
    // tests.
    static void SetUpTestSuite() { qv_File_Init(); }
};

TEST_F(PCSystemShortcut, TheFolderMayEndWithASeparatorOrNot) {
    TempFolder folder;
    const std::string expected = "[InternetShortcut]\r\nURL=http://example.test/\r\n";
    // The list holds its own copies of the three strings for the whole loop, so c_str() stays
    // valid in each pass. The second and third pass meet the Home.url of the first, and an
    // existing file must not make the call fail.
    for (const std::string& given : {folder.Path(), folder.Path() + "/", folder.Path() + "\\"}) {
        ASSERT_TRUE(qv_System_WriteShortcut("http://example.test/", true, given.c_str(), "Home", "description",
                                            nullptr, nullptr, 0))
            << given;
        // The description does not appear in the file, and without an icon both icon lines are
        // left out. Lines end in CR LF.
        EXPECT_EQ(ReadBytes(folder / "Home.url"), expected) << given;
    }
}

// The icon path is written as given, with its backslashes and drive, and is not looked up: no such
// file is made here.
TEST_F(PCSystemShortcut, AnIconAddsItsFileAndIndex) {
    TempFolder folder;
    ASSERT_TRUE(qv_System_WriteShortcut("http://x.test/", true, folder.Path().c_str(), "Site", nullptr, nullptr,
                                        "C:\\game\\icon.ico", 3));
    EXPECT_EQ(ReadBytes(folder / "Site.url"),
              "[InternetShortcut]\r\nURL=http://x.test/\r\nIconFile=C:\\game\\icon.ico\r\nIconIndex=3\r\n");
}

TEST_F(PCSystemShortcut, NamesWithSeparatorsAndShellLinksAreRefused) {
    TempFolder folder;
    // The name becomes a file name inside the given folder, so one with a separator of either kind
    // is refused, since it could lead elsewhere. An empty name is refused as well.
    for (const char* name : {"../Home", "sub\\Home", "/etc/x", ""}) {
        EXPECT_FALSE(qv_System_WriteShortcut("http://x.test/", true, folder.Path().c_str(), name, nullptr, nullptr,
                                             nullptr, 0))
            << name;
    }
    EXPECT_FALSE(qv_System_WriteShortcut("http://x.test/", true, "", "Home", nullptr, nullptr, nullptr, 0));
    EXPECT_FALSE(qv_System_WriteShortcut("http://x.test/", true, nullptr, "Home", nullptr, nullptr, nullptr, 0));
    EXPECT_FALSE(Exists(folder.Path() + "/../Home.url"));

    // The false in second place asks for a shell link instead of an internet shortcut. That is
    // refused with an error code set and no file written, though the folder and name are fine.
    EXPECT_FALSE(qv_System_WriteShortcut("/usr/bin/game", false, folder.Path().c_str(), "Game", "Play", "/usr/bin",
                                         nullptr, 0));
    EXPECT_EQ(qv_Error_GetCurrent(), 69);
    EXPECT_FALSE(Exists(folder / "Game.lnk"));

    // A folder that is not there: the file cannot be created.
    EXPECT_FALSE(qv_System_WriteShortcut("http://x.test/", true, (folder / "missing").c_str(), "Home", nullptr,
                                         nullptr, nullptr, 0));
}

}  // namespace qv_pcsystem_shortcut_test
