// The memory manager: child blocks, guarded blocks, the heap, start-up and shut-down, and the allocation
// operators.
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

#include "memory_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

// Child blocks: freed with their parent, removable, carried through reallocation.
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

// Guarded blocks: the block ends where a read-only page begins.
namespace memguarded_test {
const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}  // namespace memguarded_test
using namespace memguarded_test;

TEST(MemoryGuarded, BlockEndsAtTheMarkedReadOnlyPage) {
    for (std::size_t size : {std::size_t{1}, std::size_t{100}, kPage, kPage * 3 + 5}) {
        SCOPED_TRACE(size);
        auto* p = static_cast<unsigned char*>(qv_Mem_AllocGuarded(size));
        ASSERT_NE(p, nullptr);
        const unsigned char* end = p + size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(end) % kPage, 0u);
        EXPECT_EQ(std::memcmp(end, "ESRAESRAESRAESRA", 16), 0);
        std::memset(p, 0x77, size);  // the whole block is writable
        qv_Mem_FreeGuarded(p, size);
    }
}

TEST(MemoryGuardedDeathTest, WritingPastTheEndFaults) {
    auto* p = static_cast<volatile unsigned char*>(qv_Mem_AllocGuarded(100));
    ASSERT_NE(p, nullptr);
    p[99] = 1;
    qv_test::ExpectChildDies([&] { p[100] = 1; }, "");
    qv_Mem_FreeGuarded(const_cast<unsigned char*>(p), 100);
}

TEST(MemoryGuarded, AFailedReservationIsReportedWithTheSystemError) {
    // More address space than a process has: the reservation fails with ENOMEM (12).
    constexpr std::size_t kImpossible = std::size_t{1} << 48;
    QV_RUN_IN_CHILD({
        char text[1024] = {};
        try {
            qv_Mem_AllocGuarded(kImpossible);
        } catch (const QV::FatalErrorException& e) {
            std::snprintf(text, sizeof text, "%s", e.Text());
        }
        QV_CHILD_CHECK(std::strncmp(text, "Failed to allocate ", 19) == 0);
        QV_CHILD_CHECK(std::strstr(text, "(GLE = 12)\nSOURCE\\COMMON\\SYSTEM\\qv_Memory ") != nullptr);
    });
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        QV_CHILD_CHECK(qv_Mem_AllocGuarded(kImpossible) == nullptr);
    });
}

// The memory manager's heap: sizes, flags, headers, reallocation, statistics, call-backs, raw memory.
using namespace qv_memtest;

namespace memheap_test {

qvMemStats HeapStats() {
    qvMemStats s{};
    qv_Mem_GetStats(&s);
    return s;
}

}  // namespace memheap_test
using namespace memheap_test;

TEST(MemoryHeap, SizeZeroGivesNullWithoutError) {
    qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    EXPECT_EQ(qv_Mem_Alloc(0, 0), nullptr);
    EXPECT_EQ(qv_Error_GetCurrent(), 0);
    EXPECT_EQ(qv_Error_GetLast(), QV_ERR_INVALID_PARAMETER);
}

TEST(MemoryHeap, NewOfZeroBytesGivesOneByteBlock) {
    void* p = qv_Mem_New(0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(qv_Mem_GetSize(p), 1u);
    qv_Mem_Free(p);
}

TEST(MemoryHeap, RequestsAboveTheLimitAreRefused) {
    EXPECT_EQ(qv_Mem_Alloc(QV_MEM_MAX_SIZE + 1, 0), nullptr);
    EXPECT_NE(qv_Error_GetCurrent(), 0);
}

TEST(MemoryHeap, HeapBlockHeaderAlignmentAndSize) {
    struct Case {
        std::size_t size;
        std::uint32_t flags;
        std::size_t alignment;
    } cases[] = {
        {1, 0, 16},
        {100, QV_MEM_NO_POOL, 16},
        {4096, 0, 16},
        {64, qv_Mem_AlignFlags(0), 16},   // 8 < base alignment: the base wins
        {64, qv_Mem_AlignFlags(3), 64},
        {64, qv_Mem_AlignFlags(9), 4096},
        {5000, qv_Mem_AlignFlags(15), std::size_t{8} << 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto* p = static_cast<unsigned char*>(qv_Mem_Alloc(c.size, c.flags));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.alignment, 0u);
        EXPECT_EQ(qv_Mem_GetSize(p), c.size);
        EXPECT_EQ(qv_Mem_GetPoolIndex(p), 0);
        EXPECT_EQ(HeaderWord(p, 1), 0u);  // no children
        std::memset(p, 0xAB, c.size);     // the whole block is writable
        qv_Mem_Free(p);
    }
}

TEST(MemoryHeap, ZeroFillCopyAndVariableArgumentsInOrder) {
    unsigned char source[40];
    for (int i = 0; i < 40; ++i) source[i] = static_cast<unsigned char>(i + 1);

    auto* zeroed = static_cast<unsigned char*>(qv_Mem_Alloc(300, QV_MEM_ZERO | QV_MEM_NAME, "zeroed"));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(zeroed[i], 0) << i;

    // Name, category and copy source all given: the source is read after the other two.
    auto* copied = static_cast<unsigned char*>(
        qv_Mem_Alloc(40, QV_MEM_NAME | QV_MEM_CATEGORY | QV_MEM_COPY, "copied", 7, static_cast<const void*>(source)));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::memcmp(copied, source, 40), 0);

    // Flags that announce arguments, with none given: none is read (no parent, no source), for a small
    // request and a large one alike.
    for (const std::size_t size : {std::size_t{40}, std::size_t{5000}}) {
        auto* alone = static_cast<unsigned char*>(qv_Mem_Alloc(size, QV_MEM_ZERO | QV_MEM_PARENT | QV_MEM_COPY));
        ASSERT_NE(alone, nullptr) << size;
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(alone[i], 0) << size << " " << i;
        qv_Mem_Free(alone);
    }
    qv_Mem_Free(zeroed);
    qv_Mem_Free(copied);
}

// The pages of a block's range that the system holds now (mincore), in bytes.
std::size_t ResidentBytes(const void* block, std::size_t size) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + size + page - 1) / page * page;
    std::vector<unsigned char> pages((end - start) / page);
    if (mincore(reinterpret_cast<void*>(start), end - start, pages.data()) != 0) return size;
    std::size_t resident = 0;
    for (unsigned char p : pages) resident += (p & 1) ? page : 0;
    return resident;
}

TEST(MemoryHeap, LargeZeroFilledBlocksCostOnlyThePagesWritten) {
    // A large table asked for zero-filled reads as zeros everywhere, and the system gives it pages only
    // where it is written (over the C library's heap, which hands such blocks out zeroed).
    constexpr std::size_t kSize = 64u << 20;
    const std::uint64_t inUse = qv_Mem_BytesInUse();
    [[maybe_unused]] const std::uint64_t resident = qv_Mem_ResidentBytesInUse();
    auto* table = static_cast<unsigned char*>(qv_Mem_Alloc(kSize, QV_MEM_ZERO));
    ASSERT_NE(table, nullptr);
    // The heap counts the whole block in use, and only its written pages as held in memory.
    EXPECT_GE(qv_Mem_BytesInUse(), inUse + kSize);
    // ThreadSanitizer's allocator clears a zero-filled block by writing it, so the pages are held there.
#if !defined(QV_MEM_PASSTHROUGH) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(qv_Mem_ResidentBytesInUse(), resident + kSize / 8);
#endif
    for (std::size_t at = 0; at < kSize; at += kSize / 64) EXPECT_EQ(table[at], 0) << at;
    EXPECT_EQ(table[kSize - 1], 0);
    table[kSize / 2] = 1;
#if !defined(QV_MEM_PASSTHROUGH) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(ResidentBytes(table, kSize), kSize / 8) << "the fill touched the whole block";
#endif
    EXPECT_EQ(table[kSize / 2], 1);
    qv_Mem_Free(table);
}

TEST(MemoryHeap, FreeOfNullIsIgnored) {
    qv_Mem_Free(nullptr);
    qv_Mem_FreeIfSet(nullptr);
    SUCCEED();
}

TEST(MemoryHeap, StatisticsCountSizePlusHeader) {
    const qvMemStats before = HeapStats();
    void* a = qv_Mem_Alloc(1000, QV_MEM_NO_POOL);
    void* b = qv_Mem_Alloc(24, QV_MEM_NO_POOL);
    const qvMemStats during = HeapStats();
    qv_Mem_Free(a);
    const qvMemStats after = HeapStats();
    qv_Mem_Free(b);
    const qvMemStats end = HeapStats();

    EXPECT_EQ(during.live_blocks, before.live_blocks + 2);
    EXPECT_EQ(during.allocations, before.allocations + 2);
    EXPECT_EQ(during.bytes_in_use, before.bytes_in_use + 1000 + 16 + 24 + 16);
    EXPECT_GE(during.peak_bytes, during.bytes_in_use);
    EXPECT_EQ(during.bytes_ever, before.bytes_ever + 1056);
    EXPECT_EQ(after.live_blocks, before.live_blocks + 1);
    EXPECT_EQ(after.bytes_in_use, before.bytes_in_use + 40);
    EXPECT_EQ(end.live_blocks, before.live_blocks);
    EXPECT_EQ(end.allocations, before.allocations + 2);
    EXPECT_EQ(end.bytes_ever, before.bytes_ever + 1056);
    EXPECT_EQ(qv_Mem_BlocksInUse(), end.live_blocks);
    EXPECT_EQ(qv_Mem_BytesInUse(), end.bytes_in_use);
}

TEST(MemoryHeap, ReallocCopiesTheSmallerSize) {
    auto* p = static_cast<unsigned char*>(qv_Mem_Alloc(64, 0));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) p[i] = static_cast<unsigned char>(i);

    auto* bigger = static_cast<unsigned char*>(qv_Mem_Realloc(p, 5000, 0));
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(qv_Mem_GetSize(bigger), 5000u);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(bigger[i], i);

    bigger[10] = 0xEE;
    auto* smaller = static_cast<unsigned char*>(qv_Mem_Realloc(bigger, 12, 0));
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(qv_Mem_GetSize(smaller), 12u);
    EXPECT_EQ(smaller[10], 0xEE);
    EXPECT_EQ(smaller[11], 11);

    void* fresh = qv_Mem_ReallocPlain(nullptr, 30);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(qv_Mem_GetSize(fresh), 30u);
    qv_Mem_Free(fresh);
    qv_Mem_Free(smaller);
}

TEST(MemoryHeap, FailedAllocationKeepsTheOldBlock) {
    auto* p = static_cast<unsigned char*>(qv_Mem_Alloc(100, QV_MEM_NO_POOL));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, 100);
    FailingHeap::Install(1 << 20);
    void* grown = qv_Mem_Realloc(p, 2 << 20, 0);
    const int error = qv_Error_GetCurrent();
    const int failures = FailingHeap::failures.load();
    FailingHeap::Restore();

    EXPECT_EQ(grown, nullptr);
    EXPECT_EQ(error, QV_ERR_MEM_ALLOC_FAILED);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(qv_Mem_GetSize(p), 100u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0x5A);
    qv_Mem_Free(p);
}

namespace memheap_test {
int g_handler_calls = 0;
void DisarmingHandler() {
    ++g_handler_calls;
    if (g_handler_calls == 2) FailingHeap::fail_from = ~std::size_t{0};
}
}  // namespace memheap_test
using namespace memheap_test;

TEST(MemoryHeap, NewRunsTheNewHandlerUntilItSucceeds) {
    g_handler_calls = 0;
    FailingHeap::Install(1 << 20);
    std::new_handler previous = std::set_new_handler(&DisarmingHandler);
    void* p = qv_Mem_New(2 << 20, 0);
    std::set_new_handler(previous);
    FailingHeap::Restore();
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(g_handler_calls, 2);
    qv_Mem_Free(p);
}

TEST(MemoryHeap, NewWithoutHandlerThrowsBadAllocation) {
    FailingHeap::Install(1 << 20);
    std::new_handler previous = std::set_new_handler(nullptr);
    std::string text;
    bool thrown = false;
    try {
        qv_Mem_New(2 << 20, 0);
    } catch (const std::bad_alloc& e) {
        thrown = true;
        text = e.what();
    }
    std::set_new_handler(previous);
    FailingHeap::Restore();
    EXPECT_TRUE(thrown);
    EXPECT_EQ(text, "bad allocation");
}

TEST(MemoryHeap, CallocRoundsTheElementSizeAndZeroFills) {
    auto* p = static_cast<unsigned char*>(qv_Mem_Calloc(3, 10));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(qv_Mem_GetSize(p), 3u * 16u);
    for (int i = 0; i < 48; ++i) ASSERT_EQ(p[i], 0);
    qv_Mem_Free(p);
    EXPECT_EQ(qv_Mem_Calloc(~std::size_t{0} / 2, 64), nullptr);
}

TEST(MemoryHeap, PointerArrayAndPlainFronts) {
    void** array = qv_Mem_AllocPointerArray(10);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(qv_Mem_GetSize(array), 10 * sizeof(void*));
    qv_Mem_FreeIfSet(array);
    void* p = qv_Mem_AllocPlain(33);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(qv_Mem_GetSize(p), 33u);
    qv_Mem_Free(p);
}

TEST(MemoryHeap, BaseAlignmentSetting) {
    EXPECT_EQ(qv_Mem_GetBaseAlignment(), 16u);
    EXPECT_EQ(qv_Mem_SetBaseAlignment(6), QV_ERR_MEM_BAD_ALIGNMENT);
    EXPECT_EQ(qv_Mem_GetBaseAlignment(), 16u);

    // A multiple of 4 that is not a power of two still places blocks on multiples of it.
    ASSERT_EQ(qv_Mem_SetBaseAlignment(48), 0);
    void* p = qv_Mem_Alloc(10, QV_MEM_NO_POOL);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 48, 0u);
    ASSERT_EQ(qv_Mem_SetBaseAlignment(0), 0);  // back to the default
    EXPECT_EQ(qv_Mem_GetBaseAlignment(), 16u);
    qv_Mem_Free(p);

    qv_Mem_SetMinHeapAlignment(256);
    void* q = qv_Mem_Alloc(10, QV_MEM_NO_POOL);
    qv_Mem_SetMinHeapAlignment(0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % 256, 0u);
    qv_Mem_Free(q);
}

namespace memheap_test {
int g_copy_calls = 0;
void* CountingCopy(void* d, const void* s, std::size_t n) {
    ++g_copy_calls;
    return std::memmove(d, s, n);
}
}  // namespace memheap_test
using namespace memheap_test;

TEST(MemoryRaw, OperationsGoThroughTheCallBackTable) {
    qvMemCallbacks saved{};
    qv_Mem_GetCallbacks(&saved);
    ASSERT_NE(saved.allocate, nullptr);
    ASSERT_NE(saved.reallocate, nullptr);
    ASSERT_NE(saved.reserved, nullptr);
    EXPECT_EQ(saved.reserved(), 0);

    qvMemCallbacks table{};  // null entries keep the current call-backs
    table.copy = &CountingCopy;
    qv_Mem_SetCallbacks(&table);
    g_copy_calls = 0;
    char a[8] = "abcdefg";
    char b[8] = {};
    qv_Mem_Copy(b, a, 8);
    qvMemCallbacks now{};
    qv_Mem_GetCallbacks(&now);
    qv_Mem_SetCallbacks(&saved);
    EXPECT_EQ(g_copy_calls, 1);
    EXPECT_STREQ(b, "abcdefg");
    EXPECT_EQ(now.allocate, saved.allocate);
    EXPECT_EQ(now.copy, &CountingCopy);
}

TEST(MemoryRaw, CopySetCompareSearch) {
    char buffer[16] = "hello, world";
    EXPECT_EQ(qv_Mem_Copy(buffer, "HELLO", 0), nullptr);  // count 0 does nothing
    EXPECT_EQ(buffer[0], 'h');
    qv_Mem_Copy(buffer + 2, buffer, 5);  // overlap allowed
    EXPECT_EQ(std::string(buffer, 7), "hehello");
    qv_Mem_Set(buffer, 'x', 3);
    EXPECT_EQ(std::string(buffer, 4), "xxxe");

    struct Case {
        const char* a;
        const char* b;
        std::size_t n;
        int expected;
    } cases[] = {
        {"abcd", "abcd", 4, 0}, {"abcd", "abce", 4, -1}, {"abce", "abcd", 4, 1},
        {"a\xff", "a\x01", 2, 1}, {"abcdefghij", "abcdefghiZ", 10, 1}, {"x", "y", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_Mem_Compare(c.a, c.b, c.n), c.expected) << c.a << " " << c.b;

    const char text[] = "search me";
    EXPECT_EQ(qv_Mem_Search(text, 'm', sizeof text), text + 7);
    EXPECT_EQ(qv_Mem_Search(text, 'z', sizeof text), nullptr);

    char out[4] = {};
    qv_Mem_CopyReversedArgs("abc", out, 3);
    EXPECT_STREQ(out, "abc");
    const void* cursor = text;
    char piece[7] = {};
    qv_Mem_CopyFromCursor(piece, &cursor, 6);
    EXPECT_STREQ(piece, "search");
    EXPECT_EQ(cursor, text + 6);
}

TEST(MemoryState, ManagerIsStartedOnDemand) {
    void* p = qv_Mem_Alloc(8, 0);
    const int state = qv_Mem_GetState();
    qv_Mem_Free(p);
    EXPECT_TRUE(state == QV_MEM_STATE_ON_DEMAND || state == QV_MEM_STATE_ENGINE) << state;
    EXPECT_FALSE(qv_Engine_IsRunning());
}

TEST(MemoryState, ForkWhileOtherThreadsAllocate) {
    // A child made while other threads are inside the manager can still allocate: no lock is
    // inherited in a held state.
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    const int pool = qv_MemPool_Create(64, 32, 1);
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&stop, pool] {
            while (!stop.load()) {
                void* a = qv_Mem_Alloc(100 + 13, QV_MEM_NO_POOL);
                void* b = qv_MemPool_Alloc(pool, 0);
                qv_Mem_Free(b);
                qv_Mem_Free(a);
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        QV_RUN_IN_CHILD({
            void* a = qv_Mem_Alloc(1000, QV_MEM_NO_POOL);
            void* b = qv_MemPool_Alloc(pool, 0);
            qv_Mem_Free(b);
            qv_Mem_Free(a);
            QV_CHILD_CHECK(a && b);
        });
    }
    stop = true;
    for (std::thread& th : workers) th.join();
    qv_MemPool_Destroy(pool);
}

// Start-up and shut-down of the memory manager, and the heap limit. Each scenario runs in a child
// process: shut-down and fatal errors cannot be undone within a process.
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
        // A size class whose slots this thread caches: its frees must stop too (passthrough builds send
        // every request to the heap).
        const int pool = qv_Mem_AddSmallBlockPool(48, 33, 64, 1);
        void* small_to_leak = qv_Mem_Alloc(40, 0);
        const int small_in_use = kPassthrough ? 0 : 1;
        QV_CHILD_CHECK(small_to_leak != nullptr && qv_MemPool_GetInUse(pool) == small_in_use);

        qv_Engine_SetRunning(true);
        qv_Mem_Shutdown();
        QV_CHILD_CHECK(qv_Mem_GetState() == QV_MEM_STATE_SHUT_DOWN);
        QV_CHILD_CHECK(qv_MemStack_GetTempIndex() == 0);
        const std::uint64_t live = qv_Mem_BlocksInUse();
        qv_Mem_Free(block_to_leak);  // ignored
        QV_CHILD_CHECK(qv_Mem_BlocksInUse() == live);
        qv_Mem_Free(small_to_leak);  // ignored
        delete[] static_cast<char*>(small_to_leak);  // ignored as well
        QV_CHILD_CHECK(qv_MemPool_GetInUse(pool) == small_in_use);
        QV_CHILD_CHECK(qv_Mem_Alloc(40, 0) == nullptr);
        // While the engine still runs, a shut-down manager allocates nothing.
        QV_CHILD_CHECK(qv_Mem_Alloc(10, QV_MEM_NO_POOL) == nullptr);

        // After the running flag is cleared an allocation brings the manager back on demand.
        qv_Engine_SetRunning(false);
        void* late = qv_Mem_Alloc(10, QV_MEM_NO_POOL);
        QV_CHILD_CHECK(late != nullptr);
        QV_CHILD_CHECK(qv_Mem_GetState() == QV_MEM_STATE_ON_DEMAND);
        qv_Mem_Free(late);
        QV_CHILD_CHECK(qv_Mem_BlocksInUse() == live);
        // The size class serves and takes back small blocks again.
        void* small = qv_Mem_Alloc(40, 0);
        QV_CHILD_CHECK(small != nullptr && qv_MemPool_GetInUse(pool) == 2 * small_in_use);
        qv_Mem_Free(small);
        QV_CHILD_CHECK(qv_MemPool_GetInUse(pool) == small_in_use);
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

// The global allocation operators route every new and delete through the engine heap.
using namespace qv_memtest;

TEST(MemoryOperators, NewAndDeleteGoThroughTheEngineHeap) {
    const std::uint64_t bytes_before = qv_Mem_BytesInUse();
    const std::uint64_t allocations_before = [] {
        qvMemStats s{};
        qv_Mem_GetStats(&s);
        return s.allocations;
    }();
    auto* numbers = new int[1000];
    const std::uint64_t bytes_during = qv_Mem_BytesInUse();
    const std::size_t size = qv_Mem_GetSize(numbers);
    qvMemStats during{};
    qv_Mem_GetStats(&during);
    delete[] numbers;
    const std::uint64_t bytes_after = qv_Mem_BytesInUse();

    EXPECT_EQ(size, 4000u);
    EXPECT_EQ(bytes_during, bytes_before + 4000 + 16);
    EXPECT_EQ(during.allocations, allocations_before + 1);
    EXPECT_EQ(bytes_after, bytes_before);
}

TEST(MemoryOperators, EveryFormCarriesAHeader) {
    struct alignas(64) Wide {
        char c[100];
    };
    struct alignas(4096) Page {
        char c[10];
    };
    auto* one = new std::string(200, 'x');
    auto* wide = new Wide;
    auto* wides = new Wide[3];
    auto* page = new Page;
    auto* quiet = new (std::nothrow) char[50];
    auto* wide_quiet = new (std::nothrow) Wide;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wides) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(page) % 4096, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide_quiet) % 64, 0u);
    EXPECT_EQ(qv_Mem_GetSize(wide), sizeof(Wide));
    EXPECT_EQ(qv_Mem_GetSize(page), sizeof(Page));
    EXPECT_EQ(qv_Mem_GetSize(quiet), 50u);
    const std::uint64_t live = qv_Mem_BlocksInUse();
    delete one;
    delete wide;
    delete[] wides;
    delete page;
    delete[] quiet;
    delete wide_quiet;
    EXPECT_LE(qv_Mem_BlocksInUse(), live - 6);
}

TEST(MemoryOperators, NothrowNewGivesNullOnFailure) {
    FailingHeap::Install(1 << 20);
    std::new_handler previous = std::set_new_handler(nullptr);
    char* big = new (std::nothrow) char[2 << 20];
    bool thrown = false;
    try {
        // Called directly: a new-expression whose result is unused may be elided.
        ::operator delete(::operator new(2 << 20));
    } catch (const std::bad_alloc&) {
        thrown = true;
    }
    std::set_new_handler(previous);
    FailingHeap::Restore();
    EXPECT_EQ(big, nullptr);
    EXPECT_TRUE(thrown);
}

TEST(MemoryOperators, StandardContainersUseTheEngineHeap) {
    const std::uint64_t before = qv_Mem_BlocksInUse();
    std::vector<int> v(5000, 7);
    EXPECT_EQ(qv_Mem_GetSize(v.data()), 5000 * sizeof(int));
    EXPECT_GT(qv_Mem_BlocksInUse(), before);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(MemoryOperatorsDeathTest, AddressCheckerSeesOverrunsOfEngineBlocks) {
    // What operator new returns (taken from qv_Mem_New directly, so that the undefined-behaviour
    // checker, which knows the size of a new-expression's array, leaves the report to the address
    // checker).
    auto* block = static_cast<volatile char*>(qv_Mem_New(10, 0));
    block[9] = 1;
    qv_test::ExpectChildDies([&] { block[10] = 1; }, "AddressSanitizer");  // the slack after the block is poisoned
    qv_Mem_Free(const_cast<char*>(block));
}
#endif
