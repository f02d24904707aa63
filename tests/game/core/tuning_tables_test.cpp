// Tuning tables and graphics profiles: loading the two files and the lookups over them.
#include "core_test_support.h"

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "support/child_process.h"

namespace {

using core_test::WriteFile;
using core_test::WriteTuningFiles;

// GoogleTest builds a new fixture for each test. Each test writes the tables it needs before
// loading them, and AMissingFileIsAFatalError counts on starting with none.
class TuningTables : public ::testing::Test {
protected:
    core_test::WorkingFolder folder;
};

// The tier comes from the current display.vram on each call and is not fixed at load: the loop
// changes the setting after LoadTuningTables and expects the answer to follow.
TEST_F(TuningTables, TheVideoMemoryTierPicksTheTextureSection) {
    WriteTuningFiles();
    CConfig config;
    config.LoadTuningTables();
    // Both ends are clamped: -3 answers as 0 does (10), and 4 and 64 answer as 3 does (13).
    const struct {
        int vram;
        int cars;
    } rows[] = {{-3, 10}, {0, 10}, {1, 11}, {2, 12}, {3, 13}, {4, 13}, {64, 13}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.vram);
        config.WriteInt("display.vram", row.vram);
        EXPECT_EQ(config.GetVramProfileInt("cars"), row.cars);
    }
    config.WriteInt("display.vram", 3);
    // With tier 3 chosen, a key held only by another section gives 0, not that section's value.
    // The null path below shows that this 0 means absent, not a stored zero.
    EXPECT_EQ(config.GetVramProfileInt("peds"), 0);  // only the 2 GB section has it
    EXPECT_EQ(config.GetTuningTree(CConfig::kTextureMap).FindPath("_3GB.peds"), nullptr);

    // The free function reads the application's store, and answers 0 without one.
    EXPECT_EQ(Config_GetVramProfileInt("cars"), 0);
    core_test::TestApplication application(&config);
    EXPECT_EQ(Config_GetVramProfileInt("cars"), 13);
}

TEST_F(TuningTables, LevelCodesPickBands) {
    WriteTuningFiles();
    CConfig config;
    config.LoadTuningTables();

    DetailCullingBand band;
    config.GetDetailCulling(2, &band);
    EXPECT_EQ(band.defaultValue, 1);
    EXPECT_EQ(band.hair, 6);
    config.GetDetailCulling(3, &band);
    EXPECT_EQ(band.defaultValue, 2);
    EXPECT_EQ(band.ped, 3);  // 3.7 truncated
    // The same band object held 6 from the call before, so 0 shows that a missing key is written
    // as 0 and does not leave the old value.
    EXPECT_EQ(band.hair, 0);  // missing in the band
    config.GetDetailCulling(4, &band);
    EXPECT_EQ(band.defaultValue, 3);
    EXPECT_EQ(band.hair, 8);

    bool isStatic = false;
    std::int32_t accessory = 0;
    config.GetDistanceCulling(2, &isStatic, &accessory);
    EXPECT_TRUE(isStatic);
    EXPECT_EQ(accessory, 10);
    // The variables still hold true and 10, so false and 20 show that a call writes both outputs.
    config.GetDistanceCulling(0, &isStatic, &accessory);
    EXPECT_FALSE(isStatic);
    EXPECT_EQ(accessory, 20);

    float far = 0, mid = 0;
    config.GetCarCulling(2, &far, &mid);
    EXPECT_FLOAT_EQ(far, 100.0f);
    EXPECT_FLOAT_EQ(mid, 0.25f);
    config.GetCarCulling(4, &far, &mid);
    EXPECT_FLOAT_EQ(far, 400.0f);
    EXPECT_FLOAT_EQ(mid, 0.0f);

    float distance = 0;
    std::int32_t count = 0;
    config.GetPedCulling(7, &distance, &count);
    EXPECT_FLOAT_EQ(distance, 55.5f);
    EXPECT_EQ(count, 33);
}

TEST_F(TuningTables, CarDamageDetailFollowsTheSettingUnlessSkipped) {
    WriteTuningFiles();
    CConfig config;
    config.LoadTuningTables();
    config.SetCarDamageDetailLevel(4);
    CarDamageDetailSettings settings;
    config.GetCarDamageDetail(settings);
    EXPECT_TRUE(settings.highResolutionDamage);
    EXPECT_EQ(settings.maxDetachingParts, 32);
    EXPECT_EQ(settings.maxDetachingPartsPinball, 16);
    EXPECT_EQ(settings.meshRationalisationCount, 1);
    EXPECT_TRUE(settings.smoothRepairing);

    config.SetCarDamageDetailLevel(2);
    CarDamageDetailSettings skipped;
    // skip is an input inside the output structure: when set, the call must not fill the structure
    // in. The 99 is a marker that the level 2 value, 4, would overwrite.
    skipped.skip = true;
    skipped.maxDetachingParts = 99;
    config.GetCarDamageDetail(skipped);
    EXPECT_EQ(skipped.maxDetachingParts, 99);
    // settings still holds the level 4 values, 32 and true, so 4 and false prove that a call
    // without skip replaces them.
    config.GetCarDamageDetail(settings);
    EXPECT_EQ(settings.maxDetachingParts, 4);
    EXPECT_FALSE(settings.highResolutionDamage);
}

TEST_F(TuningTables, ProfilesAndTheirVersion) {
    WriteTuningFiles(5);
    CConfig config;
    config.LoadTuningTables();
    EXPECT_EQ(config.GetProfileSettingsVersion(), 5);
    ASSERT_NE(config.GetGraphicsProfile("balanced"), nullptr);
    EXPECT_EQ(config.GetGraphicsProfile("balanced")->FindPath("shadow_quality")->GetInt(), 2);
    EXPECT_EQ(config.GetGraphicsProfile("nope"), nullptr);
    // Asked after the failed look-up above, to show that looking for an unknown profile does not
    // add it to the tree.
    EXPECT_EQ(config.GetTuningTree(CConfig::kProfiles).FindPath("nope"), nullptr);
}

TEST_F(TuningTables, AMissingFileIsAFatalError) {
    // Neither file exists yet and the message names misc_maps.lua, so that file is loaded first.
    // To reach the second message, both are written and only the profiles are removed.
    QV_EXPECT_FATAL_ERROR(CConfig().LoadTuningTables(), "Missing file 'Data_Misc/config/misc_maps.lua'");
    WriteTuningFiles();
    std::filesystem::remove(kQvGraphicsProfilesFile);
    QV_EXPECT_FATAL_ERROR(CConfig().LoadTuningTables(), "Missing file 'Data_Misc/config/graphics_profiles.lua'");
}

// With errors configured to continue, the second file still loads after the first is found missing.
TEST_F(TuningTables, InContinueModeTheOtherFileStillLoads) {
    WriteTuningFiles(4);
    std::filesystem::remove(kQvMiscMapsFile);
    // The child process keeps the continue setting away from the other tests.
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        CConfig config;
        config.LoadTuningTables();
        QV_CHILD_CHECK(config.GetProfileSettingsVersion() == 4);
        QV_CHILD_CHECK(config.GetGraphicsProfile("balanced") != nullptr);
        QV_CHILD_CHECK(config.GetTuningTree(CConfig::kTextureMap).GetNamedChildren().empty());
    });
}

// A chunk that fails, or runs away, loads nothing and says so in the diagnostics log.
TEST_F(TuningTables, AFailingChunkLoadsNothingAndIsLogged) {
    // Three of the chunks set texture_map before they fail, so the empty tree shows that a failed
    // chunk's results are dropped whole.
    const struct {
        const char* name;
        const char* text;
        const char* logged;
    } rows[] = {
        {"runtime error", "texture_map = { _0GB = { cars = 1 } }\nerror('broken map')", "broken map"},
        {"syntax error", "texture_map = {", "expected"},
        {"runaway loop", "texture_map = { _0GB = { cars = 1 } }\nwhile true do end", "too long"},
        {"reaches outside", "texture_map = { _0GB = { cars = 1 } }\nos.remove('x')", "os"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both files are written again for each row and only the maps file is then replaced, so
        // the profiles stay sound and still give version 3.
        WriteTuningFiles();
        WriteFile(kQvMiscMapsFile, row.text);
        const std::string log = folder.Path() + "/diagnostics.txt";
        QV_RUN_IN_CHILD({
            core_test::LogTo(log);
            CConfig config;
            config.LoadTuningTables();
            QV_CHILD_CHECK(config.GetTuningTree(CConfig::kTextureMap).GetNamedChildren().empty());
            QV_CHILD_CHECK(config.GetVramProfileInt("cars") == 0);
            QV_CHILD_CHECK(config.GetProfileSettingsVersion() == 3) << "the other file still loads";
            qv_Log_CloseFile();
            const std::string text = core_test::ReadFile(log);
            QV_CHILD_CHECK(text.find("Error in Data_Misc/config/misc_maps.lua: ") != std::string::npos) << text;
            QV_CHILD_CHECK(text.find(row.logged) != std::string::npos) << text;
        });
    }
}

}  // namespace
