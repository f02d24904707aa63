// WAD archives: every layout version from disk and 0x0202 from memory; the folder tree and the flat
// index; entry handles over stored and compressed data and the shared inflate stream; the choice among
// stored copies; whole-entry reads; stamps; signatures; the whole-file form of the old versions; tables
// that do not fit refused with a reason.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "files_test_support.h"
#include "wad_test_writer.h"

namespace wad_file_test {

using qv_files_test::LogCapture;
using qv_wad_test::Entry;
using qv_wad_test::WadEntryLayout;
using qv_wad_test::WadFolderLayout;
using qv_wad_test::WadLayout;
using qv_wad_test::WriteWad;

// Makes repeatable test text: the letter changes after 11 bytes and the pattern repeats after 286,
// but about one byte in seven is replaced by a pseudo-random letter. The text therefore compresses
// well, yet a read from a wrong offset gives different bytes. Just 'a' to 'z' occur and never a
// zero byte, which RawInflateFromMemory needs when it treats its result as a C string.
std::string Bytes(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    std::uint32_t state = seed * 2654435761u + 7;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = static_cast<char>('a' + ((state >> 16) % 7 == 0 ? (state >> 8) % 26 : (i / 11) % 26));
    }
    return out;
}

// Long enough for the shared-stream test to jump to offset 100000 and come back to 10 with data
// left on both sides.
const std::string kBig = Bytes(300000, 3);

// ROOT: folders A (with entry ONE, subfolder B with TWO) and C (empty); entries TOP and BIG at the root.
WadLayout SampleLayout(std::uint16_t version, std::uint32_t flags) {
    // Gives the same tree for any version and flags, so callers can compare against one fixed set
    // of contents. The third argument of Entry asks for compression; ONE is left stored, so an
    // archive with flag 0x2 holds both kinds side by side.
    WadLayout layout;
    layout.version = version;
    layout.flags = flags;
    layout.extra = "EXTRA";
    // The folders are copied into their parents by value, so the innermost one has to be complete
    // before the next is built: b, then a, then the root.
    WadFolderLayout b{"B", {}, {Entry("TWO", "second entry", true)}};
    WadFolderLayout a{"A", {b}, {Entry("ONE", "first entry", false)}};
    WadFolderLayout c{"C", {}, {}};
    layout.root.folders = {a, c};
    layout.root.entries = {Entry("TOP", "top level", true), Entry("BIG", kBig, true)};
    return layout;
}

// Signature checking, the public key and the current archive are state shared by the whole
// process. The fixture therefore sets them before a test and puts them back afterwards, and it
// compares the number of file handles in use to catch a test or reader that leaves one open.
class WadFile : public ::testing::Test {
protected:
    // The archives here are mostly unsigned, so the signature check is switched off; the signature
    // test turns it on for itself. The handle count is taken last, so that whatever the steps
    // above it open is part of the baseline.
    void SetUp() override {
        qv_File_Init();
        m_log.emplace();
        qv_Error_Reset();
        qv_WAD_SetSignatureCheck(false);
        qv_WAD_SetPublicKey(nullptr);
        m_slots_before = qv_File_HandlesInUse();
    }
    // The current archive is closed first, because its file may still be held open and would be
    // counted as a leak. This also runs after a failed ASSERT, which leaves a test before its own
    // closing calls; a handle message next to such a failure may be just its consequence.
    void TearDown() override {
        qv_WAD_CloseCurrent();
        qv_WAD_SetSignatureCheck(true);
        qv_WAD_SetPublicKey(nullptr);
        EXPECT_EQ(qv_File_HandlesInUse(), m_slots_before) << "a handle was left open";
        m_log.reset();
    }
    // Loops pass the same name round after round. They close the archive of one round before
    // writing the next, and new loops should keep to that order.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = m_dir / name;
        qv_files_test::WriteBytes(path, bytes);
        return path;
    }

    // Held in an optional so that the capture begins in SetUp, after qv_File_Init, and ends in
    // TearDown, after the handle check, and not with the fixture object itself.
    std::optional<LogCapture> m_log;
    qv_files_test::TempFolder m_dir;
    int m_slots_before = 0;
};

// Every entry of an archive by its path ("A/B/TWO"), read whole through an entry handle.
std::map<std::string, std::string> ReadAll(qvWADArchive* archive) {
    // Walks the flat index with one record that is refilled at every step, and uses its index to
    // find the entry. Two entries with the same path would collapse into one, the later read
    // replacing the earlier, so this suits archives with distinct paths.
    std::map<std::string, std::string> out;
    qvWADFindRecord record;
    for (qvWADFindRecord* r = qv_WAD_FindFirstEntry(archive, &record); r; r = qv_WAD_FindNextEntry(archive, &record)) {
        const qvWADEntry* entry = qv_WAD_FlatEntry(archive, r->index);
        // entry->size is the size as stored in the archive. The size of the contents is known from
        // the handle once it is open, which is why the buffer below is sized from handle->size.
        qvFileHandle* handle = qv_WAD_OpenEntry(archive, qv_WAD_EntryDataOffset(archive, entry), entry->size, nullptr);
        EXPECT_NE(handle, nullptr) << r->path;
        // A refused entry is reported and then left out of the map, so the caller's comparison
        // fails as well, but the remaining entries are still read.
        if (!handle) continue;
        std::string data(handle->size, '\0');
        EXPECT_EQ(qv_WAD_ReadEntryData(handle, data.data(), 1, data.size()), data.size()) << r->path;
        qv_WAD_CloseEntry(handle);
        std::string path = r->path;
        // Drops the root's name: "ROOT/A/B/TWO" is stored as "A/B/TWO". A path without a slash
        // would stay whole, since npos + 1 wraps to 0.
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

    // Works on its own copy, so one good archive serves a whole table of cases. For an overwrite,
    // the four bytes from `at` on must lie inside the archive. A cut to zero bytes cannot be
    // expressed, because 0 selects the overwrite.
    std::string Apply(std::string bytes) const {
        if (cut) bytes.resize(cut);
        else QV::LittleEndian::WriteU32(&bytes[at], value);
        return bytes;
    }
};

TEST_F(WadFile, EveryVersionOpensFromDiskAndServesItsEntries) {
    for (const std::uint16_t version : {0x0100, 0x0101, 0x0200, 0x0201, 0x0202}) {
        for (const std::uint32_t flags : {0u, 0x2u}) {
            if (version < 0x0101 && flags) continue;  // version 0x0100 has no archive flags
            const std::string path = Write("v.wad", WriteWad(SampleLayout(static_cast<std::uint16_t>(version), flags)));
            EXPECT_TRUE(qv_WAD_IsWADFile(path.c_str()));
            qvWADArchive* archive = qv_WAD_Open(path.c_str());
            ASSERT_NE(archive, nullptr) << std::hex << version << " flags " << flags << ": " << LogCapture::Lines();
            EXPECT_EQ(archive->version, version);
            // The layout asks for the extra header whatever the version; it is reported as the
            // five bytes of "EXTRA" for 0x0202 and as empty for the older versions.
            EXPECT_EQ(archive->extra_size, version == 0x0202 ? 5u : 0u);
            const auto entries = ReadAll(archive);
            const std::map<std::string, std::string> expected = {
                {"A/B/TWO", "second entry"}, {"A/ONE", "first entry"}, {"TOP", "top level"}, {"BIG", kBig}};
            // Comparing whole maps catches surplus entries as well as missing ones. Folder C holds
            // nothing and so has no place in the expected map.
            EXPECT_EQ(entries, expected) << std::hex << version << " flags " << flags;
            qv_WAD_Close(archive);
        }
    }
}

TEST_F(WadFile, OnlyVersion0202OpensFromMemory) {
    for (const std::uint16_t version : {0x0100, 0x0101, 0x0200, 0x0201, 0x0202}) {
        const std::string bytes = WriteWad(SampleLayout(version, 0x2 | 0x1));
        qvWADArchive* archive = qv_WAD_OpenFromMemory("mem.wad", bytes.data(), bytes.size());
        // The old versions have to give null here, so there is nothing to close before the next
        // round.
        if (version != 0x0202) {
            EXPECT_EQ(archive, nullptr) << std::hex << version;
            continue;
        }
        ASSERT_NE(archive, nullptr) << LogCapture::Lines();
        // The two flags asked for in the layout, 0x2 | 0x1 = 0x3, plus the bit 0x8000000 that
        // marks an archive opened from memory.
        EXPECT_EQ(archive->flags, 0x8000003u);
        const auto entries = ReadAll(archive);
        EXPECT_EQ(entries.at("A/B/TWO"), "second entry");
        EXPECT_EQ(entries.at("BIG"), kBig);
        // Entry handles carry flag 0x1 and the memory mark.
        const qvWADEntry* top = qv_WAD_FlatEntry(archive, 2);
        // Index 2 stands for TOP because entries of subfolders come first: TWO takes 0, ONE takes
        // 1, and TOP is written before BIG.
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
    // Stops at the first match, as a search by name would. That the later of the two equal names
    // turns up here is the rule under test.
    for (const qvWADEntry* e = archive->root->first_entry; e && !found; e = e->next)
        if (std::strcmp(e->name, "SAME") == 0) found = e;
    ASSERT_NE(found, nullptr);
    std::string data(found->size, '\0');
    // The layout asks for no compression, so the contents can be copied straight out of the
    // archive. The offset counts from the start of the buffer passed to qv_WAD_OpenFromMemory.
    std::memcpy(data.data(), bytes.data() + qv_WAD_EntryDataOffset(archive, found), found->size);
    EXPECT_EQ(data, "written last");
    // Both entries called SAME are counted next to IN_SUB: an equal name hides an entry from a
    // search but does not remove it from the flat index.
    ASSERT_EQ(qv_WAD_EntryCount(archive), 3u);
    EXPECT_STREQ(qv_WAD_FlatEntry(archive, 0)->name, "IN_SUB");
    qv_WAD_Close(archive);
}

TEST_F(WadFile, StoredAndEmptyPrefixesAndWholeElements) {
    WadLayout layout;
    // With this flag an archive mixes both kinds, and a reader has to tell them apart entry by
    // entry: PLAIN must come out as stored even though its neighbour is compressed.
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
            char out[40];
            EXPECT_EQ(qv_WAD_ReadEntryData(handle, out, 4, 10), 2u);  // 9 bytes: two whole elements of 4
            // Compares just the eight bytes of the two reported elements. The ninth byte completes
            // no element, and nothing is claimed about what out[8] holds.
            EXPECT_EQ(std::string(out, 8), "12345678");
        } else {
            EXPECT_EQ(handle->size, 0u);  // prefix 0: an empty compressed entry
        }
        qv_WAD_CloseEntry(handle);
    }
    qv_WAD_Close(archive);
}

// Compressed entries of an archive share one inflate stream, and qv_WAD_StreamStarts counts how
// often it begins anew. A handle is moved by assigning its position; the next read then either
// inflates and drops bytes up to that point or starts over. Both the bytes and the number of
// starts are checked, since a stream that restarted at every read would still deliver the right
// data.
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
        // Taken after both handles are open, so that any starts made while opening do not enter
        // the counts below.
        const std::uint32_t starts = qv_WAD_StreamStarts();
        ASSERT_EQ(qv_WAD_ReadEntryData(a, piece.data(), 1, 1000), 1000u);
        EXPECT_EQ(piece, kBig.substr(0, 1000));
        // The stream stands at 1000 after the first read, so it has to pass over 99000 bytes to
        // get here.
        a->position = 100000;
        ASSERT_EQ(qv_WAD_ReadEntryData(a, piece.data(), 1, 1000), 1000u);
        EXPECT_EQ(piece, kBig.substr(100000, 1000));
        EXPECT_EQ(qv_WAD_StreamStarts(), starts + 1);  // forward: no restart
        // The stream now stands at 101000, and it cannot run backwards.
        a->position = 10;
        ASSERT_EQ(qv_WAD_ReadEntryData(a, piece.data(), 1, 1000), 1000u);
        EXPECT_EQ(piece, kBig.substr(10, 1000));
        EXPECT_EQ(qv_WAD_StreamStarts(), starts + 2);  // behind: one restart
        // Two handles in turn: a restart at every switch, the right bytes every time.
        std::string small(9, '\0');
        for (int round = 0; round < 3; ++round) {
            // The previous round left b at its end, 9, so it has to be set back. Handle a is not
            // touched: it goes on from 1010, then 2010, then 3010, although the stream was used
            // for b in between.
            b->position = 0;
            ASSERT_EQ(qv_WAD_ReadEntryData(b, small.data(), 1, 9), 9u);
            EXPECT_EQ(small, "top level");
            ASSERT_EQ(qv_WAD_ReadEntryData(a, piece.data(), 1, 1000), 1000u);
            EXPECT_EQ(piece, kBig.substr(1010 + 1000 * static_cast<std::size_t>(round), 1000));
        }
        // One start for the first read, one for the step back to 10, and two in each of the three
        // rounds: 1 + 1 + 6 = 8.
        EXPECT_EQ(qv_WAD_StreamStarts(), starts + 8);
        qv_WAD_CloseEntry(a);
        qv_WAD_CloseEntry(b);
        qv_WAD_Close(archive);
    }
}

// One archive at a time keeps its file open. The others stay usable, with file set to null, and
// open it again when they are next read, so a caller must not hold on to an archive's file across
// calls that may make another one current.
TEST_F(WadFile, OneArchiveIsCurrentAndAnotherStillReadsAfterItsFileWasClosed) {
    const std::string first = Write("first.wad", WriteWad(SampleLayout(0x0202, 0x2)));
    const std::string second = Write("second.wad", WriteWad(SampleLayout(0x0101, 0)));
    qvWADArchive* a = qv_WAD_Open(first.c_str());
    qvWADArchive* b = qv_WAD_Open(second.c_str());
    ASSERT_TRUE(a && b);
    // EXPECT_EQ takes its arguments by reference, so a->file is compared as it stands after the
    // call, even if the call had to open the file.
    EXPECT_EQ(qv_WAD_MakeCurrent(a), a->file);
    EXPECT_EQ(qv_WAD_MakeCurrent(a), a->file);  // already current: the same handle
    EXPECT_NE(qv_WAD_MakeCurrent(b), nullptr);
    EXPECT_EQ(a->file, nullptr);  // closed when the other became current
    const auto entries = ReadAll(a);  // opens its file again to read
    EXPECT_EQ(entries.at("A/B/TWO"), "second entry");
    qv_WAD_CloseCurrent();
    // b lost its file when reading a made a current; closing the current archive must not bring it
    // back.
    EXPECT_EQ(b->file, nullptr);
    qv_WAD_Close(a);
    qv_WAD_Close(b);
}

TEST_F(WadFile, ACopyAtOrBeyondTheCurrentPositionIsChosen) {
    WadLayout layout;
    WadEntryLayout entry = Entry("COPIED", "copy");
    // The same contents are placed at three offsets counted from the start of the archive, in
    // ascending order.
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
        // Set by hand in place of reading, so that each case depends on its own position and not
        // on the one before.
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
        // qv_WAD_ReadEntry is given no buffer size, so the caller has to ask for the uncompressed
        // size first and provide that much room.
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

// Reads the running total and not the bytes in use now, so that a large block allocated and freed
// again between two readings still shows in their difference.
std::uint64_t BytesEverAllocated() {
    qvMemStats stats;
    qv_Mem_GetStats(&stats);
    return stats.bytes_ever;
}

// A compressed entry's prefix is only a claim: one its data cannot inflate to, or that inflates further
// than the game takes from so little, is refused before anything of that size is allocated, and no size
// is reported for it.
TEST_F(WadFile, CompressedSizesTheDataCannotHoldAreRefusedBeforeAllocating) {
    WadEntryLayout lie = Entry("LIE", "tiny", true);
    // Four bytes of contents claim to be 1073741808 bytes, just under 1 GiB. The other false
    // claim, 0xFFFFFFFE, is close to the top of the 32-bit range, where adding even a small number
    // to it would wrap.
    lie.claimed = 0x3FFFFFF0u;
    WadEntryLayout most = Entry("MOST", "tiny", true);
    most.claimed = 0xFFFFFFFEu;
    WadLayout layout;
    layout.flags = 0x2;
    // BOMB tells the truth about its 8 MiB, and is refused for how far it inflates. FINE is made
    // of the same zeros and shrinks about as well, but its 512 KiB has to be accepted, so a limit
    // on the ratio alone would not pass.
    layout.root.entries = {lie, most, Entry("BOMB", std::string(8u << 20, '\0'), true),
                           Entry("FINE", std::string(512u << 10, '\0'), true)};
    const std::string path = Write("claims.wad", WriteWad(layout));
    qvWADArchive* archive = qv_WAD_Open(path.c_str());
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(qv_WAD_EntryCount(archive), 4u);
    // FINE must not get as far as the qv_WAD_ReadEntry call below, since its 512 KiB would not fit
    // in this buffer; the continue keeps it away.
    std::vector<char> buffer(1024);
    for (std::uint32_t i = 0; i < 4; ++i) {
        const qvWADEntry* entry = qv_WAD_FlatEntry(archive, i);
        const std::string name = entry->name;
        // Read before the handle is opened, so that opening, asking for the size and reading the
        // whole entry are measured together.
        const std::uint64_t before = BytesEverAllocated();
        qvFileHandle* handle = qv_WAD_OpenEntry(archive, qv_WAD_EntryDataOffset(archive, entry), entry->size, nullptr);
        const std::uint32_t size = qv_WAD_EntryUncompressedSize(archive, i);
        if (name == "FINE") {
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(handle->size, 512u << 10);
            EXPECT_EQ(size, 512u << 10);
            qv_WAD_CloseEntry(handle);
            continue;
        }
        EXPECT_EQ(handle, nullptr) << name;
        // Reached with a handle only when the expectation above has failed; closing it keeps that
        // failure from showing up again as a leaked handle in TearDown.
        if (handle) qv_WAD_CloseEntry(handle);
        EXPECT_EQ(size, 0u) << name;
        EXPECT_FALSE(qv_WAD_ReadEntry(archive, i, buffer.data())) << name;
        // The bound of 1 MiB is well below the smallest refused size, 8 MiB, so one buffer of a
        // claimed size is enough to break it.
        EXPECT_LT(BytesEverAllocated() - before, 1u << 20) << name;
    }
    EXPECT_GE(LogCapture::Count("cannot come from"), 3);
    qv_WAD_Close(archive);
}

// Folders nested deeper than a path can hold are refused with the archive, by every reader: a name
// shared by thousands of levels made searches and mounts build paths of hundreds of megabytes.
TEST_F(WadFile, FoldersNestedPastWhatAPathHoldsAreRefused) {
    // Builds a chain of folders with one entry, E, in the innermost.
    auto nested = [](std::uint16_t version, int levels, const std::string& name) {
        WadLayout layout;
        layout.version = version;
        WadFolderLayout* at = &layout.root;
        for (int i = 0; i < levels; ++i) {
            at->folders.push_back({name, {}, {}});
            // Stays valid in the next round: that round adds to the new folder's own list, and the
            // list holding this folder does not grow again.
            at = &at->folders.back();
        }
        at->entries = {Entry("E", "e")};
        return WriteWad(layout);
    };
    const std::string longName(100, 'N');
    // The full path is "ROOT/", the names with a slash after each, and "E". A hundred levels of
    // "F" give 5 + 200 + 1 = 206 characters and two long names 208, which open; 130 levels give
    // 266 and three long names 309, which do not. The limit is on the length of the path, not on
    // the number of levels.
    const struct {
        const char* what;
        int levels;
        std::string name;
        bool opens;
    } cases[] = {
        {"a hundred levels", 100, "F", true},
        {"a hundred and thirty levels", 130, "F", false},
        {"two long names", 2, longName, true},
        {"three long names", 3, longName, false},
        {"two thousand levels of one name", 2000, "F", false},
    };
    for (const auto& c : cases) {
        const std::string latest = nested(0x0202, c.levels, c.name);
        qvWADArchive* archive = qv_WAD_Open(Write("deep.wad", latest).c_str());
        EXPECT_EQ(archive != nullptr, c.opens) << c.what;
        if (archive) {
            qvWADFindRecord record;
            ASSERT_NE(qv_WAD_FindFirstEntry(archive, &record), nullptr) << c.what;
            std::string expected = "ROOT/";
            for (int i = 0; i < c.levels; ++i) expected += c.name + "/";
            EXPECT_EQ(std::string(record.path), expected + "E") << c.what;
            qv_WAD_Close(archive);
        }
        qvWADArchive* memory = qv_WAD_OpenFromMemory("m", latest.data(), latest.size());
        EXPECT_EQ(memory != nullptr, c.opens) << c.what;
        // memory is null for the refused cases, so this relies on qv_WAD_Close accepting null. In
        // the same way qv_WAD_FreeWhole below is called after a failed load too.
        qv_WAD_Close(memory);
        qvWADWhole whole;
        EXPECT_EQ(qv_WAD_LoadWhole(Write("old.wad", nested(0x0100, c.levels, c.name)).c_str(), &whole) == 0, c.opens)
            << c.what;
        qv_WAD_FreeWhole(&whole);
    }
    // Three of the cases are refused, each by three readers: from disk, from memory and in the
    // whole-file form.
    EXPECT_GE(LogCapture::Count("nest deeper than a path holds"), 9);
}

TEST_F(WadFile, TheEnumerationReportsTheLastStampOfAnEntry) {
    WadLayout layout;
    // Asks for an archive that carries stamps; just one of its two entries is given any.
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
    for (qvWADFindRecord* r = qv_WAD_FindFirstEntry(archive, &record); r; r = qv_WAD_FindNextEntry(archive, &record))
        stamps[r->path] = {r->first_stamp, r->second_stamp};
    EXPECT_EQ(stamps.at("ROOT/DATED"), std::make_pair(7, 9));
    // The same record is used for both entries, so zeros here show that 7 and 9 from DATED are not
    // carried over.
    EXPECT_EQ(stamps.at("ROOT/UNDATED"), std::make_pair(0, 0));
    qv_WAD_Close(archive);
}

TEST_F(WadFile, WrongMagicAndNewerVersionsAreRefusedWithoutRaising) {
    std::string newer = WriteWad(SampleLayout(0x0202, 0));
    // The version is the 16-bit word after the two bytes of the magic. 0x0203 is the smallest step
    // past the newest version that is read.
    QV::LittleEndian::WriteU16(&newer[2], 0x0203);
    const std::string newer_path = Write("newer.wad", newer);
    EXPECT_EQ(qv_WAD_Open(newer_path.c_str()), nullptr);
    EXPECT_EQ(LogCapture::Count("Opened wad file is wrong version\nFatal, can not function."), 1) << LogCapture::Lines();

    // Asking whether a file is a WAD reports nothing.
    const std::string text = Write("text.wad", "not an archive at all");
    // Starts a capture of its own, so the message from the failed open above does not count
    // against the silence expected below.
    LogCapture quiet;
    EXPECT_FALSE(qv_WAD_IsWADFile(text.c_str()));
    EXPECT_FALSE(qv_WAD_IsWADFile(newer_path.c_str()));
    EXPECT_EQ(LogCapture::Lines(), "");
}

TEST_F(WadFile, TablesThatDoNotFitAreRefusedWithAReason) {
    using QV::LittleEndian::ReadU32;
    WadLayout layout;
    layout.root.entries = {Entry("ENTRY", "data")};
    const std::string good = WriteWad(layout);
    // Layout of this 0x0202 archive without flags or extra header: names size at 12, names at 16.
    const std::uint32_t names = ReadU32(&good[12]);
    const std::size_t counts = 16 + names;  // F, R, O
    const std::size_t offsets = counts + 12;
    const std::size_t records = offsets + 4;
    // The root's record takes 16 bytes and the entry's follows it, with its location word at
    // records + 24. That word holds the number of copies in its top byte and the first index into
    // the offset table below: 0x01000005 is one copy at index 5, 0x05000000 five copies from index
    // 0, and the table has one offset. The count 0x40000000 times four bytes is 2^32, which is 0
    // in 32 bits, so the sizes must be checked without wrapping.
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
        // A fresh capture for each case, so that a reason logged for an earlier one cannot satisfy
        // the check below.
        LogCapture log;
        EXPECT_EQ(qv_WAD_OpenFromMemory("m", bytes.data(), bytes.size()), nullptr) << c.what;
        EXPECT_NE(LogCapture::Lines().find("WAD \"m\" in memory: "), std::string::npos) << c.what;
        const std::string path = Write("bad.wad", bytes);
        EXPECT_EQ(qv_WAD_Open(path.c_str()), nullptr) << c.what;
    }
    // An unterminated names block: the last name runs to the end of the block.
    std::string bytes = good;
    bytes[16 + names - 1] = 'X';
    EXPECT_EQ(qv_WAD_OpenFromMemory("m", bytes.data(), bytes.size()), nullptr);
}

TEST_F(WadFile, ASignedArchiveOpensOnlyWhileItsSignatureHolds) {
    const std::string bytes = qv_wad_test::Signed(WriteWad(SampleLayout(0x0202, 0x2)));
    const std::string key = qv_wad_test::TestPublicKey();
    // The key is set before the check is switched on, since with the check on and no key nothing
    // opens, as the end of this test shows. qv_WAD_VerifySignatureMemory is handed its key
    // directly and works while the check is still off.
    ASSERT_TRUE(qv_WAD_SetPublicKey(key.data()));
    EXPECT_TRUE(qv_WAD_VerifySignatureMemory(bytes.data(), bytes.size(), key.data()));
    qv_WAD_SetSignatureCheck(true);
    const std::string path = Write("signed.wad", bytes);
    qvWADArchive* archive = qv_WAD_Open(path.c_str());
    ASSERT_NE(archive, nullptr);
    qv_WAD_Close(archive);

    std::string altered = bytes;
    // Flips a single bit, which is enough to break the signature.
    altered[altered.size() - 3] ^= 0x40;
    const std::string altered_path = Write("altered.wad", altered);
    EXPECT_EQ(qv_WAD_Open(altered_path.c_str()), nullptr);
    EXPECT_FALSE(qv_WAD_VerifySignatureMemory(altered.data(), altered.size(), key.data()));
    // The same altered file opens with the check off, which shows that its tables are still sound
    // and that the signature alone was the reason for the refusal.
    qv_WAD_SetSignatureCheck(false);
    archive = qv_WAD_Open(altered_path.c_str());
    EXPECT_NE(archive, nullptr);
    qv_WAD_Close(archive);

    // Keys with a small exponent are forgeable and refused, as is a key without a modulus; without a key
    // every check fails.
    EXPECT_FALSE(qv_WAD_SetPublicKey(qv_wad_test::TestPublicKey(3).data()));
    // The first 512 bytes of a key are the modulus and the rest is the exponent, so this key keeps
    // a good exponent and has a modulus of zero.
    EXPECT_FALSE(qv_WAD_SetPublicKey((std::string(512, '\0') + key.substr(512)).data()));
    qv_WAD_SetPublicKey(nullptr);
    qv_WAD_SetSignatureCheck(true);
    // This is the correctly signed file that opened at the start of the test; the missing key is
    // what refuses it now.
    EXPECT_EQ(qv_WAD_Open(path.c_str()), nullptr);
}

// The check against a value worked out apart from the engine, with general big-number arithmetic: for the
// 2048-bit modulus n and the number S below (512-byte little-endian fields, bytes from simple formulas) and
// e = 65537, the low 32 bytes of S^e mod n are kDigest. A signer and a checker that erred alike (byte
// order, a field's width) would still agree with each other; they would not agree with this.
TEST(WadSignatureCheck, AgreesWithAnIndependentlyComputedPower) {
    std::vector<unsigned char> key(kQvWADPublicKeyBytes, 0);
    for (int i = 0; i < 256; ++i) key[i] = static_cast<unsigned char>(i * 37 + 11);
    // n is to be odd and exactly 2048 bits long. The formula already gives 11 for byte 0 and 0xE6
    // for byte 255, so the known digest belongs to these very bytes. The upper half of the
    // 512-byte field stays zero.
    key[0] |= 0x01;
    key[255] |= 0x80;
    key[kQvWADSignatureBytes] = 0x01;  // e = 0x010001
    key[kQvWADSignatureBytes + 2] = 0x01;
    std::vector<unsigned char> signature(kQvWADSignatureBytes, 0);
    // Stops one byte short of the modulus: byte 255 stays zero, so S is below 2^2040 and therefore
    // smaller than n.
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
    // The largest value of size_t, which is no index into any of the three arrays.
    constexpr std::size_t kNone = ~std::size_t{0};
    // Each case flips one bit in one place and must fail. Byte 31 is the last of the digest, so a
    // comparison that stopped early would be caught. Changing modulus byte 7 leaves n odd and of
    // full length. The exponent's middle byte goes from 0 to 2, which turns 65537 into 66049.
    const Case cases[] = {
        {"a digest byte", kNone, kNone, 31},
        {"a signature byte", kNone, 100, kNone},
        {"a modulus byte", 7, kNone, kNone},
        {"the exponent", kQvWADSignatureBytes + 1, kNone, kNone},
    };
    for (const Case& c : cases) {
        // Copied anew for each case, so that the changes do not add up.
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
        // Walks depth first: a folder is reported before its contents, with a backslash at the end
        // of its path, and its subfolders come before its entries. Empty folders such as C are
        // reported as well, unlike in the entry enumeration.
        while (qv_WAD_NextNode(&whole, &node)) {
            paths.push_back(node.path);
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
    EXPECT_EQ(qv_WAD_LoadWhole(latest.c_str(), &whole), 20);
    EXPECT_EQ(LogCapture::Count("Unsupported Version"), 1);
    std::string between = WriteWad(SampleLayout(0x0101, 0));
    // 0x0150 lies between two known versions, so a reader that tested for a range and not for the
    // exact versions would wrongly take it.
    QV::LittleEndian::WriteU16(&between[2], 0x0150);
    const std::string between_path = Write("between.wad", between);
    EXPECT_EQ(qv_WAD_LoadWhole(between_path.c_str(), &whole), 20);
}

TEST_F(WadFile, TheWholeFileFormRefusesTablesThatDoNotFit) {
    for (const std::uint16_t version : {0x0100, 0x0101}) {
        const std::string good = WriteWad(SampleLayout(version, 0));
        // The names size, entry count and folder count follow the version (and 0x0101's flags and spare word).
        const std::size_t counts = version == 0x0100 ? 4 : 12;
        // The names begin at counts + 12, which is 16 for version 0x0100. Adding the false names
        // size 0xFFFFFFF0 to that gives 2^32, or 0 in 32 bits, so a wrapped sum would seem to fit.
        // The cut keeps the header, the names and eight bytes of the first record.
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
            // After a failure there is nothing left for the caller to free, which is why this loop
            // never calls qv_WAD_FreeWhole.
            EXPECT_EQ(whole.data, nullptr) << c.what;
            EXPECT_NE(LogCapture::Lines().find("WAD \""), std::string::npos) << c.what << ": no reason given";
        }
    }
    // 0x0101's header is longer than the 16 bytes every version has.
    std::string short_header = WriteWad(SampleLayout(0x0101, 0));
    // Version 0x0101 puts its three counts at byte 12, so its header is 24 bytes long. Twenty
    // bytes pass a check for 16 and still end inside the header.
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
    EXPECT_TRUE(qv_WAD_InflateRawInto(out.data(), 1, zlib.data(), zlib.size(), out.size()));
    EXPECT_EQ(out, data);
    // The last argument asks for a zero byte after the data, so the result can be read as a C
    // string. The caller owns the block and gives it back with qv_Mem_Free.
    auto* terminated = static_cast<char*>(qv_WAD_InflateRawAlloc(1, zlib.data(), zlib.size(), data.size(), true));
    ASSERT_NE(terminated, nullptr);
    EXPECT_EQ(std::string(terminated), data);
    qv_Mem_Free(terminated);
    // Cut input and a size the data cannot fill fail.
    EXPECT_FALSE(qv_WAD_InflateRawInto(out.data(), 1, zlib.data(), zlib.size() / 2, out.size()));
    // The stream is whole but holds ten bytes fewer than are asked for; a short result counts as a
    // failure and not as a partial success.
    std::string more(data.size() + 10, '\0');
    EXPECT_FALSE(qv_WAD_InflateRawInto(more.data(), 1, zlib.data(), zlib.size(), more.size()));
}

}  // namespace wad_file_test
