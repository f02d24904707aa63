// Whole-body deformation requests: a concertina, a banana bend, an auxiliary banana or a twist built from
// a collision record, the car's box and the frame's summed force, run over every crushable part in two
// passes (begin per part, then one push per crumple zone).
#include "game/vehicles/damage/VehicleDamage.h"

#include <algorithm>
#include <cmath>

#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/shape/PartCrumple.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

// Radians per degree. The tuned swing angles are in degrees and pass through this before std::cos,
// so 90 becomes about 1.5708.
constexpr float kWholeBodyDegrees = 0.017453292f;
constexpr float kWholeBodyOpenLimit = 10000.0f;

float WbAxis(const qvV3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
void WbSetAxis(qvV3* v, int axis, float value) { (axis == 0 ? v->x : (axis == 1 ? v->y : v->z)) = value; }

// A zero vector comes back unchanged, which avoids a division by zero. The result is therefore
// either unit length or zero, and callers that cross two parallel vectors get zero here.
qvV3 Normalised(const qvV3& v) {
    const float length = qv_V3_Length(v);
    return length > 0.0f ? DamageV3_Scaled(v, 1.0f / length) : v;
}

qvV3 Cross(const qvV3& a, const qvV3& b) {
    qvV3 out{};
    qv_V3_CrossTo(&out, a, b);
    return out;
}

// One step of the structure's generator as a fraction 0..1, refreshed first when its time is not now.
float StructureFraction(CCarStructure* structure) {
    if (structure->seedTime != qv_Time_GetMechanicsMs()) structure->RefreshSeed();
    return static_cast<float>(qv_Random_Step(&structure->seed)) * (1.0f / kPartDrawMax);
}

// Steps 1.1 to 1.3 of every request: the time, the flags and the crush limits opened.
void BeginRequest(CCollisionManager* damage) {
    damage->lastDamageTime = qv_Time_GetMechanicsMs();
    // left out(game/vehicles): CVehicle::PrepareForDamage; nothing says what the driver is told, and the
    // structure record's update bracket is named but not described.
    VehicleDamage_ResetPartFlags(damage);
    // Each axis is opened to -10000..10000, so limits left by earlier damage do not confine this
    // request. This must precede the passes that move points.
    damage->structure.crushLimits = {{-kWholeBodyOpenLimit, -kWholeBodyOpenLimit, -kWholeBodyOpenLimit},
                                     {kWholeBodyOpenLimit, kWholeBodyOpenLimit, kWholeBodyOpenLimit}};
}

// Argument block for BeginPart, handed over as a void pointer. It is a local of the method that
// starts the pass, so the jobs must be done with it before that method returns.
struct BeginPass {
    bool commit;
};

// The structure's seed for this time is made before the parts' jobs, which each read it for their own seed:
// made by the first job to need it, one job wrote it while another read it.
void RefreshStructureSeed(CCarStructure& structure) {
    if (structure.seedTime != qv_Time_GetMechanicsMs()) structure.RefreshSeed();
}

// Job of the first pass. `user` must point to a BeginPass; the slice number plays no part, because
// the work here belongs to the whole part.
void BeginPart(CVehiclePart* part, std::int32_t slice, void* user) {
    (void)slice;
    VehiclePart_BeginCrumple(part, static_cast<BeginPass*>(user)->commit, 1.0f);
    // The seed for this time is made here, once per part: the zone jobs that follow only read it.
    VehiclePart_EnsureSeed(part);
}

// Argument block for PushPart. Exactly one of `push` and `twist` is set: PushPart tests `push`
// and, when it is null, reads `twist` without a further check.
struct PushPass {
    CCollisionManager* damage;
    const WholeBodyPlanePush* push;
    const WholeBodyTwistRequest* twist;
};

// Gives each zone job a jitter of its own without writing to the part, so jobs for several zones
// of one part can run side by side.
CCrumpleJitter JitterFor(CCollisionManager* damage, CVehiclePart* part, std::int32_t zone, float scale, float first) {
    CCrumpleJitter jitter;
    // Mixing in the zone number separates the zones of one part: zones 0 and 1 differ in the
    // lowest bit of the seed. The same part seed, millisecond and zone give the same seed again.
    jitter.seed = part->seed ^ static_cast<std::uint32_t>(qv_Time_GetMechanicsMs()) ^ static_cast<std::uint32_t>(zone);
    jitter.amplitude = WholeBody_Amplitude(damage, part, scale, first);
    return jitter;
}

// Job of the second pass, run for one crumple zone. It relies on BeginPart having run for the
// part, since JitterFor reads the part's seed.
void PushPart(CVehiclePart* part, std::int32_t zone, void* user) {
    const auto* pass = static_cast<const PushPass*>(user);
    // The scale's sign selects the kind of request. A negative one is a weapon's, and
    // WholeBody_Amplitude ignores its last argument then, which is why the test below can pass 0
    // for it.
    const float scale = pass->push ? pass->push->scale : pass->twist->scale;
    // A weapon's request that the vehicle's armour stops moves nothing (its parts' updates are begun).
    if (scale < 0.0f && WholeBody_Amplitude(pass->damage, part, scale, 0.0f) == 0.0f) return;
    // The part's frames were brought up to date before the passes: a zone job moves its own points only.
    CCrumpleModel* model = part->crumpleModel.get();
    // Parts without a crumple model and solid parts have nothing to deform, so they drop out
    // before a jitter is worked out.
    if (!model || part->IsSolid()) return;
    if (pass->push) {
        CCrumpleJitter jitter = JitterFor(pass->damage, part, zone, pass->push->scale, pass->push->force);
        model->PushByPlane(zone, pass->push->push, &jitter);
    } else {
        // For a twist the angle takes the place that the force has in a plane push when the jitter
        // amplitude is worked out.
        CCrumpleJitter jitter = JitterFor(pass->damage, part, zone, pass->twist->scale, pass->twist->twist.angle);
        model->Twist(zone, pass->twist->twist, &jitter);
    }
    model->changed = true;
}

// Shared driver of plane pushes and twists. The order matters: frames and the structure's seed are
// brought up to date on the calling thread, then each part is begun, and after that the zones are
// pushed. Pushing earlier would use stale frames and part seeds.
void RunPasses(CCollisionManager* damage, bool commit, PushPass* pass) {
    // List 6 holds the parts that whole-body damage works on. WholeBody_RandomCrumple uses the
    // same index, so both must change together.
    const PartList& crushable = damage->structure.partLists[6];
    PartList_RefreshFrames(crushable.parts);
    RefreshStructureSeed(damage->structure);
    BeginPass begin{commit};
    crushable.ForEachParallel(BeginPart, nullptr, &begin, true);
    crushable.ForEachParallel(PushPart, nullptr, pass, false);
}

// Fills what the builders have in common: box, scale, contact plane and push direction. Falloff
// and magnitude are left to the caller, which may also replace the plane and direction, as the
// auxiliary banana does.
WholeBodyPlanePush NewPush(const VehicleCollisionRecord& record, const qvBox& box, float summed_force, float scale) {
    WholeBodyPlanePush request;
    // Only the force stored in the request, which feeds the jitter, is capped. The builders pass
    // the uncapped sum to WholeBody_ForceFactor, which has its own upper limit.
    request.force = std::min(summed_force, kDamageMaxCrushForce);
    request.box = box;
    request.scale = scale;
    request.push.normal = record.contactNormal;
    request.push.offset = record.contactPlaneOffset;
    request.push.exponent = 1.0f;
    request.push.invertExponent = 1.0f;
    // The plane is placed by the contact normal but points are pushed along the report normal. The
    // two may differ for a real collision; ScriptedRecord makes them equal.
    request.push.direction = record.reportNormal;
    return request;
}

}  // namespace

// Applies a finished request. The pass keeps a pointer to it, so the request has to stay alive
// until the passes end; a temporary argument lives long enough.
void WholeBody_ApplyPlanePush(CCollisionManager* damage, const WholeBodyPlanePush& request) {
    BeginRequest(damage);
    PushPass pass{damage, &request, nullptr};
    RunPasses(damage, true, &pass);
}

// Same route as a plane push, with the twist in the third field of the pass and the push left null
// so that PushPart takes its twist branch.
void WholeBody_ApplyTwist(CCollisionManager* damage, const WholeBodyTwistRequest& request) {
    BeginRequest(damage);
    PushPass pass{damage, nullptr, &request};
    // A twist's crumple update commits only when its scale is 0.
    RunPasses(damage, request.scale == 0.0f, &pass);
}

// Maps the force linearly from threshold..max_force to min_factor..max_factor. With threshold 100,
// max_force 500 and factors 0.2 and 1.0, a force of 300 gives t = 0.5 and 0.6, and 900 is held at
// 1.0. There is no lower clamp: a force of 0 gives t = -0.25 and a result of 0.
float WholeBody_ForceFactor(float summed_force, float max_force, float min_factor, float max_factor) {
    const CGameParameters* game = GameParameters_Current();
    const float threshold = game ? game->Damage_WholeBodyDeformationThreshold : 0.0f;
    // When the maximum equals the threshold there is no range to divide by, so the full factor is
    // used.
    float t = max_force != threshold ? (summed_force - threshold) / (max_force - threshold) : 1.0f;
    t = std::min(t, 1.0f);
    return min_factor + (max_factor - min_factor) * t;
}

// Finds the smallest and largest signed distance of the box's corners from the plane. A box
// spanning x 0..2 with normal (1, 0, 0) and offset 0.5 gives lo = -0.5 and hi = 1.5. Both outputs
// must be non-null. The values are true distances only for a unit normal.
void Box_PlaneRange(const qvBox& box, const qvV3& normal, float offset, float* lo, float* hi) {
    QV_ASSERT_MSG(lo && hi, "Box_PlaneRange needs its number lo and number hi");
    *lo = 3.402823466e38f;
    *hi = -3.402823466e38f;
    // Each bit of the counter picks min or max on one axis, which covers the 8 corners. Corner 5
    // (binary 101) is max.x, min.y, max.z.
    for (int corner = 0; corner < 8; ++corner) {
        const qvV3 c{(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                     (corner & 4) ? box.max.z : box.min.z};
        const float d = qv_V3_Dot(normal, c) - offset;
        *lo = std::min(*lo, d);
        *hi = std::max(*hi, d);
    }
}

// Distance of the farthest corner on either side of the plane. With lo = -0.5 and hi = 1.5 it is
// 1.5; with lo = -3 and hi = 1 it is 3.
float Box_PlaneExtent(const qvBox& box, const qvV3& normal, float offset) {
    float lo = 0.0f, hi = 0.0f;
    Box_PlaneRange(box, normal, offset, &lo, &hi);
    return std::max(std::fabs(hi), std::fabs(lo));
}

// Weight 1 behind a plane through the origin, then a straight line that reaches `factor` at
// distance 1. With factor 0.25, d = 0.5 gives 0.625 and d = 1 gives 0.25. Nothing clamps it beyond
// that: d = 2 gives -0.5.
float PlaneWeight_OneSided(const qvV3& point, const qvV3& normal, float factor) {
    const float d = qv_V3_Dot(point, normal);
    return d < 0.0f ? 1.0f : factor * d + 1.0f - d;
}

float PlaneWeight_TwoSided(const qvV3& point, const qvV3& normal, float factor) {
    const float d = qv_V3_Dot(point, normal);
    return factor * std::fabs(d) + 1.0f - d;
}

// Works out the random jitter's size for one part. `first` is the force of a push or the angle of
// a twist and counts only when scale is 0 or more. A negative scale follows the armour path and
// yields a result that is zero or negative as long as the tuned factors are not negative.
float WholeBody_Amplitude(CCollisionManager* damage, CVehiclePart* part, float scale, float first) {
    QV_ASSERT_MSG(damage, "WholeBody_Amplitude needs its damage");
    const CCarStructure& structure = damage->structure;
    if (scale < 0.0f) {
        // A weapon's request: armour strong enough stops it whole, weaker armour scales it down.
        const CGameParameters* parameters = GameParameters_Current();
        // The zero returned here makes PushPart leave a weapon's request before it moves any
        // point.
        if (!parameters) return {};  // outside a game nothing is damaged
        const CGameParameters& game = *parameters;
        // A structure without characteristics counts as having a defence of 1.
        const float defence = structure.characteristics ? structure.characteristics->DefenceGeneral : 1.0f;
        float factor = 0.0f;
        // Defence at or above the limit leaves the factor at 0. The product is then zero, which
        // PushPart reads as a request stopped by armour.
        if (defence < game.Damage_AntiWeaponsNoDamageDefenceFactor) {
            CVehicle* vehicle = damage->GetDamageSubject();
            const float susceptibility = vehicle ? Vehicle_Car(vehicle)->GetDamageIntakeFactor(false) : 1.0f;
            // The power bends the response and the cap keeps it from amplifying: an intake of 0.5
            // with power 2 gives 0.25, while 1.5 gives 1.
            factor = std::min(1.0f, std::pow(susceptibility, game.Damage_AntiWeaponsDefenceFactorPower));
        }
        return scale * factor * part->parameters.Crushability * structure.randomCrumplingMax;
    }
    // The cap applies from above only. With a random factor of 0.001, a force of 100 and scale 1
    // the product is 0.1, and a maximum of 0.05 reduces it to 0.05.
    return std::min(structure.wbdRandomCrumplingMax, structure.wholeBodyRandomFactor * first * scale);
}

// Builds a push that works on both sides of a plane in the middle of the box's depth. For a box
// spanning 0..4 along the normal and offset 0, j is 2 and the plane moves to 2, giving a falloff
// of {-2, 2}. With f = 0.5 and p = 0.4 the magnitude is {-0.4, 0.4}.
WholeBodyPlanePush WholeBody_BuildTotalConcertina(const VehicleCollisionRecord& record, const qvBox& box,
                                                  float summed_force, float scale) {
    const CGameParameters* parameters = GameParameters_Current();
    if (!parameters) return {};  // outside a game nothing is damaged
    const CGameParameters& game = *parameters;
    const float f = WholeBody_ForceFactor(summed_force, game.Damage_MaxTotalConcertinaForce,
                                          game.Damage_MinTotalConcertinaFactor, game.Damage_MaxTotalConcertinaFactor);
    WholeBodyPlanePush request = NewPush(record, box, summed_force, scale);
    CCrumplePlanePush& push = request.push;
    float lo = 0.0f, hi = 0.0f;
    Box_PlaneRange(box, push.normal, push.offset, &lo, &hi);
    // The plane moves to the middle of the box's depth; v is the nearest corner's (not above 0).
    const float j = hi * 0.5f;
    push.offset += j;
    float v = 0.0f, unused = 0.0f;
    Box_PlaneRange(box, push.normal, push.offset, &v, &unused);
    // If the whole box lies in front of the moved plane, the nearest distance is positive and is
    // cut to 0, so that side gets neither falloff nor magnitude.
    lo = std::min(v, 0.0f);
    const float p = game.Damage_MaxTotalConcertinaCrushProportion;
    push.falloff = {lo, j};
    // Each magnitude keeps the sign of its falloff distance, so the two sides carry opposite
    // signs.
    push.magnitude = {lo * f * p, j * f * p};
    return request;
}

bool WholeBody_TotalConcertina(CCollisionManager* damage, const VehicleCollisionRecord& record, const qvBox& box,
                               float summed_force, float scale) {
    WholeBody_ApplyPlanePush(damage, WholeBody_BuildTotalConcertina(record, box, summed_force, scale));
    return true;
}

// Unlike the total concertina, this leaves the contact plane where it is and measures depth from
// there. With h = 4, g = 0.5 and a crush proportion of 0.4 the falloff is {0, 2} and both
// magnitudes are 0.4.
WholeBodyPlanePush WholeBody_BuildProgressiveConcertina(const VehicleCollisionRecord& record, const qvBox& box,
                                                        float summed_force, float scale) {
    const CGameParameters* parameters = GameParameters_Current();
    if (!parameters) return {};  // outside a game nothing is damaged
    const CGameParameters& game = *parameters;
    const float f = WholeBody_ForceFactor(summed_force, game.Damage_MaxProgressiveConcertinaForce,
                                          game.Damage_MinProgressiveConcertinaFactor,
                                          game.Damage_MaxProgressiveConcertinaFactor);
    WholeBodyPlanePush request = NewPush(record, box, summed_force, scale);
    CCrumplePlanePush& push = request.push;
    push.invert = 1;
    // The force factor is used here as a blend between the two impact settings, so g is the share
    // of the depth that the push reaches.
    const float g = game.Damage_MinProgressiveConcertinaImpact +
                    (game.Damage_MaxProgressiveConcertinaImpact - game.Damage_MinProgressiveConcertinaImpact) * f;
    const float h = Box_PlaneExtent(box, push.normal, push.offset);
    push.falloff = {0.0f, h * g};
    // g enters twice, once through the reach h * g and once as strength, so half the impact gives
    // a quarter of the magnitude over half the reach.
    const float magnitude = h * g * g * game.Damage_MaxProgressiveConcertinaCrushProportion;
    push.magnitude = {magnitude, magnitude};
    return request;
}

void WholeBody_ProgressiveConcertina(CCollisionManager* damage, const VehicleCollisionRecord& record,
                                     const qvBox& box, float summed_force, float scale) {
    WholeBody_ApplyPlanePush(damage, WholeBody_BuildProgressiveConcertina(record, box, summed_force, scale));
}

// Builds a push with two planes: the contact plane, and a second one through the contact centre
// that lies across the long axis `axis_l`. Axis numbers run 0, 1, 2 for x, y, z.
WholeBodyPlanePush WholeBody_BuildBanana(const VehicleCollisionRecord& record, const qvBox& box, int axis_l,
                                         int axis_a, float width, float dead_zone, float scale, float summed_force) {
    const CGameParameters* parameters = GameParameters_Current();
    if (!parameters) return {};  // outside a game nothing is damaged
    const CGameParameters& game = *parameters;
    const float f = WholeBody_ForceFactor(summed_force, game.Damage_MaxBananaForce, game.Damage_MinBananaFactor,
                                          game.Damage_MaxBananaFactor);
    qvV3 u_l{}, u_a{};
    WbSetAxis(&u_l, axis_l, 1.0f);
    WbSetAxis(&u_a, axis_a, 1.0f);
    const qvV3 n = record.reportNormal;
    WholeBodyPlanePush request = NewPush(record, box, summed_force, scale);
    CCrumplePlanePush& push = request.push;
    push.invert = 1;
    const float g = game.Damage_MinBananaImpact + (game.Damage_MaxBananaImpact - game.Damage_MinBananaImpact) * f;
    const float h = Box_PlaneExtent(box, push.normal, push.offset);
    const float k = h * g * g * game.Damage_MaxBananaCrushProportion;
    push.falloff = {h * g, h * g};
    push.magnitude = {k, k};
    // Direction 2 across the long axis; the second axis (n x u_A) has no use in the crumple model's push.
    (void)u_a;
    // Perpendicular to both the report normal and the long axis: a normal along x and a long axis
    // along z give a direction along y. If the two are parallel the cross product is zero, and
    // normal2, offset2 and range become zero with it.
    push.secondDirection = Normalised(Cross(n, u_l));
    push.normal2 = push.secondDirection;
    // Places the second plane through the contact centre, so distances along the second direction
    // are counted from the point of impact.
    push.offset2 = qv_V3_Dot(push.normal2, record.contactCentre);
    push.range = Box_PlaneExtent(box, push.normal2, push.offset2);
    push.deadZone = dead_zone;
    push.magnitude2 = k;
    // Cosine of the swing angle, which grows with the force factor. For 30 degrees and f = 1 it is
    // about 0.866, and magnitude3 below becomes 0.5.
    push.selfFactor = std::cos(game.Damage_MaxBananaSwingAngle * f * kWholeBodyDegrees);
    // The sine, derived from the cosine. The max guards the square root against a slightly
    // negative value from rounding, and the result is never negative.
    push.magnitude3 = std::sqrt(std::max(0.0f, 1.0f - push.selfFactor * push.selfFactor));
    // `width` blends between the two width settings and is not clamped: 0.5 between 0.2 and 0.6
    // gives 0.4.
    push.factor3 = game.Damage_MinBananaWidthFactor + (game.Damage_MaxBananaWidthFactor - game.Damage_MinBananaWidthFactor) * width;
    return request;
}

void WholeBody_Banana(CCollisionManager* damage, const VehicleCollisionRecord& record, const qvBox& box, int axis_l,
                      int axis_a, float width, float dead_zone, float scale, float summed_force) {
    WholeBody_ApplyPlanePush(damage,
                             WholeBody_BuildBanana(record, box, axis_l, axis_a, width, dead_zone, scale, summed_force));
}

// Bends the car about a point chosen from its box instead of the contact. The structure is not
// const because the draw of that point steps its seed. The contact plane that NewPush copies is
// replaced completely below.
WholeBodyPlanePush WholeBody_BuildAuxBanana(CCarStructure* structure, const VehicleCollisionRecord& record,
                                            const qvBox& box, int axis_l, int axis_a, float summed_force) {
    const CGameParameters* parameters = GameParameters_Current();
    if (!parameters) return {};  // outside a game nothing is damaged
    const CGameParameters& game = *parameters;
    const float f = WholeBody_ForceFactor(summed_force, game.Damage_MaxAuxBananaForce, game.Damage_MinAuxBananaFactor,
                                          game.Damage_MaxAuxBananaFactor);
    const qvV3 n = record.reportNormal;
    WholeBodyPlanePush request = NewPush(record, box, summed_force, 1.0f);
    CCrumplePlanePush& push = request.push;
    qvV3 u{};
    // The long axis is turned to the side the report normal leans to, with slack around zero: a
    // component of -0.1 still selects +1, while -0.3 selects -1.
    WbSetAxis(&u, axis_l, WbAxis(n, axis_l) > -0.2f ? 1.0f : -1.0f);
    const qvV3 v = Normalised(Cross(n, u));
    push.direction = v;
    push.secondDirection = n;  // the second axis (v x n) has no use in the crumple model's push
    // The bend point: the middle of the long axis, a drawn point across, the far side of the third axis.
    qvV3 p{};
    WbSetAxis(&p, axis_l, (WbAxis(box.min, axis_l) + WbAxis(box.max, axis_l)) * 0.5f);
    const float r = game.Damage_MinRandomAuxBananaPoint +
                    (game.Damage_MaxRandomAuxBananaPoint - game.Damage_MinRandomAuxBananaPoint) *
                        StructureFraction(structure);
    // r = 0 selects the box's max side and r = 1 its min side. For a box of -1..3 and r = 0.25 the
    // point lies at 2.
    WbSetAxis(&p, axis_a, (1.0f - r) * WbAxis(box.max, axis_a) + r * WbAxis(box.min, axis_a));
    // Finds the axis that is neither of the two given. For axis_l = 2 and axis_a = 0 the first try
    // gives 0, which is taken, so the second gives 1.
    int third = (axis_l + 1) % 3;
    if (third == axis_a) third = (axis_l + 2) % 3;
    // Takes the box side that v points to; a zero component selects the min side.
    WbSetAxis(&p, third, WbAxis(v, third) > 0.0f ? WbAxis(box.max, third) : WbAxis(box.min, third));
    push.normal = v;
    // Both planes, this one and the second along n, are laid through the bend point p.
    push.offset = qv_V3_Dot(v, p);
    push.invert = 1;
    // The impact range is the one WholeBody_BuildBanana uses; only the force factor f comes from
    // the auxiliary settings.
    const float g = game.Damage_MinBananaImpact + (game.Damage_MaxBananaImpact - game.Damage_MinBananaImpact) * f;
    const float h = Box_PlaneExtent(box, push.normal, push.offset);
    push.falloff = {h * g, h * g};
    // With these and magnitude2 at zero, the swing pair selfFactor and magnitude3 is what remains
    // to shape the bend.
    push.magnitude = {0.0f, 0.0f};
    push.normal2 = n;
    push.offset2 = qv_V3_Dot(n, p);
    push.deadZone = 0.1f;
    push.range = Box_PlaneExtent(box, push.normal2, push.offset2);
    push.magnitude2 = 0.0f;
    push.selfFactor = std::cos(game.Damage_MaxBananaSwingAngle * f * kWholeBodyDegrees);
    push.magnitude3 = std::sqrt(std::max(0.0f, 1.0f - push.selfFactor * push.selfFactor));
    push.factor3 = 0.0f;
    return request;
}

void WholeBody_AuxBanana(CCollisionManager* damage, const VehicleCollisionRecord& record, const qvBox& box,
                         int axis_l, int axis_a, float summed_force) {
    WholeBody_ApplyPlanePush(damage,
                             WholeBody_BuildAuxBanana(&damage->structure, record, box, axis_l, axis_a, summed_force));
}

// Builds a twist about `axis` through `pivot`. The axis is made unit length first, so callers may
// pass any non-zero length.
WholeBodyTwistRequest WholeBody_BuildTwist(const CCarStructure& structure, float angle, qvV3 axis,
                                           const qvV3& pivot, float scale) {
    axis = Normalised(axis);
    WholeBodyTwistRequest request;
    request.scale = scale;
    request.twist.angle = angle;
    request.twist.axis = axis;
    request.twist.origin = pivot;
    // The length runs along the axis's dominant component, to the farther side of the root's box.
    const qvBox& root = structure.rootBox;
    const float ax = std::fabs(axis.x), ay = std::fabs(axis.y), az = std::fabs(axis.z);
    // Ties go to the lower axis because the tests are strict: an axis with equal y and z parts,
    // both larger than x, selects y. A zero axis selects x.
    const int i = az > ax && az > ay ? 2 : (ay > ax ? 1 : 0);
    // With the root box spanning -2..3 on that axis and the pivot at 1, the two sides are 2 and 3
    // long and the length is 3.
    request.twist.length = std::max(WbAxis(root.max, i) - WbAxis(pivot, i), WbAxis(pivot, i) - WbAxis(root.min, i));
    return request;
}

void WholeBody_Twist(CCollisionManager* damage, float angle, qvV3 axis, const qvV3& pivot, float scale) {
    QV_ASSERT_MSG(damage, "WholeBody_Twist needs its damage");
    WholeBody_ApplyTwist(damage, WholeBody_BuildTwist(damage->structure, angle, axis, pivot, scale));
}

namespace {

struct RandomPass {
    float level;
};

void RandomCrumplePart(CVehiclePart* part, std::int32_t zone, void* user) {
    VehiclePart_Jitter(part, static_cast<const RandomPass*>(user)->level, zone);
}

}  // namespace

// Jitters the crushable parts without a plane or twist. It does not go through BeginRequest, so
// the last damage time and the crush limits stay as they were. A level of exactly 0 returns before
// anything is changed, the clamp flag included.
void WholeBody_RandomCrumple(CCollisionManager* damage, float level, bool no_clamp) {
    QV_ASSERT_MSG(damage, "WholeBody_RandomCrumple needs its damage");
    if (level == 0.0f) return;
    // Set before the jobs start and not put back at the end of this method.
    damage->noClamp = no_clamp ? 1u : 0u;
    VehicleDamage_ResetPartFlags(damage);
    const PartList& crushable = damage->structure.partLists[6];
    PartList_RefreshFrames(crushable.parts);
    RefreshStructureSeed(damage->structure);
    // The begin pass runs without committing here, unlike that of a plane push.
    BeginPass begin{false};
    crushable.ForEachParallel(BeginPart, nullptr, &begin, true);
    RandomPass pass{level};
    // Runs after the begin pass, which has made the part seeds, and once per crumple zone with the
    // same level.
    crushable.ForEachParallel(RandomCrumplePart, nullptr, &pass, false);
}

namespace {

// A collision record standing for a script's plane: its contact plane, report normal and contact centre.
VehicleCollisionRecord ScriptedRecord(CCollisionManager* damage, const qvPlane& plane, const qvV3& centre) {
    // Sets only the fields the builders read, plus the vehicle. The plane's offset is used as it
    // stands, and Box_PlaneRange subtracts it from dot(normal, point).
    VehicleCollisionRecord record;
    record.selfVehicle = damage->GetDamageSubject();
    record.contactNormal = plane.n;
    record.contactPlaneOffset = plane.d;
    record.reportNormal = plane.n;
    record.contactCentre = centre;
    return record;
}

}  // namespace

// `strength` serves as the summed force and `amount` as the scale, so a negative amount takes the
// armour path of WholeBody_Amplitude. The empty centre is fine because the concertina builders do
// not read it.
void VehicleDamage_TotalConcertina(CCollisionManager* damage, float strength, const qvPlane& plane, const qvBox& box,
                                   float amount) {
    WholeBody_TotalConcertina(damage, ScriptedRecord(damage, plane, {}), box, strength, amount);
}

void VehicleDamage_ProgressiveConcertina(CCollisionManager* damage, float strength, const qvPlane& plane,
                                         const qvBox& box, float amount) {
    WholeBody_ProgressiveConcertina(damage, ScriptedRecord(damage, plane, {}), box, strength, amount);
}

// `origin` becomes the contact centre, which the second plane passes through. `strength` moves to
// the end of the argument list as the summed force.
void VehicleDamage_Banana(CCollisionManager* damage, float strength, const qvPlane& plane, const qvV3& origin,
                          const qvBox& box, int along, int bend, float width, float dead_zone, float scale) {
    WholeBody_Banana(damage, ScriptedRecord(damage, plane, origin), box, along, bend, width, dead_zone, scale,
                     strength);
}

// Here `strength` is the scale and `twist` the angle, not a force. A strength of 0 therefore makes
// the crumple update commit, and a negative one is treated as a weapon's request.
void VehicleDamage_Twister(CCollisionManager* damage, float strength, const qvV3& axis, const qvV3& point,
                           float twist) {
    WholeBody_Twist(damage, twist, axis, point, strength);
}
