// Heap allocation, freeing, sizes and raw memory of the memory manager.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/system/qv_Memory.h"

// Checks two heap cases: a zero-size request, whose null answer comes with the error code reset
// from 30 to 0, and a 100-byte zeroed block.
TEST(MemoryHeap, ZeroSizeGivesNullWithoutError) {
    qv_Error_Set(30);
    EXPECT_EQ(qv_Mem_Alloc(0, 0), nullptr);
    EXPECT_EQ(qv_Error_GetCurrent(), 0);
}

TEST(MemoryHeap, AllocFreeRoundTrip) {
    auto* p = static_cast<unsigned char*>(qv_Mem_Alloc(100, QV_MEM_ZERO));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
    // The size asked for comes back, not one rounded up to the alignment.
    EXPECT_EQ(qv_Mem_GetSize(p), 100u);
    EXPECT_EQ(qv_Mem_GetPoolIndex(p), 0);
    qv_Mem_Free(p);
}
