// One step of a caterpillar track: the active loop, the centre, the path round the wheels (tangent spans and
// arcs), the travel from the wheels that set the track's speed, the segments laid along arcs, straight,
// stretched and sagging spans (a parabola fitted to the slack), the wheels spun by the laid distance; a
// track's grip on its road wheels, and the levels of its clunk and the whine. The breaking and repairing,
// and the sounds' output, are the track damage's (game/vehicles/damage/CaterpillarTrackDamage.cpp).
//
// Single precision throughout, in the order written, so that every machine lays the same track.
#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/attachments/CCaterpillarTracks.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartHolders.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

constexpr float kQvDegreesPerRadian = 57.29578f;
constexpr float kQvRadiansPerDegree = 0.017453292f;
constexpr float kQvTwoPi = 6.2831855f;
constexpr float kQvMetresPerSecondToMph = 2.23694f;
// Arcs whose ends lie closer than this (degrees) are one touching point.
constexpr float kQvArcSnap = 0.1f;
// The sag fit stops once the length is within the tolerance of its target, or after the given
// number of rounds. The step limit bounds the walk along one curve, however long that curve is.
constexpr float kQvParabolaTolerance = 0.005f;
constexpr int kQvParabolaRounds = 20;
constexpr int kQvParabolaSteps = 1000;
constexpr float kQvParabolaStartA = 0.015f;
constexpr float kQvParabolaFactor = 1.5f;
// Below this height difference the two span ends count as level, and the quadratic in
// ParabolaAtHeight is solved as a linear equation.
constexpr float kQvTinyLeading = 1.1920929e-7f;
// The smallest spacing scale laid (a segment a hundredth of its spacing apart).
constexpr float kQvSmallestScale = 0.01f;
// The owner word of a segment instance: bits 8 to 23 (the track's tag) over the vehicle's owner type.
constexpr std::uint32_t kQvSegmentOwnerTag = 0x23u << 8;
constexpr std::uint32_t kQvSegmentOwnerType = 32;
// Part states of the structure's split: torn off at the split, belongs to the other half.
constexpr std::int32_t kQvPartTornOff = kPartSplitState_TornOff;
constexpr std::int32_t kQvPartOtherHalf = kPartSplitState_OtherVehicle;

// Halves go up for either sign: 2.5 becomes 3 and -2.5 becomes -2.
float RoundHalfUp(float v) { return std::floor(v + 0.5f); }

// Brings an angle into -180 to 180 degrees, both ends included: 260 becomes -100, while 180 stays
// as it is.
float WrapAngle(float degrees) {
    while (degrees > 180.0f) degrees -= 360.0f;
    while (degrees < -180.0f) degrees += 360.0f;
    return degrees;
}

// Also true when a part further up the tree has come off. A null part counts as still attached.
bool Detached(CVehiclePart* part) {
    CVehiclePart* found = nullptr;
    return part && VehiclePart_FindDetachedAncestor(part, &found);
}

// A point at an angle (degrees) on the wheel's circle, at the track's x.
qvV3 CirclePoint(const qvV3& c, float r, float degrees, float x) {
    const float g = degrees * kQvRadiansPerDegree;
    return {x, c.y + r * std::sin(g), c.z + r * std::cos(g)};
}

// Playback uses the recorded period, so the travel advances by the recorded time and not by the
// running step's.
float StepTime() { return qv_AR_IsPlayingBack() ? qv_AR_GetRecordedPeriod() : qv_Time_GetMechanicsStep(); }

}  // namespace

// ---- Active loop, centre and path -------------------------------------------------------------------------

void CCaterpillarTrack::CollectActiveLoop() {
    active.clear();
    for (CTrackWheel* w : loop) {
        bool out = false;
        // Only wheels marked mayDropOut can leave the path. One with a complicated wheel is judged
        // by its axle state, another by its part. The path then runs straight from the wheel
        // before to the wheel after.
        if (w->mayDropOut) {
            const CComplicatedWheel* wheel = w->GetComplicatedWheel();
            out = wheel ? wheel->axleState == kAxle_WheelOff : Detached(w->part);
        }
        if (!out) active.push_back(w);
    }
}

void CCaterpillarTrack::ComputeCentre() {
    centre = {};
    sagFloor = sagB;
    int n = 0;
    for (CTrackWheel* w : active) {
        if (w->kind != kTrackWheel_Road || w->synthetic) continue;
        const qvV3& c = w->Centre();
        qv_V3_Add(&centre, c);
        sagFloor = std::max(sagFloor, c.y + w->radius);
        ++n;
    }
    if (n > 0) {
        qv_V3_ScaleTo(&centre, centre, 1.0f / static_cast<float>(n));
    } else if (!roadWheels.empty()) {
        const CRoadWheel* middle = roadWheels[roadWheels.size() / 2].get();
        if (middle->part) {
            const qvM34& m = VehiclePart_GetWorldMatrix(middle->part);
            centre = {m.m[3][0], m.m[3][1], m.m[3][2]};
        }
    }
    centre.x += lateralOffset;
}

// A span hangs only while the track has slack to show. The flags can change in the middle of a
// pass: once StartResolving has run, the remaining spans of that pass are no longer laid as
// sagging.
bool CCaterpillarTrack::SagRuleApplies(const CTrackWheel* w) const {
    QV_ASSERT_MSG(w, "SagRuleApplies needs its track wheel");
    return w->sags && !taut && !resolving && !syntheticRollers;
}

// Works in two passes. The first finds each span's tangent, which sets this wheel's departure and
// the next wheel's arrival; the second needs both angles of a wheel to measure its arc. The total
// of spans and arcs is pathLength, from which a taut track gets its scale.
void CCaterpillarTrack::SolvePath() {
    pathLength = 0.0f;
    const std::size_t count = active.size();
    for (std::size_t k = 0; k < count; ++k) {
        CTrackWheel* w = active[k];
        CTrackWheel* n = active[(k + 1) % count];
        const qvV3& cw = w->Centre();
        const qvV3& cn = n->Centre();
        const float dy = cn.y - cw.y;
        const float dz = cn.z - cw.z;
        const float dr = w->radius - n->radius;
        float angles[2];
        // One circle lies inside the other, so they share no outer tangent and the square root
        // below would be of a negative number. The top and bottom points serve instead, and the
        // log names each wheel once.
        if (dr * dr > dy * dy + dz * dz) {
            if (!w->warned) {
                w->warned = 1;
                qv_Log("%s: Cannot solve maths for caterpillar track between wheels %s and %s", VehicleName(),
                       w->lump ? w->lump->GetName() : "", n->lump ? n->lump->GetName() : "");
            }
            angles[0] = 90.0f;
            angles[1] = -90.0f;
        } else {
            // The line between the centres gives the base angle, and the tangent points lie to
            // either side of it. With the next wheel 2 ahead in z at the same height, equal radii
            // give -90 and 90 degrees; a radius larger by 1 gives -60 and 60. An outer tangent
            // touches both circles at the same angle, so one choice serves both wheels.
            const float base = qv_ATan2(dy, dz) * kQvDegreesPerRadian;
            const float off = qv_ATan2(std::sqrt(dy * dy + dz * dz - dr * dr), dr) * kQvDegreesPerRadian;
            angles[0] = base - off;
            angles[1] = base + off;
        }
        const qvV3 a = CirclePoint(cw, w->radius, angles[0], centre.x);
        const qvV3 b = CirclePoint(cw, w->radius, angles[1], centre.x);
        bool second = false;
        // Sides 1 and 2 take the point with the smaller or larger z, 3 and 4 the lower or higher
        // one. On a tie, and for other values, the first angle stays.
        switch (w->tangentSide) {
            case 1:
                second = b.z < a.z;
                break;
            case 2:
                second = b.z > a.z;
                break;
            case 3:
                second = b.y < a.y;
                break;
            case 4:
                second = b.y > a.y;
                break;
            default:
                break;
        }
        const float chosen = WrapAngle(angles[second ? 1 : 0]);
        // A return roller always carries the track over its top.
        w->departureAngle = w->IsReturnRoller() ? 90.0f : chosen;
        w->departure = CirclePoint(cw, w->radius, w->departureAngle, centre.x);
        n->arrivalAngle = n->IsReturnRoller() ? 90.0f : chosen;
        n->arrival = CirclePoint(cn, n->radius, n->arrivalAngle, centre.x);
        w->directionSign = n->arrival.z < w->departure.z ? -1.0f : 1.0f;
        qvV3 d;
        qv_V3_SubTo(&d, n->arrival, w->departure);
        w->spanLength = qv_V3_Length(d);
        // A sagging span gets no direction here, since its laying works out its own. The share set
        // here is provisional: Lay replaces it from the centre distances while the scale is at
        // most 1.
        if (SagRuleApplies(w) && spacingScale <= 1.0f) {
            if (w->slackShare == 0.0f) w->slackShare = w->departure.z - n->arrival.z;
        } else if (w->spanLength > 0.0f) {
            w->spanDirY = d.y / w->spanLength;
            w->spanDirZ = d.z / w->spanLength;
        } else {
            w->spanDirY = 0.0f;
            w->spanDirZ = 0.0f;
        }
        pathLength += w->spanLength;
    }
    const float e = spacing * spacingScale;
    for (CTrackWheel* w : active) {
        // Without this snap a departure 0.05 degrees short of the arrival would become a sweep of
        // 359.95 degrees.
        if (std::fabs(w->departureAngle - w->arrivalAngle) < kQvArcSnap) w->departureAngle = w->arrivalAngle;
        // The sweep runs from arrival to departure in the direction of rising angle: 170 to -170
        // is -340, so 20 degrees. An arrival at 100 with a departure at 80 gives 340, more than
        // half a turn, and becomes one touching point at 90 unless the wheel has noWrap.
        float sweep = w->departureAngle - w->arrivalAngle;
        if (sweep < 0.0f) sweep += 360.0f;
        if (sweep > 180.0f && !w->noWrap) {
            // The track does not wrap this wheel: it only touches it.
            const float mean = (w->arrivalAngle + w->departureAngle) * 0.5f;
            w->arrivalAngle = w->departureAngle = mean;
            w->arrival = w->departure = CirclePoint(w->Centre(), w->radius, mean, centre.x);
            sweep = 0.0f;
        }
        w->sweep = sweep;
        w->arcLength = std::fabs(sweep * kQvRadiansPerDegree * w->radius);
        // Segments are straight, so one of length e covers slightly less than e of the circle. The
        // factor turns the arc into the length of segments it takes: radius 0.5 and e 0.2 give 0.2
        // / 0.1974, about 1.013.
        w->chordFactor = e / (2.0f * w->radius * qv_ATan2(e, 2.0f * w->radius));
        w->correctedArcLength = w->chordFactor * w->arcLength;
        pathLength += w->correctedArcLength;
    }
    // Fixed at the first solve and kept from then on as a whole number of spacings: a path of
    // 10.13 with spacing 0.2 is 50.65 segments, so 51 and a length of 10.2. A taut track is later
    // scaled against it.
    if (nominalLength == 0.0f) {
        // At least one spacing: a shorter path would leave nothing to scale by.
        nominalLength = std::max(RoundHalfUp(pathLength / spacing), 1.0f) * spacing;
    }
}

// ---- The step ----------------------------------------------------------------------------------------------

std::int32_t CCaterpillarTrack::Step() {
    // The phase and the segment counts divide by the spacing, so a track without a positive one is
    // not laid.
    if (!defined || spacing <= 0.0f) return 0;
    if (qv_AR_IsPlayingBack()) CollectActiveLoop();
    for (CTrackWheel* w : active) w->matrixValid = 0;
    // Must come before SolvePath, which gives every tangent point the x of the centre.
    ComputeCentre();
    if (broken) {
        // The thrown sections wobble (a single section through its distortion lump).
        WobbleThrownSections();
    } else {
        SolvePath();
    }
    return Lay(!taut);
}

// Each definition adds its wheel's spin times its factor. Without a dynamics vehicle the sum is 0
// and the track stands still.
float CCaterpillarTrack::TravelSpeedSum() const {
    CVehicle* vehicle = Vehicle();
    CComplicatedWheels* wheels = vehicle ? Vehicle_Car(vehicle)->GetComplicatedWheels() : nullptr;
    const qvDynVehicle* dyn = wheels ? wheels->GetDynamicsVehicle() : nullptr;
    float s = 0.0f;
    for (const SpeedDefinition& d : speedDefinitions) s += d.factor * (dyn ? dyn->wheels[d.wheel].spin : 0.0f);
    return s;
}

// Lays the whole loop and returns how many segments it took. An untaut track starts in slack mode
// at scale 1, and the sagging spans report how much too long or short the segments are. If they
// report anything, or the sag is given up, the method calls itself once with slack_mode false to
// lay the same travel again at the corrected scale.
std::int32_t CCaterpillarTrack::Lay(bool slack_mode) {
    // 1.
    if (taut && nominalLength > 0.0f) spacingScale = pathLength / nominalLength;
    // Written as a negated comparison so that a NaN scale also becomes the smallest one. The
    // laying loops advance by the scaled spacing and would not end at zero.
    if (!(spacingScale >= kQvSmallestScale)) spacingScale = kQvSmallestScale;
    // 2.
    slackTotal = -1;
    // The -1 above means that the segments left for sagging spans are not counted yet;
    // SlackSegments counts them at the first such span of this pass.
    slackHandedOut = 0;
    slackSpanSegments = 0;
    const float s = TravelSpeedSum();
    const float r0 = roadWheels.empty() ? 0.0f : roadWheels.front()->radius;
    // Holds on the first pass of a step only. The second pass has slack_mode false and is either
    // not taut or still resolving, so the travel is not advanced twice.
    if (slack_mode || (taut && !resolving)) {
        resolving = 0;
        const float dt = StepTime();
        travel -= r0 * s * dt;
        // A float loses fine steps as it grows, so the travel starts again from zero beyond the
        // limit.
        if (std::fabs(travel) > kCaterpillarTrackTravelWrap) travel = 0.0f;
        if (broken) {
            float along = 0.0f;
            CVehicle* vehicle = Vehicle();
            if (const qvDynSimpleObject* body = vehicle ? Vehicle_Car(vehicle)->GetBody() : nullptr) {
                // The body's velocity at the track centre, along the body's z axis.
                const qvM34& m = body->worldMatrix;
                qvV3 lever;
                qv_V3_SubTo(&lever, centre, body->centreOfMass);
                qvV3 spin;
                qv_V3_MulM34RotationTo(&spin, body->omega, m);
                qvV3 arm;
                qv_V3_MulM34RotationTo(&arm, lever, m);
                qvV3 v = qv_V3_CrossOf(spin, arm);
                qv_V3_Add(&v, body->velocity);
                along = qv_V3_Dot(v, {m.m[2][0], m.m[2][1], m.m[2][2]});
            }
            // A broken track no longer drives the free road wheels; they roll by the distance the
            // body itself covers, which includes the part its turning adds at the track's centre.
            brokenTravel -= along * dt;
            speed = 0.0f;
        } else {
            speed = std::fabs(r0 * s * kQvMetresPerSecondToMph);
        }
    }
    // 3.
    float phi = travel - spacing * std::floor(travel / spacing);
    // The floor keeps the phase from 0 up to one spacing for negative travel too: -0.05 with
    // spacing 0.2 gives 0.15. When the loop's last span sags, the start moves back by one scaled
    // segment, here to -0.05 at scale 1.
    const bool lastSags = !active.empty() && active.back()->sags;
    if (lastSags && spacingScale <= 1.0f && (slack_mode || spacingScale < 1.0f)) phi -= spacingScale * spacing;
    // 4.
    if (spacingScale <= 1.0f) {
        float total = 0.0f;
        const std::size_t count = active.size();
        for (std::size_t k = 0; k < count; ++k) {
            CTrackWheel* w = active[k];
            if (!w->sags) continue;
            qvV3 d;
            qv_V3_SubTo(&d, active[(k + 1) % count]->Centre(), w->Centre());
            w->centreDistance = qv_V3_Length(d);
            total += w->centreDistance;
        }
        for (std::size_t k = 0; k < count; ++k) {
            CTrackWheel* w = active[k];
            if (!w->sags) continue;
            const CTrackWheel* n = active[(k + 1) % count];
            // Half the phase moves from the span that climbs to the rollers to the one that leaves
            // them, while spans between rollers get none. With phase 0.1, distance 2 and total 6
            // the climbing span has (2 - 0.05) / 6 = 0.325. Over such a run the corrections cancel
            // and the shares still add up to 1.
            float delta = -phi * 0.5f;
            if (w->IsReturnRoller()) delta = n->IsReturnRoller() ? 0.0f : phi * 0.5f;
            w->slackShare = total != 0.0f ? (w->centreDistance + delta) / total : 0.0f;
        }
    }
    // 5.
    if (slack_mode) {
        // Reset only here, because the phase and the shares above still use the scale left by the
        // step before. From here on the pass measures the slack at the nominal spacing.
        slackAccumulator = 0.0f;
        spacingScale = 1.0f;
    }
    // 6.
    Cursor c;
    c.p = phi;
    c.laid = travel;
    c.e = spacingScale * spacing;
    // 7.
    const std::size_t count = active.size();
    for (std::size_t k = 0; k < count; ++k) {
        CTrackWheel* w = active[k];
        CTrackWheel* n = active[(k + 1) % count];
        // Has to come before LayWheel, which moves c.laid on: each wheel turns by the distance
        // reached where its own arc begins.
        if (!w->synthetic && (!broken || w->rotatesWithTrack)) Spin(w, c.laid);
        if (broken) {
            if (w->kind == kTrackWheel_Road && !w->rotatesWithTrack) {
                const CComplicatedWheel* wheel = w->GetComplicatedWheel();
                const bool own = syntheticRollers && wheel && wheel->number < kComplicatedDynamicsWheels;
                Spin(w, own ? c.laid : brokenTravel);
            }
            continue;
        }
        c.anchorPending = k == 0;
        LayWheel(c, w, n);
    }
    // 8.
    if (!broken) {
        // The phase falls while s is positive and jumps up when it wraps. With spacing 0.2, going
        // from 0.10 to 0.05 gives a positive product, and going from 0.02 to 0.19 a negative one,
        // which is a clunk. A standing track gives 0 and stays silent.
        if ((previousPhase - phi) * s < 0.0f) {
            // A segment has passed: the clunks at the track's speed, at the track centre.
            const CaterpillarTrackSoundSettings* settings[2] = {&clunk, &highSpeedClunk};
            CVehicle* vehicle = Vehicle();
            for (int k = 0; k < 2; ++k) {
                lastClunkGain[k] = (*settings[k])[3] != 0.0f ? CaterpillarTrack_Gain(CaterpillarTrack_SoundVolume(*settings[k], speed)) : 0.0f;
                if ((*settings[k])[3] != 0.0f && vehicle) PlayClunk(k == 1, lastClunkGain[k]);
            }
            ++clunkCount;
        }
        previousPhase = phi;
    }
    // 9.
    if (instanceCount == 0 && c.i > 0) CreateInstances(c.i);
    // 10.
    if (slack_mode) {
        // Positive slack stretches the segments and negative slack shrinks them: 0.6 over 100
        // instances at spacing 0.2 gives a scale of 1.03.
        if (slackAccumulator != 0.0f) {
            // No instances: nothing to share the slack over, the scale stays. A slack that would shrink the
            // segments to nothing (or past it) leaves them at the smallest scale, so the laying loops advance.
            if (instanceCount > 0) spacingScale = slackAccumulator / static_cast<float>(instanceCount) / spacing + 1.0f;
            if (!(spacingScale >= kQvSmallestScale)) spacingScale = kQvSmallestScale;
            return Lay(false);
        }
        if (resolving) {
            // Lent for the second pass only, so that it scales the segments to the straight path.
            // That pass clears it again at its end, and resolving stays set until the next step
            // begins.
            taut = 1;
            return Lay(false);
        }
    }
    // 11.
    for (std::int32_t k = std::max(c.i, 0); k < instanceCount; ++k) {
        // Fewer segments may be needed than there are instances; those beyond the last one laid
        // are hidden, or they would stay where an earlier pass put them.
        CaterpillarTrackInstance& instance = instances[static_cast<std::size_t>(k)];
        if (instance.lump) instance.lump->flags |= kCaterpillarTrackHiddenFlag;
        instance.used = 0;
    }
    if (resolving) taut = 0;
    return c.i;
}

// ---- Laying -------------------------------------------------------------------------------------------------

void CCaterpillarTrack::PlaceSegment(Cursor& c, const qvV3& position, float h, float scale) {
    const float g = h * kQvRadiansPerDegree;
    const float ch = std::cos(g);
    const float sh = std::sin(g);
    if (c.anchorPending) {
        // The back end of the first segment laid: where the span that closes the loop ends.
        anchor = {position.x, position.y - (-scale * sh) * c.e * 0.5f, position.z - scale * ch * c.e * 0.5f};
        c.anchorPending = false;
    }
    // Segments without an instance are still counted below. The first pass of a new track
    // therefore places nothing, but finds how many instances Lay has to create.
    if (c.i >= 0 && c.i < instanceCount) {
        CaterpillarTrackInstance& instance = instances[static_cast<std::size_t>(c.i)];
        if (QV::Lump* lump = instance.lump) {
            // The segments follow the body lump: while that is hidden, they are hidden too and
            // keep their old matrices.
            const QV::Lump* body = BodyLump();
            if (body && (body->flags & kCaterpillarTrackHiddenFlag)) {
                lump->flags |= kCaterpillarTrackHiddenFlag;
            } else {
                lump->flags &= ~kCaterpillarTrackHiddenFlag;
                qvM34 m{};
                m.m[0][0] = 1.0f;
                // The y row points at the wheel the segment lies on: at the top of a wheel the
                // heading is 180 and the row is (0, -1, 0). The z row runs along the track and
                // alone carries the scale, so a stretched segment grows in length but not in
                // thickness.
                m.m[1][1] = ch;
                m.m[1][2] = sh;
                m.m[2][1] = -scale * sh;
                m.m[2][2] = scale * ch;
                m.m[3][0] = position.x;
                m.m[3][1] = position.y;
                m.m[3][2] = position.z;
                lump->SetMatrix(m);
            }
        }
        instance.used = 1;
    }
    ++c.i;
}

void CCaterpillarTrack::LayWheel(Cursor& c, CTrackWheel* w, CTrackWheel* n) {
    QV_ASSERT_MSG(w, "LayWheel needs its track wheel");
    w->firstSegment = c.i;
    LayArc(c, w);
    w->afterArcSegment = c.i;
    if (SagRuleApplies(w)) {
        // Above scale 1 the segments are already being stretched to cover the path, so the span is
        // pulled straight and not fitted with a curve.
        if (spacingScale > 1.0f) {
            LayStretched(c, w, n);
        } else {
            LaySagging(c, w, n, instanceCount > 0 ? SlackSegments(c, w) : 0);
        }
        return;
    }
    // The span that leaves the rollers, or one marked anchorSpan, has to end exactly at the loop's
    // first segment, so it takes up the remaining difference. Before any instances exist it is
    // laid straight, to be counted.
    if (!n->IsReturnRoller() && (w->IsReturnRoller() || w->anchorSpan) && instanceCount > 0) {
        LayStretched(c, w, n);
    } else {
        LayStraight(c, w, n);
    }
    // LayStraight added whole segments to c.laid but took the span's length off c.p. Taking it off
    // here as well keeps the next wheel's turn in step with the phase.
    c.laid -= w->spanLength;
}

void CCaterpillarTrack::LayArc(Cursor& c, CTrackWheel* w) {
    QV_ASSERT_MSG(w, "LayArc needs its track wheel");
    const float e = c.e;
    float arc = w->correctedArcLength;
    // A wheel whose span sags carries one more segment, spread with the others over the same
    // sweep, so the curve starts from the end of that segment.
    if (w->sags && spacingScale <= 1.0f && !taut && !resolving && !syntheticRollers) arc += e;
    // The end a previous span left for this wheel stands in when the arc is too short to take a
    // segment of its own.
    c.end = w->anchorOut;
    const qvV3 wc = w->Centre();
    const float p0 = c.p;
    while (c.p < arc) {
        // A positive arc spreads its segments evenly over the sweep. With an arc of zero the loop
        // runs only for a negative c.p, which the shifted start of Lay can give.
        float g;
        if (arc != 0.0f) {
            g = w->sweep * c.p / arc + w->arrivalAngle;
        } else if (spacingScale > 1.0f) {
            g = 90.0f;
        } else {
            g = (c.p - e * 0.5f) / w->radius * kQvDegreesPerRadian + w->arrivalAngle;
        }
        qvV3 position = CirclePoint(wc, w->radius, g, w->arrival.x);
        if (arc == 0.0f && spacingScale > 1.0f) position.z += (c.p - e) * w->directionSign;
        // The tangent direction: at the top of the wheel, 90 degrees, the heading is 180 and the
        // segment points towards smaller z.
        const float h = 270.0f - g;
        PlaceSegment(c, position, h, spacingScale);
        const float hr = h * kQvRadiansPerDegree;
        c.end = {position.x, position.y - spacingScale * std::sin(hr) * e * 0.5f, position.z + spacingScale * std::cos(hr) * e * 0.5f};
        c.p += e;
    }
    c.laid += c.p - p0;
    // What reaches past the arc is carried into the span. With an arc of 0.5, e 0.2 and a start at
    // 0.05, segments lie at 0.05, 0.25 and 0.45, and 0.65 - 0.5 = 0.15 is carried on.
    c.p = (c.p - arc) - e * std::floor((c.p - arc) / e);
}

void CCaterpillarTrack::LayStraight(Cursor& c, CTrackWheel* w, CTrackWheel* n) {
    QV_ASSERT_MSG(w, "LayStraight needs its track wheel");
    const float e = c.e;
    const float l = w->spanLength;
    const float dy = w->spanDirY;
    const float dz = w->spanDirZ;
    const float h = -qv_ATan2(dy, dz) * kQvDegreesPerRadian;
    const float hr = h * kQvRadiansPerDegree;
    const float p0 = c.p;
    while (c.p < l) {
        const qvV3 position{w->departure.x, w->departure.y + dy * c.p, w->departure.z + dz * c.p};
        PlaceSegment(c, position, h, spacingScale);
        // Rewritten for each segment, so the roller ends up with the front end of the last one and
        // its arc can start from there.
        if (n->IsReturnRoller()) {
            n->anchorOut = {position.x, position.y - spacingScale * std::sin(hr) * e * 0.5f,
                            position.z + spacingScale * std::cos(hr) * e * 0.5f};
        }
        c.p += e;
    }
    c.laid += c.p - p0;
    c.p -= l;
}

void CCaterpillarTrack::LayStretched(Cursor& c, CTrackWheel* w, CTrackWheel* n) {
    QV_ASSERT_MSG(w, "LayStretched needs its track wheel");
    QV_ASSERT_MSG(n, "LayStretched needs its track wheel");
    const float e = c.e;
    const float p0 = c.p;
    qvV3 target = anchor;
    if (n->IsReturnRoller()) {
        target = n->arrival;
        target.z += w->directionSign * p0;
    }
    qvV3 d;
    qv_V3_SubTo(&d, target, c.end);
    const float l = qv_V3_Length(d);
    w->spanLength = l;
    // A whole number of segments fills the gap and each is scaled to fit: a gap of 1.05 with e 0.2
    // is 5.25, so 5 segments of 0.21, which at spacing 0.2 is a scale of 1.05. The count stops at
    // the instances that are left and may then be zero.
    std::int32_t count = std::max(static_cast<std::int32_t>(RoundHalfUp(l / e)), 1);
    if (instanceCount > 0 && c.i + count > instanceCount) count = instanceCount - c.i;
    const float savedScale = spacingScale;
    if (count > 0 && l > 0.0f) {
        const float stretched = l / static_cast<float>(count);
        const float scale = stretched / spacing;
        const float dirY = d.y / l;
        const float dirZ = d.z / l;
        const float h = -qv_ATan2(dirY, dirZ) * kQvDegreesPerRadian;
        const float hr = h * kQvRadiansPerDegree;
        const qvV3 from = c.end;
        for (std::int32_t k = 0; k < count; ++k) {
            const float along = stretched * (static_cast<float>(k) + 0.5f);
            const qvV3 position{w->departure.x, from.y + dirY * along, from.z + dirZ * along};
            spacingScale = scale;
            PlaceSegment(c, position, h, scale);
            c.end = {position.x, position.y - scale * std::sin(hr) * stretched * 0.5f,
                     position.z + scale * std::cos(hr) * stretched * 0.5f};
            c.p += e;
        }
    }
    c.laid += c.p - p0;
    // The gap was filled exactly, so the phase passes to the next wheel unchanged. The track's own
    // scale comes back too, since this span's scale holds for this span alone.
    c.p = p0;
    spacingScale = savedScale;
    if (n->IsReturnRoller()) n->anchorOut = c.end;
}

std::int32_t CCaterpillarTrack::SlackSegments(const Cursor& c, CTrackWheel* w) {
    QV_ASSERT_MSG(w, "SlackSegments needs its track wheel");
    if (slackTotal < 0) {
        // Of the segments not yet laid, one for each return roller is held back; the rest is what
        // the sagging spans divide among them.
        slackTotal = instanceCount - static_cast<std::int32_t>(returnRollers.size()) - c.i;
        if (slackTotal == 0) slackTotal = 1;
    }
    // The last wheel takes what is left, so rounding loses no segment: 40 segments with shares of
    // 0.33, 0.33 and 0.34 go out as 13, 13 and 14.
    if (w->lastInLoop) return std::max(slackTotal - slackHandedOut, 0);
    const std::int32_t share = static_cast<std::int32_t>(RoundHalfUp(static_cast<float>(slackTotal) * w->slackShare));
    slackHandedOut += share;
    return std::max(share, 0);
}

void CCaterpillarTrack::LaySagging(Cursor& c, CTrackWheel* w, CTrackWheel* n, std::int32_t segments) {
    QV_ASSERT_MSG(w && n, "LaySagging needs its track wheel w and track wheel n");
    const float e = c.e;
    const qvV3 p = c.end;
    qvV3 q = anchor;
    const float sign = w->directionSign;
    // The curve has to end where the first segment on the roller will begin, so the end point
    // moves with the phase and is not simply the tangent point. Towards any other wheel it ends at
    // the anchor.
    if (n->IsReturnRoller()) {
        const qvV3& cn = n->Centre();
        const float at = (c.p - e * 0.5f) / n->radius * kQvDegreesPerRadian + n->arrivalAngle;
        const float a = at * kQvRadiansPerDegree;
        const float back = (at - 90.0f) * kQvRadiansPerDegree;
        q.x = p.x;
        q.z = cn.z - (n->radius * std::cos(a) + std::cos(back) * e * 0.5f) * sign;
        q.y = cn.y + n->radius * std::sin(a) + std::sin(back) * e * 0.5f;
    }
    const std::int32_t fitted = FitParabola(w, n, p, q, static_cast<float>(segments) * e);
    if (fitted == 0 && spacingScale < 1.0f) {
        LayStretched(c, w, n);
        return;
    }
    // Before there are instances no count is handed down, and the number of steps the curve took
    // is used. That number then decides how many instances are made.
    const std::int32_t count = segments != 0 ? segments : fitted;
    const float p0 = c.p;
    float z = p.z;
    for (std::int32_t k = 0; k < count; ++k) {
        // The slope at the segment's start sets its direction, and its centre lies half a step
        // further on. A slope of 0.75 gives a weight of 0.64, so the segment advances 0.8 e in z
        // and its centre moves 0.3 e in height, down before the lowest point and up after it.
        const float slope = 2.0f * w->pa * (z + w->pb);
        const float h = 180.0f - qv_ATan(slope) * kQvDegreesPerRadian;
        const float weight = 1.0f / (slope * slope + 1.0f);
        const float dz = std::sqrt(weight) * e * sign;
        const float rise = std::sqrt(slope * slope * weight) * e * 0.5f;
        const float y = w->pa * (z + w->pb) * (z + w->pb) + w->pc + ((z + w->pb) * sign < 0.0f ? -rise : rise);
        PlaceSegment(c, {w->departure.x, y, z + dz * 0.5f}, h, spacingScale);
        c.p += e;
        z += dz;
    }
    c.laid += c.p - p0;
    c.p = p0;
}

// ---- The parabola -------------------------------------------------------------------------------------------

float CCaterpillarTrack::MeasureParabola(const qvV3& p, const qvV3& q, float a, float b, float sign, float e,
                                         std::int32_t* steps) {
    // Walks the curve in steps of e just as LaySagging does, so the result is the length of the
    // segments and not of the true curve. The last step passes q, and the overshoot is taken off
    // along its slope: on a flat gap of 0.5 with e 0.2, three steps give 0.6 - 0.1 = 0.5.
    float z = p.z;
    std::int32_t count = 0;
    float sum = 0.0f;
    float slope = 0.0f;
    while ((q.z - z) * sign > 0.0f && count < kQvParabolaSteps) {
        slope = 2.0f * a * (b + z);
        z += e * sign / std::sqrt(slope * slope + 1.0f);
        sum += e;
        ++count;
    }
    if (steps) *steps = count;
    return sum + (q.z - z) * sign * std::sqrt(slope * slope + 1.0f);
}

bool CCaterpillarTrack::ParabolaAtHeight(const qvV3& p, const qvV3& q, float h, float* a, float* b, float* c) {
    QV_ASSERT_MSG(a && b && c, "ParabolaAtHeight needs its number a and number b and number c");
    // Puts both ends into y = a (z + v)^2 + h and eliminates a, which leaves a quadratic in v. For
    // ends at z 0 and 2, both at height 1, and h 0.5, the linear case gives v = -1 and then a =
    // 0.5.
    const float leading = q.y - p.y;
    const float linear = 2.0f * (p.z * (q.y - h) - q.z * (p.y - h));
    const float constant = p.z * p.z * (q.y - h) - q.z * q.z * (p.y - h);
    float v = 0.0f;
    const float disc = linear * linear - 4.0f * leading * constant;
    if (std::fabs(leading) < kQvTinyLeading || disc < 0.0f) {
        // One root (ends at one height), or none: the linear coefficient's root serves, which the fit
        // corrects.
        if (linear == 0.0f) return false;
        v = -constant / linear;
    } else {
        const float root = std::sqrt(disc);
        const float first = (-linear - root) / (2.0f * leading);
        const float second = (root - linear) / (2.0f * leading);
        // The lowest point lies at z = -v. Of the two roots the one with that point between the
        // ends is wanted, as only there does the curve hang between them.
        const float vertex = -second;
        const bool between = (vertex > p.z && vertex < q.z) || (vertex < p.z && vertex > q.z);
        v = between ? second : first;
    }
    const float den = (v + p.z) * (v + p.z);
    if (!(den > 0.0f)) return false;
    const float na = (p.y - h) / den;
    // The outputs are written only after this check, so a caller's values survive a failure.
    if (!std::isfinite(na) || !std::isfinite(v)) return false;
    *a = na;
    *b = v;
    *c = h;
    return true;
}

// Gives up the sag for this step: the spans are solved as straight ones, and Lay then fits the
// segments to that path. The flag has to be set before SolvePath, which reads it through
// SagRuleApplies.
void CCaterpillarTrack::StartResolving() {
    resolving = 1;
    slackAccumulator = 0.0f;
    SolvePath();
}

void CCaterpillarTrack::AddSlack(float amount) {
    // One scale cannot stretch one span and shrink another. If a span has reported 0.1 too short
    // and the next reports 0.05 too long, the signs differ and the sag is given up.
    if (slackAccumulator != 0.0f && (slackAccumulator > 0.0f) != (amount > 0.0f) && !taut) {
        StartResolving();
    } else {
        slackAccumulator += amount;
    }
}

std::int32_t CCaterpillarTrack::FitParabola(CTrackWheel* w, CTrackWheel* n, const qvV3& p, const qvV3& q, float target) {
    QV_ASSERT_MSG(w, "FitParabola needs its track wheel");
    const float e = spacing * spacingScale;
    const float sign = w->directionSign;
    lastFitRounds = 0;
    if (target != 0.0f) {
        const float straight = (q.z - p.z) * sign;
        if (target < straight) {
            // The segments do not even reach across in a straight line. Towards a roller at scale
            // 1 one more is allowed for: with 3.1 to cover, 14 segments of 0.2 give 2.8, then 3.0,
            // and the missing 0.1 is reported as slack.
            if (n->IsReturnRoller() && spacingScale == 1.0f) target += e;
            if (target < straight) {
                AddSlack(straight - target);
                return 0;
            }
        }
    }
    // With an end below the floor no hanging curve between the ends can stay above it.
    if ((sagFloor > p.y || sagFloor > q.y) && spacingScale == 1.0f) {
        StartResolving();
        return 0;
    }
    const float dz = q.z - p.z;
    if (dz == 0.0f) return 0;  // both ends at one z: no parabola in z between them
    // Starting from the last step's curve keeps the rounds few. A wheel without one starts from
    // the curve whose lowest point is at sagA, or from the fixed value when there is none.
    float a = w->pa;
    if (a == 0.0f) {
        a = kQvParabolaStartA;
        float fa = a, fb = 0.0f, fc = 0.0f;
        if (sagA != 0.0f && ParabolaAtHeight(p, q, sagA, &fa, &fb, &fc)) a = fa;
    }
    // For a given a, finds the b and c that take the curve through both ends, so the search below
    // has only a to vary. It divides by dz and by a, neither of which may be zero.
    const auto fit = [&](float value, float* b, float* c) {
        *b = ((q.y - p.y) / value - q.z * q.z + p.z * p.z) / (2.0f * dz);
        *c = p.y - value * (*b + p.z) * (*b + p.z);
    };
    float b = 0.0f, c = 0.0f;
    fit(a, &b, &c);
    std::int32_t steps = 0;
    float length = MeasureParabola(p, q, a, b, sign, e, &steps);
    float t = kQvParabolaFactor;
    int lastDirection = 0;
    // A larger a hangs deeper and is longer. Each change of direction takes the root of the
    // factor, 1.5, then about 1.22, then 1.11, so the search closes in on the target. With a
    // target of 0 the starting curve is only measured.
    while (target != 0.0f && std::fabs(length - target) > kQvParabolaTolerance && lastFitRounds < kQvParabolaRounds) {
        const int direction = length < target ? 1 : -1;
        if (lastFitRounds > 0 && direction != lastDirection) t = std::sqrt(t);
        a = direction > 0 ? a * t : a / t;
        lastDirection = direction;
        fit(a, &b, &c);
        length = MeasureParabola(p, q, a, b, sign, e, &steps);
        ++lastFitRounds;
    }
    w->pa = a;
    w->pb = b;
    w->pc = c;
    // The curve would hang through the road wheels. The one that just touches the floor is
    // shorter, and the difference goes in as negative slack, which shrinks the segments on the
    // second pass.
    if (sagFloor > c && spacingScale == 1.0f) {
        float fa = a, fb = b, fc = c;
        if (ParabolaAtHeight(p, q, sagFloor, &fa, &fb, &fc)) {
            const float floorLength = MeasureParabola(p, q, fa, fb, sign, e, &steps);
            if (floorLength < target) AddSlack(floorLength - target);
            // The span keeps the floor's parabola; the next step starts again from the fitted a.
            w->pb = fb;
            w->pc = fc;
        }
    }
    return steps;
}

// ---- Wheels and instances -----------------------------------------------------------------------------------

void CCaterpillarTrack::Spin(CTrackWheel* w, float distance) {
    QV_ASSERT_MSG(w, "Spin needs its track wheel");
    if (Detached(w->part) || !(w->radius > 0.0f)) return;
    const CComplicatedWheel* wheel = w->GetComplicatedWheel();
    QV::Lump* lump = wheel ? wheel->spinLump : w->spinLump;
    if (!lump) return;
    const float circumference = kQvTwoPi * w->radius;
    // Whole turns are removed before the angle is formed, which keeps the sine and cosine
    // accurate: with radius 0.5 a distance of 4 leaves 0.858, an angle of about -1.72 radians.
    const float angle = -(distance - circumference * std::floor(distance / circumference)) / w->radius;
    const float ca = std::cos(angle);
    const float sa = std::sin(angle);
    // Starts from the present matrix so that the position row is kept; only the rotation rows are
    // replaced.
    qvM34 m = lump->localMatrix;
    m.m[0][0] = 1.0f;
    m.m[0][1] = 0.0f;
    m.m[0][2] = 0.0f;
    m.m[1][0] = 0.0f;
    m.m[1][1] = ca;
    m.m[1][2] = sa;
    m.m[2][0] = 0.0f;
    m.m[2][1] = -sa;
    m.m[2][2] = ca;
    lump->SetMatrix(m);
}

void CCaterpillarTrack::CreateInstances(std::int32_t n) {
    QV::Lump* root = BodyLump();
    if (!prototype || n <= 0) return;
    CVehicle* vehicle = Vehicle();
    instances.clear();
    instances.reserve(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k) {
        QV::Lump* lump = QV::Lump::CloneConstruct(*prototype);
        // A failed clone ends the loop, and instanceCount below is taken from what was really
        // made.
        if (!lump) break;
        lump->ownerType = (lump->ownerType & ~0x00FFFFFFu) | kQvSegmentOwnerTag | kQvSegmentOwnerType;
        lump->owner = vehicle;
        // Hidden until PlaceSegment gives the segment a place and shows it.
        lump->flags |= kCaterpillarTrackHiddenFlag;
        if (root) root->AttachChild(lump);
        instances.push_back({k, lump, 0});
    }
    instanceCount = static_cast<std::int32_t>(instances.size());
}

void CCaterpillarTrack::SetWheelGrip(float friction, float rolling) {
    // Zero, negative and NaN friction all become a small positive value.
    if (!(friction > 0.0f)) friction = 0.001f;
    CVehicle* vehicle = Vehicle();
    CComplicatedWheels* wheels = vehicle ? Vehicle_Car(vehicle)->GetComplicatedWheels() : nullptr;
    qvDynVehicle* dyn = wheels ? wheels->GetDynamicsVehicle() : nullptr;
    if (!dyn) return;
    for (const auto& road : roadWheels) {
        const CComplicatedWheel* wheel = road->GetComplicatedWheel();
        if (!wheel || wheel->number < 0 || wheel->number >= kComplicatedDynamicsWheels) continue;
        qvDynVehicleWheel& w = dyn->wheels[wheel->number];
        // Wheels that already have these values are passed over, so the setup is marked as changed
        // only when something did change.
        if (w.baseGrip == friction && w.baseRollingResistance == rolling) continue;
        w.baseGrip = friction;
        w.baseRollingResistance = rolling;
        dyn->setup->MarkChanged();
    }
}

// ---- The list's update ---------------------------------------------------------------------------------------

float CCaterpillarTracks::TrackFactor(float characteristic, float game) const {
    // A negative characteristic is unset (its default, -1): the game's value applies; a set one is taken.
    return characteristic < 0.0f ? game : characteristic;
}

void CCaterpillarTracks::Update(float speed) {
    UpdateDamage();
    UpdateWhine(speed);
}

void CCaterpillarTracks::Update() {
    const qvDynSimpleObject* body = m_vehicle ? Vehicle_Car(m_vehicle)->GetBody() : nullptr;
    Update(body ? std::fabs(body->velocity.z) * kQvMetresPerSecondToMph : 0.0f);
}

void CCaterpillarTracks::UpdateWhine(float speed) {
    // Cleared first, so that each early return below leaves the whine off.
    whinePlaying = false;
    // The fourth setting is the speed at which the pitch reaches its upper value. Zero turns the
    // whine off, and has to return here because the pitch divides by it.
    const float top = whineVolume[3];
    if (top == 0.0f) return;
    if (m_vehicle && Vehicle_Car(m_vehicle)->IsIdleTwin()) return;
    whineGain = std::clamp(CaterpillarTrack_Gain(CaterpillarTrack_SoundVolume(whineVolume, speed)), 0.0f, 1.0f);
    // The pitch rises in a straight line with speed and goes on past the top speed until the
    // limit. With settings of 0 and 6 semitones, half the top speed gives 3, a factor of about
    // 1.19; the limits of -6 and 12 are factors of about 0.71 and 2.
    const float semitones =
        std::clamp(whinePitchSettings[0] + (whinePitchSettings[2] - whinePitchSettings[0]) * speed / top, -6.0f, 12.0f);
    whinePitch = std::pow(2.0f, semitones / 12.0f);
    whinePlaying = true;
    // The crash sounds hear it only while the race runs live; asked each step, the loop keeps going.
    if (m_vehicle) PlayWhine();
}
