// What the file layer asserts of the records, cursors and scripts its callers hand it: values given with
// their count, a cursor into a record, an open script. Each broken rule in a child of its own: a process
// reports only its first fatal error.
#include <gtest/gtest.h>

#include "engine/files/io/qv_ValueIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

#include <cstdint>

namespace {

TEST(FilesContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a count of values written from no values", [] { (void)qv_FWriteInt32s(nullptr, nullptr, 2); },
         "the values written are given with their count"},
        {"a record read through no cursor",
         [] {
             const std::uint8_t* cursor = nullptr;
             std::int32_t values[2];
             qv_MemReadInt32s(&cursor, values, 2);
         },
         "a cursor into a record being read"},
        {"a record written into no room",
         [] {
             std::uint8_t record[8];
             std::uint8_t* cursor = record;
             (void)qv_MemWriteInt16s(&cursor, nullptr, 4);
         },
         "the values written are given with their count"},
        {"the end of no script asked for", [] { (void)qv_Scripting_AtEnd(nullptr); }, "an open script"},
    });
}

TEST(FilesContracts, EmptyRecordsNeedNoValues) {
    std::uint8_t record[4] = {};
    std::uint8_t* cursor = record;
    EXPECT_EQ(qv_MemWriteInt32s(&cursor, nullptr, 0), 0u);
    EXPECT_EQ(cursor, record);
    EXPECT_EQ(qv_FReadInt32s(nullptr, nullptr, 0), 0u);
}

}  // namespace
