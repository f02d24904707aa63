// Engine start-up creates the wide-string pool and shut-down destroys it, the text input's work strings
// going first (in a child process: start-up happens once per process).
#include "engine/startup/qv_Startup.h"

#include "engine/input/textinput/qv_TextInputLayer.h"
#include "engine/system/locale/qv_TextInput.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_WStringPool.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineStartupWStringPool, StartupCreatesAndShutdownDestroysThePool) {
    QV_RUN_IN_CHILD({
        EXPECT_EQ(qv_WString_PoolIndex(), 0);
        EXPECT_EQ(qv_WString_New(u"x"), nullptr);
        qvEngineInput input{};
        ASSERT_EQ(qv_Engine_Startup(&input), 0);
        const int pool = qv_WString_PoolIndex();
        ASSERT_NE(pool, 0);
        EXPECT_EQ(qv_MemPool_GetCapacity(pool), 2048 * 4);
        // The text input, started with the application life manager, holds its three work strings.
        EXPECT_EQ(qv_MemPool_GetInUse(pool), 3);
        EXPECT_NE(qv_TextInput_GetWorkString(2), nullptr);
        EXPECT_TRUE(qv_TextInput_IsInitialised());
        std::u16string* s = qv_WString_NewReserved(1024);
        EXPECT_NE(s, nullptr);
        EXPECT_EQ(qv_MemPool_GetInUse(pool), 4);
        qv_WString_Delete(s);
        EXPECT_EQ(qv_MemPool_GetInUse(pool), 3);
        qv_Engine_Shutdown();
        EXPECT_FALSE(qv_TextInput_IsInitialised());
        EXPECT_EQ(qv_TextInput_GetWorkString(0), nullptr);
        EXPECT_EQ(qv_WString_PoolIndex(), 0);
    });
}

}  // namespace
