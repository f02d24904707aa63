// The per-thread 2D drawing state and the point transform.
#include "engine/graphics/data/draw2d/qv_2DState.h"

#include <cmath>

#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

thread_local qv2DThreadState t_state;

// Rotates (x, y) by the pair: x' = cos x - sin y, y' = sin x + cos y.
void Rotate(float* p, float sine, float cosine) {
    // Both inputs are copied first because p[0] is overwritten before p[1] is worked out. With
    // sine 1 and cosine 0, (1, 0) becomes (0, 1); reading the new p[0] for the second line would
    // give (0, 0).
    const float x = p[0];
    const float y = p[1];
    p[0] = cosine * x - sine * y;
    p[1] = sine * x + cosine * y;
}

}  // namespace

qv2DThreadState& qv_2D_GetThreadState() { return t_state; }

QV::Viewport* qv_2D_GetTarget() { return t_state.target; }

// Handing back the old viewport lets a caller draw elsewhere for a while and then restore it, as
// qv_Fade_Draw does with the screen.
QV::Viewport* qv_2D_SetTarget(QV::Viewport* viewport) {
    QV::Viewport* previous = t_state.target;
    if (previous != viewport) t_state.target = viewport;
    return previous;
}

qv2DScale qv_2D_SetScale(float x, float y) { return qv_2D_ExchangeScale({x, y}); }

qv2DScale qv_2D_ExchangeScale(qv2DScale scale) {
    // Saved before the two writes, so passing the returned pair back in restores the scale that
    // was in force.
    const qv2DScale previous{t_state.scaleX, t_state.scaleY};
    t_state.scaleX = scale.x;
    t_state.scaleY = scale.y;
    return previous;
}

// The cast cuts towards zero: at scale 0.5, 5 gives 2 and -5 gives -2.
void qv_2D_ScaleX(int* value) { *value = static_cast<int>(static_cast<float>(*value) * t_state.scaleX); }

std::int32_t qv_2D_GetShader() { return t_state.shaderOverride; }
void qv_2D_SetShader(std::int32_t shader) { t_state.shaderOverride = shader; }
std::int32_t qv_2D_GetAddressModeU() { return t_state.addressModeU; }
void qv_2D_SetAddressModeU(std::int32_t mode) { t_state.addressModeU = mode; }
std::int32_t qv_2D_GetAddressModeV() { return t_state.addressModeV; }
void qv_2D_SetAddressModeV(std::int32_t mode) { t_state.addressModeV = mode; }
void qv_2D_SetMaskImage(qvImage* image) { t_state.maskImage = image; }
qvImage* qv_2D_GetMaskImage() { return t_state.maskImage; }

std::int32_t qv_2D_SetFilterMode(std::int32_t mode) {
    const std::int32_t previous = t_state.filterMode;
    t_state.filterMode = mode;
    return previous;
}

float qv_2D_GetRotation() { return t_state.rotation; }

void qv_2D_ResetRotation() {
    t_state.rotation = 0.0f;
    t_state.forwardSin = 0.0f;
    t_state.inverseSin = 0.0f;
    t_state.forwardCos = 1.0f;
    t_state.inverseCos = 1.0f;
    // The text rotation is not cleared with the rest but takes the requested angle. The copy has
    // to come before the radians, which are computed from it; a request of 90 gives a sine of 1
    // and a cosine of nearly 0.
    t_state.textAngle = t_state.textRequestedAngle;
    const float radians = t_state.textAngle * kQvDegToRad;
    t_state.textSin = std::sin(radians);
    t_state.textCos = std::cos(radians);
}

void qv_2D_GetCentre(float* x, float* y) {
    QV_ASSERT_MSG(x && y, "qv_2D_GetCentre needs its number x and number y");
    if (const QV::Viewport* viewport = t_state.target) {
        *x = static_cast<float>(viewport->GetWidth()) * 0.5f;
        *y = static_cast<float>(viewport->GetHeight()) * 0.5f;
        return;
    }
    *x = static_cast<float>(qv_Display_GetBackBufferWidth()) * 0.5f;
    *y = static_cast<float>(qv_Display_GetBackBufferHeight()) * 0.5f;
}

void qv_2D_TransformVector(float* vector) {
    QV_ASSERT_MSG(vector, "qv_2D_TransformVector needs its vector");
    vector[0] *= t_state.scaleX;
    vector[1] *= t_state.scaleY;
    // Scaling comes before turning, which matters when the two scales differ: with scales 2 and 1
    // and a forward pair of sine 1 and cosine 0, (10, 0) becomes (20, 0) and then (0, 20).
    if (t_state.rotation != 0.0f) Rotate(vector, t_state.forwardSin, t_state.forwardCos);
}

void qv_2D_InverseTransformVector(float* vector) {
    QV_ASSERT_MSG(vector, "qv_2D_InverseTransformVector needs its vector");
    vector[0] /= t_state.scaleX;
    vector[1] /= t_state.scaleY;
    if (t_state.rotation != 0.0f) Rotate(vector, t_state.inverseSin, t_state.inverseCos);
}

void qv_2D_TransformSize(float* width, float* height) {
    QV_ASSERT_MSG(width && height, "qv_2D_TransformSize needs its width and height");
    // A turn mixes width and height, so both go through the transform as one vector. The centre is
    // left out because a size has no position.
    float size[2] = {*width, *height};
    qv_2D_TransformVector(size);
    *width = size[0];
    *height = size[1];
}

void qv_2D_TransformPoint(float* point) {
    QV_ASSERT_MSG(point, "qv_2D_TransformPoint needs its point");
    float cx = 0.0f, cy = 0.0f;
    qv_2D_GetCentre(&cx, &cy);
    // Moving the centre to the origin keeps it fixed under scale and rotation. With centre (640,
    // 360), scale 2 and no rotation, (740, 360) becomes (100, 0), then (200, 0), then (840, 360).
    point[0] -= cx;
    point[1] -= cy;
    qv_2D_TransformVector(point);
    point[0] += cx;
    point[1] += cy;
}

void qv_2D_InverseTransformPoint(float* point) {
    QV_ASSERT_MSG(point, "qv_2D_InverseTransformPoint needs its point");
    float cx = 0.0f, cy = 0.0f;
    qv_2D_GetCentre(&cx, &cy);
    point[0] -= cx;
    point[1] -= cy;
    qv_2D_InverseTransformVector(point);
    point[0] += cx;
    point[1] += cy;
}

void qv_2D_ClearDrawState() {
    qv2DThreadState& state = qv_2D_GetThreadState();
    // Zero is not what a new thread starts with: its scales, address modes and cosines are 1.
    // Until the scales are set again, qv_2D_TransformPoint moves any finite point onto the centre.
    state.scaleX = state.scaleY = 0.0f;
    state.target = nullptr;
    state.maskImage = nullptr;
    state.shaderOverride = 0;
    state.addressModeV = state.addressModeU = 0;
    state.rotation = 0.0f;
    state.forwardSin = state.forwardCos = 0.0f;
    state.inverseSin = state.inverseCos = 0.0f;
    state.filterMode = 0;
    state.textRequestedAngle = state.textAngle = 0.0f;
    state.textSin = state.textCos = 0.0f;
}
