// The track's accessories while a race runs: placing them, destroying and re-creating single instances,
// resetting every instance of a type from the level set-up's lists, instances created by name, a full
// reload and the race's clean-up. Marker types load without files of their own; dynamics start-up happens
// once per process, so the case runs in a child.
#include <gtest/gtest.h>

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/services/qv_ServiceActiveData.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/files/io/qv_FileIO.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/ILevelSetup.h"
#include "game/levels/accessories/TrackAccessorySet.h"
#include "game/rules/debris/CDebrisManager.h"
#include "game/core/current_race_double.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

// The level set-up as the track uses it while racing: its two placement lists.
class ListsOnlySetup : public ILevelSetup {
public:
    // Loading and unloading do nothing because the test files its placements with the track
    // directly and fills the lists itself.
    void LoadLevel(CGameTrack&, const LevelSetupRequest&, bool) override {}
    void UnloadLevel() override {}
    // The selector is used as an index into the two lists, so it is checked first and anything
    // else gets null. The test's selectors 7 and 3 end here: the reset then does nothing and the
    // creation by name returns no instance.
    std::vector<AccessorySetupEntry>* GetSetupList(int selector) override {
        return selector == kAccessoryList || selector == kPowerupList ? &lists[selector] : nullptr;
    }
    // The lists belong to the set-up and not to the accessory set, so they outlast a reload, and
    // the instances are made again from them.
    std::vector<AccessorySetupEntry> lists[2];
};
// Borrowed from the track, which owns the set-up. It is valid only while that set-up lives and is
// set again each time the maker runs.
ListsOnlySetup* g_setup = nullptr;

std::unique_ptr<ILevelSetup> MakeSetup(AccessoryPlacementMap&) {
    auto setup = std::make_unique<ListsOnlySetup>();
    // Taken before ownership is handed over. Moving the unique_ptr out does not move the object,
    // so the pointer stays good after the return.
    g_setup = setup.get();
    return setup;
}

// Files a placement with the track under its key and returns a list entry that shares it. Because
// both hold the same object, loading the type through one shows up in the other, as the check on
// Enabled expects. A placement already filed under the key is replaced. The entry is not put on a
// set-up list here; the test does that once the types are loaded.
AccessorySetupEntry Entry(CGameTrack& track, const std::string& key, const std::string& type) {
    auto placement = std::make_shared<CAccessoryPlacement>();
    placement->Name = key;
    placement->TypeName = type;
    placement->Active = true;
    track.GetPlacements()[key] = placement;
    return {placement, key};
}

// The steps build on one another, so their order matters. Three placements use two types:
// destroying and re-creating touches one instance, a reset with reloading loads one type again and
// retires the old one, and the full reload loads both types and empties the retired list. The load
// count therefore rises by 1 and later by 2, whatever the number of instances. Pointers to
// instances and to the set are fetched again after a step that may have replaced them.
TEST(TrackAccessories, InstancesAreDestroyedRecreatedResetAndReloaded) {
    qv_test::TempFolder dir;
    // The child also keeps the changed working directory and the installed set-up maker away from
    // other tests. Inside it the track has a scope of its own, so that it ends, with its
    // instances, before the pool root is destroyed and dynamics shuts down.
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(chdir(dir.Path().c_str()) == 0);
        qv_File_Init();
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0);
        LevelSetup_SetMaker(MakeSetup);
        {
            CGameTrack track;
            track.CreateLevelSetup();
            QV_CHILD_CHECK(g_setup != nullptr);
            const AccessorySetupEntry g1 = Entry(track, "g1", "_gate");
            const AccessorySetupEntry g2 = Entry(track, "g2", "_gate");
            const AccessorySetupEntry s1 = Entry(track, "s1", "_sign");
            for (const auto& entry : {g1, g2, s1}) {
                EXPECT_NE(track.IsTypeLoaded(*entry.placement), nullptr);
                EXPECT_TRUE(entry.placement->Enabled) << "a loaded type enables its placement";
            }
            g_setup->lists[0] = {g1, g2, s1};
            EXPECT_EQ(track.PlaceAccessories(), 0) << "no checkpoints";
            TrackAccessorySet* set = track.GetAccessorySet();
            QV_CHILD_CHECK(set != nullptr);
            for (const char* key : {"g1", "g2", "s1"}) EXPECT_NE(set->FindByName(key), nullptr) << key;

            // A light inside an instance lights the level once it is on the default world's list: once, however
            // often the instances' lights are registered, and gone with its instance.
            QV::World* world = qv_World_GetDefault();
            QV_CHILD_CHECK(world != nullptr);
            EXPECT_TRUE(world->GetLights().empty());
            QV::Lump* lamp = QV::Lump::CreatePointLight(nullptr);
            QV_CHILD_CHECK(set->FindByName("g2")->AppendChild(lamp) == 0);
            track.RegisterAccessoryLights();
            track.RegisterAccessoryLights();
            EXPECT_EQ(world->GetLights(), std::vector<QV::Lump*>{lamp});

            track.DestroyInstance(g1);
            EXPECT_EQ(set->FindByName("g1"), nullptr);
            EXPECT_NE(track.RecreatePlacement(g1), nullptr);
            EXPECT_NE(set->FindByName("g1"), nullptr);

            QV::Lump* sign = set->FindByName("s1");
            track.ResetAccessories(s1, false, 7);
            EXPECT_EQ(set->FindByName("s1"), sign) << "a selector other than 0 or 1 does nothing";
            track.ResetAccessories(s1, false, 0);
            ASSERT_NE(set->FindByName("s1"), nullptr) << "made again";

            const int loads = track.GetAccessoryTypes().GetLoadCount();
            track.ResetAccessories(g1, true, 0);
            EXPECT_EQ(track.GetAccessoryTypes().GetLoadCount(), loads + 1) << "the type is loaded again";
            EXPECT_EQ(track.GetAccessoryTypes().GetRetiredTypes().size(), 1u);
            EXPECT_NE(set->FindByName("g1"), nullptr);
            EXPECT_NE(set->FindByName("g2"), nullptr);
            EXPECT_EQ(qv_DynAccessoryType_OfLump(set->FindByName("g2")), nullptr) << "marker instances have no pool entry";

            auto extra = std::make_shared<CAccessoryPlacement>();
            extra->Name = "n1";
            extra->TypeName = "_sign";
            EXPECT_EQ(track.CreateInstanceByName("n1", extra, 3), nullptr) << "no third list";
            EXPECT_NE(track.CreateInstanceByName("n1", extra, 1), nullptr);
            ASSERT_EQ(g_setup->lists[1].size(), 1u);
            EXPECT_EQ(g_setup->lists[1][0].name, "n1");
            EXPECT_EQ(track.GetPlacements().at("n1"), extra);

            const int before = track.GetAccessoryTypes().GetLoadCount();
            // Whoever holds places that name the instances lets them go first, while they still stand.
            int told = 0;
            bool instancesStood = false;
            track.SetAccessoryReloadListener([&] {
                // Counts the calls, because the listener has to be told once for the whole reload
                // and not once for each of the two types.
                ++told;
                // Compares with the set as it was before the reload and looks an instance up in
                // it. If the track told its listener after tearing down, either half would be
                // false. The lambda refers to locals of the test, so the listener is removed again
                // once the reload has been checked.
                instancesStood = track.GetAccessorySet() == set && set->FindByName("g1") != nullptr;
            });
            // The race's litter names the types' pieces (their types are the items): it is emptied too.
            struct LitterRace : core_test::CurrentRaceDouble {
                LitterRace() : CurrentRaceDouble(3, false) {}
                // The getter is const but hands out a manager that callers change, which is why
                // the member below is mutable.
                CDebrisManager* GetDebrisManager() const override { return &debris; }
                // The test files one piece in it under the address of the sign's lump, used as a
                // key. The reload must bring the filed count back to 0, since that lump is about
                // to go and the key would name nothing.
                mutable CDebrisManager debris{0};
            } race;
            QV::Lump* piece = set->FindByName("s1");
            race.debris.Add(CDebrisManager::kStrengthGiblet, nullptr, reinterpret_cast<DebrisKey>(piece));
            track.ReloadAccessories();
            EXPECT_EQ(race.debris.GetFiledCount(), 0u);
            EXPECT_EQ(told, 1);
            EXPECT_TRUE(instancesStood);
            track.SetAccessoryReloadListener(nullptr);
            EXPECT_EQ(track.GetAccessoryTypes().GetLoadCount(), before + 2) << "both types again";
            EXPECT_TRUE(track.GetAccessoryTypes().GetRetiredTypes().empty());
            set = track.GetAccessorySet();
            for (const char* key : {"g1", "g2", "s1"}) EXPECT_NE(set->FindByName(key), nullptr) << key;

            track.ClearRaceObjects();
            EXPECT_EQ(track.GetAccessorySet(), nullptr);
            EXPECT_TRUE(world->GetLights().empty()) << "the instances' lights went with them";
            EXPECT_EQ(qv_DynPool_GetRoot()->firstChild, nullptr) << "the instances went with the set";
        }
        LevelSetup_SetMaker(nullptr);
        qv_DynPool_DestroyRoot();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
    });
}

// A custom type that counts its resets.
int g_resets = 0;
// The class factory creates this by the name written in the accessory's description, so the test
// never constructs it. Apart from Reset the members give the smallest answer that lets loading go
// through, with 0 for success from both Initialise calls.
class CountingType : public qvDynCustomAccessoryType {
public:
    int Initialise(void*) override { return 0; }
    int Initialise(qvDynAccessoryType*, const char*) override { return 0; }
    void OnInstanceCreated(QV::Lump*, qvDynAccessoryType*, void*) override {}
    void OnInstanceReleased(QV::Lump*) override {}
    void OnNoFreeBody(QV::Lump*) override {}
    bool AllowsJointing(QV::Lump*) override { return true; }
    void Update(void*) override {}
    // The count is kept outside the object because the factory makes the object and the accessory
    // type holds it. It has to read exactly 1 after the track is gone.
    void Reset() override { ++g_resets; }
};

// The race's clean-up resets every listed accessory type, also one the track did not load (a ped's prop).
TEST(TrackAccessories, TheRaceCleanUpResetsEveryListedAccessoryType) {
    qv_test::TempFolder dir;
    // The accessory is written to disk and loaded through the general type list, with no track
    // around yet, so the track cannot know it as one of its own. The clean-up still has to reach
    // it. The count is read after the track's scope has closed, so a second reset from the track's
    // end would show up as 2. The test's reference to the type is released before the pool root is
    // destroyed.
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(chdir(dir.Path().c_str()) == 0);
        qv_File_Init();
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0);
        qvClassFactory::Register<CountingType>("CountingType");
        const std::string folder = dir.Path() + "/prop";
        std::filesystem::create_directories(folder);
        {
            QV::Lump root("prop");
            QV_CHILD_CHECK(root.SaveFile((folder + "/accessory").c_str(), 0, 0) == 0);
        }
        std::ofstream(folder + "/accessory.txt", std::ios::binary)
            << "[APP_DATA]\r\n<CustomAccessoryType>\r\nCountingType\r\n";
        const QV::LumpContext context;
        qvDynAccessoryType* prop = qv_DynAccessoryType_FindOrLoad(folder.c_str(), context);
        QV_CHILD_CHECK(prop != nullptr && prop->customType != nullptr);
        {
            CGameTrack track;
            track.ClearRaceObjects();
        }
        EXPECT_EQ(g_resets, 1);
        prop->Release();
        qv_DynPool_DestroyRoot();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
    });
}

// Naming the level publishes the game audio to the level's scripts as "audio".
TEST(TrackAccessories, NamingTheLevelPublishesTheGameAudioToItsScripts) {
    // The same call is tried without and with a game audio. Without one the global has to stay
    // unset. Once the audio exists, the global is cleared and checked to be empty before the
    // second call, so its reappearance can only come from CreateLevelSetup and not from the
    // audio's own construction. The script hooks are installed first and the active data deleted
    // last, after the track and the audio have gone.
    QV_RUN_IN_CHILD({
        qv_Lua_InstallActiveDataHooks();
        QV_CHILD_CHECK(qv_Service_CreateActiveData() != nullptr);
        QV::CLua* shared = qv_Lua_GetSharedContext();
        QV_CHILD_CHECK(shared != nullptr);
        auto audioIsSet = [shared] {
            QV::CStack stack(*shared);
            // A global that does not exist is pushed as nil, so the top of the stack answers the
            // question either way.
            stack.pushGlobal("audio");
            const bool set = !stack.isNil(-1);
            // The state is shared and the query runs several times, so the pushed value is removed
            // again. The answer is read before this, because the slot is gone afterwards.
            stack.clear();
            return set;
        };
        {
            CGameTrack track;
            track.CreateLevelSetup();  // no game audio: nothing
            QV_CHILD_CHECK(!audioIsSet());
            qvGameAudioSetup audio;
            audio.GetScriptObject().Clear(shared);
            QV_CHILD_CHECK(!audioIsSet());
            track.CreateLevelSetup();
            QV_CHILD_CHECK(audioIsSet()) << "the level's scripts see the game audio";
            audio.GetScriptObject().Clear(shared);
        }
        qv_Service_DeleteActiveData();
        qv_ActiveData_SetScriptHooks(nullptr);
    });
}

}  // namespace
