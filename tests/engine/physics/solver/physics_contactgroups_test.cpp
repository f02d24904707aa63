// Contact groups: joining, absorbing, opening groups and the running mean normal.
#include "engine/physics/solver/qv_ContactGroups.h"

#include "engine/system/memory/qv_Memory.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks how contacts gather into groups and how a group keeps its totals. The first test feeds
// pairs of contacts to a fresh list and reads back the group count and the oldest group, then
// clears the list. The second links points into one group by hand, without a list.
int Groups(const qvContactGroupList& list) {
    int n = 0;
    for (const qvContactGroup* g = list.first; g; g = g->next) ++n;
    return n;
}

qvGroupContact At(float degrees, float x, const void* partner, std::uint32_t feature = 1) {
    // The normal tilts from +y towards +x, so contacts built with 0 and 40 degrees have normals
    // exactly 40 degrees apart.
    const float r = degrees * 0.017453292f;
    return {{x, 0, 0}, {std::sin(r), std::cos(r), 0}, nullptr, 1.0f, partner, feature, feature, 0};
}

TEST(ContactGroups, JoinOpenAndAbsorb) {
    // Taken before any contact is added, so the closing comparison shows that clearing gave back
    // every block.
    const std::uint64_t blocks = qv_Mem_BlocksInUse();
    static const char kPartner[] = "crate";
    static const char kOther[] = "wall";
    struct Case {
        float second_degrees;
        float second_x;
        const void* partner;
        std::uint32_t feature;
        int groups;
        int points_in_first;
        float first_point_impulse;
    };
    const Case cases[] = {
        {40.0f, 1.0f, kPartner, 2, 1, 2, 1.0f},  // 40 degrees apart: one group, a second point
        {50.0f, 1.0f, kPartner, 2, 2, 1, 1.0f},  // 50 degrees apart: two groups
        {0.0f, 0.04f, kPartner, 1, 1, 1, 2.0f},  // same features 0.04 away: absorbed
        {0.0f, 0.06f, kPartner, 1, 1, 2, 1.0f},  // 0.06 away: a new point
        {0.0f, 0.0f, kOther, 1, 2, 1, 1.0f},     // another partner never shares a group
    };
    for (const Case& c : cases) {
        qvContactGroupList list{};
        ASSERT_TRUE(qv_ContactGroups_Add(&list, At(0.0f, 0.0f, kPartner)));
        ASSERT_TRUE(qv_ContactGroups_Add(&list, At(c.second_degrees, c.second_x, c.partner, c.feature)));
        EXPECT_EQ(Groups(list), c.groups) << c.second_degrees;
        // A newly opened group goes in ahead of the others, so the first contact's group stays
        // last.
        const qvContactGroup* oldest = list.last;
        EXPECT_EQ(oldest->count, c.points_in_first) << c.second_x;
        // Absorbing adds impulses: 1 + 1 gives 2 in one point.
        EXPECT_EQ(oldest->first->impulse, c.first_point_impulse);
        qv_ContactGroups_Clear(&list);
    }
    EXPECT_EQ(qv_Mem_BlocksInUse(), blocks);
}

TEST(ContactGroups, MeanNormalIsARunningMean) {
    qvContactGroup group{};
    qvContactPoint a{}, b{}, c{};
    a.normal = {1, 0, 0};
    b.normal = {0, 1, 0};
    c.normal = {0, 0, 1};
    a.impulse = 1.0f;
    b.impulse = 2.0f;
    c.impulse = 3.0f;
    qv_ContactGroup_Append(&group, &a);
    qv_ContactGroup_Append(&group, &b);
    qv_ContactGroup_Prepend(&group, &c);
    // The mean is not made unit length again: x goes 1, 1/2, then 1/2 * 2/3 = 1/3.
    EXPECT_NEAR(group.meanNormal.x, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(group.meanNormal.z, 1.0f / 3.0f, 1e-6f);
    EXPECT_EQ(group.count, 3);
    EXPECT_EQ(group.totalImpulse, 6.0f);
    EXPECT_EQ(group.first, &c);
    EXPECT_EQ(group.last, &b);
}

}  // namespace
