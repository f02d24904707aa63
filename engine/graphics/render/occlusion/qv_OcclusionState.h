// The process-wide occlusion state beside the settings: the occlusion mode (bit 0 culls dynamic objects,
// bit 1 static ones, bit 2 keeps the query on one thread: 1, 2, 3 or 7), the live-update switch (off:
// every view keeps its last query) and the debug selection; and the switch to the next tome set found on
// disk, which makes every occlusion filter of the renderer reload its tome.
//
// Threads: the values are atomics, read by query and capture jobs; the switch runs on the main thread.
#pragma once

#include <cstdint>
#include <string>

namespace QV {
inline constexpr std::uint32_t kQvOcclusionDynamic = 1;
inline constexpr std::uint32_t kQvOcclusionStatic = 2;
inline constexpr std::uint32_t kQvOcclusionSingleThreaded = 4;
inline constexpr std::uint32_t kQvOcclusionAllMultiThreaded = 3;
inline constexpr std::uint32_t kQvOcclusionAllSingleThreaded = 7;
}  // namespace QV

std::uint32_t qv_Occlusion_GetMode();
void qv_Occlusion_SetMode(std::uint32_t mode);
// The next of the modes 1, 2, 3, 7 (7 back to 1); any other mode stays.
void qv_Occlusion_CycleMode();
bool qv_Occlusion_IsLiveUpdate();
void qv_Occlusion_SetLiveUpdate(bool on);
void qv_Occlusion_ToggleLiveUpdate();
// The low 12 bits of the debug flag.
std::uint32_t qv_Occlusion_GetDebugSelection();
void qv_Occlusion_SetDebugFlag(std::uint32_t flag);
std::uint32_t qv_Occlusion_GetDebugFlag();
// The debug command's step through the ten debug views: from the first view whose flags equal the current
// flag or share a bit with it (none found counts as the tenth), to the next, wrapping after the last; flags
// with any of the low 12 bits also get the kit's debug-drawing bit 0x400. The view's name is kept.
void qv_Occlusion_CycleDebugView();
// The name of the debug view last chosen ("Umbra::Query::NONE" before any).
const char* qv_Occlusion_GetDebugViewName();

// The tome file that follows current among the "*.tome" files of "[UMBRA_TOME]" (names without their
// extension, sorted and compared without regard to case); the first when current is the last or is not
// among them. False when there is none.
bool qv_Occlusion_NextTomeSet(const std::string& current, std::string* next);
// Sets "$TOME_SET$" (and the settings' tome set) to the next name and makes every occlusion filter of the
// renderer reload its tome, when the name differs from the current one.
void qv_Occlusion_SwitchTome();
