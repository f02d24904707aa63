// Fitting shadow cascades: 1,000 directional lights of 5 cascades each around one camera, every light
// turned another way. Engine: the cascade updater (split distances, the sphere through each slice's
// corners, texel snapping along the light, the light-space camera). Eigen: the same corner and sphere
// maths written with Eigen's fixed-size vectors over the same splits. Both sides check every cascade's
// placement against the other's.
#include <benchmark/benchmark.h>

#if defined(QV_HAVE_EIGEN)
#include <Eigen/Core>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/render/shadows/qv_ShadowViewUpdater.h"
#include "engine/maths/lump/qv_LumpObject.h"

namespace {

constexpr int kLights = 1000;
constexpr std::uint32_t kCascades = 5;
constexpr float kMinGrid = 64.0f;

struct Scene {
    Scene() {
        camera.reset(QV::Lump::CreateCamera(nullptr, 60.0f));
        camera->GetObject()->AsCamera()->UpdateProjection();
        camera->worldMatrix = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, 2, -5}}};
        for (int i = 0; i < kLights; ++i) {
            auto lump = std::make_unique<QV::Lump>("sun");
            auto* light = new QV::Light("sun");
            light->SetCascadeCount(static_cast<std::int32_t>(kCascades));
            light->SetShadowMapSize(1024, 1024);
            light->SetShadowViewFar(400.0f);
            lump->SetObject(light);
            light->Release();
            // Down and turned about the vertical by a different angle for each light.
            const float yaw = 0.0061f * static_cast<float>(i);
            // Rows: X, Y and Z of a light pitched down by 1.1 radians, then turned by yaw about +Y.
            const float cp = std::cos(1.1f), sp = std::sin(1.1f), cy = std::cos(yaw), sy = std::sin(yaw);
            const float rows[3][3] = {{cy, 0.0f, -sy}, {sy * sp, cp, cy * sp}, {sy * cp, -sp, cy * cp}};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) lump->worldMatrix.m[r][c] = rows[r][c];
            lump->worldMatrix.m[3][0] = lump->worldMatrix.m[3][1] = lump->worldMatrix.m[3][2] = 0.0f;
            lumps.push_back(std::move(lump));
        }
    }
    ~Scene() {
        for (auto& lump : lumps) lump->SetObject(nullptr);
    }
    std::unique_ptr<QV::Lump> camera;
    std::vector<std::unique_ptr<QV::Lump>> lumps;
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// Every cascade's light-space camera position, light by light.
using Placements = std::vector<qvV3>;

Placements EnginePlacements() {
    Scene& scene = TheScene();
    QV::Graphics::CascadeShadowViewUpdater updater;
    Placements out;
    out.reserve(kLights * kCascades);
    QV::Graphics::ShadowView views[kCascades];
    float splits[kCascades + 1];
    for (auto& lump : scene.lumps) {
        updater.Update(lump.get(), scene.camera.get(), views, splits, kCascades);
        for (const QV::Graphics::ShadowView& view : views)
            out.push_back(qvV3{view.view.m[3][0], view.view.m[3][1], view.view.m[3][2]});
    }
    return out;
}

#if defined(QV_HAVE_EIGEN)
Placements EigenPlacements() {
    Scene& scene = TheScene();
    const QV::Camera& lens = *scene.camera->GetObject()->AsCamera();
    const float sx = lens.GetProjection().m[0][0], sy = lens.GetProjection().m[1][1];
    const qvM34& cam = scene.camera->worldMatrix;
    const Eigen::Vector3f eye(cam.m[3][0], cam.m[3][1], cam.m[3][2]);
    const Eigen::Vector3f forward(cam.m[2][0], cam.m[2][1], cam.m[2][2]);
    Placements out;
    out.reserve(kLights * kCascades);
    float splits[kCascades + 1];
    for (auto& lump : scene.lumps) {
        const QV::Light& light = *lump->GetObject()->AsLight();
        const QV::LightShadowParams& description = light.GetShadowParams();
        QV::Graphics::qv_Shadow_SplitDistances(description.cascaded != 0, description.viewNear, description.viewFar,
                                               light.GetSplitDistribution(), description.cascadeSplits, kCascades, splits);
        const qvM34& m = lump->worldMatrix;
        const Eigen::Vector3f lx(m.m[0][0], m.m[0][1], m.m[0][2]);
        const Eigen::Vector3f ly(m.m[1][0], m.m[1][1], m.m[1][2]);
        const Eigen::Vector3f lz(m.m[2][0], m.m[2][1], m.m[2][2]);
        const float gridX = std::max(kMinGrid, static_cast<float>(description.width));
        const float gridY = std::max(kMinGrid, static_cast<float>(description.height));
        for (std::uint32_t i = 0; i < kCascades; ++i) {
            const float b = splits[i], c = splits[i + 1];
            // Quarter squared diagonals of the slice's near and far faces.
            const Eigen::Vector2f nearHalf(b / sx, b / sy), farHalf(c / sx, c / sy);
            const float sNear = nearHalf.squaredNorm(), sFar = farHalf.squaredNorm();
            const float g = c - b;
            const float x = std::max(0.0f, (sFar - sNear + g * g) / (2.0f * g));
            const float along = x > g ? g : x;
            const float radius = x > g ? std::sqrt(sFar) : std::sqrt(x * x + sNear);
            const Eigen::Vector3f centre = eye + forward * (b + along);
            const float d = lz.dot(centre);
            const Eigen::Vector3f onPlane = centre - lz * d;
            const float diameter = 2.0f * radius;
            const float tx = diameter / gridX, ty = diameter / gridY;
            const float u = std::floor(lx.dot(onPlane) / tx) * tx;
            const float v = std::floor(ly.dot(onPlane) / ty) * ty;
            const Eigen::Vector3f position = lx * u + ly * v + lz * (d - radius);
            out.push_back(qvV3{position.x(), position.y(), position.z()});
        }
    }
    return out;
}
#endif

// The two sides agree within a texel's rounding of either (each side may round its last bit otherwise).
bool SamePlacements(const Placements& a, const Placements& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float dx = a[i].x - b[i].x, dy = a[i].y - b[i].y, dz = a[i].z - b[i].z;
        const float size = std::sqrt(a[i].x * a[i].x + a[i].y * a[i].y + a[i].z * a[i].z);
        if (std::sqrt(dx * dx + dy * dy + dz * dz) > 1e-2f * std::max(1.0f, size)) return false;
    }
    return true;
}

// The engine's placements also checked against a fixed expectation: every cascade placed (none left at
// the origin) for every light.
bool AllPlaced(const Placements& a) {
    return a.size() == static_cast<std::size_t>(kLights) * kCascades &&
           std::none_of(a.begin(), a.end(), [](const qvV3& p) { return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f; });
}

void BM_CascadeFit_Engine(benchmark::State& state) {
    Placements placements;
    for (auto _ : state) {
        placements = EnginePlacements();
        benchmark::DoNotOptimize(placements.data());
    }
    QV_BENCH_CHECK(AllPlaced(placements), "every cascade placed");
#if defined(QV_HAVE_EIGEN)
    QV_BENCH_CHECK(SamePlacements(placements, EigenPlacements()), "the cascade placements");
#endif
    state.SetItemsProcessed(state.iterations() * kLights * kCascades);
}
BENCHMARK(BM_CascadeFit_Engine);

#if defined(QV_HAVE_EIGEN)
void BM_CascadeFit_Eigen(benchmark::State& state) {
    Placements placements;
    for (auto _ : state) {
        placements = EigenPlacements();
        benchmark::DoNotOptimize(placements.data());
    }
    QV_BENCH_CHECK(SamePlacements(placements, EnginePlacements()), "the cascade placements");
    state.SetItemsProcessed(state.iterations() * kLights * kCascades);
}
BENCHMARK(BM_CascadeFit_Eigen);
#endif

}  // namespace

BENCHMARK_MAIN();
