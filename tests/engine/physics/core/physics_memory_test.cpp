// The physics error report and the per-tick scratch memory.
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysScratch.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"

#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_hook_log;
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
    void TearDown() override {
        qv_PhysScratch_End();
        qv_PhysScratch_DestroyChunkList();
    }
};

TEST_F(ScratchTest, CarvesTheStepBuffersThenTheFirstChunk) {
    const std::size_t a = 300 * sizeof(qvPhysicsContact);
    ASSERT_NE(g_qvPhysStepBufferA, nullptr);
    EXPECT_EQ(g_qvPhysStepBufferB, g_qvPhysStepBufferA + a);
    EXPECT_EQ(g_qvPhysStepBufferC, g_qvPhysStepBufferB + 524288);
    EXPECT_EQ(qv_PhysScratch_Base(), g_qvPhysStepBufferC + 524288);
    EXPECT_EQ(qv_PhysScratch_Limit(), qv_PhysScratch_Base() + 16384);
    EXPECT_EQ(qv_PhysScratch_BufferSize(), a + 2 * 524288 + 16384);

    std::uint8_t* start = qv_PhysScratch_Current();
    qv_PhysScratch_Advance(3);
    EXPECT_EQ(qv_PhysScratch_Current(), start + 4);
}

TEST_F(ScratchTest, LargeReservationsMoveToHeapChunksAndResetComesBack) {
    const std::uint64_t blocks_before = qv_Mem_BlocksInUse();
    auto* chunk = static_cast<std::uint8_t*>(qv_PhysScratch_Reserve(20000));
    EXPECT_EQ(qv_PhysScratch_ChunkCount(), 1u);
    EXPECT_EQ(qv_PhysScratch_Limit(), chunk + 20000);
    qv_PhysScratch_Advance(20000);
    EXPECT_EQ(qv_PhysScratch_Current(), qv_PhysScratch_Limit());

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

}  // namespace
