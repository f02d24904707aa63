// The set-up of a part's welds once the structure is read: the partner found by name, the joints sorted
// by weakness, the weakness and limit checks with their repairs, ganged welds, and whether the part can
// be torn off. Every problem is one log line that begins with the vehicle's name; the set-up goes on with
// the stated repair.
//
// The weld's points (from its vertex list, explicit vertices or vertex colour) and their pairing with the
// partner come from the crumple models, which the weld set-up reads when they are built.
//
// Threads: the game-update thread, while the vehicle loads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CCarStructure;
class CVehiclePart;
class CWeld;

// Sets up every weld of the part in list order and marks the part detachable when none is unbreakable.
void PartWelds_SetUp(CVehiclePart* part, CCarStructure* structure);
// One weld (called by PartWelds_SetUp).
void Weld_SetUp(CWeld* weld, CCarStructure* structure);
// The weld whose colour (0x00RRGGBB) the vertex colour is: the whole packed word first, else the first
// within the game's colour tolerance per channel (reported); only colour welds take part. Null for none.
CWeld* PartWelds_FindByColour(CVehiclePart* part, std::uint32_t colour);
// Exact, case-sensitive.
CWeld* PartWelds_FindByName(CVehiclePart* part, const char* name);
// A weld of that name among all the structure's parts (pre-order), with the part holding it.
CWeld* CarStructure_FindWeldByName(CCarStructure* structure, const char* name, CVehiclePart** part);
// The joints of the weld: those with a weakness first, weakest first, then those without (stable).
void Weld_SortJoints(CWeld* weld);
