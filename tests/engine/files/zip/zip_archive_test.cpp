// ZIP-format archives: finding the end record, loading the central directory (from a file and from
// memory), walking its entries with every read bounds-checked, and the local header reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/zip/qv_PSARC_File.h"
#include "engine/files/zip/qv_ZipArchive.h"
#include "zip_test_support.h"

namespace {

using qv_files_test::LogCapture;
using qv_zip_test::Entry;
using qv_zip_test::TestArchive;
using qv_zip_test::TestEntry;
using qv_zip_test::WriteZip;

// Fixture for the archive readers. Most tests loop over OpenBothWays, so each expectation is
// checked against a reader working on a file and one working on bytes in memory; a difference
// between the two shows up as one failing pass of the loop.
class ZipArchive : public qv_zip_test::ZipFixture {
protected:
    // The archive read both ways: from the file written under name, and from its bytes in memory.
    std::vector<std::unique_ptr<QV::CZAD_File>> OpenBothWays(const std::string& name, const std::string& bytes) {
        const std::string path = WriteFile(name, bytes);
        std::vector<std::unique_ptr<QV::CZAD_File>> both;
        // The vector's unique_ptr takes ownership of the raw pointer each open function returns.
        // The file reader comes first and the memory reader second; a failing pass is to be read
        // in that order, since the messages do not say which reader it was.
        both.emplace_back(qv_Zip_OpenArchiveFile(path.c_str()));
        both.emplace_back(qv_Zip_OpenArchiveMemory(bytes.data(), path.c_str(), bytes.size()));
        return both;
    }

    // Collects the entry names in directory order. The walk position belongs to the archive
    // object, so the restart makes the result independent of any NextEntry calls made before.
    static std::vector<std::string> Names(QV::CZIP_File& archive) {
        std::vector<std::string> names;
        qvZipEntryInfo info;
        archive.RestartEntries();
        while (archive.NextEntry(&info, false)) names.push_back(info.name);
        return names;
    }
};

// The end record is 22 bytes plus its comment, whose length is a 16-bit field. 65535 is therefore
// the longest comment possible, and it puts the record's start 65557 bytes before the end of the
// archive, the furthest back a search has to look.
TEST_F(ZipArchive, EndRecordIsFoundBehindCommentsOfAnyLength) {
    for (const std::size_t comment_length : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{65535}}) {
        TestArchive zip;
        zip.entries = {Entry("a.txt", "alpha"), Entry("dir/b.bin", "beta", 8)};
        zip.comment = std::string(comment_length, 'c');
        for (auto& archive : OpenBothWays("comment.zad", WriteZip(zip))) {
            // ASSERT rather than EXPECT, because the lines below dereference the record.
            ASSERT_NE(archive->GetEndRecord(), nullptr) << comment_length;
            EXPECT_EQ(archive->GetEndRecord()->entries_total, 2);
            EXPECT_EQ(archive->GetEndRecord()->comment_length, comment_length);
            // An absent comment reads as the text "NULL", not as an empty string. The entry
            // strings follow the same convention.
            EXPECT_EQ(archive->GetEndRecord()->comment, comment_length ? zip.comment : std::string("NULL"));
            EXPECT_EQ(Names(*archive), (std::vector<std::string>{"a.txt", "dir/b.bin"}));
        }
    }
}

TEST_F(ZipArchive, WithoutAnEndRecordTheArchiveIsEmpty) {
    const std::string no_record(1 << 20, '\xAA');
    // The third case carries a valid signature but holds only 14 bytes, and the last is 21 bytes
    // long, one short of the 22-byte record. Both check that the search does not read a record
    // that cannot fit.
    const std::string cases[] = {no_record, "", "PK\x05\x06 too short", std::string(21, '\0')};
    int index = 0;
    for (const std::string& bytes : cases) {
        // The counter gives each case its own file name, broken0.zad to broken3.zad.
        for (auto& archive : OpenBothWays("broken" + std::to_string(index++) + ".zad", bytes)) {
            EXPECT_EQ(archive->GetEndRecord(), nullptr);
            EXPECT_EQ(archive->GetDirectory(), nullptr);
            qvZipEntryInfo info;
            // With no directory the first step of the walk already fails, and a fresh info keeps
            // its "NULL" name.
            EXPECT_FALSE(archive->NextEntry(&info, true));
            EXPECT_EQ(info.name, "NULL");
        }
    }
    // Opening a file that does not exist still yields an object, not null. It has no end record
    // but remembers the path it was asked for, so callers must test the record and not the
    // pointer.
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
    // The last case is the subtle one: 0xFFFFFFF0 + 0x20 is 0x100000010, which cut to 32 bits is
    // 0x10. That 16 lies inside the small archive, so a bounds check that adds in 32 bits would
    // accept the directory.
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
            // The end record itself is intact and stays available; only the directory it points to
            // is dropped.
            ASSERT_NE(archive->GetEndRecord(), nullptr) << c.what;
            EXPECT_EQ(archive->GetDirectory(), nullptr) << c.what;
            qvZipEntryInfo info;
            EXPECT_FALSE(archive->NextEntry(&info, false)) << c.what;
        }
        // One line from each of the two opens. The capture is made anew for each case, so the
        // count does not add up over the cases.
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
    // A plain record for b.txt is 46 + 5 = 51 bytes. With 8 extra bytes it is 59, and cutting 4
    // leaves 55: the name fits, the extra field does not. With the 9-byte comment it is 60, and
    // cutting 1 loses the comment's last byte. In the last case 41 bytes are cut, which leaves 10,
    // less than the 46-byte fixed part.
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
            // Written once only to learn the layout. The directory sits between the last entry's
            // data and the end record, so its size is what remains after taking both away. This
            // holds because the archive has no comment; with one, the end record would be longer
            // than 22 bytes.
            const std::string original = WriteZip(zip, &layout);
            const std::uint32_t directory_size =
                static_cast<std::uint32_t>(original.size() - 22 - (layout.back().data_offset + layout.back().compressed_size));
            zip.directory_size_field = directory_size - *c.shrink_directory;
            bytes = WriteZip(zip);
        }
        for (auto& archive : OpenBothWays("past.zad", bytes)) {
            qvZipEntryInfo info;
            ASSERT_TRUE(archive->NextEntry(&info, true)) << c.what;
            EXPECT_EQ(info.name, "a.txt");
            // The walk stops at the damaged record, and the failed call leaves info as the first
            // entry filled it, so a caller must go by the return value and not by the contents of
            // info.
            EXPECT_FALSE(archive->NextEntry(&info, true)) << c.what;
            EXPECT_EQ(info.name, "a.txt") << c.what;
        }
    }
}

TEST_F(ZipArchive, NextEntryReadsEveryFieldAndKeepsExtrasOnlyWhenAsked) {
    TestArchive zip;
    zip.entries = {Entry("first.txt", "one"),
                   Entry("Folder\\Second.bin", std::string(1000, 'z'), 8).Extra("EXTRA").Comment("entry comment")};
    std::vector<qv_zip_test::WrittenEntry> layout;
    const std::string bytes = WriteZip(zip, &layout);
    for (auto& archive : OpenBothWays("fields.zip", bytes)) {
        qvZipEntryInfo info;
        ASSERT_TRUE(archive->NextEntry(&info, true));
        // The second call overwrites the first entry's values in the same struct; all the checks
        // below are about Second.bin.
        ASSERT_TRUE(archive->NextEntry(&info, true));
        EXPECT_EQ(info.signature, 0x02014b50u);
        EXPECT_EQ(info.version_made_by, 0x031E);
        EXPECT_EQ(info.version_needed, 20);
        EXPECT_EQ(info.flags, 0);
        EXPECT_EQ(info.method, 8);
        EXPECT_EQ(info.dos_time, 0x6000);
        EXPECT_EQ(info.dos_date, 0x5A21);
        // The checksum covers the uncompressed data, not the packed bytes.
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
        // The name comes back as stored, with its backslash and capitals; NextEntry does no path
        // normalising.
        EXPECT_EQ(info.name, "Folder\\Second.bin");
        EXPECT_EQ(info.extra, "EXTRA");
        EXPECT_EQ(info.comment, "entry comment");
        // 46 + 17 + 5 + 13 = 81 bytes, the distance to the next record.
        EXPECT_EQ(info.record_length, 46u + 17u + 5u + 13u);
        EXPECT_FALSE(archive->NextEntry(&info, true));

        // A walk that has reached its end can be started again.
        archive->RestartEntries();
        qvZipEntryInfo plain;
        ASSERT_TRUE(archive->NextEntry(&plain, false));
        ASSERT_TRUE(archive->NextEntry(&plain, false));
        EXPECT_EQ(plain.name, "Folder\\Second.bin");
        EXPECT_EQ(plain.extra, "NULL");
        EXPECT_EQ(plain.comment, "NULL");
        // Still 81 although the extra field and comment were not kept. The length must count them
        // in any case, or the walk would step into the middle of this record.
        EXPECT_EQ(plain.record_length, 46u + 17u + 5u + 13u);
    }
}

// The result is a distance from the local header, not a position in the file: 30 fixed bytes plus
// the name, so 31 for "x" and 45 for the 15 letters of "longer/name.txt". Zero means failure,
// which no real header can give.
TEST_F(ZipArchive, ReadLocalHeaderGivesWhereTheDataStart) {
    TestArchive zip;
    zip.leading = "some bytes in front";
    zip.entries = {Entry("x", "1"), Entry("longer/name.txt", "2")};
    std::vector<qv_zip_test::WrittenEntry> layout;
    const std::string path = WriteFile("local.zad", WriteZip(zip, &layout));
    std::unique_ptr<QV::CZAD_File> archive(qv_Zip_OpenArchiveFile(path.c_str()));
    // ReadLocalHeader reads through a handle that the caller opens and closes.
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(archive->ReadLocalHeader(layout[0].local_header_offset, file), 31u);
    EXPECT_EQ(archive->ReadLocalHeader(layout[1].local_header_offset, file), 45u);
    EXPECT_EQ(archive->ReadLocalHeader(0, file), 0u);  // the leading bytes are no header
    // Only 2 bytes are left from here, too few for a header.
    EXPECT_EQ(archive->ReadLocalHeader(static_cast<std::uint32_t>(qv_FSize(file)) - 2, file), 0u);
    EXPECT_EQ(archive->ReadLocalHeader(layout[0].local_header_offset, nullptr), 0u);
    qv_FClose(file);
}

// The other tests rely on WriteZip for their input. Here an independent tool judges its output, so
// that writer and reader cannot agree on the same mistake.
TEST_F(ZipArchive, TheTestWriterMakesArchivesThatUnzipAccepts) {
    if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    TestArchive zip;
    zip.comment = "archive comment";
    zip.entries = {Entry("stored.txt", qv_zip_test::SampleBytes(5000, 1)),
                   Entry("deflated/data.bin", qv_zip_test::SampleBytes(200000, 2), 8).Extra(std::string("\x75\x78\x00\x00", 4)).Comment("entry comment"),
                   Entry("empty.txt", "")};
    const std::string path = WriteFile("check.zip", WriteZip(zip));
    // The quotes keep a path with spaces in one piece. Exit status 0 means that unzip tested the
    // entries without warnings or errors.
    EXPECT_EQ(std::system(("unzip -tqq '" + path + "' >/dev/null 2>&1").c_str()), 0);
}

// No fixture is needed, since no file is touched: the path given does not have to exist. Even the
// memory variant, handed three bytes and a name, reports no data, no count and no name.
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
