/*
 * Answers display queries by walking the platform's adapters, outputs, modes and display devices
 * by index until one is refused, and appending what it finds to the caller's list. No results are
 * kept here, so a mode index is good only for the list it was found in. The mode search also
 * depends on the published screen metrics and reports through the engine's last error, while the
 * adapter details and video memory come from the open display's target and fail without one.
 */
#include "engine/graphics/device/qv_DisplayEnumeration.h"

#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/system/diag/qv_Error.h"
#include "platform/d3d11/qvDXGI_FormatInfo.h"
#include "platform/d3d11/qvDXGI_Enumeration.h"
#include "platform/win32/qvWin_SystemInfo.h"
#include "platform/win32/qvWin_Window.h"

#include <algorithm>

namespace {

// The formats a DXGI output may list modes in.
constexpr std::uint32_t kQvDisplayFormatCount = 100;
// These two are the fixed answers given for an existing display device; neither is read from the
// platform.
constexpr int kQvDesktopBitsPerPixel = 32;
constexpr int kQvDesktopRefreshHz = 60;
// The engine errors of a refused mode search.
constexpr int kQvErrorUnsupportedMode = 9;
constexpr int kQvErrorWindowedMode = 28;

}  // namespace

int qv_Display_EnumerateAdapters(std::vector<qvDisplayAdapter>* list) {
    if (!list) return 0;
    qvDXGIAdapterDesc desc;
    // The first index the platform refuses ends the walk, so having no adapters is a normal empty
    // result and not an error.
    for (std::uint32_t index = 0; qvDXGI_EnumAdapters(index, &desc) == QVDXGI_OK; ++index) {
        qvDisplayAdapter adapter;
        adapter.description = desc.description;
        adapter.vendorId = desc.vendorId;
        adapter.deviceId = desc.deviceId;
        adapter.subSysId = desc.subSysId;
        adapter.revision = desc.revision;
        adapter.index = index;
        adapter.dedicatedVideoMemory = desc.dedicatedVideoMemory;
        adapter.primary = index == 0;
        list->push_back(std::move(adapter));
    }
    return 0;
}

int qv_Display_EnumerateModes(std::vector<qvDisplayMode>* list) {
    if (!list) return kQvDisplayNoList;
    // The null description makes this a pure existence test, which separates a missing adapter
    // from one that lists no modes.
    if (qvDXGI_EnumAdapters(0, nullptr) != QVDXGI_OK) return kQvDisplayUnsupported;
    for (std::uint32_t format = 0; format < kQvDisplayFormatCount; ++format) {
        std::uint32_t count = 0;
        // The first call passes no buffer and only obtains the count that sizes the vector; the
        // second fills it. A format that fails either call is skipped, so the remaining formats
        // are still searched.
        if (qvDXGI_GetDisplayModeList(0, 0, format, &count, nullptr) != QVDXGI_OK || count == 0) continue;
        std::vector<qvDXGIModeDesc> modes(count);
        if (qvDXGI_GetDisplayModeList(0, 0, format, &count, modes.data()) != QVDXGI_OK) continue;
        for (std::uint32_t i = 0; i < count; ++i) {
            const qvDXGIModeDesc& mode = modes[i];
            // The format is not compared, so a mode listed under several formats keeps the
            // lowest-numbered one. Rates are compared as written: 60/1 and 60000/1000 stay two
            // entries. Records already in the caller's list count as known too.
            const bool known = std::any_of(list->begin(), list->end(), [&mode](const qvDisplayMode& other) {
                return other.width == mode.width && other.height == mode.height &&
                       other.refreshNumerator == mode.refreshNumerator &&
                       other.refreshDenominator == mode.refreshDenominator;
            });
            if (known) continue;
            list->push_back({mode.width, mode.height, mode.refreshNumerator, mode.refreshDenominator, mode.format,
                             mode.scanlineOrdering});
        }
    }
    return 0;
}

int qv_Display_FindMode(const std::vector<qvDisplayMode>& modes, std::uint32_t width, std::uint32_t height,
                        std::uint32_t bitsPerPixel) {
    // The metrics are those last published by the display code, so the answer can change when the
    // display is reopened in another mode.
    if (qv_Display_GetScreenMetrics().windowed) {
        qv_Error_Set(kQvErrorWindowedMode);
        return -1;
    }
    // Whole bytes are compared: 32 bits gives 4, and a request for 15 bits gives 1 because the
    // division truncates. The refresh rate plays no part, so the earliest listed rate of a
    // matching size wins.
    const std::uint32_t bytes = bitsPerPixel / 8;
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const qvDisplayMode& mode = modes[i];
        // The engine's mode records carry the mode's format where the bytes per pixel would be.
        if (mode.width == width && mode.height == height && qvDXGI_BitsPerPixel(mode.format) / 8 == bytes)
            return static_cast<int>(i);
    }
    qv_Error_Set(kQvErrorUnsupportedMode);
    return -1;
}

int qv_Display_GetPrimaryDisplayIndex() {
    qvWinDisplayDevice device;
    for (std::uint32_t index = 0; qvWin_EnumDisplayDevices(index, &device); ++index)
        if (device.stateFlags & QVWIN_DISPLAY_DEVICE_PRIMARY_DEVICE) return static_cast<int>(index);
    return 0;
}

bool qv_Display_GetCurrentSettings(int index, int* width, int* height, int* bitsPerPixel) {
    qvWinDisplayDevice device;
    // The negative test must precede the cast, which would turn -1 into a huge unsigned index. The
    // outputs are untouched on failure, and each may be null.
    if (index < 0 || !qvWin_EnumDisplayDevices(static_cast<std::uint32_t>(index), &device)) return false;
    // The headless layer has one display: its size is the current mode.
    const qvWinDisplay display = qvWin_GetDisplay();
    if (width) *width = display.width;
    if (height) *height = display.height;
    if (bitsPerPixel) *bitsPerPixel = kQvDesktopBitsPerPixel;
    return true;
}

int qv_Display_EnumerateOutputs(std::uint32_t adapter, std::vector<qvDisplayOutput>* list) {
    if (qvDXGI_EnumAdapters(adapter, nullptr) != QVDXGI_OK) return kQvDisplayUnsupported;
    qvDXGIOutputDesc desc;
    for (std::uint32_t index = 0; qvDXGI_EnumOutputs(adapter, index, &desc) == QVDXGI_OK; ++index) {
        // A null list still walks the outputs, and the result is 0 as long as the adapter exists.
        if (!list) continue;
        qvDisplayOutput output;
        output.deviceName = desc.deviceName;
        output.left = desc.left;
        output.top = desc.top;
        output.right = desc.right;
        output.bottom = desc.bottom;
        output.attachedToDesktop = desc.attachedToDesktop;
        // A value outside 1 to 4, such as 0, is stored as 1, so readers can rely on the documented
        // range.
        output.rotation = desc.rotation >= 1 && desc.rotation <= 4 ? desc.rotation : 1;
        output.monitor = desc.monitor;
        output.primary = index == 0;
        list->push_back(std::move(output));
    }
    return 0;
}

int qv_Display_GetVideoAdapterDetails(qvVideoAdapterDetails* details) {
    if (!details) return kQvDisplayUnsupported;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    qvDXGIAdapterDesc desc;
    // The guard is tested before it is used, as there may be no graphics system. The details are
    // written only after the description has been obtained, so a failure leaves the caller's
    // record unchanged.
    if (!use || !use->GetDisplayTarget().GetAdapterDesc(&desc)) return kQvDisplayUnsupported;
    details->description = desc.description;
    details->dedicatedVideoMemory = desc.dedicatedVideoMemory;
    details->reserved = 0;
    details->vendorId = desc.vendorId;
    details->deviceId = desc.deviceId;
    // A subsystem id of 0x12345678 splits into low 0x5678 and high 0x1234.
    details->subSysLow = desc.subSysId & 0xFFFF;
    details->subSysHigh = desc.subSysId >> 16;
    details->revision = desc.revision;
    return 0;
}

bool qv_Display_ReadVideoMemory(std::uint32_t*, std::uint64_t* device_bytes) {
    qvVideoAdapterDetails details;
    // On failure the caller's byte count keeps its earlier value, so the result must be checked
    // before it is read.
    if (!device_bytes || qv_Display_GetVideoAdapterDetails(&details) != 0) return false;
    *device_bytes = details.dedicatedVideoMemory;
    return true;
}

int qv_Display_GetCurrentRefreshRate(int index) {
    qvWinDisplayDevice device;
    if (index < 0 || !qvWin_EnumDisplayDevices(static_cast<std::uint32_t>(index), &device)) return 0;
    // The index decides only between this constant and 0.
    return kQvDesktopRefreshHz;
}
