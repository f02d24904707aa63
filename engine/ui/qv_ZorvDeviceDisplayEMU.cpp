/*
 * Keeps a table of display modes by index and applies the one whose index arrives as text. AddMode
 * fills the table; SetValue looks an index up and hands the mode to ApplyMode, which passes it to
 * the display record, the menu system and the listener. The table owns its modes, so a pointer
 * from FindMode is good until RemoveAll or the end of the object.
 */
#include "engine/ui/qv_ZorvDeviceDisplayEMU.h"

#include <cstdio>
#include <cstdlib>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/ui/qv_Zorv.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"

namespace {

constexpr std::size_t kQvModeDescriptionSize = 128;
constexpr const char* kQvEmulatorGlobal = "device_emu";

}  // namespace

std::string CZorvDisplayMode::Describe() const {
    char text[kQvModeDescriptionSize];
    std::snprintf(text, sizeof text, "%s w%dh%dp%d", label.c_str(), width, height, ppi);
    return text;
}

const QV::LuaClassMethod<CZorvDeviceDisplayEMU> CZorvDeviceDisplayEMU::kLuaMethods[] = {
    {"add_device", &CZorvDeviceDisplayEMU::add_device},
    {"remove_all", &CZorvDeviceDisplayEMU::remove_all},
    {nullptr, nullptr},
};

void CZorvDeviceDisplayEMU::Register(CZorv* system) {
    m_system = system;
    QV::CLua* menus = system ? system->GetMenuScriptContext() : nullptr;
    if (menus) SetGlobal(*menus, kQvEmulatorGlobal, this);
}

std::int32_t CZorvDeviceDisplayEMU::AddMode(const char* name, const char* label, std::int32_t width,
                                            std::int32_t height, std::int32_t ppi) {
    const std::string labelText = label ? label : "";
    // The mode whose name equals the label is the one reused.
    CZorvDisplayMode* mode = FindMode(labelText.c_str());
    // Calling AddMode("phone", 800, 600, 160) twice passes the name as label too, so the second
    // call updates the first mode and answers the same index.
    if (!mode) {
        auto made = std::make_unique<CZorvDisplayMode>();
        made->index = m_nextIndex++;
        mode = made.get();
        m_modes[mode->index] = std::move(made);
    }
    mode->name = name ? name : "";
    mode->label = labelText;
    mode->width = width;
    mode->height = height;
    mode->ppi = ppi;
    return mode->index;
}

CZorvDisplayMode* CZorvDeviceDisplayEMU::FindMode(const char* name) {
    if (!name) return nullptr;
    for (auto& [index, mode] : m_modes)
        if (mode->name == name) return mode.get();
    return nullptr;
}

void CZorvDeviceDisplayEMU::RemoveAll() {
    m_modes.clear();
    // Numbering starts again, so an index kept from before can name a different mode.
    m_nextIndex = 0;
}

void CZorvDeviceDisplayEMU::SetValue(const char*, const char* value) {
    if (!value) return;
    char* end = nullptr;
    const long index = std::strtol(value, &end, 10);
    // Text without a leading number is refused here, otherwise "abc" would read as 0 and apply
    // mode 0; "2x" still reads as 2.
    if (end == value) return;
    const auto found = m_modes.find(static_cast<std::int32_t>(index));
    if (found != m_modes.end()) ApplyMode(*found->second);
}

void CZorvDeviceDisplayEMU::ApplyMode(const CZorvDisplayMode& mode) {
    // Without a listener the density and the menus stay untouched too.
    if (!m_listener) return;
    if (CZorvDisplayInfo* display = CZorvDisplayInfoService::Get()) display->SetPpi(mode.ppi);
    if (m_system) m_system->RequestReload();
    m_listener->OnDisplayMode(mode.width, mode.height, mode.ppi);
}

int CZorvDeviceDisplayEMU::add_device(IStack& stack) {
    // Read for their types; a script-added device does not become a mode.
    const char* name = nullptr;
    qvU32 width = 0;
    qvU32 height = 0;
    qvU32 ppi = 0;
    stack.get_qvText(name).get_qvU32(width).get_qvU32(height).get_qvU32(ppi);
    return 0;
}

int CZorvDeviceDisplayEMU::remove_all(IStack&) {
    RemoveAll();
    return 0;
}
