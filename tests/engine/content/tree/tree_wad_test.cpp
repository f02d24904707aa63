// WAD archives as content sources: mounting their folders into a tree, and reading their entries
// through the content file callbacks (open, read, seek, tell, rewind, close routed by handle kind).
#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileHandlePool.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/files/wad_test_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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
