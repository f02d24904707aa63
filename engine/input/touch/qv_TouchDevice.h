// engine/input/touch: touch input: on-screen touch controls as a device of the table, the gestures their
// device keeps and the game window's touch messages. It sits above the table, which reaches a touch
// record's device through the slots that making the first one fills (qv_TouchDeviceSlots.h); the
// touch-point map the menus read and the mouse standing in for a touch contact are the table's own.
//
// qv_TouchDevice: on-screen controls (buttons, analog sticks, sliders, trackballs) presented as one record
// of the device table, of kind IDT_TOUCH_DEVICE, whose object is a QV::TouchDevice. The touch platform
// reports contacts (an identifier and a position) as they begin, move, end or are cancelled; a contact
// belongs to the element it first touched, and the elements are asked in the order they were added (the
// first whose area holds the touch is the only one asked). Every frame the elements' values are written
// into the record's channels, so game code reads touch controls exactly like pad channels: a stick or a
// slider on an axis channel also fills the axis's halves and their down bits.
//
// The touch record stands in for the mouse too: while a finger is down the keyboard's primary mouse key
// (240) is down, each report moves the record's position (mapped into the 1024 x 768 reference frame by the
// display's rotation), and each frame makes it the current touch and mouse record.
//
// Handler results: 0 handled and nothing changed, 1 handled and the value changed, 2 refused (at touch-down
// the element does not take the contact; during a move the contact is cancelled).
//
// Nothing on this system creates a touch device or reports contacts; the family is complete for the
// platforms that do. Elements, contacts and gestures live on the engine heap, zero-filled, and are freed
// with their device, which the record's release frees. Main thread only.
#pragma once

#include "engine/input/qv_InputDevice.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/touch/qv_TouchDeviceElements.h"
#include "engine/input/touch/qv_TouchGestures.h"
#include "engine/system/memory/qv_ClearMemory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV {

class Lump;

// A contact: the touch identifier and the element it belongs to (null for none).
struct TouchContact {
    std::int32_t id;
    TouchDeviceElement* element;
};

class TouchDevice : public ClearMemory {
public:
    explicit TouchDevice(InputDeviceRecord* record);
    ~TouchDevice();
    TouchDevice(const TouchDevice&) = delete;
    TouchDevice& operator=(const TouchDevice&) = delete;

    // Each appends an element; false when it cannot be allocated.
    bool AddSquareButton(float x, float y, float width, float height, std::int32_t channel, const char* name);
    bool AddAnalogStick(float x, float y, float radius, std::int32_t channel, const char* name);
    bool AddFloatingAnalogStick(float x, float y, float area_width, float area_height, float radius,
                                std::int32_t channel, const char* name);
    bool AddSlider(float start_x, float start_y, float start_value, float end_x, float end_y, float end_value,
                   float thickness, bool snap_back, std::int32_t channel, const char* name);
    bool AddTrackball(float x, float y, float area_width, float area_height, std::int32_t channel, float decay,
                      float sensitivity, Lump* lump, const char* name);
    TouchDeviceElement* FindElement(const char* name);
    bool IsContactActive(std::int32_t id);
    TouchContact* FindContact(std::int32_t id);

    // Contacts (results above; an identifier without a contact gives 0).
    bool Began(std::int32_t id, float x, float y);
    std::int32_t Moved(std::int32_t id, float x, float y);
    std::int32_t Ended(std::int32_t id);
    std::int32_t Cancelled(std::int32_t id);
    // The frame's step, after the record's down bits were cleared: the elements' values into the channels,
    // then auto-repeat and edges.
    void Apply();

    // Gestures, oldest first (qv_TouchGestures.h).
    void AddSingleTap(const void* key, float x, float y);
    void AddDoubleTap(const void* key, float x, float y);
    void AddPinch(const void* key, float x, float y, float scale);
    void AddPan(const void* key, float x, float y, qvV2 vector_a, qvV2 vector_b);
    void RemoveGesture(const void* key);
    const TouchGesture* FindGesture(std::int32_t kind) const;
    int GetGestureCount() const { return static_cast<int>(m_gestures.size()); }

    InputDeviceRecord* GetRecord() const { return m_record; }
    // The record moved in the table (its object goes with it).
    void SetRecord(InputDeviceRecord* record) { m_record = record; }

private:
    template <typename Element, typename... Args>
    bool AddElement(Args... args);
    void MovePosition(float x, float y);
    void RemoveContact(std::int32_t id);
    void AddTap(std::int32_t kind, const void* key, float x, float y);
    TouchGesture* FindGestureByKey(const void* key);

    std::vector<std::unique_ptr<TouchGesture>> m_gestures;
    std::vector<std::unique_ptr<TouchDeviceElement>> m_elements;
    std::vector<TouchContact> m_contacts;
    InputDeviceRecord* m_record;
};

}  // namespace QV

// The device of a touch record, or null.
QV::TouchDevice* qv_Touch_GetDevice(const QV::InputDeviceRecord& record);
// Visits the device of every touch record of the table, in table order.
template <typename Visit>
void qv_Touch_ForEachDevice(Visit visit) {
    for (QV::InputDeviceRecord& record : qv_Input_State().records) {
        if (QV::TouchDevice* device = qv_Touch_GetDevice(record)) visit(*device);
    }
}

// A touch device in the first free record of the table (active, kind IDT_TOUCH_DEVICE), handed to the
// control wrapper's slots; null when every record is taken or the device cannot be allocated.
QV::TouchDevice* qv_Touch_CreateDevice();
// Frees the device of a touch record (the record's release runs it).
void qv_Touch_DestroyDevice(QV::InputDeviceRecord& record);
// The same reports for every touch record of the table.
void qv_Touch_Began(std::int32_t id, float x, float y);
void qv_Touch_Moved(std::int32_t id, float x, float y);
void qv_Touch_Ended(std::int32_t id);
void qv_Touch_Cancelled(std::int32_t id);
void qv_Touch_ApplyAll();
// Whether the system is a Tablet PC (never, on this system).
bool qv_System_IsTabletPC();
