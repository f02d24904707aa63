// Fuzzes the ground's height-map reader with arbitrary files: a map of N x N samples or more gives N²
// vertices and 2(N - 1)² faces with every height within 0 .. the height scale; fewer than four bytes give
// no model and error 30.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/environment/qv_EnvironmentModels.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/system/diag/qv_Error.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// Inputs larger than this are cut: a ground of 64 x 64 samples says all there is to say.
constexpr std::size_t kLargest = 64 * 64 + 7;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string seed(25, '\0');
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<char>(i * 10);
    qv_fuzz::WriteSeedsIfAsked({seed, std::string("\xff\x00\x80", 3)});
    qv_File_Init();
    qv_fuzz::SilenceLog();
    qv_ModelRenderBuffers_Install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const qv_fuzz::ScratchFile file(".raw");
    if (size > kLargest) size = kLargest;
    if (!file.Write(data, size)) return 0;
    qv_Error_Reset();
    QV::Model* model = qv_Model_CreateGround("fuzz", file.Path(), nullptr, nullptr, 10.0f, 3.0f);
    const int n = static_cast<int>(std::sqrt(static_cast<double>(size)));
    if (n < 2) {
        if (model || qv_LastError() != 30) qv_fuzz::Fail("a map without a grid was not refused with error 30");
        return 0;
    }
    if (!model) qv_fuzz::Fail("a map with a grid gave no ground");
    if (model->appData->VertexCount() != n * n || model->appData->FaceCount() != 2 * (n - 1) * (n - 1))
        qv_fuzz::Fail("the grid's counts are wrong");
    for (const QV::ModelAppVertex& v : model->appData->vertices) {
        if (!(v.position.y >= 0.0f && v.position.y <= 3.0001f)) qv_fuzz::Fail("a height beyond the scale");
    }
    model->Release();
    return 0;
}
