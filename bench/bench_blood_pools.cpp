// The wheels' pool query: the decal manager's FindBloodPool over 5,000 blood pools on a 2,000-unit level
// (its 30-unit grid), against the nearest query of boost::geometry::index::rtree over the same pool
// centres followed by the same reach test (nearer than the radius + 3). Both sides answer the same 10,000
// random queries; the result is how many found a pool and the sum of the found centres' coordinates.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/graphics/data/decal/qv_DecalPools.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/view/decals/CDecalManager.h"
#include "qv_BenchCheck.h"

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using Point = bg::model::point<float, 3, bg::cs::cartesian>;

constexpr int kPools = 5000;
constexpr int kQueries = 10000;
constexpr float kSide = 2000.0f;
constexpr float kQueryRadius = 1.0f;
constexpr float kReach = kQueryRadius + CDecalManager::kFindMargin;

struct Answer {
    int found = 0;
    double sum = 0.0;
};

// The level, the manager with its pools, and the queries, made once.
struct Fixture {
    Fixture() {
        qv_ModelRenderBuffers_Install();
        level = std::make_unique<QV::Lump>("level");
        // The decal queries keep to the lumps of the level's group.
        auto* floor = new QV::Lump("floor");
        floor->ownerType = kQvGroupLevel;
        QV::Model* quad = qv_Model_CreateQuad("floor", 0, 1.0f, kSide, kSide, nullptr);
        floor->SetObject(quad);
        quad->Release();
        level->AppendChild(floor);
        manager = std::make_unique<CDecalManager>();
        manager->LoadLevelResources(nullptr);
        // The decal service's pool geometry, grown to hold every pool.
        while (static_cast<int>(manager->GetDecalPools()->trianglePool.size()) < kPools)
            manager->GetDecalPools()->CreateTrianglePool();
        manager->SetLump(level.get());
        std::mt19937 random(2024);
        std::uniform_real_distribution<float> across(-kSide * 0.45f, kSide * 0.45f);
        // A pool too near another is refused; a floor the queries never find refuses every one, which must
        // stop the program rather than spin.
        for (int tries = 0; static_cast<int>(centres.size()) < kPools; ++tries) {
            QV_BENCH_CHECK(tries < 10 * kPools, "the floor takes the pools");
            const qvV3 at{across(random), 0.5f, across(random)};
            if (manager->StartPool(at, 2.0f, 0)) centres.push_back(at);
        }
        for (int i = 0; i < kQueries; ++i) queries.push_back({across(random), 0.0f, across(random)});
    }
    ~Fixture() {
        manager->Reset();
        manager->SetLump(nullptr);
        manager.reset();
        level.reset();
        qv_ModelRenderBuffers_Uninstall();
    }
    std::unique_ptr<QV::Lump> level;
    std::unique_ptr<CDecalManager> manager;
    std::vector<qvV3> centres;
    std::vector<qvV3> queries;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

Answer Expected() {
    // Every pair measured: the nearest centre within reach, the same rule both sides follow.
    static const Answer answer = [] {
        Answer a;
        const Fixture& f = Shared();
        for (const qvV3& q : f.queries) {
            float best = kReach;
            const qvV3* nearest = nullptr;
            for (const qvV3& c : f.centres) {
                const float d = std::sqrt((q.x - c.x) * (q.x - c.x) + (q.y - c.y) * (q.y - c.y) + (q.z - c.z) * (q.z - c.z));
                if (d < best) {
                    best = d;
                    nearest = &c;
                }
            }
            if (nearest) {
                ++a.found;
                a.sum += static_cast<double>(nearest->x) + nearest->y + nearest->z;
            }
        }
        return a;
    }();
    return answer;
}

void Check(const Answer& got) {
    const Answer expected = Expected();
    QV_BENCH_CHECK_EQ(got.found, expected.found, "queries that found a pool");
    QV_BENCH_CHECK(std::fabs(got.sum - expected.sum) < 1e-3, "sum of the found centres");
}

void BM_BloodPoolQuery_Engine(benchmark::State& bench) {
    Fixture& f = Shared();
    Answer answer;
    for (auto _ : bench) {
        answer = {};
        for (const qvV3& q : f.queries) {
            qvV3 at{};
            float radius = 0.0f;
            if (f.manager->FindBloodPool(q, kQueryRadius, &at, &radius, nullptr)) {
                ++answer.found;
                answer.sum += static_cast<double>(at.x) + at.y + at.z;
            }
        }
        benchmark::DoNotOptimize(answer);
    }
    Check(answer);
    bench.SetItemsProcessed(bench.iterations() * kQueries);
}
BENCHMARK(BM_BloodPoolQuery_Engine)->Unit(benchmark::kMicrosecond);

void BM_BloodPoolQuery_BoostRtree(benchmark::State& bench) {
    Fixture& f = Shared();
    bgi::rtree<Point, bgi::quadratic<16>> tree;
    for (const qvV3& c : f.centres) tree.insert(Point(c.x, c.y, c.z));
    Answer answer;
    std::vector<Point> nearest;
    for (auto _ : bench) {
        answer = {};
        for (const qvV3& q : f.queries) {
            nearest.clear();
            const Point p(q.x, q.y, q.z);
            tree.query(bgi::nearest(p, 1), std::back_inserter(nearest));
            if (!nearest.empty() && bg::distance(p, nearest[0]) < kReach) {
                ++answer.found;
                answer.sum += static_cast<double>(bg::get<0>(nearest[0])) + bg::get<1>(nearest[0]) + bg::get<2>(nearest[0]);
            }
        }
        benchmark::DoNotOptimize(answer);
    }
    Check(answer);
    bench.SetItemsProcessed(bench.iterations() * kQueries);
}
BENCHMARK(BM_BloodPoolQuery_BoostRtree)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
