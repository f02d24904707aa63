// The DXGI enumeration of the headless layer: the display adapters and the display modes of the first
// output of the first adapter, read from a virtual hardware profile.
//
// The profile stands for the machine's graphics hardware: by default one adapter, "Headless Display
// Adapter" with 4 GiB of dedicated video memory, whose output offers the usual modes of a 1920 x 1080
// monitor at 60 Hz in one format (QV_HEADLESS_DISPLAY=WIDTHxHEIGHT makes the monitor that size: its modes
// are the usual ones that fit, then its own). Tests and the display code replace it (qvDXGI_SetProfile) to model
// other machines: several adapters, little video memory, other mode lists.
//
// Threads: any thread; the profile has one lock.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d11/qvDXGI_Formats.h"  // the display format of the default modes: R8G8B8A8_UNORM

// Result codes, as the desktop system gives them.
inline constexpr std::int32_t QVDXGI_OK = 0;
inline constexpr std::int32_t QVDXGI_ERROR_NOT_FOUND = static_cast<std::int32_t>(0x887A0002u);
inline constexpr std::int32_t QVDXGI_ERROR_MORE_DATA = static_cast<std::int32_t>(0x887A0003u);
inline constexpr std::int32_t QVDXGI_ERROR_INVALID_CALL = static_cast<std::int32_t>(0x887A0001u);

struct qvDXGIAdapterDesc {
    char16_t description[128];      // zero-terminated
    std::uint32_t vendorId;
    std::uint32_t deviceId;
    std::uint32_t subSysId;
    std::uint32_t revision;
    std::uint64_t dedicatedVideoMemory;   // bytes
    std::uint64_t dedicatedSystemMemory;  // bytes
    std::uint64_t sharedSystemMemory;     // bytes
};

struct qvDXGIModeDesc {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t refreshNumerator;
    std::uint32_t refreshDenominator;
    std::uint32_t format;
    std::uint32_t scanlineOrdering;
    std::uint32_t scaling;
};

// One output (monitor) of the first adapter. Rotation: 1 identity, 2 90 degrees, 3 180, 4 270.
struct qvDXGIOutputDesc {
    char16_t deviceName[32];  // zero-terminated, "\\.\DISPLAY1" ...
    std::int32_t left, top, right, bottom;  // the desktop rectangle
    bool attachedToDesktop;
    std::uint32_t rotation;
    std::uintptr_t monitor;  // a number standing for the monitor's handle
};

// How the machine's drivers answer device creation (qvD3D11_CreateDeviceAndSwapChain).
inline constexpr std::uint32_t kQvDriverHardwareFails = 0x1;  // the hardware driver cannot make a device
inline constexpr std::uint32_t kQvDriverAllFail = 0x2;        // no driver can (hardware, WARP, reference)
inline constexpr std::uint32_t kQvDriverNo11_1 = 0x4;         // a runtime that refuses a list naming level 11_1
inline constexpr std::uint32_t kQvDriverNoBackBuffer = 0x8;   // swap chains hand out no back buffer
// The vendor id that owns the depth-bounds extension of the vendor interface stand-in.
inline constexpr std::uint32_t kQvVendorNvidia = 0x10DE;

struct qvDXGIHardwareProfile {
    std::vector<qvDXGIAdapterDesc> adapters;  // in system order; the first is the primary one
    std::vector<qvDXGIModeDesc> modes;        // of output 0 of adapter 0, in the order the output lists them
    std::vector<qvDXGIOutputDesc> outputs;    // of adapter 0; the first is the primary one
    std::uint32_t driverFaults = 0;           // kQvDriver... bits
    // The vendor's depth-bounds call answers success only on an adapter of that vendor with this on.
    bool depthBoundsEnabled = false;
    // The other vendor's driver extension library is loaded (it exports its creation entry), and the
    // extension it makes offers the depth-bounds interface (id 11).
    bool amdExtensionLibrary = false;
    bool amdDepthBoundsInterface = false;
};

// Fills the device name of an output record from narrow text (at most 31 characters).
void qvDXGI_SetDeviceName(qvDXGIOutputDesc* output, const char* text);

// Fills the description text of an adapter record from narrow text (at most 127 characters).
void qvDXGI_SetDescription(qvDXGIAdapterDesc* adapter, const char* text);

qvDXGIHardwareProfile qvDXGI_DefaultProfile();
void qvDXGI_SetProfile(const qvDXGIHardwareProfile& profile);
qvDXGIHardwareProfile qvDXGI_GetProfile();

// The factory's window association: the flags last given for a window (2: the system leaves Alt+Enter to
// the application). qvDXGI_GetWindowAssociation reads them back, 0 for a window never named.
std::int32_t qvDXGI_MakeWindowAssociation(std::uintptr_t window, std::uint32_t flags);
std::uint32_t qvDXGI_GetWindowAssociation(std::uintptr_t window);

// The adapter at index: QVDXGI_OK and its description, or QVDXGI_ERROR_NOT_FOUND past the last one.
std::int32_t qvDXGI_EnumAdapters(std::uint32_t index, qvDXGIAdapterDesc* desc);
// The modes of one output in one format, as IDXGIOutput::GetDisplayModeList: with a null list *count
// receives the number of modes; otherwise up to *count modes are copied, *count becomes the number
// copied, and QVDXGI_ERROR_MORE_DATA tells that the list held more. Only output 0 of adapter 0 exists
// (QVDXGI_ERROR_NOT_FOUND for others); a null count is QVDXGI_ERROR_INVALID_CALL.
// The output at index of an adapter: QVDXGI_OK and its description, QVDXGI_ERROR_NOT_FOUND past the last
// one or for an adapter that is not there. Only adapter 0 has outputs.
std::int32_t qvDXGI_EnumOutputs(std::uint32_t adapter, std::uint32_t index, qvDXGIOutputDesc* desc);
// The output's mode closest to the one asked for, as IDXGIOutput::FindClosestMatchingMode: a format of 0
// takes the output's first format; a size of 0 x 0 takes the largest mode; otherwise the mode nearest in
// size (the sum of the width and height differences), then in refresh rate. QVDXGI_ERROR_NOT_FOUND when the
// output is not there or lists no mode, QVDXGI_ERROR_INVALID_CALL for null records.
std::int32_t qvDXGI_FindClosestMatchingMode(std::uint32_t adapter, std::uint32_t output, const qvDXGIModeDesc* request,
                                            qvDXGIModeDesc* closest);
std::int32_t qvDXGI_GetDisplayModeList(std::uint32_t adapter, std::uint32_t output, std::uint32_t format,
                                       std::uint32_t* count, qvDXGIModeDesc* modes);
