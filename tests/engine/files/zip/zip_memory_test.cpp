// Archives held in memory (the image registry), the one-archive cache, the shader archive mount and the
// entry-name check that keeps archive names from becoming unsafe content paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/files/io/qv_DiskFile.h"
#include "engine/files/zip/qv_ShaderArchive.h"
#include "engine/files/zip/qv_ZipArchiveCache.h"
#include "engine/files/zip/qv_ZipEntryName.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "zip_test_support.h"

namespace {

using qv_files_test::LogCapture;
using qv_zip_test::Entry;
using qv_zip_test::ReadToEnd;
using qv_zip_test::SampleBytes;
using qv_zip_test::TestArchive;
using qv_zip_test::WriteZip;

using ZipMemory = qv_zip_test::ZipFixture;

// Watches the engine heap's raw allocations of large blocks and counts how many of them are freed.
struct LargeBlockSpy {
    // An engine allocation counts as large from 100000 bytes up, so the 200000-byte images of the
    // ownership test are tracked and small allocations are not.
    static constexpr std::size_t kLarge = 100000;
    static constexpr int kSlots = 16;
    static inline qvMemCallbacks saved{};
    static inline void* blocks[kSlots]{};
    static inline int frees = 0;

    static void* Allocate(std::size_t size) {
        void* raw = saved.allocate(size);
        // The block takes the first empty slot. With all sixteen slots taken it is still returned
        // to the caller, but its free will not be counted.
        if (raw && size >= kLarge) {
            for (void*& slot : blocks) {
                if (!slot) {
                    slot = raw;
                    break;
                }
            }
        }
        return raw;
    }
    static void Free(void* raw) {
        for (void*& slot : blocks) {
            // The null check matters because empty slots hold null: without it, freeing a null
            // pointer would match each empty slot and raise the count. Clearing the slot lets a
            // later block at the same address be tracked afresh.
            if (raw && slot == raw) {
                slot = nullptr;
                ++frees;
            }
        }
        saved.free(raw);
    }
    static void Install() {
        // The current callbacks must be saved before the new table goes in, since Allocate and
        // Free forward through them. Blocks pass through unchanged, so one allocated before
        // Install can be freed after it, and the other way round.
        qv_Mem_GetCallbacks(&saved);
        qvMemCallbacks table{};
        table.allocate = &Allocate;
        table.free = &Free;
        frees = 0;
        for (void*& slot : blocks) slot = nullptr;
        qv_Mem_SetCallbacks(&table);
    }
    static void Restore() { qv_Mem_SetCallbacks(&saved); }
};

TEST_F(ZipMemory, EntriesOfARegisteredImageReadWithTheFileDeleted) {
    TestArchive zip;
    zip.entries = {Entry("stored.bin", SampleBytes(70000, 1)), Entry("deflated.bin", SampleBytes(70000, 2), 8),
                   Entry("lz4.bin", SampleBytes(70000, 3), 56)};
    const std::string bytes = WriteZip(zip);
    const std::string path = WriteFile("image.zad", bytes);
    auto entries = EntriesOf(path);
    qv_ZipMemoryArchives_Add(path.c_str(), qv_zip_test::HeapImage(bytes), bytes.size(), false);
    // The directory was read from disk beforehand, so from here an open can succeed through the
    // registered image alone.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    for (const auto& written : zip.entries) {
        for (const char* mode : {"rb", "rb@"}) {
            qvFileHandle* handle = qv_ZipEntry_Open(&entries.at(written.name), mode);
            ASSERT_NE(handle, nullptr) << written.name << " " << mode;
            EXPECT_NE(handle->entry_flags & kQvFileFlag_MemoryArchive, 0u);
            if (handle->asynchronous) {
                // A direct handle hands out the stored bytes.
                EXPECT_EQ(ReadToEnd(handle, 5000), qv_zip_test::Compress(written)) << written.name;
            } else {
                EXPECT_EQ(ReadToEnd(handle, 5000), written.data) << written.name;
                EXPECT_EQ(handle->source, nullptr);  // no archive file behind it
            }
            qv_ZipEntry_Close(handle);
        }
    }
}

// Ownership is followed through the count of freed large blocks: 0 after registering, 1 once the
// owned image is removed, 2 once an owned image is replaced, 3 when the test frees its own block.
TEST_F(ZipMemory, RemovingOrReplacingAnImageFreesItUnlessItIsNotOwned) {
    const std::string bytes(200000, 'i');
    LargeBlockSpy::Install();
    void* owned = qv_zip_test::HeapImage(bytes);
    void* kept = qv_zip_test::HeapImage(bytes);
    qv_ZipMemoryArchives_Add("owned.zad", owned, bytes.size(), false);
    qv_ZipMemoryArchives_Add("kept.zad", kept, bytes.size(), true);
    // If adding freed the old image without comparing pointers, the registry would be left holding
    // a freed block under this name.
    qv_ZipMemoryArchives_Add("owned.zad", owned, bytes.size(), false);  // the same block again: kept alive
    EXPECT_EQ(LargeBlockSpy::frees, 0);
    qv_ZipMemoryArchives_Remove("owned.zad");
    EXPECT_EQ(LargeBlockSpy::frees, 1);
    qv_ZipMemoryArchives_Remove("kept.zad");
    EXPECT_EQ(LargeBlockSpy::frees, 1);
    EXPECT_FALSE(qv_ZipMemoryArchives_Find("kept.zad", nullptr));
    // Removing a name that was not registered must change nothing; the next count of 2 would show
    // a stray free.
    qv_ZipMemoryArchives_Remove("never.zad");

    qv_ZipMemoryArchives_Add("replaced.zad", qv_zip_test::HeapImage(bytes), bytes.size(), false);
    qv_ZipMemoryArchives_Add("replaced.zad", kept, bytes.size(), true);  // frees the first image
    EXPECT_EQ(LargeBlockSpy::frees, 2);
    qvZipMemoryArchive record;
    ASSERT_TRUE(qv_ZipMemoryArchives_Find("replaced.zad", &record));
    EXPECT_EQ(record.image, kept);
    EXPECT_TRUE(record.not_owned);
    qv_ZipMemoryArchives_Add("replaced.zad", nullptr, 0, false);  // a null image only removes
    EXPECT_FALSE(qv_ZipMemoryArchives_Find("replaced.zad", nullptr));
    EXPECT_EQ(LargeBlockSpy::frees, 2);
    // The registry has let go of this block twice without freeing it, so the test still owns it.
    // It is freed before Restore so that the spy sees it as the third free.
    qv_Mem_Free(kept);
    EXPECT_EQ(LargeBlockSpy::frees, 3);
    LargeBlockSpy::Restore();
}

// A backing that counts the opens and closes it forwards to the disk.
struct CountingBacking {
    static inline int opens = 0;
    static inline int closes = 0;
    static qvFileHandle* Open(const char* path, const char* mode) {
        // Counted before the disk is tried, so a failed open counts too.
        ++opens;
        return qv_DiskFile_Open(path, mode);
    }
    static int Close(qvFileHandle* handle) {
        ++closes;
        return qv_DiskFile_Close(handle);
    }
    static qvFileCallbacks Table() {
        qvFileCallbacks table;
        // The disk functions fill the whole table first and the two counting ones then replace
        // open and close; in the other order they would be overwritten.
        qv_DiskFile_FillTable(&table);
        table.open = &Open;
        table.close = &Close;
        opens = closes = 0;
        return table;
    }
};

TEST_F(ZipMemory, TheArchiveCacheOpensAnArchiveOnlyWhenThePathChanges) {
    const qvFileCallbacks table = CountingBacking::Table();
    qv_ZipEntry_SetBackingTable(&table);
    TestArchive zip;
    zip.entries = {Entry("a", "a")};
    const std::string bytes = WriteZip(zip);
    const std::string first = WriteFile("first.zad", bytes);
    const std::string second = WriteFile("second.zad", bytes);
    // No file is written at this path, so selecting it can succeed through the registry alone.
    const std::string image_path = m_dir / "image.zad";
    qv_ZipMemoryArchives_Add(image_path.c_str(), qv_zip_test::HeapImage(bytes), bytes.size(), false);

    struct Step {
        std::string path;
        std::uint32_t flags;
        bool selected;
        int opens, closes;
        std::string cached;
        std::uint32_t cached_flags;
    };
    const std::string missing = m_dir / "missing.zad";
    // The rows run in order against one cache, with running totals. Selecting the second archive
    // closes the first (2 opens, 1 close); the image closes the second and opens nothing (2, 2);
    // the missing file counts as an open but leaves nothing to close (3, 2). Selecting an image
    // adds 0x8000000 to the flags, and selecting the same path again keeps the old flags.
    const Step steps[] = {
        {first, 0x1, true, 1, 0, first, 0x1},
        {first, 0x2, true, 1, 0, first, 0x1},  // the same path: nothing happens
        {second, 0x2, true, 2, 1, second, 0x2},
        {image_path, 0x1, true, 2, 2, image_path, 0x8000001},
        {image_path, 0x0, true, 2, 2, image_path, 0x8000001},
        {missing, 0x0, false, 3, 2, "", 0x0},
        {first, 0x0, true, 4, 2, first, 0x0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(qv_ZipArchiveCache_Select(s.path.c_str(), s.flags, "rb"), s.selected) << s.path;
        EXPECT_EQ(CountingBacking::opens, s.opens) << s.path;
        EXPECT_EQ(CountingBacking::closes, s.closes) << s.path;
        EXPECT_EQ(qv_ZipArchiveCache_GetPath(), s.cached);
        EXPECT_EQ(qv_ZipArchiveCache_GetFlags(), s.cached_flags) << s.path;
        const bool image = s.cached == image_path;
        EXPECT_EQ(qv_ZipArchiveCache_GetImage() != nullptr, image) << s.path;
        EXPECT_EQ(qv_ZipArchiveCache_GetFile() != nullptr, s.selected && !image) << s.path;
    }
    qv_ZipArchiveCache_Close();
    // The last step left the first archive open, so this close is the third. The fourth open was
    // the missing file, which gave no handle.
    EXPECT_EQ(CountingBacking::closes, 3);
    EXPECT_EQ(qv_ZipArchiveCache_GetFile(), nullptr);
    EXPECT_STREQ(qv_ZipArchiveCache_GetPath(), "");
    qv_ZipEntry_SetBackingTable(nullptr);
}

TEST_F(ZipMemory, TheShaderArchiveImageIsMountedUnderItsNameAndStaysTheCallers) {
    TestArchive zip;
    zip.entries = {Entry("ps_4_1\\bloom", SampleBytes(3000, 4), 8)};
    const std::string bytes = WriteZip(zip);  // the caller's block: a registry free of it would crash
    ASSERT_TRUE(qv_Shaders_MountArchiveImage(bytes.data(), bytes.size()));
    qvZipMemoryArchive record;
    ASSERT_TRUE(qv_ZipMemoryArchives_Find("DATA_MISC\\PC\\Shader_000.ZAD", &record));
    EXPECT_TRUE(record.not_owned);

    std::unique_ptr<QV::CZAD_File> archive(qv_Zip_OpenArchiveMemory(record.image, kQvShaderArchiveName, record.size));
    qvZipEntryInfo info;
    ASSERT_TRUE(archive->NextEntry(&info, false));
    // The entry carries the archive's registered name, which is how the open reaches the image;
    // the data offset comes from the archive object.
    const qvZipEntry entry = qv_Zip_EntryFromInfo(kQvShaderArchiveName, archive->DataOffset(info), info);
    qvFileHandle* handle = qv_ZipEntry_Open(&entry, "rb");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ReadToEnd(handle, 1000), zip.entries[0].data);
    qv_ZipEntry_Close(handle);

    // Mounting null also drops the earlier registration, which points into a string that dies with
    // this test.
    EXPECT_TRUE(qv_Shaders_MountArchiveImage(nullptr, 0));  // a missing archive: nothing registered
    EXPECT_FALSE(qv_ZipMemoryArchives_Find(kQvShaderArchiveName, nullptr));
    EXPECT_TRUE(qv_Shaders_MountArchive("DATA_MISC\\PC\\Shader_000.ZAD"));
}

// A component that is exactly two dots is refused wherever it stands, even in "dir/..", while dots
// inside a longer name pass. Both slash kinds separate components. Control bytes and 0x7F are
// refused, but the bytes of UTF-8 letters are not.
TEST(ZipEntryName, UnsafeNamesAreRefused) {
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"textures/car.dds", true},
        {"Scripts\\AppInfo.xml", true},
        {"a..b/file..txt", true},
        {".../x", true},
        {"./here.txt", true},
        {"", true},
        {"..", false},
        {"../evil.txt", false},
        {"a/../../b", false},
        {"folder\\..\\..\\x", false},
        {"dir/..", false},
        {"/etc/passwd", false},
        {"\\Windows\\x", false},
        {"C:\\x.txt", false},
        {"z:relative", false},
        {std::string("na\0me", 5), false},
        {"tab\tname", false},
        {"line\nbreak", false},
        {"del\x7F", false},
        {"utf8_\xC3\xA9t\xC3\xA9.txt", true},
    };
    // The length is passed separately so that the zero byte inside the five-byte name is seen and
    // does not end it.
    for (const auto& c : cases) EXPECT_EQ(qv_Zip_IsSafeEntryName(c.name.data(), c.name.size()), c.safe) << c.name;
    EXPECT_FALSE(qv_Zip_IsSafeEntryName(nullptr, 0));
}

// Five entries are walked and three refused: one climbs out, one has a drive letter, one hides a
// zero byte. A refused name does not stop the walk, as the fifth entry is still indexed.
TEST_F(ZipMemory, AnIndexerWalkSkipsUnsafeNamesWithALogLine) {
    TestArchive zip;
    zip.entries = {Entry("ok/file.txt", "1"), Entry("../escape.txt", "2"), Entry("C:\\Windows\\x", "3"),
                   Entry(std::string("hidden\0.txt", 11), "4"), Entry("also/ok.txt", "5")};
    const std::string bytes = WriteZip(zip);
    std::unique_ptr<QV::CZAD_File> archive(qv_Zip_OpenArchiveMemory(bytes.data(), "names.zad", bytes.size()));
    LogCapture log;
    std::vector<std::string> indexed;
    qvZipEntryInfo info;
    while (archive->NextEntry(&info, false)) {
        if (qv_Zip_CheckEntryName(*archive, info)) indexed.push_back(info.name);
    }
    EXPECT_EQ(indexed, (std::vector<std::string>{"ok/file.txt", "also/ok.txt"}));
    EXPECT_EQ(LogCapture::Count("unsafe entry name"), 3);
    // The zero byte is written out as an escape, so the log line shows the whole name and does not
    // stop at "hidden".
    EXPECT_EQ(LogCapture::Count("hidden\\x00.txt"), 1) << LogCapture::Lines();
}

}  // namespace
