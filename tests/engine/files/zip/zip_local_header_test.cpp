// Where an entry's data start, from its local header's own name and extra lengths; entries whose sizes
// run past their archive; LZ4 sizes that their compressed bytes cannot produce.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/files/zip/qv_ZipEntry.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "zip_test_support.h"

namespace zip_local_header_test {

using qv_zip_test::Entry;
using qv_zip_test::ReadToEnd;
using qv_zip_test::SampleBytes;
using qv_zip_test::TestArchive;
using qv_zip_test::WriteZip;

using ZipLocalHeader = qv_zip_test::ZipFixture;

// The extra field zip tools write into local headers only (a time stamp), 9 bytes.
const std::string kTimeStampExtra("UT\x05\x00\x03\x10\x20\x30\x40", 9);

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
        // Registered before EntriesOf, the reverse of the order in the entry tests' Mount, so that
        // the offsets themselves are computed from the image.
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

// The directory is intact, so the walk still lists both entries. Only the step from the entry to
// its data fails, and it does so with the marker kQvZipBadOffset instead of a plausible but wrong
// position.
TEST_F(ZipLocalHeader, AMissingLocalHeaderGivesNoOffset) {
    TestArchive zip;
    zip.entries = {Entry("a.txt", "first"), Entry("b.txt", "second")};
    std::vector<qv_zip_test::WrittenEntry> layout;
    std::string bytes = WriteZip(zip, &layout);
    // Damages the first signature byte of the second entry's local header; the first entry stays
    // usable.
    bytes[layout[1].local_header_offset] = 'X';  // no longer a local header
    const std::string path = WriteFile("broken.zip", bytes);
    std::unique_ptr<QV::CZAD_File> archive(qv_Zip_OpenArchiveFile(path.c_str()));
    qvZipEntryInfo info;
    ASSERT_TRUE(archive->NextEntry(&info, false));
    EXPECT_EQ(archive->DataOffset(info), layout[0].data_offset);
    ASSERT_TRUE(archive->NextEntry(&info, false));
    EXPECT_EQ(archive->DataOffset(info), kQvZipBadOffset);
    EXPECT_EQ(qv_files_test::LogCapture::Count("no local header at"), 1);
    // An entry given that offset does not open.
    const qvZipEntry entry = qv_Zip_EntryFromInfo(path.c_str(), kQvZipBadOffset, info);
    EXPECT_EQ(qv_ZipEntry_Open(&entry, "rb"), nullptr);
}

TEST_F(ZipLocalHeader, EntriesRunningPastTheArchiveAreRefusedAtOpen) {
    TestArchive zip;
    // The stored entry holds 100 bytes but claims 1000000, and the deflated one claims 900000
    // packed bytes, while the whole archive is only a few thousand bytes long. Both are refused at
    // open, before a read could run off the end.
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
        // The refusal concerns single entries: a correct one in the same archive still opens.
        qvFileHandle* handle = qv_ZipEntry_Open(&entries.at("fine.bin"), "rb");
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(ReadToEnd(handle, 100), zip.entries[2].data);
        qv_ZipEntry_Close(handle);
    }
    // Four opens are refused over the two rounds, and two of them are logged with this text.
    EXPECT_EQ(qv_files_test::LogCapture::Count("runs past the end of"), 2);
}

// An LZ4 block can expand by at most about 255 to 1. The 2000 bytes of data pack to little more
// than 2000 at worst, enough for roughly half a million decoded bytes, far from the 2147483632
// claimed. The size alone is reason to refuse, so no such buffer has to be allocated.
TEST_F(ZipLocalHeader, LZ4SizesBeyondWhatTheBlockCanHoldAreRefused) {
    const std::string data = SampleBytes(2000, 9);
    TestArchive zip;
    zip.entries = {Entry("huge.lz4", data, 56).UncompressedField(0x7FFFFFF0u), Entry("right.lz4", data, 56)};
    const std::string bytes = WriteZip(zip);
    const std::string path = WriteFile("lz4.zad", bytes);
    auto entries = EntriesOf(path);
    EXPECT_EQ(qv_ZipEntry_Open(&entries.at("huge.lz4"), "rb"), nullptr);
    EXPECT_EQ(qv_files_test::LogCapture::Count("cannot come from"), 1);
    // The same data with its true size opens, which shows that the claim was refused and not the
    // block.
    qvFileHandle* handle = qv_ZipEntry_Open(&entries.at("right.lz4"), "rb");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ReadToEnd(handle, 512), data);
    qv_ZipEntry_Close(handle);
}

}  // namespace zip_local_header_test
