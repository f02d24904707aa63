// The update kernels: motion under acceleration and drag, the force each space applies, attractors and
// black-hole capture, and the bounds each space writes.
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXDefinitions.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXParticleRuntime.h"
#include "engine/graphics/effects/qv_VFXSecondaryEffectPool.h"
#include "engine/graphics/effects/qv_VFXUpdateKernels.h"
#include "engine/maths/vector/qv_ScalarMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace qv_update_kernel_test {

constexpr float kHalfSqrt2 = 0.70710678f;
// A quarter turn about Z: X goes to Y.
constexpr qvQuat kQuarterZ{0.0f, 0.0f, kHalfSqrt2, kHalfSqrt2};
constexpr qvQuat kQuarterZInverse{0.0f, 0.0f, -kHalfSqrt2, kHalfSqrt2};

// Members by their switches (the numbering of the kernel choice).
int Member(bool world, bool secondary, bool drag, bool force) {
    return 1 + 8 * !world + 4 * !secondary + 2 * !drag + !force;
}

// One bound slot of a runtime, with particles placed by the test.
struct Slot {
    Slot() : runtime(1, 16) {
        QV::VFXEmitterBinding binding;
        binding.transform = &transform;
        binding.inverseRotation = &inverse;
        binding.bounds = &bounds;
        runtime.GetEmitterTable().AttachEmitter(0, &instance, 0, binding);
    }
    // A particle at rest at the origin, of life 10 and size 0.25, stepped by the step time.
    std::size_t Add(float step, qvV3 position = {}, qvV3 velocity = {}) {
        QV::VFXParticleSet& set = Set();
        const auto p = static_cast<std::size_t>(set.count++);
        set.stepTime[p] = step;
        set.position[p] = position;
        set.velocity[p] = velocity;
        set.life[p] = 10.0f;
        set.size[p] = 0.25f;
        return p;
    }
    // Attractors in emitter space, each with its size and strength.
    void SetAttractors(const std::vector<qvV3>& at, const std::vector<float>& sizes, const std::vector<float>& strengths) {
        positions = at;
        QV::VFXEmitterTable& table = runtime.GetEmitterTable();
        table.attractorCount[0] = static_cast<std::int32_t>(at.size());
        table.attractorPositions[0] = positions.data();
        table.attractorSizes[0] = sizes;
        table.attractorStrengths[0] = strengths;
        definitions.clear();
        for (std::size_t i = 0; i < at.size(); ++i) definitions.emplace_back("a");
        pointers.clear();
        for (QV::VFXAttractor& a : definitions) pointers.push_back(&a);
        table.attractors[0] = pointers.data();
    }
    // As the runtime runs a job: the emitter's frame taken in first, the measured box handed out after.
    void Run(int member) {
        runtime.GetEmitterTable().CaptureEmitters();
        qv_VFX_RunUpdateKernel(member, behaviour, runtime);
        runtime.GetEmitterTable().PublishBounds();
    }
    QV::VFXParticleSet& Set() { return *runtime.GetParticleSet(0); }

    QV::VFXBehaviour behaviour{"kernel"};
    QV::VFXInstance instance;
    QV::VFXTransform transform;
    qvQuat inverse{0.0f, 0.0f, 0.0f, 1.0f};
    QV::VFXEmitterBounds bounds;
    QV::VFXParticleRuntime runtime;
    std::vector<qvV3> positions;
    std::vector<QV::VFXAttractor> definitions;
    std::vector<const QV::VFXAttractor*> pointers;
};

void ExpectNear(const qvV3& got, const qvV3& want, float tolerance, const char* what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST(VFXUpdateKernels, KickDriftKickUnderAccelerationAndTheDragSeries) {
    struct Case {
        const char* name;
        bool drag;
        float dragRate;
        float step;
        qvV3 v0, acceleration;
        qvV3 position, velocity;
    } const cases[] = {
        // v' = v0 + a t, p' = v0 t + a t^2 / 2.
        {"constant acceleration", false, 0.0f, 0.1f, {1, 2, 0}, {0, -10, 0}, {0.1f, 0.15f, 0}, {1, 1, 0}},
        {"drag 0 is a factor of exactly 1", true, 0.0f, 0.1f, {1, 2, 0}, {0, -10, 0}, {0.1f, 0.15f, 0}, {1, 1, 0}},
        // k t / 2 = 1: 0.36666667 per half step.
        {"drag 20 over 0.1 s", true, 20.0f, 0.1f, {1, 0, 0}, {0, 0, 0},
         {0.036666667f, 0, 0}, {0.36666667f * 0.36666667f, 0, 0}},
        {"no step", true, 5.0f, 0.0f, {1, 2, 3}, {4, 5, 6}, {0, 0, 0}, {1, 2, 3}},
        // Backwards: the drag factor is above 1 (e^0.5 to fifth order).
        {"a negative step with drag", true, 10.0f, -0.1f, {1, 0, 0}, {0, 0, 0},
         {-0.16486979f, 0, 0}, {1.6486979f * 1.6486979f, 0, 0}},
    };
    for (const Case& c : cases) {
        for (const bool world : {true, false}) {
            Slot slot;
            const std::size_t p = slot.Add(c.step, {}, c.v0);
            QV::VFXParticleSet& set = slot.Set();
            set.accelerationX[p] = c.acceleration.x;
            set.accelerationY[p] = c.acceleration.y;
            set.accelerationZ[p] = c.acceleration.z;
            set.drag[p] = c.dragRate;
            slot.Run(Member(world, false, c.drag, false));
            ExpectNear(set.position[p], c.position, 1e-6f, c.name);
            ExpectNear(set.velocity[p], c.velocity, 1e-6f, c.name);
            if (c.dragRate == 0.0f) {
                EXPECT_EQ(set.velocity[p].x, c.velocity.x) << c.name << ": exactly";
                EXPECT_EQ(set.velocity[p].y, c.velocity.y) << c.name << ": exactly";
            }
        }
    }
}

TEST(VFXUpdateKernels, WorldParticlesKeepTheirSpawnForceAndEmitterParticlesTakeTheTurnedForce) {
    // World space: the force carried from the spawn, whatever the behaviour's force is now.
    Slot world;
    std::size_t p = world.Add(1.0f);
    world.Set().spawnForce[p] = {0.0f, -2.0f, 0.0f};
    world.behaviour.forceVector = {50.0f, 0.0f, 0.0f};
    world.Run(Member(true, false, false, true));
    ExpectNear(world.Set().velocity[p], {0.0f, -2.0f, 0.0f}, 1e-6f, "spawn force");
    // The zero-force member applies none.
    world.Set().velocity[p] = {};
    world.Run(Member(true, false, false, false));
    ExpectNear(world.Set().velocity[p], {0.0f, 0.0f, 0.0f}, 0.0f, "no force");

    // Emitter space: the behaviour's force turned into the emitter (the emitter is a quarter turn about Z,
    // so world (0, -1, 0) is (-1, 0, 0) in its frame).
    Slot emitter;
    emitter.transform.rotation = kQuarterZ;
    emitter.inverse = kQuarterZInverse;
    p = emitter.Add(1.0f);
    emitter.Set().spawnForce[p] = {0.0f, 100.0f, 0.0f};  // not read in emitter space
    emitter.behaviour.forceVector = {0.0f, -1.0f, 0.0f};
    emitter.Run(Member(false, false, false, true));
    ExpectNear(emitter.Set().velocity[p], {-1.0f, 0.0f, 0.0f}, 1e-6f, "turned force");
}

TEST(VFXUpdateKernels, AttractorsPullWithTheirSizeAndStrengthAndOnlyTheFirstTenAct) {
    // Twelve attractors one unit along X, size 0.5, strength 2: ten pull with 1 each.
    Slot slot;
    const std::size_t p = slot.Add(1.0f);
    slot.SetAttractors(std::vector<qvV3>(12, qvV3{1.0f, 0.0f, 0.0f}), std::vector<float>(12, 0.5f),
                       std::vector<float>(12, 2.0f));
    slot.Run(Member(false, false, false, false));
    const float pull = qv_FastInvSqrt(1.0f) * 0.5f * 2.0f;
    ExpectNear(slot.Set().velocity[p], {10.0f * pull, 0.0f, 0.0f}, 1e-5f, "ten attractors");

    // A size below the floor pulls with the floor; a negative strength pushes; an attractor at the
    // particle pulls with nothing.
    Slot floor;
    const std::size_t q = floor.Add(1.0f);
    floor.SetAttractors({{0, 2, 0}, {0, 0, 0}}, {0.0f, 3.0f}, {-1.0f, 5.0f});
    floor.Run(Member(false, false, false, false));
    const float floored = 2.0f * qv_FastInvSqrt(4.0f) * 1.1920929e-7f * -1.0f;
    ExpectNear(floor.Set().velocity[q], {0.0f, floored, 0.0f}, 1e-12f, "floored size, pushing");

    // World space: the pull is worked out in the world and turned into the particle's spawn frame.
    Slot world;
    const std::size_t w = world.Add(1.0f);
    world.Set().spawnTransform[w].rotation = kQuarterZ;
    world.Set().spawnInverseRotation[w] = kQuarterZInverse;
    world.SetAttractors({{1.0f, 0.0f, 0.0f}}, {1.0f}, {1.0f});
    world.Run(Member(true, false, false, false));
    ExpectNear(world.Set().velocity[w], {0.0f, -qv_FastInvSqrt(1.0f), 0.0f}, 1e-5f, "turned pull");
}

TEST(VFXUpdateKernels, BlackHolesCaptureWithinTheirReach) {
    struct Case {
        float size;
        float distanceSquared;
        bool captured;
    } const cases[] = {
        {0.5f, 0.04f, true},   {0.5f, 0.06f, false}, {2.0f, 0.09f, true}, {2.0f, 0.11f, false},
        {0.0f, 0.0f, true},    {0.0f, 1e-6f, false}, {-1.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        Slot slot;
        // No step: the particle stays where it is, so the reach is tested at that distance.
        const std::size_t p = slot.Add(0.0f, {std::sqrt(c.distanceSquared), 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f});
        slot.Set().age[p] = 4.0f;
        slot.SetAttractors({{0.0f, 0.0f, 0.0f}}, {c.size}, {0.0f});
        slot.definitions[0].black_hole = true;
        slot.Run(Member(false, false, false, false));
        const QV::VFXParticleSet& set = slot.Set();
        if (c.captured) {
            ExpectNear(set.position[p], {0.0f, 0.0f, 0.0f}, 1e-7f, "captured: at the attractor");
            ExpectNear(set.velocity[p], {-1.0f, -2.0f, -3.0f}, 0.0f, "captured: reversed");
            EXPECT_EQ(set.age[p], set.life[p]) << c.size << " " << c.distanceSquared;
        } else {
            EXPECT_EQ(set.velocity[p].x, 1.0f) << c.size << " " << c.distanceSquared;
            EXPECT_EQ(set.age[p], 4.0f) << c.size << " " << c.distanceSquared;
        }
    }

    // Two black holes in reach: the lower index captures. A particle already past its life keeps its age.
    for (const bool world : {true, false}) {
        Slot slot;
        slot.transform.translation = {10.0f, 0.0f, 0.0f};
        const std::size_t p = slot.Add(0.0f, {0.0f, 0.0f, 0.0f});
        if (world) slot.Set().spawnTransform[p].translation = {10.0f, 0.0f, 0.0f};
        slot.Set().age[p] = 12.0f;
        slot.SetAttractors({{0.1f, 0.0f, 0.0f}, {0.0f, 0.1f, 0.0f}, {0.0f, 0.0f, 0.0f}}, {1.0f, 1.0f, 1.0f},
                           {0.0f, 0.0f, 0.0f});
        slot.definitions[1].black_hole = slot.definitions[2].black_hole = true;
        slot.Run(Member(world, false, false, false));
        ExpectNear(slot.Set().position[p], {0.0f, 0.1f, 0.0f}, 1e-6f, world ? "world" : "emitter");
        EXPECT_EQ(slot.Set().age[p], 12.0f);
    }
}

TEST(VFXUpdateKernels, EachSpaceWritesItsBoundsAndAnEmptySlotKeepsThem) {
    // Emitter space: the particles' box in emitter coordinates, each grown by its size.
    Slot emitter;
    emitter.transform.translation = {100.0f, 0.0f, 0.0f};
    emitter.Add(0.0f, {1.0f, 2.0f, 3.0f});
    emitter.Add(0.0f, {-1.0f, 0.0f, 5.0f});
    emitter.Run(Member(false, false, false, false));
    ExpectNear(emitter.bounds.minimum, {-1.25f, -0.25f, 2.75f}, 0.0f, "emitter min");
    ExpectNear(emitter.bounds.maximum, {1.25f, 2.25f, 5.25f}, 0.0f, "emitter max");
    EXPECT_EQ(emitter.bounds.worldSpace, 0);

    // World space: the emitter's origin and the one particle's world position, grown by its size.
    Slot world;
    world.transform.translation = {10.0f, 0.0f, 0.0f};
    const std::size_t p = world.Add(0.0f, {0.0f, 1.0f, 0.0f});
    world.Set().spawnTransform[p].translation = {20.0f, 0.0f, 0.0f};
    world.Run(Member(true, false, false, false));
    ExpectNear(world.bounds.minimum, {9.75f, -0.25f, -0.25f}, 0.0f, "world min");
    ExpectNear(world.bounds.maximum, {20.25f, 1.25f, 0.25f}, 0.0f, "world max");
    EXPECT_EQ(world.bounds.worldSpace, 1);

    // No live particles (or no emitter transform): the record stays as it was.
    world.Set().count = 0;
    world.bounds.minimum = {7.0f, 7.0f, 7.0f};
    world.Run(Member(true, false, false, false));
    EXPECT_EQ(world.bounds.minimum.x, 7.0f);
    world.Set().count = 1;
    world.runtime.GetEmitterTable().transform[0] = nullptr;
    world.Run(Member(true, false, false, false));
    EXPECT_EQ(world.bounds.minimum.x, 7.0f);
}

// The update job runs the chosen kernel: a new world-space particle starts at its spawn frame's origin,
// carries the force of its spawn turned into that frame, and moves in that frame.
TEST(VFXUpdateKernels, TheUpdateJobMovesNewParticlesInTheirSpawnFrame) {
    Slot slot;
    slot.Set().count = 0;
    slot.behaviour.emitRate = TimelineProperty<float>(10.0f);
    slot.behaviour.emitRate.Bake();
    slot.behaviour.emitSpeed.Bake();
    slot.behaviour.particleSize.Bake();
    slot.behaviour.dragFactor.Bake();
    slot.behaviour.flags = QV::kVFXBehaviourUseWorldSpace;
    slot.behaviour.forceVector = {0.0f, -1.0f, 0.0f};
    slot.transform.rotation = kQuarterZ;
    slot.transform.translation = {5.0f, 0.0f, 0.0f};
    slot.inverse = kQuarterZInverse;
    QV::VFXBehaviourUpdateArgs args;
    args.behaviour = &slot.behaviour;
    args.step = 0.01f;  // the first frame spawns one (accumulator 1 + 0.1)
    slot.runtime.GetEmitterTable().CaptureEmitters();
    slot.runtime.RunUpdate(args);
    slot.runtime.GetEmitterTable().PublishBounds();
    QV::VFXParticleSet& set = slot.Set();
    ASSERT_EQ(set.count, 1);
    ExpectNear(set.spawnForce[0], {-1.0f, 0.0f, 0.0f}, 1e-6f, "the force in the spawn frame");
    EXPECT_GT(set.stepTime[0], 0.0f);
    // A point shape emits along the spawn frame's Z at the emit speed; the carried force pulls along the
    // frame's -X.
    const float t = set.stepTime[0];
    const float speed = set.velocity[0].z;
    EXPECT_GT(speed, 0.0f);
    ExpectNear(set.position[0], {-0.5f * t * t, 0.0f, speed * t}, 1e-5f, "moved in the spawn frame");
    EXPECT_EQ(slot.bounds.worldSpace, 1);
    EXPECT_NEAR(slot.bounds.maximum.x, 5.0f + set.size[0], 1e-5f) << "the emitter's origin is in the box";
}

}  // namespace qv_update_kernel_test

// ---- The matrix a particle's secondary effect follows -------------------------------------------------

namespace qv_update_kernel_test {

void ExpectRows(const qvM34& m, const qvV3& x, const qvV3& y, const qvV3& z, const qvV3& t, const char* what) {
    // The degree sine's series gives 0.99984 for a quarter turn, so even the three turns by 0 shrink the
    // rows a little.
    ExpectNear({m.m[0][0], m.m[0][1], m.m[0][2]}, x, 6e-4f, what);
    ExpectNear({m.m[1][0], m.m[1][1], m.m[1][2]}, y, 6e-4f, what);
    ExpectNear({m.m[2][0], m.m[2][1], m.m[2][2]}, z, 6e-4f, what);
    ExpectNear({m.m[3][0], m.m[3][1], m.m[3][2]}, t, 1e-6f, what);
}

TEST(VFXSecondaryPlacement, TheMatrixFacesAlongTheVelocityAtTheWorldPositionTurnedByTheParticlesAngles) {
    Slot slot;
    QV::VFXParticleSet& set = slot.Set();
    const std::size_t p = slot.Add(0.0f);
    QV::VFXTransform frame;
    frame.translation = {1.0f, 2.0f, 3.0f};
    const qvV3 at{4.0f, 5.0f, 6.0f};

    struct Case {
        const char* what;
        qvV3 velocity, rotation, x, y, z;
    } const cases[] = {
        // Straight up has no side from (0, 1, 0) x Z: the fallback axis.
        {"up", {0, 3, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {"along +Z", {0, 0, 2}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        // A quarter turn about Y applied first: the rows of that rotation.
        {"along +Z turned about Y", {0, 0, 2}, {0, 90, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        // At rest: Z falls back to (1, 0, 0), X = (0, 1, 0) x Z, Y = Z x X.
        {"at rest", {0, 0, 0}, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        set.rotation[p] = c.rotation;
        qv_VFX_PlaceSecondaryEffect(set, static_cast<std::int32_t>(p), c.velocity, at, frame);
        ExpectRows(set.secondaryMatrix[p], c.x, c.y, c.z, {5.0f, 7.0f, 9.0f}, c.what);
    }
    // The frame's rotation takes the position to the world as well.
    frame.rotation = kQuarterZ;
    set.rotation[p] = {0, 0, 0};
    qv_VFX_PlaceSecondaryEffect(set, static_cast<std::int32_t>(p), {0, 0, 1}, {1, 0, 0}, frame);
    ExpectNear({set.secondaryMatrix[p].m[3][0], set.secondaryMatrix[p].m[3][1], set.secondaryMatrix[p].m[3][2]},
               {1.0f, 3.0f, 3.0f}, 1e-5f, "turned position");
}

TEST(VFXSecondaryPlacement, OnlyTheSecondaryMembersWriteTheMatrixWithTheMovedParticle) {
    for (const bool world : {true, false}) {
        Slot slot;
        slot.transform.translation = {10.0f, 0.0f, 0.0f};
        QV::VFXParticleSet& set = slot.Set();
        const std::size_t p = slot.Add(1.0f, {0, 0, 0}, {0, 0, 2});
        set.spawnTransform[p] = slot.transform;
        set.secondaryMatrix[p] = qvM34{};
        slot.Run(Member(world, false, false, false));
        EXPECT_EQ(set.secondaryMatrix[p].m[2][2], 0.0f) << "a member without a secondary effect leaves it";
        set.position[p] = {0, 0, 0};
        slot.Run(Member(world, true, false, false));
        // Moved by one step to (0, 0, 2) in the frame, which sits 10 along X in the world.
        ExpectRows(set.secondaryMatrix[p], {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10.0f, 0.0f, 2.0f}, world ? "world" : "emitter");
    }
}

}  // namespace qv_update_kernel_test
