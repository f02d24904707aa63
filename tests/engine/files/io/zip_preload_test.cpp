// The ZIP pre-load reader: tables of contents, refusals, lookups through the file layer, reads through
// the cache and the per-handle streams, assets and unloading.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip/qv_ZipPreLoad.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"
#include "files_test_support.h"
#include "support/child_process.h"
#include "zip_test_writer.h"

namespace zip_preload_test {

using qv_files_test::LogCapture;
using qv_files_test::ReadBytes;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;
using qv_zip_test::Entry;
using qv_zip_test::SampleBytes;
using qv_zip_test::TestArchive;
using qv_zip_test::WriteZip;

class PreLoad : public ::testing::Test {
protected:
    void SetUp() override { qv_File_Init(); }
    void TearDown() override {
        // Unloading succeeds only if no entry is still open, so this also checks that each test
        // closed its handles. It comes before the hooks are removed because unloading is what
        // releases assets.
        EXPECT_TRUE(qv_ZipPreLoad_UnloadAll());
        qv_ZipPreLoad_SetAssetHooks(nullptr);
        qv_File_Init();
    }
    // Entries are reached by paths below the folder that holds the archive, so m_dir is the folder
    // in which the tests then open them.
    std::string Archive(const TestArchive& archive, const char* name = "pack.zip") {
        const std::string path = m_dir / name;
        WriteBytes(path, WriteZip(archive));
        return path;
    }
    // Reads a file through the file layer, chunk bytes at a time.
    static std::string ReadAll(qvFileHandle* file, std::size_t chunk) {
        std::string out;
        std::vector<char> piece(chunk);
        for (;;) {
            const std::size_t got = qv_FReadElements(piece.data(), 1, chunk, file);
            out.append(piece.data(), got);
            // A short read marks the end. "inside" in chunks of 4 gives 4 and then 2; a length
            // that divides evenly, such as 50000 by 1000, needs one more read that returns 0.
            if (got < chunk) return out;
        }
    }
    TempFolder m_dir;
};

// Counts the assets the hooks make and release.
struct AssetLog {
    // The hooks are plain functions without a user argument, so the log is static. It outlives a
    // test and has to be reset before use.
    static inline std::vector<std::string> made;
    static inline int released = 0;
    static void* Create(qvPreloadObjectKind kind, const char* name, const void* data, std::uint32_t size) {
        // Writes one asset as kind:file:content, for example "1:a.img:I1". The name must contain a
        // "/", since the file part is taken from behind the last one.
        made.push_back(std::to_string(kind) + ":" + std::string(std::strrchr(name, '/') + 1) + ":" +
                       std::string(static_cast<const char*>(data), size));
        // A real allocation, so that Drop has something to delete and each Create needs its Drop.
        return new int(kind);
    }
    static void Drop(qvPreloadObjectKind, void* object) {
        ++released;
        delete static_cast<int*>(object);
    }
};

}  // namespace zip_preload_test

using zip_preload_test::AssetLog;
using zip_preload_test::LogCapture;
using zip_preload_test::PreLoad;
using zip_preload_test::ReadBytes;
using zip_preload_test::SampleBytes;
using zip_preload_test::TestArchive;
using zip_preload_test::WriteBytes;
using zip_preload_test::WriteZip;
using qv_zip_test::Entry;

TEST_F(PreLoad, AnArchiveEndingInACommentIsRefusedAsInvalid) {
    TestArchive commented;
    commented.entries.push_back(Entry("a.txt", "a"));
    commented.comment = "made by hand";
    const std::string path = Archive(commented);
    QV_EXPECT_FATAL_ERROR(qv_ZipPreLoad_Add(path.c_str()), "Invalid zip file");
    // Continuing after errors is a setting of the whole process, so it is tried in a child. There
    // the refusal is seen from inside: the record keeps neither a table nor a file, and no archive
    // is registered.
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        auto* record = static_cast<qvPreloadZip*>(qv_Mem_Alloc(sizeof(qvPreloadZip), QV_MEM_ZERO));
        QV_CHILD_CHECK(ZipFileInitialise(record, path.c_str()) == kQvPreloadInvalid);
        QV_CHILD_CHECK(record->toc == nullptr && record->file == nullptr);
        qv_Mem_Free(record);
        QV_CHILD_CHECK(qv_ZipPreLoad_Add(path.c_str()) == nullptr);
        QV_CHILD_CHECK(qv_ZipPreLoad_First() == nullptr);
    });
}

TEST_F(PreLoad, BrokenDirectoriesAreRefusedWithNothingKept) {
    TestArchive two;
    two.entries.push_back(Entry("a.txt", "aaaa"));
    two.entries.push_back(Entry("b.txt", "bbbb"));
    const std::string good = WriteZip(two);
    // The end record of a ZIP without a comment is 22 bytes long and closes the file, so this is
    // where it starts.
    const std::size_t end = good.size() - 22;
    // Each case changes one byte. In the end record, offset 8 is the low byte of an entry count
    // and offset 15 the top byte of the directory size. The last directory record starts 51 bytes
    // before the end record; its offset 28 is the name length, raised from 5 to 64 where only five
    // bytes are left.
    struct Case {
        const char* what;
        std::size_t at;     // byte to patch
        unsigned char value;
    } const cases[] = {
        {"more entries than declared", end + 8, 1},
        {"a directory larger than the file", end + 15, 0x7F},
        {"a directory entry with a bad signature", end - 51, 'X'},  // each record: 46 bytes + "a.txt"
        {"an entry whose name runs past the directory", end - 51 + 28, 0x40},
    };
    for (const Case& c : cases) {
        // Starts from the good bytes each time, so that a refusal is due to this one patch.
        std::string bytes = good;
        bytes[c.at] = static_cast<char>(c.value);
        WriteBytes(m_dir / "bad.zip", bytes);
        LogCapture log;
        EXPECT_EQ(qv_ZipPreLoad_Add((m_dir / "bad.zip").c_str()), nullptr) << c.what;
        EXPECT_NE(log.Lines().find("refused"), std::string::npos) << c.what;
    }
    EXPECT_EQ(qv_ZipPreLoad_First(), nullptr);
    EXPECT_EQ(qv_ZipPreLoad_Add((m_dir / "missing.zip").c_str()), nullptr);
    // Refusing an archive must also give back its file handle.
    EXPECT_EQ(qv_File_HandlesInUse(), 0) << "every archive file was closed again";
}

TEST_F(PreLoad, PathsInsideTheFolderOpenEntriesAndOthersGoToTheDisk) {
    TestArchive archive;
    // The last argument is the compression method: 8 is deflate and 0 stores the bytes as they
    // are.
    archive.entries.push_back(Entry("Sub/File.TXT", "inside", 8));
    archive.entries.push_back(Entry("../escape.txt", "outside"));
    archive.entries.push_back(Entry("/abs.txt", "absolute"));
    archive.entries.push_back(Entry("dir/", ""));
    WriteBytes(m_dir / "escape.txt", "the real file");
    LogCapture log;
    qvPreloadZip* zip = qv_ZipPreLoad_Install(Archive(archive).c_str());
    ASSERT_NE(zip, nullptr);
    // Of four entries one remains. The two unsafe names are logged, while the folder entry is
    // dropped without that message.
    EXPECT_EQ(qv_ZipPreLoad_EntryCount(zip), 1) << "unsafe names and folders are skipped";
    EXPECT_EQ(log.Count("unsafe entry name"), 2);
    // The stored name keeps its case but gets backslashes, whichever slash the archive used.
    EXPECT_STREQ(qv_ZipPreLoad_EntryName(zip, 0), "Sub\\File.TXT");
    char small[kQvPreloadPathChars];
    EXPECT_EQ(qv_ZipPreLoad_EntryName(zip, 5, small), -1);
    EXPECT_EQ(qv_ZipPreLoad_EntrySizeChecked(zip, 5), -1);

    std::string folder = m_dir.Path() + "/";
    // The folder part is put in capitals as well, to show that the whole path is compared without
    // case and not just the part inside the archive.
    for (char& c : folder) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& path : {m_dir / "sub/file.txt", m_dir / "SUB\\FILE.TXT", folder + "sub\\file.txt"}) {
        qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(file->kind, kQvFileKind_PreloadEntry);
        EXPECT_EQ(ReadAll(file, 4), "inside");
        qv_FClose(file);
    }
    EXPECT_EQ(qv_FOpen((m_dir / "sub/fil").c_str(), "rb"), nullptr) << "a prefix of a name opens nothing";
    qvFileHandle* real = qv_FOpen((m_dir / "escape.txt").c_str(), "rb");
    ASSERT_NE(real, nullptr);
    // "../escape.txt" was skipped at install, so this name is free for the file on the disk.
    EXPECT_EQ(ReadAll(real, 64), "the real file") << "a skipped entry never shadows a disk file";
    qv_FClose(real);

    // Writing inside the folder makes a disk file.
    std::filesystem::create_directories(m_dir / "sub");
    // Opening for writing passes the archive by, even though sub/file.txt names one of its
    // entries.
    qvFileHandle* written = qv_FOpen((m_dir / "sub/file.txt").c_str(), "wb");
    ASSERT_NE(written, nullptr);
    EXPECT_NE(written->kind, kQvFileKind_PreloadEntry);
    qv_FWrite(written, "disk", 4);
    qv_FClose(written);
    EXPECT_EQ(ReadBytes(m_dir / "sub/file.txt"), "disk");

    // Six is the size of "inside". The four-byte file just written to the disk does not change
    // what the archive reports.
    EXPECT_EQ(qv_ZipPreLoad_PathSize((m_dir / "SUB/FILE.txt").c_str()), 6u);
    EXPECT_EQ(qv_ZipPreLoad_PathSize((m_dir / "nothing").c_str()), 0u);
    std::vector<std::string> names;
    qv_ZipPreLoad_ForEach(&names, [](const char* name, void* user, void*) {
        static_cast<std::vector<std::string>*>(user)->push_back(name);
        return 0;
    }, nullptr);
    // The walk gives full paths: the folder, a "/" and then the stored name with its backslash.
    EXPECT_EQ(names, std::vector<std::string>{m_dir.Path() + "/Sub\\File.TXT"});
}

TEST_F(PreLoad, SmallEntriesAreDecompressedOnceAndLargeOnesStreamPerHandle) {
    const std::string small = SampleBytes(50000, 3);
    const std::string large = SampleBytes(300000, 4);
    TestArchive archive;
    archive.entries.push_back(Entry("small.bin", small, 8));
    archive.entries.push_back(Entry("large.bin", large, 8));
    archive.entries.push_back(Entry("stored.bin", large, 0));
    ASSERT_NE(qv_ZipPreLoad_Install(Archive(archive).c_str()), nullptr);

    // The counters run on for the whole process, so the tests compare differences.
    const std::uint32_t fills = qv_ZipPreLoad_CacheFills();
    qvFileHandle* file = qv_FOpen((m_dir / "small.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file, 1000), small);
    // ReadAll asked for the entry in many small pieces, yet it was decompressed a single time; the
    // later reads came from the cache.
    EXPECT_EQ(qv_ZipPreLoad_CacheFills() - fills, 1u);
    qv_FSeek(file, -300, SEEK_END);
    char tail[1000];
    EXPECT_EQ(qv_FReadElements(tail, 1, sizeof tail, file), 300u) << "past the end only the rest comes";
    EXPECT_EQ(std::string(tail, 300), small.substr(small.size() - 300));
    // The read before reached the end, so not one whole element of 100 bytes is left.
    EXPECT_EQ(qv_FReadElements(tail, 100, 5, file), 0u);
    qv_FClose(file);

    for (const char* name : {"large.bin", "stored.bin"}) {
        const std::uint32_t starts = qv_ZipPreLoad_StreamStarts();
        qvFileHandle* a = qv_FOpen((m_dir / name).c_str(), "rb");
        qvFileHandle* b = qv_FOpen((m_dir / name).c_str(), "rb");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Two handles read in turns keep their own places.
        std::string from_a, from_b;
        std::vector<char> piece(7000);
        // The reads alternate with different sizes, 7000 and 3000 bytes. After ten rounds the
        // handles stand at 70000 and 30000, which a shared position would mix up.
        for (int i = 0; i < 10; ++i) {
            from_a.append(piece.data(), qv_FReadElements(piece.data(), 1, piece.size(), a));
            from_b.append(piece.data(), qv_FReadElements(piece.data(), 1, 3000, b));
        }
        EXPECT_EQ(from_a, large.substr(0, 70000)) << name;
        EXPECT_EQ(from_b, large.substr(0, 30000)) << name;
        const bool deflated = std::string(name) == "large.bin";
        // Stored data can be read at any position without a decompressor, so no stream starts.
        // This is checked before the seeks below, because going back does start one again.
        EXPECT_EQ(qv_ZipPreLoad_StreamStarts() - starts, deflated ? 2u : 0u) << "one stream per handle, never restarted";
        qv_FSeek(a, 250000, SEEK_SET);
        // Skips forward from 70000 to 250000; the remaining 50000 bytes must still match.
        EXPECT_EQ(ReadAll(a, 4096), large.substr(250000));
        // Position 10 lies behind the stream, and deflate data can only be unpacked forwards.
        qv_FSeek(a, 10, SEEK_SET);
        ASSERT_EQ(qv_FReadElements(piece.data(), 1, 20, a), 20u);
        EXPECT_EQ(std::string(piece.data(), 20), large.substr(10, 20)) << "a read behind the stream starts it again";
        qv_FClose(a);
        qv_FClose(b);
    }
    EXPECT_EQ(qv_File_HandlesInUse(), 1) << "only the archive itself stays open";
}

TEST_F(PreLoad, DamagedEntriesFailCleanly) {
    TestArchive archive;
    // A deflate stream cannot begin with 0xFF, since its first bits would name the reserved block
    // type.
    archive.entries.push_back(Entry("garbage.bin", "0123456789", 8).CompressedOverride(std::string(40, '\xFF')));
    // Only the first 100 compressed bytes are kept, so the data end before the declared size is
    // reached.
    archive.entries.push_back(Entry("cut.bin", SampleBytes(20000), 8).KeepCompressed(100));
    // The directory says 3 bytes while the data inflate to 6. Unpacking has to stop with an error,
    // as the caller's buffer is sized by the directory.
    archive.entries.push_back(Entry("long.bin", "abcdef", 8).UncompressedField(3));
    archive.entries.push_back(Entry("odd.bin", "abc", 0).CompressedField(9999999));
    archive.entries.push_back(Entry("lz4.bin", "abcabcabc", 56));
    qvPreloadZip* zip = qv_ZipPreLoad_Install(Archive(archive).c_str());
    ASSERT_NE(zip, nullptr);
    // As large as the biggest size declared by these entries.
    std::vector<char> buffer(20000);
    EXPECT_EQ(qv_ZipPreLoad_ReadEntry(zip, 0, buffer.data()), kQvPreloadInflateError);
    EXPECT_EQ(qv_ZipPreLoad_ReadEntry(zip, 1, buffer.data()), kQvPreloadInflateError);
    EXPECT_EQ(qv_ZipPreLoad_ReadEntry(zip, 2, buffer.data()), kQvPreloadInflateError) << "more data than declared";
    EXPECT_EQ(qv_ZipPreLoad_ReadEntry(zip, 3, buffer.data()), kQvPreloadBadEntry);
    EXPECT_EQ(qv_ZipPreLoad_ReadEntry(zip, 4, buffer.data()), kQvPreloadBadEntry);
    EXPECT_EQ(qv_ZipPreLoad_ReadEntry(zip, 9, buffer.data()), kQvPreloadBadIndex);
    // Set to 7 beforehand to show that a failed load resets the size to 0.
    std::uint32_t size = 7;
    EXPECT_EQ(qv_ZipPreLoad_LoadEntry(zip, 0, &size), nullptr);
    EXPECT_EQ(size, 0u);
    for (const char* name : {"garbage.bin", "cut.bin"}) {
        qvFileHandle* file = qv_FOpen((m_dir / name).c_str(), "rb");
        // Damage inside the compressed data shows when it is unpacked, so the open succeeds and
        // the read returns nothing.
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(qv_FRead(file, buffer.data(), 5, false), 0u) << name;
        qv_FClose(file);
    }
}

std::uint64_t BytesEverAllocated() {
    qvMemStats stats;
    qv_Mem_GetStats(&stats);
    // A running total that does not fall when memory is freed, so a large block that was allocated
    // and released again would still show.
    return stats.bytes_ever;
}

// The sizes in the directory are claims: a stored entry whose data are not there, a deflated one its
// data cannot inflate to or that inflates further than the game takes from so little (a bomb), is
// refused before anything of its size is allocated, and is not opened through the file layer either.
TEST_F(PreLoad, SizesAnEntryCannotHaveAreRefusedBeforeAllocating) {
    LogCapture log;
    TestArchive archive;
    // 0x0C000000 is 192 MiB, claimed by an entry whose text is "tiny".
    archive.entries.push_back(Entry("claims.bin", "tiny", 8).UncompressedField(0x0C000000u));
    archive.entries.push_back(Entry("stored.bin", "abc", 0).UncompressedField(0x0C000000u).CompressedField(0x0C000000u));
    // Eight MiB of zeros shrink to a few KiB. The entry below compresses about as well but is only
    // 512 KiB, and it must still load.
    archive.entries.push_back(Entry("bomb.bin", std::string(8u << 20, '\0'), 8));
    archive.entries.push_back(Entry("fine.bin", std::string(512u << 10, '\0'), 8));
    qvPreloadZip* zip = qv_ZipPreLoad_Install(Archive(archive).c_str());
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(qv_ZipPreLoad_EntryCount(zip), 4);
    // A small buffer is enough, because these entries must be refused before anything is written
    // to it.
    std::vector<char> buffer(1024);
    for (std::int32_t i = 0; i < 3; ++i) {
        const std::string name = qv_ZipPreLoad_EntryName(zip, i);
        const std::uint64_t before = BytesEverAllocated();
        std::uint32_t size = 7;
        EXPECT_EQ(qv_ZipPreLoad_LoadEntry(zip, i, &size), nullptr) << name;
        EXPECT_EQ(size, 0u) << name;
        EXPECT_EQ(qv_ZipPreLoad_ReadEntry(zip, i, buffer.data()), kQvPreloadBadEntry) << name;
        // Unlike data that turn out damaged while unpacking, an impossible size is already refused
        // at the open.
        EXPECT_EQ(qv_FOpen((m_dir / name).c_str(), "rb"), nullptr) << name;
        // One MiB leaves room for small allocations on the way but is well below the smallest
        // refused size, 8 MiB.
        EXPECT_LT(BytesEverAllocated() - before, 1u << 20) << name;
    }
    std::uint32_t size = 0;
    void* fine = qv_ZipPreLoad_LoadEntry(zip, 3, &size);
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(size, 512u << 10);
    qv_Mem_Free(fine);
    EXPECT_GE(LogCapture::Count("cannot come from"), 3);
}

TEST_F(PreLoad, AssetsAreMadeFromTheirEntriesAndReleasedAtUnload) {
    TestArchive archive;
    archive.entries.push_back(Entry("a.img", "I1"));
    archive.entries.push_back(Entry("b.MTL", "M1", 8));
    archive.entries.push_back(Entry("c.mdl", "D1"));
    archive.entries.push_back(Entry("d.txt", "T1"));
    qvPreloadZip* zip = qv_ZipPreLoad_Add(Archive(archive).c_str());
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(qv_ZipPreLoad_CreateAll(zip), 0) << "no asset without the hooks";
    AssetLog::made.clear();
    AssetLog::released = 0;
    const qvPreloadAssetHooks hooks{AssetLog::Create, AssetLog::Drop, nullptr};
    qv_ZipPreLoad_SetAssetHooks(&hooks);
    // The extension decides the kind, without regard to case as "b.MTL" shows. The .txt entry
    // makes no asset.
    EXPECT_EQ(qv_ZipPreLoad_CreateAll(zip), 3);
    // The hook receives unpacked data: "M1" was stored deflated.
    EXPECT_EQ(AssetLog::made, (std::vector<std::string>{"1:a.img:I1", "2:b.MTL:M1", "3:c.mdl:D1"}));
    EXPECT_EQ(qv_ZipPreLoad_GetEntryObject(zip, 1).kind, kQvPreloadObject_Material);

    qvFileHandle* open = qv_ZipPreLoad_Open((m_dir / "d.txt").c_str(), "rb");
    ASSERT_NE(open, nullptr);
    // An open handle still reads from the archive, so the unload is refused and nothing is
    // released until the handle is closed.
    EXPECT_FALSE(qv_ZipPreLoad_UnloadFirst()) << "an archive with open entries stays";
    qv_ZipPreLoad_Close(open);
    EXPECT_TRUE(qv_ZipPreLoad_UnloadFirst());
    EXPECT_EQ(AssetLog::released, 3);
    // False also means that no archive is left, so the result alone does not tell this from an
    // archive that is still in use.
    EXPECT_FALSE(qv_ZipPreLoad_UnloadFirst());
}
