/*
 * Simulates a DirectInput-style layer inside the process, with a keyboard, a mouse and game
 * controllers driven by calls. One shared hardware record holds the simulated input and a list of
 * the live devices; its mutex also guards the devices' states, and helpers ending in Locked expect
 * it to be held. A program loads the library, gets the factory, creates a device, sets its data
 * format and acquires it before reading. From the other side, keyboard and mouse changes are
 * queued on acquired devices, while a controller's state is copied out on request. Lost input
 * stays lost until the device is acquired again.
 */
#include "platform/dinput/qvDI_Input.h"

#include "platform/win32/qvWin_Keyboard.h"
#include "platform/win32/qvWin_Messages.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

const qvGUID QVDI_GUID_SysKeyboard = {0x7145F2B0u, 0x51C3, 0x4E0A, {0x9D, 0x21, 0x6B, 0x33, 0xA8, 0x04, 0x1F, 0x5C}};
const qvGUID QVDI_GUID_SysMouse = {0x7145F2B1u, 0x51C3, 0x4E0A, {0x9D, 0x21, 0x6B, 0x33, 0xA8, 0x04, 0x1F, 0x5C}};

// A loaded library: only its address matters.
struct qvDIModule {
    int unused;
};

// What a device object stands for.
enum class qvDIDeviceKind { Keyboard, Mouse, Controller };

// Owned by one qvDIDevice and also reached through Hardware::devices by the calls that simulate
// input, so its fields are read and written under the hardware mutex.
struct qvDIDeviceState {
    bool formatSet = false;
    bool acquired = false;
    // Kept apart from acquired, which stays true when input is lost; reads fail with
    // QVDIERR_INPUTLOST until Acquire clears this.
    bool lost = false;
    // Set when an event finds the buffer full; the next successful GetDeviceData reports it once
    // and clears it.
    bool overflowed = false;
    std::uint32_t cooperativeFlags = 0;
    std::uint32_t bufferSize = 0;
    std::deque<qvDIDeviceObjectData> events;
    qvDIDeviceKind kind = qvDIDeviceKind::Keyboard;
    // A controller's device: which controller, the ranges its axes were given and how often it was acquired.
    bool isController = false;
    // Left zero for the keyboard; CreateDevice fills it for the other kinds.
    qvGUID instance{};
    // By object id. The values are only handed back by GetRange; GetDeviceState copies the
    // controller's state without scaling it to them.
    std::map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> ranges;
    std::uint32_t acquireCount = 0;
};

namespace {

constexpr std::uint32_t kMaxBufferSize = 1024;
constexpr std::uint32_t kExtendedCode = 0x80;

// A simulated game controller.
struct Controller {
    qvDIControllerDesc desc;  // its strings point into name and axisNames below
    std::u16string name;
    bool reportsName = true;
    std::string axisNames[QVDI_AXES];
    bool hasAxis[QVDI_AXES] = {};
    bool attached = true;
    qvDIJoyState2 state{};
    // What Poll returns while pollFailures is above zero; each such call takes one off.
    std::int32_t pollFailure = QVDI_OK;
    int pollFailures = 0;
};

// The object id of an axis or a button, as the listing hands it out.
constexpr std::uint32_t kAxisObjectBase = 0x100;
// Axis 2 has the id 0x102 and button 5 the id 0x205.
constexpr std::uint32_t kButtonObjectBase = 0x200;

// The simulated keyboard, the controllers and every device that exists.
struct Hardware {
    std::mutex mutex;
    bool attached = true;                  // guarded by mutex
    bool mouseAttached = true;             // guarded by mutex
    std::uint8_t keys[QVDI_KEYBOARD_STATE_BYTES] = {};  // guarded by mutex
    // Not owned: a device's constructor adds its state and its destructor takes it out before
    // deleting it.
    std::vector<qvDIDeviceState*> devices;  // guarded by mutex
    // One counter for both keyboard and mouse events; it moves on for each event, whether or not a
    // device takes it.
    std::uint32_t sequence = 0;             // guarded by mutex
    // Growing a deque at its end leaves the existing elements in place, which the pointers in desc
    // need: they point into the same element's name and axisNames, and moving a short string could
    // leave them dangling.
    std::deque<Controller> controllers;     // guarded by mutex; plug order, never shrinks but on reset
    bool deviceListAvailable = true;        // guarded by mutex
};

Hardware& TheHardware() {
    // Built on the first call, so static initialisers elsewhere can use it too; the language lets
    // only one of several first callers build it.
    static Hardware hardware;
    return hardware;
}

// The library the factory is found in, and the test switches over it.
constexpr const char* kLibraryName = "DINPUT8.DLL";
constexpr const char* kFactoryName = "DirectInput8Create";
struct Library {
    std::atomic<bool> present{true};
    std::atomic<bool> factoryRefuses{false};
    std::atomic<int> loads{0};
    qvDIModule module{};  // its address is the handle every load hands out
};
Library g_library;

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
    }
    // Equal only if both ended together: "DINPUT8" against "DINPUT8.DLL" stops at a terminator and
    // a dot, so false.
    return *a == *b;
}

// Needs the mutex held for as long as the result is used. Unplugged controllers are found as well,
// so callers that care test attached.
Controller* FindControllerLocked(Hardware& hardware, const qvGUID& instance) {
    for (Controller& controller : hardware.controllers) {
        if (controller.desc.instance == instance) return &controller;
    }
    return nullptr;
}

// Cut to 32 bits, the count wraps about every 49.7 days; the unsigned difference of two times
// stays right across one wrap.
std::uint32_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// An event for every acquired device of the kind that buffers events.
void PushEventLocked(Hardware& hardware, qvDIDeviceKind kind, std::uint32_t offset, std::uint32_t data) {
    const qvDIDeviceObjectData event = {offset, data, NowMs(), ++hardware.sequence};
    for (qvDIDeviceState* device : hardware.devices) {
        if (device->kind != kind || !device->acquired || device->lost || device->bufferSize == 0) continue;
        // A full buffer keeps its old events and drops the new one. With a size of 2, three key
        // events leave the first two queued and the flag set.
        if (device->events.size() >= device->bufferSize) {
            device->overflowed = true;
            continue;
        }
        device->events.push_back(event);
    }
}

void KeyEventLocked(Hardware& hardware, std::uint8_t code, bool down) {
    // The key table changes even when no device is acquired, so a device acquired later sees keys
    // already held down.
    hardware.keys[code] = down ? QVDI_KEY_PRESSED : 0;
    PushEventLocked(hardware, qvDIDeviceKind::Keyboard, code, down ? QVDI_KEY_PRESSED : 0u);
}

void LoseInputLocked(Hardware& hardware, qvDIDeviceKind kind) {
    for (qvDIDeviceState* device : hardware.devices) {
        if (device->kind != kind || !device->acquired) continue;
        // acquired is left as it is; the next Acquire sees the loss and answers QVDI_OK instead of
        // QVDI_NOEFFECT. Events not yet read are thrown away.
        device->lost = true;
        device->events.clear();
    }
}

// The headless window's key messages are the keyboard's key presses.
void OnKeyMessage(std::uint32_t message, qvWinWPARAM, qvWinLPARAM lparam) {
    const bool down = message == QVWIN_WM_KEYDOWN || message == QVWIN_WM_SYSKEYDOWN;
    std::uint32_t code = static_cast<std::uint32_t>(lparam >> QVWIN_KEYDATA_SCAN_SHIFT) & 0xFF;
    // Scan code 0x1C with the extended bit becomes 0x9C, which keeps it apart from the plain 0x1C
    // key.
    if (lparam & QVWIN_KF_EXTENDED_BIT) code |= kExtendedCode;
    // This call takes the hardware mutex, so the handler must not run with it held.
    qvDI_SystemKeyboard_Key(static_cast<std::uint8_t>(code), down);
}

void ListenToWindowKeys() {
    static std::once_flag once;
    // Registered with the first keyboard device and never removed; later keyboards share the one
    // observer.
    std::call_once(once, [] { qvWin_SetKeyObserver(OnKeyMessage); });
}

}  // namespace


// ---- Devices ---------------------------------------------------------------------------------------------

qvDIDevice::qvDIDevice() : m_state(new qvDIDeviceState) {
    // Once listed, the state can be reached by simulated input from other threads. It starts as an
    // unacquired keyboard, so no event is queued before Acquire.
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    hardware.devices.push_back(m_state);
}

qvDIDevice::~qvDIDevice() {
    {
        // Taken off the list under the mutex before the delete below, or PushEventLocked could
        // write to freed memory.
        Hardware& hardware = TheHardware();
        std::lock_guard<std::mutex> lock(hardware.mutex);
        std::erase(hardware.devices, m_state);
    }
    delete m_state;
}

std::int32_t qvDIDevice::SetDataFormat(qvDIDataFormat format) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    if (m_state->kind == qvDIDeviceKind::Keyboard) {
        if (format != qvDIDataFormat::Keyboard) return QVDIERR_INVALIDPARAM;
    } else if (m_state->kind == qvDIDeviceKind::Mouse) {
        if (format != qvDIDataFormat::Mouse) return QVDIERR_INVALIDPARAM;
    } else {
        const Controller* controller = FindControllerLocked(hardware, m_state->instance);
        // An unplugged controller can still be given the format; one cleared by a reset is no
        // longer found and is refused.
        if (format != qvDIDataFormat::Joystick2 || !controller || controller->desc.refusesDataFormat) {
            return QVDIERR_INVALIDPARAM;
        }
    }
    m_state->formatSet = true;
    return QVDI_OK;
}

std::int32_t qvDIDevice::SetCooperativeLevel(void*, std::uint32_t flags) {
    std::lock_guard<std::mutex> lock(TheHardware().mutex);
    m_state->cooperativeFlags = flags;
    return QVDI_OK;
}

std::int32_t qvDIDevice::SetProperty(qvDIProperty property, std::uint32_t value) {
    if (property != qvDIProperty::BufferSize || value > kMaxBufferSize) return QVDIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(TheHardware().mutex);
    // A smaller size drops the oldest events first and does not count as an overflow; zero empties
    // the queue and stops buffering.
    m_state->bufferSize = value;
    while (m_state->events.size() > value) m_state->events.pop_front();
    return QVDI_OK;
}

std::int32_t qvDIDevice::SetRangeProperty(std::uint32_t object_id, std::int32_t minimum, std::int32_t maximum) {
    if (minimum > maximum) return QVDIERR_INVALIDPARAM;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    const Controller* controller = m_state->isController ? FindControllerLocked(hardware, m_state->instance) : nullptr;
    // 0x102 gives axis 2. An id below the base wraps to a huge number and is refused by the test
    // that follows.
    const std::uint32_t axis = object_id - kAxisObjectBase;
    if (!controller || object_id < kAxisObjectBase || axis >= static_cast<std::uint32_t>(QVDI_AXES) ||
        !controller->hasAxis[axis]) {
        return QVDIERR_INVALIDPARAM;
    }
    m_state->ranges[object_id] = {minimum, maximum};
    return QVDI_OK;
}

// The answer packs the product id into the upper half and the vendor id into the lower: vendor
// 0x1234 and product 0x5678 give 0x56781234.
std::int32_t qvDIDevice::GetProperty(qvDIProperty property, std::uint32_t* value) {
    if (!value || property != qvDIProperty::VidPid) return QVDIERR_INVALIDPARAM;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    const Controller* controller = m_state->isController ? FindControllerLocked(hardware, m_state->instance) : nullptr;
    if (!controller || !controller->desc.reportsVidPid) return QVDIERR_UNSUPPORTED;
    *value = (static_cast<std::uint32_t>(controller->desc.productId) << 16) | controller->desc.vendorId;
    return QVDI_OK;
}

std::int32_t qvDIDevice::GetStringProperty(qvDIProperty property, char16_t* text, std::uint32_t chars) {
    if (!text || chars == 0 || property != qvDIProperty::ProductName) return QVDIERR_INVALIDPARAM;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    const Controller* controller = m_state->isController ? FindControllerLocked(hardware, m_state->instance) : nullptr;
    if (!controller || !controller->reportsName) return QVDIERR_UNSUPPORTED;
    // One place is kept for the terminator, so with chars at 4 the name Gamepad comes back as Gam,
    // still with QVDI_OK. The count is in char16_t units, not bytes.
    const std::size_t length = std::min<std::size_t>(controller->name.size(), chars - 1);
    std::copy_n(controller->name.begin(), length, text);
    text[length] = u'\0';
    return QVDI_OK;
}

std::int32_t qvDIDevice::EnumObjects(qvDIEnumObjectsCallback callback, void* context, std::uint32_t flags) {
    if (!callback) return QVDIERR_INVALIDPARAM;
    // The objects are listed from a copy, so the callback may call back into the layer.
    std::vector<qvDIDeviceObjectInstance> objects;
    {
        Hardware& hardware = TheHardware();
        std::lock_guard<std::mutex> lock(hardware.mutex);
        const Controller* controller = m_state->isController ? FindControllerLocked(hardware, m_state->instance) : nullptr;
        if (!controller) return QVDIERR_UNSUPPORTED;
        if (flags == QVDIDFT_ALL || (flags & QVDIDFT_AXIS)) {
            for (int axis = 0; axis < QVDI_AXES; ++axis) {
                if (!controller->hasAxis[axis]) continue;
                qvDIDeviceObjectInstance object{};
                object.dwType = QVDIDFT_AXIS;
                object.objectId = kAxisObjectBase + static_cast<std::uint32_t>(axis);
                object.axis = static_cast<qvDIAxis>(axis);
                std::snprintf(object.tszName, sizeof object.tszName, "%s", controller->axisNames[axis].c_str());
                objects.push_back(object);
            }
        }
        if (flags == QVDIDFT_ALL || (flags & QVDIDFT_BUTTON)) {
            for (std::uint32_t button = 0; button < controller->desc.buttons && button < 128; ++button) {
                qvDIDeviceObjectInstance object{};
                object.dwType = QVDIDFT_BUTTON;
                object.objectId = kButtonObjectBase + button;
                std::snprintf(object.tszName, sizeof object.tszName, "Button %u", button);
                objects.push_back(object);
            }
        }
    }
    // Runs with the mutex released, as a callback that called a device method under it would
    // deadlock. A stop ends the listing, but the result is still QVDI_OK.
    for (const qvDIDeviceObjectInstance& object : objects) {
        if (callback(object, context) == QVDIENUM_STOP) break;
    }
    return QVDI_OK;
}

std::int32_t qvDIDevice::Poll() {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    Controller* controller = m_state->isController ? FindControllerLocked(hardware, m_state->instance) : nullptr;
    if (!controller) return QVDIERR_INVALIDPARAM;
    // Loss is tested first because a lost device still has acquired set; an unplugged controller
    // gives this answer too, acquired or not.
    if (m_state->lost || !controller->attached) return QVDIERR_INPUTLOST;
    if (!m_state->acquired) return QVDIERR_NOTACQUIRED;
    // Set by qvDI_Controller_FailPolls. Only polls that would have succeeded use up a failure, and
    // all devices of the controller share the count.
    if (controller->pollFailures > 0) {
        --controller->pollFailures;
        return controller->pollFailure;
    }
    return QVDI_OK;
}

std::int32_t qvDIDevice::Acquire() {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    if (!m_state->formatSet) return QVDIERR_INVALIDPARAM;
    if (m_state->isController) {
        const Controller* controller = FindControllerLocked(hardware, m_state->instance);
        if (!controller || !controller->attached) return QVDIERR_INPUTLOST;
    }
    // Acquiring a device that has its input already changes nothing, and says so.
    const bool already = m_state->acquired && !m_state->lost;
    m_state->acquired = true;
    m_state->lost = false;
    // Counts each successful call, also those that answer QVDI_NOEFFECT.
    ++m_state->acquireCount;
    return already ? QVDI_NOEFFECT : QVDI_OK;
}

std::int32_t qvDIDevice::Unacquire() {
    std::lock_guard<std::mutex> lock(TheHardware().mutex);
    // lost is not cleared here: after a loss, reads go on answering QVDIERR_INPUTLOST until
    // Acquire succeeds.
    m_state->acquired = false;
    m_state->events.clear();
    return QVDI_OK;
}

std::int32_t qvDIDevice::GetCapabilities(qvDIDevCaps* caps) {
    // The caller must fill in dwSize before the call, as a check that both sides mean the same
    // structure.
    if (!caps || caps->dwSize != sizeof(qvDIDevCaps)) return QVDIERR_INVALIDPARAM;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    std::memset(caps, 0, sizeof *caps);
    caps->dwSize = sizeof(qvDIDevCaps);
    if (m_state->isController) {
        const Controller* controller = FindControllerLocked(hardware, m_state->instance);
        if (!controller) return QVDIERR_INVALIDPARAM;
        caps->dwFlags = controller->attached ? QVDIDC_ATTACHED : 0;
        caps->dwDevType = QVDI8DEVTYPE_GAMEPAD;
        for (bool has : controller->hasAxis) caps->dwAxes += has ? 1u : 0u;
        caps->dwButtons = controller->desc.buttons;
        caps->dwPOVs = controller->desc.povs;
        return QVDI_OK;
    }
    if (m_state->kind == qvDIDeviceKind::Mouse) {
        caps->dwFlags = QVDIDC_ATTACHED;
        caps->dwDevType = QVDI8DEVTYPE_MOUSE;
        caps->dwAxes = 3;
        caps->dwButtons = 3;
        return QVDI_OK;
    }
    caps->dwFlags = hardware.attached ? QVDIDC_ATTACHED : 0;
    caps->dwDevType = QVDI8DEVTYPE_KEYBOARD;
    caps->dwButtons = 128;
    return QVDI_OK;
}

std::int32_t qvDIDevice::GetDeviceData(std::uint32_t object_data_size, qvDIDeviceObjectData* data,
                                       std::uint32_t* count, std::uint32_t flags) {
    if (object_data_size != sizeof(qvDIDeviceObjectData) || !count || (*count > 0 && !data)) return QVDIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(TheHardware().mutex);
    if (m_state->lost) {
        *count = 0;
        return QVDIERR_INPUTLOST;
    }
    if (!m_state->acquired) {
        *count = 0;
        return QVDIERR_NOTACQUIRED;
    }
    // On entry *count is the room in data, on return the number delivered. With five events queued
    // and room for three, the three oldest are copied, two stay queued and *count becomes 3.
    const std::uint32_t taken = std::min<std::uint32_t>(*count, static_cast<std::uint32_t>(m_state->events.size()));
    std::copy_n(m_state->events.begin(), taken, data);
    // A peek leaves the events queued, but the overflow flag is cleared below all the same.
    if (!(flags & QVDIGDD_PEEK)) m_state->events.erase(m_state->events.begin(), m_state->events.begin() + taken);
    *count = taken;
    const bool overflowed = m_state->overflowed;
    m_state->overflowed = false;
    return overflowed ? QVDI_BUFFEROVERFLOW : QVDI_OK;
}

std::int32_t qvDIDevice::GetDeviceState(std::uint32_t size, void* state) {
    if (!state) return QVDIERR_INVALIDPARAM;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    if (m_state->isController) {
        if (size != sizeof(qvDIJoyState2)) return QVDIERR_INVALIDPARAM;
        const Controller* controller = FindControllerLocked(hardware, m_state->instance);
        if (!controller || m_state->lost || !controller->attached) return QVDIERR_INPUTLOST;
        if (!m_state->acquired) return QVDIERR_NOTACQUIRED;
        std::memcpy(state, &controller->state, sizeof controller->state);
        return QVDI_OK;
    }
    // The mouse is refused here; its movement is read as events through GetDeviceData.
    if (size != QVDI_KEYBOARD_STATE_BYTES || m_state->kind != qvDIDeviceKind::Keyboard) return QVDIERR_INVALIDPARAM;
    if (m_state->lost) return QVDIERR_INPUTLOST;
    if (!m_state->acquired) return QVDIERR_NOTACQUIRED;
    std::memcpy(state, hardware.keys, QVDI_KEYBOARD_STATE_BYTES);
    return QVDI_OK;
}

std::uint32_t qvDIDevice::AddRef() { return ++m_references; }

std::uint32_t qvDIDevice::Release() {
    // Kept in a local because the object, with its counter, may be gone by the return.
    const std::uint32_t left = --m_references;
    if (left == 0) delete this;
    return left;
}

std::uint32_t qvDIDevice::GetCooperativeFlags() const {
    std::lock_guard<std::mutex> lock(TheHardware().mutex);
    return m_state->cooperativeFlags;
}

std::uint32_t qvDIDevice::GetBufferSize() const {
    std::lock_guard<std::mutex> lock(TheHardware().mutex);
    return m_state->bufferSize;
}

bool qvDIDevice::IsAcquired() const {
    std::lock_guard<std::mutex> lock(TheHardware().mutex);
    return m_state->acquired && !m_state->lost;
}

bool qvDIDevice::GetRange(std::uint32_t object_id, std::int32_t* minimum, std::int32_t* maximum) const {
    std::lock_guard<std::mutex> lock(TheHardware().mutex);
    // There are no default ranges: the answer is false until SetRangeProperty has set one for this
    // id. Either out pointer may be null.
    const auto found = m_state->ranges.find(object_id);
    if (found == m_state->ranges.end()) return false;
    if (minimum) *minimum = found->second.first;
    if (maximum) *maximum = found->second.second;
    return true;
}

std::uint32_t qvDIDevice::GetAcquireCount() const {
    std::lock_guard<std::mutex> lock(TheHardware().mutex);
    return m_state->acquireCount;
}

// ---- The factory -----------------------------------------------------------------------------------------

std::int32_t qvDirectInput8::GetDeviceStatus(const qvGUID& instance) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    if (const Controller* controller = FindControllerLocked(hardware, instance)) {
        // A controller once plugged in and now gone answers QVDI_NOTATTACHED; an id that matches
        // nothing answers QVDIERR_DEVICENOTREG further down.
        return controller->attached ? QVDI_OK : QVDI_NOTATTACHED;
    }
    if (instance == QVDI_GUID_SysMouse) return hardware.mouseAttached ? QVDI_OK : QVDIERR_DEVICENOTREG;
    if (!(instance == QVDI_GUID_SysKeyboard)) return QVDIERR_DEVICENOTREG;
    return hardware.attached ? QVDI_OK : QVDIERR_DEVICENOTREG;
}

std::int32_t qvDirectInput8::EnumDevices(std::uint32_t device_class, qvDIEnumDevicesCallback callback, void* context,
                                         std::uint32_t) {
    if (!callback) return QVDIERR_INVALIDPARAM;
    // Any other class succeeds without a callback, so the keyboard and the mouse are never listed
    // here.
    if (device_class != QVDI8DEVCLASS_GAMECTRL) return QVDI_OK;
    // Listed from a copy, so the callback may create devices.
    std::vector<qvDIDeviceInstance> attached;
    {
        Hardware& hardware = TheHardware();
        std::lock_guard<std::mutex> lock(hardware.mutex);
        for (const Controller& controller : hardware.controllers) {
            if (!controller.attached) continue;
            attached.push_back({controller.desc.instance,
                                qvDI_ProductGuid(controller.desc.vendorId, controller.desc.productId),
                                QVDI8DEVTYPE_GAMEPAD});
        }
    }
    for (const qvDIDeviceInstance& instance : attached) {
        if (callback(instance, context) == QVDIENUM_STOP) break;
    }
    return QVDI_OK;
}

std::int32_t qvDirectInput8::CreateDevice(const qvGUID& instance, qvDIDevice** device, void*) {
    if (!device) return QVDIERR_INVALIDPARAM;
    *device = nullptr;
    // GetDeviceStatus takes the mutex itself and so does the qvDIDevice constructor, hence no lock
    // around the whole method. Any failure, QVDI_NOTATTACHED included, comes out as
    // QVDIERR_DEVICENOTREG.
    if (GetDeviceStatus(instance) != QVDI_OK) return QVDIERR_DEVICENOTREG;
    const bool keyboard = instance == QVDI_GUID_SysKeyboard;
    if (keyboard) ListenToWindowKeys();
    *device = new qvDIDevice();
    if (!keyboard) {
        // The new device is on the shared list already, so its kind is changed under the mutex.
        // The keyboard needs none of this, being the default.
        std::lock_guard<std::mutex> lock(TheHardware().mutex);
        const bool mouse = instance == QVDI_GUID_SysMouse;
        (*device)->m_state->kind = mouse ? qvDIDeviceKind::Mouse : qvDIDeviceKind::Controller;
        (*device)->m_state->isController = !mouse;
        (*device)->m_state->instance = instance;
    }
    return QVDI_OK;
}

std::uint32_t qvDirectInput8::AddRef() { return ++m_references; }

std::uint32_t qvDirectInput8::Release() {
    const std::uint32_t left = --m_references;
    if (left == 0) delete this;
    return left;
}

std::int32_t qvDI_DirectInput8Create(void*, std::uint32_t version, qvDirectInput8** out, void*) {
    if (!out) return QVDIERR_INVALIDPARAM;
    *out = nullptr;
    if (version != QVDI_VERSION) return QVDIERR_OLDDIRECTINPUTVERSION;
    if (g_library.factoryRefuses.load(std::memory_order_relaxed)) return QVDIERR_GENERIC;
    *out = new qvDirectInput8();
    return QVDI_OK;
}

// ---- The library ------------------------------------------------------------------------------------------

qvDIModule* qvDI_LoadLibrary(const char* name) {
    if (!name || !EqualsIgnoringCase(name, kLibraryName) || !g_library.present.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    g_library.loads.fetch_add(1, std::memory_order_relaxed);
    return &g_library.module;
}

qvDIDirectInput8CreateFn qvDI_GetProcAddress(qvDIModule* module, const char* name) {
    // Unlike the library name, the function name must match in case.
    if (module != &g_library.module || !name || std::strcmp(name, kFactoryName) != 0) return nullptr;
    return qvDI_DirectInput8Create;
}

void qvDI_FreeLibrary(qvDIModule* module) {
    // A null or foreign handle is ignored. Nothing is unloaded: only the count drops, and objects
    // made earlier are not touched.
    if (module == &g_library.module) g_library.loads.fetch_sub(1, std::memory_order_relaxed);
}

// Relaxed order is enough, as no other data is published through these values.
void qvDI_SetLibraryPresent(bool present) { g_library.present.store(present, std::memory_order_relaxed); }
void qvDI_SetFactoryRefuses(bool refuses) { g_library.factoryRefuses.store(refuses, std::memory_order_relaxed); }
int qvDI_GetLibraryLoads() { return g_library.loads.load(std::memory_order_relaxed); }

// ---- The simulated system keyboard ------------------------------------------------------------------

void qvDI_SystemKeyboard_Key(std::uint8_t code, bool down) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    if (hardware.attached) KeyEventLocked(hardware, code, down);
}

void qvDI_SystemKeyboard_SetAttached(bool attached) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    // Detaching makes later key calls have no effect, but devices are not told: keys held down
    // stay down in the table, and reads go on succeeding until qvDI_SystemKeyboard_LoseInput is
    // called.
    hardware.attached = attached;
}

void qvDI_SystemKeyboard_LoseInput() {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    LoseInputLocked(hardware, qvDIDeviceKind::Keyboard);
}

void qvDI_SystemKeyboard_Reset() {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    hardware.attached = true;
    std::memset(hardware.keys, 0, sizeof hardware.keys);
}

// ---- The simulated system mouse ---------------------------------------------------------------------

void qvDI_SystemMouse_Move(std::int32_t dx, std::int32_t dy) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    // One event per axis that moved. A negative step keeps its bits: -5 travels as 0xFFFFFFFB and
    // reads as -5 again once cast back to a signed 32-bit value.
    if (dx != 0) PushEventLocked(hardware, qvDIDeviceKind::Mouse, QVDIMOFS_X, static_cast<std::uint32_t>(dx));
    if (dy != 0) PushEventLocked(hardware, qvDIDeviceKind::Mouse, QVDIMOFS_Y, static_cast<std::uint32_t>(dy));
}

void qvDI_SystemMouse_Wheel(std::int32_t delta) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    PushEventLocked(hardware, qvDIDeviceKind::Mouse, QVDIMOFS_Z, static_cast<std::uint32_t>(delta));
}

void qvDI_SystemMouse_Button(int button, bool down) {
    // Buttons 0 to 2 have offsets in a row from QVDIMOFS_BUTTON0; other numbers are ignored.
    if (button < 0 || button > 2) return;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    PushEventLocked(hardware, qvDIDeviceKind::Mouse, QVDIMOFS_BUTTON0 + static_cast<std::uint32_t>(button),
                    down ? QVDI_KEY_PRESSED : 0u);
}

void qvDI_SystemMouse_SetAttached(bool attached) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    hardware.mouseAttached = attached;
}

void qvDI_SystemMouse_LoseInput() {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    LoseInputLocked(hardware, qvDIDeviceKind::Mouse);
}

// ---- Simulated game controllers ---------------------------------------------------------------------------

qvGUID qvDI_ProductGuid(std::uint16_t vendor_id, std::uint16_t product_id) {
    // The rest is the fixed tail the system gives every HID product.
    return {(static_cast<std::uint32_t>(product_id) << 16) | vendor_id, 0x0000, 0x0000,
            {0x00, 0x00, 0x50, 0x49, 0x44, 0x56, 0x49, 0x44}};
}

qvDIJoyState2 qvDI_RestState() {
    qvDIJoyState2 state{};
    // Zero is a direction for a POV hat (straight up), so a cleared state has to be corrected to
    // centred.
    for (std::uint32_t& pov : state.rgdwPOV) pov = QVDI_POV_CENTRED;
    return state;
}

void qvDI_Controller_Plug(const qvDIControllerDesc& desc) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    // Plugging in a known instance reuses its entry, so devices made before find the controller
    // again.
    Controller* controller = FindControllerLocked(hardware, desc.instance);
    if (!controller) controller = &hardware.controllers.emplace_back();
    // The copy still points at the caller's strings; the lines below store copies and repoint it,
    // so the caller's strings need to live only for this call.
    controller->desc = desc;
    controller->reportsName = desc.name != nullptr;
    controller->name = desc.name ? desc.name : u"";
    // Has to follow the assignment above, which may move the string's storage.
    controller->desc.name = controller->name.c_str();
    for (int axis = 0; axis < QVDI_AXES; ++axis) {
        controller->hasAxis[axis] = desc.axisNames[axis] != nullptr;
        controller->axisNames[axis] = desc.axisNames[axis] ? desc.axisNames[axis] : "";
        controller->desc.axisNames[axis] = controller->hasAxis[axis] ? controller->axisNames[axis].c_str() : nullptr;
    }
    controller->attached = true;
    controller->state = qvDI_RestState();
    controller->pollFailures = 0;
}

void qvDI_Controller_Unplug(const qvGUID& instance) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    // The entry stays, so devices made for it still find it; polls and state reads answer
    // QVDIERR_INPUTLOST until it is plugged in again. The devices' own flags are not changed.
    if (Controller* controller = FindControllerLocked(hardware, instance)) controller->attached = false;
}

void qvDI_Controller_SetState(const qvGUID& instance, const qvDIJoyState2& state) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    // No event is queued; the new state shows at the next GetDeviceState. An unknown instance is
    // ignored.
    if (Controller* controller = FindControllerLocked(hardware, instance)) controller->state = state;
}

void qvDI_Controller_LoseInput(const qvGUID& instance) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    for (qvDIDeviceState* device : hardware.devices) {
        if (device->isController && device->instance == instance && device->acquired) device->lost = true;
    }
}

void qvDI_Controller_FailPolls(const qvGUID& instance, std::int32_t result, int count) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    if (Controller* controller = FindControllerLocked(hardware, instance)) {
        controller->pollFailure = result;
        // Replaces any failures still pending; zero or less cancels them.
        controller->pollFailures = count;
    }
}

void qvDI_Controllers_Reset() {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    // Devices made for these controllers live on but find nothing: Poll answers
    // QVDIERR_INVALIDPARAM and GetDeviceState QVDIERR_INPUTLOST.
    hardware.controllers.clear();
    hardware.deviceListAvailable = true;
}

// ---- The system's device list ------------------------------------------------------------------------------

std::int32_t qvDI_EnumerateDeviceIds(qvDIDeviceIdVisitor visit, void* context) {
    if (!visit) return QVDIERR_INVALIDPARAM;
    std::vector<std::string> ids;
    {
        Hardware& hardware = TheHardware();
        std::lock_guard<std::mutex> lock(hardware.mutex);
        if (!hardware.deviceListAvailable) return QVDIERR_GENERIC;
        ids.emplace_back("ACPI\\PNP0303\\4&1D401FB5&0");  // the system keyboard
        for (const Controller& controller : hardware.controllers) {
            if (!controller.attached) continue;
            char id[96];
            // Vendor 0x1234 and product 0x00AB give VID_1234&PID_00AB, zero-padded to four digits;
            // &IG_00 follows only for a controller described as XInput.
            std::snprintf(id, sizeof id, "HID\\VID_%04X&PID_%04X%s\\7&2A1B3C4D&0&0000", controller.desc.vendorId,
                          controller.desc.productId, controller.desc.isXInput ? "&IG_00" : "");
            ids.emplace_back(id);
        }
    }
    // The mutex is released by now, so the visitor may call the layer. The strings last only until
    // this function returns.
    for (const std::string& id : ids) {
        if (!visit(id.c_str(), context)) break;
    }
    return QVDI_OK;
}

void qvDI_SetDeviceListAvailable(bool available) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    hardware.deviceListAvailable = available;
}
