// The on-screen controls a touch device (qv_TouchDevice.h) presents: buttons, analog sticks (fixed and
// floating), sliders and trackballs, each taking the contacts that begin on it and writing its value into
// the device's channels, and the handler results they answer with (0 handled, 1 handled and changed, 2
// refused). They live on the engine heap, zero-filled, and go with their device. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/input/qv_InputDevice.h"
#include "engine/system/memory/qv_ClearMemory.h"

namespace QV {

class Lump;

enum TouchResult : std::int32_t {
    kTouchHandled = 0,
    kTouchChanged = 1,
    kTouchRefused = 2,
};

// One on-screen control. x and y are its position in touch coordinates; channel is the device channel it
// feeds (for sticks, sliders and trackballs 0 to 6 selects the left stick's channels, 7 to 13 the right's).
class TouchDeviceElement : public ClearMemory {
public:
    TouchDeviceElement(const char* name, float x, float y, std::int32_t channel);
    virtual ~TouchDeviceElement();
    TouchDeviceElement(const TouchDeviceElement&) = delete;
    TouchDeviceElement& operator=(const TouchDeviceElement&) = delete;

    virtual bool HitTest(float x, float y) = 0;
    virtual std::int32_t OnTouchBegan(std::int32_t id, float x, float y) = 0;
    virtual std::int32_t OnTouchMoved(std::int32_t id, float x, float y) = 0;
    virtual std::int32_t OnTouchEnded(std::int32_t id) = 0;
    virtual std::int32_t OnTouchCancelled(std::int32_t id) = 0;
    virtual void Update() {}
    virtual int GetChannelCount() = 0;
    virtual float GetChannelValue(int j) = 0;
    virtual std::int32_t GetChannelIndex(int j) = 0;
    // After channel j was written into the record (the float only): fills what else it implies.
    virtual void OnChannelWritten(int j, InputDeviceRecord& record);
    // The analog sticks' centre: the element's position unless it floats.
    virtual float GetCentreX() const { return m_x; }
    virtual float GetCentreY() const { return m_y; }
    virtual void SetCentre(float, float) {}

    const std::string& GetName() const { return m_name; }
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    std::int32_t GetChannel() const { return m_channel; }
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

private:
    std::string m_name;
    bool m_changed;
    float m_x;
    float m_y;
    std::int32_t m_channel;
};

// A button: 1.0 on its channel while pressed. A finger that slides off releases it, and the next move of
// that finger cancels the contact, so sliding back does not press it again.
class TouchDeviceButton : public TouchDeviceElement {
public:
    using TouchDeviceElement::TouchDeviceElement;
    std::int32_t OnTouchBegan(std::int32_t id, float x, float y) override;
    std::int32_t OnTouchMoved(std::int32_t id, float x, float y) override;
    std::int32_t OnTouchEnded(std::int32_t id) override;
    std::int32_t OnTouchCancelled(std::int32_t id) override;
    int GetChannelCount() override { return 1; }
    float GetChannelValue(int j) override { return j == 0 && m_pressed ? 1.0f : 0.0f; }
    std::int32_t GetChannelIndex(int j) override { return j == 0 ? GetChannel() : -1; }
    bool IsPressed() const { return m_pressed; }

private:
    bool m_pressed = false;
};

class TouchDeviceSquareButton : public TouchDeviceButton {
public:
    TouchDeviceSquareButton(const char* name, float x, float y, float width, float height, std::int32_t channel);
    // x <= tx <= x + width and y <= ty <= y + height.
    bool HitTest(float x, float y) override;

private:
    float m_width;
    float m_height;
};

// What the stick-like elements share: the stick channel group their channel selects.
class TouchDeviceStick : public TouchDeviceElement {
public:
    using TouchDeviceElement::TouchDeviceElement;
};

// An analog stick of a radius around its centre: X and Y are the touch's offset from the centre over the
// radius, each clamped to -1..1, Y positive upward (screen y grows downward). Lifting the finger centres it.
class TouchDeviceAnalogStick : public TouchDeviceStick {
public:
    TouchDeviceAnalogStick(const char* name, float x, float y, float radius, std::int32_t channel);
    bool HitTest(float x, float y) override;
    std::int32_t OnTouchBegan(std::int32_t id, float x, float y) override;
    std::int32_t OnTouchMoved(std::int32_t id, float x, float y) override;
    std::int32_t OnTouchEnded(std::int32_t id) override;
    std::int32_t OnTouchCancelled(std::int32_t id) override;
    int GetChannelCount() override { return 2; }
    float GetChannelValue(int j) override;
    std::int32_t GetChannelIndex(int j) override;
    // Fills the axis's halves and their down bits.
    void OnChannelWritten(int j, InputDeviceRecord& record) override;
    float GetValueX() const { return m_valueX; }
    float GetValueY() const { return m_valueY; }

private:
    void Follow(float x, float y);

    float m_valueX = 0.0f;
    float m_valueY = 0.0f;
    std::int32_t m_channelX;
    std::int32_t m_channelY;
    float m_radius;
    float m_radiusSquared;
};

// An analog stick anywhere in an area: its centre moves to where the finger comes down, so each contact
// starts at 0, 0.
class TouchDeviceFloatingAnalogStick : public TouchDeviceAnalogStick {
public:
    TouchDeviceFloatingAnalogStick(const char* name, float x, float y, float area_width, float area_height,
                                   float radius, std::int32_t channel);
    // Inside the area rectangle from (x, y), edges included.
    bool HitTest(float x, float y) override;
    std::int32_t OnTouchBegan(std::int32_t id, float x, float y) override;
    float GetCentreX() const override { return m_centreX; }
    float GetCentreY() const override { return m_centreY; }
    void SetCentre(float x, float y) override;

private:
    float m_areaWidth;
    float m_areaHeight;
    float m_centreX = 0.0f;
    float m_centreY = 0.0f;
};

// A slider along the line from its start to its end, within half its thickness of it: the touch projected
// onto the segment gives a value between the start and end values. A snap-back slider returns half way
// when the finger lifts.
class TouchDeviceSlider : public TouchDeviceElement {
public:
    TouchDeviceSlider(const char* name, float start_x, float start_y, float start_value, float end_x, float end_y,
                      float end_value, float thickness, bool snap_back, std::int32_t channel);
    bool HitTest(float x, float y) override;
    std::int32_t OnTouchBegan(std::int32_t id, float x, float y) override;
    std::int32_t OnTouchMoved(std::int32_t id, float x, float y) override;
    std::int32_t OnTouchEnded(std::int32_t id) override;
    std::int32_t OnTouchCancelled(std::int32_t id) override;
    int GetChannelCount() override { return 1; }
    float GetChannelValue(int j) override { return j == 0 ? m_value : 0.0f; }
    std::int32_t GetChannelIndex(int j) override { return j == 0 ? GetChannel() : -1; }
    // On a stick axis channel: fills the axis's halves and their down bits, as a stick does.
    void OnChannelWritten(int j, InputDeviceRecord& record) override;
    float GetValue() const { return m_value; }

private:
    std::int32_t Follow(float x, float y);
    std::int32_t Release();

    float m_value = 0.0f;
    float m_thickness;
    float m_startX, m_startY, m_startValue;
    float m_endX, m_endY, m_endValue;
    bool m_snapBack;
};

// A trackball over an area: finger motion (over half the area's size, times the sensitivity) gives X and Y
// values that decay toward 0 as they are read, and turns an attached lump by pitch and yaw. A finger that
// leaves the area cancels its contact.
class TouchDeviceTrackball : public TouchDeviceElement {
public:
    TouchDeviceTrackball(const char* name, float x, float y, float area_width, float area_height, std::int32_t channel,
                         float decay, float sensitivity, Lump* lump);
    bool HitTest(float x, float y) override;
    std::int32_t OnTouchBegan(std::int32_t id, float x, float y) override;
    std::int32_t OnTouchMoved(std::int32_t id, float x, float y) override;
    std::int32_t OnTouchEnded(std::int32_t) override { return kTouchRefused; }
    std::int32_t OnTouchCancelled(std::int32_t) override { return kTouchRefused; }
    int GetChannelCount() override { return 2; }
    // The current value, which then moves toward 0 by the decay step (a value within one step becomes 0).
    float GetChannelValue(int j) override;
    std::int32_t GetChannelIndex(int j) override;
    float GetYaw() const { return m_yaw; }
    float GetPitch() const { return m_pitch; }

private:
    void OrientLump();

    float m_decayStep;
    float m_lastX = 0.0f, m_lastY = 0.0f;
    float m_valueX = 0.0f, m_valueY = 0.0f;
    float m_touchX = 0.0f, m_touchY = 0.0f;
    float m_areaWidth;
    float m_areaHeight;
    float m_sensitivity;
    Lump* m_lump;
    float m_yaw = 0.0f;
    float m_pitch = 0.0f;
    std::int32_t m_channelX;
    std::int32_t m_channelY;
};

}  // namespace QV
