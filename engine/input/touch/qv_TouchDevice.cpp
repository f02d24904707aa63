/*
 * Ties touch reports to on-screen elements and turns the elements' values into the channels of one
 * input record. A touch-down binds a contact to the element that accepts it, later reports find
 * that element again by the contact's identifier, and the frame step copies the values into the
 * record. The free functions at the end pass each report to every touch record of the table.
 * Creating a device also fills the table's slots, through which the table releases, re-points and
 * applies it. Contacts hold plain pointers to elements the device owns, so an element must outlive
 * its contacts.
 */
#include "engine/input/touch/qv_TouchDevice.h"

#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputConvert.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_TouchDeviceSlots.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace QV {

// The record is borrowed, never freed here; SetRecord replaces the pointer when the table moves
// the record.
TouchDevice::TouchDevice(InputDeviceRecord* record) : m_record(record) {}

TouchDevice::~TouchDevice() = default;

// The arguments go to the element's constructor unchanged, so each caller must list them in that
// constructor's order, name first.
template <typename Element, typename... Args>
bool TouchDevice::AddElement(Args... args) {
    try {
        // Owned before the list grows: if push_back runs out of memory, the element is freed on
        // the way out and the list stays as it was.
        std::unique_ptr<TouchDeviceElement> element(new Element(args...));
        m_elements.push_back(std::move(element));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool TouchDevice::AddSquareButton(float x, float y, float width, float height, std::int32_t channel, const char* name) {
    return AddElement<TouchDeviceSquareButton>(name, x, y, width, height, channel);
}

bool TouchDevice::AddAnalogStick(float x, float y, float radius, std::int32_t channel, const char* name) {
    return AddElement<TouchDeviceAnalogStick>(name, x, y, radius, channel);
}

bool TouchDevice::AddFloatingAnalogStick(float x, float y, float area_width, float area_height, float radius,
                                         std::int32_t channel, const char* name) {
    return AddElement<TouchDeviceFloatingAnalogStick>(name, x, y, area_width, area_height, radius, channel);
}

bool TouchDevice::AddSlider(float start_x, float start_y, float start_value, float end_x, float end_y, float end_value,
                            float thickness, bool snap_back, std::int32_t channel, const char* name) {
    return AddElement<TouchDeviceSlider>(name, start_x, start_y, start_value, end_x, end_y, end_value, thickness,
                                         snap_back, channel);
}

bool TouchDevice::AddTrackball(float x, float y, float area_width, float area_height, std::int32_t channel, float decay,
                               float sensitivity, Lump* lump, const char* name) {
    return AddElement<TouchDeviceTrackball>(name, x, y, area_width, area_height, channel, decay, sensitivity, lump);
}

// Names are not checked for duplicates when elements are added, so the earliest element with the
// name is the one found.
TouchDeviceElement* TouchDevice::FindElement(const char* name) {
    if (!name) return nullptr;
    for (const auto& element : m_elements) {
        if (element->GetName() == name) return element.get();
    }
    return nullptr;
}

// The pointer leads into the contact vector and holds only until the next contact is added or
// removed.
TouchContact* TouchDevice::FindContact(std::int32_t id) {
    for (TouchContact& contact : m_contacts) {
        if (contact.id == id) return &contact;
    }
    return nullptr;
}

bool TouchDevice::IsContactActive(std::int32_t id) { return FindContact(id) != nullptr; }

// Erasing shifts the later contacts down, so callers copy the element pointer out of their contact
// before coming here.
void TouchDevice::RemoveContact(std::int32_t id) {
    const auto found = std::find_if(m_contacts.begin(), m_contacts.end(),
                                    [id](const TouchContact& contact) { return contact.id == id; });
    if (found != m_contacts.end()) m_contacts.erase(found);
}

// The record gets whole numbers, cut toward zero (100.9 becomes 100), while the elements are given
// the unmapped touch coordinates.
void TouchDevice::MovePosition(float x, float y) {
    if (!m_record) return;
    const qvV2 mapped = qv_Display_RotatePoint({x, y});
    m_record->positionX = static_cast<std::int32_t>(mapped.x);
    m_record->positionY = static_cast<std::int32_t>(mapped.y);
}

namespace {

// The keyboard's primary mouse key, which a finger on the screen holds down.
void SetPrimaryMouseKey(bool down) {
    const qvInputState& state = qv_Input_State();
    if (!state.keyboard || !state.keyboard->keyRecords) return;
    std::uint32_t& flags = state.keyboard->keyRecords[kQvKeyMousePrimary].keyFlags;
    // Only the down bit changes; the key's other flags are kept.
    flags = down ? (flags | kQvKeyDown) : (flags & ~kQvKeyDown);
}

}  // namespace

// The mouse key and position are set before the elements are searched, so a touch that lands on no
// element still acts as a mouse press. True means that a contact was stored.
bool TouchDevice::Began(std::int32_t id, float x, float y) {
    SetPrimaryMouseKey(true);
    MovePosition(x, y);
    for (const auto& element : m_elements) {
        if (!element->HitTest(x, y)) continue;
        // Only the first element under the touch is asked; its refusal is final.
        const std::int32_t result = element->OnTouchBegan(id, x, y);
        if (result == kTouchRefused) return false;
        // An element that answers handled still gets the contact; it is just not marked as
        // changed.
        if (result == kTouchChanged) element->SetChanged(true);
        m_contacts.push_back({id, element.get()});
        return true;
    }
    return false;
}

std::int32_t TouchDevice::Moved(std::int32_t id, float x, float y) {
    MovePosition(x, y);
    const TouchContact* contact = FindContact(id);
    if (!contact || !contact->element) return kTouchHandled;
    // Copied out because Cancelled below erases the contact, after which the contact pointer must
    // not be used.
    TouchDeviceElement* element = contact->element;
    const std::int32_t result = element->OnTouchMoved(id, x, y);
    // The element hears of the cancel as well as having refused the move, and later moves of this
    // finger find no contact and only shift the position.
    if (result == kTouchRefused) Cancelled(id);
    element->SetChanged(true);
    return result;
}

std::int32_t TouchDevice::Ended(std::int32_t id) {
    SetPrimaryMouseKey(false);
    const TouchContact* contact = FindContact(id);
    if (!contact) return kTouchHandled;
    TouchDeviceElement* element = contact->element;
    if (!element) {
        RemoveContact(id);
        return kTouchChanged;
    }
    // The contact goes whatever the element answers. A refusal here, as buttons and sticks give,
    // only leaves the element unmarked; its new value still reaches the record, since Apply writes
    // the values without looking at the mark.
    const std::int32_t result = element->OnTouchEnded(id);
    if (result == kTouchChanged) element->SetChanged(true);
    RemoveContact(id);
    return result;
}

// Also reached from Moved while the finger is still on the screen, so the primary mouse key is
// left as it is.
std::int32_t TouchDevice::Cancelled(std::int32_t id) {
    const TouchContact* contact = FindContact(id);
    if (!contact) return kTouchHandled;
    TouchDeviceElement* element = contact->element;
    const std::int32_t result = element ? element->OnTouchCancelled(id) : kTouchHandled;
    RemoveContact(id);
    return result;
}

void TouchDevice::Apply() {
    if (!m_record) return;
    InputDeviceRecord& record = *m_record;
    // The touch record is what the mouse position queries read.
    qvInputState& state = qv_Input_State();
    state.touch = &record;
    state.mouse = &record;
    for (const auto& element : m_elements) {
        element->Update();
        const int channels = element->GetChannelCount();
        for (int j = 0; j < channels; ++j) {
            // Read once per channel and frame, and before the channel is checked: reading a
            // trackball also steps its value toward 0, so a second read would make it decay twice
            // as fast.
            const float value = element->GetChannelValue(j);
            const std::int32_t channel = element->GetChannelIndex(j);
            // Elements answer -1 for a channel they do not have; such a value is dropped.
            if (!qv_Input_IsChannel(record, channel)) continue;
            // Only the float: the element fills the other forms when it has them.
            record.values[channel] = value;
            qv_Input_SetBit(record.analogBits, channel);
            // There is no dead zone: a stick at 0.01 already counts as down.
            if (value != 0.0f) qv_Input_SetBit(record.downBits, channel);
            element->OnChannelWritten(j, record);
        }
        // The mark therefore lasts from a report to the end of the next Apply.
        element->SetChanged(false);
    }
    // Run once, after the last element, so that repeat and edges work from the frame's finished
    // down bits.
    qv_Input_UpdateRepeat(&record);
    qv_Input_UpdateEdges(&record);
}

}  // namespace QV

namespace {

void MoveDevice(QV::InputDeviceRecord& record) {
    // Without this the device would go on writing its channels into the place its record has left.
    if (QV::TouchDevice* device = qv_Touch_GetDevice(record)) device->SetRecord(&record);
}

void ApplyDevice(QV::InputDeviceRecord& record) {
    if (QV::TouchDevice* device = qv_Touch_GetDevice(record)) device->Apply();
}

// The device table sits below the touch devices and reaches a record's device through these.
void FillTableSlots() {
    qvTouchDeviceSlots& slots = qv_Input_TouchDeviceSlots();
    slots.release = qv_Touch_DestroyDevice;
    slots.moved = MoveDevice;
    slots.apply = ApplyDevice;
}

}  // namespace

QV::TouchDevice* qv_Touch_CreateDevice() {
    qvInputState& state = qv_Input_State();
    for (int i = 0; i < kQvInputRecords; ++i) {
        QV::InputDeviceRecord& record = state.records[i];
        if (record.kind != IDT_NOT_CONNECTED) continue;
        QV::TouchDevice* device = nullptr;
        try {
            // Allocated before the record is touched, so a failure leaves the record free and the
            // slots unchanged.
            device = new QV::TouchDevice(&record);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        FillTableSlots();
        record.object = device;
        record.flags |= kQvInputFlagActive | kQvInputFlagCreated;
        record.kind = IDT_TOUCH_DEVICE;
        // A record past those the device layer counts joins them, so that no pad found later is put over it.
        if (static_cast<std::uint32_t>(i) >= state.recordCount) state.recordCount = static_cast<std::uint32_t>(i) + 1;
        state.devicesChanged = true;
        qv_Control_EnsureCreated();
        qv_Control_AssignDefaultDevices();
        return device;
    }
    return nullptr;
}

QV::TouchDevice* qv_Touch_GetDevice(const QV::InputDeviceRecord& record) {
    // The kind is checked before the cast, as the object pointer alone does not tell what it
    // points to.
    return record.kind == IDT_TOUCH_DEVICE ? static_cast<QV::TouchDevice*>(record.object) : nullptr;
}

void qv_Touch_DestroyDevice(QV::InputDeviceRecord& record) {
    if (QV::TouchDevice* device = qv_Touch_GetDevice(record)) delete device;
    // With the object cleared, a second call finds no device and frees nothing.
    if (record.kind == IDT_TOUCH_DEVICE) record.object = nullptr;
    qvInputState& state = qv_Input_State();
    // The position queries must not go on reading a released record as the current touch.
    if (state.touch == &record) state.touch = nullptr;
}

void qv_Touch_Began(std::int32_t id, float x, float y) {
    // Each device keeps its own contact under the same identifier, so one finger can hold an
    // element in several devices. Their answers are dropped.
    qv_Touch_ForEachDevice([&](QV::TouchDevice& device) { device.Began(id, x, y); });
}

void qv_Touch_Moved(std::int32_t id, float x, float y) {
    qv_Touch_ForEachDevice([&](QV::TouchDevice& device) { device.Moved(id, x, y); });
}

void qv_Touch_Ended(std::int32_t id) {
    qv_Touch_ForEachDevice([&](QV::TouchDevice& device) { device.Ended(id); });
}

void qv_Touch_Cancelled(std::int32_t id) {
    qv_Touch_ForEachDevice([&](QV::TouchDevice& device) { device.Cancelled(id); });
}

void qv_Touch_ApplyAll() {
    qv_Touch_ForEachDevice([](QV::TouchDevice& device) { device.Apply(); });
}

bool qv_System_IsTabletPC() { return false; }
