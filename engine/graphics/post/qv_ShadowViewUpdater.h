// QV::Graphics::ShadowViewUpdater: what places a shadow-casting light's shadow views before each
// capture (split distances along the viewing camera, a light-space camera and a depth range per view).
// SimpleShadowViewUpdater serves lights with a single shadow view.
//
// Updaters are shared: the world keeps one reference to each of its updaters and every shadow-map set
// that uses one keeps another (std::shared_ptr, whose count is thread-safe); an updater dies with its
// last holder. Updaters hold no state of their own.
//
// left out(graphics/render): the per-capture placement itself (Update), which writes the cameras and depth
// ranges of the renderer's shadow views; it joins with those views.
#pragma once

#include <memory>

namespace QV::Graphics {

class ShadowViewUpdater {
public:
    ShadowViewUpdater() = default;
    virtual ~ShadowViewUpdater() = default;
    ShadowViewUpdater(const ShadowViewUpdater&) = delete;
    ShadowViewUpdater& operator=(const ShadowViewUpdater&) = delete;
};

class SimpleShadowViewUpdater final : public ShadowViewUpdater {};

using ShadowViewUpdaterRef = std::shared_ptr<ShadowViewUpdater>;

}  // namespace QV::Graphics
