/*
 * Does the arithmetic for an animated vehicle driver: when a crash throws it out, how it leans,
 * turns its head and picks a seated animation, how a crushed seat box squeezes it, and how it
 * walks back. Nothing here keeps state between calls; whatever lasts, such as the lean channels,
 * the random pick times and the network bytes, belongs to the caller and is passed in. A velocity
 * change taken into the vehicle's frame is what the eject test and the lean kick work on, and a
 * kicked channel is later read back as a fading wobble. The roof test yields a height and a
 * normal, and the push formula takes such a normal. Angles are in degrees, and times are in
 * milliseconds unless a parameter says seconds.
 */
#include "game/race/driver/DriverFigurePose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/system/diag/qv_Assert.h"


namespace {

constexpr float kQvDegreesToRadians = 0.017453292f;
constexpr float kQvRadiansToDegrees = 57.29578f;
// The step grid the eject's end is aligned to, and how far before now the grid is read.
constexpr std::int32_t kQvEjectGridMs = 40;
constexpr std::int32_t kQvEjectLeadMs = 79;
// A kick fades out over this long; its wobble turns a quarter of a degree per millisecond.
constexpr std::int32_t kQvLeanFadeMs = 3000;
// The square of the fade time above. The two must change together, or a fresh kick would no longer
// start at exactly its full value.
constexpr float kQvLeanFadeSquare = 9000000.0f;
constexpr float kQvLeanWobbleDegreesPerMs = 0.25f;
// A change below this (units per second) kicks nothing; above it, each unit more kicks this much.
constexpr float kQvLeanDeadZone = 2.0f;
constexpr float kQvLeanForwardGain = 5.0f;
constexpr float kQvLeanForwardMax = 45.0f;
constexpr float kQvLeanBackwardMax = -30.0f;
constexpr float kQvLeanSideGain = 25.0f;
constexpr float kQvLeanSideMax = 45.0f;
// A vertical change counts three times against the forward one.
constexpr float kQvLeanVerticalWeight = 3.0f;
// The cross product's squared length at or below which a roof triangle has no direction.
constexpr float kQvDegenerateSquared = 1.4210855e-14f;  // 2^-46

void PoseWriteS32(std::uint8_t* out, std::int32_t value) {
    // The shifts work on the unsigned value, so negative numbers keep their bit pattern: -2
    // becomes FE FF FF FF, lowest byte first on any machine.
    const auto u = static_cast<std::uint32_t>(value);
    out[0] = static_cast<std::uint8_t>(u);
    out[1] = static_cast<std::uint8_t>(u >> 8);
    out[2] = static_cast<std::uint8_t>(u >> 16);
    out[3] = static_cast<std::uint8_t>(u >> 24);
}

std::int32_t PoseReadS32(const std::uint8_t* in) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
                                     (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24));
}

qvV3 PoseSub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 PoseAdd(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 PoseScale(const qvV3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float PoseDot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
qvV3 PoseCross(const qvV3& a, const qvV3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Where the vertical line through c meets the triangle (a, b, d) seen from above; false when it misses.
bool PoseVerticalHit(const qvV3& a, const qvV3& b, const qvV3& d, const qvV3& c, float* y) {
    // Barycentric weights in the ground plane (x, z); the line is vertical.
    const float det = (b.z - d.z) * (a.x - d.x) + (d.x - b.x) * (a.z - d.z);
    // A triangle standing upright has no area seen from above, so a vertical line gives no single
    // height and the division below would fail.
    if (det == 0.0f) return false;
    const float w1 = ((b.z - d.z) * (c.x - d.x) + (d.x - b.x) * (c.z - d.z)) / det;
    const float w2 = ((d.z - a.z) * (c.x - d.x) + (a.x - d.x) * (c.z - d.z)) / det;
    const float w3 = 1.0f - w1 - w2;
    // Zero weights count as hits, so a point exactly above an edge shared by two triangles is not
    // lost between them. On a miss the height is left unwritten.
    if (w1 < 0.0f || w2 < 0.0f || w3 < 0.0f) return false;
    *y = w1 * a.y + w2 * b.y + w3 * d.y;
    return true;
}

// The point of the triangle nearest to p (the usual region walk over vertices, edges and face).
qvV3 PoseNearestOnTriangle(const qvV3& p, const qvV3& a, const qvV3& b, const qvV3& c) {
    const qvV3 ab = PoseSub(b, a), ac = PoseSub(c, a), ap = PoseSub(p, a);
    const float d1 = PoseDot(ab, ap), d2 = PoseDot(ac, ap);
    // Each test relies on the ones before it having failed: the corners and edges are ruled out in
    // turn, and what is left projects inside the face.
    if (d1 <= 0.0f && d2 <= 0.0f) return a;
    const qvV3 bp = PoseSub(p, b);
    const float d3 = PoseDot(ab, bp), d4 = PoseDot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) return b;
    // vc, and vb and va below, are the unscaled weights of corners c, b and a. A weight at or
    // below zero puts the projection on or beyond the edge opposite that corner, so the nearest
    // point is then sought on that edge.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return PoseAdd(a, PoseScale(ab, d1 / (d1 - d3)));
    const qvV3 cp = PoseSub(p, c);
    const float d5 = PoseDot(ab, cp), d6 = PoseDot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return PoseAdd(a, PoseScale(ac, d2 / (d2 - d6)));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
        return PoseAdd(b, PoseScale(PoseSub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    }
    const float sum = va + vb + vc;
    if (sum == 0.0f) return a;
    const float v = vb / sum, w = vc / sum;
    return PoseAdd(a, PoseAdd(PoseScale(ab, v), PoseScale(ac, w)));
}

float PoseDistanceSquared(const qvV3& a, const qvV3& b) {
    const qvV3 d = PoseSub(a, b);
    return PoseDot(d, d);
}

}  // namespace

// ---- Ejection ------------------------------------------------------------------------------------------

qvV3 DriverFigure_LocalVelocityChange(const qvM34& vehicleFrame, const qvV3& worldVelocity,
                                      const qvV3& previousWorldVelocity) {
    const qvV3 d{worldVelocity.x - previousWorldVelocity.x, worldVelocity.y - previousWorldVelocity.y,
                 worldVelocity.z - previousWorldVelocity.z};
    // Projects the change on one row of the frame. The rows must be of unit length, or the result
    // would no longer be in the units of the world velocity.
    const auto along = [&](int row) {
        return d.x * vehicleFrame.m[row][0] + d.y * vehicleFrame.m[row][1] + d.z * vehicleFrame.m[row][2];
    };
    return {along(0), along(1), along(2)};
}

// Both comparisons are strict and the vertical change plays no part. A loss of forward speed is a
// negative z, so speeding up never ejects, and a large sideways change blocks the eject however
// hard the frontal loss is.
bool DriverEject_ShouldEject(const qvV3& localChange, const DriverEjectLimits& limits) {
    return localChange.z < -limits.minForwardLoss && std::fabs(localChange.x) < limits.maxSidewaysChange;
}

// Frames are points in time, so the length counts the gaps between them: 31 frames at 30 a second
// last 1000 ms. The negated comparison also turns away a rate that is not a number.
std::int32_t DriverEject_AnimationMs(std::int32_t frames, float framesPerSecond) {
    if (frames < 1 || !(framesPerSecond > 0.0f)) return 0;
    return static_cast<std::int32_t>(static_cast<float>(frames - 1) * 1000.0f / framesPerSecond);
}

// The division drops the remainder, which puts the stamp on the 40 ms grid. With the mechanics at
// 1000 and a 500 ms animation, 1421 is due and the stamp is 1400. The sum is made in 64 bits so
// that it cannot overflow on the way.
std::int32_t DriverEject_EndStamp(std::int32_t mechanicsMs, std::int32_t animationMs) {
    const std::int64_t due = static_cast<std::int64_t>(mechanicsMs) - kQvEjectLeadMs + animationMs;
    return static_cast<std::int32_t>((due / kQvEjectGridMs) * kQvEjectGridMs);
}

// Seconds into the animation at which playing begins, counted back from its end stamp, so it must
// get the same length the stamp was made with. End 1400, length 500 and a previous frame at 880
// give 60 ms, or 0.06. The result is negative when the previous frame lies more than 40 ms past
// the animation's start.
float DriverEject_StartTime(std::int32_t endStamp, std::int32_t animationMs, std::int32_t previousFrameMs) {
    return static_cast<float>(static_cast<std::int64_t>(endStamp) - animationMs - previousFrameMs + kQvEjectGridMs) /
           1000.0f;
}

// ---- The network record --------------------------------------------------------------------------------

void DriverFigureNetState_Write(const DriverFigureNetState& state, std::uint8_t* out) {
    QV_ASSERT_MSG(out, "DriverFigureNetState_Write needs its bytes");
    out[0] = state.state;
    // The flag byte is read before it is written: bits outside our mask survive. The destination
    // must therefore hold valid bytes beforehand, and bytes 2 and 3 are left as they were.
    std::uint8_t flags = static_cast<std::uint8_t>(out[1] & ~kDriverFigureFlag_Ours);
    if (state.collidesWithVehicles) flags |= kDriverFigureFlag_Collides;
    if (state.dead) flags |= kDriverFigureFlag_Dead;
    if (state.gibbed) flags |= kDriverFigureFlag_Gibbed;
    if (state.restoreRequested) flags |= kDriverFigureFlag_Restore;
    if (state.pushFinished) flags |= kDriverFigureFlag_PushFinished;
    out[1] = flags;
    PoseWriteS32(out + 4, state.timeStamp);
    PoseWriteS32(out + 8, state.settleTime);
}

bool DriverFigureNetState_Read(const std::uint8_t* in, DriverFigureNetState* out) {
    QV_ASSERT_MSG(out, "DriverFigureNetState_Read needs its driver figure net state");
    QV_ASSERT_MSG(in, "DriverFigureNetState_Read needs its bytes");
    // Only the states 0 to 3 exist. A record with another one is refused before anything is
    // stored, so the caller's state stays whole.
    if (in[0] > 3) return false;
    out->state = in[0];
    const std::uint8_t flags = in[1];
    out->collidesWithVehicles = (flags & kDriverFigureFlag_Collides) != 0;
    out->dead = (flags & kDriverFigureFlag_Dead) != 0;
    out->gibbed = (flags & kDriverFigureFlag_Gibbed) != 0;
    out->restoreRequested = (flags & kDriverFigureFlag_Restore) != 0;
    out->pushFinished = (flags & kDriverFigureFlag_PushFinished) != 0;
    out->timeStamp = PoseReadS32(in + 4);
    out->settleTime = PoseReadS32(in + 8);
    return true;
}

// ---- Lean --------------------------------------------------------------------------------------------

float DriverLean_Decay(std::int32_t elapsedMs) {
    // A channel stamped later than now, as after time has been turned back, counts as spent rather
    // than as stronger than full.
    if (elapsedMs < 0 || elapsedMs > kQvLeanFadeMs) return 0.0f;
    const float left = static_cast<float>(kQvLeanFadeMs - elapsedMs);
    // Falls with the square of the time left: full at the kick, a quarter at 1500 ms, nothing at
    // 3000 ms.
    return left * left / kQvLeanFadeSquare;
}

float DriverLean_Amplitude(const DriverLeanChannel& channel, std::int32_t nowMs) {
    return channel.value * DriverLean_Decay(nowMs - channel.time);
}

// The fading strength times a cosine that comes round every 1440 ms. A kick of 20 shows 20 at once
// and about -11.6 after 720 ms, when the cosine is -1 and the fade 0.58.
float DriverLean_Shown(const DriverLeanChannel& channel, std::int32_t nowMs) {
    const float elapsed = static_cast<float>(nowMs - channel.time);
    return std::cos(elapsed * kQvLeanWobbleDegreesPerMs * kQvDegreesToRadians) * DriverLean_Amplitude(channel, nowMs);
}

// Returns a bit per channel that was restarted (1 for channel 0, 2 for channel 1), so the caller
// can tell which ones changed. A new kick must beat what is left of the old one in size, whichever
// way either leans, and that is measured without the wobble; otherwise a weak bump could take over
// while the cosine passes zero.
unsigned DriverLean_Kick(DriverLeanChannel channels[2], const qvV3& localChange, std::int32_t nowMs) {
    const float a0 = std::fabs(DriverLean_Amplitude(channels[0], nowMs));
    const float a1 = std::fabs(DriverLean_Amplitude(channels[1], nowMs));
    float k = localChange.z;
    // The stronger of the forward and the weighted vertical change drives channel 0, and an upward
    // change acts like a loss of forward speed. With y 2 and z -4, 6 beats 4, so k is -6 and the
    // target (6 - 2) * 5 = 20.
    if (std::fabs(kQvLeanVerticalWeight * localChange.y) > std::fabs(k)) k = -kQvLeanVerticalWeight * localChange.y;
    unsigned changed = 0;
    const auto set = [&](int i, float target) {
        // The new time restarts both the fade and the wobble.
        channels[i] = {target, nowMs};
        changed |= 1u << i;
    };
    if (k < -kQvLeanDeadZone) {
        const float target = std::min((-k - kQvLeanDeadZone) * kQvLeanForwardGain, kQvLeanForwardMax);
        if (target > a0) set(0, target);
    }
    // The other direction is negative and has a lower bound: k 5 gives -15, and from k 8 on it
    // stays at -30.
    if (k > kQvLeanDeadZone) {
        const float target = std::max((k - kQvLeanDeadZone) * -kQvLeanForwardGain, kQvLeanBackwardMax);
        if (target < -a0) set(0, target);
    }
    const float x = localChange.x;
    // Sideways the gain is five times the forward one, so the bound of 45 is already reached at a
    // change of 3.8.
    if (x < -kQvLeanDeadZone) {
        const float target = std::max((-x - kQvLeanDeadZone) * -kQvLeanSideGain, -kQvLeanSideMax);
        if (target < -a1) set(1, target);
    }
    if (x > kQvLeanDeadZone) {
        const float target = std::min((x - kQvLeanDeadZone) * kQvLeanSideGain, kQvLeanSideMax);
        if (target > a1) set(1, target);
    }
    return changed;
}

// ---- Head ------------------------------------------------------------------------------------------

float DriverHead_Target(float localX, float localZ, float currentRelativeYaw) {
    // Below one unit a second the direction of travel is mostly noise, so no turn is added and the
    // head keeps what the animation gives it.
    if (localX * localX + localZ * localZ < 1.0f) return 0.0f;
    const float toward = std::clamp(std::atan2(localX, localZ) * kQvRadiansToDegrees, -kDriverHeadTurnLimit,
                                    kDriverHeadTurnLimit);
    // fmod keeps the sign and leaves less than a full turn, so one correction is enough to reach
    // -180 to 180. An animated yaw of 350 becomes -10.
    float current = std::fmod(currentRelativeYaw, 360.0f);
    if (current > 180.0f) current -= 360.0f;
    if (current < -180.0f) current += 360.0f;
    // The animation's own turn is taken off because this yaw goes on top of it. The difference can
    // therefore exceed the turn limit.
    return toward - current;
}

float DriverHead_Smooth(float yaw, float target, float seconds) {
    const float e = std::clamp(seconds, 0.0f, 1.0f);
    return (1.0f - e) * yaw + e * target;
}

// ---- Seated animation --------------------------------------------------------------------------------

int DriverFigure_ChooseAnimation(const DriverMotion& motion, float now, bool pending, DriverAnimationRandom* random,
                                 int (*draw)(int lo, int hi), float (*drawFloat)(float lo, float hi)) {
    // Thresholds in the physics' own units (5, 10, 70 and 120 miles an hour in metres per second).
    constexpr float kSlow = 2.2352f, kTumble = 4.4704f, kFast = 31.2928f, kVeryFast = 53.6448f;
    const qvV3& w = motion.worldOmegaAbs;
    const float ox = motion.localOmega.x, oy = std::fabs(motion.localOmega.y), oz = std::fabs(motion.localOmega.z);
    const float ax = std::fabs(ox);
    // The first match wins, so the order is the priority: hard shaking hides everything below it,
    // and sideways beats vertical at equal strength. These components are compared without taking
    // their size, so they must come in non-negative.
    if (w.x > 4.5f || w.z > 4.5f) return 9;
    if (w.y > 4.5f) return 12;
    if (w.x > 3.0f || w.z > 3.0f) return 8;
    if (w.y > 3.0f) return 11;
    // Reached once the vehicle's up axis is tilted more than about 84 degrees from the vertical.
    if (motion.upAxisY < 0.1f) return 44;
    // Must stay ahead of the airborne test, which would otherwise take most falls, as they too are
    // spent off the ground.
    if (oy > oz && oy > ax && motion.worldVelocityY < -kTumble) return 6;
    if (motion.secondsSinceGround > 0.5f) return 5;
    if (ax > oz) {
        if (ox > kTumble) return 26;
        if (ox < -kTumble) return 25;
    }
    if (w.x > 1.5f || w.z > 1.5f) return 7;
    if (w.y > 1.5f) return 10;
    if (oz > kVeryFast) {
        // The stored time is set ahead by the draw and must then be passed by 5 seconds. Picked at
        // 100 with a draw of 10, it holds 110, and the next pick comes after 115.
        if (now - random->nextPick > 5.0f) {
            random->nextPick = now + static_cast<float>(draw ? draw(0, 15) : 0);
            random->idleEnd = now + (drawFloat ? drawFloat(1.0f, 3.0f) : 1.0f);
            return 3;
        }
        // After a pick, 3 holds until idleEnd and 2 follows until the next pick. While a change is
        // pending the answer stays 3.
        return (!pending && now > random->idleEnd) ? 2 : 3;
    }
    if (oz > kFast) return 2;
    if (oz > kSlow) return 1;
    return 0;
}

// ---- Seat box -----------------------------------------------------------------------------------------

DriverRoof DriverSeatBox_Roof(const qvV3 points[9], const qvV3& headTop) {
    const qvV3& p9 = points[8];
    // The four roof triangles all meet in P9, and the corners go round the rim in one direction,
    // so the normals of all four are built with the same winding.
    const int fan[4][2] = {{0, 2}, {2, 3}, {3, 1}, {1, 0}};  // (P1,P3) (P3,P4) (P4,P2) (P2,P1)
    DriverRoof roof;
    for (const auto& edge : fan) {
        const qvV3& a = points[edge[0]];
        const qvV3& b = points[edge[1]];
        float y = 0.0f;
        if (!PoseVerticalHit(p9, a, b, headTop, &y)) continue;
        roof.height = y;
        roof.over = true;
        const qvV3 n = PoseCross(PoseSub(a, p9), PoseSub(b, p9));
        const float length2 = PoseDot(n, n);
        roof.normal = length2 <= kQvDegenerateSquared ? qvV3{1.0f, 0.0f, 0.0f} : PoseScale(n, 1.0f / std::sqrt(length2));
        return roof;
    }
    // Beside the roof there is no height straight above or below the head top. The nearest point
    // on the rim's four corners, split along P1 to P4 and without P9, lends its height instead,
    // while the over flag and the normal keep their defaults.
    const qvV3 first = PoseNearestOnTriangle(headTop, points[0], points[1], points[3]);
    const qvV3 second = PoseNearestOnTriangle(headTop, points[0], points[3], points[2]);
    roof.height = PoseDistanceSquared(second, headTop) < PoseDistanceSquared(first, headTop) ? second.y : first.y;
    return roof;
}

float DriverSeatBox_HeadPush(float h, const qvV3& normal, const qvV3& spine) {
    // A roof piece that is upright or faces down would make the division below blow up or change
    // sign.
    if (!(normal.y > 0.001f)) return h;
    const float k = (spine.x * normal.x + spine.z * normal.z) / normal.y;
    // A spine leaning against the roof's slope needs a longer push to clear it. With h 0.1, normal
    // (0, 0.8, 0.6) and spine (0, 0.8, -0.6), k is -0.45 and h becomes 0.145; the tilt margin of
    // 0.05 * 0.6 then makes it 0.175. A level roof adds no margin.
    if (k < 0.0f) h -= k * h;
    return 0.05f * std::sqrt(normal.x * normal.x + normal.z * normal.z) + h;
}

float DriverSeatBox_SqueezeShare(float endX1, float endX2, float p7x, float p8x) {
    const float width = p8x - p7x;
    if (width == 0.0f) return 0.0f;
    // Takes the sum of the two ends, not their mean: ends at -0.1 and 0.3 in a box from -0.4 to
    // 0.4 give 0.6 / 0.8 = 0.75.
    return std::clamp((endX1 + endX2 - p7x) / width, 0.0f, 1.0f);
}

float DriverSeatBox_SqueezeFactor(float endZ, float m, float upperZ, float endSkeletonZ) {
    const float half = (upperZ + endSkeletonZ) / 2.0f;
    if (half == 0.0f) return 1.0f;
    // An arm is never shortened below half nor stretched. An end at 0.6 with m at 0.5, and 0.1 and
    // 0.7 for the other two, gives a half of 0.4 and a factor of 0.75.
    return std::clamp(1.0f - (endZ - m) / half, 0.5f, 1.0f);
}

// ---- Walking back ------------------------------------------------------------------------------------

bool DriverWalk_PutBackFromAfar(std::int32_t elapsedMs, float distanceSquared, float speedSquared,
                                std::uint32_t repairSeconds, std::uint32_t repairDistance, std::uint32_t repairSpeed) {
    const float distance = static_cast<float>(repairDistance), speed = static_cast<float>(repairSpeed);
    // All three conditions must hold. With 15 s, 40 units and a speed of 5, that means later than
    // 15000 ms, a squared distance over 1600 and a squared speed under 25. The signed 64-bit
    // compare keeps a negative elapsed time from passing as a huge one.
    return static_cast<std::int64_t>(elapsedMs) > static_cast<std::int64_t>(repairSeconds) * 1000 &&
           distanceSquared > distance * distance && speedSquared < speed * speed;
}

DriverWalkStep DriverWalk_Step(const DriverWalkInput& input) {
    // Arrived within this of the seat; a goal straight ahead is moved this far sideways; the goal leads the
    // car by its velocity over this many units; the climb's gain and bound; the walking speed.
    constexpr float kArrived = 0.3f, kSideStep = 3.0f, kLeadDistance = 30.0f, kClimbGain = 0.2f, kClimbMax = 10.0f;
    constexpr float kWalkSpeed = 1.5f, kAheadCosine = 0.7f;
    DriverWalkStep step;
    qvV3 v = input.toSeat;
    // Measured before the goal is shifted; the lead further down still uses this true distance to
    // the seat.
    const float length = std::sqrt(PoseDot(v, v));
    if (length < kArrived) {
        step.arrived = true;
        return step;
    }
    // The figure is behind the car here, within about 45 degrees of its line, and would walk into
    // it. The goal moves to the side the figure is already on: a seat at (1, 0, 10) with side (1,
    // 0, 0) becomes (-2, 0, 10). Both axes must be of unit length.
    if (PoseDot(v, input.vehicleForward) > kAheadCosine * length) {
        v = PoseDot(v, input.vehicleSide) >= 0.0f ? PoseSub(v, PoseScale(input.vehicleSide, kSideStep))
                                                  : PoseAdd(v, PoseScale(input.vehicleSide, kSideStep));
    }
    const auto along = [](const qvV3& a, const qvV3& direction) {
        const float d2 = PoseDot(direction, direction);
        return d2 > 0.0f ? PoseScale(direction, PoseDot(a, direction) / d2) : qvV3{};
    };
    // Only the car's motion across the path moves the goal, more so from afar: 15 units away, a
    // car crossing at 10 shifts it by 5.
    qvV3 g = PoseAdd(v, PoseScale(PoseSub(input.vehicleVelocity, along(input.vehicleVelocity, v)), length / kLeadDistance));
    const qvV3& u = input.figureVelocity;
    // Halves the speed across the goal's direction and keeps the speed along it, unless that leads
    // away, when the next line removes it. With the goal at (0, 0, 10), a velocity of (4, 0, -2)
    // becomes (2, 0, 0).
    qvV3 w = PoseSub(u, PoseScale(PoseSub(u, along(u, g)), 0.5f));
    if (PoseDot(w, g) < 0.0f) w = PoseSub(w, along(w, g));
    if (g.y > 0.0f) {
        const float s = input.stepSeconds > 0.0f ? input.stepSeconds : 1.0f;
        // Climbs a fifth of the height per step: 0.5 up in a 0.04 s step gives 2.5. The goal is
        // then flattened so that the walking speed goes into level movement only.
        w.y = std::clamp(kClimbGain * g.y / s, -kClimbMax, kClimbMax);
        g.y = 0.0f;
    }
    const float g2 = PoseDot(g, g);
    // A goal straight overhead leaves nothing after the flattening; a fixed axis keeps the
    // velocity finite.
    const qvV3 direction = g2 <= kQvDegenerateSquared ? qvV3{1.0f, 0.0f, 0.0f} : PoseScale(g, 1.0f / std::sqrt(g2));
    step.velocity = PoseAdd(w, PoseScale(direction, kWalkSpeed));
    return step;
}
