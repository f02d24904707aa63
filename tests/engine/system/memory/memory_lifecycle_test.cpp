// Start-up and shut-down of the memory manager, and the heap limit. Each scenario runs in a child
// process: shut-down and fatal errors cannot be undone within a process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_ScratchBuffer.h"
#include "memory_test_util.h"

using namespace qv_memtest;

namespace memlifecycle_test {
// Other tests of this program may have made a temporary stack already; a scenario starts without one.
void ForgetTemporaryStack() {
    if (const int temp = qv_MemStack_GetTempIndex()) qv_MemStack_Destroy(temp);
}
}  // namespace memlifecycle_test

TEST(MemoryLifecycle, EngineStartCreatesTheTemporaryStackAndShutdownStopsFreeing) {
    QV_RUN_IN_CHILD({
        memlifecycle_test::ForgetTemporaryStack();
        qvMemInitBlock block{};
        block.temp_stack_size = 0x20000;
        QV_CHILD_CHECK(qv_Mem_Init(&block) == 0);
        QV_CHILD_CHECK(qv_Mem_GetState() == QV_MEM_STATE_ENGINE);
        QV_CHILD_CHECK(qv_MemStack_GetTempIndex() != 0);
        QV_CHILD_CHECK(qv_MemStack_GetSize(qv_MemStack_GetTempIndex()) == 0x20000);
        {
            QV::CScratchBuffer scratch(64);  // gives this thread a scratch block
            QV_CHILD_CHECK(scratch.Data() != nullptr);
        }
        void* block_to_leak = qv_Mem_Alloc(500, QV_MEM_NO_POOL);
        QV_CHILD_CHECK(block_to_leak != nullptr);

        qv_Engine_SetRunning(true);
        qv_Mem_Shutdown();
        QV_CHILD_CHECK(qv_Mem_GetState() == QV_MEM_STATE_SHUT_DOWN);
        QV_CHILD_CHECK(qv_MemStack_GetTempIndex() == 0);
        const std::uint64_t live = qv_Mem_BlocksInUse();
        qv_Mem_Free(block_to_leak);  // ignored
        QV_CHILD_CHECK(qv_Mem_BlocksInUse() == live);
        // While the engine still runs, a shut-down manager allocates nothing.
        QV_CHILD_CHECK(qv_Mem_Alloc(10, QV_MEM_NO_POOL) == nullptr);

        // After the running flag is cleared an allocation brings the manager back on demand.
        qv_Engine_SetRunning(false);
        void* late = qv_Mem_Alloc(10, QV_MEM_NO_POOL);
        QV_CHILD_CHECK(late != nullptr);
        QV_CHILD_CHECK(qv_Mem_GetState() == QV_MEM_STATE_ON_DEMAND);
        qv_Mem_Free(late);
        QV_CHILD_CHECK(qv_Mem_BlocksInUse() == live);
        QV::CScratchBuffer again(64);  // a new scratch block after the old ones were freed
        QV_CHILD_CHECK(again.Data() != nullptr);
    });
}

TEST(MemoryLifecycle, SecondEngineStartKeepsTheTemporaryStack) {
    QV_RUN_IN_CHILD({
        memlifecycle_test::ForgetTemporaryStack();
        qvMemInitBlock block{};
        qv_Mem_Init(&block);
        const int temp = qv_MemStack_GetTempIndex();
        QV_CHILD_CHECK(temp != 0);
        QV_CHILD_CHECK(qv_MemStack_GetSize(temp) == qv_MemStack_GetTempSize());  // 0 keeps the configured size
        qv_Mem_Init(&block);
        QV_CHILD_CHECK(qv_MemStack_GetTempIndex() == temp);
    });
}

TEST(MemoryLifecycle, CrossingTheHeapLimitRaisesBang) {
    QV_RUN_IN_CHILD({
        qv_Mem_Free(qv_Mem_Alloc(8, 0));  // the manager is running
        const std::uint64_t before = qv_Mem_BytesInUse();
        const std::uint64_t live = qv_Mem_BlocksInUse();
        qv_Mem_SetHeapLimit(before + 4096);
        void* below = qv_Mem_Alloc(1000, QV_MEM_NO_POOL);
        QV_CHILD_CHECK(below != nullptr);
        // The text is kept in a plain array: while above the limit, every allocation is a report.
        char text[1024] = {};
        try {
            qv_Mem_Alloc(8000, QV_MEM_NO_POOL);
        } catch (const QV::FatalErrorException& e) {
            std::snprintf(text, sizeof text, "%s", e.Text());
        }
        QV_CHILD_CHECK(std::string_view(text).rfind("The application has just exploded (Heap limit exceeded)\n"
                                  "SOURCE\\COMMON\\SYSTEM\\qv_Memory ",
                                  0) == 0);
        // The block that crossed the limit was given back before the error left the allocation.
        QV_CHILD_CHECK(qv_Mem_BlocksInUse() == live + 1);
        qv_Mem_Free(below);
    });
}

TEST(MemoryLifecycle, HeapLimitWithTheContinueFlagReportsAndGoesOn) {
    QV_RUN_IN_CHILD({
        qv_Mem_Free(qv_Mem_Alloc(8, 0));  // the manager is running
        qv_SetContinueAfterError(true);
        qv_Mem_SetHeapLimit(qv_Mem_BytesInUse() + 100);
        void* over = qv_Mem_Alloc(8000, QV_MEM_NO_POOL);
        QV_CHILD_CHECK(over != nullptr);
        QV_CHILD_CHECK(std::strcmp(qv_GetErrorFile(), "SOURCE\\COMMON\\SYSTEM\\qv_Memory") == 0);
        qv_SetErrorLocation(nullptr, 0);
        void* still_over = qv_Mem_Alloc(16, QV_MEM_NO_POOL);  // reported again
        QV_CHILD_CHECK(still_over != nullptr);
        QV_CHILD_CHECK(qv_GetErrorFile() != nullptr);
        qv_Mem_Free(over);
        qv_Mem_Free(still_over);
    });
}
