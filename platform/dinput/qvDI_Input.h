// A headless stand-in for DirectInput 8: the factory, its device status and device creation, and the
// system keyboard as a device that reports buffered key events and an immediate key state.
//
// The factory is always present (the layer is linked in, not loaded). The system keyboard is a piece of
// simulated hardware: every key message posted to the headless window layer (qvWin_PostMessage) is a
// key event here too, its code the scan code of the message's lParam (bits 16-23) plus 0x80 for the
// extended-key flag (bit 24), which is DirectInput's key numbering. Tests may also drive the hardware
// directly, unplug it, or make the acquired devices lose their input (as a task switch does).
//
// A keyboard device hears events only while it is acquired. Each keeps its own buffer of the size set
// through SetProperty(BufferSize, n) (0 at creation: no buffering); when it is full, later events are
// dropped and the next read reports QVDI_BUFFEROVERFLOW. After a loss of input, reads and state queries
// answer QVDIERR_INPUTLOST until the device is acquired again.
//
// Objects are reference counted as the real interfaces are: created with one reference, deleted by the
// Release that takes the count to 0.
//
// Threads: the hardware (and every device's buffer) is guarded by one lock, since key messages may be
// posted from any thread; a device object itself is used by one thread at a time.
#pragma once

#include <cstdint>

// A device identifier.
struct qvGUID {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
    friend bool operator==(const qvGUID&, const qvGUID&) = default;
};
// The system keyboard.
extern const qvGUID QVDI_GUID_SysKeyboard;

// Results: 0 and above succeed, negative values fail.
inline constexpr std::int32_t QVDI_OK = 0;
inline constexpr std::int32_t QVDI_BUFFEROVERFLOW = 1;
inline constexpr std::int32_t QVDIERR_NOTACQUIRED = static_cast<std::int32_t>(0x8007000Cu);
inline constexpr std::int32_t QVDIERR_INPUTLOST = static_cast<std::int32_t>(0x8007001Eu);
inline constexpr std::int32_t QVDIERR_INVALIDPARAM = static_cast<std::int32_t>(0x80070057u);
inline constexpr std::int32_t QVDIERR_DEVICENOTREG = static_cast<std::int32_t>(0x80040154u);
inline constexpr std::int32_t QVDIERR_OLDDIRECTINPUTVERSION = static_cast<std::int32_t>(0x8007047Eu);
constexpr bool qvDI_Failed(std::int32_t result) { return result < 0; }

inline constexpr std::uint32_t QVDI_VERSION = 0x0800;

// Cooperative levels.
inline constexpr std::uint32_t QVDISCL_EXCLUSIVE = 0x01;
inline constexpr std::uint32_t QVDISCL_NONEXCLUSIVE = 0x02;
inline constexpr std::uint32_t QVDISCL_FOREGROUND = 0x04;
inline constexpr std::uint32_t QVDISCL_BACKGROUND = 0x08;
inline constexpr std::uint32_t QVDISCL_NOWINKEY = 0x10;

// GetDeviceData flags: leave the events in the buffer.
inline constexpr std::uint32_t QVDIGDD_PEEK = 0x01;

// The data formats a device can be given.
enum class qvDIDataFormat { Keyboard };
// The properties a device can be given.
enum class qvDIProperty { BufferSize };

// A key event's data byte: bit 7 set for a press.
inline constexpr std::uint32_t QVDI_KEY_PRESSED = 0x80;
// The keyboard state is one byte per key code.
inline constexpr std::uint32_t QVDI_KEYBOARD_STATE_BYTES = 256;

// Capabilities (44 bytes, dwSize first).
struct qvDIDevCaps {
    std::uint32_t dwSize;
    std::uint32_t dwFlags;
    std::uint32_t dwDevType;
    std::uint32_t dwAxes;
    std::uint32_t dwButtons;
    std::uint32_t dwPOVs;
    std::uint32_t dwFFSamplePeriod;
    std::uint32_t dwFFMinTimeResolution;
    std::uint32_t dwFirmwareRevision;
    std::uint32_t dwHardwareRevision;
    std::uint32_t dwFFDriverVersion;
};
static_assert(sizeof(qvDIDevCaps) == 44);
inline constexpr std::uint32_t QVDIDC_ATTACHED = 0x1;
inline constexpr std::uint32_t QVDI8DEVTYPE_KEYBOARD = 0x13;

// One buffered event: the key code, its data byte, a time stamp in milliseconds and a sequence number.
struct qvDIDeviceObjectData {
    std::uint32_t dwOfs;
    std::uint32_t dwData;
    std::uint32_t dwTimeStamp;
    std::uint32_t dwSequence;
};

struct qvDIDeviceState;

class qvDIDevice {
public:
    // Only the keyboard format is known; anything else is an invalid parameter.
    std::int32_t SetDataFormat(qvDIDataFormat format);
    // Recorded (the window is not looked at).
    std::int32_t SetCooperativeLevel(void* window, std::uint32_t flags);
    // BufferSize: how many events the device keeps unread (at most 1024).
    std::int32_t SetProperty(qvDIProperty property, std::uint32_t value);
    // Starts hearing events; needs a data format. Clears a loss of input.
    std::int32_t Acquire();
    std::int32_t Unacquire();
    // Needs caps->dwSize == 44.
    std::int32_t GetCapabilities(qvDIDevCaps* caps);
    // Takes (or, with QVDIGDD_PEEK, copies) up to *count events, oldest first; *count becomes the number
    // taken. object_data_size must be sizeof(qvDIDeviceObjectData).
    std::int32_t GetDeviceData(std::uint32_t object_data_size, qvDIDeviceObjectData* data, std::uint32_t* count,
                               std::uint32_t flags);
    // The keyboard's 256 key bytes (0x80 = down) as they are now; size must be 256.
    std::int32_t GetDeviceState(std::uint32_t size, void* state);
    std::uint32_t AddRef();
    std::uint32_t Release();

    // What the device was told, for tests.
    std::uint32_t GetCooperativeFlags() const;
    std::uint32_t GetBufferSize() const;
    bool IsAcquired() const;

private:
    friend class qvDirectInput8;
    qvDIDevice();
    ~qvDIDevice();
    qvDIDeviceState* m_state;  // buffer, acquisition and settings, guarded by the hardware's lock
    std::uint32_t m_references = 1;
};

class qvDirectInput8 {
public:
    // QVDI_OK while the device is attached, QVDIERR_DEVICENOTREG otherwise (or for an unknown one).
    std::int32_t GetDeviceStatus(const qvGUID& instance);
    // A new device object for an attached device, with one reference.
    std::int32_t CreateDevice(const qvGUID& instance, qvDIDevice** device, void* outer);
    std::uint32_t AddRef();
    std::uint32_t Release();

private:
    friend std::int32_t qvDI_DirectInput8Create(void*, std::uint32_t, qvDirectInput8**, void*);
    qvDirectInput8() = default;
    ~qvDirectInput8() = default;
    std::uint32_t m_references = 1;
};

// The factory: a new object with one reference, for version 0x0800.
std::int32_t qvDI_DirectInput8Create(void* instance, std::uint32_t version, qvDirectInput8** out, void* outer);

// ---- The simulated system keyboard ------------------------------------------------------------------

// One key event: the key goes down or up, and every acquired keyboard device hears it.
void qvDI_SystemKeyboard_Key(std::uint8_t code, bool down);
// Plugs the keyboard in or out (attached at start).
void qvDI_SystemKeyboard_SetAttached(bool attached);
// Every acquired keyboard device loses its input until it is acquired again.
void qvDI_SystemKeyboard_LoseInput();
// Attached, every key up (tests).
void qvDI_SystemKeyboard_Reset();
