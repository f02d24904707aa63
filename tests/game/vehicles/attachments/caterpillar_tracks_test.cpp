// Caterpillar tracks: definitions and wheel adds with their messages, the set-up's ordering (synthetic return
// rollers, idler and drive slots), a taut track's scale and phase, the travel, a tangent that cannot be
// solved, an arc that does not wrap, breaking and repairing with the grip it leaves, the whine, the parabola
// of a sagging span, and two runs in two processes laying every segment alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/attachments/CCaterpillarTracks.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/TrackDamage.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "support/child_process.h"
#include "support/system/log_capture.h"
#include "wheels_TestSupport.h"

namespace {

using qv_wheels_test::WheelDamage;

// Fixture for a vehicle whose tracks are put together by hand. The order is DefineTrack, then
// Define, then the wheel adds, then FinishSetup, and after that Step or UpdateDamage. Tracks and
// wheels refer to parts by raw pointer, so the fixture owns the parts and lets them go last.
class Tracks : public WheelDamage {
protected:
    void SetUp() override {
        // The base set-up comes first because the vehicle used on the following lines is made
        // there.
        WheelDamage::SetUp();
        body = vehicle->GetBody()->lump;
        vehicle->structure.characteristics = std::make_unique<CVehicleCharacteristics>();
        characteristics = vehicle->structure.characteristics.get();
        WriteSegment("segment", 0.4f);
    }
    void TearDown() override {
        // The wheels got raw part pointers from AddPart. They are cleared first, the tracks built
        // on the vehicle go next, then the vehicle itself, and the parts last, so nothing taken
        // down on the way still points at a part already freed.
        for (int n = 0; n < wheels->GetWheelCount(); ++n) wheels->GetWheel(n)->part = nullptr;
        own.reset();
        WheelDamage::TearDown();
        parts.clear();
    }
    // A segment lump file in the vehicle's folder. (It carries no model: models load through the content
    // system, which these tests do not start; the segment width is then 0.)
    void WriteSegment(const char* name, float width) {
        (void)width;
        QV::Lump lump(name);
        ASSERT_EQ(lump.SaveFile((Folder() + name).c_str(), 0, 0), 0);
    }
    // A part under the body at the point; a vehicle wheel when a number is given.
    CVehiclePart* AddPart(const std::string& name, const qvV3& at, int wheel = -1) {
        // Parts are held through unique_ptr, so the pointers given out stay valid when the vector
        // grows.
        parts.push_back(std::make_unique<CVehiclePart>(name, nullptr, &Structure()));
        CVehiclePart* part = parts.back().get();
        part->lump = AddLump(name.c_str(), body);
        qvM34 m;
        qv_M34_SetIdentity(&m);
        // The translation sits in row 3 of the matrix: x, y and z in its first three columns.
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
        part->lump->SetMatrix(m);
        // The car and free matrices are written directly and the dirty flag is cleared, so the
        // part has its place at once, without a pass over the structure.
        part->carMatrix = m;
        part->freeMatrix = m;
        part->carMatrixDirty = 0;
        // The link is made in both directions, index on the part and pointer on the wheel. A part
        // without a number keeps no link, which is how the tests get hubs, idlers and rollers that
        // are no vehicle wheels.
        if (wheel >= 0) {
            part->wheelIndex = wheel;
            wheels->GetWheel(wheel)->part = part;
        }
        return part;
    }
    // Shifts the part sideways in its matrices and leaves its lump where it was; the damage test
    // uses this to pull a track apart.
    void MovePart(CVehiclePart* part, float x) {
        part->carMatrix.m[3][0] = x;
        part->freeMatrix.m[3][0] = x;
    }
    // Appends to the characteristics, which Define reads. A track added after Define therefore
    // needs Define to be called again, and earlier entries remain in the list.
    void DefineTrack(int track, float spacing = 0.1f) {
        CaterpillarTrackSegmentDefinition entry;
        entry.track = track;
        entry.name = "segment";
        entry.values[0] = spacing;
        entry.values[1] = 0.0f;
        characteristics->CaterpillarTrack_SegmentDefinition.push_back(entry);
    }
    // Builds a fresh track list and destroys the one from the previous call, so track pointers
    // taken from the old list must not be used afterwards.
    CCaterpillarTracks* Define() {
        own = std::make_unique<CCaterpillarTracks>();
        own->Define(vehicle, characteristics, Folder());
        return own.get();
    }
    // Two road wheels (vehicle wheels) of radius 0.3, 2 m apart at x: a flat belt.
    CCaterpillarTrack* Belt(int track, float x, int front_wheel, int rear_wheel, float length = 2.0f) {
        // The front wheel is added before the rear one. With a centre height of 0.3 equal to the
        // radius the belt's lower run lies at y = 0, and the default length puts the wheels at z =
        // 1 and z = -1.
        CCaterpillarTrack* t = tracks->GetTrack(track);
        tracks->AddRoadWheel(track, AddPart("road" + std::to_string(front_wheel), {x, 0.3f, length * 0.5f}, front_wheel), 0.3f);
        tracks->AddRoadWheel(track, AddPart("road" + std::to_string(rear_wheel), {x, 0.3f, -length * 0.5f}, rear_wheel), 0.3f);
        return t;
    }
    // The used field is a 0 or 1 flag, so its sum is the number of segments in use.
    int CountUsed(const CCaterpillarTrack* t) const {
        int used = 0;
        for (const CaterpillarTrackInstance& instance : t->instances) used += instance.used;
        return used;
    }

    QV::Lump* body = nullptr;
    CVehicleCharacteristics* characteristics = nullptr;
    std::unique_ptr<CCaterpillarTracks> own;
    // Usually the list held by own, but the systems damage test points it at the vehicle's own
    // tracks instead.
    CCaterpillarTracks* tracks = nullptr;
    std::vector<std::unique_ptr<CVehiclePart>> parts;
};

TEST_F(Tracks, DefinitionsAndTheirMessages) {
    DefineTrack(3);
    DefineTrack(3, 0.2f);  // a second definition of one track
    // One entry is altered and pushed again and again. push_back copies it, so each change affects
    // the entries after it and not those before.
    CaterpillarTrackSegmentDefinition bad;
    bad.track = 2;
    bad.name = "segment";
    bad.values[0] = 0.0f;  // no spacing
    characteristics->CaterpillarTrack_SegmentDefinition.push_back(bad);
    bad.track = 16;  // no such track
    bad.values[0] = 0.1f;
    characteristics->CaterpillarTrack_SegmentDefinition.push_back(bad);
    bad.track = 1;
    bad.name = "missing";
    characteristics->CaterpillarTrack_SegmentDefinition.push_back(bad);
    // A name that leads out of the vehicle's folder leaves track 0 undefined, like the missing
    // file does for track 1.
    bad.name = "..\\elsewhere";
    bad.track = 0;
    characteristics->CaterpillarTrack_SegmentDefinition.push_back(bad);
    // Track 1 fails to load but still lies within the list, so it takes the heights. Track 4 is
    // one past the last and is refused.
    characteristics->CaterpillarTrack_SagHeights.push_back({1, {0.5f, 0.1f}});
    characteristics->CaterpillarTrack_SagHeights.push_back({4, {0.5f, 0.1f}});
    characteristics->CaterpillarTrack_DamageMode.push_back({9, 1, {2.0f, 3.0f}});
    characteristics->CaterpillarTrack_DamageWobble.push_back({9, {}});
    characteristics->Damage_CaterpillarTrack_SoundClunkVolume.push_back({9, {}});
    // Capturing has to start before Define, since the messages are written while the definitions
    // are read.
    qv_test::LogCapture capture;
    tracks = Define();
    // The count is the highest track number defined plus one, 3 + 1 = 4. The refused track 16 does
    // not raise it.
    EXPECT_EQ(tracks->GetTrackCount(), 4);
    for (int n = 0; n < 3; ++n) EXPECT_FALSE(tracks->GetTrack(n)->IsDefined()) << n;
    ASSERT_TRUE(tracks->GetTrack(3)->IsDefined()) << qv_test::LogCapture::Lines();
    EXPECT_EQ(tracks->GetTrack(3)->spacing, 0.1f) << "the first definition stands";
    EXPECT_EQ(tracks->GetTrack(3)->width, 0.0f) << "a segment without a model has no width";
    EXPECT_EQ(tracks->GetTrack(1)->sagA, 0.5f) << "an undefined track in the list takes sag heights";
    const struct {
        const char* text;
        int count;
    } expected[] = {
        {"Racer: Redefinition of caterpillar track #3", 1},
        {"Racer: Bad spacing 0.000000 for caterpillar track #2", 1},
        {"Racer: Caterpillar track #16 is not a track a vehicle can have (0 to 15)", 1},
        {"Racer: couldn't load segment missing for caterpillar track #1", 1},
        {"Racer: Could not load segment data for caterpillar track #1", 1},
        {"Racer: Could not load segment data for caterpillar track #0", 1},
        {"Racer: Tried to add ambient sag heights to caterpillar track #4, which is undefined", 1},
        {"Racer: Tried to define damage spec of caterpillar track #9, which is undefined", 1},
        {"Racer: Tried to define wobble of caterpillar track #9, which is undefined", 1},
        {"Racer: Tried to define sound factors of caterpillar track #9, which is undefined", 1},
    };
    for (const auto& e : expected) EXPECT_EQ(qv_test::LogCapture::Count(e.text), e.count) << e.text << "\n" << qv_test::LogCapture::Lines();
}

TEST_F(Tracks, WheelAddsAndTheirMessages) {
    DefineTrack(0);
    tracks = Define();
    qv_test::LogCapture capture;
    CVehiclePart* hub = AddPart("hub", {0.8f, 0.5f, 1.0f});
    tracks->AddIdler(0, hub, nullptr, 0.2f);
    tracks->AddIdler(0, AddPart("idler2", {0.8f, 0.5f, -1.0f}), nullptr, 0.2f);
    // A track has two idler slots; the third idler is reported and the first two stay as they
    // were.
    tracks->AddIdler(0, AddPart("idler3", {0.8f, 0.5f, 0.0f}), nullptr, 0.2f);
    CCaterpillarTrack* t = tracks->GetTrack(0);
    EXPECT_EQ(t->idlers[0].part, hub);
    EXPECT_EQ(t->idlers[1].part->name, "idler2");
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Tried to add more than two idlers to caterpillar track #0"), 1);
    // A part that is no vehicle wheel is turned through a lump of its own above its lump.
    ASSERT_NE(t->idlers[0].spinLump, nullptr);
    EXPECT_STREQ(t->idlers[0].spinLump->GetName(), "Caterpillar_track_wheel_IK_lumphub");
    EXPECT_EQ(hub->lump->parent, t->idlers[0].spinLump);
    // The new lump goes in between the body and the part's lump. It takes the offset z = 1 and the
    // part's lump drops to 0, so the part stays at 1 + 0 = 1 while it can be turned about that
    // point.
    EXPECT_EQ(t->idlers[0].spinLump->localMatrix.m[3][2], 1.0f) << "it takes over the part lump's place";
    EXPECT_EQ(hub->lump->localMatrix.m[3][2], 0.0f);
    // Wheel 4 is refused and wheel 3 accepted, as the wheels here run from 0 to 3. The refused
    // definition leaves no entry behind.
    tracks->AddSpeedDefinition(1.0f, 0, 4);
    tracks->AddSpeedDefinition(1.0f, 0, 3);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Tried to add speed definition to wheel 4 of caterpillar track #0"), 1);
    ASSERT_EQ(t->speedDefinitions.size(), 1u);
    EXPECT_EQ(t->speedDefinitions[0].wheel, 3);
    // Three refusals for three reasons: a track that is not defined, a part that is no vehicle
    // wheel, and a negative radius.
    tracks->AddRoadWheel(5, AddPart("far", {}), 0.3f);
    tracks->AddRoadWheel(0, AddPart("plain", {}), 0.3f);
    tracks->AddReturnRoller(0, AddPart("roller", {}), nullptr, -1.0f);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Tried to add road wheel to caterpillar track #5, which is undefined"), 1);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Tried to set plain as a road wheel for a caterpillar track but this part isn't a wheel"), 1);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Bad radius -1.000000 for a wheel of caterpillar track #0"), 1);
    EXPECT_TRUE(t->returnRollers.empty());
    // A vehicle wheel as a road wheel: its tyre is the track's now.
    tracks->AddRoadWheel(0, AddPart("wheel", {}, 0), 0.3f);
    // Once the wheel belongs to a track, a puncture is refused: SetTyreState returns false.
    EXPECT_EQ(wheel->trackRoadWheel, 1);
    EXPECT_FALSE(wheel->SetTyreState(kTyre_Punctured, 0, true, true));
    // One road wheel with a lump... and one plain: the set-up needs two, says so and goes on.
    CCaterpillarTrack lone(tracks, 0);
    lone.defined = 1;
    lone.spacing = 0.1f;
    lone.roadWheels.push_back(std::make_unique<CRoadWheel>(0.3f, &lone, AddPart("one", {}, 1)));
    lone.FinishSetup();
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: There were only 1 road wheel(s) for caterpillar track #0 (minimum is two)"), 1);
}

// The structure hands each part's track roles to the tracks: road wheel, plain and named wheels, and the
// speed taken from the part's own vehicle wheel; a role naming a track the vehicle lacks is reported.
TEST_F(Tracks, PartsJoinTheTracksByTheirTrackRoles) {
    DefineTrack(0);
    tracks = Define();
    qv_test::LogCapture capture;
    CVehiclePart* front = AddPart("front", {0.8f, 0.3f, 1.0f}, 0);
    front->parameters.CaterpillarTrack_RoadWheel = {0, 0.3f};
    // Track 0 with a factor of 1.5. The role names no wheel; the index 0 expected below comes from
    // the part's own wheelIndex.
    front->parameters.CaterpillarTrack_DefinesSpeed = {0, 1.5f};
    CVehiclePart* back = AddPart("back", {0.8f, 0.3f, -1.0f}, 2);
    back->parameters.CaterpillarTrack_RoadWheel = {0, 0.3f};
    CVehiclePart* idler = AddPart("idler", {0.8f, 0.5f, 1.4f});
    idler->parameters.CaterpillarTrack_Idler.push_back({0, 0.2f});
    CVehiclePart* sprocket = AddPart("sprocket", {0.8f, 0.5f, -1.4f});
    // The named lump is hung under the part's lump before the parts are handed over, because the
    // drive wheel is looked up by that name.
    AddLump("cog", sprocket->lump);
    sprocket->parameters.CaterpillarTrack_NamedDriveWheel.push_back({0, 0.25f, "cog"});
    CVehiclePart* stray = AddPart("stray", {});
    // Only track 0 is defined, so a roller for track 3 is reported and dropped.
    stray->parameters.CaterpillarTrack_ReturnRoller.push_back({3, 0.1f});
    // The parts go over in the order they were created, and the road wheels come out in that
    // order: front, then back.
    std::vector<CVehiclePart*> order;
    for (const auto& part : parts) order.push_back(part.get());
    tracks->AddWheelsFromParts(order);

    const CCaterpillarTrack* t = tracks->GetTrack(0);
    ASSERT_EQ(t->roadWheels.size(), 2u);
    EXPECT_EQ(t->roadWheels[0]->part, front);
    EXPECT_EQ(t->roadWheels[1]->part, back);
    EXPECT_EQ(t->idlers[0].part, idler);
    EXPECT_EQ(t->drives[0].part, sprocket);
    ASSERT_NE(t->drives[0].lump, nullptr);
    EXPECT_STREQ(t->drives[0].lump->GetName(), "cog") << "a named wheel turns about its named lump";
    ASSERT_EQ(t->speedDefinitions.size(), 1u);
    EXPECT_EQ(t->speedDefinitions[0].factor, 1.5f);
    EXPECT_EQ(t->speedDefinitions[0].wheel, 0) << "the speed comes from the part's own vehicle wheel";
    EXPECT_TRUE(t->returnRollers.empty());
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Tried to add return roller to caterpillar track #3, which is undefined"), 1);
}

TEST_F(Tracks, RoadWheelsOfOneSizeWrapLikeABeltOverRollersOfTheirOwn) {
    // The default four wheels are too few: the five road wheels take the vehicle wheel numbers 4
    // to 8.
    wheelCount = 12;
    DefineTrack(0);
    tracks = Define();
    const float radii[5] = {0.3f, 0.31f, 0.3f, 0.32f, 0.3f};
    for (int k = 0; k < 5; ++k) {
        // Wheels are added from back to front, z = -2 up to 2. Radii between 0.3 and 0.32 still
        // count as one size.
        tracks->AddRoadWheel(0, AddPart("road" + std::to_string(k), {0.8f, 0.3f, static_cast<float>(k) - 2.0f}, 4 + k), radii[k]);
    }
    tracks->FinishSetup();
    CCaterpillarTrack* t = tracks->GetTrack(0);
    EXPECT_EQ(t->syntheticRollers, 1);
    ASSERT_EQ(t->returnRollers.size(), 3u);
    // The rollers stand at the z of the three inner road wheels and are listed from the front, the
    // reverse of the order the wheels were added in.
    const float z[3] = {1.0f, 0.0f, -1.0f};  // front to back
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(t->returnRollers[static_cast<std::size_t>(k)]->synthetic, 1);
        EXPECT_EQ(t->returnRollers[static_cast<std::size_t>(k)]->Centre().z, z[k]) << k;
        EXPECT_EQ(t->returnRollers[static_cast<std::size_t>(k)]->tangentSide, 4);
    }
    EXPECT_EQ(t->roadWheels.front()->noWrap, 1);
    EXPECT_EQ(t->roadWheels.back()->noWrap, 1);
    EXPECT_EQ(t->roadWheels[2]->noWrap, 0);
    EXPECT_EQ(t->roadWheels[2]->mayDropOut, 0) << "not with synthetic rollers";
    // Five road wheels and three rollers make up the loop of eight.
    EXPECT_EQ(t->loop.size(), 8u);
    EXPECT_EQ(t->loop.back()->lastInLoop, 1);
    EXPECT_GT(t->GetInstanceCount(), 0);
}

TEST_F(Tracks, DriveWheelsAtOneHeightAlongTheTrackAreNotSwapped) {
    DefineTrack(0);
    tracks = Define();
    Belt(0, 0.8f, 0, 2);
    // Both drive wheels are at z = 1.5 and differ in height alone. Position along the track gives
    // no reason to exchange them, so they keep the order they were added in.
    CVehiclePart* first = AddPart("drive a", {0.8f, 0.8f, 1.5f});
    CVehiclePart* second = AddPart("drive b", {0.8f, 0.6f, 1.5f});
    tracks->AddDriveWheel(0, first, nullptr, 0.25f);
    tracks->AddDriveWheel(0, second, nullptr, 0.25f);
    tracks->FinishSetup();
    CCaterpillarTrack* t = tracks->GetTrack(0);
    EXPECT_EQ(t->drives[0].part, first);
    EXPECT_EQ(t->drives[1].part, second);
    EXPECT_EQ(t->syntheticRollers, 0) << "a drive wheel: no synthetic rollers";
    // A drive wheel further back moves to the second slot of its pair.
    DefineTrack(1);
    tracks = Define();
    Belt(1, -0.8f, 1, 3);
    CVehiclePart* back = AddPart("drive back", {-0.8f, 0.6f, -1.5f});
    tracks->AddDriveWheel(1, back, nullptr, 0.25f);
    tracks->FinishSetup();
    // The lone drive wheel was added first but stands at z = -1.5, so it ends up in slot 1 and
    // slot 0 is left without a lump. Code that walks the drives has to expect an empty first slot.
    EXPECT_FALSE(tracks->GetTrack(1)->drives[0].HasLump());
    EXPECT_EQ(tracks->GetTrack(1)->drives[1].part, back);
}

TEST_F(Tracks, ATautStationaryTrackScalesToItsNominalLengthAndKeepsItsPhase) {
    DefineTrack(0);
    tracks = Define();
    CCaterpillarTrack* t = Belt(0, 0.8f, 0, 2);
    tracks->FinishSetup();
    ASSERT_EQ(t->taut, 1);
    ASSERT_GT(t->nominalLength, 0.0f);
    // The 0.001 catches a ratio that rounding leaves just under a whole number: 58.9999 becomes
    // 59.0009, whose fraction 0.0009 passes, where 0.9999 would not.
    EXPECT_EQ(std::fmod(t->nominalLength / t->spacing + 0.001f, 1.0f) < 0.01f, true) << "a whole number of spacings";
    const int laid = t->Step();
    // A taut track closes by stretching or shrinking its spacing: the real path is divided by the
    // nominal length, so a whole number of segments fills it.
    EXPECT_EQ(t->spacingScale, t->pathLength / t->nominalLength);
    EXPECT_EQ(laid, t->GetInstanceCount());
    EXPECT_EQ(CountUsed(t), laid);
    t->travel = 0.234f;
    t->Step();
    // The phase is the travel past the last whole spacing: 0.234 - 2 * 0.1 = 0.034. The expression
    // repeats the float arithmetic so that exact equality can be asked for.
    EXPECT_EQ(t->previousPhase, 0.234f - 0.1f * std::floor(0.234f / 0.1f));
    // Without a speed definition the track never travels, however the wheels spin.
    qvDynVehicle* dyn = dynamics->GetVehicle();
    for (int i = 0; i < 4; ++i) dyn->wheels[i].spin = 20.0f;
    // The matrices are copied before the ten steps and compared byte for byte afterwards, so even
    // a drift in the last bit of a standing track shows.
    std::vector<qvM34> before;
    for (int k = 0; k < t->GetInstanceCount(); ++k) before.push_back(t->GetInstanceLump(k)->localMatrix);
    for (int step = 0; step < 10; ++step) t->Step();
    EXPECT_EQ(t->travel, 0.234f);
    for (int k = 0; k < t->GetInstanceCount(); ++k) {
        EXPECT_EQ(std::memcmp(&before[static_cast<std::size_t>(k)], &t->GetInstanceLump(k)->localMatrix, sizeof(qvM34)), 0) << k;
    }
}

TEST_F(Tracks, TheTrackTravelsWithItsSpeedWheelsAndWrapsFarOut) {
    DefineTrack(0);
    tracks = Define();
    CCaterpillarTrack* t = Belt(0, 0.8f, 0, 2);
    tracks->AddSpeedDefinition(1.0f, 0, 0);
    tracks->FinishSetup();
    qvDynVehicle* dyn = dynamics->GetVehicle();
    dyn->wheels[0].spin = 10.0f;
    const float start = t->travel;
    t->Step();
    const float dt = qv_Time_GetMechanicsStep();
    // Travel goes down when the wheel spins forwards, by radius * spin * step time: 0.3 * 10 is 3
    // metres per second.
    EXPECT_FLOAT_EQ(t->travel, start - 0.3f * 10.0f * dt);
    // The factor 2.23694 turns metres per second into miles per hour, so 3 becomes about 6.71.
    EXPECT_NEAR(t->speed, 0.3f * 10.0f * 2.23694f, 1e-4f);
    for (float far : {100001.0f, -100001.0f}) {
        // The spin is zeroed so that the step adds nothing of its own and the reset value can be
        // compared with exactly 0.
        dyn->wheels[0].spin = 0.0f;
        t->travel = far;
        t->Step();
        EXPECT_EQ(t->travel, 0.0f) << far;
    }
}

TEST_F(Tracks, ATangentThatCannotBeSolvedIsReportedOncePerWheelAndTheTrackIsStillLaid) {
    DefineTrack(0);
    tracks = Define();
    // The two small wheels sit 0.02 either side of the idler's centre with radius 0.1, wholly
    // inside its radius of 1. Circles nested like this have no common outer tangent, so the spans
    // to and from the idler cannot be solved.
    tracks->AddRoadWheel(0, AddPart("small a", {0.8f, 0.3f, 0.02f}, 0), 0.1f);
    tracks->AddRoadWheel(0, AddPart("small b", {0.8f, 0.3f, -0.02f}, 2), 0.1f);
    tracks->AddIdler(0, AddPart("big", {0.8f, 0.3f, 0.0f}), nullptr, 1.0f);
    qv_test::LogCapture capture;
    tracks->FinishSetup();
    CCaterpillarTrack* t = tracks->GetTrack(0);
    for (int step = 0; step < 3; ++step) EXPECT_GT(t->Step(), 0);
    // The set-up and three steps meet the same two spans again and again, yet two messages are
    // expected in all, so a bad layout does not fill the log every frame.
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Cannot solve maths for caterpillar track between wheels"), 2)
        << qv_test::LogCapture::Lines();
    EXPECT_EQ(qv_test::LogCapture::Count("Cannot solve maths for caterpillar track between wheels big and small b"), 1);
}

TEST_F(Tracks, AnArcOfMoreThanHalfATurnTouchesTheWheelAtOnePoint) {
    DefineTrack(0);
    tracks = Define();
    // The middle road wheel stands high: the track cannot wrap it from below.
    tracks->AddRoadWheel(0, AddPart("back", {0.8f, 0.3f, -1.0f}, 2), 0.3f);
    tracks->AddRoadWheel(0, AddPart("middle", {0.8f, 0.8f, 0.0f}, 1), 0.3f);
    // The front radius of 0.2 against 0.3 keeps this from being a row of one size, which would be
    // given synthetic rollers; the assertion below makes sure of it.
    tracks->AddRoadWheel(0, AddPart("front", {0.8f, 0.3f, 1.0f}, 0), 0.2f);
    tracks->FinishSetup();
    CCaterpillarTrack* t = tracks->GetTrack(0);
    ASSERT_EQ(t->syntheticRollers, 0);
    EXPECT_GT(t->Step(), 0);
    const CTrackWheel* middle = t->roadWheels[1].get();
    // The wrap is dropped to a zero sweep, so the track arrives at and leaves the wheel at the
    // same angle and height.
    EXPECT_EQ(middle->sweep, 0.0f);
    EXPECT_EQ(middle->arrivalAngle, middle->departureAngle);
    EXPECT_EQ(middle->arrival.y, middle->departure.y);
}

TEST_F(Tracks, BreakingAndRepairingAndTheGripItLeaves) {
    DefineTrack(0);
    DefineTrack(1);
    tracks = Define();
    CCaterpillarTrack* left = tracks->GetTrack(0);
    CCaterpillarTrack* right = tracks->GetTrack(1);
    tracks->AddRoadWheel(0, AddPart("l front", {-0.8f, 0.3f, 1.0f}, 0), 0.3f);
    tracks->AddRoadWheel(0, AddPart("l back", {-0.8f, 0.3f, -1.0f}, 2), 0.4f);
    // The fixture's parts are now l front, l back, r front, r back, so parts[2] in the moves below
    // is the front wheel of the right track.
    tracks->AddRoadWheel(1, AddPart("r front", {0.8f, 0.3f, 1.0f}, 1), 0.3f);
    tracks->AddRoadWheel(1, AddPart("r back", {0.8f, 0.3f, -1.0f}, 3), 0.4f);
    tracks->FinishSetup();
    qvDynVehicle* dyn = dynamics->GetVehicle();
    // A first pass with everything in place, to show that the checks below do not start from a
    // broken track.
    tracks->UpdateDamage();
    EXPECT_FALSE(left->IsBroken());
    // Losing a road wheel that may not drop out (a track of two) breaks the track: the "Damaged" grip.
    wheels->GetWheel(2)->axleState = kAxle_WheelOff;
    tracks->UpdateDamage();
    EXPECT_TRUE(left->IsBroken());
    EXPECT_FALSE(right->IsBroken());
    EXPECT_FLOAT_EQ(dyn->wheels[0].baseGrip, game->Damage_CaterpillarTrack_Damaged_FrictionFactor);
    EXPECT_FLOAT_EQ(dyn->wheels[0].baseRollingResistance, game->Damage_CaterpillarTrack_Damaged_RollingResistance);
    EXPECT_EQ(dyn->wheels[1].baseGrip, 1.0f);
    // The other track pulled apart sideways past its strain: both are off, the "AllDamaged" pair (a friction
    // of 0 is taken as 0.001).
    MovePart(parts[2].get(), 0.8f + game->Damage_CaterpillarTrack_MaxXStrain * right->width + 0.01f);
    tracks->UpdateDamage();
    EXPECT_TRUE(right->IsBroken());
    // Asserted so that the next line really exercises the substitution of 0.001 for a zero
    // friction.
    ASSERT_EQ(game->Damage_CaterpillarTrack_AllDamaged_FrictionFactor, 0.0f);
    EXPECT_FLOAT_EQ(dyn->wheels[1].baseGrip, 0.001f);
    // Wheel 0 belongs to the track that broke first. It moves from the "Damaged" values to the
    // "AllDamaged" ones when the other track goes, so the grip depends on both tracks and not on
    // its own alone.
    EXPECT_FLOAT_EQ(dyn->wheels[0].baseRollingResistance, game->Damage_CaterpillarTrack_AllDamaged_RollingResistance);
    // A characteristic of the vehicle's own, once set, is taken instead of the game's.
    characteristics->Damage_CaterpillarTrack_AllDamaged_FrictionFactor = 0.25f;
    // Both tracks are broken already, so no track changes state in this update; the rewind flag is
    // what makes the new friction reach the wheels. The flag is not part of the fixture and is put
    // back straight after.
    Damage_SetRewindRunning(true);  // restored damage state: the grip is applied again
    tracks->UpdateDamage();
    Damage_SetRewindRunning(false);
    EXPECT_FLOAT_EQ(dyn->wheels[1].baseGrip, 0.25f);
    // Back on: repaired, the road wheels' own grip.
    wheels->GetWheel(2)->axleState = kAxle_Intact;
    MovePart(parts[2].get(), 0.8f);
    tracks->UpdateDamage();
    EXPECT_FALSE(left->IsBroken());
    EXPECT_FALSE(right->IsBroken());
    EXPECT_EQ(dyn->wheels[0].baseGrip, 1.0f);
    EXPECT_EQ(dyn->wheels[3].baseRollingResistance, 0.0f);
    // A received break and repair.
    left->ApplyRemoteBreak({false, nullptr, false});
    EXPECT_TRUE(left->IsBroken());
    left->ApplyRemoteBreak({true, nullptr, false});
    EXPECT_FALSE(left->IsBroken());
    // A broken track lays nothing: every segment hidden.
    wheels->GetWheel(2)->axleState = kAxle_WheelOff;
    tracks->UpdateDamage();
    EXPECT_EQ(left->Step(), 0);
    for (int k = 0; k < left->GetInstanceCount(); ++k) {
        EXPECT_TRUE(left->GetInstanceLump(k)->flags & kCaterpillarTrackHiddenFlag) << k;
    }
}

TEST_F(Tracks, ABrokenTrackCostsTheSystemsUnitsThatListItAndChangesTheNetworkChecksum) {
    DefineTrack(0);
    DefineTrack(1);
    // The vehicle's own list is used here, because the damage unit and the checksum reach the
    // tracks through the structure and would not see a list held by the fixture.
    tracks = wheels->GetTracks();
    tracks->Define(vehicle, characteristics, Folder());
    ASSERT_EQ(tracks->GetTrackCount(), 2);
    CSystemsDamage* systems = vehicle->GetSystemsDamage();
    CDamageUnit* drive = systems->AddUnit("drive");
    drive->parameters.CaterpillarTrack[0] = 1.0f;
    drive->parameters.CaterpillarTrack[1] = 1.0f;
    drive->parameters.CaterpillarTrack[5] = 1.0f;  // defined by nothing
    qv_test::LogCapture capture;
    systems->ResolveModifiers(&Structure());
    // Track 5 is weighted in the unit but not defined, so it is reported and left out; the health
    // below is shared between the two tracks that exist.
    EXPECT_EQ(drive->tracks, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(qv_test::LogCapture::Count("caterpillar track 5 does not exist"), 1) << qv_test::LogCapture::Lines();

    qv_vehicle_test::TestRace race;
    race.networked = true;
    Vehicles_SetRace(&race);
    const std::uint32_t intact_sum = Structure().ComputeStateChecksum(0);
    EXPECT_EQ(DamageUnit_ComputeHealth(drive), 1.0f);
    tracks->GetTrack(1)->ApplyRemoteBreak({false, nullptr, false});
    // One of two equally weighted tracks is lost, which leaves 0.5; with both gone the health is
    // 0.
    EXPECT_EQ(DamageUnit_ComputeHealth(drive), 0.5f);
    EXPECT_NE(Structure().ComputeStateChecksum(0), intact_sum);
    tracks->GetTrack(0)->ApplyRemoteBreak({false, nullptr, false});
    EXPECT_EQ(DamageUnit_ComputeHealth(drive), 0.0f) << "no track left to drive on";
    tracks->GetTrack(0)->ApplyRemoteBreak({true, nullptr, false});
    tracks->GetTrack(1)->ApplyRemoteBreak({true, nullptr, false});
    EXPECT_EQ(DamageUnit_ComputeHealth(drive), 1.0f);
    // After both repairs the checksum is back at its first value, so it depends on the present
    // state and not on the breaks gone through.
    EXPECT_EQ(Structure().ComputeStateChecksum(0), intact_sum);
    // The race is a local object, so the pointer to it is withdrawn before it goes out of scope.
    Vehicles_SetRace(nullptr);
}

TEST_F(Tracks, WheelsThatMayDropOutLeaveTheLoop) {
    wheelCount = 8;
    DefineTrack(0);
    tracks = Define();
    // The middle radius of 0.45 keeps the row from counting as one size, so no synthetic rollers
    // appear and the wheels may drop out.
    const float radii[3] = {0.3f, 0.45f, 0.3f};
    for (int k = 0; k < 3; ++k) {
        tracks->AddRoadWheel(0, AddPart("road" + std::to_string(k), {0.8f, 0.3f, static_cast<float>(k) - 1.0f}, 4 + k), radii[k]);
    }
    tracks->FinishSetup();
    CCaterpillarTrack* t = tracks->GetTrack(0);
    for (const auto& road : t->roadWheels) EXPECT_EQ(road->mayDropOut, 1);
    // Vehicle wheel 5 is the middle road wheel. Without it the loop closes over the two outer
    // ones, and the track breaks once wheel 4 leaves just one.
    wheels->GetWheel(5)->axleState = kAxle_WheelOff;
    tracks->UpdateDamage();
    EXPECT_FALSE(t->IsBroken()) << "two road wheels still stand";
    EXPECT_EQ(t->active.size(), 2u);
    wheels->GetWheel(4)->axleState = kAxle_WheelOff;
    tracks->UpdateDamage();
    EXPECT_TRUE(t->IsBroken()) << "fewer than two";
}

TEST_F(Tracks, TheWhineFollowsTheVehiclesSpeed) {
    DefineTrack(0);
    // The checks read this as -20 dB at rest, -6 dB at speed 10 and 0 dB at speed 40, with
    // straight lines between. At speed 5 that is -13 dB, a gain of 10^(-13/20), about 0.224.
    characteristics->Damage_CaterpillarTrack_SoundWhineVolume = {-20.0f, 10.0f, -6.0f, 40.0f, 0.0f};
    characteristics->Damage_CaterpillarTrack_SoundWhinePitch = {0.0f, 3.0f, 24.0f};
    tracks = Define();
    tracks->UpdateWhine(5.0f);
    ASSERT_TRUE(tracks->whinePlaying);
    EXPECT_NEAR(tracks->whineGain, std::pow(10.0f, -13.0f * 0.05f), 1e-5f) << "half way to the first speed";
    EXPECT_NEAR(tracks->whinePitch, std::pow(2.0f, 3.0f / 12.0f), 1e-5f);
    tracks->UpdateWhine(40.0f);
    EXPECT_EQ(tracks->whineGain, 1.0f);
    // Pitch counts in semitones, twelve to a doubling. Held at 12 the ratio is 2; the full 24
    // would give 4.
    EXPECT_NEAR(tracks->whinePitch, 2.0f, 1e-5f) << "24 semitones held at 12";
    // In a running race the whine is the tracks' looping crash sound at the body, with that gain and pitch.
    {
        qv_vehicle_test::TestRace race;
        Vehicles_SetRace(&race);
        qv_vehicle_test::AnyCrashSound sounds;
        CrashSounds& heard = vehicle->structure.crashSounds;
        // The definition points at a local object, so it is set back to null before the block
        // ends, after the sounds have been switched off.
        heard.definition = &sounds;
        CrashSounds_SwitchOn();
        tracks->UpdateWhine(5.0f);
        ASSERT_EQ(heard.pending, 1);
        EXPECT_EQ(heard.events[0].category, kTrackDamageSoundCategory);
        EXPECT_EQ(heard.events[0].subType, kTrackSoundWhine);
        EXPECT_EQ(heard.events[0].lump, body);
        EXPECT_FLOAT_EQ(heard.events[0].volume, tracks->whineGain);
        EXPECT_FLOAT_EQ(heard.events[0].pitch, tracks->whinePitch);
        CrashSounds_SwitchOffAll();
        heard.definition = nullptr;
        Vehicles_SetRace(nullptr);
    }
    characteristics->Damage_CaterpillarTrack_SoundWhineVolume = {};
    tracks = Define();
    tracks->UpdateWhine(40.0f);
    EXPECT_FALSE(tracks->whinePlaying) << "no top speed: no whine";
    // Clunks at the track's speed.
    const CaterpillarTrackSoundSettings clunk{-10.0f, 20.0f, -4.0f, 40.0f, 0.0f};
    // Speed 30 lies half way between 20 and 40, so the volume is half way between -4 and 0, which
    // is -2. Speed 10 is half way to the first speed: between -10 and -4, giving -7.
    EXPECT_FLOAT_EQ(CaterpillarTrack_SoundVolume(clunk, 30.0f), -2.0f);
    EXPECT_FLOAT_EQ(CaterpillarTrack_SoundVolume(clunk, 10.0f), -7.0f);
    // Anything above 0 dB is held at a gain of 1, so a setting can quieten a sound but not amplify
    // it.
    EXPECT_EQ(CaterpillarTrack_Gain(3.0f), 1.0f);
}

TEST(TrackParabola, TheFitReachesItsLengthWithinTwentyRounds) {
    CCaterpillarTracks list;
    CCaterpillarTrack t(&list, 0);
    t.spacing = 0.1f;
    // The floor is set far below the curve, so it does not limit the sag this fit needs.
    t.sagFloor = -10.0f;
    t.taut = 0;
    CReturnRoller roller;
    CIdler from;
    from.directionSign = 1.0f;
    const qvV3 p{0.0f, 1.0f, 0.0f};
    const qvV3 q{0.0f, 1.0f, 2.0f};
    // The ends are 2 m apart at one height and 2.2 m of track is to hang between them, which takes
    // a sag of about 0.4 m.
    const std::int32_t steps = t.FitParabola(&from, &roller, p, q, 2.2f);
    EXPECT_GT(steps, 0);
    EXPECT_GT(t.lastFitRounds, 0);
    EXPECT_LE(t.lastFitRounds, 20);
    // The fitted curve is measured again from its stored coefficients, so the check does not rest
    // on a length the fit itself reports.
    const float length = CCaterpillarTrack::MeasureParabola(p, q, from.pa, from.pb, 1.0f, 0.1f, nullptr);
    EXPECT_LE(std::fabs(length - 2.2f), 0.005f) << length;
    // The curve is y = pa * (z + pb)^2 + pc, with its lowest point at z = -pb. P is at z = 0 and Q
    // at z = 2, both at height 1.
    EXPECT_NEAR(from.pa * (0.0f + from.pb) * (0.0f + from.pb) + from.pc, 1.0f, 1e-4f) << "through P";
    EXPECT_NEAR(from.pa * (2.0f + from.pb) * (2.0f + from.pb) + from.pc, 1.0f, 1e-4f) << "through Q";
    // Shorter than the straight line: refused, the shortfall given to the slack.
    CIdler tight;
    tight.directionSign = 1.0f;
    EXPECT_EQ(t.FitParabola(&tight, &from, p, q, 1.5f), 0);
    // The straight line is 2 and the wanted length 1.5, so the missing 0.5 is added to the
    // accumulator.
    EXPECT_FLOAT_EQ(t.slackAccumulator, 0.5f);
}

TEST(TrackParabola, TheLowestPointAtAHeightLiesBetweenTheEnds) {
    float a = 0.0f, b = 0.0f, c = 0.0f;
    // Ends at one height: the single root.
    ASSERT_TRUE(CCaterpillarTrack::ParabolaAtHeight({0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 2.0f}, 0.5f, &a, &b, &c));
    // By symmetry the lowest point is at z = 1. The drop from 1 to 0.5 over a distance of 1 gives
    // a = 0.5.
    EXPECT_FLOAT_EQ(-b, 1.0f);
    EXPECT_FLOAT_EQ(a, 0.5f);
    EXPECT_EQ(c, 0.5f);
    // Two roots: the one whose vertex lies strictly between the ends.
    ASSERT_TRUE(CCaterpillarTrack::ParabolaAtHeight({0.0f, 1.0f, 0.0f}, {0.0f, 2.0f, 2.0f}, 0.5f, &a, &b, &c));
    EXPECT_GT(-b, 0.0f);
    EXPECT_LT(-b, 2.0f);
    EXPECT_NEAR(a * (0.0f + b) * (0.0f + b) + c, 1.0f, 1e-5f);
    EXPECT_NEAR(a * (2.0f + b) * (2.0f + b) + c, 2.0f, 1e-4f);
    // No such parabola (the lowest point above an end): a finite fallback or none, never NaN.
    if (CCaterpillarTrack::ParabolaAtHeight({0.0f, 1.0f, 0.0f}, {0.0f, 1.5f, 0.1f}, 3.0f, &a, &b, &c)) {
        EXPECT_TRUE(std::isfinite(a) && std::isfinite(b) && std::isfinite(c));
    }
}

// ---- Determinism ---------------------------------------------------------------------------------------

class TrackRuns : public Tracks {
protected:
    // A belt of about 60 segments run for 200 frames with the same spins: the hash of every instance's matrix
    // in every frame (FNV over the bytes).
    std::uint32_t Run(int run) {
        DefineTrack(0, 0.1f);
        tracks = Define();
        CCaterpillarTrack* t = tracks->GetTrack(0);
        // The tag keeps part names apart when several runs share one fixture. It does not enter
        // the hash, which covers matrices alone.
        const std::string tag = std::to_string(run);
        tracks->AddRoadWheel(0, AddPart("front" + tag, {0.8f, 0.3f, 1.0f}, 0), 0.3f);
        tracks->AddRoadWheel(0, AddPart("back" + tag, {0.8f, 0.3f, -1.0f}, 2), 0.3f);
        tracks->AddSpeedDefinition(1.0f, 0, 0);
        qvDynVehicle* dyn = dynamics->GetVehicle();
        // An earlier run leaves its last spin on the wheel. Without this reset the second run
        // would be set up from a different state.
        dyn->wheels[0].spin = 0.0f;  // standing still while it is set up
        tracks->FinishSetup();
        // Two straight runs of 2 m and a full turn round a radius of 0.3 make about 5.885 m, so
        // roughly 59 segments at a spacing of 0.1.
        EXPECT_GE(t->GetInstanceCount(), 55);
        EXPECT_LE(t->GetInstanceCount(), 65);
        std::uint32_t h = 0x050C5D1Fu;
        for (int frame = 0; frame < 200; ++frame) {
            // The spin swings between 1 and 7, so the phase keeps changing at an uneven rate and
            // the segments are not laid in the same places each frame.
            dyn->wheels[0].spin = 4.0f + 3.0f * std::sin(0.05f * static_cast<float>(frame));
            const int laid = t->Step();
            EXPECT_LE(CountUsed(t), t->GetInstanceCount());
            EXPECT_GT(laid, 0);
            for (int k = 0; k < t->GetInstanceCount(); ++k) {
                unsigned char bytes[sizeof(qvM34)];
                // The raw bytes of the matrix are hashed, so a difference in the last bit of one
                // float changes the result, where a comparison with a tolerance would let it pass.
                std::memcpy(bytes, &t->GetInstanceLump(k)->localMatrix, sizeof bytes);
                for (unsigned char byte : bytes) h = (h ^ byte) * 16777619u;
            }
        }
        return h;
    }
};

TEST_F(TrackRuns, TwoRunsInTwoProcessesLayEverySegmentAlike) {
    const std::uint32_t here = Run(0);
    // Repeating the run in this process first separates state left over from a run from
    // differences between processes.
    EXPECT_EQ(Run(2), here) << "again in this process";
    qv_test::RunInChild([&] {
        const std::uint32_t there = Run(1);
        QV_CHILD_CHECK(there == here) << "the child laid the track otherwise";
    });
}

}  // namespace
namespace {

// A slack track: a drive wheel in front and an idler behind, the return run sagging to its ambient height.
TEST_F(Tracks, ASlackTrackSagsBetweenItsDriveWheelAndIdler) {
    DefineTrack(0);
    // A sag height for the track, given before Define, which reads it.
    characteristics->CaterpillarTrack_SagHeights.push_back({0, {0.75f, 0.0f}});
    tracks = Define();
    CCaterpillarTrack* t = Belt(0, 0.8f, 0, 2);
    tracks->AddIdler(0, AddPart("idler", {0.8f, 0.7f, -1.6f}), nullptr, 0.2f);
    tracks->AddDriveWheel(0, AddPart("drive", {0.8f, 0.7f, 1.6f}), nullptr, 0.25f);
    tracks->AddSpeedDefinition(1.0f, 0, 0);
    tracks->FinishSetup();
    EXPECT_EQ(t->taut, 0);
    EXPECT_EQ(t->drives[0].sags, 1);
    ASSERT_GT(t->GetInstanceCount(), 0);
    qvDynVehicle* dyn = dynamics->GetVehicle();
    for (int frame = 0; frame < 50; ++frame) {
        dyn->wheels[0].spin = 6.0f;
        // The returned count may go one past the segments the track owns, but the number in use
        // may not.
        EXPECT_LE(t->Step(), t->GetInstanceCount() + 1);
        EXPECT_LE(CountUsed(t), t->GetInstanceCount());
    }
    // Every segment placed is a number; the return run hangs below the line between its ends.
    float lowest = 1000.0f;
    for (int k = 0; k < t->GetInstanceCount(); ++k) {
        const qvM34& m = t->GetInstanceLump(k)->localMatrix;
        for (const float* row : {m.m[1], m.m[2], m.m[3]}) {
            for (int c = 0; c < 3; ++c) ASSERT_TRUE(std::isfinite(row[c])) << k;
        }
        // Takes the used segments in the middle metre of the upper run; the height limit of 0.5
        // leaves out the run on the ground.
        if (t->instances[static_cast<std::size_t>(k)].used && m.m[3][1] > 0.5f && std::fabs(m.m[3][2]) < 0.5f) {
            lowest = std::min(lowest, m.m[3][1]);
        }
    }
    // The idler's top is at 0.7 + 0.2 = 0.9 and the drive wheel's at 0.7 + 0.25 = 0.95. A straight
    // span would stay between these, so a segment below 0.9 proves that it hangs.
    EXPECT_LT(lowest, 0.9f) << "the return run sags";
    EXPECT_GT(lowest, t->sagFloor);
}

}  // namespace
