// Archives and XML through the file layer: WAD archives, the light XML reader and XML loads, and the ZIP pre-
// load reader.
#include "engine/files/io/qv_FileHandlePool.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/files/xml/qv_XMLMemoryStreambuf.h"
#include "engine/files/xml/qv_XmlDoc.h"
#include "engine/files/zip/qv_ZipPreLoad.h"
#include "engine/files/qv_FilesState.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/text/qv_UTF8.h"
#include "engine/system/text/qv_WStringPool.h"
#include "support/child_process.h"

#include "files_test_support.h"
#include "wad_test_writer.h"
#include "xml_RecordingHandler.h"
#include "zip_test_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <vector>

// WAD archives: every layout version from disk and 0x0202 from memory; the folder tree and the flat
// index; entry handles over stored and compressed data and the shared inflate stream; the choice among
// stored copies; whole-entry reads; stamps; signatures; the whole-file form of the old versions; tables
// that do not fit refused with a reason.
namespace wad_file_test {

using qv_files_test::LogCapture;
using qv_wad_test::Entry;
using qv_wad_test::WadEntryLayout;
using qv_wad_test::WadFolderLayout;
using qv_wad_test::WadLayout;
using qv_wad_test::WriteWad;

// Makes text that packs well but differs from place to place: runs of 11 equal letters, with about
// one letter in seven replaced by a pseudo-random one. The same size and seed give the same text,
// and a longer text with that seed begins with the shorter one.
std::string Bytes(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    std::uint32_t state = seed * 2654435761u + 7;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // Position 25 gives 25 / 11 = 2 and so 'c', unless the generator's bits pick a
        // replacement. The unsigned arithmetic wraps by definition, so the sequence is the same
        // everywhere.
        out[i] = static_cast<char>('a' + ((state >> 16) % 7 == 0 ? (state >> 8) % 26 : (i / 11) % 26));
    }
    return out;
}

// Long enough that reads of 1000 bytes can jump far ahead and back within one compressed entry.
const std::string kBig = Bytes(300000, 3);

// ROOT: folders A (with entry ONE, subfolder B with TWO) and C (empty); entries TOP and BIG at the root.
WadLayout SampleLayout(std::uint16_t version, std::uint32_t flags) {
    WadLayout layout;
    layout.version = version;
    layout.flags = flags;
    layout.extra = "EXTRA";
    // Folder layouts are copied into their parents, so the innermost must be complete before the
    // one that holds it is built.
    WadFolderLayout b{"B", {}, {Entry("TWO", "second entry", true)}};
    WadFolderLayout a{"A", {b}, {Entry("ONE", "first entry", false)}};
    WadFolderLayout c{"C", {}, {}};
    layout.root.folders = {a, c};
    // The third argument of Entry asks for compressed storage. The sample mixes both forms, so
    // each test that uses it covers stored and compressed entries together.
    layout.root.entries = {Entry("TOP", "top level", true), Entry("BIG", kBig, true)};
    return layout;
}

// Gives each archive test the same process-wide state: signature check off, no public key, no
// pending error and a known count of open handles. A test that wants signatures checked must set
// the key and switch the check on itself.
class WadFile : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        m_log.emplace();
        qv_Error_Reset();
        qv_WAD_SetSignatureCheck(false);
        qv_WAD_SetPublicKey(nullptr);
        // Counted last, after initialising the file layer, so TearDown compares only against
        // handles that were open before the test body ran.
        m_slots_before = qv_File_HandlesInUse();
    }
    void TearDown() override {
        // The current archive may hold its file open between calls. It must be closed before the
        // handle count is compared, or a test that leaks nothing would still fail.
        qv_WAD_CloseCurrent();
        qv_WAD_SetSignatureCheck(true);
        qv_WAD_SetPublicKey(nullptr);
        EXPECT_EQ(qv_File_HandlesInUse(), m_slots_before) << "a handle was left open";
        m_log.reset();
    }
    // Writes a file into this test's own folder and returns its full path. A name used twice
    // replaces the earlier file, which the loops over versions rely on.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = m_dir / name;
        qv_files_test::WriteBytes(path, bytes);
        return path;
    }

    // Optional so that the capture starts in SetUp, after the file layer is initialised, and not
    // when the fixture is constructed.
    std::optional<LogCapture> m_log;
    qv_files_test::TempFolder m_dir;
    int m_slots_before = 0;
};

// Every entry of an archive by its path ("A/B/TWO"), read whole through an entry handle.
std::map<std::string, std::string> ReadAll(qvWADArchive* archive) {
    // Walks the archive with the find calls and reads each entry through a handle of its own. An
    // entry that can't be opened fails the test and is missing from the map, and of two entries
    // with one path the later replaces the earlier.
    std::map<std::string, std::string> out;
    qvWADFindRecord record;
    for (qvWADFindRecord* r = qv_WAD_FindFirstEntry(archive, &record); r; r = qv_WAD_FindNextEntry(archive, &record)) {
        const qvWADEntry* entry = qv_WAD_FlatEntry(archive, r->index);
        // The offset is asked for just before each open, because for an entry with several stored
        // copies it depends on the archive's current position.
        qvFileHandle* handle = qv_WAD_OpenEntry(archive, qv_WAD_EntryDataOffset(archive, entry), entry->size, nullptr);
        EXPECT_NE(handle, nullptr) << r->path;
        if (!handle) continue;
        // The handle's size is the uncompressed one, so one read of that many single bytes returns
        // the whole entry.
        std::string data(handle->size, '\0');
        EXPECT_EQ(qv_WAD_ReadEntryData(handle, data.data(), 1, data.size()), data.size()) << r->path;
        qv_WAD_CloseEntry(handle);
        std::string path = r->path;
        // Drops the first path component, the root folder's name: "ROOT/A/B/TWO" becomes
        // "A/B/TWO".
        out[path.substr(path.find('/') + 1)] = data;
    }
    return out;
}

// One damage done to a good archive's tables: a word overwritten, or the file cut short.
struct TableDamage {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    std::size_t cut;  // keep only this many bytes (0: overwrite the word at `at` instead)

    // Takes the bytes by value, so the good archive stays whole for the next case. The overwrite
    // changes four bytes in little-endian order, so `at` must lie at least four bytes before the
    // end.
    std::string Apply(std::string bytes) const {
        if (cut) bytes.resize(cut);
        else QV::LittleEndian::WriteU32(&bytes[at], value);
        return bytes;
    }
};

// Comparing the whole map catches missing, surplus and wrongly named entries as well as wrong
// data. The outer loop covers both the tables of each version and the entry data with and without
// flag 0x2.
TEST_F(WadFile, EveryVersionOpensFromDiskAndServesItsEntries) {
    for (const std::uint16_t version : {0x0100, 0x0101, 0x0200, 0x0201, 0x0202}) {
        for (const std::uint32_t flags : {0u, 0x2u}) {
            if (version < 0x0101 && flags) continue;  // version 0x0100 has no archive flags
            const std::string path = Write("v.wad", WriteWad(SampleLayout(static_cast<std::uint16_t>(version), flags)));
            EXPECT_TRUE(qv_WAD_IsWADFile(path.c_str()));
            qvWADArchive* archive = qv_WAD_Open(path.c_str());
            ASSERT_NE(archive, nullptr) << std::hex << version << " flags " << flags << ": " << LogCapture::Lines();
            EXPECT_EQ(archive->version, version);
            // The layout always carries the five bytes "EXTRA", but an extra header is reported
            // for version 0x0202 alone.
            EXPECT_EQ(archive->extra_size, version == 0x0202 ? 5u : 0u);
            const auto entries = ReadAll(archive);
            const std::map<std::string, std::string> expected = {
                {"A/B/TWO", "second entry"}, {"A/ONE", "first entry"}, {"TOP", "top level"}, {"BIG", kBig}};
            EXPECT_EQ(entries, expected) << std::hex << version << " flags " << flags;
            qv_WAD_Close(archive);
        }
    }
}

TEST_F(WadFile, OnlyVersion0202OpensFromMemory) {
    for (const std::uint16_t version : {0x0100, 0x0101, 0x0200, 0x0201, 0x0202}) {
        const std::string bytes = WriteWad(SampleLayout(version, 0x2 | 0x1));
        qvWADArchive* archive = qv_WAD_OpenFromMemory("mem.wad", bytes.data(), bytes.size());
        if (version != 0x0202) {
            EXPECT_EQ(archive, nullptr) << std::hex << version;
            continue;
        }
        ASSERT_NE(archive, nullptr) << LogCapture::Lines();
        // The two flags written to the file, 0x3, come back with the mark 0x8000000 that the
        // loader adds for an archive opened from memory.
        EXPECT_EQ(archive->flags, 0x8000003u);
        const auto entries = ReadAll(archive);
        EXPECT_EQ(entries.at("A/B/TWO"), "second entry");
        EXPECT_EQ(entries.at("BIG"), kBig);
        // Entry handles carry flag 0x1 and the memory mark.
        const qvWADEntry* top = qv_WAD_FlatEntry(archive, 2);
        // Flat index 2 is TOP: the entries of sub-folders come first, TWO from B and ONE from A,
        // and then the root's own in the order written.
        qvFileHandle* handle = qv_WAD_OpenEntry(archive, qv_WAD_EntryDataOffset(archive, top), top->size, nullptr);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->kind, kQvFileKind_WadEntry);
        EXPECT_EQ(handle->entry_flags & (0x1u | kQvFileFlag_MemoryArchive), 0x8000001u);
        qv_WAD_CloseEntry(handle);
        qv_WAD_Close(archive);
    }
}

TEST_F(WadFile, TheTreeKeepsTheLastOfEqualNamesFirstAndTheFlatIndexPutsSubfoldersFirst) {
    WadLayout layout;
    layout.root.folders = {{"SUB", {}, {Entry("IN_SUB", "s")}}};
    layout.root.entries = {Entry("SAME", "written first"), Entry("SAME", "written last")};
    const std::string bytes = WriteWad(layout);
    qvWADArchive* archive = qv_WAD_OpenFromMemory("m", bytes.data(), bytes.size());
    ASSERT_NE(archive, nullptr);
    const qvWADEntry* found = nullptr;
    // Stops at the first match, because the point is which of the two equal names a front-to-back
    // search of the folder meets.
    for (const qvWADEntry* e = archive->root->first_entry; e && !found; e = e->next)
        if (std::strcmp(e->name, "SAME") == 0) found = e;
    ASSERT_NE(found, nullptr);
    std::string data(found->size, '\0');
    // The data offset counts from the start of the archive, and this archive has no flags, so the
    // entry's bytes can be copied straight out of the buffer without a handle.
    std::memcpy(data.data(), bytes.data() + qv_WAD_EntryDataOffset(archive, found), found->size);
    EXPECT_EQ(data, "written last");
    ASSERT_EQ(qv_WAD_EntryCount(archive), 3u);
    // The root's two entries were written beside the folder, yet the folder's entry takes index 0.
    // Code that keeps flat indexes depends on this order.
    EXPECT_STREQ(qv_WAD_FlatEntry(archive, 0)->name, "IN_SUB");
    qv_WAD_Close(archive);
}

TEST_F(WadFile, StoredAndEmptyPrefixesAndWholeElements) {
    WadLayout layout;
    layout.flags = 0x2;
    layout.root.entries = {Entry("PLAIN", "123456789", false), Entry("EMPTY", "", true)};
    const std::string path = Write("p.wad", WriteWad(layout));
    qvWADArchive* archive = qv_WAD_Open(path.c_str());
    ASSERT_NE(archive, nullptr);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const qvWADEntry* entry = qv_WAD_FlatEntry(archive, i);
        qvFileHandle* handle = qv_WAD_OpenEntry(archive, qv_WAD_EntryDataOffset(archive, entry), entry->size, nullptr);
        ASSERT_NE(handle, nullptr);
        if (std::strcmp(entry->name, "PLAIN") == 0) {
            EXPECT_EQ(handle->size, 9u);
            EXPECT_EQ(handle->entry_flags & kQvFileFlag_Compressed, 0u);
            // Room for all ten elements of four bytes that the read asks for, although only nine
            // bytes exist.
            char out[40];
            // The result counts whole elements, not bytes: 9 / 4 gives 2, and the ninth byte isn't
            // reported. A caller that needs an exact byte count must read with an element size of
            // 1.
            EXPECT_EQ(qv_WAD_ReadEntryData(handle, out, 4, 10), 2u);  // 9 bytes: two whole elements of 4
            EXPECT_EQ(std::string(out, 8), "12345678");
        } else {
            EXPECT_EQ(handle->size, 0u);  // prefix 0: an empty compressed entry
        }
        qv_WAD_CloseEntry(handle);
    }
    qv_WAD_Close(archive);
}

// Compressed entries of an archive share one inflate stream, which can only move forward. The test
// counts stream starts to show when a read continues the stream and when it must begin again, for
// archives on disk and in memory alike.
TEST_F(WadFile, TheSharedStreamSkipsForwardAndRestartsBehindOrForAnotherHandle) {
    for (const bool in_memory : {false, true}) {
        const std::string bytes = WriteWad(SampleLayout(0x0202, 0x2));
        const std::string path = Write("s.wad", bytes);
        qvWADArchive* archive = in_memory ? qv_WAD_OpenFromMemory("m", bytes.data(), bytes.size()) : qv_WAD_Open(path.c_str());
        ASSERT_NE(archive, nullptr);
        const qvWADEntry* big = nullptr;
        const qvWADEntry* top = nullptr;
        for (std::uint32_t i = 0; i < qv_WAD_EntryCount(archive); ++i) {
            const qvWADEntry* e = qv_WAD_FlatEntry(archive, i);
            if (std::strcmp(e->name, "BIG") == 0) big = e;
            if (std::strcmp(e->name, "TOP") == 0) top = e;
        }
        ASSERT_TRUE(big && top);
        qvFileHandle* a = qv_WAD_OpenEntry(archive, qv_WAD_EntryDataOffset(archive, big), big->size, nullptr);
        qvFileHandle* b = qv_WAD_OpenEntry(archive, qv_WAD_EntryDataOffset(archive, top), top->size, nullptr);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->size, kBig.size());
        std::string piece(1000, '\0');
        // The counter isn't reset between archives, so the test compares differences from this
        // value.
        const std::uint32_t starts = qv_WAD_StreamStarts();
        ASSERT_EQ(qv_WAD_ReadEntryData(a, piece.data(), 1, 1000), 1000u);
        EXPECT_EQ(piece, kBig.substr(0, 1000));
        // Setting the position is all a seek takes; the next read brings the stream there. From
        // 1000 to 100000 it goes on from where it stands, so the count of starts stays the same.
        a->position = 100000;
        ASSERT_EQ(qv_WAD_ReadEntryData(a, piece.data(), 1, 1000), 1000u);
        EXPECT_EQ(piece, kBig.substr(100000, 1000));
        EXPECT_EQ(qv_WAD_StreamStarts(), starts + 1);  // forward: no restart
        // Position 10 lies behind the 101000 bytes already produced. Inflating can't run
        // backwards, so the entry is started again from its beginning.
        a->position = 10;
        ASSERT_EQ(qv_WAD_ReadEntryData(a, piece.data(), 1, 1000), 1000u);
        EXPECT_EQ(piece, kBig.substr(10, 1000));
        EXPECT_EQ(qv_WAD_StreamStarts(), starts + 2);  // behind: one restart
        // Two handles in turn: a restart at every switch, the right bytes every time.
        std::string small(9, '\0');
        for (int round = 0; round < 3; ++round) {
            b->position = 0;
            ASSERT_EQ(qv_WAD_ReadEntryData(b, small.data(), 1, 9), 9u);
            EXPECT_EQ(small, "top level");
            ASSERT_EQ(qv_WAD_ReadEntryData(a, piece.data(), 1, 1000), 1000u);
            // The last read ended at 10 + 1000 = 1010, so the rounds read from 1010, 2010 and
            // 3010. The handle's position survives the other handle's use of the stream.
            EXPECT_EQ(piece, kBig.substr(1010 + 1000 * static_cast<std::size_t>(round), 1000));
        }
        // Two starts from the reads above, then three rounds with two switches each: 2 + 3 * 2 =
        // 8.
        EXPECT_EQ(qv_WAD_StreamStarts(), starts + 8);
        // Handles are closed before their archive, as they read through its file and stream.
        qv_WAD_CloseEntry(a);
        qv_WAD_CloseEntry(b);
        qv_WAD_Close(archive);
    }
}

// An open archive doesn't need an open file: becoming current opens it, and the file of the
// archive that was current before is closed. Code that keeps `file` across a call that may change
// the current archive would hold a closed handle.
TEST_F(WadFile, OneArchiveIsCurrentAndAnotherStillReadsAfterItsFileWasClosed) {
    const std::string first = Write("first.wad", WriteWad(SampleLayout(0x0202, 0x2)));
    const std::string second = Write("second.wad", WriteWad(SampleLayout(0x0101, 0)));
    qvWADArchive* a = qv_WAD_Open(first.c_str());
    qvWADArchive* b = qv_WAD_Open(second.c_str());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(qv_WAD_MakeCurrent(a), a->file);
    EXPECT_EQ(qv_WAD_MakeCurrent(a), a->file);  // already current: the same handle
    EXPECT_NE(qv_WAD_MakeCurrent(b), nullptr);
    EXPECT_EQ(a->file, nullptr);  // closed when the other became current
    // No call to make the archive current is needed first. Reading an entry finds its file closed
    // and opens it again.
    const auto entries = ReadAll(a);  // opens its file again to read
    EXPECT_EQ(entries.at("A/B/TWO"), "second entry");
    // After this no archive holds a file, yet both stay valid and must still be closed themselves.
    qv_WAD_CloseCurrent();
    EXPECT_EQ(b->file, nullptr);
    qv_WAD_Close(a);
    qv_WAD_Close(b);
}

TEST_F(WadFile, ACopyAtOrBeyondTheCurrentPositionIsChosen) {
    WadLayout layout;
    WadEntryLayout entry = Entry("COPIED", "copy");
    // The same data is stored at three places in the archive, and the entry lists all three
    // offsets.
    entry.at = {100, 5000, 90000};
    layout.root.entries = {entry};
    const std::string bytes = WriteWad(layout);
    qvWADArchive* archive = qv_WAD_OpenFromMemory("m", bytes.data(), bytes.size());
    ASSERT_NE(archive, nullptr) << LogCapture::Lines();
    const qvWADEntry* e = qv_WAD_FlatEntry(archive, 0);
    const struct {
        std::uint32_t position;
        std::uint32_t chosen;
    } cases[] = {{0, 100}, {4000, 5000}, {5000, 5000}, {5001, 90000}, {95000, 100}};
    for (const auto& c : cases) {
        archive->current_position = c.position;
        EXPECT_EQ(qv_WAD_EntryDataOffset(archive, e), c.chosen) << c.position;
    }
    qv_WAD_Close(archive);
}

TEST_F(WadFile, WholeEntriesAndTheirUncompressedSizes) {
    const std::string path = Write("w.wad", WriteWad(SampleLayout(0x0202, 0x2)));
    qvWADArchive* archive = qv_WAD_Open(path.c_str());
    ASSERT_NE(archive, nullptr);
    for (std::uint32_t i = 0; i < qv_WAD_EntryCount(archive); ++i) {
        // The whole-entry read takes no buffer size, so the caller must ask for the uncompressed
        // size first and provide at least that much room.
        const std::uint32_t size = qv_WAD_EntryUncompressedSize(archive, i);
        std::string data(size, '\0');
        ASSERT_TRUE(qv_WAD_ReadEntry(archive, i, data.data())) << i;
        const std::string name = qv_WAD_FlatEntry(archive, i)->name;
        const std::map<std::string, std::string> expected = {
            {"TWO", "second entry"}, {"ONE", "first entry"}, {"TOP", "top level"}, {"BIG", kBig}};
        EXPECT_EQ(data, expected.at(name));
    }
    qv_WAD_Close(archive);
}

// Returns the running total of bytes allocated, which doesn't fall when blocks are freed. Even a
// large block that was allocated and released at once shows in the difference of two calls.
std::uint64_t BytesEverAllocated() {
    qvMemStats stats;
    qv_Mem_GetStats(&stats);
    return stats.bytes_ever;
}

// A compressed entry's prefix is only a claim: one its data cannot inflate to at all is refused before
// anything of that size is allocated (last error 21, logged), and no size is reported for it. Nothing
// here allocates the claim, so an entry that packs further than most (an honest text some 330 to one,
// zeros as far as deflate goes) opens, streams and reads whole.
TEST_F(WadFile, CompressedSizesTheDataCannotHoldAreRefusedBeforeAllocating) {
    LogCapture log;
    WadEntryLayout lie = Entry("LIE", "tiny", true);
    // Four bytes of text claim to inflate to 1073741808 bytes, just under 1 GiB. The second lie
    // comes close to the largest value that 32 bits hold.
    lie.claimed = 0x3FFFFFF0u;
    WadEntryLayout most = Entry("MOST", "tiny", true);
    most.claimed = 0xFFFFFFFEu;
    const std::map<std::string, std::string> honest = {{"TABLE", qv_zip_test::PackableText(18u * 1000 * 1000)},
                                                       {"ZEROS", std::string(8u << 20, '\0')},
                                                       {"FINE", std::string(512u << 10, '\0')}};
    WadLayout layout;
    layout.flags = 0x2;
    layout.root.entries = {lie, most};
    for (const auto& [name, data] : honest) layout.root.entries.push_back(Entry(name, data, true));
    const std::string path = Write("claims.wad", WriteWad(layout));
    qvWADArchive* archive = qv_WAD_Open(path.c_str());
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(qv_WAD_EntryCount(archive), 5u);
    std::vector<char> buffer(1024);
    // Each entry goes through the same three calls: opening a handle, asking for the uncompressed
    // size and reading the whole entry. The honest ones must pass all three and the false ones
    // fail all three.
    for (std::uint32_t i = 0; i < 5; ++i) {
        const qvWADEntry* entry = qv_WAD_FlatEntry(archive, i);
        const std::string name = entry->name;
        qv_Error_Reset();
        const std::uint64_t before = BytesEverAllocated();
        qvFileHandle* handle = qv_WAD_OpenEntry(archive, qv_WAD_EntryDataOffset(archive, entry), entry->size, nullptr);
        const std::uint32_t size = qv_WAD_EntryUncompressedSize(archive, i);
        // Checked before any data are read, with a limit of 1 MiB. TABLE holds 18 million bytes,
        // so even for an honest entry this shows that opening and sizing don't allocate the
        // uncompressed size.
        EXPECT_LT(BytesEverAllocated() - before, 1u << 20) << name;
        if (const auto at = honest.find(name); at != honest.end()) {
            ASSERT_NE(handle, nullptr) << name << ": last error " << qv_Error_GetLast();
            EXPECT_EQ(handle->size, at->second.size()) << name;
            EXPECT_EQ(size, at->second.size()) << name;
            std::string streamed;
            // Reads 1 KiB at a time until a read returns nothing, so the stream must end exactly
            // where the entry does: a short or surplus byte makes the comparison below fail.
            for (std::size_t got; (got = qv_WAD_ReadEntryData(handle, buffer.data(), 1, buffer.size())) > 0;)
                streamed.append(buffer.data(), got);
            EXPECT_TRUE(streamed == at->second) << name;
            qv_WAD_CloseEntry(handle);
            std::string whole(size, '\0');
            EXPECT_TRUE(qv_WAD_ReadEntry(archive, i, whole.data())) << name;
            EXPECT_TRUE(whole == at->second) << name;
            EXPECT_EQ(qv_Error_GetLast(), 0) << name;
            continue;
        }
        EXPECT_EQ(handle, nullptr) << name;
        // Reached only when the expectation above has failed. Closing the handle keeps the leak
        // check in TearDown from reporting the same failure twice.
        if (handle) qv_WAD_CloseEntry(handle);
        EXPECT_EQ(size, 0u) << name;
        // The 1 KiB buffer would be far too small for the claimed size, so the call must refuse
        // before it writes anything.
        EXPECT_FALSE(qv_WAD_ReadEntry(archive, i, buffer.data())) << name;
        EXPECT_LT(BytesEverAllocated() - before, 1u << 20) << name;
        EXPECT_EQ(qv_Error_GetLast(), QV_ERR_RANGE) << name;
    }
    // Two false entries, each refused by three calls.
    EXPECT_EQ(LogCapture::Count("cannot come from"), 6) << LogCapture::Lines();
    // Opening receives only an offset and a size and can't name the entry. The other two calls
    // receive its index, so LIE is named twice.
    EXPECT_EQ(LogCapture::Count("entry \"LIE\""), 2) << "named where the entry is known";
    qv_WAD_Close(archive);
}

TEST_F(WadFile, TheEnumerationReportsTheLastStampOfAnEntry) {
    WadLayout layout;
    layout.flags = 0x200;
    WadEntryLayout dated = Entry("DATED", "d");
    dated.stamp = true;
    dated.stamp1 = 7;
    dated.stamp2 = 9;
    WadEntryLayout undated = Entry("UNDATED", "u");
    layout.root.entries = {dated, undated};
    const std::string bytes = WriteWad(layout);
    qvWADArchive* archive = qv_WAD_OpenFromMemory("m", bytes.data(), bytes.size());
    ASSERT_NE(archive, nullptr);
    std::map<std::string, std::pair<int, int>> stamps;
    qvWADFindRecord record;
    // Unlike the whole-file form, the enumeration joins its path components with '/'. The map
    // keeps the last record seen for a path.
    for (qvWADFindRecord* r = qv_WAD_FindFirstEntry(archive, &record); r; r = qv_WAD_FindNextEntry(archive, &record))
        stamps[r->path] = {r->first_stamp, r->second_stamp};
    EXPECT_EQ(stamps.at("ROOT/DATED"), std::make_pair(7, 9));
    // An entry written without a stamp reports zeros, so a caller can't tell it from one stamped
    // 0, 0.
    EXPECT_EQ(stamps.at("ROOT/UNDATED"), std::make_pair(0, 0));
    qv_WAD_Close(archive);
}

TEST_F(WadFile, WrongMagicAndNewerVersionsAreRefusedWithoutRaising) {
    std::string newer = WriteWad(SampleLayout(0x0202, 0));
    // The version is the 16-bit word after the two magic bytes. 0x0203 is the first value above
    // the newest version that opens.
    QV::LittleEndian::WriteU16(&newer[2], 0x0203);
    const std::string newer_path = Write("newer.wad", newer);
    EXPECT_EQ(qv_WAD_Open(newer_path.c_str()), nullptr);
    EXPECT_EQ(LogCapture::Count("Opened wad file is wrong version\nFatal, can not function."), 1) << LogCapture::Lines();

    // Asking whether a file is a WAD reports nothing.
    const std::string text = Write("text.wad", "not an archive at all");
    // A new capture starts empty, so the refusal logged above doesn't count against the silence
    // expected here.
    LogCapture quiet;
    EXPECT_FALSE(qv_WAD_IsWADFile(text.c_str()));
    EXPECT_FALSE(qv_WAD_IsWADFile(newer_path.c_str()));
    EXPECT_EQ(LogCapture::Lines(), "");
}

TEST_F(WadFile, TablesThatDoNotFitAreRefusedWithAReason) {
    using QV::LittleEndian::ReadU32;
    // One entry in the root folder keeps the tables at their smallest: one folder record, one
    // entry record and one data offset. The offsets computed below hold for this layout alone.
    WadLayout layout;
    layout.root.entries = {Entry("ENTRY", "data")};
    const std::string good = WriteWad(layout);
    // Layout of this 0x0202 archive without flags or extra header: names size at 12, names at 16.
    const std::uint32_t names = ReadU32(&good[12]);
    const std::size_t counts = 16 + names;  // F, R, O
    // The three counts take twelve bytes and the single data offset four. The folder's record
    // follows with 16 bytes, and the entry's record begins right after it.
    const std::size_t offsets = counts + 12;
    const std::size_t records = offsets + 4;
    // The location word holds the number of copies in its top byte and the first index into the
    // offset table in the lower 24 bits. 0x01000005 asks for one copy at index 5 and 0x05000000
    // for five copies from index 0, while the table has a single offset.
    const TableDamage cases[] = {
        {"names size past the file", 12, 0x7FFFFFF0u, 0},
        {"entry count past the file", counts, 0x10000000u, 0},
        {"offset count past the file", counts + 8, 0x40000000u, 0},
        {"folder name past the names", records, names + 5, 0},
        {"entry name past the names", records + 16, 0xFFFFFF00u, 0},
        {"location beyond the offset table", records + 24, 0x01000005u, 0},
        {"copies beyond the offset table", records + 24, 0x05000000u, 0},
        {"folder counting more entries", records + 4, 7, 0},
        {"folder counting more subfolders", records + 8, 3, 0},
        {"data offset beyond the file", offsets, 0x00FFFFFFu, 0},
        {"cut inside the records", 0, 0, records + 20},
    };
    for (const TableDamage& c : cases) {
        const std::string bytes = c.Apply(good);
        LogCapture log;
        // The same damaged bytes are tried from memory and then from disk, since the two ways of
        // opening must agree on what they refuse.
        EXPECT_EQ(qv_WAD_OpenFromMemory("m", bytes.data(), bytes.size()), nullptr) << c.what;
        EXPECT_NE(LogCapture::Lines().find("WAD \"m\" in memory: "), std::string::npos) << c.what;
        const std::string path = Write("bad.wad", bytes);
        EXPECT_EQ(qv_WAD_Open(path.c_str()), nullptr) << c.what;
    }
    // An unterminated names block: the last name runs to the end of the block.
    std::string bytes = good;
    // The last byte of the block is the zero that ends the last name. Overwriting it would let a
    // string read run on into the counts.
    bytes[16 + names - 1] = 'X';
    EXPECT_EQ(qv_WAD_OpenFromMemory("m", bytes.data(), bytes.size()), nullptr);
}

// Shows the three conditions for opening while the check is on: a key must be set, the key must be
// acceptable and the signature must match the bytes. With the check off a mismatch doesn't matter.
TEST_F(WadFile, ASignedArchiveOpensOnlyWhileItsSignatureHolds) {
    const std::string bytes = qv_wad_test::Signed(WriteWad(SampleLayout(0x0202, 0x2)));
    const std::string key = qv_wad_test::TestPublicKey();
    ASSERT_TRUE(qv_WAD_SetPublicKey(key.data()));
    // Verifying by hand takes its key as an argument and works while the check on opening is still
    // off.
    EXPECT_TRUE(qv_WAD_VerifySignatureMemory(bytes.data(), bytes.size(), key.data()));
    qv_WAD_SetSignatureCheck(true);
    const std::string path = Write("signed.wad", bytes);
    qvWADArchive* archive = qv_WAD_Open(path.c_str());
    ASSERT_NE(archive, nullptr);
    qv_WAD_Close(archive);

    std::string altered = bytes;
    // Flips a single bit near the end of the file, which is enough to break the match.
    altered[altered.size() - 3] ^= 0x40;
    const std::string altered_path = Write("altered.wad", altered);
    EXPECT_EQ(qv_WAD_Open(altered_path.c_str()), nullptr);
    EXPECT_FALSE(qv_WAD_VerifySignatureMemory(altered.data(), altered.size(), key.data()));
    // The same altered file opens once the check is off. That proves the refusal above came from
    // the signature and not from damaged tables.
    qv_WAD_SetSignatureCheck(false);
    archive = qv_WAD_Open(altered_path.c_str());
    EXPECT_NE(archive, nullptr);
    qv_WAD_Close(archive);

    // Keys with a small exponent are forgeable and refused, as is a key without a modulus; without a key
    // every check fails.
    EXPECT_FALSE(qv_WAD_SetPublicKey(qv_wad_test::TestPublicKey(3).data()));
    // The first 512 bytes of a key are its modulus and the rest its exponent. Zeroing the modulus
    // alone leaves an otherwise acceptable key.
    EXPECT_FALSE(qv_WAD_SetPublicKey((std::string(512, '\0') + key.substr(512)).data()));
    qv_WAD_SetPublicKey(nullptr);
    qv_WAD_SetSignatureCheck(true);
    // The file is the correctly signed one, so a checking build of the state without a key refuses
    // every archive and doesn't skip the check.
    EXPECT_EQ(qv_WAD_Open(path.c_str()), nullptr);
}

// The check against a value worked out apart from the engine, with general big-number arithmetic: for the
// 2048-bit modulus n and the number S below (512-byte little-endian fields, bytes from simple formulas) and
// e = 65537, the low 32 bytes of S^e mod n are kDigest. A signer and a checker that erred alike (byte
// order, a field's width) would still agree with each other; they would not agree with this.
TEST(WadSignatureCheck, AgreesWithAnIndependentlyComputedPower) {
    std::vector<unsigned char> key(kQvWADPublicKeyBytes, 0);
    // Only the lower 256 of the 512 modulus bytes are filled, which gives 2048 bits in
    // little-endian order.
    for (int i = 0; i < 256; ++i) key[i] = static_cast<unsigned char>(i * 37 + 11);
    // A modulus of this kind must be odd, and its top bit must be set to have the full 2048 bits.
    // The formula already gives 11 for the first byte and 230 for the last, so both lines only
    // state the rule.
    key[0] |= 0x01;
    key[255] |= 0x80;
    // The exponent field starts after the modulus. The bytes 01, 00, 01 read in little-endian
    // order as 0x010001, which is 65537.
    key[kQvWADSignatureBytes] = 0x01;  // e = 0x010001
    key[kQvWADSignatureBytes + 2] = 0x01;
    std::vector<unsigned char> signature(kQvWADSignatureBytes, 0);
    // Stops one byte early so that byte 255 stays zero. The modulus has 230 there, which keeps the
    // signature number below the modulus.
    for (int i = 0; i < 255; ++i) signature[i] = static_cast<unsigned char>(i * 91 + 5);
    const unsigned char kDigest[32] = {0x6d, 0x4d, 0x98, 0x4e, 0xb3, 0x27, 0x54, 0x0a, 0xeb, 0xa2, 0xdf,
                                       0x82, 0x82, 0xae, 0x65, 0xc5, 0x8c, 0xc1, 0x92, 0x60, 0xb6, 0x9a,
                                       0x43, 0x8b, 0xb8, 0x3b, 0x05, 0x46, 0xd2, 0x51, 0x6a, 0xd9};
    EXPECT_TRUE(qv_WAD_CheckSignatureDigest(kDigest, signature.data(), key.data()));

    struct Case {
        const char* what;
        std::size_t keyByte;  // flipped in the key, or ~0
        std::size_t signatureByte;
        std::size_t digestByte;
    };
    constexpr std::size_t kNone = ~std::size_t{0};
    // Each case flips one bit in a single input. Flipping byte 513 turns the exponent from
    // 0x010001 into 0x010201, so it shows that all exponent bytes take part and not just the outer
    // two.
    const Case cases[] = {
        {"a digest byte", kNone, kNone, 31},
        {"a signature byte", kNone, 100, kNone},
        {"a modulus byte", 7, kNone, kNone},
        {"the exponent", kQvWADSignatureBytes + 1, kNone, kNone},
    };
    for (const Case& c : cases) {
        // Fresh copies for each case, so the flips don't add up.
        std::vector<unsigned char> k = key, s = signature;
        unsigned char d[32];
        std::memcpy(d, kDigest, sizeof d);
        if (c.keyByte != kNone) k[c.keyByte] ^= 0x02;
        if (c.signatureByte != kNone) s[c.signatureByte] ^= 0x02;
        if (c.digestByte != kNone) d[c.digestByte] ^= 0x02;
        EXPECT_FALSE(qv_WAD_CheckSignatureDigest(d, s.data(), k.data())) << c.what;
    }
}

TEST_F(WadFile, TheWholeFileFormWalksTheOldVersions) {
    for (const std::uint16_t version : {0x0100, 0x0101}) {
        const std::string path = Write("old.wad", WriteWad(SampleLayout(version, 0)));
        qvWADWhole whole;
        ASSERT_EQ(qv_WAD_LoadWhole(path.c_str(), &whole), 0) << LogCapture::Lines();
        std::vector<std::string> paths;
        qvWADWholeNode node;
        std::string two;
        // Each call fills the node with the next folder or entry. Folders have a trailing
        // backslash and come before their contents, and a folder's sub-folders come before its own
        // entries.
        while (qv_WAD_NextNode(&whole, &node)) {
            paths.push_back(node.path);
            // The entry's bytes are copied out with their size, because the data belong to the
            // loaded archive and are gone once it is freed.
            if (std::string(node.path) == "ROOT\\A\\B\\TWO") two.assign(reinterpret_cast<const char*>(node.data), node.size);
        }
        const std::vector<std::string> expected = {"ROOT\\",       "ROOT\\A\\",   "ROOT\\A\\B\\", "ROOT\\A\\B\\TWO",
                                                   "ROOT\\A\\ONE", "ROOT\\C\\",   "ROOT\\TOP",    "ROOT\\BIG"};
        EXPECT_EQ(paths, expected);
        EXPECT_EQ(two, "second entry");
        qv_WAD_FreeWhole(&whole);
    }
    qvWADWhole whole;
    const std::string latest = Write("latest.wad", WriteWad(SampleLayout(0x0202, 0)));
    // Success is 0 and refusal is 20 in this form, so its result can't be tested like the pointer
    // that the other open calls return.
    EXPECT_EQ(qv_WAD_LoadWhole(latest.c_str(), &whole), 20);
    EXPECT_EQ(LogCapture::Count("Unsupported Version"), 1);
    std::string between = WriteWad(SampleLayout(0x0101, 0));
    // 0x0150 lies between two versions that load or open. The reader must compare with the
    // versions it knows, since a mere upper limit would let this one through.
    QV::LittleEndian::WriteU16(&between[2], 0x0150);
    const std::string between_path = Write("between.wad", between);
    EXPECT_EQ(qv_WAD_LoadWhole(between_path.c_str(), &whole), 20);
}

TEST_F(WadFile, TheWholeFileFormRefusesTablesThatDoNotFit) {
    for (const std::uint16_t version : {0x0100, 0x0101}) {
        const std::string good = WriteWad(SampleLayout(version, 0));
        // The names size, entry count and folder count follow the version (and 0x0101's flags and spare word).
        const std::size_t counts = version == 0x0100 ? 4 : 12;
        const TableDamage cases[] = {
            {"names size past the file", counts, 0xFFFFFFF0u, 0},
            {"entry count past the file", counts + 4, 0x10000000u, 0},
            {"folder count past the file", counts + 8, 0xFFFFFFFFu, 0},
            {"cut inside the first record", 0, 0, counts + 12 + QV::LittleEndian::ReadU32(&good[counts]) + 8},
        };
        for (const TableDamage& c : cases) {
            const std::string bytes = c.Apply(good);
            LogCapture log;
            qvWADWhole whole;
            EXPECT_EQ(qv_WAD_LoadWhole(Write("old.wad", bytes).c_str(), &whole), 20) << c.what << " " << version;
            // A failed load leaves no data behind, so the caller has nothing to free.
            EXPECT_EQ(whole.data, nullptr) << c.what;
            EXPECT_NE(LogCapture::Lines().find("WAD \""), std::string::npos) << c.what << ": no reason given";
        }
    }
    // 0x0101's header is longer than the 16 bytes every version has.
    std::string short_header = WriteWad(SampleLayout(0x0101, 0));
    // Twenty bytes are enough for the 16 that every version has, but 0x0101 keeps its three size
    // words at 12 to 23 and needs 24.
    short_header.resize(20);
    LogCapture log;
    qvWADWhole whole;
    EXPECT_EQ(qv_WAD_LoadWhole(Write("old.wad", short_header).c_str(), &whole), 20);
    EXPECT_EQ(LogCapture::Count("header cut short"), 1) << LogCapture::Lines();
}

TEST_F(WadFile, RawInflateFromMemory) {
    const std::string data = Bytes(50000, 9);
    const std::string zlib = qv_wad_test::Zlib(data);
    std::string out(data.size(), '\0');
    // Inflates into the caller's buffer, and the output size is a demand, not a limit: the data
    // must fill it completely.
    EXPECT_TRUE(qv_WAD_InflateRawInto(out.data(), 1, zlib.data(), zlib.size(), out.size()));
    EXPECT_EQ(out, data);
    // The last argument asks for a zero byte after the data. This is what lets the string below be
    // built without a length, and the sample text itself has no zeros.
    auto* terminated = static_cast<char*>(qv_WAD_InflateRawAlloc(1, zlib.data(), zlib.size(), data.size(), true));
    ASSERT_NE(terminated, nullptr);
    EXPECT_EQ(std::string(terminated), data);
    // The block comes from the engine's allocator and belongs to the caller, who must release it
    // there.
    qv_Mem_Free(terminated);
    // Cut input and a size the data cannot fill fail.
    EXPECT_FALSE(qv_WAD_InflateRawInto(out.data(), 1, zlib.data(), zlib.size() / 2, out.size()));
    std::string more(data.size() + 10, '\0');
    // The data inflate to 50000 bytes, so asking for 50010 must fail and not return a partly
    // filled buffer.
    EXPECT_FALSE(qv_WAD_InflateRawInto(more.data(), 1, zlib.data(), zlib.size(), more.size()));
}

}  // namespace wad_file_test

// The light XML document reader: refusals, positions, the character reader, attributes, text runs,
// searches, ownership of its strings and its depth limit.
namespace xml_doc_test {

using qv_files_test::LogCapture;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

// Shows a null string as "<null>", so a test can tell a missing value from an empty one. It
// doesn't release the string: use it for names, prefixes and attribute values, which the document
// keeps.
std::string Utf8(const std::u16string* text) { return text ? qv_WStringToUTF8(*text) : std::string("<null>"); }

// Takes a string the reader handed out and releases it.
std::string Take(std::u16string* text) {
    // The text must be converted before the string is deleted. Use this for strings the caller
    // owns, from GetText, Substring and the content walk. Giving it a string the document keeps
    // would release that one twice.
    const std::string utf8 = Utf8(text);
    qv_WString_Delete(text);
    return utf8;
}

class XmlDoc : public ::testing::Test {
protected:
    // The reader takes its strings from the pool, so the pool must be ready before the first load.
    void SetUp() override {
        qv_File_Init();
        ASSERT_EQ(qv_WString_PoolInit(), 0);
        ASSERT_FALSE(folder.Path().empty());
    }
    void TearDown() override {
        // The document holds pool strings and memory of the file layer, so it is freed before that
        // layer's state is reset. A null document is accepted, for tests that loaded nothing.
        qv_XmlDoc_Free(doc);
        qv_Files_ResetState();
    }

    // Writes the text as name.xml and loads it (the loader replaces any extension by ".XML").
    qvXmlDoc* Load(const std::string& text, const std::string& name = "doc") {
        WriteBytes(folder / (name + ".xml"), text);
        // Each load frees the document before it. Nodes and attributes obtained from the earlier
        // one must not be used afterwards.
        qv_XmlDoc_Free(doc);
        // The name passed on ends in .txt and the file on disk in lower-case .xml, so each load
        // also exercises the change of extension and the search without regard to case.
        doc = qv_XmlDoc_Load((folder / (name + ".txt")).c_str());
        return doc;
    }
    qvXmlNode* Find(const char* name, qvXmlNode* parent = nullptr) {
        // A null parent searches from the document's root.
        return qv_XmlDoc_FindElementByName(doc, parent, name);
    }
    std::string Text(qvXmlNode* node) { return Take(qv_XmlDoc_GetText(doc, node)); }
    std::string Name(qvXmlNode* node) {
        // NameToBuffer takes no size and writes up to 31 characters and a zero, so callers must
        // always give it 32.
        char buffer[32];
        qv_XmlDoc_NameToBuffer(doc, node, buffer);
        return buffer;
    }

    TempFolder folder;
    qvXmlDoc* doc = nullptr;
};

TEST_F(XmlDoc, OnlyTextsThatBeginWithTheDeclarationAreLoaded) {
    // The document must begin with "<?xml" at its very first byte, with the letters in either
    // case. A byte-order mark, a space or a line break before it is enough for a refusal.
    struct Case {
        const char* text;
        bool loads;
    } const cases[] = {
        {"<?xml version=\"1.0\"?><r/>", true},
        {"<?XmL version=\"1.0\"?><r/>", true},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><r/>", false},  // byte-order mark
        {" <?xml version=\"1.0\"?><r/>", false},
        {"\n<?xml version=\"1.0\"?><r/>", false},
        {"<r/>", false},
        {"<?xm", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Load(c.text) != nullptr, c.loads);
    }
    EXPECT_EQ(qv_XmlDoc_Load((folder / "missing.xml").c_str()), nullptr);
    EXPECT_EQ(qv_XmlDoc_Load(nullptr), nullptr);
    EXPECT_EQ(qv_XmlDoc_Free(nullptr), 0);
}

TEST_F(XmlDoc, NodesRecordPositionsOfTagsNamesAndContent) {
    const std::u16string text = u"<?xml version=\"1.0\"?>\n<root a=\"1\"><ss:Cell ss:Index=\"3\">t<Data/></ss:Cell></root>";
    ASSERT_NE(Load(qv_WStringToUTF8(text)), nullptr);
    // Positions count UTF-16 characters of the converted text, not bytes of the file.
    EXPECT_EQ(doc->length, static_cast<std::int32_t>(text.size()));
    qvXmlNode* root = qv_XmlDoc_NextChild(doc, nullptr, nullptr);
    ASSERT_EQ(root, doc->root);
    // A null parent walks the top level. Giving the last child back returns the next one, or null
    // at the end.
    EXPECT_EQ(qv_XmlDoc_NextChild(doc, nullptr, root), nullptr);
    qvXmlNode* cell = qv_XmlDoc_NextChild(doc, root, nullptr);
    ASSERT_NE(cell, nullptr);
    qvXmlNode* data = cell->first_child;
    ASSERT_NE(data, nullptr);

    // Finds the position expected for a node from the text itself. The declaration and line break
    // take 22 characters, so "<root" is at 22, its name at 23 and the name's end at 27.
    const auto at = [&](const char16_t* piece) { return static_cast<std::int32_t>(text.find(piece)); };
    EXPECT_EQ(root->element_start, at(u"<root"));
    EXPECT_EQ(root->content_start, at(u"<ss:Cell"));
    EXPECT_EQ(root->content_end, at(u"</root>"));
    // End positions are exclusive: this one is just past the final ">".
    EXPECT_EQ(root->element_end, static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(root->name_start, at(u"root"));
    EXPECT_EQ(root->name_end, at(u" a=\"1\""));
    // Position 0 stands for "none". It can't be a real prefix, as the text begins with the
    // declaration.
    EXPECT_EQ(root->prefix_start, 0);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(cell->parent, root);

    EXPECT_EQ(cell->prefix_start, at(u"ss:Cell"));
    EXPECT_EQ(cell->prefix_end, at(u":Cell"));
    EXPECT_EQ(cell->name_start, at(u"Cell "));
    EXPECT_EQ(Utf8(qv_XmlDoc_GetName(doc, cell)), "Cell");
    EXPECT_EQ(qv_XmlDoc_GetName(doc, cell), qv_XmlDoc_GetName(doc, cell));  // cut once and kept
    EXPECT_EQ(Utf8(qv_XmlDoc_GetPrefix(doc, cell)), "ss");
    EXPECT_EQ(qv_XmlDoc_GetPrefix(doc, root), nullptr);
    // Room for one character and the zero, so the prefix "ss" is cut to "s".
    char prefix[2];
    qv_XmlDoc_PrefixToBuffer(doc, cell, prefix, sizeof prefix);
    EXPECT_STREQ(prefix, "s");

    // An empty-element tag: content start 0, no text, an empty buffer that fits.
    EXPECT_EQ(data->content_start, 0);
    EXPECT_EQ(data->element_end, at(u"</ss:Cell>"));
    EXPECT_EQ(qv_XmlDoc_GetText(doc, data), nullptr);
    // Filled beforehand, so the empty result must really have been written.
    char buffer[8] = "junk";
    EXPECT_TRUE(qv_XmlDoc_GetTextToBuffer(doc, data, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    std::int32_t start = -1;
    std::int32_t end = -1;
    qv_XmlDoc_TextRange(data, start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
}

TEST_F(XmlDoc, CharacterReaderDecodesReferencesAndSkipsMarkup) {
    ASSERT_NE(Load("<?xml version=\"1.0\"?><r>"
                   "<a>a &lt; b &amp;&#65;</a>"
                   "<b>x&foo;y&#x42;&gt;&apos;&quot;</b>"
                   "<c><![CDATA[<raw> & \"]]>&amp;</c>"
                   "<d>one<!-- <no/> -->two<?pi data?>three</d>"
                   "<e>&#60;not/&#62;</e>"
                   "</r>"),
              nullptr);
    EXPECT_EQ(Text(Find("a")), "a < b &A");
    // A reference the reader doesn't know is dropped without a trace: "x&foo;y" reads as "xy". The
    // numeric and predefined ones around it are decoded.
    EXPECT_EQ(Text(Find("b")), "xyB>'\"");
    EXPECT_EQ(Text(Find("c")), "<raw> & \"&");
    // Comments and instructions are passed over inside a run, so the text on either side of them
    // joins into one string.
    EXPECT_EQ(Text(Find("d")), "onetwothree");
    // A character reference to "<" is text, never a tag.
    EXPECT_EQ(Find("not"), nullptr);
    EXPECT_EQ(Text(Find("e")), "<not/>");
}

TEST_F(XmlDoc, QuotesHideMarkupInsideTagsButAreOrdinaryInText) {
    ASSERT_NE(Load("<?xml version=\"1.0\"?><r>"
                   "<a t=\"x>y\" u='it\"s' v=\"a&quot;b\" w=\"c:d\" s=\"Driver's\">He said \"hi\" and it's fine</a>"
                   "<after/></r>"),
              nullptr);
    qvXmlNode* a = Find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(Find("after"), nullptr);
    // If the ">" in the quoted value had ended the tag, or the apostrophe in the text had opened a
    // quoted run, the end tag would be missed and this element would sit inside the one before it.
    EXPECT_EQ(Find("after")->parent, doc->root);
    const auto value = [&](const char* name) {
        return Utf8(qv_XmlDoc_AttributeValue(doc, qv_XmlDoc_FindAttribute(doc, a, nullptr, name)));
    };
    EXPECT_EQ(value("t"), "x>y");
    EXPECT_EQ(value("u"), "it\"s");
    // Attribute values aren't decoded as text is, so a caller that wants a quote mark here must
    // decode the reference itself.
    EXPECT_EQ(value("v"), "a&quot;b");  // kept as written
    EXPECT_EQ(value("w"), "c:d");
    EXPECT_EQ(value("s"), "Driver's");
    // Reading attributes leaves text reading as it was: quotes in text stay ordinary.
    EXPECT_EQ(Text(a), "He said \"hi\" and it's fine");
}

TEST_F(XmlDoc, AttributesByNameAndPrefix) {
    ASSERT_NE(Load("<?xml version=\"1.0\"?><w ss:Name=\"Sheet\" Name=\"plain\" n=\"-12\" f=\"2.5\" bad=\"abc\" "
                   "x:Name=\"other\" e=\"\"/>"),
              nullptr);
    qvXmlNode* w = doc->root;
    std::vector<std::string> order;
    // A null attribute starts the walk and the last one returned continues it. The order is that
    // of the text, and prefixed and plain names are mixed.
    for (qvXmlAttr* attribute = qv_XmlDoc_NextAttribute(doc, w, nullptr); attribute;
         attribute = qv_XmlDoc_NextAttribute(doc, w, attribute)) {
        order.push_back(Utf8(attribute->prefix) + "|" + Utf8(attribute->name) + "=" + Utf8(attribute->value));
        EXPECT_EQ(attribute->owner, w);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ss|Name=Sheet", "<null>|Name=plain", "<null>|n=-12", "<null>|f=2.5",
                                               "<null>|bad=abc", "x|Name=other", "<null>|e="}));

    // By name alone the first of any prefix; with a prefix only that prefix, skipping unprefixed ones.
    EXPECT_EQ(Utf8(qv_XmlDoc_FindAttribute(doc, w, nullptr, "Name")->value), "Sheet");
    EXPECT_EQ(Utf8(qv_XmlDoc_FindAttribute(doc, w, "ss", "Name")->value), "Sheet");
    EXPECT_EQ(Utf8(qv_XmlDoc_FindAttribute(doc, w, "x", "Name")->value), "other");
    EXPECT_EQ(qv_XmlDoc_FindAttribute(doc, w, "ss", "n"), nullptr);
    EXPECT_EQ(qv_XmlDoc_FindAttribute(doc, w, nullptr, "name"), nullptr);  // exact case
    EXPECT_EQ(qv_XmlDoc_FindAttribute(doc, w, nullptr, nullptr), nullptr);
    const std::u16string x = u"x";
    const std::u16string name = u"Name";
    EXPECT_EQ(Utf8(qv_XmlDoc_FindAttributeW(doc, w, &x, &name)->value), "other");
    EXPECT_EQ(qv_XmlDoc_FindAttributeW(doc, w, &x, nullptr), nullptr);

    EXPECT_EQ(qv_XmlDoc_GetAttributeInt(doc, w, "n"), -12);
    EXPECT_FLOAT_EQ(qv_XmlDoc_GetAttributeFloat(doc, w, "f"), 2.5f);
    // Text that isn't a number and a missing attribute both give 0, so a caller that must tell
    // them from a real zero has to look for the attribute first.
    EXPECT_EQ(qv_XmlDoc_GetAttributeInt(doc, w, "bad"), 0);
    EXPECT_EQ(qv_XmlDoc_GetAttributeInt(doc, w, "missing"), 0);
    EXPECT_EQ(qv_XmlDoc_AttributeInt(doc, nullptr), 0);

    char buffer[4];
    // The size includes the ending zero: "abc" just fits into four characters and "Sheet" is cut
    // to "She".
    EXPECT_STREQ(qv_XmlDoc_AttributeValueToBuffer(doc, qv_XmlDoc_FindAttribute(doc, w, nullptr, "bad"), buffer, 4), "abc");
    EXPECT_STREQ(qv_XmlDoc_AttributeValueToBuffer(doc, qv_XmlDoc_FindAttribute(doc, w, "ss", "Name"), buffer, 4), "She");
    EXPECT_STREQ(qv_XmlDoc_AttributePrefixToBuffer(doc, qv_XmlDoc_FindAttribute(doc, w, nullptr, "n"), buffer, 4), "");
    EXPECT_STREQ(qv_XmlDoc_AttributeNameToBuffer(doc, nullptr, buffer, 4), "");
}

TEST_F(XmlDoc, TextRunsAndContentWalk) {
    ASSERT_NE(Load("<?xml version=\"1.0\"?><r>"
                   "<a>text<child/>more</a>"
                   "<b><x/>mid<y/>end</b>"
                   "<c><x/><y/></c>"
                   "<d>  42 </d><f>1.5</f><n>abc</n>"
                   "<m>lead<p:one/>between<two/><p:three/>tail</m>"
                   "</r>"),
              nullptr);
    // GetText returns one run only, the first one with text, and leaves out what follows the next
    // child.
    EXPECT_EQ(Text(Find("a")), "text");
    EXPECT_EQ(Text(Find("b")), "mid");
    // An element with children but no text gives an empty string, while an empty-element tag gives
    // null.
    EXPECT_EQ(Text(Find("c")), "");

    std::int32_t number = -1;
    EXPECT_TRUE(qv_XmlDoc_GetTextInt(doc, Find("d"), number));
    EXPECT_EQ(number, 42);
    float real = -1.0f;
    EXPECT_TRUE(qv_XmlDoc_GetTextFloat(doc, Find("f"), real));
    EXPECT_FLOAT_EQ(real, 1.5f);
    // Set to 7 first, to show that a failed conversion writes 0 and doesn't leave the old value.
    number = 7;
    EXPECT_FALSE(qv_XmlDoc_GetTextInt(doc, Find("n"), number));
    EXPECT_EQ(number, 0);

    char small[4];
    // The result tells whether the whole text fitted. With three characters of room the buffer
    // still gets "ab" and a zero.
    EXPECT_FALSE(qv_XmlDoc_GetTextToBuffer(doc, Find("n"), small, 3));
    EXPECT_STREQ(small, "ab");
    EXPECT_TRUE(qv_XmlDoc_GetTextToBuffer(doc, Find("n"), small, 4));
    EXPECT_STREQ(small, "abc");

    // Collects what both call-backs see in one list, so the order of texts and elements relative
    // to each other is checked too.
    struct Walk {
        std::vector<std::string> seen;
        std::string stop_at;
    } walk;
    const auto on_element = [](qvXmlDoc* d, qvXmlNode* node, void* user) -> std::int32_t {
        auto* w = static_cast<Walk*>(user);
        char name[32];
        qv_XmlDoc_NameToBuffer(d, node, name);
        w->seen.push_back(std::string("<") + name + ">");
        // Any result other than 0 ends the walk and becomes its return value; 5 is arbitrary.
        return w->stop_at == name ? 5 : 0;
    };
    const auto on_text = [](qvXmlDoc*, std::u16string* text, void* user) -> std::int32_t {
        // The walk hands each text over to the call-back, which must release it.
        static_cast<Walk*>(user)->seen.push_back(Take(text));
        return 0;
    };
    EXPECT_EQ(qv_XmlDoc_ForEachContent(doc, Find("m"), nullptr, on_element, on_text, &walk), 0);
    EXPECT_EQ(walk.seen, (std::vector<std::string>{"lead", "<one>", "between", "<two>", "<three>", "tail"}));

    walk.seen.clear();
    const std::u16string p = u"p";
    EXPECT_EQ(qv_XmlDoc_ForEachContent(doc, Find("m"), &p, on_element, on_text, &walk), 0);
    // The filter leaves out <two> but not the texts, which have no prefix to compare.
    EXPECT_EQ(walk.seen, (std::vector<std::string>{"lead", "<one>", "between", "<three>", "tail"}));

    walk.seen.clear();
    walk.stop_at = "two";
    EXPECT_EQ(qv_XmlDoc_ForEachContent(doc, Find("m"), nullptr, on_element, on_text, &walk), 5);
    // The walk stopped at once: neither <three> nor the last text was seen.
    EXPECT_EQ(walk.seen.back(), "<two>");
    EXPECT_EQ(qv_XmlDoc_ForEachContent(doc, Find("x"), nullptr, on_element, on_text, &walk), 0);
}

// A text run that ends in markup the character reader passes over must not take the end tag's "<".
TEST_F(XmlDoc, TextRunsEndingInCommentsCdataOrInstructionsEndAtTheirText) {
    ASSERT_NE(Load("<?xml version=\"1.0\"?><r>"
                   "<a>text<![CDATA[x]]></a><b>t<!-- c --></b><c>t<?pi x?></c>"
                   "<d>one<!-- c --><e/>two<![CDATA[]]></d></r>"),
              nullptr);
    EXPECT_EQ(Text(Find("a")), "textx");
    EXPECT_EQ(Text(Find("b")), "t");
    EXPECT_EQ(Text(Find("c")), "t");
    char buffer[6];
    // Five characters and the zero fill the buffer exactly. One character too many in the run
    // would make this fail.
    EXPECT_TRUE(qv_XmlDoc_GetTextToBuffer(doc, Find("a"), buffer, sizeof buffer));  // five characters fit
    EXPECT_STREQ(buffer, "textx");
    std::int32_t start = 0;
    std::int32_t end = 0;
    qv_XmlDoc_TextRange(Find("b"), start, end);
    // The range holds raw positions, and Substring copies without decoding, so a range that
    // reached into the comment would show it here.
    EXPECT_EQ(Take(qv_XmlDoc_Substring(doc, start, end)), "t");
    std::vector<std::string> texts;
    const auto on_text = [](qvXmlDoc*, std::u16string* text, void* user) -> std::int32_t {
        static_cast<std::vector<std::string>*>(user)->push_back(Take(text));
        return 0;
    };
    // Either call-back may be null. The elements are then passed over, but they still separate the
    // texts around them.
    qv_XmlDoc_ForEachContent(doc, Find("d"), nullptr, nullptr, on_text, &texts);
    // The empty CDATA section after "two" adds neither characters nor a text of its own.
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
}

TEST_F(XmlDoc, SearchesRunDepthFirstInDocumentOrder) {
    ASSERT_NE(Load("<?xml version=\"1.0\"?><Workbook><a><Row id=\"deep\"/></a><Row id=\"shallow\"/>"
                   "<ss:Row id=\"prefixed\"/><x:Row id=\"other\"/></Workbook><Second/>"),
              nullptr);
    const auto id = [&](qvXmlNode* node) {
        return node ? Utf8(qv_XmlDoc_FindAttribute(doc, node, nullptr, "id")->value) : std::string("none");
    };
    const std::u16string row = u"Row";
    const std::u16string ss = u"ss";
    // The search goes into <a> before it looks at that element's siblings, so the nested Row comes
    // first.
    EXPECT_EQ(id(Find("Row")), "deep");
    // The last argument chooses how deep to look. With false only direct children count, so the
    // Row inside <a> is passed over.
    EXPECT_EQ(id(qv_XmlDoc_FindElement(doc, doc->root, nullptr, &row, false)), "shallow");
    EXPECT_EQ(id(qv_XmlDoc_FindElement(doc, doc->root, &ss, &row, true)), "prefixed");
    // A null name matches any element with the given prefix.
    EXPECT_EQ(id(qv_XmlDoc_FindElement(doc, doc->root, &ss, nullptr, true)), "prefixed");
    EXPECT_EQ(Find("row"), nullptr);  // exact case
    // Without a parent only the root and what lies below it are searched; its siblings are not.
    EXPECT_EQ(Find("Second"), nullptr);
    // The second top-level element was parsed and is linked as a sibling, so it can be reached by
    // walking though not by this search.
    EXPECT_NE(doc->root->next, nullptr);
    EXPECT_EQ(Name(Find("Workbook")), "Workbook");
}

TEST_F(XmlDoc, NameBufferKeepsThirtyOneCharactersAndSubstringsAThousandTwentyFour) {
    const std::string long_name(40, 'n');
    std::string body(3000, 'b');
    ASSERT_NE(Load("<?xml version=\"1.0\"?><" + long_name + ">" + body + "</" + long_name + ">"), nullptr);
    EXPECT_EQ(Name(doc->root), std::string(31, 'n'));
    EXPECT_EQ(Text(doc->root), body);
    // Substring stops at 1024 characters, while GetText returned all 3000 above. Long content must
    // be read with GetText.
    EXPECT_EQ(Take(qv_XmlDoc_Substring(doc, doc->root->content_start, doc->root->content_end)), std::string(1024, 'b'));
}

TEST_F(XmlDoc, SingleQuoteSwitchMakesApostrophesOrdinary) {
    // With the switch off an apostrophe in a tag does not start a run, so a ">" after it ends the tag.
    const std::string text = "<?xml version=\"1.0\"?><r><a t='x>y'/><b/></r>";
    // By default apostrophes quote like double quotes, so the ">" in 'x>y' is part of the value.
    ASSERT_NE(Load(text), nullptr);
    EXPECT_NE(Find("b"), nullptr);
    EXPECT_EQ(Find("y"), nullptr);
    // The switch takes no document: it applies to loads that come after it and doesn't change one
    // already built.
    qv_XmlDoc_SingleQuotesOff();
    ASSERT_NE(Load(text, "again"), nullptr);
    // The tag now ends at the first ">", at position 31, and the content begins at 32 with the
    // rest of what was the value.
    EXPECT_EQ(doc->root->first_child->content_start, static_cast<std::int32_t>(text.find("y'/>")));
}

TEST_F(XmlDoc, DocumentReleasesEveryStringItKept) {
    const std::string text = "<?xml version=\"1.0\"?><p:r a=\"1\" q:b=\"2\"><p:c d=\"3\">t</p:c></p:r>";
    ASSERT_NE(Load(text), nullptr);  // the first load also fills the file layer's folder cache
    qv_XmlDoc_Free(doc);
    doc = nullptr;
    // The counts are taken after the first document is gone, so they hold only what the file layer
    // itself keeps.
    const int pool = qv_WString_PoolIndex();
    const int in_use = qv_MemPool_GetInUse(pool);
    const std::uint64_t blocks = qv_Mem_BlocksInUse();
    ASSERT_NE(Load(text), nullptr);
    // Names, prefixes and attributes are made when first asked for. Without these calls the
    // document would have few strings to release and the test would show little.
    for (qvXmlNode* node : {doc->root, doc->root->first_child}) {
        qv_XmlDoc_GetName(doc, node);
        qv_XmlDoc_GetPrefix(doc, node);
        qv_XmlDoc_ParseAttributes(doc, node);
    }
    // Two names, two prefixes and seven attribute strings (a, 1, q, b, 2, d, 3) make eleven, well
    // over the limit of 8.
    EXPECT_GT(qv_MemPool_GetInUse(pool), in_use + 8);
    qv_XmlDoc_Free(doc);
    doc = nullptr;
    EXPECT_EQ(qv_MemPool_GetInUse(pool), in_use);
    EXPECT_EQ(qv_Mem_BlocksInUse(), blocks);
}

TEST_F(XmlDoc, DeepNestingEndsTheBuildWithALoggedError) {
    std::string text = "<?xml version=\"1.0\"?>";
    const int depth = 100000;
    // Each level takes seven characters for its two tags, so eight per level avoids growing the
    // string again and again.
    text.reserve(text.size() + depth * 8);
    for (int i = 0; i < depth; ++i) text += "<e>";
    for (int i = 0; i < depth; ++i) text += "</e>";
    LogCapture log;
    // Too deep a document isn't refused. The tree is built down to the limit, the error is logged
    // and the caller gets what there is.
    ASSERT_NE(Load(text), nullptr);
    EXPECT_NE(log.Lines().find("qv_XmlDoc_Load : elements nested deeper than 1024 in "), std::string::npos);
    int levels = 0;
    for (qvXmlNode* node = doc->root; node; node = node->first_child) ++levels;
    EXPECT_EQ(levels, kQvXmlDocMaxDepth);
    const std::u16string e = u"missing";
    // The name isn't in the document, so the search has to visit every level that was kept and
    // come back up without a match.
    EXPECT_EQ(qv_XmlDoc_FindElement(doc, nullptr, nullptr, &e, true), nullptr);
}

}  // namespace xml_doc_test

// XML2_Load and ParseXmlFromMemory: whole-file loads through the file layer, failures, the file-loaded
// call-back, and the memory stream buffer.
namespace xml_load_test {

using qv_files_test::LogCapture;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;
using WideHandler = qv_xml_test::RecordingHandler<QV::XMLWString>;

class XmlLoad : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        ASSERT_FALSE(folder.Path().empty());
    }
    TempFolder folder;
};

TEST_F(XmlLoad, UnreadableFilesReturnTwentyWithoutEvents) {
    WriteBytes(folder / "empty.xml", "");
    struct Case {
        const char* name;
        bool check_open;
    } const cases[] = {{"empty.xml", false}, {"empty.xml", true}, {"missing.xml", false}, {"missing.xml", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.check_open ? " checked" : ""));
        const int open_before = qv_File_HandlesInUse();
        WideHandler handler;
        const QV::XMLPath path((folder / c.name).c_str());
        // A missing file and an empty one give the same result, whether or not the open is
        // checked.
        EXPECT_EQ(XML2_Load(path, handler, c.check_open), 20);
        EXPECT_TRUE(handler.events.empty());
        // The handler is told its path even when the load fails, so it can name the file in a
        // message.
        EXPECT_EQ(handler.GetPath(), path);
        EXPECT_EQ(qv_File_HandlesInUse(), open_before);  // nothing left open
    }
}

TEST_F(XmlLoad, FindsWindowsStylePathsInAnyCase) {
    WriteBytes(folder / "Data/Sheets/table.xml", "<t>1</t>");
    WideHandler handler;
    // The file was written with '/' and mixed case. This path uses '\\' and other capitals in both
    // folders and the name.
    const QV::XMLPath path((folder.Path() + "\\DATA\\sheets\\TABLE.XML").c_str());
    EXPECT_EQ(XML2_Load(path, handler, true), 0);
    EXPECT_EQ(handler.Joined(), "startDocument\nstart t local=t uri=\ntext 1\nend t\nendDocument\n");
}

TEST_F(XmlLoad, DocumentThatBreaksOffLogsItsFatalErrorWithThePathAndStillLoads) {
    const std::string path = folder / "broken.xml";
    WriteBytes(path, "<?xml version=\"1.0\"?>\n<root><item a=\"1\">one</item><item");
    WideHandler handler;
    LogCapture log;
    // A fatal error in the document isn't a failed load: the result is 0 and the events before the
    // break have been delivered. A caller that needs a complete document must watch for the
    // handler's fatal event.
    EXPECT_EQ(XML2_Load(QV::XMLPath(path.c_str()), handler, false), 0);
    EXPECT_EQ(handler.Joined(),
              "startDocument\n"
              "start root local=root uri=\n"
              "start item local=item uri= [a|a=1]\n"
              "text one\n"
              "end item\n"
              "fatal unclosed token at line 2, column 29\n"
              "endDocument\n");
    // Column 29 is the "<" of the last item, the token that never closes: <root> takes 6
    // characters, the first start tag 12, the text 3 and the end tag 7.
    EXPECT_EQ(log.Lines(), "XML: FATAL ERROR: unclosed token at line 2, column 29 (" + path + ")\n");
}

// Records what the loader showed it, and how many events the handler had seen by then.
class Spy : public QV::XML2_callback {
public:
    explicit Spy(const WideHandler* handler) : m_handler(handler) {}
    void OnFileLoaded(const void* data, std::size_t size, const QV::XMLPath& path) override {
        ++calls;
        bytes.assign(static_cast<const char*>(data), size);
        // Reads one byte past the given size. The loader adds a zero there, so this holds for
        // files it loaded and not for any block of memory.
        terminated = static_cast<const char*>(data)[size] == '\0';
        shown_path = std::string(path.c_str());
        events_before = m_handler ? m_handler->events.size() : 0;
    }
    int calls = 0;
    std::string bytes;
    bool terminated = false;
    std::string shown_path;
    // Starts at a value the test doesn't expect, so a 0 afterwards proves that the call-back ran
    // and found no events.
    std::size_t events_before = 99;

private:
    // Borrowed, not owned: the handler must live as long as the call-back may be called.
    const WideHandler* m_handler;
};

TEST_F(XmlLoad, CallbackSeesEachLoadedFileOnceBeforeTheFirstEvent) {
    const std::string document = "<?xml version=\"1.0\"?><r>\xC3\xA9</r>";
    const std::string path = folder / "called.xml";
    WriteBytes(path, document);

    WideHandler handler;
    Spy spy(&handler);
    QV::XMLHandlerW::SetFileLoadedCallback(&spy);
    EXPECT_EQ(QV::XMLHandlerA::GetFileLoadedCallback(), nullptr);  // each flavour has its own
    EXPECT_EQ(XML2_Load(QV::XMLPath(path.c_str()), handler, false), 0);
    // The call-back is kept in a static of the handler class. It must be taken out before the spy
    // goes out of scope, or the next load in this process would call a destroyed object.
    QV::XMLHandlerW::SetFileLoadedCallback(nullptr);

    EXPECT_EQ(spy.calls, 1);
    EXPECT_EQ(spy.bytes, document);  // the exact bytes, without the zero added after them
    EXPECT_TRUE(spy.terminated);
    EXPECT_EQ(spy.shown_path, path);
    EXPECT_EQ(spy.events_before, 0u);
    // The five are the document's start and end, the element's start and end, and the text.
    EXPECT_EQ(handler.events.size(), 5u);

    // Memory parses are not shown; without a call-back installed a load calls nothing.
    ParseXmlFromMemory(document.data(), document.size(), &handler);
    EXPECT_EQ(spy.calls, 1);
    WideHandler again;
    EXPECT_EQ(XML2_Load(QV::XMLPath(path.c_str()), again, false), 0);
    EXPECT_EQ(spy.calls, 1);
}

TEST_F(XmlLoad, MemoryParseNeedsNoTerminatorAndNoHandler) {
    const std::string padded = "<r>cut</r>GARBAGE";
    WideHandler handler;
    // Ten characters are exactly "<r>cut</r>". Reading on to what follows would be a fatal error
    // after the root element.
    EXPECT_EQ(ParseXmlFromMemory(padded.data(), 10, &handler), 0);
    EXPECT_EQ(handler.Joined(), "startDocument\nstart r local=r uri=\ntext cut\nend r\nendDocument\n");
    EXPECT_TRUE(handler.GetPath().empty());

    LogCapture log;
    EXPECT_EQ(ParseXmlFromMemory(padded.data(), 10, nullptr), 0);
    // Even broken input gives 0, so a parse without a handler tells the caller nothing about the
    // document.
    EXPECT_EQ(ParseXmlFromMemory("<broken", 7, nullptr), 0);
    EXPECT_EQ(log.Lines(), "");  // no handler, nobody to log
}

TEST(XmlMemoryStreambuf, ReadsExactlyTheBlockThenEnds) {
    // The zero in the middle must come through as data, and the 'X' after the four given bytes
    // must not be seen.
    const char block[] = {'a', 'b', '\0', 'c', 'X'};
    QV::memory_streambuf buffer(block, 4);
    std::istream in(&buffer);
    char read[8] = {};
    in.read(read, sizeof read);
    EXPECT_EQ(in.gcount(), 4);
    EXPECT_EQ(std::string(read, 4), std::string("ab\0c", 4));
    EXPECT_TRUE(in.eof());
    // The end-of-file state would make the next read fail by itself. Clearing it shows that the
    // buffer, not the stream, has nothing more.
    in.clear();
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());

    // No seeking and no output.
    in.clear();
    in.seekg(0);
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(buffer.sputc('z'), std::char_traits<char>::eof());

    // A null block counts as empty whatever size comes with it.
    QV::memory_streambuf none(nullptr, 10);
    std::istream empty(&none);
    EXPECT_EQ(empty.get(), std::char_traits<char>::eof());
}

}  // namespace xml_load_test

// The ZIP pre-load reader: tables of contents, refusals, lookups through the file layer, reads through
// the cache and the per-handle streams, assets and unloading.
namespace zip_preload_test {

using qv_files_test::LogCapture;
using qv_files_test::ReadBytes;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;
using qv_zip_test::Entry;
using qv_zip_test::SampleBytes;
using qv_zip_test::TestArchive;
using qv_zip_test::WriteZip;

// Archives installed here are process-wide, so each test must leave none behind. An archive's
// entries appear as files in the folder where the archive lies, which is why the tests open them
// by paths in their own folder.
class PreLoad : public ::testing::Test {
protected:
    void SetUp() override { qv_File_Init(); }
    void TearDown() override {
        // Unloading must come before the hooks are removed, because it releases the assets through
        // them. It also fails while an entry is still open, which catches a handle a test forgot
        // to close.
        EXPECT_TRUE(qv_ZipPreLoad_UnloadAll());
        qv_ZipPreLoad_SetAssetHooks(nullptr);
        qv_File_Init();
    }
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
            // A short read marks the end. When the size is a multiple of the chunk, one more read
            // that returns 0 is needed. The file stays open for the caller.
            const std::size_t got = qv_FReadElements(piece.data(), 1, chunk, file);
            out.append(piece.data(), got);
            if (got < chunk) return out;
        }
    }
    TempFolder m_dir;
};

// Counts the assets the hooks make and release.
struct AssetLog {
    // Static because the hooks are plain functions with no object to write to. The lists last
    // beyond a test, so each test must clear them first.
    static inline std::vector<std::string> made;
    static inline int released = 0;
    static void* Create(qvPreloadObjectKind kind, const char* name, const void* data, std::uint32_t size) {
        // The kind, the file name after the last '/' and the content are joined into one string,
        // for example "1:a.img:I1".
        made.push_back(std::to_string(kind) + ":" + std::string(std::strrchr(name, '/') + 1) + ":" +
                       std::string(static_cast<const char*>(data), size));
        // Any distinct object serves as an asset. It is deleted by the matching hook, so ownership
        // passes through the loader and back.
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
    // Going on after an error is a setting of the whole process, so this part runs in a child.
    // There the calls return and their results can be checked: an invalid archive leaves its
    // record empty and isn't added to the list.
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
    // The record that ends a ZIP file has 22 bytes when it carries no comment, so this is where it
    // starts.
    const std::size_t end = good.size() - 22;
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
        std::string bytes = good;
        bytes[c.at] = static_cast<char>(c.value);
        WriteBytes(m_dir / "bad.zip", bytes);
        LogCapture log;
        EXPECT_EQ(qv_ZipPreLoad_Add((m_dir / "bad.zip").c_str()), nullptr) << c.what;
        EXPECT_NE(log.Lines().find("refused"), std::string::npos) << c.what;
    }
    EXPECT_EQ(qv_ZipPreLoad_First(), nullptr);
    EXPECT_EQ(qv_ZipPreLoad_Add((m_dir / "missing.zip").c_str()), nullptr);
    // Checked at the end, so a file left open by any of the refusals above would show.
    EXPECT_EQ(qv_File_HandlesInUse(), 0) << "every archive file was closed again";
}

TEST_F(PreLoad, PathsInsideTheFolderOpenEntriesAndOthersGoToTheDisk) {
    TestArchive archive;
    archive.entries.push_back(Entry("Sub/File.TXT", "inside", 8));
    archive.entries.push_back(Entry("../escape.txt", "outside"));
    archive.entries.push_back(Entry("/abs.txt", "absolute"));
    archive.entries.push_back(Entry("dir/", ""));
    // A real file whose name matches the end of a skipped entry, to see which of the two an open
    // returns.
    WriteBytes(m_dir / "escape.txt", "the real file");
    LogCapture log;
    qvPreloadZip* zip = qv_ZipPreLoad_Install(Archive(archive).c_str());
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(qv_ZipPreLoad_EntryCount(zip), 1) << "unsafe names and folders are skipped";
    EXPECT_EQ(log.Count("unsafe entry name"), 2);
    // Names are kept with backslashes whatever the archive used, but in their own letter case.
    EXPECT_STREQ(qv_ZipPreLoad_EntryName(zip, 0), "Sub\\File.TXT");
    char small[kQvPreloadPathChars];
    EXPECT_EQ(qv_ZipPreLoad_EntryName(zip, 5, small), -1);
    EXPECT_EQ(qv_ZipPreLoad_EntrySizeChecked(zip, 5), -1);

    std::string folder = m_dir.Path() + "/";
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char& c : folder) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Three spellings of one entry: lower case, upper case with a backslash, and with the folder's
    // own path in capitals.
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
    EXPECT_EQ(ReadAll(real, 64), "the real file") << "a skipped entry never shadows a disk file";
    qv_FClose(real);

    // Writing inside the folder makes a disk file.
    std::filesystem::create_directories(m_dir / "sub");
    // Only reads are served from the archive. The mode decides this, even though an entry of that
    // name is installed.
    qvFileHandle* written = qv_FOpen((m_dir / "sub/file.txt").c_str(), "wb");
    ASSERT_NE(written, nullptr);
    EXPECT_NE(written->kind, kQvFileKind_PreloadEntry);
    qv_FWrite(written, "disk", 4);
    qv_FClose(written);
    EXPECT_EQ(ReadBytes(m_dir / "sub/file.txt"), "disk");

    // The archive's entry still has its 6 bytes. The 4-byte file just written to the same path on
    // disk doesn't change what the pre-load reader reports.
    EXPECT_EQ(qv_ZipPreLoad_GetFileSize((m_dir / "SUB/FILE.txt").c_str()), 6u);
    EXPECT_EQ(qv_ZipPreLoad_GetFileSize((m_dir / "nothing").c_str()), 0u);
    std::vector<std::string> names;
    qv_ZipPreLoad_ForEach(&names, [](const char* name, void* user, void*) {
        static_cast<std::vector<std::string>*>(user)->push_back(name);
        return 0;
    }, nullptr);
    // The path shown is the archive's folder, a '/' and the entry's name with its own backslashes,
    // so it may contain both separators.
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

    const std::uint32_t fills = qv_ZipPreLoad_CacheFills();
    qvFileHandle* file = qv_FOpen((m_dir / "small.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file, 1000), small);
    // Fifty-one reads, but a single decompression: the entry was inflated whole at the first and
    // served from the cache after that.
    EXPECT_EQ(qv_ZipPreLoad_CacheFills() - fills, 1u);
    qv_FSeek(file, -300, SEEK_END);
    char tail[1000];
    EXPECT_EQ(qv_FReadElements(tail, 1, sizeof tail, file), 300u) << "past the end only the rest comes";
    EXPECT_EQ(std::string(tail, 300), small.substr(small.size() - 300));
    // At the end of the file not one whole element is left, so the count is 0.
    EXPECT_EQ(qv_FReadElements(tail, 100, 5, file), 0u);
    qv_FClose(file);

    for (const char* name : {"large.bin", "stored.bin"}) {
        const std::uint32_t starts = qv_ZipPreLoad_StreamStarts();
        qvFileHandle* a = qv_FOpen((m_dir / name).c_str(), "rb");
        // The same entry opened twice gives two independent handles.
        qvFileHandle* b = qv_FOpen((m_dir / name).c_str(), "rb");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Two handles read in turns keep their own places.
        std::string from_a, from_b;
        std::vector<char> piece(7000);
        for (int i = 0; i < 10; ++i) {
            from_a.append(piece.data(), qv_FReadElements(piece.data(), 1, piece.size(), a));
            from_b.append(piece.data(), qv_FReadElements(piece.data(), 1, 3000, b));
        }
        EXPECT_EQ(from_a, large.substr(0, 70000)) << name;
        EXPECT_EQ(from_b, large.substr(0, 30000)) << name;
        const bool deflated = std::string(name) == "large.bin";
        // A stored entry needs no inflating and is read at its place in the archive, so it starts
        // no stream.
        EXPECT_EQ(qv_ZipPreLoad_StreamStarts() - starts, deflated ? 2u : 0u) << "one stream per handle, never restarted";
        qv_FSeek(a, 250000, SEEK_SET);
        EXPECT_EQ(ReadAll(a, 4096), large.substr(250000));
        // The stream stands at the end of the entry after the read before this, so it has to begin
        // again to reach position 10.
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
    archive.entries.push_back(Entry("garbage.bin", "0123456789", 8).CompressedOverride(std::string(40, '\xFF')));
    archive.entries.push_back(Entry("cut.bin", SampleBytes(20000), 8).KeepCompressed(100));
    archive.entries.push_back(Entry("long.bin", "abcdef", 8).UncompressedField(3));
    archive.entries.push_back(Entry("odd.bin", "abc", 0).CompressedField(9999999));
    archive.entries.push_back(Entry("lz4.bin", "abcabcabc", 56));
    qvPreloadZip* zip = qv_ZipPreLoad_Install(Archive(archive).c_str());
    ASSERT_NE(zip, nullptr);
    // As large as the biggest size declared by an entry that gets as far as inflating, since
    // reading takes no buffer size.
    std::vector<char> buffer(20000);
    EXPECT_EQ(qv_ZipPreLoad_ReadEntry(zip, 0, buffer.data()), kQvPreloadInflateError);
    EXPECT_EQ(qv_ZipPreLoad_ReadEntry(zip, 1, buffer.data()), kQvPreloadInflateError);
    EXPECT_EQ(qv_ZipPreLoad_ReadEntry(zip, 2, buffer.data()), kQvPreloadInflateError) << "more data than declared";
    // A stored entry can't have more data than the archive holds. This and the unsupported method
    // are found before any reading, so they give a different error from damaged compressed data.
    EXPECT_EQ(qv_ZipPreLoad_ReadEntry(zip, 3, buffer.data()), kQvPreloadBadEntry);
    EXPECT_EQ(qv_ZipPreLoad_ReadEntry(zip, 4, buffer.data()), kQvPreloadBadEntry);
    EXPECT_EQ(qv_ZipPreLoad_ReadEntry(zip, 9, buffer.data()), kQvPreloadBadIndex);
    // Set to 7 first, to show that a failed load writes 0 to the size.
    std::uint32_t size = 7;
    EXPECT_EQ(qv_ZipPreLoad_LoadEntry(zip, 0, &size), nullptr);
    EXPECT_EQ(size, 0u);
    for (const char* name : {"garbage.bin", "cut.bin"}) {
        // The damage lies inside the compressed data, and the sizes are plausible, so opening
        // succeeds. It shows only at the first read, which returns nothing.
        qvFileHandle* file = qv_FOpen((m_dir / name).c_str(), "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(qv_FRead(file, buffer.data(), 5, false), 0u) << name;
        qv_FClose(file);
    }
}

std::uint64_t BytesEverAllocated() {
    qvMemStats stats;
    qv_Mem_GetStats(&stats);
    return stats.bytes_ever;
}

// The sizes in the directory are claims: a stored entry whose data are not there, a deflated one its
// data cannot inflate to or that inflates further than the game takes from so little (a bomb), is
// refused before anything of its size is allocated, and is not opened through the file layer either. A
// refused claim names the archive and the entry in the log and sets the last error (21: impossible; 14:
// a bomb, not allocated).
TEST_F(PreLoad, SizesAnEntryCannotHaveAreRefusedBeforeAllocating) {
    LogCapture log;
    TestArchive archive;
    // 0x0C000000 is 201326592 bytes, 192 MiB, claimed by an entry whose data are a few bytes long.
    archive.entries.push_back(Entry("claims.bin", "tiny", 8).UncompressedField(0x0C000000u));
    archive.entries.push_back(Entry("stored.bin", "abc", 0).UncompressedField(0x0C000000u).CompressedField(0x0C000000u));
    archive.entries.push_back(Entry("bomb.bin", std::string(8u << 20, '\0'), 8));
    archive.entries.push_back(Entry("fine.bin", std::string(512u << 10, '\0'), 8));
    qvPreloadZip* zip = qv_ZipPreLoad_Install(Archive(archive).c_str());
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(qv_ZipPreLoad_EntryCount(zip), 4);
    std::vector<char> buffer(1024);
    // The errors stand in the order of the entries. A 0 means that the last error isn't checked
    // for that entry.
    const int errors[] = {QV_ERR_RANGE, 0, QV_ERR_OUT_OF_MEMORY};
    for (std::int32_t i = 0; i < 3; ++i) {
        const std::string name = qv_ZipPreLoad_EntryName(zip, i);
        qv_Error_Reset();
        const std::uint64_t before = BytesEverAllocated();
        std::uint32_t size = 7;
        EXPECT_EQ(qv_ZipPreLoad_LoadEntry(zip, i, &size), nullptr) << name;
        EXPECT_EQ(size, 0u) << name;
        EXPECT_EQ(qv_ZipPreLoad_ReadEntry(zip, i, buffer.data()), kQvPreloadBadEntry) << name;
        EXPECT_EQ(qv_FOpen((m_dir / name).c_str(), "rb"), nullptr) << name;
        // Covers all three ways to the data: loading into a new block, reading into the caller's
        // buffer and opening through the file layer.
        EXPECT_LT(BytesEverAllocated() - before, 1u << 20) << name;
        if (errors[i] != 0) {
            EXPECT_EQ(qv_Error_GetLast(), errors[i]) << name;
        }
    }
    std::uint32_t size = 0;
    // 512 KiB of zeros pack as tightly as the bomb does but come to a modest size, so they load
    // normally.
    void* fine = qv_ZipPreLoad_LoadEntry(zip, 3, &size);
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(size, 512u << 10);
    // The loaded block belongs to the caller.
    qv_Mem_Free(fine);
    // Each of the three calls refuses and logs on its own, so one entry gives three lines.
    EXPECT_EQ(LogCapture::Count("entry \"claims.bin\" refused: 201326592 bytes cannot come from"), 3) << LogCapture::Lines();
    EXPECT_EQ(LogCapture::Count("entry \"bomb.bin\" refused"), 3) << LogCapture::Lines();
    EXPECT_EQ(LogCapture::Count("too far to allocate at once"), 3);
}

TEST_F(PreLoad, AssetsAreMadeFromTheirEntriesAndReleasedAtUnload) {
    TestArchive archive;
    archive.entries.push_back(Entry("a.img", "I1"));
    archive.entries.push_back(Entry("b.MTL", "M1", 8));
    archive.entries.push_back(Entry("c.mdl", "D1"));
    archive.entries.push_back(Entry("d.txt", "T1"));
    qvPreloadZip* zip = qv_ZipPreLoad_Add(Archive(archive).c_str());
    ASSERT_NE(zip, nullptr);
    // Without hooks there is nobody to make an asset, and the result is a count of 0, not an
    // error.
    EXPECT_EQ(qv_ZipPreLoad_CreateAll(zip), 0) << "no asset without the hooks";
    AssetLog::made.clear();
    AssetLog::released = 0;
    const qvPreloadAssetHooks hooks{AssetLog::Create, AssetLog::Drop, nullptr};
    qv_ZipPreLoad_SetAssetHooks(&hooks);
    // Three of the four entries have an extension that stands for an asset, and "b.MTL" shows that
    // its letter case doesn't matter. The text file makes none.
    EXPECT_EQ(qv_ZipPreLoad_CreateAll(zip), 3);
    EXPECT_EQ(AssetLog::made, (std::vector<std::string>{"1:a.img:I1", "2:b.MTL:M1", "3:c.mdl:D1"}));
    EXPECT_EQ(qv_ZipPreLoad_GetEntryObject(zip, 1).kind, kQvPreloadObject_Material);

    qvFileHandle* open = qv_ZipPreLoad_Open((m_dir / "d.txt").c_str(), "rb");
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(qv_ZipPreLoad_UnloadFirst()) << "an archive with open entries stays";
    // The open entry was what held the archive, so the same unload succeeds straight after this.
    qv_ZipPreLoad_Close(open);
    EXPECT_TRUE(qv_ZipPreLoad_UnloadFirst());
    EXPECT_EQ(AssetLog::released, 3);
    // The only archive is gone, so false here means there was nothing to unload. The same result
    // above meant that the archive was in use.
    EXPECT_FALSE(qv_ZipPreLoad_UnloadFirst());
}
