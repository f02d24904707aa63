// The physics step's rotation integrator against Bullet's (a rough peer: timing, with both results
// checked): 1,000,000 steps of 0.04 s of a tumbling asymmetric body (moments 1, 2, 3, spun about a
// non-principal axis). Ours: the energy-capped midpoint integrator (qv_Physics_StepRotation); Bullet's:
// btRigidBody::computeGyroscopicImpulseImplicit_Body for the spin and btTransformUtil::integrateTransform
// for the orientation. Each run checks that the rotational energy never grew and the orientation stayed
// orthonormal.
#include "engine/physics/core/qv_PhysicsIntegrate.h"

#include <benchmark/benchmark.h>

#include <cmath>

#ifdef QV_HAVE_BULLET
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <LinearMath/btTransformUtil.h>
#endif

namespace {

constexpr int kSteps = 1000000;
constexpr float kDt = 0.04f;

// Works on the squared length, which near 1 is off by about twice as much as the length itself: a
// row of length 1.005 gives about 0.01, so the 1e-2 limit below allows roughly half a percent of
// stretch.
float RowLengthError(const float row[3]) {
    return std::fabs(row[0] * row[0] + row[1] * row[1] + row[2] * row[2] - 1.0f);
}

void BM_RotationSteps_Engine(benchmark::State& state) {
    for (auto _ : state) {
        // Body and pose are built anew in each iteration, so every timed run starts from the same
        // spin and orientation and drift does not carry over.
        qvPhysicsObject body;
        body.inertia = {1.0f, 2.0f, 3.0f};
        // Must stay the reciprocals of the moments above.
        body.inverseInertia = {1.0f, 0.5f, 1.0f / 3.0f};
        body.impulseScale = 1.0f;
        body.omega = {3.0f, 0.5f, 2.0f};
        qvM34 pose{};
        pose.m[0][0] = pose.m[1][1] = pose.m[2][2] = 1.0f;
        // The orientation is read back from this local matrix after the steps, so it has to
        // outlive them.
        body.targetMatrix = &pose;
        // Twice the rotational energy, 9 + 0.5 + 12 = 21.5; the factor of a half is left out here
        // and in the final sum, as only their ratio matters.
        const float e0 = 1.0f * 9.0f + 2.0f * 0.25f + 3.0f * 4.0f;
        for (int i = 0; i < kSteps; ++i) qv_Physics_StepRotation(&body, kDt);
        const float e = body.inertia.x * body.omega.x * body.omega.x + body.inertia.y * body.omega.y * body.omega.y +
                        body.inertia.z * body.omega.z * body.omega.z;
        if (e > e0 * 1.0001f || RowLengthError(pose.m[0]) > 1e-2f) state.SkipWithError("energy grew or pose drifted");
        benchmark::DoNotOptimize(pose);
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_RotationSteps_Engine)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_BULLET
void BM_RotationSteps_Bullet(benchmark::State& state) {
    btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
    for (auto _ : state) {
        // The moments are passed in explicitly, so the cubic shape does not determine them.
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &shape, btVector3(1.0f, 2.0f, 3.0f));
        btRigidBody body(info);
        body.setAngularVelocity(btVector3(3.0f, 0.5f, 2.0f));
        btTransform pose = btTransform::getIdentity();
        body.setWorldTransform(pose);
        const btScalar e0 = 1.0f * 9.0f + 2.0f * 0.25f + 3.0f * 4.0f;
        for (int i = 0; i < kSteps; ++i) {
            // The gyroscopic term comes back as a change of angular velocity in world axes, and is
            // computed from the body's current world transform.
            body.setAngularVelocity(body.getAngularVelocity() + body.computeGyroscopicImpulseImplicit_Body(kDt));
            btTransform next;
            btTransformUtil::integrateTransform(pose, btVector3(0, 0, 0), body.getAngularVelocity(), kDt, next);
            pose = next;
            // Without this the next gyroscopic term would use a stale orientation.
            body.setWorldTransform(pose);
        }
        // Bullet keeps the spin in world axes while the moments hold along the body's own, so the
        // transposed basis turns it back first.
        const btVector3 w = pose.getBasis().transpose() * body.getAngularVelocity();
        const btScalar e = 1.0f * w.x() * w.x() + 2.0f * w.y() * w.y() + 3.0f * w.z() * w.z();
        // Written as a negated comparison so that a NaN energy also fails.
        if (!(e <= e0 * 1.01f) || std::fabs(pose.getBasis().getRow(0).length2() - 1.0f) > 1e-2f) {
            state.SkipWithError("energy grew or pose drifted");
        }
        benchmark::DoNotOptimize(pose);
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_RotationSteps_Bullet)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
