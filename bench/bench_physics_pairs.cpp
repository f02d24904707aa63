// Continuous body-pair tests: when, within one step, does a moving body first touch a resting one? Box
// against box, capsule against box and sphere against a convex hull, 256 straight motions each (a start
// 3 units away in a random direction, an end through the other body with a random sideways offset).
// The engine answers through qv_PhysColl_ObjectPair (the first contact's fraction); Bullet through
// btGjkConvexCast and btContinuousConvexCollision on the same shapes (margins kept inside boxes, a token
// one on the hull). Each side then checks its fractions against a reference found by sampling the motion
// finely with the engine's static overlap test: the hits must agree and the fractions lie within 0.02 of
// the reference, for all but a few grazing motions.
#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormPair.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/collision/qv_CollideBodies.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "qv_BenchCheck.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <btBulletCollisionCommon.h>
#endif

namespace {

constexpr int kMotions = 256;
constexpr int kReferenceSamples = 2000;
constexpr float kAgreement = 0.02f;
constexpr int kHullPoints = 20;

enum PairKind { kBoxBox, kCapsuleBox, kSphereHull };
const char* const kPairNames[] = {"box_box", "capsule_box", "sphere_hull"};

struct Motion {
    qvV3 from;
    qvV3 to;
};

std::vector<Motion> Motions(int seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> side(-0.8f, 0.8f);
    std::vector<Motion> motions;
    for (int i = 0; i < kMotions; ++i) {
        qvV3 d{normal(rng), normal(rng), normal(rng)};
        d.Normalise();
        const qvV3 from{3.0f * d.x, 3.0f * d.y, 3.0f * d.z};
        const qvV3 to{-1.0f * d.x + side(rng), -1.0f * d.y + side(rng), -1.0f * d.z + side(rng)};
        motions.push_back({from, to});
    }
    return motions;
}

std::vector<qvV3> HullPoints() {
    std::mt19937 rng(7u);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<qvV3> points;
    for (int i = 0; i < kHullPoints; ++i) {
        qvV3 v{normal(rng), normal(rng), normal(rng)};
        v.Normalise();
        points.push_back({0.6f * v.x, 0.6f * v.y, 0.6f * v.z});
    }
    return points;
}

// The resting body's form and the moving body's form of each pair.
qvForm* RestingForm(PairKind kind) {
    if (kind == kSphereHull) {
        const std::vector<qvV3> points = HullPoints();
        qvForm* form = qv_Form_New(QV_FORM_POLYHEDRON, kHullPoints, 0, 0);
        for (int i = 0; i < kHullPoints; ++i) form->poly.points[i] = points[static_cast<std::size_t>(i)];
        return form;
    }
    return qv_Form_CreateBoxFromBounds({{-0.5f, -0.4f, -0.6f}, {0.5f, 0.4f, 0.6f}});
}

qvForm* MovingForm(PairKind kind) {
    switch (kind) {
        case kBoxBox:
            return qv_Form_CreateBoxFromBounds({{-0.3f, -0.3f, -0.3f}, {0.3f, 0.3f, 0.3f}});
        case kCapsuleBox: {
            qvForm* form = qv_Form_New(QV_FORM_TICTAC);
            form->tictac.radius = 0.25f;
            form->tictac.end0 = {0.0f, -0.4f, 0.0f};
            form->tictac.end1 = {0.0f, 0.4f, 0.0f};
            return form;
        }
        default: {
            qvForm* form = qv_Form_New(QV_FORM_SPHERE);
            form->sphere.radius = 0.4f;
            return form;
        }
    }
}

// Two bodies of the engine: A rests at the origin, B moves along a motion within one step.
struct EnginePair {
    std::unique_ptr<QV::Lump> lumpA;
    std::unique_ptr<QV::Lump> lumpB;
    qvForm* formA = nullptr;
    qvForm* formB = nullptr;

    explicit EnginePair(PairKind kind)
        : lumpA(std::make_unique<QV::Lump>("a")), lumpB(std::make_unique<QV::Lump>("b")) {
        formA = RestingForm(kind);
        formB = MovingForm(kind);
        Attach(lumpA.get(), formA);
        Attach(lumpB.get(), formB);
        A()->inverseMass = 0.5f;
        B()->inverseMass = 1.0f;
    }
    ~EnginePair() {
        qv_Lump_DestroyPhysics(lumpA.get(), true);
        qv_Lump_DestroyPhysics(lumpB.get(), true);
    }
    static void Attach(QV::Lump* lump, qvForm* form) {
        qv_Form_UpdateDerived(form);
        qvShape* shape = qv_Shape_CreateFromForm(form);
        form->Release();
        shape->UpdateBounds(false);
        qv_Lump_CreatePhysicsForShape(lump, shape);
        shape->Release();
    }
    qvPhysicsObject* A() const { return lumpA->physicsObject; }
    qvPhysicsObject* B() const { return lumpB->physicsObject; }

    // The first contact's fraction, or 2 when the bodies do not meet within the step.
    float FirstFraction(const Motion& m) {
        qvPhysicsObject* b = B();
        qv_M34_SetIdentity(&b->worldMatrix);
        b->worldMatrix.m[3][0] = m.from.x;
        b->worldMatrix.m[3][1] = m.from.y;
        b->worldMatrix.m[3][2] = m.from.z;
        *b->targetMatrix = b->worldMatrix;
        b->targetMatrix->m[3][0] = m.to.x;
        b->targetMatrix->m[3][1] = m.to.y;
        b->targetMatrix->m[3][2] = m.to.z;
        b->stateFlags = 0;
        A()->stateFlags = 0;
        const int n = qv_PhysColl_ObjectPair(A(), b, rows, 0);
        float first = 2.0f;
        for (int i = 0; i < n; ++i) first = std::min(first, rows[i].fraction);
        return first > 1.0f && first < 2.0f ? 1.0f : first;
    }

    // The reference: the first of many evenly spaced fractions at which the two forms overlap.
    float SampledFraction(const Motion& m) const {
        qvM34 placement;
        qv_M34_SetIdentity(&placement);
        for (int k = 0; k <= kReferenceSamples; ++k) {
            const float t = static_cast<float>(k) / kReferenceSamples;
            placement.m[3][0] = m.from.x + t * (m.to.x - m.from.x);
            placement.m[3][1] = m.from.y + t * (m.to.y - m.from.y);
            placement.m[3][2] = m.from.z + t * (m.to.z - m.from.z);
            if (qv_Form_Intersects(*formA, *formB, placement)) return t;
        }
        return 2.0f;
    }

    qvPhysicsContact rows[kQvPhysContactRows] = {};
};

struct PhysicsSetUp {
    PhysicsSetUp() {
        qv_Physics_Init();
        qv_DynController_Setup();
        qv_DynCallback_CreatePools();
        qv_DynCallbackRegistry_Create();
    }
    ~PhysicsSetUp() {
        qv_DynCallbackRegistry_Destroy();
        qv_DynCallback_DestroyPools();
        qv_DynController_Shutdown();
        qv_Physics_Shutdown();
    }
};

// Every side must find the same hits as the reference, at fractions within kAgreement of it, for all but
// a few grazing motions (a path that passes within the contact skin counts for the engine only).
void CheckFractions(const std::vector<float>& got, const std::vector<float>& reference, const char* side) {
    int agree = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const bool hit = got[i] <= 1.0f;
        const bool expected = reference[i] <= 1.0f;
        if (hit == expected && (!hit || std::fabs(got[i] - reference[i]) <= kAgreement)) ++agree;
    }
    QV_BENCH_CHECK_EQ(agree * 100 >= static_cast<int>(got.size()) * 97, true,
                      std::string(side) + " agrees with the sampled reference on " + std::to_string(agree) + " of " +
                          std::to_string(got.size()) + " motions");
}

std::vector<float> Reference(PairKind kind, const std::vector<Motion>& motions) {
    EnginePair pair(kind);
    std::vector<float> out;
    for (const Motion& m : motions) out.push_back(pair.SampledFraction(m));
    return out;
}

void BM_PairSweep_Engine(benchmark::State& state) {
    const PairKind kind = static_cast<PairKind>(state.range(0));
    PhysicsSetUp physics;
    qv_Physics_SetCollisionMargin(0.0f);
    const std::vector<Motion> motions = Motions(11 + state.range(0));
    const std::vector<float> reference = Reference(kind, motions);
    EnginePair pair(kind);
    std::vector<float> got(motions.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < motions.size(); ++i) got[i] = pair.FirstFraction(motions[i]);
        benchmark::DoNotOptimize(got.data());
    }
    CheckFractions(got, reference, "engine");
    state.SetLabel(kPairNames[kind]);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(motions.size()));
}
BENCHMARK(BM_PairSweep_Engine)->Arg(kBoxBox)->Arg(kCapsuleBox)->Arg(kSphereHull);

#ifdef QV_HAVE_BULLET
std::unique_ptr<btConvexShape> BulletShape(PairKind kind, bool resting) {
    std::unique_ptr<btConvexShape> shape;
    if (resting) {
        if (kind == kSphereHull) {
            auto hull = std::make_unique<btConvexHullShape>();
            for (const qvV3& p : HullPoints()) hull->addPoint(btVector3(p.x, p.y, p.z), false);
            hull->recalcLocalAabb();
            shape = std::move(hull);
        } else {
            shape = std::make_unique<btBoxShape>(btVector3(0.5f, 0.4f, 0.6f));
        }
    } else {
        switch (kind) {
            case kBoxBox:
                shape = std::make_unique<btBoxShape>(btVector3(0.3f, 0.3f, 0.3f));
                break;
            case kCapsuleBox:
                shape = std::make_unique<btCapsuleShape>(0.25f, 0.8f);
                break;
            default:
                shape = std::make_unique<btSphereShape>(0.4f);
                break;
        }
    }
    // Boxes keep their margin inside their extents and spheres and capsules have it as their radius, so
    // their surfaces are the engine's; a hull's margin grows it, so the hull gets a token one (the casts
    // need a margin above 0).
    if (resting && kind == kSphereHull) shape->setMargin(0.001f);
    return shape;
}

template <class Cast>
void BulletSweep(benchmark::State& state, const char* side) {
    const PairKind kind = static_cast<PairKind>(state.range(0));
    std::vector<float> reference;
    const std::vector<Motion> motions = Motions(11 + state.range(0));
    {
        PhysicsSetUp physics;
        reference = Reference(kind, motions);
    }
    const std::unique_ptr<btConvexShape> a = BulletShape(kind, true);
    const std::unique_ptr<btConvexShape> b = BulletShape(kind, false);
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver penetration;
    btTransform at_origin;
    at_origin.setIdentity();
    std::vector<float> got(motions.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < motions.size(); ++i) {
            btTransform from, to;
            from.setIdentity();
            to.setIdentity();
            from.setOrigin(btVector3(motions[i].from.x, motions[i].from.y, motions[i].from.z));
            to.setOrigin(btVector3(motions[i].to.x, motions[i].to.y, motions[i].to.z));
            btConvexCast::CastResult result;
            Cast cast(b.get(), a.get(), &simplex, &penetration);
            got[i] = cast.calcTimeOfImpact(from, to, at_origin, at_origin, result)
                         ? static_cast<float>(result.m_fraction)
                         : 2.0f;
        }
        benchmark::DoNotOptimize(got.data());
    }
    CheckFractions(got, reference, side);
    state.SetLabel(kPairNames[kind]);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(motions.size()));
}

// btGjkConvexCast takes no penetration solver: the same call shape through a small adapter.
struct GjkCast : btGjkConvexCast {
    GjkCast(const btConvexShape* a, const btConvexShape* b, btVoronoiSimplexSolver* simplex,
            btGjkEpaPenetrationDepthSolver*)
        : btGjkConvexCast(a, b, simplex) {}
};
struct ContinuousCast : btContinuousConvexCollision {
    ContinuousCast(const btConvexShape* a, const btConvexShape* b, btVoronoiSimplexSolver* simplex,
                   btGjkEpaPenetrationDepthSolver* penetration)
        : btContinuousConvexCollision(a, b, simplex, penetration) {}
};

void BM_PairSweep_BulletGjkConvexCast(benchmark::State& state) { BulletSweep<GjkCast>(state, "btGjkConvexCast"); }
void BM_PairSweep_BulletContinuousConvexCollision(benchmark::State& state) {
    BulletSweep<ContinuousCast>(state, "btContinuousConvexCollision");
}
BENCHMARK(BM_PairSweep_BulletGjkConvexCast)->Arg(kBoxBox)->Arg(kCapsuleBox)->Arg(kSphereHull);
BENCHMARK(BM_PairSweep_BulletContinuousConvexCollision)->Arg(kBoxBox)->Arg(kCapsuleBox)->Arg(kSphereHull);
#endif

}  // namespace

BENCHMARK_MAIN();
