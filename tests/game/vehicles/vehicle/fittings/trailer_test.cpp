// Trailers: the hitch record (made up, from a part, the candidate test), the coupling's hitch attempt
// (masks, the re-hitch delay, the refusal announcement), coupling and uncoupling (the towing multipliers,
// the load on the tower, legs, loops refused, a second trailer), the camera settings, and what the rest of
// the vehicle does with them (the camera slot, the step, the script method, destruction).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/powerups/IPowerupServices.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/tuning/VehicleParameterNames.h"
#include "game/vehicles/vehicle/fittings/CTrailer.h"
#include "game/vehicles/vehicle/scripting/VehicleLuaInterface.h"
#include "support/system/log_capture.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;
using qv_vehicle_test::TestOwner;

constexpr int kPowerMultiplier = 95;
constexpr int kTractionFactor = 26;
constexpr int kSteerSpeed1 = 5;
constexpr int kSteerSpeed2 = 6;

// An owner that keeps the announcements it is given.
class AnnouncedOwner : public TestOwner {
public:
    explicit AnnouncedOwner(int kind) : TestOwner(kind) {}
    void AnnounceBonus(const char* text_key, int kind) override {
        announcements.push_back(std::string(text_key) + "/" + std::to_string(kind));
    }
    std::vector<std::string> announcements;
};

TEST(VehicleHitch, AMadeUpHitchSitsInsetAtTheFrontOfATrailerAndTheBackOfAnythingElse) {
    const qvBox box{{-1.0f, 0.0f, -2.0f}, {1.0f, 1.0f, 2.0f}};  // 2 wide, 1 high, 4 long
    VehicleHitchRules rules;
    rules.widthFactor = 0.5f;
    rules.yFactor = 0.3f;
    rules.minHeight = 0.2f;
    rules.maxHeight = 0.6f;
    rules.zFactor = 0.25f;
    rules.maxPenetration = 0.3f;
    rules.depthFactor = 0.5f;
    rules.heightFactor = 0.4f;
    struct Case {
        bool front;
        float yFactor;
        qvV3 point;
        float minZ;
        float maxZ;
    };
    const Case cases[] = {
        {true, 0.3f, {0.0f, 0.3f, 1.7f}, -2.0f, 2.2f},     // inset min(0.25 x 2, 0.3) from the front
        {false, 0.3f, {0.0f, 0.3f, -1.7f}, -2.0f, -1.2f},  // at the back; the box's far end past the point
        {true, 0.1f, {0.0f, 0.2f, 1.7f}, -2.0f, 2.2f},     // raised to the lowest height
        {true, 0.9f, {0.0f, 0.6f, 1.7f}, -2.0f, 2.2f},     // lowered to the highest
    };
    for (const Case& c : cases) {
        VehicleHitch hitch;
        rules.yFactor = c.yFactor;
        hitch.MakeFake(box, nullptr, nullptr, c.front, rules);
        EXPECT_TRUE(hitch.defined && hitch.madeUp);
        EXPECT_EQ(hitch.mask, 0xFF00u);
        EXPECT_NEAR(hitch.point.x, c.point.x, 1e-6f);
        EXPECT_NEAR(hitch.point.y, c.point.y, 1e-6f);
        EXPECT_NEAR(hitch.point.z, c.point.z, 1e-6f);
        EXPECT_NEAR(hitch.box.min.x, -0.5f, 1e-6f);
        EXPECT_NEAR(hitch.box.max.x, 0.5f, 1e-6f);
        EXPECT_NEAR(hitch.box.max.y - hitch.box.min.y, 0.4f, 1e-6f) << "the height fraction around the point";
        EXPECT_NEAR(hitch.box.min.z, c.minZ, 1e-6f);
        EXPECT_NEAR(hitch.box.max.z, c.maxZ, 1e-6f);
    }
}

TEST(CTrailerLoad, TheTrailersWeightOnTheHitch) {
    struct Case {
        float centre;
        float axle;
        float hitch;
        float mass;
        float load;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 4.0f, 1000.0f, 250.0f},
        {0.0f, 0.0f, 4.0f, 1000.0f, 0.0f},   // not in front of the axle
        {-1.0f, 0.0f, 4.0f, 1000.0f, 0.0f},
        {1.0f, 0.0f, 0.0f, 1000.0f, 0.0f},   // the hitch over the axle: nothing to divide by
        {1.0f, 0.0f, 4.0f, NAN, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTrailer::ComputeLoad(c.centre, c.axle, c.hitch, c.mass), c.load) << c.centre << " " << c.hitch;
    }
}

// Vehicles with bodies on box models; a tower at the back of its box and a trailer at the front of its own,
// each hitch made up from its box.
class TrailerTest : public StructureTest {
protected:
    CVehicle* WithBody(const char* name, IVehicleOwner* owner, bool trailer, std::uint32_t mask) {
        CVehicle* v = NewVehicle(name, owner);
        const qvBox box{{-1.0f, 0.0f, -2.0f}, {1.0f, 1.0f, 2.0f}};
        QV::Lump* lump = ModelLump(box);
        // The vehicle's lumps name it, as its set-up makes them do.
        lump->ownerType = kVehicleLumpOwnerType;
        QV::Lump::SetOwnerRecursive(lump, v);
        v->GetRig().SetUp(lump, nullptr);
        v->GetHitch().MakeFake(box, nullptr, v, trailer, VehicleHitchRules{});
        v->GetHitch().mask = mask;
        return v;
    }
    CTrailer* Trailer(const char* name, std::uint32_t mask) {
        CVehicle* v = WithBody(name, &passive, true, mask);
        return v->MakeTrailer();
    }
    CVehicle* Tower(const char* name, std::uint32_t mask, float power = 0.0f, float traction = 0.0f, float steer = 0.0f) {
        CVehicle* v = WithBody(name, &human, false, mask);
        v->structure.characteristics = std::make_unique<CVehicleCharacteristics>();
        v->structure.characteristics->TowingPowerMultiplier = power;
        v->structure.characteristics->TowingTractionMultiplier = traction;
        v->structure.characteristics->TowingSteerSpeedMultiplier = steer;
        return v;
    }
    static int InForce(CVehicle* v, int index) {
        int count = 0;
        for (const CVehicleConfigEvent* e = v->GetParameterChain(index).oldest; e; e = e->newer) count += e->IsInForce() ? 1 : 0;
        return count;
    }
    // Offers the tower to the trailer and lets the coupling try, well after any delay.
    static void Offer(CTrailer* trailer, CVehicle* tower, std::int32_t game_ms = 100000, std::int32_t frame_ms = 100000) {
        trailer->GetOwner()->GetHitch().SetCandidate(tower, 0);
        trailer->TryHitchAt(game_ms, frame_ms);
    }

    AnnouncedOwner human{kVehiclePlayer_LocalHuman};
    AnnouncedOwner passive{kVehiclePlayer_Passive};
};

TEST_F(TrailerTest, AnAllBitsTrailerCouplesWithoutLendingAndASharedBitLendsUntilTheDetach) {
    CVehicle* tower = Tower("tower", 0x01, 2.0f, 0.5f, 0.75f);
    CTrailer* all = Trailer("all", 0xFFFFFFFFu);
    Offer(all, tower);
    ASSERT_EQ(all->GetTowing(), tower);
    EXPECT_EQ(tower->GetTowedTrailer(), all);
    EXPECT_EQ(tower->GetTowedVehicle(), all->GetOwner());
    EXPECT_TRUE(tower->GetParameterChain(kPowerMultiplier).IsEmpty()) << "no modifiers are lent";
    EXPECT_EQ(human.announcements, std::vector<std::string>{"UI_FE_TRAILER_HITCH_GOOD_TITLE_UCASE/40"});
    ASSERT_TRUE(all->Detach());
    EXPECT_EQ(tower->GetTowedTrailer(), nullptr);
    EXPECT_EQ(tower->GetTowedVehicle(), nullptr);
    EXPECT_EQ(human.announcements.back(), "UI_FE_TRAILER_HITCH_DETACH_TITLE_UCASE/42");

    CTrailer* some = Trailer("some", 0x0F);
    Offer(some, tower);
    ASSERT_EQ(some->GetTowing(), tower);
    EXPECT_EQ(some->GetLentPower(), 2.0f);
    for (const int index : {kPowerMultiplier, kTractionFactor, kSteerSpeed1, kSteerSpeed2}) {
        ASSERT_EQ(InForce(tower, index), 1) << index;
    }
    EXPECT_EQ(tower->GetParameterChain(kPowerMultiplier).oldest->GetValue(), 2.0f);
    EXPECT_EQ(tower->GetParameterChain(kSteerSpeed2).oldest->GetValue(), 0.75f);
    ASSERT_TRUE(some->Detach());
    for (const int index : {kPowerMultiplier, kTractionFactor, kSteerSpeed1, kSteerSpeed2}) {
        EXPECT_EQ(InForce(tower, index), 0) << index;
    }
    EXPECT_EQ(some->GetLentPower(), 0.0f);
    EXPECT_FALSE(some->Detach()) << "twice in a row: nothing tows it";
}

TEST_F(TrailerTest, RefusalsAreAnnouncedAtMostOnceIn3000MsAndTheReHitchDelayHolds) {
    CVehicle* tower = Tower("tower", 0xF0);
    CTrailer* trailer = Trailer("trailer", 0x0F);
    struct Step {
        std::int32_t frame;
        std::size_t announced;
    };
    for (const Step& step : {Step{10000, 1}, Step{13000, 1}, Step{13001, 2}, Step{16001, 2}, Step{16002, 3}}) {
        Offer(trailer, tower, 100000, step.frame);
        EXPECT_EQ(human.announcements.size(), step.announced) << step.frame;
        EXPECT_EQ(trailer->GetTowing(), nullptr);
    }
    EXPECT_EQ(human.announcements.front(), "UI_FE_TRAILER_HITCH_BAD_TITLE_UCASE/41");
    EXPECT_EQ(tower->GetHitch().GetCandidate(), nullptr);
    EXPECT_EQ(trailer->GetOwner()->GetHitch().GetCandidate(), nullptr) << "each attempt takes the candidate";

    // After a detach the trailer waits out the re-hitch delay (1000 ms by default).
    tower->GetHitch().mask = 0x01;
    Offer(trailer, tower, 5000);
    ASSERT_TRUE(trailer->DetachAt(6000));
    EXPECT_EQ(trailer->GetLastDetachTime(), 6000);
    Offer(trailer, tower, 7000);
    EXPECT_EQ(trailer->GetTowing(), nullptr);
    Offer(trailer, tower, 7001);
    EXPECT_EQ(trailer->GetTowing(), tower);
    // Within the unhitch protection window of 1500 ms the collisions of the two do no damage.
    EXPECT_TRUE(trailer->IsTooSoonAt(7500));
    EXPECT_FALSE(trailer->IsTooSoonAt(7501));
    EXPECT_TRUE(trailer->ProtectsAgainst(tower, 8500));
    EXPECT_FALSE(trailer->ProtectsAgainst(tower, 8502));
    EXPECT_FALSE(trailer->ProtectsAgainst(NewVehicle("stranger"), 7100));
}

// The trailer's own sounds (category 20) in a running race: connecting, a refusal and the detach, each at
// the other vehicle's body.
TEST_F(TrailerTest, CouplingRefusingAndDetachingPlayTheTrailersSounds) {
    qv_vehicle_test::TestRace race;  // running, in the racing state
    Vehicles_SetRace(&race);
    qv_vehicle_test::AnyCrashSound sounds;
    CVehicle* tower = Tower("tower", 0x01);
    CVehicle* stranger = Tower("stranger", 0x10);
    CTrailer* trailer = Trailer("trailer", 0x0F);
    CrashSounds& heard = trailer->GetOwner()->structure.crashSounds;
    heard.definition = &sounds;
    CrashSounds_SwitchOn();

    const auto last = [&heard]() { return heard.events[static_cast<std::size_t>(heard.pending - 1)]; };
    Offer(trailer, stranger);
    ASSERT_EQ(heard.pending, 1);
    EXPECT_EQ(last().category, 20);
    EXPECT_EQ(last().subType, 2) << "refused";
    EXPECT_EQ(last().lump, stranger->GetBody()->lump);
    Offer(trailer, tower);
    ASSERT_EQ(heard.pending, 2);
    EXPECT_EQ(last().subType, 0) << "connected";
    EXPECT_EQ(last().lump, tower->GetBody()->lump);
    ASSERT_TRUE(trailer->DetachAt(200000));
    ASSERT_EQ(heard.pending, 3);
    EXPECT_EQ(last().subType, 1) << "disconnected";
    EXPECT_EQ(last().lump, tower->GetBody()->lump);
    EXPECT_EQ(tower->structure.crashSounds.pending, 0) << "the trailer's sounds, not the tower's";

    CrashSounds_SwitchOffAll();
    heard.definition = nullptr;
    Vehicles_SetRace(nullptr);
}

TEST_F(TrailerTest, ASecondTrailerTakesTheTowersPlaceAndLoopsAreRefused) {
    CVehicle* tower = Tower("tower", 0x01);
    CTrailer* first = Trailer("first", 0x01);
    CTrailer* second = Trailer("second", 0x01);
    ASSERT_TRUE(first->Attach(tower, false, true));
    ASSERT_TRUE(second->Attach(tower, false, true));
    EXPECT_EQ(first->GetTowing(), nullptr) << "the tower drops the first one first";
    EXPECT_EQ(tower->GetTowedTrailer(), second);
    // The first trailer towing the second one's... tower: fine; the second towing the first back: a loop.
    qv_test::LogCapture capture;
    ASSERT_TRUE(second->Detach());
    ASSERT_TRUE(second->Attach(first->GetOwner(), false, true));  // first tows second
    EXPECT_FALSE(first->Attach(second->GetOwner(), false, true));  // second would tow first
    EXPECT_FALSE(first->Attach(first->GetOwner(), false, true));   // itself
    EXPECT_EQ(qv_test::LogCapture::Count("first: refusing hitch that would make a towing loop"), 2);
    EXPECT_EQ(first->GetTowing(), nullptr);
    int chain = 0;
    tower->ForEachInTowChain([&](CVehicle*) { ++chain; });
    EXPECT_EQ(chain, 1);
}

TEST_F(TrailerTest, TheAppearanceFollowsTheTowerAndComesBackAfterwards) {
    CVehicle* tower = Tower("tower", 0x01);
    CTrailer* trailer = Trailer("trailer", 0x01);
    CVehicle* owner = trailer->GetOwner();
    tower->ApplySkin("Red");
    tower->SetWallClimber(true);
    tower->SetUnderwaterAbility(true);
    ASSERT_TRUE(trailer->Attach(tower, false, true));
    EXPECT_EQ(owner->GetSkinName(), "Red");
    EXPECT_TRUE(owner->IsWallClimber());
    EXPECT_TRUE(owner->HasFlag(kVehicleFlag_UnderwaterAbility));
    EXPECT_EQ(owner->GetImpactDetails()->attackerVehicle, tower) << "the tower is the trailer's last hitter";
    // The tower's camera reads the trailer's settings while it tows it.
    float distance = -1.0f, tilt = -1.0f;
    EXPECT_TRUE(tower->GetCameraOffsets(&distance, &tilt));
    ASSERT_TRUE(trailer->Detach());
    EXPECT_EQ(owner->GetSkinName(), "default");
    EXPECT_FALSE(owner->IsWallClimber());
    EXPECT_FALSE(owner->HasFlag(kVehicleFlag_UnderwaterAbility));
    EXPECT_FALSE(tower->GetCameraOffsets(&distance, &tilt));
    EXPECT_EQ(distance, 0.0f);
    // The kick off the tower: its velocity plus 2 up and 2 back along its own axes.
    qvDynSimpleObject* body = owner->GetBody();
    EXPECT_NEAR(body->velocity.y, 2.0f, 1e-5f);
    EXPECT_NEAR(body->velocity.z, -2.0f, 1e-5f);
}

TEST_F(TrailerTest, TheCandidateTestWantsOverlappingBoxesFacingTheSameWay) {
    CTrailer* trailer = Trailer("trailer", 0x01);
    CVehicle* owner = trailer->GetOwner();
    CVehicle* tower = Tower("tower", 0x01);
    // The tower 3.7 ahead: its back hitch box meets the trailer's front one.
    struct Case {
        float z;
        float heading;
        bool candidate;
    };
    for (const Case& c : {Case{3.5f, 90.0f, true}, Case{10.0f, 90.0f, false}, Case{3.5f, -90.0f, false}}) {
        owner->PlaceAt(0.0f, 0.0f, 0.0f, 90.0f);
        tower->PlaceAt(0.0f, 0.0f, c.z, c.heading);
        owner->GetHitch().TestCandidate(tower);
        EXPECT_EQ(owner->GetHitch().GetCandidate() == tower, c.candidate) << c.z << " " << c.heading;
        owner->GetHitch().SetCandidate(nullptr, 0);
    }
    // The marked half of a pair takes no hitch.
    owner->PlaceAt(0.0f, 0.0f, 0.0f, 90.0f);
    tower->PlaceAt(0.0f, 0.0f, 3.5f, 90.0f);
    tower->partner = owner;
    tower->firstOfPair = true;
    owner->GetHitch().TestCandidate(tower);
    EXPECT_EQ(owner->GetHitch().GetCandidate(), nullptr);
}

TEST_F(TrailerTest, TheLuaMethodTheStepAndTheDestructionLetGo) {
    CVehicle* tower = Tower("tower", 0x01);
    CTrailer* trailer = Trailer("trailer", 0x01);
    // The step's update: a requested detach, then the candidate (the mechanics time past the re-hitch delay).
    qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 100000);
    trailer->GetOwner()->GetHitch().SetCandidate(tower, 0);
    trailer->GetOwner()->AfterWorldStep();
    ASSERT_EQ(trailer->GetTowing(), tower);
    trailer->RequestDetach();
    trailer->GetOwner()->AfterWorldStep();
    EXPECT_EQ(trailer->GetTowing(), nullptr);

    // The script method detaches the towed trailer.
    ASSERT_TRUE(trailer->Attach(tower, false, true));
    QV::CLuaState state;
    luaL_openlibs(state.GetOwnedState());
    lua_State* L = state.getState();
    CVehicle::RegisterClass(L);
    CVehicle::Push(L, tower);
    lua_setglobal(L, "v");
    ASSERT_EQ(luaL_dostring(L, "v:DetachTrailer()"), 0);
    EXPECT_EQ(trailer->GetTowing(), nullptr);

    // A tower that goes lets its trailer go; a trailer that goes lets its tower go.
    ASSERT_TRUE(trailer->Attach(tower, false, true));
    CVehicle* owner = trailer->GetOwner();
    for (auto it = vehicles.begin(); it != vehicles.end(); ++it) {
        if (it->get() == tower) {
            vehicles.erase(it);
            break;
        }
    }
    EXPECT_EQ(trailer->GetTowing(), nullptr);
    CVehicle* second = Tower("second", 0x01);
    ASSERT_TRUE(trailer->Attach(second, false, true));
    for (auto it = vehicles.begin(); it != vehicles.end(); ++it) {
        if (it->get() == owner) {
            vehicles.erase(it);
            break;
        }
    }
    EXPECT_EQ(second->GetTowedTrailer(), nullptr);
    EXPECT_EQ(second->GetTowedVehicle(), nullptr);
}

TEST_F(TrailerTest, AVehicleThatGoesIsNoLongerAnyHitchsCandidate) {
    CTrailer* trailer = Trailer("trailer", 0x01);
    CVehicle* tower = Tower("tower", 0x01);
    trailer->GetOwner()->GetHitch().SetCandidate(tower, 1);
    for (auto it = vehicles.begin(); it != vehicles.end(); ++it) {
        if (it->get() == tower) {
            vehicles.erase(it);
            break;
        }
    }
    EXPECT_EQ(trailer->GetOwner()->GetHitch().GetCandidate(), nullptr);
    trailer->TryHitchAt(100000, 100000);  // nothing to take
    EXPECT_EQ(trailer->GetTowing(), nullptr);
}

TEST_F(TrailerTest, CameraSettingsComeFromTheTrailersOptionalModule) {
    CTrailer* trailer = Trailer("Flatbed", 0x01);
    // The module's file under the scripts' root.
    std::filesystem::create_directories(temp.Path() + "/vehicles/trailers/flatbed");
    WriteFile("vehicles/trailers/flatbed/vehicle_setup.lua",
              "module('vehicles.trailers.flatbed.vehicle_setup')\ncamera_distance = 250\ncamera_extra_tilt_angle = 5\n");
    // The race set-up loads them for the trailer's own name.
    trailer->GetOwner()->RaceSetup();
    float distance = 0.0f, tilt = 0.0f;
    trailer->GetCameraSettings(&distance, &tilt);
    EXPECT_FLOAT_EQ(distance, 2.5f);
    EXPECT_FLOAT_EQ(tilt, 5.0f);
    qv_test::LogCapture capture;
    for (const char* name : {"Missing", "..\\Flatbed", "flat.bed", "a/b"}) trailer->LoadCameraSettings(name);
    trailer->GetCameraSettings(&distance, &tilt);
    EXPECT_FLOAT_EQ(distance, 2.5f) << "a missing table changes nothing";
    EXPECT_EQ(qv_test::LogCapture::Count("Flatbed: trailer camera settings of \"flat.bed\" refused"), 1);
    EXPECT_EQ(qv_test::LogCapture::Count("refused"), 3);
}

// ---- The structure's hitch and legs -------------------------------------------------------------------

TEST_F(TrailerTest, APartsHitchBindsTheVehiclesUnlessItCouldComeOff) {
    const qvBox body{{-1.0f, 0.0f, -2.0f}, {1.0f, 1.0f, 2.0f}};
    const qvBox small{{-0.1f, 0.4f, 1.9f}, {0.1f, 0.6f, 2.1f}};
    AddLump("body", nullptr, &body);
    AddLump("hook", Lump("body"), &small);
    AddLump("legs_up", Lump("body"));
    AddLump("legs_down", Lump("body"));
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/>"
                   "CDamageParameters:Add_TrailerLegs_Up('legs_up') CDamageParameters:Add_TrailerLegs_Down('legs_down') "
                   "CDamageParameters:Add_TrailerLegs_Down('no_such_legs')"
                   "<PART name='hook'><WELD PARTNER='body'/>CDamageParameters:Set_TrailerHitch({0, 0.5, 2}, 6)</PART>"
                   "</PART></ROOT>"),
              0);
    const VehicleHitch& hitch = vehicle->GetHitch();
    ASSERT_TRUE(hitch.defined);
    EXPECT_FALSE(hitch.madeUp);
    EXPECT_EQ(hitch.mask, 6u);
    EXPECT_EQ(hitch.part, Part("hook"));
    EXPECT_EQ(hitch.point.z, 2.0f);
    // The box is the part's, widened to the least sizes (1, 0.6, 1.5) about its centre.
    EXPECT_NEAR(hitch.box.min.x, -0.5f, 1e-5f);
    EXPECT_NEAR(hitch.box.max.y, 0.8f, 1e-5f);
    EXPECT_NEAR(hitch.box.min.z, 1.25f, 1e-5f);
    EXPECT_NEAR(hitch.box.max.z, 2.75f, 1e-5f);

    // The coupling finds the legs; a missing one is logged and left out.
    qv_test::LogCapture capture;
    CTrailer* trailer = vehicle->MakeTrailer();
    EXPECT_EQ(vehicle->MakeTrailer(), trailer) << "once";
    EXPECT_EQ(vehicle->GetTrailer(), trailer);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Can't find lump called no_such_legs in part body"), 1);
    ASSERT_EQ(trailer->GetLegsUp(), std::vector<QV::Lump*>{Lump("legs_up")});
    ASSERT_EQ(trailer->GetLegsDown(), std::vector<QV::Lump*>{Lump("legs_down")});
    trailer->ShowLegs(true);
    EXPECT_EQ(Lump("legs_up")->flags & kVehicleLumpShownFlag, kVehicleLumpShownFlag);
    EXPECT_EQ(Lump("legs_down")->flags & kVehicleLumpShownFlag, 0u);
    trailer->ShowLegs(false);
    EXPECT_EQ(Lump("legs_up")->flags & kVehicleLumpShownFlag, 0u);
    EXPECT_EQ(Lump("legs_down")->flags & kVehicleLumpShownFlag, kVehicleLumpShownFlag);
}

TEST_F(TrailerTest, AHitchOnADetachablePartIsRefused) {
    const qvBox body{{-1.0f, 0.0f, -2.0f}, {1.0f, 1.0f, 2.0f}};
    AddLump("body", nullptr, &body);
    AddLump("hook", Lump("body"), &body);
    qv_test::LogCapture capture;
    // The body's weld may break: the body, and the hook on it, can come off.
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'>CWeldParameters:Set_Weakness(1)</WELD>"
                   "<PART name='hook'><WELD PARTNER='body'/>CDamageParameters:Set_TrailerHitch({0, 0.5, 2}, 6)</PART>"
                   "</PART></ROOT>"),
              0);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Trailer hitch hook or one of its parents is detachable. This is not allowed."), 1)
        << qv_test::LogCapture::Lines();
    EXPECT_FALSE(vehicle->GetHitch().defined);
}

// ---- The sample car as tower and as trailer -------------------------------------------------------------

// A vehicle's holder whose only powerup is the one the services award it, which the vehicle can drop.
class TowHolder : public IPowerupHolder {
public:
    void SelectAndActivate(std::uint16_t) override {}
    void DropByClass(bool) override {}
    void DropTrailerPowerups() override {}
    bool HasActive(const char* name) const override { return held == name; }
    bool UseOnce(const char*) override { return false; }
    int CountActiveOfKind(int) const override { return 0; }
    bool DropByName(const char* name) override {
        if (held != name) return false;
        held.clear();
        ++drops;
        return true;
    }
    int GetSelectedKind() const override { return 0; }
    void FireSelected() override {}
    void PushLua(lua_State*) override {}
    std::string held;
    int drops = 0;
};

// Gives every vehicle made while it is installed a holder, and awards the powerups asked for.
class TowServices : public IPowerupServices {
public:
    TowServices() { IPowerupServices::Set(this); }
    ~TowServices() override { IPowerupServices::Set(nullptr); }
    std::unique_ptr<IPowerupHolder> CreateHolder(CVehicle* vehicle) override {
        auto holder = std::make_unique<TowHolder>();
        holders.emplace_back(vehicle, holder.get());
        return holder;
    }
    const CPowerupType* FindDefinition(const char*) const override { return nullptr; }
    std::unique_ptr<IPowerupHolder> CreatePermanentHolder(CVehicle*) override { return nullptr; }
    bool AwardPermanent(CVehicle*, const char*) override { return false; }
    bool GiveByName(const char*, CVehicle*, const QV::CDataObject&) override { return false; }
    bool AwardByName(CVehicle* vehicle, const char* name) override {
        ++awards;
        Of(vehicle)->held = name;
        return true;
    }
    bool AwardGift(CVehicle*, int) override { return false; }
    void ForgetVehicle(const CVehicle*) override {}
    TowHolder* Of(const CVehicle* vehicle) const {
        for (const auto& [owner, holder] : holders) {
            if (owner == vehicle) return holder;
        }
        return nullptr;
    }
    std::vector<std::pair<const CVehicle*, TowHolder*>> holders;
    int awards = 0;
};

class SampleTrailerTest : public TrailerTest {
protected:
    void SetUp() override {
        TrailerTest::SetUp();
        QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
    }
};

// While racing, a human's car towing a loaded trailer holds a "DetachTrailer" powerup, given once; once
// the trailer is off it goes again. A computer's car is given none, nor is a car whose trailer puts no load
// on it.
TEST_F(SampleTrailerTest, ATowingHumanHoldsTheDetachTrailerPowerupWhileTheTrailerIsOn) {
    TowServices services;
    qv_vehicle_test::TestRace race;
    Vehicles_SetRace(&race);
    AnnouncedOwner computer{kVehiclePlayer_Computer};
    CVehicle* trailer_car = LoadSampleCar(&passive);
    trailer_car->structure.RebuildShape(true);
    CTrailer* trailer = trailer_car->MakeTrailer();
    qvDynVehicle* dyn = trailer_car->GetWheelsAttachment()->GetVehicle();
    for (int wheel = 0; wheel < 2; ++wheel) dyn->wheels[wheel].position.z = 0.0f;
    trailer_car->GetBody()->mass = 1000.0f;
    trailer_car->GetHitch().part = nullptr;
    trailer_car->GetHitch().point = {0.0f, 0.5f, 4.0f};
    struct Case {
        const char* what;
        IVehicleOwner* owner;
        float centreZ;  // ahead of the trailer's front axle: a load on the tower
        int state;
        bool holds;
    };
    for (const Case& c : {Case{"a human towing a load", &human, 1.0f, kVehicleRaceState_Racing, true},
                          Case{"a computer towing a load", &computer, 1.0f, kVehicleRaceState_Racing, false},
                          Case{"a human towing no load", &human, -0.5f, kVehicleRaceState_Racing, false},
                          Case{"a human before the race is raced", &human, 1.0f, kVehicleRaceState_Racing - 1, false}}) {
        CVehicle* tower = LoadSampleCar(c.owner);
        TowHolder* holder = services.Of(tower);
        ASSERT_NE(holder, nullptr) << c.what;
        race.state = c.state;
        services.awards = 0;
        trailer_car->GetBody()->centreOfMass.z = c.centreZ;
        ASSERT_TRUE(trailer->Attach(tower, false, true)) << c.what;
        tower->PreStep();
        tower->PreStep();
        EXPECT_EQ(holder->HasActive("DetachTrailer"), c.holds) << c.what;
        EXPECT_EQ(services.awards, c.holds ? 1 : 0) << c.what << ": given once";
        ASSERT_TRUE(trailer->Detach()) << c.what;
        tower->PreStep();
        EXPECT_FALSE(holder->HasActive("DetachTrailer")) << c.what << ": the trailer is off";
        EXPECT_EQ(holder->drops, c.holds ? 1 : 0) << c.what;
    }
    Vehicles_SetRace(nullptr);
}

// A car's twin has a passive player, as a trailer has, but it is a car: its set-up makes its hitch at the
// back and says nothing about a trailer; a passive vehicle loaded on its own is a trailer.
TEST_F(SampleTrailerTest, ACarsTwinIsNoTrailerThoughItsPlayerIsPassive) {
    qv_test::LogCapture capture;
    CVehicle* car = LoadSampleCar(&human);
    CVehicle* twin = LoadSampleCar(&passive, {}, car);
    CVehicle* trailer_car = LoadSampleCar(&passive);
    for (CVehicle* vehicle : {car, twin, trailer_car}) vehicle->structure.RebuildShape(true);  // the one-time mass set-up
    EXPECT_FALSE(car->IsTrailer());
    EXPECT_FALSE(twin->IsTrailer()) << "the twin, before the player set-up marks it a split half";
    twin->MarkSplitHalf();
    EXPECT_FALSE(twin->IsTrailer()) << "and after";
    EXPECT_TRUE(trailer_car->IsTrailer());
    EXPECT_EQ(qv_test::LogCapture::Count(
                  "Vehicle Ironclad is a trailer but has no hitch defined. Making a fake one at the front, but not ideal!"),
              1)
        << "only the trailer's";
    ASSERT_TRUE(twin->GetHitch().madeUp);
    EXPECT_LT(twin->GetHitch().GetVehiclePoint().z, 0.0f) << "a car's hitch is at its back";
}

TEST_F(SampleTrailerTest, TheSetUpMakesUpHitchesAndTheTrailersWeightRestsOnTheTower) {
    qv_test::LogCapture capture;
    CVehicle* trailer_car = LoadSampleCar(&passive);
    CVehicle* tower = LoadSampleCar(&human);
    trailer_car->structure.RebuildShape(true);  // the one-time mass set-up
    tower->structure.RebuildShape(true);
    EXPECT_EQ(qv_test::LogCapture::Count(
                  "Vehicle Ironclad is a trailer but has no hitch defined. Making a fake one at the front, but not ideal!"),
              1);
    ASSERT_TRUE(trailer_car->GetHitch().madeUp);
    ASSERT_TRUE(tower->GetHitch().madeUp);
    EXPECT_GT(trailer_car->GetHitch().GetVehiclePoint().z, 0.0f) << "a trailer's at its front";
    EXPECT_LT(tower->GetHitch().GetVehiclePoint().z, 0.0f) << "a tower's at its back";

    // The trailer's centre of mass 1 ahead of its front axle, its hitch 4 ahead, 1000 kg: 250 on the tower.
    CTrailer* trailer = trailer_car->MakeTrailer();
    qvDynVehicle* dyn = trailer_car->GetWheelsAttachment()->GetVehicle();
    for (int wheel = 0; wheel < 2; ++wheel) dyn->wheels[wheel].position.z = 0.0f;
    trailer_car->GetBody()->centreOfMass.z = 1.0f;
    trailer_car->GetBody()->mass = 1000.0f;
    VehicleHitch& hitch = trailer_car->GetHitch();
    hitch.part = nullptr;
    hitch.point = {0.0f, 0.5f, 4.0f};
    ASSERT_TRUE(trailer->Attach(tower, false, true));
    EXPECT_FLOAT_EQ(trailer->GetLoad(), 250.0f);
    ASSERT_EQ(tower->GetMassPoints().size(), 1u);
    EXPECT_EQ(tower->GetMassPoints()[0].w, 250.0f);
    EXPECT_EQ(tower->GetWheelsAttachment()->GetVehicle()->trailer, dyn) << "the dynamics link";
    EXPECT_EQ(dyn->hitchPoint, &hitch.worldPoint);
    ASSERT_TRUE(trailer->Detach());
    EXPECT_TRUE(tower->GetMassPoints().empty());
    EXPECT_EQ(tower->GetWheelsAttachment()->GetVehicle()->trailer, nullptr);

    // Its centre of mass not in front of the axle: no load.
    trailer_car->GetBody()->centreOfMass.z = -0.5f;
    ASSERT_TRUE(trailer->Attach(tower, false, true));
    EXPECT_EQ(trailer->GetLoad(), 0.0f);
    EXPECT_TRUE(tower->GetMassPoints().empty());
}

}  // namespace
