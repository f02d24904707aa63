// The tendril scripts' bolts: the record pools, starting, advancing and generating bolts and their
// branches, their paths and profiles, and freeing them.
#include "engine/graphics/effects/qv_VFXLightning.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "engine/content/model/qv_Material.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXLightningScript.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/graphics/render/qv_MaterialDraw.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

namespace {

// Every script's pool takes this lock for each of its steps.
std::mutex& PoolLock() {
    // One lock serves every pool, not one lock per pool. It is not recursive, so code holding it
    // must not call another pool method.
    static std::mutex lock;
    return lock;
}

// Lower bound for the strike and firing shares of a lifetime in UpdateBolt, which keeps both above
// 0 when arcing_proportion is 0 or 1.
constexpr float kSmallest = 1.1920929e-7f;

qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 Scale(const qvV3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float LengthSquared(const qvV3& a) { return Dot(a, a); }
// The unit vector of a; a itself when it has no length (nothing to divide by).
qvV3 Normalise(const qvV3& a) {
    const float length = std::sqrt(LengthSquared(a));
    return length > 0.0f ? Scale(a, 1.0f / length) : a;
}

// A unit vector from one of a bolt's generators: the angle from the first output, z from the second.
qvV3 UnitFrom(std::uint32_t* state) {
    // Takes two steps of the generator, in a fixed order: swapping them would change each path
    // drawn from the same state. Spreading z evenly over -1..1 spreads the vectors evenly over the
    // sphere.
    const float u1 = static_cast<float>(qv_Random_Step(state)) / 32767.0f;
    const float u2 = static_cast<float>(qv_Random_Step(state)) / 32767.0f;
    const float angle = u1 * 360.0f * 0.017453292f;
    const float z = 1.0f - 2.0f * u2;
    // Rounding can push 1 - z * z just under 0 near the poles, and the square root would then give
    // NaN.
    const float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return {std::cos(angle) * s, std::sin(angle) * s, z};
}

// A float between the bounds from one of a bolt's generators; no step when they are equal.
float FloatFrom(std::uint32_t* state, float a, float b) {
    if (a == b) return a;
    if (a > b) std::swap(a, b);
    // The factor is 1/32768, so an output of 16384 between 2 and 4 gives 3.
    return static_cast<float>(qv_Random_Step(state)) * (b - a) * 3.0517578e-05f + a;
}

qvV3 GlobalUnit() {
    qvV3 v{};
    qv_RandomUnitVector(&v);
    return v;
}

// A colour channel byte of a level clamped to 0..1 (the conversion stays defined whatever the level).
std::uint32_t Channel(float level) { return static_cast<std::uint32_t>(std::clamp(level, 0.0f, 1.0f) * 255.0f); }

}  // namespace

namespace QV {

// ---- Pool ---------------------------------------------------------------------------------------------

VFXLightningBolt* VFXBoltPool::Acquire(std::uint32_t capacity) {
    // Finds the first free record, growing the pool by a batch when there is none. Null means
    // kMaxRecords are all in use, and callers must expect it. Growth may move the vector's
    // storage, but the records are held by pointer, so bolts in use keep their addresses.
    std::lock_guard<std::mutex> hold(PoolLock());
    auto free = std::find_if(m_records.begin(), m_records.end(), [](const auto& r) { return r->phase == kBoltFree; });
    if (free == m_records.end()) {
        if (m_records.size() >= kMaxRecords) return nullptr;
        const std::size_t first = m_records.size();
        const std::size_t count = std::min(kMaxRecords, first + kGrowth);
        while (m_records.size() < count) m_records.push_back(std::make_unique<VFXLightningBolt>(capacity));
        // Indexed from the old size, because the push_backs may have invalidated the iterator.
        free = m_records.begin() + static_cast<std::ptrdiff_t>(first);
    }
    // A free record that is too small is replaced, not resized. No live branch points into its old
    // points, because FreeBolt frees the branches before their parent.
    if ((*free)->points.size() < capacity) *free = std::make_unique<VFXLightningBolt>(capacity);
    // Taken: a phase other than free keeps the record from the next acquisition until StartBolt sets it.
    (*free)->phase = kBoltStrike;
    return free->get();
}

void VFXBoltPool::Release(VFXLightningBolt* bolt) {
    // A pointer that is not in this pool matches nothing and is ignored.
    std::lock_guard<std::mutex> hold(PoolLock());
    for (const auto& record : m_records)
        if (record.get() == bolt) record->phase = kBoltFree;
}

void VFXBoltPool::Resize(std::size_t count, std::uint32_t capacity) {
    std::lock_guard<std::mutex> hold(PoolLock());
    // The count is a total, not an increment: the pool never shrinks here, and records that
    // already exist keep their capacity until Acquire replaces them.
    count = std::min(count, kMaxRecords);
    while (m_records.size() < count) m_records.push_back(std::make_unique<VFXLightningBolt>(capacity));
}

std::size_t VFXBoltPool::GetCount() const {
    std::lock_guard<std::mutex> hold(PoolLock());
    return m_records.size();
}

std::size_t VFXBoltPool::GetInUse() const {
    std::lock_guard<std::mutex> hold(PoolLock());
    return static_cast<std::size_t>(
        std::count_if(m_records.begin(), m_records.end(), [](const auto& r) { return r->phase != kBoltFree; }));
}

// ---- Bolts ----------------------------------------------------------------------------------------------

VFXLightningBolt* VFXLightningScript::StartBolt(VFXLightningBolt* parent, std::uint32_t pointLimit, const qvV3* start,
                                                const qvV3* direction, const qvV3* target, std::int32_t startIndex,
                                                std::int32_t generation, float defaultLifetime, const VFXBoltShape& shape,
                                                float lifetime, bool startInFade) {
    // The record may come from an earlier bolt, so the fields that steer a bolt are set again
    // here. Old point data stays in place, hidden by a pointCount of 0.
    VFXLightningBolt* bolt = m_pool->Acquire(pointLimit);
    if (!bolt) return nullptr;
    bolt->primary = 0;
    bolt->secondary = 0;
    bolt->parent = parent;
    // Start and target are kept as pointers, so the bolt follows them as they move and they must
    // outlive it. The direction is copied, so a caller may pass a local one.
    bolt->start = start;
    bolt->direction = direction ? *direction : GlobalUnit();
    bolt->target = target;
    bolt->defaultTarget = {0.0f, -5.0f, 0.0f};
    bolt->startIndex = startIndex;
    bolt->generation = generation;
    bolt->shape = shape;
    bolt->nextBranchTime = 0.0f;
    bolt->pointLimit = pointLimit;
    bolt->pointCount = 0;
    bolt->children.clear();
    bolt->lifetime = lifetime > 0.0f ? lifetime : defaultLifetime;
    // Puts the bolt at the far end of its life, from where negative steps run it back through
    // fade, firing and strike until UpdateBolt frees it.
    if (startInFade) {
        bolt->phase = kBoltFade;
        bolt->phaseTime = explosion_time;
        bolt->age = bolt->lifetime;
    } else {
        bolt->phase = kBoltStrike;
        bolt->phaseTime = 0.0f;
        bolt->age = 0.0f;
    }
    return bolt;
}

VFXLightningBolt* VFXLightningScript::StartMainBolt(const qvV3* start, const qvV3* direction, const qvV3* target,
                                                    float lifetime, bool startInFade) {
    // near_enough is squared here because GeneratePath compares it with squared distances.
    const VFXBoltShape shape{shift_p, shift_s, cos_factor, min_cos_angle, near_enough * near_enough,
                             main_ejection_tend_factor, main_ejection_tend_distance};
    // The start index of -1 says that the bolt leaves no parent point. The default lifetime is 0,
    // so a caller's lifetime of 0 or less makes a bolt whose strike and firing phases have no
    // length.
    return StartBolt(nullptr, static_cast<std::uint32_t>(std::max(0, max_main_lightning_points)), start, direction, target,
                     -1, depth, 0.0f, shape, lifetime, startInFade);
}

// Moves a bolt through strike, firing and fade, or back again for a negative step. With a lifetime
// of 2 and arcing_proportion 0.25, the strike lasts 0.5 and the firing 1.5. The bolt may be freed
// in here, forwards at the end of the fade or backwards at the start of the strike, so a caller
// must not rely on it afterwards.
void VFXLightningScript::UpdateBolt(float step, VFXLightningBolt* bolt, const qvV3* target) {
    if (!bolt || bolt->phase == kBoltFree) return;
    const float a = std::max(arcing_proportion, kSmallest);
    const float b = std::max(1.0f - arcing_proportion, kSmallest);
    // A negative step can leave the times just under 0; clamped, they give a progress of 0 and
    // still pass the backward tests for a phase's start.
    bolt->phaseTime = std::max(bolt->phaseTime, 0.0f);
    bolt->age = std::max(bolt->age, 0.0f);
    // A phase of no length (lifetime or explosion time 0) is over at once instead of dividing by 0.
    const auto progress = [](float time, float length) { return length > 0.0f ? time / length : 1.0f; };
    // GeneratePath also writes the first point, but it does not run for a step of 0; this copy
    // then still brings that point to the current start.
    const auto copyStart = [](VFXLightningBolt* b) {
        if (b->start && !b->points.empty()) b->points[0].position = *b->start;
    };
    const bool forwards = step >= 0.0f;
    // Set when the phase changes, so that the new phase begins exactly at its first or last moment
    // instead of one step into it.
    bool changed = false;
    switch (bolt->phase) {
        case kBoltStrike: {
            float p = progress(bolt->phaseTime, bolt->lifetime * a);
            if (forwards) {
                if (p >= 1.0f) {
                    // The phase changes before GenerateBolt runs, so this update already shows the
                    // first moment of firing and not a strike past its end.
                    bolt->phase = kBoltFiring;
                    bolt->phaseTime = 0.0f;
                    p = 0.0f;
                    changed = true;
                }
                GenerateBolt(bolt, target, step, p);
            } else {
                // Backwards the order is reversed: the bolt is generated at the strike's beginning
                // once more before it is freed.
                GenerateBolt(bolt, target, step, p);
                if (bolt->phaseTime <= 0.0f) {
                    FreeBolt(bolt);
                    return;
                }
            }
            break;
        }
        case kBoltFiring: {
            float p = progress(bolt->phaseTime, bolt->lifetime * b);
            if (forwards) {
                if (p >= 1.0f) {
                    bolt->phase = kBoltFade;
                    bolt->phaseTime = 0.0f;
                    copyStart(bolt);
                    p = 0.0f;
                    changed = true;
                }
                GenerateBolt(bolt, target, step, p);
            } else {
                GenerateBolt(bolt, target, step, p);
                if (bolt->phaseTime <= 0.0f) {
                    bolt->phase = kBoltStrike;
                    // Going back, the earlier phase is entered at its end, so its progress starts
                    // at 1 and falls.
                    bolt->phaseTime = bolt->lifetime * a;
                    changed = true;
                }
            }
            break;
        }
        case kBoltFade: {
            // The fade ends when q reaches fade_time, so it lasts explosion_time * fade_time. With
            // 2 and 0.5 it ends at a phase time of 1, and at 0.5 q is 0.25 and p is 0.5. An
            // explosion_time of 0 makes q equal to fade_time, which ends a forward fade at once.
            const float q = explosion_time > 0.0f ? bolt->phaseTime / explosion_time : fade_time;
            const float p = fade_time > 0.0f ? q / fade_time : 1.0f;
            if (forwards) {
                if (q >= fade_time) {
                    copyStart(bolt);
                    FreeBolt(bolt);
                    return;
                }
                GenerateBolt(bolt, target, step, p);
            } else {
                GenerateBolt(bolt, target, step, p);
                if (bolt->phaseTime <= 0.0f) {
                    bolt->phase = kBoltFiring;
                    bolt->phaseTime = bolt->lifetime * b;
                    changed = true;
                }
            }
            break;
        }
        default:
            return;
    }
    // Age still advances on a phase change, since branch times are measured against it.
    if (!changed) bolt->phaseTime += step;
    bolt->age += step;
}

// Works in a fixed order: choose the target, set the profile, lay the path, drop branches that
// lost their point, perhaps start one, then generate the branches. The path reads the profile, and
// the branches read the points the path has just written.
void VFXLightningScript::GenerateBolt(VFXLightningBolt* bolt, const qvV3* target, float step, float p) {
    if (!bolt) return;
    // The pointer is stored, so a later call without a target goes on using this one.
    if (target) bolt->target = target;
    else if (!bolt->target) {
        bolt->defaultTarget = {0.0f, -5.0f, 0.0f};
        // Points into the bolt's own record, which stays at one address while the bolt is in use.
        bolt->target = &bolt->defaultTarget;
    }
    // The profile.
    for (int k = 0; k < 2; ++k) bolt->radiusFrom[k] = bolt->radiusTo[k] = bolt->intensityFrom[k] = bolt->intensityTo[k] = 0.0f;
    bolt->split = 0.0f;
    // A branch takes its profile from its parent's point whatever its phase, so this case must
    // come before the phase cases.
    if (bolt->generation > 1 && bolt->parent) {
        const float r = qv_RandomFloat(radius_factor_min, radius_factor_max);
        const VFXLightningBolt& parent = *bolt->parent;
        const std::size_t at = static_cast<std::size_t>(std::max(0, bolt->startIndex));
        // Copied, with a default point for an index outside the parent's array.
        const VFXLightningPoint origin = at < parent.points.size() ? parent.points[at] : VFXLightningPoint{};
        bolt->radiusFrom[0] = r != 0.0f ? origin.radius / r * child_start_fraction : 0.0f;
        bolt->radiusTo[0] = child_end_fraction;
        // The branch starts as bright as the parent where it leaves it (a colour without red scales none).
        const float red = static_cast<float>((origin.innerColour >> 16) & 0xFFu) / 255.0f;
        // Dividing by the red of min_colour recovers the level that GeneratePath multiplied in:
        // level 0.5 with red 0.8 is stored as byte 102, which reads back as 0.4 and gives 0.5
        // again.
        bolt->intensityFrom[0] = min_colour.r > 0.0f ? red / min_colour.r : red;
        bolt->intensityTo[0] = arcing_intensity;
        bolt->split = 1.0f;
    } else if (bolt->phase == kBoltFiring) {
        bolt->radiusFrom[0] = 1.0f;
        // The bright front runs out from the start. With bolt_up_prop 0.4, end_fraction 0.2 and p
        // 0.1, t is 0.25: the first quarter has firing brightness at full radius, and the rest
        // keeps the arc's taper, from 0.8 down to 0.2.
        if (p < bolt_up_prop) {
            const float t = bolt_up_prop > 0.0f ? p / bolt_up_prop : 1.0f;
            bolt->intensityFrom[0] = bolt->intensityTo[0] = firing_intensity;
            bolt->intensityFrom[1] = bolt->intensityTo[1] = arcing_intensity;
            bolt->radiusTo[0] = 1.0f;
            bolt->radiusFrom[1] = 1.0f - (1.0f - end_fraction) * t;
            bolt->radiusTo[1] = end_fraction;
            bolt->split = t;
        } else {
            // Now the arc's look returns from the start. With bolt_up_prop 0.4, end_fraction 0.2
            // and p 0.7, t is 0.5: the first half is back at arcing brightness, tapering from 1 to
            // 0.6, while the far half still fires at full radius.
            const float t = bolt_up_prop < 1.0f ? (p - bolt_up_prop) / (1.0f - bolt_up_prop) : 1.0f;
            bolt->intensityFrom[0] = bolt->intensityTo[0] = arcing_intensity;
            bolt->intensityFrom[1] = bolt->intensityTo[1] = firing_intensity;
            bolt->radiusFrom[1] = bolt->radiusTo[1] = 1.0f;
            bolt->radiusTo[0] = 1.0f - (1.0f - end_fraction) * t;
            bolt->split = t;
        }
    } else if (bolt->phase == kBoltFade) {
        bolt->radiusFrom[0] = 1.0f;
        bolt->radiusTo[0] = end_fraction;
        bolt->intensityFrom[0] = bolt->intensityTo[0] = (1.0f - p) * arcing_intensity;
        // A split of 1 puts the whole path in span 0, because GeneratePath's position along the
        // bolt stays below 1.
        bolt->split = 1.0f;
    } else {
        bolt->radiusFrom[0] = 1.0f;
        bolt->radiusTo[0] = end_fraction;
        bolt->intensityFrom[0] = bolt->intensityTo[0] = arcing_intensity;
        if (p < initial_strike) {
            // Beyond the strike's front the bolt is not seen yet.
            bolt->split = initial_strike > 0.0f ? p / initial_strike : 1.0f;
            bolt->radiusFrom[1] = bolt->radiusTo[1] = 1.0f;
        } else {
            bolt->split = 1.0f;
        }
    }
    // A step of 0 keeps the old path, so a paused bolt does not jump. Branches wander except
    // during the fade.
    if (step != 0.0f) bolt->pointCount = GeneratePath(bolt, bolt->generation > 1 && bolt->phase != kBoltFade);
    // Must follow GeneratePath: a shorter path may have ended before the point a branch leaves
    // from.
    PruneChildren(bolt);
    // At most one branch per generation.
    const std::uint32_t n = bolt->pointCount;
    // The age test spaces the branches out in time, and the generation tests bound the depth of
    // the recursion below.
    if (n != 0 && bolt->phase != kBoltFade && bolt->age >= bolt->nextBranchTime && bolt->generation < 3 &&
        bolt->generation < depth_limit) {
        const std::int32_t g = bolt->generation - 1;
        const auto count = static_cast<std::int32_t>(n);
        // With 50 points and percentages of 20 and 80, the index lies between 10 and 40. The clamp
        // keeps it on the path when a percentage is above 100 or below 0.
        const std::int32_t i =
            std::clamp(qv_RandomInt(child_percent_end * count / 100, child_percent_start * count / 100), 0, count - 1);
        const qvV3 direction = GlobalUnit();
        const VFXBoltShape shape{child_shift_p,
                                 child_shift_s,
                                 child_cos_factor,
                                 child_min_cos_angle,
                                 child_near_enough * child_near_enough,
                                 child_ejection_tend_factor,
                                 child_ejection_tend_distance};
        // The branch's start points into this bolt's points, so it moves with the path each time
        // that is laid anew. Its target is null here and is filled in by the recursive call below.
        VFXLightningBolt* branch =
            StartBolt(bolt, static_cast<std::uint32_t>(std::max(0, max_child_lightning_points)),
                      &bolt->points[static_cast<std::size_t>(i)].position, &direction, nullptr, i, bolt->generation + 1,
                      0.0f, shape, 0.0f, false);
        // With the pool exhausted, nextBranchTime stays as it was, so a later call tries again.
        if (branch) {
            bolt->children.push_back(branch);
            bolt->nextBranchTime = bolt->age + qv_RandomFloat(0.01f, g == 0 ? 0.25f : 0.1f);
        }
    }
    for (VFXLightningBolt* child : bolt->children) {
        // A branch's phase is overwritten from its parent's before it is generated, because
        // GenerateBolt reads it for wandering and further branching.
        child->phase = bolt->phase == kBoltFade ? kBoltFade : kBoltStrike;
        GenerateBolt(child, bolt->target, step, p);
    }
}

// Walks from the start towards the target in steps of one random length, then gives the points
// their radius and colour from the profile. It returns the number of points, or 0 when there is no
// room, start or target.
std::uint32_t VFXLightningScript::GeneratePath(VFXLightningBolt* bolt, bool wander) {
    QV_ASSERT_MSG(bolt, "GeneratePath needs its bolt");
    const float length = qv_RandomFloat(speed_min, speed_max);
    const std::uint32_t limit = std::min<std::uint32_t>(bolt->pointLimit, static_cast<std::uint32_t>(bolt->points.size()));
    if (limit == 0 || !bolt->start || !bolt->target) return 0;
    const qvV3 start = *bolt->start;
    qvV3 target = *bolt->target;
    if (wander) {
        const qvV3 drift = GlobalUnit();
        target = Add(target, Scale(drift, qv_RandomFloat(min_wander_pos, max_wander_pos)));
        const qvV3 turn = GlobalUnit();
        // The turned direction is stored, so a branch's drift in direction builds up over the
        // calls; the target's drift applies to this call alone.
        bolt->direction = Normalise(Add(bolt->direction, Scale(turn, qv_RandomFloat(min_wander_dir, max_wander_dir))));
    }
    // Restarting the generators makes the bends repeat from call to call, so the bolt keeps its
    // character while the step length, ends and wander vary. Without this each call would draw an
    // unrelated shape.
    bolt->primary = 0;
    bolt->secondary = 0;
    const float startDistance = LengthSquared(Sub(target, start));
    qvV3 d = Normalise(bolt->direction);
    bolt->points[0].position = start;
    qvV3 at = start;
    std::uint32_t count = 1;
    const VFXBoltShape& shape = bolt->shape;
    // Ends within reach of the target or at the last point there is room for; a path that runs out
    // of points may stop short of its target.
    while (LengthSquared(Sub(at, target)) > shape.nearEnoughSquared && count < limit) {
        const qvV3 r1 = UnitFrom(&bolt->primary);
        const qvV3 r2 = UnitFrom(&bolt->secondary);
        qvV3 n = Normalise(Add(d, Add(Scale(r1, shape.shiftP), Scale(r2, shape.shiftS))));
        const qvV3 toTarget = Sub(target, at);
        const qvV3 e = Normalise(toTarget);
        // A ratio of squared distances: halfway to the target it is 0.25, and a cosFactor of 0.5
        // then gives c = 0.875, against 0.5 at the start.
        const float left = startDistance > 0.0f ? LengthSquared(toTarget) / startDistance : 0.0f;
        const float c = std::max(1.0f - left * shape.cosFactor, shape.minCosAngle);
        // The pull towards the target grows as the path nears it.
        if (Dot(e, n) < c) n = Normalise(Add(Scale(e, c), Scale(n, 1.0f - c)));
        if (const float reach = shape.ejectionTendDistance; reach != 0.0f) {
            const float k = std::max(0.0f, (reach - std::sqrt(LengthSquared(Sub(start, at))) / reach) * shape.ejectionTendFactor);
            n = Normalise(Add(n, Scale(bolt->direction, k)));
        }
        d = n;
        at = Add(at, Scale(d, length));
        bolt->points[count].position = at;
        ++count;
    }
    // One radius factor for the whole path. The generator was restarted above, so paths with equal
    // point counts and bounds get the same factor and the width does not flicker.
    const float r = FloatFrom(count > 1 ? &bolt->secondary : &bolt->primary, radius_factor_min, radius_factor_max);
    for (std::uint32_t j = 0; j < count; ++j) {
        // Dividing by count and not count - 1 keeps u below 1. For point 7 of 10 with a split of
        // 0.5, u is 0.7, which falls in span 1 with t = 0.4.
        const float u = static_cast<float>(j) / static_cast<float>(count);
        const float f = bolt->split;
        int k = 0;
        float t = 0.0f;
        if (u < f) {
            t = f > 0.0f ? u / f : 0.0f;
        } else {
            k = 1;
            t = f < 1.0f ? (u - f) / (1.0f - f) : 0.0f;
        }
        VFXLightningPoint& point = bolt->points[j];
        point.radius = (bolt->radiusFrom[k] + (bolt->radiusTo[k] - bolt->radiusFrom[k]) * t) * r;
        const float intensity = bolt->intensityFrom[k] + (bolt->intensityTo[k] - bolt->intensityFrom[k]) * t;
        // Alpha carries the plain level and the colour channels carry it times min_colour;
        // GenerateBolt reads the red byte back for branches.
        const std::uint32_t colour = Channel(intensity) << 24 | Channel(intensity * min_colour.r) << 16 |
                                     Channel(intensity * min_colour.g) << 8 | Channel(intensity * min_colour.b);
        point.innerColour = colour;
        point.outerColour = colour;
    }
    return count;
}

void VFXLightningScript::PruneChildren(VFXLightningBolt* bolt) {
    QV_ASSERT_MSG(bolt, "PruneChildren needs its bolt");
    auto& children = bolt->children;
    for (auto it = children.begin(); it != children.end();) {
        // Frees branches whose starting point is no longer on the path. A path of 0 points drops
        // them all.
        if (static_cast<std::uint32_t>(std::max(0, (*it)->startIndex)) >= bolt->pointCount) {
            FreeBolt(*it);
            it = children.erase(it);
        } else {
            ++it;
        }
    }
}

// Frees the branches first, since their start pointers lead into this bolt's points. The bolt is
// not taken out of its parent's list, so whoever frees a single branch must erase it there, as
// PruneChildren does.
void VFXLightningScript::FreeBolt(VFXLightningBolt* bolt) {
    if (!bolt) return;
    for (VFXLightningBolt* child : bolt->children) FreeBolt(child);
    bolt->children.clear();
    bolt->start = nullptr;
    bolt->target = nullptr;
    bolt->parent = nullptr;
    // Last, because once the record is marked free another thread may acquire it, and clearing the
    // pointers later would damage the new bolt.
    m_pool->Release(bolt);
}

void VFXLightningScript::ReserveBolts(std::int32_t count) {
    if (count <= 0) return;
    // Reservations add up over the calls: 3 bolts with a depth_limit of 2 add 6 records. Resize
    // takes the running total and caps it at the pool's maximum.
    reservations += static_cast<std::uint32_t>(count) * static_cast<std::uint32_t>(std::max(0, depth_limit));
    // The larger of the two limits, so that a new record fits a main bolt or a branch without
    // Acquire having to replace it.
    const auto capacity = static_cast<std::uint32_t>(std::max({0, max_main_lightning_points, max_child_lightning_points}));
    m_pool->Resize(reservations, capacity);
}

}  // namespace QV

// ---- Meshes ----------------------------------------------------------------------------------------------

namespace {

using QV::VFXLightningScript;
using QV::VFXLightningVertex;

// The square of float epsilon, for comparison with squared lengths.
constexpr float kTinySquared = 1.4210855e-14f;
constexpr float kDegrees = 0.017453292f;
// Used for centre vertices when the script does not ask for per-node inner colours; in the alpha,
// red, green, blue order of the points it is opaque blue, and the outer default is opaque red.
constexpr std::uint32_t kDefaultInner = 0xFF0000FFu;
constexpr std::uint32_t kDefaultOuter = 0xFFFF0000u;
constexpr std::uint32_t kVModes = 0xFF0000u;
// The consumers of the meshes' vertex blocks: the scene's draws.
constexpr std::uint32_t kMeshVertexConsumer = 1;

// Swaps the lowest byte with the third and keeps alpha and green: 0xFF102030 becomes 0xFF302010.
std::uint32_t ExchangeRedAndBlue(std::uint32_t colour) {
    return (colour & 0xFF00FF00u) | ((colour >> 16) & 0xFFu) | ((colour & 0xFFu) << 16);
}

bool IsTube(std::uint32_t flags) { return (flags & VFXLightningScript::kTendrilTube) != 0; }

// 0 means the default of 3 facets and a negative number means the maximum; larger requests are cut
// to the maximum, which also sizes the fixed arrays in the mesh writer.
int FacetsOf(const QV::VFXLightningMeshSettings& settings) {
    if (settings.facets == 0) return 3;
    if (settings.facets < 0) return QV::kQvLightningMaxFacets;
    return std::min(settings.facets, QV::kQvLightningMaxFacets);
}

// The flags the builder works with: a tube's U along the circumference, a star's from the centre, unless
// the script chose; V along the length unless it chose.
std::uint32_t MeshFlags(std::uint32_t flags) {
    if (IsTube(flags)) {
        if (!(flags & (VFXLightningScript::kMatUCircumference | VFXLightningScript::kMatUFacet)))
            flags = (flags & ~(VFXLightningScript::kMatUFacet | VFXLightningScript::kMatUAcross |
                               VFXLightningScript::kMatUFromCentre)) |
                    VFXLightningScript::kMatUCircumference;
    } else if (!(flags & (VFXLightningScript::kMatUAcross | VFXLightningScript::kMatUFromCentre))) {
        flags = (flags & ~(VFXLightningScript::kMatUCircumference | VFXLightningScript::kMatUFacet |
                           VFXLightningScript::kMatUAcross)) |
                VFXLightningScript::kMatUFromCentre;
    }
    if (!(flags & kVModes)) flags |= VFXLightningScript::kMatVLength;
    return flags;
}

// Both colours and both UV sets receive the same values; the tube's seam later changes U in both
// sets for that reason.
VFXLightningVertex MakeVertex(const qvV3& at, const qvV3& normal, const qvV3& tangent, std::uint32_t colour, float u, float v) {
    const std::uint32_t c = ExchangeRedAndBlue(colour);
    return VFXLightningVertex{at, normal, tangent, 1.0f, c, c, u, v, u, v};
}

}  // namespace

// The exact number of vertices that qv_Lightning_WriteMesh writes, so the two must change
// together. For 10 points and 3 facets a tube needs 6 * 9 * 3 = 162 and a star 3 * 2 * 10 = 60.
// Fewer than 2 points make no mesh.
std::uint32_t QV::qv_Lightning_MeshVertexCount(int count, const VFXLightningMeshSettings& settings) {
    count = std::min(count, kQvLightningMaxPoints);
    if (count < 2) return 0;
    const auto n = static_cast<std::uint32_t>(FacetsOf(settings));
    const auto points = static_cast<std::uint32_t>(count);
    return IsTube(settings.flags) ? 6u * (points - 1u) * n : n * 2u * points;
}

// Builds a ring of vertices around each point and then writes them out as a tube's triangle list
// or a star's strips. It writes the whole mesh or nothing: with too little room it returns 0 and
// leaves the output untouched.
std::uint32_t QV::qv_Lightning_WriteMesh(const VFXLightningCamera& camera, const VFXLightningPoint* points, int count,
                                         const VFXLightningMeshSettings& settings, VFXLightningVertex* out,
                                         std::uint32_t room, std::uint32_t* stripLength) {
    if (stripLength) *stripLength = 0;
    count = std::min(count, kQvLightningMaxPoints);
    const std::uint32_t needed = qv_Lightning_MeshVertexCount(count, settings);
    if (!points || !out || needed == 0 || room < needed) return 0;
    const bool tube = IsTube(settings.flags);
    const std::uint32_t flags = MeshFlags(settings.flags);
    const int n = FacetsOf(settings);
    // A radius of -1 selects the points' own radii: the ring is then built with radius 1 and
    // scaled at each point.
    const bool perPointRadius = settings.radius == -1.0f;
    const float r = perPointRadius ? 1.0f : settings.radius;
    std::array<qvV3, kQvLightningMaxFacets> ring{};
    for (int k = 0; k < n; ++k) {
        const float a = (static_cast<float>(k) * 360.0f / static_cast<float>(n) + settings.staticSpin) * kDegrees;
        ring[static_cast<std::size_t>(k)] = {-std::sin(a) * r, std::cos(a) * r, 0.0f};
    }
    const float tiling = settings.tiling == 0.0f ? 1.0f : settings.tiling;
    // Segment lengths, only for the V modes that measure them.
    std::array<float, kQvLightningMaxPoints> lengths{};
    float total = 0.0f;
    if (flags & (VFXLightningScript::kMatVLength | VFXLightningScript::kMatVTile | VFXLightningScript::kMatVTileRate)) {
        for (int i = 1; i < count; ++i) {
            // Entry i is the length of the segment that arrives at point i, so entry 0 stays 0.
            lengths[static_cast<std::size_t>(i)] = std::sqrt(LengthSquared(Sub(points[i].position, points[i - 1].position)));
            total += lengths[static_cast<std::size_t>(i)];
        }
    }
    // The rings of every point (the tube's with its seam), then the output in its order. The rings sit in
    // the thread's scratch memory: at 128 points of 33 vertices they are too large for a worker's stack.
    const int perPoint = n + 1;  // a tube's seam or a star's centre after the ring
    CScratchBuffer scratch(sizeof(VFXLightningVertex) * static_cast<std::size_t>(count * perPoint));
    auto* rings = static_cast<VFXLightningVertex*>(scratch.Data());
    if (!rings) return 0;
    float running = 0.0f;
    float v = 0.0f;
    qvV3 d{0.0f, 0.0f, 0.0f};
    qvV3 previous{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; ++i) {
        const VFXLightningPoint& point = points[i];
        running += lengths[static_cast<std::size_t>(i)];
        // The last point has no segment ahead and keeps the direction of the one before it. A
        // segment of almost no length takes the x axis, because it cannot be normalised.
        if (i < count - 1) {
            const qvV3 segment = Sub(points[i + 1].position, point.position);
            d = LengthSquared(segment) <= kTinySquared ? qvV3{1.0f, 0.0f, 0.0f} : Normalise(segment);
        }
        if (settings.dynamicSpin != 0.0f) {
            const float a = lengths[static_cast<std::size_t>(i)] * settings.dynamicSpin * kDegrees;
            const float c = std::cos(a), s = std::sin(a);
            for (int k = 0; k < n; ++k) {
                qvV3& o = ring[static_cast<std::size_t>(k)];
                // The ring is turned in place, so the twist adds up along the path: a measured
                // segment of 3 with a spin of 10 turns this ring and those after it by 30 degrees.
                o = {o.x * c - o.y * s, o.x * s + o.y * c, 0.0f};
            }
        }
        // The mean of the directions before and after the point makes neighbouring segments meet
        // in one shared ring. At the first point previous is 0, which leaves that segment's own
        // direction.
        qvV3 t = Scale(Add(d, previous), 0.5f);
        qvV3 reference{0.0f, -1.0f, 0.0f};
        // Happens when the path turns straight back on itself and the two directions cancel out.
        if (LengthSquared(t) <= kTinySquared) {
            t = {1.0f, 0.0f, 0.0f};
        } else {
            t = Normalise(t);
            // The reference must not be parallel to t, or the cross product below would have no
            // length. Where t lies mostly along x the y axis serves, otherwise the x axis.
            if (t.x > 0.707f) reference = {0.0f, -1.0f, 0.0f};
            else if (t.x < -0.707f) reference = {0.0f, 1.0f, 0.0f};
            else reference = t.y >= 0.0f ? qvV3{1.0f, 0.0f, 0.0f} : qvV3{-1.0f, 0.0f, 0.0f};
        }
        const qvV3 b1 = Normalise(qv_V3_CrossOf(t, reference));
        const qvV3 b2 = Normalise(qv_V3_CrossOf(b1, t));
        const std::uint32_t outer = (flags & VFXLightningScript::kPerNodeOuterColour) ? point.outerColour : kDefaultOuter;
        const std::uint32_t inner = (flags & VFXLightningScript::kPerNodeInnerColour) ? point.innerColour : kDefaultInner;
        // V by the first mode set; a path of no length has V 0 along it.
        const float along = total > 0.0f ? running / total : 0.0f;
        // With tiling 4, the tile mode gives V = 2 halfway along the path whatever its length;
        // with tiling 0.5, the rate mode gives V = 1.5 after 3 units.
        if (flags & VFXLightningScript::kMatVLength) v = along;
        else if (flags & VFXLightningScript::kMatPerNodeV) v = point.nodeV;
        else if (flags & VFXLightningScript::kMatVTilePerNode) v = v + 1.0f;
        else if (flags & VFXLightningScript::kMatVTile) v = along * tiling;
        else if (flags & VFXLightningScript::kMatVTileRate) v = running * tiling;
        v += settings.vOffset;
        VFXLightningVertex* row = rings + static_cast<std::ptrdiff_t>(i * perPoint);
        const bool across = (flags & VFXLightningScript::kMatUAcross) != 0;
        for (int k = 0; k < n; ++k) {
            qvV3 o = ring[static_cast<std::size_t>(k)];
            if (perPointRadius) o = Scale(o, point.radius);
            const qvV3 at = Add(point.position, Add(Scale(b2, o.x), Scale(b1, o.y)));
            const qvV3 normal = Normalise(Sub(at, point.position));
            const qvV3 tangent = Normalise(qv_V3_CrossOf(normal, d));
            float u = 1.0f;
            if (tube) u = (flags & VFXLightningScript::kMatUFacet) ? static_cast<float>(k) : static_cast<float>(k) / static_cast<float>(n);
            else if (across) u = (k % 2 == 0) ? 0.0f : 1.0f;
            row[k] = MakeVertex(at, normal, tangent, outer, u, v);
        }
        if (tube) {
            // The seam repeats the first vertex with U = 1, so the last facet does not run back to
            // 0. Along the circumference 3 facets have U at 0, 1/3, 2/3 and 1.
            row[n] = row[0];
            row[n].u0 = row[n].u1 = 1.0f;
        } else {
            // The star's centre follows its ring: U is 0.5 between edges of 0 and 1 in the across
            // mode, otherwise 0 against 1 at the edge.
            row[n] = MakeVertex(point.position, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, inner, across ? 0.5f : 0.0f, v);
        }
        previous = d;
    }
    std::uint32_t j = 0;
    if (!tube) {
        // Each facet is one strip along the whole path, alternating centre and edge vertices, and
        // the strips are stored one after another.
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < count; ++i) {
                const VFXLightningVertex* row = rings + static_cast<std::ptrdiff_t>(i * perPoint);
                out[j++] = row[n];
                out[j++] = row[k];
            }
        // The length is in triangles, not vertices: 10 points give strips of 20 vertices and 18
        // triangles. A tube leaves it at 0.
        if (stripLength) *stripLength = 2u * static_cast<std::uint32_t>(count) - 2u;
        return j;
    }
    // Back to front: the end that lies farther along the camera's axis first.
    const VFXLightningVertex* first = rings;
    const VFXLightningVertex* last = rings + static_cast<std::ptrdiff_t>((count - 1) * perPoint);
    const bool fromFirst = Dot(camera.forward, first[0].position) > Dot(camera.forward, last[0].position);
    // Nearer facets first (by their vertex at the first point); at equal distance the later facet.
    std::array<int, kQvLightningMaxFacets> order{};
    std::array<float, kQvLightningMaxFacets> distance{};
    for (int k = 0; k < n; ++k) {
        order[static_cast<std::size_t>(k)] = k;
        distance[static_cast<std::size_t>(k)] = LengthSquared(Sub(camera.position, first[k].position));
    }
    std::sort(order.begin(), order.begin() + n, [&](int a, int b) {
        const float da = distance[static_cast<std::size_t>(a)], db = distance[static_cast<std::size_t>(b)];
        // The index decides between equal distances, so the order does not depend on how std::sort
        // treats ties. The same facet order serves every segment.
        return da != db ? da < db : a > b;
    });
    for (int s = 0; s < count - 1; ++s) {
        // For 4 points the segments run 0, 1, 2 from the first end, or 2, 1, 0 from the last.
        const int i = fromFirst ? s : count - 2 - s;
        const VFXLightningVertex* here = rings + static_cast<std::ptrdiff_t>(i * perPoint);
        const VFXLightningVertex* next = here + perPoint;
        for (int f = 0; f < n; ++f) {
            const int k = order[static_cast<std::size_t>(f)];
            out[j++] = here[k];
            // Facet n - 1 reaches index n, the seam, so no wrap to index 0 is needed.
            out[j++] = here[k + 1];
            out[j++] = next[k];
            out[j++] = next[k];
            out[j++] = here[k + 1];
            out[j++] = next[k + 1];
        }
    }
    return j;
}

// Returns an empty item when there is nothing to draw or no vertex memory; callers recognise that
// by a vertex count of 0.
QV::VFXLightningRenderItem QV::qv_Lightning_BuildMesh(const VFXLightningCamera& camera, const VFXLightningPoint* points,
                                                      int count, const VFXLightningMeshSettings& settings) {
    const std::uint32_t needed = qv_Lightning_MeshVertexCount(count, settings);
    if (needed == 0 || !points) return {};
    qvDynamicVertexSpace space;
    auto* vertices = static_cast<VFXLightningVertex*>(
        qv_DynamicVertices_Alloc(&space, {kQvLightningVertexFormat, sizeof(VFXLightningVertex), needed}));
    if (!vertices) return {};
    std::uint32_t strip = 0;
    const std::uint32_t written = qv_Lightning_WriteMesh(camera, points, count, settings, vertices, needed, &strip);
    // Called before the result is tested, so the space is also handed back when nothing was
    // written.
    qvDynamicVertexRange* range = qv_DynamicVertices_Free(&space, kMeshVertexConsumer, static_cast<int>(written));
    if (!range || written == 0) return {};
    return {range, written, strip};
}

namespace {

// Carries the arguments of one draw through the renderer's untyped user pointer to DrawRange,
// which must cast back to this same type.
struct StripDraw {
    const QV::VFXLightningRenderItem* item;
    std::uint32_t topology;
    std::uint32_t primitives;
    std::uint32_t start;
};

constexpr std::uint32_t kQvVfxEffectMaterialFlag = 0x400;

std::uint8_t DrawRange(QV::Graphics::CommandProcessor& processor, void* user) {
    const auto* draw = static_cast<const StripDraw*>(user);
    processor.DrawPrimitives(draw->item->range, draw->topology, draw->primitives, draw->start);
    return 1;
}

}  // namespace

// The flags must be those the mesh was built with: they choose between triangle list and strips,
// and the item itself does not record which it holds.
void QV::qv_VFX_DrawStrips(const Graphics::RenderContext& pass, const VFXLightningRenderItem& item, std::uint32_t flags,
                           Material& material, const qvForwardLightSet* lights) {
    if (!item.range || item.vertices == 0) return;
    // The two flag groups combine to one of the indices 8, 10, 12 or 14.
    const int sampler = 8 + ((flags & 0xC000u) ? 2 : 0) + ((flags & 0x10000u) ? 4 : 0);
    if (material.SetSamplerSlot(Graphics::kQvSamplerId_Diffuse, qv_GetCachedSamplerState(sampler)))
        if (const std::shared_ptr<Graphics::Effect>& effect = material.GetEffect())
            effect->ClearSampler(Graphics::kQvSamplerId_Diffuse);
    if (flags & VFXLightningScript::kTendrilTube) {
        StripDraw draw{&item, Graphics::kQvTopologyTriangleList, item.vertices / 3, 0};
        qv_Renderer_DrawWithMaterial(pass, material, DrawRange, &draw, kQvLightningVertexFormat, nullptr, lights);
        return;
    }
    // A strip of N triangles has N + 2 vertices. For a star of 60 vertices and a strip length of
    // 18 the stride is 20, which gives 3 strips starting at 0, 20 and 40.
    const std::uint32_t stride = item.stripLength + 2;
    for (std::uint32_t j = 0; j + 1 <= item.vertices / stride; ++j) {
        StripDraw draw{&item, Graphics::kQvTopologyTriangleStrip, item.stripLength, j * stride};
        qv_Renderer_DrawWithMaterial(pass, material, DrawRange, &draw, kQvLightningVertexFormat, nullptr, lights);
    }
}

namespace QV {

void VFXLightningScript::BuildGeometry(std::vector<VFXLightningRenderItem>& items, const VFXLightningBolt& bolt,
                                       const VFXLightningCamera& camera) const {
    VFXLightningMeshSettings settings;
    // -1 tells the mesh writer to use the radius that GeneratePath stored in each point.
    settings.radius = use_uniform_radius ? uniform_radius : -1.0f;
    settings.flags = flags;
    settings.facets = num_facets;
    settings.tiling = tiling;
    settings.vOffset = texture_v_offset;
    settings.staticSpin = static_spin_rate;
    settings.dynamicSpin = dynamic_spin_rate;
    const VFXLightningRenderItem item =
        qv_Lightning_BuildMesh(camera, bolt.points.data(), static_cast<int>(bolt.pointCount), settings);
    // Bolts with fewer than 2 points give an empty item and are left out.
    if (item.vertices > 0) items.push_back(item);
}

// Adds the bolt's item before those of its branches, so the list runs from parent to child.
void VFXLightningScript::BuildGeometryTree(std::vector<VFXLightningRenderItem>& items, const VFXLightningBolt& bolt,
                                           const VFXLightningCamera& camera) const {
    BuildGeometry(items, bolt, camera);
    for (const VFXLightningBolt* child : bolt.children) BuildGeometryTree(items, *child, camera);
}

// Uses the script's current flags, so they must not switch between tube and star after the items
// were built. Without a material nothing is drawn.
void VFXLightningScript::Draw(const Graphics::RenderContext& pass, const std::vector<VFXLightningRenderItem>& items,
                              const qvForwardLightSet* lights) const {
    if (!m_material) return;
    // A material made for effects (flag 0x400, as the script's own is) is drawn unlit.
    const qvForwardLightSet* used = (m_material->mFlags & kQvVfxEffectMaterialFlag) ? nullptr : lights;
    for (const VFXLightningRenderItem& item : items) qv_VFX_DrawStrips(pass, item, flags, *m_material, used);
}

}  // namespace QV

// Returns null for a null or empty name, or when no script is loaded. A count of 0 or less
// reserves nothing but still returns the script, and repeated calls add to the reservation.
QV::VFXLightningScript* qv_VFX_ReserveTendrilBolts(const char* name, std::int32_t count) {
    if (!name || !*name) return nullptr;
    QV::VFXLightningScript* script = qv_VFX_LoadTendrilScript(name);
    if (script) script->ReserveBolts(count);
    return script;
}
