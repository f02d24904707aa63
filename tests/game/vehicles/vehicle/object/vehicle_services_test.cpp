// The vehicle's services: placement, the recovery position it sends, wrecking with the owner's consent,
// the centre-of-mass weights, the towing chain and the pedestrian-surfing bonus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <filesystem>
#include <memory>
#include <utility>
#include <fstream>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/settings/SettingKey.h"
#include "support/temp_folder.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "game/tuning/VehicleParameterNames.h"
#include "game/vehicles/vehicle/shared/IVehicleDeployMarker.h"
#include "game/vehicles/structure/shape/CCollisionShapeTracker.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "settings_TestSupport.h"
#include "support/system/log_capture.h"
#include "structure_TestSupport.h"
#include "vehicle_TestSupport.h"

namespace {

using qv_vehicle_test::TestOwner;
using qv_vehicle_test::VehicleTest;

// An owner that can refuse the wreck and that records awards and announcements.
class ServiceOwner : public TestOwner {
public:
    explicit ServiceOwner(int kind, int slot = 0) : TestOwner(kind, slot) {}
    bool MayBeWrecked() override { return mayBeWrecked; }
    // Integer division drops the remainder, so 120 gives 100 and 49 gives 0. The rounded amount is
    // both recorded and returned, and a zero award is recorded as well, so the length of the list
    // counts calls rather than payments.
    int AwardCredits(int amount) override {
        const int rounded = amount / 50 * 50;
        awards.push_back(rounded);
        return rounded;
    }
    // Key and kind are joined as "key/kind", so that one string comparison checks both.
    void AnnounceBonus(const char* text_key, int kind) override {
        announcements.push_back(std::string(text_key) + "/" + std::to_string(kind));
    }
    // The tests read the length of this list as the sign that a wreck went through; the time
    // itself is not compared.
    void NoteWreckTime(std::int32_t time_ms) override { wreckTimes.push_back(time_ms); }
    // Consent is the default; a test that needs a refusal clears this before it wrecks the
    // vehicle.
    bool mayBeWrecked = true;
    std::vector<int> awards;
    std::vector<std::string> announcements;
    std::vector<std::int32_t> wreckTimes;
};

class VehicleServicesTest : public VehicleTest {
protected:
    // Gives the rig a model box 2 wide, 1 high and 4 long, centred on the origin, and no collision
    // shape of its own. Later tests count on the half extents 1, 0.5 and 2. A vehicle straight
    // from NewVehicle has no body, which some tests use on purpose.
    CVehicle* VehicleWithBody(const char* name = "car", IVehicleOwner* owner = nullptr) {
        CVehicle* vehicle = NewVehicle(name, owner);
        vehicle->GetRig().SetUp(ModelLump({{-1, -0.5f, -2}, {1, 0.5f, 2}}), nullptr);
        return vehicle;
    }
    // The index counts 4-byte words, not bytes: index 2 reads bytes 8 to 11. There is no bounds
    // check, so the caller must have checked the size first. The word is read as little-endian and
    // its bits are copied into the float, which avoids a pointer cast that would break the
    // aliasing rules.
    static float FloatAt(const std::vector<std::uint8_t>& bytes, int index) {
        const std::uint32_t word = QV::LittleEndian::ReadU32(bytes.data() + index * 4);
        float value = 0.0f;
        std::memcpy(&value, &word, sizeof value);
        return value;
    }
};

// Each case makes two sync calls at given times and counts the events left in the shared queue.
// Passing the times in keeps the test independent of the real clock.
TEST_F(VehicleServicesTest, TheRecoveryPositionGoesAtMostOncePerSecondWhileTheBodyAllowsIt) {
    struct Case {
        std::int32_t first;
        std::int32_t second;
        bool bodyFlag;
        std::size_t events;
    };
    // The cases sit on both sides of the limit: a gap of 999 ms drops the second event, a gap of
    // 1000 ms lets it through. The first call at time 0 does send, so a vehicle that has sent
    // nothing yet is not held back. With the body's flag cleared, neither call sends.
    const Case cases[] = {{0, 999, true, 1}, {0, 1000, true, 2}, {5000, 5999, true, 1}, {0, 1000, false, 0}};
    for (const Case& c : cases) {
        CVehicle* vehicle = VehicleWithBody();
        vehicle->PlaceAt(3.0f, 2.0f, -4.0f, 0.0f);
        // The recovery remembers no point yet: it gives the start placement's.
        qvM34 start{};
        qv_Dyn_HeadingMatrix(&start, 3.0f, 2.0f, -4.0f, 0.0f);
        vehicle->SetStartMatrix(start);
        QV::Lump* lump = vehicle->GetVehicleLump();
        ASSERT_NE(lump, nullptr);
        // Cleared only after the placement, so this case differs from the second one in nothing
        // but this bit.
        if (!c.bodyFlag) lump->physicsObject->stateFlags &= ~kQvStateNew;
        vehicle->SyncRecoveryPositionAt(c.first);
        vehicle->SyncRecoveryPositionAt(c.second);
        const auto& events = Vehicles_GetShared().pendingEvents;
        EXPECT_EQ(events.size(), c.events) << c.first << " " << c.second;
        for (const VehicleInputEvent& event : events) {
            EXPECT_EQ(event.kind, kVehicleEventRecoveryPosition);
            // A fatal check, because FloatAt below reads up to word 7, which is the last one in 32
            // bytes.
            ASSERT_EQ(event.payload.size(), 32u);
            // {heading, trailer heading 1000 (no trailer point), position, trailer position 0}
            EXPECT_FLOAT_EQ(FloatAt(event.payload, 1), 1000.0f);
            EXPECT_NEAR(FloatAt(event.payload, 2), 3.0f, 1e-4f);
            EXPECT_NEAR(FloatAt(event.payload, 4), -4.0f, 1e-4f);
            for (int i = 5; i < 8; ++i) EXPECT_EQ(FloatAt(event.payload, i), 0.0f);
        }
        // The queue belongs to the shared vehicle state and not to the car, so events left here
        // would be added to the next case's count.
        VehicleInputEvents_DiscardPending();
        vehicles.clear();
    }
}

// Reads the recovery position twice, before and after an event stores one, to show that the stored
// point takes precedence over the body's own placement.
TEST_F(VehicleServicesTest, ARecoveryPositionAlreadyStoredIsTheOneReported) {
    CVehicle* vehicle = VehicleWithBody();
    // Without a stored position: the body's, with the heading of its Z axis' x and z (atan2(x, z)); the
    // rig's heading 0 puts Z along +x.
    vehicle->PlaceAt(1.0f, 0.0f, 1.0f, 0.0f);
    qvV3 position{};
    float heading = 0.0f;
    vehicle->GetLastRecoveryPosition(&position, &heading);
    // The Z axis is (1, 0, 0) here, and atan2(1, 0) is 90 degrees.
    EXPECT_NEAR(heading, 90.0f, 1e-3f);
    EXPECT_NEAR(position.x, 1.0f, 1e-4f);

    std::uint8_t payload[32] = {};
    // The same eight words that the sync sends: heading, trailer heading, position, trailer
    // position. The 1000 again stands for no trailer point.
    const float values[8] = {45.0f, 1000.0f, 7.0f, 8.0f, 9.0f, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        std::uint32_t word = 0;
        std::memcpy(&word, &values[i], sizeof word);
        // The payload is little-endian whatever the host is, so each float's bits go through
        // WriteU32 instead of being copied as an array.
        QV::LittleEndian::WriteU32(payload + i * 4, word);
    }
    vehicle->ApplyInputEvent(kVehicleEventRecoveryPosition, payload, 32);
    vehicle->GetLastRecoveryPosition(&position, &heading);
    // Exact comparison is right here: the value travels as raw bits and no arithmetic touches it.
    EXPECT_EQ(heading, 45.0f);
    EXPECT_EQ(position.z, 9.0f);
}

// An up axis crossed with a forward that is vertical or zero gives a zero vector, which cannot be
// normalised. The loop asks only for unit length and a right angle between X and Z, and leaves
// open which heading the fallback picks.
TEST_F(VehicleServicesTest, AVerticalOrZeroForwardStillPlacesOnAProperFrame) {
    CVehicle* vehicle = VehicleWithBody();
    const qvV3 forwards[] = {{0, 1, 0}, {0, 0, 0}, {0, -5, 0}};
    for (const qvV3& forward : forwards) {
        vehicle->PlaceAtMatrix({0, 0, 0}, &forward);
        const qvM34& m = vehicle->GetPlacementMatrix();
        // The rows of the matrix are the axes: row 0 is X, row 1 is Y, row 2 is Z, and row 3 holds
        // the position.
        const qvV3 x = {m.m[0][0], m.m[0][1], m.m[0][2]};
        const qvV3 z = {m.m[2][0], m.m[2][1], m.m[2][2]};
        EXPECT_NEAR(qv_V3_Length(x), 1.0f, 1e-5f);
        EXPECT_NEAR(qv_V3_Length(z), 1.0f, 1e-5f);
        EXPECT_NEAR(qv_V3_Dot(x, z), 0.0f, 1e-5f);
        EXPECT_TRUE(vehicle->TakeWasPlaced());
    }
    // A horizontal forward is used as given: X = up x Z.
    const qvV3 east = {2, 0, 0};
    vehicle->PlaceAtMatrix({0, 1, 0}, &east);
    const qvM34& m = vehicle->GetPlacementMatrix();
    EXPECT_NEAR(m.m[2][0], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[0][2], -1.0f, 1e-6f);
}

// Covers an owner that refuses, one that agrees, and no owner at all, and tells them apart by the
// return value and by whether the owner was given a wreck time.
TEST_F(VehicleServicesTest, WreckingAsksTheOwner) {
    ServiceOwner refuses(kVehiclePlayer_LocalHuman);
    refuses.mayBeWrecked = false;
    CVehicle* kept = NewVehicle("kept", &refuses);
    // Set beforehand to show that ForceWreck uses up the pending check even when the owner
    // refuses.
    kept->SetFlag(kVehicleFlag_WreckCheck, true);
    kept->ForceWreck();
    EXPECT_FALSE(kept->HasFlag(kVehicleFlag_WreckCheck));
    EXPECT_TRUE(refuses.wreckTimes.empty());  // not wrecked

    ServiceOwner allows(kVehiclePlayer_LocalHuman);
    CVehicle* wrecked = NewVehicle("wrecked", &allows);
    EXPECT_TRUE(wrecked->Wreck());
    EXPECT_EQ(allows.wreckTimes.size(), 1u);

    CVehicle* ownerless = NewVehicle("ownerless");
    // With no owner there is nobody to ask, and the wreck goes ahead.
    EXPECT_TRUE(ownerless->Wreck());

    // A pending check on a vehicle that is not wrecked only clears the bit.
    CVehicle* intact = NewVehicle("intact", &allows);
    intact->SetFlag(kVehicleFlag_WreckCheck, true);
    intact->RunPendingWreckCheck();
    EXPECT_FALSE(intact->HasFlag(kVehicleFlag_WreckCheck));
    // This owner is shared with the car wrecked above, so the one entry is that car's and the
    // intact car has added none.
    EXPECT_EQ(allows.wreckTimes.size(), 1u);
}

// The steps build on each other: every call changes the list that the next one starts from, so
// their order matters.
TEST_F(VehicleServicesTest, MassPointWeightsTouchOnlyTheEntriesAtThePoint) {
    CVehicle* vehicle = NewVehicle("tower");
    vehicle->AddMassPoint(100.0f, {0, 0, -2});
    vehicle->AddMassPoint(300.0f, {0, 1, 2});
    // The mean is weighted by mass: (100 * -2 + 300 * 2) / 400 = 1.
    EXPECT_NEAR(vehicle->GetMassPointOffset().z, 1.0f, 1e-6f);
    EXPECT_EQ(vehicle->GetMassPointExtraMass(), 400.0f);

    // A zero weight sets only the matching entry and does not recompute.
    vehicle->SetMassPointWeight(0.0f, {0, 1, 2});
    ASSERT_EQ(vehicle->GetMassPoints().size(), 2u);
    EXPECT_EQ(vehicle->GetMassPoints()[0].w, 100.0f);
    EXPECT_EQ(vehicle->GetMassPoints()[1].w, 0.0f);
    // The total is still 400 although the entries now add up to 100, because the zero weight
    // skipped the recompute.
    EXPECT_EQ(vehicle->GetMassPointExtraMass(), 400.0f);

    // A point that matches nothing changes nothing.
    vehicle->SetMassPointWeight(50.0f, {9, 9, 9});
    EXPECT_EQ(vehicle->GetMassPoints().size(), 2u);
    EXPECT_EQ(vehicle->GetMassPoints()[0].w, 100.0f);

    // A non-zero weight removes the entry at the point; the other keeps its own weight.
    vehicle->SetMassPointWeight(300.0f, {0, 1, 2});
    ASSERT_EQ(vehicle->GetMassPoints().size(), 1u);
    EXPECT_EQ(vehicle->GetMassPoints()[0].w, 100.0f);
    EXPECT_NEAR(vehicle->GetMassPointOffset().z, -2.0f, 1e-6f);
    EXPECT_TRUE(vehicle->MassPointsSet());

    // The last one gone: a zero sum leaves no offset and no extra mass instead of 0 / 0.
    vehicle->SetMassPointWeight(100.0f, {0, 0, -2});
    EXPECT_TRUE(vehicle->GetMassPoints().empty());
    EXPECT_FALSE(vehicle->MassPointsSet());
    EXPECT_EQ(vehicle->GetMassPointExtraMass(), 0.0f);
    // A division of 0 by 0 would give NaN, which this catches.
    EXPECT_TRUE(std::isfinite(vehicle->GetMassPointOffset().x));
    EXPECT_EQ(vehicle->GetMassPointOffset().z, 0.0f);
}

// The weights reach the dynamics as one extra load at their mean point, which the suspension set-up shares
// between the axles.
TEST_F(VehicleServicesTest, MassPointsLoadTheDynamicsVehicleAtTheirMeanPoint) {
    CVehicle* vehicle = VehicleWithBody("tower");
    // CreateAttachment finds the class by this registered name, so the registration has to come
    // before it.
    QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
    vehicle->GetRig().SetDelegate(vehicle);
    // The text names the attachment's four wheels.
    qvDynRigAttachmentArgs args{"wheel_names a b c d", nullptr};
    auto* wheels = dynamic_cast<qvDynWheelsAttachment*>(vehicle->GetRig().CreateAttachment("DynamicsWheels", &args));
    ASSERT_NE(wheels, nullptr);
    // After this call the vehicle knows its wheels, and through them the dynamics vehicle that the
    // mass points below are passed on to.
    vehicle->AdoptAttachment(wheels);
    qvDynVehicle* dyn = wheels->GetVehicle();
    ASSERT_NE(dyn, nullptr);
    // Applying the set-up once leaves it unchanged in its own eyes. Without this step the
    // IsChanged check further down could pass without the mass points having done anything.
    qv_DynVehicle_ApplySetup(dyn, dyn->setup.get());
    ASSERT_FALSE(dyn->setup->IsChanged());

    vehicle->AddMassPoint(100.0f, {0, 0, -2});
    vehicle->AddMassPoint(300.0f, {0, 1, 2});
    // The load is the sum, 100 + 300, and its z is the weighted mean, (-200 + 600) / 400 = 1.
    EXPECT_EQ(dyn->extraLoad, 400.0f);
    EXPECT_NEAR(dyn->extraLoadZ, 1.0f, 1e-6f);
    EXPECT_TRUE(dyn->refreshSuspension);
    EXPECT_TRUE(dyn->setup->IsChanged()) << "the load is shared out when the set-up is next applied";

    // Removing the 300 first leaves 100 at z = -2 for a moment. Only the second call brings the
    // sum to zero, where load and position must both return to 0.
    vehicle->SetMassPointWeight(300.0f, {0, 1, 2});
    vehicle->SetMassPointWeight(100.0f, {0, 0, -2});
    EXPECT_EQ(dyn->extraLoad, 0.0f) << "every weight gone: no load";
    EXPECT_EQ(dyn->extraLoadZ, 0.0f);
}

// Four forms differ in label, kind and place, so that each rule of the check shows on one of them.
// Labels are bit sets: a mark is added to what is there, as the combined values below show.
TEST_F(VehicleServicesTest, TheCentreOfMassCheckMarksTheFormsThatHoldTheWheelsAndTheCentre) {
    // Without a dynamics vehicle the wheels' test point is (0, 0.01, 0).
    const qvBox around{{-1, -1, -1}, {1, 1, 1}};
    qvForm* plain = qv_structure_test::BoxForm(around, 0);                                   // kind 2
    qvForm* far_floor = qv_structure_test::BoxForm({{10, 10, 10}, {11, 11, 11}}, kShapeFormFloorHeight);
    qvForm* rounded = qv_Form_CreateRoundedBox(around, 0.1f);                                // kind 10
    rounded->label = kShapeFormFloorHeight;
    qvForm* cuboid = qv_Form_CreateBoxFromBounds(around);                                    // kind 1
    qvShape* shape = qv_Shape_Create(0);
    for (qvForm* form : {plain, far_floor, rounded, cuboid}) {
        shape->AppendForm(form);
        // Drops the reference that came with the creation. The pointer stays usable for the label
        // checks, because the shape holds the form and the body in turn holds the shape.
        form->Release();  // the shape holds it
    }
    shape->UpdateBounds(true);
    CVehicle* vehicle = NewVehicle("Racer");
    vehicle->GetRig().SetUp(ModelLump({{-1, -0.5f, -2}, {1, 0.5f, 2}}), shape);
    shape->Release();
    qvPhysicsObject* body = vehicle->GetBody();
    ASSERT_EQ(body->shape, shape);

    // Outside every form: one line per check, and the first floor-height form takes the centre's mark.
    qv_test::LogCapture capture;
    // (5, 5, 5) lies between the boxes that end at 1 and the one that starts at 10, so no form
    // contains it.
    body->centreOfMass = {5, 5, 5};
    EXPECT_FALSE(vehicle->CheckCentreOfMass());
    const char* line = "Vehicle Racer has a COM that doesn't appear to be inside any of its world forms";
    EXPECT_EQ(qv_test::LogCapture::Count(line), 1);
    EXPECT_EQ(plain->label, kShapeFormWheels);
    // This form holds neither point. It is marked only because it is the first in the shape's
    // order with the floor-height bit.
    EXPECT_EQ(far_floor->label, kShapeFormFloorHeight | kShapeFormCentreOfMass);
    EXPECT_EQ(rounded->label, kShapeFormFloorHeight | kShapeFormWheels);
    EXPECT_EQ(cuboid->label, 0) << "only polyhedral forms take the wheels' mark";
    EXPECT_FALSE(vehicle->CheckCentreOfMass());
    // The count runs over the whole capture. A second failing check makes it 2, so the message is
    // not limited to once per vehicle.
    EXPECT_EQ(qv_test::LogCapture::Count(line), 2);

    // Inside a floor-height form: the check passes quietly; every form holding the centre is marked.
    body->centreOfMass = {0.2f, 0.3f, 0.1f};
    EXPECT_TRUE(vehicle->CheckCentreOfMass());
    EXPECT_EQ(qv_test::LogCapture::Count(line), 2);
    EXPECT_EQ(rounded->label, kShapeFormFloorHeight | kShapeFormWheels | kShapeFormCentreOfMass);
    EXPECT_EQ(plain->label, kShapeFormWheels | kShapeFormCentreOfMass);
    // The centre's mark is not tied to polyhedral forms: the cuboid, which was refused the wheels'
    // mark, takes this one.
    EXPECT_EQ(cuboid->label, kShapeFormCentreOfMass);
}

// Each form has its own extent along z, so the shape's bounds tell which forms are in use: own
// runs from -2 to 2, hitched from -3 to 1, and other lies within both.
TEST_F(VehicleServicesTest, TheStructureShownSwitchesBetweenTheOwnAndTheHitchedForms) {
    qvForm* own = qv_structure_test::BoxForm({{-1, 0, -2}, {1, 1, 2}}, kShapeFormFloorHeight);
    qvForm* hitched = qv_structure_test::BoxForm({{-1, 0, -3}, {1, 1, 1}}, kShapeFormHitched);
    qvForm* other = qv_structure_test::BoxForm({{-0.5f, 0, 0}, {0.5f, 2, 0.5f}}, 0);
    qvShape* shape = qv_Shape_Create(0);
    for (qvForm* form : {own, hitched, other}) {
        shape->AppendForm(form);
        form->Release();  // the shape holds it
    }
    shape->UpdateBounds(true);
    CVehicle* vehicle = NewVehicle("Trailer");
    vehicle->GetRig().SetUp(ModelLump({{-1, 0, -2}, {1, 1, 2}}), shape);
    shape->Release();

    vehicle->SetStructureShown(false);  // hitched
    EXPECT_EQ(own->disabled, 1);
    EXPECT_EQ(hitched->disabled, 0);
    EXPECT_EQ(other->disabled, 0) << "unmarked forms stay";
    // With own switched off, the range is that of hitched, -3 to 1. Had own still counted, the
    // maximum would be 2.
    EXPECT_FLOAT_EQ(shape->bounds.min.z, -3.0f);
    EXPECT_FLOAT_EQ(shape->bounds.max.z, 1.0f) << "the bounds follow the forms in use";
    EXPECT_EQ(vehicle->structure.rebuildRequest, 1);
    vehicle->SetStructureShown(true);
    EXPECT_EQ(own->disabled, 0);
    EXPECT_EQ(hitched->disabled, 1);
    EXPECT_FLOAT_EQ(shape->bounds.max.z, 2.0f);
    // A vehicle that keeps its forms is left as it is.
    vehicle->SetKeepsForms(true);
    vehicle->SetStructureShown(false);
    EXPECT_EQ(own->disabled, 0);
    EXPECT_EQ(hitched->disabled, 1);
}

// Spoils the normals of a model and of its child, turns the switch on, and checks that both were
// worked out again from the faces.
TEST_F(VehicleServicesTest, TheNormalsSwitchFlipsAndWorksTheStructuresNormalsOutAgain) {
    CVehicle* vehicle = NewVehicle("car");
    QV::Lump* body = ModelLump({{-1, 0, -2}, {1, 1, 2}});
    ModelLump({{-0.5f, 1, -1}, {0.5f, 1.5f, 1}}, body);  // a roof part below the body
    vehicle->structure.modelRoot = body;
    // Dent the normals as a crash would leave them: every corner of every model points sideways.
    std::vector<QV::ModelAppData*> apps;
    // The walk takes in the body and everything below it. Both lumps must carry a model, since
    // their data is compared after the switch.
    for (QV::Lump* lump = body; lump; lump = lump->NextInSubtree(body)) {
        QV::Model* model = lump->object ? lump->object->GetModel() : nullptr;
        ASSERT_NE(model, nullptr);
        apps.push_back(model->appData);
        for (QV::ModelAppFace& face : model->appData->faces)
            for (qvV3& n : face.cornerNormals) n = {1.0f, 0.0f, 0.0f};
    }
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_FALSE(vehicle->HasDynamicNormals());
    EXPECT_TRUE(vehicle->ToggleDynamicNormals());
    for (const QV::ModelAppData* app : apps) {
        // Counts the corners whose normal no longer lies along x. All started at (1, 0, 0), so an
        // untouched model gives 0. The count cannot be expected to cover every corner, because the
        // box's two sides rightly have normals along x.
        int across = 0;
        for (const QV::ModelAppFace& face : app->faces)
            for (const qvV3& n : face.cornerNormals) across += std::fabs(n.x) > 0.999f ? 0 : 1;
        EXPECT_GT(across, 0) << "the faces across x get their own normals back";
    }
    EXPECT_FALSE(vehicle->ToggleDynamicNormals()) << "a second use turns the switch off";
    // The lump was only lent for this test, so the vehicle lets go of it before the fixture is
    // torn down.
    vehicle->structure.modelRoot = nullptr;
}

// a tows b and b tows c. Switches are set on the head and read further down the chain, which shows
// that they travel through every link.
TEST_F(VehicleServicesTest, TheTowingChainRefusesLoopsAndCarriesTheSwitches) {
    CVehicle* a = VehicleWithBody("a");
    CVehicle* b = VehicleWithBody("b");
    CVehicle* c = VehicleWithBody("c");
    ASSERT_TRUE(a->LinkTowedVehicle(b));
    ASSERT_TRUE(b->LinkTowedVehicle(c));
    // A walk from a would come back to a and have no end, so the link is refused, as is a vehicle
    // towing itself on the next line.
    EXPECT_FALSE(c->LinkTowedVehicle(a));  // would close a loop
    EXPECT_FALSE(a->LinkTowedVehicle(a));
    EXPECT_EQ(c->TowingVehicle(), b);
    // The head of a chain gives itself and not null, so a caller cannot test for null to learn
    // whether a vehicle is being towed.
    EXPECT_EQ(a->TowingVehicle(), a);

    std::vector<CVehicle*> visited;
    a->ForEachInTowChain([&visited](CVehicle* v) { visited.push_back(v); });
    EXPECT_EQ(visited, (std::vector<CVehicle*>{a, b, c}));

    // Set before the switch, because the ability rescales the value it finds: turning it on halves
    // 0.8 to 0.4, turning it off doubles it back to 0.8.
    c->GetWaterPlane()->submerged = 0.8f;
    a->SetUnderwaterAbility(true);
    EXPECT_TRUE(c->HasFlag(kVehicleFlag_UnderwaterAbility));
    EXPECT_FLOAT_EQ(c->GetWaterPlane()->submerged, 0.4f);
    a->SetUnderwaterAbility(false);
    EXPECT_FALSE(b->HasFlag(kVehicleFlag_UnderwaterAbility));
    EXPECT_FLOAT_EQ(c->GetWaterPlane()->submerged, 0.8f);
    a->SetWallClimber(true);
    EXPECT_TRUE(c->IsWallClimber());
    // The wall-climber parameter and the collision display follow the chain too.
    a->OverrideParameter(0.0f, kVehicleParam_WallClimber, nullptr);
    EXPECT_FALSE(c->IsWallClimber());
    a->CycleCollisionDisplay();
    EXPECT_EQ(c->GetCollisionDisplayMode(), a->GetCollisionDisplayMode());
    a->CycleCollisionDisplay();
    // Two presses on the head have moved b to mode 2 as well, so the mode is carried along each
    // time and not only once.
    EXPECT_EQ(b->GetCollisionDisplayMode(), 2);

    // A vehicle that goes takes its links with it.
    vehicles.erase(vehicles.begin() + 1);  // b
    EXPECT_EQ(a->GetTowedVehicle(), nullptr);
    EXPECT_EQ(c->TowingVehicle(), c);
}

// Drives the contact every 100 ms with made-up times and notes when the owner is paid.
TEST_F(VehicleServicesTest, PedestrianSurfingPaysInStepsOfFiftyAfterTheMinimumTime) {
    ServiceOwner owner(kVehiclePlayer_LocalHuman);
    CVehicle* vehicle = NewVehicle("car", &owner);
    const PedSurfingRules rules{2.0f, 100.0f, 500.0f};
    // The first contact at a late game time only starts the record: nothing paid at once.
    const std::int32_t start = 600000;
    vehicle->OnPedSurfingAt(rules, start);
    EXPECT_TRUE(owner.awards.empty());
    std::vector<std::int32_t> paid_at;
    for (std::int32_t t = 100; t <= 3500; t += 100) {
        const std::size_t before = owner.awards.size();
        vehicle->OnPedSurfingAt(rules, start + t);
        // The owner is not told the time, so a payment is dated by the step at which the list
        // grew.
        if (owner.awards.size() != before) paid_at.push_back(t);
    }
    // The times fit a rate of 100 per second from the 2 s mark on: each contact is worth 10, so
    // those from 2000 to 2400 make the first 50, and every five more make the next.
    EXPECT_EQ(paid_at, (std::vector<std::int32_t>{2400, 2900, 3400}));
    // ServiceOwner records zero awards too, so this exact list also shows that it is not called
    // with amounts under 50.
    EXPECT_EQ(owner.awards, (std::vector<int>{50, 50, 50}));
    ASSERT_EQ(owner.announcements.size(), 3u);  // once per award
    EXPECT_EQ(owner.announcements[0], "UI_IG_BONUS_PED_SURFING_UCASE/11");

    // A gap of 500 ms clears the record; the next contact starts again.
    vehicle->OnPedSurfingAt(rules, start + 4000);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(vehicle->GetPedSurfingRecord()[i], 0u);
    vehicle->OnPedSurfingAt(rules, start + 4100);
    EXPECT_EQ(vehicle->GetPedSurfingRecord()[1], 0u);  // only the contact time stored
    EXPECT_EQ(owner.awards.size(), 3u);
}

TEST_F(VehicleServicesTest, MarkingTheSplitHalfSetsItsControl) {
    CVehicle* vehicle = NewVehicle("half");
    vehicle->MarkSplitHalf();
    EXPECT_TRUE(vehicle->IsSplitHalf());
    // The mark is also published as a rig control, where it can be found by name.
    EXPECT_EQ(vehicle->GetRig().FindControl("IS_SPLIT_HALF")->GetInt(), 1);
    EXPECT_EQ(vehicle->OwnerDriver(), nullptr);
}


// ---- Race set-up, repair, lifting clear and the small services -------------------------------------------

namespace services_more {

// The application as the vehicle reaches it: the settings store shared with the menus and one local
// player's profile slot.
class ServicesApplication : public qv_vehicle_test::SettingsApplication {
public:
    // Only player 0 has a profile here. On failure the output is left alone. On success it points
    // into this object, which must therefore outlive its use.
    bool GetLocalProfile(int player, LocalProfileTrees* out) override {
        if (player != 0 || !hasProfile) return false;
        out->slot = &slot;
        return true;
    }
    QV::CDataObject slot;
    bool hasProfile = true;
};

// An attachment that also logs its resets.
class ResettingAttachment : public qv_dynamics_test::SpyAttachment {
public:
    // Name and log are kept here as well as in the base, for Reset to use. The log belongs to the
    // test and has to outlive the attachment.
    ResettingAttachment(char name, std::vector<std::string>* log) : SpyAttachment(name, log), m_name(name), m_log(log) {}
    void Reset() override { m_log->push_back(std::string(1, m_name) + " reset"); }

private:
    char m_name;
    std::vector<std::string>* m_log;
};

// Builds the key in pieces, as if the whole text had been hashed at once: prefix "hud_damage_car["
// with index 2 stands for "hud_damage_car[2]". The prefix must bring the opening bracket itself.
SettingKey IndexedKey(const char* prefix, int index) {
    SettingKey key = SettingKey_Compute(prefix, std::strlen(prefix));
    PropKey_AppendInt(key, index);
    return PropKey_AppendText(key, "]");
}

}  // namespace services_more

// Runs one car per case against the same settings store and race, and checks which damage slot, if
// any, holds its name.
TEST_F(VehicleServicesTest, RaceSetupNamesTheHudDamageSlotOfALocalHumanAndTellsTheAttachments) {
    services_more::ServicesApplication application;
    qv_vehicle_test::TestRace race;
    Vehicles_SetRace(&race);
    struct Case {
        int kind;
        int slot;
        bool networked;
        int expectedIndex;  // -1: no HUD slot
    };
    // Outside a network race the owner's slot is the index, so 2 gives 2. In the networked case
    // the owner's slot 3 ends up at index 1. A computer player gets no slot, though it has the
    // same slot number as the first case.
    const Case cases[] = {{kVehiclePlayer_LocalHuman, 2, false, 2},
                          {kVehiclePlayer_LocalHuman, 3, true, 1},
                          {kVehiclePlayer_Computer, 2, false, -1}};
    for (const Case& c : cases) {
        race.networked = c.networked;
        ServiceOwner owner(c.kind, c.slot);
        // Kind and slot make the name different in each case, so a name left over from an earlier
        // one could not pass for this one's.
        const std::string name = "car" + std::to_string(c.kind) + std::to_string(c.slot);
        CVehicle* vehicle = VehicleWithBody(name.c_str(), &owner);
        std::vector<std::string> log;
        vehicle->GetRig().AddAttachment(new services_more::ResettingAttachment('a', &log));
        vehicle->GetRig().AddAttachment(new services_more::ResettingAttachment('b', &log));
        // Discards whatever was logged while the attachments were added, so that only RaceSetup's
        // calls remain.
        log.clear();
        vehicle->RaceSetup();
        // The attachments are told in reverse order of being added.
        EXPECT_EQ(log, (std::vector<std::string>{"b setup", "a setup"})) << name;
        // All four slots are read, so a name written to a wrong one fails as well as a missing
        // name.
        for (int index = 0; index < 4; ++index) {
            const std::string shown = GameSetup_ReadText(services_more::IndexedKey("hud_damage_car[", index));
            EXPECT_EQ(shown, index == c.expectedIndex ? name : std::string()) << name << " " << index;
        }
        // The store outlives the car. Without this the first case's name would still be in slot 2
        // when the next case expects it empty.
        GameSetup_GetSettings()->deleteAll();
        // The attachments point at this round's log and the car at this round's owner, so the car
        // has to go before both leave scope.
        vehicles.clear();
    }
    // The race is a local object, so the global pointer to it is cleared before it goes.
    Vehicles_SetRace(nullptr);
}

TEST_F(VehicleServicesTest, RepairResetsTheAttachmentsLastFirstAndTheWheelCountersAndTheImpactRecord) {
    CVehicle* vehicle = VehicleWithBody();
    std::vector<std::string> log;
    vehicle->GetRig().AddAttachment(new services_more::ResettingAttachment('a', &log));
    vehicle->GetRig().AddAttachment(new services_more::ResettingAttachment('b', &log));
    log.clear();
    // Every counter starts off zero, so one that the repair skips would show.
    for (int wheel = 0; wheel < kVehicleWheelCounters; ++wheel) vehicle->SetWheelCounter(wheel, 50);
    vehicle->GetImpactDetails()->time = 3;
    vehicle->GetImpactDetails()->hitKind = 4;
    vehicle->Repair();
    EXPECT_EQ(log, (std::vector<std::string>{"b reset", "a reset"}));
    for (int wheel = 0; wheel < kVehicleWheelCounters; ++wheel) EXPECT_EQ(vehicle->GetWheelCounter(wheel), 0);
    EXPECT_EQ(vehicle->GetImpactDetails()->time, 0);
    EXPECT_EQ(vehicle->GetImpactDetails()->hitKind, 0);
    vehicle->GetRig().DeleteAttachments();  // before the log goes
}

TEST_F(VehicleServicesTest, LiftingClearOfTheWorldStandsTheCarUpAndRaisesItInHalfMetreSteps) {
    // The world is met by its faces: a level slab from 0.2 to 1.2 across the car's origin: the car's box
    // (half height 0.5) meets a face of it until the car is more than 1.7 up, so from 0 it takes four rises
    // of 0.5. A taller block of a car's owner group has a side through the car too: the lift's world is the
    // level's group alone.
    auto* level = new QV::Lump("level");
    lumps.push_back(level);
    ModelLump({{-3, 0.2f, -3}, {3, 1.2f, 3}}, level)->ownerType = 16;
    ModelLump({{0, -1, -3}, {3, 5.0f, 3}}, level)->ownerType = kVehicleLumpOwnerType;
    // The lift gets the world to test against from the race, so this one hands out the lump built
    // above.
    struct LevelRace : qv_vehicle_test::TestRace {
        QV::Lump* GetWorldRoot() const override { return root; }
        QV::Lump* root = nullptr;
    } race;
    race.root = level;
    Vehicles_SetRace(&race);
    CVehicle* vehicle = VehicleWithBody();
    qvM34 tilted{};
    qv_M34_SetIdentity(&tilted);
    // A tilt of 0.3 rad makes m[1][1] about 0.955, so the 1 found after the lift shows that the
    // car was stood upright.
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    tilted.m[1][1] = c;  // tilted about x
    tilted.m[1][2] = s;
    tilted.m[2][1] = -s;
    tilted.m[2][2] = c;
    vehicle->GetRig().SetMatrix(tilted);
    EXPECT_TRUE(vehicle->LiftClearOfWorld());
    qvM34 now{};
    vehicle->GetMatrix(&now);
    // At 1.5 the car's underside is at 1.0, still below the slab's top at 1.2. At 2.0 it is at 1.5
    // and clear.
    EXPECT_NEAR(now.m[3][1], 2.0f, 1e-4f);
    EXPECT_NEAR(now.m[1][1], 1.0f, 1e-5f);  // upright
    EXPECT_NEAR(now.m[2][2], 1.0f, 1e-5f);  // heading kept (+z)
    // Clear already: nothing moves.
    EXPECT_TRUE(vehicle->LiftClearOfWorld());
    vehicle->GetMatrix(&now);
    EXPECT_NEAR(now.m[3][1], 2.0f, 1e-4f);
    // Ten tests are all it makes: a level wall 20 high through the car leaves it there after ten rises,
    // and the lift says so.
    ModelLump({{0, -1, -3}, {3, 20.0f, 3}}, level)->ownerType = 16;
    EXPECT_FALSE(vehicle->LiftClearOfWorld());
    vehicle->GetMatrix(&now);
    // Ten rises of 0.5 from 2.0 give 7.0. A lift that fails keeps the height it has reached and
    // does not put the car back.
    EXPECT_NEAR(now.m[3][1], 7.0f, 1e-4f);
    Vehicles_SetRace(nullptr);
}

TEST_F(VehicleServicesTest, RelativePlacementAndTheDistanceBetweenTwoCars) {
    CVehicle* a = VehicleWithBody("a");
    CVehicle* b = VehicleWithBody("b");
    a->PlaceAt(0.0f, 0.0f, 0.0f, 90.0f);
    b->PlaceAt(0.0f, 0.0f, 10.0f, 90.0f);
    qvM34 relative{};
    // Starts at a value outside the range accepted below, so a distance that was never written
    // fails the check.
    float distance = -1.0f;
    ASSERT_TRUE(a->RelativeTo(*b, &relative, &distance));
    EXPECT_NEAR(qv_V3_Length({relative.m[3][0], relative.m[3][1], relative.m[3][2]}), 10.0f, 1e-4f);
    // Boxes 4 long along the cars' own z, 2 wide: whichever way the heading turns them, the gap is 10
    // minus the two half extents along the line between them.
    EXPECT_GT(distance, 5.9f);
    EXPECT_LT(distance, 8.1f);
    CVehicle* bare = NewVehicle("bare");
    // A car without a body has no box to measure from, so the call reports failure.
    EXPECT_FALSE(a->RelativeTo(*bare, &relative, &distance));
    // Half the box's diagonal: the root of 1 + 0.25 + 4 = 5.25, about 2.29.
    EXPECT_NEAR(a->BoxRadius(), std::sqrt(1.0f + 0.25f + 4.0f), 0.01f);  // the hull is a little rounder
    EXPECT_EQ(a->RootShape(), a->GetBody()->shape);
    EXPECT_NE(a->RootShape(), nullptr);
    EXPECT_EQ(bare->RootShape(), nullptr);
}

TEST_F(VehicleServicesTest, ScriptedRewardsReachTheProfileAndTheSharedSettings) {
    services_more::ServicesApplication application;
    // Slot 0, because the application above has a profile for player 0 only.
    ServiceOwner local(kVehiclePlayer_LocalHuman, 0);
    CVehicle* vehicle = NewVehicle("car", &local);
    ProfileSetting_SetInt(application.slot, "triad_tokens", 3);
    EXPECT_TRUE(vehicle->AwardTriadToken());
    EXPECT_EQ(ProfileSetting_GetInt(application.slot, "triad_tokens"), 4);
    // With no profile there is nowhere to store the token, and the return value says so.
    application.hasProfile = false;
    EXPECT_FALSE(vehicle->AwardTriadToken());
    EXPECT_FALSE(NewVehicle("ownerless")->AwardTriadToken());
}

// The folder is looked up below the current directory, so the test builds a small tree in a
// temporary one and moves there.
TEST_F(VehicleServicesTest, AVehicleFolderHasAModelOnlyWithItsCarFileAndNeverThroughAPath) {
    qv_File_Init();
    qv_test::TempFolder temp;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(temp.Path());
    std::filesystem::create_directories(std::filesystem::path("[Vehicles]") / "Racer");
    std::filesystem::create_directories(std::filesystem::path("[Vehicles]") / "Empty");
    // The stream is a temporary and closes at the end of the statement, so the file is on disk
    // before the first lookup. Its content is no model at all: the file's presence is what counts.
    std::ofstream(std::filesystem::path("[Vehicles]") / "Racer" / "car.cnt") << "x";
    EXPECT_TRUE(CVehicle::FolderHasModel("Racer"));
    EXPECT_FALSE(CVehicle::FolderHasModel("Empty"));
    EXPECT_FALSE(CVehicle::FolderHasModel("Missing"));
    // Some of these would lead to an existing folder if followed, such as "x\..\Racer", which
    // comes back to Racer. They must be refused for the form of the name, whatever lies on the
    // disk.
    for (const char* bad : {"..\\Racer", "x\\..\\Racer", "Racer/..", "", "c:Racer"}) {
        EXPECT_FALSE(CVehicle::FolderHasModel(bad)) << bad;
    }
    EXPECT_FALSE(CVehicle::FolderHasModel(nullptr));
    // The current directory belongs to the whole process, so it is put back for the other tests,
    // and before the temporary folder is removed.
    std::filesystem::current_path(previous);
}


namespace small_operations {

// A driver that counts its resets.
class CountingDriver : public qv_vehicle_test::NullDriver {
public:
    void Reset() override { ++resets; }
    int resets = 0;
};

// An owner with a target entry that counts its refreshes.
class TargetOwner : public TestOwner {
public:
    TargetOwner(int kind, int slot) : TestOwner(kind, slot) {}
    // Null until a test sets an entry, which is the case of an owner without a target.
    VehicleRaceTarget* GetTargetEntry() const override { return entry; }
    void RefreshTarget() override { ++refreshes; }
    VehicleRaceTarget* entry = nullptr;
    int refreshes = 0;
};

// A race with a target list (entries by 1-based slot), a registry and a start record.
class TargetRace : public qv_vehicle_test::TestRace {
public:
    // Slot 0, a negative slot and one past the list all give null. The question is noted before
    // the range is checked, so misses are recorded too. The method is const, hence the mutable
    // list.
    VehicleRaceTarget* GetPlayerTarget(int slot) const override {
        asked.push_back(slot);
        return slot >= 1 && slot <= static_cast<int>(targets.size()) ? targets[static_cast<std::size_t>(slot - 1)]
                                                                    : nullptr;
    }
    void RegisterTarget(VehicleRaceTarget* target, int kind) override { registered.emplace_back(target, kind); }
    void SetLocalStartPlacement(const qvM34& placement) override { starts.push_back(placement); }
    std::vector<VehicleRaceTarget*> targets;
    mutable std::vector<int> asked;
    std::vector<std::pair<VehicleRaceTarget*, int>> registered;
    std::vector<qvM34> starts;
};

// A marker that records where it was put.
class RecordingMarker : public IVehicleDeployMarker {
public:
    // The vehicle takes over the marker, while the log stays with the test and must outlive the
    // vehicle.
    explicit RecordingMarker(std::vector<std::pair<VehicleRaceTarget*, qvV3>>* log) : m_log(log) {}
    void PlaceAtTarget(VehicleRaceTarget* target, const qvV3& position) override {
        m_log->emplace_back(target, position);
    }

private:
    std::vector<std::pair<VehicleRaceTarget*, qvV3>>* m_log;
};

// Distinct addresses that stand for the race's entries (never dereferenced).
VehicleRaceTarget* Entry(int n) {
    // Static storage makes the same n give the same address on every call, so entries can be
    // compared by pointer. Only 0 to 7 are valid.
    static char storage[8];
    return reinterpret_cast<VehicleRaceTarget*>(&storage[n]);
}

}  // namespace small_operations

// Runs the same placement for a local human and a computer driver. Everything about the car must
// come out alike, and only the message to the race may differ.
TEST_F(VehicleServicesTest, TheStartPlacementPlacesTheCarAndOnlyALocalHumanTellsTheRace) {
    small_operations::TargetRace race;
    Vehicles_SetRace(&race);
    for (const int kind : {kVehiclePlayer_LocalHuman, kVehiclePlayer_Computer}) {
        small_operations::CountingDriver driver;
        TestOwner owner(kind, 1);
        owner.driver = &driver;
        CVehicle* vehicle = VehicleWithBody("car", &owner);
        // Takes any mark left from setting the car up, so that the one read after the placement
        // comes from SetStartPlacement.
        vehicle->TakeWasPlaced();
        // A reset time of -50 serves as a marker: any other value afterwards means that the
        // placement reset the stunt.
        vehicle->GetSlickStunt().Reset(-50.0f);
        race.starts.clear();
        qvM34 placement{};
        qv_Dyn_HeadingMatrix(&placement, 4.0f, 1.0f, -6.0f, 30.0f);
        vehicle->SetStartPlacement(placement);

        qvM34 world{};
        vehicle->GetVehicleLump()->GetWorldMatrix(&world);
        // Compares the three axes and the position, leaving out the fourth column. The world
        // matrix has been through the rig and is allowed a small error; the two stored matrices
        // are plain copies and must match exactly.
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(world.m[r][c], placement.m[r][c], 1e-5f) << kind << " " << r << c;
                EXPECT_EQ(vehicle->GetStartMatrix().m[r][c], placement.m[r][c]);
                EXPECT_EQ(vehicle->GetPlacementMatrix().m[r][c], placement.m[r][c]);
            }
        }
        EXPECT_EQ(vehicle->TakeWasPlaced(), 1);
        EXPECT_EQ(driver.resets, 1);
        EXPECT_NE(vehicle->GetSlickStunt().GetResetTime(), -50.0f);
        ASSERT_EQ(race.starts.size(), kind == kVehiclePlayer_LocalHuman ? 1u : 0u) << kind;
        if (!race.starts.empty()) {
            EXPECT_EQ(race.starts[0].m[3][2], -6.0f);
        }
        // Driver and owner belong to this round of the loop, so the car that points at them goes
        // first.
        vehicles.clear();
    }
    Vehicles_SetRace(nullptr);
}

TEST_F(VehicleServicesTest, ResettingTheDynamicsFrameStateStopsTheBodyAndTheRigsVelocities) {
    CVehicle* vehicle = VehicleWithBody();
    qvDynSimpleObject* body = vehicle->GetBody();
    body->velocity = {1.0f, 2.0f, 3.0f};
    body->omega = {0.5f, 0.0f, -0.5f};
    // The rig keeps velocities of its own beside the body's. Were they left, the next frame would
    // still see motion in a body that has stopped.
    vehicle->GetRig().velocitySnapshot = {4.0f, 0.0f, 0.0f};
    vehicle->GetRig().currentVelocity = {0.0f, 5.0f, 0.0f};
    vehicle->ResetDynamicsFrameState();
    EXPECT_TRUE(qv_V3_IsZero(body->velocity));
    EXPECT_TRUE(qv_V3_IsZero(body->omega));
    EXPECT_TRUE(qv_V3_IsZero(vehicle->GetRig().velocitySnapshot));
    EXPECT_TRUE(qv_V3_IsZero(vehicle->GetRig().currentVelocity));
    // A vehicle without a body has nothing to stop.
    NewVehicle("bodiless")->ResetDynamicsFrameState();
}

// Each of the last three cases takes away one thing that the placement needs, and the others vary
// the slot.
TEST_F(VehicleServicesTest, TheDeployMarkerGoesToTheRaceTargetOfTheOwnersSlot) {
    using small_operations::Entry;
    small_operations::TargetRace race;
    race.targets = {Entry(0), Entry(1), nullptr};
    struct Case {
        int slot;             // 0-based, as the owner gives it
        bool owned;
        bool marker;
        bool inRace;
        VehicleRaceTarget* placedAt;  // null: the marker is not placed
    };
    const Case cases[] = {
        {1, true, true, true, Entry(1)},   // slot 1 is the list's second entry
        {0, true, true, true, Entry(0)},
        {2, true, true, true, nullptr},    // an empty entry
        {3, true, true, true, nullptr},    // past the list
        {0, false, true, true, nullptr},   // no owner
        {0, true, false, true, nullptr},   // no marker
        {0, true, true, false, nullptr},   // outside a race
    };
    for (const Case& c : cases) {
        Vehicles_SetRace(c.inRace ? &race : nullptr);
        TestOwner owner(kVehiclePlayer_LocalHuman, c.slot);
        CVehicle* vehicle = VehicleWithBody("car", c.owned ? &owner : nullptr);
        vehicle->PlaceAt(2.0f, 3.0f, 4.0f, 0.0f);
        std::vector<std::pair<VehicleRaceTarget*, qvV3>> placed;
        // The marker writes to this round's list, so the car that owns it is cleared below before
        // the list goes.
        if (c.marker) vehicle->SetDeployMarker(std::make_unique<small_operations::RecordingMarker>(&placed));
        race.asked.clear();
        vehicle->PlaceDeployMarker();
        // The owner counts slots from 0 and the race from 1, so slot 2 asks for 3. The race is
        // asked even when the answer turns out to be null, but not when owner, marker or race is
        // missing.
        const std::vector<int> asked = c.owned && c.marker && c.inRace ? std::vector<int>{c.slot + 1} : std::vector<int>{};
        EXPECT_EQ(race.asked, asked) << c.slot;
        ASSERT_EQ(placed.size(), c.placedAt ? 1u : 0u) << c.slot << c.owned << c.marker << c.inRace;
        if (c.placedAt) {
            EXPECT_EQ(placed[0].first, c.placedAt);
            EXPECT_NEAR(placed[0].second.x, 2.0f, 1e-5f);
            EXPECT_NEAR(placed[0].second.z, 4.0f, 1e-5f);
        }
        vehicles.clear();
    }
    Vehicles_SetRace(nullptr);
}

// The owner is a computer driver, so filing a target is not reserved for local humans.
TEST_F(VehicleServicesTest, ThePlayersTargetIsFiledUnderKindNineAndThePlayerRefreshesIt) {
    small_operations::TargetRace race;
    Vehicles_SetRace(&race);
    small_operations::TargetOwner owner(kVehiclePlayer_Computer, 2);
    CVehicle* vehicle = NewVehicle("car", &owner);
    // Without an entry nothing is filed.
    vehicle->RegisterPlayerTarget();
    EXPECT_TRUE(race.registered.empty());
    // No entry means no refresh either: the call stops before both steps.
    EXPECT_EQ(owner.refreshes, 0);
    owner.entry = small_operations::Entry(3);
    vehicle->RegisterPlayerTarget();
    ASSERT_EQ(race.registered.size(), 1u);
    EXPECT_EQ(race.registered[0].first, small_operations::Entry(3));
    EXPECT_EQ(race.registered[0].second, 9);
    EXPECT_EQ(owner.refreshes, 1);
    // Outside a race there is no registry.
    Vehicles_SetRace(nullptr);
    vehicle->RegisterPlayerTarget();
    // The entry is still set, so it is the missing race alone that stops both the filing and the
    // refresh.
    EXPECT_EQ(owner.refreshes, 1);
}

}  // namespace
