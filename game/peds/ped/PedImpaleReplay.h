// The "Ped Impale" replay item: a ped put on a vehicle's spike, or taken off it, recorded so that a replay
// played forwards repeats it and played backwards undoes it.
//
// Item (the session type's 40 bytes; the object is the ped's owner record with the release flag in its
// lowest bit):
//   offset  size  meaning
//   0       8     the vehicle (compared with the race's vehicles before use)
//   8       8     the spike's vehicle part (looked up in that vehicle's part tree before use)
//   16      8     the jointed limb, or null for the body (compared with the ped's own lumps before use)
//   24      4     the spike axis (0 to 2)
//   28      12    the anchor, three floats, in the vehicle body's frame
//
// Threads: the race update thread (recording and playback both run there).
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class CPed;
class CVehicle;
class CVehiclePart;
struct qvARSessionType;
struct qvARBlendContext;
namespace QV {
class Lump;
}

inline constexpr std::uint32_t kPedImpaleItemBytes = 40;

// The impalement, unless a replay plays back (or nothing records).
void PedImpale_Record(CVehicle* vehicle, CPed& ped, CVehiclePart* part, int index, QV::Lump* impaler,
                      const qvV3& point);
// The release, the same way, with the release flag.
void PedImpale_RecordRelease(CVehicle* vehicle, CPed& ped, CVehiclePart* part, int index, QV::Lump* impaler,
                             const qvV3& point);
// The item's playback: when the playing direction (forward or not) differs from the release flag the ped
// is impaled again on the recorded spike at the recorded point; otherwise its impalement is released. A
// ped, vehicle, part or limb that has gone since makes the item do nothing.
void PedImpale_Play(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                    float direction);
