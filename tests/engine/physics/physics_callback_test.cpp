// Pending dynamics callbacks and the registry of lists, classes and bindings.
#include "physics_TestSupport.h"

#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_Time.h"

#include <cmath>
#include <cstring>

namespace {
using namespace qv_physics_test;

// A holder with plain values for the value classes: ints at 0-3, an 8-bit value at 4, floats at 5.
struct ValueHolder {
    // This is null until the controller registers an element for the holder, and null again once
    // that element is released. IndexedWaveRegistersAControllerElementWhenNeeded checks both on a
    // holder that starts without one.
    qvDynElement* element = nullptr;
    std::int32_t ints[4] = {};
    std::int8_t small = 0;
    float floats[12] = {};
};

// The frame time the registry runs at, set by the test through the replay-clock view of the clock.
class TestClock : public QV::IReplayClock {
public:
    float seconds = 0.0f;
    bool IsPlayingBack() const override { return true; }
    bool IsPaused() const override { return false; }
    float GetPlaybackSpeed() const override { return 1.0f; }
    // Time stands still between calls to UseClock, so a test can run a list several times at
    // exactly the same frame time.
    void AdvancePlaybackClock(std::int32_t) override {}
    float GetRecordedValue(RecordedValue which) const override { return which == kFrameTime ? seconds : 0.0f; }
};

// Gives each test a holder already attached to a class that describes its fields, so records can
// be queued on it at once. The clock is installed only by tests that call UseClock.
class CallbackTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        cls = qv_DynController_CreateClass(qv_DynController_GetElementClass(1));
        // The order of these three additions matters: ValueWriters passes 1 to reach small and 2
        // to reach floats, which are their places in this sequence counted from 0.
        qv_DynController_AddInt32Attribute(cls, 1, nullptr, "i", static_cast<int>(offsetof(ValueHolder, ints)));
        qv_DynController_AddInt8Attribute(cls, 1, nullptr, "small", static_cast<int>(offsetof(ValueHolder, small)));
        // 48 is the size of floats in bytes, 12 values of 4 bytes, so the block has to grow with
        // the array.
        qv_DynController_AddBlockAttribute(cls, 48, nullptr, "floats", static_cast<int>(offsetof(ValueHolder, floats)));
        ASSERT_EQ(qv_DynController_AttachElement(&holder, cls), 0);
    }
    void TearDown() override {
        // The clock is a member of the fixture, so the time module has to drop its pointer before
        // the fixture is destroyed. The holder is then detached, which releases the records still
        // queued on it, while the physics module is still up.
        qv_Time_SetReplayClock(nullptr);
        qv_DynController_DetachElement(&holder);
        PhysicsTest::TearDown();
    }
    void UseClock(float seconds) {
        clock.seconds = seconds;
        qv_Time_SetReplayClock(&clock);
    }

    qvDynControllerClass* cls = nullptr;
    ValueHolder holder;
    TestClock clock;
};

// Holds the words in the order the callbacks ran. It is global because the callbacks are plain
// functions without a capture, and a test has to clear it before use.
std::vector<std::uint32_t> g_runs;
// Returns true to report the record as done; whether it then leaves its list depends on the
// release flag it was queued with.
bool RunRecordsParameter(void*, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    std::uint32_t word;
    // Reads the bits of the pointer itself and does not follow it. On a little-endian platform
    // these are its low four bytes, so a stored 77 comes out as 77.
    std::memcpy(&word, &parameter, sizeof word);
    g_runs.push_back(word);
    return true;
}

// Keeps the value of the data pointer, not what it points at, so a caller can pass a small number
// cast to a pointer.
void StoreDataWord(void*, qvDynCallbackClass*, qvDynPendingList*, const void* data, void* place) {
    std::memcpy(place, &data, sizeof data);
}

TEST_F(CallbackTest, RecordsRunReleaseAndFilter) {
    g_runs.clear();
    qvDynCallbackClass* copying = qv_DynCallbackClass_Create(nullptr, nullptr, RunRecordsParameter, 4);
    qvDynCallbackClass* storing = qv_DynCallbackClass_Create(StoreDataWord, nullptr, RunRecordsParameter, 4);
    // Static, so that the filter lambda can read it without a capture and still convert to a plain
    // function pointer.
    static bool pass = true;
    qvDynPendingList* list =
        qv_DynPendingList_Create(nullptr, nullptr, [](void*, qvDynCallbackClass*, qvDynPendingList*, void*) { return pass; }, 4);

    const std::uint32_t four_bytes = 0x01020304;
    qvDynPendingCallback* kept = qv_DynCallback_Queue(&holder, list, copying, false, nullptr, &four_bytes);
    qvDynPendingCallback* word = qv_DynCallback_Queue(&holder, list, storing, true, nullptr,
                                                      reinterpret_cast<const void*>(std::uintptr_t{77}));
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(qv_DynCallback_CountList(list), 2);

    pass = false;  // a refusing filter runs nothing and keeps the records
    qv_DynCallback_RunList(list);
    EXPECT_TRUE(g_runs.empty());
    pass = true;
    qv_DynCallback_RunList(list);  // newest first; the flagged one releases itself while the list is walked
    EXPECT_EQ(g_runs, (std::vector<std::uint32_t>{77, 0x01020304}));
    EXPECT_EQ(qv_DynCallback_CountList(list), 1);  // done without the release flag: still queued
    qv_DynCallback_RunList(list);
    // Only the kept record is left to run, so the two earlier entries become three.
    EXPECT_EQ(g_runs.size(), 3u);

    // A disabled ("dead") element's records are not run; a holder without element has no records.
    qv_DynController_DisableElement(&holder);
    EXPECT_EQ(qv_DynCallback_Run(kept), kQvDynCallbackDead);
    qv_DynController_EnableElement(&holder);
    ValueHolder stranger;
    EXPECT_EQ(qv_DynCallback_RunForTarget(&stranger, list), -1);
    EXPECT_EQ(qv_DynCallback_Queue(&stranger, list, copying, false, nullptr, nullptr), nullptr);

    // Detaching the element releases its records.
    qv_DynController_DetachElement(&holder);
    // From here on kept is a dangling pointer and must not be used again.
    EXPECT_EQ(qv_DynCallback_CountList(list), 0);
    // The binding part below needs an element on the holder again, since queueing on a holder
    // without one gives null.
    qv_DynController_AttachElement(&holder, cls);

    // Released through its binding, a record leaves the binding's list too.
    qvDynCallbackBinding* binding = qv_DynCallbackBinding_Create(copying, list, false);
    qvDynPendingCallback* bound = qv_DynCallback_QueueForBinding(&holder, binding, nullptr, &four_bytes);
    ASSERT_NE(binding->first, nullptr);
    qv_DynCallback_Release(bound);
    EXPECT_EQ(binding->first, nullptr);
    EXPECT_EQ(qv_DynCallback_CountList(list), 0);

    // The binding goes first because it was made from the class and the list; the list is already
    // empty, so no record still refers to the classes destroyed last.
    qv_DynCallbackBinding_Destroy(binding);
    qv_DynPendingList_Destroy(list);
    qv_DynCallbackClass_Destroy(copying);
    qv_DynCallbackClass_Destroy(storing);
}

TEST_F(CallbackTest, RegistryShape) {
    // Slots of the two class tables may be null, as stage slot 8 is, so only filled ones are
    // counted. The table of lists may have no gaps.
    int classes = 0;
    for (qvDynCallbackClass* c : g_qvDynStageClasses) classes += c ? 1 : 0;
    for (qvDynCallbackClass* c : g_qvDynValueClasses) classes += c ? 1 : 0;
    EXPECT_EQ(classes, 54);
    for (qvDynPendingList* l : g_qvDynLists) EXPECT_NE(l, nullptr);
    EXPECT_EQ(qv_DynCallbackRegistry_BindingCount(), 98);
    EXPECT_EQ(g_qvDynStageClasses[8], nullptr);
    EXPECT_EQ(qv_DynCallbackRegistry_Binding(qv_DynValueClass(2), false)->list, g_qvDynLists[5]);
    EXPECT_EQ(qv_DynCallbackRegistry_Binding(qv_DynValueClass(22), true)->list, g_qvDynLists[5]);
    EXPECT_EQ(qv_DynCallbackRegistry_Binding(qv_DynValueClass(40), true)->list, g_qvDynLists[4]);
    EXPECT_EQ(qv_DynCallbackRegistry_Binding(qv_DynValueClass(7), true), nullptr);
    EXPECT_EQ(qv_DynCallbackRegistry_Binding(qv_DynValueClass(8), true), nullptr);
    EXPECT_NE(qv_DynCallbackRegistry_Binding(qv_DynValueClass(8), false), nullptr);

    // The count is taken with a registry alive. Taking it down and building it again must end at
    // the same number, so a block that Destroy left behind would show, and the teardown still
    // finds a registry.
    const std::uint64_t blocks = qv_Mem_BlocksInUse();
    qv_DynCallbackRegistry_Destroy();
    ASSERT_EQ(qv_DynCallbackRegistry_Create(), 0);
    EXPECT_EQ(qv_Mem_BlocksInUse(), blocks);
}

TEST_F(CallbackTest, PeriodicListRunsOncePerPeriodAndCatchesUpAfterAPause) {
    static int runs = 0;
    // The static keeps its value if the test is repeated in one process, so it is reset here.
    runs = 0;
    qvDynCallbackClass* counting = qv_DynCallbackClass_Create(
        nullptr, nullptr, [](void*, qvDynCallbackClass*, qvDynPendingList*, void*) {
            ++runs;
            return false;
        },
        0);
    // The list's own parameter for this record: the period is 0.5 s, and the reference of 0 makes
    // the first pass run whatever the time is.
    struct {
        std::uint32_t flag;
        float period;
        float reference;
    } periodic{1, 0.5f, 0.0f};
    qv_DynCallback_Queue(&holder, g_qvDynLists[12], counting, false, &periodic, nullptr);

    struct Pass {
        float t;
        int runs;
    };
    // First pass at 10.0 runs (r = 10.5); 10.5 and 10.9 do not; 11.0 runs (r = 11.0); 11.5 runs.
    const Pass passes[] = {{10.0f, 1}, {10.5f, 1}, {10.9f, 1}, {11.0f, 2}, {11.4f, 2}, {11.5f, 3}};
    for (const Pass& p : passes) {
        UseClock(p.t);
        qv_DynCallback_RunList(g_qvDynLists[12]);
        EXPECT_EQ(runs, p.runs) << p.t;
    }
    // A 10 s pause: r = t - 2.5, then back-to-back passes run 5 more times and stop.
    UseClock(21.5f);
    // Worked through: the reference is 11.5, 10 s behind, so the first pass runs and moves it to
    // 19.0. The next five passes each add 0.5, up to 21.5, and the last two find less than a
    // period elapsed and do nothing.
    for (int i = 0; i < 8; ++i) qv_DynCallback_RunList(g_qvDynLists[12]);
    EXPECT_EQ(runs, 3 + 1 + 5);
    // The record refers to the counting class, so it has to go before the class does.
    qv_DynCallback_ReleaseAllForTarget(&holder);
    qv_DynCallbackClass_Destroy(counting);
}

TEST_F(CallbackTest, ValueWriters) {
    UseClock(3.0f);
    const std::uint32_t run_always = 1;
    // Queues a wave writer on the holder, where n picks the attribute to write. The data struct
    // lives only for this call, and the wave behind its pointer belongs to the caller, which keeps
    // it in scope until the record is released.
    auto queue = [&](int value_class, std::uint32_t n, const qvDynWaveDescription* wave) {
        const qvDynValueWaveData data{n, wave};
        return qv_DynCallback_QueueForBinding(&holder, qv_DynCallbackRegistry_Binding(qv_DynValueClass(value_class), false),
                                              reinterpret_cast<const void*>(std::uintptr_t{run_always}), &data);
    };
    // Both ends of the range are v, so the wave gives v at any time and the result does not depend
    // on the clock.
    auto constant = [](float v) { return qvDynWaveDescription{0, 1.0f, 0.0f, v, v, 0.0f, 0.0f, nullptr}; };

    // 8-bit writers truncate toward zero.
    for (const float v : {2.9f, -2.9f}) {
        const qvDynWaveDescription wave = constant(v);
        qvDynPendingCallback* record = queue(40, 1, &wave);
        qv_DynCallback_RunList(g_qvDynLists[4]);
        // Rounding would give 3 and -3, and flooring would give -3 for the second value, so the
        // pair tells truncation from both.
        EXPECT_EQ(holder.small, static_cast<std::int8_t>(v > 0 ? 2 : -2));
        // Released before the next round, so that two records do not write the same field in one
        // run.
        qv_DynCallback_Release(record);
    }

    // Scaled to length v.
    holder.floats[0] = 3.0f;
    holder.floats[1] = 4.0f;
    holder.floats[2] = 0.0f;
    const qvDynWaveDescription ten = constant(10.0f);
    qvDynPendingCallback* scale = queue(31, 2, &ten);
    qv_DynCallback_RunList(g_qvDynLists[4]);
    // The start vector (3, 4) has length 5, so it is doubled to (6, 8), whose length is 10.
    EXPECT_FLOAT_EQ(std::hypot(holder.floats[0], holder.floats[1]), 10.0f);
    qv_DynCallback_Release(scale);

    // A turn by the change of v changes nothing on its first run.
    holder.floats[0] = 1.0f;
    holder.floats[1] = 0.0f;
    const qvDynWaveDescription saw{1, 4.0f, 0.0f, 0.0f, 360.0f, 0.0f, 0.0f, nullptr};
    qvDynPendingCallback* turn = queue(30, 2, &saw);
    qv_DynCallback_RunList(g_qvDynLists[4]);
    // Exact equality is intended: the first run has no earlier value to compare with, so the turn
    // is zero.
    EXPECT_EQ(holder.floats[0], 1.0f);
    // With a period of 4 s the wave stands at 270 degrees at 3.0 s and has wrapped to 0 at 4.0 s.
    // The change of -270 is the same turn as +90, which takes (1, 0) to (0, 1).
    UseClock(4.0f);  // the sawtooth moves on by 90 degrees
    qv_DynCallback_RunList(g_qvDynLists[4]);
    EXPECT_NEAR(holder.floats[0], 0.0f, 1e-5f);
    EXPECT_NEAR(holder.floats[1], 1.0f, 1e-5f);
    qv_DynCallback_Release(turn);

    // The texture spin keeps (0.5, 0.5) in place.
    UseClock(0.3f);
    const qvDynInversePairData spin{1.0f, 2};
    qvDynPendingCallback* spinning = qv_DynCallback_QueueForBinding(
        &holder, qv_DynCallbackRegistry_Binding(qv_DynValueClass(23), false),
        reinterpret_cast<const void*>(std::uintptr_t{run_always}), &spin);
    qv_DynCallback_RunList(g_qvDynLists[4]);
    const float* m = holder.floats;
    // The six floats are a 2D transform for row vectors: two rows of the turn, then the offset in
    // m[4] and m[5]. The offset has to cancel what the turn does to the centre.
    EXPECT_NEAR(0.5f * m[0] + 0.5f * m[2] + m[4], 0.5f, 1e-6f);
    EXPECT_NEAR(0.5f * m[1] + 0.5f * m[3] + m[5], 0.5f, 1e-6f);
    // An identity transform would also keep the centre in place, so this proves that a turn
    // happened: the sine of 108 degrees is about 0.95.
    EXPECT_GT(std::fabs(m[1]), 0.5f);  // 108 degrees
    qv_DynCallback_Release(spinning);
}

TEST_F(CallbackTest, ContactGatheringListSetsAndRestoresTheReportFlag) {
    QV::Lump* lump = BodyLump(1);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0x1), 0);
    // No callbacks are needed, because queueing and releasing the record are what change the flag.
    qvDynCallbackClass* idle = qv_DynCallbackClass_Create(nullptr, nullptr, nullptr, 0);
    qvDynPendingCallback* record = qv_DynCallback_Queue(qv_Physics_HolderOf(lump), g_qvDynLists[17], idle, false,
                                                        nullptr, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Body(lump)->flags, 0x1u | kQvPhysContactReports);
    // Another flag is set while the record is queued. Release must clear just the report bit and
    // leave 0x3; putting back the flags saved at queueing would give 0x1 and lose this change.
    qv_Physics_SetFlags(lump, Body(lump)->flags | 0x2);
    qv_DynCallback_Release(record);
    EXPECT_EQ(Body(lump)->flags, 0x3u);
    qv_DynCallbackClass_Destroy(idle);
}

TEST_F(CallbackTest, IndexedWaveRegistersAControllerElementWhenNeeded) {
    ValueHolder bare;
    const std::uint32_t words[3] = {5, 6, 7};
    qvDynIndexedWaveRequest* request = qv_DynCallback_QueueIndexedWave(&bare, 3, 2.0f, words);
    ASSERT_NE(request, nullptr);
    EXPECT_NE(bare.element, nullptr);
    const auto* wave = static_cast<const qvDynIndexedWave*>(qv_DynCallback_IndexedWaveRecord(request)->class_parameter);
    EXPECT_EQ(wave->count, 3u);
    EXPECT_EQ(wave->words[2], 7u);
    // The request was made with 2.0 and the wave holds its inverse, a period of 0.5.
    EXPECT_FLOAT_EQ(wave->wave.period, 0.5f);
    qv_DynCallback_ReleaseIndexedWave(request);
    // The element was registered just for this request, so releasing the request removes it too,
    // and nothing stays registered for the local holder.
    EXPECT_EQ(bare.element, nullptr);
}

}  // namespace
