// The touch elements of qv_TouchDevice.h: hit tests, touch handlers and channel values of each kind.
#include "engine/input/touch/qv_TouchDevice.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/input/qv_InputConvert.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cmath>

namespace QV {

namespace {

// 180 / pi. The trackball takes a drag over half its area as one radian, so that drag turns it by
// about 57.3 degrees.
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kFullTurn = 360.0f;
constexpr float kHalfTurn = 180.0f;
constexpr float kQuarterTurn = 90.0f;

// All four edges count as inside, so two rectangles that share an edge both hold a touch on it,
// and the one added first gets it. A negative width or height holds no point.
bool InRectangle(float tx, float ty, float x, float y, float width, float height) {
    return x <= tx && tx <= x + width && y <= ty && ty <= y + height;
}

float ClampUnit(float value) { return std::clamp(value, -1.0f, 1.0f); }

// An angle in degrees brought into 0 <= angle < 360.
float WrapDegrees(float degrees) {
    // fmod keeps the sign, so -30 stays -30 and becomes 330 by the added turn, while 725 gives 5.
    // A tiny negative angle can round to exactly 360 in that addition; the last line turns it into
    // 0 to keep the range half open.
    float wrapped = std::fmod(degrees, kFullTurn);
    if (wrapped < 0.0f) wrapped += kFullTurn;
    return wrapped >= kFullTurn ? 0.0f : wrapped;
}

// The stick channels an element's channel selects: 0-6 the left stick's X and Y, 7-13 the right's; any
// other gives none (both 0).
void StickChannels(std::int32_t channel, std::int32_t* x, std::int32_t* y) {
    QV_ASSERT_MSG(x && y, "a place for each channel answered");
    *x = 0;
    *y = 0;
    // Any channel of a group selects the same pair, so 9 gives the right stick's X and Y just as 7
    // does.
    if (channel >= kQvChannelLeftStickX && channel <= kQvChannelLeftStickPressed) {
        *x = kQvChannelLeftStickX;
        *y = kQvChannelLeftStickY;
    } else if (channel >= kQvChannelRightStickX && channel <= kQvChannelRightStickPressed) {
        *x = kQvChannelRightStickX;
        *y = kQvChannelRightStickY;
    }
}

// A written stick axis into its forms, its halves and their down bits; other channels are left alone.
void SplitStickAxis(InputDeviceRecord& record, std::int32_t channel) {
    // Only channel numbers are passed on, so the axis value must already be in the record; Apply
    // stores it before it calls OnChannelWritten. The low half comes first in each call: left
    // before right, down before up.
    switch (channel) {
        case kQvChannelLeftStickX:
            qv_Input_SplitAxis(&record, kQvChannelLeftStickX, kQvChannelLeftStickLeft, kQvChannelLeftStickRight,
                               kQvChannelLeftStickLeft, kQvChannelLeftStickX, kQvChannelLeftStickRight,
                               kQvChannelLeftStickX);
            break;
        case kQvChannelLeftStickY:
            qv_Input_SplitAxis(&record, kQvChannelLeftStickY, kQvChannelLeftStickDown, kQvChannelLeftStickUp,
                               kQvChannelLeftStickDown, kQvChannelLeftStickY, kQvChannelLeftStickUp,
                               kQvChannelLeftStickY);
            break;
        case kQvChannelRightStickX:
            qv_Input_SplitAxis(&record, kQvChannelRightStickX, kQvChannelRightStickLeft, kQvChannelRightStickRight,
                               kQvChannelRightStickLeft, kQvChannelRightStickX, kQvChannelRightStickRight,
                               kQvChannelRightStickX);
            break;
        case kQvChannelRightStickY:
            qv_Input_SplitAxis(&record, kQvChannelRightStickY, kQvChannelRightStickDown, kQvChannelRightStickUp,
                               kQvChannelRightStickDown, kQvChannelRightStickY, kQvChannelRightStickUp,
                               kQvChannelRightStickY);
            break;
        default: break;
    }
}

}  // namespace

// ---- The element -------------------------------------------------------------------------------------------

TouchDeviceElement::TouchDeviceElement(const char* name, float x, float y, std::int32_t channel)
    : m_name(name ? name : ""), m_changed(false), m_x(x), m_y(y), m_channel(channel) {}

TouchDeviceElement::~TouchDeviceElement() = default;

// Elements such as buttons need nothing more than the float and the down bit that Apply sets.
void TouchDeviceElement::OnChannelWritten(int, InputDeviceRecord&) {}

// ---- Buttons -----------------------------------------------------------------------------------------------

std::int32_t TouchDeviceButton::OnTouchBegan(std::int32_t, float x, float y) {
    // The device has already made this hit test; repeating it keeps the pressed state right for a
    // direct caller as well.
    m_pressed = HitTest(x, y);
    return m_pressed ? kTouchChanged : kTouchRefused;
}

std::int32_t TouchDeviceButton::OnTouchMoved(std::int32_t, float x, float y) {
    if (!m_pressed) return kTouchRefused;
    if (HitTest(x, y)) return kTouchHandled;
    // The contact stays with the device for now. The next move finds the button released and is
    // refused, and that refusal is what makes the device drop the contact.
    m_pressed = false;
    return kTouchChanged;
}

std::int32_t TouchDeviceButton::OnTouchEnded(std::int32_t) {
    m_pressed = false;
    return kTouchRefused;
}

std::int32_t TouchDeviceButton::OnTouchCancelled(std::int32_t) {
    // After a refused move the button is already up, so nothing changes here; only a cancel that
    // comes while it is held releases it.
    if (!m_pressed) return kTouchRefused;
    m_pressed = false;
    return kTouchChanged;
}

TouchDeviceSquareButton::TouchDeviceSquareButton(const char* name, float x, float y, float width, float height,
                                                 std::int32_t channel)
    : TouchDeviceButton(name, x, y, channel), m_width(width), m_height(height) {}

bool TouchDeviceSquareButton::HitTest(float x, float y) { return InRectangle(x, y, GetX(), GetY(), m_width, m_height); }

// ---- Analog sticks -----------------------------------------------------------------------------------------

TouchDeviceAnalogStick::TouchDeviceAnalogStick(const char* name, float x, float y, float radius, std::int32_t channel)
    : TouchDeviceStick(name, x, y, channel), m_radius(radius), m_radiusSquared(radius * radius) {
    // The channel pair is settled once, here; GetChannelIndex later only hands it out.
    StickChannels(channel, &m_channelX, &m_channelY);
}

// Compares squares, so no root is needed, and the rim counts as inside. With centre (100, 100) and
// radius 50, a touch at (130, 140) gives 900 + 1600 = 2500 and just hits.
bool TouchDeviceAnalogStick::HitTest(float x, float y) {
    const float dx = x - GetCentreX();
    const float dy = y - GetCentreY();
    return dx * dx + dy * dy <= m_radiusSquared;
}

void TouchDeviceAnalogStick::Follow(float x, float y) {
    // The response is linear; screen y grows downward, so up reads positive.
    m_valueX = ClampUnit((x - GetCentreX()) / m_radius);
    // Each axis is clamped on its own, so a far diagonal touch reads 1 on both. With centre (100,
    // 100) and radius 50, a touch at (125, 80) gives X 0.5 and Y 0.4. The radius divides here and
    // must be above 0.
    m_valueY = -ClampUnit((y - GetCentreY()) / m_radius);
}

std::int32_t TouchDeviceAnalogStick::OnTouchBegan(std::int32_t, float x, float y) {
    Follow(x, y);
    return kTouchChanged;
}

// No hit test is made, so a finger that leaves the circle keeps driving the stick, held at the
// limits, until it lifts.
std::int32_t TouchDeviceAnalogStick::OnTouchMoved(std::int32_t, float x, float y) {
    Follow(x, y);
    return kTouchChanged;
}

std::int32_t TouchDeviceAnalogStick::OnTouchEnded(std::int32_t) {
    m_valueX = 0.0f;
    m_valueY = 0.0f;
    return kTouchRefused;
}

std::int32_t TouchDeviceAnalogStick::OnTouchCancelled(std::int32_t id) { return OnTouchEnded(id); }

// Index 0 is X and 1 is Y; GetChannelIndex must keep the same order, or the values would land on
// each other's channels.
float TouchDeviceAnalogStick::GetChannelValue(int j) {
    if (j == 0) return m_valueX;
    if (j == 1) return m_valueY;
    return 0.0f;
}

std::int32_t TouchDeviceAnalogStick::GetChannelIndex(int j) {
    if (j == 0) return m_channelX;
    if (j == 1) return m_channelY;
    return -1;
}

void TouchDeviceAnalogStick::OnChannelWritten(int j, InputDeviceRecord& record) { SplitStickAxis(record, GetChannelIndex(j)); }

TouchDeviceFloatingAnalogStick::TouchDeviceFloatingAnalogStick(const char* name, float x, float y, float area_width,
                                                               float area_height, float radius, std::int32_t channel)
    : TouchDeviceAnalogStick(name, x, y, radius, channel), m_areaWidth(area_width), m_areaHeight(area_height) {}

// Measured from the element's fixed position, not from the centre, which moves with each touch and
// would drag the area along.
bool TouchDeviceFloatingAnalogStick::HitTest(float x, float y) {
    return InRectangle(x, y, GetX(), GetY(), m_areaWidth, m_areaHeight);
}

std::int32_t TouchDeviceFloatingAnalogStick::OnTouchBegan(std::int32_t id, float x, float y) {
    // The centre must move first, because the base handler measures the touch from it; in the
    // other order a new contact would start with an offset from the previous one's centre. A
    // finger down at (300, 200) and then moved to (325, 200) reads X 0.5 with radius 50.
    SetCentre(x, y);
    return TouchDeviceAnalogStick::OnTouchBegan(id, x, y);
}

void TouchDeviceFloatingAnalogStick::SetCentre(float x, float y) {
    m_centreX = x;
    m_centreY = y;
}

// ---- Sliders -----------------------------------------------------------------------------------------------

TouchDeviceSlider::TouchDeviceSlider(const char* name, float start_x, float start_y, float start_value, float end_x,
                                     float end_y, float end_value, float thickness, bool snap_back,
                                     std::int32_t channel)
    : TouchDeviceElement(name, start_x, start_y, channel),
      m_thickness(thickness),
      m_startX(start_x),
      m_startY(start_y),
      m_startValue(start_value),
      m_endX(end_x),
      m_endY(end_y),
      m_endValue(end_value),
      m_snapBack(snap_back) {}

// The cross product of the line and the touch, divided by the line's length, is the distance at
// right angles to it. For a slider from (0, 0) to (100, 0) of thickness 20, a touch at (50, 8) is
// 8 away and hits, while (50, 12) misses.
bool TouchDeviceSlider::HitTest(float x, float y) {
    const float lx = m_endX - m_startX;
    const float ly = m_endY - m_startY;
    const float length = std::sqrt(lx * lx + ly * ly);
    const float px = x - m_startX;
    const float py = y - m_startY;
    // A slider whose ends coincide has no line: the distance is to its one point.
    const float distance = length > 0.0f ? std::fabs(lx * py - ly * px) / length : std::sqrt(px * px + py * py);
    return distance <= m_thickness * 0.5f;
}

std::int32_t TouchDeviceSlider::Follow(float x, float y) {
    const float lx = m_endX - m_startX;
    const float ly = m_endY - m_startY;
    const float length_squared = lx * lx + ly * ly;
    // The share of the way along the line, from the dot product; distance to the side drops out.
    // From (0, 0) to (100, 0) with values -1 to 1, a touch at (75, 30) gives t 0.75 and the value
    // 0.5. Coinciding ends give t 0, the start value.
    const float t = length_squared > 0.0f ? (lx * (x - m_startX) + ly * (y - m_startY)) / length_squared : 0.0f;
    // Clamped because moves are not hit tested: a finger dragged past an end holds that end's
    // value.
    m_value = m_startValue + std::clamp(t, 0.0f, 1.0f) * (m_endValue - m_startValue);
    return kTouchChanged;
}

// Without snap-back the last value stays and the element is not marked as changed. With it, a
// range of -1 to 1 returns to 0, and one of 0 to 1 to 0.5.
std::int32_t TouchDeviceSlider::Release() {
    if (!m_snapBack) return kTouchHandled;
    m_value = m_startValue + (m_endValue - m_startValue) / 2.0f;
    return kTouchChanged;
}

std::int32_t TouchDeviceSlider::OnTouchBegan(std::int32_t, float x, float y) { return Follow(x, y); }
std::int32_t TouchDeviceSlider::OnTouchMoved(std::int32_t, float x, float y) { return Follow(x, y); }
std::int32_t TouchDeviceSlider::OnTouchEnded(std::int32_t) { return Release(); }
std::int32_t TouchDeviceSlider::OnTouchCancelled(std::int32_t) { return Release(); }

void TouchDeviceSlider::OnChannelWritten(int j, InputDeviceRecord& record) { SplitStickAxis(record, GetChannelIndex(j)); }

// ---- Trackballs --------------------------------------------------------------------------------------------

TouchDeviceTrackball::TouchDeviceTrackball(const char* name, float x, float y, float area_width, float area_height,
                                           std::int32_t channel, float decay, float sensitivity, Lump* lump)
    : TouchDeviceElement(name, x, y, channel),
      m_decayStep(decay / sensitivity),
      m_areaWidth(area_width),
      m_areaHeight(area_height),
      m_sensitivity(sensitivity),
      m_lump(lump) {
    StickChannels(channel, &m_channelX, &m_channelY);
}

bool TouchDeviceTrackball::HitTest(float x, float y) { return InRectangle(x, y, GetX(), GetY(), m_areaWidth, m_areaHeight); }

// The last position starts at the touch, so the first move is not measured from where an earlier
// finger left off. The values are not reset, so a ball still running down goes on doing so.
std::int32_t TouchDeviceTrackball::OnTouchBegan(std::int32_t, float x, float y) {
    m_lastX = x;
    m_lastY = y;
    m_touchX = x;
    m_touchY = y;
    return kTouchChanged;
}

std::int32_t TouchDeviceTrackball::OnTouchMoved(std::int32_t, float x, float y) {
    // Refused before anything is stored: the ball keeps its angles, and its values run down from
    // the last move inside the area.
    if (!HitTest(x, y)) return kTouchRefused;
    m_touchX = x;
    m_touchY = y;
    // Motion since the last report, as a share of half the area: 20 across an area 200 wide is
    // 0.2, which a sensitivity of 2 makes a channel value of 0.4. The area's sizes divide here and
    // must not be 0.
    const float dx = (x - m_lastX) / (m_areaWidth / 2.0f);
    const float dy = -(y - m_lastY) / (m_areaHeight / 2.0f);
    // Each move replaces the value instead of adding to it, so the channel shows the latest motion
    // and not a sum.
    m_valueX = ClampUnit(dx * m_sensitivity);
    m_valueY = ClampUnit(dy * m_sensitivity);
    // The turn uses the motion without the sensitivity. The pitch is updated and wrapped before
    // the yaw test below, which relies on 0 to 360: a pitch of -10 becomes 350 and counts as
    // upside down.
    m_pitch = WrapDegrees(m_pitch + dy * kDegreesPerRadian);
    // Past the top the ball is upside down, so sideways motion turns it the other way.
    if (m_pitch < kHalfTurn) m_yaw -= dx * kDegreesPerRadian;
    else m_yaw += dx * kDegreesPerRadian;
    m_yaw = WrapDegrees(m_yaw);
    OrientLump();
    m_lastX = x;
    m_lastY = y;
    return kTouchChanged;
}

// Rebuilds the rotation from the stored angles on each move, so rounding errors do not pile up in
// the matrix.
void TouchDeviceTrackball::OrientLump() {
    if (!m_lump) return;
    // Starts from the lump's own matrix, since only the 3 x 3 part is reset below and the
    // remaining elements must be kept.
    qvM34 matrix = m_lump->localMatrix;
    const qvM34& identity = *qv_M34_Identity();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) matrix.m[row][column] = identity.m[row][column];
    }
    // A pitch of 90 means no tilt. Pitch goes in before yaw, and swapping the two calls would give
    // another orientation, because rotations do not commute.
    qv_M34_PreRotateX(&matrix, m_pitch - kQuarterTurn);
    qv_M34_PreRotateY(&matrix, m_yaw);
    m_lump->SetMatrix(matrix);  // marks the lump's matrix dirty first
}

// Reading changes the ball: the caller gets the value from before the step. The step is the decay
// over the sensitivity, so 0.2 and 2 give 0.1, and a value of 0.25 is read as 0.25, 0.15, 0.05 and
// then 0.
float TouchDeviceTrackball::GetChannelValue(int j) {
    float* value = j == 0 ? &m_valueX : (j == 1 ? &m_valueY : nullptr);
    if (!value) return 0.0f;
    const float current = *value;
    // Within one step of rest the value settles at 0 rather than overshooting to the other side.
    if (std::fabs(current) <= m_decayStep) *value = 0.0f;
    else *value = current > 0.0f ? current - m_decayStep : current + m_decayStep;
    return current;
}

std::int32_t TouchDeviceTrackball::GetChannelIndex(int j) {
    if (j == 0) return m_channelX;
    if (j == 1) return m_channelY;
    return -1;
}

}  // namespace QV
