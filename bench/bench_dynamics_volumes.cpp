// A volume tree update (there is no peer library in use): 2,000 member bodies in a 3-level tree of 200 box
// volumes (an unbounded root, 10 regions of 100 x 100, each cut into 19 strips). Every body stays where
// it is, so each pass tests it upward from its current strip. The pass checks that every body's current
// volume holds its origin.
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsBody.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kBodies = 2000;
constexpr int kRegions = 10;
constexpr int kStrips = 19;  // per region: 10 + 190 = 200 boxes
constexpr float kRegionSize = 100.0f;

// Builds form, shape and volume in turn, dropping the local reference to each source once the next
// object is made from it. The caller hands the returned volume to AddChild.
qvDynVolume* BoxVolume(const qvBox& box) {
    qvForm* form = qv_Form_CreateBoxFromBounds(box);
    qvShape* shape = qv_Shape_CreateFromForm(form);
    form->Release();
    qvDynVolume* volume = qv_DynVolume_CreateVolume(nullptr, nullptr, shape);
    shape->Release();
    return volume;
}

bool Holds(const qvDynVolume* volume, const QV::Lump* lump) {
    // A missing volume holds nothing, while a volume without a shape is unbounded and holds any
    // point.
    if (!volume || !volume->shape) return volume != nullptr;
    // Row 3 of the world matrix is the translation, so the point tested is the body's origin, not
    // its box.
    const qvM34& m = lump->physicsObject->worldMatrix;
    return qv_Shape_ContainsPoint(*volume->shape, {m.m[3][0], m.m[3][1], m.m[3][2]});
}

void BM_DynVolumes_Engine(benchmark::State& state) {
    qv_Dynamics_Startup();
    qvDynVolumeTree* tree = qv_DynVolume_CreateTree(nullptr, true, nullptr, nullptr, nullptr, 1);
    for (int r = 0; r < kRegions; ++r) {
        const float x0 = static_cast<float>(r) * kRegionSize;
        qvDynVolume* region = BoxVolume({{x0, -10.0f, 0.0f}, {x0 + kRegionSize, 10.0f, kRegionSize}});
        qv_DynVolume_AddChild(tree->root, region);
        // About 5.26 units deep, so strip 11 spans z from about 57.9 to 63.2.
        const float strip = kRegionSize / kStrips;
        for (int s = 0; s < kStrips; ++s) {
            const float z0 = static_cast<float>(s) * strip;
            qv_DynVolume_AddChild(region, BoxVolume({{x0, -10.0f, z0}, {x0 + kRegionSize, 10.0f, z0 + strip}}));
        }
    }
    qvForm* unit = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    qvShape* shape = qv_Shape_CreateFromForm(unit);
    unit->Release();
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    for (int i = 0; i < kBodies; ++i) {
        lumps.push_back(std::make_unique<QV::Lump>("member"));
        QV::Lump* lump = lumps.back().get();
        qv_Lump_CreatePhysicsForShape(lump, shape);
        qvM34& m = lump->physicsObject->worldMatrix;
        // Identity comes first, since it would wipe out a position written earlier. It also leaves
        // y at 0, inside the boxes' range of -10 to 10.
        qv_M34_SetIdentity(&m);
        // Bodies form a grid of 100 columns, 10 apart in x, and 20 rows, 5 apart in z. Body 1234
        // lands at x 340.5, z 60.5: region 3, strip 11. The 0.5 offset keeps origins off the
        // region and strip borders, so one strip holds each body.
        m.m[3][0] = static_cast<float>(i % 100) * (kRegions * kRegionSize / 100.0f) + 0.5f;
        m.m[3][2] = static_cast<float>(i / 100) * (kRegionSize / 20.0f) + 0.5f;
        qv_DynVolume_AddToTree(tree, lump, kQvVolumeTestOrigin);
    }
    shape->Release();
    qv_DynVolume_UpdateAll();  // every body finds its strip
    // Positions stay fixed and the untimed update above has placed the bodies, so the loop
    // measures the settled case.
    for (auto _ : state) qv_DynVolume_UpdateAll();
    int held = 0;
    for (const auto& lump : lumps) {
        const qvDynVolume* current = qv_DynVolume_GetCurrentVolume(tree, lump.get());
        // Requiring a grandparent rules out the root and the regions: a region's parent is the
        // root, which has no parent. A body left in a region therefore counts as 0 even though
        // that region contains it.
        held += current && current->parent && current->parent->parent && Holds(current, lump.get()) ? 1 : 0;
    }
    if (held != kBodies) state.SkipWithError("a body is not in the strip that holds it");
    state.SetItemsProcessed(state.iterations() * kBodies);
    // The tree goes while its member lumps and their bodies still exist; the lumps are then
    // cleared by hand, because the vector would otherwise outlive the dynamics shutdown.
    qv_DynVolume_DestroyTree(tree);
    for (auto& lump : lumps) qv_Lump_DestroyPhysics(lump.get(), true);
    lumps.clear();
    qv_Dynamics_Shutdown();
}
BENCHMARK(BM_DynVolumes_Engine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
