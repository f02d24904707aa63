// Jointing and putting parts back: a part whose weld gave way but carries joints hangs on one of them
// (its lump gets a body of its own joined to the body it hangs from, like a door on its hinge); a repaired
// part goes back on the car, at once, by swinging shut (a jointed part) or by flying back to its place (a
// detached part).
//
//   joints        Joint_Activate builds the dynamics joint of a weld joint by its kind; Joint_AttachPart
//                 hangs a part on it (called by JointSet_Select)
//   putting back  Part_PutBack returns the lump to the car; Part_Realign (jointed) and Part_RealignDetached
//                 (detached) are the return steps, run every step of a repair until they answer false
//   repair steps  Part_UpdateJointed and Part_Reattach: one step of either, as the part's re-attaching
//                 asks (VehiclePart_Reattach, VehiclePart_ReattachFromFree)
//
// Threads: the game-update thread. Jointing and putting back hold the structure body lock
// (Vehicles_GetShared().structureBodyLock) from the moment they touch the part's body to their end; a
// frozen returning body is placed under the vehicle-state lock.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class CGameParameters;
class CVehiclePart;
class CWeldJoint;
struct qvPhysicsObject;
namespace QV {
class Lump;
}

// The lump category byte of a jointed part's body.
inline constexpr std::uint8_t kJointedPartCategory = 33;
// The crash sounds of jointing and of the return: a part starts hanging; a detached part on its way back,
// and arrived; a jointed part swung shut.
inline constexpr int kJointingSoundCategory = 3;
inline constexpr int kReturningSoundCategory = 12;
inline constexpr int kReturnedDetachedSoundCategory = 13;
inline constexpr int kReturnedJointedSoundCategory = 14;
// A detached part's return gives up (the part is put back at once) this far from its place, or faster
// than this (squared speed, m/s).
inline constexpr float kRealignGiveUpDistance = 500.0f;
inline constexpr float kRealignGiveUpSpeedSquared = 5625.0f;
// Miles per hour to metres per second.
inline constexpr float kRealignMetresPerSecondPerMph = 0.44704f;
// A blend this close to the end puts the part back instead.
inline constexpr float kRealignFinalFraction = 0.9999f;

// ---- Joints ----
// The order the weld's joints are sorted in: weakest first; a joint without weakness (0) sorts last.
bool Joint_WeaknessBefore(float a, float b);
// The joint set up from the vehicle side: both parts, the partner location (flag set) and the location
// (it overwrites JointLocation).
void Joint_SetParts(CWeldJoint* joint, CVehiclePart* own, CVehiclePart* partner, const qvV3& partner_location,
                    const qvV3& location);
// The kind's partner-side anchor point; (0, 0, 0) for a slide.
qvV3 Joint_GetPivot(const CWeldJoint* joint);
// Every dynamics limit of body 1's joints removed; true when that succeeded.
bool Joint_RemoveLimits(CWeldJoint* joint);
// The joint's anchors re-read from their parts; with move, passed to the dynamics joint too when either
// moved and body 1 has a body (a slide is left alone).
void Joint_UpdatePhysicsAnchors(CWeldJoint* joint, bool move);
// The part's body joined to body 2 and the dynamics joint of the kind built between them; body 1 placed so
// that its own anchor lies on the pivot (not for a slide); the weakness limits set when the joint has
// them. False when the dynamics refused the joint (the body stays joined).
bool Joint_Activate(CWeldJoint* joint, CVehiclePart* part);
// Hangs the part on the joint with the velocities (null: body 2's motion at the part's centre of mass);
// false (the part as before, its lump with the car) when its body cannot be prepared or the joint refused.
bool Joint_AttachPart(CWeldJoint* joint, CVehiclePart* part, const qvV3* velocity, const qvV3* angular_velocity);

// ---- Putting back ----
// The lump goes back under the car at its welded place, its body out of the world, its substance
// released; the crumple of its subtree reset unless kept (or while a rewind or re-simulation runs).
// Recorded as a put-back when the part was detached (in live play).
void Part_PutBack(CVehiclePart* part, bool repaired, bool keep_crumple);
// The part at once: put back (repaired when the repair was immediate), its repair cleared, the returned
// sound (category 14).
void Part_RealignNow(CVehiclePart* part);
// One step of a jointed part swinging shut: true while it still swings (its spin kept up towards the flap
// spin); put back when near enough or out of time.
bool Part_RealignJointed(CVehiclePart* part);
// The step for a jointed part: Part_RealignNow when its flap spin is 0, else Part_RealignJointed.
bool Part_Realign(CVehiclePart* part);
// One step of a detached part flying back to its place: true while it still moves (or waits for its
// parent to come back); put back when near, out of time, too far, too fast or on other ground.
bool Part_RealignDetached(CVehiclePart* part, bool keep_crumple);
// Releases the part's joints, then puts it back (repaired, crumple kept).
void Part_ReleaseJointAndReattach(CVehiclePart* part);

// ---- Returning bodies (shared with the split meld, which moves a whole vehicle back the same way) ----
// |w(a) - w(b)| of the two rotations' quaternions.
float Part_QuatDistance(const qvM34& a, const qvM34& b);
// The share of the remaining way a returning body covers this step: at the ideal or the largest realign
// speed while it is some way off, else what the rotation still lacks; 1 or more ends the return.
float Part_ReturnFraction(const CGameParameters& game, float dist, float quat, float left);
// Places the body (its controlled world matrix and its lump), unfrozen, marked as placed by the game.
void Part_MoveReturningBody(QV::Lump* lump, qvPhysicsObject* body, const qvM34& matrix);

// ---- Repair steps ----
// A part that hangs on an active joint of its own (and is not always jointed) takes its return step: true
// while it still moves. Bit 0 of the flags is set when the step answered false.
bool Part_UpdateJointed(CVehiclePart* part, std::uint32_t* flags);
// A detached part takes its return step (mode: keep the crumple): true while it still moves. False for a
// part that is not detached. Bit 0 of the flags is set when the step answered false.
bool Part_Reattach(CVehiclePart* part, std::uint32_t* flags, std::int32_t mode);
// The part's local matrix, a chain top re-placed on its first weld's link to its parent.
qvM34 Part_WeldedMatrix(CVehiclePart* part);
