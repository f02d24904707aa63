// qv_VirtualClock: a clock source that moves only when told, a fixed step at a time, so that a run of the
// game does the same work at the same times whatever the machine's speed (two runs of a race give the same
// per-step state). The millisecond clock and the counter both read the virtual time; sleeping sleeps for
// real (a thread that waits gives the processor up) but moves no time.
//
// Installed before the engine starts (the timer system records its start values from it); the main loop
// advances it once per pass. Threads: advanced on the main thread, read from any (atomic).
#pragma once

#include <cstdint>

// Installs the virtual clock with the given step in milliseconds (at least 1), starting at 1000.
void qv_VirtualClock_Install(std::uint32_t stepMs);
// Puts the system clock back (call qv_Timer_Init afterwards, as after any change of source).
void qv_VirtualClock_Uninstall();
// True while installed.
bool qv_VirtualClock_IsInstalled();
// The step in milliseconds; 0 while not installed.
std::uint32_t qv_VirtualClock_GetStepMs();
// Moves the virtual time on by one step; nothing without the virtual clock.
void qv_VirtualClock_Advance();
// The virtual time in milliseconds.
std::uint64_t qv_VirtualClock_NowMs();
