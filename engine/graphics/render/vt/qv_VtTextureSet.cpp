// QV::VtTextureSet: a level's virtual-texture description.
#include "engine/graphics/render/vt/qv_VtTextureSet.h"

#include "engine/system/diag/qv_Log.h"

namespace QV {

// Builds one loader per layer from the set-up record, then copies the layout of layer 0 into the
// set's own fields. Read starts from a Reset and stops at the first failure, before Describe has
// filled in any sizes. Loaders made before that point remain in the caller's array, so the failure
// code, not the array, tells whether the set is usable.
int VtTextureSet::Read(const VtSettings& settings, CVtPageStore::Layers* layers) {
    Reset();
    // Page and global-page names are made from the environment's name: one that could leave its folder
    // is refused.
    const std::string& name = settings.environment;
    if (name.find("..") != std::string::npos || name.find_first_of("\\/:") != std::string::npos) {
        qv_Log("VT: environment name \"%s\" refused; Virtual Texture could not be enabled.", name.c_str());
        failure = static_cast<int>(kVtSetupFailed);
        return failure;
    }
    // The position here becomes the layer index passed to Create, so it must match the name and
    // suffix order: diffuse 0, normal 1, specular 2.
    IContentTree* const trees[kVtLayerCount] = {settings.diffuseContent, settings.normalContent, settings.specularContent};
    for (std::uint32_t layer = 0; layer < kVtLayerCount; ++layer) {
        auto loader = std::make_unique<VtLayerLoader>();
        const int result =
            loader->Create(settings.contentOwner, trees[layer], settings.baseFolder, settings.environment, layer);
        if (result != 0) {
            failure = result;
            return failure;
        }
        (*layers)[layer] = std::move(loader);
    }
    return Describe(*layers);
}

int VtTextureSet::Describe(const CVtPageStore::Layers& layers) {
    for (std::uint32_t layer = 0; layer < kVtLayerCount; ++layer) {
        if (!layers[layer] || !layers[layer]->GetLoader()) {
            failure = static_cast<int>(kVtSetupFailed);
            return failure;
        }
        layerFiles[layer] = layers[layer]->GetFile();
    }
    const VtLayerLoader& first = *layers[0];
    pagesWide = first.GetPagesWide();
    pagesHigh = first.GetPagesHigh();
    // The mask matches the eight bits a page id has for its level.
    highestLevel = first.GetLevels() & 0xFFu;
    pageSize = first.GetPageSize();
    border = first.GetBorder();
    failure = 0;
    return 0;
}

}  // namespace QV
