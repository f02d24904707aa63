// The game setup info: the car list read from the vehicle folders and fed to the car lot, and the
// checksum of the scripts parsed while the tuning parameter objects are built.
#include "engine/content/front/qv_Content.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/SettingKey.h"
#include "game/frontend/CGameSetupInfo.h"
#include "game/frontend/ScriptChecksum.h"
#include "game/frontend/carlot/CLuaCarLotManager.h"
#include "game/profile/CGameStats.h"
#include "game/profile/CProfile.h"
#include "game/profile/PlayerProfileStats.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CRecoveryParameters.h"
#include "game/tuning/tuning_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

// A content system with "[Vehicles]" naming a loose vehicles folder of the test's.
class CarList : public ::testing::Test {
protected:
    // Each test gets its own content system. TearDown undoes the content part in reverse and also
    // clears the in-memory zip archives, so that nothing one test mounted is seen by the next.
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
    }
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        qv_ZipMemoryArchives_Clear();
    }
    // The tests lay out their car folders first and mount afterwards. A failed ASSERT_EQ only
    // leaves this helper, so the calling test runs on and fails at its own checks.
    void MountVehicles() {
        ASSERT_EQ(qv_Content_AddLooseFolder(m_dir.Path().c_str(), "Data_Core\\Content", true, 1), 0);
        qv_Content_AddSectionEntry("Vehicles", "Data_Core\\Content\\Vehicles", "vehicles");
    }
    // The four bytes written are no real car. That is enough, because a folder is judged by the
    // name of the file it holds and not by what is in it.
    void Car(const std::string& folder, const char* file = "car.cnt") {
        WriteBytes(m_dir / ("Vehicles/" + folder + "/" + file), "lump");
    }

    TempFolder m_dir;
};

// Seven folders go in and four cars come out. "Empty" has no car file, while "WHEELS" and
// "Trailers" are left out although they hold one. "Trail", "W" and "wheels_extra" stay, so the
// excluded names must match as a whole and not as a prefix in either direction.
TEST_F(CarList, EveryVehicleFolderWithACarFileIsACar) {
    Car("Ratmobile", "CAR.CNT");
    Car("WHEELS");
    Car("wheels_extra");  // a car whose name starts like a shared folder
    Car("Trailers");
    Car("Trail");
    Car("W");
    Car("Empty", "notes.txt");
    MountVehicles();

    CGameSetupInfo setup;
    setup.ScanCarList(true, false);
    std::vector<std::string> names;
    for (const GameSetupCarEntry& car : setup.carList) names.push_back(car.name);
    // The order in which folders are listed is not part of the rule, so the names are sorted
    // before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"RATMOBILE", "TRAIL", "W", "WHEELS_EXTRA"}));

    const auto ratmobile = std::find_if(setup.carList.begin(), setup.carList.end(),
                                        [](const GameSetupCarEntry& car) { return car.name == "RATMOBILE"; });
    ASSERT_NE(ratmobile, setup.carList.end());
    // Only the car's name is put in upper case. The path keeps the folder's own spelling, and the
    // model path ends in a lower-case "car.cnt" although the file was written as "CAR.CNT".
    EXPECT_EQ(ratmobile->path, "Vehicles\\Ratmobile");
    EXPECT_EQ(ratmobile->modelPath, "[Vehicles]\\Ratmobile\\car.cnt");

    // Without rescan the list stays as it is.
    Car("Hearse");
    // The new folder is already on the disk, so a count of 5 here would mean that the folders were
    // read again.
    setup.ScanCarList(false, false);
    EXPECT_EQ(setup.carList.size(), 4u);
}

TEST_F(CarList, TheFeedHandsEachCarOnceAndEndsWithTheList) {
    CGameSetupInfo empty;
    empty.ResetCarLotFeed();
    EXPECT_TRUE(empty.FeedNextCarToCarLot()) << "an empty list is handed over at once";

    Car("Ratmobile");
    Car("Hearse");
    Car("Bus");
    MountVehicles();
    CGameSetupInfo setup;
    setup.ScanCarList(true, false);
    ASSERT_EQ(setup.carList.size(), 3u);
    setup.ResetCarLotFeed();
    std::vector<bool> results;
    // The call that hands over the last car already returns true, so three cars take three calls
    // and not a fourth one to learn that the list is done.
    for (int i = 0; i < 3; ++i) results.push_back(setup.FeedNextCarToCarLot());
    EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(setup.FeedNextCarToCarLot());
    // The extra call above returned true without moving the position past the size of the list.
    EXPECT_EQ(setup.carLotFeed, 3u);

    // Feeding the whole list at once (a save-slot reload) leaves the feed at its end.
    setup.ResetCarLotFeed();
    // The first argument keeps the list as it is, the second feeds all of it to the car lot. The
    // feed was reset just before, so the true below can only come from this call.
    setup.ScanCarList(false, true);
    EXPECT_TRUE(setup.FeedNextCarToCarLot());
}

TEST_F(CarList, TheStatisticsAreBuiltFromTheCarListAndCountTheUnlockedCars) {
    core_test::TestApplication application;
    PlayerProfile::CPDManager profiles;
    application.profileManager = &profiles;
    PlayerProfile::CProfile* profile = profiles.Fetch({0, u"", 1});
    Car("Ratmobile");
    Car("Hearse");
    Car("Bus");
    MountVehicles();
    CGameSetupInfo setup;
    // The application borrows the statistics that the setup info owns, and the pointer is set
    // before they are built.
    application.gameStats = setup.GetGameStats();
    setup.ScanCarList(true, true);
    setup.InitialiseGameStats();
    CGameStats& stats = *setup.GetGameStats();
    EXPECT_EQ(stats.GetStatTable().size(), 69u);
    EXPECT_EQ(stats.FindChallenge(24)->GetTargets(), std::vector<std::int32_t>{3}) << "the initial cars are the list's";
    // The expected count is asked from the car lot's own filter, so the check holds whatever
    // number of the three cars starts unlocked.
    EXPECT_EQ(PlayerProfile_GetStatValue(profile->GetPlayerNode(), "cars_unlocked_only"),
              static_cast<std::int32_t>(setup.GetCarLot()->GetFilteredCars({kCarLotFilterMinProgress}).size()));
    // Building a second time must replace the achievements: if they were added again, the count
    // would be 58 and not 29.
    setup.InitialiseGameStats();
    EXPECT_EQ(stats.GetAchievementCount(), 29u) << "a rebuild files each achievement once";
    // The setup info is declared after the application and so is destroyed first. Without this
    // line the application would be left with a pointer to statistics that are gone.
    application.gameStats = nullptr;
}

class ScriptChecksums : public qv_tuningtest::TuningTest {
protected:
    // A new setup info is used for each build, so no checksum is carried over from the one before.
    // The checks are EXPECT because an ASSERT cannot be used in a function that returns a value.
    std::uint32_t BuildChecksum() {
        CGameSetupInfo setup;
        setup.CreateParameterObjects();
        EXPECT_NE(setup.GetGameParameters(), nullptr);
        EXPECT_NE(setup.GetRecoveryParameters(), nullptr);
        EXPECT_EQ(qv_GetLuaFileLoadedHook(), nullptr) << "the hook is removed after the build";
        return setup.scriptChecksum;
    }
};

TEST_F(ScriptChecksums, TheChecksumCoversTheParameterScriptsParsedDuringTheBuild) {
    Script("CGameParameters.lua", "CGameParameters:Set_DefaultGlobalGravity(12)\n");
    Script("CRecoveryParameters.lua", "CRecoveryParameters:Set_MinTilt(30)\n");
    const std::uint32_t first = BuildChecksum();
    EXPECT_EQ(BuildChecksum(), first) << "same scripts, same checksum";

    Script("CRecoveryParameters.lua", "CRecoveryParameters:Set_MinTilt(31)\n");
    const std::uint32_t changed = BuildChecksum();
    EXPECT_NE(changed, first);

    // Only scripts parsed while a checksum is open count.
    Script("late.lua", "y = 2\n");
    // Parses one script outside any build. Whether it counts depends only on a checksum being open
    // at the time of the call.
    auto parseLate = [&] {
        QV::CStack stack(Lua());
        Lua().parseFile(stack.getState(), "late.lua");
    };
    ScriptChecksum during;
    parseLate();
    const std::uint32_t withLate = during.Finish();
    ScriptChecksum after;
    const std::uint32_t empty = after.Finish();
    // "after" is finished by now, so this parse must not change what its second Finish returns.
    parseLate();
    EXPECT_NE(withLate, empty);
    EXPECT_EQ(after.Finish(), empty);
    EXPECT_EQ(empty, ScriptChecksum().Finish());
    // The late script was parsed between the builds and leaves no trace in the next one.
    EXPECT_EQ(BuildChecksum(), changed);
}

TEST_F(ScriptChecksums, TheScriptsCountInTheOrderStuntsGameRecovery) {
    // Scripts that set no parameter, so that they can also be run outside the build.
    Script("CSlickStuntParameters.lua", "stunts_read = 1\n");
    Script("CGameParameters.lua", "game_read = 2\n");
    Script("CRecoveryParameters.lua", "recovery_read = 3\n");
    const std::uint32_t built = BuildChecksum();
    // The same three files parsed by hand in that order give the same checksum; another order does not.
    auto parsed = [&](std::initializer_list<const char*> files) {
        ScriptChecksum checksum;
        for (const char* file : files) {
            QV::CStack stack(Lua());
            Lua().parseFile(stack.getState(), file);
        }
        return checksum.Finish();
    };
    EXPECT_EQ(built, parsed({"CSlickStuntParameters", "CGameParameters", "CRecoveryParameters"}));
    EXPECT_NE(built, parsed({"CGameParameters", "CRecoveryParameters", "CSlickStuntParameters"}));
}

// The first load builds the parameter objects and the rules' parameters, which then follow the menus'
// starting credit.
TEST_F(ScriptChecksums, TheFirstLoadBuildsTheOwnedObjectsOnce) {
    Script("CGameParameters.lua", "CGameParameters:Set_DefaultGlobalGravity(12)\n");
    Script("CRecoveryParameters.lua", "CRecoveryParameters:Set_MinTilt(30)\n");
    CZorvProperties store;
    core_test::TestApplication application;
    application.settings = &store;
    CGameSetupInfo setup;
    setup.LoadFromProfile(true, false);
    ASSERT_NE(setup.GetGameParameters(), nullptr);
    ASSERT_NE(setup.GetRulesParameters(), nullptr);
    const std::uint32_t checksum = setup.scriptChecksum;
    // Differing from the checksum of no scripts at all shows that the parameter scripts were
    // counted during the load.
    EXPECT_NE(checksum, ScriptChecksum().Finish());
    CGameParameters* parameters = setup.GetGameParameters();
    setup.LoadFromProfile(false, true);
    EXPECT_EQ(setup.GetGameParameters(), parameters) << "a reload keeps them";
    EXPECT_EQ(setup.scriptChecksum, checksum);

    store.getProperty(SettingKeys::starting_credit())->setU32(2500);
    // The test delivers the change itself, and one call must update both the race options and the
    // rules' parameter.
    setup.OnPropertyChanged(store.findProperty(SettingKeys::starting_credit()));
    EXPECT_EQ(setup.raceOptions.startingCredit, 2500u);
    EXPECT_EQ(setup.GetRulesParameters()->at("starting_credit")->getU32(), 2500u);
}

}  // namespace
