// Paid recovery, wasted vehicles and the vehicle input events that reach the host: who pays for a
// recovery and how, what a wreck gives its waster and tells its victim, and the checks on every event's
// payload.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "game/vehicles/vehicle/shared/VehicleIncident.h"
#include "recovery_TestSupport.h"

namespace {

using qv_recovery_test::RecoveryOwner;
using qv_recovery_test::RecoveryTest;

// Every test follows one pattern: vehicles and their owners are built first, a CVehicle method is
// called directly, and the result is read from the lists that the race and the owners filled, such
// as charges, wrecks, cues and gameEvents. Those lists grow with each call, so a test that acts
// several times counts on the earlier entries or clears the list between steps. Networking and
// credits are set before the call, since payment depends on both.
class VehicleWastedTest : public RecoveryTest {
protected:
    void SetUp() override {
        RecoveryTest::SetUp();
        // Expected heights below are the point's height plus this 1.0 plus the 0.5 from the body's
        // origin to its underside.
        parameters->Set(parameters->DropHeight, 1.0f);
        // The prices differ from each other, so the amount of a charge or an award shows which
        // table entry was read.
        race.balancing["recovery.credits"] = 500.0f;
        race.balancing["auto_recovery.credits"] = 200.0f;
        race.balancing["car_wasting_active.credits"] = 300.0f;
        // Scaled by the victim's credit value just as the credits are: a value of 1.5 gives a
        // wreck time of 4 x 1.5 = 6.
        race.balancing["car_wasting_active.time"] = 4.0f;
    }
    // The heading is stored encoded, which may lose precision, so a test that reads it back
    // compares with a tolerance.
    static RecoveryRecord RecordAt(const qvV3& position, float heading) {
        RecoveryRecord record;
        record.position = position;
        record.heading = RecoveryRecord_EncodeHeading(heading);
        return record;
    }
    // Reads the translation row of the body's own matrix, so a placement has to have reached the
    // physics body by the time the call returns.
    static qvV3 Position(const CVehicle* car) {
        const qvM34& m = car->GetBody()->worldMatrix;
        return {m.m[3][0], m.m[3][1], m.m[3][2]};
    }
};

// ---- Paying for a recovery -----------------------------------------------------------------------------

TEST_F(VehicleWastedTest, OutsideANetworkedRaceEveryRecoveryIsFree) {
    RecoveryOwner human(kVehiclePlayer_LocalHuman);  // no credits at all
    CVehicle* car = Car("car", &human);
    EXPECT_TRUE(car->CanPayForRecovery(false));
    // The point is 2 above the ground plane so that the height check shows the lift being added to
    // the point's height and not replacing it.
    car->PlaceAtRecoveryRecord(RecordAt({5.0f, 2.0f, 6.0f}, 90.0f));
    EXPECT_TRUE(human.charges.empty()) << "no charge";
    // The box's underside (0.5 below the body; the model pads its box a little) comes to rest the drop
    // height above the point.
    EXPECT_NEAR(Position(car).y, 2.0f + 1.0f + 0.5f, 2e-3f);
    EXPECT_NEAR(Position(car).x, 5.0f, 1e-4f);
    // Exactly one event for the two calls: asking whether a recovery can be paid raises none, only
    // the placement does.
    ASSERT_EQ(race.gameEvents.size(), 1u);
    EXPECT_EQ(race.gameEvents[0].first, 9);
    EXPECT_EQ(race.gameEvents[0].second, &human);
}

TEST_F(VehicleWastedTest, ARecoveryIsRecordedForTheReplayUnderTheInstalledType) {
    RecoveryOwner human(kVehiclePlayer_LocalHuman);
    CVehicle* car = Car("car", &human);
    // Recording is on before the first placement, so it is the lack of an installed type alone
    // that keeps that placement out of the replay.
    qv_AR_RecordSwitchOn();
    ASSERT_TRUE(qv_AR_IsRecording());
    car->PlaceAtRecoveryRecord(RecordAt({5.0f, 2.0f, 6.0f}, 90.0f));  // no type installed: nothing
    qvARSessionType* type = qv_AR_RegisterSessionType(0, nullptr, nullptr, nullptr, 0, 5, nullptr, "Recovery", 500000);
    ASSERT_NE(type, nullptr);
    Vehicles_SetRecoveryType(type);
    car->PlaceAtRecoveryRecord(RecordAt({5.0f, 2.0f, 6.0f}, 90.0f));
    EXPECT_EQ(type->items_recorded, 1u);
    // Taken out before the type is unregistered, so that the vehicles are not left holding a
    // pointer to a type that is gone.
    Vehicles_SetRecoveryType(nullptr);
    qv_AR_UnregisterSessionType(type);
    qv_AR_RecordSwitchOff();
}

TEST_F(VehicleWastedTest, InANetworkedRaceAComputerThatCannotAffordIsCancelledAndAHumanPaysWithTheCreditScale) {
    race.networked = true;
    race.creditScale = 2.0f;
    RecoveryOwner computer(kVehiclePlayer_Computer);
    // Starts at x = 40, far from the recovery point at x = 5, so a vehicle that was placed cannot
    // be mistaken for one that was left alone.
    CVehicle* poor = Car("poor", &computer, {40.0f, 0.0f, 0.0f});
    // The price is 500 x 2 = 1000 and the owner has nothing. The same question outside a networked
    // race is answered with true.
    EXPECT_FALSE(poor->CanPayForRecovery(false));
    poor->PlaceAtRecoveryRecord(RecordAt({5.0f, 0.0f, 6.0f}, 0.0f));
    EXPECT_EQ(computer.announcements, std::vector<std::string>{"UI_IG_HUD_RECOVERY_CANCELLED_UCASE/0"});
    EXPECT_NEAR(Position(poor).x, 40.0f, 1e-4f) << "not moved";
    // A refused recovery stops before the event that a completed one raises.
    EXPECT_TRUE(race.gameEvents.empty());

    RecoveryOwner human(kVehiclePlayer_RemoteHuman, 1);
    // Enough for both charges below, 1000 and then 400, so neither can fail for want of credits.
    human.credits = 5000;
    CVehicle* car = Car("car", &human);
    // The tutorial is told only of the vehicle named here, which is why the test sets it before
    // the recovery.
    race.tutorialVehicle = car;
    car->PlaceAtRecoveryRecord(RecordAt({5.0f, 0.0f, 6.0f}, 0.0f));
    ASSERT_EQ(human.charges.size(), 1u);
    EXPECT_EQ(human.charges[0], std::make_pair(1000, 1)) << "500 x 2 as a recovery cost";
    EXPECT_EQ(race.tutorialGameplay, std::vector<int>{10});
    // An automatic recovery is priced by its own table; a computer never pays.
    RecoveryRecord automatic = RecordAt({5.0f, 0.0f, 6.0f}, 0.0f);
    // Switches the price from recovery.credits to auto_recovery.credits: 200 x 2 = 400.
    automatic.automatic = 1;
    car->PlaceAtRecoveryRecord(automatic);
    EXPECT_EQ(human.charges.back(), std::make_pair(400, 1));
    // With 1000 credits the computer could afford the 400, so the empty charge list comes from its
    // being a computer and not from a lack of funds.
    computer.credits = 1000;
    poor->PlaceAtRecoveryRecord(automatic);
    EXPECT_EQ(computer.charges.size(), 0u);
    // A missing price costs nothing, and no charge is made for it.
    race.balancing.erase("recovery.credits");
    car->PlaceAtRecoveryRecord(RecordAt({5.0f, 0.0f, 6.0f}, 0.0f));
    // Still the two earlier charges, 1000 and 400: a price of nothing adds no entry, not even one
    // of zero.
    EXPECT_EQ(human.charges.size(), 2u);
}

TEST_F(VehicleWastedTest, ASuicideThatCannotBePaidBecomesARespawn) {
    race.networked = true;
    RecoveryOwner human(kVehiclePlayer_LocalHuman);
    CVehicle* car = Car("car", &human, {40.0f, 0.0f, 0.0f});
    race.tutorialVehicle = car;
    RecoveryRecord record = RecordAt({5.0f, 0.0f, 6.0f}, 45.0f);
    // This flag is what separates the case from the cancelled recovery above: the vehicle cannot
    // pay here either, but the record is kept as its respawn point and event 10 is raised in place
    // of 9.
    record.suicide = 1;
    record.trailerPosition = {1.0f, 2.0f, 3.0f};
    car->PlaceAtRecoveryRecord(record);
    EXPECT_NEAR(Position(car).x, 40.0f, 1e-4f) << "not placed";
    // The whole record is carried over, so the position, the trailer's position and the heading
    // are each checked.
    EXPECT_EQ(car->GetRespawnPoint().position.z, 6.0f);
    EXPECT_EQ(car->GetRespawnPoint().trailerPosition.y, 2.0f);
    EXPECT_NEAR(car->GetRespawnPoint().heading, 45.0f, 0.01f);
    ASSERT_EQ(race.gameEvents.size(), 1u);
    EXPECT_EQ(race.gameEvents[0].first, 10);
    EXPECT_EQ(race.tutorialEvents, std::vector<int>{10});
    // The time stamp is put 1000 ahead of the clock, so the vehicle counts as in bounds for a
    // while after the respawn is requested.
    EXPECT_EQ(car->GetRecoveryController().GetLastInBounds(), Now() + 1000) << "the grace";
    EXPECT_TRUE(human.announcements.empty());
}

TEST_F(VehicleWastedTest, AVehicleThatTowsPlacesItsTrailerTooWithTheSameLift) {
    RecoveryOwner human(kVehiclePlayer_LocalHuman);
    RecoveryOwner passive(kVehiclePlayer_Passive, 1);
    CVehicle* car = Car("car", &human);
    CVehicle* trailer = Car("trailer", &passive, {0.0f, 0.0f, -30.0f});
    ASSERT_TRUE(car->LinkTowedVehicle(trailer));
    RecoveryRecord record = RecordAt({5.0f, 0.0f, 6.0f}, 0.0f);
    car->PlaceAtRecoveryRecord(record);
    // The trailer began at x = 0, so reaching 5 shows that it was moved along with the vehicle
    // even though hasTrailer was not set.
    EXPECT_NEAR(Position(trailer).x, 5.0f, 1e-4f) << "no trailer point: the vehicle's";
    record.hasTrailer = 1;
    record.trailerPosition = {5.0f, 0.0f, 1.0f};
    car->PlaceAtRecoveryRecord(record);
    EXPECT_NEAR(Position(trailer).z, 1.0f, 1e-4f);
    // The trailer's point has height 0, so the result is the lift alone: 1.0 of drop height plus
    // 0.5 down to the underside.
    EXPECT_NEAR(Position(trailer).y, 1.5f, 2e-3f);
    car->UnlinkTowedVehicle();
}

// ---- Wasting ---------------------------------------------------------------------------------------------

TEST_F(VehicleWastedTest, ATrailerThatWastesAVehicleCreditsTheVehicleTowingIt) {
    RecoveryOwner human(kVehiclePlayer_LocalHuman, 0);
    RecoveryOwner passive(kVehiclePlayer_Passive, 1);
    RecoveryOwner victimOwner(kVehiclePlayer_Computer, 2);
    CVehicle* tower = Car("tower", &human);
    CVehicle* trailer = Car("trailer", &passive, {0.0f, 0.0f, -10.0f});
    ASSERT_TRUE(tower->LinkTowedVehicle(trailer));
    CVehicle* victim = Car("victim", &victimOwner, {20.0f, 0.0f, 0.0f});
    // Scales the award and the wreck time together: 300 x 1.5 = 450 credits and 4 x 1.5 = 6.
    victim->SetCreditValue(1.5f);
    // The attacker passed in is the trailer, whose owner is passive. The award, the bonus and the
    // attacker in the victim's wreck all have to move up the link to the owner of the towing
    // vehicle.
    victim->HandleWasted(trailer);
    EXPECT_EQ(human.bonuses, std::vector<std::string>{"UI_IG_BONUS_YOU_WASTED_EM_UCASE/13"});
    EXPECT_EQ(human.credits, 450) << "300 x 1.5";
    EXPECT_TRUE(passive.bonuses.empty());
    ASSERT_EQ(victimOwner.wrecks.size(), 1u);
    EXPECT_EQ(victimOwner.wrecks[0].attacker, &human);
    EXPECT_EQ(victimOwner.wrecks[0].awarded, 450);
    EXPECT_FLOAT_EQ(victimOwner.wrecks[0].time, 6.0f);
    EXPECT_EQ(victimOwner.wreckAnnouncements, std::vector<IVehicleOwner*>{&human});
    EXPECT_EQ(race.cues, std::vector<std::string>{"wreckedOne"});
    EXPECT_EQ(race.timeline, std::vector<int>{0}) << "the local human's kill";
    EXPECT_EQ(race.stats, std::vector<int>{4});
    EXPECT_EQ(race.stealAsked, std::vector<std::string>{"victim"});
    EXPECT_EQ(victim->GetControlSlot(kVehicleControl_LightsDeactivated)->GetInt(), 1);
    // Stamped 5000 ahead, so the recovery controller does not act on the fresh wreck at once.
    EXPECT_EQ(victim->GetRecoveryController().GetLastInBounds(), Now() + 5000) << "postponed";
    tower->UnlinkTowedVehicle();
}

TEST_F(VehicleWastedTest, AWreckTheLocalHumanCausedIsAnActionCameraIncidentOfTheVictim) {
    RecoveryOwner human(kVehiclePlayer_LocalHuman, 0);
    RecoveryOwner computer(kVehiclePlayer_Computer, 1);
    RecoveryOwner victimOwner(kVehiclePlayer_Computer, 2);
    CVehicle* mine = Car("mine", &human);
    CVehicle* theirs = Car("theirs", &computer, {0.0f, 0.0f, 10.0f});
    CVehicle* victim = Car("victim", &victimOwner, {20.0f, 0.0f, 0.0f});
    qv_AR_RecordSwitchOn();
    // Unlike the recovery type, which is registered with size 0, this one needs the size of an
    // incident, because each item carries that many bytes.
    qvARSessionType* type = qv_AR_RegisterSessionType(static_cast<std::uint32_t>(kVehicleIncidentBytes), nullptr, nullptr,
                                                      nullptr, 0, 5, nullptr, "ActionCamIncident", 500000);
    ASSERT_NE(type, nullptr);
    Vehicles_SetIncidentType(type);
    victim->HandleWasted(theirs);
    EXPECT_EQ(type->items_recorded, 0u) << "a computer's waste is no incident";
    // The same victim is wasted a second time. HandleWasted does not turn away a vehicle that is
    // already wasted, which several tests here rely on.
    victim->HandleWasted(mine);
    EXPECT_EQ(type->items_recorded, 1u);
    Vehicles_SetIncidentType(nullptr);
    qv_AR_UnregisterSessionType(type);
    qv_AR_RecordSwitchOff();
}

TEST_F(VehicleWastedTest, WastingOnesOwnVehicleGivesNothingAndTheLocalHumansCueNamesThePolice) {
    RecoveryOwner human(kVehiclePlayer_LocalHuman, 0);
    RecoveryOwner police(kVehiclePlayer_Police, 1);
    RecoveryOwner computer(kVehiclePlayer_Computer, 2);
    CVehicle* car = Car("car", &human);
    CVehicle* cop = Car("cop", &police, {20.0f, 0.0f, 0.0f});
    CVehicle* bot = Car("bot", &computer, {-20.0f, 0.0f, 0.0f});
    struct Case {
        CVehicle* attacker;
        const char* cue;
    };
    // Of the four attackers only the police owner changes the cue. The vehicle itself, a computer
    // and no attacker at all share the same one.
    for (const Case& c : {Case{car, "epic_fail"}, Case{cop, "police_brutality"}, Case{bot, "epic_fail"}, Case{nullptr, "epic_fail"}}) {
        // Only the cues are cleared for each case. The timeline and the wrecks keep growing, which
        // is why four entries are expected of both after the loop.
        race.cues.clear();
        car->HandleWasted(c.attacker);
        EXPECT_EQ(race.cues, std::vector<std::string>{c.cue}) << (c.attacker ? c.attacker->GetVehicleName() : "none");
    }
    EXPECT_TRUE(human.bonuses.empty());
    EXPECT_EQ(human.credits, 0);
    EXPECT_TRUE(race.stealAsked.empty()) << "no stolen car for one's own wreck";
    EXPECT_EQ(race.timeline, (std::vector<int>{1, 1, 1, 1})) << "the local human's wrecks";
    ASSERT_EQ(human.wrecks.size(), 4u);
    // The vehicle's own owner is passed on as the attacker and not replaced by null; only the
    // award is withheld. Null appears just for the case with no attacker.
    EXPECT_EQ(human.wrecks[0].attacker, &human);
    EXPECT_EQ(human.wrecks[3].attacker, nullptr);
}

// A wreck is heard through the vehicle's crash sounds: wasting it plays the "Wasted" explosion, the wreck's
// repair charge the "Repairing_Wasted" sound, each at the vehicle and only while the race runs live.
TEST_F(VehicleWastedTest, AWreckAndItsRepairAreHeardWhileTheRaceRuns) {
    RecoveryOwner computer(kVehiclePlayer_Computer, 0);
    CVehicle* car = Car("car", &computer);
    qv_vehicle_test::AnyCrashSound sounds;
    CrashSounds& heard = car->structure.crashSounds;
    // The definition is a local of this test while the vehicle belongs to the fixture, so the
    // pointer has to be cleared again before the test ends.
    heard.definition = &sounds;
    CrashSounds_SwitchOn();
    struct Case {
        const char* name;
        void (*act)(CVehicle*);
        int category, subType;
    };
    const Case cases[] = {{"wasted", [](CVehicle* v) { v->HandleWasted(nullptr); }, 9, 0},
                          {"wreck repaired", [](CVehicle* v) { v->OnWrecked(); }, 18, -1}};
    for (const Case& c : cases) {
        for (const bool running : {true, false}) {
            race.running = running;
            // Nothing empties the queue between cases, so it is reset by hand to let each action
            // show exactly what it added.
            heard.pending = 0;
            c.act(car);
            if (!running) {
                EXPECT_EQ(heard.pending, 0) << c.name << ": the race is not running";
                continue;
            }
            // Asserted and not merely expected, because the checks below read the first event of
            // the queue.
            ASSERT_EQ(heard.pending, 1) << c.name;
            EXPECT_EQ(heard.events[0].category, c.category) << c.name;
            EXPECT_EQ(heard.events[0].subType, c.subType) << c.name;
            EXPECT_EQ(heard.events[0].lump, car->GetVehicleLump()) << c.name;
        }
    }
    // Running is restored first, so that the silence checked next can come only from the race
    // state.
    race.running = true;
    // The repair's sound belongs to the race being raced: none before the start or after the finish.
    race.state = kVehicleRaceState_Racing + 1;
    heard.pending = 0;
    car->OnWrecked();
    EXPECT_EQ(heard.pending, 0) << "wreck repaired outside the racing state";
    race.state = kVehicleRaceState_Racing;
    CrashSounds_SwitchOffAll();
    heard.definition = nullptr;
}

TEST_F(VehicleWastedTest, AWastingValueWithoutCreditsAwardsNothingAndRecordsTheWreckWithNone) {
    race.balancing.erase("car_wasting_active.credits");
    RecoveryOwner human(kVehiclePlayer_LocalHuman, 0);
    RecoveryOwner computer(kVehiclePlayer_Computer, 1);
    CVehicle* car = Car("car", &human);
    CVehicle* victim = Car("victim", &computer, {20.0f, 0.0f, 0.0f});
    victim->HandleWasted(car);
    EXPECT_EQ(human.credits, 0);
    // The missing credits do not stop the wreck from being recorded: the victim still gets it,
    // with 0 awarded and the plain time of 4.
    ASSERT_EQ(computer.wrecks.size(), 1u);
    EXPECT_EQ(computer.wrecks[0].awarded, 0);
    EXPECT_FLOAT_EQ(computer.wrecks[0].time, 4.0f);
    // In a networked race the waster gets no bonus announcement.
    race.networked = true;
    // Drops whatever the first waste announced, so the list shows the networked waste alone.
    human.bonuses.clear();
    victim->HandleWasted(car);
    EXPECT_TRUE(human.bonuses.empty());
}

TEST_F(VehicleWastedTest, AStolenCarIsAnnouncedToTheFirstPlayerWithItsLocalisedName) {
    QV::StringTable table;
    // A table becomes the shared instance when it is constructed. Without that, the strings set
    // below would not be found by the vehicle code.
    ASSERT_EQ(QV::StringTable::GetInstance(), &table);
    // The text comes first and its key second. The %0 is replaced by the stolen car's localised
    // name.
    table.SetString(u"%0 IS YOURS", u"UI_IG_CAR_STOLEN_UCASE");
    table.SetString(u"THE VICTOR", u"FE_VEHICLE_VICTOR_UCASE");
    race.stealCars = true;
    RecoveryOwner first(kVehiclePlayer_Computer, 0);
    RecoveryOwner human(kVehiclePlayer_LocalHuman, 1);
    RecoveryOwner computer(kVehiclePlayer_Computer, 2);
    CVehicle* leader = Car("leader", &first, {-20.0f, 0.0f, 0.0f});
    CVehicle* car = Car("car", &human);
    // The name's mixed case matters: the string key is built from its upper-case form, while the
    // race is asked about the car under the name as written.
    CVehicle* victim = Car("Victor", &computer, {20.0f, 0.0f, 0.0f});
    // The leader is first in the list and its owner has number 0, so the announcement goes to that
    // owner although another vehicle did the wasting.
    race.raceVehicles = {leader, car, victim};
    victim->HandleWasted(car);
    EXPECT_EQ(first.announcements, std::vector<std::string>{"THE VICTOR IS YOURS/15"});
    EXPECT_EQ(race.cues, (std::vector<std::string>{"wreckedOne", "stolenCar"}));
    // The bonus keeps its text, but the number given with it is -1 here and not the 13 of a waste
    // without a stolen car.
    EXPECT_EQ(human.bonuses, std::vector<std::string>{"UI_IG_BONUS_YOU_WASTED_EM_UCASE/-1"});
    EXPECT_EQ(race.stealAsked, std::vector<std::string>{"Victor"});
}

TEST_F(VehicleWastedTest, WithoutAnAttackerAPursuitHitCreditsTheLocalHumanWhoHitLast) {
    RecoveryOwner human(kVehiclePlayer_LocalHuman, 0);
    RecoveryOwner computer(kVehiclePlayer_Computer, 1);
    CVehicle* car = Car("car", &human);
    CVehicle* victim = Car("victim", &computer, {20.0f, 0.0f, 0.0f});
    // Stands for an earlier hit: the impact details remember who hit last, and that is the only
    // link to the human when no attacker is passed.
    victim->GetImpactDetails()->attackerVehicle = car;
    victim->HandleWasted(nullptr);
    EXPECT_EQ(human.credits, 0) << "no pursuit credit";
    victim->SetPursuitCredit(true);
    // With the credit set, the last hitter takes the place of the missing attacker and gets the
    // full 300, as the credit value was left alone.
    victim->HandleWasted(nullptr);
    EXPECT_EQ(human.credits, 300);
    victim->Repair();
    EXPECT_FALSE(victim->HasPursuitCredit()) << "the instant repair clears it";
    // Both wastes recorded a wreck; the second, made under the pursuit credit, is the one that
    // names the human.
    ASSERT_EQ(computer.wrecks.size(), 2u);
    EXPECT_EQ(computer.wrecks[1].attacker, &human);
}

TEST_F(VehicleWastedTest, TheWreckRegisterHandsEachWreckToItsVehicleOnce) {
    RecoveryOwner human(kVehiclePlayer_LocalHuman, 0);
    RecoveryOwner computer(kVehiclePlayer_Computer, 1);
    CVehicle* car = Car("car", &human);
    CVehicle* victim = Car("victim", &computer, {20.0f, 0.0f, 0.0f});
    victim->RecordWreck(car);
    CVehicle::ProcessWrecks();
    // The second pass finds the register empty. If entries stayed behind, the owner would receive
    // the same wreck twice.
    CVehicle::ProcessWrecks();
    ASSERT_EQ(computer.wrecks.size(), 1u);
    EXPECT_EQ(computer.wrecks[0].attacker, &human);
    // An attacker destroyed before the register is processed is no attacker.
    victim->RecordWreck(car);
    // Erasing destroys the vehicle, so the register has to notice that its recorded attacker is
    // gone before using it. The local pointer must not be used after this line.
    vehicles.erase(vehicles.begin() + 1);  // "car" (the fixture's own vehicle is first)
    CVehicle::ProcessWrecks();
    ASSERT_EQ(computer.wrecks.size(), 2u);
    // The wreck itself still reaches the victim; only its attacker is lost.
    EXPECT_EQ(computer.wrecks[1].attacker, nullptr);
}

// ---- Input events -----------------------------------------------------------------------------------------

TEST_F(VehicleWastedTest, EachEventKindChecksItsPayloadBeforeAnythingIsRead) {
    RecoveryOwner human(kVehiclePlayer_LocalHuman, 0);
    CVehicle* car = Car("car", &human);
    struct Case {
        int type;
        int size;
        bool valid;
    };
    const char name[] = "Nitro";  // six bytes with its zero
    std::uint8_t bytes[64] = {};
    std::memcpy(bytes, name, sizeof name);
    // Sizes sit on both sides of each limit: kind 1 takes exactly 36 bytes, kind 3 takes 2 as well
    // as 36, kind 6 takes none, and kinds 0 and 8 are unknown. The size of 65 is larger than the
    // buffer, so it has to be refused from the number alone, without reading that far.
    const Case cases[] = {
        {1, 36, true},  {1, 35, false}, {1, 37, false}, {2, 2, true}, {2, 3, false}, {3, 2, true},  {3, 36, true},
        {3, 1, false},  {4, 6, true},   {4, 5, false},  {5, 4, true}, {5, 3, false}, {6, 0, true},  {7, 32, true},
        {7, 31, false}, {0, 0, false},  {8, 0, false},  {5, 65, false},
    };
    for (const Case& c : cases) {
        // A null result means that the payload is accepted; anything else is a refusal.
        EXPECT_EQ(VehicleEvent_CheckPayload(c.type, bytes, c.size) == nullptr, c.valid) << c.type << " " << c.size;
    }
    EXPECT_NE(VehicleEvent_CheckPayload(4, nullptr, 6), nullptr);
    // Kind 4 must be terminated inside its payload: "Nitro" without its zero is refused.
    EXPECT_FALSE(car->QueueInputEvent(4, name, 5));
    EXPECT_TRUE(Vehicles_GetShared().pendingEvents.empty());

    // Credits arrive as a little-endian amount; a short payload changes nothing.
    QV::LittleEndian::WriteU32(bytes, static_cast<std::uint32_t>(-250));
    // The amount is read back as signed: -250 is written as the bytes 06 FF FF FF and lowers the
    // credits below zero.
    car->ApplyInputEvent(kVehicleEventCredits, bytes, 4);
    EXPECT_EQ(human.credits, -250);
    // Had the short payload been applied, the credits would have moved away from -250.
    car->ApplyInputEvent(kVehicleEventCredits, bytes, 3);
    EXPECT_EQ(human.credits, -250);
}

TEST_F(VehicleWastedTest, QueuedEventsOfSeveralVehiclesRunOnceAndTheCleanUpDropsTheRest) {
    RecoveryOwner a_owner(kVehiclePlayer_LocalHuman, 0);
    RecoveryOwner b_owner(kVehiclePlayer_Computer, 1);
    CVehicle* a = Car("a", &a_owner);
    CVehicle* b = Car("b", &b_owner, {20.0f, 0.0f, 0.0f});
    // One buffer serves all four events and is overwritten between rounds, so the queue has to
    // copy the bytes. If it kept the pointer, each owner would end with 200 + 200 = 400 and not
    // 100 + 200 = 300.
    std::uint8_t amount[4];
    for (int value : {100, 200}) {
        QV::LittleEndian::WriteU32(amount, static_cast<std::uint32_t>(value));
        ASSERT_TRUE(a->QueueInputEvent(kVehicleEventCredits, amount, 4));
        ASSERT_TRUE(b->QueueInputEvent(kVehicleEventCredits, amount, 4));
    }
    VehicleInputEvents_ApplyPending();
    // Applying again must change nothing; events left in the queue would take both totals to 600.
    VehicleInputEvents_ApplyPending();
    EXPECT_EQ(a_owner.credits, 300);
    EXPECT_EQ(b_owner.credits, 300);
    EXPECT_TRUE(Vehicles_GetShared().pendingEvents.empty());
    // The race's clean-up drops what is still queued.
    ASSERT_TRUE(a->QueueInputEvent(kVehicleEventCredits, amount, 4));
    // The buffer still holds 200, so without the clean-up the next call would raise the credits
    // from 300 to 500.
    a->CleanupEverytime();
    VehicleInputEvents_ApplyPending();
    EXPECT_EQ(a_owner.credits, 300);
}

}  // namespace
