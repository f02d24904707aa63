// The elements that need real vehicles (the players' fixture: a small car loaded into the dynamics
// world): the shortcut's purchase path, refused while "pis_purchase" is not "on" (told to the player, no
// credits taken) and silent when suppressed; the player tags, measured between the vehicles; and the car
// lot's pictures of the skins the vehicles wear, on the race order and the maps.
#include <gtest/gtest.h>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/hud/controller/CInGameHud.h"
#include "game/hud/elements/CPlayerIdentifierLuaHud.h"
#include "game/hud/elements/CPowerupShortcutLuaHud.h"
#include "game/hud/elements/CRaceOrderLuaHud.h"
#include "game/hud/map/MapLuaHudCommonTypes.h"
#include "game/players/CGamePlayerManager.h"
#include "game/players/players_TestSupport.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CSaveSlot.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CRecoveryParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/vehicles/vehicle/shared/IVehicleCarLot.h"
#include "game/vehicles/car/VehicleShared.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class HudWithVehicles : public qv_players_test::PlayersTest {
protected:
    void SetUp() override {
        PlayersTest::SetUp();
        application.settings = &settings;
    }
    CZorvProperty* Property(const char* name) { return Hud_PropertyByKey(SettingKey_Compute(name, std::strlen(name))); }

    CZorvProperties settings;
};

TEST_F(HudWithVehicles, ABuyIsRefusedUnlessPurchasesAreOn) {
    WriteCar("van");
    CGamePlayer ann(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    ASSERT_TRUE(ann.LoadVehicle());
    RecordedProperties_SetS32(ann.GetProperties(), RecordedProperties_Key("credits"), 5000);
    // Each call on a fresh HUD, so that its announcements are the only ones queued.
    struct Case {
        const char* setting;  // "pis_purchase" (null: never written)
        bool suppress;
        bool result;
        bool told;
    } cases[] = {
        {nullptr, false, false, true},
        {"off", false, false, true},
        {"On", false, false, true},  // compared exactly
        {"off", true, false, false},  // a suppressed call neither buys nor tells
        // On, but no such power-up in this race: nothing is bought, and the call reports the failure as
        // a want of credits (nothing was held).
        {"on", false, true, false},
    };
    for (const Case& c : cases) {
        if (c.setting) Property("pis_purchase")->setString(c.setting);
        CInGameHud hud(nullptr);
        hud.CreateAnnouncers({&ann});
        CPowerupShortcutLuaHud cross(hud);
        cross.Initialise();
        const std::string what = std::string(c.setting ? c.setting : "(unset)") + (c.suppress ? " suppressed" : "");
        EXPECT_EQ(cross.ActivatePowerupShortcut(1, "NITRO", c.suppress, false), c.result) << what;
        EXPECT_EQ(hud.HideAnnouncements(28, &ann), c.told) << what;
        EXPECT_EQ(ann.GetCredits(), 5000) << what;
    }
    // No vehicle, or no such local player: false, nothing told.
    CGamePlayer walker(Slot(kVehiclePlayer_LocalHuman, u"Bo", 2, "van"));
    CInGameHud hud(nullptr);
    hud.CreateAnnouncers({&walker});
    CPowerupShortcutLuaHud cross(hud);
    Property("pis_purchase")->setString("off");
    EXPECT_FALSE(cross.ActivatePowerupShortcut(1, "NITRO", false, false));
    EXPECT_FALSE(cross.ActivatePowerupShortcut(2, "NITRO", false, false));
    EXPECT_FALSE(hud.HideAnnouncements(28, nullptr));
}

// Every announcer's hint timers start at the recovery settings' and the race's game parameters' intervals.
// A vehicle standing upright can not be recovered and shows no damage: even at career level 1 no hint
// comes and the vehicle keeps its counts.
TEST_F(HudWithVehicles, HintTimersStartAtTheirIntervalsAndRunOnlyWhileAHintIsDue) {
    WriteCar("van");
    CGamePlayer ann(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    ASSERT_TRUE(ann.LoadVehicle());
    // The parameter objects register their classes with the game's script context.
    PropertyClassRegistry_Reset();
    QV::CLua lua;
    QV::CXMLScriptContext context(&lua);
    qv_Lua_SetGameScriptContext(&context);
    CRecoveryParameters recovery;
    recovery.HowMuchTimeBeforeRecoveryQuestion = 4.0f;
    CGameParameters game;
    GameParameters_PublishForRace(&game);
    PlayerProfile::CPDManager profiles;
    application.profiles = &profiles;
    PlayerProfile::CProfile* profile = profiles.Fetch({0, u"Ann", 256});
    ASSERT_NE(profile, nullptr);
    GameSetup_WriteText(SettingKeys::career_current(), "main");
    profile->GetActiveSlot()->GetMiscTable("career_saves.main").FindNamed("current_level", true)->SetInt(1);

    CInGameHud hud(nullptr);
    hud.CreateAnnouncers({&ann});
    CPlayerAnnouncer& announcer = *hud.GetAnnouncer(&ann);
    EXPECT_FLOAT_EQ(announcer.GetRecoveryHintTimer(), 4.0f);
    EXPECT_FLOAT_EQ(announcer.GetRepairHintTimer(), game.HowMuchTimeBeforeRepairQuestion);
    const int repairs = ann.GetVehicle()->GetRemainingRepairs();
    const std::uint32_t recoveries = ann.GetVehicle()->GetRecoveryController().GetRecoveriesAllowed();
    for (int frame = 0; frame < 3; ++frame) hud.UpdateHints(ann, announcer);
    EXPECT_FALSE(announcer.HideAnnouncement(kQvHudKindHint));
    EXPECT_EQ(ann.GetVehicle()->GetRemainingRepairs(), repairs);
    EXPECT_EQ(ann.GetVehicle()->GetRecoveryController().GetRecoveriesAllowed(), recoveries);

    GameParameters_PublishForRace(nullptr);
    qv_Lua_SetGameScriptContext(nullptr);
    application.profiles = nullptr;
}

// A HUD player tags the vehicles of other humans up to 100 units away (measured between the vehicles),
// never a computer player's; the projection double puts every point in front of the camera.
TEST_F(HudWithVehicles, PlayerTagsAreMeasuredBetweenTheVehicles) {
    WriteCar("van");
    application.setup.participants = {Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"),
                                      Slot(kVehiclePlayer_RemoteHuman, u"Bo", 2, "van"),
                                      Slot(kVehiclePlayer_RemoteHuman, u"Cat", 3, "van"),
                                      Slot(kVehiclePlayer_Computer, u"Cy", 4, "van")};
    CGamePlayerManager players;
    players.CreatePlayers();
    ASSERT_EQ(players.GetAllPlayers().size(), 4u);
    const float xs[] = {0.0f, 100.0f, -100.01f, 5.0f};
    for (std::size_t i = 0; i < 4; ++i) {
        CGamePlayer& player = *players.GetAllPlayers()[i];
        if (!player.GetVehicle()) {
            ASSERT_TRUE(player.LoadVehicle());
        }
        player.GetVehicle()->PlaceAt(xs[i], 0.0f, 0.0f, 0.0f);
    }
    CInGameHud hud(&players);
    hud.CreateAnnouncers(players.GetAllPlayers());
    std::vector<qvV3> projected;
    CPlayerIdentifierLuaHud tags(hud, [&projected](int, const qvV3& point) {
        projected.push_back(point);
        return HudProjection{700.0f, 300.0f, 1.0f, 1280, 720};
    });
    tags.Initialise();
    // Every player's tag is coloured as its vehicle.
    for (CGamePlayer* player : players.GetAllPlayers()) {
        const std::string n = std::to_string(player->GetId());
        const qvV4 colour = player->GetVehicle()->FirstShrapnelColour();
        EXPECT_EQ(Property(("player_identifier_item_colour_red[" + n + "]").c_str())->getFloat(), colour.x);
        EXPECT_EQ(Property(("player_identifier_item_colour_blue[" + n + "]").c_str())->getFloat(), colour.z);
    }
    CGamePlayer& ann = *players.GetAllPlayers()[0];
    tags.Update(ann, *hud.GetAnnouncer(&ann));
    const auto shown = [this](int n) {
        const std::string name = "player_identifier_item_visibility[1][" + std::to_string(n) + "]";
        return Property(name.c_str())->getBool();
    };
    EXPECT_TRUE(shown(2)) << "exactly 100 away";
    EXPECT_FALSE(shown(3)) << "100.01 away";
    EXPECT_FALSE(shown(4)) << "a computer player";
    EXPECT_FLOAT_EQ(Property("player_identifier_item_position_x[1][2]")->getFloat(), 60.0f);
    EXPECT_FLOAT_EQ(Property("player_identifier_item_position_y[1][2]")->getFloat(), -60.0f);
    // The point projected for a tag is the car's position raised to its roof.
    CVehicle& bo = *players.GetAllPlayers()[1]->GetVehicle();
    const float roof = bo.GetTagHeight();
    EXPECT_GT(roof, 0.0f);
    qvV3 at{};
    ASSERT_TRUE(players.GetAllPlayers()[1]->GetVehiclePosition(&at));
    ASSERT_EQ(projected.size(), 3u) << "the other three players";
    EXPECT_FLOAT_EQ(projected[0].x, at.x);
    EXPECT_FLOAT_EQ(projected[0].y, at.y + roof);
    EXPECT_FLOAT_EQ(projected[0].z, at.z);
}

// The car lot knows the skins of one car: it names their side and minimap pictures after the skin.
class CarLotDouble : public IVehicleCarLot {
public:
    const ITargetSpecificCameraDetails* FindCameraDetails(const std::string&) override { return nullptr; }
    void GetOrCreateCar(const std::string&) override {}
    bool FindSkinImages(const std::string& car, const std::string& skin, std::string* side, std::string* minimap) override {
        asked.push_back(car + "/" + skin);
        if (car != "van") return false;
        if (side) *side = "van_" + skin + "_side";
        if (minimap) *minimap = "van_" + skin + "_minimap";
        return true;
    }
    std::vector<std::string> asked;
};

// A player whose car the lot knows shows its skin's pictures; one it does not know, and every player while
// no lot is installed, the default pictures.
TEST_F(HudWithVehicles, TheRaceOrderAndTheMapsShowTheCarLotsPicturesOfTheSkin) {
    WriteCar("van");
    WriteCar("bus");
    application.setup.participants = {Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"),
                                      Slot(kVehiclePlayer_Computer, u"Bo", 2, "bus")};
    CGamePlayerManager players;
    players.CreatePlayers();
    ASSERT_EQ(players.GetAllPlayers().size(), 2u);
    for (CGamePlayer* player : players.GetAllPlayers()) {
        if (!player->GetVehicle()) {
            ASSERT_TRUE(player->LoadVehicle());
        }
    }
    CGamePlayer& ann = *players.GetAllPlayers()[0];
    CGamePlayer& bo = *players.GetAllPlayers()[1];
    const std::string skin = ann.GetVehicle()->GetSkinName();
    const auto image = [this](const CGamePlayer& player) {
        const std::string name = "race_order_item_image[" + std::to_string(player.GetId()) + "]";
        return std::string(Property(name.c_str())->getString());
    };

    CInGameHud hud(&players);
    hud.CreateAnnouncers(players.GetAllPlayers());
    CarLotDouble lot;
    Vehicles_SetCarLot(&lot);
    {
        CRaceOrderLuaHud order(hud);
        order.Initialise();
        EXPECT_EQ(image(ann), "van_" + skin + "_side");
        EXPECT_EQ(image(bo), "default_side.img");
        const MapHudScene scene = MapHud_GatherScene(hud, true);
        ASSERT_EQ(scene.players.size(), 2u);
        EXPECT_EQ(scene.players[0].minimapImage, "van_" + skin + "_minimap");
        EXPECT_EQ(scene.players[1].minimapImage, "default_car_1_MINIMAP.img");
        EXPECT_EQ(lot.asked.front(), "van/" + skin) << "the lot is asked for the vehicle's car and skin";
        const qvV4 colour = ann.GetVehicle()->FirstShrapnelColour();
        EXPECT_EQ(scene.players[0].markerColour.x, colour.x);
        EXPECT_EQ(scene.players[0].markerColour.z, colour.z);
        // A frame's scene asks the lot nothing.
        lot.asked.clear();
        EXPECT_TRUE(MapHud_GatherScene(hud).players[0].minimapImage.empty());
        EXPECT_TRUE(lot.asked.empty());
    }
    Vehicles_SetCarLot(nullptr);
    CRaceOrderLuaHud order(hud);
    order.Initialise();
    EXPECT_EQ(image(ann), "default_side.img");
    EXPECT_EQ(MapHud_GatherScene(hud, true).players[0].minimapImage, "default_car_1_MINIMAP.img");
}

}  // namespace
