// Setting keys and indexed keys, the profile setting accessors, and the race set-up settings over the
// settings store.
#include "core_test_support.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/settings/SettingKey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Works the key out from the text without going through the named accessors, so it can serve as
// the expected value for them and as the way to reach a property by name.
SettingKey KeyOf(const char* name) {
    std::uint32_t key = 0;
    qv_CrcKey_FromName(&key, name);
    return key;
}

TEST(SettingKeys, KeysAreTheStoreKeysOfTheirNamesAndContinuePieceByPiece) {
    // Every accessor gives its own name's key, the key the property store and the menus use.
    std::size_t index = 0;
// The list file expands this once per name. The accessor's identifier is also its text, and index
// moves on with each entry, so kNames must follow the order of the list.
#define QV_SETTING(name) \
    EXPECT_EQ(SettingKeys::name(), KeyOf(#name)) << #name; \
    EXPECT_STREQ(SettingKeys::kNames[index++], #name);
#include "game/core/settings/SettingKeyNames.def"
#undef QV_SETTING
    // Catches a name table that is longer than the list, which the checks per entry would not
    // notice.
    EXPECT_EQ(index, SettingKeys::kNameCount);

    // A key can be continued from where it stopped: "le" followed by "vel" gives the key of
    // "level" without the first part's text. The append changes key itself as well as returning
    // it.
    SettingKey key = KeyOf("le");
    EXPECT_EQ(PropKey_AppendText(key, "vel"), SettingKeys::level());
    const SettingKey before = key;
    EXPECT_EQ(PropKey_AppendText(key, ""), before);
    EXPECT_EQ(PropKey_AppendText(key, nullptr), before);
    EXPECT_NE(KeyOf("Level"), SettingKeys::level()) << "names are compared byte for byte";

    SettingKey indexed = KeyOf("player");
    // The inner call returns a reference to indexed, so the number is added to the same key. The
    // pieces "player", "[", 3 and "]" end as the key of "player[3]".
    PropKey_AppendInt(PropKey_AppendText(indexed, "["), 3);
    EXPECT_EQ(PropKey_AppendText(indexed, "]"), KeyOf("player[3]"));
    // Zero is the key of no text at all, so appending to it gives the key of the appended text
    // alone. A negative number adds its minus sign first: -12 counts as the three characters
    // "-12".
    SettingKey negative = 0;
    EXPECT_EQ(PropKey_AppendInt(negative, -12), KeyOf("-12"));
    EXPECT_EQ(SettingKey_Compute("", 0), 0u);
}

// An accessor of this test's own, made the way the list's accessors are, so that its first use is here.
QV_DEFINE_SETTING_KEY(FreshTestKey, "fresh_test_setting")

TEST(SettingKeys, AnAccessorComputesItsKeyOnceAndHandsOutTheSameStorage) {
    // Two threads racing for a first use still compute once.
    const std::uint64_t before = SettingKey_ComputeCount();
    const SettingKey* first = nullptr;
    const SettingKey* second = nullptr;
    // Either thread may get there first; the one that comes second must receive the finished key
    // from the same storage.
    std::thread other([&] { first = &FreshTestKey(); });
    second = &FreshTestKey();
    // first is written by the other thread, so it may be read only after this join.
    other.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(&FreshTestKey(), first);
    EXPECT_EQ(*first, KeyOf("fresh_test_setting"));
    // The count covers the whole process and other tests add to it, so only the difference means
    // anything. It also shows that the later calls to the accessor didn't compute again.
    EXPECT_EQ(SettingKey_ComputeCount() - before, 1u);
}

TEST(ProfileSettings, ValuesAreFoundOrMadeAndConvertedByType) {
    QV::CDataObject options;
    QV::CDataObject slot;

    EXPECT_EQ(PlayerProfile_GetMasterVolume(options), 0);
    // FindPath without its second argument doesn't make a node, so a result here can only come
    // from the getter above.
    const QV::CDataObject* made = options.FindPath("master_volume");
    ASSERT_NE(made, nullptr) << "reading makes the node";
    EXPECT_EQ(made->GetType(), QV::CDataObject::kTable);

    // Each case stores into a fresh tree and reads the result back as text, which lets integers,
    // floats, flags and strings share one table.
    struct Case {
        const char* what;
        std::function<void(QV::CDataObject&)> store;
        std::function<std::string(QV::CDataObject&)> read;
        std::string expected;
    };
    // Formats both the value read and the value expected, so the number of decimals can't make
    // them differ.
    auto number = [](double value) { return std::to_string(value); };
    // Fractions are cut toward zero, not rounded: 2.7 gives 2 and -2.7 gives -2. Where a case
    // reads the type of a node, the text holds its number: 1 for an integer and 2 for a double.
    const Case cases[] = {
        {"double 2.7 as int", [](QV::CDataObject& r) { r.FindPath("difficulty", true)->SetDouble(2.7); },
         [](QV::CDataObject& r) { return std::to_string(ProfileSlot_GetDifficulty(r)); }, "2"},
        {"double -2.7 as int", [](QV::CDataObject& r) { r.FindPath("difficulty", true)->SetDouble(-2.7); },
         [](QV::CDataObject& r) { return std::to_string(ProfileSlot_GetDifficulty(r)); }, "-2"},
        {"bool true as int", [](QV::CDataObject& r) { r.FindPath("slot", true)->SetBool(true); },
         [](QV::CDataObject& r) { return std::to_string(ProfileSlot_GetSlot(r)); }, "1"},
        {"int 5 as bool", [](QV::CDataObject& r) { r.FindPath("music_enabled", true)->SetInt(5); },
         [](QV::CDataObject& r) { return std::to_string(PlayerProfile_GetMusicEnabled(r)); }, "1"},
        {"text as bool", [](QV::CDataObject& r) { r.FindPath("music_enabled", true)->SetText("true"); },
         [](QV::CDataObject& r) { return std::to_string(PlayerProfile_GetMusicEnabled(r)); }, "0"},
        // The tree refuses a value that is not finite (saved text could not give it back): the node keeps
        // what it held, an empty table that reads false.
        {"NaN refused", [](QV::CDataObject& r) {
             r.FindPath("music_enabled", true)->SetDouble(std::numeric_limits<double>::quiet_NaN());
         },
         [](QV::CDataObject& r) { return std::to_string(PlayerProfile_GetMusicEnabled(r)); }, "0"},
        {"int as float", [](QV::CDataObject& r) { r.FindPath("safe_border_x", true)->SetInt(3); },
         [&](QV::CDataObject& r) { return number(ProfileSlot_GetSafeBorderX(r)); }, number(3.0)},
        {"float written as a double", [](QV::CDataObject& r) { ProfileSlot_SetSafeBorderY(r, 0.25f); },
         [](QV::CDataObject& r) { return std::to_string(r.FindPath("safe_border_y")->GetType()); }, "2"},
        {"int over text", [](QV::CDataObject& r) {
             // The node holds text first, so the setter has to replace the type along with the
             // value.
             r.FindPath("gamma", true)->SetText("bright");
             ProfileSlot_SetGamma(r, 7);
         },
         [](QV::CDataObject& r) {
             const QV::CDataObject* node = r.FindPath("gamma");
             return std::to_string(node->GetType()) + ":" + std::to_string(node->GetInt());
         },
         "1:7"},
        {"text round trip", [](QV::CDataObject& r) { ProfileSlot_SetCar(r, "Ratmobile"); },
         [](QV::CDataObject& r) { return ProfileSlot_GetCar(r); }, "Ratmobile"},
        {"null text stores empty", [](QV::CDataObject& r) { ProfileSlot_SetBloodColour(r, nullptr); },
         [](QV::CDataObject& r) { return "[" + ProfileSlot_GetBloodColour(r) + "]"; }, "[]"},
        {"text of a node never set as text", [](QV::CDataObject& r) { r.FindPath("car", true)->SetInt(4); },
         [](QV::CDataObject& r) { return "[" + ProfileSlot_GetCar(r) + "]"; }, "[]"},
        {"bool round trip", [](QV::CDataObject& r) { PlayerProfile_SetAutoSwitchPowerup(r, true); },
         [](QV::CDataObject& r) { return std::to_string(PlayerProfile_GetAutoSwitchPowerup(r)); }, "1"},
        {"table reads neutral", [](QV::CDataObject& r) { r.FindPath("peds_killed", true); },
         [](QV::CDataObject& r) { return std::to_string(ProfileSlot_GetPedsKilled(r)); }, "0"},
    };
    for (const Case& c : cases) {
        // A new root for each case, since several of them use the same setting name and would
        // otherwise see each other's values.
        QV::CDataObject root;
        c.store(root);
        EXPECT_EQ(c.read(root), c.expected) << c.what;
    }
    ProfileSlot_SetDriver(slot, "Max");
    ProfileSlot_SetTriadTokens(slot, 3);
    // This one name is stored with a capital letter, unlike the other settings in this test.
    EXPECT_EQ(slot.FindPath("Driver")->GetString(), "Max");
    EXPECT_EQ(slot.FindPath("triad_tokens")->GetInt(), 3);
}

class RaceSettings : public ::testing::Test {
protected:
    // The set-up functions take no store as an argument; they reach it through the application. A
    // test can therefore take the store away by clearing this pointer.
    RaceSettings() { application.settings = &store; }
    // Gives null for a property that doesn't exist and makes none, which is how the tests prove
    // that something was never written. SetS32 goes through getProperty instead, which makes the
    // property when needed.
    CZorvProperty* Property(const char* name) { return store.findProperty(KeyOf(name)); }
    void SetS32(const char* name, std::int32_t value) { store.getProperty(KeyOf(name))->setS32(value); }

    // Declared before the application, which holds a pointer to it, so the store is destroyed
    // last.
    CZorvProperties store;
    core_test::TestApplication application;
};

TEST_F(RaceSettings, PlayerSlotsAreZeroBasedAndOnlyPlayersZeroToThreeHaveOne) {
    struct Case {
        std::int32_t player;
        const char* key;
        std::int32_t stored;
        std::int32_t expected;
    };
    // Player 2 reads "player3_slot", and the stored slot counts from one: 3 gives 2. Values of
    // zero or less come back unchanged, so 0 stays 0 and -5 stays -5. A player outside 0 to 3
    // gives -1.
    for (const Case& c : {Case{2, "player3_slot", 3, 2}, Case{2, "player3_slot", 0, 0}, Case{2, "player3_slot", -5, -5},
                          Case{0, "player1_slot", 1, 0}, Case{3, "player4_slot", 4, 3}, Case{4, nullptr, 0, -1},
                          Case{-1, nullptr, 0, -1}}) {
        // The players without a slot have no property name, so nothing is stored for them.
        if (c.key) SetS32(c.key, c.stored);
        EXPECT_EQ(GameSetup_GetPlayerSlot(c.player), c.expected) << c.player << " " << c.stored;
    }
    // Asking for players -1 and 4 must not have made properties under the neighbouring names.
    EXPECT_EQ(Property("player0_slot"), nullptr);
    EXPECT_EQ(Property("player5_slot"), nullptr);
}

TEST_F(RaceSettings, LocalPlayerCarsAreOneInANetworkSession) {
    struct Case {
        std::int32_t stored;
        bool session;
        std::int32_t expected;
    };
    // Outside a session a positive count is cut to one, so 7 gives 1, while 0 and -3 come back as
    // stored. In a session the answer is 1 even with 0 stored.
    for (const Case& c : {Case{0, false, 0}, Case{7, false, 1}, Case{1, false, 1}, Case{-3, false, -3}, Case{0, true, 1}}) {
        store.getProperty(KeyOf("in_network_session"))->setBool(c.session);
        SetS32("number_player_cars", c.stored);
        EXPECT_EQ(Game_GetLocalPlayerCarCount(), c.expected) << c.stored << " " << c.session;
    }
    // This relies on the last row above, which leaves the session flag set and a stored count of
    // 0. A new row at the end would change what is tested here.
    GameSetup_SetNumberPlayerCars(2);
    EXPECT_EQ(Property("number_player_cars")->getS32(), 0) << "not changed during a network session";
    store.getProperty(KeyOf("in_network_session"))->setBool(false);
    GameSetup_SetNumberPlayerCars(2);
    EXPECT_EQ(Property("number_player_cars")->getS32(), 2);
}

TEST_F(RaceSettings, SettersWriteTypedPropertiesAndGettersReadThem) {
    GameSetup_SetLevel("docks");
    GameSetup_SetRace("docks_race_1");
    GameSetup_SetNumberAICars(5);
    // Above 2147483647, the largest signed 32-bit value, so the credit survives only if it is kept
    // unsigned all the way.
    GameSetup_SetStartingCredit(4000000000u);
    GameSetup_SetRepairs(true);
    GameSetup_SetCarsOnMap(true);
    GameSetup_SetPowerups("respawn");
    EXPECT_EQ(GameSetup_GetLevel(), "docks");
    EXPECT_EQ(GameSetup_GetRace(), "docks_race_1");
    EXPECT_EQ(GameSetup_GetNumberAICars(), 5);
    EXPECT_EQ(Property("level")->getType(), kQvPropertyType_Text);
    EXPECT_EQ(Property("starting_credit")->getType(), kQvPropertyType_U32);
    EXPECT_EQ(Property("starting_credit")->getU32(), 4000000000u);
    EXPECT_TRUE(Property("repairs")->getBool());
    EXPECT_TRUE(Property("cars_on_map")->getBool());
    EXPECT_STREQ(Property("powerups")->getText(), "respawn");
    // Replaces the text with a number under the same name. The getter doesn't convert it to "3".
    SetS32("race", 3);
    EXPECT_EQ(GameSetup_GetRace(), "") << "a property without text reads empty";

    GameSetupData setup;
    // The member setters keep two copies in step: the field in the setup and the property in the
    // store.
    setup.SetEnvironment("night");
    setup.SetGameType("classic");
    EXPECT_EQ(setup.environment, "night");
    EXPECT_STREQ(Property("environment")->getText(), "night");
    EXPECT_STREQ(Property("game_type")->getText(), "classic");

    GameSetup_UpdateOnlineStatus();
    // The update writes the property even when the answer is no, so false is told apart from never
    // set.
    ASSERT_NE(Property("steam_online_enabled"), nullptr);
    EXPECT_FALSE(Property("steam_online_enabled")->getBool()) << "no platform services: offline";

    // Without a store nothing is written and reads are empty.
    application.settings = nullptr;
    GameSetup_SetLevel("other");
    EXPECT_EQ(GameSetup_GetLevel(), "");
    EXPECT_EQ(Game_GetLocalPlayerCarCount(), 0);
    // The slot of a valid player falls back to 0 here, not to the -1 that marks a player without a
    // slot.
    EXPECT_EQ(GameSetup_GetPlayerSlot(0), 0);
}

TEST(GameSetupData, ListsPairUpAndSlotsAreIndependentValues) {
    GameSetupData setup;
    const std::vector<std::string> cars = {"Ratmobile", "Hearse", "Bus"};
    const std::vector<std::string> paints = {"rust", "black"};
    // Pairing stops at the shorter list: three cars and two paints give two opponents, and "Bus"
    // is left out.
    EXPECT_TRUE(setup.SetOpponents(&cars, &paints));
    ASSERT_EQ(setup.opponents.size(), 2u);
    EXPECT_EQ(setup.opponents[1].carName, "Hearse");
    EXPECT_EQ(setup.opponents[1].paintJob, "black");
    // A missing list is reported with false and also empties the opponents set before, so none of
    // them carry over.
    EXPECT_FALSE(setup.SetOpponents(nullptr, &paints));
    EXPECT_TRUE(setup.opponents.empty());

    setup.SetStealworthyCars({"MyCar", "bus"});
    EXPECT_TRUE(setup.IsStealworthyCar("MyCar"));
    // Names match whatever their case, so the listed "bus" is found as "BUS". A null name is
    // simply not in the list.
    EXPECT_TRUE(setup.IsStealworthyCar("BUS"));
    EXPECT_FALSE(setup.IsStealworthyCar("Hearse"));
    EXPECT_FALSE(setup.IsStealworthyCar(nullptr));

    // A new setup and a new slot hold defined values.
    const GameSetupData fresh;
    EXPECT_EQ(fresh.raceOptions.startingCredit, 0u);
    EXPECT_FALSE(fresh.raceOptions.peds || fresh.raceOptions.cops || fresh.raceOptions.sky);
    EXPECT_EQ(fresh.raceOptions.powerupsMode, kQvPowerupsOff);
    EXPECT_EQ(fresh.raceOptions.menuReturn, kQvMenuReturnCareer);
    EXPECT_EQ(fresh.maxAiTriad[2], 1);
    GameSetupSlot slot;
    EXPECT_EQ(slot.type, kQvSlotFree);
    EXPECT_EQ(slot.paintJob, "default");
    for (std::int32_t value : slot.trailing) EXPECT_EQ(value, 0);

    slot.type = kQvSlotHuman;
    slot.name = u"Max";
    slot.narrowName = "Max";
    slot.playerNumber = 2;
    slot.localOrder = 1;
    slot.car = "Ratmobile";
    slot.trailing[4] = 99;
    // The slot is filled before it is copied, so the checks cover the text, the numbers and the
    // trailing array alike. The copy is then changed in its name and in trailing[4], and the
    // source must keep u"Max" and 99.
    GameSetupSlot copy = slot;
    EXPECT_EQ(copy.trailing[4], 99);
    EXPECT_EQ(copy.playerNumber, 2);
    EXPECT_EQ(copy.car, "Ratmobile");
    copy.name[0] = u'W';
    copy.trailing[4] = 1;
    EXPECT_EQ(slot.name, u"Max") << "copies share nothing";
    EXPECT_EQ(slot.trailing[4], 99);
}

}  // namespace
