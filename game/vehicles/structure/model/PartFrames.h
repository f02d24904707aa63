// The frames, bounds, chains and health figures of structure parts.
//
// Every part keeps its matrix in car space (the space of the vehicle model's root lump) as its lump chain
// gives it, the inverse, and a free matrix for the times it does not follow its lumps (torn off, or
// hanging on a joint), with boxes in its own space and in car space. A chain is a run of solid welded
// parts, each welded to its parent; its top is positioned by its first weld rather than by its lump.
// Solid health and crush health are the figures the systems damage reads from a subtree.
//
// Threads: VehiclePart_UpdateCarSpaceMatrix holds the part's lock for its whole run and brings the parent
// up to date under the parent's lock, so locks are only ever taken towards the root.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class CCarStructure;
namespace QV {
class Lump;
}
class CVehiclePart;

// ---- Matrices ----
void VehiclePart_UpdateCarSpaceMatrix(CVehiclePart* part);
void VehiclePart_EnsureCarSpaceMatrix(CVehiclePart* part);
// The free matrix while the part (or an ancestor) is loose or hangs on an active joint, else the car
// matrix (recomputed first when dirty).
const qvM34& VehiclePart_GetWorldMatrix(CVehiclePart* part);
const qvM34& VehiclePart_GetInverseWorldMatrix(CVehiclePart* part);
// The inverse of a car matrix: the transpose for a rigid one, the general inverse for a scaled one.
void VehiclePart_InvertCarMatrix(qvM34* inverse, const qvM34& matrix);
void VehiclePart_InitFrames(CVehiclePart* part, CCarStructure* structure);
void VehiclePart_ResetFrames(CVehiclePart* part);
// Sets the part's car matrix dirty, and every descendant's.
void VehiclePart_MarkMoved(CVehiclePart* part);
// Gives the lump its rest local matrix back (not for the root or parts with a physics role).
void VehiclePart_RestoreRestMatrix(CVehiclePart* part);
// The part is posed by the wheels' suspension: its lump's current local matrix becomes its rest matrix.
void VehiclePart_SetSuspensionRest(CVehiclePart* part);

// ---- Bounds ----
// The lump's model box (optionally scaled per axis): 0, or -1 with a zero box when there is none.
int VehiclePart_SetBoundsFromModel(CVehiclePart* part, const QV::Lump* lump, const qvV3* scale);
void VehiclePart_SetBounds(CVehiclePart* part, const qvBox& box);
// A wheel part's bounds: the box of the lump's model (a tyre), scaled per axis. False, the bounds kept, when
// the lump has no model.
bool VehiclePart_SetWheelBounds(CVehiclePart* part, const QV::Lump* lump, const qvV3& scale);
const qvBox& VehiclePart_GetCarBounds(CVehiclePart* part);
const qvBox& VehiclePart_GetScaledCarBounds(CVehiclePart* part);
qvV3 VehiclePart_GetBoundsCentre(CVehiclePart* part);

// ---- Chains and carried parts ----
// The point pair of the first link of the part's first weld (its own point, then the partner's), with the
// partner part; false when there is none.
bool VehiclePart_FirstWeldLink(CVehiclePart* part, CVehiclePart** partner, qvV3 pair[2]);
void VehiclePart_ComputeChainOffset(CVehiclePart* part, CVehiclePart* parent);
void VehiclePart_PlaceOnWeld(CVehiclePart* part, qvM34* matrix, const qvV3* link, bool force);
void VehiclePart_RegisterCarriedParts(CVehiclePart* part);
CVehiclePart* VehiclePart_GetWeldedSolidRoot(CVehiclePart* part);
bool VehiclePart_IsChainTop(const CVehiclePart* part);
bool VehiclePart_IsChainMember(const CVehiclePart* part);
float VehiclePart_GetChainLength(CVehiclePart* part);
void VehiclePart_MarkSystemsDependency(CVehiclePart* part);
bool VehiclePart_HasCarriedParts(CVehiclePart* part);

// ---- Jointing state read by the frames ----
// The part or an ancestor is torn off.
bool VehiclePart_IsDetachedLineage(const CVehiclePart* part);
// The part has an intact weld that carries joints (cached).
bool VehiclePart_IsJointed(CVehiclePart* part);
// The first part from this one up whose weld carries joints, or null (the lineage byte cached).
CVehiclePart* VehiclePart_FindJointedAncestor(CVehiclePart* part);
// Drops the jointed caches of the part and its subtree (a weld or a joint was added).
void VehiclePart_ForgetJointing(CVehiclePart* part);
// A weld of the part has a joint in use.
bool PartWelds_HasActiveJoint(const CVehiclePart* part);

// ---- Health ----
// 1 - min(S / W, 1) over the chain tops of the subtree; 1.0 without any.
float VehiclePart_GetSolidHealth(CVehiclePart* part, float limit);
// 1.0 for a solid part; else 1 - min(S / W / limit, 1) over the crushable parts of the subtree.
float VehiclePart_GetCrushHealth(CVehiclePart* part, float limit);

// ---- Small predicates of the damage code ----
bool VehiclePart_IsCrushableAndPresent(const CVehiclePart* part);  // crushable, attached, not split away
bool VehiclePart_IsPresent(const CVehiclePart* part);              // attached and not split away
bool VehiclePart_IsSolidWithWelds(const CVehiclePart* part);
bool VehiclePart_IsCrushed(const CVehiclePart* part);
bool VehiclePart_HasSmashData(const CVehiclePart* part);
// The smash state: kPartSmashState_Detached when the part or an ancestor is detached, else the smash
// data's (0 undamaged, 1 smashed, 2 at a highest step).
inline constexpr int kPartSmashState_Detached = 3;
int VehiclePart_GetSmashState(CVehiclePart* part);
// A random smash of the part's groups between the low and high step counts (SmashData_ApplyRandom).
void VehiclePart_ApplyRandomSmash(CVehiclePart* part, float low, float high);
