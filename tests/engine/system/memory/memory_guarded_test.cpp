// Guarded blocks: the block ends where a read-only page begins.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/system/diag/qv_Debug.h"
#include "memory_test_util.h"

namespace memguarded_test {
// Checks that a guarded block ends exactly on a page boundary, that the bytes beyond it can be
// read but not written, and that a reservation too large to satisfy is reported. Steps that end in
// a fault or a fatal error run in a child, so the test process survives. The page size comes from
// the system because the boundary checks depend on it.
const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}  // namespace memguarded_test
using namespace memguarded_test;

TEST(MemoryGuarded, BlockEndsAtTheMarkedReadOnlyPage) {
    // The sizes cover less than a page, one whole page, and whole pages with a remainder. With
    // 4096-byte pages the last is 12293 bytes, so the block has to start at offset 4091 of a page
    // to end on a boundary.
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
    // Byte 99 is the last of the block, so this store must succeed; byte 100 is the first of the
    // read-only page. The volatile pointer keeps the compiler from dropping either store.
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
    // With the continue flag set, the same failure returns null instead of throwing. The flag is
    // set in a child so that it does not carry over to later tests.
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        QV_CHILD_CHECK(qv_Mem_AllocGuarded(kImpossible) == nullptr);
    });
}
