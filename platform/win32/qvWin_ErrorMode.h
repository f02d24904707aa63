// The process error mode: which system error boxes a process asks not to be shown. There are no such
// boxes on Linux (a crash writes its listing, a missing disk is an error code), so the mode is only
// recorded, for the code that sets it and the tests that read it back.
//
// Threads: any; the mode is an atomic.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t QVWIN_SEM_FAILCRITICALERRORS = 0x0001;
inline constexpr std::uint32_t QVWIN_SEM_NOGPFAULTERRORBOX = 0x0002;
inline constexpr std::uint32_t QVWIN_SEM_NOOPENFILEERRORBOX = 0x8000;

// Records the mode; returns the one recorded before (0 at process start).
std::uint32_t qvWin_SetErrorMode(std::uint32_t mode);
std::uint32_t qvWin_GetErrorMode();
