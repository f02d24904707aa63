// Powerup groups (reading, resolving and the weighted draw), the offer of a powerup to a real vehicle (AI
// use, Cap, the full notice and refund, permanent exclusivity), the award queue and the award by Scope, and
// the permanent powerups (stacking, removal with its undo, the wrecked vehicle's holder not updated).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/front/qv_Content.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/files/io/qv_FileIO.h"
#include "game/core/IGameApplication.h"
#include "game/core/current_race_double.h"
#include "game/core/race/IInteractiveTutorial.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/rules/ICurrentGameRules.h"
#include "game/powerups/general/CPowerupGeneralData.h"
#include "game/powerups/general/CPowerupGeneralDataManager.h"
#include "game/powerups/groups/PowerupGroup.h"
#include "game/powerups/instances/CCurrentPowerupInstances.h"
#include "game/powerups/instances/CPermanentPowerupInstances.h"
#include "game/powerups/powerup_effects_TestSupport.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/car/VehicleFlags.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"
#include "tests/engine/audio/audio_test_clock.h"

namespace {

using qv_powerup_test::PowerupEffectsTest;

// Records what the powerups tell the vehicle's player.
class RecordingOwner : public qv_vehicle_test::TestOwner {
public:
    using TestOwner::TestOwner;
    // Reports the whole amount as paid and keeps each payment apart, so a test can tell one refund
    // of 10 from two of 5, and no refund from a refund of 0.
    int AwardCredits(int amount) override {
        credits.push_back(amount);
        return amount;
    }
    // Keeps the kind of notice and drops the text, so the tests do not depend on its wording.
    void Announce(const std::u16string& text, int kind) override {
        (void)text;
        notices.push_back(kind);
    }
    void NoteCollectedPowerup(const std::string& name) override { collected.push_back(name); }
    std::vector<int> credits;
    std::vector<int> notices;
    std::vector<std::string> collected;
};

// The application that holds the powerups' general data (the price tiers).
class TiersApplication : public IGameApplication {
public:
    // Registers itself as the application for as long as it lives, and the destructor withdraws
    // it. A test that needs price tiers or substitutions declares one as a local before the first
    // call that reads them.
    TiersApplication() { IGameApplication::SetInstance(this); }
    ~TiersApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char*, bool, bool) override {}
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}
    // Hands out the member itself, so tiers and substitutions that a test adds to `general` are
    // seen by the powerup code at its next question.
    CPowerupGeneralDataManager* GetPowerupGeneralData() override { return &general; }
    CPowerupGeneralDataManager general;
};

// The rules module's answer to the excluded categories option: a list of category names.
class ExcludingRules : public ICurrentGameRules {
public:
    // Active from construction to destruction, like the application above: a test declares it as a
    // local and then fills `excluded`.
    ExcludingRules() { ICurrentGameRules::Set(this); }
    ~ExcludingRules() override { ICurrentGameRules::Set(nullptr); }
    void SetUpPlayer(CGameRulesPlayerState*) override {}
    CGameRulesPlayerState* FindPlayer(std::int32_t) override { return nullptr; }
    std::int32_t GetTimerMs() override { return -1; }
    void SetTimerMs(std::int32_t) override {}
    void SetTimerActive(bool) override {}
    // Answers one option and leaves the node untouched for any other name. The list's children are
    // numbered from 1, hence i + 1: with excluded = {"WEAPONS"} the node gets the single child 1.
    void GetGameRaceOption(const char* name, QV::CDataObject* node) override {
        if (std::string(name) != CPowerupManager::kExcludedCategoriesOption) return;
        for (std::size_t i = 0; i < excluded.size(); ++i)
            node->GetOrCreateChildByIndex(static_cast<std::uint32_t>(i + 1))->SetString(excluded[i]);
    }
    bool GetRespawnPowerups() override { return false; }
    bool CanGoNegativeToRepair() override { return true; }
    void RemoveSpecialObject(QV::Lump*) override {}
    std::vector<std::string> excluded;
};


// The race's generator, as the groups and the tiers step it.
std::int32_t NextDraw(std::uint32_t& seed) {
    // A linear congruential step: the unsigned product wraps modulo 2^32 by definition, and the
    // seed is changed in place, so the next call continues the sequence. The result comes from
    // bits 16 to 30 and lies between 0 and 32767.
    seed = seed * 214013u + 2531011u;
    return static_cast<std::int32_t>((seed >> 16) & 0x7FFF);
}

class PowerupCollection : public PowerupEffectsTest {
protected:
    void SetUp() override {
        qv_File_Init();
        PowerupEffectsTest::SetUp();
        // The manager gets the address of the fixture's seed, so its draws move a value that a
        // test can copy beforehand and compare afterwards. This follows the base SetUp because the
        // manager has to exist first.
        manager->SetRandomSource(&seed);
    }
    void TearDown() override {
        // The vehicles' holders name the manager's types: they go first.
        race.raceVehicles.clear();
        // The race's list holds plain pointers to the vehicles, so it is emptied before they are
        // destroyed.
        vehicles.clear();
        PowerupEffectsTest::TearDown();
    }

    // A vehicle of the player kind whose player records what it is told.
    CVehicle* Driven(const char* name, int kind) {
        // The recorder is owned by the fixture and the vehicle gets a plain pointer to it. `kind`
        // decides whether the player counts as an AI or a local human, which changes what an offer
        // or award does.
        recorders.push_back(std::make_unique<RecordingOwner>(kind));
        CVehicle* car = NewVehicle(name, recorders.back().get());
        bodies.push_back(std::make_unique<QV::Lump>(name));
        // The rig gets a body lump of its own, kept alive in `bodies`. The sound test relies on
        // it: it looks for channels that follow the car's lump.
        car->GetRig().SetUp(bodies.back().get(), nullptr);
        car->GetRig().SetDelegate(car);
        // A test that destroys a vehicle early has to take it off this list as well, or the list
        // would keep a dead pointer.
        race.raceVehicles.push_back(car);
        return car;
    }
    // The cast is unchecked, so it holds for cars made by Driven, whose owner is a RecordingOwner,
    // and for no car with another kind of owner.
    RecordingOwner& OwnerOf(const CVehicle* car) { return *static_cast<RecordingOwner*>(car->GetOwner()); }

    // A type read by the manager from a definition file with one effect; `chunk` configures its block.
    CPowerupType* Define(const std::string& name, const std::string& chunk) {
        // The definition has to lie at Types/<name>/<name>.xml, because LoadType is given the name
        // and the Types folder, not the file.
        const std::filesystem::path file = content.path / "Types" / name / (name + ".xml");
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before LoadType reads it. The EFFECT element matters: a type without effects is not
        // added to a holder when it is awarded.
        std::ofstream(file) << "<POWERUP>" << chunk << "<EFFECT/></POWERUP>";
        return manager->LoadType(name, content.Path() + "/Types/");
    }
    // A group read from a file of the text.
    PowerupGroup* Group(const std::string& name, const std::string& xml) {
        // Groups lie directly in the temporary folder. A second group of the same name overwrites
        // the file but is still offered to the manager as a new load, which is how the version
        // test presents an older one.
        const std::filesystem::path file = content.path / (name + ".xml");
        std::ofstream(file) << xml;
        return manager->LoadGroup(name, file.string());
    }
    // The vehicle hands out its holder as a base type; the cast reaches the concrete class, whose
    // list of instances the tests inspect.
    static CCurrentPowerupInstances& Holder(const CVehicle* car) {
        return *dynamic_cast<CCurrentPowerupInstances*>(car->GetPowerupHolder());
    }
    static CPermanentPowerupInstances& Permanent(const CVehicle* car) {
        return *dynamic_cast<CPermanentPowerupInstances*>(car->GetPermanentPowerupHolder());
    }

    qv_test::TempFolder content{"qv_pup"};
    // A fixed start makes each draw the same from run to run, so the tests that draw many times
    // cannot fail by chance.
    std::uint32_t seed = 12345;
    // The vehicles point at these recorders. TearDown destroys the vehicles itself, while the
    // recorders still exist.
    std::vector<std::unique_ptr<RecordingOwner>> recorders;
};

// ---- Groups ------------------------------------------------------------------------------------------------

TEST_F(PowerupCollection, AGroupDrawsByWeightWithTheRaceGenerator) {
    Define("LIGHT", "CTypeParameters:Set_Duration(5)");
    Define("HEAVY", "CTypeParameters:Set_Duration(5)");
    PowerupGroup* group = Group("MIX",
                                "<GROUP>"
                                "<POWERUP_INCLUSION>CPowerupGroupInclusion:Set_Name('HEAVY') "
                                "CPowerupGroupInclusion:Set_Weighting(3)</POWERUP_INCLUSION>"
                                "<POWERUP_INCLUSION>CPowerupGroupInclusion:Set_Name('light')</POWERUP_INCLUSION>"
                                "</GROUP>");
    // Set_Name('light') was written in lower case and must still find LIGHT, and that inclusion
    // names no weighting, so it counts 1. Together with HEAVY's 3 the total is 4.
    ASSERT_NE(group, nullptr);
    group->Resolve();
    // Sorted by name: HEAVY (3) before LIGHT (1).
    ASSERT_EQ(group->GetEntries().size(), 2u);
    EXPECT_EQ(group->GetEntries()[0].type->GetName(), "HEAVY");
    EXPECT_EQ(group->GetTotalWeight(), 4.0f);

    // The expected counts from the same generator and rule, worked out here.
    std::uint32_t oracle = seed;
    // Counts from a copy of the seed, so the group's own draws below start from the same state.
    int expectedHeavy = 0;
    for (int i = 0; i < 10000; ++i) {
        // The factor is 1 / 32767, which spreads the draw over 0 to 4. HEAVY comes first with a
        // weight of 3 and takes everything up to 3, that is the draws 0 to 24575, three quarters
        // of the 32768 values.
        const float r = static_cast<float>(NextDraw(oracle)) * 3.0518509e-05f * 4.0f;
        if (r <= 3.0f) ++expectedHeavy;
    }
    int heavy = 0;
    for (int i = 0; i < 10000; ++i) {
        if (group->EntryFor(manager->DrawRandom())->type->GetName() == "HEAVY") ++heavy;
    }
    EXPECT_EQ(heavy, expectedHeavy);
    // A check that does not lean on the worked-out count: if that rule and the group were wrong in
    // the same way, the share would still have to be near three quarters.
    EXPECT_NEAR(heavy, 7500, 250);
    // Equal seeds show that each draw steps the generator exactly once; an extra step would shift
    // every later draw of the race.
    EXPECT_EQ(seed, oracle);
}

TEST_F(PowerupCollection, TheDrawWalksTheRunningSumSoZeroTakesTheFirstEntryAndNegativeWeightsStay) {
    Define("AAA", "CTypeParameters:Set_Duration(5)");
    Define("BBB", "CTypeParameters:Set_Duration(5)");
    Define("CCC", "CTypeParameters:Set_Duration(5)");
    PowerupGroup* group = Group("SUMS",
                                "<G><POWERUP_INCLUSION>CPowerupGroupInclusion:Set_Name('AAA')</POWERUP_INCLUSION>"
                                "<POWERUP_INCLUSION>CPowerupGroupInclusion:Set_Name('BBB') "
                                "CPowerupGroupInclusion:Set_Weighting(-1)</POWERUP_INCLUSION>"
                                "<POWERUP_INCLUSION>CPowerupGroupInclusion:Set_Name('CCC') "
                                "CPowerupGroupInclusion:Set_Weighting(3)</POWERUP_INCLUSION></G>");
    ASSERT_NE(group, nullptr);
    // Adds up 1 - 1 + 3 = 3. BBB can never be drawn here: the running sum falls from 1 to 0 at its
    // entry, and a draw of 0 or less has already been taken by AAA.
    group->Resolve();
    ASSERT_EQ(group->GetEntries().size(), 3u);
    EXPECT_EQ(group->GetEntries()[1].weight, -1.0f) << "a negative weight is kept";
    EXPECT_EQ(group->GetTotalWeight(), 3.0f);
    struct Case {
        std::int32_t value;
        const char* drawn;
    };
    // r = value / 32767 x 3; the running sums are 1, 0 and 3.
    const Case cases[] = {{0, "AAA"}, {10922, "AAA"}, {10923, "CCC"}, {32767, "CCC"}};
    // 10922 gives 0.99997, still within AAA's sum of 1. 10923 gives 1.00006, which is past 1 and
    // past BBB's 0, so the walk goes on to CCC. 32767 gives exactly 3, which CCC's sum still
    // includes.
    for (const Case& c : cases) EXPECT_EQ(group->EntryFor(c.value)->type->GetName(), c.drawn) << c.value;
}

TEST_F(PowerupCollection, ResolutionKeepsCategoryEntriesLogsDuplicatesAndUnknownsAndFallsBackToCredits) {
    Define("CREDITSL", "CTypeParameters:Set_Duration(1)");
    Define("ROCKET", "CTypeParameters:Set_Duration(1) CTypeParameters:Add_CategoryMembership('Offensive')");
    Define("MINE", "CTypeParameters:Set_Duration(1) CTypeParameters:Add_CategoryMembership('Offensive')");
    // In place before the group is loaded and resolved, so that the lines of both steps are
    // counted.
    qv_test::LogCapture log;
    PowerupGroup* mixed = Group("MIXED",
                                "<G version='1'>"
                                "<CATEGORY_INCLUSION>CPowerupGroupInclusion:Set_Name('Offensive') "
                                "CPowerupGroupInclusion:Set_Weighting(2)</CATEGORY_INCLUSION>"
                                "<POWERUP_INCLUSION>CPowerupGroupInclusion:Set_Name('ROCKET') "
                                "CPowerupGroupInclusion:Set_Weighting(9)</POWERUP_INCLUSION>"
                                "<POWERUP_INCLUSION>CPowerupGroupInclusion:Set_Name('NOSUCH')</POWERUP_INCLUSION>"
                                "<POWERUP_INCLUSION>CPowerupGroupInclusion:Set_Name('MINE') "
                                "CPowerupGroupInclusion:Set_Weighting(5)</POWERUP_INCLUSION>"
                                "<POWERUP_INCLUSION>CPowerupGroupInclusion:Set_Name('mine') "
                                "CPowerupGroupInclusion:Set_Weighting(7)</POWERUP_INCLUSION>"
                                "<CATEGORY_INCLUSION>CPowerupGroupInclusion:Set_Name('Offensive')</CATEGORY_INCLUSION>"
                                "<POWERUP_INCLUSION>this is not Lua</POWERUP_INCLUSION>"
                                "</G>");
    ASSERT_NE(mixed, nullptr);
    // Two inclusions of one name: the first is kept.
    EXPECT_EQ(mixed->GetPendingTypes().size(), 4u);
    // Categories are not merged by name at this point: both Offensive inclusions are still
    // pending. The four pending types are ROCKET, NOSUCH, MINE and the nameless one from the
    // failed chunk.
    EXPECT_EQ(mixed->GetPendingCategories().size(), 2u);
    // The category's entries win over the powerups named one by one: ROCKET stays at 2, not 9, and
    // MINE at 2, not 5. The second Offensive inclusion adds no weight either, so the total is 2 +
    // 2 = 4.
    mixed->Resolve();
    ASSERT_EQ(mixed->GetEntries().size(), 2u);
    EXPECT_EQ(mixed->GetEntries()[0].type->GetName(), "MINE");
    EXPECT_EQ(mixed->GetEntries()[0].weight, 2.0f) << "the category entry stays";
    EXPECT_EQ(mixed->GetEntries()[1].type->GetName(), "ROCKET");
    EXPECT_EQ(mixed->GetTotalWeight(), 4.0f);
    EXPECT_EQ(qv_test::LogCapture::Count("PowerupGroup:: Ignoring duplicate entry for PowerUp ROCKET. This could be a "
                                         "problem if this powerup wasn't actually added as a replacement of something "
                                         "else."),
              1);
    EXPECT_EQ(qv_test::LogCapture::Count("PowerupGroup:: PowerUp NOSUCH cannot be found.. ignoring"), 1);
    // The chunk that failed kept the defaults: an inclusion naming nothing, skipped with the same line.
    EXPECT_EQ(qv_test::LogCapture::Count("PowerupGroup:: PowerUp  cannot be found.. ignoring"), 1);
    // Resolving uses up the pending names, whether they were found, ignored as duplicates or
    // unknown.
    EXPECT_TRUE(mixed->GetPendingTypes().empty());
    EXPECT_TRUE(mixed->Contains(manager->FindType("ROCKET")));
    EXPECT_FALSE(mixed->Contains(manager->FindType("CREDITSL")));

    PowerupGroup* categories = Group("CATS", "<G><CATEGORY_INCLUSION>CPowerupGroupInclusion:Set_Name('Offensive')"
                                             "</CATEGORY_INCLUSION></G>");
    ASSERT_NE(categories, nullptr);
    // This group names a category and no single powerup, and CREDITSL joins it with a weight of
    // 100. Beside MINE and ROCKET at the default of 1 that makes 102. The mixed group above, which
    // names powerups too, did not get it.
    categories->Resolve();
    ASSERT_EQ(categories->GetEntries().size(), 3u);
    EXPECT_EQ(categories->GetEntries()[0].type->GetName(), "CREDITSL");
    EXPECT_EQ(categories->GetEntries()[0].weight, 100.0f);
    EXPECT_EQ(categories->GetTotalWeight(), 102.0f);

    // A group that draws from nothing gives -1.
    PowerupGroup* empty = Group("EMPTY", "<G/>");
    manager->RemoveGroup("CREDITSL");
    ASSERT_NE(empty, nullptr);
    // Starts as a real type, so the null check below proves that GiveRandom clears the result and
    // does not merely leave it alone.
    CPowerupType* drawn = manager->FindType("ROCKET");
    EXPECT_EQ(PowerupGroup(manager.get()).GiveRandom(nullptr, QV::CDataObject(), &drawn), -1);
    EXPECT_EQ(drawn, nullptr);
}

TEST_F(PowerupCollection, AGroupIsFoundBeforeATypeOfTheSameNameAndANewerVersionReplacesIt) {
    Define("NITRO", "CTypeParameters:Set_Duration(1)");
    PowerupGroup* first = Group("NITRO", "<G version='2'><POWERUP_INCLUSION>CPowerupGroupInclusion:Set_Name('NITRO')"
                                         "</POWERUP_INCLUSION></G>");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Group("NITRO", "<G version='1'/>"), nullptr) << "an older version is refused";
    EXPECT_EQ(manager->FindGroup("nitro"), first);
    PowerupGroup* group = nullptr;
    // Given a value beforehand for the same reason: when the group is found, the type must be set
    // to null, not left as it was.
    CPowerupType* type = manager->FindType("NITRO");
    EXPECT_TRUE(manager->FindGroupOrType("nitro", &group, &type));
    EXPECT_EQ(group, first);
    EXPECT_EQ(type, nullptr);
    // From here on `first` names a removed group and is not used again. With the group gone, the
    // same name now falls through to the type.
    manager->RemoveGroup("NITRO");
    EXPECT_TRUE(manager->FindGroupOrType("nitro", &group, &type));
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(type, manager->FindType("NITRO"));
    // False is the answer only when neither a group nor a type has the name.
    EXPECT_FALSE(manager->FindGroupOrType("NOTHING", &group, &type));
}

TEST_F(PowerupCollection, PatternsFindTheWordAnywhereInANameAndExactNamesOnlyThemselves) {
    // SUPERNITRO is there to show that a trailing star does not mean "begins with": it ends in the
    // word and must still match "nitro*". The expected names are listed in the order of definition
    // here.
    for (const char* name : {"NITRO", "SUPERNITRO", "NITROUS", "MINE"}) Define(name, "CTypeParameters:Set_Duration(1)");
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"nitro*", {"NITRO", "SUPERNITRO", "NITROUS"}},
        {"NITRO", {"NITRO"}},
        {"*", {"NITRO", "SUPERNITRO", "NITROUS", "MINE"}},
        {"rocket*", {}},
    };
    // `found` is new for each case, so a pattern without a match, such as "rocket*", has to leave
    // it empty.
    for (const Case& c : cases) {
        std::vector<CPowerupType*> found;
        manager->FindTypesMatching(c.pattern, &found);
        std::vector<std::string> names;
        for (const CPowerupType* type : found) names.push_back(type->GetName());
        EXPECT_EQ(names, c.names) << c.pattern;
    }
}

TEST_F(PowerupCollection, AGiftTierSkipsExcludedNamesForGoodAndDrawsWithTheRaceGenerator) {
    // Both locals register themselves, and the exclusion needs both: the rules say which
    // categories are excluded, the general data says what each category replaces. They have to
    // live through the draws below.
    TiersApplication application;
    ExcludingRules rules;
    // The category "WEAPONS" replaces ROCKET in gifts (kind 2) and MINE only in pick-ups (kind 1).
    QV::CDataObject list;
    QV::CDataObject* weapons = list.FindOrCreateChild("WEAPONS");
    const char* rows[][3] = {{"ROCKET", "NITRO", nullptr}, {"MINE", "NITRO", nullptr}};
    for (int i = 0; i < 2; ++i) {
        QV::CDataObject* row = weapons->GetOrCreateChildByIndex(static_cast<std::uint32_t>(i + 1));
        // A row has three children, numbered from 1: the name to replace, its substitute and the
        // kind of exclusion. The substitute is what Powerups_ApplyCategoryExclusion returns at the
        // end.
        row->GetOrCreateChildByIndex(1)->SetString(rows[i][0]);
        row->GetOrCreateChildByIndex(2)->SetString(rows[i][1]);
        row->GetOrCreateChildByIndex(3)->SetInt(i == 0 ? kPowerupExcludeGifts : kPowerupExcludeSinglesOnly);
    }
    application.general.GetData().SetSubstitutions(list);
    rules.excluded = {"WEAPONS"};

    // The tier lists ROCKET, MINE and NITRO.
    for (const char* name : {"ROCKET", "MINE", "NITRO"})
        Define(name, "CTypeParameters:Set_Duration(5) CTypeParameters:Add_GiftingTiers(1)");
    ASSERT_EQ(manager->GetGiftingTiers().at(1).size(), 3u);

    std::vector<std::string> drawn;
    // ROCKET counts as excluded for gifts, so it never comes out as a gift and the tier's list
    // loses it for good. After the 50 draws the list holds MINE and NITRO where it held three
    // names.
    for (int i = 0; i < 50; ++i) {
        const CPowerupType* gift = manager->PickGiftForTier(1);
        ASSERT_NE(gift, nullptr);
        drawn.push_back(gift->GetName());
    }
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "ROCKET"), 0);
    EXPECT_GT(std::count(drawn.begin(), drawn.end(), "MINE"), 0) << "excluded only for pick-ups";
    EXPECT_EQ(manager->GetGiftingTiers().at(1), (std::vector<std::string>{"MINE", "NITRO"})) << "left for good";
    // A tier that no type belongs to gives null and draws nothing from another tier.
    EXPECT_EQ(manager->PickGiftForTier(7), nullptr);

    std::string substitute;
    // The same category table asked for pick-ups: MINE, written in lower case here, is replaced by
    // NITRO, although the gift draws above were free to give it.
    EXPECT_TRUE(Powerups_ApplyCategoryExclusion("mine", substitute, kPowerupExcludeSinglesOnly));
    EXPECT_EQ(substitute, "NITRO");
}

TEST_F(PowerupCollection, EveryContentSourceIsReadAndTheHigherVersionOfANameWins) {
    // Two sources, each with a powerups folder; written before they are mounted (the mount indexes them).
    qv_test::TempFolder core{"qv_pup_core"};
    qv_test::TempFolder extra{"qv_pup_extra"};
    // Creates the folders on the way, since each definition lies several levels deep, and closes
    // the file at the end of the statement, before anything reads it.
    const auto write = [](const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    };
    write(core.path / "powerups/Types/NITRO/NITRO.xml",
          "<POWERUP version='1'>CTypeParameters:Set_Duration(1)<EFFECT/></POWERUP>");
    write(extra.path / "powerups/Types/Nitro/NITRO.xml",
          "<POWERUP version='2'>CTypeParameters:Set_Duration(2)<EFFECT/></POWERUP>");
    // The two names cover both directions. NITRO is at version 1 in the first source and 2 in the
    // second, so the later one replaces it; MINE is at 3 and then 1, so the first one stays. This
    // MINE has no EFFECT and still counts as a type.
    write(core.path / "powerups/Types/MINE/MINE.xml", "<POWERUP version='3'>CTypeParameters:Set_Duration(3)</POWERUP>");
    write(extra.path / "powerups/Types/MINE/MINE.xml", "<POWERUP version='1'>CTypeParameters:Set_Duration(9)</POWERUP>");
    write(core.path / "powerups/Groups/Nitro.group.xml",
          "<GROUP><POWERUP_INCLUSION>CPowerupGroupInclusion:Set_Name('NITRO')</POWERUP_INCLUSION></GROUP>");
    // The content system is shared by the whole process. It is enabled here and switched off and
    // shut down at the end, so that the mounted folders do not reach other tests.
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    ASSERT_EQ(qv_Content_AddLooseFolder(core.Path().c_str(), "Data_Core\\Content", true, 1), 0);
    ASSERT_EQ(qv_Content_AddLooseFolder(extra.Path().c_str(), "Data_Extra\\Content", true, 2), 0);
    qv_Content_AddSectionEntry("CONTENT_PATHS", "Data_Core\\Content", "core");
    qv_Content_AddSectionEntry("CONTENT_PATHS", "Data_Extra\\Content", "extra");

    // Reads types and groups from both sources in one call.
    manager->LoadPowerups();
    const CPowerupType* nitro = manager->FindType("nitro");
    const CPowerupType* mine = manager->FindType("MINE");
    ASSERT_TRUE(nitro && mine);
    EXPECT_EQ(nitro->GetVersion(), 2.0f);
    EXPECT_EQ(nitro->parameters.Duration, 2.0f);
    EXPECT_EQ(mine->GetVersion(), 3.0f) << "a lower version read later is discarded";
    EXPECT_EQ(mine->parameters.Duration, 3.0f);
    EXPECT_EQ(manager->GetTypes().size(), 2u);
    // "Nitro.group.xml" is the group NITRO, resolved against the types once they are all read.
    const PowerupGroup* group = manager->FindGroup("NITRO");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetEntries().size(), 1u);
    // The group's file lies in the first source, yet its entry is the type from the second.
    // Resolving before all types were read would have tied it to version 1.
    EXPECT_EQ(group->GetEntries()[0].type, nitro);

    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}

// ---- Collection --------------------------------------------------------------------------------------------

TEST_F(PowerupCollection, OffersAreRefusedQueuedOrFullByKindCapAndPrice) {
    TiersApplication application;
    // A tier is a price and a refund. Set_PriceTier(2) below counts from 1 and so means the second
    // one, 900 and 75.
    application.general.GetData().AddTier(500, 60);
    application.general.GetData().AddTier(900, 75);
    CPowerupType* shield = Define("SHIELD", "CTypeParameters:Set_ActivationCount(4) CTypeParameters:Set_Cap(4) "
                                            "CTypeParameters:Set_Price(50)");
    CPowerupType* timed = Define("TURBO", "CTypeParameters:Set_Duration(5)");
    CPowerupType* tiered = Define("TIERED", "CTypeParameters:Set_ActivationCount(1) CTypeParameters:Set_Cap(1) "
                                            "CTypeParameters:Set_PriceTier(2)");
    CPowerupType* cheap = Define("CHEAP", "CTypeParameters:Set_ActivationCount(1) CTypeParameters:Set_Cap(1) "
                                          "CTypeParameters:Set_Price(4)");
    // A type with an activation count is of the activated kind, the kind that this AI is refused
    // and that a Cap can fill. TURBO, with a duration instead, is neither.
    ASSERT_TRUE(shield && timed && tiered && cheap);
    ASSERT_EQ(shield->GetKind(), kPowerupActivated);
    EXPECT_EQ(tiered->GetFullRefund(), 75) << "an unset Price refunds the tier's second value";

    CVehicle* ai = Driven("ai", kVehiclePlayer_Computer);
    CVehicle* human = Driven("human", kVehiclePlayer_LocalHuman);
    struct Case {
        const char* what;
        CVehicle* car;
        CPowerupType* type;
        bool queued;
        std::vector<int> credits;
    };
    // The human holds each activated type at its Cap.
    Holder(human).AddPowerup(shield, QV::CDataObject());
    // One award is enough to reach the Cap with each of these: SHIELD gives 4 activations with a
    // Cap of 4, the other two give 1 with a Cap of 1.
    Holder(human).AddPowerup(tiered, QV::CDataObject());
    Holder(human).AddPowerup(cheap, QV::CDataObject());
    const Case cases[] = {
        {"an AI and an activated type it may not use", ai, shield, false, {}},
        {"an AI and a timed type", ai, timed, true, {}},
        {"at the Cap: the notice and a fifth of the price", human, shield, false, {10}},
        {"at the Cap with the price from tier 2", human, tiered, false, {75}},
        {"a refund below one credit is not given", human, cheap, false, {}},
        {"not held", human, timed, true, {}},
    };
    for (const Case& c : cases) {
        RecordingOwner& owner = OwnerOf(c.car);
        // The same two owners serve several cases, so their records are cleared to show one offer
        // at a time.
        owner.credits.clear();
        owner.notices.clear();
        // Accepted offers stay queued, since no step runs in between, so each case compares with
        // the count just before it.
        const std::size_t queuedBefore = manager->CountQueuedAwards();
        EXPECT_EQ(c.type->TryCollect(c.car, QV::CDataObject()), c.queued) << c.what;
        EXPECT_EQ(manager->CountQueuedAwards(), queuedBefore + (c.queued ? 1 : 0)) << c.what;
        // SHIELD refunds 50 / 5 = 10. CHEAP would refund 4 / 5, less than one credit, so nothing
        // is paid and no payment of 0 is recorded.
        EXPECT_EQ(owner.credits, c.credits) << c.what;
        // A refused human gets the notice even when no credits follow, as with CHEAP. A refused AI
        // gets neither notice nor credits.
        EXPECT_EQ(owner.notices, c.queued || c.car == ai ? std::vector<int>{} : std::vector<int>{10}) << c.what;
    }
    // The price of an unset Price comes from the tier and stays.
    EXPECT_EQ(tiered->GetPrice(), 900);
    EXPECT_EQ(tiered->parameters.Price, 900);
    EXPECT_EQ(cheap->GetPrice(), 4);
}

TEST_F(PowerupCollection, APermanentPowerupOfAnExclusivityGroupRefusesThatGroupHeldOrNot) {
    CPowerupType* armour = Define("ARMOUR", "CTypeParameters:Set_Duration(5) "
                                            "CTypeParameters:Add_ExclusivityMembership('Body')");
    CPowerupType* spikes = Define("SPIKES", "CTypeParameters:Set_Duration(5) "
                                            "CTypeParameters:Add_ExclusivityMembership('Body') CTypeParameters:Set_Price(20)");
    CPowerupType* nitro = Define("NITRO", "CTypeParameters:Set_Duration(5)");
    CVehicle* car = Driven("car", kVehiclePlayer_LocalHuman);
    ASSERT_TRUE(car->AwardPermanentPowerup("armour"));
    // SPIKES is not held at all; it is refused because the permanent ARMOUR shares its group Body.
    // To the player this is the same as a full powerup: the notice and a fifth of the price, 20 /
    // 5 = 4.
    EXPECT_FALSE(spikes->TryCollect(car, QV::CDataObject()));
    EXPECT_EQ(OwnerOf(car).notices, std::vector<int>{10});
    EXPECT_EQ(OwnerOf(car).credits, std::vector<int>{4});
    EXPECT_TRUE(nitro->TryCollect(car, QV::CDataObject())) << "a type of no exclusivity group is never full";
    (void)armour;
}

TEST_F(PowerupCollection, QueuedAwardsAreGivenAtTheNextStepInQueueOrderAndDroppedWithTheirVehicle) {
    CPowerupType* first = Define("FIRST", "CTypeParameters:Set_Duration(5)");
    CPowerupType* second = Define("SECOND", "CTypeParameters:Set_Duration(5)");
    CVehicle* car = Driven("car", kVehiclePlayer_LocalHuman);
    CVehicle* gone = Driven("gone", kVehiclePlayer_LocalHuman);
    // The type named SECOND goes in first, so the order of the awards can be told apart from the
    // order of definition. Giving by name uses the same queue as TryCollect.
    EXPECT_TRUE(Powerups_GiveByName("second", car, QV::CDataObject()));
    EXPECT_TRUE(first->TryCollect(car, QV::CDataObject()));
    EXPECT_TRUE(first->TryCollect(gone, QV::CDataObject()));
    // An unknown name is refused and queues nothing, which the count of 2 further down depends on.
    EXPECT_FALSE(Powerups_GiveByName("NOTHING", car, QV::CDataObject()));
    EXPECT_TRUE(Holder(car).GetList().empty()) << "nothing is given while collisions are handled";
    // The vehicle removed before the next step takes its queued award with it.
    race.raceVehicles.pop_back();
    // `gone` was made last, so it is the last entry of both lists. It leaves the race's list
    // before it is destroyed, and the three queued awards become two.
    vehicles.pop_back();
    EXPECT_EQ(manager->CountQueuedAwards(), 2u);
    // Stands for the next step: the awards move from the queue to the holder in the order they
    // were queued, and the queue ends empty.
    manager->ProcessQueuedAwards();
    ASSERT_EQ(Holder(car).GetList().size(), 2u);
    EXPECT_EQ(Holder(car).GetList()[0]->GetType(), second);
    EXPECT_EQ(Holder(car).GetList()[1]->GetType(), first);
    EXPECT_EQ(manager->CountQueuedAwards(), 0u);
    EXPECT_EQ(OwnerOf(car).collected, (std::vector<std::string>{"SECOND", "FIRST"})) << "the local human's collection";
}

// The interactive tutorial that follows one car hears of that car's pickups, by name and kind.
class FollowingTutorial : public IInteractiveTutorial {
public:
    // Keeps a copy of each event, so a test can look into it after the award has returned.
    void AddGameplayEvent(const QV::CDataObject& event) override { events.push_back(event); }
    int QueueVehicleEvent(int, std::int32_t) override { return 0; }
    bool FindGameplayEvent(const QV::CDataObject&, QV::CDataObject*) override { return false; }
    void Initialise() override {}
    bool AnyLessonLeft(int) override { return false; }
    void Deactivate() override {}
    void PublishTutorialEnums() override {}
    void SetMainVehicle(CVehicle* vehicle, std::int32_t) override { followed = vehicle; }
    CVehicle* GetMainVehicle() const override { return followed; }
    std::int32_t GetMainPlayerId() const override { return 0; }
    CVehicle* followed = nullptr;
    std::vector<QV::CDataObject> events;
};

class TutorialRace : public core_test::CurrentRaceDouble {
public:
    TutorialRace() : CurrentRaceDouble(4, false) {}
    // The interface asks for a changeable tutorial from a const method, hence the cast. The member
    // itself is not const, so changing it through the pointer is allowed.
    IInteractiveTutorial* GetInteractiveTutorial() const override { return const_cast<FollowingTutorial*>(&tutorial); }
    FollowingTutorial tutorial;
};

TEST_F(PowerupCollection, TheTutorialHearsOfThePickupsOfTheCarItFollows) {
    TutorialRace current;
    CVehicle* followed = Driven("followed", kVehiclePlayer_LocalHuman);
    CVehicle* other = Driven("other", kVehiclePlayer_Computer);
    current.tutorial.SetMainVehicle(followed, 0);
    CPowerupType* turbo = Define("TURBO", "CTypeParameters:Set_Duration(5) CTypeParameters:Set_Scope('PLAYER')");
    // The car that is not followed goes first: the list has to be still empty afterwards, so the
    // one event found later can only come from the followed car.
    turbo->Award(other, QV::CDataObject());
    EXPECT_TRUE(current.tutorial.events.empty());
    turbo->Award(followed, QV::CDataObject());
    ASSERT_EQ(current.tutorial.events.size(), 1u);
    QV::CDataObject& event = current.tutorial.events[0];
    EXPECT_EQ(event.FindChild("id")->GetInt(), 7);
    EXPECT_EQ(event.FindChild("name")->GetString(), "TURBO");
    // The kind travels under the name "nature" and is compared with the type's own answer, not
    // with a fixed number.
    EXPECT_EQ(event.FindChild("nature")->GetInt(), turbo->GetKind());
}

TEST_F(PowerupCollection, AwardsGoWhereTheScopeSaysAndDropTheExclusivityGroup) {
    CVehicle* car = Driven("car", kVehiclePlayer_Computer);
    CPowerupType* global = Define("STORM", "CTypeParameters:Set_Duration(5) CTypeParameters:Set_Scope('GLOBAL')");
    CPowerupType* own = Define("TURBO", "CTypeParameters:Set_Duration(5) CTypeParameters:Set_Scope('PLAYER')");
    CPowerupType* once = Define("CASH", "CTypeParameters:Set_Duration(5) CTypeParameters:Set_Scope('INSTANTANEOUS')");
    // The actions write to script globals, which are nil at first; `or` gives them a starting
    // value, so the same chunk works on the first run and on later ones.
    Action(once, kPowerupActionPickup, u"picked = (picked or 0) + 1 steps = (steps or '') .. 'pickup '");
    // A one-shot powerup also starts and ends on the targets it gathers, then drops, all at once.
    Action(once, kPowerupActionStart, u"steps = (steps or '') .. 'start '");
    Action(once, kPowerupActionEnd, u"steps = (steps or '') .. 'end '");
    Action(once, kPowerupActionDrop, u"steps = (steps or '') .. 'drop'");
    ASSERT_EQ(Eval("return picked"), "nil");

    // The three scopes end in three places: GLOBAL in the manager's own list, PLAYER in the car's
    // holder, and INSTANTANEOUS in no list, because its actions have all run before Award returns.
    EXPECT_NE(global->Award(car, QV::CDataObject()), nullptr);
    EXPECT_EQ(manager->GetGlobalInstances().GetList().size(), 1u);
    EXPECT_NE(own->Award(car, QV::CDataObject()), nullptr);
    EXPECT_EQ(Holder(car).GetList().size(), 1u);
    // Null is no failure here: there is no instance left to return, and the script's steps below
    // show that the award took place.
    EXPECT_EQ(once->Award(car, QV::CDataObject()), nullptr);
    EXPECT_EQ(Holder(car).GetList().size(), 1u) << "a one-shot powerup is not listed";
    EXPECT_EQ(Eval("return picked"), "1");
    EXPECT_EQ(Eval("return steps"), "pickup start end drop");
    EXPECT_TRUE(OwnerOf(car).collected.empty()) << "only the local human's collection is noted";

    // Exclusivity: every instance sharing a group drops, except the same type when it accumulates.
    CPowerupType* red = Define("RED", "CTypeParameters:Set_Duration(5) CTypeParameters:Add_ExclusivityMembership('Paint')");
    CPowerupType* blue = Define("BLUE", "CTypeParameters:Set_Duration(5) CTypeParameters:Set_Accumulate(1) "
                                        "CTypeParameters:Add_ExclusivityMembership('Paint')");
    CPowerupTypeInstance* redHeld = red->Award(car, QV::CDataObject());
    CPowerupTypeInstance* blueHeld = blue->Award(car, QV::CDataObject());
    ASSERT_TRUE(redHeld && blueHeld);
    // The instance is ended by moving its end time to now, not deleted on the spot, which is why
    // redHeld can still be read here.
    EXPECT_EQ(redHeld->endTime, qv_Time_GetMechanicsMs()) << "expired by the award of another of its group";
    const std::int32_t blueEnd = blueHeld->endTime;
    // BLUE shares the group Paint with itself, but it accumulates: the award returns the instance
    // already held and puts its duration of 5 seconds, 5000 ms, on top of the old end time.
    EXPECT_EQ(blue->Award(car, QV::CDataObject()), blueHeld);
    EXPECT_EQ(blueHeld->endTime, blueEnd + 5000) << "the accumulating type stacks instead of dropping";

    // A type without effects is accepted and adds nothing.
    types.push_back(std::make_unique<CPowerupType>(manager.get(), "HOLLOW"));
    EXPECT_EQ(types.back()->Award(car, QV::CDataObject()), nullptr);
}

// A one-shot powerup sounds on the car that picked it up: its ActivateSound, or its SustainSound in its place.
TEST_F(PowerupCollection, AOneShotPowerupSoundsOnTheCarThatPickedItUp) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the audio thread starts in a child, and ThreadSanitizer refuses a fork after the fixture's "
                    "workers started; which sound the award picks is the same code on every build";
#endif
    CVehicle* car = Driven("car", kVehiclePlayer_Computer);
    // Names a sustain sound and no activation sound, so the first award can only play the
    // substitute.
    CPowerupType* once = Define("CASH", "CTypeParameters:Set_Scope('INSTANTANEOUS') CTypeParameters:Set_SustainSound('chime')");
    CPowerupType* silent = Define("QUIET", "CTypeParameters:Set_Scope('INSTANTANEOUS')");
    qv_test::TempFolder folder;
    const std::string wav = folder.Path() + "/chime.wav";
    const std::string bytes = qv_audio_test::SilentWav(22050, 2205);
    qv_test::WriteBytes(wav, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    // The audio system runs in a child process, so its thread and global state end with the child
    // and cannot reach the other tests.
    qv_test::RunInChild([&] {
        qv_audio_test::StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        qvSoundBuffer* sound = qv_Audio_GetSoundBuffer(wav.c_str(), true, false, false, true, false);
        // Ties the name "chime" to this very buffer, so a channel started by name can be
        // recognised below by its buffer pointer.
        qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition("chime"), sound);
        const auto playing = [sound, car] {
            qvAudioSystem* audio = qv_Audio_Get();
            // The audio thread works on the same channel list, so it is counted under the list's
            // lock. A channel counts only if it plays this buffer and also follows this car's
            // lump; a sound played without a place in the world would be missed on purpose.
            qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
            return std::count_if(audio->channels.begin(), audio->channels.end(), [sound, car](const qvSoundChannel* c) {
                return c->buffer == sound && c->followed == car->GetVehicleLump();
            });
        };
        // Goes first, while no channel plays the buffer, so a count of 0 means that nothing was
        // started.
        QV_CHILD_CHECK(silent->Award(car, QV::CDataObject()) == nullptr);
        QV_CHILD_CHECK(playing() == 0) << "neither sound named: nothing plays";
        QV_CHILD_CHECK(once->Award(car, QV::CDataObject()) == nullptr);
        QV_CHILD_CHECK(playing() == 1) << "the sustain sound stands in for the missing activation sound";
        once->parameters.ActivateSound = "chime";
        // The sustain sound now names something undefined, so a second channel can only come from
        // the activation sound. The count reaches 2 because the first channel is still listed.
        once->parameters.SustainSound = "nothing";
        once->Award(car, QV::CDataObject());
        QV_CHILD_CHECK(playing() == 2) << "the activation sound, on the car's lump";
        // Gives back the test's own reference once nothing compares against the buffer any more.
        qv_SoundBuffer_Release(sound);
        qv_audio_test::SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

// ---- Permanent powerups ------------------------------------------------------------------------------------

TEST_F(PowerupCollection, PermanentAwardsStackAndSkipUnknownNamesAndTheFirstOfAPair) {
    CPowerupType* armour = Define("ARMOUR", "CTypeParameters:Set_ActivationCount(1) CTypeParameters:Set_Cap(5)");
    CVehicle* car = Driven("car", kVehiclePlayer_Computer);
    // ARMOUR is added twice and counts once, so the first round of awards gives a single
    // activation, not two. GHOST has no type and stays in the set without ever giving an instance.
    for (const char* name : {"ARMOUR", "GHOST", "ARMOUR"}) car->AddHeldPowerup(name);
    EXPECT_EQ(car->GetHeldPowerups().size(), 2u) << "the names form a set";
    car->AwardPermanentPowerups();
    ASSERT_EQ(Permanent(car).GetList().size(), 1u) << "an unknown name gives nothing";
    CPowerupTypeInstance* held = Permanent(car).GetList()[0].get();
    EXPECT_NE(dynamic_cast<CPermanentPowerupInstance*>(held), nullptr);
    EXPECT_EQ(held->activations, 1);
    // Stacking keeps the one instance and raises its activations, 1 + 1 = 2, within the Cap of 5.
    // That is why `held` is still good afterwards.
    car->AwardPermanentPowerups();
    ASSERT_EQ(Permanent(car).GetList().size(), 1u) << "a second award stacks";
    EXPECT_EQ(held->activations, 2);
    EXPECT_TRUE(Holder(car).GetList().empty());

    // Checked on a vehicle that already holds the powerup: a third round would raise the
    // activations to 3, so a count of 2 shows that it was skipped.
    car->firstOfPair = true;
    car->AwardPermanentPowerups();
    EXPECT_EQ(held->activations, 2) << "the first of a pair awards nothing";
    (void)armour;
}

TEST_F(PowerupCollection, APermanentTimedPowerupRunsPastItsEndAndOnlyWhileTheVehicleIsNotWrecked) {
    CPowerupType* glow = Define("GLOW", "CTypeParameters:Set_Duration(1)");
    Action(glow, kPowerupActionContinuous, u"glowing = (glowing or 0) + 1");
    CVehicle* car = Driven("car", kVehiclePlayer_Computer);
    ASSERT_TRUE(car->AwardPermanentPowerup("GLOW"));
    // From 1040 to 5000 in steps of 40 makes 100 updates, and the continuous action runs once in
    // each, hence "100" below. A duration of one second would have ended long before the last of
    // them.
    for (std::int32_t t = 1040; t <= 5000; t += 40) {
        At(t);
        manager->Update();
    }
    ASSERT_EQ(Permanent(car).GetList().size(), 1u);
    EXPECT_TRUE(Permanent(car).GetList()[0]->active) << "no time-out";
    const std::string ran = Eval("return glowing");
    EXPECT_EQ(ran, "100");

    // A wrecked vehicle's permanent holder is not updated.
    car->GetSystemsDamage()->wreckLevel = 1.0f;
    ASSERT_TRUE(car->IsWrecked());
    At(5040);
    manager->Update();
    // One more update would have made it 101 on a vehicle that is not wrecked.
    EXPECT_EQ(Eval("return glowing"), ran);
}

TEST_F(PowerupCollection, RemovingAllPermanentPowerupsFilesADropEachAndARewindBringsThemBack) {
    Define("ONE", "CTypeParameters:Set_Duration(1)");
    Define("TWO", "CTypeParameters:Set_ActivationCount(2)");
    CVehicle* car = Driven("car", kVehiclePlayer_Computer);
    car->AwardPermanentPowerup("ONE");
    car->AwardPermanentPowerup("TWO");
    At(1200);
    manager->Update();
    ASSERT_EQ(Permanent(car).GetList().size(), 2u);
    // The awards and the step filed events of their own; clearing them leaves the removal's two as
    // the only ones to count.
    qv_DynHistory_Clear();
    At(1240);
    // Without the delete flag the instances leave the list but are kept aside, so that the undo
    // has something to bring back.
    Permanent(car).RemoveAll(false);
    EXPECT_TRUE(Permanent(car).GetList().empty());
    EXPECT_EQ(Permanent(car).CountRemovedKept(), 2u);
    EXPECT_EQ(qv_DynHistory_Count(), 2u) << "one drop event per instance";
    // The rewind to before the removal applies the drop events: both are held again.
    qv_DynHistory_UndoTo(1200);
    At(1200);
    manager->Update();
    EXPECT_EQ(Permanent(car).GetList().size(), 2u);
    EXPECT_EQ(Permanent(car).CountRemovedKept(), 0u);

    // Removed with the delete flag they go at once, with their events.
    At(1280);
    // Nothing is kept aside this time, so this removal cannot be taken back by a rewind.
    Permanent(car).RemoveAll(true);
    EXPECT_TRUE(Permanent(car).GetList().empty());
    EXPECT_EQ(Permanent(car).CountRemovedKept(), 0u);
}

}  // namespace
