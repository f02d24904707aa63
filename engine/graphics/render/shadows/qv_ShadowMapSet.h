// QV::Graphics::ShadowMapSet: the shadow maps of one shadow-casting light. One depth atlas holds the
// light's cascades stacked vertically (cascade i renders into the band (0, i x height, width, height)),
// with an optional colour atlas for translucent shadows, the texture matrices that lighting looks the
// shadow up with (identity until the first capture) and the cascade split distances (cascade count + 1
// entries, written by the view updater). The graphics system's shadow-map pool makes and deletes sets.
//
// Sizes: one cascade is width x height texels, each side at least 32; the atlas is width x (n x height).
// Formats: an opaque set's atlas is Depth32F; a set with translucent shadows has a Depth16 atlas and an
// 8888 colour atlas ("TranslucentColour").
//
// A target that cannot be created is reported once per set ("There was a problem creating one or more
// shadow maps", "... translucent shadow colour maps") and left null; the set still exists and its
// captures render nothing useful.
//
// Each cascade has a shadow view placement (ShadowView, qv_ShadowViewUpdater.h) with its band of the atlas
// as its viewport. Once per update epoch PlaceViews lets the updater place the active views and computes
// each view's texture matrix: its view-projection followed by the bias that maps clip x, y to texture
// u = 0.5 x + a, v = -0.5 y + b (a = 0.5 / width + 0.5, b the same for the height).
//
// Update epochs are the sets' own (qv_ShadowEpoch.h: advanced at each frame start, and again whenever a set
// is deleted so that every set updates once more in that frame); the renderer's frame counter, which also
// stamps per-frame buffers, is left alone.
//
// Rendering: each cascade also has a render view (QV::Graphics::View) on the atlases, made with the set
// when a graphics device exists. Update, once per epoch and light, places the views, moves the render
// views to their placements and queues the capture chain that clears the atlas, captures the light's
// casters through the capture filter and draws them (qv_ShadowTasks.cpp): one render context for a
// single view, one for the clear plus one per cascade for several. A chain takes only contexts that are
// free at once; cascades left without one are not drawn this frame.
//
// Threads: made and deleted by the pool's owner while it holds a use of the graphics system; the atlas
// creation takes the graphics-device lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/render/qv_ForwardLighting.h"
#include "engine/graphics/render/shadows/qv_ShadowViewUpdater.h"
#include "engine/maths/vector/qv_MathsTypes.h"

class qvImage;

namespace QV {
class ICaptureFilter;
class Light;
class Lump;
class Renderer;
class World;
struct CaptureSetup;
struct LightShadowParams;
}

namespace QV::Graphics {

class DepthStencil;
class View;
class ViewRecord;

class ShadowMapSet {
public:
    static constexpr std::uint32_t kMinSide = 32;
    // The side a description's width or height gives a set's maps (kMinSide at least).
    static std::uint32_t SideOf(std::int32_t side);
    static constexpr std::uint32_t kMaxViews = 5;  // a light keeps at most five cascades

    // Takes the description's width and height (raised to 32), keeps the updater and the translucent
    // switch, and builds with the description's cascade count (1 for 0).
    ShadowMapSet(const LightShadowParams& description, ShadowViewUpdaterRef updater, bool translucentShadows);
    ~ShadowMapSet();
    ShadowMapSet(const ShadowMapSet&) = delete;
    ShadowMapSet& operator=(const ShadowMapSet&) = delete;

    // Empties the set and builds n views' worth of targets (n from 1 to kMaxViews): identity texture
    // matrices, n + 1 split distances, the depth atlas of the depth format (qv_DepthStencil.h) and, when
    // asked, the colour atlas. The active view count becomes n.
    void Build(std::uint32_t viewCount, std::uint32_t depthFormat, bool translucentColour);

    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    float GetInverseWidth() const { return m_inverseWidth; }
    float GetInverseHeight() const { return m_inverseHeight; }
    bool IsTranslucent() const { return m_translucent; }
    std::uint32_t GetViewCount() const { return static_cast<std::uint32_t>(m_textureMatrices.size()); }
    std::uint32_t GetActiveViewCount() const { return m_activeViews; }
    const std::vector<qvM44>& GetTextureMatrices() const { return m_textureMatrices; }
    const std::vector<float>& GetSplitDistances() const { return m_splitDistances; }
    // The depth atlas ("ShadowDepth"), or null when it could not be created.
    DepthStencil* GetDepthAtlas() const { return m_depthAtlas; }
    // The placements of the views (one per cascade built), each with its band of the atlas as viewport.
    const std::vector<ShadowView>& GetViews() const { return m_views; }
    void SetActiveViewCount(std::uint32_t count) {
        m_activeViews = std::min<std::uint32_t>(count, GetViewCount());
        RefreshForwardShadow();
    }
    // Once per epoch (false, nothing done, for a second call in the same epoch, without a light or without
    // active views): the updater places the active views for the camera, then the texture matrices follow.
    bool PlaceViews(const Lump* light, const Lump* camera, std::uint32_t epoch);
    void ComputeTextureMatrices();

    // The render view of cascade i (its band of the atlases), or null: none without a device or beyond
    // the views built.
    View* GetRenderView(std::uint32_t index) const {
        return index < m_renderViews.size() ? m_renderViews[index].get() : nullptr;
    }
    // The per-frame update for a view of the world: nothing without a light lump, without active views or
    // when the set was updated in this epoch already. Otherwise the views are placed for the camera (none
    // for a fixed placement), the render views follow and the capture chain of the casters is queued.
    // True when the chain was queued.
    bool Update(Renderer& renderer, Lump* light, const Lump* camera, World& world, ViewRecord* mainView,
                const std::vector<Lump*>& casters);
    // The filter that captures the set's casters (null: the world's).
    ICaptureFilter* GetCaptureFilter() const { return m_filter.get(); }
    // The old filter deleted, a new one made from the set-up.
    void SetCaptureSetup(const CaptureSetup& setup);

    // The colour atlas ("TranslucentColour"), or null.
    qvImage* GetColourAtlas() const { return m_colourAtlas; }
    const ShadowViewUpdaterRef& GetUpdater() const { return m_updater; }

    // What forward-lit draws read of this set (qv_ForwardLighting.h): the texel size of one map as the two
    // values, the active cascades with their split distances and texture matrices, and the depth atlas.
    // Brought up to date with the matrices and the active count, on the thread that updates the set; the
    // record lives as long as the set, so a draw may keep a pointer to it for its frame.
    const qvForwardShadowRenderer& GetForwardShadowRenderer() const { return m_forward; }

private:
    void RefreshForwardShadow();
    void Empty();
    // The render views moved to the placements (the graphics-device lock taken).
    void ApplyPlacements();

    std::vector<qvM44> m_textureMatrices;
    std::vector<ShadowView> m_views;
    std::uint32_t m_lastEpoch = 0xFFFFFFFFu;
    std::vector<float> m_splitDistances;
    std::uint32_t m_width = kMinSide;
    std::uint32_t m_height = kMinSide;
    float m_inverseWidth = 1.0f / kMinSide;
    float m_inverseHeight = 1.0f / kMinSide;
    std::uint32_t m_activeViews = 0;
    bool m_translucent = false;
    DepthStencil* m_depthAtlas = nullptr;  // one reference
    qvImage* m_colourAtlas = nullptr;      // one reference
    ShadowViewUpdaterRef m_updater;
    std::vector<std::unique_ptr<View>> m_renderViews;
    std::unique_ptr<ICaptureFilter> m_filter;
    qvForwardShadowRenderer m_forward;
};

// A light's lighting key: bit 1 casts shadows (flag 0x1), bit 2 flag 0x4, bit 3 translucent shadows (a set
// that is translucent), bit 4 more than one cascade, and the light's kind shifted left by 10.
std::uint32_t qv_Light_LightingKey(const Light& light, const ShadowMapSet* set);

}  // namespace QV::Graphics
