// The file layer's folder listing as the console's "qv_Dir" uses it.
#include "engine/files/io/qv_FileConsoleListing.h"

#include "engine/files/io/qv_FileIO.h"
#include "files_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

// The listing interface takes a plain function and an untyped user pointer, so the lambda captures
// nothing and casts the pointer back to the vector. Names are gathered during the call, then
// sorted so that the order in which the disk lists its entries does not matter.
std::vector<std::string> Listed(const std::string& folder, const char* pattern) {
    std::vector<std::string> names;
    qv_File_GetConsoleListing()->list_files(
        folder.c_str(), pattern, [](const char* name, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(name); },
        &names);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileConsoleListing, ListsFilesOfTheFolderOrOfAFolderInThePattern) {
    qv_File_Init();
    TempFolder dir;
    WriteBytes(dir / "a.cfg", "x");
    WriteBytes(dir / "b.txt", "x");
    std::filesystem::create_directory(dir.Path() + "/Sub");
    WriteBytes(dir / "Sub/c.cfg", "x");
    EXPECT_EQ(Listed(dir.Path(), "*.*"), (std::vector<std::string>{"a.cfg", "b.txt"}));  // files only
    EXPECT_EQ(Listed(dir.Path(), "*.CFG"), (std::vector<std::string>{"a.cfg"}));
    // The pattern brings its own folder part here, and "sub" finds the stored "Sub" in spite of
    // its letter case. The name handed back is "c.cfg", without that folder.
    EXPECT_EQ(Listed(dir.Path(), "sub\\*.*"), (std::vector<std::string>{"c.cfg"}));
    EXPECT_TRUE(Listed(dir.Path(), "missing\\*.*").empty());
    EXPECT_STREQ(qv_File_GetConsoleListing()->startup_folder(), qv_File_GetSavedWorkingFolder());
}

}  // namespace
