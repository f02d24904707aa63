// Mounted WADs: wildcard mounts and the order of archives, the installed open with its flags and the
// suspension, ".." in looked-up paths, entry handles through the layer, the archive half of folder
// searches, the access profile, mounts from memory, whole-entry reads and the shut-down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/files/wad/qv_WADBuilder.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/files/wad/qv_WADMount.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"
#include "files_test_support.h"
#include "tests/support/child_process.h"

namespace wad_mount_test {

using qv_files_test::LogCapture;
using qv_files_test::ReadBytes;
using qv_files_test::WriteBytes;

using Files = std::vector<std::pair<std::string, std::string>>;

// Builds an archive of the files (each declared once) with the archive flags.
void MakeWad(const std::string& path, const Files& files, std::uint32_t flags = 0) {
    qvWADArchive* b = qv_WAD_CreateBuilder(path.c_str(), flags);
    ASSERT_NE(b, nullptr) << path;
    for (const auto& f : files) ASSERT_TRUE(qv_WAD_AddEntry(b, f.first.c_str())) << f.first;
    for (const auto& f : files)
        ASSERT_TRUE(qv_WAD_AddEntryData(b, f.first.c_str(), f.second.data(), static_cast<std::uint32_t>(f.second.size()), 0, 0, 0));
    ASSERT_TRUE(qv_WAD_FinishBuilder(b));
    qv_WAD_Close(b);
}

// What the file layer reads at path, or "<none>" when it does not open.
std::string ReadThrough(const char* path, const char* mode = "rb") {
    qvFileHandle* file = qv_FOpen(path, mode);
    if (!file) return "<none>";
    std::string out(static_cast<std::size_t>(qv_FSize(file)), '\0');
    out.resize(qv_FRead(file, out.data(), out.size(), false));
    qv_FClose(file);
    return out;
}

class WadMount : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        m_log.emplace();
        qv_WAD_SetSignatureCheck(false);
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        m_cwd = cwd;
        ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
        qv_File_GetCallbacks(&m_table);
        m_slots_before = qv_File_HandlesInUse();
    }
    void TearDown() override {
        qv_WAD_Shutdown();
        qvFileCallbacks after{};
        qv_File_GetCallbacks(&after);
        EXPECT_EQ(after.open, m_table.open) << "the shut-down puts the replaced table back";
        EXPECT_EQ(qv_File_HandlesInUse(), m_slots_before) << "a handle was left open";
        EXPECT_EQ(chdir(m_cwd.c_str()), 0);
        qv_WAD_SetSignatureCheck(true);
        m_log.reset();
    }
    std::string Path(const std::string& name) const { return m_dir / name; }

    // pack1 and pack2 both hold DATA/COMMON.TXT; DATA/SUB/ONLY1.TXT is in pack1 only.
    void MakePacks() {
        MakeWad("pack1.wad", {{"data/common.txt", "from pack1"}, {"data/sub/only1.txt", "only in pack1"}});
        MakeWad("pack2.wad", {{"data/common.txt", "from pack2"}, {"data/two.txt", "two"}}, kQvWADFlagCompressed | 0x40);
    }

    std::optional<LogCapture> m_log;
    qv_files_test::TempFolder m_dir;
    std::string m_cwd;
    qvFileCallbacks m_table{};
    int m_slots_before = 0;
};

TEST_F(WadMount, WildcardMountsEveryMatchAndTheLaterNameWins) {
    MakePacks();
    MakeWad("other.wad", {{"data/common.txt", "from other"}});
    ASSERT_EQ(qv_WAD_InstallFileLayer(nullptr, false, false, nullptr, false), 0);
    EXPECT_TRUE(qv_WAD_IsInstalled());
    qvWADMount* mount = qv_WAD_Mount("pack*");
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(qv_WAD_MountArchiveCount(mount), 2u);
    EXPECT_TRUE(qv_WAD_GetLayerFlags() & kQvWADLayer_Wildcard);
    EXPECT_TRUE(qv_WAD_IsMounted("PACK*"));
    EXPECT_EQ(ReadThrough("DATA\\COMMON.TXT"), "from pack2");
    EXPECT_EQ(ReadThrough("data/sub/only1.txt"), "only in pack1");
    EXPECT_EQ(ReadThrough("Data\\Two.txt"), "two");  // compressed, through the shared stream
    EXPECT_EQ(ReadThrough("data\\missing.txt"), "<none>");
    // A later mount overrides an earlier one; unmounting it uncovers the earlier.
    ASSERT_NE(qv_WAD_Mount("other"), nullptr);
    EXPECT_EQ(ReadThrough("DATA\\COMMON.TXT"), "from other");
    EXPECT_TRUE(qv_WAD_Unmount("OTHER.wad"));
    EXPECT_FALSE(qv_WAD_Unmount("other.WAD"));
    EXPECT_EQ(ReadThrough("DATA\\COMMON.TXT"), "from pack2");
    EXPECT_EQ(qv_WAD_Mount("nothing*"), nullptr);
    EXPECT_EQ(qv_WAD_Mount("absent"), nullptr);
    EXPECT_FALSE(qv_WAD_IsMounted("absent"));
}

TEST_F(WadMount, InstallReportsAMountThatFindsNothing) {
    EXPECT_EQ(qv_WAD_InstallFileLayer("absent", false, false, nullptr, false), 10);
    EXPECT_TRUE(qv_WAD_IsInstalled()) << "installed all the same";
}

TEST_F(WadMount, NameWithAnExtensionIsAFatalError) {
    QV_EXPECT_FATAL_ERROR(qv_WAD_Mount("x.wad"), "filename = 'x.wad'");
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        QV_CHILD_CHECK(qv_WAD_Mount("dir\\x.wad") == nullptr);
    });
}

TEST_F(WadMount, OpenOrderFlagsAndSuspension) {
    MakePacks();
    WriteBytes(Path("data/common.txt"), "from disk");
    WriteBytes(Path("disk_only.txt"), "disk only");
    struct Case {
        const char* what;
        bool disk_first;
        bool archives_only;
        bool suspended;
        const char* path;
        const char* mode;
        const char* expected;
    } cases[] = {
        {"archives before the disk", false, false, false, "data\\common.txt", "rb", "from pack2"},
        {"the disk when the archives lack it", false, false, false, "disk_only.txt", "rb", "disk only"},
        {"disk first", true, false, false, "data\\common.txt", "rb", "from disk"},
        {"archives after the disk", true, false, false, "data\\two.txt", "rb", "two"},
        {"archives only: no disk read", false, true, false, "disk_only.txt", "rb", "<none>"},
        {"archives only: the archive", false, true, false, "data\\common.txt", "rb", "from pack2"},
        {"suspended: the disk", false, false, true, "data\\common.txt", "rb", "from disk"},
        {"suspended: not the archives", false, false, true, "data\\two.txt", "rb", "<none>"},
        {"suspended lifts archives only", false, true, true, "disk_only.txt", "rb", "disk only"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(qv_WAD_InstallFileLayer("pack*", c.disk_first, c.archives_only, nullptr, false), 0) << c.what;
        if (c.suspended) qv_WAD_Suspend();
        EXPECT_EQ(qv_WAD_IsActive(), !c.suspended) << c.what;
        EXPECT_EQ(ReadThrough(c.path, c.mode), c.expected) << c.what;
        if (c.suspended) qv_WAD_Resume();
        qv_WAD_Shutdown();
    }
    // With archives only, writing a file the archives lack goes to the disk.
    ASSERT_EQ(qv_WAD_InstallFileLayer("pack*", false, true, nullptr, false), 0);
    EXPECT_TRUE(qv_WAD_IsArchivesOnly());
    qvFileHandle* out = qv_FOpen("written.txt", "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(qv_FWrite(out, "new", 3), 3u);
    qv_FClose(out);
    EXPECT_EQ(ReadBytes(Path("written.txt")), "new");
    // The counter never goes below 0.
    qv_WAD_Resume();
    EXPECT_FALSE(qv_WAD_IsSuspended());
}

TEST_F(WadMount, LookupsUpperCaseAndResolveDotDot) {
    MakePacks();
    ASSERT_NE(qv_WAD_Mount("pack1"), nullptr);
    const struct {
        const char* path;
        bool found;
    } cases[] = {
        {"DATA\\SUB\\..\\COMMON.TXT", true},
        {"data/sub/../sub/only1.txt", true},
        {"data\\sub\\only1.txt", true},
        {"DATA\\NOPE\\..\\COMMON.TXT", false},  // ".." only stands in for a folder that is missing
        {"DATA\\..\\COMMON.TXT", false},
        {"COMMON.TXT", false},
        {"DATA\\SUB", false},
        {"OTHERROOT\\COMMON.TXT", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qv_WAD_FindMounted(c.path) != nullptr, c.found) << c.path;
    const qvWADEntry* entry = qv_WAD_FindMounted("data\\common.txt");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "COMMON.TXT");
}

TEST_F(WadMount, EntryHandlesSeekTellRewindThroughTheLayer) {
    MakeWad("seek.wad", {{"r/plain.txt", "0123456789"}});
    ASSERT_EQ(qv_WAD_InstallFileLayer("seek", false, false, nullptr, false), 0);
    const std::uint32_t open_before = qv_WAD_OpenHandleCount();  // the archive's own file among them
    qvFileHandle* file = qv_FOpen("r\\plain.txt", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(qv_WAD_OpenHandleCount(), open_before + 1);
    EXPECT_EQ(file->kind, kQvFileKind_WadEntry);
    char c = 0;
    EXPECT_EQ(qv_FSeek(file, 4, SEEK_SET), 0);
    EXPECT_EQ(qv_FRead(file, &c, 1, false), 1u);
    EXPECT_EQ(c, '4');
    EXPECT_EQ(qv_FSeek(file, 2, SEEK_CUR), 0);
    EXPECT_EQ(qv_FTell(file), 7u);
    EXPECT_EQ(qv_FSeek(file, -1, SEEK_END), 0);
    EXPECT_EQ(qv_FRead(file, &c, 1, false), 1u);
    EXPECT_EQ(c, '9');
    EXPECT_EQ(qv_FSeek(file, 1, SEEK_END), -1) << "outside the entry";
    EXPECT_EQ(qv_FTell(file), 10u);
    qv_Rewind(file);
    EXPECT_EQ(qv_FRead(file, &c, 1, false), 1u);
    EXPECT_EQ(c, '0');
    EXPECT_EQ(qv_FRead(file, &c, 0, false), 0u);
    qv_FClose(file);
    EXPECT_EQ(qv_WAD_OpenHandleCount(), open_before);
}

std::set<std::string> Names(const char* folder, const char* pattern, bool files, bool folders) {
    std::set<std::string> out;
    qvFindData search{};
    std::snprintf(search.folder, sizeof search.folder, "%s", folder);
    std::snprintf(search.pattern, sizeof search.pattern, "%s", pattern);
    if (qv_WAD_SearchFirst(&search) != 0) return out;
    while (const char* name = qv_WAD_SearchNext(&search, files, folders)) out.insert(name);
    return out;
}

TEST_F(WadMount, SearchesListEntriesAndFoldersOfEveryArchive) {
    MakePacks();
    MakeWad("pack3.wad", {{"data/a/x.txt", "x"}, {"data/b/y.lua", "y"}, {"data/readme", "r"}, {"data/deep/inner/z.txt", "z"}});
    ASSERT_NE(qv_WAD_Mount("pack*"), nullptr);
    using S = std::set<std::string>;
    // Entries of every archive holding the folder (COMMON.TXT from both).
    EXPECT_EQ(Names("DATA\\", "*.TXT", true, false), (S{"COMMON.TXT", "TWO.TXT"}));
    EXPECT_EQ(Names("data\\", "*.TXT", false, true), (S{"A", "B", "DEEP", "SUB"}));
    EXPECT_EQ(Names("DATA\\", "*.*", false, true), (S{"A", "B", "DEEP", "SUB"})) << "folders match the part before the dot";
    EXPECT_EQ(Names("DATA\\DEEP\\", "*.*", true, true), (S{"INNER"})) << "a folder holding only folders";
    EXPECT_EQ(Names("DATA\\", "S*.LUA", false, true), (S{"SUB"}));
    EXPECT_EQ(Names("DATA\\", "SUB.TXT", false, true), (S{})) << "no '*' before the first '.': no folder";
    EXPECT_EQ(Names("DATA\\", "R*", true, false), (S{"README"}));
    EXPECT_EQ(Names("DATA\\SUB\\", "*.TXT", true, true), (S{"ONLY1.TXT"}));
    EXPECT_EQ(Names("DATA\\A\\", "*.LUA", true, true), (S{}));
    EXPECT_EQ(Names("NOWHERE\\", "*.*", true, true), (S{}));
    qvFindData search{};
    std::snprintf(search.folder, sizeof search.folder, "DATA\\");
    std::snprintf(search.pattern, sizeof search.pattern, "NONE.TXT");
    EXPECT_EQ(qv_WAD_SearchFirst(&search), 20);

    // Through the file layer: the archive half answers, and with 0x10 the disk adds nothing.
    WriteBytes(Path("data/disk.txt"), "d");
    ASSERT_EQ(qv_WAD_InstallFileLayer(nullptr, false, false, nullptr, false), 0);
    auto listed = [&]() {
        S out;
        qvFindData s{};
        if (qv_FindFirst("DATA", "*.TXT", &s, false) != 0) return out;
        while (const char* name = qv_FindNextFile(&s)) out.insert(name);
        qv_FindClose("DATA", &s);
        return out;
    };
    const S both = listed();
    EXPECT_TRUE(both.count("COMMON.TXT") && both.count("TWO.TXT") && both.count("disk.txt"));
    qv_WAD_SetArchivesHideDisk(true);
    EXPECT_TRUE(qv_WAD_ArchivesHideDisk());
    const S hidden = listed();
    EXPECT_TRUE(hidden.count("COMMON.TXT") && !hidden.count("disk.txt"));
    EXPECT_EQ(qv_FindFile("data\\sub\\only1.txt", nullptr), 0);
}

TEST_F(WadMount, ProfileRecordsFirstReadsOnce) {
    MakePacks();
    WriteBytes(Path("loose.txt"), "l");
    ASSERT_EQ(qv_WAD_InstallFileLayer("pack*", false, false, "profile.txt", true), 0);
    ReadThrough("data\\common.txt");
    ReadThrough("DATA\\COMMON.TXT");
    ReadThrough("loose.txt");
    ReadThrough("pack1.wad");    // archives are never recorded
    ReadThrough("new.txt", "wb");  // not a read
    EXPECT_FALSE(qv_WAD_ProfileAllowAgain("never.txt"));
    EXPECT_TRUE(qv_WAD_ProfileAllowAgain("Data\\Common.txt"));
    ReadThrough("data\\common.txt");  // recorded again
    ReadThrough("data\\common.txt");  // not again
    qvWADProfilePrefix* prefix = qv_WAD_ProfileAddPrefix("data\\sub");
    ASSERT_NE(prefix, nullptr);
    ReadThrough("data\\sub\\only1.txt");
    ReadThrough("data\\sub\\only1.txt");  // a prefixed name is recorded at every read
    qv_WAD_ProfileEnablePrefix(prefix, false);
    ReadThrough("data\\sub\\only1.txt");
    ASSERT_TRUE(qv_WAD_ProfileSave());
    const std::string expected = std::string("WAD PROFILE V2.0") + '\0' +
                                 "DATA\\COMMON.TXT\r\nLOOSE.TXT\r\nDATA\\COMMON.TXT\r\n"
                                 "DATA\\SUB\\ONLY1.TXT\r\nDATA\\SUB\\ONLY1.TXT\r\n";
    EXPECT_EQ(ReadBytes(Path("profile.txt")), expected);
}

TEST_F(WadMount, MountFromMemoryAndWholeEntryReads) {
    const std::string big(200000, 'z');
    MakeWad("memory.wad", {{"m/big.bin", big}, {"m/small.txt", "small"}}, kQvWADFlagCompressed | 0x20);
    EXPECT_EQ(qv_WAD_MountFromMemory("absent.wad", false), nullptr);
    qvWADMount* mount = qv_WAD_MountFromMemory("memory.wad", false);
    ASSERT_NE(mount, nullptr);
    EXPECT_TRUE(qv_WAD_IsMounted("MEMORY.WAD"));
    ASSERT_EQ(qv_WAD_InstallFileLayer(nullptr, false, false, nullptr, false), 0);
    EXPECT_EQ(ReadThrough("m\\small.txt"), "small");
    qvFileHandle* file = qv_FOpen("m\\big.bin", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(qv_WAD_IsCompressedHandle(file));
    std::uint32_t size = 0;
    void* raw = qv_WAD_ReadWholeEntry(&size, file, true);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(size, file->data_word - 2);
    std::string back(big.size(), '\0');
    EXPECT_TRUE(qv_WAD_InflateRawInto(back.data(), 0, raw, size, back.size()));
    EXPECT_EQ(back, big);
    qv_Mem_Free(raw);
    qv_FClose(file);
    EXPECT_TRUE(qv_WAD_Unmount("memory.wad"));
    EXPECT_EQ(ReadThrough("m\\small.txt"), "<none>");

    // From a disk archive too; a stored entry is no compressed handle.
    MakeWad("disk.wad", {{"d/big.bin", big}, {"d/raw.bin", "\x01\x02"}}, kQvWADFlagCompressed | 0x20);
    ASSERT_NE(qv_WAD_Mount("disk"), nullptr);
    file = qv_FOpen("d\\big.bin", "rb");
    ASSERT_NE(file, nullptr);
    raw = qv_WAD_ReadWholeEntry(&size, file, false);
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(qv_WAD_InflateRawInto(back.data(), 0, raw, size, back.size()));
    EXPECT_EQ(back, big);
    qv_Mem_Free(raw);
    qv_FClose(file);
    file = qv_FOpen("d\\raw.bin", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(qv_WAD_IsCompressedHandle(file));
    EXPECT_EQ(qv_WAD_ReadWholeEntry(&size, file, false), nullptr);
    qv_FClose(file);
}

TEST_F(WadMount, WholeEntryReadOfACutFileFailsOrRaises) {
    std::string noise(300000, '\0');
    std::uint32_t state = 1;
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
    MakeWad("cut.wad", {{"c/noise.bin", noise + std::string(100000, 'a')}}, kQvWADFlagCompressed | 0x40);
    ASSERT_EQ(qv_WAD_InstallFileLayer("cut", false, false, nullptr, false), 0);
    qvFileHandle* file = qv_FOpen("c\\noise.bin", "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(qv_WAD_IsCompressedHandle(file));
    std::filesystem::resize_file(Path("cut.wad"), 200000);  // the entry's data now end early
    std::uint32_t size = 7;
    EXPECT_EQ(qv_WAD_ReadWholeEntry(&size, file, false), nullptr);
    EXPECT_EQ(size, 0u);
    try {
        qv_WAD_ReadWholeEntry(&size, file, true);
        ADD_FAILURE() << "no error raised";
    } catch (const QV::FatalErrorException& error) {
        EXPECT_STREQ(error.what(), "File Read Error");
    }
    qv_FClose(file);
}

TEST_F(WadMount, Lz4BlocksDecompress) {
    // A literal-only LZ4 block: token 0x50 (five literals), then the literals.
    const unsigned char block[] = {0x50, 'h', 'e', 'l', 'l', 'o'};
    char out[16] = {};
    EXPECT_TRUE(qv_WAD_DecompressLZ4(block, out, sizeof block, sizeof out));
    EXPECT_STREQ(out, "hello");
    EXPECT_FALSE(qv_WAD_DecompressLZ4(block, out, sizeof block, 2)) << "does not fit";
}

}  // namespace wad_mount_test
