// System information and shell services of the headless layer.
#include "platform/win32/qvWin_Shell.h"
#include "platform/win32/qvWin_SystemInfo.h"
#include "platform/win32/qvWin_Window.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qvwin_sysinfo_shell_test {

using qv_test::ScopedEnv;

TEST(QvWinSystemInfo, MemoryFiguresAreConsistent) {
    qvWinMemoryStatus status;
    ASSERT_TRUE(qvWin_GlobalMemoryStatusEx(&status));
    EXPECT_GT(status.totalPhys, 0u);
    // The figures change from machine to machine and from moment to moment, so only their
    // relations are checked. The page file total includes the physical memory and may equal it, as
    // without swap. Available address space is strictly less than the total, because the running
    // test already uses some.
    EXPECT_LE(status.availPhys, status.totalPhys);
    EXPECT_GE(status.totalPageFile, status.totalPhys);
    EXPECT_LE(status.memoryLoad, 100u);
    EXPECT_GT(status.totalVirtual, 0u);
    EXPECT_LT(status.availVirtual, status.totalVirtual);
}

TEST(QvWinSystemInfo, TheVirtualDisplayHasOneAdapter) {
    qvWinDisplayDevice device;
    ASSERT_TRUE(qvWin_EnumDisplayDevices(0, &device));
    EXPECT_STREQ(device.deviceString, qvWin_DefaultDisplay().adapterName);
    EXPECT_TRUE(device.stateFlags & QVWIN_DISPLAY_DEVICE_PRIMARY_DEVICE);
    // There is one adapter, at index 0. The failure at index 1 is what ends a caller's loop over
    // the devices.
    EXPECT_FALSE(qvWin_EnumDisplayDevices(1, &device));
}

TEST(QvWinSystemInfo, UserNameIsTheEffectiveUsersLogin) {
    // The expected name comes from the user database through the effective user id, so it does not
    // depend on variables such as USER.
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    char name[64];
    std::uint32_t size = sizeof name;
    ASSERT_TRUE(qvWin_GetUserName(name, &size));
    EXPECT_STREQ(name, pw->pw_name);
    // On return the size includes the terminator, as in Win32.
    EXPECT_EQ(size, std::strlen(pw->pw_name) + 1);
    // One byte has room for the terminator alone, so any name that is not empty must fail.
    char tiny[1];
    size = sizeof tiny;
    EXPECT_FALSE(qvWin_GetUserName(tiny, &size));
}

TEST(QvWinShell, SpecialFoldersFollowTheXdgFolders) {
    // These folders need not exist; the test is about how the paths are put together.
    ScopedEnv home("HOME", "/home/someone");
    ScopedEnv documents("XDG_DOCUMENTS_DIR", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", "/elsewhere/config");
    // The XDG rules accept absolute paths only, so this value is passed over and the default under
    // HOME is expected.
    ScopedEnv data("XDG_DATA_HOME", "relative/is/ignored");
    std::string path;
    ASSERT_TRUE(qvWin_GetSpecialFolderPath(QVWIN_CSIDL_PERSONAL, &path));
    EXPECT_EQ(path, "/home/someone/Documents");
    ASSERT_TRUE(qvWin_GetSpecialFolderPath(QVWIN_CSIDL_APPDATA, &path));
    EXPECT_EQ(path, "/elsewhere/config");
    ASSERT_TRUE(qvWin_GetSpecialFolderPath(QVWIN_CSIDL_LOCAL_APPDATA, &path));
    EXPECT_EQ(path, "/home/someone/.local/share");
    // Windows and system folders have no counterpart here, so the call fails and does not make up
    // a path.
    EXPECT_FALSE(qvWin_GetSpecialFolderPath(QVWIN_CSIDL_WINDOWS, &path));
    EXPECT_FALSE(qvWin_GetSpecialFolderPath(QVWIN_CSIDL_SYSTEM, &path));
}

TEST(QvWinShell, ModulePathIsThisProgram) {
    std::string path;
    ASSERT_TRUE(qvWin_GetModuleFileName(&path));
    // Compares the last part alone, since the build folder differs between machines. Renaming the
    // test program means changing this text.
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "qvplat_win32_tests");
}

TEST(QvWinShell, WebAddressesOpenWithXdgOpenFromPath) {
    // The blank in the folder's name is there to make quoting necessary.
    const qv_test::TempFolder temp("qvwin shell");
    ASSERT_FALSE(temp.Path().empty());
    const std::string& folder = temp.Path();
    const std::string opener = folder + "/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\n";
    // The file needs its execute bit to be found as a program on PATH.
    chmod(opener.c_str(), 0755);
    std::string command;
    {
        // PATH holds just this folder, so an xdg-open installed on the machine cannot be found
        // instead. The %1 in the result marks where the address goes.
        ScopedEnv path("PATH", folder.c_str());
        ASSERT_TRUE(qvWin_GetHttpOpenCommand(&command));
        EXPECT_EQ(command, "\"" + opener + "\" %1");  // the folder has a blank: the path is quoted
    }
    {
        ScopedEnv path("PATH", "/nonexistent-folder-qv");
        EXPECT_FALSE(qvWin_GetHttpOpenCommand(&command));
    }
}

}  // namespace qvwin_sysinfo_shell_test
