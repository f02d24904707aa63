// qv_Friction: friction of contacts, applied after the island solve.
//
// The island solve finds impulses along the contact normals only. Applying them copies every linear
// contact row (with its normal impulse in the fraction word) into the step's friction list, at most 300
// a step; once per step the friction pass gives each listed contact the friction impulse its substances
// allow: static friction for a body that was at rest at the start of the step, dynamic otherwise, and
// only dynamic friction between two bodies. A level surface can also kick a body (its bumpiness) and
// move under it (a conveyor face, whose speed the game's conveyor call-back supplies).
//
// Threads: the physics thread (the list and the call-back are process-wide).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_BodyStateFlags.h"

#include <cstdint>

struct qvPhysicsObject;
struct qvPhysicsContact;
struct qvForm;

inline constexpr int kQvFrictionRows = 300;
// worldItemWord bit of a level contact on a conveyor face.
inline constexpr std::uint32_t kQvFaceConveyor = 0x8000;

// The level face handed to a conveyor call-back: the face's third and first words, then its corners in
// world axes.
struct qvConveyorFace {
    std::uint32_t words[2];
    qvV3 corners[3];
};

// The game's conveyor faces: fills velocity (zeroed before the call) with the surface's velocity in world
// axes.
class qvIConveyorCallBack {
public:
    virtual ~qvIConveyorCallBack() = default;
    virtual void GetSurfaceVelocity(const qvConveyorFace* face, qvV3* velocity) = 0;
};

// The three face words a level contact carries in normalB, and its worldItemWord (second word of
// scaledArmB).
std::uint32_t qv_Contact_FaceWord(const qvPhysicsContact& row, int n);
std::uint32_t qv_Contact_WorldItemWord(const qvPhysicsContact& row);

// Applies the solved magnitudes of consecutive rows; a zero magnitude or a dropped row marks the row
// dropped. Linear rows other than limit depth rows join the friction list.
int qv_PhysForce_ApplyContactImpulses(qvPhysicsContact* rows, const float* magnitudes, int count);
// Friction on every listed row in order, then the list is emptied; returns the number of rows.
int qv_PhysForce_FrictionPass();
void qv_PhysForce_ApplyFriction(qvPhysicsContact* row);
void qv_PhysForce_PairFriction(qvPhysicsContact* row);
// Scales omega so that |omega| dt is 0.785 when it exceeds 1.57.
void qv_PhysForce_ClampSpin(qvPhysicsObject* body);
void qv_PhysForce_SetConveyorCallBack(qvIConveyorCallBack* callback);
qvIConveyorCallBack* qv_PhysForce_GetConveyorCallBack();
// The substance of a contact side: the form's when it names one, else the body's.
int qv_PhysForce_ContactSubstance(const qvPhysicsObject* body, const qvForm* form);

// The friction list (tests and diagnostics).
int qv_PhysForce_FrictionCount();
const qvPhysicsContact* qv_PhysForce_FrictionRows();
void qv_PhysForce_ClearFriction();

// The number of grip passes an island may run (0: none, and friction's spin-stop rule may apply).
std::int32_t& qv_Physics_GripSetting();
