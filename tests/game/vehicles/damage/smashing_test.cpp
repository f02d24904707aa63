// Smashing: the smash data a part and a weld build from their damage properties (levels and tokens,
// material groups, the effect group, emitters and the set-up messages), the steps a value selects, the
// material swaps, smash sounds and records of a change, random smashes, the smash state, skin changes,
// the emitters, and the callers that drive it (crush updates, weld failure, the "Smashing" replay item).
#include <gtest/gtest.h>

#include "engine/files/textscript/qv_Scripting.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/random/qv_Random.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/damage/Smashing.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/shape/PartCrumple.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/structure/welds/WeldFailure.h"
#include "crumple_TestSupport.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_structure_test::StructureTest;
using qv_test::LogCapture;
using qv_vehicle_test::TestRace;

// A crash sound level that always has samples.
class AnyLevel : public ICrashSoundsLevel {
public:
    // Smash sounds are looked up through this level, and a level without samples would stand for a
    // silent one. Having samples at threshold 0 makes the held pairs the one thing a test has to
    // set.
    bool HasSamples() const override { return true; }
    bool IsContinuous() const override { return false; }
    bool IsReplayAttached() const override { return false; }
    float GetThreshold() const override { return 0.0f; }
};

// Holds sounds for the (category, sub-type) pairs it is given, at every intensity.
class SmashSounds : public ICrashSoundsDefinition {
public:
    // The definition is a member of the fixture, so the two calls just keep a count and never
    // delete the object.
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    // Every held pair shares the one level object. Intensity and the parameter block are ignored,
    // and a pair that is not in the list gives null.
    ICrashSoundsLevel* FindLevel(int category, int sub_type, float, CrashSoundParameterBlock*) override {
        for (const auto& [c, s] : held) {
            if (c == category && s == sub_type) return &level;
        }
        return nullptr;
    }
    // Answered through FindLevel, so the yes or no here and the level found there cannot disagree
    // for a pair.
    bool HasSound(int category, int sub_type, float intensity) override {
        return FindLevel(category, sub_type, intensity, nullptr) != nullptr;
    }
    // Ignored, so a pair missing from held stays without a sound instead of being found in another
    // definition.
    void SetFallback(ICrashSoundsDefinition*) override {}

    // Empty until a test fills it, which means no smash has a sound by default. Set it before the
    // smash whose sound is checked.
    std::vector<std::pair<int, int>> held;
    AnyLevel level;
    int refs = 1;
};

// One record as the log received it. The item is held by value, so it can still be read after the
// call that passed it has returned.
struct LoggedEntry {
    int kind;
    void* subject;
    SmashItem item;
};

// The vehicle owns the log, so the records go to a vector the test owns and can read directly.
// That vector has to live for as long as records may be added.
class SmashLog : public IVehicleDamageLog {
public:
    explicit SmashLog(std::vector<LoggedEntry>* sink) : entries(sink) {}
    void Add(int kind, void* object, const void* item, std::uint32_t size) override {
        // Records of other kinds are dropped, so the size of the vector is the number of smash
        // changes alone.
        if (kind != kDamageLogKind_Smash) return;
        LoggedEntry entry{kind, object, {}};
        // The item arrives as raw bytes, so it is copied only when its size is that of a
        // SmashItem. With another size the entry is still filed, its item left as initialised
        // above.
        if (size == sizeof(SmashItem)) std::memcpy(&entry.item, item, sizeof(SmashItem));
        entries->push_back(entry);
    }
    std::int32_t GetTime() const override { return 0; }
    void Rewind(std::int32_t) override {}
    std::vector<LoggedEntry>* entries;
};

// The car folder's materials: "glass" as the lamp's base, its replacements under the car's folder.
class SmashingTest : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        qv_Material_InstallLumpHooks();
        qv_Model_InstallLumpHooks();
        // The materials' and models' lump hooks stay installed from their first construction on, for the
        // process: installed before the snapshot, so that restoring it never takes them from later tests.
        savedHooks = qv_Lump_GetHooks();
        // The race has to be in place before a test loads a structure, because the default crash
        // sounds set below are picked up during that load.
        Vehicles_SetRace(&race);
        CrashSounds_SwitchOn();
        race.defaultCrashSounds = &sounds;  // the vehicle's own sounds once its structure loads
        // Made without the folder prefix, under the plain name the damage texts give for the
        // intact material. It has to exist before a lamp is built, or the set-up logs that the
        // original material is missing.
        glass = Material("glass");
    }
    void TearDown() override {
        CrashSounds_SwitchOffAll();
        Vehicles_SetRace(nullptr);
        StructureTest::TearDown();  // the parts and lumps let go of their materials here
        // Gives back the reference each material was created with. The fixture holds these until
        // now, so the raw pointers that tests compare stay valid to the end of the test.
        for (QV::Material* material : materials) qv_Material_Release(material);
        // Restored last, when the lumps and materials of this test have already been let go under
        // the hooks they were used with.
        qv_Lump_GetHooks() = savedHooks;
    }

    // Creates a material and files it for release in TearDown, so a test must not release the
    // result itself. The smash set-up finds the material by its name, which is why tests create it
    // before they load the damage text that mentions it.
    QV::Material* Material(const std::string& name) {
        materials.push_back(new QV::Material(name.c_str()));
        return materials.back();
    }
    // A replacement material as the smash set-up loads it: from the car's folder.
    QV::Material* Replacement(const std::string& name) { return Material(Folder() + name); }

    // A lamp part (a box lump with a child lump) on a body, its damage text given.
    CVehiclePart* BuildLamp(const std::string& lamp_text, const std::string& weld_text = "<WELD PARTNER='body'/>") {
        const qvBox box{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
        // The lumps come before Load, parents first: each child looks its parent up by name, and
        // the parts of the XML carry the same names as the lumps.
        AddLump("body", nullptr, &box);
        AddLump("lamp", Lump("body"), &box);
        AddLump("bulb", Lump("lamp"));
        // The lamp is nested in the body, so a test can take the lamp off the car by detaching the
        // body alone. An empty weld_text leaves the lamp without a weld.
        EXPECT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/><PART name='lamp'>" + lamp_text +
                       weld_text + "</PART></PART></ROOT>"),
                  0);
        return Part("lamp");
    }
    // The usual lamp: step 0 is level 3 with glass_3, step 1 is level 1 with glass_1. Both
    // replacements are created before the build, because the set-up loads them by name.
    CVehiclePart* LampWithTwoSteps() {
        level3 = Replacement("glass_3");
        level1 = Replacement("glass_1");
        return BuildLamp("CDamageParameters:Add_CrushDamageMaterial(3, 'glass', 'glass_3') "
                         "CDamageParameters:Add_CrushDamageMaterial(1, 'glass', 'glass_1') "
                         "CDamageParameters:Set_CrushDamageSoundSubCat('glasslens')");
    }
    // Read from the lump and not from the smash group, so it shows what is really installed and
    // not just which step the group believes it is on.
    QV::Material* LampMaterial() { return Lump("lamp")->GetMaterial(); }
    // The vehicle's queue of sound requests: pending is how many are waiting, and events holds
    // them in order from index 0.
    CrashSounds& Requests() { return vehicle->structure.crashSounds; }

    qvLumpHooks savedHooks{};
    std::vector<QV::Material*> materials;
    QV::Material* glass = nullptr;
    QV::Material* level3 = nullptr;
    QV::Material* level1 = nullptr;
    SmashSounds sounds;
    TestRace race;
};

TEST_F(SmashingTest, LevelsAreResolvedThroughTheTokenTable) {
    // The table is keyed by the negative level itself: an entry written with level -2 ends up at
    // 4.5.
    game->Damage_CrushMaterialToken[-2.0f] = 4.5f;
    struct Case {
        float level;
        bool kept;
        float resolved;
        const char* message;
    };
    // A positive level is kept as it is, a negative one is replaced from the table, and zero or an
    // unknown token is rejected with a message.
    const Case cases[] = {
        {1.5f, true, 1.5f, nullptr},
        {-2.0f, true, 4.5f, nullptr},
        {-3.0f, false, 0.0f, "Couldn't find smash level token -3"},
        {0.0f, false, 0.0f, "Daft smash level of zero found"},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        float level = c.level;
        EXPECT_EQ(Smash_ResolveLevel(&level), c.kept) << c.level;
        // A rejected level has no meaningful value afterwards, so the result is compared only for
        // the levels that are kept.
        if (c.kept) {
            EXPECT_EQ(level, c.resolved);
        }
        if (c.message) {
            EXPECT_EQ(LogCapture::Count(c.message), 1) << LogCapture::Lines();
        }
    }
}

TEST_F(SmashingTest, APartsMaterialStepsFormOneGroupPerBaseMaterialHighestFirst) {
    CVehiclePart* lamp = LampWithTwoSteps();
    ASSERT_NE(lamp, nullptr);
    const CSmashData& data = lamp->smash;
    EXPECT_EQ(data.owner, lamp);
    EXPECT_EQ(data.soundSubType, kSmashSound_GlassLens) << "names compare without case";
    ASSERT_EQ(data.groups.size(), 1u);
    const CSmashGroup& group = data.groups[0];
    EXPECT_EQ(group.base, glass);
    EXPECT_EQ(group.vehicle, vehicle);
    // -1 means that no step is selected and the base material shows. Other values index steps,
    // where 0 is the highest level.
    EXPECT_EQ(group.current, -1);
    ASSERT_EQ(group.steps.size(), 2u);
    EXPECT_EQ(group.steps[0].level, 3.0f);
    EXPECT_EQ(group.steps[0].material, level3);
    EXPECT_EQ(group.steps[1].level, 1.0f);
    EXPECT_EQ(group.steps[1].material, level1);
    // The base is the own material of the part's lumps; the steps swap those.
    EXPECT_EQ(LampMaterial(), glass);
    // The bulb lump has no damage text of its own. It belongs to the lamp part, so the set-up
    // gives it the base material too and later steps swap it along with the lamp.
    EXPECT_EQ(Lump("bulb")->GetMaterial(), glass);
    EXPECT_TRUE(VehiclePart_HasSmashData(lamp));
    EXPECT_FALSE(VehiclePart_HasSmashData(Part("body")));
    EXPECT_EQ(Part("body")->smash.soundSubType, -1) << "no material entries: never a smash sound";
}

TEST_F(SmashingTest, SetUpProblemsAreLoggedAndTheirEntriesSkipped) {
    // Makes the token -3 resolve to 2, the level the first entry already has. That produces the
    // message about several materials for level 2, while -7 stays unknown.
    game->Damage_CrushMaterialToken[-3.0f] = 2.0f;
    Replacement("glass_2");
    LogCapture capture;
    CVehiclePart* lamp = BuildLamp(
        "CDamageParameters:Add_CrushDamageMaterial(2, 'glass', 'glass_2') "
        "CDamageParameters:Add_CrushDamageMaterial(-3, 'glass', 'glass_2') "
        "CDamageParameters:Add_CrushDamageMaterial(-7, 'glass', 'glass_2') "
        "CDamageParameters:Add_CrushDamageMaterial(5, 'chrome', 'chrome_5') "
        "CDamageParameters:Add_CrushDamageMaterial(6, 'glass', 'missing') "
        "CDamageParameters:Set_CrushDamageSoundSubCat('tin') "
        "CDamageParameters:Add_DetachParentEmitter('sparks', {0, 0, 0}, 1)",
        "");
    ASSERT_NE(lamp, nullptr);
    const std::string lines = LogCapture::Lines();
    EXPECT_EQ(LogCapture::Count("Couldn't find smash level token -7"), 1) << lines;
    EXPECT_EQ(LogCapture::Count("Couldn't find smash original material 'chrome' [Part=lamp]"), 1) << lines;
    EXPECT_EQ(LogCapture::Count("Couldn't load smash replacement material missing [Part=lamp]"), 1) << lines;
    // The count matches the four material entries whose level resolves: 2, -3 (as 2), 5 and 6. The
    // entry with -7 adds no such message.
    EXPECT_EQ(LogCapture::Count("Couldn't understand smash sound sub-type 'tin' [Part=lamp]"), 4) << lines;
    EXPECT_EQ(LogCapture::Count("Multiple smash replacement materials found for level 2.000000"), 1) << lines;
    EXPECT_EQ(LogCapture::Count("Trying to add a detach parent emitter to something that doesn't have an "
                                "appropriate weld [Part=lamp]"),
              1)
        << lines;
    // A sub-type name that is not understood falls back to the plain glass sound, unlike a part
    // without material entries, which keeps -1.
    EXPECT_EQ(lamp->smash.soundSubType, kSmashSound_Glass);
    // Only the glass entries form a group. The chrome entry has no original material to swap, and
    // the one with the missing replacement adds no step.
    ASSERT_EQ(lamp->smash.groups.size(), 1u);
    EXPECT_EQ(lamp->smash.groups[0].steps.size(), 2u) << "both steps of one level stay";
    // The weld text was empty, so the parent emitter had no weld to belong to and was dropped
    // after its message.
    EXPECT_TRUE(lamp->smash.emitters.empty());
}

TEST_F(SmashingTest, AValueSelectsTheHighestStepAtOrBelowIt) {
    CVehiclePart* lamp = LampWithTwoSteps();
    CSmashGroup& group = lamp->smash.groups[0];
    struct Case {
        float value;
        std::int32_t step;
        QV::Material* material;
    };
    // With levels 3 and 1, the value 2 passes over 3 and takes 1, which is step 1. A value equal
    // to a level takes that step, and 0.5 lies below both and gives the base. The values rise and
    // fall in turn to cover both ways.
    const Case cases[] = {{2.0f, 1, level1}, {5.0f, 0, level3}, {0.5f, -1, glass}, {3.0f, 0, level3}, {0.0f, -1, glass}};
    for (const Case& c : cases) {
        // Direction 0 lets a single group move either way, so each case is reached from whatever
        // step the one before it left.
        SmashGroup_Apply(&group, c.value, 0, lamp, -1);
        EXPECT_EQ(group.current, c.step) << c.value;
        EXPECT_EQ(LampMaterial(), c.material) << c.value;
        EXPECT_EQ(Lump("bulb")->GetMaterial(), c.material) << c.value;
    }
    SmashGroup_Apply(&group, -1.0f, 0, lamp, -1);
    EXPECT_EQ(group.current, -1) << "a negative value changes nothing";
}

TEST_F(SmashingTest, DirectionLetsAGroupOnlyRiseOrFallAndPlaysAndRecordsTheChange) {
    std::vector<LoggedEntry> logged;
    race.networked = true;
    vehicle->damageLog = std::make_unique<SmashLog>(&logged);
    // Only the falling sound is held, so the rise below must stay silent and the later fall is the
    // first request in the queue.
    sounds.held = {{kSmashSoundCategory_Down, kSmashSound_GlassLens}};
    CVehiclePart* lamp = LampWithTwoSteps();
    CSmashData& data = lamp->smash;

    SmashData_Apply(&data, 5.0f, 1);
    ASSERT_EQ(data.groups[0].current, 0);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].kind, kDamageLogKind_Smash);
    EXPECT_EQ(logged[0].subject, &data.groups[0]);
    // A group on its base material is recorded as level 0, so the first change reads 0 to 3. The
    // levels are those of the steps, not the value 5 that was applied.
    EXPECT_EQ(logged[0].item.oldLevel, 0.0f);
    EXPECT_EQ(logged[0].item.newLevel, 3.0f);
    // Rising: category 6, and without a sound of the part's sub-type the sub-type falls back to 0.
    ASSERT_EQ(Requests().pending, 0) << "the definition holds no rising sound at all";

    // The value 2 would select step 1, which is a fall from step 0. Direction +1 refuses it, and a
    // refused change is not recorded either.
    SmashData_Apply(&data, 2.0f, 1);
    EXPECT_EQ(data.groups[0].current, 0) << "+1 never lets the group fall";
    EXPECT_EQ(logged.size(), 1u);

    SmashData_Apply(&data, 2.0f, -1);
    EXPECT_EQ(data.groups[0].current, 1);
    EXPECT_EQ(LampMaterial(), level1);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1].item.oldLevel, 3.0f);
    EXPECT_EQ(logged[1].item.newLevel, 1.0f);
    EXPECT_EQ(logged[1].item.part, lamp);
    ASSERT_EQ(Requests().pending, 1);
    const CrashSoundEvent& played = Requests().events[0];
    EXPECT_EQ(played.category, kSmashSoundCategory_Down);
    EXPECT_EQ(played.subType, kSmashSound_GlassLens);
    // The intensity is the distance between the step levels: from 3 down to 1 gives 2. It is not
    // the applied value, which merely happens to be 2 here as well.
    EXPECT_EQ(played.intensity, 2.0f);
    EXPECT_EQ(played.lump, Lump("lamp"));

    SmashData_Apply(&data, 0.0f, -1);
    EXPECT_EQ(LampMaterial(), glass) << "undamaged again: the base material is back";
    // SmashGroup_Apply takes direction 0 as either way, but SmashData_Apply does nothing with it.
    // A caller that works on a part's whole data has to pass +1 or -1.
    SmashData_Apply(&data, 5.0f, 0);
    EXPECT_EQ(data.groups[0].current, -1) << "the data itself ignores direction 0";
}

// The driver thrown out smashes the part marked for it to its worst step, while the part is on the car.
TEST_F(SmashingTest, TheThrownDriverSmashesTheEjectionPartWhileItIsOnTheCar) {
    level3 = Replacement("glass_3");
    level1 = Replacement("glass_1");
    CVehiclePart* lamp = BuildLamp("CDamageParameters:Add_CrushDamageMaterial(3, 'glass', 'glass_3') "
                                   "CDamageParameters:Add_CrushDamageMaterial(1, 'glass', 'glass_1') "
                                   "CDamageParameters:Set_DriverEjectionSmash(true)");
    ASSERT_EQ(vehicle->structure.GetEjectionPart(), lamp);
    // Only the body is marked. The lamp's own flag stays clear, so the check has to look at the
    // part's ancestors too.
    Part("body")->detached = 1;
    vehicle->structure.SmashEjectionPart(1000.0f);
    EXPECT_EQ(LampMaterial(), glass) << "a part that has come off with its parent is left alone";
    Part("body")->detached = 0;
    // 1000 is far above the highest level, 3, so the value selects step 0 whatever the steps in
    // between are.
    vehicle->structure.SmashEjectionPart(1000.0f);
    EXPECT_EQ(lamp->smash.groups[0].current, 0);
    EXPECT_EQ(LampMaterial(), level3);
}

TEST_F(SmashingTest, RisingFallsBackToSubTypeZeroWithoutASoundOfThePartsSubType) {
    sounds.held = {{kSmashSoundCategory_Up, kSmashSound_Glass}};
    CVehiclePart* lamp = LampWithTwoSteps();
    SmashData_Apply(&lamp->smash, 1.5f, 1);
    ASSERT_EQ(Requests().pending, 1);
    EXPECT_EQ(Requests().events[0].category, kSmashSoundCategory_Up);
    EXPECT_EQ(Requests().events[0].subType, kSmashSound_Glass);
    // The step moved from the base, level 0, to level 1, so the intensity is 1 and not the applied
    // 1.5.
    EXPECT_EQ(Requests().events[0].intensity, 1.0f);
}

TEST_F(SmashingTest, NothingIsAppliedDuringARewind) {
    CVehiclePart* lamp = LampWithTwoSteps();
    // The rewind state is set by a global call and not through the vehicle, so it is switched off
    // again before the checks and does not reach the next test.
    Damage_SetRewindRunning(true);
    SmashData_Apply(&lamp->smash, 5.0f, 1);
    Damage_SetRewindRunning(false);
    EXPECT_EQ(lamp->smash.groups[0].current, -1);
    EXPECT_EQ(LampMaterial(), glass);
}

TEST_F(SmashingTest, RandomSmashesDrawTheStepFromThePartsSeed) {
    Replacement("glass_2");
    // One replacement serves all three levels. The test follows the step index, so the materials
    // need not differ.
    CVehiclePart* lamp = BuildLamp("CDamageParameters:Add_CrushDamageMaterial(3, 'glass', 'glass_2') "
                                   "CDamageParameters:Add_CrushDamageMaterial(2, 'glass', 'glass_2') "
                                   "CDamageParameters:Add_CrushDamageMaterial(1, 'glass', 'glass_2')");
    CSmashGroup& group = lamp->smash.groups[0];
    ASSERT_EQ(group.steps.size(), 3u);

    SmashGroup_ApplyRandom(&group, 4.0f, -1.0f, lamp, -1);
    EXPECT_EQ(group.current, 0) << "a low end past the steps goes to the highest";
    EXPECT_EQ(VehiclePart_GetSmashState(lamp), 2);

    // Low 0, high -1 over three steps: k in 0..3 from the part's generator; k names the k-th step from the top.
    for (int round = 0; round < 8; ++round) {
        group.current = -1;
        // The seed must exist before it is copied. Otherwise the smash could create it on its own
        // and the copy would start from another value.
        VehiclePart_EnsureSeed(lamp);
        std::uint32_t seed = lamp->seed;
        // Repeats the draw on the copy. Multiplying by the four possible outcomes and shifting by
        // 15 scales it to 0..3: a draw of 20000 gives 80000 >> 15 = 2, which is step 1.
        const auto k = static_cast<std::int32_t>((4u * qv_Random_Step(&seed)) >> 15);
        VehiclePart_ApplyRandomSmash(lamp, 0.0f, -1.0f);
        // k = 0 leaves the part undamaged at -1, and k = 3 gives step 2, the lowest level.
        EXPECT_EQ(group.current, k - 1) << "round " << round << " k " << k;
        // Equal seeds show that the smash took exactly one number from the part's generator. An
        // extra draw would shift every later random result of the part.
        EXPECT_EQ(lamp->seed, seed);
    }
    // Equal ends draw nothing; a high end past the steps never names a missing step.
    group.current = -1;
    const std::uint32_t before = lamp->seed;
    SmashGroup_ApplyRandom(&group, 2.0f, 2.0f, lamp, -1);
    // The levels are 3, 2 and 1, so both ends at 2 name step 1 directly.
    EXPECT_EQ(group.current, 1);
    EXPECT_EQ(lamp->seed, before);
    group.current = -1;
    SmashGroup_ApplyRandom(&group, 2.9f, 9.0f, lamp, -1);
    // The outcome depends on the draw, so the check asks just that some step was selected.
    EXPECT_GE(group.current, 0);
}

TEST_F(SmashingTest, TheSmashStateOfGroupsAndParts) {
    CVehiclePart* lamp = LampWithTwoSteps();
    // An effect step has no base material, so it goes into a second group of its own behind the
    // glass group.
    SmashData_AddEffectStep(&lamp->smash, 1.0f, "sparks", {0.0f, 1.0f, 0.0f});
    ASSERT_EQ(lamp->smash.groups.size(), 2u);
    CSmashGroup& effects = lamp->smash.groups[1];
    EXPECT_EQ(effects.base, nullptr);
    EXPECT_EQ(effects.steps[0].effect, "sparks");

    const struct {
        float value;
        int state;
    } cases[] = {{0.0f, 0}, {1.5f, 1}, {3.0f, 2}};
    for (const auto& c : cases) {
        SmashGroup_Apply(&lamp->smash.groups[0], c.value, 0, lamp, -1);
        SmashGroup_Apply(&effects, c.value, 0, lamp, -1);
        EXPECT_EQ(SmashGroup_GetState(&effects), 0) << "an effect group never counts";
        EXPECT_EQ(SmashData_GetState(&lamp->smash), c.state) << c.value;
        EXPECT_EQ(VehiclePart_GetSmashState(lamp), c.state) << c.value;
    }
    // The glass group is still on its highest step from the last case, so the detached state takes
    // precedence over a smash state of 2.
    Part("body")->detached = 1;
    EXPECT_EQ(VehiclePart_GetSmashState(lamp), kPartSmashState_Detached) << "an ancestor came off";
    Part("body")->detached = 0;
}

// A vehicle's smash reset (a split half placed on the grid) brings every part's base material back, and
// plays no falling smash sound on the way.
TEST_F(SmashingTest, TheVehiclesSmashResetRestoresEveryPartQuietly) {
    CVehiclePart* lamp = LampWithTwoSteps();
    SmashData_Apply(&lamp->smash, 3.0f, 1);
    ASSERT_EQ(LampMaterial(), level3);
    ASSERT_EQ(VehiclePart_GetSmashState(lamp), 2);
    const int pending = Requests().pending;

    vehicle->ResetSmashState();
    EXPECT_EQ(LampMaterial(), glass);
    EXPECT_EQ(VehiclePart_GetSmashState(lamp), 0);
    EXPECT_EQ(Requests().pending, pending) << "a reset is not a smash";
}

TEST_F(SmashingTest, EffectStepsShareOneGroupAndOnlyRisingMovesIt) {
    CVehiclePart* lamp = BuildLamp("CDamageParameters:Add_CrushDamageEmitter(2, 'smoke', {0, 0, 0}) "
                                   "CDamageParameters:Add_CrushDamageEmitter(4, 'fire', {0, 1, 0})");
    ASSERT_EQ(lamp->smash.groups.size(), 1u);
    CSmashGroup& effects = lamp->smash.groups[0];
    EXPECT_EQ(effects.base, nullptr);
    ASSERT_EQ(effects.steps.size(), 2u);
    // The text adds level 2 before level 4, but the steps are kept highest first, so fire is step
    // 0 and smoke step 1.
    EXPECT_EQ(effects.steps[0].effect, "fire");
    qv_structure_test::ExpectNear(effects.steps[0].offset, {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(effects.steps[1].effect, "smoke");
    EXPECT_EQ(lamp->smash.soundSubType, -1);
    EXPECT_EQ(LampMaterial(), nullptr) << "an effect group installs no material";

    SmashData_Apply(&lamp->smash, 5.0f, 1);
    EXPECT_EQ(effects.current, 0);
    SmashData_Apply(&lamp->smash, 2.5f, -1);
    // 2.5 lies between the levels 2 and 4, so with direction -1 the group goes from fire to the
    // smoke step, just as a material group falls.
    EXPECT_EQ(effects.current, 1);
    EXPECT_EQ(SmashData_GetState(&lamp->smash), 0);
}

TEST_F(SmashingTest, SkinChangesSwapBaseAndStepMaterialsPairwise) {
    CVehiclePart* lamp = LampWithTwoSteps();
    QV::Material* tinted = Material("tinted");
    QV::Material* tinted3 = Material("tinted_3");
    QV::Material* const olds[] = {glass, level3};
    QV::Material* const news[] = {tinted, tinted3};
    // The arrays are read in pairs by index: glass becomes tinted and level3 becomes tinted3.
    // level1 is in neither array and keeps its place in step 1.
    SmashData_ReplaceMaterials(&lamp->smash, 2, olds, news);
    const CSmashGroup& group = lamp->smash.groups[0];
    EXPECT_EQ(group.base, tinted);
    EXPECT_EQ(group.steps[0].material, tinted3);
    EXPECT_EQ(group.steps[1].material, level1);

    SmashData_SetStepTechniques(&lamp->smash, "HiddenDeferred", "HiddenLighting");
    EXPECT_NE(tinted3->GetDeferredTechniqueHash(), 0u);
    // Both steps received the same technique, the swapped material as well as the untouched one.
    // The base is not a step, so its lighting technique still differs.
    EXPECT_EQ(tinted3->GetDeferredTechniqueHash(), level1->GetDeferredTechniqueHash());
    EXPECT_NE(level1->GetLightingTechniqueHash(), tinted->GetLightingTechniqueHash());
}

TEST_F(SmashingTest, TheCurrentPaintJobNamesTheMaterialsAndKeepsTheReplacements) {
    // The job maps Glass although the damage text says 'glass', so the lookup has to ignore case.
    // It renames the intact material and the replacement of level 3 alike.
    qvScript* script = qv_Scripting_FromString("[material_map]\nRed\nGlass : tinted\nglass_3 : tinted_3\n");
    vehicle->ReadPaintJobs(script, "default");
    qv_Scripting_Close(script);
    // The job has to be current before the lamp is built, because the smash set-up translates the
    // material names while it reads the damage text.
    vehicle->ApplySkin("Red");  // no body yet: the name only
    QV::Material* tinted = Material("tinted");
    QV::Material* tinted3 = Replacement("tinted_3");
    CVehiclePart* lamp = BuildLamp("CDamageParameters:Add_CrushDamageMaterial(3, 'glass', 'glass_3')");
    ASSERT_EQ(lamp->smash.groups.size(), 1u);
    const CSmashGroup& group = lamp->smash.groups[0];
    EXPECT_EQ(group.base, tinted) << "the job's name for the intact material";
    ASSERT_EQ(group.steps.size(), 1u);
    EXPECT_EQ(group.steps[0].material, tinted3);
    EXPECT_EQ(vehicle->GetPaintState().loaded.Find("tinted_3"), tinted3) << "filed for the job's later changes";
}

TEST_F(SmashingTest, DetachAndWeldFailureEmitters) {
    CVehiclePart* lamp = BuildLamp("CDamageParameters:Add_DetachPartEmitter('debris', {0, 0, 0}, 2) "
                                   "CDamageParameters:Add_DetachParentEmitter('sparks', {0, 0, 0}, 3)",
                                   "<WELD PARTNER='body'>CWeldParameters:Add_WeldFailurePartEmitter('snap', {0, 1, 0}, 1) "
                                   "CWeldParameters:Add_WeldFailurePartnerEmitter('dust', {1, 0, 0}, 4)</WELD>");
    const CSmashData& data = lamp->smash;
    ASSERT_EQ(data.emitters.size(), 2u);
    EXPECT_EQ(data.emitters[0].effect, "debris");
    EXPECT_EQ(data.emitters[0].scale, 2.0f);
    EXPECT_EQ(data.emitters[1].effect, "sparks");
    EXPECT_EQ(data.emitters[1].at, lamp) << "the parent's effect is the part's own";

    CWeld* weld = lamp->welds.front().get();
    const CSmashData& failure = weld->smash;
    // Smash data belongs either to a part or to a weld: here weld is set and owner is null, the
    // reverse of the lamp's own data, whose owner is the part.
    EXPECT_EQ(failure.owner, nullptr);
    EXPECT_EQ(failure.weld, weld);
    ASSERT_EQ(failure.emitters.size(), 2u);
    EXPECT_EQ(failure.emitters[0].at, lamp);
    // The partner's emitter sits on the part at the other end of the weld, here the body, while
    // the part's emitter sits on the lamp.
    EXPECT_EQ(failure.emitters[1].at, Part("body"));
    EXPECT_EQ(failure.emitters[1].scale, 4.0f);

    EXPECT_TRUE(SmashData_SpawnEmitters(&lamp->smash, 100000.0f));
    CSmashData unnamed;
    unnamed.emitters.push_back(CSmashEmitter{"", 1.0f, lamp});
    EXPECT_FALSE(SmashData_SpawnEmitters(&unnamed, 1.0f)) << "an emitter without a name is skipped";
}

TEST_F(SmashingTest, ACrushUpdateMovesTheStepsUnlessTheRepairModeKeepsThem) {
    level1 = Replacement("glass_1");
    level3 = Replacement("glass_3");
    QV::Lump* lump = AddLump("panel");
    QV::Model* mesh = qv_crumple_test::MakeModel("panel", qv_crumple_test::Strip(1, 1.0f));
    lump->SetObject(mesh);
    // The lump holds the model from here on, so the test gives up its own reference.
    mesh->Release();
    ASSERT_EQ(Load("<ROOT name='panel'>CDamageParameters:Set_Crushability(1) "
                   "CDamageParameters:Add_CrushDamageMaterial(1, 'glass', 'glass_1') "
                   "CDamageParameters:Add_CrushDamageMaterial(3, 'glass', 'glass_3')</ROOT>"),
              0);
    CVehiclePart* panel = Part("panel");
    ASSERT_NE(panel->crumpleModel, nullptr);
    const CSmashGroup& group = panel->smash.groups.at(0);
    // Shifts every point by dz and marks it as moved. The shifts add up over the test, since
    // nothing puts the points back.
    const auto pushAll = [&](float dz) {
        for (CCrumplePoint* p : panel->crumpleModel->points) {
            p->position.z += dz;
            p->state = kCrumplePoint_Moved;
        }
    };

    Structure().SetRepairMode(kRepairMode_KeepSmash);
    pushAll(1.5f);
    // The amount is still measured in this mode. At 1.5 it would select the level 1 step, so the
    // check on the group below shows that only the smash was held back.
    EXPECT_NEAR(VehiclePart_UpdateCrushAmount(panel, false), 1.5f, 1e-5f);
    EXPECT_EQ(group.current, -1) << "repair mode 2 leaves the steps alone";

    Structure().SetRepairMode(0);
    pushAll(2.0f);
    // The shifts 1.5 and 2 add up to 3.5, so the amount is measured from the undamaged shape and
    // not from the last update. It passes level 3 and selects step 0.
    EXPECT_NEAR(VehiclePart_UpdateCrushAmount(panel, false), 3.5f, 1e-5f);
    EXPECT_EQ(group.current, 0);
    EXPECT_EQ(lump->GetMaterial(), level3);
    // Takes the amount from 3.5 back to 1.5, which is below level 3 but above level 1.
    pushAll(-2.0f);
    VehiclePart_UpdateCrushAmount(panel, false);
    EXPECT_EQ(group.current, 1) << "a falling amount walks the steps down";
    EXPECT_EQ(lump->GetMaterial(), level1);
}

TEST_F(SmashingTest, TheSmashingReplayItemJumpsTheGroupSilently) {
    DamageRecording_SetUp();
    qvARSessionType* type = DamageRecording_GetType(kDamageType_Smashing);
    ASSERT_NE(type, nullptr);
    // Sounds are held for both directions, so the empty queue at the end is due to the replay and
    // not to a missing sound.
    sounds.held = {{kSmashSoundCategory_Up, kSmashSound_GlassLens}, {kSmashSoundCategory_Down, kSmashSound_GlassLens}};
    CVehiclePart* lamp = LampWithTwoSteps();
    CSmashGroup& group = lamp->smash.groups[0];
    // The item reads old level 1, new level 3, then the part. The group itself is passed
    // separately, as the subject the record was filed under.
    const SmashItem item{1.0f, 3.0f, lamp};
    // A positive last argument plays the item forwards and applies its new level, 3. The group
    // jumps straight from the base to step 0 without having been at level 1.
    type->apply(type, &item, nullptr, &group, 1.0f);
    EXPECT_EQ(group.current, 0);
    EXPECT_EQ(LampMaterial(), level3);
    // A negative one plays it backwards and applies the old level, 1, which is step 1.
    type->apply(type, &item, nullptr, &group, -1.0f);
    EXPECT_EQ(group.current, 1);
    EXPECT_EQ(LampMaterial(), level1);
    EXPECT_EQ(Requests().pending, 0) << "a replayed change makes no sound";
    // Pairs with DamageRecording_SetUp above. The type pointer must not be used after this.
    VehicleDamage_ReleaseReplayTypes();
}

}  // namespace
