/*
 * Stores recogniser reports as gesture records on the touch devices and answers the game's queries
 * from them. A report or a removal fans out through qv_Touch_ForEachDevice, so the devices hold
 * separate records under the same key. Positions and vectors are stored as reported; a query
 * rotates a copy while answering, so the answer follows the display's rotation at the time of the
 * query, not of the report. Reading consumes nothing, so the same tap answers again on the next
 * query. Keys are only compared as addresses, never dereferenced.
 */
#include "engine/input/touch/qv_TouchGestures.h"

#include "engine/input/qv_InputState.h"
#include "engine/input/touch/qv_TouchDevice.h"
#include "engine/system/platform/qv_DisplayRotation.h"

#include <algorithm>
#include <new>

namespace {

// A rotation of -90 degrees, as the display reports it.
bool IsRotatedLeft(float degrees) { return degrees > -90.1f && degrees < -89.9f; }

}  // namespace

qvV2 qv_Display_RotatePoint(qvV2 point) {
    const float rotation = qv_Display_GetRotation();
    // This comparison is exact while the one for -90 has a tolerance, so any nonzero rotation
    // outside that narrow band takes the last branch.
    if (rotation == 0.0f) return point;
    // With the point (100, 200) this gives (824, 100); the last branch would give (200, 668).
    if (IsRotatedLeft(rotation)) return {kQvTouchFrameWidth - point.y, point.x};
    return {point.y, kQvTouchFrameHeight - point.x};
}

qvV2 qv_Display_RotateVector(qvV2 vector) {
    const float rotation = qv_Display_GetRotation();
    if (rotation == 0.0f) return vector;
    // A vector is a difference of two points, so the frame width cancels out: (1024 - y2) - (1024
    // - y1) is -(y2 - y1).
    if (IsRotatedLeft(rotation)) return {-vector.y, vector.x};
    return {vector.y, -vector.x};
}

namespace QV {

// Matches on the key whatever the kind, so a caller must check gestureKind before casting. The
// list keeps ownership: the pointer is valid only until that record is erased.
TouchGesture* TouchDevice::FindGestureByKey(const void* key) {
    for (const auto& gesture : m_gestures) {
        if (gesture->key == key) return gesture.get();
    }
    return nullptr;
}

void TouchDevice::AddTap(std::int32_t kind, const void* key, float x, float y) {
    // A tap replaces its recogniser's previous one.
    RemoveGesture(key);
    try {
        // The new tap goes to the end of the list, so a repeated tap also gives up its old place:
        // an earlier tap of the same kind under another key then answers first.
        if (kind == kGestureDoubleTap) m_gestures.push_back(std::make_unique<DoubleTapGesture>(x, y, key));
        else m_gestures.push_back(std::make_unique<SingleTapGesture>(x, y, key));
    } catch (const std::bad_alloc&) {
        // Not added: the list stays as it was.
    }
}

void TouchDevice::AddSingleTap(const void* key, float x, float y) { AddTap(kGestureSingleTap, key, x, y); }

void TouchDevice::AddDoubleTap(const void* key, float x, float y) { AddTap(kGestureDoubleTap, key, x, y); }

void TouchDevice::AddPinch(const void* key, float x, float y, float scale) {
    // The kind test makes the static_cast valid, since the key alone may lead to a record of
    // another type.
    if (TouchGesture* known = FindGestureByKey(key); known && known->gestureKind == kGesturePinch) {
        auto* pinch = static_cast<PinchGesture*>(known);
        // Updating in place keeps the record's position in the list and allocates nothing, so a
        // running pinch cannot be lost to a failed allocation.
        pinch->x = x;
        pinch->y = y;
        pinch->scale = scale;
        return;
    }
    try {
        m_gestures.push_back(std::make_unique<PinchGesture>(x, y, key, scale));
    } catch (const std::bad_alloc&) {
    }
}

void TouchDevice::AddPan(const void* key, float x, float y, qvV2 vector_a, qvV2 vector_b) {
    // As for a pinch, the cast relies on the kind test, and both vectors are overwritten together
    // with the position.
    if (TouchGesture* known = FindGestureByKey(key); known && known->gestureKind == kGesturePan) {
        auto* pan = static_cast<PanGesture*>(known);
        pan->x = x;
        pan->y = y;
        pan->vectorA = vector_a;
        pan->vectorB = vector_b;
        return;
    }
    try {
        m_gestures.push_back(std::make_unique<PanGesture>(x, y, key, vector_a, vector_b));
    } catch (const std::bad_alloc&) {
    }
}

void TouchDevice::RemoveGesture(const void* key) {
    const auto found = std::find_if(m_gestures.begin(), m_gestures.end(),
                                    [key](const std::unique_ptr<TouchGesture>& gesture) { return gesture->key == key; });
    // An unknown key changes nothing, which lets AddTap call this without first looking for an
    // older tap.
    if (found != m_gestures.end()) m_gestures.erase(found);
}

const TouchGesture* TouchDevice::FindGesture(std::int32_t kind) const {
    for (const auto& gesture : m_gestures) {
        // Additions go to the end of the list, so the first match is also the oldest.
        if (gesture->gestureKind == kind) return gesture.get();
    }
    return nullptr;
}

}  // namespace QV

namespace {

// The first gesture of the kind over the touch records in table order.
const QV::TouchGesture* FindFirst(std::int32_t kind) {
    for (const QV::InputDeviceRecord& record : qv_Input_State().records) {
        const QV::TouchDevice* device = qv_Touch_GetDevice(record);
        if (!device) continue;
        if (const QV::TouchGesture* gesture = device->FindGesture(kind)) return gesture;
    }
    return nullptr;
}

// A gesture's position as the game reads it.
void Answer(const QV::TouchGesture& gesture, float* x, float* y, const qvTouchRect* reference) {
    // The rotation must come before the subtraction because the rectangle is given in the rotated
    // frame. At -90 degrees (100, 200) becomes (824, 100), and a rectangle at left 800, top 50
    // makes that (24, 50). Right and bottom are not read, so a point outside the rectangle still
    // answers.
    qvV2 point = qv_Display_RotatePoint({gesture.x, gesture.y});
    if (reference) {
        point.x -= reference->left;
        point.y -= reference->top;
    }
    if (x) *x = point.x;
    if (y) *y = point.y;
}

bool GetTap(std::int32_t kind, float* x, float* y, const qvTouchRect* reference) {
    const QV::TouchGesture* tap = FindFirst(kind);
    if (!tap) return false;
    Answer(*tap, x, y, reference);
    return true;
}

}  // namespace

void qv_Gesture_AddSingleTap(const void* key, float x, float y) {
    qv_Touch_ForEachDevice([&](QV::TouchDevice& device) { device.AddSingleTap(key, x, y); });
}

void qv_Gesture_AddDoubleTap(const void* key, float x, float y) {
    qv_Touch_ForEachDevice([&](QV::TouchDevice& device) { device.AddDoubleTap(key, x, y); });
}

void qv_Gesture_AddPinch(const void* key, float x, float y, float scale) {
    qv_Touch_ForEachDevice([&](QV::TouchDevice& device) { device.AddPinch(key, x, y, scale); });
}

void qv_Gesture_AddPan(const void* key, float x, float y, qvV2 vector_a, qvV2 vector_b) {
    qv_Touch_ForEachDevice([&](QV::TouchDevice& device) { device.AddPan(key, x, y, vector_a, vector_b); });
}

void qv_Gesture_Remove(const void* key) {
    qv_Touch_ForEachDevice([&](QV::TouchDevice& device) { device.RemoveGesture(key); });
}

bool qv_Gesture_GetSingleTap(float* x, float* y, const qvTouchRect* reference) {
    return GetTap(QV::kGestureSingleTap, x, y, reference);
}

bool qv_Gesture_GetDoubleTap(float* x, float* y, const qvTouchRect* reference) {
    return GetTap(QV::kGestureDoubleTap, x, y, reference);
}

bool qv_Gesture_GetPinch(float* x, float* y, float* scale, const qvTouchRect* reference) {
    // Casting a null pointer keeps it null, so the test can follow the cast.
    const auto* pinch = static_cast<const QV::PinchGesture*>(FindFirst(QV::kGesturePinch));
    if (!pinch) return false;
    Answer(*pinch, x, y, reference);
    if (scale) *scale = pinch->scale;
    return true;
}

bool qv_Gesture_GetPan(float* x, float* y, qvV2* vector_a, qvV2* vector_b, const qvTouchRect* reference) {
    const auto* pan = static_cast<const QV::PanGesture*>(FindFirst(QV::kGesturePan));
    if (!pan) return false;
    Answer(*pan, x, y, reference);
    // The vectors are turned but not shifted by the rectangle, since moving the origin does not
    // change a displacement.
    if (vector_a) *vector_a = qv_Display_RotateVector(pan->vectorA);
    if (vector_b) *vector_b = qv_Display_RotateVector(pan->vectorB);
    return true;
}
