// The vehicle's crash sounds: requests gathered in a frame, the order they are taken in, one-shot and
// continuous sounds, the gates, loading the definitions and letting go of everything, all through a test
// catalogue that records what the audio is asked to do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "support/temp_folder.h"
#include "vehicle_TestSupport.h"

namespace {

using qv_vehicle_test::TestRace;
using qv_vehicle_test::VehicleTest;

// Points at the running test's log, so the sounds and the catalogue can write to it without
// knowing the fixture. While it is null, notes are dropped.
std::vector<std::string>* g_log = nullptr;

void Note(const std::string& line) {
    if (g_log) g_log->push_back(line);
}

// Counts references but never deletes itself: the catalogue owns it, so a test can still read the
// count after the code has released its reference.
class TestSound : public ICrashSound {
public:
    explicit TestSound(std::string name) : name(std::move(name)) {}
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    bool IsFinished() const override { return finished; }
    // Stopping also marks the sound as finished, and leaves a line in the log. A sound that a test
    // marks finished by hand leaves no such line, which is how the two cases are told apart.
    void Stop() override {
        Note("stop " + name);
        finished = true;
    }
    void SetVolume(float value) override { volume = value; }
    void SetPitch(float value) override { pitch = value; }

    std::string name;
    int refs = 1;  // the audio's own
    bool finished = false;
    float volume = 0.0f;
    float pitch = 0.0f;
};

class TestLevel : public ICrashSoundsLevel {
public:
    TestLevel(float threshold, bool continuous, bool samples = true)
        : threshold(threshold), continuous(continuous), samples(samples) {}
    bool HasSamples() const override { return samples; }
    bool IsContinuous() const override { return continuous; }
    bool IsReplayAttached() const override { return replayAttached; }
    float GetThreshold() const override { return threshold; }

    float threshold;
    bool continuous;
    bool samples;
    bool replayAttached = false;
    bool refuse = false;  // the rate limit
};

// Reaching zero references only sets a flag. The object belongs to the fixture, a test or the
// catalogue, so a test can check that the last reference went without touching freed memory.
class TestDefinition : public ICrashSoundsDefinition {
public:
    void AddRef() override { ++refs; }
    void Release() override {
        if (--refs == 0) destroyed = true;
    }
    // Picks the level with the highest threshold that does not exceed the intensity, bounds
    // included. With levels at 0 and 100, an intensity of 50 gives the first and 100 gives the
    // second; with only the level at 100, an intensity of 50 gives null.
    ICrashSoundsLevel* FindLevel(int category, int sub_type, float intensity, CrashSoundParameterBlock*) override {
        TestLevel* best = nullptr;
        for (auto& [key, level] : levels) {
            if (std::get<0>(key) == category && std::get<1>(key) == sub_type && level->threshold <= intensity &&
                (!best || level->threshold > best->threshold)) {
                best = level.get();
            }
        }
        return best;
    }
    // Stricter than FindLevel: a level that is found but has no samples counts as no sound.
    bool HasSound(int category, int sub_type, float intensity) override {
        const ICrashSoundsLevel* level = FindLevel(category, sub_type, intensity, nullptr);
        return level && level->HasSamples();
    }
    void SetFallback(ICrashSoundsDefinition* definition) override { fallback = definition; }

    // The threshold is part of the key, so one category and sub-type can have several levels.
    // Adding the same three values again replaces the level and makes the earlier pointer invalid;
    // other additions leave it valid, since the map holds each level through its own pointer.
    TestLevel* Add(int category, int sub_type, float threshold, bool continuous, bool samples = true) {
        auto& slot = levels[{category, sub_type, threshold}];
        slot = std::make_unique<TestLevel>(threshold, continuous, samples);
        return slot.get();
    }

    int refs = 1;
    bool destroyed = false;
    ICrashSoundsDefinition* fallback = nullptr;
    std::map<std::tuple<int, int, float>, std::unique_ptr<TestLevel>> levels;
};

class TestCatalogue : public ICrashSoundCatalogue {
public:
    ICrashSoundsDefinition* CreateDefinition(const std::string& folder) override {
        definitions.push_back(std::make_unique<TestDefinition>());
        folders.push_back(folder);
        return definitions.back().get();
    }
    // Keeps path and text together so a test can check both. Only the exact text "bad" gives a
    // non-zero result, which the loader must treat as failure.
    int Parse(ICrashSoundsDefinition*, const std::string& path, const char* text, std::size_t size) override {
        parsed.push_back(path + "=" + std::string(text, size));
        return std::string(text, size) == "bad" ? 1 : 0;
    }
    // The log name is built from the lump and the volume cut to a whole number, so L2 at 20
    // becomes "L2 v20". It is fixed at the start: a later SetVolume does not change it. A refused
    // level returns null and adds nothing to the list of sounds.
    ICrashSound* Play(ICrashSoundsLevel* level, QV::Lump* lump, const qvV3& world, float volume,
                      const CrashSoundParameterBlock&) override {
        auto* test_level = static_cast<TestLevel*>(level);
        std::string name = lump ? lump->GetName() : "point " + std::to_string(world.x);
        name += " v" + std::to_string(static_cast<int>(volume));
        if (test_level->refuse) {
            Note("refused " + name);
            return nullptr;
        }
        Note("start " + name);
        sounds.push_back(std::make_unique<TestSound>(name));
        return sounds.back().get();
    }
    void RecordAttach(ICrashSound* sound, QV::Lump*) override {
        Note("attach " + static_cast<TestSound*>(sound)->name);
    }

    std::vector<std::unique_ptr<TestDefinition>> definitions;
    std::vector<std::string> folders;
    std::vector<std::string> parsed;
    // In order of starting, so an index tells which sound was started first. References to a sound
    // stay valid when the list grows, because each is allocated on its own.
    std::vector<std::unique_ptr<TestSound>> sounds;
};

class CrashSoundsTest : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        g_log = &log;
        CrashSounds_SetCatalogue(&catalogue);
        Vehicles_SetRace(&race);
        vehicle = NewVehicle("Racer");
        race.raceVehicles.push_back(vehicle);
        sounds = &vehicle->structure.crashSounds;
        sounds->definition = &definition;
        // The definition is assigned directly above, so the vehicle's reference is taken by hand.
        // The count is then 2: one for the fixture and one for the vehicle.
        definition.AddRef();
        CrashSounds_SwitchOn();
    }
    void TearDown() override {
        // The vehicles go while the log, the catalogue and the definition still exist, because
        // destroying a vehicle stops its sounds and releases what it holds. Only then is the log
        // detached.
        vehicles.clear();
        g_log = nullptr;
        VehicleTest::TearDown();
    }
    // Puts category and sub-type first for readability; the function itself takes the intensity
    // first.
    void AtLump(QV::Lump* lump, int category, int sub_type, float intensity, float volume, float pitch = 1.0f) {
        CrashSounds_PlayAtLump(sounds, intensity, category, sub_type, lump, volume, pitch);
    }
    // Clears the log before the update, so the result holds only what this one frame asked of the
    // audio, not earlier starts or stops.
    std::vector<std::string> Frame() {
        log.clear();
        CrashSounds_Update(sounds);
        return log;
    }
    using Lines = std::vector<std::string>;

    std::vector<std::string> log;
    TestCatalogue catalogue;
    TestDefinition definition;
    TestRace race;
    CVehicle* vehicle = nullptr;
    CrashSounds* sounds = nullptr;
    QV::Lump l1{"L1"};
    QV::Lump l2{"L2"};
};

// Requests are ordered by category and sub-type, then falling intensity, then falling volume. For
// one-shots, only the first request of each category and sub-type pair is tried.
TEST_F(CrashSoundsTest, OfOneShotsOfOnePairOnlyTheMostIntenseThenTheLoudestSounds) {
    definition.Add(2, 0, 100, false);
    definition.Add(2, 1, 100, false);
    definition.Add(3, 0, 0, false)->refuse = true;
    AtLump(&l1, 2, 0, 200, 10);
    AtLump(&l2, 2, 0, 500, 20);
    EXPECT_EQ(Frame(), (Lines{"start L2 v20"}));
    AtLump(&l1, 2, 0, 300, 10);
    AtLump(&l2, 2, 0, 300, 30);
    AtLump(&l1, 2, 0, 300, 30);  // identical to the one before: arrival order decides
    EXPECT_EQ(Frame(), (Lines{"start L2 v30"}));
    // Each sub-type once; a refused start still marks its pair as handled.
    AtLump(&l1, 3, 0, 5, 1);
    AtLump(&l2, 2, 1, 150, 2);
    AtLump(&l1, 2, 0, 150, 3);
    AtLump(&l2, 3, 0, 1, 4);
    // Arrival order was 3/0, 2/1, 2/0, 3/0, yet 2/0 comes first and 3/0 last. The weaker 3/0
    // request on L2 is not tried after the refusal, so no line with v4 appears.
    EXPECT_EQ(Frame(), (Lines{"start L1 v3", "start L2 v2", "refused L1 v1"}));
    EXPECT_EQ(sounds->pending, 0);
    EXPECT_TRUE(sounds->playing.empty()) << "one-shots are not kept";
}

// Unlike one-shots, two continuous requests of the same pair on different lumps both sound. A
// later request for the same lump updates the sound already playing; a frame without one ends it.
TEST_F(CrashSoundsTest, AContinuousSoundLivesWhileItIsRequestedEveryFrame) {
    TestLevel* scrape = definition.Add(4, 0, 0, true);
    scrape->replayAttached = true;
    AtLump(&l2, 4, 0, 10, 5, 1.0f);
    AtLump(&l1, 4, 0, 10, 6, 1.0f);
    // Equal intensity, so the louder L1 starts first although it was requested second. That makes
    // it sound 0 in the catalogue.
    EXPECT_EQ(Frame(), (Lines{"start L1 v6", "attach L1 v6", "start L2 v5", "attach L2 v5"}));
    ASSERT_EQ(catalogue.sounds.size(), 2u);
    TestSound& first = *catalogue.sounds[0];
    TestSound& second = *catalogue.sounds[1];
    EXPECT_EQ(first.refs, 2) << "the playing entry holds its own reference";
    AtLump(&l1, 4, 0, 10, 7, 1.5f);
    // L2 was not requested this frame. Its level is replay-attached, so the attachment is recorded
    // once more before the stop.
    EXPECT_EQ(Frame(), (Lines{"attach L2 v5", "stop L2 v5"}));
    EXPECT_EQ(first.volume, 7.0f);
    EXPECT_EQ(first.pitch, 1.5f);
    EXPECT_EQ(second.refs, 1) << "released once";
    EXPECT_EQ(catalogue.sounds.size(), 2u) << "no new sound for a kept one";
    // The name still says v6 although the volume is now 7, since it dates from the start.
    EXPECT_EQ(Frame(), (Lines{"attach L1 v6", "stop L1 v6"}));
    EXPECT_EQ(first.refs, 1);
    EXPECT_TRUE(sounds->playing.empty());
}

TEST_F(CrashSoundsTest, TheFrameHoldsTheFirstRequestsAndDropsWhatIsBadOrLate) {
    definition.Add(1, 0, 100, false);
    definition.Add(5, 0, 0, false, false);  // no samples
    for (int i = 0; i < kCrashSoundsMaxEvents; ++i) AtLump(&l1, 1, 0, 100, 1);
    // The list is already full, so this request is lost even though its intensity would have put
    // it first.
    AtLump(&l2, 1, 0, 1000, 99);
    EXPECT_EQ(sounds->pending, kCrashSoundsMaxEvents);
    EXPECT_EQ(Frame(), (Lines{"start L1 v1"})) << "the 1025th was dropped, however intense";
    EXPECT_EQ(sounds->pending, 0);
    AtLump(&l1, 1, 0, 50, 1);   // below the lowest level
    AtLump(&l1, 9, 0, 500, 1);  // unknown category
    AtLump(&l1, 1, 7, 500, 1);  // unknown sub-type
    AtLump(&l1, 5, 0, 500, 1);  // a level without samples
    // Checked without running a frame: these four are turned away when requested and never take up
    // a place in the list.
    EXPECT_EQ(sounds->pending, 0);
    sounds->definition->Release();
    // Cleared along with the release, so that the vehicle does not release the same reference
    // again when it is destroyed.
    sounds->definition = nullptr;
    AtLump(&l1, 1, 0, 500, 1);
    EXPECT_EQ(sounds->pending, 0) << "no definition";
}

TEST_F(CrashSoundsTest, RequestsAreTakenOnlyWhileTheRaceRunsAndTheSwitchIsOn) {
    definition.Add(4, 0, 0, true);
    struct Gate {
        int state;
        bool running;
        bool raced;
    };
    // Each case breaks one condition and keeps the other two: the state is not 4, the race is not
    // running, or there is no race.
    for (const Gate& gate : {Gate{3, true, true}, Gate{4, false, true}, Gate{4, true, false}}) {
        race.state = gate.state;
        race.running = gate.running;
        Vehicles_SetRace(gate.raced ? &race : nullptr);
        AtLump(&l1, 4, 0, 10, 1);
        // This entry point is handed its definition and lump directly, so it is checked separately
        // for the same gate.
        CrashSounds_Record(sounds, &vehicle->structure, &definition, 4, 0, 10, &l1, nullptr, 1, 1);
        EXPECT_EQ(sounds->pending, 0) << gate.state << gate.running << gate.raced;
        EXPECT_FALSE(CrashSounds_AreActive());
    }
    race.state = 4;
    race.running = true;
    Vehicles_SetRace(&race);
    EXPECT_TRUE(CrashSounds_AreActive());
    AtLump(&l1, 4, 0, 10, 1);
    Frame();
    AtLump(&l2, 4, 0, 10, 1);
    EXPECT_EQ(sounds->pending, 1);
    // Past steps re-run, or the damage rewind: their requests were heard when the steps ran first.
    const int mode = qv_Physics_SetResimulationMode(1);
    AtLump(&l2, 4, 0, 10, 1);
    qv_Physics_SetResimulationMode(mode);
    Damage_SetRewindRunning(true);
    AtLump(&l2, 4, 0, 10, 1);
    Damage_SetRewindRunning(false);
    EXPECT_EQ(sounds->pending, 1) << "nothing is taken while past steps are re-run";
    CrashSounds_SwitchOffAll();
    EXPECT_EQ(sounds->pending, 0) << "every racing vehicle's requests are emptied";
    AtLump(&l2, 4, 0, 10, 1);
    EXPECT_EQ(sounds->pending, 0);
    // Switching off empties the requests but leaves the playing sound alone; the next update finds
    // no request for it and stops it. L2 was still waiting, so it never starts.
    EXPECT_EQ(Frame(), (Lines{"stop L1 v1"})) << "nothing touches the continuous sound any more";
}

// The part's definition knows only sub-type 1 and the vehicle's only sub-type 0, so the definition
// stored with each event shows which one was chosen.
TEST_F(CrashSoundsTest, APartsOwnDefinitionIsUsedOnlyWhenItHasTheSound) {
    definition.Add(0, 0, 0, false);
    TestDefinition own;
    own.Add(0, 1, 0, false);
    CVehiclePart* part = nullptr;
    {
        // A part is a scripted record: it needs the game's script context.
        PropertyClassRegistry_Reset();
        QV::CLua lua;
        QV::CXMLScriptContext context(&lua);
        qv_Lua_SetGameScriptContext(&context);
        // A part needs the structure's model root for its lump; a bare one is enough here.
        QV::Lump root("door");
        vehicle->structure.modelRoot = &root;
        auto made = std::make_unique<CVehiclePart>("door", nullptr, &vehicle->structure);
        part = made.get();
        part->crashSounds = &own;
        // The part's reference, taken by hand because the pointer was set directly. Destroying the
        // part must bring the count from 2 back to 1.
        own.AddRef();
        CrashSounds_Play(sounds, 0, 1, part, 10, 1, 1);
        CrashSounds_Play(sounds, 0, 0, part, 10, 2, 1);
        ASSERT_EQ(sounds->pending, 2);
        EXPECT_EQ(sounds->events[0].definition, &own);
        EXPECT_EQ(sounds->events[1].definition, &definition);
        // The part is destroyed while the script context and the model root it was made with still
        // exist.
        made.reset();
        EXPECT_EQ(own.refs, 1) << "the part let go of its definition";
        vehicle->structure.modelRoot = nullptr;
        // The events point at a definition local to this test, so they are dropped before it goes
        // out of scope. The model root and script context are unhooked here for the same reason.
        sounds->pending = 0;
        qv_Lua_SetGameScriptContext(nullptr);
    }
}

TEST_F(CrashSoundsTest, DestroyingStopsAndReleasesEveryContinuousSoundOnce) {
    definition.Add(4, 0, 0, true)->replayAttached = true;
    definition.Add(4, 1, 0, true);
    AtLump(&l1, 4, 0, 10, 1);
    AtLump(&l2, 4, 1, 10, 2);
    Frame();
    // Sub-type 0 is handled before sub-type 1, so sound 1 is the one on L2, despite being louder.
    // It must still be released, just not stopped.
    catalogue.sounds[1]->finished = true;  // played out by itself: not stopped again
    log.clear();
    CrashSounds_Destroy(sounds);
    EXPECT_EQ(log, (Lines{"attach L1 v1", "stop L1 v1"}));
    EXPECT_EQ(catalogue.sounds[0]->refs, 1);
    EXPECT_EQ(catalogue.sounds[1]->refs, 1);
    EXPECT_EQ(definition.refs, 1) << "the vehicle's reference went";
    // TearDown destroys the vehicle and with it these sounds, so they need a valid empty state
    // again after the explicit destroy.
    CrashSounds_Init(sounds, &vehicle->structure);  // the vehicle destroys it again
}

// Starts with no definition on the vehicle, so whatever it holds after a load came from that load.
class CrashSoundsLoading : public CrashSoundsTest {
protected:
    void SetUp() override {
        CrashSoundsTest::SetUp();
        qv_File_Init();
        sounds->definition->Release();
        sounds->definition = nullptr;
        // Set without adding a reference: the count stays 1 until a vehicle takes the default as
        // its own definition.
        race.defaultCrashSounds = &fallback;
    }
    // The stream is a temporary, so the file is written and closed when the statement ends and can
    // be loaded at once. Binary mode keeps the text byte for byte.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(folder.Path() + "/" + name, std::ios::binary) << text;
    }
    // Ends in a slash because the vehicle's loader appends the file name directly to the folder.
    // CrashSoundsDefinition_Load takes the folder without one.
    std::string Folder() const { return folder.Path() + "/"; }

    qv_test::TempFolder folder;
    TestDefinition fallback;
};

TEST_F(CrashSoundsLoading, TheVehicleFallsBackOnTheRacesDefault) {
    CrashSounds_LoadForVehicle(sounds, Folder());
    EXPECT_EQ(sounds->definition, &fallback);
    EXPECT_EQ(fallback.refs, 2);
    EXPECT_TRUE(catalogue.parsed.empty());

    Write("CrashSoundsConfig_Car.xml", "<ok/>");
    CrashSounds_LoadForVehicle(sounds, Folder());
    // Back to 1 although the new definition now falls back on it, since SetFallback here stores
    // the pointer without taking a reference.
    EXPECT_EQ(fallback.refs, 1) << "the earlier definition was let go";
    ASSERT_EQ(catalogue.definitions.size(), 1u);
    EXPECT_EQ(sounds->definition, catalogue.definitions[0].get());
    EXPECT_EQ(catalogue.definitions[0]->fallback, &fallback);
    EXPECT_EQ(catalogue.parsed, (Lines{Folder() + "CrashSoundsConfig_Car.xml=<ok/>"}));
    EXPECT_EQ(catalogue.folders[0], Folder());
    EXPECT_EQ(sounds->pending, 0);
}

TEST_F(CrashSoundsLoading, ABadFileGivesNoDefinitionAndKeepsNothing) {
    Write("bad.xml", "bad");
    EXPECT_EQ(CrashSoundsDefinition_Load(folder.Path(), "bad"), nullptr);
    ASSERT_EQ(catalogue.definitions.size(), 1u);
    // A new definition starts with one reference, held by the loader. Releasing it on a parse
    // error brings the count to 0.
    EXPECT_TRUE(catalogue.definitions[0]->destroyed) << "the half-built definition was released";
    Write("empty.xml", "");
    EXPECT_EQ(CrashSoundsDefinition_Load(folder.Path(), "empty"), nullptr);
    EXPECT_EQ(CrashSoundsDefinition_Load(folder.Path(), "missing"), nullptr);
    // Still the one made for the bad file: an empty or missing file is rejected before the
    // catalogue is asked for a definition.
    EXPECT_EQ(catalogue.definitions.size(), 1u) << "nothing made for a file that is not read";
    // Without the audio's catalogue nothing loads.
    Write("good.xml", "<ok/>");
    CrashSounds_SetCatalogue(nullptr);
    EXPECT_EQ(CrashSoundsDefinition_Load(folder.Path(), "good"), nullptr);
    CrashSounds_SetCatalogue(&catalogue);
    ICrashSoundsDefinition* good = CrashSoundsDefinition_Load(folder.Path(), "good");
    EXPECT_NE(good, nullptr);
    // The loader adds the separator and the extension itself, so callers pass the bare name.
    EXPECT_EQ(catalogue.parsed.back(), folder.Path() + "\\good.xml=<ok/>");
}

}  // namespace
