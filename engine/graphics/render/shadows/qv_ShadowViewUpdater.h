// QV::Graphics::ShadowViewUpdater: what places a shadow-casting light's shadow views before each capture:
// the cascade split distances along the viewing camera, a light-space camera per view (a view matrix and a
// projection, row vectors) and the depth range each view records.
//
//   SimpleShadowViewUpdater        one view: the light's own matrix and shadow projection; the splits and
//                                  the depth range are the viewing camera's near and far distances.
//   CascadeShadowViewUpdater       cascades of a directional light: each slice of the camera's frustum in a
//                                  bounding sphere, placed on a texel grid of the light so that it does not
//                                  shimmer as the camera moves, with an orthographic projection over it.
//   BoundCascadeShadowViewUpdater  the same, each cascade's depth extended so that the whole box in front
//                                  of the camera along the light is captured.
//   GlobalShadowViewUpdater        one orthographic view over a fixed box of the level.
//
// Split distances (n cascades, near N, far F of the light's shadow description): automatically
// split[i] = l N (F / N)^(i/n) + (1 - l) (F - N) i/n + N with l the split distribution (F raised to N + 1
// first); manually, the largest of N and the manual distances up to i, so splits never decrease. split[0]
// is N and split[n] is F either way.
//
// Cascade fit, per cascade between B = split[i] and C = split[i + 1] (nothing when B = C): with G = C - B
// and s_near, s_far a quarter of the squared diagonals of the slice's near and far faces, X = (s_far -
// s_near + G^2) / 2G; the sphere's centre lies X in front of the near face with radius X, or on the far face
// with radius sqrt(s_far) when X > G. The centre is snapped to texels of D / max(64, resolution) along the
// light's X and Y axes (D the diameter), the camera placed radius behind it along the light, and the
// projection maps x, y in [-D/2, D/2] to [-1, 1] and depth [a, D] to [0, 1] (a the light's shadow near
// distance, where the depth range starts).
//
// Updaters are shared: the world keeps one reference to each of its updaters and every shadow-map set that
// uses one keeps another (std::shared_ptr, whose count is thread-safe); an updater dies with its last
// holder. Updaters hold no per-frame state: what they produce lives in the views and the split array.
//
// A light lump without a light, or a camera lump without a camera (the global updater takes none), is
// reported once per updater and leaves the views as they were.
//
// Threads: Update runs on the thread that queues the light's shadow tasks, before they run; no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}

namespace QV::Graphics {

// One shadow view's placement: its light-space camera and the depth range it records. `changed` is set
// when an update moves the depth range.
struct ShadowView {
    qvM34 view{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    qvM44 projection{};
    float depthNear = 0.0f;
    float depthFar = 0.0f;
    std::int32_t viewport[4] = {};  // x, y, width, height in the atlas
    bool changed = false;
};

class ShadowViewUpdater {
public:
    ShadowViewUpdater() = default;
    virtual ~ShadowViewUpdater() = default;
    ShadowViewUpdater(const ShadowViewUpdater&) = delete;
    ShadowViewUpdater& operator=(const ShadowViewUpdater&) = delete;

    // Places the views of the light for the viewing camera (cascades views, splits of cascades + 1 entries).
    virtual void Update(const Lump* light, const Lump* camera, ShadowView* views, float* splits,
                        std::uint32_t cascades) = 0;

protected:
    // Logs a precondition violation once for this updater.
    void ReportOnce(const char* what);

private:
    std::atomic<bool> m_reported{false};
};

class SimpleShadowViewUpdater final : public ShadowViewUpdater {
public:
    void Update(const Lump* light, const Lump* camera, ShadowView* views, float* splits, std::uint32_t cascades) override;
};

class CascadeShadowViewUpdater : public ShadowViewUpdater {
public:
    void Update(const Lump* light, const Lump* camera, ShadowView* views, float* splits, std::uint32_t cascades) override;
};

class BoundCascadeShadowViewUpdater final : public CascadeShadowViewUpdater {
public:
    explicit BoundCascadeShadowViewUpdater(const qvBox& box) : m_box(box) {}
    void Update(const Lump* light, const Lump* camera, ShadowView* views, float* splits, std::uint32_t cascades) override;

private:
    qvBox m_box;
};

class GlobalShadowViewUpdater final : public ShadowViewUpdater {
public:
    explicit GlobalShadowViewUpdater(const qvBox& box) : m_box(box) {}
    void Update(const Lump* light, const Lump* camera, ShadowView* views, float* splits, std::uint32_t cascades) override;

private:
    qvBox m_box;
};

using ShadowViewUpdaterRef = std::shared_ptr<ShadowViewUpdater>;

// The split distances of a description (see above): cascades + 1 entries written.
void qv_Shadow_SplitDistances(bool manual, float nearDistance, float farDistance, float distribution,
                              const float* manualSplits, std::uint32_t cascades, float* splits);

}  // namespace QV::Graphics
