// A ped marked as chased: the ped manager's highlighter follows it, and the change is recorded for the
// replay as a "Ped Chase" item (the ped's body record as object; the target lump and the on flag), which
// plays back with the flag inverted when the replay runs backwards.
//
// Threads: the race update.
#pragma once

#include <cstdint>

class CPed;
class CPedManager;
struct qvARBlendContext;
struct qvARSessionType;

namespace QV {
class Lump;
}

// The "Ped Chase" payload: the target lump (a whole pointer), the flag, 4 spare bytes.
inline constexpr std::uint32_t kPedChaseBytes = 16;

// Records the item (nothing unless the recorder records), then PedChase_SetTarget through the ped's
// manager.
void PedChase_Set(CPed& ped, QV::Lump* target, bool on);
// The highlighter's target change alone.
void PedChase_SetTarget(CPedManager& manager, QV::Lump* target, bool on);
// The item played back: skipped when the ped has gone since; its target is the ped's own lump.
void PedChase_Play(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                   float direction);
