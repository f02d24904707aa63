// Fuzzes the ZIP-format archive reader with arbitrary bytes taken as a whole archive, both ways the
// engine reads one: from an image in memory (registered, so that its entries are read from memory too)
// and from a file on disk. Each way walks the central directory (extras and comments copied), checks
// every entry name, and opens every entry plainly and directly ('@'), reading it in pieces, seeking
// inside and past it, rewinding and reading again, with the CRC check on for every other entry.
// Properties checked: no file handle is left behind; a deflated entry of an image that opens directly
// also opens streaming unless its size is more than deflate can unpack its data to.
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip/qv_ZipArchive.h"
#include "engine/files/zip/qv_ZipEntry.h"
#include "engine/files/zip/qv_ZipEntryName.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "engine/files/zip/qv_Zlib.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// At most this many entries are opened per archive, and this many bytes read from each: a deflate
// stream may legitimately claim gigabytes.
constexpr int kQvFuzzZipMaxEntries = 64;
constexpr std::size_t kQvFuzzZipMaxRead = 1 << 20;

const char* const kQvFuzzZipImageName = "fuzz_image.zad";


// Reads to the end in pieces (bounded), then seeks about and reads again.
void QvFuzzZipReadEntry(qvFileHandle* handle, std::uint32_t uncompressed_size) {
    static std::vector<unsigned char> buffer(70000);
    std::size_t total = 0;
    std::size_t piece = 1;
    while (total < kQvFuzzZipMaxRead) {
        const std::size_t got = qv_ZipEntry_Read(buffer.data(), 1, piece, handle);
        if (got == 0) break;
        total += got;
        piece = std::min(piece * 3 + 1, buffer.size());
    }
    qv_ZipEntry_Tell(handle);
    // A read behind the stream restarts it; a read ahead skips forward; a read past the end gives 0.
    qv_ZipEntry_Seek(handle, static_cast<std::int32_t>(uncompressed_size / 2), 0);
    qv_ZipEntry_Read(buffer.data(), 1, 4096, handle);
    qv_ZipEntry_Seek(handle, 3, 0);
    qv_ZipEntry_Read(buffer.data(), 4, 100, handle);
    qv_ZipEntry_Seek(handle, -5, 2);
    qv_ZipEntry_Read(buffer.data(), 1, 4096, handle);
    qv_ZipEntry_Seek(handle, 100, 1);
    qv_ZipEntry_Read(buffer.data(), 1, 16, handle);
    qv_ZipEntry_Rewind(handle);
    qv_ZipEntry_Read(buffer.data(), 1, 1000, handle);
}

// Walks the archive and reads its entries; path is where the entries are read from, file (null for an
// image) an open handle on it for the local headers.
void QvFuzzZipWalk(QV::CZAD_File* archive, const char* path, qvFileHandle* file) {
    archive->GetEndRecord();
    qvZipEntryInfo info;
    int opened = 0;
    for (int pass = 0; pass < 2; ++pass) {
        archive->RestartEntries();
        while (archive->NextEntry(&info, pass == 0)) {
            qv_Zip_CheckEntryName(*archive, info);
            archive->ReadLocalHeader(info.local_header_offset, file);
            if (pass == 1 || opened >= kQvFuzzZipMaxEntries) continue;
            qvZipEntry entry = qv_Zip_EntryFromInfo(path, archive->DataOffset(info), info, opened & 2 ? 1u : 0u);
            entry.check_crc = (opened & 1) != 0;
            ++opened;
            bool streamed = false;
            for (const char* mode : {"rb", "rb@"}) {
                qvFileHandle* handle = qv_ZipEntry_Open(&entry, mode);
                if (!handle) continue;
                streamed = streamed || mode[2] != '@';
                QvFuzzZipReadEntry(handle, entry.uncompressed_size);
                qv_ZipEntry_GetRestartCount(handle);
                qv_ZipEntry_Close(handle);
                // A deflated entry of an image whose data are there (its direct open found them) streams
                // whenever deflate can unpack its data to its size, however far that is.
                if (!file && mode[2] == '@' && !streamed && entry.method != 0 && entry.method != 56 &&
                    entry.uncompressed_size != 0xFFFFFFFFu && qv_Zlib_ClaimPossible(entry.compressed_size, entry.uncompressed_size))
                    qv_fuzz::Fail("a deflated entry that deflate can unpack to its size does not open");
            }
        }
    }
}

// ---- Seeds ---------------------------------------------------------------------------------------------

struct QvFuzzZipSeedEntry {
    std::string name;
    std::string data;
    std::uint16_t method;  // 0 stored, 8 raw deflate, 56 LZ4
    std::uint16_t flags;   // 0x100: the directory's offset field holds the data offset
};

std::string QvFuzzZipPack(const QvFuzzZipSeedEntry& entry) {
    if (entry.method == 8) {
        z_stream z{};
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&z, static_cast<uLong>(entry.data.size())), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.data.data()));
        z.avail_in = static_cast<uInt>(entry.data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }
    if (entry.method == 56) {
        std::string out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(entry.data.size()))), '\0');
        const int size = LZ4_compress_default(entry.data.data(), out.data(), static_cast<int>(entry.data.size()),
                                              static_cast<int>(out.size()));
        out.resize(static_cast<std::size_t>(size > 0 ? size : 0));
        return out;
    }
    return entry.data;
}

// A ZAD archive: local headers without extra fields, the data, the central directory, the end record.
std::string QvFuzzZipWriteArchive(const std::vector<QvFuzzZipSeedEntry>& entries, const std::string& comment) {
    using qv_fuzz::PutU16;
    using qv_fuzz::PutU32;
    std::string out;
    std::vector<std::uint32_t> header_offsets, data_offsets, packed_sizes, crcs;
    for (const QvFuzzZipSeedEntry& entry : entries) {
        const std::string packed = QvFuzzZipPack(entry);
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
        header_offsets.push_back(static_cast<std::uint32_t>(out.size()));
        PutU32(out, 0x04034b50);
        PutU16(out, 20);
        PutU16(out, entry.flags);
        PutU16(out, entry.method);
        PutU16(out, 0x6000);
        PutU16(out, 0x5A21);
        PutU32(out, crc);
        PutU32(out, static_cast<std::uint32_t>(packed.size()));
        PutU32(out, static_cast<std::uint32_t>(entry.data.size()));
        PutU16(out, static_cast<std::uint32_t>(entry.name.size()));
        PutU16(out, 0);
        out += entry.name;
        data_offsets.push_back(static_cast<std::uint32_t>(out.size()));
        packed_sizes.push_back(static_cast<std::uint32_t>(packed.size()));
        crcs.push_back(crc);
        out += packed;
    }
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QvFuzzZipSeedEntry& entry = entries[i];
        PutU32(out, 0x02014b50);
        PutU16(out, 0x031E);
        PutU16(out, 20);
        PutU16(out, entry.flags);
        PutU16(out, entry.method);
        PutU16(out, 0x6000);
        PutU16(out, 0x5A21);
        PutU32(out, crcs[i]);
        PutU32(out, packed_sizes[i]);
        PutU32(out, static_cast<std::uint32_t>(entry.data.size()));
        PutU16(out, static_cast<std::uint32_t>(entry.name.size()));
        PutU16(out, i == 0 ? 4u : 0u);
        PutU16(out, i == 0 ? 2u : 0u);
        PutU16(out, 0);
        PutU16(out, 0);
        PutU32(out, 0x81A40000u);
        PutU32(out, (entry.flags & 0x100) ? data_offsets[i] : header_offsets[i]);
        out += entry.name;
        if (i == 0) out += "EXTRcm";  // extra field, then comment
    }
    const auto directory_size = static_cast<std::uint32_t>(out.size()) - directory_offset;
    PutU32(out, 0x06054b50);
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, static_cast<std::uint32_t>(entries.size()));
    PutU16(out, static_cast<std::uint32_t>(entries.size()));
    PutU32(out, directory_size);
    PutU32(out, directory_offset);
    PutU16(out, static_cast<std::uint32_t>(comment.size()));
    out += comment;
    return out;
}

std::vector<std::string> QvFuzzZipSeeds() {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i % 17) + " of the sample text\n";
    // A table of repeated rows over 1 MiB, which deflates some 330 to one: it must open and stream.
    std::string table;
    for (int i = 0; table.size() < (3u << 20) / 2; ++i)
        table += "row " + std::to_string(i / 400) + ": grip = 0.80, speed = 120.0, name = \"wheel\"\n";
    return {
        QvFuzzZipWriteArchive({{"tables\\rows.txt", table, 8, 0}}, ""),
        QvFuzzZipWriteArchive({{"data\\stored.txt", "stored bytes", 0, 0},
                               {"data\\deflated.txt", text, 8, 0},
                               {"data\\lz4.bin", text, 56, 0}},
                              "archive comment"),
        QvFuzzZipWriteArchive({{"a.txt", text.substr(0, 200), 8, 0x100}, {"b/c.txt", "", 0, 0}}, ""),
        QvFuzzZipWriteArchive({{"..\\outside.txt", "x", 0, 0}}, ""),
        QvFuzzZipWriteArchive({}, ""),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzZipSeeds());
    qv_File_Init();
    qv_fuzz::SilenceLog();
    qv_ZipEntry_SetBackingTable(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int slots_before = qv_File_HandlesInUse();
    // From memory: the image stays the fuzzer's (registered as not owned) and is removed before return.
    {
        std::unique_ptr<QV::CZAD_File> archive(qv_Zip_OpenArchiveMemory(data, kQvFuzzZipImageName, size));
        qv_ZipMemoryArchives_Add(kQvFuzzZipImageName, const_cast<std::uint8_t*>(data), size, true);
        QvFuzzZipWalk(archive.get(), kQvFuzzZipImageName, nullptr);
        qv_ZipMemoryArchives_Remove(kQvFuzzZipImageName);
    }
    // From a file.
    static const qv_fuzz::ScratchFile scratch(".zad");
    if (scratch.Write(data, size)) {
        std::unique_ptr<QV::CZAD_File> archive(qv_Zip_OpenArchiveFile(scratch.Path()));
        qvFileHandle* handle = qv_FOpen(scratch.Path(), "rb");
        QvFuzzZipWalk(archive.get(), scratch.Path(), handle);
        if (handle) qv_FClose(handle);
    }
    // Every entry and archive handle must have gone back to the pool.
    if (qv_File_HandlesInUse() != slots_before) {
        std::fprintf(stderr, "file handle slots leaked: %d in use, %d before\n", qv_File_HandlesInUse(), slots_before);
        std::abort();
    }
    return 0;
}
