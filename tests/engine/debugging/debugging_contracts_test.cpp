// What the debugging library asserts of the histories its callers hand it: a history to push into, and a
// write index inside it (a record written over from outside would write past its samples). Each broken
// rule in a child of its own: a process reports only its first fatal error.
#include <gtest/gtest.h>

#include "engine/debugging/qv_StatHistory.h"
#include "engine/debugging/qv_StatSeries.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

namespace {

TEST(DebuggingContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a count pushed into no history", [] { (void)qv_DebugGraph_PushCount(nullptr, 1); }, "a history to push into"},
        {"a history whose write index ran past its samples",
         [] {
             qv_DebugGraph_CountHistory history;
             history.writeIndex = qv_DebugGraph_CountHistory::kSize;
             (void)qv_DebugGraph_PushCount(&history, 1);
         },
         "the write index lies inside the history"},
        {"a series whose count ran past its samples",
         [] {
             QV::StatSeries series;
             series.count = QV::StatSeries::kSize + 1;
             (void)series.Max();
         },
         "a count no larger than the series"},
    });
}

}  // namespace
