// The cameras' invariants: a set-up value is converted into a place to hold it; a broken rule stops a
// checking build (each in a child of its own).
#include <gtest/gtest.h>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/cameras/setup/CCameraSetupManager.h"
#include "tests/support/child_process.h"

namespace {

TEST(CamerasInvariants, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a set-up value with nowhere to go",
         [] {
             QV::CDataObject node;
             qv_CameraSetup_ToValue(node, nullptr);
         },
         "a set-up value is written to a place"},
    });
}

}  // namespace
