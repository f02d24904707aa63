// QV::CVtPageStore: the three page layers of a virtual texture (diffuse, normal, specular), each a layer
// loader whose page loader keeps the layer's loads in flight, and the page load requests made of them.
//
// The agent pass asks the store for a page's load request within its content batch (MakeLoadRequest): one
// load per layer, the same load again while a layer's earlier load of the page is still in flight. Once per
// pass the store polls every layer's loads (Update); the level's reset lets them go (ReleaseHandlers).
//
// Threads: the agent pass and the rendering side's apply step, both under the manager's lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/graphics/render/vt/qv_VtLayerLoader.h"
#include "engine/graphics/render/vt/qv_VtLoadHandlers.h"
#include "engine/graphics/render/vt/qv_VtTypes.h"

namespace QV {

class BatchContext;

// One page's loads, one per layer (a layer without a loader has none), and the page id.
struct VtPageLoadRequest {
    std::array<VtLoadHandlerRef, kVtLayerCount> handlers;
    std::uint32_t page = 0;

    // Every load is present and under way: only such a request is kept in flight.
    bool IsComplete() const;
    // Every present load has its data (or finished without any).
    bool IsFinished() const;
    // The first load whose file could not be read, or null: such a request never finishes.
    const VtLoadHandlerRef* FindFailed() const;
};

class CVtPageStore {
public:
    using Layers = std::array<std::unique_ptr<VtLayerLoader>, kVtLayerCount>;

    CVtPageStore() = default;
    // Takes the layers; the mip-level limit is the layers' level count (the first layer's).
    explicit CVtPageStore(Layers layers);

    // Whether every layer has its loader (a store missing one cannot load pages).
    bool IsReady() const;
    std::unique_ptr<VtPageLoadRequest> MakeLoadRequest(std::uint32_t page, BatchContext* batch);
    // The per-pass step of every layer's loads in flight.
    void Update();
    // Every layer lets go of its loads in flight.
    void ReleaseHandlers();

    std::uint16_t GetMipLevelLimit() const { return m_mipLevelLimit; }
    VtLayerLoader* GetLayer(std::uint32_t layer) const { return layer < kVtLayerCount ? m_layers[layer].get() : nullptr; }

private:
    Layers m_layers;
    std::uint16_t m_mipLevelLimit = 0;
};

}  // namespace QV
