// Recorded property sets: native writes with their history, and the credits rule.
#include <gtest/gtest.h>

#include "engine/system/time/qv_TimerMechanics.h"
#include "game/rules/RecordedProperties.h"

namespace {

class RecordedProperties : public ::testing::Test {
protected:
    void TearDown() override { qv_Time_ResetMechanicsState(); }
    const std::uint32_t credits = RecordedProperties_Key("credits");
};

TEST_F(RecordedProperties, KeysAreTheCrcOfTheName) {
    EXPECT_EQ(RecordedProperties_Key(""), 0u);
    EXPECT_EQ(RecordedProperties_Key("credits"), 0x4117D17Eu);
}

TEST_F(RecordedProperties, OneHistoryRecordPerKeyAndStepHoldsTheValueFromBeforeTheStep) {
    RecordedPropertySet set(3, nullptr);
    qv_Time_SetMechanicsMs(100);
    RecordedProperties_SetS32(set, credits, 10);
    RecordedProperties_SetS32(set, credits, 20);  // the same step: no second record
    ASSERT_EQ(set.GetHistory().size(), 1u);
    EXPECT_EQ(set.GetHistory()[0].oldType, kRecordedPropertyNoValue) << "the key did not exist";
    EXPECT_EQ(set.GetHistory()[0].changeTime, 100);
    RecordedProperties_SetS32(set, credits, 20);  // the value it holds: nothing at all
    qv_Time_SetMechanicsMs(116);
    RecordedProperties_SetS32(set, credits, 20);
    EXPECT_EQ(set.GetHistory().size(), 1u);
    RecordedProperties_SetS32(set, credits, 30);
    ASSERT_EQ(set.GetHistory().size(), 2u);
    EXPECT_EQ(set.GetHistory()[1].oldValue.getS32(), 20);
    EXPECT_EQ(set.GetHistory()[1].previousChange, 100);
    EXPECT_EQ(set.GetS32(credits, -1), 30);
    EXPECT_EQ(set.Find(credits)->type, kQvPropertyType_S32);
    qv_Time_SetMechanicsMs(132);
    RecordedProperties_Erase(set, credits);
    EXPECT_EQ(set.Find(credits), nullptr);
    EXPECT_EQ(set.GetS32(credits, -1), -1);
    EXPECT_EQ(set.GetHistory().size(), 3u);
}

TEST_F(RecordedProperties, BoolsAreTheirOwnType) {
    RecordedPropertySet set(1, nullptr);
    const std::uint32_t done = RecordedProperties_Key("race_completed");
    EXPECT_FALSE(set.GetBool(done, false));
    RecordedProperties_SetBool(set, done, true);
    EXPECT_TRUE(set.GetBool(done, false));
    EXPECT_EQ(set.Find(done)->type, kQvPropertyType_Bool);
}

TEST_F(RecordedProperties, CreditsMayNotGoBelowZeroUnlessAllowed) {
    RecordedPropertySet set(1, nullptr);
    EXPECT_TRUE(PlayerCredits_Add(set, 50, false));
    EXPECT_FALSE(PlayerCredits_Add(set, -100, false));
    EXPECT_EQ(set.GetS32(credits, 0), 50);
    EXPECT_TRUE(PlayerCredits_Add(set, -100, true));
    EXPECT_EQ(set.GetS32(credits, 0), -50);
}

TEST_F(RecordedProperties, EverySetIsListedInTheOrderMadeWhileItLives) {
    const std::size_t before = RecordedPropertySet::All().size();
    auto first = std::make_unique<RecordedPropertySet>(1, nullptr);
    auto second = std::make_unique<RecordedPropertySet>(2, nullptr);
    ASSERT_EQ(RecordedPropertySet::All().size(), before + 2);
    EXPECT_EQ(RecordedPropertySet::All()[before], first.get());
    first.reset();
    ASSERT_EQ(RecordedPropertySet::All().size(), before + 1);
    EXPECT_EQ(RecordedPropertySet::All().back(), second.get());
}

}  // namespace
