// qv_PhysicsBody: a body's life: giving a lump a body, cloning, worlds, jointing, the dynamics flag
// word, removal and destruction, the walks over all bodies, and the hooks the bodies serve while the
// module runs (qv_Physics_Init, above every folder of the library, installs them).
//
// Order callers keep: create the body, set its mass, add it to a world (or attach it below a body in
// one), then give it flags; remove it from its world (or unjoin it) before deleting it.
//
// Codes: 30 not jointed, 231 no body or no controller element, 232 still jointed, 233 already in a
// world, 234 not in a world, 237 still in a world, 238 dynamic flag asked for a shape without forms.
#pragma once

#include "engine/physics/core/qv_PhysicsObject.h"

#include <cstdint>

struct qvDynControllerClass;

inline constexpr int kQvPhysErrNotJointed = 30;
inline constexpr int kQvPhysErrNoBody = 231;
inline constexpr int kQvPhysErrJointed = 232;
inline constexpr int kQvPhysErrInWorld = 233;
inline constexpr int kQvPhysErrNotInWorld = 234;
inline constexpr int kQvPhysErrStillInWorld = 237;
inline constexpr int kQvPhysErrNoForms = 238;
// Joint type asked for by AttachChild: -1 a ball joint, -2 the stored joint when there is one.
inline constexpr int kQvJointTypeBall = -1;
inline constexpr int kQvJointTypeStored = -2;

using qvPhysicsLumpVisit = void (*)(QV::Lump* lump, void* user);

// ---- Bodies of lumps -----------------------------------------------------------------------------------

// The holder of a lump's controller element (its element word), and the lump of a body holder.
void* qv_Physics_HolderOf(QV::Lump* lump);
QV::Lump* qv_Physics_LumpOfHolder(void* holder);
// The physics body class's attributes (the controller's set-up calls it through its hook).
int qv_Physics_RegisterBodyAttributes(qvDynControllerClass* body_class);

QV::Lump* qv_Lump_CreatePhysics(QV::Lump* lump, qvShape* shape, qvPhysicsObject* body);
QV::Lump* qv_Lump_CreatePhysicsForShape(QV::Lump* lump, qvShape* shape);
qvPhysicsObject* qv_PhysicsObject_Clone(const qvPhysicsObject* source, bool share_shape, bool share_joints,
                                        qvPhysicsObject* parent_clone, bool with_siblings);
qvPhysicsObject* qv_PhysicsObject_CloneSimple(const qvPhysicsObject* source, bool share_shape, bool share_joints);
QV::Lump* qv_Lump_CloneWithPhysics(QV::Lump* lump);
int qv_Lump_DestroyPhysics(QV::Lump* lump, bool delete_body);
QV::Lump* qv_Lump_DestroyPhysicsAndReturn(QV::Lump* lump);
int qv_Physics_DeleteBody(qvPhysicsObject* body);

// ---- Worlds and joints ---------------------------------------------------------------------------------

int qv_Physics_AddToWorld(qvPhysicsWorld* world, QV::Lump* lump, const qvV3* position, const qvV3* offset,
                          std::uint32_t flags);
int qv_Physics_AttachChild(QV::Lump* parent, QV::Lump* child, const qvV3* parent_anchor, const qvV3* child_anchor,
                           std::uint32_t flags, int joint_type);
int qv_Physics_Unjoin(QV::Lump* lump);
void qv_Physics_DetachChild(QV::Lump* lump);
int qv_Physics_RemoveFromWorld(QV::Lump* lump, std::uint32_t clear_mask);
int qv_Physics_RemoveSubtreeFromWorld(QV::Lump* lump, bool with_siblings);
int qv_Physics_RemoveTreeFromWorld(QV::Lump* lump);
int qv_Physics_RemoveWithChildren(QV::Lump* lump);
void qv_Physics_SetWorldRecursive(QV::Lump* lump, qvPhysicsWorld* world);

// ---- The dynamics flag word ------------------------------------------------------------------------------

void qv_Physics_SetFlags(QV::Lump* lump, std::uint32_t flags);
int qv_Physics_SetFlagsTo(QV::Lump* lump, std::uint32_t flags);
int qv_Physics_AddFlags(QV::Lump* lump, std::uint32_t bits);
int qv_Physics_ClearFlags(QV::Lump* lump, std::uint32_t bits);
void qv_Physics_MarkControllerRecord(QV::Lump* lump);
void qv_Physics_UnmarkControllerRecord(QV::Lump* lump);
// The bounds switch: when off, activation does not recompute bounds (the dynamics pool's bulk work).
void qv_Physics_SetBoundsSwitch(bool on);

// ---- Walks ----------------------------------------------------------------------------------------------

void qv_Physics_ForEachBody(qvPhysicsLumpVisit visit, void* user, std::uint32_t mask);
void qv_Physics_ForEachInList(QV::Lump* first, qvPhysicsLumpVisit visit, void* user, std::uint32_t mask);
void qv_Physics_ForEachWorldList(qvPhysicsLumpVisit visit, void* user);

// ---- Accessors -------------------------------------------------------------------------------------------

std::uint32_t qv_Physics_GetFlags(const QV::Lump* lump);
qvPhysicsWorld* qv_Physics_GetWorld(const QV::Lump* lump);
qvV3* qv_Physics_GetVelocityChange(QV::Lump* lump);
qvV3* qv_Physics_GetOmegaChange(QV::Lump* lump);
qvIDynRecordedObject* qv_Physics_GetRecordedObject(const qvPhysicsObject* body);
qvIDynRecordedObject* qv_Physics_TakeRecordedObject(qvPhysicsObject* body);
void qv_Physics_SetRecordedObject(qvPhysicsObject* body, qvIDynRecordedObject* object);
void qv_Physics_ForwardToRecordedObject(qvPhysicsObject* body, std::int32_t value);
bool qv_Physics_IsFrozen(const QV::Lump* lump);
void* qv_Physics_GetDelegateData(qvPhysicsObject* body);
bool qv_Physics_IsPhysicsLump(const QV::Lump* lump);
qvPhysicsObject* qv_Physics_GetActiveBodies();
// The body's bounds recomputed with the body as its own root and no parent box.
void qv_Physics_UpdateOwnBounds(qvPhysicsObject* body);
// Wakes the lump's body (nothing without one); true, so that it serves as a per-body call-back. (Given the
// lump rather than the address of its controller-record field.)
bool qv_Physics_WakeCallback(QV::Lump* lump);
// The number of bodies active in the default world now: the roots of its active list, each with the
// bodies hanging from it counted once as one object.
int qv_Phys_GetActiveCount();
float qv_Physics_GetShapeVolume(const QV::Lump* lump);
// The body's substance slot, read and written directly (no controller record: qv_Lump_SetSubstance is the
// recorded form). Set returns 0.
std::int32_t qv_Physics_GetSubstance(const qvPhysicsObject* body);
int qv_Physics_SetSubstance(qvPhysicsObject* body, std::int32_t slot);

// ---- Module ------------------------------------------------------------------------------------------------

qvPhysicsWorld* qv_PhysicsWorld_Create();
qvPhysicsWorld* qv_Physics_GetDefaultWorld();
qvPhysicsWorld* qv_Physics_FirstWorld();
int qv_Physics_MakeDefaultWorldLive();
// Registers "MAKE_MATRIX_GLOBAL" (once the replay runs) and fills the lump hooks the bodies serve; the
// module's start-up (qv_Physics_Init) calls it.
void qv_Physics_InstallBodyHooks();
// Unregisters "MAKE_MATRIX_GLOBAL" and empties those lump hooks (qv_Physics_Shutdown).
void qv_Physics_RemoveBodyHooks();
int qv_Physics_ShutdownWorld();
// "MAKE_MATRIX_GLOBAL" playback: puts the lump's matrix mode back as recorded for the direction of play.
void qv_Physics_ReplayMatrixMode(QV::Lump* lump, std::uint32_t payload, bool forwards);
