// Named mutexes (advisory file locks in a private folder) and argument-vector process starts.
#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_Mutex.h"
#include "platform/win32/qvWin_Process.h"
#include "platform/win32/qvWin_Window.h"
#include "tests/support/child_process.h"
#include "tests/support/os_helpers.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvwin_mutex_process_test {

using qv_test::ReadAll;
using qv_test::ScopedEnv;
using qv_test::TempFolder;
using qv_test::WaitForExitKeepingIt;

// Points the runtime folder variable at a fresh folder for each test. Member order matters: m_env
// reads the path of m_runtime, so the folder must be built first, and destruction in reverse order
// keeps it until the variable has been dealt with.
class QvWinMutex : public ::testing::Test {
protected:
    TempFolder m_runtime{"qvwin_runtime"};
    ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime.Path().c_str()};
    const std::string& m_folder = m_runtime.Path();
};

TEST_F(QvWinMutex, LockFilesLiveInAPrivateFolderUnderASafeName) {
    // With TMPDIR unset the per-user folder lands under /tmp, which the expected path further down
    // relies on.
    ScopedEnv no_temp("TMPDIR", nullptr);
    // Backslash, colon and blank each become one underscore, so ": " turns into two. The name can
    // then hold no path separator and stays inside the lock folder.
    EXPECT_EQ(qvWin_MutexFileName("Global\\Wrakkmonger: Deep Havoc"), "Global_Wrakkmonger__Deep_Havoc.lock");
    EXPECT_EQ(qvWin_MutexFileName("../x"), "_._x.lock");  // no separator, no leading dot
    std::string folder;
    ASSERT_TRUE(qvWin_GetLockFolder(&folder));
    EXPECT_EQ(folder, m_folder);

    // A runtime folder that others may enter is not used: the per-user folder is taken instead.
    chmod(m_folder.c_str(), 0755);
    ASSERT_TRUE(qvWin_GetLockFolder(&folder));
    EXPECT_EQ(folder, "/tmp/ferrowood-" + std::to_string(geteuid()));
    struct stat st{};
    // lstat reports on the entry itself, so a link to some private folder would not pass for one.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    chmod(m_folder.c_str(), 0700);
}

TEST_F(QvWinMutex, APlantedLinkIsNotFollowed) {
    // The target is left missing on purpose. An open that followed the link would create it, so
    // its absence at the end shows that nothing was written through the link.
    const std::string target = m_folder + "/elsewhere";
    ASSERT_EQ(symlink(target.c_str(), (m_folder + "/" + qvWin_MutexFileName("Global\\Linked")).c_str()), 0);
    EXPECT_EQ(qvWin_CreateMutex("Global\\Linked", true), nullptr);
    struct stat st{};
    EXPECT_NE(stat(target.c_str(), &st), 0);
}

TEST_F(QvWinMutex, TheLockBelongsToTheFirstProcessUntilItEnds) {
    // Two pipes set the order between the processes: "ready" tells the parent that the child has
    // tried to take the lock, and "release" keeps the child alive until the parent has looked.
    // They must exist before the child starts, so that both sides share them.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    qv_test::ChildProcess first([&] {
        qvWinHANDLE handle = qvWin_CreateMutex("Global\\Shared", true);
        // A handle alone does not prove ownership, because creating a mutex that exists also
        // returns one. The last error separates the two and has to be read before another call can
        // change it.
        const char ok = handle && qvWin_GetLastError() == QVWIN_ERROR_SUCCESS ? 'y' : 'n';
        [[maybe_unused]] ssize_t n = write(ready[1], &ok, 1);
        char go;
        // Blocks while holding the lock. The handle is not closed here, because the test is about
        // the lock ending with its process.
        n = read(release[0], &go, 1);
    });
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    qvWinHANDLE opened = qvWin_OpenMutex("Global\\Shared");
    EXPECT_NE(opened, nullptr);
    // A second creation succeeds with a usable handle although another process owns the lock.
    // Callers that want a single instance must look at the last error, not at the handle.
    qvWinHANDLE created = qvWin_CreateMutex("Global\\Shared", true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(qvWin_GetLastError(), QVWIN_ERROR_ALREADY_EXISTS);

    ASSERT_EQ(write(release[1], "x", 1), 1);
    // Waits for the child to end. Sending the release byte alone would leave a race between its
    // exit and the next open.
    first.Finish();

    // Gone with its process: nobody holds it, so it does not exist, and creating it now takes it.
    EXPECT_EQ(qvWin_OpenMutex("Global\\Shared"), nullptr);
    // The handles "opened" and "created" are still open at this point, yet they do not hold the
    // lock, so this creation is a fresh one.
    qvWinHANDLE mine = qvWin_CreateMutex("Global\\Shared", true);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(qvWin_GetLastError(), QVWIN_ERROR_SUCCESS);
    for (qvWinHANDLE h : {opened, created, mine}) EXPECT_TRUE(qvWin_CloseHandle(h));
    // The handle was closed in the loop above, so a second close must be refused.
    EXPECT_FALSE(qvWin_CloseHandle(mine));
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// Neither folder is private: the runtime folder is open to others, and the per-user folder's name in the
// temporary folder is taken by a plain file.
class QvWinMutexWithoutFolder : public ::testing::Test {
protected:
    // Runs after all members are built, so both folders and both variables are in place. Mode 0755
    // rules out the runtime folder, and the file takes the name of the per-user one. The stream is
    // a temporary and is closed by the end of its statement.
    void SetUp() override {
        chmod(m_runtime.Path().c_str(), 0755);
        const std::string blocker = m_temp.Path() + "/ferrowood-" + std::to_string(geteuid());
        std::ofstream(blocker) << "not a folder";
    }
    TempFolder m_runtime{"qvwin_runtime"};
    TempFolder m_temp{"qvwin_temp"};
    ScopedEnv m_runtime_env{"XDG_RUNTIME_DIR", m_runtime.Path().c_str()};
    ScopedEnv m_temp_env{"TMPDIR", m_temp.Path().c_str()};
    // Socket names are shared by the whole machine: one of our own.
    const std::string m_name = "Global\\Fallback-" + std::to_string(getpid());
};

TEST_F(QvWinMutexWithoutFolder, ALockSocketStandsInForTheLockFileUntilItsProcessEnds) {
    // The premise of the test: if a folder were found, a lock file would be used and the checks
    // below would say nothing about sockets. Null is accepted when the path itself is not wanted.
    ASSERT_FALSE(qvWin_GetLockFolder(nullptr));
    EXPECT_EQ(qvWin_OpenMutex(m_name.c_str()), nullptr);  // nobody holds it yet
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    // Uses the same two-pipe order as the lock file test: report whether the creation was a fresh
    // one, then block, so that the socket stays held while the parent looks.
    qv_test::ChildProcess holder([&] {
        qvWinHANDLE handle = qvWin_CreateMutex(m_name.c_str(), true);
        const char ok = handle && qvWin_GetLastError() == QVWIN_ERROR_SUCCESS ? 'y' : 'n';
        QV_CHILD_CHECK(write(ready[1], &ok, 1) == 1);
        char go;
        QV_CHILD_CHECK(read(release[0], &go, 1) == 1);
    });
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    qvWinHANDLE opened = qvWin_OpenMutex(m_name.c_str());
    EXPECT_NE(opened, nullptr);
    // Callers see the same answers as with a lock file: a handle, and ALREADY_EXISTS as the last
    // error.
    qvWinHANDLE created = qvWin_CreateMutex(m_name.c_str(), true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(qvWin_GetLastError(), QVWIN_ERROR_ALREADY_EXISTS);

    ASSERT_EQ(write(release[1], "x", 1), 1);
    holder.Finish();

    // The name went with the process: looking does not keep it, creating takes it.
    EXPECT_EQ(qvWin_OpenMutex(m_name.c_str()), nullptr);
    // Both handles made during the child's life are still open. If either had bound the socket,
    // the name would still be taken and this would report ALREADY_EXISTS.
    qvWinHANDLE mine = qvWin_CreateMutex(m_name.c_str(), true);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(qvWin_GetLastError(), QVWIN_ERROR_SUCCESS);
    for (qvWinHANDLE h : {opened, created, mine}) EXPECT_TRUE(qvWin_CloseHandle(h));
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
    // No lock file was made.
    struct stat st{};
    EXPECT_NE(stat((m_runtime.Path() + "/" + qvWin_MutexFileName(m_name.c_str())).c_str(), &st), 0);
}

class QvWinProcess : public ::testing::Test {
protected:
    TempFolder m_temp{"qvwin_process"};
    const std::string& m_folder = m_temp.Path();
};

TEST_F(QvWinProcess, ArgumentsArriveExactlyAsGiven) {
    const std::string echo = qv_test::WriteArgvEcho(m_folder);
    const std::string out = m_folder + "/out";
    // The first entry is the program and the second its output file, so four arguments are left to
    // be echoed, the "4" expected below. Blanks, quotes, a semicolon and a variable would each
    // come out changed if the arguments were joined into one command line or passed through a
    // shell. The null ends the list.
    const char* argv[] = {echo.c_str(), out.c_str(), "a b", "\"quoted\"", "x; rm -rf /", "$HOME", nullptr};
    qvWinProcessInfo info = {};
    ASSERT_TRUE(qvWin_CreateProcess(argv, false, false, &info));
    ASSERT_GT(info.process, 0);
    // Process and thread carry the same number, so the thread field can be handed to
    // qvWin_ResumeThread.
    EXPECT_EQ(info.thread, info.process);
    ASSERT_TRUE(WaitForExitKeepingIt(info.process));
    EXPECT_FALSE(qvWin_IsProcessRunning(info.process));
    EXPECT_EQ(ReadAll(out), "4\n[a b]\n[\"quoted\"]\n[x; rm -rf /]\n[$HOME]\n");
}

TEST_F(QvWinProcess, ASuspendedStartRunsOnlyWhenResumed) {
    const std::string marker = m_folder + "/ran";
    const char* argv[] = {"touch", marker.c_str(), nullptr};
    qvWinProcessInfo info = {};
    ASSERT_TRUE(qvWin_CreateProcess(argv, true, false, &info));
    struct stat st{};
    EXPECT_NE(stat(marker.c_str(), &st), 0);
    EXPECT_TRUE(qvWin_IsProcessRunning(info.process));  // stopped is not ended
    // The result is the suspend count before the call, as in Win32: 1 for a process that was
    // started suspended.
    EXPECT_EQ(qvWin_ResumeThread(info.thread), 1);
    ASSERT_TRUE(WaitForExitKeepingIt(info.process));
    EXPECT_EQ(stat(marker.c_str(), &st), 0);
    EXPECT_FALSE(qvWin_IsProcessRunning(info.process));
    // Zero must be refused and not passed on as a process number: to the POSIX kill call, 0 means
    // the caller's whole process group.
    EXPECT_EQ(qvWin_ResumeThread(0), -1);
}

TEST_F(QvWinProcess, StartsThatCannotRunFail) {
    qvWinProcessInfo info = {};
    const char* missing[] = {"no-such-program-qv", nullptr};
    EXPECT_FALSE(qvWin_CreateProcess(missing, false, false, &info));
    EXPECT_EQ(qvWin_GetLastError(), QVWIN_ERROR_FILE_NOT_FOUND);

    // Executable but not a program: the exec itself fails, and that is reported, not a start.
    const std::string junk = m_folder + "/junk";
    // Neither a loadable program nor a script with an interpreter line. Some exec calls, such as
    // execvp, hand a file like this to the shell, which would look like a successful start.
    std::ofstream(junk) << "\x7f" << "not a program";
    chmod(junk.c_str(), 0755);
    const char* bad[] = {junk.c_str(), nullptr};
    EXPECT_FALSE(qvWin_CreateProcess(bad, false, false, &info));
    // Without a record the start takes the detached way, and the exec failure has to come back to
    // the caller there too.
    EXPECT_FALSE(qvWin_CreateProcess(bad, false, false, nullptr));

    // A suspended start needs the record, since the caller would otherwise have no number to
    // resume it with.
    const char* suspended_without_record[] = {"true", nullptr};
    EXPECT_FALSE(qvWin_CreateProcess(suspended_without_record, true, false, nullptr));
    EXPECT_FALSE(qvWin_CreateProcess(nullptr, false, false, &info));
}

TEST_F(QvWinProcess, ADetachedStartLeavesNothingToCollect) {
    const std::string marker = m_folder + "/detached";
    const char* argv[] = {"touch", marker.c_str(), nullptr};
    ASSERT_TRUE(qvWin_CreateProcess(argv, false, false, nullptr));
    // The intermediate process has been collected; this process has no child left.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace qvwin_mutex_process_test
