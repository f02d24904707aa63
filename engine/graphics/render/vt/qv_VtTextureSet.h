// QV::VtTextureSet: what a level's virtual texture is, read from its set-up record: its size in pages, its
// highest mip level, its page size and border, and the three layers' global page files.
//
// Reading finds and loads each layer's global page and makes the layer's loader from the layout the page
// carries (qv_VtLayerLoader.h); the first layer's layout describes the set. A failure (a refused
// environment name, a layer's global page missing, unloadable or without a readable layout) is kept as
// the set's failure code and the level runs without virtual texturing.
//
// Threads: the level's set-up thread, under the manager's lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/graphics/render/vt/qv_VtPageStore.h"
#include "engine/graphics/render/vt/qv_VtTypes.h"

namespace QV {

struct VtTextureSet {
    std::uint32_t pagesWide = 0;
    std::uint32_t pagesHigh = 0;
    std::uint32_t highestLevel = 0;  // the layout's level value (the mip check reads it as the highest level)
    std::uint16_t pageSize = 0;
    std::uint16_t border = 0;
    std::array<std::string, kVtLayerCount> layerFiles;  // the global pages read
    int failure = 0;  // 0, or kVtSetupFailed

    // Reads the set for the record, the layers' loaders into *layers: 0, or the failure (logged).
    int Read(const VtSettings& settings, CVtPageStore::Layers* layers);
    // The description of layers already made (the first layer's values); a layer without its loader
    // marks the set failed.
    int Describe(const CVtPageStore::Layers& layers);
    void Reset() { *this = VtTextureSet(); }
};

}  // namespace QV
