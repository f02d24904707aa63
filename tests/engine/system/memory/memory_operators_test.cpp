// The global allocation operators route every new and delete through the engine heap.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "memory_test_util.h"

using namespace qv_memtest;

// Checks that plain, array, over-aligned and nothrow forms of new take their memory from the
// engine heap, and that the matching deletes give it back. The proof comes from reading engine
// headers and counters for memory obtained through ordinary C++ expressions and a standard
// container. Failure is forced with the failing heap, which is restored before the results are
// checked.
TEST(MemoryOperators, NewAndDeleteGoThroughTheEngineHeap) {
    const std::uint64_t bytes_before = qv_Mem_BytesInUse();
    const std::uint64_t allocations_before = [] {
        qvMemStats s{};
        qv_Mem_GetStats(&s);
        return s.allocations;
    }();
    auto* numbers = new int[1000];
    // All readings are taken around the new and delete, and compared afterwards, so that nothing
    // the expectations allocate can enter the counts.
    const std::uint64_t bytes_during = qv_Mem_BytesInUse();
    const std::size_t size = qv_Mem_GetSize(numbers);
    qvMemStats during{};
    qv_Mem_GetStats(&during);
    delete[] numbers;
    const std::uint64_t bytes_after = qv_Mem_BytesInUse();

    EXPECT_EQ(size, 4000u);
    // 1000 four-byte integers plus one 16-byte header; the array form adds no count of its own for
    // a trivial type.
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
    // The size includes the padding an alignment adds: Wide takes 128 bytes for its 100
    // characters, and Page takes 4096 for 10.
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
    // Six deletes remove at least six blocks. The string's 200 characters lie in a buffer of their
    // own, which goes as well, so the count may fall further.
    EXPECT_LE(qv_Mem_BlocksInUse(), live - 6);
}

TEST(MemoryOperators, NothrowNewGivesNullOnFailure) {
    FailingHeap::Install(1 << 20);
    // Without a handler, a failed request ends at once: in null for the nothrow form and in an
    // exception for the ordinary one.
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
    // Reading the size from the vector's data pointer works because the container's default
    // allocator calls the global operator new, so an engine header precedes the elements.
    EXPECT_EQ(qv_Mem_GetSize(v.data()), 5000 * sizeof(int));
    EXPECT_GT(qv_Mem_BlocksInUse(), before);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(MemoryOperatorsDeathTest, AddressCheckerSeesOverrunsOfEngineBlocks) {
    // What operator new returns (taken from qv_Mem_New directly, so that the undefined-behaviour
    // checker, which knows the size of a new-expression's array, leaves the report to the address
    // checker).
    auto* block = static_cast<volatile char*>(qv_Mem_New(10, 0));
    // Byte 9 is the last of the ten and must pass without a report. The store one byte further
    // runs in a child, since the address checker ends the process.
    block[9] = 1;
    qv_test::ExpectChildDies([&] { block[10] = 1; }, "AddressSanitizer");  // the slack after the block is poisoned
    qv_Mem_Free(const_cast<char*>(block));
}
#endif
