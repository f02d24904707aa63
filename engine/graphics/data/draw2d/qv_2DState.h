// The per-thread 2D drawing state and the point transform every primitive applies.
//
// Each thread has its own copy (thread-local; a new thread starts with the initial values below), so the
// accessors need no lock. The rotation has no public setter of its own: the text layer and whoever else
// rotates 2D drawing write the angle and its sine and cosine pairs through qv_2D_GetThreadState, and the
// transforms and primitives honour them whenever the angle is not 0.
#pragma once

#include <cstdint>

class qvImage;

namespace QV {
class Viewport;
}

struct qv2DThreadState {
    float scaleX = 1.0f, scaleY = 1.0f;    // multiplies positions (about the centre) and sizes
    QV::Viewport* target = nullptr;        // the list new commands go to; null: the screen
    qvImage* maskImage = nullptr;          // laid over image quads; the setter takes no reference
    std::int32_t shaderOverride = 0;       // 0 lets the renderer choose
    std::int32_t addressModeV = 1;         // 3 selects the alternative V address mode
    std::int32_t addressModeU = 1;         // 3 selects the alternative U address mode
    float rotation = 0.0f;                 // only compared with 0; the pairs below do the work
    float forwardSin = 0.0f, forwardCos = 1.0f;
    float inverseSin = 0.0f, inverseCos = 1.0f;
    std::int32_t filterMode = 0;           // 1 selects the alternative-filter sampler
    // The text layer's rotation: the angle it asks for (degrees), and the angle in use with its pair.
    float textRequestedAngle = 0.0f;
    float textAngle = 0.0f;
    float textSin = 0.0f, textCos = 1.0f;
};

struct qv2DScale {
    float x, y;
};

// The calling thread's state.
qv2DThreadState& qv_2D_GetThreadState();
// Sets every field of the calling thread's state to zero (scales and cosines included), as the 2D module's
// own initialisation does before it sets its fields.
void qv_2D_ClearDrawState();

QV::Viewport* qv_2D_GetTarget();
// Returns the previous viewport; the value is written only when it differs.
QV::Viewport* qv_2D_SetTarget(QV::Viewport* viewport);
qv2DScale qv_2D_SetScale(float x, float y);
qv2DScale qv_2D_ExchangeScale(qv2DScale scale);
// value = value x scale x, truncated.
void qv_2D_ScaleX(int* value);
std::int32_t qv_2D_GetShader();
void qv_2D_SetShader(std::int32_t shader);
std::int32_t qv_2D_GetAddressModeU();
void qv_2D_SetAddressModeU(std::int32_t mode);
std::int32_t qv_2D_GetAddressModeV();
void qv_2D_SetAddressModeV(std::int32_t mode);
void qv_2D_SetMaskImage(qvImage* image);
qvImage* qv_2D_GetMaskImage();
// Returns the previous mode.
std::int32_t qv_2D_SetFilterMode(std::int32_t mode);
float qv_2D_GetRotation();
// Angle 0, both sines 0 and cosines 1; then the text layer's requested angle becomes its angle in use,
// with that angle's sine and cosine.
void qv_2D_ResetRotation();

// The transform's centre: half the current viewport's size, or half the back buffer's without one.
void qv_2D_GetCentre(float* x, float* y);
// In place on a point of two floats: about the centre, scaled, then rotated by the forward pair when the
// angle is not 0. The inverse divides by the scale and rotates by the inverse pair.
void qv_2D_TransformPoint(float* point);
void qv_2D_InverseTransformPoint(float* point);
// A size: scaled, then turned by the forward pair when the angle is not 0 (quads stay axis-aligned).
void qv_2D_TransformSize(float* width, float* height);
// The same without the centre.
void qv_2D_TransformVector(float* vector);
void qv_2D_InverseTransformVector(float* vector);
