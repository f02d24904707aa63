// What the input library asserts of the channels its callers name: a channel of a device's bit groups. Each
// broken rule in a child of its own: a process reports only its first fatal error.
#include <gtest/gtest.h>

#include "engine/input/qv_InputDevice.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

#include <cstdint>

namespace {

TEST(InputContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a bit set past the group's channels",
         [] {
             std::uint32_t group[kQvInputBitWords] = {};
             qv_Input_SetBit(group, kQvInputMaxChannels);
         },
         "a channel of the bit group"},
        {"a bit read at a negative channel",
         [] {
             const std::uint32_t group[kQvInputBitWords] = {};
             (void)qv_Input_TestBit(group, -1);
         },
         "a channel of the bit group"},
    });
}

TEST(InputContracts, TheLastChannelIsTheGroupsLastBit) {
    std::uint32_t group[kQvInputBitWords] = {};
    qv_Input_SetBit(group, kQvInputMaxChannels - 1);
    EXPECT_EQ(group[kQvInputBitWords - 1], 0x80000000u);
    qv_Input_ClearBit(group, kQvInputMaxChannels - 1);
    EXPECT_FALSE(qv_Input_TestBit(group, kQvInputMaxChannels - 1));
}

}  // namespace
