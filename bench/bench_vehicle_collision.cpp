// Vehicle collision records: building the record (contact patch ordered around the normal, thinned, with
// its plane, area and edges) from 100,000 reports of 32 points each, against Boost.Geometry's convex hull
// of the same points projected onto the patch plane. Both sides produce an ordered outline; the points lie
// on circles (in convex position), so both keep all 32 of every report, which each side checks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include "bench/qv_BenchCheck.h"
#include "game/vehicles/damage/VehicleCollision.h"

namespace {

constexpr int kBenchReports = 100000;
constexpr int kBenchPoints = 32;

// Each report: 32 points at distinct random angles on a circle of random radius and centre in the xz
// plane (the contact plane of the normal (0, 1, 0)), in random order.
struct ReportSet {
    ReportSet() {
        std::mt19937 rng(112);
        std::uniform_real_distribution<float> centre(-1.0f, 1.0f);
        std::uniform_real_distribution<float> radius(0.2f, 1.0f);
        std::vector<float> angles(kBenchPoints);
        points.reserve(static_cast<std::size_t>(kBenchReports) * kBenchPoints);
        for (int r = 0; r < kBenchReports; ++r) {
            const float cx = centre(rng), cz = centre(rng), rr = radius(rng);
            // Evenly spread angles with a random start and a random order: distinct and far enough apart
            // that none is thinned away.
            const float start = centre(rng) * 3.14159265f;
            for (int i = 0; i < kBenchPoints; ++i) angles[static_cast<std::size_t>(i)] = start + 6.2831853f * static_cast<float>(i) / kBenchPoints;
            std::shuffle(angles.begin(), angles.end(), rng);
            for (float a : angles) points.push_back({cx + rr * std::cos(a), 0.0f, cz + rr * std::sin(a)});
        }
    }
    const qvV3* Report(int r) const { return points.data() + static_cast<std::ptrdiff_t>(r) * kBenchPoints; }
    std::vector<qvV3> points;
};

const ReportSet& Reports() {
    static ReportSet set;
    return set;
}

void BM_CollisionPatch_Engine(benchmark::State& state) {
    const ReportSet& set = Reports();
    VehicleCollisionReport report;
    report.normal = {0.0f, 1.0f, 0.0f};
    report.force = 1000.0f;
    report.count = kBenchPoints;
    VehicleCollisionRecord record;
    std::int64_t kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (int r = 0; r < kBenchReports; ++r) {
            report.points = set.Report(r);
            VehicleCollision_Init(&record, nullptr, report);
            kept += record.pointCount;
            benchmark::DoNotOptimize(record.edges.data());
        }
    }
    QV_BENCH_CHECK_EQ(kept, static_cast<std::int64_t>(kBenchReports) * kBenchPoints, "outline points kept");
    state.SetItemsProcessed(state.iterations() * kBenchReports);
}
BENCHMARK(BM_CollisionPatch_Engine)->Unit(benchmark::kMillisecond);

void BM_CollisionPatch_BoostHull(benchmark::State& state) {
    namespace bg = boost::geometry;
    using Point = bg::model::d2::point_xy<float>;
    using MultiPoint = bg::model::multi_point<Point>;
    using Ring = bg::model::ring<Point>;
    const ReportSet& set = Reports();
    MultiPoint projected;
    Ring hull;
    std::int64_t kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (int r = 0; r < kBenchReports; ++r) {
            const qvV3* p = set.Report(r);
            projected.clear();
            for (int i = 0; i < kBenchPoints; ++i) projected.emplace_back(p[i].x, p[i].z);  // onto the patch plane
            hull.clear();
            bg::convex_hull(projected, hull);
            kept += static_cast<std::int64_t>(hull.size()) - 1;  // the ring repeats its first point
            benchmark::DoNotOptimize(hull.data());
        }
    }
    QV_BENCH_CHECK_EQ(kept, static_cast<std::int64_t>(kBenchReports) * kBenchPoints, "outline points kept");
    state.SetItemsProcessed(state.iterations() * kBenchReports);
}
BENCHMARK(BM_CollisionPatch_BoostHull)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
