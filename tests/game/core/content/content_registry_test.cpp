// The content registry: archive hashes and the integrity check against the release table, the digest,
// the hash-table source and its round trip, registration in archive, loose and preload modes, preload
// sets and the preloaded-archive stack.
#include "core_test_support.h"
#include "engine/content/front/qv_Content.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "engine/files/zip_test_writer.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/ContentFolders.h"
#include "game/core/content/CContent.h"
#include "game/core/content/ContentHashTable.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using core_test::ReadFile;
using core_test::WriteFile;

// Builds small archives and loose files in a working folder, registers them through CContent and
// checks the hashes, log lines and virtual paths that result. Expected hashes are computed here
// independently, straight from the file bytes. Mounts live in the global content layer and not in
// a CContent, so they outlast the object that made them; the fixture starts and stops that layer
// around each test, and tests that register twice restart it in between. Mode switches are set
// before RegisterContent, which acts on them.
std::string Zip(const std::string& entry, const std::string& data) {
    qv_zip_test::TestArchive archive;
    archive.entries = {qv_zip_test::Entry(entry, data)};
    return qv_zip_test::WriteZip(archive);
}

std::uint32_t Xxh32(const std::string& bytes, std::uint32_t seed) { return XXH32(bytes.data(), bytes.size(), seed); }

// The content hash as a reader of the format computes it: the size as seed, the first 4 KiB of each MiB.
std::uint32_t SampledHash(const std::string& bytes) {
    std::string sampled;
    // For 2 MiB and 777 bytes the samples start at 0, 1048576 and 2097152; substr cuts the last to
    // the 777 bytes left, so 8,969 bytes are hashed.
    for (std::size_t at = 0; at < bytes.size(); at += 1048576) sampled += bytes.substr(at, 4096);
    // The size as seed separates files whose samples are equal but whose lengths differ.
    return Xxh32(sampled, static_cast<std::uint32_t>(bytes.size()));
}

// The table a release build would compile from WriteHashTableSource's text.
std::vector<CContentHashPair> ParseTableSource(const std::string& text) {
    std::vector<CContentHashPair> table;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned name = 0;
        unsigned content = 0;
        // Only full pairs count: the heading, the braces and the closing "{0,0}" line, which lacks
        // the 0x, convert nothing and are passed over.
        if (std::sscanf(line.c_str(), "{0x%x, 0x%x}, ", &name, &content) == 2) table.push_back({name, content});
    }
    // The closing pair was skipped by the scan, so it is added back; a table is handed on as a
    // bare pointer and needs it to mark its end.
    table.push_back({0, 0});
    return table;
}

// Starts the global content layer and a log file for each test and undoes both afterwards.
// TearDown runs before the members are destroyed, so the log is closed while its folder object
// still exists.
class ContentRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        core_test::LogTo(m_log);
    }
    void TearDown() override {
        qv_Log_CloseFile();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        // Archives held in memory are global as well and would otherwise carry over into the next
        // test.
        qv_ZipMemoryArchives_Clear();
    }
    std::string Log() {
        // Flushing first brings buffered lines into the file; without it a message just logged
        // could be absent from the text returned.
        qv_Log_FlushFile();
        return ReadFile(m_log);
    }
    static bool Exists(const char* path) { return qv_Content_Exists(path, nullptr); }

    // Must be declared before m_log, whose initializer calls Path() on it; members are initialized
    // in declaration order.
    core_test::WorkingFolder m_folder;
    std::string m_log = m_folder.Path() + "/diagnostics.txt";
};

TEST_F(ContentRegistry, ContentHashesSampleTheFirstFourKibOfEveryMib) {
    std::string bytes = qv_zip_test::SampleBytes(2 * 1048576 + 777, 7);
    WriteFile("big.bin", bytes);
    EXPECT_EQ(CContent::ContentHash("big.bin"), SampledHash(bytes));

    struct Case {
        std::size_t offset;
        bool changes;
    };
    // The second sample covers offsets 1048576 to 1052671, so +100 changes the hash and +5000 does
    // not. Offset 2 * 1048576 + 776 is the file's last byte, inside the short third sample. 4095
    // and 4096 stand on either side of the first sample's end.
    for (const Case c : {Case{1048576 + 100, true}, Case{1048576 + 5000, false}, Case{2 * 1048576 + 776, true},
                         Case{4095, true}, Case{4096, false}}) {
        std::string changed = bytes;
        // XOR with a nonzero value is certain to alter the byte, and the size, and with it the
        // seed, stays the same, so only the sampling decides the outcome.
        changed[c.offset] = static_cast<char>(changed[c.offset] ^ 0x5A);
        WriteFile("changed.bin", changed);
        EXPECT_EQ(CContent::ContentHash("changed.bin") != CContent::ContentHash("big.bin"), c.changes) << c.offset;
    }

    WriteFile("empty.bin", "");
    // An empty file still gets a real hash, of no bytes with seed 0, whereas a missing file is
    // reported as 0.
    EXPECT_EQ(CContent::ContentHash("empty.bin"), XXH32(nullptr, 0, 0));
    EXPECT_EQ(CContent::ContentHash("missing.bin"), 0u);
    EXPECT_EQ(CContent::ComputeArchiveHashes("missing.bin").second, 0u);
}

TEST_F(ContentRegistry, NameHashesIgnoreCaseAndTheDigestCoversSortedPairsLittleEndian) {
    EXPECT_EQ(CContent::NameHash("SCRIPTS.ZAD"), CContent::NameHash("scripts.zad"));
    EXPECT_EQ(CContent::NameHash("scripts.zad"), Xxh32("scripts.zad", 0));
    // The path is lowered in case but keeps its folders and backslashes; the archives found below
    // in a mounted folder are hashed by bare file name instead.
    EXPECT_EQ(CContent::ComputeArchiveHashes("ZAD\\Mods\\A.zad").first, Xxh32("zad\\mods\\a.zad", 0));

    WriteFile("ZAD/scripts.zad", Zip("Scripts/a.lua", "x = 1"));
    WriteFile("ZAD/Models.ZAD", Zip("models/b.txt", "bbb"));
    CContent content(nullptr);
    ASSERT_TRUE(content.MountArchiveFolder("ZAD", true, 1, 0));
    ASSERT_EQ(content.GetFoundHashes().size(), 2u);

    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs = {
        {Xxh32("scripts.zad", 0), SampledHash(ReadFile("ZAD/scripts.zad"))},
        {Xxh32("models.zad", 0), SampledHash(ReadFile("ZAD/Models.ZAD"))}};
    // Sorting by name hash makes the digest independent of the order in which the folder lists its
    // files.
    std::sort(pairs.begin(), pairs.end());
    std::string bytes;
    for (const auto& [name, hash] : pairs) {
        // Writes each value low byte first, whatever the machine's byte order: 0x11223344 becomes
        // 44 33 22 11. Two pairs of two 4-byte values make the 16 bytes checked below.
        for (std::uint32_t value : {name, hash})
            for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
    }
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(content.GetArchiveDigest(), Xxh32(bytes, 0));
    EXPECT_EQ(content.GetFoundHashes(), (std::map<std::uint32_t, std::uint32_t>(pairs.begin(), pairs.end())));

    // The archives are mounted under the content folder.
    EXPECT_TRUE(Exists("Data_Core\\Content\\models\\b.txt"));
    EXPECT_FALSE(content.MountArchiveFolder("NoSuchFolder", true, 1, 0));
}

TEST_F(ContentRegistry, TheIntegrityCheckReportsTheFirstDifferenceOnly) {
    WriteFile("ZAD/scripts.zad", Zip("Scripts/a.lua", "x = 1"));
    WriteFile("ZAD/models.zad", Zip("models/b.txt", "bbb"));
    const std::uint32_t scripts = Xxh32("scripts.zad", 0);
    const std::uint32_t models = Xxh32("models.zad", 0);
    const std::uint32_t scriptsHash = SampledHash(ReadFile("ZAD/scripts.zad"));
    const std::uint32_t modelsHash = SampledHash(ReadFile("ZAD/models.zad"));
    auto hex = [](std::uint32_t name, std::uint32_t hash) {
        char text[32];
        std::snprintf(text, sizeof text, "%x : %x", name, hash);
        return std::string(text);
    };

    struct Case {
        const char* what;
        std::vector<CContentHashPair> table;
        std::string warning;  // empty: silent
    };
    // Differences are met in order of name hash, not of file name, so the test works out which
    // archive comes first instead of assuming it.
    const std::uint32_t first = std::min(scripts, models);
    const std::uint32_t firstHash = first == scripts ? scriptsHash : modelsHash;
    const std::uint32_t second = std::max(scripts, models);
    const std::uint32_t secondHash = second == scripts ? scriptsHash : modelsHash;
    // A changed archive is reported with the hash found on disk, not the one in the table. With
    // {7, 9} added and both archives matching, the absent entry is the first difference. An empty
    // table makes both archives extra, yet just the lower name hash is named.
    const Case cases[] = {
        {"all listed", {{scripts, scriptsHash}, {models, modelsHash}, {0, 0}}, ""},
        {"extra archive", {{first, firstHash}, {0, 0}}, "WARNING! Additional: " + hex(second, secondHash)},
        {"changed archive", {{scripts, scriptsHash}, {models, modelsHash ^ 1}, {0, 0}},
         "WARNING! Differs: " + hex(models, modelsHash)},
        {"missing archive", {{scripts, scriptsHash}, {models, modelsHash}, {7, 9}, {0, 0}},
         "WARNING! Missing: " + hex(7, 9)},
        {"both extra: only the first", {{0, 0}}, "WARNING! Additional: " + hex(first, firstHash)},
    };
    for (const Case& c : cases) {
        // The log is closed, deleted and reopened for each case, so that warnings of an earlier
        // case can't satisfy or spoil the searches below.
        qv_Log_CloseFile();
        std::filesystem::remove(m_log);
        core_test::LogTo(m_log);
        CContent content(c.table.data());
        content.RegisterContent();
        const std::string log = Log();
        EXPECT_EQ(content.IsModified(), !c.warning.empty()) << c.what;
        if (c.warning.empty()) {
            EXPECT_EQ(log.find("WARNING!"), std::string::npos) << c.what << "\n" << log;
            continue;
        }
        const std::size_t at = log.find(c.warning);
        EXPECT_NE(at, std::string::npos) << c.what << "\n" << log;
        // Searching from the first match also checks the order: the summary line comes after the
        // difference it sums up.
        EXPECT_NE(log.find("WARNING! Modified ZADs", at), std::string::npos) << c.what << "\n" << log;
        // One difference, one line.
        std::size_t count = 0;
        // The difference line and the summary each hold the marker once, so a second reported
        // difference would raise the count to 3.
        for (std::size_t p = log.find("WARNING! "); p != std::string::npos; p = log.find("WARNING! ", p + 1)) ++count;
        EXPECT_EQ(count, 2u) << c.what << "\n" << log;
    }
}

TEST_F(ContentRegistry, TheHashTableSourceRoundTripsThroughARelease) {
    WriteFile("ZAD/scripts.zad", Zip("Scripts/a.lua", "x = 1"));
    WriteFile("ZAD/models.zad", Zip("models/b.txt", "bbb"));
    WriteFile("ZAD_AUDIO/music.zad", Zip("audio/m.txt", "mmm"));
    CContent installation(nullptr);
    installation.RegisterContent();
    // Without a table there is nothing for the found archives to match, so an installation that
    // has archives counts as modified.
    ASSERT_TRUE(installation.IsModified());
    ASSERT_TRUE(installation.WriteHashTableSource("table.cpp"));

    const std::string text = ReadFile("table.cpp");
    std::istringstream lines(text);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    // Three opening lines, one line for each of the two hashed archives, the end pair and the
    // closing brace; the audio archive gets no line.
    ASSERT_EQ(got.size(), 7u) << text;
    EXPECT_EQ(got[0], "// Code generated");
    EXPECT_EQ(got[1], "CContentHashPair ZAD_HASHES[] =");
    EXPECT_EQ(got[2], "{");
    // Which archive comes first depends on the hashes, so only the shape of these lines is checked
    // here; the models entry is searched for in the whole text below.
    for (int i : {3, 4}) {
        EXPECT_EQ(got[static_cast<std::size_t>(i)].rfind("{0x", 0), 0u) << got[static_cast<std::size_t>(i)];
        EXPECT_EQ(got[static_cast<std::size_t>(i)].substr(got[static_cast<std::size_t>(i)].size() - 3), "}, ");
    }
    EXPECT_EQ(got[5], "{0,0}");
    EXPECT_EQ(got[6], "};");
    char expected[64];
    std::snprintf(expected, sizeof expected, "{0x%x, 0x%x}, ", Xxh32("models.zad", 0),
                  SampledHash(ReadFile("ZAD/models.zad")));
    EXPECT_NE(text.find(expected), std::string::npos) << text;

    const std::vector<CContentHashPair> table = ParseTableSource(text);
    // Restarting the content layer drops the mounts of the first registration, so that what is
    // found below comes from the release object alone.
    qv_Content_Shutdown();
    qv_Content_Init(0);
    qv_Log_CloseFile();
    std::filesystem::remove(m_log);
    core_test::LogTo(m_log);
    CContent release(table.data());
    release.RegisterContent();
    EXPECT_FALSE(release.IsModified());
    EXPECT_EQ(Log().find("WARNING!"), std::string::npos);
    // The audio archives are mounted, not hashed.
    EXPECT_TRUE(Exists("Data_Core\\Content\\audio\\m.txt"));
    EXPECT_EQ(release.GetFoundHashes().size(), 2u);
}

TEST_F(ContentRegistry, LooseModeMountsTheDataFoldersAndThePcFolderAsContent) {
    WriteFile("Data_Misc/config/x.lua", "x = 1");
    WriteFile("Data_Core/Content/Scripts/s.lua", "s = 1");
    // Files of the PC folder appear under the ordinary content path, so callers ask for
    // Shaders\p.txt there without knowing which folder supplied it.
    WriteFile("Data_Core/ContentPC/Shaders/p.txt", "pc");
    WriteFile("ZAD/scripts.zad", Zip("Scripts/z.lua", "z = 1"));
    CContent content(nullptr);
    content.SetUseArchives(false);
    content.RegisterContent();
    EXPECT_TRUE(Exists("Data_Misc\\config\\x.lua"));
    EXPECT_TRUE(Exists("Data_Core\\Content\\Scripts\\s.lua"));
    EXPECT_TRUE(Exists("Data_Core\\Content\\Shaders\\p.txt"));
    EXPECT_FALSE(Exists("Data_Core\\Content\\Scripts\\z.lua")) << "the archives stay unmounted";
    EXPECT_TRUE(content.GetFoundHashes().empty());
    // The same null table made an installation with archives modified; here no archive was hashed,
    // so there is nothing to differ.
    EXPECT_FALSE(content.IsModified());
}

// A plain installation in loose mode: one base level, one base vehicle.
class ModsTest : public ContentRegistry {
protected:
    // The base SetUp must run too, since it starts the content layer and the log that the mod
    // tests read.
    void SetUp() override {
        ContentRegistry::SetUp();
        WriteFile("Data_Core/Content/Levels/Harbour/level.txt", "base level");
        WriteFile("Data_Core/Content/Vehicles/Ironclad/vehicle_setup.cfg", "base car");
    }
    // Writes the mod list, registers in loose mode and returns the digest. The CContent ends with
    // the call while its mounts remain, which is why callers can still test paths afterwards. An
    // empty list writes no file and leaves an earlier one in place.
    std::uint32_t RegisterWithMods(bool modMode, const std::string& list) {
        if (!list.empty()) WriteFile("WrakkMods/wrakkmods.lua", list);
        CContent content(nullptr);
        content.SetUseArchives(false);
        content.SetModMode(modMode);
        content.RegisterContent();
        return content.GetArchiveDigest();
    }
};

TEST_F(ModsTest, AListedVehicleModIsMountedWhereTheVehiclesAreAndChangesTheDigest) {
    WriteFile("WrakkMods/Vehicles/mycar.zip", Zip("vehicle_setup.cfg", "mod car"));
    WriteFile("WrakkMods/Wheels/spokes.zip", Zip("wheel.txt", "mod wheel"));
    // The baseline also runs in mod mode with an empty list, so the digests compared at the end
    // differ through the mods themselves and not through the switch.
    const std::uint32_t plain = RegisterWithMods(true, "wrakkmods = {}");
    qv_Content_Shutdown();
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    const std::uint32_t modded = RegisterWithMods(
        true, "wrakkmods = { vehicle_mods = { { base_name = 'mycar' } }, wheel_mods = { { base_name = 'spokes' } } }");
    // The archive holds vehicle_setup.cfg at its root; the folder mycar in the path comes from
    // base_name. Wheel mods go one level deeper, under Vehicles\Wheels.
    EXPECT_TRUE(Exists("Data_Core\\Content\\Vehicles\\mycar\\vehicle_setup.cfg"));
    EXPECT_TRUE(Exists("Data_Core\\Content\\Vehicles\\Wheels\\spokes\\wheel.txt"));
    EXPECT_TRUE(Exists("Data_Core\\Content\\Vehicles\\Ironclad\\vehicle_setup.cfg")) << "base content stays";
    const std::string log = Log();
    EXPECT_NE(log.find("Notice: MOD 'mycar' added."), std::string::npos) << log;
    EXPECT_NE(log.find("Notice: MOD 'spokes' added."), std::string::npos) << log;
    EXPECT_NE(plain, modded);
}

TEST_F(ModsTest, AModNamedLikeBaseContentIsIgnoredWithAWarning) {
    WriteFile("WrakkMods/Levels/Harbour.zip", Zip("level.txt", "mod level"));
    // SetUp has already written a base level folder named Harbour, which is what this entry runs
    // into.
    RegisterWithMods(true, "wrakkmods = { level_mods = { { base_name = 'Harbour' } } }");
    const std::string log = Log();
    EXPECT_NE(log.find("Warning: Naming collision between MOD ('Harbour') and base game content. MOD content ignored."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Notice: MOD"), std::string::npos) << log;
    // The refused archive is not mounted at all, so none of its files can replace base content.
    EXPECT_FALSE(qv_Content_IsMounted("WrakkMods\\Levels\\Harbour.zip"));
}

TEST_F(ModsTest, NamesThatCouldLeaveTheirFolderAreRefused) {
    WriteFile("WrakkMods/Vehicles/x.zip", Zip("a.txt", "a"));
    // The text is unescaped twice, by C++ and then by Lua: four backslashes here reach the name
    // check as one, and \\t arrives as a real tab. The entry without fields and the one with a
    // title alone both yield the empty name.
    RegisterWithMods(true,
                     "wrakkmods = { vehicle_mods = { { base_name = '..\\\\Levels\\\\x' }, { base_name = 'a/b' },"
                     " { base_name = 'c:x' }, { base_name = 'tab\\tname' }, {}, { title = 'no name' },"
                     " { base_name = '..' } } }");
    const std::string log = Log();
    for (const char* name : {"..\\Levels\\x", "a/b", "c:x", "tab\tname", "", ".."})
        EXPECT_NE(log.find(std::string("Warning: invalid MOD name '") + name + "' ignored."), std::string::npos) << name;
    // Joined to the vehicles folder, an empty name would give the folder itself, which exists and
    // would look like a collision.
    EXPECT_EQ(log.find("Naming collision"), std::string::npos) << "the empty name never reaches the base folder";
}

TEST_F(ModsTest, WithoutTheSwitchAFolderOrAListThatRunsThereAreNoModsAndNoMessage) {
    WriteFile("WrakkMods/Vehicles/mycar.zip", Zip("vehicle_setup.cfg", "mod car"));
    const std::string list = "wrakkmods = { vehicle_mods = { { base_name = 'mycar' } } }";
    const std::uint32_t plain = RegisterWithMods(false, list);
    EXPECT_FALSE(Exists("Data_Core\\Content\\Vehicles\\mycar\\vehicle_setup.cfg")) << "not in mod mode";
    // A syntax error, an endless loop and a value of the wrong type all count as having no list.
    // The loop has to be cut off by the loader, or this test would not return.
    for (const char* broken : {"wrakkmods = ", "while true do end", "wrakkmods = 3"}) {
        qv_Content_Shutdown();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        // Each call overwrites the list file, and an equal digest shows that nothing from the
        // broken list was counted.
        EXPECT_EQ(RegisterWithMods(true, broken), plain) << broken;
    }
    const std::string log = Log();
    EXPECT_EQ(log.find("MOD"), std::string::npos) << log;
    CContent fresh(nullptr);
    EXPECT_TRUE(fresh.GetMods().empty());
}

TEST_F(ModsTest, AnOptionalModIsListedInIdOrderAndSwitchingItOnAddsItsFolders) {
    WriteFile("extra/Dunes/level.txt", "dunes");
    CContent content(nullptr);
    content.SetUseArchives(false);
    content.RegisterContent();
    ModInfo dunes;
    dunes.id = "extra";
    dunes.title = "Desert pack";
    // The pair names a folder inside the mod and the content folder it belongs to, so extra/Dunes
    // shows up as Levels\Dunes.
    dunes.contents = {{"Dunes", "Levels"}};
    ModInfo other;
    other.id = "another";
    content.AddOptionalMod(dunes);
    content.AddOptionalMod(other);
    // Ids sort as text, so another precedes extra although it was added second. The pointers refer
    // to the registry's own records, so mods[1] shows the later switches without a new call.
    const std::vector<ModInfo*> mods = content.GetMods();
    ASSERT_EQ(mods.size(), 2u);
    EXPECT_EQ(mods[0]->id, "another");
    EXPECT_EQ(mods[1]->title, "Desert pack");
    EXPECT_FALSE(content.ToggleMod("Extra")) << "ids match exactly";
    EXPECT_FALSE(Exists("Data_Core\\Content\\Levels\\Dunes\\level.txt"));
    EXPECT_TRUE(content.ToggleMod("extra"));
    EXPECT_TRUE(mods[1]->enabled);
    EXPECT_TRUE(Exists("Data_Core\\Content\\Levels\\Dunes\\level.txt"));
    // True means that the id was found, not that the mod is now on: this second call switches it
    // off and still returns true.
    EXPECT_TRUE(content.ToggleMod("extra"));
    EXPECT_FALSE(mods[1]->enabled);
    EXPECT_TRUE(Exists("Data_Core\\Content\\Levels\\Dunes\\level.txt")) << "its folders stay mounted";
}

TEST_F(ContentRegistry, PreloadModeReportsTheFirstListedArchiveMissingAndMakesTheStack) {
    WriteFile("ZAD/scripts.zad", Zip("Scripts/a.lua", "x = 1"));
    WriteFile("ZAD/UI_Assets_bg.zad", Zip("ui/bg.txt", "bg"));
    // Listed with the larger name hash first, so the warning for 10 and the silence about 30 show
    // that the order is by hash and not by table position. Neither entry matches an archive on
    // disk.
    const CContentHashPair table[] = {{0x30, 0x40}, {0x10, 0x20}, {0, 0}};
    CContent content(table);
    content.SetPreloadMode(true);
    content.SetPreloadCapacity(4096);
    content.RegisterContent();
    EXPECT_TRUE(content.IsModified());
    const std::string log = Log();
    EXPECT_NE(log.find("WARNING! Missing: 10 : 20"), std::string::npos) << log;
    EXPECT_EQ(log.find("WARNING! Missing: 30"), std::string::npos) << log;
    EXPECT_TRUE(content.GetFoundHashes().empty()) << "the archive folder is not hashed in preload mode";
    // The interface archive is mounted by registration itself, without a push onto the stack.
    EXPECT_TRUE(Exists("Data_Core\\Content\\ui\\bg.txt"));
    ASSERT_NE(content.GetPreloadedArchives(), nullptr);
    EXPECT_EQ(content.GetPreloadedArchives()->GetCapacity(), 4096u);
}

TEST_F(ContentRegistry, PreloadSetsKeepTheirOwnNameAndEndWithoutRegardToCase) {
    WriteFile("ZAD/startup.zad", Zip("boot/s.txt", "s"));
    CContent idle(nullptr);
    idle.BeginPreloadSet("startup");
    EXPECT_EQ(idle.GetPreloadSetCount(), 0u) << "nothing outside preload mode";

    CContent content(nullptr);
    content.SetPreloadMode(true);
    {
        // The caller's text dies before the set ends.
        std::string name = "startup";
        content.BeginPreloadSet(name.c_str());
        // Overwriting the text before it dies ensures that a set holding only the pointer could
        // not pass by luck when STARTUP is ended below.
        name.assign(name.size(), 'x');
    }
    content.BeginPreloadSet("frontend");
    content.BeginPreloadSet("race");
    EXPECT_EQ(content.GetPreloadSetCount(), 3u);
    content.EndPreloadSet("STARTUP");
    EXPECT_EQ(content.GetPreloadSetCount(), 2u);
    content.EndPreloadSet("nothing");
    EXPECT_EQ(content.GetPreloadSetCount(), 2u);
    // Ends both remaining sets, frontend and race, in one call.
    content.EndPreloadSetsById(0);
    EXPECT_EQ(content.GetPreloadSetCount(), 0u);
}

TEST_F(ContentRegistry, ThePreloadStackRoundsImagesAndPopsLastInFirstOut) {
    WriteFile("ZAD/a.zad", std::string(100, 'a'));
    WriteFile("ZAD/b.zad", std::string(70, 'b'));
    WriteFile("ZAD/models.zad", Zip("models/m.txt", "model"));
    WriteFile("Levels/lev_x.zad", Zip("levels/x.txt", "level"));
    PreloadedArchives stack(4096);
    stack.Push("a", 5);
    stack.Push("b", 5);
    // Both images are rounded up to 128 bytes, from 100 and from 70, which makes 256; the pop then
    // gives back the whole rounded size.
    EXPECT_EQ(stack.GetUsed(), 256u);
    stack.Pop();
    EXPECT_EQ(stack.GetUsed(), 128u);

    // A skipped push adds no entry, so the next pop would remove the archive pushed before it.
    stack.Push("missing", 5);
    EXPECT_EQ(stack.GetUsed(), 128u) << "a missing archive is skipped";
    EXPECT_EQ(stack.GetEntries().size(), 1u);

    stack.Push("models", 5);
    // A name with a folder is used as it stands, giving Levels\lev_x.zad, while a bare name is
    // looked up in ZAD.
    stack.Push("Levels\\lev_x", 10);
    ASSERT_EQ(stack.GetEntries().size(), 3u);
    EXPECT_EQ(stack.GetEntries()[1]->name, "models");
    EXPECT_EQ(stack.GetEntries()[2]->name, "Levels\\lev_x");
    EXPECT_LT(stack.GetEntries()[1]->image, stack.GetEntries()[2]->image);
    // The first image is still intact after the later pushes, so they were laid out behind it and
    // not over it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stack.GetEntries()[0]->image), 100), std::string(100, 'a'));
    EXPECT_TRUE(Exists("Data_Core\\Content\\models\\m.txt"));
    EXPECT_TRUE(Exists("Data_Core\\Content\\levels\\x.txt"));

    // Popping unmounts the top archive alone; the models archive below it stays readable until its
    // own turn.
    stack.Pop();
    EXPECT_FALSE(Exists("Data_Core\\Content\\levels\\x.txt"));
    EXPECT_TRUE(Exists("Data_Core\\Content\\models\\m.txt"));
    stack.Pop();
    stack.Pop();
    EXPECT_EQ(stack.GetUsed(), 0u);
    // The stack is already empty; an extra pop is logged and leaves it unchanged.
    stack.Pop();
    EXPECT_NE(Log().find("pop without a preloaded archive ignored"), std::string::npos);
}

TEST_F(ContentRegistry, AnArchiveThatWouldOverflowTheAreaIsRefusedWhole) {
    WriteFile("ZAD/a.zad", std::string(200, 'a'));
    WriteFile("ZAD/b.zad", std::string(100, 'b'));
    CContent content(nullptr);
    content.SetPreloadMode(true);
    // The 200 bytes of a are rounded up to 256, which leaves 64 of 320, too little for the 100
    // bytes of b. The message gives the file's own size, not a rounded one.
    content.SetPreloadCapacity(320);
    content.RegisterContent();
    content.PushPreloadedArchive("a", 5);
    content.PushPreloadedArchive("b", 5);
    // The stack is made by RegisterContent, so the pointer is fetched after it.
    const PreloadedArchives* stack = content.GetPreloadedArchives();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->GetEntries().size(), 1u);
    EXPECT_EQ(stack->GetUsed(), 256u);
    EXPECT_NE(Log().find("preload area full: ZAD\\b.zad needs 100 bytes, 64 free"), std::string::npos) << Log();
    // The refused push left no entry, so this pop removes a and brings the use back to 0.
    content.PopPreloadedArchive();
    EXPECT_EQ(stack->GetUsed(), 0u);

    // Outside preload mode there is no stack, and pushes do nothing.
    CContent plain(nullptr);
    plain.PushPreloadedArchive("a", 5);
    plain.PopPreloadedArchive();
    EXPECT_EQ(plain.GetPreloadedArchives(), nullptr);
}

TEST_F(ContentRegistry, FolderHelpers) {
    struct PathCase {
        std::string name, path;
    };
    // 1,023 characters fit: "ZAD\\", 1,015 of name and ".zad".
    const std::string longest(1015, 'n');
    // A name that already has a folder gets only the ending. One character more than the longest
    // gives an empty path instead of a cut one, which could name a different file.
    for (const PathCase& c : {PathCase{"models", "ZAD\\models.zad"}, PathCase{"Levels\\lev_x", "Levels\\lev_x.zad"},
                              PathCase{longest, "ZAD\\" + longest + ".zad"}, PathCase{longest + "n", ""}}) {
        EXPECT_EQ(Content_ArchivePath(c.name.c_str()), c.path) << c.name.size();
    }
    EXPECT_EQ(Content_ArchivePath(nullptr), "");

    // With true the last part is taken as a file name, and only the folders before it are made;
    // with false the last part becomes a folder too.
    EXPECT_TRUE(Content_MakeFolders("A/B/file.txt", true));
    EXPECT_TRUE(std::filesystem::is_directory("A/B"));
    EXPECT_FALSE(std::filesystem::exists("A/B/file.txt"));
    EXPECT_TRUE(Content_MakeFolders("C/D", false));
    EXPECT_TRUE(std::filesystem::is_directory("C/D"));
    // "E/" and 258 characters make 260, one too many. The length is checked before anything is
    // created, so E does not appear either.
    EXPECT_FALSE(Content_MakeFolders(("E/" + std::string(258, 'e')).c_str(), false));
    EXPECT_FALSE(std::filesystem::exists("E")) << "nothing is made, not even the first folder";
    EXPECT_NE(Log().find("Content_MakeFolders: path of 260 characters refused"), std::string::npos) << Log();
    // "F/" and 257 characters make 259. The long part counts as a file name here, so only F is
    // created.
    EXPECT_TRUE(Content_MakeFolders(("F/" + std::string(257, 'f')).c_str(), true)) << "259 characters fit";
    EXPECT_TRUE(std::filesystem::is_directory("F"));

    WriteFile("Cars/Ratmobile/CAR.CNT", "x");
    WriteFile("Cars/Ratmobile/Parts/readme.txt", "x");
    WriteFile("Cars/Empty/car.cnt.bak", "x");
    // Case is ignored but the whole name must match, so CAR.CNT counts and car.cnt.bak does not. A
    // missing folder gives the same false as one without the entry.
    EXPECT_TRUE(Content_FolderHasEntry("Cars/Ratmobile", "car.cnt"));
    EXPECT_FALSE(Content_FolderHasEntry("Cars/Ratmobile", "parts")) << "folders do not count";
    EXPECT_FALSE(Content_FolderHasEntry("Cars/Empty", "car.cnt"));
    EXPECT_FALSE(Content_FolderHasEntry("Cars/None", "car.cnt"));
    std::vector<std::string> folders = Content_ListFolder("Cars");
    // Sorted here so that the check doesn't depend on the order of the listing. Parts, one level
    // further down, is not included.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"Empty", "Ratmobile"}));
}

}  // namespace
