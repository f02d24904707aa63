// Network states, and the network hierarchy.
#include "engine/debugging/qv_DebugDiagnostics.h"
#include "engine/dynamics/netstate/qv_DynNetQuantise.h"
#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/netstate/qv_DynNetSyncCheck.h"
#include "engine/dynamics/netstate/qv_RecordedObjects.h"
#include "engine/dynamics/recorded/dynamics_NetStateTestSupport.h"
#include "engine/dynamics/recorded/qv_DynNetHierarchy.h"
#include "engine/dynamics/recorded/qv_DynNetVelocity.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/dynamics/recorded/qv_LumpDynamicsListener.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The packed body hierarchy: velocity quantisation, the frozen mark, single-body and hierarchy forms,
// and buffers that are cut short or were made for another body tree.
namespace {

using qv_netstate_test::NetStateTest;
namespace LE = QV::LittleEndian;

class NetHierarchyTest : public NetStateTest {};

TEST(NetVelocity, LinearAndAngularQuantisationHitTheirCodes) {
    EXPECT_EQ(qv_DynNetStates_PackLinear(0.0f), 0x7FFF);
    EXPECT_NEAR(qv_DynNetStates_UnpackLinear(0x7FFF), 0.0f, 0.0054f);
    EXPECT_EQ(qv_DynNetStates_PackLinear(350.0f), 0xFFFE);
    EXPECT_EQ(qv_DynNetStates_PackLinear(1000.0f), 0xFFFE) << "clamped";
    EXPECT_EQ(qv_DynNetStates_PackLinear(-1000.0f), 0);
    EXPECT_NEAR(qv_DynNetStates_UnpackLinear(qv_DynNetStates_PackLinear(-123.4f)), -123.4f, 0.0054f);

    const float reach = qv_DynNetStates_AngularReach(0.04f);
    EXPECT_NEAR(reach, 19.634954f, 1e-5f);
    EXPECT_EQ(qv_DynNetStates_PackAngular(reach * 2.0f, reach), 0xFFFE);
    EXPECT_NEAR(qv_DynNetStates_UnpackAngular(qv_DynNetStates_PackAngular(1.5f, reach), reach), 1.5f, 0.0004f);
}

TEST_F(NetHierarchyTest, ALoneBodyIsASingleBodyRecordThatReadsBack) {
    QV::Lump* lump = BodyLump(1);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    qvPhysicsObject* body = Body(lump);
    body->velocity = {1.0f, 2.0f, -3.0f};
    body->omega = {0.5f, 0.0f, -0.25f};
    body->worldMatrix.m[3][1] = 4.5f;
    body->stateValue = 0.5f;
    body->stateMarker = 3;
    body->contactMode = 2;
    body->stateFlags2 |= kQvState2NeverRestsThisStep;

    std::uint8_t buffer[64] = {};
    std::uint8_t mode = 0;
    ASSERT_EQ(qv_DynNetStates_HierarchyToBuffer(body, buffer, sizeof buffer, 0, &mode), 36);
    EXPECT_EQ(mode, kQvNetSingleBody);
    EXPECT_EQ(qv_DynNetStates_HierarchySize(body), 36);
    const std::uint32_t flags = LE::ReadU32(buffer);
    EXPECT_EQ(flags & 0xFF, 127u) << "0.5 x 254";
    EXPECT_EQ(flags & ~0xFFu, (2u << 14) | (1u << 16) | (1u << 17));
    EXPECT_EQ(qv_DynNetStates_GetBufferSize(buffer, 36, mode), 36);

    body->velocity = {};
    body->omega = {};
    body->stateValue = 0.0f;
    body->stateMarker = 0;
    body->worldMatrix.m[3][1] = 0.0f;
    ASSERT_EQ(qv_DynNetStates_BufferToHierarchy(buffer, 36, body, kQvNetReadToLump, mode), 36);
    EXPECT_NEAR(body->velocity.z, -3.0f, 0.006f);
    EXPECT_NEAR(body->omega.x, 0.5f, 0.001f);
    EXPECT_EQ(body->worldMatrix.m[3][1], 4.5f);
    EXPECT_NEAR(body->stateValue, 0.5f, 0.004f);
    EXPECT_EQ(body->stateMarker, 1);
    EXPECT_NEAR(qv_DynNetStates_RootForwardVelocity(buffer, 36, mode), -3.0f, 0.006f) << "Z of the identity";

    EXPECT_EQ(qv_DynNetStates_HierarchyToBuffer(body, buffer, 35, 0, &mode), -1) << "no room";
    EXPECT_EQ(qv_DynNetStates_BufferToHierarchy(buffer, 35, body, 0, mode), -1) << "cut short";
}

TEST_F(NetHierarchyTest, AFrozenBodyIsMarkedAndReadingTheMarkFreezesAndStops) {
    QV::Lump* lump = BodyLump(1);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    qvPhysicsObject* body = Body(lump);
    body->frozen = 1;
    body->omega = {0.0f, 1.0f, 0.0f};
    std::uint8_t buffer[36] = {};
    std::uint8_t mode = 0;
    ASSERT_EQ(qv_DynNetStates_HierarchyToBuffer(body, buffer, 36, 0, &mode), 36);
    EXPECT_EQ(LE::ReadU16(buffer + 4), 0xFFFF);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LE::ReadU16(buffer + 10 + 2 * i), 0x7FFF);

    body->frozen = 0;
    body->velocity = {5.0f, 5.0f, 5.0f};
    ASSERT_EQ(qv_DynNetStates_BufferToHierarchy(buffer, 36, body, 0, mode), 36);
    EXPECT_EQ(body->frozen, 1);
    EXPECT_EQ(body->velocity.x, 0.0f);
    EXPECT_EQ(body->omega.y, 0.0f);
}

TEST_F(NetHierarchyTest, AJointedChildSwitchesToHierarchyRecordsThatMustMatchTheTree) {
    QV::Lump* root = BodyLump(1);
    QV::Lump* child = BodyLump(2);
    QV::Lump* second = BodyLump(3);
    ASSERT_EQ(qv_Physics_AddToWorld(world, root, nullptr, nullptr, 0), 0);
    std::uint8_t buffer[200] = {};
    std::uint8_t mode = 0;
    ASSERT_EQ(qv_DynNetStates_HierarchyToBuffer(Body(root), buffer, sizeof buffer, 0, &mode), 36);
    EXPECT_EQ(mode, kQvNetSingleBody);

    ASSERT_EQ(qv_Physics_AttachChild(root, child, nullptr, nullptr, 0, -1), 0);
    ASSERT_EQ(qv_Physics_AttachChild(root, second, nullptr, nullptr, 0, -1), 0);
    Body(child)->velocity = {7.0f, 0.0f, 0.0f};
    mode = 0;
    ASSERT_EQ(qv_DynNetStates_HierarchyToBuffer(Body(root), buffer, sizeof buffer, 0, &mode), 108);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(qv_DynNetStates_HierarchySize(Body(root)), 108);
    EXPECT_EQ(buffer[0] & 0x30, 0x20) << "children follow the root";
    EXPECT_EQ(buffer[36] & 0x10, 0x10) << "the first child has a sibling";
    EXPECT_EQ(buffer[72] & 0x10, 0) << "the last has none";
    EXPECT_EQ(qv_DynNetStates_GetBufferSize(buffer, 108, mode), 108);
    EXPECT_EQ(qv_DynNetStates_GetBufferSize(buffer, 100, mode), -1);
    EXPECT_EQ(qv_DynNetStates_HierarchyToBuffer(Body(root), buffer, 100, 0, &mode), -1);
    ASSERT_EQ(qv_DynNetStates_HierarchyToBuffer(Body(root), buffer, sizeof buffer, 0, &mode), 108);

    Body(child)->velocity = {};
    ASSERT_EQ(qv_DynNetStates_BufferToHierarchy(buffer, 108, Body(root), 0, mode), 108);
    EXPECT_NEAR(Body(child)->velocity.x, 7.0f, 0.006f);

    // Another form, a record cut short, a hierarchy in the transform-only mode: refused.
    std::vector<std::uint8_t> other(buffer, buffer + 108);
    other[37] ^= 0x5A;
    EXPECT_EQ(qv_DynNetStates_BufferToHierarchy(other.data(), 108, Body(root), 0, mode), -1);
    EXPECT_EQ(qv_DynNetStates_BufferToHierarchy(buffer, 80, Body(root), 0, mode), -1);
    EXPECT_EQ(qv_DynNetStates_BufferToHierarchy(buffer, 108, Body(root), 0, kQvNetTransformOnly), -1);
    EXPECT_EQ(qv_DynNetStates_GetBufferSize(buffer, 108, kQvNetTransformOnly), -1);
    EXPECT_EQ(qv_DynNetStates_RootForwardVelocity(buffer, 108, mode), 0.0f);
    // A record claiming more children than the body has.
    qv_Physics_DetachChild(second);
    EXPECT_EQ(qv_DynNetStates_BufferToHierarchy(buffer, 108, Body(root), 0, mode), -1);
}

// A record made for another body tree, and a frozen body found moving, write the diagnostic rings to their
// dump files: the lines that led there are what a desynchronisation is traced by.
TEST_F(NetHierarchyTest, AMismatchedTreeAndAMovingFrozenBodyDumpTheDiagnostics) {
    qv_test::TempFolder dir;
    const std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    const auto dumps = [&dir] {
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            files += entry.path().filename().string().rfind("Diagnostic_Dump_", 0) == 0;
        return files;
    };
    QV::Lump* root = BodyLump(1);
    QV::Lump* child = BodyLump(2);
    ASSERT_EQ(qv_Physics_AddToWorld(world, root, nullptr, nullptr, 0), 0);
    ASSERT_EQ(qv_Physics_AttachChild(root, child, nullptr, nullptr, 0, -1), 0);
    std::uint8_t buffer[72] = {};
    std::uint8_t mode = 0;
    ASSERT_EQ(qv_DynNetStates_HierarchyToBuffer(Body(root), buffer, sizeof buffer, 0, &mode), 72);
    qv_Diagnostics_WriteLine(kQvNetSyncDiagnosticsChannel, "before the mismatch");
    EXPECT_EQ(dumps(), 0);

    buffer[1] ^= 0x5A;
    EXPECT_EQ(qv_DynNetStates_BufferToHierarchy(buffer, sizeof buffer, Body(root), 0, mode), -1);
    EXPECT_EQ(dumps(), 1);

    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove(entry);
    Body(child)->frozen = 1;
    Body(child)->velocity = {1.0f, 0.0f, 0.0f};
    ASSERT_EQ(qv_DynNetStates_HierarchyToBuffer(Body(root), buffer, sizeof buffer, 0, &mode), 72);
    EXPECT_EQ(LE::ReadU16(buffer + 36 + 4), 0xFFFF) << "written as frozen all the same";
    EXPECT_EQ(dumps(), 1);
    std::filesystem::current_path(old_cwd);
    qv_Diagnostics_Reset();
}

}  // namespace

namespace {

namespace LE = QV::LittleEndian;

qvM34 TurnedMatrix(float angle, const qvV3& at) {
    qvM34 m;
    qv_M34_FromQuat(&m, {0.0f, std::sin(angle / 2), 0.0f, std::cos(angle / 2)}, true);
    // A little skew, which the orthonormalisation takes out.
    m.m[0][1] += 0.01f;
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    return m;
}

TEST_F(NetHierarchyTest, QuantisedMatricesAreOrthonormalOnTheQuaternionGridAndKeepTranslations) {
    QV::Lump* root = BodyLump(1);
    QV::Lump* child = BodyLump(2);
    ASSERT_EQ(qv_Physics_AddToWorld(world, root, nullptr, nullptr, 0), 0);
    ASSERT_EQ(qv_Physics_AttachChild(root, child, nullptr, nullptr, 0, -1), 0);
    root->AppendChild(child);
    root->SetMatrix(TurnedMatrix(0.3f, {1.0f, 2.0f, 3.0f}));
    child->SetMatrix(TurnedMatrix(0.7f, {4.0f, 5.0f, 6.0f}));

    qv_Lump_QuantiseMatrices(root);
    const qvM34 once = root->localMatrix;
    EXPECT_EQ(once.m[3][0], 1.0f);
    EXPECT_EQ(once.m[3][2], 3.0f);
    const float row_length = std::sqrt(once.m[0][0] * once.m[0][0] + once.m[0][1] * once.m[0][1] + once.m[0][2] * once.m[0][2]);
    EXPECT_NEAR(row_length, 1.0f, 1e-4f);
    const float xy = once.m[0][0] * once.m[1][0] + once.m[0][1] * once.m[1][1] + once.m[0][2] * once.m[1][2];
    EXPECT_NEAR(xy, 0.0f, 1e-4f) << "the skew is gone: X and Y are square";
    qv_Lump_QuantiseMatrices(root);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(root->localMatrix.m[r][c], once.m[r][c], 1e-5f) << "stable on the grid";
    EXPECT_EQ(child->localMatrix.m[3][1], 5.0f);
}

TEST_F(NetHierarchyTest, ClearingTheRestStateClearsWhatTheRecordsCarry) {
    QV::Lump* lump = BodyLump(1);
    qvPhysicsObject* body = Body(lump);
    body->frozen = 1;
    body->stateMarker = 1;
    body->stateValue = 0.5f;
    body->activationStamp = 400;
    body->worldContact = 1;
    body->stateFlags |= kQvStateGhost;
    body->stateFlags2 |= kQvState2NeverRestsThisStep;
    body->contactMode = 2;
    lump->poolFlags |= kQvLumpOutOfWorld;
    qv_Physics_ClearRestState(lump);
    EXPECT_EQ(body->frozen, 0);
    EXPECT_EQ(lump->poolFlags & kQvLumpOutOfWorld, 0);
    std::uint8_t buffer[36];
    std::uint8_t mode = 0;
    ASSERT_EQ(qv_DynNetStates_HierarchyToBuffer(body, buffer, 36, 0, &mode), 36);
    EXPECT_EQ(LE::ReadU32(buffer), 0u) << "no flag left for the record to carry";
}

}  // namespace

// Storing and restoring the world for network re-simulation, the recorded-object registry, the
// re-simulation time and the sync check between two states of one world.
namespace {

using qv_netstate_test::NetStateTest;

// A recorded object that logs its calls and answers a check value per time.
class SpyRecordedObject : public QV::IRecordedObject {
public:
    SpyRecordedObject(std::string name, std::vector<std::string>* log, int bits) : m_name(std::move(name)), m_log(log), m_bits(bits) {}
    void StoreState(std::int32_t time) override { m_log->push_back(m_name + " store " + std::to_string(time)); }
    void RestoreState(std::int32_t time) override { m_log->push_back(m_name + " restore " + std::to_string(time)); }
    std::uint32_t GetCheckValue(std::int32_t) override { return check; }
    void ReportMismatch(int peer, std::int32_t time) override {
        m_log->push_back(m_name + " mismatch " + std::to_string(peer) + "@" + std::to_string(time));
    }
    int GetCheckBits() override { return m_bits; }
    std::uint32_t check = 0;

private:
    std::string m_name;
    std::vector<std::string>* m_log;
    int m_bits;
};

class MissingListener : public qvLumpDynamicsListener {
public:
    void OnRecordedStateMissing(QV::Lump*, std::int32_t time) override { missing.push_back(time); }
    std::vector<std::int32_t> missing;
};

class NetStatesTest : public NetStateTest {
protected:
    QV::Lump* RecordedBody(std::uint32_t number) {
        QV::Lump* lump = BodyLump(number);
        EXPECT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
        qv_Physics_AddFlags(lump, kQvPhysDynamic | kQvPhysRecordState);
        return lump;
    }
};

TEST_F(NetStatesTest, StoreAndRestoreReachRecordedObjectsAndRecordedBodies) {
    std::vector<std::string> log;
    SpyRecordedObject a("a", &log, 32);
    SpyRecordedObject b("b", &log, 16);
    qv_RecordedObjects_Register(&a);
    qv_RecordedObjects_Register(&b);
    QV::Lump* lump = RecordedBody(1);
    QV::Lump* quiet = BodyLump(2);  // no record-state flag
    ASSERT_EQ(qv_Physics_AddToWorld(world, quiet, nullptr, nullptr, 0), 0);

    Body(lump)->velocity = {2.0f, 0.0f, 0.0f};
    qv_DynNetStates_Store(400);
    EXPECT_EQ(log, (std::vector<std::string>{"a store 400", "b store 400"}));
    EXPECT_TRUE(qv_DynNetStates_IsStored(400));
    std::int32_t newest = 0;
    ASSERT_TRUE(qv_DynNetStates_NewestStoredTime(&newest));
    EXPECT_EQ(newest, 400);
    ASSERT_NE(qv_Physics_GetRecordedDynamicObject(Body(lump)), nullptr);
    EXPECT_EQ(qv_Physics_GetRecordedDynamicObject(Body(quiet)), nullptr);

    Body(lump)->velocity = {};
    log.clear();
    ASSERT_TRUE(qv_DynNetStates_Restore(400));
    EXPECT_EQ(log, (std::vector<std::string>{"a restore 400", "b restore 400"}));
    EXPECT_NEAR(Body(lump)->velocity.x, 2.0f, 0.006f);
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 400);
    EXPECT_FALSE(qv_DynNetStates_Restore(440)) << "not stored";

    // Unregistering keeps the order of the rest.
    qv_RecordedObjects_Register(&a);
    qv_RecordedObjects_Unregister(&a);
    ASSERT_EQ(qv_RecordedObjects_List().size(), 2u);
    EXPECT_EQ(qv_RecordedObjects_List()[0], &b);
    EXPECT_EQ(qv_RecordedObjects_List()[1], &a);
    qv_RecordedObjects_Unregister(&a);
    qv_RecordedObjects_Unregister(&b);
}

TEST_F(NetStatesTest, ATimeLeavesTheStoreAfterSixtyNewerTimes) {
    qv_DynNetStates_Store(0);
    for (std::int32_t i = 1; i <= 59; ++i) qv_DynNetStates_Store(i * 40);
    qv_DynNetStates_Store(40);  // already stored: the ring does not move
    EXPECT_TRUE(qv_DynNetStates_IsStored(0));
    qv_DynNetStates_Store(60 * 40);
    EXPECT_FALSE(qv_DynNetStates_IsStored(0));
    EXPECT_FALSE(qv_DynNetStates_Restore(0));
    EXPECT_TRUE(qv_DynNetStates_Restore(40));
}

TEST_F(NetStatesTest, AHistoryResetForgetsEveryStoredTimeAndRestartsRecordedBodiesAtTheTime) {
    QV::Lump* lump = RecordedBody(1);
    QV::Lump* quiet = BodyLump(2);  // no record-state flag: left alone
    ASSERT_EQ(qv_Physics_AddToWorld(world, quiet, nullptr, nullptr, 0), 0);
    for (const std::int32_t t : {400, 440, 480}) qv_DynNetStates_Store(t);
    ASSERT_TRUE(qv_Physics_RecordState(Body(quiet), 440));
    QV::IDynRecordedDynamicObject* object = qv_Physics_GetRecordedDynamicObject(Body(lump));
    ASSERT_NE(object, nullptr);

    Body(lump)->velocity = {3.0f, 0.0f, 0.0f};
    qv_DynNetStates_ResetHistoryAt(5000);
    std::int32_t newest = 0;
    EXPECT_FALSE(qv_DynNetStates_NewestStoredTime(&newest));
    EXPECT_FALSE(qv_DynNetStates_Restore(480)) << "nothing older than the reset rolls back";
    EXPECT_FALSE(object->HasRecord(440));
    EXPECT_TRUE(object->HasRecord(5000));
    EXPECT_TRUE(qv_Physics_GetRecordedDynamicObject(Body(quiet))->HasRecord(440));

    // The history goes on from the reset: the next store is the only one, and restores the body's state then.
    qv_DynNetStates_Store(5040);
    Body(lump)->velocity = {};
    ASSERT_TRUE(qv_DynNetStates_Restore(5040));
    EXPECT_NEAR(Body(lump)->velocity.x, 3.0f, 0.006f);
    EXPECT_FALSE(qv_DynNetStates_IsStored(5000));

    // One body alone: a body without a recorded object is given one.
    qv_DynNetStates_RestartHistoryAt(Body(quiet), 6000);
    EXPECT_FALSE(qv_Physics_GetRecordedDynamicObject(Body(quiet))->HasRecord(440));
    EXPECT_TRUE(qv_Physics_GetRecordedDynamicObject(Body(quiet))->HasRecord(6000));
    qv_DynNetStates_RestartHistoryAt(nullptr, 6000);
}

// A body whose history began after a stored time (a car placed after the store) holds no state for it:
// the world is not put back there, or that body would keep its present state and run the re-simulated
// steps a second time. A later time that every recorded body holds is restored as usual.
TEST_F(NetStatesTest, TheWorldGoesBackOnlyToATimeEveryRecordedBodyHolds) {
    QV::Lump* early = RecordedBody(1);
    qv_DynNetStates_Store(400);
    QV::Lump* late = RecordedBody(2);
    qv_DynNetStates_Store(440);
    Body(early)->velocity = {};
    Body(late)->velocity = {5.0f, 0.0f, 0.0f};
    EXPECT_FALSE(qv_DynNetStates_Restore(400)) << "the later body holds nothing for 400";
    EXPECT_EQ(Body(late)->velocity.x, 5.0f) << "a refused restore changes nothing";
    EXPECT_FALSE(qv_Physics_GetRecordedDynamicObject(Body(late))->HasRecord(400));
    ASSERT_TRUE(qv_DynNetStates_Restore(440));
    EXPECT_NEAR(Body(late)->velocity.x, 0.0f, 0.006f);

    // A body whose owner's rewind takes it out of the world (a part that came off a car since) does not
    // hold the world back; one whose owner says nothing does.
    struct LeavingListener : qvLumpDynamicsListener {
        bool leaves = false;
        bool LeavesWorldInRewindTo(QV::Lump*, std::int32_t) override { return leaves; }
    } listener;
    late->dynamicsListener = &listener;
    EXPECT_FALSE(qv_DynNetStates_CanRestore(400));
    listener.leaves = true;
    EXPECT_TRUE(qv_DynNetStates_CanRestore(400));
    late->dynamicsListener = nullptr;
}

TEST_F(NetStatesTest, ABodyWithoutARecordIsReportedAndRecordsItsPresentState) {
    QV::Lump* lump = RecordedBody(1);
    MissingListener listener;
    lump->dynamicsListener = &listener;
    qv_DynNetStates_RestoreOrRecord(Body(lump), 80);
    EXPECT_EQ(listener.missing, (std::vector<std::int32_t>{80}));
    QV::IDynRecordedDynamicObject* object = qv_Physics_GetRecordedDynamicObject(Body(lump));
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->HasRecord(80));

    // Quantising leaves the body on exactly the values it would send.
    Body(lump)->velocity = {1.2345f, 0.0f, 0.0f};
    qv_DynNetStates_Quantise(Body(lump), 120);
    EXPECT_EQ(Body(lump)->velocity.x, qv_DynNetStates_UnpackLinear(qv_DynNetStates_PackLinear(1.2345f)));
    EXPECT_EQ(listener.missing.size(), 1u);
    lump->dynamicsListener = nullptr;
}

TEST_F(NetStatesTest, TheStartUpHandsThePhysicsItsNetworkStepServices) {
    const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    ASSERT_NE(services.storeStates, nullptr);
    QV::Lump* lump = RecordedBody(1);
    services.storeStates(200);
    std::int32_t newest = 0;
    ASSERT_TRUE(services.lastStoredStateTime(&newest));
    EXPECT_EQ(newest, 200);
    EXPECT_TRUE(services.restoreStates(200));
    qv_Physics_GetNetworkServices().lowerResimTime(160);
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), 160);
    // A body that starts recording is quantised at once through the lump hook.
    QV::Lump* later = BodyLump(2);
    ASSERT_EQ(qv_Physics_AddToWorld(world, later, nullptr, nullptr, 0), 0);
    qv_Physics_AddFlags(later, kQvPhysDynamic | kQvPhysRecordState);
    EXPECT_NE(qv_Physics_GetRecordedDynamicObject(Body(later)), nullptr);
    (void)lump;
    qv_DynNetStates_Shutdown();
    EXPECT_EQ(services.storeStates, nullptr);
    qv_DynNetStates_Startup();
}

TEST_F(NetStatesTest, TheResimulationTimeOnlyMovesEarlierAndNotPastTheOldestRestorable) {
    qv_DynNetStates_ResetSync();
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), kQvNoResimTime);
    qv_DynNetStates_SetOldestRestorableTime(400);
    qv_DynNetStates_LowerResimTime(800);
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), 800);
    qv_DynNetStates_LowerResimTime(900);
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), 800);
    qv_DynNetStates_LowerResimTime(100);
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), 440) << "the oldest restorable time plus one step";
    qv_DynNetStates_ResetSync();
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), kQvNoResimTime);
}

// A change sent or received for a time: only one whose step the clock has passed is simulated again, and the
// physics takes the request once, as whole steps back, never further than the stored ring reaches.
TEST_F(NetStatesTest, AChangeForAPassedTimeAsksTheNextFrameForOneRewind) {
    qv_DynNetStates_ResetSync();
    qv_Physics_SetMechanicsTime(1000);
    qv_DynNetStates_NoteChangeAt(1000);
    qv_DynNetStates_NoteChangeAt(1200);
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), kQvNoResimTime) << "now and later need nothing";
    EXPECT_EQ(qv_DynNetStates_TakeRewindSteps(), 0);

    qv_DynNetStates_NoteChangeAt(960);
    qv_DynNetStates_NoteChangeAt(900);  // off the step grid: back to the step at or before it
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), 900);
    EXPECT_EQ(qv_DynNetStates_TakeRewindSteps(), 3);
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), kQvNoResimTime) << "the request is taken";
    EXPECT_EQ(qv_DynNetStates_TakeRewindSteps(), 0);

    qv_Physics_SetMechanicsTime(100000);
    qv_DynNetStates_NoteChangeAt(40);
    EXPECT_EQ(qv_DynNetStates_TakeRewindSteps(), kQvStoredTimes - 1) << "no further than the ring";
    qv_DynNetStates_ResetSync();
}

// ---- The sync check ----

struct QueuedResync {
    int number;
    std::int32_t time;
    bool valueDiffers;
};
std::vector<QueuedResync> g_queued;
QV::Lump* g_objects[32] = {};
std::int32_t g_acknowledged = 0;

class SyncCheckTest : public NetStatesTest {
protected:
    void SetUp() override {
        NetStatesTest::SetUp();
        g_queued.clear();
        for (QV::Lump*& lump : g_objects) lump = nullptr;
        g_acknowledged = 0;
        qvDynNetResyncHooks& hooks = qv_DynNetStates_ResyncHooks();
        hooks.acknowledgedTime = [] { return g_acknowledged; };
        hooks.findObject = [](int number) { return number >= 0 && number < 32 ? g_objects[number] : nullptr; };
        hooks.queueObject = [](int number, std::int32_t time, bool differs) { g_queued.push_back({number, time, differs}); };
    }
    // A recorded body under network object number n.
    QV::Lump* NetworkBody(int n) {
        QV::Lump* lump = RecordedBody(static_cast<std::uint32_t>(n));
        lump->networkSlot = n;
        g_objects[n] = lump;
        return lump;
    }
    // Writes this machine's block for the time into bytes.
    int WriteBlock(std::int32_t time, std::uint8_t* bytes, int size) {
        g_acknowledged = time;
        qvBitStream stream;
        qv_BitStream_Init(&stream, bytes, static_cast<std::uint32_t>(size));
        if (!qv_DynNetStates_WriteSyncCheck(&stream)) return 0;
        return size - static_cast<int>(qv_BitStream_BitsLeft(&stream) / 8);
    }
};

TEST_F(SyncCheckTest, IdenticalStatesAreConsumedWithoutAResync) {
    std::vector<std::string> log;
    SpyRecordedObject rules("rules", &log, 16);
    rules.check = 0x12345;
    qv_RecordedObjects_Register(&rules);
    NetworkBody(3);
    NetworkBody(7);
    qv_DynNetStates_Store(400);
    log.clear();
    std::uint8_t block[64] = {};
    const int length = WriteBlock(400, block, sizeof block);
    // 32 + 16 + 2 x 24 bits.
    EXPECT_EQ(length, 12);
    EXPECT_EQ(WriteBlock(400, block, sizeof block), 0) << "the same time is not sent twice";

    EXPECT_TRUE(qv_DynNetStates_ReadSyncCheck(block, 0, length, {2, 0, false}));
    EXPECT_TRUE(g_queued.empty());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(qv_DynNetStates_PeerMismatchMask(), 0u);
    qv_RecordedObjects_Unregister(&rules);
}

TEST_F(SyncCheckTest, ADifferingBodyOrCheckValueIsQueuedAndReported) {
    std::vector<std::string> log;
    SpyRecordedObject random("random", &log, 32);
    random.check = 0xCAFE;
    qv_RecordedObjects_Register(&random);
    NetworkBody(3);
    QV::Lump* moved = NetworkBody(7);
    qv_DynNetStates_Store(400);
    log.clear();
    std::uint8_t block[64] = {};
    const int length = WriteBlock(400, block, sizeof block);
    ASSERT_GT(length, 0);

    // This machine's state at 400 differs: body 7 moved, its record value changed, the generator drew.
    Body(moved)->worldMatrix.m[3][0] = 50.0f;
    qv_Physics_RecordState(Body(moved), 400);
    qv_Physics_GetRecordedDynamicObject(Body(moved))->SetRecordValue(9, 400);
    random.check = 0xBEEF;
    EXPECT_TRUE(qv_DynNetStates_ReadSyncCheck(block, 0, length, {5, 0, false}));
    ASSERT_EQ(g_queued.size(), 1u);
    EXPECT_EQ(g_queued[0].number, 7);
    EXPECT_EQ(g_queued[0].time, 400);
    EXPECT_TRUE(g_queued[0].valueDiffers);
    EXPECT_EQ(log, (std::vector<std::string>{"random mismatch 5@400"}));
    EXPECT_EQ(qv_DynNetStates_ResyncReason(), kQvResyncReasonObject);
    EXPECT_EQ(qv_DynNetStates_ResyncReasonFlags(), kQvResyncFlagObject);
    EXPECT_EQ(qv_DynNetStates_PeerMismatchMask(), 1u << 5);
    qv_RecordedObjects_Unregister(&random);
}

TEST_F(SyncCheckTest, UnsettledSkippedAndCutShortBlocks) {
    NetworkBody(3);
    qv_DynNetStates_Store(400);
    std::uint8_t block[64] = {};
    const int length = WriteBlock(400, block, sizeof block);
    ASSERT_EQ(length, 7);  // 32 + 24 bits
    Body(g_objects[3])->worldMatrix.m[3][2] = 9.0f;
    qv_Physics_RecordState(Body(g_objects[3]), 400);

    // A peer with a pending resynchronisation up to the time, or skipped: consumed, nothing compared.
    EXPECT_TRUE(qv_DynNetStates_ReadSyncCheck(block, 0, length, {1, 400, false}));
    EXPECT_TRUE(qv_DynNetStates_ReadSyncCheck(block, 0, length, {1, 0, true}));
    // Not settled here yet: passed on.
    g_acknowledged = 360;
    EXPECT_FALSE(qv_DynNetStates_ReadSyncCheck(block, 0, length, {1, 0, false}));
    qv_DynNetStates_LowerResimTime(400);
    g_acknowledged = 400;
    EXPECT_FALSE(qv_DynNetStates_ReadSyncCheck(block, 0, length, {1, 0, false}));
    EXPECT_TRUE(g_queued.empty());
    qv_DynNetStates_ResetSync();
    // A block of a world from before the history was last reset (a recovery rebuilt it at 440): consumed,
    // nothing compared.
    qv_DynNetStates_SetOldestRestorableTime(440);
    EXPECT_TRUE(qv_DynNetStates_ReadSyncCheck(block, 0, length, {1, 0, false}));
    EXPECT_TRUE(g_queued.empty());
    qv_DynNetStates_ResetSync();

    // Cut inside the body entry: the read stops at the end without comparing it.
    EXPECT_TRUE(qv_DynNetStates_ReadSyncCheck(block, 0, 6, {1, 0, false}));
    EXPECT_TRUE(qv_DynNetStates_ReadSyncCheck(block, 0, 3, {1, 0, false}));
    EXPECT_TRUE(g_queued.empty());
    // The whole block compares.
    EXPECT_TRUE(qv_DynNetStates_ReadSyncCheck(block, 0, length, {1, 0, false}));
    EXPECT_EQ(g_queued.size(), 1u);
}

}  // namespace

namespace {

// The physics' network step stores and re-applies the world at every stepped time while a network
// session runs, and its rewind undoes the history and restores the stored state.
TEST_F(NetStatesTest, ThePhysicsNetworkStepStoresAndRewindsThroughTheServices) {
    qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    const qvPhysicsNetworkServices saved = net;
    net.sessionState = [] { return 3; };
    QV::Lump* lump = BodyLump(1);
    qvPhysicsObject* body = Body(lump);
    body->mass = 1.0f;
    body->inertia = {1.0f, 1.0f, 1.0f};
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, kQvPhysDynamic | kQvPhysRecordState), 0);
    body->inverseMass = 1.0f;
    body->inverseInertia = {1.0f, 1.0f, 1.0f};
    body->velocity = {4.0f, 0.0f, 0.0f};
    ASSERT_TRUE(qv_Physics_RunStep(40, 400));
    EXPECT_TRUE(qv_DynNetStates_IsStored(400));
    EXPECT_NE(qv_Physics_GetRecordedDynamicObject(Body(lump)), nullptr);
    const float stored = Body(lump)->velocity.x;
    ASSERT_TRUE(qv_Physics_RunStep(40, 440));

    Body(lump)->velocity = {-9.0f, 0.0f, 0.0f};
    EXPECT_EQ(qv_Physics_Rewind(440, 1), 1) << "400 is stored";
    EXPECT_EQ(Body(lump)->velocity.x, stored);
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 400);
    net = saved;
}

// A rewind asked to go further than the world can goes as far as it can, and what goes back with the world
// (the input times here) goes back to the same time; the oldest restorable time is never passed.
TEST_F(NetStatesTest, ARewindGoesBackOnlyAsFarAsTheWorldCan) {
    qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    const qvPhysicsNetworkServices saved = net;
    static std::int32_t dropped;
    dropped = 0;
    net.dropInputTimesFrom = [](std::int32_t t) { dropped = t; };
    QV::Lump* early = RecordedBody(1);
    qv_DynNetStates_Store(400);
    qv_DynNetStates_Store(440);
    QV::Lump* late = RecordedBody(2);  // its history begins at 480
    qv_DynNetStates_Store(480);
    qv_DynNetStates_Store(520);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(qv_Physics_Rewind(560, 4), 2) << "480 is the earliest time both bodies hold";
    EXPECT_EQ(dropped, 480);
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 480);
    ASSERT_TRUE(qv_Physics_GetRecordedDynamicObject(Body(late))->HasRecord(480));

    qv_DynNetStates_RaiseOldestRestorableTime(520);
    qv_DynNetStates_RaiseOldestRestorableTime(0);  // never lowered
    EXPECT_EQ(qv_Physics_Rewind(560, 2), 1) << "nothing before the oldest restorable time";
    EXPECT_EQ(dropped, 520);
    EXPECT_EQ(qv_Physics_Rewind(520, 1), 0);
    net = saved;
}

// A fix for a step already run reaches the world at the next frame: the frame's start rewinds to the stored
// state of that time and runs the steps since again; a frame without one leaves the world as it is.
TEST_F(NetStatesTest, ALateChangeIsSimulatedAgainFromItsStepAtTheNextFrame) {
    qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    const qvPhysicsNetworkServices saved = net;
    net.sessionState = [] { return 3; };
    qv_DynNetStates_ResetSync();
    QV::Lump* lump = BodyLump(1);
    qvPhysicsObject* body = Body(lump);
    body->mass = 1.0f;
    body->inertia = {1.0f, 1.0f, 1.0f};
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, kQvPhysDynamic | kQvPhysRecordState), 0);
    body->inverseMass = 1.0f;
    body->inverseInertia = {1.0f, 1.0f, 1.0f};
    body->velocity = {4.0f, 0.0f, 0.0f};
    for (std::int32_t t = 400; t <= 480; t += 40) ASSERT_TRUE(qv_Physics_RunStep(40, t));
    const float settled = Body(lump)->velocity.x;

    // Nothing asked: the frame keeps what the world has.
    Body(lump)->velocity = {-9.0f, 0.0f, 0.0f};
    qv_Physics_BeginFrame(40, 480);
    EXPECT_EQ(Body(lump)->velocity.x, -9.0f);

    // A change at 440 arrives: the world goes back to 440 and runs 480 again.
    qv_DynNetStates_NoteChangeAt(440);
    qv_Physics_BeginFrame(40, 480);
    EXPECT_EQ(Body(lump)->velocity.x, settled);
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 480);
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), kQvNoResimTime);
    net = saved;
}

}  // namespace
