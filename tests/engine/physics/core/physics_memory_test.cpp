// The physics error report and the per-tick scratch memory.
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysScratch.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"

#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Covers the physics error report, the scratch memory and the joint record allocations. Scratch
// memory is a cursor moving between a base and a limit, with heap chunks added when a request does
// not fit and free lists that recycle row blocks by row count. It is set up either by
// qv_PhysScratch_Begin or by qv_PhysMemory_CreateHeapPools, and in these tests the chunk list is
// created before either and destroyed after it. This state is global, so fixtures build and tear
// it down around each test, and tests that install an error hook run in a child process.
std::string g_hook_log;
// Spells out a null message, so it can be told from an empty one: code 13 with "" logs "13:",
// while code 6 with null logs "6:(null)".
void LogHook(int code, const char* message) {
    g_hook_log = std::to_string(code) + ":" + (message ? message : "(null)");
}

struct ErrorCase {
    int code;
    const char* message;
    const char* text;       // the fatal error's text
    const char* hook;       // what the hook heard ("" without a hook)
};

// A fatal error is reported once per process: each case runs in a child, which compares what it saw.
TEST(PhysicsError, ReportsThroughTheHookThenTheFatalError) {
    // A message that is not null gives "code) message" even when it is empty, while a null message
    // gives the "Error = code" form. The last case has an empty hook text and therefore runs with
    // no hook installed.
    const ErrorCase cases[] = {
        {8, "Linear joint unknown", "8) Linear joint unknown\nqv_PhysMemory 151", "8:Linear joint unknown"},
        {13, "", "13) \nqv_PhysMemory 151", "13:"},
        {6, nullptr, "Error = 6\nqv_PhysMemory 153", "6:(null)"},
        {10, "Nan in physics", "10) Nan in physics\nqv_PhysMemory 151", ""},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.code);
        QV_RUN_IN_CHILD({
            qv_Physics_SetErrorHook(c.hook[0] ? LogHook : nullptr);
            std::string text;
            try {
                // The report has to throw. If it returned, text would stay empty and fail the
                // comparison that follows.
                qv_Physics_Error(c.code, c.message);
            } catch (const QV::FatalErrorException& e) {
                text = e.what();
            }
            EXPECT_EQ(text, c.text);
            EXPECT_EQ(g_hook_log, c.hook);
        });
    }
}

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_PhysScratch_CreateChunkList();
        qv_PhysScratch_Begin();
    }
    // Undoes the setup in reverse order, so the chunk list outlives the scratch memory that was
    // begun on top of it.
    void TearDown() override {
        qv_PhysScratch_End();
        qv_PhysScratch_DestroyChunkList();
    }
};

TEST_F(ScratchTest, CarvesTheStepBuffersThenTheFirstChunk) {
    // The step memory is one contiguous run: 300 contacts, two areas of 524288 bytes, then a base
    // chunk of 16384 bytes. The buffer size checked below is the sum of these parts.
    const std::size_t a = 300 * sizeof(qvPhysicsContact);
    ASSERT_NE(g_qvPhysStepBufferA, nullptr);
    EXPECT_EQ(g_qvPhysStepBufferB, g_qvPhysStepBufferA + a);
    EXPECT_EQ(g_qvPhysStepBufferC, g_qvPhysStepBufferB + 524288);
    EXPECT_EQ(qv_PhysScratch_Base(), g_qvPhysStepBufferC + 524288);
    EXPECT_EQ(qv_PhysScratch_Limit(), qv_PhysScratch_Base() + 16384);
    EXPECT_EQ(qv_PhysScratch_BufferSize(), a + 2 * 524288 + 16384);

    std::uint8_t* start = qv_PhysScratch_Current();
    // Claims are rounded up: asking for 3 bytes moves the cursor by 4.
    qv_PhysScratch_Advance(3);
    EXPECT_EQ(qv_PhysScratch_Current(), start + 4);
}

TEST_F(ScratchTest, LargeReservationsMoveToHeapChunksAndResetComesBack) {
    const std::uint64_t blocks_before = qv_Mem_BlocksInUse();
    // 20000 bytes cannot fit in the 16384-byte base chunk, so a heap chunk of exactly that size is
    // added. The reservation only makes room; the cursor reaches the limit once Advance claims the
    // bytes.
    auto* chunk = static_cast<std::uint8_t*>(qv_PhysScratch_Reserve(20000));
    EXPECT_EQ(qv_PhysScratch_ChunkCount(), 1u);
    EXPECT_EQ(qv_PhysScratch_Limit(), chunk + 20000);
    qv_PhysScratch_Advance(20000);
    EXPECT_EQ(qv_PhysScratch_Current(), qv_PhysScratch_Limit());

    // Reset takes both the cursor and the limit back to the base chunk, even though the cursor was
    // in a heap chunk.
    qv_PhysScratch_Reset();
    EXPECT_EQ(qv_PhysScratch_Current(), qv_PhysScratch_Base());
    EXPECT_EQ(qv_PhysScratch_Limit(), qv_PhysScratch_Base() + 16384);
    // Reserve hands out pointer-aligned memory.
    qv_PhysScratch_Advance(4);
    const auto aligned = reinterpret_cast<std::uintptr_t>(qv_PhysScratch_Reserve(16));
    EXPECT_EQ(aligned % alignof(void*), 0u);

    qv_PhysScratch_FreeChunks();
    EXPECT_EQ(qv_Mem_BlocksInUse(), blocks_before);
}

// An overrun is reported (error 6), and when the report returns the claim moves to a new chunk rather
// than past the end.
TEST(PhysicsScratch, OverrunIsReportedAndNeverWritesPastTheEnd) {
    // After 16000 of the 16384 bytes are claimed, 384 remain, so a claim of 1000 overruns.
    // Continuing after errors is switched on so that the report returns and the move to another
    // chunk can be observed. The hook captures nothing, which is why the reported code is a static
    // variable.
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        static int reported = 0;
        qv_Physics_SetErrorHook([](int code, const char*) { reported = code; });
        qv_PhysScratch_CreateChunkList();
        qv_PhysScratch_Begin();
        qv_PhysScratch_Advance(16000);
        std::uint8_t* end = qv_PhysScratch_Limit();
        qv_PhysScratch_Advance(1000);
        const bool moved = qv_PhysScratch_Current() < end || qv_PhysScratch_Current() > end + 1000 ||
                           qv_PhysScratch_ChunkCount() == 1;
        qv_PhysScratch_End();
        EXPECT_EQ(reported, 6);
        EXPECT_TRUE(moved) << "the claim went past the end of its chunk";
    });
}

// ---- Heap pools and per-row blocks ---------------------------------------------------------------------

class PoolsTest : public ::testing::Test {
protected:
    // The block count is taken after the chunk list exists and before the pools do, so it includes
    // the list but no pool memory.
    void SetUp() override {
        qv_PhysScratch_CreateChunkList();
        blocks_before = qv_Mem_BlocksInUse();
        qv_PhysMemory_CreateHeapPools();
    }
    // The count must be compared between the two destroy calls: the pools have to be gone, while
    // the chunk list, which was part of the first count, still has to be there.
    void TearDown() override {
        qv_PhysMemory_DestroyHeapPools();
        EXPECT_EQ(qv_Mem_BlocksInUse(), blocks_before) << "every pool and chunk freed";
        qv_PhysScratch_DestroyChunkList();
    }
    // A row coupling bodies a and b (b may be null: the world).
    static qvPhysicsContact Row(qvPhysicsObject* a, qvPhysicsObject* b, void* blockA, void* blockB) {
        // Value initialisation zeroes the fields that are not set here.
        qvPhysicsContact row{};
        row.bodyA = a;
        row.bodyB = b;
        row.blockA = blockA;
        row.blockB = blockB;
        return row;
    }
    std::uint64_t blocks_before = 0;
};

TEST_F(PoolsTest, TheHeapPoolsCarryTheRowArrayTwoWorkAreasAndABaseChunk) {
    ASSERT_NE(g_qvPhysStepBufferA, nullptr);
    ASSERT_NE(g_qvPhysStepBufferB, nullptr);
    ASSERT_NE(g_qvPhysStepBufferC, nullptr);
    EXPECT_EQ(qv_PhysScratch_Current(), qv_PhysScratch_Base());
    EXPECT_EQ(qv_PhysScratch_Limit(), qv_PhysScratch_Base() + 131072);
    // The base chunk is not part of the chunk count, which covers only chunks added later.
    EXPECT_EQ(qv_PhysScratch_ChunkCount(), 0u);
}

TEST_F(PoolsTest, ABlockGivenBackToItsHierarchysClassIsTakenAgain) {
    std::uint8_t* start = qv_PhysScratch_Current();
    void* block = qv_PhysMemory_TakeBlock(5);
    EXPECT_EQ(block, start);
    // 20 bytes, each block starting on the heap's alignment so that it can carry the list link.
    EXPECT_EQ(qv_PhysScratch_Current(), start + 32);
    std::uint8_t* here = qv_PhysScratch_Current();
    // A block for zero rows is simply the current cursor position and claims nothing.
    EXPECT_EQ(qv_PhysMemory_TakeBlock(0), here);
    EXPECT_EQ(qv_PhysScratch_Current(), here);

    qvPhysicsObject root, child;
    root.jointRowCount = 5;
    child.activeParent = &root;  // a body takes its hierarchy root's row count
    // The child's own row count is not set. The block is listed under 5 because the root's count
    // decides.
    qvPhysicsContact row = Row(&child, nullptr, block, nullptr);
    qv_PhysMemory_FreeRowBlocks(&row);
    EXPECT_EQ(row.blockA, nullptr);
    EXPECT_EQ(qv_PhysMemory_FreeListHead(5), block);
    // The first call cleared blockA, so the second finds nothing to give back. The empty list
    // after a single take confirms that the block was listed once.
    qv_PhysMemory_FreeRowBlocks(&row);  // freed twice: listed once
    EXPECT_EQ(qv_PhysMemory_TakeBlock(5), block);
    EXPECT_EQ(qv_PhysMemory_FreeListHead(5), nullptr);
    EXPECT_EQ(qv_PhysScratch_Current(), here) << "a listed block moves nothing";
}

TEST_F(PoolsTest, BlocksOfClassesWithoutAListAreDroppedNotPooled) {
    qvPhysicsObject big, one, zero;
    big.jointRowCount = 64;
    one.jointRowCount = 1;   // four bytes cannot hold the list link
    zero.jointRowCount = 0;
    std::vector<qvPhysicsContact> rows = {Row(&big, &one, qv_PhysMemory_TakeBlock(64), qv_PhysMemory_TakeBlock(1)),
                                          Row(&zero, nullptr, qv_PhysMemory_TakeBlock(0), nullptr)};
    // Blocks that go to no list still have their pointers cleared, on both sides of the row.
    qv_PhysMemory_FreeRowArrayBlocks(rows.data(), 2);
    for (const qvPhysicsContact& row : rows) {
        EXPECT_EQ(row.blockA, nullptr);
        EXPECT_EQ(row.blockB, nullptr);
    }
    // 63 is checked as well, which shows that the 64-row block was not filed under the
    // neighbouring count.
    for (int n : {0, 1, 63, 64}) EXPECT_EQ(qv_PhysMemory_FreeListHead(n), nullptr) << n;
    // A count of zero is accepted.
    qv_PhysMemory_FreeRowArrayBlocks(rows.data(), 0);
}

TEST_F(PoolsTest, ChunksAreAtLeast16384BytesAndFreeingThemEmptiesTheLists) {
    // Leaves 64 bytes in the base chunk, too few for the next reservation.
    qv_PhysScratch_Advance(131072 - 64);
    auto* big = static_cast<std::uint8_t*>(qv_PhysScratch_Reserve(20000));
    EXPECT_EQ(qv_PhysScratch_Limit(), big + 20000);
    // Leaves 32 bytes, so even a request for 100 needs another chunk, and that one gets the
    // minimum size of 16384.
    qv_PhysScratch_Advance(20000 - 32);
    auto* small = static_cast<std::uint8_t*>(qv_PhysScratch_Reserve(100));
    EXPECT_EQ(qv_PhysScratch_Limit(), small + 16384);
    EXPECT_EQ(qv_PhysScratch_ChunkCount(), 2u);
    // Asking for a chunk directly moves to a new one even though the current chunk still has room.
    qv_PhysMemory_NewChunk(100);
    EXPECT_EQ(qv_PhysScratch_Limit(), qv_PhysScratch_Current() + 16384);

    qvPhysicsObject body;
    body.jointRowCount = 7;
    qvPhysicsContact row = Row(&body, nullptr, qv_PhysMemory_TakeBlock(7), nullptr);
    qv_PhysMemory_FreeRowBlocks(&row);
    ASSERT_NE(qv_PhysMemory_FreeListHead(7), nullptr);
    // The listed block lies inside a chunk that is about to be freed. If its list were not emptied
    // too, a later take of 7 rows would hand out freed memory.
    qv_PhysScratch_FreeChunks();
    EXPECT_EQ(qv_PhysScratch_ChunkCount(), 0u);
    EXPECT_EQ(qv_PhysMemory_FreeListHead(7), nullptr) << "the block lived in a freed chunk";
    EXPECT_NE(qv_PhysScratch_Base(), nullptr) << "the base chunk stays";
}

TEST(PhysicsPools, SettingUpAgainEmptiesTheListsAndDestroyingLeavesNoChunkToHandOut) {
    qv_PhysScratch_CreateChunkList();
    qv_PhysMemory_CreateHeapPools();
    qvPhysicsObject body;
    body.jointRowCount = 3;
    qvPhysicsContact row{};
    row.bodyA = &body;
    row.blockA = qv_PhysMemory_TakeBlock(3);
    qv_PhysMemory_FreeRowBlocks(&row);
    ASSERT_NE(qv_PhysMemory_FreeListHead(3), nullptr);
    // Destroys the pools while a block is still listed, so the list has to be emptied along with
    // them. The null cursor and limit leave no range to claim from.
    qv_PhysMemory_DestroyHeapPools();
    EXPECT_EQ(qv_PhysScratch_Current(), nullptr);
    EXPECT_EQ(qv_PhysScratch_Limit(), nullptr);
    EXPECT_EQ(qv_PhysMemory_FreeListHead(3), nullptr);
    // Sets up again on the same chunk list, this time with the step buffers, and the old block
    // must not reappear.
    qv_PhysScratch_Begin();
    EXPECT_EQ(qv_PhysMemory_FreeListHead(3), nullptr);
    qv_PhysScratch_End();
    qv_PhysScratch_DestroyChunkList();
}

// A chunk the heap cannot give is reported as error 6 "out of memory" and no block is handed out.
TEST(PhysicsPools, AChunkTheHeapCannotGiveIsReportedAndGivesNoBlock) {
    // Claiming all 131072 bytes fills the base chunk exactly, so the next block needs the heap,
    // whose allocator now returns null. The saved callbacks are put back before the results are
    // checked and the pools destroyed, so that this work runs on the normal heap again.
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        static std::string heard;
        qv_Physics_SetErrorHook([](int code, const char* text) { heard = std::to_string(code) + ":" + (text ? text : ""); });
        qv_PhysScratch_CreateChunkList();
        qv_PhysMemory_CreateHeapPools();
        qv_PhysScratch_Advance(131072);
        qvMemCallbacks saved;
        qv_Mem_GetCallbacks(&saved);
        qvMemCallbacks failing = {};
        failing.allocate = [](std::size_t) -> void* { return nullptr; };
        qv_Mem_SetCallbacks(&failing);
        void* block = qv_PhysMemory_TakeBlock(40);
        qv_Mem_SetCallbacks(&saved);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(heard, "6:out of memory");
        qv_PhysMemory_DestroyHeapPools();
        qv_PhysScratch_DestroyChunkList();
    });
}

TEST(JointRecords, LimitAndWeaknessRecordsAreZeroFilledHeapBlocks) {
    const std::uint64_t before = qv_Mem_BlocksInUse();
    qvPhysicsJointLimit* limit = qv_JointLimit_Alloc();
    qvJointWeakness* weakness = qv_JointWeakness_Alloc();
    ASSERT_NE(limit, nullptr);
    ASSERT_NE(weakness, nullptr);
    // Looks at every byte of the record, padding included, and not just at its named fields.
    const auto zero = [](const void* p, std::size_t n) {
        const auto* bytes = static_cast<const std::uint8_t*>(p);
        for (std::size_t i = 0; i < n; ++i)
            if (bytes[i]) return false;
        return true;
    };
    EXPECT_TRUE(zero(limit, sizeof *limit));
    EXPECT_TRUE(zero(weakness, sizeof *weakness));
    // Each record is exactly one heap block, and the two frees below must bring the count back to
    // where it began.
    EXPECT_EQ(qv_Mem_BlocksInUse(), before + 2);
    qv_JointLimit_Free(limit);
    qv_JointWeakness_Free(weakness);
    EXPECT_EQ(qv_Mem_BlocksInUse(), before);
}

}  // namespace
