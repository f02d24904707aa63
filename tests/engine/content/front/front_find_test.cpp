// The content front end: life cycle, look-ups by folder key and extension list, precedence across
// mounts and trees, the direct search, sections, macros and confinement of script names.
#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/content/tree/qv_ContentTree.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/files/zip_test_writer.h"

#include <gtest/gtest.h>

#include <string>

using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

namespace qv_frontfind_test {

// Gives each test a running, enabled content system without mounts and takes it down again. The
// file layer starts first and the content system is enabled after its Init; TearDown goes the
// other way, disabling before shutting down. m_dir is a member, so it is destroyed after TearDown,
// once the content system has shut down.
class ContentFront : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
    }
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    std::string Path(const std::string& relative) const { return m_dir / relative; }
    // Writes an archive holding a single entry and returns its full path, so the call can stand
    // directly in a mount call.
    std::string WriteArchive(const std::string& name, const std::string& entry, const std::string& data) {
        qv_zip_test::TestArchive archive;
        archive.entries = {qv_zip_test::Entry(entry, data)};
        WriteBytes(Path(name), qv_zip_test::WriteZip(archive));
        return Path(name);
    }

    TempFolder m_dir;
};

}  // namespace qv_frontfind_test

using qv_frontfind_test::ContentFront;

TEST(ContentFrontLifeCycle, WithoutASourceNothingHappensAndThreadCountsFollowTheProcessors) {
    // This test uses TEST and not the fixture, so no Init has run here; it also relies on earlier
    // tests having shut the content system down.
    ASSERT_EQ(qv_Content_GetSource(), nullptr);
    EXPECT_EQ(qv_Content_AddArchiveSimple("x.zad", 1), -1);
    EXPECT_EQ(qv_Content_AddLooseFolder("x", "y", false, 1), -1);
    EXPECT_EQ(qv_Content_GetRootPath(), nullptr);
    EXPECT_TRUE(qv_Content_AreLooseFilesBlocked());
    EXPECT_EQ(qv_Content_NewContentTree(), nullptr);
    EXPECT_EQ(qv_Content_FindNode("x", nullptr), nullptr);
    qv_Content_SetEnabled(true);
    std::string out;
    // Being enabled is not enough without a source: the look-up fails. In the disabled state a
    // look-up answers true instead, as the next test shows.
    EXPECT_FALSE(qv_Content_FindModel("x", out));
    qv_Content_SetEnabled(false);
    qvContentFind search;
    EXPECT_EQ(qv_Content_FindFirst(&search), 12);

    struct Case {
        int requested, logical, threads;
    };
    // Zero asks for a count derived from the logical processors, half of them rounded down but at
    // least one: 8 gives 4, 3 gives 1, and 1 gives 0, raised to 1. A request of 3 is taken as it
    // is.
    for (const Case& c : {Case{0, 1, 1}, Case{0, 8, 4}, Case{0, 3, 1}, Case{3, 8, 3}}) {
        EXPECT_EQ(qv_Content_IoThreadCount(c.requested, c.logical), c.threads) << c.requested << "/" << c.logical;
    }
}

TEST(ContentFrontLifeCycle, WhileDisabledNamesComeBackUnchangedAsFound) {
    qv_Content_SetEnabled(false);
    std::string out;
    EXPECT_TRUE(qv_Content_FindFile("#DATA", nullptr, "no\\such\\file.txt", out, true, nullptr));
    EXPECT_EQ(out, "no\\such\\file.txt");
}

TEST_F(ContentFront, NamesResolveByKeyAndExtensionList) {
    WriteBytes(Path("content/cars/y.MDL"), "m");
    WriteBytes(Path("content/a.b/c.MDL"), "m");
    WriteBytes(Path("content/mat/only.MTL"), "m");
    WriteBytes(Path("content/mat/both.MT2"), "m");
    WriteBytes(Path("content/mat/both.MTL"), "m");
    ASSERT_EQ(qv_Content_AddLooseFolder(Path("content").c_str(), "", true, 0), 0);

    struct Case {
        bool (*find)(const std::string&, std::string&, const QV::ContentContext*);
        const char* name;
        const char* out;
    };
    // Models come back without an extension, materials with the one found. A given extension is
    // dropped before the search, so Y.xyz finds y.MDL and both.png finds both.MT2, which is
    // preferred to both.MTL. The caller's capital Y stays, a slash becomes a backslash, and the
    // dot in the folder a.b is not taken for an extension.
    const Case cases[] = {
        {qv_Content_FindModel, "cars\\y", "cars\\y"},
        {qv_Content_FindModel, "cars/Y.xyz", "cars\\Y"},
        {qv_Content_FindModel, "a.b\\c", "a.b\\c"},
        {qv_Content_FindMaterial, "mat\\only", "mat\\only.MTL"},
        {qv_Content_FindMaterial, "mat\\both.png", "mat\\both.MT2"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_TRUE(c.find(c.name, out, nullptr)) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
    std::string out;
    // The model cars\y is there, so the failure comes from the drive part of the name.
    EXPECT_FALSE(qv_Content_FindModel("X:\\cars\\y", out)) << "a name holding ':' is looked up as it stands";
    EXPECT_FALSE(qv_Content_FindModel("cars\\none", out));
}

TEST_F(ContentFront, ArchivesBeatLooseFilesAndLaterTreesWinTies) {
    WriteBytes(Path("loose/data/p.txt"), "loose");
    ASSERT_EQ(qv_Content_AddLooseFolder(Path("loose").c_str(), "", true, 0), 0);
    ASSERT_EQ(qv_Content_AddArchiveSimple(WriteArchive("one.zad", "data/p.txt", "zipped").c_str(), 1), 0);
    QV::ContentFileInfo info;
    ASSERT_TRUE(qv_Content_FindEntry("data\\p.txt", &info, nullptr));
    ASSERT_NE(info.source, nullptr);
    EXPECT_EQ(info.source->mount->kind, QV::kMountKind_Zad);

    // The second tree mounts its archive with the same number, 1, as one.zad, so the two tie and
    // the tree made later answers.
    QV::IContentTree* second = qv_Content_NewContentTree();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->AddArchiveSimple(WriteArchive("two.zad", "data/p.txt", "later").c_str(), 1, nullptr), 0);
    ASSERT_TRUE(qv_Content_FindEntry("data\\p.txt", &info, nullptr));
    EXPECT_NE(info.source->mount->archivePath.find("two.zad"), std::string::npos);
    qv_Content_DeleteContentTree(second);
    // Looked up again rather than reusing info, whose source pointer may lead into the tree just
    // deleted.
    ASSERT_TRUE(qv_Content_FindEntry("data\\p.txt", &info, nullptr));
    EXPECT_NE(info.source->mount->archivePath.find("one.zad"), std::string::npos);
}

TEST_F(ContentFront, WithoutTheIndexTheDirectSearchAnswersAndSaysSoOncePerCall) {
    WriteBytes(Path("Work/Data/levels/a.txt"), "x");
    ASSERT_EQ(qv_Content_AddLooseFolder(Path("Work/Data").c_str(), "Data", true, 1), 0);
    qv_Content_SetIndexed(false);
    // The counter is compared with its value here, since earlier look-ups may have raised it. A
    // miss counts as much as a hit, and an indexed look-up leaves it alone.
    const std::uint32_t before = qv_Content_GetNonIndexedFindCount();
    std::string out;
    EXPECT_TRUE(qv_Content_FindFile("#DATA", nullptr, "Data\\levels\\a.txt", out, false, nullptr));
    EXPECT_EQ(qv_Content_GetNonIndexedFindCount(), before + 1);
    EXPECT_FALSE(qv_Content_FindFile("#DATA", nullptr, "Data\\levels\\b.txt", out, false, nullptr));
    EXPECT_EQ(qv_Content_GetNonIndexedFindCount(), before + 2);
    qv_Content_SetIndexed(true);
    EXPECT_TRUE(qv_Content_FindFile("#DATA", nullptr, "Data\\levels\\a.txt", out, false, nullptr));
    EXPECT_EQ(qv_Content_GetNonIndexedFindCount(), before + 2);
}

TEST_F(ContentFront, SourceMacrosExpandInPathsAndTheLastValueHolds) {
    WriteBytes(Path("lv/Levels/L2/level.txt"), "x");
    ASSERT_EQ(qv_Content_AddLooseFolder(Path("lv").c_str(), "", true, 1), 0);
    qv_Content_SetMacro("$LEVEL$", "L1");
    // Replaces L1. No L1 folder exists on disk, so the look-up below can succeed with the later
    // value alone.
    qv_Content_SetMacro("$LEVEL$", "L2");
    EXPECT_EQ(qv_Content_GetMacro("$LEVEL$"), "L2");
    std::string out;
    EXPECT_TRUE(qv_Content_FindFile("#DATA", nullptr, "Levels\\$LEVEL$\\level.txt", out, false, nullptr));
    EXPECT_EQ(out, "Levels\\L2\\level.txt");
}

TEST_F(ContentFront, SectionFunctionsKeepOneNamedEntry) {
    qv_Content_SetCommonMaterialFolder("first");
    qv_Content_SetCommonMaterialFolder("second");
    QV::SectionList::Section section;
    ASSERT_TRUE(qv_Content_FindSection("#MATERIAL", &section));
    int common = 0;
    // Counts by name, because the section may hold other entries; two settings must leave one
    // entry with the second path.
    for (std::uint32_t i = 0; i < section.count; ++i) {
        if (std::string(section.entries[i].name) == "CommonMaterial") {
            ++common;
            EXPECT_STREQ(section.entries[i].path, "second");
            EXPECT_EQ(section.entries[i].order, 1u);
        }
    }
    EXPECT_EQ(common, 1);

    const std::string cache = Path("cache");
    qv_Content_SetTdxCacheFolder(cache.c_str());
    // The getter adds a closing backslash while the section entry keeps the path as given. The
    // test never makes the folder itself: setting it does.
    EXPECT_EQ(std::string(qv_Content_GetTdxCacheFolder()), cache + "\\");
    EXPECT_TRUE(qv_Content_IsTdxCacheInUse());
    ASSERT_TRUE(qv_Content_FindSection("#TDXCACHE", &section));
    ASSERT_EQ(section.count, 1u);
    EXPECT_EQ(std::string(section.entries[0].path), cache);
    EXPECT_EQ(section.entries[0].order, 1u);
    EXPECT_TRUE(qv_files_test::Exists(cache));

    qv_Content_GetSource()->AddMount(nullptr, "lvl.WAD", "lvl.WAD", "", "", QV::kMountKind_Wad, 1, 0, nullptr, 0);
    // The extension does not matter to the question, so lvl.anything matches the mount lvl.WAD; a
    // suffix the mount lacks makes the answer false.
    EXPECT_TRUE(qv_Content_IsWadMounted("lvl.anything", ""));
    EXPECT_FALSE(qv_Content_IsWadMounted("lvl.anything", "suffix"));
}

TEST_F(ContentFront, ScriptNamesStayInsideTheContentRoot) {
    struct Case {
        const char* name;
        bool confined;
    };
    // What counts is the depth along the way: a\..\b goes 1, 0, 1 and stays inside, while
    // a\..\..\b drops to -1. A drive or a leading separator of either kind is refused outright.
    const Case cases[] = {{"scripts\\a.lua", true},  {"a\\..\\b", true},     {"..\\outside", false}, {"a\\..\\..\\b", false},
                          {"C:\\windows\\x", false}, {"\\etc\\passwd", false}, {"/etc/passwd", false}};
    for (const Case& c : cases) EXPECT_EQ(qv_Content_IsConfinedName(c.name), c.confined) << c.name;
    WriteBytes(Path("outside.lua"), "x");
    ASSERT_EQ(qv_Content_AddLooseFolder(Path("").c_str(), "", false, 1), 0);
    std::string out;
    // The file exists inside the mounted folder, so the refusal comes from the absolute name and
    // not from a missing file.
    EXPECT_FALSE(qv_Content_FindScript(Path("outside").c_str(), out));
}

TEST_F(ContentFront, SearchesAndEnumerationsListTheTrees) {
    WriteBytes(Path("s/scripts/a.lua"), "a");
    WriteBytes(Path("s/scripts/b.lua"), "b");
    WriteBytes(Path("s/scripts/sub/c.lua"), "c");
    ASSERT_EQ(qv_Content_AddLooseFolder(Path("s").c_str(), "", true, 1), 0);
    QV::CSearchResults results;
    QV::QueryContext keep;
    qv_Content_Search("scripts", "*.lua", true, results, &keep);
    EXPECT_EQ(results.GetCount(), 3u);

    qvContentFind search;
    search.folder = "scripts";
    ASSERT_EQ(qv_Content_FindFirst(&search), 0);
    std::string files;
    while (const char* name = qv_Content_FindNext(&search, true, false)) files += std::string(name) + ";";
    // The listing covers one level: sub and what lies in it are left out.
    EXPECT_EQ(files, "a.lua;b.lua;");
    qv_Content_FindClose(&search);

    // The file layer's content-only searches are answered the same way.
    qvFindData layer{};
    ASSERT_EQ(qv_FindFirst("scripts", "*.lua", &layer, true), 0);
    files.clear();
    while (const char* name = qv_FindNextFile(&layer)) files += std::string(name) + ";";
    EXPECT_EQ(files, "a.lua;b.lua;");
    EXPECT_EQ(qv_FindClose("scripts", &layer), 0);

    std::string module = "effects\\fire\\big.lua";
    qv_Content_PathToModuleName(module);
    EXPECT_EQ(module, "effects.fire.big");
    // Look-ups ignore letter case. Hiding the folder then takes its files out of view while c.lua
    // remains on disk.
    EXPECT_TRUE(qv_Content_Exists("scripts\\SUB\\c.lua", nullptr));
    qv_Content_HideFolder("scripts\\sub", nullptr);
    EXPECT_FALSE(qv_Content_Exists("scripts\\sub\\c.lua", nullptr));
}
