// What the file layer asserts of its handles: a slot goes back to the pool once, and a handle is read,
// written or moved only while open. Each broken rule in a child: a process reports only its first fatal
// error.
#include "engine/files/io/qv_FileHandlePool.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

namespace {

TEST(FileHandleInvariants, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    const struct {
        const char* broken;
        void (*body)();
        const char* expected;
    } cases[] = {
        {"a slot given back twice",
         [] {
             qvFileHandle* handle = qv_File_AllocHandle();
             qv_File_ReleaseHandle(handle);
             qv_File_ReleaseHandle(handle);
         },
         "a handle is given back once"},
        {"a handle that is not a slot of the pool",
         [] {
             qvFileHandle handle{};
             handle.in_use = 1;
             qv_File_ReleaseHandle(&handle);
         },
         "a handle goes back to the pool it came from"},
        {"a read through a closed handle",
         [] {
             qvFileHandle* handle = qv_File_AllocHandle();
             qv_File_ReleaseHandle(handle);
             char byte = 0;
             qv_FRead(handle, &byte, 1, false);
         },
         "a handle is read only while open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broken);
        QV_EXPECT_FATAL_ERROR(c.body(), c.expected);
    }
}

}  // namespace
