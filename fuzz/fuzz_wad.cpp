// Fuzzes the WAD readers with arbitrary bytes taken as a whole archive: from memory (version 0x0202),
// from a file on disk (every version), and in the whole-file form of the old versions. Each archive that
// opens is enumerated and its entries are opened, read in pieces, sought in and read whole.
// Properties checked: every enumerated path is terminated within its record; an entry handle never
// reports a size its claim could not back; no file handle is left behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/files/wad/qv_WADMount.h"
#include "engine/files/zip/qv_Zlib.h"
#include "fuzz/qv_FuzzSupport.h"
#include "tests/engine/files/wad_test_writer.h"

namespace {

// Entries opened per archive, and bytes read from each.
constexpr std::uint32_t kQvFuzzWadMaxEntries = 64;
// The same bound sizes the read buffer and limits the whole-entry reads below, so raising it
// raises the memory a single input can take.
constexpr std::size_t kQvFuzzWadMaxRead = 1 << 20;

// Drains the handle in growing pieces, then seeks about and reads again. The static buffer is
// shared by every call and overwritten each time.
void QvFuzzWadReadHandle(qvFileHandle* handle) {
    static std::vector<unsigned char> buffer(kQvFuzzWadMaxRead);
    std::size_t total = 0;
    std::size_t piece = 1;
    while (total < kQvFuzzWadMaxRead) {
        // The clamp stops the total at the bound and keeps the read inside the buffer. Pieces run
        // 1, 4, 13, 40 and so on: if all are filled, twelve of them give 398574 bytes, and the
        // thirteenth, 797161, is cut to the 650002 left.
        const std::size_t want = piece < kQvFuzzWadMaxRead - total ? piece : kQvFuzzWadMaxRead - total;
        const std::size_t got = qv_WAD_ReadEntryData(handle, buffer.data(), 1, want);
        if (got == 0) break;
        total += got;
        piece = piece * 3 + 1;
    }
    qv_WAD_SeekEntry(handle, static_cast<std::int32_t>(handle->size / 2), 0);
    qv_WAD_ReadEntryData(handle, buffer.data(), 1, 4096);
    qv_WAD_SeekEntry(handle, 3, 0);
    qv_WAD_ReadEntryData(handle, buffer.data(), 4, 100);
}

// Reads entries two ways, through a handle and whole by index. The record carries the search from
// one find to the next, so both calls must get the same object.
void QvFuzzWadWalk(qvWADArchive* archive) {
    qvWADFindRecord record;
    std::uint32_t seen = 0;
    for (qvWADFindRecord* r = qv_WAD_FindFirstEntry(archive, &record); r && seen < kQvFuzzWadMaxEntries;
         r = qv_WAD_FindNextEntry(archive, &record), ++seen) {
        // The search is limited to the array's size, so the check itself cannot run off a path
        // that lacks its zero.
        if (!std::memchr(r->path, 0, sizeof r->path)) qv_fuzz::Fail("an enumerated path is not terminated");
        const qvWADEntry* entry = qv_WAD_FlatEntry(archive, r->index);
        if (!entry) qv_fuzz::Fail("an enumerated entry is not in the flat index");
        qvFileHandle* handle = qv_WAD_OpenEntry(archive, qv_WAD_EntryDataOffset(archive, entry), entry->size, nullptr);
        if (handle) {
            // Stored entries are left out, as the test compares packed size with unpacked size and
            // only inflating makes the two differ.
            if ((handle->entry_flags & kQvFileFlag_Compressed) && !qv_Zlib_ClaimPossible(entry->size, handle->size))
                qv_fuzz::Fail("an entry handle claims more than its data can inflate to");
            QvFuzzWadReadHandle(handle);
            qv_WAD_CloseEntry(handle);
        }
        const std::uint32_t size = qv_WAD_EntryUncompressedSize(archive, r->index);
        // The size derives from the archive's own bytes, so it is bounded before anything is
        // allocated from it. The extra byte gives an empty entry a one-byte buffer instead of
        // none.
        if (size <= kQvFuzzWadMaxRead) {
            std::vector<unsigned char> whole(size + 1);
            qv_WAD_ReadEntry(archive, r->index, whole.data());
        }
    }
}

void QvFuzzWadWhole(const char* path) {
    qvWADWhole whole;
    if (qv_WAD_LoadWhole(path, &whole) != 0) return;
    qvWADWholeNode node;
    // The count ends the walk even if the nodes of a malformed file never run out.
    for (std::uint32_t n = 0; n < 4096 && qv_WAD_NextNode(&whole, &node); ++n) {
        if (!std::memchr(node.path, 0, sizeof node.path)) qv_fuzz::Fail("a whole-form path is not terminated");
    }
    qv_WAD_FreeWhole(&whole);
}

std::vector<std::string> QvFuzzWadSeeds() {
    using qv_wad_test::Entry;
    std::vector<std::string> seeds;
    for (const std::uint16_t version : {0x0202, 0x0201, 0x0200, 0x0101, 0x0100}) {
        qv_wad_test::WadLayout layout;
        layout.version = version;
        layout.flags = version >= 0x0200 ? 0x202 : 0;
        layout.extra = "EX";
        qv_wad_test::WadFolderLayout inner{"B", {}, {Entry("TWO", "second entry", true)}};
        qv_wad_test::WadFolderLayout outer{"A", {inner}, {Entry("ONE", std::string(3000, 'o'), true)}};
        layout.root.folders = {outer};
        qv_wad_test::WadEntryLayout dated = Entry("TOP", "top level", false);
        dated.stamp = true;
        dated.stamp1 = 3;
        dated.stamp2 = 4;
        dated.at = {0, 0};
        layout.root.entries = {dated};
        seeds.push_back(qv_wad_test::WriteWad(layout));
    }
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzWadSeeds());
    qv_File_Init();
    qv_fuzz::SilenceLog();
    qv_WAD_SetSignatureCheck(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built before the handles are counted, so nothing its construction opens can pass for a leak.
    static const qv_fuzz::ScratchFile scratch(".wad");
    const int handles = qv_File_HandlesInUse();
    if (qvWADArchive* archive = qv_WAD_OpenFromMemory("fuzz", data, size)) {
        QvFuzzWadWalk(archive);
        qv_WAD_Close(archive);
    }
    if (scratch.Write(data, size)) {
        if (qvWADArchive* archive = qv_WAD_Open(scratch.Path())) {
            QvFuzzWadWalk(archive);
            qv_WAD_Close(archive);
        }
        // Runs even when the open above refused the file, since this reader parses the bytes by
        // itself.
        QvFuzzWadWhole(scratch.Path());
    }
    // Must come before the counts are compared, or a handle still held by a current archive would
    // be reported as left open.
    qv_WAD_CloseCurrent();
    if (qv_File_HandlesInUse() != handles) qv_fuzz::Fail("a file handle was left open");
    return 0;
}
