// A fresh console for each test, and the console's text as a string.
#pragma once

#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/console/qv_ConsoleResponse.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/text/qv_WStringPool.h"

#include <gtest/gtest.h>

#include <string>

namespace qv_console_test {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(qv_WString_PoolInit(), 0);
        qv_Console_ResetState();
        qv_Console_Init();
    }
    void TearDown() override { qv_Console_ResetState(); }
};

// Everything the console holds, zero bytes included.
inline std::string ConsoleText() {
    qvLockGuard hold(qv_Console_TextLock());
    const qvConsoleText& text = qv_Console_Text();
    return text.data ? std::string(text.data, text.length) : std::string();
}

}  // namespace qv_console_test
