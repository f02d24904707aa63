// The race's debug objects in the game's script context: published by the once list, unsupported once
// the race is set up, cleared by the clean-up; their methods; a null object published as nil.
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/race/debug/CGameDiagnosticsImp.h"
#include "game/race/debug/CGamePimp.h"
#include "game/race/debug/CGameSetupImp.h"
#include "game/core/current_race_double.h"
#include "game/core/settings/GameSetupData.h"
#include "game/players/CGamePlayer.h"
#include "game/race/debug/CGameTrackImp.h"
#include "game/race/debug/RaceScriptObjects.h"

#include <gtest/gtest.h>

#include "engine/content/skin/qv_Animation.h"
#include "game/peds/animation/PedAnimFiles.h"

#include <lua.hpp>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/content/model/qv_Material.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/physics/substances/qv_Substances.h"
#include "game/ai/navigation/CLevelNavMap.h"
#include "game/levels/CGameTrack.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedTypeCache.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedNameTables.h"
#include "game/levels/ILevelSetup.h"
#include "support/system/log_capture.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/jobs/qv_ProfilerManager.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/time/qv_Timer.h"

namespace {

// The game's script context (the script host) for the test.
class RaceDebugObjects : public ::testing::Test {
protected:
    void SetUp() override {
        qv_Lua_InstallActiveDataHooks();
        qv_Service_CreateActiveData();
    }
    void TearDown() override {
        qv_Service_DeleteActiveData();
        qv_ActiveData_SetScriptHooks(nullptr);
    }

    // Runs the chunk in the script host; its results as text (tostring), or "error: <message>".
    static std::vector<std::string> Run(const std::string& chunk) {
        qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
        auto* lua = static_cast<QV::CLua*>(host->GetScriptState());
        std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
        lua_State* L = lua->GetLuaState();
        const int base = lua_gettop(L);
        std::vector<std::string> results;
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            results.push_back(std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?"));
            lua_settop(L, base);
            return results;
        }
        for (int i = base + 1; i <= lua_gettop(L); ++i) {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            results.emplace_back(lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_pop(L, 1);
        }
        lua_settop(L, base);
        return results;
    }
    static std::string One(const std::string& chunk) {
        const std::vector<std::string> results = Run(chunk);
        return results.size() == 1 ? results[0] : "results: " + std::to_string(results.size());
    }
};

using Strings = std::vector<std::string>;

// A number as the script's tostring writes it.
std::string LuaNumber(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.14g", static_cast<double>(value));
    return text;
}

TEST_F(RaceDebugObjects, TheRacePublishesItsObjectsWhichAnswerUnsupportedOnceSetUpAndClearsThemAtTheEnd) {
    {
        CGameRace race(false);
        race.SetupOnceScriptServices();
        EXPECT_EQ(qv_AnimatedAccessories_GetBucketCount(), 3);
        EXPECT_EQ(Run("return track:querySupport(), setup:querySupport(), diagnostics:querySupport()"),
                  (Strings{"true", "true", "true"}));
        // The once list's order: the support flags are cleared before the objects are published.
        race.SetupOnceImps();
        EXPECT_EQ(Run("return track:querySupport(), setup:querySupport(), diagnostics:querySupport()"),
                  (Strings{"false", "false", "false"}));
        EXPECT_EQ(Run("return setup:getSetupPath(), select('#', track:getLayerNames()), diagnostics:getPrimStatBatchSize()"),
                  (Strings{"Data_Core\\Setup", "5", "1024"}));
        // The objects are the race's: scripts make none.
        EXPECT_EQ(One("return SetupImp"), "nil");
        // The race's players too: the trailers the vehicles ask for are queued with its manager.
        EXPECT_EQ(Run("return PlayerManager:TestForCondition('GLUED')"), Strings{"false"});
        IVehicleRace& face = race;
        face.QueueTrailer(nullptr, "flatbed", "[Vehicles]\\Trailers\\flatbed");
        ASSERT_EQ(race.GetPlayerManager()->GetPassiveRequests().size(), 1u);
        EXPECT_EQ(race.GetPlayerManager()->GetPassiveRequests()[0].name, "flatbed");
        EXPECT_EQ(face.GetVehicleCount(), 0) << "no players before the players' step";
        Run("kept = setup");
        race.CleanupOnce();
        EXPECT_EQ(race.GetPlayerManager(), nullptr);
        EXPECT_EQ(Run("return track, setup, diagnostics, PlayerManager"), (Strings{"nil", "nil", "nil", "nil"}));
    }
    // A reference a script kept reports the object gone with the race.
    const std::string after = One("return kept:querySupport()");
    EXPECT_NE(after.find("Attempt to call null object"), std::string::npos) << after;
}

TEST_F(RaceDebugObjects, ANullObjectIsPublishedAsNil) {
    CGameSetupImp setup;
    Race_PublishScriptObject("setup", &setup);
    EXPECT_EQ(One("return setup:getSetupPath()"), "Data_Core\\Setup");
    Race_PublishScriptObject<CGameSetupImp>("setup", nullptr);
    EXPECT_EQ(One("return setup"), "nil");
}

TEST_F(RaceDebugObjects, TheTrackNamesItsLayersAndTakesWhatItIsGiven) {
    CGameTrackImp track;
    Race_PublishScriptObject("track", &track);
    EXPECT_EQ(Run("return track:getLayerNames()"), (Strings{"Level", "Environment", "race01", "race02", "race03"}));
    EXPECT_EQ(Run("return track:load('a', 'b')"), Strings{});
    // A call with a value too many, or through '.', is refused by the binding.
    EXPECT_NE(One("return track:getLayerNames(1)").find("call parameter mismatch"), std::string::npos);
    EXPECT_NE(One("return track.querySupport()").find("Attempt to call null object"), std::string::npos);
}

// The track tool edits the physics' substance table: surface values (shared by the substances without a
// block of their own) and physical values by exact name, surface properties of a built-in by any case.
TEST_F(RaceDebugObjects, TheTrackReadsAndTunesTheSubstanceTable) {
    qv_Substance_Shutdown();
    qv_Substance_Init();
    CGameTrackImp track;
    Race_PublishScriptObject("track", &track);

    // Five surface values (the shared block: 0, 1, 0, 1, 0), then the nine physical ones.
    EXPECT_EQ(Run("return track:getSubstance('SAND')"),
              (Strings{"0", "1", "0", "1", "0", "3750", "0.25", LuaNumber(0.17f), "0", "false", "0",
                       LuaNumber(0.05f), "1", "50"}));
    // A name the map lacks (the map is exact): the shared surface, then zeros and "false".
    EXPECT_EQ(Run("return select(6, track:getSubstance('sand'))"),
              (Strings{"0", "0", "0", "0", "false", "0", "0", "0", "0"}));

    // SAND has no block of its own: setSubstance gives it one, and the shared block that ROCK reads stays
    // as it was; a name the map lacks changes nothing and is logged. With exactly nine more values the
    // physical ones are set as well.
    {
        qv_test::LogCapture capture;
        EXPECT_EQ(Run("return track:setSubstance('sand', 0.5, 2, 0.25, 3, 0.125)"), Strings{});
        EXPECT_EQ(qv_test::LogCapture::Count("Invalid substance sand"), 1);
    }
    EXPECT_EQ(qv_Substance_DefaultSurface().values[1], 1.0f);
    EXPECT_EQ(Run("return track:setSubstance('SAND', 0.5, 2, 0.25, 3, 0.125)"), Strings{});
    EXPECT_EQ(Run("return track:getSubstance('SAND')").at(1), "2");
    EXPECT_EQ(Run("return track:getSubstance('ROCK')").at(1), "1");
    EXPECT_EQ(Run("return track:setSubstance('SAND', 0.5, 2, 0.25, 3, 0.125, 100, 0.5, 0.375, 1.5, true, 3, 1, 2, 4)"),
              Strings{});
    EXPECT_EQ(Run("return select(6, track:getSubstance('SAND'))"),
              (Strings{"100", "0.5", "0.375", "1.5", "true", "3", "1", "2", "4"}));
    ASSERT_NE(qv_Substance_FindRecord("SAND"), nullptr);
    EXPECT_EQ(qv_Substance_FindRecord("SAND")->restitution, 1.5f);
    EXPECT_EQ(qv_Substance_FindRecord("SAND")->noClamp, 1);
    // Any other count of extra values leaves the physical ones alone.
    EXPECT_EQ(Run("return track:setSubstance('SAND', 0.5, 2, 0.25, 3, 0.125, 7, 7)"), Strings{});
    EXPECT_EQ(One("return track:getSubstanceProperty('SAND', 'static_friction')"), "0.50000");

    // setSurfaceProperty gives the built-in (any case) a block of its own, copied from what it read.
    EXPECT_EQ(Run("return track:setSurfaceProperty('sand', 'slip', 0.75)"), Strings{});
    EXPECT_EQ(One("return track:getSurfaceProperty('SAND', 'slip')"), "0.75000");
    EXPECT_EQ(One("return track:getSurfaceProperty('SAND', 'frictionMultiplier')"), "2.00000");
    EXPECT_EQ(One("return track:getSurfaceProperty('ROCK', 'slip')"), "0.00000");
    // An unknown built-in is logged and edits DEFAULT.
    EXPECT_EQ(Run("return track:setSurfaceProperty('mystery', 'rollingResistance', 0.25)"), Strings{});
    ASSERT_NE(qv_Substance_GetSurface(0), nullptr);
    EXPECT_EQ(qv_Substance_GetSurface(0)->values[4], 0.25f);

    EXPECT_EQ(Run("return track:setSubstanceProperty('ROCK', 'bumpiness_irregularity', 12.5)"), Strings{});
    EXPECT_EQ(One("return track:getSubstanceProperty('ROCK', 'bumpiness_irregularity')"), "12.50000");

    // Unknown keys and names give nothing, change nothing and take their values without an error.
    const struct {
        const char* chunk;
    } kNothing[] = {
        {"return track:getSurfaceProperty('SAND', 'grip')"},
        {"return track:setSurfaceProperty('SAND', 'grip', 9)"},
        {"return track:getSubstanceProperty('SAND', 'grip')"},
        {"return track:setSubstanceProperty('SAND', 'grip', 9)"},
        {"return track:getSubstanceProperty('nothing', 'restitution')"},
        {"return track:setSubstanceProperty('nothing', 'restitution', 9)"},
    };
    for (const auto& c : kNothing) EXPECT_EQ(Run(c.chunk), Strings{}) << c.chunk;
    EXPECT_EQ(One("return track:getSurfaceProperty('SAND', 'slip')"), "0.75000");
    EXPECT_EQ(One("return track:getSubstanceProperty('SAND', 'restitution')"), "1.50000");

    // The shut-down puts the shared block back.
    qv_Substance_Shutdown();
    EXPECT_EQ(qv_Substance_DefaultSurface().values[1], 1.0f);
}

// The effects records the track tool edits hang on the built-in substances (found by any case, the
// default substance for another name), made by the first setter; the vehicles' hit handling reads the
// same record, and the race's clean-up deletes them all.
TEST_F(RaceDebugObjects, TheTrackEditsTheSubstancesEffectsRecords) {
    qv_Substance_Shutdown();
    qv_Substance_Init();
    const int sand = qv_Substance_IndexOf("SAND");
    ASSERT_GT(sand, 0);
    CGameTrackImp track;
    Race_PublishScriptObject("track", &track);

    // Without a record: the record's "none" answers.
    EXPECT_EQ(Run("return track:getSubstanceSkidColour('SAND')"), (Strings{"0", "0", "0", "127"}));
    EXPECT_EQ(Run("return track:getSubstanceDirt('SAND', 'Colour')"), (Strings{"0", "0", "0", "0"}));
    EXPECT_EQ(Run("return track:getSubstanceTyreParticles('SAND', 'SkidScale'), "
                  "track:getSubstanceTyreParticles('SAND', 'DrivingSound'), track:getSubstanceCollision('SAND', "
                  "'DecalSize')"),
              (Strings{"0", "", "2"}));
    EXPECT_EQ(qv_Substance_GetHitEffects(sand), nullptr) << "a getter makes no record";

    // The first setter makes the record with its starting values.
    EXPECT_EQ(Run("return track:setSubstanceSkidColour('sand', 10, 20, 30, 40)"), Strings{});
    const qvSubstanceHitEffects* record = qv_Substance_GetHitEffects(sand);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->skidColour, 0x280A141Eu);
    EXPECT_EQ(Run("return track:getSubstanceSkidColour('SAND')"), (Strings{"10", "20", "30", "40"}));
    EXPECT_EQ(Run("return track:getSubstanceDirt('SAND', 'Colour')"), (Strings{"148", "130", "24", "127"}));
    EXPECT_EQ(Run("return track:getSubstanceTyreParticles('SAND', 'SkidScale')"), Strings{"-1"});
    EXPECT_EQ(SurfaceEffect_SkidSoundName(*record), "skid_tarmac");

    // Tyre particles: the required velocity with its factor (0 for 0), the names.
    EXPECT_EQ(Run("track:setSubstanceTyreParticles('SAND', 'RequiredVelocity', 10) "
                  "track:setSubstanceTyreParticles('SAND', 'SkidSounds', 'skid_sand') "
                  "track:setSubstanceTyreParticles('SAND', 'Effect', 'sand_spray')"),
              Strings{});
    EXPECT_FLOAT_EQ(record->velocityFactor, 1.0f / 4.4704f);
    EXPECT_EQ(SurfaceEffect_SkidSoundName(*record), "skid_sand");
    EXPECT_EQ(Run("return track:getSubstanceTyreParticles('SAND', 'RequiredVelocity'), "
                  "track:getSubstanceTyreParticles('SAND', 'Effect')"),
              (Strings{"10", "sand_spray"}));
    EXPECT_EQ(Run("track:setSubstanceTyreParticles('SAND', 'RequiredVelocity', 0)"), Strings{});
    EXPECT_EQ(record->requiredVelocity, 0.0f);
    EXPECT_EQ(record->velocityFactor, 0.0f);

    // Dirt: the setter's key is taken in any case, the getter's exactly; each component is held to 0-255,
    // so red never spills into the alpha byte.
    EXPECT_EQ(
        Run("track:setSubstanceDirt('SAND', 'colour', 300, -4, 0, 255) track:setSubstanceDirt('SAND', 'AMOUNT', 0.5)"),
        Strings{});
    EXPECT_EQ(record->dirtColour, (255u << 24) | (255u << 16));
    EXPECT_EQ(record->dirtAmount, 0.5f);
    EXPECT_EQ(Run("return track:getSubstanceDirt('SAND', 'colour')"), Strings{});
    EXPECT_EQ(Run("return track:getSubstanceDirt('SAND', 'Amount')"), Strings{"0.5"});

    // Collision: the hit record's fields, as the vehicles read them; the mark's material is resolved
    // and held.
    auto* mark = QV::Material::MaterialWithColour("crack_decal", 0xFF808080u);
    EXPECT_EQ(Run("track:setSubstanceCollision('SAND', 'VehicleEffect', 'dust') "
                  "track:setSubstanceCollision('SAND', 'VehicleForce', 3) "
                  "track:setSubstanceCollision('SAND', 'VehicleScrapeEffect', 'sparks') "
                  "track:setSubstanceCollision('SAND', 'VehicleScrapeVelocity', 8) "
                  "track:setSubstanceCollision('SAND', 'DecalMaterial', 'crack_decal') "
                  "track:setSubstanceCollision('SAND', 'DecalForce', 5000) "
                  "track:setSubstanceCollision('SAND', 'DecalSize', 0.75)"),
              Strings{});
    EXPECT_EQ(record->hitEffect, "dust");
    EXPECT_EQ(record->hitForce, 3.0f);
    EXPECT_EQ(record->impactEffect, "sparks");
    EXPECT_EQ(record->speedScale, 8.0f);
    EXPECT_EQ(record->impactMark, "crack_decal");
    EXPECT_EQ(record->impactMarkMaterial, mark);
    EXPECT_EQ(record->impactMarkThreshold, 5000.0f);
    EXPECT_EQ(record->impactMarkSize, 0.75f);
    EXPECT_EQ(Run("return track:getSubstanceCollision('SAND', 'DecalMaterial'), track:getSubstanceCollision('SAND', "
                  "'VehicleScrapeVelocity')"),
              (Strings{"crack_decal", "8"}));

    // Unknown keys: getters give nothing; setters leave the value unread, which the binding refuses.
    EXPECT_EQ(Run("return track:getSubstanceCollision('SAND', 'Force')"), Strings{});
    EXPECT_EQ(Run("return track:getSubstanceTyreParticles('SAND', 'x')"), Strings{});
    for (const char* chunk :
         {"track:setSubstanceCollision('SAND', 'Force', 1)", "track:setSubstanceDirt('SAND', 'mud', 1)",
          "track:setSubstanceTyreParticles('SAND', 'x', 1)"}) {
        EXPECT_NE(One(chunk).find("call parameter mismatch"), std::string::npos) << chunk;
    }
    EXPECT_EQ(record->hitForce, 3.0f);

    // A name that is no built-in edits the default substance's record.
    EXPECT_EQ(Run("track:setSubstanceSkidColour('mystery', 1, 2, 3, 4)"), Strings{});
    ASSERT_NE(qv_Substance_GetHitEffects(0), nullptr);
    EXPECT_EQ(qv_Substance_GetHitEffects(0)->skidColour, 0x04010203u);

    // The race's clean-up deletes every record and lets the material go.
    SurfaceEffects_DeleteAll();
    EXPECT_EQ(qv_Substance_GetHitEffects(sand), nullptr);
    EXPECT_EQ(qv_Substance_GetHitEffects(0), nullptr);
    EXPECT_EQ(qv_Material_Release(mark), nullptr) << "the record's reference was released";
    qv_Substance_Shutdown();
}

// The impact mark's texture cell: with cells a quarter wide, u is a multiple of 0.25 below 1 and every
// one of them comes up; a whole-texture cell is always at 0.
TEST(SurfaceEffects, TheDecalCellIsAWholeCellOfTheTexture) {
    qvSubstanceHitEffects record;
    record.impactMarkCellWidth = 0.25f;
    std::set<float> seen;
    for (int i = 0; i < 200; ++i) {
        const qvV2 cell = SurfaceEffect_PickDecalCell(record);
        seen.insert(cell.x);
        EXPECT_EQ(cell.y, 0.0f);
    }
    EXPECT_EQ(seen, (std::set<float>{0.0f, 0.25f, 0.5f, 0.75f}));
    record.impactMarkCellWidth = 0.0f;
    EXPECT_EQ(SurfaceEffect_PickDecalCell(record).x, 0.0f);
}

// The flag man and the splash colours go on the race's track, which the race hands its track object;
// the race's clean-up deletes the effects records its scripts made.
TEST_F(RaceDebugObjects, TheTrackSetsTheFlagManAndTheSplashColoursOnTheRacesTrack) {
    qv_Substance_Shutdown();
    qv_Substance_Init();
    CGameRace race(false);
    CGameTrackImp* imp = race.GetTrackImp();
    ASSERT_EQ(imp->GetTrack(), race.GetTrack());
    Race_PublishScriptObject("track", imp);
    auto* water = QV::Material::MaterialWithColour("water_splash", 0xFF0000FFu);
    qv_test::LogCapture log;
    EXPECT_EQ(
        Run("track:setFlagManOnLand('flagman_land') track:setFlagManInWater('flagman_swim') "
            "track:setFlagManOffset({1, 2, 3}) "
            "track:setSplashColour('water_splash', 255, 0, 51, 255) track:setSplashColour('', 255, 255, 255, 255) "
            "track:setSplashColour('lava', 1, 1, 1, 1)"),
        Strings{});
    const CGameTrack& t = *race.GetTrack();
    EXPECT_EQ(t.GetFlagmanModel(0), "flagman_land");
    EXPECT_EQ(t.GetFlagmanModel(1), "flagman_swim");
    EXPECT_EQ(t.GetFlagmanOffset().x, 1.0f);
    EXPECT_EQ(t.GetFlagmanOffset().z, 3.0f);
    EXPECT_FLOAT_EQ(t.GetSplashParameters(water)[0], 1.0f);
    EXPECT_FLOAT_EQ(t.GetSplashParameters(water)[2], 0.2f);
    EXPECT_FLOAT_EQ(t.GetSplashParameters(nullptr)[1], 1.0f) << "the empty name stores the defaults";
    EXPECT_EQ(t.GetSplashParameterCount(), 2u) << "the unknown material stores nothing";
    EXPECT_EQ(qv_test::LogCapture::Count("Could not find splash material lava"), 1);

    EXPECT_EQ(Run("track:setSubstanceSkidColour('ROCK', 1, 2, 3, 4)"), Strings{});
    ASSERT_NE(qv_Substance_GetHitEffects(qv_Substance_IndexOf("ROCK")), nullptr);
    race.CleanupOnce();
    EXPECT_EQ(qv_Substance_GetHitEffects(qv_Substance_IndexOf("ROCK")), nullptr);
    qv_Material_Release(water);
    qv_Substance_Shutdown();
}

TEST_F(RaceDebugObjects, DiagnosticsReadTheEngineFiguresAndDriveItsProfilers) {
    CGameDiagnosticsImp diagnostics;
    Race_PublishScriptObject("diagnostics", &diagnostics);
    EXPECT_EQ(Run("return diagnostics:getPrimStatBatchSize(), diagnostics:getFacesPF(), diagnostics:getFacesPS(), "
                  "diagnostics:getVertsPF(), diagnostics:getVertsPS()"),
              (Strings{"1024", "0", "0", "0", "0"}));
    EXPECT_EQ(One("return diagnostics:getMemTex()"), std::to_string(qv_ImageMaps_Accumulate() >> 10));
    EXPECT_EQ(One("return diagnostics:getTickFrequency()"),
              std::to_string(static_cast<std::uint64_t>(qv_Timer_ReadFrequency()) & 0xFFFFFFFFu));
    EXPECT_EQ(One("return type(diagnostics:getFPS())"), "number");
    EXPECT_EQ(One("return diagnostics:getMemTotal() >= 0 and diagnostics:getMemBlocks() >= 0"), "true");

    QV::Profiling::ProfilingManager& profilers = QV::Profiling::ProfilingManager::Get();
    Run("diagnostics:setProfileModePeriodic()");
    EXPECT_EQ(One("return diagnostics:getProfileMode()"), "periodic");
    EXPECT_EQ(Run("return diagnostics:getProfilingAborted(), diagnostics:getProfilingAbortTimeTaken()"),
              (Strings{"false", "0"}));
    // The sample time is the continuous profiler's: set only while it is current.
    const float before = profilers.GetContinuous().GetSamplingDuration();
    Run("diagnostics:setSampleTime(250)");
    EXPECT_EQ(profilers.GetContinuous().GetSamplingDuration(), before);
    Run("diagnostics:setProfileModeContinuous()");
    EXPECT_EQ(One("return diagnostics:getProfileMode()"), "continuous");
    Run("diagnostics:setSampleTime(250)");
    EXPECT_FLOAT_EQ(profilers.GetContinuous().GetSamplingDuration(), 0.25f);
    EXPECT_EQ(One("return type(diagnostics:getProfilingTimes())"), "string");
    Run("diagnostics:setProfileModePeriodic()");
}

// The scene inspector through the script object: without game graphics there is no scene to sample.
TEST_F(RaceDebugObjects, DiagnosticsInspectNoSceneWithoutGameGraphics) {
    CGameDiagnosticsImp diagnostics;
    Race_PublishScriptObject("diagnostics", &diagnostics);
    Run("diagnostics:samplePrimStats(); diagnostics:disablePrimStatHighlight(); diagnostics:updatePrimStats(1)");
    EXPECT_EQ(Run("return diagnostics:getNumPrimStats(), diagnostics:getPrimStats()"), (Strings{"0", ""}));
    EXPECT_EQ(diagnostics.PrimStats().GetSelected(), nullptr);
}

// The set-up object's paths of a level script found through the content system.
TEST_F(RaceDebugObjects, SetupAnswersThePathsOfTheLevelScript) {
    qv_File_Init();
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    qv_files_test::TempFolder folder;
    qv_files_test::WriteBytes(folder / "Data/Lua/Levels/Dunes/level.LOL", std::string("x = 1"));
    qv_files_test::WriteBytes(folder / "Data/Lua/Levels/Dunes/track.LOL", std::string("y = 1"));
    qv_files_test::WriteBytes(folder / "Data/Lua/van", std::string("car"));
    ASSERT_EQ(qv_Content_AddLooseFolder((folder / "Data").c_str(), "", true, 0), 0);
    qv_Content_AddSectionEntry("#LUASCRIPT", "Lua\\Levels\\Dunes", "Level");
    qv_Content_AddSectionEntry("#DATA", "Lua", "Data");

    CGameSetupImp setup;
    Race_PublishScriptObject("setup", &setup);
    // The folder of the script, without the separator before its name; the same folder for another
    // script in it; the level folder; the module name relative to the data folder.
    EXPECT_EQ(One("return setup:getContentPath()"), "Lua\\Levels\\Dunes");
    EXPECT_EQ(One("return setup:getContentPath('track')"), "Lua\\Levels\\Dunes");
    EXPECT_EQ(One("return setup:getLevelPath()"), "Lua\\Levels\\Dunes");
    EXPECT_EQ(One("return setup:getModulePath('track')"), "Levels.Dunes.track");
    EXPECT_EQ(One("return setup:getModulePath()"), "Levels.Dunes.level");
    // Only a string names the script: anything else is a value too many.
    EXPECT_NE(One("return setup:getContentPath(7)").find("call parameter mismatch"), std::string::npos);
    EXPECT_EQ(One("return setup:getGamePath()"), std::string(qv_Content_GetRootPath() ? qv_Content_GetRootPath() : ""));
    EXPECT_EQ(One("return setup:getCarPath()"), "") << "no race";
    {
        // The first player's car, found as a data file.
        class FirstPlayerRace : public core_test::CurrentRaceDouble {
        public:
            explicit FirstPlayerRace(CGamePlayer* first) : CurrentRaceDouble(4, false), first(first) {}
            CGamePlayer* GetFirstPlayer() const override { return first; }
            CGamePlayer* first;
        };
        FirstPlayerRace empty(nullptr);
        EXPECT_EQ(One("return setup:getCarPath()"), "") << "a race without players";
        GameSetupSlot slot;
        slot.type = kVehiclePlayer_Computer;
        slot.car = "van";
        CGamePlayer player(slot);
        FirstPlayerRace race(&player);
        EXPECT_EQ(One("return setup:getCarPath()"), "Lua\\van");
    }
    // A name that climbs out of the content root finds nothing.
    EXPECT_EQ(One("return setup:getContentPath('..\\\\..\\\\etc\\\\passwd')"), "");

    qv_Content_SetEnabled(false);
    while (!qv_Content_Shutdown()) {
    }
}

// The track's substance module comes from its level set-up (none before the track has one).
class SubstanceSetup : public ILevelSetup {
public:
    void LoadLevel(CGameTrack&, const LevelSetupRequest&, bool) override {}
    void UnloadLevel() override {}
    std::vector<AccessorySetupEntry>* GetSetupList(int) override { return nullptr; }
    const std::string& GetGlobalSubstanceFile() const override { return module; }
    std::string module = "substance_global";
};

TEST_F(RaceDebugObjects, TheTrackNamesItsLevelSetupsSubstanceModule) {
    CGameRace race(false);
    Race_PublishScriptObject("track", race.GetTrackImp());
    EXPECT_EQ(Run("return track:getGlobalSubstanceFile()"), Strings{""});
    LevelSetup_SetMaker([](AccessoryPlacementMap&) -> std::unique_ptr<ILevelSetup> { return std::make_unique<SubstanceSetup>(); });
    race.GetTrack()->CreateLevelSetup();
    LevelSetup_SetMaker(nullptr);
    EXPECT_EQ(Run("return track:getGlobalSubstanceFile()"), Strings{"substance_global"}) << "as found by the content system";
    race.CleanupOnce();
}

}  // namespace

namespace {

// The ped tool's object over a manager without peds: without the level's navigation map most methods do
// nothing and give nothing (the distance getters the integer -1); with one (here not loaded) they reach
// the manager, and the display commands wait for a loaded map.
TEST_F(RaceDebugObjects, ThePedToolObjectNeedsTheNavigationDataAndActsOnTheManager) {
    CPedManager manager(nullptr, "");
    CGamePimp without(nullptr, &manager);
    Race_PublishScriptObject(CGamePimp::kGlobal, &without);
    EXPECT_EQ(Run("local p = Pedestrian_Diagnostic; return p:querySupport(), p:getMaxDistanceFont(), "
                  "select('#', p:PedGetParts())"),
              (Strings{"true", "-1", "0"}));
    Run("Pedestrian_Diagnostic:setMaxDistanceBehind(50); Pedestrian_Diagnostic:PedFearless(true); "
        "Pedestrian_Diagnostic:WalkInStraightLine(true); Pedestrian_Diagnostic:CreatePed('walker')");
    EXPECT_FALSE(manager.IsToolCreated());
    EXPECT_EQ(manager.GetMaxDistanceBehind(), CPedManager::kDefaultMaxDistanceBehind);
    EXPECT_FALSE(manager.IsFearless());
    EXPECT_FALSE(manager.IsWalkingStraight());

    CLevelNavMap navigation(false, 0);
    CGamePimp with(&navigation, &manager);
    Race_PublishScriptObject(CGamePimp::kGlobal, &with);
    Run("local p = Pedestrian_Diagnostic; p:setMaxDistanceBehind(-5); p:setMaxDistanceShapeCheck(30); "
        "p:PedFearless(true); p:WalkInStraightLine(true); p:PedSetGlobalTime(0.5); p:setNavmapMode(); "
        "p:setDisplayedJoinType(2); p:refreshJoins()");
    EXPECT_EQ(manager.GetMaxDistanceBehind(), CPedManager::kDefaultMaxDistanceBehind) << "a negative distance";
    EXPECT_EQ(manager.GetMaxDistanceShapeCheck(), 30.0f);
    EXPECT_TRUE(manager.IsFearless());
    EXPECT_TRUE(manager.IsWalkingStraight());
    EXPECT_EQ(manager.GetGlobalTime(), 0.5f);
    EXPECT_TRUE(navigation.GetRequests().empty()) << "no map loaded: no display commands";
    EXPECT_EQ(Run("local p = Pedestrian_Diagnostic; return p:getMaxDistanceFont(), p:getNavmapMode(), "
                  "p:PedDetachBone('Tail'), p:PedDetachBone('Head'), p:PedGetTypes()"),
              (Strings{"400", "-1", "false", "false", ""}))
        << "no tool ped: no limb goes";
    PedAnimType_RegisterBuiltIns();
    const Strings anims = Run("return Pedestrian_Diagnostic:PedGetAnims()");
    ASSERT_EQ(anims.size(), PedAnimType_Count());
    EXPECT_EQ(anims.front(), PedAnimType_FindByNumber(0)->name);
    EXPECT_EQ(anims.back(), PedAnimType_FindByNumber(PedAnimType_Count() - 1)->name);
    EXPECT_EQ(One("return Pedestrian_Diagnostic:PedSetMode('get_up')"), "false") << "no tool ped";
    // The create reaches the manager, which marks the tool's creation though it has no ped to replace.
    EXPECT_TRUE(Run("Pedestrian_Diagnostic:PedDropStuff(); Pedestrian_Diagnostic:CreatePed('nobody', 3)").empty());
    EXPECT_TRUE(manager.IsToolCreated());
    EXPECT_TRUE(manager.GetPeds().empty());
    const Strings parts = Run("return Pedestrian_Diagnostic:PedGetParts()");
    ASSERT_EQ(parts.size(), 20u);
    EXPECT_EQ(parts.front(), "Skin");
    EXPECT_EQ(parts[4], "Wig");
    EXPECT_EQ(parts.back(), "cycle");
    // The spawn display: nothing before the spawn areas were shown, then its bit 0 hides and shows them.
    EXPECT_TRUE(Run("Pedestrian_Diagnostic:SetSpawnWasVisible(false)").empty());
    QV::Lump level("level");
    manager.AddSpawnAreaMarkers(&level);
    QV::Lump* display = manager.GetSpawnSpecs().GetDebugLump();
    ASSERT_NE(display, nullptr);
    Run("Pedestrian_Diagnostic:SetSpawnWasVisible(false)");
    EXPECT_TRUE(display->flags & 1u);
    Run("Pedestrian_Diagnostic:SetSpawnWasVisible(true)");
    EXPECT_FALSE(display->flags & 1u);
    display->Detach();  // the manager's, not the level's
    Race_PublishScriptObject<CGamePimp>(CGamePimp::kGlobal, nullptr);
}

// The ped tool reads and tunes a loaded type: its variations by position, its animation lists (names cut
// after the last backslash, a blend time that defers to the defaults, the lock of a list) and its five
// tunables; unknown types, names and indexes give nothing.
TEST_F(RaceDebugObjects, ThePedToolReadsAndTunesALoadedTypesAnimationsAndTunables) {
    CPedManager manager(nullptr, "");
    manager.GetDefaults().DefaultBlendTime = 0.25f;
    CPedTypeDefinition walker(manager.GetDefaults());
    walker.Name = "walker";
    CLuaPedPartProp hat;
    hat.Name = "tophat";
    walker.Variations.Props[FindPedPropPosition("Hat")->value].Append(hat);
    CLuaPedAnimationArray& walks = walker.Animations.GetOrCreate("walk");
    walks.Entries.resize(2);
    walks.Entries[0].anim = "town\\stroll";
    auto* type = new CPedType(manager);
    type->SetDefinition(walker);  // no body form here: the definition is all the tool reads
    PedTypeCache_Insert(manager.GetTypeCache(), "walker", type);
    CLevelNavMap navigation(false, 0);
    CGamePimp tool(&navigation, &manager);
    Race_PublishScriptObject(CGamePimp::kGlobal, &tool);

    EXPECT_EQ(Run("return Pedestrian_Diagnostic:PedGetAnimationInfo('walker', 'walk')"),
              (Strings{"stroll", "\"001 NOT NAMED\""}));
    EXPECT_TRUE(Run("return Pedestrian_Diagnostic:PedGetAnimationInfo('nobody', 'walk')").empty());
    EXPECT_EQ(Run("return Pedestrian_Diagnostic:PedGetModelPartInfo('walker', 'hat')"), Strings{"tophat"});
    EXPECT_TRUE(Run("return Pedestrian_Diagnostic:PedGetModelPartInfo('walker', 'Tail')").empty());
    Run("local p = Pedestrian_Diagnostic; p:PedSetAnimationBlendSpeed('walker', 'walk', 1, 0.5); "
        "p:PedSetAnimationBlendSpeed('walker', 'walk', 7, 0.75); p:PedSetAnimationLock('walker', 'walk', 1, true)");
    EXPECT_EQ(walks.Entries[1].BlendTime, 0.5f);
    EXPECT_EQ(walks.LockIndex, 1);
    EXPECT_EQ(Run("local p = Pedestrian_Diagnostic; return p:PedGetAnimationBlendSpeed('walker', 'walk', 0), "
                  "p:PedGetAnimationBlendSpeed('walker', 'walk', 1), p:PedGetAnimationBlendSpeed('walker', 'walk', 2), "
                  "p:PedGetAnimationBlendSpeed('walker', 'run', 0)"),
              (Strings{"0.25", "0.5", "-1", "-1"}))
        << "a negative blend time is the defaults'; outside the list or without one, -1";
    Run("Pedestrian_Diagnostic:PedSetAnimationLock('walker', 'walk', 1, false)");
    EXPECT_EQ(walks.LockIndex, -1);

    // The five tunables by name in any case; a reset gives back the value the type was built with.
    Run("local p = Pedestrian_Diagnostic; p:PedSetProperty('walker', 'killforce', 40); "
        "p:PedSetProperty('walker', 'JointWeakness_Legs', 9); p:PedSetProperty('walker', 'Radius', 3)");
    EXPECT_EQ(walker.KillForce, 40.0f);
    EXPECT_EQ(walker.Radius, 0.34f) << "not a tunable";
    EXPECT_EQ(Run("local p = Pedestrian_Diagnostic; return p:PedGetProperty('walker', 'KILLFORCE'), "
                  "p:PedResetProperty('walker', 'KillForce'), p:PedGetProperty('walker', 'KillForce'), "
                  "p:PedResetProperty('walker', 'Radius'), p:PedResetProperty('nobody', 'KillForce')"),
              (Strings{"40", "100", "100", "-1", "-1"}));
    EXPECT_EQ(walker.JointWeakness_Legs, 9.0f) << "a reset touches only its own value";
    EXPECT_TRUE(Run("return Pedestrian_Diagnostic:PedGetProperty('walker', 'Radius')").empty());
    Race_PublishScriptObject<CGamePimp>(CGamePimp::kGlobal, nullptr);
    PedTypeCache_Remove(manager.GetTypeCache(), "walker");
}

// The ped tool's speeds are those of the entry's loaded animation file: the drift the file was loaded with,
// and a new one that replaces it in the root keys (every type sharing the file sees it); an entry without a
// loaded animation, or outside its list, gives -1.
TEST_F(RaceDebugObjects, ThePedToolRetimesALoadedAnimationsDrift) {
    CPedManager manager(nullptr, "");
    CPedTypeDefinition walker(manager.GetDefaults());
    walker.Name = "walker";
    CLuaPedAnimationArray& walks = walker.Animations.GetOrCreate("walk");
    walks.Entries.resize(2);
    qvAnimation* clip = qv_Animation_Create(1);
    clip->rootTranslations.assign(4, qvV3{0.0f, 1.0f, 0.0f});
    PedAnimation_ApplyDrift(clip, 2.0f);  // loaded at 2: the root keys at z 0, 0.5, 1, 1.5
    auto file = std::make_unique<PedAnimFileEntry>();
    file->speed = file->originalSpeed = 2.0f;
    file->animation = clip;
    file->holders = 1;
    manager.GetAnimationFiles().m_entries.push_back(std::move(file));
    walks.Entries[0].Animation = clip;
    auto* type = new CPedType(manager);
    type->SetDefinition(walker);
    PedTypeCache_Insert(manager.GetTypeCache(), "walker", type);
    CLevelNavMap navigation(false, 0);
    CGamePimp tool(&navigation, &manager);
    Race_PublishScriptObject(CGamePimp::kGlobal, &tool);

    const char* speeds = "local p = Pedestrian_Diagnostic; return p:PedGetAnimationSpeed('walker', 'walk', 0), "
                         "p:PedGetOriginalAnimationSpeed('walker', 'walk', 0), p:PedGetAnimationSpeed('walker', 'walk', 1), "
                         "p:PedGetAnimationSpeed('walker', 'walk', 2), p:PedGetOriginalAnimationSpeed('nobody', 'walk', 0)";
    EXPECT_EQ(Run(speeds), (Strings{"2", "2", "-1", "-1", "-1"}));
    Run("Pedestrian_Diagnostic:PedSetAnimationSpeed('walker', 'walk', 0, 6)");
    EXPECT_EQ(Run(speeds), (Strings{"6", "2", "-1", "-1", "-1"})) << "the original speed stays";
    for (std::size_t i = 0; i < clip->rootTranslations.size(); ++i) {
        EXPECT_FLOAT_EQ(clip->rootTranslations[i].z, 6.0f * static_cast<float>(i) / 4.0f) << "key " << i;
        EXPECT_FLOAT_EQ(clip->rootTranslations[i].y, 1.0f);
    }
    EXPECT_FLOAT_EQ(clip->rootVelocity.z, 6.0f);
    Run("Pedestrian_Diagnostic:PedSetAnimationSpeed('walker', 'walk', 0, 0)");
    EXPECT_FLOAT_EQ(clip->rootTranslations[3].z, 0.0f) << "no drift left";
    EXPECT_FLOAT_EQ(clip->rootVelocity.z, 0.0f);
    Race_PublishScriptObject<CGamePimp>(CGamePimp::kGlobal, nullptr);
    PedTypeCache_Remove(manager.GetTypeCache(), "walker");
}

TEST(PedToolNames, LimbsAndDamageLooksAreFoundInAnyCase) {
    const struct {
        const char* name;
        int limb;
        int look;
    } cases[] = {{"L Arm", 4, -1}, {"r arm", 5, -1}, {"L LEG", 6, -1}, {"R Leg", 7, -1}, {"head", 8, -1},
                 {"Tail", 0, -1},  {"BLOODY", 0, 1}, {"normal", 0, 0},  {"Charred", 0, 2}, {"burnt", 0, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(CGamePimp::LimbCodeOf(c.name), c.limb) << c.name;
        EXPECT_EQ(CGamePimp::DamageLookOf(c.name), c.look) << c.name;
    }
}

}  // namespace
