// What the controller asserts of the classes it keeps: a class's back link leads to it before the class is
// unlinked (one that leads elsewhere would cut another class out of its list). A broken rule in a child of
// its own: a process reports only its first fatal error.
#include "controller_TestSupport.h"

#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

namespace qv_controller_test {

TEST_F(ControllerTest, ABrokenClassLinkStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a class whose back link leads to another list",
         [] {
             qvDynControllerClass* cls = IntClass(1);
             qvDynControllerClass* elsewhere = nullptr;
             cls->back = &elsewhere;
             qv_DynController_DestroyClass(cls);
         },
         "a class's back link leads to it"},
    });
}

}  // namespace qv_controller_test
