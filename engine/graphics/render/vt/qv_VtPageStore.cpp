// QV::CVtPageStore: a virtual texture's page layers and their page load requests.
#include "engine/graphics/render/vt/qv_VtPageStore.h"

#include <algorithm>

namespace QV {

// A missing handler fails this test but passes IsFinished, so a request with handlers valid, null,
// valid is not complete, yet counts as finished once its two present loads are.
bool VtPageLoadRequest::IsComplete() const {
    return std::all_of(handlers.begin(), handlers.end(),
                       [](const VtLoadHandlerRef& handler) { return handler && handler->IsValid(); });
}

bool VtPageLoadRequest::IsFinished() const {
    return std::all_of(handlers.begin(), handlers.end(),
                       [](const VtLoadHandlerRef& handler) { return !handler || handler->IsComplete(); });
}

const VtLoadHandlerRef* VtPageLoadRequest::FindFailed() const {
    const auto failed = std::find_if(handlers.begin(), handlers.end(),
                                     [](const VtLoadHandlerRef& handler) { return handler && handler->IsFailed(); });
    // The pointer refers into this request's own handlers array, so it must not outlive the
    // request.
    return failed == handlers.end() ? nullptr : &*failed;
}

CVtPageStore::CVtPageStore(Layers layers) : m_layers(std::move(layers)) {
    // The parameter has been moved from by now, so the level count must be read through m_layers.
    // Without a first layer the limit stays 0.
    if (m_layers[0]) m_mipLevelLimit = static_cast<std::uint16_t>(m_layers[0]->GetLevels() & 0xFFu);
}

bool CVtPageStore::IsReady() const {
    return std::all_of(m_layers.begin(), m_layers.end(),
                       [](const std::unique_ptr<VtLayerLoader>& layer) { return layer && layer->GetLoader(); });
}

std::unique_ptr<VtPageLoadRequest> CVtPageStore::MakeLoadRequest(std::uint32_t page, BatchContext* batch) {
    auto request = std::make_unique<VtPageLoadRequest>();
    request->page = page;
    // A layer without a loader leaves its handler empty, which makes IsComplete false for the
    // whole request. The store keeps no reference to the request; the caller owns it.
    for (std::uint32_t layer = 0; layer < kVtLayerCount; ++layer) {
        if (m_layers[layer] && m_layers[layer]->GetLoader())
            request->handlers[layer] = m_layers[layer]->GetLoader()->GetHandler(page, batch);
    }
    return request;
}

void CVtPageStore::Update() {
    for (auto& layer : m_layers) {
        if (layer && layer->GetLoader()) layer->GetLoader()->Update();
    }
}

void CVtPageStore::ReleaseHandlers() {
    for (auto& layer : m_layers) {
        if (layer && layer->GetLoader()) layer->GetLoader()->ReleaseHandlers();
    }
}

}  // namespace QV
