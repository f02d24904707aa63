// Powerup pick-ups: the description keys, the name's resolution at creation (excluded categories, groups
// before types, network ids, the template's group), who collects a break, and when the pick-up is due back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/core/IGameApplication.h"
#include "game/core/current_race_double.h"
#include "game/core/rules/ICurrentGameRules.h"
#include "game/core/settings/GameSetupData.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/powerups/general/CPowerupGeneralData.h"
#include "game/powerups/general/CPowerupGeneralDataManager.h"
#include "game/powerups/groups/PowerupGroup.h"
#include "game/powerups/instances/CCurrentPowerupInstances.h"
#include "game/powerups/managed/AccessoryInstanceManager.h"
#include "game/powerups/pickups/CPowerupReference.h"
#include "game/powerups/powerup_effects_TestSupport.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "support/temp_folder.h"

namespace {

using qv_powerup_test::PowerupEffectsTest;

// Takes pick-ups from description text to the break that awards them, then checks the award queue,
// the respawn record and the managed instances. The fixture writes powerup types as XML into a
// temporary folder and loads them into the manager, so that a pick-up made next can find them by
// name. The application and rules doubles make themselves current when constructed and hand out
// members that the tests write to. Order matters: types, groups and exclusions go in before the
// pick-up that should see them, and due times are read against a clock set at 10000.
class SetupApplication : public IGameApplication {
public:
    SetupApplication() { IGameApplication::SetInstance(this); }
    ~SetupApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char*, bool, bool) override {}
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}
    GameSetupData* GetGameSetup() override { return &setup; }
    CPowerupGeneralDataManager* GetPowerupGeneralData() override { return &general; }
    // Handed out by pointer, so a test changes the powerups mode by writing here, even between two
    // breaks.
    GameSetupData setup;
    CPowerupGeneralDataManager general;
};

// Declared as a local by the tests that need it: the rules are current from that line to the end
// of the scope, and pick-ups made earlier in the test are resolved without its exclusions.
class RespawnRules : public ICurrentGameRules {
public:
    RespawnRules() { ICurrentGameRules::Set(this); }
    ~RespawnRules() override { ICurrentGameRules::Set(nullptr); }
    void SetUpPlayer(CGameRulesPlayerState*) override {}
    CGameRulesPlayerState* FindPlayer(std::int32_t) override { return nullptr; }
    std::int32_t GetTimerMs() override { return -1; }
    void SetTimerMs(std::int32_t) override {}
    void SetTimerActive(bool) override {}
    void GetGameRaceOption(const char* name, QV::CDataObject* node) override {
        // Answers this one option, and only when there is text to give. Otherwise the node is left
        // as it came, which stands for no excluded category.
        if (std::string(name) == CPowerupManager::kExcludedCategoriesOption && !excluded.empty())
            node->GetOrCreateChildByIndex(1)->SetString(excluded);
    }
    bool GetRespawnPowerups() override { return respawn; }
    bool CanGoNegativeToRepair() override { return true; }
    void RemoveSpecialObject(QV::Lump*) override {}
    bool respawn = false;
    std::string excluded;
};

class PowerupPickups : public PowerupEffectsTest {
protected:
    void SetUp() override {
        qv_File_Init();
        PowerupEffectsTest::SetUp();
        // Milliseconds. Every due time below counts from here: a pick-up with 5 seconds to wait is
        // due at 10000 + 5000 = 15000.
        At(10000);
    }
    void TearDown() override {
        // The race's list is emptied before the vehicles it names are destroyed, so that it is not
        // left naming vehicles that are gone.
        race.raceVehicles.clear();
        vehicles.clear();
        PowerupEffectsTest::TearDown();
    }
    // Writes Types/NAME/NAME.xml and loads it from there; the folder and the file must both carry
    // the type's name. The chunk is script text placed straight inside the POWERUP element, and
    // the type gets one effect with nothing set.
    CPowerupType* Define(const std::string& name, const std::string& chunk) {
        const std::filesystem::path file = content.path / "Types" / name / (name + ".xml");
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before LoadType opens it.
        std::ofstream(file) << "<POWERUP>" << chunk << "<EFFECT/></POWERUP>";
        return manager->LoadType(name, content.Path() + "/Types/");
    }
    // A pick-up made from the description text, its template created.
    std::unique_ptr<CPowerupReference> Pickup(const std::string& description) {
        auto pickup = std::make_unique<CPowerupReference>();
        qvDynCreationParameters parameters{description.c_str(), nullptr};
        // Two steps, each returning 0 on success: the first reads the description text, the second
        // does the creation with no accessory type to supply a template. The parameters hold only
        // a pointer to the text, which the caller's string keeps alive through both.
        EXPECT_EQ(pickup->Initialise(&parameters), 0);
        EXPECT_EQ(pickup->Initialise(nullptr, ""), 0);
        return pickup;
    }
    // The vehicle's body lump names the vehicle (as a loaded vehicle's lumps do).
    CVehicle* Owned(const char* name, int kind) {
        CVehicle* car = Car(name, {0, 0, 0}, kind);
        // Both fields are needed to get from a lump back to its vehicle: the owner is the object,
        // and the owner type says that it is a vehicle. Without them a break by this car would
        // find no collector.
        car->GetVehicleLump()->owner = car;
        car->GetVehicleLump()->ownerType = kVehicleLumpOwnerType;
        return car;
    }

    qv_test::TempFolder content{"qv_pickups"};
    SetupApplication application;
    core_test::CurrentRaceDouble current{3, false};
    // Its name travels into the award data as "lump_name", and respawn records keep its address,
    // so it is a member that outlives the pick-ups made in a test.
    QV::Lump pickupLump{"pup_nitro_01"};
};

TEST_F(PowerupPickups, TheDescriptionKeysAndTheNamesResolution) {
    Define("NITRO", "CTypeParameters:Set_Duration(5)");
    // The lower-case name in the text comes back as "NITRO", so it matches the type whatever case
    // the description uses.
    auto plain = Pickup("type nitro\nrespawn_time 7.5\nrespawn_if_not_collected_by_human_player 1\n");
    EXPECT_EQ(plain->GetPowerupName(), "NITRO");
    EXPECT_EQ(plain->GetResolvedType(), manager->FindType("NITRO"));
    EXPECT_EQ(plain->GetResolvedGroup(), nullptr);
    EXPECT_NE(plain->GetResolvedType()->GetNetworkId(), 0);
    EXPECT_EQ(plain->GetRespawnTime(), 7.5f);
    EXPECT_TRUE(plain->GetRespawnIfNotCollectedByHuman());

    auto defaults = Pickup("");
    EXPECT_EQ(defaults->GetRespawnTime(), -1.0f) << "no respawn unless the text says";
    EXPECT_FALSE(defaults->GetRespawnIfNotCollectedByHuman());
    // With no type line there is no name to look up, and creation still succeeds with nothing
    // resolved.
    EXPECT_EQ(defaults->GetResolvedType(), nullptr);

    // A group of the name wins over the type.
    const std::filesystem::path groupFile = content.path / "NITRO.xml";
    std::ofstream(groupFile) << "<G><POWERUP_INCLUSION>CPowerupGroupInclusion:Set_Name('NITRO')</POWERUP_INCLUSION></G>";
    // Stops the test on failure: with no group loaded, the comparison below would be null against
    // null and pass without proving anything.
    ASSERT_NE(manager->LoadGroup("NITRO", groupFile.string()), nullptr);
    auto grouped = Pickup("type Nitro\n");
    EXPECT_EQ(grouped->GetResolvedGroup(), manager->FindGroup("NITRO"));
    // A name resolves to a group or to a type, not to both, even though the type NITRO is still
    // loaded.
    EXPECT_EQ(grouped->GetResolvedType(), nullptr);

    // A type of an excluded category takes the substitute at creation.
    Define("ROCKET", "CTypeParameters:Set_Duration(5)");
    RespawnRules rules;
    rules.excluded = "WEAPONS";
    QV::CDataObject list;
    // The list is keyed by category, then by row. In a row, child 1 is the type to replace, child
    // 2 its substitute and child 3 the condition under which the row applies.
    QV::CDataObject* row = list.FindOrCreateChild("WEAPONS")->GetOrCreateChildByIndex(1);
    row->GetOrCreateChildByIndex(1)->SetString("ROCKET");
    row->GetOrCreateChildByIndex(2)->SetString("NITRO");
    row->GetOrCreateChildByIndex(3)->SetInt(kPowerupExcludeSinglesOnly);
    application.general.GetData().SetSubstitutions(list);
    // The group has to go first. The substitute's name is NITRO, and with the group still loaded
    // it would win again and leave the resolved type null.
    manager->RemoveGroup("NITRO");
    auto substituted = Pickup("type rocket\n");
    // The pick-up's own name changes along with the resolved type: "rocket" is read as ROCKET, its
    // category is excluded, and the row turns it into NITRO.
    EXPECT_EQ(substituted->GetPowerupName(), "NITRO");
    EXPECT_EQ(substituted->GetResolvedType(), manager->FindType("NITRO"));
}

TEST_F(PowerupPickups, TheTemplateJoinsThePickupGroup) {
    Define("NITRO", "CTypeParameters:Set_Duration(5)");
    qvDynAccessoryType type{};
    QV::Lump* root = new QV::Lump("pickup");
    QV::Lump* child = new QV::Lump("shine");
    root->AppendChild(child);
    type.templateLump = root;
    CPowerupReference pickup;
    qvDynCreationParameters parameters{"type NITRO\n", nullptr};
    pickup.Initialise(&parameters);
    pickup.Initialise(&type, "");
    EXPECT_EQ(Lump_GetGroup(root), CPowerupReference::kPickupGroup);
    // The group is set on the whole hierarchy and not just on the root, so a child lump of the
    // template is covered too.
    EXPECT_EQ(Lump_GetGroup(child), CPowerupReference::kPickupGroup);
    // The type outlives the lumps in this scope, so it lets go of the template before the template
    // is deleted.
    type.templateLump = nullptr;
    delete root;
}

TEST_F(PowerupPickups, WhoCollectsABreakAndWhenThePickupComesBack) {
    Define("NITRO", "CTypeParameters:Set_Duration(5)");
    struct Case {
        const char* what;
        const char* description;
        int kind;
        std::int32_t mode;
        bool networked;
        // A networked race keeps the full respawn time: 5 seconds stay 5000 where the same case
        // offline gives 2500.
        bool rulesRespawn;
        bool collected;
        std::int32_t dueIn;  // -1: no respawn
    };
    // The factor 0.5 counts only in the respawn mode offline: 5000 * 0.5 = 2500. The human-only
    // flag brings the pick-up back after a computer player even in the no-respawn mode, unscaled
    // at 5000, and keeps it away after a human even in the respawn mode. When the rules decide, a
    // yes gives the unscaled 5000. Computer players and cops collect nothing, yet their breaks can
    // still start a respawn.
    const Case cases[] = {
        {"computer player, human-only flag", "respawn_time 5\nrespawn_if_not_collected_by_human_player 1\n",
         kVehiclePlayer_Computer, kQvPowerupsNoRespawn, false, false, false, 5000},
        {"computer player, human-only flag, scaled", "respawn_time 5\nrespawn_if_not_collected_by_human_player 1\n",
         kVehiclePlayer_Computer, kQvPowerupsRespawn, false, false, false, 2500},
        {"human, respawn mode, scaled", "respawn_time 5\n", kVehiclePlayer_LocalHuman, kQvPowerupsRespawn, false,
         false, true, 2500},
        {"human, respawn mode, networked", "respawn_time 5\n", kVehiclePlayer_LocalHuman, kQvPowerupsRespawn, true,
         false, true, 5000},
        {"human, human-only flag", "respawn_time 5\nrespawn_if_not_collected_by_human_player 1\n",
         kVehiclePlayer_LocalHuman, kQvPowerupsRespawn, false, false, true, -1},
        {"human, never", "respawn_time -1\n", kVehiclePlayer_LocalHuman, kQvPowerupsRespawn, false, false, true, -1},
        {"human, no-respawn mode", "respawn_time 5\n", kVehiclePlayer_LocalHuman, kQvPowerupsNoRespawn, false, false,
         true, -1},
        {"human, the rules decide yes", "respawn_time 5\n", kVehiclePlayer_LocalHuman, CPowerupReference::kRulesDecideMode,
         false, true, true, 5000},
        {"human, the rules decide no", "respawn_time 5\n", kVehiclePlayer_LocalHuman, CPowerupReference::kRulesDecideMode,
         false, false, true, -1},
        {"cop", "respawn_time 5\n", kVehiclePlayer_Police, kQvPowerupsRespawn, false, false, false, 2500},
    };
    current.balancing.spPowerupRespawnFactor = 0.5f;
    RespawnRules rules;
    // The race's managed instances bring the pick-up back.
    AccessoryInstanceManager instances;
    AccessoryInstanceManager::SetCurrent(&instances);
    for (const Case& c : cases) {
        // All cases break the same lump, so an instance left by an earlier case would be found
        // again and fail the cases that expect no respawn.
        instances.Clear();
        application.setup.raceOptions.powerupsMode = c.mode;
        race.networked = c.networked;
        rules.respawn = c.rulesRespawn;
        CVehicle* car = Owned(c.what, c.kind);
        auto pickup = Pickup(std::string("type NITRO\n") + c.description);
        // The queue is not processed between cases and keeps growing, so the check is on the
        // difference that this one break makes.
        const std::size_t before = manager->CountQueuedAwards();
        pickup->OnBroken(&pickupLump, car->GetVehicleLump());
        EXPECT_EQ(manager->CountQueuedAwards(), before + (c.collected ? 1 : 0)) << c.what;
        const PowerupRespawnRecord& record = pickup->GetRespawnRecord();
        EXPECT_EQ(record.pending, c.dueIn >= 0) << c.what;
        if (c.dueIn >= 0) {
            // For a scaled case this is 10000 + 2500 = 12500, while the collection time stays at
            // the moment of the break.
            EXPECT_EQ(record.respawnTime, 10000 + c.dueIn) << c.what;
            EXPECT_EQ(record.collectionTime, 10000) << c.what;
            EXPECT_EQ(record.lump, &pickupLump) << c.what;
        }
        // The record alone does not bring the pick-up back: the current manager must hold an
        // instance for the same lump, due at the same time, exactly when the record is pending.
        const CAccessoryManagedInstance* respawn = instances.Find(&pickupLump);
        EXPECT_EQ(respawn != nullptr, c.dueIn >= 0) << c.what;
        if (respawn) {
            EXPECT_EQ(respawn->GetKind(), kManagedInstanceRespawning) << c.what;
            EXPECT_EQ(respawn->GetDueTime(), record.respawnTime) << c.what;
        }
    }
    // The manager is a local, so it stops being the current one before it goes out of scope.
    AccessoryInstanceManager::SetCurrent(nullptr);
}

// A pick-up whose breakable replaces it hears one break twice: the replacement tells its body broke free
// into pieces, then the step tells the same break. It is one collection; a break at a later time is
// another.
TEST_F(PowerupPickups, ABreakToldByTheReplacementAndTheStepCollectsOnce) {
    Define("NITRO", "CTypeParameters:Set_Duration(5)");
    application.setup.raceOptions.powerupsMode = kQvPowerupsRespawn;
    CVehicle* car = Owned("car", kVehiclePlayer_LocalHuman);
    auto pickup = Pickup("type NITRO\n");
    qvPhysicsObject pickupBody;
    pickupBody.lump = &pickupLump;
    qvPhysicsObject carBody;
    carBody.lump = car->GetVehicleLump();

    pickup->OnBreakFree(&pickupBody, &carBody);
    // Still at 10000, the time of the break-free call, so this is taken as the same break. The
    // next step contact comes at 10040 and counts as a new one.
    pickup->OnStepContact(&pickupBody, &carBody, 0);
    EXPECT_EQ(manager->CountQueuedAwards(), 1u);
    At(10040);
    pickup->OnStepContact(&pickupBody, &carBody, 0);
    EXPECT_EQ(manager->CountQueuedAwards(), 2u) << "a step's break later on is a break of its own";
    // The bodies only borrowed these lumps, which belong to the fixture and the car, and they let
    // go of them before they are destroyed.
    pickupBody.lump = carBody.lump = nullptr;
}

TEST_F(PowerupPickups, WreckedVehiclesAndForeignLumpsAndPickupsNamingNothing) {
    Define("NITRO", "CTypeParameters:Set_Duration(5)");
    Define("OWNBODY", "CTypeParameters:Set_Duration(5) CTypeParameters:Set_DisallowInheritedCollisions(true)");
    application.setup.raceOptions.powerupsMode = kQvPowerupsRespawn;
    // Keeps respawn times unscaled, so that "respawn_time 2" gives 10000 + 2000 = 12000 at the end
    // of the test.
    current.balancing.spPowerupRespawnFactor = 1.0f;
    CVehicle* car = Owned("car", kVehiclePlayer_LocalHuman);
    QV::Lump* part = new QV::Lump("bumper");
    car->GetVehicleLump()->AppendChild(part);

    auto own = Pickup("type OWNBODY\nrespawn_time 1\n");
    own->OnBroken(&pickupLump, part);
    EXPECT_EQ(manager->CountQueuedAwards(), 0u) << "a lump below the body is not the vehicle's own";
    own->OnBroken(&pickupLump, car->GetVehicleLump());
    EXPECT_EQ(manager->CountQueuedAwards(), 1u) << "the car body collects";
    // Empties the queue and turns the award into an instance in the car's holder. Each later count
    // of 0 or 1 relies on the queue having been processed before it.
    manager->ProcessQueuedAwards();
    const auto* holder = dynamic_cast<const CCurrentPowerupInstances*>(car->GetPowerupHolder());
    ASSERT_EQ(holder->GetList().size(), 1u);
    const QV::CDataObject* name = holder->GetList()[0]->GetAwardData().FindPath("lump_name");
    ASSERT_NE(name, nullptr) << "the award carries the pick-up's lump name";
    EXPECT_EQ(name->GetString(), "pup_nitro_01");

    auto any = Pickup("type NITRO\nrespawn_time 1\n");
    any->OnBroken(&pickupLump, part);
    EXPECT_EQ(manager->CountQueuedAwards(), 1u) << "any lump of the vehicle collects an ordinary type";
    // The bumper has no owner of its own, so the vehicle is found by going up to the body lump it
    // hangs from.
    EXPECT_EQ(CPowerupReference::FindCollector(part), car);

    manager->ProcessQueuedAwards();
    // A towed trailer's contact collects for the vehicle towing it, but not a type for the body alone.
    At(11000);
    // The later clock tells a renewal from the first award: NITRO collected at 10000 would end at
    // 15000, the renewed one ends at 16000.
    CVehicle* trailer = Owned("trailer", kVehiclePlayer_Passive);
    ASSERT_TRUE(car->LinkTowedVehicle(trailer));
    any->OnBroken(&pickupLump, trailer->GetVehicleLump());
    EXPECT_EQ(manager->CountQueuedAwards(), 1u);
    own->OnBroken(&pickupLump, trailer->GetVehicleLump());
    EXPECT_EQ(manager->CountQueuedAwards(), 1u);
    manager->ProcessQueuedAwards();
    EXPECT_TRUE(dynamic_cast<const CCurrentPowerupInstances*>(trailer->GetPowerupHolder())->GetList().empty());
    // Still two entries, OWNBODY and NITRO: collecting a type already held renewed its instance
    // and added none.
    ASSERT_EQ(holder->GetList().size(), 2u);
    EXPECT_EQ(holder->GetList()[1]->GetType()->GetName(), "NITRO");
    EXPECT_EQ(holder->GetList()[1]->endTime, 11000 + 5000) << "the trailer's NITRO renewed the car's";
    car->UnlinkTowedVehicle();
    // The clock goes back so that the last due time is again counted from 10000.
    At(10000);

    car->GetSystemsDamage()->wreckLevel = 1.0f;
    any->OnBroken(&pickupLump, car->GetVehicleLump());
    EXPECT_EQ(manager->CountQueuedAwards(), 0u) << "a wrecked vehicle collects nothing";
    EXPECT_TRUE(any->GetRespawnRecord().pending) << "and the pick-up still comes back";

    // No contact, and a pick-up naming nothing: nothing collected, the respawn rules as ever.
    auto nothing = Pickup("type GHOST\nrespawn_time 2\n");
    // Repaired first, so that the missing award below comes from the unknown name and the missing
    // contact, not from the wreck.
    car->GetSystemsDamage()->wreckLevel = 0.0f;
    nothing->OnBroken(&pickupLump, car->GetVehicleLump());
    nothing->OnBroken(&pickupLump, nullptr);
    EXPECT_EQ(manager->CountQueuedAwards(), 0u);
    EXPECT_EQ(nothing->GetRespawnRecord().respawnTime, 12000);
    // Taken out of the car's lump before it is deleted, so that the car is not left with a child
    // that is gone.
    part->Detach();
    delete part;
}

}  // namespace
