// What the effects library asserts of the slots and tracks its callers name: a slot of the pool, a track of
// the skid marks. Each broken rule in a child of its own: a process reports only its first fatal error.
#include <gtest/gtest.h>

#include "engine/graphics/effects/qv_SkidMarks.h"
#include "engine/graphics/effects/qv_VFXInstancePool.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

namespace {

TEST(EffectsContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a handle slot past the table given back",
         [] {
             QV::VFXHandleTable table(2);
             (void)table.Free(2);
         },
         "a slot of the pool"},
        {"a handle read from a negative slot",
         [] {
             QV::VFXHandleTable table(2);
             (void)table.HandleOf(-1);
         },
         "a slot of the pool"},
        {"a skid point added to a track past the set",
         [] {
             QV::SkidMarks* marks = QV::SkidMarks::Create();
             marks->AddPoint(kQvSkidTrackCount, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, true);
         },
         "a track of the skid marks"},
    });
}

}  // namespace
