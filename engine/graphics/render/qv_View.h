// QV::Graphics::View: one rendering destination with its camera. Up to eight colour targets and a
// depth-stencil, a pixel viewport, near and far distances, the projection and camera matrices with what
// derives from them (view matrix, view-projection, frustum), last frame's values for motion and
// reprojection, and the per-view constant buffer "ViewportValues" that every effect reads as constant
// buffer 1.
//
// "ViewportValues", 608 bytes of little-endian floats (the offsets shaders read):
//   0 ambient (4)            16 projection           80 inverse projection, transposed
//   144 view-projection      208 inverse view-projection, transposed
//   272 camera matrix as 4 x 4, transposed           336 view matrix, three rows of (X_i, Y_i, Z_i, T_i)
//   384 camera position, 1   400 viewport y, x, width, height (at least 1)   416 view width, height, 0, 0
//   432 fog colour^2.2 and 0 (the plain update: 0, 0, 0, 1)   448 1 / fog range, fog end, 0, 0
//   464 time, its fraction, the second time, 0       480 viewport width, height (at least 1); near, far
//   496 1 / viewport width, height; 1 / near, 1 / far   512 viewport y, x; 1 / far - 1 / near, 0
//   528 2 / viewport width, height; -0.5, 1          544 view-projection of the previous camera
//
// Ownership: the view holds one reference on the root image of each target, one on the depth-stencil,
// and the constant buffer. A view moved from holds none of them and can only be assigned to or destroyed.
//
// Target images that are not render targets may still be loading: the constructor waits for their size,
// bounded (10 s on the engine clock); a target that never gets one is logged and counts as empty, so the
// view's size is 0 and Bind and Clear skip it.
//
// Threads: built and updated on the thread that holds the graphics-device lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/maths/geometry/qv_Frustum.h"
#include "engine/maths/vector/qv_MathsTypes.h"

class qvImage;

namespace QV {
class Lump;
}

namespace QV::Graphics {

class CommandProcessor;
class DepthStencil;
class RenderDevice;

inline constexpr std::uint32_t kQvViewConstantBytes = 608;
inline constexpr std::uint32_t kQvViewMaxTargets = 8;
// The bound on the wait for a target image's size, in engine milliseconds.
inline constexpr std::uint32_t kQvViewTargetWaitMs = 10000;
// Viewport flag: the fog range comes from the viewport.
inline constexpr std::uint32_t kQvViewportFlagFog = 0x10;

// What a viewport's world gives a view's ambient and fog rows.
struct ViewportLighting {
    std::uint32_t ambient = 0;        // packed 0xAARRGGBB
    qvV3 fogColour{0.0f, 0.0f, 0.0f};
    std::uint32_t flags = 0;          // kQvViewportFlagFog
    float fogStart = 0.0f;
    float fogEnd = 0.0f;
};

class View {
public:
    View(RenderDevice* device, qvImage* const* targets, std::uint32_t count, DepthStencil* depth);
    // One target, or none for a null target.
    View(RenderDevice* device, qvImage* target, DepthStencil* depth);
    View(View&& other) noexcept;
    // Releases this view's targets and depth-stencil, then takes everything of other, which is left
    // without targets, depth-stencil and constant buffer; marks this view dirty. Nothing for self.
    View& operator=(View&& other) noexcept;
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    virtual ~View();

    // Stores the projection and the camera matrix (extra transform first when given), keeps the
    // view-projection as the previous camera's, and derives the view matrix, view-projection and frustum.
    void SetCamera(const qvM44& projection, const qvM34& camera, const qvM34* extra = nullptr);
    // Store only when different, then mark the view dirty.
    void SetNearFar(float nearDistance, float farDistance);
    void SetViewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    void MarkDirty() { m_dirty = true; }
    bool IsDirty() const { return m_dirty; }

    // Binds the targets (empty ones as none) and the depth-stencil, and sets the viewport.
    void Bind(CommandProcessor& processor) const;
    // Binds, clears every bound render-target view to the colour (0xAARRGGBB, each byte / 255) and the
    // depth-stencil, when there is one, to the view's clear values.
    void Clear(CommandProcessor& processor, std::uint32_t colour) const;

    // Fills the matrix, viewport, distance and time rows of block (608 bytes, its ambient and fog rows
    // prepared by the caller), uploads it into the view's buffer, refreshes the previous-frame values
    // and clears the dirty flag.
    void UpdateConstants(CommandProcessor& processor, std::uint8_t* block);
    // When dirty: the plain block ((0, 0, 0, 1) as ambient and fog colour), then UpdateConstants.
    void UpdateConstantsIfDirty(CommandProcessor& processor);
    // When dirty: the block with the ambient and fog rows of a viewport (the compositor copies them from
    // the viewport into its view record), then UpdateConstants.
    void UpdateConstantsForViewport(CommandProcessor& processor, const ViewportLighting& lighting);

    float DistanceToCamera(const qvV3& point) const;

    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    // The picture size that objects too small to be seen are measured against: the view's own, or the
    // larger one of the view it stands in for (a copy of a player's view drawn smaller than the screen
    // leaves out nothing the screen shows). 0 x 0: the view's own alone.
    void SetCullingSize(std::uint32_t width, std::uint32_t height) {
        m_cullingWidth = width;
        m_cullingHeight = height;
    }
    float GetCullingPixelCount() const {
        return std::max(static_cast<float>(m_width) * static_cast<float>(m_height),
                        static_cast<float>(m_cullingWidth) * static_cast<float>(m_cullingHeight));
    }
    std::uint32_t GetTargetCount() const { return m_targetCount; }
    qvImage* GetTarget(std::uint32_t index) const { return index < kQvViewMaxTargets ? m_targets[index] : nullptr; }
    DepthStencil* GetDepthStencil() const { return m_depth; }
    const ConstantBuffer& GetConstantBuffer() const { return m_constants; }
    void GetViewport(std::int32_t out[4]) const {
        for (int i = 0; i < 4; ++i) out[i] = m_viewport[i];
    }
    float GetNear() const { return m_near; }
    float GetFar() const { return m_far; }
    const qvM44& GetProjection() const { return m_projection; }
    const qvM44& GetViewProjection() const { return m_viewProjection; }
    const qvM44& GetPreviousViewProjection() const { return m_previousViewProjection; }
    const qvM34& GetViewMatrix() const { return m_view; }
    const qvM34& GetCameraMatrix() const { return m_camera; }
    const qvFrustum& GetFrustum() const { return m_frustum; }
    void SetClearValues(float depth, std::uint8_t stencil) {
        m_depthClear = depth;
        m_stencilClear = stencil;
    }
    // The lumps capture gathered for the view.
    std::vector<Lump*>& GetCapturedLumps() { return m_capturedLumps; }

private:
    void Init(RenderDevice* device, qvImage* const* targets, std::uint32_t count, DepthStencil* depth);
    void ReleaseTargets();
    void RefreshPrevious();
    // Moves every member of other into this view (this holds nothing when called).
    void TakeFrom(View& other);

    // Previous-frame block.
    qvM44 m_previousViewProjection{};
    qvM34 m_previousView{};
    qvM34 m_previousCamera{};
    float m_previousNear = 0.0f;
    float m_previousFar = 0.0f;

    qvM44 m_projection{};
    qvM44 m_viewProjection{};
    qvM44 m_previousCameraViewProjection{};
    qvM34 m_view{};
    qvM34 m_camera{};
    qvFrustum m_frustum{};
    std::uint32_t m_word = 0;

    qvImage* m_targets[kQvViewMaxTargets] = {};
    DepthStencil* m_depth = nullptr;
    std::uint16_t m_targetCount = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_cullingWidth = 0;
    std::uint32_t m_cullingHeight = 0;
    std::int32_t m_viewport[4] = {};
    float m_near = 0.1f;
    float m_far = 1.0f;
    float m_depthClear = 1.0f;
    std::uint8_t m_stencilClear = 0;
    bool m_dirty = false;
    ConstantBuffer m_constants;
    std::vector<Lump*> m_capturedLumps;
};

// The depth-stencil target of a view list's first view; null for an empty list (or a first view without
// one). A light's shadow views all draw into one depth atlas, so the first view's target is what a lit
// draw binds of the light.
inline DepthStencil* qv_ViewList_FirstDepthStencil(const std::vector<std::unique_ptr<View>>& views) {
    return views.empty() || !views.front() ? nullptr : views.front()->GetDepthStencil();
}

// The transposed product of the inverse of a rigid camera matrix and a projection, for holders of a
// camera and a projection outside a view (cube-map faces, light views).
void qv_Graphics_ViewProjection(const qvM34& camera, const qvM44& projection, qvM44* out);

}  // namespace QV::Graphics
