// System information for the headless layer: memory figures, the processor's identification and
// time-stamp counter, the display devices of the virtual display and the user's login name.
#pragma once

#include <cstdint>
#include <string>

struct qvWinMemoryStatus {
    std::uint32_t memoryLoad;      // per cent of physical memory in use
    std::uint64_t totalPhys;       // bytes
    std::uint64_t availPhys;
    std::uint64_t totalPageFile;   // physical memory plus swap
    std::uint64_t availPageFile;
    std::uint64_t totalVirtual;    // the process's address space (its limit, when one is set)
    std::uint64_t availVirtual;    // less what the process has mapped
};

// From sysinfo, /proc/meminfo and /proc/self/status. False when the figures cannot be read.
bool qvWin_GlobalMemoryStatusEx(qvWinMemoryStatus* status);

// Whether the operating system is a 64-bit one (the machine uname reports).
bool qvWin_Is64BitSystem();

// CPUID leaf into eax, ebx, ecx, edx; false for a leaf above the highest one (or on a processor
// without the instruction).
bool qvWin_Cpuid(std::uint32_t leaf, std::uint32_t regs[4]);
// The time-stamp counter (0 where there is none).
std::uint64_t qvWin_ReadTimeStampCounter();

inline constexpr std::uint32_t QVWIN_DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
inline constexpr std::uint32_t QVWIN_DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;
inline constexpr std::uint32_t QVWIN_DISPLAY_DEVICE_MIRRORING_DRIVER = 0x00000008;

struct qvWinDisplayDevice {
    char deviceName[32];
    char deviceString[128];
    std::uint32_t stateFlags;
};

// The virtual display's one adapter at index 0 (its description from the display); false past it.
bool qvWin_EnumDisplayDevices(std::uint32_t index, qvWinDisplayDevice* device);

// The effective user's login name; *size in: the buffer's size, out: the characters written with the
// zero. False when the buffer is too small or the user has no entry.
bool qvWin_GetUserName(char* buffer, std::uint32_t* size);

// The machine's name (gethostname), cut to 127 characters; empty when it cannot be read. Other machines
// see it in file names and session names, so callers that build paths from it sanitise it first.
std::string qvWin_GetComputerName();
