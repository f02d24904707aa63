// Fuzzes the model-file reader with arbitrary bytes, read with and without the source geometry kept and
// with triangles dropped; a model that was read is written back (packed and plain) and must read back
// without being refused as malformed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Error.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

struct QvFuzzMdlBytes {
    std::string b;
    QvFuzzMdlBytes& U8(unsigned v) {
        b += static_cast<char>(v & 0xFF);
        return *this;
    }
    QvFuzzMdlBytes& U16(unsigned v) { return U8(v).U8(v >> 8); }
    QvFuzzMdlBytes& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    QvFuzzMdlBytes& Zeros(std::size_t n) {
        b.append(n, '\0');
        return *this;
    }
};

// Seeds: every layout generation, written by the writer from a small model and by hand for the old ones.
std::vector<std::string> QvFuzzMdlSeeds() {
    std::vector<std::string> seeds;
    QV::Model* model = qv_Model_Create(3, 1, nullptr, "seed", 0);
    model->appData->vertices[1].position = {0, 0, 1};
    model->appData->vertices[2].position = {1, 0, 0};
    for (int c = 0; c < 3; ++c) model->appData->faces[0].vertices[c] = c;
    model->geometry = new QV::ModelGeometry();
    model->geometry->model = model;
    model->geometry->positions = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    model->geometry->faces = {{{0, 1, 2}, 0, 0}};
    model->geometry->parts.resize(1);
    model->geometry->parts[0].list.indices = {0, 1, 2};
    for (const bool packed : {false, true}) {
        model->modelFlags2 = packed ? QV::kModelFlag2_Packed : 0;
        std::vector<std::uint8_t> image;
        qv_Model_Write(model, image, true, true);
        seeds.emplace_back(image.begin(), image.end());
    }
    model->Release();
    QvFuzzMdlBytes legacy;
    legacy.U16(0x2345).U16(0x0403).U32(1).U32(60).Zeros(4).U16(3).U16(1).U16(1).U32(0).U32(0).Zeros(3 * 44);
    legacy.U16(0).U16(1).U16(2).Zeros(12).U16(1).Zeros(17);
    seeds.push_back(legacy.b);
    QvFuzzMdlBytes early;
    early.U16(0x2345).U16(0x0502).U32(1).U32(100).U32(1).U32(3).Zeros(40).U16(1).Zeros(32).U32(1).U16(0).U32(0).U32(1).U32(2).Zeros(16);
    early.U32(0).U32(0).Zeros(36).Zeros(132).U32(0);
    seeds.push_back(early.b);
    return seeds;
}

// True when the image reads back as something other than a refusal.
bool QvFuzzMdlReadsBack(const std::vector<std::uint8_t>& image) {
    const QV::ModelContext keep(kModelLoad_KeepAppData);
    qv_Error_Reset();
    QV::Model* model = qv_Model_ReadFromMemory("Fuzz\\again.MDL", image.data(), image.size(), 0, &keep);
    const bool refused = !model || qv_LastError() == 30;
    if (model) model->Release();
    return !refused;
}

// Version 0x0502 keeps its triangles without render vertices until something rebuilds them; such a half
// made mesh is not written back.
bool QvFuzzMdlRenderMeshWhole(const QV::Model* model) {
    if (!model->geometry) return true;
    for (const QV::ModelRenderFace& face : model->geometry->faces) {
        for (std::uint32_t v : face.vertices) {
            if (v >= model->geometry->positions.size()) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzMdlSeeds());
    qv_File_Init();
    qv_fuzz::SilenceLog();
    // Inverted bounding boxes are reported on the standard output, once per axis and read.
    std::freopen("/dev/null", "w", stdout);
    qv_SetContinueAfterError(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QV::ModelContext contexts[] = {QV::ModelContext(0), QV::ModelContext(kModelLoad_KeepAppData),
                                         QV::ModelContext(kModelLoad_KeepAppData | kModelLoad_DropTriangles)};
    for (const QV::ModelContext& context : contexts) {
        qv_Error_Reset();
        QV::Model* model = qv_Model_ReadFromMemory("Fuzz\\model.MDL", data, size, 0, &context);
        if (!model) continue;
        const bool readWell = qv_LastError() != 30 && qv_LastError() != 59 && QvFuzzMdlRenderMeshWhole(model);
        if (readWell) {
            for (const bool packed : {false, true}) {
                if (packed) model->modelFlags2 |= QV::kModelFlag2_Packed;
                std::vector<std::uint8_t> image;
                qv_Model_Write(model, image, true, true);
                if (!QvFuzzMdlReadsBack(image)) std::abort();
            }
        }
        model->Release();
    }
    return 0;
}
