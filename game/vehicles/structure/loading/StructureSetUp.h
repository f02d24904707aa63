// The set-up of a structure once its file is read: render levels, the wheel, steering, suspension and
// rotation roles that fill the structure's tables, the frames reset on the set-up's translations, and the
// checks of the vehicle's data, each reported with a line that begins with the vehicle's name. A check
// only reports; the set-up goes on.
//
// CarStructure_Load runs VehiclePart_SetUpTree on the root (render level 1) right after the file; the
// vehicle's later set-up runs VehiclePart_FinishSetUp on every part of the structure's part list.
//
// Threads: the game-update thread, while the vehicle loads.
#pragma once

#include <cstdint>

class CCarStructure;
class CVehiclePart;
namespace QV {
class Lump;
class Material;
}

// The prefixes of the null lumps put above a part's lump.
inline constexpr const char* kNullLumpPrefixIK = "IK NULL Lump for ";
inline constexpr const char* kNullLumpPrefixScaled = "Scaled Detachable Part NULL Lump for ";
// The part's own rows stray this far from a determinant of 1 before the part counts as scaled.
inline constexpr float kStructureScaleTolerance = 0.001f;
// Child lumps whose name begins so (any case) belong to the part's parent and are not collected.
inline constexpr const char* kChildLumpSkipPrefix = "Part_parent_null_lump for ";
// The owner kind (with a zero sub-kind byte) of lumps that a part's child lumps never include.
inline constexpr std::uint32_t kChildLumpSpecialKind = 35;

// Pre-order over the subtree: render levels, the part's set-up, the frame reset, the children, and the
// check of jointed parts under detachable ones.
void VehiclePart_SetUpTree(CVehiclePart* part, CCarStructure* structure, std::int32_t inherited_level);
// One part: the chain offset of a chain top, the roles and tables, the scale and weld checks.
void VehiclePart_SetUp(CVehiclePart* part, CCarStructure* structure);
// The render identifier (from 1 in call order), the bounds multiplier and the jointed caches.
void VehiclePart_FinishSetUp(CVehiclePart* part);
// Each light the part's parameters declare, in order: its lamp lump found in the part's model (logged when
// missing) and handed with the part to the vehicle's light registration.
void VehiclePart_BindLights(CVehiclePart* part);
// Captures the lump's local matrix as the wheel rest matrix.
void VehiclePart_CaptureWheelRestMatrix(CVehiclePart* part);

// A lump of that name in the part's lump subtree (the part's lump included); a miss is logged. Null
// without a lump (silently).
QV::Lump* VehiclePart_FindLump(CVehiclePart* part, const char* name);
// A material of that name among the materials of the part's lump subtree; a miss is logged.
QV::Material* VehiclePart_FindMaterial(CVehiclePart* part, const char* name);

// Puts a new lump named prefix + part name between the part's lump and its parent, once per part (a second
// call returns the current lump). With keep, the new lump takes the whole local matrix and the old lump
// becomes the identity (the construction lump is then the new lump); without, only the translation moves.
QV::Lump* VehiclePart_InsertNullLump(CVehiclePart* part, const char* prefix, bool keep);
// Records the lumps directly below the part that belong to no other part, each with the crumple point it
// follows (whole clear: recorded but left where they are).
void VehiclePart_CollectChildLumps(CVehiclePart* part, bool whole);
// Moves each recorded child lump with its crumple point.
void VehiclePart_UpdateChildLumps(CVehiclePart* part);
// For a scaled lump: the part's local rows become the identity and a null lump takes the translation.
void VehiclePart_InsertNullLumpIfScaled(CVehiclePart* part);
// The construction lump's local matrix := identity.
void VehiclePart_ResetConstructionLumpMatrix(CVehiclePart* part);
// The eight wheel offset and rotation controls the vehicle set-up bound := 0.
void CarStructure_ResetWheelControls(CCarStructure* structure);
