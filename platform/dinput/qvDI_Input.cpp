#include "platform/dinput/qvDI_Input.h"

#include "platform/win32/qvWin_Keyboard.h"
#include "platform/win32/qvWin_Messages.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

const qvGUID QVDI_GUID_SysKeyboard = {0x7145F2B0u, 0x51C3, 0x4E0A, {0x9D, 0x21, 0x6B, 0x33, 0xA8, 0x04, 0x1F, 0x5C}};

struct qvDIDeviceState {
    bool formatSet = false;
    bool acquired = false;
    bool lost = false;
    bool overflowed = false;
    std::uint32_t cooperativeFlags = 0;
    std::uint32_t bufferSize = 0;
    std::deque<qvDIDeviceObjectData> events;
};

namespace qvdi_input_detail {

constexpr std::uint32_t kMaxBufferSize = 1024;
constexpr std::uint32_t kExtendedCode = 0x80;

// The simulated keyboard and every keyboard device that exists.
struct Hardware {
    std::mutex mutex;
    bool attached = true;                  // guarded by mutex
    std::uint8_t keys[QVDI_KEYBOARD_STATE_BYTES] = {};  // guarded by mutex
    std::vector<qvDIDeviceState*> devices;  // guarded by mutex
    std::uint32_t sequence = 0;             // guarded by mutex
};

Hardware& TheHardware() {
    static Hardware hardware;
    return hardware;
}

std::uint32_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void KeyEventLocked(Hardware& hardware, std::uint8_t code, bool down) {
    hardware.keys[code] = down ? QVDI_KEY_PRESSED : 0;
    const qvDIDeviceObjectData event = {code, down ? QVDI_KEY_PRESSED : 0u, NowMs(), ++hardware.sequence};
    for (qvDIDeviceState* device : hardware.devices) {
        if (!device->acquired || device->lost || device->bufferSize == 0) continue;
        if (device->events.size() >= device->bufferSize) {
            device->overflowed = true;
            continue;
        }
        device->events.push_back(event);
    }
}

// The headless window's key messages are the keyboard's key presses.
void OnKeyMessage(std::uint32_t message, qvWinWPARAM, qvWinLPARAM lparam) {
    const bool down = message == QVWIN_WM_KEYDOWN || message == QVWIN_WM_SYSKEYDOWN;
    std::uint32_t code = static_cast<std::uint32_t>(lparam >> QVWIN_KEYDATA_SCAN_SHIFT) & 0xFF;
    if (lparam & QVWIN_KF_EXTENDED_BIT) code |= kExtendedCode;
    qvDI_SystemKeyboard_Key(static_cast<std::uint8_t>(code), down);
}

void ListenToWindowKeys() {
    static std::once_flag once;
    std::call_once(once, [] { qvWin_SetKeyObserver(OnKeyMessage); });
}

}  // namespace qvdi_input_detail

using namespace qvdi_input_detail;

// ---- Devices ---------------------------------------------------------------------------------------------

qvDIDevice::qvDIDevice() : m_state(new qvDIDeviceState) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    hardware.devices.push_back(m_state);
}

qvDIDevice::~qvDIDevice() {
    {
        Hardware& hardware = TheHardware();
        std::lock_guard<std::mutex> lock(hardware.mutex);
        std::erase(hardware.devices, m_state);
    }
    delete m_state;
}

std::int32_t qvDIDevice::SetDataFormat(qvDIDataFormat format) {
    if (format != qvDIDataFormat::Keyboard) return QVDIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(TheHardware().mutex);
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
    m_state->bufferSize = value;
    while (m_state->events.size() > value) m_state->events.pop_front();
    return QVDI_OK;
}

std::int32_t qvDIDevice::Acquire() {
    std::lock_guard<std::mutex> lock(TheHardware().mutex);
    if (!m_state->formatSet) return QVDIERR_INVALIDPARAM;
    m_state->acquired = true;
    m_state->lost = false;
    return QVDI_OK;
}

std::int32_t qvDIDevice::Unacquire() {
    std::lock_guard<std::mutex> lock(TheHardware().mutex);
    m_state->acquired = false;
    m_state->events.clear();
    return QVDI_OK;
}

std::int32_t qvDIDevice::GetCapabilities(qvDIDevCaps* caps) {
    if (!caps || caps->dwSize != sizeof(qvDIDevCaps)) return QVDIERR_INVALIDPARAM;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    std::memset(caps, 0, sizeof *caps);
    caps->dwSize = sizeof(qvDIDevCaps);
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
    const std::uint32_t taken = std::min<std::uint32_t>(*count, static_cast<std::uint32_t>(m_state->events.size()));
    std::copy_n(m_state->events.begin(), taken, data);
    if (!(flags & QVDIGDD_PEEK)) m_state->events.erase(m_state->events.begin(), m_state->events.begin() + taken);
    *count = taken;
    const bool overflowed = m_state->overflowed;
    m_state->overflowed = false;
    return overflowed ? QVDI_BUFFEROVERFLOW : QVDI_OK;
}

std::int32_t qvDIDevice::GetDeviceState(std::uint32_t size, void* state) {
    if (size != QVDI_KEYBOARD_STATE_BYTES || !state) return QVDIERR_INVALIDPARAM;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    if (m_state->lost) return QVDIERR_INPUTLOST;
    if (!m_state->acquired) return QVDIERR_NOTACQUIRED;
    std::memcpy(state, hardware.keys, QVDI_KEYBOARD_STATE_BYTES);
    return QVDI_OK;
}

std::uint32_t qvDIDevice::AddRef() { return ++m_references; }

std::uint32_t qvDIDevice::Release() {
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

// ---- The factory -----------------------------------------------------------------------------------------

std::int32_t qvDirectInput8::GetDeviceStatus(const qvGUID& instance) {
    if (!(instance == QVDI_GUID_SysKeyboard)) return QVDIERR_DEVICENOTREG;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    return hardware.attached ? QVDI_OK : QVDIERR_DEVICENOTREG;
}

std::int32_t qvDirectInput8::CreateDevice(const qvGUID& instance, qvDIDevice** device, void*) {
    if (!device) return QVDIERR_INVALIDPARAM;
    *device = nullptr;
    if (qvDI_Failed(GetDeviceStatus(instance))) return QVDIERR_DEVICENOTREG;
    ListenToWindowKeys();
    *device = new qvDIDevice();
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
    *out = new qvDirectInput8();
    return QVDI_OK;
}

// ---- The simulated system keyboard ------------------------------------------------------------------

void qvDI_SystemKeyboard_Key(std::uint8_t code, bool down) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    if (hardware.attached) KeyEventLocked(hardware, code, down);
}

void qvDI_SystemKeyboard_SetAttached(bool attached) {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    hardware.attached = attached;
}

void qvDI_SystemKeyboard_LoseInput() {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    for (qvDIDeviceState* device : hardware.devices) {
        if (!device->acquired) continue;
        device->lost = true;
        device->events.clear();
    }
}

void qvDI_SystemKeyboard_Reset() {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> lock(hardware.mutex);
    hardware.attached = true;
    std::memset(hardware.keys, 0, sizeof hardware.keys);
}
