// Recorded dynamic objects: the 60-slot window, restoring, hashes, growth and the stream transfer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/debugging/qv_DebugDiagnostics.h"
#include "engine/dynamics/recorded/dynamics_NetStateTestSupport.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/dynamics/recorded/qv_LumpDynamicsListener.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "support/temp_folder.h"

namespace {

using qv_netstate_test::CounterState;
using qv_netstate_test::NetStateTest;

class RecordedObjectTest : public NetStateTest {};

TEST_F(RecordedObjectTest, TheWindowHoldsSixtyStepsMovesForwardAndRestarts) {
    QV::DynStandardRecordedDynamicObject object;
    for (std::int32_t t = 0; t <= 2360; t += 40) ASSERT_TRUE(object.Record(t));
    for (std::int32_t t = 0; t <= 2360; t += 40) EXPECT_TRUE(object.HasRecord(t)) << t;
    EXPECT_EQ(object.GetNewestTime(), 2360);

    ASSERT_TRUE(object.Record(2400));
    EXPECT_FALSE(object.HasRecord(0)) << "the oldest time left the window";
    for (std::int32_t t = 40; t <= 2400; t += 40) EXPECT_TRUE(object.HasRecord(t)) << t;

    // 120 steps after the window's start (40): everything goes and a new window starts there.
    const std::int32_t restart = 40 + 120 * 40;
    ASSERT_TRUE(object.Record(restart));
    EXPECT_FALSE(object.HasRecord(2400));
    EXPECT_TRUE(object.HasRecord(restart));
    EXPECT_EQ(object.GetNewestTime(), restart);

    // A time before the window starts a new one too.
    ASSERT_TRUE(object.Record(100));
    EXPECT_TRUE(object.HasRecord(100));
    EXPECT_FALSE(object.HasRecord(restart));
}

TEST_F(RecordedObjectTest, RestoreAppliesTheExactOrTheNextLaterRecord) {
    CounterState state(4);
    QV::DynStandardRecordedDynamicObject object;
    object.AddSubState(&state);
    state.counter = 10;
    object.Record(400);
    state.counter = 20;
    object.Record(480);

    state.counter = 0;
    EXPECT_TRUE(object.Restore(400));
    EXPECT_EQ(state.counter, 10);
    EXPECT_FALSE(object.Restore(440)) << "no record of 440: the later one stands in";
    EXPECT_EQ(state.counter, 20);
    state.counter = 0;
    // Nothing at or after the time is a fault worth tracing: the diagnostic rings go to their dump files.
    qv_test::TempFolder dir;
    const std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    qv_Diagnostics_WriteLine(kQvNetSyncDiagnosticsChannel, "before the restore");
    EXPECT_FALSE(object.Restore(440));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "a later record stood in: no dump";
    EXPECT_FALSE(object.Restore(520)) << "nothing at or after 520";
    EXPECT_EQ(state.counter, 20) << "left as it was";
    EXPECT_FALSE(std::filesystem::is_empty(dir.Path())) << "no dump written";
    std::filesystem::current_path(old_cwd);
    qv_Diagnostics_Reset();
    object.RemoveSubState(&state);
}

TEST_F(RecordedObjectTest, InvalidateFromForgetsLaterRecordsAndStepsTheNewestBack) {
    QV::DynStandardRecordedDynamicObject object;
    for (std::int32_t t = 0; t <= 400; t += 40) object.Record(t);
    object.InvalidateFrom(400);
    EXPECT_EQ(object.GetNewestTime(), 360);
    EXPECT_FALSE(object.HasRecord(400));
    object.InvalidateFrom(200);
    EXPECT_FALSE(object.HasRecord(240));
    EXPECT_TRUE(object.HasRecord(160));
    object.InvalidateFrom(-40);
    EXPECT_EQ(object.GetNewestTime(), -1);
    EXPECT_FALSE(object.HasRecord(0));
}

TEST_F(RecordedObjectTest, RecordValuesHashesAndDescriptions) {
    CounterState state(3);
    QV::DynStandardRecordedDynamicObject object;
    object.AddSubState(&state);
    EXPECT_EQ(object.GetRecordHash(0), 0u) << "no record";
    EXPECT_EQ(object.DescribeRecord(0), "");
    EXPECT_EQ(object.GetRecordValue(0), -1);
    object.Record(0);
    EXPECT_NE(object.GetRecordHash(0), 0u);
    object.SetRecordValue(77, 0);
    EXPECT_EQ(object.GetRecordValue(0), 77);
    object.Record(40);
    EXPECT_EQ(object.GetRecordValue(40), -1) << "a newer time starts without a value";

    // Two hashes: the sub-state's bytes, then the mode byte (no body: nothing else).
    const std::string text = object.DescribeRecord(0);
    int first = 0;
    int second = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "%d %d ", &first, &second), 2) << text;
    EXPECT_EQ(text.back(), ' ');
    int size = 0;
    const std::uint8_t* bytes = object.GetRecord(0, &size);
    ASSERT_EQ(size, 4);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[3], 0) << "mode byte";
    object.RemoveSubState(&state);
}

TEST_F(RecordedObjectTest, SubStatesGrowTheSlotsAndOversizedRecordsAreRefused) {
    CounterState big(100);
    QV::DynStandardRecordedDynamicObject object;
    EXPECT_EQ(object.GetSlotCapacity(), 44);
    object.AddSubState(&big);
    EXPECT_GE(object.GetSlotCapacity(), 132);
    big.counter = 5;
    ASSERT_TRUE(object.Record(0));
    int size = 0;
    EXPECT_EQ(object.GetRecord(0, &size)[99], 5 + 99);
    EXPECT_EQ(size, 101);

    CounterState huge(QV::kQvRecordLimit);
    object.AddSubState(&huge);
    EXPECT_FALSE(object.Record(40)) << "above the record limit";
    EXPECT_FALSE(object.HasRecord(40));
    object.RemoveSubState(&huge);
    object.RemoveSubState(&big);
}

TEST_F(RecordedObjectTest, RecordsTravelThroughAStreamAndOversizedStreamsStoreNothing) {
    CounterState a(2);
    CounterState b(2);
    QV::DynStandardRecordedDynamicObject sender;
    sender.AddSubState(&a);
    a.counter = 9;
    sender.Record(80);
    std::uint8_t buffer[64] = {};
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer, 3);  // the record is 3 bytes: it fits exactly
    ASSERT_TRUE(sender.WriteRecord(80, &stream));
    EXPECT_FALSE(sender.WriteRecord(120, &stream)) << "no record";

    QV::DynStandardRecordedDynamicObject receiver;
    receiver.AddSubState(&b);
    qv_BitStream_Init(&stream, buffer, 3);
    ASSERT_TRUE(receiver.ReadRecord(80, &stream));
    EXPECT_EQ(receiver.GetRecordHash(80), sender.GetRecordHash(80));
    EXPECT_TRUE(receiver.Restore(80));
    EXPECT_EQ(b.counter, 9);

    std::vector<std::uint8_t> large(600, 1);
    qv_BitStream_Init(&stream, large.data(), static_cast<std::uint32_t>(large.size()));
    EXPECT_FALSE(receiver.ReadRecord(120, &stream));
    EXPECT_TRUE(stream.overflow);
    EXPECT_FALSE(receiver.HasRecord(120));
    sender.RemoveSubState(&a);
    receiver.RemoveSubState(&b);
}

class CreatedListener : public qvLumpDynamicsListener {
public:
    void OnRecordedObjectCreated(QV::Lump*, QV::IDynRecordedDynamicObject* object) override { created.push_back(object); }
    std::vector<QV::IDynRecordedDynamicObject*> created;
};

TEST_F(RecordedObjectTest, RecordingABodyGivesItASelfDeletingObjectThatRestoresItsMotion) {
    QV::Lump* lump = BodyLump(1);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    CreatedListener listener;
    lump->dynamicsListener = &listener;
    qvPhysicsObject* body = Body(lump);
    body->velocity = {3.0f, -2.0f, 1.0f};
    body->worldMatrix.m[3][0] = 12.5f;
    ASSERT_TRUE(qv_Physics_RecordState(body, 0));
    ASSERT_EQ(listener.created.size(), 1u);
    QV::IDynRecordedDynamicObject* object = qv_Physics_GetRecordedDynamicObject(body);
    EXPECT_EQ(object, listener.created[0]);
    ASSERT_TRUE(qv_Physics_RecordState(body, 40));
    EXPECT_EQ(listener.created.size(), 1u) << "the same object records again";

    body->velocity = {0.0f, 0.0f, 0.0f};
    body->worldMatrix.m[3][0] = 0.0f;
    EXPECT_TRUE(object->Restore(0));
    EXPECT_NEAR(body->velocity.x, 3.0f, 0.006f);
    EXPECT_NEAR(body->velocity.y, -2.0f, 0.006f);
    EXPECT_EQ(body->worldMatrix.m[3][0], 12.5f);
    EXPECT_EQ(lump->localMatrix.m[3][0], 12.5f) << "the placement reaches the lump";

    qv_Physics_ClearRecords(lump);
    EXPECT_FALSE(object->HasRecord(0));
    lump->dynamicsListener = nullptr;
    // The body lets go of the object when it goes (tear-down): the sanitizer build sees it deleted.
}

// The level faces a body gathered belong to the poses it passed through: a body put back to an earlier
// state gathers them afresh at its next step, so that a rewind's run of that step meets the faces the first
// run met (a region gathered around later poses could lack the ground the earlier pose falls onto). The
// region of that gather is the restored pose's too: one machine that gathered over a region grown by a fast
// step and another that gathered over a slow one's must meet the same faces after the same restore.
TEST_F(RecordedObjectTest, ARestoredBodyGathersItsLevelFacesAfreshOverTheRestoredPosesRegion) {
    QV::Lump* lump = BodyLump(1);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    qvPhysicsObject* body = Body(lump);
    qvDynCache cache{};
    cache.margin = {{-0.25f, -0.25f, -0.25f}, {0.25f, 0.25f, 0.25f}};
    body->collisionCache = &cache;
    body->worldMatrix.m[3][0] = 12.5f;
    ASSERT_TRUE(qv_Physics_RecordState(body, 0));
    QV::IDynRecordedDynamicObject* object = qv_Physics_GetRecordedDynamicObject(body);
    ASSERT_NE(object, nullptr);
    body->worldMatrix.m[3][0] = 30.0f;
    cache.valid = 1;
    cache.gatherBox = {{-9.0f, -9.0f, -9.0f}, {9.0f, 9.0f, 9.0f}};
    cache.gatherPlacement = body->worldMatrix;
    ASSERT_TRUE(qv_Physics_RecordState(body, 40));
    EXPECT_EQ(cache.valid, 1) << "recording leaves the gathered faces alone";
    EXPECT_TRUE(object->Restore(0));
    EXPECT_EQ(cache.valid, 0);
    EXPECT_EQ(cache.gatherPlacement.m[3][0], 12.5f) << "the region stands where the restored pose stands";
    const qvBox afterWide = cache.gatherBox;
    EXPECT_LT(afterWide.max.x, 9.0f) << "the wide region gathered before is gone";

    // Another history before the same restore: a narrow region, elsewhere.
    cache.valid = 1;
    cache.gatherBox = {{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}};
    cache.gatherPlacement.m[3][0] = -50.0f;
    EXPECT_TRUE(object->Restore(0));
    EXPECT_EQ(std::memcmp(&cache.gatherBox, &afterWide, sizeof afterWide), 0) << "the same region, bit for bit";
    EXPECT_EQ(cache.gatherPlacement.m[3][0], 12.5f);
    body->collisionCache = nullptr;
    qv_Physics_ClearRecords(lump);
}

// A sub-state whose object also carries a value from step to step that its packed byte leaves out. Reading
// the local state also writes the counter, so that a test sees the packed state read after it.
class CarryingState : public CounterState {
public:
    CarryingState() : CounterState(1) {}
    int GetLocalStateSize() override { return static_cast<int>(sizeof carried); }
    void WriteLocalState(std::uint8_t* destination) override { std::memcpy(destination, &carried, sizeof carried); }
    void ReadLocalState(const std::uint8_t* source) override {
        std::memcpy(&carried, source, sizeof carried);
        counter = 0xEE;
    }
    float carried = 0.0f;
};

// A rewind on this machine restores what the sub-states and the body carry beside the records made here,
// before the packed state; a record from another machine restores only what it holds.
TEST_F(RecordedObjectTest, ARecordMadeHereRestoresWhatTheObjectsCarryBesideIt) {
    QV::Lump* lump = BodyLump(1);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    qvPhysicsObject* body = Body(lump);
    CarryingState state;
    QV::IDynRecordedDynamicObject* object = qv_Physics_EnsureRecordedDynamicObject(body);
    object->AddSubState(&state);
    const std::uint32_t setUp = body->stateFlags2;
    state.counter = 3;
    state.carried = 1.5f;
    body->velocityBefore = {1.0f, 2.0f, 3.0f};
    body->contactBits = 5;
    body->touched = 1;
    body->stateFlags2 |= kQvState2Impacted;
    body->stateFlags |= kQvStateGhostNext;
    body->stepCountdown = 3.0f;
    ASSERT_TRUE(object->Record(0));

    state.counter = 7;
    state.carried = 9.0f;
    body->velocityBefore = {0.0f, 0.0f, 0.0f};
    body->contactBits = 0;
    body->touched = 0;
    body->stateFlags2 = setUp | kQvState2Yields;
    body->stateFlags &= ~kQvStateGhostNext;
    body->stepCountdown = 0.0f;
    ASSERT_TRUE(object->Record(40));
    EXPECT_TRUE(object->Restore(0));
    EXPECT_EQ(state.carried, 1.5f);
    EXPECT_EQ(state.counter, 3) << "the packed state is read after the local one";
    EXPECT_EQ(body->velocityBefore.y, 2.0f);
    EXPECT_EQ(body->contactBits, 5);
    EXPECT_EQ(body->touched, 1);
    EXPECT_EQ(body->stateFlags2, setUp | kQvState2Yields | kQvState2Impacted)
        << "the step's bits come back, the set-up bits stay as they are";
    // A ghost that still overlapped stays one in the step after the restored time, and the island gather
    // reaches as far ahead as it did then.
    EXPECT_NE(body->stateFlags & kQvStateGhostNext, 0u);
    EXPECT_EQ(body->stepCountdown, 3.0f);

    // The same time read from another machine: the slot's local state is not that record's.
    std::uint8_t buffer[256] = {};
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer, sizeof buffer);
    ASSERT_TRUE(object->WriteRecord(40, &stream));
    qv_BitStream_Init(&stream, buffer, static_cast<std::uint32_t>(qv_BitStream_BytesUsed(&stream)));
    ASSERT_TRUE(object->ReadRecord(40, &stream));
    state.carried = 2.5f;
    EXPECT_TRUE(object->Restore(40));
    EXPECT_EQ(state.carried, 2.5f) << "a received record has nothing beside it";
    EXPECT_EQ(state.counter, 7);

    // Another sub-state changes the layout: what was kept before it is forgotten.
    CarryingState other;
    object->AddSubState(&other);
    state.carried = 4.0f;
    object->Restore(0);
    EXPECT_EQ(state.carried, 4.0f);
    object->RemoveSubState(&other);
    object->RemoveSubState(&state);
    qv_Physics_ClearRecords(lump);
}

}  // namespace
