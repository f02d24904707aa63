// The table of operations, the handle pool, the read-failure check, the "io" log lines and the
// progress tick.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debugging/qv_LogManager.h"
#include "engine/files/io/qv_DiskFile.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Error.h"
#include "files_test_support.h"
#include "tests/support/text_pattern.h"

namespace {

using qv_files_test::Exists;
using qv_files_test::LogCapture;
using qv_files_test::ReadBytes;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

// The callback table, the progress callback and the pool wait limit belong to the process, not to
// a test object, so they outlive a test that changes them. Setup and teardown both run the layer's
// init, and teardown also clears the progress callback and puts the wait limit back to 10000. A
// test that alters another global of the layer must have it restored here too.
class FilesTable : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Error_Reset();
    }
    void TearDown() override {
        qv_File_Init();
        qv_File_SetProgressCallback(nullptr);
        qv_DiskFile_SetPoolWaitLimit(10000);
    }
    std::string Path(const std::string& relative) const { return m_dir / relative; }
    TempFolder m_dir;
};

// The comparison is built from the callback list macro, so an entry added to that list is compared
// without a change here. Pointers are compared one by one because the struct has no equality of
// its own.
bool SameTable(const qvFileCallbacks& a, const qvFileCallbacks& b) {
    bool same = true;
#define QV_TEST_COMPARE_ENTRY(index, name, result, params) same = same && a.name == b.name;
    QV_FILE_CALLBACK_LIST(QV_TEST_COMPARE_ENTRY)
#undef QV_TEST_COMPARE_ENTRY
    return same;
}

// A null entry inside a table and a null table pointer both mean "keep what is installed". The
// partial tables in the tests below depend on this, since they fill in just the entries they
// replace.
TEST_F(FilesTable, NullEntriesKeepTheCurrentOnesAndEveryDiskEntryIsSet) {
    qvFileCallbacks before;
    qv_File_GetCallbacks(&before);
    const qvFileCallbacks nulls{};
    qv_File_SetCallbacks(&nulls);
    qv_File_SetCallbacks(nullptr);
    qvFileCallbacks after;
    qv_File_GetCallbacks(&after);
    EXPECT_TRUE(SameTable(before, after));
    // Entries without a disk role do nothing and return 0, so a saved table may be called anywhere.
#define QV_TEST_ENTRY_SET(index, name, result, params) EXPECT_NE(after.name, nullptr) << #name;
    QV_FILE_CALLBACK_LIST(QV_TEST_ENTRY_SET)
#undef QV_TEST_ENTRY_SET
    EXPECT_EQ(qv_Rename("a", "b"), 0);
    EXPECT_EQ(qv_FGetC(nullptr), 0);
    EXPECT_EQ(qv_FolderQuery("x"), 0);
    // The flush entry is the exception to the 0 of the calls above: with a null handle it reports
    // -1.
    EXPECT_EQ(qv_FFlush(nullptr), -1);
}

// A replacement read that counts its calls and hands on to the entry it replaced.
struct CountingRead {
    // The table entries are plain function pointers with no user argument, so the saved table and
    // the counter have to be static. The saved table must be filled before Read is installed, or
    // the forwarding call goes through a null pointer.
    static inline qvFileCallbacks saved{};
    static inline std::atomic<int> calls{0};
    static std::size_t Read(void* buffer, std::size_t size, std::size_t count, qvFileHandle* handle) {
        ++calls;
        return saved.read(buffer, size, count, handle);
    }
};

TEST_F(FilesTable, AReplacementReadSeesEveryReadAndForwardsToTheSavedOne) {
    WriteBytes(Path("r.bin"), "hello");
    // Saving has to come before installing. The other way round, the saved read entry would be
    // CountingRead::Read itself and the forwarding would recurse without end.
    qv_File_GetCallbacks(&CountingRead::saved);
    CountingRead::calls = 0;
    qvFileCallbacks replacement{};
    replacement.read = CountingRead::Read;
    qv_File_SetCallbacks(&replacement);

    qvFileHandle* handle = qv_FOpen(Path("r.bin").c_str(), "rb");
    ASSERT_NE(handle, nullptr);
    // The buffer starts as zeros and takes 5 of its 8 bytes, so the text is terminated for the
    // string comparison.
    char buffer[8] = {};
    EXPECT_EQ(qv_FRead(handle, buffer, 2, true), 2u);
    EXPECT_EQ(qv_FRead(handle, buffer + 2, 3, true), 3u);
    EXPECT_STREQ(buffer, "hello");
    // Two reads give two calls: the layer passes each request on once and does not split or merge
    // them.
    EXPECT_EQ(CountingRead::calls.load(), 2);
    qvFileCallbacks now;
    qv_File_GetCallbacks(&now);
    EXPECT_EQ(now.open, CountingRead::saved.open);  // the others are untouched
    qv_FClose(handle);
}

// A backing whose reads fail in the middle of a 100-byte file; its seek to 0 works or not.
struct FailingBacking {
    static inline bool seek_works = false;
    static inline bool byte_readable = false;
    static inline int seeks = 0;
    static std::size_t Read(void* buffer, std::size_t size, std::size_t count, qvFileHandle*) {
        // A request for a single byte can succeed while the 10-byte request of the test still gets
        // nothing. That separates the failing read itself from the small read made afterwards to
        // find out whether the file is readable at all.
        if (byte_readable && size * count == 1) {
            *static_cast<char*>(buffer) = 'x';
            return 1;
        }
        return 0;
    }
    static int Seek(qvFileHandle* handle, std::int32_t offset, int) {
        // Counting comes before the failure check, so refused seeks are counted as well.
        ++seeks;
        if (!seek_works) return -1;
        // The origin argument is ignored and the offset is taken as absolute, which is enough for
        // going to 0 and coming back to 40.
        handle->position = static_cast<std::uint32_t>(offset);
        return 0;
    }
    static std::uint32_t Tell(qvFileHandle* handle) { return handle->position; }
    // Open, close and write stay null here and so keep their current entries. The seek counter
    // restarts with each install, so a step counts its own seeks and not those of the step before.
    static void Install(bool seek, bool byte) {
        seek_works = seek;
        byte_readable = byte;
        seeks = 0;
        qvFileCallbacks table{};
        table.read = Read;
        table.seek = Seek;
        table.tell = Tell;
        qv_File_SetCallbacks(&table);
    }
};

TEST_F(FilesTable, ANothingReadInTheMiddleOfAnUnreadableFileRaisesFileReadError) {
    // This handle lives on the stack and has no file behind it. Position 40 of 100 is what makes
    // an empty read suspicious, because there should be 60 bytes left.
    qvFileHandle handle{};
    handle.size = 100;
    handle.position = 40;
    char buffer[16];

    FailingBacking::Install(/*seek=*/false, /*byte=*/false);
    EXPECT_EQ(qv_FRead(&handle, buffer, 10, false), 0u);  // never raises without the flag
    // Without the flag the check is not even begun: no seek is tried.
    EXPECT_EQ(FailingBacking::seeks, 0);
    // One attempt would not be enough. If the guard stayed set after the first exception, the
    // second read would return quietly and reach ADD_FAILURE.
    for (int attempt = 0; attempt < 2; ++attempt) {  // the guard is clear again after each raise
        try {
            qv_FRead(&handle, buffer, 10, true);
            ADD_FAILURE() << "no exception";
        } catch (const QV::FatalErrorException& error) {
            EXPECT_STREQ(error.what(), "File Read Error");
        }
    }

    // The file can still be read from its start: nothing is raised, the position comes back.
    FailingBacking::Install(/*seek=*/true, /*byte=*/true);
    // The read still returns 0, because the check decides whether to raise and does not repeat the
    // request. The two seeks are the one to the start and the one back to 40.
    EXPECT_EQ(qv_FRead(&handle, buffer, 10, true), 0u);
    EXPECT_EQ(handle.position, 40u);
    EXPECT_EQ(FailingBacking::seeks, 2);

    // Seeking works but not even one byte comes: raised.
    FailingBacking::Install(/*seek=*/true, /*byte=*/false);
    EXPECT_THROW(qv_FRead(&handle, buffer, 10, true), QV::FatalErrorException);

    // Asynchronous handles and the end of the file are never checked.
    handle.asynchronous = 1;
    // The backing of the previous step is still installed and would raise for an ordinary handle
    // at this position, so a plain 0 shows that the asynchronous flag skips the check.
    EXPECT_EQ(qv_FRead(&handle, buffer, 10, true), 0u);
    handle.asynchronous = 0;
    // Position 100 equals the size, so reading nothing is the normal end of the file.
    handle.position = 100;
    EXPECT_EQ(qv_FRead(&handle, buffer, 10, true), 0u);
}

// A backing whose files hold 3 bytes whatever is read, or accept only 3 bytes per write.
struct ShortBacking {
    static qvFileHandle* Open(const char*, const char*) {
        qvFileHandle* handle = qv_File_AllocHandle();
        // The size of 8 is what a whole-file load will expect, while a read gives at most 3 bytes.
        // An empty pool is passed on as a null handle.
        if (handle) handle->size = 8;
        return handle;
    }
    static int Close(qvFileHandle* handle) {
        // A backing that takes handles from the pool has to give them back itself; the check for
        // zero handles in use relies on this.
        qv_File_ReleaseHandle(handle);
        return 0;
    }
    static std::size_t Read(void*, std::size_t size, std::size_t count, qvFileHandle* handle) {
        // Requests are cut to 3 bytes, but the result counts whole elements: 8 elements of 1 byte
        // give 3. The element size must not be 0, as it is the divisor.
        const std::size_t bytes = std::min<std::size_t>(size * count, 3);
        handle->position += static_cast<std::uint32_t>(bytes);
        return bytes / size;
    }
    static std::size_t Write(const void*, std::size_t size, std::size_t count, qvFileHandle*) {
        // The position is left alone here, so the positions the test sees after a write were
        // advanced by the file layer and not by the backing.
        return std::min<std::size_t>(size * count, 3) / size;
    }
    static std::uint32_t Tell(qvFileHandle* handle) { return handle->position; }
};

TEST_F(FilesTable, ShortReadsFailWholeLoadsAndShortWritesAdvanceByWhatWasWritten) {
    qvFileCallbacks table{};
    table.open = ShortBacking::Open;
    table.close = ShortBacking::Close;
    table.read = ShortBacking::Read;
    table.write = ShortBacking::Write;
    table.tell = ShortBacking::Tell;
    qv_File_SetCallbacks(&table);

    std::size_t size = 0;
    // The load expects 8 bytes and gets 3, so it returns null instead of a partly filled buffer.
    // The handle must be released on this failure path too, which the pool count below confirms.
    EXPECT_EQ(qv_LoadFile("any", &size, true), nullptr);
    EXPECT_EQ(qv_LastError(), QV_ERR_SHORT_READ);
    EXPECT_EQ(qv_File_HandlesInUse(), 0);

    qvFileHandle* handle = qv_FOpen("any", "wb");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(qv_FWrite(handle, "abcdef", 6), 3u);
    EXPECT_EQ(qv_FTell(handle), 3u);
    // Three elements of 2 bytes are 6 bytes, cut to 3, and 3 / 2 is 1 whole element. The position
    // therefore moves by 2, from 3 to 5, and not by the 3 bytes of the cut.
    EXPECT_EQ(qv_FWriteElements("abcdef", 2, 3, handle), 1u);
    EXPECT_EQ(qv_FTell(handle), 5u);
    qv_FClose(handle);
}

TEST_F(FilesTable, ThePoolHolds1024HandlesAndAnotherBackingGetsNullBeyond) {
    std::vector<qvFileHandle*> taken;
    for (int i = 0; i < kQvFileHandleCount; ++i) {
        qvFileHandle* handle = qv_File_AllocHandle();
        ASSERT_NE(handle, nullptr) << i;
        EXPECT_EQ(handle->kind, kQvFileKind_Plain);
        EXPECT_EQ(handle->in_use, 1);
        taken.push_back(handle);
    }
    EXPECT_EQ(qv_File_AllocHandle(), nullptr);
    qv_File_ReleaseHandle(taken[17]);
    // Slot 17 is the one free slot, so the pool has to return the same pointer. The entry in the
    // list is then valid again and the loop below releases each handle once.
    EXPECT_EQ(qv_File_AllocHandle(), taken[17]);
    for (qvFileHandle* handle : taken) qv_File_ReleaseHandle(handle);
    EXPECT_EQ(qv_File_HandlesInUse(), 0);
}

TEST_F(FilesTable, TheDiskHolds1024OpenFilesAndTheNextOpenWaitsForAClose) {
    WriteBytes(Path("shared.bin"), "s");
    std::vector<qvFileHandle*> open;
    for (int i = 0; i < kQvFileHandleCount; ++i) {
        qvFileHandle* handle = qv_FOpen(Path("shared.bin").c_str(), "rb");
        ASSERT_NE(handle, nullptr) << i << " errno " << errno;
        open.push_back(handle);
    }
    // The open runs on another thread because it may block until a slot is free, and this thread
    // is the one that frees it. The result is the same if the close happens first: the open then
    // finds the slot straight away.
    auto waiting = std::async(std::launch::async, [&] { return qv_FOpen(Path("shared.bin").c_str(), "rb"); });
    qv_FClose(open.back());
    // The closed handle leaves the list at once, or the last loop would close it a second time.
    open.pop_back();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    qvFileHandle* late = waiting.get();
    ASSERT_NE(late, nullptr);
    open.push_back(late);
    for (qvFileHandle* handle : open) EXPECT_EQ(qv_FClose(handle), 0);
}

TEST_F(FilesTable, AnOpenThatFindsThePoolFullForTooLongGivesUpCleanly) {
    LogCapture log;
    // A small limit keeps the three refused opens below short. Teardown restores the usual value.
    qv_DiskFile_SetPoolWaitLimit(20);
    WriteBytes(Path("keep.bin"), "keep me");
    // Taking handles directly from the pool fills it without opening a file, so the file itself
    // gives the opens below no reason to fail.
    std::vector<qvFileHandle*> taken;
    while (qvFileHandle* handle = qv_File_AllocHandle()) taken.push_back(handle);
    EXPECT_EQ(qv_FOpen(Path("keep.bin").c_str(), "rb"), nullptr);
    EXPECT_EQ(qv_LastError(), QV_ERR_OUT_OF_MEMORY);
    // Nothing is created or emptied by an open that gave up.
    EXPECT_EQ(qv_FOpen(Path("keep.bin").c_str(), "wb"), nullptr);
    // Mode "wb" empties or creates a file as soon as it is opened on disk, so a slot must be
    // secured before the disk is touched. The old contents and the absent new file prove that
    // order.
    EXPECT_EQ(qv_FOpen(Path("new.bin").c_str(), "wb"), nullptr);
    EXPECT_EQ(ReadBytes(Path("keep.bin")), "keep me");
    EXPECT_FALSE(Exists(Path("new.bin")));
    // One line for each of the three refused opens.
    EXPECT_EQ(LogCapture::Count("file handle pool exhausted"), 3);
    for (qvFileHandle* handle : taken) qv_File_ReleaseHandle(handle);
}

TEST_F(FilesTable, FileLoggingWritesEachOperationToTheIoOutput) {
    {
        // Without a log manager the lines go nowhere.
        WriteBytes(Path("x.bin"), "0123456789");
        qv_SetFileLogging(true);
        qvFileHandle* handle = qv_FOpen(Path("x.bin").c_str(), "rb");
        ASSERT_NE(handle, nullptr);
        qv_FClose(handle);
    }
    LogManager manager;
    manager.SetLogFolder(m_dir.Path());
    // Switching on is repeated because the first call had no log manager to write to. Its line is
    // the first one expected in the log.
    qv_SetFileLogging(true);
    const std::string x = Path("x.bin");
    qvFileHandle* handle = qv_FOpen(x.c_str(), "rt");
    ASSERT_NE(handle, nullptr);
    char buffer[16];
    qv_FRead(handle, buffer, 10, true);
    qv_FClose(handle);
    EXPECT_EQ(qv_FOpen(Path("missing.bin").c_str(), "rb"), nullptr);
    EXPECT_EQ(qv_FOpen(x.c_str(), "r"), nullptr);  // refused modes log nothing
    handle = qv_FOpen(Path("w.bin").c_str(), "wb");
    qv_FWrite(handle, "abc", 3);
    qv_FClose(handle);
    // The logs are closed before the file is read, which also adds the closing line at the end of
    // the expected list.
    manager.CloseAllLogs();

    std::ostringstream hex;
    std::vector<std::string> lines;
    std::istringstream text(ReadBytes(Path("io.txt")));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    const std::string stamp = "[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} \\(L3\\)\t";
    // Handle values differ from run to run, so the pattern accepts any uppercase hexadecimal
    // number.
    const std::string h = R"(\(H:0x[0-9A-F]+\))";
    // The order follows the calls above. The failed open has no handle to print, and the failure
    // is a line of its own after it. The path is escaped because characters such as the dot have a
    // meaning in a pattern.
    const std::vector<std::string> expected = {
        "File logging activated",
        R"(fopen \(")" + qv_test::EscapePattern(x) + R"("\)  \(rt\))" + h,
        R"(fread)" + h + R"( - 10 bytes\.)",
        R"(fclose )" + h,
        R"(fopen \(".*missing\.bin"\)  \(rb\))",
        R"(\^\^\^ OPERATION FAILED \^\^\^)",
        R"(fopen \(".*w\.bin"\)  \(wb\))" + h,
        R"(fwrite)" + h + R"( - 3 bytes\.)",
        R"(fclose )" + h,
        "Logging system closing down",
    };
    // The counts must agree before the loop, which indexes the expected lines by the position of
    // the logged ones.
    ASSERT_EQ(lines.size(), expected.size()) << ReadBytes(Path("io.txt"));
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(qv_test::MatchesPattern(lines[i], stamp + expected[i])) << lines[i];
}

struct ProgressSpy {
    static inline int calls = 0;
    static inline int nested_opens = 0;
    static void Tick(float, bool) {
        // The count rises before the nested open, so a tick inside a tick would show as 2 after
        // the first open. The other counter is raised before that open as well, so even a layer
        // without a guard would recurse once and not endlessly.
        ++calls;
        // A tick that itself opens a file does not tick again.
        if (nested_opens++ == 0) qv_FOpen("/nonexistent/qv/x", "rb");
    }
};

TEST_F(FilesTable, ProgressTicksBeforeOpensAndReadsButNeverInsideItself) {
    WriteBytes(Path("p.bin"), "abc");
    ProgressSpy::calls = 0;
    ProgressSpy::nested_opens = 0;
    qv_File_SetProgressCallback(ProgressSpy::Tick);
    qvFileHandle* handle = qv_FOpen(Path("p.bin").c_str(), "rb");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ProgressSpy::calls, 1);
    char buffer[4];
    qv_FRead(handle, buffer, 3, true);
    EXPECT_EQ(ProgressSpy::calls, 2);
    qv_FClose(handle);
    qv_File_SetProgressCallback(nullptr);
    // With the callback cleared, a further file operation leaves the count at 2.
    qv_FileExists(Path("p.bin").c_str());
    EXPECT_EQ(ProgressSpy::calls, 2);
}

}  // namespace
