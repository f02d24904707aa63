// CZorvPlatformEMU: the menu library's platform emulation, a developer aid. It keeps a map of emulated
// devices by key; when the menu library's debug callback names a device that has a display, the game's
// display takes on that display's size (qv_Display_FollowEmulatedDevice). The UI host makes one with the
// menu library, attaches it and publishes it to the menu scripts as "platform_emu" (class
// "ZORVPlatformEMU"); its script methods "add_device" and "remove_all" read their arguments and do
// nothing, so a script cannot add devices.
//
// The mode change itself belongs to the game's graphics object, above this library: the game installs a
// requester (qv_Display_SetEmulatedModeRequester); without one, a device is followed by nothing.
//
// Threads: the script methods run under the menu state's lock; SetValue and the display step run on the
// thread that calls the debug callback (the main thread). The requester slot is atomic.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "engine/debugging/qv_IDbgCallBack.h"
#include "engine/scripting/binding/qv_LuaClass.h"

class CZorv;

// An emulated device's display, in pixels.
struct qvEmulatedDisplay {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// One emulated device: a display, when it has one.
struct qvEmulatedDevice {
    std::optional<qvEmulatedDisplay> display;
};

// The display mode the emulation asks the game for.
struct qvEmulatedDisplayMode {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool fullScreen = false;
    const char* aspect = "auto";
    bool vsync = false;
    std::uint32_t refreshNumerator = 60;
    std::uint32_t refreshDenominator = 1;
};

using qvEmulatedModeRequester = void (*)(const qvEmulatedDisplayMode& mode);
// Installs (or, with null, removes) the game's mode change.
void qv_Display_SetEmulatedModeRequester(qvEmulatedModeRequester requester);

// When the display's width or height differs from the current back buffer's, asks for a windowed mode of
// that size, aspect "auto", 60 Hz, without vsync. Answers whether a mode was asked for (false also when
// no requester is installed).
bool qv_Display_FollowEmulatedDevice(const qvEmulatedDisplay& display);

class CZorvPlatformEMU : public QV::CLuaClass<CZorvPlatformEMU>, public QV::IDbgCallBack {
public:
    static constexpr const char* kLuaClassName = "ZORVPlatformEMU";
    static constexpr const char* kGlobalName = "platform_emu";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvPlatformEMU> kLuaMethods[];

    CZorvPlatformEMU() = default;
    ~CZorvPlatformEMU() override;

    void Attach(CZorv* system) { m_system = system; }
    CZorv* GetSystem() const { return m_system; }

    // The debug callback: the value is the device key, as decimal text; the key is not used. A device of
    // the map with a display is followed; anything else changes nothing.
    void SetValue(const char* key, const char* value) override;
    void OnNotify1() override {}
    void OnNotify2() override {}

    // The device map, filled from native code only.
    void SetDevice(std::uint32_t key, const qvEmulatedDevice& device) { m_devices[key] = device; }
    std::size_t GetDeviceCount() const { return m_devices.size(); }

    int add_device(IStack& stack);
    int remove_all(IStack& stack);

private:
    CZorv* m_system = nullptr;  // not owned
    std::map<std::uint32_t, qvEmulatedDevice> m_devices;
};

// Publishes the emulation as the global "platform_emu" of the menu library's Lua state (registering the
// class first), or sets the global to nil when emulation is null. Nothing without a menu library.
void qv_ZorvPlatformEMU_Register(CZorv* system, CZorvPlatformEMU* emulation);
