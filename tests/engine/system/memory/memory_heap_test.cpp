// The memory manager's heap: sizes, flags, headers, reallocation, statistics, call-backs, raw memory.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "memory_test_util.h"

using namespace qv_memtest;

namespace memheap_test {

// Drives the heap through its public calls and checks block sizes, alignment, error codes and
// counters, then does the same for the raw memory operations and for forking under load. Tests of
// the counters take snapshots around the calls and compare differences, because the rest of the
// process uses the same heap. Tests that replace shared state, such as the heap call-backs, the
// new-handler or the alignment settings, put it back before they end.
qvMemStats HeapStats() {
    qvMemStats s{};
    qv_Mem_GetStats(&s);
    return s;
}

}  // namespace memheap_test
using namespace memheap_test;

TEST(MemoryHeap, SizeZeroGivesNullWithoutError) {
    // An old error is planted first, so the test can see what the call does with it: the current
    // code becomes 0 and the planted one moves to the last error.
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
        // The alignment the address must have. qv_Mem_AlignFlags(n) asks for 8 << n bytes, so 3
        // gives 64, 9 gives 4096 and 15 gives 262144.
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
    // The values run from 1 to 40, so no source byte is zero and a block that was merely cleared
    // cannot pass the comparison.
    for (int i = 0; i < 40; ++i) source[i] = static_cast<unsigned char>(i + 1);

    auto* zeroed = static_cast<unsigned char*>(qv_Mem_Alloc(300, QV_MEM_ZERO | QV_MEM_NAME, "zeroed"));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(zeroed[i], 0) << i;

    // Name, category and copy source all given: the source is read after the other two.
    auto* copied = static_cast<unsigned char*>(
        qv_Mem_Alloc(40, QV_MEM_NAME | QV_MEM_CATEGORY | QV_MEM_COPY, "copied", 7, static_cast<const void*>(source)));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::memcmp(copied, source, 40), 0);
    qv_Mem_Free(zeroed);
    qv_Mem_Free(copied);
}

TEST(MemoryHeap, FreeOfNullIsIgnored) {
    qv_Mem_Free(nullptr);
    qv_Mem_FreeIfSet(nullptr);
    SUCCEED();
}

TEST(MemoryHeap, StatisticsCountSizePlusHeader) {
    const qvMemStats before = HeapStats();
    // QV_MEM_NO_POOL sends both requests to the heap, where each costs its size plus a 16-byte
    // header: 1000 + 16 + 24 + 16 = 1056.
    void* a = qv_Mem_Alloc(1000, QV_MEM_NO_POOL);
    void* b = qv_Mem_Alloc(24, QV_MEM_NO_POOL);
    const qvMemStats during = HeapStats();
    qv_Mem_Free(a);
    const qvMemStats after = HeapStats();
    qv_Mem_Free(b);
    const qvMemStats end = HeapStats();

    // The expectations wait until all four snapshots are taken, because a failing one allocates
    // its message from the same heap and would shift the counters.
    EXPECT_EQ(during.live_blocks, before.live_blocks + 2);
    EXPECT_EQ(during.allocations, before.allocations + 2);
    EXPECT_EQ(during.bytes_in_use, before.bytes_in_use + 1000 + 16 + 24 + 16);
    EXPECT_GE(during.peak_bytes, during.bytes_in_use);
    EXPECT_EQ(during.bytes_ever, before.bytes_ever + 1056);
    EXPECT_EQ(after.live_blocks, before.live_blocks + 1);
    // With the first block gone, the second one's 24 + 16 = 40 bytes remain.
    EXPECT_EQ(after.bytes_in_use, before.bytes_in_use + 40);
    EXPECT_EQ(end.live_blocks, before.live_blocks);
    // The allocation count and bytes_ever are running totals, so freeing both blocks leaves them
    // at their raised values while the live figures return to the start.
    EXPECT_EQ(end.allocations, before.allocations + 2);
    EXPECT_EQ(end.bytes_ever, before.bytes_ever + 1056);
    EXPECT_EQ(qv_Mem_BlocksInUse(), end.live_blocks);
    EXPECT_EQ(qv_Mem_BytesInUse(), end.bytes_in_use);
}

TEST(MemoryHeap, ReallocCopiesTheSmallerSize) {
    auto* p = static_cast<unsigned char*>(qv_Mem_Alloc(64, 0));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) p[i] = static_cast<unsigned char>(i);

    // Once a reallocation succeeds the old pointer must not be used or freed again; the test goes
    // on with the returned one.
    auto* bigger = static_cast<unsigned char*>(qv_Mem_Realloc(p, 5000, 0));
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(qv_Mem_GetSize(bigger), 5000u);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(bigger[i], i);

    // Byte 10 is changed after growing, so the shrink has to copy from the grown block. Its 12
    // bytes keep offsets 0 to 11: the changed byte 10 and the untouched 11.
    bigger[10] = 0xEE;
    auto* smaller = static_cast<unsigned char*>(qv_Mem_Realloc(bigger, 12, 0));
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(qv_Mem_GetSize(smaller), 12u);
    EXPECT_EQ(smaller[10], 0xEE);
    EXPECT_EQ(smaller[11], 11);

    // A null old pointer makes this a plain allocation.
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
    // Requests above the 1 MB threshold now fail, and the 2 MB asked for below is one of them. The
    // 100-byte block was made before this.
    FailingHeap::Install(1 << 20);
    void* grown = qv_Mem_Realloc(p, 2 << 20, 0);
    // The error code and failure count are read before the heap is restored and before the
    // expectations run, so later calls cannot change them.
    const int error = qv_Error_GetCurrent();
    const int failures = FailingHeap::failures.load();
    // Restoring comes before the checks: an ASSERT that fails leaves the test at once and would
    // otherwise leave the failing heap installed.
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
// Acts as a handler that makes memory available on its second call, by raising the failure
// threshold to the largest size_t. The allocation then goes: try, first call, try, second call,
// successful try.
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
    // With no handler installed there is nothing to call between attempts, so the first failure
    // must end in the exception.
    std::new_handler previous = std::set_new_handler(nullptr);
    std::string text;
    bool thrown = false;
    try {
        qv_Mem_New(2 << 20, 0);
    } catch (const std::bad_alloc& e) {
        thrown = true;
        // The text is copied because the exception object is gone once the catch block ends, and
        // the comparison waits until the heap is restored.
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
    // The element size 10 is rounded up to 16, so three elements take 48 bytes, and the zero fill
    // covers the padding too.
    EXPECT_EQ(qv_Mem_GetSize(p), 3u * 16u);
    for (int i = 0; i < 48; ++i) ASSERT_EQ(p[i], 0);
    qv_Mem_Free(p);
    // The product of these two does not fit in size_t, so the call must return null and not
    // allocate a wrapped size.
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
    // 6 is not a multiple of 4, so it is refused and the earlier setting stays in force.
    EXPECT_EQ(qv_Mem_SetBaseAlignment(6), QV_ERR_MEM_BAD_ALIGNMENT);
    EXPECT_EQ(qv_Mem_GetBaseAlignment(), 16u);

    // A multiple of 4 that is not a power of two still places blocks on multiples of it.
    ASSERT_EQ(qv_Mem_SetBaseAlignment(48), 0);
    void* p = qv_Mem_Alloc(10, QV_MEM_NO_POOL);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 48, 0u);
    ASSERT_EQ(qv_Mem_SetBaseAlignment(0), 0);  // back to the default
    EXPECT_EQ(qv_Mem_GetBaseAlignment(), 16u);
    // The block was placed under alignment 48 but is freed after the setting has gone back to 16,
    // so freeing must not depend on the current setting.
    qv_Mem_Free(p);

    qv_Mem_SetMinHeapAlignment(256);
    void* q = qv_Mem_Alloc(10, QV_MEM_NO_POOL);
    // The minimum is taken back right after the allocation, so blocks made by the checks and by
    // later tests are not placed by it.
    qv_Mem_SetMinHeapAlignment(0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % 256, 0u);
    qv_Mem_Free(q);
}

namespace memheap_test {
int g_copy_calls = 0;
// Uses memmove because the copy operation it stands in for has to allow overlapping ranges.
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
    // The saved table goes back before the expectations, so a failure does not leave the counting
    // copy in place for other tests.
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
    // Copying "hello" two places up within itself must give "hehello"; a plain forward byte loop
    // would read bytes it had already overwritten and give "heheheh".
    qv_Mem_Copy(buffer + 2, buffer, 5);  // overlap allowed
    EXPECT_EQ(std::string(buffer, 7), "hehello");
    qv_Mem_Set(buffer, 'x', 3);
    EXPECT_EQ(std::string(buffer, 4), "xxxe");

    struct Case {
        const char* a;
        const char* b;
        std::size_t n;
        // Results are exactly -1, 0 or 1, not just a sign. Bytes compare as unsigned, so 0xff
        // ranks above 0x01, and a count of 0 makes different strings equal.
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
    // The cursor is passed by address because the call moves it past the bytes it read, here from
    // offset 0 to 6, ready for the next read.
    qv_Mem_CopyFromCursor(piece, &cursor, 6);
    EXPECT_STREQ(piece, "search");
    EXPECT_EQ(cursor, text + 6);
}

TEST(MemoryState, ManagerIsStartedOnDemand) {
    void* p = qv_Mem_Alloc(8, 0);
    const int state = qv_Mem_GetState();
    qv_Mem_Free(p);
    // Either started state is accepted, since the test does not control how the manager came up;
    // what matters is that it works while the engine is not running.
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
        // Each worker keeps both the heap and the shared pool busy, so that the forks below are
        // likely to happen while a lock is taken. In the child only the forking thread exists, so
        // a lock inherited as held would block it forever.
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
    // The workers must have ended before the pool is destroyed, because they allocate from it
    // until they see the stop flag.
    for (std::thread& th : workers) th.join();
    qv_MemPool_Destroy(pool);
}
