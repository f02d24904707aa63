// Mounting ZAD archives, loose folders and atlases into content trees; rebuilding from the mount table;
// opening files through their mounts; the direct search; content trees and the tree registry.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_ContentFilter.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/content/tree/qv_ContentTree.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "engine/files/zip_test_writer.h"
#include "engine/system/memory/qv_Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using QV::CINodeTree;
using QV::ContentNode;
using QV::ContentSource;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;
using qv_zip_test::Entry;

namespace qv_mounting_test {

class Mounting : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        m_source.Setup();
    }
    void TearDown() override { qv_ZipMemoryArchives_Clear(); }

    CINodeTree& Tree() { return *m_source.GetCurrentTree(); }
    ContentNode* Find(const char* path) { return Tree().FindNode(path, nullptr, nullptr, nullptr); }
    std::string Path(const std::string& relative) { return m_dir / relative; }
    std::string WriteArchive(const std::string& name, const qv_zip_test::TestArchive& archive,
                             std::vector<qv_zip_test::WrittenEntry>* layout = nullptr) {
        WriteBytes(Path(name), qv_zip_test::WriteZip(archive, layout));
        return Path(name);
    }
    // Reads a content file through its node.
    std::string ReadThrough(const char* path) {
        ContentNode* node = Find(path);
        if (!node) return "<missing>";
        qvFileHandle* file = m_source.OpenFile(path, "rb", node);
        if (!file) return "<unopened>";
        std::string bytes(qv_FSize(file), '\0');
        bytes.resize(qv_FRead(file, bytes.data(), bytes.size(), false));
        qv_FClose(file);
        return bytes;
    }

    TempFolder m_dir;
    ContentSource m_source;
};

}  // namespace qv_mounting_test

using qv_mounting_test::Mounting;

TEST_F(Mounting, ArchiveEntriesGoUnderTheTargetFolderFromTheSourceFolder) {
    qv_zip_test::TestArchive archive;
    archive.entries = {Entry("a/b/c.txt", "ccc"), Entry("a/", ""), Entry("z.txt", "zz")};
    const std::string zad = WriteArchive("one.zad", archive);

    EXPECT_EQ(Tree().MountZad(zad.c_str(), nullptr, "x", 1, nullptr), 0);
    EXPECT_NE(Find("x\\a\\b\\c.txt"), nullptr);
    EXPECT_EQ(ReadThrough("x\\a\\b\\c.txt"), "ccc");

    EXPECT_EQ(Tree().MountZad(zad.c_str(), "a", "y", 1, nullptr), 0);
    EXPECT_NE(Find("y\\b\\c.txt"), nullptr);
    EXPECT_EQ(Find("y\\z.txt"), nullptr) << "only the source folder is taken";
    EXPECT_EQ(ReadThrough("y\\b\\c.txt"), "ccc");
}

TEST_F(Mounting, DataOffsetsFollowTheGeneralPurposeFlag) {
    qv_zip_test::TestArchive archive;
    archive.entries = {Entry("plain.bin", "12345"), Entry("flagged.bin", "67890").Flags(0x100)};
    std::vector<qv_zip_test::WrittenEntry> layout;
    const std::string zad = WriteArchive("offsets.zad", archive, &layout);
    ASSERT_EQ(Tree().MountZad(zad.c_str(), nullptr, nullptr, 1, nullptr), 0);
    EXPECT_EQ(Find("plain.bin")->offset, layout[0].local_header_offset + 30 + 9);
    EXPECT_EQ(Find("flagged.bin")->offset, layout[1].data_offset);
    EXPECT_EQ(ReadThrough("flagged.bin"), "67890");
}

TEST_F(Mounting, TheMetadataMountTakesOnlyMetadataNames) {
    qv_zip_test::TestArchive archive;
    archive.entries = {Entry(".metadata/Hash_csv.txt", "a,K\n"), Entry("shader.bin", "s"), Entry("x/.MetaData.txt", "m")};
    const std::string zad = WriteArchive("shaders.zad", archive);
    ASSERT_EQ(Tree().MountZadMetadata(zad.c_str(), nullptr, nullptr, 1, nullptr), 0);
    EXPECT_NE(Find(".metadata\\Hash_csv.txt"), nullptr);
    EXPECT_NE(Find("x\\.MetaData.txt"), nullptr);
    EXPECT_EQ(Find("shader.bin"), nullptr);
}

TEST_F(Mounting, ABrokenDirectoryAddsNothingAndKeepsTheMountForARebuild) {
    qv_zip_test::TestArchive archive;
    archive.entries = {Entry("a.txt", "a"), Entry("b.txt", "b")};
    std::string bytes = qv_zip_test::WriteZip(archive);
    // Break the second directory record's signature.
    const std::size_t second = bytes.rfind("PK\x01\x02");
    ASSERT_NE(second, std::string::npos);
    bytes[second + 2] = 'X';
    WriteBytes(Path("broken.zad"), bytes);
    EXPECT_EQ(Tree().MountZad(Path("broken.zad").c_str(), nullptr, nullptr, 1, nullptr), 15);
    EXPECT_EQ(Find("a.txt"), nullptr);
    EXPECT_TRUE(m_source.HasMountNamed(Path("broken.zad").c_str()) ||
                m_source.FindMountByPath((Path("broken.zad") + "\\x").c_str(), false) != nullptr);
    EXPECT_EQ(Tree().MountZad(Path("missing.zad").c_str(), nullptr, nullptr, 1, nullptr), 20);
}

TEST_F(Mounting, ARebuildAppliesLooseFoldersBeforeArchives) {
    WriteBytes(Path("loose/f.txt"), "loose");
    qv_zip_test::TestArchive archive;
    archive.entries = {Entry("f.txt", "zipped")};
    const std::string zad = WriteArchive("f.zad", archive);
    QV::SectionList& sections = m_source.GetSections();
    (void)sections;

    ASSERT_EQ(Tree().MountZad(zad.c_str(), nullptr, "data", 1, nullptr), 0);
    ASSERT_EQ(Tree().MountLooseFolder(Path("loose").c_str(), "data", false, 1, nullptr), 0);
    EXPECT_EQ(ReadThrough("data\\f.txt"), "loose") << "added last, equal order";
    m_source.RebuildCurrentTree();
    EXPECT_EQ(ReadThrough("data\\f.txt"), "zipped") << "the rebuild mounts folders first, archives after";

    // A frozen tree is not rebuilt.
    QV::CContentTree handle(&Tree());
    handle.SetFrozen(true);
    EXPECT_TRUE(handle.GetFrozen());
    ASSERT_EQ(Tree().MountLooseFolder(Path("loose").c_str(), "data", false, 1, nullptr), 0);
    handle.Rebuild();
    EXPECT_EQ(ReadThrough("data\\f.txt"), "loose");
}

TEST_F(Mounting, LooseFoldersHonourTheirFilter) {
    WriteBytes(Path("tex/a.dds"), "a");
    WriteBytes(Path("tex/b.tmp"), "b");
    WriteBytes(Path("tex/sub/c.dds"), "c");
    QV::ContentFilter filter;
    filter.AddFileExclude("*.tmp");
    ASSERT_EQ(Tree().MountLooseFolder(Path("tex").c_str(), "t", true, 1, &filter), 0);
    EXPECT_NE(Find("t\\a.dds"), nullptr);
    EXPECT_EQ(Find("t\\b.tmp"), nullptr);
    EXPECT_NE(Find("t\\sub\\c.dds"), nullptr);
    EXPECT_EQ(ReadThrough("t\\sub\\c.dds"), "c");
}

// Both pattern sets must accept an entry: a folder the folder set rejects keeps out even the files whose
// names the file set accepts, in archives and in loose folders alike.
TEST_F(Mounting, AFolderTheFilterRejectsKeepsOutFilesItWouldAccept) {
    QV::ContentFilter filter;
    filter.AddFolderExclude("*skip*");
    filter.AddFileInclude("*.dds");

    qv_zip_test::TestArchive archive;
    archive.entries = {Entry("keep/a.dds", "a"), Entry("skip/b.dds", "b"), Entry("keep/c.tmp", "c")};
    ASSERT_EQ(Tree().MountZad(WriteArchive("filtered.zad", archive).c_str(), nullptr, "z", 1, &filter), 0);
    WriteBytes(Path("loose/keep/a.dds"), "a");
    WriteBytes(Path("loose/skip/b.dds"), "b");
    WriteBytes(Path("loose/keep/c.tmp"), "c");
    ASSERT_EQ(Tree().MountLooseFolder(Path("loose").c_str(), "l", true, 1, &filter), 0);

    for (const char* mount : {"z", "l"}) {
        SCOPED_TRACE(mount);
        const std::string at = std::string(mount) + "\\";
        EXPECT_EQ(ReadThrough((at + "keep\\a.dds").c_str()), "a") << "both sets accept it";
        EXPECT_EQ(Find((at + "skip\\b.dds").c_str()), nullptr) << "its folder is rejected";
        EXPECT_EQ(Find((at + "keep\\c.tmp").c_str()), nullptr) << "its name is rejected";
    }
}

TEST_F(Mounting, AtlasTablesNameTheirRectanglesAfterTheTexture) {
    // A version-1 atlas blob inside a TDX file: the blob length at byte 16, the blob from byte 20.
    std::string blob = std::string("\0\0\x01\0", 4) + "ui/icons/a.png" + std::string(1, '\0');
    for (std::uint16_t v : {0x0001, 0x0002, 0x0003, 0x0004}) blob += std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    std::string tdx(16, 'H');
    qv_zip_test::PutU32(tdx, static_cast<std::uint32_t>(blob.size()));
    WriteBytes(Path("hud.TDX"), tdx + blob);
    ASSERT_EQ(Tree().MountAtlas(Path("hud.TDX").c_str(), nullptr, nullptr, 1, nullptr), 0);
    ContentNode* node = Find("ui\\icons\\a.TDX");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->offset, (1u << 16) | 2u);
    EXPECT_EQ(node->storedSize, (3u << 16) | 4u);

    qv_files_test::LogCapture log;
    std::string unsupported = std::string("\0\0\x05\0", 4) + "x.png" + std::string(9, '\0');
    EXPECT_NE(Tree().MountAtlasBlob(reinterpret_cast<const unsigned char*>(unsupported.data()), unsupported.size(),
                                    Path("other.TDX").c_str(), nullptr, nullptr, 1, nullptr),
              0);
    EXPECT_EQ(log.Count("AddImageAtlasContent encountered an unsupported file type: 5"), 1);
    EXPECT_EQ(Find("x.TDX"), nullptr);

    std::string cut = std::string("\0\0\x01\0", 4) + "y.png" + std::string(3, '\0');
    EXPECT_EQ(Tree().MountAtlasBlob(reinterpret_cast<const unsigned char*>(cut.data()), cut.size(),
                                    Path("cut.TDX").c_str(), nullptr, nullptr, 1, nullptr),
              15);
    EXPECT_EQ(Find("y.TDX"), nullptr);
}

TEST_F(Mounting, MemoryImagesServeReadsAndWritesGoOnlyToLooseFiles) {
    qv_zip_test::TestArchive archive;
    archive.entries = {Entry("m/data.bin", "0123456789", 8)};
    const std::string bytes = qv_zip_test::WriteZip(archive);
    void* image = qv_Mem_Alloc(bytes.size(), 0);
    std::memcpy(image, bytes.data(), bytes.size());
    ASSERT_EQ(Tree().MountZadFromMemory("mem.zad", image, bytes.size(), nullptr, nullptr, 1, false, nullptr), 0);
    EXPECT_EQ(ReadThrough("m\\data.bin"), "0123456789");

    ContentNode* node = Find("m\\data.bin");
    qvFileHandle* file = m_source.OpenFile("m\\data.bin", "rb", node);
    ASSERT_NE(file, nullptr);
    qv_FSeek(file, -4, 2);
    char tail[4];
    EXPECT_EQ(qv_FRead(file, tail, 4, false), 4u);
    EXPECT_EQ(std::string(tail, 4), "6789");
    qv_FClose(file);
    EXPECT_TRUE(node->HasState(QV::kNodeState_Opened));

    EXPECT_EQ(m_source.OpenFile("m\\data.bin", "wb", node), nullptr) << "archives are never written";
    m_source.SetLooseFilesBlocked(true);
    EXPECT_EQ(m_source.OpenFile(Path("new.txt").c_str(), "rb", nullptr), nullptr);
    qvFileHandle* written = m_source.OpenFile(Path("new.txt").c_str(), "wb", nullptr);
    ASSERT_NE(written, nullptr) << "loose files are writable even while loose reads are blocked";
    qv_FClose(written);
}

TEST_F(Mounting, MountsAreFoundByTheirLongestFolderPrefixAndDirectSearchesOpenTheRealFile) {
    WriteBytes(Path("Work/Data/a.txt"), "real");
    ASSERT_EQ(Tree().MountLooseFolder(Path("Work/Data").c_str(), "Data", false, 1, nullptr), 0);
    m_source.AddMount(&Tree(), "ab", "a\\b", "", "", QV::kMountKind_Zad, 1, 0, nullptr, 0);
    m_source.AddMount(&Tree(), "abc", "a\\b\\c.txt", "", "", QV::kMountKind_Zad, 1, 0, nullptr, 0);
    m_source.AddMount(&Tree(), "a", "A", "", "", QV::kMountKind_Zad, 1, 0, nullptr, 0);
    const QV::ContentMount* found = m_source.FindMountByPath("a\\b\\c.txt", false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->archivePath, "a\\b");
    EXPECT_EQ(m_source.FindMountByPath("a\\x.txt", false)->archivePath, "A");
    EXPECT_EQ(m_source.FindMountByPath("q\\x.txt", false), nullptr);
    EXPECT_TRUE(m_source.IsMountedByLeafName("C.TXT"));

    QV::ContentFileInfo info;
    EXPECT_TRUE(m_source.DirectFind("Data\\a.txt", &info, nullptr, nullptr, nullptr));
    EXPECT_TRUE(info.found);
    EXPECT_NE(std::string(info.path.CStr()).find("Work\\Data\\a.txt"), std::string::npos);
    EXPECT_FALSE(m_source.DirectFind("Data\\b.txt", &info, nullptr, nullptr, nullptr));
    const char* extensions[] = {"MDL", "TXT", ""};
    EXPECT_TRUE(m_source.DirectFind("Data\\a.xyz", nullptr, extensions, nullptr, nullptr));
}

TEST_F(Mounting, TreesAreSearchedAsTheirContextSays) {
    WriteBytes(Path("main/m.txt"), "m");
    WriteBytes(Path("second/s.txt"), "s");
    CINodeTree* second = m_source.GetTrees().NewTree();
    EXPECT_EQ(second->GetId(), Tree().GetId() + 1);
    ASSERT_EQ(Tree().MountLooseFolder(Path("main").c_str(), "c", false, 1, nullptr), 0);
    ASSERT_EQ(second->MountLooseFolder(Path("second").c_str(), "c", false, 1, nullptr), 0);

    auto handle = std::make_unique<QV::CContentTree>(second);
    QV::ContentContext only;
    only.SetContentTree(handle.get());
    EXPECT_NE(m_source.FindPath("c\\s.txt", nullptr, &only), nullptr);
    EXPECT_EQ(m_source.FindPath("c\\m.txt", nullptr, &only), nullptr);
    EXPECT_NE(m_source.FindPath("c\\m.txt", nullptr, nullptr), nullptr);

    m_source.GetMounts().ReleaseTree(m_source, second->GetId());
    m_source.GetTrees().RemoveTree(second);
    EXPECT_NE(m_source.FindPath("c\\m.txt", nullptr, &only), nullptr) << "a deleted tree's context searches every tree";
    EXPECT_EQ(handle->GetNodeTree(), nullptr);
    EXPECT_EQ(handle->AddLooseFolder(Path("second").c_str(), "d", false, 1, nullptr), 30) << "its tree is gone";
    EXPECT_FALSE(handle->GetFrozen());
    m_source.GetTrees().RemoveTree(second);  // not registered any more: nothing
}

TEST_F(Mounting, TheBestHitAcrossTreesHasTheHighestOrderAndTheLaterTreeOnTies) {
    qv_zip_test::TestArchive first;
    first.entries = {Entry("p.txt", "first")};
    qv_zip_test::TestArchive second;
    second.entries = {Entry("p.txt", "second")};
    const std::string a = WriteArchive("first.zad", first);
    const std::string b = WriteArchive("second.zad", second);
    CINodeTree* other = m_source.GetTrees().NewTree();
    ASSERT_EQ(Tree().MountZad(a.c_str(), nullptr, nullptr, 3, nullptr), 0);
    ASSERT_EQ(other->MountZad(b.c_str(), nullptr, nullptr, 3, nullptr), 0);
    ContentNode* best = m_source.FindPath("p.txt", nullptr, nullptr);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->mount->archivePath.find("second") != std::string::npos, true);
}
