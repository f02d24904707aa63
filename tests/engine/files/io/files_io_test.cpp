// The file layer: the console's folder listing, the disk backing, the path resolver, folder searches, the
// table of operations and the whole-file helpers.
#include "engine/debugging/qv_LogManager.h"
#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/files/io/qv_DiskFile.h"
#include "engine/files/io/qv_FileConsoleListing.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/files/io/qv_FileTime.h"
#include "engine/files/io/qv_FileWhole.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/files/paths/qv_ShortNames.h"
#include "engine/files/qv_FilesState.h"
#include "engine/files/sheets/qv_XmlSheet.h"
#include "engine/files/sheets/qv_XmlSheetLayout.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/files/xml/qv_XmlDoc.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "tests/support/text_pattern.h"

#include "files_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

// The file layer's folder listing as the console's "qv_Dir" uses it.
namespace {

using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

// The callback copies each name into a std::string at once, so nothing here depends on how long
// the listing keeps its character pointer valid. The sort lets the tests compare against fixed
// lists.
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
    // A folder in front of the pattern is joined to the folder given: "sub\\*.*" under the
    // temporary folder lists "Sub". The result holds bare names, so callers that need a path have
    // to add the folder themselves.
    EXPECT_EQ(Listed(dir.Path(), "sub\\*.*"), (std::vector<std::string>{"c.cfg"}));
    // A folder that is not there gives no callbacks at all, so the caller sees an empty listing
    // and no error.
    EXPECT_TRUE(Listed(dir.Path(), "missing\\*.*").empty());
    EXPECT_STREQ(qv_File_GetConsoleListing()->startup_folder(), qv_File_GetSavedWorkingFolder());
}

}  // namespace

// The file layer over the disk backing: modes, reads and writes, whole-file loads, the extension
// helper and the working folder.
namespace {

using qv_files_test::Exists;
using qv_files_test::ReadBytes;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

// Fixture for the tests that go through the disk backing. Each test gets its own temporary folder
// and a freshly started file layer, so tests may reuse file names without meeting each other's
// files.
class FilesIO : public ::testing::Test {
protected:
    void SetUp() override {
        // The start comes before the error reset, so that whatever the start leaves behind cannot
        // be taken for the error of the call under test. Many tests here read qv_LastError right
        // after a failure.
        qv_File_Init();
        qv_Error_Reset();
    }
    // A second start wipes the handles, so a test that stopped at a failed ASSERT with a file
    // still open does not leave its slot taken for the next one.
    void TearDown() override { qv_File_Init(); }

    std::string Path(const std::string& relative) const { return m_dir / relative; }

    TempFolder m_dir;
};

// The mode is judged before the file is opened. "w" is the telling row: had the open gone ahead,
// "exists.bin" would be empty and "new.bin" would exist, so both are looked at after the loop.
TEST_F(FilesIO, ModesWithoutBinaryOrTextLetterAreRefusedWithoutTouchingTheDisk) {
    WriteBytes(Path("exists.bin"), "keep");
    // This mode does contain the letter 'b', three hundred times, and is refused all the same.
    // Having the right letter is therefore not enough; an overlong mode is an invalid parameter
    // too.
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
    // A null path or a null mode is answered with a null handle and not with a crash, so callers
    // may pass on a path they failed to build.
    EXPECT_EQ(qv_FOpen(nullptr, "rb"), nullptr);
    EXPECT_EQ(qv_FOpen(Path("exists.bin").c_str(), nullptr), nullptr);
}

// Each row is one open followed by one write. The row gives the file before, the bytes written,
// the file after and the position right after the open, so that appending, emptying and updating
// can be told apart.
TEST_F(FilesIO, ModesReadWriteAppendAndUpdateAsTheirLettersSay) {
    struct Case {
        const char* mode;
        const char* before;  // null: no file before the open
        const char* write;   // written after the open
        const char* after;   // the file afterwards; null: the open fails
        // Append modes report the end of the file from the start: "abc" opened with "at" tells 3
        // before a byte is written, and 5 after "de". The other modes start at 0.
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
        // The index goes into the name and moves on for the failing rows as well, so no row finds
        // a file that an earlier one made. Rows with a null "before" depend on this.
        const std::string path = Path("mode" + std::to_string(index++) + ".bin");
        if (c.before) WriteBytes(path, c.before);
        qvFileHandle* handle = qv_FOpen(path.c_str(), c.mode);
        // These rows open a missing file with "r+b" or "rb". Besides the null handle, the file
        // must still be absent afterwards, because update mode may not create what it was asked to
        // change.
        if (!c.after) {
            EXPECT_EQ(handle, nullptr) << c.mode;
            EXPECT_EQ(qv_LastError(), QV_ERR_NOT_FOUND);
            EXPECT_FALSE(Exists(path)) << c.mode;
            continue;
        }
        ASSERT_NE(handle, nullptr) << c.mode;
        EXPECT_EQ(qv_FTell(handle), c.position_at_open) << c.mode;
        EXPECT_EQ(qv_FWrite(handle, c.write, std::strlen(c.write)), std::strlen(c.write)) << c.mode;
        // The position moves by the bytes written, counted from where the open left it. For "r+b"
        // over "abcdef" that is 0 + 2 = 2, and "cdef" stays in place behind the new "XY".
        EXPECT_EQ(qv_FTell(handle), c.position_at_open + std::strlen(c.write)) << c.mode;
        EXPECT_EQ(qv_FClose(handle), 0);
        EXPECT_EQ(ReadBytes(path), c.after) << c.mode;
    }
}

TEST_F(FilesIO, ReadHandlesReadAndCannotWrite) {
    WriteBytes(Path("data.bin"), "0123456789");
    // The mode letters are taken without regard to case, and "rt" behaves as "rb" does. The same
    // steps run for all three, and the contents are compared once at the end to show that no write
    // got through.
    for (const char* mode : {"rb", "RB", "rt"}) {
        qvFileHandle* handle = qv_FOpen(Path("data.bin").c_str(), mode);
        ASSERT_NE(handle, nullptr) << mode;
        EXPECT_EQ(qv_FSize(handle), 10u);
        char buffer[16] = {};
        // The buffer starts zeroed and only four bytes are read, which is what lets it be compared
        // as a string: byte 4 is still the terminator.
        EXPECT_EQ(qv_FRead(handle, buffer, 4, true), 4u);
        EXPECT_STREQ(buffer, "0123");
        EXPECT_EQ(qv_FWrite(handle, "zz", 2), 0u);
        EXPECT_EQ(qv_FTell(handle), 4u);  // a failed write moves nothing
        // Origin 2 counts from the end, as SEEK_END does: 10 - 3 = 7. The read of 16 that follows
        // can therefore get only the three bytes 7, 8 and 9.
        EXPECT_EQ(qv_FSeek(handle, -3, 2), 0);
        EXPECT_EQ(qv_FTell(handle), 7u);
        EXPECT_EQ(qv_FRead(handle, buffer, 16, true), 3u);  // a short read is returned as it is
        // 7 is not one of the three origins. The seek answers -1 instead of falling back to one of
        // them.
        EXPECT_EQ(qv_FSeek(handle, 0, 7), -1);
        EXPECT_EQ(qv_FClose(handle), 0);
    }
    EXPECT_EQ(ReadBytes(Path("data.bin")), "0123456789");
}

// Two counts are in play. The table's own read answers in elements, as fread does, while the
// position is kept in bytes, and the two part company when the file ends inside an element.
TEST_F(FilesIO, ReadsCountWholeElementsAndAdvanceByTheBytesRead) {
    WriteBytes(Path("ten.bin"), "0123456789");
    qvFileHandle* handle = qv_FOpen(Path("ten.bin").c_str(), "rb");
    ASSERT_NE(handle, nullptr);
    char buffer[12];
    qvFileCallbacks table;
    qv_File_GetCallbacks(&table);
    // Three elements of 4 bytes are asked for and 10 bytes are there: 10 / 4 gives 2 whole
    // elements. The two odd bytes are consumed as well, which is why the position is 10 and not 8.
    EXPECT_EQ(table.read(buffer, 4, 3, handle), 2u);
    EXPECT_EQ(qv_FTell(handle), 10u);
    qv_FSeek(handle, 0, 0);
    // This wrapper answers in bytes, unlike the table entry it stands beside: 3 elements of 2
    // bytes give 6. Code that compares the result with the element count would go wrong.
    EXPECT_EQ(qv_FReadElements(buffer, 2, 3, handle), 6u);
    qv_FClose(handle);
}

TEST_F(FilesIO, MixedCaseBackslashPathsOpenTheStoredFile) {
    WriteBytes(Path("data_core/content/Scripts/appinfo.XML"), "<AppInfo/>");
    const std::string asked = m_dir.Path() + "\\Data_Core\\Content\\Scripts\\AppInfo.xml";
    EXPECT_TRUE(qv_FileExists(asked.c_str()));
    std::size_t size = 0;
    // The loaded block belongs to the caller and goes back through qv_Mem_Free. It can be compared
    // as text because the loader puts a zero behind the last byte.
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
    // The iterator distance counts the entries of the folder. Opening for writing under another
    // spelling would leave two files on a case-sensitive disk if the stored name were not looked
    // up first, so the count has to stay 1.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("data_core/content/Scripts")),
                            std::filesystem::directory_iterator()),
              1);
}

// The path resolver keeps folder listings, so a file made or removed through the layer has to show
// up in the next look-up. The steps alternate between asking and changing, each time in a
// different letter case.
TEST_F(FilesIO, CreatesAndRemovesAreSeenByTheNextOpenInAnyCase) {
    ASSERT_EQ(qv_MakeFolder(Path("Saves").c_str()), 0);
    EXPECT_EQ(qv_MakeFolder(Path("SAVES").c_str()), -1);  // already there
    // Asked before the file exists, on purpose: the folder may now be listed as empty, and the
    // open for writing below must not be held back by that answer.
    EXPECT_FALSE(qv_FileExists(Path("saves/Slot1.sav").c_str()));
    qvFileHandle* handle = qv_FOpen(Path("SAVES/Slot1.sav").c_str(), "wb");
    ASSERT_NE(handle, nullptr);
    qv_FClose(handle);
    EXPECT_TRUE(Exists(Path("Saves/Slot1.sav")));
    EXPECT_TRUE(qv_FileExists(Path("saves/SLOT1.SAV").c_str()));
    // The result codes differ by cause: 0 for a file that was removed, 20 for one that was not
    // found. The second call below uses the same path and gets 20, since the first one took
    // effect.
    EXPECT_EQ(qv_Remove(Path("saves\\slot1.SAV").c_str()), 0);
    EXPECT_FALSE(qv_FileExists(Path("saves/SLOT1.SAV").c_str()));
    EXPECT_EQ(qv_Remove(Path("saves\\slot1.SAV").c_str()), 20);
    // A folder is not a file.
    EXPECT_FALSE(qv_FileExists(Path("Saves").c_str()));
}

// The test for writing is an open for update. It must neither empty the file nor make one, which
// the checks on the contents of "w.bin" and the absence of "none.bin" cover.
TEST_F(FilesIO, WritableTestOpensForUpdateWithoutCreating) {
    WriteBytes(Path("w.bin"), "abc");
    EXPECT_TRUE(qv_FileIsWritable(Path("w.bin").c_str()));
    EXPECT_EQ(ReadBytes(Path("w.bin")), "abc");
    EXPECT_FALSE(qv_FileIsWritable(Path("none.bin").c_str()));
    EXPECT_FALSE(Exists(Path("none.bin")));
    EXPECT_FALSE(qv_FileExists(nullptr));
    EXPECT_FALSE(qv_FileIsWritable(nullptr));
    // The superuser may write to a file whatever its permission bits say, so the read-only half
    // would fail when run as root and is left out there.
    if (::geteuid() != 0) {
        std::filesystem::permissions(Path("w.bin"), std::filesystem::perms::owner_read);
        EXPECT_TRUE(qv_FileExists(Path("w.bin").c_str()));
        EXPECT_FALSE(qv_FileIsWritable(Path("w.bin").c_str()));
    }
}

TEST_F(FilesIO, LoadFileGivesTheBytesWithATerminatingZero) {
    WriteBytes(Path("empty.bin"), "");
    WriteBytes(Path("five.bin"), std::string("ab\0cd", 5));
    // 99 is a marker. After two failed loads it must still be 99: the loader writes the size only
    // when it hands back a block, so a caller may not rely on the size being zeroed on failure.
    std::size_t size = 99;
    // An empty file cannot be told from a missing one here. Both give null and QV_ERR_NOT_FOUND,
    // so a caller that has to know the difference must ask for existence separately.
    EXPECT_EQ(qv_LoadFile(Path("empty.bin").c_str(), &size, true), nullptr);
    EXPECT_EQ(qv_LastError(), QV_ERR_NOT_FOUND);
    EXPECT_EQ(qv_LoadFile(Path("missing.bin").c_str(), &size, true), nullptr);
    EXPECT_EQ(qv_LastError(), QV_ERR_NOT_FOUND);
    EXPECT_EQ(size, 99u);

    char* data = static_cast<char*>(qv_LoadFile(Path("five.bin").c_str(), &size, true));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 5u);
    // Six bytes are compared for a size of 5: the zero inside the data survives, and one more zero
    // follows the data. That last byte is not part of the size reported.
    EXPECT_EQ(std::string(data, 6), std::string("ab\0cd\0", 6));
    qv_Mem_Free(data);
    // The size pointer may be null when the caller does not need the length.
    data = static_cast<char*>(qv_LoadFile(Path("five.bin").c_str(), nullptr, false));
    ASSERT_NE(data, nullptr);
    qv_Mem_Free(data);
    // Loads that failed count too. Each of the four calls above must have given its slot back, or
    // long runs of missing files would drain the pool.
    EXPECT_EQ(qv_File_HandlesInUse(), 0);
}

// Sizes and padding at their edges: no handle at all, a padding of nothing, and a padding long
// enough to show that the result does not depend on one small block of zeros.
TEST_F(FilesIO, SizeOfNoHandleAndEmptyPadding) {
    EXPECT_EQ(qv_FSize(nullptr), 0u);
    EXPECT_EQ(qv_LastError(), QV_ERR_NOT_FOUND);

    qvFileHandle* handle = qv_FOpen(Path("pad.bin").c_str(), "wb");
    ASSERT_NE(handle, nullptr);
    // Zero bytes of padding are zero bytes written, with the position unmoved: the "x" that
    // follows is the first byte of the file.
    EXPECT_EQ(qv_FWritePadding(handle, 0), 0u);
    qv_FWrite(handle, "x", 1);
    EXPECT_EQ(qv_FWritePadding(handle, 5000), 5000u);
    EXPECT_EQ(qv_FTell(handle), 5001u);
    // The formatted write returns the characters written, 6 for "end-42", and moves the position
    // by as many: 1 + 5000 = 5001, then 5001 + 6 = 5007. No terminator goes into the file.
    EXPECT_EQ(qv_FPrintf(handle, "%s-%d", "end", 42), 6);
    EXPECT_EQ(qv_FTell(handle), 5007u);
    qv_FClose(handle);
    EXPECT_EQ(ReadBytes(Path("pad.bin")), "x" + std::string(5000, '\0') + "end-42");
}

// The flag that lets a read raise an error is set here and still nothing is raised, because
// reading nothing at the end is ordinary. Loops that read until they get 0 depend on it.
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

// A read on an asynchronous handle only notes what is wanted. The bytes arrive when the request is
// completed, so the buffer must stay alive until then and the read's own result says nothing about
// the data.
TEST_F(FilesIO, AsynchronousHandlesRecordTheRequestForTheCompleter) {
    WriteBytes(Path("async.bin"), "0123456789");
    qvFileHandle* handle = qv_FOpen(Path("async.bin").c_str(), "rb@");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->asynchronous, 1);
    // The request takes its offset from the current position. Moving to 4 first shows that the
    // completer reads "45678" from there and not from the start of the file.
    ASSERT_EQ(qv_FSeek(handle, 4, 0), 0);
    char buffer[8] = {};
    EXPECT_EQ(qv_FRead(handle, buffer, 5, true), 0u);  // nothing yet, and nothing raised
    EXPECT_EQ(handle->request.pending, 1);
    EXPECT_EQ(handle->request.offset, 4u);
    EXPECT_EQ(handle->request.bytes, 5u);
    // The completer does the read and returns its byte count. It also clears the pending mark, so
    // the second call finds no request and answers -1; a request is completed once.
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
    // The dot in "dir.v2" is the trap: taking the last dot of the whole path would turn
    // "dir.v2\\file" into "dir.txt". Only dots behind the last separator count, and the extension
    // may come with or without its own dot.
    for (const auto& c : cases) {
        qvFileHandle* handle = qv_FOpenWithExtension(Path(c.path).c_str(), c.extension, "rb");
        ASSERT_NE(handle, nullptr) << c.path;
        char byte = 0;
        // One byte is enough to tell the files apart, since each was written with a different
        // digit. The file that was really opened is identified by its contents, not by its name.
        qv_FRead(handle, &byte, 1, true);
        EXPECT_EQ(std::string(1, byte), c.expect) << c.path;
        qv_FClose(handle);
    }
    const std::string long_name(300, 'x');
    EXPECT_EQ(qv_FOpenWithExtension(long_name.c_str(), "txt", "rb"), nullptr);
    EXPECT_EQ(qv_LastError(), QV_ERR_INVALID_PARAMETER);
    // Here the name by itself is shorter than the one above, but with the dot and "toolong" it
    // comes to 250 + 1 + 7 = 258 characters. Only the null handle is checked, not the error behind
    // it.
    const std::string almost(250, 'x');
    EXPECT_EQ(qv_FOpenWithExtension(almost.c_str(), "toolong", "rb"), nullptr);
    EXPECT_EQ(qv_FOpenWithExtension(nullptr, "txt", "rb"), nullptr);
}

// The folder is noted when the layer starts, not when it is asked for. Changing it in between
// shows the difference, and restoring it also puts the process back for the tests that follow.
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
    // Shut-down comes before the close on purpose. The close goes through the table of operations,
    // so it would have nothing to call if shut-down cleared that table.
    qv_File_Shutdown();
    EXPECT_EQ(qv_FClose(handle), 0);
}

}  // namespace

namespace {

// Writers of sized blocks leave a gap, remember where it was, write the body and come back to fill
// it in. That works only if each write moves the position the layer reports.
TEST_F(FilesIO, BlockingWritesAdvanceThePositionSoASizeWordCanBePatchedAtATellPosition) {
    qvFileHandle* handle = qv_FOpen(Path("patched.bin").c_str(), "wb");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(qv_FWrite(handle, "HEAD", 4), 4u);
    const std::uint32_t size_at = qv_FTell(handle);
    EXPECT_EQ(size_at, 4u);
    // The length is given explicitly because the text is all zeros and would measure 0 as a
    // string. These four bytes hold the place at 4 to 7; "BODY" then takes 8 to 11 and the end is
    // 12.
    EXPECT_EQ(qv_FWrite(handle, "\0\0\0\0", 4), 4u);
    EXPECT_EQ(qv_FWrite(handle, "BODY", 4), 4u);
    const std::uint32_t end = qv_FTell(handle);
    EXPECT_EQ(end, 12u);
    // Back at 4, the write of four bytes ends at 8, just where "BODY" begins. One byte more would
    // have overwritten it, so the value patched in must have the width of the gap.
    qv_FSeek(handle, static_cast<std::int32_t>(size_at), 0);
    EXPECT_EQ(qv_FWrite(handle, "SIZE", 4), 4u);
    EXPECT_EQ(qv_FTell(handle), 8u);
    qv_FClose(handle);
    EXPECT_EQ(ReadBytes(Path("patched.bin")), std::string("HEADSIZEBODY"));
}

// The folder comes with its trailing separator, so a file name can be put straight behind it. The
// check relies on the test program being called "qv_files_tests" and lying in that folder.
TEST(DiskFiles, TheModuleFolderHoldsThisTestProgram) {
    const std::string folder = qv_GetModuleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    struct stat info {};
    EXPECT_EQ(::stat((folder + "qv_files_tests").c_str(), &info), 0) << folder;
}

TEST_F(FilesIO, DeletingAMissingFileIsTwentyAndSystemErrorsHaveText) {
    EXPECT_EQ(qv_DiskFile_Delete(Path("absent.bin").c_str()), 20);
    // The text is taken from errno, so it is set by hand to a known error and then to 0. Zero
    // means that nothing failed and gives the fixed text "UNKNOWN". Calls that may change errno
    // must not come between the failure and the question.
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
    // The log has its file open once a line was written. Without this check the null seen after
    // the restart would prove nothing, since it could have been null all along.
    ASSERT_NE(qv_Log_GetFile(), nullptr);

    qv_File_Init();
    EXPECT_EQ(qv_Log_GetFile(), nullptr);
    qv_Log_SetFileName(second.c_str());
    qv_Log("after");
    // The log is closed before its file is read back, so that lines still held in memory reach the
    // disk. The first file needs no such call, because the restart closed it. The expected texts
    // also show that the log ends each line itself.
    qv_Log_CloseFile();
    EXPECT_EQ(ReadBytes(first), "before\n");
    EXPECT_EQ(ReadBytes(second), "after\n");
}

}  // namespace

// The case-insensitive path resolver: spelling, matching, ambiguity, create mode and its cache.
namespace {

using qv_files_test::LogCapture;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

std::string Resolve(const std::string& path, QV::PathLeaf leaf = QV::PathLeaf::Existing) {
    QV::ResolvedPath out;
    return qv_PathResolver_Resolve(path.c_str(), leaf, out) ? out.native : std::string("<none>");
}

// This is the step on the text alone, made before the disk is looked at: none of the names in the
// table has to exist. Letter case is left as it was given.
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
    // A drive letter goes and what follows starts at the root, even when no separator came after
    // the colon: "C:x" becomes "/x". Only a letter counts as a drive, so "1:" stays part of the
    // name.
    for (const Case& c : cases) EXPECT_EQ(qv_Path_ToNative(c.engine), c.native) << c.engine;
    EXPECT_EQ(qv_Path_ToNative(nullptr), "");
}

// Each folder on the way is matched by itself and the result carries the stored spelling
// throughout, mixed as it is. A miss in one component, first or last, fails the whole path.
TEST(FilesResolver, MatchesEachComponentWithoutRegardToCase) {
    TempFolder dir;
    WriteBytes(dir / "data_core/content/Scripts/appinfo.XML", "x");
    const std::string stored = dir / "data_core/content/Scripts/appinfo.XML";
    EXPECT_EQ(Resolve(dir.Path() + "\\Data_Core\\Content\\Scripts\\AppInfo.xml"), stored);
    // "." and ".." are folded in the text before matching. There is no folder "x" under
    // "data_core", and the path resolves none the less because "x/.." cancels out first.
    EXPECT_EQ(Resolve(dir.Path() + "/DATA_CORE/./x/../CONTENT/scripts/APPINFO.xml"), stored);
    EXPECT_EQ(Resolve(dir.Path() + "/Data_Core/Content/Scripts/Missing.xml"), "<none>");
    EXPECT_EQ(Resolve(dir.Path() + "/Nothing/AppInfo.xml"), "<none>");
    // A file in the middle of a path is not a folder.
    EXPECT_EQ(Resolve(dir.Path() + "/Data_Core/Content/Scripts/AppInfo.xml/x"), "<none>");
}

// This needs a disk that tells letter case apart, since three files differ in nothing else. It
// fixes which one is taken, so the answer does not change with the order the disk lists them in.
TEST(FilesResolver, ExactSpellingWinsAndAmbiguityIsResolvedOnceWithOneWarning) {
    // The capture is set up before the first look-up, because the warning is given once only and
    // would be missed by a later one.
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
    // Capital letters come before small ones in byte order, so "FOO.TXT" sorts before "Foo.txt"
    // and "foo.txt". This second spelling finds the same file, and the count below shows that it
    // brings no second warning.
    EXPECT_EQ(Resolve(dir / "foo.TXT"), dir / "FOO.TXT");
    EXPECT_EQ(LogCapture::Count("without regard to case"), 1) << LogCapture::Lines();
    EXPECT_NE(LogCapture::Lines().find("FOO.TXT"), std::string::npos);
}

// Create mode answers where a file would be written. The folder part has to exist and comes back
// as stored, while a new leaf keeps the spelling that was asked for; "exists" tells the two cases
// apart.
TEST(FilesResolver, CreateModeResolvesTheFolderAndKeepsTheLeafAsSpelt) {
    TempFolder dir;
    WriteBytes(dir / "Saves/profile.DAT", "x");
    QV::ResolvedPath out;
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
    // The character goes through unsigned char first, because std::toupper is undefined for
    // negative values, which a plain char may hold for bytes above 127 in a path.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : upper)
        if (c == '/') c = '\\';
    // The temporary folder's own path, from the root down, has to be matched without regard to
    // case as well. The drive adds nothing to the result, which equals the stored path.
    EXPECT_EQ(Resolve("C:" + upper + "\\LEAF.BIN"), dir / "Leaf.bin");
}

TEST(FilesResolver, RelativePathsStartAtTheWorkingFolder) {
    TempFolder dir;
    WriteBytes(dir / "Sub/File.txt", "x");
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    // The working folder belongs to the whole process. The look-ups are made and kept first, the
    // old folder is put back, and only then are the results compared, so a mismatch cannot leave
    // later tests in a folder about to be removed.
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    const std::string found = Resolve("SUB\\FILE.TXT");
    const std::string kept = Resolve("Sub/File.txt");  // exists as spelt: used as it stands
    ASSERT_EQ(::chdir(saved), 0);
    // The two look-ups differ in form. The one that needed matching is compared as a full path
    // with links resolved, while the one spelt exactly as stored comes back as the relative text
    // that was passed in.
    EXPECT_EQ(std::filesystem::path(found), std::filesystem::canonical(dir / "Sub/File.txt"));
    EXPECT_EQ(kept, "Sub/File.txt");
}

// ".." may climb out of the working folder: "..\\X" names X beside it, for writing and for reading,
// and a missing parent on the way still fails.
TEST(FilesResolver, DotDotFoldsAgainstTheWorkingFolder) {
    // Unlike its neighbours this test also opens files through the layer and not just through the
    // resolver, so the layer must have been started.
    qv_File_Init();
    TempFolder dir;
    WriteBytes(dir / "Work/keep.txt", "k");
    WriteBytes(dir / "Other/Read.txt", "r");
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir((dir / "Work").c_str()), 0);
    qvFileHandle* written = qv_FOpen("..\\Out.bin", "wb");
    // An ASSERT here would leave the test with the working folder still changed. The null handle
    // is therefore stepped around, and the ASSERT follows once the old folder is back.
    if (written) {
        EXPECT_EQ(qv_FWrite(written, "abc", 3), 3u);
        qv_FClose(written);
    }
    const std::string read = Resolve("..\\OTHER\\read.TXT");
    // Two steps up from "Work" lead out of the temporary folder altogether, so the path comes back
    // in through that folder's own name. This shows that climbing past the first parent works as
    // well.
    const std::string deeper = Resolve("..\\..\\" + std::filesystem::path(dir.Path()).filename().string() +
                                       "\\other\\READ.txt");
    // The parent is known but "NoFolder" is not there. Opening for writing makes files and not
    // folders, so this has to fail.
    qvFileHandle* missing = qv_FOpen("..\\NoFolder\\x.bin", "wb");
    ASSERT_EQ(::chdir(saved), 0);
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir / "Out.bin"));
    EXPECT_EQ(std::filesystem::path(read), std::filesystem::canonical(dir / "Other/Read.txt"));
    EXPECT_EQ(std::filesystem::path(deeper), std::filesystem::canonical(dir / "Other/Read.txt"));
    EXPECT_EQ(missing, nullptr);
    // Only reached with a handle when the check above has failed; closing it then keeps the slot
    // from staying taken.
    if (missing) qv_FClose(missing);
}

TEST(FilesResolver, FilesMadeBehindTheCacheAreFoundAndForgottenFoldersAreReread) {
    TempFolder dir;
    WriteBytes(dir / "a/One.txt", "1");
    // This look-up fills the cache with the listing of "a" while it holds one file. The steps that
    // follow play on that listing being out of date.
    EXPECT_EQ(Resolve(dir / "A/one.TXT"), dir / "a/One.txt");
    // Made after the folder was listed, without telling the resolver.
    WriteBytes(dir / "a/Two.txt", "2");
    EXPECT_EQ(Resolve(dir / "A/TWO.txt"), dir / "a/Two.txt");

    // A folder the watch reports as changed is listed again.
    std::filesystem::rename(dir / "a/Two.txt", dir / "a/Three.txt");
    // A stale hit is the other half of the problem: the listing still names "Two.txt", which is
    // gone. The notice drops the folder's listing, and it is given here with a trailing separator.
    qv_PathResolver_FolderChanged(dir / "a/");
    EXPECT_EQ(Resolve(dir / "A/THREE.txt"), dir / "a/Three.txt");
    EXPECT_EQ(Resolve(dir / "A/TWO.txt"), "<none>");

    qv_PathResolver_Clear();
    EXPECT_EQ(qv_PathResolver_CachedFolders(), 0u);
    EXPECT_EQ(Resolve(dir / "A/THREE.txt"), dir / "a/Three.txt");
    // At least one folder is asked for and not an exact number, since the folders above "a" may be
    // listed on the way too.
    EXPECT_GE(qv_PathResolver_CachedFolders(), 1u);
}

// A rename that changes only letter case leaves listings whose names still match what is asked but
// no longer open on disk. The open has to notice the failure, list again and try once more, for
// reading, updating, appending and removing alike.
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
    // The file is renamed before its folder, because the path used for the file still goes through
    // "Data".
    std::filesystem::rename(dir / "Data", dir / "DATA");
    handle = qv_FOpen(asked.c_str(), "rb");
    ASSERT_NE(handle, nullptr);
    qv_FClose(handle);
    // A write does not make a second file beside the renamed one.
    handle = qv_FOpen(asked.c_str(), "r+b");
    ASSERT_NE(handle, nullptr);
    qv_FClose(handle);
    std::filesystem::rename(dir / "DATA/FILE.txt", dir / "DATA/file.Txt");
    // Append mode is the dangerous one, since it creates what it does not find. Following the old
    // name would make a second file beside "file.Txt", which the count of entries below would show
    // as 2.
    handle = qv_FOpen(asked.c_str(), "ab");
    ASSERT_NE(handle, nullptr);
    qv_FClose(handle);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "DATA"), std::filesystem::directory_iterator()), 1);
    std::filesystem::rename(dir / "DATA/file.Txt", dir / "DATA/File.TXT");
    // Removing goes through the same second look: the listing in hand was made before the last
    // rename. Success is confirmed on the disk under the name the file really had.
    EXPECT_EQ(qv_Remove(asked.c_str()), 0);
    EXPECT_FALSE(qv_files_test::Exists(dir / "DATA/File.TXT"));
}

// Three folders answer to "dAtA" and each holds something different. Settling on the first match
// would lose the files of the other two, so a miss further down has to go back and try the next
// folder.
TEST(FilesResolver, FoldersThatDifferOnlyInCaseAreAllSearched) {
    TempFolder dir;
    WriteBytes(dir / "Data/first.txt", "1");
    WriteBytes(dir / "data/second.txt", "2");
    WriteBytes(dir / "DATA/Sub/third.txt", "3");
    EXPECT_EQ(Resolve(dir / "dAtA/First.TXT"), dir / "Data/first.txt");
    EXPECT_EQ(Resolve(dir / "dAtA/Second.TXT"), dir / "data/second.txt");
    EXPECT_EQ(Resolve(dir / "dAtA/SUB/THIRD.txt"), dir / "DATA/Sub/third.txt");
    EXPECT_EQ(Resolve(dir / "dAtA/fourth.txt"), "<none>");
    QV::ResolvedPath out;
    // In create mode the parent decides: only "DATA" has a "Sub", so the new file goes there,
    // although "Data" and "data" match the first component just as well. The new name keeps its
    // spelling.
    ASSERT_TRUE(qv_PathResolver_Resolve((dir / "daTa/sub/new.txt").c_str(), QV::PathLeaf::Create, out));
    EXPECT_EQ(out.native, dir / "DATA/Sub/new.txt");
}

}  // namespace

// Folder searches: the disk half, the merge with the mounted archives, content-only searches, single
// look-ups and the tree walk; and the file-time helpers the search entries use.
namespace files_search_test {

using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;
using Names = std::vector<std::string>;

// ---- Doubles of the archive layer and the content system ----

// The archive half: one fixed folder listing, answered for any folder.
struct ArchiveDouble {
    // The members are static because the table holds plain functions without a user pointer, so
    // the double has nowhere else to keep its answers. What one test sets would stay for the next;
    // the fixture's SetUp clears it.
    static inline Names files;
    static inline Names folders;
    static inline std::uint32_t options = 0;
    static inline bool active_flag = true;

    static bool Active() { return active_flag; }
    static std::uint32_t Options() { return options; }
    // Both cursors live in the search record: entry 0 counts folders and entry 1 counts files.
    // Searches that run side by side therefore do not disturb each other. Neither the folder nor
    // the pattern is looked at.
    static int First(qvFindData* search) {
        search->archive_state[0] = 0;
        search->archive_state[1] = 0;
        return files.empty() && folders.empty() ? 20 : 0;
    }
    static const char* Next(qvFindData* search, bool want_files, bool want_folders) {
        // The cursors are taken by reference so that the step is stored in the record. Folders
        // come out before files, and a kind that was not asked for is left where it stands. The
        // pointer returned stays good while the lists are not changed.
        std::uintptr_t& folder_at = search->archive_state[0];
        std::uintptr_t& file_at = search->archive_state[1];
        if (want_folders && folder_at < folders.size()) return folders[folder_at++].c_str();
        if (want_files && file_at < files.size()) return files[file_at++].c_str();
        return nullptr;
    }
    // The answer hangs on the text "in_archive" in the path, so a test picks an archived file just
    // by naming it so; the lists above play no part.
    static bool Holds(const char* path) { return std::strstr(path, "in_archive") != nullptr; }
    static constexpr qvFindArchiveSearch kTable = {Active, Options, First, Next, Holds};
};

// The content half: a tree of folders (keyed "a/b", no trailing separator) holding names; a name
// ending in "/" is a folder.
struct ContentDouble {
    static inline std::map<std::string, Names> tree;
    static inline bool disk = true;
    static inline int closes = 0;

    // Brings a folder to the form of the tree's keys: "content\\" becomes "content/" and then
    // "content". Without it, a search would miss the key whenever the layer adds its separator.
    static std::string Key(const char* folder) {
        std::string key = folder;
        std::replace(key.begin(), key.end(), '\\', '/');
        while (!key.empty() && key.back() == '/') key.pop_back();
        return key;
    }
    // Understands two patterns for everything and otherwise a star with an ending. For "*.lua" the
    // ending has 4 characters, so "x.lua" is compared from position 1. Letter case counts, and a
    // pattern without a leading star matches nothing.
    static bool Matches(const char* pattern, const std::string& name) {
        const std::string p = pattern;
        if (p == "*" || p == "*.*") return true;
        return p.rfind("*", 0) == 0 && name.size() >= p.size() - 1 &&
               name.compare(name.size() - (p.size() - 1), p.size() - 1, p, 1) == 0;
    }
    static int First(qvFindData* search) {
        const auto it = tree.find(Key(search->folder));
        if (it == tree.end()) return 20;
        // The address of the name list is kept in the record as a number. That holds because a
        // std::map does not move its values when others are added, but the tree must not be
        // cleared while a search is open.
        search->content_state[0] = reinterpret_cast<std::uintptr_t>(&it->second);
        search->content_state[1] = 0;
        return 0;
    }
    static const char* Next(qvFindData* search, bool want_files, bool want_folders) {
        const Names& names = *reinterpret_cast<const Names*>(search->content_state[0]);
        // The name without its "/" needs a home that outlives the call. Each thread has one, and
        // the next call overwrites it, so a walk that starts an inner search must have copied the
        // name before.
        static thread_local std::string last;
        while (search->content_state[1] < names.size()) {
            // The cursor moves on before the entry is judged, so entries that are refused are
            // passed over and the loop comes to an end. Entries may not be empty, since the last
            // character is read next.
            const std::string& entry = names[search->content_state[1]++];
            const bool folder = entry.back() == '/';
            last = folder ? entry.substr(0, entry.size() - 1) : entry;
            if ((folder ? want_folders : want_files) && Matches(search->pattern, last)) return last.c_str();
        }
        return nullptr;
    }
    static void Close(qvFindData*) { ++closes; }
    static bool DiskAllowed() { return disk; }
    static constexpr qvFindContentSearch kTable = {First, Next, Close, DiskAllowed};
};

// Fixture for the searches. The disk side is a real folder with names chosen for one property
// each: other letter case, no extension, a leading dot, a sub-folder. The archive and content
// sides stay out until a test installs them.
class FileSearch : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(dir / "a.txt", "aaaa");
        WriteBytes(dir / "B.TXT", "b");
        WriteBytes(dir / "shared.lua", "");
        WriteBytes(dir / "readme", "");
        WriteBytes(dir / ".hidden", "");
        WriteBytes(dir / "Sub/inner.lua", "");
        WriteBytes(dir / ".hfolder/x", "");
        // The doubles keep their state in static members, so it is put back to a known start
        // before each test and not left to the test that changed it.
        ArchiveDouble::files.clear();
        ArchiveDouble::folders.clear();
        ArchiveDouble::options = 0;
        ArchiveDouble::active_flag = true;
        ContentDouble::tree.clear();
        ContentDouble::disk = true;
        ContentDouble::closes = 0;
    }
    // The layer would otherwise go on asking the doubles in tests of other fixtures, where nobody
    // resets them. Null takes each of them out again.
    void TearDown() override {
        qv_Find_SetArchiveSearch(nullptr);
        qv_Find_SetContentSearch(nullptr);
    }
    // Every name a search gives, in order; the search is closed.
    Names Collect(const std::string& folder, const char* pattern, bool files, bool folders, bool content = false) {
        qvFindData search{};
        Names names;
        // A search that does not start is told apart from one that finds nothing of the wanted
        // kind: the first gives the single name "<20>", the second an empty list. No close is made
        // here after a failed start.
        if (qv_FindFirst(folder.c_str(), pattern, &search, content) != 0) return {"<20>"};
        while (const char* name = qv_FindNext(files, folders, &search)) names.push_back(name);
        // The close gets the very folder text the search was opened with, because it is compared
        // with the folder in the record. A refused close would leave the search open, hence the
        // check.
        EXPECT_EQ(qv_FindClose(folder.c_str(), &search), 0);
        return names;
    }
    static Names Sorted(Names names) {
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder dir;
};

TEST_F(FileSearch, DiskSearchMatchesLikeWindowsAndHidesWhatIsHidden) {
    struct Case {
        const char* pattern;
        bool files;
        bool folders;
        Names names;
    };
    const Case cases[] = {
        {nullptr, true, true, {"B.TXT", "Sub", "a.txt", "readme", "shared.lua"}},  // null: "*.*"
        {"*.*", true, false, {"B.TXT", "a.txt", "readme", "shared.lua"}},
        {"*", false, true, {"Sub"}},
        {"*.TxT", true, true, {"B.TXT", "a.txt"}},
        {"?.txt", true, true, {"B.TXT", "a.txt"}},
        {"README.*", true, true, {"readme"}},  // a trailing ".*" also names names without an extension
        {"sub\\*.lua", true, true, {"inner.lua"}},
        {"*.none", true, true, {"<20>"}},
    };
    // The names are sorted, as the disk promises no order, and capitals come first: "B.TXT" stands
    // before "a.txt". ".hidden" and ".hfolder" appear in no row. A pattern without any match
    // already fails at the start of the search.
    for (const Case& c : cases)
        EXPECT_EQ(Sorted(Collect(dir.Path(), c.pattern, c.files, c.folders)), c.names) << (c.pattern ? c.pattern : "null");

    // The folder in other letter case and with backslashes, with or without its trailing separator.
    std::string windows_style = dir.Path() + "\\SUB";
    EXPECT_EQ(Collect(windows_style, "*.LUA", true, false), Names{"inner.lua"});
    EXPECT_EQ(Collect(windows_style + "\\", "*", true, false), Names{"inner.lua"});

    qvFindData search{};
    EXPECT_EQ(qv_FindFirst(nullptr, "*", &search, false), 20);
    EXPECT_EQ(qv_FindFirst((dir / "missing").c_str(), "*", &search, false), 20);
    // The folder and the pattern are copied into fields of fixed size. A text that does not fit is
    // refused with the same 20 as a missing folder, and is not cut, which could name another
    // folder.
    EXPECT_EQ(qv_FindFirst(std::string(300, 'x').c_str(), "*", &search, false), 20);  // past the field
    EXPECT_EQ(qv_FindFirst(dir.Path().c_str(), std::string(300, '*').c_str(), &search, false), 20);
}

TEST_F(FileSearch, TheDiskHalfAloneIgnoresTheArchivesAndFindsOneName) {
    ArchiveDouble::files = {"a.txt", "archived.lua"};
    qv_Find_SetArchiveSearch(&ArchiveDouble::kTable);
    qvFindData search{};
    // The disk half is used directly here, without the wrapper that fills the record. The caller
    // has to write the folder, with its separator at the end, and the pattern before the search
    // begins.
    std::snprintf(search.folder, sizeof search.folder, "%s/", dir.Path().c_str());
    std::snprintf(search.pattern, sizeof search.pattern, "*.lua");
    ASSERT_EQ(qv_Find_Begin(&search), 0);
    // Beginning a search already finds the first match, since it has to report 20 when there is
    // none. That match is kept in the record and given out by the first "next"; losing the mark
    // would skip a file.
    EXPECT_EQ(search.first_pending, 1) << "the first match is held for the first next";
    Names names;
    while (const char* name = qv_Find_Next(&search, true, false)) names.push_back(name);
    EXPECT_EQ(names, Names{"shared.lua"}) << "the archives' names never come from the disk half";
    EXPECT_EQ(qv_Find_End(&search), 0);
    EXPECT_EQ(search.disk, nullptr);

    // The record is used again after the end, with the folder still in it and only the pattern
    // replaced. "End" has cleared its disk part, so a new search can begin.
    std::snprintf(search.pattern, sizeof search.pattern, "*.none");
    EXPECT_EQ(qv_Find_Begin(&search), 20);

    qvFindEntry entry{};
    EXPECT_EQ(qv_Find_OneName((dir / "?.TXT").c_str(), &entry), 0);
    // Both "a.txt" and "B.TXT" match "?.TXT", and which comes first is up to the disk, so either
    // will do.
    EXPECT_TRUE(std::string(entry.name) == "a.txt" || std::string(entry.name) == "B.TXT") << entry.name;
    // The same name is asked for twice to set the two look-ups apart. No such file is on disk, so
    // the disk half answers 20, while the merged one gets its yes from the archive double. The
    // entry may be null in both.
    EXPECT_EQ(qv_Find_OneName((dir / "in_archive.lua").c_str(), nullptr), 20) << "only the disk answers";
    EXPECT_EQ(qv_FindFile((dir / "in_archive.lua").c_str(), nullptr), 0) << "the merged look-up asks the archives first";
}

TEST_F(FileSearch, CloseNeedsTheSameFolderAndEntriesCarryDetails) {
    qvFindData search{};
    ASSERT_EQ(qv_FindFirst(dir.Path().c_str(), "a.txt", &search, false), 0);
    EXPECT_STREQ(qv_FindNextFile(&search), "a.txt");
    // The entry describes the name last handed out, so it has to be read before the next step. Its
    // size of 4 matches the "aaaa" written in SetUp, and its time agrees with a separate question
    // for the same file.
    const qvFindEntry* entry = qv_Find_CurrentEntry(&search);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->size, 4u);
    EXPECT_EQ(entry->attributes & kQvFileAttr_Folder, 0u);
    EXPECT_EQ(entry->write_time, qv_File_GetModifiedTime((dir / "a.txt").c_str()));
    EXPECT_GT(entry->write_time, kQvFileTimeUnixEpoch);
    EXPECT_EQ(qv_FindNextFile(&search), nullptr);

    // A close with another folder is refused with 60 and leaves the search open, so the caller
    // still owes the right close. The disk pointer checked below shows that nothing was let go.
    EXPECT_EQ(qv_FindClose((dir / "other").c_str(), &search), 60);  // nothing closed
    EXPECT_NE(search.disk, nullptr);
    // The search was opened without a trailing separator and is closed with one and in capitals.
    // Both count as the same folder, because the comparison is made on the text in its stored form
    // and without regard to case.
    std::string upper = dir.Path() + "/";
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(qv_FindClose(upper.c_str(), &search), 0);  // letter case does not matter
    EXPECT_EQ(search.disk, nullptr);
}

TEST_F(FileSearch, ArchivesAndDiskMergeInTheOrderTheLayerAsks) {
    qv_Find_SetArchiveSearch(&ArchiveDouble::kTable);
    // "shared.lua" is also on disk, which shows what the merge does with duplicates: it keeps
    // both. The archive double ignores patterns, so its whole list appears in each result for
    // files.
    ArchiveDouble::files = {"shared.lua", "packed.lua"};
    ArchiveDouble::folders = {"Packed"};

    // Archives first: the shared name comes from both.
    EXPECT_EQ(Collect(dir.Path(), "*.lua", true, false), (Names{"shared.lua", "packed.lua", "shared.lua"}));
    // Folders merge in the same way as files, with the archives in front. The wanted kind is
    // passed on to both sides, so no file shows up here.
    EXPECT_EQ(Collect(dir.Path(), "*", false, true), (Names{"Packed", "Sub"}));

    // With the archives hiding the disk, one archive answer is enough to keep the disk out.
    ArchiveDouble::options = kQvFindOption_ArchivesHideDisk;
    // Compared with the first result the last "shared.lua" is missing: that was the one from disk.
    // With this option the disk's names are left out altogether, not just those the archives also
    // hold.
    EXPECT_EQ(Collect(dir.Path(), "*.lua", true, false), (Names{"shared.lua", "packed.lua"}));

    // Disk first: the archive names come after the last disk name.
    ArchiveDouble::options = kQvFindOption_DiskFirst;
    EXPECT_EQ(Collect(dir.Path(), "*.lua", true, false), (Names{"shared.lua", "shared.lua", "packed.lua"}));

    // A folder the disk lacks is still searched in the archives; an inactive layer is not asked.
    EXPECT_EQ(Collect(dir / "nowhere", "*", true, false), (Names{"shared.lua", "packed.lua"}));
    // The lists are still filled, so the refusal can only come from the layer being inactive. The
    // disk has no such folder either, and with neither side answering the search fails to start.
    ArchiveDouble::active_flag = false;
    EXPECT_EQ(Collect(dir / "nowhere", "*", true, false), Names{"<20>"});
}

TEST_F(FileSearch, ContentSearchesAnswerAloneAndContentCanForbidTheDisk) {
    // Asking for content while no content system is installed is a failed start, not a fall back
    // to the disk.
    EXPECT_EQ(Collect("content", "*", true, true, true), Names{"<20>"});  // nothing installed
    qv_Find_SetContentSearch(&ContentDouble::kTable);
    ContentDouble::tree["content"] = {"x.lua", "models/", "y.txt"};
    EXPECT_EQ(Collect("content\\", "*.lua", true, true, true), Names{"x.lua"});
    EXPECT_EQ(Collect("content", "*", false, true, true), Names{"models"});
    // One close for each of the two searches above. The content side may hold resources of its
    // own, so it has to hear of the end once per search.
    EXPECT_EQ(ContentDouble::closes, 2);
    EXPECT_EQ(Collect("absent", "*", true, true, true), Names{"<20>"});
    // Collect makes no close after a failed start, so this third one comes from the start itself,
    // which tidies up before it returns 20.
    EXPECT_EQ(ContentDouble::closes, 3);  // a failed start is closed too

    ContentDouble::disk = false;
    // This is an ordinary search, not a content one, and the folder does exist. The content system
    // still has a say in it: when it forbids the disk, only the archives are left, and none are
    // installed yet.
    EXPECT_EQ(Collect(dir.Path(), "*", true, true), Names{"<20>"});
    qv_Find_SetArchiveSearch(&ArchiveDouble::kTable);
    ArchiveDouble::files = {"packed.lua"};
    EXPECT_EQ(Collect(dir.Path(), "*", true, true), Names{"packed.lua"});
}

TEST_F(FileSearch, FindFileLooksInTheArchivesThenOnDisk) {
    qvFindEntry entry{};
    EXPECT_EQ(qv_FindFile((dir.Path() + "\\A.TXT").c_str(), &entry), 0);
    EXPECT_STREQ(entry.name, "a.txt");
    EXPECT_EQ(entry.size, 4u);
    // The last component may hold a wildcard. "shared.lua" is the only file beginning with "s" and
    // ending in ".lua", so the answer does not depend on the order of the disk. The stored name
    // comes back in the entry.
    EXPECT_EQ(qv_FindFile((dir / "s*.lua").c_str(), &entry), 0);
    EXPECT_STREQ(entry.name, "shared.lua");
    EXPECT_EQ(qv_FindFile((dir / "Sub").c_str(), nullptr), 0);
    EXPECT_EQ(qv_FindFile((dir / "missing.txt").c_str(), &entry), 20);
    // The name alone does nothing while no archive table is installed. The same path is found a
    // few lines further down, once the double is in place.
    EXPECT_EQ(qv_FindFile((dir / "in_archive.txt").c_str(), &entry), 20);
    EXPECT_EQ(qv_FindFile(nullptr, &entry), 20);

    qv_Find_SetArchiveSearch(&ArchiveDouble::kTable);
    EXPECT_EQ(qv_FindFile((dir / "in_archive.txt").c_str(), nullptr), 0);
    qv_Find_SetContentSearch(&ContentDouble::kTable);
    ContentDouble::disk = false;
    // The ban on the disk reaches single look-ups too: "a.txt" is there and is not found. The
    // archives are not affected by it, so the next look-up succeeds.
    EXPECT_EQ(qv_FindFile((dir / "a.txt").c_str(), nullptr), 20);
    EXPECT_EQ(qv_FindFile((dir / "in_archive.txt").c_str(), nullptr), 0);
}

TEST_F(FileSearch, ForEachWalksSubFoldersFirstThenTheFolder) {
    qv_Find_SetContentSearch(&ContentDouble::kTable);
    // "b/" is listed before "a/" so that the order of the visits can show whether folders are
    // taken as listed or sorted; they are taken as listed.
    ContentDouble::tree["root"] = {"top.lua", "b/", "a/", "notes.txt"};
    ContentDouble::tree["root/b"] = {"b1.lua"};
    ContentDouble::tree["root/a"] = {"deep/", "a1.lua"};
    ContentDouble::tree["root/a/deep"] = {"d.lua", "d.txt"};
    Names visited;
    const auto record = [](const char* path, void* user) { static_cast<Names*>(user)->push_back(path); };
    // The user pointer comes before the callback here. The path is copied into the list at once,
    // since nothing says that it outlives the call.
    EXPECT_EQ(qv_FindForEach("root", "*.lua", &visited, record), 0);
    // Followed through: "b" gives b1.lua; "a" first goes down into "deep" and gives d.lua, then
    // its own a1.lua; last comes top.lua. The pattern filters files only, or "*.lua" would have
    // kept the walk out of the folders.
    EXPECT_EQ(visited, (Names{"root/b/b1.lua", "root/a/deep/d.lua", "root/a/a1.lua", "root/top.lua"}));

    // A folder name too long for the search record is cut (to 258, leaving room for the separator).
    const std::string long_folder = std::string(258, 'f');
    ContentDouble::tree[long_folder] = {"x.lua"};
    visited.clear();
    // 262 characters go in, and the last four, "tail", are cut away. The shortened name is the key
    // in the tree, so the visit proves where the cut was made. A long folder is thus walked under
    // another name and not refused.
    qv_FindForEach((long_folder + "tail").c_str(), "*", &visited, record);
    EXPECT_EQ(visited, Names{long_folder + "/x.lua"});
}

TEST(FileTime, ConversionsAndOrder) {
    // File times count steps of 100 nanoseconds from the start of 1601, so the Unix epoch is a
    // large constant and not 0.
    EXPECT_EQ(qv_File_UnixToFileTime(0, 0), kQvFileTimeUnixEpoch);
    // One second is 10,000,000 steps, and 150 nanoseconds are one whole step with the rest
    // dropped, which makes 10,000,001.
    EXPECT_EQ(qv_File_UnixToFileTime(1, 150), kQvFileTimeUnixEpoch + 10000001u);
    // One second before 1601 would be negative and wrap to a huge unsigned time. It becomes 0, the
    // value that also stands for no time.
    EXPECT_EQ(qv_File_UnixToFileTime(-11644473601LL, 0), 0u);  // before 1601

    struct Case {
        // The date packs the year since 1980, the month and the day as year << 9 | month << 5 |
        // day; the time packs hour << 11 | minute << 5 | seconds / 2. The 7 in the second row is
        // therefore 14 seconds.
        std::uint16_t date;
        std::uint16_t time;
        std::int64_t unix_seconds;  // -1: names no moment
    };
    const Case cases[] = {
        {0x0021, 0x0000, 315532800},                   // 1980-01-01 00:00:00
        {(44 << 9) | (2 << 5) | 29, (13 << 11) | (5 << 5) | 7, 1709211914},  // 2024-02-29 13:05:14
        {(1 << 9) | (2 << 5) | 29, 0, -1},             // 1981-02-29
        {0x0000, 0x0000, -1},                          // month 0
        {(13 << 5) | 1, 0, -1},                        // month 13
        {0x0021, 24 << 11, -1},                        // hour 24
        {0x0021, (60 << 5), -1},                       // minute 60
    };
    for (const Case& c : cases) {
        // Fields that name no moment give 0 and are not carried over into the next month or day:
        // 29 February 1981 does not become 1 March. The valid rows are read as UTC, with no shift
        // for the local zone.
        const std::uint64_t expected = c.unix_seconds < 0 ? 0 : qv_File_UnixToFileTime(c.unix_seconds, 0);
        EXPECT_EQ(qv_File_DosTimeToFileTime(c.date, c.time), expected) << c.date << " " << c.time;
    }
    EXPECT_EQ(qv_File_CompareTimes(1, 2), -1);
    // The two values differ by one but sit on either side of the 32-bit border. Comparing only the
    // low halves would turn the answer round.
    EXPECT_EQ(qv_File_CompareTimes(0x100000000ull, 0xFFFFFFFFull), 1);
    EXPECT_EQ(qv_File_CompareTimes(5, 5), 0);
    EXPECT_EQ(qv_File_GetModifiedTime("/definitely/not/here"), 0u);
    EXPECT_EQ(qv_File_GetModifiedTime(nullptr), 0u);
}

}  // namespace files_search_test

// The table of operations, the handle pool, the read-failure check, the "io" log lines and the
// progress tick.
namespace {

using qv_files_test::Exists;
using qv_files_test::LogCapture;
using qv_files_test::ReadBytes;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

// Fixture for tests that exchange entries of the table of operations or change settings of the
// whole library. Both outlive a test, so its TearDown has more to put back than the one of
// FilesIO.
class FilesTable : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Error_Reset();
    }
    void TearDown() override {
        // The reset of the library's settings leaves the table of operations as it is, so a
        // replacement put in by a test has to go by way of a new start. The settings reset takes
        // back a shortened pool wait.
        qv_File_Init();
        qv_File_SetProgressCallback(nullptr);
        qv_Files_ResetState();
    }
    std::string Path(const std::string& relative) const { return m_dir / relative; }
    TempFolder m_dir;
};

// Compares through the list that defines the entries, so an entry added to that list is compared
// as well without a change here. Padding between members, which a comparison of raw memory would
// include, plays no part.
bool SameTable(const qvFileCallbacks& a, const qvFileCallbacks& b) {
    bool same = true;
#define QV_TEST_COMPARE_ENTRY(index, name, result, params) same = same && a.name == b.name;
    QV_FILE_CALLBACK_LIST(QV_TEST_COMPARE_ENTRY)
#undef QV_TEST_COMPARE_ENTRY
    return same;
}

TEST_F(FilesTable, NullEntriesKeepTheCurrentOnesAndEveryDiskEntryIsSet) {
    qvFileCallbacks before;
    qv_File_GetCallbacks(&before);
    // A table of nulls changes nothing, and neither does a null table. This is what allows a
    // replacement to fill in just the entries it cares about.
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
    // Flushing is the exception: it reports -1 for a null handle, where the entries above answer
    // 0.
    EXPECT_EQ(qv_FFlush(nullptr), -1);
}

// A replacement read that counts its calls and hands on to the entry it replaced.
struct CountingRead {
    // This has to be filled before the replacement goes in. Saved afterwards, it would hold Read
    // itself, and the first read would call itself without end.
    static inline qvFileCallbacks saved{};
    static inline std::atomic<int> calls{0};
    static std::size_t Read(void* buffer, std::size_t size, std::size_t count, qvFileHandle* handle) {
        ++calls;
        return saved.read(buffer, size, count, handle);
    }
};

TEST_F(FilesTable, AReplacementReadSeesEveryReadAndForwardsToTheSavedOne) {
    WriteBytes(Path("r.bin"), "hello");
    qv_File_GetCallbacks(&CountingRead::saved);
    CountingRead::calls = 0;
    // Starts out all null and gets one entry, so open, close and the rest go on to the disk. The
    // check on "open" further down confirms that.
    qvFileCallbacks replacement{};
    replacement.read = CountingRead::Read;
    qv_File_SetCallbacks(&replacement);

    qvFileHandle* handle = qv_FOpen(Path("r.bin").c_str(), "rb");
    ASSERT_NE(handle, nullptr);
    char buffer[8] = {};
    EXPECT_EQ(qv_FRead(handle, buffer, 2, true), 2u);
    EXPECT_EQ(qv_FRead(handle, buffer + 2, 3, true), 3u);
    EXPECT_STREQ(buffer, "hello");
    // Two reads by the caller are two calls of the entry: a read that delivers data leads to no
    // extra read for checking.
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
        // Lets a probe for a single byte through while longer reads still get nothing. This models
        // a file that is broken in the middle but readable at its start.
        if (byte_readable && size * count == 1) {
            *static_cast<char*>(buffer) = 'x';
            return 1;
        }
        return 0;
    }
    // The origin is ignored: the offset is taken as counted from the start, which is enough
    // because the position is set only to absolute places here. Failed calls are counted too.
    static int Seek(qvFileHandle* handle, std::int32_t offset, int) {
        ++seeks;
        if (!seek_works) return -1;
        handle->position = static_cast<std::uint32_t>(offset);
        return 0;
    }
    static std::uint32_t Tell(qvFileHandle* handle) { return handle->position; }
    // Sets both switches and clears the counter, so the number of seeks belongs to the reads made
    // since. Entries left null keep what was there before.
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
    // A handle on the stack will do, since it is never given back to the pool. Position 40 of 100
    // puts the read well before the end, where getting nothing is suspicious.
    qvFileHandle handle{};
    handle.in_use = 1;  // open, as the backing's own open leaves a slot
    handle.size = 100;
    handle.position = 40;
    char buffer[16];

    FailingBacking::Install(/*seek=*/false, /*byte=*/false);
    EXPECT_EQ(qv_FRead(&handle, buffer, 10, false), 0u);  // never raises without the flag
    // Without the flag the read does not even investigate: no seek was made, so the 0 goes
    // straight back to the caller.
    EXPECT_EQ(FailingBacking::seeks, 0);
    // The check reads and seeks through the layer itself, so it needs a guard against checking its
    // own probe. If the raise left the guard set, the second attempt would quietly return 0.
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
    EXPECT_EQ(qv_FRead(&handle, buffer, 10, true), 0u);
    EXPECT_EQ(handle.position, 40u);
    // One seek goes to the start for the probe byte and one goes back to 40. The caller gets its 0
    // and may try again from the place where it was.
    EXPECT_EQ(FailingBacking::seeks, 2);

    // Seeking works but not even one byte comes: raised.
    FailingBacking::Install(/*seek=*/true, /*byte=*/false);
    EXPECT_THROW(qv_FRead(&handle, buffer, 10, true), QV::FatalErrorException);

    // Asynchronous handles and the end of the file are never checked.
    handle.asynchronous = 1;
    EXPECT_EQ(qv_FRead(&handle, buffer, 10, true), 0u);
    handle.asynchronous = 0;
    // Only the position has changed since the read that raised: at 100 of 100 there is nothing
    // left to read, so 0 is the right answer and no probe is made.
    handle.position = 100;
    EXPECT_EQ(qv_FRead(&handle, buffer, 10, true), 0u);
}

// A backing whose files hold 3 bytes whatever is read, or accept only 3 bytes per write.
struct ShortBacking {
    // The path and the mode are ignored. The slot comes from the layer's pool, which is why Close
    // has to release it, and the size of 8 promises more than Read will give.
    static qvFileHandle* Open(const char*, const char*) {
        qvFileHandle* handle = qv_File_AllocHandle();
        if (handle) handle->size = 8;
        return handle;
    }
    static int Close(qvFileHandle* handle) {
        qv_File_ReleaseHandle(handle);
        return 0;
    }
    static std::size_t Read(void*, std::size_t size, std::size_t count, qvFileHandle* handle) {
        // At most 3 bytes per call, and the result is in whole elements, as the table expects: 8
        // elements of 1 byte give 3, while 3 elements of 2 bytes would give 1. The size must not
        // be 0, as it divides.
        const std::size_t bytes = std::min<std::size_t>(size * count, 3);
        handle->position += static_cast<std::uint32_t>(bytes);
        return bytes / size;
    }
    static std::size_t Write(const void*, std::size_t size, std::size_t count, qvFileHandle*) {
        // The position is not touched here, unlike in Read. If it moves after a write, the layer
        // has moved it, which is what the test wants to see.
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
    // The file says 8 bytes and 3 arrive. A whole-file load gives all or nothing, so the partial
    // block is not returned and the error is a short read, not a missing file. The handle is
    // closed on this way out too.
    EXPECT_EQ(qv_LoadFile("any", &size, true), nullptr);
    EXPECT_EQ(qv_LastError(), QV_ERR_SHORT_READ);
    EXPECT_EQ(qv_File_HandlesInUse(), 0);

    qvFileHandle* handle = qv_FOpen("any", "wb");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(qv_FWrite(handle, "abcdef", 6), 3u);
    EXPECT_EQ(qv_FTell(handle), 3u);
    // Three elements of 2 bytes are asked for, 3 bytes are accepted, and 3 / 2 leaves one whole
    // element. The position moves by that element's 2 bytes, from 3 to 5. The result counts
    // elements, where qv_FWrite counts bytes.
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
    // The pool itself does not wait: with all slots taken it answers null at once. Waiting for a
    // slot is something the disk backing adds on top, as the next test shows.
    EXPECT_EQ(qv_File_AllocHandle(), nullptr);
    qv_File_ReleaseHandle(taken[17]);
    // Slot 17 is the only free one, so the next handle must be that slot. It is the same pointer,
    // so the loop below still releases each slot exactly once, as the pool demands.
    EXPECT_EQ(qv_File_AllocHandle(), taken[17]);
    for (qvFileHandle* handle : taken) qv_File_ReleaseHandle(handle);
    EXPECT_EQ(qv_File_HandlesInUse(), 0);
}

TEST_F(FilesTable, TheDiskHolds1024OpenFilesAndTheNextOpenWaitsForAClose) {
    WriteBytes(Path("shared.bin"), "s");
    std::vector<qvFileHandle*> open;
    for (int i = 0; i < kQvFileHandleCount; ++i) {
        qvFileHandle* handle = qv_FOpen(Path("shared.bin").c_str(), "rb");
        // The message carries errno, because a process limit on open files that lies below this
        // count would make an open fail here too.
        ASSERT_NE(handle, nullptr) << i << " errno " << errno;
        open.push_back(handle);
    }
    // The open runs on another thread because it may block until a slot comes free. It does not
    // matter whether it starts before or after the close below; both orders must end with a
    // handle.
    auto waiting = std::async(std::launch::async, [&] { return qv_FOpen(Path("shared.bin").c_str(), "rb"); });
    qv_FClose(open.back());
    open.pop_back();
    // The wait has a limit, so that an open which misses the close is reported as a failure of
    // this line and not only as a test that hangs.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    qvFileHandle* late = waiting.get();
    ASSERT_NE(late, nullptr);
    open.push_back(late);
    for (qvFileHandle* handle : open) EXPECT_EQ(qv_FClose(handle), 0);
}

TEST_F(FilesTable, AnOpenThatFindsThePoolFullForTooLongGivesUpCleanly) {
    LogCapture log;
    // Shortens the wait, since no slot will come free in this test and each of the three opens has
    // to sit it out. The fixture's TearDown brings the standard limit back.
    qv_DiskFile_SetPoolWaitLimit(20);
    WriteBytes(Path("keep.bin"), "keep me");
    std::vector<qvFileHandle*> taken;
    while (qvFileHandle* handle = qv_File_AllocHandle()) taken.push_back(handle);
    EXPECT_EQ(qv_FOpen(Path("keep.bin").c_str(), "rb"), nullptr);
    EXPECT_EQ(qv_LastError(), QV_ERR_OUT_OF_MEMORY);
    // Nothing is created or emptied by an open that gave up.
    EXPECT_EQ(qv_FOpen(Path("keep.bin").c_str(), "wb"), nullptr);
    EXPECT_EQ(qv_FOpen(Path("new.bin").c_str(), "wb"), nullptr);
    EXPECT_EQ(ReadBytes(Path("keep.bin")), "keep me");
    EXPECT_FALSE(Exists(Path("new.bin")));
    // One line for each open that gave up, the read and the two writes.
    EXPECT_EQ(LogCapture::Count("file handle pool exhausted"), 3);
    for (qvFileHandle* handle : taken) qv_File_ReleaseHandle(handle);
}

TEST_F(FilesTable, TheLibrarysResetPutsItsSettingsBackAndLeavesTheFileLayerInstalled) {
    const std::uint8_t key[] = {'k', 'e', 'y'};
    const std::int32_t profile[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The standard values are read before they are overwritten, so the check afterwards compares
    // with what the library really started with and not with a copy of the numbers.
    std::int32_t standard[9];
    ASSERT_EQ(qv_ShortNames_GetProfile(1, standard), 0);
    qv_Cipher_SetSeed(0);
    // The first number drawn after seed 0 serves as a fingerprint. The generator gives no way here
    // to ask for its seed, so the reset is proved by drawing the same number again.
    const std::int32_t from_zero = qv_Cipher_Random();
    ASSERT_TRUE(qv_RC4_SetKey(key, sizeof key));
    qv_Cipher_SetSeed(7);
    qv_Scripting_SetTabMode();
    qv_XmlDoc_QuoteRunsOff();
    qv_XmlDoc_SingleQuotesOff();
    qv_Sheet_SetSkipEmptyCells();
    qv_Sheet_SetCellBudget(5);
    ASSERT_EQ(qv_ShortNames_SetProfile(1, profile), 0);
    qv_DiskFile_SetPoolWaitLimit(20);
    WriteBytes(Path("kept.bin"), "kept");

    qv_Files_ResetState();

    // A marker other than 0, so that a call which wrote nothing would not pass for an empty key.
    // The null buffer asks for the length alone.
    std::int32_t length = -1;
    qv_RC4_GetKey(nullptr, &length);
    EXPECT_EQ(length, 0) << "no script key";
    EXPECT_EQ(qv_Cipher_Random(), from_zero) << "seed 0";
    // The call returns the mode that was set before and switches to tabs while doing so. The check
    // thus undoes part of the reset, which is one reason for the second reset at the end.
    EXPECT_FALSE(qv_Scripting_SetTabMode()) << "comma mode";
    const qvFilesState& state = qv_Files_State();
    EXPECT_TRUE(state.xml.doc.doubleQuoteRuns.load() && state.xml.doc.singleQuoteRuns.load());
    EXPECT_TRUE(state.xml.doc.singleQuotesOn.load());
    EXPECT_FALSE(state.sheets.skipEmptyCells.load());
    EXPECT_EQ(qv_Sheet_GetCellBudget(), kQvSheetCellBudget);
    std::int32_t now[9];
    ASSERT_EQ(qv_ShortNames_GetProfile(1, now), 0);
    EXPECT_TRUE(std::equal(now, now + 9, standard));
    EXPECT_EQ(qv_DiskFile_GetPoolWaitLimit(), 10000u);
    // The file layer keeps its table: a file still opens and reads through it.
    qvFileHandle* handle = qv_FOpen(Path("kept.bin").c_str(), "rb");
    ASSERT_NE(handle, nullptr);
    char text[4] = {};
    EXPECT_EQ(qv_FRead(handle, text, sizeof text, false), 4u);
    EXPECT_EQ(std::string(text, 4), "kept");
    EXPECT_EQ(qv_FClose(handle), 0);
    qv_Files_ResetState();
}

TEST_F(FilesTable, FileLoggingWritesEachOperationToTheIoOutput) {
    {
        // Without a log manager the lines go nowhere.
        WriteBytes(Path("x.bin"), "0123456789");
        // Logging is switched on before there is a manager to write through. The operations must
        // still work, and their lines are dropped, not kept: the expected list has nothing from
        // this block.
        qv_SetFileLogging(true);
        qvFileHandle* handle = qv_FOpen(Path("x.bin").c_str(), "rb");
        ASSERT_NE(handle, nullptr);
        qv_FClose(handle);
    }
    LogManager manager;
    manager.SetLogFolder(m_dir.Path());
    qv_SetFileLogging(true);
    const std::string x = Path("x.bin");
    // The log shows the mode as the caller wrote it, "rt", although text mode is carried out as
    // binary.
    qvFileHandle* handle = qv_FOpen(x.c_str(), "rt");
    ASSERT_NE(handle, nullptr);
    char buffer[16];
    qv_FRead(handle, buffer, 10, true);
    qv_FClose(handle);
    // A failed open leaves two lines, the attempt without a handle and the failure mark, so the
    // expected list is longer than the number of operations.
    EXPECT_EQ(qv_FOpen(Path("missing.bin").c_str(), "rb"), nullptr);
    EXPECT_EQ(qv_FOpen(x.c_str(), "r"), nullptr);  // refused modes log nothing
    handle = qv_FOpen(Path("w.bin").c_str(), "wb");
    qv_FWrite(handle, "abc", 3);
    qv_FClose(handle);
    // The logs are closed before the file is read, so that all lines are on disk. Closing writes a
    // last line of its own, which the expected list includes.
    manager.CloseAllLogs();

    std::ostringstream hex;
    std::vector<std::string> lines;
    std::istringstream text(ReadBytes(Path("io.txt")));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    const std::string stamp = "[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} \\(L3\\)\t";
    // The handle is printed as an address and differs from run to run, so a pattern stands in for
    // it; likewise the date and time in the stamp. The path is escaped, as its dots would
    // otherwise match other characters.
    const std::string h = R"(\(H:0x[0-9A-F]+\))";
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
    // An ASSERT, since the loop uses one index for both lists. With fewer expected lines than real
    // ones it would read past the end.
    ASSERT_EQ(lines.size(), expected.size()) << ReadBytes(Path("io.txt"));
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(qv_test::MatchesPattern(lines[i], stamp + expected[i])) << lines[i];
}

struct ProgressSpy {
    static inline int calls = 0;
    static inline int nested_opens = 0;
    // Opens a file from within the tick, but only the first time. If the layer lost its guard, the
    // count would go to 2 after one open and the test would fail, instead of calling itself
    // without end.
    static void Tick(float, bool) {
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
    // One call, although the tick opened a file of its own: the inner open was not announced.
    EXPECT_EQ(ProgressSpy::calls, 1);
    char buffer[4];
    qv_FRead(handle, buffer, 3, true);
    EXPECT_EQ(ProgressSpy::calls, 2);
    qv_FClose(handle);
    qv_File_SetProgressCallback(nullptr);
    // The callback has been taken out, so the layer must do without one and the count stays at 2.
    qv_FileExists(Path("p.bin").c_str());
    EXPECT_EQ(ProgressSpy::calls, 2);
}

}  // namespace

// Whole-file helpers (copying a byte range, comparing files, making a file writable) and the folder
// check, through the file layer on a temporary folder.
namespace files_whole_test {

using qv_files_test::ReadBytes;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

// The source is 3,000 bytes long, more than two copying pieces of 1,024 and not a multiple of
// them. The alphabet repeats every 26 bytes and 1,024 is not a multiple of 26, so pieces swapped
// or repeated would not look right.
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

// A length of 0 means up to the end and not nothing. The range is checked against the size as a
// whole, so a copy that would run over is refused and not shortened.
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
    // The 2,500 bytes of the second row are two full pieces and 452 more. In the fifth row start
    // and length are each within the size, but 2,000 + 1,001 is one byte too many.
    for (const Case& c : cases) {
        EXPECT_EQ(qv_File_CopyRange(source.c_str(), out.c_str(), c.start, c.length), c.result) << c.start << "+" << c.length;
        // The output is compared only after a success. The rows share one output file, so after a
        // refusal it may hold what an earlier row copied.
        if (c.result == 0) {
            EXPECT_EQ(ReadBytes(out), c.copied) << c.start << "+" << c.length;
        }
    }
    EXPECT_EQ(qv_File_CopyRange((dir / "missing.bin").c_str(), out.c_str(), 0, 0), 20);
    // A destination that cannot be opened gives the same 20 as a missing source, so the code alone
    // does not tell which of the two failed.
    EXPECT_EQ(qv_File_CopyRange(source.c_str(), (dir / "no/such/folder/out.bin").c_str(), 0, 0), 20);
}

TEST_F(FileWhole, CompareLooksAtContentsAndSizes) {
    const std::string same = dir / "same.bin";
    const std::string other = dir / "other.bin";
    WriteBytes(same, text);
    std::string changed = text;
    // The change leaves the size as it was and lies beyond the second piece of 1,024, so neither a
    // comparison of sizes nor one of the first pieces alone would notice it.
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
    // Takes the write permission from everyone, the owner included, so that the bit found
    // afterwards can only come from the call.
    ASSERT_EQ(::chmod(source.c_str(), 0444), 0);
    EXPECT_TRUE(qv_File_MakeWritable(source.c_str()));
    struct stat st {};
    ASSERT_EQ(::stat(source.c_str(), &st), 0);
    // Only the owner's bit is looked at; what happens to the group and the others is left open.
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_FALSE(qv_File_MakeWritable((dir / "missing.bin").c_str()));
}

TEST_F(FileWhole, FolderExistsAsksAboutThePathAloneWithoutChangingTheCurrentFolder) {
    // Changing into a folder is one way to learn whether it exists, and it would show up in the
    // whole process. The current folder is noted here and compared at the end to rule that out.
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
