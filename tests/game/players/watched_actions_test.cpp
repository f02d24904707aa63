// A player's watched actions: one record per slot (a second assignment replaces the action), unknown slots
// have none, and a poll takes every record's triggered state from the device.
#include <gtest/gtest.h>

#include "game/players/WatchedActions.h"

namespace watched_actions_test {

TEST(WatchedActions, OneRecordPerSlotAndThePollReadsEveryRecord) {
    WatchedActions watched;
    watched.Poll();  // nothing to poll: nothing happens
    EXPECT_TRUE(watched.IsEmpty());
    EXPECT_EQ(watched.Find(7), nullptr);
    EXPECT_FALSE(watched.IsPressed(7));
    EXPECT_EQ(watched.GetAction(7), 0);

    EXPECT_EQ(watched.Assign(WatchedActions::kMapToggle, 12), 12);
    EXPECT_EQ(watched.Assign(WatchedActions::kMapToggle, 15), 15);
    const WatchedAction* map = watched.Find(WatchedActions::kMapToggle);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Action, 15) << "the later assignment wins";
    EXPECT_TRUE(map->Set);
    EXPECT_EQ(map->State, 0);
    EXPECT_EQ(watched.GetAction(WatchedActions::kMapToggle), 15);
    EXPECT_FALSE(watched.IsEmpty());

    // Without input nothing is triggered, on any device.
    watched.SetDevice(1);
    watched.Poll();
    EXPECT_EQ(watched.GetDevice(), 1);
    EXPECT_FALSE(watched.IsPressed(WatchedActions::kMapToggle));
}

}  // namespace watched_actions_test
