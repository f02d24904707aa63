// Viewports: camera settings, projection, pixels to world and back, picking.
#include "engine/content/lump/qv_Viewport.h"

#include "engine/graphics/device/qv_GraphicSystem.h"

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpState.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/platform/qv_DisplayRotation.h"

#include <algorithm>
#include <cmath>

namespace {

// Treats the point as a row vector: rows 0 to 2 are the axes and row 3 the translation, with no
// divide by w.
void TransformPoint(const qvM34& m, const qvV3& p, qvV3* out) {
    *out = {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// Turns the pair in place, X towards Y for a positive angle: 90 degrees takes (1, 0) to (0, 1).
// Both results are worked out before either is stored, as each needs both old values.
void Rotate2D(float degrees, float* a, float* b) {
    const float angle = degrees * kQvDegToRad;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float x = *a * c - *b * s;
    const float y = *a * s + *b * c;
    *a = x;
    *b = y;
}

// The camera's world matrix; false without a camera object.
bool CameraFrame(const QV::Viewport* viewport, QV::Camera** camera, qvM34* world) {
    // Once GetCamera succeeds the camera lump is known to be set, so it can be used without
    // another test.
    if (!viewport || !(*camera = viewport->GetCamera())) return false;
    viewport->GetCameraLump()->GetWorldMatrix(world);
    return true;
}

}  // namespace

namespace QV {

Viewport::Viewport() {
    // Counted before the graphics system is looked up, so a viewport made without one is still
    // counted and the destructor's subtraction matches. Relaxed order is enough for a bare count
    // that guards no other data.
    qv_Content_LumpState().liveViewports.fetch_add(1, std::memory_order_relaxed);
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    if (!use) return;
    if (const std::shared_ptr<Graphics::PostProcessSystemBase> post = use->GetPostProcessSystem())
        m_postProcessContext = post->CreateContext(nullptr);
}

Viewport::~Viewport() {
    if (m_postProcessContext) {
        // The graphics system keeps its first post-process system until it goes, so a system that is
        // still there is the one that made the context.
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        if (use)
            if (const std::shared_ptr<Graphics::PostProcessSystemBase> post = use->GetPostProcessSystem())
                post->DestroyContext(m_postProcessContext);
    }
    qv_Content_LumpState().liveViewports.fetch_sub(1, std::memory_order_relaxed);
}
int Viewport::GetLiveCount() { return qv_Content_LumpState().liveViewports.load(std::memory_order_relaxed); }

void Viewport::Setup(const Description& description) {
    m_x = description.x;
    m_y = description.y;
    m_width = description.width;
    m_height = description.height;
    m_camera_lump = description.camera;
    // The colour is copied, so the description's pointer need not outlive the call. Without one
    // the old value stays stored and only the flag tells that it does not apply.
    m_hasAmbient = description.ambient != nullptr;
    if (m_hasAmbient) m_ambient = *description.ambient;
    UpdateAspect();
}

void Viewport::SetDisplayAspectFactor(float factor) {
    m_display_factor = factor;
    UpdateAspect();
}

void Viewport::UpdateAspect() {
    // A rectangle without height keeps the last aspect instead of an infinite one.
    if (m_height > 0) m_aspect = static_cast<float>(m_width) / static_cast<float>(m_height) * m_display_factor;
}

// Looked up afresh on each call, so a change of the camera lump's object takes effect at once. A
// lump whose object is not a camera counts as no camera.
Camera* Viewport::GetCamera() const {
    return m_camera_lump && m_camera_lump->object ? m_camera_lump->object->AsCamera() : nullptr;
}

void Viewport::SetFov(float degrees) {
    Camera* camera = GetCamera();
    if (!camera) return;
    // Keeps the angle strictly between 0 and 90 degrees: 0 becomes 0.001 and 120 becomes 89.999.
    const float kept = std::clamp(degrees, 0.001f, 89.999f);
    if (camera->IsFovVertical()) camera->SetVerticalFov(kept);
    else camera->SetHorizontalFov(kept);
}

float Viewport::GetFov() const {
    const Camera* camera = GetCamera();
    return camera ? camera->GetFov() : 0.0f;
}

// Returns the former setting so that a caller can put it back. False also stands for no camera.
bool Viewport::SetPerspective(bool perspective) {
    Camera* camera = GetCamera();
    if (!camera) return false;
    const bool previous = camera->IsPerspective();
    camera->SetPerspective(perspective);
    return previous;
}

void Viewport::SetNearFar(float near_z, float far_z) {
    Camera* camera = GetCamera();
    // The negated comparison refuses NaN as well as a far plane at or before the near one, which
    // would make GetProjection divide by zero or turn depth round.
    if (!camera || !(far_z > near_z)) return;
    camera->SetNearFar(std::max(near_z, 0.001f), far_z);
}

void Viewport::GetNearFar(float* near_z, float* far_z) const {
    const Camera* camera = GetCamera();
    if (near_z) *near_z = camera ? camera->GetNear() : 0.0f;
    if (far_z) *far_z = camera ? camera->GetFar() : 0.0f;
}

// The tangent spans half the width, and the height follows from the aspect: tangent 0.5 at
// distance 10 gives 10 wide, and 5 high with an aspect of 2. A distance of 0 stands for the near
// plane.
void Viewport::GetViewSizeAt(float distance, float* width, float* height) const {
    const Camera* camera = GetCamera();
    const float at = distance == 0.0f && camera ? camera->GetNear() : distance;
    const float w = camera ? 2.0f * camera->GetFovTangent() * at : 0.0f;
    if (width) *width = w;
    if (height) *height = w / m_aspect;
}

float Viewport::DistanceTo(const qvV3& point) const {
    qvM34 world;
    Camera* camera = nullptr;
    if (!CameraFrame(this, &camera, &world)) return 1.0f;
    qvV3 offset;
    qv_V3_SubTo(&offset, point, qvV3{world.m[3][0], world.m[3][1], world.m[3][2]});
    return qv_V3_Length(offset);
}

float Viewport::DepthFraction(const qvV3& point) const {
    const Camera* camera = GetCamera();
    if (!camera) return 1.0f;
    // Uses the straight-line distance, not the depth along the view axis, and does not clamp. With
    // near 1 and far 100, a point 51 away gives 0.5, and one nearer than 1 gives a negative value.
    return (DistanceTo(point) - camera->GetNear()) / camera->GetFar();
}

// Without a camera the matrix is left as value-initialised. It has no column for w, so a caller
// must supply the perspective divide, as qv_Viewport_Project does.
void Viewport::GetProjection(qvM34* out) const {
    QV_ASSERT_MSG(out, "GetProjection needs its matrix");
    *out = qvM34{};
    const Camera* camera = GetCamera();
    if (!camera) return;
    const float n = camera->GetNear();
    const float f = camera->GetFar();
    if (camera->IsPerspective()) {
        const float t = camera->GetFovTangent();
        out->m[0][0] = 1.0f / t;
        out->m[1][1] = m_aspect / t;
        // Maps the near plane to 0 and the far plane to 1 once divided by z. With near 1 and far 5
        // the terms are 1.25 and -1.25: z 1 gives 0, and z 5 gives 5, which divided by 5 is 1.
        out->m[2][2] = f / (f - n);
        out->m[3][2] = -f * n / (f - n);
    } else {
        out->m[0][0] = 2.0f / camera->GetOrthoWidth();
        out->m[1][1] = 2.0f / camera->GetOrthoHeight();
        // The same 0 to 1 range without a divide: near 1 and far 5 give 0.25 and -0.25, so z 1
        // maps to 0 and z 5 to 1.
        out->m[2][2] = 1.0f / (f - n);
        out->m[3][2] = -n / (f - n);
    }
}

bool Viewport::PickAtScreenPoint(float px, float py, Lump* hierarchy, const LumpRayFilter* filter, float* distance,
                                 Lump** hit_lump, int* face, qvV3* point) const {
    LumpRay ray{};
    // The ray is built from the pixel first; without a camera, or with a viewport of no size,
    // there is none and the out values are not touched here.
    if (!hierarchy || !qv_Viewport_ScreenRay(this, px, py, &ray.origin, &ray.direction)) return false;
    ray.infinite = 1;
    return Lump::RayIntersect(hierarchy, ray, filter, distance, hit_lump, face, point, nullptr, nullptr);
}

}  // namespace QV

// Takes a world point through camera space, roll and projection to pixels. The out pointers may be
// null and are written only on success. A point behind a perspective camera still succeeds, with a
// negative w, so callers that care must look at wOut.
bool qv_Viewport_Project(const QV::Viewport* viewport, const qvV3& point, float* px, float* py, float* depth,
                         float* wOut) {
    QV::Camera* camera = nullptr;
    qvM34 world;
    if (!CameraFrame(viewport, &camera, &world)) return false;
    qvM34 view;
    qv_M34_Invert(&view, world);
    qvV3 v;
    TransformPoint(view, point, &v);
    // Roll turns the picture about the view axis, so it is applied in camera space before the
    // scaling by aspect, which would otherwise skew it. PixelOffsets undoes it with the opposite
    // angle.
    Rotate2D(viewport->GetRoll(), &v.x, &v.y);
    qvM34 projection;
    viewport->GetProjection(&projection);
    const float x = v.x * projection.m[0][0];
    const float y = v.y * projection.m[1][1];
    const float z = v.z * projection.m[2][2] + projection.m[3][2];
    const float w = camera->IsPerspective() ? v.z : 1.0f;
    // A point in the plane of a perspective camera has no picture position, and the divides below
    // need a w other than 0.
    if (w == 0.0f) return false;
    const float width = static_cast<float>(viewport->GetWidth());
    // Maps -1..1 to the pixel range, with Y running down: at width 800, x / w of 0.5 gives 600,
    // and y / w of 1 gives row 0.
    float pixelX = (x / w + 1.0f) * width * 0.5f;
    float pixelY = (1.0f - y / w) * static_cast<float>(viewport->GetHeight()) * 0.5f;
    // A display turned on its side swaps the picture's axes.
    if (qv_Display_GetRotation() != 0.0f) {
        // In an 800 by 600 viewport, pixel (200, 150) becomes (150, 600). The old Y is saved first
        // because the next line overwrites it.
        const float turnedX = pixelY;
        pixelY = width - pixelX;
        pixelX = turnedX;
    }
    if (px) *px = pixelX;
    if (py) *py = pixelY;
    if (depth) *depth = z / w;
    if (wOut) *wOut = w;
    return true;
}

namespace {

// The pixel's offsets (a along X, b along Y) in the camera's plane at distance d.
bool PixelOffsets(const QV::Viewport* viewport, const QV::Camera* camera, float px, float py, float d, float* a,
                  float* b) {
    // An empty rectangle would divide by zero below.
    if (viewport->GetWidth() == 0 || viewport->GetHeight() == 0) return false;
    const float width = static_cast<float>(viewport->GetWidth());
    const float height = static_cast<float>(viewport->GetHeight());
    // On a display turned on its side the pixel's axes are swapped back first.
    const bool rotated = qv_Display_GetRotation() != 0.0f;
    // The inverse of the swap in qv_Viewport_Project: with 800 by 600, the turned pixel (150, 600)
    // gives u -0.25 and v 0.25, as (200, 150) does unturned. Both are fractions of the view size
    // measured from its centre.
    const float u = rotated ? -(py / width - 0.5f) : px / width - 0.5f;
    const float v = rotated ? 0.5f - px / height : 0.5f - py / height;
    float w, h;
    if (camera->IsPerspective()) {
        viewport->GetViewSizeAt(d, &w, &h);
    } else {
        w = camera->GetOrthoWidth();
        h = camera->GetOrthoHeight();
    }
    *a = u * w;
    *b = v * h;
    // Works on offsets already scaled to world units, where X and Y share one scale, so the turn
    // does not skew them.
    if (viewport->GetRoll() != 0.0f) Rotate2D(-viewport->GetRoll(), a, b);
    return true;
}

}  // namespace

bool qv_Viewport_Unproject(const QV::Viewport* viewport, float px, float py, float depth_offset, qvV3* out) {
    QV_ASSERT_MSG(out, "qv_Viewport_Unproject needs its vector");
    QV::Camera* camera = nullptr;
    qvM34 world;
    if (!CameraFrame(viewport, &camera, &world)) return false;
    // Measured along the camera's Z axis, not along the pixel's ray, so equal offsets lie on a
    // plane parallel to the near plane.
    const float distance = camera->GetNear() + depth_offset;
    float a, b;
    // The result adds the two offsets along the camera's X and Y rows and the distance along its Z
    // row to the camera's position.
    if (!PixelOffsets(viewport, camera, px, py, distance, &a, &b)) return false;
    *out = {world.m[0][0] * a + world.m[1][0] * b + world.m[2][0] * distance + world.m[3][0],
            world.m[0][1] * a + world.m[1][1] * b + world.m[2][1] * distance + world.m[3][1],
            world.m[0][2] * a + world.m[1][2] * b + world.m[2][2] * distance + world.m[3][2]};
    return true;
}

// The direction comes out with unit length in both projections. Use the outputs only when this
// returns true, as the origin may already be written when a later step fails.
bool qv_Viewport_ScreenRay(const QV::Viewport* viewport, float px, float py, qvV3* origin, qvV3* direction) {
    QV_ASSERT_MSG(origin, "qv_Viewport_ScreenRay needs its origin");
    QV::Camera* camera = nullptr;
    qvM34 world;
    if (!CameraFrame(viewport, &camera, &world)) return false;
    const qvV3 position{world.m[3][0], world.m[3][1], world.m[3][2]};
    const qvV3 axisZ{world.m[2][0], world.m[2][1], world.m[2][2]};
    if (camera->IsPerspective()) {
        qvV3 through;
        // The pixel's point on the near plane fixes the direction, while the ray itself starts at
        // the camera's position.
        if (!qv_Viewport_Unproject(viewport, px, py, 0.0f, &through)) return false;
        qvV3 along;
        qv_V3_SubTo(&along, through, position);
        const float length = qv_V3_Length(along);
        if (!(length > 0.0f)) return false;
        *origin = position;
        qv_V3_ScaleTo(direction, along, 1.0f / length);
        return true;
    }
    // Without perspective the rays are parallel: the pixel shifts the origin in the camera's own
    // plane, and the direction is the camera's Z axis for every pixel.
    float a, b;
    if (!PixelOffsets(viewport, camera, px, py, camera->GetNear(), &a, &b)) return false;
    *origin = {position.x + world.m[0][0] * a + world.m[1][0] * b, position.y + world.m[0][1] * a + world.m[1][1] * b,
               position.z + world.m[0][2] * a + world.m[1][2] * b};
    const float length = qv_V3_Length(axisZ);
    if (!(length > 0.0f)) return false;
    qv_V3_ScaleTo(direction, axisZ, 1.0f / length);
    return true;
}

// Builds the same ray as PickAtScreenPoint, but hands it to the detailed intersection, which fills
// a hit record.
bool qv_Viewport_PickTriangle(const QV::Viewport* viewport, float px, float py, QV::Lump* hierarchy,
                              const QV::LumpRayFilter* filter, QV::LumpRayHit* hit, float* distance) {
    QV::LumpRay ray{};
    if (!viewport || !hierarchy || !qv_Viewport_ScreenRay(viewport, px, py, &ray.origin, &ray.direction)) return false;
    ray.infinite = 1;
    return QV::Lump::RayIntersectDetailed(hierarchy, ray, filter, hit, distance);
}
