// WAD builder and signer: declaring entries and copies, the names block, compression kinds and the
// keep-or-store decision, a built archive read back by the reader, refusals, and signatures made with a
// key generated here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/wad/qv_WADBuilder.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/files/zip/qv_Zlib.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "files_test_support.h"
#include "wad_test_writer.h"

namespace wad_builder_test {

using qv_files_test::LogCapture;
using qv_files_test::ReadBytes;
using qv_files_test::WriteBytes;
using qv_wad_test::BigNumber;
using QV::LittleEndian::ReadU32;

// Builds WAD archives in a temporary folder, reads them back with the reader and compares names,
// data, stamps and stored sizes. A builder is used in a fixed order: create, declare each copy of
// each entry, add the data for each declared copy, finish, close. The fixture turns the signature
// check off so that unsigned archives open, and compares the open handle count after each test.
// The signing tests make their own RSA key, append a signature to a file and verify it from the
// file, from memory and through opening an archive.
std::string Text(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    // Unsigned 32-bit arithmetic wraps by definition, so the same size and seed give the same text
    // on each run and platform.
    std::uint32_t state = seed * 2654435761u + 11;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // About one character in five is a byte of the generator state; the others come in runs of
        // seven equal letters (positions 0 to 6 'a', 7 to 13 'b'). The result compresses well but
        // not to almost nothing, so different compression levels have something to work on.
        out[i] = static_cast<char>((state >> 16) % 5 == 0 ? (state >> 8) : 'a' + (i / 7) % 26);
    }
    return out;
}

// Common ground for the builder and signer tests: a temporary folder, a log capture, and a handle
// count taken before the test and compared after it.
class WadBuilder : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        m_log.emplace();
        // The check is a global switch, so TearDown must turn it on again for whatever runs next
        // in the process.
        qv_WAD_SetSignatureCheck(false);
        m_slots_before = qv_File_HandlesInUse();
    }
    void TearDown() override {
        // The current archive is closed before the handles are counted; otherwise a file it still
        // held would be reported as a leak.
        qv_WAD_CloseCurrent();
        qv_WAD_SetSignatureCheck(true);
        EXPECT_EQ(qv_File_HandlesInUse(), m_slots_before) << "a handle was left open";
        m_log.reset();
    }
    std::string Path(const std::string& name) const { return m_dir / name; }
    // Adds one copy of a declared entry from uncompressed data. The final 0 is the compressed
    // length, which is nonzero where a test passes a ready-made zlib stream instead, as "r/given"
    // does below.
    bool Add(qvWADArchive* b, const std::string& path, const std::string& data, std::uint16_t s1 = 0, std::uint16_t s2 = 0) {
        return qv_WAD_AddEntryData(b, path.c_str(), data.data(), static_cast<std::uint32_t>(data.size()), s1, s2, 0);
    }

    // Optional, so that capturing starts in SetUp and ends as the last step of TearDown rather
    // than with the fixture's own lifetime.
    std::optional<LogCapture> m_log;
    qv_files_test::TempFolder m_dir;
    int m_slots_before = 0;
};

// Every entry of the archive at path, read whole, by its enumeration path; stamps alongside.
struct ReadBack {
    std::map<std::string, std::string> data;
    std::map<std::string, std::pair<std::uint16_t, std::uint16_t>> stamps;
};

// Walks the archive by its find functions and reads each entry by the index in the record. The
// buffer takes the uncompressed size, so the reader has to undo any compression. The maps are
// keyed by path, so an entry that has several copies appears once.
ReadBack ReadArchive(qvWADArchive* archive) {
    ReadBack out;
    qvWADFindRecord record;
    for (auto* r = qv_WAD_FindFirstEntry(archive, &record); r; r = qv_WAD_FindNextEntry(archive, &record)) {
        std::string bytes(r->uncompressed_size, '\0');
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns one.
        EXPECT_TRUE(qv_WAD_ReadEntry(archive, r->index, bytes.data())) << r->path;
        out.data[r->path] = bytes;
        out.stamps[r->path] = {r->first_stamp, r->second_stamp};
    }
    return out;
}

TEST_F(WadBuilder, CountsFoldersEntriesAndCopiesAndFinishesOnlyWithEveryCopy) {
    qvWADArchive* b = qv_WAD_CreateBuilder(Path("counts.wad").c_str(), 0);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(qv_WAD_AddEntry(b, "root/a/x.txt"));
    // Case and separator do not matter, so this declares a second copy of root/a/x.txt, not a new
    // entry. That gives two entries, three folders (ROOT, A, B) and three offsets, one for each
    // copy.
    EXPECT_TRUE(qv_WAD_AddEntry(b, "ROOT\\A\\X.TXT"));
    EXPECT_TRUE(qv_WAD_AddEntry(b, "root/b/y.txt"));
    EXPECT_EQ(b->entry_count, 2u);
    EXPECT_EQ(b->folder_count, 3u);
    EXPECT_EQ(b->offset_count, 3u);
    // Every path of one archive starts with the same root; a path needs a folder.
    EXPECT_FALSE(qv_WAD_AddEntry(b, "other/z.txt"));
    EXPECT_FALSE(qv_WAD_AddEntry(b, "alone.txt"));
    EXPECT_FALSE(qv_WAD_AddEntry(b, nullptr));

    // The first data fix the layout: from here on, declarations are refused, while data for copies
    // already declared are still accepted.
    EXPECT_TRUE(Add(b, "root/a/x.txt", "first copy"));
    EXPECT_FALSE(qv_WAD_AddEntry(b, "root/c/late.txt")) << "declarations end with the first data";
    EXPECT_FALSE(Add(b, "root/a/missing.txt", "?"));
    EXPECT_TRUE(Add(b, "root/b/y.txt", "why"));
    // A refused finish leaves the builder usable: the missing copy is added next and the second
    // finish succeeds.
    EXPECT_FALSE(qv_WAD_FinishBuilder(b)) << "x.txt has one of its two copies";
    EXPECT_TRUE(Add(b, "root/a/x.txt", "first copy"));
    EXPECT_FALSE(Add(b, "root/a/x.txt", "a third")) << "more copies than declared";
    EXPECT_TRUE(qv_WAD_FinishBuilder(b));
    qv_WAD_Close(b);

    qvWADArchive* archive = qv_WAD_Open(Path("counts.wad").c_str());
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->entry_count, 2u);
    EXPECT_EQ(archive->folder_count, 3u);
    EXPECT_EQ(archive->offset_count, 3u);
    const ReadBack back = ReadArchive(archive);
    // The reader reports upper-case paths, and x.txt once despite its two copies.
    EXPECT_EQ(back.data, (std::map<std::string, std::string>{{"ROOT/A/X.TXT", "first copy"}, {"ROOT/B/Y.TXT", "why"}}));
    qv_WAD_Close(archive);
}

TEST_F(WadBuilder, UnfinishedBuilderKeepsItsFileUntilClosed) {
    qvWADArchive* b = qv_WAD_CreateBuilder(Path("unfinished.wad").c_str(), 0);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(qv_WAD_AddEntry(b, "r/e"));
    EXPECT_FALSE(qv_WAD_FinishBuilder(b));
    // A finish that fails does not close the file; that is left to qv_WAD_Close.
    EXPECT_NE(b->file, nullptr);
    qv_WAD_Close(b);  // closes the file (TearDown checks the handle count)

    EXPECT_EQ(qv_WAD_CreateBuilder(Path("no/such/folder/x.wad").c_str(), 0), nullptr);
}

TEST_F(WadBuilder, ShortWriteIsRefused) {
    // /dev/full can be opened for writing, but a write to it fails as on a full disk. It is a
    // Linux device, so the test is skipped where it does not exist.
    if (!qv_files_test::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    qvWADArchive* b = qv_WAD_CreateBuilder("/dev/full", 0);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(qv_WAD_AddEntry(b, "r/e"));
    // 100000 bytes are enough for the failed write to show in the add itself. The finish is then
    // refused as well, because the entry has no complete copy.
    EXPECT_FALSE(Add(b, "r/e", std::string(100000, 'x')));
    EXPECT_FALSE(qv_WAD_FinishBuilder(b));
    qv_WAD_Close(b);
}

TEST_F(WadBuilder, NamesAreUpperCasedSharedAndPaddedToFourBytes) {
    struct Case {
        std::vector<std::string> paths;
        std::uint32_t entries;
        // The block grows to the next multiple of four above the names' length, even when the
        // length is already a multiple: 8 becomes 12, 9 and 11 become 12, 5 becomes 8 and 14
        // becomes 16.
        std::uint32_t block_size;  // as written
    } cases[] = {
        {{"r/abcde"}, 1, 12},                        // "R\0ABCDE\0": 8 bytes
        {{"r/abcdef"}, 1, 12},                       // 9 bytes
        {{"r/ab"}, 1, 8},                            // 5 bytes
        {{"Root/Dir/File", "ROOT/dir/FILE"}, 1, 16},  // one entry with two copies, 14 bytes
        {{"root/x/dir", "root/dir/x"}, 2, 12},       // folder and entry names shared: "ROOT\0X\0DIR\0"
    };
    for (const Case& c : cases) {
        const std::string path = Path("names.wad");
        qvWADArchive* b = qv_WAD_CreateBuilder(path.c_str(), 0);
        ASSERT_NE(b, nullptr);
        // The same list drives the declarations and the data below, so a path listed twice is
        // declared twice and also supplied twice, as the finish demands.
        for (const std::string& p : c.paths) ASSERT_TRUE(qv_WAD_AddEntry(b, p.c_str())) << p;
        EXPECT_EQ(b->entry_count, c.entries) << c.paths[0];
        for (const std::string& p : c.paths) ASSERT_TRUE(Add(b, p, "d")) << p;
        ASSERT_TRUE(qv_WAD_FinishBuilder(b));
        qv_WAD_Close(b);
        const std::string bytes = ReadBytes(path);
        // The checks below read up to byte 15, so a shorter file must stop the test here.
        ASSERT_GT(bytes.size(), 16u);
        EXPECT_EQ(QV::LittleEndian::ReadU16(reinterpret_cast<const unsigned char*>(bytes.data()) + 2), 0x0202);
        // The size of the names block is the 32-bit little-endian number at offset 12.
        EXPECT_EQ(ReadU32(reinterpret_cast<const unsigned char*>(bytes.data()) + 12), c.block_size) << c.paths[0];
        // Opening the file shows that the reader accepts the padded block.
        qvWADArchive* archive = qv_WAD_Open(path.c_str());
        ASSERT_NE(archive, nullptr) << c.paths[0];
        EXPECT_EQ(archive->entry_count, c.entries);
        qv_WAD_Close(archive);
    }
}

TEST_F(WadBuilder, RenameKeepsTheLengthAndAnUnsharedName) {
    const std::string path = Path("rename.wad");
    qvWADArchive* b = qv_WAD_CreateBuilder(path.c_str(), 0);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(qv_WAD_AddEntry(b, "root/old.txt"));
    ASSERT_TRUE(qv_WAD_AddEntry(b, "root/root"));  // shares the root folder's name
    ASSERT_TRUE(Add(b, "root/old.txt", "renamed data"));
    ASSERT_TRUE(Add(b, "root/root", "r"));
    // "longer.txt" has 10 characters and "old.txt" 7. The new name must fit exactly in the place
    // of the old one.
    EXPECT_FALSE(qv_WAD_RenameEntry(b, "root/old.txt", "root/longer.txt"));
    EXPECT_FALSE(qv_WAD_RenameEntry(b, "root/missing", "root/other"));
    // "toor" has the right length, so the shared name is the reason for the refusal. The names
    // block holds ROOT once, for both the folder and the entry.
    EXPECT_FALSE(qv_WAD_RenameEntry(b, "root/root", "root/toor")) << "would rename the root folder too";
    // The last part of the new path is what counts: "whatever" is ignored, the entry stays in
    // ROOT, and the name is upper-cased as in a declaration.
    EXPECT_TRUE(qv_WAD_RenameEntry(b, "root/old.txt", "whatever/New.txt"));
    ASSERT_TRUE(qv_WAD_FinishBuilder(b));
    qv_WAD_Close(b);
    qvWADArchive* archive = qv_WAD_Open(path.c_str());
    ASSERT_NE(archive, nullptr);
    const ReadBack back = ReadArchive(archive);
    EXPECT_EQ(back.data, (std::map<std::string, std::string>{{"ROOT/NEW.TXT", "renamed data"}, {"ROOT/ROOT", "r"}}));
    qv_WAD_Close(archive);
}

TEST_F(WadBuilder, CompressionKindsChooseLevels) {
    const std::string data = Text(20000, 1);
    const auto size = static_cast<std::uint32_t>(data.size());
    std::vector<std::uint32_t> levels;
    for (int level = 0; level <= 9; ++level) {
        qvZlibBlock* block = qv_Zlib_Deflate(data.data(), size, level);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->one, 1u);
        // Each is a zlib stream of the data.
        std::string back(size, '\0');
        // uncompress takes the buffer's capacity in this variable and leaves the length it
        // produced there.
        uLongf out = size;
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &out, block->data, block->size), Z_OK);
        EXPECT_EQ(back, data);
        levels.push_back(block->size);
        qv_Zlib_FreeBlock(block);
    }
    // The smallest stream need not come from level 9, so the minimum is taken over all ten levels
    // and later compared with kind 0x80.
    const std::uint32_t smallest = *std::min_element(levels.begin(), levels.end());
    // The expected sizes come from the streams made above, not from constants, so the table holds
    // for whichever zlib is linked. Kind 0x00 matches level 0, 0x10 level 1, 0x20 level 9 and 0x80
    // the smallest of all ten.
    const struct {
        std::uint32_t kind;
        std::uint32_t size;
    } kinds[] = {{0x00, levels[0]}, {0x10, levels[1]}, {0x20, levels[9]}, {0x80, smallest}};
    for (const auto& k : kinds) {
        qvZlibBlock* block = qv_WAD_Compress(k.kind, data.data(), size);
        ASSERT_NE(block, nullptr) << k.kind;
        EXPECT_EQ(block->size, k.size) << k.kind;
        qv_Zlib_FreeBlock(block);
    }
    // For this kind the test asks for a block and does not tie its size to a level.
    qvZlibBlock* standard = qv_WAD_Compress(0x40, data.data(), size);
    ASSERT_NE(standard, nullptr);
    qv_Zlib_FreeBlock(standard);
    // A kind outside the known values and a level above 9 both give null rather than a fallback.
    EXPECT_EQ(qv_WAD_Compress(0x30, data.data(), size), nullptr);
    EXPECT_EQ(qv_Zlib_Deflate(data.data(), size, 10), nullptr);

    // The compressed file: the length, then the stream.
    const std::string path = Path("data.z");
    ASSERT_TRUE(qv_WAD_WriteCompressedFile(0x20, data.data(), size, path.c_str()));
    const std::string file = ReadBytes(path);
    ASSERT_EQ(ReadU32(reinterpret_cast<const unsigned char*>(file.data())), size);
    std::string back(size, '\0');
    uLongf out = size;
    // The stream starts after the four-byte length, so both the pointer and the size skip those
    // bytes.
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &out, reinterpret_cast<const Bytef*>(file.data() + 4),
                         static_cast<uLong>(file.size() - 4)),
              Z_OK);
    EXPECT_EQ(back, data);
}

// The 100 bytes whose smallest zlib stream is 98 bytes: random bytes, then a run of one letter.
std::string NinetyEightInHundred() {
    // Random bytes hardly compress and the run of 'q' shrinks to a few bytes, so the stream grows
    // by about a byte with each step. The search stops at the first mix that gives exactly 98.
    for (std::size_t random = 60; random <= 100; ++random) {
        std::string data = Text(100, 5);
        // The generator restarts with the same seed on each pass, so a pass keeps the random bytes
        // of the one before and adds one more.
        std::mt19937 gen(7);
        for (std::size_t i = 0; i < random; ++i) data[i] = static_cast<char>(gen());
        for (std::size_t i = random; i < 100; ++i) data[i] = 'q';
        qvZlibBlock* block = qv_WAD_Compress(0x80, data.data(), 100);
        // A failed compression counts as size 0, which never matches, and the search goes on.
        const std::uint32_t size = block ? block->size : 0;
        qv_Zlib_FreeBlock(block);
        if (size == 98) return data;
    }
    // An empty string tells the caller that nothing was found; its check for 100 bytes then fails
    // with a message.
    return {};
}

TEST_F(WadBuilder, CompressedDataAreKeptOnlyWithinTheRatio) {
    const std::string ninety_eight = NinetyEightInHundred();
    ASSERT_EQ(ninety_eight.size(), 100u) << "no 100-byte input compresses to 98 bytes";
    const std::string text = Text(5000, 2);
    const std::string stream = qv_wad_test::Zlib(text);
    const std::string path = Path("ratio.wad");
    // The low bits carry the compression kind, here 0x80, so the builder tries for the smallest
    // stream before it decides whether to keep it.
    qvWADArchive* b = qv_WAD_CreateBuilder(path.c_str(), kQvWADFlagCompressed | 0x80);
    ASSERT_NE(b, nullptr);
    for (const char* p : {"r/ninety", "r/text", "r/given", "r/raw", "r/empty"}) ASSERT_TRUE(qv_WAD_AddEntry(b, p));
    ASSERT_TRUE(Add(b, "r/ninety", ninety_eight));
    ASSERT_TRUE(Add(b, "r/text", text));
    // A ready-made stream goes in with two lengths: the uncompressed one in the usual place and
    // the stream's own as the last argument. The builder stores the stream as given.
    ASSERT_TRUE(qv_WAD_AddEntryData(b, "r/given", stream.data(), static_cast<std::uint32_t>(text.size()), 0, 0,
                                    static_cast<std::uint32_t>(stream.size())));
    // Already compressed data passed with a compressed length not below the length: stored as they are.
    ASSERT_TRUE(qv_WAD_AddEntryData(b, "r/raw", "abc", 3, 0, 0, 3));
    ASSERT_TRUE(Add(b, "r/empty", ""));
    ASSERT_TRUE(qv_WAD_FinishBuilder(b));
    qv_WAD_Close(b);

    qvWADArchive* archive = qv_WAD_Open(path.c_str());
    ASSERT_NE(archive, nullptr);
    // Stored sizes and prefixes, by name.
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> stored;
    // Looks at what lies in the file, not at what the reader returns. Four bytes stand before each
    // entry's data: the uncompressed length for a compressed entry, or 0xFFFFFFFF for one stored
    // as it is. The entry's size does not include them.
    for (std::uint32_t i = 0; i < qv_WAD_EntryCount(archive); ++i) {
        const qvWADEntry* e = qv_WAD_FlatEntry(archive, i);
        unsigned char prefix[4];
        ASSERT_TRUE(qv_WAD_ReadSource(archive, qv_WAD_EntryDataOffset(archive, e), prefix, 4));
        stored[e->name] = {e->size, ReadU32(prefix)};
    }
    EXPECT_EQ(stored["NINETY"], std::make_pair(100u, 0xFFFFFFFFu)) << "98 > 0.97 x 100: stored";
    EXPECT_EQ(stored["TEXT"].second, 5000u);
    // 4850 is 0.97 x 5000, the largest stream that would still be kept for this text.
    EXPECT_LT(stored["TEXT"].first, 4850u);
    EXPECT_EQ(stored["GIVEN"], std::make_pair(static_cast<std::uint32_t>(stream.size()), 5000u));
    EXPECT_EQ(stored["RAW"], std::make_pair(3u, 0xFFFFFFFFu));
    // An empty entry has the prefix 0, not the mark of stored data.
    EXPECT_EQ(stored["EMPTY"], std::make_pair(0u, 0u));
    const ReadBack back = ReadArchive(archive);
    EXPECT_EQ(back.data.at("R/NINETY"), ninety_eight);
    EXPECT_EQ(back.data.at("R/TEXT"), text);
    EXPECT_EQ(back.data.at("R/GIVEN"), text);
    EXPECT_EQ(back.data.at("R/RAW"), "abc");
    EXPECT_EQ(back.data.at("R/EMPTY"), "");
    qv_WAD_Close(archive);
}

TEST_F(WadBuilder, BuiltArchiveReadsBackWithCopiesAndStamps) {
    const std::string big = Text(150000, 3);
    const std::string path = Path("round.wad");
    qvWADArchive* b = qv_WAD_CreateBuilder(path.c_str(), kQvWADFlagCompressed | kQvWADFlagStamps | 0x40);
    ASSERT_NE(b, nullptr);
    // The extra block comes from the engine's allocator, not from a local buffer, and the test
    // does not free it after handing it to the builder.
    b->extra = static_cast<unsigned char*>(qv_Mem_Alloc(5, 0));
    std::memcpy(b->extra, "EXTRA", 5);
    b->extra_size = 5;
    // The three copies of One.lvl are declared together, although their data arrive between those
    // of other entries. Declaration order therefore does not bind the order of the data.
    const std::vector<std::string> declared = {"Game/Levels/One.lvl", "Game/Levels/One.lvl", "Game/Levels/One.lvl",
                                               "Game/Cars/car.xml", "Game/readme.txt", "Game/Levels/Deep/big.bin"};
    for (const std::string& p : declared) ASSERT_TRUE(qv_WAD_AddEntry(b, p.c_str())) << p;
    // Copies interleaved with other entries, as a tool lays data out in reading order.
    ASSERT_TRUE(Add(b, "Game/Levels/One.lvl", "level one", 11, 22));
    ASSERT_TRUE(Add(b, "Game/Cars/car.xml", "<car/>", 33, 44));
    ASSERT_TRUE(Add(b, "Game/Levels/One.lvl", "level one", 99, 99));  // the first copy's stamps stay
    ASSERT_TRUE(Add(b, "Game/Levels/Deep/big.bin", big, 5, 6));
    ASSERT_TRUE(Add(b, "Game/Levels/One.lvl", "level one", 0, 0));
    ASSERT_TRUE(Add(b, "Game/readme.txt", "read me", 7, 8));
    // Stamps are counted by entry, not by copy: six copies were added for four entries.
    EXPECT_EQ(b->stamp_count, 4u);
    ASSERT_TRUE(qv_WAD_FinishBuilder(b));
    qv_WAD_Close(b);

    const std::map<std::string, std::string> expected = {{"GAME/LEVELS/ONE.LVL", "level one"},
                                                         {"GAME/CARS/CAR.XML", "<car/>"},
                                                         {"GAME/README.TXT", "read me"},
                                                         {"GAME/LEVELS/DEEP/BIG.BIN", big}};
    const std::map<std::string, std::pair<std::uint16_t, std::uint16_t>> stamps = {
        {"GAME/LEVELS/ONE.LVL", {11, 22}}, {"GAME/CARS/CAR.XML", {33, 44}}, {"GAME/README.TXT", {7, 8}},
        {"GAME/LEVELS/DEEP/BIG.BIN", {5, 6}}};
    qvWADArchive* archive = qv_WAD_Open(path.c_str());
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->extra_size, 5u);
    EXPECT_EQ(archive->stamp_count, 4u);
    ReadBack back = ReadArchive(archive);
    EXPECT_EQ(back.data, expected);
    EXPECT_EQ(back.stamps, stamps);
    // The three copies of ONE.LVL lie at different offsets and each holds the data: a reader positioned
    // past the first two is served from the third.
    const qvWADEntry* one = nullptr;
    for (std::uint32_t i = 0; i < qv_WAD_EntryCount(archive); ++i)
        if (std::strcmp(qv_WAD_FlatEntry(archive, i)->name, "ONE.LVL") == 0) one = qv_WAD_FlatEntry(archive, i);
    ASSERT_NE(one, nullptr);
    // The location packs two numbers: the top 8 bits hold the number of copies, here 3, and the
    // low 24 bits the index of the first copy in the offset table.
    EXPECT_EQ(one->location >> 24, 3u);
    // The table holds four-byte little-endian offsets and keeps an entry's copies next to each
    // other, so index + 2 is the third copy.
    const std::uint32_t first = ReadU32(archive->offsets + 4 * (one->location & 0xFFFFFF));
    const std::uint32_t third = ReadU32(archive->offsets + 4 * ((one->location & 0xFFFFFF) + 2));
    EXPECT_GT(third, first);
    // Setting the position by hand stands in for earlier reads. At the third copy's offset, the
    // first two lie behind, and the lookup must pick the one that needs no step back.
    archive->current_position = third;
    EXPECT_EQ(qv_WAD_EntryDataOffset(archive, one), third);
    qvFileHandle* handle = qv_WAD_OpenEntry(archive, third, one->size, nullptr);
    ASSERT_NE(handle, nullptr);
    char buffer[32] = {};
    // The request is for 32 bytes, but the read ends with the entry after the 9 of "level one".
    // The zeros already in the buffer then terminate the string.
    EXPECT_EQ(qv_WAD_ReadEntryData(handle, buffer, 1, sizeof buffer), 9u);
    EXPECT_STREQ(buffer, "level one");
    qv_WAD_CloseEntry(handle);
    qv_WAD_Close(archive);

    // The same bytes parse from memory.
    const std::string bytes = ReadBytes(path);
    // The byte string stays in scope until this archive is closed, so the test does not depend on
    // whether the archive copies it.
    qvWADArchive* memory = qv_WAD_OpenFromMemory("round", bytes.data(), bytes.size());
    ASSERT_NE(memory, nullptr);
    back = ReadArchive(memory);
    EXPECT_EQ(back.data, expected);
    EXPECT_EQ(back.stamps, stamps);
    qv_WAD_Close(memory);
}

// ---- Signatures ---------------------------------------------------------------------------------------------

struct TestKey {
    // Each number takes 512 little-endian bytes, padded with zeros, so the public key has 1024
    // bytes and the private key 2560.
    std::string public_key;   // n, e
    std::string private_key;  // unused, d, q^-1 mod p, p, q
};

// Draws random odd numbers of the given width until one passes the prime test. The width must be a
// multiple of 32, because the number is put together from whole 32-bit words.
BigNumber RandomPrime(std::mt19937& gen, unsigned bits) {
    const QV::BigNumberContext context = qv_BigNumber_NewContext();
    for (;;) {
        BigNumber candidate = qv_wad_test::Word(0);
        for (unsigned i = 0; i < bits / 32; ++i) {
            BN_lshift(candidate.get(), candidate.get(), 32);
            BN_add_word(candidate.get(), gen());
        }
        // With its two top bits set, a prime is at least 0.75 x 2^bits. The product of two is then
        // at least 0.5625 x 2^(2 x bits), which cannot fall one bit short.
        BN_set_bit(candidate.get(), static_cast<int>(bits - 1));
        BN_set_bit(candidate.get(), static_cast<int>(bits - 2));  // p q then has all 2 x bits
        BN_set_bit(candidate.get(), 0);
        // The call returns 1 for a probable prime. A composite (0) and an error (-1) both lead to
        // a new candidate.
        if (BN_check_prime(candidate.get(), context.get(), nullptr) == 1) return candidate;
    }
}

// Makes an RSA key from two primes: n = p q, the private exponent as the inverse of e modulo (p -
// 1)(q - 1), and the inverse of q modulo p for the faster private operation.
TestKey MakeKey(unsigned prime_bits) {
    std::random_device seed;
    std::mt19937 gen(seed());
    const QV::BigNumberContext context = qv_BigNumber_NewContext();
    const BigNumber e = qv_wad_test::Word(65537);
    const BigNumber one = qv_wad_test::Word(1);
    for (;;) {
        const BigNumber p = RandomPrime(gen, prime_bits);
        const BigNumber q = RandomPrime(gen, prime_bits);
        BigNumber p1 = qv_wad_test::Word(0);
        BigNumber q1 = qv_wad_test::Word(0);
        BigNumber phi = qv_wad_test::Word(0);
        BigNumber common = qv_wad_test::Word(0);
        BN_sub(p1.get(), p.get(), one.get());
        BN_sub(q1.get(), q.get(), one.get());
        BN_mul(phi.get(), p1.get(), q1.get(), context.get());
        BN_gcd(common.get(), e.get(), phi.get(), context.get());
        // The private exponent exists only if e has no factor in common with (p - 1)(q - 1), and n
        // needs two different primes. Otherwise a new pair is drawn.
        if (BN_cmp(p.get(), q.get()) == 0 || !BN_is_one(common.get())) continue;
        BigNumber n = qv_wad_test::Word(0);
        BigNumber q_mod_p = qv_wad_test::Word(0);
        BN_mul(n.get(), p.get(), q.get(), context.get());
        // q may be larger than p, so it is reduced before its inverse modulo p is taken.
        BN_mod(q_mod_p.get(), q.get(), p.get(), context.get());
        using qv_wad_test::LittleEndianBytes;
        TestKey key;
        key.public_key = LittleEndianBytes(n.get(), 512) + LittleEndianBytes(e.get(), 512);
        key.private_key = std::string(512, '\0') +
                          LittleEndianBytes(qv_wad_test::Inverse(e.get(), phi.get()).get(), 512) +
                          LittleEndianBytes(qv_wad_test::Inverse(q_mod_p.get(), p.get()).get(), 512) +
                          LittleEndianBytes(p.get(), 512) + LittleEndianBytes(q.get(), 512);
        return key;
    }
}

// Two 1024-bit primes give a 2048-bit modulus. Finding them is slow, so the key is made at the
// first call and shared by the signing tests in the process.
const TestKey& Key2048() {
    static const TestKey key = MakeKey(1024);
    return key;
}

class WadSigner : public WadBuilder {
protected:
    // Writes the key under one fixed name, so a later call replaces the earlier key. The mode is
    // set by chmod after writing, which makes it exact whatever the umask.
    std::string KeyFile(const std::string& bytes, mode_t mode) {
        const std::string path = Path("key.bin");
        WriteBytes(path, bytes);
        chmod(path.c_str(), mode);
        return path;
    }
    // Gives false when the file cannot be opened. It closes the handle whatever the result, since
    // TearDown counts open handles.
    bool Verify(const std::string& path, const std::string& public_key) {
        qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
        const bool ok = file && qv_WAD_VerifySignature(file, public_key.data());
        if (file) qv_FClose(file);
        return ok;
    }
};

TEST_F(WadSigner, SignedFileVerifiesAndAnyChangedByteBreaksIt) {
    const TestKey& key = Key2048();
    const std::string key_path = KeyFile(key.private_key, 0600);
    const std::string path = Path("signed.wad");
    const std::string original = Text(3000, 9);
    WriteBytes(path, original);
    ASSERT_TRUE(qv_WAD_SignFile(path.c_str(), key_path.c_str(), key.public_key.data()));
    EXPECT_EQ(qv_files_test::LogCapture::Count("can be read by its group"), 0);
    std::string bytes = ReadBytes(path);
    // Signing appends 512 bytes and leaves the bytes before them as they were.
    ASSERT_EQ(bytes.size(), original.size() + 512);
    EXPECT_EQ(bytes.substr(0, original.size()), original);
    EXPECT_TRUE(Verify(path, key.public_key));
    EXPECT_TRUE(qv_WAD_VerifySignatureMemory(bytes.data(), bytes.size(), key.public_key.data()));
    // One bit is flipped in the first data byte, in the last one (offset 2999) and inside the
    // signature (offset 3100), so both parts of the file are covered.
    for (std::size_t at : {std::size_t{0}, original.size() - 1, original.size() + 100}) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_FALSE(qv_WAD_VerifySignatureMemory(changed.data(), changed.size(), key.public_key.data())) << at;
    }
    // A built archive signed, then opened with the check on.
    qvWADArchive* b = qv_WAD_CreateBuilder(Path("built.wad").c_str(), 0);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(qv_WAD_AddEntry(b, "r/e"));
    ASSERT_TRUE(Add(b, "r/e", "entry"));
    ASSERT_TRUE(qv_WAD_FinishBuilder(b));
    qv_WAD_Close(b);
    ASSERT_TRUE(qv_WAD_SignFile(Path("built.wad").c_str(), key_path.c_str(), key.public_key.data()));
    // The generated public key must be in place before the check is turned on, because opening the
    // archive then verifies against it.
    ASSERT_TRUE(qv_WAD_SetPublicKey(key.public_key.data()));
    qv_WAD_SetSignatureCheck(true);
    qvWADArchive* archive = qv_WAD_Open(Path("built.wad").c_str());
    EXPECT_NE(archive, nullptr);
    qv_WAD_Close(archive);
    // TearDown resets the check but not the key, so the test clears the key itself.
    qv_WAD_SetPublicKey(nullptr);
}

TEST_F(WadSigner, RefusalsLeaveTheFileAsItWas) {
    const TestKey& key = Key2048();
    const std::string path = Path("target.wad");
    const std::string original = "archive bytes";
    WriteBytes(path, original);
    const std::string good_key = KeyFile(key.private_key, 0600);
    using qv_wad_test::LittleEndianBytes;
    // The moduli are 2^200 + 235, which has 201 bits, and 2^2046 + 1, which has 2047 and so falls
    // just one bit short of the test key's 2048.
    const BigNumber small_modulus = qv_wad_test::PowerOfTwoPlus(200, 235);
    const BigNumber short_modulus = qv_wad_test::PowerOfTwoPlus(2046, 1);
    const BigNumber exponent = qv_wad_test::Word(65537);
    std::string other_d = key.private_key;
    // Byte 600 lies in the second 512-byte field, the private exponent (bytes 512 to 1023). The
    // file keeps its right size, and the mismatch has to be found from the numbers.
    other_d[600] = static_cast<char>(other_d[600] ^ 0x10);
    const struct {
        const char* what;
        std::string public_key;
        std::string private_key;  // empty: no key file
    } cases[] = {
        {"a 201-bit modulus", LittleEndianBytes(small_modulus.get(), 512) + LittleEndianBytes(exponent.get(), 512),
         key.private_key},
        {"a 2047-bit modulus", LittleEndianBytes(short_modulus.get(), 512) + LittleEndianBytes(exponent.get(), 512),
         key.private_key},
        {"a missing key file", key.public_key, ""},
        {"a key file of the wrong size", key.public_key, key.private_key.substr(0, 2000)},
        {"a private exponent that does not match", key.public_key, other_d},
    };
    for (const auto& c : cases) {
        std::string key_path = Path("absent.bin");
        // An empty private key leaves the path at absent.bin, which is never written; this is the
        // missing file case.
        if (!c.private_key.empty()) key_path = KeyFile(c.private_key, 0600);
        EXPECT_FALSE(qv_WAD_SignFile(path.c_str(), key_path.c_str(), c.public_key.data())) << c.what;
        // The target is compared after each refusal, so a signature appended before the failure
        // was noticed would show up here.
        EXPECT_EQ(ReadBytes(path), original) << c.what;
    }
    EXPECT_FALSE(qv_WAD_SignFile(Path("missing.wad").c_str(), good_key.c_str(), key.public_key.data()));
}

TEST_F(WadSigner, ReadableKeyFileIsUsedWithAWarning) {
    const TestKey& key = Key2048();
    const std::string key_path = KeyFile(key.private_key, 0644);
    const std::string path = Path("warned.wad");
    WriteBytes(path, "x");
    ASSERT_TRUE(qv_WAD_SignFile(path.c_str(), key_path.c_str(), key.public_key.data()));
    // Mode 0644 lets the group and others read the key. That costs one warning in the log, and the
    // signature is still made and verifies.
    EXPECT_EQ(qv_files_test::LogCapture::Count("can be read by its group or others"), 1);
    EXPECT_TRUE(Verify(path, key.public_key));
}

}  // namespace wad_builder_test
