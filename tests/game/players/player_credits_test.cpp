// Credits, costs and bonus queues: the rounding and cost rules, awards and costs with their
// announcements, network costs, repair charges (also from worker threads), the bonus queues, the chance
// check against the profile, the multiplier product, delayed bonuses and the impact award.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "engine/maths/random/qv_Random.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/current_race_double.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/players/CPendingBoni.h"
#include "game/players/PlayerCredits.h"
#include "game/players/PlayerServices.h"
#include "game/powerups/instances/CCurrentPowerupInstances.h"
#include "game/powerups/manager/CPowerupManager.h"
#include "game/profile/CGameStats.h"
#include "game/profile/CProfile.h"
#include "game/profile/PlayerProfileStats.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CSaveSlot.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/rules/events/GameEvent.h"
#include "players_TestSupport.h"

namespace qv_players_test {
namespace credits_tests {
namespace {

// The key is computed on the first call and kept in a function-local static, so nothing is hashed
// while the program's other statics are still being set up.
const std::uint32_t& Credits() {
    static const std::uint32_t key = RecordedProperties_Key("credits");
    return key;
}

// The cases fit adding 25, dividing by 50 and multiplying back, with 50 as the least result: 74
// gives 99 / 50 = 1, so 50, while 75 gives 100 / 50 = 2, so 100. The sum has to be made in 64
// bits. INT32_MAX + 25 no longer fits in 32, and its nearest fifty, 2147483650, is above the limit
// and is held at INT32_MAX. INT32_MAX - 30 still rounds down to 2147483600.
TEST(PlayerCreditRules, AmountsAreRoundedToWholeFiftiesInSixtyFourBits) {
    const struct {
        std::int64_t amount;
        std::int32_t rounded;
    } cases[] = {{0, 50},     {1, 50},       {74, 50},         {75, 100},       {124, 100},
                 {125, 150},  {1000, 1000},  {INT32_MAX, INT32_MAX}, {INT32_MAX - 30, 2147483600}};
    for (const auto& c : cases) EXPECT_EQ(PlayerCredits_Round(c.amount), c.rounded) << c.amount;
    // A plain cast of a floating-point value outside the integer's range is undefined in C++, so
    // the conversion has to settle these cases itself: too large or too small stops at the nearer
    // limit, and not-a-number gives 0. Inside the range the fraction is dropped towards zero, so
    // -7.9 becomes -7 and not -8.
    EXPECT_EQ(PlayerCredits_Truncate(1e12), INT32_MAX);
    EXPECT_EQ(PlayerCredits_Truncate(-1e12), INT32_MIN);
    EXPECT_EQ(PlayerCredits_Truncate(0.0 / 0.0), 0);
    EXPECT_EQ(PlayerCredits_Truncate(-7.9), -7);
}

// Kinds 1 to 4 have texts of their own; 0 and 7 both give the generic one. The announcement kind
// is a separate number from the cost kind: jump start, powerup and generic costs share 5, while
// recovery has 4 and repair 3.
TEST(PlayerCreditRules, EachCostKindHasItsAnnouncement) {
    const struct {
        int kind;
        const char* text;
        int announcement;
    } cases[] = {{1, "UI_IG_ANNOUNCE_CREDITS_RECOVER_COST", 4},   {2, "UI_IG_ANNOUNCE_CREDITS_REPAIR_COST", 3},
                 {3, "UI_IG_ANNOUNCE_CREDITS_JUMP_START_COST", 5}, {4, "UI_IG_ANNOUNCE_CREDITS_POWERUP_COST", 5},
                 {7, "UI_IG_ANNOUNCE_CREDITS_GENERIC_COST", 5},    {0, "UI_IG_ANNOUNCE_CREDITS_GENERIC_COST", 5}};
    for (const auto& c : cases) {
        const CostAnnouncement announcement = PlayerCredits_CostAnnouncement(c.kind);
        // The text is a C string, so its characters are compared; comparing the pointers would
        // depend on how literals are stored.
        EXPECT_STREQ(announcement.text, c.text) << c.kind;
        EXPECT_EQ(announcement.kind, c.announcement) << c.kind;
    }
}

TEST(PlayerCreditRules, TheChanceCheckTracksAListedTextAndDrawsAfterwards) {
    // Chances are percentages keyed by bonus text. The third argument points to whether the
    // profile already has the text tracked, with null standing for no profile, and the last one
    // reports that the caller must now track it.
    const std::unordered_map<std::u16string, float> chances = {{u"NEVER", 0.0f}, {u"ALWAYS", 100.0f}, {u"HALF", 50.0f}};
    const bool untracked = false;
    const bool tracked = true;
    bool track = false;
    // A text that is not in the table is allowed without a draw and is not to be tracked, which is
    // why the flag is still false afterwards.
    EXPECT_TRUE(PlayerCredits_BonusAllowed(&chances, u"UNLISTED", &tracked, 0, &track));
    EXPECT_FALSE(track);
    EXPECT_TRUE(PlayerCredits_BonusAllowed(&chances, u"NEVER", &untracked, 0, &track)) << "the first time counts";
    EXPECT_TRUE(track);
    EXPECT_TRUE(PlayerCredits_BonusAllowed(&chances, u"NEVER", nullptr, 0, &track)) << "no profile";
    EXPECT_TRUE(PlayerCredits_BonusAllowed(nullptr, u"NEVER", &tracked, 0, &track)) << "no parameters";
    // The sweep covers the whole range of the draw, 0 to 32767, so the counts are exact and not
    // statistical. They are what draw * 100 / 32768 < chance gives: at 50 the draws 0 to 16383
    // pass, which is 16384 of them. At 100 the highest draw gives 99.997 and still passes;
    // dividing by 32767 would make it exactly 100 and lose it.
    int never = 0;
    int always = 0;
    int half = 0;
    for (int draw = 0; draw <= 32767; ++draw) {
        never += PlayerCredits_BonusAllowed(&chances, u"NEVER", &tracked, draw, &track) ? 1 : 0;
        always += PlayerCredits_BonusAllowed(&chances, u"ALWAYS", &tracked, draw, &track) ? 1 : 0;
        half += PlayerCredits_BonusAllowed(&chances, u"HALF", &tracked, draw, &track) ? 1 : 0;
    }
    EXPECT_EQ(never, 0);
    EXPECT_EQ(always, 32768) << "even the highest draw";
    EXPECT_EQ(half, 16384);
}

TEST(PlayerCreditRules, TheMultiplierProductIsCappedAndTheKillCreditsNeverDivideByZero) {
    const std::unordered_map<std::u16string, float> multipliers = {{u"A", 2.0f}, {u"B", 3.0f}};
    // C is not in the table and takes the default 1.5, so the product is 2 x 3 x 1.5 = 9; the cap
    // of 8 then cuts it. With no texts the product is the neutral 1, not the default.
    EXPECT_FLOAT_EQ(PlayerCredits_MultiplierProduct(&multipliers, {u"A", u"B", u"C"}, 1.5f, 100.0f), 9.0f);
    EXPECT_FLOAT_EQ(PlayerCredits_MultiplierProduct(&multipliers, {u"A", u"B", u"C"}, 1.5f, 8.0f), 8.0f);
    EXPECT_FLOAT_EQ(PlayerCredits_MultiplierProduct(&multipliers, {}, 1.5f, 8.0f), 1.0f);
    bool divideByZero = false;
    // The award is base x multiplier x credits / default credits, here 10 x 2 x 30 / 20 = 30. A
    // default of 0 yields 0 and raises the flag. The last case, near 1e35, still fits a float but
    // not an integer, so it ends at INT32_MAX; it also shows that the flag pointer may be null.
    EXPECT_EQ(PlayerCredits_KillCredits(10.0f, 2.0f, 30.0f, 20.0f, &divideByZero), 30);
    EXPECT_FALSE(divideByZero);
    EXPECT_EQ(PlayerCredits_KillCredits(10.0f, 2.0f, 30.0f, 0.0f, &divideByZero), 0);
    EXPECT_TRUE(divideByZero);
    EXPECT_EQ(PlayerCredits_KillCredits(1e30f, 1e5f, 1.0f, 1.0f, nullptr), INT32_MAX);
}

// The game parameters the players read, for one test: made in a script context of their own and published
// as the race's.
struct RaceParameters {
    // The script context is set before the parameters are constructed, and they are published only
    // once they exist. The members are initialised before this body runs, so the context is ready
    // by then.
    RaceParameters() {
        PropertyClassRegistry_Reset();
        qv_Lua_SetGameScriptContext(&context);
        parameters = std::make_unique<CGameParameters>();
        GameParameters_PublishForRace(parameters.get());
    }
    // The steps run backwards: the parameters are withdrawn from the race before they are
    // destroyed, so the published pointer never outlives them, and the script context is taken
    // away last.
    ~RaceParameters() {
        GameParameters_PublishForRace(nullptr);
        parameters.reset();
        qv_Lua_SetGameScriptContext(nullptr);
    }
    // Lets a test write a tuning value as parameters->Name on the local object.
    CGameParameters* operator->() { return parameters.get(); }

    // The declaration order matters: the context is given the address of lua, so lua must be
    // constructed before it and destroyed after it.
    QV::CLua lua;
    QV::CXMLScriptContext context{&lua};
    std::unique_ptr<CGameParameters> parameters;
};

// Fixture for tests that need a player. Its announcer records what would be shown, so a test can
// check the text, kind, argument and tag of an announcement as well as the balance.
class PlayerCredits : public PlayersTest {
protected:
    // The base set-up comes first, and the fixture's own announcer and settings are put in place
    // after it.
    void SetUp() override {
        PlayersTest::SetUp();
        Players_SetAnnouncer(&announcer);
        application.settings = &settings;
    }
    // The announcer is a member of the fixture and dies with it, so it is withdrawn here. The
    // replay clock is cleared and vehicle events still pending are thrown away, so that neither
    // reaches the next test. The base class is torn down last, the reverse of the set-up.
    void TearDown() override {
        Players_SetAnnouncer(nullptr);
        qv_Time_SetReplayClock(nullptr);
        VehicleInputEvents_DiscardPending();
        PlayersTest::TearDown();
    }
    // Writes the balance property directly, with no rounding, announcement or earned total, so a
    // test can start from amounts such as 10 or 120 that an award would never give.
    static void SetCredits(CGamePlayer& player, std::int32_t credits) {
        RecordedProperties_SetS32(player.GetProperties(), Credits(), credits);
    }
    // Valid only after something was announced, since back() on an empty vector is undefined.
    // Tests that expect silence look at announcer.heard instead.
    const RecordingAnnouncer::Heard& Last() const { return announcer.heard.back(); }

    RecordingAnnouncer announcer;
    CZorvProperties settings;
};

TEST_F(PlayerCredits, AnAwardIsRoundedAnnouncedAndEarned) {
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    // An award of 0 still pays the smallest step, 50. The rounded amount is the one returned,
    // announced, added to the balance and counted as earned.
    EXPECT_EQ(player.AwardCredits(0), 50);
    ASSERT_EQ(announcer.heard.size(), 1u);
    EXPECT_EQ(Last().text, "UI_IG_ANNOUNCE_CREDITS_AWARD");
    EXPECT_EQ(Last().kind, 2);
    EXPECT_TRUE(Last().hasArgument);
    EXPECT_EQ(Last().argument, 50);
    EXPECT_EQ(Last().tag, "credits_earned");
    EXPECT_EQ(player.GetCredits(), 50);
    EXPECT_EQ(player.GetCreditsEarned(), 50);
    EXPECT_FLOAT_EQ(player.GetCreditsDisplayTimer(), 1.8f);

    // A player whose race is over still sees the award, and keeps the balance it had.
    player.SetRaceCompleted(true);
    // 124 rounds to 100, which is returned and announced, but the balance stays at the 50 of the
    // first award because the race is over. AddCredits reports the same refusal by returning
    // false.
    EXPECT_EQ(player.AwardCredits(124), 100);
    EXPECT_EQ(announcer.heard.size(), 2u);
    EXPECT_EQ(player.GetCredits(), 50);
    EXPECT_FALSE(player.AddCredits(10, true));

    // Near the limit the amount is rounded without wrapping, and a balance that would leave the 32-bit
    // range stays as it was.
    CGamePlayer rich(Slot(kVehiclePlayer_LocalHuman, u"Bo", 2, "van"));
    // Only 10 more would fit, so adding INT32_MAX would overflow. The award still returns its
    // rounded amount, which means the return value does not prove that the balance changed.
    SetCredits(rich, INT32_MAX - 10);
    EXPECT_EQ(rich.AwardCredits(INT32_MAX), INT32_MAX);
    EXPECT_EQ(rich.GetCredits(), INT32_MAX - 10);
}

TEST_F(PlayerCredits, ACostIsRoundedAnnouncedByItsKindAndRefusedWhenItCannotBePaid) {
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    SetCredits(player, 1000);
    // Zero is handled before the rounding; otherwise the minimum of 50 would be charged for
    // nothing. It counts as paid and announces nothing.
    EXPECT_TRUE(player.SpendCredits(0, kCostRepair, false));
    EXPECT_TRUE(announcer.heard.empty()) << "a cost of nothing is no cost";
    const struct {
        int kind;
        const char* text;
        int announcement;
    } cases[] = {{kCostRecovery, "UI_IG_ANNOUNCE_CREDITS_RECOVER_COST", 4},
                 {kCostJumpStart, "UI_IG_ANNOUNCE_CREDITS_JUMP_START_COST", 5},
                 {kCostPowerup, "UI_IG_ANNOUNCE_CREDITS_POWERUP_COST", 5},
                 {kCostGeneric, "UI_IG_ANNOUNCE_CREDITS_GENERIC_COST", 5}};
    // Expected balance, carried through the loop: each cost of 74 rounds to 50, so the four kinds
    // take 1000 down to 800.
    std::int32_t left = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(player.SpendCredits(74, c.kind, false));
        left -= 50;
        EXPECT_EQ(player.GetCredits(), left);
        EXPECT_EQ(Last().text, c.text);
        EXPECT_EQ(Last().kind, c.announcement);
        EXPECT_EQ(Last().argument, 50);
        EXPECT_EQ(Last().tag, "credits_spent");
    }
    const std::size_t heard = announcer.heard.size();
    // The last argument forces the payment. Without it 2000 against 800 is refused, with no change
    // and no announcement; with it the balance goes to 800 - 2000 = -1200.
    EXPECT_FALSE(player.SpendCredits(2000, kCostGeneric, false));
    EXPECT_EQ(player.GetCredits(), left);
    EXPECT_EQ(announcer.heard.size(), heard);
    EXPECT_TRUE(player.SpendCredits(2000, kCostGeneric, true));
    EXPECT_EQ(player.GetCredits(), left - 2000);

    // A generic adjustment may go below zero; the most negative amount does nothing.
    player.AdjustCredits(-75);
    EXPECT_EQ(player.GetCredits(), left - 2100);
    player.AdjustCredits(INT32_MIN);
    EXPECT_EQ(player.GetCredits(), left - 2100);

    player.SetRaceCompleted(true);
    // A finished race refuses even a forced cost, so forcing overrides only the check of the
    // balance.
    EXPECT_FALSE(player.SpendCredits(50, kCostGeneric, true));
}

TEST_F(PlayerCredits, APowerupIsBoughtAtItsPriceWhenItIsKnownAndNotHeldAtItsCap) {
    // Declared before the powerup manager, so the script context and the published parameters are
    // still there when the manager is destroyed.
    RaceParameters parameters;
    CPowerupManager powerups(nullptr);
    for (const auto& [name, chunk] : {std::pair<std::string, std::string>{"NITRO", "CTypeParameters:Set_Duration(5) "
                                                                                  "CTypeParameters:Set_Price(300)"},
                                      {"FREE", "CTypeParameters:Set_Duration(5)"}}) {
        const std::filesystem::path file = std::filesystem::path("Types") / name / (name + ".xml");
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the file is fully
        // written before LoadType reads it on the next line.
        std::ofstream(file) << "<POWERUP>" << chunk << "<EFFECT/></POWERUP>";
        ASSERT_NE(powerups.LoadType(name, "Types/"), nullptr) << name;
    }
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    SetCredits(player, 1000);
    EXPECT_TRUE(player.CanTakeMorePowerup("NITRO")) << "a player without a vehicle holds nothing";
    // The type was loaded as NITRO and is bought as nitro, so the case of the name does not
    // matter. Its price of 300 takes 1000 to 700; the two refusals below leave that balance alone.
    EXPECT_TRUE(player.PurchasePowerup("nitro", false));
    EXPECT_EQ(player.GetCredits(), 700);
    EXPECT_EQ(Last().text, std::string("UI_IG_ANNOUNCE_CREDITS_POWERUP_COST"));
    EXPECT_FALSE(player.PurchasePowerup("FREE", false)) << "no price and no tier: no price is known";
    EXPECT_FALSE(player.PurchasePowerup("GHOST", false));
    EXPECT_EQ(player.GetCredits(), 700);
}

// Moving the powerup selection of a player's vehicle tells the player's HUD to draw its list again (both
// of the HUD's redraw flags); a holder moved without a vehicle tells no one.
TEST_F(PlayerCredits, MovingThePowerupSelectionRedrawsTheHudsList) {
    WriteCar("van");
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    ASSERT_TRUE(player.LoadVehicle());
    CCurrentPowerupInstances holder(player.GetVehicle());
    // The lists read the flags under the HUD index (1 for the first local player), not the local index 0.
    announcer.hudIndex = 1;
    std::vector<CZorvProperty*> flags;
    for (const char* name : {"force_invalidate_powerup_selection", "scrollable_list_invalidate_power_up"}) {
        flags.push_back(GameSetup_GetProperty(Players_IndexedSettingKey(name, 1)));
        ASSERT_NE(flags.back(), nullptr) << name;
        // Starting from false makes the later getBool() check meaningful: a true can then only
        // come from the selection being moved.
        flags.back()->setBool(false);
    }
    // Brings the flags back to unchanged through both steps, latching first and clearing second.
    // It is needed after the setBool above and again between the two moves; a change left over
    // from the first move would make the second check fail.
    auto clear = [&] {
        for (CZorvProperty* flag : flags) {
            flag->latchIfChanged();
            flag->clearIfNotified();
        }
    };
    clear();
    // The holder is built directly on the player's vehicle, and the vehicle passed here is the
    // link to the player whose HUD is told. The second move passes null and must leave both flags
    // untouched.
    holder.SelectNextGuarded(player.GetVehicle(), +1);
    for (CZorvProperty* flag : flags) {
        EXPECT_TRUE(flag->isChanged());
        EXPECT_TRUE(flag->getBool());
    }
    clear();
    holder.SelectNextGuarded(nullptr, +1);  // no vehicle: no player to tell
    for (CZorvProperty* flag : flags) EXPECT_FALSE(flag->isChanged());
}

// A replay that is playing a recording back.
class PlayingBack : public QV::IReplayClock {
public:
    // The one answer the credit code is tested against. The others describe an ordinary playback,
    // not paused and at normal speed, and the clock is never advanced.
    bool IsPlayingBack() const override { return true; }
    bool IsPaused() const override { return false; }
    float GetPlaybackSpeed() const override { return 1.0f; }
    void AdvancePlaybackClock(std::int32_t) override {}
    float GetRecordedValue(RecordedValue) const override { return 0.0f; }
};

TEST_F(PlayerCredits, DuringReplayPlaybackCostsSucceedWithoutChangingAnything) {
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    SetCredits(player, 100);
    PlayingBack replay;
    qv_Time_SetReplayClock(&replay);
    // In a live race 500 against a balance of 100 would be refused without force. During playback
    // the caller is told that it was paid, so its code carries on as in the recording while the
    // balance and the announcements stay untouched.
    EXPECT_TRUE(player.SpendCredits(500, kCostRepair, false));
    player.AdjustCredits(-50);
    // The clock is a local of this test, so it is unset before the object goes out of scope.
    qv_Time_SetReplayClock(nullptr);
    EXPECT_EQ(player.GetCredits(), 100);
    EXPECT_TRUE(announcer.heard.empty());
}

TEST_F(PlayerCredits, ANetworkCostTravelsAsTheVehiclesCreditEvent) {
    WriteCar("van");
    // Set before the player is made, so that the player is in a network race from its construction
    // on.
    race.networked = true;
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    ASSERT_TRUE(player.LoadVehicle());
    SetCredits(player, 500);
    // 120 rounds to 100. The answer and the announcement come at once, judged on the present
    // balance, but the 100 leaves the balance only when the pending vehicle events are applied:
    // 500 becomes 400.
    EXPECT_TRUE(player.SpendCreditsNetworked(120, kCostPowerup, false));
    EXPECT_EQ(player.GetCredits(), 500) << "nothing changes before the event is applied";
    EXPECT_EQ(Last().text, "UI_IG_ANNOUNCE_CREDITS_POWERUP_COST");
    EXPECT_EQ(Last().argument, 100);
    VehicleInputEvents_ApplyPending();
    EXPECT_EQ(player.GetCredits(), 400);

    // The rounded 100 is more than 50, so the cost is refused unless forced. The forced one takes
    // the balance to -50 when it is applied, and the cheat award of 1000 travels the same way, to
    // 950.
    SetCredits(player, 50);
    EXPECT_FALSE(player.SpendCreditsNetworked(120, kCostPowerup, false));
    EXPECT_TRUE(player.SpendCreditsNetworked(120, kCostPowerup, true)) << "forced";
    VehicleInputEvents_ApplyPending();
    EXPECT_EQ(player.GetCredits(), -50);

    EXPECT_EQ(player.AwardCheatCredits(), 1000);
    EXPECT_EQ(Last().text, "UI_IG_ANNOUNCE_CREDITS_AWARD");
    VehicleInputEvents_ApplyPending();
    EXPECT_EQ(player.GetCredits(), 950);
}

TEST_F(PlayerCredits, ARepairIsChargedToTheOneWhoPaysAndARefusalIsShownOnceInFourSeconds) {
    WriteCar("van");
    CGamePlayer ann(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    CGamePlayer bo(Slot(kVehiclePlayer_LocalHuman, u"Bo", 2, "van"));
    CGamePlayer trailer(Slot(kVehiclePlayer_Passive, u"PASSIVE_flatbed", 3, "van"));
    CGamePlayer loose(Slot(kVehiclePlayer_Passive, u"PASSIVE_loose", 4, "van"));
    ASSERT_TRUE(bo.LoadVehicle());
    ASSERT_TRUE(trailer.LoadVehicle());
    ASSERT_TRUE(loose.LoadVehicle());
    // A passive player's repair is passed on through the tow link, so Bo pays for the trailer. The
    // other passive vehicle has no link and nobody to charge, and its repair counts as paid.
    ASSERT_TRUE(bo.GetVehicle()->LinkTowedVehicle(trailer.GetVehicle()));
    SetCredits(bo, 500);
    EXPECT_TRUE(trailer.ChargeForRepair(100, 0));
    EXPECT_EQ(bo.GetCredits(), 400) << "the towing player pays";
    EXPECT_TRUE(loose.ChargeForRepair(100, 0)) << "nobody tows it: free";

    // Ann starts with no credits, so the charge can only succeed through the free-repair property.
    // It is put back to 0 below, or the refusals that follow would not happen.
    RecordedProperties_SetS32(ann.GetProperties(), RecordedProperties_Key("FreeRepairs"), 1);
    EXPECT_TRUE(ann.HasFreeRepairs());
    EXPECT_TRUE(ann.ChargeForRepair(100, 0));
    ann.AnnounceFreeRepair();
    EXPECT_EQ(Last().text, "UI_IG_REPAIRED_FOR_FREE_UCASE");
    EXPECT_EQ(Last().kind, 7);
    RecordedProperties_SetS32(ann.GetProperties(), RecordedProperties_Key("FreeRepairs"), 0);

    // Nothing to pay with: even a repair of 0 is refused, and the player is told once.
    announcer.heard.clear();
    // Both calls are refused, but the clock does not move between them, so the second falls inside
    // the time in which the message is not repeated.
    EXPECT_FALSE(ann.ChargeForRepair(0, 0));
    EXPECT_FALSE(ann.ChargeForRepair(0, 0));
    ASSERT_EQ(announcer.heard.size(), 1u);
    EXPECT_EQ(Last().text, "UI_IG_NOT_ENOUGH_CREDITS_TO_REPAIR_UCASE");
    EXPECT_EQ(Last().kind, 0);

    // What is left is taken when the caller asks for it.
    SetCredits(bo, 120);
    // The second argument asks for a part payment. Bo has 120 and owes 300, so 120 is rounded to
    // 100 and taken, leaving 20. The result is still false, because the repair was not paid in
    // full.
    EXPECT_FALSE(bo.ChargeForRepair(300, 1));
    EXPECT_EQ(bo.GetCredits(), 20) << "120 rounds to 100";
    SetCredits(bo, 10);
    // A repair of 0 depends on the balance alone: 10 is enough here, whereas Ann's 0 above was
    // refused.
    EXPECT_TRUE(bo.ChargeForRepair(0, 0)) << "a positive balance pays a repair of 0";
}

// The game's rules may let a player run into debt for a repair; without rules nobody may.
TEST_F(PlayerCredits, ARepairGoesIntoDebtOnlyWhereTheRulesAllowIt) {
    struct Case {
        const char* rules;  // none, "debt" or "no debt"
        // The expected result of charging 100 to a player who has 50, and the balance after it.
        // Only where debt is allowed does it go to 50 - 100 = -50.
        bool paid;
        std::int32_t left;
    };
    for (const Case& c : {Case{"none", false, 50}, Case{"debt", true, -50}, Case{"no debt", false, 50}}) {
        SCOPED_TRACE(c.rules);
        // The rules are not passed to the player; they apply for as long as the double exists.
        // Holding it in an optional inside the loop ends its life with each pass, and the "none"
        // case never constructs one.
        std::optional<qv_players_test::RulesDouble> rules;
        if (std::string(c.rules) != "none") rules.emplace(std::string(c.rules) == "debt");
        CGamePlayer ann(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
        SetCredits(ann, 50);
        EXPECT_EQ(ann.ChargeForRepair(100, 0), c.paid);
        EXPECT_EQ(ann.GetCredits(), c.left);
    }
}

TEST_F(PlayerCredits, RepairsChargedOnWorkerThreadsAreAnnouncedByTheNextFrame) {
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    // 8 x 400 charges of 50 come to 160000, so 200000 covers them and none is refused. Exactly
    // 40000 must remain; a lost update between two threads would leave more.
    SetCredits(player, 200000);
    constexpr int kThreads = 8;
    constexpr int kCharges = 400;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&player] {
            for (int i = 0; i < kCharges; ++i) player.ChargeForRepair(50, 0);
        });
    }
    // The join comes before the balance and the announcer are read, and it keeps the captured
    // player alive for as long as the workers use it.
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(player.GetCredits(), 200000 - kThreads * kCharges * 50);
    EXPECT_TRUE(announcer.heard.empty()) << "nothing is shown from a worker thread";
    // The queued costs are announced from Update, on the thread that calls it. There were 3200
    // charges but the queue holds only kCapacity, so an overflow costs announcements and never
    // credits. The second Update finds the queue empty.
    player.Update();
    ASSERT_EQ(announcer.heard.size(), RepairCostQueue::kCapacity) << "the rest is charged but not shown";
    for (const auto& heard : announcer.heard) {
        ASSERT_EQ(heard.text, "UI_IG_ANNOUNCE_CREDITS_REPAIR_COST");
        ASSERT_EQ(heard.kind, 3);
        ASSERT_EQ(heard.argument, 50);
    }
    announcer.heard.clear();
    player.Update();
    EXPECT_TRUE(announcer.heard.empty());
}

TEST_F(PlayerCredits, PendingBonusesAreShownOncePerTextOnePerFrameInTextOrder) {
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    CPendingBoni& queue = player.GetPendingBonuses();
    // The times are passed in, so the test does not depend on the frame clock. B is added before A
    // and then twice, which checks both that the order follows the text and that a repeated text
    // is held once.
    queue.AddAt({9, u"B", "B"}, 1000);
    queue.AddAt({9, u"A", "A"}, 1000);
    queue.AddAt({9, u"B", "B"}, 1000);
    queue.AddAt({BonusEntry::kSilent, u"C", "C"}, 1000);
    queue.UpdateAt(1030);
    EXPECT_EQ(announcer.Texts(), (std::vector<std::string>{"A"}));
    // The clock gone back past the last release (a rewinding replay): nothing until it passes it.
    queue.UpdateAt(1010);
    EXPECT_EQ(announcer.heard.size(), 1u);
    // B comes out at 1060 and the silent C at 1090. C takes a turn of its own without an
    // announcement, and only then is the queue empty.
    queue.UpdateAt(1060);
    queue.UpdateAt(1090);
    EXPECT_EQ(announcer.Texts(), (std::vector<std::string>{"A", "B"})) << "a silent text is released unseen";
    EXPECT_TRUE(queue.IsEmpty());

    announcer.heard.clear();
    queue.AddAt({1, u"Z", "Z"}, 2000);
    queue.AddAt({1, u"Y", "Y"}, 2000);
    // With false, what is left is announced in text order, without waiting for frames, and the
    // last release time goes back to 0. With true, the entries are dropped unseen, so the count
    // below stays at 2.
    queue.Clear(false);
    EXPECT_EQ(announcer.Texts(), (std::vector<std::string>{"Y", "Z"}));
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.GetLastRelease(), 0);
    queue.AddAt({1, u"X", "X"}, 3000);
    queue.Clear(true);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(announcer.heard.size(), 2u);
}

TEST_F(PlayerCredits, AListedBonusIsShownTheFirstTimeForAProfileAndThenByChance) {
    PlayerProfile::CPDManager profiles;
    application.profiles = &profiles;
    PlayerProfile::CProfile* profile = profiles.Fetch({0, u"Ann", 256});
    race.networked = true;  // a network race's players use this machine's profile
    RaceParameters parameters;
    // Chances of 0 and 100 give the same outcome whatever number is drawn, so the random generator
    // needs no seed here.
    parameters->Bonus_PercentageChance[u"NEVER AGAIN"] = 0.0f;
    parameters->Bonus_PercentageChance[u"EVERY TIME"] = 100.0f;
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    ASSERT_EQ(player.GetProfile(), profile);

    // Even at a chance of 0 the first one gets through, because the profile does not have the text
    // tracked yet. Queuing it marks the text in the active save slot, and from then on the chance
    // decides.
    player.QueueBonus(u"NEVER AGAIN", 9);
    EXPECT_TRUE(player.GetPendingBonuses().Contains(u"NEVER AGAIN"));
    EXPECT_TRUE(profile->GetActiveSlot()->IsBonusTracked("NEVER AGAIN"));
    // The first entry has to go, or Contains would still find it after the fifty refused attempts.
    // It is dropped silently, so the count of 100 below comes only from the loop of 50 listed and
    // 50 combo texts.
    player.GetPendingBonuses().Clear(true);
    for (int i = 0; i < 50; ++i) player.QueueBonus(u"NEVER AGAIN", 9);
    EXPECT_FALSE(player.GetPendingBonuses().Contains(u"NEVER AGAIN"));
    for (int i = 0; i < 50; ++i) {
        player.AnnounceBonusIfAllowed(u"EVERY TIME", 9);
        player.AnnounceComboText(u"UNLISTED");
    }
    EXPECT_EQ(announcer.heard.size(), 100u);
    EXPECT_EQ(Last().kind, 12) << "a combo text's kind";

    // Without a profile every bonus is allowed.
    application.profiles = nullptr;
    player.QueueBonus(u"NEVER AGAIN", 9);
    EXPECT_TRUE(player.GetPendingBonuses().Contains(u"NEVER AGAIN"));
}

TEST_F(PlayerCredits, TheKillAwardScalesWithTheRecentBonusesMultiplierProduct) {
    RaceParameters parameters;
    parameters->Bonus_SpecificMultiplier[u"A"] = 2.0f;
    parameters->Bonus_SpecificMultiplier[u"B"] = 3.0f;
    parameters->Bonus_MultiplierDefault = 1.5f;
    parameters->Bonus_Multiplier_Max = 8.0f;
    race.balancing = {{"ped_killed.credits", 30.0f}, {"ped_killed.time", 2.9f}, {"default_ped_killed.credits", 20.0f}};
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    // Announcing a bonus also enters it in the recent queue, from which the product is taken: A x
    // B is 2 x 3 = 6, and C with the default 1.5 would make 9, which the maximum cuts to 8.
    player.AnnounceBonusNow(u"A", 9);
    player.AnnounceBonusNow(u"B", 9);
    EXPECT_FLOAT_EQ(player.GetSpecificMultiplier(player.GetRecentBonuses()), 6.0f);
    player.AnnounceBonusNow(u"C", 9);
    EXPECT_FLOAT_EQ(player.GetSpecificMultiplier(player.GetRecentBonuses()), 8.0f) << "capped";
    EXPECT_EQ(announcer.Texts(), (std::vector<std::string>{"A", "B", "C"}));
    const CGamePlayer::KillAward award = player.MakeKillAward(10.0f);
    // 10 x 8 x 30 / 20 = 120. The kill award is not rounded to fifties at this point, and its time
    // of 2.9 is cut to 2.
    EXPECT_EQ(award.credits, static_cast<int>(10.0f * 8.0f * 30.0f / 20.0f));
    EXPECT_EQ(award.time, 2);
    // The recent queue lets them go unseen: they were shown already.
    player.GetRecentBonuses().UpdateAt(qv_Time_GetPrevFrameTimeMs() + 100);
    EXPECT_EQ(announcer.heard.size(), 3u);

    race.balancing.erase("default_ped_killed.credits");
    EXPECT_EQ(player.MakeKillAward(10.0f).credits, 0) << "no default value: no division by zero";
}

TEST_F(PlayerCredits, ADelayedBonusIsGivenAfterItsTimeOrDroppedWhenItsConditionEnds) {
    WriteCar("van");
    RaceParameters parameters;
    parameters->Bonus_SustainedMinTime = 500.0f;
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    CGamePlayer victim(Slot(kVehiclePlayer_Computer, u"Cy", 2, "van"));
    ASSERT_TRUE(victim.LoadVehicle());
    // The updates are given as offsets from this frame time, so the 500 ms minimum can be passed
    // without moving the clock.
    const std::int32_t start = qv_Time_GetFrameTimeMs();

    // A pedestrian that is no ped of the race has no motion to read: its bonus fails without a word (a real
    // pedestrian's bonuses are in player_ped_kill_test).
    player.QueueDelayedPedBonus(nullptr, "UI_IG_BONUS_PED", 120, 5, 0.0f);
    player.UpdateDelayedBonusesAt(start + 400);
    EXPECT_TRUE(player.GetDelayedBonuses().empty());
    EXPECT_TRUE(announcer.Texts().empty());

    // A standing vehicle neither keeps a speed nor falls: both bonuses fail without a word.
    announcer.heard.clear();
    player.QueueDelayedVehicleBonus(victim.GetVehicle(), "UI_IG_BONUS_FAST", 8, 200, DelayedBonus::kSpeed, 20.0f);
    player.QueueDelayedVehicleBonus(victim.GetVehicle(), "UI_IG_BONUS_FALL", 8, 200, DelayedBonus::kFalling, 0.0f);
    player.QueueDelayedVehicleBonus(victim.GetVehicle(), "UI_IG_BONUS_WAIT", 8, 200, 5, 0.0f);
    // At 100 ms the speed and falling bonuses are already gone, since their conditions are checked
    // while they wait. The remaining one uses mode 5, which has no condition, and is given at 600
    // ms, past the minimum of 500: its text goes to the pending queue and its 200 credits to the
    // balance.
    player.UpdateDelayedBonusesAt(start + 100);
    ASSERT_EQ(player.GetDelayedBonuses().size(), 1u) << "another mode waits for its time alone";
    player.UpdateDelayedBonusesAt(start + 600);
    EXPECT_TRUE(player.GetDelayedBonuses().empty());
    EXPECT_TRUE(player.GetPendingBonuses().Contains(u"UI_IG_BONUS_WAIT")) << "a vehicle's bonus is queued";
    EXPECT_EQ(player.GetCredits(), 200);
}

TEST_F(PlayerCredits, TheFrameUpdateAwardsTheImpactDamageDone) {
    RaceParameters parameters;
    parameters->Award_MinDamageForCredits = 10.0f;
    race.balancing = {{"car_impact_active.credits", 2.0f}, {"car_impact_active.time", 0.5f}};
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    // The scale raises the minimum and not the damage: at scale 2 the limit is 10 x 2 = 20, so 15
    // is ignored and 25 counts. At scale 1 the limit is 10 and 35 counts. The sum is the unscaled
    // 25 + 35 = 60.
    player.AddImpactDamage(15.0f, 2.0f);
    EXPECT_FLOAT_EQ(player.GetPendingImpactFactor(), 0.0f) << "below the minimum at that scale";
    player.AddImpactDamage(25.0f, 2.0f);
    player.AddImpactDamage(35.0f, 1.0f);
    EXPECT_FLOAT_EQ(player.GetPendingImpactFactor(), 60.0f);
    GameEventQueue events;
    GameEventQueue::SetCurrent(&events);
    race.gameEvents = true;
    player.Update();
    EXPECT_EQ(player.GetCredits(), 100) << "60 x 2 = 120, rounded";
    EXPECT_FLOAT_EQ(player.GetPendingImpactFactor(), 0.0f);
    // The first update emptied the pending damage, so a second one pays nothing and adds no event;
    // the count of two below relies on that.
    player.Update();
    EXPECT_EQ(player.GetCredits(), 100);
    // The rules hear of the damage done: its time (60 x 0.5) and the credits awarded; and of a time award.
    player.AwardTime(3.7f);
    // The queue is a local, so it stops being the current one before it is destroyed. Its events
    // can still be read here.
    GameEventQueue::SetCurrent(nullptr);
    ASSERT_EQ(events.Count(), 2u);
    EXPECT_EQ(events.At(0)->type, kGameEvent_DoDamage);
    EXPECT_EQ(events.At(0)->player, player.GetRulesState());
    EXPECT_EQ(events.At(0)->awardTime, 30);
    EXPECT_EQ(events.At(0)->awardCredits, 100);
    EXPECT_EQ(events.At(1)->type, kGameEvent_AwardTime);
    EXPECT_EQ(events.At(1)->awardTime, 3);
}

TEST_F(PlayerCredits, AWreckCountsForTheCulpritAndACollectibleIsAnnounced) {
    // The counter lives in the game settings, so it is zeroed to make the later check count this
    // test's wrecks only.
    GameSetup_WriteS32(SettingKeys::event_wrecks(), 0);
    CGamePlayer victim(Slot(kVehiclePlayer_Computer, u"Cy", 2, "van"));
    CGamePlayer culprit(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    GameEventQueue events;
    GameEventQueue::SetCurrent(&events);
    victim.RecordWreckStatistics(&culprit, 150, 2.0f);
    // A wreck without a culprit is still an event for the rules but adds to nobody's wrecks, so
    // both counters stay at 1 although two wrecks were recorded.
    victim.RecordWreckStatistics(nullptr, 0, 0.0f);
    GameEventQueue::SetCurrent(nullptr);
    EXPECT_EQ(culprit.GetProperties().GetS32(RecordedProperties_Key("wrecks"), 0), 1);
    EXPECT_EQ(GameSetup_ReadS32(SettingKeys::event_wrecks()), 1);
    // Each wreck is a game event of the victim, with its time, its data and its culprit (none: a suicide).
    ASSERT_EQ(events.Count(), 2u);
    EXPECT_EQ(events.At(0)->type, kGameEvent_PlayerWasted);
    EXPECT_EQ(events.At(0)->player, victim.GetRulesState());
    EXPECT_EQ(events.At(0)->secondPlayer, culprit.GetRulesState());
    EXPECT_EQ(events.At(0)->awardTime, 2);
    EXPECT_EQ(events.At(0)->awardCredits, 150);
    EXPECT_EQ(events.At(1)->secondPlayer, nullptr);

    // The race keeps the collectible, under its upper-case name, for the player who picked it up.
    class CollectingRace : public core_test::CurrentRaceDouble {
    public:
        CollectingRace() : CurrentRaceDouble(4, false) {}
        void OnCollectiblePicked(const std::string& name, CGamePlayer& player) override { picked.push_back({name, &player}); }
        std::vector<std::pair<std::string, CGamePlayer*>> picked;
    };
    // Hides the fixture's race inside this test. The object is not handed to the player, so it
    // receives the pick-up by being the current race while it exists.
    CollectingRace race;
    // The name takes two forms: the race gets it in upper case, and the announced text has the
    // collectible prefix replaced by FE_HIDDEN_TOTEMS_.
    culprit.OnCollectible("collectible_gnome");
    EXPECT_EQ(Last().text, "FE_HIDDEN_TOTEMS_GNOME");
    EXPECT_EQ(Last().kind, 31);
    ASSERT_EQ(race.picked.size(), 1u);
    EXPECT_EQ(race.picked[0].first, "COLLECTIBLE_GNOME");
    EXPECT_EQ(race.picked[0].second, &culprit);
}

TEST_F(PlayerCredits, APlayersKillsCarryOutTheirComboStrikeAndPiledriver) {
    RaceParameters parameters;
    parameters->Bonus_MaxComboTimeGap = 2.0f;
    parameters->Bonus_MaxComboMultiplier = 10;
    parameters->Bonus_MaxStrikeTimeGap = 1.0f;
    parameters->Bonus_StrikeCountRequired = 3;
    parameters->Bonus_StrikePedDistance = 5.0f;
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    // Kill times are in milliseconds and the gap parameters in seconds. The kills at 1000, 1500
    // and 2000 therefore lie within both the 2 s combo gap and the 1 s strike gap, and at most 1
    // apart, under the strike distance of 5.
    player.NotePedKillCombo(1000, true, qvV3{0, 0, 0}, false, false);
    EXPECT_TRUE(announcer.heard.empty()) << "a first kill announces no combo";
    player.NotePedKillCombo(1500, true, qvV3{1, 0, 0}, false, false);
    ASSERT_EQ(announcer.heard.size(), 1u);
    EXPECT_EQ(Last().text, "2");
    // The third kill completes the strike. It adds one announcement, the strike's, and no combo
    // count of 3 beside it.
    player.NotePedKillCombo(2000, true, qvV3{1, 0, 0}, false, false);
    ASSERT_EQ(announcer.heard.size(), 2u);
    EXPECT_EQ(Last().text, "UI_IG_BONUS_STRIKE_UCASE");
    EXPECT_EQ(Last().kind, 11);

    PedImpactFacts facts;
    facts.hasRecord = true;
    facts.attackerIsVehicle = true;
    facts.attacker = 0x08;
    facts.hitDirection = qvV3{0, 0, 0.8f};
    player.CheckPiledriver(facts);
    ASSERT_EQ(announcer.heard.size(), 3u);
    EXPECT_EQ(Last().text, "UI_IG_BONUS_PILEDRIVER_BONUS_UCASE");
}

TEST_F(PlayerCredits, OnlyTheLocalHumansKillsEarnTextsAndStatistics) {
    RaceParameters parameters;
    parameters->Bonus_MaxComboTimeGap = 2.0f;
    parameters->Bonus_MaxComboMultiplier = 10;
    PlayerProfile::CPDManager profiles;
    application.profiles = &profiles;
    QV::CDataObject& node = profiles.Fetch({0, u"", 1})->GetPlayerNode();
    // The statistics are built on the same profiles that the node above was taken from, so a kill
    // counted through them can be read back from that node.
    CGameStats stats(&profiles);
    stats.BuildStatTable(QV::CDataObject());
    application.gameStats = &stats;
    race.gameEvents = true;
    GameSetup_WriteS32(SettingKeys::event_kills(), 0);
    const std::uint32_t pedKills = RecordedProperties_Key("ped_kills");

    PedKillFacts facts;
    facts.brainState = 11;  // silenced: "UI_IG_BONUS_SHUT_UP_UCASE"
    facts.impact.hasRecord = true;
    facts.impact.k1 = 0x01;  // "UI_IG_BONUS_STITCH_THAT_UCASE"
    facts.impact.hitTimeMs = 5000;
    GameEventQueue events;
    GameEventQueue::SetCurrent(&events);
    CGamePlayer other(Slot(kVehiclePlayer_Computer, u"Cy", 2, "van"));
    // The computer's kill goes first, so the checks after it show what is left out for such a
    // player: no text, and no change to the event's kill count. Its property and its rules event
    // are still written.
    other.OnPedestrianKilled(facts, nullptr, false);
    EXPECT_EQ(other.GetProperties().GetS32(pedKills, 0), 1) << "every player's kills are counted";
    ASSERT_EQ(events.Count(), 1u) << "another player's kill goes to the rules at once";
    EXPECT_EQ(events.At(0)->type, kGameEvent_PedKill);
    EXPECT_EQ(events.At(0)->player, other.GetRulesState());
    EXPECT_TRUE(announcer.heard.empty());
    EXPECT_EQ(GameSetup_ReadS32(SettingKeys::event_kills()), 0);

    CGamePlayer human(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    human.OnPedestrianKilled(facts, nullptr, false);
    EXPECT_EQ(human.GetProperties().GetS32(pedKills, 0), 1);
    EXPECT_EQ(GameSetup_ReadS32(SettingKeys::event_kills()), 1);
    EXPECT_EQ(PlayerProfile_GetStatValue(node, "peds_killed"), 1);
    // The text of the impact comes before the one for the pedestrian's state, and no combo number
    // appears because this is the first kill.
    ASSERT_EQ(announcer.heard.size(), 2u);
    EXPECT_EQ(announcer.heard[0].text, "UI_IG_BONUS_STITCH_THAT_UCASE");
    EXPECT_EQ(announcer.heard[1].text, "UI_IG_BONUS_SHUT_UP_UCASE");
    EXPECT_EQ(human.GetComboState().previousMs, 5000) << "the kill's time is its hit's";
    EXPECT_EQ(events.Count(), 1u) << "the local human's kill event waits for the frame update";
    GameEventQueue::SetCurrent(nullptr);

    // The next kill inside the gap continues the combo; the killed list waits for the frame update.
    facts.impact.k1 = 0;
    facts.impact.hitTimeMs = 6000;
    // The hit is 1000 ms after the last one, within the 2 s gap, so the combo count 2 is announced
    // first. The last argument, now true, adds the splatter text, and the impact text is gone
    // since its flag was cleared: three more announcements, five in all.
    human.OnPedestrianKilled(facts, nullptr, true);
    ASSERT_EQ(announcer.heard.size(), 5u);
    EXPECT_EQ(announcer.heard[2].text, "2");
    EXPECT_EQ(announcer.heard[3].text, "UI_IG_BONUS_SPLATTER_BONUS_UCASE");
    EXPECT_EQ(announcer.heard[4].text, "UI_IG_BONUS_SHUT_UP_UCASE");
    // Both objects are locals of this test, so the application must let go of them before they are
    // destroyed.
    application.gameStats = nullptr;
    application.profiles = nullptr;
}

TEST_F(PlayerCredits, AVehicleImpactQueuesItsTextsAndPaysItsDelayedBonus) {
    RaceParameters parameters;
    // The thresholds are set to 200 and the impact below is made with 300, so it lies above them.
    parameters->Bonus_MidAir_BeforeSpeed = 200;
    parameters->Bonus_SideSwipe_AfterSpeed = 200;
    parameters->Bonus_Headbanger_CulpritSpeed = 200;
    parameters->Bonus_HeadOn_Speed = 200;
    parameters->Bonus_TailRam_CulpritSpeed = 200;
    parameters->Bonus_Multiplier_Max = 10;
    race.balancing["car_impact_active.credits"] = 2.0f;
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    VehicleImpactFacts facts;
    facts.attacker = 0x00100000u | 0x00001000u;  // falling at the hit, and still rolling
    player.OnVehicleImpact(300.0f, facts, nullptr, nullptr);
    EXPECT_TRUE(announcer.heard.empty()) << "impact texts wait in the pending queue";
    EXPECT_TRUE(player.GetPendingBonuses().Contains(u"UI_IG_BONUS_FALLING_FOR_YOU_UCASE"));
    ASSERT_EQ(player.GetDelayedBonuses().size(), 1u);
    EXPECT_EQ(player.GetDelayedBonuses()[0].tag, "UI_IG_BONUS_VOMIT_BONUS_UCASE");
    // 300 x 2.0 = 600. No bonus was announced before, so the multiplier product is the neutral 1.
    // These credits are not paid yet; they wait with the delayed bonus.
    EXPECT_EQ(player.GetDelayedBonuses()[0].credits, 600) << "the value times the impact credits (multiplier 1)";

    // The same impact is repeated with only this fact changed, so a count that stays at 1 is due
    // to the protection alone.
    facts.victimProtected = true;
    player.OnVehicleImpact(300.0f, facts, nullptr, nullptr);
    EXPECT_EQ(player.GetDelayedBonuses().size(), 1u) << "a protected victim gives nothing";
}

}  // namespace
}  // namespace credits_tests
}  // namespace qv_players_test
