// Data channel records and the replay sample ring: ids, the ring's life with the live records, frame
// markers, samples found by frame, the changed flag, and a ring that wrapped.
#include "engine/graphics/effects/qv_VFXDataChannel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace qv_vfx_data_channel_test {

using QV::VFXDataChannel;
using QV::VFXDataChannelRing;

// Every test starts from no ring and the given capacity (in entries; the start-up takes three quarters of
// the replay size).
class DataChannels : public ::testing::Test {
protected:
    void SetUp() override { Start(8); }
    void TearDown() override { qv_VFXDataChannel_Shutdown(); }
    static void Start(std::uint32_t entries) {
        qv_VFXDataChannel_Shutdown();
        qv_VFXDataChannel_SetCapacity(entries * 4 / 3 + 1);
        ASSERT_EQ(qv_VFXDataChannel_GetCapacity(), entries);
    }
    // A frame in which the record's value v was consumed.
    static void Record(std::uint32_t frame, VFXDataChannel& record, float& source, float v) {
        qv_VFXDataChannel_AdvanceFrame(frame);
        source = v;
        record.MarkChanged();
        EXPECT_TRUE(record.ConsumeChanged(nullptr));
    }
};

TEST_F(DataChannels, IdsStartAtOneAndNeverGiveZero) {
    qv_VFXDataChannel_SetIdCounter(0);
    EXPECT_EQ(qv_VFXDataChannel_NewId(), 1u);
    EXPECT_EQ(qv_VFXDataChannel_NewId(), 2u);
    qv_VFXDataChannel_SetIdCounter(0xFFFFFFFFu);
    EXPECT_EQ(qv_VFXDataChannel_NewId(), 0xFFFFFFFFu);
    EXPECT_EQ(qv_VFXDataChannel_NewId(), 1u);

    float value = 0.0f;
    VFXDataChannel record(7, &value, VFXDataChannel::kNoParameter);
    const VFXDataChannel copy(record);  // a copy is a record of its own
    EXPECT_NE(copy.GetId(), record.GetId());
    EXPECT_EQ(copy.GetNameKey(), 7u);
    EXPECT_EQ(qv_VFXDataChannel_GetLiveCount(), 2);
}

TEST_F(DataChannels, TheRingIsInUseWhileLiveRecordsExist) {
    float value = 1.0f;
    EXPECT_EQ(qv_VFXDataChannel_GetRing(), nullptr);
    {
        VFXDataChannel first(1, &value, 2, 3);
        VFXDataChannelRing* ring = qv_VFXDataChannel_GetRing();
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->Capacity(), 8u);
        {
            VFXDataChannel second(2, &value, VFXDataChannel::kNoParameter);
            Record(5, second, value, 2.0f);
            EXPECT_EQ(ring->Written(), 2u);
        }
        EXPECT_EQ(qv_VFXDataChannel_GetRing(), ring);  // a live record is left
        first.Release();
        first.Release();  // once only
        EXPECT_EQ(qv_VFXDataChannel_GetRing(), nullptr);
        EXPECT_EQ(qv_VFXDataChannel_GetLastMarkedFrame(), 0u);
        EXPECT_EQ(qv_VFXDataChannel_GetLiveCount(), 0);
    }
    VFXDataChannel again(3, &value, VFXDataChannel::kNoParameter);
    ASSERT_NE(qv_VFXDataChannel_GetRing(), nullptr);
    EXPECT_EQ(qv_VFXDataChannel_GetRing()->Written(), 0u);  // it starts empty
    EXPECT_EQ(again.ReadSample(5), 0.0f);

    Start(0);  // no capacity: no ring, whatever lives
    VFXDataChannel without(4, &value, VFXDataChannel::kNoParameter);
    EXPECT_EQ(qv_VFXDataChannel_GetRing(), nullptr);
    EXPECT_EQ(without.ReadSample(5), 0.0f);  // a recorded record reads nothing without a ring
    qv_VFXDataChannel_SetCapacity(1048576);
    EXPECT_EQ(qv_VFXDataChannel_GetCapacity(), 786432u);
}

TEST_F(DataChannels, FramesWithoutSamplesShareOneMarker) {
    float value = 0.0f;
    VFXDataChannel record(1, &value, VFXDataChannel::kNoParameter);
    VFXDataChannelRing& ring = *qv_VFXDataChannel_GetRing();
    for (std::uint32_t frame : {10u, 11u, 12u, 12u}) qv_VFXDataChannel_AdvanceFrame(frame);
    ASSERT_EQ(ring.Written(), 1u);
    EXPECT_EQ(ring.EntryAt(0).id, 0u);
    EXPECT_EQ(ring.EntryAt(0).frame, 12u);
    EXPECT_EQ(ring.Find(0, 12), 0u);
    EXPECT_EQ(ring.Find(0, 10), VFXDataChannelRing::kNotFound);
    EXPECT_EQ(record.ReadSample(10), 0.0f);
}

TEST_F(DataChannels, SamplesAreFoundInTheirOwnFrameOnly) {
    float a = 0.0f, b = 0.0f, vector[3] = {1.0f, 2.0f, 3.0f};
    VFXDataChannel first(1, &a, VFXDataChannel::kNoParameter);
    VFXDataChannel second(2, &b, VFXDataChannel::kNoParameter);
    VFXDataChannel direction(3, vector, 2, 3);
    Record(11, first, a, 0.25f);
    Record(12, first, a, 0.5f);
    b = 0.75f;
    second.MarkChanged();
    EXPECT_TRUE(second.ConsumeChanged(nullptr));
    direction.MarkChanged();
    EXPECT_TRUE(direction.ConsumeChanged(nullptr));  // consumed, never recorded
    qv_VFXDataChannel_AdvanceFrame(13);
    struct Case {
        const VFXDataChannel* record;
        std::uint32_t frame;
        float expected;
    } const cases[] = {
        {&first, 11, 0.25f}, {&first, 12, 0.5f},  {&first, 13, 0.0f},     {&second, 12, 0.75f},
        {&second, 11, 0.0f}, {&first, 10, 0.0f}, {&direction, 12, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.record->ReadSample(c.frame), c.expected) << "record " << c.record->GetNameKey() << " frame " << c.frame;
}

TEST_F(DataChannels, TheChangedFlagIsTakenOnceAndRecordedOnlyLive) {
    float value = 0.0f;
    VFXDataChannel record(1, &value, VFXDataChannel::kNoParameter);
    struct Case {
        float value;
        bool changed;
    } const cases[] = {{0.0f, false}, {0.5f, true}, {-2.0f, true}, {std::numeric_limits<float>::quiet_NaN(), true}};
    for (const Case& c : cases) {
        value = c.value;
        record.MarkChanged();
        EXPECT_EQ(record.IsChanged(), c.changed) << c.value;
    }
    qv_VFXDataChannel_AdvanceFrame(3);
    VFXDataChannelRing& ring = *qv_VFXDataChannel_GetRing();
    const std::uint32_t replayFrame = 3;
    value = 4.0f;
    record.MarkChanged();
    EXPECT_TRUE(record.ConsumeChanged(&replayFrame));  // a replayed frame records nothing
    EXPECT_FALSE(record.ConsumeChanged(nullptr));      // taken already
    EXPECT_EQ(ring.Written(), 1u);
    record.MarkChanged();
    EXPECT_TRUE(record.ConsumeChanged(nullptr));
    EXPECT_EQ(ring.Written(), 2u);
    EXPECT_EQ(record.ReadSample(3), 4.0f);
}

TEST_F(DataChannels, AFrameGoingBackRestartsTheRing) {
    float value = 0.0f;
    VFXDataChannel record(1, &value, VFXDataChannel::kNoParameter);
    VFXDataChannelRing& ring = *qv_VFXDataChannel_GetRing();
    Record(99, record, value, 1.0f);
    Record(100, record, value, 2.0f);
    Record(40, record, value, 3.0f);
    EXPECT_EQ(ring.EntryAt(0).frame, 40u);  // the new marker at position 0
    EXPECT_EQ(ring.Written(), 2u);
    EXPECT_EQ(record.ReadSample(40), 3.0f);
    EXPECT_EQ(record.ReadSample(100), 0.0f);  // before the restart: not found until the ring wraps
    Record(41, record, value, 4.0f);
    EXPECT_EQ(record.ReadSample(41), 4.0f);
    ring.Overwrite(8, 9, 9);  // past the capacity: ignored
    EXPECT_EQ(record.ReadSample(40), 3.0f);
}

TEST_F(DataChannels, AWrappedRingFindsTheLastCapacityEntriesInBothRuns) {
    float value = 0.0f;
    VFXDataChannel record(1, &value, VFXDataChannel::kNoParameter);
    VFXDataChannelRing& ring = *qv_VFXDataChannel_GetRing();
    // Ten frames of a marker and one sample each: 20 entries in a ring of 8, so frames 7..10 remain
    // (positions 4..7 hold frames 7 and 8, the older run; 0..3 frames 9 and 10, the newer).
    for (std::uint32_t frame = 0; frame < 10; ++frame) Record(frame + 1, record, value, static_cast<float>(frame + 1));
    ASSERT_EQ(ring.Written(), 20u);
    for (std::uint32_t frame = 1; frame <= 10; ++frame) {
        const bool kept = frame >= 7;
        EXPECT_EQ(ring.Find(0, frame) != VFXDataChannelRing::kNotFound, kept) << frame;
        EXPECT_EQ(record.ReadSample(frame), kept ? static_cast<float>(frame) : 0.0f) << frame;
    }
    EXPECT_EQ(ring.Find(0, 7), 4u);
    EXPECT_EQ(ring.Find(0, 9), 0u);
}

}  // namespace qv_vfx_data_channel_test
