// Views: targets, camera maths and the "ViewportValues" constant block.
#include "engine/graphics/render/qv_View.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/loading/qv_ImageDecode.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"

namespace QV::Graphics {

namespace {

// Offsets of the "ViewportValues" rows.
enum : std::uint32_t {
    kAmbient = 0,
    kProjection = 16,
    kInverseProjection = 80,
    kViewProjection = 144,
    kInverseViewProjection = 208,
    kCameraMatrix = 272,
    kViewRows = 336,
    kCameraPosition = 384,
    kViewportRow = 400,
    kViewSize = 416,
    kFogColour = 432,
    kFogRange = 448,
    kTime = 464,
    // From here on a 16-byte row is shared by two pairs: the viewport size fills bytes 480 to 487
    // and the distances 488 to 495.
    kViewportSize = 480,
    kNearFar = 488,
    kViewportReciprocal = 496,
    kNearFarReciprocal = 504,
    kViewportOrigin = 512,
    kDepthSpan = 520,
    kViewportDouble = 528,
    kConstants = 536,
    // The last entry: 544 plus the 64 bytes of a matrix is 608, exactly kQvViewConstantBytes.
    // Another row needs a larger block.
    kPreviousCameraViewProjection = 544,
};

// Fog that never begins: the range a viewport without fog gets.
constexpr float kNoFogStart = 1000000.0f;
// One unit past the start, so the fog row's 1 / (end - start) is 1 and not a division by zero.
constexpr float kNoFogEnd = 1000001.0f;
// Applied to each fog colour channel as a power: 0.5 becomes about 0.218, while 0 and 1 stay as
// they are.
constexpr float kFogGamma = 2.2f;

// Writes the values one after another, four bytes each. Nothing is checked against the block's
// size, so offset plus 4 bytes per value must stay within it.
void Put(std::uint8_t* block, std::uint32_t offset, std::initializer_list<float> values) {
    std::uint32_t at = offset;
    for (float value : values) {
        std::memcpy(block + at, &value, 4);
        at += 4;
    }
}

// Copies the matrix in its stored order; a caller whose row is to be transposed does that first.
void PutM44(std::uint8_t* block, std::uint32_t offset, const qvM44& m) { std::memcpy(block + offset, m.m, 64); }

qvM44 Identity44() {
    qvM44 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// The inverse (adjugate over determinant), transposed; zeros for a singular matrix.
qvM44 InverseTransposed(const qvM44& m) {
    qvM44 adjugate{};
    qv_M44_Adjugate(&adjugate, m);
    const float determinant = qv_M44_Determinant(m);
    qvM44 out{};
    if (determinant != 0.0f)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) out.m[c][r] = adjugate.m[r][c] / determinant;
    return out;
}

// The view matrix of a rigid camera: rotation transposed, translation minus the position's dot products
// with the axes.
qvM34 ViewOf(const qvM34& camera) {
    // This is the inverse only while the camera's axes are perpendicular and of unit length; a
    // scaled camera would need a general inverse. An unrotated camera at (10, 0, 0) gives the
    // translation (-10, 0, 0).
    qvM34 view{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) view.m[r][c] = camera.m[c][r];
    for (int axis = 0; axis < 3; ++axis) {
        float dot = 0.0f;
        for (int i = 0; i < 3; ++i) dot += camera.m[3][i] * camera.m[axis][i];
        view.m[3][axis] = -dot;
    }
    return view;
}

qvM34 Identity34() {
    qvM34 m{};
    qv_M34_SetIdentity(&m);
    return m;
}

}  // namespace

// Multiplies view by projection, in the order row vectors need, and transposes the result. A
// view's own m_viewProjection is the same product left untransposed, so the two cannot be
// exchanged without a transpose.
void qv_Graphics_ViewProjection(const qvM34& camera, const qvM44& projection, qvM44* out) {
    if (!out) return;
    qvM44 view{};
    qv_M34_ToM44(&view, ViewOf(camera));
    qvM44 product{};
    qv_M44_Mul(&product, view, projection);
    qv_M44_TransposeTo(out, product);
}

// ---- Construction --------------------------------------------------------------------------------------

View::View(RenderDevice* device, qvImage* const* targets, std::uint32_t count, DepthStencil* depth) {
    Init(device, targets, count, depth);
}

View::View(RenderDevice* device, qvImage* target, DepthStencil* depth) {
    qvImage* const one[1] = {target};
    // A null target becomes a count of 0, not one empty slot, which lets Init take the view's size
    // from the depth-stencil.
    Init(device, target ? one : nullptr, target ? 1u : 0u, depth);
}

// Both constructors end here, with the members still at their defaults, so nothing has to be
// released first. It takes the references, settles the size and then sets every value that the
// first update uploads.
void View::Init(RenderDevice* device, qvImage* const* targets, std::uint32_t count, DepthStencil* depth) {
    // Targets beyond the eighth are ignored.
    count = std::min(count, kQvViewMaxTargets);
    m_targetCount = static_cast<std::uint16_t>(count);
    m_depth = depth;
    if (m_depth) m_depth->AddRef();
    m_near = 0.1f;
    m_far = 1.0f;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    for (std::uint32_t i = 0; i < count && targets; ++i) {
        qvImage* image = targets[i];
        // A null image, or one whose reference cannot be taken, leaves its slot null but still
        // counts in m_targetCount, so the targets after it keep their index.
        if (!image || !qv_Image_TryAddRef(image)) continue;
        m_targets[i] = image;
        const bool renderTarget = (image->flagsA.load() & kQvImageA_RenderTarget) != 0;
        // An image flagged as a render target is not waited for, even when its size is still 0.
        if (!renderTarget && (image->width.load() == 0 || image->height.load() == 0)) {
            // Its loader gives it its size: a load still queued behind others is moved to the front, and
            // the postponed graphics work runs while the view waits, so that work the load needs on this
            // thread can happen.
            if (qv_ImageDecode_IsBusy()) qv_Image_PrioritiseLoad(image);
            const std::uint32_t start = qv_Timer_ReadMilliseconds();
            while ((image->width.load() == 0 || image->height.load() == 0) &&
                   qv_Timer_ReadMilliseconds() - start < kQvViewTargetWaitMs) {
                qv_Graphics_ProcessPendingWork();
                qv_Timer_SleepMs(1);
            }
            if (image->width.load() == 0 || image->height.load() == 0)
                qv_Log("view target '%s' never got a size\n", image->name ? image->name : "");
        }
        // Each accepted target overwrites the size, so the last one decides: 1920 x 1080 followed
        // by 960 x 540 makes a 960 x 540 view. Negative sizes count as 0.
        width = static_cast<std::uint32_t>(std::max<int>(image->width.load(), 0));
        height = static_cast<std::uint32_t>(std::max<int>(image->height.load(), 0));
    }
    // The depth-stencil gives the size only when no colour target was asked for. A list whose
    // images were all refused leaves the view at 0 x 0, even with a depth-stencil.
    if (count == 0 && m_depth) {
        width = m_depth->GetWidth();
        height = m_depth->GetHeight();
    }
    m_width = width;
    m_height = height;
    m_cullingWidth = 0;
    m_cullingHeight = 0;
    m_viewport[0] = 0;
    m_viewport[1] = 0;
    m_viewport[2] = static_cast<std::int32_t>(width);
    m_viewport[3] = static_cast<std::int32_t>(height);
    m_projection = Identity44();
    m_viewProjection = Identity44();
    m_previousCameraViewProjection = Identity44();
    m_view = Identity34();
    m_camera = Identity34();
    m_depthClear = 1.0f;
    m_stencilClear = 0;
    if (device) m_constants = device->CreateConstantBuffer(kQvViewConstantBytes);
    // Has to follow the matrices and distances set above, so that the previous values start equal
    // to the current ones and not at the zeros of their initialisers.
    RefreshPrevious();
    m_dirty = true;
}

void View::ReleaseTargets() {
    // Walks all eight slots, not just m_targetCount, and nulls each one, so a second call releases
    // nothing again.
    for (qvImage*& target : m_targets) {
        if (target) qv_Image_Release(target);
        target = nullptr;
    }
    if (m_depth) m_depth->Release();
    m_depth = nullptr;
    m_targetCount = 0;
}

View::~View() {
    ReleaseTargets();
    // Released here and not in ReleaseTargets, because move assignment also calls that function
    // and leaves the old buffer to TakeFrom.
    m_constants.Release();
}

// References change hands without touching their counts: the pointers are copied and then nulled
// in other, so each is released once. This view's targets and depth-stencil are overwritten
// unreleased, so they must be gone already. m_dirty is not taken over; each caller sets it.
void View::TakeFrom(View& other) {
    m_previousViewProjection = other.m_previousViewProjection;
    m_previousView = other.m_previousView;
    m_previousCamera = other.m_previousCamera;
    m_previousNear = other.m_previousNear;
    m_previousFar = other.m_previousFar;
    m_projection = other.m_projection;
    m_viewProjection = other.m_viewProjection;
    m_previousCameraViewProjection = other.m_previousCameraViewProjection;
    m_view = other.m_view;
    m_camera = other.m_camera;
    m_frustum = other.m_frustum;
    m_word = other.m_word;
    std::copy(std::begin(other.m_targets), std::end(other.m_targets), m_targets);
    std::fill(std::begin(other.m_targets), std::end(other.m_targets), nullptr);
    m_depth = std::exchange(other.m_depth, nullptr);
    m_targetCount = std::exchange(other.m_targetCount, 0);
    m_width = other.m_width;
    m_height = other.m_height;
    m_cullingWidth = other.m_cullingWidth;
    m_cullingHeight = other.m_cullingHeight;
    std::copy(std::begin(other.m_viewport), std::end(other.m_viewport), m_viewport);
    m_near = other.m_near;
    m_far = other.m_far;
    m_depthClear = other.m_depthClear;
    m_stencilClear = other.m_stencilClear;
    // This view's own buffer has to go before the handle is overwritten. In the move constructor
    // the handle is still the default one.
    m_constants.Release();
    m_constants = std::exchange(other.m_constants, ConstantBuffer{});
    m_capturedLumps = std::move(other.m_capturedLumps);
    // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly.
    other.m_capturedLumps.clear();
}

View::View(View&& other) noexcept {
    // The member initialisers have left every target and the depth-stencil null, which is the
    // state TakeFrom needs.
    TakeFrom(other);
    m_dirty = other.m_dirty;
}

View& View::operator=(View&& other) noexcept {
    // Without this check a self-assignment would release the very references it is about to take.
    if (this == &other) return *this;
    ReleaseTargets();
    TakeFrom(other);
    m_dirty = true;
    return *this;
}

// ---- Camera and viewport -------------------------------------------------------------------------------

void View::SetCamera(const qvM44& projection, const qvM34& camera, const qvM34* extra) {
    m_projection = projection;
    m_camera = camera;
    if (extra) qv_M34_PreMul(&m_camera, *extra);
    // Has to run before the product is recomputed below. It shifts on every call, not once a
    // frame: after two calls in one frame, the previous camera is that of the first call.
    m_previousCameraViewProjection = m_viewProjection;
    m_view = ViewOf(m_camera);
    qvM44 view{};
    qv_M34_ToM44(&view, m_view);
    qv_M44_Mul(&m_viewProjection, view, m_projection);
    // Derived from the product just computed, so the frustum always belongs to the camera and
    // projection stored here.
    qv_Frustum_FromMatrix(&m_frustum, m_viewProjection);
    m_dirty = true;
}

// The projection matrix is not rebuilt from these distances; they only feed the distance rows of
// the constants. The caller passes a matching projection to SetCamera.
void View::SetNearFar(float nearDistance, float farDistance) {
    if (nearDistance == m_near && farDistance == m_far) return;
    m_near = nearDistance;
    m_far = farDistance;
    m_dirty = true;
}

void View::SetViewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    if (x == m_viewport[0] && y == m_viewport[1] && width == m_viewport[2] && height == m_viewport[3]) return;
    // The values are stored unclamped. Bind passes them on as they are, while UpdateConstants
    // raises a width or height below 1 to 1.
    m_viewport[0] = x;
    m_viewport[1] = y;
    m_viewport[2] = width;
    m_viewport[3] = height;
    m_dirty = true;
}

float View::DistanceToCamera(const qvV3& point) const {
    // Row 3 of the camera matrix is its position, here and wherever the view reads it.
    const float dx = point.x - m_camera.m[3][0];
    const float dy = point.y - m_camera.m[3][1];
    const float dz = point.z - m_camera.m[3][2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ---- Binding and clearing ------------------------------------------------------------------------------

void View::Bind(CommandProcessor& processor) const {
    GpuResource* targets[kQvViewMaxTargets] = {};
    for (std::uint32_t i = 0; i < m_targetCount; ++i) {
        qvImage* image = m_targets[i];
        // A target that never got a size has nothing to draw into.
        if (image && image->width.load() > 0 && image->height.load() > 0) targets[i] = image;
    }
    // The full count is passed, empty slots included, so a target after an empty one stays at its
    // own index.
    processor.SetRenderTargetImages(m_targetCount, targets, m_depth, 0);
    processor.SetViewport(static_cast<float>(m_viewport[0]), static_cast<float>(m_viewport[1]),
                          static_cast<float>(m_viewport[2]), static_cast<float>(m_viewport[3]));
}

void View::Clear(CommandProcessor& processor, std::uint32_t colour) const {
    // The clear below works on whatever targets are bound, so this view's have to be bound first.
    Bind(processor);
    // Reorders the packed alpha, red, green, blue bytes to red, green, blue, alpha: 0xFF804020
    // becomes about (0.502, 0.251, 0.125, 1).
    const float value[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((colour >> 8) & 0xFF) / 255.0f, static_cast<float>(colour & 0xFF) / 255.0f,
                            static_cast<float>(colour >> 24) / 255.0f};
    processor.ClearBoundRenderTargets(value);
    if (m_depth) processor.ClearDepthStencil(m_depth, m_depthClear, m_stencilClear);
}

// ---- Constants -----------------------------------------------------------------------------------------

void View::RefreshPrevious() {
    // This copy moves on with each constants update, whereas m_previousCameraViewProjection moves
    // on with each SetCamera. Only the latter is written into the block.
    m_previousViewProjection = m_viewProjection;
    m_previousView = m_view;
    m_previousCamera = m_camera;
    m_previousNear = m_near;
    m_previousFar = m_far;
}

void View::UpdateConstants(CommandProcessor& processor, std::uint8_t* block) {
    // Nothing is uploaded without a block, and the view stays dirty.
    if (!block) return;
    const qvM34& c = m_camera;
    Put(block, kCameraPosition, {c.m[3][0], c.m[3][1], c.m[3][2], 1.0f});
    qvM44 camera44{};
    qv_M34_ToM44(&camera44, c);
    qvM44 cameraTransposed{};
    qv_M44_TransposeTo(&cameraTransposed, camera44);
    PutM44(block, kCameraMatrix, cameraTransposed);
    // Each row gathers one column of the view matrix, so its dot product with (x, y, z, 1) is one
    // view-space coordinate of the point.
    for (int i = 0; i < 3; ++i)
        Put(block, kViewRows + 16 * i, {m_view.m[0][i], m_view.m[1][i], m_view.m[2][i], m_view.m[3][i]});
    PutM44(block, kViewProjection, m_viewProjection);
    PutM44(block, kProjection, m_projection);
    PutM44(block, kPreviousCameraViewProjection, m_previousCameraViewProjection);
    PutM44(block, kInverseProjection, InverseTransposed(m_projection));
    PutM44(block, kInverseViewProjection, InverseTransposed(m_viewProjection));
    const float vx = static_cast<float>(m_viewport[0]);
    const float vy = static_cast<float>(m_viewport[1]);
    // At least 1, so that the reciprocals below stay finite when the viewport has no width or
    // height.
    const float vw = static_cast<float>(std::max(m_viewport[2], 1));
    const float vh = static_cast<float>(std::max(m_viewport[3], 1));
    // The y origin comes before x, here and in the origin row: a viewport at x = 64, y = 32 is
    // written as 32, 64.
    Put(block, kViewportRow, {vy, vx, vw, vh});
    Put(block, kViewSize, {static_cast<float>(m_width), static_cast<float>(m_height), 0.0f, 0.0f});
    Put(block, kViewportSize, {vw, vh});
    Put(block, kNearFar, {m_near, m_far});
    Put(block, kViewportReciprocal, {1.0f / vw, 1.0f / vh});
    // Both distances are divisors here and in the depth span below, and SetNearFar does not limit
    // them, so callers must keep them away from 0.
    Put(block, kNearFarReciprocal, {1.0f / m_near, 1.0f / m_far});
    Put(block, kViewportOrigin, {vy, vx});
    // Negative whenever far lies beyond near, both being positive: the initial 0.1 and 1 give 1 -
    // 10 = -9.
    Put(block, kDepthSpan, {1.0f / m_far - 1.0f / m_near, 0.0f});
    Put(block, kViewportDouble, {2.0f / vw, 2.0f / vh});
    Put(block, kConstants, {-0.5f, 1.0f});
    // The game clock (real time less the paused total) drives effects; the real clock is the second.
    const float seconds = static_cast<float>(qv_Time_GetGameTimeMs()) / 1000.0f;
    const float second = static_cast<float>(qv_Time_GetRealTimeMs()) / 1000.0f;
    // At 12.75 s of game time the row begins 12.75, 0.75, followed by the real clock's seconds.
    Put(block, kTime, {seconds, seconds - std::floor(seconds), second, 0.0f});
    // The whole block goes up, including rows this function did not write, so the caller has to
    // have filled or zeroed those.
    processor.UpdateBuffer(m_constants, block, kQvViewConstantBytes);
    RefreshPrevious();
    m_dirty = false;
}

void View::UpdateConstantsIfDirty(CommandProcessor& processor) {
    // A view that is not dirty keeps its last uploaded block, time row included. For the time to
    // advance under an unchanged camera, the view has to be marked dirty.
    if (!m_dirty) return;
    // Zeroed first, because the plain update never writes the fog range row and leaves it at 0.
    std::uint8_t block[kQvViewConstantBytes] = {};
    Put(block, kAmbient, {0.0f, 0.0f, 0.0f, 1.0f});
    Put(block, kFogColour, {0.0f, 0.0f, 0.0f, 1.0f});
    UpdateConstants(processor, block);
}

void View::UpdateConstantsForViewport(CommandProcessor& processor, const ViewportLighting& lighting) {
    // Shares the dirty flag with the plain update: whichever of the two runs first clears it, and
    // the other then does nothing until the view is dirty again.
    if (!m_dirty) return;
    std::uint8_t block[kQvViewConstantBytes] = {};
    // The ambient bytes are only divided by 255; the gamma power applies to the fog colour alone.
    const std::uint32_t a = lighting.ambient;
    Put(block, kAmbient,
        {static_cast<float>((a >> 16) & 0xFF) / 255.0f, static_cast<float>((a >> 8) & 0xFF) / 255.0f,
         static_cast<float>(a & 0xFF) / 255.0f, static_cast<float>(a >> 24) / 255.0f});
    Put(block, kFogColour,
        {std::pow(lighting.fogColour.x, kFogGamma), std::pow(lighting.fogColour.y, kFogGamma),
         std::pow(lighting.fogColour.z, kFogGamma), 0.0f});
    float start = kNoFogStart;
    float end = kNoFogEnd;
    if (lighting.flags & kQvViewportFlagFog) {
        start = std::max(lighting.fogStart, 0.0f);
        // Keeps the range from being zero or negative: a start and end of 10 become 10 and about
        // 10.1, and the reciprocal about 10.
        end = std::max(lighting.fogEnd, start + 0.1f);
    }
    // Fog from 100 to 500 is stored as 0.0025 and 500.
    Put(block, kFogRange, {1.0f / (end - start), end, 0.0f, 0.0f});
    UpdateConstants(processor, block);
}

}  // namespace QV::Graphics
