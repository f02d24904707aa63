// The human input timeline: storage and compression, the update and full block codes, the merging of
// received events, gap handling on host and client, and a lossy stream between two inputs.
#include "human_input_fixture.h"

#include "engine/system/time/qv_TimerMechanics.h"

#include <gtest/gtest.h>

#include <random>

namespace qv_human_input_test {
namespace {

// Times below are written out for 40 ms frames, such as 1000 + 9 * 40 = 1360, so they hold for
// that frame length alone.
constexpr std::int32_t kFrame = kQvHumanInputFrameMs;

// Stores records seed 0.. n-1 at start, start + 40, ...
void Fill(TestInput& input, std::int32_t start, int n, int seedBase = 0) {
    // Goes through CaptureControls, so input.current is left at the last record. MakeRecord
    // repeats after 256 seeds, as 7 * 256 is a multiple of 256; neighbouring seeds differ.
    for (int i = 0; i < n; ++i) {
        input.current = MakeRecord(seedBase + i);
        input.CaptureControls(start + i * kFrame);
    }
}

TestRecord Read(TestInput& input, std::int32_t t) {
    TestRecord r;
    EXPECT_TRUE(input.ReadRecordAt(t, &r)) << "no record at " << t;
    return r;
}

// The stream points into the bytes beside it, so a Buffer is used in place or by reference: a
// copy's stream would still write to the first one's bytes.
struct Buffer {
    std::array<std::uint8_t, 4096> bytes{};
    qvBitStream stream;
    Buffer() { qv_BitStream_Init(&stream, bytes.data(), static_cast<std::uint32_t>(bytes.size())); }
    // A reader over what was written.
    qvBitStream Reader() {
        qvBitStream r;
        // Ends at the bytes written, so that reading on overflows instead of finding the zeros
        // behind them. Up to 7 padding bits in the last byte stay readable. Each call starts again
        // at the first bit.
        qv_BitStream_Init(&r, bytes.data(), qv_BitStream_BytesUsed(&stream));
        return r;
    }
};

TEST(HumanInputTimeline, StoresOnlyTheNextFrameAndNothingBeforeTheStart) {
    TestInput input;
    EXPECT_FALSE(input.StoreRecord(1000, MakeRecord(1))) << "no history yet";
    input.StartHistory(1000);
    EXPECT_FALSE(input.HasHistory());
    EXPECT_TRUE(input.StoreRecord(1000, MakeRecord(1)));
    EXPECT_TRUE(input.StoreRecord(1040, MakeRecord(2)));
    // The return value says whether the record changed something, not whether it was stored: false
    // here, yet the latest time moves on to 1080.
    EXPECT_FALSE(input.StoreRecord(1080, MakeRecord(2))) << "stored, but the same as the previous frame";
    EXPECT_EQ(input.GetLatestTime(), 1080);
    EXPECT_FALSE(input.StoreRecord(1160, MakeRecord(3))) << "not the next frame";
    EXPECT_FALSE(input.StoreRecord(960, MakeRecord(3))) << "before the start";
    EXPECT_FALSE(input.StoreRecord(1100, MakeRecord(3))) << "off the frame grid";
    EXPECT_EQ(input.GetLatestTime(), 1080);
    EXPECT_TRUE(SameRecord(Read(input, 1040), MakeRecord(2)));
    TestRecord none;
    EXPECT_FALSE(input.ReadRecordAt(1120, &none));
}

TEST(HumanInputTimeline, OlderBlocksAreCompressedAndReadThroughTheScratchBlock) {
    TestInput input;
    input.StartHistory(1000);
    // 32 records fill one block, which stays uncompressed until the next block begins.
    Fill(input, 1000, 32);
    EXPECT_TRUE(input.GetCompressedBlocks().empty());
    Fill(input, 1000 + 32 * kFrame, 40, 32);  // the 33rd record compresses the first block
    // 72 records are 32 + 32 + 8: two compressed blocks and the current one with eight records.
    ASSERT_EQ(input.GetCompressedBlocks().size(), 2u);
    // In the fixture's code a record that differs from the one before takes 41 bits, so 32 of them
    // need about 165 bytes.
    EXPECT_LT(input.GetCompressedBlocks()[0].size(), 32u * kQvHumanInputBytesPerRecord);
    for (int i = 0; i < 72; ++i) EXPECT_TRUE(SameRecord(Read(input, 1000 + i * kFrame), MakeRecord(i))) << i;

    // A change in block 0 survives reading block 1 (which recompresses block 0) and reading it back.
    const std::vector<std::uint8_t> before = input.GetCompressedBlocks()[0];
    EXPECT_TRUE(input.StoreRecord(1000 + 3 * kFrame, MakeRecord(99)));
    EXPECT_FALSE(input.StoreRecord(1000 + 3 * kFrame, MakeRecord(99))) << "unchanged bytes";
    // Frame 40 lies in block 1, so the scratch block has to give up block 0 and write the change
    // at frame 3 back first.
    EXPECT_TRUE(SameRecord(Read(input, 1000 + 40 * kFrame), MakeRecord(40)));
    EXPECT_NE(input.GetCompressedBlocks()[0], before);
    EXPECT_TRUE(SameRecord(Read(input, 1000 + 3 * kFrame), MakeRecord(99)));
    // Frame 4 is coded against frame 3, so a new record at 3 must not shift what is read at 4.
    EXPECT_TRUE(SameRecord(Read(input, 1000 + 4 * kFrame), MakeRecord(4)));
}

TEST(HumanInputTimeline, TheConfirmedTimeIsFinal) {
    TestInput input;
    input.StartHistory(1000);
    Fill(input, 1000, 26);  // up to 2000
    // The frames are stored already, so no record changes; the call is here to confirm the time up
    // to 2000.
    input.OverrideControlRange(1000, 2000, 0);
    EXPECT_EQ(input.GetConfirmedTime(), 2000);
    EXPECT_FALSE(input.StoreRecord(1960, MakeRecord(77)));
    EXPECT_TRUE(SameRecord(Read(input, 1960), MakeRecord(24)));
    input.current = MakeRecord(78);
    EXPECT_TRUE(input.CaptureControls(2040));
    // Events follow the same limit: the confirmed frame itself is closed, the one after it is
    // open.
    EXPECT_FALSE(input.QueueEvent(2000, 1, nullptr, 0));
    EXPECT_TRUE(input.QueueEvent(2040, 1, nullptr, 0));
    input.ClearConfirmedTime();
    EXPECT_TRUE(input.StoreRecord(1960, MakeRecord(77)));
}

TEST(HumanInputTimeline, ARefusedWriteAtAConfirmedFrameBringsTheLatestTimeBackToIt) {
    TestInput input;
    input.StartHistory(1000);
    Fill(input, 1000, 50);  // up to 1000 + 49 frames, the second block current
    const std::int32_t confirmed = 1000 + 45 * kFrame;
    input.OverrideControlRange(1000, confirmed, 0);
    // The latest time goes back to frame 40 while frames 41 to 45 remain confirmed, the state this
    // test is about.
    input.Truncate(1000 + 40 * kFrame);
    input.current = MakeRecord(900);
    // False speaks for the record alone. The latest time still moves from 40 to 43, because the
    // confirmed records of 41 to 43 are intact in the current block.
    EXPECT_FALSE(input.CaptureControls(1000 + 43 * kFrame)) << "a confirmed frame is not written";
    EXPECT_EQ(input.GetLatestTime(), 1000 + 43 * kFrame);
    for (int i = 41; i <= 43; ++i) EXPECT_TRUE(SameRecord(Read(input, 1000 + i * kFrame), MakeRecord(i))) << i;
    EXPECT_FALSE(input.CaptureControls(1000 + 40 * kFrame)) << "not later: nothing moves";
    EXPECT_EQ(input.GetLatestTime(), 1000 + 43 * kFrame);
    // The frames up to the confirmed time come back one by one; the next one is written.
    input.ExtendTo(confirmed + 2 * kFrame);
    // ExtendTo stops before its end time: frames 44 and 45 return with their own records, and 46,
    // the first one past the confirmed time, is written as a new frame.
    EXPECT_EQ(input.GetLatestTime(), confirmed + kFrame);
    EXPECT_TRUE(SameRecord(Read(input, confirmed), MakeRecord(45)));

    // Truncated into the first block, the second is freed: its confirmed frames stay out of reach.
    input.Truncate(1000 + 20 * kFrame);
    // Frame 31 is the last of the first block and comes back; frame 32 below would be the first of
    // the freed one, so the latest time stays at 31.
    EXPECT_FALSE(input.CaptureControls(1000 + 31 * kFrame));
    EXPECT_EQ(input.GetLatestTime(), 1000 + 31 * kFrame) << "the first block keeps all its records";
    EXPECT_FALSE(input.CaptureControls(1000 + 32 * kFrame));
    EXPECT_EQ(input.GetLatestTime(), 1000 + 31 * kFrame) << "the freed block is not read again";
    TestRecord none;
    EXPECT_FALSE(input.ReadRecordAt(1000 + 32 * kFrame, &none));
}

TEST(HumanInputTimeline, TruncationIntoAnOlderBlockKeepsItsRecordsAndFreesTheRest) {
    TestInput input;
    input.StartHistory(1000);
    Fill(input, 1000, 100);
    ASSERT_EQ(input.GetCompressedBlocks().size(), 3u);
    EXPECT_TRUE(input.StoreRecord(1000 + 40 * kFrame, MakeRecord(500)));  // a change left in the scratch block
    // Frame 45 lies in block 1 (frames 32 to 63), the block that frame 40 was just changed in.
    // Reopening it from its old compressed bytes would lose that change.
    input.Truncate(1000 + 45 * kFrame);
    EXPECT_EQ(input.GetLatestTime(), 1000 + 45 * kFrame);
    EXPECT_EQ(input.GetCompressedBlocks().size(), 1u);
    EXPECT_TRUE(SameRecord(Read(input, 1000 + 40 * kFrame), MakeRecord(500)));
    EXPECT_TRUE(SameRecord(Read(input, 1000 + 2 * kFrame), MakeRecord(2)));
    TestRecord none;
    EXPECT_FALSE(input.ReadRecordAt(1000 + 46 * kFrame, &none));
    input.current = MakeRecord(1234);
    input.CaptureControls(1000 + 46 * kFrame);
    EXPECT_TRUE(SameRecord(Read(input, 1000 + 46 * kFrame), MakeRecord(1234)));
}

TEST(HumanInputTimeline, PredictionExtensionAndOverrideFillTheMissingFrames) {
    TestInput input;
    qvNetRollbackClock clock;
    TestLink link;
    input.BindSession(&clock, &link);
    input.StartHistory(1000);
    Fill(input, 1000, 10);  // latest 1360
    input.ExtendTo(1480);  // the frames after the latest and before 1480 repeat the latest record
    EXPECT_EQ(input.GetLatestTime(), 1440);
    EXPECT_TRUE(SameRecord(Read(input, 1440), MakeRecord(9)));

    input.predicted = MakeRecord(50);
    input.FillToPredicted(1600);  // predicted up to 1560
    EXPECT_EQ(input.GetLatestTime(), 1560);
    EXPECT_TRUE(SameRecord(Read(input, 1480), MakeRecord(50)));
    input.predicted = MakeRecord(55);
    input.FillToPredicted(1530);  // back to 1440 (the frame at or before 1450), then predicted to 1520
    EXPECT_EQ(input.GetLatestTime(), 1520);
    EXPECT_TRUE(SameRecord(Read(input, 1440), MakeRecord(9)));
    // 1440 is kept, while 1480 goes from the earlier prediction 50 to 55: the last 80 ms before
    // the given time are predicted anew.
    EXPECT_TRUE(SameRecord(Read(input, 1480), MakeRecord(55)));

    // Override: missing frames well behind the mechanics repeat the latest record; the near frame is
    // predicted and, as it changed, marked.
    clock.nowMs = 1800;
    input.predicted = MakeRecord(60);
    input.changedFrames.clear();
    // With the mechanics at 1800, frame 1560 is 240 ms behind and repeats the record of 1520,
    // while 1600 is 200 ms behind and is predicted. The limit lies between the two.
    input.OverrideControlRange(1520, 1600, 0);
    EXPECT_TRUE(SameRecord(Read(input, 1520), MakeRecord(55))) << "a stored frame is kept";
    EXPECT_TRUE(SameRecord(Read(input, 1560), MakeRecord(55)));
    EXPECT_TRUE(SameRecord(Read(input, 1600), MakeRecord(60)));
    // Frame 1560 was filled without a mark; the rollback below therefore goes to 1600.
    EXPECT_EQ(input.changedFrames, std::vector<std::int32_t>{1600});
    EXPECT_EQ(clock.rollbackToMs, 1600);
    ASSERT_EQ(link.overrides.size(), 1u);
    EXPECT_EQ(link.overrides[0], std::make_pair(1520, 1600));
    EXPECT_EQ(input.GetConfirmedTime(), 1600);
}

// The vehicles bind no rollback figures: the override then tells a frame the mechanics left behind by
// the mechanics time itself, and repeats the latest record there instead of predicting.
TEST(HumanInputTimeline, WithoutBoundFiguresTheOverrideReadsTheMechanicsTime) {
    // At 1800 frame 1560 lies 240 ms back and repeats record 13, the one at 1520. At 1600 it lies
    // 40 ms back and gets the prediction, seed 60.
    struct Case {
        std::int32_t mechanicsMs;
        int expected1560;  // the record seed the frame 1560 gets
    };
    for (const Case c : {Case{1800, 13}, Case{1600, 60}}) {
        TestInput input;
        TestLink link;
        input.BindSession(nullptr, &link);
        input.StartHistory(1000);
        Fill(input, 1000, 14);  // latest 1520
        input.predicted = MakeRecord(60);
        // The mechanics time is shared by the whole program, so it is set just for the call and
        // put back to 0 before the checks.
        qv_Time_SetMechanicsMs(c.mechanicsMs);
        input.OverrideControlRange(1520, 1600, 0);
        qv_Time_SetMechanicsMs(0);
        EXPECT_TRUE(SameRecord(Read(input, 1560), MakeRecord(c.expected1560))) << c.mechanicsMs;
        EXPECT_TRUE(SameRecord(Read(input, 1600), MakeRecord(60))) << "the near frame is predicted";
    }
}

TEST(HumanInputCoding, VariableLengthOffsetsTakeTheirBits) {
    // The bits are 2L - 1, where L is the value's bit length and at least 2: 3 has two bits and
    // takes 3, 8 has four and takes 7, 0xFFFFFFFF has 32 and takes 63. The pairs sit on both sides
    // of the steps.
    const std::pair<std::uint32_t, int> cases[] = {{0, 3}, {3, 3}, {4, 5}, {7, 5}, {8, 7}, {15, 7}, {16, 9}, {0xFFFFFFFFu, 63}};
    for (const auto& [value, bits] : cases) {
        Buffer b;
        EXPECT_EQ(qv_HumanInput_VarUIntBits(value), bits) << value;
        ASSERT_TRUE(qv_HumanInput_WriteVarUInt(&b.stream, value));
        EXPECT_EQ(qv_BitStream_BitsLeft(&b.stream), b.bytes.size() * 8 - static_cast<std::size_t>(bits)) << value;
        qvBitStream r = b.Reader();
        EXPECT_EQ(qv_HumanInput_ReadVarUInt(&r), value);
        EXPECT_FALSE(r.overflow);
    }
    // Cut short, and an endless prefix.
    std::uint8_t ones[8];
    std::fill(std::begin(ones), std::end(ones), 0xFF);
    qvBitStream r;
    qv_BitStream_Init(&r, ones, sizeof ones);
    // 0 is also a proper value, so the overflow flag is what tells a failed read.
    EXPECT_EQ(qv_HumanInput_ReadVarUInt(&r), 0u);
    EXPECT_TRUE(r.overflow);
    std::uint8_t shortValue[1] = {0x01};  // n = 1, then only 6 of the 3 value bits ... the byte ends
    qv_BitStream_Init(&r, shortValue, 0);
    EXPECT_EQ(qv_HumanInput_ReadVarUInt(&r), 0u);
    EXPECT_TRUE(r.overflow);
}

TEST(HumanInputCoding, UpdateBlocksUseTheShortFormWithoutCountBitsOnlyForEightRecords) {
    struct Case {
        int records;     // in the timeline
        bool f;          // expected F bit
        int countField;  // expected count less one, when F
    };
    // Eight records and twenty both go out as the last eight, in the short form. With five or one
    // in the timeline there are not eight to send, so F is set and the count field, 4 bits wide,
    // holds the count less one.
    for (const Case& c : {Case{8, false, 0}, Case{20, false, 0}, Case{5, true, 4}, Case{1, true, 0}}) {
        TestInput input;
        input.StartHistory(1000);
        Fill(input, 1000, c.records);
        const std::int32_t last = input.GetLatestTime();
        Buffer b;
        ASSERT_TRUE(input.WriteControlsUpdate(&b.stream, last + 2 * kFrame, 3));
        qvBitStream r = b.Reader();
        EXPECT_EQ(qv_BitStream_ReadBit(&r), c.f) << c.records;
        EXPECT_EQ(qv_HumanInput_ReadVarUInt(&r), 2u);
        EXPECT_FALSE(qv_BitStream_ReadBit(&r)) << "positive offset";
        if (c.f) {
            EXPECT_EQ(qv_BitStream_ReadBits(&r, 4), static_cast<std::uint32_t>(c.countField));
        }
        EXPECT_EQ(qv_BitStream_ReadBits(&r, 3), kHeaderMarker) << "the body follows at once: " << c.records;
    }
}

TEST(HumanInputCoding, TheLongFormCarriesSixteenFramesAfterTheLastSent) {
    TestInput sender;
    sender.StartHistory(1000);
    Fill(sender, 1000, 4);
    Buffer first;
    // The input remembers how far this update reached, and the next one with the same last
    // argument starts after it.
    ASSERT_TRUE(sender.WriteControlsUpdate(&first.stream, 1120, 1));  // sent up to 1120
    Fill(sender, 1160, 30, 4);                                        // latest 2320
    Buffer b;
    ASSERT_TRUE(sender.WriteControlsUpdate(&b.stream, 2320, 1));
    qvBitStream r = b.Reader();
    EXPECT_TRUE(qv_BitStream_ReadBit(&r));
    // The block ends 16 frames after the last sent: 1120 + 640 = 1760, 14 frames before now.
    EXPECT_EQ(qv_HumanInput_ReadVarUInt(&r), 14u);
    EXPECT_FALSE(qv_BitStream_ReadBit(&r));
    // Sixteen records, the most the 4-bit field can say. Thirty are waiting, so the frames 1800 to
    // 2320 are left out of this update.
    EXPECT_EQ(qv_BitStream_ReadBits(&r, 4), 15u);

    TestInput receiver;
    receiver.StartHistory(1000);
    qvBitStream in = first.Reader();
    // Read first, as the second block starts at 1160 and would otherwise leave a gap after the
    // start.
    ASSERT_TRUE(receiver.ReadControlsUpdate(&in, 1120));
    in = b.Reader();
    ASSERT_TRUE(receiver.ReadControlsUpdate(&in, 2320));
    EXPECT_EQ(receiver.GetLatestTime(), 1760);
    for (std::int32_t t = 1000; t <= 1760; t += kFrame) EXPECT_TRUE(SameRecord(Read(receiver, t), Read(sender, t))) << t;
}

TEST(HumanInputCoding, AFullBlockCarriesAtMost255Records) {
    TestInput input;
    input.StartHistory(1000);
    Fill(input, 1000, 300);
    Buffer b;
    // 300 are asked for; the count field has 8 bits, so 255 go out, up to frame 254.
    ASSERT_TRUE(input.WriteControlsBlock(&b.stream, 1000, 300));
    qvBitStream r = b.Reader();
    EXPECT_EQ(qv_BitStream_ReadBits(&r, 32), 1000u);
    EXPECT_EQ(qv_BitStream_ReadBits(&r, 8), 255u);

    Buffer none;
    EXPECT_FALSE(input.WriteControlsBlock(&none.stream, 1000 + 300 * kFrame, 10)) << "no record at the start";
    EXPECT_EQ(qv_BitStream_BytesUsed(&none.stream), 0u);

    TestInput receiver;
    receiver.StartHistory(1000);
    r = b.Reader();
    ASSERT_TRUE(receiver.ReadControlsBlock(&r, false, false));
    EXPECT_EQ(receiver.GetLatestTime(), 1000 + 254 * kFrame);
    for (int i = 0; i < 255; i += 17) EXPECT_TRUE(SameRecord(Read(receiver, 1000 + i * kFrame), MakeRecord(i)));
}

// Received events against the queued ones of the same frame.
TEST(HumanInputEvents, AReceivedFrameMergesItsEventsWithTheQueue) {
    const std::vector<std::uint8_t> a = {1, 2, 3}, b = {9};
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::vector<std::uint8_t>>> sent;
        std::size_t queuedAfter;
        bool marked;
    };
    // The receiver holds a as type 4 and b as type 5 at frame 1080. The sender's list replaces it
    // whole, and marked says whether that difference calls for a rollback to 1080.
    const Case cases[] = {
        {"equal", {{4, a}, {5, b}}, 2, false},
        {"one more", {{4, a}, {5, b}, {6, {}}}, 3, true},
        {"one missing", {{4, a}}, 1, true},
        {"one changed", {{4, a}, {5, {8}}}, 2, true},
    };
    for (const Case& c : cases) {
        TestInput sender, receiver;
        qvNetRollbackClock clock;
        receiver.BindSession(&clock, nullptr);
        sender.StartHistory(1000);
        receiver.StartHistory(1000);
        Fill(sender, 1000, 4);
        // Both timelines hold the same records, so a rollback can come from the events alone.
        Fill(receiver, 1000, 4);
        receiver.QueueEvent(1080, 4, a.data(), 3);
        receiver.QueueEvent(1080, 5, b.data(), 1);
        for (const auto& [type, bytes] : c.sent) sender.QueueEvent(1080, type, bytes.data(), static_cast<int>(bytes.size()));
        Buffer buffer;
        ASSERT_TRUE(sender.WriteControlsBlock(&buffer.stream, 1000, 4));
        qvBitStream r = buffer.Reader();
        ASSERT_TRUE(receiver.ReadControlsBlock(&r, false, false)) << c.what;
        EXPECT_EQ(receiver.GetEventQueue().Size(), c.queuedAfter) << c.what;
        EXPECT_EQ(clock.rollbackToMs, c.marked ? 1080 : kQvNoRollback) << c.what;
        receiver.PlayEvents(1080);
        ASSERT_EQ(receiver.played.size(), c.sent.size()) << c.what;
        for (std::size_t i = 0; i < c.sent.size(); ++i) EXPECT_EQ(receiver.played[i].first, c.sent[i].first) << c.what;
    }
}

TEST(HumanInputEvents, ABlockWithoutEventsDeletesTheQueuedOnesOfItsRange) {
    TestInput sender, receiver;
    qvNetRollbackClock clock;
    receiver.BindSession(&clock, nullptr);
    sender.StartHistory(1000);
    receiver.StartHistory(1000);
    Fill(sender, 1000, 6);
    receiver.QueueEvent(1120, 2, nullptr, 0);
    receiver.QueueEvent(1080, 2, nullptr, 0);
    receiver.QueueEvent(1400, 2, nullptr, 0);  // outside the block
    Buffer buffer;
    ASSERT_TRUE(sender.WriteControlsBlock(&buffer.stream, 1000, 6));
    qvBitStream r = buffer.Reader();
    ASSERT_TRUE(receiver.ReadControlsBlock(&r, false, false));
    EXPECT_EQ(receiver.GetEventQueue().Size(), 1u);
    EXPECT_EQ(clock.rollbackToMs, 1000) << "the records of frame 1000 on are new to the receiver";
}

TEST(HumanInputWire, CutOrForgedBlocksStoreNothing) {
    TestInput sender;
    sender.StartHistory(1000);
    Fill(sender, 1000, 12);
    std::vector<std::uint8_t> payload(40, 0xAB);
    // An event near the end of both blocks, so the records in front of it can be decoded before
    // the cut is noticed.
    sender.QueueEvent(1400, 3, payload.data(), static_cast<int>(payload.size()));
    Buffer update, full;
    ASSERT_TRUE(sender.WriteControlsUpdate(&update.stream, 1440, 0));
    ASSERT_TRUE(sender.WriteControlsBlock(&full.stream, 1000, 12));

    for (bool isUpdate : {true, false}) {
        Buffer& b = isUpdate ? update : full;
        const std::uint32_t used = qv_BitStream_BytesUsed(&b.stream);
        for (std::uint32_t cut : {1u, used / 2, used - 2}) {
            TestInput receiver;
            receiver.StartHistory(1000);
            qvBitStream r;
            // The bytes past the cut are still there; the length given to the stream is what has
            // to stop the reader.
            qv_BitStream_Init(&r, b.bytes.data(), cut);
            const bool read = isUpdate ? receiver.ReadControlsUpdate(&r, 1440) : receiver.ReadControlsBlock(&r, false, false);
            EXPECT_FALSE(read) << (isUpdate ? "update" : "full") << " cut to " << cut;
            // All or nothing: a block that fails late must not leave its first records or events
            // behind.
            EXPECT_FALSE(receiver.HasHistory());
            EXPECT_EQ(receiver.GetEventQueue().Size(), 0u);
        }
    }

    // A count field of 0 and an event whose 12-bit length passes the bits left.
    Buffer zero;
    qv_BitStream_WriteBits(&zero.stream, 1000, 32);
    // A full block sends the count itself, so 0 would be a block without records. The update's
    // field holds the count less one and has no such case.
    qv_BitStream_WriteBits(&zero.stream, 0, 8);
    qvBitStream r = zero.Reader();
    TestInput receiver;
    receiver.StartHistory(1000);
    EXPECT_FALSE(receiver.ReadControlsBlock(&r, false, false));
    Buffer longEvent;
    // Built by hand in the order the reader takes it: start time, count, header, events flag,
    // record flag and bytes, then the event's flag, type and length.
    qv_BitStream_WriteBits(&longEvent.stream, 1000, 32);
    qv_BitStream_WriteBits(&longEvent.stream, 1, 8);
    qv_BitStream_WriteBits(&longEvent.stream, kHeaderMarker, 3);
    qv_BitStream_WriteBit(&longEvent.stream, true);  // events
    qv_BitStream_WriteBit(&longEvent.stream, false);
    qv_BitStream_WriteBuffer(&longEvent.stream, MakeRecord(1).bytes.data(), 40);
    qv_BitStream_WriteBit(&longEvent.stream, true);
    qv_BitStream_WriteBits(&longEvent.stream, 2, 4);
    qv_BitStream_WriteBits(&longEvent.stream, 4000, 12);
    r = longEvent.Reader();
    EXPECT_FALSE(receiver.ReadControlsBlock(&r, false, false));
    EXPECT_TRUE(r.overflow);
    EXPECT_FALSE(receiver.HasHistory());
}

TEST(HumanInputWire, ABlockAtTheTopOfTheTimeRangeTruncatesWithoutOverflow) {
    // The start time is the sender's: a block whose last frame is less than the event drop window below the
    // top of the 32-bit range is read, stored and truncated after like any other.
    const std::int32_t start = INT32_MAX - 1000 - 5 * kFrame;
    TestInput sender, receiver;
    sender.StartHistory(start);
    receiver.StartHistory(start);
    Fill(sender, start, 6);
    const std::int32_t last = start + 5 * kFrame;
    receiver.QueueEvent(last + kFrame, 2, nullptr, 0);  // after the block: dropped by the truncation
    Buffer buffer;
    ASSERT_TRUE(sender.WriteControlsBlock(&buffer.stream, start, 6));
    qvBitStream r = buffer.Reader();
    // Both flags are set here, unlike in the other reads: the read then also truncates after the
    // block, which drops the event one frame behind it.
    ASSERT_TRUE(receiver.ReadControlsBlock(&r, true, true));
    EXPECT_EQ(receiver.GetLatestTime(), last);
    EXPECT_EQ(Read(receiver, last).bytes, MakeRecord(5).bytes);
    EXPECT_EQ(receiver.GetEventQueue().Size(), 0u);
}

TEST(HumanInputWire, AGapIsFilledByTheHostAndRequestedByAClient) {
    TestInput sender;
    sender.StartHistory(1000);
    Fill(sender, 1000, 40);  // latest 2560
    Buffer b;
    ASSERT_TRUE(sender.WriteControlsUpdate(&b.stream, 2560, 0));  // frames 2280 .. 2560

    for (bool host : {true, false}) {
        TestInput receiver;
        TestLink link;
        link.host = host;
        qvNetRollbackClock clock;
        receiver.BindSession(&clock, &link);
        receiver.StartHistory(1000);
        // Frames 1120 to 2240, 29 of them, are missing between this and the update's first frame
        // 2280.
        Fill(receiver, 1000, 3);  // latest 1080
        qvBitStream r = b.Reader();
        ASSERT_TRUE(receiver.ReadControlsUpdate(&r, 2560));
        if (host) {
            EXPECT_EQ(receiver.GetLatestTime(), 2560);
            // The host's own fill is final up to 2240; the received frames from 2280 on are not
            // confirmed.
            EXPECT_EQ(receiver.GetConfirmedTime(), 2240);
            ASSERT_EQ(link.overrides.size(), 1u);
            EXPECT_EQ(link.overrides[0], std::make_pair(1120, 2240));
            EXPECT_TRUE(SameRecord(Read(receiver, 2400), MakeRecord(35)));
            EXPECT_TRUE(link.requests.empty());
        } else {
            // The timeline takes just the next frame, 1120, so records from 2280 on cannot be
            // stored until the gap is closed.
            EXPECT_EQ(receiver.GetLatestTime(), 1080) << "decoded, not stored";
            EXPECT_EQ(link.requests, std::vector<std::int32_t>{1120});
            r = b.Reader();
            receiver.ReadControlsUpdate(&r, 2560);
            EXPECT_EQ(link.requests.size(), 1u) << "one request outstanding at a time";
        }
    }

    // An offset that would leave more than 1500 frames to fill is neither filled nor stored.
    TestInput receiver;
    TestLink link;
    link.host = true;
    receiver.BindSession(nullptr, &link);
    receiver.StartHistory(1000);
    Fill(receiver, 1000, 3);
    qvBitStream r = b.Reader();
    // The offset puts the block's first frame at 82280, which leaves 2029 frames from 1120 to
    // fill. The block is well formed, so the read still returns true.
    ASSERT_TRUE(receiver.ReadControlsUpdate(&r, 2560 + 2000 * kFrame));
    EXPECT_EQ(receiver.GetLatestTime(), 1080);
    EXPECT_TRUE(link.overrides.empty());
}

// The owner streams its controls every two frames to a follower over a lossy channel; the follower asks
// for what it missed and the owner answers with patches. Afterwards both timelines are equal.
TEST(HumanInputStream, ALossyStreamConvergesThroughRequestsAndPatches) {
    for (int lossPercent : {0, 10, 30}) {
        TestInput owner, follower;
        TestLink followerLink;
        qvNetRollbackClock clock;
        follower.BindSession(&clock, &followerLink);
        owner.StartHistory(1000);
        follower.StartHistory(1000);
        // A fixed seed for each loss rate, so a run can be repeated with the same updates lost.
        std::mt19937 random(1234u + static_cast<unsigned>(lossPercent));
        std::uniform_int_distribution<int> percent(0, 99);
        int lost = 0;
        const int frames = 400;
        for (int i = 0; i < frames; ++i) {
            const std::int32_t t = 1000 + i * kFrame;
            owner.current = MakeRecord(i / 3);  // held for three frames, as a driver's inputs are
            // The type stays below 16 because it travels in 4 bits. The event goes in before the
            // capture of the same frame.
            if (i % 11 == 0) {
                const std::uint8_t event[2] = {static_cast<std::uint8_t>(i), 7};
                owner.QueueEvent(t, i % 16, event, 2);
            }
            owner.CaptureControls(t);
            // Frame 399 is odd and goes out by the first condition; the second matters when frames
            // is odd and the last index even.
            if (i % 2 == 1 || i == frames - 1) {
                Buffer b;
                ASSERT_TRUE(owner.WriteControlsUpdate(&b.stream, t, 1));
                // Draws are 0 to 99, so a loss of 10 drops the values 0 to 9 and a loss of 0 drops
                // none.
                if (percent(random) < lossPercent) {
                    ++lost;
                } else {
                    qvBitStream r = b.Reader();
                    ASSERT_TRUE(follower.ReadControlsUpdate(&r, t));
                }
            }
            // Requests travel without loss (they are guaranteed).
            for (std::int32_t from : followerLink.requests) {
                Buffer patch;
                ASSERT_TRUE(owner.WriteControlsBlock(&patch.stream, from, 32));
                qvBitStream r = patch.Reader();
                ASSERT_TRUE(follower.ReadControlsBlock(&r, false, false));
            }
            followerLink.requests.clear();
        }
        if (lossPercent > 0) {
            EXPECT_GT(lost, 0);
        }
        // Equal just when the last update arrives, since nothing after it would reveal the loss.
        ASSERT_EQ(follower.GetLatestTime(), owner.GetLatestTime()) << lossPercent << "% lost";
        for (int i = 0; i < frames; ++i) {
            const std::int32_t t = 1000 + i * kFrame;
            ASSERT_TRUE(SameRecord(Read(follower, t), Read(owner, t))) << lossPercent << "% lost, frame " << t;
            // Cleared so that the comparison covers this frame's events alone, with their types,
            // bytes and order.
            owner.played.clear();
            follower.played.clear();
            owner.PlayEvents(t);
            follower.PlayEvents(t);
            ASSERT_EQ(follower.played, owner.played) << lossPercent << "% lost, frame " << t;
        }
    }
}

}  // namespace
}  // namespace qv_human_input_test
