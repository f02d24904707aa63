// Archive entries as kind-2 file handles: stored, deflated and LZ4 entries read back byte-exact from a
// file and from a registered image; seeking (restart behind the stream, skip ahead of it); the special
// entries (flag 0x100, unknown size); broken data failing cleanly; direct '@' handles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/files/io/qv_DiskFile.h"
#include "engine/files/zip/qv_ZipEntry.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "zip_test_support.h"

namespace {

using qv_files_test::LogCapture;
using qv_zip_test::ReadToEnd;
using qv_zip_test::SampleBytes;
using qv_zip_test::Entry;
using qv_zip_test::TestArchive;
using qv_zip_test::TestEntry;
using qv_zip_test::WriteZip;

// The tests share one path: Mount writes an archive and returns its entries by name,
// qv_ZipEntry_Open turns an entry into a handle, and Read, Seek and Tell work on that handle until
// Close. Registered images outlive the handles, so tests that run several rounds clear them
// between or after the rounds.
class ZipEntry : public qv_zip_test::ZipFixture {
protected:
    // Writes the archive and, with in_image, registers a copy of it as a memory image as well.
    std::map<std::string, qvZipEntry> Mount(const TestArchive& zip, bool in_image, const std::string& name = "entries.zad") {
        const std::string bytes = WriteZip(zip);
        const std::string path = WriteFile(name, bytes);
        // The entries are listed before the image is registered, so their offsets come from the
        // file in both modes. They hold for the image too, because it is a byte-for-byte copy.
        // Registering it under the same path is what makes a later open use memory.
        auto entries = EntriesOf(path);
        if (in_image) qv_ZipMemoryArchives_Add(path.c_str(), qv_zip_test::HeapImage(bytes), bytes.size(), false);
        return entries;
    }
};

const std::string kBig = SampleBytes(300000, 7);  // larger than the discard and input buffers together

// One large and one empty entry for each method: 0 stored, 8 deflated, 56 LZ4. The "empty" prefix
// matters, because the read-back test uses it to tell which contents to expect.
TestArchive ThreeMethods() {
    TestArchive zip;
    zip.entries = {Entry("stored.bin", kBig),
                   Entry("deflated.bin", kBig, 8),
                   Entry("lz4.bin", kBig, 56),
                   Entry("empty_stored", ""),
                   Entry("empty_deflated", "", 8),
                   Entry("empty_lz4", "", 56)};
    return zip;
}

TEST_F(ZipEntry, StoredDeflatedAndLZ4EntriesReadBackByteExact) {
    for (const bool in_image : {false, true}) {
        auto entries = Mount(ThreeMethods(), in_image);
        for (const auto& [name, entry] : entries) {
            const std::string expected = name.rfind("empty", 0) == 0 ? std::string() : kBig;
            // The piece sizes hit different ends of the 300000 bytes. 1 << 20 asks for more than
            // there is in one request; 65536 goes in four times and leaves 37856; 1000 divides
            // evenly, so the last full piece stops exactly at the end; 7 leaves a single byte.
            for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{65536}, std::size_t{1000}, std::size_t{7}}) {
                if (piece == 7 && !expected.empty() && name != "deflated.bin") continue;  // slow pieces once is enough
                qvFileHandle* handle = qv_ZipEntry_Open(&entry, "rb");
                ASSERT_NE(handle, nullptr) << name;
                EXPECT_EQ(handle->kind, kQvFileKind_ZipEntry);
                EXPECT_EQ(handle->size, expected.size());
                // Compared inside the macro so that a mismatch prints false and not 300000 bytes
                // of data.
                EXPECT_EQ(ReadToEnd(handle, piece) == expected, true) << name << " in pieces of " << piece
                                                                       << (in_image ? " from the image" : " from the file");
                EXPECT_EQ(qv_ZipEntry_Tell(handle), expected.size());
                EXPECT_EQ(qv_ZipEntry_Close(handle), 0);
            }
        }
        // Runs after the handles are closed, so no open handle is reading from an image when it
        // goes.
        qv_ZipMemoryArchives_Clear();
    }
}

TEST_F(ZipEntry, AHandleRecordsItsVariantInItsFields) {
    TestArchive zip = ThreeMethods();
    auto entries = Mount(zip, false);
    struct Case {
        const char* name;
        std::uint32_t source_flags;
        std::uint32_t flags;
        bool stream;
        bool block;
    };
    // The 0x10000000 bit is what separates compressed from stored, and source flag 0x2 sets it
    // even for a stored entry. Stored and deflated entries carry a stream state; an LZ4 entry has
    // a memory block instead, since it is decoded as a whole when opened.
    const Case cases[] = {
        {"stored.bin", 0, 0x20000000u, true, false},
        {"stored.bin", 0x2, 0x30000000u, true, false},  // the content source marks the archive compressed
        {"deflated.bin", 0, 0x30000000u, true, false},
        {"lz4.bin", 0, 0x30000000u, false, true},
    };
    for (const Case& c : cases) {
        // A copy, so that the changed source_flags do not reach the map and the cases that follow.
        qvZipEntry entry = entries.at(c.name);
        entry.source_flags = c.source_flags;
        qvFileHandle* handle = qv_ZipEntry_Open(&entry, "rb");
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->entry_flags, c.flags) << c.name;
        EXPECT_EQ(handle->stream_state != nullptr, c.stream) << c.name;
        EXPECT_EQ(handle->memory_block != nullptr, c.block) << c.name;
        EXPECT_NE(handle->source, nullptr) << c.name;  // the archive file
        // data_word holds the uncompressed size here. On the inner handle of a direct entry the
        // same field holds the data offset, so its meaning depends on the handle.
        EXPECT_EQ(handle->data_word, kBig.size());
        EXPECT_EQ(handle->asynchronous, 0);
        qv_ZipEntry_Close(handle);
    }
}

// Read takes its arguments in the order of fread (buffer, element size, count, handle) and returns
// whole elements, not bytes. Origins are those of fseek: 0 start, 1 current, 2 end.
TEST_F(ZipEntry, ARequestPastTheEndReturnsOnlyTheRest) {
    auto entries = Mount(ThreeMethods(), false);
    for (const char* name : {"stored.bin", "deflated.bin", "lz4.bin"}) {
        qvFileHandle* handle = qv_ZipEntry_Open(&entries.at(name), "rb");
        ASSERT_NE(handle, nullptr);
        qv_ZipEntry_Seek(handle, -10, 2);
        char buffer[100];
        EXPECT_EQ(qv_ZipEntry_Read(buffer, 1, sizeof buffer, handle), 10u) << name;
        EXPECT_EQ(std::string(buffer, 10), kBig.substr(kBig.size() - 10)) << name;
        // At the end a further read gives 0, and so a loop that reads until 0 stops.
        EXPECT_EQ(qv_ZipEntry_Read(buffer, 1, sizeof buffer, handle), 0u) << name;
        // Whole elements only: 3 elements of 4 bytes fit in the last 12.
        qv_ZipEntry_Seek(handle, -14, 2);
        // 14 bytes remain and 40 are asked for. 14 / 4 gives 3 elements, so 12 bytes are consumed
        // and the position stops 2 before the end; the incomplete fourth element is left unread.
        EXPECT_EQ(qv_ZipEntry_Read(buffer, 4, 10, handle), 3u) << name;
        EXPECT_EQ(qv_ZipEntry_Tell(handle), kBig.size() - 2) << name;
        qv_ZipEntry_Close(handle);
    }
}

// Deflate data can only be decoded forwards. A seek just moves the wanted position, and the next
// read brings the stream there: by decoding and throwing away bytes if the target lies ahead, or
// by starting from the first byte if it lies behind. The restart count makes that cost visible.
TEST_F(ZipEntry, ADeflatedEntryRestartsOnlyWhenAReadGoesBackwards) {
    auto entries = Mount(ThreeMethods(), false);
    qvFileHandle* handle = qv_ZipEntry_Open(&entries.at("deflated.bin"), "rb");
    ASSERT_NE(handle, nullptr);
    std::string buffer(20000, '\0');

    // Ahead of the stream: skipped through the discard buffer, no restart.
    ASSERT_EQ(qv_ZipEntry_Read(buffer.data(), 1, 1000, handle), 1000u);
    // The stream stands at 1000, so 249000 bytes are decoded and dropped before the read delivers
    // any.
    qv_ZipEntry_Seek(handle, 250000, 0);
    ASSERT_EQ(qv_ZipEntry_Read(buffer.data(), 1, 20000, handle), 20000u);
    EXPECT_EQ(buffer, kBig.substr(250000, 20000));
    EXPECT_EQ(qv_ZipEntry_GetRestartCount(handle), 0u);

    // Behind it: one restart, the same bytes.
    qv_ZipEntry_Seek(handle, -200000, 1);
    // The last read ended at 270000, and 270000 - 200000 is 70000. Tell gives the new position at
    // once, before the stream has moved.
    EXPECT_EQ(qv_ZipEntry_Tell(handle), 70000u);
    ASSERT_EQ(qv_ZipEntry_Read(buffer.data(), 1, 20000, handle), 20000u);
    EXPECT_EQ(buffer, kBig.substr(70000, 20000));
    EXPECT_EQ(qv_ZipEntry_GetRestartCount(handle), 1u);
    // The stream stands at 90000 by now, so going back to 0 costs the second restart.
    qv_ZipEntry_Rewind(handle);
    EXPECT_EQ(ReadToEnd(handle, 65536) == kBig, true);
    EXPECT_EQ(qv_ZipEntry_GetRestartCount(handle), 2u);
    qv_ZipEntry_Close(handle);
}

TEST_F(ZipEntry, AnLZ4EntrySeeksWithinItsBlock) {
    auto entries = Mount(ThreeMethods(), false);
    qvFileHandle* handle = qv_ZipEntry_Open(&entries.at("lz4.bin"), "rb");
    ASSERT_NE(handle, nullptr);
    const std::uint32_t size = static_cast<std::uint32_t>(kBig.size());
    struct Step {
        std::int32_t offset;
        int origin;
        std::uint32_t tell;
    };
    // The steps build on each other, because origin 1 starts from where the step before ended.
    // With 300000 bytes: 299990, then 299995, then 300095 clamped to 300000, then a negative
    // target clamped to 0. Reordering them changes the expected positions.
    const Step steps[] = {
        {-10, 2, size - 10}, {5, 1, size - 5}, {100, 1, size},  // clamped at the end
        {-1000000, 1, 0},                                     // clamped at the start
        {1234, 0, 1234},     {100, 2, size},
    };
    for (const Step& s : steps) {
        // A clamped seek still reports success, so callers learn the real position from Tell only.
        EXPECT_EQ(qv_ZipEntry_Seek(handle, s.offset, s.origin), 0);
        EXPECT_EQ(qv_ZipEntry_Tell(handle), s.tell) << s.offset << "/" << s.origin;
        EXPECT_EQ(handle->position, s.tell);
    }
    qv_ZipEntry_Seek(handle, -10, 2);
    char tail[10];
    ASSERT_EQ(qv_ZipEntry_Read(tail, 1, 10, handle), 10u);
    EXPECT_EQ(std::string(tail, 10), kBig.substr(size - 10));
    qv_ZipEntry_Rewind(handle);
    EXPECT_EQ(qv_ZipEntry_Tell(handle), 0u);
    qv_ZipEntry_Close(handle);
}

// Normally the directory's offset leads to a local header, and the data begin after it. With flag
// 0x100 the offset is that of the data, and adding a header length would skip the entry's first
// bytes.
TEST_F(ZipEntry, Flag0x100PutsTheDataAtTheOffsetField) {
    TestArchive zip;
    zip.entries = {Entry("direct_stored", "stored at the offset").Flags(0x100),
                   Entry("direct_deflated", SampleBytes(10000, 3), 8).Flags(0x100)};
    std::vector<qv_zip_test::WrittenEntry> layout;
    // Called for the layout alone; Mount writes the same archive to disk.
    WriteZip(zip, &layout);
    for (const bool in_image : {false, true}) {
        auto entries = Mount(zip, in_image);
        for (std::size_t i = 0; i < zip.entries.size(); ++i) {
            const qvZipEntry& entry = entries.at(zip.entries[i].name);
            EXPECT_EQ(entry.data_offset, layout[i].data_offset);
            qvFileHandle* handle = qv_ZipEntry_Open(&entry, "rb");
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(ReadToEnd(handle, 4096), zip.entries[i].data);
            qv_ZipEntry_Close(handle);
        }
        qv_ZipMemoryArchives_Clear();
    }
}

// 0xFFFFFFFF in the uncompressed size means unknown. Without a size to decode to, the handle
// delivers the packed bytes unchanged, whatever the method, and clears the compressed flag so that
// its user can tell.
TEST_F(ZipEntry, AnUnknownUncompressedSizeIsReadAsStoredWithTheCompressedSize) {
    TestArchive zip;
    zip.entries = {Entry("unknown_stored", "the stored bytes").UncompressedField(0xFFFFFFFFu),
                   Entry("unknown_deflated", SampleBytes(5000, 4), 8).UncompressedField(0xFFFFFFFFu),
                   Entry("unknown_lz4", SampleBytes(5000, 5), 56).UncompressedField(0xFFFFFFFFu)};
    auto entries = Mount(zip, false);
    for (const TestEntry& written : zip.entries) {
        qvFileHandle* handle = qv_ZipEntry_Open(&entries.at(written.name), "rb");
        ASSERT_NE(handle, nullptr) << written.name;
        // What the handle should return: the bytes as they lie in the archive. For the stored
        // entry they equal the data.
        const std::string packed = qv_zip_test::Compress(written);
        EXPECT_EQ(handle->size, packed.size()) << written.name;
        EXPECT_EQ(handle->entry_flags & kQvFileFlag_Compressed, 0u) << written.name;
        EXPECT_EQ(ReadToEnd(handle, 1000), packed) << written.name;
        qv_ZipEntry_Close(handle);
    }
}

// A failed read is all or nothing: it returns 0 even if part of the data could be decoded, sets
// the last error, leaves the position at 0 and restarts the stream, so that the next read begins
// from a known state.
TEST_F(ZipEntry, ABrokenDeflateStreamFailsTheReadAndStartsAgainOnTheNext) {
    const std::string data = SampleBytes(200000, 6);
    const std::string packed = qv_zip_test::Deflate(data);
    struct Case {
        const char* what;
        TestEntry entry;
        const char* logged;
        bool prefix_readable;  // the data hold the entry's first 100 bytes
    };
    // The first three cases run out of input before the declared size is reached. In the third the
    // stream itself is complete but ends after 200000 of 205000 bytes, 5000 short. Only the
    // corrupt data make the decoder itself report an error, hence the different message.
    const Case cases[] = {
        {"cut to half", Entry("e", data, 8).KeepCompressed(packed.size() / 2), "WadZip Infinite Loop", true},
        {"cut to one byte", Entry("e", data, 8).KeepCompressed(1), "WadZip Infinite Loop", false},
        {"declared longer than it is",
         Entry("e", data, 8).UncompressedField(static_cast<std::uint32_t>(data.size() + 5000)),
         "WadZip Infinite Loop", true},
        {"corrupt", Entry("e", data, 8).CompressedOverride(std::string(5000, '\xFF')), "inflate failed",
         false},
    };
    for (const bool in_image : {false, true}) {
        for (const Case& c : cases) {
            TestArchive zip;
            zip.entries = {c.entry};
            auto entries = Mount(zip, in_image);
            qvFileHandle* handle = qv_ZipEntry_Open(&entries.at("e"), "rb");
            ASSERT_NE(handle, nullptr) << c.what;
            std::string buffer(handle->size, '\0');
            LogCapture log;
            // Clears what an earlier case left behind, so the error checked below comes from this
            // read.
            qv_Error_Reset();
            EXPECT_EQ(qv_ZipEntry_Read(buffer.data(), 1, buffer.size(), handle), 0u) << c.what;
            EXPECT_EQ(qv_LastError(), QV_ERR_SHORT_READ) << c.what;
            EXPECT_EQ(LogCapture::Count(c.logged), 1) << c.what << ": " << LogCapture::Lines();
            EXPECT_EQ(qv_ZipEntry_Tell(handle), 0u) << c.what;
            // The restart has already happened inside the failed read; it does not wait for the
            // next one.
            EXPECT_EQ(qv_ZipEntry_GetRestartCount(handle), 1u) << c.what;
            if (c.prefix_readable) {
                // The stream started again: what the data do hold reads back.
                ASSERT_EQ(qv_ZipEntry_Read(buffer.data(), 1, 100, handle), 100u) << c.what;
                EXPECT_EQ(buffer.substr(0, 100), data.substr(0, 100));
            }
            qv_ZipEntry_Close(handle);
            // Each case registers different bytes under the same path, so the image must go before
            // the next case is mounted.
            qv_ZipMemoryArchives_Clear();
        }
    }
}

// An LZ4 entry is decoded in full at open, so damage shows there and not in a later read. The
// decoded length must match the declared one exactly: for 20000 bytes of data, 20001 and 19999 are
// both refused.
TEST_F(ZipEntry, ABrokenLZ4EntryDoesNotOpen) {
    const std::string data = SampleBytes(20000, 8);
    struct Case {
        const char* what;
        TestEntry entry;
    };
    const Case cases[] = {
        {"compressed size past the file", Entry("e", data, 56).CompressedField(0x00FFFFFFu)},
        {"decodes to fewer bytes", Entry("e", data, 56).UncompressedField(20001u)},
        {"decodes to more bytes", Entry("e", data, 56).UncompressedField(19999u)},
        {"garbage", Entry("e", data, 56).CompressedOverride(std::string(300, '\xF0'))},
    };
    for (const bool in_image : {false, true}) {
        for (const Case& c : cases) {
            TestArchive zip;
            zip.entries = {c.entry};
            auto entries = Mount(zip, in_image);
            LogCapture log;
            EXPECT_EQ(qv_ZipEntry_Open(&entries.at("e"), "rb"), nullptr) << c.what;
            // The wording depends on what failed and where the archive lies, so the two counts are
            // added. Their sum of 1 says that each refusal is logged once.
            EXPECT_EQ(LogCapture::Count("LZ4 entry") + LogCapture::Count("lies outside the image"), 1) << LogCapture::Lines();
            qv_ZipMemoryArchives_Clear();
        }
    }
}

// A deflated entry's size is a claim that readers allocate: one its data cannot inflate to, or that
// only a bomb reaches, is refused when the entry is opened.
TEST_F(ZipEntry, DeflatedSizesTheDataCannotHoldDoNotOpen) {
    // Declared outside the loop on purpose: the count at the end covers both rounds.
    LogCapture log;
    TestArchive zip;
    // The first claims 0x0C000000 bytes, 192 MiB, for the text "tiny", while deflate cannot expand
    // beyond roughly 1032 to 1. The second declares its true 8 MiB, but a run of zeros packs close
    // to that limit. The third is just as repetitive and yet opens at 512 KiB, so the ratio alone
    // does not decide.
    zip.entries = {Entry("claims.bin", "tiny", 8).UncompressedField(0x0C000000u),
                   Entry("bomb.bin", std::string(8u << 20, '\0'), 8),
                   Entry("fine.bin", std::string(512u << 10, '\0'), 8)};
    for (const bool in_image : {false, true}) {
        auto entries = Mount(zip, in_image);
        EXPECT_EQ(qv_ZipEntry_Open(&entries.at("claims.bin"), "rb"), nullptr);
        EXPECT_EQ(qv_ZipEntry_Open(&entries.at("bomb.bin"), "rb"), nullptr);
        qvFileHandle* fine = qv_ZipEntry_Open(&entries.at("fine.bin"), "rb");
        ASSERT_NE(fine, nullptr);
        EXPECT_EQ(ReadToEnd(fine, 1 << 20), std::string(512u << 10, '\0'));
        qv_ZipEntry_Close(fine);
        qv_ZipMemoryArchives_Clear();
    }
    // Two refused entries in each of two rounds.
    EXPECT_EQ(LogCapture::Count("cannot come from"), 4);
}

TEST_F(ZipEntry, OpensFailWithoutTheArchive) {
    qvZipEntry entry;
    entry.archive_path = nullptr;
    EXPECT_EQ(qv_ZipEntry_Open(&entry, "rb"), nullptr);
    const std::string missing = m_dir / "missing.zad";
    // The entry stores only the pointer, so the string has to be a named variable that lives as
    // long as the entry is used.
    entry.archive_path = missing.c_str();
    entry.compressed_size = entry.uncompressed_size = 10;
    // Both the ordinary and the direct '@' open are tried for each method, since each must notice
    // the missing file.
    for (const std::uint16_t method : {0, 8, 56}) {
        entry.method = method;
        EXPECT_EQ(qv_ZipEntry_Open(&entry, "rb"), nullptr);
        EXPECT_EQ(qv_ZipEntry_Open(&entry, "rb@"), nullptr);
    }
    // A null handle gives 0 elements and no crash.
    EXPECT_EQ(qv_ZipEntry_Read(nullptr, 1, 1, nullptr), 0u);
}

TEST_F(ZipEntry, ACrcMismatchIsLoggedWhenTheStreamCompletes) {
    TestArchive zip;
    zip.entries = {Entry("e", SampleBytes(100000, 9), 8)};
    // Read in pieces (through the stream) and whole in one request (decoded in one call).
    for (const bool in_image : {false, true}) {
        auto entries = Mount(zip, in_image);
        // 30000 takes three full pieces and a last one of 10000, while 100000 covers the entry in
        // a single request. The checksum has to be verified on both routes.
        for (const std::size_t piece : {std::size_t{30000}, std::size_t{100000}}) {
            for (const bool wrong : {false, true}) {
                qvZipEntry entry = entries.at("e");
                entry.check_crc = true;
                // Flipping one bit guarantees a value different from the right one.
                if (wrong) entry.crc32 ^= 1;
                LogCapture log;
                qvFileHandle* handle = qv_ZipEntry_Open(&entry, "rb");
                ASSERT_NE(handle, nullptr);
                EXPECT_EQ(ReadToEnd(handle, piece), zip.entries[0].data);  // the data are still delivered
                // The mismatch is reported once and only in the log. The check is switched on by
                // check_crc, and the reads do not fail because of it.
                EXPECT_EQ(LogCapture::Count("CRC-32 mismatch"), wrong ? 1 : 0) << piece;
                qv_ZipEntry_Close(handle);
            }
        }
        qv_ZipMemoryArchives_Clear();
    }
}

// A request for the whole entry is decoded in one call and not through the stream. The handle must
// nevertheless count as standing at its end: the next read gives 0 without a restart, and a seek
// to 123456 counts as going backwards and costs one.
TEST_F(ZipEntry, AnEntryReadWholeStandsAtItsEndForTheReadsThatFollow) {
    for (const bool in_image : {false, true}) {
        auto entries = Mount(ThreeMethods(), in_image);
        qvFileHandle* handle = qv_ZipEntry_Open(&entries.at("deflated.bin"), "rb");
        ASSERT_NE(handle, nullptr);
        std::string whole(kBig.size(), '\0');
        ASSERT_EQ(qv_ZipEntry_Read(whole.data(), 1, whole.size(), handle), kBig.size());
        EXPECT_EQ(whole == kBig, true);
        char byte = 0;
        EXPECT_EQ(qv_ZipEntry_Read(&byte, 1, 1, handle), 0u);
        EXPECT_EQ(qv_ZipEntry_GetRestartCount(handle), 0u);
        // Behind the end: the stream starts again, as after a pass read in pieces.
        qv_ZipEntry_Seek(handle, 123456, 0);
        std::string piece(1000, '\0');
        ASSERT_EQ(qv_ZipEntry_Read(piece.data(), 1, piece.size(), handle), piece.size());
        EXPECT_EQ(piece, kBig.substr(123456, 1000));
        EXPECT_EQ(qv_ZipEntry_GetRestartCount(handle), 1u);
        qv_ZipEntry_Close(handle);
        qv_ZipMemoryArchives_Clear();
    }
}

// A handle opened with '@' does not read by itself. Its Read places a request on the inner handle
// found in source and returns 0, and the data arrive only when that request is completed.
TEST_F(ZipEntry, ADirectHandleIssuesRequestsThroughItsInnerHandle) {
    TestArchive zip;
    zip.entries = {Entry("small.bin", SampleBytes(1000, 10)),
                   Entry("packed.lz4", SampleBytes(3000, 11), 56),
                   Entry("filler", SampleBytes(10000, 12))};  // so that whole blocks lie inside the file
    std::vector<qv_zip_test::WrittenEntry> layout;
    WriteZip(zip, &layout);
    auto entries = Mount(zip, false);

    struct Case {
        const char* mode;
        std::uint32_t expected_request;  // bytes asked of the inner handle for a request of 5000
    };
    // The entry has 1000 bytes. The buffered handle asks for just those, while the unbuffered one,
    // marked by 'u', asks for a whole block of 4096. The buffer must have room for the block, not
    // merely for the entry.
    for (const Case& c : {Case{"rb@u", 4096}, Case{"rb@", 1000}}) {
        qvFileHandle* handle = qv_ZipEntry_Open(&entries.at("small.bin"), c.mode);
        ASSERT_NE(handle, nullptr);
        auto* inner = static_cast<qvFileHandle*>(handle->source);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(handle->asynchronous, 1);
        EXPECT_EQ(handle->unbuffered, std::strchr(c.mode, 'u') ? 1 : 0);
        EXPECT_EQ(handle->size, 1000u);
        EXPECT_EQ(handle->data_word, 1000u);
        EXPECT_EQ(inner->data_word, layout[0].data_offset);

        std::string buffer(8192, '\0');
        EXPECT_EQ(qv_ZipEntry_Read(buffer.data(), 1, 5000, handle), 0u);  // issued, not completed
        EXPECT_EQ(inner->request.bytes, c.expected_request) << c.mode;
        EXPECT_EQ(inner->request.offset, layout[0].data_offset);
        // Issuing the request does not move the position.
        EXPECT_EQ(handle->position, 0u);
        // Has to come before the buffer is looked at. Of the 4096 bytes in the unbuffered case
        // only the first 1000 belong to this entry, so only those are compared.
        ASSERT_EQ(qv_DiskFile_CompleteRequest(inner), static_cast<std::int64_t>(c.expected_request));
        EXPECT_EQ(buffer.substr(0, 1000), zip.entries[0].data);
        qv_ZipEntry_Close(handle);
    }

    qvFileHandle* lz4 = qv_ZipEntry_Open(&entries.at("packed.lz4"), "rb@");
    ASSERT_NE(lz4, nullptr);
    EXPECT_EQ(lz4->entry_flags, 0x30000004u);
    // A direct handle delivers LZ4 data still packed, so size is the packed size. The decoded
    // size, which the caller needs for its output buffer, is in data_word.
    EXPECT_EQ(lz4->size, layout[1].compressed_size);
    EXPECT_EQ(lz4->data_word, 3000u);
    qv_ZipEntry_Close(lz4);
}

// With an image there is nothing to wait for: Read copies at once and returns the real count,
// unlike the direct handle on a file. The 'u' in the mode has no effect.
TEST_F(ZipEntry, ADirectHandleOnAnImageCopiesFromMemory) {
    TestArchive zip;
    zip.entries = {Entry("small.bin", SampleBytes(1000, 12))};
    auto entries = Mount(zip, true);
    qvFileHandle* handle = qv_ZipEntry_Open(&entries.at("small.bin"), "rb@u");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->entry_flags, 0x28000000u);
    EXPECT_EQ(handle->unbuffered, 0);  // copied from the inner slot
    std::string buffer(5000, '\0');
    ASSERT_EQ(qv_ZipEntry_Read(buffer.data(), 1, 600, handle), 600u);
    // 4400 bytes are asked for, but after the first 600 only 400 are left.
    ASSERT_EQ(qv_ZipEntry_Read(buffer.data() + 600, 1, 4400, handle), 400u);
    EXPECT_EQ(buffer.substr(0, 1000), zip.entries[0].data);
    EXPECT_EQ(qv_ZipEntry_Tell(handle), 1000u);
    qv_ZipEntry_Close(handle);
}

}  // namespace
