// The file layer over the disk backing: modes, reads and writes, whole-file loads, the extension
// helper and the working folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/files/io/qv_DiskFile.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "files_test_support.h"

namespace {

using qv_files_test::Exists;
using qv_files_test::ReadBytes;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

class FilesIO : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Error_Reset();
    }
    void TearDown() override { qv_File_Init(); }

    std::string Path(const std::string& relative) const { return m_dir / relative; }

    TempFolder m_dir;
};

TEST_F(FilesIO, ModesWithoutBinaryOrTextLetterAreRefusedWithoutTouchingTheDisk) {
    WriteBytes(Path("exists.bin"), "keep");
    const std::string long_mode(300, 'b');
    const struct {
        const char* path;
        const char* mode;
    } cases[] = {
        {"new.bin", "w"}, {"exists.bin", "w"}, {"exists.bin", "r"}, {"exists.bin", "a+"}, {"exists.bin", long_mode.c_str()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv_FOpen(Path(c.path).c_str(), c.mode), nullptr) << c.mode;
        EXPECT_EQ(qv_LastError(), QV_ERR_INVALID_PARAMETER);
    }
    EXPECT_FALSE(Exists(Path("new.bin")));
    EXPECT_EQ(ReadBytes(Path("exists.bin")), "keep");
    EXPECT_EQ(qv_FOpen(nullptr, "rb"), nullptr);
    EXPECT_EQ(qv_FOpen(Path("exists.bin").c_str(), nullptr), nullptr);
}

TEST_F(FilesIO, ModesReadWriteAppendAndUpdateAsTheirLettersSay) {
    struct Case {
        const char* mode;
        const char* before;  // null: no file before the open
        const char* write;   // written after the open
        const char* after;   // the file afterwards; null: the open fails
        std::uint32_t position_at_open;
    };
    const Case cases[] = {
        {"wb", "old contents", "new", "new", 0},
        {"wt", nullptr, "a\nb\r\n", "a\nb\r\n", 0},  // text becomes binary: bytes as written
        {"at", "abc", "de", "abcde", 3},
        {"a+b", "abc", "de", "abcde", 3},
        {"ab", nullptr, "x", "x", 0},
        {"r+b", "abcdef", "XY", "XYcdef", 0},  // read-write, neither created nor emptied
        {"r+b", nullptr, "x", nullptr, 0},
        {"rb", nullptr, "", nullptr, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = Path("mode" + std::to_string(index++) + ".bin");
        if (c.before) WriteBytes(path, c.before);
        qvFileHandle* handle = qv_FOpen(path.c_str(), c.mode);
        if (!c.after) {
            EXPECT_EQ(handle, nullptr) << c.mode;
            EXPECT_EQ(qv_LastError(), QV_ERR_NOT_FOUND);
            EXPECT_FALSE(Exists(path)) << c.mode;
            continue;
        }
        ASSERT_NE(handle, nullptr) << c.mode;
        EXPECT_EQ(qv_FTell(handle), c.position_at_open) << c.mode;
        EXPECT_EQ(qv_FWrite(handle, c.write, std::strlen(c.write)), std::strlen(c.write)) << c.mode;
        EXPECT_EQ(qv_FTell(handle), c.position_at_open + std::strlen(c.write)) << c.mode;
        EXPECT_EQ(qv_FClose(handle), 0);
        EXPECT_EQ(ReadBytes(path), c.after) << c.mode;
    }
}

TEST_F(FilesIO, ReadHandlesReadAndCannotWrite) {
    WriteBytes(Path("data.bin"), "0123456789");
    for (const char* mode : {"rb", "RB", "rt"}) {
        qvFileHandle* handle = qv_FOpen(Path("data.bin").c_str(), mode);
        ASSERT_NE(handle, nullptr) << mode;
        EXPECT_EQ(qv_FSize(handle), 10u);
        char buffer[16] = {};
        EXPECT_EQ(qv_FRead(handle, buffer, 4, true), 4u);
        EXPECT_STREQ(buffer, "0123");
        EXPECT_EQ(qv_FWrite(handle, "zz", 2), 0u);
        EXPECT_EQ(qv_FTell(handle), 4u);  // a failed write moves nothing
        EXPECT_EQ(qv_FSeek(handle, -3, 2), 0);
        EXPECT_EQ(qv_FTell(handle), 7u);
        EXPECT_EQ(qv_FRead(handle, buffer, 16, true), 3u);  // a short read is returned as it is
        EXPECT_EQ(qv_FSeek(handle, 0, 7), -1);
        EXPECT_EQ(qv_FClose(handle), 0);
    }
    EXPECT_EQ(ReadBytes(Path("data.bin")), "0123456789");
}

TEST_F(FilesIO, ReadsCountWholeElementsAndAdvanceByTheBytesRead) {
    WriteBytes(Path("ten.bin"), "0123456789");
    qvFileHandle* handle = qv_FOpen(Path("ten.bin").c_str(), "rb");
    ASSERT_NE(handle, nullptr);
    char buffer[12];
    qvFileCallbacks table;
    qv_File_GetCallbacks(&table);
    EXPECT_EQ(table.read(buffer, 4, 3, handle), 2u);
    EXPECT_EQ(qv_FTell(handle), 10u);
    qv_FSeek(handle, 0, 0);
    EXPECT_EQ(qv_FReadElements(buffer, 2, 3, handle), 6u);
    qv_FClose(handle);
}

TEST_F(FilesIO, MixedCaseBackslashPathsOpenTheStoredFile) {
    WriteBytes(Path("data_core/content/Scripts/appinfo.XML"), "<AppInfo/>");
    const std::string asked = m_dir.Path() + "\\Data_Core\\Content\\Scripts\\AppInfo.xml";
    EXPECT_TRUE(qv_FileExists(asked.c_str()));
    std::size_t size = 0;
    char* text = static_cast<char*>(qv_LoadFile(asked.c_str(), &size, true));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "<AppInfo/>");
    qv_Mem_Free(text);
    // Writing in another case replaces the stored file instead of making a second one.
    qvFileHandle* handle = qv_FOpen((m_dir.Path() + "\\DATA_CORE\\content\\scripts\\APPINFO.xml").c_str(), "wb");
    ASSERT_NE(handle, nullptr);
    qv_FWrite(handle, "new", 3);
    qv_FClose(handle);
    EXPECT_EQ(ReadBytes(Path("data_core/content/Scripts/appinfo.XML")), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("data_core/content/Scripts")),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(FilesIO, CreatesAndRemovesAreSeenByTheNextOpenInAnyCase) {
    ASSERT_EQ(qv_MakeFolder(Path("Saves").c_str()), 0);
    EXPECT_EQ(qv_MakeFolder(Path("SAVES").c_str()), -1);  // already there
    EXPECT_FALSE(qv_FileExists(Path("saves/Slot1.sav").c_str()));
    qvFileHandle* handle = qv_FOpen(Path("SAVES/Slot1.sav").c_str(), "wb");
    ASSERT_NE(handle, nullptr);
    qv_FClose(handle);
    EXPECT_TRUE(Exists(Path("Saves/Slot1.sav")));
    EXPECT_TRUE(qv_FileExists(Path("saves/SLOT1.SAV").c_str()));
    EXPECT_EQ(qv_Remove(Path("saves\\slot1.SAV").c_str()), 0);
    EXPECT_FALSE(qv_FileExists(Path("saves/SLOT1.SAV").c_str()));
    EXPECT_EQ(qv_Remove(Path("saves\\slot1.SAV").c_str()), 20);
    // A folder is not a file.
    EXPECT_FALSE(qv_FileExists(Path("Saves").c_str()));
}

TEST_F(FilesIO, WritableTestOpensForUpdateWithoutCreating) {
    WriteBytes(Path("w.bin"), "abc");
    EXPECT_TRUE(qv_FileIsWritable(Path("w.bin").c_str()));
    EXPECT_EQ(ReadBytes(Path("w.bin")), "abc");
    EXPECT_FALSE(qv_FileIsWritable(Path("none.bin").c_str()));
    EXPECT_FALSE(Exists(Path("none.bin")));
    EXPECT_FALSE(qv_FileExists(nullptr));
    EXPECT_FALSE(qv_FileIsWritable(nullptr));
    if (::geteuid() != 0) {
        std::filesystem::permissions(Path("w.bin"), std::filesystem::perms::owner_read);
        EXPECT_TRUE(qv_FileExists(Path("w.bin").c_str()));
        EXPECT_FALSE(qv_FileIsWritable(Path("w.bin").c_str()));
    }
}

TEST_F(FilesIO, LoadFileGivesTheBytesWithATerminatingZero) {
    WriteBytes(Path("empty.bin"), "");
    WriteBytes(Path("five.bin"), std::string("ab\0cd", 5));
    std::size_t size = 99;
    EXPECT_EQ(qv_LoadFile(Path("empty.bin").c_str(), &size, true), nullptr);
    EXPECT_EQ(qv_LastError(), QV_ERR_NOT_FOUND);
    EXPECT_EQ(qv_LoadFile(Path("missing.bin").c_str(), &size, true), nullptr);
    EXPECT_EQ(qv_LastError(), QV_ERR_NOT_FOUND);
    EXPECT_EQ(size, 99u);

    char* data = static_cast<char*>(qv_LoadFile(Path("five.bin").c_str(), &size, true));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::string(data, 6), std::string("ab\0cd\0", 6));
    qv_Mem_Free(data);
    data = static_cast<char*>(qv_LoadFile(Path("five.bin").c_str(), nullptr, false));
    ASSERT_NE(data, nullptr);
    qv_Mem_Free(data);
    EXPECT_EQ(qv_File_HandlesInUse(), 0);
}

TEST_F(FilesIO, SizeOfNoHandleAndEmptyPadding) {
    EXPECT_EQ(qv_FSize(nullptr), 0u);
    EXPECT_EQ(qv_LastError(), QV_ERR_NOT_FOUND);

    qvFileHandle* handle = qv_FOpen(Path("pad.bin").c_str(), "wb");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(qv_FWritePadding(handle, 0), 0u);
    qv_FWrite(handle, "x", 1);
    EXPECT_EQ(qv_FWritePadding(handle, 5000), 5000u);
    EXPECT_EQ(qv_FTell(handle), 5001u);
    EXPECT_EQ(qv_FPrintf(handle, "%s-%d", "end", 42), 6);
    EXPECT_EQ(qv_FTell(handle), 5007u);
    qv_FClose(handle);
    EXPECT_EQ(ReadBytes(Path("pad.bin")), "x" + std::string(5000, '\0') + "end-42");
}

TEST_F(FilesIO, ReadAtTheEndOfTheFileReturnsNothingWithoutRaising) {
    WriteBytes(Path("three.bin"), "abc");
    qvFileHandle* handle = qv_FOpen(Path("three.bin").c_str(), "rb");
    ASSERT_NE(handle, nullptr);
    char buffer[8];
    EXPECT_EQ(qv_FRead(handle, buffer, 3, true), 3u);
    EXPECT_EQ(qv_FRead(handle, buffer, 3, true), 0u);
    EXPECT_EQ(qv_FRead(handle, buffer, 3, false), 0u);
    EXPECT_EQ(qv_FRead(handle, buffer, 0, true), 0u);
    qv_FClose(handle);
}

TEST_F(FilesIO, AsynchronousHandlesRecordTheRequestForTheCompleter) {
    WriteBytes(Path("async.bin"), "0123456789");
    qvFileHandle* handle = qv_FOpen(Path("async.bin").c_str(), "rb@");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->asynchronous, 1);
    ASSERT_EQ(qv_FSeek(handle, 4, 0), 0);
    char buffer[8] = {};
    EXPECT_EQ(qv_FRead(handle, buffer, 5, true), 0u);  // nothing yet, and nothing raised
    EXPECT_EQ(handle->request.pending, 1);
    EXPECT_EQ(handle->request.offset, 4u);
    EXPECT_EQ(handle->request.bytes, 5u);
    EXPECT_EQ(qv_DiskFile_CompleteRequest(handle), 5);
    EXPECT_STREQ(buffer, "45678");
    EXPECT_EQ(handle->request.transferred, 5u);
    EXPECT_EQ(handle->request.pending, 0);
    EXPECT_EQ(qv_DiskFile_CompleteRequest(handle), -1);
    qv_FClose(handle);

    // Unbuffered handles keep their flag and do plain I/O.
    handle = qv_FOpen(Path("async.bin").c_str(), "rbu");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->unbuffered, 1);
    EXPECT_EQ(qv_FRead(handle, buffer, 3, true), 3u);
    qv_FClose(handle);

    // The share byte of a write handle changes nothing here.
    handle = qv_FOpen(Path("shared.bin").c_str(), "wb\xA3");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(qv_FWrite(handle, "ok", 2), 2u);
    qv_FClose(handle);
    EXPECT_EQ(ReadBytes(Path("shared.bin")), "ok");
}

TEST_F(FilesIO, OpenWithExtensionReplacesOnlyTheLastComponentsExtension) {
    WriteBytes(Path("dir.v2/file.txt"), "1");
    WriteBytes(Path("a.c"), "2");
    WriteBytes(Path("plain.dat"), "3");
    const struct {
        const char* path;
        const char* extension;
        const char* expect;  // contents of the file opened
    } cases[] = {
        {"dir.v2\\file", "txt", "1"},
        {"dir.v2/file", ".txt", "1"},
        {"a.b", ".c", "2"},
        {"a", "c", "2"},
        {"plain.old", "dat", "3"},
    };
    for (const auto& c : cases) {
        qvFileHandle* handle = qv_FOpenWithExtension(Path(c.path).c_str(), c.extension, "rb");
        ASSERT_NE(handle, nullptr) << c.path;
        char byte = 0;
        qv_FRead(handle, &byte, 1, true);
        EXPECT_EQ(std::string(1, byte), c.expect) << c.path;
        qv_FClose(handle);
    }
    const std::string long_name(300, 'x');
    EXPECT_EQ(qv_FOpenWithExtension(long_name.c_str(), "txt", "rb"), nullptr);
    EXPECT_EQ(qv_LastError(), QV_ERR_INVALID_PARAMETER);
    const std::string almost(250, 'x');
    EXPECT_EQ(qv_FOpenWithExtension(almost.c_str(), "toolong", "rb"), nullptr);
    EXPECT_EQ(qv_FOpenWithExtension(nullptr, "txt", "rb"), nullptr);
}

TEST_F(FilesIO, TheWorkingFolderSeenAtStartIsRestored) {
    char start[4096];
    ASSERT_NE(::getcwd(start, sizeof start), nullptr);
    EXPECT_STREQ(qv_File_GetSavedWorkingFolder(), start);
    ASSERT_EQ(::chdir(m_dir.Path().c_str()), 0);
    EXPECT_TRUE(qv_File_RestoreWorkingFolder());
    char now[4096];
    ASSERT_NE(::getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, start);
    // Shut-down leaves the table in place, so a file still open can be closed.
    qvFileHandle* handle = qv_FOpen(Path("late.bin").c_str(), "wb");
    ASSERT_NE(handle, nullptr);
    qv_File_Shutdown();
    EXPECT_EQ(qv_FClose(handle), 0);
}

}  // namespace

namespace {

TEST_F(FilesIO, BlockingWritesAdvanceThePositionSoASizeWordCanBePatchedAtATellPosition) {
    qvFileHandle* handle = qv_FOpen(Path("patched.bin").c_str(), "wb");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(qv_FWrite(handle, "HEAD", 4), 4u);
    const std::uint32_t size_at = qv_FTell(handle);
    EXPECT_EQ(size_at, 4u);
    EXPECT_EQ(qv_FWrite(handle, "\0\0\0\0", 4), 4u);
    EXPECT_EQ(qv_FWrite(handle, "BODY", 4), 4u);
    const std::uint32_t end = qv_FTell(handle);
    EXPECT_EQ(end, 12u);
    qv_FSeek(handle, static_cast<std::int32_t>(size_at), 0);
    EXPECT_EQ(qv_FWrite(handle, "SIZE", 4), 4u);
    EXPECT_EQ(qv_FTell(handle), 8u);
    qv_FClose(handle);
    EXPECT_EQ(ReadBytes(Path("patched.bin")), std::string("HEADSIZEBODY"));
}

TEST_F(FilesIO, DeletingAMissingFileIsTwentyAndSystemErrorsHaveText) {
    EXPECT_EQ(qv_DiskFile_Delete(Path("absent.bin").c_str()), 20);
    errno = ENOENT;
    EXPECT_STRNE(qv_GetSystemErrorText(), "UNKNOWN");
    errno = 0;
    EXPECT_STREQ(qv_GetSystemErrorText(), "UNKNOWN");
}

// A second start of the file layer wipes its handles: the script log it had opened is closed first, so
// that the next open makes a new file and its lines reach the disk (the log kept the wiped handle and
// wrote nowhere).
TEST_F(FilesIO, RestartingTheLayerClosesTheScriptLogOpenedThroughIt) {
    const std::string first = Path("first.log");
    const std::string second = Path("second.log");
    qv_Log_SetFileName(first.c_str());
    qv_Log("before");
    ASSERT_NE(qv_Log_GetFile(), nullptr);

    qv_File_Init();
    EXPECT_EQ(qv_Log_GetFile(), nullptr);
    qv_Log_SetFileName(second.c_str());
    qv_Log("after");
    qv_Log_CloseFile();
    EXPECT_EQ(ReadBytes(first), "before\n");
    EXPECT_EQ(ReadBytes(second), "after\n");
}

}  // namespace
