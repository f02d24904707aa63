// Engine start-up creates the wide-string pool and shut-down destroys it (in a child process: start-up
// happens once per process).
#include "engine/startup/qv_Startup.h"

#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_WStringPool.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(EngineStartupWStringPool, StartupCreatesAndShutdownDestroysThePool)
{
    EXPECT_EXIT(
        {
            bool ok = qv_WString_PoolIndex() == 0 && qv_WString_New(u"x") == nullptr;
            qvEngineInput input{};
            ok = ok && qv_Engine_Startup(&input) == 0;
            const int pool = qv_WString_PoolIndex();
            ok = ok && pool != 0 && qv_MemPool_GetCapacity(pool) == 2048 * 4;
            std::u16string* s = qv_WString_NewReserved(1024);
            ok = ok && s && qv_MemPool_GetInUse(pool) == 1;
            qv_WString_Delete(s);
            ok = ok && qv_MemPool_GetInUse(pool) == 0;
            qv_Engine_Shutdown();
            ok = ok && qv_WString_PoolIndex() == 0;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
