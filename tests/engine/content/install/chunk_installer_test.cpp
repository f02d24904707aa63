// The chunk installer: the stub's answers, the definition file reader and its checks, and the look-ups
// over a loaded table.
#include "engine/content/install/qv_ChunkInstaller.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qv_chunk_installer_test {

using Bytes = std::vector<std::uint8_t>;

// One chunk as Definitions packs it: id and flag go into the fixed-size record, the names into a
// separate list that the record points to. A flag of 1 reads back as installed, a flag of 2 does
// not.
struct Entry {
    std::vector<std::string> names;
    std::uint32_t id;
    std::uint8_t flag;
};

// A definition image: header, entries, then each entry's name list.
Bytes Definitions(const std::vector<Entry>& entries, std::uint32_t version = 2) {
    Bytes out = {'C', 'K', 'I', 'N'};
    QV::PutU32(out, version);
    QV::PutU32(out, static_cast<std::uint32_t>(entries.size()));
    std::vector<Bytes> lists;
    for (const Entry& e : entries) {
        Bytes list;
        for (const std::string& name : e.names) {
            // The stored length counts the closing zero byte. "a.zad" is written as 6, then five
            // characters and a zero, so its list takes 8 bytes.
            QV::PutU16(list, static_cast<std::uint32_t>(name.size() + 1));
            list.insert(list.end(), name.begin(), name.end());
            list.push_back(0);
        }
        lists.push_back(list);
    }
    // Offsets count from the start of the image. The header takes 12 bytes and each record 17
    // (four 32-bit values and the flag byte), so with two entries the first list starts at 12 + 34
    // = 46.
    std::uint32_t offset = static_cast<std::uint32_t>(12 + 17 * entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QV::PutU32(out, offset);
        QV::PutU32(out, static_cast<std::uint32_t>(lists[i].size()));
        QV::PutU32(out, entries[i].id);
        out.push_back(entries[i].flag);
        // A value that is easy to recognise: the look-up test expects it back untouched in the
        // record's unused field.
        QV::PutU32(out, 0xDEADBEEF);
        offset += static_cast<std::uint32_t>(lists[i].size());
    }
    // The lists must follow in entry order, because the offsets above were added up in that order.
    for (const Bytes& list : lists) out.insert(out.end(), list.begin(), list.end());
    return out;
}

TEST(ChunkInstaller, TheStubHasEverything) {
    std::unique_ptr<QV::ChunkInstaller> stub(qv_ChunkInstaller_CreateStub());
    ASSERT_NE(stub, nullptr);
    EXPECT_TRUE(stub->LoadDefinitions("chunkdef.bin"));
    // A successful load on the stub still leaves it without definitions. Its answers are fixed and
    // do not come from a table.
    EXPECT_FALSE(stub->HasDefinitions());
    EXPECT_EQ(stub->GetChunkForFile("lev_docks.zad"), 0);
    EXPECT_TRUE(stub->IsChunkInstalled(5));
    EXPECT_FLOAT_EQ(stub->GetOverallProgress(), 100.0f);
    EXPECT_FLOAT_EQ(stub->GetChunkProgress(1), 100.0f);
    const int ids[] = {0};
    EXPECT_TRUE(stub->AreChunksInstalled(ids, 1));
    EXPECT_TRUE(stub->IsChunkReady(1));
    EXPECT_EQ(stub->GetChunkState(1), 0);
    stub->Shutdown();
}

TEST(ChunkInstaller, DefinitionsAreReadAndLookedUp) {
    QV::STUB_ChunkInstaller installer;
    const Bytes image = Definitions({{{"DATA/LEVELS/LEV_DOCKS.ZAD", "data/cars.zad"}, 3, 1},
                                     {{"data/levels/lev_business_district.zad"}, 7, 2}});
    ASSERT_TRUE(installer.ReadDefinitionImage(image));
    ASSERT_EQ(installer.GetChunkCount(), 2u);
    const QV::ChunkRecord* chunks = installer.GetChunks();
    EXPECT_EQ(chunks[0].chunk_id, 3);
    EXPECT_TRUE(chunks[0].installed);
    EXPECT_FALSE(chunks[1].installed) << "flag byte 2 is clear";
    EXPECT_EQ(chunks[1].unused, 0xDEADBEEFu);
    // The second record starts at 12 + 17 = 29, and its first field is the offset of its name
    // list. The record's names must point to that place inside the installer's own image.
    const std::uint32_t offset = QV::LittleEndian::ReadU32(image.data() + 12 + 17);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(chunks[1].names), installer.GetImage() + offset);

    EXPECT_EQ(installer.GetChunkForFile("lev_docks"), 3) << "part of a longer name, any case";
    EXPECT_EQ(installer.GetChunkForFile("CARS.zad"), 3) << "the second name of the list";
    EXPECT_EQ(installer.GetChunkForFile("business_district"), 7);
    // With a table loaded, a name that no list contains gives -1. A null name gives 0 instead, so
    // callers can tell the two apart.
    EXPECT_EQ(installer.GetChunkForFile("lev_mines.zad"), -1);
    EXPECT_EQ(installer.GetChunkForFile(nullptr), 0);
    EXPECT_TRUE(installer.IsChunkInstalled(3));
    EXPECT_FALSE(installer.IsChunkInstalled(7));
    EXPECT_FALSE(installer.IsChunkInstalled(99));

    // A second read replaces the first table. An image with no entries is still valid: definitions
    // are present, the count is 0, and chunk 3 from the earlier image is gone.
    ASSERT_TRUE(installer.ReadDefinitionImage(Definitions({})));
    EXPECT_TRUE(installer.HasDefinitions());
    EXPECT_EQ(installer.GetChunkCount(), 0u);
    EXPECT_FALSE(installer.IsChunkInstalled(3)) << "definitions without chunks";
}

TEST(ChunkInstaller, MalformedDefinitionsLeaveNothing) {
    const Bytes good = Definitions({{{"a.zad"}, 1, 1}});
    // In an image with one entry the name list follows directly after the header and the single
    // record, at byte 29.
    const std::uint32_t listOffset = 12 + 17;
    std::vector<std::pair<const char*, Bytes>> cases;
    cases.push_back({"version 1", Definitions({{{"a.zad"}, 1, 1}}, 1)});
    Bytes magic = good;
    magic[0] = 'X';
    cases.push_back({"magic", magic});
    // Ten bytes end in the middle of the entry count, which occupies bytes 8 to 11.
    cases.push_back({"shorter than its header", Bytes(good.begin(), good.begin() + 10)});
    Bytes count = good;
    QV::LittleEndian::WriteU32(&count[8], 0x10000000);  // count x 17 + 12 far beyond the file
    cases.push_back({"count beyond the file", count});
    Bytes outside = good;
    // Byte 12 is the first record's list offset. The list's size stays as it was, so only the
    // position is out of range.
    QV::LittleEndian::WriteU32(&outside[12], 0x7FFFFFFF);
    cases.push_back({"name list outside the image", outside});
    Bytes unterminated = good;
    unterminated.at(unterminated.size() - 1) = 'x';  // the name's zero byte
    cases.push_back({"name without its terminator", unterminated});
    Bytes longer = good;
    QV::LittleEndian::WriteU16(&longer[listOffset], 200);  // an entry longer than its list
    cases.push_back({"name entry past its list", longer});
    for (auto& [what, bytes] : cases) {
        QV::STUB_ChunkInstaller installer;
        // A good image goes in first, so each case shows that a failed read also drops the table
        // that was there before, not merely that it adds nothing.
        ASSERT_TRUE(installer.ReadDefinitionImage(good));
        EXPECT_FALSE(installer.ReadDefinitionImage(bytes)) << what;
        EXPECT_FALSE(installer.HasDefinitions()) << what;
        EXPECT_EQ(installer.GetChunkCount(), 0u) << what;
        // Without definitions every look-up falls back to chunk 0, even for a name the good image
        // held under chunk 1.
        EXPECT_EQ(installer.GetChunkForFile("a.zad"), 0) << what;
    }
}

TEST(ChunkInstaller, TheDefinitionFileIsReadThroughTheFileLayer) {
    qv_File_Init();
    qv_test::TempFolder folder;
    qv_test::WriteBytes(folder / "chunkdef.bin", Definitions({{{"x.zad"}, 4, 1}}));
    QV::STUB_ChunkInstaller installer;
    ASSERT_TRUE(qv_ChunkDefinition_Load(installer, (folder / "chunkdef.bin").c_str()));
    EXPECT_EQ(installer.GetChunkForFile("X.ZAD"), 4);
    // A file that cannot be read clears the installer as well, so chunk 4 from the load above does
    // not survive.
    EXPECT_FALSE(qv_ChunkDefinition_Load(installer, (folder / "missing.bin").c_str()));
    EXPECT_FALSE(installer.HasDefinitions());
}

}  // namespace qv_chunk_installer_test
