// qv_TouchGestures: the gestures a touch device keeps (taps, double taps, pinches and pans), as the touch
// platform's recognisers report them, and the queries the game asks over every touch device.
//
// Each recogniser names itself by a key. A tap is an event: it replaces the previous tap of its key. A
// pinch or pan is continuous: its key keeps one record, updated in place with each report. A record stays
// until its recogniser removes it or its device goes. The engine recognises nothing itself (no thresholds,
// no time limits); nothing on this system reports gestures, so the lists stay empty.
//
// Queries walk the touch records in table order and each device's gestures oldest first; the first record
// of the kind answers, its position turned into the 1024 x 768 reference frame by the display's rotation
// (qv_Display_RotatePoint; a pan's vectors by qv_Display_RotateVector), less the reference rectangle's
// left and top when one is given. Without such a record a query answers false and writes nothing.
//
// Main thread only.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {

enum TouchGestureKind : std::int32_t {
    kGestureBase = 0,
    kGestureSingleTap = 1,
    kGestureDoubleTap = 2,
    kGesturePan = 4,
    kGesturePinch = 7,
};

struct TouchGesture {
    TouchGesture(float x_, float y_, const void* key_, std::int32_t kind) : x(x_), y(y_), key(key_), gestureKind(kind) {}
    virtual ~TouchGesture() = default;
    float x;
    float y;
    const void* key;
    std::int32_t gestureKind;
};

struct SingleTapGesture : TouchGesture {
    SingleTapGesture(float x_, float y_, const void* key_) : TouchGesture(x_, y_, key_, kGestureSingleTap) {}
};

struct DoubleTapGesture : TouchGesture {
    DoubleTapGesture(float x_, float y_, const void* key_) : TouchGesture(x_, y_, key_, kGestureDoubleTap) {}
};

struct PanGesture : TouchGesture {
    PanGesture(float x_, float y_, const void* key_, qvV2 a, qvV2 b)
        : TouchGesture(x_, y_, key_, kGesturePan), vectorA(a), vectorB(b) {}
    qvV2 vectorA;
    qvV2 vectorB;
};

struct PinchGesture : TouchGesture {
    PinchGesture(float x_, float y_, const void* key_, float scale_) : TouchGesture(x_, y_, key_, kGesturePinch), scale(scale_) {}
    float scale;
};

}  // namespace QV

// The reference rectangle of a query: its left and top come off the answered position.
struct qvTouchRect {
    float left;
    float top;
    float right;
    float bottom;
};

// The reference frame's size.
inline constexpr float kQvTouchFrameWidth = 1024.0f;
inline constexpr float kQvTouchFrameHeight = 768.0f;

// A reported position in the reference frame: unrotated as it is; at -90 degrees (x, y) -> (1024 - y, x);
// at any other rotation (y, 768 - x).
qvV2 qv_Display_RotatePoint(qvV2 point);
// A vector the same way without the offsets: (u, v) -> (-v, u) at -90 degrees, (v, -u) at any other.
qvV2 qv_Display_RotateVector(qvV2 vector);

// Reports for every touch device of the table.
void qv_Gesture_AddSingleTap(const void* key, float x, float y);
void qv_Gesture_AddDoubleTap(const void* key, float x, float y);
void qv_Gesture_AddPinch(const void* key, float x, float y, float scale);
void qv_Gesture_AddPan(const void* key, float x, float y, qvV2 vector_a, qvV2 vector_b);
void qv_Gesture_Remove(const void* key);

// Queries (above); the rectangle may be null.
bool qv_Gesture_GetSingleTap(float* x, float* y, const qvTouchRect* reference);
bool qv_Gesture_GetDoubleTap(float* x, float* y, const qvTouchRect* reference);
bool qv_Gesture_GetPinch(float* x, float* y, float* scale, const qvTouchRect* reference);
bool qv_Gesture_GetPan(float* x, float* y, qvV2* vector_a, qvV2* vector_b, const qvTouchRect* reference);
