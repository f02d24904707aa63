// The race order list as the menus see it: the items' properties, the order flags, the token table and
// leader cue of "race_order_lua_hud", and the Lua object's life as a script meets it (a real Lua state
// stands for the menus' one).
#include <gtest/gtest.h>

#include "engine/network/qv_NetworkPlayer.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/core_test_support.h"
#include "game/core/current_race_double.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/core/network_link_double.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/SettingKey.h"
#include "game/hud/controller/CInGameHud.h"
#include "game/hud/HudLua.h"
#include "game/hud/elements/CRaceOrderLuaHud.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/states/RaceStates.h"
#include "game/rules/properties/RecordedProperties.h"

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "game/audio/CGameAudio.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Racing is switched on by the started flag alone, apart from the in-progress state given to the
// base, so a test decides when the leader cue falls due. The false makes this a race outside a
// network session.
class StartedRace : public core_test::CurrentRaceDouble {
public:
    StartedRace() : CurrentRaceDouble(RaceState_InProgress, false) {}
    bool IsRacingStarted() const override { return started; }
};

class RaceOrder : public ::testing::Test {
protected:
    // The settings and the menus' Lua state have to be in place before Race or a test builds the
    // list: its properties are read back from settings, and its global appears in lua.
    void SetUp() override {
        application.settings = &settings;
        Hud_SetMenusLua(&lua);
    }
    // The teardown runs against the order of construction, as the list refers to the hud and the
    // hud was built on the players. The menus' state is withdrawn after the list, whose end takes
    // its global out of that state.
    void TearDown() override {
        order.reset();
        hud.reset();
        players.reset();
        Hud_SetMenusLua(nullptr);
        // The setup member is destroyed before application, so the pointer is cleared rather than
        // left to dangle.
        application.gameSetup = nullptr;
    }
    // Builds one participant for each kind, then the players, the hud and the list. The list is
    // not initialised here, which leaves a test free to do that itself or to drop the list. Pass
    // at most one human, since a human gets local order 0 whatever its place.
    void Race(std::vector<std::int32_t> kinds) {
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            GameSetupSlot slot;
            slot.type = kinds[i];
            // One character holds the digit, so index 0 gives P1 and index 2 gives P3; the scheme
            // reaches as far as P9.
            slot.name = u"P" + std::u16string(1, static_cast<char16_t>(u'1' + i));
            slot.shortName = slot.name;
            slot.localOrder = kinds[i] == kQvSlotHuman ? 0 : -1;
            slot.playerNumber = static_cast<std::int32_t>(i + 1);
            setup.participants.push_back(slot);
        }
        // CreatePlayers takes no arguments, so the participants have to be reachable through the
        // application before it is called.
        application.gameSetup = &setup;
        players = std::make_unique<CGamePlayerManager>();
        players->CreatePlayers();
        hud = std::make_unique<CInGameHud>(players.get());
        hud->CreateAnnouncers(players->GetAllPlayers());
        order = std::make_unique<CRaceOrderLuaHud>(*hud);
    }
    // The index counts from 0 in the manager's list and is not the player's id; the item
    // properties and the Lua calls use GetId instead.
    CGamePlayer& Player(std::size_t n) { return *players->GetAllPlayers()[n]; }
    void Set(std::size_t n, const char* name, std::int32_t value) {
        RecordedProperties_SetS32(Player(n).GetProperties(), RecordedProperties_Key(name), value);
    }
    // The result is null for a name that has not been written. Tests that dereference it directly
    // rely on Initialise having written the item first.
    CZorvProperty* Find(const std::string& name) const {
        return settings.findProperty(SettingKey_Compute(name.c_str(), name.size()));
    }
    bool OrderFlagged() const {
        const CZorvProperty* flag = Find("race_order_list_invalidate");
        // Three cases read as not flagged: no property, a property without a type, as ClearFlag
        // leaves it, and a stored false.
        return flag && flag->getType() != 0 && flag->getBool();
    }
    // Plays the menu's part of consuming the flag. After it, a raised flag can only come from a
    // later call on the list.
    void ClearFlag() {
        for (const char* name : {"race_order_list", "race_order_list_invalidate"})
            if (CZorvProperty* flag = Find(name)) flag->setTypeNone();
    }
    // Runs a chunk in the menus' state: "" or the error text.
    std::string Run(const std::string& text) {
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        const int base = lua_gettop(L);
        std::string error;
        // Both a failed load and a failed call leave their message on top of the stack, so one
        // read serves both. It is copied into the string before lua_settop drops the value that
        // owns the text.
        if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, base);
        return error;
    }
    // Run discards what a chunk returns, so the value travels through the global result. tostring
    // turns a nil expression into the text nil. If the chunk fails, the expectation reports it and
    // the value read is the one left by an earlier call.
    std::string Global(const std::string& expression) {
        EXPECT_EQ(Run("result = tostring(" + expression + ")"), "");
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        lua_getglobal(L, "result");
        std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(nil)";
        lua_pop(L, 1);
        return value;
    }

    // Members are destroyed from the last to the first, so the settings outlive the application
    // that points to them.
    CZorvProperties settings;
    core_test::TestApplication application;
    // The session's players outlive the menus' state, which gives back the references its values hold.
    QV::NetworkPlayer sessionPlayers[2];
    QV::CLua lua;
    GameSetupData setup;
    std::unique_ptr<CGamePlayerManager> players;
    std::unique_ptr<CInGameHud> hud;
    std::unique_ptr<CRaceOrderLuaHud> order;
};

TEST_F(RaceOrder, InitialiseWritesEveryPlayersItemAndTheList) {
    Race({kQvSlotHuman, 3, 2});
    order->Initialise();
    // The local human gets state 2 and the other two kinds get 1. The expected values follow the
    // list's order, while the property names carry the ids.
    const std::int32_t states[] = {2, 1, 1};
    for (std::size_t n = 0; n < 3; ++n) {
        const std::string i = std::to_string(Player(n).GetId());
        EXPECT_EQ(Find("race_order_item_state[" + i + "]")->getS32(), states[n]) << i;
        EXPECT_EQ(std::u16string(Find("race_order_item_name[" + i + "]")->getWideString()), Player(n).GetDisplayNameText());
        EXPECT_STREQ(Find("race_order_item_image[" + i + "]")->getString(), "default_side.img");
        EXPECT_TRUE(Find("race_order_item_invalidate[" + i + "]")->getBool());
    }
    EXPECT_TRUE(OrderFlagged());
    EXPECT_TRUE(order->IsActive());
}

TEST_F(RaceOrder, AnEmptyRaceStillFlagsItsList) {
    Race({});
    order->Initialise();
    EXPECT_TRUE(OrderFlagged());
}

// Two players swapping places flag the list once; the tokens hand the new order out, which settles it.
TEST_F(RaceOrder, ASwapFlagsTheListUntilTheTokensAreTaken) {
    Race({kQvSlotHuman, 3});
    order->Initialise();
    // The players had no position at set-up. Going from none to 1 and 2 keeps them in the same
    // order, and the order is what the list compares, so the update below raises nothing.
    Set(0, "position", 1);
    Set(1, "position", 2);
    ClearFlag();
    order->UpdateAll(*hud);
    EXPECT_FALSE(OrderFlagged()) << "the order handed out at set-up holds";
    Set(0, "position", 2);
    Set(1, "position", 1);
    order->UpdateAll(*hud);
    EXPECT_TRUE(OrderFlagged());
    const auto tokens = order->GetRaceOrderTokens();
    // The pairs stay in the manager's player order and are not sorted by position: the first
    // player comes first although it now runs second.
    EXPECT_EQ(tokens, (std::vector<std::pair<std::int32_t, std::int32_t>>{{Player(0).GetId(), 2}, {Player(1).GetId(), 1}}));
    ClearFlag();
    order->UpdateAll(*hud);
    EXPECT_FALSE(OrderFlagged());
    // A player without a position reads -1 and never moves the order.
    RecordedProperties_Erase(Player(1).GetProperties(), RecordedProperties_Key("position"));
    EXPECT_EQ(order->GetRaceOrderTokens()[1].second, -1);
    order->SetActive(false);
    // The flag was cleared above and has stayed down, so if it were up after this update, the
    // inactive list would have raised it.
    Set(0, "position", 1);
    order->UpdateAll(*hud);
    EXPECT_FALSE(OrderFlagged()) << "an inactive list flags nothing";
}

// While the race runs and has started, the first leader cue is due: the list is flagged every frame
// until a tokens call in which some player's position equals its rank.
TEST_F(RaceOrder, TheFirstLeaderCueKeepsTheListFlagged) {
    StartedRace race;
    race.started = true;
    Race({kQvSlotHuman, 3});
    order->Initialise();
    // These positions keep the set-up order, so a swap cannot be what raises the flag in the loop;
    // only the pending cue can.
    Set(0, "position", 1);
    Set(1, "position", 2);
    for (int frame = 0; frame < 3; ++frame) {
        ClearFlag();
        order->UpdateAll(*hud);
        EXPECT_TRUE(OrderFlagged()) << frame;
    }
    order->GetRaceOrderTokens();
    EXPECT_TRUE(order->IsFoxCuePending()) << "no position matched a rank";
    // The match does not have to be the leader's: the second player, with position 2 and rank 2,
    // settles the cue while the first still has no rank.
    Set(1, "rank", 2);
    order->GetRaceOrderTokens();
    EXPECT_FALSE(order->IsFoxCuePending());
    ClearFlag();
    order->UpdateAll(*hud);
    EXPECT_FALSE(OrderFlagged());
}

// A local human taking the lead is called out with "fox_lead" on the interface emitter; a computer
// player's lead is not.
TEST_F(RaceOrder, OnlyALocalHumansLeadIsCalledOut) {
    qv_test::TempFolder folder;
    const std::string wav = folder.Path() + "/lead.wav";
    const std::string bytes = qv_audio_test::SilentWav(22050, 22050);
    qv_test::WriteBytes(wav, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    // The audio system and its manual clock are process-wide, so they live in a child and leave
    // the other tests alone. Checks inside use QV_CHILD_CHECK, as a failed EXPECT there would be
    // recorded in the child's own results.
    qv_test::RunInChild([&] {
        qv_audio_test::StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        qvSoundBuffer* lead = qv_Audio_GetSoundBuffer(wav.c_str(), false, false, false, true, false);
        // The cue's definition gets this buffer as its variation, so finding the buffer on a
        // channel is enough to recognise the cue.
        qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition(CRaceOrderLuaHud::kFoxLeadSound), lead);
        {
            CGameAudio game;
            // The cue counts as called out when slot 0 of the announcer holds a channel playing
            // the lead buffer; an empty slot gives no channel and reads as false.
            const auto calledOut = [&game, lead] {
                const qvSoundChannel* channel = qv_AudioEmitter_GetSlotChannel(&game.GetAnnouncer(), 0);
                return channel && channel->buffer == lead;
            };
            StartedRace race;
            race.started = true;
            Race({kQvSlotHuman, 3});
            order->Initialise();
            for (std::size_t n = 0; n < 2; ++n) {
                Set(n, "position", static_cast<std::int32_t>(n + 1));
                Set(n, "rank", static_cast<std::int32_t>(n + 1));
            }
            order->GetRaceOrderTokens();
            QV_CHILD_CHECK(calledOut()) << "the human leads";
            // Without this the first cue would still sit in slot 0 and the next check would find
            // it there.
            qv_AudioEmitter_Clear(&game.GetAnnouncer());
            Set(0, "position", 2);
            Set(1, "position", 1);
            order->GetRaceOrderTokens();
            QV_CHILD_CHECK(!calledOut()) << "the computer player took the lead";
            // The human drops to second and returns, so this tokens call meets a lead taken anew
            // rather than one still held.
            Set(0, "position", 1);
            Set(1, "position", 2);
            order->GetRaceOrderTokens();
            QV_CHILD_CHECK(calledOut()) << "the human leads again";
            // The list, hud and players go while the game audio and the race double still exist;
            // both of those end with this scope.
            order.reset();
            hud.reset();
            players.reset();
        }
        qv_SoundBuffer_Release(lead);
        // The clock is manual and does not run on by itself, so sleeping has to move it before the
        // audio system is shut down.
        qv_audio_test::SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

TEST_F(RaceOrder, StatesFollowTheirPrecedence) {
    Race({kQvSlotHuman, 3});
    order->Initialise();
    RecordedProperties_SetBool(Player(1).GetProperties(), RecordedProperties_Key("hud_highlight"), true);
    order->UpdateAll(*hud);
    EXPECT_EQ(Find("race_order_item_state[" + std::to_string(Player(1).GetId()) + "]")->getS32(), 3);
    // The highlight stays set, so both conditions hold at once and state 5 can only come from
    // precedence over 3.
    Player(1).SetRaceCompleted(true);
    order->UpdateAll(*hud);
    EXPECT_EQ(Find("race_order_item_state[" + std::to_string(Player(1).GetId()) + "]")->getS32(), 5)
        << "completed comes before highlighted";
    EXPECT_EQ(CRaceOrderLuaHud::StateOf(Player(0)), 2);
}

// In a network race a player whose leave was told shows state 6 above everything else; the list hands
// the scripts the race players' network players, each value holding a reference of its own.
TEST_F(RaceOrder, ANetworkRaceShowsWhoLeftAndHandsOutItsPlayers) {
    core_test::CurrentRaceDouble race(RaceState_InProgress, true);
    race_test_support::FakeNetwork network;
    for (std::uint32_t id = 0; id < 2; ++id) {
        NetworkRacePlayer entry;
        entry.record = &sessionPlayers[id];
        entry.id = id;
        entry.local = id == 0;
        entry.name = id == 0 ? "Ann" : "Bo";
        entry.vehicle = "van";
        std::strcpy(sessionPlayers[id].name, entry.name.c_str());
        network.racePlayers.push_back(entry);
    }
    // The link is installed just while the players are created, so they come from the network's
    // race players and not from a game setup. Removing it again prepares the first StateOf check,
    // which needs no network game.
    NetworkGameLink_Install(&network);
    players = std::make_unique<CGamePlayerManager>();
    players->CreatePlayers();
    NetworkGameLink_Remove(&network);
    // This must stop the test on a wrong count, because Player(1) below indexes the list without a
    // check.
    ASSERT_EQ(players->GetAllPlayers().size(), 2u);
    hud = std::make_unique<CInGameHud>(players.get());
    hud->CreateAnnouncers(players->GetAllPlayers());
    order = std::make_unique<CRaceOrderLuaHud>(*hud);
    order->Initialise();
    CGamePlayer& bo = Player(1);
    bo.SetRaceCompleted(true);
    // State 6 needs three things together: an installed link, a race in session and the player
    // among those who left. The checks below take away the link, then the session, and each time
    // the completed state 5 shows through.
    network.left.push_back(&sessionPlayers[1]);

    EXPECT_EQ(CRaceOrderLuaHud::StateOf(bo), 5) << "no network game: a leave is not looked for";
    NetworkGameLink_Install(&network);
    order->UpdateAll(*hud);
    EXPECT_EQ(Find("race_order_item_state[" + std::to_string(bo.GetId()) + "]")->getS32(), 6);
    EXPECT_EQ(CRaceOrderLuaHud::StateOf(Player(0)), 2);
    race.session = false;
    EXPECT_EQ(CRaceOrderLuaHud::StateOf(bo), 5) << "outside the session";
    NetworkGameLink_Remove(&network);

    const std::string number = std::to_string(bo.GetId());
    // The link is already removed here, so the lookup works from the players themselves. Two calls
    // for the same player give two values, hence two references on Bo's record and none on Ann's.
    EXPECT_EQ(Run("a = race_order_lua_hud:get_network_player(" + number + ") "
                  "b = race_order_lua_hud:get_network_player(" + number + ") "
                  "assert(a:get_ascii_name() == 'Bo' and b:get_ascii_name() == 'Bo')"),
              "");
    EXPECT_EQ(sessionPlayers[1].GetLuaReferences(), 2);
    EXPECT_EQ(sessionPlayers[0].GetLuaReferences(), 0);
    // Dropping the globals is not enough: the references are given back when the collector
    // finalises the values, so a full collection is forced before counting.
    EXPECT_EQ(Run("a = nil b = nil collectgarbage('collect')"), "");
    EXPECT_EQ(sessionPlayers[1].GetLuaReferences(), 0);
}

// The Lua object: its global lives as long as the element; the binding's messages name the class; the
// token table is keyed by player number.
TEST_F(RaceOrder, TheLuaObjectLivesWithTheElement) {
    Race({kQvSlotHuman, 3});
    order->Initialise();
    Set(0, "position", 2);
    Set(1, "position", 1);
    EXPECT_EQ(Global("race_order_lua_hud ~= nil"), "true");
    EXPECT_EQ(Run("local t = race_order_lua_hud:get_race_order_tokens() "
                  "assert(t[" + std::to_string(Player(0).GetId()) + "] == 2 and t[" + std::to_string(Player(1).GetId()) +
                  "] == 1)"),
              "");
    EXPECT_EQ(Global("race_order_lua_hud:get_network_player(99)"), "nil");
    // With a dot, Lua passes true where the object belongs, so the binding finds no object to
    // call.
    EXPECT_NE(Run("race_order_lua_hud.set_active(true)")
                  .find("Attempt to call null object (did you type '.' instead of ':') method set_active in class "
                        "RaceOrderLuaHud?"),
              std::string::npos);
    EXPECT_NE(Run("race_order_lua_hud:set_active(true, 1)")
                  .find("call parameter mismatch - too many or too few a parameter count declared, method set_active in "
                        "class RaceOrderLuaHud"),
              std::string::npos);
    EXPECT_EQ(Run("race_order_lua_hud:set_active(false)"), "");
    EXPECT_FALSE(order->IsActive());
    // A second reference keeps the Lua value alive past the element, which the last check needs
    // once the global is gone.
    EXPECT_EQ(Run("kept = race_order_lua_hud"), "");
    order.reset();
    EXPECT_EQ(Global("race_order_lua_hud"), "nil");
    // The binding empties a released object's cell: a kept reference reaches no freed element.
    const std::string kept = Run("kept:set_active(true)");
    EXPECT_NE(kept.find("Attempt to call null object"), std::string::npos) << kept;
}

// The controller makes the list with the race's other elements, and its global goes with them.
TEST_F(RaceOrder, TheControllerMakesAndDestroysTheList) {
    Race({kQvSlotHuman});
    // The fixture's own list goes first, so that the global seen below can only be the one
    // published by the controller's list.
    order.reset();
    hud->CreateElements();
    EXPECT_EQ(Global("race_order_lua_hud ~= nil"), "true");
    EXPECT_EQ(Global("type(minimap_definition)"), "function") << "the set-up registers the levels' minimap call";
    // The second call replaces the first list, and the old one's removal must not take the new
    // one's global with it.
    hud->CreateElements();
    EXPECT_EQ(Global("race_order_lua_hud ~= nil"), "true") << "a second set-up publishes the new list";
    hud->DestroyElements();
    EXPECT_EQ(Global("race_order_lua_hud"), "nil");
}

}  // namespace
