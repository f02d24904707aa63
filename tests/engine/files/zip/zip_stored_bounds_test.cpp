// A stored entry whose directory claims a larger uncompressed size than the bytes it stores: reading it
// gives only the stored bytes, never what lies past them (past the end of a registered image, or the
// next entry and the directory of an archive file).
#include <gtest/gtest.h>

#include <string>

#include "engine/files/zip/qv_ZipEntry.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "zip_test_support.h"

namespace zip_stored_bounds_test {

using qv_zip_test::Entry;
using qv_zip_test::ReadToEnd;
using qv_zip_test::SampleBytes;
using qv_zip_test::TestArchive;
using qv_zip_test::WriteZip;

using ZipStoredBounds = qv_zip_test::ZipFixture;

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
        EXPECT_EQ(ReadToEnd(handle, 4096), stored) << in_image;
        // A read placed past the stored bytes gives nothing.
        qv_ZipEntry_Seek(handle, 5000, 0);
        char buffer[16];
        EXPECT_EQ(qv_ZipEntry_Read(buffer, 1, sizeof buffer, handle), 0u) << in_image;
        qv_ZipEntry_Close(handle);
    }
}

}  // namespace zip_stored_bounds_test
