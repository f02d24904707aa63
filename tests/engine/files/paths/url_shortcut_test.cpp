// Internet shortcut files written through the file layer.
#include "engine/files/paths/qv_PCSystemShortcut.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Error.h"
#include "files_test_support.h"

#include <gtest/gtest.h>

namespace qv_pcsystem_shortcut_test {

using qv_files_test::Exists;
using qv_files_test::ReadBytes;
using qv_files_test::TempFolder;

// Writes shortcuts into a temporary folder and compares the resulting .url file byte for byte, or
// checks that a refused call leaves no file. The file layer is initialised once for the suite,
// before the first write. The second argument chooses the kind: true writes an internet shortcut,
// false asks for a shell link, which is refused.
class PCSystemShortcut : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qv_File_Init(); }
};

TEST_F(PCSystemShortcut, TheFolderMayEndWithASeparatorOrNot) {
    TempFolder folder;
    const std::string expected = "[InternetShortcut]\r\nURL=http://example.test/\r\n";
    // The three spellings lead to the same Home.url, so the separator is neither doubled nor
    // required. The description passed in does not appear in the expected text.
    for (const std::string& given : {folder.Path(), folder.Path() + "/", folder.Path() + "\\"}) {
        ASSERT_TRUE(qv_System_WriteShortcut("http://example.test/", true, given.c_str(), "Home", "description",
                                            nullptr, nullptr, 0))
            << given;
        EXPECT_EQ(ReadBytes(folder / "Home.url"), expected) << given;
    }
}

TEST_F(PCSystemShortcut, AnIconAddsItsFileAndIndex) {
    TempFolder folder;
    ASSERT_TRUE(qv_System_WriteShortcut("http://x.test/", true, folder.Path().c_str(), "Site", nullptr, nullptr,
                                        "C:\\game\\icon.ico", 3));
    EXPECT_EQ(ReadBytes(folder / "Site.url"),
              "[InternetShortcut]\r\nURL=http://x.test/\r\nIconFile=C:\\game\\icon.ico\r\nIconIndex=3\r\n");
}

TEST_F(PCSystemShortcut, NamesWithSeparatorsAndShellLinksAreRefused) {
    TempFolder folder;
    // A name must be a plain file name: a parent step, either separator, an absolute path and an
    // empty name are refused.
    for (const char* name : {"../Home", "sub\\Home", "/etc/x", ""}) {
        EXPECT_FALSE(qv_System_WriteShortcut("http://x.test/", true, folder.Path().c_str(), name, nullptr, nullptr,
                                             nullptr, 0))
            << name;
    }
    EXPECT_FALSE(qv_System_WriteShortcut("http://x.test/", true, "", "Home", nullptr, nullptr, nullptr, 0));
    EXPECT_FALSE(qv_System_WriteShortcut("http://x.test/", true, nullptr, "Home", nullptr, nullptr, nullptr, 0));
    // This is where "../Home" would have landed, beside the temporary folder.
    EXPECT_FALSE(Exists(folder.Path() + "/../Home.url"));

    EXPECT_FALSE(qv_System_WriteShortcut("/usr/bin/game", false, folder.Path().c_str(), "Game", "Play", "/usr/bin",
                                         nullptr, 0));
    // The error is read straight after the refusal, before another call can replace it.
    EXPECT_EQ(qv_Error_GetCurrent(), 69);
    EXPECT_FALSE(Exists(folder / "Game.lnk"));

    // A folder that is not there: the file cannot be created.
    EXPECT_FALSE(qv_System_WriteShortcut("http://x.test/", true, (folder / "missing").c_str(), "Home", nullptr,
                                         nullptr, nullptr, 0));
}

}  // namespace qv_pcsystem_shortcut_test
