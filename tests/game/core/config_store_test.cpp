// The configuration store: defaults, create-on-read, the typed conversions, section copies, the
// benchmark's vsync and the platform language.
#include "core_test_support.h"

namespace {

using QV::CDataObject;

// Checks CConfig as a tree of CDataObject values reached by dotted paths, through both its named
// accessors and the raw tree. Values are written one way and read back another, which exposes the
// stored kind as well as the value. Vsync and the platform language also depend on objects outside
// the store, a test application and a services provider, which the tests create at the point where
// their effect should begin.
TEST(ConfigStore, AFreshStoreHoldsItsDefaults) {
    CConfig config;
    EXPECT_EQ(config.ReadString("localisation.country"), "GB");
    EXPECT_EQ(config.ReadString("localisation.language"), "en");
    EXPECT_TRUE(config.GetToolportSocket());
    EXPECT_EQ(config.GetCameraViewsYPosition(), 100);
    EXPECT_EQ(config.ReadString("debugging.tdxcache.path"), "PixelCache");
    EXPECT_FALSE(config.GetLuaDebugger());
    EXPECT_TRUE(config.GetVirtualTexturing());
    EXPECT_EQ(config.GetProfileSettingsVersion(), 0);
    EXPECT_FALSE(config.GetUpgradeFlag());
}

TEST(ConfigStore, ReadingAMissingKeyLeavesAnEmptyTableThere) {
    CConfig config;
    EXPECT_EQ(config.GetConfigTree().FindPath("graphics.bloom"), nullptr);
    // The read itself creates the key, so the lookup before it has to come first; afterwards the
    // path holds an empty table that still reads as false.
    EXPECT_FALSE(config.GetBloom());
    const CDataObject* bloom = config.GetConfigTree().FindPath("graphics.bloom");
    ASSERT_NE(bloom, nullptr);
    EXPECT_TRUE(bloom->IsTable());
    EXPECT_TRUE(bloom->GetNamedChildren().empty());
    // The table made by the read also reaches the user config text, so merely asking for a setting
    // changes what is written out.
    EXPECT_NE(config.BuildUserConfigText().find("bloom = \n  {\n  }"), std::string::npos) << config.BuildUserConfigText();
}

// Each row puts one value under a key and reads it back as integer, bool and float.
TEST(ConfigStore, TypedReadsConvertBetweenKinds) {
    struct Row {
        const char* name;
        CDataObject value;
        int asInt;
        bool asBool;
        float asFloat;
    };
    CDataObject table;
    // The table gets a child holding 1, so reading 0 from it shows that a table's contents play no
    // part in the conversion.
    table.FindPath("x", true)->SetInt(1);
    // Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. Text is not parsed: "12"
    // reads as 0, false and 0.0.
    const Row rows[] = {
        {"number 2.9", CDataObject(2.9), 2, true, 2.9f},
        {"number -2.9", CDataObject(-2.9), -2, true, -2.9f},
        {"number 0.0", CDataObject(0.0), 0, false, 0.0f},
        {"bool true", CDataObject(true), 1, true, 1.0f},
        {"bool false", CDataObject(false), 0, false, 0.0f},
        {"integer 7", CDataObject(7), 7, true, 7.0f},
        {"string", CDataObject("12"), 0, false, 0.0f},
        {"table", table, 0, false, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CConfig config;
        config.GetConfigTree().FindPath("graphics.shadow_quality", true)->Assign(row.value);
        EXPECT_EQ(config.GetShadowQuality(), row.asInt);
        EXPECT_EQ(config.ReadBool("graphics.shadow_quality"), row.asBool);
        EXPECT_FLOAT_EQ(config.ReadFloat("graphics.shadow_quality"), row.asFloat);
    }
}

TEST(ConfigStore, TypedWritesReplaceTheKind) {
    CConfig config;
    config.WriteString("graphics.world_detail", "high");
    config.SetWorldDetail(3);
    // The value was a string a moment ago; the typed write replaces its kind too, so later integer
    // reads do not fall under the string rule and return 0.
    EXPECT_EQ(config.GetConfigTree().FindPath("graphics.world_detail")->GetType(), CDataObject::kInt);
    EXPECT_EQ(config.GetWorldDetail(), 3);
    config.SetGamma(2.5f);
    EXPECT_EQ(config.GetConfigTree().FindPath("display.gamma")->GetType(), CDataObject::kDouble);
    config.SetRefreshRate(144, 1);
    std::int32_t numerator = 0, denominator = 0;
    config.GetRefreshRate(&numerator, &denominator);
    EXPECT_EQ(numerator, 144);
    EXPECT_EQ(denominator, 1);
    config.SetAspectRatio("16:9");
    EXPECT_EQ(config.GetAspectRatio(), "16:9");
}

TEST(ConfigStore, VsyncIsOffWhileABenchmarkRuns) {
    CConfig config;
    config.SetVsync(true);
    core_test::TestApplication application(&config);
    // The stored setting stays true throughout; the getter looks at the application's benchmark
    // flag at the time of the call, so no second write is involved.
    EXPECT_TRUE(config.GetVsync());
    application.benchmarking = true;
    EXPECT_FALSE(config.GetVsync());
}

TEST(ConfigStore, CopySectionCopiesWhatExistsAndOnlyThat) {
    CConfig config;
    config.WriteInt("controller.rumble.strength", 3);
    CDataObject out;
    out.FindPath("keep", true)->SetInt(1);
    // A missing section leaves the destination as it was, so keep survives this call.
    config.CopySection(out, "controller.missing");
    EXPECT_EQ(out.FindPath("keep")->GetInt(), 1);
    config.CopySection(out, "controller");
    EXPECT_EQ(out.FindPath("rumble.strength")->GetInt(), 3);
    // An existing section replaces the destination's whole content instead of merging with it, so
    // keep is gone.
    EXPECT_EQ(out.FindPath("keep"), nullptr);
    // Unlike a typed read, copying a missing section does not create its key.
    EXPECT_EQ(config.GetConfigTree().FindPath("controller.missing"), nullptr);
}

TEST(ConfigStore, ThePlatformLanguageSetsCountryAndLanguage) {
    struct Row {
        const char* language;
        const char* country;
        const char* code;
    };
    // Names match with exact case: "Russian" falls back to GB and en just as the empty and
    // unlisted names do.
    const Row rows[] = {{"russian", "RU", "ru"}, {"Russian", "GB", "en"}, {"spanish", "ES", "es"},
                        {"french", "FR", "fr"},  {"italian", "IT", "it"}, {"german", "DE", "de"},
                        {"", "GB", "en"},        {"polish", "GB", "en"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        CConfig config;
        // A value no row expects shows that the fallback rows write the country too, and do not
        // simply leave the default in place.
        config.WriteString("localisation.country", "XX");
        core_test::TestServicesProvider provider(true, row.language);
        config.ApplyPlatformLanguage();
        EXPECT_EQ(config.ReadString("localisation.country"), row.country);
        EXPECT_EQ(config.ReadString("localisation.language"), row.code);
    }
}

TEST(ConfigStore, AProviderThatIsNotReadyChangesNothing) {
    CConfig config;
    config.WriteString("localisation.country", "XX");
    config.ApplyPlatformLanguage();  // no provider at all
    EXPECT_EQ(config.ReadString("localisation.country"), "XX");
    // The provider offers a language that would give RU, so an unchanged XX proves that readiness
    // is checked first.
    core_test::TestServicesProvider provider(false, "russian");
    config.ApplyPlatformLanguage();
    EXPECT_EQ(config.ReadString("localisation.country"), "XX");
    EXPECT_EQ(config.ReadString("localisation.language"), "en");
}

}  // namespace
