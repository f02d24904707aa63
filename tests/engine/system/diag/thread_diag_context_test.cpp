// The per-thread activity text: each thread sees only its own, and a long text is cut to what the record
// holds.
#include "engine/system/diag/qv_ThreadDiagContext.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

TEST(ThreadDiagContext, EachThreadKeepsItsOwnShortActivityText) {
    qv_ThreadDiag_SetText("main");
    std::string seen_by_other;
    std::thread other([&] {
        seen_by_other = qv_ThreadDiag_GetText();
        qv_ThreadDiag_SetText("worker");
    });
    other.join();
    EXPECT_EQ(seen_by_other, "") << "a new thread starts without a text";
    EXPECT_STREQ(qv_ThreadDiag_GetText(), "main");
    EXPECT_EQ(qv_ThreadDiag_GetText(), qv_ThreadDiag_GetContext().current.text);

    qv_ThreadDiag_SetText("0123456789abcdefXYZ");
    EXPECT_STREQ(qv_ThreadDiag_GetText(), "0123456789abcde");
    qv_ThreadDiag_SetText(nullptr);
    EXPECT_STREQ(qv_ThreadDiag_GetText(), "");
}

}  // namespace
