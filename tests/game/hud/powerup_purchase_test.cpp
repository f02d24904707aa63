// The shortcut's purchase path for a player with a real vehicle (the players' fixture: a small car
// loaded into the dynamics world): refused while "pis_purchase" is not "on" (told to the player, no
// credits taken), and nothing at all when the call is suppressed.
#include <gtest/gtest.h>

#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/settings/SettingKey.h"
#include "game/hud/CInGameHud.h"
#include "game/hud/elements/CPowerupShortcutLuaHud.h"
#include "game/players/players_TestSupport.h"
#include "game/rules/RecordedProperties.h"

#include <cstring>
#include <string>

namespace {

class PowerupPurchase : public qv_players_test::PlayersTest {
protected:
    void SetUp() override {
        PlayersTest::SetUp();
        application.settings = &settings;
    }
    CZorvProperty* Property(const char* name) { return Hud_PropertyByKey(SettingKey_Compute(name, std::strlen(name))); }

    CZorvProperties settings;
};

TEST_F(PowerupPurchase, ABuyIsRefusedUnlessPurchasesAreOn) {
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

}  // namespace
