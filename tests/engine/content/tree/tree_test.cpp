// Content trees: the file record, the key map, mounting, the node tree, descriptions of the content and WAD
// archives as sources.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_ContentFilter.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/content/tree/qv_ContentSourceList.h"
#include "engine/content/tree/qv_ContentTree.h"
#include "engine/content/tree/qv_KeyMap.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileHandlePool.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/files/wad_test_writer.h"
#include "engine/files/zip/qv_ZipArchiveCache.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "engine/files/zip_test_writer.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_PlatformName.h"
#include "engine/system/text/qv_WStringPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

// The content file record: its one-line description and time comparison.
TEST(ContentFileInfo, DescriptionsNameKindContainerAndTime) {
    QV::ContentFileInfo missing;
    EXPECT_EQ(missing.Describe(), "File not found.");

    QV::ContentFileInfo loose("Data\\a.txt", nullptr);
    loose.found = true;
    loose.tree = 2;
    const std::string name = "Data\\a.txt" + std::string(70, ' ');
    EXPECT_EQ(loose.Describe(), "\t" + name + "\tt2:o-1 loose\t" + std::string(40, ' ') + "\t00:00 01\\01\\1601");

    QV::ContentMount mount;
    mount.name = "zad\\ui.zad";
    mount.kind = QV::kMountKind_Zad;
    mount.order = 7;
    mount.preloaded = 1;
    QV::ContentNode node;
    node.kind = QV::kNodeKind_File;
    node.mount = &mount;
    // 2021-03-04 05:06 UTC.
    node.time = (1614834360ull + 11644473600ull) * 10000000ull;
    QV::ContentFileInfo cached("ui\\a.png", &node);
    cached.found = true;
    cached.prefix = "ui";
    const std::string text = cached.Describe();
    EXPECT_NE(text.find("\tt0:o7 archive ( memory cached )\tzad\\ui.zad" + std::string(30, ' ') + "\t"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 16), "05:06 04\\03\\2021");
    EXPECT_EQ(text.substr(0, 3), "ui\t");

    QV::ContentNode folder;
    folder.kind = QV::kNodeKind_Folder;
    QV::ContentFileInfo directory("ui", &folder);
    directory.found = true;
    EXPECT_NE(directory.Describe().find("directory\t[content system]"), std::string::npos);
}

TEST(ContentFileInfo, NewerMeansStrictlyLater) {
    QV::ContentFileInfo a;
    QV::ContentFileInfo b;
    a.SetWriteTime(0x100000000ull);
    b.SetWriteTime(0x100000000ull);
    EXPECT_FALSE(a.IsNewerThan(b));
    EXPECT_FALSE(b.IsNewerThan(a));
    b.SetWriteTime(0xFFFFFFFFull);
    EXPECT_TRUE(a.IsNewerThan(b)) << "high words count first";
    QV::ContentFileInfo copy(a);
    EXPECT_EQ(copy.GetWriteTime(), a.GetWriteTime());
}

// The key map's B-tree: insertion and replacement, node splits, ordered iteration and the node pool;
// the name arena chunk.
using QV::KeyMap;

TEST(KeyMap, InsertingAKeyTwiceReplacesItsValue) {
    KeyMap map;
    EXPECT_TRUE(map.Insert(42, 1));
    EXPECT_FALSE(map.Insert(42, 2));
    EXPECT_EQ(map.GetCount(), 1u);
    std::uint32_t value = 0;
    EXPECT_TRUE(map.Find(42, &value));
    EXPECT_EQ(value, 2u);
    EXPECT_FALSE(map.Find(41, &value));
}

TEST(KeyMap, AFullRootSplitsAroundItsMedianAndSeparatorsKeepTheirValues) {
    KeyMap map;
    for (std::uint32_t k = 1; k <= 128; ++k) ASSERT_TRUE(map.Insert(k, k * 10));
    const QV::KeyMapNode& root = map.GetNode(map.GetRoot());
    ASSERT_EQ(root.leaf, 0);
    ASSERT_EQ(root.count, 1u);
    EXPECT_EQ(root.keys[0], 64u);
    EXPECT_EQ(map.GetNode(root.links[0]).count, 63u);
    EXPECT_EQ(map.GetNode(root.links[1]).count, 64u);
    std::uint32_t value = 0;
    EXPECT_TRUE(map.Find(64, &value));
    EXPECT_EQ(value, 640u);

    // The separator now lives in the root: re-inserting it replaces its value, it is not stored twice.
    EXPECT_FALSE(map.Insert(64, 1));
    EXPECT_EQ(map.GetCount(), 128u);
    EXPECT_TRUE(map.Find(64, &value));
    EXPECT_EQ(value, 1u);
}

TEST(KeyMap, IterationVisitsEveryPairInAscendingOrder) {
    for (std::uint32_t count : {0u, 1u, 300u, 20000u}) {
        KeyMap map;
        std::vector<std::uint32_t> keys(count);
        for (std::uint32_t i = 0; i < count; ++i) keys[i] = i * 7919u + 3;
        std::shuffle(keys.begin(), keys.end(), std::mt19937(count));
        for (std::uint32_t key : keys) map.Insert(key, ~key);
        std::sort(keys.begin(), keys.end());

        std::vector<std::uint32_t> seen;
        for (QV::KeyMapIterator it = map.Begin(); it != map.End(); it.Next()) {
            ASSERT_EQ(it.GetValue(), ~it.GetKey());
            seen.push_back(it.GetKey());
        }
        EXPECT_EQ(seen, keys) << count << " keys";
        for (std::uint32_t key : keys) {
            std::uint32_t value = 0;
            ASSERT_TRUE(map.Find(key, &value));
            ASSERT_EQ(value, ~key);
        }
    }
}

TEST(KeyMap, NodesComeFromBlocksOf1024AndClearStartsAgain) {
    QV::KeyMapNodePool pool;
    for (int i = 0; i < 1024; ++i) pool.Allocate();
    EXPECT_EQ(pool.GetBlockCount(), 1u);
    const std::uint32_t next = pool.Allocate();
    EXPECT_EQ(next, 1024u);
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    EXPECT_EQ(pool.Node(next).leaf, 1);
    EXPECT_EQ(pool.Node(next).count, 0u);

    KeyMap map;
    for (std::uint32_t k = 0; k < 1000; ++k) map.Insert(k, k);
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_FALSE(map.Find(5, nullptr));
    EXPECT_TRUE(map.Begin() == map.End());
}

TEST(NameArena, TextsAreCopiedUntilTheChunkIsFull) {
    QV::NameArenaChunk chunk;
    const std::string full(1024, 'n');
    EXPECT_EQ(chunk.Append(full.c_str()), nullptr);

    QV::NameArenaChunk second;
    const char* a = second.Append("alpha");
    const char* b = second.Append("beta");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a, "alpha");
    EXPECT_EQ(b, a + 6);
    EXPECT_EQ(second.Append(std::string(1013, 'x').c_str()), nullptr) << "no room left for the terminator";
}

// Mounting ZAD archives, loose folders and atlases into content trees; rebuilding from the mount table;
// opening files through their mounts; the direct search; content trees and the tree registry.
using QV::CINodeTree;
using QV::ContentNode;
using QV::ContentSource;
using QV::ArchiveImageRegistry;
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

TEST_F(Mounting, AnImageRegisteredUnderTheCurrentArchiveServesItsLaterReads) {
    qv_zip_test::TestArchive onDisk;
    onDisk.entries = {Entry("d.bin", "AAAAAAAA")};
    const std::string zad = WriteArchive("disk.zad", onDisk);
    ASSERT_EQ(Tree().MountZad(zad.c_str(), nullptr, nullptr, 1, nullptr), 0);
    ContentNode* node = Find("d.bin");
    ASSERT_NE(node, nullptr);
    const std::string path = node->mount->archivePath;
    ArchiveImageRegistry& images = m_source.Images();

    ASSERT_TRUE(qv_ZipArchiveCache_Select(path.c_str(), 0, "rb"));
    EXPECT_NE(images.GetArchiveImage(node), nullptr) << "the current archive is the node's, opened from its file";

    // The same layout with other bytes: the entry's offset and sizes still fit.
    qv_zip_test::TestArchive inMemory;
    inMemory.entries = {Entry("d.bin", "BBBBBBBB")};
    const std::string bytes = qv_zip_test::WriteZip(inMemory);
    void* image = qv_Mem_Alloc(bytes.size(), 0);
    std::memcpy(image, bytes.data(), bytes.size());
    ASSERT_TRUE(images.RegisterImage(path.c_str(), image, bytes.size(), false));
    EXPECT_EQ(qv_ZipArchiveCache_GetImage(), image) << "the current archive was reopened from the image";
    EXPECT_EQ(images.GetArchiveImage(node), nullptr) << "an image has no file";
    qvZipMemoryArchive record;
    ASSERT_TRUE(images.FindImage(path.c_str(), &record));
    EXPECT_EQ(record.size, bytes.size());
    EXPECT_EQ(ReadThrough("d.bin"), "BBBBBBBB");

    qvFileHandle* entry = ArchiveImageRegistry::OpenEntry(node, "rb");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ArchiveImageRegistry::SeekEntry(entry, -4, 2), 0);
    EXPECT_EQ(ArchiveImageRegistry::TellEntry(entry), 4u);
    char tail[4] = {};
    EXPECT_EQ(ArchiveImageRegistry::ReadEntry(nullptr, 1, 4, entry), 0u);
    EXPECT_EQ(ArchiveImageRegistry::ReadEntry(tail, 0, 4, entry), 0u);
    EXPECT_EQ(ArchiveImageRegistry::ReadEntry(tail, 2, 2, entry), 2u);
    EXPECT_EQ(std::string(tail, 4), "BBBB");
    ArchiveImageRegistry::RewindEntry(entry);
    EXPECT_EQ(ArchiveImageRegistry::TellEntry(entry), 0u);
    EXPECT_EQ(ArchiveImageRegistry::CloseEntry(entry), 0);

    images.ForgetImage(path.c_str());
    EXPECT_FALSE(images.FindImage(path.c_str(), &record));
    EXPECT_EQ(ReadThrough("d.bin"), "AAAAAAAA") << "with the image gone the file serves again";
    images.Clear();
    EXPECT_STREQ(qv_ZipArchiveCache_GetPath(), "") << "clearing closes and forgets the current archive";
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

// The content node tree: path keys, pages, key collisions, mount priority, multi-source merges, removal
// and folder searches.
using QV::CINodeTree;
using QV::ContentMount;
using QV::ContentNode;

namespace {

// Adds a file at path for a mount, with the offset telling the additions apart.
ContentNode* AddAt(CINodeTree& tree, const char* path, ContentMount* mount, std::uint32_t offset) {
    qvRWSpinLockWriteGuard guard(tree.GetLock());
    std::string folder = path;
    std::string name = path;
    const std::size_t slash = folder.find_last_of("\\/");
    if (slash == std::string::npos) {
        folder.clear();
    } else {
        name = folder.substr(slash + 1);
        folder.erase(slash);
    }
    tree.PushPath(folder.c_str(), true);
    tree.SetCurrentMount(mount);
    ContentNode* node = tree.SetEntry(name.c_str(), offset, offset, offset);
    tree.PopToRoot();
    return node;
}

// A mount record that only carries an order.
struct OrderedMount : ContentMount {
    explicit OrderedMount(std::uint32_t value) {
        order = value;
        name = "order " + std::to_string(value);
    }
};

// Two names without separators whose keys, hashed on from the folder key start, are equal (a birthday
// search over short names). Their own name keys differ, which is how the tree tells them apart.
std::pair<std::string, std::string> CollidingNames(std::uint32_t start) {
    std::unordered_map<std::uint32_t, std::string> seen;
    char name[32];
    for (unsigned i = 0;; ++i) {
        std::snprintf(name, sizeof(name), "p%x", i);
        auto [it, added] = seen.emplace(QV::qv_ContentPathKey(name, start), name);
        if (!added && QV::qv_ContentPathKey(it->second.c_str()) != QV::qv_ContentPathKey(name)) return {it->second, name};
    }
}

}  // namespace

TEST(NodeTree, PathsMeetWhateverTheirCaseAndSeparators) {
    CINodeTree tree(nullptr);
    OrderedMount mount(1);
    ContentNode* node = AddAt(tree, "A/B/c.TXT", &mount, 10);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(tree.FindNode("a\\b\\c.txt", nullptr, nullptr, nullptr), node);
    EXPECT_EQ(tree.FindNode("ab\\c.txt", nullptr, nullptr, nullptr), node) << "keys skip separators; last names agree";
    EXPECT_EQ(tree.FindNode("a\\bc.txt", nullptr, nullptr, nullptr), nullptr) << "last names differ";
    EXPECT_EQ(tree.FindNode("a\\b\\d.txt", nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(tree.FindNode("a\\b", nullptr, nullptr, nullptr)->IsFolder());
}

TEST(NodeTree, NodesLiveInPagesOf1024) {
    CINodeTree tree(nullptr);
    qvRWSpinLockWriteGuard guard(tree.GetLock());
    while (tree.GetNodeCount() < 1024) tree.AddChild(("f" + std::to_string(tree.GetNodeCount())).c_str(), QV::kNodeKind_File);
    EXPECT_EQ(tree.GetPageCount(), 1u);
    ContentNode* node1024 = tree.AddChild("f1024", QV::kNodeKind_File);
    EXPECT_EQ(tree.GetPageCount(), 2u);
    EXPECT_EQ(tree.GetNode(1024), node1024);
    EXPECT_EQ(tree.GetNode(1025), nullptr);
}

TEST(NodeTree, CollidingKeysKeepBothNodesAndAStrangerFallsBackToTheFirst) {
    const auto [first, second] = CollidingNames(QV::qv_ContentPathKey("dir\\"));
    const std::string a_path = "dir\\" + first;
    const std::string b_path = "dir\\" + second;
    ASSERT_EQ(QV::qv_ContentPathKey(a_path.c_str()), QV::qv_ContentPathKey(b_path.c_str()));
    CINodeTree tree(nullptr);
    OrderedMount mount(1);
    ContentNode* a = AddAt(tree, a_path.c_str(), &mount, 1);
    ContentNode* b = AddAt(tree, b_path.c_str(), &mount, 2);
    ASSERT_NE(a, b);
    EXPECT_EQ(tree.FindNode(a_path.c_str(), nullptr, nullptr, nullptr), a);
    EXPECT_EQ(tree.FindNode(b_path.c_str(), nullptr, nullptr, nullptr), b);
    EXPECT_EQ(AddAt(tree, b_path.c_str(), &mount, 3), b) << "adding the second again finds its own node";
    // The first name with a separator inside: the same key, no record of its own.
    const std::string stranger = "dir\\" + first.substr(0, 1) + "\\" + first.substr(1);
    EXPECT_EQ(tree.FindNode(stranger.c_str(), nullptr, nullptr, nullptr), a);
}

TEST(NodeTree, TheHigherOrderKeepsTheDataAndTheLaterWinsATie) {
    struct Case {
        std::uint32_t firstOrder, secondOrder;
        std::uint32_t expectedOffset;
    };
    const Case cases[] = {{5, 3, 1}, {3, 5, 2}, {4, 4, 2}};
    for (const Case& c : cases) {
        CINodeTree tree(nullptr);
        OrderedMount first(c.firstOrder);
        OrderedMount second(c.secondOrder);
        AddAt(tree, "x\\f.bin", &first, 1);
        ContentNode* node = AddAt(tree, "x\\f.bin", &second, 2);
        EXPECT_EQ(node->offset, c.expectedOffset) << c.firstOrder << " then " << c.secondOrder;
        EXPECT_EQ(node->size, 2u) << "the size comes from the latest addition";
    }
}

TEST(NodeTree, AFileFromTwoSourcesBecomesAMultiSourceEntryHighestOrderFirst) {
    OrderedMount low(2);
    OrderedMount high(7);
    CINodeTree lowTree(nullptr);
    CINodeTree highTree(nullptr);
    AddAt(lowTree, "data\\f.bin", &low, 20);
    AddAt(highTree, "data\\f.bin", &high, 70);
    AddAt(highTree, "data\\only.bin", &high, 71);

    CINodeTree merged(nullptr);
    merged.MergeFrom(lowTree);
    merged.MergeFrom(highTree);
    ContentNode* entry = merged.FindNode("data\\f.bin", nullptr, nullptr, nullptr);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->IsMultiSource());
    EXPECT_EQ(entry->alternatives->node->offset, 70u);
    EXPECT_EQ(entry->alternatives->next->node->offset, 20u);
    QV::ContentFileInfo info;
    merged.GetRealFile("data\\f.bin", &info, nullptr, nullptr);
    EXPECT_EQ(info.source, entry->alternatives->node);
    EXPECT_EQ(merged.FindNode("data\\only.bin", nullptr, nullptr, nullptr)->offset, 71u);

    CINodeTree targeted(nullptr);
    targeted.MergeInto("x\\y", highTree, "data");
    EXPECT_NE(targeted.FindNode("x\\y\\only.bin", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(targeted.FindNode("x\\y\\data\\only.bin", nullptr, nullptr, nullptr), nullptr);
}

TEST(NodeTree, RemovedNodesHideTheirSubtreeUntilAddedAgain) {
    CINodeTree tree(nullptr);
    OrderedMount mount(1);
    AddAt(tree, "a\\b\\c.txt", &mount, 1);
    AddAt(tree, "a\\d.txt", &mount, 2);
    tree.Remove("a\\b\\c.txt");
    EXPECT_EQ(tree.FindNode("a\\b\\c.txt", nullptr, nullptr, nullptr), nullptr);
    ContentNode* revived = AddAt(tree, "a\\b\\c.txt", &mount, 3);
    EXPECT_EQ(tree.FindNode("a\\b\\c.txt", nullptr, nullptr, nullptr), revived);

    tree.Remove("a");
    EXPECT_EQ(tree.FindNode("a\\d.txt", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(tree.FindNode("a\\b\\c.txt", nullptr, nullptr, nullptr), nullptr);
}

TEST(NodeTree, SearchesListMatchesLeaveRemovedNodesOutAndDescendWhenRecursing) {
    CINodeTree tree(nullptr);
    OrderedMount mount(1);
    AddAt(tree, "s\\one.lua", &mount, 1);
    AddAt(tree, "s\\two.LUA", &mount, 2);
    AddAt(tree, "s\\gone.lua", &mount, 3);
    AddAt(tree, "s\\sub\\three.lua", &mount, 4);
    AddAt(tree, "s\\readme.txt", &mount, 5);
    tree.Remove("s\\gone.lua");

    QV::QueryContext keep;
    QV::CSearchResults results;
    tree.Search("s", "*.*", false, results, &keep, nullptr);
    std::string names;
    for (std::size_t i = 0; i < results.GetCount(); ++i) names += std::string(results.GetItem(i).name.CStr()) + ";";
    EXPECT_EQ(names, "s\\one.lua;s\\two.LUA;s\\sub;s\\readme.txt;");

    results.Clear();
    QV::ContentContext strip;
    tree.Search("s", "*.lua", true, results, &strip, nullptr);
    names.clear();
    for (std::size_t i = 0; i < results.GetCount(); ++i) names += std::string(results.GetItem(i).name.CStr()) + ";";
    EXPECT_EQ(names, "s\\one;s\\two;s\\sub\\three;");

    // Files already opened, or not yet: the query kinds.
    tree.FindNode("s\\one.lua", nullptr, nullptr, nullptr)->SetState(QV::kNodeState_Opened);
    for (int kind : {1, 2}) {
        results.Clear();
        keep.SetQueryKind(kind);
        tree.Search("s", "*.lua", false, results, &keep, nullptr);
        const bool hasOne = results.GetCount() > 0 && std::string(results.GetItem(0).name.CStr()) == "s\\one.lua";
        EXPECT_EQ(hasOne, kind == 2) << kind;
    }
}

TEST(SearchResults, OnePathKeepsTheHighestOrderAndEmptyResultsSaySo) {
    OrderedMount five(5);
    OrderedMount three(3);
    ContentNode fromFive;
    fromFive.kind = QV::kNodeKind_File;
    fromFive.mount = &five;
    ContentNode fromThree = fromFive;
    fromThree.mount = &three;
    for (bool fiveFirst : {true, false}) {
        QV::CSearchResults results;
        results.Add(0, "Data\\a.txt", "", fiveFirst ? &fromFive : &fromThree);
        results.Add(1, "data/A.TXT", "", fiveFirst ? &fromThree : &fromFive);
        ASSERT_EQ(results.GetCount(), 1u);
        EXPECT_EQ(results.GetItem(0).source, &fromFive);
    }
    QV::CSearchResults results;
    EXPECT_EQ(results.Add(0, "x", "first", nullptr), 1);
    EXPECT_EQ(results.Add(0, "x", "second", nullptr), 0);
    EXPECT_STREQ(results.GetItem(0).prefix.CStr(), "first");

    qv_files_test::LogCapture log;
    QV::CSearchResults empty;
    empty.PrintToDebugger();
    EXPECT_EQ(log.Count("CSearchResults::PrintToDebugger"), 1);
    EXPECT_EQ(log.Count("\t-- Empty -- "), 1);
}

// Descriptions of the content: the application-information file (sections and sources), content-source
// lists (the platform filter of their entries, the root folder, mounting), the data-root check of
// folders named by data, and the mapping of a path through a mount's alias.
using QV::ContentMount;
using QV::ContentSource;
using QV::SectionList;
using QV::XMLWADHeaderEntry;
using QV::XMLWADHeaderHandler;
using qv_files_test::LogCapture;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

namespace qv_treesources_test {

// Engine spelling of a disk path: "\" separators, as the content system keeps its folders.
std::string EnginePath(const std::string& disk) {
    std::string path = disk;
    qv_Path_Normalise(path);
    return path;
}

class ContentDescriptions : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        ASSERT_EQ(qv_WString_PoolInit(), 0);  // the document reader keeps its strings there
        m_source.Setup();
        m_source.SetDataRoot(EnginePath(m_dir.Path()).c_str());
    }

    std::string Path(const std::string& relative) const { return m_dir / relative; }

    // "path|name|order" for every entry of a section, in entry order.
    std::string Entries(const char* section) const {
        const SectionList::Section* found = m_source.GetSections().FindSection(section);
        if (!found) return "<none>";
        std::string text;
        for (std::uint32_t i = 0; i < found->count; ++i) {
            const SectionList::Entry& entry = found->entries[i];
            text += std::string(i ? " " : "") + entry.path + "|" + entry.name + "|" + std::to_string(entry.order);
        }
        return text;
    }

    // "folder>alias order recursive" for every loose-folder mount, in key order.
    std::string Mounts() const {
        std::string text;
        const_cast<ContentSource&>(m_source).GetMounts().ForEach([&](ContentMount& mount) {
            if (mount.kind != QV::kMountKind_LooseFolder) return;
            std::string folder = mount.archivePath;
            const std::string root = EnginePath(m_dir.Path());
            if (folder.compare(0, root.size(), root) == 0) folder = "<root>" + folder.substr(root.size());
            text += (text.empty() ? "" : "; ") + folder + ">" + mount.alias + " " + std::to_string(mount.order) + " " +
                    std::to_string(mount.folderOptions);
        });
        return text;
    }

    TempFolder m_dir;
    ContentSource m_source;
};

std::vector<XMLWADHeaderEntry> ParseList(const std::string& xml, std::string* root = nullptr) {
    std::vector<XMLWADHeaderEntry> entries;
    XMLWADHeaderHandler handler(&entries, root);
    ParseXmlFromMemory(xml.data(), xml.size(), &handler);
    return entries;
}

std::string Describe(const std::vector<XMLWADHeaderEntry>& entries) {
    std::string text;
    for (const XMLWADHeaderEntry& entry : entries) {
        text += (text.empty() ? "" : "; ") + entry.source + ">" + entry.alias + " " + std::to_string(entry.order);
    }
    return text;
}

}  // namespace qv_treesources_test

using namespace qv_treesources_test;

TEST_F(ContentDescriptions, AContentPathRebuildsItsSectionUnderTheUpperCaseName) {
    m_source.GetSections().AddEntry("[SCRIPTS]", "old", "Old", 0);
    WriteBytes(Path("AppInfo.xml"),
               "<?xml version=\"1.0\"?>\n"
               "<applicationinfo>\n"
               "  <ContentPath Name=\"[scripts]\">\n"
               "    <Path Priority=\"3\" Tag=\"Core\">Data_Core/Content/Scripts</Path>\n"
               "    <Path>Mods/Scripts</Path>\n"
               "    <Path Priority=\"high\" Tag=\"Odd\">Odd</Path>\n"
               "    <Path Priority=\"2\"></Path>\n"
               "    <Other>Ignored</Other>\n"
               "  </ContentPath>\n"
               "  <ContentPath>NoName</ContentPath>\n"
               "  <ContentSource><Source>Data_Core</Source></ContentSource>\n"
               "</applicationinfo>\n");
    EXPECT_EQ(m_source.LoadAppInfo(Path("AppInfo.xml").c_str(), false), nullptr);
    // By order, then as added: the two Default entries (255) after every folder.
    EXPECT_EQ(Entries("[SCRIPTS]"), "Mods\\Scripts||1 Odd|Odd|1 Data_Core\\Content\\Scripts|Core|3 |Default|255 .|Default|255");
    EXPECT_STREQ(m_source.GetSections().FindSection("SCRIPTS")->name, "[SCRIPTS]");
    EXPECT_EQ(Mounts(), "") << "sources are read only when asked for";
}

TEST_F(ContentDescriptions, FilesThatAreMissingOrOfAnotherKindChangeNothing) {
    m_source.GetSections().AddEntry("[SCRIPTS]", "old", "Old", 0);
    WriteBytes(Path("Other.xml"), "<?xml version=\"1.0\"?><Settings><ContentPath Name=\"[SCRIPTS]\"/></Settings>");
    EXPECT_EQ(m_source.LoadAppInfo(Path("Other.xml").c_str(), true), nullptr);
    EXPECT_EQ(m_source.LoadAppInfo(Path("Missing.xml").c_str(), true), nullptr);
    EXPECT_EQ(Entries("[SCRIPTS]"), "old|Old|0");
}

TEST_F(ContentDescriptions, SourcesMountUnderTheRootWithTheirAliasOrderAndRecursion) {
    WriteBytes(Path("Game/Data/Scripts/AppInfo.xml"),
               "<?xml version=\"1.0\"?>\n"
               "<ApplicationInfo>\n"
               "  <ContentSource Root=\"..\\..\">\n"
               "    <Source Alias=\"Core\" Recursive=\"TRUE\" Order=\"4\">Data_Core</Source>\n"
               "    <Source Alias=\"Maps\" Recursive=\"yes\">Maps/../Levels</Source>\n"
               "    <Source Alias=\"Bad\" Order=\"x\">..\\..\\Elsewhere</Source>\n"
               "    <Source Alias=\"None\"></Source>\n"
               "  </ContentSource>\n"
               "</ApplicationInfo>\n");
    LogCapture log;
    m_source.LoadAppInfo(Path("Game/Data/Scripts/AppInfo.xml").c_str(), true);
    EXPECT_EQ(m_source.GetRootPath(), EnginePath(Path("Game")) + "\\");
    EXPECT_EQ(Mounts(), "<root>\\Game\\Data_Core>Core 4 1; <root>\\Game\\Levels>Maps 1 0");
    EXPECT_EQ(LogCapture::Count("mount outside data root refused"), 1);
}

TEST(ContentSourceList, EntriesAreTakenForThisPlatformInAttributeOrder) {
    qv_PlatformName_ResetState();
    std::string root;
    const auto entries = ParseList(
        "<wad_header root=\"..\\Data\">"
        "<ENTRY PLATFORM=\"ALL\" SOURCE=\"All\" ALIAS=\"A\" ORDER=\"3\"/>"
        "<ENTRY SOURCE=\"TooEarly\" PLATFORM=\"PC\" ALIAS=\"B\"/>"
        "<ENTRY PLATFORM=\"TOUCH\" SOURCE=\"Touch\"/>"
        "<ENTRY PLATFORM=\"pc\" SOURCE=\"CaseMatters\"/>"
        "<entry platform=\"PC\" source=\"Later\" PLATFORM=\"PS3\" order=\"many\"/>"
        "<ENTRY SOURCE=\"NoPlatform\"/>"
        "<ENTRY PLATFORM=\"PC\" SOURCE=\"Outer\"><ENTRY PLATFORM=\"PC\" SOURCE=\"Nested\"/></ENTRY>"
        "</wad_header>"
        "<ENTRY PLATFORM=\"PC\" SOURCE=\"Outside\"/>",
        &root);
    EXPECT_EQ(Describe(entries), "All>A 3; >B 1; Later> 1; Outer> 1");
    EXPECT_EQ(root, "..\\Data");
}

TEST(ContentSourceList, PlatformValuesMatchTheirFamilies) {
    struct Case {
        const char* value;
        const char* platform;
        bool matches;
    };
    const Case cases[] = {
        {"PC", "PC", true},        {"ALL", "PS3", true},       {"TOUCH", "IPAD", true},   {"TOUCH", "ANDROID", true},
        {"TOUCH", "IPHONE", true}, {"TOUCH", "PC", false},     {"IPAD", "IPHONE", true},  {"IPAD", "ANDROID", false},
        {"IPHONE", "IPAD", false}, {"all", "PC", false},       {"PC", "pc", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QV::qv_WADHeader_PlatformMatches(c.value, c.platform), c.matches) << c.value << " on " << c.platform;
    }
    static const char kIpad[] = "IPAD";
    qv_SetPlatformName(kIpad);
    EXPECT_EQ(Describe(ParseList("<WAD_HEADER><ENTRY PLATFORM=\"TOUCH\" SOURCE=\"T\"/><ENTRY PLATFORM=\"PC\" SOURCE=\"P\"/></WAD_HEADER>")),
              "T> 1");
    qv_SetPlatformName(nullptr);
    EXPECT_STREQ(qv_PlatformName(), "PC");
}

TEST_F(ContentDescriptions, AListMountsItsFoldersOnceAndKeepsToTheDataRoot) {
    qv_PlatformName_ResetState();
    const std::string data = EnginePath(Path("Data"));
    WriteBytes(Path("Data/Core/a.txt"), "a");
    WriteBytes(Path("Lists/Sources.xml"),
               "<?xml version=\"1.0\"?>\n"
               "<WAD_HEADER ROOT=\"..\\Data\">\n"
               "  <ENTRY PLATFORM=\"PC\" SOURCE=\"" + data + "\\Core\" ALIAS=\"Core\" ORDER=\"5\"/>\n"
               "  <ENTRY PLATFORM=\"ALL\" SOURCE=\"" + data + "\\core\" ALIAS=\"Again\"/>\n"
               "  <ENTRY SOURCE=\"Before\" PLATFORM=\"PC\"/>\n"
               "  <ENTRY PLATFORM=\"PC\" SOURCE=\"" + data + "\\..\\..\\Outside\"/>\n"
               "</WAD_HEADER>\n");
    LogCapture log;
    m_source.LoadSourceList(Path("Lists/Sources.xml").c_str());
    EXPECT_EQ(m_source.GetRootPath(), data + "\\");
    EXPECT_EQ(Mounts(), "<root>\\Data\\Core>Core 5 1");
    EXPECT_EQ(LogCapture::Count("names no source folder"), 1);
    EXPECT_EQ(LogCapture::Count("mount outside data root refused"), 1);
    EXPECT_NE(m_source.FindPath("Core\\a.txt", nullptr, nullptr), nullptr);
}

TEST(ContentSourceAlias, APathInAnAliasBecomesAPathInTheFolder) {
    ContentMount mount;
    mount.folder = "C:\\Game\\Data_Core";
    mount.alias = "Content/Core";
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"\\/content\\core\\Models\\car.mdl", "C:\\Game\\Data_Core\\Models\\car.mdl"},
        {"Other\\x", "Other\\x"},
    };
    std::string out;
    for (const Case& c : cases) {
        qv_Path_ApplySourceAlias(&mount, out, c.path);
        EXPECT_EQ(out, c.expected) << c.path;
    }
    mount.alias.clear();
    out = "kept?";
    qv_Path_ApplySourceAlias(&mount, out, "Content\\Core\\x");
    EXPECT_EQ(out, "");
}

TEST_F(ContentDescriptions, SectionsThatNameEachOtherEndInNotFoundWithALogLine) {
    WriteBytes(Path("Data/b/x.txt"), "x");
    m_source.GetMainTree()->MountLooseFolder(EnginePath(Path("Data")).c_str(), "", true, 1, nullptr);
    SectionList& sections = m_source.GetSections();
    sections.AddEntry("[A]", "[B]", "ToB", 1);
    sections.AddEntry("[B]", "b", "Folder", 1);
    sections.AddEntry("[LOOP]", "[LOOP]", "Self", 1);
    sections.AddEntry("[LOOP]", "[LOOP]", "Again", 1);
    LogCapture log;
    EXPECT_NE(m_source.FindPath("[A]\\x.txt", nullptr, nullptr), nullptr);
    EXPECT_EQ(m_source.FindPath("[LOOP]\\x.txt", nullptr, nullptr), nullptr);
    EXPECT_GE(LogCapture::Count("name each other too deep"), 1);
    m_source.SetIndexed(false);
    EXPECT_FALSE(m_source.DirectFind("[LOOP]\\x.txt", nullptr, nullptr, nullptr, nullptr));
}

// WAD archives as content sources: mounting their folders into a tree, and reading their entries
// through the content file callbacks (open, read, seek, tell, rewind, close routed by handle kind).
using QV::ContentSource;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

namespace qv_treewad_test {

const std::string kLong(70000, 'w');

qv_wad_test::WadLayout Layout() {
    using qv_wad_test::Entry;
    qv_wad_test::WadLayout layout;
    layout.flags = 0x2;
    layout.root.folders = {{"MODELS", {}, {Entry("CAR.MDL", kLong, true), Entry("WHEEL.MDL", "wheel", false)}}};
    layout.root.entries = {Entry("README.TXT", "from the wad", true)};
    return layout;
}

class ContentWad : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_WAD_SetSignatureCheck(false);
        m_handles = qv_File_HandlesInUse();
        m_source = std::make_unique<ContentSource>();
        m_source->Setup();
        m_wad = m_dir / "Data.wad";
        WriteBytes(m_wad, qv_wad_test::WriteWad(Layout()));
    }
    void TearDown() override {
        m_source.reset();
        qv_WAD_CloseCurrent();
        qv_WAD_SetSignatureCheck(true);
        EXPECT_EQ(qv_File_HandlesInUse(), m_handles) << "a handle was left open";
    }
    std::string Read(const char* path) {
        qvFileHandle* file = qv_FOpen(path, "rb");
        if (!file) return "<unopened>";
        std::string bytes(file->size, '\0');
        bytes.resize(qv_FRead(file, bytes.data(), bytes.size(), false));
        qv_FClose(file);
        return bytes;
    }

    TempFolder m_dir;
    std::unique_ptr<ContentSource> m_source;
    std::string m_wad;
    int m_handles = 0;
};

}  // namespace qv_treewad_test

using namespace qv_treewad_test;

TEST_F(ContentWad, EntriesReadThroughTheFileLayerUnderTheirFolders) {
    ASSERT_EQ(m_source->GetMainTree()->MountWad(m_wad.c_str(), nullptr, nullptr, 1, nullptr), 0);
    EXPECT_EQ(Read("ROOT\\README.TXT"), "from the wad");
    EXPECT_EQ(Read("root/models/car.mdl"), kLong);
    EXPECT_EQ(Read("ROOT\\MODELS\\WHEEL.MDL"), "wheel");
    EXPECT_EQ(Read("ROOT\\MODELS\\NONE.MDL"), "<unopened>");

    // A target folder takes one folder of the archive.
    ASSERT_EQ(m_source->GetMainTree()->MountWad(m_wad.c_str(), "ROOT\\MODELS", "Cars", 1, nullptr), 0);
    EXPECT_EQ(Read("Cars\\WHEEL.MDL"), "wheel");
    // Rebuilding replays the mounts and reuses their open archives.
    m_source->RebuildAllTrees();
    EXPECT_EQ(Read("Cars\\CAR.MDL"), kLong);
    EXPECT_EQ(m_source->GetMainTree()->MountWad((m_dir / "Missing.wad").c_str(), nullptr, nullptr, 1, nullptr), 20);
}

TEST_F(ContentWad, SeekTellAndRewindMoveWithinAnEntry) {
    ASSERT_EQ(m_source->GetMainTree()->MountWad(m_wad.c_str(), nullptr, nullptr, 1, nullptr), 0);
    qvFileHandle* file = qv_FOpen("ROOT\\MODELS\\CAR.MDL", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->kind, kQvFileKind_WadEntry);
    char bytes[4] = {};
    EXPECT_EQ(qv_FSeek(file, 100, 0), 0);
    EXPECT_EQ(qv_FTell(file), 100u);
    EXPECT_EQ(qv_FSeek(file, -4, 2), 0);
    EXPECT_EQ(qv_FTell(file), 69996u);
    EXPECT_EQ(qv_FRead(file, bytes, 4, false), 4u);
    EXPECT_EQ(std::string(bytes, 4), "wwww");
    EXPECT_NE(qv_FSeek(file, 1, 1), 0) << "past the end";
    EXPECT_NE(qv_FSeek(file, -70001, 2), 0) << "before the start";
    EXPECT_EQ(qv_FTell(file), 70000u);
    qv_Rewind(file);
    EXPECT_EQ(qv_FTell(file), 0u);
    EXPECT_EQ(qv_FRead(file, bytes, 4, false), 4u);
    qv_FClose(file);
}

TEST_F(ContentWad, WritingNeverConsultsTheSources) {
    // The archive's root folder seen where a disk folder is: reads find the entry, writes the disk.
    std::string folder = m_dir.Path();
    qv_Path_Normalise(folder);
    ASSERT_EQ(m_source->GetMainTree()->MountWad(m_wad.c_str(), "ROOT", folder.c_str(), 1, nullptr), 0);
    const std::string path = m_dir / "README.TXT";
    ASSERT_EQ(Read(path.c_str()), "from the wad");
    qvFileHandle* file = qv_FOpen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_NE(file->kind, kQvFileKind_WadEntry);
    EXPECT_EQ(qv_FWrite(file, "disk", 4), 4u);
    qv_FClose(file);
    EXPECT_EQ(qv_files_test::ReadBytes(path), "disk");
    EXPECT_EQ(Read(path.c_str()), "from the wad") << "reads still come from the archive, the higher source";
}

// An entry whose prefix claims more than its data can inflate to is not opened through content, so no
// file image of the claimed size is ever made; its node reports no size.
TEST_F(ContentWad, AnEntryClaimingMoreThanItsDataHoldsDoesNotOpen) {
    qv_files_test::LogCapture log;
    qv_wad_test::WadLayout layout;
    layout.flags = 0x2;
    qv_wad_test::WadEntryLayout lie = qv_wad_test::Entry("LIE.BIN", "tiny", true);
    lie.claimed = 0x3FFFFFF0u;
    qv_wad_test::WadEntryLayout most = qv_wad_test::Entry("MOST.BIN", "tiny", true);
    most.claimed = 0xFFFFFFFEu;
    layout.root.entries = {lie, most, qv_wad_test::Entry("TRUE.BIN", "true", true)};
    const std::string path = m_dir / "Claims.wad";
    WriteBytes(path, qv_wad_test::WriteWad(layout));
    ASSERT_EQ(m_source->GetMainTree()->MountWad(path.c_str(), nullptr, nullptr, 1, nullptr), 0);
    qvMemStats before;
    qv_Mem_GetStats(&before);
    EXPECT_EQ(Read("ROOT\\LIE.BIN"), "<unopened>");
    EXPECT_EQ(Read("ROOT\\MOST.BIN"), "<unopened>");
    qvMemStats after;
    qv_Mem_GetStats(&after);
    EXPECT_LT(after.bytes_ever - before.bytes_ever, 1u << 20);
    EXPECT_EQ(Read("ROOT\\TRUE.BIN"), "true");
    EXPECT_GE(qv_files_test::LogCapture::Count("cannot come from"), 2);
}

// An archive whose folders nest past what a path holds is refused whole: mounting it leaves nothing.
TEST_F(ContentWad, AnArchiveNestedPastWhatAPathHoldsIsNotMounted) {
    qv_files_test::LogCapture log;
    qv_wad_test::WadLayout layout;
    qv_wad_test::WadFolderLayout* at = &layout.root;
    for (int i = 0; i < 3000; ++i) {
        at->folders.push_back({"DEEP", {}, {}});
        at = &at->folders.back();
    }
    at->entries = {qv_wad_test::Entry("E.TXT", "e")};
    const std::string path = m_dir / "Deep.wad";
    WriteBytes(path, qv_wad_test::WriteWad(layout));
    EXPECT_EQ(m_source->GetMainTree()->MountWad(path.c_str(), nullptr, nullptr, 1, nullptr), 20);
    EXPECT_EQ(Read("ROOT\\DEEP\\DEEP\\DEEP\\DEEP\\DEEP\\DEEP\\DEEP\\DEEP\\DEEP\\DEEP\\DEEP\\DEEP\\DEEP"), "<unopened>");
    EXPECT_EQ(qv_files_test::LogCapture::Count("folders nest deeper than a path holds"), 1);
}
