// Fuzzes the ZIP pre-load reader with arbitrary bytes taken as a whole archive: the table of contents is
// loaded (refusals report and continue), then every entry is read whole, loaded, and opened by its path
// and read in pieces with seeks behind, inside and past it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip/qv_ZipPreLoad.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"
#include "fuzz/qv_FuzzSupport.h"
#include "tests/engine/files/zip_test_writer.h"

namespace {

// Writes each input to a scratch file, adds it as an archive, walks its entries twice, and unloads
// everything before returning. The first walk goes by index; the second collects paths through a
// callback and opens each one by path. The process lives on between inputs, so the closing checks
// abort if anything is left behind that the next input would inherit.
constexpr int kQvFuzzPreloadMaxEntries = 64;
// Inclusive limit: an entry of exactly 1048576 bytes is still read, one byte more is not.
constexpr std::uint32_t kQvFuzzPreloadMaxEntryBytes = 1 << 20;

int QvFuzzPreloadVisit(const char* name, void* user, void*) {
    auto* names = static_cast<std::vector<std::string>*>(user);
    // Names past the cap are dropped while the walk goes on; each kept name is copied into a
    // string.
    if (names->size() < static_cast<std::size_t>(kQvFuzzPreloadMaxEntries)) names->push_back(name);
    return 0;
}

void QvFuzzPreloadPieces(const std::string& path) {
    qvFileHandle* handle = qv_ZipPreLoad_Open(path.c_str(), "rb");
    if (!handle) return;
    if (handle->size <= kQvFuzzPreloadMaxEntryBytes) {
        static std::vector<unsigned char> buffer(70000);
        // Piece sizes run 1, 4, 13, 40, 121 and so on, capped at the buffer's 70000 bytes; the
        // loop ends at the first read that returns 0.
        std::size_t piece = 1;
        while (qv_ZipPreLoad_Read(buffer.data(), 1, piece, handle) != 0) piece = std::min(piece * 3 + 1, buffer.size());
        qv_ZipPreLoad_Seek(handle, static_cast<std::int32_t>(handle->size / 2), SEEK_SET);
        qv_ZipPreLoad_Read(buffer.data(), 1, 4096, handle);
        // Four-byte items from offset 3 can end in a partial item: a 12-byte entry has 9 bytes
        // left, two items and one byte over.
        qv_ZipPreLoad_Seek(handle, 3, SEEK_SET);
        qv_ZipPreLoad_Read(buffer.data(), 4, 100, handle);
        // In an entry shorter than 5 bytes this target lies before the start.
        qv_ZipPreLoad_Seek(handle, -5, SEEK_END);
        qv_ZipPreLoad_Read(buffer.data(), 1, 4096, handle);
        qv_ZipPreLoad_Seek(handle, 0, SEEK_SET);
        qv_ZipPreLoad_Read(buffer.data(), 1, 1000, handle);
    }
    qv_ZipPreLoad_Tell(handle);
    qv_ZipPreLoad_Close(handle);
}

std::vector<std::string> QvFuzzPreloadSeeds() {
    using qv_zip_test::Entry;
    qv_zip_test::TestArchive mixed;
    mixed.entries.push_back(Entry("data/stored.txt", "stored bytes"));
    // Larger than the 70000-byte read buffer, so no single read can cover it.
    mixed.entries.push_back(Entry("data/deflated.bin", qv_zip_test::SampleBytes(120000), 8));
    mixed.entries.push_back(Entry("small.txt", qv_zip_test::SampleBytes(3000), 8));
    qv_zip_test::TestArchive unsafe;
    unsafe.entries.push_back(Entry("../outside.txt", "x"));
    unsafe.entries.push_back(Entry("dir/", ""));
    return {qv_zip_test::WriteZip(mixed), qv_zip_test::WriteZip(unsafe), qv_zip_test::WriteZip({})};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Ends the process here when seeds were asked for, before the file layer starts.
    qv_fuzz::WriteSeedsIfAsked(QvFuzzPreloadSeeds());
    qv_File_Init();
    qv_fuzz::SilenceLog();
    qv_SetContinueAfterError(true);  // an invalid archive is reported and refused, not raised
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const qv_fuzz::ScratchFile scratch(".zip");
    if (!scratch.Write(data, size)) return 0;
    const int slots_before = qv_File_HandlesInUse();
    if (qvPreloadZip* archive = qv_ZipPreLoad_Add(scratch.Path())) {
        const std::int32_t count = qv_ZipPreLoad_EntryCount(archive);
        for (std::int32_t i = 0; i < count && i < kQvFuzzPreloadMaxEntries; ++i) {
            char name[kQvPreloadPathChars];
            qv_ZipPreLoad_EntryName(archive, i, name);
            if (qv_ZipPreLoad_EntrySize(archive, i) > kQvFuzzPreloadMaxEntryBytes) continue;
            std::uint32_t loaded = 0;
            qv_Mem_Free(qv_ZipPreLoad_LoadEntry(archive, i, &loaded));
        }
        std::vector<std::string> names;
        // Opening waits until the walk is over, so no handle is opened from inside the callback.
        qv_ZipPreLoad_ForEach(&names, QvFuzzPreloadVisit, nullptr);
        for (const std::string& name : names) QvFuzzPreloadPieces(name);
    }
    // Also runs when the archive was refused.
    if (!qv_ZipPreLoad_UnloadAll()) std::abort();  // every entry handle was closed
    if (qv_File_HandlesInUse() != slots_before) {
        std::fprintf(stderr, "file handle slots leaked: %d in use, %d before\n", qv_File_HandlesInUse(), slots_before);
        std::abort();
    }
    return 0;
}
