// qv_DynSimpleObject: the operations of a simple dynamic object (qvDynSimpleObject, one rigid body of
// the dynamics world with a game-side delegate and an optional collision delegate), and the small
// motion operations on bodies that scripts, rigs and accessories call.
//
// Life cycle: detached (no lump) -> attached (lump linked, in the default world) -> active <-> inactive
// -> detached again (Dispose, or Attach to another lump) -> destroyed. Operations that need a lump do
// nothing on a detached object.
//
// "Recursive" motion operations work on the body and every body jointed below it, depth first over the
// jointed-child links. Random factors come from the objects' random source (a race points it at its own
// shared state, so that every machine and every re-run of a step draws alike), else from the engine's
// current generator, one draw per body in that order, so that a recorded run replays the same factors.
//
// Threads: the game-update thread only (the generator is global and unguarded).
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_PhysicsObject.h"

namespace QV {
class IDynSubState;
}

namespace QV {
class Lump;
}
struct qvShape;

// Dynamics flag word bits that activation sets and deactivation clears (the recording bit with them).
inline constexpr std::uint32_t kQvDynActivateFlags = kQvPhysMovesByVelocity | kQvPhysTurnsByOmega | kQvPhysTorqueFree |
                                                     kQvPhysDynamic | kQvPhysContactReports | kQvPhysPlaceBetweenSteps |
                                                     kQvPhysAlwaysRunPasses | kQvPhysMarkController;
inline constexpr std::uint32_t kQvDynDeactivateFlags = kQvDynActivateFlags | kQvPhysRecordState;
static_assert(kQvDynActivateFlags == 0x55807 && kQvDynDeactivateFlags == 0x5D807);

// ---- Simple dynamic objects ------------------------------------------------------------------------------

// Leaves the previous lump (telling the delegate OnDeactivated when active), becomes the new lump's body
// when it has none, takes the shape (without one: a box over the lump hierarchy's bounds), sets the mass,
// joins the default world and makes the lump's matrix world-absolute.
void qv_DynSimpleObject_Attach(qvDynSimpleObject* object, float mass, QV::Lump* lump, qvShape* shape);
// Attach with mass 1000, then Activate.
void qv_DynSimpleObject_AttachDefault(qvDynSimpleObject* object, QV::Lump* lump, qvShape* shape);
// Lump flag 0x1 and the activation bits (the delegate hears OnActivated when the word was 0).
void qv_DynSimpleObject_Activate(qvDynSimpleObject* object);
// Clears lump flag 0x1 and, when the word is not 0, the deactivation bits.
void qv_DynSimpleObject_Deactivate(qvDynSimpleObject* object);
bool qv_DynSimpleObject_IsActive(const qvDynSimpleObject* object);
// left out(physics): the requeue of a body while its world runs (its pending-contact pointer cleared, its
// contact data refreshed, the body pushed on the world's list of bodies to update, its bounds refreshed):
// the physics keeps neither a pending-contact pointer nor a list of bodies to update, and nothing asks
// for a requeue. (Dispose is the detach from a dying lump, DetachFromLump, as it is also called.)
// What a recording is started with: bit 0 of the flags (the object is simulated on this machine) goes into
// the body's kQvStateNew; the class byte names the kind of object for the network layer.
struct qvDynRecordingOptions {
    std::uint16_t flags;
    std::uint8_t classByte;
};

// Gives the object a new self-deleting recorded object (the previous one lets go first), takes the
// options (null: none), has the lump record under the network slot and sets bit 0x8000 of the dynamics
// flag word (with a lump). The network data distribution's table of lumps is the network layer's.
void qv_DynSimpleObject_StartRecording(qvDynSimpleObject* object, int slot, const qvDynRecordingOptions* options);
// Drops the recording wrapper and clears bit 0x8000 of the dynamics flag word (with a lump).
void qv_DynSimpleObject_StopRecording(qvDynSimpleObject* object);
// Hands a sub-state to the recording wrapper to be recorded with the body; nothing without a wrapper.
void qv_DynSimpleObject_AddRecordedSubState(qvDynSimpleObject* object, QV::IDynSubState* sub_state);
void qv_DynSimpleObject_RemoveRecordedSubState(qvDynSimpleObject* object, QV::IDynSubState* sub_state);

// The collision group word (groupMasks[0]) and ignore word (groupMasks[1]); n in 0..31.
void qv_DynSimpleObject_SetCollisionGroupBit(qvDynSimpleObject* object, int n);
void qv_DynSimpleObject_ClearCollisionGroupBit(qvDynSimpleObject* object, int n);
void qv_DynSimpleObject_SetCollisionIgnoreBit(qvDynSimpleObject* object, int n);
void qv_DynSimpleObject_ClearCollisionIgnoreBit(qvDynSimpleObject* object, int n);

// Places the body's hierarchy at (x, y, z) facing the heading, then tells the delegate OnTeleported.
void qv_DynSimpleObject_SetPositionAndHeading(qvDynSimpleObject* object, float x, float y, float z, float degrees);
// Places the body's hierarchy at the matrix made orthonormal (X kept, X-Y plane kept), then OnTeleported.
void qv_DynSimpleObject_SetMatrix(qvDynSimpleObject* object, const qvM34& matrix);
// The placement matrix of a position and heading: X (sin a, 0, -cos a), Y (0, 1, 0), Z (cos a, 0, sin a).
void qv_Dyn_HeadingMatrix(qvM34* out, float x, float y, float z, float degrees);

// Moves a body and its jointed hierarchy to a new world matrix: the body's "Global dynamics matrix" and
// lump matrix become the matrix, each jointed child follows by the same change, and the body is unfrozen
// and its bounds recomputed. Nothing for a lump without a body.
void qv_Physics_PlaceHierarchy(QV::Lump* lump, const qvM34& matrix);

// ---- Motion operations -----------------------------------------------------------------------------------

// Velocities (each component multiplied by 0, so NaN stays NaN) and angular velocities cleared, of the
// hierarchy or of one body.
void qv_Physics_ZeroVelocity(qvPhysicsObject* body);
void qv_Physics_ZeroVelocitySingle(qvPhysicsObject* body);
// velocity = direction x factor, velocity += direction x factor, angular velocity += vector x factor,
// with a factor drawn per body uniformly between min and max.
void qv_Physics_SetLinearVelocityRecursive(qvPhysicsObject* body, float min, float max, const qvV3& direction);
void qv_Physics_AddLinearVelocityRecursive(qvPhysicsObject* body, float min, float max, const qvV3& direction);
void qv_Physics_AddAngularVelocityRecursive(qvPhysicsObject* body, float min, float max, const qvV3& vector);
void qv_Physics_SetLinearVelocity(qvPhysicsObject* body, float min, float max, const qvV3& direction);
void qv_Physics_AddLinearVelocity(qvPhysicsObject* body, float min, float max, const qvV3& direction);
void qv_Physics_AddAngularVelocity(qvPhysicsObject* body, float min, float max, const qvV3& vector);
// Adds a random vector of the given length, uniform over the sphere, to the angular velocity.
void qv_Physics_OmegaRandomize(qvPhysicsObject* body, float length);
// The dynamics random state: the 32-bit state the random motion operations step. SetCurrent points it at a
// state of the caller's (not owned); UseDefault points it back at the engine's current generator, which
// Current then answers.
void qv_DynRandom_SetCurrent(std::uint32_t* state);
void qv_DynRandom_UseDefault();
std::uint32_t* qv_DynRandom_Current();
// The angular velocity (body axes) from / to world axes through the world matrix.
void qv_Physics_SetWorldAngularVelocity(qvPhysicsObject* body, const qvV3& world);
void qv_Physics_GetWorldAngularVelocity(const qvPhysicsObject* body, qvV3* out);
// |velocity| x 2.23694.
float qv_Physics_GetSpeedMPH(const qvPhysicsObject* body);
// The world position of the shape box's centre; (0, 0, 0) without a shape.
void qv_Physics_GetShapeCentre(const qvPhysicsObject* body, qvV3* out);
// The largest of the shape radius and, per jointed child, origin distance plus the child's radius.
float qv_Physics_GetHierarchyRadius(const qvPhysicsObject* body);
// Heading, pitch and roll of the body's axes, in degrees.
float qv_Physics_GetHeading(const qvPhysicsObject* body);
float qv_Physics_GetPitch(const qvPhysicsObject* body);
float qv_Physics_GetRoll(const qvPhysicsObject* body);
// The velocity and angular velocity that bring the body to its lump's pose in one mechanics step, each
// change limited by maxLinear / maxAngular when not 0. Result bit 0: the linear change was limited
// (*outLinear = the fraction applied), bit 1: the angular one. Both fractions start at 1.
int qv_Physics_DriveToLumpMatrix(qvPhysicsObject* body, float maxLinear, float maxAngular, float* outLinear,
                                 float* outAngular);
// FNV-1 from the seed over the shape's checksum (with a shape), the mass, the centre of mass and the
// moments of inertia.
std::uint32_t qv_Physics_GetStateHash(const qvPhysicsObject* body, std::uint32_t seed);
// Copies velocity, angular velocity and centre of mass into the saved motion.
void qv_Physics_SaveMotion(qvPhysicsObject* body);
void qv_Physics_SetInertia(qvPhysicsObject* body, const qvV3& inertia);
float qv_Physics_GetTuningValue(const qvPhysicsObject* body);
void qv_Physics_SetTuningValue(qvPhysicsObject* body, float value);
// Stores the contact mode in the body and every jointed body below it.
void qv_Physics_SetContactModeRecursive(qvPhysicsObject* body, std::int32_t mode);
// Numbers the jointed children's lumps 1, 2, 3 ... in list order.
void qv_Physics_NumberChildren(qvPhysicsObject* body);
// The body following `body` in a pre-order walk of jointed bodies under `root` (null at the end).
qvPhysicsObject* qv_Physics_NextInHierarchy(const qvPhysicsObject* root, const qvPhysicsObject* body);
// Pitch and roll of a set of axes (X, Y, Z rows), in degrees: pitch is mirrored to ±180 - a when the Y
// axis points down; roll is measured against the world up made perpendicular to Z.
float qv_Dyn_PitchOfAxes(const qvV3& y_axis, const qvV3& z_axis);
float qv_Dyn_RollOfAxes(const qvV3& x_axis, const qvV3& y_axis, const qvV3& z_axis);
