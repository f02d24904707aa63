// The track's own operations that need no level on disk: names, splash parameters, flag men, intros,
// environment keys, checkpoint sorting, spawns, substances, the caretaker, the in-game video table, the
// data-name check, distance culling, accessory ids and lump queries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/movie/qv_Movie.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/data/LevelDataNames.h"
#include "game/levels/LevelSubstances.h"
#include "game/levels/accessories/AccessoryCaretaker.h"
#include "game/levels/accessories/AccessoryCulling.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/levels/accessories/CCheckpoint.h"
#include "game/levels/accessories/CCheckpointCylinder.h"
#include "game/levels/accessories/CStandardAccessory.h"
#include "game/levels/accessories/IAccessoryTrack.h"
#include "game/levels/video/CInGameVideoManager.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "levels_TestSupport.h"
#include "support/system/log_capture.h"

namespace {


// A movie that counts its frames and keeps the shader override it was given.
class CountingMovie : public QV::MovieDecoder::CMovie {
public:
    CountingMovie() : CMovie("screen", 0, nullptr) {}
    // Returns the state as it stands, so a test that sees Playing knows that Play set it and not
    // the update. The count is per movie object, not per table entry.
    std::int32_t Update(qvD3D11DeviceContext*) override {
        ++updates;
        return m_state;
    }
    // Ignores the play mode. Of the methods in this class only this one changes the state, and
    // none of them sets it back to stopped.
    void Play(std::uint32_t) override { m_state = QV::MovieDecoder::kMovieState_Playing; }
    void Pause() override {}
    void Resume() override {}
    std::int32_t Rewind() override { return 0; }
    void SetShader(std::int32_t value) override { shader = value; }
    int updates = 0;
    // 99 is a marker that a test can recognise: it survives only as long as nobody calls
    // SetShader.
    std::int32_t shader = 99;
};

// Builds a placement as a level file would give it. The name is the type, an underscore and x cut
// to a whole number, so type "_COP_SPAWN" with x 1.0 is named "_COP_SPAWN_1". Two placements of
// one type need x values that differ in their whole part to get different names.
std::shared_ptr<CAccessoryPlacement> Placement(const std::string& type, bool enabled, float x = 0.0f) {
    auto placement = std::make_shared<CAccessoryPlacement>();
    placement->TypeName = type;
    placement->Name = type + "_" + std::to_string(static_cast<int>(x));
    placement->Enabled = enabled;
    placement->Placement.m[3][0] = x;
    return placement;
}

TEST(TrackSmallOperations, FlagMenSplashesIntrosAndEnvironmentKeys) {
    PropertyClassRegistry_Reset();
    QV::CLua lua;
    // The script context must stand before the parameters object is made, and the parameters must
    // be published before the track is constructed, because the track takes its flag man settings
    // from them.
    QV::CXMLScriptContext context(&lua);
    qv_Lua_SetGameScriptContext(&context);
    CGameParameters parameters;
    parameters.FlagMan_DefaultModel = "flagman";
    parameters.FlagMan_DefaultOffset = {0.5f, 0.0f, 2.0f};
    GameParameters_PublishForRace(&parameters);
    CGameTrack track;
    // Publishing ends here although the parameters object lives on. The checks below therefore
    // also show that the track answers without a published set.
    GameParameters_PublishForRace(nullptr);
    qv_Lua_SetGameScriptContext(nullptr);

    // Both models and the offset come from the game parameters; any index but 1 reads model 0.
    EXPECT_EQ(track.GetFlagmanModel(0), "flagman");
    EXPECT_EQ(track.GetFlagmanModel(1), "flagman");
    track.SetFlagmanModel(1, "swimmer");
    // Reading falls back to model 0 but writing does not: index 7 must leave both models alone.
    // Afterwards index 5 still reads "flagman" and index 1 still reads "swimmer".
    track.SetFlagmanModel(7, "nobody");
    EXPECT_EQ(track.GetFlagmanModel(5), "flagman");
    EXPECT_EQ(track.GetFlagmanModel(1), "swimmer");
    EXPECT_EQ(track.GetFlagmanOffset().z, 2.0f);
    EXPECT_EQ(track.GetSetupName(), "setup");

    // Splash parameters: the defaults for a material never set; an unknown name is refused.
    QV::Material* water = QV::Material::MaterialWithColour("level_water", 0xFF0000FFu);
    // The default for a material without values of its own, and also the answer for a null
    // material further down.
    const auto ones = CGameTrack::SplashParameters{1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_EQ(track.GetSplashParameters(water), ones);
    {
        // The capture lives only in this block, so the count covers just the one refused call.
        qv_test::LogCapture log;
        track.SetSplashMaterial("lava_pool", 0.1f, 0.2f, 0.3f, 0.4f);
        EXPECT_EQ(qv_test::LogCapture::Count("Could not find splash material lava_pool"), 1);
    }
    // The count is 1 and not 0 although no set has succeeded yet. Only the look-up for level_water
    // and the refused name came before it.
    EXPECT_EQ(track.GetSplashParameterCount(), 1u) << "nothing stored for an unknown material";
    // Values are set by material name but read back through the material pointer, so both ways
    // must lead to the same entry. The new values replace the defaults read above.
    track.SetSplashMaterial("level_water", 0.5f, 0.6f, 0.7f, 0.8f);
    EXPECT_EQ(track.GetSplashParameters(water), (CGameTrack::SplashParameters{0.5f, 0.6f, 0.7f, 0.8f}));
    EXPECT_EQ(track.GetSplashParameters(nullptr), ones);

    // Intros join the list of the track's own layout, compared without regard to case.
    track.SetRaceName("Race1");
    // 0 means the layout matched and the entry was added. A layout that does not match gives
    // another value and adds nothing, which is why "other.rba" is absent from the list below.
    EXPECT_EQ(track.AddIntroForLayout("RACE1", "sweep.rba"), 0);
    EXPECT_NE(track.AddIntroForLayout("race2", "other.rba"), 0);
    EXPECT_EQ(track.AddToSecondListForLayout("race1", "peds.txt"), 0);
    EXPECT_EQ(track.GetIntros(), (std::vector<std::string>{"sweep.rba"}));
    EXPECT_EQ(track.GetSecondList(), (std::vector<std::string>{"peds.txt"}));

    struct KeyCase {
        const char* folder;
        bool is;
        const char* key;
    };
    const KeyCase keys[] = {
        {"[Environments]\\City\\Night\\", true, "city.night."},
        {"[ENVIRONMENTS]\\Desert\\noon", true, "desert."},
        {"[sky]\\a\\", false, ""},
    };
    for (const KeyCase& c : keys) {
        SCOPED_TRACE(c.folder);
        // A new string for each row, so a key from the row before cannot make the next one pass.
        std::string key;
        EXPECT_EQ(Environment_FolderToKey(c.folder, &key), c.is);
        EXPECT_EQ(key, c.key);
    }
}

TEST(TrackSmallOperations, CheckpointsSortByTheNumbersOfTheirNames) {
    CGameTrack track;
    // The checkpoints get plain pointers to these lumps, so the lumps are held here. The vector is
    // declared after the track and is destroyed before it, but ClearRaceObjects below empties the
    // checkpoint list while the lumps still exist.
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    qvM34 identity;
    qv_M34_SetIdentity(&identity);
    // The names are chosen so that text order and number order differ: as text "10" comes before
    // "2". " +7" has a leading blank and a sign and still reads 7, "x" has no digits and reads 0,
    // and "99999999999" stops at 2147483647, the largest 32-bit value.
    for (const char* name : {"10", "2", " +7", "x", "99999999999", "-3"}) {
        lumps.push_back(std::make_unique<QV::Lump>(name));
        track.AddCheckpoint(std::make_unique<CCheckpointCylinder>(lumps.back().get(), identity, 1.0f, 2.0f, 0.0f));
    }
    // The result is the number of checkpoints in the list, including those whose names hold no
    // usable number.
    EXPECT_EQ(track.SortCheckpoints(), 6);
    std::vector<std::int32_t> numbers;
    std::vector<std::string> names;
    for (const auto& checkpoint : track.GetCheckpoints()) {
        numbers.push_back(checkpoint->Number);
        names.push_back(Checkpoint_GetName(*checkpoint));
    }
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{-3, 0, 2, 7, 10, 2147483647}))
        << "numeric order; a name too long for 32 bits saturates";
    // The names must have moved along with the numbers. Had only the numbers been ordered, "10"
    // would still come first here.
    EXPECT_EQ(names, (std::vector<std::string>{"-3", "x", "2", " +7", "10", "99999999999"}));
    EXPECT_NE(track.GetCheckpointMatrix(2), nullptr);
    qv_test::LogCapture log;
    // Six checkpoints have the indices 0 to 5, so 6 and -1 are the nearest misses at either end.
    // Each gives null and one log line, which makes the two counted below.
    EXPECT_EQ(track.GetCheckpointMatrix(6), nullptr);
    EXPECT_EQ(track.GetCheckpointMatrix(-1), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("CGameTrack: no checkpoint"), 2);
    // The race's clean-up takes the run's checkpoints, recovery exclusions and culled accessories.
    QV::Lump prop("prop");
    track.AddRecoveryExclusion(&prop, 3.0f);
    // The culling list does not belong to the track but is shared by the whole program. Emptying
    // it first makes the count of 1 independent of tests that ran earlier.
    AccessoryCulling_Clear();
    AccessoryCulling_Add(&prop);
    ASSERT_EQ(AccessoryCulling_GetCount(), 1u);
    track.ClearRaceObjects();
    EXPECT_TRUE(track.GetCheckpoints().empty());
    EXPECT_TRUE(track.GetRecoveryExclusions().empty());
    EXPECT_EQ(AccessoryCulling_GetCount(), 0u);
    // Sorting an empty list is allowed and reports 0.
    EXPECT_EQ(track.SortCheckpoints(), 0);
}

TEST(TrackSmallOperations, SpawnsAreTheEnabledMarkerPlacementsAndNoTrailersInANetworkSession) {
    CGameTrack track;
    AccessoryPlacementMap& placements = track.GetPlacements();
    // The type is compared without regard to case. Of these four only "a" is an enabled cop
    // marker: "b" has the right type but is disabled, and "d" is an ordinary accessory.
    placements["a"] = Placement("_COP_SPAWN", true, 1.0f);
    placements["b"] = Placement("_cop_spawn", false, 2.0f);
    placements["c"] = Placement("_trailer_spawn", true, 3.0f);
    placements["d"] = Placement("barrel", true, 4.0f);
    std::vector<CGameTrack::SpawnPoint> cops;
    track.GetCopSpawns(cops);
    ASSERT_EQ(cops.size(), 1u);
    // The spawn carries the placement's own name, not the key "a" it has in the map.
    EXPECT_EQ(cops[0].name, "_COP_SPAWN_1");
    // The spawn points at the matrix inside the track's placement and holds no copy. It can be
    // used only while that placement exists.
    EXPECT_EQ(cops[0].placement, &placements["a"]->Placement);
    levels_test::SessionRace race(false, false);
    for (const bool inSession : {false, true}) {
        // Both flags change together, so this test does not tell which of them stops the trailers.
        // It shows only that "c" is given outside a session and withheld within one.
        race.networked = race.inSession = inSession;
        std::vector<CGameTrack::SpawnPoint> trailers;
        track.GetTrailerSpawns(trailers);
        EXPECT_EQ(trailers.size(), inSession ? 0u : 1u);
    }
}

TEST(TrackSmallOperations, TheLevelTunesTheBuiltInSubstances) {
    // The substance table is global. Rebuilding it here and again at the end starts the test from
    // the built-in values and keeps the tuned ones from reaching later tests.
    qv_Substance_Shutdown();
    qv_Substance_Init();
    // Read before the tuning, because rubber is the one built-in substance whose restitution must
    // come through unchanged. The loop below expects 0 for the others.
    const float rubber = qv_Substance_Get(qv_Substance_IndexOf("RUBBER"))->restitution;
    Level_TuneSubstances();
    struct Case {
        const char* name;
        float values[5];
    };
    const Case cases[] = {
        {"SHORT_GRASS", {0.1f, 0.6f, 0.05f, 3.0f, 0.1f}},
        {"DIRT_TRACK", {0.05f, 0.7f, 0.07f, 3.0f, 0.1f}},
        {"ROAD_TARMAC", {0.0f, 1.0f, 0.0f, 1.0f, 0.0f}},
        {"ROUGH_CONCRETE", {0.0f, 1.0f, 0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qvSubstanceSurface* surface = qv_Substance_GetSurface(qv_Substance_IndexOf(c.name));
        ASSERT_NE(surface, nullptr);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(surface->values[i], c.values[i]);
    }
    // Goes through the slots by number instead of a list of names, so a newly added built-in
    // substance is checked too.
    for (int slot = 0; slot < kQvSubstanceBuiltIns; ++slot) {
        const std::string name = qv_Substance_NameOf(slot);
        SCOPED_TRACE(name);
        EXPECT_EQ(qv_Substance_Get(slot)->restitution, name == "RUBBER" ? rubber : 0.0f);
    }
    const qvSubstance* tarmac = qv_Substance_Get(qv_Substance_IndexOf("ROAD_TARMAC"));
    EXPECT_EQ(tarmac->bumpMagnitude, 0.1f);
    EXPECT_EQ(tarmac->bumpWavelength, 2.0f);
    EXPECT_EQ(tarmac->bumpIrregularity, 100.0f);
    EXPECT_EQ(Level_FindSubstance("ROCK"), qv_Substance_Get(qv_Substance_IndexOf("ROCK")));
    // The two look-ups differ for an unknown name: Find gives null, while GetSubstanceOrDefault
    // gives slot 0. Callers of the first have to test the result.
    EXPECT_EQ(Level_FindSubstance("MARZIPAN"), nullptr);
    EXPECT_EQ(Level_GetSubstanceOrDefault(""), qv_Substance_Get(0));
    EXPECT_EQ(Level_GetSubstanceOrDefault("MARZIPAN"), qv_Substance_Get(0));
    Level_SetSubstanceExtra("MARZIPAN", 1, 2, 3, 4, 5);  // nothing to change
    qv_Substance_Shutdown();
    qv_Substance_Init();
}

TEST(TrackSmallOperations, UnloadIsSafeAfterNothingWasLoadedAndWhenRepeated) {
    CGameTrack track;
    // Put into the map by hand, without a load, so that Unload has a placement to drop.
    track.GetPlacements()["a"] = Placement("barrel", true);
    // The root lump exists from construction on, not only after a load, and Unload takes it away.
    // Code that runs after an unload must expect a null root.
    ASSERT_NE(track.GetTrackRoot(), nullptr);
    EXPECT_STREQ(track.GetTrackRoot()->GetName(), "Track");
    track.Unload();
    EXPECT_TRUE(track.GetPlacements().empty());
    EXPECT_EQ(track.GetTrackRoot(), nullptr);
    EXPECT_EQ(track.GetLevelLump(), nullptr);
    // The second unload and the race clean-up now meet a track without root, level lump or
    // placements, and must get through without any of them.
    track.Unload();
    track.ClearRaceObjects();
}

// The accessories find the race's track through their own face of it: it is the track the race set, and a
// destroyed current track leaves neither pointer behind for an accessory to reach.
TEST(TrackSmallOperations, TheRacesTrackIsTheAccessoriesTrackUntilItGoes) {
    auto track = std::make_unique<CGameTrack>();
    CGameTrack::SetCurrent(track.get());
    // The cast yields the address of the accessory face within the track. With several base
    // classes that address can differ from the track's own, so the pointers are compared as the
    // same type.
    EXPECT_EQ(IAccessoryTrack::GetCurrent(), static_cast<IAccessoryTrack*>(track.get()));
    CGameTrack::SetCurrent(nullptr);
    EXPECT_EQ(IAccessoryTrack::GetCurrent(), nullptr);

    // Made current again and then destroyed without a SetCurrent(nullptr) in between. The
    // destruction itself has to clear both pointers, or accessories would reach a track that is
    // gone.
    CGameTrack::SetCurrent(track.get());
    track.reset();
    EXPECT_EQ(CGameTrack::GetCurrent(), nullptr);
    EXPECT_EQ(IAccessoryTrack::GetCurrent(), nullptr);
}

TEST(TrackSmallOperations, ALoadStartsTheInGameMovieTableAfreshAndASetUpScriptNameMustStayInItsFolder) {
    CInGameVideoManager* videos = CInGameVideoManager::Create();
    // Stands for a movie left over from the level before. The load must drop it even though the
    // level path set below has no files behind it.
    videos->Add(std::make_shared<CountingMovie>());
    CGameTrack track;
    track.SetLevelPath("[LEVELS]\\Quarry\\");
    track.Load(LevelSetupRequest{}, true);
    EXPECT_EQ(videos->GetCount(), 0u) << "the last level's movies go";
    CInGameVideoManager::Destroy();
    // The path is the level path followed by the set-up name, which is "setup" as long as no other
    // has been set.
    EXPECT_EQ(track.GetSetupScriptPath(), "[LEVELS]\\Quarry\\setup");
    // Two steps up from the level's folder. The setter takes the name as it is; the refusal comes
    // only when the path is asked for, and shows as an empty path and a log line.
    track.SetSetupName("..\\..\\boot");
    qv_test::LogCapture log;
    EXPECT_EQ(track.GetSetupScriptPath(), "") << "a custom set-up from a mod may not leave the level";
    EXPECT_EQ(qv_test::LogCapture::Count("Level set-up script name '..\\..\\boot' refused"), 1);
}

TEST(LevelDataNames, NamesThatWouldLeaveTheirFolderAreRefused) {
    struct Case {
        const char* name;
        bool confined;
    };
    // Subfolders are allowed, and two dots count only as a whole path part: "a..b" passes while
    // "a\.." does not. Both kinds of slash separate parts. A leading slash and a colon at any
    // place are refused, so "video:1" fails as "C:\games" does.
    const Case cases[] = {
        {"barrel", true},       {"props\\barrel", true}, {"a..b", true},          {"", true},
        {"..\\secrets", false}, {"a/../../b", false},    {"\\root", false},       {"/etc", false},
        {"C:\\games", false},   {"a\\..", false},        {"video:1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Level_IsConfinedDataName(c.name), c.confined) << c.name;
    qv_test::LogCapture log;
    // The first argument is only a label for the log, where it precedes the refused name.
    EXPECT_FALSE(Level_CheckDataName("Level movie", "..\\x"));
    EXPECT_EQ(qv_test::LogCapture::Count("Level movie name '..\\x' refused"), 1);
}

TEST(AccessoryCaretakerTest, NamesFindTheFirstInstanceAndForgetDestroyedLumps) {
    AccessoryCaretaker caretaker;
    // The caretaker has to be listening before a lump is deleted. Through this it learns of the
    // deletions below and drops the entries, with no call to take a lump out by hand.
    QV::Lump::AddLifeCycleListener(&caretaker);
    // Plain pointers, because the moment of deletion is what the test is about.
    auto* first = new QV::Lump("first");
    auto* second = new QV::Lump("second");
    QV::Lump unknown("unknown");
    caretaker.Register(first, "gate");
    caretaker.Register(second, "gate");
    EXPECT_EQ(caretaker.GetCount(), 2u) << "two placements may share a name";
    EXPECT_EQ(caretaker.FindByName("gate"), first);
    ASSERT_NE(caretaker.NameOf(second), nullptr);
    EXPECT_EQ(*caretaker.NameOf(second), "gate");
    EXPECT_EQ(caretaker.NameOf(&unknown), nullptr);
    EXPECT_EQ(caretaker.GetCount(), 2u) << "a look-up adds nothing";
    delete first;
    // With the first holder of the name gone, the look-up moves on to the next one registered
    // under it instead of returning null or a dead pointer.
    EXPECT_EQ(caretaker.FindByName("gate"), second);
    delete second;
    EXPECT_EQ(caretaker.FindByName("gate"), nullptr);
    EXPECT_EQ(caretaker.GetCount(), 0u);
    // The caretaker is a local object, so it must be taken off the listener list before it goes
    // out of scope. Lumps of later tests would otherwise call into it.
    QV::Lump::RemoveLifeCycleListener(&caretaker);
}

TEST(InGameVideos, MovieIdsCountOnAcrossClearsAndAClearedTableIsAFreshOne) {
    CInGameVideoManager::Destroy();  // never made: nothing happens
    CInGameVideoManager* videos = CInGameVideoManager::Create();
    ASSERT_EQ(CInGameVideoManager::Instance(), videos);
    // Taken while the table is empty, as the measure for the bucket count after Clear.
    const std::size_t fresh = videos->GetBucketCount();
    EXPECT_GE(fresh, CInGameVideoManager::kBuckets);
    auto movie = std::make_shared<CountingMovie>();
    // One movie added twice gets two ids and two entries. Hence a single Update of the table below
    // advances it twice.
    const std::uint32_t first = videos->Add(movie);
    const std::uint32_t second = videos->Add(movie);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(videos->MovieState(first), QV::MovieDecoder::kMovieState_Stopped);
    // Played directly and not through the table: MovieState must follow the movie itself instead
    // of a state noted when it was added.
    movie->Play(QV::MovieDecoder::kMoviePlay_Loop);
    EXPECT_EQ(videos->MovieState(first), QV::MovieDecoder::kMovieState_Playing);
    videos->Update(nullptr);
    EXPECT_EQ(movie->updates, 2) << "each table entry advances once a frame";
    EXPECT_EQ(movie->shader, 99) << "no replay: the override is not touched";
    // An unknown id is no error and reads as state 0.
    EXPECT_EQ(videos->MovieState(9999), 0);
    // Id 0 means that nothing was added. A refused movie also uses up no number: the next real
    // add, after the clear, still gets second + 1.
    EXPECT_EQ(videos->Add(nullptr), 0u);
    videos->Clear();
    EXPECT_EQ(videos->GetCount(), 0u);
    EXPECT_EQ(videos->GetBucketCount(), fresh) << "a cleared table is a fresh one";
    EXPECT_EQ(videos->Add(movie), second + 1) << "ids are never reused";
    videos->Remove(second + 1);
    EXPECT_EQ(videos->GetCount(), 0u);
    CInGameVideoManager::Destroy();
    EXPECT_EQ(CInGameVideoManager::Instance(), nullptr);
}

TEST(AccessoryCullingTest, DistantStaticAccessoriesHideWhileCullingIsOn) {
    // The list and the flagged switch are global, so both are put in a known state before lumps
    // are added.
    AccessoryCulling_Clear();
    AccessoryCulling_SetIncludeFlagged(false);
    QV::Lump near("near"), far("far"), flagged("flagged"), moving("moving"), active("active");
    near.SetPosition({40.0f, 0.0f, 0.0f});
    far.SetPosition({60.0f, 0.0f, 0.0f});
    active.SetPosition({500.0f, 0.0f, 0.0f});
    flagged.flags |= kQvLumpNotCulled;
    auto* part = new QV::Lump("part");
    part->poolIndex = 3;  // lends a body when touched
    moving.AppendChild(part);
    // Only active gets a body at its root. That does not keep it off the list, as the count shows;
    // the body is looked at when the list is updated.
    qvPhysicsObject body;
    body.flags |= kQvPhysDynamic;
    active.physicsObject = &body;
    // Five lumps are offered and three stay: near, far and active. The moving one is refused
    // because of its child, so the check looks below the root.
    for (QV::Lump* lump : {&near, &far, &flagged, &moving, &active}) AccessoryCulling_Add(lump);
    EXPECT_EQ(AccessoryCulling_GetCount(), 3u) << "neither the flagged lump nor one that moves in parts";
    AccessoryCulling_SetIncludeFlagged(true);
    AccessoryCulling_Add(&flagged);
    EXPECT_EQ(AccessoryCulling_GetCount(), 4u);
    // Moved only after it was added. That it is hidden below shows that the update uses the
    // present position and not the one at the time of adding.
    flagged.SetPosition({100.0f, 0.0f, 0.0f});

    // Hiding sets both bits, so the checks for a hidden lump compare with the full mask and not
    // just with non-zero.
    constexpr std::uint32_t kHidden = kQvLumpHideA | kQvLumpHideB;
    const qvV3 camera{0.0f, 0.0f, 0.0f};
    // The camera is at the origin and the lumps lie along x. With a limit of 50, near at 40 stays,
    // while far at 60 and flagged at 100 go. Active at 500 is far beyond the limit and stays only
    // because of its body.
    AccessoryCulling_SetDistance(50.0f);
    EXPECT_FLOAT_EQ(AccessoryCulling_GetDistance(), 50.0f);
    AccessoryCulling_Update(camera);
    EXPECT_EQ(far.flags & kHidden, 0u) << "culling off: everything visible";
    AccessoryCulling_SetEnabled(true);
    AccessoryCulling_Update(camera);
    EXPECT_EQ(far.flags & kHidden, kHidden);
    EXPECT_EQ(flagged.flags & kHidden, kHidden);
    EXPECT_EQ(near.flags & kHidden, 0u);
    EXPECT_EQ(active.flags & kHidden, 0u) << "a body in motion stays visible at any distance";
    AccessoryCulling_SetDistance(0.0f);
    // far is still hidden from the pass before, so this update must take the hide bits off again
    // and not merely stop setting them.
    AccessoryCulling_Update(camera);
    EXPECT_EQ(far.flags & kHidden, 0u) << "distance 0 hides nothing";
    AccessoryCulling_SetEnabled(false);
    AccessoryCulling_Clear();
    EXPECT_EQ(AccessoryCulling_GetCount(), 0u);
    // The body is declared after the lump and is destroyed first. Without this line the lump would
    // hold a pointer to a dead body in its own destruction.
    active.physicsObject = nullptr;
}

TEST(AccessoryIds, IdsCountInTheRacesTableModulo4096) {
    // Static because the two functions of the table below capture nothing and can reach only
    // variables with static storage. For the same reason it is emptied by hand at the start.
    static std::unordered_map<std::uint32_t, std::int32_t> table;
    table.clear();
    static const LevelIntegerTable kTable = {
        [](std::uint32_t key, std::int32_t* out) {
            // A missing key gives false and leaves the output untouched, so the caller needs a
            // starting value of its own.
            const auto found = table.find(key);
            if (found == table.end()) return false;
            *out = found->second;
            return true;
        },
        [](std::uint32_t key, std::int32_t value) { table[key] = value; },
    };
    QV::Lump lump("part");
    AccessoryIds_Next(&lump);
    // An id is the running number with the top bit set, so number 0 is 0x80000000 and differs from
    // a lump that was never numbered, whose uid is 0.
    EXPECT_EQ(lump.uid, 0x80000000u) << "without a table every id reads 0";
    Levels_SetIntegerTable(&kTable);
    // The call before the table was set left no trace, so counting starts at 0. These 4095 calls
    // hand out 0 to 4094, the next gives 4095, and the one after starts again at 0.
    for (int i = 0; i < 4095; ++i) AccessoryIds_Next(&lump);
    EXPECT_EQ(lump.uid, 4094u | 0x80000000u);
    AccessoryIds_Next(&lump);
    EXPECT_EQ(lump.uid, 4095u | 0x80000000u) << "the 4096th id";
    AccessoryIds_Next(&lump);
    EXPECT_EQ(lump.uid, 0x80000000u) << "and round again";
    // The table holds the number to be given next: 1, since 0 was just handed out. The key is the
    // CRC of the seven characters of the name, without the closing zero.
    EXPECT_EQ(table[qv_CRC32(0, "_acc_id", 7)], 1);

    QV::Lump root("root");
    auto* child = new QV::Lump("child");
    root.AppendChild(child);
    AccessoryIds_Assign(&root);
    EXPECT_EQ(child->uid, 0u) << "a root without a type index is not numbered";
    // Now that the root has a type index, the root and its child are both numbered, parent first.
    // They get 1 and 2, going on from the count above.
    root.poolIndex = 1;
    AccessoryIds_Assign(&root);
    EXPECT_EQ(root.uid, 1u | 0x80000000u);
    EXPECT_EQ(child->uid, 2u | 0x80000000u);
    // Takes the table out again, so that later tests do not count in it.
    Levels_SetIntegerTable(nullptr);
}

TEST(AccessoryLumpQueries, GroupsMakeAccessoryAndWeaponLumps) {
    struct Case {
        std::uint32_t group;
        bool accessory, weapon;
    };
    // 19 is 17 with bit 0x2 added, which makes it a weapon as well. 0x115 has bits above the low
    // byte and still counts. 49 is 17 with bit 0x20 added, and that alone makes it no accessory.
    const Case cases[] = {{17, true, false}, {19, true, true}, {0x115, true, false}, {16, false, false},
                          {32, false, false}, {49, false, false}};
    for (const Case& c : cases) {
        QV::Lump lump("x");
        lump.ownerType = c.group;
        EXPECT_EQ(Lump_IsAccessory(&lump), c.accessory) << c.group;
        EXPECT_EQ(Lump_IsWeaponAccessory(&lump), c.weapon) << c.group;
        // The group number alone gives no impact details: these are bare lumps with no accessory
        // object behind them.
        EXPECT_EQ(Accessory_GetImpactDetails(&lump), nullptr);
    }
    EXPECT_FALSE(Lump_IsAccessory(nullptr));
}

TEST(StandardAccessoryDensity, TheMeshDensityValueFallsWithElementsPerVolume) {
    struct Case {
        int elements;
        float volume;
        float value;
    };
    // The density is elements divided by volume, and the cap is half the cube root of the volume.
    // 1200 in 8 is 150 per unit and gives 1, while 150 in 1 has the same density but is capped at
    // 0.5. 3000 in 27 is about 111 and gives 1, under its cap of 1.5; 1000 in 64 reaches its cap
    // of 2. A volume of zero or less gives 0.
    const Case cases[] = {
        {600, 1.0f, 0.0f},  {300, 1.0f, 0.5f}, {150, 1.0f, 0.5f},  // 1 capped at half the cube root of 1
        {50, 1.0f, 0.5f},   {1200, 8.0f, 1.0f}, {2400, 8.0f, 0.5f}, {1000, 64.0f, 2.0f}, {3000, 27.0f, 1.0f},
        {12, 0.0f, 0.0f},   {12, -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(StandardAccessory_MeshDensity(c.elements, c.volume), c.value) << c.elements << " in " << c.volume;
    }
}

}  // namespace
