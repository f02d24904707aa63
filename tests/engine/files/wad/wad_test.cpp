// WADs: the builder and signer, one-shot unpacking and mounted archives.
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/files/wad/qv_WADBuilder.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/files/wad/qv_WADMount.h"
#include "engine/files/zip/qv_WadInflate.h"
#include "engine/files/zip/qv_Zlib.h"
#include "engine/files/zip_test_writer.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "tests/support/child_process.h"

#include "files_test_support.h"
#include "wad_test_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <lz4.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

// WAD builder and signer: declaring entries and copies, the names block, compression kinds and the
// keep-or-store decision, a built archive read back by the reader, refusals, and signatures made with a
// key generated here.
namespace wad_builder_test {

using qv_files_test::LogCapture;
using qv_files_test::ReadBytes;
using qv_files_test::WriteBytes;
using qv_wad_test::BigNumber;
using QV::LittleEndian::ReadU32;

// Deterministic filler: the 32-bit state wraps and depends on the seed alone, so the same
// arguments give the same bytes in each run. About one byte in five is arbitrary and the rest are
// letters that change every seven positions (indexes 0 to 6 give 'a', 7 to 13 give 'b'). That mix
// compresses well but not to almost nothing, which keeps the compression levels distinguishable.
std::string Text(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    std::uint32_t state = seed * 2654435761u + 11;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = static_cast<char>((state >> 16) % 5 == 0 ? (state >> 8) : 'a' + (i / 7) % 26);
    }
    return out;
}

// Gives each test its own temporary folder, a log capture and a check that no file handle outlives
// the test. A test must therefore close each archive, builder and file it opened, also after a
// refusal it expected.
class WadBuilder : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        m_log.emplace();
        // The archives built in these tests carry no signature unless a test signs them, so the
        // check is off while they are opened. The switch takes no archive argument and outlasts
        // the test, which is why TearDown turns it on again.
        qv_WAD_SetSignatureCheck(false);
        m_slots_before = qv_File_HandlesInUse();
    }
    // The order matters: the current archive is closed first, then the handles are counted, and
    // the log capture goes last so that it still covers the closing.
    void TearDown() override {
        qv_WAD_CloseCurrent();
        qv_WAD_SetSignatureCheck(true);
        EXPECT_EQ(qv_File_HandlesInUse(), m_slots_before) << "a handle was left open";
        m_log.reset();
    }
    std::string Path(const std::string& name) const { return m_dir / name; }
    // The final 0 is the compressed length. It tells the builder that the data are plain, so the
    // builder itself decides whether to compress them. Data that are already a zlib stream go
    // through qv_WAD_AddEntryData directly with a length there.
    bool Add(qvWADArchive* b, const std::string& path, const std::string& data, std::uint16_t s1 = 0, std::uint16_t s2 = 0) {
        return qv_WAD_AddEntryData(b, path.c_str(), data.data(), static_cast<std::uint32_t>(data.size()), s1, s2, 0);
    }

    std::optional<LogCapture> m_log;
    qv_files_test::TempFolder m_dir;
    // The handle count is compared with this starting value and not with zero, so handles that
    // were open before the test don't count as leaks.
    int m_slots_before = 0;
};

// Every entry of the archive at path, read whole, by its enumeration path; stamps alongside.
struct ReadBack {
    std::map<std::string, std::string> data;
    std::map<std::string, std::pair<std::uint16_t, std::uint16_t>> stamps;
};

// Walks the archive with the find-first and find-next pair, which reuse one record, so path, size
// and stamps are copied out before the next step. The checks are EXPECT because ASSERT can't be
// used in a function that returns a value; a failed read is reported with its path and the walk
// goes on. An archive without entries gives empty maps.
ReadBack ReadArchive(qvWADArchive* archive) {
    ReadBack out;
    qvWADFindRecord record;
    for (auto* r = qv_WAD_FindFirstEntry(archive, &record); r; r = qv_WAD_FindNextEntry(archive, &record)) {
        // The buffer takes the uncompressed size because qv_WAD_ReadEntry delivers the plain data,
        // whether the entry is stored or compressed.
        std::string bytes(r->uncompressed_size, '\0');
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
    // The same path as the line before: case and the kind of slash don't matter. A repeated
    // declaration reserves one more copy of the entry and does not fail.
    EXPECT_TRUE(qv_WAD_AddEntry(b, "ROOT\\A\\X.TXT"));
    EXPECT_TRUE(qv_WAD_AddEntry(b, "root/b/y.txt"));
    // The three declarations make two entries (X.TXT and Y.TXT), three folders (ROOT, A and B) and
    // three offsets, since X.TXT needs one offset for each of its two copies.
    EXPECT_EQ(b->entry_count, 2u);
    EXPECT_EQ(b->folder_count, 3u);
    EXPECT_EQ(b->offset_count, 3u);
    // Every path of one archive starts with the same root; a path needs a folder.
    EXPECT_FALSE(qv_WAD_AddEntry(b, "other/z.txt"));
    EXPECT_FALSE(qv_WAD_AddEntry(b, "alone.txt"));
    EXPECT_FALSE(qv_WAD_AddEntry(b, nullptr));

    EXPECT_TRUE(Add(b, "root/a/x.txt", "first copy"));
    EXPECT_FALSE(qv_WAD_AddEntry(b, "root/c/late.txt")) << "declarations end with the first data";
    EXPECT_FALSE(Add(b, "root/a/missing.txt", "?"));
    EXPECT_TRUE(Add(b, "root/b/y.txt", "why"));
    // A refused finish leaves the builder usable: the missing copy is added next and the second
    // finish succeeds. The refused third copy in between doesn't spoil the archive either.
    EXPECT_FALSE(qv_WAD_FinishBuilder(b)) << "x.txt has one of its two copies";
    EXPECT_TRUE(Add(b, "root/a/x.txt", "first copy"));
    EXPECT_FALSE(Add(b, "root/a/x.txt", "a third")) << "more copies than declared";
    EXPECT_TRUE(qv_WAD_FinishBuilder(b));
    qv_WAD_Close(b);

    // The builder had to be closed before this open, since both use the same file. The reader must
    // find the same three counts that the builder showed while declaring.
    qvWADArchive* archive = qv_WAD_Open(Path("counts.wad").c_str());
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->entry_count, 2u);
    EXPECT_EQ(archive->folder_count, 3u);
    EXPECT_EQ(archive->offset_count, 3u);
    const ReadBack back = ReadArchive(archive);
    EXPECT_EQ(back.data, (std::map<std::string, std::string>{{"ROOT/A/X.TXT", "first copy"}, {"ROOT/B/Y.TXT", "why"}}));
    qv_WAD_Close(archive);
}

TEST_F(WadBuilder, UnfinishedBuilderKeepsItsFileUntilClosed) {
    qvWADArchive* b = qv_WAD_CreateBuilder(Path("unfinished.wad").c_str(), 0);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(qv_WAD_AddEntry(b, "r/e"));
    // The entry was declared but got no data, so finishing is refused. The file stays open at this
    // point, and closing the builder is what releases it.
    EXPECT_FALSE(qv_WAD_FinishBuilder(b));
    EXPECT_NE(b->file, nullptr);
    qv_WAD_Close(b);  // closes the file (TearDown checks the handle count)

    // When the file can't be created there is no builder to close, and the handle count in
    // TearDown shows that the failed open kept no slot.
    EXPECT_EQ(qv_WAD_CreateBuilder(Path("no/such/folder/x.wad").c_str(), 0), nullptr);
}

TEST_F(WadBuilder, ShortWriteIsRefused) {
    if (!qv_files_test::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // On Linux /dev/full opens like a normal file but fails writes with "no space left". Creating
    // the builder therefore works, and the failure shows up once data are written.
    qvWADArchive* b = qv_WAD_CreateBuilder("/dev/full", 0);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(qv_WAD_AddEntry(b, "r/e"));
    // Flags 0 don't ask for compression, so the run of 100000 equal letters is not shrunk to a few
    // bytes before it is written. The failed write must be reported here and must also keep the
    // finish from succeeding.
    EXPECT_FALSE(Add(b, "r/e", std::string(100000, 'x')));
    EXPECT_FALSE(qv_WAD_FinishBuilder(b));
    qv_WAD_Close(b);
}

// The expected block sizes follow (n / 4 + 1) * 4 for n bytes of names including their
// terminators. A length that is already a multiple of four still gains four bytes: 8 becomes 12,
// just as 9 does, while 5 becomes 8, 14 becomes 16 and 11 becomes 12.
TEST_F(WadBuilder, NamesAreUpperCasedSharedAndPaddedToFourBytes) {
    struct Case {
        std::vector<std::string> paths;
        // Distinct entries after merging spellings, which can be fewer than the paths:
        // "Root/Dir/File" and "ROOT/dir/FILE" count as one.
        std::uint32_t entries;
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
        for (const std::string& p : c.paths) ASSERT_TRUE(qv_WAD_AddEntry(b, p.c_str())) << p;
        EXPECT_EQ(b->entry_count, c.entries) << c.paths[0];
        // Data are added once for each declared path, spelling variants included, so the entry
        // declared twice receives both of its copies and the finish is allowed.
        for (const std::string& p : c.paths) ASSERT_TRUE(Add(b, p, "d")) << p;
        ASSERT_TRUE(qv_WAD_FinishBuilder(b));
        qv_WAD_Close(b);
        const std::string bytes = ReadBytes(path);
        // Guards the raw header reads below, which reach up to byte 15.
        ASSERT_GT(bytes.size(), 16u);
        EXPECT_EQ(QV::LittleEndian::ReadU16(reinterpret_cast<const unsigned char*>(bytes.data()) + 2), 0x0202);
        // The size of the names block is a little-endian 32-bit number at byte 12 of the file. It
        // is read from the raw bytes so that the padding is checked without relying on the reader.
        EXPECT_EQ(ReadU32(reinterpret_cast<const unsigned char*>(bytes.data()) + 12), c.block_size) << c.paths[0];
        qvWADArchive* archive = qv_WAD_Open(path.c_str());
        ASSERT_NE(archive, nullptr) << c.paths[0];
        EXPECT_EQ(archive->entry_count, c.entries);
        qv_WAD_Close(archive);
    }
}

// A rename overwrites the name inside the names block, so the new name must have the same length
// and the string must not be used by anything else. It works on a builder that already has its
// data, before the finish.
TEST_F(WadBuilder, RenameKeepsTheLengthAndAnUnsharedName) {
    const std::string path = Path("rename.wad");
    qvWADArchive* b = qv_WAD_CreateBuilder(path.c_str(), 0);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(qv_WAD_AddEntry(b, "root/old.txt"));
    ASSERT_TRUE(qv_WAD_AddEntry(b, "root/root"));  // shares the root folder's name
    ASSERT_TRUE(Add(b, "root/old.txt", "renamed data"));
    ASSERT_TRUE(Add(b, "root/root", "r"));
    // "old.txt" has 7 characters and "longer.txt" has 10, so the new name does not fit in the old
    // one's place.
    EXPECT_FALSE(qv_WAD_RenameEntry(b, "root/old.txt", "root/longer.txt"));
    EXPECT_FALSE(qv_WAD_RenameEntry(b, "root/missing", "root/other"));
    EXPECT_FALSE(qv_WAD_RenameEntry(b, "root/root", "root/toor")) << "would rename the root folder too";
    // Just the last part of the new path counts. The folder "whatever" is ignored, and the entry
    // stays in its folder as ROOT/NEW.TXT.
    EXPECT_TRUE(qv_WAD_RenameEntry(b, "root/old.txt", "whatever/New.txt"));
    ASSERT_TRUE(qv_WAD_FinishBuilder(b));
    qv_WAD_Close(b);
    qvWADArchive* archive = qv_WAD_Open(path.c_str());
    ASSERT_NE(archive, nullptr);
    const ReadBack back = ReadArchive(archive);
    EXPECT_EQ(back.data, (std::map<std::string, std::string>{{"ROOT/NEW.TXT", "renamed data"}, {"ROOT/ROOT", "r"}}));
    qv_WAD_Close(archive);
}

// Deflates one text at levels 0 to 9, then checks that a compression kind gives the size of the
// level it maps to. Sizes are measured in the same run and not written down, so the test doesn't
// depend on how well a particular zlib compresses.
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
        // For uncompress this variable is both input and output: it enters as the room in the
        // buffer and returns as the number of bytes written, so it must be set again before each
        // call.
        uLongf out = size;
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &out, block->data, block->size), Z_OK);
        EXPECT_EQ(back, data);
        levels.push_back(block->size);
        qv_Zlib_FreeBlock(block);
    }
    // The minimum is taken over all ten levels because a higher level does not guarantee a shorter
    // stream. Kind 0x80 has to match this minimum and not simply level 9.
    const std::uint32_t smallest = *std::min_element(levels.begin(), levels.end());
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
    // For this kind the test asks just for a result and ties it to no level. An unknown kind
    // (0x30) and a level above 9 are refused with null.
    qvZlibBlock* standard = qv_WAD_Compress(0x40, data.data(), size);
    ASSERT_NE(standard, nullptr);
    qv_Zlib_FreeBlock(standard);
    EXPECT_EQ(qv_WAD_Compress(0x30, data.data(), size), nullptr);
    EXPECT_EQ(qv_Zlib_Deflate(data.data(), size, 10), nullptr);

    // The compressed file: the length, then the stream.
    const std::string path = Path("data.z");
    ASSERT_TRUE(qv_WAD_WriteCompressedFile(0x20, data.data(), size, path.c_str()));
    const std::string file = ReadBytes(path);
    // The first four bytes hold the uncompressed length in little-endian order, here 20000. The
    // zlib stream starts at byte 4, so its length is the file size less 4.
    ASSERT_EQ(ReadU32(reinterpret_cast<const unsigned char*>(file.data())), size);
    std::string back(size, '\0');
    uLongf out = size;
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &out, reinterpret_cast<const Bytef*>(file.data() + 4),
                         static_cast<uLong>(file.size() - 4)),
              Z_OK);
    EXPECT_EQ(back, data);
}

// The 100 bytes whose smallest zlib stream is 98 bytes: random bytes, then a run of one letter.
std::string NinetyEightInHundred() {
    // Searches for a suitable input, since the exact stream size depends on zlib. Each round turns
    // one more byte from the run of 'q' into a random one, from 60 random bytes up to 100, which
    // makes the stream longer until it reaches 98.
    for (std::size_t random = 60; random <= 100; ++random) {
        std::string data = Text(100, 5);
        // Seeded afresh in each round, so a candidate keeps the random bytes of the one before and
        // adds one more. A generator shared by the rounds would make the sizes jump about.
        std::mt19937 gen(7);
        for (std::size_t i = 0; i < random; ++i) data[i] = static_cast<char>(gen());
        for (std::size_t i = random; i < 100; ++i) data[i] = 'q';
        qvZlibBlock* block = qv_WAD_Compress(0x80, data.data(), 100);
        const std::uint32_t size = block ? block->size : 0;
        qv_Zlib_FreeBlock(block);
        if (size == 98) return data;
    }
    // An empty string tells the caller that no candidate reached 98 bytes. The caller checks for a
    // length of 100 before using the data.
    return {};
}

// A compressed form is kept when it is at most 0.97 of the plain length; otherwise the plain bytes
// are stored. The five entries cover a near miss, a clear gain, a ready-made stream, a useless
// compressed length and no data at all.
TEST_F(WadBuilder, CompressedDataAreKeptOnlyWithinTheRatio) {
    const std::string ninety_eight = NinetyEightInHundred();
    ASSERT_EQ(ninety_eight.size(), 100u) << "no 100-byte input compresses to 98 bytes";
    const std::string text = Text(5000, 2);
    const std::string stream = qv_wad_test::Zlib(text);
    const std::string path = Path("ratio.wad");
    qvWADArchive* b = qv_WAD_CreateBuilder(path.c_str(), kQvWADFlagCompressed | 0x80);
    ASSERT_NE(b, nullptr);
    for (const char* p : {"r/ninety", "r/text", "r/given", "r/raw", "r/empty"}) ASSERT_TRUE(qv_WAD_AddEntry(b, p));
    ASSERT_TRUE(Add(b, "r/ninety", ninety_eight));
    ASSERT_TRUE(Add(b, "r/text", text));
    // Here the data are already a zlib stream. The length argument is still the plain length,
    // 5000, and the last argument says how many bytes to take from the pointer.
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
    for (std::uint32_t i = 0; i < qv_WAD_EntryCount(archive); ++i) {
        const qvWADEntry* e = qv_WAD_FlatEntry(archive, i);
        unsigned char prefix[4];
        // Four bytes precede the data of an entry: the plain length for a compressed entry, or
        // 0xFFFFFFFF for a stored one. The size in the entry does not include them, so the three
        // bytes of RAW are listed as 3.
        ASSERT_TRUE(qv_WAD_ReadSource(archive, qv_WAD_EntryDataOffset(archive, e), prefix, 4));
        stored[e->name] = {e->size, ReadU32(prefix)};
    }
    EXPECT_EQ(stored["NINETY"], std::make_pair(100u, 0xFFFFFFFFu)) << "98 > 0.97 x 100: stored";
    EXPECT_EQ(stored["TEXT"].second, 5000u);
    // 4850 is 0.97 x 5000, the largest size at which a compressed form of this text would be kept.
    EXPECT_LT(stored["TEXT"].first, 4850u);
    EXPECT_EQ(stored["GIVEN"], std::make_pair(static_cast<std::uint32_t>(stream.size()), 5000u));
    EXPECT_EQ(stored["RAW"], std::make_pair(3u, 0xFFFFFFFFu));
    // An empty entry has the prefix 0, a plain length of zero, and not the mark of stored data.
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
    // The extra block is allocated with the engine's allocator and handed to the builder. The test
    // never frees it itself, so a plain array or memory from new would not be a fitting
    // replacement.
    b->extra = static_cast<unsigned char*>(qv_Mem_Alloc(5, 0));
    std::memcpy(b->extra, "EXTRA", 5);
    b->extra_size = 5;
    // One.lvl is listed three times to reserve three copies. The order of the declarations need
    // not be the order in which the data arrive below.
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
    // Stamps belong to entries and not to copies: six pieces of data were added, but there are
    // four distinct paths.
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
    // The location packs two values: the number of copies in the top 8 bits, and in the low 24
    // bits the index of the first copy in the offset table. Offsets are 4 bytes each, so copy k of
    // an entry with index i is at byte 4 * (i + k), counting k from 0.
    EXPECT_EQ(one->location >> 24, 3u);
    const std::uint32_t first = ReadU32(archive->offsets + 4 * (one->location & 0xFFFFFF));
    const std::uint32_t third = ReadU32(archive->offsets + 4 * ((one->location & 0xFFFFFF) + 2));
    EXPECT_GT(third, first);
    // Pretends that the reader has already moved to the third copy. The choice of a copy depends
    // on this position, so the lookup must return the third offset and not go back to the first.
    archive->current_position = third;
    EXPECT_EQ(qv_WAD_EntryDataOffset(archive, one), third);
    qvFileHandle* handle = qv_WAD_OpenEntry(archive, third, one->size, nullptr);
    ASSERT_NE(handle, nullptr);
    char buffer[32] = {};
    // Asks for 32 bytes and gets the 9 of "level one", because a read stops at the end of the
    // entry. The buffer was zeroed, so the text is terminated for the string comparison.
    EXPECT_EQ(qv_WAD_ReadEntryData(handle, buffer, 1, sizeof buffer), 9u);
    EXPECT_STREQ(buffer, "level one");
    qv_WAD_CloseEntry(handle);
    qv_WAD_Close(archive);

    // The same bytes parse from memory.
    const std::string bytes = ReadBytes(path);
    // The archive is parsed from the string's own buffer, so the string is kept alive and
    // unchanged until the archive has been closed.
    qvWADArchive* memory = qv_WAD_OpenFromMemory("round", bytes.data(), bytes.size());
    ASSERT_NE(memory, nullptr);
    back = ReadArchive(memory);
    EXPECT_EQ(back.data, expected);
    EXPECT_EQ(back.stamps, stamps);
    qv_WAD_Close(memory);
}

// ---- Signatures ---------------------------------------------------------------------------------------------

struct TestKey {
    // Each number takes 512 bytes in little-endian order, whatever its real length, so the public
    // key is 1024 bytes long.
    std::string public_key;   // n, e
    // Five fields of 512 bytes, 2560 in all: d starts at byte 512, the inverse at 1024, p at 1536
    // and q at 2048.
    std::string private_key;  // unused, d, q^-1 mod p, p, q
};

// Builds a candidate from 32-bit random words and repeats until one passes the primality test. The
// bit count should be a multiple of 32, because the division drops any remainder. An error result
// from the test is not 1 either, so it just leads to another candidate.
BigNumber RandomPrime(std::mt19937& gen, unsigned bits) {
    const QV::BigNumberContext context = qv_BigNumber_NewContext();
    for (;;) {
        BigNumber candidate = qv_wad_test::Word(0);
        for (unsigned i = 0; i < bits / 32; ++i) {
            BN_lshift(candidate.get(), candidate.get(), 32);
            BN_add_word(candidate.get(), gen());
        }
        // With the top two bits set each prime is at least 1.5 x 2^(bits-1), so the product is at
        // least 2.25 x 2^(2 x bits - 2), which needs the full 2 x bits. Setting the top bit alone
        // could leave the modulus one bit short, and the signer refuses a 2047-bit modulus.
        BN_set_bit(candidate.get(), static_cast<int>(bits - 1));
        BN_set_bit(candidate.get(), static_cast<int>(bits - 2));  // p q then has all 2 x bits
        // Large primes are odd, so even candidates, which could never pass, are ruled out before
        // the costly test.
        BN_set_bit(candidate.get(), 0);
        if (BN_check_prime(candidate.get(), context.get(), nullptr) == 1) return candidate;
    }
}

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
        // Equal primes are no use for a key, and when e shares a factor with (p-1)(q-1) it has no
        // inverse, so there would be no private exponent d. In both cases a new pair is drawn.
        if (BN_cmp(p.get(), q.get()) == 0 || !BN_is_one(common.get())) continue;
        BigNumber n = qv_wad_test::Word(0);
        BigNumber q_mod_p = qv_wad_test::Word(0);
        BN_mul(n.get(), p.get(), q.get(), context.get());
        // The inverse of q is taken modulo p, and q may be the larger of the two, so it is reduced
        // first. The result is the same inverse.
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

// Finding two 1024-bit primes is slow, so the key is made on first use and shared by the tests of
// this process. It is constant: a test that needs a damaged key changes a copy.
const TestKey& Key2048() {
    static const TestKey key = MakeKey(1024);
    return key;
}

// Adds key files and signature checks to the builder fixture, and inherits its temporary folder,
// log capture and handle count.
class WadSigner : public WadBuilder {
protected:
    // Each call writes the same key.bin, so a later key replaces an earlier one and both returned
    // paths name the same file. The mode is set with chmod after writing, which makes it exact
    // whatever the umask is.
    std::string KeyFile(const std::string& bytes, mode_t mode) {
        const std::string path = Path("key.bin");
        WriteBytes(path, bytes);
        chmod(path.c_str(), mode);
        return path;
    }
    // A file that doesn't open counts as not verified. The handle is closed on both outcomes,
    // because TearDown would report it as a leak.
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
    // Signing appends 512 bytes and leaves the archive's own bytes alone: 3000 bytes become 3512,
    // and the first 3000 are still the original.
    ASSERT_EQ(bytes.size(), original.size() + 512);
    EXPECT_EQ(bytes.substr(0, original.size()), original);
    EXPECT_TRUE(Verify(path, key.public_key));
    EXPECT_TRUE(qv_WAD_VerifySignatureMemory(bytes.data(), bytes.size(), key.public_key.data()));
    // The three places are the first and the last byte of the data and one byte inside the
    // signature. For 3000 bytes these are 0, 2999 and 3100. Flipping one bit with XOR guarantees
    // that the byte really changes.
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
    // The key must be in place before the open, because with the check on the archive is verified
    // against it. It stays set after this test's calls, so it is taken back at the end.
    ASSERT_TRUE(qv_WAD_SetPublicKey(key.public_key.data()));
    qv_WAD_SetSignatureCheck(true);
    qvWADArchive* archive = qv_WAD_Open(Path("built.wad").c_str());
    EXPECT_NE(archive, nullptr);
    qv_WAD_Close(archive);
    qv_WAD_SetPublicKey(nullptr);
}

TEST_F(WadSigner, RefusalsLeaveTheFileAsItWas) {
    const TestKey& key = Key2048();
    const std::string path = Path("target.wad");
    const std::string original = "archive bytes";
    WriteBytes(path, original);
    const std::string good_key = KeyFile(key.private_key, 0600);
    using qv_wad_test::LittleEndianBytes;
    // 2^200 + 235 has 201 bits, and 2^2046 + 1 has 2047 bits, one fewer than the key that is
    // accepted. Together they test a modulus that is far too short and one that just misses.
    const BigNumber small_modulus = qv_wad_test::PowerOfTwoPlus(200, 235);
    const BigNumber short_modulus = qv_wad_test::PowerOfTwoPlus(2046, 1);
    const BigNumber exponent = qv_wad_test::Word(65537);
    // Byte 600 lies within d, which covers bytes 512 to 1023, so p, q and the file's size remain
    // right. The signer must notice that d does not belong to the public key, and must do so
    // before it touches the archive.
    std::string other_d = key.private_key;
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
        // Nothing creates this file, so a case with an empty private key tests a key file that
        // doesn't exist.
        std::string key_path = Path("absent.bin");
        if (!c.private_key.empty()) key_path = KeyFile(c.private_key, 0600);
        EXPECT_FALSE(qv_WAD_SignFile(path.c_str(), key_path.c_str(), c.public_key.data())) << c.what;
        // Checked after each refusal, so a signer that appended first and checked the result
        // afterwards without undoing it would fail here.
        EXPECT_EQ(ReadBytes(path), original) << c.what;
    }
    EXPECT_FALSE(qv_WAD_SignFile(Path("missing.wad").c_str(), good_key.c_str(), key.public_key.data()));
}

// Mode 0644 lets group and others read the private key. That is reported once in the log but does
// not stop the signing, and the signature is as good as with a private file.
TEST_F(WadSigner, ReadableKeyFileIsUsedWithAWarning) {
    const TestKey& key = Key2048();
    const std::string key_path = KeyFile(key.private_key, 0644);
    const std::string path = Path("warned.wad");
    WriteBytes(path, "x");
    ASSERT_TRUE(qv_WAD_SignFile(path.c_str(), key_path.c_str(), key.public_key.data()));
    EXPECT_EQ(qv_files_test::LogCapture::Count("can be read by its group or others"), 1);
    EXPECT_TRUE(Verify(path, key.public_key));
}

}  // namespace wad_builder_test

// One-shot unpacking: raw deflate through the staging buffer (with and without the two-byte header) and
// LZ4 blocks, both only for data that decode to exactly the destination size.
namespace {

// Views the string's bytes without copying them, so the pointer holds just as long as the string
// lives and is not changed.
const std::uint8_t* QvWadTestBytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace

TEST(WadInflate, DeflateAndLz4DecodeOnlyToTheRecordedSize) {
    std::string plain;
    // Since 7919 and 1000 have no common factor, each number from 0 to 999 turns up five times.
    // With the commas that makes 5 x 3890 = 19450 bytes of text that compresses well.
    for (int i = 0; i < 5000; ++i) plain += std::to_string(i * 7919 % 1000) + ",";  // > 8 KiB of input
    const std::string deflated = qv_zip_test::Deflate(plain);
    std::string noisy;
    std::uint32_t state = 2463534242u;
    for (int i = 0; i < 40000; ++i) {
        // A xorshift generator, whose state must not start at zero or it would stay there. Its
        // output hardly compresses, so the deflated form remains larger than the staging buffer,
        // as the next check requires.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        noisy += static_cast<char>(state >> 24);
    }
    const std::string noisyDeflated = qv_zip_test::Deflate(noisy);
    ASSERT_GT(noisyDeflated.size(), kQvWadStagingSize) << "the input passes the staging buffer more than once";

    std::vector<std::uint8_t> staging(kQvWadStagingSize);
    // Sized for the noise, the larger of the two inputs, and reused by the calls below. Bytes of
    // an earlier result stay behind, so a comparison covers just the length that was asked for.
    std::vector<std::uint8_t> out(noisy.size() + 16);
    EXPECT_TRUE(qv_WadFile_Inflate(QvWadTestBytes(noisyDeflated), noisyDeflated.size(), out.data(), noisy.size(), staging.data(), 0));
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(noisy.size())), noisy);
    // The two bytes are a zlib header placed before the raw deflate data. The last argument 1
    // makes the call skip them, while 0 means that the data start at once.
    const std::string headed = "\x78\x9c" + deflated;
    EXPECT_TRUE(qv_WadFile_Inflate(QvWadTestBytes(headed), headed.size(), out.data(), plain.size(), staging.data(), 1));
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(plain.size())), plain);

    struct Case {
        const char* what;
        // Both sizes are passed separately, so one valid stream serves for all refusals. A
        // destination that is too long must fail just like one that is too short: the stream has
        // to end exactly at the given size.
        std::size_t sourceSize, destinationSize;
    } refused[] = {{"destination one byte short", deflated.size(), plain.size() - 1},
                   {"destination one byte long", deflated.size(), plain.size() + 1},
                   {"stream cut short", deflated.size() / 2, plain.size()}};
    for (const Case& c : refused) {
        EXPECT_FALSE(qv_WadFile_Inflate(QvWadTestBytes(deflated), c.sourceSize, out.data(), c.destinationSize, staging.data(), 0))
            << c.what;
    }
    // In the first byte 0xFF the three lowest bits announce a last block of type 3, which deflate
    // reserves, so decoding fails at the very start.
    const std::string garbage(64, '\xff');
    EXPECT_FALSE(qv_WadFile_Inflate(QvWadTestBytes(garbage), garbage.size(), out.data(), plain.size(), staging.data(), 0));

    const std::string lz4 = qv_zip_test::CompressLZ4(plain);
    EXPECT_TRUE(qv_Lz4_DecodeExact(QvWadTestBytes(lz4), lz4.size(), out.data(), plain.size()));
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(plain.size())), plain);
    // An LZ4 block doesn't record its plain length, so the caller's size is all there is to
    // compare with. The block yields 19450 bytes; asking for 19451 is refused although the data
    // decode without an error.
    EXPECT_FALSE(qv_Lz4_DecodeExact(QvWadTestBytes(lz4), lz4.size(), out.data(), plain.size() + 1)) << "a size that lies";
    EXPECT_FALSE(qv_Lz4_DecodeExact(QvWadTestBytes(lz4), lz4.size() - 3, out.data(), plain.size()));
}

// Mounted WADs: wildcard mounts and the order of archives, the installed open with its flags and the
// suspension, ".." in looked-up paths, entry handles through the layer, the archive half of folder
// searches, the access profile, mounts from memory, whole-entry reads and the shut-down.
namespace wad_mount_test {

using qv_files_test::LogCapture;
using qv_files_test::ReadBytes;
using qv_files_test::WriteBytes;

using Files = std::vector<std::pair<std::string, std::string>>;

// Builds an archive of the files (each declared once) with the archive flags.
void MakeWad(const std::string& path, const Files& files, std::uint32_t flags = 0) {
    qvWADArchive* b = qv_WAD_CreateBuilder(path.c_str(), flags);
    ASSERT_NE(b, nullptr) << path;
    // Declaring and adding are two separate loops because the first data end the declarations. A
    // failed ASSERT leaves just this helper and not the test that called it.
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
    // Cuts the result to the number of bytes really read, so a short read shows up as a shorter
    // text and not as trailing zeros.
    out.resize(qv_FRead(file, out.data(), out.size(), false));
    qv_FClose(file);
    return out;
}

// Runs each test inside its own temporary folder, because the mounts name their archives by
// relative path. The current folder, the file callbacks and the signature check are shared by the
// process and are put back afterwards.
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
        // Taken before a test installs the archive layer, so TearDown can tell whether the
        // shut-down restored the table that was replaced.
        qv_File_GetCallbacks(&m_table);
        m_slots_before = qv_File_HandlesInUse();
    }
    void TearDown() override {
        // Comes first because the mounted archives hold files open; counting handles before it
        // would report them as leaks. It also has to undo the installed layer before the callback
        // tables are compared.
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
        // pack1 is built without compression and pack2 with it, so tests that read from both packs
        // cover stored and compressed entries.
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
    // A null name installs the layer without mounting anything and still returns 0. The archives
    // are mounted separately afterwards.
    ASSERT_EQ(qv_WAD_InstallFileLayer(nullptr, false, false, nullptr, false), 0);
    EXPECT_TRUE(qv_WAD_IsInstalled());
    // Mount names are given without an extension. The wildcard finds pack1 and pack2 but not
    // other.wad, and both archives belong to this one mount.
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
    // Unlike mounting, unmounting takes the name with its extension, in any case. The second call
    // finds nothing left to remove and says so.
    EXPECT_TRUE(qv_WAD_Unmount("OTHER.wad"));
    EXPECT_FALSE(qv_WAD_Unmount("other.WAD"));
    EXPECT_EQ(ReadThrough("DATA\\COMMON.TXT"), "from pack2");
    EXPECT_EQ(qv_WAD_Mount("nothing*"), nullptr);
    EXPECT_EQ(qv_WAD_Mount("absent"), nullptr);
    EXPECT_FALSE(qv_WAD_IsMounted("absent"));
}

TEST_F(WadMount, InstallReportsAMountThatFindsNothing) {
    // The result 10 reports the mount that found nothing, not a failed installation. A caller that
    // gets it still has the layer in place and must shut it down.
    EXPECT_EQ(qv_WAD_InstallFileLayer("absent", false, false, nullptr, false), 10);
    EXPECT_TRUE(qv_WAD_IsInstalled()) << "installed all the same";
}

TEST_F(WadMount, NameWithAnExtensionIsAFatalError) {
    QV_EXPECT_FATAL_ERROR(qv_WAD_Mount("x.wad"), "filename = 'x.wad'");
    // Run in a child process because continuing after errors is a setting of the whole process.
    // With it on, the call comes back with null and does not end in the fatal error.
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        QV_CHILD_CHECK(qv_WAD_Mount("dir\\x.wad") == nullptr);
    });
}

TEST_F(WadMount, OpenOrderFlagsAndSuspension) {
    MakePacks();
    // This path exists on the disk and in both packs with different contents, so the text that is
    // read shows which source answered.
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
        // Each case installs the layer again and shuts it down at the end, so the flags of one
        // case can't affect the next. The suspension begins after the install and is lifted before
        // the shut-down.
        ASSERT_EQ(qv_WAD_InstallFileLayer("pack*", c.disk_first, c.archives_only, nullptr, false), 0) << c.what;
        if (c.suspended) qv_WAD_Suspend();
        EXPECT_EQ(qv_WAD_IsActive(), !c.suspended) << c.what;
        EXPECT_EQ(ReadThrough(c.path, c.mode), c.expected) << c.what;
        if (c.suspended) qv_WAD_Resume();
        qv_WAD_Shutdown();
    }
    // With archives only, writing a file the archives lack goes to the disk.
    ASSERT_EQ(qv_WAD_InstallFileLayer("pack*", false, true, nullptr, false), 0);
    // The restriction to archives applies to reading: a missing file can't be read from the disk,
    // but it can still be created there.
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
    // Lookups work on mounted archives directly, so the file layer isn't installed here.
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
    // A path has to start with the archive's root folder and end in an entry. COMMON.TXT alone
    // lacks the root, DATA\SUB ends in a folder, and in DATA\..\COMMON.TXT the ".." leads out of
    // the root.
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
    // The position runs as follows: seek to 4, read '4' (now 5), move 2 ahead (7), go to 1 before
    // the end (9), read '9' (10). The seek to 11 is refused and leaves the position at 10, which
    // is the end itself and a valid place.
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

// Collects the names of one archive search. The result is a set, so the order doesn't matter and a
// name found in two archives appears once. When nothing matches, the first call returns a nonzero
// code and the set is empty.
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
    // For folders just the part of the pattern before the dot counts, so "*.TXT" acts as "*" and
    // lists all four: SUB comes from pack1, the others from pack3.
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
    // The folder exists but holds no such name, and the search already reports that from its first
    // call with code 20.
    EXPECT_EQ(qv_WAD_SearchFirst(&search), 20);

    // Through the file layer: the archive half answers, and with 0x10 the disk adds nothing.
    WriteBytes(Path("data/disk.txt"), "d");
    ASSERT_EQ(qv_WAD_InstallFileLayer(nullptr, false, false, nullptr, false), 0);
    auto listed = [&]() {
        S out;
        qvFindData s{};
        // A search that didn't start has nothing to close, so the function returns before
        // qv_FindClose.
        if (qv_FindFirst("DATA", "*.TXT", &s, false) != 0) return out;
        while (const char* name = qv_FindNextFile(&s)) out.insert(name);
        qv_FindClose("DATA", &s);
        return out;
    };
    const S both = listed();
    // Archive names come back in upper case and disk names as they are written on the disk, which
    // shows where each one was found.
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
    // The same file in another spelling. Names are recorded in upper case with backslashes, so
    // this read adds nothing to the profile.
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
    // The zero byte after the title is appended as a character, because a string built from a
    // literal would end at it. The lines follow the order of reading: two first reads, COMMON.TXT
    // once more after it was allowed again, and two reads under the prefix. The read after the
    // prefix was switched off adds no line.
    const std::string expected = std::string("WAD PROFILE V2.0") + '\0' +
                                 "DATA\\COMMON.TXT\r\nLOOSE.TXT\r\nDATA\\COMMON.TXT\r\n"
                                 "DATA\\SUB\\ONLY1.TXT\r\nDATA\\SUB\\ONLY1.TXT\r\n";
    EXPECT_EQ(ReadBytes(Path("profile.txt")), expected);
}

TEST_F(WadMount, MountFromMemoryAndWholeEntryReads) {
    const std::string big(200000, 'z');
    MakeWad("memory.wad", {{"m/big.bin", big}, {"m/small.txt", "small"}}, kQvWADFlagCompressed | 0x20);
    EXPECT_EQ(qv_WAD_MountFromMemory("absent.wad", false), nullptr);
    // A mount from memory takes the full file name with its extension, unlike qv_WAD_Mount.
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
    // The block returned is the compressed data without the two-byte zlib header, so it is two
    // bytes shorter than the stored size in data_word. That is why it goes to the raw inflate
    // function. The caller owns the block and frees it with qv_Mem_Free.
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
    // The noise hardly shrinks while the run of 'a' nearly vanishes, so about 300000 of 400000
    // bytes remain. That is well under the 0.97 limit, so the entry is compressed, yet its data
    // reach far beyond the cut at 200000 bytes.
    MakeWad("cut.wad", {{"c/noise.bin", noise + std::string(100000, 'a')}}, kQvWADFlagCompressed | 0x40);
    ASSERT_EQ(qv_WAD_InstallFileLayer("cut", false, false, nullptr, false), 0);
    qvFileHandle* file = qv_FOpen("c\\noise.bin", "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(qv_WAD_IsCompressedHandle(file));
    // The file is shortened after the entry was opened, so the open itself succeeds and it is the
    // read that meets the missing data.
    std::filesystem::resize_file(Path("cut.wad"), 200000);  // the entry's data now end early
    // Starts at a value other than zero to prove that the failed read sets it to 0 and doesn't
    // just leave it alone.
    std::uint32_t size = 7;
    EXPECT_EQ(qv_WAD_ReadWholeEntry(&size, file, false), nullptr);
    EXPECT_EQ(size, 0u);
    try {
        // With true as the last argument the same failure raises a fatal error and does not return
        // null. The handle remains open after it and is closed at the end of the test.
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
    // The last size is the room in the output and not the exact length: 5 bytes into 16 is
    // accepted. The zeroed buffer ends the text for the comparison. With room for 2 bytes the same
    // block is refused.
    EXPECT_TRUE(qv_WAD_DecompressLZ4(block, out, sizeof block, sizeof out));
    EXPECT_STREQ(out, "hello");
    EXPECT_FALSE(qv_WAD_DecompressLZ4(block, out, sizeof block, 2)) << "does not fit";
}

}  // namespace wad_mount_test
