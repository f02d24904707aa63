// The DXGI enumeration of the headless layer: the display adapters and the display modes of the first
// output of the first adapter, read from a virtual hardware profile.
//
// The profile stands for the machine's graphics hardware: by default one adapter, "Headless Display
// Adapter" with 4 GiB of dedicated video memory, whose output offers the usual modes of a 1920 x 1080
// monitor at 60 Hz in one format. Tests and the display code replace it (qvDXGI_SetProfile) to model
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

struct qvDXGIHardwareProfile {
    std::vector<qvDXGIAdapterDesc> adapters;  // in system order; the first is the primary one
    std::vector<qvDXGIModeDesc> modes;        // of output 0 of adapter 0, in the order the output lists them
};

// Fills the description text of an adapter record from narrow text (at most 127 characters).
void qvDXGI_SetDescription(qvDXGIAdapterDesc* adapter, const char* text);

qvDXGIHardwareProfile qvDXGI_DefaultProfile();
void qvDXGI_SetProfile(const qvDXGIHardwareProfile& profile);
qvDXGIHardwareProfile qvDXGI_GetProfile();

// The adapter at index: QVDXGI_OK and its description, or QVDXGI_ERROR_NOT_FOUND past the last one.
std::int32_t qvDXGI_EnumAdapters(std::uint32_t index, qvDXGIAdapterDesc* desc);
// The modes of one output in one format, as IDXGIOutput::GetDisplayModeList: with a null list *count
// receives the number of modes; otherwise up to *count modes are copied, *count becomes the number
// copied, and QVDXGI_ERROR_MORE_DATA tells that the list held more. Only output 0 of adapter 0 exists
// (QVDXGI_ERROR_NOT_FOUND for others); a null count is QVDXGI_ERROR_INVALID_CALL.
std::int32_t qvDXGI_GetDisplayModeList(std::uint32_t adapter, std::uint32_t output, std::uint32_t format,
                                       std::uint32_t* count, qvDXGIModeDesc* modes);
