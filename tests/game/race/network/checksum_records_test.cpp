// The checksum records of a networked race: the ring of 125 steps, the value of a time after the last
// recording, the 16 bits compared, the registration with the dynamics' recorded objects, the limit of one
// diagnostics request per 20 s, the world value's inputs, and the animated accessories it leaves out while they
// touch nothing (dynamics start-up happens once per process, so that case runs in a child).
#include "game/race/network/CNetChecksumRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/body/qv_DynBodySetup.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/levels/accessories/CRigidBodyAnimation.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "game/vehicles/recovery_TestSupport.h"

namespace {

class ChecksumRecords : public ::testing::Test {
protected:
    void SetUp() override { qv_Time_SetMechanicsStep(0.04f); }
    void TearDown() override { qv_Time_SetMechanicsStep(1.0f / 60.0f); }
};

TEST_F(ChecksumRecords, TheRingHolds125StepsAndATimeAfterTheLastReadsZero) {
    CNetVehicleChecksum record;
    EXPECT_EQ(record.GetCheckValue(0), 0u) << "nothing recorded yet";
    EXPECT_EQ(record.GetCheckBits(), 16);
    for (int step = 0; step < 200; ++step) record.Store(step * 40, 1000u + static_cast<std::uint32_t>(step));
    EXPECT_EQ(record.GetLastRecordTime(), 199 * 40);
    EXPECT_EQ(record.GetCheckValue(199 * 40), 1199u);
    EXPECT_EQ(record.GetCheckValue(100 * 40), 1100u);
    EXPECT_EQ(record.GetCheckValue(200 * 40), 0u) << "after the last recording";
    EXPECT_EQ(record.GetCheckValue(199 * 40 - 125 * 40), 1199u) << "125 steps older: the newer value at the index";
    // Negative times keep their index inside the ring.
    for (std::int32_t t : {-40, -4000, -2147483647}) {
        const int index = CNetChecksumRecord::RingIndex(t, 40);
        EXPECT_GE(index, 0) << t;
        EXPECT_LT(index, CNetChecksumRecord::kRingSize) << t;
    }
}

TEST_F(ChecksumRecords, RecordsAreRecordedObjectsForTheirLife) {
    const auto listed = [](const QV::IRecordedObject* object) {
        const auto& list = qv_RecordedObjects_List();
        return std::find(list.begin(), list.end(), object) != list.end();
    };
    const QV::IRecordedObject* gone = nullptr;
    {
        CNetAccessoryChecksum world;
        CNetVehicleChecksum vehicles;
        EXPECT_TRUE(listed(&world));
        EXPECT_TRUE(listed(&vehicles));
        gone = &world;
    }
    EXPECT_FALSE(listed(gone));
}

TEST_F(ChecksumRecords, MismatchesAskForDiagnosticsAtMostOncePer20Seconds) {
    struct Case {
        std::int32_t gapMs;
        int requests;
    };
    for (const Case& c : {Case{15000, 1}, Case{25000, 2}, Case{20000, 1}, Case{20001, 2}}) {
        CNetVehicleChecksum record;
        int told = 0;
        record.SetMismatchSink([&told](std::int32_t) { ++told; });
        record.ReportMismatch(1, 100000);
        record.ReportMismatch(2, 100000 + c.gapMs);
        EXPECT_EQ(record.GetDiagnosticsRequests(), c.requests) << c.gapMs;
        EXPECT_EQ(told, 2) << "every mismatch is told";
    }
    // Across the wrap of the clock the difference is signed.
    CNetVehicleChecksum record;
    record.ReportMismatch(1, 2147483647 - 1000);
    record.ReportMismatch(1, static_cast<std::int32_t>(0x80000000u + 1000u));
    EXPECT_EQ(record.GetDiagnosticsRequests(), 1) << "2000 ms later, across the wrap";
}

TEST_F(ChecksumRecords, TheWorldValueTakesTheRacesInputs) {
    CNetAccessoryChecksum a, b;
    a.Record(4000, 3, 1500, {});
    b.Record(4000, 3, 1500, {});
    EXPECT_EQ(a.GetCheckValue(4000), b.GetCheckValue(4000)) << "the same world and inputs";
    EXPECT_NE(a.GetCheckValue(4000), 0u);
    b.Record(4000, 3, 1540, {});
    EXPECT_NE(a.GetCheckValue(4000), b.GetCheckValue(4000));
}

TEST(ChecksumWorld, AnimatedAccessoriesCountOnlyWhileTheyTouchSomething) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(chdir(dir.Path().c_str()) == 0);
        qv_File_Init();
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0);
        qv_Time_SetMechanicsStep(0.04f);
        auto* crate = new QV::Lump("crate");
        qvShape* shape = qv_Shape_CreateFromForm(qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}));
        qv_Lump_MakeDynamic(crate, shape, 2.0f, 0, 0.5f, nullptr);
        shape->Release();
        auto* type = new qvDynAccessoryType();
        QV_CHILD_CHECK(type->AdoptTemplate(crate, 0));
        QV_CHILD_CHECK(qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), crate, nullptr, nullptr, 0) == 0);
        crate->ownerType = 0x13;

        struct Case {
            const char* what;
            bool animated;
            std::uint8_t contacts;
            bool counts;
        };
        const Case cases[] = {
            {"animated, touching nothing", true, 0, false},
            {"animated, against the level", true, kQvContactLevel, true},
            {"animated, against a body", true, kQvContactBody, true},
            {"animated, only near something", true, kQvContactProximity, false},
            {"an ordinary type, touching nothing", false, 0, true},
        };
        std::int32_t time = 0;
        for (const Case& c : cases) {
            delete type->customType;
            type->customType = c.animated ? new CRigidBodyAnimation() : nullptr;
            crate->physicsObject->contactBits = c.contacts;
            CNetAccessoryChecksum world;
            world.Record(time += 40, 1, 2, {});
            const std::uint32_t before = world.GetCheckValue(time);
            crate->localMatrix.m[3][0] += 1.0f;
            world.Record(time += 40, 1, 2, {});
            EXPECT_EQ(world.GetCheckValue(time) != before, c.counts) << c.what;
        }
        qv_Physics_RemoveFromWorld(crate, 0);
        type->Release();
        qv_DynPool_DestroyRoot();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
    });
}

// A step's checksums read the car's state as the step left it. The world stores a step's states only
// after the checksums are taken, so a step's first run found no record of the step and a re-run after a
// rewind found the one its first run left: two machines that ran the step alike disagreed on it.
class VehicleChecksums : public qv_recovery_test::RecoveryTest {
protected:
    void SetUp() override {
        RecoveryTest::SetUp();
        qv_Time_SetMechanicsStep(0.04f);
    }
    void TearDown() override {
        qv_Time_SetMechanicsStep(1.0f / 60.0f);
        RecoveryTest::TearDown();
    }
    qv_recovery_test::RecoveryOwner owner{kVehiclePlayer_RemoteHuman};
};

TEST_F(VehicleChecksums, AStepsValuesHoldTheStateItLeftInItsFirstRunAndInARerun) {
    CVehicle* car = Car("car", &owner);
    qvDynSimpleObject* body = car->GetBody();
    body->velocity = {3.0f, 4.0f, -1.0f};
    qv_Physics_RecordState(body, 1000);
    QV::IDynRecordedDynamicObject* recorder = qv_Physics_GetRecordedDynamicObject(body);
    ASSERT_NE(recorder, nullptr);
    const std::vector<CVehicle*> cars{car};
    struct Values {
        std::uint32_t world, vehicles;
    };
    // A step from 1000 to 1040 and its two checksums, taken as the race's frame end takes them.
    const auto step = [&] {
        EXPECT_TRUE(recorder->Restore(1000));
        qv_Physics_Tick(40, 1040);
        CNetChecksumRecord::RecordVehicleStates(1040, cars);
        CNetAccessoryChecksum world;
        CNetVehicleChecksum vehicles;
        world.Record(1040, 1, 2, cars);
        vehicles.Record(1040, cars);
        return Values{world.GetCheckValue(1040), vehicles.GetCheckValue(1040)};
    };
    ASSERT_FALSE(recorder->HasRecord(1040));
    const Values first = step();
    CNetVehicleChecksum noCar;
    noCar.Record(1040, {});
    EXPECT_NE(first.vehicles, noCar.GetCheckValue(1040)) << "the car's state is in the value of its first run";

    // The machine whose first run of the step went elsewhere (its peer's controls came late) runs it again.
    body->velocity = {-20.0f, 0.0f, 0.0f};
    qv_Physics_RecordState(body, 1040);
    const Values rerun = step();
    EXPECT_EQ(rerun.vehicles, first.vehicles);
    EXPECT_EQ(rerun.world, first.world);
}

}  // namespace
