// The action-replay recorder: rings, the commit layout, staging buffers, session types, the memory
// diagnostics and recording from many threads.
#include "replay_TestSupport.h"

#include "engine/system/diag/qv_Log.h"
#include "tests/support/system/log_capture.h"

#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {
using namespace qv_replay_test;

// ---- Rings ------------------------------------------------------------------------------------------

TEST_F(ReplayTest, RingChoicesAndStates) {
    EXPECT_EQ(qv_AR_AllocateRing(3), 0);
    EXPECT_EQ(qv_AR_GetRingSize(), 1000000u);
    // The states seen in this test are 0 for off, 1 for no ring, 2 for stopped, 3 for suspended
    // and 4 for recording. Allocating a ring goes straight to 4, so events can be recorded without
    // a further call.
    EXPECT_EQ(qv_AR_GetState(), 4);

    EXPECT_EQ(qv_AR_AllocateRing(1), 0);
    EXPECT_EQ(qv_AR_GetRingSize(), 10000u);
    EXPECT_EQ(qv_AR_AllocateRing(2), 0);
    EXPECT_EQ(qv_AR_GetRingSize(), 100000u);
    // Choices 1, 2 and 3 select preset sizes, while 1024 is taken as a size in bytes. The layout
    // tests rely on this when they ask for rings of 64, 96 or 100 bytes.
    EXPECT_EQ(qv_AR_AllocateRing(1024), 0);
    EXPECT_EQ(qv_AR_GetRingSize(), 1024u);

    // A refused choice does not keep the old ring: the 1024-byte ring from above is gone, the size
    // reads 0, and recording cannot be resumed until another allocation succeeds.
    EXPECT_EQ(qv_AR_AllocateRing(4), kQvARErrNoRingAllocated);
    EXPECT_EQ(qv_AR_GetState(), 1);
    EXPECT_EQ(qv_AR_GetRingSize(), 0u);
    EXPECT_EQ(qv_AR_ClearRing(), kQvARErrNotRecording);
    EXPECT_EQ(qv_AR_ReleaseRing(), kQvARErrNotRecording);
    EXPECT_EQ(qv_AR_SetStateRecording(), kQvARErrNotRecording);
    EXPECT_EQ(qv_AR_AllocateRing(0), kQvARErrRingChoiceZero);

    EXPECT_EQ(qv_AR_AllocateRing(2), 0);
    EXPECT_EQ(qv_AR_SetStateStopped(), 0);
    EXPECT_EQ(qv_AR_GetState(), 2);
    EXPECT_EQ(qv_AR_SetStateSuspended(), 0);
    EXPECT_EQ(qv_AR_GetState(), 3);
    EXPECT_FALSE(qv_AR_IsRecording());
    EXPECT_EQ(qv_AR_SetStateRecording(), 0);
    EXPECT_TRUE(qv_AR_IsRecording());
    EXPECT_EQ(qv_AR_ReleaseRing(), 0);
    EXPECT_EQ(qv_AR_GetState(), 1);

    // Printing the diagnostics also turns the recorder off, even with the ring already released.
    // From state 0 a new ring, a second print and a new session type are all refused, so this has
    // to come last in the test.
    qv_AR_PrintMemoryDiagnostics();
    EXPECT_EQ(qv_AR_GetState(), 0);
    EXPECT_EQ(qv_AR_AllocateRing(3), kQvARErrOff);
    EXPECT_EQ(qv_AR_PrintMemoryDiagnostics(), kQvARErrOff);
    EXPECT_EQ(qv_AR_RegisterSessionType(4, nullptr, nullptr, nullptr, 0, 0, nullptr, "late", 0), nullptr);
}

// ---- Commit layout ------------------------------------------------------------------------------------

// Reads the ring with its own understanding of the block format: every block of one item of a known
// payload size and no object. Returns the ids of the blocks from the oldest to the newest.
std::vector<int> WalkIndependently(const std::map<int, int>& payload_by_slot, std::string* error) {
    const qvARRingView view = qv_AR_GetRingView();
    std::vector<int> ids;
    for (const std::uint8_t* at = view.tail; at;) {
        std::uint16_t slot, count;
        // A block header takes 8 bytes: the previous block's length in bytes 0 to 3, the slot in 4
        // and 5, the item count in 6 and 7. The fields are copied out so that the reads do not
        // depend on alignment.
        std::memcpy(&slot, at + 4, 2);
        std::memcpy(&count, at + 6, 2);
        const auto size = payload_by_slot.find(slot);
        if (size == payload_by_slot.end() || count != 1) {
            *error = "unknown block";
            break;
        }
        const int length = 8 + size->second;
        ids.push_back(PayloadId(at + 8));
        const std::uint8_t* next = at + length;
        std::int32_t back;
        // A block's length is stored in the word just after it, where the next header starts. It
        // is read before the head test, so the word at the head must be valid too, even when the
        // head is at the end of the ring.
        std::memcpy(&back, next, 4);
        if (back != length) *error = "back length " + std::to_string(back) + " after a block of " + std::to_string(length);
        if (next > view.end) *error = "block past the end";
        // The head must be tested before the wrap limit because the two can be equal. With six
        // 16-byte blocks in 96 bytes both are at offset 96, and testing the wrap limit first would
        // send the walk round again until the bound of 1000 ids stopped it.
        if (next == view.head) break;
        if (next == view.wrap_limit) next = view.base;
        at = next;
        if (ids.size() > 1000) {
            *error = "no end";
            break;
        }
    }
    return ids;
}

// Payload sizes leave out the 8-byte header, so a payload of 20 occupies 28 bytes. The offsets and
// the block count describe the ring after the last payload; the loop checks the steps in between.
struct LayoutCase {
    const char* name;
    int ring_bytes;
    std::vector<int> payloads;  // one block of one item each
    int tail, head, wrap_limit;  // offsets from base after the last block
    int blocks;                  // blocks left in the ring
};

TEST_F(ReplayTest, CommitLayout) {
    // In the third case six 16-byte blocks reach offset 96 and a seventh would end at 112, past
    // 100. The wrap limit becomes 96 and the block goes to 0..16 over the first one. The second
    // block starts at 16, exactly the new head, and is evicted too, since a tail equal to the head
    // would end a walk before its first block. That leaves the tail at 32 and 5 blocks.
    const LayoutCase cases[] = {
        {"the first block becomes the tail", 100, {8}, 0, 16, 100, 1},
        {"a block ending at the end does not wrap", 96, {8, 8, 8, 8, 8, 8}, 0, 96, 96, 6},
        {"a wrapped block ending on the tail evicts it", 100, {8, 8, 8, 8, 8, 8, 8}, 32, 16, 96, 5},
        {"mixed sizes wrap", 64, {20, 12, 4, 20}, 48, 28, 60, 2},
        {"evicting past the wrap limit returns the tail to base", 64, {20, 20, 4, 12}, 0, 32, 32, 2},
        {"a wrap with the tail above the head drops everything", 64, {28, 12, 4, 52}, 0, 60, 60, 1},
    };
    std::map<int, qvARSessionType*> types;  // by payload size
    std::map<int, int> payload_by_slot;
    for (int size : {4, 8, 12, 20, 28, 52}) {
        types[size] = qv_AR_RegisterSessionType(size, nullptr, nullptr, nullptr, kQvARNoObject, 0, nullptr, "fixed", 0);
        payload_by_slot[types[size]->slot] = size;
    }
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(qv_AR_AllocateRing(c.ring_bytes), 0);
        std::vector<std::uint8_t> payload(64, 0);
        for (std::size_t i = 0; i < c.payloads.size(); ++i) {
            const int id = static_cast<int>(i);
            // Each payload starts with its own index. The last id in the walk must therefore be
            // the block just written, and steps of one between neighbours show that eviction took
            // blocks from the old end only.
            std::memcpy(payload.data(), &id, 4);
            ASSERT_EQ(qv_AR_RecordEvent(types[c.payloads[i]], nullptr, payload.data()), 0);
            std::string error;
            const std::vector<int> ids = WalkIndependently(payload_by_slot, &error);
            ASSERT_EQ(error, "") << "after block " << i;
            ASSERT_FALSE(ids.empty());
            EXPECT_EQ(ids.back(), id);
            for (std::size_t k = 1; k < ids.size(); ++k) EXPECT_EQ(ids[k], ids[k - 1] + 1);
            // The recorder's own forward walk agrees.
            const qvARRingView view = qv_AR_GetRingView();
            int blocks = 0;
            // The cursor starts on the oldest block and steps forward until it is live, which must
            // take as many steps as the independent walk found blocks, including across a wrap.
            qv_AR_SetCursor(view.tail);
            while (!qv_AR_CursorAtLive()) {
                ++blocks;
                qv_AR_CursorForward();
            }
            EXPECT_EQ(blocks, static_cast<int>(ids.size()));
        }
        const qvARRingView view = qv_AR_GetRingView();
        // The fifth case records blocks of 28, 28, 12 and 20 bytes. The third would end at 68, so
        // it wraps to 0..12 with the limit at 56. The fourth fills 12..32 and evicts the block at
        // 28. The tail would then stand at 56, the wrap limit, so it returns to 0 and the limit
        // drops to the head at 32.
        EXPECT_EQ(view.tail - view.base, c.tail);
        EXPECT_EQ(view.head - view.base, c.head);
        // In the sixth case a 60-byte block arrives with the head at 12 and the tail at 36. It
        // does not fit behind the head, so it starts at 0 and both remaining blocks are dropped,
        // which leaves one block and a limit of 60.
        EXPECT_EQ(view.wrap_limit - view.base, c.wrap_limit);
        std::string error;
        EXPECT_EQ(static_cast<int>(WalkIndependently(payload_by_slot, &error).size()), c.blocks);
    }
}

TEST_F(ReplayTest, BlockLargerThanTheRingIsRefusedAndChangesNothing) {
    ASSERT_EQ(qv_AR_AllocateRing(64), 0);
    qvARSessionType* small = qv_AR_RegisterSessionType(8, nullptr, nullptr, nullptr, kQvARNoObject, 0, nullptr, "s", 0);
    // Header and payload come to 8 + 60 = 68 bytes, more than the whole ring, so eviction could
    // never make room. The refusal has to come before any eviction, or the small block would be
    // lost for nothing.
    qvARSessionType* huge = qv_AR_RegisterSessionType(60, nullptr, nullptr, nullptr, kQvARNoObject, 0, nullptr, "h", 0);
    const std::uint8_t payload[64] = {7};
    ASSERT_EQ(qv_AR_RecordEvent(small, nullptr, payload), 0);
    const qvARRingView before = qv_AR_GetRingView();
    EXPECT_EQ(qv_AR_RecordEvent(huge, nullptr, payload), kQvARErrFull);
    const qvARRingView after = qv_AR_GetRingView();
    EXPECT_EQ(after.head, before.head);
    EXPECT_EQ(after.tail, before.tail);
    EXPECT_EQ(huge->items_recorded, 0u);
    // The refused commit gave its staging buffer back.
    std::vector<qvARStagingBuffer*> owned;
    // Taking every buffer at once exposes a leak: had the refused commit kept its buffer, the last
    // call here would return null.
    for (int i = 0; i < kQvARStagingBuffers; ++i) owned.push_back(qv_AR_BeginRecord(small));
    EXPECT_NE(owned.back(), nullptr);
    for (qvARStagingBuffer* b : owned) qv_AR_CommitRecord(b);
}

// ---- Staging buffers and session types --------------------------------------------------------------

TEST_F(ReplayTest, StagingBuffersRunOut) {
    qvARSessionType* type = CounterType(1);
    std::vector<qvARStagingBuffer*> owned;
    for (int i = 0; i < kQvARStagingBuffers; ++i) {
        owned.push_back(qv_AR_BeginRecord(type));
        ASSERT_NE(owned.back(), nullptr);
    }
    EXPECT_EQ(qv_AR_BeginRecord(type), nullptr);
    Counter counter;
    EXPECT_EQ(Record(type, &counter, 1), kQvARErrNoStagingBuffer);

    // An empty commit writes nothing and frees its buffer.
    const qvARRingView before = qv_AR_GetRingView();
    EXPECT_EQ(qv_AR_CommitRecord(owned.back()), 0);
    EXPECT_EQ(qv_AR_GetRingView().head, before.head);
    EXPECT_EQ(type->items_recorded, 0u);
    EXPECT_EQ(Record(type, &counter, 1), 0);

    // A commit refused because recording stopped gives its buffer back too.
    qv_AR_RecordSwitchOff();
    // The last entry was committed above and no longer belongs to this test, so the loop stops one
    // short of it. Taking every buffer again afterwards works only if each refused commit returned
    // its own.
    for (std::size_t i = 0; i + 1 < owned.size(); ++i) EXPECT_EQ(qv_AR_CommitRecord(owned[i]), kQvARErrNotRecording);
    qv_AR_RecordSwitchOn();
    for (int i = 0; i < kQvARStagingBuffers; ++i) {
        qvARStagingBuffer* buffer = qv_AR_BeginRecord(type);
        ASSERT_NE(buffer, nullptr) << i;
        owned[static_cast<std::size_t>(i)] = buffer;
    }
    for (qvARStagingBuffer* b : owned) qv_AR_CommitRecord(b);
    EXPECT_EQ(qv_AR_CommitRecord(nullptr), kQvARErrNotRecording);
    EXPECT_EQ(qv_AR_AddItem(nullptr, nullptr, nullptr), kQvARErrNotRecording);
}

TEST_F(ReplayTest, ItemLimits) {
    // Zero-byte items without objects: only the item count limits a buffer.
    qvARSessionType* empty = qv_AR_RegisterSessionType(0, nullptr, nullptr, nullptr, kQvARNoObject, 0, nullptr, "e", 0);
    qvARStagingBuffer* buffer = qv_AR_BeginRecord(empty);
    ASSERT_NE(buffer, nullptr);
    for (std::uint32_t i = 0; i < kQvARMaxItemsPerBlock; ++i) ASSERT_EQ(qv_AR_AddItem(buffer, nullptr, nullptr), 0);
    EXPECT_EQ(qv_AR_AddItem(buffer, nullptr, nullptr), kQvARErrFull);
    EXPECT_EQ(qv_AR_CommitRecord(buffer), 0);
    EXPECT_EQ(empty->items_recorded, kQvARMaxItemsPerBlock);

    // An item larger than a staging buffer is refused and nothing is written.
    qvARSessionType* big = qv_AR_RegisterSessionType(kStagingBytes, nullptr, nullptr, nullptr, 0, 0, nullptr, "b", 0);
    // The payload alone fills a staging buffer, and without kQvARNoObject the item carries its
    // object as well, so not even one item fits. The call has to report that instead of committing
    // an empty block.
    const qvARRingView before = qv_AR_GetRingView();
    std::vector<std::uint8_t> payload(kStagingBytes, 1);
    EXPECT_EQ(qv_AR_RecordEvent(big, nullptr, payload.data()), kQvARErrFull);
    EXPECT_EQ(qv_AR_GetRingView().head, before.head);
    EXPECT_EQ(big->items_recorded, 0u);
}

TEST_F(ReplayTest, MissingPayloadRecordsZeros) {
    qvARSessionType* type = qv_AR_RegisterSessionType(8, nullptr, nullptr, nullptr, kQvARNoObject, 0, nullptr, "z", 0);
    const std::uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(qv_AR_RecordEvent(type, nullptr, ones), 0);  // the staging buffer now holds 0xFF bytes
    qvARStagingBuffer* buffer = qv_AR_BeginRecord(type);
    ASSERT_EQ(qv_AR_AddItem(buffer, nullptr, nullptr), 0);
    // The head is read before the commit because the next block starts there. That holds only
    // while the block does not wrap, as in this nearly empty ring.
    const std::uint8_t* block = qv_AR_GetRingView().head;
    ASSERT_EQ(qv_AR_CommitRecord(buffer), 0);
    const std::uint8_t zeros[8] = {};
    EXPECT_EQ(std::memcmp(block + 8, zeros, 8), 0);
}

TEST_F(ReplayTest, SessionTypeNamesSlotsAndLimits) {
    qvARSessionType* anonymous = qv_AR_RegisterSessionType(3, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 0);
    ASSERT_NE(anonymous, nullptr);
    EXPECT_STREQ(anonymous->name, "[anonymous]");
    EXPECT_EQ(anonymous->item_size, 4u);  // rounded up to 4
    const std::string forty(40, 'n');
    qvARSessionType* long_name = qv_AR_RegisterSessionType(4, nullptr, nullptr, nullptr, 0, 0, nullptr, forty.c_str(), 0);
    EXPECT_EQ(std::string(long_name->name), std::string(31, 'n'));
    EXPECT_EQ(qv_AR_FirstSessionType(), long_name);  // newest first

    // With an empty ring the slot is freed at once and reused; the high-water mark stays.
    const int slot = anonymous->slot;
    const int high_water = qv_AR_GetSessionSlotHighWater();
    const int count = qv_AR_GetSessionTypeCount();
    EXPECT_EQ(qv_AR_UnregisterSessionType(anonymous), 0);
    EXPECT_EQ(qv_AR_GetSessionTypeCount(), count - 1);
    EXPECT_EQ(qv_AR_GetSessionSlotHighWater(), high_water);
    qvARSessionType* again = qv_AR_RegisterSessionType(4, nullptr, nullptr, nullptr, 0, 0, nullptr, "again", 0);
    EXPECT_EQ(again->slot, slot);
    EXPECT_EQ(qv_AR_GetSessionSlotHighWater(), high_water);

    EXPECT_EQ(qv_AR_UnregisterSessionType(nullptr), kQvARErrNullArgument);
    qvARSessionType stranger{};
    // The slot matches a live type, so the refusal shows that a type is recognised by its address
    // and not by the slot it claims.
    stranger.slot = again->slot;
    EXPECT_EQ(qv_AR_UnregisterSessionType(&stranger), kQvARErrNullArgument);

    // Initialising again frees every type and says so through the generation its holders compare.
    const std::uint32_t generation = qv_AR_GetGeneration();
    ASSERT_EQ(qv_AR_Initialise(kStagingBytes, kRingBytes), 0);
    EXPECT_NE(qv_AR_GetGeneration(), generation);

    // 256 slots in all.
    while (qv_AR_GetSessionTypeCount() < kQvARSessionSlots) {
        ASSERT_NE(qv_AR_RegisterSessionType(4, nullptr, nullptr, nullptr, 0, 0, nullptr, "filler", 0), nullptr);
    }
    EXPECT_EQ(qv_AR_RegisterSessionType(4, nullptr, nullptr, nullptr, 0, 0, nullptr, "one too many", 0), nullptr);
}

// A size callback for payloads whose first word is their own length in bytes. A null payload gives
// 0 instead of being read.
int SizeFromFirstWord(const void*, const void* payload) { return payload ? PayloadId(payload) : 0; }

TEST_F(ReplayTest, UnregisteredTypeKeepsTheRingWalkable) {
    qvARSessionType* variable =
        qv_AR_RegisterSessionType(0, SizeFromFirstWord, nullptr, nullptr, kQvARNoObject, 0, nullptr, "v", 0);
    qvARSessionType* fixed = qv_AR_RegisterSessionType(4, nullptr, nullptr, nullptr, kQvARNoObject, 0, nullptr, "f", 0);
    const int twelve[3] = {12, 0, 0};
    ASSERT_EQ(qv_AR_RecordEvent(variable, nullptr, twelve), 0);
    ASSERT_EQ(qv_AR_RecordEvent(fixed, nullptr, twelve), 0);
    const int slot = variable->slot;
    ASSERT_EQ(qv_AR_UnregisterSessionType(variable), 0);

    const qvARRingView view = qv_AR_GetRingView();
    // The step over the first block needs its length, which came from the callback of a type that
    // is now unregistered. It must still give 8 bytes of header plus 12 of payload.
    const std::uint8_t* second = qv_AR_NextBlock(view.tail);
    ASSERT_EQ(second, view.tail + 8 + 12);
    EXPECT_EQ(qv_AR_BlockSlot(second), fixed->slot);
    // The retired slot is not handed out while its blocks may remain, and is once the ring is cleared.
    EXPECT_NE(qv_AR_RegisterSessionType(4, nullptr, nullptr, nullptr, 0, 0, nullptr, "n", 0)->slot, slot);
    ASSERT_EQ(qv_AR_ClearRing(), 0);
    EXPECT_EQ(qv_AR_RegisterSessionType(4, nullptr, nullptr, nullptr, 0, 0, nullptr, "m", 0)->slot, slot);
}

// ---- Memory diagnostics -------------------------------------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(ReplayTest, MemoryDiagnosticsTable) {
    qvARSessionType* counter = CounterType(1, 0, "Counter");
    Counter object;
    ASSERT_EQ(Record(counter, &object, 1), 0);
    qvARStagingBuffer* buffer = qv_AR_BeginRecord(counter);
    int id = 2;
    qv_AR_AddItem(buffer, &object, &id);
    qv_AR_AddItem(buffer, &object, &id);
    ASSERT_EQ(qv_AR_CommitRecord(buffer), 0);
    // Two blocks are expected, one with a single item and one with two, so the header is counted
    // twice but the items three times. If an object took 8 bytes, an item would be 12 and the
    // total 20 + 32 = 52. The table shows 4 as the item size, without the object.
    const int item = 4 + static_cast<int>(kQvARObjectBytes);
    const int gross = (8 + item) + (8 + 2 * item);

    qv_test::LogCapture log;
    qv_LogChannel_Enable(kQvLogChannelReplay);
    EXPECT_EQ(qv_AR_PrintMemoryDiagnostics(), 0);
    qv_LogChannel_Disable(kQvLogChannelReplay);
    EXPECT_EQ(qv_AR_GetState(), 0);
    EXPECT_EQ(qv_AR_FirstSessionType(), nullptr);

    char expected_counter[128], expected_sum[128];
    // The columns and the spaces between them add up to 32 + 1 + 10 + 1 + 8 + 1 + 10 = 63, the
    // width of the rules. The sum is padded by 53 to stand under the last column.
    std::snprintf(expected_counter, sizeof expected_counter, "%-32s %10i %8i %10i", "Counter", 4, 3, gross);
    std::snprintf(expected_sum, sizeof expected_sum, "%53s%10i", "", gross);
    // Types are listed newest first, and those with nothing recorded still get a row.
    const std::vector<std::string> expected = {
        "ACTION REPLAY MEMORY DIAGNOSTICS",
        std::string(63, '='),
        "session_type" + std::string(21, ' ') + "chunk_size" + std::string(2, ' ') + "nchunks" + " " + "gross_data",
        "",
        expected_counter,
        std::string("DynRigGeneral") + std::string(19, ' ') + " " + "         0        0          0",
        std::string("FRAME_BOUNDARY") + std::string(18, ' ') + " " + "         8        0          0",
        "",
        expected_sum,
        std::string(63, '='),
    };
    EXPECT_EQ(Lines(log.Lines()), expected);

    // Without the flag nothing is printed, and the types are freed all the same.
    qv_AR_Construct();
    ASSERT_EQ(qv_AR_Initialise(kStagingBytes, kRingBytes), 0);
    const std::string before = log.Lines();
    EXPECT_EQ(qv_AR_PrintMemoryDiagnostics(), 0);
    EXPECT_EQ(log.Lines(), before);
    EXPECT_EQ(qv_AR_FirstSessionType(), nullptr);
    ASSERT_EQ(qv_AR_Initialise(kStagingBytes, kRingBytes), 0);  // for TearDown
}

// ---- Recording from many threads ------------------------------------------------------------------------

int VariableSize(const void*, const void* payload) { return PayloadId(payload); }

TEST_F(ReplayTest, ManyThreadsRecordWhileFramesAreMarked) {
    ASSERT_EQ(qv_AR_AllocateRing(3), 0);
    qvARSessionType* types[4] = {
        qv_AR_RegisterSessionType(4, nullptr, nullptr, nullptr, 0, 0, nullptr, "t4", 0),
        qv_AR_RegisterSessionType(16, nullptr, nullptr, nullptr, kQvARNoObject, 0, nullptr, "t16", 0),
        qv_AR_RegisterSessionType(36, nullptr, nullptr, nullptr, 0, 0, nullptr, "t36", 0),
        qv_AR_RegisterSessionType(0, VariableSize, nullptr, nullptr, 0, 0, nullptr, "var", 0),
    };
    constexpr int kThreads = 8;
    constexpr int kItems = 10000;
    std::atomic<int> running{kThreads};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::uint8_t payload[40] = {};
            for (int i = 0; i < kItems; ++i) {
                // Type and size both follow from t + i. For t = 1 and i = 34 the sum is 35, giving
                // the variable type (35 % 4 = 3) and a size of 4 + 4 * 8 = 36. That is the largest
                // size, so the 40-byte payload covers every read.
                qvARSessionType* type = types[(t + i) % 4];
                const int size = 4 + 4 * ((t + i) % 9);
                std::memcpy(payload, &size, 4);
                int result;
                if (i % 3 == 0) {
                    qvARStagingBuffer* buffer = qv_AR_BeginRecord(type);
                    // Every third item takes the staged route and the others the single call, so
                    // both compete for the buffers. Running out of buffers counts as a failure,
                    // and the test accepts none.
                    result = buffer ? qv_AR_AddItem(buffer, &threads, payload) : -1;
                    if (buffer) result |= qv_AR_CommitRecord(buffer);
                } else {
                    result = qv_AR_RecordEvent(type, &threads, payload);
                }
                if (result != 0) failures.fetch_add(1);
            }
            running.fetch_sub(1);
        });
    }
    int boundaries = 0;
    while (running.load() > 0) {
        // Only successful boundaries are counted, as the total is compared with the type's own
        // counter after the threads have been joined.
        if (qv_AR_RecordFrameBoundary() == 0) ++boundaries;
        std::this_thread::yield();
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);

    std::uint32_t recorded = 0;
    for (qvARSessionType* type : types) recorded += type->items_recorded;
    EXPECT_EQ(recorded, static_cast<std::uint32_t>(kThreads * kItems));
    EXPECT_EQ(qv_AR_GetFrameBoundaryType()->items_recorded, static_cast<std::uint32_t>(boundaries));

    // Every block left in the ring parses, back lengths included, up to the head.
    const qvARRingView view = qv_AR_GetRingView();
    int blocks = 0;
    // Even without object bytes the blocks average about 27 bytes, so 80,000 of them come to some
    // 2.1 million bytes in a ring of 1,000,000. The ring has wrapped, and the walk starts at a
    // tail set by eviction.
    for (const std::uint8_t* at = view.tail; at != view.head;) {
        const std::uint8_t* next = qv_AR_NextBlock(at);
        ASSERT_NE(next, nullptr);
        ASSERT_LE(next, view.end);
        ASSERT_EQ(qv_AR_BackLength(next), next - at);
        ASSERT_EQ(qv_AR_BlockItemCount(at), 1);
        // As in the independent walk, a wrap limit that is also the head must end the walk and not
        // lead back to base.
        if (next == view.wrap_limit && next != view.head) next = view.base;
        at = next;
        ASSERT_LT(++blocks, 1000000);
    }
    EXPECT_GT(blocks, 0);
}

// A peak event is recorded once per animation time unless a larger value comes at that time.
TEST_F(ReplayTest, PeakEventsKeepOnlyTheLargestOfOneTime) {
    qvARSessionType* type = qv_AR_RegisterSessionType(4, nullptr, nullptr, nullptr, 0, 0, nullptr, "Peak", 500000);
    LiveFrame();
    // The 2 is recorded, the 1 is smaller, the second 2 is equal and so not larger, and the 3 is
    // recorded.
    const float values[] = {2.0f, 1.0f, 2.0f, 3.0f};
    for (float v : values) qv_AR_RecordPeakEvent(type, nullptr, &v);
    EXPECT_EQ(type->items_recorded, 2u) << "2, then only the larger 3 of the same time";
    LiveFrame();
    qv_AR_RecordPeakEvent(type, nullptr, &values[1]);
    EXPECT_EQ(type->items_recorded, 3u) << "a new time takes any value";
    EXPECT_EQ(qv_AR_RecordPeakEvent(type, nullptr, nullptr), kQvARErrNullArgument);
}

}  // namespace
