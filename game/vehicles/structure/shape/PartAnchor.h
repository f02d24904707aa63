// PartAnchor: a point of a car that moves with the body around it as it crumples or comes apart (joint
// anchors, collision shape points, driver, effect and sound positions). It remembers a primary part (a
// crushable part near the point) and a secondary one (whatever part is nearest), each with the offset
// between the point and what the part offered there at bind time: the nearest crumple point of a
// crushable part, else the part's position. The secondary side is read while it is attached; once it
// comes off, the primary carries on.
//
// A value embedded in its owner; it holds no references (the parts and points outlive it with the
// structure).
//
// Threads: bound and updated by its owner on the game-update thread or the owner's damage job.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

class CCarStructure;
class CVehiclePart;
struct CCrumplePoint;
struct qvForm;

// How far a collision shape point may move in one update while it is held back.
inline constexpr float kAnchorShapeStep = 0.12f;

struct PartAnchor {
    CCrumplePoint* primaryPoint = nullptr;
    CCrumplePoint* secondaryPoint = nullptr;
    CVehiclePart* primaryPart = nullptr;
    CVehiclePart* secondaryPart = nullptr;
    qvV3 primaryOffset{};  // offer - point, at bind time
    qvV3 secondaryOffset{};
    qvV3 globalOffset{};
    qvV3 primaryCurrent{};  // what the part offers now
    qvV3 secondaryCurrent{};
    qvV3 primaryBound{};  // what the part offered at bind time
    qvV3 secondaryBound{};
};

void PartAnchor_Clear(PartAnchor* anchor);
// Binds at point + global offset: to the part when one is given, else to the nearest parts (the name
// filter lets one detachable part of that name be the primary).
void PartAnchor_Init(PartAnchor* anchor, CCarStructure* structure, CVehiclePart* part, const char* name_filter,
                     const qvV3& point, const qvV3* global_offset);
void PartAnchor_Bind(PartAnchor* anchor, CCarStructure* structure, const qvV3& point, const char* name_filter);
// Binds only the primary side, to the part.
void PartAnchor_FindNearest(PartAnchor* anchor, CVehiclePart* part, const qvV3& point);
void PartAnchor_SetPrimary(PartAnchor* anchor, CVehiclePart* part, const qvV3& point);
void PartAnchor_Rebind(PartAnchor* anchor);
// Re-reads the active side; true when its point moved. The new point goes to out when given.
bool PartAnchor_Update(PartAnchor* anchor, qvV3* out);
qvV3 PartAnchor_GetPosition(const PartAnchor* anchor);
// The primary's current point is within a squared distance of 1e-5 of the point.
bool PartAnchor_IsAt(const PartAnchor* anchor, const qvV3& point);

// ---- Queries of the side an anchor rides on ----
// The secondary side is usable: its part is still on the car.
bool PartAnchor_IsOnAttachedPart(const PartAnchor* anchor);
// The secondary part is loose: it (or a part above it) came off, or it hangs below a part swinging on an
// active joint. False without a secondary part.
bool PartAnchor_IsOnMovingPart(const PartAnchor* anchor);
// The anchor's position carried by the world matrix of the part of the active side (the secondary while it
// is usable, else the primary); the position as it is without a part.
qvV3 PartAnchor_GetWorldPosition(const PartAnchor* anchor);
// The active side's crumple point was knocked out of the mesh.
bool PartAnchor_IsHidden(const PartAnchor* anchor);

// The anchored point update of a collision shape: point i of the form goes to the anchor's position, moved
// at most 0.12 from point i of the previous form when one is given (true when it was held back). An anchor
// no part took leaves the point where it is. With a running lowest height, the point is raised to the
// floor and the lowest height follows it.
bool PartAnchor_MoveShapeVertex(const PartAnchor* anchor, float floor_height, qvForm* form, int index, float* lowest,
                                const qvForm* previous);
// The same for a polyhedron or rounded hull form that has point i; false for other forms.
bool PartAnchor_DriveFormPoint(const PartAnchor* anchor, qvForm* form, int index, float floor_height, float* lowest,
                               const qvForm* previous);
