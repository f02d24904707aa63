// The PC toolbox: single instance, browser command, web addresses, processes and system queries.
#include "engine/system/platform/qv_PCSystem.h"

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_Registry.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/platform/qv_Window.h"
#include "platform/win32/qvWin_Messages.h"
#include "tests/support/child_process.h"
#include "tests/support/os_helpers.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qv_pcsystem_test {

using qv_test::ReadAll;
using qv_test::ScopedEnv;
using qv_test::TempFolder;

// Waits for the process to end without collecting it (the running test collects it).
void WaitForExit(const qvProcess& record) { qv_test::WaitForExitKeepingIt(record.process); }

// Stores the value under a null name, which is the default value of the key below
// HKEY_CLASSES_ROOT. A failed ASSERT_TRUE leaves just this helper, so the calling test goes on and
// its own checks run without the entry.
void SetClassCommand(const char* key, const char* value) {
    ASSERT_TRUE(qv_Reg_WriteString(key, QVWIN_HKEY_CLASSES_ROOT, nullptr, value)) << key;
}

// Gives each browser test an empty key store held in memory. The store is shared by the whole
// process, so it is emptied before and after each test; a class entry left behind would change
// which browser command the next test finds.
class PCSystemRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        qvWin_Reg_SetMemoryOnly(true);
        qvWin_Reg_Clear();
    }
    void TearDown() override { qvWin_Reg_Clear(); }
    TempFolder m_folder;
};

// ---- Single instance ---------------------------------------------------------------------------------

TEST(PCSystem, TheSecondInstanceFindsTheFirstUntilItEnds) {
    // The claim belongs to a process, so the test needs two: the outer child looks on while an
    // inner one, "first", holds the claim. The private XDG_RUNTIME_DIR is set before the inner
    // process starts, so both look for the guard in the same folder.
    qv_test::RunInChild([] {
        TempFolder runtime;
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path().c_str());
        // "ready" carries the inner process's answer out, and "release" keeps that process alive.
        // Its blocking read on release[0] lasts until a byte is written below, so the claim is
        // still held during the checks in between.
        int ready[2], release[2];
        QV_CHILD_CHECK(pipe(ready) == 0 && pipe(release) == 0);
        qv_test::ChildProcess first([&] {
            // The claim returns true when an instance already existed. The first claimer therefore
            // gets false and sends 'y'.
            const char claimed = qv_System_ClaimSingleInstance() ? 'x' : 'y';  // nobody had it
            [[maybe_unused]] ssize_t n = write(ready[1], &claimed, 1);
            char go;
            n = read(release[0], &go, 1);
        });
        char claimed = 0;
        QV_CHILD_CHECK(read(ready[0], &claimed, 1) == 1 && claimed == 'y');
        QV_CHILD_CHECK(qv_System_IsInstanceRunning());
        QV_CHILD_CHECK(qv_System_ClaimSingleInstance());  // already existed
        QV_CHILD_CHECK(write(release[1], "x", 1) == 1);
        // Finish comes before the next query because the claim lasts until its owner has ended.
        // Asking earlier could still find the first instance.
        QV_CHILD_CHECK(first.Finish().Succeeded());
        QV_CHILD_CHECK(!qv_System_IsInstanceRunning());
        QV_CHILD_CHECK(!qv_System_ClaimSingleInstance());  // ours now
        // A process's own claim counts as a running instance too.
        QV_CHILD_CHECK(qv_System_IsInstanceRunning());
    });
}

// Tries the call with no window and then with one named kQvApplicationTitle. The name is set
// before the window is created, and the window handle must be the foreground window after the
// second call.
TEST(PCSystem, ActivatingTheRunningInstanceBringsItsWindowForward) {
    qv_test::RunInChild([] {
        qv_Log_Disable();
        qv_System_ActivateRunningInstance();  // no window anywhere: nothing happens
        QV_CHILD_CHECK(qvWin_GetForegroundWindow() == nullptr);
        qv_Window_SetName(kQvApplicationTitle);
        QV_CHILD_CHECK(qv_Window_Create(320, 200) == 0);
        qv_System_ActivateRunningInstance();
        QV_CHILD_CHECK(qvWin_GetForegroundWindow() == qv_Window_GetHandle());
    });
}

// ---- Browser command and web addresses ------------------------------------------------------------------

TEST_F(PCSystemRegistry, TheBrowserCommandComesFromTheHttpClassThenTheHtmClass) {
    // With no usable folder in PATH the xdg-open fallback cannot be found, so an empty registry
    // gives null.
    ScopedEnv path("PATH", "/nonexistent-qv");
    EXPECT_EQ(qv_System_GetBrowserCommand(), nullptr);

    // The lookup takes two steps here: the default value of ".htm" names the class "htmlfile", and
    // the command is read from that class's shell\open\command key.
    SetClassCommand(".htm", "htmlfile");
    SetClassCommand("htmlfile\\shell\\open\\command", "viewer \"%1\"");
    ASSERT_NE(qv_System_GetBrowserCommand(), nullptr);
    EXPECT_STREQ(qv_System_GetBrowserCommand(), "viewer \"%1\"");

    // The ".htm" entries are still present, so this also shows that the http class wins over them.
    // Its shell key has the default "launch", which leads to shell\launch\command; the command
    // under "open" is passed over although it exists.
    SetClassCommand("http\\shell", "launch");  // the default verb names the command key
    SetClassCommand("http\\shell\\launch\\command", "browser --new %1");
    SetClassCommand("http\\shell\\open\\command", "not this one");
    EXPECT_STREQ(qv_System_GetBrowserCommand(), "browser --new %1");
}

TEST_F(PCSystemRegistry, WithoutARegisteredBrowserXdgOpenIsUsed) {
    const std::string opener = m_folder.Path() + "/xdg-open";
    // The temporary stream closes the file at the end of this statement, so the script is complete
    // before chmod makes it executable.
    std::ofstream(opener) << "#!/bin/sh\n";
    chmod(opener.c_str(), 0755);
    ScopedEnv path("PATH", m_folder.Path().c_str());
    ASSERT_NE(qv_System_GetBrowserCommand(), nullptr);
    // The fallback is returned as the full path found through PATH with " %1" added, so it has the
    // same form as a registered command.
    EXPECT_EQ(std::string(qv_System_GetBrowserCommand()), opener + " %1");
}

// Double quotes group words and are dropped, \" gives a literal quote, and other backslashes stay,
// as Windows paths need. An empty pair of quotes still makes an argument: a "" b gives three. The
// semicolon in x;y is ordinary text. Empty and null texts give no arguments.
TEST(PCSystem, CommandTextsSplitWithoutAShell) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"browser %1", {"browser", "%1"}},
        {"  \"C:\\Program Files\\Browser\\b.exe\"  -url \"%1\"", {"C:\\Program Files\\Browser\\b.exe", "-url", "%1"}},
        {"a \"\" b", {"a", "", "b"}},
        {"say \\\"hi\\\" x;y", {"say", "\"hi\"", "x;y"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_System_SplitCommandLine(c.text), c.args) << c.text;
    EXPECT_TRUE(qv_System_SplitCommandLine(nullptr).empty());
}

// The address holds a space, quotes and a semicolon, which a shell or a second split would break
// apart. It must reach the program as one unchanged argument, wherever the command places it.
TEST_F(PCSystemRegistry, TheAddressIsAlwaysExactlyOneArgument) {
    // The echo program writes to the file named by its first argument, then lists the count and
    // the text of the arguments after it. That is why the expected count is 2 and leaves out the
    // output path.
    const std::string echo = qv_test::WriteArgvEcho(m_folder.Path());
    const std::string out = m_folder.Path() + "/out";
    const char* address = "http://example.test/a b?\"q\"=1;rm -rf ~";

    // "%1" inside an argument: replaced there, the rest of the command kept.
    SetClassCommand("http\\shell\\open\\command", (echo + " " + out + " --url=%1 --new-window").c_str());
    qvProcess record = {};
    ASSERT_TRUE(qv_System_OpenUrl(address, false, false, &record));
    // The output can be read once the process has ended. The wait leaves the process uncollected,
    // so that qv_Process_IsRunning can still find it ended and answer false.
    WaitForExit(record);
    EXPECT_FALSE(qv_Process_IsRunning(&record));
    EXPECT_EQ(ReadAll(out), std::string("2\n[--url=") + address + "]\n[--new-window]\n");

    // No "%1": the address is appended as the last argument.
    SetClassCommand("http\\shell\\open\\command", (echo + " " + out + " --new-window").c_str());
    // The scheme is accepted in capitals, and the address is passed on with its capitals kept.
    ASSERT_TRUE(qv_System_OpenUrl("HTTPS://example.test/x", false, false, &record));
    WaitForExit(record);
    // Called for its effect on the ended process, which the wait above left uncollected; the
    // answer is not needed.
    qv_Process_IsRunning(&record);
    EXPECT_EQ(ReadAll(out), "2\n[--new-window]\n[HTTPS://example.test/x]\n");
}

TEST_F(PCSystemRegistry, OnlyWebAddressesAreOpened) {
    const std::string marker = m_folder.Path() + "/ran";
    SetClassCommand("http\\shell\\open\\command", ("touch " + marker + " %1").c_str());
    for (const char* url : {"file:///etc/passwd", "ftp://x", "javascript:alert(1)", "-http://x", "http:/x", "", "htt"}) {
        EXPECT_FALSE(qv_System_OpenUrl(url, false, false, nullptr)) << url;
    }
    EXPECT_FALSE(qv_System_OpenUrl(nullptr, false, false, nullptr));
    struct stat st{};
    EXPECT_NE(stat(marker.c_str(), &st), 0);
}

// ---- Processes ----------------------------------------------------------------------------------------------

TEST(PCSystem, RunCommandResults) {
    EXPECT_EQ(qv_System_RunCommand(nullptr, false, false, nullptr), 0);
    const char* empty[] = {nullptr};
    EXPECT_EQ(qv_System_RunCommand(empty, false, false, nullptr), 0);
    const char* missing[] = {"no-such-program-qv", nullptr};
    EXPECT_EQ(qv_System_RunCommand(missing, false, false, nullptr), 0);
    const char* ok[] = {"true", nullptr};
    EXPECT_EQ(qv_System_RunCommand(ok, true, false, nullptr), 1);  // minimised means nothing here
}

// A suspended process can be resumed only through its record, so asking for one without a record
// is an error. The two children show both error modes: by default an exception is thrown, and with
// qv_SetContinueAfterError(true) the call returns -1. The setting stays in the second child.
TEST(PCSystem, ASuspendedStartWithoutARecordIsAFatalError) {
    qv_test::RunInChild([] {
        const char* argv[] = {"true", nullptr};
        std::string text;
        try {
            qv_System_RunCommand(argv, false, true, nullptr);
        } catch (const QV::FatalErrorException& e) {
            text = e.Text();
        }
        // rfind with position 0 tests for a prefix, so whatever follows the source name in the
        // message is left open.
        QV_CHILD_CHECK(text.rfind("You shouldnt ask to suspend a process without providing a qvProcess structure\n"
                                     "SOURCE\\COMMON\\SYSTEM\\qvPC_System ",
                                     0) == 0);
    });
    qv_test::RunInChild([] {
        qv_SetContinueAfterError(true);
        const char* argv[] = {"true", nullptr};
        QV_CHILD_CHECK(qv_System_RunCommand(argv, false, true, nullptr) == -1);
    });
}

TEST(PCSystem, ASuspendedProcessRunsOnlyAfterResume) {
    TempFolder folder;
    const std::string marker = folder.Path() + "/ran";
    const char* argv[] = {"touch", marker.c_str(), nullptr};
    qvProcess record = {};
    ASSERT_EQ(qv_System_RunCommand(argv, false, true, &record), 1);
    struct stat st{};
    EXPECT_NE(stat(marker.c_str(), &st), 0);
    // A process that is started but still suspended counts as running.
    EXPECT_TRUE(qv_Process_IsRunning(&record));
    EXPECT_EQ(qv_Process_Resume(&record), 1);
    // Without this wait the next stat could look before touch has made the file.
    WaitForExit(record);
    EXPECT_EQ(stat(marker.c_str(), &st), 0);
    EXPECT_FALSE(qv_Process_IsRunning(&record));
    // Once the process is seen to have ended, its record is cleared, which is why the Resume below
    // returns -1.
    EXPECT_EQ(record.process, 0);
    EXPECT_EQ(qv_Process_Resume(&record), -1);  // no thread any more
    EXPECT_EQ(qv_Process_Resume(nullptr), -1);
    EXPECT_FALSE(qv_Process_IsRunning(nullptr));
}

// ---- System information ---------------------------------------------------------------------------------------

std::string CpuInfoField(const char* name) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // Takes the first line that starts with the name, which is the first processor's entry
        // when there are several.
        if (line.rfind(name, 0) == 0) {
            const std::size_t colon = line.find(':');
            // Skips the colon and the space after it: in "stepping\t: 3" the colon is at index 9,
            // so the value starts at 11.
            return colon == std::string::npos ? "" : line.substr(colon + 2);
        }
    }
    return "";
}

TEST(PCSystem, ProcessorInfoAgreesWithTheKernel) {
#if defined(__x86_64__) || defined(__i386__)
    qvProcessorInfo info;
    // Filling the record first makes fields that are not written stand out. The vendor length of
    // 12 also proves that the text was terminated.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_TRUE(qv_System_GetProcessorInfo(&info));
    EXPECT_EQ(std::strlen(info.vendor), 12u);
    EXPECT_EQ(std::string(info.vendor), CpuInfoField("vendor_id"));
    // The raw CPUID fields are joined as the kernel does it. The extended family is added only
    // when the base is 0xF: 0xF + 8 gives 23. The extended model forms the high digit for families
    // 6 and 0xF: 9 and 14 give (9 << 4) + 14 = 158.
    const int family = info.family == 0xF ? info.family + info.extended_family : info.family;
    const int model = (info.family == 0x6 || info.family == 0xF) ? (info.extended_model << 4) + info.model : info.model;
    EXPECT_EQ(std::to_string(family), CpuInfoField("cpu family"));
    EXPECT_EQ(std::to_string(model), CpuInfoField("model"));
    EXPECT_EQ(std::to_string(info.stepping), CpuInfoField("stepping"));
    EXPECT_EQ(info.signature & 0xF, info.stepping);
    EXPECT_GT(info.mhz, 0.0f);
#else
    GTEST_SKIP() << "no CPUID on this processor";
#endif
}

TEST(PCSystem, MemoryFiguresInKiB) {
    const std::uint64_t total = qv_System_GetTotalPhysicalKB64();
    EXPECT_GT(total, 0u);
    // The 32-bit figure stops at 0xFFFFFFFF KiB instead of wrapping. A machine with 4 TiB or more
    // would otherwise show a small remainder.
    EXPECT_EQ(qv_System_GetTotalPhysicalMemoryKB(), total > 0xFFFFFFFFu ? 0xFFFFFFFFu : total);
    EXPECT_GT(qv_System_GetTotalVirtualKB(), qv_System_GetAvailableVirtualKB());
    EXPECT_EQ(qv_System_GetVideoMemory(), 0u);
}

TEST(PCSystem, DisplayAdapterNamesAreHeapCopies) {
    // The caller owns the returned text and releases it with qv_Mem_Free. Index 1 gives null, as
    // there is one adapter here.
    char* name = qv_System_GetDisplayAdapterName(0);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Headless Display Adapter");
    EXPECT_EQ(qv_Mem_GetSize(name), 129u);
    qv_Mem_Free(name);
    EXPECT_EQ(qv_System_GetDisplayAdapterName(1), nullptr);
    EXPECT_EQ(qv_System_CountDevices("PCMCIA"), 0u);
    EXPECT_FALSE(qv_System_HasVBRuntime());
    EXPECT_FALSE(qv_System_IsWindowsNT());
    qvAssessment assessment{};
    EXPECT_FALSE(qv_System_GetAssessment(&assessment));
}

TEST(PCSystem, FoldersAndPaths) {
    {
        ScopedEnv documents("XDG_DOCUMENTS_DIR", "/data/docs");
        ASSERT_NE(qv_System_GetSpecialFolder(0x05), nullptr);
        EXPECT_STREQ(qv_System_GetSpecialFolder(0x05), "/data/docs");
    }
    EXPECT_EQ(qv_System_GetSpecialFolder(0x24), nullptr);
    EXPECT_EQ(qv_System_GetSpecialFolder(0x25), nullptr);

    char16_t full[1024];
    char16_t folder[1024];
    ASSERT_GT(qv_System_GetModulePath(full, 1024, true), 0u);
    ASSERT_GT(qv_System_GetModulePath(folder, 1024, false), 0u);
    const std::u16string full_text(full), folder_text(folder);
    // The folder form ends with its slash, so adding the program's name gives the full path. The
    // test therefore needs its executable to be called qv_system_tests.
    EXPECT_EQ(full_text, folder_text + u"qv_system_tests");
    EXPECT_EQ(folder_text.back(), u'/');
    char16_t tiny[4];
    // A buffer that cannot hold the path gives length 0, not a shortened path.
    EXPECT_EQ(qv_System_GetModulePath(tiny, 4, true), 0u);

    struct Case {
        const char* path;
        const char* stripped;
    };
    // The name is cut after the last slash or backslash, in the caller's own buffer. A text
    // without either, such as "run", stays whole.
    const Case cases[] = {{"C:\\Game\\run.exe", "C:\\Game\\"}, {"/opt/game/run", "/opt/game/"}, {"run", "run"}, {"\\", "\\"}};
    for (const Case& c : cases) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", c.path);
        EXPECT_STREQ(qv_System_StripFileName(buffer), c.stripped);
    }
}

TEST(PCSystem, TheAltTabBlockerWaitsForItsStopFlag) {
    std::atomic<bool> returned{false};
    std::thread blocker([&] {
        qv_System_BlockAltTab();
        returned = true;
    });
    // The stop may come before the thread has reached its wait. The flag must stay set until a
    // blocker takes it, or join would never return.
    qv_System_StopBlockAltTab();
    blocker.join();
    EXPECT_TRUE(returned.load());
    // The flag is consumed: the next blocker waits for its own stop.
    std::thread second([] { qv_System_BlockAltTab(); });
    qv_System_StopBlockAltTab();
    second.join();
}

TEST(PCSystem, TimeStamps) {
    qv_test::RunInChild([] {
        qv_System_SetTimeStamp(12.5f);
        QV_CHILD_CHECK(qv_System_GetTimeStamp() == 12.5f);
        qv_Time_SetClocksRunning(false);
        // With the clocks stopped the stamp becomes 0, which also replaces the 12.5 set above.
        qv_System_StampNow();
        QV_CHILD_CHECK(qv_System_GetTimeStamp() == 0.0f);
        qv_Timer_Init();
        qv_Time_SetClocksRunning(true);
        qv_System_StampNow();
        QV_CHILD_CHECK(qv_System_GetTimeStamp() >= 0.0f && qv_System_GetTimeStamp() < 5.0f);
    });
}

TEST(PCSystem, VideoMemoryFiguresWaitForTheVersionAndComeFromTheGraphicsSystem) {
    qv_test::RunInChild([] {
        // The values 7 and 9 are markers that show whether the record was written.
        qvVideoMemoryFigures record{7, 9};
        qvPC_System_SetVideoMemorySource([](std::uint32_t* figure, std::uint64_t* bytes) {
            *figure = 0x10DE;
            *bytes = std::uint64_t{3} << 30;
            return true;
        });
        QV_CHILD_CHECK(!qvPC_System_IsVersionRead());
        QV_CHILD_CHECK(!qvPC_System_ReadVideoMemory(&record));
        QV_CHILD_CHECK(record.deviceFigure == 7 && record.deviceMemoryKB == 9);
        QV_CHILD_CHECK(qvPC_System_ReadVersion());
        QV_CHILD_CHECK(qvPC_System_IsVersionRead());
        QV_CHILD_CHECK(!qvPC_System_ReadVideoMemory(&record));
        // The source answers in bytes and the record keeps KiB: 3 << 30 becomes 3 << 20. The call
        // returns false even though it filled the record, so its result does not tell whether
        // figures arrived.
        QV_CHILD_CHECK(record.deviceFigure == 0x10DE && record.deviceMemoryKB == (std::uint64_t{3} << 20));
        qvPC_System_SetVideoMemorySource(nullptr);
        record = {1, 2};
        QV_CHILD_CHECK(!qvPC_System_ReadVideoMemory(&record));
        QV_CHILD_CHECK(record.deviceFigure == 1 && record.deviceMemoryKB == 2);
    });
}

}  // namespace qv_pcsystem_test

namespace qv_pcsystem_test {

TEST(PCSystem, WhenNoGuardAtAllCanBeHadTheClaimSaysSoInTheLog) {
    qv_test::RunInChild([] {
        // No private folder, and no descriptor left for a lock file or a lock socket.
        TempFolder runtime;
        TempFolder temp;
        chmod(runtime.Path().c_str(), 0755);
        std::ofstream(temp.Path() + "/ferrowood-" + std::to_string(geteuid())) << "not a folder";
        ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.Path().c_str());
        ScopedEnv temp_env("TMPDIR", temp.Path().c_str());
        qv_test::LogCapture log;
        qv_Log_SetFileName("captured");
        rlimit files{};
        QV_CHILD_CHECK(getrlimit(RLIMIT_NOFILE, &files) == 0);
        // Just the soft limit drops to 0, which stops new descriptors from being opened. Keeping
        // rlim_max lets the process raise the limit again below.
        const rlimit none = {0, files.rlim_max};
        QV_CHILD_CHECK(setrlimit(RLIMIT_NOFILE, &none) == 0);
        // Without a guard the claim answers as if no other instance existed, so the program can
        // start, and the log line is the sign that nothing protects it.
        const bool existed = qv_System_ClaimSingleInstance();
        QV_CHILD_CHECK(setrlimit(RLIMIT_NOFILE, &files) == 0);  // the folders can be removed again
        QV_CHILD_CHECK(!existed);
        QV_CHILD_CHECK(log.Count("No single-instance guard can be had") == 1);
    });
}

}  // namespace qv_pcsystem_test
