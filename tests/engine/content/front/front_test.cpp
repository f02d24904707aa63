// The content front end: trace channels and records, look-ups, the face in scripts, archive metadata and
// folder watching.
#include "engine/content/front/qv_Content.h"
#include "engine/content/front/qv_ContentLog.h"
#include "engine/content/front/qv_ContentMetadata.h"
#include "engine/content/front/qv_ContentRoutines.h"
#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/content/tree/qv_ContentTree.h"
#include "engine/content/tree/qv_DirectoryWatch.h"
#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/files/wad_test_writer.h"
#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/files/zip_test_writer.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/state/qv_LuaContentInterface.h"
#include "engine/content/lump/qv_LumpAnimation.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_VirtualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The content trace channels, folder macros, ordered name/value records and stored blocks.
namespace qv_content_routines_test {

// Gives the digits alone, without leading zeros; each expectation adds the 0x in front.
std::string Hex(const void* address) {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

TEST(ContentLog, ChannelsPrefixTheirLinesAndTheContextChannelDescribesTheRequest) {
    qv_ContentLog_Mod("model %s v%d", "car", 6);
    EXPECT_EQ(qv_ContentLog_LastLine(), "ModLog: model car v6");
    // The doubled percent sign comes out single, so the message is formatted once and the result
    // is not formatted again when the prefix goes on.
    qv_ContentLog_Img("%d%%", 50);
    EXPECT_EQ(qv_ContentLog_LastLine(), "ImgLog: 50%");

    int object = 0;
    const qvContentLogRequest async{&object, 0x3, "tex.dds"};
    const qvContentLogRequest sync{&object, 0x2, "tex.dds"};
    EXPECT_EQ(qv_ContentLog_DescribeRequest(&async), "Async 0x" + Hex(&object) + " \"tex.dds\"");
    EXPECT_EQ(qv_ContentLog_DescribeRequest(&sync), "Norml 0x" + Hex(&object) + " \"tex.dds\"");
    EXPECT_EQ(qv_ContentLog_DescribeRequest(nullptr).rfind("----- 0x", 0), 0u);
    EXPECT_EQ(qv_ContentLog_DescribeRequest(nullptr).substr(qv_ContentLog_DescribeRequest(nullptr).size() - 3), " \"\"");
    qv_ContentLog_Ctx(&async, "loaded in %d ms", 12);
    EXPECT_EQ(qv_ContentLog_LastLine(), "CtxLog: Async 0x" + Hex(&object) + " \"tex.dds\" - loaded in 12 ms");
}

TEST(ContentRoutines, FolderMacros) {
    const struct {
        const char* text;
        const char* rest;  // null: no macro
    } cases[] = {{"[ #SCRIPTS ]x", "x"}, {"[#data_1]\\a", "\\a"}, {"[]", ""}, {"[  ]y", "y"},
                 {"[9X]", nullptr},      {"[a-b]", nullptr},     {"x[a]", nullptr}, {"[abc", nullptr}};
    for (const auto& c : cases) {
        const char* rest = qv_Path_SkipFolderMacro(c.text);
        if (!c.rest) {
            EXPECT_EQ(rest, nullptr) << c.text;
        } else {
            ASSERT_NE(rest, nullptr) << c.text;
            EXPECT_STREQ(rest, c.rest) << c.text;
        }
    }
    EXPECT_STREQ(qv_Path_FileNamePart("a/b\\c.txt"), "c.txt");
    // A final separator does not end the search for the name: the part before it is returned with
    // the separator still on.
    EXPECT_STREQ(qv_Path_FileNamePart("dir\\file.txt\\"), "file.txt\\");
    EXPECT_STREQ(qv_Path_FileNamePart("plain"), "plain");
}

TEST(ContentRoutines, OrderedRecordsKeepCreationOrderWithinAPriority) {
    std::vector<QV::OrderedNameValue> records;
    records.emplace_back("b", "1", 5);
    records.emplace_back("a", "2", 1);
    records.emplace_back("c", "3", 5);
    records.emplace_back();
    // Turns the order round first, so the std::sort below cannot pass on records that were already
    // in place.
    std::stable_sort(records.begin(), records.end(), [](const auto& x, const auto& y) { return y < x; });
    std::sort(records.begin(), records.end());
    EXPECT_STREQ(records[0].name, "a");
    EXPECT_STREQ(records[1].name, "") << "a record made without arguments has priority 1, made later";
    EXPECT_EQ(records[1].priority, 1);
    EXPECT_STREQ(records[2].name, "b");
    EXPECT_STREQ(records[3].name, "c");
    const std::string longName(400, 'n');
    // The name is held in limited space: of 400 characters 259 stay, and the terminator makes 260.
    QV::OrderedNameValue cut(longName.c_str(), "v", 0);
    EXPECT_EQ(std::string(cut.name), std::string(259, 'n'));
}

TEST(ContentRoutines, StoredBlocksAreCopiedOrDeciphered) {
    const std::vector<std::uint8_t> plain = {'h', 'e', 'l', 'l', 'o'};
    const std::uint8_t key[4] = {1, 2, 3, 4};
    std::uint8_t* out = nullptr;
    std::int32_t size = 0;
    ASSERT_EQ(qv_Content_UnpackStoredBlock(kQvStoredPlain, nullptr, plain.data(), 5, nullptr, 0, &out, &size), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + size), plain);
    qv_Mem_Free(out);

    // RC4 is its own inverse: enciphering with the same keystream gives the stored form.
    std::uint8_t* stored = nullptr;
    ASSERT_EQ(qv_RC4_Decrypt(plain.data(), 5, key, 4, &stored, &size), 0);
    ASSERT_EQ(qv_Content_UnpackStoredBlock(kQvStoredRC4, nullptr, stored, 5, key, 4, &out, &size), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + size), plain);
    qv_Mem_Free(out);
    // Has no length argument for the key: it takes four bytes and must agree with the general call
    // above.
    ASSERT_EQ(qv_Content_DecipherBlock4(stored, 5, key, &out, &size), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + size), plain);
    qv_Mem_Free(out);
    std::uint8_t byte = 0;
    // Index 3 counts from 0, giving the second l of hello. The keystream must be at the same
    // index, or the byte would be combined with the wrong keystream byte.
    EXPECT_EQ(qv_Content_DecipherByte(stored, 3, key, 4, &byte), 0);
    EXPECT_EQ(byte, 'l');
    qv_Mem_Free(stored);

    std::uint8_t* substituted = nullptr;
    ASSERT_EQ(qv_Cipher_Encipher(nullptr, 0, plain.data(), 5, key, 4, &substituted, &size), 0);
    // Holds the same 0 and null as the first two arguments of the enciphering, so the two
    // directions match.
    const qvStoredBlockParameters bytes{0, nullptr};
    ASSERT_EQ(qv_Content_UnpackStoredBlock(kQvStoredSubstituted, &bytes, substituted, 5, key, 4, &out, &size), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + size), plain);
    qv_Mem_Free(out);
    qv_Mem_Free(substituted);

    EXPECT_EQ(qv_Content_UnpackStoredBlock(3, nullptr, plain.data(), 5, key, 4, &out, &size), 1);
}

}  // namespace qv_content_routines_test

// The content front end: life cycle, look-ups by folder key and extension list, precedence across
// mounts and trees, the direct search, sections, macros and confinement of script names.
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

namespace qv_frontfind_test {

// Runs each test against a fresh content system with a temporary folder of its own. Look-ups are
// disabled before the source is shut down. The folder is a member and outlives TearDown, so
// mounted files stay in place until the shutdown is done.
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
    ASSERT_EQ(qv_Content_GetSource(), nullptr);
    EXPECT_EQ(qv_Content_AddArchiveSimple("x.zad", 1), -1);
    EXPECT_EQ(qv_Content_AddLooseFolder("x", "y", false, 1), -1);
    EXPECT_EQ(qv_Content_GetRootPath(), nullptr);
    EXPECT_TRUE(qv_Content_AreLooseFilesBlocked());
    EXPECT_EQ(qv_Content_NewContentTree(), nullptr);
    EXPECT_EQ(qv_Content_FindNode("x", nullptr), nullptr);
    qv_Content_SetEnabled(true);
    std::string out;
    EXPECT_FALSE(qv_Content_FindModel("x", out));
    qv_Content_SetEnabled(false);
    qvContentFind search;
    EXPECT_EQ(qv_Content_FindFirst(&search), 12);

    struct Case {
        int requested, logical, threads;
    };
    // A request of 0 means half the logical processors, rounded down and never below 1; a request
    // of 3 is used unchanged.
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
        // Holds the look-up to call, so models and materials run through one loop.
        bool (*find)(const std::string&, std::string&, const QV::ContentContext*);
        const char* name;
        const char* out;
    };
    // A caller's extension is ignored in favour of the known ones, with MT2 ahead of MTL. A model
    // result drops the extension and a material result keeps it. The stem keeps the caller's
    // letter case even where the file's differs.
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

    QV::IContentTree* second = qv_Content_NewContentTree();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->AddArchiveSimple(WriteArchive("two.zad", "data/p.txt", "later").c_str(), 1, nullptr), 0);
    ASSERT_TRUE(qv_Content_FindEntry("data\\p.txt", &info, nullptr));
    EXPECT_NE(info.source->mount->archivePath.find("two.zad"), std::string::npos);
    // The tree's entries go with it, so one.zad answers again. info must be filled anew, as its
    // source may point into the deleted tree.
    qv_Content_DeleteContentTree(second);
    ASSERT_TRUE(qv_Content_FindEntry("data\\p.txt", &info, nullptr));
    EXPECT_NE(info.source->mount->archivePath.find("one.zad"), std::string::npos);
}

TEST_F(ContentFront, WithoutTheIndexTheDirectSearchAnswersAndSaysSoOncePerCall) {
    WriteBytes(Path("Work/Data/levels/a.txt"), "x");
    // Mounts Work/Data under the name Data; the direct search has to undo that alias to find
    // levels/a.txt on disk.
    ASSERT_EQ(qv_Content_AddLooseFolder(Path("Work/Data").c_str(), "Data", true, 1), 0);
    qv_Content_SetIndexed(false);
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
    qv_Content_SetMacro("$LEVEL$", "L2");
    EXPECT_EQ(qv_Content_GetMacro("$LEVEL$"), "L2");
    std::string out;
    EXPECT_TRUE(qv_Content_FindFile("#DATA", nullptr, "Levels\\$LEVEL$\\level.txt", out, false, nullptr));
    EXPECT_EQ(out, "Levels\\L2\\level.txt");
}

// A file named through a folder macro opens where the macro leads, whether a loose folder (as itself or
// under an alias) or an archive provides it: the mount maps the resolved path to its bytes, not the macro.
TEST_F(ContentFront, AFileNamedThroughAFolderMacroOpensWhereTheMacroLeads) {
    WriteBytes(Path("inst/Data_Core/Content/Scripts/pools.xml"), "loose");
    // The macro leads to a content path, not to a disk folder. It is added once and has to survive
    // the ClearAll calls below, since the later opens depend on it.
    qv_Content_AddSectionEntry("[SCRIPTS]", "Data_Core\\Content\\Scripts", "Core");
    // Both mounts make Data_Core\Content\Scripts\pools.xml reachable. With inst as the root the
    // path is followed on disk as it is; with the inner folder the alias Data_Core\Content stands
    // for the folder itself, leaving Scripts\pools.xml below it.
    const struct {
        const char* what;
        std::string folder;
        const char* alias;
    } mounts[] = {
        {"the installation's folder as the content root", Path("inst"), ""},
        {"the content folder under its own name", Path("inst/Data_Core/Content"), "Data_Core\\Content"},
    };
    for (const auto& mount : mounts) {
        // Drops the previous round's mount, so that each round is answered by its own.
        qv_Content_ClearAll();
        ASSERT_EQ(qv_Content_AddLooseFolder(mount.folder.c_str(), mount.alias, true, 1), 0) << mount.what;
        // The capitals differ from the file on disk, so the name must be matched without regard to
        // case.
        qvFileHandle* file = qv_FOpen("[SCRIPTS]\\POOLS.XML", "rb");
        ASSERT_NE(file, nullptr) << mount.what;
        // Zeroed so that the 5 bytes read are followed by a terminator for the string comparison.
        char bytes[8] = {};
        EXPECT_EQ(qv_FRead(file, bytes, sizeof bytes, false), 5u) << mount.what;
        EXPECT_STREQ(bytes, "loose") << mount.what;
        qv_FClose(file);
    }
    qv_Content_ClearAll();
    // The entry Scripts/pools.xml is placed under the same alias, so the macro must reach it in
    // the archive without any change to the section.
    ASSERT_EQ(qv_Content_AddArchive(WriteArchive("s.zad", "Scripts/pools.xml", "zipped").c_str(), "Data_Core\\Content",
                                    nullptr, 1),
              0);
    qvFileHandle* file = qv_FOpen("[SCRIPTS]\\pools.xml", "rb");
    ASSERT_NE(file, nullptr);
    char bytes[8] = {};
    EXPECT_EQ(qv_FRead(file, bytes, sizeof bytes, false), 6u);
    EXPECT_STREQ(bytes, "zipped");
    qv_FClose(file);
}

TEST_F(ContentFront, SectionFunctionsKeepOneNamedEntry) {
    qv_Content_SetCommonMaterialFolder("first");
    qv_Content_SetCommonMaterialFolder("second");
    QV::SectionList::Section section;
    ASSERT_TRUE(qv_Content_FindSection("#MATERIAL", &section));
    int common = 0;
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
    EXPECT_EQ(std::string(qv_Content_GetTdxCacheFolder()), cache + "\\");
    EXPECT_TRUE(qv_Content_IsTdxCacheInUse());
    ASSERT_TRUE(qv_Content_FindSection("#TDXCACHE", &section));
    ASSERT_EQ(section.count, 1u);
    EXPECT_EQ(std::string(section.entries[0].path), cache);
    EXPECT_EQ(section.entries[0].order, 1u);
    EXPECT_TRUE(qv_files_test::Exists(cache));

    // Adds the mount record directly, with no WAD file behind it, so the two questions below are
    // answered from the mount list and not from the disk.
    qv_Content_GetSource()->AddMount(nullptr, "lvl.WAD", "lvl.WAD", "", "", QV::kMountKind_Wad, 1, 0, nullptr, 0);
    EXPECT_TRUE(qv_Content_IsWadMounted("lvl.anything", ""));
    EXPECT_FALSE(qv_Content_IsWadMounted("lvl.anything", "suffix"));
}

TEST_F(ContentFront, ScriptNamesStayInsideTheContentRoot) {
    struct Case {
        const char* name;
        bool confined;
    };
    const Case cases[] = {{"scripts\\a.lua", true},  {"a\\..\\b", true},     {"..\\outside", false}, {"a\\..\\..\\b", false},
                          {"C:\\windows\\x", false}, {"\\etc\\passwd", false}, {"/etc/passwd", false}};
    for (const Case& c : cases) EXPECT_EQ(qv_Content_IsConfinedName(c.name), c.confined) << c.name;
    WriteBytes(Path("outside.lua"), "x");
    ASSERT_EQ(qv_Content_AddLooseFolder(Path("").c_str(), "", false, 1), 0);
    std::string out;
    EXPECT_FALSE(qv_Content_FindScript(Path("outside").c_str(), out));
}

TEST_F(ContentFront, SearchesAndEnumerationsListTheTrees) {
    WriteBytes(Path("s/scripts/a.lua"), "a");
    WriteBytes(Path("s/scripts/b.lua"), "b");
    WriteBytes(Path("s/scripts/sub/c.lua"), "c");
    ASSERT_EQ(qv_Content_AddLooseFolder(Path("s").c_str(), "", true, 1), 0);
    QV::CSearchResults results;
    QV::QueryContext keep;
    // With true the search goes into subfolders, which brings sub\c.lua in as the third result.
    qv_Content_Search("scripts", "*.lua", true, results, &keep);
    EXPECT_EQ(results.GetCount(), 3u);

    qvContentFind search;
    search.folder = "scripts";
    ASSERT_EQ(qv_Content_FindFirst(&search), 0);
    std::string files;
    while (const char* name = qv_Content_FindNext(&search, true, false)) files += std::string(name) + ";";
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
    EXPECT_TRUE(qv_Content_Exists("scripts\\SUB\\c.lua", nullptr));
    qv_Content_HideFolder("scripts\\sub", nullptr);
    EXPECT_FALSE(qv_Content_Exists("scripts\\sub\\c.lua", nullptr));
}

TEST_F(ContentFront, FolderListingsNameTheMatchingFilesOfOneFolderOnce) {
    WriteBytes(Path("t/hud/icons/a.TDX"), "a");
    WriteBytes(Path("t/hud/icons/b.IMG"), "b");
    WriteBytes(Path("t/hud/icons/notes.txt"), "n");
    WriteBytes(Path("t/hud/icons/deeper/c.IMG"), "c");
    ASSERT_EQ(qv_Content_AddLooseFolder(Path("t").c_str(), "", true, 1), 0);
    // A pattern list ends at an empty string or, as in the next list, at a null pointer.
    const char* const images[] = {"*.TDX", "*.IMG", ""};
    // b.IMG matches both patterns and must still be listed once.
    const char* const twice[] = {"*.IMG", "b.*", nullptr};
    QV::QueryContext keep;
    // notes.txt matches no pattern and deeper\c.IMG lies one folder down, so neither is expected.
    // The macro and the trailing backslash do not appear in the names.
    struct Case {
        const char* path;
        const char* const* patterns;
        // A context keeps the extension on the names; without one it is dropped, as the third row
        // shows.
        const QV::ContentContext* context;
        std::vector<std::string> names;
    } cases[] = {
        {"[#TEXTURE]\\hud\\icons\\", images, &keep, {"hud\\icons\\a.TDX", "hud\\icons\\b.IMG"}},
        {"hud\\icons", images, &keep, {"hud\\icons\\a.TDX", "hud\\icons\\b.IMG"}},
        {"hud\\icons", images, nullptr, {"hud\\icons\\a", "hud\\icons\\b"}},
        {"hud\\icons", twice, &keep, {"hud\\icons\\b.IMG"}},
        {"[#TEXTURE]\\hud\\absent\\", images, &keep, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names{"kept"};
        qv_Content_ListFiles(c.path, c.patterns, names, c.context);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(names, expected) << c.path << " (names are appended)";
    }
}

// The content system's face in scripts: "content:set_token_replacement" sets the content source's path
// tokens while the content system runs, and scripts cannot point a token out of the content root.
namespace qv_frontlua_test {

// Starts the file layer and leaves Init to the tests, since one of them needs a state published
// before the content system exists. TearDown shuts down in either case, also after a test that
// never started the system or has already stopped it.
class ContentScripts : public qv_luatest::LuaTest {
protected:
    void SetUp() override { qv_File_Init(); }
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
};

}  // namespace qv_frontlua_test

using qv_frontlua_test::ContentScripts;

// WAD archives through the front end: named with ".WAD" in place of their extension, mounted from their
// file or from memory (a registered image, or the file read first), taken away when their image goes.
namespace {

// Returns a marker when the file does not open, so a failed mount cannot pass for an empty file.
// The length comes from the handle and is cut to what was read.
std::string ReadContent(const char* path) {
    qvFileHandle* file = qv_FOpen(path, "rb");
    if (!file) return "<unopened>";
    std::string bytes(file->size, '\0');
    bytes.resize(qv_FRead(file, bytes.data(), bytes.size(), false));
    qv_FClose(file);
    return bytes;
}

// A WAD with one folder and one file in it. The text is the sole difference between the WADs
// written below, so reading it back tells which bytes a mount uses.
qv_wad_test::WadLayout SmallWad(const char* text) {
    qv_wad_test::WadLayout layout;
    layout.root.folders = {{"LEVEL", {}, {qv_wad_test::Entry("MAP.TXT", text, false)}}};
    return layout;
}

}  // namespace

TEST_F(ContentFront, WadArchivesMountFromTheirFileOrFromMemory) {
    // The fixture does not reset this setting, so the last line of the test turns the check on
    // again.
    qv_WAD_SetSignatureCheck(false);
    WriteBytes(Path("Track.WAD"), qv_wad_test::WriteWad(SmallWad("on disk")));
    const std::string named = Path("Track.lvl");  // any extension names the WAD

    ASSERT_EQ(qv_Content_AddWad(named.c_str(), 1), 0);
    EXPECT_TRUE(qv_Content_IsWadMounted(named.c_str(), ""));
    EXPECT_EQ(ReadContent("ROOT\\LEVEL\\MAP.TXT"), "on disk");
    // One folder of it under another name.
    ASSERT_EQ(qv_Content_AddWad(named.c_str(), "ROOT\\LEVEL", "Maps", 2), 0);
    // Maps stands for ROOT\LEVEL, so those two parts vanish from the path.
    EXPECT_EQ(ReadContent("Maps\\MAP.TXT"), "on disk");
    EXPECT_EQ(qv_Content_AddWadMemberIf(true, Path("Track.WAD").c_str(), 1), -1);

    // A registered image is read instead of the file, by the mounts made and by a rebuild.
    WriteBytes(Path("Track.WAD"), qv_wad_test::WriteWad(SmallWad("changed on disk")));
    // Takes the file's bytes at this moment, after the rewrite above. The existing mounts use the
    // image from the rebuild that follows.
    ASSERT_EQ(qv_Content_RegisterWadImage(named.c_str()), 0);
    qv_Content_RebuildTrees();
    EXPECT_EQ(ReadContent("Maps\\MAP.TXT"), "changed on disk") << "the image is the file as it was registered";
    WriteBytes(Path("Track.WAD"), qv_wad_test::WriteWad(SmallWad("later")));
    // With an image registered a rebuild does not go back to the disk, so the text written just
    // now stays unseen.
    qv_Content_RebuildTrees();
    EXPECT_EQ(ReadContent("Maps\\MAP.TXT"), "changed on disk");
    // Forgotten, its mounts let go of it and read the file again once rebuilt.
    qv_Content_ForgetWadImage(named.c_str());
    qv_Content_RebuildTrees();
    EXPECT_EQ(ReadContent("Maps\\MAP.TXT"), "later");

    // From a memory block the caller keeps.
    std::string block = qv_wad_test::WriteWad(SmallWad("in memory"));
    // Never written to disk: the path is the name of the mount, and the bytes come from the block.
    const std::string other = Path("Other.WAD");
    // The block is not taken over, so it must live as long as the mount reads from it. It is a
    // local here, which is why ClearAll comes before the end of the test.
    ASSERT_EQ(qv_Content_AddWadFromMemory(other.c_str(), block.data(), block.size(), "ROOT", "Mem", 3,
                                          kQvContentWadNotOwned),
              0);
    EXPECT_EQ(ReadContent("Mem\\LEVEL\\MAP.TXT"), "in memory");
    // And from a file read into memory first; a missing one mounts nothing.
    WriteBytes(Path("Third.WAD"), qv_wad_test::WriteWad(SmallWad("read first")));
    ASSERT_EQ(qv_Content_AddWadFromFile(Path("Third.x").c_str(), "ROOT", "Third", 3), 0);
    std::remove(Path("Third.WAD").c_str());
    EXPECT_EQ(ReadContent("Third\\LEVEL\\MAP.TXT"), "read first") << "the file is not needed any more";
    // The name leads to Missing.WAD, which does not exist; the failure is reported as 20 and not
    // as the -1 given without a source.
    EXPECT_EQ(qv_Content_AddWadFromFile(Path("Missing.x").c_str(), nullptr, nullptr, 1), 20);
    qv_Content_ClearAll();
    qv_WAD_CloseCurrent();
    qv_WAD_SetSignatureCheck(true);
}

TEST_F(ContentFront, TheSmallAccessorsAnswerWithoutASourceToo) {
    EXPECT_EQ(qv_Content_GetLoader(), &QV::AsyncContentLoader::Instance());
    EXPECT_NE(qv_Content_GetMountList(), nullptr);
    EXPECT_EQ(qv_Content_GetArchiveImage(nullptr), nullptr);
    qv_Content_FlushBrigade();  // nothing queued: nothing to do
    EXPECT_FALSE(qv_Content_QueueInBatch(nullptr));
    // Shuts down in the middle of the test to reach the state without a source; the mount list
    // then turns null and mounting returns -1.
    qv_Content_Shutdown();
    EXPECT_EQ(qv_Content_GetMountList(), nullptr);
    EXPECT_EQ(qv_Content_AddWad("x.WAD", 1), -1);
    EXPECT_EQ(qv_Content_RegisterWadImage("x.WAD"), -1);
    // Starts the system again so that TearDown finds one to shut down.
    qv_Content_Init(0);
}

// Engine start-up puts the lump animation players into every frame's clocks step.
TEST_F(ContentFront, TheClocksStepAdvancesTheLumpAnimationPlayers) {
    // The hook is not part of the fixture, so the test removes it itself and checks at the end
    // that the slot is null.
    qv_LumpAnimations_InstallFrameHook(true);
    qvLumpAnimationPlayer player;
    player.length = 10.0f;
    player.speed = 2.0f;
    // The address of a local is handed over, so the player has to be removed before it goes out of
    // scope.
    qv_LumpAnimation_Add(&player);
    // A frame of 40 ms on the virtual clock.
    qv_VirtualClock_Install(40);
    // The first update gives a starting point on the virtual clock. After the advance the second
    // update measures the distance, which makes the frame's delta.
    qv_Time_UpdateFrameClock();
    qv_VirtualClock_Advance();
    qv_Time_UpdateFrameClock();
    // The measured step is used rather than a fixed figure. If it is 0.04, the speed of 2 brings
    // the player to 0.08, well short of its length of 10, so reaching the end does not come into
    // play.
    const float step = qv_Time_GetFrameDelta();
    ASSERT_GT(step, 0.0f);
    ASSERT_NE(qv_System_GetFrameHooks().lumpAnimsUpdate, nullptr);
    qv_System_ClocksStep();
    qv_VirtualClock_Uninstall();
    EXPECT_FLOAT_EQ(player.time, 2.0f * step);
    qv_LumpAnimation_Remove(&player);
    qv_LumpAnimations_InstallFrameHook(false);
    EXPECT_EQ(qv_System_GetFrameHooks().lumpAnimsUpdate, nullptr);
}

TEST_F(ContentScripts, AStatePublishedBeforeStartUpSeesNoContentObject) {
    // Publishing with no content system running leaves the global unset instead of failing.
    qv_LuaPublishContentInterface(L());
    EXPECT_EQ(Eval("content"), "nil");
    EXPECT_EQ(CLuaContentInterface::Get(), nullptr);
}

TEST_F(ContentScripts, TokenReplacementsReachPathLookUpsAndTheLastOneHolds) {
    qv_files_test::TempFolder dir;
    qv_files_test::WriteBytes(dir / "lv/Levels/L2/level.txt", "x");
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    ASSERT_EQ(qv_Content_AddLooseFolder((dir / "lv").c_str(), "", true, 1), 0);
    // Published after Init, because the object that scripts see is there once the system runs.
    qv_LuaPublishContentInterface(L());

    // Run gives back the error text, so an empty string means that both calls went through.
    ASSERT_EQ(Run("content:set_token_replacement('$LEVEL$', 'L1') content:set_token_replacement('$LEVEL$', 'L2')"), "");
    EXPECT_EQ(qv_Content_GetMacro("$LEVEL$"), "L2");
    std::string out;
    EXPECT_TRUE(qv_Content_FindFile("#DATA", nullptr, "Levels\\$LEVEL$\\level.txt", out, false, nullptr));
    EXPECT_EQ(out, "Levels\\L2\\level.txt");

    // A replacement that climbs out of the root is refused and the earlier value stays.
    ASSERT_EQ(Run("content:set_token_replacement('$LEVEL$', '..\\\\..\\\\etc')"), "");
    // After C++ and Lua have each taken their escapes, the refused value is ..\..\etc and nothing
    // more. The refusal raises no script error: the call just has no effect.
    EXPECT_EQ(qv_Content_GetMacro("$LEVEL$"), "L2");

    // Done here to see the object vanish; TearDown then shuts down once more.
    qv_Content_Shutdown();
    EXPECT_EQ(CLuaContentInterface::Get(), nullptr);
}

// Archive metadata: the shader hash list and its aliases, texture atlas images, whole-file images and
// protected blocks (stored and deciphered).
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

namespace {

std::string QvMetaTestRead(const char* path) {
    qvFileHandle* file = qv_FOpen(path, "rb");
    if (!file) return "<missing>";
    std::string bytes(qv_FSize(file), '\0');
    bytes.resize(qv_FRead(file, bytes.data(), bytes.size(), false));
    qv_FClose(file);
    return bytes;
}

std::string QvMetaTestImage(const qvFileImage& image) {
    // An image without data has a null pointer, which must not reach the string constructor.
    return image.data ? std::string(reinterpret_cast<const char*>(image.data), image.length) : std::string();
}

}  // namespace

TEST(ContentMetadata, HashListLinesBecomeKeysWithTheirNamesInFileOrder) {
    struct Case {
        const char* what;
        std::string text;
        qvHashList expected;
    } cases[] = {
        {"shared key and a second key", "a,K\r\nb,K\r\nc,L\r\n", {{"K", {"a", "b"}}, {"L", {"c"}}}},
        {"line feeds only lose the last character", "a,K1\nb,L2\n", {{"K", {"a"}}, {"L", {"b"}}}},
        {"a line without a comma and a last line without a feed are skipped", "nocomma\r\nd,M\r\ne,N",
         {{"M", {"d"}}}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        qvHashList list;
        qv_Content_ParseHashList(c.text.data(), c.text.size(), list);
        EXPECT_EQ(list, c.expected) << c.what;
    }
}

TEST(ContentMetadata, TheShaderArchiveIsFoundByShaderNames) {
    TempFolder dir;
    qv_zip_test::TestArchive archive;
    // Three names on two keys: the keys are the entry names of the blobs, and water and glass
    // share the first.
    archive.entries = {qv_zip_test::Entry(".METADATA/Hash_csv.txt", "water,0001\r\nglass,0001\r\nsky,0002\r\n"),
                       qv_zip_test::Entry("0001", "blob one", 8), qv_zip_test::Entry("0002", "blob two")};
    WriteBytes(dir / "Shader_000.ZAD", qv_zip_test::WriteZip(archive));
    const std::string path = dir / "Shader_000.ZAD";

    qv_File_Init();
    qv_Content_Init(1);
    qv_Content_SetEnabled(true);
    // The metadata folder alone first: the list is there, the blobs are not yet.
    ASSERT_EQ(qv_Content_MountShaderMetadataFromFile(path.c_str()), 0);
    qvHashList early;
    qv_Content_ReadHashList(early);
    EXPECT_EQ(early.size(), 2u);
    EXPECT_FALSE(qv_Content_Exists("0001", nullptr));
    ASSERT_EQ(qv_Content_MountShaderArchiveFromFile(path.c_str()), 0);
    qvHashList list;
    qv_Content_ReadHashList(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list["0001"], (std::vector<std::string>{"water", "glass"}));
    // Needs the blobs mounted by now: each name in the list becomes a second way to open its key's
    // entry, so water and glass both read 0001.
    qv_Content_AddAliases(list);
    EXPECT_EQ(QvMetaTestRead("water"), "blob one");
    EXPECT_EQ(QvMetaTestRead("glass"), "blob one");
    EXPECT_EQ(QvMetaTestRead("sky"), "blob two");
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();

    qvHashList none;
    qv_Content_ReadHashList(none);
    EXPECT_TRUE(none.empty()) << "no metadata mounted";
}

TEST(ContentMetadata, FileImagesTakeTheAtlasBlockTheWholeFileOrAProtectedPayload) {
    qv_File_Init();
    TempFolder dir;
    // The image covers the file's first 20 bytes and the block after them. A block of 500 is
    // refused because 520 bytes would be needed and the file has 200.
    struct AtlasCase {
        std::uint8_t byte9;
        std::uint32_t block;
        std::size_t fileBytes;
        std::uint32_t expected;
    } atlases[] = {{0x2, 100, 200, 120}, {0x0, 100, 200, 0}, {0x2, 0, 200, 0}, {0x2, 500, 200, 0}};
    for (const AtlasCase& c : atlases) {
        std::string bytes(c.fileBytes, 'x');
        bytes[9] = static_cast<char>(c.byte9);
        for (int k = 0; k < 4; ++k) bytes[16 + k] = static_cast<char>((c.block >> (8 * k)) & 0xFF);
        WriteBytes(dir / "t.tex", bytes);
        qvFileHandle* file = qv_FOpen((dir / "t.tex").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        qvFileImage image;
        qv_Content_ReadTextureAtlasImage(file, &image);
        EXPECT_EQ(image.length, c.expected) << c.block << " " << int(c.byte9);
        if (image.length) {
            EXPECT_EQ(QvMetaTestImage(image), bytes.substr(0, c.expected));
        }
        qv_Content_FreeFileImage(&image);
        EXPECT_EQ(image.data, nullptr);
        qvFileImage whole;
        qv_Content_ReadFileImage(file, &whole);
        EXPECT_EQ(QvMetaTestImage(whole), bytes);
        qv_Content_FreeFileImage(&whole);
        qv_FClose(file);
    }

    const std::uint8_t key[4] = {1, 2, 3, 4};
    auto block = [](unsigned version, std::uint32_t length, const std::string& payload) {
        std::string b = std::string(2, '\0') + std::string(1, static_cast<char>(version & 0xFF)) + std::string(1, static_cast<char>(version >> 8));
        b.append(4, '\0');
        for (int k = 0; k < 4; ++k) b += static_cast<char>((length >> (8 * k)) & 0xFF);
        return b + payload;
    };
    const std::string secret = "payload bytes";
    std::string enciphered(secret.size(), '\0');
    ASSERT_EQ(qv_RC4_DecryptAt(reinterpret_cast<const std::uint8_t*>(secret.data()), 0, static_cast<std::int32_t>(secret.size()), key,
                               4, reinterpret_cast<std::uint8_t*>(enciphered.data()), nullptr),
              0);
    struct BlockCase {
        const char* what;
        std::string bytes;
        bool decipher;
        std::string expected;
    } blocks[] = {
        {"version 514 is read", block(514, 13, secret), false, secret},
        {"version 513 is refused", block(513, 13, secret), false, ""},
        {"length 0", block(514, 0, secret), false, ""},
        {"payload past the block", block(514, 14, secret), false, ""},
        {"deciphered", block(600, 13, enciphered), true, secret},
    };
    for (const BlockCase& c : blocks) {
        qvFileImage image;
        qv_Content_ReadProtectedBlock(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), &image,
                                      c.decipher, key);
        EXPECT_EQ(QvMetaTestImage(image), c.expected) << c.what;
        qv_Content_FreeFileImage(&image);
    }
    WriteBytes(dir / "p.bin", block(514, 13, enciphered));
    qvFileHandle* file = qv_FOpen((dir / "p.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    qvFileImage fromFile;
    qv_Content_ReadProtectedFile(file, &fromFile, true, key);
    qv_FClose(file);
    // Version 514 is deciphered here, though above it was read as it stood, so the caller's flag
    // decides and not the version.
    EXPECT_EQ(QvMetaTestImage(fromFile), secret);
    qv_Content_FreeFileImage(&fromFile);
}

// Folder watching: change records applied to the content index and told to listeners, from synthetic
// record buffers and from real changes on disk.
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

namespace qv_frontwatch_test {

// Keeps the path and kind of each call in arrival order. In the tests here 2 is told for a
// modification, 3 for a removal and 4 for an addition. Calls can come while the content lock is
// held, so it stores and does nothing else.
class ChangeRecorder : public QV::DirectoryWatchListener {
public:
    void OnFileChanged(const char* diskPath, int kind) override { events.emplace_back(diskPath, kind); }
    std::vector<std::pair<std::string, int>> events;
};

// Mounts a watched folder under the name w and keeps a pointer to its watcher. The mount owns the
// watcher, so the pointer is good until the mount goes. old.txt is written before mounting, so the
// index holds it from the start. Tests either feed in records by hand through Apply or wait for
// real changes on disk.
class Watching : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        WriteBytes(m_dir / "watched/old.txt", "old");
        ASSERT_EQ(qv_Content_AddLooseFolder((m_dir / "watched").c_str(), "w", true, 1), 0);
        // Picks the mount that has a watcher; the pointer is null in a mount without one.
        qv_Content_GetSource()->GetMounts().ForEach([&](QV::ContentMount& mount) {
            if (mount.watcher) m_watch = mount.watcher.get();
        });
        ASSERT_NE(m_watch, nullptr);
        ASSERT_TRUE(m_watch->IsActive());
    }
    void TearDown() override {
        // Watching is switched off first, while the mount and its watcher still exist.
        qv_Content_SetWatchEnabled(false);
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    QV::CINodeTree& Main() { return *qv_Content_GetSource()->GetMainTree(); }
    // Applies a synthetic buffer of records under the content lock.
    bool Apply(const std::vector<unsigned char>& records) {
        // The guard lasts until the return, so listeners are called with the lock held, and it is
        // free again when the test asks about entries.
        qvRWSpinLockWriteGuard guard(qv_Content_GetLock());
        return m_watch->ProcessBuffer(records.data(), records.size(), Main());
    }
    // Joined without a separator, so the folder must already end in one. Listeners are registered
    // under this full disk path.
    std::string Disk(const char* name) const { return m_watch->GetDiskFolder() + name; }

    TempFolder m_dir;
    QV::DirectoryWatch* m_watch = nullptr;
};

// Waits (with a generous deadline) until the condition holds, applying watch changes as look-ups do.
template <class Condition>
bool EventuallyTrue(Condition condition) {
    // A steady clock, so a change of the system time cannot shorten or stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The condition runs many times and is expected to do the look-ups itself, as these are
        // what bring pending changes into the index.
        if (condition()) return true;
        std::this_thread::yield();
    }
    // One more try, in case the thread was held up past the deadline after its last check.
    return condition();
}

}  // namespace qv_frontwatch_test

using qv_frontwatch_test::EventuallyTrue;
using qv_frontwatch_test::ChangeRecorder;
using qv_frontwatch_test::Watching;

TEST_F(Watching, ARenameOverAFileRemovesThenAddsItAndListenersHearBoth) {
    ChangeRecorder listener;
    EXPECT_EQ(m_watch->AddListener(Disk("old.txt"), &listener), 0);
    // The same listener on the same path is refused with 30; on another path it is accepted. No
    // change concerns other.txt, so it adds no events.
    EXPECT_EQ(m_watch->AddListener(Disk("old.txt"), &listener), 30);
    EXPECT_EQ(m_watch->AddListener(Disk("other.txt"), &listener), 0);

    std::vector<unsigned char> records;
    ASSERT_TRUE(QV::DirectoryWatch::AppendRecord(records, 4, "old.txt"));
    // Actions 4 and 5 are the two halves of a rename. Both name old.txt, so the entry must be
    // removed and then added: in the opposite order it would end up missing.
    ASSERT_TRUE(QV::DirectoryWatch::AppendRecord(records, 5, "old.txt"));
    EXPECT_TRUE(Apply(records));
    ASSERT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(listener.events[0].second, 3);
    EXPECT_EQ(listener.events[1].second, 4);
    EXPECT_TRUE(qv_Content_Exists("w\\old.txt", nullptr));

    // A modification only notifies: the entry keeps its time.
    const std::uint64_t time = qv_Content_FindNode("w\\old.txt", nullptr)->time;
    // Without this the two rename records would be applied again.
    records.clear();
    QV::DirectoryWatch::AppendRecord(records, 3, "old.txt");
    EXPECT_TRUE(Apply(records));
    EXPECT_EQ(listener.events.back().second, 2);
    EXPECT_EQ(qv_Content_FindNode("w\\old.txt", nullptr)->time, time);
}

TEST_F(Watching, UnknownActionsAskForARebuildAndUnreadableFilesGetTheCurrentTime) {
    std::vector<unsigned char> records;
    // No such file is on disk, so its time cannot be read, yet the entry is added. The false
    // result comes from action 9, and it does not undo the record before it.
    QV::DirectoryWatch::AppendRecord(records, 1, "gone-already.txt");
    QV::DirectoryWatch::AppendRecord(records, 9, "strange.txt");
    EXPECT_FALSE(Apply(records));
    const QV::ContentNode* node = qv_Content_FindNode("w\\gone-already.txt", nullptr);
    ASSERT_NE(node, nullptr);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Builds the time as a count of 100-nanosecond ticks since 1601: nanoseconds since 1970
    // divided by 100, plus the fixed distance between the two starting points.
    const std::uint64_t nowFileTime = 116444736000000000ull +
                                      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
    // 600000000 ticks of 100 nanoseconds are 60 seconds. The node's time was taken before now, so
    // the unsigned difference does not wrap.
    EXPECT_LT(nowFileTime - node->time, 600000000ull) << "within a minute of now";

    // A buffer whose record claims more name than it holds stops there.
    std::vector<unsigned char> cut(12, 0);
    // Byte 4 starts the action and byte 8 the length of the name. The buffer ends right after
    // these 12 bytes, so none of the 200 bytes claimed are there.
    cut[4] = 1;
    cut[8] = 200;
    EXPECT_FALSE(Apply(cut));
}

TEST_F(Watching, FilesWrittenOnDiskAppearWhileWatchingIsOn) {
    qv_Content_SetWatchEnabled(true);
    ChangeRecorder listener;
    // A listener can be set on a file that does not exist yet.
    EXPECT_EQ(qv_Content_AddWatchListener((m_dir / "watched/new.txt").c_str(), &listener), 0);
    WriteBytes(m_dir / "watched/new.txt", "fresh");
    EXPECT_TRUE(EventuallyTrue([] { return qv_Content_Exists("w\\new.txt", nullptr); }));
    // The number of events is left open, since creating and writing a file can be reported as
    // several changes.
    EXPECT_FALSE(listener.events.empty());

    std::remove((m_dir / "watched/old.txt").c_str());
    EXPECT_TRUE(EventuallyTrue([] { return !qv_Content_Exists("w\\old.txt", nullptr); }));

    // The folder sub is new as well, so files in folders made while watching must be picked up
    // too.
    WriteBytes(m_dir / "watched/sub/deep.txt", "deep");
    EXPECT_TRUE(EventuallyTrue([] { return qv_Content_Exists("w\\sub\\deep.txt", nullptr); }));
    // The listener is a local and has to be taken off before it is destroyed, because the watcher
    // lives on until TearDown.
    qv_Content_RemoveWatchListener((m_dir / "watched/new.txt").c_str(), &listener);
}

TEST_F(Watching, RenamesAndWritesOnDiskReachTheListenersOfBothPaths) {
    qv_Content_SetWatchEnabled(true);
    ChangeRecorder listener;
    const std::string old_path = m_dir / "watched/old.txt";
    const std::string new_path = m_dir / "watched/renamed.txt";
    ASSERT_EQ(qv_Content_AddWatchListener(old_path.c_str(), &listener), 0);
    // Each half of the rename is told under its own path, so the same listener is set on both
    // names to hear the two.
    ASSERT_EQ(qv_Content_AddWatchListener(new_path.c_str(), &listener), 0);
    ASSERT_EQ(qv_Content_AddWatchListener(new_path.c_str(), &listener), 30);

    ASSERT_EQ(std::rename(old_path.c_str(), new_path.c_str()), 0);
    EXPECT_TRUE(EventuallyTrue([] { return qv_Content_Exists("w\\renamed.txt", nullptr); }));
    // Needs no waiting: the removal is applied before the addition, so it is done by the time the
    // new name shows.
    EXPECT_FALSE(qv_Content_Exists("w\\old.txt", nullptr));
    ASSERT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(listener.events[0].second, 3);
    EXPECT_EQ(listener.events[1].second, 4);
    EXPECT_NE(listener.events[0].first, listener.events[1].first) << "each change names its own disk path";

    const std::uint64_t time = qv_Content_FindNode("w\\renamed.txt", nullptr)->time;
    WriteBytes(new_path, "rewritten");
    EXPECT_TRUE(EventuallyTrue([&] {
        qv_Content_Exists("w\\renamed.txt", nullptr);  // look-ups apply the changes
        // At least 3, not exactly 3, because one rewrite may be reported as more than one
        // modification.
        return listener.events.size() >= 3;
    }));
    EXPECT_EQ(listener.events.back().second, 2);
    EXPECT_EQ(qv_Content_FindNode("w\\renamed.txt", nullptr)->time, time);
    qv_Content_RemoveWatchListener(old_path.c_str(), &listener);
    qv_Content_RemoveWatchListener(new_path.c_str(), &listener);
}

TEST(DirectoryWatchStart, AFolderThatCannotBeWatchedStaysInactive) {
    qv_File_Init();
    qv_files_test::LogCapture log;
    // Construction goes through for a missing folder, and the failure shows in IsActive. With no
    // read under way, none can be complete.
    QV::DirectoryWatch watch("/no/such/folder/anywhere", "x", true);
    EXPECT_FALSE(watch.IsActive());
    EXPECT_FALSE(watch.IsReadComplete());
}

// Writes never go through the content tree: a path through a folder macro is turned into the path of the
// macro's first folder on disk, and anything else is written as it stands.
TEST_F(ContentFront, AWritePathThroughAFolderMacroNamesTheMacrosFolderOnDisk) {
    // The first entry is the one written to, so Mods/Levels does not appear in any result. Its
    // closing slash is dropped before the rest is joined on.
    qv_Content_AddSectionEntry("[LEVELS]", "Data_Core/Content/Levels/", "Default");
    qv_Content_AddSectionEntry("[LEVELS]", "Mods/Levels", "Mod");
    qv_Content_AddSectionEntry("[ROOTED]", "", "Default");
    // The separator after the macro becomes one backslash, while later ones stay as given:
    // [levels]/sample/x ends in \sample/x. Macro names ignore case. An empty folder leaves a\b
    // without a leading separator, and unknown, empty or unclosed brackets come back unchanged.
    const struct {
        const char* path;
        const char* written;
    } cases[] = {
        {"[LEVELS]\\sample\\NAVMAP.QVN", "Data_Core/Content/Levels\\sample\\NAVMAP.QVN"},
        {"[levels]/sample/x", "Data_Core/Content/Levels\\sample/x"},
        {"[LEVELS]", "Data_Core/Content/Levels"},
        {"[ROOTED]\\a\\b", "a\\b"},
        {"[NOSUCH]\\a", "[NOSUCH]\\a"},
        {"[]\\a", "[]\\a"},
        {"[LEVELS", "[LEVELS"},
        {"Levels\\sample\\x", "Levels\\sample\\x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qv_Content_WritePath(c.path), c.written) << c.path;
    // Null is taken like an empty path.
    EXPECT_EQ(qv_Content_WritePath(nullptr), "");
}
