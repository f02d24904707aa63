// A behaviour's update job: once per frame over every emitter slot of the behaviour, the particles are
// aged (and die), new ones are spawned, and their forces are evaluated; then the update kernel chosen by
// the behaviour's flags moves them.
//
// Order of the job: Emit, AgeParticles on a live frame (AdvanceTime alone on a frame that is not live:
// the replay moves the particles, nothing is born or dies), EvaluateForces, the update kernel, then the
// coverage of lump particles. A particle spawned this frame first moves by a fraction of the step
// (spawnDelay), so a burst does not leave the emitter as one flat sheet.
//
// Threads: the job runs on a job worker (or on the thread that waits for it, which claims it by ticket);
// the manager's main thread neither reads nor writes the behaviour's sets until WaitUpdate returned. The
// in-flight state is an atomic of the runtime that WaitUpdate waits on. The emitters' frames are copied
// into the table's snapshots when the job is scheduled, and the boxes it measured reach the instances'
// records after it (FinishUpdate): the main thread moves the instances' emitters while the job runs.
#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXDefinitions.h"
#include "engine/graphics/effects/qv_VFXGlobals.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXParticleRuntime.h"
#include "engine/graphics/effects/qv_VFXReplayHandlers.h"
#include "engine/graphics/effects/qv_VfxEmission.h"
#include "engine/graphics/effects/qv_VfxRecording.h"
#include "engine/graphics/effects/qv_VFXUpdateKernels.h"
#include "engine/maths/vector/qv_Half.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/time/qv_Timer.h"

namespace {

constexpr const char* kUpdateJobName = "VFXBehaviour::Update";
constexpr std::uint32_t kVerticesPerParticle = 6;
// The modifier slots an emitter hands in: 8 is the emitter's scale (base 1), 9 its particles' life, 10..16
// the particle scale and biases (base 1).
// The emitter's modified values by slot.
constexpr int kDirectionSlot = 2;
constexpr int kEmitterScaleSlot = 8;
constexpr int kParticleLifeSlot = 9;
constexpr int kParticleScaleSlot = 10;
constexpr int kAlphaSlot = 11;  // then red, green, blue
constexpr int kAccelerationSlot = 15;
constexpr int kDragSlot = 16;
// Replays played faster than this run every behaviour update inline: the jobs would fall behind the steps.
constexpr float kInlineReplaySpeed = 1.0f;
// A dying particle's secondary effect fades out.
constexpr int kStopFadeOut = 0;
// A 15-bit draw as a value in 0..1.
constexpr float kDrawScale = 1.0f / 32767.0f;

float Draw(QV::Random& generator) { return static_cast<float>(generator.Next() & 0x7FFF) * kDrawScale; }

// (age - min(step, 0)) / life, held to 0..1.
float LifeFraction(float age, float step, float life) {
    const float fraction = (age - std::min(step, 0.0f)) / life;
    if (!(fraction > 0.0f)) return 0.0f;
    if (!(fraction < 1.0f)) return 1.0f;
    return fraction;
}

// The fraction of the loop an emitter is at; 0 while the loop has no length (a loop_duration of 0 would
// give frac(age / 0)).
float LoopPhase(float age, float duration) {
    if (!(duration > 0.0f)) return 0.0f;
    const float cycles = age / duration;
    return cycles - std::floor(cycles);
}

float Evaluate(const TimelineProperty<float>& timeline, float t, float random) {
    const TimelineProperty<float>::Parts parts = timeline.EvaluateParts(t);
    return parts.value + parts.variation * random;
}

qvV3 Rotate(const qvQuat& q, const qvV3& v) {
    qvV3 out;
    qv_Quat_Rotate(&out, v, q);
    return out;
}

// The rotation a particle starts with: each component's base plus its variation times one shared draw.
qvV3 InitialRotation(const RangedProperty<float>& rotation, float draw) {
    float out[3] = {0.0f, 0.0f, 0.0f};
    for (std::uint32_t k = 0; k < 3 && k < rotation.count(); ++k) out[k] = rotation.Draw(k, draw);
    return {out[0], out[1], out[2]};
}

// The shape's measure as the area limit reads it (a mesh's area and the area factor included).
float ShapeSize(const QV::VFXEmitterShape& shape) { return shape.GetSize(); }

// This thread's statistics timer of one job.
struct ProfileRecord {
    std::uint32_t start = 0;
    std::uint32_t last = 0;
    std::uint32_t elapsed = 0;
};
thread_local ProfileRecord t_profile;

}  // namespace

void qv_VFX_ProfileBegin() {
    if (!qv_VFX_IsSampling()) return;
    t_profile.start = t_profile.last = static_cast<std::uint32_t>(qv_Timer_GetMicroseconds());
    t_profile.elapsed = 0;
}

void qv_VFX_ProfileEnd(const QV::VFXParticleRuntime& runtime, const QV::VFXBehaviour& behaviour) {
    if (!qv_VFX_IsSampling()) return;
    if (t_profile.elapsed == 0) {
        t_profile.last = static_cast<std::uint32_t>(qv_Timer_GetMicroseconds());
        t_profile.elapsed = t_profile.last - t_profile.start;
        qv_VFX_Globals().stats.totalTime.fetch_add(t_profile.elapsed, std::memory_order_relaxed);
    }
    qv_VFX_RecordJobStats(runtime, behaviour, t_profile.elapsed);
}

void qv_VFX_RecordJobStats(const QV::VFXParticleRuntime& runtime, const QV::VFXBehaviour& behaviour,
                           std::uint32_t microseconds) {
    (void)behaviour;
    qvVFXGlobals& globals = qv_VFX_Globals();
    qv_VFX_AddAsyncTime(microseconds);
    const QV::VFXEmitterTable& table = const_cast<QV::VFXParticleRuntime&>(runtime).GetEmitterTable();
    globals.stats.emitters.fetch_add(static_cast<std::uint32_t>(std::max(table.activeCount, 0)), std::memory_order_relaxed);
    qv_VFX_AddEmissions(runtime.GetSpawnCount());
    std::uint32_t live = 0;
    for (std::uint32_t s = 0; s < runtime.GetSlotCount(); ++s) {
        const QV::VFXParticleSet* set = const_cast<QV::VFXParticleRuntime&>(runtime).GetParticleSet(static_cast<std::int32_t>(s));
        if (set) live += static_cast<std::uint32_t>(std::max(set->count, 0));
    }
    globals.stats.processed.fetch_add(live, std::memory_order_relaxed);
    // The weighted total: every live particle is drawn as six vertices, two triangles.
    globals.stats.vertices.fetch_add(live * kVerticesPerParticle, std::memory_order_relaxed);
}

namespace QV {

// ---- Scheduling and waiting ----------------------------------------------------------------------------

void VFXParticleRuntime::ScheduleUpdate(const VFXBehaviourUpdateArgs& args) {
    FinishUpdate();  // one job per behaviour at a time: the previous frame's is done
    // The job's view of its emitters: the instances move them on this thread while it runs.
    m_table.CaptureEmitters();
    m_boundsPending = true;
    m_spawnCount.store(0, std::memory_order_relaxed);
    m_args = args;
    const float speed = qv_AR_GetPlaybackSpeed();
    if (std::fabs(speed) > kInlineReplaySpeed) {
        m_handle = {};
        RunUpdate(m_args);
    } else {
        m_inFlight.store(true, std::memory_order_release);
        m_handle = qv_Jobs_SubmitShared([this] { RunUpdate(m_args); }, kUpdateJobName, 0);
    }
}

void VFXParticleRuntime::WaitUpdate() {
    while (m_inFlight.load(std::memory_order_acquire)) {
        // A job still waiting in its queue runs here; one that a worker took is waited for.
        if (m_handle.task && ThreadTask::RunByTicket(m_handle)) continue;
        m_inFlight.wait(true, std::memory_order_acquire);
    }
}

void VFXParticleRuntime::FinishUpdate() {
    WaitUpdate();
    if (!m_boundsPending) return;
    m_boundsPending = false;
    m_table.PublishBounds();
}

void VFXParticleRuntime::RunUpdate(const VFXBehaviourUpdateArgs& args) {
    qv_VFX_ProfileBegin();
    if (args.behaviour) m_behaviour = args.behaviour;
    const bool recording = qv_AR_IsRecording();
    if (recording) qv_VfxRec_BeginEffect(args.behaviour, nullptr);
    const bool live = args.manager ? args.manager->IsLive() : true;
    if (!live) {
        AdvanceTime(args);
    } else {
        Emit(args);
        AgeParticles(args);
    }
    EvaluateForces(args);
    if (args.behaviour) {
        qv_VFX_RunUpdateKernel(qv_VFX_SelectUpdateKernel(*args.behaviour), *args.behaviour, *this);
        if (args.behaviour->flags & kVFXBehaviourLumpModelsReady) UpdateCoverage(args);
    }
    // On the job's thread, after the sets are final for the frame (the world's light list has its lock).
    if (lightsFlag) RefreshParticleLumps();
    if (args.behaviour) qv_VFX_ProfileEnd(*this, *args.behaviour);
    if (recording) qv_VfxRec_EndThread();  // the job's particle records committed
    m_inFlight.store(false, std::memory_order_release);
    m_inFlight.notify_all();
}

// ---- Whole slots ------------------------------------------------------------------------------------

void VFXParticleRuntime::KillAllParticles(std::int32_t slot) {
    VFXParticleSet* set = GetParticleSet(slot);
    if (!set) return;
    if (qv_AR_IsRecording() && set->count > 0) {
        // On the main thread, outside any update job: the removals are committed at once.
        for (std::int32_t i = 0; i < set->count; ++i) qv_VfxRec_RecordParticleRemoved(*this, slot, i, m_behaviour);
        qv_VfxRec_FlushParticles();
    }
    while (set->count > 0) set->Remove(0);
    if (VFXSecondaryEffectPool* pool = GetSecondaryPool(slot)) pool->StopAll();
}

void VFXParticleRuntime::RefreshParticleLumps() {
    World* world = qv_World_GetDefault();
    if (!world) return;
    for (std::uint32_t s = 0; s < m_slotCount; ++s) {
        const VFXParticleSet& set = *m_sets[s];
        if (!set.lumps || set.capacity <= 0) continue;
        for (std::int32_t i = 0; i < set.count; ++i) {
            const std::size_t at = std::min<std::size_t>(set.lumpSlot[static_cast<std::size_t>(i)],
                                                         static_cast<std::size_t>(set.capacity - 1));
            if (Lump* lump = set.lumps[at]) world->AddLightsInHierarchy(lump);
        }
    }
}

// ---- The steps ---------------------------------------------------------------------------------------

void VFXParticleRuntime::AdvanceTime(const VFXBehaviourUpdateArgs& args) {
    const bool playingBack = qv_AR_IsPlayingBack();
    const float step = args.step;
    for (std::uint32_t s = 0; s < m_slotCount; ++s) {
        if (!m_table.instance[s] && !playingBack) continue;
        VFXParticleSet& set = *m_sets[s];
        for (std::int32_t i = 0; i < set.count; ++i) {
            const auto p = static_cast<std::size_t>(i);
            if (set.stepTime[p] == 0.0f && (playingBack || step != 0.0f))
                set.stepTime[p] = std::copysign(set.spawnDelay[p], step);
            else
                set.stepTime[p] = step;
            set.age[p] += set.stepTime[p];
            set.lifeFraction[p] = LifeFraction(set.age[p], set.stepTime[p], set.life[p]);
        }
    }
}

}  // namespace QV

void qv_VfxEmit_ComputeLinkValues(const QV::VFXBehaviour& behaviour, const QV::VFXEmissionLink* link,
                                  const std::uint32_t* replayFrame, QV::VFXEmissionParams* emission) {
    using namespace QV;
    VFXEmissionParams& out = *emission;
    // The base values as the modifier channels take them: rate, speed, no direction override (2..4), no
    // instance vector (5..7), then the emitter scale, the particle life and the factors.
    float modified[kVFXModifierSlots] = {out.rate, out.speed.base};
    for (int p = kEmitterScaleSlot; p < kVFXModifierSlots; ++p) modified[p] = 1.0f;
    modified[kParticleLifeSlot] = behaviour.particleLife;
    // The emitter's modifier channels drive them from the instance's live values.
    if (link && link->instance) link->instance->ApplyEmitterModifiers(link->component, modified, replayFrame);
    out.rate = modified[0];
    out.speed.base = modified[1];
    const qvV3 direction{modified[kDirectionSlot], modified[kDirectionSlot + 1], modified[kDirectionSlot + 2]};
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    out.hasDirection = length > 0.0f && std::isfinite(length);
    out.direction = out.hasDirection ? qvV3{direction.x / length, direction.y / length, direction.z / length}
                                     : qvV3{0.0f, 0.0f, 1.0f};
    out.shapeScale = modified[kEmitterScaleSlot];
    out.life = modified[kParticleLifeSlot];
    out.size = modified[kParticleScaleSlot];
    out.alpha = modified[kAlphaSlot];
    out.red = modified[kAlphaSlot + 1];
    out.green = modified[kAlphaSlot + 2];
    out.blue = modified[kAlphaSlot + 3];
    out.acceleration = modified[kAccelerationSlot];
    out.drag = modified[kDragSlot];
}

void qv_VfxEmit_ComputeEmission(const QV::VFXBehaviour& behaviour, const QV::VFXEmitterTable& table, std::int32_t slot,
                                QV::VFXEmissionParams* emission, const std::uint32_t* replayFrame) {
    using namespace QV;
    VFXEmissionParams& out = *emission;
    const auto s = static_cast<std::size_t>(slot);
    const float phase = LoopPhase(table.emitterAge[s], table.emitterState[s]);
    const TimelineProperty<float>::Parts speedParts = behaviour.emitSpeed.EvaluateParts(phase);
    out.rate = Evaluate(behaviour.emitRate, phase, 0.0f);
    out.speed = {speedParts.value, speedParts.variation};
    const VFXEmissionLink link{table.instance[s], table.componentIndex[s]};
    qv_VfxEmit_ComputeLinkValues(behaviour, &link, replayFrame, emission);
    const VFXEmitterSnapshot& emitter = table.snapshot[s];
    const qvQuat inverse = table.inverseRotation[s] ? emitter.inverseRotation : qvQuat{0.0f, 0.0f, 0.0f, 1.0f};
    // The game's vectors are the world's: the particles' own frame is the spawn frame.
    if (out.hasDirection) out.direction = Rotate(inverse, out.direction);
    out.inheritedVelocity = {0.0f, 0.0f, 0.0f};
    if ((behaviour.flags & kVFXBehaviourUseWorldSpace) && table.emitterVelocity[s])
        out.inheritedVelocity = Rotate(inverse, emitter.velocity);
}

namespace QV {

void VFXParticleRuntime::Emit(const VFXBehaviourUpdateArgs& args) {
    if (!args.behaviour) return;
    m_behaviour = args.behaviour;
    VFXBehaviour& behaviour = *args.behaviour;
    const auto limit = static_cast<std::int32_t>(behaviour.GetEffectiveMaxParticles(false));
    for (std::uint32_t s = 0; s < m_slotCount; ++s) {
        if (!(m_table.emitterState[s] > 0.0f)) continue;
        const auto slot = static_cast<std::int32_t>(s);
        if (!m_table.instance[s]) {
            m_table.ReleaseSlot(slot);
            continue;
        }
        VFXEmissionParams emission;
        qv_VfxEmit_ComputeEmission(behaviour, m_table, slot, &emission, qv_AR_IsPlayingBack() ? &args.frameTag : nullptr);
        const float rate = emission.rate;
        std::vector<float>& working = behaviour.emitterShape.working;
        for (std::uint32_t d = 0; d < working.size() && d < behaviour.emitterShape.dimensions.count(); ++d)
            working[d] = behaviour.emitterShape.dimensions[d] * emission.shapeScale;
        m_table.emissionRate[s] = rate;
        float& accumulator = m_table.emissionAccumulator[s];
        accumulator = std::min(accumulator + args.step * rate, rate);
        std::int32_t n = static_cast<std::int32_t>(std::floor(accumulator + 0.5f));
        VFXParticleSet& set = *m_sets[s];
        std::int32_t room = limit - set.count;
        if (behaviour.flags & kVFXBehaviourAreaRespecter) {
            const VFXEmitterShape* shape = &behaviour.emitterShape;
            if ((behaviour.flags & kVFXBehaviourInheritParentShape) && m_table.parentShape[s]) shape = m_table.parentShape[s];
            std::int32_t target = limit;
            if (set.count >= 1 && set.coverage / static_cast<float>(set.count) > 0.0f)
                target = static_cast<std::int32_t>(
                    std::floor(ShapeSize(*shape) / (set.coverage / static_cast<float>(set.count)) + 0.5f));
            room = std::min(room, target - set.count);
        }
        n = std::min(n, room);
        if (n <= 0) continue;
        Random generator;
        const std::int32_t first = set.count;
        set.count = first + n;
        accumulator -= static_cast<float>(n);
        m_spawnCount.fetch_add(static_cast<std::uint32_t>(n), std::memory_order_relaxed);
        SpawnParticle(args, slot, first, n, emission, generator);
        // The new particles take the pool's idle entries in spawn order while any is idle.
        if (VFXSecondaryEffectPool* pool = GetSecondaryPool(slot)) {
            for (std::int32_t i = first; i < first + n; ++i) {
                const std::int32_t entry = pool->FindIdle();
                if (entry < 0) break;
                pool->Bind(entry, &set.secondaryMatrix[static_cast<std::size_t>(i)], i, true);
            }
        }
        qv_VfxRec_RecordParticlesEmitted(*this, slot, first, args.behaviour);
    }
}

void VFXParticleRuntime::SpawnParticle(const VFXBehaviourUpdateArgs& args, std::int32_t slot, std::int32_t first,
                                       std::int32_t n, const VFXEmissionParams& emission, Random& generator,
                                       bool replayed) {
    VFXBehaviour& behaviour = *args.behaviour;
    VFXParticleSet& set = *m_sets[static_cast<std::size_t>(slot)];
    const auto s = static_cast<std::size_t>(slot);
    const bool live = args.manager ? args.manager->IsLive() : true;
    const bool playingBack = qv_AR_IsPlayingBack();
    const VFXTransform emitter = m_table.transform[s] ? m_table.snapshot[s].transform : VFXTransform{};
    const qvQuat inverse =
        m_table.inverseRotation[s] ? m_table.snapshot[s].inverseRotation : qvQuat{0.0f, 0.0f, 0.0f, 1.0f};
    // An inheriting component spawns over its parent's model when the instance made that shape.
    const VFXEmitterShape& shape = (behaviour.flags & kVFXBehaviourInheritParentShape) && m_table.parentShape[s]
                                       ? *m_table.parentShape[s]
                                       : behaviour.emitterShape;
    for (std::int32_t i = first; i < first + n; ++i) {
        const auto p = static_cast<std::size_t>(i);
        set.age[p] = 0.0f;
        set.lifeFraction[p] = 0.0f;
        set.stepTime[p] = 0.0f;
        set.particleId[p] = live ? qv_VFX_NextParticleId() : 0;
        set.spawnTransform[p] = emitter;
        set.spawnInverseRotation[p] = inverse;
        set.seed[p] = generator.GetSeed();
        // The draws keep one order (first step, six values in -1..1, rotation, texture start, then life,
        // point, direction), so a particle made again from its recorded generator state draws what the
        // live one drew.
        set.spawnDelay[p] = qv_VfxEmit_FirstStepTime(generator, args.step);
        set.sizeRandom[p] = Draw(generator) * 2.0f - 1.0f;
        set.dragRandom[p] = Draw(generator) * 2.0f - 1.0f;
        set.spinRandom[p] = Draw(generator) * 2.0f - 1.0f;
        set.accelerationRandom[p] = Draw(generator) * 2.0f - 1.0f;
        // The fifth spreads the speed; the sixth is the emitters' offset draw, which no behaviour here
        // has, drawn all the same so that the draws after it keep their places.
        const float speedRandom = Draw(generator) * 2.0f - 1.0f;
        (void)Draw(generator);
        if (set.lumps) set.lumpSlot[p] = static_cast<std::uint8_t>(qv_VfxEmit_LowestFreeSortSlot(set.lumpSlot.data(), i));
        set.rotation[p] = InitialRotation(behaviour.initialRotation, Draw(generator) * 2.0f - 1.0f);
        // Texture animation: a scrolling particle starts at its own offset, a flip-book one at its start
        // frame (a negative start: a random frame).
        const VFXBehaviourResources& texture = behaviour.resources;
        set.uvScroll[p] = {};
        if (behaviour.flags & kVFXBehaviourUseUvScrolling) {
            const float u = Draw(generator) * texture.uniformTextureAnimation;
            const float v = Draw(generator) * texture.uniformTextureAnimation;
            set.uvScroll[p] = {qv_FloatToHalf(u), qv_FloatToHalf(v)};
        } else if (behaviour.flags & kVFXBehaviourUseFlipBook) {
            const qvV4& book = texture.flipBook;  // columns, rows, rate, start
            const float start =
                book.w >= 0.0f ? book.w : Draw(generator) * book.x * book.y * texture.uniformTextureAnimation;
            set.flipBook[p] = {start, start, start, 0.0f};
        }
        if (playingBack && !replayed) continue;
        set.spawnFrame[p] = args.frameTag;
        // The variation spreads the life to both sides of the emission's base.
        set.life[p] = emission.life + behaviour.particleLifeVariation * (Draw(generator) * 2.0f - 1.0f);
        // The point and direction in the particle's own frame: the spawn transform (world space) or the
        // emitter (emitter space) takes them to the world, as the update kernels and the render data read
        // them.
        std::uint32_t triangle = 0;
        const qvV3 at = shape.SamplePosition(generator, &triangle);
        const qvV3 heading =
            shape.SampleDirection(at, generator, emission.hasDirection ? &emission.direction : nullptr, triangle);
        // A spread is drawn to both sides of its value, as every curve's variation is.
        const float magnitude = emission.speed.base + emission.speed.variation * speedRandom;
        const qvV3& inherited = emission.inheritedVelocity;
        set.position[p] = at;
        set.velocity[p] = {heading.x * magnitude + inherited.x, heading.y * magnitude + inherited.y,
                           heading.z * magnitude + inherited.z};
        // The world's force of the moment, turned into the spawn frame: the particle keeps it.
        set.spawnForce[p] = Rotate(inverse, behaviour.forceVector);
        set.alphaFactor[p] = emission.alpha;
        set.redFactor[p] = emission.red;
        set.greenFactor[p] = emission.green;
        set.blueFactor[p] = emission.blue;
        set.sizeFactor[p] = emission.size;
        set.accelerationFactor[p] = emission.acceleration;
        set.dragFactor[p] = emission.drag;
        set.secondaryMatrix[p] = qvM34{};
        set.size[p] = Evaluate(behaviour.particleSize, 0.0f, set.sizeRandom[p]);
    }
}

void VFXParticleRuntime::AgeParticles(const VFXBehaviourUpdateArgs& args) {
    const float step = args.step;
    for (std::uint32_t s = 0; s < m_slotCount; ++s) {
        if (!m_table.instance[s]) continue;
        VFXParticleSet& set = *m_sets[s];
        VFXSecondaryEffectPool* pool = GetSecondaryPool(static_cast<std::int32_t>(s));
        m_table.emitterAge[s] += step;
        for (std::int32_t i = 0; i < set.count;) {
            const auto p = static_cast<std::size_t>(i);
            if (set.age[p] > set.life[p]) {
                std::int32_t moved = -1;
                if (pool) {
                    // The dying particle's effect fades out; the entry of the particle that takes its
                    // index follows it there.
                    const std::int32_t entry = pool->FindByParticle(i);
                    if (entry >= 0) pool->Unbind(entry, kStopFadeOut);
                    if (i != set.count - 1) moved = pool->FindByParticle(set.count - 1);
                }
                qv_VfxRec_RecordParticleRemoved(*this, static_cast<std::int32_t>(s), i, args.behaviour);
                set.Remove(i);
                if (moved >= 0) pool->Bind(moved, &set.secondaryMatrix[p], i, false);
                continue;  // the last particle now sits at i
            }
            set.stepTime[p] = (set.stepTime[p] != 0.0f || step == 0.0f) ? step : set.spawnDelay[p];
            set.age[p] += set.stepTime[p];
            set.lifeFraction[p] = LifeFraction(set.age[p], set.stepTime[p], set.life[p]);
            ++i;
        }
        if (!args.behaviour) continue;
        float& state = m_table.emitterState[s];
        const std::int32_t loops = args.behaviour->loopCount;
        if (loops > 0 && m_table.emitterAge[s] > static_cast<float>(loops) * state) state = kVFXSlotStopping;
        if (state < 0.0f) {
            // A stopped slot waits for its particles and for the secondary effects they started.
            if (set.count == 0 && (!pool || !pool->AnyPlaying())) EndStoppedSlot(args, static_cast<std::int32_t>(s));
        } else if (state > 0.0f) {
            state = args.behaviour->loopDuration;
        }
    }
}

void VFXParticleRuntime::EndStoppedSlot(const VFXBehaviourUpdateArgs& args, std::int32_t slot) {
    const auto at = static_cast<std::size_t>(slot);
    // Only the first release counts: a replay that plays back keeps the slot's instance, and the slot
    // comes by here again on later frames.
    const bool ending = m_table.instance[at] != nullptr && m_table.emitterState[at] != kVFXSlotStopped &&
                        !qv_AR_IsPlayingBack();
    const std::int32_t component = m_table.componentIndex[at];
    // Recorded while the slot still holds what a backward step puts back.
    if (ending && component >= 0) qv_VfxRec_RecordEmitterRemoved(m_table, slot, component);
    m_table.ReleaseSlot(slot);
    // Several behaviours' jobs end slots at once: the count is atomic, the light removals locked.
    if (ending && args.manager && args.behaviour)
        args.manager->OnEmitterReleased(args.behaviour->GetNameHash(), slot, component);
}

void VFXParticleRuntime::EvaluateForces(const VFXBehaviourUpdateArgs& args) {
    if (!args.behaviour) return;
    const VFXBehaviour& behaviour = *args.behaviour;
    const bool drag = !behaviour.dragFactor.IsAlwaysZero();
    for (std::uint32_t s = 0; s < m_slotCount; ++s) {
        VFXParticleSet& set = *m_sets[s];
        if (set.count <= 0) continue;
        if (m_table.emitterState[s] > 0.0f) EvaluateAttractors(static_cast<std::int32_t>(s));
        const auto count = static_cast<std::uint32_t>(set.count);
        if (drag) {
            behaviour.dragFactor.EvaluateMany(set.drag.data(), set.lifeFraction.data(), count, set.dragRandom.data(),
                                              set.dragFactor.data());
        } else {
            std::fill_n(set.drag.begin(), count, 0.0f);
        }
        std::vector<float>* axes[3] = {&set.accelerationX, &set.accelerationY, &set.accelerationZ};
        for (std::uint32_t a = 0; a < 3; ++a) {
            if (a < behaviour.particleAcceleration.count() && !behaviour.particleAcceleration[a].IsAlwaysZero()) {
                behaviour.particleAcceleration[a].EvaluateMany(axes[a]->data(), set.lifeFraction.data(), count,
                                                               set.accelerationRandom.data(),
                                                               set.accelerationFactor.data());
            } else {
                std::fill_n(axes[a]->begin(), count, 0.0f);
            }
        }
    }
}

void VFXParticleRuntime::EvaluateAttractors(std::int32_t slot) {
    if (!InRange(slot)) return;
    const auto s = static_cast<std::size_t>(slot);
    const std::int32_t count = m_table.attractorCount[s];
    const auto* definitions = static_cast<const VFXAttractor* const*>(m_table.attractors[s]);
    if (count <= 0 || !definitions) return;
    const float phase = LoopPhase(m_table.emitterAge[s], m_table.emitterState[s]);
    std::vector<float>& strengths = m_table.attractorStrengths[slot];
    std::vector<float>& sizes = m_table.attractorSizes[slot];
    strengths.resize(static_cast<std::size_t>(count));
    sizes.resize(static_cast<std::size_t>(count));
    VFXInstance* instance = m_table.instance[s];
    const std::int32_t component = m_table.componentIndex[s];
    for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
        // An entry whose module did not load pulls with strength 0.
        const VFXAttractor* attractor = definitions[k];
        strengths[k] = attractor ? Evaluate(attractor->strength, phase, 0.0f) : 0.0f;
        sizes[k] = attractor ? Evaluate(attractor->size, phase, 0.0f) : 1.0f;
        // The pull's scale follows the component's "attractor_scale" channel, once per attractor.
        if (attractor && instance) strengths[k] = instance->ApplyAttractorModifier(component, strengths[k]);
    }
}

void VFXParticleRuntime::UpdateCoverage(const VFXBehaviourUpdateArgs& args) {
    if (!args.behaviour || !(args.behaviour->flags & kVFXBehaviourAreaRespecter)) return;
    for (std::uint32_t s = 0; s < m_slotCount; ++s) {
        VFXParticleSet& set = *m_sets[s];
        set.coverage = 0.0f;
        for (std::int32_t i = 0; i < set.count; ++i) {
            const auto p = static_cast<std::size_t>(i);
            if (!set.lumpWeights.empty()) {
                const std::size_t lumpSlot = std::min<std::size_t>(set.lumpSlot[p], set.lumpWeights.size() - 1);
                set.coverage += set.lumpWeights[lumpSlot] * set.size[p];
            } else {
                set.coverage += set.size[p] * set.size[p];
            }
        }
    }
}

}  // namespace QV
