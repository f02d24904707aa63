// qv_DisplayEnumeration: what the machine offers for display, before any display is open: the display
// adapters with their dedicated video memory, the display modes of the first output of the first
// adapter, and the display devices' primary flag and current settings.
//
// The game reads these when it builds its display settings (the full-screen size of a first start and
// the video memory tier). They read the platform's DXGI layer and display devices afresh on every call.
//
// Threads: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Codes of the display functions: the platform cannot give what is asked, and a missing list.
inline constexpr int kQvDisplayUnsupported = 69;
inline constexpr int kQvDisplayNoList = 79;

// One display adapter.
struct qvDisplayAdapter {
    std::u16string description;
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    std::uint32_t subSysId = 0;
    std::uint32_t revision = 0;
    std::uint32_t index = 0;                  // the adapter's index in system order
    std::uint64_t dedicatedVideoMemory = 0;   // bytes
    bool primary = false;                     // the first adapter listed
};

// One display mode of the display in use.
struct qvDisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refreshNumerator = 0;
    std::uint32_t refreshDenominator = 0;
    std::uint32_t format = 0;
    std::uint32_t scanlineOrdering = 0;
};

// One output of an adapter.
struct qvDisplayOutput {
    std::u16string deviceName;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // the desktop rectangle
    bool attachedToDesktop = false;
    std::uint32_t rotation = 1;  // 1 identity, 2 90 degrees, 3 180, 4 270
    std::uintptr_t monitor = 0;
    bool primary = false;        // output 0
};

// The adapter the open display uses.
struct qvVideoAdapterDetails {
    std::u16string description;
    std::uint64_t dedicatedVideoMemory = 0;
    std::uint32_t reserved = 0;
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    std::uint32_t subSysLow = 0;   // the low 16 bits of the subsystem id
    std::uint32_t subSysHigh = 0;  // the high 16 bits
    std::uint32_t revision = 0;
};

// Appends one record per output of the adapter, in order. 0; kQvDisplayUnsupported when the adapter is
// not there (a null list is ignored).
int qv_Display_EnumerateOutputs(std::uint32_t adapter, std::vector<qvDisplayOutput>* list);
// The details of the adapter the display target uses: 0, or kQvDisplayUnsupported with no display open
// (or no record).
int qv_Display_GetVideoAdapterDetails(qvVideoAdapterDetails* details);
// The system toolbox's video-memory reader (qvPC_System_SetVideoMemorySource): the dedicated video memory
// in bytes of the adapter the display target uses; false with no display open. The device keeps no
// 32-bit figure of its own, so that one is left as the caller set it.
bool qv_Display_ReadVideoMemory(std::uint32_t* device_figure, std::uint64_t* device_bytes);
// The refresh rate in hertz of a display device's current settings, 0 when there is no such device.
int qv_Display_GetCurrentRefreshRate(int index);

// Appends one record per adapter, in system order. Returns 0 (an empty list when there is none; a null
// list is ignored).
int qv_Display_EnumerateAdapters(std::vector<qvDisplayAdapter>* list);
// Appends the distinct modes (by width, height and refresh rate) of output 0 of adapter 0 over every
// format the output lists, in the order they are met. 0; kQvDisplayUnsupported when the first adapter
// cannot be had; kQvDisplayNoList for a null list.
int qv_Display_EnumerateModes(std::vector<qvDisplayMode>* list);
// The index of the first mode of the list with that width and height and bits per pixel / 8 bytes a
// pixel (the bytes of the mode's format), or -1. In windowed mode the search is refused: -1 with the last
// error 28 ("Cannot be used for windowed mode"); no match: -1 with the last error 9 ("Unsupported Video
// mode").
int qv_Display_FindMode(const std::vector<qvDisplayMode>& modes, std::uint32_t width, std::uint32_t height,
                        std::uint32_t bitsPerPixel);
// The index of the first display device marked primary, or 0.
int qv_Display_GetPrimaryDisplayIndex();
// The current width, height and bits per pixel of a display device; false when there is no such device.
bool qv_Display_GetCurrentSettings(int index, int* width, int* height, int* bitsPerPixel);
