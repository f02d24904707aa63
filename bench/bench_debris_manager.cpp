// The debris manager's step at scale: 5,000 filed pieces, all due for their once-a-second test, against 16
// observers (vehicles) that are all too far to see any of them, the worst case of the specified linear
// scan (every piece against every observer). Its items refuse removal, so every step does the same work.
// The peer does the same perception test with boost::geometry::index::rtree: the observers in an R-tree,
// each piece asking for the observers within its perception radius (sqrt(strength / threshold)), with the
// exact squared-distance test on what the box query returns. Both sides check that no piece was perceived.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/rules/debris/CDebrisManager.h"

namespace {

constexpr int kBenchPieces = 5000;
constexpr int kBenchObservers = 16;
constexpr float kBenchStrength = 0.1f;
constexpr std::int32_t kBenchStart = 1000;

// Pieces on a grid of 5 m, observers on a ring 10 km away.
std::array<float, 3> PiecePosition(int i) {
    return {static_cast<float>(i % 100) * 5.0f, 0.0f, static_cast<float>(i / 100) * 5.0f};
}
qvM34 ObserverMatrix(int i) {
    qvM34 matrix{};
    const float angle = static_cast<float>(i) * 0.3926991f;
    matrix.m[3][0] = 10000.0f * std::cos(angle);
    matrix.m[3][2] = 10000.0f * std::sin(angle);
    return matrix;
}

class BenchItem final : public IDebrisItem {
public:
    BenchItem() {
        for (int i = 0; i < kBenchPieces; ++i) positions.push_back(PiecePosition(i));
    }
    void Release(DebrisKey) override {}
    bool MayRemove(DebrisKey) override {
        ++asked;
        return false;
    }
    void Restore(DebrisKey) override {}
    const float* GetPosition(DebrisKey key) override { return positions[key].data(); }
    bool Describe(DebrisKey, std::uint32_t*, const std::uint8_t**) override { return false; }
    void ReplayForwards(DebrisKey, const std::uint8_t*, std::uint32_t) override {}
    void ReplayBackwards(DebrisKey) override {}

    std::vector<std::array<float, 3>> positions;
    std::int64_t asked = 0;
};

class BenchObserver final : public IDebrisObserver {
public:
    explicit BenchObserver(int i) : matrix(ObserverMatrix(i)) {}
    qvM34 GetDebrisObserverMatrix() override { return matrix; }
    qvM34 matrix;
};

void BM_DebrisUpdate_Engine(benchmark::State& state) {
    BenchItem item;
    std::vector<BenchObserver> observers;
    for (int i = 0; i < kBenchObservers; ++i) observers.emplace_back(i);
    qv_Time_SetMechanicsMs(kBenchStart);
    CDebrisManager manager(0);
    for (auto& observer : observers) manager.AddObserver(&observer);
    for (int i = 0; i < kBenchPieces; ++i) manager.Add(kBenchStrength, &item, static_cast<DebrisKey>(i));
    std::int32_t now = kBenchStart + CDebrisManager::kLifetimeMs;
    for (auto _ : state) {
        qv_Time_SetMechanicsMs(now);
        manager.Update();
        now += CDebrisManager::kTestPeriodMs;
    }
    // Nobody saw a piece: every piece was asked once per step, and all are still filed.
    QV_BENCH_CHECK_EQ(item.asked, static_cast<std::int64_t>(state.iterations()) * kBenchPieces, "pieces asked");
    QV_BENCH_CHECK_EQ(manager.GetFiledCount(), static_cast<std::size_t>(kBenchPieces), "pieces filed");
    state.SetItemsProcessed(state.iterations() * kBenchPieces);
    qv_Time_ResetMechanicsState();
}
BENCHMARK(BM_DebrisUpdate_Engine)->Unit(benchmark::kMicrosecond);

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using Point = bg::model::point<float, 3, bg::cs::cartesian>;
using Box = bg::model::box<Point>;

void BM_DebrisUpdate_BoostRtree(benchmark::State& state) {
    BenchItem item;
    bgi::rtree<Point, bgi::quadratic<16>> tree;
    for (int i = 0; i < kBenchObservers; ++i) {
        const qvM34 matrix = ObserverMatrix(i);
        tree.insert(Point(matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]));
    }
    const float radius = std::sqrt(kBenchStrength / CDebrisManager::kPerceptionThreshold);
    std::vector<Point> found;
    std::int64_t perceived = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBenchPieces; ++i) {
            const float* p = item.GetPosition(static_cast<DebrisKey>(i));
            const Box box(Point(p[0] - radius, p[1] - radius, p[2] - radius), Point(p[0] + radius, p[1] + radius, p[2] + radius));
            found.clear();
            tree.query(bgi::intersects(box), std::back_inserter(found));
            bool seen = false;
            for (const Point& o : found) {
                const float x = bg::get<0>(o) - p[0], y = bg::get<1>(o) - p[1], z = bg::get<2>(o) - p[2];
                if (CDebrisManager::kPerceptionThreshold <= kBenchStrength / (x * x + y * y + z * z)) {
                    seen = true;
                    break;
                }
            }
            if (seen) ++perceived;
            else item.MayRemove(static_cast<DebrisKey>(i));
        }
        benchmark::DoNotOptimize(perceived);
    }
    QV_BENCH_CHECK_EQ(perceived, std::int64_t{0}, "pieces perceived");
    state.SetItemsProcessed(state.iterations() * kBenchPieces);
}
BENCHMARK(BM_DebrisUpdate_BoostRtree)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
