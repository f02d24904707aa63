// QV::Viewport: a pixel rectangle that shows a world through a camera lump (a lump whose object is a
// QV::Camera): the camera settings it sets and reads, its projection, and the conversions between pixels
// and world positions, with picking.
//
// The aspect ratio is width / height times the display's aspect factor (1 until the display sets
// another through SetDisplayAspectFactor). The projection is the camera's field of view (tan(fov) is half
// the visible width at distance 1) with this viewport's aspect. A roll angle (degrees) turns the picture
// about the view axis.
//
// Each viewport carries the post-process context the graphics system's post-process system makes for it
// (none while there is no graphics system or no post-process system); it is ended with the viewport.
//
// What the renderer reads of a viewport for its view record: the world it shows (none: "DefaultWorld"),
// its flags word (bit 0x1: cleared first; the other bits are the renderer's view flags), its clear colour
// word (0xAARRGGBB), its classification value (200..399 get a linear-depth pass), its per-frame
// rendering switch (off: the compositor keeps the viewport but renders nothing for it), its ambient
// colour (the value its owner hands with the description, else its world's colour word) and its fog
// colour and range (used where its flags carry the fog bit 0x10).
//
// On a display turned on its side (the calling thread's display rotation is not 0, qv_DisplayRotation.h)
// projection swaps the picture's axes: a point at (x, y) is reported at (y, width - x), and unprojection
// reads a pixel the same way round.
//
// left out(graphics/render): the renderer's render-data handle and its three callbacks: the renderer keeps
// each viewport's state in its compositor's views and nothing describes what the three callbacks do, so
// the viewport keeps none of them.
//
// Threads: the thread that owns the viewport (the main thread).
#pragma once

#include "engine/content/lump/qv_LumpRay.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include <atomic>
#include <cstdint>

namespace QV {

class Camera;
class IPPContext;
class Lump;
class World;

// The flags word of a new viewport: cleared to its colour before it is drawn.
inline constexpr std::uint32_t kQvViewportFlagClear = 0x1;
// Asks the post-processing for one raw dump of the view's HDR source (cleared once it is written).
inline constexpr std::uint32_t kQvViewportFlagRawHdrDump = 0x400000;

// Six scale-and-offset pairs an owner hands a viewport for its picture; a new viewport has the identity
// (scale 1, offset 0) in each.
struct ViewportParameterPair {
    float scale = 1.0f;
    float offset = 0.0f;
};
inline constexpr int kQvViewportParameterPairs = 6;
struct ViewportParameters {
    ViewportParameterPair pairs[kQvViewportParameterPairs];
};

class Viewport {
public:
    struct Description {
        std::uint32_t x = 0, y = 0, width = 0, height = 0;
        Lump* camera = nullptr;  // the camera lump (its object a QV::Camera), or none
        // The owner's ambient colour (0xAARRGGBB) for the world shown, read at each Setup; none leaves the
        // world's own colour word.
        const std::uint32_t* ambient = nullptr;
    };

    Viewport();
    ~Viewport();
    Viewport(const Viewport&) = delete;
    Viewport& operator=(const Viewport&) = delete;

    // Takes the rectangle, the camera lump and the ambient value (or its absence); recomputes the aspect
    // ratio.
    void Setup(const Description& description);
    void SetDisplayAspectFactor(float factor);
    float GetAspect() const { return m_aspect; }
    std::uint32_t GetX() const { return m_x; }
    std::uint32_t GetY() const { return m_y; }
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    Lump* GetCameraLump() const { return m_camera_lump; }
    // The viewport's post-process context, or null.
    IPPContext* GetPostProcessContext() const { return m_postProcessContext; }
    // The camera object of the camera lump, or null.
    Camera* GetCamera() const;
    float GetRoll() const { return m_roll; }
    // The drawing order among the compositor's viewports (lower first).
    std::int32_t GetPriority() const { return m_priority; }
    void SetPriority(std::int32_t priority) { m_priority = priority; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    // The world the viewport shows; null stands for "DefaultWorld".
    World* GetWorld() const { return m_world; }
    void SetWorld(World* world) { m_world = world; }
    std::uint32_t GetFlags() const { return m_flags; }
    void SetFlags(std::uint32_t flags) { m_flags = flags; }
    std::uint32_t GetColour() const { return m_colour; }
    void SetColour(std::uint32_t colour) { m_colour = colour; }
    std::int32_t GetClassification() const { return m_classification; }
    void SetClassification(std::int32_t value) { m_classification = value; }
    // The classification in steps: 0 below 200, 200 from 200 to 399, 400 from 400 on.
    std::int32_t GetClassificationLevel() const {
        return m_classification < 200 ? 0 : (m_classification < 400 ? 200 : 400);
    }
    bool IsRenderedEachFrame() const { return m_renderedEachFrame; }
    void SetRenderedEachFrame(bool on) { m_renderedEachFrame = on; }
    void SetRoll(float degrees) { m_roll = degrees; }
    // The picture size its views measure objects too small to be seen against, when larger than their
    // own (0 x 0: their own alone): a viewport that draws a copy of a player's view at another size
    // gives the size that view has on the screen, so that the copy leaves out no more than the screen.
    std::uint32_t GetCullingWidth() const { return m_cullingWidth; }
    std::uint32_t GetCullingHeight() const { return m_cullingHeight; }
    void SetCullingSize(std::uint32_t width, std::uint32_t height) {
        m_cullingWidth = width;
        m_cullingHeight = height;
    }
    // How many shadow cascades the viewport's views render: 2 one, 3 five, any other none.
    std::int32_t GetShadowLevel() const { return m_shadowLevel; }
    void SetShadowLevel(std::int32_t level) { m_shadowLevel = level; }
    // The ambient colour the views of this viewport show: the description's value, else the world's.
    std::uint32_t GetAmbient(std::uint32_t worldColour) const { return m_hasAmbient ? m_ambient : worldColour; }
    // The owner's ambient (0xAARRGGBB) from now on, or none (null): the world's colour word shows again.
    void SetAmbient(const std::uint32_t* ambient) {
        m_hasAmbient = ambient != nullptr;
        m_ambient = ambient ? *ambient : 0u;
    }
    // The owner's ambient, or null while the world's colour shows.
    const std::uint32_t* GetOwnAmbient() const { return m_hasAmbient ? &m_ambient : nullptr; }
    // The fog colour (0..1 per component) and the range used where the flags carry the fog bit.
    const qvV3& GetFogColour() const { return m_fogColour; }
    void SetFogColour(const qvV3& colour) { m_fogColour = colour; }
    float GetFogStart() const { return m_fogStart; }
    float GetFogEnd() const { return m_fogEnd; }
    void SetFogRange(float start, float end) {
        m_fogStart = start;
        m_fogEnd = end;
    }

    // The view distance the camera mounts scale with their far plane (0 until someone sets one), and the
    // screen transform that turns the finished picture (a 3x3 turn with a zero translation; identity at
    // first).
    // left out(graphics/render): the renderer's view record taking either: nothing describes what the
    // renderer does with a view distance or a screen transform, so both are only kept here for the
    // cameras that read them back.
    // The scale-and-offset pairs.
    // left out(graphics/render): the renderer's view record taking them: nothing describes what the
    // renderer does with the pairs, so they are only kept here for the owner that reads them back.
    const ViewportParameters& GetParameters() const { return m_parameters; }
    void SetParameters(const ViewportParameters& parameters) { m_parameters = parameters; }
    float GetViewDistance() const { return m_viewDistance; }
    void SetViewDistance(float distance) { m_viewDistance = distance; }
    const qvM34& GetScreenTransform() const { return m_screenTransform; }
    void SetScreenTransform(const qvM34& transform) { m_screenTransform = transform; }

    // Camera settings. The field of view is kept within 0.001 .. 89.999 degrees; near and far change only
    // when far > near, near at least 0.001.
    void SetFov(float degrees);
    float GetFov() const;  // 0 without a camera
    // Returns the previous state.
    bool SetPerspective(bool perspective);
    void SetNearFar(float near_z, float far_z);
    void GetNearFar(float* near_z, float* far_z) const;

    // The visible width and height at a distance (the near distance for 0).
    void GetViewSizeAt(float distance, float* width, float* height) const;
    // Distance from the camera to a point; (distance - near) / far.
    float DistanceTo(const qvV3& point) const;
    float DepthFraction(const qvV3& point) const;
    // Rows X, Y, Z and T: perspective (1/tan, aspect/tan, far/(far-near), -far near/(far-near)) or
    // orthographic (2/width, 2/height, 1/(far-near), -near/(far-near)).
    void GetProjection(qvM34* out) const;

    // Casts the ray under a pixel into a lump hierarchy (in world space); every out pointer optional.
    bool PickAtScreenPoint(float px, float py, Lump* hierarchy, const LumpRayFilter* filter, float* distance,
                           Lump** hit_lump, int* face, qvV3* point) const;

    static int GetLiveCount();

private:
    void UpdateAspect();

    Lump* m_camera_lump = nullptr;
    IPPContext* m_postProcessContext = nullptr;
    std::uint32_t m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    std::uint32_t m_cullingWidth = 0, m_cullingHeight = 0;
    float m_display_factor = 1.0f;
    float m_aspect = 1.0f;
    float m_roll = 0.0f;
    std::int32_t m_priority = 0;
    std::int32_t m_shadowLevel = 3;
    bool m_enabled = true;
    World* m_world = nullptr;
    std::uint32_t m_flags = kQvViewportFlagClear;
    std::uint32_t m_colour = 0;
    std::int32_t m_classification = 0;
    bool m_renderedEachFrame = true;
    bool m_hasAmbient = false;
    std::uint32_t m_ambient = 0;
    qvV3 m_fogColour{0.0f, 0.0f, 0.0f};
    float m_fogStart = 0.0f;
    float m_fogEnd = 0.0f;
    float m_viewDistance = 0.0f;
    ViewportParameters m_parameters;
    qvM34 m_screenTransform{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}};
};

}  // namespace QV

// World point to pixel x, pixel y and depth; false without a camera (or a point at the camera's plane
// seen in perspective). w: the divisor of the projection (the distance along the view axis in
// perspective, positive in front of the camera; 1 for an orthographic camera).
bool qv_Viewport_Project(const QV::Viewport* viewport, const qvV3& point, float* px, float* py, float* depth,
                         float* w = nullptr);
// Pixel and depth offset (from the near distance) to a world point; false without a camera.
bool qv_Viewport_Unproject(const QV::Viewport* viewport, float px, float py, float depth_offset, qvV3* out);
// The ray under a pixel: perspective rays leave the camera, orthographic ones the camera's plane, along
// its view axis; direction unit length. False (nothing written) without a camera.
bool qv_Viewport_ScreenRay(const QV::Viewport* viewport, float px, float py, qvV3* origin, qvV3* direction);
// Picking as PickAtScreenPoint, with the hit triangle: its three corners in world space, its material
// and its plane (the face's plane through the inverse transpose of the hit matrix's rotation, made unit
// length). A hit on a lump's box instead of a face gives the box side's normal and the hit point as every
// corner. False on a miss, without a hierarchy or a camera.
bool qv_Viewport_PickTriangle(const QV::Viewport* viewport, float px, float py, QV::Lump* hierarchy,
                              const QV::LumpRayFilter* filter, QV::LumpRayHit* hit, float* distance);
