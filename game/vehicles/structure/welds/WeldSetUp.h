// The set-up of a part's welds once the structure is read: the partner found by name, the joints sorted
// by weakness, the weakness and limit checks with their repairs, ganged welds, and whether the part can
// be torn off. Every problem is one log line that begins with the vehicle's name; the set-up goes on with
// the stated repair.
//
// The weld's points come from its part's crumple model (the vertices of its colour that the build handed
// it), from explicit vertices, or from the model's vertices of its colour (a solid part); each is paired
// with the partner's nearest crumple point (a crushable partner) or a new point at the same place (a solid
// one), with a weld link on both sides.
//
// Threads: the game-update thread, while the vehicle loads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class CCarStructure;
class CCrumpleModel;
class CVehiclePart;
class CWeld;
struct CCrumplePoint;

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

// ---- The weld's points ----
// A point of the pair list, or a vertex of the index list, within a squared distance of 2^-46.
bool Weld_ContainsPoint(CWeld* weld, const qvV3& point);
// Appends (part, point) unless the weld already holds a point there.
void Weld_AddPoint(CWeld* weld, CCrumplePoint* point, CVehiclePart* part);
// Appends the crumple-model vertex (a build cluster) unless the weld already holds a point there.
void Weld_AddVertexIndex(CWeld* weld, std::int32_t index, const qvV3& position);
// A new point at the position, kept by the part's crumple model, added as with Weld_AddPoint.
CCrumplePoint* Weld_CreatePoint(CWeld* weld, CVehiclePart* part, const qvV3& position);
// Every vertex of the colour in the own part's model becomes a point of the weld.
void Weld_GatherColourVertices(CWeld* weld, CCarStructure* structure, CCrumpleModel* model, std::uint32_t colour);
// The partner-side point linked to the weld's first point (and the part holding it). A weld without
// pairs says so once and answers none.
CCrumplePoint* Weld_FirstLink(CWeld* weld, CVehiclePart** partner);
// The pair point nearest to the position (first minimum), and point - position.
CCrumplePoint* Weld_NearestPoint(CWeld* weld, const qvV3& position, qvV3* offset);
// The weld's direction from its pairs (see the .cpp); false when it cannot be found.
bool Weld_ComputeDirection(CWeld* weld);
