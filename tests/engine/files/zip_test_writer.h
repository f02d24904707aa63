// A small writer of ZIP-layout archives for the archive tests: stored (0), raw deflate (8) and LZ4 (56)
// entries, general-purpose flag 0x100 (the offset field then holds the data offset), entry and archive
// comments, extra fields, and knobs that break an archive on purpose (sizes, cut data, a wrong directory).
#pragma once

#include <lz4.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/platform/qv_ByteWriter.h"

namespace qv_zip_test {

struct TestEntry {
    std::string name;
    std::string data;             // the entry's uncompressed bytes
    std::uint16_t method = 0;     // 0 stored, 8 raw deflate, 56 LZ4
    std::uint16_t flags = 0;      // 0x100: the directory's offset field holds the data offset
    std::string extra;            // extra field of the directory entry
    std::string local_extra;      // extra field of the local header (zip tools write one the directory lacks)
    std::string comment;          // comment of the directory entry
    // Knobs applied after compression.
    std::optional<std::uint32_t> uncompressed_size_field;
    std::optional<std::uint32_t> compressed_size_field;
    std::optional<std::uint16_t> name_length_field;  // the directory entry's name length
    std::optional<std::size_t> keep_compressed;      // store only this many compressed bytes
    std::optional<std::string> compressed_override;  // store these bytes as the compressed data

    TestEntry& Flags(std::uint16_t value) { flags = value; return *this; }
    TestEntry& Extra(std::string value) { extra = std::move(value); return *this; }
    TestEntry& LocalExtra(std::string value) { local_extra = std::move(value); return *this; }
    TestEntry& Comment(std::string value) { comment = std::move(value); return *this; }
    TestEntry& UncompressedField(std::uint32_t value) { uncompressed_size_field = value; return *this; }
    TestEntry& CompressedField(std::uint32_t value) { compressed_size_field = value; return *this; }
    TestEntry& NameLengthField(std::uint16_t value) { name_length_field = value; return *this; }
    TestEntry& KeepCompressed(std::size_t value) { keep_compressed = value; return *this; }
    TestEntry& CompressedOverride(std::string value) { compressed_override = std::move(value); return *this; }
};

inline TestEntry Entry(std::string name, std::string data, std::uint16_t method = 0) {
    TestEntry entry;
    entry.name = std::move(name);
    entry.data = std::move(data);
    entry.method = method;
    return entry;
}

struct TestArchive {
    std::vector<TestEntry> entries;
    std::string comment;                               // archive comment (after the end record)
    std::string leading;                               // bytes before the first local header
    std::optional<std::uint32_t> directory_offset_field;
    std::optional<std::uint32_t> directory_size_field;
};

// Where the writer put an entry.
struct WrittenEntry {
    std::uint32_t local_header_offset = 0;
    std::uint32_t data_offset = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t crc32 = 0;
};

using QV::PutU16;
using QV::PutU32;

// Raw deflate (no zlib header), window bits -15.
inline std::string Deflate(const std::string& data, int level = Z_DEFAULT_COMPRESSION) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string CompressLZ4(const std::string& data) {
    std::string out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(data.size()))), '\0');
    const int size = LZ4_compress_default(data.data(), out.data(), static_cast<int>(data.size()), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(size));
    return out;
}

inline std::uint32_t Crc32Of(const std::string& data) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string Compress(const TestEntry& entry) {
    if (entry.compressed_override) return *entry.compressed_override;
    std::string packed = entry.method == 0    ? entry.data
                         : entry.method == 56 ? CompressLZ4(entry.data)
                                              : Deflate(entry.data);
    if (entry.keep_compressed && *entry.keep_compressed < packed.size()) packed.resize(*entry.keep_compressed);
    return packed;
}

// Writes the archive: local headers and data, the central directory, the end record.
inline std::string WriteZip(const TestArchive& archive, std::vector<WrittenEntry>* layout = nullptr) {
    constexpr std::uint16_t kDosTime = 0x6000;  // 12:00:00
    constexpr std::uint16_t kDosDate = 0x5A21;  // 2025-01-01
    std::string out = archive.leading;
    std::vector<WrittenEntry> written;
    for (const TestEntry& entry : archive.entries) {
        const std::string packed = Compress(entry);
        WrittenEntry w;
        w.local_header_offset = static_cast<std::uint32_t>(out.size());
        w.compressed_size = entry.compressed_size_field.value_or(static_cast<std::uint32_t>(packed.size()));
        w.crc32 = Crc32Of(entry.data);
        const std::uint32_t uncompressed = entry.uncompressed_size_field.value_or(static_cast<std::uint32_t>(entry.data.size()));
        PutU32(out, 0x04034b50);
        PutU16(out, 20);
        PutU16(out, entry.flags);
        PutU16(out, entry.method);
        PutU16(out, kDosTime);
        PutU16(out, kDosDate);
        PutU32(out, w.crc32);
        PutU32(out, w.compressed_size);
        PutU32(out, uncompressed);
        PutU16(out, static_cast<std::uint32_t>(entry.name.size()));
        PutU16(out, static_cast<std::uint32_t>(entry.local_extra.size()));
        out += entry.name;
        out += entry.local_extra;
        w.data_offset = static_cast<std::uint32_t>(out.size());
        out += packed;
        written.push_back(w);
    }
    const std::uint32_t directory_offset = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const TestEntry& entry = archive.entries[i];
        const WrittenEntry& w = written[i];
        PutU32(out, 0x02014b50);
        PutU16(out, 0x031E);  // made by: Unix, 3.0
        PutU16(out, 20);
        PutU16(out, entry.flags);
        PutU16(out, entry.method);
        PutU16(out, kDosTime);
        PutU16(out, kDosDate);
        PutU32(out, w.crc32);
        PutU32(out, w.compressed_size);
        PutU32(out, entry.uncompressed_size_field.value_or(static_cast<std::uint32_t>(entry.data.size())));
        PutU16(out, entry.name_length_field.value_or(static_cast<std::uint16_t>(entry.name.size())));
        PutU16(out, static_cast<std::uint32_t>(entry.extra.size()));
        PutU16(out, static_cast<std::uint32_t>(entry.comment.size()));
        PutU16(out, 0);
        PutU16(out, 0);
        PutU32(out, 0x81A40000u);  // -rw-r--r--
        PutU32(out, (entry.flags & 0x100) ? w.data_offset : w.local_header_offset);
        out += entry.name;
        out += entry.extra;
        out += entry.comment;
    }
    const std::uint32_t directory_size = static_cast<std::uint32_t>(out.size()) - directory_offset;
    PutU32(out, 0x06054b50);
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, static_cast<std::uint32_t>(archive.entries.size()));
    PutU16(out, static_cast<std::uint32_t>(archive.entries.size()));
    PutU32(out, archive.directory_size_field.value_or(directory_size));
    PutU32(out, archive.directory_offset_field.value_or(directory_offset));
    PutU16(out, static_cast<std::uint32_t>(archive.comment.size()));
    out += archive.comment;
    if (layout) *layout = written;
    return out;
}

// Bytes that compress somewhat: text-like runs with some variety, the same for the same seed.
inline std::string SampleBytes(std::size_t size, std::uint32_t seed = 1) {
    std::string out(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 214013u + 2531011u;
        const std::uint32_t r = (state >> 16) & 0x7FFF;
        out[i] = (r % 7 == 0) ? static_cast<char>(r & 0xFF) : static_cast<char>('a' + (i / 13 + r % 5) % 26);
    }
    return out;
}

// An honest text that packs far better than most data: a table whose rows repeat, numbered in runs of
// 400. Deflated at the default level it packs about 330 to one (18 MB to some 54 KB), as zip tools
// write such a file.
inline std::string PackableText(std::size_t size) {
    std::string out;
    out.reserve(size + 64);
    char row[64];
    for (std::size_t i = 0; out.size() < size; ++i) {
        const int length = std::snprintf(row, sizeof row, "row %08zu: grip = 0.80, speed = 120.0, name = \"wheel\"\n", i / 400);
        out.append(row, static_cast<std::size_t>(length));
    }
    out.resize(size);
    return out;
}

}  // namespace qv_zip_test
