// AccessoryCulling: the distance culling of the level's static accessories. Each accessory lump on the list
// is hidden (both hide bits, kQvLumpHideA and kQvLumpHideB) while it is farther from the race's camera than
// the culling distance and its body, if it has one, is at rest; it is shown again otherwise. Accessories
// that can move in parts (a body anywhere below the lump) are never listed, and lumps marked
// kQvLumpNotCulled only while flagged lumps are included.
//
// The pass runs as a job on a worker while the main thread goes on: the list takes a lock in Add, Clear and
// the pass, so a level being built or cleared never changes it under the pass; the pass writes only the
// hide bits, which the race frame's render step reads after it has waited for the job.
//
// Cost: one squared-distance test per listed lump and pass.
//
// Threads: Add and Clear on the game-update thread, Update on a worker; the settings are atomic.
#pragma once

#include <cstddef>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}

void AccessoryCulling_SetEnabled(bool on);
bool AccessoryCulling_IsEnabled();
void AccessoryCulling_SetIncludeFlagged(bool on);
bool AccessoryCulling_IsIncludeFlagged();
// Metres (kept squared); 0 hides nothing.
void AccessoryCulling_SetDistance(float metres);
float AccessoryCulling_GetDistance();
// Lists the lump (with its parent) unless it is flagged and flagged lumps are not included, or a lump
// below it has a body or a pool entry.
void AccessoryCulling_Add(QV::Lump* lump);
// One pass over the list against the camera position.
void AccessoryCulling_Update(const qvV3& camera);
// Empties the list (its storage kept).
void AccessoryCulling_Clear();
std::size_t AccessoryCulling_GetCount();
// Frees the list's storage (process exit).
void AccessoryCulling_Release();
