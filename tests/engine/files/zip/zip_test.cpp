// ZIP-format archives: the directory, entries as file handles, local headers, archives in memory and stored
// entries' bounds.
#include "engine/files/io/qv_DiskFile.h"
#include "engine/files/zip/qv_PSARC_File.h"
#include "engine/files/zip/qv_ShaderArchive.h"
#include "engine/files/zip/qv_ZipArchive.h"
#include "engine/files/zip/qv_ZipArchiveCache.h"
#include "engine/files/zip/qv_ZipEntry.h"
#include "engine/files/zip/qv_ZipEntryName.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"

#include "zip_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// ZIP-format archives: finding the end record, loading the central directory (from a file and from
// memory), walking its entries with every read bounds-checked, and the local header reader.
namespace {

using qv_files_test::LogCapture;
using qv_zip_test::Entry;
using qv_zip_test::TestArchive;
using qv_zip_test::TestEntry;
using qv_zip_test::WriteZip;

// Fixture for the directory tests. Its helpers let one set of checks cover both ways of opening an
// archive, so a log line written once per open is expected twice.
class ZipArchive : public qv_zip_test::ZipFixture {
protected:
    // The archive read both ways: from the file written under name, and from its bytes in memory.
    std::vector<std::unique_ptr<QV::CZAD_File>> OpenBothWays(const std::string& name, const std::string& bytes) {
        // The file archive comes first in the result and the memory archive second, both under the
        // same path. The vector owns the two objects, which are deleted when the caller's loop
        // ends.
        const std::string path = WriteFile(name, bytes);
        std::vector<std::unique_ptr<QV::CZAD_File>> both;
        both.emplace_back(qv_Zip_OpenArchiveFile(path.c_str()));
        both.emplace_back(qv_Zip_OpenArchiveMemory(bytes.data(), path.c_str(), bytes.size()));
        return both;
    }

    static std::vector<std::string> Names(QV::CZIP_File& archive) {
        std::vector<std::string> names;
        qvZipEntryInfo info;
        // Going back to the first entry makes the result independent of earlier NextEntry calls on
        // the same archive.
        archive.RestartEntries();
        while (archive.NextEntry(&info, false)) names.push_back(info.name);
        return names;
    }
};

TEST_F(ZipArchive, EndRecordIsFoundBehindCommentsOfAnyLength) {
    // The end record has a 16-bit comment length, so 65535 is the longest comment there can be.
    // The record then starts 22 + 65535 = 65557 bytes before the end, the furthest back that a
    // search has to look.
    for (const std::size_t comment_length : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{65535}}) {
        TestArchive zip;
        zip.entries = {Entry("a.txt", "alpha"), Entry("dir/b.bin", "beta", 8)};
        zip.comment = std::string(comment_length, 'c');
        for (auto& archive : OpenBothWays("comment.zad", WriteZip(zip))) {
            ASSERT_NE(archive->GetEndRecord(), nullptr) << comment_length;
            EXPECT_EQ(archive->GetEndRecord()->entries_total, 2);
            EXPECT_EQ(archive->GetEndRecord()->comment_length, comment_length);
            // An archive without a comment reports the text "NULL", not an empty string.
            EXPECT_EQ(archive->GetEndRecord()->comment, comment_length ? zip.comment : std::string("NULL"));
            EXPECT_EQ(Names(*archive), (std::vector<std::string>{"a.txt", "dir/b.bin"}));
        }
    }
}

TEST_F(ZipArchive, WithoutAnEndRecordTheArchiveIsEmpty) {
    const std::string no_record(1 << 20, '\xAA');
    // Four ways to have no record: a megabyte without the signature, no bytes at all, the
    // signature followed by too few bytes (14 in all), and 21 bytes, one less than the record's
    // fixed 22.
    const std::string cases[] = {no_record, "", "PK\x05\x06 too short", std::string(21, '\0')};
    int index = 0;
    for (const std::string& bytes : cases) {
        // The running index gives each case its own file name.
        for (auto& archive : OpenBothWays("broken" + std::to_string(index++) + ".zad", bytes)) {
            EXPECT_EQ(archive->GetEndRecord(), nullptr);
            EXPECT_EQ(archive->GetDirectory(), nullptr);
            qvZipEntryInfo info;
            EXPECT_FALSE(archive->NextEntry(&info, true));
            // The info was not filled, so its name is still the text that a new info starts with.
            EXPECT_EQ(info.name, "NULL");
        }
    }
    // Opening a missing file still returns an object. It is empty but remembers its path, so
    // callers have to look at the end record, not the pointer, to learn whether the archive was
    // found.
    std::unique_ptr<QV::CZAD_File> missing(qv_Zip_OpenArchiveFile((m_dir / "missing.zad").c_str()));
    EXPECT_EQ(missing->GetEndRecord(), nullptr);
    EXPECT_EQ(missing->GetPath(), m_dir / "missing.zad");
}

TEST_F(ZipArchive, DirectoryOutsideTheArchiveGivesAnEmptyArchiveAndALogLine) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> offset;
        std::optional<std::uint32_t> size;
    };
    // The third case needs a sum wider than 32 bits: 0xFFFFFFF0 + 0x20 is 0x100000010, which would
    // wrap to 0x10 and seem to lie inside the archive. A field left as nullopt is not overridden.
    const Case cases[] = {
        {"offset past the end", 0x7FFFFFF0u, std::nullopt},
        {"size past the end", std::nullopt, 0x10000u},
        {"offset and size overflow 32 bits", 0xFFFFFFF0u, 0x20u},
    };
    for (const Case& c : cases) {
        TestArchive zip;
        zip.entries = {Entry("a.txt", "alpha")};
        zip.directory_offset_field = c.offset;
        zip.directory_size_field = c.size;
        LogCapture log;
        for (auto& archive : OpenBothWays("outside.zad", WriteZip(zip))) {
            // The end record itself is sound and stays available; the directory it points to is
            // what gets refused.
            ASSERT_NE(archive->GetEndRecord(), nullptr) << c.what;
            EXPECT_EQ(archive->GetDirectory(), nullptr) << c.what;
            qvZipEntryInfo info;
            EXPECT_FALSE(archive->NextEntry(&info, false)) << c.what;
        }
        // The capture is new for each case, and the archive is opened from the file and from
        // memory, so the line is expected twice.
        EXPECT_EQ(LogCapture::Count("lies outside the archive"), 2) << c.what;
    }
}

TEST_F(ZipArchive, AnEntryRunningPastTheDirectoryEndsTheWalk) {
    // The second entry claims more bytes than the directory holds, through each of its three lengths.
    struct Case {
        const char* what;
        TestEntry second;
        std::optional<std::uint32_t> shrink_directory;  // bytes cut from the directory size
    };
    // The name length case needs no cut, as 65535 bytes reach far past the directory. The others
    // cut its tail: 4 of the 8 extra bytes, 1 of the 9 comment bytes, and 46 + 5 - 10 = 41 bytes
    // of the last record, which leaves 10 bytes of its 46-byte fixed part.
    const Case cases[] = {
        {"name length", Entry("b.txt", "b").NameLengthField(0xFFFF), std::nullopt},
        {"extra field", Entry("b.txt", "b").Extra(std::string(8, 'x')), 4u},
        {"comment", Entry("b.txt", "b").Comment("a comment"), 1u},
        {"fixed part", Entry("b.txt", "b"), 46u + 5u - 10u},
    };
    for (const Case& c : cases) {
        TestArchive zip;
        zip.entries = {Entry("a.txt", "alpha"), c.second};
        std::string bytes = WriteZip(zip);
        if (c.shrink_directory) {
            // Rewrite the end record's directory size (12 bytes into the 22-byte record at the end).
            std::vector<qv_zip_test::WrittenEntry> layout;
            // The archive is written twice: once to learn where the last entry's data end, then
            // again with the smaller size in the end record.
            const std::string original = WriteZip(zip, &layout);
            // The directory fills the space between the last entry's data and the end record.
            // Taking off 22 bytes for the record holds because this archive has no comment.
            const std::uint32_t directory_size =
                static_cast<std::uint32_t>(original.size() - 22 - (layout.back().data_offset + layout.back().compressed_size));
            zip.directory_size_field = directory_size - *c.shrink_directory;
            bytes = WriteZip(zip);
        }
        for (auto& archive : OpenBothWays("past.zad", bytes)) {
            qvZipEntryInfo info;
            ASSERT_TRUE(archive->NextEntry(&info, true)) << c.what;
            EXPECT_EQ(info.name, "a.txt");
            EXPECT_FALSE(archive->NextEntry(&info, true)) << c.what;
            // A failed step leaves the info as the last good entry filled it, so callers must go
            // by the return value and not by the contents.
            EXPECT_EQ(info.name, "a.txt") << c.what;
        }
    }
}

// The second entry is the one checked, so its fields are right only if the walk stepped over the
// first record by its exact length.
TEST_F(ZipArchive, NextEntryReadsEveryFieldAndKeepsExtrasOnlyWhenAsked) {
    TestArchive zip;
    zip.entries = {Entry("first.txt", "one"),
                   Entry("Folder\\Second.bin", std::string(1000, 'z'), 8).Extra("EXTRA").Comment("entry comment")};
    std::vector<qv_zip_test::WrittenEntry> layout;
    const std::string bytes = WriteZip(zip, &layout);
    for (auto& archive : OpenBothWays("fields.zip", bytes)) {
        qvZipEntryInfo info;
        ASSERT_TRUE(archive->NextEntry(&info, true));
        // The same info is filled again, so whatever the first entry left in it must be replaced.
        ASSERT_TRUE(archive->NextEntry(&info, true));
        EXPECT_EQ(info.signature, 0x02014b50u);
        EXPECT_EQ(info.version_made_by, 0x031E);
        EXPECT_EQ(info.version_needed, 20);
        EXPECT_EQ(info.flags, 0);
        EXPECT_EQ(info.method, 8);
        EXPECT_EQ(info.dos_time, 0x6000);
        EXPECT_EQ(info.dos_date, 0x5A21);
        EXPECT_EQ(info.crc32, qv_zip_test::Crc32Of(zip.entries[1].data));
        EXPECT_EQ(info.compressed_size, layout[1].compressed_size);
        EXPECT_EQ(info.uncompressed_size, 1000u);
        EXPECT_EQ(info.name_length, 17);
        EXPECT_EQ(info.extra_length, 5);
        EXPECT_EQ(info.comment_length, 13);
        EXPECT_EQ(info.disk_start, 0);
        EXPECT_EQ(info.internal_attributes, 0);
        EXPECT_EQ(info.external_attributes, 0x81A40000u);
        EXPECT_EQ(info.local_header_offset, layout[1].local_header_offset);
        EXPECT_EQ(info.name, "Folder\\Second.bin");
        EXPECT_EQ(info.extra, "EXTRA");
        EXPECT_EQ(info.comment, "entry comment");
        // The record's full length is the fixed 46 bytes plus the name, extra field and comment:
        // 46 + 17 + 5 + 13 = 81.
        EXPECT_EQ(info.record_length, 46u + 17u + 5u + 13u);
        EXPECT_FALSE(archive->NextEntry(&info, true));

        // The walk has reached its end, so it must be restarted before the same archive can be
        // read again without extras.
        archive->RestartEntries();
        qvZipEntryInfo plain;
        ASSERT_TRUE(archive->NextEntry(&plain, false));
        ASSERT_TRUE(archive->NextEntry(&plain, false));
        EXPECT_EQ(plain.name, "Folder\\Second.bin");
        EXPECT_EQ(plain.extra, "NULL");
        EXPECT_EQ(plain.comment, "NULL");
        // The length still counts the extra field and the comment although neither was kept,
        // because the next record starts after them.
        EXPECT_EQ(plain.record_length, 46u + 17u + 5u + 13u);
    }
}

TEST_F(ZipArchive, ReadLocalHeaderGivesWhereTheDataStart) {
    TestArchive zip;
    // Nineteen bytes in front mean that the first local header is not at offset 0, so a reader
    // that ignored the given offset would be caught.
    zip.leading = "some bytes in front";
    zip.entries = {Entry("x", "1"), Entry("longer/name.txt", "2")};
    std::vector<qv_zip_test::WrittenEntry> layout;
    const std::string path = WriteFile("local.zad", WriteZip(zip, &layout));
    std::unique_ptr<QV::CZAD_File> archive(qv_Zip_OpenArchiveFile(path.c_str()));
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The result is the distance from the header to its data: 30 fixed bytes plus the name, so 30
    // + 1 = 31 here and 30 + 15 = 45 for the second entry. Zero stands for failure, which no real
    // header can give.
    EXPECT_EQ(archive->ReadLocalHeader(layout[0].local_header_offset, file), 31u);
    EXPECT_EQ(archive->ReadLocalHeader(layout[1].local_header_offset, file), 45u);
    EXPECT_EQ(archive->ReadLocalHeader(0, file), 0u);  // the leading bytes are no header
    // Two bytes before the end of the file there is no room for a header, so the read falls short
    // and gives zero.
    EXPECT_EQ(archive->ReadLocalHeader(static_cast<std::uint32_t>(qv_FSize(file)) - 2, file), 0u);
    EXPECT_EQ(archive->ReadLocalHeader(layout[0].local_header_offset, nullptr), 0u);
    qv_FClose(file);
}

TEST_F(ZipArchive, TheTestWriterMakesArchivesThatUnzipAccepts) {
    // The check needs the external tool, so the test is skipped where that is not installed.
    if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    TestArchive zip;
    zip.comment = "archive comment";
    // The reader tests build their input with this writer. An independent program confirms the
    // format, so that an error shared by writer and reader does not go unnoticed. LZ4 entries are
    // left out of this check.
    zip.entries = {Entry("stored.txt", qv_zip_test::SampleBytes(5000, 1)),
                   Entry("deflated/data.bin", qv_zip_test::SampleBytes(200000, 2), 8).Extra(std::string("\x75\x78\x00\x00", 4)).Comment("entry comment"),
                   Entry("empty.txt", "")};
    const std::string path = WriteFile("check.zip", WriteZip(zip));
    EXPECT_EQ(std::system(("unzip -tqq '" + path + "' >/dev/null 2>&1").c_str()), 0);
}

// Opening gives a real object whatever the name or bytes, but the object holds no data, no entries
// and no name, even for the memory form that was handed three bytes.
TEST(ZipArchiveShell, ThePsarcArchiveIsAnEmptyShell) {
    std::unique_ptr<QV::CPSARC_File> a(qv_PSARC_OpenArchiveFile("anything.psarc"));
    std::unique_ptr<QV::CPSARC_File> b(qv_PSARC_OpenArchiveMemory("xyz", "image.psarc", 3));
    for (QV::CPSARC_File* shell : {a.get(), b.get()}) {
        EXPECT_EQ(shell->GetData(), nullptr);
        EXPECT_EQ(shell->GetCount(), 0u);
        EXPECT_TRUE(shell->GetName().empty());
    }
}

}  // namespace

// Archive entries as kind-2 file handles: stored, deflated and LZ4 entries read back byte-exact from a
// file and from a registered image; seeking (restart behind the stream, skip ahead of it); the special
// entries (flag 0x100, unknown size); broken data failing cleanly; direct '@' handles.
namespace {

using qv_files_test::LogCapture;
using qv_zip_test::ReadToEnd;
using qv_zip_test::SampleBytes;
using qv_zip_test::Entry;
using qv_zip_test::TestArchive;
using qv_zip_test::TestEntry;
using qv_zip_test::WriteZip;

// Fixture for the entry handle tests: one call takes a test archive to a map of openable entries,
// keyed by name, so the names within an archive must differ.
class ZipEntry : public qv_zip_test::ZipFixture {
protected:
    // Writes the archive and, with in_image, registers a copy of it as a memory image as well.
    std::map<std::string, qvZipEntry> Mount(const TestArchive& zip, bool in_image, const std::string& name = "entries.zad") {
        const std::string bytes = WriteZip(zip);
        const std::string path = WriteFile(name, bytes);
        // The entries are read before the image is registered. The file stays on disk in both
        // cases, so what changes with in_image is where an open finds the bytes.
        auto entries = EntriesOf(path);
        if (in_image) qv_ZipMemoryArchives_Add(path.c_str(), qv_zip_test::HeapImage(bytes), bytes.size(), false);
        return entries;
    }
};

const std::string kBig = SampleBytes(300000, 7);  // larger than the discard and input buffers together

// One entry for each storage method, 0 (stored), 8 (deflated) and 56 (LZ4), and an empty one of
// each, since an empty entry still has to open and read as nothing.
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
            // True for names that start with "empty"; those entries must read back as no bytes.
            const std::string expected = name.rfind("empty", 0) == 0 ? std::string() : kBig;
            // The first size takes the whole 300000-byte entry in one request, the second and
            // third need several, and 7 makes requests end at odd places in the data.
            for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{65536}, std::size_t{1000}, std::size_t{7}}) {
                if (piece == 7 && !expected.empty() && name != "deflated.bin") continue;  // slow pieces once is enough
                qvFileHandle* handle = qv_ZipEntry_Open(&entry, "rb");
                ASSERT_NE(handle, nullptr) << name;
                EXPECT_EQ(handle->kind, kQvFileKind_ZipEntry);
                EXPECT_EQ(handle->size, expected.size());
                // The comparison is done first and its result checked, so a failure does not print
                // two strings of 300000 bytes.
                EXPECT_EQ(ReadToEnd(handle, piece) == expected, true) << name << " in pieces of " << piece
                                                                       << (in_image ? " from the image" : " from the file");
                EXPECT_EQ(qv_ZipEntry_Tell(handle), expected.size());
                EXPECT_EQ(qv_ZipEntry_Close(handle), 0);
            }
        }
        // The registry outlives the test body, so the image is dropped here; otherwise a later
        // test that uses the same path could read it.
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
    // Bit 0x10000000 is what separates the compressed rows from the plain stored one. Stored and
    // deflated entries are read through a stream state, while an LZ4 entry has a memory block
    // instead.
    const Case cases[] = {
        {"stored.bin", 0, 0x20000000u, true, false},
        {"stored.bin", 0x2, 0x30000000u, true, false},  // the content source marks the archive compressed
        {"deflated.bin", 0, 0x30000000u, true, false},
        {"lz4.bin", 0, 0x30000000u, false, true},
    };
    for (const Case& c : cases) {
        // A copy is changed, so the source flags of one case do not reach the next one that opens
        // the same entry.
        qvZipEntry entry = entries.at(c.name);
        entry.source_flags = c.source_flags;
        qvFileHandle* handle = qv_ZipEntry_Open(&entry, "rb");
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->entry_flags, c.flags) << c.name;
        EXPECT_EQ(handle->stream_state != nullptr, c.stream) << c.name;
        EXPECT_EQ(handle->memory_block != nullptr, c.block) << c.name;
        EXPECT_NE(handle->source, nullptr) << c.name;  // the archive file
        EXPECT_EQ(handle->data_word, kBig.size());
        EXPECT_EQ(handle->asynchronous, 0);
        qv_ZipEntry_Close(handle);
    }
}

TEST_F(ZipEntry, ARequestPastTheEndReturnsOnlyTheRest) {
    auto entries = Mount(ThreeMethods(), false);
    for (const char* name : {"stored.bin", "deflated.bin", "lz4.bin"}) {
        qvFileHandle* handle = qv_ZipEntry_Open(&entries.at(name), "rb");
        ASSERT_NE(handle, nullptr);
        // Origin 2 counts from the end, so 10 bytes remain for a request of 100. The read gives
        // those 10 and the next one gives 0.
        qv_ZipEntry_Seek(handle, -10, 2);
        char buffer[100];
        EXPECT_EQ(qv_ZipEntry_Read(buffer, 1, sizeof buffer, handle), 10u) << name;
        EXPECT_EQ(std::string(buffer, 10), kBig.substr(kBig.size() - 10)) << name;
        EXPECT_EQ(qv_ZipEntry_Read(buffer, 1, sizeof buffer, handle), 0u) << name;
        // Whole elements only: 3 elements of 4 bytes fit in the last 12.
        qv_ZipEntry_Seek(handle, -14, 2);
        EXPECT_EQ(qv_ZipEntry_Read(buffer, 4, 10, handle), 3u) << name;
        // Of the 14 bytes left, three elements of 4 take 12. The last 2 cannot fill an element, so
        // they stay unread and the position stops before them.
        EXPECT_EQ(qv_ZipEntry_Tell(handle), kBig.size() - 2) << name;
        qv_ZipEntry_Close(handle);
    }
}

// A deflate stream can be decoded forwards only, so going back means decoding again from the
// start. The restart count shows when that happened and guards against needless restarts, which
// cost time but would not change the bytes.
TEST_F(ZipEntry, ADeflatedEntryRestartsOnlyWhenAReadGoesBackwards) {
    auto entries = Mount(ThreeMethods(), false);
    qvFileHandle* handle = qv_ZipEntry_Open(&entries.at("deflated.bin"), "rb");
    ASSERT_NE(handle, nullptr);
    std::string buffer(20000, '\0');

    // Ahead of the stream: skipped through the discard buffer, no restart.
    ASSERT_EQ(qv_ZipEntry_Read(buffer.data(), 1, 1000, handle), 1000u);
    // The stream stands at 1000 and the target is 250000, so 249000 bytes must be decoded and
    // dropped before the read can be served.
    qv_ZipEntry_Seek(handle, 250000, 0);
    ASSERT_EQ(qv_ZipEntry_Read(buffer.data(), 1, 20000, handle), 20000u);
    EXPECT_EQ(buffer, kBig.substr(250000, 20000));
    EXPECT_EQ(qv_ZipEntry_GetRestartCount(handle), 0u);

    // Behind it: one restart, the same bytes.
    qv_ZipEntry_Seek(handle, -200000, 1);
    EXPECT_EQ(qv_ZipEntry_Tell(handle), 70000u);
    ASSERT_EQ(qv_ZipEntry_Read(buffer.data(), 1, 20000, handle), 20000u);
    EXPECT_EQ(buffer, kBig.substr(70000, 20000));
    EXPECT_EQ(qv_ZipEntry_GetRestartCount(handle), 1u);
    // The position returns to 0 while the stream stands at 90000, so the read that follows brings
    // the second restart.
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
    // The steps build on each other, since origin 1 counts from the position the step before left.
    // From size - 10, 5 more gives size - 5; 100 more would pass the end and stops at size; a
    // million back stops at 0.
    const Step steps[] = {
        {-10, 2, size - 10}, {5, 1, size - 5}, {100, 1, size},  // clamped at the end
        {-1000000, 1, 0},                                     // clamped at the start
        {1234, 0, 1234},     {100, 2, size},
    };
    for (const Step& s : steps) {
        // A seek that had to be clamped still reports success, so the caller learns the real
        // position from Tell.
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

// With this flag the directory's offset field already names the data and not a local header.
// Adding a header length to it would start the read too late.
TEST_F(ZipEntry, Flag0x100PutsTheDataAtTheOffsetField) {
    TestArchive zip;
    zip.entries = {Entry("direct_stored", "stored at the offset").Flags(0x100),
                   Entry("direct_deflated", SampleBytes(10000, 3), 8).Flags(0x100)};
    std::vector<qv_zip_test::WrittenEntry> layout;
    // This call is made for the layout; Mount writes the archive again, and the same entries give
    // the same offsets.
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

// With 0xFFFFFFFF in the size field the unpacked size is unknown, so nothing is decoded: the
// handle is as long as the compressed data and gives those bytes as they are, whatever the method.
TEST_F(ZipEntry, AnUnknownUncompressedSizeIsReadAsStoredWithTheCompressedSize) {
    TestArchive zip;
    zip.entries = {Entry("unknown_stored", "the stored bytes").UncompressedField(0xFFFFFFFFu),
                   Entry("unknown_deflated", SampleBytes(5000, 4), 8).UncompressedField(0xFFFFFFFFu),
                   Entry("unknown_lz4", SampleBytes(5000, 5), 56).UncompressedField(0xFFFFFFFFu)};
    auto entries = Mount(zip, false);
    for (const TestEntry& written : zip.entries) {
        qvFileHandle* handle = qv_ZipEntry_Open(&entries.at(written.name), "rb");
        ASSERT_NE(handle, nullptr) << written.name;
        const std::string packed = qv_zip_test::Compress(written);
        EXPECT_EQ(handle->size, packed.size()) << written.name;
        EXPECT_EQ(handle->entry_flags & kQvFileFlag_Compressed, 0u) << written.name;
        EXPECT_EQ(ReadToEnd(handle, 1000), packed) << written.name;
        qv_ZipEntry_Close(handle);
    }
}

// A failed read must leave the handle usable: it returns 0 and no partial count, keeps the
// position at 0 and starts the stream again, so that a smaller request can still get the bytes
// that are sound.
TEST_F(ZipEntry, ABrokenDeflateStreamFailsTheReadAndStartsAgainOnTheNext) {
    const std::string data = SampleBytes(200000, 6);
    const std::string packed = qv_zip_test::Deflate(data);
    struct Case {
        const char* what;
        TestEntry entry;
        const char* logged;
        bool prefix_readable;  // the data hold the entry's first 100 bytes
    };
    // The first three run out of input before the declared size is reached; the third has a whole
    // stream but claims 205000 bytes where it holds 200000. The last is refused by inflate itself,
    // because a first byte of 0xFF selects a block type that deflate reserves.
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
            // The buffer takes the declared size, so a single request covers the whole entry and
            // has to run into the damage.
            std::string buffer(handle->size, '\0');
            // The capture starts after the open, so the counts below belong to the read alone.
            LogCapture log;
            qv_Error_Reset();
            EXPECT_EQ(qv_ZipEntry_Read(buffer.data(), 1, buffer.size(), handle), 0u) << c.what;
            EXPECT_EQ(qv_LastError(), QV_ERR_SHORT_READ) << c.what;
            EXPECT_EQ(LogCapture::Count(c.logged), 1) << c.what << ": " << LogCapture::Lines();
            // The message names the archive the entry belongs to.
            EXPECT_EQ(LogCapture::Count("entries.zad"), 1) << c.what << ": " << LogCapture::Lines();
            EXPECT_EQ(qv_ZipEntry_Tell(handle), 0u) << c.what;
            // The one restart comes from the failure, not from a seek.
            EXPECT_EQ(qv_ZipEntry_GetRestartCount(handle), 1u) << c.what;
            if (c.prefix_readable) {
                // The stream started again: what the data do hold reads back.
                ASSERT_EQ(qv_ZipEntry_Read(buffer.data(), 1, 100, handle), 100u) << c.what;
                EXPECT_EQ(buffer.substr(0, 100), data.substr(0, 100));
            }
            qv_ZipEntry_Close(handle);
            // Each case uses the same archive name, so an image left in the registry would belong
            // to the wrong case.
            qv_ZipMemoryArchives_Clear();
        }
    }
}

// Damage to an LZ4 entry shows at the open, unlike damage to a deflated one, which shows at a
// read. A caller therefore gets no handle at all.
TEST_F(ZipEntry, ABrokenLZ4EntryDoesNotOpen) {
    const std::string data = SampleBytes(20000, 8);
    struct Case {
        const char* what;
        TestEntry entry;
    };
    // The data unpack to exactly 20000 bytes, so claims of 20001 and 19999 check that being one
    // byte off either way is refused.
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
            // Which of the two messages appears depends on the case and on where the bytes are
            // read from, so their counts are added; each refusal must log exactly one line.
            EXPECT_EQ(LogCapture::Count("LZ4 entry") + LogCapture::Count("lies outside the image"), 1) << LogCapture::Lines();
            qv_ZipMemoryArchives_Clear();
        }
    }
}

std::uint64_t BytesEverAllocated() {
    qvMemStats stats;
    // The counter covers all allocations so far, so the difference across a call shows what it
    // allocated, including blocks freed again before it returned.
    qv_Mem_GetStats(&stats);
    return stats.bytes_ever;
}

// A streaming handle inflates into its reader's buffers and allocates nothing for the entry's size, so
// a deflated entry opens and streams however far it packs: an honest 18 MB text packed some 330 to one,
// and 8 MiB of zeros packed as far as deflate goes. Only a size its data cannot unpack to at all is
// refused, with last error 21 and a line naming the archive.
TEST_F(ZipEntry, DeflatedEntriesStreamHoweverFarTheyPackButNotPastWhatDeflateCanHold) {
    LogCapture log;
    const std::string text = qv_zip_test::PackableText(18u * 1000 * 1000);
    const std::string zeros(8u << 20, '\0');
    // A guard on the test's own data: if the text packed less tightly, the case would pass without
    // showing anything.
    ASSERT_GT(text.size() / qv_zip_test::Deflate(text).size(), 300u) << "the text packs as the case needs";
    TestArchive zip;
    // The claim is 201326592 bytes from the few that "tiny" packs to. Deflate cannot yield much
    // more than 1032 bytes for each byte of input, so no stream of that length could hold it.
    zip.entries = {Entry("claims.bin", "tiny", 8).UncompressedField(0x0C000000u), Entry("table.txt", text, 8),
                   Entry("zeros.bin", zeros, 8)};
    for (const bool in_image : {false, true}) {
        auto entries = Mount(zip, in_image);
        qv_Error_Reset();
        // The other entries of the same archive still open after this refusal.
        EXPECT_EQ(qv_ZipEntry_Open(&entries.at("claims.bin"), "rb"), nullptr) << in_image;
        EXPECT_EQ(qv_Error_GetLast(), QV_ERR_RANGE) << in_image;
        for (const auto& [name, data] : {std::pair<std::string, const std::string*>{"table.txt", &text}, {"zeros.bin", &zeros}}) {
            qv_Error_Reset();
            const std::uint64_t before = BytesEverAllocated();
            qvFileHandle* handle = qv_ZipEntry_Open(&entries.at(name), "rb");
            ASSERT_NE(handle, nullptr) << name << " " << in_image << ": last error " << qv_Error_GetLast();
            // The limit is 1 MiB, well below both the 18 MB text and the 8 MiB of zeros, so a
            // buffer of either entry's size would fail here.
            EXPECT_LT(BytesEverAllocated() - before, 1u << 20) << name << ": the open allocates nothing of its size";
            EXPECT_EQ(handle->size, data->size()) << name;
            EXPECT_TRUE(ReadToEnd(handle, 1 << 16) == *data) << name << " " << in_image;
            qv_ZipEntry_Close(handle);
            EXPECT_EQ(qv_Error_GetLast(), 0) << name;
        }
        qv_ZipMemoryArchives_Clear();
    }
    // One refusal in each of the two passes, all held by one capture. The archive's name also
    // appears twice, so the entries that pack well added no line that names it.
    EXPECT_EQ(LogCapture::Count("cannot come from"), 2);
    EXPECT_EQ(LogCapture::Count("entries.zad"), 2) << LogCapture::Lines();
}

TEST_F(ZipEntry, OpensFailWithoutTheArchive) {
    qvZipEntry entry;
    entry.archive_path = nullptr;
    EXPECT_EQ(qv_ZipEntry_Open(&entry, "rb"), nullptr);
    const std::string missing = m_dir / "missing.zad";
    entry.archive_path = missing.c_str();
    // The sizes are not zero, so the entry is not an empty one and reading it would need the
    // archive.
    entry.compressed_size = entry.uncompressed_size = 10;
    for (const std::uint16_t method : {0, 8, 56}) {
        entry.method = method;
        EXPECT_EQ(qv_ZipEntry_Open(&entry, "rb"), nullptr);
        EXPECT_EQ(qv_ZipEntry_Open(&entry, "rb@"), nullptr);
    }
    // A read on a null handle gives zero bytes, so passing on the result of a failed open is
    // harmless here.
    EXPECT_EQ(qv_ZipEntry_Read(nullptr, 1, 1, nullptr), 0u);
}

TEST_F(ZipEntry, ACrcMismatchIsLoggedWhenTheStreamCompletes) {
    TestArchive zip;
    zip.entries = {Entry("e", SampleBytes(100000, 9), 8)};
    // Read in pieces (through the stream) and whole in one request (decoded in one call).
    for (const bool in_image : {false, true}) {
        auto entries = Mount(zip, in_image);
        // Pieces of 30000 need four reads, the last of 10000 bytes, while 100000 asks for the
        // entry at once. The checksum has to be compared on both paths.
        for (const std::size_t piece : {std::size_t{30000}, std::size_t{100000}}) {
            for (const bool wrong : {false, true}) {
                qvZipEntry entry = entries.at("e");
                entry.check_crc = true;
                // Flipping one bit is enough to make the expected checksum differ from that of the
                // data.
                if (wrong) entry.crc32 ^= 1;
                LogCapture log;
                qvFileHandle* handle = qv_ZipEntry_Open(&entry, "rb");
                ASSERT_NE(handle, nullptr);
                // A mismatch is reported but does not fail the read, so callers see the same bytes
                // either way and must look to the log.
                EXPECT_EQ(ReadToEnd(handle, piece), zip.entries[0].data);  // the data are still delivered
                EXPECT_EQ(LogCapture::Count("CRC-32 mismatch"), wrong ? 1 : 0) << piece;
                qv_ZipEntry_Close(handle);
            }
        }
        qv_ZipMemoryArchives_Clear();
    }
}

// Reading an entry in one request must leave the handle as a read in pieces would: at the end,
// with nothing more to give, and able to go back.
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
        // The empty read at the end must not start the stream again.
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

// A direct read hands its request to the inner handle and returns before the data arrive. The test
// therefore checks the request itself, completes it by hand and then looks at the buffer.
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
    // Asked for 5000 bytes of a 1000-byte entry, the unbuffered handle requests 4096 and the
    // ordinary one 1000. The unbuffered caller thus gets bytes from beyond the entry and must keep
    // to the handle's size.
    for (const Case& c : {Case{"rb@u", 4096}, Case{"rb@", 1000}}) {
        qvFileHandle* handle = qv_ZipEntry_Open(&entries.at("small.bin"), c.mode);
        ASSERT_NE(handle, nullptr);
        // The direct handle's source is another file handle, whose data word holds where the
        // entry's data begin in the archive.
        auto* inner = static_cast<qvFileHandle*>(handle->source);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(handle->asynchronous, 1);
        EXPECT_EQ(handle->unbuffered, std::strchr(c.mode, 'u') ? 1 : 0);
        EXPECT_EQ(handle->size, 1000u);
        EXPECT_EQ(handle->data_word, 1000u);
        EXPECT_EQ(inner->data_word, layout[0].data_offset);

        // The buffer must stay in place until the request completes, and it must have room for the
        // 4096 bytes of the unbuffered case, not just for the entry's 1000.
        std::string buffer(8192, '\0');
        EXPECT_EQ(qv_ZipEntry_Read(buffer.data(), 1, 5000, handle), 0u);  // issued, not completed
        EXPECT_EQ(inner->request.bytes, c.expected_request) << c.mode;
        EXPECT_EQ(inner->request.offset, layout[0].data_offset);
        // Issuing does not move the position.
        EXPECT_EQ(handle->position, 0u);
        ASSERT_EQ(qv_DiskFile_CompleteRequest(inner), static_cast<std::int64_t>(c.expected_request));
        EXPECT_EQ(buffer.substr(0, 1000), zip.entries[0].data);
        qv_ZipEntry_Close(handle);
    }

    qvFileHandle* lz4 = qv_ZipEntry_Open(&entries.at("packed.lz4"), "rb@");
    ASSERT_NE(lz4, nullptr);
    EXPECT_EQ(lz4->entry_flags, 0x30000004u);
    // A direct handle gives packed bytes, so its size is the compressed one. The unpacked size,
    // 3000, is kept in the data word for whoever unpacks them.
    EXPECT_EQ(lz4->size, layout[1].compressed_size);
    EXPECT_EQ(lz4->data_word, 3000u);
    qv_ZipEntry_Close(lz4);
}

// With the archive in memory there is no request to wait for: each read copies and returns its
// count at once, and the position moves. The unbuffered mode has no effect here.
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
    // 600 of the 1000 bytes are gone, so a request for 4400 gives the remaining 400.
    ASSERT_EQ(qv_ZipEntry_Read(buffer.data() + 600, 1, 4400, handle), 400u);
    EXPECT_EQ(buffer.substr(0, 1000), zip.entries[0].data);
    EXPECT_EQ(qv_ZipEntry_Tell(handle), 1000u);
    qv_ZipEntry_Close(handle);
}

}  // namespace

// Where an entry's data start, from its local header's own name and extra lengths; entries whose sizes
// run past their archive; LZ4 sizes that their compressed bytes cannot produce.
namespace zip_local_header_test {

using qv_zip_test::Entry;
using qv_zip_test::ReadToEnd;
using qv_zip_test::SampleBytes;
using qv_zip_test::TestArchive;
using qv_zip_test::WriteZip;

using ZipLocalHeader = qv_zip_test::ZipFixture;

// The extra field zip tools write into local headers only (a time stamp), 9 bytes.
const std::string kTimeStampExtra("UT\x05\x00\x03\x10\x20\x30\x40", 9);

// The extra field stands in the local headers and not in the directory, so lengths taken from the
// directory would give a wrong start. For "stored.txt" the data begin 30 + 10 + 9 = 49 bytes after
// the header, and the directory's lengths would say 40.
TEST_F(ZipLocalHeader, DataFollowTheLocalHeadersOwnExtraField) {
    TestArchive zip;
    zip.entries = {Entry("stored.txt", SampleBytes(300, 1)).LocalExtra(kTimeStampExtra),
                   Entry("deflated.txt", SampleBytes(5000, 2), 8).LocalExtra(kTimeStampExtra),
                   Entry("packed.bin", SampleBytes(4000, 3), 56).LocalExtra(std::string(40, 'x')),
                   Entry("plain.txt", SampleBytes(200, 4)),
                   Entry("at_offset.txt", SampleBytes(100, 5)).Flags(0x100).LocalExtra(kTimeStampExtra)};
    const std::string bytes = WriteZip(zip);
    const std::string path = WriteFile("extra.zip", bytes);
    // From the file, then from a registered image of it (the offsets are worked out from the image).
    for (bool in_image : {false, true}) {
        // The image is registered before the entries are listed, so in the second pass the offsets
        // are found through it as well.
        if (in_image) qv_ZipMemoryArchives_Add(path.c_str(), qv_zip_test::HeapImage(bytes), bytes.size(), false);
        auto entries = EntriesOf(path);
        for (const qv_zip_test::TestEntry& written : zip.entries) {
            qvFileHandle* handle = qv_ZipEntry_Open(&entries.at(written.name), "rb");
            ASSERT_NE(handle, nullptr) << written.name << " " << in_image;
            EXPECT_EQ(ReadToEnd(handle, 777), written.data) << written.name << " " << in_image;
            qv_ZipEntry_Close(handle);
        }
    }
}

TEST_F(ZipLocalHeader, AMissingLocalHeaderGivesNoOffset) {
    TestArchive zip;
    zip.entries = {Entry("a.txt", "first"), Entry("b.txt", "second")};
    std::vector<qv_zip_test::WrittenEntry> layout;
    std::string bytes = WriteZip(zip, &layout);
    // Breaking the first signature byte leaves the directory intact, so the walk still lists the
    // entry and the damage shows when its data are looked for.
    bytes[layout[1].local_header_offset] = 'X';  // no longer a local header
    const std::string path = WriteFile("broken.zip", bytes);
    std::unique_ptr<QV::CZAD_File> archive(qv_Zip_OpenArchiveFile(path.c_str()));
    qvZipEntryInfo info;
    ASSERT_TRUE(archive->NextEntry(&info, false));
    EXPECT_EQ(archive->DataOffset(info), layout[0].data_offset);
    ASSERT_TRUE(archive->NextEntry(&info, false));
    // The failure has its own value, which must be kept apart from real offsets. The entry listed
    // before it still gets its right one.
    EXPECT_EQ(archive->DataOffset(info), kQvZipBadOffset);
    EXPECT_EQ(qv_files_test::LogCapture::Count("no local header at"), 1);
    // An entry given that offset does not open.
    const qvZipEntry entry = qv_Zip_EntryFromInfo(path.c_str(), kQvZipBadOffset, info);
    EXPECT_EQ(qv_ZipEntry_Open(&entry, "rb"), nullptr);
}

// The compressed size is what decides here: 1000000 and 900000 bytes cannot lie in an archive of a
// few thousand. An entry with sound sizes in the same archive must still open.
TEST_F(ZipLocalHeader, EntriesRunningPastTheArchiveAreRefusedAtOpen) {
    TestArchive zip;
    zip.entries = {Entry("stored.bin", SampleBytes(100, 6)).CompressedField(1000000).UncompressedField(1000000),
                   Entry("deflated.bin", SampleBytes(3000, 7), 8).CompressedField(900000),
                   Entry("fine.bin", SampleBytes(64, 8))};
    const std::string bytes = WriteZip(zip);
    const std::string path = WriteFile("past_end.zad", bytes);
    for (bool in_image : {false, true}) {
        if (in_image) qv_ZipMemoryArchives_Add(path.c_str(), qv_zip_test::HeapImage(bytes), bytes.size(), false);
        auto entries = EntriesOf(path);
        EXPECT_EQ(qv_ZipEntry_Open(&entries.at("stored.bin"), "rb"), nullptr) << in_image;
        EXPECT_EQ(qv_ZipEntry_Open(&entries.at("deflated.bin"), "rb"), nullptr) << in_image;
        qvFileHandle* handle = qv_ZipEntry_Open(&entries.at("fine.bin"), "rb");
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(ReadToEnd(handle, 100), zip.entries[2].data);
        qv_ZipEntry_Close(handle);
    }
    // The two bad entries are refused in both passes, which makes four refusals, and this text is
    // expected for two of them.
    EXPECT_EQ(qv_files_test::LogCapture::Count("runs past the end of"), 2);
}

TEST_F(ZipLocalHeader, LZ4SizesBeyondWhatTheBlockCanHoldAreRefused) {
    const std::string data = SampleBytes(2000, 9);
    TestArchive zip;
    // The claim is about two billion bytes. LZ4 yields at most some 255 bytes for each byte of
    // input, so a block made from 2000 bytes could reach about half a million. The second entry
    // holds the same data with its true size and must open.
    zip.entries = {Entry("huge.lz4", data, 56).UncompressedField(0x7FFFFFF0u), Entry("right.lz4", data, 56)};
    const std::string bytes = WriteZip(zip);
    const std::string path = WriteFile("lz4.zad", bytes);
    auto entries = EntriesOf(path);
    EXPECT_EQ(qv_ZipEntry_Open(&entries.at("huge.lz4"), "rb"), nullptr);
    EXPECT_EQ(qv_files_test::LogCapture::Count("cannot come from"), 1);
    qvFileHandle* handle = qv_ZipEntry_Open(&entries.at("right.lz4"), "rb");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ReadToEnd(handle, 512), data);
    qv_ZipEntry_Close(handle);
}

}  // namespace zip_local_header_test

// Archives held in memory (the image registry), the one-archive cache, the shader archive mount and the
// entry-name check that keeps archive names from becoming unsafe content paths.
namespace {

using qv_files_test::LogCapture;
using qv_zip_test::Entry;
using qv_zip_test::ReadToEnd;
using qv_zip_test::SampleBytes;
using qv_zip_test::TestArchive;
using qv_zip_test::WriteZip;

using ZipMemory = qv_zip_test::ZipFixture;

// Watches the engine heap's raw allocations of large blocks and counts how many of them are freed.
struct LargeBlockSpy {
    // The images in the ownership test are 200000 bytes, twice this limit, so they are tracked
    // while the engine's small allocations are left out.
    static constexpr std::size_t kLarge = 100000;
    static constexpr int kSlots = 16;
    static inline qvMemCallbacks saved{};
    static inline void* blocks[kSlots]{};
    static inline int frees = 0;

    static void* Allocate(std::size_t size) {
        void* raw = saved.allocate(size);
        // A failed allocation is passed on but not recorded. Once the sixteen slots are full,
        // further blocks go untracked and their frees uncounted.
        if (raw && size >= kLarge) {
            for (void*& slot : blocks) {
                if (!slot) {
                    slot = raw;
                    break;
                }
            }
        }
        return raw;
    }
    static void Free(void* raw) {
        for (void*& slot : blocks) {
            // Empty slots are null, so a free of null has to be kept from matching them. The slot
            // is emptied so that a reused address can be recorded again.
            if (raw && slot == raw) {
                slot = nullptr;
                ++frees;
            }
        }
        saved.free(raw);
    }
    static void Install() {
        // Saving comes before replacing, because the spy's functions call the saved ones. Slots
        // and count start from zero, so blocks made before this point are not counted when they
        // are freed.
        qv_Mem_GetCallbacks(&saved);
        qvMemCallbacks table{};
        table.allocate = &Allocate;
        table.free = &Free;
        frees = 0;
        for (void*& slot : blocks) slot = nullptr;
        qv_Mem_SetCallbacks(&table);
    }
    static void Restore() { qv_Mem_SetCallbacks(&saved); }
};

TEST_F(ZipMemory, EntriesOfARegisteredImageReadWithTheFileDeleted) {
    TestArchive zip;
    zip.entries = {Entry("stored.bin", SampleBytes(70000, 1)), Entry("deflated.bin", SampleBytes(70000, 2), 8),
                   Entry("lz4.bin", SampleBytes(70000, 3), 56)};
    const std::string bytes = WriteZip(zip);
    const std::string path = WriteFile("image.zad", bytes);
    auto entries = EntriesOf(path);
    qv_ZipMemoryArchives_Add(path.c_str(), qv_zip_test::HeapImage(bytes), bytes.size(), false);
    // Once the file is gone, an open that went to disk would fail, so the reads below prove that
    // the image serves every method in both modes.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    for (const auto& written : zip.entries) {
        for (const char* mode : {"rb", "rb@"}) {
            qvFileHandle* handle = qv_ZipEntry_Open(&entries.at(written.name), mode);
            ASSERT_NE(handle, nullptr) << written.name << " " << mode;
            EXPECT_NE(handle->entry_flags & kQvFileFlag_MemoryArchive, 0u);
            if (handle->asynchronous) {
                // A direct handle hands out the stored bytes.
                EXPECT_EQ(ReadToEnd(handle, 5000), qv_zip_test::Compress(written)) << written.name;
            } else {
                EXPECT_EQ(ReadToEnd(handle, 5000), written.data) << written.name;
                EXPECT_EQ(handle->source, nullptr);  // no archive file behind it
            }
            qv_ZipEntry_Close(handle);
        }
    }
}

// The same 200000 bytes are registered once as owned and once as not owned. The running count of
// frees tells whether the registry let go of a block or freed it.
TEST_F(ZipMemory, RemovingOrReplacingAnImageFreesItUnlessItIsNotOwned) {
    const std::string bytes(200000, 'i');
    LargeBlockSpy::Install();
    void* owned = qv_zip_test::HeapImage(bytes);
    void* kept = qv_zip_test::HeapImage(bytes);
    qv_ZipMemoryArchives_Add("owned.zad", owned, bytes.size(), false);
    qv_ZipMemoryArchives_Add("kept.zad", kept, bytes.size(), true);
    // Replacing a name frees its old image, so the registry has to notice that old and new are the
    // same block; otherwise it would keep a pointer to freed memory.
    qv_ZipMemoryArchives_Add("owned.zad", owned, bytes.size(), false);  // the same block again: kept alive
    EXPECT_EQ(LargeBlockSpy::frees, 0);
    qv_ZipMemoryArchives_Remove("owned.zad");
    EXPECT_EQ(LargeBlockSpy::frees, 1);
    qv_ZipMemoryArchives_Remove("kept.zad");
    EXPECT_EQ(LargeBlockSpy::frees, 1);
    EXPECT_FALSE(qv_ZipMemoryArchives_Find("kept.zad", nullptr));
    qv_ZipMemoryArchives_Remove("never.zad");

    qv_ZipMemoryArchives_Add("replaced.zad", qv_zip_test::HeapImage(bytes), bytes.size(), false);
    qv_ZipMemoryArchives_Add("replaced.zad", kept, bytes.size(), true);  // frees the first image
    EXPECT_EQ(LargeBlockSpy::frees, 2);
    qvZipMemoryArchive record;
    ASSERT_TRUE(qv_ZipMemoryArchives_Find("replaced.zad", &record));
    EXPECT_EQ(record.image, kept);
    EXPECT_TRUE(record.not_owned);
    qv_ZipMemoryArchives_Add("replaced.zad", nullptr, 0, false);  // a null image only removes
    EXPECT_FALSE(qv_ZipMemoryArchives_Find("replaced.zad", nullptr));
    EXPECT_EQ(LargeBlockSpy::frees, 2);
    // This block was registered as not owned, under two names in turn, and is still the test's to
    // free. Doing so before Restore lets the spy count it as the third.
    qv_Mem_Free(kept);
    EXPECT_EQ(LargeBlockSpy::frees, 3);
    LargeBlockSpy::Restore();
}

// A backing that counts the opens and closes it forwards to the disk.
struct CountingBacking {
    static inline int opens = 0;
    static inline int closes = 0;
    static qvFileHandle* Open(const char* path, const char* mode) {
        // Attempts are counted, not successes, which is why the step with the missing file raises
        // the number of opens.
        ++opens;
        return qv_DiskFile_Open(path, mode);
    }
    static int Close(qvFileHandle* handle) {
        ++closes;
        return qv_DiskFile_Close(handle);
    }
    static qvFileCallbacks Table() {
        qvFileCallbacks table;
        // The table needs all its functions, so the disk fills it before open and close are
        // replaced. Both counters return to zero here, so a test should fetch the table before it
        // opens anything.
        qv_DiskFile_FillTable(&table);
        table.open = &Open;
        table.close = &Close;
        opens = closes = 0;
        return table;
    }
};

TEST_F(ZipMemory, TheArchiveCacheOpensAnArchiveOnlyWhenThePathChanges) {
    const qvFileCallbacks table = CountingBacking::Table();
    qv_ZipEntry_SetBackingTable(&table);
    TestArchive zip;
    zip.entries = {Entry("a", "a")};
    const std::string bytes = WriteZip(zip);
    const std::string first = WriteFile("first.zad", bytes);
    const std::string second = WriteFile("second.zad", bytes);
    // This path has no file behind it, just the registered image.
    const std::string image_path = m_dir / "image.zad";
    qv_ZipMemoryArchives_Add(image_path.c_str(), qv_zip_test::HeapImage(bytes), bytes.size(), false);

    struct Step {
        std::string path;
        std::uint32_t flags;
        bool selected;
        int opens, closes;
        std::string cached;
        std::uint32_t cached_flags;
    };
    const std::string missing = m_dir / "missing.zad";
    // The numbers are totals since the start. The image needs no open but closes the second
    // archive (2, 2). The missing file is tried and leaves the cache empty (3, 2), so the first
    // archive has to be opened anew (4, 2). The flags follow the path: repeating a path with other
    // flags keeps the old ones.
    const Step steps[] = {
        {first, 0x1, true, 1, 0, first, 0x1},
        {first, 0x2, true, 1, 0, first, 0x1},  // the same path: nothing happens
        {second, 0x2, true, 2, 1, second, 0x2},
        {image_path, 0x1, true, 2, 2, image_path, 0x8000001},
        {image_path, 0x0, true, 2, 2, image_path, 0x8000001},
        {missing, 0x0, false, 3, 2, "", 0x0},
        {first, 0x0, true, 4, 2, first, 0x0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(qv_ZipArchiveCache_Select(s.path.c_str(), s.flags, "rb"), s.selected) << s.path;
        EXPECT_EQ(CountingBacking::opens, s.opens) << s.path;
        EXPECT_EQ(CountingBacking::closes, s.closes) << s.path;
        // Comparing with a std::string compares the text. Further down both sides are plain
        // character pointers, so the string form of the check is needed there.
        EXPECT_EQ(qv_ZipArchiveCache_GetPath(), s.cached);
        EXPECT_EQ(qv_ZipArchiveCache_GetFlags(), s.cached_flags) << s.path;
        const bool image = s.cached == image_path;
        EXPECT_EQ(qv_ZipArchiveCache_GetImage() != nullptr, image) << s.path;
        // An image and a file are never held together: an image step has no file handle, and the
        // failed step has neither.
        EXPECT_EQ(qv_ZipArchiveCache_GetFile() != nullptr, s.selected && !image) << s.path;
    }
    qv_ZipArchiveCache_Close();
    // Of the four opens one failed, so three handles existed and this is the third close.
    EXPECT_EQ(CountingBacking::closes, 3);
    EXPECT_EQ(qv_ZipArchiveCache_GetFile(), nullptr);
    EXPECT_STREQ(qv_ZipArchiveCache_GetPath(), "");
    // The table is local to this test, so the backing is unset before it goes away and before
    // other tests open entries.
    qv_ZipEntry_SetBackingTable(nullptr);
}

TEST_F(ZipMemory, TheShaderArchiveImageIsMountedUnderItsNameAndStaysTheCallers) {
    TestArchive zip;
    zip.entries = {Entry("ps_4_1\\bloom", SampleBytes(3000, 4), 8)};
    const std::string bytes = WriteZip(zip);  // the caller's block: a registry free of it would crash
    ASSERT_TRUE(qv_Shaders_MountArchiveImage(bytes.data(), bytes.size()));
    qvZipMemoryArchive record;
    ASSERT_TRUE(qv_ZipMemoryArchives_Find("DATA_MISC\\PC\\Shader_000.ZAD", &record));
    EXPECT_TRUE(record.not_owned);

    std::unique_ptr<QV::CZAD_File> archive(qv_Zip_OpenArchiveMemory(record.image, kQvShaderArchiveName, record.size));
    qvZipEntryInfo info;
    ASSERT_TRUE(archive->NextEntry(&info, false));
    // The open finds the image through the archive name stored in the entry, so this has to be the
    // name under which it was mounted.
    const qvZipEntry entry = qv_Zip_EntryFromInfo(kQvShaderArchiveName, archive->DataOffset(info), info);
    qvFileHandle* handle = qv_ZipEntry_Open(&entry, "rb");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ReadToEnd(handle, 1000), zip.entries[0].data);
    qv_ZipEntry_Close(handle);

    // The call reports success and also removes the registration made above, so the registry no
    // longer points into the string that this test owns.
    EXPECT_TRUE(qv_Shaders_MountArchiveImage(nullptr, 0));  // a missing archive: nothing registered
    EXPECT_FALSE(qv_ZipMemoryArchives_Find(kQvShaderArchiveName, nullptr));
    EXPECT_TRUE(qv_Shaders_MountArchive("DATA_MISC\\PC\\Shader_000.ZAD"));
}

// The rule looks at components, not at where the path would end up: "dir/.." stays inside and is
// refused all the same, while ".../x" and "a..b" are ordinary names. A leading slash of either
// kind and a drive letter are refused, even without a slash after the colon.
TEST(ZipEntryName, UnsafeNamesAreRefused) {
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"textures/car.dds", true},
        {"Scripts\\AppInfo.xml", true},
        {"a..b/file..txt", true},
        {".../x", true},
        {"./here.txt", true},
        {"", true},
        {"..", false},
        {"../evil.txt", false},
        {"a/../../b", false},
        {"folder\\..\\..\\x", false},
        {"dir/..", false},
        {"/etc/passwd", false},
        {"\\Windows\\x", false},
        {"C:\\x.txt", false},
        {"z:relative", false},
        {std::string("na\0me", 5), false},
        {"tab\tname", false},
        {"line\nbreak", false},
        {"del\x7F", false},
        {"utf8_\xC3\xA9t\xC3\xA9.txt", true},
    };
    for (const auto& c : cases) EXPECT_EQ(qv_Zip_IsSafeEntryName(c.name.data(), c.name.size()), c.safe) << c.name;
    // An empty name is accepted, but a null pointer is refused even with length 0.
    EXPECT_FALSE(qv_Zip_IsSafeEntryName(nullptr, 0));
}

TEST_F(ZipMemory, AnIndexerWalkSkipsUnsafeNamesWithALogLine) {
    TestArchive zip;
    zip.entries = {Entry("ok/file.txt", "1"), Entry("../escape.txt", "2"), Entry("C:\\Windows\\x", "3"),
                   Entry(std::string("hidden\0.txt", 11), "4"), Entry("also/ok.txt", "5")};
    const std::string bytes = WriteZip(zip);
    std::unique_ptr<QV::CZAD_File> archive(qv_Zip_OpenArchiveMemory(bytes.data(), "names.zad", bytes.size()));
    // The capture must be in place before the walk, because the name check logs as it refuses.
    LogCapture log;
    std::vector<std::string> indexed;
    qvZipEntryInfo info;
    // The walk itself returns every entry; it is the name check that filters, so an indexer that
    // leaves the call out would take in the unsafe names.
    while (archive->NextEntry(&info, false)) {
        if (qv_Zip_CheckEntryName(*archive, info)) indexed.push_back(info.name);
    }
    EXPECT_EQ(indexed, (std::vector<std::string>{"ok/file.txt", "also/ok.txt"}));
    EXPECT_EQ(LogCapture::Count("unsafe entry name"), 3);
    // The name is kept at its full 11 bytes, and its zero byte is logged as an escape.
    EXPECT_EQ(LogCapture::Count("hidden\\x00.txt"), 1) << LogCapture::Lines();
}

}  // namespace

// A stored entry whose directory claims a larger uncompressed size than the bytes it stores: reading it
// gives only the stored bytes, never what lies past them (past the end of a registered image, or the
// next entry and the directory of an archive file).
namespace zip_stored_bounds_test {

using qv_zip_test::Entry;
using qv_zip_test::ReadToEnd;
using qv_zip_test::SampleBytes;
using qv_zip_test::TestArchive;
using qv_zip_test::WriteZip;

using ZipStoredBounds = qv_zip_test::ZipFixture;

// The size field claims 1000000 bytes where 100 are stored. The entry still opens, unlike one
// whose compressed size runs past the archive, and its reads stop after byte 100.
TEST_F(ZipStoredBounds, AStoredEntryReadsOnlyItsStoredBytesWhateverItsSizeField) {
    TestArchive zip;
    // The first entry's data lie at the start; the second entry and the directory follow them.
    zip.entries = {Entry("claims_more.bin", SampleBytes(100, 3)).UncompressedField(1000000),
                   Entry("next.bin", SampleBytes(50, 4))};
    const std::string bytes = WriteZip(zip);
    const std::string path = WriteFile("stored_bounds.zad", bytes);
    auto entries = EntriesOf(path);
    const std::string stored = zip.entries[0].data;

    // From the file, then from a registered image of it.
    for (bool in_image : {false, true}) {
        if (in_image) qv_ZipMemoryArchives_Add(path.c_str(), qv_zip_test::HeapImage(bytes), bytes.size(), false);
        qvFileHandle* handle = qv_ZipEntry_Open(&entries.at("claims_more.bin"), "rb");
        ASSERT_NE(handle, nullptr) << in_image;
        // From the file, an overlong read would bring in bytes of the next entry; from the image
        // it could leave the heap block altogether.
        EXPECT_EQ(ReadToEnd(handle, 4096), stored) << in_image;
        // A read placed past the stored bytes gives nothing.
        qv_ZipEntry_Seek(handle, 5000, 0);
        char buffer[16];
        // Position 5000 is within the claimed size but past the 100 stored bytes, so the stored
        // length has to be the limit after a seek as well.
        EXPECT_EQ(qv_ZipEntry_Read(buffer, 1, sizeof buffer, handle), 0u) << in_image;
        qv_ZipEntry_Close(handle);
    }
}

}  // namespace zip_stored_bounds_test
