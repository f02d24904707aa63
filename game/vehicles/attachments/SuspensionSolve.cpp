/*
 * Turns wheel and mount positions into hub offsets, arm angles and joint positions, holding no
 * state of its own. An offset is clamped to the wheel's travel and can then be rate-limited
 * against a record the caller keeps for that wheel. Both linkage solves take a height for the
 * wheel centre and iterate: they intersect two circles to place a joint, measure what is left
 * over, correct one unknown and try again. The double wishbone varies the hub's sideways position,
 * the strut the distance from its upper mount to the wishbone joint. A failed solve returns before
 * it writes the pose.
 */
#include "game/vehicles/attachments/SuspensionSolve.h"

#include <cmath>

#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

constexpr float kDegreesPerRadian = 57.29578f;

float PlaneLength(const qvV3& a, const qvV3& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

float PlaneLength(const qvV2& a, const qvV2& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Folds a direction by half a turn, so an arm gives a small angle on whichever side of the car it
// lies: 175 becomes -5 and -170 becomes 10.
float WrapHalfTurn(float degrees) {
    if (degrees > 90.0f) degrees -= 180.0f;
    if (degrees < -90.0f) degrees += 180.0f;
    return degrees;
}

}  // namespace

float Suspension_Clamp(float v, const SuspensionTravel& travel) {
    // Each test is written so that a NaN fails it and takes the bound.
    if (!(v >= -travel.length)) v = -travel.length;
    // The tighter lower bound wins: with length 0.3 and maxExtension 0.1, -0.5 becomes -0.3 and
    // then -0.1. The compression bound comes last, so it wins if the bounds cross.
    if (!(v >= -travel.maxExtension)) v = -travel.maxExtension;
    if (!(v <= travel.maxCompression)) v = travel.maxCompression;
    return v;
}

float Suspension_HubOffset(float w_y, float contact, float rest, float parent_y, const SuspensionTravel& travel) {
    // The parent's rise above rest is taken out before the clamp and added back after it, which
    // shifts the allowed window up by t. With w_y 0.5, contact 0.1, rest 0.3 and parent_y 0.4, t
    // is 0.1 and the clamp sees 0.2; a maxCompression of 0.15 then gives 0.25. fmax also turns a
    // NaN rise into 0.
    const float t = std::fmax(parent_y - rest, 0.0f);
    return Suspension_Clamp(w_y - contact + rest - parent_y - t, travel) + t;
}

float Suspension_StrutOffset(float w_y, float contact, float rest, float wheel_y, const SuspensionTravel& travel) {
    // The wheel lump's height counts only by its excess over rest; at or below rest the result is
    // simply w_y - contact, clamped.
    const float t = std::fmax(wheel_y - rest, 0.0f);
    return Suspension_Clamp(w_y - contact - t, travel) + t;
}

float Suspension_RateLimit(SuspensionRate* state, float v, float dt, float max_compression_rate,
                           float max_extension_rate) {
    if (dt != 0.0f && state->valid) {
        // From last 0 to v 0.2 in 0.02 s is a rate of 10; with a compression limit of 2 the result
        // is 0.04.
        const float rate = (v - state->last) / dt;
        if (rate > 0.0f && max_compression_rate != 0.0f && rate > max_compression_rate) {
            v = state->last + dt * max_compression_rate;
        } else if (rate < 0.0f && max_extension_rate != 0.0f && -rate > max_extension_rate) {
            v = state->last - dt * max_extension_rate;
        }
    }
    // The limited value is stored, not the one asked for, so a large jump is spread over the
    // following frames.
    state->last = v;
    state->valid = true;
    return v;
}

WishboneLengths Wishbone_Lengths(const WishboneGeometry& geometry) {
    WishboneLengths lengths;
    lengths.hubDrop = PlaneLength(geometry.hubP3, geometry.hubP2);
    lengths.hubSpread = PlaneLength(geometry.hubP1, geometry.hubP2);
    lengths.upper = PlaneLength(geometry.upperA, geometry.upperB);
    lengths.lower = PlaneLength(geometry.lowerA, geometry.lowerB);
    return lengths;
}

bool Wishbone_Solve(const WishboneGeometry& geometry, const WishboneLengths& lengths, float hub_x, float h,
                    WishbonePose* pose, WishboneFailure* failure) {
    QV_ASSERT_MSG(pose, "Wishbone_Solve needs its pose");
    auto fail = [failure](WishboneFailure why) {
        if (failure) *failure = why;
        return false;
    };
    // Both the upper-joint step and the correction divide by these: without them there is no linkage.
    if (!(lengths.hubDrop > 0.0f) || !(lengths.hubSpread > 0.0f)) return fail(WishboneFailure::kDegenerate);
    const qvV2 mu{geometry.upperMount.x, geometry.upperMount.y};
    const qvV2 ml{geometry.lowerMount.x, geometry.lowerMount.y};
    const float rd = lengths.hubDrop;
    const float rs = lengths.hubSpread;
    float g = hub_x;
    qvV2 j1{};
    qvV2 j2{};
    int corrections = 0;
    for (;;) {
        qvV2 points[2];
        // The lower ball joint lies hubDrop from the wheel centre and one arm length from the
        // lower mount. Two crossings are required, so circles that merely touch count as out of
        // reach.
        int count = qv_Circle_IntersectCircle({g, h}, rd, ml, lengths.lower, points);
        while (count != 2) {
            // Step the hub sideways towards the mounts until the lower arm reaches it.
            if (ml.x > hub_x) {
                // With the mount at x 0.3 and the hub starting at 0.8, the mirrored branch tries
                // 0.75, 0.70 and so on. The search ends once the hub passes either mount or
                // reaches the car's centre line at x 0.
                g += kWishboneSideStep;
                if (g > mu.x || g > ml.x || g >= 0.0f) return fail(WishboneFailure::kOutOfReach);
            } else {
                g -= kWishboneSideStep;
                if (mu.x > g || ml.x > g || g <= 0.0f) return fail(WishboneFailure::kOutOfReach);
            }
            count = qv_Circle_IntersectCircle({g, h}, rd, ml, lengths.lower, points);
        }
        // Of the two crossings the lower one is the ball joint.
        j2 = points[0].y <= points[1].y ? points[0] : points[1];
        const float k = rs / rd;
        // The upper joint is placed on the line from J2 through the wheel centre, which treats P2,
        // P3 and P1 as lying on one line. With rd 0.1 and rs 0.3 it is three times as far from J2
        // as the centre is.
        j1 = {j2.x + (g - j2.x) * k, j2.y + (h - j2.y) * k};
        const float err = lengths.upper - PlaneLength(j1, mu);
        if (std::fabs(err) < kWishboneTolerance) break;
        if (corrections == kWishboneMaxCorrections) return fail(WishboneFailure::kNoConvergence);
        ++corrections;
        // Moving the centre moves J1 about rs / rd times as far, so the error is scaled back: 0.03
        // becomes 0.01 for rd 0.1 and rs 0.3. A positive error means the arm is longer than its
        // gap, and the hub moves away from the mounts.
        const float correction = rd * err / rs;
        if (ml.x > j2.x) g -= correction;
        else g += correction;
    }
    // The arm's own modelled slope is taken off the height difference, so an arm lying as it was
    // modelled gets angle 0 after the fold.
    const float upper = qv_ATan2(mu.y - j1.y - (geometry.upperA.y - geometry.upperB.y), mu.x - j1.x) * kDegreesPerRadian;
    const float lower = qv_ATan2(ml.y - j2.y - (geometry.lowerA.y - geometry.lowerB.y), ml.x - j2.x) * kDegreesPerRadian;
    const float hub =
        qv_ATan2(j1.y - j2.y, j1.x - j2.x - (geometry.hubP1.x - geometry.hubP2.x)) * kDegreesPerRadian - 90.0f;
    // An upright hub gives 90 - 90 = 0; one whose J1 has dropped below J2 falls outside this
    // range.
    if (hub > 90.0f || hub < -90.0f) return fail(WishboneFailure::kHubTooTilted);
    pose->upperAngle = WrapHalfTurn(upper);
    pose->lowerAngle = WrapHalfTurn(lower);
    pose->hubAngle = hub;
    qv_V3_SubTo(&pose->upperPosition, geometry.upperMount, geometry.upperA);
    qv_V3_SubTo(&pose->lowerPosition, geometry.lowerMount, geometry.lowerA);
    pose->hubX = g - geometry.hubP3.x;
    pose->hubY = h - geometry.hubP3.y;
    pose->upperJoint = j1;
    pose->lowerJoint = j2;
    pose->corrections = corrections;
    if (failure) *failure = WishboneFailure::kNone;
    return true;
}

bool Strut_Solve(const StrutGeometry& geometry, const qvV3& upper_mount, const qvV3& wishbone_mount, float h,
                 StrutPose* pose) {
    const float length = PlaneLength(geometry.wishboneA, geometry.wishboneB);
    // An arm of no length has no angle to solve for: the caller keeps its fallback pose.
    if (!(length > 0.0f)) return false;
    const float span = geometry.wishboneB.x - geometry.wishboneA.x;
    const qvV2 drop{geometry.hubP3.x - geometry.hubP2.x, geometry.hubP3.y - geometry.hubP2.y};
    const qvV2 u_mount{upper_mount.x, upper_mount.y};
    const qvV2 w_mount{wishbone_mount.x, wishbone_mount.y};
    // First guess for an upright hub: with the mount at y 0.9, h 0.3 and drop.y 0.1, d is 0.6 and
    // the radius 0.7, which puts the joint at 0.2, just 0.1 below the wheel centre.
    float d = upper_mount.y - h;
    for (int tries = 0;; ++tries) {
        qvV2 points[2];
        const int count = qv_Circle_IntersectCircle(u_mount, drop.y + d, w_mount, length, points);
        if (count == 0) {
            // Tries 0 to 7 lengthen d by half when the circles miss; a miss on try 8 gives up.
            if (tries > kStrutMaxTries) return false;
            d *= 1.5f;
            continue;
        }
        qvV2 e = points[0];
        // Of two crossings, take the one further out in the direction the arm points from A to B.
        if (count == 2 && (points[1].x - points[0].x) * span >= 0.0f) e = points[1];
        // On try 8 any crossing is taken, so a true result can still leave the wheel centre off h
        // by more than the tolerance.
        bool accept = tries > kStrutMaxTries;
        if (!accept) {
            const float reach = PlaneLength(e, u_mount);
            if (reach > 0.0f) {
                const qvV2 u{(u_mount.x - e.x) / reach, (u_mount.y - e.y) / reach};
                // The hub's y axis is turned along the strut, u, and err is how far the wheel
                // centre then lies above h. With u (0, 1), drop.y 0.1, e.y 0.25 and h 0.3 it is
                // 0.05; adding it to d lengthens the strut and lowers the joint.
                const float err = drop.y * u.y - drop.x * u.x + e.y - h;
                if (std::fabs(err) < kWishboneTolerance) accept = true;
                else d += err;
            } else {
                d *= 1.5f;  // the joint on the mount itself: no direction to measure along
            }
        }
        if (!accept) continue;
        const qvV3& a = geometry.wishboneA;
        const qvV3& b = geometry.wishboneB;
        // The two forms mirror each other, so an arm pointing to either side gives 0 when E - W
        // equals B - A, not half a turn.
        pose->wishboneAngle = span > 0.0f
                                  ? qv_ATan2(e.y - w_mount.y + a.y - b.y, e.x - w_mount.x) * kDegreesPerRadian
                                  : qv_ATan2(w_mount.y - e.y - a.y + b.y, w_mount.x - e.x) * kDegreesPerRadian;
        pose->joint = e;
        pose->tries = tries;
        return true;
    }
}
