// The view's render-list sort: 20,000 opaque items (200 materials with 16 batch sort keys, 64 mesh parts,
// every twentieth item without a part) ordered by material, the engine's bucket sort (stable) against
// Boost.Sort's pdqsort (not stable) with the same order.
//
// Both sides copy the same unsorted items and sort them; each checks afterwards that its sequence of
// (sort key, material, part) equals the one a reference sort gave (items with equal keys are alike, so
// stability does not change the sequence).
#include <benchmark/benchmark.h>

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/device/qv_BucketItem.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/render/qv_RenderListSort.h"

namespace {

constexpr int kItems = 20000;
constexpr int kMaterials = 200;
constexpr int kParts = 64;

using Key = std::tuple<int, const QV::Material*, const QV::ModelPart*>;

// The order by material, as the renderer's bucket sort has it.
bool ByMaterial(const QV::Graphics::BucketItem& x, const QV::Graphics::BucketItem& y) {
    const int kx = x.material ? x.material->mBatchSortKey : 0;
    const int ky = y.material ? y.material->mBatchSortKey : 0;
    if (kx != ky) return kx < ky;
    if (x.material != y.material) return std::less<const QV::Material*>()(x.material, y.material);
    if ((x.part == nullptr) != (y.part == nullptr)) return x.part == nullptr;
    return std::less<const QV::ModelPart*>()(x.part, y.part);
}

struct Scene {
    std::vector<QV::Material*> materials;
    std::vector<QV::ModelPart> parts = std::vector<QV::ModelPart>(kParts);
    std::vector<QV::Graphics::BucketItem> items;
    std::vector<Key> expected;

    Scene() {
        std::mt19937 random(77);
        for (int i = 0; i < kMaterials; ++i) {
            materials.push_back(new QV::Material(("sorted" + std::to_string(i)).c_str()));
            materials.back()->mBatchSortKey = static_cast<int>(random() % 16);
        }
        for (int i = 0; i < kItems; ++i) {
            QV::Graphics::BucketItem item;
            item.material = materials[random() % kMaterials];
            item.part = i % 20 == 0 ? nullptr : &parts[random() % kParts];
            item.sortDistance = static_cast<float>(i);
            items.push_back(item);
        }
        std::vector<QV::Graphics::BucketItem> sorted = items;
        std::stable_sort(sorted.begin(), sorted.end(), ByMaterial);
        expected = Keys(sorted);
    }
    ~Scene() {
        for (QV::Material* material : materials) qv_Material_Release(material);
    }
    static std::vector<Key> Keys(const std::vector<QV::Graphics::BucketItem>& list) {
        std::vector<Key> out;
        out.reserve(list.size());
        for (const QV::Graphics::BucketItem& item : list) out.emplace_back(item.material->mBatchSortKey, item.material, item.part);
        return out;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_RenderListSort_Engine(benchmark::State& state) {
    Scene& scene = TheScene();
    QV::RenderContext context;
    for (auto _ : state) {
        context.GetList(QV::Graphics::kBucketOpaques).assign(scene.items.begin(), scene.items.end());
        QV::Graphics::qv_RenderLists_Sort(context, QV::Graphics::RenderListSortMode::Ordinary, qvV3{0, 0, 0});
        benchmark::DoNotOptimize(context.GetList(QV::Graphics::kBucketOpaques).data());
    }
    QV_BENCH_CHECK_EQ(Scene::Keys(context.GetList(QV::Graphics::kBucketOpaques)) == scene.expected, true, "sorted order");
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_RenderListSort_Engine)->Unit(benchmark::kMicrosecond);

void BM_RenderListSort_BoostPdqsort(benchmark::State& state) {
    Scene& scene = TheScene();
    std::vector<QV::Graphics::BucketItem> list;
    for (auto _ : state) {
        list.assign(scene.items.begin(), scene.items.end());
        boost::sort::pdqsort(list.begin(), list.end(), ByMaterial);
        benchmark::DoNotOptimize(list.data());
    }
    QV_BENCH_CHECK_EQ(Scene::Keys(list) == scene.expected, true, "sorted order");
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_RenderListSort_BoostPdqsort)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
