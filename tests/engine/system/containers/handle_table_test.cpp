// qvHandleTable: handles find their objects until they are removed, and a removed handle is not handed
// out again.
#include "engine/system/containers/qv_HandleTable.h"

#include <gtest/gtest.h>

namespace {

TEST(HandleTable, HandlesFindTheirObjectsUntilRemovedAndAreNotReused) {
    qvHandleTable table;
    int a = 0, b = 0;
    const std::uint32_t first = table.Add(&a);
    const std::uint32_t second = table.Add(&b);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(table.Find(first), &a);
    EXPECT_EQ(table.Find(second), &b);
    EXPECT_EQ(table.Count(), 2u);

    table.Remove(first);
    EXPECT_EQ(table.Find(first), nullptr) << "a stale handle finds nothing";
    const std::uint32_t third = table.Add(&a);
    EXPECT_NE(third, first) << "the same object gets a new handle";
    EXPECT_EQ(table.Find(third), &a);

    EXPECT_EQ(table.Add(nullptr), 0u);
    EXPECT_EQ(table.Find(0), nullptr);
    table.Remove(0);
    table.Remove(12345);
    EXPECT_EQ(table.Count(), 2u);
}

}  // namespace
