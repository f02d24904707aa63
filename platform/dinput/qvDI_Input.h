// A headless stand-in for DirectInput 8: the factory, its device status, device creation and the listing
// of game controllers, the system keyboard as a device that reports buffered key events and an immediate
// key state, the system mouse as a device that reports buffered motion, wheel and button events, and game
// controllers that report a joystick state.
//
// The factory lives in a library that the caller loads by name ("DINPUT8.DLL") and whose entry it looks up
// ("DirectInput8Create"), as the real one is found at run time; the library is present unless a test takes
// it away, and a test can make the factory refuse. The system keyboard is a piece of
// simulated hardware: every key message posted to the headless window layer (qvWin_PostMessage) is a
// key event here too, its code the scan code of the message's lParam (bits 16-23) plus 0x80 for the
// extended-key flag (bit 24), which is DirectInput's key numbering. Tests may also drive the hardware
// directly, unplug it, or make the acquired devices lose their input (as a task switch does).
//
// The system mouse is always attached; tests move it, turn its wheel and press its buttons.
//
// A keyboard or mouse device hears events only while it is acquired. Each keeps its own buffer of the size set
// through SetProperty(BufferSize, n) (0 at creation: no buffering); when it is full, later events are
// dropped and the next read reports QVDI_BUFFEROVERFLOW. After a loss of input, reads and state queries
// answer QVDIERR_INPUTLOST until the device is acquired again.
//
// Game controllers are simulated hardware too: tests plug them in with a description (instance and product
// identifiers, vendor and product ids, name, axes, buttons, hats, whether the product is really an XInput
// pad) and set their state. A controller's state is reported as it was set: the axis ranges a device is
// given are recorded, not applied. The product identifier's first 32 bits are (product id << 16) | vendor
// id, as the real system builds them. The system's list of plug-and-play device ids names every attached
// controller ("HID\VID_xxxx&PID_xxxx", with "&IG_00" for an XInput product).
//
// Objects are reference counted as the real interfaces are: created with one reference, deleted by the
// Release that takes the count to 0.
//
// Threads: the hardware (and every device's buffer) is guarded by one lock, since key messages may be
// posted from any thread; a device object itself is used by one thread at a time.
#pragma once

#include "platform/win32/qvWin_Guid.h"

#include <cstdint>

// The system keyboard and mouse.
extern const qvGUID QVDI_GUID_SysKeyboard;
extern const qvGUID QVDI_GUID_SysMouse;

// Results: 0 and above succeed, negative values fail.
inline constexpr std::int32_t QVDI_OK = 0;
inline constexpr std::int32_t QVDI_BUFFEROVERFLOW = 1;
inline constexpr std::int32_t QVDI_NOEFFECT = 1;  // Acquire of a device that has its input already
inline constexpr std::int32_t QVDIERR_NOTACQUIRED = static_cast<std::int32_t>(0x8007000Cu);
inline constexpr std::int32_t QVDIERR_INPUTLOST = static_cast<std::int32_t>(0x8007001Eu);
inline constexpr std::int32_t QVDIERR_INVALIDPARAM = static_cast<std::int32_t>(0x80070057u);
inline constexpr std::int32_t QVDIERR_DEVICENOTREG = static_cast<std::int32_t>(0x80040154u);
inline constexpr std::int32_t QVDIERR_OLDDIRECTINPUTVERSION = static_cast<std::int32_t>(0x8007047Eu);
inline constexpr std::int32_t QVDIERR_UNSUPPORTED = static_cast<std::int32_t>(0x80004001u);
inline constexpr std::int32_t QVDIERR_GENERIC = static_cast<std::int32_t>(0x80004005u);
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

// Results of a device's status besides QVDI_OK: known but not attached.
inline constexpr std::int32_t QVDI_NOTATTACHED = 1;

// The data formats a device can be given.
enum class qvDIDataFormat { Keyboard, Mouse, Joystick2 };
// The properties a device can be given or asked for: BufferSize (set), VidPid and ProductName (read, whole
// device), Range (set, per object).
enum class qvDIProperty { BufferSize, VidPid, ProductName, Range };

// A mouse event's offset: what moved or changed. Motion and wheel data are signed counts (two's
// complement in dwData); a button's data has bit 7 set for a press.
inline constexpr std::uint32_t QVDIMOFS_X = 0;
inline constexpr std::uint32_t QVDIMOFS_Y = 4;
inline constexpr std::uint32_t QVDIMOFS_Z = 8;
inline constexpr std::uint32_t QVDIMOFS_BUTTON0 = 12;
inline constexpr std::uint32_t QVDIMOFS_BUTTON1 = 13;
inline constexpr std::uint32_t QVDIMOFS_BUTTON2 = 14;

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
inline constexpr std::uint32_t QVDI8DEVTYPE_MOUSE = 0x12;
inline constexpr std::uint32_t QVDI8DEVTYPE_KEYBOARD = 0x13;
inline constexpr std::uint32_t QVDI8DEVTYPE_GAMEPAD = 0x15;

// Device listing: the device class, the attached-only flag and the callback's answers.
inline constexpr std::uint32_t QVDI8DEVCLASS_GAMECTRL = 4;
inline constexpr std::uint32_t QVDIEDFL_ATTACHEDONLY = 0x1;
inline constexpr int QVDIENUM_STOP = 0;
inline constexpr int QVDIENUM_CONTINUE = 1;

// A product name holds at most this many UTF-16 units, the terminating zero included.
inline constexpr std::uint32_t QVDI_MAX_PATH = 260;

// A joystick state as a controller reports it (272 bytes): the six axes, two sliders, four hats
// (hundredths of a degree, 0xFFFFFFFF centred), 128 button bytes (down when non-zero), then velocities,
// accelerations and forces, which this layer leaves 0.
struct qvDIJoyState2 {
    std::int32_t lX, lY, lZ, lRx, lRy, lRz;
    std::int32_t rglSlider[2];
    std::uint32_t rgdwPOV[4];
    std::uint8_t rgbButtons[128];
    std::int32_t lVX, lVY, lVZ, lVRx, lVRy, lVRz;
    std::int32_t rglVSlider[2];
    std::int32_t lAX, lAY, lAZ, lARx, lARy, lARz;
    std::int32_t rglASlider[2];
    std::int32_t lFX, lFY, lFZ, lFRx, lFRy, lFRz;
    std::int32_t rglFSlider[2];
};
static_assert(sizeof(qvDIJoyState2) == 272);
inline constexpr std::uint32_t QVDI_POV_CENTRED = 0xFFFFFFFFu;

// A controller's axes, in the order of the state's first six fields, then the first slider.
enum class qvDIAxis : std::uint8_t { X, Y, Z, Rx, Ry, Rz, Slider0, kCount };
inline constexpr int QVDI_AXES = static_cast<int>(qvDIAxis::kCount);

// An attached device as the listing reports it.
struct qvDIDeviceInstance {
    qvGUID guidInstance;
    qvGUID guidProduct;
    std::uint32_t dwDevType;
};
using qvDIEnumDevicesCallback = int (*)(const qvDIDeviceInstance& instance, void* context);

// Object listing: the kinds asked for, and one object (an axis or a button) as the listing reports it.
inline constexpr std::uint32_t QVDIDFT_AXIS = 0x03;
inline constexpr std::uint32_t QVDIDFT_BUTTON = 0x0C;
inline constexpr std::uint32_t QVDIDFT_ALL = 0x00;
struct qvDIDeviceObjectInstance {
    std::uint32_t dwType;        // QVDIDFT_AXIS or QVDIDFT_BUTTON
    std::uint32_t objectId;      // the id a per-object property is set by
    qvDIAxis axis;               // which axis (axes only)
    char tszName[QVDI_MAX_PATH];  // the name the controller gives the object
};
using qvDIEnumObjectsCallback = int (*)(const qvDIDeviceObjectInstance& object, void* context);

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
    // The keyboard takes the keyboard format, a controller the joystick format (unless the test made it
    // refuse every format); anything else is an invalid parameter.
    std::int32_t SetDataFormat(qvDIDataFormat format);
    // Recorded (the window is not looked at).
    std::int32_t SetCooperativeLevel(void* window, std::uint32_t flags);
    // BufferSize: how many events the device keeps unread (at most 1024).
    std::int32_t SetProperty(qvDIProperty property, std::uint32_t value);
    // Range of one axis object (controllers).
    std::int32_t SetRangeProperty(std::uint32_t object_id, std::int32_t minimum, std::int32_t maximum);
    // VidPid: (product id << 16) | vendor id. Fails with QVDIERR_UNSUPPORTED when the controller does not
    // report it (and for the keyboard).
    std::int32_t GetProperty(qvDIProperty property, std::uint32_t* value);
    // ProductName: the name in UTF-16, zero-terminated, cut to chars - 1 units; chars must be at least 1.
    std::int32_t GetStringProperty(qvDIProperty property, char16_t* text, std::uint32_t chars);
    // Lists the controller's axes and buttons (what is asked for by QVDIDFT_AXIS / QVDIDFT_BUTTON, or all),
    // until the callback answers QVDIENUM_STOP.
    std::int32_t EnumObjects(qvDIEnumObjectsCallback callback, void* context, std::uint32_t flags);
    // Controllers: makes the state current; fails when not acquired or input was lost.
    std::int32_t Poll();
    // Starts hearing events; needs a data format. Clears a loss of input. QVDI_NOEFFECT when the device
    // had its input already; a controller that is unplugged answers QVDIERR_INPUTLOST.
    std::int32_t Acquire();
    std::int32_t Unacquire();
    // Needs caps->dwSize == 44.
    std::int32_t GetCapabilities(qvDIDevCaps* caps);
    // Takes (or, with QVDIGDD_PEEK, copies) up to *count events, oldest first; *count becomes the number
    // taken. object_data_size must be sizeof(qvDIDeviceObjectData).
    std::int32_t GetDeviceData(std::uint32_t object_data_size, qvDIDeviceObjectData* data, std::uint32_t* count,
                               std::uint32_t flags);
    // The keyboard's 256 key bytes (0x80 = down) as they are now (size 256), or a controller's joystick
    // state (size 272).
    std::int32_t GetDeviceState(std::uint32_t size, void* state);
    std::uint32_t AddRef();
    std::uint32_t Release();

    // What the device was told, for tests.
    std::uint32_t GetCooperativeFlags() const;
    std::uint32_t GetBufferSize() const;
    bool IsAcquired() const;
    // The range an axis object was given (false when it was given none).
    bool GetRange(std::uint32_t object_id, std::int32_t* minimum, std::int32_t* maximum) const;
    // How often the device was acquired.
    std::uint32_t GetAcquireCount() const;

private:
    friend class qvDirectInput8;
    qvDIDevice();
    ~qvDIDevice();
    qvDIDeviceState* m_state;  // buffer, acquisition and settings, guarded by the hardware's lock
    std::uint32_t m_references = 1;
};

class qvDirectInput8 {
public:
    // QVDI_OK while the device is attached; a controller that was unplugged QVDI_NOTATTACHED; the keyboard
    // unplugged or an unknown device QVDIERR_DEVICENOTREG.
    std::int32_t GetDeviceStatus(const qvGUID& instance);
    // Lists the attached devices of a class (game controllers; the flags are accepted as given) in the
    // order they were plugged in, until the callback answers QVDIENUM_STOP.
    std::int32_t EnumDevices(std::uint32_t device_class, qvDIEnumDevicesCallback callback, void* context,
                             std::uint32_t flags);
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

// ---- The library ------------------------------------------------------------------------------------------

// A loaded library. Each load counts one reference, which FreeLibrary gives back.
struct qvDIModule;
using qvDIDirectInput8CreateFn = std::int32_t (*)(void* instance, std::uint32_t version, qvDirectInput8** out,
                                                  void* outer);
// The library of that name ("DINPUT8.DLL", in any case), or null for another name or while it is missing.
qvDIModule* qvDI_LoadLibrary(const char* name);
// The factory for the name "DirectInput8Create"; null for any other name or no module.
qvDIDirectInput8CreateFn qvDI_GetProcAddress(qvDIModule* module, const char* name);
void qvDI_FreeLibrary(qvDIModule* module);
// Tests: take the library away (or give it back); make the factory refuse with QVDIERR_GENERIC; loads not
// yet freed.
void qvDI_SetLibraryPresent(bool present);
void qvDI_SetFactoryRefuses(bool refuses);
int qvDI_GetLibraryLoads();

// ---- The simulated system keyboard ------------------------------------------------------------------

// One key event: the key goes down or up, and every acquired keyboard device hears it.
void qvDI_SystemKeyboard_Key(std::uint8_t code, bool down);
// Plugs the keyboard in or out (attached at start).
void qvDI_SystemKeyboard_SetAttached(bool attached);
// Every acquired keyboard device loses its input until it is acquired again.
void qvDI_SystemKeyboard_LoseInput();
// Attached, every key up (tests).
void qvDI_SystemKeyboard_Reset();

// ---- The simulated system mouse ---------------------------------------------------------------------

// Mouse events: motion in counts, a wheel delta (120 a notch), a button (0-2) going down or up. Every
// acquired mouse device hears them.
void qvDI_SystemMouse_Move(std::int32_t dx, std::int32_t dy);
void qvDI_SystemMouse_Wheel(std::int32_t delta);
void qvDI_SystemMouse_Button(int button, bool down);
// Every acquired mouse device loses its input until it is acquired again.
void qvDI_SystemMouse_LoseInput();
// Plugs the mouse in or out (attached at start); without it no mouse device can be created.
void qvDI_SystemMouse_SetAttached(bool attached);

// ---- Simulated game controllers ---------------------------------------------------------------------------

// A controller to plug in.
struct qvDIControllerDesc {
    qvGUID instance;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    const char16_t* name = u"";      // the product name (null: the controller does not report one)
    bool isXInput = false;           // an XInput pad that DirectInput lists too
    bool reportsVidPid = true;       // answers the VidPid property
    bool refusesDataFormat = false;  // SetDataFormat fails
    // The name each axis reports (null: the controller has no such axis).
    const char* axisNames[QVDI_AXES] = {"X Axis", "Y Axis", nullptr, nullptr, nullptr, nullptr, nullptr};
    std::uint32_t buttons = 12;
    std::uint32_t povs = 1;
};
// The product identifier the layer gives a controller: first 32 bits (product id << 16) | vendor id.
qvGUID qvDI_ProductGuid(std::uint16_t vendor_id, std::uint16_t product_id);
// Plugs a controller in (at rest: axes 0, hats centred, buttons up); plugging a known one in again
// reattaches it.
void qvDI_Controller_Plug(const qvDIControllerDesc& desc);
void qvDI_Controller_Unplug(const qvGUID& instance);
// The state the controller reports from now on.
void qvDI_Controller_SetState(const qvGUID& instance, const qvDIJoyState2& state);
// Every device of the controller loses its input until it is acquired again.
void qvDI_Controller_LoseInput(const qvGUID& instance);
// The next n polls of the controller's devices fail with this result (after the loss check).
void qvDI_Controller_FailPolls(const qvGUID& instance, std::int32_t result, int count);
// Every controller unplugged and forgotten.
void qvDI_Controllers_Reset();
// A joystick state at rest: axes 0, hats centred, buttons up.
qvDIJoyState2 qvDI_RestState();

// ---- The system's device list ------------------------------------------------------------------------------

// Calls visit with the plug-and-play id of every attached device, as the system's device list names it;
// visit answers false to stop. Fails (QVDIERR_GENERIC) while the test made the list unavailable.
using qvDIDeviceIdVisitor = bool (*)(const char* device_id, void* context);
std::int32_t qvDI_EnumerateDeviceIds(qvDIDeviceIdVisitor visit, void* context);
void qvDI_SetDeviceListAvailable(bool available);
