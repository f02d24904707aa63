// Whole-file helpers (copying a byte range, comparing files, making a file writable) and the folder
// check, through the file layer on a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/files/io/qv_FileWhole.h"
#include "files_test_support.h"

namespace files_whole_test {

using qv_files_test::ReadBytes;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

class FileWhole : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        source = dir / "source.bin";
        for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
        WriteBytes(source, text);
    }
    TempFolder dir;
    std::string source;
    std::string text;
};

TEST_F(FileWhole, CopyRangeCopiesWhatWasAskedOrRefusesWithItsCode) {
    const std::string out = dir / "out.bin";
    struct Case {
        std::uint32_t start;
        std::uint32_t length;
        int result;
        std::string copied;
    };
    const Case cases[] = {
        {0, 0, 0, text},                          // everything
        {100, 2500, 0, text.substr(100, 2500)},   // pieces of 1,024 and a rest
        {2999, 0, 0, text.substr(2999)},          // from start to the end
        {3001, 0, 21, ""},                        // start beyond the size
        {2000, 1001, 21, ""},                     // start plus length beyond it
        {0, 3001, 21, ""},                        // length beyond it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_File_CopyRange(source.c_str(), out.c_str(), c.start, c.length), c.result) << c.start << "+" << c.length;
        if (c.result == 0) {
            EXPECT_EQ(ReadBytes(out), c.copied) << c.start << "+" << c.length;
        }
    }
    EXPECT_EQ(qv_File_CopyRange((dir / "missing.bin").c_str(), out.c_str(), 0, 0), 20);
    EXPECT_EQ(qv_File_CopyRange(source.c_str(), (dir / "no/such/folder/out.bin").c_str(), 0, 0), 20);
}

TEST_F(FileWhole, CompareLooksAtContentsAndSizes) {
    const std::string same = dir / "same.bin";
    const std::string other = dir / "other.bin";
    WriteBytes(same, text);
    std::string changed = text;
    changed[2500] = '#';
    WriteBytes(other, changed);
    EXPECT_TRUE(qv_File_Compare(source.c_str(), same.c_str(), true));
    EXPECT_TRUE(qv_File_Compare(source.c_str(), same.c_str(), false));
    EXPECT_FALSE(qv_File_Compare(source.c_str(), other.c_str(), true));
    EXPECT_FALSE(qv_File_Compare(source.c_str(), other.c_str(), false));
    // Two missing files have the same CRC (0): equal for the quick form, unequal when read.
    const std::string a = dir / "a.none";
    const std::string b = dir / "b.none";
    EXPECT_TRUE(qv_File_Compare(a.c_str(), b.c_str(), true));
    EXPECT_FALSE(qv_File_Compare(a.c_str(), b.c_str(), false));
}

TEST_F(FileWhole, MakeWritableGivesTheOwnerWritePermission) {
    ASSERT_EQ(::chmod(source.c_str(), 0444), 0);
    EXPECT_TRUE(qv_File_MakeWritable(source.c_str()));
    struct stat st {};
    ASSERT_EQ(::stat(source.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_FALSE(qv_File_MakeWritable((dir / "missing.bin").c_str()));
}

TEST_F(FileWhole, FolderExistsAsksAboutThePathAloneWithoutChangingTheCurrentFolder) {
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    ::mkdir((dir / "Sub").c_str(), 0755);
    EXPECT_TRUE(qv_FolderExists(dir.Path().c_str()));
    EXPECT_TRUE(qv_FolderExists((dir / "SUB").c_str()));  // letter case as the file layer resolves it
    EXPECT_FALSE(qv_FolderExists(source.c_str()));        // a file is not a folder
    EXPECT_FALSE(qv_FolderExists((dir / "none").c_str()));
    EXPECT_FALSE(qv_FolderExists(""));
    EXPECT_FALSE(qv_FolderExists(nullptr));
    char after[4096];
    ASSERT_NE(::getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
}

}  // namespace files_whole_test
