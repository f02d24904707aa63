// The release hash table the game compiles in lists the sample installation's archives: each archive of
// data/sample/ZAD with its hashes, and nothing else, so a run on the sample keeps saving on.
#include "core_test_support.h"
#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/content/CContent.h"
#include "game/core/content/ContentHashTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string kSampleArchives = std::string(QV_SAMPLE_DATA_DIR) + "/ZAD";
constexpr const char* kRegenerate = "run: datagen data/sample game/core/content/ZadHashes.inc";

TEST(ReleaseHashTable, ListsEveryArchiveOfTheSampleWithItsHashes) {
    qv_File_Init();
    std::map<std::uint32_t, std::uint32_t> table;
    for (const CContentHashPair* pair = ZAD_HASHES; pair->nameHash != 0; ++pair) table[pair->nameHash] = pair->contentHash;
    std::map<std::uint32_t, std::uint32_t> sample;
    for (const fs::directory_entry& entry : fs::directory_iterator(kSampleArchives)) {
        if (entry.path().extension() != ".zad") continue;
        sample[CContent::NameHash(entry.path().filename().string().c_str())] = CContent::ContentHash(entry.path().string().c_str());
    }
    ASSERT_FALSE(sample.empty());
    EXPECT_EQ(table, sample) << kRegenerate;
}

// Registered as the game registers them, the sample's archives raise no integrity warning.
TEST(ReleaseHashTable, TheSampleInstallationIsNotModified) {
    core_test::WorkingFolder folder;
    fs::copy(kSampleArchives, folder.Path() + "/ZAD");
    const std::string log = folder.Path() + "/diagnostics.txt";
    core_test::LogTo(log);
    qv_Content_Init(0);
    {
        CContent registry;
        registry.RegisterContent();
        EXPECT_FALSE(registry.IsModified()) << kRegenerate;
        EXPECT_EQ(registry.GetFoundHashes(), registry.GetBuiltInHashes());
    }
    qv_Log_FlushFile();
    EXPECT_EQ(core_test::ReadFile(log).find("WARNING!"), std::string::npos) << core_test::ReadFile(log);
    qv_Log_CloseFile();
    qv_Content_Shutdown();
    qv_ZipMemoryArchives_Clear();
}

}  // namespace
