// The occlusion filter's scene capture over a level of 50,000 static lumps matched to 20,000 tome objects
// (two or three instances each, on a 200 x 100 grid in front of the camera and behind it), against the
// frustum filter on the same lumps: the occlusion filter walks the view's visible tome objects and their
// lump ranges; the frustum filter tests every lump's box. Each side checks the number of lumps it
// captured against the count worked out from the grid.
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/render/occlusion/qv_CaptureFilterUmbra.h"
#include "engine/graphics/render/occlusion/qv_OcclusionSettings.h"
#include "engine/graphics/render/occlusion/qv_OcclusionState.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "platform/occlusion/qvOcc_Tome.h"

#include <benchmark/benchmark.h>

#include "bench/qv_BenchCapture.h"
#include "bench/qv_BenchCheck.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// Builds one scene that both capture benchmarks share, and writes its tome to a temporary folder
// so that the occlusion filter can load it through the content layer. While building, the scene
// counts the lumps that pass the view's frustum test, and that count is what each filter must
// reproduce. Setup, loading and preprocessing stay outside the timed loops, which hold only the
// capture and the reset of its counter.
constexpr int kColumns = 200;
constexpr int kRows = 100;
constexpr int kLumps = 50000;

using qv_bench::BoxObject;
using qv_bench::CountingTarget;

struct Scene {
    Scene() : view(nullptr, static_cast<qvImage*>(nullptr), nullptr) {
        qvM44 projection{};
        projection.m[0][0] = 1.0f;
        projection.m[1][1] = 1.0f;
        // Depth runs from 0 at z = 1 to 1 at z = 1000, and w takes z. With both scales at 1 the
        // view spans 90 degrees, so a point is inside sideways while |x| is at most z.
        projection.m[2][2] = 1000.0f / 999.0f;
        projection.m[2][3] = 1.0f;
        projection.m[3][2] = -1000.0f / 999.0f;
        qvM34 camera;
        qv_M34_SetIdentity(&camera);
        view.SetCamera(projection, camera);
        root.UpdateWorldMatrix();
        object = new BoxObject;
        qvOccTomeContents contents;
        // Objects on the grid, half of the rows behind the camera; lumps 0 .. 49,999 spread over them.
        const int objects = kColumns * kRows;
        for (int o = 0; o < objects; ++o) {
            // x runs from -400 to 396 and z from -198 to 198 in steps of 4. Row 49 lies at z = -2
            // and row 50 at z = 2, so no object sits on the camera's own plane.
            const float x = static_cast<float>(o % kColumns) * 4.0f - 400.0f;
            const float z = static_cast<float>(o / kColumns) * 4.0f - 198.0f;
            // 50,000 - 40,000 leaves 10,000 objects with a third instance. They are the first 50
            // rows, so 30,000 lumps lie behind the camera and 20,000 in front.
            const int instances = o < kLumps - 2 * objects ? 3 : 2;
            qvOccTomeObject entry;
            entry.box = qvOccBox{{x - 1, -1, z - 1}, {x + 1, 1, z + 1}};
            for (int k = 0; k < instances; ++k) {
                auto* lump = new QV::Lump("prop");
                lump->SetObject(object);
                lump->SetPosition(qvV3{x, 0, z});
                root.AppendChild(lump);
                lump->UpdateWorldMatrix();
                // Written after the matrix update, so that call cannot replace it, and equal to
                // the tome entry's box.
                lump->worldBounds = qvBox{{x - 1, -1, z - 1}, {x + 1, 1, z + 1}};
                // k gives each instance at the same place a key of its own.
                entry.keys.push_back(QV::qv_Occlusion_ObjectKey(lump, QV::kQvObjectKeyFirstInstance + k));
                lumps.push_back(lump);
                if (object->TestVisibility(view.GetFrustum().planes, lump, 0) != 0) ++visible;
            }
            contents.objects.push_back(entry);
        }
        // The scene gives up its own reference only after the loop's last use of the object.
        object->Release();
        // One cluster encloses the whole grid and the camera at the origin.
        contents.clusters.push_back(qvOccBox{{-500, -1, -500}, {500, 1, 500}});
        contents.bounds = contents.clusters[0];
        // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/qv_bench_tome_XXXXXX";
        folder = ::mkdtemp(pattern) ? pattern : "";
        std::filesystem::create_directories(folder + "/Umbra");
        const std::vector<std::uint8_t> bytes = qvOcc_WriteTome(contents);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a filter loads it.
        std::ofstream(folder + "/Umbra/bench.tome", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~Scene() { std::filesystem::remove_all(folder); }

    QV::Lump root{"level"};
    BoxObject* object = nullptr;
    // Kept in creation order, so an object's instances are neighbours: object 0 has lumps 0 to 2,
    // object 10,000 has 30,000 and 30,001.
    std::vector<QV::Lump*> lumps;
    QV::Graphics::View view;
    std::int64_t visible = 0;
    std::string folder;
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_OcclusionCapture_Engine(benchmark::State& state) {
    Scene& scene = TheScene();
    qv_File_Init();
    qv_Content_Init(1);
    qv_Content_SetEnabled(true);
    qv_Content_AddLooseFolder(scene.folder.c_str(), "", true, 1);
    qv_Content_AddSectionEntry("[UMBRA_TOME]", "Umbra", "Umbra");
    qv_OcclusionSettings_Create();
    // Names the file the scene wrote, bench.tome in the Umbra folder.
    qv_OcclusionSettings_SetTomeSet("bench");
    qv_Occlusion_SetMode(QV::kQvOcclusionStatic | QV::kQvOcclusionSingleThreaded);
    {
        // The inner block destroys the filter before the settings and the content layer are taken
        // down.
        QV::CaptureFilter_Umbra filter;
        QV_BENCH_CHECK_EQ(filter.LoadTome(), 0, "tome load");
        filter.SetRoot(&scene.root);
        const QV::CaptureRequest request = QV::qv_CaptureRequest_FromView(scene.view, 0);
        filter.Preprocess(request);
        CountingTarget target;
        for (auto _ : state) {
            // Reset for each capture, so the check sees one capture's count and not a running
            // total.
            target.count = 0;
            filter.CaptureScene(request, scene.lumps, target);
        }
        QV_BENCH_CHECK_EQ(target.count, scene.visible, "lumps captured");
    }
    qv_Occlusion_SetMode(QV::kQvOcclusionAllMultiThreaded);
    qv_OcclusionSettings_Delete();
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}
BENCHMARK(BM_OcclusionCapture_Engine)->Unit(benchmark::kMicrosecond);

void BM_OcclusionCapture_EngineFrustum(benchmark::State& state) {
    Scene& scene = TheScene();
    // This filter needs no tome, so the content layer is not started here.
    QV::CaptureFilter_Frustum filter;
    const QV::CaptureRequest request = QV::qv_CaptureRequest_FromView(scene.view, 0);
    CountingTarget target;
    for (auto _ : state) {
        target.count = 0;
        filter.CaptureScene(request, scene.lumps, target);
    }
    QV_BENCH_CHECK_EQ(target.count, scene.visible, "lumps captured");
}
BENCHMARK(BM_OcclusionCapture_EngineFrustum)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
