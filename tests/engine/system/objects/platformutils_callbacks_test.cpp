// The named callback registry.
#include "engine/system/objects/qv_CallbackRegistry.h"

#include "engine/system/memory/qv_Memory.h"

#include <gtest/gtest.h>

namespace qv_platformutils_callbacks_test {

// Empty on purpose: the registry stores and compares these functions by address, so only their
// being three different addresses matters.
void BreakJoint() {}
void Weakness() {}
void Other() {}

void* FailAllocation(std::size_t) { return nullptr; }

class CallbackRegistry : public ::testing::Test {
protected:
    // Empties the shared registry after every test, including one that stopped at a failed ASSERT,
    // so each starts without names from the one before.
    void TearDown() override { qv_CallbackRegistry_Clear(); }
};

TEST_F(CallbackRegistry, NamesAndCallbacksFindEachOther) {
    ASSERT_EQ(qv_CallbackRegistry_Add(BreakJoint, "BreakJoint"), 0);
    ASSERT_EQ(qv_CallbackRegistry_Add(Weakness, "ConstraintTorqueWeaknessCallBack"), 0);
    EXPECT_EQ(qv_CallbackRegistry_FindByName("BreakJoint"), BreakJoint);
    EXPECT_EQ(qv_CallbackRegistry_FindByName("breakjoint"), nullptr);  // exact names only
    EXPECT_EQ(qv_CallbackRegistry_FindByName(""), nullptr);
    EXPECT_EQ(qv_CallbackRegistry_FindByName(nullptr), nullptr);
    EXPECT_STREQ(qv_CallbackRegistry_FindName(Weakness), "ConstraintTorqueWeaknessCallBack");
    EXPECT_EQ(qv_CallbackRegistry_FindName(Other), nullptr);
    EXPECT_EQ(qv_CallbackRegistry_FindName(nullptr), nullptr);

    // The newest registration of a name is found first.
    ASSERT_EQ(qv_CallbackRegistry_Add(Other, "BreakJoint"), 0);
    // Both registrations of the name succeed; the lookup then answers Other and no longer
    // BreakJoint.
    EXPECT_EQ(qv_CallbackRegistry_FindByName("BreakJoint"), Other);
    EXPECT_EQ(qv_CallbackRegistry_Add(Other, nullptr), 30);
}

TEST_F(CallbackRegistry, ClearForgetsEverythingAndTheRegistryStartsAgain) {
    // Forty names go past one bunch of 32, so Clear has more than one to release. The strings are
    // temporaries, so later lookups depend on copies held by the registry.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(qv_CallbackRegistry_Add(BreakJoint, ("Name" + std::to_string(i)).c_str()), 0);
    EXPECT_EQ(qv_CallbackRegistry_FindByName("Name39"), BreakJoint);  // past the first bunch of 32
    const std::uint64_t blocks = qv_Mem_BlocksInUse();
    EXPECT_EQ(qv_CallbackRegistry_Clear(), 0);
    // Compares with the count taken just before Clear, so other blocks in use do not matter.
    EXPECT_LT(qv_Mem_BlocksInUse(), blocks);  // names and pool bunches released
    EXPECT_EQ(qv_CallbackRegistry_FindByName("Name0"), nullptr);
    EXPECT_EQ(qv_CallbackRegistry_FindName(BreakJoint), nullptr);
    ASSERT_EQ(qv_CallbackRegistry_Add(Weakness, "Again"), 0);
    EXPECT_EQ(qv_CallbackRegistry_FindByName("Again"), Weakness);
}

TEST_F(CallbackRegistry, AnAllocationFailureLeavesTheListUnchanged) {
    ASSERT_EQ(qv_CallbackRegistry_Add(BreakJoint, "BreakJoint"), 0);
    qvMemCallbacks saved;
    qv_Mem_GetCallbacks(&saved);
    qvMemCallbacks failing = saved;
    failing.allocate = FailAllocation;
    qv_Mem_SetCallbacks(&failing);
    const int result = qv_CallbackRegistry_Add(Weakness, "a name long enough to need the heap");
    // The working callbacks come back before any check runs, so a failing check cannot leave the
    // rest of the program without an allocator.
    qv_Mem_SetCallbacks(&saved);
    EXPECT_EQ(result, 14);
    EXPECT_EQ(qv_CallbackRegistry_FindName(Weakness), nullptr);
    EXPECT_EQ(qv_CallbackRegistry_FindByName("BreakJoint"), BreakJoint);
    // Adding the same callback now succeeds, which shows that the list is still usable after the
    // failed attempt.
    ASSERT_EQ(qv_CallbackRegistry_Add(Weakness, "Weakness"), 0);
    EXPECT_EQ(qv_CallbackRegistry_FindByName("Weakness"), Weakness);
}

}  // namespace qv_platformutils_callbacks_test
