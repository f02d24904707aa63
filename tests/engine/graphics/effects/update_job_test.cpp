// A behaviour's update job: emission arithmetic, loops, deaths, the time advance of replayed frames, the
// area limit, the job's queueing and waiting, and the kernel choices.
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXGlobals.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXParticleGeometry.h"
#include "engine/graphics/effects/qv_VFXParticleRuntime.h"
#include "engine/graphics/effects/qv_VFXUpdateKernels.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace qv_update_job_test {

// One behaviour with one bound slot of a runtime, the slot's instance a plain one.
struct Emitter {
    explicit Emitter(float rate, std::uint32_t maxParticles = 128, float life = 100.0f) : runtime(1, 1024) {
        behaviour.emitRate = TimelineProperty<float>(rate);
        behaviour.maxParticles = maxParticles;
        behaviour.particleLife = life;
        behaviour.flags = QV::kVFXBehaviourUseWorldSpace;
        Rebake();
        QV::VFXEmitterBinding binding;
        binding.transform = &transform;
        runtime.GetEmitterTable().AttachEmitter(0, &instance, 0, binding);
        args.behaviour = &behaviour;
    }
    void Rebake() {
        behaviour.emitRate.Bake();
        behaviour.emitSpeed.Bake();
        behaviour.particleSize.Bake();
        behaviour.dragFactor.Bake();
    }
    // One live frame of the job's emission and ageing (the emitter's frame taken in as the job's schedule
    // takes it).
    void Frame(float step) {
        args.step = step;
        runtime.GetEmitterTable().CaptureEmitters();
        runtime.Emit(args);
        runtime.AgeParticles(args);
    }
    QV::VFXParticleSet& Set() { return *runtime.GetParticleSet(0); }
    float State() { return runtime.GetEmitterTable().emitterState[0]; }
    float Accumulator() { return runtime.GetEmitterTable().emissionAccumulator[0]; }

    QV::VFXBehaviour behaviour{"test"};
    QV::VFXInstance instance;
    QV::VFXTransform transform;
    QV::VFXParticleRuntime runtime;
    QV::VFXBehaviourUpdateArgs args;
};

TEST(VFXUpdateJob, EmissionAccumulatesTheRateAndSpawnsWholeParticles) {
    Emitter emitter(10.0f);
    std::vector<int> spawned;
    std::vector<float> accumulators;
    for (int frame = 0; frame < 4; ++frame) {
        const int before = emitter.Set().count;
        emitter.Frame(0.016f);
        spawned.push_back(emitter.Set().count - before);
        accumulators.push_back(emitter.Accumulator());
    }
    // 1 + 0.16 = 1.16 spawns one; 0.32 and 0.48 none; 0.64 rounds up to one and leaves -0.36.
    EXPECT_EQ(spawned, (std::vector<int>{1, 0, 0, 1}));
    const float expected[] = {0.16f, 0.32f, 0.48f, -0.36f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(accumulators[static_cast<std::size_t>(i)], expected[i], 1e-5f) << i;
    EXPECT_EQ(emitter.runtime.GetSpawnCount(), 2u);
}

TEST(VFXUpdateJob, ASampledJobAddsItsSlotsParticlesAndVerticesToTheFrameStatistics) {
    Emitter emitter(1000.0f, 5);
    emitter.Frame(0.1f);
    ASSERT_EQ(emitter.Set().count, 5);
    qvVfxStats& stats = qv_VFX_Globals().stats;
    stats.processed = 0;
    stats.vertices = 0;
    stats.emitters = 0;
    qv_VFX_RecordJobStats(emitter.runtime, emitter.behaviour, 7);
    EXPECT_EQ(stats.processed.load(), 5u);
    EXPECT_EQ(stats.vertices.load(), 30u) << "six vertices a particle";
    EXPECT_EQ(stats.emitters.load(), 1u);
    stats.processed = 0;
    stats.vertices = 0;
    stats.emitters = 0;
}

TEST(VFXUpdateJob, NoRateOrNoRoomSpawnsNothing) {
    Emitter silent(0.0f);
    silent.Frame(0.016f);
    EXPECT_EQ(silent.Set().count, 0);
    EXPECT_EQ(silent.Accumulator(), 0.0f) << "the positive start accumulator drops to the rate";

    Emitter full(1000.0f, 3);
    for (int frame = 0; frame < 5; ++frame) full.Frame(0.1f);
    EXPECT_EQ(full.Set().count, 3);
    EXPECT_LE(full.Accumulator(), 1000.0f);
}

TEST(VFXUpdateJob, NewParticlesTakeAFractionOfTheFirstStepAndCountTheirAge) {
    Emitter emitter(1.0f);
    emitter.Frame(0.1f);
    QV::VFXParticleSet& set = emitter.Set();
    ASSERT_EQ(set.count, 1);
    EXPECT_GT(set.spawnDelay[0], 0.0f);
    EXPECT_LE(set.spawnDelay[0], 0.1f);
    EXPECT_EQ(set.stepTime[0], set.spawnDelay[0]);
    EXPECT_EQ(set.age[0], set.spawnDelay[0]);
    EXPECT_NE(set.particleId[0], 0u);
    emitter.Frame(0.1f);
    EXPECT_EQ(set.stepTime[0], 0.1f) << "after its first step a particle takes whole steps";

    // A replay played backwards: a new particle steps back by its delay; no particle is born or dies.
    Emitter backwards(1.0f);
    backwards.Frame(0.1f);
    QV::VFXParticleSet& replayed = backwards.Set();
    replayed.stepTime[0] = 0.0f;
    replayed.age[0] = 0.5f;
    backwards.args.step = -0.1f;
    backwards.runtime.AdvanceTime(backwards.args);
    EXPECT_EQ(replayed.stepTime[0], -replayed.spawnDelay[0]);
    EXPECT_EQ(replayed.age[0], 0.5f - replayed.spawnDelay[0]);
    EXPECT_EQ(replayed.count, 1);
}

TEST(VFXUpdateJob, AParticleDiesOnTheAgeingStepAfterItsAgePassedItsLife) {
    Emitter emitter(1.0f, 128, 0.25f);
    emitter.Frame(0.1f);  // spawned with age = its delay (at most 0.1)
    emitter.behaviour.emitRate = TimelineProperty<float>(0.0f);
    emitter.Rebake();
    QV::VFXParticleSet& set = emitter.Set();
    ASSERT_EQ(set.count, 1);
    int frames = 0;
    while (!(set.age[0] > set.life[0])) {
        emitter.Frame(0.1f);
        ++frames;
    }
    EXPECT_EQ(set.lifeFraction[0], 1.0f) << "its last frame shows the whole life";
    emitter.Frame(0.1f);
    EXPECT_EQ(set.count, 0);
    EXPECT_GE(frames, 2);
}

TEST(VFXUpdateJob, LoopsEndTheSlotAndFollowLiveEditsOfTheirDuration) {
    struct Case {
        float editAfterFrame2;  // 0: no edit
        int stoppingFrame;      // the first frame whose emitter age passes loop_count x loop_duration
    } const cases[] = {{0.0f, 7}, {2.0f, 9}};
    for (const Case& c : cases) {
        Emitter emitter(1.0f, 128, 0.7f);
        emitter.behaviour.loopCount = 2;
        emitter.behaviour.loopDuration = 1.5f;
        int frame = 0;
        while (emitter.State() > 0.0f && frame < 20) {
            ++frame;
            if (frame == 3 && c.editAfterFrame2 > 0.0f) emitter.behaviour.loopDuration = c.editAfterFrame2;
            emitter.Frame(0.5f);
        }
        EXPECT_EQ(frame, c.stoppingFrame) << c.editAfterFrame2;
        EXPECT_EQ(emitter.State(), QV::kVFXSlotStopping);
        // The slot is released once its last particle died (no new ones come).
        for (int i = 0; i < 4 && emitter.State() != QV::kVFXSlotStopped; ++i) emitter.Frame(0.5f);
        EXPECT_EQ(emitter.Set().count, 0);
        EXPECT_EQ(emitter.State(), QV::kVFXSlotStopped);
    }
}

TEST(VFXUpdateJob, TheAreaLimitWithoutCoverageIsTheParticleLimit) {
    Emitter emitter(1000.0f, 5);
    emitter.behaviour.flags |= QV::kVFXBehaviourAreaRespecter;
    emitter.Frame(0.1f);
    emitter.runtime.UpdateCoverage(emitter.args);  // without lump models the job does not run it
    EXPECT_EQ(emitter.Set().count, 5);
    EXPECT_GT(emitter.Set().coverage, 0.0f) << "the squared sizes, once asked";
    emitter.Set().coverage = 0.0f;
    emitter.Frame(0.1f);
    EXPECT_EQ(emitter.Set().count, 5);
}

TEST(VFXUpdateJob, TheAreaLimitMeasuresTheShapeTimesItsAreaFactor) {
    // A 2 x 2 x 2 cuboid (size 8) with area factor 0.5 holds 4 / (coverage per particle); each of the
    // four particles covers 1, so the fifth is refused. Without the factor the limit would be 8.
    Emitter emitter(100.0f, 50);
    emitter.behaviour.flags |= QV::kVFXBehaviourAreaRespecter;
    QV::VFXEmitterShape& shape = emitter.behaviour.emitterShape;
    shape.kind = QV::kVFXShapeCuboid;
    for (int i = 0; i < 3; ++i) shape.dimensions.Append(2.0f);
    shape.working = {2.0f, 2.0f, 2.0f};
    shape.areaFactor = 0.5f;
    EXPECT_EQ(shape.GetSize(), 4.0f);
    emitter.Frame(0.004f);  // the start accumulator spawns one particle
    ASSERT_EQ(emitter.Set().count, 1);
    for (int frame = 0; frame < 4; ++frame) {
        emitter.Set().coverage = static_cast<float>(emitter.Set().count);
        emitter.Frame(0.1f);
    }
    EXPECT_EQ(emitter.Set().count, 4);

    QV::VFXEmitterShape mesh;
    mesh.kind = QV::kVFXShapeMesh;
    mesh.areaFactor = 2.0f;
    EXPECT_EQ(mesh.GetSize(), 0.0f) << "no table";
    mesh.triangles = std::make_unique<QV::VFXTriangleAreaTable>();
    mesh.triangles->totalArea = 3.0f;
    EXPECT_EQ(mesh.GetSize(), 6.0f) << "the mesh's area, not the measure of its (empty) dimensions";
}

TEST(VFXUpdateJob, AnEmitterWithoutItsInstanceIsReleasedWhenItWouldEmit) {
    Emitter emitter(10.0f);
    emitter.runtime.GetEmitterTable().instance[0] = nullptr;
    emitter.Frame(0.1f);
    EXPECT_EQ(emitter.Set().count, 0);
    EXPECT_EQ(emitter.State(), QV::kVFXSlotStopped);
}

int CreateNoWorker(qvThreadRoutine, void*, std::uint32_t, const char*, qvThreadHandle* out) {
    *out = nullptr;
    return -1;
}

// New particles of a world-space behaviour carry the velocity of what their emitter rides on, turned into
// their spawn frame; emitter-space particles move with the emitter and carry none.
TEST(VFXUpdateJob, WorldSpaceParticlesInheritTheEmittersVelocityInTheirSpawnFrame) {
    const qvV3 moving{3.0f, 0.0f, 0.0f};
    // A quarter turn about Y: world +X is the spawn frame's +Z (or -Z), never +X.
    const float half = 0.70710678f;
    const qvQuat inverse{0.0f, half, 0.0f, half};
    struct Case {
        std::uint32_t flags;
        bool inherits;
    };
    for (const Case& c : {Case{QV::kVFXBehaviourUseWorldSpace, true}, Case{0u, false}}) {
        Emitter emitter(10.0f);
        emitter.behaviour.flags = c.flags;
        emitter.behaviour.emitSpeed = TimelineProperty<float>(0.0f);
        emitter.Rebake();
        QV::VFXEmitterBinding binding;
        binding.transform = &emitter.transform;
        binding.inverseRotation = &inverse;
        binding.velocity = &moving;
        emitter.runtime.GetEmitterTable().ReleaseSlot(0);
        emitter.runtime.GetEmitterTable().AttachEmitter(0, &emitter.instance, 0, binding);
        emitter.Frame(0.1f);
        ASSERT_GT(emitter.Set().count, 0);
        const qvV3 v = emitter.Set().velocity[0];
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (c.inherits) {
            EXPECT_NEAR(length, 3.0f, 1e-4f) << "no emission speed: the inherited velocity alone";
            EXPECT_NEAR(v.x, 0.0f, 1e-4f) << "turned into the spawn frame";
        } else {
            EXPECT_EQ(length, 0.0f);
        }
    }
}

// Texture animation starts per particle: a flip book at its start frame (a negative start draws one of
// its frames), scrolling at a drawn offset; a particle that uses neither keeps no offset from the particle
// that had its index before.
TEST(VFXUpdateJob, NewParticlesStartTheirTextureAnimation) {
    struct Case {
        std::uint32_t flags;
        float start;
        float lowest, highest;  // of the start frame
        bool scrolls;
    };
    const Case cases[] = {
        {QV::kVFXBehaviourUseFlipBook, 3.0f, 3.0f, 3.0f, false},
        {QV::kVFXBehaviourUseFlipBook, -1.0f, 0.0f, 8.0f, false},
        {QV::kVFXBehaviourUseUvScrolling, 0.0f, 0.0f, 0.0f, true},
        {0u, 0.0f, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        Emitter emitter(50.0f);
        emitter.behaviour.flags |= c.flags;
        emitter.behaviour.resources.flipBook = {4.0f, 2.0f, 10.0f, c.start};
        emitter.behaviour.resources.uniformTextureAnimation = 1.0f;  // per particle
        for (std::int32_t i = 0; i < emitter.Set().capacity; ++i) emitter.Set().uvScroll[static_cast<std::size_t>(i)] = {1, 1};
        emitter.Frame(0.1f);
        ASSERT_GT(emitter.Set().count, 1);
        bool anyOffset = false;
        for (std::int32_t i = 0; i < emitter.Set().count; ++i) {
            const auto p = static_cast<std::size_t>(i);
            const QV::VFXHalfPair uv = emitter.Set().uvScroll[p];
            if (uv.u != 0 || uv.v != 0) anyOffset = true;
            if (!(c.flags & QV::kVFXBehaviourUseFlipBook)) continue;
            EXPECT_GE(emitter.Set().flipBook[p].x, c.lowest) << c.start;
            EXPECT_LE(emitter.Set().flipBook[p].x, c.highest) << c.start;
        }
        EXPECT_EQ(anyOffset, c.scrolls) << c.flags;
    }
}

TEST(VFXUpdateJob, AQueuedJobRunsOnTheThreadThatWaitsForIt) {
    qv_test::RunInChild([] {
        qv_Jobs_SetThreadCreator(CreateNoWorker);
        qv_Jobs_Init(2, 0);
        Emitter emitter(1.0f);
        emitter.args.step = 0.1f;
        emitter.runtime.ScheduleUpdate(emitter.args);
        QV_CHILD_CHECK(emitter.runtime.IsUpdateInFlight() && emitter.Set().count == 0) << "the job waits in its queue";
        emitter.runtime.WaitUpdate();
        QV_CHILD_CHECK(!emitter.runtime.IsUpdateInFlight() && emitter.Set().count == 1) << "the waiter ran it";
        qv_Jobs_Shutdown();
    });
}

TEST(VFXUpdateJob, WorkersRunTheJobsOfManyEmittersWhileTheirOwnerWaits) {
    qv_test::RunInChild([] {
        qv_Jobs_Init(2, 0);
        std::vector<std::unique_ptr<Emitter>> emitters;
        for (int i = 0; i < 16; ++i) emitters.push_back(std::make_unique<Emitter>(100.0f));
        // 1 + 100 x 0.01 spawns two on the first frame, then one a frame.
        for (int frame = 0; frame < 20; ++frame) {
            for (auto& e : emitters) {
                e->args.step = 0.01f;
                e->runtime.ScheduleUpdate(e->args);
            }
            for (auto& e : emitters) e->runtime.WaitUpdate();
        }
        for (auto& e : emitters) QV_CHILD_CHECK(e->Set().count == 21) << "count " << e->Set().count;
        qv_Jobs_Shutdown();
    });
}

// The scene refresh moves an instance's emitters on the main thread while the behaviour's job runs: the
// job works with the emitter's frame as it was scheduled, and the box it measured reaches the instance's
// record only when the main thread finishes the job.
TEST(VFXUpdateJob, TheJobUsesTheEmitterAsScheduledAndItsBoxReachesTheRecordAfterIt) {
    qv_test::RunInChild([] {
        qv_Jobs_SetThreadCreator(CreateNoWorker);
        qv_Jobs_Init(2, 0);
        Emitter emitter(1.0f);
        QV::VFXEmitterBounds bounds;
        bounds.minimum = bounds.maximum = {-7.0f, -7.0f, -7.0f};
        QV::VFXEmitterBinding binding;
        binding.transform = &emitter.transform;
        binding.bounds = &bounds;
        emitter.runtime.GetEmitterTable().ReleaseSlot(0);
        emitter.runtime.GetEmitterTable().AttachEmitter(0, &emitter.instance, 0, binding);
        emitter.transform.translation = {1.0f, 2.0f, 3.0f};
        emitter.args.step = 0.1f;
        emitter.runtime.ScheduleUpdate(emitter.args);
        emitter.transform.translation = {9.0f, 9.0f, 9.0f};  // moved while the job waits in its queue
        emitter.runtime.WaitUpdate();
        QV_CHILD_CHECK(emitter.Set().count == 1) << "count " << emitter.Set().count;
        const qvV3 spawned = emitter.Set().spawnTransform[0].translation;
        QV_CHILD_CHECK(spawned.x == 1.0f && spawned.y == 2.0f && spawned.z == 3.0f)
            << "spawned at " << spawned.x << " " << spawned.y << " " << spawned.z;
        QV_CHILD_CHECK(bounds.minimum.x == -7.0f) << "the record keeps its box while the job may still write";
        emitter.runtime.FinishUpdate();
        QV_CHILD_CHECK(bounds.worldSpace == 1 && bounds.minimum.x <= 1.0f && bounds.maximum.x >= 1.0f)
            << "the job's box around the emitter it was scheduled with: " << bounds.minimum.x << ".." << bounds.maximum.x;
        qv_Jobs_Shutdown();
    });
}

// The same hand-over with workers running the jobs while the main thread moves every emitter and reads
// its box, as the scene refresh does (ThreadSanitizer checks the threaded run).
TEST(VFXUpdateJob, EmittersMoveWhileWorkersRunTheirJobs) {
    qv_test::RunInChild([] {
        qv_Jobs_Init(2, 0);
        struct Moving {
            Moving() : emitter(100.0f) {
                QV::VFXEmitterBinding binding;
                binding.transform = &emitter.transform;
                binding.inverseRotation = &inverse;
                binding.bounds = &bounds;
                emitter.runtime.GetEmitterTable().ReleaseSlot(0);
                emitter.runtime.GetEmitterTable().AttachEmitter(0, &emitter.instance, 0, binding);
            }
            Emitter emitter;
            qvQuat inverse{0.0f, 0.0f, 0.0f, 1.0f};
            QV::VFXEmitterBounds bounds;
        };
        std::vector<std::unique_ptr<Moving>> moving;
        for (int i = 0; i < 8; ++i) moving.push_back(std::make_unique<Moving>());
        float seen = 0.0f;
        for (int frame = 0; frame < 50; ++frame) {
            for (auto& m : moving) {
                m->emitter.transform.translation = {static_cast<float>(frame), 0.0f, 0.0f};
                m->emitter.args.step = 0.01f;
                m->emitter.runtime.ScheduleUpdate(m->emitter.args);
            }
            for (auto& m : moving) {
                m->emitter.transform.translation = {-1.0f, 0.0f, 0.0f};
                m->inverse = {0.0f, 1.0f, 0.0f, 0.0f};
                seen += m->bounds.minimum.x;
            }
            for (auto& m : moving) {
                m->emitter.runtime.FinishUpdate();
                m->inverse = {0.0f, 0.0f, 0.0f, 1.0f};
            }
        }
        for (auto& m : moving) {
            const QV::VFXParticleSet& set = m->emitter.Set();
            for (std::int32_t i = 0; i < set.count; ++i)
                QV_CHILD_CHECK(set.spawnTransform[static_cast<std::size_t>(i)].translation.x >= 0.0f)
                    << "particle " << i << " spawned where the emitter was moved to after its schedule";
        }
        QV_CHILD_CHECK(std::isfinite(seen));
        qv_Jobs_Shutdown();
    });
}

TEST(VFXKernels, TheUpdateMemberFollowsSpaceSecondaryDragAndForce) {
    struct Case {
        std::uint32_t flags;
        float drag;
        qvV3 force;
        int member;
    } const cases[] = {
        {QV::kVFXBehaviourUseWorldSpace | QV::kVFXBehaviourHasSecondaryEffect, 1.0f, {0, -9.81f, 0}, 1},
        {QV::kVFXBehaviourUseWorldSpace | QV::kVFXBehaviourHasSecondaryEffect, 0.0f, {0, 0, 0}, 4},
        {QV::kVFXBehaviourUseWorldSpace, 1.0f, {0, 0, 0}, 6},
        {QV::kVFXBehaviourUseWorldSpace, 0.0f, {1, 0, 0}, 7},
        {QV::kVFXBehaviourHasSecondaryEffect, 1.0f, {0, -9.81f, 0}, 9},
        {QV::kVFXBehaviourHasSecondaryEffect, 0.0f, {0, 1, 0}, 11},
        {0, 1.0f, {0, 1, 0}, 13},
        {0, 0.0f, {0, 1e-30f, 0}, 16},  // squares that underflow count as no force
    };
    for (const Case& c : cases) {
        QV::VFXBehaviour behaviour("k");
        behaviour.flags = c.flags;
        behaviour.dragFactor = TimelineProperty<float>(c.drag);
        behaviour.dragFactor.Bake();
        behaviour.forceVector = c.force;
        EXPECT_EQ(qv_VFX_SelectUpdateKernel(behaviour), c.member) << c.flags << " " << c.drag;
    }
}

TEST(VFXKernels, TheRenderKernelFollowsFormatSpaceAndOrientation) {
    constexpr std::uint32_t kLit = 0x25284, kTwoSets = 0x25004, kPlain = 0x22804;
    constexpr std::uint32_t W = QV::kVFXBehaviourUseWorldSpace, R = QV::kVFXBehaviourUseRotation,
                            C = QV::kVFXBehaviourFaceCamera, D = QV::kVFXBehaviourFaceDirection,
                            S = QV::kVFXBehaviourSparkify;
    struct Case {
        std::uint32_t flags, format;
        int kernel;
    } const cases[] = {
        {W | S | R | C, kLit, 1},    // spark before everything
        {W | C | D, kLit, 2},        // unrotated: the face flags are ignored
        {W | R | C | D, kLit, 3},
        {R | C, kLit, 10},           // local lit group, facing the camera
        {W | R | D, kTwoSets, 17},
        {R, kTwoSets, 24},           // local two-set group, free rotation
        {W | R, kPlain, 30},
        {S, kPlain, 31},
        {R | D, kPlain, 35},
        {QV::kVFXBehaviourLumpModelsReady | W | R, kLit, 0},  // lump particles draw no vertices
    };
    for (const Case& c : cases) EXPECT_EQ(qv_VFX_SelectRenderKernel(c.flags, c.format), c.kernel) << c.flags << " " << c.format;
}

}  // namespace qv_update_job_test

// ---- Attractors evaluated for the kernels ---------------------------------------------------------------

#include "engine/graphics/effects/qv_VFXDefinitions.h"

namespace qv_update_job_test {

// A straight rise from 0 to 10 over the loop (a Bezier segment with its controls on the line).
void Rise(TimelineProperty<float>& timeline) {
    timeline.Clear();
    for (const VFXKeyframe<float>& key : {VFXKeyframe<float>(0.0f, 0.0f, 0.0f), VFXKeyframe<float>(1.0f / 3.0f, 10.0f / 3.0f, 0.0f),
                                          VFXKeyframe<float>(2.0f / 3.0f, 20.0f / 3.0f, 0.0f), VFXKeyframe<float>(1.0f, 10.0f, 0.0f)})
        timeline.Append(key);
    timeline.listener->InvokeNone();  // what a whole replacement from a script runs
}

TEST(VFXUpdateJob, AnEmittingSlotsAttractorsAreEvaluatedAtTheLoopPhaseForTheKernels) {
    Emitter emitter(0.0f);
    QV::VFXAttractor rising("rising");
    Rise(rising.strength);
    rising.size = TimelineProperty<float>(2.5f);
    rising.RebakeTimelines();
    QV::VFXAttractor plain("plain");  // strength 0 and size 1 until its module gives keys
    plain.RebakeTimelines();
    const QV::VFXAttractor* definitions[] = {&rising, nullptr, &plain};
    const qvV3 positions[] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    QV::VFXEmitterTable& table = emitter.runtime.GetEmitterTable();
    table.attractors[0] = definitions;
    table.attractorPositions[0] = positions;
    table.attractorCount[0] = 3;
    emitter.Set().count = 1;
    table.emitterState[0] = 2.0f;  // the loop's length
    table.emitterAge[0] = 4.5f;    // a quarter into the third loop

    emitter.runtime.EvaluateForces(emitter.args);
    ASSERT_EQ(table.attractorStrengths[0].size(), 3u);
    EXPECT_NEAR(table.attractorStrengths[0][0], 2.5f, 1e-3f);
    EXPECT_EQ(table.attractorSizes[0][0], 2.5f);
    EXPECT_EQ(table.attractorStrengths[0][1], 0.0f) << "an attractor that did not load pulls with nothing";
    EXPECT_EQ(table.attractorStrengths[0][2], 0.0f);
    EXPECT_EQ(table.attractorSizes[0][2], 1.0f);

    // A stopping slot keeps the values of its last emitting frame; a loop of no length is at phase 0.
    table.emitterAge[0] = 6.0f;
    table.emitterState[0] = -3.0f;
    emitter.runtime.EvaluateForces(emitter.args);
    EXPECT_NEAR(table.attractorStrengths[0][0], 2.5f, 1e-3f);
    table.emitterState[0] = 0.0f;
    emitter.runtime.EvaluateForces(emitter.args);
    EXPECT_NEAR(table.attractorStrengths[0][0], 2.5f, 1e-3f) << "not emitting";

    // The whole job: the kernel pulls the particle towards the evaluated attractor.
    table.emitterState[0] = 2.0f;
    table.emitterAge[0] = 1.0f;  // half-way: strength 5
    emitter.Set().position[0] = {0, 0, 0};
    emitter.Set().velocity[0] = {0, 0, 0};
    emitter.Set().stepTime[0] = 0.1f;
    emitter.Set().life[0] = 100.0f;
    emitter.runtime.EvaluateForces(emitter.args);
    EXPECT_NEAR(table.attractorStrengths[0][0], 5.0f, 1e-3f);
    qv_VFX_RunUpdateKernel(qv_VFX_SelectUpdateKernel(emitter.behaviour), emitter.behaviour, emitter.runtime);
    EXPECT_GT(emitter.Set().velocity[0].x, 0.0f) << "towards the attractor at (1, 0, 0)";
}

}  // namespace qv_update_job_test
