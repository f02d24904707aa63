// Child blocks: freed with their parent, removable, carried through reallocation.
#include <gtest/gtest.h>

#include <vector>

#include "memory_test_util.h"

using namespace qv_memtest;

namespace memchildren_test {

std::vector<void*> g_released;
void SpyRelease(void* child) {
    g_released.push_back(child);
    qv_Mem_Free(child);
}

std::uint64_t LiveBlocks() { return qv_Mem_BlocksInUse(); }

// Registers the spy in the release-function table once: the table is a heap block of its own, which
// would otherwise show in the first test's block counts.
void RegisterSpyRelease() {
    void* parent = qv_Mem_Alloc(8, QV_MEM_NO_POOL);
    qv_Mem_AddChild(parent, qv_Mem_Alloc(8, QV_MEM_NO_POOL), 0, &SpyRelease);
    qv_Mem_Free(parent);
    g_released.clear();
}

}  // namespace memchildren_test
using namespace memchildren_test;

TEST(MemoryChildren, FreeingAParentFreesChildrenAndGrandchildrenOnce) {
    RegisterSpyRelease();
    const int pool = qv_MemPool_Create(64, 8, 1);
    ASSERT_GT(pool, 0);
    const std::uint64_t start = LiveBlocks();

    void* parent = qv_Mem_Alloc(100, QV_MEM_NO_POOL);
    void* heap_child = qv_Mem_Alloc(50, QV_MEM_NO_POOL | QV_MEM_PARENT, parent);
    void* pool_child = qv_MemPool_Alloc(pool, QV_MEM_PARENT, parent);
    void* grandchild = qv_Mem_Alloc(30, QV_MEM_NO_POOL | QV_MEM_PARENT, pool_child);
    void* pool_grandchild = qv_MemPool_Alloc(pool, QV_MEM_PARENT, heap_child);
    void* spied = qv_Mem_Alloc(20, QV_MEM_NO_POOL);
    ASSERT_EQ(qv_Mem_AddChild(parent, spied, 0, &SpyRelease), 0);
    void* spied_grandchild = qv_Mem_Alloc(20, QV_MEM_NO_POOL);
    ASSERT_EQ(qv_Mem_AddChild(grandchild, spied_grandchild, 0, &SpyRelease), 0);
    ASSERT_TRUE(parent && heap_child && pool_child && grandchild && pool_grandchild);
    EXPECT_EQ(LiveBlocks(), start + 5);
    EXPECT_EQ(qv_MemPool_GetInUse(pool), 2);

    qv_Mem_Free(parent);
    EXPECT_EQ(LiveBlocks(), start);
    EXPECT_EQ(qv_MemPool_GetInUse(pool), 0);
    ASSERT_EQ(g_released.size(), 2u);
    EXPECT_TRUE((g_released[0] == spied && g_released[1] == spied_grandchild) ||
                (g_released[1] == spied && g_released[0] == spied_grandchild));
    qv_MemPool_Destroy(pool);
}

TEST(MemoryChildren, RemoveChildFreesTheChildOnce) {
    RegisterSpyRelease();
    void* parent = qv_Mem_Alloc(100, QV_MEM_NO_POOL);
    void* child = qv_Mem_Alloc(10, QV_MEM_NO_POOL);
    ASSERT_NE(qv_Mem_Alloc(10, QV_MEM_NO_POOL | QV_MEM_PARENT, parent), nullptr);  // a second child
    ASSERT_EQ(qv_Mem_AddChild(parent, child, 0, &SpyRelease), 0);
    const std::uint64_t with_all = LiveBlocks();

    EXPECT_EQ(qv_Mem_RemoveChild(child, parent), 0);
    EXPECT_EQ(g_released.size(), 1u);
    EXPECT_EQ(LiveBlocks(), with_all - 1);
    EXPECT_NE(qv_Mem_RemoveChild(child, parent), 0);  // no longer there

    qv_Mem_Free(parent);  // frees `other`, not `child` again
    EXPECT_EQ(g_released.size(), 1u);
    EXPECT_EQ(LiveBlocks(), with_all - 3);
}

TEST(MemoryChildren, ReallocWithAParentReplacesTheChild) {
    void* parent = qv_Mem_Alloc(100, QV_MEM_NO_POOL);
    auto* child = static_cast<char*>(qv_Mem_Alloc(16, QV_MEM_NO_POOL | QV_MEM_PARENT, parent));
    std::memcpy(child, "child bytes", 12);
    const std::uint64_t before = LiveBlocks();

    auto* moved = static_cast<char*>(qv_Mem_Realloc(child, 4000, QV_MEM_NO_POOL | QV_MEM_PARENT, parent));
    ASSERT_NE(moved, nullptr);
    EXPECT_STREQ(moved, "child bytes");
    EXPECT_EQ(LiveBlocks(), before);  // the old block left the parent's list and was freed
    qv_Mem_Free(parent);              // frees the new child with it
    EXPECT_EQ(LiveBlocks(), before - 2);
}

TEST(MemoryChildren, FreeChildListByHeaderWord) {
    void* parent = qv_Mem_Alloc(100, QV_MEM_NO_POOL);
    qv_Mem_Alloc(10, QV_MEM_NO_POOL | QV_MEM_PARENT, parent);
    qv_Mem_Alloc(10, QV_MEM_NO_POOL | QV_MEM_PARENT, parent);
    const std::uint64_t with_children = LiveBlocks();
    // Detach the list from the parent, then free it by its head word.
    std::uint64_t head = HeaderWord(parent, 1);
    ASSERT_NE(head, 0u);
    std::memset(static_cast<unsigned char*>(parent) - 8, 0, 8);
    qv_Mem_FreeChildList(head);
    EXPECT_EQ(LiveBlocks(), with_children - 2);
    qv_Mem_Free(parent);
    EXPECT_EQ(LiveBlocks(), with_children - 3);
}
