// The process folders: the start folder, the executable's folder and the path slots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "engine/files/paths/qv_ProcessFolders.h"
#include "engine/system/diag/qv_Error.h"

// Passes paths to the process folder functions and compares the folder text, the returned index
// and the working directory. The first test cuts literal paths, with either kind of separator or
// none; the second takes the real folders from getcwd and /proc/self/exe and moves the process
// between them. The functions keep their folders between calls without a handle, so each check
// depends on the call before it.
TEST(ProcessFolders, TheExecutablePathIsCutAtItsLastSeparator) {
    struct Case {
        const char* path;
        const char* folder;
        std::int32_t index;
    } const cases[] = {
        {"/usr/games/wrakk", "/usr/games", 10},
        {"C:\\Games\\Deep\\game.exe", "C:\\Games\\Deep", 13},
        {"game.exe", "", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_Folders_SetExecutablePath(c.path), c.index) << c.path;
        EXPECT_STREQ(qv_Folders_GetExecutableFolder(), c.folder) << c.path;
    }
    // The last case above left the executable folder empty, which this check relies on.
    EXPECT_FALSE(qv_Folders_GoToExecutableFolder()) << "an empty folder is not entered";
}

TEST(ProcessFolders, InitTakesBothFoldersAndEitherCanBeEnteredAgain) {
    char here[PATH_MAX];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    char exe[PATH_MAX];
    // readlink adds no terminating zero, so the text is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(length, 0);
    const std::string exe_folder = std::string(exe, static_cast<std::size_t>(length)).substr(0, std::string(exe, static_cast<std::size_t>(length)).rfind('/'));

    // The separator's index equals the length of the folder before it.
    EXPECT_EQ(qv_Folders_Init(), static_cast<std::int32_t>(exe_folder.size()));
    EXPECT_STREQ(qv_Folders_GetStartFolder(), here);
    EXPECT_EQ(qv_Folders_GetExecutableFolder(), exe_folder);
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
    // Going back also restores the working directory for tests that run later.
    ASSERT_TRUE(qv_Folders_GoToStartFolder());
    ASSERT_NE(::getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, here);
    qv_Folders_Shutdown();
    EXPECT_EQ(qv_Folders_GetPathSlot(0), nullptr);
}
