// The suspension's arithmetic: the hub offset with its NaN-safe clamps, the rate limit, and the double
// wishbone solve on a small linkage (converging, out of reach, degenerate).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/vehicles/attachments/SuspensionSolve.h"

namespace {

TEST(SuspensionTravel, TheHubOffsetIsClampedAndANaNContactTakesTheBounds) {
    const SuspensionTravel travel{0.25f, 0.15f, 0.1f};
    struct Case {
        const char* what;
        float w_y, contact, rest, parent_y;
        float offset;
    };
    const Case cases[] = {
        {"compressed past the limit", 0.5f, 0.2f, 0.3f, 0.3f, 0.1f},
        {"within the travel", 0.35f, 0.3f, 0.3f, 0.3f, 0.05f},
        {"extended past the limit", 0.0f, 0.4f, 0.3f, 0.3f, -0.15f},
        {"the parent above the rest height", 0.3f, 0.3f, 0.3f, 0.35f, -0.05f},
        {"a NaN contact: the bounds in turn", 0.3f, std::numeric_limits<float>::quiet_NaN(), 0.3f, 0.3f, -0.15f},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const float v = Suspension_HubOffset(test.w_y, test.contact, test.rest, test.parent_y, travel);
        EXPECT_FALSE(std::isnan(v));
        EXPECT_NEAR(v, test.offset, 1e-6f);
    }
    // The strut measures from the wheel lump; the lift above the rest height is added back.
    EXPECT_NEAR(Suspension_StrutOffset(0.4f, 0.3f, 0.3f, 0.35f, travel), 0.1f, 1e-6f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(std::isnan(Suspension_Clamp(nan, {nan, nan, 0.1f}))) << "even NaN bounds end at a number";
}

TEST(SuspensionTravel, TheRateLimitHoldsBackFastChangesOnly) {
    SuspensionRate rate;
    EXPECT_EQ(Suspension_RateLimit(&rate, 0.1f, 0.02f, 1.0f, 1.0f), 0.1f) << "the first value jumps";
    float v = 0.0f;
    for (int frame = 0; frame < 3; ++frame) v = Suspension_RateLimit(&rate, 0.5f, 0.02f, 1.0f, 1.0f);
    EXPECT_NEAR(v, 0.16f, 1e-6f) << "rising by at most 0.02 a frame";
    EXPECT_NEAR(Suspension_RateLimit(&rate, -1.0f, 0.02f, 1.0f, 2.0f), 0.12f, 1e-6f) << "falling by at most 0.04";
    EXPECT_EQ(Suspension_RateLimit(&rate, 0.5f, 0.02f, 0.0f, 2.0f), 0.5f) << "a rate of 0 is no limit";
    EXPECT_EQ(Suspension_RateLimit(&rate, -0.5f, 0.0f, 1.0f, 1.0f), -0.5f) << "no time passed: it jumps";
}

// A left wheel: the hub around x -0.8, the mounts inboard; arms of 0.3 (upper) and 0.35 (lower).
WishboneGeometry LeftWheel() {
    WishboneGeometry g;
    g.hubP3 = {0.0f, 0.0f, 0.0f};
    g.hubP1 = {0.0f, 0.15f, 0.0f};
    g.hubP2 = {0.0f, -0.15f, 0.0f};
    g.lowerMount = {-0.45f, 0.15f, 0.0f};
    g.upperMount = {-0.5f, 0.45f, 0.0f};
    g.lowerA = {0.0f, 0.0f, 0.0f};
    g.lowerB = {-0.35f, 0.0f, 0.0f};
    g.upperA = {0.0f, 0.0f, 0.0f};
    g.upperB = {-0.3f, 0.0f, 0.0f};
    return g;
}

TEST(WishboneSolve, TheArmsStayOnTheirMountsAsTheHubRisesAndFalls) {
    const WishboneGeometry geometry = LeftWheel();
    const WishboneLengths lengths = Wishbone_Lengths(geometry);
    EXPECT_NEAR(lengths.hubSpread, 0.3f, 1e-6f);
    EXPECT_NEAR(lengths.upper, 0.3f, 1e-6f);
    EXPECT_NEAR(lengths.lower, 0.35f, 1e-6f);
    for (const float h : {0.3f, 0.36f, 0.24f, 0.4f}) {
        SCOPED_TRACE(h);
        WishbonePose pose;
        WishboneFailure why = WishboneFailure::kNoConvergence;
        ASSERT_TRUE(Wishbone_Solve(geometry, lengths, -0.8f, h, &pose, &why));
        EXPECT_EQ(why, WishboneFailure::kNone);
        EXPECT_LE(pose.corrections, kWishboneMaxCorrections);
        const auto length = [](qvV2 a, const qvV3& b) { return std::hypot(a.x - b.x, a.y - b.y); };
        EXPECT_LT(std::fabs(lengths.upper - length(pose.upperJoint, geometry.upperMount)), 0.001f);
        EXPECT_NEAR(length(pose.lowerJoint, geometry.lowerMount), lengths.lower, 1e-4f);
        EXPECT_NEAR(pose.hubY, h, 1e-6f);
        EXPECT_GE(pose.hubAngle, -90.0f);
        EXPECT_LE(pose.hubAngle, 90.0f);
        EXPECT_GE(pose.upperAngle, -90.0f);
        EXPECT_LE(pose.lowerAngle, 90.0f);
    }
    // At the rest height the linkage is square: the hub stands upright with the arms level.
    WishbonePose rest;
    ASSERT_TRUE(Wishbone_Solve(geometry, lengths, -0.8f, 0.3f, &rest, nullptr));
    EXPECT_NEAR(rest.hubAngle, 0.0f, 0.1f);
    EXPECT_NEAR(rest.hubX, -0.8f, 1e-3f);
    EXPECT_NEAR(rest.lowerAngle, 0.0f, 0.1f);
}

TEST(WishboneSolve, ALinkageThatCannotBeSolvedGivesUpWithItsReason) {
    const WishboneGeometry far = [] {
        WishboneGeometry g = LeftWheel();
        g.lowerMount = {-0.4f, 2.0f, 0.0f};  // the lower arm can never reach the hub
        return g;
    }();
    WishbonePose pose;
    pose.hubX = 42.0f;
    WishboneFailure why = WishboneFailure::kNone;
    EXPECT_FALSE(Wishbone_Solve(far, Wishbone_Lengths(far), -0.8f, 0.3f, &pose, &why));
    EXPECT_EQ(why, WishboneFailure::kOutOfReach);
    EXPECT_EQ(pose.hubX, 42.0f) << "the pose is left as it was";

    // A hub whose wheel centre and lower joint coincide has no drop to divide by: it gives up at once.
    WishboneGeometry flat = LeftWheel();
    flat.hubP2 = flat.hubP3;
    EXPECT_FALSE(Wishbone_Solve(flat, Wishbone_Lengths(flat), -0.8f, 0.3f, &pose, &why));
    EXPECT_EQ(why, WishboneFailure::kDegenerate);
    EXPECT_EQ(pose.hubX, 42.0f);
}

// A left strut: the top mount above the hub, the wishbone's mount inboard; the joint 0.15 below the centre.
StrutGeometry LeftStrut() {
    StrutGeometry g;
    g.hubP3 = {0.0f, 0.0f, 0.0f};
    g.hubP2 = {0.0f, -0.15f, 0.0f};
    g.hubP1 = {0.0f, 0.5f, 0.0f};
    g.wishboneA = {0.0f, 0.0f, 0.0f};
    g.wishboneB = {-0.35f, 0.0f, 0.0f};
    return g;
}

TEST(StrutSolve, TheArmHoldsTheHubAtTheAskedHeight) {
    const StrutGeometry geometry = LeftStrut();
    const qvV3 top{-0.8f, 0.9f, 0.0f};
    const qvV3 mount{-0.45f, 0.15f, 0.0f};
    StrutPose rest;
    ASSERT_TRUE(Strut_Solve(geometry, top, mount, 0.3f, &rest));
    EXPECT_NEAR(rest.joint.x, -0.8f, 1e-4f);
    EXPECT_NEAR(rest.joint.y, 0.15f, 1e-4f);
    EXPECT_NEAR(rest.wishboneAngle, 0.0f, 0.01f);
    for (const float h : {0.36f, 0.24f}) {
        SCOPED_TRACE(h);
        StrutPose pose;
        ASSERT_TRUE(Strut_Solve(geometry, top, mount, h, &pose));
        EXPECT_LE(pose.tries, kStrutMaxTries + 1);
        EXPECT_NEAR(std::hypot(pose.joint.x - mount.x, pose.joint.y - mount.y), 0.35f, 1e-4f) << "on the arm";
        // The hub centre, 0.15 up the strut from the joint, sits at the height.
        const float reach = std::hypot(top.x - pose.joint.x, top.y - pose.joint.y);
        EXPECT_NEAR(pose.joint.y + 0.15f * (top.y - pose.joint.y) / reach, h, 0.002f);
        // The arm turned by its angle about its mount puts its outer end on the joint.
        const float radians = pose.wishboneAngle / 57.29578f;
        const qvV3 arm{geometry.wishboneB.x - geometry.wishboneA.x, geometry.wishboneB.y - geometry.wishboneA.y, 0.0f};
        EXPECT_NEAR(mount.x + arm.x * std::cos(radians) - arm.y * std::sin(radians), pose.joint.x, 1e-4f);
        EXPECT_NEAR(mount.y + arm.x * std::sin(radians) + arm.y * std::cos(radians), pose.joint.y, 1e-4f);
    }
}

TEST(StrutSolve, AnArmThatCannotReachOrHasNoLengthGivesUp) {
    const StrutGeometry geometry = LeftStrut();
    const qvV3 top{-0.8f, 0.9f, 0.0f};
    StrutPose pose;
    pose.tries = -1;
    EXPECT_FALSE(Strut_Solve(geometry, top, top, 0.3f, &pose)) << "mounted where the strut's circle has its centre";
    StrutGeometry flat = geometry;
    flat.wishboneB = flat.wishboneA;
    EXPECT_FALSE(Strut_Solve(flat, top, {-0.45f, 0.15f, 0.0f}, 0.3f, &pose));
    EXPECT_EQ(pose.tries, -1) << "the pose is left as it was";
}

}  // namespace
