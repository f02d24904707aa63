// The case-insensitive path resolver: spelling, matching, ambiguity, create mode and its cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "files_test_support.h"

namespace {

using qv_files_test::LogCapture;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

std::string Resolve(const std::string& path, QV::PathLeaf leaf = QV::PathLeaf::Existing) {
    QV::ResolvedPath out;
    return qv_PathResolver_Resolve(path.c_str(), leaf, out) ? out.native : std::string("<none>");
}

// Text conversion alone, with no files made. The drive rows fix the rule that a letter and its
// colon go and the rest starts at the root, so "C:x" gains a slash and becomes "/x".
TEST(FilesResolver, SpellingTurnsBackslashesAndDropsDrives) {
    struct Case {
        const char* engine;
        const char* native;
    };
    const Case cases[] = {
        {"Data_Core\\Content\\Scripts\\AppInfo.xml", "Data_Core/Content/Scripts/AppInfo.xml"},
        {"Data_Misc/config\\x.lua", "Data_Misc/config/x.lua"},
        {"C:\\Temp\\x", "/Temp/x"},
        {"d:/logs", "/logs"},
        {"C:x", "/x"},
        {"/abs\\path", "/abs/path"},
        {"1:\\x", "1:/x"},  // not a drive letter
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_Path_ToNative(c.engine), c.native) << c.engine;
    EXPECT_EQ(qv_Path_ToNative(nullptr), "");
}

TEST(FilesResolver, MatchesEachComponentWithoutRegardToCase) {
    TempFolder dir;
    WriteBytes(dir / "data_core/content/Scripts/appinfo.XML", "x");
    const std::string stored = dir / "data_core/content/Scripts/appinfo.XML";
    EXPECT_EQ(Resolve(dir.Path() + "\\Data_Core\\Content\\Scripts\\AppInfo.xml"), stored);
    // No folder "x" is made, yet "x/.." must vanish: ".." cancels the name before it without that
    // name having to exist on disk.
    EXPECT_EQ(Resolve(dir.Path() + "/DATA_CORE/./x/../CONTENT/scripts/APPINFO.xml"), stored);
    EXPECT_EQ(Resolve(dir.Path() + "/Data_Core/Content/Scripts/Missing.xml"), "<none>");
    EXPECT_EQ(Resolve(dir.Path() + "/Nothing/AppInfo.xml"), "<none>");
    // A file in the middle of a path is not a folder.
    EXPECT_EQ(Resolve(dir.Path() + "/Data_Core/Content/Scripts/AppInfo.xml/x"), "<none>");
}

// Needs a file system that tells letter case apart; otherwise the three writes would land in one
// file.
TEST(FilesResolver, ExactSpellingWinsAndAmbiguityIsResolvedOnceWithOneWarning) {
    LogCapture log;
    TempFolder dir;
    WriteBytes(dir / "foo.txt", "lower");
    WriteBytes(dir / "Foo.txt", "mixed");
    WriteBytes(dir / "FOO.TXT", "upper");
    // Exact spellings, whichever variant they name.
    EXPECT_EQ(Resolve(dir / "foo.txt"), dir / "foo.txt");
    EXPECT_EQ(Resolve(dir / "Foo.txt"), dir / "Foo.txt");
    // No exact match: the smallest name in byte order, every time.
    EXPECT_EQ(Resolve(dir / "fOO.txt"), dir / "FOO.TXT");
    // This spelling differs from all three files too. "FOO.TXT" sorts first because upper-case
    // letters have lower byte values: it beats "Foo.txt" at the second letter, 0x4F against 0x6F.
    EXPECT_EQ(Resolve(dir / "foo.TXT"), dir / "FOO.TXT");
    // Two ambiguous look-ups have run by now, so a count of one shows that the second did not
    // repeat the warning.
    EXPECT_EQ(LogCapture::Count("without regard to case"), 1) << LogCapture::Lines();
    EXPECT_NE(LogCapture::Lines().find("FOO.TXT"), std::string::npos);
}

TEST(FilesResolver, CreateModeResolvesTheFolderAndKeepsTheLeafAsSpelt) {
    TempFolder dir;
    WriteBytes(dir / "Saves/profile.DAT", "x");
    QV::ResolvedPath out;
    // "SAVES" is corrected to the stored "Saves", while the new leaf keeps its capitals and its
    // space because no entry matches it.
    ASSERT_TRUE(qv_PathResolver_Resolve((dir.Path() + "\\SAVES\\New File.Txt").c_str(), QV::PathLeaf::Create, out));
    EXPECT_EQ(out.native, dir / "Saves/New File.Txt");
    EXPECT_FALSE(out.exists);
    // An existing file in another case is the one written.
    ASSERT_TRUE(qv_PathResolver_Resolve((dir.Path() + "/saves/PROFILE.dat").c_str(), QV::PathLeaf::Create, out));
    EXPECT_EQ(out.native, dir / "Saves/profile.DAT");
    EXPECT_TRUE(out.exists);
    // The folder must exist.
    EXPECT_FALSE(qv_PathResolver_Resolve((dir.Path() + "/Nope/x.txt").c_str(), QV::PathLeaf::Create, out));
}

TEST(FilesResolver, DrivePathsAreTakenFromTheRoot) {
    TempFolder dir;
    WriteBytes(dir / "Leaf.bin", "x");
    // "C:\<temp folder in upper case>\LEAF.BIN" names the same file.
    std::string upper = dir.Path();
    // The cast matters for path bytes above 0x7F: toupper on a negative char is undefined.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : upper)
        if (c == '/') c = '\\';
    // For a temp folder /tmp/ab the request is "C:\TMP\AB\LEAF.BIN". Dropping the drive leaves an
    // absolute path, and the folders above the temp folder must be matched without regard to case
    // as well.
    EXPECT_EQ(Resolve("C:" + upper + "\\LEAF.BIN"), dir / "Leaf.bin");
}

TEST(FilesResolver, RelativePathsStartAtTheWorkingFolder) {
    TempFolder dir;
    WriteBytes(dir / "Sub/File.txt", "x");
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    // The working folder belongs to the whole process. Results are stored here and checked after
    // the change back, so a failed check cannot leave later tests in a folder that is about to be
    // deleted.
    const std::string found = Resolve("SUB\\FILE.TXT");
    const std::string kept = Resolve("Sub/File.txt");  // exists as spelt: used as it stands
    ASSERT_EQ(::chdir(saved), 0);
    // The working folder may be reported with symbolic links resolved, so the expected path is
    // made canonical before comparing.
    EXPECT_EQ(std::filesystem::path(found), std::filesystem::canonical(dir / "Sub/File.txt"));
    EXPECT_EQ(kept, "Sub/File.txt");
}

// ".." may climb out of the working folder: "..\\X" names X beside it, for writing and for reading,
// and a missing parent on the way still fails.
TEST(FilesResolver, DotDotFoldsAgainstTheWorkingFolder) {
    qv_File_Init();
    TempFolder dir;
    WriteBytes(dir / "Work/keep.txt", "k");
    WriteBytes(dir / "Other/Read.txt", "r");
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir((dir / "Work").c_str()), 0);
    qvFileHandle* written = qv_FOpen("..\\Out.bin", "wb");
    // A plain test instead of an assertion: returning here would skip the chdir back. The null
    // check comes once the old folder is restored.
    if (written) {
        EXPECT_EQ(qv_FWrite(written, "abc", 3), 3u);
        qv_FClose(written);
    }
    const std::string read = Resolve("..\\OTHER\\read.TXT");
    // Climbs above the temp folder and comes back in by its name. From /tmp/ab/Work,
    // "..\..\ab\other\READ.txt" folds to /tmp/ab/other/READ.txt, whose last two names are then
    // matched by case.
    const std::string deeper = Resolve("..\\..\\" + std::filesystem::path(dir.Path()).filename().string() +
                                       "\\other\\READ.txt");
    qvFileHandle* missing = qv_FOpen("..\\NoFolder\\x.bin", "wb");
    ASSERT_EQ(::chdir(saved), 0);
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir / "Out.bin"));
    EXPECT_EQ(std::filesystem::path(read), std::filesystem::canonical(dir / "Other/Read.txt"));
    EXPECT_EQ(std::filesystem::path(deeper), std::filesystem::canonical(dir / "Other/Read.txt"));
    EXPECT_EQ(missing, nullptr);
    if (missing) qv_FClose(missing);
}

TEST(FilesResolver, FilesMadeBehindTheCacheAreFoundAndForgottenFoldersAreReread) {
    TempFolder dir;
    WriteBytes(dir / "a/One.txt", "1");
    // This look-up puts the listing of "a" into the cache, which the following steps make out of
    // date.
    EXPECT_EQ(Resolve(dir / "A/one.TXT"), dir / "a/One.txt");
    // Made after the folder was listed, without telling the resolver.
    WriteBytes(dir / "a/Two.txt", "2");
    EXPECT_EQ(Resolve(dir / "A/TWO.txt"), dir / "a/Two.txt");

    // A folder the watch reports as changed is listed again.
    std::filesystem::rename(dir / "a/Two.txt", dir / "a/Three.txt");
    // Passed with a trailing slash, which must still name the same cached folder.
    qv_PathResolver_FolderChanged(dir / "a/");
    EXPECT_EQ(Resolve(dir / "A/THREE.txt"), dir / "a/Three.txt");
    // The old name must be gone as well; an answer taken from the earlier listing would still give
    // "Two.txt".
    EXPECT_EQ(Resolve(dir / "A/TWO.txt"), "<none>");

    qv_PathResolver_Clear();
    EXPECT_EQ(qv_PathResolver_CachedFolders(), 0u);
    EXPECT_EQ(Resolve(dir / "A/THREE.txt"), dir / "a/Three.txt");
    // A lower bound, because folders above "a" may be cached on the way down too.
    EXPECT_GE(qv_PathResolver_CachedFolders(), 1u);
}

TEST(FilesResolver, ARenameOutsideInLetterCaseOnlyIsFollowed) {
    qv_File_Init();
    TempFolder dir;
    WriteBytes(dir / "Data/File.txt", "x");
    const std::string asked = dir.Path() + "\\DATA\\file.TXT";
    qvFileHandle* handle = qv_FOpen(asked.c_str(), "rb");
    ASSERT_NE(handle, nullptr);
    qv_FClose(handle);

    // The cached listings still name "Data" and "File.txt"; the open finds them gone and looks again.
    std::filesystem::rename(dir / "Data/File.txt", dir / "Data/FILE.txt");
    std::filesystem::rename(dir / "Data", dir / "DATA");
    handle = qv_FOpen(asked.c_str(), "rb");
    ASSERT_NE(handle, nullptr);
    qv_FClose(handle);
    // A write does not make a second file beside the renamed one.
    handle = qv_FOpen(asked.c_str(), "r+b");
    ASSERT_NE(handle, nullptr);
    qv_FClose(handle);
    std::filesystem::rename(dir / "DATA/FILE.txt", dir / "DATA/file.Txt");
    // Append mode creates a missing file, so opening the stale path "DATA/FILE.txt" would succeed
    // and leave a second file beside "file.Txt". The entry count below catches that, where the
    // handle alone would not.
    handle = qv_FOpen(asked.c_str(), "ab");
    ASSERT_NE(handle, nullptr);
    qv_FClose(handle);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "DATA"), std::filesystem::directory_iterator()), 1);
    std::filesystem::rename(dir / "DATA/file.Txt", dir / "DATA/File.TXT");
    EXPECT_EQ(qv_Remove(asked.c_str()), 0);
    EXPECT_FALSE(qv_files_test::Exists(dir / "DATA/File.TXT"));
}

TEST(FilesResolver, FoldersThatDifferOnlyInCaseAreAllSearched) {
    TempFolder dir;
    WriteBytes(dir / "Data/first.txt", "1");
    WriteBytes(dir / "data/second.txt", "2");
    WriteBytes(dir / "DATA/Sub/third.txt", "3");
    // No folder is spelt "dAtA", and "DATA" comes first in byte order but lacks this file. The
    // search must therefore go on to the other matching folders instead of settling on one.
    EXPECT_EQ(Resolve(dir / "dAtA/First.TXT"), dir / "Data/first.txt");
    EXPECT_EQ(Resolve(dir / "dAtA/Second.TXT"), dir / "data/second.txt");
    EXPECT_EQ(Resolve(dir / "dAtA/SUB/THIRD.txt"), dir / "DATA/Sub/third.txt");
    EXPECT_EQ(Resolve(dir / "dAtA/fourth.txt"), "<none>");
    QV::ResolvedPath out;
    // Only "DATA" has a "Sub" folder, so the new file's place is decided by which candidate can
    // complete the folder path.
    ASSERT_TRUE(qv_PathResolver_Resolve((dir / "daTa/sub/new.txt").c_str(), QV::PathLeaf::Create, out));
    EXPECT_EQ(out.native, dir / "DATA/Sub/new.txt");
}

}  // namespace
