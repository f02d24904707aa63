#include "engine/ui/qv_ZorvPlatformEMU.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/ui/qv_Zorv.h"

namespace {

std::atomic<qvEmulatedModeRequester> g_modeRequester{nullptr};

// The device key of a debug value: decimal digits only, within 32 bits.
bool ParseDeviceKey(const char* text, std::uint32_t* key) {
    if (!text || *text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > std::numeric_limits<std::uint32_t>::max()) return false;
    *key = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

void qv_Display_SetEmulatedModeRequester(qvEmulatedModeRequester requester) {
    g_modeRequester.store(requester, std::memory_order_relaxed);
}

bool qv_Display_FollowEmulatedDevice(const qvEmulatedDisplay& display) {
    // Sizes compare as integers, so a zero-sized current display simply differs.
    const auto currentWidth = static_cast<std::int64_t>(qv_Display_GetBackBufferWidth());
    const auto currentHeight = static_cast<std::int64_t>(qv_Display_GetBackBufferHeight());
    if (display.width == currentWidth && display.height == currentHeight) return false;
    const qvEmulatedModeRequester requester = g_modeRequester.load(std::memory_order_relaxed);
    if (!requester) return false;
    qvEmulatedDisplayMode mode;
    mode.width = display.width;
    mode.height = display.height;
    requester(mode);
    return true;
}

const QV::LuaClassMethod<CZorvPlatformEMU> CZorvPlatformEMU::kLuaMethods[] = {
    {"add_device", &CZorvPlatformEMU::add_device},
    {"remove_all", &CZorvPlatformEMU::remove_all},
    {nullptr, nullptr},
};

CZorvPlatformEMU::~CZorvPlatformEMU() {
    // The map goes before the binding base lets go of the script wrappers.
    m_devices.clear();
}

void CZorvPlatformEMU::SetValue(const char*, const char* value) {
    std::uint32_t key = 0;
    if (!ParseDeviceKey(value, &key)) return;
    const auto found = m_devices.find(key);
    if (found == m_devices.end() || !found->second.display) return;
    qv_Display_FollowEmulatedDevice(*found->second.display);
}

int CZorvPlatformEMU::add_device(IStack& stack) {
    // Read for their types and dropped: a script never records a device.
    const char* name = nullptr;
    const char* label = nullptr;
    qvU32 width = 0;
    qvU32 height = 0;
    qvU32 density = 0;
    stack.get_qvText(name).get_qvText(label).get_qvU32(width).get_qvU32(height).get_qvU32(density);
    return 0;
}

int CZorvPlatformEMU::remove_all(IStack&) { return 0; }

void qv_ZorvPlatformEMU_Register(CZorv* system, CZorvPlatformEMU* emulation) {
    QV::CLua* menus = system ? system->GetMenuScriptContext() : nullptr;
    if (menus) CZorvPlatformEMU::SetGlobal(*menus, CZorvPlatformEMU::kGlobalName, emulation);
}
