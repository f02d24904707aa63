/*
 * Supplies the system's frame hooks with functions that walk the loaded models and images. One
 * adds up model memory; the other two pass each item's name and reference count to the caller's
 * visitor. Installing and removing touch just these three hooks in the shared table.
 */
#include "engine/graphics/data/debug/qv_MemoryDiagnosticsSources.h"

#include <cstdint>

#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/system/platform/qv_SystemFrame.h"

namespace {

constexpr std::int64_t kBytesPerKB = 1024;

// The walks carry a single user pointer, so the visitor and its own user pointer travel together
// in this struct. It lives on the caller's stack and is valid only during the walk.
struct Visit {
    qvDiagnosticsVisit visit;
    void* user;
};

// Bytes are summed in 64 bits and divided once: three models of 700 bytes give 2100 / 1024 = 2 KB,
// where dividing each would give 0. A model without geometry adds nothing.
int ModelsMemoryKB() {
    std::int64_t bytes = 0;
    qv_Model_ForEachLoaded(
        [](QV::Model* model, void* user) -> void* {
            if (model->geometry) *static_cast<std::int64_t*>(user) += model->geometry->memorySize;
            return nullptr;
        },
        &bytes);
    return static_cast<int>(bytes / kBytesPerKB);
}

void ForEachLoadedImage(qvDiagnosticsVisit visit, void* user) {
    Visit v{visit, user};
    qv_ImageMaps_ForEach(
        [](qvImage* image, void* data) -> qvImage* {
            const Visit& to = *static_cast<const Visit*>(data);
            to.visit(qv_Image_GetName(image), image->GetRefCount(), to.user);
            return nullptr;
        },
        &v, false);
}

void ForEachLoadedModel(qvDiagnosticsVisit visit, void* user) {
    Visit v{visit, user};
    qv_Model_ForEachLoaded(
        [](QV::Model* model, void* data) -> void* {
            const Visit& to = *static_cast<const Visit*>(data);
            to.visit(model->name, model->GetRefCount(), to.user);
            return nullptr;
        },
        &v);
}

}  // namespace

void qv_MemoryDiagnostics_InstallSources() {
    qvSystemFrameHooks& hooks = qv_System_GetFrameHooks();
    hooks.modelsMemoryKB = ModelsMemoryKB;
    hooks.forEachLoadedImage = ForEachLoadedImage;
    hooks.forEachLoadedModel = ForEachLoadedModel;
}

void qv_MemoryDiagnostics_RemoveSources() {
    qvSystemFrameHooks& hooks = qv_System_GetFrameHooks();
    hooks.modelsMemoryKB = nullptr;
    hooks.forEachLoadedImage = nullptr;
    hooks.forEachLoadedModel = nullptr;
}
